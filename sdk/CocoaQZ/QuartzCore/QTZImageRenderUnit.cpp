/*
 * Finds compositions by identifier and keeps a composition with an offscreen renderer playing it,
 * both guarded by one mutex shared with subclasses. setComposition builds the renderer at the size
 * the dynamic type reports, which is why it runs after construction. setRendererInputs lets an
 * optional delegate prepare that renderer before subclasses render. Getters copy the shared
 * pointers under the lock, and setQcrenderer destroys a replaced renderer only after unlocking.
 */
#include <CocoaQZ/QuartzCore/QTZImageRenderUnit.h>

#include <CoreFoundation/CFHolder.h>
#include <QuartzComposer/QCCompositionRepository.h>

#include <Carbon/Folders.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGColorSpace.h>
#include <Foundation/NSException.h>

#include <climits>
#include <filesystem>

namespace {

// The main bundle's resource `name`.qtz as a composition; null at any failing step.
QCCompositionRef BundleComposition(const std::string &name) {
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (!bundle) return nullptr;
    const auto resource =
        CFHolder<CFStringRef>::adopt(CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8));
    if (!resource) return nullptr;
    const auto url = CFHolder<CFURLRef>::adopt(CFBundleCopyResourceURL(bundle, resource.get(), CFSTR("qtz"), nullptr));
    if (!url) return nullptr;
    UInt8 path[PATH_MAX];
    // Fails when the path and its terminating byte do not fit in PATH_MAX bytes; the composition
    // is then not opened.
    const bool ok = CFURLGetFileSystemRepresentation(url.get(), true, path, sizeof path);
    return ok ? QCComposition::compositionWithFile(reinterpret_cast<const char *>(path)) : nullptr;
}

QString Describe(const QCCompositionRef &composition) {
    if (!composition) return QStringLiteral("(null)");
    const std::string &name = composition->attributes().name;
    // A composition whose attributes carry an empty name is logged as "<QCComposition>".
    return name.empty() ? QStringLiteral("<QCComposition>") : QString::fromStdString(name);
}

} // namespace

QTZImageRenderUnit::~QTZImageRenderUnit() {
    setDelegate(nullptr);
    setQccomposition(nullptr);
    setQcrenderer(nullptr);
}

QCCompositionRef QTZImageRenderUnit::compositionWithID(const std::string &identifier) {
    // Rejecting "/", ".." and embedded NUL keeps the identifier a single file name, so the last
    // lookup stays inside the Compositions folder.
    if (identifier.empty() || identifier.find('/') != std::string::npos ||
        identifier.find("..") != std::string::npos || identifier.find('\0') != std::string::npos)
        return nullptr;
    const size_t dot = identifier.rfind('.');
    // Only the last extension is dropped for the bundle lookup: "nothing.qtz" gives "nothing",
    // while ".qtz" (dot at 0) and "nothing" stay whole.
    const std::string name = dot == std::string::npos || dot == 0 ? identifier : identifier.substr(0, dot);
    if (QCCompositionRef composition = BundleComposition(name)) return composition;
    if (QCCompositionRef composition =
            QCCompositionRepository::sharedCompositionRepository().compositionWithIdentifier(identifier))
        return composition;
    std::string library;
    // Any error from the folder lookup ends the search with null.
    if (lumora::carbon::FolderPath(kLocalDomain, kDomainLibraryFolderType, library) != noErr) return nullptr;
    const std::string path = library + "/Compositions/" + identifier;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    return QCComposition::compositionWithFile(path);
}

void QTZImageRenderUnit::initWithComposition(QCCompositionRef composition, QTZImageRenderUnitDelegate *delegate) {
    setDelegate(delegate);
    // A null composition leaves the composition and renderer as they were.
    if (composition) setComposition(std::move(composition));
}

void QTZImageRenderUnit::setComposition(QCCompositionRef composition) {
    setQccomposition(composition);
    if (!composition) return;
    // The old renderer is released before the new one is made, so a failed or throwing creation
    // leaves the unit with none.
    setQcrenderer(nullptr);
    const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB));
    CGColorSpaceRef colorSpace = space.get();
    std::string error;
    try {
        std::shared_ptr<QCRenderer> renderer =
            QCRenderer::offScreenRendererWithSize(rendererSizePixels(), colorSpace, composition, &error);
        if (!renderer)
            NSLog(QStringLiteral("QTZImageRenderUnit::setComposition:%1\nexception:%2\n")
                      .arg(Describe(composition), QString::fromStdString(error)));
        setQcrenderer(std::move(renderer));
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("QTZImageRenderUnit::setComposition:%1\nexception:%2\n")
                  .arg(Describe(composition), exception.description()));
    }
}

bool QTZImageRenderUnit::setRendererInputs() {
    try {
        QTZImageRenderUnitDelegate *const target = delegate();
        // Without a delegate the inputs count as set.
        if (!target) return true;
        const std::shared_ptr<QCRenderer> current = qcrenderer();
        // current keeps the renderer alive for the whole delegate call even if another thread
        // replaces it; the delegate may receive null.
        return target->qtzImageRenderUnit(this, current.get());
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("QTZImageRenderUnit::setRendererInputs:exception:%1\n").arg(exception.description()));
        return false;
    }
}

QCCompositionRef QTZImageRenderUnit::qccomposition() const {
    // Copying under the lock gives the caller its own reference that a concurrent setter cannot
    // invalidate.
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mComposition;
}

void QTZImageRenderUnit::setQccomposition(QCCompositionRef composition) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mComposition = std::move(composition);
}

std::shared_ptr<QCRenderer> QTZImageRenderUnit::qcrenderer() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mRenderer;
}

void QTZImageRenderUnit::setQcrenderer(std::shared_ptr<QCRenderer> renderer) {
    std::shared_ptr<QCRenderer> old;
    {
        std::lock_guard<std::mutex> guard(mPropertyLock);
        old = std::exchange(mRenderer, std::move(renderer));
    }
    // The old renderer goes outside the lock (it makes its context current to delete its objects).
}
