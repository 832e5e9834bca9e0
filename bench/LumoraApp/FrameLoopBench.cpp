// The camera view's frame loop on 640 x 480 frames, through a composition of three kernels (a
// colour matrix, a five-tap blur and a vignette over "cameraImage"):
//
//   FrameStep/<panel>  one whole frame step as a render-timer tick makes it: the test image
//                      through the effect input controller, drawn flipped into the input stack,
//                      which the composition samples as the render buffer's camera frame, the
//                      composition rendered into the render buffer and its texture finished
//                      (glFinish); Plain with the layer's panel as it is, Mirrored with its
//                      quick flip on, as in a fresh installation of the program.
//   FloorUploadDraw/<size>  a plain GL frame: a BGRA frame of that size uploaded into a
//                      rectangle texture and drawn as one quad into a framebuffer of that size,
//                      glFinish (640x480, 1280x720, 1920x1080).
//   HandOver/<size>    the hand-over of a finished frame to the display-link thread
//                      (LumoraShownFrame::present: the frame's texture copied on the GPU into a
//                      free texture, a fence after it), glFinish, at the same sizes as the floor.
//   FloorComposition   the render buffer's update alone, its camera image set once.
//   LoopAt30fps/<run>  the loop in real time, fed by the moving 30 fps test camera of the
//                      Sequence Grabber ("Lumora Test Camera", through the same reflecter view,
//                      digitizer controller and source nibbler as the application's input
//                      panel), the render timer at four times 30 per second:
//                        iSight        the plain camera effect, the application's default
//                        ThreeKernels  the three-kernel composition above
//                        TimeDriven    TeloStatic of the Telorama pack, which reads the patch
//                                      time (its snow and interference bar move every frame)
//                      LUMORA_FRAME_LOOP_SECONDS sets the length (5 s by default; 60 for the
//                      minute run).
//   DisplayLinkWait    the loop in real time on the test image (every tick composes, the render
//                      timer at four times 30 per second) in a 640 x 480 window drawn by the
//                      display link on its own thread: what the display-link thread waits for
//                      before it can draw a frame, per drawing, and the frames presented and
//                      drawn per second side by side, with the refreshes that missed a frame.
//                      It needs an X server (run the program through
//                      tests/support/own-x-server); without one it is skipped.
//
// FrameStep runs for at least 5 s and its floors (and the hand-over) for at least 2 s, so that they are compared
// over enough frames (a busy machine makes a frame step take several times its usual time);
// each reports real time. "process_cpu_ms" is the CPU time of
// every thread of the process per frame (llvmpipe rasterises on threads of its own).
//
// Without an X server the widgets live on Qt's offscreen platform; with one (DISPLAY set) on the
// X server, where a window can be shown.
//
// The camera's controller keeps what it writes in the user defaults (the preview switch, the
// picture adjustments): the program runs with HOME and XDG_CONFIG_HOME in a folder of its own,
// removed at exit, so no user file is touched.
#include <benchmark/benchmark.h>

#include <LumoraApp/CameraSources/CamInputVDIGController.h>
#include <LumoraApp/FrameLoop/LumoraLayerViewNibbler.h>
#include <LumoraApp/FrameLoop/LumoraRenderBuffer.h>
#include <LumoraApp/FrameLoop/LumoraShownFrame.h>
#include <LumoraApp/FrameLoop/NSUILumoraView.h>
#include <LumoraApp/TintStage/QTZInputController.h>
#include <LumoraApp/FrameLoop/UCoreFnSampler.h>

#include <AppKit/NSButton.h>
#include <CocoaGL/NSOGLSharingContext.h>
#include <CocoaQZ/DisplayLink/NSUIDisplayLink.h>
#include <CocoaGL/NSOGLTextureMatrixController.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <OpenGL/gl.h>
#include <OpenGL/glext.h>
#include <QCam/CameraControls/QCamPlayController.h>
#include <QCam/CameraControls/QCamReflecterView.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A home of the program's own, removed at exit (see the top of the file). The folder's name is
// a plain array, still there when the exit handler runs.
void UsePrivateHome() {
    static char home[] = "/tmp/LumoraAppBench-home-XXXXXX";
    if (::mkdtemp(home) == nullptr) return;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    });
    ::setenv("HOME", home, 1);
    ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
}

QApplication *Application() {
    static QApplication *application = [] {
        UsePrivateHome();
        const char *display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "LumoraAppBench";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return application;
}

double ProcessCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string Node(const std::string &key, const std::string &className, const std::string &state) {
    return "<dict><key>key</key><string>" + key + "</string><key>class</key><string>" + className +
           "</string><key>state</key><dict>" + state + "</dict></dict>";
}

std::string Wire(const std::string &name, const std::string &from, const std::string &fromPort, const std::string &to,
                 const std::string &toPort) {
    return "<key>" + name + "</key><dict><key>sourceNode</key><string>" + from + "</string><key>sourcePort</key><string>" +
           fromPort + "</string><key>destinationNode</key><string>" + to +
           "</string><key>destinationPort</key><string>" + toPort + "</string></dict>";
}

std::string Kernel(const std::string &source) {
    std::string escaped;
    for (char c : source) {
        if (c == '<') escaped += "&lt;";
        else if (c == '&') escaped += "&amp;";
        else if (c == '>') escaped += "&gt;";
        else escaped += c;
    }
    return "<key>source</key><string>" + escaped + "</string>";
}

QByteArray ThreeKernelCameraComposition() {
    const std::string nodes =
        Node("Clear", "QCClear", "<key>layer</key><integer>0</integer>") +
        Node("Input", "QCSplitter", "<key>portClass</key><string>QCGLImagePort</string>") +
        Node("Matrix", "QCImageKernel",
             Kernel("kernel vec4 colourMatrix(sampler image, float amount) {\n"
                    "  vec4 p = sample(image, samplerCoord(image));\n"
                    "  vec3 grey = vec3(dot(p.rgb, vec3(0.299, 0.587, 0.114)));\n"
                    "  return vec4(mix(p.rgb, grey, amount), p.a);\n}") +
                 "<key>inputValues</key><dict><key>amount</key><real>0.5</real></dict>") +
        Node("Blur", "QCImageKernel",
             Kernel("kernel vec4 blur(sampler image) {\n"
                    "  vec2 c = samplerCoord(image);\n"
                    "  return (sample(image, c) * 4.0 + sample(image, c + vec2(1.0, 0.0)) +\n"
                    "          sample(image, c - vec2(1.0, 0.0)) + sample(image, c + vec2(0.0, 1.0)) +\n"
                    "          sample(image, c - vec2(0.0, 1.0))) / 8.0;\n}")) +
        Node("Vignette", "QCImageKernel",
             Kernel("kernel vec4 vignette(sampler image, float radius) {\n"
                    "  vec4 p = sample(image, samplerCoord(image));\n"
                    "  vec2 d = destCoord() / samplerExtent(image).zw - 0.5;\n"
                    "  return vec4(p.rgb * clamp(1.0 - dot(d, d) / radius, 0.0, 1.0), p.a);\n}") +
                 "<key>inputValues</key><dict><key>radius</key><real>0.5</real></dict>") +
        Node("Billboard", "QCBillboard",
             "<key>layer</key><integer>1</integer><key>inputValues</key><dict><key>inputScale</key><real>2</real>"
             "</dict>");
    const std::string wires = Wire("a", "Input", "output", "Matrix", "image") +
                              Wire("b", "Matrix", "outputImage", "Blur", "image") +
                              Wire("c", "Blur", "outputImage", "Vignette", "image") +
                              Wire("d", "Vignette", "outputImage", "Billboard", "inputImage");
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>rootPatch</key><dict><key>class</key><string>QCPatch</string><key>state</key><dict>"
        "<key>nodes</key><array>" + nodes + "</array><key>connections</key><dict>" + wires + "</dict>"
        "<key>publishedInputPorts</key><array><dict><key>key</key><string>cameraImage</string><key>node</key>"
        "<string>Input</string><key>port</key><string>input</string></dict></array>"
        "</dict></dict></dict></plist>";
    return QByteArray::fromStdString(xml);
}

// What the application does to an effect it opens (AppController::openCompositionData): the
// composition's video input becomes the published input "cameraImage". Empty when the file
// cannot be read or rewritten.
QByteArray EffectForCamera(const char *path) {
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    CFDataRef bytes = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(data.constData()), CFIndex(data.size()));
    if (bytes == nullptr) return {};
    CFDataRef rewritten = QTZInputController::transformCompositionData(bytes);
    CFRelease(bytes);
    if (rewritten == nullptr) return {};
    QByteArray result(reinterpret_cast<const char *>(CFDataGetBytePtr(rewritten)), int(CFDataGetLength(rewritten)));
    CFRelease(rewritten);
    return result;
}

// The test camera's frame number, from the cells of its top row (QuickTime/TestCamera.h): 32
// cells across, most significant bit first, white for a 1. '2vuy' bytes are Cb, Y0, Cr, Y1.
uint32_t CameraFrameNumber(const Q_2vuy_buffer &frame) {
    uint32_t number = 0;
    for (int cell = 0; cell < 32; ++cell) {
        const int x = (cell * frame._Width / 32 + (cell + 1) * frame._Width / 32) / 2;
        number = (number << 1) | (frame._PixelData[x * 2 + 1] > 128 ? 1u : 0u);
    }
    return number;
}

// The application's digitizer camera controller, noting the camera frames that reach it: each
// tick wraps the output buffer's newest frame, and a number not seen at the last tick is a new
// frame delivered. Frame 0 reads as black and is not counted.
class CountingCamera : public CamInputVDIGController {
public:
    void camPixelBufferChanged() override {
        Q_2vuy_buffer frame;
        if (!camOutputBuffer().GetFrameBuffer(frame) || !frame.HasPixelRows() || frame._Width < 64) return;
        current = CameraFrameNumber(frame);
        if (current != 0 && current != last) delivered.push_back(current);
        last = current;
    }
    uint32_t current = 0;  // the frame the output buffer holds now
    uint32_t last = 0;
    std::vector<uint32_t> delivered;
};

// The camera source of the application's input panel (LumoraInputPanel::joinCamera): the
// reflecter view with its controls, its controller and the source nibbler.
struct Camera {
    std::unique_ptr<QCamReflecterView> reflecter = std::make_unique<QCamReflecterView>();
    std::unique_ptr<CountingCamera> controller = std::make_unique<CountingCamera>();
    std::unique_ptr<CamInputVDIGNibbler> nibbler = std::make_unique<CamInputVDIGNibbler>();

    Camera() {
        // The test camera comes first even when a camera is plugged in.
        ::setenv("LUMORA_TEST_CAMERA", "1", 1);
        auto *preview = new NSButton(reflecter.get());
        auto *controls = new QCamPlayController(reflecter.get());
        reflecter->setProperty("_previewButton", QVariant::fromValue(preview));
        reflecter->setProperty("_camController", QVariant::fromValue(controls));
        reflecter->awakeFromNib();
        controller->setCamReflectorView(reflecter.get());
        controller->awakeFromNib();
        nibbler->setNibblerController(controller.get());
    }
    ~Camera() {
        nibbler.reset();
        controller->setCamReflectorView(nullptr);
        controller.reset();
        reflecter.reset();
    }
};

// A view that notes when each frame was composed, and which camera frame it showed; and, for
// the display link, the refreshes that drew nothing though a frame presented since the last
// drawing began was waiting (a frame lost on the way to the screen).
class TimedView : public NSUILumoraView {
public:
    using NSUILumoraView::NSUILumoraView;
    void renderLumoraBufferSync() override {
        NSUILumoraView::renderLumoraBufferSync();
        // Counted once the frame is presented and marked available (a refresh that takes the
        // frame in the few instructions between the two leaves the next refresh counted as a
        // miss: so seldom that it does not show in the figure).
        presenting.fetch_add(1, std::memory_order_acq_rel);
        composed.push_back(std::chrono::steady_clock::now());
        // The composition was made this tick from the output buffer's frame (the pixel buffer
        // wraps it without a copy).
        if (camera != nullptr) composedCameraFrames.push_back(camera->current);
    }
    void renderSceneBegin() override {
        // Before the drawing takes the shown frame: every frame counted so far is drawn by it
        // or by a later one.
        drawingFrom.store(presenting.load(std::memory_order_acquire), std::memory_order_release);
        NSUILumoraView::renderSceneBegin();
    }
    bool displayLinkShouldRenderForTime(NSUIDisplayLinkViewController *controller, const CVTimeStamp *time) override {
        const uint64_t waiting = presenting.load(std::memory_order_acquire);
        const bool draws = NSUILumoraView::displayLinkShouldRenderForTime(controller, time);
        if (!draws && waiting > drawingFrom.load(std::memory_order_acquire))
            missedRefreshes.fetch_add(1, std::memory_order_relaxed);
        return draws;
    }
    std::vector<std::chrono::steady_clock::time_point> composed;
    std::vector<uint32_t> composedCameraFrames;
    const CountingCamera *camera = nullptr;
    std::atomic<uint64_t> presenting{0};
    std::atomic<uint64_t> drawingFrom{0};
    std::atomic<uint64_t> missedRefreshes{0};
};

// The objects of the main window that the frame loop runs through; with a camera, its frames
// feed the loop, otherwise the test image does.
struct Loop {
    std::unique_ptr<QTZInputController> input = std::make_unique<QTZInputController>();
    std::unique_ptr<LumoraLayerViewNibbler> panel = std::make_unique<LumoraLayerViewNibbler>();
    std::unique_ptr<LumoraRenderBuffer> buffer = std::make_unique<LumoraRenderBuffer>();
    std::unique_ptr<TimedView> view = std::make_unique<TimedView>();
    std::unique_ptr<Camera> camera;

    bool make(benchmark::State &state, const QByteArray &composition = ThreeKernelCameraComposition(),
              bool withCamera = false) {
        if (!input->cameraTestImage()) return state.SkipWithError("no cameraImage.png beside the program"), false;
        if (!buffer->isInitialized()) return state.SkipWithError("no render buffer"), false;
        if (composition.isEmpty()) return state.SkipWithError("the effect cannot be read"), false;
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
        view->openCompositionPrivateData(composition);
        if (!view->isCompositionOpenPrivate()) return state.SkipWithError("the composition does not open"), false;
        view->setInputStackRenderer(CIContextFBORenderer::rendererWithWidthPixels(640, 480));
        if (!view->inputStackRenderer()) return state.SkipWithError("no input stack"), false;
        if (withCamera) {
            camera = std::make_unique<Camera>();
            view->camera = camera->controller.get();
            input->setCamViewNibbler(camera->nibbler.get());
            input->applicationDidFinishLaunching(NSNotification());  // grabbing starts
            // Until a camera frame has been composed (the programs compiled on the way).
            QElapsedTimer timer;
            timer.start();
            while (std::none_of(view->composedCameraFrames.begin(), view->composedCameraFrames.end(),
                                [](uint32_t n) { return n != 0; })) {
                if (timer.elapsed() > 10000) return state.SkipWithError("no frame from the test camera"), false;
                view->renderCameraInputOnMainThread(nullptr);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            return true;
        }
        view->renderCameraInputOnMainThread(nullptr);  // compiles the programs
        return true;
    }
    ~Loop() {
        view.reset();
        buffer.reset();
        if (camera) input->applicationWillTerminate(NSNotification());  // grabbing ends
        input->setCamViewNibbler(nullptr);
        camera.reset();
    }
};

void BM_FrameStep640x480(benchmark::State &state, bool mirrored) {
    Application();
    Loop loop;
    if (!loop.make(state)) return;
    if (mirrored) {
        // The layer's quick flip, on in a fresh installation of the program.
        auto *flip = new NSButton(loop.panel.get());
        flip->setState(1);
        loop.panel->outletLayerQuickFlipX = flip;
    }
    // The cost of making one frame: every step makes it, though its picture is the last one's.
    loop.view->setSkipsUnchangedPictures(false);
    UCoreFnSampler sampler;  // the stages' own times, as counters
    const double cpu = ProcessCPUSeconds();
    for (auto _ : state) loop.view->renderCameraInputOnMainThread(nullptr);
    for (const UCoreFunction &function : sampler.functions())
        state.counters[function.functionName().toStdString()] =
            function.sampledTime() * 1e3 / std::max<uint32_t>(function.sampleCount(), 1);
    state.counters["process_cpu_ms"] =
        benchmark::Counter((ProcessCPUSeconds() - cpu) * 1e3 / double(state.iterations()));
    state.counters["frames"] = double(loop.view->composed.size());
}
BENCHMARK_CAPTURE(BM_FrameStep640x480, Plain, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK_CAPTURE(BM_FrameStep640x480, Mirrored, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// A BGRA frame of that size, its bytes a pattern.
std::vector<uint8_t> PatternFrame(int width, int height) {
    std::vector<uint8_t> frame(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7);
    return frame;
}

void BM_FloorUploadDraw(benchmark::State &state, int width, int height) {
    Application();
    const auto root = NSOGLSharingContext::rootSharingContext();
    if (!root) return state.SkipWithError("no root sharing context");
    const OpenGL::CGLContextStateLock scope(root.get());
    const std::vector<uint8_t> frame = PatternFrame(width, height);
    GLuint textures[2] = {0, 0}, framebuffer = 0;
    glGenTextures(2, textures);
    for (GLuint texture : textures) {
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
    glGenFramebuffersEXT(1, &framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, textures[1], 0);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, textures[0]);
    const auto w = GLfloat(width), h = GLfloat(height);
    for (auto _ : state) {
        glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex2f(0, 0);
        glTexCoord2f(w, 0), glVertex2f(w, 0);
        glTexCoord2f(w, h), glVertex2f(w, h);
        glTexCoord2f(0, h), glVertex2f(0, h);
        glEnd();
        glFinish();
    }
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &framebuffer);
    glDeleteTextures(2, textures);
}
BENCHMARK_CAPTURE(BM_FloorUploadDraw, 640x480, 640, 480)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_FloorUploadDraw, 1280x720, 1280, 720)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_FloorUploadDraw, 1920x1080, 1920, 1080)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// The camera view's hand-over of each finished frame (NSUILumoraView after a composition): the
// frame, a rectangle texture of the root share group, presented to the shown frame. No display
// thread draws, so the textures copied into take turns as they do between two drawings.
// "process_cpu_ms" as for FrameStep.
void BM_HandOver(benchmark::State &state, int width, int height) {
    Application();
    const auto root = NSOGLSharingContext::rootSharingContext();
    if (!root) return state.SkipWithError("no root sharing context");
    LumoraShownFrame shown;  // deleted after the scope, on the root context it makes current
    const OpenGL::CGLContextStateLock scope(root.get());
    const std::vector<uint8_t> pattern = PatternFrame(width, height);
    GLuint frame = 0;
    glGenTextures(1, &frame);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, frame);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pattern.data());
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    // Every texture of the turn made once, as after the program's first frames.
    bool presented = true;
    for (int i = 0; i < 3; ++i) presented = shown.present(GL_TEXTURE_RECTANGLE_ARB, frame, width, height, false, false) && presented;
    if (!presented) {
        glDeleteTextures(1, &frame);
        return state.SkipWithError("the frame cannot be presented");
    }
    glFinish();
    const double cpu = ProcessCPUSeconds();
    for (auto _ : state) {
        shown.present(GL_TEXTURE_RECTANGLE_ARB, frame, width, height, false, false);
        glFinish();
    }
    state.counters["process_cpu_ms"] =
        benchmark::Counter((ProcessCPUSeconds() - cpu) * 1e3 / double(state.iterations()));
    // The figure holds only if the frame was copied: the shown texture read back as a drawing
    // takes it.
    std::vector<uint8_t> shownPixels(pattern.size());
    {
        const LumoraShownFrame::Drawing drawing(shown);
        if (const NSOGLTextureBase *texture = drawing.texture()) {
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture->textureName());
            glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_BGRA, GL_UNSIGNED_BYTE, shownPixels.data());
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        }
    }
    if (shownPixels != pattern) state.SkipWithError("the shown texture does not hold the frame");
    glDeleteTextures(1, &frame);
}
BENCHMARK_CAPTURE(BM_HandOver, 640x480, 640, 480)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_HandOver, 1280x720, 1280, 720)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_HandOver, 1920x1080, 1920, 1080)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void BM_FloorComposition640x480(benchmark::State &state) {
    Application();
    Loop loop;
    if (!loop.make(state)) return;
    const auto root = NSOGLSharingContext::rootSharingContext();
    double time = 0;
    for (auto _ : state) {
        time += 1.0 / 120;
        const OpenGL::CGLContextStateLock scope(root.get());
        loop.buffer->lock();
        loop.buffer->textureUpdateWithTime(time);
        loop.buffer->unlock();
        glFinish();
    }
}
BENCHMARK(BM_FloorComposition640x480)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

class FrameRate : public QObject {
    Q_OBJECT
    Q_PROPERTY(double frameRate READ frameRate CONSTANT)
public:
    double frameRate() const { return 30.0; }
};

// The view's render timer run at the rate's frame rate (four ticks a frame) for
// LUMORA_FRAME_LOOP_SECONDS (5 s by default), then stopped: with no frame rate there is no render
// timer, so nothing more is composed while the figures are made. The event loop sleeps between
// events as the program's does (processEvents with a time limit returns at once when nothing is
// waiting: a loop of it spins a core).
void RunRenderTimer(NSUILumoraView &view, FrameRate &rate) {
    const char *seconds = std::getenv("LUMORA_FRAME_LOOP_SECONDS");
    const int length = seconds != nullptr && std::atoi(seconds) > 0 ? std::atoi(seconds) : 5;
    view.outletCompressionSettings = &rate;
    view.renderSceneTimerInitialize();
    QEventLoop events;
    QTimer::singleShot(length * 1000, &events, &QEventLoop::quit);
    events.exec();
    view.outletCompressionSettings = nullptr;
    view.renderSceneTimerInitialize();
}

// Counters:
//   camera_per_s           camera frames delivered to the loop per second of wall time (new
//                          frames found in the camera's output buffer at a tick)
//   composed_per_s         compositions rendered per second (every tick that has a picture
//                          renders one, so up to four per camera frame)
//   camera_frames          the frames the camera made during the run: their numbers run from
//                          the first to the last one delivered (30 a second)
//   composed_again         compositions that showed the same camera frame as the one before:
//                          a composition that reads no time should have none
//   dropped                of those, the camera frames that no composition showed: frames
//                          the grab passed over because it came late (the camera delivers only
//                          its newest frame) and frames grabbed but never composed
//   cpu_share_of_one_core  CPU seconds of the whole process (every thread) / wall seconds
//   first_fifth_per_s, last_fifth_per_s  compositions per second over the first and the last
//                          fifth of the run: a loop that slows down shows here
void BM_LoopAt30fps(benchmark::State &state, const char *effect) {
    Application();
    const std::string name = effect;
    const QByteArray composition = name == "ThreeKernels" ? ThreeKernelCameraComposition()
                                   : name == "TimeDriven" ? EffectForCamera(LUMORA_TIME_DRIVEN_EFFECT)
                                                          : EffectForCamera(LUMORA_APP_RESOURCES "/iSight.qtz");
    Loop loop;
    if (!loop.make(state, composition, true)) return;
    FrameRate rate;
    CountingCamera &camera = *loop.camera->controller;
    for (auto _ : state) {
        loop.view->composed.clear();
        loop.view->composedCameraFrames.clear();
        camera.delivered.clear();
        const double cpu = ProcessCPUSeconds();
        const auto start = std::chrono::steady_clock::now();
        RunRenderTimer(*loop.view, rate);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_share_of_one_core"] = (ProcessCPUSeconds() - cpu) / wall;
        state.counters["camera_per_s"] = double(camera.delivered.size()) / wall;
        state.counters["composed_per_s"] = double(loop.view->composed.size()) / wall;
        size_t made = 0, dropped = 0;
        if (!camera.delivered.empty()) {
            const auto [first, last] = std::minmax_element(camera.delivered.begin(), camera.delivered.end());
            const std::set<uint32_t> shown(loop.view->composedCameraFrames.begin(), loop.view->composedCameraFrames.end());
            made = *last - *first + 1;
            for (uint32_t n = *first; n <= *last; ++n) dropped += shown.count(n) == 0 ? 1 : 0;
        }
        size_t again = 0;
        for (size_t i = 1; i < loop.view->composedCameraFrames.size(); ++i)
            again += loop.view->composedCameraFrames[i] == loop.view->composedCameraFrames[i - 1] ? 1 : 0;
        state.counters["composed_again"] = double(again);
        state.counters["camera_frames"] = double(made);
        state.counters["dropped"] = double(dropped);
        const double fifth = wall / 5;
        size_t firstFifth = 0, lastFifth = 0;
        for (const auto &t : loop.view->composed) {
            const double at = std::chrono::duration<double>(t - start).count();
            if (at < fifth) ++firstFifth;
            else if (at >= wall - fifth) ++lastFifth;
        }
        state.counters["first_fifth_per_s"] = double(firstFifth) / fifth;
        state.counters["last_fifth_per_s"] = double(lastFifth) / fifth;
    }
    loop.view->applicationWillTerminate(NSNotification());
}
BENCHMARK_CAPTURE(BM_LoopAt30fps, iSight, "iSight")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_LoopAt30fps, ThreeKernels, "ThreeKernels")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_LoopAt30fps, TimeDriven, "TimeDriven")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Counters:
//   wait_ms          what the display-link thread waited for per drawing, before it could draw
//   presented_per_s  frames composed and presented to the display link per second
//   drawn_per_s      drawings of the display link per second (at most one a refresh: frames
//                    presented faster than the screen refreshes are replaced, not lost)
//   missed           refreshes that drew nothing though a frame presented since the last
//                    drawing began was waiting: frames lost on the way to the screen
void BM_DisplayLinkWait(benchmark::State &state) {
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return state.SkipWithError("no X server: run the program through tests/support/own-x-server");
    Application();
    Loop loop;
    if (!loop.make(state)) return;
    NSUIDisplayLinkViewController link;
    loop.view->outletDisplayLinkViewController = &link;
    loop.view->setSkipsUnchangedPictures(false);
    loop.view->show();
    QElapsedTimer shown;
    shown.start();
    while (!loop.view->hasWindowSurface()) {
        if (shown.elapsed() > 10000) return state.SkipWithError("the window got no surface");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    FrameRate rate;
    for (auto _ : state) {
        loop.view->composed.clear();
        const double waitedBefore = loop.view->displayLinkWaitSeconds();
        const uint64_t drawingsBefore = loop.view->displayLinkWaitCount();
        const uint64_t missedBefore = loop.view->missedRefreshes.load();
        // The timer's start clears "available": the frames before it are not waiting.
        loop.view->drawingFrom.store(loop.view->presenting.load());
        const auto start = std::chrono::steady_clock::now();
        RunRenderTimer(*loop.view, rate);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        link.stopDisplayLinkDelegate(loop.view.get());
        link.waitForRefreshInProgress();
        const double waited = loop.view->displayLinkWaitSeconds() - waitedBefore;
        const uint64_t drawings = loop.view->displayLinkWaitCount() - drawingsBefore;
        state.counters["wait_ms"] = drawings > 0 ? waited * 1e3 / double(drawings) : 0.0;
        state.counters["presented_per_s"] = double(loop.view->composed.size()) / wall;
        state.counters["drawn_per_s"] = double(drawings) / wall;
        state.counters["missed"] = double(loop.view->missedRefreshes.load() - missedBefore);
    }
    link.setMasterDisplayLinkViewDelegate(nullptr);
    loop.view->outletDisplayLinkViewController = nullptr;
    loop.view->hide();
}
BENCHMARK(BM_DisplayLinkWait)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}  // namespace

#include "FrameLoopBench.moc"
