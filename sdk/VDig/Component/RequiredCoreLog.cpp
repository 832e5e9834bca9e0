/*
 * Formats log and requirement-failure messages with CoreFoundation and hands them to
 * __CFNSLogStringQueue; requiredLogString writes through ASL instead. The printf-style entry
 * points build a CFString from a format and its arguments. The ...Body reporters build a message
 * naming the failed check, such as a status with its text or an actual type against the expected
 * one, then append the text, file name, line and function. Null text prints as "", and most entry
 * points drop a message whose format is null or kCFNull. The only shared state is a per-thread
 * flag that guards requiredLogString.
 */
#include <VDig/Component/RequiredCoreLog.h>
#include <CoreFoundation/CFHolder.h>

#include <Foundation/NSException.h>

#include <QObject>
#include <QVariant>

#include <CoreX/CFBaseDLL.h>
#include <CoreX/CoreMachDebugLog.h>
#include <asl/asl.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <cstring>

namespace {

// Lets every %s argument below take a possibly null pointer without passing null to the formatter.
const char *Text(const char *text) { return text != nullptr ? text : ""; }

// kCFNull is compared by pointer before CFGetTypeID, so only a real CFString passes.
bool IsFormat(CFStringRef format) {
    return format != nullptr && static_cast<CFTypeRef>(format) != static_cast<CFTypeRef>(kCFNull) &&
           CFGetTypeID(format) == CFStringGetTypeID();
}

// A pointer test only: the text itself is not examined.
bool IsCFormat(const char *format) {
    return format != nullptr && static_cast<const void *>(format) != static_cast<const void *>(kCFNull);
}

// Queues a string made here (the queue keeps its own reference).
void QueueMade(CFStringRef made) {
    // Adopting releases the created string after queueing; a null from a failed create is skipped.
    const auto message = CFHolder<CFStringRef>::adopt(made);
    if (message) __CFNSLogStringQueue(message.get());
}

void QueueFormatted(CFStringRef format, va_list arguments) {
    if (!IsFormat(format)) return;
    QueueMade(CFStringCreateWithFormatAndArguments(kCFAllocatorDefault, nullptr, format, arguments));
}

// "<message> <text> : in <file> LINE# <line> (<function>)\n"
void QueueLocated(CFStringRef message, const char *function, const char *file, int line, const char *text) {
    // CFSTR format "%@ %s : in %s LINE# %d (%s)" with only the last path component of file.
    QueueMade(CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%@ %s : in %s LINE# %d (%s)\n"),
                                             message, Text(text), CFConstStaticJustFileNameUTF8(file), line,
                                             Text(function)));
}

void QueueLocatedC(const char *message, const char *function, const char *file, int line, const char *text) {
    const auto string =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(kCFAllocatorDefault, message, kCFStringEncodingUTF8));
    if (string) QueueLocated(string.get(), function, file, line, text);
}

// Error and comment strings of a status from CoreServices, looked up by name ("" when the
// system does not offer them).
void StatusStrings(OSStatus status, const char *&errorString, const char *&commentString) {
    // Both functions are looked up by name at run time, so a system that lacks either one leaves
    // its string as "".
    typedef const char *(*StatusStringFunction)(OSStatus);
    errorString = "";
    commentString = "";
    T_CFBaseDLL<I_CFBundleDLL> &coreServices = CoreServicesFramework::CoreServices();
    if (auto function = reinterpret_cast<StatusStringFunction>(
            coreServices.FunctionPointerForName(CFSTR("GetMacOSStatusErrorString"))))
        errorString = Text(function(status));
    if (auto function = reinterpret_cast<StatusStringFunction>(
            coreServices.FunctionPointerForName(CFSTR("GetMacOSStatusCommentString"))))
        commentString = Text(function(status));
}

// Maps known CoreVideo return codes to their names; an unknown code gives null, which
// StatusValueText prints as a bare number.
const char *CoreVideoReturnName(CVReturn code) {
    switch (code) {
    case 0: return "kCVReturnSuccess";
    case -6660: return "kCVReturnError";
    case -6661: return "kCVReturnInvalidArgument";
    case -6662: return "kCVReturnAllocationFailed";
    case -6670: return "kCVReturnInvalidDisplay";
    case -6671: return "kCVReturnDisplayLinkAlreadyRunning";
    case -6672: return "kCVReturnDisplayLinkNotRunning";
    case -6673: return "kCVReturnDisplayLinkCallbacksNotSet";
    case -6680: return "kCVReturnInvalidPixelFormat";
    case -6681: return "kCVReturnInvalidSize";
    case -6682: return "kCVReturnInvalidPixelBufferAttributes";
    case -6683: return "kCVReturnPixelBufferNotOpenGLCompatible";
    case -6690: return "kCVReturnPoolAllocationFailed";
    case -6691: return "kCVReturnInvalidPoolAttributes";
    default: return nullptr;
    }
}

const char *CoreMediaStatusName(OSStatus status) {
    switch (status) {
    case -12711: return "kCMFormatDescriptionError_AllocationFailed";
    case -12710: return "kCMFormatDescriptionError_InvalidParameter";
    default: return nullptr;
    }
}

// "<name> (<code>)" or "statusValue=<code>".
void StatusValueText(const char *name, int code, char *buffer, size_t size) {
    // CoreVideoReturnName(-6661) yields "kCVReturnInvalidArgument (-6661)", while an unknown -1
    // yields "statusValue=-1"; snprintf cuts the text to fit the buffer.
    if (name != nullptr)
        std::snprintf(buffer, size, "%s (%d)", name, code);
    else
        std::snprintf(buffer, size, "statusValue=%d", code);
}

// Set while requiredLogString runs on this thread, so a nested call on the same thread is dropped
// instead of recursing.
thread_local bool tInRequiredLogString = false;

}  // namespace

// ---- Output ---------------------------------------------------------------------------------

void CFNSLogStringQueue(CFStringRef text) { __CFNSLogStringQueue(text); }

void CFLogPrintf(CFStringRef format, ...) {
    va_list arguments;
    va_start(arguments, format);
    QueueFormatted(format, arguments);
    va_end(arguments);
}

void CFNSLog(CFStringRef format, ...) {
    va_list arguments;
    va_start(arguments, format);
    QueueFormatted(format, arguments);
    va_end(arguments);
}

void CFLogError(const char *function, const char *file, int line, const char *text, CFStringRef format, ...) {
    if (!IsFormat(format)) return;
    va_list arguments;
    va_start(arguments, format);
    const auto message = CFHolder<CFStringRef>::adopt(
        CFStringCreateWithFormatAndArguments(kCFAllocatorDefault, nullptr, format, arguments));
    va_end(arguments);
    if (!message) return;
    QueueMade(CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%@ - %s in %s:%d (%s)"), message.get(),
                                       Text(text), Text(function), line, CFConstStaticJustFileNameUTF8(file)));
}

// Produces "<prefix>:<text>", with an empty prefix giving ":<text>".
void CFRequiredLogString(const char *prefix, const char *text) {
    if (!IsCFormat(text)) return;
    QueueMade(CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%s:%s"), Text(prefix), text));
}

// The name and the format are joined with a space into one new format, which then takes the
// arguments.
void CFRequiredLogPrintf(const char *name, const char *format, ...) {
    if (!IsCFormat(name) || !IsCFormat(format)) return;
    const auto combined =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%s %s"), name, format));
    if (!combined) return;
    va_list arguments;
    va_start(arguments, format);
    QueueFormatted(combined.get(), arguments);
    va_end(arguments);
}

// The C format becomes a CFString format before the arguments are applied.
void CFRequiredPrintf(const char *format, ...) {
    if (!IsCFormat(format)) return;
    const auto cfFormat =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(kCFAllocatorDefault, format, kCFStringEncodingUTF8));
    if (!cfFormat) return;
    va_list arguments;
    va_start(arguments, format);
    QueueFormatted(cfFormat.get(), arguments);
    va_end(arguments);
}

namespace {

// A result longer than 4095 characters is dropped whole rather than cut, as is a formatting error,
// even though the buffer holds 6144 bytes.
void RequiredVPrintf(const char *prefix, const char *format, va_list arguments) {
    if (!IsCFormat(format)) return;
    char buffer[6144];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length < 0 || length > 4095) return;
    CFRequiredLogString(prefix, buffer);
}

}  // namespace

// With an empty prefix the message reads ":<text>".
void requiredPrintf(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    RequiredVPrintf("", format, arguments);
    va_end(arguments);
}

void requiredLogPrintf(const char *prefix, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    RequiredVPrintf(Text(prefix), format, arguments);
    va_end(arguments);
}

// Logs at debug level under the given facility; a null text or a nested call on the same thread
// logs nothing.
void requiredLogString(const char *facility, const char *text) {
    if (text == nullptr || tInRequiredLogString) return;
    tInRequiredLogString = true;
    aslclient client = asl_open(nullptr, facility, 0);
    asl_log(client, nullptr, ASL_LEVEL_DEBUG, "%s", text);
    // The client is closed only when asl_open returned one.
    if (client != nullptr) asl_close(client);
    tInRequiredLogString = false;
}

// %@ writes the object's CF description; a null object logs nothing.
void CFLogShowTypeRef(CFTypeRef object) {
    if (object == nullptr) return;
    QueueMade(CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%@"), object));
}

// Returns a pointer into path just past the last '/': "a/b/c.cpp" gives "c.cpp", and a path
// without a slash comes back whole.
const char *CFConstStaticJustFileNameUTF8(const char *path) {
    if (path == nullptr) return "";
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Scans backwards from path + length, so length must not exceed the bytes that path holds.
const char *CFConstStaticJustFileNameASCII(const char *path, size_t length) {
    if (path == nullptr) return "";
    for (size_t at = length; at > 0; --at)
        if (path[at - 1] == '/') return path + at;
    return path;
}

// ---- Reporters ------------------------------------------------------------------------------

void CFRequiredBody(const char *function, const char *file, int line, const char *text) {
    QueueLocatedC("REQUIREMENT", function, file, line, text);
}

void CFRequiredTypeOfBody(const char *name, CFTypeRef object, CFTypeID expectedType, const char *function,
                          const char *file, int line, const char *text) {
    CFHolder<CFStringRef> message;
    // A null object gives "<name>==NULL"; otherwise the message shows both type descriptions, the
    // address and both type IDs, with "?" for any description that cannot be copied.
    if (object == nullptr) {
        message = CFHolder<CFStringRef>::adopt(
            CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%s==NULL"), Text(name)));
    } else {
        const CFTypeID type = CFGetTypeID(object);
        const auto typeName = CFHolder<CFStringRef>::adopt(CFCopyTypeIDDescription(type));
        const auto expectedName = CFHolder<CFStringRef>::adopt(CFCopyTypeIDDescription(expectedType));
        message = CFHolder<CFStringRef>::adopt(CFStringCreateWithFormat(
            kCFAllocatorDefault, nullptr, CFSTR("[%s ((%@)0x%08lx) != %@GetTypeID() (%08lx!=%08lx)] FAILED"),
            Text(name), typeName ? typeName.get() : CFSTR("?"), (unsigned long)std::uintptr_t(object),
            expectedName ? expectedName.get() : CFSTR("?"), (unsigned long)type, (unsigned long)expectedType));
    }
    if (message) QueueLocated(message.get(), function, file, line, text);
}

void CFRequiredNotCFNullBody(CFTypeRef object, const char *function, const char *file, int line, const char *text) {
    char message[64];
    // Prints the pointer's value as hex ahead of "==NULL".
    std::snprintf(message, sizeof message, "0x%08lx==NULL", (unsigned long)std::uintptr_t(object));
    QueueMade(CFStringCreateWithFormat(kCFAllocatorDefault, nullptr,
                                             CFSTR("REQUIRED_NOT_NULL %s : %s in %s LINE# %d (%s)\n"), message,
                                             Text(text), CFConstStaticJustFileNameUTF8(file), line, Text(function)));
}

void OSStatusRequiredBody(OSStatus status, const char *function, const char *file, int line, const char *text) {
    const char *errorString;
    const char *commentString;
    StatusStrings(status, errorString, commentString);
    // Gives "REQUIRED_OSSTATUS(<code>) <error>-'<comment>'", with the strings that StatusStrings
    // found, or empty ones.
    const auto message = CFHolder<CFStringRef>::adopt(CFStringCreateWithFormat(
        kCFAllocatorDefault, nullptr, CFSTR("REQUIRED_OSSTATUS(%ld) %s-'%s'"), long(status), errorString, commentString));
    if (message) QueueLocated(message.get(), function, file, line, text);
}

void CoreMediaOSStatusRequiredBody(OSStatus status, const char *function, const char *file, int line,
                                   const char *text) {
    char value[96];
    StatusValueText(CoreMediaStatusName(status), int(status), value, sizeof value);
    char message[160];
    // Queues a CoreMedia line with the status name when known, then the general OSStatus line as
    // well, so one failure logs two messages.
    std::snprintf(message, sizeof message, "REQUIRED_CMSTATUS %d:%s", int(status), value);
    QueueLocatedC(message, function, file, line, text);
    OSStatusRequiredBody(status, function, file, line, text);
}

void CoreVideoRequiredBody(CVReturn code, const char *function, const char *file, int line, const char *text) {
    char value[96];
    StatusValueText(CoreVideoReturnName(code), int(code), value, sizeof value);
    char message[160];
    // The text reads "REQUIRED_CVRETURN FAILED: " and then the name and code, or statusValue for
    // an unknown code.
    std::snprintf(message, sizeof message, "REQUIRED_CVRETURN FAILED: %s", value);
    QueueLocatedC(message, function, file, line, text);
}

void CoreMediaCMTimeLogMessage(const char *function, const char *file, int line, CMTime time, const char *format,
                               ...) {
    if (!IsCFormat(format)) return;
    char message[4096];
    va_list arguments;
    va_start(arguments, format);
    // Here a long message is cut at 4095 characters by vsnprintf rather than dropped; only a
    // formatting error drops it.
    const int length = std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    // The time is shown as CoreMedia's own description of the CMTime.
    const auto description = CFHolder<CFStringRef>::adopt(CMTimeCopyDescription(kCFAllocatorDefault, time));
    QueueMade(CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("CMTime '%@' %s {%s:%d %s}\n"),
                                       description.get(), message, CFConstStaticJustFileNameUTF8(file), line,
                                       Text(function)));
}

namespace {

// An object's class name as the reporters write it.
std::string ClassName(const QObject *object, const char *none) {
    // Uses the Qt meta-object's class name, or the given placeholder for a null object.
    return object != nullptr ? object->metaObject()->className() : none;
}

} // namespace

CFTypeRef NSRequiredNotNSNullCachedValue() {
    // Set once to kCFNull, so NSRequiredNotNilBody can compare against it by pointer.
    static const CFTypeRef null = kCFNull;
    return null;
}

void NSRequiredNSErrorNilBody(CFErrorRef error, const char *function, const char *file, int line, const char *text) {
    // A non-null error is printed with %@; a null one gives the fixed "(null)" text.
    const auto message = CFHolder<CFStringRef>::adopt(
        error != nullptr
            ? CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("REQUIRED_NSERROR_NIL %@"), error)
            : CFStringCreateWithCString(kCFAllocatorDefault, "REQUIRED_NSERROR_NIL (null)", kCFStringEncodingUTF8));
    if (message) QueueLocated(message.get(), function, file, line, text);
}

void NSRequiredNoExceptionBody(const NSException &exception, const char *function, const char *file, int line,
                               const char *text) {
    // Wraps the exception's description inside "NSException{ ... }".
    const std::string message = "REQUIRED_NO_EXCEPTION NSException{ " + exception.description().toStdString() + " }";
    QueueLocatedC(message.c_str(), function, file, line, text);
}

void NSRequiredDelegateSelectorBody(const QObject *object, const char *selector, const char *function,
                                    const char *file, int line, const char *text) {
    std::string delegate = "(null)";
    if (object != nullptr) {
        // The delegate is read from the object's Qt "delegate" property and printed as "<Class:
        // address>", or "(null)" when it is missing or not a QObject.
        const QVariant value = object->property("delegate");
        if (QObject *d = value.value<QObject *>()) {
            char address[32];
            std::snprintf(address, sizeof address, "%p", static_cast<void *>(d));
            delegate = std::string("<") + d->metaObject()->className() + ": " + address + ">";
        }
    }
    const std::string message = std::string(Text(text)) + " " + ClassName(object, "(nil)") + ".delegate=" + delegate +
                                " has no @selector(" + Text(selector) + ")";
    QueueMade(CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%s : in %s LINE# %d (%s)\n"),
                                       message.c_str(), CFConstStaticJustFileNameUTF8(file), line, Text(function)));
}

void NSRequiredNotNilBody(CFTypeRef object, const char *function, const char *file, int line, const char *text) {
    // Distinguishes kCFNull from a null pointer, so the message states which of the two was seen.
    const bool null = object != nullptr && object == NSRequiredNotNSNullCachedValue();
    QueueLocatedC(null ? "REQUIRED_NOT_NIL NSNull==NSNull" : "REQUIRED_NOT_NIL (null)==nil", function, file, line,
                  text);
}

void NSRequiredKindOfClassBody(const QObject *object, const char *expectedClassName, const char *function,
                               const char *file, int line, const char *text) {
    // Gives "[<class> isKindOfClass:<expected>] FAILED", with "(null)" for a null object.
    const std::string message =
        "[" + ClassName(object, "(null)") + " isKindOfClass:" + Text(expectedClassName) + "] FAILED";
    QueueLocatedC(message.c_str(), function, file, line, text);
}
