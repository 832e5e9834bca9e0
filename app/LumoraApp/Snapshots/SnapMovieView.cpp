/*
 * Plays a movie file inside a Qt widget. openMovie opens the movie and points it at a graphics
 * world that draws straight into the view's own pixel vector. While playing, a timer calls task
 * every 10 ms to give the movie time. A drawing-complete callback sets mDrew when a frame is
 * drawn, and showFrame then copies those pixels into the label, scaled to fit. isPlaying depends
 * on the timer, so play and pause always start or stop the movie and the timer together.
 */
#include <CoreFoundation/CFHolder.h>
#include <LumoraApp/Snapshots/SnapMovieView.h>

#include <CoreFoundation/CFURL.h>

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// How often a playing movie is given time: often enough for any frame rate the recorder makes.
constexpr int kTaskIntervalMs = 10;

// refCon carries the address of mDrew, so task can tell whether MoviesTask drew a frame.
OSErr NoteDrawing(Movie, long refCon) {
    *reinterpret_cast<bool *>(refCon) = true;
    return noErr;
}

}  // namespace

SnapMovieView::SnapMovieView(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mScreen = new QLabel(this);
    mScreen->setObjectName(QStringLiteral("movieScreen"));
    mScreen->setAlignment(Qt::AlignCenter);
    mScreen->setMinimumSize(160, 120);
    mScreen->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(mScreen, 1);
    mPlayButton = new QToolButton(this);
    mPlayButton->setObjectName(QStringLiteral("moviePlayButton"));
    mPlayButton->setShortcut(QKeySequence(Qt::Key_Space));
    layout->addWidget(mPlayButton, 0, Qt::AlignHCenter);
    connect(mPlayButton, &QToolButton::clicked, this, &SnapMovieView::togglePlaying);
    mTimer.setInterval(kTaskIntervalMs);
    connect(&mTimer, &QTimer::timeout, this, &SnapMovieView::task);
    updateButton();
}

SnapMovieView::~SnapMovieView() { closeMovie(); }

// Any open movie is closed first. Returns false for an empty path, a URL that cannot be made, a
// movie that does not open, an empty box or a world that cannot be made; a movie opened before a
// later failure is disposed.
bool SnapMovieView::openMovie(const QString &path) {
    closeMovie();
    const QByteArray file = QFile::encodeName(path);
    if (file.isEmpty()) return false;
    const auto held = CFHolder<CFURLRef>::adopt(CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8 *>(file.constData()), CFIndex(file.size()), false));
    CFURLRef url = held.get();
    if (url == nullptr) return false;
    EnterMovies();
    Boolean active = true;
    QTNewMoviePropertyElement properties[] = {
        {kQTPropertyClass_DataLocation, kQTDataLocationPropertyID_CFURL, sizeof url, &url, noErr},
        {kQTPropertyClass_NewMovieProperty, kQTNewMoviePropertyID_Active, sizeof active, &active, noErr},
    };
    Movie movie = nullptr;
    const OSStatus opened = NewMovieFromProperties(2, properties, 0, nullptr, &movie);
    if (opened != noErr || movie == nullptr) return false;

    Rect box{};
    GetMovieBox(movie, &box);
    // For example, a box of 0,0,480,640 gives 640x480, a buffer of 640*480*4 = 1,228,800 bytes and
    // rows of 2560 bytes.
    const int width = box.right - box.left, height = box.bottom - box.top;
    if (width <= 0 || height <= 0) {
        DisposeMovie(movie);
        return false;
    }
    // The world draws straight into pixels this view owns; the picture shown is a copy.
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4, 0);
    // A Rect is top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, short(height), short(width)};
    GWorldPtr world = nullptr;
    if (QTNewGWorldFromPtr(&world, k32BGRAPixelFormat, &bounds, nullptr, nullptr, 0, pixels.data(), long(width) * 4) !=
            noErr ||
        world == nullptr) {
        DisposeMovie(movie);
        return false;
    }
    mMovie = movie;
    mWorld = world;
    // Moving the vector keeps its heap storage, so the world's pointer to pixels.data() stays
    // valid.
    mPixels = std::move(pixels);
    mWidth = width;
    mHeight = height;
    mDrawnFrames = 0;
    SetMovieGWorld(mMovie, mWorld, nullptr);
    SetMovieBox(mMovie, &bounds);
    SetMovieDrawingCompleteProc(mMovie, movieDrawingCallWhenChanged, &NoteDrawing, reinterpret_cast<long>(&mDrew));
    // The first frame at once.
    GoToBeginningOfMovie(mMovie);
    UpdateMovie(mMovie);
    // task resets mDrew, runs the movie once and shows the first frame if the movie drew it.
    task();
    updateButton();
    return true;
}

void SnapMovieView::closeMovie() {
    // This must be read before the timer stops, because isPlaying checks the timer.
    const bool wasPlaying = isPlaying();
    mTimer.stop();
    // The movie is stopped, its callback cleared and the movie disposed before the world it draws
    // into is disposed, and only then is the pixel vector cleared.
    if (mMovie != nullptr) {
        StopMovie(mMovie);
        SetMovieDrawingCompleteProc(mMovie, movieDrawingCallWhenChanged, nullptr, 0);
        DisposeMovie(mMovie);
        mMovie = nullptr;
    }
    if (mWorld != nullptr) {
        DisposeGWorld(mWorld);
        mWorld = nullptr;
    }
    mPixels.clear();
    mWidth = mHeight = 0;
    mScreen->clear();
    updateButton();
    if (wasPlaying) emit playingChanged(false);
}

bool SnapMovieView::isPlaying() const { return mMovie != nullptr && mTimer.isActive(); }

void SnapMovieView::play() {
    if (mMovie == nullptr || isPlaying()) return;
    // A movie that has ended starts again from its beginning.
    if (IsMovieDone(mMovie)) GoToBeginningOfMovie(mMovie);
    StartMovie(mMovie);
    mTimer.start();
    updateButton();
    emit playingChanged(true);
}

void SnapMovieView::pause() {
    if (!isPlaying()) return;
    StopMovie(mMovie);
    mTimer.stop();
    updateButton();
    emit playingChanged(false);
}

void SnapMovieView::togglePlaying() {
    if (isPlaying()) pause();
    else play();
}

QImage SnapMovieView::frame() const {
    if (mMovie == nullptr || mPixels.empty()) return QImage();
    // The copy detaches the image from mPixels, which the world overwrites on the next drawn
    // frame.
    return QImage(mPixels.data(), mWidth, mHeight, mWidth * 4, QImage::Format_RGB32).copy();
}

void SnapMovieView::task() {
    if (mMovie == nullptr) return;
    // Cleared first so that only drawing during this MoviesTask call counts as a new frame.
    mDrew = false;
    MoviesTask(mMovie, 0);
    if (mDrew) {
        ++mDrawnFrames;
        showFrame();
    }
    // Reaching the end pauses the movie, which stops the timer and emits playingChanged(false).
    if (isPlaying() && IsMovieDone(mMovie)) pause();
}

void SnapMovieView::showFrame() {
    const QImage picture = frame();
    if (picture.isNull()) return;
    // The frame is scaled to the label's current size with its aspect ratio kept; resizeEvent
    // calls this again whenever the view changes size.
    mScreen->setPixmap(QPixmap::fromImage(picture).scaled(mScreen->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void SnapMovieView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    showFrame();
}

void SnapMovieView::updateButton() {
    const bool playing = isPlaying();
    mPlayButton->setEnabled(mMovie != nullptr);
    mPlayButton->setText(playing ? tr("Pause") : tr("Play"));
    mPlayButton->setToolTip(playing ? tr("Pause the movie (Space)") : tr("Play the movie (Space)"));
    mPlayButton->setAccessibleName(playing ? tr("Pause") : tr("Play"));
}
