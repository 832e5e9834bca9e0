/*
 * A nib singleton that loads the localisation panel's nib once and shows the panel on request; the
 * nib fills mPanel through its outlet, and until it does, localizationPanel does nothing.
 */
#include "UILocalizationPanelController.h"

#include <Foundation/NSException.h>

NS_REGISTER_NIB_SINGLETON(UILocalizationPanelController);

UILocalizationPanelController::UILocalizationPanelController() = default;
UILocalizationPanelController::~UILocalizationPanelController() = default;

UILocalizationPanelController *UILocalizationPanelController::sharedController() {
    // qobject_cast gives null if the singleton is of another class.
    return qobject_cast<UILocalizationPanelController *>(UNibSingleton::allocInit<UILocalizationPanelController>());
}

void UILocalizationPanelController::awakeFromNib() {
    // A nib that is already held means an earlier awakening loaded it, so the panel is never made
    // twice.
    if (mNib != nullptr) return;
    mNib = NSNib::initWithNibNamed(QStringLiteral("UILocalizationPanel"));
    if (mNib == nullptr) {
        NSLog(QStringLiteral("UILocalizationPanelController: no nib UILocalizationPanel"));
        return;
    }
    QList<QObject *> topLevelObjects;
    // The panel is a window of its own that lives as long as the process (as the controller).
    if (!mNib->instantiateNibWithOwner(this, &topLevelObjects))
        NSLog(QStringLiteral("UILocalizationPanelController: the nib UILocalizationPanel did not load"));
}

void UILocalizationPanelController::localizationPanel(QObject *) {
    if (mPanel.isNull()) return;
    mPanel->show();
    mPanel->raise();
    mPanel->activateWindow();
}
