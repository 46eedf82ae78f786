/*
 * devmgrrequest - the device request protocol: the dispatcher of DEVMGR requests and the
 * two reply forms.
 *
 * A request's body is a DEVMGR_REQUEST_HEADER "i;u;o;" (request id, job unique, body).
 * The dispatcher takes the request id and the job unique into the context and calls the
 * request's handler with the header's body; the handler answers through
 * DevMgrSendManagerMsg, which sends a DEVMGR_RETURN "i;i;s;o;o;" (request id, status,
 * text, result, trace dump) to the media manager. The dump holds the trace lines written
 * since the dispatcher's "Process message" line of the request being served.
 *
 * Only the process that gave the drive task may drive the drive: a request from any
 * other sender is traced and dropped without a reply, as is one without a header.
 */
#include <stdarg.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tracefile.h"
#include "devmgr.h"
#include "devtapescsi.h"
#include "devdiskfile.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("DEVMGR")

namespace {

struct Request {
    int32_t type;
    int32_t (*handler)(void* body);
};

const Request kRequests[] = {
    {DEVMGR_READ_HEADER_MSG, DevMgrProcessReadHeader},
    {DEVMGR_WRITE_HEADER_MSG, DevMgrProcessWriteHeader},
    {DEVMGR_OPEN_DEVICE_MSG, DevMgrProcessOpen},
    {DEVMGR_CLOSE_DEVICE_MSG, DevMgrProcessClose},
    {DEVMGR_LOAD_MEDIA_MSG, DevMgrProcessLoad},
    {DEVMGR_UNLOAD_MEDIA_MSG, DevMgrProcessUnload},
    {DEVMGR_INIT_MEDIA_MSG, DevMgrProcessInit},
    {DEVMGR_POSITION_MEDIA_MSG, DevMgrProcessPosition},
    {DEVMGR_CHECK_MEDIA_MSG, DevMgrProcessCheckMedia},
    {DEVMGR_READ_BLOCK_MSG, DevMgrProcessReadBlock},
    {DEVMGR_WRITE_END_SEGMENT_MSG, DevMgrProcessWriteEndSegment},
    {DEVMGR_GET_POSITION_MSG, DevMgrProcessGetPosition},
    {DEVMGR_OPEN_WITH_POSITION_MSG, DevMgrVariantOpenWithPosition},
    {DEVMGR_OPEN_DEVICE_NDMP_MSG, DevMgrVariantOpenDeviceNdmp},
    {DEVMGR_DATA_TRANSFER_MSG, DevMgrProcessDataTransfer},
};

/* traceRequestStart - the dispatcher's first line, whose position starts the dump */
void traceRequestStart(const char* format, ...) __attribute__((format(printf, 1, 2)));
void traceRequestStart(const char* format, ...) {
    gtDevMgr.haveRequestStart = 0;
    if (!HvTraceAdmits(TRACE_NORMAL))
        return;
    va_list args;
    va_start(args, format);
    TraceMessageVa(&gtDevMgr.requestStart, kModuleTag, __LINE__, 0, TRACE_NORMAL, format, args);
    va_end(args);
    gtDevMgr.haveRequestStart = 1;
}

template <typename T> T* newObject(uint32_t magic, const char* format) {
    T* made = nullptr;
    return ObjCreate(&made, T, magic, format, MemGetDefaultPoolId()) == 1 ? made : nullptr;
}

} // namespace

void DevMgrRegisterKinds(void) {
    struct Kind {
        int32_t size;
        uint32_t magic;
        const char* format;
    };
    static const Kind kinds[] = {
        {int32_t(sizeof(DevMgrRequestHeaderO)), DEVMGR_REQUEST_HEADER_MAGIC, DEVMGR_REQUEST_HEADER_FORMAT},
        {int32_t(sizeof(DevMgrReturnO)), DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT},
        {int32_t(sizeof(DevMgrDevFdO)), DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT},
        {int32_t(sizeof(DevMgrPositionO)), DEVMGR_POSITION_MAGIC, DEVMGR_POSITION_FORMAT},
        {int32_t(sizeof(DevMgrHeaderO)), DEVMGR_HEADER_MAGIC, DEVMGR_HEADER_FORMAT},
        {int32_t(sizeof(DevMgrLoadMediaResultO)), DEVMGR_LOAD_MEDIA_RESULT_MAGIC,
         DEVMGR_LOAD_MEDIA_RESULT_FORMAT},
        {int32_t(sizeof(DevMgrCheckMediaResultO)), DEVMGR_CHECK_MEDIA_RESULT_MAGIC,
         DEVMGR_CHECK_MEDIA_RESULT_FORMAT},
        {int32_t(sizeof(DevMgrReadBlockReturnO)), DEVMGR_READ_BLOCK_RETURN_MAGIC,
         DEVMGR_READ_BLOCK_RETURN_FORMAT},
        {int32_t(sizeof(DevMgrErrorO)), DEVMGR_ERROR_MAGIC, DEVMGR_ERROR_FORMAT},
        {int32_t(sizeof(DevMgrDataTransferCompleteO)), DEVMGR_DATA_TRANSFER_COMPLETE_MAGIC,
         DEVMGR_DATA_TRANSFER_COMPLETE_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DEVMGR_INIT_MEDIA_MAGIC, DEVMGR_INIT_MEDIA_FORMAT},
        {int32_t(sizeof(DevMgrDataTransferO)), DEVMGR_DATA_TRANSFER_MAGIC, DEVMGR_DATA_TRANSFER_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DEVMGR_SEGMENT_SPACE_LEFT_MAGIC, DEVMGR_SEGMENT_SPACE_LEFT_FORMAT},
        {int32_t(sizeof(DevMgrSegmentO)), DEVMGR_SEGMENT_MAGIC, DEVMGR_SEGMENT_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DEVMGR_EOM_WARNING_REQUEST_MAGIC, DEVMGR_EOM_WARNING_REQUEST_FORMAT},
        {OBJ_SIZE_UNSPECIFIED, DEVMGR_CLIENT_INFO_MAGIC, DEVMGR_CLIENT_INFO_FORMAT},
    };
    for (const Kind& k : kinds) {
        ObjTemplateT* made = nullptr;
        ObjTemplateCreateInternal(&made, k.size, k.magic, k.format, nullptr);
    }
    DevNullRegisterKinds();
    DevTapeScsiRegisterKinds();
    DevDiskFileRegisterKinds();
}

int32_t DevMgrSendManagerMsg(int32_t type, int32_t status, const char* text, void* result, int32_t withDump) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Send Manager Msg (BEGIN)");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Manager Msg %ld status=%ld request=%ld text='%s'", long(type),
                long(status), long(gtDevMgr.requestId), text != nullptr ? text : "(null)");
    int32_t sent = 0;
    auto* reply = newObject<DevMgrReturnO>(DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT);
    if (reply != nullptr) {
        reply->batchId = gtDevMgr.requestId;
        reply->status = status;
        reply->text = StrDuplicateIntoPool(
            text != nullptr && text[0] != '\0' ? LocaleGetStaticString(text, 0) : "", MemGetDefaultPoolId());
        if (result != nullptr) {
            ObjIncRefCount(result);
            reply->result = result;
        }
        if (withDump && gtDevMgr.haveRequestStart) {
            ObjStringO* dump = nullptr;
            if (TraceDumpToString(&dump, &gtDevMgr.requestStart) == 1)
                reply->trace = dump;
        }
        sent = gtDevMgr.manager != nullptr && MsgSendObject(gtDevMgr.manager, type, reply) == 1;
        ObjRelease(&reply);
    }
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Send Manager Msg (END)");
    return sent;
}

int32_t DevMgrSendError(MsgMessageO* message, int32_t type, int32_t status, const char* text) {
    auto* error = newObject<DevMgrErrorO>(DEVMGR_ERROR_MAGIC, DEVMGR_ERROR_FORMAT);
    if (error == nullptr)
        return 0;
    error->status = status;
    error->text = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
    int32_t sent = MsgSendReply(message, type, error);
    ObjRelease(&error);
    return sent;
}

int32_t DevMgrProcessRequest(MsgMessageO* message, void* /*cookie*/) {
    char name[80];
    traceRequestStart("Process message '%s' in state '%s'",
                      MsgNameWithBuffer(message->type, name, int32_t(sizeof name)),
                      DevMgrStateName(gtDevMgr.state));
    if (!DevMgrFromManager(message))
        return eMsgWaitResultHandled;
    if (!ObjCheckType(message->body, DEVMGR_REQUEST_HEADER_MAGIC)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No request id information supplied");
        return eMsgWaitResultHandled;
    }
    if (gtDevMgr.windingUp) {
        /* The manager may send its next request as soon as the completion arrives; left
         * unhandled, the wait that winds the transfer up keeps it for the main loop, which
         * finds the drive idle. */
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Request kept until the transfer has ended");
        return eMsgWaitResultNotHandled;
    }
    auto* header = static_cast<DevMgrRequestHeaderO*>(message->body);
    gtDevMgr.requestId = header->batchId;
    gtDevMgr.jobUnique = header->sessionId;
    for (const Request& r : kRequests)
        if (r.type == message->type)
            return r.handler(header->body);
    return eMsgWaitResultHandled;
}
