// The camera bridge's reader of a consumer's chosen format: any bytes as the SPA_PARAM_Format
// object PipeWire hands the bridge (PipeWire has checked only that the object's declared size
// fits the message). A layout comes out only for raw video of an offered format at the
// frame's size; anything else is refused without reading outside the object.
#include "FuzzSupport.h"

#include "CameraBridgeNegotiation.h"

#include <spa/pod/pod.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < sizeof(spa_pod)) return 0;
    spa_pod header;
    std::memcpy(&header, data, sizeof header);
    const size_t podSize = SPA_POD_SIZE(&header);
    if (podSize > size) return 0;
    // The object alone, aligned as PipeWire's messages are.
    std::vector<uint64_t> exact((podSize + 7) / 8);
    std::memcpy(exact.data(), data, podSize);
    camerabridge::Layout layout = camerabridge::Layout::YUY2;
    if (camerabridge::LayoutOfFormat(reinterpret_cast<const spa_pod *>(exact.data()), 640, 480, layout)) {
        const size_t bytes = camerabridge::Info(layout).bytesPerPixel;
        LUMORA_CHECK(bytes == 2 || bytes == 4);
        LUMORA_CHECK((layout == camerabridge::Layout::YUY2) == (bytes == 2));
    }
    return 0;
}
