/*
 * Tests the transformer that turns plain values into attributed strings styled with a fixed-pitch
 * font, and turns them back into plain strings. Forward checks that each forward result is a
 * mutable attributed string and unwraps it; ExpectStyled checks that the font attribute covers the
 * whole text in one run and that the font both measures and reports as fixed-pitch. The cases
 * cover strings, numbers, objects that answer string or stringValue, and values the transformer
 * can only frame with markers and a type name.
 */
#include <RiradI/CocoaFoundation/NSAttributedString_NSCFString_ValueTransformer.h>

#include <Foundation/NSAttributedString.h>
#include <Foundation/NSKeyValueCoding.h>

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>

#include "sdk/RiradI/RiradITestApplication.h"

namespace {

class StringHolder : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QString string() const { return QStringLiteral("held string"); }
};

class StringValueHolder : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QString stringValue() const { return QStringLiteral("held value"); }
};

class Opaque : public QObject {
    Q_OBJECT
};

class ValueTransformerTest : public ::testing::Test, riradi_test::WithApplication {
protected:
    NSAttributedString_NSCFString_ValueTransformer transformer;

    // If the result cannot be read as an attributed string, an empty one is returned, so the later
    // checks fail on content instead of crashing.
    static NSAttributedString Forward(const NSValueTransformer &t, const QVariant &value) {
        const QVariant result = t.transformedValue(value);
        EXPECT_EQ(result.metaType(), QMetaType::fromType<NSMutableAttributedString>());
        return attributedStringFromVariant(result).value_or(NSAttributedString());
    }
    static void ExpectStyled(const NSAttributedString &text) {
        NSRange run;
        const QVariant font = text.attributeAtIndex(NSFontAttributeName, 0, &run);
        ASSERT_TRUE(font.canConvert<QFont>());
        // What the reader sees: narrow and wide letters (and a line of each) take one advance,
        // so that the settings' columns line up; and the font says it is fixed-pitch, which
        // views that lay text out by font kind go by. A family fontconfig lists without a
        // spacing value ("monospace" as Noto Sans Mono) measures equal but is not marked.
        const QFont chosen = font.value<QFont>();
        const QFontMetricsF metrics(chosen);
        // Eight M's set the reference width, and each other line of eight characters must match it
        // exactly.
        const qreal advance = metrics.horizontalAdvance(QStringLiteral("MMMMMMMM"));
        EXPECT_GT(advance, 0);
        for (const char *line : {"iiiiiiii", "WWWWWWWW", "........", "llllllll", "mmmmmmmm"})
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QString::fromLatin1(line)), advance)
                << line << " in " << QFontInfo(chosen).family().toStdString();
        EXPECT_TRUE(QFontInfo(chosen).fixedPitch()) << QFontInfo(chosen).family().toStdString();
        // One run spanning the whole text means the font was applied to every character, not just
        // the first.
        EXPECT_EQ(run, NSMakeRange(0, text.length()));
    }
};

TEST_F(ValueTransformerTest, ForwardGivesStyledAttributedStrings) {
    EXPECT_TRUE(transformer.allowsReverseTransformation());
    EXPECT_EQ(NSAttributedString_NSCFString_ValueTransformer::transformedValueClass(),
              QMetaType::fromType<NSMutableAttributedString>());
    // An invalid value in gives an invalid value out, not an empty string.
    EXPECT_FALSE(transformer.transformedValue(QVariant()).isValid());

    StringHolder holder;
    StringValueHolder valueHolder;
    Opaque opaque;
    const struct {
        QVariant value;
        QString text;
    } cases[] = {
        {QStringLiteral("plain text"), "plain text"},
        {2.5, "2.5"},
        {42, "42"},
        {NSKeyValueCoding::variantFromObject(&holder), "held string"},
        {NSKeyValueCoding::variantFromObject(&valueHolder), "held value"},
    };
    for (const auto &c : cases) {
        const NSAttributedString text = Forward(transformer, c.value);
        EXPECT_EQ(text.string(), c.text);
        ExpectStyled(text);
    }
    // An object answering neither string method comes out framed by "!!!<" and ending with its
    // class name in parentheses; raw bytes are framed the same way with their type name.
    const QString framed = Forward(transformer, NSKeyValueCoding::variantFromObject(&opaque)).string();
    EXPECT_TRUE(framed.startsWith("!!!<"));
    EXPECT_TRUE(framed.endsWith("(Opaque)!!!"));
    const QString data = Forward(transformer, QByteArray("xy")).string();
    EXPECT_TRUE(data.startsWith("!!!") && data.endsWith("(QByteArray)!!!")) << data.toStdString();
}

// Restyling replaces the attributes instead of adding to them: bold is gone from the result, while
// the value passed in keeps bold and gains no font.
TEST_F(ValueTransformerTest, AnImmutableAttributedStringIsRestyledAsACopy) {
    const NSAttributedString original("bold words", {{"NSBold", true}});
    const QVariant value = QVariant::fromValue(original);
    const NSAttributedString styled = Forward(transformer, value);
    EXPECT_EQ(styled.string(), "bold words");
    ExpectStyled(styled);
    EXPECT_FALSE(styled.attributeAtIndex("NSBold", 0).isValid());
    // The value handed in is unchanged.
    EXPECT_EQ(attributedStringFromVariant(value)->attributeAtIndex("NSBold", 0), QVariant(true));
    EXPECT_FALSE(attributedStringFromVariant(value)->attributeAtIndex(NSFontAttributeName, 0).isValid());
}

TEST_F(ValueTransformerTest, ReverseGivesPlainStrings) {
    StringHolder holder;
    StringValueHolder valueHolder;
    Opaque opaque;
    // Reverse returns the text of an attributed string, passes strings through, uses the string
    // methods of objects, prints numbers as text, and frames unknown objects with "###" where
    // forward uses "!!!".
    EXPECT_FALSE(transformer.reverseTransformedValue(QVariant()).isValid());
    EXPECT_EQ(transformer.reverseTransformedValue(QVariant::fromValue(NSMutableAttributedString("edited"))),
              QVariant("edited"));
    EXPECT_EQ(transformer.reverseTransformedValue(QStringLiteral("as is")), QVariant("as is"));
    EXPECT_EQ(transformer.reverseTransformedValue(NSKeyValueCoding::variantFromObject(&holder)),
              QVariant("held string"));
    EXPECT_EQ(transformer.reverseTransformedValue(NSKeyValueCoding::variantFromObject(&valueHolder)),
              QVariant("held value"));
    EXPECT_EQ(transformer.reverseTransformedValue(3), QVariant("3"));
    const QString framed = transformer.reverseTransformedValue(NSKeyValueCoding::variantFromObject(&opaque)).toString();
    EXPECT_TRUE(framed.startsWith("###<") && framed.endsWith("(Opaque)###")) << framed.toStdString();
}

TEST_F(ValueTransformerTest, RegistersUnderItsName) {
    NSAttributedString_NSCFString_ValueTransformer::registerValueTransformer();
    // Registration makes the transformer reachable by this name, and the instance found transforms
    // like the one built here.
    const auto registered = NSValueTransformer::valueTransformerForName("attributedStringFromCoreFoundationString");
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(Forward(*registered, QStringLiteral("x")).string(), "x");
    // Both calls return the same address, so the default attributes are one shared object rather
    // than rebuilt on each call.
    EXPECT_EQ(&NSAttributedString_NSCFString_ValueTransformer::defaultTextAttributes(),
              &NSAttributedString_NSCFString_ValueTransformer::defaultTextAttributes());
}

}  // namespace

#include "ValueTransformerTest.moc"
