#include "platform/NativeKeys.h"

#include "platform/linux/X11KeyMap.h"

std::optional<int> keyCodeForNativeVirtualKey(quint32 nativeVirtualKey)
{
    return X11KeyMap::keyCodeForKeysym(nativeVirtualKey);
}
