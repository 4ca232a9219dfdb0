#include "platform/linux/XTestAccessibilityTrust.h"

#include "platform/linux/XcbDisplay.h"

#include <xcb/xtest.h>

bool XTestAccessibilityTrust::isProcessTrusted()
{
    xcb_connection_t* connection = XcbDisplay::connection();
    if (!connection)
        return false;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    return xtest && xtest->present;
}

AccessibilityTrust& AccessibilityTrust::system()
{
    static XTestAccessibilityTrust trust;
    return trust;
}
