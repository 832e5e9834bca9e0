/*
 * Checks that CFHolder keeps CoreFoundation retain counts balanced. retain() adds a reference and
 * adopt() takes over one already owned. Copies add one reference, moves pass it on without
 * changing the count, and reset, release or destruction give references back. Each test reads
 * CFGetRetainCount after every step and finally releases the reference the test made itself.
 */
#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFString.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

CFStringRef MakeString() { return CFStringCreateWithCString(nullptr, "held", kCFStringEncodingUTF8); }

TEST(CFHolder, EveryWayOfHoldingEndsWithTheCountItStartedWith) {
    CFStringRef string = MakeString();
    ASSERT_EQ(CFGetRetainCount(string), 1);
    {
        CFHolder<CFStringRef> kept = CFHolder<CFStringRef>::retain(string);
        EXPECT_EQ(CFGetRetainCount(string), 2);
        CFHolder<CFStringRef> copy = kept;
        EXPECT_EQ(CFGetRetainCount(string), 3);
        // A move leaves the source empty and the count unchanged, so copy holds nothing from here
        // on.
        CFHolder<CFStringRef> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved.get(), string);
        EXPECT_EQ(CFGetRetainCount(string), 3);
        std::vector<CFHolder<CFStringRef>> many(4, kept);
        EXPECT_EQ(CFGetRetainCount(string), 7);
        moved = kept;  // assigning what is already held
        EXPECT_EQ(CFGetRetainCount(string), 7);
        kept.reset();
        EXPECT_EQ(CFGetRetainCount(string), 6);
    }
    // Leaving the scope destroys moved and the four vector elements, while copy and kept are
    // already empty, so 6 - 5 leaves only the test's own reference.
    EXPECT_EQ(CFGetRetainCount(string), 1);
    CFRelease(string);
}

TEST(CFHolder, AnExceptionBetweenACopyAndItsUseLeaksNothing) {
    // The test keeps a reference of its own, so the one adopted can be counted: the unwinding
    // gives it back.
    CFStringRef string = MakeString();
    ASSERT_EQ(CFGetRetainCount(string), 1);
    EXPECT_THROW(
        {
            CFHolder<CFStringRef> adopted = CFHolder<CFStringRef>::adopt(CFStringRef(CFRetain(string)));
            ASSERT_EQ(CFGetRetainCount(string), 2);
            throw std::runtime_error("a stage raised");
        },
        std::runtime_error);
    EXPECT_EQ(CFGetRetainCount(string), 1);
    CFRelease(string);
}

TEST(CFHolder, ReleaseHandsTheReferenceBackAndNullIsFine) {
    CFHolder<CFStringRef> adopted = CFHolder<CFStringRef>::adopt(MakeString());
    CFStringRef mine = adopted.release();
    EXPECT_FALSE(adopted);
    EXPECT_EQ(CFGetRetainCount(mine), 1);
    CFRelease(mine);
    // retain(nullptr) gives an empty holder, and copying one empty holder into another keeps it
    // empty without touching any count.
    CFHolder<CFStringRef> none = CFHolder<CFStringRef>::retain(nullptr), other;
    none = other;
    EXPECT_EQ(none.get(), nullptr);
}

}  // namespace
