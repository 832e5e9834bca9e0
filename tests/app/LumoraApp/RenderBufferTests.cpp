// The render buffer: which published inputs a composition gets, the camera image it is fed (the
// three choices), the mouse point, the 1-D strengths, a failed open, and the pixels of a real
// effect rendered from a camera image into the buffer's texture.
#include <LumoraApp/FrameLoop/LumoraRenderBuffer.h>

#include <AppKit/NSButton.h>
#include <CocoaGL/NSOGL1DTextureView.h>
#include <CocoaGL/NSOGLTextureMatrixController.h>
#include <CocoaQZ/QuartzCore/QTZPropertyDictionary.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <RiradI/UICocoaColor/NSColorWellWithAlpha.h>

#include <OpenGL/glext.h>

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "TextureTestSupport.h"
#include "sdk/CocoaQZ/CompositionTestSupport.h"
#include "sdk/RiradI/RiradITestApplication.h"

using namespace cocoaqz_test;
using texture_test::TexturePixel;

namespace {

// The seven keys a composition can publish besides cameraImage; their order matches the expected
// values in OnlyThePublishedInputsAreSet, index for index.
const char *const kAllInputs[] = {"inputEffectAmount",
                                  "inputEffectTime",
                                  "advancedInputEffectFrequency",
                                  "advancedInputEffectTexture1DY",
                                  "advancedInputEffectTexture1DYAmount",
                                  "advancedInputEffectTexture1DX",
                                  "advancedInputEffectTexture1DXAmount"};

// An image key contains "Texture1D" and does not end in 't': "advancedInputEffectTexture1DY" is an
// image, while "advancedInputEffectTexture1DYAmount" ends in 't' and is a number, as is every key
// without "Texture1D".
bool IsImageKey(const std::string &key) { return key.find("Texture1D") != std::string::npos && key.back() != 't'; }

// The camera drawn over the whole picture through a splitter published as "cameraImage", an
// optional kernel between them (parameters: the image, then "amount"), and one splitter
// published under each of `inputs`.
std::string CameraComposition(const std::vector<std::string> &inputs, const std::string &kernel = "") {
    // The camera splitter carries images, and the billboard on layer 1 draws whatever reaches its
    // inputImage.
    std::string nodes = Node("VideoInput_1", "QCSplitter", "<key>portClass</key><string>QCGLImagePort</string>") +
                        Node("Billboard_1", "QCBillboard", "<key>layer</key><integer>1</integer>");
    // cameraImage is published in every composition built here, which is why the renderer always
    // has one key more than the inputs asked for.
    std::string wires, published = Published("cameraImage", "VideoInput_1", "input");
    // Without a kernel the camera goes straight to the billboard; with one it passes through the
    // Effect patch, whose outputImage feeds the billboard.
    if (kernel.empty()) {
        wires = Wire("camera", "VideoInput_1", "output", "Billboard_1", "inputImage");
    } else {
        nodes += Node("Effect", "QCImageKernel", Kernel(kernel));
        wires = Wire("camera", "VideoInput_1", "output", "Effect", "image") +
                Wire("effect", "Effect", "outputImage", "Billboard_1", "inputImage");
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string node = "Input_" + std::to_string(i);
        // Each published key gets its own splitter, whose port type follows IsImageKey.
        const char *port = IsImageKey(inputs[i]) ? "QCGLImagePort" : "QCNumberPort";
        nodes += Node(node, "QCSplitter", std::string("<key>portClass</key><string>") + port + "</string>");
        published += Published(inputs[i], node, "input");
        // Only inputEffectAmount is wired on, to the kernel's amount; every other published
        // splitter ends there, so its value can be read back but changes no pixel.
        if (!kernel.empty() && inputs[i] == "inputEffectAmount")
            wires += Wire("amount", node, "output", "Effect", "amount");
    }
    return Composition(nodes, wires, published);
}

// Mixes the picture towards its inverse by the amount.
const char kInvertKernel[] =
    "kernel vec4 invertBy(sampler image, float amount) {\n"
    "  vec4 c = sample(image, samplerCoord(image));\n"
    "  return vec4(mix(c.rgb, vec3(c.a) - c.rgb, amount), c.a);\n"
    "}\n";

// A clear to (0.2, 0.4, 0.6, `alpha`) on layer 0.
std::string ClearNode(const char *alpha) {
    // The alpha text is spliced into the plist as a real, so ClearNode("1") clears opaque and
    // ClearNode("0.5") half transparent; the clear sits on layer 0, below the billboard's layer 1.
    return Node("Clear_1", "QCClear",
                std::string("<key>layer</key><integer>0</integer><key>inputValues</key><dict><key>inputColor</key>"
                            "<dict><key>red</key><real>0.2</real><key>green</key><real>0.4</real><key>blue</key>"
                            "<real>0.6</real><key>alpha</key><real>") +
                    alpha + "</real></dict></dict>");
}

// The camera image on a billboard (layer 1, with the billboard's input values given as plist
// text), over `clearNode` ("" for none).
std::string CameraBillboardComposition(const std::string &billboardInputs, const std::string &clearNode) {
    // Unlike CameraComposition, the billboard's input values come as raw plist text and nothing
    // but cameraImage is published; clearNode is appended to the nodes as it stands.
    return Composition(Node("VideoInput_1", "QCSplitter", "<key>portClass</key><string>QCGLImagePort</string>") +
                           Node("Billboard_1", "QCBillboard",
                                "<key>layer</key><integer>1</integer><key>inputValues</key><dict>" +
                                    billboardInputs + "</dict>") +
                           clearNode,
                       Wire("camera", "VideoInput_1", "output", "Billboard_1", "inputImage"),
                       Published("cameraImage", "VideoInput_1", "input"));
}

// Each test gets a fresh fixture: a panel whose texture and horizontal-flip buttons drive the
// layer, an interpolation controller for the tweened values, two 1-D texture views, and a buffer
// built on construction.
class RenderBufferTest : public ::testing::Test, public riradi_test::WithApplication {
protected:
    void SetUp() override {
        ASSERT_TRUE(buffer->isInitialized());
        // The texture button starts on, so the layer's texture is drawn unless a test turns it
        // off.
        textureOn->setState(1);
        matrix->set_textureEnabled(textureOn);
        panel.setLayerMatrixController(matrix);
        panel.outletLayerQuickFlipX = flipX;
        buffer->setLayerController(&panel);
        buffer->setInterpolationController(&tweening);
        buffer->setX1DTextureView(&filterX);
        buffer->setY1DTextureView(&filterY);
        tweening.resetDefaultValues();
    }
    // The buffer is released first, then each CGImage made through Solid is released once.
    void TearDown() override {
        buffer.reset();
        for (CGImageRef image : images) CGImageRelease(image);
    }

    // The XML becomes CFData for the open and is released as soon as openCompositionData returns.
    void Open(const std::string &xml) {
        CFDataRef data = CreateData(xml);
        buffer->openCompositionData(data);
        CFRelease(data);
    }
    // A 64 x 48 solid picture kept in images so that TearDown releases it; callers do not release
    // it themselves.
    CGImageRef Solid(uint8_t red, uint8_t green, uint8_t blue) {
        images.push_back(frame_test::SolidCGImage(64, 48, red, green, blue));
        return images.back();
    }
    CIImageRef SolidCI(uint8_t red, uint8_t green, uint8_t blue) { return CIImage::imageWithCGImage(Solid(red, green, blue)); }
    // Reads the value the opened composition's renderer currently holds for a published key.
    QCValue Input(const std::string &key) {
        return buffer->cameraLayerTexture()->composition()->renderer()->valueForInputKey(key);
    }
    // The middle of the 640 x 480 picture that the other pixel reads assume.
    Pixel Centre() { return TexturePixel(*buffer, 320, 240); }

    NSOGLTextureLayerViewNibbler panel;
    NSButton *textureOn = new NSButton(&panel);
    NSButton *flipX = new NSButton(&panel);
    NSOGLTextureMatrixController *matrix = new NSOGLTextureMatrixController(&panel);
    LumoraInterpolationController tweening;
    NSOGLTexture1DViewNibbler filterX, filterY;
    std::unique_ptr<LumoraRenderBuffer> buffer = std::make_unique<LumoraRenderBuffer>();
    std::vector<CGImageRef> images;
};

// Every case opens a new composition with a different set of published inputs; the has flags must
// follow exactly what is published, and after an update only the published keys carry values.
TEST_F(RenderBufferTest, OnlyThePublishedInputsAreSet) {
    struct Case {
        const char *name;
        std::vector<std::string> inputs;
    };
    const Case cases[] = {
        {"only the camera image", {}},
        {"the horizontal filter without its amount", {"advancedInputEffectTexture1DX"}},
        {"the vertical amount alone", {"advancedInputEffectTexture1DYAmount"}},
        {"every input", std::vector<std::string>(std::begin(kAllInputs), std::end(kAllInputs))},
    };
    // Distinct values let each input show its source: amount 0.25, the frequency from the
    // parameter 0.75, a fixed time of 0.125 because automatic time is off, and the 1-D amounts
    // 0.375 and 0.625.
    tweening.setInputEffectAmountNormal(0.25);
    tweening.setInputEffectParameterNormal(0.75);
    tweening.setAutomaticEffectTime(false);
    tweening.setInputEffectTimeNormal(0.125);
    buffer->setInputEffectTex1DYAmount(0.375);
    buffer->setInputEffectTex1DXAmount(0.625);
    // The camera picture is set once and serves every case.
    buffer->setInputCameraImage(SolidCI(10, 20, 30));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open(CameraComposition(c.inputs));
        ASSERT_TRUE(buffer->isCompositionOpen());
        auto published = [&c](const char *key) {
            return std::find(c.inputs.begin(), c.inputs.end(), key) != c.inputs.end();
        };
        EXPECT_EQ(buffer->hasInputEffectAmount(), published("inputEffectAmount"));
        EXPECT_EQ(buffer->hasInputEffectTime(), published("inputEffectTime"));
        EXPECT_EQ(buffer->hasInputEffectParameter(), published("advancedInputEffectFrequency"));
        EXPECT_EQ(buffer->hasInputEffectTex1DY(), published("advancedInputEffectTexture1DY"));
        EXPECT_EQ(buffer->hasInputEffectTex1DYAmount(), published("advancedInputEffectTexture1DYAmount"));
        EXPECT_EQ(buffer->hasInputEffectTex1DX(), published("advancedInputEffectTexture1DX"));
        EXPECT_EQ(buffer->hasInputEffectTex1DXAmount(), published("advancedInputEffectTexture1DXAmount"));

        // The update sets the inputs and records its time as the last update time.
        ASSERT_TRUE(buffer->textureUpdateWithTime(2.0));
        EXPECT_DOUBLE_EQ(buffer->lastUpdateTime(), 2.0);
        EXPECT_TRUE(Input("cameraImage").isImage());
        const QCRenderArguments arguments = buffer->cameraLayerTexture()->composition()->rendererArguments();
        EXPECT_TRUE(arguments.hasMouseLocation) << "the mouse is put in the centre when a composition opens";
        EXPECT_DOUBLE_EQ(arguments.mouseLocation.x, 0.5);
        const std::vector<std::string> keys = buffer->cameraLayerTexture()->composition()->renderer()->inputKeys();
        // Only the published keys exist on the renderer: the inputs asked for plus cameraImage.
        EXPECT_EQ(keys.size(), c.inputs.size() + 1);
        // Matched to kAllInputs by index; the entries at image keys are never read, since those
        // keys are checked as images.
        const double expected[] = {0.25, 0.125, 0.75, 0, 0.375, 0, 0.625};
        for (size_t i = 0; i < std::size(kAllInputs); ++i) {
            if (!published(kAllInputs[i])) continue;
            SCOPED_TRACE(kAllInputs[i]);
            if (IsImageKey(kAllInputs[i])) {
                EXPECT_TRUE(Input(kAllInputs[i]).isImage());
            } else {
                EXPECT_NEAR(Input(kAllInputs[i]).numberValue(-1), expected[i], 1e-6);
            }
        }
    }
    // Closing clears the composition and its flags.
    buffer->closeComposition();
    EXPECT_FALSE(buffer->isCompositionOpen());
    EXPECT_FALSE(buffer->hasInputEffectAmount());
    EXPECT_FALSE(buffer->hasInputEffectTex1DY());
    EXPECT_TRUE(buffer->textureUpdateWithTime(3.0)) << "a closed buffer still renders";
}

// The camera picture comes from the first source that has one: the frame's bitmap, then the
// frame's Core Image picture, then the Core Image input, then the bitmap input; with none, the
// last picture stays, here the blue of the case before.
TEST_F(RenderBufferTest, TheCameraImageIsTheFramesThenTheCoreImageThenTheBitmap) {
    Open(CameraComposition({}));
    ASSERT_TRUE(buffer->isCompositionOpen());
    CGImageRef red = Solid(255, 0, 0), blue = Solid(0, 0, 255);
    const CIImageRef green = SolidCI(0, 255, 0), yellow = SolidCI(255, 255, 0);
    // A frame without any picture, used as a case of its own and as the source frame of
    // bitmapFrame.
    const CamInputFrameRef empty = CamInputFrame::camInputFrameWithFrameImage(nullptr);
    const CamInputFrameRef bitmapFrame = CamInputFrame::camInputFrameWithFrameImageRefSourceCamInputFrame(red, empty);
    const CamInputFrameRef imageFrame = CamInputFrame::camInputFrameWithFrameImage(yellow);
    struct Case {
        const char *name;
        CamInputFrameRef frame;
        CIImageRef image;
        CGImageRef bitmap;
        Pixel expected;
    };
    const Case cases[] = {
        {"the frame's bitmap first", bitmapFrame, green, blue, {255, 0, 0, 255}},
        {"a frame's Core Image picture", imageFrame, green, blue, {255, 255, 0, 255}},
        {"a frame without picture gives way to the image", empty, green, blue, {0, 255, 0, 255}},
        {"the image before the bitmap", nullptr, green, blue, {0, 255, 0, 255}},
        {"the bitmap last", nullptr, nullptr, blue, {0, 0, 255, 255}},
        {"nothing keeps the last picture", empty, nullptr, nullptr, {0, 0, 255, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        buffer->setInputCameraFrame(c.frame);
        buffer->setInputCameraImage(c.image);
        buffer->setInputCameraImageRef(c.bitmap);
        // The published port has a picture whenever any of the three sources has one; a frame
        // counts only when it holds an image.
        EXPECT_EQ(buffer->hasCameraImageForInputPublishedPort(), c.image != nullptr || c.bitmap != nullptr ||
                                                                     (c.frame != nullptr && c.frame->hasFrameImage()));
        // Each update here runs between lock and unlock of the buffer.
        buffer->lock();
        EXPECT_TRUE(buffer->textureUpdateWithTime(1.0));
        buffer->unlock();
        // Near allows 2 per channel; the centre pixel is printed only on failure.
        EXPECT_TRUE(Near(Centre(), c.expected, 2)) << Centre()[0] << "," << Centre()[1] << "," << Centre()[2] << ","
                                                   << Centre()[3];
    }
    // The last case cleared the bitmap input, so there is nothing to copy.
    CGImageRef copy = buffer->inputCameraImageRefCopy();
    EXPECT_EQ(copy, nullptr);
    // Setting the bitmap adds one retain held by the buffer and the copy returns another that the
    // caller owns, hence held + 2; releasing the copy and clearing the input bring the count back
    // to held.
    const CFIndex held = CFGetRetainCount(blue);
    buffer->setInputCameraImageRef(blue);
    copy = buffer->inputCameraImageRefCopy();
    EXPECT_EQ(copy, blue);
    EXPECT_EQ(CFGetRetainCount(blue), held + 2);
    CGImageRelease(copy);
    buffer->setInputCameraImageRef(nullptr);
    EXPECT_EQ(CFGetRetainCount(blue), held);
}

// The kernel mixes each colour towards alpha minus itself: for opaque (255, 64, 0), amount 1 gives
// (0, 191, 255) and 0.5 gives 127.5 in each channel, read as 128 within the tolerance of 2. The
// tweened amount is read at each update, so each of the three frames follows the amount set just
// before it.
TEST_F(RenderBufferTest, AnEffectRendersTheCameraImageWithTheTweenedAmount) {
    Open(CameraComposition({"inputEffectAmount"}, kInvertKernel));
    ASSERT_TRUE(buffer->isCompositionOpen());
    ASSERT_TRUE(buffer->hasInputEffectAmount());
    buffer->setInputCameraImage(SolidCI(255, 64, 0));
    struct Case {
        double amount;
        Pixel expected;
    };
    for (const Case &c : {Case{0.0, {255, 64, 0, 255}}, Case{1.0, {0, 191, 255, 255}}, Case{0.5, {128, 128, 128, 255}}}) {
        SCOPED_TRACE(c.amount);
        tweening.setInputEffectAmountNormal(c.amount);
        buffer->lock();
        EXPECT_TRUE(buffer->textureUpdateWithTime(0.5));
        buffer->unlock();
        EXPECT_TRUE(Near(Centre(), c.expected, 2)) << Centre()[0] << "," << Centre()[1] << "," << Centre()[2];
        // Pixels near two opposite corners match too, so the effect covers the whole buffer and
        // not only its middle.
        EXPECT_TRUE(Near(TexturePixel(*buffer, 1, 1), c.expected, 2)) << "the whole buffer is covered";
        EXPECT_TRUE(Near(TexturePixel(*buffer, 638, 478), c.expected, 2));
    }
}

// A buffer with a working composition is given data that fails to open: plain text, and a
// composition naming a patch that does not exist.
TEST_F(RenderBufferTest, DataThatDoesNotOpenIsLoggedAndTheBufferGoesOnRendering) {
    Open(CameraComposition({"inputEffectAmount"}));
    ASSERT_TRUE(buffer->hasInputEffectAmount());
    buffer->setInputCameraImage(SolidCI(255, 0, 0));
    ASSERT_TRUE(buffer->textureUpdateWithTime(1.0));

    for (const std::string &bad : {std::string("not a composition"), Composition(Node("X", "QCNoSuchPatch"))}) {
        // stderr is captured around the open so that the logged exception text can be searched.
        testing::internal::CaptureStderr();
        Open(bad);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("LumoraRenderBuffer::openCompositionData exception:"), std::string::npos) << log;
        EXPECT_TRUE(buffer->isCompositionOpen()) << "the composition of before stays";
        EXPECT_TRUE(buffer->hasInputEffectAmount()) << "and so do its flags";
    }
    // A new camera picture still reaches the composition that stayed, giving green at the centre.
    buffer->setInputCameraImage(SolidCI(0, 255, 0));
    ASSERT_TRUE(buffer->textureUpdateWithTime(2.0));
    EXPECT_TRUE(Near(Centre(), {0, 255, 0, 255}, 2));

    testing::internal::CaptureStderr();
    // A path that cannot be opened is logged under openCompositionPath and also leaves the
    // composition open.
    buffer->openCompositionPath("/nonexistent/none.qtz");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("LumoraRenderBuffer::openCompositionPath"), std::string::npos);
    EXPECT_TRUE(buffer->isCompositionOpen());
}

// With the layer's horizontal flip on, the normalised x becomes 1 - x, so 0.25 gives 0.75, while y
// is kept.
TEST_F(RenderBufferTest, TheMousePointFollowsTheLayersHorizontalFlip) {
    buffer->setMousePointNormalizedCoordinates(CGPointMake(0.25, 0.4));
    ASSERT_TRUE(buffer->mousePointValue().has_value());
    EXPECT_DOUBLE_EQ(buffer->mousePointValue()->x, 0.25);
    flipX->setState(1);
    buffer->setMousePointNormalizedCoordinates(CGPointMake(0.25, 0.4));
    EXPECT_DOUBLE_EQ(buffer->mousePointValue()->x, 0.75);
    EXPECT_DOUBLE_EQ(buffer->mousePointValue()->y, 0.4);

    // Opening a composition resets the mouse to the centre, whatever the flip.
    Open(CameraComposition({}));
    EXPECT_DOUBLE_EQ(buffer->mousePointValue()->x, 0.5) << "an open puts the mouse in the centre";
    // flipX is still on, so 0.25 is again stored as 0.75, and the render arguments hand it to the
    // composition with the left button down from the press event.
    buffer->setMousePointNormalizedCoordinates(CGPointMake(0.25, 0.4));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    buffer->setMouseEvent(&press);
    buffer->setInputCameraImage(SolidCI(1, 2, 3));
    ASSERT_TRUE(buffer->textureUpdateWithTime(1.0));
    const QCRenderArguments arguments = buffer->cameraLayerTexture()->composition()->rendererArguments();
    EXPECT_DOUBLE_EQ(arguments.mouseLocation.x, 0.75);
    EXPECT_TRUE(arguments.leftButtonDown);
}

// How the render buffer began a frame before it drew the layer's scene itself: blending off,
// cleared to (0, 0, 0, 0.001), the drawable's orthographic view begun.
void BeginOverTheOldClear(NSOGLPBufferRendererBase *renderer) {
    // Blending is off for the clear, so the clear colour is written as it stands; depth and
    // stencil are cleared too.
    glDisable(GL_BLEND);
    glClearColor(0.0f, 0.0f, 0.0f, 0.001f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    category_protocol_NSOGLDrawable::drawableOrthoCubeViewBegin(renderer, false);
}

// The render buffer as it was before it drew the layer's scene itself: the layer's own pixel
// buffer (its texture) blended premultiplied over (0, 0, 0, 0.001).
class LayerOverClearBuffer : public NSOGLPBufferRendererBase {
public:
    explicit LayerOverClearBuffer(NSOGLPBufferRendererBase &layer) : mLayer(layer) {}
    bool renderSceneForTime(double) override {
        namespace drawable = category_protocol_NSOGLDrawable;
        BeginOverTheOldClear(this);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
        const NSOGLBorrowedRendererTexture texture(mLayer);
        drawable::drawableDrawQuadTexture(this, drawable::drawableRectFromRenderBoundsRect(this, renderBounds()), &texture);
        drawable::drawableOrthoCubeViewEnd(this);
        return true;
    }

private:
    // Held by reference, so the layer must outlive this buffer.
    NSOGLPBufferRendererBase &mLayer;
};

// Every pixel of a renderer's texture, R, G, B, A bytes from the bottom row.
std::vector<uint8_t> TexturePixels(NSOGLPBufferRendererBase &renderer) {
    // Holds the root sharing context's state lock and the renderer's lock, reads the rectangle
    // texture as RGBA bytes, width × height × 4 of them, and unbinds the texture before unlocking.
    const auto root = NSOGLSharingContext::rootSharingContext();
    const OpenGL::CGLContextStateLock scope(root.get());
    renderer.lock();
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, renderer.textureName());
    std::vector<uint8_t> bytes(size_t(renderer.textureWidth()) * renderer.textureHeight() * 4);
    glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    renderer.unlock();
    return bytes;
}

// The buffer draws the layer's scene itself, or copies an opaque composition frame as it is:
// either way its pixels are those of the layer's own pixel buffer drawn over the old clear,
// byte for byte, in transparent and translucent areas too.
TEST_F(RenderBufferTest, TheFusedLayerGivesThePixelsOfTheLayerDrawnOverTheClear) {
    // The camera, translucent, over the middle half of the picture (transparent or cleared
    // around it, its edges filtered); a composition without a clear keeps its last frame below.
    const auto clear = ClearNode;
    const auto composition = [](const std::string &clearNode) {
        return CameraBillboardComposition("<key>inputScale</key><real>1</real>", clearNode);
    };
    // A half-transparent camera picture (alpha 128), so that translucent pixels reach the
    // comparison.
    CGImageRef translucent = frame_test::SolidCGImage(64, 48, 100, 50, 20, 128);
    images.push_back(translucent);
    // The background button and colour well join the panel; the well's colour is green at half
    // alpha.
    NSButton *colourOn = new NSButton(&panel);
    auto *well = new NSColorWellWithAlpha(&panel);
    panel.outletBackgroundColorDraw = colourOn;
    panel.outletBackgroundColorWell = well;
    well->setColor(QColor::fromRgbF(0, 1, 0, 0.5));
    struct Panel {
        const char *name;
        bool flipped, background, texture;
    };
    const Panel panels[] = {{"as it is", false, false, true},
                            {"flipped", true, false, true},
                            {"over a half green background", false, true, true},
                            {"the background alone", false, true, false}};
    struct Effect {
        const char *name;
        std::string xml;
        bool opaque;
    };
    // An opaque clear makes an opaque frame; a half-transparent clear or none leaves the frame
    // translucent.
    const Effect effects[] = {{"opaque clear", composition(clear("1")), true},
                              {"translucent clear", composition(clear("0.5")), false},
                              {"no clear", composition(""), false}};
    for (const Effect &effect : effects) {
        Open(effect.xml);
        ASSERT_TRUE(buffer->isCompositionOpen()) << effect.name;
        const std::shared_ptr<NSOGLQuartzTextureLayer> layer = buffer->cameraLayerTexture();
        // The reference buffer draws this layer's texture the old way, at the same 640 x 480 size.
        LayerOverClearBuffer before(*layer);
        ASSERT_TRUE(before.initWithTextureTarget(GL_TEXTURE_RECTANGLE_ARB, 640, 480));
        buffer->setInputCameraImage(CIImage::imageWithCGImage(translucent));
        for (const Panel &p : panels) {
            SCOPED_TRACE(std::string(effect.name) + ", " + p.name);
            flipX->setState(p.flipped ? 1 : 0);
            colourOn->setState(p.background ? 1 : 0);
            textureOn->setState(p.texture ? 1 : 0);
            buffer->lock();
            ASSERT_TRUE(buffer->textureUpdateWithTime(1.0));
            buffer->unlock();
            // The buffer shares the composition's pixel buffer only when the frame is opaque,
            // unflipped and the texture is shown; a flip, or the background alone, makes it draw
            // instead.
            const bool copied = buffer->framePixelBuffer() == layer->composition()->pixelBuffer();
            EXPECT_EQ(copied, effect.opaque && !p.flipped && p.texture) << "the composition's frame copied as it is";
            // The layer's scene over the same composition frame, the way it was drawn before.
            ASSERT_TRUE(layer->NSOGLPBufferRendererBase::textureUpdateWithTime(1.0));
            ASSERT_TRUE(before.textureUpdateWithTime(1.0));
            const std::vector<uint8_t> fused = TexturePixels(*buffer), unfused = TexturePixels(before);
            ASSERT_EQ(fused.size(), unfused.size());
            // first starts at the size and only shrinks where bytes differ; gtest builds the
            // failure message only when the expectation fails, so fused[first] is read only when
            // first is a real index.
            size_t differing = 0, first = fused.size();
            for (size_t i = 0; i < fused.size(); ++i)
                if (fused[i] != unfused[i]) ++differing, first = std::min(first, i);
            EXPECT_EQ(differing, 0u) << "first at byte " << first << ": " << int(fused[first]) << " against "
                                     << int(unfused[first]);
            // Only over a translucent frame with no background must the centre alpha lie strictly
            // between 0 and 255; (240 × 640 + 320) × 4 + 3 is the alpha byte of row 240, column
            // 320.
            if (!effect.opaque && !p.background) {
                // Translucent pixels are there to be compared.
                const int alpha = unfused[(240 * 640 + 320) * 4 + 3];
                EXPECT_GT(alpha, 0);
                EXPECT_LT(alpha, 255);
            }
        }
    }
    // Puts the shared buttons back to their fixture defaults.
    flipX->setState(0);
    textureOn->setState(1);
}

// The layer's scene as it was drawn before one-to-one draws read the nearest texel: the
// composition's texture read with linear filtering, blended with source alpha over
// (0, 0, 0, 0.001).
class LinearSceneBuffer : public NSOGLPBufferRendererBase {
public:
    explicit LinearSceneBuffer(NSOGLPBufferRendererBase &composition) : mComposition(composition) {}
    // Sets the composition texture's filters to linear, blends with straight source alpha (not
    // premultiplied) and turns blending off after the draw.
    bool renderSceneForTime(double) override {
        namespace drawable = category_protocol_NSOGLDrawable;
        BeginOverTheOldClear(this);
        const NSOGLBorrowedRendererTexture texture(mComposition);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture.textureName());
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawable::drawableDrawQuadTexture(this, drawable::drawableRectFromRenderBoundsRect(this, renderBounds()), &texture);
        glDisable(GL_BLEND);
        drawable::drawableOrthoCubeViewEnd(this);
        return true;
    }

private:
    // Held by reference, so the composition must outlive this buffer.
    NSOGLPBufferRendererBase &mComposition;
};

// A 640 x 480 picture whose every pixel differs from its neighbours, translucent throughout
// (premultiplied B, G, R, A); the caller releases it.
CGImageRef SpeckledCGImage() {
    // The solid image serves only for its colour space and is released as soon as the context is
    // created.
    CGImageRef image = frame_test::SolidCGImage(640, 480, 0, 0, 0, 0);
    // Premultiplied alpha first with 32-bit little-endian order puts each pixel in memory as B, G,
    // R, A.
    CGContextRef context = CGBitmapContextCreate(nullptr, 640, 480, 8, 640 * 4, CGImageGetColorSpace(image),
                                                 kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGImageRelease(image);
    if (context == nullptr) return nullptr;
    auto *bytes = static_cast<uint8_t *>(CGBitmapContextGetData(context));
    // A fixed seed and a linear congruential step give the same picture on every run.
    uint32_t state = 12345;
    for (size_t i = 0; i < 640 * 480; ++i) {
        state = state * 1664525u + 1013904223u;
        // Alpha runs from 40 to 239, and each colour byte is taken modulo alpha + 1, so no colour
        // exceeds its alpha as premultiplied data requires; alpha 40, for instance, allows colours
        // 0 to 40.
        const uint8_t alpha = uint8_t(40 + (state >> 24) % 200);
        for (int channel = 0; channel < 3; ++channel) bytes[i * 4 + channel] = uint8_t((state >> (channel * 8)) % (alpha + 1));
        bytes[i * 4 + 3] = alpha;
    }
    CGBitmapContextDidWriteData(context);
    // The image is made from the context's bytes before the context is released.
    image = CGBitmapContextCreateImage(context);
    CGContextRelease(context);
    return image;
}

// A layer drawn one to one reads each texel with nearest filtering, flipped or not, and an
// opaque composition frame is drawn without blending: the pixels are those of the linear,
// blended reads these replace, byte for byte, and the composition's texture keeps its own
// filters.
TEST_F(RenderBufferTest, AOneToOneSceneReadsNearestTexelsWithTheSamePixels) {
    // A vertical-flip button is added to the panel for this test only.
    NSButton *flipY = new NSButton(&panel);
    panel.outletLayerQuickFlipY = flipY;
    // The speckled picture as it is (translucent), or over an opaque clear (opaque, every
    // pixel still unlike its neighbours).
    const std::string translucent = CameraComposition({});
    // Without a clear the speckled picture stays translucent; over the opaque clear every pixel is
    // opaque yet still differs from its neighbours.
    const std::string opaque = CameraBillboardComposition("", ClearNode("1"));
    struct Case {
        const char *name;
        bool flipX, flipY, opaque;
    };
    // Every opaque case is mirrored, because the assertion below needs a frame that is drawn
    // rather than shared as it is.
    const Case cases[] = {{"translucent", false, false, false},
                          {"translucent, mirrored", true, false, false},
                          {"translucent, upside down", false, true, false},
                          {"translucent, both flips", true, true, false},
                          {"opaque, mirrored", true, false, true},
                          {"opaque, both flips", true, true, true}};
    CGImageRef speckled = SpeckledCGImage();
    ASSERT_NE(speckled, nullptr);
    images.push_back(speckled);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.opaque ? opaque : translucent);
        ASSERT_TRUE(buffer->isCompositionOpen());
        flipX->setState(c.flipX ? 1 : 0);
        flipY->setState(c.flipY ? 1 : 0);
        buffer->setInputCameraImage(CIImage::imageWithCGImage(speckled));
        const std::shared_ptr<NSOGLQCRendererPBuffer> composition = buffer->cameraLayerTexture()->composition();
        // The reference is built on the composition opened for this case.
        LinearSceneBuffer linear(*composition);
        ASSERT_TRUE(linear.initWithTextureTarget(GL_TEXTURE_RECTANGLE_ARB, 640, 480));
        buffer->lock();
        ASSERT_TRUE(buffer->textureUpdateWithTime(1.0));
        buffer->unlock();
        // The composition reports an opaque frame exactly when the opaque composition is open.
        EXPECT_EQ(composition->lastFrameOpaque(), c.opaque);
        ASSERT_NE(buffer->framePixelBuffer(), composition->pixelBuffer()) << "a flipped or translucent frame is drawn";
        // The layer counts as drawn one to one into the buffer, the path that reads nearest
        // texels.
        EXPECT_TRUE(buffer->cameraLayerTexture()->textureDrawnOneToOne(buffer.get()));
        {
            // Read back after the buffer's update, the composition texture's filters must still be
            // linear.
            const auto root = NSOGLSharingContext::rootSharingContext();
            const OpenGL::CGLContextStateLock scope(root.get());
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, composition->textureName());
            GLint minFilter = 0, magFilter = 0;
            glGetTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, &minFilter);
            glGetTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, &magFilter);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
            EXPECT_EQ(minFilter, GL_LINEAR);
            EXPECT_EQ(magFilter, GL_LINEAR);
        }
        // The reference reads the composition with the flips the layer's scene set on it.
        ASSERT_TRUE(linear.textureUpdateWithTime(1.0));
        const std::vector<uint8_t> nearest = TexturePixels(*buffer), reference = TexturePixels(linear);
        ASSERT_EQ(nearest.size(), reference.size());
        // Alpha is every fourth byte; the translucent count must exceed nearest.size() / 8, which
        // for 640 × 480 × 4 bytes means more than half of the 307200 pixels.
        size_t differing = 0, first = nearest.size(), translucentPixels = 0;
        for (size_t i = 0; i < nearest.size(); ++i) {
            if (nearest[i] != reference[i]) ++differing, first = std::min(first, i);
            if (i % 4 == 3 && reference[i] > 0 && reference[i] < 255) ++translucentPixels;
        }
        EXPECT_EQ(differing, 0u) << "first at byte " << first << ": " << int(nearest[first]) << " against "
                                 << int(reference[first]);
        if (c.opaque) {
            EXPECT_EQ(translucentPixels, 0u);
        } else {
            EXPECT_GT(translucentPixels, nearest.size() / 8) << "translucent pixels are there to be compared";
        }
        if (c.opaque) {
            // The frame itself, its corner texel at the corner its flips send it to.
            const std::vector<uint8_t> frame = TexturePixels(*composition);
            // The frame's first texel, at row 0 and column 0, must land at column 639 when
            // mirrored and at row 479 when upside down; with both flips that is byte (479 × 640 +
            // 639) × 4, the last pixel.
            const long to = ((c.flipY ? 479 : 0) * 640 + (c.flipX ? 639 : 0)) * 4;
            EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4),
                      std::vector<uint8_t>(nearest.begin() + to, nearest.begin() + to + 4));
        }
    }
    flipX->setState(0);
}

// A buffer of its own, outside the fixture: both 1-D amounts start at 0.5, an empty QVariant sets
// 0, a key path reaches the X amount, and after awakeFromNib the shared camera buffer number is 0.
TEST_F(RenderBufferTest, TheFilterStrengths) {
    LumoraRenderBuffer fresh;
    EXPECT_DOUBLE_EQ(fresh.inputEffectTex1DXAmount().toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(fresh.inputEffectTex1DYAmount().toDouble(), 0.5);
    fresh.setInputEffectTex1DYAmount(QVariant());
    EXPECT_DOUBLE_EQ(fresh.inputEffectTex1DYAmount().toDouble(), 0.0);
    NSKeyValueCoding::setValueForKeyPath(&fresh, QVariant(0.25), "inputEffectTex1DXAmount");
    EXPECT_DOUBLE_EQ(fresh.inputEffectTex1DXAmount().toDouble(), 0.25);
    fresh.awakeFromNib();
    EXPECT_EQ(fresh.sharedCameraBufferNumber(), 0);
}

}  // namespace
