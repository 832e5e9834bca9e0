/*
 * Places a chosen view inside this widget and keeps it fitted. On awakeFromNib it installs the
 * installThisView outlet; installView and installSender install other views later. mFittedSize
 * holds the size last fitted to, so resizes and later installs pass the correct old size to
 * NSView::resizeSubviewsWithOldSize.
 */
#include <RiradI/UICocoaViews/NSUIViewPlaceholder.h>

#include <RiradI/UICocoaViews/NSUIViewHolder.h>

#include <AppKit/NSView.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>

#include <QResizeEvent>

NS_REGISTER_CLASS(NSUIViewPlaceholder);

NSUIViewPlaceholder::NSUIViewPlaceholder(QWidget *parent) : QWidget(parent), mFittedSize(size()) {
    // The qualified call runs this class's hook even when a subclass overrides it.
    NSUIViewPlaceholder::initViewAttributes();
}

NSUIViewPlaceholder::~NSUIViewPlaceholder() = default;

void NSUIViewPlaceholder::initViewAttributes() {}

void NSUIViewPlaceholder::awakeFromNib() {
    if (QWidget *view = installThisView()) installView(view);
}

void NSUIViewPlaceholder::installView(QWidget *view) {
    if (view == nullptr || view == this) return;
    // Fits the existing sub-views to the current size before the new view is added, so the new one
    // is not resized from a stale old size.
    followSize();
    NSView::addSubview(this, view);
    const QSize own = view->size();  // its size as laid out before
    NSView::resizeWithOldSuperviewSize(view, own);
    update();
}

void NSUIViewPlaceholder::installSender(QObject *sender) {
    // qobject_cast yields null for a null sender or a non-widget sender, and those fall through to
    // the check report.
    if (auto *view = qobject_cast<QWidget *>(sender)) {
        installView(view);
        return;
    }
    _CoreMachDebugVerifyBody("-[NSUIViewPlaceholder installSender:]", "/Code/sdk/RiradI/UICocoaViews/NSUIViewPlaceholder",
                             54, " code : sender");
}

bool NSUIViewPlaceholder::acceptsFirstMouse(QEvent *) const { return true; }

void NSUIViewPlaceholder::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    followSize();
}

void NSUIViewPlaceholder::followSize() {
    if (mFittedSize == size()) return;
    NSView::resizeSubviewsWithOldSize(this, mFittedSize);
    mFittedSize = size();
}
