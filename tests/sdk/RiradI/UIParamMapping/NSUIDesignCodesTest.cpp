/*
 * Tests NSUIDesignCodes, the text form of a settings dictionary: key=value; statements with
 * backslash escapes, one per CRLF line, between "<identifier>.begin;" and "<identifier>.end;"
 * markers. Writer tests check sorting, markers and how non-string values become text; reader tests
 * check how statements split, how raw line breaks inside values vanish and which texts count as
 * whole; round-trip tests check that any dictionary returns with every value as its string. Lines
 * builds expected texts, and Parse reads a text into a fresh object with the default title and
 * identifier.
 */
#include <RiradI/UIParamMapping/NSUIDesignCodes.h>

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

QString Lines(std::initializer_list<const char *> lines) {
    QString text;
    // Puts a CRLF after every line, the last one included, as the writer does.
    for (const char *line : lines) text += QString::fromUtf8(line) + QStringLiteral("\r\n");
    return text;
}

QVariantMap Parse(const QString &text, bool *stored = nullptr) {
    NSUIDesignCodes codes(QString(), NSUIDesignCodes::kDefaultTitle, NSUIDesignCodes::kDefaultIdentifier);
    // In every case below this is true exactly when the resulting dictionary is not empty.
    const bool result = codes.setCodeString(text);
    if (stored) *stored = result;
    return codes.codeDictionary();
}

TEST(NSUIDesignCodesWriter, WritesSortedLinesBetweenMarkers) {
    // Keys sort by code point, so upper case comes first: A, then a, then b.
    EXPECT_EQ(NSUIDesignCodes::codeStringFromDictionary({{"b", 2}, {"A", "x y"}}),
              Lines({"com.tarvex.bookmark.begin;", "A=x y;", "b=2;", "com.tarvex.bookmark.end;"}));
    EXPECT_EQ(NSUIDesignCodes::codeStringFromDictionary({{"b", 2}, {"A", 1}, {"a", 3}}),
              Lines({"com.tarvex.bookmark.begin;", "A=1;", "a=3;", "b=2;", "com.tarvex.bookmark.end;"}));
    EXPECT_EQ(NSUIDesignCodes::codeStringFromDictionary({}, "x"), Lines({"x.begin;", "x.end;"}));
    // An empty identifier still writes both markers, as .begin; and .end;.
    EXPECT_EQ(NSUIDesignCodes::codeStringFromDictionary({}, ""), Lines({".begin;", ".end;"}));
    EXPECT_EQ(NSUIDesignCodes::beginCodeMarker("id"), "id.begin;\r\n");
    EXPECT_EQ(NSUIDesignCodes::endCodeMarker("id"), "id.end;\r\n");
    // A value that cannot be had is reported and left out.
    EXPECT_EQ(NSUIDesignCodes::codeStringFromDictionary({{"gone", QVariant()}, {"k", "v"}}, "i"),
              Lines({"i.begin;", "k=v;", "i.end;"}));
}

TEST(NSUIDesignCodesWriter, WritesNonStringValuesAsText) {
    const struct {
        QVariant value;
        const char *text;
    } cases[] = {
        {QVariant(1), "1"},
        {QVariant(true), "1"},
        {QVariant(false), "0"},
        {QVariant(0.25), "0.25"},
        {QVariant(-3LL), "-3"},
        {QVariant(QVariantList{1, "a;b"}), "[1,\"a\\;b\"]"},
        {QVariant(QVariantMap{{"k", "v=w"}}), "{\"k\":\"v\\=w\"}"},
        {QVariant(QByteArray("\x01\xff", 2)), "<01 ff>"},
    };
    // Booleans become 1 and 0, lists and maps compact JSON with ; and = still escaped inside, and
    // byte arrays hex pairs in angle brackets.
    for (const auto &c : cases) {
        const QString code = NSUIDesignCodes::codeStringFromDictionary({{"key", c.value}}, "i");
        EXPECT_EQ(code, Lines({"i.begin;", (std::string("key=") + c.text + ";").c_str(), "i.end;"}))
            << c.value.typeName();
    }
}

TEST(NSUIDesignCodesReader, ReadsStatementsAsTheyAlwaysWere) {
    const struct {
        QString text;
        QVariantMap expected;
        bool stored;
    } cases[] = {
        {Lines({"com.tarvex.bookmark.begin;", "x=1;", "y=2;", "com.tarvex.bookmark.end;"}),
         {{"x", "1"}, {"y", "2"}}, true},
        {"x=1;y=2", {{"x", "1"}, {"y", "2"}}, true},
        {"a=b=c;", {}, false},
        {"k= v ;", {{"k", " v "}}, true},
        {"x=1\r\n2;", {{"x", "12"}}, true},
        {"x=1\r2\n3;", {{"x", "123"}}, true},
        {Lines({"com.tarvex.bookmark.begin;", "com.tarvex.bookmark.end;"}), {}, false},
        {"=;", {{"", ""}}, true},
        {"k=1;k=2;", {{"k", "2"}}, true},
        {"other.begin;z=9;other.end;", {{"z", "9"}}, true},
        // Legacy text with backslashes that are no escape reads unchanged.
        {"path=C:\\temp\\x;re=a\\d+;", {{"path", "C:\\temp\\x"}, {"re", "a\\d+"}}, true},
        {"end=back\\", {{"end", "back\\"}}, true},
        {"", {}, false},
    };
    // Worked cases: "a=b=c;" has two unescaped = signs and is dropped; spaces around a value stay;
    // CR and LF inside a value vanish, so 1\r2\n3 reads as 123; a later key replaces an earlier
    // one; markers of any identifier are skipped; a backslash that escapes nothing stays; a last
    // statement without ; is still read.
    for (const auto &c : cases) {
        bool stored = false;
        EXPECT_EQ(Parse(c.text, &stored), c.expected) << c.text.toStdString();
        EXPECT_EQ(stored, c.stored) << c.text.toStdString();
    }
}

// A text is whole from its begin marker to its end marker's ";": one cut short anywhere, in
// the middle of a line too, is not, whatever entries it still holds.
TEST(NSUIDesignCodesReader, TellsAWholeTextFromOneCutShort) {
    // A two-entry look under the default identifier, which the cases cut short or wrap to probe
    // isWhole.
    const QString look = Lines({"com.tarvex.bookmark.begin;", "camera.draw.angle=0.25;", "camera.draw.scale.xy=0.5;",
                                "com.tarvex.bookmark.end;"});
    const struct {
        const char *name;
        QString text;
        bool whole;
    } cases[] = {
        {"a look as written", look, true},
        {"without its last line break", look.chopped(2), true},
        {"with white space around", "\n  " + look + " \t\n", true},
        {"another identifier", Lines({"my.look.begin;", "x=1;", "my.look.end;"}), true},
        {"markers alone", Lines({"id.begin;", "id.end;"}), true},
        {"an empty identifier", Lines({".begin;", "k=v;", ".end;"}), true},
        {"cut in the middle of a line", look.left(look.indexOf("0.5") + 2), false},
        {"cut after a line", look.left(look.indexOf("com.tarvex.bookmark.end")), false},
        {"cut inside the end marker", look.left(look.indexOf(".end;") + 3), false},
        {"the end marker without its ;", look.left(look.lastIndexOf(';')), false},
        {"markers of two identifiers", Lines({"a.begin;", "x=1;", "b.end;"}), false},
        {"no begin marker", Lines({"x=1;", "com.tarvex.bookmark.end;"}), false},
        {"text after the end marker", look + "x=2;", false},
        {"an entry for a marker", Lines({"k=id.begin;", "x=1;", "k=id.end;"}), false},
        {"statements alone", "x=1;y=2;", false},
        {"prose", "hello world", false},
        {"nothing", "", false},
    };
    // Wholeness rests on matching markers, not on entries: markers alone are whole, statements
    // alone are not.
    for (const auto &c : cases) {
        NSUIDesignCodes codes(c.text, "t", "i");
        EXPECT_EQ(codes.isWhole(), c.whole) << c.name;
    }
    NSUIDesignCodes codes(look, "t", "i");
    // A null text is refused, and the earlier text still counts as whole.
    EXPECT_FALSE(codes.setCodeString(QString())) << "a null text changes nothing";
    EXPECT_TRUE(codes.isWhole());
}

TEST(NSUIDesignCodesReader, NullTextKeepsTheDictionary) {
    NSUIDesignCodes codes("a=1;", "t", "i");
    EXPECT_FALSE(codes.setCodeString(QString()));
    EXPECT_EQ(codes.codeDictionary(), (QVariantMap{{"a", "1"}}));
    // A non-null text without entries does replace the dictionary, leaving it empty, though the
    // call answers false.
    EXPECT_FALSE(codes.setCodeString("nothing here"));
    EXPECT_TRUE(codes.codeDictionary().isEmpty());
}

TEST(NSUIDesignCodesRoundTrip, EveryDictionaryComesBackAsStrings) {
    const QVariantMap cases[] = {
        {},
        {{"bookmark.version", 1}, {"camera.interpolation.time", 0.5}},
        {{"a=b", "c=d"}, {"semi;colon", "x;y;"}, {"trailing\\", "\\"}},
        {{"lines", "one\r\ntwo\nthree\rfour"}, {"crlf", "\r\n"}},
        {{"text", QString::fromUtf8("Grüße – 日本語 ✓")}, {QString::fromUtf8("clé"), "é=è;"}},
        {{"escapes", "\\;\\=\\r\\n"}, {"empty", ""}, {"", "empty key"}},
        {{"b", "2"}, {"A", "x y"}, {"a", "3"}},
    };
    for (const QVariantMap &dictionary : cases) {
        QVariantMap asStrings;
        for (auto it = dictionary.begin(); it != dictionary.end(); ++it)
            asStrings.insert(it.key(), NSUIDesignCodes::valueString(it.value()));
        const auto codes = NSUIDesignCodes::codesWithCodeDictionary(dictionary);
        ASSERT_NE(codes, nullptr);
        EXPECT_EQ(codes->codeDictionary(), asStrings);
        const QString text = codes->codeString();
        EXPECT_EQ(Parse(text), asStrings);
        EXPECT_TRUE(NSUIDesignCodes(text, "t", "i").isWhole());
        // The text keeps its line structure: one line per entry plus the markers.
        EXPECT_EQ(text.count(QStringLiteral("\r\n")), dictionary.size() + 2);
        // Counting lone CRs too shows that no CR from a value survives unescaped.
        EXPECT_EQ(text.count(QLatin1Char('\r')), dictionary.size() + 2);
    }
}

TEST(NSUIDesignCodes, ConstructorsAndAccessors) {
    auto codes = NSUIDesignCodes::codesWithCodeString("x=1;");
    // Without a title or identifier the defaults apply, Bookmark and com.tarvex.bookmark.
    EXPECT_EQ(codes->title(), "Bookmark");
    EXPECT_EQ(codes->identifier(), "com.tarvex.bookmark");
    EXPECT_EQ(codes->objectForKey("x"), QVariant("1"));
    EXPECT_FALSE(codes->objectForKey("y").isValid());
    EXPECT_EQ(codes->description(), "<NSUIDesignCodes title:Bookmark>");

    // A text without entries still yields an object, with an empty dictionary.
    auto titled = NSUIDesignCodes::codesWithCodeString("nothing", "Mine", "org.x");
    ASSERT_NE(titled, nullptr);
    EXPECT_TRUE(titled->codeDictionary().isEmpty());
    EXPECT_EQ(titled->beginCodeMarker(), "org.x.begin;\r\n");
    titled->setCodeDictionary({{"n", 3}});
    // setCodeDictionary stores values as strings: 3 becomes "3".
    EXPECT_EQ(titled->codeDictionary(), (QVariantMap{{"n", "3"}}));
    EXPECT_EQ(titled->codeString(), Lines({"org.x.begin;", "n=3;", "org.x.end;"}));
}

TEST(NSUIDesignCodesRequirements, BooleanVersionAndNumberTests) {
    NSUIDesignCodes codes("yes=yes;two=2;zero=0;v=2.1;v5=2.0.5;v4=2.0.4;n=10;f=2.5;", "t", "i");
    // hasBooleanValue(key, value) is true when the entry's truth equals value: "yes" and "2" count
    // as true, "0" as false, and an absent key never matches.
    EXPECT_TRUE(codes.hasBooleanValue("yes", false));
    EXPECT_FALSE(codes.hasBooleanValue("yes", true));
    EXPECT_TRUE(codes.hasBooleanValue("two", true));
    EXPECT_TRUE(codes.hasBooleanValue("zero", false));
    EXPECT_FALSE(codes.hasBooleanValue("absent", false));
    EXPECT_FALSE(codes.hasBooleanValue("absent", true));

    // True when the stored version is newer than the given one, compared part by part: 2.0.5
    // exceeds 2.0.4, while 2.0.4 exceeds neither 2.0.4 nor 2.1; an absent key demands nothing.
    EXPECT_TRUE(codes.isVersionRequiredAndNotMet("v5", "2.0.4"));
    EXPECT_TRUE(codes.isVersionRequiredAndNotMet("v", "2.0.4"));  // 2.1 is newer than 2.0.4
    EXPECT_FALSE(codes.isVersionRequiredAndNotMet("v4", "2.0.4"));
    EXPECT_FALSE(codes.isVersionRequiredAndNotMet("v4", "2.1"));
    EXPECT_FALSE(codes.isVersionRequiredAndNotMet("absent", "0"));

    EXPECT_TRUE(codes.isDoubleValueRequiredAndNotMet("n", 2));  // 10 is more than 2
    // Equal meets the requirement, as with f at 2.5 below; only a stored value above the given one
    // fails, and an absent key never does.
    EXPECT_FALSE(codes.isDoubleValueRequiredAndNotMet("n", 10));
    EXPECT_FALSE(codes.isDoubleValueRequiredAndNotMet("f", 2.5));
    EXPECT_TRUE(codes.isDoubleValueRequiredAndNotMet("f", 2.4));
    EXPECT_FALSE(codes.isDoubleValueRequiredAndNotMet("absent", -1));
}

}  // namespace
