// Normalised texture matrices as plain 4 x 4 cases (transformed corner points), the same
// matrices loaded into OpenGL, and the slider panel that edits a record.
#include <CocoaGL/NSOGLNormalMatrix.h>
#include <CocoaGL/NSOGLNormalMatrixController.h>
#include <CocoaGL/NSOGLTextureBase.h>

#include <AppKit/NSNib.h>
#include <RiradI/UICocoaControls/NSSlider.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QList>

#include <memory>

#include "sdk/CoreG/GLTestSupport.h"
#include "sdk/RiradI/RiradITestApplication.h"

namespace {

// A texture of the target and size without a GL texture: coordinates need no context.
std::unique_ptr<NSOGLTextureBase> Texture(GLenum target, GLuint width, GLuint height, bool flipS = false,
                                          bool flipT = false) {
    // Only the target, size and flips are set here; the tests below read these back through
    // textureMatrix and never ask for a GL texture name.
    auto texture = std::make_unique<NSOGLTextureBase>();
    texture->setTextureTarget(target);
    texture->setTextureWidth(width);
    texture->setTextureHeight(height);
    texture->setFlipHorizontal(flipS);
    texture->setFlipVertical(flipT);
    return texture;
}

// Transforms (s, t, 0) and checks S and T to within 1e-9, and that depth stays 0; the streamed
// source point says which corner failed when this runs inside a loop of cases.
void ExpectPoint(const NSOGLMatrix4 &matrix, double s, double t, double expectedS, double expectedT) {
    const auto p = matrix.transform(s, t, 0);
    EXPECT_NEAR(p[0], expectedS, 1e-9) << "from (" << s << ", " << t << ")";
    EXPECT_NEAR(p[1], expectedT, 1e-9) << "from (" << s << ", " << t << ")";
    EXPECT_NEAR(p[2], 0.0, 1e-9);
}

TEST(NSOGLNormalMatrix, DefaultsAndClamping) {
    NSOGLNormalMatrix record;
    EXPECT_EQ(record.angle_z, 0.0f);
    EXPECT_EQ(record.angle_x, 0.0f);
    EXPECT_EQ(record.angle_y, 0.0f);
    EXPECT_EQ(record.scale, 0.5f);
    EXPECT_EQ(record.translate_x, 0.5f);
    EXPECT_EQ(record.translate_y, 0.5f);
    EXPECT_EQ(record.translate_z, 0.5f);
    // Out-of-range assignments read back at the nearest bound, 1.5 as 1 and -2 as 0, so these
    // fields behave as clamped to 0..1.
    record.translate_x = 1.5f;
    record.scale = -2.0f;
    EXPECT_EQ(record.translate_x, 1.0f);
    EXPECT_EQ(record.scale, 0.0f);
}

// Each case transforms the texture's corner (0, 0); a case that leaves it in place is exactly
// the identity.
TEST(NSOGLNormalMatrix, TextureMatrixCases) {
    // translate is passed as the third argument of textureMatrix; edit is a captureless lambda
    // that converts to a function pointer and changes a default record; cornerS and cornerT are
    // where (0, 0) should land.
    struct Case {
        const char *name;
        GLenum target;
        bool flipS, flipT, translate;
        void (*edit)(NSOGLNormalMatrix &);
        double cornerS, cornerT;  // where (0, 0) goes
    };
    // Worked numbers for 640 x 480 with centre (320, 240): a quarter turn takes the offset (-320,
    // -240) to (240, -320), so (0, 0) lands at (560, -80). One flip reverses the turn to (80,
    // 560), and two flips cancel. Scale factor 0.5 gives 320 - 160 = 160. translate_x 0 shifts S
    // by +640, 1 by -640, and translate_y 1 shifts T by +480. GL_TEXTURE_2D works in 0..1, so its
    // shifts and corners are 1.
    const Case cases[] = {
        {"default", GL_TEXTURE_RECTANGLE_EXT, false, false, false, [](NSOGLNormalMatrix &) {}, 0, 0},
        {"default with translation", GL_TEXTURE_RECTANGLE_EXT, false, false, true, [](NSOGLNormalMatrix &) {}, 0, 0},
        {"angle_z 0.25", GL_TEXTURE_RECTANGLE_EXT, false, false, false,
         [](NSOGLNormalMatrix &m) { m.angle_z = 0.25f; }, 560, -80},
        {"angle_z 0.25 flipped in S", GL_TEXTURE_RECTANGLE_EXT, true, false, false,
         [](NSOGLNormalMatrix &m) { m.angle_z = 0.25f; }, 80, 560},
        {"angle_z 0.25 flipped in T", GL_TEXTURE_RECTANGLE_EXT, false, true, false,
         [](NSOGLNormalMatrix &m) { m.angle_z = 0.25f; }, 80, 560},
        {"angle_z 0.25 flipped in both", GL_TEXTURE_RECTANGLE_EXT, true, true, false,
         [](NSOGLNormalMatrix &m) { m.angle_z = 0.25f; }, 560, -80},
        {"translate_x 0", GL_TEXTURE_RECTANGLE_EXT, false, false, true,
         [](NSOGLNormalMatrix &m) { m.translate_x = 0.0f; }, 640, 0},
        {"translate_x 0 flipped in S", GL_TEXTURE_RECTANGLE_EXT, true, false, true,
         [](NSOGLNormalMatrix &m) { m.translate_x = 0.0f; }, -640, 0},
        {"translate_x 1.5 counts as 1", GL_TEXTURE_RECTANGLE_EXT, false, false, true,
         [](NSOGLNormalMatrix &m) { m.translate_x = 1.5f; }, -640, 0},
        {"translate_x 0 without translation", GL_TEXTURE_RECTANGLE_EXT, false, false, false,
         [](NSOGLNormalMatrix &m) { m.translate_x = 0.0f; }, 0, 0},
        {"translate_y 1", GL_TEXTURE_RECTANGLE_EXT, false, false, true,
         [](NSOGLNormalMatrix &m) { m.translate_y = 1.0f; }, 0, 480},
        {"translate_z is carried only", GL_TEXTURE_RECTANGLE_EXT, false, false, true,
         [](NSOGLNormalMatrix &m) { m.translate_z = 1.0f; }, 0, 0},
        {"scale 0.25 (factor 0.5)", GL_TEXTURE_RECTANGLE_EXT, false, false, false,
         [](NSOGLNormalMatrix &m) { m.scale = 0.25f; }, 160, 120},
        {"scale 1 (factor 2)", GL_TEXTURE_RECTANGLE_EXT, false, false, false,
         [](NSOGLNormalMatrix &m) { m.scale = 1.0f; }, -320, -240},
        {"scale 0 (factor 0)", GL_TEXTURE_RECTANGLE_EXT, false, false, false,
         [](NSOGLNormalMatrix &m) { m.scale = 0.0f; }, 320, 240},
        {"2D angle_z 0.5", GL_TEXTURE_2D, false, false, false, [](NSOGLNormalMatrix &m) { m.angle_z = 0.5f; }, 1, 1},
        {"2D translate_x 0", GL_TEXTURE_2D, false, false, true, [](NSOGLNormalMatrix &m) { m.translate_x = 0.0f; }, 1,
         0},
    };
    // Each case gets a fresh texture and a default record, so no edit carries over to the next
    // case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto texture = Texture(c.target, 640, 480, c.flipS, c.flipT);
        NSOGLNormalMatrix record;
        c.edit(record);
        const NSOGLMatrix4 matrix = NSOGLNormalQuadMatrixBase::textureMatrix(texture.get(), &record, c.translate);
        ExpectPoint(matrix, 0, 0, c.cornerS, c.cornerT);
        // Exact equality is checked only for cases whose corner stays put. These include
        // translate_z and translations with the flag off, which must give the identity bit for
        // bit, not just nearly.
        if (c.cornerS == 0 && c.cornerT == 0) {
            EXPECT_EQ(matrix.m, NSOGLMatrix4::identity().m);  // exactly
        }
    }
    // Without texture or record: the identity.
    NSOGLNormalMatrix rotated;
    // The rotation and the translation flag are both set, so the identity below can only come from
    // the null argument.
    rotated.angle_z = 0.25f;
    const auto texture = Texture(GL_TEXTURE_RECTANGLE_EXT, 640, 480);
    EXPECT_EQ(NSOGLNormalQuadMatrixBase::textureMatrix(nullptr, &rotated, true).m, NSOGLMatrix4::identity().m);
    EXPECT_EQ(NSOGLNormalQuadMatrixBase::textureMatrix(texture.get(), nullptr, true).m, NSOGLMatrix4::identity().m);
}

TEST(NSOGLNormalMatrix, AnglesAboutTheOtherAxes) {
    // A half turn about the horizontal axis mirrors T about the centre (and depth).
    const auto texture = Texture(GL_TEXTURE_RECTANGLE_EXT, 640, 480);
    NSOGLNormalMatrix record;
    record.angle_x = 0.5f;
    ExpectPoint(NSOGLNormalQuadMatrixBase::textureMatrix(texture.get(), &record, false), 0, 0, 0, 480);
    // The record is reset to the defaults so that angle_x no longer applies. A half turn about the
    // vertical axis then mirrors S: 0 goes to 640.
    record = NSOGLNormalMatrix();
    record.angle_y = 0.5f;
    ExpectPoint(NSOGLNormalQuadMatrixBase::textureMatrix(texture.get(), &record, false), 0, 0, 640, 0);
}

TEST(NSOGLNormalMatrix, ModelViewMatrix) {
    NSOGLNormalMatrix record;
    record.angle_z = 0.25f;
    record.scale = 0.25f;
    record.translate_x = 0.0f;  // translations are not applied
    // A default quad and one made for a texture matrix both leave the model-view at the identity,
    // even though the record is rotated and scaled.
    EXPECT_EQ(NSOGLNormalQuadMatrix().modelViewMatrix().m, NSOGLMatrix4::identity().m);
    EXPECT_EQ(NSOGLNormalQuadMatrix::matrixWithTextureMatrix(&record)->modelViewMatrix().m,
              NSOGLMatrix4::identity().m);
    // Only this factory turns model-view application on, and it turns texture-matrix application
    // off.
    const auto quad = NSOGLNormalQuadMatrix::matrixWithModelViewMatrix(&record);
    EXPECT_TRUE(quad->modelViewMatrixApply());
    EXPECT_FALSE(quad->textureMatrixApply());
    // The turn here is about the origin, not the texture centre, since (0, 0) stays at (0, 0). (1,
    // 0) scales to (0.5, 0) and a quarter turn takes it to (0, 0.5). translate_x 0 has no effect.
    ExpectPoint(quad->modelViewMatrix(), 1, 0, 0, 0.5);  // scaled by 0.5, then turned 90 degrees
    ExpectPoint(quad->modelViewMatrix(), 0, 0, 0, 0);
}

class NSOGLNormalMatrixGLTest : public coreg_test::GLContextTest {
protected:
    // Reads the texture matrix of the current context; valid only after glMatrixMode(GL_TEXTURE)
    // has selected that stack.
    static std::array<GLfloat, 16> TextureMatrix() {
        std::array<GLfloat, 16> values{};
        glGetFloatv(GL_TEXTURE_MATRIX, values.data());
        return values;
    }
    // Narrows each entry to GLfloat so the comparison is at the precision that glGetFloatv
    // returns.
    static std::array<GLfloat, 16> Floats(const NSOGLMatrix4 &matrix) {
        std::array<GLfloat, 16> values{};
        for (int i = 0; i < 16; ++i) values[i] = GLfloat(matrix.m[i]);
        return values;
    }
};

TEST_F(NSOGLNormalMatrixGLTest, QuadMatricesLoadTheCurrentMatrix) {
    const auto texture = Texture(GL_TEXTURE_RECTANGLE_EXT, 640, 480, true, false);
    NSOGLNormalMatrix record;
    record.angle_z = 0.125f;
    record.scale = 0.75f;
    record.translate_x = 0.25f;
    const std::array<GLfloat, 16> identity = Floats(NSOGLMatrix4::identity());
    // Loads and reads below act on the texture stack until the switch to GL_MODELVIEW further
    // down.
    glMatrixMode(GL_TEXTURE);

    auto quad = NSOGLNormalQuadMatrix::matrixWithTextureMatrix(&record, nullptr);
    // Translation is turned on so the loaded matrix must match textureMatrix(..., true) for this
    // S-flipped texture.
    quad->setTextureMatrixApplyTranslate(true);
    texture->textureWithMatrix(quad.get());
    EXPECT_EQ(TextureMatrix(), Floats(NSOGLNormalQuadMatrixBase::textureMatrix(texture.get(), &record, true)));
    // This guards against the previous line passing trivially with an identity matrix.
    EXPECT_NE(TextureMatrix(), identity);

    texture->textureWithMatrix(nullptr);
    EXPECT_EQ(TextureMatrix(), identity);

    texture->textureWithMatrix(quad.get());
    // The non-identity matrix is loaded first, so the next call must overwrite it with the
    // identity once texture application is off.
    quad->setTextureMatrixApply(false);
    texture->textureWithMatrix(quad.get());
    EXPECT_EQ(TextureMatrix(), identity);

    texture->textureWithMatrix(NSOGLNormalQuadMatrixBase::identityMatrix().get());
    EXPECT_EQ(TextureMatrix(), identity);

    glMatrixMode(GL_MODELVIEW);
    NSOGLNormalQuadMatrix::matrixWithModelViewMatrix(&record)->applyModelViewMatrix();
    std::array<GLfloat, 16> modelView{};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView.data());
    // A second factory call is compared against the first, which relies on the same record giving
    // the same matrix.
    EXPECT_EQ(modelView, Floats(NSOGLNormalQuadMatrix::matrixWithModelViewMatrix(&record)->modelViewMatrix()));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // No current context: nothing is loaded and nothing breaks.
    CGLSetCurrentContext(nullptr);
    quad->applyModelViewMatrix();
    texture->textureWithMatrix(nullptr);
}

// ---- The panel --------------------------------------------------------------------------------------

class ActionRecorder : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE makes the slot callable by name through Qt's meta-object system. senders keeps
    // every sender in order, so tests can count actions and see who sent each one.
    Q_INVOKABLE void matrixChanged(QObject *sender) { senders.append(sender); }
    QList<QObject *> senders;
};

class NSOGLNormalMatrixControllerTest : public ::testing::Test, public riradi_test::WithApplication {
protected:
    // The nib must yield exactly one top-level object, and it must cast to the controller. The
    // fixture then owns it through the unique_ptr.
    void SetUp() override {
        QList<QObject *> topLevel;
        auto nib = NSNib::initWithNibNamed("NSOGLNormalMatrixController");
        ASSERT_NE(nib, nullptr);
        ASSERT_TRUE(nib->instantiateNibWithOwner(nullptr, &topLevel));
        ASSERT_EQ(topLevel.size(), 1);
        controller.reset(qobject_cast<NSOGLNormalMatrixController *>(topLevel.first()));
        ASSERT_NE(controller, nullptr);
        // Every action the controller forwards lands in recorder.matrixChanged.
        controller->setTarget(&recorder);
        controller->setAction("matrixChanged:");
    }

    // Returns null when the outlet is missing or is not an NSSlider, so callers assert non-null
    // before using it.
    NSSlider *Slider(QObject *outlet) { return qobject_cast<NSSlider *>(outlet); }

    // Compares all seven fields against a freshly built default record rather than against
    // literals.
    static void ExpectDefault(const NSOGLNormalMatrix &record) {
        const NSOGLNormalMatrix defaults;
        EXPECT_EQ(record.angle_z, defaults.angle_z);
        EXPECT_EQ(record.angle_x, defaults.angle_x);
        EXPECT_EQ(record.angle_y, defaults.angle_y);
        EXPECT_EQ(record.scale, defaults.scale);
        EXPECT_EQ(record.translate_x, defaults.translate_x);
        EXPECT_EQ(record.translate_y, defaults.translate_y);
        EXPECT_EQ(record.translate_z, defaults.translate_z);
    }

    // recorder is declared before controller, so it is destroyed after it. The controller keeps a
    // pointer to it as its target until the controller is gone.
    ActionRecorder recorder;
    std::unique_ptr<NSOGLNormalMatrixController> controller;
};

TEST_F(NSOGLNormalMatrixControllerTest, NibConnectsSevenSlidersAtTheDefaults) {
    // Each of the seven sliders must send normalMatrixChanged: to the controller, which is how
    // slider moves reach the recorder.
    for (QObject *outlet : {controller->matrixScaleSlider(), controller->matrixAngleSlider(),
                            controller->matrixAngleXSlider(), controller->matrixAngleYSlider(),
                            controller->matrixTranslateXSlider(), controller->matrixTranslateYSlider(),
                            controller->matrixTranslateZSlider()}) {
        ASSERT_NE(Slider(outlet), nullptr);
        EXPECT_EQ(Slider(outlet)->target(), controller.get());
        EXPECT_EQ(Slider(outlet)->action(), QByteArray("normalMatrixChanged:"));
    }
    // Both property names resolve to the same Z angle slider.
    EXPECT_EQ(controller->property("_matrixAngleSlider").value<QObject *>(),
              controller->property("outletMatrixAngleZSlider").value<QObject *>());
    NSOGLNormalMatrix record;
    // The non-default scale proves that getNormalMatrix writes the scale rather than leaving it.
    record.scale = 0.9f;
    controller->getNormalMatrix(&record);
    ExpectDefault(record);
}

// A reset leaves the scale exactly at "no scaling": the record equals a default one and the
// texture matrix is the identity (the slider's middle would read 0.501, a factor of 1.002).
TEST_F(NSOGLNormalMatrixControllerTest, ResetGivesExactlyNoScaling) {
    // The setters send no action: after these four calls and the reset, exactly one sender is
    // recorded.
    controller->setMatrixScaleNormal(0.9f);
    controller->setMatrixAngleZNormal(0.3f);
    controller->setMatrixTranslateXNormal(0.1f);
    controller->setMatrixTranslateYNormal(0.2f);
    controller->normalMatrixControlsReset(controller.get());
    EXPECT_EQ(controller->matrixScaleNormal(), 0.5f);
    NSOGLNormalMatrix record;
    controller->getNormalMatrix(&record);
    ExpectDefault(record);
    const auto texture = Texture(GL_TEXTURE_RECTANGLE_EXT, 640, 480);
    // An exact scale of 0.5 gives the exact identity. The middle of the slider, 0.5, would read
    // 1.001 - 0.5 = 0.501.
    EXPECT_EQ(NSOGLNormalQuadMatrixBase::textureMatrix(texture.get(), &record, true).m, NSOGLMatrix4::identity().m);
    ASSERT_EQ(recorder.senders.size(), 1);
    EXPECT_EQ(recorder.senders.first(), controller.get());

    // The reset button does the same, with itself as the sender.
    controller->setMatrixScaleNormal(0.2f);
    auto *button = controller->findChild<QAbstractButton *>("resetButton");
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(controller->matrixScaleNormal(), 0.5f);
    ASSERT_EQ(recorder.senders.size(), 2);
    EXPECT_EQ(recorder.senders.last(), button);
}

TEST_F(NSOGLNormalMatrixControllerTest, SettersAndGettersAgree) {
    controller->setMatrixScaleNormal(0.25f);
    EXPECT_EQ(controller->matrixScaleNormal(), 0.25f);
    // The scale slider reads 1.001 minus the scale: 1.001 - 0.25 = 0.751.
    EXPECT_NEAR(Slider(controller->matrixScaleSlider())->normalValue(), 0.751, 1e-6);  // inverted
    controller->setMatrixTranslateYNormal(0.75f);
    EXPECT_EQ(controller->matrixTranslateYNormal(), 0.75f);
    // Translate Y is plain inverted: 1 - 0.75 = 0.25.
    EXPECT_EQ(Slider(controller->matrixTranslateYSlider())->normalValue(), 0.25);  // inverted
    controller->setMatrixTranslateXNormal(0.125f);
    EXPECT_EQ(controller->matrixTranslateXNormal(), 0.125f);
    controller->setMatrixTranslateZNormal(0.625f);
    EXPECT_EQ(controller->matrixTranslateZNormal(), 0.625f);
    controller->setMatrixAngleZNormal(0.25f);
    controller->setMatrixAngleXNormal(0.5f);
    controller->setMatrixAngleYNormal(0.75f);
    EXPECT_EQ(controller->matrixAngleZNormal(), 0.25f);
    EXPECT_EQ(controller->matrixAngleXNormal(), 0.5f);
    EXPECT_EQ(controller->matrixAngleYNormal(), 0.75f);

    NSOGLNormalMatrix record;
    controller->getNormalMatrix(&record);
    EXPECT_EQ(record.scale, 0.25f);
    EXPECT_EQ(record.translate_y, 0.75f);
    EXPECT_EQ(record.angle_y, 0.75f);

    // The scale slider at its minimum reads 1.001: the record keeps 1.
    Slider(controller->matrixScaleSlider())->setNormalValue(0.0);
    // 1.001 - 0.0 = 1.001 on the controller, while the record clamps it to 1.
    EXPECT_FLOAT_EQ(controller->matrixScaleNormal(), 1.001f);
    controller->getNormalMatrix(&record);
    EXPECT_EQ(record.scale, 1.0f);
    // A null record is accepted and nothing is written.
    controller->getNormalMatrix(nullptr);  // nothing to fill
}

TEST_F(NSOGLNormalMatrixControllerTest, MissingSlidersReadNeutral) {
    // A controller built without the nib has no slider outlets, so its getters fall back to the
    // neutral values.
    NSOGLNormalMatrixController bare;
    EXPECT_EQ(bare.matrixAngleZNormal(), 0.0f);
    EXPECT_EQ(bare.matrixTranslateXNormal(), 0.5f);
    EXPECT_EQ(bare.matrixTranslateYNormal(), 0.5f);
    EXPECT_EQ(bare.matrixScaleNormal(), 0.5f);
    // Setters and setDefaultValues return without effect when there is no slider.
    bare.setMatrixScaleNormal(0.1f);  // nothing to set
    bare.setDefaultValues();
    NSOGLNormalMatrix record;
    // The non-default angle must be overwritten, so getNormalMatrix fills every field even without
    // sliders.
    record.angle_x = 0.7f;
    bare.getNormalMatrix(&record);
    ExpectDefault(record);
}

TEST_F(NSOGLNormalMatrixControllerTest, SliderChangesReachTheTarget) {
    NSSlider *angle = Slider(controller->matrixAngleSlider());
    // A user-style page step makes the slider itself the sender, and it raises the Z angle above
    // its default of 0.
    angle->triggerAction(QAbstractSlider::SliderPageStepAdd);  // as the user would
    ASSERT_EQ(recorder.senders.size(), 1);
    EXPECT_EQ(recorder.senders.first(), angle);
    EXPECT_GT(controller->matrixAngleZNormal(), 0.0f);
    // Calling the action directly with a null sender still forwards exactly one action to the
    // target.
    controller->normalMatrixChanged(nullptr);
    EXPECT_EQ(recorder.senders.size(), 2);
}

}  // namespace

#include "NSOGLNormalMatrixTests.moc"
