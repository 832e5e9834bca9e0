/*
 * Base behaviour of the in-house kernel filters. Class operations are statics that subclasses
 * redeclare, and they share protected helpers that take the class name or type. outputImage
 * reaches the subclass's kernel through the virtual imageFilterKernel. A class must be registered
 * with dynamicFilterRegisterClass before filterWithDefaults can find it.
 */
#include "QCIDynamicImageFilter.h"

std::string QCIDynamicImageFilter::dynamicFilterClassName() { return "QCIDynamicImageFilter"; }

std::string QCIDynamicImageFilter::displayNameOf(const std::string &className) { return className + " Image Unit"; }

std::string QCIDynamicImageFilter::dynamicFilterDisplayName() { return displayNameOf(dynamicFilterClassName()); }

std::vector<std::string> QCIDynamicImageFilter::dynamicFilterCategories() {
    return {kCICategoryVideo, kCICategoryStillImage, kCICategoryInterlaced, kCICategoryNonSquarePixels};
}

const char *QCIDynamicImageFilter::dynamicFilterSourceCode() {
    return "kernel vec4 QCIDynamicImageFilter(sampler inputImage)\r\n"
           "{\r\n"
           "\treturn sample(inputImage, samplerCoord(inputImage));\r\n"
           "}\r\n";
}

std::vector<CIInputAttributes> QCIDynamicImageFilter::dynamicFilterCustomAttributes() { return {}; }

bool QCIDynamicImageFilter::dynamicFilterRegisterClass() { return registerClass<QCIDynamicImageFilter>(); }

// filterWithName answers null for an unknown name, so setDefaults runs only on a filter that was
// made.
CIFilterRef QCIDynamicImageFilter::filterWithDefaultsOf(const std::string &className) {
    CIFilterRef filter = CIFilter::filterWithName(className);
    if (filter) filter->setDefaults();
    return filter;
}

CIFilterRef QCIDynamicImageFilter::filterWithDefaults() { return filterWithDefaultsOf(dynamicFilterClassName()); }

CIKernelRef QCIDynamicImageFilter::dynamicFilterKernelWithSourceCode(const char *source) {
    if (source == nullptr) return nullptr;
    // A text can hold several kernels; only the first is used and the rest are dropped.
    std::vector<CIKernelRef> kernels = CIKernel::kernelsWithString(source);
    return kernels.empty() ? nullptr : kernels.front();
}

CIKernelRef QCIDynamicImageFilter::dynamicFilterKernel() {
    // Initialised once, thread-safely, at the first call; a failed compile leaves null for the
    // rest of the process.
    static const CIKernelRef kernel = dynamicFilterKernelWithSourceCode(dynamicFilterSourceCode());
    return kernel;
}

CIKernelRef QCIDynamicImageFilter::imageFilterKernel() const { return dynamicFilterKernel(); }

CIInputAttributes QCIDynamicImageFilter::inputImageAttributes() {
    CIInputAttributes image;
    image.key = kCIInputImageKey;
    image.className = "CIImage";
    return image;
}

std::vector<CIInputAttributes> QCIDynamicImageFilter::customAttributes() const {
    // This calls this class's static dynamicFilterCustomAttributes, not a subclass's, so a
    // subclass with inputs of its own must override customAttributes as well.
    std::vector<CIInputAttributes> attributes{inputImageAttributes()};
    for (CIInputAttributes &a : dynamicFilterCustomAttributes()) attributes.push_back(std::move(a));
    return attributes;
}

CIImageRef QCIDynamicImageFilter::outputImage() const {
    CIImageRef image = inputImage();
    CIKernelRef kernel = imageFilterKernel();
    if (!image || !kernel) return nullptr;
    CIApplyOptions options;
    options.definition = image->definition();
    // One argument, matching the single sampler of this class's kernel source; the output covers
    // the input image's definition.
    return kernel->apply({CISampler(image)}, options);
}
