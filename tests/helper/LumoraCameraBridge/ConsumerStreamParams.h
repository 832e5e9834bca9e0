// What a consumer of the camera node asks of its stream, as the bridge's test consumer and
// benchmark have it: BGRx 640 x 480 at a frame rate when it connects, and, once a format is
// agreed, buffers with a header (pts, sequence).
#pragma once

#include "CameraBridgeCasts.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <cstdint>

namespace camerabridgetest {

// The format to connect with, built in `builder`.
inline const spa_pod *ConsumerFormat(spa_pod_builder &builder, int fps) {
    spa_video_info_raw info{};
    info.format = SPA_VIDEO_FORMAT_BGRx;
    info.size = spa_rectangle{kWidth, kHeight};
    info.framerate = spa_fraction{uint32_t(fps), 1};
    return spa_format_video_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

// For the stream's param_changed: once the format is agreed, asks for buffers with a header.
inline void AskForBufferHeaders(pw_stream *stream, uint32_t id, const spa_pod *param) {
    if (id != SPA_PARAM_Format || param == nullptr) return;
    uint8_t buffer[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *meta[1] = {static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_header)))))};
    pw_stream_update_params(stream, meta, 1);
}

}  // namespace camerabridgetest
