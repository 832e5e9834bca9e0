/*
 * Keeps the effects pop-up in step with the loader's compositions and maps a reversed stepper
 * value onto pop-up items. The delegate call appends items and records their titles; only recorded
 * titles open when chosen in the pop-up. Reads come from the pop-up's current index. Writes go
 * through the camera view first and move the selection only after both view calls succeed, and
 * every view call passes through callView.
 */
#include "LumoraStepperController.h"

#include <Foundation/NSObjCRuntime.h>

#include <algorithm>
#include <cstdio>
#include <exception>

NS_REGISTER_CLASS(LumoraStepperController);

namespace {

constexpr char kStepperIndexKey[] = "lumoraStepperIndex";
constexpr char kStepperMaximumKey[] = "lumoraStepperMaximumValue";
// The pop-up's items before the first stepper item.
constexpr int kFirstStepperItem = 2;

}  // namespace

LumoraStepperController::LumoraStepperController(QObject *parent) : NSObject(parent) {}

LumoraStepperController::~LumoraStepperController() { QObject::disconnect(mActivated); }

void LumoraStepperController::setEffectsPopupButton(QObject *popup) {
    // The earlier pop-up's connection is dropped first, so replacing or clearing the pop-up leaves
    // no stale handler behind.
    QObject::disconnect(mActivated);
    mPopup = qobject_cast<QComboBox *>(popup);
    if (mPopup)
        mActivated = connect(mPopup, &QComboBox::activated, this, [this](int index) {
            if (!mPopup) return;
            const QString title = mPopup->itemText(index);
            // Items before index 2, and items this controller did not add, are ignored even when
            // their title matches a recorded one.
            if (index >= kFirstStepperItem && mAddedTitles.contains(title)) openCompositionNameWithSenderTitle(title);
        });
}

void LumoraStepperController::qfxbundleDidFinishLoadingCompositions(QFXBundleController *, const QStringList &compositionNames) {
    willChangeValueForKey(kStepperIndexKey);
    willChangeValueForKey(kStepperMaximumKey);
    // Without a pop-up the names are neither added nor recorded, yet both announcements still go
    // out.
    if (mPopup)
        for (const QString &name : compositionNames) {
            mPopup->addItem(name);
            mAddedTitles.append(name);
        }
    didChangeValueForKey(kStepperMaximumKey);
    didChangeValueForKey(kStepperIndexKey);
}

void LumoraStepperController::qfxbundleMenuChangedCompositionName(QFXBundleController *, const QString &name) {
    willChangeValueForKey(kStepperIndexKey);
    callView("openCompositionName", Q_ARG(QString, name), Q_ARG(bool, true));
    didChangeValueForKey(kStepperIndexKey);
}

int LumoraStepperController::stepperMaximumValue() const {
    // Example: 7 items give 7 - 1 - 2 = 4. Two or three items give 0.
    return mPopup ? std::max(mPopup->count() - 1 - kFirstStepperItem, 0) : 0;
}

int LumoraStepperController::stepperIndex() const {
    if (!mPopup || mPopup->currentIndex() < 0) return 0;
    // A selection at index 0 or 1 gives -2 or -1, which the clamp turns into 0.
    return std::clamp(mPopup->currentIndex() - kFirstStepperItem, stepperMinimumValue(), stepperMaximumValue());
}

void LumoraStepperController::setStepperIndex(int index) {
    if (!mPopup || !outletLumoraView) return;
    const int item = index + kFirstStepperItem;
    if (index < stepperMinimumValue() || item >= mPopup->count()) return;
    const QString title = mPopup->itemText(item);
    if (!callView("setCompositionName", Q_ARG(QString, title))) return;
    if (!callView("openCompositionName", Q_ARG(QString, title), Q_ARG(bool, true))) return;
    // The selection moves only after both view calls succeed, so a failed open leaves the pop-up
    // on its previous item.
    mPopup->setCurrentIndex(item);
}

int LumoraStepperController::lumoraStepperIndex() const { return stepperMaximumValue() - stepperIndex(); }

void LumoraStepperController::setLumoraStepperIndex(int value) {
    // Example: with maximum 4, value 4 gives stepper index 0, which is the pop-up's item 2.
    setStepperIndex(stepperMaximumValue() - value);
}

void LumoraStepperController::openCompositionNameWithSenderTitle(const QString &title) {
    willChangeValueForKey(kStepperIndexKey);
    callView("openCompositionNameWithSenderTitle", Q_ARG(QString, title));
    didChangeValueForKey(kStepperIndexKey);
}

bool LumoraStepperController::callView(const char *method, QGenericArgument a, QGenericArgument b) {
    if (!outletLumoraView) return false;
    try {
        // A direct connection runs the view's method at once, in this thread. invokeMethod answers
        // false when the view has no matching invokable method.
        return QMetaObject::invokeMethod(outletLumoraView.data(), method, Qt::DirectConnection, a, b);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "LumoraStepperController: %s: %s\n", method, e.what());
    } catch (...) {
        std::fprintf(stderr, "LumoraStepperController: %s: an exception\n", method);
    }
    return false;
}
