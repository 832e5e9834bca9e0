/*
 * Implements the shared string table. language() finds or makes the single instance, and
 * initOnceInstance seeds the US English defaults from the static table and then registers the
 * instance for persistence. valueForKeyPath first lets a controller property or a value-returning
 * method of the same name answer, then layers the defaults, the locale (always nil) and the
 * selection. addObserver captures an element's shown text as the default before it registers the
 * observer. setSettingsDictionary swaps the selection between will/did-change sends on root keys
 * and the two language notifications. One recursive mutex guards the three fields, and it is held
 * only briefly, never while observers or notifications run.
 */
#include "UILocalLanguageController.h"

#include "UILocalLanguageStringID.h"

#include <Foundation/NSException.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UIParamMapping/NSUIDesignCodes.h>

#include <QLocale>
#include <QMetaMethod>
#include <QMetaProperty>

#include <exception>
#include <optional>

namespace {

// What the object answers to a message of no argument named as the selector: a readable
// property, else a method of no parameter that returns a value. Methods that answer nothing
// ("clear", "deleteLater") are never sent, so a string ID that happens to end in such a name
// cannot act on the element or the controller.
std::optional<QVariant> ZeroArgumentAnswer(QObject *object, const QString &selector) {
    // Answering nullopt rather than a nil QVariant lets callers tell "nothing answers" apart from
    // an answer that is itself nil.
    if (object == nullptr || selector.isEmpty()) return std::nullopt;
    const QByteArray name = selector.toUtf8();
    const QMetaObject *meta = object->metaObject();
    const int property = meta->indexOfProperty(name.constData());
    // A readable property takes precedence over a method of the same name; an unreadable property
    // falls through to the method scan.
    if (property >= 0 && meta->property(property).isReadable()) return meta->property(property).read(object);
    // Indexes start at 0 and include inherited methods, so the scan covers base-class methods as
    // well as the class's own.
    for (int index = 0; index < meta->methodCount(); ++index) {
        const QMetaMethod method = meta->method(index);
        if (method.name() != name || method.parameterCount() != 0) continue;
        // Signals and constructors are excluded, so a string ID naming a signal never emits it.
        if (method.methodType() != QMetaMethod::Method && method.methodType() != QMetaMethod::Slot) continue;
        if (method.returnMetaType().id() == QMetaType::Void) continue;
        return performSelector(object, name);
    }
    return std::nullopt;
}

}  // namespace

// ---- the shared instance ---------------------------------------------------------------------

UILocalLanguageController::UILocalLanguageController() = default;

UILocalLanguageController::~UILocalLanguageController() = default;

UFLocalLanguageController::UFLocalLanguageController() = default;

UFLocalLanguageController::~UFLocalLanguageController() = default;

QString UILocalLanguageController::instanceKey() { return QStringLiteral("UILocalLanguageController"); }

UILocalLanguageController *UILocalLanguageController::language() {
    const QString key = instanceKey();
    if (sharedInstanceWasInitialized(key))
        if (auto *shared = qobject_cast<UILocalLanguageController *>(sharedInstanceForKey(key))) return shared;
    // A failed cast gives null, and each static caller in this file checks for it.
    return qobject_cast<UILocalLanguageController *>(allocInit<UILocalLanguageController>());
}

void UILocalLanguageController::initOnceInstance() {
    {
        // The clears run in their own scope because recordKeyPath locks for itself, and because
        // the registry call below must run with no lock held.
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        mCurrent.clear();
        mRequestedKeyPaths.clear();
        mRequestedKeyPaths.reserve(3);
        mNibDefaults.clear();
    }
    // The table entries are recorded right after the clear, so they are the first defaults and
    // outrank any text an element shows when it binds.
    for (const auto &[stringID, text] : UILocalLanguageStringTable::defaultTexts())
        recordKeyPath(QString::fromStdString(stringID), QString::fromStdString(text));
    // Registration comes last, so a restored selection lands on a controller that is already
    // seeded, and it runs outside the lock because restoring calls setSettingsDictionary, which
    // notifies observers.
    if (UPersistentObjectsController *registry = UPersistentObjectsController::sharedPersistentObjectsController())
        registry->registerPersistentObject(this, true);
}

QString UILocalLanguageController::stringWithID(const QString &stringID) {
    UILocalLanguageController *controller = language();
    if (controller == nullptr) return QString();
    // Going through valueForKeyPath also notes the ID as requested; an ID that no source holds
    // gives a null QString.
    const QVariant text = controller->valueForKeyPath(stringID);
    return NSKeyValueCoding::isNil(text) ? QString() : text.toString();
}

QString UILocalLanguageController::stringWithIDDefaultValue(const QString &stringID, const QString &defaultValue) {
    // The default is recorded before the lookup, so the first call for a new ID answers
    // defaultValue unless the selection holds the ID; a later call with a different default
    // changes nothing.
    registerDefaultValue(defaultValue, stringID);
    return stringWithID(stringID);
}

bool UILocalLanguageController::registerDefaultValue(const QString &defaultValue, const QString &stringID) {
    UILocalLanguageController *controller = language();
    // A null default is refused, and false also means the ID already had a default.
    return controller != nullptr && !defaultValue.isNull() && controller->recordKeyPath(stringID, defaultValue);
}

// ---- persistence -----------------------------------------------------------------------------

QSet<QString> UILocalLanguageController::persistentObjectKeyPaths() const {
    return {QStringLiteral("persistentSettings")};
}

// The instance key, not the class name: the instance may be a UFLocalLanguageController when
// that class was made first, and the selection must be found under one key either way.
QString UILocalLanguageController::persistenceObjectKey() const { return instanceKey(); }

QVariantMap UILocalLanguageController::persistentSettings() const { return current(); }

// Restoring goes through setSettingsDictionary, so a loaded selection notifies bound elements just
// as a user's choice does.
void UILocalLanguageController::setPersistentSettings(const QVariantMap &settings) { setSettingsDictionary(settings); }

// ---- fields ----------------------------------------------------------------------------------

QVariantMap UILocalLanguageController::current() const {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mCurrent;
}

QSet<QString> UILocalLanguageController::requestedKeyPaths() const {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mRequestedKeyPaths;
}

QStringList UILocalLanguageController::requestedKeyPathList() const {
    QStringList keyPaths = requestedKeyPaths().values();
    // Sorting gives the property a stable order; the set itself has none.
    keyPaths.sort();
    return keyPaths;
}

QVariantMap UILocalLanguageController::nibDefaults() const {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mNibDefaults;
}

// ---- texts -----------------------------------------------------------------------------------

QVariant UILocalLanguageController::valueForKeyPath(const QString &keyPath) {
    const QVariant answer = respondsToKeyPathSelectorOrNil(keyPath);
    // A controller member named by the key path ("current", "persistentSettings") answers here and
    // returns at once, so only paths resolved as texts reach requestedKeyPaths.
    if (!NSKeyValueCoding::isNil(answer)) return answer;
    // Each later non-nil source overwrites the earlier one: with the default "Open" and the
    // selection "Öffnen" the answer is "Öffnen"; with no selection entry it is "Open"; with
    // neither it is nil.
    QVariant text = defaultValueForKeyPathInUSEnglishLocale(keyPath);
    const QVariant localeText = defaultValueForKeyPathInCurrentLocale(keyPath);
    if (!NSKeyValueCoding::isNil(localeText)) text = localeText;
    const QVariant selectedText = valueForKeyPathInSelectedUserLocalization(keyPath);
    if (!NSKeyValueCoding::isNil(selectedText)) text = selectedText;
    try {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        mRequestedKeyPaths.insert(keyPath);
    } catch (const std::exception &) {
        // Noting the request is bookkeeping; the text is answered regardless.
    }
    return text;
}

QVariant UILocalLanguageController::valueForKey(const QString &key) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mRequestedKeyPaths.insert(key);
    return QVariant();
}

QVariant UILocalLanguageController::valueForUndefinedKey(const QString &key) {
    // The answer is a marker text, not nil: key "foo" gives "valueForUndefinedKey:foo".
    return QStringLiteral("valueForUndefinedKey:%1").arg(key);
}

QVariant UILocalLanguageController::defaultValueForKeyPathInUSEnglishLocale(const QString &keyPath) const {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // A missing key gives an invalid QVariant, which is the nil that callers test for.
    return mNibDefaults.value(keyPath);
}

QVariant UILocalLanguageController::defaultValueForKeyPathInCurrentLocale(const QString &) const { return QVariant(); }

QVariant UILocalLanguageController::valueForKeyPathInSelectedUserLocalization(const QString &keyPath) const {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mCurrent.value(keyPath);
}

QVariantMap UILocalLanguageController::defaultsDictionaryForUSEnglishLocalization() const { return nibDefaults(); }

QString UILocalLanguageController::defaultsForUSEnglishLocalization() const {
    return NSUIDesignCodes::codeStringFromDictionary(defaultsDictionaryForUSEnglishLocalization());
}

void UILocalLanguageController::actionResetLanguageToDefaultUSEnglishLocalization(QObject *) {
    // Resetting makes a copy of the defaults the whole selection, so every defaulted ID is
    // announced; defaults recorded after the reset are not part of that selection.
    setSettingsDictionary(defaultsDictionaryForUSEnglishLocalization());
}

QVariant UILocalLanguageController::respondsToKeyPathSelectorOrNil(const QString &keyPath) {
    // A member that exists but answers nil also gives nil here, so valueForKeyPath moves on to the
    // texts.
    return ZeroArgumentAnswer(this, keyPath).value_or(QVariant());
}

// ---- defaults --------------------------------------------------------------------------------

bool UILocalLanguageController::recordKeyPath(const QString &keyPath, const QVariant &defaultObjectValue) {
    if (NSKeyValueCoding::isNil(defaultObjectValue)) return false;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The first default wins; a duplicate leaves the stored one and answers false.
    if (mNibDefaults.contains(keyPath)) return false;
    mNibDefaults.insert(keyPath, defaultObjectValue);
    return true;
}

bool UILocalLanguageController::recordUIElementObjectKeyPathWithSelector(QObject *element, const QString &keyPath,
                                                                        const QString &selector) {
    const std::optional<QVariant> answer = ZeroArgumentAnswer(element, selector);
    if (!answer) return false;
    // The answer is true once the element has answered, even when recordKeyPath keeps an existing
    // default or refuses nil, so addObserver's loop stops at the first selector the element
    // answers.
    recordKeyPath(keyPath, *answer);
    return true;
}

bool UILocalLanguageController::recordUIElementObjectKeyPath(QObject *element, const QString &keyPath) {
    const QString selector = selectorFromKeyPath(keyPath);
    // A null selector comes only from an empty key path.
    return !selector.isNull() && recordUIElementObjectKeyPathWithSelector(element, keyPath, selector);
}

QString UILocalLanguageController::selectorFromKeyPath(const QString &keyPath) {
    if (keyPath.isEmpty()) return QString();
    // Without a dot, lastIndexOf gives -1 and mid(0) keeps the whole text: "app.panel.title" gives
    // "title", and "title" stays "title".
    return keyPath.mid(keyPath.lastIndexOf(u'.') + 1);
}

void UILocalLanguageController::addObserver(QObject *observer, const QString &keyPath, unsigned options,
                                            void *context) {
    try {
        const std::optional<QVariant> bound = ZeroArgumentAnswer(observer, QStringLiteral("object"));
        if (QObject *element = bound ? NSKeyValueCoding::objectFromVariant(*bound) : nullptr) {
            // For the ID "app.panel.title" bound to "text", the element is asked for "title",
            // "title", "stringValue" and then "text"; the first answer ends the search.
            QStringList selectors{selectorFromKeyPath(keyPath), QStringLiteral("title"), QStringLiteral("stringValue")};
            if (const std::optional<QVariant> property = ZeroArgumentAnswer(observer, QStringLiteral("boundProperty")))
                selectors.append(property->toString());
            for (const QString &selector : selectors)
                if (recordUIElementObjectKeyPathWithSelector(element, keyPath, selector)) break;
        }
    } catch (const std::exception &) {
        // A default that cannot be captured is simply not recorded; the binding goes ahead.
    }
    // Registration follows the capture, so the default exists before the observer's first read,
    // and it sits outside the try so that it happens even when the capture throws.
    NSObject::addObserver(observer, keyPath, options, context);
}

// ---- selecting a localisation ----------------------------------------------------------------

QString UILocalLanguageController::rootKeyForKeyPath(const QString &keyPath) {
    const qsizetype dot = keyPath.indexOf(u'.');
    // "app.panel.title" gives "app", and a text without a dot is its own root key.
    return dot < 0 ? keyPath : keyPath.left(dot);
}

QSet<QString> UILocalLanguageController::rootKeysForAllKeyPaths(const QSet<QString> &keyPaths) {
    QSet<QString> rootKeys;
    for (const QString &keyPath : keyPaths) rootKeys.insert(rootKeyForKeyPath(keyPath));
    return rootKeys;
}

void UILocalLanguageController::willChangeValuesForAllRootKeys(const QSet<QString> &rootKeys) {
    for (const QString &rootKey : rootKeys) willChangeValueForKey(rootKey);
}

void UILocalLanguageController::didChangeValuesForAllRootKeys(const QSet<QString> &rootKeys) {
    for (const QString &rootKey : rootKeys) didChangeValueForKey(rootKey);
}

void UILocalLanguageController::willChangeValuesForAllKeyPaths(const QSet<QString> &keyPaths) {
    willChangeValuesForAllRootKeys(rootKeysForAllKeyPaths(keyPaths));
    // The notification follows the root-key sends.
    NSNotificationCenter::defaultCenter().postNotificationName(UILocalLanguageControllerWillChangeLanguage, this);
}

void UILocalLanguageController::didChangeValuesForAllKeyPaths(const QSet<QString> &keyPaths) {
    didChangeValuesForAllRootKeys(rootKeysForAllKeyPaths(keyPaths));
    NSNotificationCenter::defaultCenter().postNotificationName(UILocalLanguageControllerDidChangeLanguage, this);
}

bool UILocalLanguageController::setSettingsDictionary(const QVariantMap &settings) {
    QSet<QString> affected;
    for (auto entry = settings.keyBegin(); entry != settings.keyEnd(); ++entry) affected.insert(*entry);
    // The affected IDs are the union of the new and old keys, so an ID dropped from the selection
    // is announced too as it falls back to its default: old {"a.x"} and new {"b.y"} give sends for
    // "a" and "b".
    for (const QString &keyPath : current().keys()) affected.insert(keyPath);
    willChangeValuesForAllKeyPaths(affected);
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        // The selection is replaced as a whole under the lock, while the will/did sends around it
        // run unlocked.
        mCurrent = settings;
    }
    didChangeValuesForAllKeyPaths(affected);
    return true;
}

QVariantMap UILocalLanguageController::currentSettingsDictionary(bool) { return current(); }

QString UILocalLanguageController::currentSettingsDictionaryName() {
    // The system locale en_US gives "UI for en_US".
    return QStringLiteral("UI for %1").arg(currentLocaleID());
}

QString UILocalLanguageController::currentLocaleID() { return QLocale::system().name(); }

NS_REGISTER_NIB_SINGLETON(UILocalLanguageController);
NS_REGISTER_NIB_SINGLETON(UFLocalLanguageController);
