/*
 * Holds the three colours of the current scheme as notifying Qt properties, starting as blue, red
 * and green, with one shared instance handed out through UNibSingleton::allocInit. Each setter
 * stores the colour and emits its own change signal, so observers of one colour are not told about
 * the other two.
 */
#include "UFColorSchemeController.h"

#include <CoreX/CoreMachDebugLog.h>

NS_REGISTER_NIB_SINGLETON(UFColorSchemeController);

UFColorSchemeController::UFColorSchemeController()
    : mDominantColor(Qt::blue), mSecondaryColor(Qt::red), mTertiaryColor(Qt::green) {}

UFColorSchemeController::~UFColorSchemeController() = default;

UFColorSchemeController *UFColorSchemeController::sharedColorSchemeController() {
    // qobject_cast gives null if allocInit hands back an object that is not a
    // UFColorSchemeController, so callers should check the pointer before using it.
    return qobject_cast<UFColorSchemeController *>(UNibSingleton::allocInit<UFColorSchemeController>());
}

// The colours are set and read on the main thread; Qt properties stand in for the atomic ones.
QColor UFColorSchemeController::dominantColor() const { return mDominantColor; }
QColor UFColorSchemeController::secondaryColor() const { return mSecondaryColor; }
QColor UFColorSchemeController::tertiaryColor() const { return mTertiaryColor; }

void UFColorSchemeController::setDominantColor(const QColor &color) {
    // An equal colour returns before the signal. Setting the same blue twice therefore notifies
    // observers once, and the colour wheel can push all three colours on every recomputation
    // without causing extra updates.
    if (color == mDominantColor) return;
    mDominantColor = color;
    emit dominantColorChanged();
}

void UFColorSchemeController::setSecondaryColor(const QColor &color) {
    if (color == mSecondaryColor) return;
    mSecondaryColor = color;
    emit secondaryColorChanged();
}

void UFColorSchemeController::setTertiaryColor(const QColor &color) {
    if (color == mTertiaryColor) return;
    mTertiaryColor = color;
    emit tertiaryColorChanged();
}
