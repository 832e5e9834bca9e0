// The application's skinned widgets: the constants each class sets (as tables), the release
// decisions of the record and round push buttons, the slider's lozenge, the window and panel
// properties, and the input stack's renderer waiting for the GPU.
#include <LumoraApp/Skin/LumoraButtons.h>
#include <LumoraApp/FrameLoop/LumoraFBORenderer.h>
#include <LumoraApp/Skin/LumoraSlider.h>
#include <LumoraApp/Skin/LumoraWindow.h>

#include <CoreGraphics/CGWindowCompositing.h>
#include <RiradI/UICocoaViews/NSUIGradientView.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <memory>
#include <string>

#include "sdk/RiradI/RiradITestApplication.h"

// Counts how often the buttons reach it through their target-action, which is set to "pressed:";
// Q_INVOKABLE exposes pressed to Qt's meta-object system. The recorder is shared by every row, so
// count is reset before each one.
class SkinnedActionRecorder : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void pressed(QObject *) { ++count; }
    int count = 0;
};

namespace {

// Compares each component within 1e-9 rather than exactly, since origins such as 14.75 come from
// arithmetic on doubles.
void ExpectRect(CGRect r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.origin.x, x, 1e-9);
    EXPECT_NEAR(r.origin.y, y, 1e-9);
    EXPECT_NEAR(r.size.width, w, 1e-9);
    EXPECT_NEAR(r.size.height, h, 1e-9);
}

// Each face class must give 0.9 background opacity and no filter for states 0 to 2, and must place
// its symbol in a 50-square shape at (10, 20). For Record, the symbol is centred: (50 - 40.5) / 2
// = 4.75, so the origin is (14.75, 24.75). NOLED and LED keep the 45 square's origin (12.5, 22.5)
// but shrink to 36.
TEST(LumoraButtonImages, ConstantsTable) {
    riradi_test::Application();
    const CGRect shape = CGRectMake(10, 20, 50, 50);  // the base symbol square: 45 at (12.5, 22.5)
    struct Row {
        const char *name;
        NUCIButtonImageClass cls;
        CGRect symbol;
    } rows[] = {
        {"NOLED", &NUCIButtonImageClassOf<LumoraNOLEDButtonImage>, CGRectMake(12.5, 22.5, 36, 36)},
        {"Large", &NUCIButtonImageClassOf<LumoraLargeButtonImage>, CGRectMake(12.5, 22.5, 45, 45)},
        {"LED", &NUCIButtonImageClassOf<LumoraLEDButtonImage>, CGRectMake(12.5, 22.5, 36, 36)},
        {"Record", &NUCIButtonImageClassOf<LumoraRecordButtonImage>, CGRectMake(14.75, 24.75, 40.5, 40.5)},
        {"Round", &NUCIButtonImageClassOf<LumoraRoundButtonImage>, CGRectMake(12.5, 22.5, 45, 45)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // cls is a factory pointer, so each row builds a fresh face.
        const auto face = row.cls();
        for (int state : {0, 1, 2}) {
            EXPECT_DOUBLE_EQ(face->backgroundImageOpacityForState(state), 0.9);
            EXPECT_EQ(face->filterWithDefaultsForState(state), nullptr);
        }
        const CGRect symbol = face->imageRectWithinBackgroundShapeRect(shape);
        ExpectRect(symbol, row.symbol.origin.x, row.symbol.origin.y, row.symbol.size.width, row.symbol.size.height);
    }
}

// Each button kind must name its face class. Round push uses the generic NUCIRoundButtonImage
// rather than Lumora's round face. The filters are checked only after the button has been sized
// and titled.
TEST(LumoraButtons, ClassesAndFiltersTable) {
    riradi_test::Application();
    struct Row {
        const char *name;
        std::shared_ptr<NUCIButton> button;
        NUCIButtonImageClass faces;
    } rows[] = {
        {"square", std::make_shared<LumoraSquareButton>(), &NUCIButtonImageClassOf<LumoraNOLEDButtonImage>},
        {"large", std::make_shared<LumoraLargeButton>(), &NUCIButtonImageClassOf<LumoraLargeButtonImage>},
        {"LED", std::make_shared<LumoraLEDButton>(), &NUCIButtonImageClassOf<LumoraLEDButtonImage>},
        {"record", std::make_shared<LumoraRecordButton>(), &NUCIButtonImageClassOf<LumoraRecordButtonImage>},
        {"round", std::make_shared<LumoraRoundButton>(), &NUCIButtonImageClassOf<LumoraRoundButtonImage>},
        {"round push", std::make_shared<LumoraRoundPushButton>(), &NUCIButtonImageClassOf<NUCIRoundButtonImage>},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.button->buttonImageClass(), row.faces);
        row.button->resize(40, 40);
        row.button->setTitle(QStringLiteral("Play"));
        EXPECT_EQ(row.button->buttonOnStateFilter(), nullptr);  // no glow anywhere
        EXPECT_EQ(row.button->buttonOffStateFilter(), nullptr);
    }
}

// Presses at the centre and releases at row.up. actions counts the target's calls and clicks
// counts QAbstractButton::clicked. Record acts and clicks when released inside, and does neither
// when released at y = 60, below the 40-high button. Round push and square act without emitting
// clicked. Round push released at y = -3, just above the button, does nothing.
TEST(LumoraButtons, RecordClicksAndRoundPushOnlyActs) {
    riradi_test::Application();
    QWidget host;
    SkinnedActionRecorder recorder;
    struct Row {
        const char *name;
        std::shared_ptr<NUCIButton> button;
        QPointF up;
        int actions, clicks;
    } rows[] = {
        {"record inside", std::make_shared<LumoraRecordButton>(&host), {20, 20}, 1, 1},
        {"record below", std::make_shared<LumoraRecordButton>(&host), {20, 60}, 0, 0},
        {"round push inside", std::make_shared<LumoraRoundPushButton>(&host), {20, 20}, 1, 0},
        {"round push above", std::make_shared<LumoraRoundPushButton>(&host), {20, -3}, 0, 0},
        {"square inside", std::make_shared<LumoraSquareButton>(&host), {20, 20}, 1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A 40 by 40 button at the origin puts (20, 20) at its centre, and puts (20, 60) and (20,
        // -3) outside it.
        row.button->setGeometry(0, 0, 40, 40);
        row.button->setTitle(QStringLiteral("Record"));
        row.button->setTarget(&recorder);
        row.button->setAction("pressed:");
        int clicks = 0;
        QObject::connect(row.button.get(), &QAbstractButton::clicked, [&clicks] { ++clicks; });
        recorder.count = 0;
        // The global point is derived with mapToGlobal so the local and global positions agree.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), row.button->mapToGlobal(QPointF(20, 20)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row.button.get(), &press);
        // The release carries Qt::NoButton as its held buttons, because the left button is no
        // longer down.
        QMouseEvent release(QEvent::MouseButtonRelease, row.up, row.button->mapToGlobal(row.up), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(row.button.get(), &release);
        // Pending events are drained before the checks, so an action delivered through the event
        // queue is counted.
        riradi_test::RunPendingEvents();
        EXPECT_EQ(recorder.count, row.actions);
        EXPECT_EQ(clicks, row.clicks);
    }
}

// Polishing first lets the cell's lozenge values settle before they are read. Lumora's lozenge
// alpha of 0.05 is fainter than the plain slider's 0.125.
TEST(LumoraSlider, FainterLozenge) {
    riradi_test::Application();
    LumoraSlider slider;
    slider.ensurePolished();
    EXPECT_FLOAT_EQ(slider.cell()->lozengeAlpha(), 0.05f);
    EXPECT_FLOAT_EQ(slider.cell()->lozengeMargin(), 2.0f);
    EXPECT_FLOAT_EQ(slider.cell()->lozengeGrey(), 0.75f);
    NSUISelfLabelingSlider plain;
    plain.ensurePolished();
    EXPECT_FLOAT_EQ(plain.cell()->lozengeAlpha(), 0.125f);
}

// The float 0.99999f widens to the double 0.9999899864196777, which is why both forms are
// compared. Window opacity must end up below 1 but above 0.99.
TEST(LumoraWindows, WindowProperties) {
    riradi_test::Application();
    LumoraWindow window(QRect(10, 20, 300, 200));
    EXPECT_EQ(window.geometry(), QRect(10, 20, 300, 200));
    EXPECT_EQ(LumoraWindowProperties::alphaValue(&window), 0.99999f);
    EXPECT_EQ(double(LumoraWindowProperties::alphaValue(&window)), 0.9999899864196777);
    EXPECT_LT(window.windowOpacity(), 1.0);  // Qt's nearest step below, not quite opaque
    EXPECT_GT(window.windowOpacity(), 0.99);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f));
    EXPECT_TRUE(window.autoFillBackground());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    EXPECT_TRUE(LumoraWindowProperties::isMovableByWindowBackground(&window));
    // Translucent only with a compositing manager (never on the offscreen platform's machine
    // without a display).
    EXPECT_EQ(window.testAttribute(Qt::WA_TranslucentBackground), CGWindowServerIsCompositing());

    // The gradient view must exist, named "contentView", before awakeFromNib. Only then does it
    // receive the window's two background colours.
    auto *gradient = new NSUIGradientView(&window);
    gradient->setObjectName(QStringLiteral("contentView"));
    window.awakeFromNib();
    EXPECT_EQ(gradient->startColor(), LumoraWindow::windowBackgroundColorTwo());
    EXPECT_EQ(gradient->endColor(), LumoraWindow::windowBackgroundColor());
}

// A panel is a Tool window whose window colour carries 0.995 alpha. It shares the window's alpha
// and background dragging.
TEST(LumoraWindows, PanelProperties) {
    riradi_test::Application();
    LumoraPanel panel;
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(panel.palette().color(QPalette::Window), QColor::fromRgbF(0.95f, 0.95f, 0.95f, 0.995f));
    EXPECT_EQ(LumoraWindowProperties::alphaValue(&panel), 0.99999f);
    EXPECT_LT(panel.windowOpacity(), 1.0);
    EXPECT_TRUE(LumoraWindowProperties::isMovableByWindowBackground(&panel));

    // No object name is set here, yet awakeFromNib still colours this gradient, starting from
    // systemGrayColor.
    auto *gradient = new NSUIGradientView(&panel);
    panel.awakeFromNib();
    EXPECT_EQ(gradient->startColor(), LumoraPanel::systemGrayColor());
    EXPECT_EQ(gradient->endColor(), LumoraPanel::panelBackgroundColor());

    // A content view that is no gradient view keeps its own colours.
    LumoraPanel other;
    // A plain QWidget as content must keep its own darkCyan palette through awakeFromNib, and the
    // panel stays movable by its background.
    auto *plain = new QWidget(&other);
    QPalette own = plain->palette();
    own.setColor(QPalette::Window, Qt::darkCyan);
    plain->setPalette(own);
    other.awakeFromNib();
    EXPECT_EQ(plain->palette().color(QPalette::Window), QColor(Qt::darkCyan));
    EXPECT_TRUE(LumoraWindowProperties::isMovableByWindowBackground(&other));
}

// The test makes no Application call. It renders once into a 32 by 16 surface and expects two
// finishes, then reads back a frame with the full extent.
TEST(LumoraFBORenderer, EveryRenderWaitsForTheGPU) {
    const auto renderer = LumoraFBORenderer::rendererWithWidthPixels(32, 16);
    ASSERT_NE(renderer, nullptr);
    // The colour image has no bounds of its own, so it is cropped to the renderer's 32 by 16 to
    // match the destination rectangle.
    const CIImageRef red =
        CIImage::imageWithColor(CIColor::colorWithRed(1, 0, 0, 1))->imageByCroppingToRect(CGRectMake(0, 0, 32, 16));
    EXPECT_TRUE(renderer->renderToSurfaceWithBlock([&](const CIContextRef &context) {
        return context->drawImage(red, renderer->rendererBounds(), red->extent());
    }));
    // A single render block counts as two finishes.
    EXPECT_EQ(renderer->finishCount(), 2u);
    const CIImageRef frame = renderer->surfaceCIImage();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(CGRectEqualToRect(frame->extent(), CGRectMake(0, 0, 32, 16)));
}

}  // namespace

#include "SkinnedWidgetsTests.moc"
