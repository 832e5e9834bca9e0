/*
 * Stores window geometry as "x y width height" text in the user defaults. Each window tracked here
 * gets a hidden FrameKeeper child that records whether the window has been shown and the geometry
 * the program last placed it at. setFrameUsingName and notePlacedFrame attach the keeper, and
 * saveFrameUsingName writes only when a keeper exists. Keepers are found by object name among
 * direct children, and FrameKeeper::on reuses one before making another.
 */
#include <AppKit/NSWindow.h>

#include <Foundation/NSUserDefaults.h>

#include <QEvent>
#include <QRect>
#include <QStringList>
#include <QWidget>

namespace {

// Follows a window's frame: whether it was shown, and the geometry the program last gave it.
class FrameKeeper : public QObject {
public:
    // Parenting the keeper to the window deletes it with the window. The event filter is what lets
    // it see the Show event.
    explicit FrameKeeper(QWidget *window) : QObject(window) {
        setObjectName(QString::fromLatin1(kName));
        window->installEventFilter(this);
    }
    static FrameKeeper *of(const QWidget *window) {
        return window != nullptr ? window->findChild<FrameKeeper *>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly)
                                 : nullptr;
    }
    static FrameKeeper *on(QWidget *window) {
        FrameKeeper *keeper = of(window);
        return keeper != nullptr ? keeper : new FrameKeeper(window);
    }

    bool shown = false;
    QRect placed;  // null: none

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Only the window's own Show event counts. Returning false lets every event still reach
        // the window.
        if (watched == parent() && event->type() == QEvent::Show) shown = true;
        return false;
    }

private:
    static constexpr char kName[] = "NSWindowFrameKeeper";
};

}  // namespace

namespace NSWindow {

QString stringWithSavedFrame(const QWidget *window) {
    if (window == nullptr) return QString();
    const QRect frame = window->geometry();
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

QRect frameFromString(const QString &text) {
    // SkipEmptyParts accepts runs of spaces, so "10  20 300 200" reads as a frame, while "10 20
    // 300" fails the count.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return {};
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts.at(i).toInt(&ok);
        if (!ok) return {};
    }
    constexpr int kLargest = 10000;
    // The size bounds reject, for example, "0 0 0 200" and "0 0 20000 200". The position may be
    // any int.
    if (values[2] <= 0 || values[3] <= 0 || values[2] > kLargest || values[3] > kLargest) return {};
    return {values[0], values[1], values[2], values[3]};
}

bool setFrameFromString(QWidget *window, const QString &text) {
    const QRect frame = frameFromString(text);
    // Text frameFromString rejected comes back as an empty QRect and is caught by isEmpty.
    if (window == nullptr || frame.isEmpty()) return false;
    window->setGeometry(frame);
    return true;
}

void saveFrameUsingName(const QWidget *window, const QString &key) {
    const FrameKeeper *keeper = FrameKeeper::of(window);
    // Nothing is written for a window without a keeper, one never shown, an empty key, or a window
    // still at the geometry the program gave it.
    if (keeper == nullptr || !keeper->shown || key.isEmpty() || window->geometry() == keeper->placed) return;
    NSUserDefaults::standardUserDefaults().setObject(stringWithSavedFrame(window), key);
}

bool setFrameUsingName(QWidget *window, const QString &key) {
    if (window == nullptr) return false;
    // The keeper is attached before the saved frame is read, so later saves work even when no
    // frame was stored yet.
    FrameKeeper::on(window);
    return !key.isEmpty() && setFrameFromString(window, NSUserDefaults::standardUserDefaults().stringForKey(key));
}

void notePlacedFrame(QWidget *window, const QRect &geometry) {
    if (window != nullptr) FrameKeeper::on(window)->placed = geometry;
}

}  // namespace NSWindow
