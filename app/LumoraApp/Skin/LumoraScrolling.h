// Panels taller than a screen scroll rather than cut their controls off.
//
// scrollContents: the panel's layout moves into a scroll area that fills the panel
// ("<panel>Scroll", its contents "<panel>Contents"). The panel's least height is then the
// scroll area's (a few lines), its least width still its contents' (at that width a vertical
// scroll bar brings a horizontal one); it asks for its contents' whole size, so it opens whole
// where the screen allows.
//
// followFocus (once per application, idempotent): in every scroll area of the application
//   - a control given focus from the keyboard (its Alt letter, Tab) is scrolled into view;
//   - the mouse wheel over a control that takes it (a slider, a pop-up, a number field) but has
//     no focus scrolls the area instead of changing the control; with focus the control takes it.
#pragma once

class QScrollArea;
class QWidget;

namespace LumoraScrolling {

QScrollArea *scrollContents(QWidget *panel);
void followFocus();

}  // namespace LumoraScrolling
