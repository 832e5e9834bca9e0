// A shared bookmark text as the camera view takes it: parsed into settings (a text cut short is
// refused), then checked before anything is applied. A checked dictionary holds only strings,
// numbers and booleans of bounded length, and every normal value in it lies in 0 to 1: every key
// of the tweening's namespace but its two switches (keys are matched without regard to case, as
// the mapping does).
#include "FuzzSupport.h"

#include <LumoraApp/FrameLoop/NSUILumoraView.h>
#include <RiradI/UIParamMapping/NSUIBookmarksTarget.h>
#include <RiradI/UIParamMapping/NSUIDesignCodes.h>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::unique_ptr<NSUIDesignCodes> codes = NSUIDesignCodes::codesWithCodeString(text);
    if (codes == nullptr) return 0;
    // A text cut short is never taken as a bookmark, whatever settings it still holds.
    LUMORA_CHECK(codes->isWhole() || !protocol_NSUIBookmarksTarget().acceptsSettingsDictionaryScript(text));
    const std::optional<QVariantMap> checked = NSUILumoraView::checkedSettingsDictionary(codes->codeDictionary());
    if (!checked) return 0;
    for (auto entry = checked->cbegin(); entry != checked->cend(); ++entry) {
        LUMORA_CHECK(!entry.key().isEmpty() && entry.key().size() <= 256);
        LUMORA_CHECK(entry.value().toString().size() <= 256 * 1024);
        const QString key = entry.key().toLower();
        if (key.startsWith(QLatin1String("camera.interpolation.")) && key != QLatin1String("camera.interpolation.mirror") &&
            key != QLatin1String("camera.interpolation.auto")) {
            bool ok = false;
            const double value = entry.value().toString().trimmed().toDouble(&ok);
            LUMORA_CHECK(ok && std::isfinite(value) && value >= 0.0 && value <= 1.0);
        }
    }
    return 0;
}
