// Images from outside data and named images: the readers of NSImage.
#include <AppKit/NSImage.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGPDFPage.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// poppler takes a document whose header lies in its first 1024 bytes.
bool LooksLikePDF(const QByteArray &data) { return data.left(1024).contains("%PDF-"); }

// Draws the PDF's first page through CoreGraphics into a new 8-bit RGBA bitmap, one pixel per
// point of its crop box rounded up. It answers null when the document does not open, has no first
// page, or the box rounds to below 1 or above kMaxPDFPixels on a side. For example, a 100.2 x 50
// point box gives a 101 x 50 pixel bitmap, while the image and its representation keep the size
// 100.2 x 50 points.
std::shared_ptr<NSImage> ImageFromPDF(const QByteArray &data) {
    CFDataRef bytes = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(data.constData()), data.size());
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(bytes);
    CFRelease(bytes);
    CGPDFDocumentRef document = CGPDFDocumentCreateWithProvider(provider);
    CGDataProviderRelease(provider);
    if (document == nullptr) return nullptr;
    std::shared_ptr<NSImage> image;
    CGPDFPageRef page = CGPDFDocumentGetPage(document, 1);
    const CGRect box = page ? CGPDFPageGetBoxRect(page, kCGPDFCropBox) : CGRectNull;
    const double width = std::ceil(box.size.width), height = std::ceil(box.size.height);
    if (page != nullptr && !CGRectIsNull(box) && width >= 1 && height >= 1 && width <= NSImage::kMaxPDFPixels &&
        height <= NSImage::kMaxPDFPixels) {
        // Null data gives the representation zeroed bytes of its own, so whatever the page leaves
        // undrawn stays transparent. Its format flags 0 (alpha last, premultiplied) match
        // kCGImageAlphaPremultipliedLast below, and the context is handed the representation's own
        // bytes per row so both read rows the same way.
        auto rep = NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, long(width), long(height), 8, 4, true, false,
                                                              NSDeviceRGBColorSpace, NSBitmapFormat(0), 0, 0);
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        CGContextRef context =
            rep ? CGBitmapContextCreate(rep->bitmapData(), size_t(width), size_t(height), 8, size_t(rep->bytesPerRow()),
                                        space, kCGImageAlphaPremultipliedLast)
                : nullptr;
        CGColorSpaceRelease(space);
        if (context != nullptr) {
            // Moves the crop box's corner to the bitmap's origin, so a box that does not start at
            // (0, 0) still fills the bitmap instead of being cut off.
            CGContextTranslateCTM(context, -box.origin.x, -box.origin.y);
            CGContextDrawPDFPage(context, page);
            CGBitmapContextWillAccessData(context);
            CGContextRelease(context);
            rep->setSize(NSMakeSize(box.size.width, box.size.height));
            image = std::make_shared<NSImage>(NSMakeSize(box.size.width, box.size.height));
            image->addRepresentation(std::move(rep));
        }
    }
    CGPDFDocumentRelease(document);
    return image;
}

// Decodes with whichever Qt image reader recognises the bytes themselves, since there is no file
// name to judge by. Null when no reader claims them or the decode fails, which lets imageWithData
// go on to try PDF. QBuffer needs a non-const array, hence the copy.
std::shared_ptr<NSImage> ImageFromQtReader(const QByteArray &data) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return nullptr;
    const QImage picture = reader.read();
    return picture.isNull() ? nullptr : NSImage::imageWithQImage(picture);
}

// The process-wide registry of named images; every read or write of `images` happens under `lock`.
struct NamedImages {
    std::mutex lock;
    QHash<QString, std::shared_ptr<NSImage>> images;
};

NamedImages &Named() {
    static NamedImages *named = new NamedImages;  // outlives every late lookup at exit
    return *named;
}

// The main bundle's resources folder as a local path; empty when there is no such URL or its path
// does not fit in PATH_MAX bytes.
QString ResourcesFolder() {
    CFURLRef url = CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle());
    if (url == nullptr) return QString();
    UInt8 path[PATH_MAX];
    const bool ok = CFURLGetFileSystemRepresentation(url, true, path, sizeof path);
    CFRelease(url);
    return ok ? QString::fromLocal8Bit(reinterpret_cast<const char *>(path)) : QString();
}

std::shared_ptr<NSImage> ResourceImage(const QString &name) {
    // A name is a file of the folder itself, never a path leading elsewhere.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) return nullptr;
    const QString folder = ResourcesFolder();
    if (folder.isEmpty()) return nullptr;
    const QDir resources(folder);
    QStringList candidates{name};
    // Extensions are tried only for a name without one: "icon" tries icon, then icon.png, icon.pdf
    // and so on, while "icon.png" tries only itself. A candidate that exists but does not decode
    // passes on to the next.
    if (QFileInfo(name).suffix().isEmpty())
        for (const char *extension : {"png", "pdf", "tiff", "tif", "jpg", "jpeg"})
            candidates << name + QLatin1Char('.') + QLatin1String(extension);
    for (const QString &candidate : candidates) {
        const QFileInfo file(resources.filePath(candidate));
        if (file.isFile())
            if (auto image = NSImage::imageWithContentsOfFile(file.filePath())) return image;
    }
    return nullptr;
}

}  // namespace

// Qt's readers come first; a PDF is tried only when they fail and "%PDF-" appears within the first
// 1024 bytes.
std::shared_ptr<NSImage> NSImage::imageWithData(const QByteArray &data) {
    if (data.isEmpty()) return nullptr;
    if (auto image = ImageFromQtReader(data)) return image;
    return LooksLikePDF(data) ? ImageFromPDF(data) : nullptr;
}

NSImage::FileRead NSImage::readPictureFile(const QString &path, qint64 maxBytes, QByteArray &bytes) {
    bytes.clear();
    if (path.isEmpty()) return FileRead::kUnreadable;
    // Opened without waiting (a FIFO's open waits for a writer), then judged by what it is.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return FileRead::kUnreadable;
    struct stat info {};
    FileRead result = FileRead::kRead;
    if (::fstat(fd, &info) != 0) result = FileRead::kUnreadable;
    else if (!S_ISREG(info.st_mode)) result = FileRead::kNotAFile;
    else if (info.st_size > maxBytes) result = FileRead::kTooLarge;
    if (result == FileRead::kRead) {
        // A byte more than its size is asked for: a file that grew since is read on, to the cap.
        bytes.resize(qsizetype(info.st_size) + 1);
        qsizetype got = 0;
        while (result == FileRead::kRead) {
            if (got == bytes.size()) {
                if (got > maxBytes) result = FileRead::kTooLarge;
                else bytes.resize(std::min<qsizetype>(qsizetype(maxBytes) + 1, got * 2 + 1));
                continue;
            }
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n > 0) got += n;
            else if (n == 0) break;
            else if (errno != EINTR) result = FileRead::kUnreadable;
        }
        // A failed read leaves no partial bytes behind.
        bytes.resize(result == FileRead::kRead ? got : 0);
    }
    ::close(fd);
    return result;
}

std::shared_ptr<NSImage> NSImage::imageWithContentsOfFile(const QString &path) {
    QByteArray bytes;
    if (readPictureFile(path, kMaxFileBytes, bytes) != FileRead::kRead) return nullptr;
    return imageWithData(bytes);
}

std::shared_ptr<NSImage> NSImage::imageNamed(const QString &name) {
    if (name.isEmpty()) return nullptr;
    {
        std::lock_guard<std::mutex> guard(Named().lock);
        // The lock is dropped before the resource file is read, so other lookups do not wait on
        // the disk. Two threads may then load the same name at once.
        if (auto found = Named().images.value(name)) return found;
    }
    std::shared_ptr<NSImage> image = ResourceImage(name);
    if (image == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(Named().lock);
    auto &slot = Named().images[name];
    if (slot == nullptr) slot = std::move(image);  // a registration meanwhile wins
    return slot;
}

// Holds the image under the name, replacing any image there; the image's own mName is left as it
// is.
bool NSImage::setName(const QString &name, std::shared_ptr<NSImage> image) {
    if (name.isEmpty()) return false;
    std::lock_guard<std::mutex> guard(Named().lock);
    if (image)
        Named().images.insert(name, std::move(image));
    else
        Named().images.remove(name);
    return true;
}

void NSImage::setName(const QString &name) {
    // Empty when the image is not held by a shared_ptr: the name is then kept on the image but not
    // registered.
    std::shared_ptr<NSImage> self = weak_from_this().lock();
    std::lock_guard<std::mutex> guard(Named().lock);
    if (!mName.isEmpty()) {
        const auto held = Named().images.constFind(mName);
        // The old entry goes only if it still holds this image, so another image registered under
        // that name since stays registered.
        if (held != Named().images.constEnd() && held->get() == this) Named().images.erase(held);
    }
    mName = name;
    if (!name.isEmpty() && self) Named().images.insert(name, std::move(self));
}
