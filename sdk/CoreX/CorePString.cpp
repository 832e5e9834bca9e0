/*
 * Keeps a Pascal-style string in a fixed array: byte 0 holds the length, the characters follow,
 * and SetLength writes a null after them so c_str stays a C string. Every assignment copies the
 * characters first and then calls SetLength, which caps the length at 255 and places the
 * terminator; at 255 characters the null lands on the last of the 257 bytes.
 */
#include <CoreX/CorePString.h>

#include <cstring>

#include <CoreX/CoreException.h>
#include <CoreX/CoreMachDebugLog.h>

CorePString::CorePString() { std::memset(mPString, 0, sizeof mPString); }

CorePString::CorePString(const CorePString &other) {
    std::memcpy(mPString, other.mPString, sizeof mPString);
}

CorePString::CorePString(const char *cstring) : CorePString() { *this = cstring; }

CorePString::CorePString(const unsigned char *prefixed) : CorePString() { *this = prefixed; }

void CorePString::SetLength(std::size_t length) {
    if (length > kMaxLength) length = kMaxLength;
    mPString[0] = static_cast<unsigned char>(length);
    mPString[length + 1] = 0;
}

CorePString &CorePString::operator=(const CorePString &other) {
    if (this != &other) std::memcpy(mPString, other.mPString, sizeof mPString);
    return *this;
}

CorePString &CorePString::operator=(const char *cstring) {
    if (cstring == nullptr) {
        SetLength(0);
        return *this;
    }
    // strnlen stops at 255, so a longer C string is cut, e.g. 300 characters keep the first 255;
    // memmove still copies correctly when the source is this object's own c_str.
    const std::size_t length = ::strnlen(cstring, kMaxLength);
    std::memmove(mPString + 1, cstring, length);
    SetLength(length);
    return *this;
}

CorePString &CorePString::operator=(const unsigned char *prefixed) {
    if (prefixed == nullptr) {
        SetLength(0);
        return *this;
    }
    const std::size_t length = prefixed[0];
    // The source length byte is at most 255, so the copy always fits the storage.
    std::memmove(mPString + 1, prefixed + 1, length);
    SetLength(length);
    return *this;
}

void CorePString::AssignTo(unsigned char *prefixed, unsigned short maximum) const {
    if (prefixed == nullptr) return;
    std::size_t count = length();
    if (count > maximum) count = maximum;
    std::memmove(prefixed + 1, mPString + 1, count);
    prefixed[0] = static_cast<unsigned char>(count);
}

const unsigned char *CorePString::strcat(const unsigned char *prefixed) {
    const std::size_t pstring_len = length();
    const std::size_t rhs_len = prefixed != nullptr ? prefixed[0] : 0;
    VERIFY(pstring_len+rhs_len);
    std::size_t count = rhs_len;
    // With 250 characters held and 10 appended, count drops to 5, giving a length of 255.
    if (pstring_len + count > kMaxLength) count = kMaxLength - pstring_len;
    if (count > 0) std::memmove(mPString + 1 + pstring_len, prefixed + 1, count);
    SetLength(pstring_len + count);
    return mPString;
}

bool CorePString::operator==(const unsigned char *prefixed) const {
    if (prefixed == nullptr) throw CoreException("Nil exception pointer");
    const CorePString rhs(prefixed);
    // Both sides are compared through c_str, so the comparison stops at the first null character.
    return std::strcmp(c_str(), rhs.c_str()) == 0;
}
