/*
 * Implements the camera window, the frame that holds the camera view, and the control bar under
 * it. The window passes its dynamic "aspectRatio" property to every aspect frame among its
 * children, and each frame sets its visible child widgets to the largest centred rectangle of that
 * ratio. User notices come through the notification center to a label that is made on first use
 * and laid over the frame's bottom edge. Event filters re-place that label when the frame or
 * central widget resizes or moves, and a single-shot timer hides it. The bar picks side-by-side or
 * stacked rows whenever its width or layout changes.
 */
#include "LumoraMainWindow.h"

#include <LumoraApp/Startup/AppController.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSUserNotice.h>

#include <QChildEvent>
#include <QCloseEvent>
#include <QDynamicPropertyChangeEvent>
#include <QLabel>
#include <QBoxLayout>
#include <QLayout>

#include <algorithm>

NS_REGISTER_CLASS(LumoraAspectFrame);
NS_REGISTER_CLASS(LumoraMainWindow);
NS_REGISTER_CLASS(LumoraControlBar);

LumoraAspectFrame::LumoraAspectFrame(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(160, 120);
}

void LumoraAspectFrame::setAspectRatio(const QSizeF &ratio) {
    // The negated test also rejects NaN; a rejected ratio leaves the previous one in place.
    if (!(ratio.width() > 0 && ratio.height() > 0)) return;
    mAspectRatio = ratio;
    layoutView();
}

QRect LumoraAspectFrame::fittedRect(const QSize &size, const QSizeF &ratio) {
    if (size.isEmpty() || !(ratio.width() > 0 && ratio.height() > 0)) return QRect(QPoint(0, 0), size);
    // Example: size 800x480 and ratio 640x480 give scale = min(1.25, 1.0) = 1.0, so the view is
    // 640x480 at x = 80, y = 0.
    const double scale = std::min(size.width() / ratio.width(), size.height() / ratio.height());
    // The max with 1 keeps a very thin ratio from giving a zero-sized view.
    const int w = std::max(1, int(ratio.width() * scale)), h = std::max(1, int(ratio.height() * scale));
    return {(size.width() - w) / 2, (size.height() - h) / 2, w, h};
}

void LumoraAspectFrame::layoutView() {
    const QRect rect = fittedRect(size(), mAspectRatio);
    // Every visible non-window child gets the same rectangle.
    for (QObject *child : children())
        if (auto *view = qobject_cast<QWidget *>(child); view != nullptr && !view->isWindow() && !view->isHidden())
            view->setGeometry(rect);
}

void LumoraAspectFrame::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutView();
}

void LumoraAspectFrame::childEvent(QChildEvent *event) {
    QWidget::childEvent(event);
    // The resize is repeated at ChildPolished because a widget reported at ChildAdded may not be
    // fully set up yet.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) layoutView();
}

LumoraControlBar::LumoraControlBar(QWidget *parent) : QWidget(parent) {}

bool LumoraControlBar::isOneRow() const {
    const auto *rows = qobject_cast<const QBoxLayout *>(layout());
    // A bar with no box layout counts as one row.
    return rows == nullptr || rows->direction() == QBoxLayout::LeftToRight;
}

int LumoraControlBar::leastWidth(bool oneRow) const {
    const auto *rows = qobject_cast<const QBoxLayout *>(layout());
    if (rows == nullptr) return 0;
    int sum = 0, widest = 0, count = 0;
    for (int i = 0; i < rows->count(); ++i) {
        const QLayoutItem *row = rows->itemAt(i);
        // Empty items, such as rows whose widgets are all hidden, add neither width nor spacing.
        if (row == nullptr || row->isEmpty()) continue;
        const int width = row->minimumSize().width();
        sum += width;
        widest = std::max(widest, width);
        ++count;
    }
    const QMargins margins = rows->contentsMargins();
    const int between = oneRow && count > 1 ? (count - 1) * std::max(0, rows->spacing()) : 0;
    // Example: rows of 300 and 250 with spacing 6 and no margins give 556 side by side and 300
    // stacked.
    return margins.left() + margins.right() + (oneRow ? sum + between : widest);
}

QSize LumoraControlBar::minimumSizeHint() const {
    QSize least = QWidget::minimumSizeHint();
    // The stacked width is reported so the window can narrow to the wider row. The height stays
    // the base class's, which follows the current direction.
    if (layout() != nullptr) least.setWidth(leastWidth(false));
    return least;
}

void LumoraControlBar::chooseRows() {
    auto *rows = qobject_cast<QBoxLayout *>(layout());
    if (rows == nullptr) return;
    const QBoxLayout::Direction direction =
        width() >= leastWidth(true) ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // This early return ends the loop: setDirection raises a LayoutRequest, which calls chooseRows
    // again.
    if (rows->direction() == direction) return;
    rows->setDirection(direction);
    updateGeometry();
}

bool LumoraControlBar::event(QEvent *event) {
    // The base class runs first so the layout already has the new size when the direction is
    // chosen.
    const bool handled = QWidget::event(event);
    // The width it has, or a control's least width, changed.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        chooseRows();
    return handled;
}

LumoraMainWindow::LumoraMainWindow(QWidget *parent) : QMainWindow(parent) {
    mNoticeTimer.setSingleShot(true);
    connect(&mNoticeTimer, &QTimer::timeout, this, [this] {
        if (mNoticeLine) mNoticeLine->hide();
    });
    // The window observes notices from any sender; each one is delivered through the invokable
    // showUserNotice.
    NSNotificationCenter::defaultCenter().addObserver(this, "showUserNotice", QString::fromLatin1(NSUserNoticeNotification),
                                                      nullptr);
}

QString LumoraMainWindow::notice() const {
    return mNoticeLine && !mNoticeLine->isHidden() ? mNoticeLine->text() : QString();
}

void LumoraMainWindow::showUserNotice(const NSNotification &notice) {
    showMessage(notice.userInfo().value(QString::fromLatin1(NSUserNoticeMessageKey)).toString());
}

void LumoraMainWindow::showMessage(const QString &message) {
    // An empty message leaves the current notice and its timer as they are.
    if (message.isEmpty()) return;
    if (!mNoticeLine) {
        // Over the form's contents, in no layout: the window stays exactly the form's.
        QWidget *central = centralWidget();
        auto *line = new QLabel(central != nullptr ? central : this);
        line->setObjectName(QStringLiteral("noticeLine"));
        line->setAccessibleName(tr("Notice"));
        line->setWordWrap(true);
        line->setContentsMargins(8, 3, 8, 3);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setAutoFillBackground(true);
        line->setBackgroundRole(QPalette::Window);
        line->setForegroundRole(QPalette::WindowText);
        mNoticeLine = line;
        // The filters are installed once, when the line is made, so that later resizes or moves of
        // the frame or central widget re-place the line.
        if (auto *frame = findChild<LumoraAspectFrame *>()) frame->installEventFilter(this);
        if (central != nullptr) central->installEventFilter(this);
    }
    mNoticeLine->setText(message);
    mNoticeLine->show();
    placeNoticeLine();
    // Restarting the timer gives each new notice the full kNoticeMilliseconds.
    mNoticeTimer.start(kNoticeMilliseconds);
}

void LumoraMainWindow::clearNotice() {
    mNoticeTimer.stop();
    if (mNoticeLine) mNoticeLine->hide();
}

void LumoraMainWindow::placeNoticeLine() {
    if (!mNoticeLine || mNoticeLine->isHidden()) return;
    QWidget *parent = mNoticeLine->parentWidget();
    QRect area = parent->rect();
    if (auto *frame = findChild<LumoraAspectFrame *>(); frame != nullptr && parent->isAncestorOf(frame))
        area = QRect(frame->mapTo(parent, QPoint(0, 0)), frame->size());
    // Example: a 640x480 frame at (0,0) with text needing 40 pixels gives the geometry (0, 440,
    // 640, 40).
    const int height = std::min(area.height(), mNoticeLine->heightForWidth(area.width()));
    mNoticeLine->setGeometry(area.left(), area.top() + area.height() - height, area.width(), height);
    // Raising keeps the line above the view that layoutView positions.
    mNoticeLine->raise();
}

bool LumoraMainWindow::eventFilter(QObject *, QEvent *event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) placeNoticeLine();
    // Returning false lets the watched widgets handle the event as usual.
    return false;
}

void LumoraMainWindow::closeEvent(QCloseEvent *event) {
    // The close is always accepted; whether the application ends is left to the delegate.
    event->accept();
    if (mDelegate) mDelegate->windowShouldClose(this);
}

bool LumoraMainWindow::event(QEvent *event) {
    // The delegate's aspect ratio goes to the frame of the view.
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "aspectRatio") {
        const QSizeF ratio = property("aspectRatio").toSizeF();
        for (LumoraAspectFrame *frame : findChildren<LumoraAspectFrame *>()) frame->setAspectRatio(ratio);
    }
    // The base class still handles the property event after the frames are updated.
    return QMainWindow::event(event);
}
