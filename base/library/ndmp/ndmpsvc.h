/*
 * ndmpsvc - the request pattern shared by the TAPE, MOVER, SCSI and DATA client modules,
 * private to libhv6ndmp.
 *
 * A service request runs under a busy flag of the connection (one flag for MOVER, TAPE and
 * SCSI, another for DATA), so that a handler running inside the interchange cannot send a
 * second request of the same family on the connection. Busy sets the flag for its scope
 * and clears it when the scope ends, after the reply and the request are released.
 * Exchange sends one request and sorts the answer into: no reply, a header error, or a
 * reply whose header is clean (the body, of whatever kind it decoded to, is left to the
 * caller). Each module traces under its own tag, so the texts stay in the modules.
 */
#ifndef HV_NDMP_NDMPSVC_H
#define HV_NDMP_NDMPSVC_H

#include <stdint.h>
#include <string.h>

#include "core/memory.h"
#include "core/objkinds.h"
#include "hv/scoped.h"
#include "ndmp/ndmp.h"

namespace hv::ndmpsvc {

inline bool IsChannel(const void* object) {
    return object != nullptr && ObjCheckType(object, NDMP_CHANNEL_MAGIC);
}

/* Busy - holds a busy flag set for the scope */
struct Busy {
    int32_t* flag;
    explicit Busy(int32_t* f) : flag(f) { *flag = 1; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    ~Busy() { *flag = 0; }
};

enum class Outcome { NoReply, HeaderError, Reply };

/* Exchange - one interchange; on HeaderError and Reply the reply is held in *reply */
inline Outcome Exchange(ScopedObject<NdmpMessageO>& reply, NdmpChannelO* channel, int32_t code, void* body) {
    if (!NdmpMessageInterchange(reply.fresh(), channel, code, body) || reply.p == nullptr ||
        reply.p->header == nullptr)
        return Outcome::NoReply;
    return reply.p->header->error != 0 ? Outcome::HeaderError : Outcome::Reply;
}

inline int32_t HeaderError(const ScopedObject<NdmpMessageO>& reply) {
    return reply.p != nullptr && reply.p->header != nullptr ? reply.p->header->error : -1;
}

/* BodyError - the first field of a reply body (every reply body begins with its error) */
inline int32_t BodyError(const ScopedObject<NdmpMessageO>& reply) {
    return reply.p != nullptr && reply.p->body != nullptr ? *static_cast<const int32_t*>(reply.p->body) : 0;
}

/* Stage - where a checked reply carried its error */
enum class Stage { Header, Body };

/* CheckedReply - one interchange whose reply carries its error in its header, then first in its
 * body: 1 when neither has one; the reply stays in *reply. A failure goes to *lastError when one
 * is given (-1 without a reply) and to fail(stage, error), which traces it in the caller's module. */
template <typename Fail>
int32_t CheckedReply(ScopedObject<NdmpMessageO>& reply, NdmpChannelO* channel, int32_t code, void* body,
                     int32_t* lastError, Fail&& fail) {
    int32_t error = 0;
    Stage stage = Stage::Header;
    switch (Exchange(reply, channel, code, body)) {
    case Outcome::NoReply:
        if (lastError != nullptr)
            *lastError = -1;
        return 0;
    case Outcome::HeaderError:
        error = HeaderError(reply);
        break;
    case Outcome::Reply:
        error = BodyError(reply);
        if (error == 0)
            return 1;
        stage = Stage::Body;
        break;
    }
    if (lastError != nullptr)
        *lastError = error;
    fail(stage, error);
    return 0;
}

inline char* CopyString(const char* text) {
    if (text == nullptr)
        return nullptr;
    size_t n = strlen(text);
    auto* out = static_cast<char*>(MemAllocateFromPool(int64_t(n) + 1, MemGetDefaultPoolId()));
    memcpy(out, text, n);
    return out;
}

inline const char* AddressTypeName(int32_t type) {
    switch (type) {
    case 0:
        return "LOCAL";
    case 1:
        return "TCP";
    case 2:
        return "FC";
    case 3:
        return "IPC";
    default:
        return "UNKNOWN";
    }
}

} // namespace hv::ndmpsvc

#endif
