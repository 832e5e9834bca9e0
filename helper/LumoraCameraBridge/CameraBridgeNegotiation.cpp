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
    // The format id and the size are read as plain numbers: a peer may send any id, and an
    // id outside spa_video_format must not be stored into that enumeration.
    const spa_pod_object *object = reinterpret_cast<const spa_pod_object *>(format);
    const spa_pod_prop *formatProp = spa_pod_object_find_prop(object, nullptr, SPA_FORMAT_VIDEO_format);
    const spa_pod_prop *sizeProp = spa_pod_object_find_prop(object, nullptr, SPA_FORMAT_VIDEO_size);
    if (formatProp == nullptr || sizeProp == nullptr) return false;
    // A fixed value may come wrapped in a choice of one (SPA_CHOICE_None): its first value is
    // the child's header and the bytes after the choice's body. The choice's sizes are checked
    // here (spa_pod_get_values trusts them and reads past a short choice, or divides by a child
    // size of 0); the object's iteration has checked that the value lies inside the object.
    const auto fixed = [](const spa_pod_prop *prop) -> const spa_pod * {
        const spa_pod *value = &prop->value;
        if (value->type != SPA_TYPE_Choice) return value;
        if (value->size < sizeof(spa_pod_choice_body)) return nullptr;
        const auto *choice = reinterpret_cast<const spa_pod_choice *>(value);
        if (choice->body.type != SPA_CHOICE_None || choice->body.child.size == 0 ||
            choice->body.child.size > value->size - sizeof(spa_pod_choice_body))
            return nullptr;
        return &choice->body.child;
    };
    const spa_pod *formatValue = fixed(formatProp), *sizeValue = fixed(sizeProp);
    uint32_t formatId = 0;
    spa_rectangle size{};
    if (formatValue == nullptr || sizeValue == nullptr || spa_pod_get_id(formatValue, &formatId) < 0 ||
        spa_pod_get_rectangle(sizeValue, &size) < 0 || size.width != width || size.height != height)
        return false;
    for (const LayoutInfo &offered : Layouts()) {
        if (SpaVideoFormat(offered.layout) == formatId) {
            layout = offered.layout;
            return true;
        }
    }
    return false;
}

}  // namespace camerabridge
