#include "CameraBridgeNegotiation.h"

#include <spa/param/video/format-utils.h>

namespace camerabridge {

uint32_t SpaVideoFormat(Layout layout) {
    switch (layout) {
    case Layout::YUY2: return SPA_VIDEO_FORMAT_YUY2;
    case Layout::BGRx: return SPA_VIDEO_FORMAT_BGRx;
    case Layout::BGRA: return SPA_VIDEO_FORMAT_BGRA;
    case Layout::RGBx: return SPA_VIDEO_FORMAT_RGBx;
    case Layout::RGBA: return SPA_VIDEO_FORMAT_RGBA;
    case Layout::xRGB: return SPA_VIDEO_FORMAT_xRGB;
    case Layout::ARGB: return SPA_VIDEO_FORMAT_ARGB;
    }
    return SPA_VIDEO_FORMAT_UNKNOWN;
}

bool LayoutOfFormat(const spa_pod *format, unsigned width, unsigned height, Layout &layout) {
    if (format == nullptr || !spa_pod_is_object_type(format, SPA_TYPE_OBJECT_Format)) return false;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(format, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return false;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(format, &info) < 0 || info.size.width != width || info.size.height != height)
        return false;
    for (const LayoutInfo &offered : Layouts()) {
        if (SpaVideoFormat(offered.layout) == info.format) {
            layout = offered.layout;
            return true;
        }
    }
    return false;
}

}  // namespace camerabridge
