/*
 * Forwards four IOSurface use-count calls to functions found by name in a framework handle. The
 * one-argument forms use the process-wide handle, and the two-argument forms take any handle. Each
 * call first rejects a null surface, then loads the framework if it is not loaded, then looks its
 * function up again.
 */
#include "UIOSurfaceAPI.h"

namespace {

// The function of that name in the framework, loading it first when needed; null when the
// framework does not load or lacks the function.
template <typename Function>
Function Lookup(T_CFBaseDLL<I_CFBundleDLL> &framework, CFStringRef name) {
    // The framework is loaded only when not loaded yet. A failed load answers null, so the caller
    // skips the call.
    if (!framework.IsFrameworkLoaded() && !framework.LoadSystemFramework()) return nullptr;
    return reinterpret_cast<Function>(framework.FunctionPointerForName(name));
}

}  // namespace

T_CFBaseDLL<I_CFBundleDLL> &UIOSurfaceAPI::IOSurfaceFramework() {
    // The heap object is never deleted, so no destructor runs at exit. The static is initialised
    // once even under concurrent first calls.
    static T_CFBaseDLL<I_CFBundleDLL> *sIOSurface = new T_CFBaseDLL<I_CFBundleDLL>(CFSTR("IOSurface.framework"));
    return *sIOSurface;
}

void UIOSurfaceAPI::surfaceIncrementUseCount(IOSurfaceRef surface) {
    surfaceIncrementUseCount(IOSurfaceFramework(), surface);
}

void UIOSurfaceAPI::surfaceDecrementUseCount(IOSurfaceRef surface) {
    surfaceDecrementUseCount(IOSurfaceFramework(), surface);
}

int32_t UIOSurfaceAPI::surfaceGetUseCount(IOSurfaceRef surface) { return surfaceGetUseCount(IOSurfaceFramework(), surface); }

bool UIOSurfaceAPI::surfaceIsInUse(IOSurfaceRef surface) { return surfaceIsInUse(IOSurfaceFramework(), surface); }

void UIOSurfaceAPI::surfaceIncrementUseCount(T_CFBaseDLL<I_CFBundleDLL> &framework, IOSurfaceRef surface) {
    // A null surface returns before the framework is even loaded.
    if (surface == nullptr) return;
    if (auto function = Lookup<void (*)(IOSurfaceRef)>(framework, CFSTR("IOSurfaceIncrementUseCount")))
        function(surface);
}

void UIOSurfaceAPI::surfaceDecrementUseCount(T_CFBaseDLL<I_CFBundleDLL> &framework, IOSurfaceRef surface) {
    if (surface == nullptr) return;
    if (auto function = Lookup<void (*)(IOSurfaceRef)>(framework, CFSTR("IOSurfaceDecrementUseCount")))
        function(surface);
}

int32_t UIOSurfaceAPI::surfaceGetUseCount(T_CFBaseDLL<I_CFBundleDLL> &framework, IOSurfaceRef surface) {
    if (surface == nullptr) return 0;
    auto function = Lookup<int32_t (*)(IOSurfaceRef)>(framework, CFSTR("IOSurfaceGetUseCount"));
    // A missing function answers 0, the same as a real count of zero.
    return function != nullptr ? function(surface) : 0;
}

bool UIOSurfaceAPI::surfaceIsInUse(T_CFBaseDLL<I_CFBundleDLL> &framework, IOSurfaceRef surface) {
    if (surface == nullptr) return false;
    auto function = Lookup<Boolean (*)(IOSurfaceRef)>(framework, CFSTR("IOSurfaceIsInUse"));
    // Any nonzero Boolean from the framework becomes true.
    return function != nullptr && function(surface);
}
