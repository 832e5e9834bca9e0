/*
 * Keeps two flags and three normalised doubles, and derives the automatic effect time from the
 * master clock. The QVariant setters convert through DoubleValue, store into the atomic doubles
 * and emit their change signal on every call. The bool setters emit only on a real change.
 * setMasterTimeSeconds takes the first time it sees as patchTime, then writes a repeating 0-to-1
 * ramp into the time, but only while automatic time is on.
 */
#include "LumoraInterpolationController.h"

#include <cmath>

namespace {

// A number's double value: 0 for nil and for what holds no number.
double DoubleValue(const QVariant &value) {
    if (NSKeyValueCoding::isNil(value)) return 0.0;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? number : 0.0;
}

}  // namespace

LumoraInterpolationController::LumoraInterpolationController(QObject *parent) : NSObject(parent) {}

LumoraInterpolationController::~LumoraInterpolationController() = default;

void LumoraInterpolationController::setAutomaticEffectTime(bool automaticEffectTime) {
    // exchange returns the previous flag, so the signal fires only when the stored value actually
    // changes.
    if (mAutomaticEffectTime.exchange(automaticEffectTime) != automaticEffectTime) emit automaticEffectTimeChanged();
}

void LumoraInterpolationController::setTimeMirrored(bool timeMirrored) {
    if (mTimeMirrored.exchange(timeMirrored) != timeMirrored) emit timeMirroredChanged();
}

void LumoraInterpolationController::setInputEffectAmount(const QVariant &value) {
    setInputEffectAmountNormal(DoubleValue(value));
    emit inputEffectAmountChanged();
}

void LumoraInterpolationController::setInputEffectParameter(const QVariant &value) {
    setInputEffectParameterNormal(DoubleValue(value));
    emit inputEffectParameterChanged();
}

void LumoraInterpolationController::setInputEffectTime(const QVariant &value) {
    setInputEffectTimeNormal(DoubleValue(value));
    emit inputEffectTimeChanged();
}

void LumoraInterpolationController::setMasterTimeSeconds(double seconds) {
    // The first call takes its own time as patchTime, so elapsed starts at 0; setPatchTime can
    // move that origin.
    if (NSKeyValueCoding::isNil(mPatchTime)) mPatchTime = seconds;
    const double elapsed = seconds - mPatchTime.toDouble();
    const double remainder = std::fmod(elapsed, 8.0);
    // Example: patchTime 100 and seconds 110 give elapsed 10, remainder 2 and value 0.25. When
    // mirrored, trunc(10 × 0.125) = 1 is odd, so the value becomes 0.75, running from 1 down to 0
    // over the second 8 seconds.
    double value = remainder * 0.125;
    if (timeMirrored()) {
        const double period = std::trunc(elapsed * 0.125);
        if (std::fabs(std::fmod(period, 2.0)) == 1.0) value = 1.0 - remainder * 0.125;
    }
    // With automatic time off the ramp is computed but dropped. No signal is emitted either way,
    // so observers of inputEffectTime hear nothing from the clock.
    if (automaticEffectTime()) setInputEffectTimeNormal(value);
}

void LumoraInterpolationController::resetDefaultValues(QObject *) {
    setTimeMirrored(true);
    setAutomaticEffectTime(true);
    setInputEffectTime(0.0);
    setInputEffectAmount(0.5);
    setInputEffectParameter(0.5);
}

void LumoraInterpolationController::applicationDidFinishLaunching(const NSNotification &) { resetDefaultValues(); }

void LumoraInterpolationController::applicationWillTerminate(const NSNotification &) {}
