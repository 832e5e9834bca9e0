// What snapshots and recording cost the camera view's frame loop, on 640 x 480 frames of the
// test image through an inverting composition:
//
//   FloorFrameMemcpy          a plain copy of one 640 x 480 BGRA frame (1.2 MB): the floor of a
//                             snapshot, which must copy the frame before the save is queued.
//   SnapshotOnFrameLoop       what a snapshot costs the main thread: the tick that takes it (the
//                             render buffer drawn into the snapshot texture and its read into a
//                             pixel-buffer object queued) plus the later tick that completes it
//                             (the pixels copied out), each also reported alone (take_us,
//                             complete_us). The wait for the GPU in between is not timed; the
//                             save runs on a background queue and is not timed either.
//   SnapshotWaitingOnFrameLoop  the same read-back done at once, waiting for the pixels (as a
//                             snapshot was taken before the read-back became asynchronous).
//   RecordFrameOnFrameLoop    what recording one frame costs the main thread, timed as for a
//                             snapshot: the tick that starts its read (the render buffer drawn
//                             into the recording texture, the read queued) plus the later tick
//                             that hands it to the frame writer (take_us, complete_us).
//   FrameStep                 one whole frame step, not recording.
//   FrameStepRecording        the same while the recorder records: the frame also drawn into
//                             the recording texture and its read queued, and the frame read
//                             on the step before handed to the frame writer, which keeps the
//                             image as the application's does (its pixels are compressed off
//                             the loop).
#include <benchmark/benchmark.h>

#include <LumoraApp/FrameLoop/LumoraLayerViewNibbler.h>
#include <LumoraApp/Snapshots/LumoraRecorder.h>
#include <LumoraApp/FrameLoop/LumoraRenderBuffer.h>
#include <LumoraApp/FrameLoop/NSUILumoraView.h>
#include <LumoraApp/TintStage/QTZInputController.h>

#include <AppKit/NSButton.h>
#include <CocoaGL/NSOGLTextureMatrixController.h>
#include <CoreFoundation/CFData.h>
#include <CoreGraphics/CGDataProvider.h>
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>

#include <QApplication>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

QApplication *Application() {
    static QApplication *application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "SnapshotRecordingBench";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return application;
}

QByteArray InvertComposition() {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>rootPatch</key><dict><key>class</key><string>QCPatch</string><key>state</key><dict>"
        "<key>nodes</key><array>"
        "<dict><key>key</key><string>Clear</string><key>class</key><string>QCClear</string><key>state</key><dict>"
        "<key>layer</key><integer>0</integer></dict></dict>"
        "<dict><key>key</key><string>Input</string><key>class</key><string>QCSplitter</string><key>state</key><dict>"
        "<key>portClass</key><string>QCGLImagePort</string></dict></dict>"
        "<dict><key>key</key><string>Invert</string><key>class</key><string>QCImageKernel</string><key>state</key>"
        "<dict><key>source</key><string>kernel vec4 invert(sampler image) {\n"
        "  vec4 p = sample(image, samplerCoord(image));\n  return vec4(p.a - p.rgb, p.a);\n}</string></dict></dict>"
        "<dict><key>key</key><string>Billboard</string><key>class</key><string>QCBillboard</string><key>state</key>"
        "<dict><key>layer</key><integer>1</integer><key>inputValues</key><dict><key>inputScale</key><real>2</real>"
        "</dict></dict></dict></array><key>connections</key><dict>"
        "<key>a</key><dict><key>sourceNode</key><string>Input</string><key>sourcePort</key><string>output</string>"
        "<key>destinationNode</key><string>Invert</string><key>destinationPort</key><string>image</string></dict>"
        "<key>b</key><dict><key>sourceNode</key><string>Invert</string><key>sourcePort</key><string>outputImage</string>"
        "<key>destinationNode</key><string>Billboard</string><key>destinationPort</key><string>inputImage</string></dict>"
        "</dict><key>publishedInputPorts</key><array><dict><key>key</key><string>cameraImage</string><key>node</key>"
        "<string>Input</string><key>port</key><string>input</string></dict></array>"
        "</dict></dict></dict></plist>";
    return QByteArray::fromStdString(xml);
}

// A frame writer that keeps a copy of each frame's pixels (what the asynchronous recorder does on
// the loop before it compresses elsewhere).
class KeepingFrames : public QMovieFrameRecorderProtocol {
public:
    bool beginRecordingMovieFileURL(const QUrl &) override { return recording = true; }
    // As the application's frame writer does (its frame queue): the newest image is kept,
    // the one before let go; the pixels are read on the writer's own thread, off the loop.
    bool addFrameImageRef(CGImageRef image, double) override {
        if (image == nullptr) return false;
        CGImageRetain(image);
        if (pending != nullptr) CGImageRelease(pending);
        pending = image;
        ++frames;
        return true;
    }
    ~KeepingFrames() override {
        if (pending != nullptr) CGImageRelease(pending);
    }
    CGImageRef pending = nullptr;
    double getFrameDurationNow() override { return 1.0 / 30; }
    bool isRecordingMovie() override { return recording; }
    bool endRecordingMovie() override {
        const bool was = recording;
        recording = false;
        return was;
    }
    bool recording = false;
    int64_t frames = 0;
};

struct Loop {
    std::unique_ptr<QTZInputController> input = std::make_unique<QTZInputController>();
    std::unique_ptr<LumoraLayerViewNibbler> panel = std::make_unique<LumoraLayerViewNibbler>();
    std::unique_ptr<LumoraRenderBuffer> buffer = std::make_unique<LumoraRenderBuffer>();
    std::unique_ptr<NSUILumoraView> view = std::make_unique<NSUILumoraView>();

    bool make(benchmark::State &state) {
        if (!input->cameraTestImage()) return state.SkipWithError("no cameraImage.png beside the program"), false;
        if (!buffer->isInitialized()) return state.SkipWithError("no render buffer"), false;
        auto *textureOn = new NSButton(panel.get());
        textureOn->setState(1);
        auto *matrix = new NSOGLTextureMatrixController(panel.get());
        matrix->set_textureEnabled(textureOn);
        panel->setLayerMatrixController(matrix);
        buffer->setLayerController(panel.get());
        view->resize(640, 480);
        view->outletInputController = input.get();
        view->outletLumoraBuffer = buffer.get();
        view->outletLumoraLayerController = panel.get();
        view->openCompositionPrivateData(InvertComposition());
        if (!view->isCompositionOpenPrivate()) return state.SkipWithError("the composition does not open"), false;
        view->applicationDidFinishLaunching(NSNotification());
        if (!view->snapshotTexture() || !view->recordingTexture()) return state.SkipWithError("no read-back"), false;
        view->renderCameraInputOnMainThread(nullptr);  // compiles the programs
        return true;
    }
    ~Loop() {
        view->applicationWillTerminate(NSNotification());
        view.reset();
        buffer.reset();
    }
};

// One camera view for the whole program, as in the application (made at the first use, never
// torn down).
Loop *SharedLoop(benchmark::State &state) {
    static Loop *loop = nullptr;
    static bool made = false;
    if (!made) {
        made = true;
        auto *candidate = new Loop;
        if (candidate->make(state)) loop = candidate;
    }
    if (loop == nullptr) state.SkipWithError("no camera view");
    return loop;
}

void BM_FloorFrameMemcpy640x480(benchmark::State &state) {
    std::vector<uint8_t> frame(640 * 480 * 4), copy(640 * 480 * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7);
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloorFrameMemcpy640x480)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SnapshotOnFrameLoop640x480(benchmark::State &state) {
    Application();
    Loop *loop = SharedLoop(state);
    if (loop == nullptr) return;
    double take = 0, complete = 0;
    for (auto _ : state) {
        QImage picture;
        const auto begin = std::chrono::steady_clock::now();
        const bool started = loop->view->startSnapshotReadBack([&picture](QImage image) { picture = std::move(image); });
        const auto taken = std::chrono::steady_clock::now();
        if (!started) return state.SkipWithError("nothing read back");
        // Ticks come and go while the GPU reads (not timed): the completing tick finds it done.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto before = std::chrono::steady_clock::now();
        loop->view->completeFrameReadBacks(false);
        const auto end = std::chrono::steady_clock::now();
        if (picture.isNull()) {
            loop->view->completeFrameReadBacks(true);
            return state.SkipWithError("the read-back was not done after 30 ms");
        }
        benchmark::DoNotOptimize(picture.constBits());
        const double takeSeconds = std::chrono::duration<double>(taken - begin).count();
        const double completeSeconds = std::chrono::duration<double>(end - before).count();
        take += takeSeconds;
        complete += completeSeconds;
        state.SetIterationTime(takeSeconds + completeSeconds);
    }
    const double iterations = double(state.iterations());
    state.counters["take_us"] = take / iterations * 1e6;
    state.counters["complete_us"] = complete / iterations * 1e6;
}
BENCHMARK(BM_SnapshotOnFrameLoop640x480)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

void BM_SnapshotWaitingOnFrameLoop640x480(benchmark::State &state) {
    Application();
    Loop *loop = SharedLoop(state);
    if (loop == nullptr) return;
    for (auto _ : state) {
        const QImage picture = loop->view->snapCurrentNSBitmapImageRep();
        if (picture.isNull()) return state.SkipWithError("nothing read back");
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_SnapshotWaitingOnFrameLoop640x480)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The view's recorder for a run, recording into KeepingFrames under a temporary movies folder;
// taken off the view and the folder removed at the end.
class BenchRecorder {
public:
    explicit BenchRecorder(NSUILumoraView *view) : mView(view), mMovies(QDir::tempPath() + "/SnapshotRecordingBench-movies") {
        QDir().mkpath(mMovies);
        mFolder.reset(USandboxUserFolder::sandboxPrefsFolderWithFolderURL(QUrl::fromLocalFile(mMovies)));
        recorder.outletMoviesFolder = mFolder.get();
        recorder.outletStillFrameRecorder = &frames;
        mView->outletLumoraRecorder = &recorder;
    }
    ~BenchRecorder() {
        frames.recording = false;
        mView->outletLumoraRecorder = nullptr;
        QDir(mMovies).removeRecursively();
    }
    bool hasFolder() const { return mFolder != nullptr; }

private:
    // Made before the recorder and gone after it: the recorder uses them to its end.
    NSUILumoraView *mView;
    QString mMovies;
    std::unique_ptr<USandboxUserFolder> mFolder;

public:
    KeepingFrames frames;
    LumoraRecorder recorder;
};

void FrameStep(benchmark::State &state, bool recording) {
    Application();
    Loop *loop = SharedLoop(state);
    if (loop == nullptr) return;
    BenchRecorder bench(loop->view.get());
    if (!bench.hasFolder()) return state.SkipWithError("no movies folder");
    KeepingFrames &frames = bench.frames;
    LumoraRecorder &recorder = bench.recorder;
    if (recording) recorder.startStopRecording(nullptr);
    if (recording && !recorder.isRecording()) return state.SkipWithError("the recorder did not start");
    // The cost of making (and recording) a frame: every step makes one, though the still test
    // image gives the same picture each time (the loop would skip all but one a second).
    loop->view->setSkipsUnchangedPictures(false);
    for (auto _ : state) loop->view->renderCameraInputOnMainThread(nullptr);
    loop->view->completeFrameReadBacks(true);
    loop->view->setSkipsUnchangedPictures(true);
    state.counters["recorded_frames"] = double(frames.frames);
}

// What recording one frame costs the main thread, as for a snapshot: the tick that starts the
// frame's read and the later tick that hands it to the frame writer.
void BM_RecordFrameOnFrameLoop640x480(benchmark::State &state) {
    Application();
    Loop *loop = SharedLoop(state);
    if (loop == nullptr) return;
    BenchRecorder bench(loop->view.get());
    if (!bench.hasFolder()) return state.SkipWithError("no movies folder");
    KeepingFrames &frames = bench.frames;
    LumoraRecorder &recorder = bench.recorder;
    recorder.startStopRecording(nullptr);
    if (!recorder.isRecording()) return state.SkipWithError("the recorder did not start");
    double take = 0, complete = 0;
    for (auto _ : state) {
        const int64_t before = frames.frames;
        const auto begin = std::chrono::steady_clock::now();
        loop->view->movieRecordingRecordCurrentFrame();
        const auto taken = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto ready = std::chrono::steady_clock::now();
        loop->view->completeFrameReadBacks(false);
        const auto end = std::chrono::steady_clock::now();
        if (frames.frames != before + 1) {
            state.SkipWithError("the frame was not read back after 30 ms");
            break;
        }
        const double takeSeconds = std::chrono::duration<double>(taken - begin).count();
        const double completeSeconds = std::chrono::duration<double>(end - ready).count();
        take += takeSeconds;
        complete += completeSeconds;
        state.SetIterationTime(takeSeconds + completeSeconds);
    }
    loop->view->completeFrameReadBacks(true);
    const double iterations = double(std::max<int64_t>(1, state.iterations()));
    state.counters["take_us"] = take / iterations * 1e6;
    state.counters["complete_us"] = complete / iterations * 1e6;
}
BENCHMARK(BM_RecordFrameOnFrameLoop640x480)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

void BM_FrameStep640x480(benchmark::State &state) { FrameStep(state, false); }
BENCHMARK(BM_FrameStep640x480)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_FrameStepRecording640x480(benchmark::State &state) { FrameStep(state, true); }
BENCHMARK(BM_FrameStepRecording640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
