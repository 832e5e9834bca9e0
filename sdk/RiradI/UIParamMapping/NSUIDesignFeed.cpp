/*
 * Collects one category's designs from three places: the bundle resource (built-in), the user
 * defaults under the prefs key (feed), and two Atom feed downloads. Every archive goes through
 * DecodeDesigns, which accepts it only when each value is a feed entry or a plain settings
 * dictionary. A refresh starts the primary download; its reply replaces the feed designs, tells
 * the delegate and starts the optional update download, whose reply is laid over the feed designs.
 * designDictionary merges feed over built-in on each call. All members keep their state under the
 * recursive mLock, so members that call each other can relock on the same thread.
 */
#include "NSUIDesignFeed.h"

#include "NSUIBookmarksTarget.h"

#include <RiradI/CocoaFoundation/NSDictionaryPropertyListArchiving.h>
#include <RiradI/CocoaFoundation/PersistentKeyPaths.h>
#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSUserDefaults.h>

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace {

// True when the value, or anything inside it, is an archivable object of the program
// (settings dictionaries hold property-list values only).
bool HoldsCodingObject(const QVariant &value) {
    // A coding object at the top counts. Maps and lists are searched recursively, so one nested at
    // any depth is found.
    if (value.metaType() == QMetaType::fromType<NSCodingObject>()) return true;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        return std::any_of(map.cbegin(), map.cend(), HoldsCodingObject);
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        return std::any_of(list.cbegin(), list.cend(), HoldsCodingObject);
    }
    return false;
}

// A designs dictionary: every value a feed entry or a settings dictionary.
bool IsDesignsDictionary(const QVariantMap &designs, QString &why) {
    for (auto design = designs.cbegin(); design != designs.cend(); ++design) {
        // A feed entry is accepted whatever its content. A settings dictionary is accepted only
        // when nothing inside it is a coding object. An empty designs dictionary passes.
        if (ATOM_FEED_ITEM::fromVariant(design.value())) continue;
        if (design.value().typeId() == QMetaType::QVariantMap && !HoldsCodingObject(design.value())) continue;
        why = QStringLiteral("the design \"%1\" is neither a feed entry nor a settings dictionary").arg(design.key());
        return false;
    }
    return true;
}

// Returns nothing (after logging with the source) for a missing key, a failed check or a thrown
// NSException. Callers can therefore tell a refused archive from an empty one.
std::optional<QVariantMap> DecodeDesigns(const QByteArray &data, const QString &key, const QString &source) {
    try {
        const std::optional<QVariantMap> designs =
            PropertyListArchiving::dictionaryWithPropertyListData(data, key, NSUIDesignFeed::designsAllowedClasses());
        if (!designs) {
            NSLog(QStringLiteral("NSUIDesignFeed: %1 holds no designs under \"%2\"").arg(source, key));
            return std::nullopt;
        }
        QString why;
        if (!IsDesignsDictionary(*designs, why)) {
            NSLog(QStringLiteral("NSUIDesignFeed: %1 is refused: %2").arg(source, why));
            return std::nullopt;
        }
        return designs;
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("NSUIDesignFeed: %1 cannot be decoded: %2").arg(source, exception.description()));
        return std::nullopt;
    }
}

}  // namespace

NSUIDesignFeed::NSUIDesignFeed(QObject *parent) : QObject(parent) {}

NSUIDesignFeed::~NSUIDesignFeed() = default;

void NSUIDesignFeed::initFeedWithCategory(const QString &category, const QString &feedURL, const QString &prefsKey,
                                          const QString &updateURL) {
    // Feed designs are cleared first, so a missing or refused defaults value leaves none rather
    // than those of an earlier category. The built-in lookup is a virtual call on a constructed
    // object, so a subclass override takes effect.
    std::lock_guard lock(mLock);
    mCategoryName = category;
    mFeedURL = feedURL;
    mPrefsKey = prefsKey;
    mFeedDesignDictionary.clear();
    mBuiltinDesignDictionary = builtinDesignsForCategoryName(category);
    if (!prefsKey.isEmpty()) {
        // A refused defaults value yields nothing and leaves the feed designs empty.
        if (const std::optional<QVariantMap> saved = designsDictionaryFromPrefs(prefsKey)) mFeedDesignDictionary = *saved;
    }
    mUpdateURL = updateURL;
}

std::unique_ptr<NSUIDesignFeed> NSUIDesignFeed::designFeedWithCategory(const QString &category, const QString &feedURL,
                                                                       const QString &prefsKey, const QString &updateURL) {
    auto feed = std::make_unique<NSUIDesignFeed>();
    feed->initFeedWithCategory(category, feedURL, prefsKey, updateURL);
    return feed;
}

std::unique_ptr<NSUIDesignFeed> NSUIDesignFeed::designFeedWithCategory(const QString &category, const QString &feedURL,
                                                                       const QString &prefsKey) {
    return designFeedWithCategory(category, feedURL, prefsKey, QString());
}

// ---------------------------------------------------------------------------------------------
// Properties

QObject *NSUIDesignFeed::delegate() const {
    std::lock_guard lock(mLock);
    // A QPointer, so this is null once the delegate has been destroyed.
    return mDelegate.data();
}
void NSUIDesignFeed::setDelegate(QObject *delegate) {
    std::lock_guard lock(mLock);
    mDelegate = delegate;
}
QVariantMap NSUIDesignFeed::feedDesignDictionary() const {
    std::lock_guard lock(mLock);
    return mFeedDesignDictionary;
}
void NSUIDesignFeed::setFeedDesignDictionary(const QVariantMap &designs) {
    std::lock_guard lock(mLock);
    mFeedDesignDictionary = designs;
}
QVariantMap NSUIDesignFeed::builtinDesignDictionary() const {
    std::lock_guard lock(mLock);
    return mBuiltinDesignDictionary;
}
void NSUIDesignFeed::setBuiltinDesignDictionary(const QVariantMap &designs) {
    std::lock_guard lock(mLock);
    mBuiltinDesignDictionary = designs;
}
ATOM_FEED_HTTP_GET_Ref NSUIDesignFeed::http_get() const {
    std::lock_guard lock(mLock);
    return mHttpGet;
}
void NSUIDesignFeed::setHttp_get(const ATOM_FEED_HTTP_GET_Ref &request) {
    std::lock_guard lock(mLock);
    mHttpGet = request;
}
QString NSUIDesignFeed::categoryName() const {
    std::lock_guard lock(mLock);
    return mCategoryName;
}
void NSUIDesignFeed::setCategoryName(const QString &name) {
    std::lock_guard lock(mLock);
    mCategoryName = name;
}
QString NSUIDesignFeed::feedURL() const {
    std::lock_guard lock(mLock);
    return mFeedURL;
}
void NSUIDesignFeed::setFeedURL(const QString &address) {
    std::lock_guard lock(mLock);
    mFeedURL = address;
}
QString NSUIDesignFeed::updateURL() const {
    std::lock_guard lock(mLock);
    return mUpdateURL;
}
void NSUIDesignFeed::setUpdateURL(const QString &address) {
    std::lock_guard lock(mLock);
    mUpdateURL = address;
}
QString NSUIDesignFeed::prefsKey() const {
    std::lock_guard lock(mLock);
    return mPrefsKey;
}
void NSUIDesignFeed::setPrefsKey(const QString &key) {
    std::lock_guard lock(mLock);
    mPrefsKey = key;
}

// ---------------------------------------------------------------------------------------------
// The merged set

QVariantMap NSUIDesignFeed::designDictionary() {
    std::lock_guard lock(mLock);
    // Built-in {A:x, B:y} with feed {B:z} gives {A:x, B:z}.
    QVariantMap merged = mBuiltinDesignDictionary;
    for (auto design = mFeedDesignDictionary.cbegin(); design != mFeedDesignDictionary.cend(); ++design)
        merged.insert(design.key(), design.value());
    return merged;
}

QStringList NSUIDesignFeed::designNames() {
    std::lock_guard lock(mLock);
    // designDictionary relocks the lock on the same thread, which the recursive mutex allows.
    // Being virtual, a subclass's merged set is the one listed.
    QStringList names = designDictionary().keys();
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

QString NSUIDesignFeed::feedDesignCodeStringForDesignNamed(const QString &name) {
    // Only a null name is refused before locking; an empty name is looked up like any other.
    if (name.isNull()) return QString();
    std::lock_guard lock(mLock);
    const std::shared_ptr<ATOM_FEED_ITEM> item = ATOM_FEED_ITEM::fromVariant(mFeedDesignDictionary.value(name));
    if (!item) return QString();
    return item->content();
}

QString NSUIDesignFeed::designCodeStringForDesignNamed(const QString &name) {
    const QString feedCode = feedDesignCodeStringForDesignNamed(name);
    // Feed designs win. A built-in value can itself be a feed entry or a settings dictionary. A
    // name found nowhere reaches scriptFromDictionary with an empty map.
    if (!feedCode.isNull()) return feedCode;
    const QVariant builtin = builtinDesignDictionary().value(name);
    if (const std::shared_ptr<ATOM_FEED_ITEM> item = ATOM_FEED_ITEM::fromVariant(builtin)) return item->content();
    return protocol_NSUIBookmarksTarget::scriptFromDictionary(builtin.toMap());
}

std::unique_ptr<NSUIDesignCodes> NSUIDesignFeed::designNamed(const QString &name) {
    // The design name becomes the title, and the default identifier is used.
    return NSUIDesignCodes::codesWithCodeString(designCodeStringForDesignNamed(name), name);
}

void NSUIDesignFeed::setDesignDictionary(const QVariantMap &) {}

QString NSUIDesignFeed::description() {
    // The three-argument arg fills %1 to %3, and the next arg fills the lowest remaining marker,
    // %4, with the count.
    return QStringLiteral("<%1 name:%2 url:%3 (designDictionary: %4 items)>")
        .arg(QString::fromLatin1(metaObject()->className()), categoryName(), feedURL())
        .arg(designDictionary().size());
}

// ---------------------------------------------------------------------------------------------
// Refresh

void NSUIDesignFeed::refreshFeedDictionaryFromWebWithHTTP() {
    // The reply is delivered by slot name, so this string must match the Q_INVOKABLE method's
    // name.
    ATOM_FEED_HTTP_GET::backgroundGet(feedURL(), this, "thread_HTTP_GET_primary_completed");
}

// Only a parsed Atom feed (a document with a "feed" element) replaces the feed designs; a
// reply that is anything else keeps them, fetches no update and tells nobody.
void NSUIDesignFeed::thread_HTTP_GET_primary_completed(const QVariant &argument) {
    const ATOM_FEED_HTTP_GET_Ref request = ATOM_FEED_HTTP_GET::fromVariant(argument);
    if (!request) return;
    // Recorded before the feed check, so http_get also reports a reply that was not a feed.
    setHttp_get(request);
    const std::shared_ptr<ATOM_FEED> feed = request->atomFeed();
    if (!feed || !feed->hasFeedElement()) {
        NSLog(QStringLiteral("NSUIDesignFeed: %1 is no Atom feed; the designs are kept").arg(feedURL()));
        return;
    }
    // Replaces rather than merges: designs missing from the new feed disappear. Nothing is stored
    // in the defaults here; that needs saveToUserDefaults.
    setFeedDesignDictionary(feed->feedEntries());
    // Told at once: an update that fails (which sends no reply) must not leave the menus
    // showing the old list while the set already holds the new one.
    designDictionaryChanged(feedURL());
    const QString update = updateURL();
    // The update download starts only after a usable primary feed and only when an update address
    // is set.
    if (!update.isEmpty()) ATOM_FEED_HTTP_GET::backgroundGet(update, this, "thread_HTTP_GET_secondary_completed");
}

void NSUIDesignFeed::thread_HTTP_GET_secondary_completed(const QVariant &argument) {
    const ATOM_FEED_HTTP_GET_Ref request = ATOM_FEED_HTTP_GET::fromVariant(argument);
    if (!request) return;
    setHttp_get(request);
    const std::shared_ptr<ATOM_FEED> feed = request->atomFeed();
    if (!feed || !feed->hasFeedElement()) {
        NSLog(QStringLiteral("NSUIDesignFeed: %1 is no Atom feed; nothing is updated").arg(updateURL()));
        return;
    }
    updateDesignDictionary(feed->feedEntries());
    // The argument is the address that produced the change, so a delegate can tell the two
    // downloads apart.
    designDictionaryChanged(updateURL());
}

// The update goes over the feed designs only: the built-in designs stay where they are, so
// the feed set never picks up settings dictionaries.
void NSUIDesignFeed::updateDesignDictionary(const QVariantMap &update) {
    std::lock_guard lock(mLock);
    QVariantMap designs = mFeedDesignDictionary;
    // Example: feed {A:x, B:y} with update {B:z, C:w} gives {A:x, B:z, C:w}.
    for (auto entry = update.cbegin(); entry != update.cend(); ++entry) designs.insert(entry.key(), entry.value());
    mFeedDesignDictionary = designs;
}

void NSUIDesignFeed::designDictionaryChanged(const QVariant &argument) {
    // Nothing is sent when there is no delegate or it does not answer designFeedUpdated.
    QObject *target = delegate();
    if (target != nullptr && respondsToSelector(target, "designFeedUpdated"))
        performSelector(target, "designFeedUpdated", argument);
}

// ---------------------------------------------------------------------------------------------
// Stored forms

QStringList NSUIDesignFeed::designsAllowedClasses() {
    QStringList classes = PropertyListArchiving::defaultAllowedClasses();
    // Added so feed entries decode. Every archive this class reads is checked against this list.
    classes.append(QStringLiteral("ATOM_FEED_ITEM"));
    return classes;
}

bool NSUIDesignFeed::saveToUserDefaults() {
    std::lock_guard lock(mLock);
    // Only the feed designs are stored; built-in ones are read from the bundle again at each init.
    if (mPrefsKey.isEmpty()) return false;
    return setPrefsDesignsDictionary(mFeedDesignDictionary, mPrefsKey);
}

QVariantMap NSUIDesignFeed::builtinDesignsForCategoryName(const QString &category) {
    return builtinDesignsWithCategoryName(category);
}

QVariantMap NSUIDesignFeed::builtinDesignsWithCategoryName(const QString &category) {
    const QString path = DirectoryLocations::mainBundleResourcePath(category, QStringLiteral("plist"));
    // No resource path gives no built-in designs. A resource that is refused also ends as an empty
    // map through value_or, so the two cases look the same to callers.
    if (path.isEmpty()) return QVariantMap();
    return loadDesignsPropertyListWithURL(QUrl::fromLocalFile(path)).value_or(QVariantMap());
}

std::optional<QVariantMap> NSUIDesignFeed::loadDesignsPropertyListWithURL(const QUrl &url) {
    QFile file(url.toLocalFile());
    // Short-circuit: a non-local URL is rejected before any open is tried. A read failure gives an
    // empty map, not nothing.
    if (!url.isLocalFile() || !file.open(QIODevice::ReadOnly)) {
        NSLog(QStringLiteral("NSUIDesignFeed: cannot read %1").arg(url.toString()));
        return QVariantMap();
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        NSLog(QStringLiteral("NSUIDesignFeed: cannot read %1").arg(url.toString()));
        return QVariantMap();
    }
    // The file path serves as the source named in DecodeDesigns's log lines.
    return DecodeDesigns(data, QString::fromLatin1(PropertyListArchiving::kDefaultKey), url.toLocalFile());
}

std::optional<QVariantMap> NSUIDesignFeed::loadDesignsPropertyList(const QByteArray &data) {
    return DecodeDesigns(data, QString::fromLatin1(PropertyListArchiving::kDefaultKey), QStringLiteral("the designs data"));
}

bool NSUIDesignFeed::saveDesigns(const QVariantMap &designs, const QUrl &url) {
    const QByteArray data = PropertyListArchiving::propertyListData(designs);
    // Empty archive data counts as an archiving failure.
    if (data.isEmpty() || !url.isLocalFile()) return false;
    QSaveFile file(url.toLocalFile());
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(data) != data.size()) {
        // QSaveFile writes to a temporary file, so cancelling after a short write leaves any
        // existing file untouched. commit replaces it only on success.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<QVariantMap> NSUIDesignFeed::designsDictionaryFromPrefs(const QString &key) {
    // No key or no stored value means nothing has been saved yet, an empty set. A value of the
    // wrong type or an undecodable one gives nothing.
    if (key.isEmpty()) return QVariantMap();
    const QVariant value = NSUserDefaults::standardUserDefaults().objectForKey(key);
    if (!value.isValid()) return QVariantMap();
    if (value.typeId() != QMetaType::QByteArray) {
        NSLog(QStringLiteral("NSUIDesignFeed: the defaults value \"%1\" is no archive").arg(key));
        return std::nullopt;
    }
    // The prefs key is both the defaults key and the archive key, matching how
    // setPrefsDesignsDictionary writes it.
    return DecodeDesigns(value.toByteArray(), key, QStringLiteral("the defaults value \"%1\"").arg(key));
}

bool NSUIDesignFeed::setPrefsDesignsDictionary(const QVariantMap &designs, const QString &key) {
    if (key.isEmpty()) return false;
    // Archived under the same key that is later passed to DecodeDesigns when reading back.
    const QByteArray data = PropertyListArchiving::propertyListData(designs, key);
    if (data.isEmpty()) return false;
    NSUserDefaults::standardUserDefaults().setObject(data, key);
    return true;
}
