// What the placing rule asks an X11 window manager (EWMH): the decorations it gives a window.
// Nothing here waits for it: a request is sent and its answer comes as a property change on the
// window, which LumoraScreenPlace.cpp watches. Off X11 (or without Qt's X11 connection) every
// call answers nothing. Qt itself reads the work area (_NET_WORKAREA: QScreen::availableGeometry,
// availableGeometryChanged) and writes a window's WM_TRANSIENT_FOR from QWindow::transientParent.
// Main thread.
#pragma once

#include <QMargins>

#include <cstdint>
#include <optional>

class QWidget;

namespace LumoraX11Frames {

// Whether the application runs on X11.
bool onX11();
// The window manager that runs (EWMH: the check window it names on the root,
// _NET_SUPPORTING_WM_CHECK); 0 when none does, or off X11.
uint32_t windowManager();
// The decorations the window manager reports for the window (_NET_FRAME_EXTENTS), an all-zero
// report (no decorations) included; none before it has answered or framed the window. Openbox
// clears them to zero when the window is hidden.
std::optional<QMargins> reported(const QWidget *window);
// Asks the window manager the decorations it will give the window (_NET_REQUEST_FRAME_EXTENTS),
// not yet mapped, when an EWMH window manager runs and none are reported yet. Returns at once:
// the answer comes as a property change (extentsChangeOf).
void request(const QWidget *window);
// Whether an X event (xcb_generic_event_t) reports new decorations of a window; its X window then.
std::optional<uint32_t> extentsChangeOf(const void *event);

}  // namespace LumoraX11Frames
