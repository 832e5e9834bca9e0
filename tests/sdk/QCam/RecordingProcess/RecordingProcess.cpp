// A recording process for the tests that stop one the hard way: the application's recording
// chain (the recording controller, the asynchronous still-frame recorder, the compression
// settings' Animation codec) fed with numbered noise frames at 30 a second.
//
//   RecordingProcess record <folder>   records until it is killed; "recording" on standard
//                                      output once the first frame is given
//   RecordingProcess record-sound <folder>
//                                      the same with the sound layer's test microphone (a
//                                      1 kHz tone) as the recording's microphone
//   RecordingProcess fill <folder>     records until the recorder stops by itself (a write
//                                      fails), waits for the movie, prints each message for
//                                      the user as "message: <text>" and the result as
//                                      "finished: <movie> <succeeded>"; exit 0, or 3 when it
//                                      never stopped within a minute.
//   RecordingProcess fill-again <folder>
//                                      "fill" with the test microphone, then fills what is left
//                                      of the disk (a file "filler") and presses Record once more:
//                                      "not started" when it did not start, else as "fill" again
//   RecordingProcess take <folder>     records with the test microphone for 2 s, stops, waits
//                                      for the movie and prints as "fill" does; between the
//                                      sound's closing and the joining (the finished video and
//                                      sound beside the empty claim, none of them locked) it
//                                      prints "stopped" and waits for a line on its standard input
//   RecordingProcess restart <folder>  a recorder starting on the folder: its recovery pass,
//                                      each message and "recovered: <movie>" printed; exit 0
//   RecordingProcess restart-held <folder>
//                                      "restart", whose first joining stops as its reference
//                                      file ("Lumora NNNN.MooV") is to take the movie's name:
//                                      "joining" is printed and it waits there to be killed
#include <CocoaQZ/QTKit/QAudioFileRecorderLink.h>
#include <CocoaQZ/QTKit/QMovieRecorderController.h>
#include <QCam/QAsyncStillFrameMovieRecorder.h>
#include <QCam/QImageCompressionSettings.h>

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>
#include <dispatch/dispatch.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <stdlib.h>
#include <string_view>
#include <time.h>
#include <unistd.h>

namespace {

bool gHoldJoining = false;

}  // namespace

// The joining names its reference file the movie: held there ("restart-held").
extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags) noexcept {
    if (gHoldJoining && from != nullptr && std::string_view(from).ends_with(".MooV")) {
        std::printf("joining\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    using Rename = int (*)(int, const char *, int, const char *, unsigned int);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
    return real(fromFolder, from, toFolder, to, flags);
}

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Noise (so the movie grows as a camera's would) under a top eighth that shows the frame's
// number as 32 white or black cells.
CGImageRef NumberedNoise(uint32_t number, std::mt19937 &random) {
    auto *bytes = new std::vector<uint8_t>(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < bytes->size(); i += 4) {
        const uint32_t value = random();
        std::memcpy(bytes->data() + i, &value, 4);
        (*bytes)[i + 3] = 255;
    }
    for (int y = 0; y < kHeight / 8; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t value = ((number >> (31 - 32 * x / kWidth)) & 1u) != 0 ? 255 : 0;
            uint8_t *p = &(*bytes)[(size_t(y) * kWidth + x) * 4];
            p[0] = p[1] = p[2] = value;
        }
    CGDataProviderRef provider = CGDataProviderCreateWithData(
        bytes, bytes->data(), bytes->size(),
        [](void *info, const void *, size_t) { delete static_cast<std::vector<uint8_t> *>(info); });
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image = CGImageCreate(kWidth, kHeight, 8, 32, size_t(kWidth) * 4, space,
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, provider, nullptr,
                                     false, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return image;
}

// Writes the file until the disk holding it has no room left.
void FillUp(const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return;
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::vector<char> zeros(65536, 0);
    for (const size_t block : {size_t(65536), size_t(4096), size_t(1)})
        while (std::fwrite(zeros.data(), 1, block, file) == block) {
        }
    std::fclose(file);
}

uint64_t HostNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// On the main queue: once the video has its name too (its writer closes it on a queue of its
// own), holds the recording at the end of its files until the test says, then goes on.
void HoldOnceNamed(const std::string &video, const std::function<void()> &completion) {
    if (access(video.c_str(), F_OK) != 0) {
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 10000000), dispatch_get_main_queue(),
                       [video, completion] { HoldOnceNamed(video, completion); });
        return;
    }
    std::printf("stopped\n");
    std::fflush(stdout);
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) std::exit(5);
    completion();
}

// The microphone, whose stop holds the recording at the end of its files until the test says.
class HeldMicrophone : public QAudioFileRecorderLink {
public:
    bool startRecordingSession(const QUrl &url, bool startAudioCapture) override {
        const std::string sound = url.toLocalFile().toStdString();
        mVideo = sound.substr(0, sound.rfind('.')) + ".qt";
        return QAudioFileRecorderLink::startRecordingSession(url, startAudioCapture);
    }
    bool stopRecordingSessionAfterMicroseconds(uint32_t microseconds, std::function<void()> completion) override {
        return QAudioFileRecorderLink::stopRecordingSessionAfterMicroseconds(
            microseconds, [completion, video = mVideo] { HoldOnceNamed(video, completion); });
    }

private:
    std::string mVideo;
};

class Controller : public QMovieRecorderController {
public:
    void recordingMessage(const QString &message) override {
        std::printf("message: %s\n", qPrintable(message));
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    const std::string mode = argv[1];
    if (mode == "record-sound" || mode == "fill-again" || mode == "take") setenv("LUMORA_TEST_MICROPHONE", "1", 1);
    QCoreApplication application(argc, argv);
    std::unique_ptr<USandboxUserFolder> movies(
        USandboxUserFolder::sandboxPrefsFolderWithFolderURL(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2]))));
    QImageCompressionSettings settings;
    settings.setFrameRate(30);
    QAsyncStillFrameMovieRecorder frames;
    frames.outletCompressionSettings = &settings;
    Controller controller;
    controller.outletMoviesFolder = movies.get();
    controller.outletStillFrameRecorder = &frames;
    QAudioFileRecorderLink microphone;
    HeldMicrophone heldMicrophone;
    if (mode == "record-sound" || mode == "fill-again") controller.outletAudioFileRecorder = &microphone;
    if (mode == "take") controller.outletAudioFileRecorder = &heldMicrophone;
    gHoldJoining = mode == "restart-held";
    if (mode == "restart" || mode == "restart-held") {
        QObject::connect(&controller, &QMovieRecorderController::recordingRecovered, [](const QString &movie) {
            std::printf("recovered: %s\n", qPrintable(movie));
        });
        controller.awakeFromNib();
        controller.waitUntilFlatteningsFinished();
        dispatch_main_queue_drain();
        std::fflush(stdout);
        return 0;
    }
    bool finished = false;
    QObject::connect(&controller, &QMovieRecorderController::recordingFinished, [&](const QString &movie, bool succeeded) {
        std::printf("finished: %s %d\n", qPrintable(movie), int(succeeded));
        std::fflush(stdout);
        finished = true;
    });
    frames.setImageSizePixels(CGSize{kWidth, kHeight});
    const bool filling = mode == "fill" || mode == "fill-again" || mode == "take";
    std::mt19937 random(7);
    for (int recording = 0; recording < (mode == "fill-again" ? 2 : 1); ++recording) {
        // A movie cut to its whole fragments gives back what its cut-off fragment took: a busy
        // machine's next fragment, of fewer frames, could fit there. The disk is full again.
        if (recording > 0) FillUp(std::string(argv[2]) + "/filler");
        finished = false;
        controller.startRecording();
        controller.waitUntilStarted();
        if (!controller.isRecording()) {
            dispatch_main_queue_drain();
            if (recording == 0) return 4;
            std::printf("not started\n");
            std::fflush(stdout);
            return 0;
        }
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t n = 0;; ++n) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(33333) * n);
            if (controller.isRecording()) {
                CGImageRef image = NumberedNoise(n, random);
                controller.addFrameImageRef(image, 1.0 / 30.0, HostNanoseconds());
                CGImageRelease(image);
                if (n == 0 && recording == 0) {
                    std::printf("recording\n");
                    std::fflush(stdout);
                }
            }
            if (mode == "take" && n == 60) controller.stopRecording();
            dispatch_main_queue_drain();
            if (finished) break;
            if (filling && std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return 3;
        }
    }
    return 0;
}
