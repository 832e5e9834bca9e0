/*
 * Checks hex conversion of bytes both ways. Encoding writes two upper-case digits per byte.
 * Decoding accepts either case and returns bytes for any text, even malformed text, instead of
 * failing.
 */
#include <RiradI/CocoaFoundation/NSData_HexEncoding.h>

#include <gtest/gtest.h>

namespace {

TEST(HexEncoding, EncodesTwoUpperCaseDigitsPerByteAndReadsThemBack) {
    EXPECT_EQ(HexEncoding::hexEncodedString(QByteArray("\x00\xAB\xFF", 3)), "00ABFF");
    EXPECT_TRUE(HexEncoding::hexEncodedString(QByteArray()).isEmpty());

    QByteArray all;
    // Covers all 256 byte values, so every digit pair is tested once and the text must be exactly
    // twice as long: 512 characters.
    for (int byte = 0; byte < 256; ++byte) all.append(static_cast<char>(byte));
    const QString text = HexEncoding::hexEncodedString(all);
    ASSERT_EQ(text.size(), 512);
    EXPECT_TRUE(text.startsWith("000102"));
    EXPECT_TRUE(text.endsWith("FDFEFF"));
    EXPECT_EQ(HexEncoding::dataWithHexEncodedString(text), all);
    // Decoding the lower-cased text must give the same bytes, so case does not matter when
    // reading.
    EXPECT_EQ(HexEncoding::dataWithHexEncodedString(text.toLower()), all);
}

TEST(HexEncoding, ReadingNeverFails) {
    const struct {
        const char *name;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"lower case", "00abff", QByteArray("\x00\xAB\xFF", 3)},
        {"mixed case", "aBcD", QByteArray("\xAB\xCD", 2)},
        {"one character", "0", QByteArray()},
        {"odd length", "ABC", QByteArray()},
        {"empty", "", QByteArray()},
        {"foreign digits count as zero", "zz", QByteArray("\x00", 1)},
        {"one foreign digit", "g1", QByteArray("\x01", 1)},
        {"separators are digits too", "0A 0B", QByteArray()},
        {"prefix", "0x1F", QByteArray("\x00\x1F", 2)},
        // Two UTF-16 units make one byte, read from the first two bytes of the UTF-8 form.
        {"non-ASCII", QString::fromUtf8("\xC3\xA9" "5"), QByteArray("\x00", 1)},
        {"non-ASCII, even", QString::fromUtf8("\xC3\xA9" "\xC3\xA9"), QByteArray("\x00", 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Odd-length text gives empty bytes. Per the prefix case, "0x1F" reads as two bytes, 0x00
        // and 0x1F.
        EXPECT_EQ(HexEncoding::dataWithHexEncodedString(c.text), c.bytes);
    }
}

}  // namespace
