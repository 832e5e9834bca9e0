/*
 * Adds a lock on-off button after the reset button; the lock state is that button's integer value,
 * 1 for locked and 0 for unlocked.
 */
#include "NSUIResetLockBox.h"

#include <Foundation/NSObjCRuntime.h>

// Made by name when a .ui file names the class.
NS_REGISTER_CLASS(NSUIResetLockBox);

NSUIResetLockBox::NSUIResetLockBox(QWidget *parent) : NSUIResetBox(parent) {}

NSUIResetLockBox::~NSUIResetLockBox() = default;

void NSUIResetLockBox::awakeFromNib() {
    NSUIResetBox::awakeFromNib();
    // Called after the base, so the lock button is added after the reset button.
    mLockButton = addPushOnOffButton(boxImageNamed(QStringLiteral("LockButton")),
                                     boxImageNamed(QStringLiteral("LockedButton")), "buttonLockControls:")
                      .get();
}

void NSUIResetLockBox::setControlsLocked(bool locked) {
    // Before awakeFromNib there is no button: nothing is set, and controlsLocked reads false.
    if (mLockButton == nullptr) return;
    mLockButton->setIntegerValue(locked ? 1 : 0);
    update();
}

bool NSUIResetLockBox::controlsLocked() const { return mLockButton != nullptr && mLockButton->integerValue() != 0; }

void NSUIResetLockBox::buttonLockControls(QObject *) { (void)controlsLocked(); }
