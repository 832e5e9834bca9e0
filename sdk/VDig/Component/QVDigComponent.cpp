/*
 * Forwards Component Manager calls to the digitizer object kept in the instance storage, through a
 * selector table built once, and gates and serialises the creation of instances. Dispatch looks up
 * params->what with QVDIG_DATA_FindRoutineUPP and calls the routine with the storage handle,
 * unpacking the parameters by the entry's layout code. Every routine except Open takes the
 * digitizer from the storage and answers paramErr when there is none. Open goes through
 * QVDigBaseClass::ClassFactory, which asks HostMayLoad before making a digitizer. For cameras that
 * is StandardCameraGate, which checks the host's bundle identifier against sIncludeList through
 * CoreBundleyes.
 */
#include <VDig/Component/QVDigComponent.h>
#include <CoreFoundation/CFHolder.h>

#include <VDig/Component/QVDigIsLoadable.h>
#include <VDig/Component/RequiredCoreLog.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>
#include <exception>
#include <new>

// ---- Routines --------------------------------------------------------------------------------

namespace {

// The handle is read directly as a pointer to the QVDigStorage that Open stored; null storage
// gives a null digitizer.
QVDigDeviceBase *Digitizer(Handle storage) {
    return storage != nullptr ? reinterpret_cast<QVDigStorage *>(storage)->object : nullptr;
}

}  // namespace

// Defines a static QVDIG_DATA_<Name> that forwards to the digitizer's virtual method of the same
// name. Params and Args are parenthesised lists, so the commas inside them do not split the macro
// arguments.
#define QVDIG_ROUTINE(Name, Params, Args)                                  \
    static ComponentResult QVDIG_DATA_##Name(Handle storage, QVDIG_UNPAREN Params) { \
        QVDigDeviceBase *digitizer = Digitizer(storage);                  \
        if (digitizer == nullptr) return paramErr;                        \
        return digitizer->Name Args;                                      \
    }
// The same forwarding, for routines that take only the storage.
#define QVDIG_ROUTINE0(Name)                                               \
    static ComponentResult QVDIG_DATA_##Name(Handle storage) {            \
        QVDigDeviceBase *digitizer = Digitizer(storage);                  \
        if (digitizer == nullptr) return paramErr;                        \
        return digitizer->Name();                                         \
    }
// Strips the parentheses from Params. It only has to be defined before the first QVDIG_ROUTINE
// use, because macros inside a macro body expand where the macro is used.
#define QVDIG_UNPAREN(...) __VA_ARGS__

// Shorthand for the pointer-to-unsigned-short parameter of the level and video-default routines.
typedef unsigned short *US;
// Each line makes one static routine. MakeTable binds them to selectors, so a routine written here
// but left out of the table is never called.
QVDIG_ROUTINE(GetMaxSrcRect, (short input, Rect *rect), (input, rect))
QVDIG_ROUTINE(GetActiveSrcRect, (short input, Rect *rect), (input, rect))
QVDIG_ROUTINE(SetDigitizerRect, (Rect *rect), (rect))
QVDIG_ROUTINE(GetDigitizerRect, (Rect *rect), (rect))
QVDIG_ROUTINE(GetVBlankRect, (short input, Rect *rect), (input, rect))
QVDIG_ROUTINE(SetBrightness, (US v), (v))
QVDIG_ROUTINE(GetBrightness, (US v), (v))
QVDIG_ROUTINE(SetContrast, (US v), (v))
QVDIG_ROUTINE(GetContrast, (US v), (v))
QVDIG_ROUTINE(SetHue, (US v), (v))
QVDIG_ROUTINE(GetHue, (US v), (v))
QVDIG_ROUTINE(SetSaturation, (US v), (v))
QVDIG_ROUTINE(GetSaturation, (US v), (v))
QVDIG_ROUTINE(SetSharpness, (US v), (v))
QVDIG_ROUTINE(GetSharpness, (US v), (v))
QVDIG_ROUTINE(SetBlackLevelValue, (US v), (v))
QVDIG_ROUTINE(GetBlackLevelValue, (US v), (v))
QVDIG_ROUTINE(SetWhiteLevelValue, (US v), (v))
QVDIG_ROUTINE(GetWhiteLevelValue, (US v), (v))
QVDIG_ROUTINE(GetVideoDefaults, (US a, US b, US c, US d, US e, US f, US g), (a, b, c, d, e, f, g))
QVDIG_ROUTINE(GetDigitizerInfo, (DigitizerInfo * info), (info))
QVDIG_ROUTINE(GetCurrentFlags, (long *in, long *out), (in, out))
QVDIG_ROUTINE(GetNumberOfInputs, (short *inputs), (inputs))
QVDIG_ROUTINE(GetInputFormat, (short input, short *format), (input, format))
QVDIG_ROUTINE(SetInput, (short input), (input))
QVDIG_ROUTINE(GetInput, (short *input), (input))
QVDIG_ROUTINE(SetInputStandard, (short standard), (standard))
QVDIG_ROUTINE(GetInputName, (long input, StringPtr name), (input, name))
QVDIG_ROUTINE(GetDeviceNameAndFlags, (StringPtr name, UInt32 *flags), (name, flags))
QVDIG_ROUTINE(GetUniqueIDs, (UInt64 * device, UInt64 *input), (device, input))
QVDIG_ROUTINE(SelectUniqueIDs, (const UInt64 *device, const UInt64 *input), (device, input))
QVDIG_ROUTINE(SetCompression, (OSType type, short depth, Rect *bounds, CodecQ sq, CodecQ tq, long kfr),
              (type, depth, bounds, sq, tq, kfr))
QVDIG_ROUTINE0(CompressOneFrameAsync)
QVDIG_ROUTINE(CompressDone, (UInt8 * count, Ptr *data, long *size, UInt8 *similarity, TimeRecord *t),
              (count, data, size, similarity, t))
QVDIG_ROUTINE(ReleaseCompressBuffer, (Ptr data), (data))
QVDIG_ROUTINE(GetImageDescription, (ImageDescriptionHandle desc), (desc))
QVDIG_ROUTINE0(ResetCompressSequence)
QVDIG_ROUTINE(SetCompressionOnOff, (Boolean on), (on))
QVDIG_ROUTINE(GetCompressionTypes, (VDCompressionListHandle h), (h))
QVDIG_ROUTINE(SetTimeBase, (TimeBase t), (t))
QVDIG_ROUTINE(SetFrameRate, (Fixed rate), (rate))
QVDIG_ROUTINE(GetDataRate, (long *ms, Fixed *fps, long *bps), (ms, fps, bps))
QVDIG_ROUTINE(GetPreferredTimeScale, (TimeScale * preferred), (preferred))
QVDIG_ROUTINE(SetDataRate, (long bps), (bps))
QVDIG_ROUTINE(GetTimeCode, (TimeRecord * t, void *format, void *time), (t, format, time))
QVDIG_ROUTINE(GetCompressionTime,
              (OSType type, short depth, Rect *src, CodecQ *sq, CodecQ *tq, unsigned long *time),
              (type, depth, src, sq, tq, time))
QVDIG_ROUTINE(SetPLLFilterType, (short type), (type))
QVDIG_ROUTINE(GetPLLFilterType, (short *type), (type))
QVDIG_ROUTINE(GetPreferredImageDimensions, (long *width, long *height), (width, height))
QVDIG_ROUTINE(CaptureStateChanging, (UInt32 flags), (flags))

ComponentResult QVDIG_DATA_Version(Handle storage) {
    // Version and OpenInitialize are written out instead of using the macro, because the header
    // declares them with external linkage and the macro's routines are static.
    QVDigDeviceBase *digitizer = Digitizer(storage);
    return digitizer != nullptr ? digitizer->Version() : ComponentResult(paramErr);
}

ComponentResult QVDIG_DATA_OpenInitialize(Handle storage) {
    QVDigDeviceBase *digitizer = Digitizer(storage);
    // Open below calls OpenInitialize directly once the storage is in place.
    return digitizer != nullptr ? digitizer->OpenInitialize() : ComponentResult(paramErr);
}

ComponentResult QVDIG_DATA_Open(Handle storage, ComponentInstance self) {
    (void)storage;
    // This is null when the host may not load the component, when another open is under way, or
    // when the digitizer could not be made; each of these answers paramErr.
    QVDigStorage *created = QVDigBaseClass::ClassFactory(self);
    if (created == nullptr) return paramErr;
    created->self = self;
    // Later calls receive this pointer as their storage handle, and Digitizer reads it back.
    SetComponentInstanceStorage(self, reinterpret_cast<Handle>(created));
    // OpenInitialize's result becomes the open's result; the storage stays set even when it fails.
    return created->object->OpenInitialize();
}

ComponentResult QVDIG_DATA_Close(Handle storage, ComponentInstance self) {
    QVDigDeviceBase *digitizer = Digitizer(storage);
    if (digitizer == nullptr) return paramErr;
    // Close runs before the delete so the digitizer can still use its state, and the delete
    // happens whatever Close answers.
    const ComponentResult result = digitizer->Close(self);
    delete digitizer;
    return result;
}

ComponentResult QVDIG_DATA_CanDo(Handle storage, short selector) {
    (void)storage;
    ProcInfoType layout = 0;
    // Answers 1 for any selector with a real routine, negative selectors included, and 0
    // otherwise. For example, 0x06 holds the unimplemented marker and gives 0, and 0x62 is past
    // the table and gives 0.
    const intptr_t routine = QVDIG_DATA_FindRoutineUPP(selector, &layout);
    return (routine != 0 && routine != kQVDigUnimplemented) ? 1 : 0;
}

// ---- Table -----------------------------------------------------------------------------------

namespace {

template <class F>
intptr_t R(F function) {
    // Turns a routine's address into the table's integer form; the dispatcher casts it back to a
    // ProcPtr.
    return reinterpret_cast<intptr_t>(function);
}

tagQVDIG_DATA MakeTable() {
    // Value-initialised, so every entry starts at routine 0 until it is set.
    tagQVDIG_DATA table{};
    table.negative[0] = {R(&QVDIG_DATA_Version), 0xF0};
    table.negative[1] = {R(&QVDIG_DATA_CanDo), 0x2F0};
    table.negative[2] = {R(&QVDIG_DATA_Close), 0x3F0};
    table.negative[3] = {R(&QVDIG_DATA_Open), 0x3F0};
    // Every range-0 selector first gets the unimplemented marker, so the selectors not set below
    // carry it, 0x00 included.
    for (tagQVDIG_DATA_Entry &entry : table.range0) entry = {kQVDigUnimplemented, 0};
    // Selector numbers are fixed per routine and do not follow the order of the routine list
    // above. Each layout code describes that routine's parameters to
    // CallComponentFunctionWithStorageProcInfo.
    auto set = [&](int selector, intptr_t routine, ProcInfoType layout) { table.range0[selector] = {routine, layout}; };
    set(0x01, R(&QVDIG_DATA_GetMaxSrcRect), 0xEF0);
    set(0x02, R(&QVDIG_DATA_GetActiveSrcRect), 0xEF0);
    set(0x03, R(&QVDIG_DATA_SetDigitizerRect), 0x3F0);
    set(0x04, R(&QVDIG_DATA_GetDigitizerRect), 0x3F0);
    set(0x05, R(&QVDIG_DATA_GetVBlankRect), 0xEF0);
    set(0x0C, R(&QVDIG_DATA_SetBrightness), 0x3F0);
    set(0x0D, R(&QVDIG_DATA_GetBrightness), 0x3F0);
    set(0x0E, R(&QVDIG_DATA_SetContrast), 0x3F0);
    set(0x0F, R(&QVDIG_DATA_SetHue), 0x3F0);
    set(0x10, R(&QVDIG_DATA_SetSharpness), 0x3F0);
    set(0x11, R(&QVDIG_DATA_SetSaturation), 0x3F0);
    set(0x12, R(&QVDIG_DATA_GetContrast), 0x3F0);
    set(0x13, R(&QVDIG_DATA_GetHue), 0x3F0);
    set(0x14, R(&QVDIG_DATA_GetSharpness), 0x3F0);
    set(0x15, R(&QVDIG_DATA_GetSaturation), 0x3F0);
    set(0x19, R(&QVDIG_DATA_GetDigitizerInfo), 0x3F0);
    set(0x1A, R(&QVDIG_DATA_GetCurrentFlags), 0xFF0);
    set(0x29, R(&QVDIG_DATA_SetPLLFilterType), 0x2F0);
    set(0x2A, R(&QVDIG_DATA_GetPLLFilterType), 0x3F0);
    set(0x37, R(&QVDIG_DATA_SetBlackLevelValue), 0x3F0);
    set(0x38, R(&QVDIG_DATA_GetBlackLevelValue), 0x3F0);
    set(0x39, R(&QVDIG_DATA_SetWhiteLevelValue), 0x3F0);
    set(0x3A, R(&QVDIG_DATA_GetWhiteLevelValue), 0x3F0);
    set(0x3B, R(&QVDIG_DATA_GetVideoDefaults), 0x3FFFF0);
    set(0x3C, R(&QVDIG_DATA_GetNumberOfInputs), 0x3F0);
    set(0x3D, R(&QVDIG_DATA_GetInputFormat), 0xEF0);
    set(0x3E, R(&QVDIG_DATA_SetInput), 0x2F0);
    set(0x3F, R(&QVDIG_DATA_GetInput), 0x3F0);
    set(0x40, R(&QVDIG_DATA_SetInputStandard), 0x2F0);
    set(0x44, R(&QVDIG_DATA_SetCompression), 0xFFBF0);
    set(0x45, R(&QVDIG_DATA_CompressOneFrameAsync), 0xF0);
    set(0x46, R(&QVDIG_DATA_CompressDone), 0x3FFF0);
    set(0x47, R(&QVDIG_DATA_ReleaseCompressBuffer), 0x3F0);
    set(0x48, R(&QVDIG_DATA_GetImageDescription), 0x3F0);
    set(0x49, R(&QVDIG_DATA_ResetCompressSequence), 0xF0);
    set(0x4A, R(&QVDIG_DATA_SetCompressionOnOff), 0x1F0);
    set(0x4B, R(&QVDIG_DATA_GetCompressionTypes), 0x3F0);
    set(0x4C, R(&QVDIG_DATA_SetTimeBase), 0x3F0);
    set(0x4D, R(&QVDIG_DATA_SetFrameRate), 0x3F0);
    set(0x4E, R(&QVDIG_DATA_GetDataRate), 0x3FF0);
    set(0x51, R(&QVDIG_DATA_GetPreferredTimeScale), 0x3F0);
    set(0x54, R(&QVDIG_DATA_SetDataRate), 0x3F0);
    set(0x55, R(&QVDIG_DATA_GetTimeCode), 0x3FF0);
    set(0x58, R(&QVDIG_DATA_GetCompressionTime), 0xFFBF0);
    set(0x5B, R(&QVDIG_DATA_GetPreferredImageDimensions), 0xFF0);
    set(0x5C, R(&QVDIG_DATA_GetInputName), 0xFF0);
    set(0x5E, R(&QVDIG_DATA_GetDeviceNameAndFlags), 0xFF0);
    set(0x5F, R(&QVDIG_DATA_CaptureStateChanging), 0x3F0);
    set(0x60, R(&QVDIG_DATA_GetUniqueIDs), 0xFF0);
    set(0x61, R(&QVDIG_DATA_SelectUniqueIDs), 0xFF0);
    return table;
}

}  // namespace

const tagQVDIG_DATA &QVDIG_DATA_Table() {
    // Built on first use; a function-local static is initialised only once, even when the first
    // calls race.
    static const tagQVDIG_DATA table = MakeTable();
    return table;
}

intptr_t QVDIG_DATA_FindRoutineUPP(long selector, ProcInfoType *layout) {
    const tagQVDIG_DATA &table = QVDIG_DATA_Table();
    const tagQVDIG_DATA_Entry *entry = nullptr;
    if (selector < 0) {
        // Negative selectors index from the end: -4 maps to 0 (Version) and -1 maps to 3 (Open). A
        // selector of -5 or lower gives a negative index and no entry.
        const long index = selector + tagQVDIG_DATA::kNegativeCount;
        if (index < 0) return 0;
        entry = &table.negative[index];
    } else {
        // Non-negative selectors carry a range in the high byte and an index in the low byte. Only
        // range 0 with an index under 98 exists, so 0x61 is the last selector and 0x0101 has no
        // entry.
        if (selector > 0xFFFF) return 0;
        const long range = selector >> 8;
        const long index = selector & 0xFF;
        if (range != 0 || index >= tagQVDIG_DATA::kRange0Count) return 0;
        entry = &table.range0[index];
    }
    // The layout is written only when an entry is found; callers preset it to 0.
    if (layout != nullptr) *layout = entry->layout;
    return entry->routine;
}

ComponentResult QVDIG_DATA_ComponentDispatch(ComponentParameters *params, Handle storage) {
    if (params == nullptr) return paramErr;
    ProcInfoType layout = 0;
    const intptr_t routine = QVDIG_DATA_FindRoutineUPP(params->what, &layout);
    // Order matters: the markers are negative numbers and must be caught before the value is cast
    // to a function pointer.
    if (routine == 0) return badComponentSelector;
    if (routine == kQVDigNoErr) return noErr;
    // An entry with a routine but layout 0 is refused instead of being called with no parameter
    // description.
    if (routine == kQVDigUnimplemented || layout == 0) return badComponentSelector;
    // The routine is called with the storage handle first and the parameters of params unpacked as
    // the layout code describes.
    return CallComponentFunctionWithStorageProcInfo(storage, params, reinterpret_cast<ProcPtr>(routine), layout);
}

// ---- Class factory ---------------------------------------------------------------------------

const char *sIncludeList[10] = {
    "com.tarvex.Ocellix.FREE", "com.tarvex.Pointel.Free", "com.tarvex.Pointel.Free.MAS",
    "com.tarvex.Pointel",      "com.tarvex.Pointel.Studio", "com.tarvex.Pointel.MAS",
    "com.tarvex.Fizzbo.MAS",   "com.tarvex.Lumora2",        "com.tarvex.Brisko",
    nullptr,
};

CoreBundleyes::CoreBundleyes(const char *const *list, CFStringRef mainIdentifier)
    : mList(list), mMainIdentifier(CFHolder<CFStringRef>::retain(mainIdentifier)) {}

CoreBundleyes::~CoreBundleyes() = default;

bool CoreBundleyes::IsMainMember() const {
    // Without an identifier or a list, nothing is a member.
    if (!mMainIdentifier || mList == nullptr) return false;
    for (const char *const *entry = mList; *entry != nullptr; ++entry) {
        // Each entry is read as UTF-8; an entry that cannot be converted is skipped, not treated
        // as a match.
        const auto name = CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(nullptr, *entry, kCFStringEncodingUTF8));
        if (!name) continue;
        // Letter case is ignored: a host identifier of a.b.App matches an entry a.b.app.
        if (CFStringCompare(name.get(), mMainIdentifier.get(), kCFCompareCaseInsensitive) == kCFCompareEqualTo)
            return true;
    }
    return false;
}

namespace {

// "CFBundleIdentifier" of the main bundle's Contents/Info.plist (at most 1 MiB); null when
// the program has no bundle, no Info.plist or no identifier.
CFStringRef CopyMainBundleIdentifier() {
    CFBundleRef main = CFBundleGetMainBundle();
    // Without a main bundle the URL is null, which ends the lookup.
    const auto url = CFHolder<CFURLRef>::adopt(main != nullptr ? CFBundleCopyBundleURL(main) : nullptr);
    if (!url) return nullptr;
    UInt8 path[4096];
    // Fills path with the bundle's file-system path, resolved against its base; the call fails
    // when the path does not fit.
    if (!CFURLGetFileSystemRepresentation(url.get(), true, path, sizeof path - 32)) return nullptr;
    std::string file = reinterpret_cast<const char *>(path);
    file += "/Contents/Info.plist";
    FILE *stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) return nullptr;
    std::vector<UInt8> bytes;
    UInt8 chunk[4096];
    size_t got;
    // Reading stops once more than 1 MiB has been collected, so a larger file ends up above the
    // limit and is refused below instead of being read whole.
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0 && bytes.size() <= (1u << 20))
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(stream);
    // An empty or oversized file gives null.
    if (bytes.empty() || bytes.size() > (1u << 20)) return nullptr;
    const auto data = CFHolder<CFDataRef>::adopt(CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size())));
    const auto list = CFHolder<CFPropertyListRef>::adopt(
        data ? CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr) : nullptr);
    // The top level must be a dictionary.
    if (!list || CFGetTypeID(list.get()) != CFDictionaryGetTypeID()) return nullptr;
    const void *value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(list.get()), CFSTR("CFBundleIdentifier"));
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID() ||
        CFStringGetLength(static_cast<CFStringRef>(value)) == 0)
        return nullptr;
    // The dictionary is released when list goes out of scope, so the string is retained first.
    // release() then hands that reference to the caller, who owns it.
    return CFHolder<CFStringRef>::retain(static_cast<CFStringRef>(value)).release();
}

}  // namespace

const CoreBundleyes &CoreBundleyes::Shared() {
    // Made once and not deleted in this code, so the returned reference stays valid. The
    // identifier holder drops its own reference at the end of the lambda, after the constructor
    // has retained the string.
    static const CoreBundleyes *shared = [] {
        const auto identifier = CFHolder<CFStringRef>::adopt(CopyMainBundleIdentifier());
        return new CoreBundleyes(sIncludeList, identifier.get());
    }();
    return *shared;
}

namespace {

// A try-lock: a second open finds it set and fails at once instead of waiting.
std::atomic_flag sFactoryLock = ATOMIC_FLAG_INIT;
// Raised for the length of a factory call and read by OpensUnderWay.
std::atomic<int> sFactoryCount{0};

}  // namespace

namespace QVDigComponent {

bool StandardCameraGate() {
    // Checked left to right, so the bundle identifier is only read, and Shared only built, when
    // the first two checks pass.
    return QVDigIsLoadable::IsLoadableMacCameraEntitlement() && QVDigIsLoadable::IsLoadableMountainLionOrNewer() &&
           CoreBundleyes::Shared().IsMainMember();
}

int OpensUnderWay() { return sFactoryCount.load(); }

}  // namespace QVDigComponent

QVDigStorage *QVDigBaseClass::ClassFactory(ComponentInstance self) {
    (void)self;
    // A host that may not load the component gets null before the lock is touched.
    if (!QVDigComponent::HostMayLoad()) return nullptr;
    // The acquire pairs with the release at the end, so a later open sees the earlier open's
    // writes.
    if (sFactoryLock.test_and_set(std::memory_order_acquire)) return nullptr;
    QVDigStorage *result = nullptr;
    // The digitizer is made only by the call that raised the count from 0.
    if (sFactoryCount.fetch_add(1) == 0) {
        try {
            QVDigDeviceBase *digitizer = QVDigComponent::NewDigitizer();
            // The result is the storage the digitizer hands out; a null digitizer gives null.
            if (digitizer != nullptr) result = digitizer->Storage();
        } catch (const std::exception &e) {
            CFRequiredPrintf("Exception:%s\n", e.what());
            result = nullptr;
        }
    }
    // The count and the lock are restored on every path that reaches this point, so the next open
    // can proceed.
    sFactoryCount.fetch_sub(1);
    sFactoryLock.clear(std::memory_order_release);
    return result;
}
