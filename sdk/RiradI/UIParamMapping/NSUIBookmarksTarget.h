// protocol_NSUIBookmarksTarget: the bookmark target, the object whose settings a bookmark
// captures and applies. A target derives from this class and overrides
// setSettingsDictionary and currentSettingsDictionary (and currentSettingsDictionaryName);
// the conversions to and from the code string (NSUIDesignCodes) come with it.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class protocol_NSUIBookmarksTarget {
public:
    virtual ~protocol_NSUIBookmarksTarget();

    // Applies a settings dictionary; does nothing and answers false here.
    virtual bool setSettingsDictionary(const QVariantMap &settings);
    // Why the dictionary is no look of this target, without applying it: a sentence about "the
    // text" or "the look" for the user, or an empty text when it is a look (setSettingsDictionary
    // would apply something of it and it names nothing the target lacks). Here, a dictionary
    // without an entry is refused.
    virtual QString settingsDictionaryRefusal(const QVariantMap &settings);
    bool acceptsSettingsDictionary(const QVariantMap &settings) { return settingsDictionaryRefusal(settings).isEmpty(); }
    // The target's settings (every parameter when asked); the empty settings dictionary here.
    virtual QVariantMap currentSettingsDictionary(bool includeAllParameters);
    // The name of a new bookmark made from the target's settings.
    virtual QString currentSettingsDictionaryName();

    // {"com.tarvex.version": 1}
    static QVariantMap emptySettingsDictionary();
    // The code string of the dictionary with the default identifier, values as strings.
    static QString scriptFromDictionary(const QVariantMap &dictionary);

    // The text parsed and asked of settingsDictionaryRefusal. A text is refused when it is null,
    // has no entries (any prose), is refused as settings, or else is not whole
    // (NSUIDesignCodes::isWhole: cut short).
    QString settingsDictionaryScriptRefusal(const QString &script);
    bool acceptsSettingsDictionaryScript(const QString &script) { return settingsDictionaryScriptRefusal(script).isEmpty(); }
    // Parses the text and applies it with setSettingsDictionary (a text without entries
    // passes an empty dictionary); false for a null text.
    bool setSettingsDictionaryScript(const QString &script);
    QString currentSettingsDictionaryScript(bool includeAllParameters);
    QString currentSettingsDictionaryScript();
    QString emptySettingsDictionaryScript();
    // Reads the text of the sender (or of its "dataSource" when it has one) through its
    // "stringValue" and applies it when it is not empty.
    void takeSettingsDictionaryScriptFrom(QObject *sender);
    bool setSettingsDictionaryStrings(const QVariantMap &settings);
    // Sends "setStringValue" with the current settings script to the receiver (when it answers it).
    void pushSettingsDictionaryScriptTo(QObject *receiver);
};
