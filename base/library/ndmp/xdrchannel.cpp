/*
 * NAME
 *      xdrchannel - XDR records over a non-blocking TCP connection, with record marking
 *
 * DESCRIPTION
 *      A channel owns one TCP socket to an NDMP server, a send buffer in which one record
 *      is built at a time, a queue of finished records and a receive buffer that puts
 *      fragments back together. After the connect nothing blocks: the owner calls
 *      XdrChannelCheck when the message loop reports the socket ready, and each step reads
 *      at most the missing mark or fragment bytes, so bytes of the next record stay in the
 *      socket. A received record larger than XDR_RECORD_MAX fails the channel before any
 *      memory is taken for it; below that, the receive buffer grows as a fragment's bytes
 *      arrive, never for the length its mark announces.
 *
 *      RECORD MARK
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     big-endian; bit 31 last fragment, bits 0..30 fragment length
 *      4       n     fragment bytes
 *
 *      DEBUG FILE ENTRY (mode 0600; secret strings shown as "**")
 *      "<date>: Received <n> byte message" or "<date>: Sent <n> byte message", then the
 *      bytes as two hex digits each, a new line and four blanks before every 16th byte,
 *      then two new lines.
 *
 * DIAGNOSTICS
 *      Failures return 0 (the check returns its code) with one trace line; a failed
 *      connect leaves nothing open.
 */
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "core/firewall.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/net.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/timeconv.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "ndmp/ndmprecs.h"
#include "ndmp/xdr.h"
#include "xdrint.h"

HV_TRACE_MODULE("XDR")

namespace {

using hv::ScopedObject;

constexpr int kConnectMilliseconds = 30 * 1000;

std::map<const void*, hv::xdr::Ranges>& secrets() {
    static std::map<const void*, hv::xdr::Ranges> table;
    return table;
}

bool isChannel(const void* object) {
    return object != nullptr && ObjCheckType(object, XDR_CHANNEL_MAGIC);
}

/* writeDebug - one entry of a debug file */
void writeDebug(FILE* file, const char* verb, const uint8_t* bytes, int32_t count,
                const hv::xdr::Ranges& hidden) {
    char date[128] = "";
    TimeToNiceDateString(date, sizeof date, TimeNow());
    fprintf(file, "%s: %s %ld byte message", date, verb, long(count));
    auto isHidden = [&](int32_t i) {
        for (auto& range : hidden)
            if (i >= range.first && i < range.second)
                return true;
        return false;
    };
    for (int32_t i = 0; i < count; ++i) {
        if (i % 16 == 0)
            fputs("\n    ", file);
        if (isHidden(i))
            fputs("**", file);
        else
            fprintf(file, "%02x", bytes[i]);
    }
    fputs("\n\n", file);
    fflush(file);
}

/* openDebug - create a debug file anew, readable by its owner only */
FILE* openDebug(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    fchmod(fd, 0600); /* an existing file keeps no wider mode */
    FILE* file = fdopen(fd, "w");
    if (file == nullptr)
        close(fd);
    return file;
}

/* connectBounded - connect a socket, giving up after kConnectMilliseconds */
int32_t connectBounded(int32_t socket, const NetAddressT* address) {
    NetSetNonBlocking(socket);
    int32_t status = NetConnect(socket, address);
    if (status != NET_ERROR_WOULD_BLOCK)
        return status;
    pollfd wait{socket, POLLOUT, 0};
    int ready = 0;
    do
        ready = poll(&wait, 1, kConnectMilliseconds);
    while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return NET_ERROR_TIMED_OUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (ready < 0 || getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return NET_ERROR_FATAL;
    return error == 0 ? NET_ERROR_NONE : error == ECONNREFUSED ? NET_ERROR_REFUSED : error;
}

} // namespace

namespace hv::xdr {

Ranges& BuildingSecrets(const XdrSendBufferO* buffer) {
    return secrets()[buffer];
}

void QueueSecrets(const XdrSendBufferO* buffer, const void* record) {
    auto found = secrets().find(buffer);
    if (found == secrets().end())
        return;
    if (!found->second.empty())
        secrets()[record] = std::move(found->second);
    secrets().erase(buffer);
}

Ranges TakeSecrets(const void* record) {
    Ranges taken;
    auto found = secrets().find(record);
    if (found != secrets().end()) {
        taken = std::move(found->second);
        secrets().erase(found);
    }
    return taken;
}

void ForgetSecrets(const XdrSendBufferO* buffer) {
    secrets().erase(buffer);
    if (buffer->queue != nullptr)
        for (ListNodeO* node = buffer->queue->first; node != nullptr; node = node->next)
            secrets().erase(node->item);
}

bool IsSecretString(uint32_t magic, int32_t offset) {
    return (magic == NDMP_AUTH_TEXT_MAGIC && offset == int32_t(offsetof(NdmpAuthTextO, authPassword))) ||
           (magic == NDMP_AUTH_HALVOREN_MAGIC && offset == int32_t(offsetof(NdmpAuthHalvorenO, password))) ||
           (magic == NDMP_AUTH_MD5_MAGIC && offset == int32_t(offsetof(NdmpAuthMd5O, authDigest)));
}

} // namespace hv::xdr

extern "C" {

int32_t XdrSendBufferInitialize(XdrSendBufferO** out) {
    if (out == nullptr)
        return 0;
    auto* buffer =
        ObjNew(XdrSendBufferO, XDR_SEND_BUFFER_MAGIC, XDR_SEND_BUFFER_FORMAT, MemGetDefaultPoolId());
    buffer->queue = ListNewFromPool(OBJ_DATA_FIELD_MAGIC, MemGetDefaultPoolId());
    *out = buffer;
    return 1;
}

int32_t XdrReceiveBufferInitialize(XdrReceiveBufferO** out) {
    if (out == nullptr)
        return 0;
    auto* buffer =
        ObjNew(XdrReceiveBufferO, XDR_RECEIVE_BUFFER_MAGIC, XDR_RECEIVE_BUFFER_FORMAT, MemGetDefaultPoolId());
    buffer->readingMark = 1;
    buffer->markMissing = 4;
    *out = buffer;
    return 1;
}

/* XdrSendBufferStart - begin a new record, dropping what a failed one left */
int32_t XdrSendBufferStart(XdrSendBufferO* buffer) {
    if (buffer == nullptr || !ObjCheckType(buffer, XDR_SEND_BUFFER_MAGIC))
        return 0;
    if (buffer->buffer.data == nullptr) {
        buffer->buffer.data = MemAllocateFromPool(512, MemGetDefaultPoolId());
        buffer->buffer.size = 512;
    }
    buffer->used = 4;
    hv::xdr::BuildingSecrets(buffer).clear();
    return 1;
}

/* XdrRecordSend - finish the record: mark it and append it to the output queue */
int32_t XdrRecordSend(int32_t socket, XdrSendBufferO* buffer) {
    if (buffer == nullptr || !ObjCheckType(buffer, XDR_SEND_BUFFER_MAGIC) || buffer->buffer.data == nullptr ||
        buffer->used < 4 || buffer->used > buffer->buffer.size)
        return 0;
    ObjDataFieldO* record = nullptr;
    if (!ObjDataFieldCreate(&record, buffer->buffer.data, buffer->used))
        return 0;
    uint32_t mark = uint32_t(buffer->used - 4) | 0x80000000u;
    auto* bytes = static_cast<uint8_t*>(record->data);
    bytes[0] = uint8_t(mark >> 24);
    bytes[1] = uint8_t(mark >> 16);
    bytes[2] = uint8_t(mark >> 8);
    bytes[3] = uint8_t(mark);
    buffer->used = 4;
    if (buffer->queue->count == 0)
        MsgAddWriteSelect(socket);
    hv::xdr::QueueSecrets(buffer, record);
    ListPushLastItem(buffer->queue, &record);
    return 1;
}

/* XdrReceiveRecord - read towards a whole record; 0 when one is ready */
namespace {

/* growReceive - the receive buffer is full and the fragment is not: double it (from 4 KiB),
 * up to what the fragment still needs; a buffer that cannot be had fails the channel */
bool growReceive(XdrReceiveBufferO* b) {
    int64_t needed = int64_t(b->accumulated) + b->fragmentMissing;
    int64_t grown = b->buffer.size < 2048 ? 4096 : int64_t(b->buffer.size) * 2;
    if (grown > needed)
        grown = needed;
    void* bytes = MemTryAllocateFromPool(grown, MemGetDefaultPoolId());
    if (bytes == nullptr) {
        ModuleTrace(76, 1, TRACE_ALWAYS, "No memory for a received record of %lld bytes",
                    static_cast<long long>(needed));
        b->failed = 1;
        return false;
    }
    if (b->accumulated > 0)
        memcpy(bytes, b->buffer.data, size_t(b->accumulated));
    MemFree(&b->buffer.data);
    b->buffer.data = bytes;
    b->buffer.size = int32_t(grown);
    return true;
}

} // namespace

int32_t XdrReceiveRecord(int32_t socket, XdrReceiveBufferO* b, FILE* debug) {
    if (b == nullptr || !ObjCheckType(b, XDR_RECEIVE_BUFFER_MAGIC))
        return XDR_CHECK_BAD_BUFFER;
    if (b->failed)
        return XDR_CHECK_ERROR;
    for (;;) {
        int32_t count = 0, status;
        if (b->readingMark) {
            status = NetTcpReceive(&count, socket, b->mark + (4 - b->markMissing), b->markMissing);
        } else if (b->fragmentMissing == 0) {
            status = NET_ERROR_NONE; /* an empty fragment: nothing to read */
        } else {
            if (b->buffer.size == b->accumulated && !growReceive(b))
                return XDR_CHECK_ERROR;
            int32_t room = b->buffer.size - b->accumulated;
            status = NetTcpReceive(&count, socket, static_cast<uint8_t*>(b->buffer.data) + b->accumulated,
                                   b->fragmentMissing < room ? b->fragmentMissing : room);
        }
        if (status == NET_ERROR_WOULD_BLOCK || status == NET_ERROR_INTERRUPTED)
            return XDR_CHECK_NOTHING;
        if (status == NET_ERROR_CLOSED) {
            b->failed = 1;
            return XDR_CHECK_CLOSED;
        }
        if (status != NET_ERROR_NONE) {
            ModuleTrace(60, 1, TRACE_ALWAYS, "Failed to receiving XDR data");
            b->failed = 1;
            return XDR_CHECK_ERROR;
        }
        if (b->readingMark) {
            b->markMissing -= count;
            if (b->markMissing > 0)
                continue;
            uint32_t mark = uint32_t(b->mark[0]) << 24 | uint32_t(b->mark[1]) << 16 |
                            uint32_t(b->mark[2]) << 8 | uint32_t(b->mark[3]);
            int64_t length = mark & 0x7fffffffu;
            b->lastFragment = (mark & 0x80000000u) != 0;
            if (length + b->accumulated > XDR_RECORD_MAX) {
                ModuleTrace(61, 1, TRACE_ALWAYS, "Received record of %lld bytes is larger than %ld",
                            (long long)(length + b->accumulated), long(XDR_RECORD_MAX));
                b->failed = 1;
                return XDR_CHECK_ERROR;
            }
            /* The buffer grows as the fragment's bytes come (growReceive), never for
             * the length the mark announces. */
            b->fragmentMissing = int32_t(length);
            b->readingMark = 0;
            continue;
        }
        b->accumulated += count;
        b->fragmentMissing -= count;
        if (b->fragmentMissing > 0)
            continue;
        b->readingMark = 1;
        b->markMissing = 4;
        if (!b->lastFragment)
            continue;
        auto* start = static_cast<uint8_t*>(b->buffer.data);
        b->cursor = start;
        b->end = start + b->accumulated;
        if (debug != nullptr)
            writeDebug(debug, "Received", start, b->accumulated, {});
        b->accumulated = 0;
        return XDR_CHECK_RECORD;
    }
}

/* XdrSendRecord - write queued records until the socket would block */
int32_t XdrSendRecord(int32_t socket, XdrSendBufferO* buffer, FILE* debug) {
    if (buffer == nullptr || !ObjCheckType(buffer, XDR_SEND_BUFFER_MAGIC))
        return XDR_CHECK_BAD_BUFFER;
    if (buffer->failed)
        return XDR_CHECK_ERROR;
    while (buffer->queue->count > 0) {
        auto* record = static_cast<ObjDataFieldO*>(buffer->queue->first->item);
        int32_t count = 0;
        int32_t status = NetTcpSend(&count, socket, static_cast<uint8_t*>(record->data) + buffer->written,
                                    record->size - buffer->written);
        if (status == NET_ERROR_WOULD_BLOCK || status == NET_ERROR_INTERRUPTED)
            return XDR_CHECK_NOTHING;
        if (status == NET_ERROR_CONNECTION_DOWN || status == NET_ERROR_CLOSED) {
            buffer->failed = 1;
            return XDR_CHECK_CLOSED;
        }
        if (status != NET_ERROR_NONE) {
            ModuleTrace(62, 1, TRACE_ALWAYS, "Failed to send XDR data");
            buffer->failed = 1;
            return XDR_CHECK_ERROR;
        }
        buffer->written += count;
        if (buffer->written < record->size)
            continue;
        hv::xdr::Ranges hidden = hv::xdr::TakeSecrets(record);
        if (debug != nullptr)
            writeDebug(debug, "Sent", static_cast<uint8_t*>(record->data), record->size, hidden);
        ListRemoveFirstItem(buffer->queue);
        buffer->written = 0;
    }
    MsgRemoveWriteSelect(socket);
    return XDR_CHECK_RECORD;
}

/* XdrChannelConnect - connect to host:port and register the socket for reading */
int32_t XdrChannelConnect(XdrChannelO** out, XdrO* context, const char* host, int32_t port) {
    ModuleTrace(70, 0, TRACE_LIBNORMAL, "XdrChannelConnect(%p, %p, %s, %ld)", static_cast<void*>(out),
                static_cast<void*>(context), hv::orNull(host), long(port));
    if (out == nullptr || context == nullptr || !ObjCheckType(context, XDR_MAGIC) || host == nullptr)
        return 0;
    NetAddressT address{};
    if (!NetGetHostAddress(&address, host)) {
        ModuleTrace(71, 1, TRACE_ALWAYS, "Unknown host '%s'", host);
        return 0;
    }
    address.port[0] = uint8_t(uint32_t(port) >> 8);
    address.port[1] = uint8_t(port);
    int32_t socket = -1;
    if (!NetBindTcpSocketThroughFirewall(&socket, 0, "NDMP", NET_FIREWALL_CONNECT)) {
        LogMessage(100107, 96, nullptr, "No available ports for NDMP control channel connect sockets");
        ModuleTrace(72, 1, TRACE_ALWAYS, "No available ports for NDMP control channel connect sockets");
        return 0;
    }
    int32_t status = connectBounded(socket, &address);
    if (status != NET_ERROR_NONE) {
        NetClose(&socket);
        ModuleTrace(73, 1, TRACE_ALWAYS, "Failed to connect to server %ld", long(status));
        return 0;
    }
    NetSetLingerOff(socket);
    NetSetNonBlocking(socket);
    MsgAddReadSelect(socket);
    auto* channel = ObjNew(XdrChannelO, XDR_CHANNEL_MAGIC, XDR_CHANNEL_FORMAT, MemGetDefaultPoolId());
    ObjIncRefCount(context);
    channel->context = context;
    channel->socket = socket;
    XdrSendBufferInitialize(&channel->send);
    XdrReceiveBufferInitialize(&channel->receive);
    ModuleTrace(74, 0, TRACE_LIBNORMAL, "oXdr = %p, Template %p, Channels %p", static_cast<void*>(context),
                static_cast<void*>(context->templates), static_cast<void*>(context->channels));
    ListAddLastItem(context->channels, channel);
    *out = channel;
    return 1;
}

/* XdrChannelDisconnect - close the socket and debug files and drop the caller's reference */
int32_t XdrChannelDisconnect(XdrChannelO** variable) {
    if (variable == nullptr || !isChannel(*variable))
        return 0;
    XdrChannelO* channel = *variable;
    if (channel->context == nullptr || !ObjCheckType(channel->context, XDR_MAGIC))
        return 0;
    MsgRemoveReadSelect(channel->socket);
    MsgRemoveWriteSelect(channel->socket);
    ListNodeO* node = nullptr;
    if (ListFindNode(&node, channel->context->channels, channel) && node != nullptr)
        ListRemoveItem(node);
    int32_t result = channel->socket != -1 ? NetClose(&channel->socket) : 0;
    channel->socket = -1;
    XdrDebugSend(channel, nullptr);
    XdrDebugReceive(channel, nullptr);
    hv::xdr::ForgetSecrets(channel->send);
    ObjRelease(variable);
    return result;
}

int32_t XdrChannelRecordStart(XdrChannelO* channel) {
    return isChannel(channel) ? XdrSendBufferStart(channel->send) : 0;
}

int32_t XdrChannelRecordSend(XdrChannelO* channel) {
    return isChannel(channel) ? XdrRecordSend(channel->socket, channel->send) : 0;
}

/* XdrChannelCheck - move the bytes the last select allowed; one of XDR_CHECK_* */
int32_t XdrChannelCheck(XdrChannelO* channel) {
    if (!isChannel(channel))
        return XDR_CHECK_BAD_BUFFER;
    int32_t code = XDR_CHECK_NOTHING;
    if (MsgIsReadSelectSet(channel->socket))
        code = XdrReceiveRecord(channel->socket, channel->receive, channel->receiveDebug);
    if ((code == XDR_CHECK_RECORD || code == XDR_CHECK_NOTHING) && MsgIsWriteSelectSet(channel->socket)) {
        int32_t sent = XdrSendRecord(channel->socket, channel->send, channel->sendDebug);
        if (sent >= XDR_CHECK_ERROR)
            code = sent;
    }
    return code;
}

int32_t XdrDebugSend(XdrChannelO* channel, const char* path) {
    if (!isChannel(channel))
        return 0;
    if (channel->sendDebug != nullptr) {
        fclose(channel->sendDebug);
        channel->sendDebug = nullptr;
    }
    if (path != nullptr && *path != '\0' && (channel->sendDebug = openDebug(path)) == nullptr)
        return 0;
    return 1;
}

int32_t XdrDebugReceive(XdrChannelO* channel, const char* path) {
    if (!isChannel(channel))
        return 0;
    ModuleTrace(75, 0, TRACE_LIBNORMAL, "XdrDebugReceive(%p, '%s')", static_cast<void*>(channel),
                hv::orNull(path));
    if (channel->receiveDebug != nullptr) {
        fclose(channel->receiveDebug);
        channel->receiveDebug = nullptr;
    }
    if (path != nullptr && *path != '\0' && (channel->receiveDebug = openDebug(path)) == nullptr)
        return 0;
    return 1;
}

} // extern "C"
