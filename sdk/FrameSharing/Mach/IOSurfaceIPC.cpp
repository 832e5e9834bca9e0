/*
 * Creates globally visible IOSurfaces and converts between local surface IDs and the Mach ports
 * that carry a surface to another process. A port from remotingSurfaceIDFromLocalIOSurfaceID is a
 * right the caller holds. The two lookups from a port consume it, and deallocateRemotingSurfaceID
 * drops it unused. The client identifier is a bitwise hash of a string's bytes.
 */
#include <CoreFoundation/CFHolder.h>
#include <FrameSharing/Mach/IOSurfaceIPC.h>

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>
#include <Mach/port.h>

#include <cmath>

const uint32_t IOSurfaceConnectionClientID_ConstSeedValue = 0;

uint32_t IOSurfaceIPC::surfaceBytesPerElementFromSurfacePixelFormat(uint32_t) { return 4; }

IOSurfaceRef IOSurfaceIPC::globalSurfaceWithSizePixels(float width, float height, uint32_t format) {
    // The test is written as a negated range so that NaN, which fails every comparison, is refused
    // too. Sizes are truncated, so 1920.7 becomes 1920.
    if (!(width >= 1.0f && height >= 1.0f && width < 65536.0f && height < 65536.0f)) return nullptr;
    const int32_t values[4] = {int32_t(width), int32_t(height), int32_t(surfaceBytesPerElementFromSurfacePixelFormat(format)),
                               int32_t(format)};
    const auto properties = CFHolder<CFMutableDictionaryRef>::adopt(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (!properties) return nullptr;
    const CFStringRef keys[4] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfaceBytesPerElement, kIOSurfacePixelFormat};
    for (int i = 0; i < 4; ++i) {
        // A zero format leaves the pixel-format key out. The bytes per element are still set,
        // always to 4.
        if (i == 3 && format == 0) break;
        const auto number = CFHolder<CFNumberRef>::adopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &values[i]));
        CFDictionarySetValue(properties.get(), keys[i], number.get());
    }
    CFDictionarySetValue(properties.get(), kIOSurfaceIsGlobal, kCFBooleanTrue);
    // The caller owns the created surface.
    return IOSurfaceCreate(properties.get());
}

uint32_t IOSurfaceIPC::remotingSurfaceIDFromLocalIOSurfaceID(uint32_t surfaceID) {
    if (surfaceID == 0) return 0;
    const auto surface = CFHolder<IOSurfaceRef>::adopt(IOSurfaceLookup(surfaceID));
    if (!surface) return 0;
    return IOSurfaceCreateMachPort(surface.get());
}

bool IOSurfaceIPC::deallocateRemotingSurfaceID(uint32_t port) {
    if (port != 0) mach_port_deallocate(mach_task_self(), port);
    return true;
}

uint32_t IOSurfaceIPC::localIOSurfaceIDFromRemotingSurfaceID(uint32_t port) {
    if (port == 0) return 0;
    uint32_t surfaceID = 0;
    if (const auto surface = CFHolder<IOSurfaceRef>::adopt(IOSurfaceLookupFromMachPort(port)))
        surfaceID = IOSurfaceGetID(surface.get());
    // The port is consumed even when no surface came from it.
    mach_port_deallocate(mach_task_self(), port);
    return surfaceID;
}

IOSurfaceRef IOSurfaceIPC::surfaceFromRemotingSurfaceID(uint32_t port) {
    if (port == 0) return nullptr;
    IOSurfaceRef surface = IOSurfaceLookupFromMachPort(port);
    mach_port_deallocate(mach_task_self(), port);
    return surface;
}

uint64_t IOSurfaceConnectionClientID::uniqueIdentifierWithString(const std::optional<std::string> &string) {
    if (!string.has_value()) return 0;
    uint32_t crc = IOSurfaceConnectionClientID_ConstSeedValue;
    // Each byte enters the top eight bits and is shifted out one bit at a time, with the constant
    // XORed in whenever the top bit was set. A string made only of zero bytes gives 0, the same as
    // an empty or missing one.
    for (unsigned char byte : *string) {
        crc ^= uint32_t(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // The value always fits in 32 bits, even though the return type is 64-bit.
    return crc;
}
