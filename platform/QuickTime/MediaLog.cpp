#include "MediaLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include <syslog.h>

extern "C" {
#include <libavutil/log.h>
}

namespace lumora::qt {
namespace {

// What this thread's messages left before the end of their line.
struct PendingLine {
    std::string text;
    int priority = LOG_DEBUG;
    int printPrefix = 1;  // FFmpeg's: the next piece begins a line and takes the context prefix
};

void MediaLogCallback(void *context, int level, const char *format, va_list arguments) {
    const int priority = MediaLogPriority(level);
    if (priority < 0 || level > av_log_get_level() || format == nullptr) return;
    thread_local PendingLine pending;
    char piece[1024];
    va_list copy;
    va_copy(copy, arguments);
    const int length = av_log_format_line2(context, level, format, copy, piece, sizeof piece, &pending.printPrefix);
    va_end(copy);
    if (length < 0) return;
    // A line's priority is the most severe of its pieces'.
    if (pending.text.empty() || priority < pending.priority) pending.priority = priority;
    pending.text += piece;
    for (size_t end = pending.text.find('\n'); end != std::string::npos; end = pending.text.find('\n')) {
        const std::string line = pending.text.substr(0, end);
        pending.text.erase(0, end + 1);
        if (line.find_first_not_of(" \t\r") != std::string::npos) syslog(pending.priority, "FFmpeg: %s", line.c_str());
    }
}

}  // namespace

int MediaLogPriority(int ffmpegLevel) {
    if (ffmpegLevel <= AV_LOG_ERROR) return LOG_ERR;
    if (ffmpegLevel <= AV_LOG_INFO) return LOG_DEBUG;
    return -1;
}

void UseMediaLog() {
    static const bool installed = [] {
        av_log_set_callback(MediaLogCallback);
        return true;
    }();
    (void)installed;
}

}  // namespace lumora::qt
