// The panels' slider family: default values and ranges by class, the reset button laid out at
// the slider's start with the track shortened, clicks on the button and on the track with
// synthetic mouse events, the tint following the value, and the action's failed checks.
#include <gtest/gtest.h>

#include <QImage>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

#include <RiradI/UICocoaControls/PointelAngleDeltaSlider.h>
#include <RiradI/UICocoaControls/PointelAngleSlider.h>
#include <RiradI/UICocoaControls/PointelDefaultOneSlider.h>
#include <RiradI/UICocoaControls/PointelDefaultZeroSlider.h>
#include <RiradI/UICocoaControls/PointelDeltaSlider.h>
#include <RiradI/UICocoaControls/PointelKindSlider.h>
#include <RiradI/UICocoaControls/PointelNormalOneHalfSlider.h>
#include <RiradI/UICocoaControls/PointelNormalOneSlider.h>
#include <RiradI/UICocoaControls/PointelNormalSlider.h>
#include <RiradI/UICocoaControls/PointelNormalZeroSlider.h>
#include <RiradI/UICocoaControls/PointelOpacitySlider.h>
#include <RiradI/UICocoaControls/PointelScaleSlider.h>

#include "sdk/CoreX/CoreMachDebugLogTestSupport.h"
#include "sdk/RiradI/RiradITestApplication.h"

namespace {

// Action target for the sliders and their button cells. Each call records the sender and, when the
// recorder is parented to a slider, that slider's double value at the moment of the call. The
// value is taken from the parent rather than the sender because a reset sends the button cell,
// which has no slider value of its own.
class Recorder : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void changed(QObject *sender) {
        senders.append(sender);
        if (auto *slider = qobject_cast<NSSlider *>(parent())) values.append(slider->doubleValue());
    }
    QList<QObject *> senders;
    QList<double> values;
};

// The style option the slider draws and tracks with.
struct PeekSlider : PointelNormalSlider {
    using PointelNormalSlider::initStyleOption;
};

// Gives the tests LogText(), the captured debug log, so they can check the failed-check messages
// that some calls are expected to write.
class PointelSlidersTest : public corex_test::DebugLogFileTest, public riradi_test::WithApplication {};

// One row per slider class: its default object value, how many reset buttons it attaches, and its
// range. The kind, opacity and angle sliders attach no buttons.
TEST_F(PointelSlidersTest, DefaultsAndRangesByClass) {
    struct Case {
        const char *what;
        std::function<PointelBaseSlider *()> make;
        QVariant defaultValue;
        int resetButtons;
        double minValue, maxValue;
    };
    // The scale slider's minimum is 0.1 as stored in single precision and widened to double, so
    // the exact comparison below holds.
    const Case cases[] = {
        {"kind", [] { return new PointelKindSlider; }, QVariant(), 0, 0, 1},
        {"opacity", [] { return new PointelOpacitySlider; }, QVariant(1.0), 0, 0, 1},
        {"angle", [] { return new PointelAngleSlider; }, QVariant(), 0, 0, 1},
        {"angle delta", [] { return new PointelAngleDeltaSlider; }, QVariant(), 0, 0, 1},
        {"default", [] { return new PointelDefaultSlider; }, QVariant(0), 1, 0, 1},
        {"default zero", [] { return new PointelDefaultZeroSlider; }, QVariant(0.0), 1, 0, 1},
        {"default one", [] { return new PointelDefaultOneSlider; }, QVariant(1.0), 1, 0, 1},
        {"normal", [] { return new PointelNormalSlider; }, QVariant(0.5), 1, 0, 1},
        {"normal one", [] { return new PointelNormalOneSlider; }, QVariant(1.0), 1, 0, 1},
        {"normal one half", [] { return new PointelNormalOneHalfSlider; }, QVariant(0.5), 1, 0, 1},
        {"normal zero", [] { return new PointelNormalZeroSlider; }, QVariant(0.0), 1, 0, 1},
        {"delta", [] { return new PointelDeltaSlider; }, QVariant(0.5), 1, 0, 1},
        {"scale", [] { return new PointelScaleSlider; }, QVariant(1.0), 1, 0.10000000149011612, 6.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<PointelBaseSlider> slider(c.make());
        EXPECT_EQ(slider->defaultObjectValue(), c.defaultValue);
        // The type is compared as well as the value, because QVariant equality can treat the
        // integer 0 and the double 0.0 as equal. That would fail to tell the "default" row from
        // the "default zero" row.
        EXPECT_EQ(slider->defaultObjectValue().typeId(), c.defaultValue.typeId());
        auto *cellSlider = dynamic_cast<PointelCellSlider *>(slider.get());
        // Only cell sliders carry attachments, so any other class counts as having no reset
        // button.
        EXPECT_EQ(cellSlider != nullptr ? int(cellSlider->attachments().pairs.size()) : 0, c.resetButtons);
        EXPECT_EQ(slider->minValue(), c.minValue);
        EXPECT_EQ(slider->maxValue(), c.maxValue);
        // Every slider of the family is clear unless it has a default to tint by.
        EXPECT_EQ(slider->controlTint(), c.resetButtons != 0 ? slider->controlTint() : int(NSClearControlTint));
    }
    // The angle delta slider reports a radial offset of 180 degrees, while the plain angle slider
    // reports 0.
    PointelAngleDeltaSlider delta;
    EXPECT_EQ(delta.radialSliderOffsetDegrees(), 180.0);
    EXPECT_EQ(PointelAngleSlider().radialSliderOffsetDegrees(), 0.0);
}

// The reset button sits at the slider's start and the track gives up the button's size plus a
// 2-pixel gap. For a button 16 wide on a 200-wide horizontal slider, the track starts at x 18 and
// is 182 wide.
TEST_F(PointelSlidersTest, ResetButtonAtTheStartShortensTheTrack) {
    const NSSize button = PointelDefaultSlider::miniResetImage()->size();
    // A zero-width image would make every expected rectangle degenerate, so the test stops here
    // instead.
    ASSERT_GT(button.width, 0);
    struct Case {
        const char *what;
        Qt::Orientation orientation;
        QSize size;
        QRectF buttonRect;  // in Qt coordinates
        QRect track;
    };
    const int w = int(button.width), h = int(button.height);
    // The expected rectangles are in Qt coordinates, with y growing down. On a taller horizontal
    // slider the button is placed at the bottom, at y 30 - h, while the track keeps the full
    // height.
    const Case cases[] = {
        {"horizontal", Qt::Horizontal, {200, h}, QRectF(0, 0, w, h), QRect(w + 2, 0, 200 - w - 2, h)},
        {"horizontal, taller", Qt::Horizontal, {200, 30}, QRectF(0, 30 - h, w, h), QRect(w + 2, 0, 200 - w - 2, 30)},
        // Vertical: the button at the bottom, the track above it, shorter by the button's height.
        {"vertical", Qt::Vertical, {22, 150}, QRectF(0, 150 - h, w, h), QRect(0, 0, 22, 150 - h)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PeekSlider slider;
        // Set after construction, as a nib does.
        slider.setOrientation(c.orientation);
        slider.resize(c.size);
        // The layout is recalculated explicitly after the resize, before it is inspected.
        slider.recalculateSliderCell();
        ASSERT_EQ(slider.attachments().pairs.size(), 1u);
        EXPECT_EQ(cellAttachmentsQtRect(&slider, slider.attachments().pairs[0].frame), c.buttonRect);
        // The track is checked twice, as the cell bounds and as the style option rect that drawing
        // and tracking use. Both must match the same rectangle.
        const CGRect track = slider.sliderCellBounds();
        EXPECT_EQ(QRectF(track.origin.x, track.origin.y, track.size.width, track.size.height), QRectF(c.track));
        QStyleOptionSlider option;
        slider.initStyleOption(&option);
        EXPECT_EQ(option.rect, c.track);
    }

    // A second cell goes after the first; the track moves on by its width.
    PointelNormalSlider two;
    // Adding a second button puts its frame one button width in and moves the slider origin to two
    // widths. The track then starts 2 further on, and its width shrinks by 2w + 2.
    two.resize(200, 20);
    two.addPushButton(PointelDefaultSlider::miniResetImage(), "resetDefaultValue:");
    EXPECT_EQ(two.origin().x, 2 * button.width);
    EXPECT_EQ(two.attachments().pairs[1].frame.origin.x, button.width);
    EXPECT_EQ(two.sliderCellBounds().origin.x, 2 * button.width + 2);
    EXPECT_EQ(two.sliderCellFrame().size.width, 200 - 2 * button.width - 2);
    // Passing no cell adds nothing, returns null and writes a failed check naming the cell to the
    // debug log.
    EXPECT_EQ(two.addButtonCell(nullptr), nullptr);
    EXPECT_NE(LogText().find(" code : cell"), std::string::npos);
}

// Where the mouse goes, what it does.
TEST_F(PointelSlidersTest, ClicksOnTheButtonAndOnTheTrack) {
    struct Case {
        const char *what;
        Qt::Orientation orientation;
        std::function<QPoint(const PointelScaleSlider &)> where;
        double valueAfter;       // NAN: only "moved away from 3.0"
        bool resetAction;        // the action came from the button (its cell as the sender)
        int tint;
    };
    const Case cases[] = {
        {"horizontal button", Qt::Horizontal, [](const auto &) { return QPoint(5, 10); }, 1.0, true,
         NSGraphiteControlTint},
        {"vertical button", Qt::Vertical, [](const auto &s) { return QPoint(5, s.height() - 5); }, 1.0, true,
         NSGraphiteControlTint},
        {"horizontal track end", Qt::Horizontal, [](const auto &s) { return QPoint(s.width() - 2, 10); }, NAN,
         false, NSBlueControlTint},
        {"vertical track top", Qt::Vertical, [](const auto &) { return QPoint(10, 2); }, NAN, false,
         NSBlueControlTint},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The slider starts at 3.0, away from its default of 1.0. A reset and a track click can
        // then be told apart by the resulting value and by the tint.
        PointelScaleSlider slider;
        slider.setOrientation(c.orientation);
        slider.resize(c.orientation == Qt::Horizontal ? QSize(200, 20) : QSize(20, 200));
        Recorder recorder;
        // Parenting lets Recorder::changed read this slider's value.
        recorder.setParent(&slider);
        slider.setTarget(&recorder);
        slider.setAction("changed:");
        slider.setDoubleValue(3.0);
        EXPECT_EQ(slider.controlTint(), NSBlueControlTint);
        slider.show();
        const QPoint point = c.where(slider);
        QTest::mousePress(&slider, Qt::LeftButton, {}, point);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, point);
        // Events queued by the press and release are flushed before the value, tint and recorded
        // senders are checked.
        riradi_test::RunPendingEvents();
        if (std::isnan(c.valueAfter)) {
            EXPECT_NE(slider.doubleValue(), 3.0);
        } else {
            EXPECT_EQ(slider.doubleValue(), c.valueAfter);
        }
        EXPECT_EQ(slider.controlTint(), c.tint);
        if (c.resetAction) {
            ASSERT_EQ(recorder.senders.size(), 1);
            // A reset is sent with the button cell as the sender, and the slider already reads its
            // default of 1.0 when the action arrives.
            EXPECT_EQ(recorder.senders[0], slider.attachments().pairs[0].cell.get());
            EXPECT_EQ(recorder.values[0], 1.0);
        } else {
            ASSERT_FALSE(recorder.senders.isEmpty());
            EXPECT_EQ(recorder.senders[0], &slider);
        }
        // The target is cleared while the recorder, declared later and so destroyed first, still
        // exists.
        slider.setTarget(nullptr);
    }
}

// The tint is graphite only when the value equals the default exactly. 0.5000001 already turns it
// blue, while 0.5f is exactly 0.5 and counts as the default. Every setter shown updates the tint:
// double, float, object and normal value.
TEST_F(PointelSlidersTest, TintFollowsTheValue) {
    PointelNormalSlider slider;
    EXPECT_EQ(slider.controlTint(), NSBlueControlTint);  // at 0, default 0.5
    slider.setDoubleValue(0.5);
    EXPECT_EQ(slider.controlTint(), NSGraphiteControlTint);
    slider.setDoubleValue(0.5000001);
    EXPECT_EQ(slider.controlTint(), NSBlueControlTint);
    slider.setFloatValue(0.5f);
    EXPECT_EQ(slider.controlTint(), NSGraphiteControlTint);
    slider.setObjectValue(QVariant(0.25));
    EXPECT_EQ(slider.controlTint(), NSBlueControlTint);
    slider.setNormalValue(0.5);
    EXPECT_EQ(slider.controlTint(), NSGraphiteControlTint);
    // The keyboard moves it off the default.
    slider.resize(200, 20);
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_GT(slider.doubleValue(), 0.5);
    EXPECT_EQ(slider.controlTint(), NSBlueControlTint);

    // The base default slider's default is the integer 0, at which it starts.
    PointelDefaultSlider base;
    EXPECT_TRUE(base.hasDefaultValue());
    EXPECT_EQ(base.controlTint(), NSGraphiteControlTint);
    PointelDefaultOneSlider one;
    EXPECT_FALSE(one.hasDefaultValue());
    EXPECT_EQ(one.controlTint(), NSBlueControlTint);
}

// The reset still restores the delta slider's default of 0.5 before the action fails. With no
// target, only the target check is logged; the action check is not reached. With a target but no
// action, the action check is logged and nothing is sent.
TEST_F(PointelSlidersTest, ResetWithoutTargetOrActionReportsAndSendsNothing) {
    PointelDeltaSlider slider;
    Recorder recorder;
    slider.setDoubleValue(0.9);
    slider.resetDefaultValue(nullptr);
    EXPECT_EQ(slider.doubleValue(), 0.5);
    EXPECT_NE(LogText().find("[self target] in /Code/sdk/RiradI/NSUIMaskInstanceNibbler/PointelBaseControls:70"),
              std::string::npos);
    EXPECT_NE(LogText().find("(-[PointelBaseSlider performTargetActionWithObject:])"), std::string::npos);
    EXPECT_EQ(LogText().find(" code : [self action]"), std::string::npos);

    slider.setTarget(&recorder);
    slider.resetDefaultValue(nullptr);
    EXPECT_NE(LogText().find(" code : [self action]"), std::string::npos);
    EXPECT_TRUE(recorder.senders.isEmpty());
}

// Over the range [-180, 180], the angle slider resets to -180, which is normal value 0. The delta
// slider resets to 0, which is normal value 0.5 (-180 + 0.5 × 360). Each slider sends itself, in
// loop order.
TEST_F(PointelSlidersTest, AngleResetsByNormalValue) {
    PointelAngleSlider angle;
    PointelAngleDeltaSlider delta;
    Recorder recorder;
    // The casts give the initializer list a single element type, so both sliders can be visited
    // through the base pointer.
    for (PointelAngleSlider *slider : {static_cast<PointelAngleSlider *>(&angle), static_cast<PointelAngleSlider *>(&delta)}) {
        slider->setMinValue(-180);
        slider->setMaxValue(180);
        slider->setDoubleValue(90);
        slider->setTarget(&recorder);
        slider->setAction("changed:");
        slider->resetDefaultValue(slider);
    }
    EXPECT_EQ(angle.doubleValue(), -180);
    EXPECT_EQ(delta.doubleValue(), 0);
    EXPECT_EQ(recorder.senders, (QList<QObject *>{&angle, &delta}));
}

// The factory builds a borderless, bezel-less, image-only cell with no title and no highlight. It
// takes its images, target and action as given, and a null pressed image leaves the alternate
// image null.
TEST_F(PointelSlidersTest, ButtonCellSettings) {
    auto up = PointelDefaultSlider::miniResetImage();
    auto down = PointelDefaultSlider::miniResetImage();
    Recorder recorder;
    const auto cell = PointelBaseSlider::buttonCellType(NSToggleButton, up, down, "changed:", &recorder);
    EXPECT_EQ(cell->buttonType(), NSToggleButton);
    EXPECT_EQ(cell->bezelStyle(), NSBezelStyleShadowlessSquare);
    EXPECT_EQ(cell->imagePosition(), NSImageOnly);
    EXPECT_FALSE(cell->isBordered());
    EXPECT_FALSE(cell->isBezeled());
    EXPECT_EQ(cell->title(), QString());
    EXPECT_EQ(cell->highlightsBy(), 0);
    EXPECT_EQ(cell->image(), up);
    EXPECT_EQ(cell->alternateImage(), down);
    EXPECT_EQ(cell->target(), &recorder);
    EXPECT_EQ(cell->action(), "changed:");
    EXPECT_EQ(PointelBaseSlider::buttonCellType(NSMomentaryPushInButton, up, nullptr, "x", nullptr)->alternateImage(),
              nullptr);
}

// Grabbing renders the slider offscreen. The button occupies the bottom h rows of the 20-high
// slider, so y 20 - h/2 falls on its centre, where the picture is dark and opaque.
TEST_F(PointelSlidersTest, ButtonIsDrawnAtTheStart) {
    PointelNormalSlider slider;
    slider.resize(200, 20);
    const QImage picture = slider.grab().toImage();
    // The drawn reset picture: a dark grey disc at the left end.
    const NSSize size = PointelDefaultSlider::miniResetImage()->size();
    const QColor centre = picture.pixelColor(1, 20 - int(size.height / 2));
    EXPECT_LT(centre.red(), 128);
    EXPECT_EQ(centre.alpha(), 255);
}

}  // namespace

#include "PointelSlidersTest.moc"
