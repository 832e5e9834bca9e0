/*
 * Maps the QuickTime layer's capture-device listing onto QTCaptureDevice objects and posts
 * connection changes. A process-wide registry keyed by unique id keeps one object per device:
 * deviceFor creates it on first sight and, on every listing, refreshes its name and marks it
 * connected. The registry also keeps the set of ids seen at the last look. refreshConnectedDevices
 * compares a new listing with that set and posts the differences after the registry lock is
 * released. A counted monitor thread calls it every 100 ms between retainMonitor and
 * releaseMonitor. Where both locks are held, the registry lock is taken before a device's lock.
 */
#include <QTKit/QTCaptureDevice.h>

#include <CoreFoundation/CFString.h>
#include <Foundation/NSNotification.h>
#include <QuickTime/CaptureDevices.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>

#include <syslog.h>

using lumora::qt::CaptureControl;
using lumora::qt::CaptureDeviceInfo;

const QString QTMediaTypeVideo = QStringLiteral("vide");
const QString QTMediaTypeMuxed = QStringLiteral("muxx");
const QString QTMediaTypeSound = QStringLiteral("soun");
const QString QTCaptureDeviceWasConnectedNotification = QStringLiteral("QTCaptureDeviceWasConnectedNotification");
const QString QTCaptureDeviceWasDisconnectedNotification =
    QStringLiteral("QTCaptureDeviceWasDisconnectedNotification");
const QString QTCaptureDeviceAttributeWillChangeNotification =
    QStringLiteral("QTCaptureDeviceAttributeWillChangeNotification");
const QString QTCaptureDeviceAttributeDidChangeNotification =
    QStringLiteral("QTCaptureDeviceAttributeDidChangeNotification");
const QString QTCaptureDeviceChangedAttributeKey = QStringLiteral("QTCaptureDeviceChangedAttributeKey");
const QString QTCaptureDeviceAVCTransportControlsAttribute =
    QStringLiteral("QTCaptureDeviceAVCTransportControlsAttribute");
const QString QTCaptureDeviceAVCTransportControlsSpeedKey = QStringLiteral("QTCaptureDeviceAVCTransportControlsSpeedKey");
const QString QTCaptureDeviceAVCTransportControlsPlaybackModeKey =
    QStringLiteral("QTCaptureDeviceAVCTransportControlsPlaybackModeKey");

namespace {

// The registry: one object per device for the whole process, and what the last look saw.
struct Registry {
    std::mutex lock;
    std::map<std::string, QTCaptureDevice *> devices;  // never destroyed
    std::set<std::string> connected;                   // as last posted
    // False until the first refresh. Until then the set is empty, no change is posted, and
    // deviceStoppedDelivering posts for any id.
    bool looked = false;
};
Registry &TheRegistry() {
    // Never deleted, so static destruction at exit cannot destroy it while a detached monitor
    // thread may still use it.
    static Registry *registry = new Registry;  // lives to the end of the process
    return *registry;
}

// Every entry with an empty path gets the same fixed id, and so the same device object.
std::string UniqueIDOf(const CaptureDeviceInfo &info) {
    return info.path.empty() ? std::string("lumora-test-camera") : info.path;
}

// Falls back to the raw bytes when the name cannot be converted or its UTF-8 form does not fit the
// 256-byte buffer, because CFStringGetCString then returns false.
std::string Utf8FromMacRoman(const std::string &name) {
    CFStringRef text = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingMacRoman);
    if (text == nullptr) return name;
    char buffer[256];
    std::string result = CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : name;
    CFRelease(text);
    return result;
}

// Gamma, and any value outside the cases, reaches the final return and maps to
// CaptureControl::Gamma.
CaptureControl ControlOf(QTCaptureImageControl control) {
    switch (control) {
    case QTCaptureImageControl::Brightness: return CaptureControl::Brightness;
    case QTCaptureImageControl::Contrast: return CaptureControl::Contrast;
    case QTCaptureImageControl::Saturation: return CaptureControl::Saturation;
    case QTCaptureImageControl::Gamma: break;
    }
    return CaptureControl::Gamma;
}

// Callers post without holding the registry lock, so observers may call back into the registry.
void PostConnection(QTCaptureDevice *device, bool connected) {
    NSNotificationCenter::defaultCenter().postNotificationName(
        connected ? QTCaptureDeviceWasConnectedNotification : QTCaptureDeviceWasDisconnectedNotification, device);
}

// The monitor thread.
struct Monitor {
    std::mutex lock;
    std::condition_variable wake;
    // Retains not yet released; the thread runs while this is above 0.
    int count = 0;
    std::thread thread;
};
Monitor &TheMonitor() {
    static Monitor *monitor = new Monitor;
    return *monitor;
}

}  // namespace

QTCaptureDevice::QTCaptureDevice(const CaptureDeviceInfo &info)
    : mUniqueID(UniqueIDOf(info)), mName(Utf8FromMacRoman(info.name)), mListedName(info.name) {}

QTCaptureDevice::~QTCaptureDevice() = default;

// Finds or creates the object under the registry lock. The reference into the map stays valid
// because std::map never moves its nodes. Every listed device therefore reads as connected and
// carries its latest listed name.
QTCaptureDevice *QTCaptureDevice::deviceFor(const CaptureDeviceInfo &info) {
    Registry &registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    QTCaptureDevice *&device = registry.devices[UniqueIDOf(info)];
    if (device == nullptr) device = new QTCaptureDevice(info);
    {
        std::lock_guard deviceGuard(device->mLock);
        device->mListedName = info.name;  // a V4L2 node may now hold another camera
        device->mName = Utf8FromMacRoman(info.name);
        device->mConnected = true;
    }
    return device;
}

// Each call takes a fresh listing and marks the listed devices connected. It does not touch the
// registry's set, so only refreshConnectedDevices and deviceStoppedDelivering post notifications.
std::vector<QTCaptureDevice *> QTCaptureDevice::inputDevicesWithMediaType(const QString &mediaType) {
    std::vector<QTCaptureDevice *> devices;
    if (mediaType != QTMediaTypeVideo) return devices;  // no muxed or sound devices here
    for (const CaptureDeviceInfo &info : lumora::qt::ListCaptureDevices()) devices.push_back(deviceFor(info));
    return devices;
}

// A device known earlier but missing from the current listing yields null.
QTCaptureDevice *QTCaptureDevice::deviceWithUniqueID(const QString &uniqueID) {
    for (QTCaptureDevice *device : inputDevicesWithMediaType(QTMediaTypeVideo))
        if (device->uniqueID() == uniqueID) return device;
    return nullptr;
}

QString QTCaptureDevice::uniqueID() const { return QString::fromStdString(mUniqueID); }

QString QTCaptureDevice::localizedDisplayName() const {
    std::lock_guard guard(mLock);
    return QString::fromStdString(mName);
}

bool QTCaptureDevice::hasMediaType(const QString &mediaType) const { return mediaType == QTMediaTypeVideo; }

bool QTCaptureDevice::isConnected() const {
    std::lock_guard guard(mLock);
    return mConnected;
}

// mLock is held throughout, and the device is found again in a fresh listing. err stays
// noDeviceForChannel when the id is not listed; otherwise it takes OpenCaptureSource's status.
bool QTCaptureDevice::open(QTCaptureError *error) {
    std::lock_guard guard(mLock);
    if (mSource) return true;
    OSErr err = noDeviceForChannel;
    for (const CaptureDeviceInfo &info : lumora::qt::ListCaptureDevices()) {
        if (UniqueIDOf(info) != mUniqueID) continue;
        mSource = lumora::qt::OpenCaptureSource(info, err);
        break;
    }
    if (mSource) {
        mConnected = true;
        return true;
    }
    if (error != nullptr) {
        error->code = err;
        error->localizedDescription =
            QStringLiteral("The device \"%1\" could not be opened (%2).").arg(QString::fromStdString(mName)).arg(err);
    }
    return false;
}

void QTCaptureDevice::close() {
    std::lock_guard guard(mLock);
    // The source is destroyed under mLock, so a holder of lockSource cannot lose it mid-use.
    mSource.reset();
}

bool QTCaptureDevice::isOpen() const {
    std::lock_guard guard(mLock);
    return mSource != nullptr;
}

QVariant QTCaptureDevice::attributeForKey(const QString &) const {
    return {};  // no attribute here: in particular no tape transport
}

bool QTCaptureDevice::attributeIsReadOnly(const QString &) const { return true; }

bool QTCaptureDevice::setAttribute(const QVariant &, const QString &) { return false; }

bool QTCaptureDevice::imageControlValue(QTCaptureImageControl control, double &value) const {
    std::lock_guard guard(mLock);
    // A closed device has a null mSource and answers false without asking a source.
    return mSource && mSource->GetControl(ControlOf(control), value);
}

bool QTCaptureDevice::setImageControlValue(QTCaptureImageControl control, double value) {
    std::lock_guard guard(mLock);
    return mSource && mSource->SetControl(ControlOf(control), value);
}

// Returns early only when a look has already been taken and the id was not in the set. This
// happens when a refresh already posted the disconnection or this method already ran. Removing the
// id also stops the next refresh from posting the disconnection again.
void QTCaptureDevice::deviceStoppedDelivering() {
    {
        std::lock_guard guard(mLock);
        mConnected = false;
    }
    Registry &registry = TheRegistry();
    {
        std::lock_guard guard(registry.lock);
        if (registry.connected.erase(mUniqueID) == 0 && registry.looked) return;  // already posted
    }
    PostConnection(this, false);
}

// One listing supplies both the id set and the device objects. deviceFor runs before the registry
// lock is taken because it locks that non-recursive mutex itself. After the first look, listed ids
// absent from the last set are posted as connected and set ids absent from the listing as
// disconnected; for example, last {A,B} and now {B,C} posts C connected, then A disconnected. The
// first look only records the set. Every known device missing from the listing gets mConnected
// cleared.
void QTCaptureDevice::refreshConnectedDevices() {
    const std::vector<CaptureDeviceInfo> listing = lumora::qt::ListCaptureDevices();
    std::vector<std::pair<QTCaptureDevice *, bool>> changes;
    std::set<std::string> now;
    for (const CaptureDeviceInfo &info : listing) now.insert(UniqueIDOf(info));
    std::vector<QTCaptureDevice *> present;
    for (const CaptureDeviceInfo &info : listing) present.push_back(deviceFor(info));
    Registry &registry = TheRegistry();
    {
        std::lock_guard guard(registry.lock);
        if (registry.looked) {
            for (QTCaptureDevice *device : present)
                if (registry.connected.count(device->mUniqueID) == 0) changes.emplace_back(device, true);
            for (const std::string &id : registry.connected)
                if (now.count(id) == 0) changes.emplace_back(registry.devices[id], false);
        }
        registry.connected = now;
        registry.looked = true;
        for (auto &entry : registry.devices)
            if (now.count(entry.first) == 0) {
                std::lock_guard deviceGuard(entry.second->mLock);
                entry.second->mConnected = false;
            }
    }
    for (const auto &change : changes) PostConnection(change.first, change.second);
}

// Only the first retain (count 0 to 1) does any work. It refreshes once while the monitor lock is
// held, then starts the thread.
void QTCaptureDevice::retainMonitor() {
    Monitor &monitor = TheMonitor();
    std::lock_guard guard(monitor.lock);
    if (monitor.count++ > 0) return;
    // Assigning to a joinable std::thread calls std::terminate, so the slot must be empty before
    // the new thread is stored.
    if (monitor.thread.joinable()) monitor.thread.detach();  // a monitor released from its own thread
    refreshConnectedDevices();  // the devices as the session starts
    // Each round waits up to 100 ms or until woken, rechecks the count, and refreshes with the
    // monitor lock released so retain and release are not held up by a listing.
    monitor.thread = std::thread([&monitor] {
        std::unique_lock lock(monitor.lock);
        while (monitor.count > 0) {
            monitor.wake.wait_for(lock, std::chrono::milliseconds(100));
            if (monitor.count == 0) break;
            lock.unlock();
            refreshConnectedDevices();
            lock.lock();
        }
    });
}

// A release at count 0 is ignored. The last release wakes the thread and moves it out under the
// lock, then joins outside it, because the thread needs that lock to see count 0 and exit.
void QTCaptureDevice::releaseMonitor() {
    Monitor &monitor = TheMonitor();
    std::thread finished;
    {
        std::lock_guard guard(monitor.lock);
        if (monitor.count == 0 || --monitor.count > 0) return;
        monitor.wake.notify_all();
        finished = std::move(monitor.thread);
    }
    // A thread cannot join itself, so a last release made on the monitor thread (from an observer)
    // detaches it instead.
    if (finished.joinable() && finished.get_id() != std::this_thread::get_id()) finished.join();
    else if (finished.joinable()) finished.detach();
}
