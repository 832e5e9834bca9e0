// The camera source switcher and its output buffer: black, still images, PDF pages, movies
// and the test camera delivered as '2vuy' frames into the sink; the luma tables; the
// fallbacks to black when a source fails.
#include <gtest/gtest.h>

#include <Carbon/CarbonEvents.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGPDFContext.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreVideo/CVFrame.h>
#include <QCam/Camera/QCamDefaultCaptureFormat.h>
#include <QCam/Camera/QCamOutputBase.h>
#include <QCam/Camera/QCamReflecter.h>
#include <QuickTime/TestCamera.h>

#include <QCoreApplication>
#include <QObject>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "sdk/CoreQ/CameraTestSupport.h"
#include "sdk/CoreX/CoreMachDebugLogTestSupport.h"
#include "support/TestFolders.h"
#include "support/media/TestMedia.h"

// Stands in for the reflecter view: counts source-change notices and redraw requests.
class SwitcherViewProbe : public QObject {
    Q_OBJECT
public:
    std::vector<int> sources;
    int redraws = 0;
    Q_INVOKABLE void QCamReflecterSourceChanged(const QVariant &source) { sources.push_back(source.toInt()); }
    Q_INVOKABLE void update() { ++redraws; }
};

namespace {

using namespace lumora::test;

QCoreApplication *Application() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "QCamTests";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    return QCoreApplication::instance();
}

CFURLRef URLOf(const std::string &path) {
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                   CFIndex(path.size()), false);
}

struct YCC {
    int cb, y, cr;
};

// The pair at column x, row y of a '2vuy' frame.
YCC PairAt(const Q_2vuy_buffer &frame, int x, int y) {
    const uint8_t *p = frame._PixelData + y * frame._RowBytes + (x / 2) * 4;
    return YCC{p[0], p[1], p[2]};
}

// The library's own conversion of a flat colour.
YCC Expected(const Colour &c) {
    const uint8_t argb[8] = {255, uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255, uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)};
    uint8_t out[4];
    Q_2vuy_buffer::ConvertARGBRowTo2vuy(argb, out, 2);
    return YCC{out[0], out[1], out[2]};
}

bool Near(const YCC &a, const YCC &b, int tolerance) {
    return std::abs(a.cb - b.cb) <= tolerance && std::abs(a.y - b.y) <= tolerance && std::abs(a.cr - b.cr) <= tolerance;
}

std::string Text(const YCC &c) {
    return "(Cb " + std::to_string(c.cb) + ", Y " + std::to_string(c.y) + ", Cr " + std::to_string(c.cr) + ")";
}

const YCC kVideoBlack = {128, 16, 128};

// True when every pair of the frame is video black.
bool AllBlack(const Q_2vuy_buffer &frame) {
    for (int y = 0; y < frame._Height; ++y)
        for (int x = 0; x < frame._Width; x += 2) {
            const YCC c = PairAt(frame, x, y);
            if (c.cb != 128 || c.y != 16 || c.cr != 128) return false;
        }
    return true;
}

// A PDF page of width x height points drawn through the Core Graphics PDF context: the left
// half red, the right half blue.
bool WriteTwoColourPDF(const std::string &path, double width, double height) {
    CFURLRef url = URLOf(path);
    const CGRect box = CGRectMake(0, 0, width, height);
    CGContextRef pdf = CGPDFContextCreateWithURL(url, &box, nullptr);
    CFRelease(url);
    if (pdf == nullptr) return false;
    CGPDFContextBeginPage(pdf, nullptr);
    CGContextSetRGBFillColor(pdf, 1, 0, 0, 1);
    CGContextFillRect(pdf, CGRectMake(0, 0, width / 2, height));
    CGContextSetRGBFillColor(pdf, 0, 0, 1, 1);
    CGContextFillRect(pdf, CGRectMake(width / 2, 0, width / 2, height));
    CGPDFContextEndPage(pdf);
    CGPDFContextClose(pdf);
    CGContextRelease(pdf);
    return true;
}

// Serves the event loop (movie timers, queued notices) until done or the time is up.
template <class Done>
bool RunUntil(Done done, double seconds = 5.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        RunCurrentEventLoop(0.005);
        QCoreApplication::processEvents();
    }
    return true;
}

// ---- Output buffer ---------------------------------------------------------------------------

TEST(QCamOutputBufferTest, AllocatesOnFirstFormatAndHandsOutItsOwnPixels) {
    QCamOutputBuffer buffer;
    Q_2vuy_buffer record;
    EXPECT_FALSE(buffer.GetFrameBuffer(record));
    EXPECT_EQ(record._PixelData, nullptr);
    EXPECT_FALSE(buffer.EraseOutputBlack()) << "nothing to erase before the first GetFormat";

    Q_2vuy_format format;
    ASSERT_TRUE(buffer.GetFormat(format));
    EXPECT_EQ(format._Width, 640);
    EXPECT_EQ(format._Height, 480);
    EXPECT_EQ(format._RowBytes, 1280u);
    EXPECT_EQ(format._PixelFormat, OSType(k2vuyPixelFormat));

    EXPECT_EQ(buffer.FrameSequence(), 1u) << "the black frame allocated is the first";
    Q_2vuy_buffer locked, read;
    ASSERT_TRUE(buffer.LockFrameBuffer(locked));
    locked._PixelData[1] = 200;
    EXPECT_EQ(buffer.FrameSequence(), 1u) << "a write counts when it ends";
    EXPECT_TRUE(buffer.ReleaseFrameBuffer(locked, 0));
    EXPECT_EQ(buffer.FrameSequence(), 2u);
    ASSERT_TRUE(buffer.GetFrameBuffer(read));
    EXPECT_EQ(read._PixelData, locked._PixelData);
    EXPECT_EQ(read._PixelData[1], 200);
    EXPECT_EQ(buffer.FrameSequence(), 2u) << "reading is no write";
    EXPECT_TRUE(buffer.EraseOutputBlack());
    EXPECT_EQ(buffer.FrameSequence(), 3u);
    ASSERT_TRUE(buffer.GetFormat(format));
    EXPECT_EQ(buffer.FrameSequence(), 3u) << "allocated once";
}

// Black is video black (Y 16, chroma 128), not bytes of 0xFF (a bright magenta frame).
TEST(QCamOutputBufferTest, EraseOutputBlackFillsVideoBlack) {
    QCamOutputBuffer buffer;
    Q_2vuy_format format;
    buffer.GetFormat(format);
    Q_2vuy_buffer record;
    ASSERT_TRUE(buffer.LockFrameBuffer(record));
    record.FillYUV(235, 16, 240);
    EXPECT_TRUE(buffer.EraseOutputBlack());
    ASSERT_TRUE(buffer.GetFrameBuffer(record));
    EXPECT_TRUE(AllBlack(record));
}

// The output frame is a frame record: a write fills a frame nobody else holds, so a reader
// that keeps the frame it was shown (a pixel buffer, an image) keeps its pixels and stamps.
TEST(QCamOutputBufferTest, AWriteFillsAFrameNobodyHoldsAndStampsIt) {
    QCamOutputBuffer buffer;
    EXPECT_EQ(buffer.CurrentFrame(), nullptr);
    Q_2vuy_format format;
    ASSERT_TRUE(buffer.GetFormat(format));
    CFHolder<CVFrameRef> first = CFHolder<CVFrameRef>::retain(buffer.CurrentFrame());
    ASSERT_TRUE(first);
    EXPECT_GT(CVFrameGetID(first.get()), 0u);
    EXPECT_GT(CVFrameGetCaptureTime(first.get()), 0u);

    Q_2vuy_buffer locked;
    ASSERT_TRUE(buffer.LockFrameBuffer(locked));
    EXPECT_NE(locked._PixelData, CVFrameGetBaseAddressOfPlane(first.get(), 0)) << "the held frame is not written";
    locked.FillYUV(200, 128, 128);
    locked._Matrix = kQTMatrix_ITU_R_601_4;
    ASSERT_TRUE(buffer.ReleaseFrameBuffer(locked, 0));
    CVFrameRef second = buffer.CurrentFrame();
    EXPECT_EQ(CVFrameGetBaseAddressOfPlane(second, 0), locked._PixelData);
    EXPECT_GT(CVFrameGetID(second), CVFrameGetID(first.get()));
    EXPECT_GE(CVFrameGetCaptureTime(second), CVFrameGetCaptureTime(first.get()));
    EXPECT_EQ(CVFrameGetTag(second), (CVYCbCr::Tag{CVYCbCr::Matrix::BT601, CVYCbCr::Range::Video})) << "the writer's";
    Q_2vuy_buffer read;
    ASSERT_TRUE(buffer.GetFrameBuffer(read));
    EXPECT_EQ(read._Matrix, kQTMatrix_ITU_R_601_4);
    EXPECT_EQ(CVFrameGetBaseAddressOfPlane(first.get(), 0)[1], 16) << "the kept frame is still black";

    // Let go, frames are filled again rather than made anew.
    first.reset();
    std::set<const uint8_t *> memories;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(buffer.LockFrameBuffer(locked));
        locked.FillYUV(uint8_t(20 + i), 128, 128);
        ASSERT_TRUE(buffer.ReleaseFrameBuffer(locked, 0));
        memories.insert(locked._PixelData);
    }
    EXPECT_EQ(memories.size(), 2u);

    // Held down the way, every write makes another frame, and the oldest are left to their
    // holders: what each holder sees never changes.
    std::vector<std::pair<CFHolder<CVFrameRef>, uint8_t>> held;
    for (int i = 0; i < int(QCamOutputBuffer::kMaximumFrames) + 2; ++i) {
        ASSERT_TRUE(buffer.LockFrameBuffer(locked));
        locked.FillYUV(uint8_t(40 + i), 128, 128);
        ASSERT_TRUE(buffer.ReleaseFrameBuffer(locked, 0));
        held.emplace_back(CFHolder<CVFrameRef>::retain(buffer.CurrentFrame()), uint8_t(40 + i));
    }
    for (const auto &[frame, luma] : held) EXPECT_EQ(CVFrameGetBaseAddressOfPlane(frame.get(), 0)[1], luma);
}

// A frame written from a camera frame keeps the camera frame's id, capture time and range; a
// camera frame of the output format is taken as it is.
TEST(QCamOutputBufferTest, CameraFramesKeepTheirStampsAndAreTakenWithoutACopy) {
    QCamOutputBuffer buffer;
    Q_2vuy_format format;
    ASSERT_TRUE(buffer.GetFormat(format));
    auto camera = [&](size_t width, size_t height, OSType type, size_t rowBytes) {
        CVFrameRef frame = nullptr;
        EXPECT_EQ(CVFrameCreate(width, height, type, rowBytes, rowBytes * height, &frame), kCVReturnSuccess);
        CVFrameSetID(frame, CVFrameNextID());
        CVFrameSetCaptureTime(frame, 12345);
        CVFrameSetTag(frame, {CVYCbCr::Matrix::BT601, CVYCbCr::Range::Full});
        return CFHolder<CVFrameRef>::adopt(frame);
    };
    const CFHolder<CVFrameRef> source = camera(640, 480, k2vuyPixelFormat, 1280);
    Q_2vuy_buffer locked;
    ASSERT_TRUE(buffer.LockFrameBuffer(locked));
    locked._Matrix = kQTMatrix_ITU_R_601_4;
    ASSERT_TRUE(buffer.ReleaseFrameBufferFrom(locked, 0, source.get()));
    EXPECT_NE(buffer.CurrentFrame(), source.get()) << "written, not taken";
    EXPECT_EQ(CVFrameGetID(buffer.CurrentFrame()), CVFrameGetID(source.get()));
    EXPECT_EQ(CVFrameGetCaptureTime(buffer.CurrentFrame()), 12345u);
    EXPECT_EQ(CVFrameGetTag(buffer.CurrentFrame()), CVFrameGetTag(source.get()));

    const struct {
        const char *name;
        size_t width, height;
        OSType type;
        size_t rowBytes;
        bool taken;
    } cases[] = {
        {"the output format", 640, 480, k2vuyPixelFormat, 1280, true},
        {"another size", 320, 240, k2vuyPixelFormat, 640, false},
        {"padded rows", 640, 480, k2vuyPixelFormat, 1344, false},
        {"another pair order", 640, 480, kYUVSPixelFormat, 1280, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CFHolder<CVFrameRef> frame = camera(c.width, c.height, c.type, c.rowBytes);
        const uint64_t sequence = buffer.FrameSequence();
        CVFrameRef before = buffer.CurrentFrame();
        EXPECT_EQ(buffer.AdoptFrame(frame.get()), c.taken);
        EXPECT_EQ(buffer.CurrentFrame(), c.taken ? frame.get() : before);
        EXPECT_EQ(buffer.FrameSequence(), sequence + (c.taken ? 1 : 0));
        Q_2vuy_buffer read;
        ASSERT_TRUE(buffer.GetFrameBuffer(read));
        EXPECT_EQ(read._PixelData == CVFrameGetBaseAddressOfPlane(frame.get(), 0), c.taken) << "no copy";
    }
}

TEST(QCamOutputBufferTest, AFormatWithoutRowsNeverAllocates) {
    QCamOutputBuffer buffer;
    buffer.m_format._Width = 0;
    buffer.m_format._Height = 0;
    Q_2vuy_format format;
    EXPECT_TRUE(buffer.GetFormat(format));
    Q_2vuy_buffer record;
    EXPECT_FALSE(buffer.LockFrameBuffer(record));
    EXPECT_FALSE(buffer.EraseOutputBlack());
}

// ---- Tables ----------------------------------------------------------------------------------

TEST(QCamReflecterTableTest, LookupTableFollowsTheAdjustments) {
    struct Case {
        const char *name;
        float brightness, contrast, gamma, black, white;
        bool enabled;
        int in, out;
    };
    const Case cases[] = {
        {"off is the identity", 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, false, 100, 100},
        {"neutral controls are the identity", 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, true, 100, 100},
        {"neutral controls keep white", 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, true, 255, 255},
        {"brightness 1 doubles", 1.0f, 0.5f, 0.5f, 0.5f, 1.0f, true, 100, 200},
        {"contrast 1 doubles the distance from mid grey", 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, true, 100, 72},
        {"gamma 1 is a square root", 0.5f, 0.5f, 1.0f, 0.5f, 1.0f, true, 100, 160},
        {"black level 1 moves black to 64", 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, true, 64, 0},
        {"black level 1 stretches the rest", 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, true, 100, 48},
        {"white below black is raised to black + 1", 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, true, 1, 255},
        {"brightness 0 is black", 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, true, 200, 0},
    };
    for (const Case &c : cases) {
        QCamReflecter reflecter;
        reflecter.SetBrightness(c.brightness);
        reflecter.SetContrast(c.contrast);
        reflecter.SetGamma(c.gamma);
        reflecter.SetLevels(c.black, c.white);
        reflecter.SetImageAdjustmentsEnabled(c.enabled);
        EXPECT_EQ(int(reflecter.LookupTable().mTable[c.in]), c.out) << c.name;
    }
    QCamReflecter reflecter;
    reflecter.SetLevels(0.5f, 0.0f);
    reflecter.SetImageAdjustmentsEnabled(true);
    EXPECT_EQ(reflecter.LookupTable().mWhiteLevel, reflecter.LookupTable().mBlackLevel + 1);
}

TEST(QCamReflecterTableTest, SaturationLevelsMapOntoTheDigitizerRange) {
    const struct {
        float level;
        int value;
    } cases[] = {{0.0f, 0}, {0.5f, 16384}, {1.0f, 32768}, {-1.0f, 0}, {2.0f, 32768}, {NAN, 0}};
    for (const auto &c : cases) EXPECT_EQ(int(QCamReflecter::SaturationToDigitizer(c.level)), c.value) << c.level;
}

TEST(QCamReflecterTableTest, IIDCFeatureLevelRefusesARawMaximumOfZero) {
    const struct {
        uint32_t capabilities;
        uint16_t rawMaximum;
        float level;
        OSErr result;
        uint32_t stateFlags;
        float stateValue;
    } cases[] = {
        {0x25, 100, 0.5f, noErr, 0x25, 0.5f},
        {0x01, 1000, 0.5f, noErr, 0x25, 0.128f},
        {0x25, 0, 0.5f, paramErr, 0x7, 9.0f},  // unchanged: no NaN written
        {0x02, 100, 0.5f, noErr, 0x7, 9.0f},   // not settable: unchanged
    };
    for (const auto &c : cases) {
        QCamIIDCFeatureSettings settings{c.capabilities, 0, c.rawMaximum, 0.0f, 1.0f, 0x7, 9.0f};
        EXPECT_EQ(QCamReflecter::ApplyIIDCFeatureLevel(settings, c.level), c.result);
        EXPECT_EQ(settings.stateFlags, c.stateFlags);
        EXPECT_FLOAT_EQ(settings.stateValue, c.stateValue);
        EXPECT_FALSE(std::isnan(settings.stateValue));
    }
    // The record is big-endian in its atom.
    const uint8_t bytes[24] = {0, 0, 0, 0x25, 0, 1, 0x01, 0, 0, 0, 0, 0, 0x3f, 0x80, 0, 0, 0, 0, 0, 0x25, 0x3f, 0, 0, 0};
    QCamIIDCFeatureSettings read{};
    read.Read(bytes);
    EXPECT_EQ(read.capabilityFlags, 0x25u);
    EXPECT_EQ(read.rawMinimum, 1);
    EXPECT_EQ(read.rawMaximum, 256);
    EXPECT_FLOAT_EQ(read.absoluteMaximum, 1.0f);
    EXPECT_FLOAT_EQ(read.stateValue, 0.5f);
    uint8_t written[24];
    read.Write(written);
    EXPECT_EQ(0, std::memcmp(written, bytes, 24));
}

TEST(QCamReflecterTableTest, PaceFollowsSourceAndPlayState) {
    QCamReflecter reflecter;
    EXPECT_DOUBLE_EQ(reflecter.GetPaceRate(30.0), 8.0) << "no camera";
    reflecter.mSource = QCamReflecter::kSourceCamera;
    reflecter.mPlayState = 1;
    EXPECT_DOUBLE_EQ(reflecter.GetPaceRate(30.0), 8.0) << "camera source without a channel";
}

// ---- Sources ---------------------------------------------------------------------------------

class QCamReflecterSourceTest : public corex_test::DebugLogFileTest {
protected:
    void SetUp() override {
        DebugLogFileTest::SetUp();
        Application();
        mReflecter.SetView(&mView);
        mReflecter.SetActivePreview(true);
        mReflecter.SetOutput(&mSink);
        mReflecter.SetOutputEnabled(true);
        mReflecter.AllocateOutputBuffers();
        ASSERT_TRUE(mReflecter.OutputFormat().IsValid());
    }

    Q_2vuy_buffer Sink() {
        Q_2vuy_buffer frame;
        mSink.GetFrameBuffer(frame);
        return frame;
    }
    YCC SinkAt(int x, int y) { return PairAt(Sink(), x, y); }
    // Another writer's frame of that luma.
    void PaintSink(uint8_t y) {
        Q_2vuy_buffer frame;
        mSink.LockFrameBuffer(frame);
        frame.FillYUV(y, 128, 128);
        mSink.ReleaseFrameBuffer(frame, 0);
    }
    std::vector<int> Notices() {
        QCoreApplication::processEvents();
        std::vector<int> seen = mView.sources;
        mView.sources.clear();
        return seen;
    }

    ScopedFolder mFolder{"switcher"};
    SwitcherViewProbe mView;
    QCamOutputBuffer mSink;
    QCamReflecter mReflecter;
};

TEST_F(QCamReflecterSourceTest, SwitchingToTheSameSourceWithoutForceChangesNothing) {
    PaintSink(100);
    mReflecter.SetSourceMode(QCamReflecter::kSourceBlack, false);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(SinkAt(0, 0).y, 100);

    mReflecter.SetSourceMode(QCamReflecter::kSourceBlack, true);
    EXPECT_EQ(Notices(), std::vector<int>{QCamReflecter::kSourceBlack});
    EXPECT_TRUE(AllBlack(Sink()));
}

// A still, black or a lost camera is written into the sink when it changes or something else
// wrote the sink, not on every tick: its readers see one new frame per change.
TEST_F(QCamReflecterSourceTest, AStillIsWrittenOnceUntilItOrTheSinkChanges) {
    mReflecter.SetSourceMode(QCamReflecter::kSourceBlack, true);
    mReflecter.GrabTick();
    const uint64_t black = mSink.FrameSequence();
    const int redraws = mView.redraws;
    for (int tick = 0; tick < 5; ++tick) mReflecter.GrabTick();
    EXPECT_EQ(mSink.FrameSequence(), black);
    EXPECT_EQ(mView.redraws, redraws) << "no preview redraw for the same frame";

    // Another writer: the still goes in once more, then rests again.
    PaintSink(100);
    mReflecter.GrabTick();
    EXPECT_TRUE(AllBlack(Sink()));
    const uint64_t again = mSink.FrameSequence();
    EXPECT_EQ(again, black + 2);
    mReflecter.GrabTick();
    EXPECT_EQ(mSink.FrameSequence(), again);

    // A new picture is a new frame, written once.
    const std::string png = mFolder.file("still.png");
    ASSERT_TRUE(WritePNG(png, 64, 48, QuadrantPicture(64, 48), true));
    CFURLRef url = URLOf(png);
    mReflecter.OpenRasterFile(url);
    CFRelease(url);
    mReflecter.GrabTick();
    const uint64_t still = mSink.FrameSequence();
    EXPECT_GT(still, again);
    EXPECT_FALSE(AllBlack(Sink()));
    for (int tick = 0; tick < 3; ++tick) mReflecter.GrabTick();
    EXPECT_EQ(mSink.FrameSequence(), still);
}

TEST_F(QCamReflecterSourceTest, StillImagePDFMovieAndBackDeliverTheirPixels) {
    const int w = 640, h = 480;
    // A still image of four colours.
    const std::string png = mFolder.file("quadrants.png");
    ASSERT_TRUE(WritePNG(png, 64, 48, QuadrantPicture(64, 48), true));
    CFURLRef pngURL = URLOf(png);
    const int redrawsBefore = mView.redraws;
    mReflecter.OpenRasterFile(pngURL);
    CFRelease(pngURL);
    EXPECT_EQ(Notices(), std::vector<int>{QCamReflecter::kSourceStill});
    EXPECT_EQ(mReflecter.PreviewKind(), QCamReflecter::kPreviewStill);
    EXPECT_GT(mView.redraws, redrawsBefore);
    mReflecter.GrabTick();  // no camera: the still frame is written
    const Colour quadrants[4] = {kRed, kGreen, kBlue, kWhite};
    const int points[4][2] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    for (int i = 0; i < 4; ++i) {
        const YCC got = SinkAt(points[i][0], points[i][1]);
        EXPECT_TRUE(Near(got, Expected(quadrants[i]), 2)) << i << " " << Text(got);
    }

    // A portrait PDF page: centred, grey 0.15 on either side.
    const std::string pdf = mFolder.file("page.pdf");
    ASSERT_TRUE(WriteTwoColourPDF(pdf, 240, 480));
    CFURLRef pdfURL = URLOf(pdf);
    mReflecter.OpenVectorFile(pdfURL);
    CFRelease(pdfURL);
    EXPECT_EQ(Notices(), std::vector<int>{QCamReflecter::kSourceStill});
    mReflecter.GrabTick();
    const int grey = int(0.15 * 255 + 0.5);
    EXPECT_TRUE(Near(SinkAt(10, h / 2), Expected({grey, grey, grey}), 2)) << Text(SinkAt(10, h / 2));
    EXPECT_TRUE(Near(SinkAt(w / 2 - 60, h / 2), Expected(kRed), 2)) << Text(SinkAt(w / 2 - 60, h / 2));
    EXPECT_TRUE(Near(SinkAt(w / 2 + 60, h / 2), Expected(kBlue), 2)) << Text(SinkAt(w / 2 + 60, h / 2));

    // A movie of green frames, playing.
    const std::string movie = mFolder.file("green.mov");
    ASSERT_TRUE(WriteMovie(movie, "mpeg4", 10, {kGreen, kGreen, kGreen, kGreen}));
    CFURLRef movieURL = URLOf(movie);
    PaintSink(50);
    mReflecter.SetPlayState(1);
    mReflecter.OpenMovieFile(movieURL);
    CFRelease(movieURL);
    EXPECT_EQ(Notices(), std::vector<int>{QCamReflecter::kSourceMovie});
    EXPECT_TRUE(mReflecter.MoviePlayer().IsMovieOpen());
    EXPECT_DOUBLE_EQ(mReflecter.GetPaceRate(30.0), 1.0);
    EXPECT_DOUBLE_EQ(mReflecter.MoviePlayer().GetFrameRate(), 10.0) << "it plays at its own rate";
    EXPECT_TRUE(RunUntil([&] { return Near(SinkAt(w / 2, h / 2), Expected(kGreen), 12); }))
        << Text(SinkAt(w / 2, h / 2));
    EXPECT_EQ(mReflecter.PreviewKind(), QCamReflecter::kPreviewMovie);

    // Back to black: the movie closes.
    mReflecter.SetSourceMode(QCamReflecter::kSourceBlack, false);
    EXPECT_EQ(Notices(), std::vector<int>{QCamReflecter::kSourceBlack});
    EXPECT_FALSE(mReflecter.MoviePlayer().IsMovieOpen());
    EXPECT_TRUE(AllBlack(Sink()));
}

// The movies a user opens (H.264 and MJPEG in .mp4, .mov and .avi, MPEG-4 in .mov) play in
// the sink in their order and loop.
TEST_F(QCamReflecterSourceTest, MoviesOfEveryCommonKindPlayInOrderAndLoop) {
    const struct {
        const char *file, *codec;
    } cases[] = {{"h264.mp4", "libx264"}, {"mjpeg.mov", "mjpeg"}, {"h264.mov", "libx264"}, {"mjpeg.avi", "mjpeg"},
                 {"mpeg4.mov", "mpeg4"}};
    mReflecter.SetPlayState(1);
    mReflecter.SetLooping(true);
    const auto shows = [&](const Colour &colour) {
        return RunUntil([&] { return Near(SinkAt(320, 240), Expected(colour), 16); });
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string movie = mFolder.file(c.file);
        if (!WriteMovie(movie, c.codec, 10, {kRed, kRed, kRed, kGreen, kGreen, kGreen})) {
            ADD_FAILURE() << "cannot write the movie";
            continue;
        }
        CFURLRef url = URLOf(movie);
        std::string why;
        EXPECT_TRUE(mReflecter.OpenMovieFile(url, &why)) << why;
        CFRelease(url);
        EXPECT_TRUE(shows(kRed)) << Text(SinkAt(320, 240));
        EXPECT_TRUE(shows(kGreen)) << Text(SinkAt(320, 240));
        EXPECT_TRUE(shows(kRed)) << "looping: " << Text(SinkAt(320, 240));
    }
}

// A picture or a movie of another shape than the frame's keeps its shape: fitted into the
// frame, centred, with bars on the two sides it does not reach (the still background's grey
// for a picture, as a PDF page has; black for a movie). The red disc in the middle of each
// white picture comes out as wide as it is high.
TEST_F(QCamReflecterSourceTest, PicturesAndMoviesKeepTheirShapeCentredBetweenBars) {
    const int grey = int(0.15 * 255 + 0.5);
    const struct {
        const char *file;
        int width, height;
        int left, top, right, bottom;  // where the picture is expected in the 640 x 480 frame
    } cases[] = {
        {"wide.png", 320, 180, 0, 60, 640, 420},
        {"tall.png", 90, 160, 185, 0, 455, 480},
        {"four-by-three.png", 64, 48, 0, 0, 640, 480},
        {"wide.mov", 320, 180, 0, 60, 640, 420},
        {"tall.mov", 96, 160, 176, 0, 464, 480},
    };
    mReflecter.SetPlayState(1);
    const auto isRed = [&](int x, int y) { return Near(SinkAt(x, y), Expected(kRed), 20); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = mFolder.file(c.file);
        const int diameter = std::min(c.width, c.height) * 3 / 5;
        const bool movie = std::string(c.file).ends_with(".mov");
        CFURLRef url = nullptr;
        std::string why;
        if (movie) {
            MovieOptions options;
            options.width = c.width;
            options.height = c.height;
            options.paint = [&](int x, int y, const Colour &) { return DiscColour(x, y, c.width, c.height, diameter); };
            ASSERT_TRUE(WriteMovie(path, "mjpeg", 10, {kRed, kRed, kRed}, options));
            url = URLOf(path);
            EXPECT_TRUE(mReflecter.OpenMovieFile(url, &why)) << why;
            EXPECT_TRUE(RunUntil([&] { return isRed(320, 240); })) << Text(SinkAt(320, 240));
        } else {
            ASSERT_TRUE(WritePNG(path, c.width, c.height, DiscPicture(c.width, c.height, diameter), false));
            url = URLOf(path);
            EXPECT_TRUE(mReflecter.OpenRasterFile(url, &why)) << why;
            mReflecter.GrabTick();
        }
        CFRelease(url);
        const YCC bar = movie ? kVideoBlack : Expected({grey, grey, grey});
        const YCC white = Expected(kWhite);
        const int tolerance = movie ? 12 : 3;
        const int middleX = (c.left + c.right) / 2, middleY = (c.top + c.bottom) / 2;
        // Just inside each edge the picture's white; just outside it, the bar.
        const struct {
            int x, y;
            bool inside;
        } points[] = {
            {c.left + 4, middleY, true}, {c.right - 5, middleY, true}, {middleX, c.top + 3, true}, {middleX, c.bottom - 4, true},
            {c.left - 5, middleY, false}, {c.right + 4, middleY, false}, {middleX, c.top - 4, false}, {middleX, c.bottom + 3, false},
        };
        for (const auto &p : points) {
            if (p.x < 0 || p.x >= 640 || p.y < 0 || p.y >= 480) continue;
            EXPECT_TRUE(Near(SinkAt(p.x, p.y), p.inside ? white : bar, tolerance))
                << (p.inside ? "picture" : "bar") << " at " << p.x << ", " << p.y << ": " << Text(SinkAt(p.x, p.y));
        }
        // The disc, across and down through the middle.
        int across = 0, down = 0;
        for (int x = 0; x < 640; ++x) across += isRed(x, middleY) ? 1 : 0;
        for (int y = 0; y < 480; ++y) down += isRed(middleX, y) ? 1 : 0;
        // Round, and of the size the picture's scale gives it (less its blended rim).
        const double size = diameter * double(c.bottom - c.top) / c.height;
        EXPECT_NEAR(across, down, 2.0 + 0.02 * size) << across << " x " << down;
        EXPECT_NEAR(across, size, 2.0 + 0.05 * size) << across << " x " << down;
        mReflecter.SetSourceMode(QCamReflecter::kSourceBlack, false);
    }
}

TEST_F(QCamReflecterSourceTest, WithOutputDisabledNothingReachesTheSinkButThePreviewUpdates) {
    PaintSink(77);
    mReflecter.SetOutputEnabled(false);
    const std::string png = mFolder.file("still.png");
    ASSERT_TRUE(WritePNG(png, 8, 8, QuadrantPicture(8, 8), true));
    CFURLRef url = URLOf(png);
    mReflecter.OpenRasterFile(url);
    CFRelease(url);
    mReflecter.GrabTick();
    EXPECT_EQ(SinkAt(0, 0).y, 77);
    EXPECT_EQ(mReflecter.PreviewKind(), QCamReflecter::kPreviewStill);
    CGImageRef preview = mReflecter.CopyPreviewImage();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(CGImageGetWidth(preview), 640u);
    CGImageRelease(preview);
}

// A PNG chunk: length, type, data, CRC.
std::string PNGChunk(const std::string &type, const std::string &data) {
    std::string chunk;
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(char(data.size() >> shift));
    const std::string body = type + data;
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : body) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    chunk += body;
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(char(crc >> shift));
    return chunk;
}

// A PNG whose header claims a picture of width x height, with a few bytes of pixel data.
std::string PNGClaiming(uint32_t width, uint32_t height) {
    std::string header;
    for (uint32_t v : {width, height}) for (int shift = 24; shift >= 0; shift -= 8) header.push_back(char(v >> shift));
    header += std::string("\x08\x06\x00\x00\x00", 5);
    return "\x89PNG\r\n\x1a\n" + PNGChunk("IHDR", header) + PNGChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
           PNGChunk("IEND", "");
}

// Every file that cannot be shown is refused with the reason, and the picture of before stays
// in the sink and the source does not change.
TEST_F(QCamReflecterSourceTest, UnreadableFilesAreRefusedWithTheReasonAndThePictureOfBeforeStays) {
    const std::string good = mFolder.file("quadrants.png");
    ASSERT_TRUE(WritePNG(good, 64, 48, QuadrantPicture(64, 48), true));
    const std::string jpeg = mFolder.file("whole.jpg");
    ASSERT_TRUE(WriteJPEG(jpeg, 64, 48, QuadrantPicture(64, 48)));
    const std::string movie = mFolder.file("whole.mov");
    ASSERT_TRUE(WriteMovie(movie, "mjpeg", 10, {kGreen, kGreen, kGreen}));
    const auto cut = [](const std::string &path) {
        const std::string bytes = ReadFile(path);
        return bytes.substr(0, bytes.size() / 2);
    };
    ASSERT_EQ(::mkdir(mFolder.file("folder.png").c_str(), 0700), 0);
    const struct {
        const char *file;
        int kind;  // 0 raster, 1 PDF, 2 movie
        std::string bytes;  // written unless the name starts with "missing" or "folder"
        const char *reason;
    } cases[] = {
        {"empty.png", 0, "", "the file is empty"},
        {"cut.png", 0, cut(good), "damaged or cut short"},
        {"text.png", 0, "not a picture at all", "not a PNG, JPEG or TIFF image"},
        {"huge.png", 0, PNGClaiming(60000, 60000), "too large"},
        {"cut.jpg", 0, cut(jpeg), "damaged or cut short"},
        {"missing.png", 0, "", "does not exist"},
        {"folder.png", 0, "", "folder"},
        {"text.pdf", 1, "not a document at all", "not a PDF document"},
        {"empty.pdf", 1, "", "the file is empty"},
        {"text.mov", 2, "not a movie at all", "not a movie"},
        {"cut.mov", 2, cut(movie).substr(0, 200), "not a movie"},
        {"empty.mov", 2, "", "the file is empty"},
    };
    // The picture of before: the quadrants.
    CFURLRef goodURL = URLOf(good);
    ASSERT_TRUE(mReflecter.OpenRasterFile(goodURL));
    CFRelease(goodURL);
    mReflecter.GrabTick();
    Notices();
    const YCC red = SinkAt(160, 120);
    ASSERT_TRUE(Near(red, Expected(kRed), 2)) << Text(red);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = mFolder.file(c.file);
        const std::string name = c.file;
        if (name.rfind("missing", 0) != 0 && name.rfind("folder", 0) != 0) {
            ASSERT_TRUE(WriteFile(path, c.bytes));
        }
        ClearLog();
        CFURLRef url = URLOf(path);
        std::string why;
        bool opened = true;
        if (c.kind == 0) opened = mReflecter.OpenRasterFile(url, &why);
        else if (c.kind == 1) opened = mReflecter.OpenVectorFile(url, &why);
        else opened = mReflecter.OpenMovieFile(url, &why);
        CFRelease(url);
        EXPECT_FALSE(opened);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_NE(LogText().find("refusing"), std::string::npos) << LogText();
        mReflecter.GrabTick();
        RunUntil([] { return false; }, 0.05);  // the loop goes on
        EXPECT_TRUE(Notices().empty()) << "the source did not change";
        EXPECT_EQ(mReflecter.Source(), QCamReflecter::kSourceStill);
        EXPECT_TRUE(Near(SinkAt(160, 120), red, 0)) << Text(SinkAt(160, 120));
    }
    // A TIFF, which the importer reads, is shown; a still that has gone when its source is
    // chosen again shows black with a log line.
    const std::string tiff = mFolder.file("quadrants.tif");
    ASSERT_TRUE(WriteTIFF(tiff, 64, 48, QuadrantPicture(64, 48)));
    CFURLRef tiffURL = URLOf(tiff);
    EXPECT_TRUE(mReflecter.OpenRasterFile(tiffURL));
    CFRelease(tiffURL);
    mReflecter.GrabTick();
    EXPECT_TRUE(Near(SinkAt(3 * 640 / 4, 120), Expected(kGreen), 2)) << Text(SinkAt(3 * 640 / 4, 120));
    ASSERT_EQ(::unlink(tiff.c_str()), 0);
    ClearLog();
    mReflecter.SetSourceMode(QCamReflecter::kSourceStill, true);
    mReflecter.GrabTick();
    EXPECT_TRUE(AllBlack(Sink()));
    EXPECT_NE(LogText().find("cannot read the image"), std::string::npos) << LogText();
}

TEST_F(QCamReflecterSourceTest, OpensResourcesByNameAndIgnoresUnknownNames) {
    PaintSink(90);
    mReflecter.OpenSourceResource("NoSuchResourceAnywhere");
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(mReflecter.Source(), QCamReflecter::kSourceBlack);
    EXPECT_EQ(SinkAt(0, 0).y, 90);
    mReflecter.SetSourceMode(QCamReflecter::kSourceStill, true);
    Notices();
    mReflecter.OpenSourceResource(nullptr);
    EXPECT_EQ(Notices(), std::vector<int>{QCamReflecter::kSourceBlack});
}

// ---- Camera ----------------------------------------------------------------------------------

class QCamReflecterCameraTest : public QCamReflecterSourceTest {
protected:
    camera_test::TestCameraScope mCamera;

    uint32_t SinkFrameNumber() {
        const Q_2vuy_buffer frame = Sink();
        return camera_test::ReadFrameNumber2vuy(frame._PixelData, long(frame._RowBytes), frame._Width);
    }
    bool Begin() {
        const Rect rect = QCamDefaultCaptureFormat::Get().FrameRect();
        if (mReflecter.BeginCamera(rect, 32, nullptr) != noErr) return false;
        if (mReflecter.StartRecord() != noErr) return false;
        mReflecter.SetPlayState(1);
        return true;
    }
};

TEST_F(QCamReflecterCameraTest, TheTestCameraFramesReachTheSinkAndTheSourceComesBack) {
    ASSERT_TRUE(Begin());
    EXPECT_EQ(mReflecter.Source(), QCamReflecter::kSourceCamera);
    EXPECT_DOUBLE_EQ(mReflecter.GetPaceRate(30.0), 30.0);
    PaintSink(0);
    uint32_t first = 0;
    ASSERT_TRUE(RunUntil([&] {
        mReflecter.GrabTick();
        first = SinkFrameNumber();
        return first > 0;
    }));
    EXPECT_EQ(mReflecter.PreviewKind(), QCamReflecter::kPreviewCamera);
    ASSERT_TRUE(RunUntil([&] {
        mReflecter.GrabTick();
        return SinkFrameNumber() > first;
    }));
    // The bars below the numbers: white first at frame 0's column 0, passed through as is.
    EXPECT_GE(SinkAt(2, 100).y, 16);
    // The sink holds the camera's own record, with its stamps.
    CVFrameRef frame = mSink.CurrentFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(CVFrameGetTag(frame), (CVYCbCr::Tag{CVYCbCr::Matrix::BT601, CVYCbCr::Range::Video}));
    EXPECT_GT(CVFrameGetID(frame), 0u);
    EXPECT_EQ(Sink()._Matrix, kQTMatrix_ITU_R_601_4);

    mReflecter.SetPlayState(0);
    EXPECT_DOUBLE_EQ(mReflecter.GetPaceRate(30.0), 15.0) << "a paused camera grabs at half the rate";

    Notices();
    mReflecter.SetSourceMode(QCamReflecter::kSourceBlack, false);
    EXPECT_EQ(Notices(), std::vector<int>{QCamReflecter::kSourceBlack});
    mReflecter.GrabTick();
    EXPECT_TRUE(AllBlack(Sink())) << "camera frames are not written in the black source";
    mReflecter.EndCamera();
}

TEST_F(QCamReflecterCameraTest, LuminanceGoesThroughTheTableWhileAdjustmentsAreOn) {
    ASSERT_TRUE(Begin());
    mReflecter.SetBrightness(0.0f);
    mReflecter.SetImageAdjustmentsEnabled(true);
    ASSERT_TRUE(RunUntil([&] {
        PaintSink(99);
        mReflecter.GrabTick();
        return SinkAt(0, 0).y != 99;
    }));
    EXPECT_EQ(SinkAt(0, 0).y, 16) << "video black";
    EXPECT_EQ(SinkAt(0, 0).cb, 128) << "chroma passes unchanged";
    EXPECT_EQ(CVFrameGetTag(mSink.CurrentFrame()), (CVYCbCr::Tag{CVYCbCr::Matrix::BT601, CVYCbCr::Range::Video}))
        << "through the table, the camera's tag";
    mReflecter.EndCamera();
}

// The luma of the camera's bars in the sink (a row below the frame numbers): the least, the
// most and the mean (over two whole periods of the bars, wherever they moved).
struct BarLuma {
    int least = 255, most = 0;
    double mean = 0;
};

BarLuma BarLumaOf(const Q_2vuy_buffer &frame) {
    BarLuma bars;
    const uint8_t *row = frame._PixelData + 240 * frame._RowBytes;
    constexpr int kPeriods = 2 * 8 * kTestCameraBarWidth;
    for (int x = 0; x < std::min(int(frame._Width), kPeriods); ++x) {
        const int y = row[(x / 2) * 4 + 1 + 2 * (x & 1)];
        bars.least = std::min(bars.least, y);
        bars.most = std::max(bars.most, y);
        bars.mean += double(y) / kPeriods;
    }
    return bars;
}

// The table applies to the camera's video-range luma: black (16) and white (235) of the bars
// stay where they are at any gamma while the levels are neutral, and the bars between them
// move. Low light acts only while the adjustments are on: off, the camera's frame goes out
// as it came, whatever the low-light switch says.
TEST_F(QCamReflecterCameraTest, BlackAndWhiteStayAtAnyGammaAndLowLightActsOnlyWithTheAdjustments) {
    ASSERT_TRUE(Begin());
    const auto settle = [&] {
        // A few frames: low light equalises each frame by the one before.
        const uint64_t start = mSink.FrameSequence();
        return RunUntil([&] {
            mReflecter.GrabTick();
            return mSink.FrameSequence() >= start + 3;
        });
    };
    ASSERT_TRUE(settle());
    const BarLuma plain = BarLumaOf(Sink());
    ASSERT_EQ(plain.least, 16);
    ASSERT_EQ(plain.most, 235);
    const struct {
        const char *name;
        bool adjustments, lowLight;
        float gamma;
        int leastFrom, leastTo;  // the least luma expected, from .. to
        int most;                // the most luma expected
        int mean;                // the mean against the plain picture's: -1 below, 0 the same, +1 above
    } cases[] = {
        {"low light without the adjustments", false, true, 0.5f, 16, 16, 235, 0},
        {"gamma at its least", true, false, 0.0f, 16, 16, 235, -1},
        {"gamma low", true, false, 0.25f, 16, 16, 235, -1},
        {"gamma neutral", true, false, 0.5f, 16, 16, 235, 0},
        {"gamma high", true, false, 0.75f, 16, 16, 235, +1},
        {"gamma at its most", true, false, 1.0f, 16, 16, 235, +1},
        // The equalisation spreads the bars over the whole range, 15..255.
        {"low light with the adjustments", true, true, 0.5f, 30, 120, 255, +1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        mReflecter.SetGamma(c.gamma);
        mReflecter.SetLowLight(c.lowLight);
        mReflecter.SetImageAdjustmentsEnabled(c.adjustments);
        ASSERT_TRUE(settle());
        const BarLuma bars = BarLumaOf(Sink());
        EXPECT_GE(bars.least, c.leastFrom);
        EXPECT_LE(bars.least, c.leastTo);
        EXPECT_EQ(bars.most, c.most);
        if (c.mean == 0) EXPECT_NEAR(bars.mean, plain.mean, 1.0);
        else EXPECT_GT((bars.mean - plain.mean) * c.mean, 10.0) << bars.mean << " against " << plain.mean;
    }
    mReflecter.EndCamera();
}

// Saturation is the camera's own control: set through the channel's digitizer while the
// adjustments are on, and the camera's first value given back when they go off.
TEST_F(QCamReflecterCameraTest, SaturationReachesTheCamerasOwnControl) {
    ASSERT_TRUE(Begin());
    uint16_t own = 0, now = 0;
    ASSERT_TRUE(mReflecter.GetDigitizerSaturation(own));
    mReflecter.SetImageAdjustmentsEnabled(true);
    mReflecter.SetSaturation(0.25f);
    ASSERT_TRUE(mReflecter.GetDigitizerSaturation(now));
    EXPECT_NEAR(now, QCamReflecter::SaturationToDigitizer(0.25f), 256);
    EXPECT_NE(now, own);
    mReflecter.SetImageAdjustmentsEnabled(false);
    ASSERT_TRUE(mReflecter.GetDigitizerSaturation(now));
    EXPECT_NEAR(now, own, 256);
    mReflecter.EndCamera();
    EXPECT_FALSE(mReflecter.GetDigitizerSaturation(now)) << "no channel, no digitizer";
}

TEST_F(QCamReflecterCameraTest, ACameraUnpluggedMidStreamShowsBlackAndComesBack) {
    ASSERT_TRUE(Begin());
    ASSERT_TRUE(RunUntil([&] {
        mReflecter.GrabTick();
        return SinkFrameNumber() > 0;
    }));
    ClearLog();
    LumoraTestCameraSetUnplugged(true);
    for (int i = 0; i < 5; ++i) mReflecter.GrabTick();
    EXPECT_TRUE(AllBlack(Sink()));
    EXPECT_EQ(mReflecter.Source(), QCamReflecter::kSourceCamera);
    EXPECT_NE(LogText().find("the camera stopped delivering frames"), std::string::npos) << LogText();

    LumoraTestCameraSetUnplugged(false);
    EXPECT_TRUE(RunUntil(
        [&] {
            mReflecter.GrabTick();
            return SinkFrameNumber() > 0;
        },
        5.0));
    EXPECT_NE(LogText().find("delivers frames again"), std::string::npos) << LogText();
    mReflecter.EndCamera();
}

TEST_F(QCamReflecterCameraTest, NoCameraFallsBackToTheStillSource) {
    LumoraTestCameraSetUnplugged(true);
    ::setenv("LUMORA_TEST_CAMERA", "0", 1);
    const Rect rect = QCamDefaultCaptureFormat::Get().FrameRect();
    // Without any device the grabber cannot open a channel.
    const OSErr err = mReflecter.BeginCamera(rect, 32, nullptr);
    if (err == noErr) GTEST_SKIP() << "a V4L2 camera is attached to this machine";
    EXPECT_EQ(mReflecter.Source(), QCamReflecter::kSourceStill);
    mReflecter.GrabTick();
    EXPECT_TRUE(AllBlack(Sink()));
}

}  // namespace

#include "CameraSwitcherTests.moc"
