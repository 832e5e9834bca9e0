/*
 * A panel woken from a nib that holds large controls standing in for a small NSSlider. The radial
 * kind is a radial slider view with an exact-angle field and a row of angle buttons; the linear
 * kind is one of two large sliders, vertical or horizontal. Attaching either kind detaches the
 * other. The last instance to wake is the shared one reached through sharedBigControlsView and
 * attachRadial. For the linear kind, the large slider copies the small one's ticks, range and
 * value; linearSliderValueChanged, given the large slider as sender, writes the value back and
 * sends the small slider's action.
 */
#include "NSUIBigControlsView.h"

#include "NSUITextFieldForwarder.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIBigControlsView);

namespace {

// The last instance woken from a nib; weak, so a destroyed one reads nil.
QPointer<NSUIBigControlsView> &SharedInstance() {
    static QPointer<NSUIBigControlsView> shared;
    return shared;
}

}  // namespace

NSUIBigControlsView::NSUIBigControlsView(QWidget *parent) : NSUITransparentWindowView(parent) {}

NSUIBigControlsView::~NSUIBigControlsView() = default;

NSUIBigControlsView *NSUIBigControlsView::sharedBigControlsView() {
    // The pointer is null before any instance has woken or after the shared one is destroyed;
    // VERIFY checks it, and the null is still returned.
    NSUIBigControlsView *sSingleton = SharedInstance().data();
    VERIFY(sSingleton);
    return sSingleton;
}

bool NSUIBigControlsView::attachRadial(QObject *slider) {
    NSUIBigControlsView *shared = sharedBigControlsView();
    // Anything that is not an NSSlider is refused before the overlay is touched.
    if (shared == nullptr || qobject_cast<NSSlider *>(slider) == nullptr) return false;
    shared->ensureOverlayVisible(slider);
    shared->attachRadialSlider(slider);
    // Returns true only when the radial view ended up synchronized with this exact slider.
    return shared->mSliderView != nullptr && shared->mSliderView->synchronizedSlider() == slider;
}

void NSUIBigControlsView::awakeFromNib() {
    NSUITransparentWindowView::awakeFromNib();
    // This is set after the base class has woken, and a later woken instance replaces the earlier
    // one.
    SharedInstance() = this;
    VERIFY(mSliderView);
    VERIFY(mExactAngleTextView);
    VERIFY(mVerticalSlider);
    VERIFY(mHorizontalSlider);
    VERIFY(mAngleButtonSet);
    VERIFY(mAngleButton_90);
    VERIFY(mAngleButton_45);
    VERIFY(mAngleButton0);
    VERIFY(mAngleButton45);
    VERIFY(mAngleButton90);
    VERIFY(mAngleButton180);
    for (QAbstractButton *button : {mAngleButtonSet.data(), mAngleButton_90.data(), mAngleButton_45.data(),
                                    mAngleButton0.data(), mAngleButton45.data(), mAngleButton90.data(),
                                    mAngleButton180.data()})
        if (button != nullptr) connectButtonAction(button);
    // The panel starts with no linear slider attached.
    mAttachedLinearSlider = nullptr;
    mSyncLinearSlider = nullptr;
}

// A button of the angle row with the nib property "angle" puts that angle into the exact-angle
// field; every button then turns the rotation view to the field's angle. Woken twice, a button
// is connected once.
void NSUIBigControlsView::connectButtonAction(QAbstractButton *button) {
    disconnect(button, &QAbstractButton::clicked, this, nullptr);
    // The QPointer capture makes a click that arrives after the button is deleted do nothing.
    connect(button, &QAbstractButton::clicked, this, [this, button = QPointer<QAbstractButton>(button)] {
        if (button == nullptr) return;
        const QVariant angle = button->property("angle");
        // Example: a button whose "angle" is 45 writes 45 into the field; a button without that
        // property leaves the typed value in place.
        if (angle.isValid() && mExactAngleTextView != nullptr) mExactAngleTextView->setDoubleValue(angle.toDouble());
        onExactAngleClick(button);
    });
}

// Returns true so that a click on the panel acts even when its window was not active.
bool NSUIBigControlsView::acceptsFirstMouse(QMouseEvent *) const { return true; }

void NSUIBigControlsView::attachRadialSlider(QObject *slider) {
    if (!VERIFY(mSliderView)) return;
    // One kind at a time: a linear slider left attached behind the radial controls would make its
    // next attach a mere refresh, with its large slider still hidden.
    detachLinearSlider();
    showRadialControls(true);
    // A non-slider argument leaves the radial view with its slider detached.
    if (qobject_cast<NSSlider *>(slider) != nullptr)
        mSliderView->attachSlider(slider);
    else
        mSliderView->detachSliderControl(false);
}

void NSUIBigControlsView::applyRadialAttach(QObject *) {
    // Applying differs from cancelling only in passing false rather than true to
    // detachSliderControl.
    if (mSliderView != nullptr) mSliderView->detachSliderControl(false);
}

void NSUIBigControlsView::cancelRadialAttach(QObject *) {
    if (mSliderView != nullptr) mSliderView->detachSliderControl(true);
}

void NSUIBigControlsView::detachRadialSlider(QObject *) {
    if (!VERIFY(mSliderView)) return;
    showRadialControls(false);
    mSliderView->detachSliderControl(false);
}

void NSUIBigControlsView::onExactAngleClick(QObject *) {
    if (!VERIFY(mSliderView)) return;
    if (!VERIFY(mExactAngleTextView)) return;
    mSliderView->takeFloatValueFrom(mExactAngleTextView);
}

void NSUIBigControlsView::radialSliderValueChanged(const QVariant &) {}

void NSUIBigControlsView::radialSliderViewChanged(const QVariant &) {}

void NSUIBigControlsView::attachLinearSlider(QObject *slider) {
    if (!VERIFY(mVerticalSlider)) return;
    if (!VERIFY(mHorizontalSlider)) return;
    // Hides the radial controls first, so only one kind is shown at a time.
    detachRadialSlider(this);
    auto *smallSlider = qobject_cast<NSSlider *>(slider);
    if (smallSlider == nullptr) {
        detachLinearSlider();
        return;
    }
    // A taller-than-wide small slider takes the vertical large slider; a square or wider one takes
    // the horizontal.
    NSSlider *large = smallSlider->height() > smallSlider->width() ? mVerticalSlider.data() : mHorizontalSlider.data();
    attachLinearSliderControl(smallSlider, large);
}

void NSUIBigControlsView::attachLinearSliderControl(NSSlider *slider, NSSlider *syncLinearSlider) {
    // Attaching the same slider again only refreshes the value; its ticks and range are not copied
    // again.
    if (slider != nullptr && slider == mAttachedLinearSlider) {
        takeLinearSliderValueFromAttached();
        return;
    }
    detachLinearSlider();
    showRadialControls(false);
    mAttachedLinearSlider = slider;
    // With a null slider the function returns here, with both pointers null and the linear
    // controls hidden.
    if (!VERIFY_TEXT(slider != nullptr, " code : mAttachedLinearSlider = inSlider")) return;
    mSyncLinearSlider = syncLinearSlider;
    showLinearControl(syncLinearSlider);
    if (syncLinearSlider != nullptr) {
        syncLinearSlider->setNumberOfTickMarks(slider->numberOfTickMarks());
        syncLinearSlider->setAllowsTickMarkValuesOnly(slider->allowsTickMarkValuesOnly());
        // The range is set before the value is taken below, so the large knob is placed against
        // the new range.
        syncLinearSlider->setMinValue(slider->minValue());
        syncLinearSlider->setMaxValue(slider->maxValue());
    }
    takeLinearSliderValueFromAttached();
}

void NSUIBigControlsView::takeLinearSliderValueFromAttached() {
    if (!VERIFY(mAttachedLinearSlider)) return;
    if (!VERIFY(mSyncLinearSlider)) return;
    mSyncLinearSlider->setDoubleValue(mAttachedLinearSlider->doubleValue());
}

void NSUIBigControlsView::linearSliderValueChanged(QObject *sender) {
    NSSlider *smallSlider = mAttachedLinearSlider.data();
    auto *large = qobject_cast<NSSlider *>(sender);
    if (smallSlider == nullptr || large == nullptr) return;
    if (mSyncLinearSlider != nullptr) {
        // With tick-only values, the large slider's value passes through intValue as a whole
        // number.
        if (smallSlider->allowsTickMarkValuesOnly())
            mSyncLinearSlider->setIntValue(large->intValue());
        else
            mSyncLinearSlider->setDoubleValue(large->doubleValue());
    }
    // The small slider always gets the large slider's exact double value. Its action is then sent
    // by hand, because setting a value in code sends nothing.
    smallSlider->setDoubleValue(large->doubleValue());
    smallSlider->sendAction();
}

void NSUIBigControlsView::detachLinearSlider() {
    mAttachedLinearSlider = nullptr;
    mSyncLinearSlider = nullptr;
    showLinearControls(false);
}

void NSUIBigControlsView::showLinearControl(QObject *largeSlider) {
    // At most one large slider is shown; any other object hides both.
    const bool vertical = largeSlider != nullptr && largeSlider == mVerticalSlider;
    const bool horizontal = largeSlider != nullptr && largeSlider == mHorizontalSlider;
    if (mVerticalSlider != nullptr) mVerticalSlider->setVisible(vertical);
    if (mHorizontalSlider != nullptr) mHorizontalSlider->setVisible(horizontal);
}

void NSUIBigControlsView::showLinearControls(bool show) {
    if (mVerticalSlider != nullptr) mVerticalSlider->setVisible(show);
    if (mHorizontalSlider != nullptr) mHorizontalSlider->setVisible(show);
}

void NSUIBigControlsView::showRadialControls(bool show) {
    for (QWidget *control :
         {static_cast<QWidget *>(mSliderView.data()), static_cast<QWidget *>(mExactAngleTextView.data()),
          static_cast<QWidget *>(mAngleButtonSet.data()), static_cast<QWidget *>(mAngleButton_90.data()),
          static_cast<QWidget *>(mAngleButton_45.data()), static_cast<QWidget *>(mAngleButton0.data()),
          static_cast<QWidget *>(mAngleButton45.data()), static_cast<QWidget *>(mAngleButton90.data()),
          static_cast<QWidget *>(mAngleButton180.data())})
        if (control != nullptr) control->setVisible(show);
}
