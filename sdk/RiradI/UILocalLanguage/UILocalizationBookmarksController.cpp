/*
 * Extends the bookmarks controller with a menu of languages published in a design feed.
 * applicationDidFinishLaunching creates the feed, shows its designs between the two separators,
 * and starts a web refresh only when designs were already present. Menu items call
 * actionSelectRemotePresetFromDynamicMenu, which looks up the item's title in the feed and hands
 * that design's code string to the bookmark target. Two further actions add bookmarks built from
 * the language controller's US English defaults. Each feed-using method checks
 * mLocalizationsAtomFeed, so it does nothing before launch.
 */
#include "UILocalizationBookmarksController.h"

#include "UILocalLanguageStringID.h"

#include <Foundation/NSObjCRuntime.h>
#include <RiradI/UIParamMapping/ATOM_FEED.h>
#include <RiradI/UIParamMapping/NSUIBookmarksTarget.h>

NS_REGISTER_CLASS(UILocalizationBookmarksController);

namespace {

const UILocalLanguageStringID kUSEnglishName(UILocalizationBookmarksController::kUSEnglishNameID, "English (US)");

// The menu item's action: the controller is the target of every published language's item.
constexpr char kSelectRemoteAction[] = "actionSelectRemotePresetFromDynamicMenu";

}  // namespace

UILocalizationBookmarksController::UILocalizationBookmarksController(QObject *parent) : NSUIBookmarksController(parent) {}

UILocalizationBookmarksController::~UILocalizationBookmarksController() = default;

QString UILocalizationBookmarksController::designsURL() const {
    // The address comes from the domain, the same-label flag and the primary label; moreDesignsURL
    // differs only in using the secondary label.
    return UBloggerFeedData(mBlogspotDomain, mFeedburnerSameLabel).atomFeedURLWithOneLabel(mBlogspotLabelPrimary);
}

QString UILocalizationBookmarksController::moreDesignsURL() const {
    return UBloggerFeedData(mBlogspotDomain, mFeedburnerSameLabel).atomFeedURLWithOneLabel(mBlogspotLabelSecondary);
}

QString UILocalizationBookmarksController::designFeedCategory() const { return className(); }

QString UILocalizationBookmarksController::designFeedUserSerializationKey() const {
    // For example, the key is className() followed by "designFeedUserKey".
    return QStringLiteral("%1designFeedUserKey").arg(className());
}

QStringList UILocalizationBookmarksController::designNames() const {
    // Before launch, or when feed creation failed, the list is empty.
    return mLocalizationsAtomFeed ? mLocalizationsAtomFeed->filteredDesignNames() : QStringList();
}

void UILocalizationBookmarksController::applicationDidFinishLaunching(const NSNotification &) {
    // One feed for the life of the controller: a second launch notice changes nothing.
    if (mLocalizationsAtomFeed) return;
    mLocalizationsAtomFeed = UILocalizationDesignFeedMenu::designFeedMenuWithCategory(
        designFeedCategory(), designsURL(), designFeedUserSerializationKey(), QString());
    // If creation fails the pointer stays null, so a later launch notice tries again.
    if (!mLocalizationsAtomFeed) return;
    // This is measured on the feed as just made, before any menu refresh or download.
    const bool hadDesigns = !designNames().isEmpty();
    mLocalizationsAtomFeed->setDelegate(this);
    // The languages saved from an earlier download are shown at once.
    mLocalizationsAtomFeed->refreshDesignMenuFromSeparator(mRemoteFirstSeparator, mRemoteLastSeparator, this,
                                                           kSelectRemoteAction);
    // Languages fetched before are brought up to date at launch. Without any, nothing goes
    // out to the languages blog until the user asks for the list from the menu.
    if (hadDesigns) actionRefreshDynamicMenuWithRemotePresets();
}

void UILocalizationBookmarksController::applicationWillTerminate(const NSNotification &) {
    // The bookmarks are saved even when no feed exists.
    savePresetsToUserDefaults();
    if (mLocalizationsAtomFeed) mLocalizationsAtomFeed->saveToUserDefaults();
}

void UILocalizationBookmarksController::actionRefreshDynamicMenuWithRemotePresets(QObject *) {
    if (mLocalizationsAtomFeed) mLocalizationsAtomFeed->refreshFeedDictionaryFromWebWithHTTP();
}

void UILocalizationBookmarksController::actionSelectRemotePresetFromDynamicMenu(QObject *sender) {
    // Only menu actions are handled; the item's text is taken as the design name.
    auto *item = qobject_cast<QAction *>(sender);
    if (item == nullptr) return;
    selectRemotePresetDesignWithName(item->text());
}

void UILocalizationBookmarksController::selectRemotePresetDesignWithName(const QString &name) {
    if (name.isNull() || !mLocalizationsAtomFeed) return;
    // A name the feed does not have would apply an empty language; it is left alone instead.
    if (!mLocalizationsAtomFeed->designDictionary().contains(name)) return;
    applyLanguageToControllerTarget(mLocalizationsAtomFeed->designCodeStringForDesignNamed(name));
}

void UILocalizationBookmarksController::applyLanguageToControllerTarget(const QString &text) {
    applyPresetScriptToBookmarkTarget(text);
}

void UILocalizationBookmarksController::actionCreatePresetUsingUSEnglishDefaultsAsTemplate(QObject *) {
    // Without a language controller the new bookmark gets an empty code string.
    const QString code =
        mLocalLanguageController ? mLocalLanguageController->defaultsForUSEnglishLocalization() : QStringLiteral("");
    addNewPresetForScript(code, UILocalLanguageStringWithID(kUSEnglishName));
}

void UILocalizationBookmarksController::actionAddMissingUIElementsToCustomLanguage(QObject *) {
    protocol_NSUIBookmarksTarget *target = bookmarkTarget();
    if (!mLocalLanguageController || target == nullptr) return;
    const QVariantMap defaults = mLocalLanguageController->defaultsDictionaryForUSEnglishLocalization();
    // Existing entries are kept and only missing IDs are added: settings {a: "Hola"} with defaults
    // {a: "Hello", b: "Open"} becomes {a: "Hola", b: "Open"}.
    QVariantMap settings = target->currentSettingsDictionary(true);
    for (auto entry = defaults.cbegin(); entry != defaults.cend(); ++entry)
        if (!settings.contains(entry.key())) settings.insert(entry.key(), entry.value());
    // The new bookmark takes the target's current settings name.
    addNewPresetForScript(protocol_NSUIBookmarksTarget::scriptFromDictionary(settings),
                          target->currentSettingsDictionaryName());
}

// Left empty because the feed rebuilds its own menu.
void UILocalizationBookmarksController::designFeedUpdated(const QVariant &) {}
