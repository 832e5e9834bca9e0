// Surface textures: a GL copy of a surface's pixels, kept in step at the sync points that
// CGLIOSurface.h lists.
//
// Each share group keeps a record of its surface textures, by texture name: the surface
// (retained), the texture's target, size, pixel format and type, the surface's seed when
// texture and surface last agreed, and whether the texture has been drawn into since. The
// record is the group's because the texture is: any context of the group, on any thread,
// syncs it. A deleted texture whose name GL hands out again must not be taken for the
// surface's (a read-back would write another picture into the surface), so each bound texture
// carries a debug label naming its binding, checked with the level-0 size before every use.
//
// Deferred read-backs. A surface no other process can reach (IOSurfaceSync.h) is not read
// back at a sync point: its texture becomes the surface's pending owner, in a process-wide
// table, and the surface is marked newer elsewhere. The memory is written when the process
// looks: at a CPU lock (from any thread: the owner's group holds its keeper, the group's private
// EGL context, for read-backs on threads without a context of the group), before a
// descriptor of the surface is handed out, before another texture of the surface uploads it,
// and when the group ends. Textures of the group sample the owner directly
// (CGLGetIOSurfaceTexture), so a frame drawn and drawn again on the GPU never leaves it.
//
// Locks: gCoherence serialises every sync, read-back, upload and lending, and is taken before
// any group's lock (a write-back may need another group than the caller's); gPendingLock
// guards the table of pending owners and is taken last, around no GL work.

#include <OpenGL/CGLDisplayInternal.h>
#include <OpenGL/CGLDrawableInternal.h>
#include <OpenGL/CGLIOSurface.h>
#include <OpenGL/CGLIOSurfaceInternal.h>
#include <OpenGL/CGLPixelStore.h>
#include <OpenGL/gl.h>

#include <IOSurface/IOSurfaceSync.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Surface textures in the process: sync points cost nothing while there is none.
std::atomic<long> gBindings{0};
std::atomic<uint64_t> gLabelSerial{0};
// CGLGetIOSurfaceStatistics.
std::atomic<uint64_t> gReadBacks{0};
std::atomic<uint64_t> gUploads{0};
std::atomic<uint64_t> gDeferred{0};
std::atomic<uint64_t> gLent{0};

// The bytes of one pixel of format and type, or 0 for a pair that is not taken.
unsigned PixelBytes(GLenum format, GLenum type) {
    unsigned components = 0;
    switch (format) {
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE: components = 1; break;
    case GL_RG:
    case GL_LUMINANCE_ALPHA: components = 2; break;
    case GL_RGB:
    case GL_BGR: components = 3; break;
    case GL_RGBA:
    case GL_BGRA: components = 4; break;
    default: return 0;
    }
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE: return components;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT: return components * 2;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT: return components * 4;
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV: return components == 4 ? 4 : 0;
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV: return components == 4 ? 2 : 0;
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV: return components == 3 ? 2 : 0;
    default: return 0;
    }
}

GLenum BindingQuery(GLenum target) {
    return target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_RECTANGLE;
}

// One surface texture.
struct Binding {
    IOSurfaceRef surface = nullptr;  // retained
    GLenum target = 0;
    GLenum internalFormat = 0;
    GLenum format = 0;
    GLenum type = 0;
    GLsizei width = 0;
    GLsizei height = 0;
    GLint rowLength = 0;    // pixels from one row of the surface to the next
    uint32_t seed = 0;      // the surface's seed when texture and surface last agreed
    bool rendered = false;  // drawn into since then
    std::string label;

    Binding() = default;
    Binding(const Binding &) = delete;
    Binding &operator=(const Binding &) = delete;
    ~Binding() {
        if (surface != nullptr) CFRelease(surface);
    }
};

// Binds one texture to a target of the current context and sets the pixel-store state of
// a whole-surface transfer (rows rowLength pixels apart, byte aligned, no pixel buffer
// object), restoring everything at the end.
class TransferScope {
public:
    TransferScope(GLenum target, GLuint texture, GLint rowLength)
        : mTarget(target), mBound(BoundTexture(target, texture)),
          mPixelStore(CGLPixelStoreScope::kPackAndUnpack, rowLength, 1) {}
    ~TransferScope() { glBindTexture(mTarget, GLuint(mBound)); }
    TransferScope(const TransferScope &) = delete;
    TransferScope &operator=(const TransferScope &) = delete;

private:
    // Binds `texture` and answers what was bound before.
    static GLint BoundTexture(GLenum target, GLuint texture) {
        GLint bound = 0;
        glGetIntegerv(BindingQuery(target), &bound);
        if (GLuint(bound) != texture) glBindTexture(target, texture);
        return bound;
    }

    GLenum mTarget;
    GLint mBound;
    CGLPixelStoreScope mPixelStore;
};

void ClearErrors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Whether `texture` is still the texture that `binding` was made for, at the size it was
// made with (level 0 specified again at another size would overflow the surface).
bool IsStillBound(GLuint texture, const Binding &binding) {
    if (!glIsTexture(texture)) return false;
    char text[32];
    GLsizei length = 0;
    glGetObjectLabel(GL_TEXTURE, texture, GLsizei(sizeof text), &length, text);
    if (std::string_view(text, size_t(length > 0 ? length : 0)) != binding.label) return false;
    GLint previous = 0, width = 0, height = 0;
    glGetIntegerv(BindingQuery(binding.target), &previous);
    glBindTexture(binding.target, texture);
    glGetTexLevelParameteriv(binding.target, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(binding.target, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture(binding.target, GLuint(previous));
    return width == binding.width && height == binding.height;
}

void Upload(GLuint texture, Binding &binding) {
    TransferScope scope(binding.target, texture, binding.rowLength);
    uint32_t seed = 0;
    IOSurfaceLock(binding.surface, kIOSurfaceLockReadOnly | kIOSurfaceLockAvoidSync, &seed);
    glTexSubImage2D(binding.target, 0, 0, 0, binding.width, binding.height, binding.format, binding.type,
                    IOSurfaceGetBaseAddress(binding.surface));
    IOSurfaceUnlock(binding.surface, kIOSurfaceLockReadOnly | kIOSurfaceLockAvoidSync, nullptr);
    binding.seed = seed;
    gUploads.fetch_add(1, std::memory_order_relaxed);
}

// Writes the texture into the surface's memory, under a write lock: the lock counts the write
// where every process sees it and its unlock moves the seed, so no reader trusts the memory
// while it is written and every reader sees a new frame after. A refused lock (every writer
// slot of the surface held by other live processes) writes nothing: the memory keeps the frame
// before, whole, and the texture stays drawn into, so the next sync point tries again.
void ReadBack(GLuint texture, Binding &binding) {
    if (IOSurfaceLock(binding.surface, kIOSurfaceLockAvoidSync, nullptr) != kIOReturnSuccess) {
        binding.rendered = true;
        return;
    }
    {
        TransferScope scope(binding.target, texture, binding.rowLength);
        glGetTexImage(binding.target, 0, binding.format, binding.type, IOSurfaceGetBaseAddress(binding.surface));
    }
    uint32_t seed = 0;
    IOSurfaceUnlock(binding.surface, kIOSurfaceLockAvoidSync, &seed);
    binding.seed = seed;
    binding.rendered = false;
    gReadBacks.fetch_add(1, std::memory_order_relaxed);
}

// See the top of the file.
std::mutex gCoherence;

// The pending owners: for each surface whose memory waits for a read-back, the texture (of a
// group) that holds its newest pixels. A surface has at most one: drawing synced later
// replaces the earlier owner, whose texture is then older than the surface.
struct Pending {
    IOSurfaceRef surface = nullptr;  // retained
    const cgl::SurfaceTextures *key = nullptr;
    std::weak_ptr<cgl::SurfaceTextures> group;
    GLuint texture = 0;
};
std::mutex gPendingLock;
std::vector<Pending> gPending;

}  // namespace

struct cgl::SurfaceTextures : std::enable_shared_from_this<cgl::SurfaceTextures> {
    std::mutex mutex;
    std::unordered_map<GLuint, Binding> bindings;  // by texture name
    std::shared_ptr<GroupKeeper> keeper;           // had at the first deferred read-back

    ~SurfaceTextures();

    // Marks the surface textures attached to the draw framebuffer as drawn into.
    void markAttached() {
        GLint framebuffer = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
        if (framebuffer == 0) return;
        GLint attachments = 0;
        glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
        for (GLint i = 0; i < attachments; ++i) {
            const GLenum attachment = GLenum(GL_COLOR_ATTACHMENT0 + i);
            GLint type = GL_NONE, name = 0;
            glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
            if (type != GL_TEXTURE) continue;
            glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
            const auto found = bindings.find(GLuint(name));
            if (found != bindings.end()) found->second.rendered = true;
        }
    }

    enum class Mode {
        SyncPoint,  // read back (or defer) what was drawn, upload what the surface has newer
        Lock,       // a CPU lock: the memory must hold the newest pixels, nothing is uploaded
    };

    // One binding at a sync point or lock, with a context of the group current and under
    // gCoherence and `mutex`. False when the texture is gone (the binding is to be erased).
    // Sets `deferred` when a read-back was deferred (the caller finishes the GL work then, so
    // that other contexts and threads see the drawing).
    bool syncBinding(GLuint texture, Binding &binding, Mode mode, bool &deferred);

    // The sync point, for every binding or those of one surface. Under gCoherence.
    void sync(IOSurfaceRef only, Mode mode) {
        std::lock_guard<std::mutex> guard(mutex);
        if (bindings.empty()) return;
        markAttached();
        bool deferred = false;
        for (auto it = bindings.begin(); it != bindings.end();) {
            if (only != nullptr && !CFEqual(only, it->second.surface)) {
                ++it;
                continue;
            }
            if (!syncBinding(it->first, it->second, mode, deferred)) {
                it = bindings.erase(it);
                gBindings.fetch_sub(1, std::memory_order_relaxed);
                continue;
            }
            ++it;
        }
        if (deferred) glFinish();
    }

    // Runs `work` with a context of this group current: the calling thread's when it is one,
    // else the keeper, made current for the call and the thread's own binding put back.
    // False when neither can be had (no keeper yet, or the process exits).
    template <typename Work>
    bool withContext(Work work);

    bool ensureKeeper();
};

namespace {

bool IsCurrentGroup(const cgl::SurfaceTextures &group) {
    CGLContextObj current = CGLGetCurrentContext();
    return current != nullptr && &cgl::SurfaceTexturesOf(current) == &group;
}

// Whether (group, texture) is the surface's pending owner.
bool IsPendingOwner(IOSurfaceRef surface, const cgl::SurfaceTextures *group, GLuint texture) {
    if (!iosurface::ContentsElsewhere(surface)) return false;
    std::lock_guard<std::mutex> guard(gPendingLock);
    for (const Pending &pending : gPending)
        if (CFEqual(pending.surface, surface)) return pending.key == group && pending.texture == texture;
    return false;
}

// Makes (group, texture) the surface's pending owner.
void MarkPending(IOSurfaceRef surface, cgl::SurfaceTextures &group, GLuint texture) {
    std::lock_guard<std::mutex> guard(gPendingLock);
    Pending *slot = nullptr;
    for (Pending &pending : gPending)
        if (CFEqual(pending.surface, surface)) slot = &pending;
    if (slot == nullptr) {
        slot = &gPending.emplace_back();
        slot->surface = static_cast<IOSurfaceRef>(const_cast<void *>(CFRetain(surface)));
    }
    slot->key = &group;
    slot->group = group.weak_from_this();
    slot->texture = texture;
    iosurface::SetContentsElsewhere(surface, true);
    gDeferred.fetch_add(1, std::memory_order_relaxed);
}

// Takes the surface's entry out of the table (the surface no longer newer elsewhere) and
// answers it; an empty entry when there was none.
Pending TakePending(IOSurfaceRef surface) {
    Pending taken;
    {
        std::lock_guard<std::mutex> guard(gPendingLock);
        for (auto it = gPending.begin(); it != gPending.end(); ++it) {
            if (!CFEqual(it->surface, surface)) continue;
            taken = std::move(*it);
            gPending.erase(it);
            break;
        }
        iosurface::SetContentsElsewhere(surface, false);
    }
    return taken;
}

// Forgets the surface's pending owner, if any.
void DropPending(IOSurfaceRef surface) {
    if (!iosurface::ContentsElsewhere(surface)) return;
    Pending taken = TakePending(surface);
    if (taken.surface != nullptr) CFRelease(taken.surface);
}

// The memory of `surface` brought up to its pending owner's texture, if it has one. `held`
// is a group whose lock the caller holds (its context current), or null. Under gCoherence.
void WriteBackPending(IOSurfaceRef surface, cgl::SurfaceTextures *held) {
    if (!iosurface::ContentsElsewhere(surface)) return;
    Pending pending = TakePending(surface);
    if (pending.surface == nullptr) return;
    if (std::shared_ptr<cgl::SurfaceTextures> group = pending.group.lock()) {
        std::unique_lock<std::mutex> lock(group->mutex, std::defer_lock);
        if (group.get() != held) lock.lock();
        const auto found = group->bindings.find(pending.texture);
        if (found != group->bindings.end()) {
            Binding &binding = found->second;
            group->withContext([&] {
                if (IsStillBound(pending.texture, binding)) ReadBack(pending.texture, binding);
            });
        }
        lock = {};
        group.reset();  // may end the group here: its end takes neither of our locks
    }
    CFRelease(pending.surface);
}

}  // namespace

bool cgl::SurfaceTextures::ensureKeeper() {
    if (keeper != nullptr) return true;
    // Called with a context of this group current; without one there is no group to join.
    const uint64_t group = ShareGroupOf(CGLGetCurrentContext());
    if (group != 0) keeper = GroupKeeper::ForGroup(group);
    return keeper != nullptr;
}

template <typename Work>
bool cgl::SurfaceTextures::withContext(Work work) {
    if (IsCurrentGroup(*this)) {
        work();
        return true;
    }
    return keeper != nullptr && keeper->Run(work);
}

bool cgl::SurfaceTextures::syncBinding(GLuint texture, Binding &binding, Mode mode, bool &deferred) {
    IOSurfaceRef surface = binding.surface;
    const bool owner = IsPendingOwner(surface, this, texture);
    if (!IsStillBound(texture, binding)) {
        if (owner) DropPending(surface);  // its pixels went with the texture
        return false;
    }
    // Another process may map the surface: its memory gets every frame at once.
    const bool writeNow = mode == Mode::Lock || !iosurface::IsPrivateToProcess(surface);
    if (binding.rendered || owner) {
        if (writeNow) {
            ReadBack(texture, binding);
            // Whatever owned the surface before is older than this texture.
            DropPending(surface);
        } else if (binding.rendered) {
            if (!ensureKeeper()) {
                ReadBack(texture, binding);  // no way to read it back later from elsewhere
            } else {
                binding.rendered = false;
                MarkPending(surface, *this, texture);
                deferred = true;
            }
        }
        return true;
    }
    if (mode == Mode::Lock) return true;
    // Another texture holds the newest pixels: they reach the memory, then this texture.
    if (iosurface::ContentsElsewhere(surface)) WriteBackPending(surface, this);
    if (IOSurfaceGetSeed(surface) != binding.seed) Upload(texture, binding);
    return true;
}

cgl::SurfaceTextures::~SurfaceTextures() {
    gBindings.fetch_sub(long(bindings.size()), std::memory_order_relaxed);
    // The surfaces this group owns get their pixels before the textures go (the keeper is
    // the group's last context: the textures live as long as it does).
    std::vector<Pending> owned;
    {
        std::lock_guard<std::mutex> guard(gPendingLock);
        for (auto it = gPending.begin(); it != gPending.end();) {
            if (it->key != this) {
                ++it;
                continue;
            }
            iosurface::SetContentsElsewhere(it->surface, false);
            owned.push_back(std::move(*it));
            it = gPending.erase(it);
        }
    }
    if (keeper != nullptr && !owned.empty()) {
        keeper->Run([&] {
            for (const Pending &pending : owned) {
                const auto found = bindings.find(pending.texture);
                if (found != bindings.end() && IsStillBound(pending.texture, found->second))
                    ReadBack(pending.texture, found->second);
            }
        });
    }
    for (const Pending &pending : owned) CFRelease(pending.surface);
}

namespace {

void SyncBeforeLock(IOSurfaceRef surface) {
    if (gBindings.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> coherence(gCoherence);
    if (CGLContextObj current = CGLGetCurrentContext())
        cgl::SurfaceTexturesOf(current).sync(surface, cgl::SurfaceTextures::Mode::Lock);
    WriteBackPending(surface, nullptr);
}

// Whether ctx is the calling thread's current context.
bool IsCurrent(CGLContextObj ctx) { return ctx != nullptr && CGLGetCurrentContext() == ctx; }

}  // namespace

std::shared_ptr<cgl::SurfaceTextures> cgl::NewSurfaceTextures() {
    static std::once_flag installed;
    std::call_once(installed, [] { iosurface::SetLockSyncHandler(SyncBeforeLock); });
    return std::make_shared<SurfaceTextures>();
}

void cgl::SyncSurfaceTextures(CGLContextObj context) {
    if (gBindings.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> coherence(gCoherence);
    SurfaceTexturesOf(context).sync(nullptr, SurfaceTextures::Mode::SyncPoint);
}

CGLError CGLTexImageIOSurface2D(CGLContextObj ctx, GLenum target, GLenum internal_format, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, IOSurfaceRef surface, GLuint plane) {
    if (!IsCurrent(ctx)) return kCGLBadContext;
    if ((target != GL_TEXTURE_2D && target != GL_TEXTURE_RECTANGLE) || plane != 0 || surface == nullptr ||
        CFGetTypeID(surface) != IOSurfaceGetTypeID())
        return kCGLBadValue;
    const unsigned pixelBytes = PixelBytes(format, type);
    const size_t rowBytes = IOSurfaceGetBytesPerRow(surface);
    if (pixelBytes == 0 || pixelBytes != IOSurfaceGetBytesPerElement(surface) || rowBytes % pixelBytes != 0 ||
        width <= 0 || height <= 0 || size_t(width) != IOSurfaceGetWidth(surface) ||
        size_t(height) != IOSurfaceGetHeight(surface))
        return kCGLBadValue;
    GLint texture = 0;
    glGetIntegerv(BindingQuery(target), &texture);
    if (texture == 0) return kCGLBadValue;  // the default texture is the context's own, not shared

    const GLint rowLength = GLint(rowBytes / pixelBytes);
    cgl::SurfaceTextures &group = cgl::SurfaceTexturesOf(ctx);
    std::lock_guard<std::mutex> coherence(gCoherence);
    std::lock_guard<std::mutex> guard(group.mutex);
    // The memory is what the texture gets: pixels waiting in a texture go there first.
    WriteBackPending(surface, &group);
    ClearErrors();
    uint32_t seed = 0;
    {
        TransferScope scope(target, GLuint(texture), rowLength);
        IOSurfaceLock(surface, kIOSurfaceLockReadOnly | kIOSurfaceLockAvoidSync, &seed);
        glTexImage2D(target, 0, GLint(internal_format), width, height, 0, format, type,
                     IOSurfaceGetBaseAddress(surface));
        IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly | kIOSurfaceLockAvoidSync, nullptr);
    }
    if (glGetError() != GL_NO_ERROR) {
        ClearErrors();
        return kCGLBadValue;  // an internal format GL does not take with this format and type
    }
    const auto [slot, added] = group.bindings.try_emplace(GLuint(texture));
    if (added) gBindings.fetch_add(1, std::memory_order_relaxed);
    Binding &binding = slot->second;
    if (binding.surface != nullptr) CFRelease(binding.surface);
    binding.surface = static_cast<IOSurfaceRef>(const_cast<void *>(CFRetain(surface)));
    binding.target = target;
    binding.internalFormat = internal_format;
    binding.format = format;
    binding.type = type;
    binding.width = width;
    binding.height = height;
    binding.rowLength = rowLength;
    binding.seed = seed;
    binding.rendered = false;
    binding.label = "IOSurface " + std::to_string(gLabelSerial.fetch_add(1, std::memory_order_relaxed) + 1);
    glObjectLabel(GL_TEXTURE, GLuint(texture), -1, binding.label.c_str());
    return kCGLNoError;
}

CGLError CGLSyncIOSurfaceTextures(CGLContextObj ctx) {
    if (!IsCurrent(ctx)) return kCGLBadContext;
    cgl::SyncSurfaceTextures(ctx);
    return kCGLNoError;
}

CGLError CGLSetIOSurfaceTextureRendered(CGLContextObj ctx, GLuint texture) {
    if (!IsCurrent(ctx)) return kCGLBadContext;
    cgl::SurfaceTextures &group = cgl::SurfaceTexturesOf(ctx);
    std::lock_guard<std::mutex> guard(group.mutex);
    const auto found = group.bindings.find(texture);
    if (found == group.bindings.end()) return kCGLBadValue;
    found->second.rendered = true;
    return kCGLNoError;
}

CGLError CGLGetIOSurfaceTexture(CGLContextObj ctx, IOSurfaceRef surface, CGLIOSurfaceTexture *texture) {
    if (!IsCurrent(ctx)) return kCGLBadContext;
    if (surface == nullptr || texture == nullptr || CFGetTypeID(surface) != IOSurfaceGetTypeID()) return kCGLBadValue;
    *texture = CGLIOSurfaceTexture{};
    if (gBindings.load(std::memory_order_relaxed) == 0) return kCGLBadValue;
    cgl::SurfaceTextures &group = cgl::SurfaceTexturesOf(ctx);
    std::lock_guard<std::mutex> coherence(gCoherence);
    std::lock_guard<std::mutex> guard(group.mutex);
    group.markAttached();
    // The pending owner when it is of this group (the only texture as new as the surface),
    // else the first texture of the surface.
    auto chosen = group.bindings.end();
    for (auto it = group.bindings.begin(); it != group.bindings.end(); ++it) {
        if (!CFEqual(surface, it->second.surface)) continue;
        if (IsPendingOwner(surface, &group, it->first)) {
            chosen = it;
            break;
        }
        if (chosen == group.bindings.end()) chosen = it;
    }
    if (chosen == group.bindings.end()) return kCGLBadValue;
    bool deferred = false;
    if (!group.syncBinding(chosen->first, chosen->second, cgl::SurfaceTextures::Mode::SyncPoint, deferred)) {
        group.bindings.erase(chosen);
        gBindings.fetch_sub(1, std::memory_order_relaxed);
        return kCGLBadValue;
    }
    if (deferred) glFinish();
    const Binding &binding = chosen->second;
    *texture = CGLIOSurfaceTexture{chosen->first, binding.target, binding.internalFormat, binding.format, binding.type};
    gLent.fetch_add(1, std::memory_order_relaxed);
    return kCGLNoError;
}

void CGLGetIOSurfaceStatistics(CGLIOSurfaceStatistics *statistics) {
    if (statistics == nullptr) return;
    statistics->readBacks = gReadBacks.load(std::memory_order_relaxed);
    statistics->uploads = gUploads.load(std::memory_order_relaxed);
    statistics->deferredReadBacks = gDeferred.load(std::memory_order_relaxed);
    statistics->texturesLent = gLent.load(std::memory_order_relaxed);
}
