/*
 * Measures the frame rate actually reached as the mean of the intervals between successive
 * sampleNow calls, with all state under one mutex so any thread may sample or read. A zero
 * mLastSample means not sampling: the next sampleNow only records the time, and each later one
 * adds an interval and bumps the count. A change of framesPerSecond is posted to the main queue at
 * start, at end and at every 30th interval. sampleRateDisplay follows it through
 * keyPathsForValuesAffectingValueForKey.
 */
#include "QActualFPSController.h"

#include <CoreX/CoreMachElapsedTime.h>
#include <dispatch/dispatch.h>

#include <QPointer>

#include <cstdio>

NS_REGISTER_CLASS(QActualFPSController);

namespace {

constexpr char kFramesPerSecondKey[] = "framesPerSecond";

}  // namespace

QActualFPSController::QActualFPSController(QObject *parent) : NSObject(parent) {}

QActualFPSController::~QActualFPSController() = default;

void QActualFPSController::awakeFromNib() {
    const std::lock_guard<std::mutex> lock(mLock);
    // Only marks sampling as stopped; the accumulator and count are left as they are and nothing
    // is announced.
    mLastSample = 0.0;
}

void QActualFPSController::beginSampling() {
    // The next sampleNow adds its first interval measured from this time, rather than only
    // starting.
    const double now = currentTime();
    {
        const std::lock_guard<std::mutex> lock(mLock);
        mLastSample = now;
        mSampleAccumulator = 0.0;
        mSampleCount = 0;
    }
    notifyKVObserversKeyChange(QString::fromLatin1(kFramesPerSecondKey));
}

void QActualFPSController::endSampling() {
    {
        const std::lock_guard<std::mutex> lock(mLock);
        mLastSample = 0.0;
        mSampleAccumulator = 0.0;
        mSampleCount = 0;
    }
    notifyKVObserversKeyChange(QString::fromLatin1(kFramesPerSecondKey));
}

void QActualFPSController::sampleNow() {
    bool announce = false;
    {
        const std::lock_guard<std::mutex> lock(mLock);
        // The time is read under the lock, so samples from several threads are stored in time
        // order and no interval comes out negative.
        const double now = currentTime();
        if (mLastSample == 0.0) {
            mLastSample = now;
            mSampleAccumulator = 0.0;
            mSampleCount = 0;
            announce = true;
        } else {
            mSampleAccumulator += now - mLastSample;
            ++mSampleCount;
            mLastSample = now;
            // Announces at counts 30, 60, 90 and so on, so the main queue gets one post per 30
            // frames.
            announce = mSampleCount % 30 == 0;
        }
    }
    if (announce) notifyKVObserversKeyChange(QString::fromLatin1(kFramesPerSecondKey));
}

double QActualFPSController::framesPerSecond() const {
    const std::lock_guard<std::mutex> lock(mLock);
    // The negated comparison also turns a NaN accumulator into 0.
    if (mSampleCount == 0 || !(mSampleAccumulator > 0.0)) return 0.0;
    // Example: 0.5 seconds over 30 intervals averages 1/60 s, giving 60 fps.
    return 1.0 / (mSampleAccumulator / double(mSampleCount));
}

QString QActualFPSController::sampleRateDisplay() const {
    char text[64];
    std::snprintf(text, sizeof text, "%1.2lf fps", framesPerSecond());
    return QString::fromLatin1(text);
}

void QActualFPSController::notifyKVObserversKeyChange(const QString &key) {
    QPointer<QActualFPSController> guarded(this);
    dispatch_async(dispatch_get_main_queue(), [guarded, key] {
        // The object is checked again between the two calls, since an observer of will-change may
        // destroy it.
        if (guarded.isNull()) return;
        guarded->willChangeValueForKey(key);
        if (guarded.isNull()) return;
        guarded->didChangeValueForKey(key);
    });
}

double QActualFPSController::lastSample() const {
    const std::lock_guard<std::mutex> lock(mLock);
    return mLastSample;
}

void QActualFPSController::setLastSample(double seconds) {
    const std::lock_guard<std::mutex> lock(mLock);
    mLastSample = seconds;
}

double QActualFPSController::sampleAccumulator() const {
    const std::lock_guard<std::mutex> lock(mLock);
    return mSampleAccumulator;
}

void QActualFPSController::setSampleAccumulator(double seconds) {
    const std::lock_guard<std::mutex> lock(mLock);
    mSampleAccumulator = seconds;
}

uint32_t QActualFPSController::sampleCount() const {
    const std::lock_guard<std::mutex> lock(mLock);
    return mSampleCount;
}

void QActualFPSController::setSampleCount(uint32_t count) {
    const std::lock_guard<std::mutex> lock(mLock);
    mSampleCount = count;
}

QSet<QString> QActualFPSController::keyPathsForValuesAffectingValueForKey(const QString &key) const {
    if (key == QLatin1StringView("sampleRateDisplay")) return {QString::fromLatin1(kFramesPerSecondKey)};
    return NSObject::keyPathsForValuesAffectingValueForKey(key);
}

double QActualFPSController::currentTime() const {
    // Converts nanoseconds to seconds: 1,500,000,000 becomes 1.5.
    return double(CoreMachElapsedTime::GetNanoseconds()) / 1000.0 / 1000.0 / 1000.0;
}
