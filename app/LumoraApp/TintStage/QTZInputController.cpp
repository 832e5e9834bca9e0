/*
 * Supplies each frame of the camera view's loop: the camera source is advanced and read, the
 * built-in test image stands in when it has no picture, and the frame runs through the tint, mask
 * and stencil stage, with the stage's output kept as the cached frame. The two nib objects are
 * reached only through QPointer and dynamic_cast, so a deleted or unsuitable object counts as
 * absent. Each pull also compares the stage and its settings with those of the previous pull to
 * move the stage generation on. The settings side binds the process-wide video-input mapping to
 * the stage's controls once per group, then reads or writes dictionaries through it.
 */
#include "QTZInputController.h"

#include <LumoraApp/CameraSources/CamInputBaseNibbler.h>
#include <LumoraApp/Startup/LumoraStartup.h>

#include <LumoraApp/FrameLoop/UCoreFnSampler.h>

#include <CocoaQZ/QuartzCore/QTZPropertyDictionary.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSException.h>
#include <Foundation/NSKeyValueCoding.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskController.h>

#include <exception>

namespace {

// An outlet of a nib object, by key; null when the object has no such key or it holds nothing.
QObject *Outlet(QObject *object, const char *key) {
    // Both a missing key and a key holding nothing answer null, so callers can bind whatever comes
    // back without a check.
    if (object == nullptr) return nullptr;
    const std::optional<QVariant> value = NSKeyValueCoding::accessorValueForKey(object, QString::fromLatin1(key));
    return value.has_value() ? NSKeyValueCoding::objectFromVariant(*value) : nullptr;
}

QString Describe(const std::exception &exception) {
    // NSException carries a fuller description than what(), so it is preferred when the exception
    // is one.
    if (const auto *ns = dynamic_cast<const NSException *>(&exception)) return ns->description();
    return QString::fromUtf8(exception.what());
}

}  // namespace

QTZInputController::QTZInputController(QObject *parent) : NSObject(parent) {}

QTZInputController::~QTZInputController() {
    mTestImage.reset();
    mTestImageNumbered.reset();
    mCachedInputFrame.reset();
}

protocol_QTZCameraInputSource *QTZInputController::cameraSource() const {
    // A QPointer whose object was deleted gives null, and dynamic_cast of null stays null, so a
    // deleted source reads as absent.
    return dynamic_cast<protocol_QTZCameraInputSource *>(mCamViewNibbler.data());
}

protocol_QTZTintMaskFilter *QTZInputController::tintMaskFilter() const {
    return dynamic_cast<protocol_QTZTintMaskFilter *>(mTintMaskNibbler.data());
}

// ---- Frames ------------------------------------------------------------------------------------

CamInputFrameRef QTZInputController::cameraInputFrame() {
    if (protocol_QTZCameraInputSource *source = cameraSource()) {
        // A source without a picture still answers a frame; only a frame with a picture counts.
        CamInputFrameRef frame = source->cameraInputFrame();
        if (frame != nullptr && frame->hasFrameImage()) return frame;
    }
    // The argument is evaluated first, so cameraTestImage has already given the current picture
    // its number before the sequence is read on the next line.
    CamInputFrameRef frame = CamInputFrame::camInputFrameWithFrameImage(cameraTestImage());
    // Every test-image frame of one picture shares one sequence: the first load takes, say, N from
    // nextFrameSequence, and later frames reuse N until setTestImage supplies another picture.
    // Without a picture the sequence is 0.
    frame->setFrameSequence(mTestImage != nullptr ? mTestImageSequence : 0);
    return frame;
}

CIImageRef QTZInputController::cameraTestImage() {
    // A failed load leaves mTestImage null, so the load is tried again on the next call.
    if (mTestImage == nullptr) mTestImage = CamInputBaseNibbler::resourceImage(QStringLiteral("cameraImage"), QStringLiteral("png"));
    // One number per picture: set by hand (setTestImage) or loaded, each is a new one.
    if (mTestImage != nullptr && mTestImage != mTestImageNumbered) {
        mTestImageNumbered = mTestImage;
        mTestImageSequence = CamInputFrame::nextFrameSequence();
    }
    return mTestImage;
}

void QTZInputController::cameraTimerTick(QObject *) {
    // The timer is scoped: it covers only the source's tick.
    const UCoreFnStageTimer timer("Input Camera Frame");
    if (protocol_QTZCameraInputSource *source = cameraSource()) source->cameraTimerTick(this);
}

CamInputFrameRef QTZInputController::pullCameraImageThroughTintMaskQCFilter() {
    // The source is advanced before it is read, so the frame taken below is the one this tick
    // produced.
    cameraTimerTick(this);
    const UCoreFnStageTimer timer("Render Input Tint & Mask");
    const CamInputFrameRef frame = cameraInputFrame();
    if (frame == nullptr) return nullptr;
    protocol_QTZTintMaskFilter *filter = tintMaskFilter();
    // Called before the picture check, so the generation follows every pull that has a frame,
    // including pulls the stage does not filter.
    noteTintMaskFilterState(filter);
    const CIImageRef picture = frame->frameImage();
    // This early return leaves the cached frame from an earlier pull untouched.
    if (filter == nullptr || picture == nullptr) return frame;
    CIImageRef output;
    try {
        filter->setInputImage(picture);
        output = filter->outputImage();
    } catch (const std::exception &exception) {
        NSLog(QStringLiteral("QTZInputController::pullCameraImageThroughTintMaskQCFilter exception:%1\n")
                  .arg(Describe(exception)));
        // A raising stage is treated like one without output, so the frame still reaches the loop.
        output = nullptr;
    }
    // A stage without output leaves the frame as it came: nothing is derived from a null image.
    setCachedInputFrame(output != nullptr ? CamInputFrame::camInputFrameWithFrameImageSourceCamInputFrame(output, frame)
                                          : nullptr);
    // The cached frame is null exactly when this pull had no output, so the input frame is the
    // fallback.
    return cachedInputFrame() != nullptr ? cachedInputFrame() : frame;
}

void QTZInputController::noteTintMaskFilterState(protocol_QTZTintMaskFilter *filter) {
    std::optional<QTZTintMaskFilterState> state = filter != nullptr ? filter->tintMaskFilterState() : std::nullopt;
    // A stage that cannot tell its settings changes on every pull; a stage that comes or goes
    // is a change too.
    const bool same = filter == mLastFilter && (filter == nullptr || (state.has_value() && state == mLastFilterState));
    if (!same) ++mTintMaskGeneration;
    mLastFilter = filter;
    mLastFilterState = std::move(state);
}

// ---- Application -------------------------------------------------------------------------------

void QTZInputController::applicationDidFinishLaunching(const NSNotification &notification) {
    if (protocol_QTZCameraInputSource *source = cameraSource()) source->applicationDidFinishLaunching(notification);
}

void QTZInputController::applicationWillTerminate(const NSNotification &notification) {
    if (protocol_QTZCameraInputSource *source = cameraSource()) source->applicationWillTerminate(notification);
}

void QTZInputController::resetDefaultValues(QObject *sender) {
    if (protocol_QTZTintMaskFilter *filter = tintMaskFilter()) filter->resetDefaultValues(sender);
}

// ---- Settings ----------------------------------------------------------------------------------

ParamMapping &QTZInputController::videoInputParamMapping() {
    // Built on first call from the table's rows and shared by every controller in the process.
    static ParamMapping mapping(LumoraVideoInputParamTable().rows);
    return mapping;
}

void QTZInputController::mapParamControlsOnce() {
    // Each group once per process, the first time its controller exists (main thread).
    static bool tintMapped = false, stencilMapped = false, maskMapped = false;
    protocol_QTZTintMaskFilter *filter = tintMaskFilter();
    // The stage's own nib object carries the enable switches; the group controllers carry the
    // rest.
    QObject *chain = mTintMaskNibbler.data();
    if (filter == nullptr) return;
    ParamMapping &mapping = videoInputParamMapping();

    if (QObject *tint = filter->imageTintController(); tint != nullptr && !tintMapped) {
        tintMapped = true;
        mapping.SetParamControl("video.input.option.tint.enabled", Outlet(chain, "outletChromaTintEnabled"));
        QObject *imageView = Outlet(tint, "outletImageView");
        // One image view serves the menu, path and url rows alike.
        mapping.SetParamControl("video.input.tint.picture.menu", imageView);
        mapping.SetParamControl("video.input.tint.picture.path", imageView);
        mapping.SetParamControl("video.input.tint.picture.url", imageView);
        mapping.SetParamControl("video.input.tint.kind", Outlet(tint, "outletTintTypeSelected"));
        mapping.SetParamControl("video.input.tint.amount", Outlet(tint, "outletTintAmountSlider"));
        mapping.SetParamControl("video.input.tint.color.one", Outlet(tint, "outletColorWellOne"));
        mapping.SetParamControl("video.input.tint.color.two", Outlet(tint, "outletColorWellTwo"));
        mapping.SetParamControl("video.input.tint.gradient.type", Outlet(tint, "outletGradientType"));
        const char *const points[] = {"video.input.tint.gradient.point.x0", "video.input.tint.gradient.point.y0",
                                      "video.input.tint.gradient.point.x1", "video.input.tint.gradient.point.y1"};
        const QList<QObject *> controls = filter->tintGradientPointControls();
        // Only as many points as there are controls: two controls bind x0 and y0 and leave x1 and
        // y1 unbound.
        for (qsizetype i = 0; i < 4 && i < controls.size(); ++i) mapping.SetParamControl(points[i], controls[i]);
    }
    if (QObject *stencil = filter->sampledMaskController(); stencil != nullptr && !stencilMapped) {
        stencilMapped = true;
        mapping.SetParamControl("video.input.option.stencil.enabled", Outlet(chain, "outletSampleMaskEnabled"));
        mapping.SetParamControl("video.input.option.stencil.transparent", Outlet(chain, "outletSampleAlphaEnabled"));
        QObject *imageView = Outlet(stencil, "outletImageView");
        mapping.SetParamControl("video.input.stencil.picture.menu", imageView);
        mapping.SetParamControl("video.input.stencil.picture.path", imageView);
        mapping.SetParamControl("video.input.stencil.picture.url", imageView);
    }
    if (NSUIMaskController *mask = filter->filterMaskController(); mask != nullptr && !maskMapped) {
        maskMapped = true;
        mapping.SetParamControl("video.input.option.mask.enabled", Outlet(chain, "outletFilterMaskEnabled"));
        mapping.SetParamControl("video.input.option.mask.transparent", Outlet(chain, "outletFilterAlphaEnabled"));
        mapping.SetParamControl("video.input.mask.screen.type", mask->screenTypeSlider());
        mapping.SetParamControl("video.input.mask.screen.opacity", mask->screenOpacitySlider());
        mapping.SetParamControl("video.input.mask.screen.phase", mask->screenAngleSlider());
        mapping.SetParamControl("video.input.mask.screen.param.0", mask->screenParam0Slider());
        mapping.SetParamControl("video.input.mask.screen.param.1", mask->screenParam1Slider());
        mapping.SetParamControl("video.input.mask.screen.param.2", mask->screenParam2Slider());
        mapping.SetParamControl("video.input.mask.shape.type", mask->shapeTypeSlider());
        mapping.SetParamControl("video.input.mask.shape.opacity", mask->shapeOpacitySlider());
        mapping.SetParamControl("video.input.mask.shape.rotation", mask->shapeAngleSlider());
        mapping.SetParamControl("video.input.mask.shape.param.0", mask->shapeParam0Slider());
        mapping.SetParamControl("video.input.mask.shape.param.1", mask->shapeParam1Slider());
        mapping.SetParamControl("video.input.mask.shape.param.2", mask->shapeParam2Slider());
        mapping.SetParamControl("video.input.mask.shape.param.3", mask->shapeParam3Slider());
        mapping.SetParamControl("video.input.mask.operator", mask->combineOperatorSlider());
    }
}

bool QTZInputController::setControlParamsFromDictionary(const QVariantMap &settings) {
    bool result = false;
    try {
        mapParamControlsOnce();
        videoInputParamMapping().SetParamsFromDictionary(settings);
        // Set before the stage is told, so an exception from updateNibblerChanged still turns the
        // answer to false in the catch.
        result = true;
        if (protocol_QTZTintMaskFilter *filter = tintMaskFilter()) filter->updateNibblerChanged(this);
    } catch (const std::exception &exception) {
        NSLog(QStringLiteral("QTZInputController::setControlParamsFromDictionary exception:%1\n")
                  .arg(Describe(exception)));
        result = false;
    }
    return result;
}

bool QTZInputController::addControlParamsToDictionary(QVariantMap *settings, bool includeAllParameters) {
    if (!VERIFY_TEXT(settings != nullptr, " code : settings")) return false;
    mapParamControlsOnce();
    const ParamMapping &mapping = videoInputParamMapping();
    // Each group's "refines" marker goes in just before that group's rows.
    settings->insert(QStringLiteral("video.input.mask.refines"), QStringLiteral("defaults"));
    mapping.AddParamsWithPrefixToDictionary(settings, QStringLiteral("video.input.option."));
    protocol_QTZTintMaskFilter *filter = tintMaskFilter();
    // Only the mask group is handed includeAllParameters; the option, tint and stencil rows are
    // added the same way either way.
    if (NSUIMaskController *mask = filter != nullptr ? filter->filterMaskController() : nullptr)
        mask->addControlParamsForPrefix(mapping, *settings, QStringLiteral("video.input.mask."), includeAllParameters);
    settings->insert(QStringLiteral("video.input.tint.refines"), QStringLiteral("defaults"));
    mapping.AddParamsWithPrefixToDictionary(settings, QStringLiteral("video.input.tint."));
    settings->insert(QStringLiteral("video.input.stencil.refines"), QStringLiteral("defaults"));
    mapping.AddParamsWithPrefixToDictionary(settings, QStringLiteral("video.input.stencil."));
    return true;
}

CFDataRef QTZInputController::transformCompositionData(CFDataRef data) {
    QTZPropertyDictionary::Owned<CFDataRef> result = QTZPropertyDictionary::transformCompositionDataForCameraInput(data);
    // An empty result counts as a failure, like a null one.
    if (!VERIFY_TEXT(result != nullptr && CFDataGetLength(result.get()) > 0, " code : resultData")) return nullptr;
    // release hands the owned reference to the caller, who must release it.
    return result.release();
}
