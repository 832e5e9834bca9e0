/*
 * Picks the shutter click sound from whatever sent the change: a menu action, a pop-up, or any
 * object with a title. The count-down switch is saved through the control defaults when the
 * application terminates and restored at launch.
 */
#include <LumoraApp/Snapshots/LumCountDownCtrl.h>

#include <LumoraApp/FrameLoop/LumoraControlDefaults.h>

#include <Foundation/NSObjCRuntime.h>

#include <QAction>
#include <QActionGroup>
#include <QComboBox>

NS_REGISTER_CLASS(LumCountDownCtrl);

LumCountDownCtrl::LumCountDownCtrl(QWidget *parent) : NSUICamTimedSnapper(parent) {}
LumCountDownCtrl::~LumCountDownCtrl() = default;

void LumCountDownCtrl::shutterSoundChanged(QObject *menuItem) {
    if (menuItem == nullptr) return;
    QString title;
    if (auto *action = qobject_cast<QAction *>(menuItem)) {
        title = action->text();
        if (action->isCheckable()) {
            if (QActionGroup *group = action->actionGroup())
                for (QAction *other : group->actions()) other->setChecked(other == action);
            action->setChecked(true);
        }
    } else if (auto *popUp = qobject_cast<QComboBox *>(menuItem)) {
        title = popUp->currentText();
    } else {
        title = menuItem->property("title").toString();
    }
    if (title.isEmpty()) return;
    // An item titled Bell gives Bell.aiff; an empty title has already left the sound unchanged.
    setCameraClickSoundFile(QStringLiteral("%1.aiff").arg(title));
}

void LumCountDownCtrl::applicationDidFinishLaunching(const NSNotification &) {
    setCameraClickSoundFile(QStringLiteral("Default.aiff"));
    setCountdownEnabled(LumoraControlDefaults::loadInteger("_enabled", 0) != 0);
}

void LumCountDownCtrl::applicationWillTerminate(const NSNotification &) {
    LumoraControlDefaults::saveInteger("_enabled", countdownEnabled() ? 1 : 0);
}
