/*
 * Unit tests for QImageDescription, a wrapper around ImageDescription handles. Each test builds a
 * raw description with NewDescription, may attach extension bytes with AddRawExtension, and wraps
 * the handle either borrowed (the plain constructor, so the test disposes it) or owned
 * (OwnedDescription). The checks cover the field getters, the per-codec 'rowb' row-bytes rule,
 * extension round trips against the ICM property calls, refused arguments, handles shorter than
 * their record, and which handles each Construct call disposes.
 */
#include <CoreQ/QImageDescription.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <CoreQ/QGWorld.h>

#include "sdk/CoreX/CoreMachDebugLogTestSupport.h"

using CoreQ::Dimensions;

namespace {

// Allocates a zeroed handle exactly the size of the record and sets idSize to match, so the
// description starts with no extensions and every field not set here stays zero. The caller owns
// the result.
ImageDescriptionHandle NewDescription(CodecType type, short width, short height, SInt32 dataSize) {
    auto h = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    (*h)->idSize = sizeof(ImageDescription);
    (*h)->cType = type;
    (*h)->width = width;
    (*h)->height = height;
    (*h)->dataSize = dataSize;
    return h;
}

// Copies the bytes verbatim into a temporary handle before attaching it, so each case controls the
// stored byte order exactly. An ASSERT failure here returns from this helper only, and the calling
// test goes on.
void AddRawExtension(ImageDescriptionHandle h, OSType type, std::vector<uint8_t> bytes) {
    Handle data = nullptr;
    ASSERT_EQ(PtrToHand(bytes.data(), &data, long(bytes.size())), noErr);
    ASSERT_EQ(AddImageDescriptionExtension(h, data, long(type)), noErr);
    DisposeHandle(data);
}

// A description that owns the handle it is given.
struct OwnedDescription : QImageDescription {
    // Passing true makes the wrapper the owner, so tests using this type never call DisposeHandle
    // on the handle themselves.
    explicit OwnedDescription(ImageDescriptionHandle h) { Construct(h, true); }
};

class QImageDescriptionTest : public corex_test::DebugLogFileTest {
protected:
    // Tests pass the " code : ..." part of a failed check's report and look for it anywhere in the
    // captured log.
    bool Logged(const char *text) { return LogText().find(text) != std::string::npos; }
};

// Worked cases: '2vuy' 640 wide with no dataSize gives 640 × 2 = 1280; 'yuvs' with dataSize 1408 ×
// 480 and height 480 gives 1408; height 0 skips the division and falls back to 1280; stored bytes
// 00 00 06 00 read big-endian as 1536 and override the codec rule. 'raw ' and 'jpeg' find nothing
// unless a 4-byte, non-negative extension is present.
TEST(QImageDescriptionRowBytes, RulePerCodec) {
    const struct {
        OSType codec;
        short width, height;
        SInt32 dataSize;
        std::vector<uint8_t> rowb;  // a stored 'rowb' extension, big-endian; none when empty
        bool found;
        long rowBytes;
    } cases[] = {
        {MakeFourCharCode("2vuy"), 640, 480, 0, {}, true, 1280},
        {MakeFourCharCode("2vuy"), 640, 480, 1280 * 480, {}, true, 1280},
        {MakeFourCharCode("yuvs"), 640, 480, 1408 * 480, {}, true, 1408},  // padded rows come from dataSize
        {MakeFourCharCode("UYVY"), 100, 10, 0, {}, true, 200},
        {MakeFourCharCode("YVYU"), 100, 10, 0, {}, true, 200},
        {MakeFourCharCode("yuvu"), 100, 10, 0, {}, true, 200},
        {MakeFourCharCode("2vuy"), 640, 0, 1000, {}, true, 1280},  // no height: no division, the width rule
        {MakeFourCharCode("2vuy"), 640, 480, 0, {0x00, 0x00, 0x06, 0x00}, true, 1536},  // the extension wins
        {MakeFourCharCode("raw "), 640, 480, 0, {}, false, 0},
        {MakeFourCharCode("jpeg"), 640, 480, 640 * 480, {}, false, 0},
        {MakeFourCharCode("raw "), 640, 480, 0, {0x00, 0x00, 0x0A, 0x00}, true, 2560},
        {MakeFourCharCode("raw "), 640, 480, 0, {0xFF, 0xFF, 0xFF, 0x00}, false, 0},  // a negative value is no row bytes
        {MakeFourCharCode("raw "), 640, 480, 0, {0x0A, 0x00}, false, 0},              // nor one of the wrong size
    };
    for (const auto &c : cases) {
        ImageDescriptionHandle h = NewDescription(c.codec, c.width, c.height, c.dataSize);
        if (!c.rowb.empty()) AddRawExtension(h, kImageDescriptionRowBytesExtension, c.rowb);
        QImageDescription description(h);
        // Starts at -1 so a found case must overwrite it to pass.
        long rowBytes = -1;
        // The codec and dataSize are printed so cases sharing a codec can be told apart.
        EXPECT_EQ(description.GetExtension_rowb(rowBytes), c.found) << c.codec << " " << c.dataSize;
        if (c.found) {
            EXPECT_EQ(rowBytes, c.rowBytes) << c.codec << " " << c.dataSize;
        }
        description.Dispose();  // not owned: the test disposes it
        DisposeHandle(reinterpret_cast<Handle>(h));
    }
}

// The world aliases 2 rows of 2560 bytes, while 600 ARGB pixels need only 600 × 4 = 2400, so each
// row carries 160 bytes of padding. The description must record 2560 in 'rowb' instead of deriving
// width × 4, and its dataSize must be 2560 × 2 = 5120.
TEST(QImageDescriptionRowBytes, FromA32BitPixMap) {
    std::vector<uint8_t> pixels(2560 * 2);
    QGWorld world;
    ASSERT_TRUE(world.ConstructAlias(pixels.data(), 2560, Dimensions{2, 600}, k32ARGBPixelFormat));
    // Built from a PixMap, the wrapper owns the resulting handle.
    QImageDescription description(world.GetPixMap());
    ASSERT_TRUE(description.IsConstructed());
    EXPECT_TRUE(description.IsOwner());
    EXPECT_EQ(description.GetCodecType(), k32ARGBPixelFormat);
    EXPECT_EQ(description.GetWidth(), 600);
    EXPECT_EQ(description.GetHeight(), 2);
    EXPECT_EQ(description.GetDimensions().v, 2);
    EXPECT_EQ(description.GetDimensions().h, 600);
    EXPECT_EQ(description.DataSize(), 2560 * 2);
    long rowBytes = 0;
    ASSERT_TRUE(description.GetExtension_rowb(rowBytes));
    EXPECT_EQ(rowBytes, 2560);
    // Stored big-endian, as the layer's property reader expects.
    SInt32 property = 0;
    ASSERT_EQ(ICMImageDescriptionGetProperty(description.mHandle, kQTPropertyClass_ImageDescription,
                                             kICMImageDescriptionPropertyID_RowBytes, sizeof(property), &property,
                                             nullptr),
              noErr);
    EXPECT_EQ(property, 2560);
    EXPECT_TRUE(description.AddExtension_rowb(999));  // already there: unchanged
    ASSERT_TRUE(description.GetExtension_rowb(rowBytes));
    EXPECT_EQ(rowBytes, 2560);
}

TEST(QImageDescriptionExtensions, RoundTrips) {
    // Borrowed here, so h stays usable directly with the ICM calls; ownership is handed over at
    // the end.
    QImageDescription description(NewDescription(kRawCodecType, 4, 4, 0));
    ImageDescriptionHandle h = description.mHandle;

    // Written here, read by the layer's properties.
    ASSERT_TRUE(description.AddExtension_rowb(4096));
    SInt32 rowBytes = 0;
    ASSERT_EQ(ICMImageDescriptionGetProperty(h, kQTPropertyClass_ImageDescription,
                                             kICMImageDescriptionPropertyID_RowBytes, sizeof(rowBytes), &rowBytes,
                                             nullptr),
              noErr);
    EXPECT_EQ(rowBytes, 4096);

    // Written by the layer's properties, read here.
    const Fixed gamma = X2Fix(2.2);
    ASSERT_EQ(ICMImageDescriptionSetProperty(h, kQTPropertyClass_ImageDescription,
                                             kICMImageDescriptionPropertyID_GammaLevel, sizeof(gamma), &gamma),
              noErr);
    Fixed readGamma = 0;
    ASSERT_TRUE(description.GetExtension_gama(readGamma));
    EXPECT_EQ(readGamma, gamma);

    const FieldInfoImageDescriptionExtension2 fields = {2, 9};
    ASSERT_EQ(ICMImageDescriptionSetProperty(h, kQTPropertyClass_ImageDescription,
                                             kICMImageDescriptionPropertyID_FieldInfo, sizeof(fields), &fields),
              noErr);
    FieldInfoImageDescriptionExtension2 readFields = {0, 0};
    ASSERT_TRUE(description.GetExtension_fiel(readFields));
    EXPECT_EQ(readFields.fields, 2);
    EXPECT_EQ(readFields.detail, 9);

    // Written and read here.
    ASSERT_EQ(description.AddImageDescriptionExtension_U32(k32BGRAPixelFormat, kImageDescriptionColorSpaceExtension),
              noErr);
    OSType colorSpace = 0;
    ASSERT_TRUE(description.GetExtension_cspc(colorSpace));
    EXPECT_EQ(colorSpace, k32BGRAPixelFormat);
    // -2 is stored as big-endian two's complement, FF FF FF FE, which the raw 4-byte read below
    // compares byte for byte.
    ASSERT_EQ(description.AddImageDescriptionExtension_S32(-2, MakeFourCharCode("test")), noErr);
    uint8_t stored[4] = {};
    ASSERT_EQ(description.GetExtension(stored, 4, MakeFourCharCode("test")), noErr);
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFE}));

    // Absent extensions read as false, leaving the value 0.
    OwnedDescription bare(NewDescription(kRawCodecType, 4, 4, 0));
    EXPECT_FALSE(bare.GetExtension_gama(readGamma));
    // readGamma still held the earlier gamma, so seeing 0 shows a failed read clears its output.
    EXPECT_EQ(readGamma, 0);
    EXPECT_FALSE(bare.GetExtension_cspc(colorSpace));
    EXPECT_FALSE(bare.GetExtension_fiel(readFields));
    description.Construct(h, true);  // hand the handle over to be disposed
}

// A request whose size differs from the stored extension's copies nothing: the buffer comes back
// all zero although the call returns noErr, and the size check is logged. The 0x77 fill makes any
// untouched or partly copied byte visible.
TEST_F(QImageDescriptionTest, GetExtensionCopiesOnlyTheExactSize) {
    OwnedDescription description(NewDescription(kRawCodecType, 4, 4, 0));
    ASSERT_EQ(description.AddImageDescriptionExtension_U32(0x01020304, MakeFourCharCode("four")), noErr);

    uint8_t buffer[8];
    std::memset(buffer, 0x77, sizeof(buffer));
    EXPECT_EQ(description.GetExtension(buffer, 8, MakeFourCharCode("four")), noErr);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), std::vector<uint8_t>(8, 0));
    EXPECT_TRUE(Logged(" code : in_data_size==lock.HandleSizeBytes()"));

    ClearLog();
    std::memset(buffer, 0x77, sizeof(buffer));
    EXPECT_EQ(description.GetExtension(buffer, 4, MakeFourCharCode("none")), codecExtensionNotFoundErr);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(LogText(), "");  // a missing extension is not a failure

    // The extension handle's lock state is restored: the description can still grow.
    EXPECT_EQ(description.GetExtension(buffer, 4, MakeFourCharCode("four")), noErr);
    // The U32 comes back big-endian: 0x01020304 as 01 02 03 04.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(description.AddImageDescriptionExtension_U32(5, MakeFourCharCode("more")), noErr);
}

// A default-constructed description answers zero from every getter and paramErr from the extension
// reader; a constructed one refuses a null extension handle and type 0 with paramErr and logs the
// failed condition.
TEST_F(QImageDescriptionTest, RefusedArgumentsAndEmptyDescriptions) {
    QImageDescription empty;
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_EQ(empty.GetHeight(), 0);
    EXPECT_EQ(empty.GetCodecType(), 0u);
    EXPECT_EQ(empty.GetDimensions().v, 0);
    EXPECT_EQ(empty.DataSize(), 0);
    Handle extension = nullptr;
    EXPECT_EQ(empty.GetImageDescriptionExtension(extension, kImageDescriptionRowBytesExtension, 1), paramErr);
    long rowBytes = 0;
    EXPECT_FALSE(empty.GetExtension_rowb(rowBytes));

    OwnedDescription description(NewDescription(kRawCodecType, 4, 4, 0));
    EXPECT_EQ(description.AddImageDescriptionExtension(nullptr, kImageDescriptionRowBytesExtension), paramErr);
    EXPECT_TRUE(Logged(" code : extension!=nil"));
    const uint8_t bytes[4] = {};
    EXPECT_EQ(description.AddExtension(bytes, 4, 0), paramErr);
    EXPECT_TRUE(Logged(" code : idType!=kInvalidTypeId"));

    ClearLog();
    // This object owned a handle just before; after the refused null it is neither constructed nor
    // owner.
    EXPECT_FALSE(description.Construct(ImageDescriptionHandle(nullptr)));
    EXPECT_FALSE(description.IsConstructed());
    EXPECT_FALSE(description.IsOwner());
    EXPECT_TRUE(Logged(" code : mHandle = hImageDescription"));
    // A constructor has no result, so the logged condition is the only sign that adoption failed.
    QImageDescription adopted{ImageDescriptionHandle(nullptr)};
    EXPECT_TRUE(Logged(" code : Construct(hImageDescription)"));
}

// Handles shorter than the record or whose idSize lies about them: the field getters,
// the 'rowb' rule, the extension readers and a world alias all refuse
// them without reading past the handle (AddressSanitizer fails the run otherwise).
TEST_F(QImageDescriptionTest, ShortAndLyingHandlesAreRefused) {
    // A 1-byte handle cannot hold idSize; an 85-byte one is a byte short of the record yet claims
    // 86; one 86-byte handle claims 4096 bytes, another claims 8. The test treats 86 bytes as the
    // whole record.
    const struct {
        const char *name;
        Size handleSize;
        SInt32 idSize;
    } cases[] = {
        {"1-byte handle", 1, 0},
        {"85-byte handle", 85, 86},
        {"idSize past the handle", 86, 4096},
        {"idSize below the record", 86, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto h = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(c.handleSize));
        ASSERT_NE(h, nullptr);
        // Fields are written only when the whole record fits, so the test itself stays inside the
        // handle.
        if (c.handleSize >= 86) {
            (*h)->cType = k2vuyPixelFormat;
            (*h)->width = 64;
            (*h)->height = 48;
            (*h)->dataSize = 64 * 48 * 2;
        }
        // idSize is copied raw into the first 4 bytes, only when they exist; the 1-byte case stays
        // all zero.
        if (c.handleSize >= 4) std::memcpy(*h, &c.idSize, 4);
        OwnedDescription description(h);
        EXPECT_EQ(description.GetWidth(), 0);
        EXPECT_EQ(description.GetHeight(), 0);
        EXPECT_EQ(description.GetCodecType(), 0u);
        EXPECT_EQ(description.DataSize(), 0);
        long rowBytes = 0;
        EXPECT_FALSE(description.GetExtension_rowb(rowBytes));
        Fixed gamma = 0;
        EXPECT_FALSE(description.GetExtension_gama(gamma));
        Handle extension = nullptr;
        // The reader must refuse and leave the output handle null.
        EXPECT_EQ(description.GetImageDescriptionExtension(extension, kImageDescriptionRowBytesExtension, 1),
                  badImageDescription);
        EXPECT_EQ(extension, nullptr);
        EXPECT_EQ(description.AddImageDescriptionExtension_S32(128, kImageDescriptionRowBytesExtension),
                  badImageDescription);
        std::vector<uint8_t> pixels(64 * 48 * 2);
        QGWorld world;
        EXPECT_FALSE(world.ConstructAlias(pixels.data(), h));
        // The refused add neither grew nor shrank the handle.
        EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(h)), c.handleSize);
    }
}

TEST(QImageDescriptionOwnership, DisposesOnlyWhatItOwns) {
    // Run under AddressSanitizer: a handle disposed twice, used after disposal or never
    // disposed fails the run.
    ImageDescriptionHandle borrowed = NewDescription(kRawCodecType, 1, 1, 0);
    {
        QImageDescription description(borrowed);
        EXPECT_FALSE(description.IsOwner());
        // The wrapper did not own borrowed, so adopting a new owned handle must leave it alive;
        // the width read next proves it.
        ASSERT_TRUE(description.Construct(NewDescription(kRawCodecType, 2, 2, 0), true));  // borrowed stays
        EXPECT_EQ((*borrowed)->width, 1);
        ASSERT_TRUE(description.Construct(NewDescription(kRawCodecType, 3, 3, 0), true));  // the owned one goes
        // Adopting the handle already owned keeps it.
        ASSERT_TRUE(description.Construct(description.mHandle, true));
        EXPECT_EQ(description.GetWidth(), 3);
    }
    // The borrowed handle is the test's to dispose, and only once the wrapper's scope has ended.
    DisposeHandle(reinterpret_cast<Handle>(borrowed));

    QImageDescription failed;
    std::vector<uint8_t> pixels(16);
    QGWorld world;
    ASSERT_TRUE(world.ConstructAlias(pixels.data(), 16, Dimensions{1, 4}, k32ARGBPixelFormat));
    // failed owns a handle before the null Construct below, which must dispose it.
    ASSERT_TRUE(failed.Construct(world.GetPixMap()));
    EXPECT_FALSE(failed.Construct(PixMapHandle(nullptr)));  // the owned description is disposed first
    EXPECT_FALSE(failed.IsConstructed());
}

}  // namespace
