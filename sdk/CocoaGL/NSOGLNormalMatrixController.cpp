/*
 * Bridges seven slider outlets to the fields of an NSOGLNormalMatrix record through the sliders'
 * normal values. Getters read a slider and fall back to a fixed value when its outlet is gone.
 * Setters write the inverse mapping, so each getter answers what was set. getNormalMatrix gathers
 * all seven getters into the record. A reset places every slider at its default through the
 * virtual setDefaultValues before it sends the target action, so the target reads the reset
 * values.
 */
#include <CocoaGL/NSOGLNormalMatrixController.h>

#include <RiradI/UICocoaControls/NSControl_NormalValue.h>

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSOGLNormalMatrixController);

namespace {

// A QPointer turns null once its object is destroyed, so a missing or deleted outlet gives the
// fallback instead of a dangling read.
float Read(const QPointer<QObject> &slider, float missing) {
    return slider ? float(NormalValue::normalValue(slider.data())) : missing;
}

// Writing to a missing or deleted outlet is skipped, so setters on an unconnected controller
// change nothing.
void Write(const QPointer<QObject> &slider, double normalValue) {
    if (slider) NormalValue::setNormalValue(slider.data(), normalValue);
}

}  // namespace

NSOGLNormalMatrixController::NSOGLNormalMatrixController(QWidget *parent) : NSUITargetActionView(parent) {}

NSOGLNormalMatrixController::~NSOGLNormalMatrixController() = default;

float NSOGLNormalMatrixController::matrixAngleZNormal() const { return Read(mAngleZSlider, 0.0f); }

float NSOGLNormalMatrixController::matrixAngleXNormal() const { return Read(mAngleXSlider, 0.0f); }

float NSOGLNormalMatrixController::matrixAngleYNormal() const { return Read(mAngleYSlider, 0.0f); }

float NSOGLNormalMatrixController::matrixTranslateXNormal() const { return Read(mTranslateXSlider, 0.5f); }

// Inverted: a slider at 0.25 reads 0.75. Without a slider the value is the centred 0.5.
float NSOGLNormalMatrixController::matrixTranslateYNormal() const {
    return mTranslateYSlider ? float(1.0 - NormalValue::normalValue(mTranslateYSlider.data())) : 0.5f;
}

float NSOGLNormalMatrixController::matrixTranslateZNormal() const { return Read(mTranslateZSlider, 0.5f); }

float NSOGLNormalMatrixController::matrixScaleNormal() const {
    // A slider at 0.501 reads 1.001 - 0.501 = 0.5, and the slider's 0..1 range maps to
    // 1.001..0.001.
    return mScaleSlider ? float(kScaleSliderOffset - NormalValue::normalValue(mScaleSlider.data())) : 0.5f;
}

void NSOGLNormalMatrixController::setMatrixScaleNormal(float value) {
    // This is the inverse of the getter: 0.5 is written as 1.001 - 0.5 = 0.501, so the getter
    // reads 0.5 back, up to float rounding.
    Write(mScaleSlider, kScaleSliderOffset - double(value));
}

void NSOGLNormalMatrixController::setMatrixAngleZNormal(float value) { Write(mAngleZSlider, value); }

void NSOGLNormalMatrixController::setMatrixAngleXNormal(float value) { Write(mAngleXSlider, value); }

void NSOGLNormalMatrixController::setMatrixAngleYNormal(float value) { Write(mAngleYSlider, value); }

void NSOGLNormalMatrixController::setMatrixTranslateXNormal(float value) { Write(mTranslateXSlider, value); }

void NSOGLNormalMatrixController::setMatrixTranslateYNormal(float value) {
    // This is the inverse of the getter: 0.25 goes to the slider as 0.75.
    Write(mTranslateYSlider, 1.0 - double(value));
}

void NSOGLNormalMatrixController::setMatrixTranslateZNormal(float value) { Write(mTranslateZSlider, value); }

void NSOGLNormalMatrixController::getNormalMatrix(NSOGLNormalMatrix *normalMatrix) const {
    if (normalMatrix == nullptr) return;
    // The record's values keep themselves in 0..1.
    normalMatrix->angle_z = matrixAngleZNormal();
    normalMatrix->angle_x = matrixAngleXNormal();
    normalMatrix->angle_y = matrixAngleYNormal();
    normalMatrix->scale = matrixScaleNormal();
    normalMatrix->translate_x = matrixTranslateXNormal();
    normalMatrix->translate_y = matrixTranslateYNormal();
    normalMatrix->translate_z = matrixTranslateZNormal();
}

void NSOGLNormalMatrixController::setDefaultValues() {
    // The scale slider goes where the scale reads exactly 0.5 (no scaling), not to its middle.
    setDefaultOutlet(mScaleSlider.data(), kScaleSliderOffset - 0.5);
    setDefaultOutlet(mAngleZSlider.data(), 0.0);
    setDefaultOutlet(mAngleXSlider.data(), 0.0);
    setDefaultOutlet(mAngleYSlider.data(), 0.0);
    setDefaultOutlet(mTranslateXSlider.data(), 0.5);
    setDefaultOutlet(mTranslateYSlider.data(), 0.5);
    setDefaultOutlet(mTranslateZSlider.data(), 0.5);
}

void NSOGLNormalMatrixController::setDefaultOutlet(QObject *outlet, double normalValue) {
    if (outlet != nullptr) NormalValue::setNormalValue(outlet, normalValue);
}

void NSOGLNormalMatrixController::normalMatrixChanged(QObject *sender) { performTargetActionWithObject(sender); }

void NSOGLNormalMatrixController::normalMatrixControlsReset(QObject *sender) {
    // The call is virtual, so a subclass's own controls are back at their defaults before the
    // target hears of the change.
    setDefaultValues();
    normalMatrixChanged(sender);
}

// sender() is the object whose signal invoked this slot, here the reset button. It is null when
// the slot is called directly.
void NSOGLNormalMatrixController::resetButtonClicked() { normalMatrixControlsReset(sender()); }
