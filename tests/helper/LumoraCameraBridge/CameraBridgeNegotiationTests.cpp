// A consumer's chosen format as the bridge reads it: an offered layout at 640 x 480 is taken,
// anything else (another format, size or media type, a malformed object) is refused.
#include "CameraBridgeNegotiation.h"

#include <gtest/gtest.h>

#include <spa/param/audio/format-utils.h>
#include <spa/param/video/format-utils.h>

namespace {

using camerabridge::Layout;

// Each case builds a format pod with the SPA builders into a 512-byte stack buffer and asks
// LayoutOfFormat whether it is taken at 640 x 480.
TEST(CameraBridgeNegotiation, TakesOnlyOfferedRawVideoOfTheFramesSize) {
    // One row per format: taken says whether LayoutOfFormat must return true, and layout is
    // compared only when it does.
    struct Case {
        const char *what;
        spa_video_format format;
        uint32_t width, height;
        bool taken;
        Layout layout;
    } cases[] = {
        {"YUY2", SPA_VIDEO_FORMAT_YUY2, 640, 480, true, Layout::YUY2},
        {"BGRx", SPA_VIDEO_FORMAT_BGRx, 640, 480, true, Layout::BGRx},
        {"ARGB", SPA_VIDEO_FORMAT_ARGB, 640, 480, true, Layout::ARGB},
        {"NV12, not offered", SPA_VIDEO_FORMAT_NV12, 640, 480, false, Layout::YUY2},
        {"another size", SPA_VIDEO_FORMAT_BGRx, 1280, 720, false, Layout::YUY2},
    };
    for (const Case &c : cases) {
        uint8_t buffer[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_video_info_raw info{};
        info.format = c.format;
        info.size = spa_rectangle{c.width, c.height};
        info.framerate = spa_fraction{30, 1};
        // The raw video object carries format, size and a 30/1 framerate, and only format and size
        // differ between the rows.
        const spa_pod *format = spa_format_video_raw_build(&b, SPA_PARAM_Format, &info);
        // Preset to YUY2 so the out-parameter holds a defined value; refused rows never check it.
        Layout layout = Layout::YUY2;
        EXPECT_EQ(camerabridge::LayoutOfFormat(format, 640, 480, layout), c.taken) << c.what;
        if (c.taken) {
            EXPECT_EQ(layout, c.layout) << c.what;
        }
    }

    // One builder for the refused objects below: the audio object and the unknown-format object
    // are both written into this 512-byte buffer, one after the other.
    uint8_t buffer[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw audio{};
    audio.format = SPA_AUDIO_FORMAT_S16;
    audio.rate = 48000;
    audio.channels = 2;
    Layout layout = Layout::YUY2;
    // An audio format object is refused even at the asked 640 x 480.
    EXPECT_FALSE(camerabridge::LayoutOfFormat(spa_format_audio_raw_build(&b, SPA_PARAM_Format, &audio), 640, 480, layout));
    EXPECT_FALSE(camerabridge::LayoutOfFormat(nullptr, 640, 480, layout));
    // A format id that names no spa_video_format at all, as another process may send.
    const spa_rectangle size{640, 480};
    // Built by hand so the format id can be a raw number, with media type, subtype and size all
    // valid, leaving the id as the only thing to refuse.
    const spa_pod *unknown = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_Format, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(8196),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size)));
    EXPECT_FALSE(camerabridge::LayoutOfFormat(unknown, 640, 480, layout));
    // A bare pod header of type None with zero size, which is not an object at all.
    const spa_pod notAnObject{0, SPA_TYPE_None};
    EXPECT_FALSE(camerabridge::LayoutOfFormat(&notAnObject, 640, 480, layout));
}

}  // namespace
