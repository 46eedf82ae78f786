/*
 * NAME
 *      jobmgrbackup - backup contexts, segment counting, backup records and the pull of the
 *      stored index
 *
 * SYNOPSIS
 *      JobMgrBackupContextO* JobMgrGetBackupContext(MsgMessageO* message);
 *      JobMgrBackupContextO* JobMgrGetBackupContextById(const UniqueT* backupId);
 *      int32_t RetirementTimeFromKey(StnzKeyT* key);
 *      int32_t JobMgrGetIndexFromPlugin(MsgMessageO* message, void* cookie);   6213
 *      int32_t JobMgrAddBackupRecord(MsgMessageO* message, void* cookie);      1593
 *      int32_t JobMgrRemoveBackup(const UniqueT* backupId);
 *      ... and the handlers of the table (jobmgr.h).
 *
 * DESCRIPTION
 *      One JOBMGR_BACKUP_CONTEXT per plug-in process that registered an index, and one
 *      default context made on first use. A plug-in announces the segments it will write
 *      (1536, 1550); the media manager confirms each (6205). The store request (1515)
 *      builds the MEDMGR_BACKUP_RECORD and sends it (6212) at once, or, with segment
 *      counting on, once every announced segment is confirmed. On the media manager's
 *      answer (6213) the index file is pulled from the plug-in by file transfer into the
 *      path the media manager gave (never one the plug-in names), validated, and the
 *      plug-in told JMGR_INDEX_STORED_MSG.
 *
 *      A failed segment (6205 with success false, or 6238) fails the job unless bad segments
 *      are ignored, in which case it counts as a confirmation, so that a deferred record
 *      never waits for ever; during an abort no second fatal error follows.
 *
 *      The context pointers handed out are borrowed: the list or goDefaultBackupContext owns
 *      them. A file transfer in progress holds its own reference.
 *
 *      The media manager answers the records it is sent in the order they came, each 6213
 *      naming its record by the stored copy's backup id. An answer without that copy (the
 *      media manager's answer to a request it could not read) is taken as the answer to the
 *      oldest record not yet answered when it comes from the media manager, so that its
 *      plug-in is told and the job does not wait for ever; a refusal that names no record
 *      fails the job and logs why, since nothing else does.
 */
#include <stdio.h>
#include <string.h>

#include <deque>
#include <string>

#include "core/list.h"
#include "core/log.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "core/unique.h"
#include "devices/medmgrdatabase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/backindxmap.h"
#include "plugin/backindxpack.h"
#include "plugin/plgfilexfer.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgscreen.h"

#include "jobmgr.h"

// Handles the messages of plug-ins and of the media manager about a backup's segments and its
// stored index, and turns them into backup records and file transfers. Handlers find their context
// by sender or by backup id, both falling back to one shared default, and leave the counts, the
// store request and the last record in it for later handlers. A record sent puts its backup id in
// a queue; JobMgrGetIndexFromPlugin takes it off and starts the pull, which indexTransferred ends.
// The store request must be in the context before that answer comes, or there is no path to pull
// from. The globals are shared without locking, so handlers must run one at a time.
HV_TRACE_MODULE("JOBMGR")

using hv::ScopedObject;

extern "C" {
// Contexts of registered plug-ins, made on the first registration; null until then, so walks of it
// test for null first. The nodes hold the references that keep the contexts alive.
ListO* goBackupContexts = nullptr;
JobMgrBackupContextO* goDefaultBackupContext = nullptr;
// The last restore options screen a plug-in sent, with a reference of its own; buildRecord
// attaches it to each record built afterwards, whichever context the record is for.
void* goRestoreOptions = nullptr;
// One setting for the whole job, not one per context: it changes how failures are treated for
// every plug-in.
int32_t gbIgnoreBadSegments = 0;
}

namespace {

constexpr int64_t kDay = 86400;
// With 31-day months this rounds upward, so a retention date falls on or after the calendar one,
// not before it.
constexpr int64_t kYear = 31622400; /* 366 days */

// Takes a reference for a pointer that is about to be stored, and gives null for a null object or
// when the count could not be raised. What it returns must be paired with an ObjRelease.
template <typename T> T* hold(T* object) {
    return object != nullptr && ObjIncRefCount(object) == 1 ? object : nullptr;
}

const char* yesNo(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

const UniqueT* sessionId() {
    return goSessionId != nullptr ? ObjGetUnique(goSessionId) : nullptr;
}

// The caller owns the new context. It takes its own reference to the plug-in address, while a null
// address or id leaves the context unbound, as for the default one.
JobMgrBackupContextO* newContext(const UniqueT* backupId, MsgAddressO* plugin, bool isDefault) {
    auto* context =
        jobMgrMake<JobMgrBackupContextO>(JOBMGR_BACKUP_CONTEXT_MAGIC, JOBMGR_BACKUP_CONTEXT_FORMAT);
    if (context == nullptr)
        return nullptr;
    if (backupId != nullptr)
        context->backupId = *backupId;
    context->plugin = hold(plugin);
    context->segments = ListNewFromPool(0, MemGetDefaultPoolId());
    context->pending = ListNewFromPool(0, MemGetDefaultPoolId());
    context->isDefault = isDefault ? 1 : 0;
    // Negative means that no backup time was set; buildRecord then dates the record with the
    // current time.
    context->backupTime = -1;
    return context;
}

// Can still return null when the context cannot be made, and so can both lookup functions that end
// here.
JobMgrBackupContextO* defaultContext() {
    if (goDefaultBackupContext == nullptr)
        goDefaultBackupContext = newContext(nullptr, nullptr, true);
    return goDefaultBackupContext;
}

/* registeredNode - the node of the registered context of the source, or null */
ListNodeO* registeredNode(const MsgAddressO* source) {
    // Contexts are matched by the plug-in's message address, not by backup id, so one address has
    // at most one registered context (JobMgrRegisterIndex refuses a second).
    for (ListNodeO* n = goBackupContexts != nullptr ? goBackupContexts->first : nullptr; n != nullptr;
         n = n->next)
        if (MsgAddressEqual(static_cast<JobMgrBackupContextO*>(n->item)->plugin, source))
            return n;
    return nullptr;
}

int32_t count(const ListO* list) {
    return list != nullptr ? list->count : 0;
}

// Completion is exact equality: 3 segments of 3 expected is complete, 2 of 3 is not. With no list
// nothing can have been counted, so the count is complete just when nothing is expected.
bool countComplete(const JobMgrBackupContextO* c) {
    return c->segments != nullptr ? c->segments->count == c->expected : c->expected == 0;
}

void traceCounts(const JobMgrBackupContextO* c) {
    ModuleTrace(700, 0, TRACE_NORMAL, "AllocCount: '%ld', SegList: '%ld' Pending %ld", long(c->expected),
                long(count(c->segments)), long(count(c->pending)));
}

// Does nothing without an address, so callers may pass the plug-in of a context that has none yet.
// Success here means that the index is stored, not merely that a request was accepted.
void replyResult(MsgAddressO* to, bool success) {
    ScopedObject<JmgrResultO> result(jobMgrMake<JmgrResultO>(JMGR_RESULT_MAGIC, JMGR_RESULT_FORMAT));
    if (result.p == nullptr || to == nullptr)
        return;
    result.p->success = success ? 1 : 0;
    MsgSendObject(to, JMGR_INDEX_STORED_MSG, result.p);
}

void replyBoolean(MsgAddressO* to, int32_t type, bool value) {
    ScopedObject<ObjBooleanO> flag(ObjBooleanNew(value ? 1 : 0));
    MsgSendObject(to, type, flag.p);
}

/* readable - the time as a date for traces */
std::string readable(int32_t time) {
    // Starts empty so that the result is a valid string even if nothing is written. It is returned
    // by value; callers may use c_str() of it only within the same expression.
    char buffer[64] = "";
    TimeToNiceDateString(buffer, int32_t(sizeof buffer), time);
    return buffer;
}

const char* word(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

/* ---- Retention values of the job options ---- */

StnzT* jobOptions() {
    // Borrowed from the job description; null when there is no description, and the option readers
    // below then give their defaults.
    return goJobDescription != nullptr ? goJobDescription->options : nullptr;
}

// Zero stands both for a missing option and for one whose value gives no usable date; callers
// cannot tell the two apart.
int32_t optionTime(const char* keyword) {
    StnzKeyT* key = nullptr;
    if (jobOptions() == nullptr || !StnzGetKey(&key, jobOptions(), keyword))
        return 0;
    return RetirementTimeFromKey(key);
}

int32_t retirementTime() {
    int32_t value = optionTime("Keep For");
    ModuleTrace(701, 0, TRACE_NORMAL, "%ld = RetirementTime()", long(value));
    return value;
}

// Zero means that the index has no life of its own, and recordExtension then adds nothing to the
// record.
int32_t indexLifeTime() {
    int32_t value = optionTime("Index Life");
    if (value != 0)
        ModuleTrace(702, 0, TRACE_NORMAL, "Index dies at: %s", readable(value).c_str());
    ModuleTrace(703, 0, TRACE_NORMAL, "%ld = IndexLifeTime()", long(value));
    return value;
}

// The default of -1 stands for an option that is not given. It is set before the lookup because
// without options no lookup is made.
int32_t generations() {
    int32_t value = -1;
    if (jobOptions() != nullptr)
        StnzGetInteger(jobOptions(), "Generations", -1, &value);
    return value;
}

int32_t archive() {
    int32_t value = 0;
    if (jobOptions() != nullptr)
        StnzGetBoolean(jobOptions(), "Archive", 0, &value);
    return value;
}

/* ---- The backup record ---- */

char* copyText(const char* text) {
    // Text put into a record is copied, so that the record does not depend on the lifetime of the
    // job description, phase or store request it came from.
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// Cuts the job's plug-in name at the first colon: "abc:def" gives "abc", and a name without a
// colon is kept whole.
char* pluginName() {
    const char* name = goJobDescription != nullptr ? goJobDescription->plugin : nullptr;
    if (name == nullptr)
        return nullptr;
    const char* colon = strchr(name, ':');
    std::string text = colon != nullptr ? std::string(name, colon) : std::string(name);
    return copyText(text.c_str());
}

// Builds the one-item retention list of a record. The retirement time applies to both kinds of
// backup, but an incremental gets -1 generations, the same value as when the option is absent,
// whatever the job says.
ListO* retireList(bool incremental) {
    ScopedObject<MedMgrRetireInfoO> info(
        jobMgrMake<MedMgrRetireInfoO>(MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT));
    if (info.p == nullptr)
        return nullptr;
    if (sessionId() != nullptr)
        info.p->SessionId = *sessionId();
    info.p->RetireTime = retirementTime();
    info.p->Generations = incremental ? -1 : generations();
    if (incremental)
        ModuleTrace(704, 0, TRACE_NORMAL, "Incremental RetireTime set to %ld %s", long(info.p->RetireTime),
                    readable(info.p->RetireTime).c_str());
    else
        ModuleTrace(705, 0, TRACE_NORMAL, "RetireTime set to %ld %s", long(info.p->RetireTime),
                    readable(info.p->RetireTime).c_str());
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    // The list takes its own reference, since the scoped holder drops this one on return.
    if (list != nullptr)
        ListAddLastItem(list, info.p);
    return list;
}

// Null when the job sets no index life. When the list is made but the item is not, the list comes
// back empty, so a list here does not prove that it has an entry.
ListO* recordExtension() {
    int32_t life = indexLifeTime();
    if (life == 0)
        return nullptr;
    ScopedObject<MedMgrIndexLifeO> item(
        jobMgrMake<MedMgrIndexLifeO>(MEDMGR_INDEX_LIFE_MAGIC, MEDMGR_INDEX_LIFE_FORMAT));
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    if (item.p == nullptr || list == nullptr)
        return list;
    item.p->life = life;
    ListAddLastItem(list, item.p);
    return list;
}

/* buildRecord - the MEDMGR_BACKUP_RECORD of the context's store request, or null */
MedMgrBackupRecordO* buildRecord(const JobMgrBackupContextO* context) {
    // The store request is the source of the index id, the plug-in's data and the stream map, so
    // there can be no record without one. The caller owns the result.
    auto* store = static_cast<JmgrStoreIndexO*>(context->storeIndex);
    if (!ObjCheckType(store, JMGR_STORE_INDEX_MAGIC)) {
        ModuleTrace(706, 1, TRACE_ALWAYS, "Failed to create backup record, no index info");
        return nullptr;
    }
    auto* r = jobMgrMake<MedMgrBackupRecordO>(MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT);
    if (r == nullptr)
        return nullptr;
    // The request's flag decides three fields together: an incremental is marked as such, is never
    // an archive, and gets no generation count.
    bool incremental = store->flag != 0;
    r->backupId = store->indexId;
    if (sessionId() != nullptr)
        r->sessionId = *sessionId();
    r->client = copyText(goJobDescription != nullptr ? goJobDescription->client : nullptr);
    r->server = copyText(SysLocalMachineName());
    r->pluginName = pluginName();
    r->pluginId = goJobDescription != nullptr ? goJobDescription->pluginType : 0;
    // These objects are shared by reference, not copied: a later change to the plug-in's data or
    // stream map would show in the record too.
    r->pluginData = hold(store->object);
    r->streamMap = hold(store->map);
    // A time set by JobMgrSetBackupTime wins over the clock. It is read when the record is built,
    // so for a deferred record a time that comes while it waits still counts.
    r->date = context->backupTime >= 0 ? context->backupTime : TimeNow();
    r->backupSet = copyText(goCurrentPhase != nullptr ? goCurrentPhase->selectionSet : nullptr);
    r->isIncremental = incremental ? 1 : 0;
    r->isArchive = incremental ? 0 : archive();
    r->tag = copyText(store->text);
    r->jobName = copyText(goJobRecord != nullptr ? goJobRecord->title : nullptr);
    r->jobId = goJobInstance != nullptr ? goJobInstance->jobId : 0;
    r->optionsScreen = hold(goRestoreOptions);
    r->retireList = retireList(incremental);
    r->extension = recordExtension();
    return r;
}

/* The backup ids of the records sent and not yet answered, oldest first. */
std::deque<UniqueT> gUnanswered;

// To be called only after a send succeeded: an id queued for a record that never left would later
// be matched with the answer to another record.
void awaitAnswer(const UniqueT* id) {
    gUnanswered.push_back(*id);
}

/* answered - the first record of the backup id is answered */
void answered(const UniqueT* id) {
    // Takes off one entry, not all with this id, since a record may be added and then replaced.
    // With A, B, A queued, an answer for A leaves B, A, and an answer without a name is then taken
    // for B.
    for (auto i = gUnanswered.begin(); i != gUnanswered.end(); ++i)
        if (UniqueEqual(&*i, id)) {
            gUnanswered.erase(i);
            return;
        }
}

/* oldestUnanswered - the backup id of the oldest record not answered, taken off; false when
 * every record was answered */
bool oldestUnanswered(UniqueT* id) {
    // The id is copied out before the entry is popped, so the caller's copy stays valid. When
    // nothing is waiting, the caller's id is left untouched.
    if (gUnanswered.empty())
        return false;
    *id = gUnanswered.front();
    gUnanswered.pop_front();
    return true;
}

/* refusedUnnamed - a refusal no one else logged: the job is failed and says why. Its plug-in,
 * told on its channel, ends on its own; an abort now, sent another way, could reach it before
 * the refusal does. */
void refusedUnnamed(const char* text) {
    // The exit status is only ever raised, so a worse one set earlier is kept.
    if (glExitStatus < 2)
        glExitStatus = 2;
    JobMgrSetText(&gsFinalError, text);
    ModuleTrace(41, 1, TRACE_ALWAYS, "Fatal error: %s", text);
    LogMessage(100063, 96, sessionId(), "Fatal error: %s", text);
}

// Adds the id to goBackupsWritten once per record sent, so a backup added and then replaced is
// listed twice. JobMgrRemoveBackup takes the entries out again when the index proves unusable.
void noteBackupWritten(const UniqueT* id) {
    ScopedObject<ObjUniqueO> item(ObjUniqueNewInternal(id));
    if (goBackupsWritten != nullptr && item.p != nullptr)
        ListAddLastItem(goBackupsWritten, item.p);
}

/* sendRecord - the context's record, rebuilt, to the media manager as the type */
bool sendRecord(JobMgrBackupContextO* context, int32_t type) {
    // The previous record is dropped first, so that the context holds the record that was last
    // sent. It must stay there: indexTransferred reads its backup id when validation fails.
    ObjRelease(&context->record);
    context->record = buildRecord(context);
    auto* record = static_cast<MedMgrBackupRecordO*>(context->record);
    if (record == nullptr)
        return false;
    ModuleTrace(707, 0, TRACE_NORMAL, "Plugin id is %ld", long(record->pluginId));
    ModuleTrace(708, 0, TRACE_NORMAL, "CREATED BACKUP RECORD - (%p - %ld)", static_cast<void*>(record),
                long(ObjSerializedSize(record)));
    // The trace level is raised to at least 3 for the send alone and put back afterwards: 1
    // becomes 3, while 5 stays 5. Any new return between here and the restore would leave the
    // level raised.
    int32_t level = TraceSetLevelInternal(TRACE_LEVEL_QUERY);
    TraceSetLevelInternal(level > 3 ? level : 3);
    ModuleTrace(709, 0, TRACE_NORMAL, "*********************************");
    ModuleTrace(710, 0, TRACE_NORMAL, "SENDING ADD BACKUP RECORD TO MMGR");
    bool sent = goMediaManager != nullptr && MsgSendObject(goMediaManager, type, record);
    ModuleTrace(711, 0, TRACE_NORMAL, "SENT = '%s'", yesNo(sent));
    ModuleTrace(712, 0, TRACE_NORMAL, "*********************************");
    TraceSetLevelInternal(level);
    // The plug-in is told before the job is failed, since the fatal error starts an abort. Nothing
    // has been queued or noted at this point, so there is nothing to undo.
    if (!sent) {
        replyResult(context->plugin, false);
        JobMgrFatalError(
            word("Could not send request to Media Manager", type == MMGR_ADD_BACKUP_RECORD_MSG ? 497 : 498));
        return false;
    }
    awaitAnswer(&record->backupId);
    noteBackupWritten(&record->backupId);
    return true;
}

/* claimSegment - a segment counted; a deferred record goes once the count is complete */
void claimSegment(JobMgrBackupContextO* context, void* segment) {
    // The list takes a reference, so the segment outlives the message that brought it.
    ListAddLastItem(context->segments, segment);
    if (context->counting && context->deferred && countComplete(context)) {
        // Cleared before the send, so that a further segment cannot send the same record a second
        // time.
        context->deferred = 0;
        sendRecord(context, MMGR_ADD_BACKUP_RECORD_MSG);
    }
}

/* countSegment - a confirmation for the context: counted, or pending while counting is off */
void countSegment(JobMgrBackupContextO* context, void* segment) {
    // Pending confirmations do not count towards completion; they stay there until
    // JobMgrInformOnSegment asks for the same backup and stream and claims them.
    if (context->counting)
        claimSegment(context, segment);
    else
        ListAddLastItem(context->pending, segment);
    traceCounts(context);
}

/* segmentFailed - a segment the media manager could not write */
void segmentFailed(MedMgrSegmentInfoO* segment) {
    // A failure message without a readable segment names no backup to count it for, so it goes on
    // to the checks below even when bad segments are ignored.
    if (gbIgnoreBadSegments && segment != nullptr) {
        countSegment(JobMgrGetBackupContextById(&segment->BackupId), segment);
        return;
    }
    // The job is already ending, and a second fatal error would start the failure handling again;
    // the lost segment is only traced.
    if (glExitStatus == 3 || gbAborting) {
        ModuleTrace(713, 0, TRACE_NORMAL, "Segment failed while the job is aborting");
        return;
    }
    JobMgrFatalError(word("Failed to write segment", 499));
}

/* ---- Waiting for one segment ---- */

int32_t awaitedSegment(MsgMessageO* message, void* cookie);
// Declared ahead because stopWaiting must name both handlers to remove them, and both of them call
// it.
int32_t awaitedStreamFailed(MsgMessageO* message, void* cookie);

// The cookie of a wait is the plug-in's own request message, whose body JobMgrInformOnSegment has
// already checked; that is why there is no type check here.
JmgrInformOnSegmentO* waitedFor(void* cookie) {
    return static_cast<JmgrInformOnSegmentO*>(static_cast<MsgMessageO*>(cookie)->body);
}

// Checks both the envelope and the segment inside it and gives null if either has the wrong type.
// The pointer is borrowed from the message and is valid as long as the message is, unless a list
// takes a reference.
MedMgrSegmentInfoO* segmentOf(MsgMessageO* message) {
    auto* data = static_cast<MedMgrSegmentDataO*>(message->body);
    if (!ObjCheckType(data, MEDMGR_SEGMENT_DATA_MAGIC) ||
        !ObjCheckType(data->segment, MEDMGR_SEGMENT_INFO_MAGIC))
        return nullptr;
    return static_cast<MedMgrSegmentInfoO*>(data->segment);
}

// Several waits can be installed at once with the same functions and different cookies; the backup
// id and stream id together tell them apart, as one backup may have several streams.
bool isAwaited(const MedMgrSegmentInfoO* segment, void* cookie) {
    const JmgrInformOnSegmentO* wanted = waitedFor(cookie);
    return segment != nullptr && UniqueEqual(&segment->BackupId, &wanted->backupId) &&
           UniqueEqual(&segment->StreamId, &wanted->streamId);
}

// Ends a wait from either handler. Both handlers must go before the message is released, because
// the one left behind would be called with a cookie that no longer exists. Callers must not use
// the cookie afterwards.
void stopWaiting(void* cookie) {
    ModuleTrace(714, 0, TRACE_NORMAL, "Removing handlers");
    MsgWaitRemoveHandler(MMGR_SEGMENT_INFO_MSG, awaitedSegment, cookie);
    MsgWaitRemoveHandler(MMGR_STREAM_FAILED_MSG, awaitedStreamFailed, cookie);
    auto* waiting = static_cast<MsgMessageO*>(cookie);
    ObjRelease(&waiting);
}

int32_t awaitedSegment(MsgMessageO* message, void* cookie) {
    ModuleTrace(715, 0, TRACE_NORMAL, "Got MMGR_SEGMENT_INFO_MSG");
    MedMgrSegmentInfoO* segment = segmentOf(message);
    if (!isAwaited(segment, cookie)) {
        ModuleTrace(716, 0, TRACE_NORMAL, "Not the segment info we're looking for");
        // Left unhandled so that another wait, or the general handler JobMgrSegmentInfo, can still
        // take it.
        return eMsgWaitResultNotHandled;
    }
    auto* data = static_cast<MedMgrSegmentDataO*>(message->body);
    ModuleTrace(717, 0, TRACE_NORMAL, "Found segment info we're looking for (%s)", yesNo(data->success));
    // The answer goes to the source of the stored request, not of this message, which comes from
    // the media manager. It has to precede stopWaiting, which gives up the request.
    replyBoolean(static_cast<MsgMessageO*>(cookie)->source, JMGR_SEGMENT_RECEIVED_MSG, data->success != 0);
    ModuleTrace(718, 0, TRACE_NORMAL, "Sent JMGR_SEGMENT_RECEIVED_MSG to plugin");
    JobMgrBackupContextO* context = JobMgrGetBackupContextById(&segment->BackupId);
    stopWaiting(cookie);
    if (context != nullptr) {
        // The segment belongs to the message now being handled, not to the cookie, so it is still
        // valid after the wait has ended. Counting it here may send a deferred record at once.
        claimSegment(context, segment);
        traceCounts(context);
    }
    // Reported as handled because the segment has been counted here; JobMgrSegmentInfo would count
    // it a second time.
    return eMsgWaitResultHandled;
}

int32_t awaitedStreamFailed(MsgMessageO* message, void* cookie) {
    ModuleTrace(719, 0, TRACE_NORMAL, "Got MMGR_STREAM_FAILED_MSG");
    if (isAwaited(segmentOf(message), cookie)) {
        ModuleTrace(720, 0, TRACE_NORMAL, "The dead stream is the one we're looking for");
        replyBoolean(static_cast<MsgMessageO*>(cookie)->source, JMGR_SEGMENT_RECEIVED_MSG, false);
        stopWaiting(cookie);
    } else {
        ModuleTrace(721, 0, TRACE_NORMAL, "Not the stream we're looking for");
    }
    // Unhandled even on a match: this handler just answers the waiting plug-in, and whether the
    // failure counts as a confirmation or fails the job is left to JobMgrStreamFailed.
    return eMsgWaitResultNotHandled;
}

/* ---- Index pull ---- */

void retireBackup(const UniqueT* backupId) {
    // Asks the media manager to retire a backup whose record it has already accepted but whose
    // index cannot be used. No answer is waited for.
    ScopedObject<MedMgrBackupRetireO> body(
        jobMgrMake<MedMgrBackupRetireO>(MEDMGR_BACKUP_RETIRE_MAGIC, MEDMGR_BACKUP_RETIRE_FORMAT));
    if (body.p == nullptr) {
        ModuleTrace(722, 1, TRACE_ALWAYS, "Failed to create backup retire message to send to media manager");
        return;
    }
    body.p->backupId = *backupId;
    if (goMediaManager != nullptr)
        MsgSendObject(goMediaManager, MMGR_BACKUP_RETIRE_MSG, body.p);
}

// Completion of the pull begun by startPull, with the context as cookie. On every path it
// withdraws the peer permission, sends the plug-in one result and drops the reference startPull
// took.
void indexTransferred(int32_t status, int32_t, void* cookie) {
    auto* context = static_cast<JobMgrBackupContextO*>(cookie);
    PlgFileXferDisallowPeer(context->plugin);
    bool result = false, failedCheck = false;
    if (status == 1) {
        // A finished transfer is not yet a stored index: the file must also validate before the
        // plug-in is told of success.
        int32_t code = BackupIndexValidateIndexFile(context->serverIndexPath);
        if (code == 1) {
            ModuleTrace(723, 0, TRACE_NORMAL, "Completed transfer of index");
            result = true;
        } else {
            ModuleTrace(724, 1, TRACE_ALWAYS,
                        "The backup index has failed validation with error code %d, so this backup will fail",
                        int(code));
            /* The result is sent before the fatal error's abort, but on the plug-in's channel,
             * while the abort goes to its process: a plug-in may end on the abort first. */
            failedCheck = true;
            replyResult(context->plugin, false);
            JobMgrFatalError(word("The backup index has exceeded the maximum size, so this backup will fail. "
                                  "Please split the backup job",
                                  500));
            LogMessage(100559, 112, sessionId(),
                       "The backup index cannot be stored. Split and re-run the backup job");
            // The record's id is preferred because the default context is made without a backup
            // id. The pointer refers into the record or the context, so both must live until the
            // two calls below are done; the reference dropped at the end ensures that for the
            // context.
            auto* record = static_cast<MedMgrBackupRecordO*>(context->record);
            const UniqueT* id =
                ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC) ? &record->backupId : &context->backupId;
            retireBackup(id);
            // Takes the backup off the list of those written, so that the job does not count an
            // index it has just rejected.
            JobMgrRemoveBackup(id);
        }
    } else {
        ModuleTrace(725, 1, TRACE_ALWAYS, "Failed to transfer index (%d)", int(status));
    }
    // The validation failure has already sent its result, ahead of the fatal error; a second one
    // here would answer the same request twice.
    if (!failedCheck)
        replyResult(context->plugin, result);
    ObjRelease(&context);
}

/* startPull - the GET of the plug-in's index into the server path; whether it started */
bool startPull(JobMgrBackupContextO* context, const char* serverPath) {
    // The caller must have checked that storeIndex is a store request, as its path is read here
    // without a type check.
    auto* store = static_cast<JmgrStoreIndexO*>(context->storeIndex);
    if (serverPath == nullptr || serverPath[0] == '\0' || store->path == nullptr ||
        context->plugin == nullptr) {
        ModuleTrace(726, 1, TRACE_ALWAYS, "No index path to transfer");
        return false;
    }
    ModuleTrace(727, 0, TRACE_NORMAL, "Transfer file from '%s' to '%s'", store->path, serverPath);
    // Kept in the context because the completion gets no path and needs this one to validate the
    // file.
    JobMgrSetText(&context->serverIndexPath, serverPath);
    // The permission must stand before the request is made. It is withdrawn by indexTransferred,
    // or below when the request does not start.
    PlgFileXferAllowPeer(context->plugin);
    ObjIncRefCount(context); /* released by the completion */
    if (PlgFileXferRequest(context->plugin, "GET", store->path, serverPath, indexTransferred, context) == 1)
        return true;
    PlgFileXferDisallowPeer(context->plugin);
    // No completion is expected after a failed start, so the reference meant for it is dropped
    // here; otherwise the context would never be freed.
    ObjRelease(&context);
    return false;
}

/* ---- Store and replace ---- */

/* storeBody - the context of the store request, with the body kept, or null for a bad body */
JobMgrBackupContextO* takeStoreBody(MsgMessageO* message, bool markStore) {
    JobMgrBackupContextO* context = JobMgrGetBackupContext(message);
    if (context == nullptr)
        return nullptr;
    // The default context belongs to no plug-in, so it takes the latest sender as the one to pull
    // from and to answer. A registered context keeps the address it was registered with.
    if (context->isDefault) {
        ObjRelease(&context->plugin);
        context->plugin = hold(message->source);
    }
    if (markStore)
        context->storeRequested = 1;
    auto* body = static_cast<JmgrStoreIndexO*>(message->body);
    // The earlier request is dropped even when the new body is bad, so a later answer cannot pull
    // from an outdated path.
    ObjRelease(&context->storeIndex);
    if (!ObjCheckType(body, JMGR_STORE_INDEX_MAGIC)) {
        replyResult(message->source, false);
        ModuleTrace(728, 1, TRACE_ALWAYS, "No StoreIndexO object received");
        return nullptr;
    }
    context->storeIndex = hold(body);
    return context;
}

// Clears the flag in the phase's own media request, not in a copy, so whatever reads that request
// later in the phase sees it cleared as well.
void leaveFirstOnMedia() {
    auto* media =
        goCurrentPhase != nullptr ? static_cast<MedMgrWriteMediaReqInfoO*>(goCurrentPhase->media) : nullptr;
    if (ObjCheckType(media, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC) && media->forceFirst) {
        ModuleTrace(729, 0, TRACE_NORMAL, "Was in FIRSTONMEDIA mode, clearing for index write");
        media->forceFirst = 0;
    }
}

} // namespace

extern "C" {

// Lookup by sender, for messages that come from a plug-in. A null message, a message without a
// source and an unregistered sender all lead to the default context.
JobMgrBackupContextO* JobMgrGetBackupContext(MsgMessageO* message) {
    const MsgAddressO* source = message != nullptr ? message->source : nullptr;
    ModuleTrace(730, 0, TRACE_NORMAL, "JobMgrGetBackupContext(%p) %s:%ld", static_cast<void*>(message),
                source != nullptr && source->machineName != nullptr ? source->machineName : "",
                long(source != nullptr ? source->processId : 0));
    if (ListNodeO* n = source != nullptr ? registeredNode(source) : nullptr) {
        ModuleTrace(731, 0, TRACE_NORMAL, "Found registered index, use it's context");
        return static_cast<JobMgrBackupContextO*>(n->item);
    }
    ModuleTrace(732, 0, TRACE_NORMAL, "Did not find register index, use default context");
    return defaultContext();
}

// Lookup by backup id, for messages that name a backup but come from elsewhere, such as the media
// manager's. An unknown id gives the default context rather than null, so a result does not prove
// that the id is registered.
JobMgrBackupContextO* JobMgrGetBackupContextById(const UniqueT* backupId) {
    ModuleTrace(733, 0, TRACE_NORMAL, "JobMgrGetBackupContextById(%s)", UniqueToString(backupId));
    for (ListNodeO* n = goBackupContexts != nullptr ? goBackupContexts->first : nullptr; n != nullptr;
         n = n->next)
        if (UniqueEqual(&static_cast<JobMgrBackupContextO*>(n->item)->backupId, backupId))
            return static_cast<JobMgrBackupContextO*>(n->item);
    return defaultContext();
}

// Reads a key of the form "number unit" and gives an absolute time, or 0 for fewer than two
// values, a number that is zero, negative or unreadable, an unknown unit or a date out of range.
// Units are compared without regard to case but must be plural: "days" is known, "day" is not.
int32_t RetirementTimeFromKey(StnzKeyT* key) {
    int32_t values = StnzKeyValueCount(key);
    ModuleTrace(734, 0, TRACE_NORMAL, "Key has %ld Values", long(values));
    int64_t result = 0;
    long number = 0;
    const char* first = values >= 2 ? StnzKeyValue(key, 1) : nullptr;
    const char* unit = values >= 2 ? StnzKeyValue(key, 2) : nullptr;
    if (first != nullptr && unit != nullptr && sscanf(first, "%ld", &number) == 1 && number != 0) {
        ModuleTrace(735, 0, TRACE_NORMAL, "Number %ld, units %s", number, unit);
        int32_t server = 0;
        // The server's clock is preferred as the base, with the local one as fallback when the
        // query does not return 1.
        int64_t base = TarnTime(&server) == 1 ? server : TimeNow();
        bool known = true;
        // The upper limits keep the 64-bit products small. Whole years within the months count as
        // 366 days and the rest as 31 each: 14 Months gives 1 * 31622400 + 2 * 31 * 86400 =
        // 36979200 seconds after the base.
        if (strcasecmp(unit, "Days") == 0)
            result = number > 0 && number < 156000 ? base + number * kDay : 0;
        else if (strcasecmp(unit, "Weeks") == 0)
            result = number > 0 && number < 2145 ? base + number * 7 * kDay : 0;
        else if (strcasecmp(unit, "Months") == 0)
            result =
                number > 0 && number < 492 ? base + (number / 12) * kYear + (number % 12) * 31 * kDay : 0;
        else if (strcasecmp(unit, "Years") == 0)
            result = number > 0 && number < 41 ? base + number * kYear : 0;
        else
            known = false;
        if (!known)
            ModuleTrace(736, 0, TRACE_NORMAL, "Unknown unit type");
        // The result must fit a signed 32-bit time. From a base of 1700000000, 20 Years adds
        // 632448000 and gives 2332448000, which is above 2147483647, so the result becomes 0
        // instead of wrapping round in the cast below.
        if (result < 0 || result > 2147483647) {
            ModuleTrace(737, 0, TRACE_NORMAL, "Too far into the future");
            result = 0;
        }
    }
    ModuleTrace(738, 0, TRACE_NORMAL, "%ld = RetirementTimeFromKey(%p)", long(result),
                static_cast<void*>(key));
    return int32_t(result);
}

int32_t JobMgrRemoveBackup(const UniqueT* backupId) {
    ModuleTrace(773, 0, TRACE_NORMAL, "JobMgrRemoveBackup count %ld", long(count(goBackupsWritten)));
    bool removed = false;
    // Walks the whole list instead of stopping at the first match, because a backup sent more than
    // once has several entries. The next node is read first, as the removal invalidates the
    // current one.
    for (ListNodeO* n = goBackupsWritten != nullptr ? goBackupsWritten->first : nullptr; n != nullptr;) {
        ListNodeO* next = n->next;
        if (ObjCheckType(n->item, OBJ_UNIQUE_MAGIC) && UniqueEqual(ObjGetUnique(n->item), backupId)) {
            ListRemoveItem(n);
            removed = true;
        }
        n = next;
    }
    ModuleTrace(774, 0, TRACE_NORMAL, "JobMgrRemoveBackup count at end %ld", long(count(goBackupsWritten)));
    ModuleTrace(775, 0, TRACE_NORMAL, "JobMgrRemoveBackup returns %s", yesNo(removed ? 1 : 0));
    // Nonzero when at least one entry went; an unknown id or a missing list gives 0 and changes
    // nothing.
    return removed ? 1 : 0;
}

int32_t JobMgrRetirementTime(void) {
    return retirementTime();
}

int32_t JobMgrGenerationsValue(void) {
    return generations();
}

int32_t JobMgrArchive(void) {
    return archive();
}

int32_t JobMgrRegisterIndex(MsgMessageO* message, void*) {
    ModuleTrace(739, 0, TRACE_NORMAL, "JobMgrRegisterIndex(%p, %p)", static_cast<void*>(message),
                message->body);
    // A second registration from the same address is ignored and the first backup id stays; the
    // plug-in must release its index before it registers another.
    if (!ObjCheckType(message->body, OBJ_UNIQUE_MAGIC) || registeredNode(message->source) != nullptr)
        return eMsgWaitResultHandled;
    if (goBackupContexts == nullptr)
        goBackupContexts = ListNewFromPool(JOBMGR_BACKUP_CONTEXT_MAGIC, MemGetDefaultPoolId());
    ScopedObject<JobMgrBackupContextO> context(
        newContext(ObjGetUnique(message->body), message->source, false));
    if (context.p == nullptr || goBackupContexts == nullptr)
        return eMsgWaitResultHandled;
    ModuleTrace(740, 0, TRACE_NORMAL, "Register new index %s:%ld %s",
                message->source->machineName != nullptr ? message->source->machineName : "",
                long(message->source->processId), UniqueToString(&context.p->backupId));
    // The list's reference keeps the context alive after the scoped holder has let go.
    ListAddLastItem(goBackupContexts, context.p);
    return eMsgWaitResultHandled;
}

int32_t JobMgrReleaseIndex(MsgMessageO* message, void*) {
    ModuleTrace(741, 0, TRACE_NORMAL, "JobMgrReleaseIndex(%p, %p)", static_cast<void*>(message),
                message->body);
    // Ends the context of the sender, or the default one if it never registered. Later messages
    // naming the released backup id then find the default context. A pull still running is not cut
    // short, as it has its own reference.
    if (ListNodeO* n = registeredNode(message->source)) {
        ModuleTrace(742, 0, TRACE_NORMAL, "Found registered index, release it");
        ListRemoveItem(n);
    } else {
        ModuleTrace(743, 0, TRACE_NORMAL, "Did not find register index, released default context");
        ObjRelease(&goDefaultBackupContext);
    }
    // The request's body is sent back as it came, whether or not a registered context was found.
    MsgSendObject(message->source, JMGR_INDEX_RELEASED_MSG, message->body);
    return eMsgWaitResultHandled;
}

int32_t JobMgrIncrementMediaAllocation(MsgMessageO* message, void*) {
    ModuleTrace(744, 0, TRACE_NORMAL, "Increment media allocation");
    JobMgrBackupContextO* context = JobMgrGetBackupContext(message);
    if (context != nullptr) {
        // The first such message switches the context from pending confirmations to counting them,
        // and with it lets JobMgrStoreIndex defer a record.
        context->counting = 1;
        // Once the store request has come the expected number no longer rises here, so allocations
        // made afterwards, as for writing the index, do not hold back the record.
        if (!context->storeRequested)
            context->expected++;
    }
    MsgSendObject(message->source, JMGR_MEDIA_ALLOCATION_INCREMENTED_MSG, nullptr);
    return eMsgWaitResultHandled;
}

int32_t JobMgrInformOnSegment(MsgMessageO* message, void*) {
    ModuleTrace(745, 0, TRACE_NORMAL, "Received JMGR_INFORM_ON_SEGMENT_MSG");
    auto* body = static_cast<JmgrInformOnSegmentO*>(message->body);
    if (!ObjCheckType(body, JMGR_INFORM_ON_SEGMENT_MAGIC))
        return eMsgWaitResultHandled;
    ModuleTrace(746, 0, TRACE_NORMAL, "BackupId:  '%s'", UniqueToString(&body->backupId));
    ModuleTrace(747, 0, TRACE_NORMAL, "StreamId:  '%s'", UniqueToString(&body->streamId));
    JobMgrBackupContextO* context = JobMgrGetBackupContextById(&body->backupId);
    if (context == nullptr) {
        ModuleTrace(748, 1, TRACE_ALWAYS, "Have no context for specified backup id");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(749, 0, TRACE_NORMAL, "Found backup context");
    // Raised before the pending list is searched, because claimSegment compares the counts and
    // must already see this segment as expected.
    context->expected++;
    ModuleTrace(750, 0, TRACE_NORMAL, "Now expecting '%ld' segments in backup", long(context->expected));
    ModuleTrace(751, 0, TRACE_NORMAL, "SegmentList %ld PendingSegmentList %ld",
                long(count(context->segments)), long(count(context->pending)));
    // The confirmation may have come before the plug-in asked for it. It is then answered from the
    // pending list and no wait is installed. The loop ends straight after the removal, so the
    // freed node is not read.
    for (ListNodeO* n = context->pending != nullptr ? context->pending->first : nullptr; n != nullptr;
         n = n->next) {
        auto* segment = static_cast<MedMgrSegmentInfoO*>(n->item);
        if (UniqueEqual(&segment->BackupId, &body->backupId) &&
            UniqueEqual(&segment->StreamId, &body->streamId)) {
            ModuleTrace(752, 0, TRACE_NORMAL, "Have matching segment info on pending list (%s)", "TRUE");
            replyBoolean(message->source, JMGR_SEGMENT_RECEIVED_MSG, true);
            claimSegment(context, segment); /* before the node, and its reference, go */
            ListRemoveItem(n);
            return eMsgWaitResultHandled;
        }
    }
    ModuleTrace(753, 0, TRACE_NORMAL, "Have no segment info yet, installing handlers");
    ObjIncRefCount(message); /* the cookie, released when the wait ends */
    // The message serves as cookie for both handlers: it carries the ids to match and the address
    // to answer. Whichever handler matches first removes both.
    MsgWaitAddHandler(MMGR_SEGMENT_INFO_MSG, awaitedSegment, message);
    MsgWaitAddHandler(MMGR_STREAM_FAILED_MSG, awaitedStreamFailed, message);
    return eMsgWaitResultHandled;
}

int32_t JobMgrSegmentInfo(MsgMessageO* message, void*) {
    auto* data = static_cast<MedMgrSegmentDataO*>(message->body);
    MedMgrSegmentInfoO* segment = segmentOf(message);
    if (segment == nullptr) {
        ModuleTrace(754, 1, TRACE_ALWAYS, "Not a segment info object");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(755, 0, TRACE_NORMAL, "Received segment information message (success '%s')",
                yesNo(data->success));
    // With bad segments ignored a failed segment is counted just like a good one. The ignoring
    // branch in segmentFailed therefore serves stream failures, not this call.
    if (data->success || gbIgnoreBadSegments)
        countSegment(JobMgrGetBackupContextById(&segment->BackupId), segment);
    else
        segmentFailed(segment);
    return eMsgWaitResultHandled;
}

int32_t JobMgrStreamFailed(MsgMessageO* message, void*) {
    ModuleTrace(756, 1, TRACE_ALWAYS, "Received stream failure message");
    // May pass null when the body is not a readable segment; segmentFailed allows for that.
    segmentFailed(segmentOf(message));
    return eMsgWaitResultHandled;
}

// Sends the record now or leaves it to claimSegment. With two allocations announced and one
// confirmed, 1 is not 2, so the record is deferred; the next confirmation makes it 2 of 2 and
// claimSegment sends it. Without counting it goes at once, whatever the counts.
int32_t JobMgrStoreIndex(MsgMessageO* message, void*) {
    ModuleTrace(757, 0, TRACE_NORMAL, "Received JMGR_STORE_INDEX_MSG");
    JobMgrBackupContextO* context = takeStoreBody(message, true);
    if (context == nullptr)
        return eMsgWaitResultHandled;
    traceCounts(context);
    if (context->counting && !countComplete(context)) {
        ModuleTrace(758, 0, TRACE_NORMAL, "Waiting for segments before adding the backup record");
        context->deferred = 1;
    } else {
        sendRecord(context, MMGR_ADD_BACKUP_RECORD_MSG);
    }
    // Done for a deferred record too: the index is written after the segments in either case.
    leaveFirstOnMedia();
    return eMsgWaitResultHandled;
}

int32_t JobMgrReplaceIndex(MsgMessageO* message, void*) {
    ModuleTrace(759, 0, TRACE_NORMAL, "Received JMGR_REPLACE_INDEX_MSG");
    // The request is not marked as a store, so later allocations are still counted. The
    // replacement is sent at once, without waiting for segments.
    JobMgrBackupContextO* context = takeStoreBody(message, false);
    if (context == nullptr)
        return eMsgWaitResultHandled;
    ModuleTrace(760, 0, TRACE_NORMAL, "Replacing Backup Record - Plugin id is %ld",
                long(goJobDescription != nullptr ? goJobDescription->pluginType : 0));
    sendRecord(context, MMGR_REPLACE_BACKUP_RECORD_MSG);
    return eMsgWaitResultHandled;
}

// Forwards a record that the plug-in built itself, without buildRecord and without waiting for
// segments. The context takes over the store information, sender and record, so that the media
// manager's answer can start the pull just as after a store request.
int32_t JobMgrAddBackupRecord(MsgMessageO* message, void*) {
    auto* body = static_cast<JmgrAddBackupRecordRequestO*>(message->body);
    if (!ObjCheckType(body, JMGR_ADD_BACKUP_RECORD_REQUEST_MAGIC) ||
        !ObjCheckType(body->record, MEDMGR_BACKUP_RECORD_MAGIC)) {
        ModuleTrace(761, 1, TRACE_ALWAYS, "No backup record received");
        replyResult(message->source, false);
        return eMsgWaitResultHandled;
    }
    auto* record = static_cast<MedMgrBackupRecordO*>(body->record);
    JobMgrBackupContextO* context = JobMgrGetBackupContextById(&record->backupId);
    ObjRelease(&context->storeIndex);
    // May be null or of another type; JobMgrGetIndexFromPlugin checks it before use and pulls
    // nothing if it is not a store request.
    context->storeIndex = hold(body->info);
    ObjRelease(&context->plugin);
    context->plugin = hold(message->source);
    ObjRelease(&context->record);
    context->record = hold(body->record);
    ModuleTrace(762, 0, TRACE_NORMAL, "JobMgrAddBackupRecord - updated context %p backup id %s",
                static_cast<void*>(context), UniqueToString(&record->backupId));
    if (goMediaManager == nullptr || !MsgSendObject(goMediaManager, MMGR_ADD_BACKUP_RECORD_MSG, record)) {
        replyResult(message->source, false);
        JobMgrFatalError(word("Could not send request to Media Manager", 497));
        return eMsgWaitResultHandled;
    }
    // Queued just after the successful send, to keep the queue in the order in which the media
    // manager gets the records.
    awaitAnswer(&record->backupId);
    noteBackupWritten(&record->backupId);
    return eMsgWaitResultHandled;
}

int32_t JobMgrGetIndexFromPlugin(MsgMessageO* message, void*) {
    auto* info = static_cast<MedMgrBackupRecordInfoO*>(message->body);
    // Storage for the id of an unnamed answer; id may point to it, so it must live as long as the
    // function runs.
    UniqueT oldest{};
    const UniqueT* id = nullptr;
    if (ObjCheckType(info, MEDMGR_BACKUP_RECORD_INFO_MAGIC) &&
        ObjCheckType(info->object, MEDMGR_BACKUP_RECORD_MAGIC)) {
        /* Only the leading backup id of the stored record is read. */
        id = &static_cast<MedMgrBackupRecordO*>(info->object)->backupId;
        answered(id);
    } else {
        // The order of the tests below matters: the sender is checked before the queue, so a
        // malformed message from anyone else does not take a waiting record off it.
        ModuleTrace(763, 1, TRACE_ALWAYS, "Malformed response from Media Manager");
        /* only the media manager's order of answers says which record this one answers */
        if (goMediaManager == nullptr || MsgIsFrom(message, goMediaManager) != 1 ||
            !oldestUnanswered(&oldest))
            return eMsgWaitResultHandled;
        id = &oldest;
        // From here on info is either a valid answer or the function returns. A successful answer
        // that merely lacks the record's copy goes on below and is pulled for the oldest record.
        if (!ObjCheckType(info, MEDMGR_BACKUP_RECORD_INFO_MAGIC) || !info->success) {
            JobMgrBackupContextO* context = JobMgrGetBackupContextById(id);
            ModuleTrace(766, 1, TRACE_ALWAYS, "Media Manager failed to add record");
            ModuleTrace(767, 0, TRACE_NORMAL, "Sending plugin notification - not xferring");
            replyResult(context->plugin, false);
            refusedUnnamed(word("Media Manager failed to add record", 0));
            return eMsgWaitResultHandled;
        }
    }
    JobMgrBackupContextO* context = JobMgrGetBackupContextById(id);
    ModuleTrace(764, 0, TRACE_NORMAL, "JobMgrGetIndexFromPlugin - context %p backup id %s",
                static_cast<void*>(context), UniqueToString(id));
    bool started = false;
    // Three outcomes: a success with a store request starts the pull, and indexTransferred sends
    // the result later; a success without one has nothing to pull; a refusal ends here.
    if (info->success && ObjCheckType(context->storeIndex, JMGR_STORE_INDEX_MAGIC))
        started = startPull(context, info->indexPath);
    else if (info->success)
        ModuleTrace(765, 1, TRACE_ALWAYS, "Context contains no index info");
    else
        ModuleTrace(766, 1, TRACE_ALWAYS, "Media Manager failed to add record");
    if (!started) {
        ModuleTrace(767, 0, TRACE_NORMAL, "Sending plugin notification - not xferring");
        // True just when the media manager accepted the record and there was no index to fetch, as
        // nothing more is to come. A refusal, or a pull that could not start, gives false.
        replyResult(context->plugin,
                    info->success != 0 && !ObjCheckType(context->storeIndex, JMGR_STORE_INDEX_MAGIC));
    }
    return eMsgWaitResultHandled;
}

int32_t JobMgrIndexDetails(MsgMessageO* message, void*) {
    ModuleTrace(768, 0, TRACE_NORMAL, "Creating index details");
    JobMgrBackupContextO* context = JobMgrGetBackupContext(message);
    ScopedObject<JmgrIndexDetailsO> details(
        jobMgrMake<JmgrIndexDetailsO>(JMGR_INDEX_DETAILS_MAGIC, JMGR_INDEX_DETAILS_FORMAT));
    if (details.p == nullptr)
        return eMsgWaitResultHandled;
    auto* store = static_cast<JmgrStoreIndexO*>(context->storeIndex);
    // Without a store request that has a path the reply is still sent, with the details as they
    // were made, so the plug-in is not left waiting.
    if (ObjCheckType(store, JMGR_STORE_INDEX_MAGIC) && store->path != nullptr) {
        // A temporary record, built for its size alone; it is neither sent nor kept, so
        // context->record stays the one last sent.
        ScopedObject<MedMgrBackupRecordO> record(buildRecord(context));
        ScopedObject<MedMgrSegmentInfoO> empty(
            jobMgrMake<MedMgrSegmentInfoO>(MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT));
        // Estimates the stored size as the record plus one empty segment for each expected one: a
        // record of 2000 bytes and 10 segments of 300 bytes give 5000. An object that could not be
        // made adds 0.
        int64_t estimate = (record.p != nullptr ? ObjSerializedSize(record.p) : 0) +
                           int64_t(context->expected) * (empty.p != nullptr ? ObjSerializedSize(empty.p) : 0);
        details.p->success = 1;
        details.p->text = copyText(store->path);
        details.p->value = int32_t(estimate);
        ModuleTrace(769, 0, TRACE_NORMAL, "Index details: File %s, size=%ld", store->path, long(estimate));
    }
    MsgSendObject(message->source, JMGR_INDEX_DETAILS_MSG, details.p);
    return eMsgWaitResultHandled;
}

int32_t JobMgrSetBackupTime(MsgMessageO* message, void*) {
    // The plug-in must send the time before its record is built, as a record already sent keeps
    // its date. A negative value has the same effect as none; the reply is true for any integer.
    bool ok = ObjCheckType(message->body, OBJ_INTEGER_MAGIC);
    if (ok)
        JobMgrGetBackupContext(message)->backupTime = ObjGetInteger(message->body);
    replyBoolean(message->source, JMGR_SET_BACKUP_TIME_REPLY_MSG, ok);
    return eMsgWaitResultHandled;
}

int32_t JobMgrRestoreOptions(MsgMessageO* message, void*) {
    if (ObjCheckType(message->body, PLG_SCREEN_MAGIC)) {
        ModuleTrace(770, 0, TRACE_NORMAL, "Have restore options screen from plugin");
        // A new screen replaces the old one for records built from now on; records already built
        // keep their own reference to the earlier screen. A bad message leaves the old screen in
        // place.
        ObjRelease(&goRestoreOptions);
        goRestoreOptions = hold(message->body);
    } else {
        ModuleTrace(771, 1, TRACE_ALWAYS, "Bad restore options screen message");
    }
    return eMsgWaitResultHandled;
}

int32_t JobMgrIgnoreBadSegments(MsgMessageO* message, void*) {
    // A body of another type leaves the setting as it was. The change acts on failures handled
    // from now on, not on those that have already failed the job.
    if (ObjCheckType(message->body, OBJ_BOOLEAN_MAGIC))
        gbIgnoreBadSegments = ObjGetBoolean(message->body) ? 1 : 0;
    ModuleTrace(772, 0, TRACE_NORMAL, "Ignoring bad segments = '%s'", yesNo(gbIgnoreBadSegments));
    return eMsgWaitResultHandled;
}

} // extern "C"
