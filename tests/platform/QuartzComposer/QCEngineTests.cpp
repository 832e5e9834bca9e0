// The composition engine: reading and refusing files, evaluation order and memoisation,
// published ports, and real pixels from kernel chains drawn by billboards.
#include <QuartzComposer/QCPatch.h>
#include <QuartzComposer/QCRenderer.h>

#include "QCTestSupport.h"

#include <CoreFoundation/CFData.h>
#include <CoreGraphics/CGDataProvider.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace qc_test;







// A patch that counts its runs and doubles its input.
std::atomic<int> gRuns{0};
// Test processor registered as "TestCounting": each run bumps gRuns, so a test can count how many
// times the engine evaluated it in a frame, and it outputs twice its input.
class Counting : public QCPatch {
public:
    Counting() {
        // With the default of 1.0, an unwired or unpublished instance outputs 2.
        addInputPort("inputValue", QCPortType::Number, QCValue(1.0));
        addOutputPort("outputValue", QCPortType::Number);
    }
    bool execute(QCPatchContext &c) override {
        // gRuns is only ever incremented here; tests reset it to 0 before the frame they measure.
        ++gRuns;
        // For example, an input of 3 gives an output of 6; the result is read back by downstream
        // wires or published outputs.
        c.setOutput("outputValue", 2 * c.input("inputValue").numberValue());
        return true;
    }
};
// A consumer that records the order in which consumers draw, and what it was given.
std::vector<std::string> gDrawn;
// Test consumer registered as "TestRecording": each run appends "name=value" to gDrawn, so the
// order of gDrawn is the order in which the engine ran its consumers.
class Recording : public QCPatch {
public:
    // The name is the node's key from the file, passed in by the factory in RegisterTestPatches.
    explicit Recording(std::string name) : m_name(std::move(name)) {
        // The default of 0.0 is what an unwired instance records, as in "AlsoEarly=0".
        addInputPort("inputValue", QCPortType::Number, QCValue(0.0));
    }
    // Reporting itself as a consumer is what puts this patch in the engine's layer-ordered draw
    // pass rather than among the processors.
    bool isConsumer() const override { return true; }
    bool execute(QCPatchContext &c) override {
        char text[64];
        // %g keeps whole numbers short, so 4.0 is written "4" and 12.0 is written "12", matching
        // the strings the tests expect.
        std::snprintf(text, sizeof text, "%s=%g", m_name.c_str(), c.input("inputValue").numberValue());
        gDrawn.push_back(text);
        return true;
    }

private:
    std::string m_name;
};

// Maps the two test class names to factories; tests that use either name call this before Open,
// and both factories ignore the error string.
void RegisterTestPatches() {
    QCRegisterPatchClass("TestCounting", [](const QCCompositionNode &, std::string *) { return std::make_unique<Counting>(); });
    QCRegisterPatchClass("TestRecording",
                         [](const QCCompositionNode &node, std::string *) { return std::make_unique<Recording>(node.key); });
}

// Every case must make Open return null and leave an error that contains the given text, which is
// usually the offending node key, port or class.
TEST(QCComposition, FilesTheEngineCannotPlayAreRefusedNamingTheNode) {
    RegisterTestPatches();
    struct Case {
        const char *name;
        std::string xml;
        // Substring the error message must contain; quoted keys such as "\"A\"" check that the key
        // is named in quotes.
        const char *mentions;
    } cases[] = {
        {"not a property list", "hello", "property list"},
        {"an array at the top", "<plist version=\"1.0\"><array/></plist>", "top level"},
        {"no root patch", "<plist version=\"1.0\"><dict/></plist>", "rootPatch"},
        {"an unknown class", Composition(Node("Mystery_1", "QCNoSuchPatch")), "Mystery_1"},
        {"two nodes with one key", Composition(Node("A", "TestCounting") + Node("A", "TestCounting")), "\"A\""},
        {"a node without key", Composition("<dict><key>class</key><string>QCClear</string></dict>"), "key"},
        {"a cycle",
         Composition(Node("A", "TestCounting") + Node("B", "TestCounting"),
                     Wire("w1", "A", "outputValue", "B", "inputValue") + Wire("w2", "B", "outputValue", "A", "inputValue")),
         "cycle"},
        {"a wire from a missing port",
         Composition(Node("A", "TestCounting") + Node("B", "TestCounting"), Wire("w", "A", "nope", "B", "inputValue")),
         "nope"},
        {"a wire to a missing node", Composition(Node("A", "TestCounting"), Wire("w", "A", "outputValue", "Z", "inputValue")),
         "does not exist"},
        {"a published input on no port", Composition(Node("A", "TestCounting"), "", Published("x", "A", "nope")), "\"x\""},
        {"a splitter of an unknown type",
         Composition(Node("S", "QCSplitter", "<key>portClass</key><string>QCFooPort</string>")), "\"S\""},
        {"a kernel that does not translate", Composition(Node("K", "QCImageKernel", Kernel("kernel float k() {}"))),
         "\"K\""},
        {"a filter nobody registered", Composition(Node("F", "QCImageFilter", "", "CINoSuchFilter")), "CINoSuchFilter"},
        {"a state that is not a dictionary",
         Composition("<dict><key>key</key><string>A</string><key>class</key><string>QCClear</string>"
                     "<key>state</key><array/></dict>"),
         "\"A\""},
    };
    for (const Case &c : cases) {
        std::string error;
        // The case name is streamed so that a failure says which file was wrongly accepted.
        EXPECT_EQ(Open(c.xml, &error), nullptr) << c.name;
        // find returns npos when the text is absent, so this fails if the error does not mention
        // it.
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.name << ": " << error;
    }
}

// Published keys and composition attributes are read back exactly as the file gives them.
TEST(QCComposition, KeysAndAttributesComeFromTheFile) {
    RegisterTestPatches();
    QCCompositionRef composition =
        Open(Composition(Node("A", "TestCounting") + Node("B", "TestCounting"), "",
                         Published("amount", "A", "inputValue") + Published("other", "B", "inputValue"),
                         Published("result", "B", "outputValue")));
    ASSERT_NE(composition, nullptr);
    // Input keys come back in the order they are published in the file: "amount" and then "other".
    EXPECT_EQ(composition->inputKeys(), (std::vector<std::string>{"amount", "other"}));
    EXPECT_EQ(composition->outputKeys(), (std::vector<std::string>{"result"}));
    // The name and description are compared against the values the Composition helper writes into
    // the file.
    EXPECT_EQ(composition->attributes().name, "Test");
    EXPECT_EQ(composition->attributes().description, "A test");
}

// Whether a composition's frames may change with nothing but the time: any patch that reads
// the time (or whose class does not say it does not) makes it so.
TEST(QCComposition, ReadsTimeWhenAnyPatchMayChangeWithoutItsInputs) {
    RegisterTestPatches();
    // A splitter with an image port class acts as an external image input feeding the billboard.
    const std::string splitter = Node("In", "QCSplitter", "<key>portClass</key><string>QCGLImagePort</string>");
    const std::string billboard = Node("B", "QCBillboard");
    const struct {
        const char *name;
        std::string nodes;
        bool readsTime;
    } cases[] = {
        {"a camera image drawn", splitter + billboard, false},
        {"a kernel, a built-in filter, math and the mouse",
         splitter + Node("K", "QCImageKernel", Kernel("kernel vec4 k(sampler s) { return sample(s, samplerCoord(s)); }")) +
             Node("F", "QCImageFilter", "", "CIColorInvert") + Node("M", "QCMath") + Node("Mouse", "QCMouse") +
             Node("C", "QCClear") + billboard,
         false},
        {"the patch time", splitter + Node("T", "QCPatchTime") + billboard, true},
        {"an LFO", Node("L", "QCLFO") + billboard, true},
        {"an interpolation", Node("I", "QCInterpolation") + billboard, true},
        {"particles", Node("P", "QCParticleSystem"), true},
        {"a class that does not say", Node("A", "TestCounting") + billboard, true},
    };
    // Each case opens its own composition, and readsTime must equal the flag in that case.
    for (const auto &c : cases) {
        QCCompositionRef composition = Open(Composition(c.nodes));
        ASSERT_NE(composition, nullptr) << c.name;
        EXPECT_EQ(composition->readsTime(), c.readsTime) << c.name;
    }
}

TEST(QCRenderer, ProcessorsRunOncePerFrameAndConsumersDrawByLayer) {
    RegisterTestPatches();
    // A feeds B and C; B feeds the two consumers, drawn in ascending layer (ties in node order).
    const std::string xml = Composition(
        Node("Late", "TestRecording", "<key>layer</key><integer>5</integer>") + Node("A", "TestCounting") +
            Node("B", "TestCounting") + Node("C", "TestCounting") +
            Node("Early", "TestRecording", "<key>layer</key><integer>1</integer>") +
            Node("AlsoEarly", "TestRecording", "<key>layer</key><integer>1</integer>"),
        Wire("a", "A", "outputValue", "B", "inputValue") + Wire("b", "A", "outputValue", "C", "inputValue") +
            Wire("c", "B", "outputValue", "Late", "inputValue") + Wire("d", "B", "outputValue", "Early", "inputValue"),
        Published("start", "A", "inputValue"), Published("fromC", "C", "outputValue"));
    std::string error;
    // Open's result is passed straight to the renderer; the assertion below reports the error
    // string if creation fails.
    auto renderer = QCRenderer::offScreenRendererWithSize(CGSizeMake(8, 8), nullptr, Open(xml), &error);
    ASSERT_NE(renderer, nullptr) << error;
    // Both globals are reset so the counts below cover this frame only.
    gRuns = 0;
    gDrawn.clear();
    ASSERT_TRUE(renderer->renderAtTime(0)) << renderer->lastError();
    // A feeds both B and C but still runs only once, so its output is reused rather than
    // recomputed per reader.
    EXPECT_EQ(gRuns.load(), 3) << "A, B and C each run once";
    // With start at its default of 1, A gives 2 and B gives 4. Early and AlsoEarly share layer 1,
    // so they run in node order; Late is listed first in the file but has layer 5 and runs last.
    // AlsoEarly is unwired and records 0.
    EXPECT_EQ(gDrawn, (std::vector<std::string>{"Early=4", "AlsoEarly=0", "Late=4"}));
    // C doubles A's 2 to give 4.
    EXPECT_EQ(renderer->valueForOutputKey("fromC").numberValue(), 4);
    // A published input keeps its value over frames until set again.
    EXPECT_TRUE(renderer->setValue(QCValue(3.0), "start"));
    // A key that is not published is rejected with false.
    EXPECT_FALSE(renderer->setValue(QCValue(3.0), "unpublished"));
    // Both frames see 3 without it being set again: A gives 6, and B and C give 12.
    for (int frame = 0; frame < 2; ++frame) {
        gDrawn.clear();
        ASSERT_TRUE(renderer->renderAtTime(frame));
        EXPECT_EQ(gDrawn.front(), "Early=12");
        EXPECT_EQ(renderer->valueForOutputKey("fromC").numberValue(), 12);
    }
    // The published input reads back the value that was set.
    EXPECT_EQ(renderer->valueForInputKey("start").numberValue(), 3);
    // A string input on a number port reads as that number; one that is not stays the default.
    renderer->setValue(QCValue("5"), "start");
    gDrawn.clear();
    ASSERT_TRUE(renderer->renderAtTime(2));
    EXPECT_EQ(gDrawn.front(), "Early=20");
}



// The kernel colour (1, 0.5, 0) and the effect amount are traced to bytes below, and every sampled
// pixel across the 16 x 8 frame must match.
TEST(QCRenderer, ABillboardOfAKernelChainDrawsTheExpectedPixels) {
    // A generator kernel over a colour, then a kernel mixing it with grey by the effect amount,
    // drawn full size over a cleared destination.
    const std::string xml = Composition(
        Node("Clear", "QCClear", "<key>layer</key><integer>0</integer>") +
            Node("Colour", "QCImageKernel",
                 Kernel("kernel vec4 solid(__color c) { return c; }") +
                     "<key>extent</key><array><real>0</real><real>0</real><real>16</real><real>8</real></array>"
                     "<key>inputValues</key><dict><key>c</key><dict><key>red</key><real>1</real><key>green</key>"
                     "<real>0.5</real><key>blue</key><real>0</real></dict></dict>") +
            Node("Mix", "QCImageKernel",
                 Kernel("kernel vec4 amount(sampler image, float inputEffectAmount) {\n"
                        "  vec4 p = sample(image, samplerCoord(image));\n"
                        "  return mix(p, vec4(0.2, 0.2, 0.2, 1.0), inputEffectAmount);\n}")) +
            Node("Billboard", "QCBillboard", "<key>layer</key><integer>1</integer>"),
        Wire("w1", "Colour", "outputImage", "Mix", "image") + Wire("w2", "Mix", "outputImage", "Billboard", "inputImage"),
        Published("inputEffectAmount", "Mix", "inputEffectAmount"));
    std::string error;
    // Open and the renderer write into the same error string, so whichever step fails leaves its
    // message for the assertion.
    auto renderer = QCRenderer::offScreenRendererWithSize(CGSizeMake(16, 8), nullptr, Open(xml, &error), &error);
    ASSERT_NE(renderer, nullptr) << error;
    // Expected bytes are mix(colour, grey 0.2, amount) × 255. At 0 this is (255, 127.5 → 128, 0).
    // At 1 it is 0.2 × 255 = 51 in each channel. At 0.5 it is (0.6, 0.35, 0.1) → (153, 89, 25.5),
    // which the ±1 tolerance covers.
    struct Case {
        double amount;
        std::array<int, 4> rgba;
    } cases[] = {{0, {255, 128, 0, 255}}, {1, {51, 51, 51, 255}}, {0.5, {153, 89, 25, 255}}};
    for (const Case &c : cases) {
        // The same renderer is reused; only the published amount changes between cases.
        ASSERT_TRUE(renderer->setValue(QCValue(c.amount), "inputEffectAmount"));
        ASSERT_TRUE(renderer->renderAtTime(0)) << renderer->lastError();
        const Snapshot s = Read(*renderer);
        ASSERT_EQ(s.width, 16u);
        // Samples rows 0 and 7 and columns 0, 5, 10 and 15, which include the corners, so the
        // image fills the whole 16 x 8 frame.
        for (size_t y = 0; y < 8; y += 7)
            for (size_t x = 0; x < 16; x += 5) {
                const auto got = s.rgba(x, y);
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(got[size_t(k)], c.rgba[size_t(k)], 1) << "amount " << c.amount << " at " << x << "," << y;
            }
    }
    // The snapshot as an image of its own.
    CIImageRef image = renderer->createSnapshotCIImage();
    // The snapshot image must exist and match the 16-pixel renderer width.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->extent().size.width, 16);
}

// The red kernel returns (0.5, 0, 0, 0.5); the three blendings give the expected inside colours
// over the opaque blue clear.
TEST(QCRenderer, ABillboardPlacesScalesAndBlendsItsImage) {
    // A red 4 x 4 image drawn half the destination wide, centred at x = 0.5 unit, over blue.
    const std::string xml = Composition(
        Node("Clear", "QCClear",
             "<key>inputValues</key><dict><key>inputColor</key><dict><key>red</key><real>0</real><key>green</key>"
             "<real>0</real><key>blue</key><real>1</real><key>alpha</key><real>1</real></dict></dict>") +
            Node("Red", "QCImageKernel",
                 Kernel("kernel vec4 red() { return vec4(0.5, 0.0, 0.0, 0.5); }") +
                     "<key>extent</key><array><real>0</real><real>0</real><real>4</real><real>4</real></array>") +
            Node("Billboard", "QCBillboard",
                 "<key>layer</key><integer>1</integer><key>inputValues</key><dict><key>inputX</key><real>0.5</real>"
                 "<key>inputScale</key><real>1</real></dict>"),
        Wire("w", "Red", "outputImage", "Billboard", "inputImage"), Published("blending", "Billboard", "inputBlending"));
    std::string error;
    auto renderer = QCRenderer::offScreenRendererWithSize(CGSizeMake(32, 32), nullptr, Open(xml, &error), &error);
    // Cases: replacing (0) writes the kernel's bytes (128, 0, 0, 128) and leaves the frame
    // translucent. Over (1) gives 0.5 red plus (1 − 0.5) × blue = (128, 0, 128, 255). Adding (2)
    // gives 0.5 red plus full blue = (128, 0, 255, 255).
    ASSERT_NE(renderer, nullptr) << error;
    struct Case {
        double blending;
        std::array<int, 4> inside;
        bool opaque;  // after the opaque clear
    } cases[] = {{0, {128, 0, 0, 128}, false}, {1, {128, 0, 128, 255}, true}, {2, {128, 0, 255, 255}, true}};
    for (const Case &c : cases) {
        renderer->setValue(QCValue(c.blending), "blending");
        ASSERT_TRUE(renderer->renderAtTime(0)) << renderer->lastError();
        const Snapshot s = Read(*renderer);
        // Opacity is reported per frame, so it follows the blending of the case just rendered.
        EXPECT_EQ(renderer->lastFrameOpaque(), c.opaque) << c.blending;
        // When the frame is reported opaque, every pixel must have alpha 255.
        if (c.opaque) {
            for (size_t y = 0; y < s.height; ++y)
                for (size_t x = 0; x < s.width; ++x) ASSERT_EQ(s.rgba(x, y)[3], 255) << x << "," << y;
        }
        // Units are 16 pixels: the image covers x 16..32, y 8..24.
        for (const auto &[x, y] : std::vector<std::pair<size_t, size_t>>{{17, 9}, {30, 22}})
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(s.rgba(x, y)[size_t(k)], c.inside[size_t(k)], 1) << c.blending;
        // Points just left of, below and above the image must keep the untouched blue clear.
        for (const auto &[x, y] : std::vector<std::pair<size_t, size_t>>{{14, 16}, {20, 6}, {20, 25}})
            EXPECT_EQ(s.rgba(x, y), (std::array<int, 4>{0, 0, 255, 255})) << c.blending << " at " << x << "," << y;
    }
}

TEST(QCRenderer, AFrameIsKnownOpaqueOnlyAfterAnOpaqueClearAndDrawsThatKeepIt) {
    // Builds a red clear node with the given alpha and layer.
    const auto clear = [](const char *alpha, int layer) {
        return Node("Clear", "QCClear",
                    "<key>layer</key><integer>" + std::to_string(layer) +
                        "</integer><key>inputValues</key><dict><key>inputColor</key><dict><key>red</key><real>1</real>"
                        "<key>green</key><real>0</real><key>blue</key><real>0</real><key>alpha</key><real>" +
                        alpha + "</real></dict></dict>");
    };
    // Builds a draw node of the given class with a half-transparent green 4 x 4 kernel image; the
    // blending codes are 0 to replace, 1 to draw over and 2 to add.
    const auto draw = [](const char *className, int blending) {
        return Node("Draw", className,
                    "<key>layer</key><integer>1</integer><key>inputValues</key><dict><key>inputBlending</key><integer>" +
                        std::to_string(blending) + "</integer></dict>") +
               Node("Image", "QCImageKernel",
                    Kernel("kernel vec4 halfGreen() { return vec4(0.0, 0.25, 0.0, 0.5); }") +
                        "<key>extent</key><array><real>0</real><real>0</real><real>4</real><real>4</real></array>");
    };
    const std::string image = Wire("w", "Image", "outputImage", "Draw", "inputImage");
    struct Case {
        const char *name;
        std::string xml;
        bool opaque;
    } cases[] = {
        {"an opaque clear", Composition(clear("1", 0)), true},
        {"a translucent clear", Composition(clear("0.5", 0)), false},
        {"no clear", Composition(draw("QCBillboard", 1), image), false},
        {"a billboard over", Composition(clear("1", 0) + draw("QCBillboard", 1), image), true},
        {"a billboard added", Composition(clear("1", 0) + draw("QCBillboard", 2), image), true},
        {"a billboard replacing", Composition(clear("1", 0) + draw("QCBillboard", 0), image), false},
        {"a sprite over", Composition(clear("1", 0) + draw("QCSprite", 1), image), true},
        {"a sprite replacing", Composition(clear("1", 0) + draw("QCSprite", 0), image), false},
        {"the clear drawn last", Composition(clear("1", 2) + draw("QCBillboard", 0), image), true},
    };
    for (const Case &c : cases) {
        std::string error;
        // Each case gets a fresh 16 x 16 renderer, so no opacity state carries over between cases.
        auto renderer = QCRenderer::offScreenRendererWithSize(CGSizeMake(16, 16), nullptr, Open(c.xml, &error), &error);
        ASSERT_NE(renderer, nullptr) << c.name << ": " << error;
        ASSERT_TRUE(renderer->renderAtTime(0)) << c.name << ": " << renderer->lastError();
        EXPECT_EQ(renderer->lastFrameOpaque(), c.opaque) << c.name;
        // Only frames claimed opaque are checked pixel by pixel; a frame not known to be opaque is
        // not required to contain translucent pixels.
        bool allOpaque = true;
        const Snapshot s = Read(*renderer);
        for (size_t y = 0; y < s.height; ++y)
            for (size_t x = 0; x < s.width; ++x) allOpaque = allOpaque && s.rgba(x, y)[3] == 255;
        if (c.opaque) {
            EXPECT_TRUE(allOpaque) << c.name;
        }
        // A NaN time must make the render fail.
        EXPECT_FALSE(renderer->renderAtTime(NAN)) << c.name;
        // After a failed render, lastFrameOpaque is false whatever the previous frame was.
        EXPECT_FALSE(renderer->lastFrameOpaque()) << c.name << ": a failed render tells nothing";
    }
}

TEST(QCRenderer, RendersOnAContextOnlyWhenItIsCurrent) {
    const std::string xml = Composition(Node("Clear", "QCClear"));
    // The attribute list is zero-terminated and asks only for 24-bit colour.
    const CGLPixelFormatAttribute attributes[] = {kCGLPFAColorSize, CGLPixelFormatAttribute(24), CGLPixelFormatAttribute(0)};
    CGLPixelFormatObj format = nullptr;
    GLint count = 0;
    ASSERT_EQ(CGLChoosePixelFormat(attributes, &format, &count), kCGLNoError);
    CGLContextObj context = nullptr;
    ASSERT_EQ(CGLCreateContext(format, nullptr, &context), kCGLNoError);
    // The renderer is built on a context that is not yet current.
    auto renderer = QCRenderer::rendererWithCGLContext(context, format, nullptr, Open(xml));
    ASSERT_NE(renderer, nullptr);
    // Rendering before the context is made current must fail and leave an error message.
    EXPECT_FALSE(renderer->renderAtTime(0)) << "no context current";
    EXPECT_FALSE(renderer->lastError().empty());
    ASSERT_EQ(CGLSetCurrentContext(context), kCGLNoError);
    // A 4 x 4 RGBA8 texture attached to a framebuffer gives the render a known target that can be
    // read back.
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, 4, 4);
    // Clearing to white first shows that the QCClear patch, with its default colour, actually
    // overwrote the target.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(renderer->renderAtTime(0)) << renderer->lastError();
    uint8_t pixel[4];
    // Reads one interior pixel of the bound framebuffer; the expected result is opaque black.
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ((std::array<int, 4>{pixel[0], pixel[1], pixel[2], pixel[3]}), (std::array<int, 4>{0, 0, 0, 255}));
    // The renderer is released while its context is still current, before the GL objects it drew
    // into and the context itself are deleted.
    renderer.reset();
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    CGLSetCurrentContext(nullptr);
    CGLReleaseContext(context);
    CGLReleasePixelFormat(format);
}

} // namespace
