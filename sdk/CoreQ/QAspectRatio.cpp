/*
 * Computes width-to-height ratios from several geometry types; every constructor funnels into
 * Construct, and ratios are compared after truncating them to hundredths. A failed construction
 * leaves the default ratio of 1.0 in place.
 */
#include <CoreQ/QAspectRatio.h>

#include <cmath>

#include <CoreX/CoreMachDebugLog.h>

#include <CoreQ/QGWorld.h>

namespace {

// 100 x ratio in single precision with its fraction cut off (kept as a float: no integer
// conversion to overflow for huge ratios).
float Hundredths(float ratio) { return std::trunc(100.0f * ratio); }

// Lets the delegating constructor pass 0 x 0 for a world that is not built. Construct's
// zero-height check then reports it and the ratio stays 1.0.
CoreQ::Dimensions DimensionsOf(const QGWorld &world) {
    if (!VERIFY(world.IsConstructed())) return CoreQ::Dimensions{0, 0};
    return world.Dimensions();
}

}  // namespace

QAspectRatio::QAspectRatio(const Rect &rect) : mRatio(1.0f) {
    // The int cast makes the subtraction happen in int. A flipped rect (right < left) gives a
    // negative width, which Construct turns positive.
    VERIFY(Construct(float(int(rect.right) - rect.left), float(int(rect.bottom) - rect.top)));
}

QAspectRatio::QAspectRatio(int width, int height) : mRatio(1.0f) {
    VERIFY(Construct(float(width), float(height)));
}

QAspectRatio::QAspectRatio(float width, float height) : mRatio(1.0f) {
    VERIFY(Construct(width, height));
}

QAspectRatio::QAspectRatio(const CoreQ::Dimensions &dimensions) : mRatio(1.0f) {
    VERIFY(Construct(float(dimensions.h), float(dimensions.v)));
}

QAspectRatio::QAspectRatio(const QGWorld &world) : QAspectRatio(DimensionsOf(world)) {}

QAspectRatio::QAspectRatio(const CGSize &size) : mRatio(1.0f) {
    VERIFY(Construct(float(size.width), float(size.height)));
}

QAspectRatio::QAspectRatio(const CGRect &rect) : mRatio(1.0f) {
    VERIFY(Construct(float(rect.size.width), float(rect.size.height)));
}

QAspectRatio::QAspectRatio(const PixMap &pixmap) : mRatio(1.0f) {
    const Rect &bounds = pixmap.bounds;
    VERIFY(Construct(float(int(bounds.right) - bounds.left), float(int(bounds.bottom) - bounds.top)));
}

bool QAspectRatio::Construct(float inWidth, float inHeight) {
    if (!VERIFY(inHeight!=0.0)) return false;
    // fabs makes the sign of either side irrelevant: -640 x 480 and 640 x -480 both give 1.333.
    mRatio = std::fabs(inWidth) / std::fabs(inHeight);
    return true;
}

bool QAspectRatio::IsEqual(const QAspectRatio &other) const { return IsEqual(other.mRatio); }

// Both sides are truncated to hundredths before comparing. 1.7777 and 1.7799 both give 177 and are
// equal, while 1.333 gives 133 against 134 for 1.34.
bool QAspectRatio::IsEqual(float otherRatio) const { return Hundredths(mRatio) == Hundredths(otherRatio); }
