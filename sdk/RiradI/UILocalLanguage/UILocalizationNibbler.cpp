/*
 * Builds and wires the localisation panel's controllers. The constructor creates the language menu
 * with its refresh item and two separators, points both the editor and the bookmarks controller at
 * the shared languages array controller, and makes the bookmarks controller the nibbler's
 * controller. awakeFromNibbler runs after the nib has set the outlets. It binds the languages
 * table, then awakens the editor and then the bookmarks controller, whose controller and target
 * are both the interface-language controller. It connects only the buttons the nib supplied, and
 * the update and revert buttons follow the editor's editorStateChanged signal.
 */
#include "UILocalizationNibbler.h"

#include "UILocalLanguageStringID.h"

#include <Foundation/NSObjCRuntime.h>

#include <QHeaderView>

NS_REGISTER_CLASS(UILocalizationNibbler);

namespace {

const UILocalLanguageStringID kRefreshRemote("app.string.localization.menu.refresh", "Check for Published Languages");

}  // namespace

UILocalizationNibbler::UILocalizationNibbler(QWidget *parent) : NSUIViewNibbler(parent) {
    // A single bound column holds each bookmark's presetNameString, so the languages table shows
    // only the names.
    mLanguages.setColumnBindings({{"presetNameString", "presetNameString", true}});
    // The refresh item comes first, followed by the two separators; the bookmarks controller is
    // given both separators below.
    mRefreshAction = mLocalizationMenu.addAction(UILocalLanguageStringWithID(kRefreshRemote));
    mRefreshAction->setObjectName("actionRefreshDynamicMenuWithRemotePresets");
    mRemoteFirstSeparator = mLocalizationMenu.addSeparator();
    mRemoteFirstSeparator->setObjectName("outletRemoteLanguagesMenuSeparator");
    mRemoteLastSeparator = mLocalizationMenu.addSeparator();
    mRemoteLastSeparator->setObjectName("outletRemoteLanguagesLastSeparator");
    // Both controllers share mLanguages, so the editor's rows follow the same selection the
    // bookmarks controller acts on.
    mEditor.setOutletArrayController(&mLanguages);
    mBookmarks.setOutletArrayController(&mLanguages);
    mBookmarks.setOutletLocalizationMenu(&mLocalizationMenu);
    mBookmarks.setOutletRemoteLanguagesMenuSeparator(mRemoteFirstSeparator);
    mBookmarks.setOutletRemoteLanguagesLastSeparator(mRemoteLastSeparator);
    setNibblerController(&mBookmarks);
}

UILocalizationNibbler::~UILocalizationNibbler() = default;

void UILocalizationNibbler::awakeFromNibbler() {
    // A second call would connect every button again, and each click would then run its action
    // twice.
    if (mWired) return;
    mWired = true;
    if (mLanguagesTableView) {
        mLanguages.setTableView(mLanguagesTableView);
        mLanguages.awakeFromNib();
        mLanguages.bindTableView(mLanguagesTableView);
        // One language at a time: the editor shows and writes back rows only for a single selected
        // code string.
        mLanguagesTableView->setSelectionMode(QAbstractItemView::SingleSelection);
        mLanguagesTableView->horizontalHeader()->hide();
        mLanguagesTableView->horizontalHeader()->setStretchLastSection(true);
        mLanguagesTableView->verticalHeader()->hide();
    }
    // The editor is awakened before the bookmarks controller, so it already follows the array
    // controller when the stored languages become its rows.
    mEditor.setOutletTableView(mEditorTableView);
    mEditor.awakeFromNib();
    // The languages belong to the interface-language controller, which is also their target;
    // the stored list becomes the table's rows.
    UILocalLanguageController *language = UILocalLanguageController::language();
    mBookmarks.setOutletLocalLanguageController(language);
    mBookmarks.setOutletTarget(language);
    mBookmarks.awakeFromNib();
    // Each lambda passes its own widget as the action's sender; the receiver argument ties the
    // connection to that controller's lifetime.
    connect(mRefreshAction, &QAction::triggered, &mBookmarks,
            [this] { mBookmarks.actionRefreshDynamicMenuWithRemotePresets(mRefreshAction); });
    if (mNewLanguageButton)
        connect(mNewLanguageButton, &QPushButton::clicked, &mBookmarks,
                [this] { mBookmarks.actionCreatePresetUsingUSEnglishDefaultsAsTemplate(mNewLanguageButton); });
    if (mCompleteLanguageButton)
        connect(mCompleteLanguageButton, &QPushButton::clicked, &mBookmarks,
                [this] { mBookmarks.actionAddMissingUIElementsToCustomLanguage(mCompleteLanguageButton); });
    if (mEditorTableView) mEditorTableView->verticalHeader()->hide();
    if (mRemoteLanguagesButton) {
        mRemoteLanguagesButton->setMenu(&mLocalizationMenu);
        mRemoteLanguagesButton->setPopupMode(QToolButton::InstantPopup);
    }
    if (mUpdateButton) connect(mUpdateButton, &QPushButton::clicked, &mEditor, [this] { mEditor.updateValues(); });
    if (mRevertButton) connect(mRevertButton, &QPushButton::clicked, &mEditor, [this] { mEditor.revertValues(); });
    if (mRemoveLanguageButton)
        connect(mRemoveLanguageButton, &QPushButton::clicked, &mLanguages, [this] { mLanguages.remove(); });
    connect(&mEditor, &UILocalizationEditorArrayController::editorStateChanged, this,
            &UILocalizationNibbler::followEditorState);
    // Called once now so the buttons start in the editor's current state before any signal
    // arrives.
    followEditorState();
}

// Update and revert are enabled together whenever the editor holds the code string its rows came
// from; a missing button outlet is skipped.
void UILocalizationNibbler::followEditorState() {
    if (mUpdateButton) mUpdateButton->setEnabled(mEditor.canUpdateValues());
    if (mRevertButton) mRevertButton->setEnabled(mEditor.canRevertValues());
}
