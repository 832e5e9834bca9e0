// The buffers a renewal took from the camera node, written on while a consumer may still read
// them.
//
// When the node's buffers are made anew (CameraBufferPolicy's renewal), PipeWire 0.3.65
// negotiates the links one after another, and a consumer whose link still waits its turn when
// the first one is done is set idle, which marks its link negotiated without giving it the new
// buffers: its stream keeps its old ones and reads the buffer numbers the node sends in them
// (docs/ARCHITECTURE.md, the camera node). Nothing the node can ask of the daemon changes that
// link short of undoing it, so the node serves such a consumer where it reads: the old buffers'
// memory is kept (a second mapping of the same shared pages, made before the stream lets go of
// them), and each frame written into buffer N is copied into the old buffer N too, with its
// chunk and header, for as long as a link that had formed when they went stays. Only a link
// waiting its turn behind another can be left so: the old buffers are kept only when two links
// or more had formed when they went (a consumer alone is negotiated first, and they would cost
// it a copy of every frame and their memory for nothing).
// - An old buffer is written only while no consumer reading it holds it: its busy count
//   (SPA_META_Busy, shared with the consumers) is at its floor, what stays counted for consumers
//   that will never give it back. Those gone kept what the buffer policy had stuck as it went:
//   its count then is the floor at once, but for the buffers of the kRecent frames sent last
//   before it went: a consumer that stays holds the last frame it read until the next comes, and
//   while every buffer was held none came. (Deferring more starves the node: with 16, every old
//   buffer counted as read after a renewal, and no frame went out.) A consumer whose link is negotiated anew while it holds
//   an old buffer lets go of it without counting itself out: a count that stays above the floor,
//   unchanged while kSettleFrames frames went out, becomes the floor (a consumer on the old
//   buffers gives one back as the next frames come; while no frame goes out, one holding the
//   last it got stays read), and so does one unchanged while kSettleFrames ticks of the node's
//   clock passed once it starved, nothing going out while it held buffers aside for old buffers
//   read (Idle; CameraBufferPolicy::Starved): counted by frames alone, the counts consumers gone
//   left there kept every number read, the node set every buffer aside and no frame went out
//   again. A count that falls lowers the floor.
// - The buffers of a renewal are let go once every link that had formed when they went has
//   gone, and not before, however many renewals came since: a consumer left on the buffers of
//   one renewal can stay on them through the next ones (consumers coming and going while it
//   watches bring one renewal after another), and reads nothing newer.
//
// Called on the bridge's one thread, as the stream's add_buffer and remove_buffer come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

struct pw_buffer;
struct spa_chunk;
struct spa_meta_busy;
struct spa_meta_header;

namespace camerabridge {

class CameraRetiredBuffers {
public:
    static constexpr unsigned kSettleFrames = 30;
    static constexpr size_t kRecent = 4;

    CameraRetiredBuffers() = default;
    ~CameraRetiredBuffers() { Forget(); }
    CameraRetiredBuffers(const CameraRetiredBuffers &) = delete;
    CameraRetiredBuffers &operator=(const CameraRetiredBuffers &) = delete;

    // The stream's add_buffer: buffers come in the order of their numbers, after every one
    // before them was removed. How many old buffers were kept since the last add.
    size_t Added(pw_buffer *buffer);
    // The stream's remove_buffer (its memory still mapped): kept while one of `readers`, the
    // links formed now, stays; `stuck`: held for consumers gone (CameraBufferPolicy). Whether it
    // was kept.
    bool Removed(pw_buffer *buffer, const std::vector<uint32_t> &readers, bool stuck);
    void LinkGone(uint32_t link);
    // Every buffer let go (the stream is gone, or no consumer is linked).
    void Forget();

    // Whether a consumer reads a kept buffer of the number of `buffer` now: the node sets such a
    // buffer aside rather than send it (CameraBufferPolicy).
    bool Reading(const pw_buffer *buffer);
    // After the node wrote `written` (its chunk and header set), before it is queued: the same
    // into each kept buffer of its number that no consumer holds now.
    void Mirror(const pw_buffer *written);

    // A tick of the node's clock while it starves (nothing went out for a while, buffers set
    // aside for old buffers read): it counts as a frame out for the settling of their counts.
    void Idle();

    // Buffers kept.
    size_t Kept() const;

private:
    // A second mapping of shared pages, unmapped at its end.
    struct Mapping {
        void *base = nullptr;
        size_t length = 0;
        Mapping() = default;
        Mapping(Mapping &&other) noexcept;
        Mapping &operator=(Mapping &&other) noexcept;
        ~Mapping();
        // The pages holding [from, from + bytes); empty when they cannot be mapped again.
        static Mapping Of(const void *from, size_t bytes, uintptr_t &start);
    };
    struct Retired {
        uint32_t id = 0;
        Mapping data, shared;  // the frame's bytes; the metas and chunk
        uint8_t *bytes = nullptr;
        uint32_t maxsize = 0;
        spa_chunk *chunk = nullptr;
        spa_meta_header *header = nullptr;
        spa_meta_busy *busy = nullptr;
        uint32_t floor = 0;      // what stays counted for consumers that never give it back
        uint32_t count = 0;      // as last seen
        unsigned unchanged = 0;  // frames gone out since it changed
    };
    // Whether a consumer reads it: its busy count above the floor (which it moves).
    static bool Read(Retired &retired);
    struct Generation {
        std::vector<uint32_t> readers;
        std::vector<Retired> buffers;
    };

    std::map<const pw_buffer *, uint32_t> mIds;
    std::deque<uint32_t> mRecent;  // the numbers of the buffers sent last
    std::deque<Generation> mGenerations;
    bool mRetiring = false;  // removals came since the last add: they go into the newest generation
};

}  // namespace camerabridge
