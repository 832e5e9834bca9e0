/*
 * Tests the table-driven mapping between named parameters and UI controls: ParamMapping takes a
 * row table, binds controls by name, and moves values both ways through the getter and setter
 * selectors each row names, pass by pass and through an optional transformer. Fake controls write
 * every setter call to a shared log, so the tests check the order and content of writes by
 * comparing that log. Other tests call NSParamMapping's selector vocabulary directly on colour
 * wells, sliders, pop-ups, segmented controls and buttons, and also cover the colour lock, the
 * colour-wheel scheme and the value transformers. The colour lock is static, so each fixture
 * clears it before and after every test.
 */
#include <RiradI/UIParamMapping/NSUIParamMapping.h>

#include <AppKit/NSButton.h>
#include <Foundation/NSException.h>
#include <RiradI/UICocoaColor/NSColorWellWithAlpha.h>
#include <RiradI/UICocoaColor/UFColorWheelController.h>
#include <dispatch/dispatch.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QSlider>

#include <memory>
#include <vector>

#include "sdk/CoreX/CoreMachDebugLogTestSupport.h"
#include "sdk/RiradI/RiradITestApplication.h"

namespace {

using Log = std::vector<QString>;

// A control of the camera view's kind: named getters and setters of its own, each call of a
// setter logged as "<name>=<value>".
class FakeControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool timeMirrored READ timeMirrored WRITE setTimeMirrored)
    Q_PROPERTY(double inputEffectTime READ inputEffectTime WRITE setInputEffectTime)
public:
    // The log is not owned; the fixture declares it before the controls, so it outlives them.
    FakeControl(Log *log, QString name) : mLog(log), mName(std::move(name)) {}

    // Name-like getters return the last recorded value, which starts as "text"; this is why the
    // bookmark.refines row reads back "text" when nothing has set it.
    Q_INVOKABLE QString nameParamValue() const { return mText; }
    Q_INVOKABLE void setNameParamValue(const QString &text) { record(text); }
    Q_INVOKABLE QString compositionRefinesParamValue() const { return mText; }
    Q_INVOKABLE void setCompositionRefinesParamValue(const QString &text) { record(text); }
    // A fixed answer lets the requires.version row read back a known value even though the mapping
    // never sets that row.
    Q_INVOKABLE QString applicationVersion() const { return QStringLiteral("2.0.4"); }
    // Logs like any other setter, so a row that should not be set shows up in the log if it ever
    // is; camera.broadcast.enabled reaches this setter, but requires.version does not.
    Q_INVOKABLE void setReadOnlyParam(const QVariant &value) { record(value.toString()); }
    Q_INVOKABLE void setFilterStringValue(const QString &text) { record(text); }
    // Answers an invalid QVariant, so the camera.nil.value row stores nothing when the settings
    // are read.
    Q_INVOKABLE QVariant nilParamValue() const { return QVariant(); }
    // Raises before record(), so this row leaves no log entry; the mapping has to contain the
    // exception so that later rows still get set.
    Q_INVOKABLE void setRaisingParam(const QString &) {
        NSException::raise(NSInvalidArgumentException, QStringLiteral("bad value"));
    }

    bool timeMirrored() const { return mMirrored; }
    // The table names this property through "timeMirrored" and "setTimeMirrored:" with a BOOL
    // transformer; "TRUE" in a dictionary becomes true here and is logged as "YES".
    void setTimeMirrored(bool mirrored) {
        mMirrored = mirrored;
        record(mirrored ? QStringLiteral("YES") : QStringLiteral("NO"));
    }
    double inputEffectTime() const { return mTime; }
    // QString::number gives the short form, so setting 0.5 logs "camera.interpolation.time=0.5".
    void setInputEffectTime(double time) {
        mTime = time;
        record(QString::number(time));
    }

    // Shared by both name-like getter pairs; record() overwrites it, so a getter reads back
    // whatever was last set.
    QString mText = QStringLiteral("text");

private:
    // Stores the value before logging it, so a read after a set returns the new value.
    void record(const QString &value) {
        mText = value;
        mLog->push_back(mName + QLatin1Char('=') + value);
    }
    Log *mLog;
    QString mName;
    bool mMirrored = false;
    // Read through the NSNumber transformer, this initial value appears in the settings as "0.25".
    double mTime = 0.25;
};

// A control with the NSControl values as properties.
class ValueControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(int intValue MEMBER intValue)
    Q_PROPERTY(float floatValue MEMBER floatValue)
    Q_PROPERTY(double doubleValue MEMBER doubleValue)
    Q_PROPERTY(QObject *target MEMBER target)
    Q_PROPERTY(QByteArray action MEMBER action)
public:
    // These properties are exposed as MEMBER, so the mapping's intParam, floatParam and
    // doubleParam vocabulary can reach them through the meta-object system.
    int intValue = 0;
    float floatValue = 0;
    double doubleValue = 0;
    // target and action are what paramTargetActionWithObject uses; clearing the action stops any
    // firing.
    QObject *target = nullptr;
    QByteArray action;
};

// The segmented control of the control kit, as far as the mapping needs it.
class NSSegmentedControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectedSegment MEMBER selectedSegment)
public:
    // Read and written by the intParam vocabulary, just as a pop-up's current index is.
    int selectedSegment = 0;
};

// Records each sender it is called with, so a test can count how many times an action fired and
// check who sent it.
class ActionTarget : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void controlChanged(QObject *sender) { senders.push_back(sender); }
    std::vector<QObject *> senders;
};

// The columns are kind, pass, name, getter, setter selector and transformer type word; the test
// reads kind and pass from the first two. The all-null row ends the table and is not counted,
// which leaves 19 rows. The rows cover kinds 1 to 3 and passes 0 to 4, and they include rows that
// stay unbound, a row that reads nil and a row whose setter raises.
const ParamMappingRow kTable[] = {
    {3, 0, "bookmark.refines", "compositionRefinesParamValue", "setCompositionRefinesParamValue:", nullptr},
    {1, 2, "requires.version", "applicationVersion", "setReadOnlyParam:", nullptr},
    {2, 2, "camera.broadcast.enabled", "writeOnlyParam", "setReadOnlyParam:", nullptr},
    {3, 1, "camera.background.picture.menu", "nameParamValue", "setNameParamValue:", nullptr},
    {3, 2, "camera.background.picture.path", "nameParamValue", "setNameParamValue:", nullptr},
    {3, 2, "camera.background.color.rgba", "color4DParam", "setColor4DParam:", nullptr},
    {3, 2, "camera.interpolation.mirror", "timeMirrored", "setTimeMirrored:", "BOOL"},
    {3, 2, "camera.interpolation.time", "inputEffectTime", "setInputEffectTime:", "NSNumber"},
    {2, 3, "camera.filter.vertical.values", "writeOnlyParam", "setFilterStringValue:", nullptr},
    {3, 4, "camera.filter.vertical.savesamplevalues", "nameParamValue", "setNameParamValue:", nullptr},
    {3, 1, "video.input.tint.picture.menu", "nameParamValue", "setNameParamValue:", nullptr},
    {3, 2, "video.input.tint.amount", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.tint.level", "floatParam", "setFloatParam:", "float"},
    {3, 4, "video.input.tint.color.one", "color4DParam", "setColor4DParam:", nullptr},
    {3, 2, "video.input.tint", "nameParamValue", "setNameParamValue:", nullptr},
    {3, 2, "camera.unbound.amount", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "camera.unbound.mirror", "timeMirrored", "setTimeMirrored:", "BOOL"},
    {3, 2, "camera.nil.value", "nilParamValue", "setNameParamValue:", "NSNumber"},
    {3, 2, "camera.raising", "nameParamValue", "setRaisingParam:", nullptr},
    {0, 0, nullptr, nullptr, nullptr, nullptr},
};

class ParamMappingTest : public ::testing::Test, riradi_test::WithApplication {
protected:
    // Every named row except the camera.unbound.* rows, the colour rows and the two tint number
    // rows gets a FakeControl of its own; the colour wells and ValueControls are bound below. The
    // camera.unbound.* rows stay unbound on purpose.
    void SetUp() override {
        riradi_test::Application();
        NSParamMapping::setColorParamsLocked(false);
        for (const char *name : {"bookmark.refines", "requires.version", "camera.broadcast.enabled",
                                 "camera.background.picture.menu", "camera.background.picture.path",
                                 "camera.interpolation.mirror", "camera.interpolation.time",
                                 "camera.filter.vertical.values", "camera.filter.vertical.savesamplevalues",
                                 "video.input.tint.picture.menu", "video.input.tint", "camera.nil.value",
                                 "camera.raising"}) {
            // Each control carries its row's name, so each log entry shows which row was set.
            controls.push_back(std::make_unique<FakeControl>(&log, QString::fromUtf8(name)));
            mapping.SetParamControl(QString::fromUtf8(name), controls.back().get());
        }
        // These starting values are what KindsDecideWhatIsSetAndWhatIsRead reads back: 0.5 grey
        // becomes "rgba(0.5,0.5,0.5,1.0)", and 0.5 with the float transformer becomes "0.500000".
        background.setColor(QColor::fromRgbF(0.5, 0.5, 0.5, 1.0));
        tint.setColor(QColor::fromRgbF(1, 0, 0, 1));
        tintAmount.floatValue = 0.75f;
        tintLevel.floatValue = 0.5f;
        mapping.SetParamControl("camera.background.color.rgba", &background);
        mapping.SetParamControl("video.input.tint.color.one", &tint);
        mapping.SetParamControl("video.input.tint.amount", &tintAmount);
        mapping.SetParamControl("video.input.tint.level", &tintLevel);
    }
    void TearDown() override { NSParamMapping::setColorParamsLocked(false); }

    // Returns the index of the first log entry equal to entry, or -1 when there is none.
    qsizetype Position(const QString &entry) const {
        const auto found = std::find(log.begin(), log.end(), entry);
        return found == log.end() ? -1 : found - log.begin();
    }

    // Members are destroyed in reverse order: mapping goes first, then the wells and controls, and
    // the log goes last, so no control is left pointing at a destroyed log.
    Log log;
    std::vector<std::unique_ptr<FakeControl>> controls;
    NSColorWell background;
    NSColorWell tint;
    ValueControl tintAmount;
    ValueControl tintLevel;
    ParamMapping mapping{kTable};
};

TEST_F(ParamMappingTest, LooksUpRowsWithoutRegardToCase) {
    EXPECT_EQ(mapping.Count(), 19u);
    // A null table yields an empty mapping rather than a crash.
    EXPECT_EQ(ParamMapping(nullptr).Count(), 0u);
    // The lookup ignores case but returns the name as the table spells it.
    const ParamMapping::Param row = mapping.FindParam("VIDEO.INPUT.TINT.AMOUNT");
    EXPECT_EQ(row.name, "video.input.tint.amount");
    EXPECT_EQ(row.kind, 3);
    EXPECT_EQ(row.pass, 2);
    EXPECT_EQ(row.control, &tintAmount);
    EXPECT_EQ(row.getter, "floatParam");
    // A type word and the transformer's class name lead to the same transformer instance.
    EXPECT_EQ(mapping.FindParam("camera.interpolation.mirror").transformer,
              NSUIParamTransformer::transformerNamed("BOOLParamTransformer"));

    // A name not in the table binds nothing and reads nil.
    ValueControl stray;
    // A name that is not in the table is ignored, and no row is created for it.
    mapping.SetParamControl("no.such.param", &stray);
    EXPECT_EQ(mapping.GetParamControl("no.such.param"), nullptr);
    EXPECT_FALSE(mapping.GetParamValueByName("no.such.param").isValid());
    // An empty name finds nothing and gives a row with an empty name.
    EXPECT_TRUE(mapping.FindParam(QString()).name.isEmpty());
    // Binding nullptr leaves the row unbound.
    mapping.SetParamControl("camera.unbound.amount", nullptr);
    EXPECT_EQ(mapping.GetParamControl("camera.unbound.amount"), nullptr);

    EXPECT_EQ(mapping.GetParamValueByName("requires.version"), QVariant("2.0.4"));
    EXPECT_FALSE(mapping.GetParamValueByName("camera.broadcast.enabled").isValid());  // write-only
    EXPECT_FALSE(mapping.GetParamValueByName("camera.unbound.amount").isValid());
}

TEST_F(ParamMappingTest, SetsPassByPassWhateverTheDictionaryOrder) {
    // The keys are listed out of pass order; the expected log shows that the mapping sorts by pass
    // first, then by key within each pass: picture.path comes before interpolation.mirror, which
    // comes before interpolation.time.
    mapping.SetParamsFromDictionary({
        {"video.input.tint.color.one", "rgba(0,0,1,1)"},
        {"camera.filter.vertical.savesamplevalues", "on"},
        {"camera.filter.vertical.values", "0 0.5 1"},
        {"camera.background.picture.path", "/pictures/a.png"},
        {"camera.background.picture.menu", "Pictures"},
        {"bookmark.refines", "defaults"},
        {"camera.interpolation.mirror", "TRUE"},
        {"camera.interpolation.time", "0.5"},
    });
    const Log expected = {
        "bookmark.refines=defaults",                    // pass 0
        "camera.background.picture.menu=Pictures",      // pass 1
        "camera.background.picture.path=/pictures/a.png",  // pass 2, in key order
        "camera.interpolation.mirror=YES",
        "camera.interpolation.time=0.5",
        "camera.filter.vertical.values=0 0.5 1",        // pass 3
        "camera.filter.vertical.savesamplevalues=on",   // pass 4
    };
    EXPECT_EQ(log, expected);
    // The tint colour well does not log, so its pass-4 write is checked through the well's own
    // colour.
    EXPECT_NEAR(tint.getColor4D().blue, 1.0f, 1e-3);  // colours in pass 4
    EXPECT_NEAR(tint.getColor4D().red, 0.0f, 1e-3);
}

TEST_F(ParamMappingTest, KindsDecideWhatIsSetAndWhatIsRead) {
    // Upper-case keys still match their rows. unknown.key and the unbound row are skipped, and
    // requires.version (kind 1) is never set, while camera.broadcast.enabled (kind 2) is.
    mapping.SetParamsFromDictionary({{"REQUIRES.VERSION", "9.9"},
                                     {"camera.broadcast.enabled", "1"},
                                     {"camera.unbound.amount", "0.5"},
                                     {"unknown.key", "x"},
                                     {"VIDEO.INPUT.TINT.AMOUNT", "0.25"}});
    EXPECT_EQ(log, Log({"camera.broadcast.enabled=1"}));  // read-only never set, write-only set
    EXPECT_FLOAT_EQ(tintAmount.floatValue, 0.25f);

    QVariantMap settings;
    mapping.AddParamsToDictionary(settings);
    EXPECT_EQ(settings.value("requires.version"), QVariant("2.0.4"));
    EXPECT_EQ(settings.value("bookmark.refines"), QVariant("text"));
    EXPECT_EQ(settings.value("camera.interpolation.mirror"), QVariant("false"));
    EXPECT_EQ(settings.value("camera.interpolation.time"), QVariant("0.25"));
    // This row has no transformer, so only the float value is compared and not its text form.
    EXPECT_EQ(settings.value("video.input.tint.amount").toFloat(), 0.25f);
    // The float transformer always writes six decimals.
    EXPECT_EQ(settings.value("video.input.tint.level"), QVariant("0.500000"));
    EXPECT_EQ(settings.value("camera.background.color.rgba"), QVariant("rgba(0.5,0.5,0.5,1.0)"));
    EXPECT_EQ(settings.value("video.input.tint.color.one"), QVariant("rgba(1.0,0.0,0.0,1.0)"));
    // Write-only, unbound and nil rows store nothing: no "(null)", "false" or "0.000000".
    for (const char *absent : {"camera.broadcast.enabled", "camera.filter.vertical.values",
                               "camera.unbound.amount", "camera.unbound.mirror", "camera.nil.value"})
        EXPECT_FALSE(settings.contains(absent)) << absent;
    // No stored value may show up as the text "(null)".
    for (auto it = settings.begin(); it != settings.end(); ++it)
        EXPECT_NE(it.value().toString(), "(null)") << it.key().toStdString();
}

// The debug log in a file for the time of a test, inside a test of another fixture.
struct DebugLogInFile : corex_test::DebugLogFileTest {
    // Runs the other fixture's SetUp and TearDown from the constructor and destructor. TestBody is
    // overridden only because testing::Test declares it pure virtual.
    DebugLogInFile() { SetUp(); }
    ~DebugLogInFile() override { TearDown(); }
    void TestBody() override {}
    using corex_test::DebugLogFileTest::LogText;
};

// Reading the settings (Copy Look as Text, every bookmark) traces each row in the debug log;
// nothing of it reaches standard error, where a user who started the program from a terminal
// would get a screenful for each copy.
TEST_F(ParamMappingTest, ReadingTheSettingsTracesToTheDebugLogNotToStandardError) {
    // Created first and destroyed last, so the debug log file covers the whole test.
    DebugLogInFile debugLog;
    std::string printed;
    QVariantMap settings;
    {
        // Scoped so that standard error is restored, and its text collected, before the checks
        // run.
        corex_test::CapturedOutput standardError(STDERR_FILENO);
        mapping.AddParamsToDictionary(settings);
        mapping.AddParamsWithPrefixToDictionary(&settings, "video.input.tint.");
        printed = standardError.Text();
    }
    EXPECT_EQ(printed, "");
    ASSERT_FALSE(settings.isEmpty());
    const std::string traced = debugLog.LogText();
    EXPECT_NE(traced.find("ParamMapping::AddParamsToDictionary: paramName:video.input.tint.amount"), std::string::npos)
        << traced;
    // The prefixed read traces under its own method name.
    EXPECT_NE(traced.find("ParamMapping::AddParamsWithPrefixToDictionary: paramName:video.input.tint.level"),
              std::string::npos)
        << traced;
}

TEST_F(ParamMappingTest, PrefixSelectsRowsWithoutRegardToCase) {
    // An existing entry survives; QVariantMap keeps its keys sorted, which fixes the order checked
    // below.
    QVariantMap settings{{"kept", "1"}};
    mapping.AddParamsWithPrefixToDictionary(&settings, "VIDEO.INPUT.TINT.");
    QStringList keys = settings.keys();
    EXPECT_EQ(keys, QStringList({"kept", "video.input.tint.amount", "video.input.tint.color.one",
                                 "video.input.tint.level", "video.input.tint.picture.menu"}));
    // "video.input.tint" is shorter than the prefix and does not match.
    mapping.AddParamsWithPrefixToDictionary(nullptr, "video.");
    QVariantMap untouched;
    // An empty prefix adds nothing.
    mapping.AddParamsWithPrefixToDictionary(&untouched, QString());
    EXPECT_TRUE(untouched.isEmpty());
    // A prefix that matches only unbound rows adds nothing.
    mapping.AddParamsWithPrefixToDictionary(&untouched, "camera.unbound.");
    EXPECT_TRUE(untouched.isEmpty());
}

TEST_F(ParamMappingTest, ASetterThatRaisesDoesNotStopTheOthers) {
    // Both rows are in pass 2, and "camera.raising" sorts first, so the raising setter runs before
    // the other and must not stop it.
    mapping.SetParamsFromDictionary({{"camera.raising", "x"}, {"video.input.tint", "after"}});
    EXPECT_EQ(log, Log({"video.input.tint=after"}));
}

TEST_F(ParamMappingTest, AControlThatGoesAwayIsUnbound) {
    {
        ValueControl shortLived;
        // The mapping notices when a bound control is destroyed and unbinds it, so the later set
        // and read below never touch the freed object.
        mapping.SetParamControl("camera.unbound.amount", &shortLived);
        EXPECT_EQ(mapping.GetParamControl("camera.unbound.amount"), &shortLived);
    }
    EXPECT_EQ(mapping.GetParamControl("camera.unbound.amount"), nullptr);
    mapping.SetParamsFromDictionary({{"camera.unbound.amount", "0.5"}});
    QVariantMap settings;
    mapping.AddParamsToDictionary(settings);
    EXPECT_FALSE(settings.contains("camera.unbound.amount"));
}

TEST(NSUIParamTransformers, ConvertBothWays) {
    // Each type word used in the table maps to a transformer; an unknown word or a null word gives
    // nullptr.
    const NSUIParamTransformer *boolean = NSUIParamTransformer::transformerForTypeWord("BOOL");
    const NSUIParamTransformer *number = NSUIParamTransformer::transformerForTypeWord("NSNumber");
    const NSUIParamTransformer *real = NSUIParamTransformer::transformerForTypeWord("float");
    ASSERT_TRUE(boolean && number && real);
    EXPECT_STREQ(boolean->className(), "BOOLParamTransformer");
    EXPECT_EQ(NSUIParamTransformer::transformerForTypeWord("nosuch"), nullptr);
    EXPECT_EQ(NSUIParamTransformer::transformerForTypeWord(nullptr), nullptr);

    const struct {
        const NSUIParamTransformer *transformer;
        QVariant in;
        QVariant toParam;
    } toParam[] = {
        {boolean, true, "true"},      {boolean, false, "false"},    {boolean, 2, "true"},
        {boolean, 0.0, "false"},      {boolean, QVariant(), QVariant()},
        {number, 0.25, "0.25"},       {number, 7, "7"},             {number, QVariant(), QVariant()},
        {real, 0.5f, "0.500000"},     {real, 2, "2.000000"},        {real, QVariant(), QVariant()},
    };
    for (const auto &c : toParam)
        EXPECT_EQ(c.transformer->paramValueFromObjectValue(c.in), c.toParam)
            << c.transformer->className() << " " << c.in.toString().toStdString();

    // Back from parameters, only "true" in any case counts as true, so "yes" is false; invalid
    // input gives false or 0 rather than an invalid value.
    EXPECT_EQ(boolean->objectValueFromParamValue("TRUE"), QVariant(true));
    EXPECT_EQ(boolean->objectValueFromParamValue("yes"), QVariant(false));
    EXPECT_EQ(boolean->objectValueFromParamValue(QVariant()), QVariant(false));
    EXPECT_DOUBLE_EQ(number->objectValueFromParamValue("2.5").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(number->objectValueFromParamValue(QVariant()).toDouble(), 0.0);
    EXPECT_FLOAT_EQ(real->objectValueFromParamValue("1.5").toFloat(), 1.5f);
    EXPECT_FLOAT_EQ(real->objectValueFromParamValue(QVariant()).toFloat(), 0.0f);
}

class ColorParamTest : public ::testing::Test, riradi_test::WithApplication {
protected:
    void SetUp() override {
        riradi_test::Application();
        NSParamMapping::setColorParamsLocked(false);
    }
    void TearDown() override { NSParamMapping::setColorParamsLocked(false); }
    NSColorWell well;
};

// A component is written with the fewest decimals that read back as the same channel: short
// for simple values, and every 8-bit colour (in every channel, alpha too) comes back exactly
// ("rgba(0.0,0.6,0.6,1.0)", one decimal, read #00A0A0 back as #009999).
TEST_F(ColorParamTest, EveryColourWrittenReadsBackAsItWas) {
    // 0xA0 is 160/255 = 0.627450..., which is written as "0.62745"; 0.62745 × 255 = 159.99975,
    // which rounds back to 160. One decimal would give 0.6 × 255 = 153, which is 0x99.
    const struct {
        QColor color;
        const char *rgba, *rgb;
    } cases[] = {
        {QColor::fromRgbF(0.5, 0.5, 0.5, 1), "rgba(0.5,0.5,0.5,1.0)", "rgb(0.5,0.5,0.5)"},
        {QColor::fromRgbF(0.2, 1, 0, 0.5), "rgba(0.2,1.0,0.0,0.5)", "rgb(0.2,1.0,0.0)"},
        {QColor(0x00, 0xA0, 0xA0), "rgba(0.0,0.62745,0.62745,1.0)", "rgb(0.0,0.62745,0.62745)"},
    };
    for (const auto &c : cases) {
        well.setColor(c.color);
        EXPECT_EQ(NSParamMapping::sendGetter(&well, "color4DParam"), QVariant(c.rgba));
        EXPECT_EQ(NSParamMapping::sendGetter(&well, "color3DParam"), QVariant(c.rgb));
    }

    NSColorWell again;
    // Every channel takes all 256 values over the loop: since 7 is odd, (level*7) % 256 visits
    // each blue value once, and alpha follows level.
    for (int level = 0; level < 256; ++level) {
        const QColor color(level, 255 - level, (level * 7) % 256, level);
        well.setColor(color);
        ASSERT_TRUE(NSParamMapping::sendSetter(&again, "setColor4DParam:", NSParamMapping::sendGetter(&well, "color4DParam")));
        EXPECT_EQ(again.color().rgba(), color.rgba()) << NSParamMapping::sendGetter(&well, "color4DParam").toString().toStdString();
        // The 3D form has no alpha, so this colour is opaque and is compared with the well's own
        // colour after the round trip.
        well.setColor(QColor(level, 255 - level, (level * 7) % 256));
        ASSERT_TRUE(NSParamMapping::sendSetter(&again, "setColor3DParam:", NSParamMapping::sendGetter(&well, "color3DParam")));
        EXPECT_EQ(again.color().rgba(), well.color().rgba()) << NSParamMapping::sendGetter(&well, "color3DParam").toString().toStdString();
    }
}

TEST_F(ColorParamTest, ParsesWithDefaultsForMissingFields) {
    // Parsing stops at the first field it cannot read: in "rgba(0.2,x,1,0)" red stays 0.2, the
    // rest fall back to 0, and alpha falls back to 1. A wrong function name gives opaque black,
    // and setColor3DParam: always sets alpha to 1.
    const struct {
        const char *selector;
        QVariant text;
        color_4D expected;
    } cases[] = {
        {"setColor4DParam:", "rgba(1,0,0)", {1, 0, 0, 1}},
        {"setColor4DParam:", "rgba(0.2,0.4,0.6,0.8)", {0.2f, 0.4f, 0.6f, 0.8f}},
        {"setColor4DParam:", "rgba( 0.5, 0.5,1,0.25)", {0.5f, 0.5f, 1, 0.25f}},
        {"setColor4DParam:", "rgba(1.0f,1.0f,1.0f,1.0f)", {1, 1, 1, 1}},
        {"setColor4DParam:", "rgba(0.0f,0.0f,0.0f,1.0f)", {0, 0, 0, 1}},
        {"setColor4DParam:", "rgba(0.2,x,1,0)", {0.2f, 0, 0, 1}},
        {"setColor4DParam:", "rgb(1,1,1,1)", {0, 0, 0, 1}},
        {"setColor4DParam:", "", {0, 0, 0, 1}},
        {"setColor4DParam:", QVariant(), {0, 0, 0, 1}},  // no text: reported, defaults
        {"setColor3DParam:", "rgb(0,1,0.5)", {0, 1, 0.5f, 1}},
        {"setColor3DParam:", "rgb(0.5f,1.0F,0.25f)", {0.5f, 1, 0.25f, 1}},
        {"setColor3DParam:", "rgb(1", {1, 0, 0, 1}},
        {"setColor3DParam:", "rgba(1,1,1)", {0, 0, 0, 1}},
    };
    for (const auto &c : cases) {
        // Each case starts from a non-default grey at half alpha, so the defaults show rather than
        // values left over from the previous case.
        well.setColor(QColor::fromRgbF(0.3, 0.3, 0.3, 0.5));
        ASSERT_TRUE(NSParamMapping::sendSetter(&well, c.selector, c.text));
        const color_4D got = well.getColor4D();
        const std::string what = std::string(c.selector) + " " + c.text.toString().toStdString();
        // 2e-3 just covers 8-bit rounding: half a step is 1/510, about 0.00196.
        EXPECT_NEAR(got.red, c.expected.red, 2e-3) << what;
        EXPECT_NEAR(got.green, c.expected.green, 2e-3) << what;
        EXPECT_NEAR(got.blue, c.expected.blue, 2e-3) << what;
        EXPECT_NEAR(got.alpha, c.expected.alpha, 2e-3) << what;
    }
}

TEST_F(ColorParamTest, LockedColoursOnlyTakeTheAlpha) {
    NSParamMapping::setColorParamsLocked(true);
    EXPECT_TRUE(NSParamMapping::colorParamsLocked());
    well.setColor(QColor::fromRgbF(1, 0, 0, 1));
    // While the lock is on, the colour stays red and only the alpha, 0.5, is taken; the 3D setter
    // then changes nothing at all, alpha included.
    NSParamMapping::sendSetter(&well, "setColor4DParam:", "rgba(0,1,0,0.5)");
    EXPECT_EQ(NSParamMapping::sendGetter(&well, "color4DParam"), QVariant("rgba(1.0,0.0,0.0,0.5)"));
    NSParamMapping::sendSetter(&well, "setColor3DParam:", "rgb(0,0,1)");
    EXPECT_EQ(NSParamMapping::sendGetter(&well, "color4DParam"), QVariant("rgba(1.0,0.0,0.0,0.5)"));
}

TEST_F(ColorParamTest, TheColorizerSchemeIsTheWheelsHueCombinationAndHonoursTheLock) {
    static const ParamMappingRow table[] = {{kParamMappingReadWrite, 4, "color.scheme", "colorSchemeParam",
                                             "setColorSchemeParam:", nullptr},
                                            {0, 0, nullptr, nullptr, nullptr, nullptr}};
    ParamMapping mapping(table);
    UFColorWheelController wheel;
    mapping.SetParamControl("color.scheme", &wheel);
    // The scheme reads as an integer, and it is 0 before anything sets it.
    EXPECT_EQ(mapping.GetParamValueByName("color.scheme"), QVariant(0));

    mapping.SetParamsFromDictionary({{"color.scheme", "3"}});
    EXPECT_EQ(wheel.hueCombination(), 3u);
    const uint counted = wheel.colorChangedCount();
    // New colours are computed on the main queue, so the queue is drained before the count is
    // compared.
    dispatch_main_queue_drain();  // setting the scheme recomputes the colours
    EXPECT_GT(wheel.colorChangedCount(), counted);
    QVariantMap read;
    mapping.AddParamsToDictionary(read);
    EXPECT_EQ(read.value("color.scheme"), QVariant(3));

    NSParamMapping::setColorParamsLocked(true);
    // While the lock is on, setting the scheme is refused and the hue combination stays 3.
    mapping.SetParamsFromDictionary({{"color.scheme", "1"}});
    EXPECT_EQ(wheel.hueCombination(), 3u);
    // Drained so that no queued work outlives the wheel.
    dispatch_main_queue_drain();
}

TEST(NSParamMappingVocabulary, ControlFamilies) {
    riradi_test::Application();
    ValueControl control;
    ActionTarget target;
    control.intValue = 258;  // low byte 2
    EXPECT_EQ(NSParamMapping::sendGetter(&control, "intParam"), QVariant(258));
    // boolParam looks only at the low byte of intValue: 258 has low byte 2, which reads "true",
    // and 256 has low byte 0, which reads "false".
    EXPECT_EQ(NSParamMapping::sendGetter(&control, "boolParam"), QVariant("true"));
    control.intValue = 256;  // low byte 0
    EXPECT_EQ(NSParamMapping::sendGetter(&control, "boolParam"), QVariant("false"));
    NSParamMapping::sendSetter(&control, "setBoolParam:", "True");
    EXPECT_EQ(control.intValue, 1);
    // Only "true" in any case sets 1, so "yes" sets 0.
    NSParamMapping::sendSetter(&control, "setBoolParam:", "yes");
    EXPECT_EQ(control.intValue, 0);
    // Leading digits are parsed, so "42abc" gives 42; an invalid value gives 0.
    NSParamMapping::sendSetter(&control, "setIntParam:", "42abc");
    EXPECT_EQ(control.intValue, 42);
    NSParamMapping::sendSetter(&control, "setIntParam:", QVariant());
    EXPECT_EQ(control.intValue, 0);
    NSParamMapping::sendSetter(&control, "setFloatParam:", "0.5");
    EXPECT_FLOAT_EQ(control.floatValue, 0.5f);
    NSParamMapping::sendSetter(&control, "setDoubleParam:", "0.125");
    EXPECT_DOUBLE_EQ(control.doubleValue, 0.125);
    EXPECT_DOUBLE_EQ(NSParamMapping::sendGetter(&control, "doubleParam").toDouble(), 0.125);
    // writeOnlyParam always reads as an empty string, and setReadOnlyParam: accepts a value but
    // ignores it, still reporting success; unknown selectors fail.
    EXPECT_EQ(NSParamMapping::sendGetter(&control, "writeOnlyParam"), QVariant(""));
    EXPECT_TRUE(NSParamMapping::sendSetter(&control, "setReadOnlyParam:", "ignored"));
    EXPECT_FALSE(NSParamMapping::sendSetter(&control, "setNoSuchParam:", "x"));
    EXPECT_FALSE(NSParamMapping::sendGetter(&control, "noSuchParam").isValid());

    // Sliders and spin boxes answer through their value.
    QSlider slider;
    slider.setRange(0, 100);
    NSParamMapping::sendSetter(&slider, "setIntParam:", "40");
    EXPECT_EQ(slider.value(), 40);
    EXPECT_EQ(NSParamMapping::sendGetter(&slider, "intParam"), QVariant(40));

    // Pop-up buttons and segmented controls select, then fire their action.
    QComboBox popUp;
    popUp.addItems({"a", "b", "c"});
    int activated = -1;
    QObject::connect(&popUp, &QComboBox::activated, [&](int index) { activated = index; });
    // The pop-up selects the index and then emits activated, as a user's choice would.
    NSParamMapping::sendSetter(&popUp, "setIntParam:", "2");
    EXPECT_EQ(popUp.currentIndex(), 2);
    EXPECT_EQ(activated, 2);
    EXPECT_EQ(NSParamMapping::sendGetter(&popUp, "intParam"), QVariant(2));

    NSSegmentedControl segments;
    NSParamMapping::sendSetter(&segments, "setIntParam:", 3);
    EXPECT_EQ(segments.selectedSegment, 3);
    EXPECT_EQ(NSParamMapping::sendGetter(&segments, "intParam"), QVariant(3));

    control.target = &target;
    control.action = "controlChanged:";
    // The object's action is sent to its target with the object as sender; once the action is
    // cleared, nothing is sent.
    NSParamMapping::paramTargetActionWithObject(&control, &control);
    ASSERT_EQ(target.senders.size(), 1u);
    EXPECT_EQ(target.senders[0], &control);
    control.action.clear();
    NSParamMapping::paramTargetActionWithObject(&control, &control);
    EXPECT_EQ(target.senders.size(), 1u);
}


// A button takes part as its state in text; setting it fires the cell's action with the
// button once, and a button without a target or action just changes state.
TEST(NSParamMappingVocabulary, ButtonStateIsTextAndSettingItFiresTheAction) {
    riradi_test::Application();
    NSButton button;
    ActionTarget target;
    struct Case {
        const char *text;
        int state;
    };
    // Setting the text "7x" leaves state 1, "" leaves 0, and "-1" gives -1; the getter reads the
    // state back as decimal text.
    for (const Case &c : {Case{"1", 1}, Case{"0", 0}, Case{"-1", -1}, Case{"7x", 1}, Case{"", 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(NSParamMapping::sendSetter(&button, "setButtonStateParam:", QString::fromLatin1(c.text)));
        EXPECT_EQ(button.state(), c.state);
        EXPECT_EQ(NSParamMapping::sendGetter(&button, "buttonStateParam"), QVariant(QString::number(c.state)));
    }
    EXPECT_TRUE(target.senders.empty());

    // Once the cell has a target and action, each set of the state fires the action exactly once,
    // with the button as sender.
    button.cell()->setTarget(&target);
    button.cell()->setAction("controlChanged:");
    NSParamMapping::sendSetter(&button, "setButtonStateParam:", "1");
    ASSERT_EQ(target.senders.size(), 1u);
    EXPECT_EQ(target.senders[0], &button);
    EXPECT_EQ(button.state(), 1);

    // With an empty action, setting the state changes it but fires nothing.
    button.cell()->setAction(QByteArray());
    NSParamMapping::sendSetter(&button, "setButtonStateParam:", "0");
    EXPECT_EQ(target.senders.size(), 1u);
    EXPECT_EQ(button.state(), 0);
}

}  // namespace

#include "NSUIParamMappingTest.moc"
