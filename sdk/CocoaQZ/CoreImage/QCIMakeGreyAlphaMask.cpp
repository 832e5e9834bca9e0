/*
 * Class operations of the make-grey mask filter: the statics forward this class's name or type to
 * the shared helpers, and its kernel text is the matching QCIDynamicFilterSources function.
 */
#include "QCIMakeGreyAlphaMask.h"

#include <CocoaGL/QCIDynamicFilterSources.h>

std::string QCIMakeGreyAlphaMask::dynamicFilterClassName() { return "QCIMakeGreyAlphaMask"; }

std::string QCIMakeGreyAlphaMask::dynamicFilterDisplayName() { return displayNameOf(dynamicFilterClassName()); }

const char *QCIMakeGreyAlphaMask::dynamicFilterSourceCode() { return QCIMakeGreyAlphaMask_dynamicFilterSourceCode(); }

bool QCIMakeGreyAlphaMask::dynamicFilterRegisterClass() { return registerClass<QCIMakeGreyAlphaMask>(); }

CIFilterRef QCIMakeGreyAlphaMask::filterWithDefaults() { return filterWithDefaultsOf(dynamicFilterClassName()); }

CIKernelRef QCIMakeGreyAlphaMask::dynamicFilterKernel() {
    // Built once, thread-safely, on first use; a failed compile stays null for good.
    static const CIKernelRef kernel = dynamicFilterKernelWithSourceCode(dynamicFilterSourceCode());
    return kernel;
}

CIKernelRef QCIMakeGreyAlphaMask::imageFilterKernel() const { return dynamicFilterKernel(); }
