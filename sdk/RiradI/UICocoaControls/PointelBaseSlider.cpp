/*
 * Implements the base slider's two helpers: a factory for borderless picture button cells and a
 * sender that relays the slider's action to its target. The constructor calls
 * initControlAttributes qualified, so this class's step runs even when a subclass overrides it.
 * Subclasses run their own step from their own constructors.
 */
#include "PointelBaseSlider.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(PointelBaseSlider);

namespace {

constexpr const char *kFile = "/Code/sdk/RiradI/NSUIMaskInstanceNibbler/PointelBaseControls";

}  // namespace

PointelBaseSlider::PointelBaseSlider(QWidget *parent) : NSUIClearSlider(parent) {
    PointelBaseSlider::initControlAttributes();
}

PointelBaseSlider::~PointelBaseSlider() = default;

std::shared_ptr<NSButtonCell> PointelBaseSlider::buttonCellType(int type, std::shared_ptr<NSImage> upImage,
                                                                std::shared_ptr<NSImage> downImage,
                                                                const QByteArray &action, QObject *target) {
    // The new cell is shared, so whoever attaches it, such as addButtonCell, keeps it alive.
    auto cell = std::make_shared<NSButtonCell>();
    cell->setButtonType(type);
    cell->setBezelStyle(NSBezelStyleShadowlessSquare);
    cell->setImagePosition(NSImageOnly);
    cell->setBezeled(false);
    cell->setBordered(false);
    cell->setTitle(QString());
    cell->setImage(std::move(upImage));
    cell->setHighlightsBy(NSNoCellMask);
    cell->setCellAttribute(NSCellLightsByGray, 0);
    cell->setCellAttribute(NSCellLightsByContents, 0);
    // Without a down image, no alternate image is set.
    if (downImage != nullptr) cell->setAlternateImage(std::move(downImage));
    cell->setAction(action);
    cell->setTarget(target);
    return cell;
}

void PointelBaseSlider::performTargetActionWithObject(QObject *object) {
    static constexpr const char *kFunction = "-[PointelBaseSlider performTargetActionWithObject:]";
    // Each missing piece is reported separately and stops the send.
    if (target() == nullptr) {
        _CoreMachDebugVerifyBody(kFunction, kFile, 70, "[self target]");
        return;
    }
    if (action().isEmpty()) {
        _CoreMachDebugVerifyBody(kFunction, kFile, 70, " code : [self action]");
        return;
    }
    // The object is wrapped as a variant, and true makes the caller wait until the target has run.
    performSelectorOnMainThread(target(), action(), NSKeyValueCoding::variantFromObject(object), true);
}
