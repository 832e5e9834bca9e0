/*
 * A window test that builds the mask designer panel from cleared stored defaults, shows it as a
 * tool window and checks its controls. Each of the listed sliders must be found by object name and
 * have a tool tip, an accessible name and Tab focus; the two pop-ups need an accessible name. A
 * grab of the preview must contain both pure white and pure black, and two screenshots record the
 * panel's two pages. Escape must hide the panel, and the stored defaults are cleared again at the
 * end so runs do not affect each other.
 */
#include <RiradI/CocoaFoundation/UPersistentObjectsController.h>
#include <Foundation/NSUserDefaults.h>
#include <RiradI/NSUIMaskInstanceNibbler/NSUIMaskInstanceNibbler.h>

#include "../../RiradITestApplication.h"

#include <dispatch/dispatch.h>

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QComboBox>
#include <QImage>
#include <QTabBar>
#include <QTest>

#include <memory>

namespace {

TEST(MaskDesignerPanelWindow, ShowsEveryControlNamedAndReachable) {
    riradi_test::WindowApplication();
    // Removing the panel's stored defaults first makes it start from its built-in values rather
    // than from whatever an earlier run saved.
    NSUserDefaults::standardUserDefaults().removeObject(QStringLiteral("NSUIMaskInstanceNibbler"));
    UPersistentObjectsController::sharedPersistentObjectsController()->setWasLaunched(true);

    auto panel = std::make_unique<NSUIMaskInstanceNibbler>();
    panel->setWindowTitle(QStringLiteral("Mask Designer"));
    panel->setWindowFlag(Qt::Tool);
    panel->resize(360, 640);
    panel->awakeFromNib();
    // Runs any blocks waiting on the main dispatch queue, such as those awakeFromNib may post,
    // before the panel is shown.
    dispatch_main_queue_drain();
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));

    NSUIMaskInstance *mask = panel->outletMaskInstance();
    ASSERT_NE(mask, nullptr);
    // Fixed shape and screen types followed by updateMaskContext give a known mask, and the white
    // and black check below depends on it.
    mask->shapeTypeSlider()->setIntValue(16);
    mask->screenTypeSlider()->setIntValue(3);
    mask->updateMaskContext();

    const char *sliders[] = {"outletShapeTypeSlider",     "outletShapeAngleSlider",    "outletShapeParam0Slider",
                             "outletShapeParam1Slider",   "outletShapeParam2Slider",   "outletShapeParam3Slider",
                             "outletShapeOpacitySlider",  "outletScreenTypeSlider",    "outletScreenAngleSlider",
                             "outletScreenParam0Slider",  "outletScreenParam1Slider",  "outletScreenParam2Slider",
                             "outletScreenOpacitySlider", "outletCombineOperatorSlider"};
    for (const char *name : sliders) {
        // SCOPED_TRACE tags every failure in this loop with the slider's name.
        SCOPED_TRACE(name);
        auto *slider = panel->findChild<QAbstractSlider *>(QLatin1String(name));
        ASSERT_NE(slider, nullptr);
        EXPECT_FALSE(slider->toolTip().isEmpty());
        EXPECT_FALSE(slider->accessibleName().isEmpty());
        // A non-zero TabFocus bit means the slider can be reached by Tab; both TabFocus and
        // StrongFocus have it.
        EXPECT_NE(slider->focusPolicy() & Qt::TabFocus, 0);
    }
    for (const char *name : {"outletShapeTypePopUp", "outletScreenTypePopUp"}) {
        auto *popUp = panel->findChild<QComboBox *>(QLatin1String(name));
        ASSERT_NE(popUp, nullptr) << name;
        EXPECT_FALSE(popUp->accessibleName().isEmpty());
    }
    ASSERT_NE(panel->findChild<QTabBar *>(QStringLiteral("outletSelectedMask")), nullptr);
    ASSERT_NE(panel->outletMaskView(), nullptr);
    // The preview must keep at least 240 pixels of the 360-pixel panel width.
    EXPECT_GE(panel->outletMaskView()->width(), 240);

    // The preview shows the mask: white and black both present over the view.
    const QImage preview = panel->outletMaskView()->grab().toImage();
    bool white = false, black = false;
    // Only every fourth pixel is tested, so a 240 by 240 view gives 3600 samples. Exact equality
    // means grey anti-aliased edges count as neither white nor black.
    for (int y = 0; y < preview.height(); y += 4)
        for (int x = 0; x < preview.width(); x += 4) {
            const QColor c = preview.pixelColor(x, y);
            white = white || c == Qt::white;
            black = black || c == Qt::black;
        }
    EXPECT_TRUE(white);
    EXPECT_TRUE(black);

    riradi_test::SaveScreenshot(panel.get(), QStringLiteral("NSUIMaskInstanceNibbler"));
    // Selecting segment 1 of the placeholder shows the panel's other page before the second
    // screenshot is taken.
    panel->outletPlaceholder()->setSelectedSegment(1);
    riradi_test::SaveScreenshot(panel.get(), QStringLiteral("NSUIMaskInstanceNibbler-Screen"));

    // Escape closes the panel.
    QTest::keyClick(mask->combineOperatorSlider(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    // The panel is destroyed before the defaults are cleared, so values it stores while closing
    // are removed too.
    panel.reset();
    NSUserDefaults::standardUserDefaults().removeObject(QStringLiteral("NSUIMaskInstanceNibbler"));
}

}  // namespace
