// The snapshot viewer and the shutter's count-down control:
//  - viewers cascade down by one more title-bar height each, ten times, then start over;
//  - a picture is shown and titles the window; a movie that cannot be shown leaves the window
//    untitled with the image view hidden; a movie is shown in the movie view, its first frame at
//    once, playing and pausing with its button; the toolbar offers open and reveal (no photo
//    library here), handing the file or its folder to the desktop's launcher (a fake xdg-open
//    on PATH; no file manager answers here), a launcher that fails said with the file;
//  - the shutter sound is the chosen item's title with ".aiff", "Default.aiff" at launch, and
//    the count-down switch is kept under "_enabled".
#include <LumoraApp/Snapshots/LumCountDownCtrl.h>
#include <LumoraApp/Snapshots/SnapViewWindowController.h>

#include <AppKit/NSButton.h>
#include <Foundation/NSUserDefaults.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

#include <vector>

#include <LumoraApp/Snapshots/SnapMovieView.h>

#include "sdk/RiradI/RiradITestApplication.h"
#include "support/EventLoop.h"
#include "support/FakeLauncher.h"
#include "support/media/TestMedia.h"

namespace {

using lumora::test::FakeLauncher;

class SnapshotViewer : public ::testing::Test, public riradi_test::WithApplication {
protected:
    void SetUp() override {
        SnapViewWindowController::resetCascadeCount();
        mPicture = QDir::homePath() + "/Lumora 0000.png";
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(qRgb(10, 200, 30));
        ASSERT_TRUE(image.save(mPicture));
    }
    void TearDown() override {
        for (const QPointer<SnapViewWindow> &window : mWindows) delete window.data();
    }
    SnapViewWindow *Open(const QString &path) {
        SnapViewWindow *window = SnapViewWindowController::snapViewForMediaPath(path);
        mWindows.emplace_back(window);
        return window;
    }
    QString mPicture;
    std::vector<QPointer<SnapViewWindow>> mWindows;
};

TEST_F(SnapshotViewer, TwelveViewersCascadeTenTimesThenStartOver) {
    std::vector<int> counters;
    for (int i = 0; i < 12; ++i) {
        counters.push_back(SnapViewWindowController::cascadeCount());
        ASSERT_NE(Open(mPicture), nullptr);
    }
    EXPECT_EQ(counters, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
    EXPECT_EQ(SnapViewWindowController::cascadeCount(), 1);
    EXPECT_EQ(SnapViewWindowController::snapViewForMediaPath(QString()), nullptr);
}

TEST_F(SnapshotViewer, APictureIsShownAMovieItCannotShowLeavesItUntitled) {
    SnapViewWindow *window = Open(mPicture);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->mediaPath(), mPicture);
    EXPECT_EQ(window->image().size(), QSize(32, 24));
    EXPECT_FALSE(window->imageView()->isHidden());
    EXPECT_EQ(window->windowTitle(), "Lumora 0000.png");
    ASSERT_NE(window->controller(), nullptr);
    EXPECT_EQ(window->controller()->snapWindow(), window);

    SnapViewWindow *movie = Open(QDir::homePath() + "/Lumora 0000.mov");
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->imageView()->isHidden());
    EXPECT_TRUE(movie->windowTitle().isEmpty());
    SnapViewWindow *broken = Open(QDir::homePath() + "/missing.png");
    EXPECT_TRUE(broken->image().isNull());
    EXPECT_TRUE(broken->windowTitle().isEmpty());
}

// The colour of the middle of a movie frame, within a codec's tolerance.
bool FrameIs(const QImage &frame, const lumora::test::Colour &colour) {
    if (frame.isNull()) return false;
    const QRgb pixel = frame.pixel(frame.width() / 2, frame.height() / 2);
    return lumora::test::Near({qRed(pixel), qGreen(pixel), qBlue(pixel)}, colour, 24);
}

TEST_F(SnapshotViewer, AMovieShowsItsFirstFrameAtOnceAndPlaysAndPausesWithItsButton) {
    using namespace lumora::test;
    const QString path = QDir::homePath() + "/Lumora 0001.mov";
    const std::vector<Colour> colours{kRed, kGreen, kBlue, kWhite, kRed, kGreen, kBlue, kWhite};
    ASSERT_TRUE(WriteMovie(path.toStdString(), "mjpeg", 10, colours));
    SnapViewWindow *window = Open(path);
    ASSERT_NE(window, nullptr);
    SnapMovieView *movie = window->movieView();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(window->imageView()->isHidden());
    EXPECT_FALSE(movie->isHidden());
    EXPECT_EQ(window->windowTitle(), "Lumora 0001.mov");
    // The first frame before anything is pressed.
    EXPECT_EQ(movie->frame().size(), QSize(kMovieWidth, kMovieHeight));
    EXPECT_TRUE(FrameIs(movie->frame(), kRed));
    EXPECT_FALSE(movie->isPlaying());

    QToolButton *button = movie->playButton();
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_TRUE(movie->isPlaying());
    EXPECT_TRUE(SpinUntil([movie] { return FrameIs(movie->frame(), kBlue); }, 5000)) << "later frames are shown";
    button->click();
    EXPECT_FALSE(movie->isPlaying());
    const int drawn = movie->drawnFrameCount();
    Spin(300);
    EXPECT_EQ(movie->drawnFrameCount(), drawn) << "paused, the picture stays";
    // Played to its end it stops; Play then starts from the first frame.
    button->click();
    EXPECT_TRUE(SpinUntil([movie] { return !movie->isPlaying(); }, 5000));
    button->click();
    EXPECT_TRUE(SpinUntil([movie] { return FrameIs(movie->frame(), kRed) || FrameIs(movie->frame(), kGreen); }, 2000));
    movie->pause();

    // What is not a movie the layer reads: untitled, nothing shown.
    const QString broken = QDir::homePath() + "/Lumora 0002.mov";
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a movie at all");
    }
    SnapViewWindow *unreadable = Open(broken);
    EXPECT_TRUE(unreadable->windowTitle().isEmpty());
    EXPECT_TRUE(unreadable->movieView()->isHidden());
    EXPECT_FALSE(unreadable->movieView()->hasMovie());
}

TEST_F(SnapshotViewer, TheToolbarOpensAndRevealsTheFile) {
    SnapViewWindow *window = Open(mPicture);
    const QList<QAction *> items = window->toolbar()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->toolTip(), "Open with Finder");
    EXPECT_EQ(items[0]->text(), "Open");
    EXPECT_EQ(items[1]->toolTip(), "Reveal in Finder");
    EXPECT_EQ(items[1]->text(), "Reveal");

    {
        FakeLauncher desktop(0);
        items[0]->trigger();
        items[1]->trigger();
        window->toolbarItemAction("Import in iPhoto");  // not offered: nothing happens
        EXPECT_EQ(desktop.Sorted(2), (QStringList{QDir::homePath(), mPicture}));  // the folder revealed, the file opened
        EXPECT_TRUE(desktop.notices.isEmpty()) << desktop.notices.join('\n').toStdString();
    }
    // Nothing behind the launcher: each says what could not be shown, with the file and for
    // the reveal its folder.
    FakeLauncher nothingBehind(3);
    items[0]->trigger();
    items[1]->trigger();
    EXPECT_EQ(nothingBehind.Runs(2).size(), 2);
    ASSERT_EQ(nothingBehind.notices.size(), 2);
    EXPECT_TRUE(nothingBehind.notices[0].contains(QDir::toNativeSeparators(mPicture))) << nothingBehind.notices[0].toStdString();
    EXPECT_TRUE(nothingBehind.notices[1].contains("Lumora 0000.png") && nothingBehind.notices[1].contains(QDir::homePath()))
        << nothingBehind.notices[1].toStdString();
}

TEST(LumCountDownCtrlTest, TheShutterSoundAndTheSwitchAreKept) {
    riradi_test::Application();
    NSUserDefaults::standardUserDefaults().removeObject("_enabled");
    LumCountDownCtrl control;
    NSButton enabled;
    control.setEnabledSwitch(&enabled);
    control.applicationDidFinishLaunching(NSNotification());
    EXPECT_EQ(control.cameraClickSoundFile(), "Default.aiff");
    EXPECT_FALSE(control.countdownEnabled());

    QActionGroup group(nullptr);
    QAction shutter("Shutter", &group), standard("Default", &group);
    for (QAction *item : {&shutter, &standard}) item->setCheckable(true);
    control.shutterSoundChanged(&shutter);
    EXPECT_EQ(control.cameraClickSoundFile(), "Shutter.aiff");
    EXPECT_TRUE(shutter.isChecked());
    control.shutterSoundChanged(&standard);
    EXPECT_EQ(control.cameraClickSoundFile(), "Default.aiff");
    EXPECT_TRUE(standard.isChecked());
    EXPECT_FALSE(shutter.isChecked());

    control.setCountdownEnabled(true);
    EXPECT_EQ(enabled.state(), 1);
    control.applicationWillTerminate(NSNotification());
    LumCountDownCtrl next;
    NSButton nextEnabled;
    next.setEnabledSwitch(&nextEnabled);
    next.applicationDidFinishLaunching(NSNotification());
    EXPECT_TRUE(next.countdownEnabled());
    NSUserDefaults::standardUserDefaults().removeObject("_enabled");
}

}  // namespace
