// A GStreamer program reading the camera node "Lumora" as a display does, for the camera
// bridge's tests: `pipewiresrc target-object=Lumora ! video/x-raw,format=<format> ! appsink
// max-buffers=2 drop=false` (the format its only argument, YUY2 by default), pulling each
// sample and keeping the last one until the next comes.
// Prints "frame <n>" for its first frame and every 30th after; when its standard input ends (or
// SIGTERM comes) it sets the pipeline to NULL and leaves with 0, saying "frames <n>".
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

volatile sig_atomic_t gEnd = 0;

// Whether standard input ended (or SIGTERM came).
bool Ended() {
    if (gEnd) return true;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0) return false;
    char byte[64];
    return ::read(STDIN_FILENO, byte, sizeof byte) <= 0;
}

}  // namespace

int main(int argc, char **argv) {
    gst_init(&argc, &argv);
    struct sigaction ending{};
    ending.sa_handler = [](int) { gEnd = 1; };
    sigaction(SIGTERM, &ending, nullptr);
    GError *error = nullptr;
    const std::string description = std::string("pipewiresrc target-object=Lumora ! video/x-raw,format=") +
                                    (argc > 1 ? argv[1] : "YUY2") + " ! appsink name=sink max-buffers=2 drop=false";
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    if (pipeline == nullptr) {
        std::fprintf(stderr, "no pipeline: %s\n", error != nullptr ? error->message : "?");
        return 1;
    }
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstSample *kept = nullptr;
    unsigned long long frames = 0;
    int status = 0;
    while (!Ended()) {
        GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
        if (sample == nullptr) {
            // The pipeline's end or error, said on its bus (the sink reads as ended until it starts).
            GstMessage *message = gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
            if (message == nullptr) continue;
            GError *failure = nullptr;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) gst_message_parse_error(message, &failure, nullptr);
            std::fprintf(stderr, "%s\n", failure != nullptr ? failure->message : "end of stream");
            if (failure != nullptr) g_error_free(failure);
            gst_message_unref(message);
            status = 2;
            break;
        }
        if (kept != nullptr) gst_sample_unref(kept);
        kept = sample;
        if (frames++ % 30 == 0) {
            std::printf("frame %llu\n", frames);
            std::fflush(stdout);
        }
    }
    if (kept != nullptr) gst_sample_unref(kept);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    std::printf("frames %llu\n", frames);
    return status;
}
