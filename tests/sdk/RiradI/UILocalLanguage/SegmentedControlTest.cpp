// The segmented control whose labels follow the interface language.
#include <RiradI/UILocalLanguage/UILocalLanguageController.h>
#include <RiradI/UILocalLanguage/UILocalLanguageNSSegmentedControl.h>

#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UIParamMapping/NSUIParamMapping.h>

#include <QToolButton>

#include <gtest/gtest.h>

#include "sdk/RiradI/RiradITestApplication.h"

namespace {

UILocalLanguageController *Controller() { return UILocalLanguageController::language(); }

// The fixture's control starts with three nib labels, and the shared controller's selection is
// emptied before and after each test, so no test sees another's texts.
class LanguageSegments : public ::testing::Test, public riradi_test::WithApplication {
protected:
    void SetUp() override {
        Controller()->setSettingsDictionary({});
        control.setLabels({"Left", "Middle", "Right"});
    }
    void TearDown() override { Controller()->setSettingsDictionary({}); }
    UILocalLanguageNSSegmentedControl control;
};

TEST_F(LanguageSegments, KeyPathsAddressTheFirstSegmentTheyEndWith) {
    const struct {
        const char *keyPath;
        int segment;
    } cases[] = {
        {"seg.test.segment.2.label", 2},
        {"segment.0.label", 0},
        {"seg.test.segment.7.label", -1},  // only 3 segments
        {"seg.test.segment.1.labels", -1},
        {"seg.test.segment.1", -1},
        {"", -1},
    };
    // The segment number is the digits before a final ".label". It is -1 for a number past the
    // third segment, a different last component, no label component, or an empty key path.
    for (const auto &c : cases) EXPECT_EQ(control.isLocalizedSegmentLabelWithKeyPath(c.keyPath), c.segment) << c.keyPath;

    // Other key paths take the control's ordinary key-value coding.
    control.setValueForKeyPath(1, "selectedSegment");
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_EQ(control.valueForKeyPath("selectedSegment").toInt(), 1);
    // Setting an undefined key is expected to be absorbed without throwing.
    EXPECT_NO_THROW(control.setValueForUndefinedKey("x", "noSuchKey"));
}

TEST_F(LanguageSegments, TheFirstBoundLabelStaysAndTheNibLabelBecomesTheDefault) {
    // The first text bound to a segment's ID is kept in defaultLanguage. The ID's US English text
    // and the shown label still come from the nib's "Middle".
    control.setValueForKeyPath(QString("Bound first"), "seg.first.segment.1.label");
    EXPECT_EQ(control.defaultLanguage().value("seg.first.segment.1.label").toString(), "Bound first");
    // The nib's label, not the bound one, is the ID's US English text, and it is what shows.
    EXPECT_EQ(UILocalLanguageController::stringWithID("seg.first.segment.1.label"), "Middle");
    EXPECT_EQ(control.labelForSegment(1), "Middle");

    // A second bind of the same ID leaves "Bound first" in defaultLanguage.
    control.setValueForKeyPath(QString("Bound later"), "seg.first.segment.1.label");
    EXPECT_EQ(control.defaultLanguage().value("seg.first.segment.1.label").toString(), "Bound first");

    // A value that is no text is ignored.
    control.setValueForKeyPath(5, "seg.first.segment.0.label");
    // The integer 5 is no text, so nothing is recorded and segment 0 keeps "Left".
    EXPECT_FALSE(control.defaultLanguage().contains("seg.first.segment.0.label"));
    EXPECT_EQ(control.labelForSegment(0), "Left");

    // Reading answers the ID's text in the selected language, else the label.
    Controller()->setSettingsDictionary({{"seg.first.segment.1.label", "Milieu"}});
    // With "Milieu" selected for the ID, reading the key path gives it. An ID that neither the
    // selection nor the defaults know falls back to segment 2's label, "Right".
    EXPECT_EQ(control.valueForKeyPath("seg.first.segment.1.label").toString(), "Milieu");
    EXPECT_EQ(control.valueForKeyPath("seg.unknown.segment.2.label").toString(), "Right");
}

TEST_F(LanguageSegments, NibListedIDsAreBoundAndRelabelledOnEveryLanguageChange) {
    UILocalLanguageNSSegmentedControl nibControl;
    nibControl.setLabels({"Grid", "List"});
    nibControl.setLocalizedSegmentKeyPaths({"seg.nib.segment.0.label", "seg.nib.segment.1.label"});
    // awakeFromNib binds the listed IDs, and with an empty selection the labels stay the nib's
    // own.
    nibControl.awakeFromNib();
    EXPECT_EQ(nibControl.labels(), (QStringList{"Grid", "List"}));

    Controller()->setSettingsDictionary({{"seg.nib.segment.0.label", "Grille"}, {"seg.nib.segment.1.label", "Liste"}});
    EXPECT_EQ(nibControl.labels(), (QStringList{"Grille", "Liste"}));
    // An ID the new language lacks shows its US English text again.
    Controller()->setSettingsDictionary({{"seg.nib.segment.1.label", "Lista"}});
    // Segment 0's ID is missing from the new selection, so it falls back to its US English text
    // "Grid", while segment 1 takes "Lista".
    EXPECT_EQ(nibControl.labels(), (QStringList{"Grid", "Lista"}));
}

TEST_F(LanguageSegments, SelectionByClickCodeAndParameterMapping) {
    // The class name resolves to the control's meta-object.
    EXPECT_EQ(NSClassFromString("UILocalLanguageNSSegmentedControl"), &UILocalLanguageNSSegmentedControl::staticMetaObject);
    control.segmentButton(2)->click();
    EXPECT_EQ(control.selectedSegment(), 2);
    // The parameter setter and getter map intParam onto the selected segment.
    EXPECT_TRUE(NSParamMapping::sendSetter(&control, "setIntParam:", 1));
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_EQ(NSParamMapping::sendGetter(&control, "intParam").toInt(), 1);
    // A segment number past the three segments leaves no segment selected, which reads back as -1.
    control.setSelectedSegment(9);
    EXPECT_EQ(control.selectedSegment(), -1);
}

}  // namespace
