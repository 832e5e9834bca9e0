// The window-image device's parts without a display: the aspect fit and the owner list from
// window information.
#include <VDig/Devices/UWindrakeWindow.h>

#include <CoreFoundation/CFNumber.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The expected rects follow from scaling by the smaller of the two ratios and centring: 1280x720
// scales by 0.5 to 640x360 with y = (480 - 360) / 2 = 60, 300x600 scales by 0.8 to 240x480 with x
// = 200, and 64x48 is enlarged tenfold to fill the frame exactly.
TEST(WindrakeFitImageRect, ImagesKeepTheirAspectCentredInTheFrame) {
    struct Case {
        double w, h;
        CGRect expected;
    } cases[] = {
        {1280, 720, CGRectMake(0, 60, 640, 360)},
        {300, 600, CGRectMake(200, 0, 240, 480)},
        {640, 480, CGRectMake(0, 0, 640, 480)},
        {64, 48, CGRectMake(0, 0, 640, 480)},
    };
    for (const Case &c : cases) {
        const CGRect r = WindrakeFitImageRect(640, 480, c.w, c.h);
        EXPECT_TRUE(CGRectEqualToRect(r, c.expected)) << c.w << "x" << c.h;
    }
    // An image with zero width yields CGRectNull rather than an empty rect.
    EXPECT_TRUE(CGRectIsNull(WindrakeFitImageRect(640, 480, 0, 10)));
}

// Returns a new dictionary that the caller must release. A null owner leaves the owner-name key
// out entirely, while the sharing state is always set.
CFDictionaryRef WindowInfo(const char *owner, long long sharing) {
    CFMutableDictionaryRef info = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    if (owner != nullptr) {
        CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, owner, kCFStringEncodingUTF8);
        CFDictionarySetValue(info, kCGWindowOwnerName, name);
        // The dictionary retains the string through the CFType callbacks, so the local reference
        // can go; the number below is handled the same way.
        CFRelease(name);
    }
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberLongLongType, &sharing);
    CFDictionarySetValue(info, kCGWindowSharingState, number);
    CFRelease(number);
    return info;
}

// Of the eight entries, only "Editor" (sharing 1) and "Paint" (sharing 2) are expected to survive.
// The repeat of "Editor", the sharing-0 window, the entry without an owner and the three system
// owners are all left out.
TEST(UWindrakeWindow, OwnersAreListedOnceInOrderWithoutTheSystemsOwn) {
    std::vector<CFDictionaryRef> infos = {
        WindowInfo("Editor", 1),  WindowInfo("Dock", 1),   WindowInfo("Paint", 2), WindowInfo("Editor", 1),
        WindowInfo("Hidden", 0),  WindowInfo(nullptr, 1), WindowInfo("SystemUIServer", 1),
        WindowInfo("Window Server", 1),
    };
    CFArrayRef array = CFArrayCreate(kCFAllocatorDefault, reinterpret_cast<const void **>(infos.data()),
                                     CFIndex(infos.size()), &kCFTypeArrayCallBacks);
    UWindrakeWindow owners;
    owners.UpdateWindowOwnerListFromWindowInfo(array);
    // Feeding the same list twice must not duplicate entries, so the count still reads 2.
    owners.UpdateWindowOwnerListFromWindowInfo(array);
    ASSERT_EQ(owners.GetNumberOfUniqueWindowOwners(), 2u);
    std::string name;
    EXPECT_TRUE(owners.GetWindowOwnerAtIndex(0, name));
    EXPECT_EQ(name, "Editor");
    EXPECT_TRUE(owners.GetWindowOwnerAtIndex(1, name));
    EXPECT_EQ(name, "Paint");
    EXPECT_FALSE(owners.GetWindowOwnerAtIndex(2, name));
    // A failed lookup also empties the output string.
    EXPECT_EQ(name, "");
    EXPECT_EQ(owners.CopyWindowOwnerImage(5), nullptr);
    CFRelease(array);
    // Each info came from a Create call and the array took its own retains, so both the array and
    // the infos are released.
    for (CFDictionaryRef info : infos) CFRelease(info);
}

}  // namespace
