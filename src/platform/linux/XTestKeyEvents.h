#pragma once

#include "platform/KeyEvents.h"

// Key presses synthesised with the XTEST extension on Qt's X connection: the modifier keys go
// down, then the key goes down and up, then the modifiers go up, in one flushed batch.
class XTestKeyEvents final : public KeyEvents
{
public:
    bool postKeystroke(int keyCode, quint64 modifierFlags) override;
};
