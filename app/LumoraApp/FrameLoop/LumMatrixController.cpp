/*
 * Keeps the texture-matrix panel's switches and sliders in the user defaults, and builds the
 * layer's quad matrix from the normal texture matrix. One static table of keys and defaults drives
 * both directions: the launch handler walks it to set each outlet it finds, and the terminate
 * handler walks it again to store switches as integers and sliders as text. awakeFromNib connects
 * the switches' clicks to the base controller's matrix-change handling.
 */
#include "LumMatrixController.h"

#include "LumoraControlDefaults.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UIParamMapping/NSUIPersistentPrefs.h>

#include <QAbstractButton>
#include <QLocale>
#include <QVariant>

#include <cmath>

NS_REGISTER_CLASS(LumMatrixController);
NS_REGISTER_CLASS(LumMatrixSwitch);

LumMatrixSwitch::LumMatrixSwitch(QWidget *parent) : QCheckBox(parent) {}

using namespace LumoraControlDefaults;

namespace {

constexpr char kFile[] = "/Code/app/LumoraApp/LumMatrixController";

QString Formatted(double value) { return QString::asprintf("%1.1f", value); }

}  // namespace

// Built once on the first call and shared by load and store, so a new row is both loaded and
// saved. A row's key must also be a property name of the controller, because outletForKey finds
// the outlet through it.
const std::vector<LumMatrixController::DefaultsRow> &LumMatrixController::defaultsTable() {
    // The scale slider starts where Reset puts it, where the scale reads exactly 0.5 (the
    // picture one to one), not at its middle: 0.5 there reads 0.501 through the slider's
    // offset, a 0.2 % zoom that resamples, and so softens, every camera frame.
    static const std::vector<DefaultsRow> table = {
        {"outletTextureEnabled", true, 1, {}},
        {"outletTextureFlippedX", true, 0, {}},
        {"outletTextureFlippedY", true, 0, {}},
        {"outletMatrixScaleSlider", false, 0, QString::asprintf("%1.3f", kScaleSliderOffset - 0.5)},
        {"outletMatrixAngleZSlider", false, 0, Formatted(0.0)},
        {"outletMatrixAngleXSlider", false, 0, Formatted(0.0)},
        {"outletMatrixAngleYSlider", false, 0, Formatted(0.0)},
        {"outletMatrixTranslateXSlider", false, 0, Formatted(0.5)},
        {"outletMatrixTranslateYSlider", false, 0, Formatted(0.5)},
        {"outletMatrixTranslateZSlider", false, 0, Formatted(0.5)},
    };
    return table;
}

LumMatrixController::LumMatrixController(QWidget *parent) : NSOGLTextureMatrixController(parent) {}

LumMatrixController::~LumMatrixController() = default;

void LumMatrixController::awakeFromNib() {
    // Only the three switches are connected. The lambda captures its button so
    // textureMatrixChanged learns which switch changed. An outlet that is null or not a
    // QAbstractButton fails the cast and gets no connection.
    for (QObject *outlet : {_textureEnabled(), _textureFlippedX(), _textureFlippedY()})
        if (auto *button = qobject_cast<QAbstractButton *>(outlet))
            connect(button, &QAbstractButton::clicked, this, [this, button] { textureMatrixChanged(button); });
}

// A missing property, or one that holds no QObject pointer, gives null, and every caller treats
// that as no outlet.
QObject *LumMatrixController::outletForKey(const char *key) const { return property(key).value<QObject *>(); }

QString LumMatrixController::sliderStringValue(const QObject *slider) {
    if (slider == nullptr) return {};
    const QVariant text = slider->property("stringValue");
    if (text.isValid()) return text.toString();
    const QVariant value = slider->property("doubleValue");
    if (!value.isValid()) return {};
    // 'g' with QLocale::FloatingPointShortest gives the fewest digits that read back the same: 0.5
    // is written "0.5", not "0.500000".
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

void LumMatrixController::applicationDidFinishLaunching(const NSNotification &) {
    // Switch rows go through setIntValue, so no action is sent. Slider rows set "doubleValue"
    // directly. An outlet missing from the nib keeps its nib value.
    for (const DefaultsRow &row : defaultsTable()) {
        QObject *control = outletForKey(row.key);
        if (control == nullptr) continue;
        if (row.isSwitch) {
            setIntValue(control, NSUserDefaultLoadKind(row.key, row.switchDefault));
            continue;
        }
        bool ok = false;
        double value = NSUserDefaultLoadKind(row.key, row.sliderDefault).toDouble(&ok);
        // Defaults are outside data: a text that is no finite number gives the default.
        if (!ok || !std::isfinite(value)) value = row.sliderDefault.toDouble();
        control->setProperty("doubleValue", value);
    }
}

void LumMatrixController::applicationWillTerminate(const NSNotification &) {
    // A missing switch is skipped silently. A missing slider, or one with no value, gives an empty
    // text, which is reported under its key and not stored, so the stored value stays as it was.
    for (const DefaultsRow &row : defaultsTable()) {
        QObject *control = outletForKey(row.key);
        if (row.isSwitch) {
            if (control != nullptr) saveInteger(row.key, intValue(control));
            continue;
        }
        const QString text = sliderStringValue(control);
        if (text.isEmpty()) {
            _CoreMachDebugVerifyBody("NSUserDefaultSaveObject", kFile, __LINE__, row.key);
            continue;
        }
        NSUserDefaultSaveObject(row.key, QVariant(text));
    }
}

std::shared_ptr<NSOGLNormalQuadMatrix> LumMatrixController::layerQuadMatrices() const {
    NSOGLNormalMatrix textureMatrix;
    getNormalTextureMatrix(&textureMatrix);
    // Both arguments hold the same values: the model-view matrix is a copy of the texture matrix.
    const NSOGLNormalMatrix modelViewMatrix = textureMatrix;
    return NSOGLNormalQuadMatrix::matrixWithTextureMatrix(&textureMatrix, &modelViewMatrix);
}
