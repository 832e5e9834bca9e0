#include "LumoraScrolling.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace LumoraScrolling {

namespace {

// Asks for its contents' whole size (QScrollArea caps its wish at 24 lines), and is at least as
// wide as they need.
class WholeScrollArea : public QScrollArea {
public:
    explicit WholeScrollArea(QWidget *parent) : QScrollArea(parent) {}

    QSize sizeHint() const override {
        const QWidget *contents = widget();
        if (contents == nullptr) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return contents->sizeHint().expandedTo(contents->minimumSizeHint()) + QSize(frame, frame);
    }
    QSize minimumSizeHint() const override {
        QSize least = QScrollArea::minimumSizeHint();
        if (const QWidget *contents = widget()) least.setWidth(contents->minimumSizeHint().width() + 2 * frameWidth());
        return least;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The contents' least width changed: so did the area's.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

// The scroll area whose contents hold the widget, or null.
QScrollArea *AreaOf(QWidget *widget) {
    for (QWidget *parent = widget != nullptr ? widget->parentWidget() : nullptr; parent != nullptr && !parent->isWindow();
         parent = parent->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(parent); area != nullptr && area->widget() != nullptr &&
                                                                area->widget()->isAncestorOf(widget))
            return area;
    return nullptr;
}

// A control the wheel changes.
bool TakesWheel(const QObject *object) {
    return (qobject_cast<const QAbstractSlider *>(object) != nullptr && qobject_cast<const QScrollBar *>(object) == nullptr) ||
           qobject_cast<const QComboBox *>(object) != nullptr || qobject_cast<const QAbstractSpinBox *>(object) != nullptr;
}

class FocusFollower : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::FocusIn: {
            // From the keyboard: a click keeps the area where the user sees it.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ShortcutFocusReason && reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
                reason != Qt::OtherFocusReason)
                break;
            auto *widget = qobject_cast<QWidget *>(watched);
            for (QScrollArea *area = AreaOf(widget); area != nullptr; area = AreaOf(area)) area->ensureWidgetVisible(widget);
            break;
        }
        case QEvent::Polish: {
            // The wheel gives no focus there: a control takes the wheel once the user chose it.
            auto *control = qobject_cast<QWidget *>(watched);
            if (TakesWheel(control) && control->focusPolicy() == Qt::WheelFocus && AreaOf(control) != nullptr)
                control->setFocusPolicy(Qt::StrongFocus);
            break;
        }
        case QEvent::Wheel: {
            auto *control = qobject_cast<QWidget *>(watched);
            if (!TakesWheel(control) || control->hasFocus()) break;
            QScrollArea *area = AreaOf(control);
            if (area == nullptr) break;
            // To the area's scroll bar, as over the area's background.
            QScrollBar *bar = static_cast<QWheelEvent *>(event)->angleDelta().y() != 0 || !area->horizontalScrollBar()->isVisible()
                                  ? area->verticalScrollBar()
                                  : area->horizontalScrollBar();
            QCoreApplication::sendEvent(bar, event);
            return true;
        }
        default:
            break;
        }
        return false;
    }
};

}  // namespace

QScrollArea *scrollContents(QWidget *panel) {
    if (panel == nullptr || panel->layout() == nullptr) return nullptr;
    if (auto *area = panel->findChild<QScrollArea *>(panel->objectName() + QStringLiteral("Scroll"), Qt::FindDirectChildrenOnly))
        return area;
    auto *contents = new QWidget;
    contents->setObjectName(panel->objectName() + QStringLiteral("Contents"));
    // The panel's layout and the widgets in it move to the contents (QWidget::setLayout takes a
    // layout from the widget that has it); the panel's other children stay.
    contents->setLayout(panel->layout());
    auto *area = new WholeScrollArea(panel);
    area->setObjectName(panel->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(contents);
    // The panel's background shows through.
    area->viewport()->setAutoFillBackground(false);
    contents->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(panel);
    layout->setObjectName(panel->objectName() + QStringLiteral("ScrollLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    return area;
}

void followFocus() {
    static QPointer<FocusFollower> follower;
    if (follower != nullptr || qApp == nullptr) return;
    follower = new FocusFollower;
    follower->setParent(qApp);
    qApp->installEventFilter(follower);
}

}  // namespace LumoraScrolling
