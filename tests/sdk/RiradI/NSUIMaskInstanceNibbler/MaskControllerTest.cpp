/*
 * Drives mask controllers the way an interface would. Sliders wired by the mask test helpers feed
 * a shape layer, a screen layer and a combining operator in a composite mask, and each setting
 * marks its own part dirty. updateMaskContext repaints the dirty layers, merges them and notifies
 * the target, which a ChangeCounter records. Painted bytes are compared with
 * mask_test::ExpectedBytes. Controllers without a composite, slider ranges, rotation constants,
 * the reset button, and the view drawing the mask over a checkerboard are covered too, with failed
 * checks read back from the debug log.
 */
#include "MaskDesignerTestSupport.h"

#include <RiradI/NSUIMaskInstanceNibbler/NSUIContextMaskOperatorTypeSlider.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIContextMaskScreenTypeSlider.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIContextMaskShapeTypeSlider.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskControllerView.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskInstance.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskReference.h>

#include "sdk/CoreX/CoreMachDebugLogTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using mask_test::ChangeCounter;
using mask_test::MaskBytes;
using mask_test::Move;
using Layer = NSUIMaskCompositeLayers::Layer;

// ClearLog and LogText come from the log base and let tests search for reported check failures.
class MaskControllerTest : public corex_test::DebugLogFileTest, public riradi_test::WithApplication {
protected:
    // The base SetUp runs first so the log is ready. Sliders are wired before the target is set
    // and the controls reset. Parameters 2 and 3 are set by hand because reset leaves them alone.
    // Shape 16 and screen 3 make both layers visible, and the forced update paints them. Zeroing
    // the counter afterwards discards any notice sent so far, so each test counts only its own.
    void SetUp() override {
        DebugLogFileTest::SetUp();
        mask_test::WireSliders(mask);
        mask.setTarget(&counter);
        mask.maskControlsReset(nullptr);
        mask.shapeParam2Slider()->setDoubleValue(0.5);
        mask.shapeParam3Slider()->setDoubleValue(0.5);
        // A shape that reads all four parameters and a screen, both visible.
        mask.shapeTypeSlider()->setIntValue(16);
        mask.screenTypeSlider()->setIntValue(3);
        mask.updateMaskContext(true);
        counter.count = 0;
    }

    NSUIMaskInstance mask;
    ChangeCounter counter;
};

// A plain controller and a reference with no composite keep the default 320 by 240 size, refuse
// resizing and updates, and log the failed checks. The shape dirty flag is simply stored, while
// the screen flag reads false.
TEST_F(MaskControllerTest, ControllersWithoutCompositeReportAndDoNothing) {
    NSUIMaskController plain;
    mask_test::WireSliders(plain);
    NSUIMaskReference reference;
    mask_test::WireSliders(reference);
    // The cast gives the braced list a single element type.
    for (NSUIMaskController *controller : {&plain, static_cast<NSUIMaskController *>(&reference)}) {
        SCOPED_TRACE(controller->metaObject()->className());
        ClearLog();
        EXPECT_TRUE(controller->isPrivateNullContext());
        EXPECT_EQ(controller->maskDimensions().width, 320);
        EXPECT_EQ(controller->maskDimensions().height, 240);
        EXPECT_FALSE(controller->setMaskDimensions(CGSizeMake(64, 48)));
        EXPECT_FALSE(controller->isContextConstructed());
        EXPECT_FALSE(controller->updateMaskContext(false));
        controller->setMaskShapeDirty(true);
        EXPECT_TRUE(controller->isMaskShapeDirty());  // the stored flag
        EXPECT_FALSE(controller->isMaskScreenDirty());
        const std::string log = LogText();
        EXPECT_NE(log.find("&sCompositeMask!=&_CompositeMask"), std::string::npos) << log;
        EXPECT_NE(log.find("[self isContextConstructed]"), std::string::npos) << log;
    }
    // A reference drives the composite it is given.
    reference.setCompositeMask(mask.compositeMask());
    // Once handed the mask's composite, the reference counts as constructed. Its slider change
    // lands in that composite's stored shape.
    EXPECT_FALSE(reference.isPrivateNullContext());
    EXPECT_TRUE(reference.isContextConstructed());
    reference.shapeTypeSlider()->setIntValue(3);
    EXPECT_TRUE(reference.updateMaskContext(false));
    EXPECT_EQ(NSUIMaskCompositeLayers::StoredShape(*mask.compositeMask()).type, 3);
}

TEST_F(MaskControllerTest, TypeSlidersReadTheirRanges) {
    // Each tick count is one more than the maximum: shape types run 0 to 18, screen types 0 to 19,
    // and operators 0 to 11 once awakeFromNib has run.
    EXPECT_EQ(mask.shapeTypeSlider()->numberOfTickMarks(), 19);
    EXPECT_EQ(mask.shapeTypeSlider()->maxValue(), 18);
    EXPECT_EQ(mask.screenTypeSlider()->numberOfTickMarks(), 20);
    EXPECT_EQ(mask.screenTypeSlider()->maxValue(), 19);
    NSUIContextMaskOperatorTypeSlider op;
    op.awakeFromNib();
    EXPECT_EQ(op.numberOfTickMarks(), 12);
    EXPECT_EQ(op.maxValue(), 11);

    // Shape and screen types are clamped to their range and truncated: 25 gives 19, -3 gives 0,
    // and 7.6 gives 7. The operator setter is not limited by its slider's maximum.
    struct Case {
        const char *name;
        std::function<void()> set;
        std::function<int()> read;
        int expected;
    } cases[] = {
        {"screen beyond 19", [&] { mask.screenTypeSlider()->setDoubleValue(25); },
         [&] { return mask.screenTypeSlider()->screenType(); }, 19},
        {"negative shape", [&] { mask.shapeTypeSlider()->setDoubleValue(-3); },
         [&] { return mask.shapeTypeSlider()->shapeType(); }, 0},
        {"shape 7.6", [&] { mask.shapeTypeSlider()->setDoubleValue(7.6); },
         [&] { return mask.currentShapeType(); }, 7},
        {"operator not limited", [&] { op.setOperatorType(15); }, [&] { return op.operatorType(); }, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(c.read(), c.expected);
    }
}

TEST_F(MaskControllerTest, ShapeAngleFollowsTheRotationConstants) {
    // With the CoreGraphics defaults, slider value 200 reads as 380 degrees and is stored as 20,
    // brought into 0 to 360. With the QuickDraw defaults, 30 reads as -30 and is stored as 330.
    mask.setCoreGraphicsMaskDefaults();
    mask.shapeAngleSlider()->setDoubleValue(200);
    EXPECT_FLOAT_EQ(mask.shapeAngleDegrees(), 380);
    EXPECT_TRUE(mask.updateMaskContext(false));
    EXPECT_FLOAT_EQ(NSUIMaskCompositeLayers::StoredShape(*mask.compositeMask()).angleDegrees, 20);

    mask.setQuickDrawMaskDefaults();
    mask.shapeAngleSlider()->setDoubleValue(30);
    EXPECT_FLOAT_EQ(mask.shapeAngleDegrees(), -30);
    EXPECT_TRUE(mask.updateMaskContext(false));
    EXPECT_FLOAT_EQ(NSUIMaskCompositeLayers::StoredShape(*mask.compositeMask()).angleDegrees, 330);

    // A nib that leaves the multiplier 0 gets 1.
    NSUIMaskInstance other;
    // The multiplier is set to 0 before wiring, and wiring replaces it with 1.
    other.setShapeRotationMultConst(0);
    mask_test::WireSliders(other);
    EXPECT_EQ(other.shapeRotationMultConst(), 1);
}

// Every setting that reaches the painters, changed without an action (a binding, the
// parameter mapping, restored defaults), is found by its change test and repainted.
TEST_F(MaskControllerTest, ChangeTestsFindEverySettingSetWithoutAction) {
    struct Case {
        const char *name;
        std::function<void()> set;
        bool shape, screen, combiner;
    } cases[] = {
        {"shape type", [&] { mask.shapeTypeSlider()->setIntValue(17); }, true, false, false},
        {"shape angle", [&] { mask.shapeAngleSlider()->setDoubleValue(45); }, true, false, false},
        {"shape parameter 0", [&] { mask.shapeParam0Slider()->setDoubleValue(0.25); }, true, false, false},
        {"shape parameter 1", [&] { mask.shapeParam1Slider()->setDoubleValue(0.75); }, true, false, false},
        {"shape parameter 2", [&] { mask.shapeParam2Slider()->setDoubleValue(0.9); }, true, false, false},
        {"shape parameter 3", [&] { mask.shapeParam3Slider()->setDoubleValue(0.1); }, true, false, false},
        {"screen type", [&] { mask.screenTypeSlider()->setIntValue(16); }, false, true, false},
        {"screen angle", [&] { mask.screenAngleSlider()->setDoubleValue(90); }, false, true, false},
        {"screen parameter 0", [&] { mask.screenParam0Slider()->setDoubleValue(0.2); }, false, true, false},
        {"screen parameter 1", [&] { mask.screenParam1Slider()->setDoubleValue(0.3); }, false, true, false},
        {"screen parameter 2", [&] { mask.screenParam2Slider()->setDoubleValue(0.8); }, false, true, false},
        {"shape opacity", [&] { mask.shapeOpacitySlider()->setDoubleValue(0.5); }, false, false, true},
        {"screen opacity", [&] { mask.screenOpacitySlider()->setDoubleValue(0.4); }, false, false, true},
        {"operator", [&] { mask.combineOperatorSlider()->setOperatorType(1); }, false, false, true},
    };
    // Each case starts clean, relying on the previous case's update. Values differ from SetUp's
    // (shape 17 instead of 16, screen 16 instead of 3, parameters away from 0.5), so every setter
    // is a real change. Only the flag of the part the setting reaches may be set; opacities and
    // the operator set only the combiner flag. The update must then repaint to the expected bytes
    // and clear every flag.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(mask.isMaskDirty());
        c.set();
        EXPECT_EQ(mask.isMaskShapeDirty(), c.shape);
        EXPECT_EQ(mask.isMaskScreenDirty(), c.screen);
        EXPECT_EQ(mask.isMaskOperatorDirty(), c.combiner);
        EXPECT_TRUE(mask.isMaskDirty());
        EXPECT_TRUE(mask.updateMaskContext(false));
        EXPECT_EQ(MaskBytes(mask), mask_test::ExpectedBytes(mask));
        EXPECT_FALSE(mask.isMaskDirty());
    }
    // Across all cases, the painters' verify checks must not have logged a failure.
    EXPECT_EQ(LogText().find("VERIFY FAILED"), std::string::npos) << LogText();
}

TEST_F(MaskControllerTest, UpdateRepaintsOnlyWhatChangedAndAnnouncesMerges) {
    CoreGraphics::CompositeMask &composite = *mask.compositeMask();
    // Nothing changed: no merge, no notice.
    EXPECT_FALSE(mask.updateMaskContext(false));
    mask.updateMaskContext();
    EXPECT_EQ(counter.count, 0);
    // The operator flag alone is no change.
    mask.setMaskOperatorDirty(true);
    EXPECT_FALSE(mask.isMaskOperatorDirty());
    EXPECT_FALSE(mask.updateMaskContext(false));

    // An operator action merges without repainting either layer.
    NSUIMaskCompositeLayers::ClearLayer(composite, Layer::Shape);
    // Both layers are cleared so any repaint would show. The operator move sends one notice, with
    // the mask as sender, and stores operator 2, yet both 320 by 240 layers stay zero.
    NSUIMaskCompositeLayers::ClearLayer(composite, Layer::Screen);
    Move(mask.combineOperatorSlider(), 2);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.last, &mask);
    EXPECT_EQ(NSUIMaskCompositeLayers::StoredOperator(composite), 2);
    const auto cleared = std::vector<uint8_t>(320 * 240, 0);
    EXPECT_EQ(NSUIMaskCompositeLayers::Bytes(composite, Layer::Shape), cleared);
    EXPECT_EQ(NSUIMaskCompositeLayers::Bytes(composite, Layer::Screen), cleared);

    // A shape action repaints the shape even without a new value (the flag), not the screen.
    mask.shapeTypeSlider()->sendAction();
    // The shape action was sent without a new value, yet the shape is repainted through its dirty
    // flag while the cleared screen stays zero.
    EXPECT_EQ(counter.count, 2);
    EXPECT_NE(NSUIMaskCompositeLayers::Bytes(composite, Layer::Shape), cleared);
    EXPECT_EQ(NSUIMaskCompositeLayers::Bytes(composite, Layer::Screen), cleared);
    // A screen action repaints the screen.
    mask.screenParam0Slider()->sendAction();
    EXPECT_EQ(counter.count, 3);
    EXPECT_NE(NSUIMaskCompositeLayers::Bytes(composite, Layer::Screen), cleared);
    EXPECT_EQ(MaskBytes(mask), mask_test::ExpectedBytes(mask));

    // Forced: both layers and a merge, though nothing changed.
    NSUIMaskCompositeLayers::ClearLayer(composite, Layer::Shape);
    // The forced update repaints the cleared shape and merges, even though nothing was dirty.
    EXPECT_TRUE(mask.updateMaskContext(true));
    EXPECT_EQ(MaskBytes(mask), mask_test::ExpectedBytes(mask));

    // Inversion takes effect at the next merge.
    mask.setMaskInverted(true);
    // Setting inversion does not merge by itself. The merge that follows the opacity move applies
    // it.
    Move(mask.shapeOpacitySlider(), 0.5);
    EXPECT_EQ(MaskBytes(mask), mask_test::ExpectedBytes(mask));

    // A new size rebuilds and leaves nothing pending.
    mask.setMaskDirty(true);
    // The new size rebuilds the composite at 64 by 48, so the mask holds 3072 bytes, even though a
    // dirty flag was pending.
    EXPECT_TRUE(mask.setMaskDimensions(CGSizeMake(64, 48)));
    EXPECT_EQ(mask.maskDimensions().width, 64);
    EXPECT_EQ(mask.maskDimensions().height, 48);
    EXPECT_EQ(MaskBytes(mask).size(), 64u * 48u);
}

// Reset puts the types, operator and angle to 0, the opacities to 1 and the other parameters to
// 0.5, but keeps shape parameters 2 and 3. It sends one notice and leaves the mask clean and
// painted.
TEST_F(MaskControllerTest, ResetLeavesShapeParameters2And3) {
    Move(mask.shapeParam0Slider(), 0.1);
    Move(mask.shapeParam2Slider(), 0.2);
    Move(mask.shapeParam3Slider(), 0.3);
    Move(mask.shapeAngleSlider(), 40);
    Move(mask.combineOperatorSlider(), 4);
    Move(mask.shapeOpacitySlider(), 0.25);
    Move(mask.screenParam2Slider(), 0.9);
    counter.count = 0;
    mask.buttonResetBoxControls(nullptr);  // the box's reset button
    EXPECT_EQ(mask.currentShapeType(), 0);
    EXPECT_EQ(mask.currentScreenType(), 0);
    EXPECT_EQ(mask.combineOperatorSlider()->operatorType(), 0);
    EXPECT_EQ(mask.shapeOpacitySlider()->doubleValue(), 1);
    EXPECT_EQ(mask.screenOpacitySlider()->doubleValue(), 1);
    EXPECT_EQ(mask.shapeAngleSlider()->doubleValue(), 0);
    EXPECT_EQ(mask.shapeParam0Slider()->doubleValue(), 0.5);
    EXPECT_EQ(mask.screenParam2Slider()->doubleValue(), 0.5);
    EXPECT_EQ(mask.shapeParam2Slider()->doubleValue(), 0.2);
    EXPECT_EQ(mask.shapeParam3Slider()->doubleValue(), 0.3);
    EXPECT_EQ(counter.count, 1);
    EXPECT_FALSE(mask.isMaskDirty());
    EXPECT_EQ(MaskBytes(mask), mask_test::ExpectedBytes(mask));
}

TEST_F(MaskControllerTest, ViewFollowsTheMaskAndPassesItsActionOn) {
    NSUIMaskControllerView view;
    view.resize(160, 120);
    view.setMaskController(&mask);
    ChangeCounter viewTarget;
    view.setTarget(&viewTarget);
    view.setAction("maskContextChanged:");
    // The mask's notice goes to the view. The view takes the mask's 320 by 240 size as its bounds,
    // replacing its own 160 width, and passes the notice on once with the mask as sender.
    mask.setTarget(&view);
    EXPECT_EQ(view.bounds().size.width, 160);
    Move(mask.shapeParam1Slider(), 0.3);
    EXPECT_EQ(view.bounds().size.width, 320);
    EXPECT_EQ(view.bounds().size.height, 240);
    EXPECT_EQ(viewTarget.count, 1);
    EXPECT_EQ(viewTarget.last, &mask);

    // Without controller the view draws only the checkerboard and reports.
    NSUIMaskControllerView lonely;
    // A view with no controller still produces a picture and logs the missing _MaskController.
    lonely.resize(20, 20);
    ClearLog();
    EXPECT_FALSE(lonely.grab().isNull());
    EXPECT_NE(LogText().find("_MaskController"), std::string::npos);
}

// Squares are laid from 0,0 in 10-point steps whatever the rect's origin, giving 4 rows of 21 for
// this rect. The grey alternates from square to square: 0.8 at the origin, 0.5 one square along,
// and 0.8 again diagonally. An empty rect gives no squares.
TEST(MaskControllerView, CheckerboardSquaresStartAtTheOrigin) {
    const auto squares = NSUIMaskControllerView::checkerboardSquares(CGRectMake(5, 7, 100, 40));
    ASSERT_EQ(squares.size(), 4u * 21u);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 21; ++column) {
            const CGRect &square = squares[row * 21 + column];
            EXPECT_EQ(square.origin.x, column * 10.0);
            EXPECT_EQ(square.origin.y, row * 10.0);
            EXPECT_EQ(square.size.width, 10);
        }
    }
    EXPECT_EQ(NSUIMaskControllerView::checkerboardGray(0, 0), 0.8);
    EXPECT_EQ(NSUIMaskControllerView::checkerboardGray(10, 0), 0.5);
    EXPECT_EQ(NSUIMaskControllerView::checkerboardGray(10, 10), 0.8);
    EXPECT_TRUE(NSUIMaskControllerView::checkerboardSquares(CGRectMake(0, 0, 0, 0)).empty());
}

TEST_F(MaskControllerTest, PreviewIsWhiteWhereTheMaskLetsPaintThrough) {
    // A transparent composite (shape and screen off) lets the white fill through everywhere.
    Move(mask.shapeTypeSlider(), 0);
    Move(mask.screenTypeSlider(), 0);
    NSUIMaskControllerView view;
    view.setMaskController(&mask);
    view.resize(64, 48);
    // With shape and screen types at 0 the composite is transparent, so the white fill shows at
    // the view's centre.
    const QImage picture = view.grab().toImage();
    EXPECT_EQ(QColor(picture.pixel(32, 24)), QColor(Qt::white));
}

}  // namespace
