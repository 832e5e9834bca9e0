/*
 * Implements the design bookmarks panel: persistence registration and wake-up, the design feed
 * with HTTPS addresses, the launch and quit sequence, and applying designs by name. A chosen menu
 * item goes through menuDedorodureroDesignsSelectItem to selectFeedDesign, which checks the name
 * against the feed before handing its settings text to applyDesignCodesToCameraView and on to the
 * bookmark target. mDesignsFeed is the shared state: until open_wide_for_GDATA_FEEDS makes it,
 * designNames is empty and every feed step does nothing, so launch makes the feed first.
 */
#include "LumoraBookmarksPanel.h"

#include "LumBrowseController.h"
#include <LumoraApp/Skin/LumoraScreenPlace.h>
#include <LumoraApp/Skin/LumoraWindow.h>

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSUserDefaults.h>
#include <RiradI/UICocoaMenus/NSMenuItemQt.h>
#include <RiradI/UIParamMapping/ATOM_FEED.h>

NS_REGISTER_CLASS(LumoraBookmarksPanel);

namespace {

// Maps the check-on-start-up toggle's action to its preferences key; the null pair ends the table.
const tagNSUISelector kDesignMenuSelectors[] = {
    {LumoraBookmarksPanel::kCheckNewDesignsAction, "menuDesignsCheckNewDesignsOnStartup"},
    {nullptr, nullptr},
};

// Launch and quit restore and save through this one group object, so both read and write the same
// key.
const tagNSUISelectorGroup kDesignMenuSelectorGroup = {false, "LumoraDesignMenu", kDesignMenuSelectors};

}  // namespace

const tagNSUISelectorGroup &LumoraBookmarksPanel::designMenuSelectorGroup() { return kDesignMenuSelectorGroup; }

LumoraBookmarksPanel::LumoraBookmarksPanel(QWidget *parent) : NSUIBookmarksPanel(parent) {
    setWindowTitle(QStringLiteral("Bookmarks and Designs"));
    new LumoraWindowPlace(this);
}

LumoraBookmarksPanel::~LumoraBookmarksPanel() {
    // Unregisters only when awakeFromNib registered, so a panel that never woke does not
    // unregister.
    if (mRegistered) UPersistentObjectsController::unregisterPersistentObjectShared(this);
}

LumBrowseController *LumoraBookmarksPanel::outletBrowseController() const {
    // Yields null when the stored object is not a LumBrowseController.
    return qobject_cast<LumBrowseController *>(mBrowseController.data());
}
void LumoraBookmarksPanel::setOutletBrowseController(LumBrowseController *controller) { mBrowseController = controller; }
QObject *LumoraBookmarksPanel::outletBrowseControllerObject() const { return mBrowseController.data(); }
void LumoraBookmarksPanel::setOutletBrowseControllerObject(QObject *controller) {
    // Passing an object of any other type stores null, which clears the outlet.
    mBrowseController = qobject_cast<LumBrowseController *>(controller);
}

QSet<QString> LumoraBookmarksPanel::persistentObjectKeyPaths() const {
    return {QStringLiteral("lastFeedDesignSelected")};
}

void LumoraBookmarksPanel::awakeFromNib() {
    // mRegistered keeps a second awakeFromNib from registering the panel twice.
    if (!mRegistered) {
        mRegistered = true;
        UPersistentObjectsController::registerPersistentObjectShared(this);
    }
    LumoraPanel::setPanelProperties(this);
    // The normal window level: a tool window that does not stay above other applications.
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    NSUIBookmarksPanel::awakeFromNib();
    // Without a bookmarks controller no stored bookmarks are loaded.
    if (NSUIBookmarksController *controller = outletBookmarksController()) controller->loadPresetsFromUserDefaults();
    linkCheckItem();
}

void LumoraBookmarksPanel::linkCheckItem() {
    // Links the item only when it has no action yet, so an action already set on it is kept.
    if (mCheckNewDesignsOnStartup && NSMenuItemQt::action(mCheckNewDesignsOnStartup).isEmpty())
        NSMenuItemQt::setTargetAction(mCheckNewDesignsOnStartup, this, kCheckNewDesignsAction);
}

namespace {

// The feed address of a label on the design blog, over HTTPS: the designs are applied to the
// camera view as they arrive, so they are not taken from a connection anyone on the way can
// rewrite. (The blog host and the feed proxy both answer HTTPS.)
QString DesignBlogFeedURL(const char *label) {
    QString address = UBloggerFeedData::bloggerFeedDataWithBlogspotSubDomain(
                          QString::fromLatin1(LumoraBookmarksPanel::kDesignBlogSubDomain))
                          ->atomFeedURLWithOneLabel(QString::fromLatin1(label));
    if (address.startsWith(QLatin1String("http://"))) address.insert(4, QLatin1Char('s'));
    return address;
}

}  // namespace

QString LumoraBookmarksPanel::designsURL() const { return DesignBlogFeedURL(kDesignsLabel); }

QString LumoraBookmarksPanel::moreDesignsURL() const { return DesignBlogFeedURL(kMoreDesignsLabel); }

void LumoraBookmarksPanel::open_wide_for_GDATA_FEEDS() {
    // A later call also leaves the delegate as it is, so a browse controller connected afterwards
    // does not become the delegate through this method.
    if (mDesignsFeed) return;  // one feed for the panel's life
    mDesignsFeed = LumoraDesignFeedMenu::designFeedMenuWithCategory(QString::fromLatin1(kDesignFeedCategory), designsURL(),
                                                                   QString::fromLatin1(kDesignFeedPrefsKey),
                                                                   moreDesignsURL());
    // When no feed is made, mDesignsFeed stays null, and designNames and the later launch steps
    // skip the feed.
    if (!VERIFY_TEXT(mDesignsFeed != nullptr, " code : __dedorodureroDesignsFeed")) return;
    // The delegate is null when the browse controller outlet is unset.
    mDesignsFeed->setDelegate(mBrowseController.data());
}

void LumoraBookmarksPanel::applicationDidFinishLaunching(const NSNotification &) {
    open_wide_for_GDATA_FEEDS();
    // Measured right after the feed is made; when it lists no design, a download starts below
    // whatever the toggle says.
    const bool empty = designNames().isEmpty();
    // The saved designs fill the design menu; the browser hears of them too, also when there is
    // no design menu to fill.
    if (mDesignsFeed && !mDesignsFeed->refreshDesignMenu(mDesignsMenuSeparator, this, kSelectFeedDesignAction))
        mDesignsFeed->designDictionaryChanged(QVariant::fromValue<QObject *>(mDesignsFeed.get()));
    bool checkOnStartup = false;
    if (mBookmarkMenu && mCheckNewDesignsOnStartup) {
        linkCheckItem();
        // The item gets its action first because the group's calls find the item by
        // kCheckNewDesignsAction.
        NSUISelectorGroup::restoreSelectorGroupPreferencesWithPerformMenuAction(mBookmarkMenu, &kDesignMenuSelectorGroup,
                                                                              false);
        // Read after the restore, so it reflects the saved toggle state.
        checkOnStartup = checksNewDesignsOnStartup();
    }
    if (checkOnStartup || empty) menuDesignsRefreshWebFeeds(nullptr);
    // Queued without waiting, so the last design is applied only after this handler returns.
    performSelectorOnMainThread(this, "applicationRestoreLastDesign", QVariant(), false);
    // A key never written reads as 0, so on a first launch the panel stays hidden.
    if (NSUserDefaults::standardUserDefaults().integerForKey(QString::fromLatin1(kVisibleKey)) != 0) show();
}

void LumoraBookmarksPanel::applicationWillTerminate(const NSNotification &) {
    NSUserDefaults::standardUserDefaults().setInteger(isVisible() ? 1 : 0, QString::fromLatin1(kVisibleKey));
    if (mBookmarkMenu) NSUISelectorGroup::saveSelectorGroupPreferences(mBookmarkMenu, &kDesignMenuSelectorGroup);
    if (NSUIBookmarksController *controller = outletBookmarksController()) controller->savePresetsToUserDefaults();
    if (mDesignsFeed) mDesignsFeed->saveToUserDefaults();
}

QStringList LumoraBookmarksPanel::designNames() const {
    return mDesignsFeed ? mDesignsFeed->filteredDesignNames() : QStringList();
}

void LumoraBookmarksPanel::applyDesignCodesToCameraView(const QString &designCodes) {
    applyDesignCodesToBookmarkTarget(designCodes);
}

void LumoraBookmarksPanel::selectDictionaryDesign(const QVariantMap &dictionary, const QString &key) {
    // Only a null key is rejected; an empty but non-null key still goes on to the lookup.
    if (dictionary.isEmpty() || key.isNull()) return;
    const std::shared_ptr<ATOM_FEED_ITEM> item = ATOM_FEED_ITEM::fromVariant(dictionary.value(key));
    if (item) applyDesignCodesToCameraView(item->content());
}

bool LumoraBookmarksPanel::selectFeedDesign(LumoraDesignFeedMenu *feed, const QString &name) {
    if (feed == nullptr || name.isEmpty()) return false;
    // The feed answers an empty settings text for a name it does not list; applying that would
    // wipe the look, so such a name is left alone.
    if (!feed->designDictionary().contains(name)) return false;
    const QString code = feed->designCodeStringForDesignNamed(name);
    // A listed name whose settings text is empty is rejected too, so nothing blank is applied.
    if (code.isEmpty()) return false;
    applyDesignCodesToCameraView(code);
    return true;
}

void LumoraBookmarksPanel::menuDedorodureroDesignsSelectItem(QObject *sender) {
    auto *item = qobject_cast<QAction *>(sender);
    if (item == nullptr || !mDesignsFeed) return;
    const QString title = item->text();
    // Remembered only when applied, so a name that fails does not replace the last good one.
    if (selectFeedDesign(mDesignsFeed.get(), title)) setLastFeedDesignSelected(title);
}

void LumoraBookmarksPanel::applicationRestoreLastDesign() {
    // Before launch the feed is null and selectFeedDesign returns false, so nothing is applied.
    if (!mLastFeedDesignSelected.isEmpty()) selectFeedDesign(mDesignsFeed.get(), mLastFeedDesignSelected);
}

void LumoraBookmarksPanel::menuDesignsRefreshWebFeeds(QObject *) {
    if (mDesignsFeed) mDesignsFeed->refreshFeedDictionaryFromWebWithHTTP();
}

void LumoraBookmarksPanel::menuDesignsCheckNewDesignsOnStartup(QObject *sender) {
    auto *item = qobject_cast<QAction *>(sender);
    // A null or non-action sender falls back to the outlet item.
    if (item == nullptr) item = mCheckNewDesignsOnStartup;
    if (item == nullptr) return;
    // Prefers the bookmark menu; otherwise the item's own menu is used.
    QMenu *menu = mBookmarkMenu ? mBookmarkMenu.data() : NSMenuItemQt::menu(item);
    if (menu == nullptr) return;
    const bool wasOn = NSMenuItemQt::state(item) == NSOnState;
    // The toggle is set through the group by action, to the opposite of the item's current state
    // (on becomes off).
    NSUISelectorGroup::setMenuItemToggle(menu, kCheckNewDesignsAction, !wasOn, &kDesignMenuSelectorGroup);
}

bool LumoraBookmarksPanel::checksNewDesignsOnStartup() const {
    return mCheckNewDesignsOnStartup && NSMenuItemQt::state(mCheckNewDesignsOnStartup) == NSOnState;
}
