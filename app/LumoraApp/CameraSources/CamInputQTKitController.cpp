/*
 * Implements the QTKit camera controller and its nibbler. At launch it loads a placeholder
 * picture, restores the four adjustment sliders from user defaults and starts a 640 x 480 capture
 * session; at terminate it ends the session and writes the sliders back. Each frame request copies
 * the grabber's latest pixel buffer into a Core Image image. A table of pointers to members pairs
 * each slider outlet with its defaults key and fallback text, so loading and saving walk the same
 * list.
 */
#include "CamInputQTKitController.h"

#include <CoreFoundation/CFHolder.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSUserDefaults.h>

#include <cmath>

namespace {

struct SliderKey {
    QPointer<NSSlider> CamInputQTKitController::*slider;
    const char *key;
    const char *fallback;
};

constexpr SliderKey kSliderKeys[] = {
    {&CamInputQTKitController::cameraExposure, "cameraExposure", "0.0"},
    {&CamInputQTKitController::cameraBrightness, "cameraBrightness", "0.0"},
    {&CamInputQTKitController::cameraContrast, "cameraContrast", "1.0"},
    {&CamInputQTKitController::cameraSaturation, "cameraSaturation", "1.0"},
};

}  // namespace

CamInputQTKitController::CamInputQTKitController(QObject *parent) : NSObject(parent) {}

CamInputQTKitController::~CamInputQTKitController() = default;

CIImageRef CamInputQTKitController::cameraImage() const {
    std::lock_guard guard(mImageLock);
    return mCameraImage;
}

void CamInputQTKitController::setCameraImage(CIImageRef image) {
    std::lock_guard guard(mImageLock);
    mCameraImage = std::move(image);
}

void CamInputQTKitController::applicationDidFinishLaunching(const NSNotification &) {
    setCameraImage(CamInputBaseNibbler::resourceImage(QStringLiteral("CamQTKitViewNibbler"), QStringLiteral("png")));
    // Without camera controls connected, the sliders keep their nib values.
    if (mCameraControls) loadPreferencesFromDefaults();
    if (mCaptureController) {
        mCaptureController->setVideoFrameSize(640, 480);
        mCaptureController->captureSessionBegin(this);
    }
}

void CamInputQTKitController::applicationWillTerminate(const NSNotification &) {
    if (mCaptureController) mCaptureController->captureSessionEnd(this);
    if (mCameraControls) savePreferencesToDefaults();
}

CIImageRef CamInputQTKitController::cameraCIImage() {
    if (!mCaptureController) return nullptr;
    // adopt takes ownership of the copied buffer, so it is released when this function returns.
    const auto frame = CFHolder<CVPixelBufferRef>::adopt(mCaptureController->videoFrameCopy());
    if (!frame) return nullptr;
    return CIImage::imageWithCVImageBuffer(frame.get());  // keeps its own reference
}

void CamInputQTKitController::loadPreferencesFromDefaults() {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    for (const SliderKey &entry : kSliderKeys) {
        NSSlider *slider = this->*entry.slider;
        if (!VERIFY_TEXT(slider != nullptr, " code : inObject")) continue;
        const QString key = QString::fromLatin1(entry.key);
        QString text = defaults.stringForKey(key);
        bool ok = false;
        double value = text.toDouble(&ok);
        // For example, stored text "abc" for cameraContrast gives 1.0; non-finite values fall back
        // the same way.
        if (text.isEmpty() || !ok || !std::isfinite(value)) value = QString::fromLatin1(entry.fallback).toDouble();
        slider->setDoubleValue(value);
    }
    // Called once, after all four sliders are set, so the filter stack updates from a complete set
    // of values.
    if (mCameraControls) mCameraControls->updateFilterStackState(this);
}

void CamInputQTKitController::savePreferencesToDefaults() {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    for (const SliderKey &entry : kSliderKeys) {
        NSSlider *slider = this->*entry.slider;
        if (!VERIFY_TEXT(slider != nullptr, " code : inObject")) continue;
        // Seventeen significant digits write a double that reads back as the same value, so a save
        // followed by a load leaves the slider unchanged.
        defaults.setObject(QString::number(slider->doubleValue(), 'g', 17), QString::fromLatin1(entry.key));
    }
}

CamInputQTKitNibbler::CamInputQTKitNibbler(QWidget *parent) : CamInputBaseNibbler(parent) {}

protocol_CamInputViewController *CamInputQTKitNibbler::viewController() const {
    QObject *controller = nibblerController();
    // A controller of another class is only reported; the cast below still returns it if it
    // implements the source interface.
    VERIFY_TEXT(qobject_cast<CamInputQTKitController *>(controller) != nullptr, " code : self.nibblerController");
    return dynamic_cast<protocol_CamInputViewController *>(controller);
}
