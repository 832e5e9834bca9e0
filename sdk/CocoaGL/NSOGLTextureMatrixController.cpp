/*
 * Reads three panel buttons as booleans and hands out the sliders' normal matrix as a quad matrix
 * with translation applied. A button's state is its integer "state" property, so any connected
 * object with that property acts as a button.
 */
#include <CocoaGL/NSOGLTextureMatrixController.h>

#include <Foundation/NSObjCRuntime.h>

#include <QVariant>

NS_REGISTER_CLASS(NSOGLTextureMatrixController);

namespace {

// A QPointer becomes null when its button is destroyed, which then reads as off.
bool IsOn(const QPointer<QObject> &button) { return button && button->property("state").toInt() != 0; }

void SetState(const QPointer<QObject> &button, int state) {
    if (button) button->setProperty("state", state);
}

}  // namespace

NSOGLTextureMatrixController::NSOGLTextureMatrixController(QWidget *parent) : NSOGLNormalMatrixController(parent) {}

NSOGLTextureMatrixController::~NSOGLTextureMatrixController() = default;

bool NSOGLTextureMatrixController::textureEnabled() const { return IsOn(mTextureEnabled); }

bool NSOGLTextureMatrixController::textureFlippedX() const { return IsOn(mTextureFlippedX); }

bool NSOGLTextureMatrixController::textureFlippedY() const { return IsOn(mTextureFlippedY); }

void NSOGLTextureMatrixController::setDefaultValues() {
    SetState(mTextureEnabled, 1);
    SetState(mTextureFlippedY, 0);
    SetState(mTextureFlippedX, 0);
    // The buttons are set before the base resets the sliders.
    NSOGLNormalMatrixController::setDefaultValues();
}

// Forwards the sender unchanged through the base's target-action.
void NSOGLTextureMatrixController::textureMatrixChanged(QObject *sender) { performTargetActionWithObject(sender); }

void NSOGLTextureMatrixController::textureMatrixControlsReset(QObject *sender) { normalMatrixControlsReset(sender); }

void NSOGLTextureMatrixController::getNormalTextureMatrix(NSOGLNormalMatrix *textureMatrix) const {
    getNormalMatrix(textureMatrix);
}

std::shared_ptr<NSOGLNormalQuadMatrix> NSOGLTextureMatrixController::textureQuadMatrix() const {
    NSOGLNormalMatrix record;
    getNormalTextureMatrix(&record);
    auto matrix = NSOGLNormalQuadMatrix::matrixWithTextureMatrix(&record);
    // A null matrix is returned as it is, without the translate flag.
    if (matrix) matrix->setTextureMatrixApplyTranslate(true);
    return matrix;
}

void NSOGLTextureMatrixController::getTextureMatrix(NSOGLNormalMatrix *) const {}
