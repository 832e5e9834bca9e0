/*
 * Builds and runs the Text Encoding Converter objects behind LUnicodeTextConverter: four Unicode
 * infos for legacy text in the HFS Plus mapping, and two TEC converters between UTF-8 and UTF-16.
 * Each Init disposes everything first, then creates the infos and then the converters. It answers
 * true only when both steps answered noErr. The conversion methods clear their output first and
 * answer paramErr when the object they need is null. They cap the result at the 255 units of
 * HFSUniStr255::unicode.
 */
#include <CoreX/LUnicodeTextConverter.h>

#include <CoreX/CoreMachDebugLog.h>

namespace {

// Disposes each non-null info and then nulls all four, so a second call, or a call on a partly
// built set, disposes nothing twice.
void DisposeInfos(UnicodeToTextInfo &mUTF8ToTextInfo, UnicodeToTextInfo &mUnicodeToTextInfo,
                  TextToUnicodeInfo &mTextToUTF8Info, TextToUnicodeInfo &mTextToUnicodeInfo) {
    if (mUTF8ToTextInfo != nullptr) DisposeUnicodeToTextInfo(&mUTF8ToTextInfo);
    if (mUnicodeToTextInfo != nullptr) DisposeUnicodeToTextInfo(&mUnicodeToTextInfo);
    if (mTextToUTF8Info != nullptr) DisposeTextToUnicodeInfo(&mTextToUTF8Info);
    if (mTextToUnicodeInfo != nullptr) DisposeTextToUnicodeInfo(&mTextToUnicodeInfo);
    mUTF8ToTextInfo = nullptr;
    mUnicodeToTextInfo = nullptr;
    mTextToUTF8Info = nullptr;
    mTextToUnicodeInfo = nullptr;
}

// 510 bytes (255 units of 2 bytes): the output size given to the converters, so a conversion never
// writes past the name's units.
enum : ByteCount { kNameBytes = sizeof(HFSUniStr255::unicode) };

}  // namespace

LUnicodeTextConverter::LUnicodeTextConverter(ScriptCode inForScript, RegionCode inForRegion) {
    InitUnicodeTextConverter(inForScript, inForRegion);
}

LUnicodeTextConverter::LUnicodeTextConverter(TextEncoding textEncodingHint) {
    InitUnicodeTextConverter(textEncodingHint);
}

LUnicodeTextConverter::~LUnicodeTextConverter() { Dispose(); }

void LUnicodeTextConverter::Dispose() {
    // Each handle is nulled after disposal, so the destructor after an Init, or a second Init,
    // does not dispose a converter twice.
    if (mUnicodeToUTF8 != nullptr) TECDisposeConverter(mUnicodeToUTF8);
    if (mUTF8ToUnicode != nullptr) TECDisposeConverter(mUTF8ToUnicode);
    mUnicodeToUTF8 = nullptr;
    mUTF8ToUnicode = nullptr;
    DisposeInfos(mUTF8ToTextInfo, mUnicodeToTextInfo, mTextToUTF8Info, mTextToUnicodeInfo);
}

bool LUnicodeTextConverter::InitUnicodeTextConverter(ScriptCode inForScript, RegionCode inForRegion) {
    Dispose();
    // The UTF-8/UTF-16 converters are created even when the infos fail, so UTF8ToUnicode and
    // UnicodeToUTF8 can still work while the call answers false.
    const OSStatus status = VERIFY_OSERR(CreateTextToUnicodeConverters(inForScript, inForRegion, mUTF8ToTextInfo, mUnicodeToTextInfo, mTextToUTF8Info, mTextToUnicodeInfo));
    return CreateUnicodeToUnicodeConverters() == noErr && status == noErr;
}

bool LUnicodeTextConverter::InitUnicodeTextConverter(TextEncoding textEncodingHint) {
    Dispose();
    const OSStatus status = VERIFY_OSERR(CreateTextToUnicodeConverters(textEncodingHint, mUTF8ToTextInfo, mUnicodeToTextInfo, mTextToUTF8Info, mTextToUnicodeInfo));
    return CreateUnicodeToUnicodeConverters() == noErr && status == noErr;
}

OSStatus LUnicodeTextConverter::CreateTextToUnicodeConverters(TextEncoding textEncodingHint,
                                                              UnicodeToTextInfo &mUTF8ToTextInfo,
                                                              UnicodeToTextInfo &mUnicodeToTextInfo,
                                                              TextToUnicodeInfo &mTextToUTF8Info,
                                                              TextToUnicodeInfo &mTextToUnicodeInfo) {
    // Nulled first, so the cleanup on failure disposes only the infos this call created.
    mUTF8ToTextInfo = nullptr;
    mUnicodeToTextInfo = nullptr;
    mTextToUTF8Info = nullptr;
    mTextToUnicodeInfo = nullptr;

    UnicodeMapping mapping;
    mapping.unicodeEncoding =
        CreateTextEncoding(kTextEncodingUnicodeV2_0, kUnicodeCanonicalDecompVariant, kUnicodeUTF8Format);
    // Only the hint's base encoding is kept; kUnicodeUseHFSPlusMapping gives the decomposed forms
    // HFS Plus stores.
    mapping.otherEncoding = GetTextEncodingBase(textEncodingHint);
    mapping.mappingVersion = kUnicodeUseHFSPlusMapping;

    // The first failing step stops the sequence; it and every later one are reported.
    OSStatus status = CreateTextToUnicodeInfo(&mapping, &mTextToUTF8Info);
    VERIFY(status == noErr);
    if (status == noErr) status = CreateUnicodeToTextInfo(&mapping, &mUTF8ToTextInfo);
    VERIFY(status == noErr);
    if (status == noErr) {
        // The same mapping switched to 16-bit units gives the two UTF-16 infos; it runs only when
        // both UTF-8 infos were made.
        mapping.unicodeEncoding =
            CreateTextEncoding(kTextEncodingUnicodeV2_0, kUnicodeCanonicalDecompVariant, kUnicode16BitFormat);
        status = CreateTextToUnicodeInfo(&mapping, &mTextToUnicodeInfo);
    }
    VERIFY(status == noErr);
    if (status == noErr) status = CreateUnicodeToTextInfo(&mapping, &mUnicodeToTextInfo);
    VERIFY(status == noErr);

    if (status != noErr) DisposeInfos(mUTF8ToTextInfo, mUnicodeToTextInfo, mTextToUTF8Info, mTextToUnicodeInfo);
    return status;
}

OSStatus LUnicodeTextConverter::CreateTextToUnicodeConverters(ScriptCode inForScript, RegionCode inForRegion,
                                                              UnicodeToTextInfo &mUTF8ToTextInfo,
                                                              UnicodeToTextInfo &mUnicodeToTextInfo,
                                                              TextToUnicodeInfo &mTextToUTF8Info,
                                                              TextToUnicodeInfo &mTextToUnicodeInfo) {
    TextEncoding textEncodingHint = kTextEncodingMacRoman;
    OSStatus status =
        UpgradeScriptInfoToTextEncoding(inForScript, kTextLanguageDontCare, inForRegion, nullptr, &textEncodingHint);
    // Only a paramErr, which is also reported, is retried without a region; any other error goes
    // straight to the MacRoman fallback below.
    if (!VERIFY(status!=paramErr))
        status = UpgradeScriptInfoToTextEncoding(inForScript, kTextLanguageDontCare, kTextRegionDontCare, nullptr,
                                                 &textEncodingHint);
    if (status != noErr) textEncodingHint = kTextEncodingMacRoman;
    return CreateTextToUnicodeConverters(textEncodingHint, mUTF8ToTextInfo, mUnicodeToTextInfo, mTextToUTF8Info,
                                         mTextToUnicodeInfo);
}

OSStatus LUnicodeTextConverter::CreateUnicodeToUnicodeConverters() {
    const TextEncoding utf8Encoding =
        CreateTextEncoding(kTextEncodingUnicodeDefault, kTextEncodingDefaultVariant, kUnicodeUTF8Format);
    const TextEncoding unicode16Encoding =
        CreateTextEncoding(kTextEncodingUnicodeDefault, kTextEncodingDefaultVariant, kUnicode16BitFormat);
    // When this converter fails, the second one is not attempted and the failing status is
    // returned.
    OSStatus status = VERIFY_OSERR(TECCreateConverter(&mUTF8ToUnicode, utf8Encoding, unicode16Encoding));
    if (status != noErr) {
        mUTF8ToUnicode = nullptr;
        return status;
    }
    status = VERIFY_OSERR(TECCreateConverter(&mUnicodeToUTF8, unicode16Encoding, utf8Encoding));
    if (status != noErr) mUnicodeToUTF8 = nullptr;
    return status;
}

OSStatus LUnicodeTextConverter::TextToUnicode(const unsigned char *in_pstring, HFSUniStr255 &out_name) {
    out_name.length = 0;
    if (!VERIFY(in_pstring!=NULL)) return paramErr;
    // The first byte is the length and the characters follow it. For example, a length byte 3
    // followed by abc gives the three-byte string "abc".
    return TextToUnicode(std::string(reinterpret_cast<const char *>(in_pstring + 1), in_pstring[0]), out_name);
}

OSStatus LUnicodeTextConverter::TextToUnicode(const std::string &in_bytes, HFSUniStr255 &out_name) {
    out_name.length = 0;
    if (!VERIFY(mTextToUnicodeInfo!=NULL)) return paramErr;
    ByteCount sourceRead = 0;
    ByteCount unicodeLength = 0;
    // Loose mappings let a character without a strict mapping convert instead of failing; output
    // stops at kNameBytes.
    const OSStatus status = ConvertFromTextToUnicode(
        mTextToUnicodeInfo, in_bytes.size(), in_bytes.data(), kUnicodeLooseMappingsMask, 0, nullptr, nullptr,
        nullptr, kNameBytes, &sourceRead, &unicodeLength, out_name.unicode);
    // Bytes become units, so 20 bytes give length 10, and a count beyond the buffer is clamped to
    // 255. The length is set even on an error status, so out_name keeps the units that were
    // written.
    out_name.length = static_cast<UInt16>(unicodeLength > kNameBytes ? kNameBytes / 2 : unicodeLength / 2);
    VERIFY(status==noErr);
    return status;
}

OSStatus LUnicodeTextConverter::UTF8ToUnicode(const std::string &in_utf8, HFSUniStr255 &out_name) {
    out_name.length = 0;
    if (!VERIFY(mUTF8ToUnicode!=NULL)) return paramErr;
    ByteCount actualInput = 0;
    ByteCount actualOutput = 0;
    const OSStatus status = TECConvertText(mUTF8ToUnicode, reinterpret_cast<ConstTextPtr>(in_utf8.data()),
                                           in_utf8.size(), &actualInput,
                                           reinterpret_cast<TextPtr>(out_name.unicode), kNameBytes, &actualOutput);
    // Bytes become units and are clamped as in TextToUnicode.
    out_name.length = static_cast<UInt16>(actualOutput > kNameBytes ? kNameBytes / 2 : actualOutput / 2);
    VERIFY(status==noErr);
    return status;
}

OSStatus LUnicodeTextConverter::UnicodeToUTF8(const HFSUniStr255 &in_name, std::string &out_utf8) {
    out_utf8.clear();
    if (!VERIFY(mUnicodeToUTF8!=NULL)) return paramErr;
    if (!VERIFY(in_name.length<=255)) return paramErr;
    // Five bytes per unit is enough room: one unit yields at most 3 UTF-8 bytes, and a surrogate
    // pair yields 4 bytes for 2 units. For example, 10 units reserve 50 bytes.
    out_utf8.resize(5 * std::size_t(in_name.length));
    ByteCount actualInput = 0;
    ByteCount actualOutput = 0;
    const OSStatus status =
        TECConvertText(mUnicodeToUTF8, reinterpret_cast<ConstTextPtr>(in_name.unicode), 2 * ByteCount(in_name.length),
                       &actualInput, reinterpret_cast<TextPtr>(out_utf8.data()), out_utf8.size(), &actualOutput);
    // Shrinks the string to the bytes actually written, never beyond the reserved size.
    out_utf8.resize(actualOutput > out_utf8.size() ? out_utf8.size() : actualOutput);
    VERIFY(status==noErr);
    return status;
}
