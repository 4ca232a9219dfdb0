// Another X client that owns a key combination, the way a desktop binds Super+D: grabs the key of
// <keysym> (a Latin-1 character such as d) with <modifiers> (the X modifier mask, in decimal) on
// the root window, with and without the lock keys, prints "grabbed" and holds the grab until its
// standard input closes or its parent ends.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: %s <keysym character> <modifier mask>\n", argv[0]);
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, xcb_keysym_t(static_cast<unsigned char>(argv[1][0])));
    if (!codes || !codes[0]) {
        std::fprintf(stderr, "no key for %s\n", argv[1]);
        return 1;
    }
    const auto modifiers = uint16_t(std::atoi(argv[2]));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint16_t lockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    for (uint16_t locks : lockVariants) {
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 1, root, uint16_t(modifiers | locks), codes[0],
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            std::fprintf(stderr, "grab refused: X error %d\n", error->error_code);
            return 1;
        }
    }
    std::free(codes);
    xcb_key_symbols_free(symbols);
    std::puts("grabbed");
    std::fflush(stdout);

    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    xcb_disconnect(connection);
    return 0;
}
