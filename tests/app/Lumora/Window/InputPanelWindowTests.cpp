// The Input Settings panel of the main nib on the X server, in the test's own process:
//  - the panel is the delegate's input panel, a tool window whose named controls are all
//    there, described (tooltip, accessible name) and reached one after another with Tab;
//  - the camera controls, used from the keyboard, change the camera source's settings;
//  - the stencil (a fixture picture dropped on its well) and the tint, switched on in the
//    panel, change the pixels of the frame the input controller hands back;
//  - Escape closes the panel; its place and whether it is open are remembered.
#include <Lumora/LumoraInputPanel.h>
#include <Lumora/LumoraMainNib.h>

#include "CameraSettings.h"

#include <AppKit/NSSegmentedControl.h>
#include <CoreImage/CIContext.h>
#include <CoreImage/CIImage.h>
#include <Foundation/NSApplication.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSUserDefaults.h>
#include <LumoraApp/CameraSources/CamInputVDIGController.h>
#include <LumoraApp/Startup/LumoraStartup.h>
#include <LumoraApp/TintStage/QTZInputController.h>
#include <LumoraApp/TintStage/ZodAzerController.h>
#include <LumoraApp/TintStage/ZodAzerMaskViewNibbler.h>
#include <QCam/CameraControls/QCamReflecterView.h>
#include <QuickTime/TestCamera.h>
#include <RiradI/UICocoaControls/NSSlider.h>
#include <RiradI/UICocoaControls/NSUIImageViewParam.h>
#include <Foundation/NSUserNotice.h>
#include <dispatch/dispatch.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>
#include <QSet>
#include <QTest>
#include <QTabBar>
#include <QToolButton>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <cstdlib>
#include <vector>

#include "support/EventLoop.h"
#include "support/TestFolders.h"

#include "MainNibTest.h"

namespace {

using Pixel = std::array<int, 4>;  // R, G, B, A

// The frame's picture rendered at 640 x 480; the pixel (x, y), y down.
struct Frame {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(640 * 480 * 4);
    explicit Frame(const CamInputFrameRef &frame) {
        static CIContextRef context = CIContext::offscreenContext();
        EXPECT_TRUE(frame != nullptr && frame->frameImage() != nullptr &&
                    context->render(frame->frameImage(), bytes.data(), 640 * 4, CGRectMake(0, 0, 640, 480), kCIFormatRGBA8));
    }
    Pixel at(int x, int y) const {
        const uint8_t *p = &bytes[(size_t(y) * 640 + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

bool Near(const Pixel &a, const Pixel &b, int tolerance) {
    for (size_t i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

std::string Describe(const Pixel &p) {
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " + std::to_string(p[3]);
}

// Writes a picture of the widget as "<name>.png" into LUMORA_SCREENSHOT_DIR (scripts/screenshots
// sets it); nothing without it.
void SaveScreenshot(QWidget *widget, const QString &name) {
    const QString folder = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
    if (widget == nullptr || folder.isEmpty()) return;
    Spin(200);
    QDir().mkpath(folder);
    widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

class InputPanelWindow : public MainNibTest {
protected:
    void SetUp() override {
        MainNibTest::SetUp();
        if (IsSkipped()) return;
        NSUserDefaults::standardUserDefaults().removeObject(QString::fromLatin1(LumoraInputPanel::kFrameKey));
        NSUserDefaults::standardUserDefaults().removeObject(QString::fromLatin1(LumoraInputPanel::kVisibleKey));
        ASSERT_TRUE(nib.load());
        panel = nib.inputPanel();
        ASSERT_NE(panel, nullptr);
        window = panel->widget();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (cameraStarted) panel->cameraController()->applicationWillTerminate(NSNotification());
        nib.close();
    }

    bool ShowPanel() {
        panel->show();
        return QTest::qWaitForWindowExposed(window);
    }
    // Shows the panel and gives the input controller it feeds (in `input`) a 640 x 480 picture
    // of one colour in place of the camera.
    void ShowPanelWithAPicture(const Pixel &colour, QTZInputController *&input) {
        ASSERT_TRUE(ShowPanel());
        input = qobject_cast<QTZInputController *>(nib.delegate()->outletInputController.data());
        ASSERT_NE(input, nullptr);
        input->setCamViewNibbler(nullptr);
        input->setTestImage(CIImage::imageWithColor(CIColor::colorWithRed(colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0))
                                ->imageByCroppingToRect(CGRectMake(0, 0, 640, 480)));
    }
    // Begins the camera (the test camera) as the launch does: the picture controls act on the
    // live camera's frames and are enabled once it is the source.
    bool StartCamera() {
        panel->cameraController()->applicationDidFinishLaunching(NSNotification());
        cameraStarted = true;
        QElapsedTimer timer;
        timer.start();
        while (!Control("brightnessSlider")->isEnabled() && timer.elapsed() < 5000) Spin(20);
        return Control("brightnessSlider")->isEnabled();
    }
    template <typename T = QWidget>
    T *Control(const char *name) const {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    // Space on the control, as the keyboard presses it.
    void Press(const char *name) {
        QWidget *control = Control(name);
        ASSERT_NE(control, nullptr) << name;
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Space);
    }

    LumoraMainNib nib;
    LumoraInputPanel *panel = nullptr;
    QWidget *window = nullptr;
    bool cameraStarted = false;
};

TEST_F(InputPanelWindow, EveryNamedControlIsThereDescribedAndReachedWithTab) {
    // The panel is the delegate's, and the chain in it feeds the input controller.
    EXPECT_EQ(nib.delegate()->outletInputPanel.data(), window);
    auto *input = qobject_cast<QTZInputController *>(nib.delegate()->outletInputController.data());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->camViewNibbler(), panel->cameraNibbler());
    EXPECT_EQ(input->tintMaskNibbler(), panel->tintMaskNibbler());
    ASSERT_NE(nib.cameraInputController(), nullptr);
    EXPECT_EQ(nib.cameraInputController(), panel->cameraController());
    EXPECT_EQ(nib.cameraInputController()->camReflectorView(), panel->reflecterView());
    // The stage is wired to its controls by name.
    ZodAzerMaskViewNibbler *stage = panel->tintMaskNibbler();
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(panel->tintController(), nullptr);
    EXPECT_NE(stage->sampledMaskController(), nullptr);
    EXPECT_NE(stage->filterMaskController(), nullptr);
    EXPECT_NE(stage->filterMaskControllerView(), nullptr);
    EXPECT_EQ(stage->tintGradientPointControls().size(), 4);
    for (QObject *box : {stage->filterMaskEnabled(), stage->filterAlphaEnabled(), stage->sampleMaskEnabled(),
                         stage->sampleAlphaEnabled(), stage->chromaTintEnabled()})
        EXPECT_NE(qobject_cast<NSButton *>(box), nullptr);

    ASSERT_TRUE(ShowPanel());
    ASSERT_TRUE(StartCamera());
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Input Settings"));
    // The picture adjustments show their sliders once switched on.
    Press("enabledButton");
    SaveScreenshot(window, QStringLiteral("LumoraInputPanel"));
    SaveScreenshot(Control("scrollContents"), QStringLiteral("LumoraInputPanel-all"));

    const char *const controls[] = {
        // Camera
        "previewButton", "enabledButton", "brightnessSlider", "contrastSlider", "saturationSlider", "gammaSlider",
        "blackLevelSlider", "whiteLevelSlider", "lowLightButton", "playButton", "pauseButton", "resetButton",
        // Tint
        "outletChromaTintEnabled", "tintAmountSlider", "colorWellOne", "colorWellTwo", "gradientTypePopUp", "gradientView",
        "gradientX0Slider", "gradientY0Slider", "gradientX1Slider", "gradientY1Slider",
        // Stencil
        "outletSampleMaskEnabled", "outletSampleAlphaEnabled", "stencilImageWell", "stencilContrastSlider",
        "stencilBrightnessSlider", "stencilInvertButton",
        // Drawn mask
        "outletFilterMaskEnabled", "outletFilterAlphaEnabled", "outletCombineOperatorSlider", "outletSelectedMask",
        "outletShapeTypePopUp", "outletShapeTypeSlider", "outletShapeAngleSlider", "outletShapeParam0Slider",
        "outletShapeOpacitySlider",
    };
    QSet<QWidget *> wanted;
    for (const char *name : controls) {
        QWidget *control = Control(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(control->isVisible()) << name;
        EXPECT_FALSE(control->accessibleName().isEmpty()) << name;
        if (qobject_cast<QTabBar *>(control) == nullptr) {
            EXPECT_FALSE(control->toolTip().isEmpty()) << name;
        }
        wanted.insert(control);
    }
    // The tint kinds are three segments, each a stop of its own.
    auto *kinds = Control<NSSegmentedControl>("tintTypeSelected");
    ASSERT_NE(kinds, nullptr);
    ASSERT_EQ(kinds->segmentCount(), 3);

    // Tab from the first control visits them all, in the order they are read.
    QWidget *first = Control("previewButton");
    first->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(window->focusWidget(), first);
    QList<QWidget *> visited{first};
    for (int step = 0; step < 400; ++step) {
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        QWidget *now = window->focusWidget();
        if (now == nullptr || now == first) break;
        visited.append(now);
    }
    for (QWidget *control : wanted)
        EXPECT_TRUE(visited.contains(control)) << control->objectName().toStdString() << " is not reached with Tab";
    // The kinds are one group of choices: Tab reaches the chosen one, the arrows the others.
    EXPECT_TRUE(visited.contains(kinds->segmentButton(kinds->selectedSegment()))) << "the tint kinds are not reached with Tab";
    EXPECT_LT(visited.indexOf(Control("resetButton")), visited.indexOf(Control("outletChromaTintEnabled")))
        << "the camera section comes first";
    EXPECT_LT(visited.indexOf(Control("gradientY1Slider")), visited.indexOf(Control("outletSampleMaskEnabled")));

    // The picture kind of tint shows its well (with its label) in place of the gradient.
    QWidget *tintWell = Control("tintImageWell");
    ASSERT_NE(tintWell, nullptr);
    EXPECT_FALSE(tintWell->isVisible());
    EXPECT_FALSE(Control("tintImageLabel")->isVisible());
    QTest::mouseClick(kinds->segmentButton(2), Qt::LeftButton);
    EXPECT_EQ(panel->tintController()->tintType(), 2);
    EXPECT_TRUE(tintWell->isVisible());
    EXPECT_TRUE(Control("tintImageLabel")->isVisible());
    EXPECT_FALSE(Control("gradientView")->isVisible());
    EXPECT_FALSE(tintWell->accessibleName().isEmpty());
    EXPECT_FALSE(tintWell->toolTip().isEmpty());
    EXPECT_TRUE(tintWell->focusPolicy() & Qt::TabFocus);
    EXPECT_LT(visited.indexOf(Control("stencilInvertButton")), visited.indexOf(Control("outletFilterMaskEnabled")));
}

TEST_F(InputPanelWindow, TheCameraControlsChangeTheCameraSettings) {
    ASSERT_TRUE(ShowPanel());
    ASSERT_TRUE(StartCamera());
    ASSERT_NE(panel->reflecterView(), nullptr);
    QCamSwitcher *switcher = panel->reflecterView()->camReflecter();
    auto camera = [switcher] { return ReadCameraSettings(switcher); };
    ASSERT_TRUE(camera().valid);
    EXPECT_FALSE(camera().adjustments);
    Press("enabledButton");
    EXPECT_TRUE(camera().adjustments);
    EXPECT_TRUE(Control("brightnessSlider")->isVisible());

    struct Case {
        const char *control;
        Qt::Key key;
        std::function<bool()> changed;
    };
    const Case cases[] = {
        {"brightnessSlider", Qt::Key_PageUp, [&] { return camera().brightness > 0.55f; }},
        {"contrastSlider", Qt::Key_PageDown, [&] { return camera().contrast < 0.45f; }},
        {"saturationSlider", Qt::Key_PageDown, [&] { return camera().saturation < 0.95f; }},
        {"gammaSlider", Qt::Key_PageUp, [&] { return camera().gamma > 0.55f; }},
        {"blackLevelSlider", Qt::Key_PageUp, [&] { return camera().blackLevel < 0.45f; }},  // read inverted
        {"whiteLevelSlider", Qt::Key_PageUp, [&] { return camera().whiteLevel < 0.95f; }},
        {"lowLightButton", Qt::Key_Space, [&] { return camera().lowLight; }},
    };
    for (const Case &c : cases) {
        QWidget *control = Control(c.control);
        ASSERT_NE(control, nullptr) << c.control;
        EXPECT_FALSE(c.changed()) << c.control << " before";
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, c.key);
        EXPECT_TRUE(c.changed()) << c.control;
    }
    // Reset Defaults puts every one back.
    Press("resetButton");
    for (const Case &c : cases) EXPECT_FALSE(c.changed()) << c.control << " after the reset";
    EXPECT_NEAR(Control<NSSlider>("brightnessSlider")->normalValue(), 0.5, 1e-6);
    // Switched off, the adjustments hide their sliders and the sliders' labels.
    Press("enabledButton");
    EXPECT_FALSE(camera().adjustments);
    EXPECT_FALSE(Control("brightnessSlider")->isVisible());
    EXPECT_FALSE(Control("brightnessLabel")->isVisible());
}

TEST_F(InputPanelWindow, StencilAndTintChangeTheFramesOfTheInputController) {
    // A known picture in place of the camera: the stage is what changes it.
    const Pixel orange{200, 100, 50, 255};
    QTZInputController *input = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowPanelWithAPicture(orange, input));
    auto pull = [input] { return Frame(input->pullCameraImageThroughTintMaskQCFilter()); };
    {
        const Frame plain = pull();
        EXPECT_TRUE(Near(plain.at(100, 240), orange, 1)) << Describe(plain.at(100, 240));
        EXPECT_TRUE(Near(plain.at(540, 240), orange, 1)) << Describe(plain.at(540, 240));
    }

    // The stencil: a picture black on its left half, white on its right, dropped on the well.
    const QString fixture = qEnvironmentVariable("LUMORA_TEST_DATA") + QStringLiteral("/stencilHalves.png");
    ASSERT_TRUE(QFile::exists(fixture)) << fixture.toStdString();
    auto *well = Control<NSUIImageViewParam>("stencilImageWell");
    ASSERT_NE(well, nullptr);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(fixture)});
    QDragEnterEvent enter(well->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(well, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the well takes a dragged picture";
    QDropEvent drop(QPointF(well->rect().center()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(well, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The file is read off the main thread and taken on the main queue, which this test program
    // serves itself.
    EXPECT_TRUE(SpinUntil([well] { return dispatch_main_queue_drain() >= 0 && !well->isLoadingURL(); }, 10000));
    EXPECT_EQ(well->property("contents").toString(), fixture);
    {
        const Frame unchanged = pull();  // the switch is still off
        EXPECT_TRUE(Near(unchanged.at(100, 240), orange, 1)) << Describe(unchanged.at(100, 240));
    }
    Press("outletSampleMaskEnabled");
    {
        const Frame stencilled = pull();
        EXPECT_TRUE(Near(stencilled.at(100, 240), Pixel{0, 0, 0, 255}, 2)) << Describe(stencilled.at(100, 240));
        EXPECT_TRUE(Near(stencilled.at(540, 240), orange, 2)) << Describe(stencilled.at(540, 240));
    }
    Press("outletSampleAlphaEnabled");
    {
        const Frame cut = pull();
        EXPECT_EQ(cut.at(100, 240)[3], 0) << "the stencil's black is transparent: " << Describe(cut.at(100, 240));
        EXPECT_TRUE(Near(cut.at(540, 240), orange, 2)) << Describe(cut.at(540, 240));
    }
    Press("outletSampleAlphaEnabled");
    Press("outletSampleMaskEnabled");

    // The tint: colour one, pure blue, at full amount gives the picture blue's colour.
    ZodAzerController *tint = panel->tintController();
    ASSERT_NE(tint, nullptr);
    tint->setColorOne(QColor(0, 0, 255));
    auto *kinds = Control<NSSegmentedControl>("tintTypeSelected");
    ASSERT_NE(kinds, nullptr);
    // From the selected kind (the gradient) to the next with the arrow key, as in any group
    // of choices. A group's buttons pass the arrow keys on through the application's focus
    // widget, which the panel has only while it is the active window.
    ASSERT_EQ(tint->tintType(), 0);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    kinds->segmentButton(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(kinds->segmentButton(0), Qt::Key_Right);
    EXPECT_EQ(tint->tintType(), 1);
    EXPECT_EQ(Control<NSSlider>("tintAmountSlider")->doubleValue(), 1.0);
    Press("outletChromaTintEnabled");
    auto distance = [&orange](const Pixel &p) { return std::abs(p[0] - orange[0]) + std::abs(p[1] - orange[1]) + std::abs(p[2] - orange[2]); };
    const Pixel full = pull().at(320, 240);
    EXPECT_GT(full[2], full[0] + 40) << "blue outweighs red: " << Describe(full);
    EXPECT_GT(distance(full), 100) << Describe(full);
    // Half the amount, from the keyboard: nearer the picture again.
    {
        auto *amount = Control<NSSlider>("tintAmountSlider");
        amount->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 5; ++i) QTest::keyClick(amount, Qt::Key_PageDown);
        EXPECT_NEAR(amount->doubleValue(), 0.5, 0.01);
        const Pixel half = pull().at(320, 240);
        EXPECT_GT(distance(half), 20) << Describe(half);
        EXPECT_LT(distance(half), distance(full) - 20) << "half the tint: " << Describe(half) << " full: " << Describe(full);
    }
    Press("outletChromaTintEnabled");
    const Frame off = pull();
    EXPECT_TRUE(Near(off.at(320, 240), orange, 1)) << Describe(off.at(320, 240));

    // The drawn mask, switched on, changes the picture; off again, the picture is as it was.
    auto changedPixels = [&orange](const Frame &frame) {
        int changed = 0;
        for (int y = 20; y < 480; y += 40)
            for (int x = 20; x < 640; x += 40) changed += Near(frame.at(x, y), orange, 2) ? 0 : 1;
        return changed;
    };
    // A shape, chosen from its pop-up with the keyboard, draws the mask.
    auto *shapes = Control<QComboBox>("outletShapeTypePopUp");
    ASSERT_NE(shapes, nullptr);
    ASSERT_GT(shapes->count(), 1);
    shapes->setFocus(Qt::TabFocusReason);
    QTest::keyClick(shapes, Qt::Key_Down);
    EXPECT_EQ(shapes->currentIndex(), 1);
    Spin(100);
    ASSERT_NE(panel->tintMaskNibbler()->filterMaskCIImage(), nullptr) << "the drawn mask has its picture";
    EXPECT_EQ(changedPixels(pull()), 0) << "the mask's switch is off";
    Press("outletFilterMaskEnabled");
    EXPECT_GT(changedPixels(pull()), 0);
    Press("outletFilterMaskEnabled");
    EXPECT_EQ(changedPixels(pull()), 0);
}

// Without drag and drop the stencil well takes a picture chosen in the dialog a click (or
// Space) opens, as File > Open Stencil Image… does, or pasted with Ctrl+V: a picture file
// copied, or a picture's pixels. What holds no picture (text naming a picture that cannot be
// read too) is refused with a notice, and the well and the stencil stay as they were.
TEST_F(InputPanelWindow, TheStencilWellTakesAPictureChosenWithAClickOrPasted) {
    const Pixel orange{200, 100, 50, 255};
    QTZInputController *input = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowPanelWithAPicture(orange, input));
    auto *well = Control<NSUIImageViewParam>("stencilImageWell");
    ASSERT_NE(well, nullptr);
    // The fixture is black on its left half; its mirror image, white on the left.
    const QString halves = qEnvironmentVariable("LUMORA_TEST_DATA") + QStringLiteral("/stencilHalves.png");
    const QImage mirrored = QImage(halves).convertToFormat(QImage::Format_RGB32).mirrored(true, false);
    ASSERT_FALSE(mirrored.isNull()) << halves.toStdString();
    lumora::test::ScopedFolder folder("stencils");
    const QString mirroredFile = QString::fromStdString(folder.file("mirrored.png"));
    const QString notes = QString::fromStdString(folder.file("notes.png"));
    ASSERT_TRUE(mirrored.save(mirroredFile, "PNG"));
    ASSERT_TRUE(lumora::test::WriteFile(notes.toStdString(), "just some text"));
    // An address on the loopback where nothing listens: a port the system gave out and took back.
    QString unreachable;
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool bound = ::bind(s, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
                           ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0;
        ::close(s);
        ASSERT_TRUE(bound);
        unreachable = QStringLiteral("http://127.0.0.1:%1/fake.png").arg(ntohs(address.sin_port));
    }
    QString chosen;
    int dialogs = 0;
    nib.delegate()->setOpenPanel([&](const QStringList &) {
        ++dialogs;
        return std::make_pair(true, chosen);
    });
    QStringList notices;
    const NSNotificationCenter::ObserverToken token = NSNotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(NSUserNoticeNotification), nullptr,
        [&](const NSNotification &n) { notices << n.userInfo().value(QString::fromLatin1(NSUserNoticeMessageKey)).toString(); });
    const auto click = [well] { QTest::mouseClick(well, Qt::LeftButton, Qt::NoModifier, well->rect().center()); };
    const auto key = [well](Qt::Key k, Qt::KeyboardModifiers modifiers) {
        return [well, k, modifiers] {
            well->setFocus(Qt::TabFocusReason);
            QTest::keyClick(well, k, modifiers);
        };
    };
    const struct {
        const char *name;
        QString dialogAnswer;               // what the dialog answers (empty: no dialog)
        std::function<void()> clipboard;  // what is copied first (null: nothing)
        std::function<void()> act;
        bool blackOnTheLeft;
        QString path;  // the well's path parameter after
        bool refused;
    } cases[] = {
        {"a click", halves, nullptr, click, true, halves, false},
        {"pasted pixels", {}, [&] { QApplication::clipboard()->setImage(mirrored); }, key(Qt::Key_V, Qt::ControlModifier), false, {}, false},
        {"Space", halves, nullptr, key(Qt::Key_Space, Qt::NoModifier), true, halves, false},
        {"a pasted file",
         {},
         [&] {
             auto *data = new QMimeData;
             data->setUrls({QUrl::fromLocalFile(mirroredFile)});
             QApplication::clipboard()->setMimeData(data);
         },
         key(Qt::Key_V, Qt::ControlModifier), false, mirroredFile, false},
        {"a click on a file that is no picture", notes, nullptr, click, false, mirroredFile, true},
        {"pasted text", {}, [&] { QApplication::clipboard()->setText(QStringLiteral("not a picture")); },
         key(Qt::Key_V, Qt::ControlModifier), false, mirroredFile, true},
        {"pasted text naming a picture that is not there",
         {},
         [&] { QApplication::clipboard()->setText(QUrl::fromLocalFile(folder.file("fake.png").c_str()).toString()); },
         key(Qt::Key_V, Qt::ControlModifier), false, mirroredFile, true},
        {"pasted text naming an address nobody answers", {}, [&] { QApplication::clipboard()->setText(unreachable); },
         key(Qt::Key_V, Qt::ControlModifier), false, mirroredFile, true},
    };
    Press("outletSampleMaskEnabled");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        chosen = c.dialogAnswer;
        const int dialogsBefore = dialogs;
        if (c.clipboard) c.clipboard();
        notices.clear();
        c.act();
        // A file chosen or pasted is read, and a pasted address fetched, off the main thread, and
        // answered on the main queue, which this test program serves itself.
        SpinUntil([&] { return dispatch_main_queue_drain() >= 0 && !well->isLoadingURL() && (!c.refused || !notices.isEmpty()); }, 60000);
        Spin(100);
        EXPECT_FALSE(well->isLoadingURL());
        EXPECT_EQ(dialogs - dialogsBefore, c.dialogAnswer.isEmpty() ? 0 : 1);
        EXPECT_EQ(category_NSUIDropViewParam::pathParamValue(well), c.path);
        EXPECT_EQ(notices.size(), c.refused ? 1 : 0) << notices.join(QStringLiteral(" | ")).toStdString();
        const Frame stencilled(input->pullCameraImageThroughTintMaskQCFilter());
        const Pixel black{0, 0, 0, 255};
        EXPECT_TRUE(Near(stencilled.at(100, 240), c.blackOnTheLeft ? black : orange, 2)) << Describe(stencilled.at(100, 240));
        EXPECT_TRUE(Near(stencilled.at(540, 240), c.blackOnTheLeft ? orange : black, 2)) << Describe(stencilled.at(540, 240));
    }
    NSNotificationCenter::defaultCenter().removeObserver(token);
    Press("outletSampleMaskEnabled");
}

TEST_F(InputPanelWindow, EscapeClosesThePanelWhichRemembersItsPlace) {
    ASSERT_TRUE(ShowPanel());
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults.boolForKey(QString::fromLatin1(LumoraInputPanel::kVisibleKey)));
    const QRect frame(120, 90, 430, 640);
    window->setGeometry(frame);
    SpinUntil([&] { return window->geometry() == frame; }, 2000);

    // Escape is the panel's shortcut, which answers only while the panel is the active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget *control = Control("contrastSlider");
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(defaults.boolForKey(QString::fromLatin1(LumoraInputPanel::kVisibleKey)));

    // Saved as it closed; the next panel takes the remembered place.
    const QString saved = defaults.stringForKey(QString::fromLatin1(LumoraInputPanel::kFrameKey));
    EXPECT_EQ(saved, QStringLiteral("120 90 430 640"));
    LumoraInputPanel again(nullptr, nullptr);
    ASSERT_NE(again.widget(), nullptr);
    EXPECT_EQ(QStringLiteral("%1 %2 %3 %4")
                  .arg(again.widget()->x())
                  .arg(again.widget()->y())
                  .arg(again.widget()->width())
                  .arg(again.widget()->height()),
              saved);
    EXPECT_EQ(again.widget()->size(), frame.size());
    EXPECT_FALSE(again.widget()->isVisible());

    // Open when the application last ran: open again once the application has launched.
    defaults.setBool(true, QString::fromLatin1(LumoraInputPanel::kVisibleKey));
    NSNotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(NSApplicationDidFinishLaunchingNotification), nullptr);
    EXPECT_TRUE(SpinUntil([&] { return again.widget()->isVisible(); }, 3000));
    EXPECT_TRUE(again.widget()->isWindow());
}

TEST_F(InputPanelWindow, AFrameThatCannotBeUsedGivesTheDefaultPlace) {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    const char *const frames[] = {"not a frame", "10 20 300", "10 20 300 x", "-9000 -9000 420 720", "10 10 40 30", ""};
    for (const char *text : frames) {
        defaults.setObject(QString::fromLatin1(text), QString::fromLatin1(LumoraInputPanel::kFrameKey));
        LumoraInputPanel other(nullptr, nullptr);
        ASSERT_NE(other.widget(), nullptr) << text;
        EXPECT_GE(other.widget()->width(), 420) << text;
        EXPECT_GE(other.widget()->height(), 720) << text;
    }
}

// Shorter than its controls, the panel scrolls: a control given focus by its Alt letter (the
// stencil well's, Alt+N, far down) is scrolled into view; the wheel over a slider without focus
// scrolls the panel and leaves the slider, over the slider with focus moves the slider.
TEST_F(InputPanelWindow, AnAltLetterScrollsItsControlIntoViewAndTheWheelMovesOnlyAFocusedSlider) {
    ASSERT_TRUE(ShowPanel());
    window->resize(window->width(), 320);
    SpinUntil([&] { return window->height() == 320; }, 3000);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *area = Control<QScrollArea>("scrollArea");
    ASSERT_NE(area, nullptr);
    QScrollBar *scroll = area->verticalScrollBar();
    scroll->setValue(0);
    const auto inView = [area](const QWidget *widget) {
        return area->viewport()->rect().contains(QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size()));
    };
    QWidget *well = Control("stencilImageWell");
    ASSERT_NE(well, nullptr);
    ASSERT_FALSE(inView(well)) << "the well starts out of view";
    QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), well);
    EXPECT_TRUE(inView(well)) << "Alt+N shows the well it focuses";

    // A slider in view, the focus elsewhere.
    auto *slider = Control<QSlider>("tintAmountSlider");
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->isVisible());
    Control("previewButton")->setFocus(Qt::MouseFocusReason);
    area->ensureWidgetVisible(slider);
    ASSERT_TRUE(inView(slider));
    ASSERT_LT(scroll->value(), scroll->maximum());
    const int scrolled = scroll->value();
    const auto wheel = [slider] {
        const QPointF at = QRectF(slider->rect()).center();
        QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
    };
    slider->setValue((slider->minimum() + slider->maximum()) / 2);
    const int value = slider->value();
    wheel();
    EXPECT_EQ(slider->value(), value) << slider->objectName().toStdString() << " moved without focus";
    EXPECT_GT(scroll->value(), scrolled) << "the panel scrolled";
    scroll->setValue(scrolled);
    slider->setFocus(Qt::TabFocusReason);
    wheel();
    EXPECT_NE(slider->value(), value) << slider->objectName().toStdString() << " with focus takes the wheel";
}

}  // namespace
