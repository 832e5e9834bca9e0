// The old buffers kept after a renewal, over buffers laid out as PipeWire shares them, with a
// consumer that keeps its own mappings of them, as one PipeWire left on its old buffers does.
#include "CameraRetiredBuffers.h"
#include "SharedPipeWireBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using camerabridge::CameraRetiredBuffers;

constexpr uint32_t kFrameBytes = 3 * 4096 + 100;  // not a whole number of pages

struct FakeBuffer : lumora::test::SharedPipeWireBuffer {
    FakeBuffer() : SharedPipeWireBuffer(kFrameBytes) {}
};

using Generation = std::vector<std::unique_ptr<FakeBuffer>>;

Generation Add(CameraRetiredBuffers &retired, size_t count) {
    Generation buffers;
    for (size_t i = 0; i < count; ++i) {
        buffers.push_back(std::make_unique<FakeBuffer>());
        EXPECT_TRUE(buffers.back()->Ok());
        retired.Added(buffers.back()->Pw());
    }
    return buffers;
}

// A renewal as the stream makes it: every buffer removed (then unmapped), new ones added;
// `stuck`: the one numbered so was held for consumers gone.
Generation Renew(CameraRetiredBuffers &retired, Generation &old, const std::vector<uint32_t> &links,
                 uint32_t stuck = UINT32_MAX) {
    for (uint32_t i = 0; i < old.size(); ++i) {
        auto &buffer = old[i];
        retired.Removed(buffer->Pw(), links, i == stuck);
        buffer->UnmapStream();
    }
    return Add(retired, old.size());
}

// A frame written into a new buffer reaches the old buffer of its number through the kept
// pages, once the stream has let go of them, unless a consumer may read that old buffer now: the
// node then sets the new one aside (Reading) and it is not written. A count unchanged while
// kSettleFrames frames went out, or ticks of the node's clock passed while it starved (nothing
// out, buffers set aside for old buffers read: Idle), counts as unread: counted by frames alone,
// with every buffer set aside for counts that consumers gone left on old buffers, no frame went
// out again.
TEST(CameraRetiredBuffers, WritesEachFrameIntoTheOldBufferOfItsNumberUnlessAConsumerReadsIt) {
    enum class Settled { No, ByFrames, ByStarvedTicks };
    struct Case {
        const char *what;
        uint32_t busyAtRenewal;  // the old buffer's count as the stream removes it
        bool stuck;              // held for consumers gone then
        uint32_t busyAtWrite;    // and its count as the new one is written
        Settled settled;         // kSettleFrames frames, or ticks of a starved node, since it last changed
        bool written;
    } const cases[] = {
        {"free throughout", 0, false, 0, Settled::No, true},
        {"kept by a consumer gone", 1, true, 1, Settled::No, true},
        {"kept by a consumer gone, sent last: one that stays may hold it", 1, true, 1, Settled::No, false},
        {"kept by a consumer gone, sent last, and 30 frames went out", 1, true, 1, Settled::ByFrames, true},
        {"kept by a consumer gone, sent last, and 30 ticks of a starved node", 1, true, 1, Settled::ByStarvedTicks,
         true},
        {"read by a consumer", 0, false, 1, Settled::No, false},
        {"read by a consumer, and kept by one gone", 1, true, 2, Settled::No, false},
        {"held by a consumer as it went, given back", 1, false, 0, Settled::No, true},
        {"held by a consumer as it went, still held", 1, false, 1, Settled::No, false},
        {"kept by a consumer negotiated anew as it went", 1, false, 1, Settled::ByFrames, true},
        {"kept by a consumer negotiated anew as it went, and 30 ticks of a starved node", 1, false, 1,
         Settled::ByStarvedTicks, true},
        {"kept by a consumer negotiated anew since", 0, false, 1, Settled::ByFrames, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CameraRetiredBuffers retired;
        Generation old = Add(retired, 4);
        for (uint32_t i = 0; i < 4; ++i) old[i]->Write(uint8_t(i), i);
        // Sent last before the renewal: 0, 1, then 2 for the cases saying so.
        const bool sentLast = std::string(c.what).find("sent last") != std::string::npos;
        for (uint32_t i = 0; i < (sentLast ? 3u : 2u); ++i) retired.Mirror(old[i]->Pw());
        old[2]->Busy() = c.busyAtRenewal;
        Generation now = Renew(retired, old, {6, 7}, c.stuck ? 2 : UINT32_MAX);
        EXPECT_EQ(retired.Kept(), 4u);
        old[2]->Busy() = c.busyAtWrite;
        if (c.settled != Settled::No) {
            // Frames of other numbers go out meanwhile, or the node's clock ticks while it
            // starves; until then it stays read.
            EXPECT_TRUE(retired.Reading(now[2]->Pw()));
            for (unsigned frame = 0; frame < CameraRetiredBuffers::kSettleFrames; ++frame) {
                EXPECT_TRUE(retired.Reading(now[2]->Pw())) << "before period " << frame;
                if (c.settled == Settled::ByStarvedTicks) {
                    retired.Idle();
                    continue;
                }
                now[3]->Write(uint8_t(frame), frame);
                retired.Mirror(now[3]->Pw());
            }
        }
        EXPECT_EQ(retired.Reading(now[2]->Pw()), !c.written);
        EXPECT_FALSE(retired.Reading(now[1]->Pw()));
        now[2]->Write(0xAB, 99);
        retired.Mirror(now[2]->Pw());
        EXPECT_EQ(old[2]->Shows(0xAB, 99), c.written);
        EXPECT_TRUE(old[1]->Shows(1, 1)) << "another number written";
        if (c.settled == Settled::ByFrames) {
            EXPECT_EQ(old[3]->Shows(uint8_t(CameraRetiredBuffers::kSettleFrames - 1), CameraRetiredBuffers::kSettleFrames - 1),
                      true);
        }
    }
}

// The old buffers are kept while a link that had formed when they went stays, beside another
// (a consumer alone cannot be left on them), for no one when none had, and however many
// renewals came since.
TEST(CameraRetiredBuffers, KeepsTheOldBuffersWhileALinkFormedBeforeTheRenewalStays) {
    CameraRetiredBuffers retired;
    Generation first = Add(retired, 2);
    Generation second = Renew(retired, first, {});
    EXPECT_EQ(retired.Kept(), 0u) << "kept with no consumer linked";
    Generation alone = Renew(retired, second, {7});
    EXPECT_EQ(retired.Kept(), 0u) << "kept for a consumer alone, which is negotiated first";
    second = std::move(alone);

    Generation third = Renew(retired, second, {1, 2});
    retired.LinkGone(3);
    retired.LinkGone(1);
    EXPECT_EQ(retired.Kept(), 2u) << "let go while link 2 stays";
    third[0]->Write(5, 5);
    retired.Mirror(third[0]->Pw());
    EXPECT_TRUE(second[0]->Shows(5, 5));
    retired.LinkGone(2);
    EXPECT_EQ(retired.Kept(), 0u);

    Generation buffers = std::move(third);
    std::vector<Generation> gone;
    constexpr size_t kRenewals = 20;
    for (size_t i = 0; i < kRenewals; ++i) {
        Generation next = Renew(retired, buffers, {8, 9});
        gone.push_back(std::move(buffers));
        buffers = std::move(next);
    }
    EXPECT_EQ(retired.Kept(), 2 * kRenewals);
    buffers[1]->Write(6, 6);
    retired.Mirror(buffers[1]->Pw());
    EXPECT_TRUE(gone.back()[1]->Shows(6, 6));
    EXPECT_TRUE(gone.front()[1]->Shows(6, 6)) << "the first renewal's buffers, read while its consumers stay";
    retired.Forget();
    EXPECT_EQ(retired.Kept(), 0u);
}

}  // namespace
