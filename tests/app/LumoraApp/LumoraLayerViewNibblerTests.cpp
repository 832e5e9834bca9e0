// The background layer panel of the camera view: its state restored from the user defaults at
// launch (stored values of the wrong kind give the defaults), stored at quit and shown again at
// the next launch, the camera mirror in the horizontal flip, and a pop-up without a menu.
#include <LumoraApp/FrameLoop/LumoraLayerViewNibbler.h>

#include <AppKit/NSButton.h>
#include <Foundation/NSUserDefaults.h>
#include <RiradI/UICocoaColor/NSColorWellWithAlpha.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>

#include <memory>

#include "sdk/RiradI/RiradITestApplication.h"

namespace {

// These are the user-default keys removed before and after each test, so no test sees what another
// stored. The checks below read stored values back by these same names.
const char *const kKeys[] = {"outletBackgroundColorWell", "outletBackgroundColorDraw", "outletBackgroundImageDraw",
                             "outletLayerQuickFlipX",     "outletLayerQuickFlipY",     "outletBackgroundsPopupButton"};

class LayerPanelDefaults : public ::testing::Test, public riradi_test::WithApplication {
protected:
    // Every outlet widget is created as a child of the panel, so destroying the panel destroys
    // them too. The fixture's raw pointers are therefore valid only while mPanel lives. The pop-up
    // gets three items so that indices 0 to 2 exist.
    void SetUp() override {
        Clear();
        mPanel = std::make_unique<LumoraLayerViewNibbler>();
        mPanel->outletBackgroundColorWell = mWell = new NSColorWell(mPanel.get());
        mPanel->outletBackgroundColorDraw = mColorDraw = new QCheckBox(mPanel.get());
        mPanel->outletBackgroundImageDraw = mImageDraw = new QCheckBox(mPanel.get());
        mPanel->outletLayerQuickFlipX = mFlipX = new QCheckBox(mPanel.get());
        mPanel->outletLayerQuickFlipY = mFlipY = new QCheckBox(mPanel.get());
        // The camera mirror box has no entry in kKeys. It only feeds the horizontal-flip checks.
        mPanel->_cameraFlipX = mCameraFlip = new QCheckBox(mPanel.get());
        mPanel->outletBackgroundsPopupButton = mBackgrounds = new QComboBox(mPanel.get());
        mBackgrounds->addItems({"Beach", "Hollywood Sign", "Moon"});
    }
    void TearDown() override {
        mPanel.reset();
        Clear();
    }
    static void Clear() {
        for (const char *key : kKeys) NSUserDefaults::standardUserDefaults().removeObject(QString::fromLatin1(key));
    }

    std::unique_ptr<LumoraLayerViewNibbler> mPanel;
    NSColorWell *mWell = nullptr;
    QCheckBox *mColorDraw = nullptr, *mImageDraw = nullptr, *mFlipX = nullptr, *mFlipY = nullptr, *mCameraFlip = nullptr;
    QComboBox *mBackgrounds = nullptr;
};

// Before launch, each box is set to the opposite of its default and the well to red, so a launch
// that left the controls alone would fail. With nothing stored, the expected defaults are: colour
// drawing and horizontal flip on, image drawing and vertical flip off, the second background, and
// opaque black.
TEST_F(LayerPanelDefaults, LaunchWithoutStoredValuesShowsTheDefaults) {
    mColorDraw->setChecked(false);
    mImageDraw->setChecked(true);
    mFlipX->setChecked(false);
    mFlipY->setChecked(true);
    mWell->setColor(QColor(255, 0, 0));
    mPanel->applicationDidFinishLaunching(NSNotification());
    EXPECT_TRUE(mColorDraw->isChecked());
    EXPECT_FALSE(mImageDraw->isChecked());
    EXPECT_TRUE(mFlipX->isChecked());
    EXPECT_FALSE(mFlipY->isChecked());
    EXPECT_EQ(mBackgrounds->currentText(), "Hollywood Sign");
    EXPECT_EQ(mWell->color().rgba(), QColor(0, 0, 0).rgba());
}

// Each key holds a value of a kind its control cannot use: a string for a check box, and an
// integer for both the pop-up and the colour well. Each of these must give the same result as
// having no value at all.
TEST_F(LayerPanelDefaults, StoredValuesOfTheWrongKindGiveTheDefaults) {
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("yes"), QStringLiteral("outletLayerQuickFlipY"));
    defaults.setObject(QVariant(qlonglong(3)), QStringLiteral("outletBackgroundsPopupButton"));
    defaults.setObject(QVariant(qlonglong(7)), QStringLiteral("outletBackgroundColorWell"));
    mFlipY->setChecked(true);
    mPanel->applicationDidFinishLaunching(NSNotification());
    EXPECT_FALSE(mFlipY->isChecked());
    EXPECT_EQ(mBackgrounds->currentText(), "Hollywood Sign");
    EXPECT_EQ(mWell->color().rgba(), QColor(0, 0, 0).rgba());
}

TEST_F(LayerPanelDefaults, WhatIsStoredAtQuitIsWhatTheNextLaunchShows) {
    mPanel->applicationDidFinishLaunching(NSNotification());
    mFlipY->setChecked(true);
    mFlipX->setChecked(false);
    mImageDraw->setChecked(true);
    mBackgrounds->setCurrentIndex(2);
    mWell->setColor(QColor(0, 0, 255));
    mPanel->applicationWillTerminate(NSNotification());
    // A checked box is stored as the integer 1.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("outletLayerQuickFlipY")), 1);

    // A second panel with its own widgets stands for the next launch. It can only show what the
    // first panel stored at quit.
    LumoraLayerViewNibbler next;
    QCheckBox flipX, flipY, colorDraw, imageDraw;
    QComboBox backgrounds;
    backgrounds.addItems({"Beach", "Hollywood Sign", "Moon"});
    NSColorWell well;
    next.outletLayerQuickFlipX = &flipX;
    next.outletLayerQuickFlipY = &flipY;
    next.outletBackgroundColorDraw = &colorDraw;
    next.outletBackgroundImageDraw = &imageDraw;
    next.outletBackgroundsPopupButton = &backgrounds;
    next.outletBackgroundColorWell = &well;
    next.applicationDidFinishLaunching(NSNotification());
    EXPECT_TRUE(flipY.isChecked());
    EXPECT_FALSE(flipX.isChecked());
    EXPECT_TRUE(imageDraw.isChecked());
    // Colour drawing was never touched after launch, so its default of checked is what was stored
    // and comes back.
    EXPECT_TRUE(colorDraw.isChecked());
    EXPECT_EQ(backgrounds.currentText(), "Moon");
    EXPECT_EQ(well.color().blue(), 255);
    EXPECT_EQ(well.color().red(), 0);
}

// The background colour is the colour it was at every launch, however often the studio is
// restarted; a value stored in an older form still reads, and from then on stays put.
TEST_F(LayerPanelDefaults, TheBackgroundColourComesBackExactlyAtEveryLaunch) {
    // When the stored text is null, the colour goes through the panel's own store at quit.
    // Otherwise the text is written as an earlier version would have written it, and the colour it
    // names is expected; for example, 0.6 × 255 = 153 gives (0, 153, 153). Each case then runs
    // three launch-and-quit cycles, each reading what the previous quit stored, so any drift from
    // rounding would show on a later launch. The half-transparent case also checks that alpha
    // survives.
    const struct {
        const char *name;
        QString stored;  // what an earlier version stored (null: the colour is set and stored at quit)
        QColor color;    // the colour set, or the one the stored text names
    } cases[] = {
        {"teal", {}, QColor(0x00, 0xA0, 0xA0)},
        {"near black, half transparent", {}, QColor(1, 2, 3, 128)},
        {"near white", {}, QColor(254, 253, 255)},
        {"one decimal, as stored before", QStringLiteral("rgba(0.0,0.6,0.6,1.0)"), QColor(0, 153, 153)},
        {"the old default", QStringLiteral("rgba(0.0f,0.0f,0.0f,1.0f)"), QColor(0, 0, 0)},
    };
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored.isNull()) {
            mWell->setColor(c.color);
            mPanel->applicationWillTerminate(NSNotification());
        } else {
            defaults.setObject(c.stored, QStringLiteral("outletBackgroundColorWell"));
        }
        for (int launch = 0; launch < 3; ++launch) {
            LumoraLayerViewNibbler next;
            NSColorWell well;
            next.outletBackgroundColorWell = &well;
            next.applicationDidFinishLaunching(NSNotification());
            // The message prints the stored text, so a failure shows which form the colour was
            // kept in.
            EXPECT_EQ(well.color().rgba(), c.color.rgba())
                << "launch " << launch << ": " << defaults.stringForKey(QStringLiteral("outletBackgroundColorWell")).toStdString();
            next.applicationWillTerminate(NSNotification());
        }
    }
}

// A plain QObject stands where the pop-up belongs. Loading skips it, and the stored title "Beach"
// is left as it was at quit. The check boxes still load (horizontal flip takes its default of on)
// and still store.
TEST_F(LayerPanelDefaults, APopUpWithoutAMenuIsSkippedAndTheRestStillLoadsAndStores) {
    QObject notAPopUp;
    mPanel->outletBackgroundsPopupButton = &notAPopUp;
    NSUserDefaults::standardUserDefaults().setObject(QStringLiteral("Beach"),
                                                     QStringLiteral("outletBackgroundsPopupButton"));
    mPanel->applicationDidFinishLaunching(NSNotification());
    EXPECT_TRUE(mFlipX->isChecked());
    mFlipY->setChecked(true);
    mPanel->applicationWillTerminate(NSNotification());
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey(QStringLiteral("outletBackgroundsPopupButton")),
              "Beach");
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("outletLayerQuickFlipY")), 1);
}

// The layer counts as flipped horizontally when either the quick flip or the camera mirror is
// checked. The camera answer follows the mirror box alone, and without a mirror box it reports not
// flipped.
TEST_F(LayerPanelDefaults, TheCameraMirrorFlipsTheLayerHorizontally) {
    struct Case {
        bool quickFlip, cameraFlip, flipped;
    };
    for (const Case &c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true},
                          Case{true, true, true}}) {
        mFlipX->setChecked(c.quickFlip);
        mCameraFlip->setChecked(c.cameraFlip);
        EXPECT_EQ(mPanel->cameraFlippedHorizontal(), c.cameraFlip);
        EXPECT_EQ(mPanel->layerFlippedHorizontal(), c.flipped) << c.quickFlip << " " << c.cameraFlip;
    }
    mPanel->_cameraFlipX = nullptr;
    EXPECT_FALSE(mPanel->cameraFlippedHorizontal());
}

}  // namespace
