// Texture layers: a composition rendered into its pixel buffer and blended over the layer's
// background (cleared colour or picture) in the layer's own pixel buffer, checked by pixels
// against the composition's own texture; the panel's answers that choose the blending; the
// diagnostic render target's colour.
#include <LumoraApp/FrameLoop/NSOGLRenderFrameBufferTest.h>
#include <LumoraApp/FrameLoop/NSOGLTextureLayerPBuffer.h>
#include <LumoraApp/FrameLoop/NSOGLTextureLayerViewNibbler.h>
#include <CocoaGL/NSOGLTextureMatrixController.h>

#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSImageView.h>
#include <CocoaGL/NSOGLSharingContext.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <RiradI/UICocoaColor/NSColorWellWithAlpha.h>

#include <OpenGL/glext.h>

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/CocoaQZ/CompositionTestSupport.h"
#include "sdk/CocoaQZ/RendererTestSupport.h"
#include "sdk/RiradI/RiradITestApplication.h"
#include "TextureTestSupport.h"

using namespace cocoaqz_test;
using texture_test::TexturePixel;

namespace {

// The layer and its pixel buffer are 32 x 16, the same size BoundsDelegate reports, so a
// background picture sized from the delegate's bounds covers exactly the layer's pixels.
constexpr GLuint kWidth = 32, kHeight = 16;

// A composition that clears to one colour.
std::string ClearComposition(double red, double green, double blue, double alpha) {
    // Each channel becomes a plist real element; std::to_string writes six decimals, so 0.5
    // becomes "<real>0.500000</real>".
    auto number = [](double v) { return "<real>" + std::to_string(v) + "</real>"; };
    // Composition and Node come from the composition test support; the single QCClear node takes
    // its inputColor from a dictionary of the four channels built here.
    return Composition(Node("Clear", "QCClear",
                            "<key>inputValues</key><dict><key>inputColor</key><dict><key>red</key>" + number(red) +
                                "<key>green</key>" + number(green) + "<key>blue</key>" + number(blue) +
                                "<key>alpha</key>" + number(alpha) + "</dict></dict>"));
}

// The delegate the layer draws for: its bounds size the background picture.
class BoundsDelegate : public QObject, public protocol_NSOGLDrawable {
    Q_OBJECT
public:
    // No context of its own is offered; the tests only need the bounds.
    CGLContextObj renderContext() const override { return nullptr; }
    CGRect renderBounds() const override { return CGRectMake(0, 0, kWidth, kHeight); }
};

// Each button is parented to the panel widget; state 1 stands for on and 0 for off.
NSButton *Button(QWidget *parent, bool on) {
    auto *button = new NSButton(parent);
    button->setState(on ? 1 : 0);
    return button;
}

// What blending gives for one channel, in bytes.
int Blend(double source, double sourceFactor, double destination, double destinationFactor) {
    // Additive blending: the sum is capped at 1 from above only, then scaled to bytes and rounded.
    // Example: source 1.0 with factor 0.5 over destination 0 gives 0.5 x 255 = 127.5, which lround
    // makes 128.
    return int(std::lround(std::min(1.0, source * sourceFactor + destination * destinationFactor) * 255));
}

class TextureLayerTest : public ::testing::Test, public riradi_test::WithApplication {
protected:
    // Every outlet is wired before the layer is initialised, and the layer is given the panel as
    // its controller only once its pixel buffer exists.
    void SetUp() override {
        panel.setDelegate(&delegate);
        panel.outletBackgroundColorDraw = colourOn;
        panel.outletBackgroundColorWell = well;
        panel.outletBackgroundImageDraw = imageOn;
        panel.outletBackgroundImageView = imageView;
        panel.outletLayerQuickFlipX = flipX;
        panel.outletLayerQuickFlipY = flipY;
        // The matrix controller's texture switch starts on, so a texture is drawn unless a test
        // turns it off.
        matrix->set_textureEnabled(textureOn);
        panel.setLayerMatrixController(matrix);
        // The ASSERT in SetUp stops the test when the 32 x 16 rectangle-target pixel buffer cannot
        // be made.
        ASSERT_TRUE(layer->initWithTextureTarget(GL_TEXTURE_RECTANGLE_ARB, kWidth, kHeight));
        layer->setController(&panel);
    }
    // The layer is released here, in TearDown, which runs before any fixture member is destroyed.
    void TearDown() override { layer.reset(); }

    // Opens a clear composition in the layer and renders a frame.
    void Render(double red, double green, double blue, double alpha) {
        // The CFData holds the plist bytes of a composition that only clears to the given colour.
        CFDataRef data = CreateData(ClearComposition(red, green, blue, alpha));
        ASSERT_TRUE(layer->openCompositionData(data));
        CFRelease(data);
        // One frame at time 1.0; later updates in the same test use larger times such as 2.0 and
        // 3.0.
        ASSERT_TRUE(layer->textureUpdateWithTime(1.0));
    }
    // The composition's pixel as stored, 0..1.
    std::array<double, 4> Source(GLint x = 0, GLint y = 0) {
        // Reads the composition's own texture, not the layer's, so each expectation starts from
        // the bytes actually stored; half alpha, for example, is stored as a whole byte near 128.
        const Pixel p = TexturePixel(*layer->composition(), x, y);
        // Bytes are divided by 255 so Blend can take them as 0..1 values.
        return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
    }

    // Answers the layer's bounds queries through the panel.
    BoundsDelegate delegate;
    // The panel whose outlets and answers choose what the layer draws and how it blends.
    NSOGLTextureLayerViewNibbler panel;
    // The background colour, picture and both flip buttons start off; only the texture button
    // starts on.
    NSButton *colourOn = Button(&panel, false), *imageOn = Button(&panel, false), *flipX = Button(&panel, false),
             *flipY = Button(&panel, false), *textureOn = Button(&panel, true);
    // A colour well that keeps alpha, so the background colour can be partly transparent.
    NSColorWell *well = new NSColorWellWithAlpha(&panel);
    NSImageView *imageView = new NSImageView(&panel);
    // Without a matrix controller the panel reports the texture as off, as the third test shows.
    NSOGLTextureMatrixController *matrix = new NSOGLTextureMatrixController(&panel);
    std::shared_ptr<NSOGLQuartzTextureLayer> layer = std::make_shared<NSOGLQuartzTextureLayer>();
};

TEST_F(TextureLayerTest, WithoutBackgroundTheCompositionIsBlendedWithSourceAlphaOverAlmostNothing) {
    Render(1.0, 0.5, 0.0, 0.5);
    const auto s = Source();
    // The stored alpha is confirmed to be about 0.5 before it is used as a blend factor.
    ASSERT_GT(s[3], 0.4);
    ASSERT_LT(s[3], 0.6);
    // At a clear alpha of 0.001 with no background the panel does not report an opaque background,
    // so the source factor is the source alpha.
    EXPECT_FALSE(panel.layerHasOpaqueBackgroundWithAlpha(0.001f));
    // The destination is black with alpha 0.001. With s about (1, 0.5, 0, 0.5): red 0.5 x 255
    // gives 128, green 0.25 x 255 gives 64, blue 0, and alpha 0.25 + 0.0005 gives 64.
    const Pixel expected = {Blend(s[0], s[3], 0, 1 - s[3]), Blend(s[1], s[3], 0, 1 - s[3]),
                            Blend(s[2], s[3], 0, 1 - s[3]), Blend(s[3], s[3], 0.001, 1 - s[3])};
    // Two opposite corners and one inner pixel show the whole buffer is blended the same way.
    for (auto [x, y] : {std::pair{0, 0}, {int(kWidth) - 1, int(kHeight) - 1}, {17, 9}})
        EXPECT_TRUE(Near(TexturePixel(*layer, x, y), expected, 2)) << x << "," << y;
}

TEST_F(TextureLayerTest, BackgroundColoursAndWhetherTheyCountAsOpaque) {
    struct Case {
        const char *name;
        QColor colour;
        double clearAlpha;  // what the layer is cleared with
        bool opaque;        // premultiplied blending
    } cases[] = {
        {"opaque blue", QColor::fromRgbF(0, 0, 1, 1), 1.0, true},
        {"half green", QColor::fromRgbF(0, 1, 0, 0.5), 0.5, true},
        {"alpha 0.005", QColor::fromRgbF(0, 0, 1, 0.005), 0.001, false},
    };
    // Colour drawing is turned on once for all cases; only the well's colour changes between them.
    colourOn->setState(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        well->setColor(c.colour);
        Render(1.0, 0.0, 0.0, 0.5);
        const auto s = Source();
        const double bg[3] = {c.colour.redF(), c.colour.greenF(), c.colour.blueF()};
        // The half-green case counts as opaque at clear alpha 0.5, but the 0.005 case does not
        // count as opaque at 0.001.
        EXPECT_EQ(panel.layerHasOpaqueBackgroundWithAlpha(float(c.clearAlpha)), c.opaque);
        // Premultiplied blending takes the source at factor 1; otherwise the source is scaled by
        // its own alpha.
        const double sf = c.opaque ? 1.0 : s[3];
        // Opaque blue with s about (1, 0, 0, 0.5): red Blend(1, 1, 0, 0.5) gives 255, blue
        // Blend(0, 1, 1, 0.5) gives 128, and alpha Blend(0.5, 1, 1, 0.5) is capped at 255.
        const Pixel expected = {Blend(s[0], sf, bg[0], 1 - s[3]), Blend(s[1], sf, bg[1], 1 - s[3]),
                                Blend(s[2], sf, bg[2], 1 - s[3]), Blend(s[3], sf, c.clearAlpha, 1 - s[3])};
        EXPECT_TRUE(Near(TexturePixel(*layer, 5, 5), expected, 2));
    }
}

TEST_F(TextureLayerTest, WithTheTextureOffOnlyTheBackgroundIsDrawn) {
    colourOn->setState(1);
    well->setColor(QColor::fromRgbF(0, 0, 1, 1));
    textureOn->setState(0);
    // The panel reads the texture switch from the button each time it is asked.
    EXPECT_FALSE(panel.layerTextureEnabled());
    // The composition is opaque red, yet only the blue background may show.
    Render(1.0, 0.0, 0.0, 1.0);
    EXPECT_TRUE(Near(TexturePixel(*layer, 3, 3), Pixel{0, 0, 255, 255}));
    // No matrix controller: no texture either.
    textureOn->setState(1);
    // With the texture button back on but no matrix controller, the panel still gives no texture
    // and the blue stays.
    panel.setLayerMatrixController(nullptr);
    ASSERT_TRUE(layer->textureUpdateWithTime(2.0));
    EXPECT_TRUE(Near(TexturePixel(*layer, 3, 3), Pixel{0, 0, 255, 255}));
    // No controller at all: the transparent clear.
    layer->setController(nullptr);
    ASSERT_TRUE(layer->textureUpdateWithTime(3.0));
    EXPECT_TRUE(Near(TexturePixel(*layer, 3, 3), Pixel{0, 0, 0, 0}));
}

TEST_F(TextureLayerTest, ABackgroundPictureIsDrawnAndTheTextureBlendedPremultipliedOverIt) {
    // The picture: its left half yellow, its right half cyan, both opaque.
    QImage picture(int(kWidth), int(kHeight), QImage::Format_ARGB32);
    for (int y = 0; y < int(kHeight); ++y)
        for (int x = 0; x < int(kWidth); ++x) picture.setPixel(x, y, x < int(kWidth) / 2 ? qRgb(255, 255, 0) : qRgb(0, 255, 255));
    imageView->setImage(NSImage::imageWithQImage(picture));
    imageOn->setState(1);
    // A picture with "draw picture" on counts as an opaque background even at a clear alpha of
    // 0.001.
    EXPECT_TRUE(panel.layerHasOpaqueBackgroundWithAlpha(0.001f));
    // The image view change makes the background texture, which has the layer's width and the
    // rectangle target.
    panel.backgroundImageViewChanged(nullptr);
    ASSERT_NE(panel.backgroundTexture(), nullptr);
    EXPECT_EQ(panel.backgroundTexture()->textureWidth(), kWidth);
    EXPECT_EQ(panel.backgroundTexture()->textureTarget(), GLenum(GL_TEXTURE_RECTANGLE_ARB));

    // Half-transparent blue is composed over the picture.
    Render(0.0, 0.0, 1.0, 0.5);
    const auto s = Source();
    // Column 2 lies in the yellow half and column 29 in the cyan half, both on the middle row, 7.
    for (auto [x, bg] : {std::pair{2, std::array<double, 3>{1, 1, 0}}, {int(kWidth) - 3, std::array<double, 3>{0, 1, 1}}}) {
        SCOPED_TRACE(x);
        // Over yellow with s about (0, 0, 1, 0.5): red and green Blend(0, 1, 1, 0.5) each give
        // 128, blue Blend(1, 1, 0, 0.5) gives 255, and alpha is capped at 255.
        const Pixel expected = {Blend(s[0], 1, bg[0], 1 - s[3]), Blend(s[1], 1, bg[1], 1 - s[3]),
                                Blend(s[2], 1, bg[2], 1 - s[3]), Blend(s[3], 1, 1, 1 - s[3])};  // the picture is opaque
        const Pixel actual = TexturePixel(*layer, x, 7);
        EXPECT_TRUE(Near(actual, expected, 2)) << ::testing::PrintToString(actual) << " " << ::testing::PrintToString(expected);
    }

    // Without its picture the background texture is not made.
    NSOGLTextureLayerViewNibbler bare;
    bare.setDelegate(&delegate);
    EXPECT_EQ(bare.layerBackgroundTextureUpdateIfDirty(), nullptr);
}

// An empty background picture draws nothing: with "draw picture" on and the texture off the
// colour shows, before any picture and once the picture is taken away again.
TEST_F(TextureLayerTest, AnEmptyBackgroundPictureDrawsNothingAndTheColourShows) {
    colourOn->setState(1);
    well->setColor(QColor::fromRgbF(0, 0, 1, 1));
    textureOn->setState(0);
    imageOn->setState(1);
    const Pixel blue{0, 0, 255, 255}, yellow{255, 255, 0, 255};
    // The texture is off, so the red composition never shows; only the blue colour does.
    Render(1.0, 0.0, 0.0, 1.0);
    EXPECT_TRUE(Near(TexturePixel(*layer, 3, 3), blue)) << ::testing::PrintToString(TexturePixel(*layer, 3, 3));
    QImage picture(int(kWidth), int(kHeight), QImage::Format_ARGB32);
    picture.fill(qRgb(255, 255, 0));
    imageView->setImage(NSImage::imageWithQImage(picture));
    // Once the panel sees the picture, the yellow picture covers the colour.
    panel.backgroundImageViewChanged(nullptr);
    ASSERT_TRUE(layer->textureUpdateWithTime(2.0));
    EXPECT_TRUE(Near(TexturePixel(*layer, 3, 3), yellow)) << ::testing::PrintToString(TexturePixel(*layer, 3, 3));
    // Taking the picture away and telling the panel brings the blue colour back at the next frame.
    imageView->setImage(nullptr);
    panel.backgroundImageViewChanged(nullptr);
    ASSERT_TRUE(layer->textureUpdateWithTime(3.0));
    EXPECT_TRUE(Near(TexturePixel(*layer, 3, 3), blue)) << ::testing::PrintToString(TexturePixel(*layer, 3, 3));
}

TEST_F(TextureLayerTest, ThePanelsFlipsAndTheClosedComposition) {
    EXPECT_FALSE(panel.layerFlippedHorizontal());
    flipX->setState(1);
    EXPECT_TRUE(panel.layerFlippedHorizontal());
    EXPECT_FALSE(panel.layerFlippedVertical());
    // A separate button made the matrix controller's flip-Y control turns the vertical flip on,
    // although the panel's own flipY button stays off.
    auto *matrixFlipY = Button(&panel, true);
    matrix->set_textureFlippedY(matrixFlipY);
    EXPECT_TRUE(panel.layerFlippedVertical());
    EXPECT_TRUE(panel.layerQuadMatrix()->textureMatrixApplyTranslate());
    // The alpha is compared in 0..255 units.
    EXPECT_EQ(panel.layerBackgroundColorInNSCalibratedRGBColorSpace().alpha(), 255);  // the well's own colour
    // Without a colour well the panel answers transparent black.
    panel.outletBackgroundColorWell = nullptr;
    EXPECT_EQ(panel.layerBackgroundColorInNSCalibratedRGBColorSpace(), QColor(0, 0, 0, 0));

    CFDataRef data = CreateData(ClearComposition(0, 1, 0, 1));
    ASSERT_TRUE(layer->openCompositionData(data));
    CFRelease(data);
    EXPECT_TRUE(layer->isCompositionOpen());
    layer->closeComposition();
    EXPECT_FALSE(layer->isCompositionOpen());
    // Once the composition is closed, the layer reports no input keys, not even inputColor.
    EXPECT_FALSE(layer->hasInputKey("inputColor"));
    EXPECT_FALSE(layer->openCompositionPath("/nonexistent/none.qtz"));
    // A layer without composition renderer answers false.
    NSOGLQuartzTextureLayer unmade;
    EXPECT_FALSE(unmade.isCompositionOpen());
    EXPECT_FALSE(unmade.openCompositionData(nullptr));
    EXPECT_FALSE(unmade.setValue(QCValue(1.0), "x"));
    EXPECT_EQ(unmade.textureObject(), nullptr);
}

// A layer whose texture cannot be had.
class ThrowingLayer : public NSOGLTextureLayerPBuffer {
public:
    // Throws on every request, so any step of the scene that needs the composition's texture fails
    // part way through.
    NSOGLPBufferRendererBase *textureObject() override { throw std::runtime_error("no texture"); }
};

TEST_F(TextureLayerTest, AnExceptionInTheSceneEndsItAndKeepsTheBackground) {
    colourOn->setState(1);
    well->setColor(QColor::fromRgbF(0, 1, 0, 1));
    ThrowingLayer throwing;
    ASSERT_TRUE(throwing.initWithTextureTarget(GL_TEXTURE_RECTANGLE_ARB, kWidth, kHeight));
    throwing.setController(&panel);
    // The update still reports success, and the green background it cleared stays in the pixels.
    EXPECT_TRUE(throwing.textureUpdateWithTime(0.5));
    EXPECT_TRUE(Near(TexturePixel(throwing, 4, 4), Pixel{0, 255, 0, 255}));
    // The unit cube was ended: its matrices are popped.
    const OpenGL::CGLContextStateLock scope(throwing.pixelBufferContext().get());
    GLint depth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    // A depth of 1 is the base matrix alone, so nothing pushed by the scene was left on the stack.
    EXPECT_EQ(depth, 1);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
}

TEST(RenderFrameBufferTest, FillsWithTheFractionOfTheTime) {
    // The application exists before any context is made.
    riradi_test::Application();
    const auto root = NSOGLSharingContext::rootSharingContext();
    // The root sharing context is made current for making and rendering the target.
    const OpenGL::CGLContextStateLock scope(root.get());
    const auto target = NSOGLRenderFrameBufferTest::textureWithTextureWidth(8, 4);
    ASSERT_NE(target, nullptr);
    // The fraction of 2.25 is 0.25, and 0.25 x 255 = 63.75, so the red byte should be 64 give or
    // take 1.
    EXPECT_TRUE(target->textureUpdateWithTime(2.25));
    const std::vector<uint8_t> bytes = renderer_test::SurfaceBytes(target->surface());
    // 8 x 4 pixels at 4 bytes each make 128 bytes.
    ASSERT_EQ(bytes.size(), 8u * 4 * 4);
    // B, G, R, A in memory.
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    // Offset 2 is red in the B, G, R, A order.
    EXPECT_NEAR(bytes[2], 64, 1);
    EXPECT_EQ(bytes[3], 255);
}

}  // namespace

#include "TextureLayerTests.moc"
