/*
 * Decides whether a digitizer may load, from the system version and the host's entitlements: each
 * camera check passes outside a sandbox, and inside one it needs the named entitlements to be
 * true.
 */
#include <VDig/Component/QVDigIsLoadable.h>
#include <CoreFoundation/CFHolder.h>

#include <CoreX/CoreSystem.h>
#include <CoreX/UCodeEntitlements.h>

namespace QVDigIsLoadable {

namespace {

bool Sandboxed() { return UCodeEntitlements::sEntitlements().HasActiveSecuritySandbox(); }

bool EntitlementIsTrue(CFStringRef key) {
    return UCodeEntitlements::sEntitlements().HasEntitlementAndBooleanValueIsTrue(key);
}

}  // namespace

bool IsLoadableSnowLeopardOrNewer() { return CoreSystem::IsAtLeast(CoreSystemName(0x1066)); }

bool IsLoadableMountainLionOrNewer() { return CoreSystem::IsAtLeast(CoreSystemName(0x1080)); }

bool IsLoadableMacCameraEntitlement() {
    return !Sandboxed() || EntitlementIsTrue(CFSTR("com.apple.security.device.camera"));
}

bool IsLoadableNetworkCamera() {
    return !Sandboxed() || (EntitlementIsTrue(CFSTR("com.apple.security.network.client")) &&
                            EntitlementIsTrue(CFSTR("com.apple.security.network.server")));
}

bool IsLoadableSharedMemoryCamera() { return !Sandboxed(); }

bool IsLoadableMachIPCCamera() { return !Sandboxed(); }

// False for a null or non-string identifier, or when no signed bundle identifier can be copied;
// the holder releases the copied one on return.
bool IsLoadableProcessHasSignedBundleIdentifier(CFStringRef identifier) {
    if (identifier == nullptr) return false;
    const auto signedID = CFHolder<CFStringRef>::adopt(UCodeEntitlements::sEntitlements().CopySignedBundleID());
    if (!signedID) return false;
    return CFGetTypeID(identifier) == CFStringGetTypeID() && CFEqual(signedID.get(), identifier);
}

}  // namespace QVDigIsLoadable
