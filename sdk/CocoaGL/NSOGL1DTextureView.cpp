/*
 * Implements the 1-D filter editor: a widget that draws a filter's samples as bars and lets the
 * mouse draw them, a controller that runs the wave generators and converts the samples to and from
 * their letter and hexadecimal text forms, and a nibbler that builds the view and controller and
 * exposes string key paths for presets and bookmarks. The view holds the filter through a shared
 * pointer guarded by mFilterLock, and a cached grey image guarded by mImageLock that is rebuilt
 * whenever mTextureDirtyValue is set. A preset restore runs favoritesWillChangeKeyPathValues, then
 * the key path setters in any order, then favoritesDidChangeKeyPathValues, which settles letters
 * against samples. PDF snapshots copy the samples and draw them on a one-thread background pool.
 */
#include <CocoaGL/NSOGL1DTextureView.h>

#include <RiradI/CocoaGraphics/UFLayeredPDFContext.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreX/CoreNumberedFilename.h>
#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UICocoaViews/NSView_NormalizedMouse.h>

#include <QDir>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <condition_variable>

NS_REGISTER_CLASS(NSOGL1DTextureView);
NS_REGISTER_CLASS(NSOGL1DTextureViewController);
NS_REGISTER_CLASS(NSOGLTexture1DViewNibbler);
NS_REGISTER_CLASS(NSOGL1DFilterKeyPathPreset);

namespace {

// Snapshots written on the background pool: counted so that tests can wait for them.
std::mutex gSnapshotLock;
// Notified after each snapshot task lowers gSnapshotsPending; waitForPDFSnapshots sleeps on it.
std::condition_variable gSnapshotDone;
// Raised on the calling thread before a task is queued and lowered at the task's end, both under
// gSnapshotLock.
int gSnapshotsPending = 0;

// One pool, made on first use, with a single thread: snapshots run one at a time, so two of them
// never look for a free file name at once.
QThreadPool &SnapshotPool() {
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;  // never destroyed: a snapshot may run at exit
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

}  // namespace

// ---- NSOGL1DTextureView ---------------------------------------------------------------------

NSOGL1DTextureView::NSOGL1DTextureView(QWidget *parent)
    : QWidget(parent),
      mFilter(NSOGL1DFilterValues::filterWithValue(0.5f, valuesCountForQuantizationAmount(kQuantizationMaximum))) {
    // The orientation is first taken from the initial size; resizeEvent keeps it current.
    mCachedIsVertical = height() > width();
}

// Passing null drops the holder's reference to the cached image.
NSOGL1DTextureView::~NSOGL1DTextureView() { setCachedTextureImage1D(nullptr); }

// The count is 2 to the power of q, with q clamped first: q = 5 gives 32 samples.
uint32_t NSOGL1DTextureView::valuesCountForQuantizationAmount(unsigned q) {
    return 1u << std::clamp(q, kQuantizationMinimum, kQuantizationMaximum);
}

// The inverse of valuesCountForQuantizationAmount, truncated: n = 100 gives log2 6.64, so 6; n =
// 300 is limited to 256 and gives 8; n = 0 gives 0.
unsigned NSOGL1DTextureView::quantizationAmountForValuesCount(uint32_t n) {
    if (n == 0) return 0;
    return unsigned(std::log2(double(std::min<uint32_t>(n, 256))));
}

// Answers a copy of the pointer taken under the lock, so the caller keeps the filter alive even if
// setFilter replaces it meanwhile.
std::shared_ptr<NSOGL1DFilterValues> NSOGL1DTextureView::filter() const {
    const std::lock_guard lock(mFilterLock);
    return mFilter;
}

// The old filter lives on for as long as any caller of filter() still holds it.
void NSOGL1DTextureView::setFilter(std::shared_ptr<NSOGL1DFilterValues> filter) {
    const std::lock_guard lock(mFilterLock);
    mFilter = std::move(filter);
}

// Only a real change of q proceeds, and the filter is rebuilt only when its count differs from
// 2^q.
void NSOGL1DTextureView::setQuantizationAmount(unsigned q) {
    q = std::clamp(q, kQuantizationMinimum, kQuantizationMaximum);
    if (q == mQuantizationAmount) return;
    mQuantizationAmount = q;
    const auto current = filter();
    if (current == nullptr || current->valuesCount() != valuesCountForQuantizationAmount(q))
        setValuesCount(valuesCountForQuantizationAmount(q));
    emit quantizationAmountChanged();
}

// The new filter samples the old one at nearest indices, or is all 0.5 without one. Going from 4
// samples s0..s3 to 8, sample i reads index min(3, int(4 i / 8 + 0.5)), giving s0, s1, s1, s2, s2,
// s3, s3, s3.
void NSOGL1DTextureView::setValuesCount(uint32_t n) {
    const auto current = filter();
    setFilter(NSOGL1DFilterValues::filterWithInterpolatedFilterValues(current.get(), n));
    setFilterChanged(true);
}

// The flag makes the next textureImage1D call rebuild the image. Passing false only clears the
// flag and tells observers; true also announces a new image and schedules a repaint.
void NSOGL1DTextureView::setFilterChanged(bool changed) {
    mTextureDirtyValue = changed;
    emit filterChangedChanged();
    if (changed) {
        emit textureImage1DChanged();
        update();
    }
}

// The holder retains the new image and drops the old one; handing in the current image changes
// nothing.
void NSOGL1DTextureView::setCachedTextureImage1D(CGImageRef image) {
    const std::lock_guard lock(mImageLock);
    if (image != mCachedTextureImage1D.get()) mCachedTextureImage1D = CFHolder<CGImageRef>::retain(image);
}

// The holder is copied under the lock and that copy's reference is handed to the caller.
CGImageRef NSOGL1DTextureView::cachedTextureImage1DCopy() const {
    const std::lock_guard lock(mImageLock);
    return CFHolder<CGImageRef>(mCachedTextureImage1D).release();
}

// The image is rebuilt when the filter changed or no image is cached. The vertical form is 1 x n
// and the horizontal form n x 1. adopt takes the reference from the create call, the cache keeps
// its own, and the local holder drops its reference at the end of the block. The returned pointer
// carries no reference of its own: it stays valid only until the next rebuild or the view's
// destruction. With no filter or no samples the cache stays null, so every call tries again.
CGImageRef NSOGL1DTextureView::textureImage1D() {
    bool missing;
    {
        const std::lock_guard lock(mImageLock);
        missing = !mCachedTextureImage1D;
    }
    if (mTextureDirtyValue || missing) {
        const auto current = filter();
        const auto image = CFHolder<CGImageRef>::adopt(current == nullptr ? nullptr
                                                       : mCachedIsVertical ? current->createTextureImage1DVertical()
                                                                           : current->createTextureImage1DHorizontal());
        setCachedTextureImage1D(image.get());
        mTextureDirtyValue = false;
        emit filterChangedChanged();
    }
    const std::lock_guard lock(mImageLock);
    return mCachedTextureImage1D.get();
}

// The image is always marked stale here, because a change of orientation changes its shape.
void NSOGL1DTextureView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const bool vertical = height() > width();
    if (vertical != mCachedIsVertical) {
        mCachedIsVertical = vertical;
        emit isVerticalChanged();
    }
    setFilterChanged(true);
}

// The y axis is flipped so that values grow upward. The point is then moved back by half a bar's
// pitch along the sample axis, which offsets the +0.5 rounding applied to the index in
// setInterpolatedPointValues. A null event gives a null point, which updateTrackingNormal ignores.
// With no samples n counts as 1, so the shift never divides by zero.
QPointF NSOGL1DTextureView::quantizedNormalizedPointFromEvent(const QMouseEvent *event) const {
    if (event == nullptr) return {};
    const auto current = filter();
    const double n = current != nullptr && current->valuesCount() > 0 ? current->valuesCount() : 1;
    // Graph coordinates: y up from the bottom edge.
    QPointF p(event->position().x(), height() - event->position().y());
    if (mCachedIsVertical) p.ry() -= 0.5 * height() / n;
    else p.rx() -= 0.5 * width() / n;
    return NormalizedMouse::normalizedPointFromViewPoint(*this, p);
}

// The sample axis and the value axis swap with orientation. When the previous point falls on
// another index, the samples from the previous index up to, but not including, the new one are
// filled linearly, so a fast drag leaves no gaps. Example: last index 2 at 0.2 and new index 5 at
// 0.8 give distance 3 and step 0.2, setting 2 to 0.2, 3 to 0.4 and 4 to 0.6; then 5 is set to 0.8.
bool NSOGL1DTextureView::setInterpolatedPointValues(QPointF normal) {
    const auto current = filter();
    if (current == nullptr) return false;
    const uint32_t n = current->valuesCount();
    const double along = mCachedIsVertical ? normal.y() : normal.x();
    const float value = float(mCachedIsVertical ? normal.x() : normal.y());
    // along = 1.0 yields index n, one past the last sample; setValue refuses it and answers false.
    const double scaled = std::clamp(double(n) * along + 0.5, 0.0, double(n));
    const uint32_t index = uint32_t(scaled);
    bool changed = false;
    if (!mLastPoint.isNull()) {
        const double lastAlong = mCachedIsVertical ? mLastPoint.y() : mLastPoint.x();
        const float lastValue = float(mCachedIsVertical ? mLastPoint.x() : mLastPoint.y());
        const uint32_t last = uint32_t(std::clamp(double(n) * lastAlong + 0.5, 0.0, double(n)));
        if (last != index) {
            const int direction = index > last ? 1 : -1;
            const uint32_t distance = index > last ? index - last : last - index;
            const float step = (value - lastValue) / float(distance);
            float v = lastValue;
            for (uint32_t k = 0, j = last; k < distance; ++k, j += direction, v += step)
                changed = current->setValue(v, j) || changed;
        }
    }
    mLastPoint = normal;
    // The delegate hears of every call, even when no sample changed.
    if (mDelegate != nullptr) mDelegate->textureView1DScribbledAtSampleIndex(this, index);
    changed = current->setValue(value, index) || changed;
    return changed;
}

// A press forgets the previous point, so a new stroke never joins the last one. A release applies
// its point and then forgets it. repaint draws at once instead of waiting for the event loop.
void NSOGL1DTextureView::updateTrackingNormal(QPointF normal, unsigned button) {
    if (button == kButtonDown) mLastPoint = QPointF();
    if (!normal.isNull() && setInterpolatedPointValues(normal)) {
        setFilterChanged(true);
        repaint();
    }
    if (button == kButtonUp) mLastPoint = QPointF();
}

// For points that come from the controller rather than the mouse: there is no button handling, so
// the stroke continues from the last point, and there is no immediate repaint.
void NSOGL1DTextureView::synthesizedTrackingNormal(QPointF normal) {
    if (setInterpolatedPointValues(normal)) setFilterChanged(true);
}

// A null event skips the base handler but still ends tracking and restores the earlier
// mouse-tracking setting.
void NSOGL1DTextureView::cancelMouseTrackingOperation() { leaveEvent(nullptr); }

void NSOGL1DTextureView::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    // Remembered so that leaveEvent can restore it.
    mWasTracking = hasMouseTracking();
    setMouseTracking(true);
    setFocus();
}

void NSOGL1DTextureView::leaveEvent(QEvent *event) {
    if (event != nullptr) QWidget::leaveEvent(event);
    mIsMouseTracking = false;
    setMouseTracking(mWasTracking);
}

void NSOGL1DTextureView::mousePressEvent(QMouseEvent *event) {
    mIsMouseTracking = true;
    updateTrackingNormal(quantizedNormalizedPointFromEvent(event), kButtonDown);
}

void NSOGL1DTextureView::mouseMoveEvent(QMouseEvent *event) {
    // Moves change samples only between a press and a release or a leave; a drag and a plain move
    // take the same path.
    if (!mIsMouseTracking) return;
    const unsigned button = (event->buttons() & Qt::LeftButton) ? unsigned(kButtonDragged) : unsigned(kButtonMoved);
    updateTrackingNormal(quantizedNormalizedPointFromEvent(event), button);
}

void NSOGL1DTextureView::mouseReleaseEvent(QMouseEvent *event) {
    updateTrackingNormal(quantizedNormalizedPointFromEvent(event), kButtonUp);
    mIsMouseTracking = false;
}

namespace {

// The bars of a graph in y-up coordinates: calls fill(x, y, width, height) per rectangle.
template <typename Fill>
void GraphRects(CGRect rect, const NSOGL1DFilterValues &filter, bool vertical, bool half, Fill fill) {
    // The half band, when asked for, is drawn first at half the cross size, so the bars paint over
    // it. With no samples only the band is drawn.
    const uint32_t n = filter.valuesCount();
    const double length = vertical ? rect.size.height : rect.size.width;
    const double across = vertical ? rect.size.width : rect.size.height;
    if (half) {
        if (vertical) fill(rect.origin.x, rect.origin.y, across / 2, length, true);
        else fill(rect.origin.x, rect.origin.y, length, across / 2, true);
    }
    if (n == 0) return;
    // The pitch reduces to length / n. With length 256 and n 32 it is 8, and the bar is max(6.3,
    // 5) = 6.3 wide. With n 256 the pitch is 1 and the bar max(0, -2) = 0 wide.
    const double pitch = (length - n) / n + 1;
    const double bar = std::max(0.9 * (pitch - 1), pitch - 3);
    for (uint32_t i = 0; i < n; ++i) {
        const double at = i * pitch;
        // A bar's height is the sample times the cross size, so a sample of 1 fills the whole
        // cross size.
        const double size = double(filter.values()[i]) * across;
        if (vertical) fill(rect.origin.x, rect.origin.y + at, size, bar, false);
        else fill(rect.origin.x + at, rect.origin.y, bar, size, false);
    }
}

}  // namespace

// Static and lock-free: it draws whichever samples it is given. The colors are arrays of four
// components, red, green, blue and alpha. A null halfColor leaves out the band.
void NSOGL1DTextureView::drawGraphWithBounds(CGContextRef context, CGRect rect, const NSOGL1DFilterValues &filter,
                                             bool vertical, const CGFloat *halfColor, const CGFloat *barColor) {
    if (context == nullptr) return;
    GraphRects(rect, filter, vertical, halfColor != nullptr, [&](double x, double y, double w, double h, bool isHalf) {
        const CGFloat *c = isHalf ? halfColor : barColor;
        CGContextSetRGBFillColor(context, c[0], c[1], c[2], c[3]);
        CGContextFillRect(context, CGRectMake(x, y, w, h));
    });
}

void NSOGL1DTextureView::drawGraphWithBounds(QPainter &painter, const QRectF &rect, const QColor *halfColor,
                                             const QColor &barColor) const {
    const auto current = filter();
    if (current == nullptr) return;
    // The bars are laid out from a zero origin and moved into rect when filled.
    const CGRect graph = CGRectMake(0, 0, rect.width(), rect.height());
    GraphRects(graph, *current, mCachedIsVertical, halfColor != nullptr,
               [&](double x, double y, double w, double h, bool isHalf) {
                   // y up to the painter's y down.
                   painter.fillRect(QRectF(rect.x() + x, rect.y() + rect.height() - y - h, w, h),
                                    isHalf ? *halfColor : barColor);
               });
}

void NSOGL1DTextureView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::gray);
    const QColor half(Qt::lightGray);
    // A light-grey half band and white bars over a grey background.
    drawGraphWithBounds(painter, QRectF(rect()), &half, Qt::white);
}

// ---- NSOGL1DTextureViewController ----------------------------------------------------------

NSOGL1DTextureViewController::NSOGL1DTextureViewController(QObject *parent) : NSObject(parent) {}

// The delegate is cleared only when it is this controller, so the view never calls a destroyed
// controller and never loses a delegate set by another one.
NSOGL1DTextureViewController::~NSOGL1DTextureViewController() {
    if (mTextureView && mTextureView->delegate() == this) mTextureView->setDelegate(nullptr);
}

void NSOGL1DTextureViewController::setOutletTextureView(NSOGL1DTextureView *view) {
    // The old view is released from this controller before the new one is taken.
    if (mTextureView && mTextureView->delegate() == this) mTextureView->setDelegate(nullptr);
    mTextureView = view;
    if (view != nullptr) view->setDelegate(this);
    emit outletTextureViewChanged();
}

void NSOGL1DTextureViewController::awakeFromNib() {
    if (mTextureView) mTextureView->setDelegate(this);
    // Forces the largest quantization, which rebuilds the view's filter when its count differs.
    setQuantizationAmount(NSOGL1DTextureView::kQuantizationMaximum);
}

// A name's position is its generator's index in runSelectedGenerator and the number that
// typeStringValue saves, so the order must stay fixed.
QStringList NSOGL1DTextureViewController::functionNames() {
    return {QStringLiteral("(x)"),        QStringLiteral("square(x)"),   QStringLiteral("sin(x)"),
            QStringLiteral("saw(x)"),     QStringLiteral("triangle(x)"), QStringLiteral("perlin(x)"),
            QStringLiteral("random(x)"),  QStringLiteral("noise(x)")};
}

unsigned NSOGL1DTextureViewController::quantizationAmount() const {
    // Without a view the answer is the largest quantization.
    return mTextureView ? mTextureView->quantizationAmount() : NSOGL1DTextureView::kQuantizationMaximum;
}

void NSOGL1DTextureViewController::setQuantizationAmount(unsigned q) {
    if (mTextureView) mTextureView->setQuantizationAmount(q);
}

void NSOGL1DTextureViewController::setFnAmplitude(float a) {
    mFnAmplitude = a;
    emit parametersChanged();
}

void NSOGL1DTextureViewController::setFnFrequencyCoarse(float f) {
    mFnFrequencyCoarse = f;
    emit parametersChanged();
}

void NSOGL1DTextureViewController::setFnFrequencyFine(float f) {
    mFnFrequencyFine = f;
    emit parametersChanged();
}

float NSOGL1DTextureViewController::fnFrequency() const {
    // A fine value of 0.5 adds nothing, and 0 or 1 add minus or plus half of kFineFrequencyRange.
    // Coarse 2 and fine 0.75 give 2 + 0.25 x kFineFrequencyRange.
    return mFnFrequencyCoarse + (mFnFrequencyFine - 0.5f) * kFineFrequencyRange;
}

void NSOGL1DTextureViewController::setFnFrequency(float f) {
    // The fine slider is centred, so fnFrequency afterwards returns exactly f.
    mFnFrequencyFine = 0.5f;
    mFnFrequencyCoarse = f;
    emit parametersChanged();
}

float NSOGL1DTextureViewController::functionFrequency() const {
    const float f = fnFrequency();
    // Cubed and then scaled: doubling fnFrequency multiplies the generator's frequency by 8.
    return f * f * f * kFrequencyScale;
}

void NSOGL1DTextureViewController::setFnPhase(float p) {
    mFnPhase = p;
    emit parametersChanged();
}

void NSOGL1DTextureViewController::setSelectedFn(unsigned fn) {
    // exchange swaps atomically; selecting the same function again does nothing.
    if (mSelectedFn.exchange(fn) == fn) return;
    if (mRestoringPreset) {
        emit parametersChanged();
        return;  // the end of the restore decides whether the curve is rebuilt
    }
    // Queued, so the curve is rebuilt after the current event, on the controller's thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit parametersChanged();
            actionFunctionChanged(nullptr);
        },
        Qt::QueuedConnection);
}

QString NSOGL1DTextureViewController::selectedFnName() const {
    const QStringList names = functionNames();
    const unsigned fn = mSelectedFn;
    // An index beyond the names gives an empty name.
    return fn < unsigned(names.size()) ? names.at(qsizetype(fn)) : QString();
}

QString NSOGL1DTextureViewController::localizedTitle() const {
    return QStringLiteral("f(x) = %1").arg(selectedFnName());
}

QString NSOGL1DTextureViewController::localizedSummary() const {
    QString name = selectedFnName();
    // "(x)" becomes "(f*x+p)" with two decimals. Amplitude 0.8, frequency 1.5, phase 0.25 and
    // sin(x) give "0.80 * sin(1.50*x+0.25)".
    name.replace(QStringLiteral("(x)"), QString::asprintf("(%1.2lf*x+%1.2lf)", double(fnFrequency()), double(mFnPhase)));
    return QString::asprintf("%1.2lf * ", double(mFnAmplitude)) + name;
}

void NSOGL1DTextureViewController::runSelectedGenerator(NSOGL1DFilterValues &filter) const {
    // The frequency handed on is the cubed, scaled one.
    const float a = mFnAmplitude, f = functionFrequency(), p = mFnPhase;
    switch (mSelectedFn.load()) {
    // Index 0 makes a flat curve at the amplitude; random ignores the phase, noise ignores both
    // the frequency and the phase, and an unknown index leaves the samples as they are.
    case 0: filter.setAllValuesToValue(a); break;
    case 1: filter.setAllValuesToSquareFn(a, f, p); break;
    case 2: filter.setAllValuesToSinFn(a, f, p); break;
    case 3: filter.setAllValuesToSawFn(a, f, p); break;
    case 4: filter.setAllValuesToTriangleFn(a, f, p); break;
    case 5: filter.setAllValuesToPerlinFn(a, f, p); break;
    case 6: filter.setAllValuesToRandomFn(a, f); break;
    case 7: filter.setAllValuesToNoiseFn(a); break;
    default: break;
    }
}

void NSOGL1DTextureViewController::actionFunctionChanged(QObject *sender) {
    // Without live updates the generator waits for reconstructWaveFormFromParameters.
    if (mLiveUpdates) actionFunctionChangedUnconditional(sender);
}

void NSOGL1DTextureViewController::actionFunctionChangedUnconditional(QObject *) {
    if (mTextureView) {
        // The generator rewrites the view's current filter in place.
        if (const auto filter = mTextureView->filter()) runSelectedGenerator(*filter);
        mTextureView->setFilterChanged(true);
    }
    // The samples now follow from the parameters, so presets store empty sample strings and
    // rebuild the curve from the parameters instead.
    mSaveFilterSampleValues = false;
}

void NSOGL1DTextureViewController::reconstructWaveFormFromParameters() { actionFunctionChangedUnconditional(nullptr); }

void NSOGL1DTextureViewController::actionFrequencyCoarseChanged(QObject *sender) {
    // A coarse change recentres the fine slider, so the coarse value alone sets the frequency.
    setFnFrequencyFine(0.5f);
    actionFunctionChanged(sender);
}

namespace {

template <typename Op>
void Apply(NSOGL1DTextureView *view, Op op) {
    if (view == nullptr) return;
    if (const auto filter = view->filter()) op(*filter);
}

}  // namespace

void NSOGL1DTextureViewController::actionIncreaseFilterValues(QObject *sender) {
    // Each sample moves by kStepValue and is clamped to 0..1.
    Apply(mTextureView.data(), [](NSOGL1DFilterValues &f) { f.operationAdditionAllValuesWithValue(kStepValue); });
    actionSamplesChangedRequiresSaveSamples(sender);
}

void NSOGL1DTextureViewController::actionDecreaseFilterValues(QObject *sender) {
    Apply(mTextureView.data(), [](NSOGL1DFilterValues &f) { f.operationAdditionAllValuesWithValue(-kStepValue); });
    actionSamplesChangedRequiresSaveSamples(sender);
}

void NSOGL1DTextureViewController::actionMultiplyFilterValues(QObject *sender) {
    // Stretches around 0.5: 0.8 becomes 0.3 x 1.5 + 0.5 = 0.95, and 0.9 becomes 1.1, clamped to 1.
    Apply(mTextureView.data(), [](NSOGL1DFilterValues &f) { f.operationMultiplyAllValuesWithValue(1.5f); });
    actionSamplesChangedRequiresSaveSamples(sender);
}

void NSOGL1DTextureViewController::actionDivideFilterValues(QObject *sender) {
    // Compresses toward 0.5: 0.9 becomes 0.4 x 0.75 + 0.5 = 0.8.
    Apply(mTextureView.data(), [](NSOGL1DFilterValues &f) { f.operationMultiplyAllValuesWithValue(0.75f); });
    actionSamplesChangedRequiresSaveSamples(sender);
}

void NSOGL1DTextureViewController::actionNormalizeValues(QObject *) {
    // Unlike the other edits, this leaves the save flag as it was.
    Apply(mTextureView.data(), [](NSOGL1DFilterValues &f) { f.setAllValuesToValue(0.5f); });
    if (mTextureView) mTextureView->setFilterChanged(true);
}

void NSOGL1DTextureViewController::actionSamplesChangedRequiresSaveSamples(QObject *) {
    if (mTextureView) mTextureView->setFilterChanged(true);
    // Hand-edited samples cannot be rebuilt from the parameters, so presets must store them.
    mSaveFilterSampleValues = true;
}

void NSOGL1DTextureViewController::actionFunctionChangedRequiresSaveSamples(QObject *sender) {
    if (mTextureView) mTextureView->setFilterChanged(true);
    mSaveFilterSampleValues = true;
    // With live updates the generator then runs and clears the flag again; without them the flag
    // stays set.
    actionFunctionChanged(sender);
}

void NSOGL1DTextureViewController::menuWillOpen() {
    // Ends a drag in progress so the menu does not swallow its release.
    if (mTextureView) mTextureView->cancelMouseTrackingOperation();
}

void NSOGL1DTextureViewController::textureView1DScribbledAtSampleIndex(NSOGL1DTextureView *, uint32_t) {
    actionSamplesChangedRequiresSaveSamples(nullptr);
}

void NSOGL1DTextureViewController::synthesizedMousePointNormal(QPointF normal) {
    if (mTextureView) mTextureView->synthesizedTrackingNormal(normal);
}

QString NSOGL1DTextureViewController::filterValues() const {
    const auto filter = mTextureView ? mTextureView->filter() : nullptr;
    return filter ? filter->stringValues() : QString();
}

void NSOGL1DTextureViewController::setFilterValues(const QString &text) {
    // The quantization is chosen from the text length, at most 256: 64 letters give q = 6 and 64
    // samples, each then set from its letter.
    if (!mTextureView || text.isEmpty()) return;  // nothing to read: the quantization stays
    setQuantizationAmount(NSOGL1DTextureView::quantizationAmountForValuesCount(
        uint32_t(std::min<qsizetype>(text.size(), NSOGL1DFilterValues::kMaximumValuesCount))));
    if (const auto filter = mTextureView->filter()) filter->setStringValues(text);
    mTextureView->setFilterChanged(true);
}

QString NSOGL1DTextureViewController::filterSampleValues() const {
    const auto filter = mTextureView ? mTextureView->filter() : nullptr;
    return filter ? filter->stringSampleValues() : QString();
}

void NSOGL1DTextureViewController::setFilterSampleValues(const QString &text) {
    if (!mTextureView) return;
    // Validated whole before anything changes.
    const auto samples = NSOGL1DFilterValues::decodeStringSampleValues(text);
    if (!samples || samples->empty()) return;
    setQuantizationAmount(NSOGL1DTextureView::quantizationAmountForValuesCount(uint32_t(samples->size())));
    mSaveFilterSampleValues = true;
    // The text is parsed again here and fills the filter that was just resized.
    if (const auto filter = mTextureView->filter()) filter->setStringSampleValues(text);
    mTextureView->setFilterChanged(true);
}

// Each call creates a new image that the caller owns; null without a view or filter.
CGImageRef NSOGL1DTextureViewController::texturePreviewImageVertical() const {
    const auto filter = mTextureView ? mTextureView->filter() : nullptr;
    return filter ? filter->createTextureImage1DVertical() : nullptr;
}

CGImageRef NSOGL1DTextureViewController::texturePreviewImageHorizontal() const {
    const auto filter = mTextureView ? mTextureView->filter() : nullptr;
    return filter ? filter->createTextureImage1DHorizontal() : nullptr;
}

QString NSOGL1DTextureViewController::desktopFolderPath() { return QDir::homePath() + QStringLiteral("/Desktop"); }

// Finds the first free "Texture1D NN.pdf" on the desktop, or an empty string when the folder or a
// name cannot be had.
QString NSOGL1DTextureViewController::desktopSnapshotPath() {
    const QByteArray folder = QFile::encodeName(desktopFolderPath());
    CoreNumberedFilename names;
    if (!names.Construct(folder.constData())) return QString();
    char path[CoreNumberedFilename::kPathBufferSize];
    int number = 0;
    if (!names.FindFirstAvailableNamedPathNumber(path, "Texture1D %02d", "pdf", number)) return QString();
    if (number == 0) {
        // Snapshots are numbered from 01: keep 00 claimed while the next free name is claimed.
        char next[CoreNumberedFilename::kPathBufferSize];
        const bool found = names.FindFirstAvailableNamedPathNumber(next, "Texture1D %02d", "pdf", number);
        // 00 is released only after the next number has been claimed, so the search cannot hand 00
        // back.
        CoreNumberedFilename::ReleaseClaimedPath(path);
        if (!found) return QString();
        return QFile::decodeName(next);
    }
    return QFile::decodeName(path);
}

// Draws black bars with no half band across the whole page, and answers false when the PDF context
// cannot be made.
bool NSOGL1DTextureViewController::writePDFSnapshot(const QString &path, const NSOGL1DFilterValues &samples,
                                                    bool vertical, QSizeF size) {
    UFLayeredPDFContext pdf(QUrl::fromLocalFile(path), CGSizeMake(size.width(), size.height()));
    if (!pdf.isValidContext()) return false;
    pdf.beginPageDraw([&](CGContextRef context, CGRect rect) {
        const CGFloat black[4] = {0, 0, 0, 1};
        NSOGL1DTextureView::drawGraphWithBounds(context, rect, samples, vertical, nullptr, black);
    });
    pdf.endPageDraw(nullptr);
    return true;
}

void NSOGL1DTextureViewController::actionPDFSnapshot(QObject *) {
    if (!mTextureView) return;
    const auto filter = mTextureView->filter();
    if (filter == nullptr) return;
    // The samples are copied here: the main thread may edit the filter while the page is drawn.
    auto samples = std::make_shared<NSOGL1DFilterValues>(0.0f, 0);
    // The hexadecimal round trip copies the samples exactly as floats.
    samples->setStringSampleValues(filter->stringSampleValues());
    // Orientation and size are read on the calling thread, before the task runs.
    const bool vertical = mTextureView->isVertical();
    const QSizeF size = mTextureView->size();
    {
        const std::lock_guard lock(gSnapshotLock);
        // Raised before the task is queued, so waitForPDFSnapshots cannot miss a snapshot that has
        // not started yet.
        ++gSnapshotsPending;
    }
    SnapshotPool().start([samples, vertical, size] {
        const QString path = desktopSnapshotPath();
        if (!path.isEmpty() && !writePDFSnapshot(path, *samples, vertical, size))
            CoreNumberedFilename::ReleaseClaimedPath(QFile::encodeName(path).constData());
        const std::lock_guard lock(gSnapshotLock);
        --gSnapshotsPending;
        gSnapshotDone.notify_all();
    });
}

void NSOGL1DTextureViewController::waitForPDFSnapshots() {
    std::unique_lock lock(gSnapshotLock);
    // Returns at once when nothing is pending.
    gSnapshotDone.wait(lock, [] { return gSnapshotsPending == 0; });
}

// ---- NSOGLTexture1DViewNibbler --------------------------------------------------------------

NSOGLTexture1DViewNibbler::NSOGLTexture1DViewNibbler(QWidget *parent)
    : NSUIViewNibbler(parent), mController(std::make_unique<NSOGL1DTextureViewController>()) {
    setDefaultNibName(QString());  // view and controller are made here
    // The view is a child of the nibbler, while the controller is owned through mController.
    auto *view = new NSOGL1DTextureView(this);
    mTextureView = view;
    // The outlet must be set before awakeFromNib, which sets the quantization through the view.
    mController->setOutletTextureView(view);
    mController->awakeFromNib();
    setNibblerView(view);
    setNibblerController(mController.get());
    installNibblerSubView();
}

NSOGLTexture1DViewNibbler::~NSOGLTexture1DViewNibbler() = default;

// The properties that presets and bookmarks save and restore.
QSet<QString> NSOGLTexture1DViewNibbler::textureFilterKeyPaths() {
    return {QStringLiteral("quantizeStringValue"),      QStringLiteral("typeStringValue"),
            QStringLiteral("frequencyStringValue"),     QStringLiteral("phaseStringValue"),
            QStringLiteral("amplitudeStringValue"),     QStringLiteral("filterStringValue"),
            QStringLiteral("filterSamplesStringValue"), QStringLiteral("textureViewController.saveFilterSampleValues")};
}

QString NSOGLTexture1DViewNibbler::quantizeStringValue() const {
    return QString::asprintf("%d", int(mController->quantizationAmount()));
}

void NSOGLTexture1DViewNibbler::setQuantizeStringValue(const QString &text) {
    bool ok = false;
    const int q = text.trimmed().toInt(&ok);
    // Text that is not a number is ignored; a negative number becomes 0, which the view then
    // clamps.
    if (ok) mController->setQuantizationAmount(unsigned(std::max(q, 0)));
}

QString NSOGLTexture1DViewNibbler::typeStringValue() const {
    return QString::asprintf("%d", int(mController->selectedFn()));
}

void NSOGLTexture1DViewNibbler::setTypeStringValue(const QString &text) {
    bool ok = false;
    const int fn = text.trimmed().toInt(&ok);
    // Only indices of functionNames are accepted.
    if (ok && fn >= 0 && fn < int(NSOGL1DTextureViewController::functionNames().size()))
        mController->setSelectedFn(unsigned(fn));
}

namespace {

bool ReadFloat(const QString &text, float &out) {
    bool ok = false;
    const float value = text.trimmed().toFloat(&ok);
    // Rejects text that is not a number, as well as infinities and NaN.
    if (!ok || !std::isfinite(value)) return false;
    out = value;
    return true;
}

}  // namespace

QString NSOGLTexture1DViewNibbler::frequencyStringValue() const {
    // Since setFnFrequency recentres the fine value, restoring this text gives back the same
    // frequency to six decimals.
    return QString::asprintf("%1.6f", double(mController->fnFrequency()));
}

void NSOGLTexture1DViewNibbler::setFrequencyStringValue(const QString &text) {
    float f;
    if (ReadFloat(text, f)) mController->setFnFrequency(f);
}

QString NSOGLTexture1DViewNibbler::phaseStringValue() const {
    return QString::asprintf("%1.6f", double(mController->fnPhase()));
}

void NSOGLTexture1DViewNibbler::setPhaseStringValue(const QString &text) {
    float p;
    if (ReadFloat(text, p)) mController->setFnPhase(p);
}

QString NSOGLTexture1DViewNibbler::amplitudeStringValue() const {
    return QString::asprintf("%1.6f", double(mController->fnAmplitude()));
}

void NSOGLTexture1DViewNibbler::setAmplitudeStringValue(const QString &text) {
    float a;
    if (ReadFloat(text, a)) mController->setFnAmplitude(a);
}

QString NSOGLTexture1DViewNibbler::filterStringValue() const {
    // Empty when the curve follows from the parameters, so the preset carries only those.
    return mController->saveFilterSampleValues() ? mController->filterValues() : QString();
}

void NSOGLTexture1DViewNibbler::setFilterStringValue(const QString &text) {
    // During a restore the letters wait for favoritesDidChangeKeyPathValues.
    if (mRestoring) mRestoredLetters = text;  // applied at the end unless the samples came too
    else mController->setFilterValues(text);
}

QString NSOGLTexture1DViewNibbler::filterSamplesStringValue() const {
    return mController->saveFilterSampleValues() ? mController->filterSampleValues() : QString();
}

void NSOGLTexture1DViewNibbler::setFilterSamplesStringValue(const QString &text) {
    mController->setFilterSampleValues(text);
    // Only a block that decodes marks the samples as restored, and that drops the waiting letters.
    if (mRestoring && NSOGL1DFilterValues::decodeStringSampleValues(text).has_value()) mRestoredSamples = true;
}

QString NSOGLTexture1DViewNibbler::saveSamplesStringValue() const {
    return QString::asprintf("%d", mController->saveFilterSampleValues() ? 1 : 0);
}

void NSOGLTexture1DViewNibbler::setSaveSamplesStringValue(const QString &text) {
    // Text that is not a number reads as 0, which turns saving off and rebuilds the curve from the
    // parameters.
    const bool save = text.trimmed().toInt() != 0;
    mController->setSaveFilterSampleValues(save);
    if (!save) mController->reconstructWaveFormFromParameters();
}

QSet<QString> NSOGLTexture1DViewNibbler::favoritesKeyPathsForSerialization(QObject *) {
    return textureFilterKeyPaths();
}

QString NSOGLTexture1DViewNibbler::favoritesSerializationKey(QObject *) {
    // The class name keys this view's favorites.
    return QString::fromLatin1(metaObject()->className());
}

QString NSOGLTexture1DViewNibbler::favoritesNameForNewBookmark(QObject *) {
    return mController ? mController->localizedSummary() : QStringLiteral("f(x)");
}

void NSOGLTexture1DViewNibbler::favoritesWillChangeKeyPathValues(QObject *) {
    // Clears what the previous restore left behind before the key paths arrive.
    mRestoring = true;
    mRestoredSamples = false;
    mRestoredLetters.reset();
    mController->setRestoringPreset(true);
}

void NSOGLTexture1DViewNibbler::favoritesDidChangeKeyPathValues(QObject *) {
    mController->setRestoringPreset(false);
    mRestoring = false;
    // The exact samples win over their letters, whatever order the key paths came in.
    if (!mRestoredSamples && mRestoredLetters) mController->setFilterValues(*mRestoredLetters);
    mRestoredLetters.reset();
    // When the preset keeps no samples, the curve is rebuilt from the restored parameters.
    if (!mController->saveFilterSampleValues()) mController->reconstructWaveFormFromParameters();
}

CGImageRef NSOGLTexture1DViewNibbler::textureImage1D() const {
    // The view's cached image, with no added reference.
    return mTextureView ? mTextureView->textureImage1D() : nullptr;
}

void NSOGLTexture1DViewNibbler::actionPDFSnapshot(QObject *sender) { mController->actionPDFSnapshot(sender); }

// ---- NSOGL1DFilterKeyPathPreset -------------------------------------------------------------

NSOGL1DFilterKeyPathPreset::NSOGL1DFilterKeyPathPreset() = default;
