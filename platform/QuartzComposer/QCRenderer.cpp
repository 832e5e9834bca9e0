/*
 * Plays a composition frame by frame: each node gets a patch from its class's registered factory,
 * connections become input sources, and consumers are drawn in ascending layer order. A render
 * evaluates each consumer, which pulls its inputs on demand by evaluating the nodes that feed
 * them, so a node runs only when something needs it and at most once per frame. State is both the
 * renderer's store and the QCPatchContext handed to patches: `current` names the executing node,
 * so input and setOutput act on it. Snapshots read the destination's pixels back into a top-down
 * image.
 */
#include <QuartzComposer/QCRenderer.h>

#include <QuartzComposer/QCPatch.h>

#include <CoreFoundation/CFData.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreImage/CIContext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// Where an input port's value comes from.
struct InputSource {
    int node = -1;  // the node whose output feeds it, or -1
    std::string port;
};

// The per-frame fields are rewritten by each render; `evaluated` is reset to false for every node
// at the start of renderAtTime.
struct NodeInstance {
    std::unique_ptr<QCPatch> patch;
    std::map<std::string, InputSource> sources;  // connected inputs
    std::map<std::string, QCValue> inputs;       // this frame's input values
    // Cleared just before the patch executes, not when inputs are gathered, so a connection cycle
    // that leads back to this node reads its outputs of the previous frame.
    std::map<std::string, QCValue> outputs;      // this frame's outputs
    bool evaluated = false;
};

// Makes a context current for a scope and puts the previous one back.
class CurrentContext {
public:
    // The previous context is retained so it stays alive while another is current; the destructor
    // puts it back even when making `context` current failed.
    explicit CurrentContext(CGLContextObj context) : m_previous(CGLGetCurrentContext()) {
        if (m_previous) CGLRetainContext(m_previous);
        m_ok = CGLSetCurrentContext(context) == kCGLNoError;
    }
    ~CurrentContext() {
        CGLSetCurrentContext(m_previous);
        if (m_previous) CGLReleaseContext(m_previous);
    }
    bool ok() const { return m_ok; }

private:
    CGLContextObj m_previous;
    bool m_ok = false;
};

// The context every offscreen renderer draws on unless given a context to share with: one for
// all of them, so that their kernels compile once and no renderer pays for a context of its
// own (llvmpipe keeps some 2.7 MB per context). Each renderer has its own framebuffer and puts
// back what it binds; one used on a second thread at the same time gets another context of the
// share group from the OpenGL layer. Made on first use, kept for the process.
CGLContextObj OffscreenShareRoot() {
    // A function-local static, so the lambda runs once even with concurrent first calls; if the
    // pixel format or context cannot be made, the root stays null for the rest of the process.
    static CGLContextObj root = [] {
        // A 24-bit colour, 8-bit alpha pixel format; the list ends with a zero attribute.
        const CGLPixelFormatAttribute attributes[] = {kCGLPFAColorSize, CGLPixelFormatAttribute(24), kCGLPFAAlphaSize,
                                                      CGLPixelFormatAttribute(8), CGLPixelFormatAttribute(0)};
        CGLPixelFormatObj format = nullptr;
        GLint count = 0;
        CGLContextObj context = nullptr;
        if (CGLChoosePixelFormat(attributes, &format, &count) == kCGLNoError && format) {
            if (CGLCreateContext(format, nullptr, &context) != kCGLNoError) context = nullptr;
            CGLReleasePixelFormat(format);
        }
        return context;
    }();
    return root;
}

} // namespace

struct QCRenderer::State : QCPatchContext {
    QCCompositionRef composition;
    std::vector<NodeInstance> nodes;
    std::vector<int> consumers;  // in drawing order
    std::map<std::string, QCValue> published;  // published inputs set from outside
    std::map<std::string, QCValue> lastOutputs;
    std::string error;

    // Drawing.
    CIContextRef ci;
    // Retained by both factories and released last in the destructor.
    CGLContextObj context = nullptr;  // the context renders run on (retained)
    bool offscreen = false;
    GLuint framebuffer = 0, texture = 0;  // offscreen destination
    CGSize size = {0, 0};
    CGRect destination = CGRectNull;

    // The frame being rendered.
    double frameTime = 0;
    QCRenderArguments arguments;
    int current = -1;
    // opaqueBefore is what a consumer reads through destinationWasOpaque; opaque is what it
    // leaves, and stays false unless it calls setDestinationOpaque.
    bool opaqueBefore = false, opaque = false;  // the destination's, before and after a consumer
    bool lastFrameOpaque = false;

    // The order matters: GL objects are deleted with the context current, patches and the Core
    // Image context are destroyed while it is still current (patches may check that before freeing
    // their own objects), and only then is the context released. If it cannot be made current, the
    // framebuffer and texture are not deleted but the patches still go.
    ~State() override {
        if (!context) return;
        {
            CurrentContext scope(context);
            if (scope.ok()) {
                if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
                if (texture) glDeleteTextures(1, &texture);
            }
            nodes.clear();  // patches may hold GL objects of the context
            ci.reset();
        }
        CGLReleaseContext(context);
    }

    // QCPatchContext
    double time() const override { return frameTime; }
    // Only meaningful while a patch executes, when `current` is a valid index; a key with no value
    // this frame reads the static null value.
    const QCValue &input(const std::string &key) const override {
        static const QCValue null;
        const NodeInstance &n = nodes[size_t(current)];
        auto it = n.inputs.find(key);
        return it == n.inputs.end() ? null : it->second;
    }
    void setOutput(const std::string &key, QCValue value) override {
        nodes[size_t(current)].outputs[key] = std::move(value);
    }
    CIContext *ciContext() override { return ci.get(); }
    CGRect destinationPixels() const override { return destination; }
    // Render arguments give the mouse as 0 to 1; this maps it to -1 to 1, so 0.75 becomes 0.5 and
    // 0 becomes -1.
    bool mouseLocation(CGPoint *location) const override {
        if (!arguments.hasMouseLocation) return false;
        *location = CGPointMake(arguments.mouseLocation.x * 2 - 1, arguments.mouseLocation.y * 2 - 1);
        return true;
    }
    bool mouseLeftButtonDown() const override { return arguments.leftButtonDown; }
    bool destinationWasOpaque() const override { return opaqueBefore; }
    void setDestinationOpaque() override { opaque = true; }
    bool readPixel(const CIImageRef &image, CGPoint point, float rgba[4]) override {
        if (!image || !ci) return false;
        // The point is floored to the pixel containing it, so (3.7, -0.2) reads the pixel at (3,
        // -1).
        const CGRect pixel = CGRectMake(std::floor(point.x), std::floor(point.y), 1, 1);
        // 16 bytes per row: one pixel of four 32-bit floats.
        return ci->render(image, rgba, 16, pixel, kCIFormatRGBAf);
    }

    // The value an input port reads this frame.
    QCValue inputValue(int index, const QCPortDescription &port) {
        NodeInstance &n = nodes[size_t(index)];
        const QCCompositionNode &node = composition->nodes()[size_t(index)];
        auto source = n.sources.find(port.key);
        if (source != n.sources.end()) {
            // A failed source leaves a null value; the caller notices the recorded error and
            // stops.
            if (!evaluate(source->second.node)) return {};
            const NodeInstance &from = nodes[size_t(source->second.node)];
            auto value = from.outputs.find(source->second.port);
            // A source that did not set that output gives null, which the conversion turns into
            // the port's default.
            return QCConvertValue(value == from.outputs.end() ? QCValue() : value->second, port.type, port.defaultValue);
        }
        for (const QCCompositionPublishedPort &p : composition->publishedInputPorts()) {
            if (p.node != node.key || p.port != port.key) continue;
            auto set = published.find(p.key);
            // A published input with no value set falls through to the stored value or default.
            if (set != published.end()) return QCConvertValue(set->second, port.type, port.defaultValue);
        }
        auto stored = node.inputValues.find(port.key);
        if (stored != node.inputValues.end()) return stored->second;
        return port.defaultValue;
    }

    // Runs a node once this frame (its sources first); false when it or a source failed.
    bool evaluate(int index) {
        NodeInstance &n = nodes[size_t(index)];
        if (n.evaluated) return error.empty();
        n.evaluated = true;
        for (const QCPortDescription &port : n.patch->inputPorts()) {
            QCValue value = inputValue(index, port);
            // A source's failure has already set the error; this node is then not executed.
            if (!error.empty()) return false;
            n.inputs[port.key] = std::move(value);
        }
        // Saving and restoring `current` puts it back to whatever node the caller was on, since
        // this can be reached recursively while another node's inputs are gathered.
        const int saved = current;
        current = index;
        n.outputs.clear();
        const bool ok = n.patch->execute(*this);
        current = saved;
        // Only the first error of a frame is kept; a patch that fails without a message is named
        // by its key and class.
        if (!ok && error.empty()) {
            const QCCompositionNode &node = composition->nodes()[size_t(index)];
            error = "node \"" + node.key + "\" (" + node.className + ") failed";
        }
        return ok;
    }
};

QCRenderer::QCRenderer(std::unique_ptr<State> state) : m_state(std::move(state)) {}
QCRenderer::~QCRenderer() = default;

// Fails with a message when a class has no factory or its factory returns null, using the
// factory's reason when it gave one.
static std::unique_ptr<QCRenderer::State> MakeState(QCCompositionRef composition, std::string *error) {
    auto state = std::make_unique<QCRenderer::State>();
    if (!composition) {
        if (error) *error = "no composition";
        return nullptr;
    }
    state->composition = composition;
    const auto &nodes = composition->nodes();
    state->nodes.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        QCPatchFactory factory = QCPatchFactoryForClass(nodes[i].className);
        std::string why;
        state->nodes[i].patch = factory ? factory(nodes[i], &why) : nullptr;
        if (!state->nodes[i].patch) {
            if (error) *error = "node \"" + nodes[i].key + "\": " + (why.empty() ? "cannot be made" : why);
            return nullptr;
        }
        if (state->nodes[i].patch->isConsumer()) state->consumers.push_back(int(i));
    }
    // A later connection to the same destination port replaces an earlier one.
    for (const QCCompositionConnection &c : composition->connections()) {
        const int destination = composition->nodeIndex(c.destinationNode);
        state->nodes[size_t(destination)].sources[c.destinationPort] = {composition->nodeIndex(c.sourceNode), c.sourcePort};
    }
    // Stable, so consumers of equal layer keep node order: layers 2, 1, 1 on nodes 0, 1, 2 give
    // the order 1, 2, 0.
    std::stable_sort(state->consumers.begin(), state->consumers.end(),
                     [&](int a, int b) { return nodes[size_t(a)].layer < nodes[size_t(b)].layer; });
    return state;
}

// The pixel format and colour space are not used; Core Image draws on the given context, which
// must be current when rendering.
std::unique_ptr<QCRenderer> QCRenderer::rendererWithCGLContext(CGLContextObj context, CGLPixelFormatObj,
                                                               CGColorSpaceRef, QCCompositionRef composition,
                                                               std::string *error) {
    if (!context) {
        if (error) *error = "no OpenGL context";
        return nullptr;
    }
    auto state = MakeState(std::move(composition), error);
    if (!state) return nullptr;
    state->context = CGLRetainContext(context);
    state->ci = CIContext::contextWithCGLContext(context, nullptr);
    return std::unique_ptr<QCRenderer>(new QCRenderer(std::move(state)));
}

std::unique_ptr<QCRenderer> QCRenderer::offScreenRendererWithSize(CGSize size, CGColorSpaceRef,
                                                                  QCCompositionRef composition, std::string *error,
                                                                  CGLContextObj shareContext) {
    // Written so that a NaN side also fails, since every comparison with NaN is false.
    if (!(size.width >= 1 && size.height >= 1 && size.width <= 16384 && size.height <= 16384)) {
        if (error) *error = "an offscreen size that is not 1 to 16384 pixels a side";
        return nullptr;
    }
    auto state = MakeState(std::move(composition), error);
    if (!state) return nullptr;
    // With a share context Core Image makes the offscreen context; without one every renderer
    // draws on the process-wide root.
    state->ci = shareContext != nullptr ? CIContext::offscreenContext(shareContext)
                                        : CIContext::contextWithCGLContext(OffscreenShareRoot(), nullptr, nullptr);
    if (!state->ci) {
        if (error) *error = "no OpenGL context";
        return nullptr;
    }
    state->context = CGLRetainContext(state->ci->CGLContext());
    state->offscreen = true;
    // Fractional sizes are floored: 640.9 by 480.5 becomes 640 by 480.
    state->size = CGSizeMake(std::floor(size.width), std::floor(size.height));
    // The caller's current context is restored when this scope ends, on success and on failure.
    CurrentContext scope(state->context);
    if (!scope.ok()) {
        if (error) *error = "the offscreen context cannot be made current";
        return nullptr;
    }
    // The destination is a rectangle texture attached to the renderer's own framebuffer, cleared
    // to transparent black so a snapshot before the first render reads zeros.
    glGenTextures(1, &state->texture);
    glBindTexture(GL_TEXTURE_RECTANGLE, state->texture);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, GLsizei(state->size.width), GLsizei(state->size.height), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glGenFramebuffers(1, &state->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, state->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, state->texture, 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return std::unique_ptr<QCRenderer>(new QCRenderer(std::move(state)));
}

bool QCRenderer::renderAtTime(double time, const QCRenderArguments &arguments) {
    State &s = *m_state;
    s.error.clear();
    // Cleared first so any failed render reports a non-opaque frame.
    s.lastFrameOpaque = false;
    if (!std::isfinite(time)) return s.error = "a time that is not a number", false;
    std::optional<CurrentContext> scope;
    GLint previousFramebuffer = 0;
    GLint previousViewport[4] = {0, 0, 0, 0};
    // Offscreen, the renderer binds its framebuffer and full-size viewport and restores the
    // caller's afterwards; onscreen it draws into whatever is bound, so its context must already
    // be current.
    if (s.offscreen) {
        scope.emplace(s.context);
        if (!scope->ok()) return s.error = "the offscreen context cannot be made current", false;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
        glGetIntegerv(GL_VIEWPORT, previousViewport);
        glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
        glViewport(0, 0, GLsizei(s.size.width), GLsizei(s.size.height));
    } else if (CGLGetCurrentContext() != s.context) {
        return s.error = "the renderer's OpenGL context is not current", false;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The destination consumers see is the viewport at render time.
    s.destination = CGRectMake(viewport[0], viewport[1], viewport[2], viewport[3]);
    s.frameTime = time;
    s.arguments = arguments;
    // One flag per node for the whole frame, shared by all consumers and published outputs, so a
    // node feeding several of them runs once.
    for (NodeInstance &n : s.nodes) n.evaluated = false;
    bool ok = true;
    // Nothing is known of what the destination held before the frame.
    s.opaque = false;
    // Opacity passes consumer to consumer: each starts from what the previous one left and voids
    // it unless it calls setDestinationOpaque. After a failure `ok` short-circuits, so later
    // consumers are not evaluated.
    for (int consumer : s.consumers) {
        s.opaqueBefore = s.opaque;
        s.opaque = false;
        ok = ok && s.evaluate(consumer);
    }
    // True only if every consumer succeeded and the last one vouched for opacity; with no
    // consumers it stays false.
    s.lastFrameOpaque = ok && s.opaque;
    s.lastOutputs.clear();
    // Published outputs are read after drawing; nodes already run for a consumer are not run
    // again. The loop stops at the first failure.
    for (const QCCompositionPublishedPort &p : s.composition->publishedOutputPorts()) {
        const int node = s.composition->nodeIndex(p.node);
        if (!ok || !s.evaluate(node)) {
            ok = false;
            break;
        }
        auto value = s.nodes[size_t(node)].outputs.find(p.port);
        s.lastOutputs[p.key] = value == s.nodes[size_t(node)].outputs.end() ? QCValue() : value->second;
    }
    if (s.offscreen) {
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
        glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    }
    // A failed frame leaves no outputs rather than a partial set.
    if (!ok) s.lastOutputs.clear();
    return ok && s.error.empty();
}

std::vector<std::string> QCRenderer::inputKeys() const { return m_state->composition->inputKeys(); }
std::vector<std::string> QCRenderer::outputKeys() const { return m_state->composition->outputKeys(); }

// Only keys of published inputs are accepted; the value is stored as given and converted to the
// port's type when read during a render.
bool QCRenderer::setValue(const QCValue &value, const std::string &inputKey) {
    for (const QCCompositionPublishedPort &p : m_state->composition->publishedInputPorts()) {
        if (p.key != inputKey) continue;
        m_state->published[inputKey] = value;
        return true;
    }
    return false;
}

// Mirrors inputValue without connections: a value set from outside, else the node's stored value,
// else the port's default, else null for an unknown key.
QCValue QCRenderer::valueForInputKey(const std::string &inputKey) const {
    auto set = m_state->published.find(inputKey);
    if (set != m_state->published.end()) return set->second;
    for (const QCCompositionPublishedPort &p : m_state->composition->publishedInputPorts()) {
        if (p.key != inputKey) continue;
        const int node = m_state->composition->nodeIndex(p.node);
        const auto &stored = m_state->composition->nodes()[size_t(node)].inputValues;
        auto it = stored.find(p.port);
        if (it != stored.end()) return it->second;
        const QCPortDescription *port = m_state->nodes[size_t(node)].patch->inputPort(p.port);
        return port ? port->defaultValue : QCValue();
    }
    return {};
}

// Outputs of the last render, empty when it failed.
QCValue QCRenderer::valueForOutputKey(const std::string &outputKey) const {
    auto it = m_state->lastOutputs.find(outputKey);
    return it == m_state->lastOutputs.end() ? QCValue() : it->second;
}

// Offscreen it reads its own framebuffer under its own context; onscreen its context must be
// current and a render must have set the destination, which starts as CGRectNull. Returns null for
// an empty region.
CGImageRef QCRenderer::createSnapshotCGImage() {
    State &s = *m_state;
    std::optional<CurrentContext> scope;
    GLint framebuffer = 0;
    CGRect region;
    if (s.offscreen) {
        scope.emplace(s.context);
        if (!scope->ok()) return nullptr;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s.framebuffer);
        region = CGRectMake(0, 0, s.size.width, s.size.height);
    } else {
        if (CGLGetCurrentContext() != s.context || CGRectIsNull(s.destination)) return nullptr;
        region = s.destination;
    }
    const size_t width = size_t(region.size.width), height = size_t(region.size.height);
    if (width == 0 || height == 0) return nullptr;
    const size_t rowBytes = width * 4;
    CFMutableDataRef data = CFDataCreateMutable(nullptr, CFIndex(rowBytes * height));
    CFDataSetLength(data, CFIndex(rowBytes * height));
    UInt8 *bytes = CFDataGetMutableBytePtr(data);
    GLint alignment = 4, rowLength = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    // Packing with alignment 1 and no row length writes each row exactly rowBytes long; the
    // caller's settings are restored after.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // GL's rows run bottom up; the image's top down.
    for (size_t row = 0; row < height; ++row)
        glReadPixels(GLint(region.origin.x), GLint(region.origin.y + double(height - 1 - row)), GLsizei(width), 1,
                     GL_BGRA, GL_UNSIGNED_BYTE, bytes + row * rowBytes);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    if (s.offscreen) glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(framebuffer));
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
    // The provider holds the data from here on, so the local reference is dropped.
    CFRelease(data);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // GL's BGRA bytes read as a little-endian 32-bit word are alpha first, which is the layout
    // this image declares.
    CGImageRef image = CGImageCreate(width, height, 8, 32, rowBytes, space,
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, provider, nullptr,
                                     false, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return image;
}

// The CGImage is released once Core Image has made its image from it.
CIImageRef QCRenderer::createSnapshotCIImage() {
    CGImageRef image = createSnapshotCGImage();
    if (!image) return nullptr;
    CIImageRef result = CIImage::imageWithCGImage(image);
    CGImageRelease(image);
    return result;
}

bool QCRenderer::lastFrameOpaque() const { return m_state->lastFrameOpaque; }

const QCComposition &QCRenderer::composition() const { return *m_state->composition; }
const std::string &QCRenderer::lastError() const { return m_state->error; }
