// The effect input controller: the frame it hands the loop (source, test image, tint stage,
// with the faults of a stage without output or a source without picture), the forwarding of
// the application's messages, the video-input settings saved and restored, the composition
// rewrite, and the test chart the build makes, played through the render buffer.
#include <LumoraApp/FrameLoop/LumoraRenderBuffer.h>
#include <LumoraApp/TintStage/QTZInputController.h>
#include <LumoraApp/FrameLoop/UCoreFnSampler.h>

#include <AppKit/NSButton.h>
#include <CocoaGL/NSOGLTextureMatrixController.h>
#include <Foundation/NSException.h>
#include <ImageIO/CGImageSource.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskController.h>
#include <QuartzComposer/QCComposition.h>
#include <RiradI/UICocoaControls/NSSlider.h>

#include <gtest/gtest.h>

#include <optional>

#include <QFile>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "TextureTestSupport.h"
#include "sdk/CocoaQZ/CompositionTestSupport.h"
#include "sdk/RiradI/RiradITestApplication.h"

using namespace cocoaqz_test;

namespace {

// Builds a solid picture with full alpha. The generation test relies on two calls with equal
// values counting as different pictures, because the state comparison goes by image and not by
// colour.
CIImageRef Colour(double red, double green, double blue) {
    return CIImage::imageWithColor(CIColor::colorWithRed(red, green, blue, 1));
}

// Stands in for the camera source. It counts ticks and the launch and terminate messages, and it
// records each tick's sender, so tests can check that the controller forwards these and names
// itself as the sender.
class FakeCameraSource : public QObject, public protocol_QTZCameraInputSource {
    Q_OBJECT
public:
    // Returned by cameraInputFrame. A null frame, or one without a picture, sends the controller
    // to its test image.
    CamInputFrameRef frame;
    int ticks = 0, launches = 0, terminations = 0;
    QObject *tickSender = nullptr;
    CamInputFrameRef cameraInputFrame() override { return frame; }
    void cameraTimerTick(QObject *sender) override {
        ++ticks;
        tickSender = sender;
    }
    void applicationDidFinishLaunching(const NSNotification &) override { ++launches; }
    void applicationWillTerminate(const NSNotification &) override { ++terminations; }
};

// A tint stage whose output the test chooses; its switches are outlets read by key.
class FakeTintStage : public QObject, public protocol_QTZTintMaskFilter {
    Q_OBJECT
    Q_PROPERTY(QObject *outletChromaTintEnabled MEMBER outletChromaTintEnabled)
    Q_PROPERTY(QObject *outletSampleMaskEnabled MEMBER outletSampleMaskEnabled)
public:
    // When empty, outputImage passes the input through unchanged. A filter returning a null image
    // models a stage without output, and one that raises models a failing stage.
    std::function<CIImageRef(const CIImageRef &)> filter;
    CIImageRef input;
    int resets = 0, changes = 0;
    // When set, updateNibblerChanged raises after counting the change. The settings test uses this
    // to show that values applied before the exception are kept.
    bool failChange = false;
    // These are returned as the stage's controllers. They stay null until the settings test
    // assigns them, which is how a stage with no controllers yet is modelled.
    QObject *tint = nullptr, *stencil = nullptr;
    NSUIMaskController *mask = nullptr;
    // May hold null entries. The settings test puts a null second point here so that the missing
    // control is left out of the saved settings.
    QList<QObject *> points;
    QObject *outletChromaTintEnabled = nullptr, *outletSampleMaskEnabled = nullptr;

    void setInputImage(CIImageRef image) override { input = std::move(image); }
    CIImageRef outputImage() override { return filter ? filter(input) : input; }
    void resetDefaultValues(QObject *) override { ++resets; }
    void updateNibblerChanged(QObject *) override {
        ++changes;
        if (failChange) NSException::raise(NSGenericException, QStringLiteral("the stage refused"));
    }
    QObject *imageTintController() const override { return tint; }
    QObject *sampledMaskController() const override { return stencil; }
    NSUIMaskController *filterMaskController() const override { return mask; }
    QList<QObject *> tintGradientPointControls() const override { return points; }
    // Null (nullopt) means the stage cannot tell its settings. The generation test expects every
    // pull with such a stage to move the generation.
    std::optional<QTZTintMaskFilterState> tintMaskFilterState() const override { return state; }
    std::optional<QTZTintMaskFilterState> state;
};

// Exposes the amount slider as a property, so the controller can find it by key as it does with a
// real tint controller.
class FakeTintController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *outletTintAmountSlider MEMBER outletTintAmountSlider)
public:
    QObject *outletTintAmountSlider = nullptr;
};

// Each test gets a fresh controller, source and stage. The application object comes from the base
// class.
class InputControllerTest : public ::testing::Test, public riradi_test::WithApplication {
protected:
    QTZInputController controller;
    FakeCameraSource source;
    FakeTintStage stage;
};

// True only when the sampler holds a row with this label and at least one sample. The frame test
// uses it to check that both timed phases of a pull ran.
bool HasLabel(const UCoreFnSampler &sampler, const char *label) {
    const std::vector<UCoreFunction> rows = sampler.functions();
    return std::any_of(rows.begin(), rows.end(), [label](const UCoreFunction &row) {
        return row.functionName() == QLatin1String(label) && row.sampleCount() > 0;
    });
}

// Nine cases, each set up from scratch, cover where the pulled frame comes from and when the tint
// stage is used or skipped.
TEST_F(InputControllerTest, TheFrameHandedToTheLoop) {
    const CIImageRef camera = Colour(1, 0, 0), tinted = Colour(0, 1, 0);
    CGImageRef bitmap = frame_test::SolidCGImage(4, 4, 1, 2, 3);
    const CamInputFrameRef cameraFrame = CamInputFrame::camInputFrameWithFrameImageFrameHostTimeStamp(camera, 777);
    // The bitmap frame wraps a bitmap picture and carries a source frame without a picture. The
    // tint stage must pass it through untouched.
    const CamInputFrameRef bitmapFrame = CamInputFrame::camInputFrameWithFrameImageRefSourceCamInputFrame(
        bitmap, CamInputFrame::camInputFrameWithFrameImage(nullptr));
    CGImageRelease(bitmap);
    enum Answer { kCamera, kTestImage, kTinted, kBitmap };
    struct Case {
        const char *name;
        bool withSource;
        CamInputFrameRef frame;
        bool withStage;
        std::function<CIImageRef(const CIImageRef &)> filter;
        Answer answer;
        // Whether the pull leaves a cached input frame. Only the cases whose picture the stage
        // actually tinted leave one.
        bool cached;
    };
    const auto tint = [tinted](const CIImageRef &) { return tinted; };
    const auto none = [](const CIImageRef &) { return CIImageRef(); };
    // This stage throws instead of returning. The case expects the controller to log the exception
    // and hand on the frame as it came.
    const auto raise = [](const CIImageRef &) -> CIImageRef {
        NSException::raise(NSGenericException, QStringLiteral("no tint today"));
    };
    const Case cases[] = {
        {"no source: the test image", false, nullptr, false, nullptr, kTestImage, false},
        {"the source's frame", true, cameraFrame, false, nullptr, kCamera, false},
        {"a source without frame: the test image", true, nullptr, false, nullptr, kTestImage, false},
        {"a source frame without picture: the test image", true, CamInputFrame::camInputFrameWithFrameImage(nullptr),
         false, nullptr, kTestImage, false},
        {"tinted", true, cameraFrame, true, tint, kTinted, true},
        {"the test image tinted", false, nullptr, true, tint, kTinted, true},
        {"a stage without output: the frame as it came", true, cameraFrame, true, none, kCamera, false},
        {"a stage that raises: the frame as it came", true, cameraFrame, true, raise, kCamera, false},
        {"a bitmap frame is not tinted", true, bitmapFrame, true, tint, kBitmap, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        source.frame = c.frame;
        source.ticks = 0;
        stage.filter = c.filter;
        // Source and stage are swapped in for each case. Passing null makes them absent for that
        // pull.
        controller.setCamViewNibbler(c.withSource ? &source : nullptr);
        controller.setTintMaskNibbler(c.withStage ? &stage : nullptr);
        // Clearing the cache makes each case's `cached` check reflect only its own pull.
        controller.setCachedInputFrame(nullptr);
        // The sampler is created before the pull so that it records the pull's labelled phases.
        UCoreFnSampler sampler;
        // Stderr is captured so the exception log can be checked for every case.
        testing::internal::CaptureStderr();
        const CamInputFrameRef frame = controller.pullCameraImageThroughTintMaskQCFilter();
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_NE(frame, nullptr);
        // The controller ticks a present source exactly once per pull.
        EXPECT_EQ(source.ticks, c.withSource ? 1 : 0);
        if (c.withSource) {
            EXPECT_EQ(source.tickSender, &controller);
        }
        EXPECT_TRUE(HasLabel(sampler, "Input Camera Frame"));
        EXPECT_TRUE(HasLabel(sampler, "Render Input Tint & Mask"));
        // The exception line is expected exactly when the case name contains "raises". Renaming
        // that case therefore changes what is checked.
        EXPECT_EQ(log.find("pullCameraImageThroughTintMaskQCFilter exception:") != std::string::npos,
                  std::string(c.name).find("raises") != std::string::npos)
            << log;
        EXPECT_EQ(controller.cachedInputFrame() != nullptr, c.cached);
        switch (c.answer) {
        case kCamera:
            EXPECT_EQ(frame, cameraFrame);
            break;
        case kTestImage:
            // The test image is loaded from cameraImage.png, which the build puts beside the
            // program. Without that file this check fails.
            ASSERT_NE(controller.testImage(), nullptr) << "the build puts cameraImage.png beside the program";
            EXPECT_EQ(frame->frameImage(), controller.testImage());
            break;
        case kTinted:
            EXPECT_EQ(frame, controller.cachedInputFrame());
            EXPECT_EQ(frame->frameImage(), tinted);
            // A tinted frame keeps a stack of two inputs. Entry 1 holds the untinted picture: the
            // camera image, or the test image when there is no source. A source frame also keeps
            // its host timestamp, 777 here.
            ASSERT_EQ(frame->frameInputStack().size(), 2u);
            EXPECT_EQ(frame->frameInputStack()[1].ciImage(), c.withSource ? camera : controller.testImage());
            if (c.withSource) {
                EXPECT_EQ(frame->frameHostTimeStamp(), 777u);
            }
            break;
        case kBitmap:
            EXPECT_EQ(frame, bitmapFrame);
            break;
        }
    }
}

// The camera view composes again when the stage generation moves: on a change of the stage's
// settings, with a stage that cannot tell them, and when the stage comes or goes.
TEST_F(InputControllerTest, TheStageGenerationMovesWhenTheStagesSettingsMayHaveChanged) {
    // Every pull in this test has a red source picture to pass on, so only the stage decides
    // whether the generation moves.
    source.frame = CamInputFrame::camInputFrameWithFrameImage(Colour(1, 0, 0));
    controller.setCamViewNibbler(&source);
    using State = std::optional<QTZTintMaskFilterState>;
    const CIImageRef mask = Colour(0, 0, 1);
    // The three states differ step by step. `amount` changes the second value from 0.5 to 0.75.
    // `picture` keeps those values but uses a separately made mask of the same colour, which the
    // table still expects to count as a change.
    const State one = QTZTintMaskFilterState{{1.0, 0.5}, {mask}};
    const State amount = QTZTintMaskFilterState{{1.0, 0.75}, {mask}};
    const State picture = QTZTintMaskFilterState{{1.0, 0.75}, {Colour(0, 0, 1)}};
    // Each row is one pull. `moves` says whether the generation differs from its value after the
    // previous pull. A stage that cannot tell always moves it, even twice in a row, and removing
    // the stage moves it too.
    const struct {
        const char *name;
        bool withStage;
        State state;
        bool moves;
    } pulls[] = {
        {"no stage", false, std::nullopt, false},
        {"a stage comes", true, one, true},
        {"the same settings", true, one, false},
        {"another amount", true, amount, true},
        {"another picture of the same colour", true, picture, true},
        {"the same again", true, picture, false},
        {"a stage that cannot tell", true, std::nullopt, true},
        {"cannot tell again", true, std::nullopt, true},
        {"it tells again", true, picture, true},
        {"the stage goes", false, std::nullopt, true},
    };
    // Baseline taken before any pull. The first row, with no stage, must leave it unchanged.
    uint64_t generation = controller.tintMaskGeneration();
    for (const auto &p : pulls) {
        SCOPED_TRACE(p.name);
        controller.setTintMaskNibbler(p.withStage ? &stage : nullptr);
        // The state is set before the pull, so the controller compares it with what it saw on the
        // previous pull.
        stage.state = p.state;
        ASSERT_NE(controller.pullCameraImageThroughTintMaskQCFilter(), nullptr);
        EXPECT_EQ(controller.tintMaskGeneration() != generation, p.moves);
        // The baseline is moved forward, so each row is judged only against the pull just before
        // it.
        generation = controller.tintMaskGeneration();
    }
}

// The test chart is one picture: one frame sequence for its frames, a new one for a new chart.
TEST_F(InputControllerTest, TheTestChartsFramesShareOneSequence) {
    // Each setTestImage starts a new frame sequence, even for an equal chart. Until the next
    // setTestImage, repeated cameraInputFrame calls keep the same nonzero sequence.
    controller.setTestImage(Colour(0, 1, 0));
    const uint64_t first = controller.cameraInputFrame()->frameSequence();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(controller.cameraInputFrame()->frameSequence(), first);
    controller.setTestImage(Colour(0, 1, 0));
    EXPECT_NE(controller.cameraInputFrame()->frameSequence(), first);
}

TEST_F(InputControllerTest, TheApplicationsMessagesAreForwarded) {
    const NSNotification note("NSApplicationDidFinishLaunchingNotification", nullptr);
    // With neither source nor stage set, both calls must pass harmlessly. They are not counted,
    // since the counts below expect exactly one of each.
    controller.applicationDidFinishLaunching(note);  // nothing to forward to
    controller.resetDefaultValues();
    controller.setCamViewNibbler(&source);
    controller.setTintMaskNibbler(&stage);
    controller.applicationDidFinishLaunching(note);
    controller.applicationWillTerminate(note);
    controller.resetDefaultValues();
    EXPECT_EQ(source.launches, 1);
    EXPECT_EQ(source.terminations, 1);
    EXPECT_EQ(stage.resets, 1);
    // An object that lacks the stage interface is accepted by the setter, but tintMaskFilter then
    // reports no stage.
    QObject notAStage;
    controller.setTintMaskNibbler(&notAStage);
    EXPECT_EQ(controller.tintMaskFilter(), nullptr) << "an object without the interface counts as absent";
}

TEST_F(InputControllerTest, TheVideoInputSettingsAreSavedAndRestored) {
    // The sliders are parented to the panel, so they are destroyed with it.
    QWidget panel;
    // The switches as 0/1 sliders: the rows read and set them as integers.
    auto *tintOn = new NSSlider(&panel);
    auto *stencilOn = new NSSlider(&panel);
    // A maximum of 1 lets a stored "1" or a fraction land on these sliders unclamped by a smaller
    // range.
    tintOn->setMaxValue(1.0);
    auto *amount = new NSSlider(&panel);
    auto *pointX0 = new NSSlider(&panel);
    auto *screenOpacity = new NSSlider(&panel);
    amount->setMaxValue(1.0);
    pointX0->setMaxValue(1.0);
    screenOpacity->setMaxValue(1.0);
    FakeTintController tint;
    tint.outletTintAmountSlider = amount;
    QObject stencil;
    NSUIMaskController mask;
    mask.setScreenOpacitySlider(screenOpacity);
    stage.outletChromaTintEnabled = tintOn;
    stage.outletSampleMaskEnabled = stencilOn;
    // The second gradient point has no control, so point 1's settings can neither be applied nor
    // saved.
    stage.points = {pointX0, nullptr};
    controller.setTintMaskNibbler(&stage);

    // Before any controller exists nothing is bound, and the groups are bound later.
    controller.mapParamControls();
    // The amount control is unbound here because the stage's tint controller is still null. The
    // apply below, made after the controllers are set, shows that they are picked up then.
    EXPECT_EQ(QTZInputController::videoInputParamMapping().GetParamControl("video.input.tint.amount"), nullptr);
    stage.tint = &tint;
    stage.stencil = &stencil;
    stage.mask = &mask;

    // Values arrive as strings and are set as numbers. One key is written in upper case yet still
    // reaches pointX0, so keys are matched without regard to case.
    QVariantMap settings = {{"video.input.tint.amount", "0.25"},
                            {"VIDEO.INPUT.TINT.GRADIENT.POINT.X0", "0.5"},
                            {"video.input.option.tint.enabled", "1"},
                            {"video.input.mask.screen.opacity", "0.75"}};
    EXPECT_TRUE(controller.setControlParamsFromDictionary(settings));
    // Applying several keys raises a single change notice on the stage.
    EXPECT_EQ(stage.changes, 1);
    EXPECT_DOUBLE_EQ(amount->doubleValue(), 0.25);
    EXPECT_DOUBLE_EQ(pointX0->doubleValue(), 0.5);
    EXPECT_EQ(tintOn->intValue(), 1);
    EXPECT_DOUBLE_EQ(screenOpacity->doubleValue(), 0.75);

    QVariantMap saved;
    // With the flag true, each of the mask, tint and stencil groups gains a "refines" entry of
    // "defaults" beside the control values.
    EXPECT_TRUE(controller.addControlParamsToDictionary(&saved, true));
    for (const char *key : {"video.input.mask.refines", "video.input.tint.refines", "video.input.stencil.refines"})
        EXPECT_EQ(saved.value(key).toString(), QStringLiteral("defaults")) << key;
    EXPECT_NEAR(saved.value("video.input.tint.amount").toDouble(), 0.25, 1e-6);
    EXPECT_NEAR(saved.value("video.input.mask.screen.opacity").toDouble(), 0.75, 1e-6);
    EXPECT_EQ(saved.value("video.input.option.tint.enabled").toInt(), 1);
    // The stencil switch is saved although never set, because its control exists.
    EXPECT_TRUE(saved.contains("video.input.option.stencil.enabled"));
    EXPECT_FALSE(saved.contains("video.input.tint.gradient.point.y0")) << "an absent control is not stored";

    testing::internal::CaptureStderr();
    // A null dictionary is refused, and the refusal is logged with the word "settings".
    EXPECT_FALSE(controller.addControlParamsToDictionary(nullptr, false));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("settings"), std::string::npos);

    // The stage now raises on its change notice. The apply returns false and logs the exception,
    // but the slider keeps the value set before the throw.
    stage.failChange = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(controller.setControlParamsFromDictionary({{"video.input.tint.amount", "0.5"}}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("QTZInputController::setControlParamsFromDictionary exception:"),
              std::string::npos);
    EXPECT_DOUBLE_EQ(amount->doubleValue(), 0.5) << "what was applied before the exception stays";
}

// A composition drawing the camera through the given video-input node key.
std::string VideoInputComposition(const std::string &key) {
    // One video-input node under the given key, wired from its outputImage into a billboard's
    // inputImage.
    return Composition(Node(key, "QCVideoInput") + Node("Billboard_1", "QCBillboard"),
                       Wire("camera", key, "outputImage", "Billboard_1", "inputImage"));
}

// A successful rewrite publishes the video input as the composition input "cameraImage". Of the
// cases, only key VideoInput_3 is rewritten; VideoInput_10 and unparsable data both give null,
// along with a log mentioning "resultData".
TEST(InputControllerRewriteTest, TheFirstVideoInputBecomesThePublishedCameraImage) {
    struct Case {
        const char *name;
        std::string xml;
        bool rewritten;
    };
    const Case cases[] = {
        {"VideoInput_3", VideoInputComposition("VideoInput_3"), true},
        {"VideoInput_10", VideoInputComposition("VideoInput_10"), false},
        {"not a composition", "garbage", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The data buffer belongs to the test and is released once the transform has returned.
        CFDataRef data = CreateData(c.xml);
        testing::internal::CaptureStderr();
        CFDataRef result = QTZInputController::transformCompositionData(data);
        const std::string log = testing::internal::GetCapturedStderr();
        CFRelease(data);
        EXPECT_EQ(result != nullptr, c.rewritten);
        if (result == nullptr) {
            EXPECT_NE(log.find("resultData"), std::string::npos) << log;
            continue;
        }
        // The composition is built from the rewritten data before that data is released.
        const QCCompositionRef composition = QCComposition::compositionWithData(result);
        CFRelease(result);
        ASSERT_NE(composition, nullptr);
        const std::vector<std::string> keys = composition->inputKeys();
        EXPECT_NE(std::find(keys.begin(), keys.end(), "cameraImage"), keys.end());
    }
}

TEST_F(InputControllerTest, TheTestChartPlaysThroughTheCameraCompositionOfTheApplication) {
    // The chart as the build drew it: 75 % bars over the reverse bars over a grey ramp.
    QFile file(QStringLiteral(LUMORA_APP_RESOURCES "/cameraImage.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    CFDataRef png = CreateData(bytes.toStdString());
    // The PNG is decoded from its bytes. The reader and data are released once the first image has
    // been taken from it.
    CGImageSourceRef reader = CGImageSourceCreateWithData(png, nullptr);
    CGImageRef chart = CGImageSourceCreateImageAtIndex(reader, 0, nullptr);
    CFRelease(reader);
    CFRelease(png);
    ASSERT_NE(chart, nullptr);
    // The pixels are read into `pixels` before the image is released. All checks after this use
    // only `pixels`.
    const ImagePixels pixels(chart);
    CGImageRelease(chart);
    ASSERT_EQ(pixels.width, 640u);
    ASSERT_EQ(pixels.height, 480u);
    // Colours are RGBA at (x, y), compared with Near's default tolerance.
    EXPECT_TRUE(Near(pixels.at(10, 10), {191, 191, 191, 255}));   // white bar at the top left
    EXPECT_TRUE(Near(pixels.at(630, 10), {0, 0, 191, 255}));      // blue bar at the top right
    EXPECT_TRUE(Near(pixels.at(10, 470), {0, 0, 0, 255}));        // the ramp starts black
    EXPECT_TRUE(Near(pixels.at(630, 470), {255, 255, 255, 255})); // and ends white

    // Without a camera every frame is the chart; the application's plain camera composition,
    // rewritten, shows it in the render buffer (the middle of the picture is the green bar).
    QFile iSight(QStringLiteral(LUMORA_APP_RESOURCES "/iSight.qtz"));
    ASSERT_TRUE(iSight.open(QIODevice::ReadOnly));
    CFDataRef data = CreateData(iSight.readAll().toStdString());
    // The application's shipped camera composition must rewrite, or nothing would feed the chart
    // into the buffer.
    CFDataRef rewritten = QTZInputController::transformCompositionData(data);
    CFRelease(data);
    ASSERT_NE(rewritten, nullptr);

    // The panel gets a matrix controller whose texture switch is on, so the buffer renders into a
    // texture that can be read back.
    NSOGLTextureLayerViewNibbler panel;
    auto *textureOn = new NSButton(&panel);
    textureOn->setState(1);
    auto *matrix = new NSOGLTextureMatrixController(&panel);
    matrix->set_textureEnabled(textureOn);
    panel.setLayerMatrixController(matrix);
    LumoraRenderBuffer buffer;
    buffer.setLayerController(&panel);
    buffer.openCompositionData(rewritten);
    CFRelease(rewritten);
    ASSERT_TRUE(buffer.isCompositionOpen());
    // Three frames at times 0, 1/30 and 2/30. No source is set, so every pull hands over the
    // chart, and each texture update happens while the buffer is locked.
    for (int frame = 0; frame < 3; ++frame) {
        buffer.setInputCameraFrame(controller.pullCameraImageThroughTintMaskQCFilter());
        buffer.lock();
        EXPECT_TRUE(buffer.textureUpdateWithTime(frame / 30.0));
        buffer.unlock();
    }
    // The centre pixel at (320, 240) must be the chart's green bar, within a tolerance of 2.
    EXPECT_TRUE(Near(texture_test::TexturePixel(buffer, 320, 240), {0, 191, 0, 255}, 2));
}

}  // namespace

#include "InputControllerTests.moc"
