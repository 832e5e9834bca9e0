#include <CocoaGL/NSOGLSharingContext.h>

#include <mutex>

namespace {

using PoolMember = std::shared_ptr<NSOGLOffscreenContextWithCGLNoBacking>;

// A pool member, made at its first turn (each context costs memory: a few megabytes under a
// software renderer, and a run often takes fewer than six turns). `tried` once it was made or
// could not be made; a member that cannot be made is left out.
struct Member {
    bool tried = false;
    PoolMember made;
    std::shared_ptr<NSOpenGLContext> context;
};

// The class's synchronisation: guards the pool's members and its cursor.
std::mutex gClassLock;
unsigned gCursor = 0;

// Never destroyed: its members keep their contexts for the life of the process.
Member *Pool() {
    static Member *const pool = new Member[NSOGLSharingContext::kPoolSize];
    return pool;
}

}  // namespace

std::shared_ptr<NSOpenGLPixelFormat> NSOGLSharingContext::defaultSharedPixelFormat() {
    return NSOGLOffscreenContextBase::sharedOpenGLPixelFormat();
}

std::shared_ptr<NSOpenGLPixelFormat> NSOGLSharingContext::defaultTexturePixelFormat() {
    return NSOGLOffscreenContextBase::defaultTexturePixelFormat();
}

std::shared_ptr<NSOpenGLPixelFormat> NSOGLSharingContext::defaultSharedPixelFormat(bool pbuffer) {
    return pbuffer ? NSOGLOffscreenContextBase::defaultPBufferPixelFormat() : defaultSharedPixelFormat();
}

std::shared_ptr<NSOpenGLContext> NSOGLSharingContext::rootSharingContext() {
    return NSOGLOffscreenContextBase::rootSharedOpenGLContext();
}

std::shared_ptr<NSOGLOffscreenContextWithCGLNoBacking> NSOGLSharingContext::createOffscreenContextObject(
    CGDirectDisplayID displayID) {
    return NSOGLOffscreenContextBase::makeWithDisplayID<NSOGLOffscreenContextWithCGLNoBacking>(
        displayID, kNSOGLSharingContextRoleSharesRoot);
}

std::shared_ptr<NSOGLOffscreenContextWithCGLNoBacking> NSOGLSharingContext::offscreenContextObject() {
    return createOffscreenContextObject(CGMainDisplayID());
}

std::shared_ptr<NSOpenGLContext> NSOGLSharingContext::offscreenPoolContext() {
    Member *const pool = Pool();
    unsigned slot = 0;
    std::shared_ptr<NSOpenGLContext> context;
    bool tried = false;
    {
        std::lock_guard<std::mutex> guard(gClassLock);
        slot = gCursor;
        gCursor = gCursor + 1 >= kPoolSize ? 0 : gCursor + 1;
        tried = pool[slot].tried;
        context = pool[slot].context;
    }
    if (!tried) {
        // Made outside the lock (making a context takes the layer's own locks); of two threads
        // making one member at once, the first to store it wins and the other's goes.
        PoolMember made = createOffscreenContextObject(CGMainDisplayID());
        context = made != nullptr ? made->openGLContext() : nullptr;
        std::lock_guard<std::mutex> guard(gClassLock);
        Member &member = pool[slot];
        if (!member.tried) {
            member.tried = true;
            member.made = std::move(made);
            member.context = context;
        }
        context = member.context;
    }
    return context != nullptr ? context : rootSharingContext();
}
