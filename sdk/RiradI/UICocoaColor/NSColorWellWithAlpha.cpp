/*
 * Implements the colour wells and the one shared colour panel that feeds them. A process-wide list
 * of active wells, in activation order, is the state they share. Clicking a well activates it
 * exclusively and shows the panel with its colour. Every colour the panel reports then goes to
 * each live active well through setCoreGeometryColor. A plain well stores and repaints the colour;
 * a bound well writes it into its controller and shows whatever key-value observation later
 * reports. The float helpers clamp components before turning them into a QColor.
 */
#include "NSColorWellWithAlpha.h"

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

#include <QColorDialog>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <vector>

namespace {

// The wells that take the panel's colours, in activation order.
std::vector<QPointer<NSColorWell>> &ActiveWells() {
    // Entries are QPointers, so one that turns null is skipped by readers and dropped by the next
    // ForgetWell.
    static std::vector<QPointer<NSColorWell>> wells;
    return wells;
}

void ForgetWell(NSColorWell *well) {
    auto &wells = ActiveWells();
    // Removes every entry for the well, along with any null entries, so a well is never listed
    // twice.
    wells.erase(std::remove_if(wells.begin(), wells.end(),
                               [well](const QPointer<NSColorWell> &w) { return w.isNull() || w == well; }),
                wells.end());
}

// The colour's components in RGB; false when the colour is not valid.
bool RGBComponents(const QColor &color, color_4D *components) {
    if (!color.isValid()) return false;
    // Converting first lets a colour held in another spec, such as HSV, be read as RGB floats.
    const QColor rgb = color.toRgb();
    float red = 0, green = 0, blue = 0, alpha = 1;
    rgb.getRgbF(&red, &green, &blue, &alpha);
    *components = {red, green, blue, alpha};
    return true;
}

float Clamp(float value) { return std::clamp(value, 0.0f, 1.0f); }

// Out-of-range components are clamped rather than rejected; for example, (1.2, -0.1, 0.5, 2)
// becomes (1, 0, 0.5, 1).
QColor ColorOf(color_4D c) { return QColor::fromRgbF(Clamp(c.red), Clamp(c.green), Clamp(c.blue), Clamp(c.alpha)); }

}  // namespace

// ---- NSColorWell ----------------------------------------------------------------------------

NSColorWell::NSColorWell(QWidget *parent) : QPushButton(parent), mColor(Qt::white) {
    setMinimumSize(44, 23);
    connect(this, &QPushButton::clicked, this, &NSColorWell::clickedWell);
}

// Takes the well off the active list so the panel stops sending it colours.
NSColorWell::~NSColorWell() { ForgetWell(this); }

void NSColorWell::setColor(const QColor &color) {
    // Repeating the current colour neither repaints nor emits colorChanged.
    if (color == mColor) return;
    mColor = color;
    update();
    emit colorChanged(mColor);
}

void NSColorWell::activate(bool exclusive) {
    if (exclusive) {
        // Walks a copy because deactivate erases entries from the list itself.
        for (const QPointer<NSColorWell> &well : std::vector<QPointer<NSColorWell>>(ActiveWells()))
            if (well && well != this) well->deactivate();
    }
    // Forgetting and then appending moves an already active well to the end instead of adding it a
    // second time.
    ForgetWell(this);
    ActiveWells().push_back(this);
    mActive = true;
    update();
}

void NSColorWell::deactivate() {
    ForgetWell(this);
    mActive = false;
    update();
}

void NSColorWell::clickedWell() {
    activate(true);
    NSColorPanel::orderFrontForWell(this);
}

void NSColorWell::paintEvent(QPaintEvent *event) {
    QPushButton::paintEvent(event);
    QPainter painter(this);
    // The swatch is inset 6 px at the sides and 5 px at top and bottom; the white underneath shows
    // through a translucent colour.
    const QRect swatch = rect().adjusted(6, 5, -6, -5);
    painter.fillRect(swatch, Qt::white);
    painter.fillRect(swatch, mColor);
    painter.setPen(mActive ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid));
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}

color_4D NSColorWell::getColor4D() const {
    color_4D components = CoreGraphics::kColorBlackOpaque;
    const bool currentRGB = RGBComponents(mColor, &components);
    // A colour that cannot be had as RGB fails the check and is answered as opaque black.
    if (!VERIFY(currentRGB)) return CoreGraphics::kColorBlackOpaque;
    return components;
}

color_4D NSColorWell::getDeviceColor4D() const {
    color_4D components = CoreGraphics::kColorBlackOpaque;
    if (!RGBComponents(mColor, &components)) return CoreGraphics::kColorBlackOpaque;
    return components;
}

color_3D NSColorWell::getColor3DOpaque() const {
    const color_4D c = getColor4D();
    return {c.red, c.green, c.blue};
}

float NSColorWell::getColorAlpha() const { return getColor4D().alpha; }

QColor NSColorWell::colorWithAlpha() const { return ColorOf(getColor4D()); }

QColor NSColorWell::colorWithoutAlpha() const {
    color_4D c = getColor4D();
    c.alpha = 1.0f;
    return ColorOf(c);
}

void NSColorWell::setCoreGeometryColor(const QColor &color) { setColor(color); }

void NSColorWell::setColor4D(color_4D color) { setCoreGeometryColor(ColorOf(color)); }

void NSColorWell::setColor3D(color_3D color) { setColor3DOpaque(color); }

void NSColorWell::setColor3DOpaque(color_3D color) { setColor4D({color.red, color.green, color.blue, 1.0f}); }

bool NSColorWell::setColorRedBlueGreenAlpha(float red, float blue, float green, float alpha) {
    setColor4D({red, green, blue, alpha});
    return true;
}

void NSColorWell::setColor3DPreserveAlpha(color_3D color) {
    // The alpha comes from getColor4D, so it is 1 when the current colour cannot be had as RGB.
    setColor4D({color.red, color.green, color.blue, getColorAlpha()});
}

bool NSColorWell::setColorAlpha(float alpha) {
    color_4D components;
    const bool currentRGB = RGBComponents(mColor, &components);
    // components is left unset when the conversion fails, so it is only used after this check.
    if (!VERIFY(currentRGB)) return false;
    components.alpha = alpha;
    setColor4D(components);
    return true;
}

void NSColorWell::setColorPreserveAlpha(const QColor &color) {
    color_4D current;
    const bool currentRGB = RGBComponents(mColor, &current);
    if (!VERIFY(currentRGB)) return;
    color_4D given;
    // A given colour that is not valid is ignored without a report.
    if (!RGBComponents(color, &given)) return;
    setColor4D({given.red, given.green, given.blue, current.alpha});
}

void NSColorWell::performTargetActionWithObject(QObject *object) {
    // Sends nothing without a live target or with an empty action.
    if (mTarget.isNull() || mAction.isEmpty()) return;
    ::performSelector(mTarget.data(), mAction, NSKeyValueCoding::variantFromObject(object));
}

// ---- NSColorPanel ---------------------------------------------------------------------------

QColorDialog *NSColorPanel::sharedColorPanel() {
    // The QPointer lets a deleted dialog be made again on the next call; with WA_DeleteOnClose
    // off, closing the panel only hides it.
    static QPointer<QColorDialog> panel;
    if (panel.isNull()) {
        panel = new QColorDialog();
        panel->setOption(QColorDialog::NoButtons, true);
        panel->setAttribute(Qt::WA_DeleteOnClose, false);
        QObject::connect(panel.data(), &QColorDialog::currentColorChanged, [](const QColor &color) {
            // Walks a copy because setting a colour can run bindings and actions that activate or
            // deactivate wells.
            for (const QPointer<NSColorWell> &well : std::vector<QPointer<NSColorWell>>(ActiveWells()))
                if (well) well->setCoreGeometryColor(color);
        });
    }
    return panel.data();
}

bool NSColorPanel::showsAlpha() { return sharedColorPanel()->testOption(QColorDialog::ShowAlphaChannel); }

void NSColorPanel::setShowsAlpha(bool showsAlpha) {
    sharedColorPanel()->setOption(QColorDialog::ShowAlphaChannel, showsAlpha);
}

void NSColorPanel::orderFrontForWell(NSColorWell *well) {
    QColorDialog *panel = sharedColorPanel();
    if (well != nullptr) {
        // Signals are blocked here, so taking on the well's colour is not sent back to the active
        // wells as a new choice. For a bound well, that would write the model and fire its action.
        const QSignalBlocker blocker(panel);
        panel->setCurrentColor(well->color());
    }
    panel->show();
    panel->raise();
}

// ---- NSUIColorWellBase and the four wells ----------------------------------------------------

NSUIColorWellBase::NSUIColorWellBase(QWidget *parent) : NSColorWell(parent) {}

// Removes the key-value observer while the well still exists.
NSUIColorWellBase::~NSUIColorWellBase() { unbind(QStringLiteral("value")); }

bool NSUIColorWellBase::bind(const QString &binding, QObject *controller, const QString &keyPath,
                             const QVariantMap &) {
    if (binding != QLatin1String("value") || controller == nullptr || keyPath.isEmpty()) return false;
    // Any earlier binding is removed first, so the old observer is gone before the new one is
    // added.
    unbind(binding);
    mBoundValueController = controller;
    mBoundValueKeyPath = keyPath;
    NSKeyValueCoding::addObserver(controller, this, keyPath, NSKeyValueObservingOptionNew);
    // Shows the controller's current colour at once rather than waiting for a change.
    showBoundValue();
    return true;
}

void NSUIColorWellBase::unbind(const QString &binding) {
    if (binding != QLatin1String("value")) return;
    // When the controller is already gone, no removal is tried; the fields are cleared either way.
    if (!mBoundValueController.isNull())
        NSKeyValueCoding::removeObserver(mBoundValueController.data(), this, mBoundValueKeyPath);
    mBoundValueController = nullptr;
    mBoundValueKeyPath.clear();
}

void NSUIColorWellBase::observeValueForKeyPath(const QString &, QObject *object, const QVariantMap &, void *) {
    // Notices from any other object are ignored.
    if (object == mBoundValueController.data()) showBoundValue();
}

void NSUIColorWellBase::showBoundValue() {
    if (mBoundValueController.isNull()) return;
    const QVariant value = NSKeyValueCoding::valueForKeyPath(mBoundValueController.data(), mBoundValueKeyPath);
    const QColor color = value.value<QColor>();
    // A value that is not a valid QColor leaves the well's colour as it is.
    if (color.isValid()) setColor(color);
}

// Panel colours for a bound well go to the model, not straight to setColor.
void NSUIColorWellBase::setCoreGeometryColor(const QColor &color) { setBoundControllerKeyPathValue(color); }

void NSUIColorWellBase::setBoundControllerKeyPathValue(const QColor &color) {
    if (mBoundValueController.isNull()) {
        setColor(color);
        return;
    }
    // The well's shown colour changes only when the controller reports this write to its
    // observers; the action fires afterwards.
    NSKeyValueCoding::setValueForKeyPath(mBoundValueController.data(), QVariant(color), mBoundValueKeyPath);
    performTargetActionWithObject(this);
}

void NSColorWellWithAlpha::activate(bool exclusive) {
    // The opacity slider is switched on before activating; NSColorWellWithoutAlpha hides it after
    // activating.
    NSColorPanel::setShowsAlpha(true);
    NSUIColorWellBase::activate(exclusive);
}

// The flag is ignored, so every other well is always deactivated.
void NSColorWellWithAlphaExclusive::activate(bool) { NSUIColorWellBase::activate(true); }

void NSColorWellWithoutAlpha::activate(bool exclusive) {
    NSUIColorWellBase::activate(exclusive);
    NSColorPanel::setShowsAlpha(false);
}

void NSColorWellWithoutAlphaExclusive::activate(bool) { NSUIColorWellBase::activate(true); }
