/*
 * Talks to an EWMH window manager through Qt's own XCB connection. It looks up the window manager,
 * reads a window's _NET_FRAME_EXTENTS, sends _NET_REQUEST_FRAME_EXTENTS to the root window, and
 * recognises the property-change event that carries the answer. Every public call first fetches
 * the connection and answers nothing without one. Atoms are interned once into function statics,
 * and every reply is freed after use.
 */
#include "LumoraX11Frames.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace LumoraX11Frames {

namespace {

xcb_connection_t *Connection() {
    // qApp is null before the application object exists, and the native interface is null off X11.
    const auto *x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t InternAtom(xcb_connection_t *connection, const char *name) {
    // Blocks for the server's reply; a failed request gives XCB_ATOM_NONE.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// One X connection per run (Qt's): the atoms are interned once.
xcb_atom_t ExtentsAtom(xcb_connection_t *connection) {
    static const xcb_atom_t extents = InternAtom(connection, "_NET_FRAME_EXTENTS");
    return extents;
}

// The first screen's root, where EWMH properties are read and client messages are sent.
xcb_window_t RootWindow(xcb_connection_t *connection) { return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root; }

}  // namespace

bool onX11() { return Connection() != nullptr; }

// Openbox answers _NET_REQUEST_FRAME_EXTENTS without listing it in _NET_SUPPORTED, so that list
// does not tell whether a request is answered: an EWMH window manager is taken to answer it.
uint32_t windowManager() {
    xcb_connection_t *connection = Connection();
    if (connection == nullptr) return 0;
    static const xcb_atom_t check = InternAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, RootWindow(connection), check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    uint32_t window = 0;
    // Only a single 32-bit window id is accepted; any other shape leaves 0.
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        window = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return window;
}

std::optional<QMargins> reported(const QWidget *window) {
    xcb_connection_t *connection = Connection();
    if (connection == nullptr || window == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    const xcb_atom_t extents = ExtentsAtom(connection);
    if (extents == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(window->winId()), extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::optional<QMargins> margins;
    // Four 32-bit cardinals, 16 bytes, are required; a short or absent property gives no value.
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        // Left, right, top, bottom.
        const auto *value = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        // QMargins takes left, top, right, bottom, so the second and third values swap: a report
        // of 4, 4, 24, 4 becomes left 4, top 24, right 4, bottom 4.
        margins = QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
    }
    std::free(reply);
    return margins;
}

void request(const QWidget *window) {
    xcb_connection_t *connection = Connection();
    // Nothing is sent when extents are already reported or the widget has no X window yet.
    if (connection == nullptr || window == nullptr || !window->testAttribute(Qt::WA_WState_Created) || reported(window)) return;
    static const xcb_atom_t request = InternAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || windowManager() == 0) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = request;
    // Sent to the root with the substructure masks, so the window manager receives it as a client
    // message.
    xcb_send_event(connection, 0, RootWindow(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    // Flushed at once because nothing here waits for the reply.
    xcb_flush(connection);
}

std::optional<uint32_t> extentsChangeOf(const void *event) {
    const auto *generic = static_cast<const xcb_generic_event_t *>(event);
    xcb_connection_t *connection = Connection();
    // The top bit marks events sent by another client; it is masked off so those property notices
    // count too.
    if (connection == nullptr || (generic->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return std::nullopt;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(generic);
    if (notify->atom != ExtentsAtom(connection)) return std::nullopt;
    return uint32_t(notify->window);
}

}  // namespace LumoraX11Frames
