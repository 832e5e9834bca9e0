/*
 * Builds a composite mask from two layer masks: each layer is painted by its own type and
 * parameters, then MaskContext::MergeMasks combines screen and shape at their opacities into the
 * composite's bytes. Construction sizes all three masks alike, which the merge requires. Update
 * paints the shape on a global-queue thread while the calling thread paints the screen, and merges
 * only after both are done. OpacityAt evaluates the same operators at one point without rebuilding
 * the masks.
 */
#include <CoreG/Masks/namespace_CoreGraphics_CompositeMask.h>

#include <dispatch/dispatch.h>

#include <CoreG/Masks/namespace_CoreGraphics_MaskScreens.h>
#include <CoreG/Masks/namespace_CoreGraphics_MaskShapes.h>
#include <CoreX/CoreMachDebugLog.h>

#include <CoreG/Masks/namespace_CoreGraphics_MaskPixels.h>

namespace CoreGraphics {

namespace {

constexpr const char *kFile = "/Code/sdk/CoreG/namespace_CoreGraphics_CompositeMask";

}  // namespace

void CompositeMask::ResetParameters() {
    mShapeType = 0;
    mShapeParams.Reset();
    mShapeOpacity = 1.0f;
    mScreenType = 0;
    mScreenParams.Reset();
    mScreenOpacity = 1.0f;
    mOperator = 0;
}

// Both layers are constructed even when the first fails, since each result is stored before the
// &&.
bool CompositeMask::ConstructSelfWidthHeight(int width, int height) {
    const bool shape = mShapeContext.Construct(width, height);
    const bool screen = mScreenContext.Construct(width, height);
    return shape && screen;
}

bool CompositeMask::Construct(int width, int height) {
    // The composite's own mask is made first; if that fails the layers are left as they were.
    if (!MaskContext::Construct(width, height)) return false;
    bool fOk = ConstructSelfWidthHeight(width, height);
    if (!fOk) _CoreMachDebugVerifyBody("Construct", kFile, 17, " code : fOk=ConstructSelfWidthHeight(inWidth,inHeight)");
    return fOk;
}

bool CompositeMask::Construct(const CGSize &size) {
    return Construct(maskpixels::SideFromLength(size.width), maskpixels::SideFromLength(size.height));
}

void CompositeMask::DestructAll() {
    mShapeContext.QitmapContext::Destruct();
    mScreenContext.QitmapContext::Destruct();
    QitmapContext::Destruct();
}

bool CompositeMask::SetMaskDimensions(const CGSize &size, bool update) {
    // The compare is exact, so a size with a fraction never matches the whole-pixel width, and
    // every such call rebuilds.
    if (IsConstructed() && CGFloat(mImageWidth) == size.width && CGFloat(mImageHeight) == size.height) return false;
    if (IsConstructed()) DestructAll();
    bool fReconstructed = Construct(size);
    if (!fReconstructed) {
        _CoreMachDebugVerifyBody("SetMaskDimensions", kFile, 110, " code : fReconstructed = Construct(inDimensions)");
        return false;
    }
    // Without update the new masks are left unpainted and the result is true.
    if (update) {
        fReconstructed = Update();
        if (!fReconstructed) _CoreMachDebugVerifyBody("SetMaskDimensions", kFile, 114, " code : fReconstructed = Update()");
    }
    return fReconstructed;
}

bool CompositeMask::MergeLayers(int op, bool invert) {
    // Copied into plain floats because MergeMasks takes pointers to float.
    const float screenOpacity = mScreenOpacity, shapeOpacity = mShapeOpacity;
    // Screen goes in as mask 1 and shape as mask 2, the operand order of the operators; an op of 0
    // means mOperator.
    return MergeMasks(mScreenContext, &screenOpacity, mShapeContext, &shapeOpacity, op == 0 ? mOperator : op, invert);
}

bool CompositeMask::Update() {
    // Each layer's Quartz drawing reaches its bytes on the thread that painted it, so that
    // the merge finds them ready.
    const auto paintShape = [this] {
        mShapeContext.MakeMaskShape(mShapeType, &mShapeParams);
        mShapeContext.WillAccessPixels();
    };
    dispatch_queue_t queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0);
    // Without a queue or a group the shape is painted on this thread, before the screen, and
    // nothing waits.
    dispatch_group_t group = queue != nullptr ? dispatch_group_create() : nullptr;
    // The two layers touch disjoint masks: the shape is painted on a thread of the queue
    // while this thread paints the screen. The merge reads both, so it waits for both.
    if (group != nullptr) dispatch_group_async(group, queue, paintShape);
    else paintShape();
    mScreenContext.MakeMaskScreen(mScreenType, &mScreenParams);
    mScreenContext.WillAccessPixels();
    if (group != nullptr) {
        // The wait also keeps the object alive for the queued lambda, which captures it by
        // pointer.
        dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
        dispatch_release(group);
    }
    return MergeLayers(mOperator, false);
}

float CompositeMask::OpacityAt(float fx, float fy, int op) {
    const int screen = mScreenType != 0 ? mScreenContext.SampleBilinear(fx, fy) : 0;
    const int shape = mShapeType != 0 ? mShapeContext.SampleBilinear(fx, fy) : 0;
    // Here only a negative op selects mOperator, so op 0 is the larger-value operator. Example:
    // screen 200, shape 100 and op 3 (a - b) give 100, so 100 / 255 ≈ 0.392; op 2 (b - a) gives
    // -100, clamped to 0.
    int r = MergeOperatorValue(op < 0 ? mOperator : op, screen, shape);
    r = r < 0 ? 0 : r > 255 ? 255 : r;
    return float(r) / 255.0f;
}

}  // namespace CoreGraphics
