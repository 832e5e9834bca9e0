// SnapMovieView: the snapshot viewer's movie view. The movie is read by the QuickTime layer's
// movie toolbox and drawn into a picture of the movie's own size, which the view shows scaled
// to fit (keeping its shape); a Play / Pause button under it. The first frame is drawn when
// the movie opens, so a recording shows its picture before anything is pressed. Playing runs
// at the movie's own rate and stops at its end; Play at the end starts again from the first
// frame. Sound is not played (the layer plays none). Main thread only.
#pragma once

#include <QuickTime/Movies.h>
#include <QuickTime/QuickDraw.h>

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vector>

class QLabel;
class QToolButton;

class SnapMovieView : public QWidget {
    Q_OBJECT
public:
    explicit SnapMovieView(QWidget *parent = nullptr);
    ~SnapMovieView() override;

    // Opens the movie file and draws its first frame; false (nothing open) when the file is no
    // movie the layer can read.
    bool openMovie(const QString &path);
    void closeMovie();
    bool hasMovie() const { return mMovie != nullptr; }

    void play();
    void pause();
    // Play when paused, pause when playing.
    void togglePlaying();
    bool isPlaying() const;

    // The movie's frame as drawn last (the movie's size); null without a movie.
    QImage frame() const;
    // How many new pictures the movie drew since it opened (the first frame is one).
    int drawnFrameCount() const { return mDrawnFrames; }
    QToolButton *playButton() const { return mPlayButton; }

signals:
    void playingChanged(bool playing);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Lets the movie advance and draw; shows a new picture when it drew one.
    void task();
    void showFrame();
    void updateButton();

    Movie mMovie = nullptr;
    GWorldPtr mWorld = nullptr;
    std::vector<unsigned char> mPixels;     // the world's pixels, BGRA rows
    int mWidth = 0, mHeight = 0;
    bool mDrew = false;  // set by the movie's drawing-complete procedure
    int mDrawnFrames = 0;
    QTimer mTimer;
    QLabel *mScreen = nullptr;
    QToolButton *mPlayButton = nullptr;
};
