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

namespace {

// The value of `key` in `object` when it is fixed. A fixed value may come wrapped in a choice of
// one (SPA_CHOICE_None): its first value is the child's header and the bytes after the choice's
// body. The choice's sizes are checked here (spa_pod_get_values and spa_pod_parser_get, and so
// spa_format_parse, trust them and read past a short choice, or divide by a child size of 0);
// the object's iteration has checked that the value lies inside the object.
const spa_pod *FixedValue(const spa_pod_object *object, uint32_t key) {
    const spa_pod_prop *prop = spa_pod_object_find_prop(object, nullptr, key);
    if (prop == nullptr) return nullptr;
    const spa_pod *value = &prop->value;
    if (value->type != SPA_TYPE_Choice) return value;
    if (value->size < sizeof(spa_pod_choice_body)) return nullptr;
    const auto *choice = reinterpret_cast<const spa_pod_choice *>(value);
    if (choice->body.type != SPA_CHOICE_None || choice->body.child.size == 0 ||
        choice->body.child.size > value->size - sizeof(spa_pod_choice_body))
        return nullptr;
    return &choice->body.child;
}

// The fixed id of `key` as a plain number: a peer may send any id, and one outside the
// enumeration the key names must not be stored into it.
bool FixedId(const spa_pod_object *object, uint32_t key, uint32_t &id) {
    const spa_pod *value = FixedValue(object, key);
    return value != nullptr && spa_pod_get_id(value, &id) >= 0;
}

}  // namespace

bool LayoutOfFormat(const spa_pod *format, unsigned width, unsigned height, Layout &layout) {
    if (format == nullptr || !spa_pod_is_object_type(format, SPA_TYPE_OBJECT_Format)) return false;
    const spa_pod_object *object = reinterpret_cast<const spa_pod_object *>(format);
    uint32_t mediaType = 0, mediaSubtype = 0, formatId = 0;
    if (!FixedId(object, SPA_FORMAT_mediaType, mediaType) || !FixedId(object, SPA_FORMAT_mediaSubtype, mediaSubtype) ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return false;
    const spa_pod *sizeValue = FixedValue(object, SPA_FORMAT_VIDEO_size);
    spa_rectangle size{};
    if (!FixedId(object, SPA_FORMAT_VIDEO_format, formatId) || sizeValue == nullptr ||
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
