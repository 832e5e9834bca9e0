// The snapshot viewer: a small window of its own showing a new snapshot (an image view) or a new
// recording (a movie view, SnapMovieView: its first frame at once, Play / Pause), with a
// toolbar to open the file with the desktop's default application or reveal it in the file
// manager.
//
// Where it opens (Skin/LumoraPlaceRule.h, rule 3): its whole frame on the available area of the
// camera window's screen, in free room covering no other window of the application (those
// placed and not yet mapped included) nor the camera window, else over the camera window's
// picture only; without room, on a cascade of title-bar steps that leaves the camera window's
// controls and every other window's title bar in sight. The cascade counter still counts the
// viewers opened (ten, then it starts over).

// The keyboard: Escape and Ctrl+W close the viewer; the application's shortcuts (its menu
// items') work from the viewer as from the camera window.
//
// Linux choices: "Open with Finder" opens the file with the desktop's launcher; "Reveal in
// Finder" asks the file manager and, when none answers, opens the file's folder
// (LumoraDesktop); when nothing opens, a user notice names the file and its folder. There is
// no photo library to import into, so that toolbar item is not offered. Everything here runs
// on the main thread.
#pragma once

#include <LumoraApp/Skin/LumoraWindow.h>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QSize>
#include <QStringList>

class QLabel;
class QToolBar;
class SnapMovieView;
class SnapViewWindowController;

class SnapViewWindow : public LumoraWindow {
    Q_OBJECT
public:
    static constexpr char kOpenItem[] = "Open with Finder";
    static constexpr char kRevealItem[] = "Reveal in Finder";
    static constexpr char kToolbarIdentifier[] = "kSnapViewWindowToolbar";

    explicit SnapViewWindow(QWidget *parent = nullptr);
    ~SnapViewWindow() override;

    // The toolbar's items, in order.
    static QStringList toolbarAllowedItemIdentifiers();

    // Stores the path and shows the file: a picture in the image view; a movie ("mov") hides
    // the image view and is shown in the movie view when it can be opened. The window is titled
    // by the file when it could be shown.
    void setMediaPath(const QString &path);
    QString mediaPath() const { return mMediaPath; }
    // The image shown, or a null image.
    QImage image() const;
    SnapViewWindowController *controller() const { return mController.data(); }
    void setController(SnapViewWindowController *controller) { mController = controller; }
    QLabel *imageView() const { return mImageView; }
    SnapMovieView *movieView() const { return mMovieView; }
    QToolBar *toolbar() const { return mToolbar; }
    // Frame height minus content height.
    int titleBarHeight() const;

    // By identifier: open or reveal; anything else does nothing.
    Q_INVOKABLE void toolbarItemAction(const QString &identifier);
    Q_INVOKABLE void openFinderSnapshotAction(QObject *sender = nullptr);
    Q_INVOKABLE void revealFinderSnapshotAction(QObject *sender = nullptr);
    Q_INVOKABLE void closeSnapWindow(QObject *sender = nullptr);

private:
    QString mMediaPath;
    QLabel *mImageView = nullptr;
    SnapMovieView *mMovieView = nullptr;
    QToolBar *mToolbar = nullptr;
    QPointer<SnapViewWindowController> mController;
};

class SnapViewWindowController : public QObject {
    Q_OBJECT
public:
    // A new controller and viewer for the path, shown; the window (deleted when closed, with its
    // controller). Null when there is no path.
    static SnapViewWindow *snapViewForMediaPath(const QString &path);
    static SnapViewWindow *snapViewForImagePath(const QString &path) { return snapViewForMediaPath(path); }

    explicit SnapViewWindowController(const QString &path, QObject *parent = nullptr);
    ~SnapViewWindowController() override;

    SnapViewWindow *snapWindow() const { return mWindow.data(); }
    // Shows the window where it opens (see above), moved down by the cascade.
    void showWindow();
    // The next viewer is moved down by one more title bar (the counter goes round).
    void moveSnapWindowDownByTitleBarCount();
    bool windowShouldClose() const { return true; }

    // The cascade counter (0 to 10).
    static int cascadeCount();
    static void resetCascadeCount();

private:
    QPointer<SnapViewWindow> mWindow;
};
