// LumoraMainWindow: the camera window. Closing it asks the application delegate
// (windowShouldClose), which ends the application. LumoraAspectFrame: the frame that holds the
// camera view, keeping the view at the aspect ratio it is given (640 x 480 until the delegate
// sets the window's), centred, the rest filled with the window's background.
//
// Its notice line ("noticeLine", a label made at the first notice) shows every user notice
// (Foundation/NSUserNotice.h, from any part of the program) for kNoticeMilliseconds, or until
// the next one or clearNotice, and is hidden in between. It lies over the bottom edge of the
// camera's frame, outside any layout, so that showing and hiding it never moves or resizes
// the picture.
//
// LumoraControlBar: the bar of controls under the picture, its layout ("controlRows") holding
// two rows of controls ("effectRow", "actionRow"). They stand side by side when the bar is as
// wide as both need at their least, else one above the other; the bar's least width is the
// wider row's, so the window narrows to that (a bar of one row would hold it at the sum).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSizeF>
#include <QTimer>

#include <LumoraApp/Startup/AppController.h>

class NSNotification;
class QLabel;

class LumoraAspectFrame : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QSizeF aspectRatio READ aspectRatio WRITE setAspectRatio)
public:
    Q_INVOKABLE explicit LumoraAspectFrame(QWidget *parent = nullptr);
    QSizeF aspectRatio() const { return mAspectRatio; }
    void setAspectRatio(const QSizeF &ratio);
    // The rectangle of the given size's largest centred rectangle of the ratio.
    static QRect fittedRect(const QSize &size, const QSizeF &ratio);
    QSize sizeHint() const override { return {640, 480}; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void layoutView();
    QSizeF mAspectRatio{640, 480};
};

class LumoraControlBar : public QWidget {
    Q_OBJECT
public:
    Q_INVOKABLE explicit LumoraControlBar(QWidget *parent = nullptr);
    // Both rows in one line.
    bool isOneRow() const;
    // As wide as the wider row needs, as tall as the rows stand now.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;

private:
    // The least width of the rows side by side (oneRow) or one above the other.
    int leastWidth(bool oneRow) const;
    void chooseRows();
};

class LumoraMainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kNoticeMilliseconds = 15000;

    Q_INVOKABLE explicit LumoraMainWindow(QWidget *parent = nullptr);
    void setDelegate(AppController *delegate) { mDelegate = delegate; }
    // The notice shown now ("" when none is).
    QString notice() const;
    Q_INVOKABLE void showUserNotice(const NSNotification &notice);
    // The application's own messages (LumoraWindowMessages) go to the same notice line.
    void showMessage(const QString &message);
    // Hides the notice shown now, when a later action succeeded.
    Q_INVOKABLE void clearNotice();
    QString currentMessage() const { return notice(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The notice line across the bottom of the camera's frame, as tall as its text.
    void placeNoticeLine();

    QPointer<AppController> mDelegate;
    QPointer<QLabel> mNoticeLine;
    QTimer mNoticeTimer;
};
