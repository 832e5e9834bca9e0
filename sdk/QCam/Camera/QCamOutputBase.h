// QCamOutputBase: the sink into which the camera source switcher (QCamReflecter) writes each
// finished '2vuy' frame; QCamOutputBuffer: its one implementation, holding the output frame
// as a frame record (CoreVideo/CVFrame.h).
//
// Writing is lock, fill, release: LockFrameBuffer hands out a record of a frame to fill (the
// writer fills every row), ReleaseFrameBuffer ends the write and makes that frame the current
// one. Readers get the current frame through GetFrameBuffer (an alias of its pixels) or
// CurrentFrame (the record, with its id, capture time and tag). Lock and release are a
// protocol, not a mutex: the sink is written and read on the main thread only.
//
// A frame record does not change once it is current: a write fills another frame, one that
// nobody down the way holds any more (a pixel buffer or image made over an earlier frame keeps
// showing that frame). A camera frame of the output format that needs no table can be taken
// as it is (AdoptFrame), without a copy.
//
// A frame is allocated when its pixels, data size, width, height and row bytes are all
// non-zero; the buffer allocates the first at the first GetFormat.
//
// Frame sequence: the buffer counts what it holds, 1 once its frame is allocated, one more at
// every ReleaseFrameBuffer and AdoptFrame. A reader that saw the same number saw the same
// pixels, so it need not convert or show them again; a sink that does not count answers 0
// (every read is new).
//
// Black is video-range black: Y 16, Cb 128, Cr 128.
#pragma once

#include <CoreFoundation/CFHolder.h>
#include <CoreG/Frames422/Q_2vuy_buffer.h>
#include <CoreVideo/CVFrame.h>

#include <cstdint>
#include <vector>

class QCamOutputBase {
public:
    // The output format is copied from the default capture format.
    QCamOutputBase();
    virtual ~QCamOutputBase() = default;
    QCamOutputBase(const QCamOutputBase &) = delete;
    QCamOutputBase &operator=(const QCamOutputBase &) = delete;

    virtual bool ReservedQuery1() { return false; }
    virtual bool ReservedQuery2() { return false; }
    // The output format (the sink may allocate its frame first); true when it answers.
    virtual bool GetFormat(Q_2vuy_format &outFormat) = 0;
    // The current frame record (an alias of the sink's pixels): true when it is allocated.
    virtual bool GetFrameBuffer(Q_2vuy_buffer &outFrame) = 0;
    // The record to write into; true when it can be written.
    virtual bool LockFrameBuffer(Q_2vuy_buffer &outFrame) = 0;
    // Ends a write; flag 0 for still and black frames, 1 for movie frames.
    virtual bool ReleaseFrameBuffer(const Q_2vuy_buffer &frame, int flag) = 0;
    // Ends a write of a frame made from the camera frame `source` (through the picture
    // controls' table, or decompressed): the frame keeps the source's id and capture time.
    virtual bool ReleaseFrameBufferFrom(const Q_2vuy_buffer &frame, int flag, CVFrameRef source) {
        (void)source;
        return ReleaseFrameBuffer(frame, flag);
    }
    // Takes `frame` (retained) as the current frame without copying when it has the output
    // format's pixel format, size and row bytes; false, with nothing changed, otherwise (the
    // writer then writes it). Not between a lock and its release.
    virtual bool AdoptFrame(CVFrameRef frame) {
        (void)frame;
        return false;
    }
    // The current frame record (not retained: valid until the next write; retain it to keep
    // it), or null for a sink that keeps none.
    virtual CVFrameRef CurrentFrame() const { return nullptr; }
    // See the top of the file; 0 for a sink that does not count its writes.
    virtual uint64_t FrameSequence() const { return 0; }
    virtual bool ReservedOperation1() { return true; }
    virtual bool ReservedOperation2() { return true; }
    virtual bool ReservedOperation3() { return true; }
    virtual bool ReservedOperation4() { return true; }
    virtual bool ReservedOperation5() { return true; }

    // Lock, fill with black (Y 16, Cb 128, Cr 128), release with flag 0. The lock's result
    // when the lock fails, else the release's.
    bool EraseOutputBlack();

    Q_2vuy_format m_format;
};

class QCamOutputBuffer : public QCamOutputBase {
public:
    // How many frames the buffer keeps for writing: a write while all of them are held down
    // the way fills a new frame, and the oldest is left to its holders.
    static constexpr size_t kMaximumFrames = 4;

    QCamOutputBuffer() = default;
    ~QCamOutputBuffer() override;

    // Allocates the frame with the output format (black) when not yet allocated (a format
    // without rows never allocates), then copies the output format out. True.
    bool GetFormat(Q_2vuy_format &outFormat) override;
    // An alias record of the current frame: true when that record is allocated.
    bool GetFrameBuffer(Q_2vuy_buffer &outFrame) override;
    // A record of a frame to fill: one nobody holds (its pixels are an earlier frame's), or a
    // new one; false before the first frame is allocated or when no memory can be had. Locked
    // again before a release, the same frame.
    bool LockFrameBuffer(Q_2vuy_buffer &outFrame) override;
    // True; the frame locked becomes the current frame, tagged with frame._Matrix, with a new
    // id (CVFrameNextID) and the host time of the release (the sequence moves on).
    bool ReleaseFrameBuffer(const Q_2vuy_buffer &frame, int flag) override;
    bool ReleaseFrameBufferFrom(const Q_2vuy_buffer &frame, int flag, CVFrameRef source) override;
    bool AdoptFrame(CVFrameRef frame) override;
    CVFrameRef CurrentFrame() const override { return m_frame.get(); }
    uint64_t FrameSequence() const override { return m_sequence; }

    // An alias of the current frame's pixels, with the output format and the frame's matrix.
    Q_2vuy_buffer m_buffer;
    uint64_t m_sequence = 0;

private:
    CVFrameRef NewFrame();
    bool Release(const Q_2vuy_buffer &frame, CVFrameRef source);
    void MakeCurrent(CFHolder<CVFrameRef> frame);

    CFHolder<CVFrameRef> m_frame;                 // the current frame
    std::vector<CFHolder<CVFrameRef>> m_frames;  // the frames this buffer made and may fill again
    CVFrameRef m_writing = nullptr;               // one of m_frames, between a lock and its release
};

// Copies the six fields of `from` into `to` without owning the pixels (an alias record).
void QCamAliasFrameRecord(Q_2vuy_buffer &to, const Q_2vuy_buffer &from);
