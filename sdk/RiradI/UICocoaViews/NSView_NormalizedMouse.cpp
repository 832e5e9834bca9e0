/*
 * Converts points between a widget's own coordinates and coordinates scaled to its size, in both
 * directions, for Qt and Core Graphics points. The event form maps the global position into the
 * view before dividing.
 */
#include "NSView_NormalizedMouse.h"

#include <QMouseEvent>
#include <QWidget>

namespace NormalizedMouse {

QPointF viewPointFromNormalizedPoint(const QWidget &view, QPointF normalized) {
    return {normalized.x() * view.width(), normalized.y() * view.height()};
}

CGPoint viewCGPointFromNormalizedCGPoint(const QWidget &view, CGPoint normalized) {
    return {normalized.x * view.width(), normalized.y * view.height()};
}

QPointF normalizedPointFromViewPoint(const QWidget &view, QPointF point) {
    const double width = view.width();
    const double height = view.height();
    return {width > 0 ? point.x() / width : 0.0, height > 0 ? point.y() / height : 0.0};
}

QPointF normalizedPointFromEvent(const QWidget &view, const QMouseEvent *event) {
    if (event == nullptr) return {};
    // Using the global position rather than the event's local one gives the point relative to this
    // view, even when the event was delivered to a different widget.
    return normalizedPointFromViewPoint(view, view.mapFromGlobal(event->globalPosition()));
}

}  // namespace NormalizedMouse
