// NSUILumoraView: the live camera view and the owner of the frame loop.
//
// Every output frame is made here, on the main thread: a repeating render timer, running at four
// times the frame rate of the compression settings, pulls one camera frame through the input
// controller, draws it flipped and scaled into the 640 x 480 input-stack framebuffer, hands that
// surface's image to the render buffer, renders the effect composition into the render buffer,
// offers the result to frame sharing and, while recording, to the recorder. The display link
// shows the finished frame from its own thread (NSUILumoraView_DisplayLink.cpp).
//
// Threads, contexts and locks.
//   main thread          the timer, every frame step, launch and terminate. Renders only on the
//                        root sharing context (the render buffer, the input stack), under the
//                        composition lock; it never uses the view's context while it holds that
//                        lock. The finished frame is copied into the shown frame's next texture
//                        and handed over with a fence (LumoraShownFrame.h).
//   display-link thread  lock the view's CGL context, take the shown texture (under the hand-over
//                        lock, held only while a name and a fence are exchanged), wait for its
//                        fence, draw it into the window, give it back, unlock.
// The two threads meet only on the hand-over lock and the two flags: the display link never
// waits for a frame step. The flags are atomics: "in progress" is claimed with an exchange, so a
// tick during a frame does nothing; "available" is set with release after the frame was handed
// over, and read with acquire before it is drawn. Every lock and the in-progress flag are held by
// scope guards, so no exception in one frame (NSException or any other) keeps them and the next
// tick runs. A frame step that fails is logged and the loop goes on.
//
// No work for a picture no one sees. A tick whose picture would be the one composed last composes
// nothing, shares nothing and records nothing: the camera frame is the same picture (the same
// non-zero frame sequence, CamInputFrame.h), the tint stage's settings did not change (the input
// controller's stage generation), nothing the render buffer feeds the composition changed (its
// picture-inputs generation), the composition does not read the time, and nothing of the view
// changed (its size, outlets, input stack, frame rate, a composition update sequence). The
// display link keeps the last frame on screen (a paint of the view has it drawn again),
// snapshots read the last frame, and frame sharing gets the last frame again once every
// unchangedShareInterval seconds, so a client that joins while nothing changes still gets it.
//
// Outlets whose objects are not built into this library (inspector, count-down, quick-save and
// movie folders, recorder, 1-D filter editors, effect packs, browse controller) are plain
// QObject properties that may be null; their uses are skipped when they are. The frame-sharing
// controller is reached through protocol_IOSurfaceSharingController; without one connected, the
// view's own IOSurfaceSharingController takes its place.
//
// User defaults (standard defaults; loads take a stored value only of the expected kind):
//   "outletMenuItemOpenSnapshot" integer 1, "outletEffectsPopupButton" string "iSight",
//   "outletShutterPopupButton" string "Default" (the pop-ups are loaded only when no composition
//   is open).
//
// The mouse over the view reaches the render buffer (NSUILumoraView_MouseyBehaviour), so that
// effect compositions can follow it.
#pragma once

#include <LumoraApp/CameraSources/CamInputFrame.h>
#include <LumoraApp/Sharing/IOSurfaceSharingController.h>
#include <LumoraApp/Feeds/LumoraCompositionCache.h>
#include <LumoraApp/FrameLoop/LumoraShownFrame.h>

#include <RiradI/UIParamMapping/NSUIBookmarksTarget.h>

#include <CocoaGL/NSUIOGLOrthoUnitView.h>
#include <CocoaGL/category_NSOGLRenderTimer.h>
#include <CocoaQZ/CoreImage/CIContextFBORenderer.h>
#include <CocoaQZ/DisplayLink/NSUIDisplayLink.h>
#include <CocoaGL/CGImageRenderTexture.h>

#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSNotification.h>
#include <dispatch/dispatch.h>

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>

class LumoraRenderBuffer;
class LumoraLayerViewNibbler;
class QTZInputController;
class QActualFPSController;
class LumBroadcastControl;
class LumoraInterpolationController;
class QImageCompressionSettings;
class NSUIDisplayLinkViewController;
class ParamMapping;
class QMimeData;
class FrameReadBackQueue;
class NSUILumoraView_MouseyBehaviour;

class NSUILumoraView : public NSUIOGLOrthoUnitView,
                       public NSKeyValueObserver,
                       public IOSurfaceSharingControllerDelegate,
                       public protocol_NSUIDisplayLinkDelegate,
                       public protocol_NSUIBookmarksTarget {
    Q_OBJECT
    Q_PROPERTY(QObject *outletInspector MEMBER outletInspector)
    Q_PROPERTY(QObject *outletCameraRebroadcastControl MEMBER outletCameraRebroadcastControl)
    Q_PROPERTY(QObject *outletMenuItemOpenSnapshot MEMBER outletMenuItemOpenSnapshot)
    Q_PROPERTY(QObject *outletShutterPopupButton MEMBER outletShutterPopupButton)
    Q_PROPERTY(QObject *outletShutterCountDown MEMBER outletShutterCountDown)
    Q_PROPERTY(QObject *outletQuickSaveFolder MEMBER outletQuickSaveFolder)
    Q_PROPERTY(QObject *outletInputController MEMBER outletInputController)
    Q_PROPERTY(QObject *outletLumoraBuffer MEMBER outletLumoraBuffer)
    Q_PROPERTY(QObject *outletLumoraLayerController MEMBER outletLumoraLayerController)
    Q_PROPERTY(QObject *outletIOSurfaceSharing MEMBER outletIOSurfaceSharing)
    Q_PROPERTY(QObject *outletLumoraRecorder MEMBER outletLumoraRecorder)
    Q_PROPERTY(QObject *outletInterpolator MEMBER outletInterpolator)
    Q_PROPERTY(QObject *outletHorizontalImageFilter MEMBER outletHorizontalImageFilter)
    Q_PROPERTY(QObject *outletVerticalImageFilter MEMBER outletVerticalImageFilter)
    Q_PROPERTY(QObject *outletBundleCompositions MEMBER outletBundleCompositions)
    Q_PROPERTY(QObject *outletEffectsPopupButton MEMBER outletEffectsPopupButton)
    Q_PROPERTY(QObject *outletEffectsPopupMenuPresetsSeparator MEMBER outletEffectsPopupMenuPresetsSeparator)
    Q_PROPERTY(QObject *outletMoviesFolder MEMBER outletMoviesFolder)
    Q_PROPERTY(QObject *outletBrowseController MEMBER outletBrowseController)
    Q_PROPERTY(QObject *outletActualFPSController MEMBER outletActualFPSController)
    Q_PROPERTY(QObject *outletCompressionSettings MEMBER outletCompressionSettings)
    Q_PROPERTY(QObject *outletDisplayLinkViewController MEMBER outletDisplayLinkViewController)

public:
    // Stage labels of the process-wide timing sampler.
    static constexpr char kRenderTimer[] = "Render Timer";
    static constexpr char kRenderInputFrame[] = "Render Input Frame";
    static constexpr char kRenderInputStack[] = "Render Input Stack";
    static constexpr char kRenderQuartzComposition[] = "Render Quartz Composition";
    static constexpr char kRenderSharedImage[] = "Render Shared Image";
    static constexpr char kRenderMovieFrame[] = "Render Movie Frame";
    // The input stack and the read-back textures.
    static constexpr uint32_t kFrameWidth = 640, kFrameHeight = 480;

    // initWithFrame: the shared view, the two serial queues, the composition lock.
    Q_INVOKABLE explicit NSUILumoraView(QWidget *parent = nullptr);
    // dealloc: stops the timer, ends the observation, closes the composition, releases the
    // queues.
    ~NSUILumoraView() override;

    // The view initialised last (one per process); null once it is gone.
    static NSUILumoraView *sharedSingleton();

    // ---- Outlets (nib objects, not owned) ----
    QPointer<QObject> outletInspector;
    QPointer<QObject> outletCameraRebroadcastControl;  // LumBroadcastControl
    QPointer<QObject> outletMenuItemOpenSnapshot;      // a checkable QAction or button
    QPointer<QObject> outletShutterPopupButton;        // QComboBox
    QPointer<QObject> outletShutterCountDown;
    QPointer<QObject> outletQuickSaveFolder;
    QPointer<QObject> outletInputController;           // QTZInputController
    QPointer<QObject> outletLumoraBuffer;              // LumoraRenderBuffer's object
    QPointer<QObject> outletLumoraLayerController;     // LumoraLayerViewNibbler
    QPointer<QObject> outletIOSurfaceSharing;          // a protocol_IOSurfaceSharingController
    QPointer<QObject> outletLumoraRecorder;
    QPointer<QObject> outletInterpolator;              // LumoraInterpolationController
    QPointer<QObject> outletHorizontalImageFilter;
    QPointer<QObject> outletVerticalImageFilter;
    QPointer<QObject> outletBundleCompositions;
    QPointer<QObject> outletEffectsPopupButton;        // QComboBox
    QPointer<QObject> outletEffectsPopupMenuPresetsSeparator;
    QPointer<QObject> outletMoviesFolder;
    QPointer<QObject> outletBrowseController;
    QPointer<QObject> outletActualFPSController;       // QActualFPSController
    QPointer<QObject> outletCompressionSettings;       // QImageCompressionSettings ("frameRate")
    QPointer<QObject> outletDisplayLinkViewController; // NSUIDisplayLinkViewController

    // The render buffer of outletLumoraBuffer; null without one.
    LumoraRenderBuffer *lumoraBuffer() const;
    // The connected sharing controller, else the view's own (never null).
    protocol_IOSurfaceSharingController *surfaceSharing();
    // The rebroadcast control's switch (false without a control): handed to every broadcast.
    bool isBroadcasting() const;
    // The view's own controller, used while no other is connected.
    IOSurfaceSharingController &surfaceSharingController() { return mSharingController; }

    // ---- Frame loop (main thread) ----

    // (Re)creates the render timer at four times the compression settings' frame rate, clears
    // the available flag, then the in-progress flag, and starts the display link with this
    // view. A frame rate that is not a positive number leaves the view without a timer.
    void renderSceneTimerInitialize();
    // The timer's action, timed as "Render Timer": one tick. Nothing thrown leaves it.
    Q_INVOKABLE void renderSceneDoubleTimer();
    // Makes one frame unless one is in progress (the tick is then skipped).
    void renderCameraInputOnMainThread(QObject *sender);
    // The next filtered frame of the input controller, timed as "Render Input Frame"; null
    // without a controller.
    virtual CamInputFrameRef captureInputFrameStack();
    // Composes, shares and records the frame under the composition lock; nothing for null.
    void renderCameraInputAndRelease(CamInputFrameRef frame);
    // Draws the frame flipped into the input stack and hands the surface's image to the render
    // buffer, timed as "Render Input Stack". A frame without a Core Image image draws nothing.
    virtual void renderInputFrameStack(const CamInputFrameRef &frame);
    // Renders the composition into the render buffer at renderTime (root sharing context, the
    // buffer's lock), timed as "Render Quartz Composition", hands the frame to the shown frame
    // (LumoraShownFrame::present), then marks a frame available.
    virtual void renderLumoraBufferSync();
    // Records the current frame while recording, timed as "Render Movie Frame".
    void renderMovieRecording();
    // Starts reading the render buffer's frame back and, once the pixels are in (a later
    // tick: completeFrameReadBacks), hands a copy to the recorder (a
    // QMovieRecorderController) with the recorder's frame duration and the host time stamp of
    // the camera frame the render buffer shows, both taken now. Nothing without a recording
    // texture, a render buffer or such a recorder (NSUILumoraView_Snapshots.cpp).
    virtual void movieRecordingRecordCurrentFrame();
    // Seconds since the first composed frame (0 for that frame); the clock never restarts.
    double renderTime();

    // ---- Unchanged pictures (see the top of the file) ----
    // What a tick's picture is made of; two equal keys make the same picture.
    struct PictureKey {
        uint64_t frameSequence = 0;  // 0: not known, never equal
        uint64_t tintMaskGeneration = 0;
        uint64_t inputsGeneration = 0;
        uint64_t viewGeneration = 0;
        const void *buffer = nullptr;
        const void *input = nullptr;
        bool shown = false;  // the view has its window surface and is visible
        bool readsTime = true;
        bool makesSamePictureAs(const PictureKey &other) const;
        // The input stack would hold the same picture (same camera frame, tint stage and view).
        bool stacksSameFrameAs(const PictureKey &other) const;
    };
    // The key of a tick's frame (asks the input controller and the render buffer).
    PictureKey pictureKeyOfFrame(const CamInputFrame &frame);
    // Something of the view that feeds the picture changed: the next tick composes.
    void pictureChanged() { ++mViewGeneration; }
    // Frames composed, and ticks that found their picture composed already.
    uint64_t composedFrameCount() const { return mComposedFrames; }
    uint64_t unchangedTickCount() const { return mUnchangedTicks; }
    // Whether ticks whose picture was composed already are skipped (on by default).
    bool skipsUnchangedPictures() const { return mSkipsUnchangedPictures; }
    void setSkipsUnchangedPictures(bool skips) { mSkipsUnchangedPictures = skips; }
    // How often the last frame is shared again while nothing changes (seconds; 1 by default,
    // infinity for never).
    double unchangedShareInterval() const { return mUnchangedShareInterval; }
    void setUnchangedShareInterval(double seconds) { mUnchangedShareInterval = seconds; }

    // ---- Snapshots (NSUILumoraView_Snapshots.cpp) ----
    // The menu and button action: a snapshot in the default format (PNG).
    Q_INVOKABLE void snapShotScene(QObject *sender = nullptr);
    Q_INVOKABLE void snapShotSceneWithDefaultImageFormat();
    // Starts reading the current frame back (startSnapshotReadBack); once the pixels are in,
    // a copy is saved on a background queue as the next free "Lumora %04d" picture of the
    // snapshot folder, in the quick-save type (0 JPEG, 1 PNG, 2 TIFF); an existing file is
    // never replaced. Snapshots are saved in the order they were taken. Nothing without a
    // snapshot folder. The saved path comes back to snapshotOpen on the main thread.
    Q_INVOKABLE void snapShotSceneWithImageFormat(int quickSaveImageType);
    // Draws the render buffer's current picture into the snapshot texture and starts reading
    // it back without waiting; `done` gets a copy of the pixels on the main thread at a later
    // tick (completeFrameReadBacks), a null image when the read was lost. False (`done` never
    // called) without a render buffer or a snapshot texture, or when nothing could be read.
    bool startSnapshotReadBack(std::function<void(QImage picture)> done);
    // Hands the snapshots and recorded frames whose read-backs are in to their saves and to
    // the recorder, oldest first (with `wait`, every one, waiting for them). Each tick does
    // this first; a short timer does it too while reads are out, so a snapshot is saved also
    // when no tick runs.
    void completeFrameReadBacks(bool wait);
    // Snapshots and recorded frames being read back.
    size_t pendingFrameReadBacks() const;
    // The recorder's frames still being read back, handed to it now (waiting): called before
    // a recording stops, so its last frames reach the movie.
    void finishRecordedFrames();
    // Reads the render buffer's current picture back at once (waiting for it) and calls the
    // block with it before returning; the image is valid only during the call. False (the block not called) without
    // a render buffer or a snapshot texture, or when nothing was read back.
    bool snapCurrentFrameWithCompletion(const std::function<void(CGImageRef image)> &completion);
    // A copy of the current picture; a null image when nothing was read back.
    QImage snapCurrentNSBitmapImageRep();
    // Opens the saved picture in a snapshot viewer when the open-snapshot switch is on.
    Q_INVOKABLE void snapshotOpen(const QString &path);
    // Flips the open-snapshot switch.
    Q_INVOKABLE void toggleOpenSnapAction(QObject *sender = nullptr);
    Q_INVOKABLE void snapShotTexture(QObject *) {}
    // The open-snapshot switch (the menu item's state; on without an item).
    bool openSnapshotEnabled() const;
    // Snapshots asked for and not yet saved (or given up), process-wide.
    static int pendingSnapshotSaves();
    // A copy of a Quartz image as premultiplied ARGB32 (a null image for null).
    static QImage imageCopyOfCGImage(CGImageRef image);

    // The delegate call of frame sharing, timed as "Render Shared Image": draws the render
    // buffer into the surface under the buffer's lock.
    void surfaceSharingRenderSurface(protocol_IOSurfaceSharingController *sharing,
                                     protocol_IOSurfaceSharingSurface *surface) override;

    // ---- The flags ----
    bool renderFrameInProgress() const { return mRenderFrameInProgress.load(std::memory_order_acquire); }
    void setRenderFrameInProgress(bool value) { mRenderFrameInProgress.store(value, std::memory_order_release); }
    bool renderFrameAvailable() const { return mRenderFrameAvailable.load(std::memory_order_acquire); }
    void setRenderFrameAvailable(bool value) { mRenderFrameAvailable.store(value, std::memory_order_release); }

    // ---- Owned objects ----
    NSOGLRenderTimer *renderTimer() const { return mRenderTimer.get(); }
    std::recursive_mutex &compositionLock() { return mCompositionLock; }
    dispatch_queue_t renderQueue() const { return mRenderQueue; }
    dispatch_queue_t workerQueue() const { return mWorkerQueue; }
    std::shared_ptr<CIContextFBORenderer> inputStackRenderer() const { return mInputStackRenderer; }
    void setInputStackRenderer(std::shared_ptr<CIContextFBORenderer> renderer) {
        mInputStackRenderer = std::move(renderer);
        pictureChanged();
    }
    std::shared_ptr<CGImageRenderTexture> recordingTexture() const { return mRecordingTexture; }
    std::shared_ptr<CGImageRenderTexture> snapshotTexture() const { return mSnapshotTexture; }
    QByteArray compositionData() const { return mCompositionData; }
    void setCompositionData(const QByteArray &data) { mCompositionData = data; }

    // ---- Composition access ----
    // Stops frame-rate sampling, then takes the composition lock and the render buffer's lock.
    void beginUpdateCompositionSequence();
    // Gives both back from the main queue (after the work already queued there), then resets
    // the timing sampler. One per begin.
    void endUpdateCompositionSequence();
    void openCompositionPrivateData(const QByteArray &data);
    void closeCompositionPrivate();
    bool isCompositionOpenPrivate() const;

    // ---- Life cycle ----
    // Observes "frameRate" of the compression settings.
    Q_INVOKABLE void awakeFromNib();
    void observeValueForKeyPath(const QString &keyPath, QObject *object, const QVariantMap &change,
                                void *context) override;
    // The base class's, then pending GL errors drained (the context left current nowhere).
    void initializeGLContext() override;
    Q_INVOKABLE void applicationDidFinishLaunching(const NSNotification &notification);
    Q_INVOKABLE void applicationWillTerminate(const NSNotification &notification);
    bool isOpaque() const { return false; }

    // ---- Drawing (any thread holding the view's context lock) ----
    // Sets the viewport to the bounds (GL state is per thread's context), then the base's.
    void renderSceneBegin() override;
    // Draws the shown frame's texture into the view (nothing before the first frame).
    void renderSceneSelf() override;

    // ---- Display-link drawing (display-link thread; NSUILumoraView_DisplayLink.cpp) ----
    // Locks the view's CGL context; false when that fails (or the view is closing).
    bool displayLinkLockDrawable(NSUIDisplayLinkViewController *controller) override;
    // The available flag (acquire); the time is ignored.
    bool displayLinkShouldRenderForTime(NSUIDisplayLinkViewController *controller,
                                        const CVTimeStamp *outputTime) override;
    // renderSceneDisplayLink, then the available flag cleared.
    void displayLinkRenderForTime(NSUIDisplayLinkViewController *controller, const CVTimeStamp *outputTime) override;
    // glFlushRenderAPPLE when the view's context is still current on this thread.
    void displayLinkFlushDrawable(NSUIDisplayLinkViewController *controller) override;
    void displayLinkUnlockDrawable(NSUIDisplayLinkViewController *controller) override;
    void displayLinkCreated(NSUIDisplayLinkViewController *) override {}
    void displayLinkChanged(NSUIDisplayLinkViewController *) override {}
    // The view's scene rendering: the shown frame drawn (no lock of the frame step taken).
    void renderSceneDisplayLink();
    // The frame the display link draws, and its waits for it.
    const LumoraShownFrame &shownFrame() const { return mShownFrame; }
    // How often the display link drew a frame.
    uint64_t displayLinkFrameCount() const { return mDisplayLinkFrames.load(std::memory_order_relaxed); }
    // What the display link waited for before it could draw (the hand-over lock and the shown
    // frame's fence), in seconds summed over its drawings, and the drawings counted.
    double displayLinkWaitSeconds() const;
    uint64_t displayLinkWaitCount() const;

    // ---- Drag and drop, the open composition and its cache, bookmark settings
    //      (NSUILumoraView_Cacheing.cpp) ----

    // Drops: only a local "qtz" file (any letter case) is taken.
    void dragAndDropRegisterUserInterface();
    static bool acceptFileName(const QString &fileName);
    bool draggingEntered(const QMimeData *data);
    void draggingExited();
    bool prepareForDragOperation(const QMimeData *data);
    // True when the drop opened a composition (a drop from the view itself is accepted and does
    // nothing).
    bool performDragOperation(const QMimeData *data, QObject *source);
    bool dropHighlight() const { return mDropHighlight; }
    void setDropHighlight(bool highlight);

    // The identity of the open composition: a name, a path, or a URL with its cache file. Setting
    // the name or the URL, or a non-empty path, clears the other identity fields (never the
    // composition data).
    QString compositionName() const { return mCompositionName; }
    Q_INVOKABLE void setCompositionName(const QString &name);
    QString compositionPath() const { return mCompositionPath; }
    void setCompositionPath(const QString &path);
    QString compositionURL() const { return mCompositionURL; }
    void setCompositionURL(const QString &url);
    QString compositionURLPath() const { return mCompositionURLPath; }

    Q_INVOKABLE bool openCompositionName(const QString &name, bool privately = false);
    Q_INVOKABLE bool openCompositionNameWithSenderTitle(const QString &title);
    // "<name>.qtz" of the application's resources; empty for a name that is not a plain name.
    static QByteArray applicationCompositionDataWithCompositionName(const QString &name);
    Q_INVOKABLE bool openCompositionData(const QByteArray &data);
    Q_INVOKABLE bool openCompositionCachedData();
    Q_INVOKABLE bool openCompositionCachedPath(const QString &path);
    Q_INVOKABLE bool openCompositionPath(const QString &path);
    Q_INVOKABLE bool compositionOpenFileURL(const QUrl &url);
    // Opens the cache file at once when the URL was downloaded before; otherwise opens the
    // "Loading" placeholder and downloads on a worker thread (the composition opens when it is
    // done). False for a URL that can be neither opened nor fetched.
    Q_INVOKABLE bool openCompositionURL(const QString &url);
    Q_INVOKABLE void closeComposition();
    Q_INVOKABLE bool reloadComposition();
    Q_INVOKABLE bool resetComposition();
    Q_INVOKABLE bool isCompositionOpen() const { return isCompositionOpenPrivate(); }
    static QString getURLCachedPathName(const QString &url);
    static bool isURLCached(const QString &url) { return !getURLCachedPathName(url).isEmpty(); }
    static QString getUserCompositionsFilePath(const QString &fileName);
    // The download in progress (null when none). Its progress shows as the view's tool tip
    // ("Loading <url> (42%)") and comes as compositionDownloadProgress.
    LumoraCompositionDownload *compositionDownload() const { return mDownload; }
    // Stops the download in progress (a new choice of composition does).
    void endCompositionDownload();
    Q_INVOKABLE void actionEffectsStepperClicked(QObject *) {}

    // Bookmark settings.
    void bookmarksLinkUserInterfaceOnce();
    ParamMapping &bookmarkParamMapping();
    QVariantMap currentSettingsDictionary(bool includeAllParameters) override;
    // Answers whether any key of the settings was applied; false for an empty or refused
    // dictionary and for one without a known key.
    bool setSettingsDictionary(const QVariantMap &settings) override;
    // A look: the dictionary is not refused, has a key setSettingsDictionary knows, and the
    // effect it names (camera.composition.menu, .pathname, or a file's .url) is one the studio
    // has: built in, in an effect pack, or a file that is there.
    QString settingsDictionaryRefusal(const QVariantMap &settings) override;
    // The settings as they are applied: nothing for more than 4096 entries; values that are not
    // a string, number or boolean, or longer than 256 KiB, dropped; the normal values (tweening,
    // filter amounts, layer matrix) put into 0 to 1, dropped when they are not numbers.
    static std::optional<QVariantMap> checkedSettingsDictionary(const QVariantMap &settings);
    QString currentSettingsDictionaryName() override;
    Q_INVOKABLE QString applicationVersion() const { return QStringLiteral("2.0.4"); }
    Q_INVOKABLE void setApplicationVersion(const QString &) {}
    Q_INVOKABLE QString compositionRefinesParamValue() const { return QStringLiteral("defaults"); }
    Q_INVOKABLE void setCompositionRefinesParamValue(const QString &value);
    Q_INVOKABLE QString compositionNameValue() const;
    Q_INVOKABLE void setCompositionNameValue(const QString &name);
    Q_INVOKABLE QString compositionPathValue() const;
    Q_INVOKABLE void setCompositionPathValue(const QString &path);
    Q_INVOKABLE QString compositionURLParamValue() const { return mCompositionURL; }
    Q_INVOKABLE void setCompositionURLParamValue(const QString &url);
    Q_INVOKABLE void resetDefaultValues(QObject *sender);
    Q_INVOKABLE void resetComposition(QObject *sender) { resetDefaultValues(sender); }
    Q_INVOKABLE void openBackgroundImagePath(const QString &path);
    // The picture becomes the stencil, as if chosen in the Input Settings' stencil well.
    Q_INVOKABLE void openStencilImagePath(const QString &path);

signals:
    // Bytes of the composition download received and expected (-1 when unknown).
    void compositionDownloadProgress(qint64 received, qint64 total);
    // A download ended: the cache file, or an empty path and the reason.
    void compositionDownloadFinished(const QString &path, const QString &error);

protected:
    // The window system's redraw never draws the view: only the display link does. It has the
    // display link draw the last frame again (the window may have lost it while covered).
    void drawRect() override;
    // A new size is a change of picture (the next tick composes and the display link draws).
    void resizeEvent(QResizeEvent *event) override;
    // So is being shown again (the window system may have kept nothing of the last frame).
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // A key of the checked settings is a row of the bookmark table or a "video.input." key.
    bool hasKnownSettingsKey(const QVariantMap &checked);
    // The effect the checked settings name that the studio does not have (its name, path or
    // address as written); an empty text when they name none or one it has.
    QString missingEffect(const QVariantMap &checked) const;
    void stopRenderTimer();
    // On a tick whose picture was composed already: the last frame shared again and drawn
    // again by the display link when unchangedShareInterval has passed since the last
    // broadcast.
    void shareUnchangedFrameWhenDue();
    // The display-link view controller (or its proxy) of the outlet; null without one.
    protocol_NSUIDisplayLinkViewControllerProtocol *displayLinkController() const;
    // Stops the display link and returns once no refresh is drawing this view.
    void stopDisplayLinkDrawing();

    // Owned.
    std::unique_ptr<NSOGLRenderTimer> mRenderTimer;
    double mStartTime = -1.0;  // main thread
    // Unchanged pictures (main thread).
    std::optional<PictureKey> mLastPictureKey;
    std::optional<PictureKey> mLastStackKey;     // of the frame the input stack holds
    std::weak_ptr<CamInputFrame> mLastStackedFrame;  // the stack's frame handed to the buffer
    bool mReuseInputStack = false;
    uint64_t mStackedFrames = 0;  // frames drawn into the input stack and handed over
    uint64_t mViewGeneration = 1;
    uint64_t mComposedFrames = 0;
    uint64_t mUnchangedTicks = 0;
    double mUnchangedShareInterval = 1.0;
    bool mSkipsUnchangedPictures = true;
    double mLastShareSeconds = 0.0;  // monotonic seconds of the last broadcast asked for
    QByteArray mCompositionData;
    QString mCompositionPath, mCompositionURLPath, mCompositionURL, mCompositionName;
    bool mDropHighlight = false;
    std::shared_ptr<CGImageRenderTexture> mRecordingTexture;
    std::shared_ptr<CGImageRenderTexture> mSnapshotTexture;
    // The read-backs in flight (main thread; NSUILumoraView_Snapshots.cpp).
    std::shared_ptr<FrameReadBackQueue> mSnapshotReadBacks;
    std::shared_ptr<FrameReadBackQueue> mRecordingReadBacks;
    bool mReadBackPollScheduled = false;
    // Completes what is in and looks again shortly while reads are out.
    void pollFrameReadBacks();
    // At terminate: every read-back completed (waiting), its buffers deleted, and the
    // snapshots queued for saving written.
    void finishFrameReadBacks();
    std::shared_ptr<CIContextFBORenderer> mInputStackRenderer;
    dispatch_queue_t mRenderQueue = nullptr;
    dispatch_queue_t mWorkerQueue = nullptr;
    std::atomic<bool> mRenderFrameInProgress{false};
    std::atomic<bool> mRenderFrameAvailable{false};
    std::recursive_mutex mCompositionLock;
    IOSurfaceSharingController mSharingController;
    QPointer<QObject> mObservedSettings;  // the compression settings observed for "frameRate"
    std::atomic<uint64_t> mDisplayLinkFrames{0};
    std::atomic<uint64_t> mDisplayLinkWaits{0};
    LumoraShownFrame mShownFrame;
    QPointer<LumoraCompositionDownload> mDownload;
    std::unique_ptr<ParamMapping> mBookmarkMapping;
    bool mBookmarksLinked = false;
    // Last, so it goes first: its events ask this view for the render buffer.
    std::unique_ptr<NSUILumoraView_MouseyBehaviour> mMouseyBehaviour;
};
