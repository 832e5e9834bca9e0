/*
 * Extends the texture layer panel with a camera-mirror check box and keeps the panel's controls in
 * the user defaults. Launch restores the colour well, four check boxes and the backgrounds pop-up,
 * and only then runs the base class's launch step. Termination stores the same controls and then
 * calls the base class. The horizontal flip that the layer reports joins the base class's flag
 * with the mirror box, so either one mirrors the picture.
 */
#include "LumoraLayerViewNibbler.h"

#include "LumoraControlDefaults.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UIParamMapping/NSUIParamMapping.h>
#include <RiradI/UIParamMapping/NSUIPersistentPrefs.h>

NS_REGISTER_CLASS(LumoraLayerViewNibbler);

using namespace LumoraControlDefaults;

namespace {

constexpr char kFile[] = "/Code/app/LumoraApp/LumoraLayerViewNibbler";
constexpr char kDefaultColor[] = "rgba(0.0f,0.0f,0.0f,1.0f)";

}  // namespace

LumoraLayerViewNibbler::LumoraLayerViewNibbler(QWidget *parent) : NSOGLTextureLayerViewNibbler(parent) {}

LumoraLayerViewNibbler::~LumoraLayerViewNibbler() = default;

// The two flags are ORed, so they do not cancel: with the base flip on and the mirror on, the
// answer is still true.
bool LumoraLayerViewNibbler::layerFlippedHorizontal() const {
    return NSOGLTextureLayerViewNibbler::layerFlippedHorizontal() || cameraFlippedHorizontal();
}

// _cameraFlipX is a QPointer, so a deleted check box reads as null, and intValue then gives 0.
bool LumoraLayerViewNibbler::cameraFlippedHorizontal() const { return intValue(_cameraFlipX.data()) != 0; }

void LumoraLayerViewNibbler::applicationDidFinishLaunching(const NSNotification &notification) {
    if (QObject *well = outletBackgroundColorWell.data())
        NSParamMapping::sendSetter(well, "setColor4DParam:",
                                   NSUserDefaultLoadKind("outletBackgroundColorWell", QString::fromLatin1(kDefaultColor)));
    setIntValue(outletBackgroundColorDraw.data(), loadInteger("outletBackgroundColorDraw", 1));
    setIntValue(outletBackgroundImageDraw.data(), loadInteger("outletBackgroundImageDraw", 0));
    setIntValue(outletLayerQuickFlipX.data(), loadInteger("outletLayerQuickFlipX", 1));
    setIntValue(outletLayerQuickFlipY.data(), loadInteger("outletLayerQuickFlipY", 0));
    loadPopUpTitle(outletBackgroundsPopupButton.data(), "outletBackgroundsPopupButton", QStringLiteral("Hollywood Sign"));
    NSOGLTextureLayerViewNibbler::applicationDidFinishLaunching(notification);
}

void LumoraLayerViewNibbler::applicationWillTerminate(const NSNotification &notification) {
    savePopUpTitle(outletBackgroundsPopupButton.data(), "outletBackgroundsPopupButton");
    // Only a non-empty string is stored. A missing well, or a getter answer of another type, is
    // reported instead, and the next launch then falls back to the default string.
    const QVariant color = outletBackgroundColorWell
                               ? NSParamMapping::sendGetter(outletBackgroundColorWell.data(), "color4DParam")
                               : QVariant();
    if (color.typeId() == QMetaType::QString && !color.toString().isEmpty())
        NSUserDefaultSaveObject("outletBackgroundColorWell", color);
    else
        _CoreMachDebugVerifyBody("NSUserDefaultSave", kFile, __LINE__, "[outletBackgroundColorWell color4DParam]");
    const auto store = [](QObject *control, const char *key) {
        if (control != nullptr) saveInteger(key, intValue(control));
    };
    store(outletBackgroundColorDraw.data(), "outletBackgroundColorDraw");
    store(outletBackgroundImageDraw.data(), "outletBackgroundImageDraw");
    store(outletLayerQuickFlipX.data(), "outletLayerQuickFlipX");
    store(outletLayerQuickFlipY.data(), "outletLayerQuickFlipY");
    NSOGLTextureLayerViewNibbler::applicationWillTerminate(notification);
}
