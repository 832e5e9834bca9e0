/*
 * Class operations of the invert-grey mask filter: each static passes this class's name or type to
 * the shared QCIDynamicImageFilter helpers, and the kernel text comes from the sources function
 * named after the class.
 */
#include "QCIInvertGreyAlphaMask.h"

#include <CocoaGL/QCIDynamicFilterSources.h>

std::string QCIInvertGreyAlphaMask::dynamicFilterClassName() { return "QCIInvertGreyAlphaMask"; }

std::string QCIInvertGreyAlphaMask::dynamicFilterDisplayName() { return displayNameOf(dynamicFilterClassName()); }

const char *QCIInvertGreyAlphaMask::dynamicFilterSourceCode() { return QCIInvertGreyAlphaMask_dynamicFilterSourceCode(); }

bool QCIInvertGreyAlphaMask::dynamicFilterRegisterClass() { return registerClass<QCIInvertGreyAlphaMask>(); }

CIFilterRef QCIInvertGreyAlphaMask::filterWithDefaults() { return filterWithDefaultsOf(dynamicFilterClassName()); }

CIKernelRef QCIInvertGreyAlphaMask::dynamicFilterKernel() {
    // Built once, thread-safely; a failed compile stays null.
    static const CIKernelRef kernel = dynamicFilterKernelWithSourceCode(dynamicFilterSourceCode());
    return kernel;
}

// Virtual, so the inherited outputImage uses this class's cached kernel.
CIKernelRef QCIInvertGreyAlphaMask::imageFilterKernel() const { return dynamicFilterKernel(); }
