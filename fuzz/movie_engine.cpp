// The movie reader alone, kept small and fast (the faster entry of `movie`): the bytes go into
// one memory file made once, which the movie engine opens by its /proc path (it reads plain
// files only), with no Movie, no drawing world and no drawing; decoders run on the calling
// thread instead of starting a thread per core for every input, and FFmpeg allocates no block
// above 256 KB, so a claimed huge frame costs nothing. What opens has a sound size
// and time base and a first frame; a frame asked for at the start, the middle and past the end
// (and back at the start) is a frame with pixels.
#include "FuzzSupport.h"

#include "MovieEngineInternal.h"

#include <QuickTime/Movies.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <limits>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct MemoryFile {
    MemoryFile() {
        fd = ::memfd_create("movie_engine", MFD_CLOEXEC);
        LUMORA_CHECK(fd >= 0);
        path = "/proc/self/fd/" + std::to_string(fd);
        // One thread per decoder, and no log lines for the damage every input has.
        av_cpu_force_count(1);
        av_log_set_level(AV_LOG_QUIET);
        // Pixels capped, not parsing: no block above 256 KB (a plane of about 500 x 500), so
        // a header claiming a huge frame is refused instead of filling it (the `movie` target
        // keeps those).
        av_max_alloc(size_t(256) << 10);
    }
    bool Hold(const uint8_t *data, size_t size) const {
        if (::ftruncate(fd, 0) != 0) return false;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    int fd = -1;
    std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const MemoryFile file;
    if (!file.Hold(data, size)) return 0;
    lumora::qt::MovieEngine engine;
    if (engine.Open(file.path) != noErr) return 0;
    LUMORA_CHECK(engine.mWidth > 0 && engine.mHeight > 0);
    LUMORA_CHECK(engine.mTimeBaseNum > 0 && engine.mTimeBaseDen > 0);
    LUMORA_CHECK(engine.mDuration > 0);
    const int64_t past = engine.mDuration > std::numeric_limits<int64_t>::max() / 2 - engine.mStart
                             ? std::numeric_limits<int64_t>::max() / 2
                             : engine.mStart + engine.mDuration + engine.mDuration / 2;
    for (const int64_t t : {engine.mStart, engine.mStart + engine.mDuration / 2, past, engine.mStart}) {
        const AVFrame *frame = nullptr;
        int64_t pts = 0;
        if (engine.FrameAt(t, frame, pts) == noErr) LUMORA_CHECK(frame != nullptr && frame->width > 0 && frame->height > 0);
    }
    const std::vector<lumora::qt::MovieEngine::Sample> *samples = nullptr;
    if (engine.Samples(samples) == noErr) LUMORA_CHECK(samples != nullptr);
    return 0;
}
