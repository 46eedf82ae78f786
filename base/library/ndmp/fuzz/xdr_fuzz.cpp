/*
 * NAME
 *      xdr_fuzz - fuzz target of the NDMP XDR record readers: the record marks of the
 *      channel and the decoder of every NDMP record kind
 *
 * DESCRIPTION
 *      LLVMFuzzerTestOneInput takes the first two bytes of an input to choose a kind of the
 *      NDMP definition table and the third to choose how the rest arrives: as the body of
 *      one record handed to the decoder, or as the bytes a peer sends on the connection
 *      (record marks and fragments), read through XdrReceiveRecord from a socket pair and
 *      decoded as the kind once a record is whole. A record that decodes is encoded again,
 *      and that encoding must decode and encode to the same bytes. Results must be
 *      documented codes, a record never holds more than XDR_RECORD_MAX bytes; reading past
 *      the bytes given is the sanitizers' to find. A fault ends the process with abort().
 */
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "fuzzsupport.h"
#include "ndmp/ndmp.h"
#include "ndmp/xdr.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Codec {
    XdrO* xdr = nullptr;
    XdrSendBufferO* send = nullptr;
    int32_t kinds = 0;
    Codec() {
        FuzzCheck(XdrInitialize(&xdr, gNdmpXdrDefinitions) == 1);
        FuzzCheck(XdrSendBufferInitialize(&send) == 1);
        while (gNdmpXdrDefinitions[kinds].name != nullptr)
            kinds++;
    }
};

Codec& codec() {
    static Codec c;
    return c;
}

/* load - the bytes as the decode window of a receive buffer */
void load(XdrReceiveBufferO* b, const uint8_t* bytes, size_t size) {
    MemFree(&b->buffer.data);
    b->buffer.data = MemAllocateFromPool(int64_t(size) + 4, MemGetDefaultPoolId());
    b->buffer.size = int32_t(size) + 4;
    if (size > 0)
        memcpy(b->buffer.data, bytes, size);
    b->cursor = static_cast<uint8_t*>(b->buffer.data);
    b->end = b->cursor + size;
}

/* encode - the wire bytes of an object, without the record mark */
bool encode(void* object, Bytes& out) {
    XdrSendBufferO* send = codec().send;
    FuzzCheck(XdrSendBufferStart(send) == 1);
    if (XdrObjectSend(codec().xdr, send, object) != 1)
        return false;
    auto* data = static_cast<uint8_t*>(send->buffer.data);
    out.assign(data + 4, data + send->used);
    return true;
}

/* decodeWindow - one record of the kind from the window; once decoded, its encoding must
 * come back the same through another decode */
void decodeWindow(XdrReceiveBufferO* b, uint32_t magic) {
    void* object = nullptr;
    int32_t r = XdrObjectReceive(&object, codec().xdr, b, magic);
    FuzzCheck(r == 0 || r == 1);
    FuzzCheck(b->cursor <= b->end);
    if (r != 1) {
        ObjRelease(&object);
        return;
    }
    FuzzCheck(object != nullptr && ObjCheckType(object, magic));
    Bytes once, twice;
    bool encoded = encode(object, once);
    ObjRelease(&object);
    if (!encoded)
        return;
    XdrReceiveBufferO* again = nullptr;
    FuzzCheck(XdrReceiveBufferInitialize(&again) == 1);
    load(again, once.data(), once.size());
    FuzzCheck(XdrObjectReceive(&object, codec().xdr, again, magic) == 1);
    FuzzCheck(again->cursor == again->end);
    FuzzCheck(encode(object, twice));
    FuzzCheck(once == twice);
    ObjRelease(&object);
    ObjRelease(&again);
}

/* fromPeer - the bytes as a peer sends them, read as records until the peer's end */
void fromPeer(const uint8_t* bytes, size_t size, uint32_t magic) {
    int pair[2];
    FuzzCheck(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    FuzzCheck(FuzzSendAll(pair[1], bytes, size));
    shutdown(pair[1], SHUT_WR);
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    XdrReceiveBufferO* b = nullptr;
    FuzzCheck(XdrReceiveBufferInitialize(&b) == 1);
    for (int records = 0; records < 64; records++) {
        int32_t r = XdrReceiveRecord(pair[0], b, nullptr);
        FuzzCheck(r >= XDR_CHECK_RECORD && r <= XDR_CHECK_CLOSED);
        FuzzCheck(b->accumulated >= 0 && b->accumulated <= XDR_RECORD_MAX);
        if (r != XDR_CHECK_RECORD)
            break;
        FuzzCheck(b->end - b->cursor <= XDR_RECORD_MAX);
        decodeWindow(b, magic);
    }
    ObjRelease(&b);
    close(pair[0]);
    close(pair[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStart();
    /* What one socket pair holds at once: the peer writes it all before the reading. */
    if (size < 3 || size > 100000)
        return 0;
    const int32_t kind = int32_t((data[0] | data[1] << 8) % codec().kinds);
    const uint32_t magic = gNdmpXdrDefinitions[kind].magic;
    const bool framed = data[2] % 2 == 1;
    Bytes rest(data + 3, data + size);
    if (framed) {
        fromPeer(rest.data(), rest.size(), magic);
    } else {
        XdrReceiveBufferO* b = nullptr;
        FuzzCheck(XdrReceiveBufferInitialize(&b) == 1);
        load(b, rest.data(), rest.size());
        decodeWindow(b, magic);
        ObjRelease(&b);
    }
    return 0;
}
