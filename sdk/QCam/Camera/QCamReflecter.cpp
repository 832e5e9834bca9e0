/*
 * Switches the picture sent to a QCamOutputBase sink between four sources: black, a still file
 * (raster image or first PDF page), the camera and a movie. Stills and movies that cannot draw
 * into the Y'CbCr world are drawn into the ARGB bitmap mStillBitmap first, then converted into the
 * staging frame m2vuyFrame. That frame goes to the sink by lock, copy and release. Camera frames
 * go straight to the sink: adopted, copied through the luma table, decompressed into the staging
 * frame, or drawn as ARGB. m2vuyVersion counts changes to the staging frame, and with the sink's
 * sequence it lets an unchanged still skip rewriting. GrabTick, called each tick, drives the
 * camera and refreshes stills.
 */
#include <CoreFoundation/CFHolder.h>
#include <QCam/Camera/QCamReflecter.h>

#include <CoreG/Drawing/namespace_CoreGraphics_QuartzDrawing.h>
#include <CoreQ/QAspectRatio.h>
#include <CoreQ/QImageDescription.h>
#include <CoreQ/QSGDeviceList.h>
#include <CoreQ/QTImageFile.h>
#include <CoreVideo/CVFrame.h>
#include <CoreX/CoreMachDebugLog.h>
#include <QCam/Camera/QCamDefaultCaptureFormat.h>
#include <QCam/Camera/QCamOutputBase.h>

#include <QMetaObject>
#include <QVariant>

#include <QuickTime/ImageCompression.h>
#include <QuickTime/Movies.h>
#include <QuickTime/QuickDraw.h>
#include <QuickTime/QuickTimeComponents.h>
#include <QuickTime/SequenceGrabber.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Video-range levels: black is Y 16 with Cb and Cr at 128, and white is Y 235. RebuildLookupTable
// stretches the table's 0..255 onto 16..235.
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kWhiteLuma = 235;
constexpr uint8_t kBlackChroma = 128;
// The grey shown around a raster image that does not fill the bitmap, and behind a PDF page.
constexpr float kStillBackgroundGrey = 0.15f;
// The rate GetPaceRate answers when there is no video channel.
constexpr double kIdlePaceRate = 8.0;
// The pacing interval GrabTick sets when the camera stops delivering, so that reopening is retried
// at this pace.
constexpr float kCameraRetrySeconds = 1.0f;
// 'satu': the IIDC saturation feature.
constexpr OSType kIIDCSaturationFeature = 0x73617475;

// The file-system path of a URL; empty when it has none.
std::string PathOf(CFURLRef url) {
    // A path longer than PATH_MAX, or a URL that is not a file, gives an empty string. FileProblem
    // reports an empty path as not a file on this computer.
    if (url == nullptr) return std::string();
    UInt8 buffer[PATH_MAX];
    if (!CFURLGetFileSystemRepresentation(url, true, buffer, CFIndex(sizeof buffer))) return std::string();
    return std::string(reinterpret_cast<const char *>(buffer));
}


// Reads most significant byte first: the bytes 0x12 0x34 0x56 0x78 give 0x12345678. WriteBE32 is
// its exact inverse.
uint32_t ReadBE32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void WriteBE32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
// memcpy copies the bits without reading through a type-punned pointer, which strict aliasing
// would not allow.
float FloatOfBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
uint32_t BitsOfFloat(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Fills the whole bitmap with an opaque grey through Quartz.
void FillBitmapGrey(CoreGraphics::QitmapContext &bitmap, float grey) {
    // The fill colour stays set in the context, so callers that care save and restore the graphics
    // state around this call.
    CGContextRef context = bitmap.mContext.get();
    CGContextSetRGBFillColor(context, grey, grey, grey, 1.0);
    CGContextFillRect(context, CGRectMake(0, 0, bitmap.mImageWidth, bitmap.mImageHeight));
}

// Where a picture of width x height goes in the bounds: fitted and centred, its shape kept
// (at least one pixel across); the whole bounds when the two shapes agree to two decimals.
// The arithmetic of the offscreen movie's aspect alias.
Rect FittedRect(const Rect &bounds, int width, int height) {
    // Worked example with bounds of 640 × 480 (ratio 1.33). A 1920 × 1080 picture (1.78) takes the
    // else branch: needed = 640 / 1.78 = 360 and the inset is (480 − 360) / 2 = 60, giving top 60
    // and bottom 420. A 480 × 640 picture (0.75) gets needed = 480 × 0.75 = 360 and an inset of
    // 140, giving left 140 and right 500.
    if (width <= 0 || height <= 0) return bounds;
    const int boundsWidth = bounds.right - bounds.left;
    const int boundsHeight = bounds.bottom - bounds.top;
    const float ratio = float(width) / float(height);
    const QAspectRatio boundsRatio(bounds);
    Rect rect = bounds;
    if (boundsRatio.IsEqual(ratio)) return rect;
    if (boundsRatio.GetRatio() > ratio) {
        // The clamp keeps the picture at least one pixel across and inside the bounds. std::clamp
        // needs the bounds to be at least one pixel across.
        const int needed = std::clamp(int(float(boundsHeight) * ratio), 1, boundsWidth);
        const int inset = (boundsWidth - needed) / 2;
        rect.left = SInt16(rect.left + inset);
        rect.right = SInt16(rect.left + needed);
    } else {
        const int needed = std::clamp(int(float(boundsWidth) / ratio), 1, boundsHeight);
        const int inset = (boundsHeight - needed) / 2;
        rect.top = SInt16(rect.top + inset);
        rect.bottom = SInt16(rect.top + needed);
    }
    return rect;
}

// A Mac OS Roman Pascal string as UTF-8.
std::string TextOfPascal(const unsigned char *name) {
    // The first byte of a Pascal string is its length. A failed conversion, or a UTF-8 form that
    // does not fit in 1024 bytes, gives an empty string.
    const auto string =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithPascalString(nullptr, name, kCFStringEncodingMacRoman));
    if (!string) return std::string();
    char buffer[1024];
    std::string text;
    if (CFStringGetCString(string.get(), buffer, sizeof buffer, kCFStringEncodingUTF8)) text = buffer;
    return text;
}

// Why the graphics importer could not give a picture, for the user.
std::string ImageProblem(OSErr err) {
    // Turns the image importer's error codes into the reasons reported by OpenStillFile and
    // ProbeStillFile. Codes not listed here are reported with their number.
    switch (err) {
    case cantFindHandler: return "its content is not a PNG, JPEG or TIFF image";
    case codecBadDataErr: return "the image is damaged or cut short";
    case memFullErr: return "the picture is too large (at most 32767 pixels a side)";
    case codecUnimpErr: return "it is a kind of image Lumora cannot draw";
    default: return "the image cannot be read (error " + std::to_string(int(err)) + ")";
    }
}

// A list whose count cannot be read gives no names. A name that cannot be read, or that converts
// to empty text, is skipped, so the indices of the result may not match the list's.
std::vector<std::string> NamesOfList(const QSGDeviceList &list) {
    std::vector<std::string> names;
    short count = 0;
    if (!list.GetDeviceNameCount(count)) return names;
    for (short i = 0; i < count; ++i) {
        Str63 name;
        if (!list.GetDeviceName(name, i)) continue;
        const std::string text = TextOfPascal(name);
        if (!text.empty()) names.push_back(text);
    }
    return names;
}

}  // namespace

// ---- QCamOffscreenMovie ---------------------------------------------------------------------

void QCamOffscreenMovie::OnMovieOpened() {
    // Starts from the default capture rate and replaces it with the movie's own static frame rate
    // only when the movie reports a positive one.
    mFrameRate = QCamDefaultCaptureFormat::Get().frameRate;
    double rate = 0.0;
    if (mMovie != nullptr && MovieGetStaticFrameRate(mMovie, rate) && rate > 0.0) mFrameRate = rate;
}

OSErr QCamOffscreenMovie::OnMovieDrawingComplete() {
    // mThis is the reflecter given to mMovie at construction. Each drawn movie frame is forwarded
    // there to be written to the sink.
    if (mThis != nullptr) mThis->MovieFrameReady();
    return noErr;
}

// ---- IIDC settings record -------------------------------------------------------------------

bool QCamIIDCFeatureSettings::Read(const uint8_t (&b)[kRecordSize]) {
    // The record is big-endian: 32-bit capability flags, two 16-bit raw bounds, two 32-bit float
    // bounds, 32-bit state flags and a 32-bit float value, in that order. It answers true whatever
    // the bytes hold.
    capabilityFlags = ReadBE32(b);
    rawMinimum = uint16_t((b[4] << 8) | b[5]);
    rawMaximum = uint16_t((b[6] << 8) | b[7]);
    absoluteMinimum = FloatOfBits(ReadBE32(b + 8));
    absoluteMaximum = FloatOfBits(ReadBE32(b + 12));
    stateFlags = ReadBE32(b + 16);
    stateValue = FloatOfBits(ReadBE32(b + 20));
    return true;
}

// Writes the same layout byte for byte, so Read after Write gives back the same fields.
void QCamIIDCFeatureSettings::Write(uint8_t (&b)[kRecordSize]) const {
    WriteBE32(b, capabilityFlags);
    b[4] = uint8_t(rawMinimum >> 8);
    b[5] = uint8_t(rawMinimum);
    b[6] = uint8_t(rawMaximum >> 8);
    b[7] = uint8_t(rawMaximum);
    WriteBE32(b + 8, BitsOfFloat(absoluteMinimum));
    WriteBE32(b + 12, BitsOfFloat(absoluteMaximum));
    WriteBE32(b + 16, stateFlags);
    WriteBE32(b + 20, BitsOfFloat(stateValue));
}

// ---- Construction ---------------------------------------------------------------------------

QCamReflecter::QCamReflecter()
    : mActivePreview(false),
      mOutput(nullptr),
      mSource(kSourceBlack),
      mPlayState(0),
      mOutputEnabled(false),
      mLowLight(false),
      mImageAdjustments(false),
      mDigitizerSaturation(0),
      mMovie(this),
      mMovieDrawn2vuy(false),
      mLoop(false),
      mMovieURL(),
      mStillURL(),
      mStillIsRaster(false),
      mPreviewKind(kPreviewNone),
      mPreviewDirty(true),
      mFramesThisTick(0),
      mCameraLost(false) {
    // The output format stays invalid until AllocateOutputBuffers asks the sink. Until then,
    // camera frames cannot match it and the camera is not switched on.
    mOutputFormat.Clear();
    // The staging frame gets the default capture format and is painted black. m2vuyWorld is a
    // GWorld over its pixels, so movies and the camera sequence draw straight into it. If
    // allocation fails, the world stays unconstructed and those paths are skipped.
    if (m2vuyFrame.Allocate(QCamDefaultCaptureFormat::Get().format)) {
        m2vuyFrame.FillYUV(kBlackLuma, kBlackChroma, kBlackChroma);
        m2vuyFrame.ConstructGWorldAlias(m2vuyWorld);
    }
    // Adjustments are still off here, so each setter rebuilds an identity table mapped onto video
    // range.
    SetFramePacing(false, 1.0f);
    SetBrightness(0.5f);
    SetContrast(0.5f);
    SetGamma(0.5f);
    SetLevels(0.5f, 1.0f);
    // Set directly: SetSaturation would also push the value to a digitizer, and there is no
    // channel yet.
    mSaturation = 1.0f;
    RequestPreviewRedraw();
}

// The movie is closed before the worlds it may draw into are disposed. The sequences are ended
// before m2vuyWorld is disposed, and that world alias goes before the frame whose pixels it
// shares.
QCamReflecter::~QCamReflecter() {
    mMovie.Close();
    mMovieBetterWorld.Dispose();
    mPreviewSequence.SequenceEnd();
    mCameraSequence.SequenceEnd();
    mMovieURL.reset();
    mStillURL.reset();
    m2vuyWorld.Dispose();
    m2vuyFrame.Free();
    mStillBitmap.Destruct();
}

// ---- Grabber hooks --------------------------------------------------------------------------

OSErr QCamReflecter::DefaultDataProc(Ptr data, long dataSize, CVFrameRef frame) {
    // The per-tick count is how GrabTick tells whether the camera delivered anything during its
    // Idle.
    CameraFrameArrived(data, dataSize, frame);
    ++mFramesThisTick;
    return noErr;
}

bool QCamReflecter::OnFrameBufferCreated() {
    // The grabber's frame buffer is usable whether or not the preview could be set up.
    AllocateOutputBuffers();
    return true;
}

OSErr QCamReflecter::OnChannelPrepared() {
    // Keeps the camera's own saturation so that turning adjustments off can restore it.
    ReadDigitizerSaturation();
    return noErr;
}

OSErr QCamReflecter::ReadDigitizerSaturation() {
    uint16_t saturation = 0;
    // The stored value is replaced only when the digitizer answers. The result is always noErr.
    if (GetDigitizerSaturation(saturation)) mDigitizerSaturation = saturation;
    return noErr;
}

OSErr QCamReflecter::BeginDecompression(const QImageDescription &description, const Rect &sourceRect,
                                        const Rect &destinationRect) {
    // The camera sequence is rebuilt over m2vuyWorld for the new description. The source moves to
    // the camera only once the sink's format is known.
    const OSErr err = QCameraGrabCGContext::BeginDecompression(description, sourceRect, destinationRect);
    BeginCameraSequence();
    if (mOutputFormat.IsValid()) UseCameraIfOpen();
    return err;
}

OSErr QCamReflecter::Close() {
    // Both decompression sequences are ended before the grabber closes. A camera source then falls
    // back to black, while other sources keep showing.
    mPreviewSequence.SequenceEnd();
    mCameraSequence.SequenceEnd();
    const OSErr err = QCameraGrabCGContext::Close();
    if (mSource == kSourceCamera) SetSourceMode(kSourceBlack, false);
    return err;
}

bool QCamReflecter::CreateBackgroundContext(int width, int height) {
    // A bitmap of the requested size is kept with its pixels, so a drawn still survives.
    if (mStillBitmap.IsConstructed() && int(mStillBitmap.mImageWidth) == width &&
        int(mStillBitmap.mImageHeight) == height)
        return true;
    // A movie drawing into the old bitmap's world must not outlive it.
    if (mMovie.IsMovieOpen() && !mMovieDrawn2vuy) mMovie.Close();
    mMovieBetterWorld.Dispose();
    mStillBitmap.Destruct();
    // After a failed construction there is no bitmap at all, and the still and movie paths that
    // need one fall back to black.
    if (!mStillBitmap.Construct(width, height, CoreGraphics::kBitmapType_ARGB32)) {
        mStillBitmap.Destruct();
        return false;
    }
    return true;
}

// Called with each filled record just before its release, and after an adoption. It does nothing
// here.
void QCamReflecter::OnFrameWritten(const Q_2vuy_buffer &) {}

// ---- Set-up ---------------------------------------------------------------------------------

bool QCamReflecter::SetOutput(QCamOutputBase *sink) {
    mOutput = sink;
    // Forgetting the held sink makes the next still write go out even when the sequence numbers
    // happen to agree.
    mHeldSink = nullptr;
    return sink != nullptr;
}

void QCamReflecter::SetPlayState(int32_t playState) {
    mPlayState = playState;
    ApplyPlayState();
}

void QCamReflecter::SetLooping(bool loop) {
    mLoop = loop;
    // When no movie is open, or another source is active, the flag is only stored; ApplyPlayState
    // applies it when the movie plays.
    if (mSource == kSourceMovie && mMovie.IsMovieOpen()) mMovie.SetLooping(loop);
}

// ---- Sources --------------------------------------------------------------------------------

void QCamReflecter::SetSourceMode(int32_t source, bool force) {
    // force reruns the set-up of the current source, for example to redraw a new still or reopen a
    // movie. Bumping m2vuyVersion makes SinkHolds2vuyFrame fail, so the new picture is written
    // even when the sink's sequence has not moved.
    if (source == mSource && !force) return;
    mSource = source;
    ++m2vuyVersion;
    if (source != kSourceMovie && mMovie.IsMovieOpen()) mMovie.Close();
    switch (source) {
    case kSourceBlack:
        OutputBlack();
        break;
    case kSourceStill:
        // mStillPrepared means OpenStillFile has already drawn the file into the bitmap, so only
        // the conversion is left. Clearing it makes a later switch back redraw from mStillURL.
        if (mStillPrepared) ConvertStillBitmap();
        else DrawStillDocument(mStillIsRaster, mStillURL.get());
        mStillPrepared = false;
        break;
    case kSourceCamera:
        if (mVideoChannel != nullptr) {
            // Idle runs once with the play state forced to playing, so the sink gets a camera
            // frame now even when the camera is paused. The caller's state is then restored.
            const int32_t saved = mPlayState;
            mPlayState = 1;
            Idle();
            mPlayState = saved;
        }
        break;
    case kSourceMovie:
        ReopenMovie(force);
        break;
    default:
        break;
    }
    // The view is notified only when it declares the slot. The queued call runs later from the
    // event loop, after this method has returned.
    if (mView != nullptr &&
        mView->metaObject()->indexOfMethod("QCamReflecterSourceChanged(QVariant)") >= 0)
        QMetaObject::invokeMethod(mView.data(), "QCamReflecterSourceChanged", Qt::QueuedConnection,
                                  Q_ARG(QVariant, QVariant(int(mSource))));
}

void QCamReflecter::OpenSourceResource(const char *name) {
    // A null name shows black. Otherwise the first bundle resource found, in the order pdf, mov,
    // png, jpg, is opened. If none is found, the source is left as it was.
    if (name == nullptr) {
        SetSourceMode(kSourceBlack, false);
        return;
    }
    static const char *const kTypes[] = {"pdf", "mov", "png", "jpg"};
    for (const char *type : kTypes) {
        const auto typeString =
            CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(nullptr, type, kCFStringEncodingUTF8));
        const auto url = CFHolder<CFURLRef>::adopt(CoreGraphics::CopyMainBundleResourceURL(name, typeString.get()));
        if (!url) continue;
        if (std::strcmp(type, "pdf") == 0) {
            OpenVectorFile(url.get());
        } else if (std::strcmp(type, "mov") == 0) {
            OpenMovieFile(url.get());
        } else {
            OpenRasterFile(url.get());
        }
        return;
    }
}

// raster selects the image importer; OpenVectorFile below selects the PDF path.
bool QCamReflecter::OpenRasterFile(CFURLRef url, std::string *why) { return OpenStillFile(true, url, why); }

bool QCamReflecter::OpenVectorFile(CFURLRef url, std::string *why) { return OpenStillFile(false, url, why); }

std::string QCamReflecter::FileProblem(const std::string &path) {
    // An empty result means the file may be opened. The checks run from cheapest to most specific,
    // so a missing file is reported before its type or size.
    if (path.empty()) return "it is not a file on this computer";
    struct stat info{};
    // stat, not open: opening a named pipe would wait for a writer.
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? "the file does not exist" : std::string("the file cannot be read (") + std::strerror(errno) + ")";
    if (S_ISDIR(info.st_mode)) return "it is a folder, not a file";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    if (info.st_size == 0) return "the file is empty";
    // access checks readability for the real user. A file with content that access refuses gets
    // the strerror text.
    if (::access(path.c_str(), R_OK) != 0) return std::string("the file cannot be read (") + std::strerror(errno) + ")";
    return std::string();
}

bool QCamReflecter::OpenStillFile(bool raster, CFURLRef url, std::string *why) {
    // A null URL means no still: black is shown, and true is answered.
    if (url == nullptr) {
        SetSourceMode(kSourceBlack, false);
        return true;
    }
    const std::string path = PathOf(url);
    std::string problem = FileProblem(path);
    // A bitmap of the default capture size is made here when none exists, so the scratch bitmap
    // below has a size to copy.
    if (problem.empty() && !mStillBitmap.IsConstructed()) {
        const QCamDefaultCaptureFormat &defaults = QCamDefaultCaptureFormat::Get();
        CreateBackgroundContext(defaults.format._Width, defaults.format._Height);
    }
    if (problem.empty()) {
        // Drawn aside first, so that a file that turns out unreadable leaves the picture of
        // before as it is.
        CoreGraphics::QitmapContext scratch;
        // The copy below is a single memcpy of row bytes × height, so the scratch bitmap must
        // share the still bitmap's row bytes exactly.
        if (!mStillBitmap.IsConstructed() ||
            !scratch.Construct(int(mStillBitmap.mImageWidth), int(mStillBitmap.mImageHeight), CoreGraphics::kBitmapType_ARGB32) ||
            scratch.mImageRowBytes != mStillBitmap.mImageRowBytes) {
            problem = "there is no memory to draw it";
        } else if (RenderStillDocument(scratch, raster, url, &problem)) {
            scratch.WillAccessPixels();
            mStillBitmap.WillAccessPixels();
            std::memcpy(mStillBitmap.mImageDataBytes, scratch.mImageDataBytes,
                        size_t(mStillBitmap.mImageRowBytes) * mStillBitmap.mImageHeight);
            mStillBitmap.DidWritePixels();
            mStillPrepared = true;
        }
        scratch.Destruct();
    }
    if (!problem.empty()) {
        CoreMachDebugLog("QCamReflecter: refusing the %s \"%s\": %s; the source stays as it was\n",
                         raster ? "image" : "PDF document", path.c_str(), problem.c_str());
        if (why != nullptr) *why = problem;
        return false;
    }
    // The URL and kind are replaced only after a successful draw. The forced switch converts the
    // prepared bitmap even when the source already was the still.
    mStillURL = CFHolder<CFURLRef>::retain(url);
    mStillIsRaster = raster;
    SetSourceMode(kSourceStill, true);
    return true;
}

// Draws the file into a 64 × 48 scratch bitmap to see whether it decodes. The reflecter's own
// state is not touched. The result comes from the problem text, not from the render's return
// value.
bool QCamReflecter::ProbeStillFile(bool raster, const std::string &path, std::string *why) {
    std::string problem = FileProblem(path);
    if (problem.empty()) {
        const auto url = CFHolder<CFURLRef>::adopt(CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8 *>(path.data()), CFIndex(path.size()), false));
        CoreGraphics::QitmapContext scratch;
        if (!url) problem = "its name cannot be used to open it";
        else if (!scratch.Construct(64, 48, CoreGraphics::kBitmapType_ARGB32)) problem = "there is no memory to draw it";
        else RenderStillDocument(scratch, raster, url.get(), &problem);
        scratch.Destruct();
    }
    if (problem.empty()) return true;
    if (why != nullptr) *why = problem;
    return false;
}

bool QCamReflecter::ProbeMovieFile(const std::string &path, std::string *why) {
    std::string problem;
    // A path that cannot become a CFString, or a data reference, is reported as a name that cannot
    // be used.
    const auto text = CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8));
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    const OSErr made =
        text ? QTNewDataReferenceFromFullPathCFString(text.get(), kQTPOSIXPathStyle, 0, &dataRef, &dataRefType)
             : OSErr(paramErr);
    // A small world is enough to see that a frame decodes.
    const Rect bounds{0, 0, 48, 64};
    GWorldPtr world = nullptr;
    if (made != noErr) problem = "its name cannot be used to open it";
    else if (QTNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0) != noErr) problem = "there is no memory to draw it";
    if (problem.empty()) {
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        ::GetGWorld(&port, &device);
        ::SetGWorld(world, nullptr);
        Movie movie = nullptr;
        short id = 0;
        const OSErr opened = NewMovieFromDataRef(&movie, newMovieActive, &id, dataRef, dataRefType);
        ::SetGWorld(port, device);
        if (opened != noErr || movie == nullptr) {
            problem = opened == couldNotResolveDataRef ? "the file cannot be read"
                      : opened == noMovieFound         ? "its content is not a movie with pictures Lumora can play"
                                                       : "the movie cannot be opened (error " + std::to_string(int(opened)) + ")";
        } else {
            // One frame is drawn at time 0 into the scratch world. Any decode failure shows up in
            // GetMoviesError.
            SetMovieGWorld(movie, world, nullptr);
            SetMovieBox(movie, &bounds);
            SetMovieTimeValue(movie, 0);
            UpdateMovie(movie);
            MoviesTask(movie, 0);
            const OSErr drawn = GetMoviesError();
            if (drawn != noErr) problem = "its pictures cannot be decoded (error " + std::to_string(int(drawn)) + ")";
            DisposeMovie(movie);
        }
    }
    // Both clean-ups run on every path, so nothing allocated above outlives the probe.
    if (world != nullptr) DisposeGWorld(world);
    if (dataRef != nullptr) DisposeHandle(dataRef);
    if (problem.empty()) return true;
    if (why != nullptr) *why = problem;
    return false;
}

bool QCamReflecter::OpenMovieFile(CFURLRef url, std::string *why) {
    if (url == nullptr) {
        SetSourceMode(kSourceBlack, false);
        return true;
    }
    const std::string path = PathOf(url);
    std::string problem = FileProblem(path);
    // The probe runs only for a file that passed the checks; its reason, if any, becomes the
    // problem.
    if (problem.empty()) ProbeMovieFile(path, &problem);
    if (!problem.empty()) {
        CoreMachDebugLog("QCamReflecter: refusing the movie \"%s\": %s; the source stays as it was\n", path.c_str(),
                         problem.c_str());
        if (why != nullptr) *why = problem;
        return false;
    }
    mMovieURL = CFHolder<CFURLRef>::retain(url);
    // The forced switch goes through ReopenMovie(true), which closes any open movie and opens this
    // one.
    SetSourceMode(kSourceMovie, true);
    if (mMovie.IsMovieOpen()) return true;
    // It opened on its own but not for the frame (logged, black shown).
    if (why != nullptr) *why = "the movie cannot be played";
    return false;
}

OSErr QCamReflecter::BeginCamera(const Rect &frameRect, long, void *) {
    // On failure the forced still switch redraws mStillURL, or shows black when there is none, and
    // the error is returned to the caller.
    const OSErr err = OpenInitialize(frameRect, k32ARGBPixelFormat, nullptr);
    if (err != noErr) {
        CoreMachDebugLog("QCamReflecter: no camera could be opened (error %d); showing the still source\n",
                         int(err));
        SetSourceMode(kSourceStill, true);
        return err;
    }
    return noErr;
}

void QCamReflecter::EndCamera() {
    // The resource is shown first. If it is found, the source is no longer the camera, so Close,
    // which blacks out only a camera source, leaves that picture in place.
    OpenSourceResource(kEndCameraResourceName);
    StopRecord();
    Close();
}

void QCamReflecter::UseCameraIfOpen() {
    // Without an open grabber component, the source drops to black instead.
    if (mComponent != nullptr) SetSourceMode(kSourceCamera, true);
    else SetSourceMode(kSourceBlack, false);
}

void QCamReflecter::GrabTick() {
    // Reset first, so the count below holds only the frames that this tick's Idle delivered.
    mFramesThisTick = 0;
    if (mVideoChannel != nullptr) {
        const OSErr err = Idle();
        if (err != noErr) {
            // The camera is reopened after an Idle error. The loss is logged, paced and blacked
            // out only once until frames arrive again.
            StopRecord();
            const OSErr again = ReopenCamera(nullptr);
            if (again != noErr && !mCameraLost) {
                mCameraLost = true;
                CoreMachDebugLog("QCamReflecter: the camera stopped delivering frames (error %d); showing black "
                                 "until it returns\n",
                                 int(err));
                SetFramePacing(true, kCameraRetrySeconds);
                Fill2vuyBlack();
            }
        }
    } else if (mSource == kSourceCamera && mComponent != nullptr && mPaceOpen) {
        // A lost camera: Idle retries opening it at the pace set above.
        Idle();
    }
    // Delivered frames were already written by CameraFrameArrived, so nothing more is written this
    // tick.
    if (mFramesThisTick > 0) {
        if (mCameraLost) {
            mCameraLost = false;
            CoreMachDebugLog("QCamReflecter: the camera delivers frames again\n");
        }
        return;
    }
    if (mSource == kSourceCamera && mCameraLost) {
        // A lost camera keeps showing the black staging frame. It is written again only when the
        // sink no longer holds it.
        Write2vuyFrameUnlessHeld();
        return;
    }
    // This does nothing unless the source is black or a still.
    OutputStillFrame(true);
}

double QCamReflecter::GetPaceRate(double frameRate) const {
    // An open movie in movie mode answers 1.0. A playing camera answers the frame rate when it has
    // a channel. Everything else answers half the frame rate with a channel, for example 15 for
    // 30, or kIdlePaceRate without one.
    if (mSource == kSourceMovie && mMovie.IsMovieOpen()) return 1.0;
    if (mSource == kSourceCamera && mPlayState == 1) return mVideoChannel != nullptr ? frameRate : kIdlePaceRate;
    return mVideoChannel != nullptr ? frameRate / 2.0 : kIdlePaceRate;
}

// ---- Image adjustments ----------------------------------------------------------------------

void QCamReflecter::SetBrightness(float v) {
    // Each setter stores its value and rebuilds the table, so mLumaTable always follows the latest
    // settings.
    mBrightness = v;
    RebuildLookupTable();
}

void QCamReflecter::SetContrast(float v) {
    mContrast = v;
    RebuildLookupTable();
}

void QCamReflecter::SetGamma(float v) {
    mGamma = v;
    RebuildLookupTable();
}

void QCamReflecter::SetLevels(float black, float white) {
    mBlackLevel = black;
    mWhiteLevel = white;
    RebuildLookupTable();
}

void QCamReflecter::SetImageAdjustmentsEnabled(bool on) {
    mImageAdjustments = on;
    // Adjustments on push this reflecter's saturation to the camera. Adjustments off restore the
    // camera's own value read at OnChannelPrepared.
    SetDigitizerSaturation(on ? SaturationToDigitizer(mSaturation) : mDigitizerSaturation);
    RebuildLookupTable();
}

void QCamReflecter::SetSaturation(float v) {
    // The level is always kept. It reaches the camera only while there is a video channel.
    mSaturation = v;
    if (mVideoChannel != nullptr) {
        SetDigitizerSaturation(SaturationToDigitizer(mSaturation));
        SetIIDCFeature(mVideoChannel, kIIDCSaturationFeature, mSaturation);
    }
}

uint16_t QCamReflecter::SaturationToDigitizer(float v) {
    // Scaled onto the digitizer's range: level 0.5 gives 32767.5 × 0.5 + 0.5 = 16384.25, which
    // truncates to 16384, and level 1.0 gives 32768.
    const float level = CoreGeometry::T_clamped_value<float>::Constrain(v);
    return uint16_t(32767.5 * double(level) + 0.5);
}

bool QCamReflecter::HasCameraSaturation() {
    // True only when a channel exists and its digitizer reports a saturation.
    uint16_t saturation = 0;
    return GetDigitizerSaturation(saturation);
}

// The channel's video digitizer carries the camera's own saturation control (a V4L2 camera's,
// or the test camera's); false when there is no channel, or the camera has no such control.
bool QCamReflecter::GetDigitizerSaturation(uint16_t &saturation) {
    VideoDigitizerComponent digitizer = mVideoChannel != nullptr ? SGGetVideoDigitizerComponent(mVideoChannel) : nullptr;
    unsigned short value = 0;
    if (digitizer == nullptr || VDGetSaturation(digitizer, &value) != noErr) return false;
    saturation = value;
    return true;
}

bool QCamReflecter::SetDigitizerSaturation(uint16_t saturation) {
    // False with no channel, no digitizer, or when the digitizer refuses the value.
    VideoDigitizerComponent digitizer = mVideoChannel != nullptr ? SGGetVideoDigitizerComponent(mVideoChannel) : nullptr;
    unsigned short value = saturation;
    return digitizer != nullptr && VDSetSaturation(digitizer, &value) == noErr;
}

OSErr QCamReflecter::SetIIDCFeature(SGChannel channel, OSType, float) {
    // Without a digitizer component there is no IIDC camera to set.
    if (channel == nullptr) return paramErr;
    return paramErr;
}

OSErr QCamReflecter::ApplyIIDCFeatureLevel(QCamIIDCFeatureSettings &settings, float level) {
    // Only the low byte of the capability flags is tested. A feature with no settable flag is left
    // unchanged and answers noErr.
    if ((settings.capabilityFlags & 0xFFu & QCamIIDCFeatureSettings::kSettableFlags) == 0) return noErr;
    // A feature whose raw range ends at 0 has no level to set: dividing by it gives NaN.
    if (!VERIFY(settings.rawMaximum != 0)) return paramErr;
    const float value = CoreGeometry::T_clamped_value<float>::Constrain(level);
    // The raw maximum is capped at 256 for scaling. With rawMaximum 100, stateValue equals the
    // level. With rawMaximum 1024, it is level × 256 / 1024, a quarter of the level.
    const float scale = settings.rawMaximum <= 256 ? float(settings.rawMaximum) : 256.0f;
    settings.stateFlags = QCamIIDCFeatureSettings::kSettableFlags;
    settings.stateValue = value * scale / float(settings.rawMaximum);
    return noErr;
}

void QCamReflecter::RebuildLookupTable() {
    // Called after every adjustment change, so the next camera frame copied through the table sees
    // the new settings.
    if (mImageAdjustments) mTable.MakeAdjusted(mBrightness, mContrast, mGamma, mBlackLevel, mWhiteLevel);
    else mTable.MakeIdentity();
    // The table's 0 and 255 are black and white: camera luma has them at 16 and 235.
    mTable.MakeOverRange(kBlackLuma, kWhiteLuma, mLumaTable);
}

// ---- Buffers --------------------------------------------------------------------------------

bool QCamReflecter::AllocateOutputBuffers() {
    // The bitmap is sized first. The sink's GetFormat may allocate its first frame and gives the
    // output format and matrix that the preview sequence decodes by.
    const QCamDefaultCaptureFormat &defaults = QCamDefaultCaptureFormat::Get();
    CreateBackgroundContext(defaults.format._Width, defaults.format._Height);
    if (mOutput != nullptr) mOutput->GetFormat(mOutputFormat);
    if (!mOutputFormat.IsValid() || !IsFrameBufferConstructed()) return false;
    return BeginPreviewSequence(mOutputFormat._Matrix);
}

bool QCamReflecter::BeginPreviewSequence(UInt16 yCbCrMatrix) {
    // Only the matrix differs from the output format, so the preview can follow whatever matrix
    // the last frame written carried.
    Q_2vuy_format format;
    format.SetFormat(mOutputFormat);
    format._Matrix = yCbCrMatrix;
    QImageDescription description;
    if (!format.GetImageDescription(description)) return false;
    MatrixRecord matrix;
    const Rect source = QCamDefaultCaptureFormat::Get().FrameRect();
    const Rect destination = mFrameBufferQGWorld->GetBounds();
    // Maps the default capture frame onto the preview frame buffer, scaling when the two sizes
    // differ.
    RectMatrix(&matrix, &source, &destination);
    mPreviewSequence.SequenceEnd();
    // Recorded before the sequence starts. UpdatePreview compares each frame's matrix with it and
    // restarts the sequence when they differ.
    mPreviewMatrix = yCbCrMatrix;
    return mPreviewSequence.DecompressSequenceBegin(description.GetHandle(), GetFrameBufferGWorldPtr(), &matrix,
                                                    codecMaxQuality, bestFidelityCodec) == noErr;
}

void QCamReflecter::BeginCameraSequence() {
    // Ended first, so a start that cannot happen leaves no sequence running. CameraFrameArrived
    // then falls back to the ARGB path.
    mCameraSequence.SequenceEnd();
    if (!m2vuyWorld.IsConstructed() || !mCameraImageDesc.IsConstructed()) return;
    MatrixRecord matrix;
    // The QuickDraw Rect order is top, left, bottom, right, so this is the camera image's full
    // size, scaled to the staging world.
    const Rect source = {0, 0, mCameraImageDesc.GetHeight(), mCameraImageDesc.GetWidth()};
    const Rect destination = m2vuyWorld.GetBounds();
    RectMatrix(&matrix, &source, &destination);
    VERIFY_OSERR(mCameraSequence.DecompressSequenceBegin(mCameraImageDesc.GetHandle(), m2vuyWorld.mGWorld, &matrix,
                                                         codecMaxQuality, bestFidelityCodec));
}

bool QCamReflecter::Fill2vuyBlack() {
    // Any change to the staging frame bumps the version, so SinkHolds2vuyFrame sees it as new.
    ++m2vuyVersion;
    return m2vuyFrame.FillYUV(kBlackLuma, kBlackChroma, kBlackChroma);
}

// ---- Frames ---------------------------------------------------------------------------------

void QCamReflecter::CameraFrameArrived(Ptr data, long dataSize, CVFrameRef record) {
    // With a black or still source, each camera frame is only a prompt to rewrite the still, which
    // is skipped while the sink holds it.
    if (mSource == kSourceBlack || mSource == kSourceStill) {
        OutputStillFrame(true);
        return;
    }
    if (mSource != kSourceCamera || mPlayState != 1) return;

    bool failed = false;
    const CodecType codec = mCameraImageDesc.IsConstructed() ? mCameraImageDesc.GetCodecType() : 0;
    // A camera frame already at the output size, in the output pixel format or 'yuvs', is used as
    // delivered. A 640 × 480 '2vuy' camera feeding a 640 × 480 output takes this path. Other sizes
    // or codecs are decompressed into the staging frame or drawn as ARGB.
    if (mCameraImageDesc.IsConstructed() && mCameraImageDesc.GetWidth() == mOutputFormat._Width &&
        mCameraImageDesc.GetHeight() == mOutputFormat._Height &&
        (codec == mOutputFormat._PixelFormat || codec == kYUVSPixelFormat)) {
        // A negative data size is taken as zero.
        const UInt32 size = dataSize > 0 ? UInt32(dataSize) : 0;
        const Q_2vuy_buffer frame(mCameraImageDesc.GetHandle(), data, size);
        // Without a table to go through, the camera's own frame becomes the sink's: no copy.
        if (!AdoptCameraFrame(record)) WriteThroughLookup(frame, record);
    } else if (mCameraSequence.IsRunning() && mCameraSequence.DecompressSequenceFrameS(data, dataSize) == noErr) {
        ++m2vuyVersion;
        WriteThroughLookup(m2vuyFrame, record);
    } else {
        failed = !WriteThroughARGB(data, dataSize, record);
    }
    // The preview is marked after every path except a failed ARGB draw. WriteThroughLookup answers
    // true even when nothing reached the sink.
    if (!failed) {
        mPreviewKind = kPreviewCamera;
        mPreviewDirty = true;
        RequestPreviewRedraw();
    }
}

bool QCamReflecter::AdoptCameraFrame(CVFrameRef record) {
    // Adoption is possible only when the table would not change the pixels and the output is on.
    // The sink itself refuses a frame whose format, size or row bytes differ.
    if (record == nullptr || mImageAdjustments || !mOutputEnabled || mOutput == nullptr) return false;
    if (!mOutput->AdoptFrame(record)) return false;
    Q_2vuy_buffer out;
    if (mOutput->GetFrameBuffer(out)) OnFrameWritten(out);
    return true;
}

// Answers true even when the output is off or the sink cannot be locked, so the caller still
// refreshes the preview.
bool QCamReflecter::WriteThroughLookup(const Q_2vuy_buffer &frame, CVFrameRef record) {
    if (!mOutputEnabled || mOutput == nullptr) return true;
    Q_2vuy_buffer out;
    if (!mOutput->LockFrameBuffer(out)) return true;
    // Low light is one of the adjustments: off with them, whatever its own switch says.
    if (mImageAdjustments && mLowLight) out.CopyFromWithLUTAndHistogram(frame, mLumaTable, mHistogram);
    else if (mImageAdjustments) out.CopyFromWithLUT(frame, mLumaTable);
    else out.CopyFrom(frame);
    // The camera's Y'CbCr goes out as it came: so does its matrix.
    out._Matrix = frame._Matrix;
    OnFrameWritten(out);
    // Released with the camera frame as the source, so the output frame keeps the camera's id,
    // capture time and range.
    mOutput->ReleaseFrameBufferFrom(out, 0, record);
    return true;
}

bool QCamReflecter::WriteThroughARGB(Ptr data, long dataSize, CVFrameRef record) {
    // The base grabber first draws the camera data into mFrameBuffer as ARGB, which is then
    // converted into the sink's frame.
    if (QCameraGrabCGContext::DefaultDataProc(data, dataSize, record) != noErr) return false;
    if (!mOutputEnabled || mOutput == nullptr) return false;
    Q_2vuy_buffer out;
    if (!mOutput->LockFrameBuffer(out)) return false;
    out.CopyFromBitmapContext(mFrameBuffer, false);
    OnFrameWritten(out);
    mOutput->ReleaseFrameBufferFrom(out, 0, record);
    return true;
}

// flag is passed to the sink unchanged: 0 for black and stills, 1 for movie frames.
bool QCamReflecter::Write2vuyFrame(int flag) {
    if (!m2vuyFrame.IsAllocated()) return false;
    if (!mOutputEnabled || mOutput == nullptr) return false;
    Q_2vuy_buffer out;
    if (!mOutput->LockFrameBuffer(out)) return false;
    out.CopyFrom(m2vuyFrame);
    out._Matrix = m2vuyFrame._Matrix;
    OnFrameWritten(out);
    mOutput->ReleaseFrameBuffer(out, flag);
    return true;
}

bool QCamReflecter::SinkHolds2vuyFrame() const {
    if (!mOutputEnabled || mOutput == nullptr) return false;
    // A sink that answers 0 never holds anything. Example: a still written at sink sequence 7 and
    // version 3 is skipped while both stay at 7 and 3. A camera write moves the sequence to 8, and
    // the next still is written again.
    const uint64_t sequence = mOutput->FrameSequence();
    return sequence != 0 && mOutput == mHeldSink && sequence == mHeldSinkSequence && m2vuyVersion == mHeld2vuyVersion;
}

bool QCamReflecter::Write2vuyFrameUnlessHeld() {
    if (SinkHolds2vuyFrame()) return true;
    if (!Write2vuyFrame(0)) return false;
    // Recorded only after a successful write, so a failed write is retried on the next tick.
    mHeldSink = mOutput;
    mHeldSinkSequence = mOutput->FrameSequence();
    mHeld2vuyVersion = m2vuyVersion;
    return true;
}

bool QCamReflecter::OutputStillFrame(bool updatePreview) {
    // Only black and still sources are written here. Camera and movie frames have their own
    // writers.
    if (mSource != kSourceBlack && mSource != kSourceStill) return false;
    // The sink still holds this very frame: writing it again would only make its readers
    // convert and compose the same picture once more.
    if (SinkHolds2vuyFrame()) return true;
    const bool written = Write2vuyFrameUnlessHeld();
    // The preview is marked only when a frame actually went out.
    if (written && updatePreview) {
        mPreviewKind = kPreviewStill;
        RequestPreviewRedraw();
    }
    return written;
}

void QCamReflecter::OutputBlack() {
    // With a bitmap, black is drawn through DrawStillDocument, so the still preview shows black
    // too. The frame is written without the held check.
    if (!mStillBitmap.IsConstructed()) {
        // No bitmap yet: the 2vuy frame itself is made black.
        Fill2vuyBlack();
    } else {
        DrawStillDocument(false, nullptr);
    }
    Write2vuyFrame(0);
}

bool QCamReflecter::RenderStillDocument(CoreGraphics::QitmapContext &bitmap, bool raster, CFURLRef url,
                                        std::string *why) {
    CGContextRef context = bitmap.mContext.get();
    const int width = int(bitmap.mImageWidth);
    const int height = int(bitmap.mImageHeight);
    const std::string path = PathOf(url);
    std::string problem;
    // Saved so the grey fill colour and the PDF page transform do not stay set in the bitmap's
    // context.
    CGContextSaveGState(context);
    FillBitmapGrey(bitmap, kStillBackgroundGrey);
    if (raster) {
        QTImageFile image;
        const Rect bounds = {0, 0, SInt16(height), SInt16(width)};
        // The importer draws through the bitmap's GWorld, so pixel access is bracketed around it.
        bitmap.WillAccessPixels();
        if (path.empty()) problem = "it is not a file on this computer";
        else if (!image.LoadImageUnixPath(path.c_str()) ||
                 !image.DrawIntoGWorldScaledToBounds(bitmap.mGWorld.mGWorld,
                                                     FittedRect(bounds, image.GetWidth(), image.GetHeight())))
            problem = ImageProblem(image.GetLastError());
        bitmap.DidWritePixels();
    } else {
        const auto document = CFHolder<CGPDFDocumentRef>::adopt(CGPDFDocumentCreateWithURL(url));
        const size_t pages = document ? CGPDFDocumentGetNumberOfPages(document.get()) : 0;
        CGPDFPageRef page = pages > 0 ? CGPDFDocumentGetPage(document.get(), 1) : nullptr;
        if (!document) problem = "its content is not a PDF document Lumora can read";
        else if (page == nullptr) problem = "the document has no page";
        if (page != nullptr) {
            const CGRect box = CGRectMake(0, 0, width, height);
            // The first page's media box is scaled into the bitmap with rotation 0 and its shape
            // kept, centred on the grey background.
            CGContextConcatCTM(context, CGPDFPageGetDrawingTransform(page, kCGPDFMediaBox, box, 0, true));
            CGContextDrawPDFPage(context, page);
        }
    }
    CGContextRestoreGState(context);
    if (problem.empty()) return true;
    if (why != nullptr) *why = problem;
    return false;
}

bool QCamReflecter::DrawStillDocument(bool raster, CFURLRef url) {
    // Without a bitmap the staging frame is made black, and true is answered only when no file was
    // asked for.
    if (!mStillBitmap.IsConstructed()) {
        Fill2vuyBlack();
        return url == nullptr;
    }
    bool drawn = true;
    if (url != nullptr) {
        std::string problem;
        drawn = RenderStillDocument(mStillBitmap, raster, url, &problem);
        if (!drawn)
            CoreMachDebugLog("QCamReflecter: cannot read the %s \"%s\" (%s); showing black\n",
                             raster ? "image" : "PDF document", PathOf(url).c_str(), problem.c_str());
    }
    // No URL, or a file that could not be drawn, leaves the bitmap black (grey 0) before the
    // conversion.
    if (url == nullptr || !drawn) {
        CGContextSaveGState(mStillBitmap.mContext.get());
        FillBitmapGrey(mStillBitmap, 0.0f);
        CGContextRestoreGState(mStillBitmap.mContext.get());
    }
    ConvertStillBitmap();
    return drawn;
}

void QCamReflecter::ConvertStillBitmap() {
    // Converts the whole ARGB bitmap into the staging frame. A frame that was never allocated
    // leaves everything unchanged, including the version.
    mStillBitmap.WillAccessPixels();
    if (m2vuyFrame.IsAllocated()) {
        m2vuyFrame.CopyFromBitmapContext(mStillBitmap, false);
        ++m2vuyVersion;
        mPreviewKind = kPreviewStill;
        mPreviewDirty = true;
        RequestPreviewRedraw();
    }
}

// ---- Movies ---------------------------------------------------------------------------------

bool QCamReflecter::OpenMovie(CFURLRef url) {
    // Refuses while a movie is open. ReopenMovie closes it first when forced.
    if (mMovie.IsMovieOpen()) return false;
    ++m2vuyVersion;  // the movie draws into the frame from now on
    if (mStillBitmap.IsConstructed()) {
        // The bitmap is cleared and the staging frame made black, so a movie that opens late or
        // fails shows black rather than the earlier picture.
        FillBitmapGrey(mStillBitmap, 0.0f);
        mStillBitmap.WillAccessPixels();
    }
    mMovieDrawn2vuy = false;
    Fill2vuyBlack();
    if (url == nullptr) {
        // A null URL writes that black frame through MovieFrameReady when the source is the movie,
        // and answers false.
        MovieFrameReady();
        return false;
    }
    // The movie first tries to draw straight into the Y'CbCr world. Otherwise it draws into the
    // bitmap's world, and MovieFrameReady converts each frame.
    if (m2vuyWorld.IsConstructed() && mMovie.OpenURLForGWorld(url, m2vuyWorld, nullptr)) {
        // The movie keeps its shape, centred on the black around it.
        Rect natural;
        GetMovieBox(mMovie.GetMovie(), &natural);
        // A 1920 × 1080 movie in a 640 × 480 world gets a box from top 60 to bottom 420, with
        // black above and below.
        const Rect box = FittedRect(m2vuyWorld.GetBounds(), natural.right - natural.left, natural.bottom - natural.top);
        SetMovieBox(mMovie.GetMovie(), &box);
        mMovieDrawn2vuy = true;
    } else {
        mMovie.Close();
        if (!mStillBitmap.IsConstructed() ||
            !mMovie.OpenURLForGWorld(url, mStillBitmap.mGWorld, &mMovieBetterWorld)) {
            mMovie.Close();
            CoreMachDebugLog("QCamReflecter: cannot open the movie \"%s\"; showing black\n", PathOf(url).c_str());
            // The black frame is written only when the movie is the current source.
            if (mSource == kSourceMovie) Write2vuyFrame(1);
            return false;
        }
    }
    ApplyPlayState();
    return true;
}

OSErr QCamReflecter::ReopenMovie(bool force) {
    if (force && mMovie.IsMovieOpen()) mMovie.Close();
    // An open movie that is not forced is only redrawn at its current time. Its error comes from
    // GetMoviesError.
    if (mMovie.IsMovieOpen()) {
        UpdateMovie(mMovie.GetMovie());
        MoviesTask(mMovie.GetMovie(), 0);
        return GetMoviesError();
    }
    if (OpenMovie(mMovieURL.get())) return noErr;
    return paramErr;
}

void QCamReflecter::ApplyPlayState() {
    if (mSource == kSourceMovie && mMovie.IsMovieOpen()) {
        // Play state 1 plays, and any other value stops. Looping is reapplied after each change.
        if (mPlayState == 1) mMovie.Play(mLoop);
        else mMovie.Stop();
        mMovie.SetLooping(mLoop);
    } else if (mSource == kSourceCamera && mPlayState == 0 && mVideoChannel != nullptr) {
        // A paused camera gets a single Idle here.
        Idle();
    }
}

void QCamReflecter::MovieFrameReady() {
    // Frames drawn after leaving movie mode are ignored.
    if (mSource != kSourceMovie) return;
    ++m2vuyVersion;
    if (!mMovieDrawn2vuy && mStillBitmap.IsConstructed()) {
        // The movie wrote the bitmap's pixels through its world.
        mStillBitmap.DidWritePixels();
        m2vuyFrame.CopyFromBitmapContext(mStillBitmap, false);
    }
    if (Write2vuyFrame(1)) {
        mPreviewKind = kPreviewMovie;
        mPreviewDirty = true;
        RequestPreviewRedraw();
    }
}

// ---- Switcher interface ---------------------------------------------------------------------

int16_t QCamReflecter::BeginCameraGrab(long flags) {
    // The grab uses the default capture frame. A failure falls back to the still source inside
    // BeginCamera.
    return BeginCamera(QCamDefaultCaptureFormat::Get().FrameRect(), flags, nullptr);
}

std::vector<std::string> QCamReflecter::CameraDeviceNames() {
    // An open grabber lists its own devices. Otherwise a temporary grabber is opened only to read
    // the list.
    if (mComponent != nullptr) {
        QSGDeviceList list;
        if (!GetCameraInputList(list)) return {};
        return NamesOfList(list);
    }
    // A closed grabber: the devices as a fresh component sees them.
    QCameraGrabberBase temporary;
    if (temporary.QSequenceGrabber::OpenInitialize() != noErr) return {};
    QSGDeviceList list;
    if (!temporary.GetCameraInputList(list)) return {};
    std::vector<std::string> names = NamesOfList(list);
    list.Dispose();
    return names;
}

bool QCamReflecter::CurrentCameraDeviceName(std::string &name) {
    CameraInput current;
    // False with no video channel, or when the grabber cannot name its current camera.
    if (mVideoChannel == nullptr || !GetCurrentCamera(current)) return false;
    name = TextOfPascal(current.deviceName);
    return true;
}

void QCamReflecter::CloseCamera() {
    // Pacing is turned off before closing, so no reopening retries follow an explicit close.
    SetFramePacing(false, 1.0f);
    Close();
}

bool QCamReflecter::UseCameraDevice(const std::string &name) {
    bool changed = false;
    // With no channel the camera is reopened first, and the result reports that reopening even
    // when no device switch follows.
    if (mVideoChannel == nullptr) changed = ReopenCamera(nullptr) == noErr;
    if (mVideoChannel == nullptr) return changed;
    std::string current;
    const bool haveCurrent = CurrentCameraDeviceName(current);
    if (haveCurrent && current == name) return changed;
    CameraInput position;
    // Only the first device whose name matches is tried. A failed switch ends the search with the
    // result unchanged.
    for (bool more = GetFirstCamera(position); more; more = GetNextCamera(position)) {
        if (TextOfPascal(position.deviceName) != name) continue;
        if (SwitchToCamera(position) == noErr) changed = true;
        break;
    }
    return changed;
}

// ---- Preview --------------------------------------------------------------------------------

void QCamReflecter::RequestPreviewRedraw() {
    // Only while the preview is active and the view declares update(). The direct call runs on
    // this thread.
    if (!mActivePreview || mView == nullptr) return;
    if (mView->metaObject()->indexOfMethod("update()") >= 0)
        QMetaObject::invokeMethod(mView.data(), "update", Qt::DirectConnection);
}

void QCamReflecter::UpdatePreview() {
    // Decodes at most once per change. A still preview decodes nothing here, because
    // CopyPreviewImage reads the still bitmap directly.
    if (!mPreviewDirty) return;
    if (mPreviewSequence.IsRunning() && IsFrameBufferConstructed()) {
        Q_2vuy_buffer frame;
        bool have = false;
        if (mPreviewKind == kPreviewMovie) {
            QCamAliasFrameRecord(frame, m2vuyFrame);
            have = frame.HasPixelRows();
        } else if (mPreviewKind == kPreviewCamera && mOutput != nullptr) {
            have = mOutput->GetFrameBuffer(frame) && frame.HasPixelRows();
        }
        // The output frame carries the matrix of whatever was written last (a camera's BT.601,
        // the library's BT.709): the preview decodes by it, as the renderer does.
        if (have && frame._Matrix != mPreviewMatrix) have = BeginPreviewSequence(frame._Matrix);
        if (have) {
            mFrameBuffer.WillAccessPixels();
            mPreviewSequence.DecompressSequenceFrameS(reinterpret_cast<Ptr>(frame._PixelData),
                                                      long(frame._PixelDataSize));
            mFrameBuffer.DidWritePixels();
        }
    }
    // Cleared even when nothing could be decoded, so an unchanged frame is not retried on every
    // call.
    mPreviewDirty = false;
}

CGImageRef QCamReflecter::CopyPreviewImage() {
    // The still bitmap for a still preview, the decoded frame buffer otherwise. The caller
    // releases the image, and null means there is no bitmap.
    CoreGraphics::BitmapContext *bitmap = &mFrameBuffer;
    if (mPreviewKind == kPreviewStill) bitmap = &mStillBitmap;
    if (!bitmap->IsConstructed()) return nullptr;
    return CGBitmapContextCreateImage(bitmap->mContext.get());
}

std::unique_ptr<QCamSwitcher> QCamSwitcherCreate() { return std::make_unique<QCamReflecter>(); }
