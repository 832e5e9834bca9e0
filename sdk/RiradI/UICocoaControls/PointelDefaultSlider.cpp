/*
 * Implements the default slider. The constructor adds one reset push cell, whose
 * resetDefaultValue: action targets the slider, and ties the tint to doubleValueChanged. A reset
 * sets the default through setObjectValue and then sends the slider's action with the reset's
 * sender.
 */
#include "PointelDefaultSlider.h"

#include <Foundation/NSObjCRuntime.h>

#include <QImage>
#include <QPainter>

NS_REGISTER_CLASS(PointelDefaultSlider);

namespace {

constexpr const char *kMiniResetName = "PLSliderMiniReset";

// A 12-point grey disc with a light ring: the reset picture when the application has none.
std::shared_ptr<NSImage> DrawnMiniReset() {
    QImage picture(12, 12, QImage::Format_RGBA8888);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(96, 96, 96));
    painter.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    painter.setPen(QPen(QColor(235, 235, 235), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(3.25, 3.25, 5.5, 5.5));
    painter.end();
    return NSImage::imageWithQImage(picture);
}

}  // namespace

PointelDefaultSlider::PointelDefaultSlider(QWidget *parent) : PointelCellSlider(parent) {
    addPushButton(miniResetImage(), "resetDefaultValue:");
    // The tint is tied to the value signal rather than to particular setters, so every way the
    // value changes re-evaluates it.
    connect(this, &NSSlider::doubleValueChanged, this, &PointelDefaultSlider::updateCellTint);
    // Called once directly, because the connection only fires on later changes.
    updateCellTint();
}

PointelDefaultSlider::~PointelDefaultSlider() = default;

std::shared_ptr<NSImage> PointelDefaultSlider::miniResetImage() {
    // An application image of this name wins; otherwise the drawn picture is given the name before
    // it is returned.
    if (std::shared_ptr<NSImage> image = NSImage::imageNamed(kMiniResetName)) return image;
    std::shared_ptr<NSImage> drawn = DrawnMiniReset();
    if (drawn != nullptr) drawn->setName(kMiniResetName);
    return drawn;
}

void PointelDefaultSlider::setObjectValue(const QVariant &value) {
    setDoubleValue(value.toDouble());
    updateCellTint();
}

void PointelDefaultSlider::resetDefaultValue(QObject *sender) {
    setObjectValue(defaultObjectValue());
    performTargetActionWithObject(sender);
}

// The match is exact: a value of 0.5 matches a default of 0.5, while 0.5000001 tints blue.
bool PointelDefaultSlider::hasDefaultValue() const { return doubleValue() == defaultObjectValue().toDouble(); }

void PointelDefaultSlider::updateCellTint() {
    setControlTint(hasDefaultValue() ? NSGraphiteControlTint : NSBlueControlTint);
}
