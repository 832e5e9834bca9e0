/*
 * Builds 4 x 4 matrices in double precision and loads them into the current GL matrix.
 * NSOGLMatrix4 composes translate, scale and rotate by right multiplication, so the last call is
 * the first applied to a point. load converts to float and only calls GL when a context is
 * current. NSOGLNormalQuadMatrixBase turns a record of normal values and a texture's coordinate
 * range into a texture matrix. NSOGLNormalQuadMatrix keeps copies of a texture record and a
 * model-view record, with flags choosing which are applied and the identity otherwise.
 */
#include <CocoaGL/NSOGLNormalMatrix.h>

#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>

#include <OpenGL/OpenGL.h>
#include <OpenGL/gl.h>

#include <cmath>
#include <numbers>

// ---- NSOGLMatrix4 ----------------------------------------------------------------------------------

void NSOGLMatrix4::multiply(const NSOGLMatrix4 &right) {
    // The product goes into a scratch array because m is still being read while the result is
    // formed.
    std::array<double, 16> product{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            // m[k*4+r] is row r, column k of this matrix and right.m[c*4+k] is row k, column c of
            // the right one.
            for (int k = 0; k < 4; ++k) sum += m[k * 4 + r] * right.m[c * 4 + k];
            product[c * 4 + r] = sum;
        }
    m = product;
}

void NSOGLMatrix4::translate(double x, double y, double z) {
    NSOGLMatrix4 t;
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    multiply(t);
}

void NSOGLMatrix4::scale(double x, double y, double z) {
    NSOGLMatrix4 s;
    s.m[0] = x;
    s.m[5] = y;
    s.m[10] = z;
    multiply(s);
}

namespace {

// Sine and cosine of an angle in degrees, exact at the multiples of 90 degrees.
void SinCosDegrees(double degrees, double &sine, double &cosine) {
    // fmod keeps the sign of its argument, so -90 stays -90 and is moved to 270 to reach the exact
    // case.
    double turn = std::fmod(degrees, 360.0);
    if (turn < 0) turn += 360.0;
    // The exact values avoid results such as a cosine of about 6e-17 at 90 degrees, which would
    // leave tiny off-axis terms in the matrix.
    if (turn == 0.0) {
        sine = 0, cosine = 1;
    } else if (turn == 90.0) {
        sine = 1, cosine = 0;
    } else if (turn == 180.0) {
        sine = 0, cosine = -1;
    } else if (turn == 270.0) {
        sine = -1, cosine = 0;
    } else {
        const double radians = turn * std::numbers::pi / 180.0;
        sine = std::sin(radians);
        cosine = std::cos(radians);
    }
}

}  // namespace

void NSOGLMatrix4::rotate(double degrees, double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    // A zero or NaN axis length, or an infinite or NaN angle, leaves the matrix unchanged; the
    // negated comparison is what catches NaN.
    if (!(length > 0.0) || !std::isfinite(degrees)) return;
    x /= length, y /= length, z /= length;
    double s = 0, c = 1;
    SinCosDegrees(degrees, s, c);
    const double k = 1.0 - c;
    NSOGLMatrix4 r;
    // This is the axis-angle rotation in column-major order. For axis (0, 0, 1) at 90 degrees it
    // gives m[0] = 0, m[4] = -1 and m[1] = 1, mapping (1, 0, 0) to (0, 1, 0).
    r.m[0] = x * x * k + c, r.m[4] = x * y * k - z * s, r.m[8] = x * z * k + y * s;
    r.m[1] = y * x * k + z * s, r.m[5] = y * y * k + c, r.m[9] = y * z * k - x * s;
    r.m[2] = x * z * k - y * s, r.m[6] = y * z * k + x * s, r.m[10] = z * z * k + c;
    multiply(r);
}

std::array<double, 3> NSOGLMatrix4::transform(double x, double y, double z) const {
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

void NSOGLMatrix4::load() const {
    // Without a current context no GL call is made; the matrix affected is whichever mode the
    // caller selected.
    if (CGLGetCurrentContext() == nullptr) return;
    GLfloat values[16];
    // Precision drops to single only here, when handing the matrix to GL.
    for (int i = 0; i < 16; ++i) values[i] = GLfloat(m[i]);
    glLoadMatrixf(values);
    OpenGL::DiscardGLErrors();
}

// ---- NSOGLNormalMatrix ----------------------------------------------------------------------------

NSOGLNormalMatrix::NSOGLNormalMatrix()
    : angle_z(0.0f), angle_x(0.0f), angle_y(0.0f), scale(0.5f), translate_x(0.5f), translate_y(0.5f),
      translate_z(0.5f) {}

// ---- NSOGLNormalQuadMatrixBase ----------------------------------------------------------------------

std::shared_ptr<NSOGLNormalQuadMatrixBase> NSOGLNormalQuadMatrixBase::identityMatrix() {
    return std::make_shared<NSOGLNormalQuadMatrixBase>();
}

void NSOGLNormalQuadMatrixBase::applyNormalMatrix(const protocol_NSOGLDynamicTexture *texture,
                                                  const NSOGLNormalMatrix *normalMatrix) {
    applyNormalMatrix(texture, normalMatrix, false);
}

void NSOGLNormalQuadMatrixBase::applyNormalMatrix(const protocol_NSOGLDynamicTexture *texture,
                                                  const NSOGLNormalMatrix *normalMatrix, bool applyTranslate) {
    textureMatrix(texture, normalMatrix, applyTranslate).load();
}

NSOGLMatrix4 NSOGLNormalQuadMatrixBase::textureMatrix(const protocol_NSOGLDynamicTexture *texture,
                                                      const NSOGLNormalMatrix *normalMatrix, bool applyTranslate) {
    NSOGLMatrix4 matrix;
    if (texture == nullptr || normalMatrix == nullptr) return matrix;
    const NSOGLNormalMatrix &record = *normalMatrix;
    const double sMin = texture->textureCoordSMin(), sMax = texture->textureCoordSMax();
    const double tMin = texture->textureCoordTMin(), tMax = texture->textureCoordTMax();
    // When S-max is 0 the extent comes from S-min, as for a reversed range such as 640..0. A
    // rectangle texture 0..640 gives W 640 and a 2D texture 0..1 gives W 1.
    const double w = sMax != 0.0 ? sMax : sMin;
    const double h = tMax != 0.0 ? tMax : tMin;
    // A reversed range gives -1. The image view texture's swapped T range gives signT -1, which
    // also reverses the direction of the angle_z rotation.
    const double signS = sMin > sMax ? -1.0 : 1.0;
    const double signT = tMin > tMax ? -1.0 : 1.0;

    // Scale and rotation are wrapped between this shift and the shift back, so they pivot on the
    // texture's centre; applied to a coordinate, the shift back comes first.
    matrix.translate(w / 2, h / 2, 0);
    const double factor = 2.0 * double(record.scale.m_value);
    // Scale 0.5 gives factor 1 and is skipped. Scale 0.25 gives 0.5, which halves the coordinates
    // and so shows the image twice as large.
    if (factor != 1.0) matrix.scale(factor, factor, 1);
    matrix.rotate(double(record.angle_z.m_value) * 360.0 * signS * signT, 0, 0, 1);
    matrix.rotate(360.0 * double(record.angle_x.m_value), 1, 0, 0);
    matrix.rotate(360.0 * double(record.angle_y.m_value), 0, 1, 0);
    matrix.translate(-w / 2, -h / 2, 0);
    if (applyTranslate) {
        // u is 1 - translate_x passed through Constrain. With W 640, translate_x 0.5 gives a shift
        // of 2 * 0.5 * 640 - 640 = 0, and 0.25 gives u 0.75 and a shift of 320 times signS.
        const double u = CoreGeometry::T_clamped_value<double>::Constrain(1.0 - double(record.translate_x.m_value));
        // translate_y is not inverted: 0.75 with H 480 shifts 2 * 0.75 * 480 - 480 = 240, times
        // signT.
        matrix.translate(signS * (2.0 * u * w - w), signT * (2.0 * double(record.translate_y.m_value) * h - h), 0);
    }
    return matrix;
}

void NSOGLNormalQuadMatrixBase::applyModelViewMatrix() { NSOGLMatrix4::identity().load(); }

void NSOGLNormalQuadMatrixBase::applyTextureMatrix(const protocol_NSOGLDynamicTexture *) {
    NSOGLMatrix4::identity().load();
}

// ---- NSOGLNormalQuadMatrix -------------------------------------------------------------------------

NSOGLNormalQuadMatrix::NSOGLNormalQuadMatrix() = default;

NSOGLNormalQuadMatrix::NSOGLNormalQuadMatrix(const NSOGLNormalMatrix *textureMatrix,
                                             const NSOGLNormalMatrix *modelViewMatrix) {
    // Only a given record is copied and marked as applied; translation on the texture record stays
    // off until it is enabled through its setter.
    if (textureMatrix != nullptr) {
        mTextureMatrix = *textureMatrix;
        mTextureMatrixApply = true;
    }
    if (modelViewMatrix != nullptr) {
        mModelViewMatrix = *modelViewMatrix;
        mModelViewMatrixApply = true;
    }
}

NSOGLNormalQuadMatrix::~NSOGLNormalQuadMatrix() = default;

std::shared_ptr<NSOGLNormalQuadMatrix> NSOGLNormalQuadMatrix::identityMatrix() {
    // Both records are null, so both apply methods load the identity.
    return std::make_shared<NSOGLNormalQuadMatrix>(nullptr, nullptr);
}

std::shared_ptr<NSOGLNormalQuadMatrix> NSOGLNormalQuadMatrix::matrixWithTextureMatrix(
    const NSOGLNormalMatrix *textureMatrix) {
    return std::make_shared<NSOGLNormalQuadMatrix>(textureMatrix, nullptr);
}

std::shared_ptr<NSOGLNormalQuadMatrix> NSOGLNormalQuadMatrix::matrixWithModelViewMatrix(
    const NSOGLNormalMatrix *modelViewMatrix) {
    return std::make_shared<NSOGLNormalQuadMatrix>(nullptr, modelViewMatrix);
}

std::shared_ptr<NSOGLNormalQuadMatrix> NSOGLNormalQuadMatrix::matrixWithTextureMatrix(
    const NSOGLNormalMatrix *textureMatrix, const NSOGLNormalMatrix *modelViewMatrix) {
    return std::make_shared<NSOGLNormalQuadMatrix>(textureMatrix, modelViewMatrix);
}

void NSOGLNormalQuadMatrix::applyTextureMatrix(const protocol_NSOGLDynamicTexture *texture) {
    if (mTextureMatrixApply)
        applyNormalMatrix(texture, &mTextureMatrix, mTextureMatrixApplyTranslate);
    else
        NSOGLMatrix4::identity().load();
}

NSOGLMatrix4 NSOGLNormalQuadMatrix::textureMatrixFor(const protocol_NSOGLDynamicTexture *texture) const {
    // The stored record is ignored while its flag is off, even when it was copied in.
    if (!mTextureMatrixApply) return NSOGLMatrix4::identity();
    return textureMatrix(texture, &mTextureMatrix, mTextureMatrixApplyTranslate);
}

void NSOGLNormalQuadMatrix::applyModelViewMatrix() { modelViewMatrix().load(); }

NSOGLMatrix4 NSOGLNormalQuadMatrix::modelViewMatrix() const {
    NSOGLMatrix4 matrix;
    if (!mModelViewMatrixApply) return matrix;
    const NSOGLNormalMatrix &record = mModelViewMatrix;
    // Rotations compose as x, y, z, where the texture matrix uses z, x, y. They turn about the
    // origin, because no centring translation and no flip sign is applied here.
    matrix.rotate(360.0 * double(record.angle_x.m_value), 1, 0, 0);
    matrix.rotate(360.0 * double(record.angle_y.m_value), 0, 1, 0);
    matrix.rotate(360.0 * double(record.angle_z.m_value), 0, 0, 1);
    const double factor = 2.0 * double(record.scale.m_value);
    if (factor != 1.0) matrix.scale(factor, factor, 1);
    return matrix;
}
