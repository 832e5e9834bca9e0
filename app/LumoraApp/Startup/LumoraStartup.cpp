/*
 * Decides at start-up which video components to register, and holds the parameter-mapping tables
 * and fixed defaults that other code reads. LumoraProcessStartup runs once per process. It points
 * the debug log at syslog and calls AppController::initialize. It then reads the four
 * AppController class preferences, asks for the OS minor version only when auto-detection needs
 * it, logs the decision and registers each chosen component by name. The three tables each end
 * with an all-null row; their row counts are taken during static initialisation and served by the
 * table accessors. The decision takes the version as a function, so a caller can supply any
 * version.
 */
#include "LumoraStartup.h"

#include "AppController.h"
#include <LumoraApp/CameraSources/QComponentLoader.h>

#include <Carbon/Gestalt.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSUserDefaults.h>

#include <QRegularExpression>

namespace {

// ---- The tables ----------------------------------------------------------------------------

const ParamMappingRow kVideoInputParamRows[] = {
    {3, 2, "video.input.option.mask.enabled", "intParam", "setIntParam:", nullptr},
    {3, 2, "video.input.option.mask.transparent", "intParam", "setIntParam:", nullptr},
    {3, 2, "video.input.mask.screen.type", "intParam", "setIntParam:", nullptr},
    {3, 2, "video.input.mask.screen.opacity", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.mask.screen.phase", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.mask.screen.param.0", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.mask.screen.param.1", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.mask.screen.param.2", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.mask.shape.type", "intParam", "setIntParam:", nullptr},
    {3, 2, "video.input.mask.shape.opacity", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.mask.shape.rotation", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.mask.shape.param.0", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.mask.shape.param.1", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.mask.shape.param.2", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.mask.shape.param.3", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.mask.operator", "intParam", "setIntParam:", nullptr},
    {3, 2, "video.input.option.tint.enabled", "intParam", "setIntParam:", nullptr},
    {3, 2, "video.input.tint.kind", "intParam", "setIntParam:", nullptr},
    {3, 2, "video.input.tint.amount", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.tint.gradient.type", "intParam", "setIntParam:", nullptr},
    {3, 2, "video.input.tint.gradient.point.x0", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.tint.gradient.point.x1", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.tint.gradient.point.y0", "floatParam", "setFloatParam:", nullptr},
    {3, 2, "video.input.tint.gradient.point.y1", "floatParam", "setFloatParam:", nullptr},
    {3, 4, "video.input.tint.color.one", "color4DParam", "setColor4DParam:", nullptr},
    {3, 4, "video.input.tint.color.two", "color4DParam", "setColor4DParam:", nullptr},
    {3, 1, "video.input.tint.picture.menu", "nameParamValue", "setNameParamValue:", nullptr},
    {3, 2, "video.input.tint.picture.path", "pathParamValue", "setPathParamValue:", nullptr},
    {3, 2, "video.input.tint.picture.url", "URLParamValue", "setURLParamValue:", nullptr},
    {3, 2, "video.input.option.stencil.enabled", "intParam", "setIntParam:", nullptr},
    {3, 2, "video.input.option.stencil.transparent", "intParam", "setIntParam:", nullptr},
    {3, 1, "video.input.stencil.picture.menu", "nameParamValue", "setNameParamValue:", nullptr},
    {3, 2, "video.input.stencil.picture.path", "pathParamValue", "setPathParamValue:", nullptr},
    {3, 2, "video.input.stencil.picture.url", "URLParamValue", "setURLParamValue:", nullptr},
    {0, 0, nullptr, nullptr, nullptr, nullptr},
};

// Nine rows for one axis, named by literal concatenation: "vertical" gives
// "camera.filter.vertical.function.type". Only the amount row's getter and setter differ between
// the two axes. The last row has no trailing comma, so each use supplies its own.
#define LUMORA_FILTER_ROWS(axis, amountGetter, amountSetter)                                                   \
    {3, 2, "camera.filter." axis ".function.type", "typeStringValue", "setTypeStringValue:", nullptr},          \
        {3, 2, "camera.filter." axis ".function.phase", "phaseStringValue", "setPhaseStringValue:", nullptr},   \
        {3, 2, "camera.filter." axis ".function.amplitude", "amplitudeStringValue", "setAmplitudeStringValue:", \
         nullptr},                                                                                               \
        {3, 2, "camera.filter." axis ".function.frequency", "frequencyStringValue", "setFrequencyStringValue:", \
         nullptr},                                                                                               \
        {3, 2, "camera.filter." axis ".quantization", "quantizeStringValue", "setQuantizeStringValue:", nullptr}, \
        {2, 3, "camera.filter." axis ".values", "writeOnlyParam", "setFilterStringValue:", nullptr},            \
        {3, 2, "camera.filter." axis ".amount", amountGetter, amountSetter, "NSNumber"},                         \
        {3, 2, "camera.filter." axis ".sampledata", "filterSamplesStringValue", "setFilterSamplesStringValue:",  \
         nullptr},                                                                                               \
        {3, 4, "camera.filter." axis ".savesamplevalues", "saveSamplesStringValue", "setSaveSamplesStringValue:", \
         nullptr}

// Twenty-eight rows of its own plus nine per filter axis makes 46 rows before the terminator, and
// that is the count LumoraParamTableRowCount returns.
const ParamMappingRow kDesignBookmarkParamRows[] = {
    {3, 0, "bookmark.refines", "compositionRefinesParamValue", "setCompositionRefinesParamValue:", nullptr},
    {1, 2, "requires.version", "applicationVersion", "setReadOnlyParam:", nullptr},
    {3, 2, "camera.composition.menu", "compositionNameValue", "setCompositionNameValue:", nullptr},
    {3, 2, "camera.composition.pathname", "compositionPathValue", "setCompositionPathValue:", nullptr},
    {3, 2, "camera.composition.url", "compositionURLParamValue", "setCompositionURLParamValue:", nullptr},
    {2, 2, "camera.broadcast.enabled", "writeOnlyParam", "setIntParam:", nullptr},
    {3, 2, "camera.background.color.rgba", "color4DParam", "setColor4DParam:", nullptr},
    {3, 2, "camera.background.color.erase", "intParam", "setIntParam:", nullptr},
    {3, 1, "camera.background.picture.menu", "nameParamValue", "setNameParamValue:", nullptr},
    {3, 2, "camera.background.picture.pathname", "pathParamValue", "setPathParamValue:", nullptr},
    {3, 2, "camera.background.picture.url", "URLParamValue", "setURLParamValue:", nullptr},
    {3, 2, "camera.background.picture.enabled", "intParam", "setIntParam:", nullptr},
    {3, 2, "camera.shutter.menu", "stringParamValue", "setStringParamValue:", nullptr},
    {3, 2, "camera.draw.enabled", "buttonStateParam", "setButtonStateParam:", nullptr},
    {3, 2, "camera.draw.flipped.x", "buttonStateParam", "setButtonStateParam:", nullptr},
    {3, 2, "camera.draw.flipped.y", "buttonStateParam", "setButtonStateParam:", nullptr},
    {3, 2, "camera.draw.scale.xy", "normalParam", "setNormalParam:", nullptr},
    {3, 2, "camera.draw.translate.x", "normalParam", "setNormalParam:", nullptr},
    {3, 2, "camera.draw.translate.y", "normalParam", "setNormalParam:", nullptr},
    {3, 2, "camera.draw.translate.z", "normalParam", "setNormalParam:", nullptr},
    {3, 2, "camera.draw.angle", "normalParam", "setNormalParam:", nullptr},
    {3, 2, "camera.draw.angle.x", "normalParam", "setNormalParam:", nullptr},
    {3, 2, "camera.draw.angle.y", "normalParam", "setNormalParam:", nullptr},
    {3, 2, "camera.interpolation.mirror", "timeMirrored", "setTimeMirrored:", "BOOL"},
    {3, 2, "camera.interpolation.auto", "automaticEffectTime", "setAutomaticEffectTime:", "BOOL"},
    {3, 2, "camera.interpolation.time", "inputEffectTime", "setInputEffectTime:", "NSNumber"},
    {3, 2, "camera.interpolation.amplitude", "inputEffectAmount", "setInputEffectAmount:", "NSNumber"},
    {3, 2, "camera.interpolation.parameter", "inputEffectParameter", "setInputEffectParameter:", "NSNumber"},
    LUMORA_FILTER_ROWS("vertical", "inputEffectTex1DYAmount", "setInputEffectTex1DYAmount:"),
    LUMORA_FILTER_ROWS("horizontal", "inputEffectTex1DXAmount", "setInputEffectTex1DXAmount:"),
    {0, 0, nullptr, nullptr, nullptr, nullptr},
};

#undef LUMORA_FILTER_ROWS

// Counting stops at the all-null terminator, giving 3.
const ParamMappingRow kSpareParamRows[] = {
    {3, 2, "param.one", "stringValue", "setStringValue:", nullptr},
    {3, 2, "param.two", "stringValue", "setStringValue:", nullptr},
    {3, 2, "param.three", "stringValue", "setStringValue:", "BOOL"},
    {0, 0, nullptr, nullptr, nullptr, nullptr},
};

// Counted once, at start-up (static initialisation of this module).
const LumoraParamTable kVideoInputParamTable{kVideoInputParamRows, LumoraParamTableRowCount(kVideoInputParamRows)};
// These are initialised after the row arrays above them in this file, so the counting reads filled
// arrays: 46 rows here, 34 for the video-input table and 3 for the spare one.
const LumoraParamTable kDesignBookmarkParamTable{kDesignBookmarkParamRows,
                                                 LumoraParamTableRowCount(kDesignBookmarkParamRows)};
const LumoraParamTable kSpareParamTable{kSpareParamRows, LumoraParamTableRowCount(kSpareParamRows)};

// The debug logger takes a C string, so the line passes through UTF-8 first.
void Log(const QString &line) { CoreMachDebugLogString(line.toUtf8().constData()); }

// Log text only: Minor(8, 5) gives "10.8.5 = getOSMinorVersionNumber()\n".
QString Minor(int major, int minor) {
    return QStringLiteral("10.%1.%2 = getOSMinorVersionNumber()\n").arg(major).arg(minor);
}

}  // namespace

// ---- Operating-system version ---------------------------------------------------------------

int getOSMinorVersionNumberFromRelease(const QString &darwinRelease, const QString &buildNumber) {
    // The inputs are logged first, with a null string written as (null). An empty but non-null
    // string goes on to the parsing.
    Log(QStringLiteral("getOSVersionInfo darwinVersion='%1' buildNumber='%2'\n")
            .arg(darwinRelease.isNull() ? QStringLiteral("(null)") : darwinRelease,
                 buildNumber.isNull() ? QStringLiteral("(null)") : buildNumber));
    // If either value is null the answer is 0, after the log line above.
    if (darwinRelease.isNull() || buildNumber.isNull()) return 0;
    // Compiled once. Any Unicode punctuation character splits, so "12.5.0" gives 12, 5 and 0.
    static const QRegularExpression punctuation(QStringLiteral("[\\p{P}]"));
    const QStringList chunks = darwinRelease.split(punctuation);
    // A release with no punctuation, such as "12", is one chunk and answers 0.
    if (!VERIFY_TEXT(chunks.count() > 1, " code : darwinVersionChunks.count>1")) {
        Log(Minor(0, 0));
        return 0;
    }
    // A non-numeric first chunk converts to 0 and ends in the 0 branch below.
    const int major = chunks.at(0).toInt();
    if (major > 4) {
        // For "12.5.0": major 12 is above 4, so the log reads 10.8.5 and 8 is returned. A major of
        // 4 or less answers 0.
        Log(Minor(major - 4, chunks.at(1).toInt()));
        return major - 4;
    }
    Log(Minor(0, 0));
    return 0;
}

int getOSMinorVersionNumber() {
    SInt32 minor = 0;
    // A failed minor query answers 0 and logs nothing. A failed bug-fix query only changes the
    // logged line.
    if (Gestalt(gestaltSystemVersionMinor, &minor) != noErr) return 0;
    SInt32 bugFix = 0;
    if (Gestalt(gestaltSystemVersionBugFix, &bugFix) != noErr) bugFix = 0;
    Log(Minor(int(minor), int(bugFix)));
    return int(minor);
}

// ---- Component decision ---------------------------------------------------------------------

StartupComponentDecision startupComponentDecision(const StartupComponentPreferences &preferences,
                                                  const std::function<int()> &minorVersion) {
    StartupComponentDecision decision;
    // Counts every query, even when no version function was given and 0 is answered without
    // asking.
    auto minor = [&]() {
        ++decision.osVersionQueries;
        return minorVersion ? minorVersion() : 0;
    };
    // The Windrake component gets a log line only when it is skipped.
    if (preferences.loadWindrakeVDIG) {
        decision.components.append(QStringLiteral("Windrake.VDIG.component"));
    } else {
        decision.logLines.append(QStringLiteral("Lum@ra: not loading Windrake.VDIG.component\n"));
    }
    const bool autoDetect = preferences.autoDetectVDIG;
    // Each step asks for the version only when auto-detection needs it.
    if ((autoDetect && minor() >= 8) || preferences.loadAvistor) {
        // Avistor is chosen for a version of 8 or more, or whenever its preference is set. With
        // auto-detection off there is no version query here.
        decision.logLines.append(QStringLiteral("Lum@ra: loading private Avistor.component\n"));
        decision.components.append(QStringLiteral("Avistor.component"));
    } else {
        decision.logLines.append(QStringLiteral("Lum@ra: not loading private Avistor.component\n"));
    }
    // The version is asked for a second time rather than reused, so with auto-detection on
    // osVersionQueries ends at 2. Detection alone picks exactly one of Avistor and Movidra, but
    // the preferences can add both: minor 8 with loadMovidra set loads both. An empty version
    // function with auto-detection on answers 0, so Movidra is chosen.
    if ((autoDetect && minor() < 8) || preferences.loadMovidra) {
        decision.logLines.append(QStringLiteral("Lum@ra: loading private Movidra.component\n"));
        decision.components.append(QStringLiteral("Movidra.component"));
    } else {
        decision.logLines.append(QStringLiteral("Lum@ra: not loading private Movidra.component\n"));
    }
    // Components come out in the order Windrake, Avistor, Movidra, which is also the order they
    // are registered in.
    return decision;
}

StartupComponentPreferences startupComponentPreferences() {
    StartupComponentPreferences preferences;
    // QVariant::toBool counts a stored string as false only when it is empty, "0" or "false", so a
    // string such as "NO" reads true.
    preferences.loadWindrakeVDIG = AppController::class_loadWindrakeVDIG().toBool();
    preferences.autoDetectVDIG = AppController::class_autoDetectVDIG().toBool();
    preferences.loadAvistor = AppController::class_loadAvistor().toBool();
    preferences.loadMovidra = AppController::class_loadMovidra().toBool();
    return preferences;
}

StartupComponentDecision registerStartupComponents() {
    // The real version query is passed in, and the counting lambda calls it only as auto-detection
    // needs.
    const StartupComponentDecision decision = startupComponentDecision(startupComponentPreferences(), getOSMinorVersionNumber);
    // Every log line goes out before any component is registered.
    for (const QString &line : decision.logLines) Log(line);
    // A component that is not in the bundle is only logged by the loader: start-up goes on.
    for (const QString &component : decision.components) QComponentLoader::registerComponentName(component);
    return decision;
}

// A function-local static: the set-up runs on the first call only, once even with concurrent
// callers, and every later call returns the same decision.
const StartupComponentDecision &LumoraProcessStartup() {
    static const StartupComponentDecision decision = [] {
        // The logger is set first, so every later Log line of the set-up goes to syslog.
        CoreMachDebugLogSetUseLogger(kCoreLogOutput_Syslog);
        // Class set-up comes before the preference reads below.
        AppController::initialize();
        return registerStartupComponents();
    }();
    return decision;
}

// ---- Parameter tables -----------------------------------------------------------------------

std::size_t LumoraParamTableRowCount(const ParamMappingRow *table) {
    // A null table gives 0. Counting stops at the first row whose name is null or empty, so such a
    // row in the middle cuts the table short there.
    if (table == nullptr) return 0;
    std::size_t count = 0;
    while (table[count].name != nullptr && table[count].name[0] != '\0') ++count;
    return count;
}

// Each accessor returns the table counted at static initialisation; nothing is recounted.
const LumoraParamTable &LumoraVideoInputParamTable() { return kVideoInputParamTable; }
const LumoraParamTable &LumoraDesignBookmarkParamTable() { return kDesignBookmarkParamTable; }
const LumoraParamTable &LumoraSpareParamTable() { return kSpareParamTable; }

const NSUIParamTransformer *LumoraParamTransformerForTypeName(const char *typeName) {
    // A null or empty name gives no transformer. Otherwise the suffix ParamTransformer is added:
    // "NSNumber" looks up "NSNumberParamTransformer" and "BOOL" looks up "BOOLParamTransformer".
    if (typeName == nullptr || typeName[0] == '\0') return nullptr;
    return NSUIParamTransformer::transformerNamed(QStringLiteral("%1ParamTransformer").arg(QString::fromUtf8(typeName)));
}

// ---- Defaults and resource names ------------------------------------------------------------

QSizeF LumoraDefaultFrameSize() { return {kLumoraDefaultFrameWidth, kLumoraDefaultFrameHeight}; }
// The point halfway along both axes.
QPointF LumoraDefaultMousePoint() { return {0.5, 0.5}; }

const QStringList &LumoraBuiltInShaderResourceNames() {
    // Built on the first call; every call returns a reference to the same list.
    static const QStringList names{QStringLiteral("CGImageRenderTexture_nop_BGRA.vs"),
                                   QStringLiteral("CGImageRenderTexture_nop_BGRA.fs"),
                                   QStringLiteral("CGImageRenderTexture_swizzle_BGRA_to_ARGB.vs"),
                                   QStringLiteral("CGImageRenderTexture_swizzle_BGRA_to_ARGB.fs")};
    return names;
}

const QStringList &LumoraStillImageExtensions() {
    // Four extensions, written without the dot; "jpeg" is not among them.
    static const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("tif"),
                                        QStringLiteral("tiff")};
    return extensions;
}
