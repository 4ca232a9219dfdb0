#include "platform/NativeKeys.h"

#include "platform/linux/X11KeyMap.h"

std::optional<int> keyCodeForNativeVirtualKey(quint32 nativeVirtualKey)
{
    return X11KeyMap::keyCodeForKeysym(nativeVirtualKey);
}

std::optional<int> keyCodeForKeyEvent(quint32 nativeVirtualKey, int qtKey)
{
    if (nativeVirtualKey != 0) {
        if (const std::optional<int> code = X11KeyMap::keyCodeForKeysym(nativeVirtualKey))
            return code;
    }
    return X11KeyMap::keyCodeForQtKey(qtKey);
}
