/*
 * Implements both ends of the IOSurfaceSharing message interface directly over mach_msg. On the
 * receiving side, IOSurfaceSharing_server pre-fills a reply and picks a receive_ routine by
 * message id. That routine checks the request's shape and rights, byte-swaps its integers when the
 * sender's NDR integer representation differs, passes the values to a
 * mach_IOSurfaceSharingConnectServer_ function and stores its code in the reply; those functions
 * hand the values to the connection registered for the receiving port. On the sending side, each
 * mach_IOSurfaceSharingConnectClient_ function builds its request in a stack union, sends and
 * receives in one Exchange on the thread's reply port, then validates the reply in the same
 * buffer. Ownership of a received right is handed over by nulling its descriptor's name, so
 * DestroyDescriptors frees only the rights still left in the message.
 */
#include <CoreFoundation/CFHolder.h>
#include <FrameSharing/Mach/IOSurfaceSharing.h>

#include <FrameSharing/Mach/IOSurfaceIPC.h>
#include <FrameSharing/Mach/IOSurfaceMachConnection.h>

#include <CoreX/CoreMachDebugLog.h>

#include <cstring>
#include <exception>

using namespace IOSurfaceSharing;

namespace {

// True when the sender's integer representation differs from this process's, meaning every integer
// in the body must be byte-swapped before use.
bool SwapNeeded(const NDR_record_t &ndr) { return ndr.int_rep != NDR_record.int_rep; }

// Gives up the rights of a request's descriptors (not its reply right).
void DestroyDescriptors(mach_msg_header_t *request) {
    // Walks the raw layout: a 24-byte header, the 4-byte descriptor count at offset 24, then
    // 12-byte descriptors from offset 28. A simple message, or one too short to hold the count,
    // carries no rights to free.
    if ((request->msgh_bits & MACH_MSGH_BITS_COMPLEX) == 0 || request->msgh_size < 28) return;
    uint8_t *bytes = reinterpret_cast<uint8_t *>(request);
    uint32_t count;
    std::memcpy(&count, bytes + 24, 4);
    // The bound stops at the last descriptor that fits inside msgh_size, so a count larger than
    // the message is never read past its end; e.g. msgh_size 64 admits i = 0 and 1 (28 + 24 = 52),
    // not i = 2 (28 + 36 = 64 is fine too, so three fit).
    for (uint32_t i = 0; i < count && 28 + size_t(i + 1) * 12 <= request->msgh_size; ++i) {
        mach_port_t name;
        std::memcpy(&name, bytes + 28 + size_t(i) * 12, 4);
        if (MACH_PORT_VALID(name)) mach_port_deallocate(mach_task_self(), name);
        // Zeroing the name makes a second call on the same message a no-op, which
        // receive_ClientFrameIn relies on after its handler has run.
        std::memset(bytes + 28 + size_t(i) * 12, 0, 4);
    }
}

bool IsSendDescriptor(const mach_msg_port_descriptor_t &descriptor) {
    return descriptor.type == MACH_MSG_PORT_DESCRIPTOR && descriptor.disposition == MACH_MSG_TYPE_PORT_SEND;
}

// Whether a received right is of the kind the interface carries there: a port for a client's
// port, a memory entry for a surface. A null name passes (the handlers answer it).
bool IsRightOfKind(mach_port_t name, uint32_t kind) {
    // A null name is let through so that the handler, not the type check, decides how to answer a
    // missing port.
    if (name == MACH_PORT_NULL) return true;
    uint32_t actual = 0;
    return mach_port_get_send_kind(name, &actual) == KERN_SUCCESS && actual == kind;
}

std::shared_ptr<IOSurfaceMachConnection> ConnectionFor(mach_port_t receiving) {
    return std::dynamic_pointer_cast<IOSurfaceMachConnection>(MachMessageConnection::connectionForMachPort(receiving));
}

// Shared failure path for the receive_ routines: frees every right still in the request and leaves
// the pre-filled 36-byte reply carrying only the error code.
void Fail(mach_msg_header_t *request, mach_msg_header_t *reply, kern_return_t code) {
    DestroyDescriptors(request);
    reinterpret_cast<Reply *>(reply)->RetCode = code;
}

void receive_ClientCheckIn(mach_msg_header_t *head, mach_msg_header_t *replyHead) {
    auto *request = reinterpret_cast<Request_ClientCheckIn *>(head);
    auto *reply = reinterpret_cast<Reply_ClientCheckIn *>(replyHead);
    // The exact size check, together with the descriptor count, guarantees that every field read
    // below lies inside the received message.
    if ((head->msgh_bits & MACH_MSGH_BITS_COMPLEX) == 0 || head->msgh_size != sizeof *request ||
        request->msgh_body.msgh_descriptor_count != 1)
        return Fail(head, replyHead, MIG_BAD_ARGUMENTS);
    if (!IsSendDescriptor(request->clientPort) || !IsRightOfKind(request->clientPort.name, MACH_PORT_SEND_KIND_PORT))
        return Fail(head, replyHead, MIG_TYPE_ERROR);
    uint64_t clientID = request->inClientID, clientType = request->inClientType;
    if (SwapNeeded(request->NDR)) {
        clientID = __builtin_bswap64(clientID);
        clientType = __builtin_bswap64(clientType);
    }
    uint32_t index = 0;
    const mach_port_t clientPort = request->clientPort.name;
    // Nulling the name transfers the client port's right to the handler; a later
    // DestroyDescriptors on this message will not free it.
    request->clientPort.name = MACH_PORT_NULL;  // the handler's now
    reply->RetCode = mach_IOSurfaceSharingConnectServer_ClientCheckIn(head->msgh_local_port, clientPort, clientID,
                                                                        clientType, &index);
    if (reply->RetCode == KERN_SUCCESS) {
        reply->outClientIndex = index;
        // Only a successful reply grows to the 40-byte check-in layout; a failure keeps the
        // 36-byte size set by IOSurfaceSharing_server, which is the only shape the send side
        // accepts for a failing code.
        reply->Head.msgh_size = sizeof *reply;
    }
}

void receive_ClientFrameIn(mach_msg_header_t *head, mach_msg_header_t *replyHead) {
    auto *request = reinterpret_cast<Request_ClientFrameIn *>(head);
    auto *reply = reinterpret_cast<Reply *>(replyHead);
    if ((head->msgh_bits & MACH_MSGH_BITS_COMPLEX) == 0 || head->msgh_size != sizeof *request ||
        request->msgh_body.msgh_descriptor_count != 2)
        return Fail(head, replyHead, MIG_BAD_ARGUMENTS);
    if (!IsSendDescriptor(request->clientPort) || !IsSendDescriptor(request->surfacePort) ||
        !IsRightOfKind(request->clientPort.name, MACH_PORT_SEND_KIND_PORT) ||
        !IsRightOfKind(request->surfacePort.name, MACH_PORT_SEND_KIND_MEMORY))
        return Fail(head, replyHead, MIG_TYPE_ERROR);
    uint64_t time = request->surfaceTime;
    if (SwapNeeded(request->NDR)) time = __builtin_bswap64(time);
    const mach_port_t clientPort = request->clientPort.name, surfacePort = request->surfacePort.name;
    // Only the surface right is handed over; the client port stays in the message so that it can
    // be freed after the handler returns.
    request->surfacePort.name = MACH_PORT_NULL;
    reply->RetCode = mach_IOSurfaceSharingConnectServer_ClientFrameIn(head->msgh_local_port, clientPort, time, surfacePort);
    // Frees the client port, which the handler only used for lookup; the surface slot is already
    // null, so it is skipped.
    DestroyDescriptors(head);  // the client port
}

void receive_BroadcastFrameSurface(mach_msg_header_t *head, mach_msg_header_t *replyHead) {
    auto *request = reinterpret_cast<Request_BroadcastFrameSurface *>(head);
    auto *reply = reinterpret_cast<Reply *>(replyHead);
    if ((head->msgh_bits & MACH_MSGH_BITS_COMPLEX) == 0 || head->msgh_size != sizeof *request ||
        request->msgh_body.msgh_descriptor_count != 1)
        return Fail(head, replyHead, MIG_BAD_ARGUMENTS);
    if (!IsSendDescriptor(request->surfacePort) || !IsRightOfKind(request->surfacePort.name, MACH_PORT_SEND_KIND_MEMORY))
        return Fail(head, replyHead, MIG_TYPE_ERROR);
    uint64_t time = request->surfaceTime;
    if (SwapNeeded(request->NDR)) time = __builtin_bswap64(time);
    const mach_port_t surfacePort = request->surfacePort.name;
    // The surface right goes to the handler, and the message is left with nothing to free.
    request->surfacePort.name = MACH_PORT_NULL;
    reply->RetCode = mach_IOSurfaceSharingConnectServer_BroadcastFrameSurface(head->msgh_local_port, time, surfacePort);
}

void receive_BroadcastControlCommand(mach_msg_header_t *head, mach_msg_header_t *replyHead) {
    auto *request = reinterpret_cast<Request_BroadcastControlCommand *>(head);
    auto *reply = reinterpret_cast<Reply *>(replyHead);
    // This request is simple, so a message with the complex bit set is rejected; Fail still frees
    // any descriptors it carried.
    if ((head->msgh_bits & MACH_MSGH_BITS_COMPLEX) != 0 || head->msgh_size != sizeof *request)
        return Fail(head, replyHead, MIG_BAD_ARGUMENTS);
    uint64_t name = request->commandName, value = request->commandValue;
    if (SwapNeeded(request->NDR)) {
        name = __builtin_bswap64(name);
        value = __builtin_bswap64(value);
    }
    reply->RetCode = mach_IOSurfaceSharingConnectServer_BroadcastControlCommand(head->msgh_local_port, name, value);
}

// Sends the request and receives the reply on the thread's reply port.
kern_return_t Exchange(mach_msg_header_t *message, mach_msg_size_t sendSize, mach_msg_size_t receiveSize,
                       mach_port_t replyPort, mach_msg_timeout_t timeout) {
    // Send and receive happen in one call; the timeout applies separately to each phase, and the
    // reply lands in the same buffer that held the request.
    const mach_msg_return_t result =
        mach_msg(message, MACH_SEND_MSG | MACH_RCV_MSG | MACH_SEND_TIMEOUT | MACH_RCV_TIMEOUT, sendSize, receiveSize,
                 replyPort, timeout, MACH_PORT_NULL);
    if (result != MACH_MSG_SUCCESS) {
        // These send failures mean the message never left, so no reply can arrive and the reply
        // port goes back for reuse; after any other failure the port is discarded, because a late
        // reply could still reach it.
        if (result == MACH_SEND_INVALID_DATA || result == MACH_SEND_INVALID_DEST || result == MACH_SEND_INVALID_HEADER)
            mig_put_reply_port(replyPort);
        else
            mig_dealloc_reply_port(replyPort);  // a late reply must not meet the next exchange
    }
    return result;
}

// The checks of a 36-byte reply; its code.
kern_return_t CheckReply(mach_msg_header_t *head, mach_msg_id_t expected) {
    auto *reply = reinterpret_cast<Reply *>(head);
    // The kernel sends this notification when the send-once reply right is destroyed without being
    // used, which here is read as the server having died.
    if (head->msgh_id == MACH_NOTIFY_SEND_ONCE) return MIG_SERVER_DIED;
    if (head->msgh_id != expected) {
        mach_msg_destroy(head);
        return MIG_REPLY_MISMATCH;
    }
    if ((head->msgh_bits & MACH_MSGH_BITS_COMPLEX) != 0 || head->msgh_size != sizeof(Reply)) {
        mach_msg_destroy(head);
        return MIG_TYPE_ERROR;
    }
    // Drops the right carried in the reply's remote field, if any, before the code is returned.
    if (MACH_PORT_VALID(head->msgh_remote_port)) mach_port_deallocate(mach_task_self(), head->msgh_remote_port);
    // The code is swapped using the replier's NDR record, mirroring how the receive_ routines read
    // requests.
    return SwapNeeded(reply->NDR) ? kern_return_t(__builtin_bswap32(uint32_t(reply->RetCode))) : reply->RetCode;
}

void FillRequestHeader(mach_msg_header_t &head, bool complex, mach_msg_size_t size, mach_port_t destination,
                       mach_port_t reply, mach_msg_id_t id) {
    // The destination right is copied, so the caller keeps its send right; a send-once reply right
    // is made only when a reply port is given, which lets a broadcast go out with no reply
    // expected.
    head.msgh_bits = (complex ? MACH_MSGH_BITS_COMPLEX : 0) |
                     MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, reply != MACH_PORT_NULL ? MACH_MSG_TYPE_MAKE_SEND_ONCE : 0);
    head.msgh_size = size;
    head.msgh_remote_port = destination;
    head.msgh_local_port = reply;
    head.msgh_voucher_port = 0;
    head.msgh_id = id;
}

mach_msg_port_descriptor_t CopySend(mach_port_t name) {
    // Value-initialising zeroes the descriptor's padding fields before the name, disposition and
    // type are set.
    mach_msg_port_descriptor_t descriptor{};
    descriptor.name = name;
    descriptor.disposition = MACH_MSG_TYPE_COPY_SEND;
    descriptor.type = MACH_MSG_PORT_DESCRIPTOR;
    return descriptor;
}

}  // namespace

// Maps the four request ids to their receive routines; any other id yields null, which
// IOSurfaceSharing_server answers with MIG_BAD_ID.
IOSurfaceSharing_routine_t IOSurfaceSharing_server_routine(const mach_msg_header_t *request) {
    switch (request->msgh_id) {
    case IOSurfaceSharing_ClientCheckIn:
        return &receive_ClientCheckIn;
    case IOSurfaceSharing_ClientFrameIn:
        return &receive_ClientFrameIn;
    case IOSurfaceSharing_BroadcastFrameSurface:
        return &receive_BroadcastFrameSurface;
    case IOSurfaceSharing_BroadcastControlCommand:
        return &receive_BroadcastControlCommand;
    default:
        return nullptr;
    }
}

bool IOSurfaceSharing_server(mach_msg_header_t *request, mach_msg_header_t *replyHead) {
    auto *reply = reinterpret_cast<Reply *>(replyHead);
    // Clears all 40 bytes of room, so the outClientIndex field of a check-in reply is zero unless
    // the routine sets it.
    std::memset(replyHead, 0, kMaxReplySize);
    // The reply is sent with the disposition the request gave its reply port, as the remote half
    // of the bits, to the request's reply port; e.g. a ClientFrameIn request (29002) is answered
    // with id 29102.
    reply->Head.msgh_bits = MACH_MSGH_BITS(MACH_MSGH_BITS_REMOTE(request->msgh_bits), 0);
    reply->Head.msgh_size = sizeof(Reply);
    reply->Head.msgh_remote_port = request->msgh_remote_port;
    reply->Head.msgh_local_port = MACH_PORT_NULL;
    reply->Head.msgh_id = request->msgh_id + IOSurfaceSharing_ReplyOffset;
    reply->NDR = NDR_record;
    IOSurfaceSharing_routine_t routine = IOSurfaceSharing_server_routine(request);
    if (routine == nullptr) {
        // An unknown message still had its rights freed here, because no routine will take them.
        DestroyDescriptors(request);
        reply->RetCode = MIG_BAD_ID;
        return false;
    }
    routine(request, replyHead);
    return true;
}

// Logs and swallows any exception from a handler, so that none escapes into the message loop.
// Because result is only assigned when the call returns normally, a throwing handler answers
// KERN_SUCCESS.
#define LUMORA_SERVER_ROUTINE_CATCH(name) \
    catch (const std::exception &exception) { \
        CoreMachDebugLog("mach_IOSurfaceSharingConnectServer_" name ": exception: %s\n", exception.what()); \
    } \
    catch (...) { \
        CoreMachDebugLog("mach_IOSurfaceSharingConnectServer_" name ": exception: %s\n", "unknown"); \
    }

kern_return_t mach_IOSurfaceSharingConnectServer_ClientCheckIn(mach_port_t receiving, mach_port_t clientPort,
                                                                 uint64_t clientID, uint64_t clientType,
                                                                 uint32_t *outClientIndex) {
    kern_return_t result = KERN_SUCCESS;
    std::shared_ptr<IOSurfaceMachConnection> connection = ConnectionFor(receiving);
    if (connection == nullptr) {
        // With no connection, this function owns the client port's right and must free it itself;
        // the request is answered 0.
        if (MACH_PORT_VALID(clientPort)) mach_port_deallocate(mach_task_self(), clientPort);
        return result;
    }
    try {
        result = connection->mach_message_ClientCheckIn(clientPort, clientID, clientType, outClientIndex);
    }
    LUMORA_SERVER_ROUTINE_CATCH("ClientCheckIn")
    return result;
}

kern_return_t mach_IOSurfaceSharingConnectServer_ClientFrameIn(mach_port_t receiving, mach_port_t clientPort,
                                                                 uint64_t surfaceTime, mach_port_t surfacePort) {
    kern_return_t result = KERN_SUCCESS;
    std::shared_ptr<IOSurfaceMachConnection> connection = ConnectionFor(receiving);
    // A sender that has not checked in gets nothing looked at: its surface is never mapped.
    if (connection == nullptr || !connection->acceptsClientFrameFromPort(clientPort)) {
        // The surface is never converted to a local surface: the rejected sender's memory entry is
        // released unmapped, and the request is still answered 0.
        IOSurfaceIPC::deallocateRemotingSurfaceID(surfacePort);
        return result;
    }
    // The surface port is turned into a local surface id before the handler runs, which receives
    // the id rather than the port.
    const uint32_t surfaceID = IOSurfaceIPC::localIOSurfaceIDFromRemotingSurfaceID(surfacePort);
    try {
        result = connection->mach_message_ClientFrameIn(clientPort, surfaceTime, surfaceID);
    }
    LUMORA_SERVER_ROUTINE_CATCH("ClientFrameIn")
    return result;
}

kern_return_t mach_IOSurfaceSharingConnectServer_BroadcastFrameSurface(mach_port_t receiving, uint64_t surfaceTime,
                                                                         mach_port_t surfacePort) {
    kern_return_t result = KERN_SUCCESS;
    std::shared_ptr<IOSurfaceMachConnection> connection = ConnectionFor(receiving);
    // Held while the handler runs, so that its lookup of the id finds this very mapping: the
    // server sends a read-only descriptor, and a reader keeps to it.
    const auto surface = CFHolder<IOSurfaceRef>::adopt(IOSurfaceIPC::surfaceFromRemotingSurfaceID(surfacePort));
    // A port that yields no surface reaches the handler as id 0.
    const uint32_t surfaceID = surface ? IOSurfaceGetID(surface.get()) : 0;
    if (connection != nullptr) {
        try {
            result = connection->mach_message_BroadcastFrameSurfaceTime(surfaceTime, surfaceID);
            // A failing code is reported to the connection as a connection error and also sent
            // back to the broadcaster.
            if (result != KERN_SUCCESS) connection->delegatedConnectionError(result);
        }
        LUMORA_SERVER_ROUTINE_CATCH("BroadcastFrameSurface")
    }
    return result;
}

kern_return_t mach_IOSurfaceSharingConnectServer_BroadcastControlCommand(mach_port_t receiving, uint64_t commandName,
                                                                           uint64_t commandValue) {
    kern_return_t result = KERN_SUCCESS;
    std::shared_ptr<IOSurfaceMachConnection> connection = ConnectionFor(receiving);
    // As with the other server routines, an unregistered receiving port is answered 0 with nothing
    // done.
    if (connection == nullptr) return result;
    try {
        result = connection->mach_message_BroadcastControlCommand(commandName, commandValue);
        if (result != KERN_SUCCESS) connection->delegatedConnectionError(result);
    }
    LUMORA_SERVER_ROUTINE_CATCH("BroadcastControlCommand")
    return result;
}

kern_return_t mach_IOSurfaceSharingConnectClient_ClientCheckIn(mach_port_t serverPort, mach_port_t clientPort,
                                                                 uint64_t clientID, uint64_t clientType,
                                                                 uint32_t *outClientIndex, mach_msg_timeout_t timeout) {
    // The union shares one buffer between the request, the reply and the extra room the receive
    // phase needs past the reply's fields.
    union {
        Request_ClientCheckIn in;
        Reply_ClientCheckIn out;
        uint8_t room[64 + 16];
    } message{};
    // The per-thread reply port; Exchange either puts it back or discards it on failure.
    const mach_port_t replyPort = mig_get_reply_port();
    FillRequestHeader(message.in.Head, true, sizeof message.in, serverPort, replyPort, IOSurfaceSharing_ClientCheckIn);
    message.in.msgh_body.msgh_descriptor_count = 1;
    message.in.clientPort = CopySend(clientPort);
    message.in.NDR = NDR_record;
    message.in.inClientID = clientID;
    message.in.inClientType = clientType;
    // Receive size 48 is the 40-byte check-in reply plus 8 bytes for the trailer the kernel
    // appends.
    const kern_return_t result = Exchange(&message.in.Head, sizeof message.in, 48, replyPort, timeout);
    if (result != KERN_SUCCESS) return result;
    mach_msg_header_t *head = &message.out.Head;
    if (head->msgh_id == MACH_NOTIFY_SEND_ONCE) return MIG_SERVER_DIED;
    if (head->msgh_id != IOSurfaceSharing_ClientCheckIn + IOSurfaceSharing_ReplyOffset) {
        mach_msg_destroy(head);
        return MIG_REPLY_MISMATCH;
    }
    // The code is decoded before the size check, because which size is acceptable depends on it.
    const bool swap = SwapNeeded(message.out.NDR);
    const kern_return_t code =
        swap ? kern_return_t(__builtin_bswap32(uint32_t(message.out.RetCode))) : message.out.RetCode;
    // A 40-byte reply is accepted with any code, a 36-byte reply only with a failing one; e.g. a
    // 36-byte reply carrying KERN_SUCCESS is rejected as MIG_TYPE_ERROR, since it lacks the index.
    if ((head->msgh_bits & MACH_MSGH_BITS_COMPLEX) != 0 ||
        (head->msgh_size != sizeof(Reply_ClientCheckIn) && (head->msgh_size != sizeof(Reply) || code == KERN_SUCCESS))) {
        mach_msg_destroy(head);
        return MIG_TYPE_ERROR;
    }
    if (MACH_PORT_VALID(head->msgh_remote_port)) mach_port_deallocate(mach_task_self(), head->msgh_remote_port);
    if (code != KERN_SUCCESS) return code;
    // A null outClientIndex is allowed; the index is then discarded. The index is swapped by the
    // same NDR test as the code.
    if (outClientIndex != nullptr)
        *outClientIndex = swap ? __builtin_bswap32(message.out.outClientIndex) : message.out.outClientIndex;
    return KERN_SUCCESS;
}

kern_return_t mach_IOSurfaceSharingConnectClient_ClientFrameIn(mach_port_t serverPort, mach_port_t clientPort,
                                                                 uint64_t surfaceTime, mach_port_t surfacePort,
                                                                 mach_msg_timeout_t timeout) {
    union {
        Request_ClientFrameIn in;
        Reply out;
        uint8_t room[68 + 16];
    } message{};
    const mach_port_t replyPort = mig_get_reply_port();
    FillRequestHeader(message.in.Head, true, sizeof message.in, serverPort, replyPort, IOSurfaceSharing_ClientFrameIn);
    message.in.msgh_body.msgh_descriptor_count = 2;
    // Both rights are sent with COPY_SEND, so the caller keeps its own send rights to the client
    // port and the surface.
    message.in.clientPort = CopySend(clientPort);
    message.in.surfacePort = CopySend(surfacePort);
    message.in.NDR = NDR_record;
    message.in.surfaceTime = surfaceTime;
    // Receive size 44 is the 36-byte reply plus the 8-byte trailer; the union's room covers the
    // larger request.
    const kern_return_t result = Exchange(&message.in.Head, sizeof message.in, 44, replyPort, timeout);
    if (result != KERN_SUCCESS) return result;
    return CheckReply(&message.out.Head, IOSurfaceSharing_ClientFrameIn + IOSurfaceSharing_ReplyOffset);
}

void IOSurfaceSharing_BuildBroadcastFrameSurface(Request_BroadcastFrameSurface &request, mach_port_t clientPort,
                                                 mach_port_t replyPort, uint64_t surfaceTime, mach_port_t surfacePort) {
    // Zeroing the whole request first leaves no padding or unused header field with stale stack
    // bytes before it is sent.
    std::memset(&request, 0, sizeof request);
    FillRequestHeader(request.Head, true, sizeof request, clientPort, replyPort, IOSurfaceSharing_BroadcastFrameSurface);
    request.msgh_body.msgh_descriptor_count = 1;
    request.surfacePort = CopySend(surfacePort);
    request.NDR = NDR_record;
    request.surfaceTime = surfaceTime;
}

kern_return_t mach_IOSurfaceSharingConnectClient_BroadcastFrameSurface(mach_port_t clientPort, uint64_t surfaceTime,
                                                                         mach_port_t surfacePort,
                                                                         mach_msg_timeout_t timeout) {
    union {
        Request_BroadcastFrameSurface in;
        Reply out;
        uint8_t room[56 + 16];
    } message{};
    const mach_port_t replyPort = mig_get_reply_port();
    // The same builder the server's broadcast uses, here given a reply port so that this caller
    // waits for the answer.
    IOSurfaceSharing_BuildBroadcastFrameSurface(message.in, clientPort, replyPort, surfaceTime, surfacePort);
    const kern_return_t result = Exchange(&message.in.Head, sizeof message.in, 44, replyPort, timeout);
    if (result != KERN_SUCCESS) return result;
    return CheckReply(&message.out.Head, IOSurfaceSharing_BroadcastFrameSurface + IOSurfaceSharing_ReplyOffset);
}

kern_return_t mach_IOSurfaceSharingConnectClient_BroadcastControlCommand(mach_port_t clientPort, uint64_t commandName,
                                                                           uint64_t commandValue,
                                                                           mach_msg_timeout_t timeout) {
    union {
        Request_BroadcastControlCommand in;
        Reply out;
        uint8_t room[48 + 16];
    } message{};
    const mach_port_t replyPort = mig_get_reply_port();
    // This request has no descriptors, so it is built without the complex bit and without a body
    // count.
    FillRequestHeader(message.in.Head, false, sizeof message.in, clientPort, replyPort,
                      IOSurfaceSharing_BroadcastControlCommand);
    message.in.NDR = NDR_record;
    message.in.commandName = commandName;
    message.in.commandValue = commandValue;
    // 44 bytes again: the 36-byte reply and its trailer, with room to spare in the union.
    const kern_return_t result = Exchange(&message.in.Head, sizeof message.in, 44, replyPort, timeout);
    if (result != KERN_SUCCESS) return result;
    return CheckReply(&message.out.Head, IOSurfaceSharing_BroadcastControlCommand + IOSurfaceSharing_ReplyOffset);
}
