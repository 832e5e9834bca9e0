/*
 * Holds the process-wide tables behind UNibSingleton: the shared instance of each key and whether
 * that instance has had its first init. Every access takes the one recursive mutex from
 * TableMutex. setSharedInstance fills both tables together, and initSharedInstance reads them so
 * that initOnceInstance runs at the first init and initEveryInstance at each init.
 */
#include "UNibSingleton.h"

#include <QHash>

namespace {

// A key stored by setSharedInstance always gets a flag in initialized; a key never stored reads as
// false there and null in instances.
struct Tables {
    QHash<QString, UNibSingleton *> instances;  // never deleted: the instances live until exit
    QHash<QString, bool> initialized;
};

Tables &SharedTables() {
    static Tables *tables = new Tables;  // never destroyed: usable during exit
    return *tables;
}

}  // namespace

// Recursive because allocInit and initSharedInstance hold it while calling the accessors that lock
// it again; a plain mutex would deadlock on that second lock.
std::recursive_mutex &UNibSingleton::TableMutex() {
    static std::recursive_mutex *mutex = new std::recursive_mutex;
    return *mutex;
}

UNibSingleton::UNibSingleton() = default;

UNibSingleton::~UNibSingleton() = default;

void UNibSingleton::initOnceInstance() {}

void UNibSingleton::initEveryInstance() {}

UNibSingleton *UNibSingleton::sharedInstanceForKey(const QString &key) {
    std::lock_guard<std::recursive_mutex> lock(TableMutex());
    return SharedTables().instances.value(key, nullptr);
}

void UNibSingleton::setSharedInstance(const QString &key, UNibSingleton *instance) {
    if (instance == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(TableMutex());
    Tables &tables = SharedTables();
    // The first stored instance keeps the key; a later one is neither stored nor deleted here.
    if (tables.instances.contains(key)) return;
    tables.instances.insert(key, instance);
    tables.initialized.insert(key, false);
}

bool UNibSingleton::sharedInstanceWasInitialized(const QString &key) {
    std::lock_guard<std::recursive_mutex> lock(TableMutex());
    return SharedTables().initialized.value(key, false);
}

void UNibSingleton::setSharedInstanceWasInitialized(const QString &key, bool initialized) {
    std::lock_guard<std::recursive_mutex> lock(TableMutex());
    SharedTables().initialized.insert(key, initialized);
}

UNibSingleton *UNibSingleton::initSharedInstance(const QString &key) {
    std::lock_guard<std::recursive_mutex> lock(TableMutex());
    UNibSingleton *instance = sharedInstanceForKey(key);
    if (instance == nullptr) return nullptr;
    // The flag is set before initOnceInstance runs, so a nested init of the same key from inside
    // that hook skips the once hook.
    if (!sharedInstanceWasInitialized(key)) {
        setSharedInstanceWasInitialized(key, true);
        instance->initOnceInstance();
    }
    instance->initEveryInstance();
    return instance;
}
