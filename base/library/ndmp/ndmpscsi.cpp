/*
 * NAME
 *      ndmpscsi - the SCSI interface of an NDMP server: open, close and CDB pass-through to
 *      a device the server owns (a library's robot)
 *
 * SYNOPSIS
 *      int32_t NdmpScsiOpen(NdmpChannelO* channel, const char* device);
 *      int32_t NdmpScsiClose(NdmpChannelO* channel);
 *      int32_t NdmpScsiExecuteCdb(NdmpExecuteCdbReplyO** out, NdmpChannelO* channel,
 *                                 NdmpExecuteCdbRequestO* request);
 *
 * DESCRIPTION
 *      Each operation runs under the mover/tape/SCSI busy flag of the connection and records
 *      no last error. A command's reply body (NDMP error, SCSI status, data in, sense) goes
 *      to the caller, who judges it: only a header error, or no reply, fails the call.
 *
 * DIAGNOSTICS
 *      Failures return 0 with ALWAYS trace lines (module NDMPSCSI); a bad handle, a missing
 *      name or output, or a request of another kind returns 0 without a trace.
 */
#include "core/memory.h"
#include "core/objkinds.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "ndmp/ndmp.h"
#include "ndmpsvc.h"

HV_TRACE_MODULE("NDMPSCSI")

namespace {

using hv::ScopedObject;
using hv::ndmpsvc::Busy;
using hv::ndmpsvc::CheckedReply;
using hv::ndmpsvc::Exchange;
using hv::ndmpsvc::IsChannel;
using hv::ndmpsvc::Outcome;
using hv::ndmpsvc::Stage;

bool refusedBusy(NdmpChannelO* channel) {
    if (!channel->busy)
        return false;
    ModuleTrace(800, 1, TRACE_ALWAYS, "Overlapped Mover Commands are not allowed");
    return true;
}

int32_t simple(NdmpChannelO* channel, int32_t code, void* body, const char* headerText,
               const char* bodyText) {
    Busy busy(&channel->busy);
    ScopedObject<NdmpMessageO> reply;
    return CheckedReply(reply, channel, code, body, nullptr, [&](Stage stage, int32_t error) {
        if (stage == Stage::Header)
            ModuleTrace(801, error, TRACE_ALWAYS, headerText, NdmpErrorString(error));
        else
            ModuleTrace(802, error, TRACE_ALWAYS, bodyText, NdmpErrorString(error));
    });
}

} // namespace

extern "C" {

int32_t NdmpScsiOpen(NdmpChannelO* channel, const char* device) {
    if (!IsChannel(channel) || device == nullptr || refusedBusy(channel))
        return 0;
    ScopedObject<NdmpScsiOpenRequestO> request(ObjNew(NdmpScsiOpenRequestO, NDMP_SCSI_OPEN_REQUEST_MAGIC,
                                                      NDMP_SCSI_OPEN_REQUEST_FORMAT, MemGetDefaultPoolId()));
    request.p->device = hv::ndmpsvc::CopyString(device);
    return simple(channel, NDMP_SCSI_OPEN, request.p, "ScsiOpen: header error: %s",
                  "ScsiOpen: body error: %s");
}

int32_t NdmpScsiClose(NdmpChannelO* channel) {
    if (!IsChannel(channel) || refusedBusy(channel))
        return 0;
    return simple(channel, NDMP_SCSI_CLOSE, nullptr, "ScsiClose: header error: %s",
                  "ScsiClose: body error: %s");
}

/* NdmpScsiExecuteCdb - one command; the reply, whatever it reports, goes to the caller */
int32_t NdmpScsiExecuteCdb(NdmpExecuteCdbReplyO** out, NdmpChannelO* channel,
                           NdmpExecuteCdbRequestO* request) {
    if (out == nullptr || !IsChannel(channel) || !ObjCheckType(request, NDMP_EXECUTE_CDB_REQUEST_MAGIC) ||
        refusedBusy(channel))
        return 0;
    Busy busy(&channel->busy);
    ScopedObject<NdmpMessageO> reply;
    switch (Exchange(reply, channel, NDMP_SCSI_EXECUTE_CDB, request)) {
    case Outcome::NoReply:
        return 0;
    case Outcome::HeaderError: {
        int32_t error = hv::ndmpsvc::HeaderError(reply);
        int first = request->cdb.size > 0 ? static_cast<const uint8_t*>(request->cdb.data)[0] : 0;
        ModuleTrace(803, error, TRACE_ALWAYS, "ScsiExecuteCdb: cmd 0x%x, header error: %s", first,
                    NdmpErrorString(error));
        return 0;
    }
    case Outcome::Reply:
        break;
    }
    if (!ObjCheckType(reply.p->body, NDMP_EXECUTE_CDB_REPLY_MAGIC))
        return 0;
    ObjIncRefCount(reply.p->body);
    *out = static_cast<NdmpExecuteCdbReplyO*>(reply.p->body);
    return 1;
}

} // extern "C"
