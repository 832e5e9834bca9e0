/*
 * Implements the shared fine-slider panel. setAttachedSlider and completeAttachToSlider copy a
 * small slider's range, value and tool tip into the panel. fineSliderChanged sends the fine
 * slider's value back through setAttachedDoubleValue, which sets the small slider and sends its
 * action. detachFromSlider is the one way out, used by OK, Cancel, the nib wake-up and a replacing
 * attach; it clears the attachment and turns the controls off. _recursiveDepth is shared state:
 * while an action sent from setAttachedDoubleValue runs, further settings and reflections into the
 * fine slider are dropped.
 */
#include "NSUIBigLinearSliderPanel.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

NS_REGISTER_CLASS(NSUIBigLinearSliderPanel);

namespace {

// The last panel set up; weak, so a destroyed one reads nil.
QPointer<NSUIBigLinearSliderPanel> &SharedPanel() {
    // A function-local static, made on first call, so the reference exists before any panel sets
    // it.
    static QPointer<NSUIBigLinearSliderPanel> shared;
    return shared;
}

// Corner radius, in pixels, of the face drawn by paintEvent.
constexpr qreal kCornerRadius = 8.0;

}  // namespace

NSUIBigLinearSliderPanel::NSUIBigLinearSliderPanel(QWidget *parent) : NSAlphaPanelWithShadow({}, 0, 2, false, parent) {
    // The alpha-window set-up runs as the panel is made, so it is shared from the start.
    ensurePolished();
}

NSUIBigLinearSliderPanel::~NSUIBigLinearSliderPanel() = default;

NSUIBigLinearSliderPanel *NSUIBigLinearSliderPanel::sharedPanel() { return SharedPanel().data(); }

bool NSUIBigLinearSliderPanel::canAttachToSlider(QObject *slider) {
    auto *nsSlider = qobject_cast<NSSlider *>(slider);
    return nsSlider != nullptr && !nsSlider->allowsTickMarkValuesOnly();
}

// Answers through isAttachedSlider rather than a plain true, so it is false when setAttachedSlider
// refused and left the earlier slider attached.
bool NSUIBigLinearSliderPanel::attachSlider(QObject *slider) {
    auto *nsSlider = qobject_cast<NSSlider *>(slider);
    NSUIBigLinearSliderPanel *panel = sharedPanel();
    if (nsSlider == nullptr || panel == nullptr || !canAttachToSlider(nsSlider)) return false;
    panel->setAttachedSlider(nsSlider);
    return panel->isAttachedSlider(nsSlider);
}

void NSUIBigLinearSliderPanel::NSAlphaWindow_initSubclass() {
    // The panel is published before its state is reset; a later panel made the same way takes the
    // shared place over.
    SharedPanel() = this;
    _attachedSlider = nullptr;
    _attachedSliderInitialValue = 0.0;
    _recursiveDepth = 0;
    // The floating level: above the application's normal windows.
    const bool visible = isVisible();
    // Changing a window flag hides a visible window, so visibility is read before the change and
    // restored after it.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (visible) show();
}

// Detaches without restoring, so setPanelEnabled(false) turns off the wired buttons and fine
// slider and empties the captions.
void NSUIBigLinearSliderPanel::awakeFromNib() { detachFromSlider(false); }

void NSUIBigLinearSliderPanel::setAttachedSlider(NSSlider *slider) {
    // Attaching the same slider again keeps the initial value from the first attach, so Cancel
    // still returns to it; only the fine slider and caption are refreshed.
    if (slider != nullptr && slider == _attachedSlider) {
        reflectAttachedSliderValueToBigSlider();
        return;
    }
    if (hasAttachedSlider()) {
        // A different slider first detaches the old one without restoring it; if the old one is
        // still attached afterwards, the new one is not taken.
        detachFromSlider(false);
        if (!VERIFY_TEXT(!hasAttachedSlider(), " code : [self hasAttachedSlider]==NO")) return;
    }
    _attachedSlider = slider;
    completeAttachToSlider();
}

// Example: a small slider from 0 to 10 at 3.5 gives the fine slider the range 0 to 10 at 3.5, and
// 3.5 becomes the value that Cancel puts back.
void NSUIBigLinearSliderPanel::completeAttachToSlider() {
    NSSlider *slider = _attachedSlider.data();
    if (slider == nullptr) return;
    if (_sliderHelpCaption != nullptr) _sliderHelpCaption->setStringValue(slider->toolTip());
    if (_sliderUI != nullptr) {
        _sliderUI->setMinValue(slider->minValue());
        _sliderUI->setMaxValue(slider->maxValue());
    }
    _attachedSliderInitialValue = slider->doubleValue();
    if (_sliderUI != nullptr) _sliderUI->setDoubleValue(_attachedSliderInitialValue);
    reflectAttachedSliderValueToBigSlider();
    setPanelEnabled(true);
    onSliderAttachComplete(slider);
}

// The weak copy keeps the answer after the field is cleared.
NSSlider *NSUIBigLinearSliderPanel::detachFromSlider(bool restore) {
    QPointer<NSSlider> wasAttached = _attachedSlider;
    if (wasAttached != nullptr) {
        // Restoring runs while the slider is still attached, because setAttachedDoubleValue does
        // nothing without one.
        if (restore) setAttachedDoubleValue(_attachedSliderInitialValue, true);
        _attachedSlider = nullptr;
    }
    // Zeroed so that a detach made from inside a running action leaves no stale guard for the next
    // attach.
    _recursiveDepth = 0;
    setPanelEnabled(false);
    onSliderAttachComplete(nullptr);
    return wasAttached.data();
}

void NSUIBigLinearSliderPanel::setPanelEnabled(bool enabled) {
    if (_buttonOK != nullptr) _buttonOK->setEnabled(enabled);
    if (_buttonCancel != nullptr) _buttonCancel->setEnabled(enabled);
    if (_sliderUI != nullptr) _sliderUI->setEnabled(enabled);
    if (enabled) return;
    if (_sliderHelpCaption != nullptr) _sliderHelpCaption->setStringValue(QString());
    if (_sliderValueCaption != nullptr) _sliderValueCaption->setStringValue(QString());
    _attachedSliderInitialValue = 0.0;
    if (_sliderUI != nullptr) _sliderUI->resetRangeValue();
}

void NSUIBigLinearSliderPanel::setAttachedDoubleValue(double value, bool performAction) {
    QPointer<NSSlider> slider = _attachedSlider;
    // Refused while an earlier call's action is still running, so an owner that sets the value
    // again from its action cannot loop.
    if (slider == nullptr || _recursiveDepth != 0) return;
    // The action may destroy the panel; the guard below touches the depth only through this weak
    // copy.
    QPointer<NSUIBigLinearSliderPanel> self(this);
    ++_recursiveDepth;
    // Lowered however the action ends (also by an exception), unless the panel went with it.
    struct Lower {
        QPointer<NSUIBigLinearSliderPanel> &panel;
        ~Lower() {
            if (panel != nullptr && panel->_recursiveDepth > 0) --panel->_recursiveDepth;
        }
    } lower{self};
    // The value is set before the action is sent, so the target reads the new value from its
    // sender.
    slider->setDoubleValue(value);
    if (!performAction) return;
    QObject *target = slider->target();
    // With no target the value stays set but nothing is sent; an empty action is skipped without a
    // message.
    if (!VERIFY_TEXT(target != nullptr, " code : [_attachedSlider target]")) return;
    const QByteArray action = slider->action();
    if (action.isEmpty()) return;
    // On the main thread this runs at once; waiting for the queue there would never end.
    performSelectorOnMainThread(target, action, NSKeyValueCoding::variantFromObject(slider.data()), true);
}

void NSUIBigLinearSliderPanel::reflectAttachedSliderValueToBigSlider() {
    // Skipped while an action runs, so an owner reflecting back does not move the fine slider
    // under the user.
    if (_recursiveDepth != 0) return;
    if (_sliderUI != nullptr && _attachedSlider != nullptr) _sliderUI->setDoubleValue(_attachedSlider->doubleValue());
    reflectAttachedSliderValueToCaption();
}

void NSUIBigLinearSliderPanel::reflectAttachedSliderValueToCaption() {
    // Six significant digits, as a number formatter on the caption would show it: the fine
    // slider holds its value at single precision.
    if (_sliderValueCaption != nullptr && _sliderUI != nullptr)
        _sliderValueCaption->setStringValue(QString::number(_sliderUI->doubleValue(), 'g', 6));
}

void NSUIBigLinearSliderPanel::fineSliderChanged(QObject *) {
    if (_sliderUI == nullptr) return;
    // The small slider is set and its action fired first; the caption then shows the fine slider's
    // own value.
    setAttachedDoubleValue(_sliderUI->doubleValue(), true);
    reflectAttachedSliderValueToCaption();
}

void NSUIBigLinearSliderPanel::buttonOK(QObject *) {
    detachFromSlider(false);
    orderOut(this);
}

void NSUIBigLinearSliderPanel::buttonCancel(QObject *) {
    // The restore and its action happen inside detachFromSlider, before the attachment is cleared
    // and the panel is hidden.
    detachFromSlider(true);
    orderOut(this);
}

void NSUIBigLinearSliderPanel::orderOut(QObject *) { hide(); }

void NSUIBigLinearSliderPanel::onSliderAttachComplete(QObject *) {}

void NSUIBigLinearSliderPanel::keyPressEvent(QKeyEvent *event) {
    // Escape only hides; unlike Cancel, the slider stays attached at its current value.
    if (event->key() == Qt::Key_Escape) {
        orderOut(this);
        event->accept();
        return;
    }
    NSAlphaPanelWithShadow::keyPressEvent(event);
}

// The panel's own face on its clear window: a rounded rectangle in the window colour.
void NSUIBigLinearSliderPanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Source mode writes transparency over the whole widget, clearing what was drawn before;
    // SourceOver then draws the face on top.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath face;
    // The half-pixel inset puts the one-pixel outline on pixel centres, so the widget's edges do
    // not cut it.
    face.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(face, palette().window());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawPath(face);
}
