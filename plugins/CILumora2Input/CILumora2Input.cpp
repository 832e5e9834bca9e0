/*
 * Serves a generator filter whose output is the latest shared camera frame, or a placeholder image
 * from the unit's bundle when there is none. The host's writes to the clock key drive it: setValue
 * makes the camera buffer connect the sharing client on first use and copies the client's current
 * image into a cache under mCachedImageLock, which outputImage reads. The bundle is found from the
 * path of the loaded executable through dladdr, and both the placeholder and the kernel text are
 * read from its resources. Loading registers the filter only when the entitlement gate passes.
 */
#include "CILumora2Input.h"

#include "IOSurfaceSharingClientQuartz.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreX/CoreMachDebugLog.h>
#include <CoreX/UCodeEntitlements.h>
#include <ImageIO/CGImageSource.h>

#include <dlfcn.h>

#include <cfloat>
#include <fstream>
#include <sstream>

namespace {

// The file of a resource of the unit's bundle ("" when there is none).
std::string ResourcePath(const char *name, const char *type) {
    // When the executable does not sit in a .plugin bundle, bundlePath answers "" and so does
    // every resource lookup, which callers treat as a missing resource.
    const std::string bundle = CILumora2Input::bundlePath();
    if (bundle.empty()) return {};
    const auto bundleURL = CFHolder<CFURLRef>::adopt(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bundle.data()), CFIndex(bundle.size()), true));
    const auto bundleRef =
        CFHolder<CFBundleRef>::adopt(bundleURL ? CFBundleCreate(kCFAllocatorDefault, bundleURL.get()) : nullptr);
    if (!bundleRef) return {};
    const auto nameText =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8));
    const auto typeText =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(kCFAllocatorDefault, type, kCFStringEncodingUTF8));
    const auto url =
        CFHolder<CFURLRef>::adopt(CFBundleCopyResourceURL(bundleRef.get(), nameText.get(), typeText.get(), nullptr));
    // A resource path longer than the 4096-byte buffer makes the conversion fail, and it is then
    // reported as absent.
    char buffer[4096];
    if (url && CFURLGetFileSystemRepresentation(url.get(), true, reinterpret_cast<UInt8 *>(buffer), sizeof buffer))
        return buffer;
    return {};
}

std::string ReadText(const std::string &path) {
    if (path.empty()) return {};
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // The copy goes through the file's buffer, so the file's state shows only whether the open
    // succeeded; an unopened file and an empty file both answer "".
    return file ? text.str() : std::string();
}

// The placeholder: the first image resource named "CILumora2Input" that decodes.
CIImageRef LoadPlaceholder() {
    // Types are tried in this order and the first one that reads and decodes wins: an unreadable
    // png beside a good tiff gives the tiff.
    for (const char *type : {"png", "tiff", "jpg"}) {
        const std::string bytes = ReadText(ResourcePath(kCILumora2InputFilterName, type));
        if (bytes.empty()) continue;
        const auto data = CFHolder<CFDataRef>::adopt(
            CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size())));
        const auto source =
            CFHolder<CGImageSourceRef>::adopt(data ? CGImageSourceCreateWithData(data.get(), nullptr) : nullptr);
        const auto image =
            CFHolder<CGImageRef>::adopt(source ? CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr) : nullptr);
        CIImageRef result = image ? CIImage::imageWithCGImage(image.get()) : nullptr;
        if (result != nullptr) return result;
    }
    // With no placeholder, outputImage answers null until a camera frame has been cached.
    CoreMachDebugLogString("CILumora2Input: the placeholder image resource is missing or unreadable\n");
    return nullptr;
}

}  // namespace

// ---- The camera buffer ------------------------------------------------------------------

CILumora2Input_VSharedCameraBuffer::CILumora2Input_VSharedCameraBuffer() = default;

// The client is disconnected only if this buffer connected it, and under mMutex, so teardown
// cannot interleave with a connect in readCurrentCameraFrame.
CILumora2Input_VSharedCameraBuffer::~CILumora2Input_VSharedCameraBuffer() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mClientConnected) {
        IOSurfaceSharingClientQuartz::disconnect();
        mClientConnected = false;
    }
}

bool CILumora2Input_VSharedCameraBuffer::canLoadPlugInGivenHostApplicationRestrictions() {
    return canLoadPlugInGivenEntitlements(UCodeEntitlements::sEntitlements());
}

bool CILumora2Input_VSharedCameraBuffer::canLoadPlugInGivenEntitlements(const UCodeEntitlements &entitlements) {
    // Not sandboxed (before the sandbox existed, or without a true sandbox entitlement), or
    // without entitlements at all.
    return entitlements.HasAccessToAllEntitlements();
}

// The connection is made once and lazily; frames arrive on their own, so true here does not mean a
// new frame exists, and the image fetched next may be old or null.
bool CILumora2Input_VSharedCameraBuffer::readCurrentCameraFrame() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mClientConnected) {
        IOSurfaceSharingClientQuartz::connect();
        mClientConnected = true;
    }
    return true;
}

// Not under mMutex: it answers whatever image the sharing client holds at this moment.
CIImageRef CILumora2Input_VSharedCameraBuffer::fastestCoreImage() { return IOSurfaceSharingClientQuartz::currentImage(); }

bool CILumora2Input_VSharedCameraBuffer::clientConnected() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mClientConnected;
}

// ---- The filter -------------------------------------------------------------------------

CILumora2Input::CILumora2Input()
    : mCameraBuffer(std::make_unique<CILumora2Input_VSharedCameraBuffer>()), mNoCameraImage(LoadPlaceholder()) {
    // The answer is dropped here; the call makes the first construction do the one-time resource
    // read and kernel parse.
    bundleKernel();
}

CILumora2Input::~CILumora2Input() = default;

bool CILumora2Input::canLoadClassInRuntimeEnvironment() {
    return CILumora2Input_VSharedCameraBuffer::canLoadPlugInGivenHostApplicationRestrictions();
}

void CILumora2Input::registerFilter() {
    CIFilter::registerFilterName(
        kCILumora2InputFilterName, [](const std::string &) -> CIFilterRef { return std::make_shared<CILumora2Input>(); },
        CIFilterClassAttributes{"Lumora Camera", {kCICategoryGenerator, kCICategoryVideo, kCICategoryStillImage}});
}

void CILumora2Input::setValue(const CIFilterValue &value, const std::string &key) {
    // The base keeps its own copy of the value: the host may read the clock back at any time.
    CIFilter::setValue(value, key);
    // Only the clock key pulls a frame; any other key is just stored by the base.
    if (key != kCILumora2InputClockKey) return;
    if (mCameraBuffer->readCurrentCameraFrame()) {
        // The image is fetched before mCachedImageLock is taken, so the sharing client is never
        // called while the filter's lock is held.
        CIImageRef image = mCameraBuffer->fastestCoreImage();
        std::lock_guard<std::mutex> lock(mCachedImageLock);
        mCachedCameraImage = std::move(image);
    }
}

CIImageRef CILumora2Input::cachedCameraImage() const {
    std::lock_guard<std::mutex> lock(mCachedImageLock);
    return mCachedCameraImage;
}

CIImageRef CILumora2Input::outputImage() const {
    CIImageRef image = cachedCameraImage();
    return image != nullptr ? image : mNoCameraImage;
}

// One attribute, the clock: a time with default 0, minimum 0 and no practical upper slider bound.
std::vector<CIInputAttributes> CILumora2Input::customAttributes() const {
    CIInputAttributes clock;
    clock.key = kCILumora2InputClockKey;
    clock.className = "NSNumber";
    clock.type = kCIAttributeTypeTime;
    clock.identity = 0;
    clock.defaultValue = 0.0;
    clock.min = 0;
    clock.sliderMin = 0;
    clock.sliderMax = DBL_MAX;
    return {clock};
}

CIKernelRef CILumora2Input::bundleKernel() {
    // The static is set once per process, failure included: a missing or unparsable kernel
    // resource stays null for the life of the process.
    static const CIKernelRef kernel = [] {
        const std::string text = ReadText(ResourcePath("CIKernel", "cikernel"));
        if (text.empty()) return CIKernelRef();
        auto kernels = CIKernel::kernelsWithString(text);
        return kernels.empty() ? CIKernelRef() : kernels.front();
    }();
    return kernel;
}

std::string CILumora2Input::bundlePath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&CILumora2Input::bundlePath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    // <bundle>.plugin/Contents/Linux/<executable>
    std::string path = info.dli_fname;
    // Three path components are stripped: /x/Unit.plugin/Contents/Linux/Unit becomes
    // /x/Unit.plugin. A path too shallow (no slash left, or only the root one) gives "".
    for (int i = 0; i < 3; ++i) {
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0) return {};
        path.erase(slash);
    }
    const std::string extension = ".plugin";
    // The remaining path must end in ".plugin" with at least one character before it.
    if (path.size() <= extension.size() || path.compare(path.size() - extension.size(), extension.size(), extension) != 0)
        return {};
    return path;
}

// ---- The principal class ----------------------------------------------------------------

bool CILumora2InputLoader::load(void *) {
    // The gate runs before registration, so in a host that fails it the filter name is never
    // registered.
    if (!CILumora2Input::canLoadClassInRuntimeEnvironment()) {
        CoreMachDebugLogString("CILumora2Input: not loaded in a sandboxed host\n");
        return false;
    }
    CILumora2Input::registerFilter();
    return true;
}
