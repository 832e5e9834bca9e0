/*
 * Provides the base bookmark target's default behaviour: it applies nothing and reports only the
 * empty settings dictionary, while the script methods turn code strings into dictionaries and back
 * through NSUIDesignCodes. Incoming text flows from a sender's "stringValue" (or its dataSource's)
 * through setSettingsDictionaryScript into the overridable setSettingsDictionary. Outgoing text
 * flows from currentSettingsDictionary through scriptFromDictionary to a receiver's
 * "setStringValue". The refusal checks run the same parse without applying anything.
 */
#include "NSUIBookmarksTarget.h"

#include "NSUIDesignCodes.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

#include <QCoreApplication>

namespace {

QString NotALook() { return QCoreApplication::translate("protocol_NSUIBookmarksTarget", "the text is not a look"); }

}  // namespace

protocol_NSUIBookmarksTarget::~protocol_NSUIBookmarksTarget() = default;

bool protocol_NSUIBookmarksTarget::setSettingsDictionary(const QVariantMap &) { return false; }

QString protocol_NSUIBookmarksTarget::settingsDictionaryRefusal(const QVariantMap &settings) {
    // Only a dictionary with no entries is refused here, so emptySettingsDictionary, which holds
    // one version entry, passes.
    return settings.isEmpty() ? NotALook() : QString();
}

QVariantMap protocol_NSUIBookmarksTarget::currentSettingsDictionary(bool) { return emptySettingsDictionary(); }

QString protocol_NSUIBookmarksTarget::currentSettingsDictionaryName() {
    return QStringLiteral("NSObject(protocol_NSUIBookmarksTarget)::currentSettingsDictionaryName");
}

QVariantMap protocol_NSUIBookmarksTarget::emptySettingsDictionary() {
    return QVariantMap{{QStringLiteral("com.tarvex.version"), 1}};
}

QString protocol_NSUIBookmarksTarget::scriptFromDictionary(const QVariantMap &dictionary) {
    return NSUIDesignCodes::codesWithCodeDictionary(dictionary)->codeString();
}

bool protocol_NSUIBookmarksTarget::setSettingsDictionaryScript(const QString &script) {
    if (script.isNull()) return false;
    const auto codes = NSUIDesignCodes::codesWithCodeString(script);
    // A text that gives no codes object answers false before the target is reached, so an
    // overriding setSettingsDictionary only ever sees parsed dictionaries.
    if (!codes) return false;
    return setSettingsDictionary(codes->codeDictionary());
}

QString protocol_NSUIBookmarksTarget::settingsDictionaryScriptRefusal(const QString &script) {
    if (script.isNull()) return NotALook();
    const auto codes = NSUIDesignCodes::codesWithCodeString(script);
    // A failed parse and a parse with no entries are both "not a look", so prose is refused before
    // the target's own check runs.
    if (!codes || codes->codeDictionary().isEmpty()) return NotALook();
    const QString refusal = settingsDictionaryRefusal(codes->codeDictionary());
    // The target's refusal takes precedence, so the cut-short message appears only for a look the
    // target would otherwise accept.
    if (!refusal.isEmpty()) return refusal;
    // A look cut short may have lost any of its settings, its last one cut in the middle.
    if (!codes->isWhole())
        return QCoreApplication::translate("protocol_NSUIBookmarksTarget", "the look is cut short: its end marker is missing");
    return QString();
}

QString protocol_NSUIBookmarksTarget::currentSettingsDictionaryScript(bool includeAllParameters) {
    return scriptFromDictionary(currentSettingsDictionary(includeAllParameters));
}

QString protocol_NSUIBookmarksTarget::currentSettingsDictionaryScript() {
    return currentSettingsDictionaryScript(false);
}

QString protocol_NSUIBookmarksTarget::emptySettingsDictionaryScript() {
    return scriptFromDictionary(emptySettingsDictionary());
}

void protocol_NSUIBookmarksTarget::takeSettingsDictionaryScriptFrom(QObject *sender) {
    if (sender == nullptr) return;
    QObject *source = sender;
    // When a dataSource exists, the text comes only from it; a null source ends the call without
    // falling back to the sender.
    if (respondsToSelector(sender, "dataSource")) {
        source = NSKeyValueCoding::objectFromVariant(performSelector(sender, "dataSource"));
        if (source == nullptr) return;
    }
    if (!respondsToSelector(source, "stringValue")) return;
    const QVariant text = performSelector(source, "stringValue");
    // A non-string value or an empty string is ignored silently, so nothing is applied.
    if (text.typeId() != QMetaType::QString || text.toString().isEmpty()) return;
    setSettingsDictionaryScript(text.toString());
}

bool protocol_NSUIBookmarksTarget::setSettingsDictionaryStrings(const QVariantMap &settings) {
    return setSettingsDictionary(settings);
}

void protocol_NSUIBookmarksTarget::pushSettingsDictionaryScriptTo(QObject *receiver) {
    const QString stringSettings = currentSettingsDictionaryScript();
    // A null script stops here, before the receiver is asked.
    if (!VERIFY_TEXT(!stringSettings.isNull(), "code : stringSettings")) return;
    if (!respondsToSelector(receiver, "setStringValue")) return;
    performSelector(receiver, "setStringValue", stringSettings);
}
