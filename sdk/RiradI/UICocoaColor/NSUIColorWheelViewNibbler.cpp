/*
 * Builds and wires the colour wheel's controller, colour scheme and favourites once its nib has
 * loaded, persists the wheel's settings and draws an offscreen preview. The constructor's
 * connection re-runs observeColorWheel whenever the nibbler controller changes, so the preview
 * signal follows the present controller's colour, slice and hue-combination signals. Notices from
 * the controller travel to the wheel view, then to this nibbler and its delegate; a favourite
 * applied by the presets controller re-enters the same path. The persistent record and the
 * favourites share one list of key paths, resolved against this nibbler's colorScheme and
 * colorWheel properties.
 */
#include "NSUIColorWheelViewNibbler.h"

#include "NSUIColorWheelView.h"

#include <RiradI/CocoaGraphics/UFOffscreenBitmapGraphicsContext.h>

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIColorWheelViewNibbler);

namespace {

// This is both the side of the preview in pixels and the side of the rect it is drawn into.
constexpr double kPreviewPixels = 128;

}  // namespace

NSUIColorWheelViewNibbler::NSUIColorWheelViewNibbler(QWidget *parent) : NSUIViewNibbler(parent) {
    connect(this, &NSUIViewNibbler::nibblerControllerChanged, this, [this] {
        observeColorWheel();
        // This is emitted for any controller change, including a change to none, after which the
        // preview is null.
        emit colorWheelPreviewImageChanged();
    });
}

NSUIColorWheelViewNibbler::~NSUIColorWheelViewNibbler() {
    if (mRegistered) UPersistentObjectsController::unregisterPersistentObjectShared(this);
}

UFColorWheelController *NSUIColorWheelViewNibbler::colorWheel() const {
    return qobject_cast<UFColorWheelController *>(nibblerController());
}

void NSUIColorWheelViewNibbler::observeColorWheel() {
    // The old controller's connections are cut first, so a replaced controller no longer announces
    // preview changes.
    disconnect(mColorChangedConnection);
    disconnect(mSlicesConnection);
    disconnect(mCombinationConnection);
    UFColorWheelController *wheel = colorWheel();
    if (wheel == nullptr) return;
    mColorChangedConnection = connect(wheel, &UFColorWheelController::colorChangedCountChanged, this,
                                      &NSUIColorWheelViewNibbler::colorWheelPreviewImageChanged);
    mSlicesConnection = connect(wheel, &UFColorWheelController::hueSlicesChanged, this,
                                &NSUIColorWheelViewNibbler::colorWheelPreviewImageChanged);
    mCombinationConnection = connect(wheel, &UFColorWheelController::hueCombinationChanged, this,
                                     &NSUIColorWheelViewNibbler::colorWheelPreviewImageChanged);
}

void NSUIColorWheelViewNibbler::awakeFromNibbler() {
    if (colorWheel() == nullptr) setNibblerController(new UFColorWheelController(this));
    if (!mColorScheme) mColorScheme = UFColorSchemeController::sharedColorSchemeController();
    if (!mFavorites) {
        auto *favorites = new NSUIKeyPathsPresetsController;
        favorites->setParent(this);
        favorites->setOutletKeyPathPresetClass(QStringLiteral("NSUIColorKeyPathPreset"));
        mFavorites = favorites;
    }
    UFColorWheelController *wheel = colorWheel();
    wheel->setOutletColorSchemeController(mColorScheme.data());
    // With a wheel view, the controller notifies the view, which repaints and passes the notice
    // here; without one, the controller notifies this nibbler directly.
    if (auto *view = qobject_cast<NSUIColorWheelView *>(nibblerView())) {
        view->setColorWheel(wheel);
        view->setDelegate(this);
        wheel->setDelegate(view);
    } else {
        wheel->setDelegate(this);
    }
    // A favourites controller that already has a delegate is left as the host set it and is not
    // woken here.
    if (mFavorites->delegate() == nullptr) {
        mFavorites->setDelegate(this);
        mFavorites->awakeFromNib();
    }
    // The flag keeps a repeated awake from registering twice and tells the destructor to
    // unregister.
    if (!mRegistered) {
        mRegistered = true;
        UPersistentObjectsController::registerPersistentObjectShared(this, true);
    }
    NSUIViewNibbler::awakeFromNibbler();
}

QStringList NSUIColorWheelViewNibbler::colorWheelKeyPaths() {
    return {QStringLiteral("colorScheme.dominantColor"),
            QStringLiteral("colorScheme.secondaryColor"),
            QStringLiteral("colorScheme.tertiaryColor"),
            QStringLiteral("colorWheel.hueCombination"),
            QStringLiteral("colorWheel.numberOfSlices"),
            QStringLiteral("colorWheel.selectedSliceIndex"),
            QStringLiteral("colorWheel.colorSchemeContrastNormalValue"),
            QStringLiteral("colorWheel.colorSchemeGreyLevelNormalValue")};
}

// These are the same eight key paths the favourites use, so a preset restores exactly what
// persistence saves.
QSet<QString> NSUIColorWheelViewNibbler::persistentObjectKeyPaths() const {
    const QStringList wheel = colorWheelKeyPaths();
    return QSet<QString>(wheel.begin(), wheel.end());
}

QString NSUIColorWheelViewNibbler::persistenceObjectKey() const {
    return QStringLiteral("NSUIColorWheelViewNibbler.colorWheel");
}

void NSUIColorWheelViewNibbler::colorWheelControllerDidChange(QObject *controller) {
    QObject *target = delegate();
    if (target != nullptr && target != this && respondsToSelector(target, "colorWheelControllerDidChange"))
        performSelector(target, "colorWheelControllerDidChange", QVariant::fromValue(controller));
}

std::shared_ptr<NSImage> NSUIColorWheelViewNibbler::colorWheelPreviewImage() const {
    UFColorWheelController *wheel = colorWheel();
    if (wheel == nullptr) return nullptr;
    UFOffscreenBitmapGraphicsContext offscreen(NSMakeSize(kPreviewPixels, kPreviewPixels));
    if (offscreen.lockFocusAndEraseTransparent(true) == nullptr) return nullptr;
    // The wheel is drawn over the whole 128 × 128 rect, without the inset that the wheel view
    // uses.
    wheel->drawWithSelectionChrome(false, offscreen.graphicsContext(), CGRectMake(0, 0, kPreviewPixels, kPreviewPixels));
    std::shared_ptr<NSImage> image = offscreen.image();
    offscreen.unlockFocus();
    return image;
}

// Key paths such as colorScheme.dominantColor are read from and written to this nibbler.
QObject *NSUIColorWheelViewNibbler::favoritesSourceObjectWithKeyPaths(QObject *) { return this; }

QString NSUIColorWheelViewNibbler::favoritesSerializationKey(QObject *) const {
    return QStringLiteral("NSUIColorWheelViewNibbler");
}

QString NSUIColorWheelViewNibbler::favoritesNameForNewBookmark(QObject *) const {
    UFColorWheelController *wheel = colorWheel();
    // Without a controller, a new bookmark gets an empty name.
    return wheel != nullptr ? wheel->schemeSummary() : QString();
}

QSet<QString> NSUIColorWheelViewNibbler::favoritesKeyPathsForSerialization(QObject *) const {
    const QStringList wheel = colorWheelKeyPaths();
    return QSet<QString>(wheel.begin(), wheel.end());
}

void NSUIColorWheelViewNibbler::favoritesDidChangeKeyPathValues(QObject *) {
    UFColorWheelController *wheel = colorWheel();
    if (wheel == nullptr) return;
    // After a preset is applied, the view path repaints before forwarding; without a view, the
    // notice goes straight to the delegate.
    if (auto *view = qobject_cast<NSUIColorWheelView *>(nibblerView()))
        view->colorWheelControllerDidChange(wheel);
    else
        colorWheelControllerDidChange(wheel);
}
