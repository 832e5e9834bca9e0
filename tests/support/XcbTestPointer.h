// Real clicks on the X server (the XTEST extension), on a connection of the test's own: the
// pointer moves to a place on the screen and the first button goes down and up there, so the
// click reaches whatever window is under it through the toolkit's whole mouse path (focus on
// click included), as a user's click does.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>

namespace lumora::test {

class XcbTestPointer {
public:
    XcbTestPointer() : mConnection(xcb_connect(nullptr, nullptr)) {}
    ~XcbTestPointer() { xcb_disconnect(mConnection); }
    XcbTestPointer(const XcbTestPointer &) = delete;
    XcbTestPointer &operator=(const XcbTestPointer &) = delete;

    bool Connected() const { return xcb_connection_has_error(mConnection) == 0; }

    // Clicks the first button at that point of the screen; returns once the server has done it.
    void Click(int x, int y) const {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data->root;
        xcb_test_fake_input(mConnection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
        xcb_test_fake_input(mConnection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(mConnection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr));
    }

private:
    xcb_connection_t *mConnection;
};

}  // namespace lumora::test
