/*
 * Keeps the camera switcher's image settings in step with the panel's buttons and sliders. The
 * base class handles brightness, contrast, gamma and the two levels, and the subclass adds
 * saturation and low light. setCamera and resetDefaultValues push all values at once, and each
 * slider or button action sends only its own value. The level sliders are stored inverted.
 * enableControlsForSource and showControlsEnabled only change whether controls are enabled or
 * visible; neither sends anything to the switcher.
 */
#include <QCam/CameraControls/NSUIBaseImageControls.h>

#include <AppKit/NSButton.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSUserDefaults.h>
#include <QCam/Camera/QCamSwitcher.h>
#include <RiradI/UICocoaControls/NSControl_NormalValue.h>
#include <RiradI/UICocoaControls/NSSlider.h>

namespace {

// A QPointer reads as null once its slider is deleted, so a missing or destroyed outlet gives the
// fallback instead of a crash.
float SliderValue(const QPointer<NSSlider> &slider, float fallback) {
    if (slider == nullptr) return fallback;
    return float(NSControl_ClampNormalValue(slider->normalValue()));
}

void SetSliderValue(const QPointer<NSSlider> &slider, float value) {
    if (slider != nullptr) slider->setNormalValue(value);
}

void ShowControl(QWidget *control, bool visible) {
    if (control != nullptr) control->setVisible(visible);
}

void EnableControl(QWidget *control, bool enabled) {
    if (control != nullptr) control->setEnabled(enabled);
}

// The switcher's number of the live camera source.
constexpr int kCameraSource = 2;

}  // namespace

// ---- NSUIBaseImageControls ------------------------------------------------------------------

NSUIBaseImageControls::NSUIBaseImageControls(QWidget *parent) : NSUITargetActionView(parent), _camera(nullptr) {}

NSUIBaseImageControls::~NSUIBaseImageControls() = default;

// The pointer is stored before the check, so passing null clears the switcher; the check then
// reports it and returns before any value is pushed.
void NSUIBaseImageControls::setCamera(QCamSwitcher *camera) {
    _camera = camera;
    if (!VERIFY_TEXT(camera != nullptr, " code : _camera = camera")) return;
    applyImageValuesToCamera();
}

// Sends only the base values; saturation and low light go through the subclass's own calls.
void NSUIBaseImageControls::applyImageValuesToCamera() {
    if (_camera == nullptr) return;
    _camera->SetBrightness(brightness());
    _camera->SetContrast(contrast());
    _camera->SetLevels(blackLevel(), whiteLevel());
    _camera->SetGamma(gamma());
}

// Only state 1 counts as on, and a missing button reads as off.
bool NSUIBaseImageControls::enabled() const { return _EnabledButton != nullptr && _EnabledButton->state() == 1; }

void NSUIBaseImageControls::setEnabled(bool enabled) {
    if (_EnabledButton != nullptr) _EnabledButton->setState(enabled ? 1 : 0);
}

float NSUIBaseImageControls::brightness() const { return SliderValue(_BrightnessSlider, 0.5f); }
void NSUIBaseImageControls::setBrightness(float v) { SetSliderValue(_BrightnessSlider, v); }
float NSUIBaseImageControls::contrast() const { return SliderValue(_ContrastSlider, 0.5f); }
void NSUIBaseImageControls::setContrast(float v) { SetSliderValue(_ContrastSlider, v); }
float NSUIBaseImageControls::gamma() const { return SliderValue(_GammaSlider, 0.5f); }
void NSUIBaseImageControls::setGamma(float v) { SetSliderValue(_GammaSlider, v); }
// The slider is inverted: a slider at 0.2 gives a black level of 0.8. Without a slider, the
// fallback of 0.5 gives 0.5 for black, and the fallback of 0.0 gives 1.0 for white.
float NSUIBaseImageControls::blackLevel() const { return 1.0f - SliderValue(_BlackLevelSlider, 0.5f); }
void NSUIBaseImageControls::setBlackLevel(float v) { SetSliderValue(_BlackLevelSlider, 1.0f - v); }
float NSUIBaseImageControls::whiteLevel() const { return 1.0f - SliderValue(_WhiteLevelSlider, 0.0f); }
void NSUIBaseImageControls::setWhiteLevel(float v) { SetSliderValue(_WhiteLevelSlider, 1.0f - v); }

// The setters only move the sliders. applyImageValuesToCamera then reads them back, so the
// switcher gets the clamped slider values. A white level of 1.0 puts its slider at 0.
void NSUIBaseImageControls::resetDefaultValues() {
    setBrightness(0.5f);
    setContrast(0.5f);
    setGamma(0.5f);
    setWhiteLevel(1.0f);
    setBlackLevel(0.5f);
    applyImageValuesToCamera();
}

// Hiding a slider keeps its value, and the switcher keeps receiving what it was last sent.
void NSUIBaseImageControls::showControlsEnabled(bool enabled) {
    ShowControl(_ResetButton, enabled);
    ShowControl(_BrightnessSlider, enabled);
    ShowControl(_ContrastSlider, enabled);
    ShowControl(_GammaSlider, enabled);
    ShowControl(_BlackLevelSlider, enabled);
    ShowControl(_WhiteLevelSlider, enabled);
}

// Only source 2 enables the sliders; any other source, such as 1, disables all five. The reset and
// enable buttons are left as they are.
void NSUIBaseImageControls::enableControlsForSource(int source) {
    const bool camera = source == kCameraSource;
    for (NSSlider *slider : {_BrightnessSlider.data(), _ContrastSlider.data(), _GammaSlider.data(), _BlackLevelSlider.data(),
                             _WhiteLevelSlider.data()})
        EnableControl(slider, camera);
}

void NSUIBaseImageControls::resetButtonChanged(QObject *) { resetDefaultValues(); }

// By the time this action runs, the button already shows its new state, so the switcher and the
// visibility both follow the clicked state.
void NSUIBaseImageControls::enabledButtonChanged(QObject *) {
    if (_camera != nullptr) _camera->SetImageAdjustmentsEnabled(enabled());
    showControlsEnabled(enabled());
}

void NSUIBaseImageControls::brightnessSliderChanged(QObject *) {
    if (_camera != nullptr) _camera->SetBrightness(brightness());
}

void NSUIBaseImageControls::contrastSliderChanged(QObject *) {
    if (_camera != nullptr) _camera->SetContrast(contrast());
}

void NSUIBaseImageControls::gammaSliderChanged(QObject *) {
    if (_camera != nullptr) _camera->SetGamma(gamma());
}

// Both level sliders share this action, so moving either one resends the black and white levels
// together.
void NSUIBaseImageControls::levelSliderChanged(QObject *) {
    if (_camera != nullptr) _camera->SetLevels(blackLevel(), whiteLevel());
}

// Only the visibility comes from the enable button here; no slider values are read from the user
// defaults.
void NSUIBaseImageControls::loadPreferences() { showControlsEnabled(enabled()); }

void NSUIBaseImageControls::savePreferences() {}

// ---- NSUICamImageControls -------------------------------------------------------------------

NSUICamImageControls::NSUICamImageControls(QWidget *parent) : NSUIBaseImageControls(parent) {}

// If the base returns early on null, _camera stays null and the low-light call is skipped.
void NSUICamImageControls::setCamera(QCamSwitcher *camera) {
    NSUIBaseImageControls::setCamera(camera);
    if (_camera != nullptr) _camera->SetLowLight(lowLight());
}

float NSUICamImageControls::saturation() const { return SliderValue(_SaturationSlider, 1.0f); }
void NSUICamImageControls::setSaturation(float v) { SetSliderValue(_SaturationSlider, v); }
bool NSUICamImageControls::lowLight() const { return _LowLightButton != nullptr && _LowLightButton->state() == 1; }

// The base call already ran the four-value push. Saturation and low light are sent here because
// applyImageValuesToCamera does not cover them.
void NSUICamImageControls::resetDefaultValues() {
    NSUIBaseImageControls::resetDefaultValues();
    setSaturation(1.0f);
    if (_LowLightButton != nullptr) _LowLightButton->setState(0);
    if (_camera != nullptr) {
        _camera->SetSaturation(saturation());
        _camera->SetLowLight(false);
    }
}

void NSUICamImageControls::showControlsEnabled(bool enabled) {
    NSUIBaseImageControls::showControlsEnabled(enabled);
    ShowControl(_LowLightButton, enabled);
    ShowControl(_SaturationSlider, enabled);
}

// The saturation slider is enabled only when the source is the camera, a switcher is set, and
// HasCameraSaturation is true; that method returns false unless the switcher overrides it.
void NSUICamImageControls::enableControlsForSource(int source) {
    NSUIBaseImageControls::enableControlsForSource(source);
    const bool camera = source == kCameraSource;
    EnableControl(_LowLightButton, camera);
    EnableControl(_SaturationSlider, camera && _camera != nullptr && _camera->HasCameraSaturation());
}

void NSUICamImageControls::saturationSliderChanged(QObject *) {
    if (_camera != nullptr) _camera->SetSaturation(saturation());
}

void NSUICamImageControls::lowLightButtonChanged(QObject *) {
    if (_camera != nullptr) _camera->SetLowLight(lowLight());
}

// A missing key gives state 0, and any nonzero stored integer turns the switch on (a stored 2
// becomes state 1). The state then goes to the switcher if one is set.
void NSUICamImageControls::loadPreferences() {
    NSUIBaseImageControls::loadPreferences();
    const QVariant stored = NSUserDefaults::standardUserDefaults().objectForKey(QString::fromLatin1(kLowLightKey));
    const int state = stored.isValid() ? stored.toInt() : 0;
    if (_LowLightButton != nullptr) _LowLightButton->setState(state != 0 ? 1 : 0);
    if (_camera != nullptr) _camera->SetLowLight(lowLight());
}

// Stores the button state as an integer under kLowLightKey; nothing is written when there is no
// button.
void NSUICamImageControls::savePreferences() {
    NSUIBaseImageControls::savePreferences();
    if (_LowLightButton != nullptr)
        NSUserDefaults::standardUserDefaults().setInteger(_LowLightButton->state(), QString::fromLatin1(kLowLightKey));
}
