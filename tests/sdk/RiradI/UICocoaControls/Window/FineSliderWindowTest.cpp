// The fine slider from its nib in a window on the X11 display, its knobs dragged with the mouse.
#include <RiradI/UICocoaControls/NSUIFineSlider.h>

#include <AppKit/NSNib.h>

#include "../../RiradITestApplication.h"

#include <gtest/gtest.h>

#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <cstdlib>
#include <memory>

// The AddressSanitizer suppressions of this program, read at start-up.
extern "C" const char *__asan_default_options() { return "suppressions=" LUMORA_ASAN_SUPPRESSIONS; }

namespace {

// Target of the control's action: for every action it stores the control's combined value and, at
// the same index, the fine slider's value at that moment, so a test can tell where the fine knob
// stood when each action fired.
class ActionRecorder : public QObject {
    Q_OBJECT
public:
    // Reached by name through the "valueChanged:" action set in SetUp; if the sender is not an
    // NSUIFineSlider, ASSERT_NE fails the test and returns from this call before anything is
    // appended.
    Q_INVOKABLE void valueChanged(QObject *sender) {
        auto *control = qobject_cast<NSUIFineSlider *>(sender);
        ASSERT_NE(control, nullptr);
        // Both lists are appended in the same call, so they always have the same length and index
        // i in one matches index i in the other.
        values.append(control->doubleValue());
        fineAtAction.append(control->fineSlider()->doubleValue());
    }
    QList<double> values;
    QList<double> fineAtAction;
};

// The centre of the slider's knob, in the slider's coordinates.
QPoint KnobCentre(QSlider *slider) {
    // The style option is filled from the slider's current state so that the style computes the
    // handle rectangle where the slider itself draws it; sliderPosition keeps the rectangle right
    // while the knob is being dragged.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.upsideDown = slider->invertedAppearance();
    option.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// Presses on the knob, moves in steps to x (in the slider's coordinates) and releases there.
void DragKnob(QSlider *slider, int x) {
    // Each drag starts at the knob's real centre, so the press grabs the handle and does not page
    // along the groove.
    const QPoint start = KnobCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    // Four moves, multiplying before the integer division: from 150 to 320 the pointer goes to
    // 192, 235, 277 and 320.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(slider, QPoint(start.x() + (x - start.x()) * step / 4, start.y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(x, start.y()));
    // Events queued by the drag are run here, so the actions they post are recorded before the
    // test checks them.
    riradi_test::RunPendingEvents();
}

class FineSliderWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Without DISPLAY the test fails instead of being skipped; GTEST_FAIL also returns from
        // SetUp, so nothing below runs.
        if (std::getenv("DISPLAY") == nullptr) GTEST_FAIL() << "the gui tests run on an X display (xvfb-run)";
        riradi_test::WindowApplication();
        QList<QObject *> topLevel;
        // The nib's top-level objects are put into topLevel; the first one is taken as the
        // control.
        ASSERT_TRUE(NSNib::initWithNibNamed("NSUIFineSlider")->instantiateNibWithOwner(nullptr, &topLevel));
        // value(0) gives nullptr on an empty list, and qobject_cast gives nullptr for an object of
        // another type; the next check catches both cases.
        control.reset(qobject_cast<NSUIFineSlider *>(topLevel.value(0)));
        ASSERT_NE(control, nullptr);
        control->setTarget(&recorder);
        control->setAction("valueChanged:");
        control->resize(300, 60);
        control->show();
        // Mouse events are only sent once the window is mapped and exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(control.get()));
    }

    // What its owner does when the parameter becomes available.
    void Enable() {
        // The range is 0 to 100 with the value at 50; the tests below expect the fine knob to add
        // at most 0.25 either way around this value.
        control->setMinValue(0);
        control->setMaxValue(100);
        control->setDoubleValue(50);
        control->setEnabled(true);
    }

    // The recorder is declared before the control, so the control is destroyed first and its
    // action target still exists for as long as the control does.
    ActionRecorder recorder;
    std::unique_ptr<NSUIFineSlider> control;
};

// Enable() is not called, so the drags produce no action and the value stays at 0.5.
TEST_F(FineSliderWindow, AFreshControlIgnoresTheMouse) {
    DragKnob(control->grossSlider(), control->grossSlider()->width() - 2);
    DragKnob(control->fineSlider(), 2);
    EXPECT_TRUE(recorder.values.isEmpty());
    EXPECT_EQ(control->doubleValue(), 0.5);
}

TEST_F(FineSliderWindow, DraggingTheFineKnobAddsASmallOffset) {
    Enable();
    riradi_test::SaveScreenshot(control.get(), "NSUIFineSlider");
    NSSlider *fine = control->fineSlider();
    // Past the right end the fine knob stops at its maximum: the value becomes 50 + 0.25 and the
    // gross knob stays centred.
    DragKnob(fine, fine->width() + 20);  // past its right end
    ASSERT_FALSE(recorder.values.isEmpty());
    for (double value : recorder.values) {
        EXPECT_GT(value, 50);
        EXPECT_LE(value, 50.25);
    }
    EXPECT_DOUBLE_EQ(control->doubleValue(), 50.25);
    EXPECT_EQ(control->grossSlider()->doubleValue(), 0.5);

    DragKnob(fine, -20);  // past its left end
    EXPECT_DOUBLE_EQ(control->doubleValue(), 49.75);
    EXPECT_DOUBLE_EQ(recorder.values.last(), 49.75);
}

TEST_F(FineSliderWindow, DraggingTheGrossKnobRecentresTheFineOne) {
    Enable();
    NSSlider *fine = control->fineSlider();
    NSSlider *gross = control->grossSlider();
    DragKnob(fine, fine->width() * 3 / 4);
    ASSERT_GT(fine->doubleValue(), 0.5);
    // Actions recorded after this count come from the gross drag only.
    const qsizetype fineActions = recorder.values.size();

    DragKnob(gross, gross->width() + 20);
    ASSERT_GT(recorder.values.size(), fineActions);
    for (qsizetype i = fineActions; i < recorder.values.size(); ++i)
        EXPECT_EQ(recorder.fineAtAction[i], 0.5) << i;  // before every action of the gross knob
    EXPECT_DOUBLE_EQ(control->doubleValue(), 100);
    EXPECT_EQ(fine->doubleValue(), 0.5);

    DragKnob(gross, -20);
    EXPECT_DOUBLE_EQ(control->doubleValue(), 0);
}

}  // namespace

#include "FineSliderWindowTest.moc"
