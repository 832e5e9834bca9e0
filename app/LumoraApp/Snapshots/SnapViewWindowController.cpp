#include <LumoraApp/Snapshots/SnapViewWindowController.h>

#include <LumoraApp/Skin/LumoraScreenPlace.h>
#include <LumoraApp/Snapshots/SnapMovieView.h>

#include <LumoraApp/Desktop/LumoraDesktop.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QShortcut>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

int sCascade = 0;  // main thread

}  // namespace

// ---- SnapViewWindow -----------------------------------------------------------------------------

SnapViewWindow::SnapViewWindow(QWidget *parent) : LumoraWindow(QRect(0, 0, 480, 400), 0, 2, false, parent) {
    setWindowFlag(Qt::Window, true);
    setAttribute(Qt::WA_DeleteOnClose, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mToolbar = new QToolBar(this);
    mToolbar->setObjectName(QString::fromLatin1(kToolbarIdentifier));
    mToolbar->setIconSize(QSize(16, 16));  // the small size
    for (const QString &identifier : toolbarAllowedItemIdentifiers()) {
        QAction *item = mToolbar->addAction(identifier.section(QLatin1Char(' '), 0, 0));
        item->setObjectName(identifier);
        item->setToolTip(identifier);
        connect(item, &QAction::triggered, this, [this, identifier] { toolbarItemAction(identifier); });
    }
    layout->addWidget(mToolbar);
    mImageView = new QLabel(this);
    mImageView->setObjectName(QStringLiteral("outletImageView"));
    mImageView->setAlignment(Qt::AlignCenter);
    mImageView->setMinimumSize(160, 120);
    mImageView->setScaledContents(false);
    layout->addWidget(mImageView, 1);
    mMovieView = new SnapMovieView(this);
    mMovieView->setObjectName(QStringLiteral("outletMovieView"));
    mMovieView->hide();
    layout->addWidget(mMovieView, 1);
    // Escape and Ctrl+W close the viewer, whichever of its controls has the focus; every other
    // shortcut of the application reaches its menu items from here too (they are the
    // application's, not the camera window's).
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] { closeSnapWindow(); });
}

SnapViewWindow::~SnapViewWindow() { mMediaPath.clear(); }

QStringList SnapViewWindow::toolbarAllowedItemIdentifiers() {
    return {QString::fromLatin1(kOpenItem), QString::fromLatin1(kRevealItem)};
}

void SnapViewWindow::setMediaPath(const QString &path) {
    mMediaPath = path;
    if (QFileInfo(path).suffix() == QLatin1String("mov")) {
        // A movie that does not open leaves the window untitled, with nothing shown.
        mImageView->hide();
        if (!mMovieView->openMovie(path)) return;
        mMovieView->show();
        setWindowTitle(QFileInfo(path).fileName());
        setWindowFilePath(path);
        return;
    }
    QImageReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull()) return;
    mMovieView->hide();
    mImageView->setPixmap(QPixmap::fromImage(picture).scaled(QSize(480, 360), Qt::KeepAspectRatio,
                                                             Qt::SmoothTransformation));
    mImageView->setProperty("image", picture);
    mImageView->show();
    setWindowTitle(QFileInfo(path).fileName());
    setWindowFilePath(path);
}

QImage SnapViewWindow::image() const { return mImageView->property("image").value<QImage>(); }

int SnapViewWindow::titleBarHeight() const { return frameGeometry().height() - geometry().height(); }

void SnapViewWindow::toolbarItemAction(const QString &identifier) {
    if (identifier == QLatin1String(kOpenItem)) openFinderSnapshotAction();
    else if (identifier == QLatin1String(kRevealItem)) revealFinderSnapshotAction();
}

void SnapViewWindow::openFinderSnapshotAction(QObject *) {
    if (mMediaPath.isEmpty()) return;
    LumoraDesktop::open(QUrl::fromLocalFile(mMediaPath),
                        tr("Cannot open %1: no program answered.").arg(QDir::toNativeSeparators(mMediaPath)));
}

void SnapViewWindow::revealFinderSnapshotAction(QObject *) {
    if (mMediaPath.isEmpty()) return;
    // Said where the user looks, with the folder, so that the file can be found by hand.
    LumoraDesktop::reveal(mMediaPath, tr("Cannot show “%1” in the folder %2: no file manager answered.")
                                          .arg(QFileInfo(mMediaPath).fileName(),
                                               QDir::toNativeSeparators(QFileInfo(mMediaPath).absolutePath())));
}

void SnapViewWindow::closeSnapWindow(QObject *) { close(); }

// ---- SnapViewWindowController -------------------------------------------------------------------

SnapViewWindow *SnapViewWindowController::snapViewForMediaPath(const QString &path) {
    if (path.isEmpty()) return nullptr;
    auto *controller = new SnapViewWindowController(path);
    SnapViewWindow *window = controller->snapWindow();
    controller->showWindow();
    return window;
}

SnapViewWindowController::SnapViewWindowController(const QString &path, QObject *parent) : QObject(parent) {
    auto *window = new SnapViewWindow();
    new LumoraWindowPlace(window);
    mWindow = window;
    window->setController(this);
    // The controller goes with its window.
    connect(window, &QObject::destroyed, this, &QObject::deleteLater);
    if (!path.isEmpty()) window->setMediaPath(path);
}

SnapViewWindowController::~SnapViewWindowController() = default;

void SnapViewWindowController::showWindow() {
    if (!mWindow) return;
    // Placed before it is mapped, so that it opens where it stays (Skin/LumoraPlaceRule.h): in
    // free room while the screen has some, never where another window (shown, or placed and not
    // yet mapped) is; else down a cascade that leaves every title bar in sight.
    const QMargins margins = LumoraScreenPlace::decorations(mWindow);
    const QSize frame = mWindow->size().grownBy(margins);
    LumoraScreenPlace::setFrame(mWindow, LumoraScreenPlace::newFrame(mWindow, frame, frame), margins);
    mWindow->show();
    moveSnapWindowDownByTitleBarCount();
}

void SnapViewWindowController::moveSnapWindowDownByTitleBarCount() {
    sCascade += 1;
    if (sCascade >= 11) sCascade = 0;
}

int SnapViewWindowController::cascadeCount() { return sCascade; }
void SnapViewWindowController::resetCascadeCount() { sCascade = 0; }
