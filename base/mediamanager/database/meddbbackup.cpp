/*
 * meddbbackup - the media database to a backup agent and back, through the database
 * library's backup stream. The size estimate starts at 10 MiB and grows by the serialised
 * size of every object the file listing walks.
 *
 * Both run inside one message handler with the database busy flag set, receiving what they
 * need themselves; requests of other senders that arrive meanwhile are held and pushed back
 * onto the input queue afterwards, so that nothing is lost. A restore answers at once the
 * two requests the busy flag refuses: another restore task (DB_RESTORE_START FALSE) and a
 * database backup request (DB_DATABASE_BUSY_MSG).
 */
#include "meddbbackup.h"

#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "database.h"
#include "database/dbbackup.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medqueries.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

HV_TRACE_MODULE("MEDIAMGR")

namespace {

struct Estimate {
    int64_t bytes = 10485760;
    int32_t objects = 0;
};

int32_t countObject(void* object, void* data) {
    auto* e = static_cast<Estimate*>(data);
    int32_t size = ObjSerializedSize(object);
    if (size > 0)
        e->bytes += size;
    e->objects++;
    return 1;
}

int32_t keepMessage(MsgMessageO* message, void* data) {
    return ListAddLastItem(static_cast<ListO*>(data), message);
}

/* The restore's source: the next database object the address sends; the others' messages. */
struct Source {
    MsgAddressO* from;
    ListO* held;
};

/* refusedAsBusy - another restore or a backup of the database, answered while this one runs */
bool refusedAsBusy(MsgMessageO* message) {
    if (message->type == DB_BACKUP_REQUEST_MSG) {
        MedMgrHandleDbBackupRequestMsg(message);
        return true;
    }
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (message->type == PMGR_TASK_MSG && ObjCheckType(task, PMGR_TASK_EXT_MAGIC) &&
        task->interfaceType == 13) {
        MedMgrDbRestoreTask(task);
        return true;
    }
    return false;
}

int32_t nextObject(void** object, void* data) {
    auto* source = static_cast<Source*>(data);
    hv::ScopedObject<TimeTimeoutO> never;
    if (!TimeCreateTimeout(never.out()) || !TimeSetTimeoutNever(never.p))
        return 0;
    hv::ScopedObject<MsgMessageO> message;
    for (;;) {
        /* A wake-up that queues nothing, such as the end of a channel this process closed
         * (the busy answer to a database backup closes its channel), is no end of the
         * stream; only a failed wait is. */
        if (MsgReceiveCount() == 0 && MsgUpdateReceiveList(never.p) != 1)
            return 0;
        if (MsgPoll(message.out()) != 1 || message.p == nullptr)
            continue;
        if (MsgIsFrom(message.p, source->from))
            break;
        if (!refusedAsBusy(message.p))
            ListAddLastItem(source->held, message.p);
        ObjRelease(message.out());
    }
    switch (message.p->type) {
    case DB_DATABASE_MSG:
    case DB_TABLE_MSG:
    case DB_RECORD_MSG:
    case DB_FILE_DATA_MSG:
    case DB_END_MARKER_MSG:
        break;
    default:
        return 0;
    }
    if (message.p->body == nullptr)
        return 0;
    ObjIncRefCount(message.p->body);
    *object = message.p->body;
    return 1;
}

} // namespace

extern "C" {

int32_t MedDbSendDatabaseFileList(MsgAddressO* address) {
    Estimate e;
    hv::ScopedObject<MedDbBackupSizeO> size;
    if (!ObjCreate(size.out(), MedDbBackupSizeO, DB_BACKUP_SIZE_MAGIC, DB_BACKUP_SIZE_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    ListO* files = nullptr;
    int32_t ok = MedDbDatabase() != nullptr &&
                 DbBackupDatabaseListFiles(nullptr, MedDbDatabase(), nullptr, countObject, nullptr, &e,
                                           &files, nullptr, nullptr) == 1;
    size.p->bytes = e.bytes;
    size.p->process = StrDuplicateIntoPool(ProcName(), MemGetDefaultPoolId());
    size.p->objects = e.objects;
    if (ok) {
        size.p->files = files;
        size.p->success = 1;
    } else if (files != nullptr) {
        ObjRelease(&files);
    }
    return MsgSendObject(address, DB_BACKUP_SIZE_MSG, size.p) == 1 ? ok : 0;
}

int32_t MedDbBackupDatabase(MsgAddressO* channel, const UniqueT* dataChannelId, int32_t* busy) {
    if (MedDbDatabase() == nullptr)
        return 0;
    hv::ScopedObject<ListO> held(ListNewFromPool(MSG_MESSAGE_MAGIC, MemGetDefaultPoolId()));
    int32_t ok = DbBackupDatabase(
        channel, MedDbDatabase(), nullptr, [](void*, void*) -> int32_t { return 1; }, keepMessage, held.p, 1,
        dataChannelId, busy);
    MsgPushMessages(held.p);
    return ok == 1 ? 1 : 0;
}

int32_t MedDbRestoreDatabase(MsgAddressO* address) {
    ModuleTrace(60, 0, TRACE_NORMAL, "Release existing database");
    MedDatabaseRelease();
    ModuleTrace(61, 0, TRACE_NORMAL, "Start to restore the database");
    hv::ScopedObject<ListO> held(ListNewFromPool(MSG_MESSAGE_MAGIC, MemGetDefaultPoolId()));
    Source source{address, held.p};
    if (address != nullptr && DbRestoreDatabase("MediaDatabase", nullptr, nextObject, &source, 0, 1) == 1)
        return 1;
    MsgPushMessages(held.p);
    if (MedDatabaseInitialize() != 1) {
        ModuleTrace(62, 0, TRACE_ALWAYS, "Failed to restore existing database");
        ProcCrash(0);
    }
    return 0;
}

} // extern "C"
