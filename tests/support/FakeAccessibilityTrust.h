#pragma once

#include "platform/AccessibilityTrust.h"

class FakeAccessibilityTrust final : public AccessibilityTrust
{
public:
    bool isProcessTrusted() override { return trusted; }

    bool trusted = true;
};
