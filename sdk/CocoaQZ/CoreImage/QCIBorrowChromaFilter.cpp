/*
 * Class operations of the borrow-chroma mask filter: each static passes this class's name or type
 * to the shared QCIDynamicImageFilter helpers, and the kernel text comes from the sources function
 * named after the class.
 */
#include "QCIBorrowChromaFilter.h"

#include <CocoaGL/QCIDynamicFilterSources.h>

std::string QCIBorrowChromaFilter::dynamicFilterClassName() { return "QCIBorrowChromaFilter"; }

std::string QCIBorrowChromaFilter::dynamicFilterDisplayName() { return displayNameOf(dynamicFilterClassName()); }

const char *QCIBorrowChromaFilter::dynamicFilterSourceCode() { return QCIBorrowChromaFilter_dynamicFilterSourceCode(); }

bool QCIBorrowChromaFilter::dynamicFilterRegisterClass() { return registerClass<QCIBorrowChromaFilter>(); }

CIFilterRef QCIBorrowChromaFilter::filterWithDefaults() { return filterWithDefaultsOf(dynamicFilterClassName()); }

CIKernelRef QCIBorrowChromaFilter::dynamicFilterKernel() {
    // Initialised once, thread-safely; a null from a failed compile is kept too.
    static const CIKernelRef kernel = dynamicFilterKernelWithSourceCode(dynamicFilterSourceCode());
    return kernel;
}

CIKernelRef QCIBorrowChromaFilter::imageFilterKernel() const { return dynamicFilterKernel(); }
