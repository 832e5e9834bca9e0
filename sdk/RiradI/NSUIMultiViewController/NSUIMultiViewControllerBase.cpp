/*
 * Keeps the views of one placeholder in a title-keyed dictionary of weak pointers and shows at
 * most one of them, the selection, with the rest hidden. awakeFromNib builds the dictionary,
 * seeded with the placeholder's initial view, and queues awakeFromNibCompleted. Clients then
 * arrive through addMultiView, which installs them hidden. Selection goes through
 * selectViewWithMultiViewTitle, which swaps visibility and ends in
 * delegateNotifyMultiViewControllerSelectionChanged. That call queues the delegate callback and
 * pushes the selected title to the switching-control hook, which is empty here and filled in by
 * subclasses. A language-change notification rekeys the dictionary under the views' current
 * titles.
 */
#include <RiradI/NSUIMultiViewController/NSUIMultiViewControllerBase.h>

#include <RiradI/NSUIMultiViewController/NSUIMultiViewClientViewHolder.h>
#include <RiradI/NSUIMultiViewController/NSUIMultiViewPopUpButton.h>
#include <RiradI/NSUIMultiViewController/NSUIMultiViewSegmentedControl.h>
#include <RiradI/NSUIMultiViewController/NSView_protocol_NSUIMultiViewBox.h>

#include <RiradI/UILocalLanguage/UILocalLanguageController.h>

#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>
#include <dispatch/dispatch.h>

#include <algorithm>

NS_REGISTER_CLASS(NSUIMultiViewControllerBase);

namespace {

// Every dictionary key and every title handed out comes from this one function, so they agree; a
// null title means the view cannot be stored.
QString TitleOf(const QWidget *view) { return protocol_NSUIMultiViewBox::multiViewTitle(view); }

}  // namespace

NSUIMultiViewControllerBase::NSUIMultiViewControllerBase(QObject *parent) : NSObject(parent) {}

NSUIMultiViewControllerBase::~NSUIMultiViewControllerBase() {
    // The observer is only removed when createViewDictionaryOnce registered it, so a controller
    // that never woke leaves the notification center alone.
    if (mObservingLanguage) NSNotificationCenter::defaultCenter().removeObserver(this);
}

std::optional<NSUIMultiViewControllerBase::Dictionary> NSUIMultiViewControllerBase::multiViewsByTitle() const {
    // Without a dictionary the caller gets nullopt, which is distinct from an empty dictionary.
    // The copy drops entries whose views were destroyed, while mViewsByTitle itself may still hold
    // them.
    if (!mViewsByTitle) return std::nullopt;
    Dictionary live;
    for (auto it = mViewsByTitle->cbegin(); it != mViewsByTitle->cend(); ++it)
        if (!it.value().isNull()) live.insert(it.key(), it.value());
    return live;
}

void NSUIMultiViewControllerBase::setMultiViewsByTitle(std::optional<Dictionary> dictionary) {
    mViewsByTitle = std::move(dictionary);
    // Emits on every replacement, even of an equal dictionary; the in-place insert in addMultiView
    // does not emit.
    emit multiViewsByTitleChanged();
}

QVariantMap NSUIMultiViewControllerBase::multiViewsByTitleMap() const {
    QVariantMap map;
    if (const auto dictionary = multiViewsByTitle())
        for (auto it = dictionary->cbegin(); it != dictionary->cend(); ++it)
            map.insert(it.key(), NSKeyValueCoding::variantFromObject(it.value().data()));
    return map;
}

void NSUIMultiViewControllerBase::setSelectedMultiView(QWidget *view) {
    // Setting the view already selected emits nothing, so reselecting does not re-notify
    // observers.
    if (mSelected.data() == view) return;
    mSelected = view;
    emit selectedMultiViewChanged();
}

void NSUIMultiViewControllerBase::awakeFromNib() {
    // The completion runs on a later main-queue turn, after this call returns. If the controller
    // is destroyed by then, the weak self pointer turns the block into nothing.
    createViewDictionaryOnce(true);
    QPointer<NSUIMultiViewControllerBase> self(this);
    dispatch_async(dispatch_get_main_queue(), [self] {
        if (!self.isNull()) self->awakeFromNibCompleted();
    });
}

void NSUIMultiViewControllerBase::createViewDictionaryOnce(bool installInitial) {
    // Once any dictionary exists, even an empty one, this returns at once. So an addMultiView
    // before awakeFromNib leaves the placeholder's initial view uninstalled. With installInitial
    // but no initial view, no dictionary is made, yet observation still starts.
    if (mViewsByTitle) return;
    if (installInitial) {
        installAndSelectInitialView();
    } else {
        setMultiViewsByTitle(Dictionary());
        setSelectedMultiView(nullptr);
    }
    // This can run again while no dictionary exists, so the flag stops the observer from being
    // added twice.
    if (!mObservingLanguage) {
        NSNotificationCenter::defaultCenter().addObserver(this, "languageSettingsChangedRefreshTitles",
                                                         UILocalLanguageControllerDidChangeLanguage, nullptr);
        mObservingLanguage = true;
    }
}

void NSUIMultiViewControllerBase::installAndSelectInitialView() {
    // Example: an initial view titled "General" gives the dictionary {"General": view} with that
    // view selected. If a dictionary already exists, it is kept and only the selection changes.
    QWidget *initial = mPlaceholder.isNull() ? nullptr : mPlaceholder->initialView();
    if (initial == nullptr) return;
    if (!mViewsByTitle) setMultiViewsByTitle(Dictionary{{TitleOf(initial), initial}});
    setSelectedMultiView(initial);
}

void NSUIMultiViewControllerBase::awakeFromNibCompleted() {
    // The will/did pairs are nested so that observers of both keys see one change spanning the
    // hook call and the delegate notification.
    willChangeValueForKey(QStringLiteral("multiViewsByTitle"));
    willChangeValueForKey(QStringLiteral("selectedMultiView"));
    multiViewClientListChanged(selectedMultiViewTitle());
    delegateNotifyMultiViewControllerSelectionChanged();
    didChangeValueForKey(QStringLiteral("selectedMultiView"));
    didChangeValueForKey(QStringLiteral("multiViewsByTitle"));
}

QString NSUIMultiViewControllerBase::addMultiView(QWidget *view) {
    createViewDictionaryOnce(false);
    // A null answer means nothing was added. A title whose earlier view was destroyed is reused,
    // and the dead entry is replaced.
    if (!mViewsByTitle || view == nullptr) return QString();
    const QString title = TitleOf(view);
    if (title.isNull()) return QString();
    const auto existing = mViewsByTitle->constFind(title);
    if (existing != mViewsByTitle->cend() && !existing.value().isNull()) return QString();
    mViewsByTitle->insert(title, view);
    // Without a placeholder the view is stored and hidden but not installed.
    if (!mPlaceholder.isNull()) mPlaceholder->installView(view);
    view->hide();
    return title;
}

bool NSUIMultiViewControllerBase::addMultiView(QWidget *view, bool selectView) {
    const QString title = addMultiView(view);
    if (title.isNull()) return false;
    if (selectView) {
        multiViewClientListChanged(title);
        // The view is keyed by now, so this goes straight to selectViewWithMultiViewTitle. When
        // another view is already shown, the new one stays hidden and true is still answered.
        if (selectedMultiView() == nullptr) selectMultiView(view);
    }
    // Covers both an add without selection and the case above where another view kept the
    // selection.
    if (view != selectedMultiView()) view->hide();
    return true;
}

// The base adds the client at once, hidden and unselected, and tells neither the control nor the
// delegate.
void NSUIMultiViewControllerBase::registerMultiViewClient(QWidget *view) { addMultiView(view, false); }

bool NSUIMultiViewControllerBase::selectMultiView(QWidget *view) {
    if (view == nullptr) return false;
    // A member view is selected by its stored key, not its current title, so this still works
    // after the title has changed.
    const QString key = keyOfView(view);
    if (!key.isNull()) return selectViewWithMultiViewTitle(key);
    return addMultiView(view, true);
}

bool NSUIMultiViewControllerBase::selectViewWithMultiViewTitle(const QString &title) {
    if (!mViewsByTitle) return false;
    // Example: with "A" shown and "B" stored, A is hidden, B is selected and shown, the
    // placeholder's parent is redrawn and the delegate is told. Asking for "B" again only re-shows
    // B and tells no one.
    QWidget *next = multiViewWithTitle(title);
    QWidget *old = selectedMultiView();
    const bool changed = next != old;
    if (changed) {
        if (old != nullptr) {
            old->hide();
            old->update();
        }
        setSelectedMultiView(next);
    }
    // This runs even when the selection is unchanged, so reselecting re-shows a view that was
    // hidden by other means.
    if (QWidget *shown = selectedMultiView()) {
        shown->show();
        shown->update();
    }
    if (changed) {
        if (!mPlaceholder.isNull() && mPlaceholder->parentWidget() != nullptr) mPlaceholder->parentWidget()->update();
        delegateNotifyMultiViewControllerSelectionChanged();
    }
    return true;
}

void NSUIMultiViewControllerBase::setSelectedMultiViewTitle(const QString &title) {
    selectViewWithMultiViewTitle(title);
}

QString NSUIMultiViewControllerBase::selectedMultiViewTitle() const {
    QWidget *selected = selectedMultiView();
    // Read from the view's current title, which can differ from its dictionary key after a
    // language change until the dictionary is rebuilt.
    return selected == nullptr ? QString() : TitleOf(selected);
}

QWidget *NSUIMultiViewControllerBase::multiViewWithTitle(const QString &title) const {
    if (title.isNull() || !mViewsByTitle) return nullptr;
    // A destroyed entry gives null, the same as a missing one.
    return mViewsByTitle->value(title).data();
}

QString NSUIMultiViewControllerBase::keyOfView(const QWidget *view) const {
    if (view == nullptr || !mViewsByTitle) return QString();
    // Linear search by pointer identity; an entry whose view is gone never matches a live view.
    for (auto it = mViewsByTitle->cbegin(); it != mViewsByTitle->cend(); ++it)
        if (it.value().data() == view) return it.key();
    return QString();
}

bool NSUIMultiViewControllerBase::isViewMember(const QWidget *view) const { return !keyOfView(view).isNull(); }

QWidget *NSUIMultiViewControllerBase::defaultMultiView() const {
    QWidget *initial = mPlaceholder.isNull() ? nullptr : mPlaceholder->initialView();
    // The initial view counts only when it implements the client protocol; otherwise
    // selectDefaultMultiView gets null and answers false.
    return dynamic_cast<NSUIMultiViewClientProtocol *>(initial) != nullptr ? initial : nullptr;
}

bool NSUIMultiViewControllerBase::selectDefaultMultiView() { return selectMultiView(defaultMultiView()); }

QList<QWidget *> NSUIMultiViewControllerBase::switchingMultiViewList() const {
    QList<QWidget *> views;
    if (const auto dictionary = multiViewsByTitle())
        for (const QPointer<QWidget> &view : *dictionary) views.append(view.data());
    return views;
}

QVariantList NSUIMultiViewControllerBase::switchingMultiViewVariantList() const {
    QVariantList list;
    for (QWidget *view : switchingMultiViewList()) list.append(NSKeyValueCoding::variantFromObject(view));
    return list;
}

QStringList NSUIMultiViewControllerBase::switchingMultiViewTitleList() const {
    QStringList titles;
    // The map gives its keys in case-sensitive order; the stable sort then orders them ignoring
    // case. Example: "Zed","apple" come out of the map in that order and are sorted to
    // "apple","Zed".
    if (const auto dictionary = multiViewsByTitle()) titles = dictionary->keys();
    if (mSortTitles)
        std::stable_sort(titles.begin(), titles.end(), [](const QString &a, const QString &b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
    return titles;
}

void NSUIMultiViewControllerBase::refreshSelectedMultiView() {
    QWidget *selected = selectedMultiView();
    if (selected == nullptr) return;
    // Hiding and showing again puts the widget through its hide and show events before the
    // repaint.
    selected->hide();
    selected->show();
    selected->update();
}

void NSUIMultiViewControllerBase::languageSettingsChangedRefreshTitles(const NSNotification &) {
    // Rekeying first means the hook gets a dictionary whose keys match the title it is given.
    refreshViewDictionaryForLocalization();
    const QString title = selectedMultiViewTitle();
    if (!title.isNull()) multiViewClientListChanged(title);
}

void NSUIMultiViewControllerBase::refreshViewDictionaryForLocalization() {
    if (!mViewsByTitle) return;
    Dictionary renamed;
    // Example: if the views under "A" and "B" are both now titled "C", only the view that was
    // under "B" remains.
    for (const QPointer<QWidget> &view : *mViewsByTitle) {
        if (view.isNull()) continue;
        const QString title = TitleOf(view.data());
        if (!title.isNull()) renamed.insert(title, view);
    }
    // The selection is not touched here, so a selected view that lost its title stays shown
    // without a dictionary entry.
    setMultiViewsByTitle(std::move(renamed));
}

void NSUIMultiViewControllerBase::delegateNotifyMultiViewControllerSelectionChanged() {
    // With no delegate nothing is queued. The block casts again because the delegate may be
    // destroyed before it runs, and it reports the view selected at that later time.
    if (dynamic_cast<NSUIMultiViewControllerDelegate *>(mDelegate.data()) != nullptr) {
        QPointer<NSUIMultiViewControllerBase> self(this);
        QPointer<QObject> delegate(mDelegate);
        dispatch_async(dispatch_get_main_queue(), [self, delegate] {
            if (self.isNull()) return;
            if (auto *receiver = dynamic_cast<NSUIMultiViewControllerDelegate *>(delegate.data()))
                receiver->multiViewController(self.data(), self->selectedMultiView());
        });
    }
    // The switching-control hook runs at once, before the queued delegate call, whether or not
    // there is a delegate.
    setSwitchingControlSelectedMultiViewTitle(selectedMultiViewTitle());
}

void NSUIMultiViewControllerBase::multiViewClientListChanged(const QString &) {}

void NSUIMultiViewControllerBase::setSwitchingControlSelectedMultiViewTitle(const QString &) {}

QString NSUIMultiViewControllerBase::switchingControlSelectedMultiViewTitle() const { return QString(); }

QSet<QString> NSUIMultiViewControllerBase::keyPathsForValuesAffectingValueForKey(const QString &key) const {
    // Observers of the two lists and of the selected title are told whenever a key they are built
    // from announces a change.
    if (key == QLatin1String("switchingMultiViewList") || key == QLatin1String("switchingMultiViewTitleList"))
        return {QStringLiteral("multiViewsByTitle")};
    if (key == QLatin1String("selectedMultiViewTitle"))
        return {QStringLiteral("selectedMultiView"), QStringLiteral("multiViewsByTitle")};
    return NSObject::keyPathsForValuesAffectingValueForKey(key);
}
