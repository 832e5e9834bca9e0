/*
 * Loads a nib owned by this widget on its first awakeFromNib and puts the nib's view inside it;
 * each later awakeFromNib only calls awakeFromNibbler. mConstructed decides between the two, and
 * it is raised before the nib loads, so the nib's own awakeFromNib call back to its owner takes
 * the second path. The nib's top-level objects are held through QPointers and deleted when
 * replaced or when the nibbler dies. mFittedSize records the size the sub-views were last fitted
 * to; resizeEvent and installNibblerSubView pass it to NSView::resizeSubviewsWithOldSize as the
 * old size.
 */
#include <RiradI/UICocoaViews/NSUIViewNibbler.h>

#include <AppKit/NSNib.h>
#include <AppKit/NSView.h>
#include <Foundation/NSException.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

#include <QResizeEvent>

NS_REGISTER_CLASS(NSUIViewNibbler);

// The first fit starts from the size the widget has when it is constructed.
NSUIViewNibbler::NSUIViewNibbler(QWidget *parent) : QWidget(parent), mFittedSize(size()) {}

NSUIViewNibbler::~NSUIViewNibbler() {
    // An empty new list keeps none of the old objects, so setTopLevelObjects deletes every one
    // that still exists.
    setTopLevelObjects({});
    mNibblerModel.clear();
    mNibblerView.clear();
    mNibblerController.clear();
    mDefaultNibName.reset();
}

// metaObject() is virtual, so a subclass gets its own class name without overriding this.
QString NSUIViewNibbler::classNibName() const { return NSStringFromClass(metaObject()); }

bool NSUIViewNibbler::shouldInstantiateOnThisVersionOfOSX() const { return true; }

// The optional separates a name never set, which falls back to the class default, from a set empty
// string, which constructWithDefaultNibName reads as no nib.
QString NSUIViewNibbler::defaultNibName() const { return mDefaultNibName ? *mDefaultNibName : classDefaultNibName(); }

void NSUIViewNibbler::awakeFromNib() {
    // instantiateObjectGraphWithNibName raises mConstructed before loading, so the awakeFromNib
    // the nib sends to its owner while loading arrives here with 1 and takes the else branch.
    if (mConstructed == 0)
        constructWithDefaultNibName();
    else
        awakeFromNibbler();
}

void NSUIViewNibbler::awakeFromNibbler() {}

void NSUIViewNibbler::constructWithDefaultNibName() {
    const QString name = defaultNibName();
    if (name.isEmpty()) return;
    if (!instantiateObjectGraphWithNibName(name)) return;
    if (nibblerSubView() == nullptr) return;
    installNibblerSubView();
}

bool NSUIViewNibbler::instantiateObjectGraphWithNibName(const QString &name) {
    bool result = false;
    // A refusal returns before the count is raised, so constructed stays 0 and a later
    // awakeFromNib tries the load again.
    if (!shouldInstantiateOnThisVersionOfOSX()) return result;
    // Raised before the try, so a load that fails or throws still counts and is not retried.
    ++mConstructed;
    try {
        const std::unique_ptr<NSNib> nib = NSNib::initWithNibNamed(name);
        if (nib == nullptr) return result;
        QList<QObject *> objects;
        if (!nib->instantiateNibWithOwner(this, &objects)) return result;
        // Taking the new objects also deletes any objects from an earlier load that are not among
        // them.
        setTopLevelObjects(objects);
        result = nibblerView() != nullptr;
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("NSUIViewNibbler::instantiateObjectGraphWithNibName:%1 exception:%2\n")
                  .arg(name, exception.description()));
    }
    return result;
}

bool NSUIViewNibbler::installNibblerSubView() {
    QWidget *view = nibblerSubView();
    // Refusing the nibbler itself keeps it from being added as its own sub-view.
    if (view == nullptr || view == this) return false;
    // Sub-views already present are fitted to the current size first, so the new view is not
    // resized again from a stale old size.
    followSize();
    NSView::addSubview(this, view);
    const QSize own = view->size();  // its size as laid out before
    // Using the view's own size as the old superview size treats it as having filled a superview
    // of that size before being fitted to this one.
    NSView::resizeWithOldSuperviewSize(view, own);
    view->update();
    return true;
}

void NSUIViewNibbler::setDelegate(QObject *delegate) {
    if (mDelegate == delegate) return;
    mDelegate = delegate;
    emit delegateChanged();
}

void NSUIViewNibbler::setNibblerModel(QObject *model) {
    if (mNibblerModel == model) return;
    mNibblerModel = model;
    emit nibblerModelChanged();
}

void NSUIViewNibbler::setNibblerView(QWidget *view) {
    // Unchanged values emit nothing; setNibblerSubView comes through here too, so both properties
    // share this one signal.
    if (mNibblerView == view) return;
    mNibblerView = view;
    emit nibblerViewChanged();
}

void NSUIViewNibbler::setNibblerController(QObject *controller) {
    if (mNibblerController == controller) return;
    mNibblerController = controller;
    emit nibblerControllerChanged();
}

QList<QObject *> NSUIViewNibbler::topLevelObjects() const {
    QList<QObject *> objects;
    // Objects already destroyed have null QPointers and are left out.
    for (const QPointer<QObject> &object : mTopLevelObjects)
        if (!object.isNull()) objects.append(object.data());
    return objects;
}

void NSUIViewNibbler::setTopLevelObjects(const QList<QObject *> &objects) {
    QList<QPointer<QObject>> old;
    // After the swap, the member holds only the new objects. For example, old {A, B} and new {B,
    // C} delete A and keep B and C. Null entries are dropped.
    old.swap(mTopLevelObjects);
    for (QObject *object : objects)
        if (object != nullptr) mTopLevelObjects.append(object);
    for (const QPointer<QObject> &object : old)
        if (!object.isNull() && !objects.contains(object.data())) delete object.data();
}

void NSUIViewNibbler::actionNibblerModelUpdated(QObject *object) {
    QObject *target = delegate();
    if (target != nullptr && respondsToSelector(target, "actionNibblerModelUpdated"))
        performSelector(target, "actionNibblerModelUpdated", NSKeyValueCoding::variantFromObject(object));
}

QString NSUIViewNibbler::multiViewTitle() const { return NSStringFromClass(metaObject()); }

bool NSUIViewNibbler::acceptsFirstMouse(QEvent *) const { return true; }

void NSUIViewNibbler::alignWindowTopLeft(QWidget *window, QWidget *directlyBelowView) {
    if (window == nullptr || directlyBelowView == nullptr) return;
    // The view's bottom-left corner, mapped to screen coordinates, becomes the window frame's
    // top-left.
    window->move(directlyBelowView->mapToGlobal(QPoint(0, directlyBelowView->height())));
}

void NSUIViewNibbler::centerWindow(QWidget *window, QWidget *horizontallyPositionedAboveView) {
    if (window == nullptr || horizontallyPositionedAboveView == nullptr) return;
    const int viewLeft = horizontallyPositionedAboveView->mapToGlobal(QPoint(0, 0)).x();
    // For example, with the view's left edge at 100, a view width of 200 and a window frame width
    // of 400, x = 100 - 0.5 * 200 = 0.
    const double x = viewLeft - 0.5 * (window->frameGeometry().width() - horizontallyPositionedAboveView->width());
    window->move(static_cast<int>(x), window->frameGeometry().y());
}

void NSUIViewNibbler::centerWindowAboveNibblerSubView(QWidget *window) { centerWindow(window, nibblerSubView()); }

void NSUIViewNibbler::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Fits the sub-views after the base class has handled the resize, then repaints.
    followSize();
    update();
}

void NSUIViewNibbler::followSize() {
    if (mFittedSize == size()) return;
    NSView::resizeSubviewsWithOldSize(this, mFittedSize);
    // Records the new size only after the fit, so the next resize passes the right old size.
    mFittedSize = size();
}
