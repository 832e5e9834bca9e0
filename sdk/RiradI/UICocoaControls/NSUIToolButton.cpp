/*
 * Implements the tool button family: cell settings applied at construction and again after nib
 * loading, plus colour and opacity lookups that ask an optional delegate before falling back to
 * fixed defaults. The delegate is held as a QObject and cast at each lookup, so it can change or
 * vanish between calls. NSUIToggleButton adds contents lighting on top of the base cell settings,
 * and NSUIOvalToolButton paints an oval before the usual drawing.
 */
#include "NSUIToolButton.h"

#include <RiradI/CocoaGraphics/CGContextCurrentSaveGState.h>

#include <CoreX/CoreMachDebugLog.h>

#include <QApplication>
#include <QPalette>

namespace {

constexpr const char *kFile = "/Code/sdk/RiradI/UICocoaControls/NSUIToolButton";

// Builds an equal-channel grey with components in 0..1; for example, Grey(0.75, 0.25) is light
// grey at a quarter opacity.
QColor Grey(double grey, double alpha) { return QColor::fromRgbF(float(grey), float(grey), float(grey), float(alpha)); }

}  // namespace

// ---- NSUIToolButtonDelegate: nothing answered unless overridden

std::optional<QColor> NSUIToolButtonDelegate::toolButtonFillColorForState(NSUIToolButton *, int) {
    return std::nullopt;
}

std::optional<QColor> NSUIToolButtonDelegate::toolButtonStrokeColorForState(NSUIToolButton *, int) {
    return std::nullopt;
}

std::optional<double> NSUIToolButtonDelegate::toolButtonImageOpacityForState(NSUIToolButton *, int) {
    return std::nullopt;
}

// ---- NSUIToolButton

NSUIToolButton::NSUIToolButton(QWidget *parent) : NSButton(parent) { initToolAttributes(); }

NSUIToolButton::~NSUIToolButton() = default;

void NSUIToolButton::awakeFromNib() { initToolAttributes(); }

void NSUIToolButton::initToolAttributes() {
    NSButtonCell *buttonCell = cell();
    // A button without a cell is reported and left unchanged.
    if (buttonCell == nullptr) {
        _CoreMachDebugVerifyBody("-[NSUIToolButton initToolAttributes]", kFile, __LINE__, " code : buttonCell");
        return;
    }
    // Virtual: a subclass's settings apply from its own constructor (which calls this again).
    initCellAttributes(buttonCell);
}

void NSUIToolButton::initCellAttributes(NSButtonCell *buttonCell) {
    if (!setDefaultCellAttributes(buttonCell))
        _CoreMachDebugVerifyBody("-[NSUIToolButton initCellAttributes:]", kFile, __LINE__,
                                 " code : [NSUIToolButton setDefaultCellAttributes:buttonCell]");
}

bool NSUIToolButton::setDefaultCellAttributes(NSButtonCell *buttonCell) {
    if (buttonCell == nullptr) {
        _CoreMachDebugVerifyBody("+[NSUIToolButton setDefaultCellAttributes:]", kFile, __LINE__, " code : buttonCell");
        return false;
    }
    // Each setter overwrites the cell's current value, so running the whole set twice, once in the
    // constructor and once in awakeFromNib, leaves the later values in place.
    buttonCell->setBezelStyle(NSBezelStyleShadowlessSquare);
    buttonCell->setImagePosition(NSImageOnly);
    buttonCell->setBezeled(false);
    buttonCell->setBordered(false);
    buttonCell->setTitle(QString());
    buttonCell->setHighlightsBy(NSNoCellMask);
    buttonCell->setShowsStateBy(NSNoCellMask);
    buttonCell->setCellAttribute(NSCellLightsByBackground, 0);
    buttonCell->setCellAttribute(NSCellLightsByGray, 0);
    buttonCell->setCellAttribute(NSCellLightsByContents, 0);
    return true;
}

NSUIToolButtonDelegate *NSUIToolButton::toolDelegate() const {
    // This yields null both when the delegate object is gone (the QPointer is cleared) and when it
    // does not implement NSUIToolButtonDelegate; both cases fall to the defaults.
    return dynamic_cast<NSUIToolButtonDelegate *>(mDelegate.data());
}

QColor NSUIToolButton::buttonFillColorForState(int state) {
    if (auto *delegate = toolDelegate()) {
        const std::optional<QColor> color = delegate->toolButtonFillColorForState(this, state);
        if (color && color->isValid()) return *color;
    }
    return defaultButtonFillColorForState(state);
}

QColor NSUIToolButton::buttonStrokeColorForState(int state) {
    if (auto *delegate = toolDelegate()) {
        const std::optional<QColor> color = delegate->toolButtonStrokeColorForState(this, state);
        if (color && color->isValid()) return *color;
    }
    return defaultButtonStrokeColorForState(state);
}

double NSUIToolButton::buttonImageOpacityForState(int state) {
    if (auto *delegate = toolDelegate()) {
        // Unlike the colours, any answered opacity is used exactly as given.
        if (const std::optional<double> opacity = delegate->toolButtonImageOpacityForState(this, state)) return *opacity;
    }
    return defaultButtonImageOpacityForState(state);
}

QColor NSUIToolButton::defaultButtonFillColorForState(int state) const {
    // Only the on state gets the highlight; any other state value gets the grey.
    return state == NSControlStateValueOn ? defaultButtonHighlightColor() : Grey(0.75, 0.25);
}

QColor NSUIToolButton::defaultButtonStrokeColorForState(int) const { return Grey(0.1, 0.8); }

double NSUIToolButton::defaultButtonImageOpacityForState(int) const { return 1.0; }

QColor NSUIToolButton::defaultButtonHighlightColor() const {
    // The Active colour group is read, so the result is the same whether or not the window is
    // active.
    return palette().color(QPalette::Active, QPalette::Highlight).toRgb();
}

void NSUIToolButton::setButtonKind(int) {}

int NSUIToolButton::buttonKind() const { return 0; }

// ---- NSUIToggleButton

NSUIToggleButton::NSUIToggleButton(QWidget *parent) : NSUIToolButton(parent) { initToolAttributes(); }

void NSUIToggleButton::initCellAttributes(NSButtonCell *buttonCell) {
    // The base settings come first, so the two attributes set after them are not reset by the
    // base.
    NSUIToolButton::initCellAttributes(buttonCell);
    if (buttonCell == nullptr) return;
    buttonCell->setCellAttribute(NSCellLightsByContents, 1);
    buttonCell->setCellAttribute(NSCellChangesContents, 1);
}

// ---- NSUIOvalToolButton

NSUIOvalToolButton::NSUIOvalToolButton(QWidget *parent) : NSUIToolButton(parent) {}

void NSUIOvalToolButton::drawRect(CGRect dirtyRect) {
    // The oval is painted before the base drawing, so the button's image lands on top of it.
    if (hasOnlyOneImage()) drawBackground(dirtyRect, state());
    NSUIToolButton::drawRect(dirtyRect);
}

void NSUIOvalToolButton::drawBackground(CGRect, int state) {
    // The saved state is restored when context leaves scope, so the fill colour set here stays out
    // of the drawing that follows.
    CGContextCurrentSaveGState context;
    // Without a current context there is nothing to fill.
    if (context.context() == nullptr) return;
    const QColor color = state != NSControlStateValueOff ? defaultButtonHighlightColor() : Grey(0.1, 1.0);
    // The colour's own alpha is dropped and 0.8 is used in its place.
    CGContextSetRGBFillColor(context, color.redF(), color.greenF(), color.blueF(), 0.8);
    CGContextFillEllipseInRect(context, bounds());
}
