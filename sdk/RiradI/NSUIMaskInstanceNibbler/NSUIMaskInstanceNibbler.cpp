/*
 * Builds the mask designer's controller once the nib's outlets are set, fills and wires the two
 * type pop-ups, and registers the panel as a persistent object. Choices made in the pop-ups go to
 * the controller. The controller's shapeType and screenType changes come back through key-value
 * observation into refreshPopUps, which moves each pop-up with its signals blocked so that no
 * choice is sent back. Loading saved data shows the saved page, rebuilds the mask and refreshes
 * the pop-ups, because the restored slider values arrive without slider actions.
 */
#include "NSUIMaskInstanceNibbler.h"

#include "NSUIMaskControllerView.h"
#include "NSUIMaskInstance.h"
#include "NSUIMaskInstance320x240.h"
#include "NSUIMaskInstance640x480.h"
#include "NSUIMaskInstanceController.h"
#include "NSUIMaskInstancePlaceholder.h"
#include "NSUIMaskReference.h"

#include <Foundation/NSObjCRuntime.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QSignalBlocker>

#include <algorithm>

NS_REGISTER_CLASS(NSUIMaskInstanceNibbler);

namespace {

// The sliders of the mask instance kept between launches, by their accessor names.
constexpr const char *kPersistentSliders[] = {
    "shapeTypeSlider",    "shapeAngleSlider",    "shapeParam0Slider",  "shapeParam1Slider",
    "shapeParam2Slider",  "shapeParam3Slider",   "shapeOpacitySlider", "screenTypeSlider",
    "screenAngleSlider",  "screenParam0Slider",  "screenParam1Slider", "screenParam2Slider",
    "screenOpacitySlider", "combineOperatorSlider"};

}  // namespace

NSUIMaskInstanceNibbler::NSUIMaskInstanceNibbler(QWidget *parent) : NSUIViewNibbler(parent) {}

// The controller is a child of this object and QObject deletes it only after this body, so it is
// still alive here and its observers can be removed.
NSUIMaskInstanceNibbler::~NSUIMaskInstanceNibbler() {
    // Only a panel that reached registration in awakeFromNibbler is unregistered.
    if (mRegistered) UPersistentObjectsController::unregisterPersistentObjectShared(this);
    if (mInstanceController != nullptr)
        NSKeyValueCoding::removeObserver(mInstanceController, this, QStringLiteral("shapeType"));
    if (mInstanceController != nullptr)
        NSKeyValueCoding::removeObserver(mInstanceController, this, QStringLiteral("screenType"));
}

void NSUIMaskInstanceNibbler::awakeFromNibbler() {
    // Runs once and only with a mask instance: a second call, or a call before the instance outlet
    // is set, does nothing.
    if (mInstanceController != nullptr || mMaskInstance == nullptr) return;
    mInstanceController = new NSUIMaskInstanceController(this);
    mInstanceController->setOutletMaskInstance(mMaskInstance);
    if (mShapeTypePopUp != nullptr) {
        mShapeTypePopUp->addItems(NSUIMaskInstanceController::shapeTypeNames());
        // activated fires only for user choices and not for setCurrentIndex, so refreshing the
        // pop-ups never sends a type back to the controller.
        connect(mShapeTypePopUp, &QComboBox::activated, this,
                [this](int index) { mInstanceController->setShapeType(index); });
    }
    if (mScreenTypePopUp != nullptr) {
        mScreenTypePopUp->addItems(NSUIMaskInstanceController::screenTypeNames());
        connect(mScreenTypePopUp, &QComboBox::activated, this,
                [this](int index) { mInstanceController->setScreenType(index); });
    }
    // The observers are added before the controller's own awake and the first refresh, so type
    // changes made during that awake already reach refreshPopUps.
    NSKeyValueCoding::addObserver(mInstanceController, this, QStringLiteral("shapeType"));
    NSKeyValueCoding::addObserver(mInstanceController, this, QStringLiteral("screenType"));
    mInstanceController->awakeFromNib();
    mMaskInstance->updateMaskContext();
    refreshPopUps();
    // Registration comes last, after the mask and pop-ups exist, because it may load saved data
    // straight away and persistentObjectLoadData uses them.
    UPersistentObjectsController::registerPersistentObjectShared(this, true);
    mRegistered = true;
}

QSet<QString> NSUIMaskInstanceNibbler::persistentObjectKeyPaths() const {
    // There are 15 key paths: the page plus 14 slider values, such as
    // "outletMaskInstance.shapeAngleSlider.doubleValue".
    QSet<QString> keyPaths{QStringLiteral("outletPlaceholder.selectedSegment")};
    for (const char *slider : kPersistentSliders)
        keyPaths.insert(QStringLiteral("outletMaskInstance.%1.doubleValue").arg(QLatin1String(slider)));
    return keyPaths;
}

void NSUIMaskInstanceNibbler::persistentObjectLoadData() {
    // The base applies the stored values to the key paths; the steps after it make those values
    // visible.
    UPersistentObject::persistentObjectLoadData();
    if (mPlaceholder != nullptr) mPlaceholder->showHideMaskViews();
    if (mMaskInstance != nullptr) mMaskInstance->updateMaskContext();
    refreshPopUps();
}

void NSUIMaskInstanceNibbler::keyPressEvent(QKeyEvent *event) {
    // Escape that no control took closes the panel's window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        window()->close();
        return;
    }
    NSUIViewNibbler::keyPressEvent(event);
}

// Both observed keys lead to the same refresh, so the arguments are not needed.
void NSUIMaskInstanceNibbler::observeValueForKeyPath(const QString &, QObject *, const QVariantMap &, void *) {
    refreshPopUps();
}

void NSUIMaskInstanceNibbler::refreshPopUps() {
    // Before awakeFromNibbler there is no controller and nothing to follow.
    if (mInstanceController == nullptr) return;
    const auto follow = [](QComboBox *popUp, const QVariant &type) {
        // An invalid QVariant leaves the pop-up as it is.
        if (popUp == nullptr || !type.isValid()) return;
        // Blocks the pop-up's signals while it follows the model, so the change is not reported
        // back.
        const QSignalBlocker blocker(popUp);
        // Out-of-range types are clamped into the list: type 7 with 5 items selects index 4, and
        // type -1 selects 0.
        popUp->setCurrentIndex(std::clamp(type.toInt(), 0, popUp->count() - 1));
    };
    follow(mShapeTypePopUp, mInstanceController->shapeType());
    follow(mScreenTypePopUp, mInstanceController->screenType());
}
