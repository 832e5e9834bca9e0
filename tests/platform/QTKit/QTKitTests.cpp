/*
 * Capture-layer tests run against the built-in test camera, which the fixture makes listed by
 * setting LUMORA_TEST_CAMERA before each test and finds by its display name. Start opens that
 * device, wraps it in a device input, adds the input and an optional output to a new session and
 * starts it; TearDown closes the device and plugs the camera back in so every test begins the
 * same. Frames reach a Collector delegate, which decodes the number the camera draws in each
 * frame's top row and stores it under a mutex; tests poll it with waitFor. Notification and
 * observer tests record events the same way, then compare them after stopping or unplugging; the
 * movie-output tests reopen the written file through the QuickTime layer.
 */
#include <CoreVideo/CVYCbCr.h>

#include <gtest/gtest.h>
#include <string>

#include <QTKit/QTKit.h>

#include <Foundation/NSNotification.h>
#include <QuickTime/QuickTime.h>
#include <QuickTime/TestCamera.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "support/TestFolders.h"

namespace {

using namespace std::chrono_literals;

// The test camera's frame number from the cells of its top row (TestCamera.h); -1 when a cell
// is neither white nor black.
int64_t FrameNumberOf(const uint8_t *row, int width, uint32_t format) {
    // Bits are collected most significant first, one per cell, matching the camera's 32-cell
    // strip.
    uint32_t number = 0;
    for (int cell = 0; cell < 32; ++cell) {
        // Samples each cell's centre: at width 640 cells are 20 pixels wide, so cell 0 is read at
        // x = 10 and cell 31 at x = 630.
        const int x = (2 * cell + 1) * width / 64;
        int luma = 0;
        // In '2vuy' the bytes run Cb Y0 Cr Y1, so byte 2x + 1 is pixel x's luma; for the RGB
        // layouts the green byte stands in, as the cells are grey levels.
        if (format == kCVPixelFormatType_422YpCbCr8) luma = row[x * 2 + 1];
        else if (format == kCVPixelFormatType_32BGRA) luma = row[x * 4 + 1];
        else luma = row[x * 4 + 2];  // A R G B
        // Levels from 101 to 169 are neither black nor white, so the whole row is unreadable; 170
        // and over read as 1, 100 and under as 0.
        if (luma > 100 && luma < 170) return -1;
        number = (number << 1) | (luma >= 170 ? 1u : 0u);
    }
    return number;
}

// One delivered frame as the delegate saw it, kept by value so nothing refers to the pixel buffer
// after the call returns.
struct Received {
    uint32_t format;
    size_t width, height;
    int64_t number;
    int64_t microseconds;
    CVYCbCr::Matrix matrix;
};

class Collector : public protocol_QTCaptureDecompressedVideoOutputDelegate {
public:
    void captureOutputDidOutputVideoFrame(QTCaptureOutput *, CVImageBufferRef frame, const QTSampleBuffer &sample,
                                          QTCaptureConnection *connection) override {
        EXPECT_NE(connection, nullptr);
        // Everything is read from the buffer while its base address is locked for reading, and the
        // lock is released before mLock is taken, so the two locks are never held together.
        CVPixelBufferLockBaseAddress(frame, kCVPixelBufferLock_ReadOnly);
        const auto *base = static_cast<const uint8_t *>(CVPixelBufferGetBaseAddress(frame));
        const Received got{CVPixelBufferGetPixelFormatType(frame), CVPixelBufferGetWidth(frame),
                           CVPixelBufferGetHeight(frame),
                           FrameNumberOf(base, int(CVPixelBufferGetWidth(frame)), CVPixelBufferGetPixelFormatType(frame)),
                           sample.captureMicroseconds, CVYCbCr::TagOfImageBuffer(frame).matrix};
        CVPixelBufferUnlockBaseAddress(frame, kCVPixelBufferLock_ReadOnly);
        std::lock_guard guard(mLock);
        mFrames.push_back(got);
    }
    // Returns a copy taken under the lock, so callers can read it while frames keep arriving.
    std::vector<Received> frames() {
        std::lock_guard guard(mLock);
        return mFrames;
    }
    // Polls every 2 ms until `count` frames have arrived or the limit passes; false means the
    // limit passed first.
    bool waitFor(size_t count, std::chrono::milliseconds limit = 5000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (frames().size() >= count) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

private:
    std::mutex mLock;
    std::vector<Received> mFrames;
};

QTCaptureDevice *TestCamera() {
    for (QTCaptureDevice *device : QTCaptureDevice::inputDevicesWithMediaType(QTMediaTypeVideo))
        if (device->localizedDisplayName() == QLatin1String("Lumora Test Camera")) return device;
    return nullptr;
}

class QTKitCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable is set before the device list is read, since the camera is listed only with
        // it; it is also plugged back in in case an earlier test left it unplugged.
        setenv("LUMORA_TEST_CAMERA", "1", 1);
        LumoraTestCameraSetUnplugged(false);
        mDevice = TestCamera();
        ASSERT_NE(mDevice, nullptr);
    }
    void TearDown() override {
        // mDevice is null when SetUp's assert failed, so closing is skipped then.
        if (mDevice != nullptr) mDevice->close();
        unsetenv("LUMORA_TEST_CAMERA");
        LumoraTestCameraSetUnplugged(false);
    }
    // A running session of the test camera with the output.
    std::unique_ptr<QTCaptureSession> Start(const std::shared_ptr<QTCaptureOutput> &output,
                                            protocol_QTCaptureSessionObserver *observer = nullptr) {
        auto session = std::make_unique<QTCaptureSession>();
        // The observer is set before startRunning, so it hears the start.
        session->setObserver(observer);
        QTCaptureError error;
        // EXPECT rather than ASSERT because the function returns a value; a failure is recorded
        // and the session is still returned.
        EXPECT_TRUE(mDevice->open(&error)) << error.localizedDescription.toStdString();
        // Kept in the fixture so tests can reach the input's connections.
        mInput = QTCaptureDeviceInput::deviceInputWithDevice(mDevice, &error);
        EXPECT_NE(mInput, nullptr);
        EXPECT_TRUE(session->addInput(mInput, &error));
        // A null output gives a session with the input alone, as the connection test uses.
        if (output) {
            EXPECT_TRUE(session->addOutput(output, &error));
        }
        session->startRunning();
        return session;
    }

    QTCaptureDevice *mDevice = nullptr;
    std::shared_ptr<QTCaptureDeviceInput> mInput;
};

TEST_F(QTKitCapture, ListsTheTestCameraWithoutTransportOrSound) {
    const auto video = QTCaptureDevice::inputDevicesWithMediaType(QTMediaTypeVideo);
    ASSERT_FALSE(video.empty());
    // With the variable set, the test camera comes first in the list.
    EXPECT_EQ(video.front(), mDevice) << "listed first with LUMORA_TEST_CAMERA=1";
    // Looking the camera up again gives the same object, so pointer comparison is valid
    // throughout.
    EXPECT_EQ(TestCamera(), mDevice) << "one object per device";
    EXPECT_TRUE(QTCaptureDevice::inputDevicesWithMediaType(QTMediaTypeMuxed).empty());
    EXPECT_TRUE(QTCaptureDevice::inputDevicesWithMediaType(QTMediaTypeSound).empty());
    EXPECT_TRUE(mDevice->hasMediaType(QTMediaTypeVideo));
    EXPECT_FALSE(mDevice->hasMediaType(QTMediaTypeMuxed));
    // The camera has no transport controls: the attribute reads as invalid, is read-only, and
    // setting it fails.
    EXPECT_FALSE(mDevice->attributeForKey(QTCaptureDeviceAVCTransportControlsAttribute).isValid());
    EXPECT_TRUE(mDevice->attributeIsReadOnly(QTCaptureDeviceAVCTransportControlsAttribute));
    EXPECT_FALSE(mDevice->setAttribute(QVariantMap{}, QTCaptureDeviceAVCTransportControlsAttribute));
    EXPECT_EQ(QTCaptureDevice::deviceWithUniqueID(mDevice->uniqueID()), mDevice);
}

TEST_F(QTKitCapture, ImageControlsReachAnOpenDeviceThatHasThem) {
    double value = -1;
    // Before open, both reading and setting a control fail and `value` is left alone.
    EXPECT_FALSE(mDevice->imageControlValue(QTCaptureImageControl::Brightness, value)) << "closed";
    EXPECT_FALSE(mDevice->setImageControlValue(QTCaptureImageControl::Brightness, 0.25)) << "closed";
    ASSERT_TRUE(mDevice->open());
    const struct {
        QTCaptureImageControl control;
        double set, expect;
        bool present;
    } cases[] = {
        {QTCaptureImageControl::Brightness, 0.25, 0.25, true},
        {QTCaptureImageControl::Contrast, 1.5, 1.0, true},     // clamped
        {QTCaptureImageControl::Saturation, -3.0, 0.0, true},  // clamped
        {QTCaptureImageControl::Gamma, 0.5, 0.0, false},       // the test camera has none
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.control));
        // Setting and reading both report whether the camera has the control; a present control
        // reads back its value after clamping.
        EXPECT_EQ(mDevice->setImageControlValue(c.control, c.set), c.present);
        value = -1;
        EXPECT_EQ(mDevice->imageControlValue(c.control, value), c.present);
        if (c.present) {
            EXPECT_DOUBLE_EQ(value, c.expect);
        }
    }
    // A NaN is refused even for a control the camera has.
    EXPECT_FALSE(mDevice->setImageControlValue(QTCaptureImageControl::Brightness, std::nan(""))) << "not a number";
}

TEST_F(QTKitCapture, OutputDeliversPixelBuffersOfTheFormatAskedForWithTheCameraFrames) {
    const struct {
        uint32_t format;
        int width, height;
    } cases[] = {
        {kCVPixelFormatType_422YpCbCr8, 640, 480},
        {kCVPixelFormatType_32BGRA, 640, 480},
        {kCVPixelFormatType_32ARGB, 320, 240},
        {0, 0, 0},  // no attributes: '2vuy' at 640 x 480
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " " << c.width << "x" << c.height);
        Collector collector;
        auto output = std::make_shared<QTCaptureDecompressedVideoOutput>();
        QVariantMap attributes;
        // Keys are added only for non-zero fields, so the last case passes an empty map and checks
        // the defaults.
        if (c.format != 0) attributes.insert(QTPixelBufferPixelFormatTypeKey, uint(c.format));
        if (c.width != 0) {
            attributes.insert(QTPixelBufferWidthKey, c.width);
            attributes.insert(QTPixelBufferHeightKey, c.height);
        }
        output->setPixelBufferAttributes(attributes);
        output->setDelegate(&collector);
        auto session = Start(output);
        EXPECT_TRUE(session->isRunning());
        // Four frames prove delivery; after stopRunning the count is taken and must not grow over
        // 60 ms.
        ASSERT_TRUE(collector.waitFor(4));
        session->stopRunning();
        const size_t stopped = collector.frames().size();
        std::this_thread::sleep_for(60ms);
        EXPECT_EQ(collector.frames().size(), stopped) << "nothing after stopRunning";
        const auto frames = collector.frames();
        int64_t previous = -1;
        for (const Received &f : frames) {
            EXPECT_EQ(f.format, c.format != 0 ? c.format : uint32_t(kCVPixelFormatType_422YpCbCr8));
            EXPECT_EQ(f.width, size_t(c.width != 0 ? c.width : 640));
            EXPECT_EQ(f.height, size_t(c.height != 0 ? c.height : 480));
            // Numbers must rise strictly; starting from -1 also fails a first frame whose strip
            // could not be read.
            EXPECT_GT(f.number, previous) << "the test camera's numbers, increasing";
            if (f.format == kCVPixelFormatType_422YpCbCr8) {
                EXPECT_EQ(f.matrix, CVYCbCr::Matrix::BT601) << "the test camera's pairs keep its matrix and say so";
            }
            previous = f.number;
        }
        // The delegate is cleared before the collector leaves scope, and the device is closed so
        // the next case's Start can open it again.
        output->setDelegate(nullptr);
        mDevice->close();
    }
}

TEST_F(QTKitCapture, ConnectionDescribesTheFormatAndAnnouncesTheChange) {
    std::vector<QString> names;
    auto &centre = NSNotificationCenter::defaultCenter();
    // Observers are added before Start so the notifications for the first format are caught, in
    // will-then-did order.
    auto will = centre.addObserverForName(QTCaptureConnectionFormatDescriptionWillChangeNotification, nullptr,
                                          [&](const NSNotification &n) { names.push_back(n.name()); });
    auto did = centre.addObserverForName(QTCaptureConnectionFormatDescriptionDidChangeNotification, nullptr,
                                         [&](const NSNotification &n) { names.push_back(n.name()); });
    auto session = Start(nullptr);
    // The video input has exactly one connection, whose description reads the default '2vuy' 640 x
    // 480.
    ASSERT_EQ(mInput->connections().size(), 1u);
    QTCaptureConnection *connection = mInput->connections().front();
    EXPECT_EQ(connection->mediaType(), QTMediaTypeVideo);
    EXPECT_EQ(connection->formatDescription().localizedFormatSummary(), QStringLiteral("Video, 2vuy, 640 x 480"));
    EXPECT_EQ(names, (std::vector<QString>{QTCaptureConnectionFormatDescriptionWillChangeNotification,
                                           QTCaptureConnectionFormatDescriptionDidChangeNotification}));
    session->stopRunning();
    centre.removeObserver(will);
    centre.removeObserver(did);
    // A format description made empty gives an empty summary.
    EXPECT_EQ(QTFormatDescription().localizedFormatSummary(), QString());
}

TEST_F(QTKitCapture, UnpluggingPostsTheDisconnectionAndTheSessionGoesOn) {
    std::mutex lock;
    std::vector<std::pair<QString, QObject *>> posted;
    auto &centre = NSNotificationCenter::defaultCenter();
    // Notifications may be posted from another thread, so every access to `posted` holds the lock.
    auto record = [&](const NSNotification &n) {
        std::lock_guard guard(lock);
        posted.emplace_back(n.name(), n.object());
    };
    auto gone = centre.addObserverForName(QTCaptureDeviceWasDisconnectedNotification, nullptr, record);
    auto back = centre.addObserverForName(QTCaptureDeviceWasConnectedNotification, nullptr, record);
    // Waits up to 300 polls of 10 ms, about 3 s, for at least `n` posts.
    auto waitCount = [&](size_t n) {
        for (int i = 0; i < 300; ++i) {
            {
                std::lock_guard guard(lock);
                if (posted.size() >= n) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    Collector collector;
    auto output = std::make_shared<QTCaptureDecompressedVideoOutput>();
    output->setDelegate(&collector);
    auto session = Start(output);
    ASSERT_TRUE(collector.waitFor(2));

    LumoraTestCameraSetUnplugged(true);
    ASSERT_TRUE(waitCount(1));
    std::this_thread::sleep_for(250ms);  // the monitor looks again: no second disconnection
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].first, QTCaptureDeviceWasDisconnectedNotification);
        // The notification's object is the same device object the test holds.
        EXPECT_EQ(posted[0].second, mDevice);
    }
    EXPECT_FALSE(mDevice->isConnected());
    // Losing the camera does not stop the session.
    EXPECT_TRUE(session->isRunning()) << "the session goes on without the camera";
    const size_t frames = collector.frames().size();
    std::this_thread::sleep_for(60ms);
    // No frames arrive while the camera is unplugged.
    EXPECT_EQ(collector.frames().size(), frames);

    LumoraTestCameraSetUnplugged(false);
    // Plugging back in posts the connection notice for the same device object.
    ASSERT_TRUE(waitCount(2));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(posted[1].first, QTCaptureDeviceWasConnectedNotification);
        EXPECT_EQ(posted[1].second, mDevice);
    }
    EXPECT_TRUE(mDevice->isConnected());
    session->stopRunning();
    // The delegate and observers are removed before the locals they capture go out of scope.
    output->setDelegate(nullptr);
    centre.removeObserver(gone);
    centre.removeObserver(back);
}

// What a session tells its observer: that it started, that its camera stopped delivering (an
// error, the session running on), that it stopped; and nothing once the observer is gone.
class SessionEvents : public protocol_QTCaptureSessionObserver {
public:
    void captureSessionDidStartRunning(QTCaptureSession *session) override { add("start", session); }
    void captureSessionDidStopRunning(QTCaptureSession *session) override { add("stop", session); }
    void captureSessionRuntimeError(QTCaptureSession *session, const QTCaptureError &error) override {
        // The event text carries the error's code, so the test can compare it with
        // noDeviceForChannel.
        add("error " + std::to_string(error.code), session);
        std::lock_guard guard(lock);
        description = error.localizedDescription.toStdString();
    }
    // The events told by that session.
    std::vector<std::string> of(const QTCaptureSession *session) {
        std::lock_guard guard(lock);
        std::vector<std::string> list;
        // Events from another session are kept but marked, so a stray event shows up in the
        // comparison instead of being dropped.
        for (const auto &[event, teller] : events) list.push_back(teller == session ? event : event + " (another)");
        return list;
    }
    // Public, so a test can read description under the same lock the callbacks take.
    std::mutex lock;
    std::vector<std::pair<std::string, const QTCaptureSession *>> events;
    std::string description;

private:
    void add(const std::string &event, const QTCaptureSession *session) {
        std::lock_guard guard(lock);
        events.emplace_back(event, session);
    }
};

TEST_F(QTKitCapture, TheSessionTellsItsObserverOfStartStopAndALostCamera) {
    SessionEvents events;
    Collector collector;
    auto output = std::make_shared<QTCaptureDecompressedVideoOutput>();
    output->setDelegate(&collector);
    auto session = Start(output, &events);
    ASSERT_TRUE(collector.waitFor(2));
    EXPECT_EQ(events.of(session.get()), std::vector<std::string>{"start"});

    LumoraTestCameraSetUnplugged(true);
    // Polls for up to about 3 s until the session has told a second event.
    for (int i = 0; i < 300 && events.of(session.get()).size() < 2; ++i) std::this_thread::sleep_for(10ms);
    const std::string lost = "error " + std::to_string(noDeviceForChannel);
    EXPECT_EQ(events.of(session.get()), (std::vector<std::string>{"start", lost}));
    {
        std::lock_guard guard(events.lock);
        // The error's description names the lost camera.
        EXPECT_NE(events.description.find(mDevice->localizedDisplayName().toStdString()), std::string::npos)
            << events.description;
    }
    // The session keeps running after the error.
    EXPECT_TRUE(session->isRunning());

    session->stopRunning();
    session->stopRunning();  // not running: nothing more to tell
    EXPECT_EQ(events.of(session.get()), (std::vector<std::string>{"start", lost, "stop"}));
    session->setObserver(nullptr);
    session->startRunning();
    session->stopRunning();
    // With the observer cleared, another start and stop add nothing to the three events.
    EXPECT_EQ(events.of(session.get()).size(), 3u) << "no observer, nobody told";
    output->setDelegate(nullptr);
}

TEST_F(QTKitCapture, AnUnpluggedDeviceCannotBeOpened) {
    LumoraTestCameraSetUnplugged(true);
    QTCaptureError error;
    EXPECT_FALSE(mDevice->open(&error));
    // Open fails with noDeviceForChannel, and no input can be made from the unplugged device.
    EXPECT_EQ(error.code, noDeviceForChannel);
    EXPECT_EQ(QTCaptureDeviceInput::deviceInputWithDevice(mDevice), nullptr);
}

// Records what the movie output tells its delegate.
class FileDelegate : public protocol_QTCaptureFileOutputDelegate {
public:
    void captureOutputDidStartRecordingToOutputFileAtURL(QTCaptureMovieFileOutput *, const QString &url,
                                                         const std::vector<QTCaptureConnection *> &) override {
        std::lock_guard guard(lock);
        events.push_back("start " + url.toStdString());
    }
    void captureOutputDidFinishRecordingToOutputFileAtURL(QTCaptureMovieFileOutput *, const QString &url,
                                                          const QTCaptureError &error) override {
        std::lock_guard guard(lock);
        events.push_back("finish " + url.toStdString());
        // The error is saved so tests can check the finish's outcome after recording ends.
        finishError = error;
    }
    std::mutex lock;
    std::vector<std::string> events;
    QTCaptureError finishError;
};

TEST_F(QTKitCapture, MovieFileOutputWritesAMovieTheQuickTimeLayerOpens) {
    lumora::test::ScopedFolder folder("qtkit-movie");
    const std::string path = folder.file("Lumora_000.mov");
    Collector collector;
    auto frames = std::make_shared<QTCaptureDecompressedVideoOutput>();
    frames->setDelegate(&collector);
    auto movieOutput = std::make_shared<QTCaptureMovieFileOutput>();
    FileDelegate delegate;
    movieOutput->setDelegate(&delegate);
    auto session = Start(frames);
    // The movie output is added to an already running session, next to the frame output.
    ASSERT_TRUE(session->addOutput(movieOutput));
    movieOutput->recordToOutputFileURL(QString::fromStdString(path));
    EXPECT_EQ(movieOutput->outputFileURL(), QString::fromStdString(path));
    // Counting from the frames already received makes sure eight more arrive while recording.
    const size_t before = collector.frames().size();
    ASSERT_TRUE(collector.waitFor(before + 8));
    struct stat info{};
    // While recording, nothing exists yet at the movie's name.
    EXPECT_NE(stat(path.c_str(), &info), 0) << "no half-written movie under the name";
    // An empty URL stops the recording; the output then reports no file.
    movieOutput->recordToOutputFileURL(QString());
    EXPECT_TRUE(movieOutput->outputFileURL().isEmpty());
    session->stopRunning();
    frames->setDelegate(nullptr);
    {
        std::lock_guard guard(delegate.lock);
        // Exactly one start and one finish, both for the path, and the finish carries no error.
        ASSERT_EQ(delegate.events.size(), 2u);
        EXPECT_EQ(delegate.events[0], "start " + path);
        EXPECT_EQ(delegate.events[1], "finish " + path);
        EXPECT_FALSE(delegate.finishError) << delegate.finishError.localizedDescription.toStdString();
    }

    // EnterMovies is called before any other QuickTime call here.
    EnterMovies();
    CFStringRef cfPath = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    ASSERT_EQ(QTNewDataReferenceFromFullPathCFString(cfPath, kQTPOSIXPathStyle, 0, &dataRef, &dataRefType), noErr);
    CFRelease(cfPath);
    // Rect fields are top, left, bottom, right, so this is 640 by 480, the camera's default frame
    // size.
    const Rect bounds{0, 0, 480, 640};
    GWorldPtr world = nullptr;
    ASSERT_EQ(QTNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), noErr);
    // The world is current only while the movie is made, then reset so no later call draws into it
    // by accident.
    SetGWorld(world, nullptr);
    Movie movie = nullptr;
    short id = 0;
    EXPECT_EQ(NewMovieFromDataRef(&movie, newMovieActive, &id, dataRef, dataRefType), noErr);
    SetGWorld(nullptr, nullptr);
    DisposeHandle(dataRef);
    ASSERT_NE(movie, nullptr);
    EXPECT_GT(GetMovieDuration(movie), 0);
    // Drawing time 0 into the world puts the movie's first frame in its pixel map.
    SetMovieGWorld(movie, world, nullptr);
    SetMovieTimeValue(movie, 0);
    UpdateMovie(movie);
    MoviesTask(movie, 0);
    PixMapHandle pixels = GetGWorldPixMap(world);
    const auto *row = reinterpret_cast<const uint8_t *>((**pixels).baseAddr);
    // The world is k32ARGB, so its first row is decoded as ARGB at width 640.
    const int64_t first = FrameNumberOf(row, 640, kCVPixelFormatType_32ARGB);
    bool seen = false;
    // The first frame must match a number the collector received, tying the file to the live
    // frames.
    for (const Received &f : collector.frames()) seen = seen || f.number == first;
    EXPECT_TRUE(seen) << "the movie's first frame is a delivered camera frame (number " << first << ")";
    DisposeMovie(movie);
    DisposeGWorld(world);
}

TEST_F(QTKitCapture, MovieFileOutputNeverOverwritesAFile) {
    lumora::test::ScopedFolder folder("qtkit-taken");
    const std::string path = folder.file("taken.mov");
    ASSERT_TRUE(lumora::test::WriteFile(path, "mine"));
    Collector collector;
    auto frames = std::make_shared<QTCaptureDecompressedVideoOutput>();
    frames->setDelegate(&collector);
    auto movieOutput = std::make_shared<QTCaptureMovieFileOutput>();
    FileDelegate delegate;
    movieOutput->setDelegate(&delegate);
    auto session = Start(frames);
    ASSERT_TRUE(session->addOutput(movieOutput));
    movieOutput->recordToOutputFileURL(QString::fromStdString(path));
    // Waiting for four more frames gives the recording time to meet the taken name.
    ASSERT_TRUE(collector.waitFor(collector.frames().size() + 4));
    session->stopRunning();
    frames->setDelegate(nullptr);
    // The refused recording ends on its own, so the output reports no file.
    EXPECT_TRUE(movieOutput->outputFileURL().isEmpty()) << "the failed recording ended";
    EXPECT_EQ(lumora::test::ReadFile(path), "mine");
    std::lock_guard guard(delegate.lock);
    ASSERT_FALSE(delegate.events.empty());
    EXPECT_EQ(delegate.events.back(), "finish " + path);
    // The last event is the finish for that path, with dupFNErr, and the file keeps its bytes.
    EXPECT_EQ(delegate.finishError.code, dupFNErr);
}

TEST_F(QTKitCapture, ARecordingWithoutFramesEndsWithAnError) {
    lumora::test::ScopedFolder folder("qtkit-empty");
    const std::string path = folder.file("empty.mov");
    auto movieOutput = std::make_shared<QTCaptureMovieFileOutput>();
    FileDelegate delegate;
    movieOutput->setDelegate(&delegate);
    // The output is in no session, so no frame ever reaches it before the recording is stopped.
    movieOutput->recordToOutputFileURL(QString::fromStdString(path));
    movieOutput->recordToOutputFileURL(QString());
    struct stat info{};
    EXPECT_NE(stat(path.c_str(), &info), 0);
    std::lock_guard guard(delegate.lock);
    // The only event is the finish, which reports an error and an unsuccessful recording, and no
    // file is made.
    ASSERT_EQ(delegate.events.size(), 1u);
    EXPECT_TRUE(bool(delegate.finishError));
    EXPECT_FALSE(delegate.finishError.recordingSuccessfullyFinished);
}

}  // namespace
