// The component loader (component bundles registered for this process) and the digitizer
// camera input (the reflecter view's frames as pixel buffers on each tick).
#include <gtest/gtest.h>

#include <AppKit/NSButton.h>
#include <Carbon/Files.h>
#include <CoreFoundation/CFBundle.h>
#include <Foundation/NSUserDefaults.h>
#include <CoreVideo/CVFrame.h>
#include <CoreVideo/CVYCbCr.h>
#include <LumoraApp/CameraSources/CamInputVDIGController.h>
#include <LumoraApp/CameraSources/QComponentLoader.h>
#include <QCam/CameraControls/QCamPlayController.h>
#include <QCam/CameraControls/QCamReflecterView.h>
#include <QuickTime/ComponentRegistry.h>
#include <QuickTime/Components.h>
#include <QuickTime/TestCamera.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>

#include "sdk/CoreQ/CameraTestSupport.h"
#include "sdk/CoreX/CoreMachDebugLogTestSupport.h"
#include "support/TestFolders.h"

namespace {

using lumora::test::ScopedFolder;
using lumora::test::WriteFile;

// Returns the one QApplication, making it on first use with the offscreen platform; the variable
// must be set before construction because Qt picks its platform plugin then. Later calls only
// return the existing instance.
QApplication *Application() {
    if (QCoreApplication::instance() == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // argc and argv are static because QApplication keeps references to them for its whole
        // life, so they must outlive this call.
        static int argc = 1;
        static char name[] = "ComponentLoaderTests";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication *>(QCoreApplication::instance());
}

// Packs four characters into an OSType, first character in the high byte: Code("abcd") gives
// 0x61626364. The uint8_t casts keep a character above 0x7F from sign-extending into the higher
// bytes.
constexpr OSType Code(const char (&text)[5]) {
    return (OSType(uint8_t(text[0])) << 24) | (OSType(uint8_t(text[1])) << 16) | (OSType(uint8_t(text[2])) << 8) |
           OSType(uint8_t(text[3]));
}

// Counts registered components of type "vdig" with the given subtype; the zero manufacturer and
// flag fields act as wildcards in a ComponentDescription search.
long CountOf(const char (&subType)[5]) {
    ComponentDescription looking{Code("vdig"), Code(subType), 0, 0, 0};
    return CountComponents(&looking);
}

// Folder of prepared component bundles, taken from the build definition, that the loader and
// parser tests read.
const std::string kFixtures = LUMORA_TEST_COMPONENTS;

// ---- Component loader ------------------------------------------------------------------------

class ComponentLoaderTest : public corex_test::DebugLogFileTest {};

// Registering the same bundle path twice must report success both times but leave exactly one
// "tstd" component, so a repeat registration is not counted as a new one.
TEST_F(ComponentLoaderTest, RegistersABundleOnceForThisProcess) {
    const QString path = QString::fromStdString(kFixtures + "/TestDigitizer.component");
    EXPECT_TRUE(QComponentLoader::registerComponentPathName(path));
    EXPECT_EQ(CountOf("tstd"), 1);
    EXPECT_TRUE(QComponentLoader::registerComponentPathName(path)) << "a second registration is the same one";
    EXPECT_EQ(CountOf("tstd"), 1);
    // Only the manufacturer is set here, so the search matches any type and subtype from that
    // maker.
    ComponentDescription byMaker{0, 0, Code("Lumo"), 0, 0};
    EXPECT_GE(CountComponents(&byMaker), 1);
}

// Each refused path must return false, and where a report is expected its function name must
// appear in the debug log; an empty path is refused without any report being required.
TEST_F(ComponentLoaderTest, RefusesWhatCannotBeRegisteredWithAReport) {
    ScopedFolder folder("components");
    const std::string notABundle = folder.file("Plain.component");
    ASSERT_TRUE(WriteFile(notABundle, "not a bundle"));
    const struct {
        std::string path;
        const char *reported;  // null: no report
    } cases[] = {
        {"", nullptr},
        {folder.file("Nowhere.component"), "FSRef_ConstructFromPath"},
        {notABundle, "RegisterComponentFileRef"},
        {kFixtures + "/MissingEntry.component", "RegisterComponentFileRef"},
    };
    for (const auto &c : cases) {
        // The log is cleared per case so a report written for an earlier path cannot satisfy a
        // later one.
        ClearLog();
        EXPECT_FALSE(QComponentLoader::registerComponentPathName(QString::fromStdString(c.path))) << c.path;
        if (c.reported != nullptr) {
            EXPECT_NE(LogText().find(c.reported), std::string::npos) << c.path << LogText();
        }
    }
    // A bundle refused for a missing entry point must leave none of its components behind, so no
    // "miss" subtype is counted.
    EXPECT_EQ(CountOf("miss"), 0) << "nothing of a bundle with a missing entry point is registered";

    // Components are never registered for other processes.
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>((kFixtures + "/TestDigitizer.component").c_str()), &ref,
                            nullptr),
              noErr);
    // Asking for registration beyond this process (second argument true) is refused with paramErr
    // even for a valid bundle, and a null reference gives fnfErr.
    EXPECT_EQ(RegisterComponentFileRef(&ref, true), paramErr);
    EXPECT_EQ(RegisterComponentFileRef(nullptr, false), fnfErr);
}

// Builds a bare application bundle on disk; "Both.component" exists under Resources and PlugIns,
// and Resources must win, while "Only.component" is found under PlugIns.
TEST_F(ComponentLoaderTest, FindsComponentsInResourcesBeforePlugIns) {
    ScopedFolder folder("bundle");
    const std::string app = folder.file("Host.app");
    // The list is ordered so each parent folder is made before its children; the empty entry makes
    // the .app folder itself.
    for (const char *dir : {"", "/Contents", "/Contents/Linux", "/Contents/Resources", "/Contents/PlugIns",
                            "/Contents/Resources/Both.component", "/Contents/PlugIns/Both.component",
                            "/Contents/PlugIns/Only.component"})
        ASSERT_EQ(::mkdir((app + dir).c_str(), 0700), 0) << dir;
    // The final true marks the URL as a directory, which CFBundleCreate needs to open it as a
    // bundle.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(app.c_str()),
                                                           CFIndex(app.size()), true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(QComponentLoader::componentPathNameInBundle(bundle, "Both.component").toStdString(),
              app + "/Contents/Resources/Both.component");
    EXPECT_EQ(QComponentLoader::componentPathNameInBundle(bundle, "Only.component").toStdString(),
              app + "/Contents/PlugIns/Only.component");
    EXPECT_TRUE(QComponentLoader::componentPathNameInBundle(bundle, "Missing.component").isEmpty());
    // A name that climbs out of its folder with ".." must yield an empty path even though the file
    // it points at exists.
    EXPECT_TRUE(QComponentLoader::componentPathNameInBundle(bundle, "../Resources/Both.component").isEmpty());
    CFRelease(bundle);
    // The running test process ships no such component, so registering it by name fails.
    EXPECT_FALSE(QComponentLoader::registerComponentName("NotShipped.component"));
}

// One well-formed component list yields exactly one entry; each malformed list, including an empty
// text, a list with no components, a three-letter type and an entry point name with spaces and
// punctuation, must be refused.
TEST(ComponentInfoTest, ReadsOnlyWellFormedComponentLists) {
    std::vector<lumora::qt::ComponentFileEntry> entries;
    const std::string good = R"(<?xml version="1.0"?><plist version="1.0"><dict><key>QTComponents</key><array>
        <dict><key>componentType</key><string>vdig</string><key>componentSubType</key><string>abcd</string>
        <key>componentManufacturer</key><string>Lumo</string><key>componentEntryPoint</key><string>Entry_1</string></dict>
        </array></dict></plist>)";
    ASSERT_TRUE(lumora::qt::ParseComponentInfo(good.data(), good.size(), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].description.componentType, Code("vdig"));
    EXPECT_EQ(entries[0].entryPoint, "Entry_1");

    const std::string bad[] = {
        "",
        "not a plist",
        R"(<plist version="1.0"><dict/></plist>)",
        R"(<plist version="1.0"><dict><key>QTComponents</key><array/></dict></plist>)",
        R"(<plist version="1.0"><dict><key>QTComponents</key><array><string>x</string></array></dict></plist>)",
        R"(<plist version="1.0"><dict><key>QTComponents</key><array><dict><key>componentType</key><string>vdi</string>
           <key>componentSubType</key><string>abcd</string><key>componentManufacturer</key><string>Lumo</string>
           <key>componentEntryPoint</key><string>E</string></dict></array></dict></plist>)",
        R"(<plist version="1.0"><dict><key>QTComponents</key><array><dict><key>componentType</key><string>vdig</string>
           <key>componentSubType</key><string>abcd</string><key>componentManufacturer</key><string>Lumo</string>
           <key>componentEntryPoint</key><string>a;rm -rf</string></dict></array></dict></plist>)",
    };
    // entries still holds the one item from the good parse when the loop starts, so an empty
    // vector after each refusal shows a failed parse leaves it empty.
    for (const std::string &text : bad) {
        EXPECT_FALSE(lumora::qt::ParseComponentInfo(text.data(), text.size(), entries)) << text;
        EXPECT_TRUE(entries.empty());
    }
}

// ---- Digitizer camera input ------------------------------------------------------------------

class DigitizerInputTest : public corex_test::DebugLogFileTest {
protected:
    // Declared as the first member, so it is built before controller: the QApplication and the
    // test-camera variable exist before CamInputVDIGController's constructor runs, and the camera
    // starts out plugged in.
    struct ApplicationFirst {
        ApplicationFirst() {
            Application();
            ::setenv("LUMORA_TEST_CAMERA", "1", 1);
            LumoraTestCameraSetUnplugged(false);
        }
    };

    // The preview button and play controls go in as dynamic properties with the names the view
    // reads, before its awakeFromNib; the controller gets the view before its own awakeFromNib.
    void SetUp() override {
        DebugLogFileTest::SetUp();
        view = new QCamReflecterView;
        previewButton = new NSButton(view);
        auto *controls = new QCamPlayController(view);
        view->setProperty("_previewButton", QVariant::fromValue(previewButton));
        view->setProperty("_camController", QVariant::fromValue(controls));
        view->awakeFromNib();
        controller.setCamReflectorView(view);
        controller.awakeFromNib();
    }
    // The view is detached from the controller before it is deleted so the controller holds no
    // pointer to a destroyed view; the button and controls are children of the view and go with
    // it.
    void TearDown() override {
        controller.setCamReflectorView(nullptr);
        delete view;
        DebugLogFileTest::TearDown();
    }

    ApplicationFirst application;
    CamInputVDIGController controller;
    QCamReflecterView *view = nullptr;
    NSButton *previewButton = nullptr;
};

// The camera's picture name, then a 640 by 480 2vuy output format, then the pixel buffer must
// point at the output buffer's own frame memory rather than a copy.
TEST_F(DigitizerInputTest, EachTickWrapsTheNewestFrameWithoutCopying) {
    EXPECT_EQ(view->camImagePDF(), QByteArray("CameraA"));
    controller.applicationDidFinishLaunching(NSNotification());
    EXPECT_EQ(controller.camOutputBufferFormat()._Width, 640);
    EXPECT_EQ(controller.camOutputBufferFormat()._Height, 480);
    EXPECT_EQ(controller.camOutputBufferFormat()._PixelFormat, OSType(kCVPixelFormatType_422YpCbCr8));

    CVPixelBufferRef pixelBuffer = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Q_2vuy_buffer frame;
    // Ticks every 5 ms until the test camera's frame number in the pixels is above zero, giving up
    // after 5 s; zero means no camera frame has been written yet.
    while (std::chrono::steady_clock::now() < deadline) {
        controller.cameraTimerTick(nullptr);
        controller.camOutputBuffer().GetFrameBuffer(frame);
        if (camera_test::ReadFrameNumber2vuy(frame._PixelData, long(frame._RowBytes), frame._Width) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(camera_test::ReadFrameNumber2vuy(frame._PixelData, long(frame._RowBytes), frame._Width), 0u);
    pixelBuffer = controller.camPixelBuffer();
    ASSERT_NE(pixelBuffer, nullptr);
    EXPECT_EQ(CVPixelBufferGetWidth(pixelBuffer), 640u);
    EXPECT_EQ(CVPixelBufferGetHeight(pixelBuffer), 480u);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(pixelBuffer), OSType(kCVPixelFormatType_422YpCbCr8));
    CVPixelBufferLockBaseAddress(pixelBuffer, 0);
    // Equal base addresses prove the pixel buffer wraps the frame rather than copying it.
    EXPECT_EQ(CVPixelBufferGetBaseAddress(pixelBuffer), static_cast<void *>(frame._PixelData));
    CVPixelBufferUnlockBaseAddress(pixelBuffer, 0);
    EXPECT_NE(controller.cameraCIImage(), nullptr);

    controller.applicationWillTerminate(NSNotification());
    controller.camOutputBuffer().GetFrameBuffer(frame);
    // In 2vuy the bytes run Cb Y Cr Y, so over the first row (width times 2 bytes, stepping one
    // pixel pair of 4 bytes) byte i is chroma 128 and byte i+1 luma 16, video-range black.
    for (int i = 0; i < frame._Width * 2; i += 4) {
        ASSERT_EQ(frame._PixelData[i + 1], 16) << "black luma after termination";
        ASSERT_EQ(frame._PixelData[i], 128);
    }
}

// What reached the camera image on a tick: the frame record behind it.
struct ImageRecord {
    // Holding the image keeps the whole chain alive while the record is inspected.
    CIImageRef image;  // keeps the pixel buffer, which keeps the record
    CVFrameRef frame = nullptr;
    uint32_t number = 0;  // the test camera's frame number in its pixels
};

// Gives back a record with frame null and number 0 when there is no image or no backing buffer, so
// callers can poll until number is above zero.
ImageRecord RecordOfCameraImage(CamInputVDIGController &controller) {
    ImageRecord record;
    record.image = controller.cameraCIImage();
    if (record.image == nullptr || record.image->cvImageBuffer() == nullptr) return record;
    record.frame = CVPixelBufferGetFrame(static_cast<CVPixelBufferRef>(record.image->cvImageBuffer()));
    if (record.frame != nullptr)
        record.number = camera_test::ReadFrameNumber2vuy(CVFrameGetBaseAddressOfPlane(record.frame, 0),
                                                         long(CVFrameGetBytesPerRowOfPlane(record.frame, 0)),
                                                         int(CVFrameGetWidth(record.frame)));
    return record;
}

// Monotonic time in nanoseconds, the same scale as the frames' capture times the test compares it
// with.
uint64_t HostNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// A camera frame and a still reach the camera image as one record each: the image's pixel
// buffer shows the record's own memory (the output buffer's frame, the grabber's for a camera
// frame that needs no table), with the record's id as the frame sequence, its capture time
// and its tag. An image kept from an earlier tick keeps its frame while new ones arrive.
TEST_F(DigitizerInputTest, TheCameraImageCarriesItsFramesIdTimeAndTag) {
    // Read before launch because capture starts during applicationDidFinishLaunching, so every
    // captured frame must be at or after this.
    const uint64_t launched = HostNow();  // the camera starts during the launch
    controller.applicationDidFinishLaunching(NSNotification());
    ImageRecord camera;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (camera.number == 0 && std::chrono::steady_clock::now() < deadline) {
        controller.cameraTimerTick(nullptr);
        camera = RecordOfCameraImage(controller);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(camera.number, 0u) << "a camera frame arrived";
    ASSERT_NE(camera.frame, nullptr);
    // The frame's id must equal the controller's current frame sequence.
    EXPECT_EQ(CVFrameGetID(camera.frame), controller.cameraFrameSequence());
    EXPECT_EQ(CVFrameGetTag(camera.frame), (CVYCbCr::Tag{CVYCbCr::Matrix::BT601, CVYCbCr::Range::Video}))
        << "the test camera's matrix";
    EXPECT_EQ(CVYCbCr::TagOfImageBuffer(camera.image->cvImageBuffer()), CVFrameGetTag(camera.frame));
    EXPECT_GE(CVFrameGetCaptureTime(camera.frame), launched) << "captured after launch, in host time";
    EXPECT_LE(CVFrameGetCaptureTime(camera.frame), HostNow());
    Q_2vuy_buffer sink;
    ASSERT_TRUE(controller.camOutputBuffer().GetFrameBuffer(sink));
    EXPECT_EQ(CVFrameGetBaseAddressOfPlane(camera.frame, 0), sink._PixelData) << "no copy";
    EXPECT_EQ(CVPixelBufferGetBaseAddress(static_cast<CVPixelBufferRef>(camera.image->cvImageBuffer())),
              static_cast<void *>(sink._PixelData));

    // Newer frames arrive; the image kept from before still shows its own.
    ImageRecord later = camera;
    // Waits for a frame at least two numbers later than the kept one, allowing up to 5 s past the
    // first deadline.
    while (later.number <= camera.number + 1 && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(5)) {
        controller.cameraTimerTick(nullptr);
        later = RecordOfCameraImage(controller);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(later.number, camera.number + 1);
    EXPECT_GT(CVFrameGetID(later.frame), CVFrameGetID(camera.frame));
    EXPECT_GT(CVFrameGetCaptureTime(later.frame), CVFrameGetCaptureTime(camera.frame));
    // Rereading the kept frame's memory after newer frames arrived shows it was not reused for
    // them.
    const uint32_t kept = camera_test::ReadFrameNumber2vuy(CVFrameGetBaseAddressOfPlane(camera.frame, 0),
                                                           long(CVFrameGetBytesPerRowOfPlane(camera.frame, 0)),
                                                           int(CVFrameGetWidth(camera.frame)));
    EXPECT_EQ(kept, camera.number) << "the kept frame was not written again";

    // A still: written by the library in BT.709, with a new id and the time it was written.
    constexpr int32_t kSourceBlack = 0;  // QCamReflecter's
    // Switching to black makes the library write a still instead of passing camera frames through.
    view->camReflecter()->SetSourceMode(kSourceBlack, true);
    const uint64_t written = HostNow();
    controller.cameraTimerTick(nullptr);
    const ImageRecord still = RecordOfCameraImage(controller);
    ASSERT_NE(still.frame, nullptr);
    EXPECT_EQ(CVFrameGetTag(still.frame), (CVYCbCr::Tag{CVYCbCr::Matrix::BT709, CVYCbCr::Range::Video}));
    EXPECT_EQ(CVYCbCr::TagOfImageBuffer(still.image->cvImageBuffer()), CVFrameGetTag(still.frame));
    EXPECT_GT(CVFrameGetID(still.frame), CVFrameGetID(later.frame));
    EXPECT_EQ(CVFrameGetID(still.frame), controller.cameraFrameSequence());
    EXPECT_GE(CVFrameGetCaptureTime(still.frame), written) << "the time it was written";
    ASSERT_TRUE(controller.camOutputBuffer().GetFrameBuffer(sink));
    EXPECT_EQ(CVFrameGetBaseAddressOfPlane(still.frame, 0), sink._PixelData) << "no copy";
    // The kept camera frame is still unchanged after the still was written.
    EXPECT_EQ(kept, camera_test::ReadFrameNumber2vuy(CVFrameGetBaseAddressOfPlane(camera.frame, 0),
                                                     long(CVFrameGetBytesPerRowOfPlane(camera.frame, 0)),
                                                     int(CVFrameGetWidth(camera.frame))));
    controller.applicationWillTerminate(NSNotification());
}

// One frame of the output buffer is one pixel buffer and one frame sequence however often the
// view ticks. The preview is converted only while the view shows it, and at once when it is
// shown again.
TEST_F(DigitizerInputTest, OneFrameOnePixelBufferAndThePreviewOnlyWhileShown) {
    controller.applicationDidFinishLaunching(NSNotification());
    QCamSwitcher *reflecter = view->camReflecter();
    ASSERT_NE(reflecter, nullptr);
    constexpr int32_t kSourceBlack = 0, kSourceCamera = 2, kPreviewCamera = 2;  // QCamReflecter's
    // Black, a still: written once although the camera keeps delivering.
    reflecter->SetSourceMode(kSourceBlack, true);
    controller.cameraTimerTick(nullptr);
    // Black is a still, so the five later ticks, 10 ms apart, must keep both the same pixel buffer
    // and the same sequence while the camera keeps delivering.
    CVPixelBufferRef first = controller.camPixelBuffer();
    const uint64_t sequence = controller.cameraFrameSequence();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(sequence, 0u);
    for (int tick = 0; tick < 5; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        controller.cameraTimerTick(nullptr);
        EXPECT_EQ(controller.camPixelBuffer(), first);
        EXPECT_EQ(controller.cameraFrameSequence(), sequence);
    }
    // Writing black again counts as a new frame even though its pixels match the last one, so the
    // sequence must move.
    controller.camOutputBuffer().EraseOutputBlack();
    controller.cameraTimerTick(nullptr);
    EXPECT_NE(controller.cameraFrameSequence(), sequence) << "a frame written is a new frame";

    // The live camera with the view hidden: frames arrive, none is converted for the preview.
    reflecter->SetSourceMode(kSourceCamera, true);
    // The preview is asked for, but the view has never been shown, so it stays hidden.
    previewButton->setState(1);
    ASSERT_FALSE(view->isVisible());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Ticks until the reflecter reports a camera preview, or 5 s pass.
    while (reflecter->PreviewKind() != kPreviewCamera && std::chrono::steady_clock::now() < deadline) {
        controller.cameraTimerTick(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(reflecter->PreviewKind(), kPreviewCamera);
    // The preview is marked stale yet no output image is made while the view is hidden.
    EXPECT_TRUE(reflecter->PreviewNeedsUpdate());
    EXPECT_EQ(controller.camOutputImage(), nullptr);

    // Shown: its first paint converts the current frame; while shown, each tick has a preview.
    view->resize(160, 120);
    view->show();
    // grab forces a paint, and that first paint converts the current frame and clears the stale
    // mark.
    view->grab();
    EXPECT_FALSE(reflecter->PreviewNeedsUpdate());
    controller.cameraTimerTick(nullptr);
    EXPECT_NE(controller.camOutputImage(), nullptr);
    // Hiding the view again stops conversion on the very next tick.
    view->hide();
    controller.cameraTimerTick(nullptr);
    EXPECT_EQ(controller.camOutputImage(), nullptr);
    controller.applicationWillTerminate(NSNotification());
}

TEST_F(DigitizerInputTest, TheOneSecondTimerRunsOncePerElapsedSecond) {
    controller.applicationDidFinishLaunching(NSNotification());
    const double now = QCamReflecterView::nowMicroseconds();
    // A clock half a second old is left alone by a tick; one 1.5 s old is reset to the present or
    // later, and an immediate further tick leaves the new value unchanged.
    controller.setCamOutputClock(now - 0.5e6);
    controller.cameraTimerTick(nullptr);
    EXPECT_DOUBLE_EQ(controller.camOutputClock(), now - 0.5e6);
    controller.setCamOutputClock(now - 1.5e6);
    controller.cameraTimerTick(nullptr);
    EXPECT_GE(controller.camOutputClock(), now);
    const double restarted = controller.camOutputClock();
    controller.cameraTimerTick(nullptr);
    EXPECT_DOUBLE_EQ(controller.camOutputClock(), restarted);
    controller.applicationWillTerminate(NSNotification());
}

// A preview state that is on at termination must come back on at the next launch even after the
// button was turned off in between.
TEST_F(DigitizerInputTest, ThePreviewButtonSurvivesARelaunch) {
    controller.applicationDidFinishLaunching(NSNotification());
    previewButton->setState(1);
    controller.applicationWillTerminate(NSNotification());
    previewButton->setState(0);
    controller.applicationDidFinishLaunching(NSNotification());
    EXPECT_EQ(previewButton->state(), 1);
    controller.applicationWillTerminate(NSNotification());
}

// Matching is by exact spelling: lowercase mov, mp4, jpeg and the listed MP4 and PDF open, while
// MOV, Mp4 and Jpg do not, and a dot in a folder name with no extension on the file is no type.
TEST_F(DigitizerInputTest, OpensOnlyTheListedSpellingsAndRoutesThroughTheView) {
    const struct {
        const char *path;
        bool listed;
    } cases[] = {{"/a/clip.mov", true},  {"/a/clip.MP4", true},  {"/a/clip.mp4", true}, {"/a/page.PDF", true},
                 {"/a/still.jpeg", true}, {"/a/clip.MOV", false}, {"/a/clip.Mp4", false}, {"/a/still.Jpg", false},
                 {"/a/notes.txt", false}, {"/a.dir/noext", false}};
    for (const auto &c : cases) EXPECT_EQ(CamInputVDIGController::isOpenPanelType(c.path), c.listed) << c.path;
    // A path with an unlisted type is refused by openFileName as well.
    EXPECT_FALSE(controller.openFileName("/a/notes.txt"));
}

// The nibbler's host time stays zero until its first tick, then rises with each tick 2 ms apart.
TEST_F(DigitizerInputTest, TheNibblerStampsEachTickAndChecksItsController) {
    CamInputVDIGNibbler nibbler;
    nibbler.setNibblerController(&controller);
    controller.applicationDidFinishLaunching(NSNotification());
    EXPECT_EQ(nibbler.frameInputHostTime(), 0u);
    nibbler.cameraTimerTick(nullptr);
    const uint64_t first = nibbler.frameInputHostTime();
    EXPECT_NE(first, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    nibbler.cameraTimerTick(nullptr);
    EXPECT_GT(nibbler.frameInputHostTime(), first);
    controller.applicationWillTerminate(NSNotification());

    // With a plain QObject as its controller the nibbler gives no view controller and logs a
    // message naming self.nibblerController.
    QObject stranger;
    nibbler.setNibblerController(&stranger);
    ClearLog();
    EXPECT_EQ(nibbler.viewController(), nullptr);
    EXPECT_NE(LogText().find("self.nibblerController"), std::string::npos);
}

}  // namespace
