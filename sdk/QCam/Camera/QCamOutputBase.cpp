/*
 * Implements the sink's write protocol over reference-counted CVFrames. LockFrameBuffer picks a
 * frame this buffer made that nobody else still holds, or makes a new black one, and the writer
 * fills it through an alias record. Release tags and stamps that frame, and MakeCurrent points
 * m_buffer at its pixels and advances m_sequence. GetFormat allocates the first frame only when
 * asked, and AdoptFrame installs a camera frame as current without a copy. Records here never own
 * pixels, so each record that pointed into a frame has its pixel pointer cleared before it goes
 * away.
 */
#include <QCam/Camera/QCamOutputBase.h>

#include <QCam/Camera/QCamDefaultCaptureFormat.h>

#include <Mach/mach_time.h>

#include <utility>

namespace {
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kBlackChroma = 128;
}  // namespace

void QCamAliasFrameRecord(Q_2vuy_buffer &to, const Q_2vuy_buffer &from) {
    // The record is plain data plus a non-owning pixel pointer: an alias never frees.
    to.SetFormat(from);
    to._PixelData = from._PixelData;
    to._PixelDataSize = from._PixelDataSize;
}

QCamOutputBase::QCamOutputBase() { m_format.SetFormat(QCamDefaultCaptureFormat::Get().format); }

// Works through the virtual lock and release, so it fills whatever frame the concrete sink hands
// out. A failed lock returns false with nothing filled.
bool QCamOutputBase::EraseOutputBlack() {
    Q_2vuy_buffer frame;
    const bool locked = LockFrameBuffer(frame);
    if (!locked) return locked;
    frame.FillYUV(kBlackLuma, kBlackChroma, kBlackChroma);
    const bool released = ReleaseFrameBuffer(frame, 0);
    // The record only aliased the sink's pixels.
    frame._PixelData = nullptr;
    return released;
}

// The destructor body runs before the members are destroyed, so the record is detached before
// m_frame and m_frames release the pixels it pointed at.
QCamOutputBuffer::~QCamOutputBuffer() {
    // The record only aliases the current frame's pixels.
    m_buffer._PixelData = nullptr;
    m_buffer._PixelDataSize = 0;
}

// Refuses a format whose rows hold fewer than two bytes per pixel. For example, a width of 640
// needs at least 1280 row bytes, and 480 rows then take 1280 × 480 = 614400 bytes. The new frame
// is painted black through a temporary alias whose pointer is cleared before return. The caller
// owns the returned reference.
CVFrameRef QCamOutputBuffer::NewFrame() {
    if (!m_format.IsValid() || m_format._Width <= 0 || m_format._Height <= 0 ||
        m_format._RowBytes < UInt32(m_format._Width) * 2)
        return nullptr;
    CVFrameRef frame = nullptr;
    if (CVFrameCreate(size_t(m_format._Width), size_t(m_format._Height), m_format._PixelFormat, m_format._RowBytes,
                      size_t(m_format._RowBytes) * size_t(m_format._Height), &frame) != kCVReturnSuccess)
        return nullptr;
    Q_2vuy_buffer record;
    record.SetFormat(m_format);
    record._PixelData = CVFrameGetBaseAddressOfPlane(frame, 0);
    record._PixelDataSize = UInt32(CVFrameGetDataSize(frame));
    record.FillYUV(kBlackLuma, kBlackChroma, kBlackChroma);
    record._PixelData = nullptr;
    return frame;
}

// Every field readers see is rebuilt from the frame itself: its row bytes, its matrix (any tag
// other than BT.601 reads as 709) and its pixels. The sequence then moves on so that readers know
// the picture changed.
void QCamOutputBuffer::MakeCurrent(CFHolder<CVFrameRef> frame) {
    m_frame = std::move(frame);
    CVFrameRef current = m_frame.get();
    m_buffer.SetFormat(m_format);
    m_buffer._RowBytes = UInt32(CVFrameGetBytesPerRowOfPlane(current, 0));
    m_buffer._Matrix = CVFrameGetTag(current).matrix == CVYCbCr::Matrix::BT601 ? UInt16(kQTMatrix_ITU_R_601_4)
                                                                               : UInt16(kQTMatrix_ITU_R_709_2);
    m_buffer._PixelData = CVFrameGetBaseAddressOfPlane(current, 0);
    m_buffer._PixelDataSize = UInt32(CVFrameGetDataSize(current));
    ++m_sequence;
}

bool QCamOutputBuffer::GetFormat(Q_2vuy_format &outFormat) {
    if (!m_frame) {
        // A format without rows, or a failed allocation, leaves no frame, and GetFormat still
        // answers true. The first frame also goes into m_frames so that a later lock can fill it
        // again.
        CFHolder<CVFrameRef> first = CFHolder<CVFrameRef>::adopt(NewFrame());
        if (first) {
            CVFrameSetTag(first.get(), {m_format._Matrix == kQTMatrix_ITU_R_601_4 ? CVYCbCr::Matrix::BT601
                                                                                  : CVYCbCr::Matrix::BT709,
                                        CVYCbCr::Range::Video});
            CVFrameSetID(first.get(), CVFrameNextID());
            CVFrameSetCaptureTime(first.get(), mach_absolute_time());
            m_frames.push_back(first);
            MakeCurrent(std::move(first));
        }
    }
    outFormat.SetFormat(m_format);
    return true;
}

bool QCamOutputBuffer::GetFrameBuffer(Q_2vuy_buffer &outFrame) {
    // Before any frame exists the alias has no pixels, so it is reported as unallocated.
    QCamAliasFrameRecord(outFrame, m_buffer);
    return outFrame.IsAllocated();
}

bool QCamOutputBuffer::LockFrameBuffer(Q_2vuy_buffer &outFrame) {
    if (!m_frame) {
        QCamAliasFrameRecord(outFrame, m_buffer);
        return false;
    }
    // A frame only this buffer holds: no pixel buffer, image or recorder down the way reads it.
    for (size_t i = 0; m_writing == nullptr && i < m_frames.size(); ++i)
        if (CVFrameIsExclusive(m_frames[i].get())) m_writing = m_frames[i].get();
    if (m_writing == nullptr) {
        CFHolder<CVFrameRef> frame = CFHolder<CVFrameRef>::adopt(NewFrame());
        if (!frame) return false;
        // The oldest frame is left to whoever holds it.
        if (m_frames.size() >= kMaximumFrames) m_frames.erase(m_frames.begin());
        m_frames.push_back(frame);
        m_writing = frame.get();
    }
    // The format and matrix come from m_buffer, the current frame's record.
    outFrame.SetFormat(m_buffer);
    outFrame._PixelData = CVFrameGetBaseAddressOfPlane(m_writing, 0);
    outFrame._PixelDataSize = UInt32(CVFrameGetDataSize(m_writing));
    return outFrame.IsAllocated();
}

bool QCamOutputBuffer::Release(const Q_2vuy_buffer &frame, CVFrameRef source) {
    // A record other than the one handed out: the write went elsewhere, nothing to take.
    if (m_writing == nullptr || frame._PixelData != CVFrameGetBaseAddressOfPlane(m_writing, 0)) {
        ++m_sequence;
        return true;
    }
    // Clearing m_writing ends the write, so the next lock searches the frames again.
    CVFrameRef written = std::exchange(m_writing, nullptr);
    // The writer says which matrix its Y'CbCr is in; readers of the frame decode by it.
    CVYCbCr::Tag tag{frame._Matrix == kQTMatrix_ITU_R_601_4 ? CVYCbCr::Matrix::BT601 : CVYCbCr::Matrix::BT709,
                     CVYCbCr::Range::Video};
    // A frame made from a camera frame keeps that frame's id, capture time and range. Otherwise it
    // gets a new id and the current host time.
    if (source != nullptr) {
        CVFrameSetStampsOf(written, source);
        tag.range = CVFrameGetTag(source).range;
    } else {
        CVFrameSetID(written, CVFrameNextID());
        CVFrameSetCaptureTime(written, mach_absolute_time());
    }
    CVFrameSetTag(written, tag);
    MakeCurrent(CFHolder<CVFrameRef>::retain(written));
    return true;
}

bool QCamOutputBuffer::ReleaseFrameBuffer(const Q_2vuy_buffer &frame, int) { return Release(frame, nullptr); }

bool QCamOutputBuffer::ReleaseFrameBufferFrom(const Q_2vuy_buffer &frame, int, CVFrameRef source) {
    return Release(frame, source);
}

bool QCamOutputBuffer::AdoptFrame(CVFrameRef frame) {
    // Refused between a lock and its release, so a locked frame cannot be replaced under its
    // writer. Bytes used must cover row bytes × rows, for example 1280 × 480 for a 640 × 480
    // frame. The adopted frame is not added to m_frames, so the buffer never writes into it.
    if (frame == nullptr || m_writing != nullptr || !m_format.IsValid()) return false;
    const size_t rows = size_t(m_format._Height);
    if (CVFrameGetPixelFormatType(frame) != m_format._PixelFormat || CVFrameGetWidth(frame) != size_t(m_format._Width) ||
        CVFrameGetHeight(frame) != rows || CVFrameGetBytesPerRowOfPlane(frame, 0) != m_format._RowBytes ||
        CVFrameGetBytesUsed(frame) < size_t(m_format._RowBytes) * rows)
        return false;
    MakeCurrent(CFHolder<CVFrameRef>::retain(frame));
    return true;
}
