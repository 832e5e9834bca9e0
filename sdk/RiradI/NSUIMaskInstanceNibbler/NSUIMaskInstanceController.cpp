/*
 * Exposes a mask instance's shape and screen type sliders as variant properties. Reads go to the
 * sliders through the instance. Writes accept only values that convert to an integer; they set the
 * slider and pass it to the instance's change handler. A child QTimer, started on the main thread
 * by awakeFromNib, keeps announcing both keys so observers re-read them, and the destructor stops
 * it.
 */
#include "NSUIMaskInstanceController.h"

#include "NSUIContextMaskScreenTypeSlider.h"
#include "NSUIContextMaskShapeTypeSlider.h"
#include "NSUIMaskInstance.h"

#include <Foundation/NSObjCRuntime.h>

#include <QTimer>

#include <optional>

NS_REGISTER_CLASS(NSUIMaskInstanceController);

namespace {

// The integer of a number or of a string that reads as one.
std::optional<int> TypeNumber(const QVariant &value) {
    // A number, or a numeric string such as "7", gives 7. Text such as "Star", or an invalid
    // variant, fails, and the setter then does nothing.
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok) return std::nullopt;
    return number;
}

}  // namespace

NSUIMaskInstanceController::NSUIMaskInstanceController(QObject *parent) : NSObject(parent) {}

NSUIMaskInstanceController::~NSUIMaskInstanceController() { endRefreshing(); }

NSUIContextMaskShapeTypeSlider *NSUIMaskInstanceController::shapeTypeSlider() const {
    return mMaskInstance != nullptr ? mMaskInstance->shapeTypeSlider() : nullptr;
}

NSUIContextMaskScreenTypeSlider *NSUIMaskInstanceController::screenTypeSlider() const {
    return mMaskInstance != nullptr ? mMaskInstance->screenTypeSlider() : nullptr;
}

QVariant NSUIMaskInstanceController::shapeType() const {
    return shapeTypeSlider() != nullptr ? QVariant(shapeTypeSlider()->intValue()) : QVariant();
}

QVariant NSUIMaskInstanceController::screenType() const {
    return screenTypeSlider() != nullptr ? QVariant(screenTypeSlider()->intValue()) : QVariant();
}

void NSUIMaskInstanceController::setShapeType(const QVariant &type) {
    NSUIContextMaskShapeTypeSlider *slider = shapeTypeSlider();
    const std::optional<int> number = TypeNumber(type);
    // Nothing changes unless both a slider and an integer exist; the integer reaches the slider
    // unchecked.
    if (slider == nullptr || !number) return;
    slider->setIntValue(*number);
    // The instance is not null here, since the slider was just obtained from it.
    mMaskInstance->maskShapeChanged(slider);
}

void NSUIMaskInstanceController::setScreenType(const QVariant &type) {
    NSUIContextMaskScreenTypeSlider *slider = screenTypeSlider();
    const std::optional<int> number = TypeNumber(type);
    if (slider == nullptr || !number) return;
    slider->setIntValue(*number);
    mMaskInstance->maskScreenChanged(slider);
}

// The list position is the type number: "None" is 0 and "Celtique" is 18.
QStringList NSUIMaskInstanceController::shapeTypeNames() {
    return {QStringLiteral("None"),
            QStringLiteral("Radial Gaussian"),
            QStringLiteral("Concentric Circles"),
            QStringLiteral("Circular"),
            QStringLiteral("Elliptical"),
            QStringLiteral("Concentric Ellipses"),
            QStringLiteral("Square"),
            QStringLiteral("Square(Rounded)"),
            QStringLiteral("Rectangle"),
            QStringLiteral("Rectangle(Rounded)"),
            QStringLiteral("Equilateral"),
            QStringLiteral("Heart"),
            QStringLiteral("Star"),
            QStringLiteral("Flower"),
            QStringLiteral("Pinwheel"),
            QStringLiteral("Clip Art"),
            QStringLiteral("Sunflower"),
            QStringLiteral("Clovertye"),
            QStringLiteral("Celtique")};
}

QStringList NSUIMaskInstanceController::screenTypeNames() {
    return {QStringLiteral("None"),
            QStringLiteral("Rays Center Out"),
            QStringLiteral("Rays Corner Out"),
            QStringLiteral("Spiral"),
            QStringLiteral("Parabola"),
            QStringLiteral("Perlin Blocks"),
            QStringLiteral("Perlin Dots"),
            QStringLiteral("Perlin Bars Horizontal"),
            QStringLiteral("Perlin Bars Vertical"),
            QStringLiteral("Waveform f(x)"),
            QStringLiteral("Horizontal f(x) Filter"),
            QStringLiteral("Vertical f(y) Filter"),
            QStringLiteral("Radial f(t) Filter"),
            QStringLiteral("Radial sin(t) Filter"),
            QStringLiteral("Radial n^2 Filter"),
            QStringLiteral("Radial Polar Filter"),
            QStringLiteral("Horizontal Screen"),
            QStringLiteral("Vertical Screen"),
            QStringLiteral("Square Screen"),
            QStringLiteral("Square Blocks")};
}

void NSUIMaskInstanceController::awakeFromNib() {
    // The call is not waited for; the timer starts when the main thread runs the queued call.
    performSelectorOnMainThread("beginRefreshing", QVariant(), false);
}

void NSUIMaskInstanceController::beginRefreshing() {
    // A second call keeps the running timer instead of adding another one.
    if (mBindingsRefresher != nullptr) return;
    // The timer is parented to the controller, so it goes when the controller is destroyed and its
    // lambda never outlives this object.
    mBindingsRefresher = new QTimer(this);
    mBindingsRefresher->setInterval(kRefreshIntervalMilliseconds);
    connect(mBindingsRefresher, &QTimer::timeout, this, [this] { bindingsRefreshTimer(mBindingsRefresher); });
    mBindingsRefresher->start();
}

void NSUIMaskInstanceController::bindingsRefreshTimer(QObject *) {
    // Both will-change notices come before both did-change notices. No value changes here, but
    // observers re-read shapeType and screenType, which catches slider moves made without the
    // setters.
    willChangeValueForKey(QStringLiteral("shapeType"));
    willChangeValueForKey(QStringLiteral("screenType"));
    didChangeValueForKey(QStringLiteral("shapeType"));
    didChangeValueForKey(QStringLiteral("screenType"));
}

void NSUIMaskInstanceController::endRefreshing() {
    // Resetting the pointer lets beginRefreshing start again; a second call deletes null and does
    // nothing.
    delete mBindingsRefresher;
    mBindingsRefresher = nullptr;
}
