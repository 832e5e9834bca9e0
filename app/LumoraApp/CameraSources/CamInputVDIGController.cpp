/*
 * Drives the camera reflecter view from launch to termination and turns what it writes into the
 * controller's output buffer into images that other code can read. On each timer tick the view
 * grabs, the one-second hook runs, and the buffer's current frame is wrapped in a new pixel buffer
 * only when the buffer's frame sequence has moved. A preview CGImage is kept only while the
 * preview is shown or no pixel buffer exists. The pixel buffer, its sequence and the preview image
 * are swapped under one lock, so cameraCIImage and cameraFrameSequence can read them while ticks
 * replace them. A file chosen in the open dialog reaches the view only when its suffix matches one
 * of the listed spellings exactly.
 */
#include "CamInputVDIGController.h"

#include <CoreFoundation/CFHolder.h>
#include <CoreVideo/CVFrame.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/NSUserNotice.h>
#include <QCam/CameraControls/QCamReflecterView.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace {

// QStringList::contains compares case-sensitively here, so only the listed spellings pass:
// "clip.MOV" and "scan.Png" are refused.
const QStringList &OpenPanelTypes() {
    // Images: what the still-image importer reads.
    static const QStringList sTypes = {"mov", "mp4", "MP4", "m4v", "avi",  "wmv",  "flv", "dv",  "pdf", "PDF",
                                       "png", "PNG", "jpg", "JPG", "jpeg", "JPEG", "tif", "TIF", "tiff", "TIFF"};
    return sTypes;
}

}  // namespace

// The format stays zeroed until launch reads the buffer's real one; only the pixel format is
// preset.
CamInputVDIGController::CamInputVDIGController(QObject *parent) : NSObject(parent), mCamOutputClock(0.0) {
    mCamOutputBufferFormat._Width = 0;
    mCamOutputBufferFormat._Height = 0;
    mCamOutputBufferFormat._RowBytes = 0;
    mCamOutputBufferFormat._PixelFormat = kCVPixelFormatType_422YpCbCr8;
}

CamInputVDIGController::~CamInputVDIGController() {
    // The pixel buffer borrows the output buffer's pixels: it goes first.
    setCamPixelBuffer(nullptr);
    setCamOutputImage(nullptr);
}

void CamInputVDIGController::awakeFromNib() {
    if (mCamReflectorView != nullptr) mCamReflectorView->setCamImagePDF(kCamImagePDF);
}

void CamInputVDIGController::applicationDidFinishLaunching(const NSNotification &) {
    mCamOutputBuffer.GetFormat(mCamOutputBufferFormat);
    mCamOutputClock = QCamReflecterView::nowMicroseconds();
    if (mCamReflectorView == nullptr) return;
    mCamReflectorView->cameraGrabBegin(&mCamOutputBuffer, float(kDefaultFrameRate), true);
    mCamReflectorView->loadPreferences();
    const QVariant stored = NSUserDefaults::standardUserDefaults().objectForKey(QString::fromLatin1(kPreviewButtonKey));
    // With nothing stored under the key, the button starts at state 0.
    if (NSButton *button = mCamReflectorView->previewButton()) button->setState(stored.isValid() ? stored.toInt() : 0);
}

void CamInputVDIGController::applicationWillTerminate(const NSNotification &) {
    if (mCamReflectorView != nullptr) {
        mCamReflectorView->cameraGrabEnd();
        mCamReflectorView->savePreferences();
        if (NSButton *button = mCamReflectorView->previewButton())
            NSUserDefaults::standardUserDefaults().setInteger(button->state(), QString::fromLatin1(kPreviewButtonKey));
    }
    // The buffer is erased even when there is no view, so it ends black whether or not grabbing
    // ran.
    mCamOutputBuffer.EraseOutputBlack();
}

void CamInputVDIGController::cameraTimerTick(QObject *) {
    if (mCamReflectorView == nullptr) return;
    mCamReflectorView->cameraGrabTimer(true);
    const double now = QCamReflecterView::nowMicroseconds();
    // The clock is set to the tick's time rather than advanced by one second: with the clock at 0,
    // a tick at 0.99 s does not fire, a tick at 1.02 s fires, and the next second counts from 1.02
    // s.
    if (now - mCamOutputClock > 1.0e6) {
        mCamOutputClock = now;
        mCamReflectorView->oneSecondTimer();
    }
    // A new pixel buffer (and frame sequence) only for a frame the output buffer did not hold
    // before; a sink that does not count (sequence 0) gives a new one every tick.
    const uint64_t output = mCamOutputBuffer.FrameSequence();
    // Example: output sequence 7 with a buffer already made for 7 keeps that buffer; sequence 8,
    // sequence 0, or no buffer (after a failed creation) makes a new one.
    const bool newFrame = output == 0 || output != mCamPixelBufferOutput || camPixelBuffer() == nullptr;
    if (newFrame) {
        // createCameraPixelBuffer hands its reference to the caller; adopting it lets the holder
        // drop that reference at scope end, while setCamPixelBuffer keeps a retain of its own.
        const CFHolder<CVPixelBufferRef> pixelBuffer = CFHolder<CVPixelBufferRef>::adopt(createCameraPixelBuffer());
        setCamPixelBuffer(pixelBuffer.get());
        mCamPixelBufferOutput = output;
    }
    // This is read after the replacement above, so a failed creation (null) counts as no pixel
    // buffer and forces the preview image to be made.
    const bool havePixelBuffer = camPixelBuffer() != nullptr;
    if (isPreviewShown() || !havePixelBuffer) {
        const CFHolder<CGImageRef> image = CFHolder<CGImageRef>::adopt(mCamReflectorView->copyPreviewImageRef());
        setCamOutputImage(image.get());
    } else if (camOutputImage() != nullptr) {
        // Not shown: no stale preview is kept (the view makes its own when it paints).
        setCamOutputImage(nullptr);
    }
    // A repaint is requested only for a new frame, so ticks without one cause no repaint.
    if (newFrame) mCamReflectorView->update();
}

bool CamInputVDIGController::isPreviewShown() const {
    return mCamReflectorView != nullptr && mCamReflectorView->isVisible() && mCamReflectorView->isPreview();
}

uint64_t CamInputVDIGController::cameraFrameSequence() {
    std::lock_guard<std::mutex> guard(mLock);
    return mCamFrameSequence;
}

CIImageRef CamInputVDIGController::cameraCIImage() {
    // The pixel buffer takes precedence and the preview image is the fallback; the result is null
    // when neither exists. Each copy is adopted, so its reference is dropped once the CIImage has
    // been made.
    const CFHolder<CVPixelBufferRef> pixelBuffer = CFHolder<CVPixelBufferRef>::adopt(camPixelBufferCopy());
    if (pixelBuffer) return CIImage::imageWithCVImageBuffer(pixelBuffer.get());
    const CFHolder<CGImageRef> preview = CFHolder<CGImageRef>::adopt(camOutputImageCopy());
    if (!preview) return nullptr;
    return CIImage::imageWithCGImage(preview.get());
}

void CamInputVDIGController::setCameraActive(bool active) {
    if (mCamReflectorView != nullptr) mCamReflectorView->setActivePreview(active);
}

bool CamInputVDIGController::isOpenPanelType(const QString &path) {
    const int dot = int(path.lastIndexOf('.'));
    // A dot inside a folder name is not a suffix: in "/a.b/file" the last dot comes before a '/',
    // so the path is refused. In "name." the suffix is empty, which is not listed.
    if (dot < 0 || path.indexOf('/', dot) >= 0) return false;
    return OpenPanelTypes().contains(path.mid(dot + 1));
}

void CamInputVDIGController::fileOpen(QObject *) {
    QStringList patterns;
    for (const QString &type : OpenPanelTypes()) patterns << "*." + type;
    QFileDialog dialog(nullptr, QStringLiteral("Open"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Movies, documents and images (%1)").arg(patterns.join(' ')));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Cancelling, or accepting with nothing selected, returns without a notice; a non-local URL
    // below does the same.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty()) return;
    const QUrl url = dialog.selectedUrls().first();
    if (!url.isLocalFile()) return;
    const QString path = url.toLocalFile();
    // The dialog's filter may match other spellings of the suffixes.
    if (!isOpenPanelType(path)) {
        CoreMachDebugLog("CamInputVDIGController: \"%s\" is not a type the camera source opens\n",
                         path.toUtf8().constData());
        NSPostUserNotice(tr("Cannot open “%1”: it is not a movie, PDF document or image Lumora opens.")
                             .arg(QFileInfo(path).fileName()));
        return;
    }
    openFileName(path);
}

bool CamInputVDIGController::openFileName(const QString &path) {
    if (mCamReflectorView == nullptr) return false;
    return mCamReflectorView->openFile(path);
}

CVPixelBufferRef CamInputVDIGController::createCameraPixelBuffer() {
    // The buffer shows the output buffer's current frame record (no copy) and keeps it, with
    // its matrix attached: a later write into the output buffer fills another frame.
    CVFrameRef frame = mCamOutputBuffer.CurrentFrame();
    // No current frame, or a failed creation, gives null, which the tick treats as having no pixel
    // buffer.
    if (frame == nullptr) return nullptr;
    CVPixelBufferRef pixelBuffer = nullptr;
    if (CVPixelBufferCreateWithFrame(nullptr, frame, nullptr, &pixelBuffer) != kCVReturnSuccess) return nullptr;
    return pixelBuffer;
}

CVPixelBufferRef CamInputVDIGController::camPixelBuffer() {
    std::lock_guard<std::mutex> guard(mLock);
    return mCamPixelBuffer.get();
}

CVPixelBufferRef CamInputVDIGController::camPixelBufferCopy() {
    std::lock_guard<std::mutex> guard(mLock);
    return CFHolder<CVPixelBufferRef>(mCamPixelBuffer).release();
}

void CamInputVDIGController::setCamPixelBuffer(CVPixelBufferRef pixelBuffer) {
    // The new reference is retained before the lock is taken; the swap then leaves the old
    // reference in `previous`.
    CFHolder<CVPixelBufferRef> previous = CFHolder<CVPixelBufferRef>::retain(pixelBuffer);
    // A buffer over a frame record is that frame: its id is the picture's sequence.
    const CVFrameRef frame = pixelBuffer != nullptr ? CVPixelBufferGetFrame(pixelBuffer) : nullptr;
    // Null stores sequence 0; a buffer over a frame record takes the record's id; any other buffer
    // draws a fresh sequence.
    const uint64_t sequence =
        pixelBuffer == nullptr ? 0 : frame != nullptr ? CVFrameGetID(frame) : CamInputFrame::nextFrameSequence();
    {
        std::lock_guard<std::mutex> guard(mLock);
        previous.swap(mCamPixelBuffer);
        mCamFrameSequence = sequence;
    }
    previous.reset();  // released outside the lock
    // The hook runs after the lock is released, so an override may call the getters, which take
    // the same non-recursive mutex.
    camPixelBufferChanged();
}

CGImageRef CamInputVDIGController::camOutputImage() {
    std::lock_guard<std::mutex> guard(mLock);
    return mCamOutputImage.get();
}

CGImageRef CamInputVDIGController::camOutputImageCopy() {
    std::lock_guard<std::mutex> guard(mLock);
    return CFHolder<CGImageRef>(mCamOutputImage).release();
}

void CamInputVDIGController::setCamOutputImage(CGImageRef image) {
    CFHolder<CGImageRef> previous = CFHolder<CGImageRef>::retain(image);
    {
        std::lock_guard<std::mutex> guard(mLock);
        previous.swap(mCamOutputImage);
    }
    previous.reset();
    camOutputImageChanged();
}

// ---- CamInputVDIGNibbler --------------------------------------------------------------------

CamInputVDIGNibbler::CamInputVDIGNibbler(QWidget *parent) : CamInputBaseNibbler(parent) {}

protocol_CamInputViewController *CamInputVDIGNibbler::viewController() const {
    QObject *controller = nibblerController();
    VERIFY_TEXT(qobject_cast<CamInputVDIGController *>(controller) != nullptr, "self.nibblerController");
    return CamInputBaseNibbler::viewController();
}
