// What a consumer's chosen format (a SPA_PARAM_Format object that came through PipeWire from
// another process) means to the bridge: one of the layouts offered at 640 x 480, or nothing.
#pragma once

#include "CameraBridgeFormats.h"

#include <cstdint>

struct spa_pod;

namespace camerabridge {

// The PipeWire video format of a layout (spa_video_format).
uint32_t SpaVideoFormat(Layout layout);

// True, with `layout`, when `format` is raw video of a layout offered and the frame's size;
// false for anything else (another media type, another size, a format not offered, a
// malformed object).
bool LayoutOfFormat(const spa_pod *format, unsigned width, unsigned height, Layout &layout);

}  // namespace camerabridge
