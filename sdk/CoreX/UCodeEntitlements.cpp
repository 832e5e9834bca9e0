/*
 * Reads the running program's own code signature once and turns it into cached answers. Construct
 * asks the Security framework for the signing and requirement information, keeps both
 * dictionaries, takes the signing identifier from the first and parses the entitlements blob of
 * the second. SetCodeSignedEntitlementsCopy then derives mAllAccess and mNoEntitlements, and every
 * HasAccess query answers from those two flags before it looks at the dictionary.
 */
#include <CoreFoundation/CFHolder.h>
#include <CoreX/UCodeEntitlements.h>

#include <CoreX/CoreSystem.h>
#include <Security/Security.h>

namespace {

// On systems earlier than this revision, SetCodeSignedEntitlementsCopy sets mAllAccess whatever
// the entitlements say.
constexpr CoreSystemName kSystemLion(0x1070);

// Assembles the value most significant byte first, whatever the host byte order is. The caller
// must have checked that four bytes are present.
uint32_t BigEndian32(const UInt8 *bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

}  // namespace

UCodeEntitlements &UCodeEntitlements::sEntitlements() {
    // Never destroyed: a background thread still running while the process exits (a plug-in's
    // reconnection, say) may ask it after static destruction has begun.
    static UCodeEntitlements *const entitlements = new UCodeEntitlements;
    return *entitlements;
}

UCodeEntitlements::UCodeEntitlements() { Construct(); }

UCodeEntitlements::~UCodeEntitlements() = default;

bool UCodeEntitlements::Construct() {
    CFStringRef identifier = nullptr;
    CFDictionaryRef entitlements = nullptr;
    CFHolder<SecCodeRef> code;
    if (SecCodeCopySelf(kSecCSDefaultFlags, code.put()) == errSecSuccess && code) {
        CFHolder<CFDictionaryRef> signing;
        if (SecCodeCopySigningInformation(code.get(), kSecCSSigningInformation, signing.put()) == errSecSuccess) {
            // The dictionary is moved into the member before the identifier is read from it. The
            // borrowed identifier therefore stays alive until SetSignedBundleID retains it, after
            // this scope's holder is gone.
            mSigningInformation = std::move(signing);
            CFTypeRef value = CFDictionaryGetValue(mSigningInformation.get(), kSecCodeInfoIdentifier);
            if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID()) identifier = static_cast<CFStringRef>(value);
        }
        CFHolder<CFDictionaryRef> requirement;
        if (SecCodeCopySigningInformation(code.get(), kSecCSRequirementInformation, requirement.put()) ==
            errSecSuccess) {
            mRequirementInformation = std::move(requirement);
            CFTypeRef blob = CFDictionaryGetValue(mRequirementInformation.get(), kSecCodeInfoEntitlements);
            if (blob != nullptr && CFGetTypeID(blob) == CFDataGetTypeID())
                entitlements = copyEntitlementsDictionaryFromBlobData(static_cast<CFDataRef>(blob));
        }
    }
    // Both setters also run when the signature could not be read. Then both values are null, and
    // the flags give all access because there are no entitlements.
    SetSignedBundleID(identifier);
    SetCodeSignedEntitlementsCopy(entitlements);
    return entitlements != nullptr;
}

CFDictionaryRef UCodeEntitlements::copyEntitlementsDictionaryFromBlobData(CFDataRef blob) {
    if (blob == nullptr || CFGetTypeID(blob) != CFDataGetTypeID()) return nullptr;
    const CFIndex length = CFDataGetLength(blob);
    const UInt8 *bytes = CFDataGetBytePtr(blob);
    // The header is eight bytes, so at least one byte of property list must follow it.
    if (length < 9 || bytes == nullptr) return nullptr;
    if (BigEndian32(bytes) != kSecCodeMagicEntitlement) return nullptr;
    // The stored length counts the header too. A 300-byte blob must say 300, and its list is the
    // 292 bytes from offset 8.
    if (CFIndex(BigEndian32(bytes + 4)) != length) return nullptr;
    // kCFAllocatorNull makes the data borrow the blob's bytes without copying or freeing them.
    // That data is released before return, while blob is still alive.
    const auto xml = CFHolder<CFDataRef>::adopt(
        CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, bytes + 8, length - 8, kCFAllocatorNull));
    if (!xml) return nullptr;
    auto list = CFHolder<CFPropertyListRef>::adopt(
        CFPropertyListCreateFromXMLData(kCFAllocatorDefault, xml.get(), kCFPropertyListImmutable, nullptr));
    if (!list || CFGetTypeID(list.get()) != CFDictionaryGetTypeID()) return nullptr;
    return static_cast<CFDictionaryRef>(list.release());
}

void UCodeEntitlements::SetSignedBundleID(CFStringRef identifier) {
    mSignedBundleID = CFHolder<CFStringRef>::retain(identifier);
    mHasSignedBundleID = identifier != nullptr;
}

CFStringRef UCodeEntitlements::CopySignedBundleID() const {
    return CFHolder<CFStringRef>(mSignedBundleID).release();
}

void UCodeEntitlements::SetCodeSignedEntitlementsCopy(CFDictionaryRef entitlements) {
    // From here on the object owns the passed dictionary. Passing the dictionary it already holds
    // does not adopt it a second time.
    if (entitlements != mEntitlements.get()) mEntitlements = CFHolder<CFDictionaryRef>::adopt(entitlements);
    // mEntitlements must be set before this call, which reads it. On a newer system, app-sandbox
    // set to true gives mAllAccess false; if the key is absent or false, mAllAccess stays true.
    mAllAccess = CoreSystem::IsEarlierThanRevision(kSystemLion) ||
                 !HasEntitlementAndBooleanValueIsTrue(CFSTR("com.apple.security.app-sandbox"));
    mNoEntitlements = entitlements == nullptr;
}

CFTypeRef UCodeEntitlements::CopyEntitlementKeyValue(CFStringRef key) const {
    if (!mEntitlements || key == nullptr) return nullptr;
    return CFHolder<CFTypeRef>::retain(CFDictionaryGetValue(mEntitlements.get(), key)).release();
}

bool UCodeEntitlements::HasEntitlementAndBooleanValueIsTrue(CFStringRef key) const {
    const auto held = CFHolder<CFTypeRef>::adopt(CopyEntitlementKeyValue(key));
    CFTypeRef value = held.get();
    if (value == nullptr) return false;
    // Only a CFBoolean counts: a number 1 or the string "true" answers false.
    return CFGetTypeID(value) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

bool UCodeEntitlements::HasAccessToAllEntitlements() const { return mAllAccess || mNoEntitlements; }

bool UCodeEntitlements::HasActiveSecuritySandbox() const { return !HasAccessToAllEntitlements(); }

bool UCodeEntitlements::IsSystemLionWithSandboxOrLater() { return !CoreSystem::IsEarlierThanRevision(kSystemLion); }

bool UCodeEntitlements::HasAccessForEntitlement(CFStringRef key) const {
    // For example, a sandboxed program with print set to true has both flags false, so the key
    // decides and HasAccessToPrinting answers true. Without that key it answers false.
    return mAllAccess || mNoEntitlements || HasEntitlementAndBooleanValueIsTrue(key);
}

bool UCodeEntitlements::HasAccessToPrinting() const {
    return HasAccessForEntitlement(CFSTR("com.apple.security.print"));
}

bool UCodeEntitlements::HasActiveSecurityBookmarksAppScope() const {
    return HasAccessForEntitlement(CFSTR("com.apple.security.files.bookmarks.app-scope"));
}

bool UCodeEntitlements::HasAccessToNetworkServer() const {
    return HasAccessForEntitlement(CFSTR("com.apple.security.network.server"));
}

bool UCodeEntitlements::HasAccessToNetworkClient() const {
    return HasAccessForEntitlement(CFSTR("com.apple.security.network.client"));
}

bool UCodeEntitlements::HasAccessToCameraDevice() const {
    return HasAccessForEntitlement(CFSTR("com.apple.security.device.camera"));
}
