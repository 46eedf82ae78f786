/*
 * fakejobmgr - a stand-in job manager: starts a plug-in, talks to it from a script and
 * records what it says (see fakejobmgr.h). Retired once the real job manager exists.
 */
#include "fakejobmgr.h"
#include "servicetask.h"

#include <string.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "crypt/hvcrypt.h"
#include "fakedevmgr.h"
#include "plugin/backindx.h"
#include "plugin/backindxmap.h"
#include "plugin/plgfilexfer.h"
#include "plugin/plgjobmedia.h"

namespace hvtest {

namespace {

// The members stand in the order of the letters in the format string (three integers, an object, a
// boolean held as int32_t), so a member can only be added or moved together with the format.
struct JobInstanceBody { /* JOB_INSTANCE "i;i;i;o;b;" */
    int32_t jobId;
    int32_t instance;
    int32_t phase;
    void* sessionId;
    int32_t flag;
};
// Laid over the body of a received exit status, so the members must keep the order of the format:
// status, text, address. The text can be null.
struct ExitStatusBody { /* JMGR_RETURN_EXIT_STATUS "i;s;o;" */
    int32_t status;
    char* text;
    void* address;
};

// Makes the body that openToPlugin sends as the first message on a channel opened from here. Gives
// null when the object can't be created.
void* instanceBody() {
    JobInstanceBody* body = nullptr;
    if (!ObjCreate(&body, JobInstanceBody, JOB_INSTANCE_MAGIC, JOB_INSTANCE_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    body->jobId = 7;
    body->instance = 1;
    body->phase = 1;
    // Job 7, instance 1, phase 1 are the numbers set above and the ones answer() uses for a
    // session id request. Change them in all these places together, or the plug-in is told of two
    // different sessions.
    ObjUniqueCreateSessionId(reinterpret_cast<ObjUniqueO**>(&body->sessionId), 7, 1, 1);
    return body;
}

// Called for messages that came over the command channel, before they are answered. "got TYPE" is
// written first, so a detail line always follows the line of its own message.
void record(const FakeJobMgrScript& script, MsgMessageO* message) {
    AppendLine(script.notes, "got " + std::to_string(message->type));
    if (message->type == JMGR_STATE_CHANGE_MSG && ObjCheckType(message->body, OBJ_STRING_MAGIC))
        AppendLine(script.notes, std::string("state ") + ObjGetString(message->body));
    // The body's kind is checked as well as the message type, since the cast below would otherwise
    // read foreign memory. A message with another body leaves just its "got" line.
    if (message->type == JMGR_RETURN_EXIT_STATUS_MSG &&
        ObjCheckType(message->body, JMGR_RETURN_EXIT_STATUS_MAGIC)) {
        auto* body = static_cast<ExitStatusBody*>(message->body);
        AppendLine(script.notes,
                   "exit " + std::to_string(body->status) + " " + (body->text ? body->text : "(null)"));
    }
    if (message->type == JMGR_INDEX_WRITTEN_MSG && ObjCheckType(message->body, JMGR_INDEX_WRITTEN_MAGIC)) {
        auto* body = static_cast<JmgrIndexWrittenO*>(message->body);
        AppendLine(script.notes,
                   "indexwritten " + std::to_string(body->segment) + " " + std::to_string(body->size));
    }
}

// Runs when the transfer ends and turns its status into a message to this process, which is what
// transfer() waits for. The last two arguments are not needed.
void transferDone(int32_t status, int32_t, void*) {
    ObjIntegerO* body = ObjIntegerNew(status);
    MsgSendObjectToSelf(UTILITY_XFER_COMPLETE_MSG, body);
    ObjRelease(&body);
}

/* transfer - one file transfer with the plug-in over the channel, waited for; its status */
int32_t transfer(MsgAddressO* channel, const char* operation, const char* peerFile, const char* localFile) {
    // The result is 1 when the file went over, which is what the callers test for. The negative
    // values from here tell the failures apart in the notes: -1 no file name (the request's body
    // was of another kind), -2 the transfer was not started, -3 no completion arrived in time.
    if (peerFile == nullptr || localFile == nullptr)
        return -1;
    PlgFileXferAllowPeer(channel);
    if (PlgFileXferRequest(channel, operation, peerFile, localFile, transferDone, nullptr) != 1)
        return -2;
    TimeTimeoutO* limit = nullptr;
    // This limit is separate from the script's own. The main loop stands still meanwhile, so a
    // slow transfer can carry the run past script.seconds.
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgMessageO* done = nullptr;
    int32_t status = -3;
    if (MsgWaitMessageWithTimeout(&done, nullptr, UTILITY_XFER_COMPLETE_MSG, limit) && done != nullptr)
        status = ObjGetInteger(done->body);
    ObjRelease(&done);
    ObjRelease(&limit);
    return status;
}

// Takes over the caller's reference: the body is released here, and as the pointer is passed by
// value the caller's copy is not cleared and must not be used afterwards. A null body, from a
// maker that failed, is passed on as it is.
void sendBody(MsgAddressO* channel, int32_t type, void* body) {
    MsgSendObject(channel, type, body);
    ObjRelease(&body);
}

void* booleanBody(int32_t value) {
    return ObjBooleanNew(value);
}

/* The streams met in media requests, and the pieces of media handed out. */
struct StreamsSeen {
    // Kept in the order of first appearance, which decides the local ids in backupRecord.
    std::vector<UniqueT> ids;
    int32_t pieces = 0;
    // Adds an id unless its bytes are already there, so a stream that asks for media several times
    // gets one entry in the backup record.
    void add(const UniqueT& id) {
        for (const UniqueT& known : ids)
            if (memcmp(known.bytes, id.bytes, UNIQUE_SIZE) == 0)
                return;
        ids.push_back(id);
    }
};
// One instance for the whole process, filled by media requests and read when the record is built.
// It is not reset between scripts: a second run in the same process would go on with the old
// streams and piece numbers.
StreamsSeen& seen() {
    static StreamsSeen streams;
    return streams;
}

/* mediaAllocation - JMGR_MEDIA_ALLOCATION naming the script's device manager; for a read,
 * the segment of the drive's catalog that holds the request's start */
void* mediaAllocation(const FakeJobMgrScript& script, JmgrMediaRequestO* request) {
    JmgrMediaAllocationO* body = nullptr;
    if (!ObjCreate(&body, JmgrMediaAllocationO, JMGR_MEDIA_ALLOCATION_MAGIC, JMGR_MEDIA_ALLOCATION_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    body->format = script.mediaFormat;
    // Starts from whether the script names a device manager, and is taken back below when no
    // segment holds the start of a read.
    bool device = script.devMgrId > 0;
    if (request != nullptr && request->write == 0 && !script.mediaDir.empty()) {
        const FakeSegment* found = nullptr;
        // found points into this vector, so it may only be used inside this block.
        std::vector<FakeSegment> catalog = ReadFakeCatalog(script.mediaDir);
        // Searched from the end, so the later entry wins where two overlap. The end is exclusive:
        // a segment with start 100 and length 50 holds 100 to 149, and a read at 150 needs another
        // one.
        for (auto it = catalog.rbegin(); it != catalog.rend() && found == nullptr; ++it)
            if (request->start >= it->start && request->start < it->start + it->length)
                found = &*it;
        if (found != nullptr) {
            body->segmentStart = found->start;
            body->segmentLength = found->length;
            body->filePosition = found->filePosition;
            AppendLine(script.notes, "read " + std::to_string(request->start) + " " +
                                         std::to_string(found->start) + " " + std::to_string(found->length));
        } else {
            AppendLine(script.notes, "read " + std::to_string(request->start) + " none");
            // Leaves devMgr unset even though the script names one; this is how the plug-in learns
            // that there is no medium for the position.
            device = false;
        }
    } else if (request != nullptr && request->write == 1) {
        // Counted up before use, so the first write request gets "media 1". Each write request
        // takes a new number, also one for a stream already known.
        body->text =
            StrDuplicateIntoPool(("media " + std::to_string(++seen().pieces)).c_str(), MemGetDefaultPoolId());
    }
    if (device)
        MsgCreateAddress(&body->devMgr, script.machine.c_str(), script.devMgrId);
    return body;
}

void noteContinuation(const FakeJobMgrScript& script, JmgrMediaRequestO* request) {
    if (request->options == nullptr)
        return;
    // The options can hold items of several kinds, so each is checked before its first field, the
    // piece number, is read as an integer.
    for (ListNodeO* n = request->options->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, MEDMGR_CONTINUATION_MEDIA_MAGIC))
            AppendLine(script.notes, "continuation " + std::to_string(*static_cast<int32_t*>(n->item)) + " " +
                                         std::to_string(request->write));
}

/* keyHashBlock - the key-hash block of a pass phrase, as an index stores it */
void* keyHashBlock(const std::string& phrase) {
    // Sets the phrase on a temporary handle and keeps only the key hash that results. Null means
    // the handle or the object could not be made.
    tCryptHandle* handle = nullptr;
    const char* error = nullptr;
    if (HVCryptInitialize(&handle) != 0 || HVCryptSetKey(handle, phrase.c_str(), "", "", &error) != 0) {
        HVCryptCleanup(handle);
        return nullptr;
    }
    BackupIndexCryptHashO* hash = nullptr;
    if (ObjCreate(&hash, BackupIndexCryptHashO, BACKUP_INDEX_CRYPT_HASH_MAGIC, BACKUP_INDEX_CRYPT_HASH_FORMAT,
                  MemGetDefaultPoolId())) {
        // Copied, because the handle is cleaned up before the object is returned.
        hash->block.data = MemAllocateFromPool(handle->keyHashLength, MemGetDefaultPoolId());
        memcpy(hash->block.data, handle->keyHash, size_t(handle->keyHashLength));
        hash->block.size = handle->keyHashLength;
    }
    HVCryptCleanup(handle);
    return hash;
}

/* backupRecord - the record of the backup: one map entry per stream met */
void* backupRecord(const FakeJobMgrScript& script) {
    // A boolean under the message type of the record, so that the plug-in meets a body of the
    // wrong kind rather than no answer.
    if (script.noRecord)
        return ObjBooleanNew(0);
    MedMgrBackupRecordO* record = nullptr;
    if (!ObjCreate(&record, MedMgrBackupRecordO, MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    record->streamMap = ListNewFromPool(0, MemGetDefaultPoolId());
    int32_t local = 0;
    // Three streams get the local ids 1, 2 and 3 in the order of their first write request. The
    // number is taken after the entry exists, so an entry that fails leaves no gap.
    for (const UniqueT& id : seen().ids) {
        BackupIndexStreamMapEntryO* e = nullptr;
        if (!ObjCreate(&e, BackupIndexStreamMapEntryO, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC,
                       BACKUP_INDEX_STREAM_MAP_ENTRY_FORMAT, MemGetDefaultPoolId()))
            continue;
        e->localId = ++local;
        e->globalId = id;
        e->format = 1;
        // Follows the script's phrase alone. If the hash can't be made, the entry is still marked
        // encrypted but carries no extension.
        e->encrypted = script.recordPhrase.empty() ? 0 : 1;
        if (!script.recordPhrase.empty()) {
            void* hash = keyHashBlock(script.recordPhrase);
            if (hash != nullptr)
                ListSetExtensionItem(&e->extensions, hash);
            ObjRelease(&hash);
        }
        ListAddLastItem(record->streamMap, e);
        ObjRelease(&e);
    }
    // local is by now the number of entries added, which can be less than the number of streams
    // seen.
    AppendLine(script.notes, "record " + std::to_string(local));
    return record;
}

/* storedIndexPath - the plug-in's index file named by a store, replace or add request */
const char* storedIndexPath(MsgMessageO* message) {
    // The path comes either directly in a store body or wrapped in the info of an add request. The
    // pointer belongs to the message, so the message must be held while it is used.
    if (ObjCheckType(message->body, JMGR_STORE_INDEX_MAGIC))
        return static_cast<JmgrStoreIndexO*>(message->body)->path;
    auto* add = static_cast<JmgrAddBackupRecordRequestO*>(message->body);
    // The outer kind is tested first, since info may only be read once the body is known to be an
    // add request.
    if (ObjCheckType(add, JMGR_ADD_BACKUP_RECORD_REQUEST_MAGIC) &&
        ObjCheckType(add->info, JMGR_STORE_INDEX_MAGIC))
        return add->info->path;
    return nullptr;
}

/* requestedIndexPath - the plug-in's file named by an index-transfer or saveset request */
const char* requestedIndexPath(MsgMessageO* message) {
    // Two request kinds carry the path in different structures. Null for any other body makes
    // transfer() give -1, and the plug-in is then told of a failure.
    if (ObjCheckType(message->body, BACKUP_INDEX_XFER_REQUEST_MAGIC))
        return static_cast<BackupIndexXferRequestO*>(message->body)->path;
    if (ObjCheckType(message->body, JMGR_INCR_INDEX_REQUEST_MAGIC))
        return static_cast<JmgrIncrIndexRequestO*>(message->body)->path;
    return nullptr;
}

/* mediaAndIndexes - the built-in answers to media and index requests; false when not one */
bool mediaAndIndexes(const FakeJobMgrScript& script, MsgAddressO* channel, MsgMessageO* message) {
    int32_t type = message->type;
    if (type == JMGR_MEDIA_REQUEST_MSG) {
        auto* body = static_cast<JmgrMediaRequestO*>(message->body);
        bool valid = ObjCheckType(body, JMGR_MEDIA_REQUEST_MAGIC);
        // A body of another kind is neither noted nor counted, but it is still answered, with an
        // allocation that has no segment and no piece number.
        if (valid) {
            AppendLine(script.notes, "media " + std::to_string(body->start) + " " +
                                         std::to_string(body->end) + " " + std::to_string(body->space) + " " +
                                         std::to_string(body->write));
            noteContinuation(script, body);
            // Only streams being written are remembered, and before the allocation is made; reads
            // never add to the backup record.
            if (body->write == 1)
                seen().add(body->streamId);
        }
        sendBody(channel, JMGR_MEDIA_ALLOCATION_MSG, mediaAllocation(script, valid ? body : nullptr));
    } else if (type == JMGR_REQUEST_BACKUP_RECORD_MSG && !script.mediaDir.empty()) {
        // Needs a media directory in the script. Without one the request reaches the final else
        // and stays unanswered unless the script has an answer for it.
        sendBody(channel, JMGR_BACKUP_RECORD_MSG, backupRecord(script));
    } else if (type == JMGR_INFORM_ON_SEGMENT_MSG) {
        sendBody(channel, JMGR_SEGMENT_RECEIVED_MSG, booleanBody(1));
    } else if (type == JMGR_TRUNCATE_STREAM_MSG) {
        auto* body = static_cast<JmgrTruncateStreamO*>(message->body);
        if (ObjCheckType(body, JMGR_TRUNCATE_STREAM_MAGIC))
            AppendLine(script.notes, "truncate " + std::to_string(body->length));
        sendBody(channel, JMGR_TRUNCATED_STREAM_MSG, booleanBody(1));
    } else if (type == JMGR_STORE_INDEX_MSG || type == JMGR_REPLACE_INDEX_MSG ||
               type == JMGR_ADD_BACKUP_RECORD_REQUEST_MSG) {
        // The pull is finished before the reply goes out, as the plug-in's file is only sure to be
        // there while the plug-in waits for that reply.
        int32_t status = transfer(channel, "GET", storedIndexPath(message), script.indexCopy.c_str());
        AppendLine(script.notes, "pulled " + std::to_string(type) + " " + std::to_string(status));
        JmgrResultO* result = nullptr;
        if (ObjCreate(&result, JmgrResultO, JMGR_RESULT_MAGIC, JMGR_RESULT_FORMAT, MemGetDefaultPoolId()))
            result->success = status == 1;
        sendBody(channel, JMGR_INDEX_STORED_MSG, result);
    } else if (type == JMGR_INDEX_XFER_REQUEST_MSG || type == JMGR_INCR_INDEX_REQUEST_MSG) {
        int32_t status = transfer(channel, "PUT", requestedIndexPath(message), script.indexToSend.c_str());
        AppendLine(script.notes, "wrote " + std::to_string(type) + " " + std::to_string(status));
        // The file has been written and noted by now; only the reply is held back. True still
        // counts the request as dealt with.
        if (type == JMGR_INDEX_XFER_REQUEST_MSG && !script.answerLegacy)
            return true;
        BackupIndexXferResponseO* response = nullptr;
        if (ObjCreate(&response, BackupIndexXferResponseO, BACKUP_INDEX_XFER_RESPONSE_MAGIC,
                      BACKUP_INDEX_XFER_RESPONSE_FORMAT, MemGetDefaultPoolId()))
            response->success = status == 1;
        sendBody(channel, JMGR_INDEX_XFER_REPLY_MSG, response);
    } else {
        return false;
    }
    return true;
}

void answer(const FakeJobMgrScript& script, MsgAddressO* channel, MsgMessageO* message) {
    int32_t request = message->type;
    // The script comes first and its first match wins. A scripted answer replaces the built-in one
    // with all its side effects: for a write media request there is then no "media" note and the
    // stream is missing from the backup record.
    for (const FakeJobMgrAnswer& a : script.answers)
        if (a.request == request) {
            // An empty function means a message without a body.
            void* body = a.body ? a.body() : nullptr;
            MsgSendObject(channel, a.answer, body);
            ObjRelease(&body);
            return;
        }
    // The session id is tried last. A request that nothing here knows is dropped without an
    // answer; it still has its "got" line.
    if (mediaAndIndexes(script, channel, message))
        return;
    if (request == JMGR_REQUEST_SESSION_ID_MSG) { /* unless scripted: the job's session id */
        ObjUniqueO* session = nullptr;
        ObjUniqueCreateSessionId(&session, 7, 1, 1);
        MsgSendObject(channel, JMGR_SESSION_ID_MSG, session);
        ObjRelease(&session);
    }
}

/* openToPlugin - the command channel opened from here, and the job's instance sent on it */
MsgAddressO* openToPlugin(MsgAddressO* plugin) {
    MsgAddressO* channel = nullptr;
    // Null here ends the run with status 12.
    if (!MsgChannelOpenInternal(&channel, plugin, nullptr, nullptr, 1, 1, 1) || channel == nullptr)
        return nullptr;
    void* info = instanceBody();
    MsgSendObject(channel, JMGR_INSTANCE_INFO_MSG, info);
    ObjRelease(&info);
    return channel;
}

/* disconnectCue - what the plug-in's goodbye gets on cue; false when it is left unanswered */
bool disconnectCue(const FakeJobMgrScript& script, MsgAddressO* plugin, MsgAddressO* channel) {
    // The main loop comes here for each goodbye, so a script whose cue is on another request just
    // gets the normal answer.
    if (script.cueOn != JMGR_DISCONNECT_MSG)
        return true;
    if (script.cue == FakeJobMgrCue::KillFromJobMgr) {
        /* On the channel, so that it comes before the answer. */
        MsgSendObject(channel, PMGR_KILL_YOURSELF_MSG, nullptr);
        return true;
    }
    if (script.cue == FakeJobMgrCue::KillFromProcMgr) {
        // The goodbye stays unanswered so that the plug-in is still waiting for it when it is
        // killed.
        ProcKillProcess(plugin, 0);
        return false;
    }
    return true;
}

} // namespace

int RunFakeJobMgr(const FakeJobMgrScript& script) {
    if (!ProcInitializeTags(-2, 9, "Fake job manager", -1))
        return 10;
    // Written before the plug-in is started, so that the id is already in the notes when the
    // plug-in needs it to connect.
    if (script.pluginConnects)
        AppendLine(script.notes, "jobmgr " + std::to_string(ProcGetId()));
    MsgAddressO* plugin = StartService(script.machine.c_str(), script.service.c_str(), 0, nullptr);
    if (plugin == nullptr)
        return 11;
    AppendLine(script.notes, "plugin " + std::to_string(plugin->processId));
    // Asks for the message that ends the loop with 0. Without it a plug-in's end would go
    // unnoticed until the time ran out.
    ProcInformOnDeath(plugin);
    TimeTimeoutO* limit = nullptr;
    // One limit for the whole run: waiting for the plug-in to connect uses up time that the loop
    // then lacks.
    TimeCreateAndSetTimeout(&limit, script.seconds, 0);
    MsgAddressO* channel = script.pluginConnects ? AcceptChannelFrom(plugin, limit) : openToPlugin(plugin);
    if (channel == nullptr) {
        ObjRelease(&limit);
        return 12;
    }
    // Stands for time run out; only the plug-in's death turns it into 0. Earlier failures have
    // their own values: 10 joining the machine, 11 starting the service, 12 the channel.
    int result = 13;
    bool holding = false; /* an answer waits for the plug-in's state change */
    while (!TimeTimeoutHasExpired(limit)) {
        MsgMessageO* message = nullptr;
        // Nothing received is no error; the loop's condition decides whether there is time left.
        if (!MsgReceive(&message, limit) || message == nullptr)
            continue;
        int32_t type = message->type;
        if (type == PMGR_PROCESS_DIED_MSG) {
            AppendLine(script.notes, "plugin died");
            ObjRelease(&message);
            result = 0;
            break;
        }
        if (type == MSG_PING_MSG)
            MsgPong(message);
        // The channel can be gone after the DropChannel cue. From then on nothing is recorded or
        // answered, and the loop only waits for the plug-in's death or the limit.
        bool fromPlugin = channel != nullptr && MsgIsFrom(message, channel);
        if (fromPlugin) {
            record(script, message);
            // Tested before everything else, so the state change that was waited for releases the
            // held answer.
            if (holding && type == JMGR_STATE_CHANGE_MSG) {
                holding = false;
                // A shallow copy under the type of the held request, so that answer() finds the
                // right entry. The body is still that of the state change: an answer that reads
                // the request's body won't find it here. The copy must not be released, as message
                // owns the contents.
                MsgMessageO cued = *message;
                cued.type = script.cueOn;
                answer(script, channel, &cued);
            } else if (type == JMGR_DISCONNECT_MSG) {
                // The goodbye is handled ahead of the general cues, so Abort or DropChannel set on
                // it has no effect and it is answered as usual.
                if (disconnectCue(script, plugin, channel))
                    MsgSendObject(channel, JMGR_DISCONNECTED_MSG, nullptr);
            } else if (type == script.cueOn && script.cue != FakeJobMgrCue::None) {
                // Nothing marks a cue as done, so every further request of this type plays it
                // again.
                if (script.cue == FakeJobMgrCue::Abort) {
                    MsgSendObject(channel, JMGR_ABORT_JOB_MSG, nullptr);
                } else if (script.cue == FakeJobMgrCue::DropChannel) {
                    MsgChannelClose(&channel);
                } else {
                    MsgAddressO* other = nullptr;
                    if (MsgChannelOpenInternal(&other, plugin, nullptr, nullptr, 1, 1, 1) && other != nullptr)
                        MsgChannelClose(&other);
                    // The request gets no answer now; it waits for the plug-in to report a state
                    // change after the second channel has gone down.
                    holding = true;
                }
            } else {
                answer(script, channel, message);
            }
        }
        // Reached on every pass that handled a message; the branch for the plug-in's death leaves
        // the loop early and releases its own.
        ObjRelease(&message);
    }
    ObjRelease(&limit);
    if (channel != nullptr)
        MsgChannelClose(&channel);
    ObjRelease(&plugin);
    if (result == 0)
        ProcCleanup(0);
    return result;
}

} // namespace hvtest
