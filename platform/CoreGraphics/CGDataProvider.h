// Data providers: a block of bytes that images and PDF documents read, never copied.
#pragma once

#include <CoreFoundation/CFData.h>
#include <CoreGraphics/CGBase.h>

typedef struct CGDataProvider *CGDataProviderRef;

// Called exactly once, when the last reference to the provider goes away.
typedef void (*CGDataProviderReleaseDataCallback)(void *info, const void *data, size_t size);

CFTypeID CGDataProviderGetTypeID(void);

// A provider over the caller's bytes. Null when data is null; the callback is then not
// called and the bytes stay the caller's.
CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData);
// Linux: a provider over bytes that may be behind a newer copy kept elsewhere in the process
// (the memory of a surface whose pixels wait in a texture). `prepare` (may be null) is called
// with `info` whenever the bytes are about to be read through the provider (an image over it
// drawn, CGDataProviderCopyData) and brings them up to date. `backing` (retained; may be null)
// is the object whose memory the bytes are, from their first byte: a layer that can read that
// object without the bytes asks for it (CGImageGetBackingObject). Otherwise as
// CGDataProviderCreateWithData.
typedef void (*CGDataProviderPrepareDataCallback)(void *info);
CGDataProviderRef CGDataProviderCreateWithBackedData(void *info, const void *data, size_t size, CFTypeRef backing,
                                                     CGDataProviderPrepareDataCallback prepare,
                                                     CGDataProviderReleaseDataCallback releaseData);
// A provider over the bytes of a CFData, which it retains. Null for null data.
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
void CGDataProviderRelease(CGDataProviderRef provider);

// A new CFData holding a copy of the bytes at this moment.
CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);
