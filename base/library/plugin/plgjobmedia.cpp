/*
 * NAME
 *      plgjobmedia - the plug-in's requests to its job manager for media, indexes, backup
 *      ids and backup records
 *
 * SUMMARY
 *      Each request builds its body, sends it on the command channel (PlgJobMgrSendObject)
 *      and, where it waits, takes the one answer type from the channel (PlgJobMgrMsgWait).
 *      Index files move by file transfer while the plug-in waits: the file is allowed once
 *      and the command channel is allowed as the peer that may fetch or write it.
 *
 * DESCRIPTION
 *      Storing an index validates it first; an index that fails is logged as 100566 at level
 *      112 and never offered. A received index is checked against the current pass phrase:
 *      an unknown key is logged as 100113 at level 96 and fails, an unencrypted index passes
 *      without a check. The three backup-record updates share 1543 and differ by body kind.
 *
 * DIAGNOSTICS
 *      Failures of building, sending and waiting are traced at ALWAYS; the result is 0.
 */
#include "plugin/plgjobmedia.h"

#include <string.h>

#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/backindxmap.h"
#include "plugin/backindxpack.h"
#include "plugin/backindxread.h"
#include "plugin/plgcrypt.h"
#include "plugin/plgfilexfer.h"
#include "plugin/plgjobmgr.h"

// Turns each exported call into a typed message to the job manager and turns the reply into an
// int32_t, with objects or ids handed back through out parameters. The anonymous-namespace helpers
// form layers: answer does the send and wait, booleanAnswer and kindAnswer add the check of the
// body's type, and the exported functions mostly just fill in a body and pick message numbers.
// Index transfers add a second path, in which a file and the channel peer must be allowed before
// the request goes out, because the file moves before the reply arrives. No state is kept in this
// code; what lasts between calls is the file-transfer permissions and the channel itself.
HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::ScopedObject;

char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// A null source gives an all-zero id instead of a refusal, so the target bytes are defined in
// either case. Callers for which a missing id is an error must test for null before they come
// here.
void copyId(UniqueT* to, const UniqueT* from) {
    if (from != nullptr)
        memcpy(to->bytes, from->bytes, UNIQUE_SIZE);
    else
        memset(to->bytes, 0, UNIQUE_SIZE);
}

// Takes a reference for a second owner, so the caller's own reference is untouched and still has
// to be released by the caller. A pointer that fails ObjCheck becomes null, which means a bad
// optional argument is sent as absent and is not reported.
void* hold(void* object) {
    if (object != nullptr && ObjCheck(object))
        ObjIncRefCount(object);
    else
        object = nullptr;
    return object;
}

/* answer - sends and takes the answer of the type; its body is a new reference (or null) */
bool answer(void** body, int32_t type, void* sent, int32_t awaited) {
    *body = nullptr;
    // A failed send returns before the wait, since no reply would be coming for a request that
    // never left.
    if (!PlgJobMgrSendObject(type, sent))
        return false;
    ScopedObject<MsgMessageO> reply;
    if (!PlgJobMgrMsgWait(reply.out(), awaited) || reply.p == nullptr)
        return false;
    *body = hold(reply.p->body);
    // True means only that a reply of the awaited type came. Its body may still be null, so
    // callers check the kind of the body before they use it.
    return true;
}

/* booleanAnswer - the value of an OBJ_BOOLEAN answer, 0 for any other */
int32_t booleanAnswer(int32_t type, void* sent, int32_t awaited) {
    ScopedObject<void> got;
    if (!answer(got.out(), type, sent, awaited) || !ObjCheckType(got.p, OBJ_BOOLEAN_MAGIC))
        return 0;
    return ObjGetBoolean(got.p) ? 1 : 0;
}

/* kindAnswer - 1 and the answer (of the kind) into out */
int32_t kindAnswer(void** out, int32_t type, void* sent, int32_t awaited, uint32_t kind) {
    if (out == nullptr)
        return 0;
    ScopedObject<void> got;
    if (!answer(got.out(), type, sent, awaited) || !ObjCheckType(got.p, kind))
        return 0;
    *out = got.take();
    return 1;
}

/* resultAnswer - 1 when the answer is a JMGR_RESULT whose flag is 1 */
int32_t resultAnswer(MsgMessageO* reply) {
    auto* result = static_cast<JmgrResultO*>(reply->body);
    // Only a flag of exactly 1 counts: a result with success 2 gives 0, just as success 0 does.
    return ObjCheckType(result, JMGR_RESULT_MAGIC) && result->success == 1 ? 1 : 0;
}

/* channelPeer - the command channel, allowed (or disallowed) as a file-transfer peer */
void channelPeer(bool allow) {
    ScopedObject<MsgAddressO> channel;
    if (!PlgJobMgrGetChannelAddress(channel.out()) || channel.p == nullptr)
        return;
    if (allow)
        PlgFileXferAllowPeer(channel.p);
    else
        PlgFileXferDisallowPeer(channel.p);
}

// Fills in only the path and the text. The remaining fields stay as ObjCreate left them, and the
// caller sets those its message needs: storeIndexBody sets all the others,
// PlgJobMgrAddBackupRecord just indexId.
JmgrStoreIndexO* newStoreIndex(const char* path, const char* text) {
    JmgrStoreIndexO* body = nullptr;
    if (!ObjCreate(&body, JmgrStoreIndexO, JMGR_STORE_INDEX_MAGIC, JMGR_STORE_INDEX_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    body->path = dup(path);
    body->text = dup(text);
    return body;
}

/* storeIndexBody - JMGR_STORE_INDEX of an open index, or null */
JmgrStoreIndexO* storeIndexBody(BackupIndexO* index, const char* text, void* object, int32_t flag) {
    // The index is used without a null test here. Both callers have already turned a null index
    // into a null path and returned before this point.
    JmgrStoreIndexO* body = newStoreIndex(BackupIndexPathname(index), text);
    if (body == nullptr)
        return nullptr;
    body->map = BackupIndexGetStreamMap(index);
    body->object = hold(object);
    BackupIndexId(&body->indexId, index);
    body->flag = flag;
    return body;
}

/* sendIndex - sends the store-index body as the type and waits for 1517 */
int32_t sendIndex(int32_t type, JmgrStoreIndexO* body) {
    if (!PlgJobMgrSendObject(type, body)) {
        ModuleTrace(201, 1, TRACE_ALWAYS, "Failed to send transfer request");
        return 0;
    }
    ScopedObject<MsgMessageO> reply;
    if (!PlgJobMgrMsgWait(reply.out(), JMGR_INDEX_STORED_MSG) || reply.p == nullptr) {
        ModuleTrace(202, 1, TRACE_ALWAYS, "Failed to get response message from Jmgr");
        return 0;
    }
    return resultAnswer(reply.p);
}

/* allowIndexFile - the index's file allowed for one transfer */
bool allowIndexFile(const char* path) {
    ModuleTrace(203, 0, TRACE_LIBNORMAL, "Transferring index to Job Manager");
    // The null test covers both a null index and an index without a path name, since callers map
    // the first to a null path.
    if (path == nullptr || !PlgFileXferAllow(path)) {
        ModuleTrace(204, 1, TRACE_ALWAYS, "Unable to transfer index file");
        return false;
    }
    return true;
}

// Passes null through, so callers can use one test of the result for both a missing id and a
// failed allocation.
ObjUniqueO* uniqueObject(const UniqueT* id) {
    return id != nullptr ? ObjUniqueNewInternal(id) : nullptr;
}

/* backupIdLookup - 1552 in the mode; the 32-byte id of an OBJ_UNIQUE answer into out */
int32_t backupIdLookup(UniqueT* out, const UniqueT* id, int32_t mode) {
    if (out == nullptr || id == nullptr)
        return 0;
    // The trace text is the same in both modes, so it does not show which of the two exported
    // lookups was called.
    ModuleTrace(205, 0, TRACE_LIBNORMAL, "Requesting backup id by job phase '%s'", UniqueToString(id));
    ScopedObject<JmgrBackupIdRequestO> body;
    if (!ObjCreate(body.out(), JmgrBackupIdRequestO, JMGR_BACKUP_ID_REQUEST_MAGIC,
                   JMGR_BACKUP_ID_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    body.p->mode = mode;
    body.p->id = uniqueObject(id);
    if (!PlgJobMgrSendObject(JMGR_BACKUP_ID_REQUEST_MSG, body.p)) {
        ModuleTrace(206, 1, TRACE_ALWAYS, "Failed to send request");
        return 0;
    }
    ScopedObject<MsgMessageO> reply;
    if (!PlgJobMgrMsgWait(reply.out(), JMGR_BACKUP_ID_RESPONSE_MSG) || reply.p == nullptr) {
        ModuleTrace(207, 1, TRACE_ALWAYS, "Backup Id request failed");
        return 0;
    }
    // A reply whose body is not an id is the job manager's way of saying that nothing was found.
    // It ends in 0 like a failed exchange, and only the trace tells the two apart; out is left
    // unwritten in each failing case.
    if (!ObjCheckType(reply.p->body, OBJ_UNIQUE_MAGIC)) {
        ModuleTrace(208, 1, TRACE_ALWAYS, "No match");
        return 0;
    }
    memcpy(out->bytes, static_cast<ObjUniqueO*>(reply.p->body)->id, UNIQUE_SIZE);
    return 1;
}

/* xferResponse - waits for 1511; the BACKUP_INDEX_XFER_RESPONSE into out */
int32_t xferResponse(void** out) {
    ScopedObject<MsgMessageO> reply;
    if (!PlgJobMgrMsgWait(reply.out(), JMGR_INDEX_XFER_REPLY_MSG) || reply.p == nullptr ||
        !ObjCheckType(reply.p->body, BACKUP_INDEX_XFER_RESPONSE_MAGIC))
        return 0;
    if (out != nullptr)
        *out = hold(reply.p->body);
    return 1;
}

/* keyKnown - the received index's key check: 1 unencrypted or known pass phrase */
int32_t keyKnown(const char* path) {
    ScopedObject<BackupIndexO> index;
    if (!BackupIndexOpen(index.out(), path, nullptr) || index.p == nullptr)
        return 0;
    ScopedObject<BackupIndexCryptHashO> hash;
    // An index from which no crypt hash can be obtained is treated as unencrypted and accepted.
    if (!BackupIndexGetCryptHash(hash.out(), index.p) || hash.p == nullptr) {
        ModuleTrace(209, 0, TRACE_LIBNORMAL, "BackupIndexXferRequest(): Backup is unencrypted");
        return 1;
    }
    if (PlgVerifyCryptHash(hash.p)) {
        ModuleTrace(210, 0, TRACE_LIBNORMAL,
                    "BackupIndexXferRequest(): Backup encrypted with known password");
        return 1;
    }
    // Starts as zeros so that LogMessage reads defined bytes even if the request for the session
    // id writes nothing.
    UniqueT session{};
    PlgJobMgrRequestSessionId(&session);
    LogMessage(100113, 96, &session, "Encrypted backup cannot be decrypted with the current  key phrase");
    ModuleTrace(211, 1, TRACE_ALWAYS, "BackupIndexXferRequest(): Backup encrypted with unknown password");
    return 0;
}

/* updateRecord - 1543 with the body; the answer's OBJ_BOOLEAN */
int32_t updateRecord(void* body) {
    return body != nullptr
               ? booleanAnswer(JMGR_UPDATE_BACKUP_RECORD_MSG, body, JMGR_BACKUP_RECORD_UPDATED_MSG)
               : 0;
}

} // namespace

extern "C" {

// Returns as soon as the request is sent, so a non-zero result says nothing about whether media
// was granted. Null ids are sent as zeros and a null options list as null; none of them is
// refused.
int32_t PlgJobMgrMediaRequest(const UniqueT* streamId, int64_t start, int64_t end, int64_t space,
                              int32_t write, int32_t value, const UniqueT* backupId, int32_t flag,
                              ListO* options) {
    ScopedObject<JmgrMediaRequestO> body;
    if (!ObjCreate(body.out(), JmgrMediaRequestO, JMGR_MEDIA_REQUEST_MAGIC, JMGR_MEDIA_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    ModuleTrace(212, 0, TRACE_LIBNORMAL, "Requesting media from position %lld",
                static_cast<long long>(start));
    // An end of 0 is left out of the trace but still sent: start 4096 with end 0 traces only "from
    // position 4096", while the body carries both numbers.
    if (end != 0)
        ModuleTrace(213, 0, TRACE_LIBNORMAL, "to position %lld", static_cast<long long>(end));
    body.p->start = start;
    body.p->end = end;
    body.p->space = space;
    copyId(&body.p->streamId, streamId);
    copyId(&body.p->backupId, backupId);
    body.p->write = write;
    body.p->value = value;
    body.p->flag = flag;
    body.p->options = static_cast<ListO*>(hold(options));
    ModuleTrace(214, 0, TRACE_LIBNORMAL, "Sending media request to Job Manager");
    return PlgJobMgrSendObject(JMGR_MEDIA_REQUEST_MSG, body.p);
}

// Blocks until the job manager answers for this stream. Both a failed exchange and an answer of
// false come back as 0, and the "Got response" trace is what separates them.
int32_t PlgJobMgrWaitForSegment(void* stream) {
    struct StreamIds { /* the first two fields of a backup stream */
        UniqueT backupId;
        UniqueT streamId;
    };
    if (stream == nullptr || !ObjCheck(stream))
        return 0;
    // The object is read through a local struct, so this depends on every object passed in having
    // the backup id and then the stream id as its first fields. Changing that layout would put
    // wrong ids in the request without a compile error.
    auto* ids = static_cast<StreamIds*>(stream);
    ScopedObject<JmgrInformOnSegmentO> body;
    if (!ObjCreate(body.out(), JmgrInformOnSegmentO, JMGR_INFORM_ON_SEGMENT_MAGIC,
                   JMGR_INFORM_ON_SEGMENT_FORMAT, MemGetDefaultPoolId()))
        return 0;
    // The ids are copied by field and not as a block, because the body and the stream need not
    // keep them in the same order.
    copyId(&body.p->streamId, &ids->streamId);
    copyId(&body.p->backupId, &ids->backupId);
    ModuleTrace(215, 0, TRACE_LIBNORMAL, "Wait for segment:");
    ModuleTrace(216, 0, TRACE_LIBNORMAL, "BackupId:  '%s'", UniqueToString(&ids->backupId));
    ModuleTrace(217, 0, TRACE_LIBNORMAL, "StreamId:  '%s'", UniqueToString(&ids->streamId));
    ScopedObject<void> got;
    int32_t result = 0;
    if (answer(got.out(), JMGR_INFORM_ON_SEGMENT_MSG, body.p, JMGR_SEGMENT_RECEIVED_MSG)) {
        ModuleTrace(218, 0, TRACE_LIBNORMAL, "Got response from Jmgr");
        result = ObjCheckType(got.p, OBJ_BOOLEAN_MAGIC) && ObjGetBoolean(got.p) ? 1 : 0;
    }
    ModuleTrace(219, 0, TRACE_LIBNORMAL, "Wait for segment - returning '%s'", result ? "TRUE" : "FALSE");
    return result;
}

int32_t PlgJobMgrTruncateStream(const UniqueT* streamId, int64_t length) {
    ScopedObject<JmgrTruncateStreamO> body;
    if (!ObjCreate(body.out(), JmgrTruncateStreamO, JMGR_TRUNCATE_STREAM_MAGIC, JMGR_TRUNCATE_STREAM_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    body.p->length = length;
    // A null stream id is not refused here; it goes out as an all-zero id and the job manager
    // decides the answer.
    copyId(&body.p->streamId, streamId);
    return booleanAnswer(JMGR_TRUNCATE_STREAM_MSG, body.p, JMGR_TRUNCATED_STREAM_MSG);
}

// Sends without waiting, so success means that the message was sent and not that the index was
// registered. Its counterpart PlgJobMgrReleaseIndex does wait.
int32_t PlgJobMgrRegisterIndex(const UniqueT* id) {
    ScopedObject<ObjUniqueO> body(uniqueObject(id));
    return body.p != nullptr ? PlgJobMgrSendObject(JMGR_REGISTER_INDEX_MSG, body.p) : 0;
}

int32_t PlgJobMgrReleaseIndex(const UniqueT* id) {
    ScopedObject<ObjUniqueO> body(uniqueObject(id));
    ScopedObject<void> got;
    if (body.p == nullptr || !answer(got.out(), JMGR_RELEASE_INDEX_MSG, body.p, JMGR_INDEX_RELEASED_MSG))
        return 0;
    // Any id in the answer counts as success; it is not compared with the id that was released.
    return ObjCheckType(got.p, OBJ_UNIQUE_MAGIC) ? 1 : 0;
}

// The order matters: validate, allow the file, allow the channel, send and wait, then disallow the
// channel. An index that fails validation returns before any permission has been given, so there
// is nothing to undo on that path.
int32_t PlgJobMgrStoreIndex(BackupIndexO* index, const char* text, void* object, int32_t flag) {
    const char* path = index != nullptr ? BackupIndexPathname(index) : nullptr;
    if (path == nullptr)
        return 0;
    int32_t code = BackupIndexValidateIndexFile(path);
    if (code != BACKUP_INDEX_VALID_OK) {
        UniqueT session{};
        PlgJobMgrRequestSessionId(&session);
        LogMessage(
            100566, 112, &session,
            "The backup index has exceeded the maximum size, so this backup will fail. Please split the "
            "backup job");
        ModuleTrace(220, 1, TRACE_ALWAYS,
                    "The backup index has failed validation with error code %d, so this backup will fail",
                    int(code));
        return 0;
    }
    if (!allowIndexFile(path))
        return 0;
    channelPeer(true);
    int32_t result = 0;
    // A failed body creation falls through instead of returning, so that the channel peer allowed
    // above is disallowed on this path too.
    ScopedObject<JmgrStoreIndexO> body(storeIndexBody(index, text, object, flag));
    if (body.p != nullptr)
        result = sendIndex(JMGR_STORE_INDEX_MSG, body.p);
    // Has to come after sendIndex has returned, since the job manager fetches the file while the
    // plug-in is still waiting for the reply.
    channelPeer(false);
    return result;
}

// Unlike PlgJobMgrStoreIndex this neither validates the index nor changes the channel peer; it
// allows the file and sends. A null index is turned away by allowIndexFile, which gets a null path
// for it.
int32_t PlgJobMgrReplaceIndex(BackupIndexO* index, const char* text, void* object, int32_t flag) {
    const char* path = index != nullptr ? BackupIndexPathname(index) : nullptr;
    if (!allowIndexFile(path))
        return 0;
    ModuleTrace(221, 0, TRACE_LIBNORMAL, "Building index info");
    ScopedObject<JmgrStoreIndexO> body(storeIndexBody(index, text, object, flag));
    return body.p != nullptr ? sendIndex(JMGR_REPLACE_INDEX_MSG, body.p) : 0;
}

int32_t PlgJobMgrAddBackupRecord(void* record, const char* indexPath, const char* text) {
    if (!ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC) || indexPath == nullptr ||
        !PlgFileXferAllow(indexPath))
        return 0;
    ScopedObject<JmgrAddBackupRecordRequestO> body;
    if (!ObjCreate(body.out(), JmgrAddBackupRecordRequestO, JMGR_ADD_BACKUP_RECORD_REQUEST_MAGIC,
                   JMGR_ADD_BACKUP_RECORD_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    body.p->record = hold(record);
    // The index travels nested in the request as a store-index body, built from a bare path
    // because no open index is at hand.
    body.p->info = newStoreIndex(indexPath, text);
    if (body.p->info == nullptr)
        return 0;
    // The record is read as if it began with its id, so its type must keep that field first. The
    // type check at the top is what makes the cast valid.
    copyId(&body.p->info->indexId, static_cast<const UniqueT*>(record)); /* the record's first field */
    channelPeer(true); /* stays allowed: the job manager may fetch the index again later */
    if (!PlgJobMgrSendObject(JMGR_ADD_BACKUP_RECORD_REQUEST_MSG, body.p))
        return 0;
    ScopedObject<MsgMessageO> reply;
    if (!PlgJobMgrMsgWait(reply.out(), JMGR_INDEX_STORED_MSG) || reply.p == nullptr)
        return 0;
    // The reply is the same message and result type as for storing an index, so it is judged by
    // the same rule.
    return resultAnswer(reply.p);
}

// A notification with no reply: the result is that of the send alone. The device manager address
// must be a real MSG_ADDRESS object, whereas optional objects elsewhere may be null.
int32_t PlgJobMgrIndexWritten(const UniqueT* backupId, MsgAddressO* devMgr, int32_t segment, int64_t size) {
    if (backupId == nullptr || !ObjCheckType(devMgr, MSG_ADDRESS_MAGIC))
        return 0;
    ScopedObject<JmgrIndexWrittenO> body;
    if (!ObjCreate(body.out(), JmgrIndexWrittenO, JMGR_INDEX_WRITTEN_MAGIC, JMGR_INDEX_WRITTEN_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    body.p->size = size;
    copyId(&body.p->backupId, backupId);
    body.p->segment = segment;
    // The body gets its own reference to the address, so the caller keeps and releases its own as
    // before.
    body.p->devMgr = static_cast<MsgAddressO*>(hold(devMgr));
    return PlgJobMgrSendObject(JMGR_INDEX_WRITTEN_MSG, body.p);
}

int32_t PlgJobMgrGetIndexForSaveset(void** out, const char* path, int32_t flag) {
    ModuleTrace(222, 0, TRACE_LIBNORMAL, "Ask for previous index from Job Manager");
    if (path == nullptr)
        return 0;
    ScopedObject<JmgrIncrIndexRequestO> body;
    if (!ObjCreate(body.out(), JmgrIncrIndexRequestO, JMGR_INCR_INDEX_REQUEST_MAGIC,
                   JMGR_INCR_INDEX_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    body.p->path = dup(path);
    body.p->flag = flag;
    PlgFileXferAllow(path);
    // File and channel are both allowed before the send, because the job manager may start writing
    // to the path as soon as it has the request.
    channelPeer(true);
    int32_t result = PlgJobMgrSendObject(JMGR_INCR_INDEX_REQUEST_MSG, body.p) ? xferResponse(out) : 0;
    ModuleTrace(223, 0, TRACE_LIBNORMAL, "Id %p '%s' %p %s", out != nullptr ? *out : nullptr, path,
                static_cast<void*>(body.p), result ? "TRUE" : "FALSE");
    // Reached whether the send, the wait or neither failed, so the peer is not left allowed after
    // this call.
    channelPeer(false);
    return result;
}

int32_t PlgJobMgrGetIndexInfo(void** out, const char* text, const char* second, int32_t selector,
                              int32_t flag) {
    if (out == nullptr)
        return 0;
    ScopedObject<JmgrIncrInfoRequestO> body;
    if (!ObjCreate(body.out(), JmgrIncrInfoRequestO, JMGR_INCR_INFO_REQUEST_MAGIC,
                   JMGR_INCR_INFO_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    body.p->selector = selector;
    body.p->text = dup(text);
    body.p->flag = flag;
    body.p->second = dup(second);
    // The reply wrapper is held only within this function; what the caller receives is a separate
    // reference to the info inside it.
    ScopedObject<JmgrIncrInfoReplyO> got;
    if (!kindAnswer(reinterpret_cast<void**>(got.out()), JMGR_INCR_INFO_REQUEST_MSG, body.p,
                    JMGR_INCR_INFO_REPLY_MSG, JMGR_INCR_INFO_REPLY_MAGIC))
        return 0;
    *out = hold(got.p->info);
    // *out is set before success is looked at, so a call that returns 0 may still have handed over
    // a reference that the caller must release.
    return got.p->success ? 1 : 0;
}

// Sends the request and returns without waiting, with the file and the channel peer still allowed
// so that the transfer can go on. The caller has to wait for the reply and then disallow the peer,
// as BackupIndexXferRequest does.
int32_t BackupIndexXferRequestLegacy(const UniqueT* backupId, const char* path, int32_t flag, void* first,
                                     void* second, int32_t flag2, int32_t flag3) {
    ScopedObject<BackupIndexXferRequestO> body;
    if (path == nullptr || !ObjCreate(body.out(), BackupIndexXferRequestO, BACKUP_INDEX_XFER_REQUEST_MAGIC,
                                      BACKUP_INDEX_XFER_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        ModuleTrace(224, 1, TRACE_ALWAYS, "Failed to create backup index request object!");
        return 0;
    }
    copyId(&body.p->backupId, backupId);
    body.p->path = dup(path);
    body.p->flag = flag;
    body.p->first = hold(first);
    body.p->second = hold(second);
    body.p->flag2 = flag2;
    body.p->flag3 = flag3;
    PlgFileXferAllow(path);
    channelPeer(true);
    if (!PlgJobMgrSendObject(JMGR_INDEX_XFER_REQUEST_MSG, body.p)) {
        ModuleTrace(225, 1, TRACE_ALWAYS, "Failed to send request message!");
        return 0;
    }
    return 1;
}

// The full exchange: request, wait, key check, and then the peer is disallowed whatever the
// outcome. Because xferResponse fills *out before the key is checked, an index with an unknown key
// gives 0 while *out already holds a reference to the response.
int32_t BackupIndexXferRequest(void** out, const UniqueT* backupId, const char* path, int32_t flag,
                               void* first, void* second, int32_t flag2, int32_t flag3) {
    int32_t result = 0;
    if (BackupIndexXferRequestLegacy(backupId, path, flag, first, second, flag2, flag3) && xferResponse(out))
        result = keyKnown(path);
    channelPeer(false);
    return result;
}

int32_t PlgJobMgrGetIndexForBackup(void** out, const char* path, const UniqueT* backupId) {
    // Asks with flag 1 and no optional objects, so the request carries only the backup id and the
    // path besides its zero flags.
    return BackupIndexXferRequest(out, backupId, path, 1, nullptr, nullptr, 0, 0);
}

int32_t PlgJobMgrGetBackupIdFromJobPhase(UniqueT* out, const UniqueT* id) {
    // Mode 0 and mode 1 are the only difference between this lookup and the next; both send one id
    // and expect one back.
    return backupIdLookup(out, id, 0);
}

int32_t PlgJobMgrGetBackupIdForJobIdInstanceAndPhase(UniqueT* out, const UniqueT* id) {
    return backupIdLookup(out, id, 1);
}

int32_t PlgJobMgrAddBackupId(const UniqueT* id) {
    ScopedObject<ObjUniqueO> body(uniqueObject(id));
    return body.p != nullptr ? booleanAnswer(JMGR_ADD_BACKUP_ID_MSG, body.p, JMGR_BACKUP_ID_ADDED_MSG) : 0;
}

int32_t PlgJobMgrRequestBackupRecord(void** out) {
    // Sends no body, which asks for the record of the current backup, the same request that
    // PlgJobMgrGetBackupRecord makes for a null id.
    return kindAnswer(out, JMGR_REQUEST_BACKUP_RECORD_MSG, nullptr, JMGR_BACKUP_RECORD_MSG,
                      MEDMGR_BACKUP_RECORD_MAGIC);
}

int32_t PlgJobMgrGetBackupRecord(void** out, const UniqueT* backupId) {
    ScopedObject<MedMgrGetBackupRecordO> body;
    if (backupId != nullptr) {
        ModuleTrace(226, 0, TRACE_LIBNORMAL, "Request backup record for specified backup");
        if (ObjCreate(body.out(), MedMgrGetBackupRecordO, MEDMGR_GET_BACKUP_RECORD_MAGIC,
                      MEDMGR_GET_BACKUP_RECORD_FORMAT, MemGetDefaultPoolId()))
            body.p->id = uniqueObject(backupId);
    } else {
        ModuleTrace(227, 0, TRACE_LIBNORMAL, "Request backup record for current backup");
    }
    // A null body means the current backup, so a body that could not be created for a given id
    // must stop here. Otherwise the caller would ask for backup A and be handed the record of the
    // current backup B.
    if ((backupId != nullptr && body.p == nullptr) ||
        !kindAnswer(out, JMGR_REQUEST_BACKUP_RECORD_MSG, body.p, JMGR_BACKUP_RECORD_MSG,
                    MEDMGR_BACKUP_RECORD_MAGIC)) {
        ModuleTrace(228, 1, TRACE_ALWAYS, "PlgJobMgrGetBackupRecord(): failed");
        return 0;
    }
    return 1;
}

int32_t PlgJobMgrRequestSegmentList(ListO** out) {
    // The cast is covered by kindAnswer, which writes the pointer only after the body has passed
    // as a LIST.
    return kindAnswer(reinterpret_cast<void**>(out), JMGR_REQUEST_SEGMENT_LIST_MSG, nullptr,
                      JMGR_SEGMENT_LIST_MSG, LIST_MAGIC);
}

int32_t PlgJobMgrRequestIndexDetails(void** out) {
    return kindAnswer(out, JMGR_REQUEST_INDEX_DETAILS_MSG, nullptr, JMGR_INDEX_DETAILS_MSG,
                      JMGR_INDEX_DETAILS_MAGIC);
}

int32_t PlgJobMgrGetBackupStreams(ListO** out, const UniqueT* backupId) {
    ScopedObject<ObjUniqueO> body(uniqueObject(backupId));
    // A null id and a failed allocation both end here, so this request is not sent without an id.
    if (body.p == nullptr)
        return 0;
    return kindAnswer(reinterpret_cast<void**>(out), JMGR_GET_STREAMS_FOR_BACKUP_MSG, body.p,
                      JMGR_STREAMS_FOR_BACKUP_MSG, LIST_MAGIC);
}

// Uses the same message pair as PlgJobMgrGetBackupStreams; the body supplied by the caller is what
// makes it a different question. It is passed on as given, without a check, and stays the caller's
// to release.
int32_t PlgJobMgrGetStreamSegments(ListO** out, void* body) {
    return kindAnswer(reinterpret_cast<void**>(out), JMGR_GET_STREAMS_FOR_BACKUP_MSG, body,
                      JMGR_STREAMS_FOR_BACKUP_MSG, LIST_MAGIC);
}

int32_t PlgJobMgrUpdateBackupRecord(const UniqueT* backupId) {
    // The bare id is itself the body here, while the other two updates wrap it in a structure. A
    // null id becomes a null body, which updateRecord turns into 0.
    ScopedObject<ObjUniqueO> body(uniqueObject(backupId));
    return updateRecord(body.p);
}

int32_t PlgJobMgrUpdateBackupRecordWithReply(int32_t* retireTime, int32_t* generations,
                                             const UniqueT* backupId) {
    if (backupId == nullptr)
        return 0;
    ScopedObject<JmgrUpdateBackupRecordWithReplyO> body;
    if (!ObjCreate(body.out(), JmgrUpdateBackupRecordWithReplyO, JMGR_UPDATE_BACKUP_RECORD_WITH_REPLY_MAGIC,
                   JMGR_UPDATE_BACKUP_RECORD_WITH_REPLY_FORMAT, MemGetDefaultPoolId()))
        return 0;
    copyId(&body.p->backupId, backupId);
    ScopedObject<JmgrRetireInfoO> got;
    // This update is answered with a JMGR_RETIRE_INFO object and not a boolean, so it cannot go
    // through updateRecord. The order of the tests matters as well: got.p is read only once
    // kindAnswer has filled it.
    if (!kindAnswer(reinterpret_cast<void**>(got.out()), JMGR_UPDATE_BACKUP_RECORD_MSG, body.p,
                    JMGR_BACKUP_RECORD_UPDATED_MSG, JMGR_RETIRE_INFO_MAGIC) ||
        got.p->success != 1 || !ObjCheckType(got.p->info, MEDMGR_RETIRE_INFO_MAGIC))
        return 0;
    // Each output is optional, and both are written only after every check has passed, so a failed
    // call leaves the caller's values as they were.
    if (retireTime != nullptr)
        *retireTime = got.p->info->RetireTime;
    if (generations != nullptr)
        *generations = got.p->info->Generations;
    return 1;
}

int32_t PlgJobMgrUpdateBackupRecordWithValues(const UniqueT* backupId, int32_t retireTime,
                                              int32_t generations) {
    if (backupId == nullptr)
        return 0;
    ScopedObject<JmgrUpdateBackupRecordO> body;
    if (!ObjCreate(body.out(), JmgrUpdateBackupRecordO, JMGR_UPDATE_BACKUP_RECORD_MAGIC,
                   JMGR_UPDATE_BACKUP_RECORD_FORMAT, MemGetDefaultPoolId()))
        return 0;
    copyId(&body.p->backupId, backupId);
    // The values are passed on without a range check, so 0 or a negative number reaches the job
    // manager as given.
    body.p->retireTime = retireTime;
    body.p->generations = generations;
    return updateRecord(body.p);
}

int32_t PlgJobMgrRetireSession(const UniqueT* first, const UniqueT* second) {
    // Both ids are required: copyId would turn a null into zeros, and the request would then name
    // a session that the caller never gave.
    if (first == nullptr || second == nullptr)
        return 0;
    ScopedObject<JmgrRetireSessionO> body;
    if (!ObjCreate(body.out(), JmgrRetireSessionO, JMGR_RETIRE_SESSION_MAGIC, JMGR_RETIRE_SESSION_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    copyId(&body.p->first, first);
    copyId(&body.p->second, second);
    return booleanAnswer(JMGR_RETIRE_SESSION_MSG, body.p, JMGR_SESSION_RETIRED_MSG);
}

int32_t PlgJobMgrRetireBackup(const UniqueT* backupId) {
    // Refuses null for the same reason as the session request, as a retire request must not go out
    // with an all-zero backup id standing in for a missing one.
    if (backupId == nullptr)
        return 0;
    ScopedObject<JmgrRetireBackupO> body;
    if (!ObjCreate(body.out(), JmgrRetireBackupO, JMGR_RETIRE_BACKUP_MAGIC, JMGR_RETIRE_BACKUP_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    copyId(&body.p->backupId, backupId);
    return booleanAnswer(JMGR_RETIRE_BACKUP_MSG, body.p, JMGR_BACKUP_RETIRED_MSG);
}

} // extern "C"
