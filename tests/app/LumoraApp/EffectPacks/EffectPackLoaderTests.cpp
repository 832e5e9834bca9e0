// The effect-pack loader over a PlugIns folder of test packs and over the application's own
// packs, and the effect stepper's mapping between its value and the effects pop-up.
#include "FakeCameraView.h"

#include <LumoraApp/EffectPacks/LumoraStepperController.h>
#include <LumoraApp/EffectPacks/QFXBundleController.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// Creates the one QApplication the stepper tests need, on the first call only. The function-local
// static is initialised once, and the object is kept for the rest of the run.
QApplication *Application() {
    static QApplication *application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv, so they are static and outlive this
        // call.
        static int argc = 1;
        static char name[] = "EffectPackLoaderTests";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return application;
}

// LUMORA_TEST_PLUGINS is pasted next to string literals below, so it has to be a string literal
// itself.
QStringList TestPackPaths() { return QFXBundleController::qfxBundlePathsInFolder(LUMORA_TEST_PLUGINS); }

// ---- The loader

TEST(EffectPackLoader, FindsThePacksOfAFolderDeeplyInNameOrder) {
    const QStringList paths = TestPackPaths();
    QStringList names;
    for (const QString &path : paths) names.append(QDir(path).dirName());
    // Six test packs in A to F order. The loads below follow this order in their composition lists
    // and in their reports.
    EXPECT_EQ(names, QStringList({"APack.qfxbundle", "BPack.qfxbundle", "CNoFactory.qfxbundle", "DBroken.qfxbundle",
                                  "ENull.qfxbundle", "FNoExecutable.qfxbundle"}));
    // Paths come back whole, prefixed by the folder searched.
    EXPECT_TRUE(paths.value(0).startsWith(LUMORA_TEST_PLUGINS "/"));

    QTemporaryDir folder;
    // The tree holds a nested bundle, a top-level bundle, a folder with another extension and a
    // plain file whose extension only begins like the bundle's. Only the first two are expected.
    ASSERT_TRUE(QDir(folder.path()).mkpath("Deeper/Z.qfxbundle"));
    ASSERT_TRUE(QDir(folder.path()).mkpath("Y.qfxbundle"));
    ASSERT_TRUE(QDir(folder.path()).mkpath("X.bundle"));
    // The temporary stream creates an empty file and closes at the end of the statement.
    std::ofstream(folder.filePath("W.qfxbundlex").toStdString()) << "";
    // Order follows the path below the folder, not the bundle's own name. "Deeper/Z.qfxbundle"
    // sorts before "Y.qfxbundle" because D comes before Y, although Z comes after Y.
    EXPECT_EQ(QFXBundleController::qfxBundlePathsInFolder(folder.path()),
              QStringList({folder.path() + "/Deeper/Z.qfxbundle", folder.path() + "/Y.qfxbundle"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(QFXBundleController::qfxBundlePathsInFolder(folder.path() + "/absent").isEmpty());
}

TEST(EffectPackLoader, LoadsTheGoodPacksInOrderAndSkipsTheOthers) {
    QFXBundleController loader;
    RecordingDelegate delegate;
    // The delegate is set before the load because it is told when loading finishes.
    loader.setDelegate(&delegate);
    loader.loadBundlesAtPaths(TestPackPaths());
    // CNoFactory, ENull and FNoExecutable give no pack object.
    EXPECT_EQ(loader.fxbundles().size(), 3u);
    // File names run pack by pack in path order, and in each pack's own order. The Shared.qtz of
    // APack and of BPack both stay, so duplicates are kept. DBroken's Broken and Missing are
    // listed although they do not open.
    EXPECT_EQ(loader.compositionFileNames(), QStringList({"Solid.qtz", "Shared.qtz", "Shared.qtz", "Extra.qtz", "Fine.qtz",
                                                          "Broken.qtz", "Missing.qtz"}));
    const QStringList names = {"Solid", "Shared", "Shared", "Extra", "Fine", "Broken", "Missing"};
    // Each name is its file name without ".qtz".
    EXPECT_EQ(loader.compositionNames(), names);
    // One call per load, carrying the whole list at once.
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_EQ(delegate.names, names);
}

TEST(EffectPackLoader, ReportsAMissingFactoryAndCompositionsThatDoNotOpenAtLoad) {
    QFXBundleController loader;
    loader.loadBundlesAtPaths(TestPackPaths());
    // Only CNoFactory and DBroken report: ENull and FNoExecutable give no pack and no report
    // either. Reports come in pack order, then in composition order.
    const QStringList reports = loader.loadReports();
    ASSERT_EQ(reports.size(), 3) << reports.join("\n").toStdString();
    EXPECT_EQ(reports[0], "CNoFactory: no CopyQFXBundleObject");
    // Only the start is compared, since the message goes on with the reason the composition failed
    // to open.
    EXPECT_TRUE(reports[1].startsWith("DBroken: the composition Broken.qtz does not open: ")) << reports[1].toStdString();
    EXPECT_TRUE(reports[2].startsWith("DBroken: the composition Missing.qtz does not open: ")) << reports[2].toStdString();
    // A later load starts its reports afresh.
    loader.loadBundlesAtPaths({});
    EXPECT_TRUE(loader.loadReports().isEmpty());
}

TEST(EffectPackLoader, AnswersCompositionDataByNameFromTheFirstPackThatHasIt) {
    QFXBundleController loader;
    loader.loadBundlesAtPaths(TestPackPaths());
    struct Case {
        const char *name;
        const char *contains;  // null: no data
    } cases[] = {
        {"Solid", "A solid"},
        {"Shared", "A shared"},  // APack comes before BPack
        {"Extra", "B extra"},
        {"Fine", "QCClear"},
        {"Broken", "not a composition"},  // listed, so handed out; it was reported at load
        {"Shared.qtz", nullptr},          // "Shared.qtz.qtz"
        {"shared", nullptr},
        {"Unknown", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        // Lookup is by exact, case-sensitive name. Where two packs list a name, the earlier pack's
        // data is returned.
        const QByteArray data = loader.compositionDataWithCompositionName(c.name);
        if (c.contains == nullptr) {
            // isNull, not isEmpty, separates "no such composition" from data that is merely empty.
            EXPECT_TRUE(data.isNull()) << c.name;
        } else {
            EXPECT_TRUE(data.contains(c.contains)) << c.name << ": " << data.left(200).toStdString();
        }
    }
}

TEST(EffectPackLoader, WithoutPacksTheNamesAreEmptyAndTheDelegateIsStillTold) {
    QTemporaryDir empty;
    // Three routes to no packs: no paths at all, a folder without bundles and a folder that does
    // not exist.
    for (const QStringList &paths : {QStringList(), QFXBundleController::qfxBundlePathsInFolder(empty.path()),
                                     QFXBundleController::qfxBundlePathsInFolder(empty.path() + "/absent")}) {
        QFXBundleController loader;
        RecordingDelegate delegate;
        // A stale name shows that the delegate's list is replaced by the empty one, not left as it
        // was.
        delegate.names = {"stale"};
        loader.setDelegate(&delegate);
        loader.loadBundlesAtPaths(paths);
        EXPECT_EQ(delegate.calls, 1);
        EXPECT_TRUE(delegate.names.isEmpty());
        EXPECT_TRUE(loader.compositionNames().isEmpty());
        EXPECT_TRUE(loader.compositionDataWithCompositionName("Solid").isNull());
    }
}

TEST(EffectPackLoader, LoadsTheApplicationsPacksInTheCatalogueOrder) {
    QFXBundleController loader;
    // LUMORA_APP_PLUGINS holds the packs the application ships with. A clean load of them gives no
    // reports.
    loader.loadBundlesAtPaths(QFXBundleController::qfxBundlePathsInFolder(LUMORA_APP_PLUGINS));
    EXPECT_TRUE(loader.loadReports().isEmpty()) << loader.loadReports().join("\n").toStdString();
    QStringList names = loader.compositionNames();
    ASSERT_FALSE(names.isEmpty());
    // L2Color is the first pack by name; L2Geometry's nine follow its six.
    EXPECT_EQ(names.first(), "L2ColorThermal");
    // The last name of one pack is followed directly by the first of the next, so the packs' lists
    // are joined in order without gaps.
    EXPECT_EQ(names.indexOf("L2DisplacementXScribbler"), names.indexOf("L2ColorSolarize") + 1);
    // removeDuplicates returns how many names it dropped. With 0 the list is unchanged, so the
    // loop below still visits every name.
    EXPECT_EQ(names.removeDuplicates(), 0) << "every effect has a name of its own";
    for (const QString &name : names) EXPECT_FALSE(loader.compositionDataWithCompositionName(name).isEmpty()) << name.toStdString();
}

// ---- The stepper

// The application exists before the fixture's widgets.
struct WithApplication {
    // Constructing this base first makes the QApplication exist before any widget.
    WithApplication() { Application(); }
};

// Bases are built before members, so WithApplication runs before popup is constructed. Members are
// destroyed in reverse order: the stepper before the view and the pop-up it points at.
struct StepperTest : ::testing::Test, WithApplication {
    // The pop-up's own two items, then the five effects A..E the loader adds.
    void SetUp() override {
        // The two fixed items come first; the stepper treats items from index 2 on as effects.
        popup.addItems({"iSight", "Presets"});
        stepper.setEffectsPopupButton(&popup);
        stepper.outletLumoraView = &view;
        // Calls the delegate method directly, with no loader, as a finished load would. This
        // appends A to E as items 2 to 6.
        stepper.qfxbundleDidFinishLoadingCompositions(nullptr, {"A", "B", "C", "D", "E"});
    }
    QComboBox popup;
    FakeCameraView view;
    LumoraStepperController stepper;
};

TEST_F(StepperTest, TheLoaderAddsOneItemPerNameAndTheBoundsFollowTheMenu) {
    ASSERT_EQ(popup.count(), 7);
    EXPECT_EQ(popup.itemText(2), "A");
    EXPECT_EQ(popup.itemText(6), "E");
    EXPECT_EQ(stepper.lumoraStepperMinimumValue(), 0);
    // Value and item run in opposite directions: value v opens item count - 1 - v. With 7 items,
    // value 4 is item 2 ("A") and value 0 is item 6 ("E").
    EXPECT_EQ(stepper.lumoraStepperMaximumValue(), 4) << "the last item's stepper index: count - 3";

    QComboBox small;
    small.addItems({"iSight", "Presets"});
    LumoraStepperController bare;
    EXPECT_EQ(bare.lumoraStepperMaximumValue(), 0) << "no pop-up";
    bare.setEffectsPopupButton(&small);
    EXPECT_EQ(bare.lumoraStepperMaximumValue(), 0) << "no effects";
    bare.outletLumoraView = &view;
    // With no effect items a value opens nothing, even though a camera view is set.
    bare.setLumoraStepperIndex(0);
    EXPECT_TRUE(view.calls.isEmpty()) << "nothing to open";
}

TEST_F(StepperTest, AValueOpensTheItemItPointsAtAndNothingOutsideTheBounds) {
    struct Case {
        int value;
        const char *opened;  // null: nothing changes
    } cases[] = {
        {4, "A"}, {0, "E"}, {2, "C"}, {3, "B"}, {1, "D"}, {5, nullptr}, {-1, nullptr}, {100, nullptr},
    };
    // Without a camera view even a valid value leaves the pop-up on item 0, its initial selection.
    stepper.outletLumoraView = nullptr;
    stepper.setLumoraStepperIndex(4);
    EXPECT_EQ(popup.currentIndex(), 0) << "no camera view: nothing";
    stepper.outletLumoraView = &view;
    for (const Case &c : cases) {
        const int before = popup.currentIndex();
        // Cleared for each case so the check sees only this value's calls.
        view.calls.clear();
        // Worked example: value 3 opens item 6 - 3 = 3, "B". Value 5 would be item 1, a fixed
        // item, and -1 would be item 7, past the end, so neither changes anything.
        stepper.setLumoraStepperIndex(c.value);
        if (c.opened == nullptr) {
            EXPECT_TRUE(view.calls.isEmpty()) << "value " << c.value;
            EXPECT_EQ(popup.currentIndex(), before) << "value " << c.value;
            continue;
        }
        // The name is set first and then opened privately, and the pop-up then shows it.
        EXPECT_EQ(view.calls, QStringList({QString("set ") + c.opened, QString("open ") + c.opened + " privately"}))
            << "value " << c.value;
        EXPECT_EQ(popup.currentText(), c.opened) << "value " << c.value;
        EXPECT_EQ(stepper.lumoraStepperIndex(), c.value) << "reads back";
    }
}

TEST_F(StepperTest, TheSelectionReadsAsAValueWithinTheBounds) {
    struct Case {
        int selected;  // pop-up item, -1 none
        int value;
    } cases[] = {
        {-1, 4}, {0, 4}, {1, 4},  // the pop-up's own items read as the first effect
        {2, 4},  {3, 3}, {5, 1}, {6, 0},
    };
    // Item i reads as 6 - i. The fixed items, and no selection at all, read as the maximum 4, the
    // first effect.
    for (const Case &c : cases) {
        popup.setCurrentIndex(c.selected);
        EXPECT_EQ(stepper.lumoraStepperIndex(), c.value) << "item " << c.selected;
        // stepperIndex and stepperMaximumValue, the pair beside the lumora-named one, keep the
        // value within 0 to the maximum for every selection.
        EXPECT_GE(stepper.stepperIndex(), 0) << "item " << c.selected;
        EXPECT_LE(stepper.stepperIndex(), stepper.stepperMaximumValue()) << "item " << c.selected;
    }
}

TEST_F(StepperTest, AnExceptionFromTheCameraViewAbandonsTheChange) {
    popup.setCurrentIndex(2);
    view.throwOnOpen = true;
    // Value 0 points at "E". The name is set before the open throws, and the test expects no open
    // to be recorded and the pop-up to stay on item 2.
    stepper.setLumoraStepperIndex(0);
    EXPECT_EQ(view.calls, QStringList({"set E"}));
    EXPECT_EQ(popup.currentIndex(), 2) << "the selection stays";
}

TEST_F(StepperTest, ChoosingAnEffectItemOpensItByItsTitle) {
    // Item 4 is "C". An activated effect item is opened by its title, not privately.
    emit popup.activated(4);
    EXPECT_EQ(view.calls, QStringList({"open title C"}));
    view.calls.clear();
    emit popup.activated(0);  // the pop-up's own item is not the stepper's
    EXPECT_TRUE(view.calls.isEmpty());
    // A name from the loader's menu is opened privately, without going through the pop-up.
    stepper.qfxbundleMenuChangedCompositionName(nullptr, "B");
    EXPECT_EQ(view.calls, QStringList({"open B privately"}));
}

}  // namespace
