/*
 * Static helpers that check the type of a Core Foundation reference and turn it into text or a
 * number. Text comes from TCFString wrappers, read as UTF-8. Numbers go through a TCFNumber
 * wrapper that borrows the reference, so the caller's reference is never released here.
 */
#include <CoreX/CFTypeRefClass.h>

#include <CoreX/TCFNumber.h>
#include <CoreX/TCFString.h>

CFTypeRefClass::TypeException::~TypeException() = default;

// On a match the method answers the same type it was given. A null reference throws rather than
// being passed to CFGetTypeID.
CFTypeID CFTypeRefClass::ThrowIfNotTypeMatch(const void *reference, CFTypeID type) {
    if (reference == nullptr || CFGetTypeID(reference) != type) throw TypeException();
    return type;
}

bool CFTypeRefClass::GetTypeDescription(CFTypeID type, std::string &text) {
    // The description is a created string, so the wrapper takes ownership and releases it. The
    // answer is whatever GetValue reports.
    const TCFString description(CFCopyTypeIDDescription(type), kCFTypeRef_Owned);
    return description.GetValue(text, kCFStringEncodingUTF8);
}

bool CFTypeRefClass::GetDescription(const void *reference, std::string &text) {
    if (reference == nullptr) {
        text.clear();
        return false;
    }
    const TCFString description(CFCopyDescription(reference), kCFTypeRef_Owned);
    return description.GetValue(text, kCFStringEncodingUTF8);
}

namespace {

template <class T>
bool ConvertNumber(const void *reference, T &value) {
    // A borrowed wrapper: the reference stays owned by the caller.
    const TCFNumber number(static_cast<CFNumberRef>(reference), kCFTypeRef_Borrowed);
    return number.GetValue(value);
}

}  // namespace

bool CFTypeRefClass::ConvertTo(const void *reference, double &value) { return ConvertNumber(reference, value); }
bool CFTypeRefClass::ConvertTo(const void *reference, float &value) { return ConvertNumber(reference, value); }
bool CFTypeRefClass::ConvertTo(const void *reference, unsigned long &value) { return ConvertNumber(reference, value); }
bool CFTypeRefClass::ConvertTo(const void *reference, long &value) { return ConvertNumber(reference, value); }
bool CFTypeRefClass::ConvertTo(const void *reference, unsigned int &value) { return ConvertNumber(reference, value); }
bool CFTypeRefClass::ConvertTo(const void *reference, int &value) { return ConvertNumber(reference, value); }
bool CFTypeRefClass::ConvertTo(const void *reference, unsigned short &value) { return ConvertNumber(reference, value); }
bool CFTypeRefClass::ConvertTo(const void *reference, short &value) { return ConvertNumber(reference, value); }

bool CFTypeRefClass::ConvertTo(const void *reference, std::string &text) {
    if (reference == nullptr) {
        text.clear();
        return false;
    }
    // A CFString gives its own characters. Anything else, such as a CFNumber, gives its
    // description text.
    if (CFGetTypeID(reference) == T_CFTypeID<CFStringRef>::TypeID()) {
        const TCFString string(static_cast<CFStringRef>(reference), kCFTypeRef_Borrowed);
        return string.GetValue(text, kCFStringEncodingUTF8);
    }
    return GetDescription(reference, text);
}
