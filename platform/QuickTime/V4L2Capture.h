// Inside the QuickTime layer: V4L2 cameras (V4L2Capture.cpp) over a table of the calls they
// make on a node, so that the camera code can run against a device stand-in where there is
// no /dev/video* (the tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "CaptureDevices.h"

namespace lumora::qt {

// open, close, ioctl, mmap and munmap of a V4L2 node, each as the system call answers
// (-1 / MAP_FAILED with errno). The descriptor Open answers is also what the capture thread
// waits on in poll(): readable when a frame can be dequeued, an error or a hang-up when the
// device is gone.
class V4L2Calls {
public:
    virtual ~V4L2Calls() = default;
    virtual int Open(const char *path, int flags) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void *arg) = 0;
    virtual void *Mmap(size_t length, int protection, int flags, int fd, int64_t offset) = 0;
    virtual int Munmap(void *start, size_t length) = 0;
};

// The node's description through the calls, or false when it is not a streaming capture
// device that opens.
bool DescribeV4L2Node(const std::string &path, CaptureDeviceInfo &info, V4L2Calls &calls);

// Opens the node through the calls (which must outlive the source). Null with the error in
// err. Without calls: libv4l2's.
std::unique_ptr<CaptureSource> OpenV4L2Device(const std::string &path, OSErr &err, V4L2Calls &calls);
std::unique_ptr<CaptureSource> OpenV4L2Device(const std::string &path, OSErr &err);

}  // namespace lumora::qt
