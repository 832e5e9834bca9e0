/*
 * Gives UPersistentObject its default key, key-path list, save and load, each passing the object's
 * QObject to PersistentKeyPaths, and implements the shared registry. The controller is made once
 * through allocInit and starts observing will-finish-launching and will-terminate in
 * initOnceInstance. Each handler copies the live registrations under the lock, then loads or saves
 * each object outside it. loadObject and saveObject catch NSException and std::exception and log
 * them, so one failing object does not end a pass.
 */
#include "UPersistentObjectsController.h"

#include "PersistentKeyPaths.h"

#include <Foundation/NSApplication.h>
#include <Foundation/NSException.h>

#include <dispatch/dispatch.h>

#include <algorithm>
#include <exception>
#include <mutex>

// ---- UPersistentObject ----------------------------------------------------------------------

UPersistentObject::~UPersistentObject() = default;

// Finds the QObject only when the concrete class also derives from QObject; const_cast lets a
// const method answer a non-const pointer.
QObject *UPersistentObject::persistentQObject() const {
    return dynamic_cast<QObject *>(const_cast<UPersistentObject *>(this));
}

QString UPersistentObject::persistenceObjectKey() const {
    const QObject *object = persistentQObject();
    // className comes from the dynamic type, so a subclass named Foo stores under "Foo", not under
    // its base's name; with no QObject the key is null, and the save and load then do nothing.
    return object ? QString::fromLatin1(object->metaObject()->className()) : QString();
}

QString UPersistentObject::safePersistenceObjectKey() const { return persistenceObjectKey(); }

QStringList UPersistentObject::safePersistentObjectKeyPaths() const {
    QStringList keyPaths = persistentObjectKeyPaths().values();
    // Sorting gives the same order on every run, which the set's own iteration order does not
    // promise.
    keyPaths.sort();
    return keyPaths;
}

void UPersistentObject::persistentObjectSaveData() {
    PersistentKeyPaths::persistentObjectSaveKeyPaths(persistentQObject(), safePersistentObjectKeyPaths(),
                                                     safePersistenceObjectKey());
}

void UPersistentObject::persistentObjectLoadData() {
    PersistentKeyPaths::persistentObjectLoadKeyPaths(persistentQObject(), safePersistentObjectKeyPaths(),
                                                     safePersistenceObjectKey());
}

QVariantMap UPersistentObject::persistentObjectDisplayPersistentKeyValues() {
    return PersistentKeyPaths::persistentDictionaryWithValuesForKeyPaths(persistentQObject(),
                                                                         safePersistentObjectKeyPaths());
}

// ---- UPersistentObjectsController -----------------------------------------------------------

namespace {

// For example, method "applicationWillTerminate:" and text "x" log
// "UPersistentObjectsController::applicationWillTerminate: exception:x".
void LogException(const char *method, const QString &what) {
    NSLog(QStringLiteral("UPersistentObjectsController::%1 exception:%2").arg(QLatin1String(method), what));
}

}  // namespace

UPersistentObjectsController::UPersistentObjectsController() = default;

// Removes its observations so the notification center never calls back into a destroyed
// controller.
UPersistentObjectsController::~UPersistentObjectsController() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

UPersistentObjectsController *UPersistentObjectsController::sharedPersistentObjectsController() {
    static std::once_flag once;
    static UPersistentObjectsController *shared = nullptr;
    std::call_once(once, [] {
        // The cast gives null if the instance stored under this class's key is of another class.
        shared = qobject_cast<UPersistentObjectsController *>(allocInit<UPersistentObjectsController>());
    });
    return shared;
}

// Runs only at the first init of the shared instance, so the observers are added once even when
// several nibs init it again.
void UPersistentObjectsController::initOnceInstance() {
    mWasLaunched = false;
    mObjects.reserve(9);
    NSNotificationCenter &center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, "applicationWillFinishLaunching", NSApplicationWillFinishLaunchingNotification, nullptr);
    center.addObserver(this, "applicationWillTerminate", NSApplicationWillTerminateNotification, nullptr);
}

bool UPersistentObjectsController::conformsPersistentObject(QObject *object) const {
    return object != nullptr && dynamic_cast<UPersistentObject *>(object) != nullptr;
}

bool UPersistentObjectsController::wasLaunched() const {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mWasLaunched;
}

void UPersistentObjectsController::setWasLaunched(bool launched) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mWasLaunched = launched;
}

std::vector<QPointer<QObject>> UPersistentObjectsController::snapshot() const {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    std::vector<QPointer<QObject>> members;
    for (const QPointer<QObject> &object : mObjects)
        if (!object.isNull()) members.push_back(object);
    return members;
}

std::vector<QObject *> UPersistentObjectsController::objects() const {
    std::vector<QObject *> members;
    for (const QPointer<QObject> &object : snapshot()) members.push_back(object.data());
    return members;
}

// Objects that are not UPersistentObject are skipped; method names the caller in the log line
// only.
void UPersistentObjectsController::loadObject(QObject *object, const char *method) {
    auto *persistent = dynamic_cast<UPersistentObject *>(object);
    if (persistent == nullptr) return;
    try {
        persistent->persistentObjectLoadData();
    } catch (const NSException &exception) {
        LogException(method, exception.description());
    } catch (const std::exception &exception) {
        LogException(method, QString::fromUtf8(exception.what()));
    }
}

void UPersistentObjectsController::saveObject(QObject *object, const char *method) {
    auto *persistent = dynamic_cast<UPersistentObject *>(object);
    if (persistent == nullptr) return;
    try {
        persistent->persistentObjectSaveData();
    } catch (const NSException &exception) {
        LogException(method, exception.description());
    } catch (const std::exception &exception) {
        LogException(method, QString::fromUtf8(exception.what()));
    }
}

void UPersistentObjectsController::registerPersistentObject(QObject *object, bool restoreIfAlreadyLaunched) {
    if (!conformsPersistentObject(object)) return;
    bool restore = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        // Dead entries are purged at each registration so the list does not grow with destroyed
        // objects.
        mObjects.erase(std::remove_if(mObjects.begin(), mObjects.end(),
                                      [](const QPointer<QObject> &o) { return o.isNull(); }),
                       mObjects.end());
        // An object already listed is not added again, so registering twice is harmless.
        if (std::none_of(mObjects.begin(), mObjects.end(),
                         [object](const QPointer<QObject> &o) { return o.data() == object; }))
            mObjects.emplace_back(object);
        // Before the launch pass mWasLaunched is false, so restore stays false; the object is
        // still listed and that pass loads it.
        restore = mWasLaunched && restoreIfAlreadyLaunched;
    }
    if (!restore) return;
    QPointer<QObject> guarded(object);
    // The guard skips the load if the object is destroyed before the main queue runs the block.
    dispatch_async(dispatch_get_main_queue(), [guarded] {
        if (!guarded.isNull()) loadObject(guarded.data(), "registerPersistentObject:restoreIfAlreadyLaunched:");
    });
}

void UPersistentObjectsController::registerPersistentObject(QObject *object) {
    registerPersistentObject(object, false);
}

void UPersistentObjectsController::unregisterPersistentObject(QObject *object) {
    if (!conformsPersistentObject(object)) return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const auto member = std::find_if(mObjects.begin(), mObjects.end(),
                                     [object](const QPointer<QObject> &o) { return o.data() == object; });
    if (member == mObjects.end()) return;
    // The save runs while mMutex is held and before the entry is erased.
    saveObject(object, "unregisterPersistentObject:");
    // The entry is searched again rather than reusing member, since the save ran with the
    // recursive lock held and a nested call on this thread could change mObjects.
    mObjects.erase(std::find_if(mObjects.begin(), mObjects.end(),
                                [object](const QPointer<QObject> &o) { return o.data() == object; }));
}

void UPersistentObjectsController::registerPersistentObjectShared(QObject *object) {
    if (object != nullptr) sharedPersistentObjectsController()->registerPersistentObject(object);
}

void UPersistentObjectsController::registerPersistentObjectShared(QObject *object, bool restoreIfAlreadyLaunched) {
    if (object != nullptr)
        sharedPersistentObjectsController()->registerPersistentObject(object, restoreIfAlreadyLaunched);
}

void UPersistentObjectsController::unregisterPersistentObjectShared(QObject *object) {
    if (object != nullptr) sharedPersistentObjectsController()->unregisterPersistentObject(object);
}

void UPersistentObjectsController::applicationWillFinishLaunching(const NSNotification &) {
    // Set before the pass, so an object that registers during it with restoreIfAlreadyLaunched
    // true gets a deferred load.
    setWasLaunched(true);
    // The null check covers objects destroyed after the copy was taken.
    for (const QPointer<QObject> &object : snapshot())
        if (!object.isNull()) loadObject(object.data(), "applicationWillFinishLaunching:");
}

void UPersistentObjectsController::applicationWillTerminate(const NSNotification &) {
    // Saves every live registered object; wasLaunched is left as it is.
    for (const QPointer<QObject> &object : snapshot())
        if (!object.isNull()) saveObject(object.data(), "applicationWillTerminate:");
}

// Registers the class so that a nib naming it receives the shared instance from allocInit instead
// of a new object.
NS_REGISTER_NIB_SINGLETON(UPersistentObjectsController);
