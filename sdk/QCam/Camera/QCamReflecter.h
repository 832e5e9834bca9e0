// QCamReflecter: the camera source switcher. Whatever the user chose as the video source is
// turned into '2vuy' frames of the output size and written into a camera output sink
// (QCamOutputBase). Four sources:
//
//   0 black           a black frame, prepared once
//   1 still document  a raster image file or page 1 of a PDF, drawn once into the still
//                     bitmap and converted
//   2 live camera     the Sequence Grabber, one frame per data-procedure call
//   3 movie           a looping movie played offscreen by QCamOffscreenMovie
//
// It is a camera grabber (QCameraGrabCGContext): the grabber's ARGB frame buffer is also the
// preview image, into which the preview sequence decompresses the 2vuy output.
//
// Writing into the sink is always lock, fill, frame-written hook, release, and happens only
// while output is enabled and a sink is set. The still, black and lost-camera frames are
// written again on a tick only when they changed or something else wrote the sink meanwhile
// (its frame sequence moved), so a still picture costs its readers one frame, not one a tick.
// Camera frames go through the luma path while the image adjustments are on: the table over
// video-range luma (LumaTable), after the histogram equalisation in low light; else a plain
// copy. Low light, like every other adjustment, acts only while the adjustments are on (the
// switch that shows its control).
// Stills, black and movie frames are copied plainly from the 2vuy frame. A still or a movie
// keeps its shape: fitted into the frame and centred, with bars (the still background's grey
// for a still, as for a PDF page; black for a movie). A camera frame of the
// output format with no table to go through is not copied at all: the sink takes the
// grabber's frame record (AdoptFrame). What is written from a camera frame keeps its record's
// id, capture time and tag.
//
// Opening a file checks it first: a file that is missing, empty, not a regular file, or whose
// picture cannot be decoded (an image of no kind the importers read, damaged, cut short or
// too large; a PDF without a page; a movie whose first frame does not decode) is refused with
// a short reason for the user, and the source and picture of before stay.
//
// Failures never stop the loop: a still that can no longer be read when its source is
// chosen again, a movie that opens in no world and a camera that stops delivering
// (unplugged) leave the black frame in the sink, with one line in the debug log
// ("QCamReflecter: ..."). A camera that is lost is retried once a second and the camera
// source resumes when it comes back.
//
// Main thread only (grab timer, controls, the data procedure during Idle, the movie's
// event-loop timer). The source-change notice is queued to the view's thread: the view's
// invokable QCamReflecterSourceChanged(QVariant) receives the source number.
#pragma once

#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFURL.h>
#include <CoreG/Capture/QCameraGrabCGContext.h>
#include <CoreG/Drawing/namespace_CoreGeometry_T_clamped_value.h>
#include <CoreG/Frames422/CLUT_BASE.h>
#include <CoreG/Frames422/Q_2vuy_buffer.h>
#include <CoreVideo/CVFrame.h>
#include <CoreQ/QCVOffscreenMovie.h>
#include <CoreQ/QGWorld.h>
#include <CoreQ/QImageSequence.h>

#include <QCam/Camera/QCamSwitcher.h>

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <string>

class QCamOutputBase;
class QCamReflecter;

typedef T_normal_value<CoreGeometry::T_clamped_value<float>> QCamNormalValue;

// The movie player of the switcher: calls its owner after each frame it has drawn.
class QCamOffscreenMovie : public QCVOffscreenMovie {
public:
    explicit QCamOffscreenMovie(QCamReflecter *owner) : mThis(owner) {}
    // mFrameRate becomes the default capture frame rate, then the movie's own when it has one.
    void OnMovieOpened() override;
    // The owner's MovieFrameReady; noErr.
    OSErr OnMovieDrawingComplete() override;

    QCamReflecter *mThis;
};

// The IIDC feature settings record ('fstg'), 24 bytes, big-endian in its atom.
struct QCamIIDCFeatureSettings {
    uint32_t capabilityFlags;
    uint16_t rawMinimum;
    uint16_t rawMaximum;
    float absoluteMinimum;
    float absoluteMaximum;
    uint32_t stateFlags;
    float stateValue;

    static constexpr int kRecordSize = 24;
    static constexpr uint32_t kSettableFlags = 0x25;
    bool Read(const uint8_t (&bytes)[kRecordSize]);
    void Write(uint8_t (&bytes)[kRecordSize]) const;
};

class QCamReflecter : public QCameraGrabCGContext, public QCamSwitcher {
public:
    enum : int32_t { kSourceBlack = 0, kSourceStill = 1, kSourceCamera = 2, kSourceMovie = 3 };
    enum : int32_t { kPreviewNone = 0, kPreviewCamera = 2, kPreviewMovie = 3, kPreviewStill = 4 };
    // The resource shown when the camera ends ("be right back").
    static constexpr const char *kEndCameraResourceName = "CameraBRB";

    QCamReflecter();
    // Stops the movie, releases the URLs, frames, worlds and sequences.
    ~QCamReflecter() override;

    // ---- Grabber hooks ------------------------------------------------------------------
    // A camera frame: CameraFrameArrived with the frame's record, then one more frame this
    // tick; noErr.
    OSErr DefaultDataProc(Ptr data, long dataSize, CVFrameRef frame) override;
    // The grabber's frame buffer was made: AllocateOutputBuffers.
    bool OnFrameBufferCreated() override;
    // The channel is ready: the camera's own saturation is read (GetDigitizerSaturation).
    OSErr OnChannelPrepared() override;
    // The inherited decompression set-up, then BeginCameraSequence and, with an output
    // format, UseCameraIfOpen.
    OSErr BeginDecompression(const QImageDescription &description, const Rect &sourceRect,
                             const Rect &destinationRect) override;
    // Ends the preview and camera sequences (their worlds go with the grabber's frame
    // buffer), closes the grabber and, in the camera source, selects black.
    OSErr Close() override;
    // Re-creates the still bitmap (32-bit ARGB with its world) at that size.
    virtual bool CreateBackgroundContext(int width, int height);
    // After a frame is written into the sink, before the sink is released. Empty.
    virtual void OnFrameWritten(const Q_2vuy_buffer &frame);
    // Reads the digitizer's saturation into mDigitizerSaturation; noErr.
    virtual OSErr ReadDigitizerSaturation();

    // ---- Set-up -------------------------------------------------------------------------
    void SetView(QObject *view) override { mView = view; }
    void SetActivePreview(bool active) override { mActivePreview = active; }
    // True when the sink is not null.
    bool SetOutput(QCamOutputBase *sink) override;
    void SetOutputEnabled(bool enabled) override { mOutputEnabled = enabled; }
    // The low-light switch; it acts while the image adjustments are on.
    void SetLowLight(bool lowLight) override { mLowLight = lowLight; }
    void SetPlayState(int32_t playState) override;
    void SetLooping(bool loop) override;

    // ---- Sources ------------------------------------------------------------------------
    void SetSourceMode(int32_t source, bool force) override;
    // A resource of the main bundle by name: "pdf", then "mov", then "png", then "jpg".
    // Null selects black; a name with none of them changes nothing.
    void OpenSourceResource(const char *name) override;
    // See QCamSwitcher: true when shown, else false with the reason and nothing changed. A
    // null URL selects black.
    bool OpenRasterFile(CFURLRef url, std::string *why = nullptr) override;
    bool OpenVectorFile(CFURLRef url, std::string *why = nullptr) override;
    bool OpenMovieFile(CFURLRef url, std::string *why = nullptr) override;
    // OpenRasterFile (raster) or OpenVectorFile: the document is drawn aside and taken only
    // when it could be read.
    bool OpenStillFile(bool raster, CFURLRef url, std::string *why);
    // Why the file at the path cannot be a source (missing, unreadable, not a regular file,
    // empty); empty when it can be tried.
    static std::string FileProblem(const std::string &path);
    // Opens the movie at the path on its own and decodes its first frame into a small world;
    // false with the reason when it cannot.
    static bool ProbeMovieFile(const std::string &path, std::string *why);
    // Reads the picture (raster) or PDF document at the path and draws it into a small bitmap
    // of its own; false with the reason, in the words the still source gives, when it cannot.
    static bool ProbeStillFile(bool raster, const std::string &path, std::string *why);
    // Opens the grabber on the frame rectangle; on an error selects the still source
    // (forced) and returns the error.
    OSErr BeginCamera(const Rect &frameRect, long flags, void *options);
    // The be-right-back resource, then recording stopped and the grabber closed.
    void EndCamera() override;
    // The camera source when a grabber component is open, else black.
    void UseCameraIfOpen() override;
    // One tick of the grab timer.
    void GrabTick() override;
    // The rate at which the view should grab (frames per second).
    double GetPaceRate(double frameRate) const override;

    // ---- Image adjustments --------------------------------------------------------------
    void SetBrightness(float v) override;
    void SetContrast(float v) override;
    void SetGamma(float v) override;
    void SetLevels(float black, float white) override;
    void SetImageAdjustmentsEnabled(bool on) override;
    void SetSaturation(float v) override;
    // The digitizer value of a level 0..1: 0 the bottom of the camera's range (grey), 1 (the
    // neutral level) its middle, trunc(32767.5 v + 0.5), 16-bit.
    static uint16_t SaturationToDigitizer(float v);
    // Whether the open camera has a saturation control of its own.
    bool HasCameraSaturation() override;
    bool GetDigitizerSaturation(uint16_t &saturation);
    bool SetDigitizerSaturation(uint16_t saturation);
    OSErr SetIIDCFeature(SGChannel channel, OSType feature, float level);
    // The settings change SetIIDCFeature writes: state flags 0x25 and value level x m /
    // rawMaximum (m = rawMaximum up to 256, else 256). noErr with the record changed;
    // 1 (no change) when the capabilities allow none of 0x25; paramErr (no change, reported)
    // for a raw maximum of 0 or a level that is not a number.
    static OSErr ApplyIIDCFeatureLevel(QCamIIDCFeatureSettings &settings, float level);

    // ---- Switcher interface (see QCamSwitcher.h) -----------------------------------------
    Movie CurrentMovie() const override { return mMovie.GetMovie(); }
    int16_t BeginCameraGrab(long flags) override;
    int16_t StartCameraRecord() override { return StartRecord(); }
    bool HasGrabberComponent() const override { return mComponent != nullptr; }
    bool HasVideoChannel() const override { return mVideoChannel != nullptr; }
    std::vector<std::string> CameraDeviceNames() override;
    bool CurrentCameraDeviceName(std::string &name) override;
    void CloseCamera() override;
    bool UseCameraDevice(const std::string &name) override;
    bool UseNextCameraDevice() override { return UseNextCamera(); }
    bool UsePrevCameraDevice() override { return UsePrevCamera(); }

    // ---- Preview ------------------------------------------------------------------------
    void UpdatePreview() override;
    // A new image (a copy) of the still bitmap for preview kind 4, else of the preview
    // bitmap; null when there is none. The caller releases it.
    CGImageRef CopyPreviewImage() override;
    CoreGraphics::QitmapContext &BackgroundImageContext() { return mStillBitmap; }
    void RequestPreviewRedraw();

    // ---- Steps (public for the view and the tests) --------------------------------------
    bool AllocateOutputBuffers();
    // (Re)starts the preview's decompression from the output format in `matrix`.
    bool BeginPreviewSequence(UInt16 matrix);
    void BeginCameraSequence();
    // The camera's bytes and the grabber's record of them (null: none); what is written into
    // the sink from them keeps the record's id, capture time and tag.
    void CameraFrameArrived(Ptr data, long dataSize, CVFrameRef frame = nullptr);
    // Draws the document (or black for none) into the still bitmap and converts it.
    // False (logged, black drawn) when the document cannot be read.
    bool DrawStillDocument(bool raster, CFURLRef url);
    // Draws the document on grey 0.15 into the bitmap (an ARGB Qitmap), fitted into it and
    // centred with its shape kept (a picture as a PDF page); false with the reason when it
    // cannot be read (the bitmap then holds anything).
    static bool RenderStillDocument(CoreGraphics::QitmapContext &bitmap, bool raster, CFURLRef url,
                                    std::string *why);
    // The still bitmap into the 2vuy frame, with a preview redraw.
    void ConvertStillBitmap();
    void OutputBlack();
    bool OutputStillFrame(bool updatePreview);
    bool OpenMovie(CFURLRef url);
    OSErr ReopenMovie(bool force);
    void ApplyPlayState();
    void MovieFrameReady();
    void RebuildLookupTable();
    // Writes the 2vuy frame into the sink (plain copy); false when nothing was written.
    bool Write2vuyFrame(int flag);
    // The sink holds the 2vuy frame as it is now: this reflecter wrote it last (the sink's
    // frame sequence has not moved since) and the frame has not changed since.
    bool SinkHolds2vuyFrame() const;
    // Write2vuyFrame(0) unless the sink holds the frame already (true then). Stills, black and
    // a lost camera are written this way, so their readers see a new frame only on a change.
    bool Write2vuyFrameUnlessHeld();
    // The camera frame arriving, taken into the sink as it is (AdoptFrame) when no table
    // applies and it has the output format; false when it must be written.
    bool AdoptCameraFrame(CVFrameRef record);
    // Writes a frame through the luma path; true even when nothing was written.
    bool WriteThroughLookup(const Q_2vuy_buffer &frame, CVFrameRef record);
    // Decompresses through the grabber's own sequence into the ARGB frame buffer and
    // converts that into the sink; false when nothing was written.
    bool WriteThroughARGB(Ptr data, long dataSize, CVFrameRef record);
    // Fills the 2vuy frame with black (Y 16, Cb 128, Cr 128).
    bool Fill2vuyBlack();

    int32_t Source() const override { return mSource; }
    int32_t PlayState() const { return mPlayState; }
    int32_t PreviewKind() const override { return mPreviewKind; }
    bool PreviewDirty() const { return mPreviewDirty; }
    bool PreviewNeedsUpdate() const override { return mPreviewDirty; }
    QCamOffscreenMovie &MoviePlayer() { return mMovie; }
    const Q_2vuy_buffer &Frame2vuy() const { return m2vuyFrame; }
    const CLUT_BASE<unsigned short, 255> &LookupTable() const { return mTable; }
    // What camera luma (video range) goes through while the adjustments are on: the table
    // over 16..235 (CLUT_BASE::MakeOverRange).
    const uint16_t (&LumaTable() const)[256] { return mLumaTable; }
    const Q_2vuy_format &OutputFormat() const { return mOutputFormat; }

    // Members, in order.
    QPointer<QObject> mView;
    bool mActivePreview;
    QCamOutputBase *mOutput;
    Q_2vuy_format mOutputFormat;
    int32_t mSource;
    int32_t mPlayState;
    bool mOutputEnabled;
    bool mLowLight;
    bool mImageAdjustments;
    CLUT_BASE<unsigned short, 255> mTable;
    uint16_t mLumaTable[256] = {};
    Q_2vuy_buffer::LumaHistogram mHistogram;
    QCamNormalValue mBrightness;
    QCamNormalValue mContrast;
    QCamNormalValue mGamma;
    QCamNormalValue mWhiteLevel;
    QCamNormalValue mBlackLevel;
    QCamNormalValue mSaturation;
    uint16_t mDigitizerSaturation;
    QCamOffscreenMovie mMovie;
    QGWorld mMovieBetterWorld;
    bool mMovieDrawn2vuy;
    bool mLoop;
    CFHolder<CFURLRef> mMovieURL;
    CoreGraphics::QitmapContext mStillBitmap;
    CFHolder<CFURLRef> mStillURL;
    bool mStillIsRaster;
    // The still bitmap holds the document just opened: the still source takes it as it is.
    bool mStillPrepared = false;
    Q_2vuy_buffer m2vuyFrame;
    QGWorld m2vuyWorld;
    QImageSequence mPreviewSequence;
    UInt16 mPreviewMatrix = kQTMatrix_ITU_R_709_2;  // what mPreviewSequence decodes
    QImageSequence mCameraSequence;
    int32_t mPreviewKind;
    bool mPreviewDirty;
    int32_t mFramesThisTick;
    // The camera stopped delivering and black is shown until it returns.
    bool mCameraLost;
    // Moves on whenever m2vuyFrame may have changed.
    uint64_t m2vuyVersion = 1;
    // Where and which 2vuy frame was written last (see SinkHolds2vuyFrame).
    QCamOutputBase *mHeldSink = nullptr;
    uint64_t mHeldSinkSequence = 0;
    uint64_t mHeld2vuyVersion = 0;
};
