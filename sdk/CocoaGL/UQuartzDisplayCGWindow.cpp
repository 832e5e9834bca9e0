/*
 * Wraps one window-info dictionary from the Quartz window list, retained in a CFHolder, and reads
 * its entries as Qt values. Copies retain the same dictionary. Enumeration builds a temporary
 * wrapper per window and passes its address to the block, so the block must not keep the pointer
 * past the call. Every reader goes through ValueForKey, which answers null without a dictionary or
 * key. The typed readers then check the CF type and fall back to 0, an empty QVariant, a default
 * string or false.
 */
#include "UQuartzDisplayCGWindow.h"

#include <CoreX/UCoreCGWindowList.h>

#include <vector>

namespace {

// Copies the UTF-16 units straight into the QString. An empty string copies nothing and gives a
// QString of length 0.
QString QStringFromCFString(CFStringRef string) {
    const CFIndex length = CFStringGetLength(string);
    std::vector<UniChar> units(static_cast<size_t>(length));
    if (length > 0) CFStringGetCharacters(string, CFRangeMake(0, length), units.data());
    return QString(reinterpret_cast<const QChar *>(units.data()), qsizetype(length));
}

// A number's value as a signed 64-bit integer (fractions cut, clamped to the range, NaN 0);
// false for anything that is not a number.
bool SInt64OfNumber(CFTypeRef value, int64_t &result) {
    if (value == nullptr) return false;
    // A CFBoolean is not a CFNumber, so it is read as 1 or 0 before the number check.
    if (CFGetTypeID(value) == CFBooleanGetTypeID()) {
        result = CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 1 : 0;
        return true;
    }
    if (CFGetTypeID(value) != CFNumberGetTypeID()) return false;
    int64_t read = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &read);  // stores even when inexact
    result = read;
    return true;
}

}  // namespace

// Retains the caller's dictionary; the caller keeps its own reference.
UQuartzDisplayCGWindow::UQuartzDisplayCGWindow(CFDictionaryRef infoDictionary) { setCgwindow(infoDictionary); }

// The copy retains the same dictionary rather than duplicating it.
UQuartzDisplayCGWindow::UQuartzDisplayCGWindow(const UQuartzDisplayCGWindow &other) { setCgwindow(other.mCGWindow.get()); }

UQuartzDisplayCGWindow &UQuartzDisplayCGWindow::operator=(const UQuartzDisplayCGWindow &other) {
    // On self-assignment setCgwindow sees the same pointer and does nothing.
    setCgwindow(other.mCGWindow.get());
    return *this;
}

// Passing null releases the held dictionary.
UQuartzDisplayCGWindow::~UQuartzDisplayCGWindow() { setCgwindow(nullptr); }

std::unique_ptr<UQuartzDisplayCGWindow> UQuartzDisplayCGWindow::quartzWindowWithQuartzDisplayServicesInfoDictionary(
    CFDictionaryRef infoDictionary) {
    return std::make_unique<UQuartzDisplayCGWindow>(infoDictionary);
}

unsigned UQuartzDisplayCGWindow::enumerateQuartzDisplayCGWindowListOptions(CGWindowListOption options,
                                                                           const EnumerationBlock &block) {
    // An empty block gets no enumeration and a count of 0.
    if (!block) return 0;
    unsigned index = 0;
    // The window list's own index is ignored in favour of a local counter, and returning true goes
    // on to the next window. With 3 windows the block sees 0, 1 and 2, and 3 is returned.
    UCoreCGWindowList_EnumWindowsWithOptions(options, [&](CFIndex, CFDictionaryRef windowInfo) {
        // The wrapper lives only for this one block call.
        UQuartzDisplayCGWindow window(windowInfo);
        block(index, &window);
        ++index;
        return true;
    });
    return index;
}

void UQuartzDisplayCGWindow::setCgwindow(CFDictionaryRef infoDictionary) {
    // The pointer check avoids releasing and re-retaining the same dictionary. Null simply drops
    // the current one.
    if (infoDictionary != mCGWindow.get()) mCGWindow = CFHolder<CFDictionaryRef>::retain(infoDictionary);
}

CFTypeRef UQuartzDisplayCGWindow::ValueForKey(CFStringRef key) const {
    // The type is checked because the dictionary comes from the caller and may not be a
    // dictionary.
    if (!mCGWindow || key == nullptr || CFGetTypeID(mCGWindow.get()) != CFDictionaryGetTypeID()) return nullptr;
    return CFDictionaryGetValue(mCGWindow.get(), key);
}

uint32_t UQuartzDisplayCGWindow::UnsignedValueForKey(CFStringRef key) const {
    int64_t value = 0;
    // The 64-bit value is cut to its low 32 bits, so -1 becomes 4294967295. A non-number gives 0.
    return SInt64OfNumber(ValueForKey(key), value) ? static_cast<uint32_t>(value) : 0;
}

CGRect UQuartzDisplayCGWindow::windowBounds() const {
    CGRect bounds = CGRectZero;
    const CFTypeRef value = ValueForKey(kCGWindowBounds);
    // Bounds that are missing, not a dictionary, or not parsable all give CGRectZero.
    if (value == nullptr || CFGetTypeID(value) != CFDictionaryGetTypeID() ||
        !CGRectMakeWithDictionaryRepresentation(static_cast<CFDictionaryRef>(value), &bounds))
        return CGRectZero;
    return bounds;
}

QString UQuartzDisplayCGWindow::windowBoundsString() const {
    const CGRect bounds = windowBounds();
    // %.0f rounds each value: an x of 10.6 prints as 11.
    return QString::asprintf("Bounds(%.0f,%.0f,%.0f,%.0f)", double(bounds.origin.x), double(bounds.origin.y),
                             double(bounds.size.width), double(bounds.size.height));
}

// Only the kCFBooleanTrue object counts: a number 1 under this key gives false.
bool UQuartzDisplayCGWindow::isOnscreen() const { return booleanForKey(kCGWindowIsOnscreen); }

// Unlike windowID, this keeps absence visible as an empty QVariant instead of 0.
QVariant UQuartzDisplayCGWindow::windowIDNumber() const { return numberForKey(kCGWindowNumber); }

CGWindowID UQuartzDisplayCGWindow::windowID() const { return UnsignedValueForKey(kCGWindowNumber); }

QVariant UQuartzDisplayCGWindow::windowOwnerPID() const { return numberForKey(kCGWindowOwnerPID); }

QString UQuartzDisplayCGWindow::windowName() const {
    // A missing name gives an empty string, while a missing owner gives "(unknown)".
    return stringForKeyWithDefaultValue(kCGWindowName, QStringLiteral(""));
}

QString UQuartzDisplayCGWindow::windowOwnerName() const {
    return stringForKeyWithDefaultValue(kCGWindowOwnerName, QStringLiteral("(unknown)"));
}

QVariant UQuartzDisplayCGWindow::windowLevelNumber() const { return numberForKey(kCGWindowLayer); }

unsigned UQuartzDisplayCGWindow::windowLevel() const { return UnsignedValueForKey(kCGWindowLayer); }

int UQuartzDisplayCGWindow::sharingState() const {
    return static_cast<int>(UnsignedValueForKey(kCGWindowSharingState));
}

QString UQuartzDisplayCGWindow::stringForKeyWithDefaultValue(CFStringRef key, const QString &defaultValue) const {
    const CFTypeRef value = ValueForKey(key);
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return defaultValue;
    return QStringFromCFString(static_cast<CFStringRef>(value));
}

QString UQuartzDisplayCGWindow::stringForKey(CFStringRef key) const { return stringForKeyWithDefaultValue(key, QString()); }

QVariant UQuartzDisplayCGWindow::numberForKey(CFStringRef key) const {
    const CFTypeRef value = ValueForKey(key);
    if (value == nullptr) return QVariant();
    // Booleans are tested first because they are not CFNumbers and would otherwise give an empty
    // QVariant.
    if (CFGetTypeID(value) == CFBooleanGetTypeID())
        return QVariant(bool(CFBooleanGetValue(static_cast<CFBooleanRef>(value))));
    if (CFGetTypeID(value) != CFNumberGetTypeID()) return QVariant();
    const auto number = static_cast<CFNumberRef>(value);
    // Float numbers come back as double, and all other numbers as a 64-bit integer.
    if (CFNumberIsFloatType(number)) {
        double real = 0;
        CFNumberGetValue(number, kCFNumberFloat64Type, &real);
        return QVariant(real);
    }
    int64_t integer = 0;
    CFNumberGetValue(number, kCFNumberSInt64Type, &integer);
    return QVariant(qlonglong(integer));
}

// A pointer comparison with the shared true object: a missing key or any other value gives false.
bool UQuartzDisplayCGWindow::booleanForKey(CFStringRef key) const { return ValueForKey(key) == kCFBooleanTrue; }
