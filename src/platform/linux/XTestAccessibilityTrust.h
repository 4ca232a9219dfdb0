#pragma once

#include "platform/AccessibilityTrust.h"

// Trusted when the X display offers XTEST, the extension synthetic keys need.
class XTestAccessibilityTrust final : public AccessibilityTrust
{
public:
    bool isProcessTrusted() override;
};
