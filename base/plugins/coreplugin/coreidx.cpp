/*
 * NAME
 *      coreidx - the index compressor of the local media manager
 *
 * SYNOPSIS
 *      int32_t CoreCompressorStart(PmgrTaskExtO* task);
 *      int32_t CoreCompressIndexes(MsgMessageO* message, void* cookie);
 *      int32_t CoreUncompressIndexes(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      A task on the compression interface makes this process the media manager's
 *      compressor: CoreCompressorStart accepts it only from process 4 of this machine,
 *      registers the two request handlers, says so to the media manager (2166 with the
 *      task's id) and leaves the message loop to the caller. A request names index files;
 *      they are compressed in place (2162, answered 2163) or expanded into their own place
 *      (2164, answered 2165) in list order, and the first that fails stops the request with
 *      result 0; an empty list answers 1. The process holds no state between requests.
 *
 *      Requests are taken only from the media manager that gave the task: the files named
 *      are rewritten in place, which no other process may ask of it.
 *
 * DIAGNOSTICS
 *      Traced under "COMPRESS". A body of the wrong kind returns eMsgWaitResultError.
 */
#include <stdint.h>

#include "coreplg.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/backindx.h"
#include "plugin/backindxpack.h"
#include "plugin/backindxread.h"

HV_TRACE_MODULE("COMPRESS")

namespace {

constexpr int32_t kMediaManager = 4;

MsgAddressO* gMediaManager = nullptr; /* the task's source */

bool fromMediaManager(MsgMessageO* message) {
    return message->source != nullptr && gMediaManager != nullptr && MsgIsFromLocalMachine(message) &&
           MsgGetProcessId(message->source) == kMediaManager;
}

/* compressOne - BackupIndexCompress, its answer the request's result */
int32_t compressOne(const char* path) {
    int32_t result = BackupIndexCompress(path);
    if (result != 1)
        ModuleTrace(10, 0, TRACE_ALWAYS, "Failed to compress index '%s'", path);
    return result;
}

/* uncompressOne - the index opened and released with its expanded copy installed */
int32_t uncompressOne(const char* path) {
    BackupIndexO* index = nullptr;
    int32_t result = BackupIndexOpenIndex(&index, path, nullptr, nullptr) == 1 ? 1 : 0;
    if (index != nullptr && BackupIndexReleaseFull(&index, 1) != 1)
        result = 0;
    BackupIndexRelease(&index);
    if (result != 1)
        ModuleTrace(11, 0, TRACE_ALWAYS, "Failed to uncompress index '%s'", path);
    return result;
}

/* serve - one request: each path in turn while the result is 1, then the reply */
int32_t serve(MsgMessageO* message, const char* badObject, const char* gotItems, int32_t replyType,
              int32_t (*work)(const char*)) {
    auto* request = static_cast<CoreCompressIndexesO*>(message->body);
    if (!ObjCheckType(request, CORE_COMPRESS_INDEXES_MAGIC)) {
        ModuleTrace(12, 0, TRACE_ALWAYS, "%s", badObject);
        return eMsgWaitResultError;
    }
    if (!fromMediaManager(message)) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "Index request not from the local media manager, dropped");
        return eMsgWaitResultHandled;
    }
    hv::ScopedObject<CoreCompressedIndexesO> reply;
    if (!ObjCreate(reply.out(), CoreCompressedIndexesO, CORE_COMPRESSED_INDEXES_MAGIC,
                   CORE_COMPRESSED_INDEXES_FORMAT, MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    reply.p->lNumber = request->lNumber;
    reply.p->lResult = 1;
    int32_t count = 0;
    if (ObjCheckType(request->oPaths, LIST_MAGIC))
        ListGetItemCount(request->oPaths, &count);
    ModuleTrace(14, 0, TRACE_NORMAL, gotItems, long(count));
    for (ListNodeO* n = count > 0 ? request->oPaths->first : nullptr; n != nullptr && reply.p->lResult == 1;
         n = n->next) {
        const char* path = ObjGetString(n->item);
        reply.p->lResult = path != nullptr ? work(path) : 0;
    }
    MsgSendReply(message, replyType, reply.p);
    return eMsgWaitResultHandled;
}

} // namespace

extern "C" {

int32_t CoreCompressIndexes(MsgMessageO* message, void*) {
    return serve(message, "CoreCompressIndexes Bad object", "CoreCompressIndexes got %ld items",
                 CORE_PLG_COMPRESSED_INDEXES_MSG, compressOne);
}

int32_t CoreUncompressIndexes(MsgMessageO* message, void*) {
    return serve(message, "CoreUncompressIndexes Bad object", "CoreUncompressIndexes got %ld items",
                 CORE_PLG_UNCOMPRESSED_INDEXES_MSG, uncompressOne);
}

int32_t CoreCompressorStart(PmgrTaskExtO* task) {
    ModuleTrace(1, 0, TRACE_NORMAL, "Started in PROC_INTERFACE_COMPRESS");
    if (task->requester == nullptr || !MsgIsLocalMachine(task->requester) ||
        MsgGetProcessId(task->requester) != kMediaManager) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "Bad startup sequence");
        return 0;
    }
    ObjIncRefCount(task->requester);
    gMediaManager = task->requester;
    MsgWaitAddHandler(CORE_PLG_COMPRESS_INDEXES_MSG, CoreCompressIndexes, nullptr);
    MsgWaitAddHandler(CORE_PLG_UNCOMPRESS_INDEXES_MSG, CoreUncompressIndexes, nullptr);
    LogSetClass("Media");
    LogSetAddress(task->requester);
    hv::ScopedObject<CoreCompressorStartedO> started;
    if (!ObjCreate(started.out(), CoreCompressorStartedO, CORE_COMPRESSOR_STARTED_MAGIC,
                   CORE_COMPRESSOR_STARTED_FORMAT, MemGetDefaultPoolId()))
        return 0;
    started.p->started = 1;
    started.p->taskId = task->taskId;
    return MsgSendObject(task->requester, CORE_PLG_COMPRESSOR_STARTED_MSG, started.p) == 1 ? 1 : 0;
}
}
