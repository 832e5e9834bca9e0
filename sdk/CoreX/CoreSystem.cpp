/*
 * Answers the system version from Gestalt, cached in an atomic where 0 means not yet known, and
 * compares it with a CoreSystemName by plain integer order.
 */
#include <CoreX/CoreSystem.h>

#include <atomic>

#include <Carbon/Carbon.h>
#include <CoreX/CFBaseDLL.h>
#include <CoreX/CoreMachDebugLog.h>

namespace {

// Concurrent first calls may both ask Gestalt; they store the same answer.
constinit std::atomic<SInt32> cachedGestaltVersionValue{0};

}  // namespace

SInt32 CoreSystem::GetVersion() {
    SInt32 version = cachedGestaltVersionValue.load(std::memory_order_acquire);
    if (version != 0) return version;
    SInt32 cachedGestaltVersion = 0;
    // A failed query is not stored, so the next call asks again.
    if (VERIFY_OSERR(Gestalt(gestaltSystemVersion, &cachedGestaltVersion)) != noErr) return 0;
    cachedGestaltVersionValue.store(cachedGestaltVersion, std::memory_order_release);
    return cachedGestaltVersion;
}

bool CoreSystem::IsEarlierThanRevision(const CoreSystemName &revision) {
    // With the 0 answered after a failure, every positive revision counts as later and IsAtLeast
    // is false; 0x1090 against 0x1070 is not earlier.
    return GetVersion() < revision.mVersion;
}

bool CoreSystem::IsAtLeast(const CoreSystemName &revision) { return GetVersion() >= revision.mVersion; }

bool CoreSystem::SystemFrameworkHasFunction(CFStringRef framework, CFStringRef function) {
    if (framework == nullptr || function == nullptr) return false;
    T_CFBaseDLL<I_CFBundleDLL> handle(framework);
    if (!handle.LoadSystemFramework()) return false;
    return handle.FunctionPointerForName(function) != nullptr;
}
