/*
 * Keeps the box's pages in a title-keyed map of weak pointers, installs each added page into the
 * placeholder and shows at most one at a time, tracked in mSelectedVisibleView. Selection by view,
 * by default, by the control's selection or by a menu item always ends in
 * selectViewByMultiViewTitle. That method tells the control, hides the old page and shows the new
 * one. Refused requests go through Report and return false without changing the box.
 */
#include <RiradI/NSUIMultiViewController/NSUIMultiViewBox.h>

#include <RiradI/NSUIMultiViewController/NSUIMultiViewHolder.h>
#include <RiradI/NSUIMultiViewController/NSView_protocol_NSUIMultiViewBox.h>

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>

#include <QAction>

#include <algorithm>

NS_REGISTER_CLASS(NSUIMultiViewBox);

namespace {

constexpr char kFile[] = "/Code/sdk/RiradI/NSUIMultiViewController/NSUIMultiViewBox";

void Report(const char *function, int line, const char *text) { _CoreMachDebugVerifyBody(function, kFile, line, text); }

QString TitleOf(const QWidget *view) { return protocol_NSUIMultiViewBox::multiViewTitle(view); }

}  // namespace

NSUIMultiViewBox::NSUIMultiViewBox(QWidget *parent) : NSUIResetLockBox(parent) { createViewDictionary(); }

NSUIMultiViewBox::~NSUIMultiViewBox() = default;

// Pages destroyed since they were added are left out, so a title whose page is gone counts as free
// again.
QMap<QString, QWidget *> NSUIMultiViewBox::viewsByTitle() const {
    QMap<QString, QWidget *> live;
    if (mViewsByTitle)
        for (auto it = mViewsByTitle->cbegin(); it != mViewsByTitle->cend(); ++it)
            if (!it.value().isNull()) live.insert(it.key(), it.value().data());
    return live;
}

void NSUIMultiViewBox::createViewDictionary() {
    if (mViewsByTitle) return;
    // The constructor calls this while the placeholder outlet is still unset, so the map starts
    // empty there; later calls return at the first test.
    mViewsByTitle.emplace();
    if (mViewPlaceholder.isNull()) return;
    QWidget *initial = mViewPlaceholder->initialView();
    if (initial == nullptr)
        Report("-[NSUIMultiViewBox createViewDictionary]", 39, " code : initialView");
    else
        mViewsByTitle->insert(TitleOf(initial), initial);
}

void NSUIMultiViewBox::awakeFromNib() {
    NSUIResetLockBox::awakeFromNib();
    if (!mViewsByTitle) Report("-[NSUIMultiViewBox awakeFromNib]", 70, " code : _viewsByTitle");
    refreshControllerList();
}

bool NSUIMultiViewBox::addView(QWidget *view, bool selectView) {
    static const char kFunction[] = "-[NSUIMultiViewBox addView:selectView:]";
    // Only holder views are accepted; a null view or any other widget is reported and refused.
    if (qobject_cast<NSUIMultiViewHolder *>(view) == nullptr) {
        Report(kFunction, 98, " code : view");
        return false;
    }
    createViewDictionary();
    const QString title = TitleOf(view);
    // The check sees live pages only, so a stale entry with the same title is replaced by the
    // insert below.
    if (viewsByTitle().contains(title)) {
        Report(kFunction, 104, " code : nil==[_viewsByTitle objectForKey:viewKey]");
        return false;
    }
    mViewsByTitle->insert(title, view);
    if (!mViewPlaceholder.isNull()) mViewPlaceholder->installView(view);
    refreshControllerList();
    // With nothing shown yet, selectView finds the page already a member and shows it by its
    // title.
    if (selectView && selectedView() == nullptr) this->selectView(view);
    // Pages added behind the selected one stay hidden until they are selected.
    if (view != selectedView()) view->hide();
    return true;
}

// A sender that is not a widget casts to null and is refused by addView.
void NSUIMultiViewBox::addSenderToViewList(QObject *sender) { addView(qobject_cast<QWidget *>(sender)); }

bool NSUIMultiViewBox::selectView(QWidget *view) {
    if (view == nullptr) return false;
    if (isViewMember(view)) return selectViewByMultiViewTitle(TitleOf(view));
    // A non-member is added with selection, so it is shown only when no page is shown yet.
    return addView(view, true);
}

bool NSUIMultiViewBox::selectViewByMultiViewTitle(const QString &title) {
    QWidget *next = viewsByTitle().value(title, nullptr);
    if (next == nullptr) {
        Report("-[NSUIMultiViewBox selectViewByMultiViewTitle:]", 175, " code : newSelectedVisisbleView");
        return false;
    }
    // The control is told first; the base hook refuses, and its answer is not used either way.
    setControllerSelection(title);
    // The old page is hidden only on a real change; the new page is shown and repainted either
    // way, so reselecting the shown page repaints it.
    if (next != selectedView()) {
        if (QWidget *old = selectedView()) {
            old->hide();
            old->update();
        }
        mSelectedVisibleView = next;
    }
    next->show();
    next->update();
    update();
    return true;
}

bool NSUIMultiViewBox::isViewMember(const QWidget *view) const {
    if (view == nullptr) return false;
    const QMap<QString, QWidget *> views = viewsByTitle();
    // Compares pointers against the live pages, not titles.
    return std::find(views.cbegin(), views.cend(), view) != views.cend();
}

QWidget *NSUIMultiViewBox::defaultView() const {
    static const char kFunction[] = "-[NSUIMultiViewBox defaultView]";
    if (mViewPlaceholder.isNull()) {
        Report(kFunction, 78, " code : _viewPlaceholder");
        return nullptr;
    }
    QWidget *initial = mViewPlaceholder->initialView();
    if (initial == nullptr) Report(kFunction, 78, " code : [_viewPlaceholder initialView]");
    return initial;
}

bool NSUIMultiViewBox::selectViewDefault() { return selectView(defaultView()); }

void NSUIMultiViewBox::selectDefaultPanel(QObject *) {
    // Fails, for example, when there is no placeholder or no initial view, each already reported
    // by defaultView.
    if (!selectViewDefault()) Report("-[NSUIMultiViewBox selectDefaultPanel:]", 90, " code : [self selectViewDefault]");
}

void NSUIMultiViewBox::selectedViewChanged(QObject *) {
    // With the base hook the selection is the initial view's title, so this shows the initial
    // view; without a placeholder or initial view the title is empty and is refused unless a page
    // has an empty title.
    if (!selectViewByMultiViewTitle(controllerSelection()))
        Report("-[NSUIMultiViewBox selectedViewChanged:]", 207,
               " code : [self selectViewByMultiViewTitle:[self controllerSelection]]");
}

void NSUIMultiViewBox::selectedViewByMenuItem(QObject *sender) {
    const auto *item = qobject_cast<QAction *>(sender);
    // A sender that is not a QAction gives an empty title, which can only select a page whose
    // title is empty.
    selectViewByItemTitle(item == nullptr ? QString() : item->text());
}

void NSUIMultiViewBox::selectViewByItemTitle(const QString &title) {
    if (!selectViewByMultiViewTitle(title))
        Report("-[NSUIMultiViewBox selectedViewByMenuItem:]", 212,
               " code : [self selectViewByMultiViewTitle:[sender title]]");
}

void NSUIMultiViewBox::refreshSelectedView() {
    QWidget *shown = selectedView();
    if (shown == nullptr) return;
    // Hiding and showing again gives the page a fresh show event before it is repainted.
    shown->hide();
    shown->show();
    shown->update();
}

QString NSUIMultiViewBox::controllerSelection() const {
    QWidget *initial = mViewPlaceholder.isNull() ? nullptr : mViewPlaceholder->initialView();
    return initial == nullptr ? QString() : TitleOf(initial);
}

// Base hooks: there is no control to select in and no list to refresh.
bool NSUIMultiViewBox::setControllerSelection(const QString &) { return false; }

void NSUIMultiViewBox::refreshControllerList() {}
