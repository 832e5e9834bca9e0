/*
 * A Qt widget that owns a camera source switcher, starts and paces its grabbing, keeps the four
 * source buttons, the movie slider and the scrub control in step with the switcher's source, and
 * paints through Core Graphics. cameraGrabBegin points the switcher at this view and an output,
 * then starts grab and record. cameraGrabTimer calls GrabTick only when enough time has passed
 * since _camFrameTime, a clock that it and cameraGrabBegin share. paintEvent renders drawRect into
 * an offscreen CGCanvas whose context writes into a QImage's memory, then paints that image with
 * QPainter. A drag carrying URLs lights a highlight frame, and a drop opens the first URL through
 * the controller.
 */
#include <CoreFoundation/CFHolder.h>
#include <QCam/CameraControls/QCamReflecterView.h>

#include <CoreG/Drawing/namespace_CoreGraphics_QuartzDrawing.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/CoreMachElapsedTime.h>
#include <QCam/Camera/QCamDefaultCaptureFormat.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// Source number of the movie source. It is the value camReflecterSourceButton gives for
// _sourceMovie, and the one for which QCamReflecterSourceChanged shows the slider and
// oneSecondTimer moves it.
constexpr int kSourceMovie = 3;
// Stroke width, in canvas units, of the frame drawRect draws while a drag with URLs is over the
// view.
constexpr float kHighlightLineWidth = 6.0f;

// Draws through Core Graphics into an image of the widget's size (the memory layout Qt
// paints from), origin at the bottom-left.
class CGCanvas {
public:
    explicit CGCanvas(const QSize &size) : mImage(size, QImage::Format_ARGB32_Premultiplied) {
        // Black is what shows wherever drawRect draws nothing, such as when preview kind is 0.
        mImage.fill(Qt::black);
        const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceRGB());
        // The context writes straight into the QImage's bytes, so the width, height and row stride
        // must be the image's own. Premultiplied-first alpha in 32-bit little-endian order puts
        // the bytes where Format_ARGB32_Premultiplied expects them.
        mContext = CFHolder<CGContextRef>::adopt(CGBitmapContextCreate(
            mImage.bits(), size_t(mImage.width()), size_t(mImage.height()), 8, size_t(mImage.bytesPerLine()),
            space.get(), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little));
    }
    // The context draws into mImage's own bytes, so the two belong together and the canvas is not
    // copied or assigned.
    CGCanvas(const CGCanvas &) = delete;
    CGCanvas &operator=(const CGCanvas &) = delete;

    CGContextRef context() const { return mContext.get(); }
    // The drawing, brought into the image's memory.
    const QImage &image() {
        // Flushes pending drawing so the QImage bytes hold the finished picture before anyone
        // reads them. When context creation failed, the image is just the black fill.
        if (mContext) CGBitmapContextWillAccessData(mContext.get());
        return mImage;
    }

private:
    // Declared before mContext, so it is built first and its bits exist when the context is made,
    // and destroyed after the context that draws into it.
    QImage mImage;
    CFHolder<CGContextRef> mContext;
};

}  // namespace

// Rate and duration start from the default capture format until cameraGrabBegin sets them. A frame
// time of 0 makes the first unforced tick see a large elapsed time, so it is not skipped.
QCamReflecterView::QCamReflecterView(QWidget *parent)
    : QWidget(parent),
      _activePreview(false),
      _dropHighlight(false),
      _camFrameTime(0.0),
      _camFrameRate(QCamDefaultCaptureFormat::Get().frameRate),
      _camFrameDuration_s(float(1.0 / QCamDefaultCaptureFormat::Get().frameRate)) {
    // The switcher is created before anything else can call in, since most methods use
    // _camReflecter directly.
    constructQCamReflecter();
    setAcceptDrops(true);
}

QCamReflecterView::~QCamReflecterView() {
    // Detaches this widget from the switcher, which cameraGrabBegin gave it, so the switcher does
    // not keep a pointer to a destroyed view.
    if (_camReflecter != nullptr) _camReflecter->SetView(nullptr);
}

void QCamReflecterView::constructQCamReflecter() { _camReflecter = QCamSwitcherCreate(); }

// Nanoseconds of the elapsed-time clock scaled to microseconds, the unit of _camFrameTime; for
// example 2,500,000 ns gives 2500.0.
double QCamReflecterView::nowMicroseconds() { return double(CoreMachElapsedTime::GetNanoseconds()) / 1000.0; }

// Runs once the outlet properties are set. The scrub control stays hidden until the movie source
// is chosen, and the controller is pointed at the switcher with controls matching its current
// source. It returns early when the controller check fails.
void QCamReflecterView::awakeFromNib() {
    if (_scrubControl != nullptr) _scrubControl->setVisible(false);
    setAcceptDrops(true);
    if (!VERIFY_TEXT(_camController != nullptr, "_camController")) return;
    _camController->setCamera(_camReflecter.get());
    _camController->enableControlsForSource(_camReflecter->Source());
}

// ---- Grabbing -----------------------------------------------------------------------------

int16_t QCamReflecterView::cameraGrabBegin(QCamOutputBase *output, float frameRate, bool) {
    // Restarts the pacing clock, so the first tick is measured from the start of the grab.
    _camFrameTime = nowMicroseconds();
    // Zero, negative, NaN or infinite rates fall back to the default format's rate; for example,
    // 25 gives a frame duration of 0.04 s.
    _camFrameRate = frameRate > 0.0f && std::isfinite(frameRate) ? frameRate : QCamDefaultCaptureFormat::Get().frameRate;
    _camFrameDuration_s = float(1.0 / _camFrameRate);
    QCamSwitcher *camera = _camReflecter.get();
    camera->SetView(this);
    camera->SetOutputEnabled(true);
    camera->SetOutput(output);
    // Each step runs in order, and a nonzero error from the grab or the record is returned at
    // once, leaving the play state and controller untouched. Only when both succeed is play state
    // 1 set and the controller told.
    int16_t err = camera->BeginCameraGrab(kGrabFlags);
    if (err != 0) return err;
    err = camera->StartCameraRecord();
    if (err != 0) return err;
    camera->SetPlayState(1);
    if (_camController != nullptr) _camController->cameraOpened();
    return 0;
}

// Both values are truncated to whole hundredths before comparing. With an interval of 1/30 s
// (3.33, so 3), an elapsed 0.029 s gives 2 and is skipped, while 0.031 s gives 3 and grabs,
// slightly early.
bool QCamReflecterView::shouldSkipTick(double elapsedSeconds, double intervalSeconds) {
    return int64_t(elapsedSeconds * 100.0) < int64_t(intervalSeconds * 100.0);
}

void QCamReflecterView::cameraGrabTimer(bool forced) {
    QCamSwitcher *camera = _camReflecter.get();
    // Without a grabber component there is nothing to tick, and _camFrameTime is left as it was.
    if (!camera->HasGrabberComponent()) return;
    const double pace = camera->GetPaceRate(_camFrameRate);
    // The longer of the frame duration and the pace period; a pace rate of 0 or less adds 0. At
    // frame rate 30 and pace 10 this is max(0.0333, 0.1), which is 0.1 s.
    const double interval = std::max(double(_camFrameDuration_s), pace > 0.0 ? 1.0 / pace : 0.0);
    const double now = nowMicroseconds();
    // Both times are in microseconds; dividing by 1e6 gives the seconds shouldSkipTick takes.
    const double elapsed = (now - _camFrameTime) / 1.0e6;
    if (!forced && shouldSkipTick(elapsed, interval)) return;
    // The clock restarts at this tick, forced ticks included, so the next unforced tick waits a
    // full interval from here.
    _camFrameTime = now;
    camera->GrabTick();
}

void QCamReflecterView::cameraGrabEnd() { _camReflecter->EndCamera(); }

// Replaces the output without ending or restarting the grab.
void QCamReflecterView::cameraGrabSetCamOutput(QCamOutputBase *output) { _camReflecter->SetOutput(output); }

// ---- Files --------------------------------------------------------------------------------

bool QCamReflecterView::openFile(const QString &path) {
    // Files open only through the controller; with none set, nothing opens and false is returned.
    if (_camController == nullptr) return false;
    return _camController->openFile(path);
}

bool QCamReflecterView::openFileURL(const QUrl &url) {
    // Only local-file URLs can be turned into a path for openFile; any other URL is logged and
    // refused.
    if (!url.isLocalFile()) {
        CoreMachDebugLog("QCamReflecterView: cannot open \"%s\": not a file\n", url.toString().toUtf8().constData());
        return false;
    }
    return openFile(url.toLocalFile());
}

// ---- Sources ------------------------------------------------------------------------------

void QCamReflecterView::QCamReflecterSourceChanged(const QVariant &source) {
    // QVariant::toInt gives 0 for a value it cannot convert, which takes the non-movie branch and
    // selects the none button.
    const int number = source.toInt();
    QCamSwitcher *camera = _camReflecter.get();
    // The movie source binds the slider to the switcher's current movie at its present position,
    // shows the scrub control and loop button, and copies the controller's play-button state into
    // the switcher. Every other source hides these and clears the slider's movie.
    if (number == kSourceMovie) {
        if (_movieSlider != nullptr) {
            _movieSlider->setMovie(camera->CurrentMovie());
            _movieSlider->takeNormalValueFromMovie(this);
            _movieSlider->setVisible(true);
        }
        if (_scrubControl != nullptr) _scrubControl->setVisible(true);
        if (_camController != nullptr) {
            _camController->showLoopButton(true);
            camera->SetPlayState(_camController->playStateButton());
        }
    } else {
        if (_movieSlider != nullptr) {
            _movieSlider->setVisible(false);
            _movieSlider->clearMovie();
        }
        if (_scrubControl != nullptr) _scrubControl->setVisible(false);
        if (_camController != nullptr) _camController->showLoopButton(false);
    }
    // The button states and the controller's controls follow the new source, whatever its number.
    setCamReflecterSourceButton(number);
    if (_camController != nullptr) _camController->enableControlsForSource(number);
}

void QCamReflecterView::setSourceButton(QObject *sender) {
    // The sender must be an NSButton; otherwise the check fails and _sourceType and all button
    // states stay as they were.
    NSButton *button = qobject_cast<NSButton *>(sender);
    if (!VERIFY_TEXT(button != nullptr, "sourceType")) return;
    _sourceType = button;
    // The chosen button gets state 1 and the others state 0, and unset outlets are skipped. A
    // button that is none of the four still becomes _sourceType with all four at 0, so
    // camReflecterSourceButton then reads 0.
    for (NSButton *each : {_sourceNone.data(), _sourceImage.data(), _sourceLive.data(), _sourceMovie.data()})
        if (each != nullptr) each->setState(each == button ? 1 : 0);
}

int QCamReflecterView::camReflecterSourceButton() const {
    // The null checks keep an empty _sourceType from equalling an unset outlet, since null would
    // compare equal to null.
    const NSButton *button = _sourceType.data();
    if (button != nullptr && button == _sourceImage) return 1;
    if (button != nullptr && button == _sourceLive) return 2;
    if (button != nullptr && button == _sourceMovie) return 3;
    return 0;
}

void QCamReflecterView::setCamReflecterSourceButton(int source) {
    // Any number but 1, 2 or 3, including 0 and negative numbers, picks the none button. If that
    // outlet is unset, nothing changes.
    NSButton *button = source == 1 ? _sourceImage.data()
                       : source == 2 ? _sourceLive.data()
                       : source == 3 ? _sourceMovie.data()
                                     : _sourceNone.data();
    if (button != nullptr) setSourceButton(button);
}

// The clicked button decides: states are set first, the switcher takes the number read back from
// them, then the view repaints.
void QCamReflecterView::cameraSourceButtonChanged(QObject *sender) {
    setSourceButton(sender);
    _camReflecter->SetSourceMode(camReflecterSourceButton(), false);
    update();
}

// The slider is rebound to the switcher's current movie each time, since that movie can change,
// and then sets the movie time from its own normal value.
void QCamReflecterView::movieSliderChanged(QObject *) {
    if (_movieSlider == nullptr) return;
    _movieSlider->setMovie(_camReflecter->CurrentMovie());
    _movieSlider->setMovieTimeToNormalValue(_movieSlider->normalSliderValue());
}

// As movieSliderChanged, but the time comes from the scrub control's normal value, so both outlets
// must be set.
void QCamReflecterView::movieScrubControlChanged(QObject *) {
    if (_movieSlider == nullptr || _scrubControl == nullptr) return;
    _movieSlider->setMovie(_camReflecter->CurrentMovie());
    _movieSlider->setMovieTimeToNormalValue(_scrubControl->normalValue());
}

void QCamReflecterView::oneSecondTimer() {
    // While the movie source is active, the slider follows the movie's position once a second.
    if (_camReflecter->Source() == kSourceMovie && _movieSlider != nullptr) _movieSlider->takeNormalValueFromMovie(this);
}

// ---- Preview ------------------------------------------------------------------------------

bool QCamReflecterView::isPreview() const {
    // The preview is on if setActivePreview turned it on or the preview button is in state 1.
    return _activePreview || (_previewButton != nullptr && _previewButton->state() == 1);
}

void QCamReflecterView::setActivePreview(bool active) {
    _activePreview = active;
    // The switcher gets the combined state, so a pressed preview button keeps the preview on even
    // after setActivePreview(false).
    _camReflecter->SetActivePreview(isPreview());
    update();
}

// Re-applies the unchanged _activePreview so that the switcher picks up the button's new state
// through isPreview.
void QCamReflecterView::previewButtonChanged(QObject *) { setActivePreview(_activePreview); }

void QCamReflecterView::cameraControlsChanged(QObject *) { update(); }

CGImageRef QCamReflecterView::copyPreviewImageRef() {
    // Refreshed first so the copy is the latest frame. drawRectCameraPreview adopts the returned
    // image, which is why the caller must release it.
    _camReflecter->UpdatePreview();
    return _camReflecter->CopyPreviewImage();
}

void QCamReflecterView::setDropHighlight(bool highlight) {
    _dropHighlight = highlight;
    update();
}

void QCamReflecterView::eraseBackground(CGContextRef context, CGRect rect) {
    if (context == nullptr) return;
    // Saving and restoring keeps the black fill colour from leaking into later drawing on the same
    // context.
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, 0.0, 0.0, 0.0, 1.0);
    CGContextFillRect(context, rect);
    CGContextRestoreGState(context);
}

void QCamReflecterView::drawImageRef(CGContextRef context, CGImageRef image, CGRect rect, float opacity,
                                     bool transparencyLayer) {
    // A null context or image, or an empty rectangle, draws nothing and leaves the graphics state
    // untouched.
    if (context == nullptr || image == nullptr || CGRectIsEmpty(rect)) return;
    CGContextSaveGState(context);
    CGContextSetInterpolationQuality(context, CGInterpolationQuality(2));
    CGContextSetAlpha(context, opacity);
    CFHolder<CGImageRef> layer;
    if (transparencyLayer) {
        // The layer is the rectangle's size in pixels: the image is scaled once, into it,
        // and the layer as a whole takes the opacity.
        const size_t width = size_t(std::ceil(rect.size.width)), height = size_t(std::ceil(rect.size.height));
        const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceRGB());
        // The layer is rounded up to whole pixels, so a 100.4 by 50 rectangle gives a 101 by 50
        // layer. Row bytes of 0 lets Core Graphics choose the stride.
        const auto layerContext = CFHolder<CGContextRef>::adopt(CGBitmapContextCreate(
            nullptr, width, height, 8, 0, space.get(), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little));
        // If the layer context cannot be made, no layer exists and the image is drawn directly at
        // the opacity.
        if (layerContext) {
            CGContextSetInterpolationQuality(layerContext.get(), CGInterpolationQuality(2));
            CGContextDrawImage(layerContext.get(), CGRectMake(0, 0, rect.size.width, rect.size.height), image);
            layer = CFHolder<CGImageRef>::adopt(CGBitmapContextCreateImage(layerContext.get()));
        }
    }
    // The layer, when made, is stretched back over the rectangle under the alpha set above.
    CGContextDrawImage(context, rect, layer ? layer.get() : image);
    CGContextRestoreGState(context);
}

void QCamReflecterView::drawImageResource(CGContextRef context, const char *name, CGRect rect, float opacity) {
    if (context == nullptr || name == nullptr) return;
    // The name is looked up as a PDF resource of the main bundle; if it is not found, nothing is
    // drawn and the state is not saved.
    const auto url = CFHolder<CFURLRef>::adopt(CoreGraphics::CopyMainBundleResourceURL(name, CFSTR("pdf")));
    if (!url) return;
    CGContextSaveGState(context);
    CGContextSetAlpha(context, opacity);
    CoreGraphics::DrawPDFPageInRect(context, url.get(), rect, 1.0f, 1.0f);
    CGContextRestoreGState(context);
}

CGRect QCamReflecterView::fittedRect(CGRect bounds, CGSize size) {
    // Nonpositive or NaN sizes and empty bounds come back unchanged. For bounds 400 by 300 at the
    // origin and size 1920 by 1080, the scale is min(0.2083, 0.2778), giving 400 by 225 at (0,
    // 37.5).
    if (!(size.width > 0 && size.height > 0) || CGRectIsEmpty(bounds)) return bounds;
    const CGFloat scale = std::min(bounds.size.width / size.width, bounds.size.height / size.height);
    const CGFloat width = size.width * scale, height = size.height * scale;
    return CGRectMake(bounds.origin.x + (bounds.size.width - width) / 2, bounds.origin.y + (bounds.size.height - height) / 2,
                      width, height);
}

void QCamReflecterView::drawRectCameraPreview(CGContextRef context, CGRect rect) {
    // With preview kind 0 nothing is drawn, not even the black erase.
    if (_camReflecter->PreviewKind() == 0) return;
    const auto preview = CFHolder<CGImageRef>::adopt(copyPreviewImageRef());
    // If the switcher gives no image, the canvas keeps what it already held.
    if (!preview) return;
    // A view of another shape than the picture's shows it whole and unstretched, black around.
    eraseBackground(context, rect);
    // The image's pixel size is the shape fittedRect keeps.
    const CGSize size = CGSizeMake(CGFloat(CGImageGetWidth(preview.get())), CGFloat(CGImageGetHeight(preview.get())));
    drawImageRef(context, preview.get(), fittedRect(rect, size), 1.0f);
}

void QCamReflecterView::drawRect(CGContextRef context, CGRect bounds) {
    if (context == nullptr) return;
    QCamSwitcher *camera = _camReflecter.get();
    // Exactly one case is drawn: black without a grabber; black and the placeholder PDF at half
    // opacity while the preview is off; the camera picture while it is on with a nonzero kind.
    // Preview on with kind 0 leaves the canvas's black fill.
    if (!camera->HasGrabberComponent()) {
        eraseBackground(context, bounds);
    } else if (!isPreview()) {
        eraseBackground(context, bounds);
        const QByteArray name = _camImagePDF.isEmpty() ? QByteArray(kDefaultCamImagePDF) : _camImagePDF;
        drawImageResource(context, name.constData(), bounds, 0.5f);
    } else if (camera->PreviewKind() != 0) {
        drawRectCameraPreview(context, aspectRatioCorrectedBounds(bounds));
    }
    // Stroked last, so it lies over any picture. The stroke is centred on the bounds' edge, so
    // only its inner half falls on the canvas.
    if (_dropHighlight) {
        const QColor tint = palette().color(QPalette::Highlight);
        CGContextSaveGState(context);
        CGContextSetRGBStrokeColor(context, tint.redF(), tint.greenF(), tint.blueF(), 1.0);
        CGContextSetLineWidth(context, kHighlightLineWidth);
        CGContextStrokeRect(context, bounds);
        CGContextRestoreGState(context);
    }
}

void QCamReflecterView::paintEvent(QPaintEvent *) {
    // A zero-sized widget would give an empty image and no bitmap context, so nothing is painted.
    if (width() < 1 || height() < 1) return;
    CGCanvas canvas(size());
    drawRect(canvas.context(), CGRectMake(0, 0, width(), height()));
    QPainter painter(this);
    // image() flushes the context first, so the painter reads finished pixels.
    painter.drawImage(0, 0, canvas.image());
}

// ---- Drops --------------------------------------------------------------------------------

void QCamReflecterView::dragEnterEvent(QDragEnterEvent *event) {
    // Only drags carrying URLs are accepted and highlighted; others are ignored and the highlight
    // stays off.
    if (event->mimeData() != nullptr && event->mimeData()->hasUrls()) {
        setDropHighlight(true);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void QCamReflecterView::dragLeaveEvent(QDragLeaveEvent *) { setDropHighlight(false); }

void QCamReflecterView::dropEvent(QDropEvent *event) {
    // Cleared first, so the highlight goes away whatever the drop holds.
    setDropHighlight(false);
    // A drop from this widget itself is accepted but opens nothing.
    if (event->source() == this) {
        event->acceptProposedAction();
        return;
    }
    const QMimeData *data = event->mimeData();
    // Only the first URL is opened. A failed open is reported through the check, yet the drop is
    // still accepted.
    if (data != nullptr && data->hasUrls() && !data->urls().isEmpty()) {
        VERIFY_TEXT(openFileURL(data->urls().first()), " code : fileURL");
    }
    event->acceptProposedAction();
}

// ---- Preferences --------------------------------------------------------------------------

void QCamReflecterView::loadPreferences() {
    // Preferences live in the controller; with none set, loading and saving do nothing.
    if (_camController != nullptr) _camController->loadPreferences();
}

void QCamReflecterView::savePreferences() {
    if (_camController != nullptr) _camController->savePreferences();
}
