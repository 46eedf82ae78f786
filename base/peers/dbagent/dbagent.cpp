/*
 * NAME
 *      hvdbagent - the database backup agent: keeps database backup streams in files
 *
 * SYNOPSIS
 *      hvdbagent process-id store-directory [socket]
 *
 * DESCRIPTION
 *      A data plug-in outside the system that a daemon backs its database up to. It joins
 *      the machine's process family under the system process id given, then serves two
 *      messages from one wait loop, through one handler table:
 *
 *      DATA_CHANNEL_CONNECT_MSG (55809), sent by a daemon's DbBackupDatabase: the agent
 *          accepts the data channel (DbBackupConnect), reads the objects of the stream
 *          (DbBackupGetSerializedObject) and writes each, head and serialised form exactly
 *          as received, to store-directory/N.dbb.new, N being the name in the stream's
 *          DB_BACKUP_DATABASE. At the end marker it answers DB_GOT_END_MARKER_MSG (2807);
 *          when the marker says success the file is flushed and renamed to N.dbb, otherwise
 *          it is deleted and the earlier backup kept. A stream that breaks off is answered
 *          with DB_DATABASE_ERROR_MSG (2803).
 *
 *      DB_RESTORE_START_MSG (2802) with an OBJ_STRING body naming database N: the agent
 *          creates a data channel towards the sender (shared memory when it is local; with
 *          the argument "socket" always TCP), sends the bytes of N.dbb through it, each block
 *          carrying in its bytes-used word how much of the stream it holds, and waits up to
 *          DB_BACKUP_END_WAIT seconds for the sender's DB_GOT_END_MARKER_MSG before it
 *          releases the channel. An unknown database is answered with DB_DATABASE_ERROR_MSG.
 *
 *      PMGR_TASK_MSG (1010), a task given to the agent's service, asks it to act as the
 *      requester of a daemon's database backup or restore through the daemon's own tasks:
 *
 *      interface 12, task data OBJ_STRING "SERVICE": the agent gives SERVICE a task of
 *          interface 12, takes the DB_BACKUP_SIZE_MSG (2801) it sends on the channel it opens
 *          back ("size SERVICE BYTES" on standard output), then opens a channel to the
 *          daemon and sends DB_BACKUP_REQUEST_MSG (2805) with a fresh OBJ_UNIQUE; the stream
 *          that follows is taken as above. A DB_DATABASE_BUSY_MSG or DB_DATABASE_ERROR_MSG
 *          answer is reported as "backup SERVICE: busy" or "backup SERVICE: refused".
 *
 *      interface 13, task data OBJ_STRING "DATABASE:SERVICE": the agent gives SERVICE a task
 *          of interface 13 and completes the channel the daemon opens back; on
 *          DB_RESTORE_START_MSG {name, started} with started true it sends every object of
 *          DATABASE.dbb on that channel as its restore message (DB_DATABASE_MSG 2810 to
 *          DB_END_MARKER_MSG 2814) and reports the daemon's DB_RESTORE_STATUS_MSG as
 *          "restore DATABASE status FLAG" ("restore DATABASE not started" otherwise).
 *
 *      PMGR_TASK_MSG whose task data starts with "rdb-": the agent acts as the database
 *          plug-in towards a reports database manager (process 10 of this machine, or of the
 *          MACHINE named): "rdb-names [MACHINE]" asks for its table names (4505);
 *          "rdb-backup TABLE [MACHINE]" asks for a backup of the table (4507), dumps each
 *          s-record block it receives unchanged to store-directory/TABLE.rdb.new/N and, when
 *          the reply (4508) says success, puts that directory in the place of TABLE.rdb;
 *          "rdb-restore TABLE blank|keep [MACHINE]" asks for a restore (4509), blanking the
 *          table first with "blank", and on a positive reply (4510) sends the blocks of
 *          TABLE.rdb as one s-record transfer, then waits for 4511. Each request ends with
 *          one line on standard output, "rdb-... TABLE: OUTCOME".
 *
 *      Database and table names from messages, tasks and streams are taken as plain file
 *      names only.
 *
 * FILES
 *      store-directory/N.dbb      the last complete backup stream of database N
 *      store-directory/N.dbb.new  the stream being received
 *      store-directory/T.rdb/N    block N of the last backup of report table T
 *
 * DIAGNOSTICS
 *      Exits 1 when it cannot join the process family; SIGTERM ends it through the wait
 *      loop (ProcCleanup).
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/datachannel.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "database/dbbackup.h"
#include "reports/repsrecs.h"
#include "repdbmanager/rdbbackup.h"
#include "repdbmanager/rdbserve.h"
#include "messages/pmgr.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("DBAGENT")

namespace {

std::string gStore;        /* the store directory */
int32_t gForceSocket = 0;  /* restores go over TCP even to a local daemon */
bool gStreamTaken = false; /* a backup stream was taken since the agent asked for one */

/* note - one line of the agent's trace */
void note(int32_t id, int32_t code, const char* text, const std::string& what) {
    ModuleTrace(id, code, code == 0 ? TRACE_NORMAL : TRACE_ALWAYS, "%s '%s'", text, what.c_str());
}

/* report - one line per backup or restore on standard output, for whoever runs the agent */
void report(const char* what, const std::string& database, int32_t type, const char* outcome) {
    printf("%s %s over channel type %ld: %s\n", what, database.c_str(), long(type), outcome);
    fflush(stdout);
}

/* channelType - the transport a connect message offers */
int32_t channelType(MsgMessageO* message) {
    auto* body = static_cast<DataChannelConnectO*>(message->body);
    return ObjCheckType(body, DATA_CHANNEL_CONNECT_MAGIC) ? body->type : -1;
}

/* plainName - a name that can only name a file of the store directory */
bool plainName(const char* name) {
    return name != nullptr && name[0] != '\0' && strlen(name) <= DB_BACKUP_MAX_NAME &&
           strchr(name, '/') == nullptr && strstr(name, "..") == nullptr;
}

std::string storeFile(const char* name) {
    return gStore + "/" + name + ".dbb";
}

/* A pool block that is freed when the scope ends. */
struct PoolBlock {
    void* p = nullptr;
    ~PoolBlock() {
        if (p != nullptr)
            MemFree(&p);
    }
};

/* Descriptor closed when the scope ends. */
struct Descriptor {
    int32_t fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            FileSysClose(&fd);
    }
};

/* syncStore - the store directory to disk, so that a rename in it survives a crash */
bool syncStore() {
    int fd = open(gStore.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

/* objectOf - rebuilds an object of the stream from its head and serialised form */
void* objectOf(const PoolBlock& buffer, uint32_t kind, int32_t size) {
    void* object = nullptr;
    ObjReconstructObjectFromMemory(&object, static_cast<unsigned char*>(buffer.p) + DB_BACKUP_OBJECT_HEAD,
                                   size - DB_BACKUP_OBJECT_HEAD, kind);
    return object;
}

/* ---- Backup: the stream into a file ---- */

/* receiveStream - the objects into the file until the end marker; its success, or -1 */
int32_t receiveStream(DbBackupStreamT* stream, std::string* database, std::string* path) {
    PoolBlock buffer;
    uint32_t kind = 0;
    int32_t size = 0;
    if (!DbBackupGetSerializedObject(stream, &buffer.p, &kind, &size) || kind != DB_BACKUP_DATABASE_MAGIC)
        return -1;
    void* head = objectOf(buffer, kind, size);
    const char* name = head != nullptr ? static_cast<DbBackupDatabaseO*>(head)->name : nullptr;
    bool plain = plainName(name);
    if (plain) {
        *database = name;
        *path = storeFile(name);
    }
    ObjRelease(&head);
    if (!plain)
        return -1;
    Descriptor file;
    if (!FileSysOpen(&file.fd, (*path + ".new").c_str(), FILE_MODE_WRITE))
        return -1;
    for (;;) {
        int32_t written = 0;
        if (!FileSysWrite(&written, file.fd, buffer.p, size) || written != size)
            return -1;
        if (kind == DB_BACKUP_END_MARKER_MAGIC)
            break;
        MemFree(&buffer.p);
        if (!DbBackupGetSerializedObject(stream, &buffer.p, &kind, &size))
            return -1;
    }
    void* end = objectOf(buffer, kind, size);
    int32_t success = end != nullptr && static_cast<DbBackupEndMarkerO*>(end)->success == 1;
    ObjRelease(&end);
    if (success && fsync(file.fd) != 0)
        return -1;
    return success;
}

/* onBackup - a daemon's backup stream */
int32_t onBackup(MsgMessageO* message, void*) {
    DbBackupStreamT* stream = nullptr;
    if (!DbBackupConnect(&stream, message)) {
        note(1, 1, "Failed to accept a backup from", hv::orNull(MsgGetMachineName(message->source)));
        return eMsgWaitResultHandled;
    }
    std::string database, path;
    int32_t success = receiveStream(stream, &database, &path);
    if (success == 1 && (rename((path + ".new").c_str(), path.c_str()) != 0 || !syncStore()))
        success = -1;
    if (success != 1 && !path.empty())
        unlink((path + ".new").c_str());
    const char* outcome = success == 1 ? "stored" : success == 0 ? "dropped" : "failed";
    note(2, success < 0 ? 1 : 0, outcome, path);
    report("backup", database, channelType(message), outcome);
    gStreamTaken = true;
    /* The answer comes before the release: the sender holds the channel until it arrives. */
    MsgSendReply(message, success < 0 ? DB_DATABASE_ERROR_MSG : DB_GOT_END_MARKER_MSG, nullptr);
    DbBackupRelease(&stream);
    return eMsgWaitResultHandled;
}

/* ---- Restore: the file back over a data channel ---- */

/* DB_RESTORE_START and DB_RESTORE_STATUS "s;b;" */
struct RestoreFlagView {
    char* process;
    int32_t flag;
};

/* The restore being fed: the daemon it goes to and whether that daemon has answered. */
struct Feeding {
    MsgAddressO* daemon = nullptr;
    bool answered = false;
};
Feeding* gFeeding = nullptr;

/* onAnswer - the daemon has the whole stream, or has given up on it */
int32_t onAnswer(MsgMessageO* message, void*) {
    if (gFeeding != nullptr && MsgIsFrom(message, gFeeding->daemon))
        gFeeding->answered = true;
    return eMsgWaitResultHandled;
}

/* sendWhenReady - one channel call, repeated while it asks to try again and the daemon waits */
template <typename Call> bool sendWhenReady(Call call) {
    for (;;) {
        int32_t result = call();
        if (result == DC_OK || result == DC_EOM)
            return true;
        if (result != DC_RETRY || !MsgWaitPoll() || gFeeding->answered)
            return false;
    }
}

/* sendFile - the stored stream, block after block, each block's bytes used set */
bool sendFile(DataChannelO* channel, int32_t fd) {
    int32_t blockSize = DataChannelBlockSize(channel);
    for (bool more = blockSize > 0; more;) {
        void* block = nullptr;
        if (!sendWhenReady([&] { return DataChannelGetSendBuffer(&block, channel); }))
            return false;
        auto* data = static_cast<unsigned char*>(block) + DATA_BLOCK_HEADER_AREA;
        int32_t used = 0;
        while (used < blockSize) {
            int32_t got = 0;
            if (!FileSysRead(&got, fd, data + used, blockSize - used))
                return false;
            if (got == 0)
                break;
            used += got;
        }
        more = used == blockSize;
        DataBlockSetBytesUsed(block, used);
        DataBlockSetOffset(block, 0);
        if (!sendWhenReady([&] { return DataChannelSendBuffer(&block, channel); }))
            return false;
    }
    return true;
}

int32_t answered(int32_t*, void*) {
    return gFeeding->answered ? 1 : 0;
}

/* feed - the channel to the daemon, the stream through it, then the daemon's answer (which
 * may also come early, when the daemon gives up): only then is the channel released */
bool feed(MsgAddressO* daemon, int32_t fd, int32_t* type) {
    DataChannelO* channel = nullptr;
    if (!DataChannelCreate(&channel, daemon, 1, gForceSocket, 0, 0, nullptr, nullptr))
        return false;
    *type = DataChannelType(channel);
    Feeding feeding;
    feeding.daemon = daemon;
    gFeeding = &feeding;
    bool sent = sendWhenReady([&] { return DataChannelConnect(channel); }) && sendFile(channel, fd);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, DB_BACKUP_END_WAIT, 0);
    MsgWaitOnCallbackWithTimeout(answered, nullptr, limit);
    ObjRelease(&limit);
    gFeeding = nullptr;
    DataChannelRelease(&channel);
    return sent && feeding.answered;
}

/* onRestore - a daemon asks for the stream of a database back */
int32_t onRestore(MsgMessageO* message, void*) {
    const char* name = ObjCheckType(message->body, OBJ_STRING_MAGIC) ? ObjGetString(message->body) : nullptr;
    Descriptor file;
    if (!plainName(name) || !FileSysOpen(&file.fd, storeFile(name).c_str(), FILE_MODE_READ)) {
        note(3, 1, "No backup to restore of", name != nullptr ? name : "(null)");
        MsgSendReply(message, DB_DATABASE_ERROR_MSG, nullptr);
        return eMsgWaitResultHandled;
    }
    MsgAddressO* daemon = nullptr;
    MsgGetSender(&daemon, message);
    int32_t type = -1;
    bool fed = daemon != nullptr && feed(daemon, file.fd, &type);
    ObjRelease(&daemon);
    note(4, fed ? 0 : 1, fed ? "Restored" : "Failed to restore", name);
    report("restore", name, type, fed ? "sent" : "failed");
    return eMsgWaitResultHandled;
}

/* ---- Requests of its own: a daemon's backup and restore through the daemon's tasks ---- */

constexpr int32_t kTaskWait = 60; /* seconds for each answer of the daemon */

/* TimeLimit - a time-out of the seconds given, released with the scope */
struct TimeLimit {
    TimeTimeoutO* p = nullptr;
    explicit TimeLimit(int32_t seconds) { TimeCreateAndSetTimeout(&p, seconds, 0); }
    ~TimeLimit() { ObjRelease(&p); }
};

/* giveTask - the service of this machine gets a task of the interface, without data */
bool giveTask(const std::string& service, int32_t interfaceType) {
    ProcAddressO* address = nullptr;
    if (!ProcCreateAddress(&address, SysLocalMachineName(), service.c_str(), interfaceType))
        return false;
    bool given = ProcGiveServiceATask(address, nullptr, nullptr, 0, nullptr, 0) == 1;
    ObjRelease(&address);
    return given;
}

/* firstOf - the first message of one of the types (-1 ends the list) from the source, or
 * from anyone when it is null; the channels the daemon opens meanwhile are completed by the
 * wait's own handling */
MsgMessageO* firstOf(const int32_t* types, MsgAddressO* source) {
    TimeLimit limit(kTaskWait);
    MsgMessageO* message = nullptr;
    MsgWaitMultipleMessagesWithTimeout(&message, source, types, limit.p);
    return message;
}

void line(const std::string& text) {
    printf("%s\n", text.c_str());
    fflush(stdout);
}

/* requestBackup - interface 12 for the service, then the backup requested on a channel */
void requestBackup(const std::string& service) {
    if (!giveTask(service, 12)) {
        line("backup " + service + ": no task");
        return;
    }
    const int32_t sizeOnly[] = {DB_BACKUP_SIZE_MSG, -1};
    hv::ScopedObject<MsgMessageO> size(firstOf(sizeOnly, nullptr));
    MsgAddressO* daemon = nullptr;
    if (size.p == nullptr || !MsgGetSender(&daemon, size.p) || daemon == nullptr) {
        line("backup " + service + ": no size");
        return;
    }
    auto* estimate = static_cast<DbBackupSizeO*>(size.p->body);
    line("size " + service + " " +
         std::to_string(ObjCheckType(estimate, DB_BACKUP_SIZE_MAGIC) ? (long long)estimate->bytes : -1LL));
    MsgAddressO* channel = nullptr;
    bool open =
        MsgChannelOpenInternal(&channel, daemon, nullptr, nullptr, 1, 1, 1) == 1 && channel != nullptr;
    ObjRelease(&daemon);
    if (!open) {
        line("backup " + service + ": no channel");
        return;
    }
    UniqueT id;
    UniqueCreate(&id);
    ObjUniqueO* body = nullptr;
    ObjUniqueCreateInternal(&body, &id);
    gStreamTaken = false;
    MsgSendObject(channel, DB_BACKUP_REQUEST_MSG, body);
    ObjRelease(&body);
    /* The stream comes as DATA_CHANNEL_CONNECT_MSG on the channel (onBackup), unless the
     * daemon answers busy or refused. */
    const int32_t answers[] = {DB_DATABASE_BUSY_MSG, DB_DATABASE_ERROR_MSG, MSG_CHANNEL_DOWN_MSG, -1};
    /* The daemon closes the channel when it is done. */
    hv::ScopedObject<MsgMessageO> answer(firstOf(answers, channel));
    int32_t type = answer.p != nullptr ? answer.p->type : -1;
    if (type == DB_DATABASE_BUSY_MSG || type == DB_DATABASE_ERROR_MSG)
        line("backup " + service + (type == DB_DATABASE_BUSY_MSG ? ": busy" : ": refused"));
    else if (!gStreamTaken)
        line("backup " + service + ": no stream");
    MsgChannelClose(&channel);
    ObjRelease(&channel);
}

/* The restore message of each kind of the stream. */
const struct {
    uint32_t kind;
    int32_t type;
} kRestoreTypes[] = {
    {DB_BACKUP_DATABASE_MAGIC, DB_DATABASE_MSG},     {DB_BACKUP_TABLE_MAGIC, DB_TABLE_MSG},
    {DB_BACKUP_RECORD_MAGIC, DB_RECORD_MSG},         {DB_BACKUP_FILE_DATA_MAGIC, DB_FILE_DATA_MSG},
    {DB_BACKUP_END_MARKER_MAGIC, DB_END_MARKER_MSG},
};

uint32_t word(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

/* readAll - exactly the bytes asked for, or false */
bool readAll(int32_t fd, unsigned char* into, int32_t wanted) {
    for (int32_t have = 0; have < wanted;) {
        int32_t got = 0;
        if (!FileSysRead(&got, fd, into + have, wanted - have) || got <= 0)
            return false;
        have += got;
    }
    return true;
}

/* sendStored - every object of the stored stream as its restore message on the channel */
bool sendStored(MsgAddressO* channel, int32_t fd) {
    for (;;) {
        unsigned char head[DB_BACKUP_OBJECT_HEAD];
        int32_t got = 0;
        if (!FileSysRead(&got, fd, head, 1))
            return false;
        if (got == 0)
            return true;
        if (!readAll(fd, head + 1, DB_BACKUP_OBJECT_HEAD - 1))
            return false;
        uint32_t length = word(head), kind = word(head + 4);
        if (length > DB_BACKUP_MAX_OBJECT)
            return false;
        std::vector<unsigned char> bytes(length);
        if (!readAll(fd, bytes.data(), int32_t(length)))
            return false;
        int32_t type = -1;
        for (const auto& k : kRestoreTypes)
            if (k.kind == kind)
                type = k.type;
        void* object = nullptr;
        if (type < 0 || !ObjReconstructObjectFromMemory(&object, bytes.data(), int32_t(length), kind))
            return false;
        bool sent = MsgSendObject(channel, type, object) == 1;
        ObjRelease(&object);
        if (!sent)
            return false;
    }
}

/* requestRestore - interface 13 for the service, and the stored stream fed on its channel */
void requestRestore(const std::string& database, const std::string& service) {
    Descriptor file;
    if (!plainName(database.c_str()) ||
        !FileSysOpen(&file.fd, storeFile(database.c_str()).c_str(), FILE_MODE_READ)) {
        line("restore " + database + ": no backup");
        return;
    }
    if (!giveTask(service, 13)) {
        line("restore " + database + ": no task");
        return;
    }
    const int32_t startOnly[] = {DB_RESTORE_START_MSG, -1};
    hv::ScopedObject<MsgMessageO> start(firstOf(startOnly, nullptr));
    auto* flag = start.p != nullptr ? static_cast<RestoreFlagView*>(start.p->body) : nullptr;
    if (!ObjCheckType(flag, DB_RESTORE_START_MAGIC) || flag->flag != 1 || !MsgIsFromAChannel(start.p)) {
        line("restore " + database + " not started");
        return;
    }
    MsgAddressO* channel = start.p->source;
    bool fed = sendStored(channel, file.fd);
    const int32_t statusOnly[] = {DB_RESTORE_STATUS_MSG, -1};
    hv::ScopedObject<MsgMessageO> status(firstOf(statusOnly, channel));
    auto* result = status.p != nullptr ? static_cast<RestoreFlagView*>(status.p->body) : nullptr;
    line("restore " + database + (fed ? "" : " (stream cut)") + " status " +
         std::to_string(ObjCheckType(result, DB_RESTORE_STATUS_MAGIC) ? result->flag : -1));
}

/* ---- The database plug-in's role towards a reports database manager ---- */

constexpr int32_t kReportsDbProcess = 10;
constexpr int32_t kTransferWait = 120; /* seconds for a whole table transfer */

/* The backup of a table being received, or the restore being sent. */
struct TableTransfer {
    MsgAddressO* daemon = nullptr;
    std::string table;
    std::string dir;     /* the blocks' directory */
    int32_t blocks = 0;  /* blocks received, or sent */
    int32_t ended = -1;  /* the transfer's own end: its success */
    int32_t answer = -1; /* the daemon's closing answer: its success */
    bool connected = false;
};
TableTransfer* gTransfer = nullptr;

/* rdbAddress - the reports database manager of the machine named, or of this one */
MsgAddressO* rdbAddress(const std::string& machine) {
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, machine.empty() ? SysLocalMachineName() : machine.c_str(), kReportsDbProcess);
    return address;
}

std::string tableDir(const std::string& table) {
    return gStore + "/" + table + ".rdb";
}

/* removeDir - a directory of block files and the files in it */
void removeDir(const std::string& dir) {
    for (int32_t n = 0;; n++)
        if (unlink((dir + "/" + std::to_string(n)).c_str()) != 0)
            break;
    rmdir(dir.c_str());
}

int32_t transferOver(int32_t*, void*) {
    return gTransfer->answer == 0 || (gTransfer->answer == 1 && gTransfer->ended >= 0) ? 1 : 0;
}

/* awaitTransfer - the daemon's answer and the transfer's end, within the time allowed */
void awaitTransfer() {
    TimeLimit limit(kTransferWait);
    MsgWaitOnCallbackWithTimeout(transferOver, nullptr, limit.p);
}

/* receive callbacks of a backup: each block is dumped, unchanged, to the next block file */
int32_t backupBlock(RepSRecordsInfoO* info, void*, char** dumpName) {
    if (gTransfer == nullptr || info == nullptr || !plainName(info->table))
        return 0;
    const std::string name = gTransfer->dir + "/" + std::to_string(gTransfer->blocks++);
    *dumpName = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    return 5;
}

int32_t backupRecord(const void*, int32_t, void*) {
    return 1;
}

void backupEnded(int32_t success, void*) {
    if (gTransfer != nullptr)
        gTransfer->ended = success ? 1 : 0;
}

/* onTableConnect - the daemon's data channel of the backup being taken */
int32_t onTableConnect(MsgMessageO* message, void*) {
    if (gTransfer == nullptr || gTransfer->connected || MsgIsFrom(message, gTransfer->daemon) != 1)
        return eMsgWaitResultNotHandled;
    gTransfer->connected = true;
    hv::ScopedObject<ObjStringO> cookie(ObjStringNew(gTransfer->table.c_str()));
    if (RepInitSRecordsReceive(backupBlock, backupRecord, backupEnded, message, cookie.p) != 1 &&
        gTransfer->ended < 0)
        gTransfer->ended = 0;
    return eMsgWaitResultHandled;
}

/* onTableAnswer - the daemon's RDB_BACKUP_GET_TABLE_REPLY or RDB_RESTORE_TABLE_FINISHED */
int32_t onTableAnswer(MsgMessageO* message, void*) {
    if (gTransfer == nullptr || MsgIsFrom(message, gTransfer->daemon) != 1)
        return eMsgWaitResultNotHandled;
    auto* backup = static_cast<RdbBackupTableReplyO*>(message->body);
    auto* finished = static_cast<RdbRestoreTableFinishedO*>(message->body);
    if (message->type == RDB_BACKUP_GET_TABLE_REPLY_MSG && ObjCheckType(backup, RDB_BACKUP_TABLE_REPLY_MAGIC))
        gTransfer->answer = backup->success ? 1 : 0;
    else if (ObjCheckType(finished, RDB_RESTORE_TABLE_FINISHED_MAGIC))
        gTransfer->answer = finished->success ? 1 : 0;
    return eMsgWaitResultHandled;
}

/* storeTable - the received blocks take the place of the table's earlier backup */
bool storeTable(const TableTransfer& t) {
    const std::string kept = tableDir(t.table), old = kept + ".old";
    removeDir(old);
    if (access(kept.c_str(), F_OK) == 0 && rename(kept.c_str(), old.c_str()) != 0)
        return false;
    if (rename(t.dir.c_str(), kept.c_str()) != 0 || !syncStore())
        return false;
    removeDir(old);
    return true;
}

/* rdbBackup - RDB_BACKUP_GET_TABLE_REQUEST for the table, its blocks into the store */
void rdbBackup(const std::string& table, const std::string& machine) {
    TableTransfer t;
    t.table = table;
    t.dir = tableDir(table) + ".new";
    if (!plainName(table.c_str())) {
        line("rdb-backup " + table + ": not a table name");
        return;
    }
    removeDir(t.dir);
    mkdir(t.dir.c_str(), 0700);
    t.daemon = rdbAddress(machine);
    hv::ScopedObject<RdbBackupTableRequestO> request;
    bool sent = t.daemon != nullptr &&
                ObjCreate(request.out(), RdbBackupTableRequestO, RDB_BACKUP_TABLE_REQUEST_MAGIC,
                          RDB_BACKUP_TABLE_REQUEST_FORMAT, MemGetDefaultPoolId()) == 1;
    if (sent) {
        request.p->context = ObjStringNew("backup context");
        request.p->table = ObjStringNew(table.c_str());
    }
    gTransfer = &t;
    MsgWaitAddHandler(DATA_CHANNEL_CONNECT_MSG, onTableConnect, nullptr);
    MsgWaitAddHandler(RDB_BACKUP_GET_TABLE_REPLY_MSG, onTableAnswer, nullptr);
    if (sent && MsgSendObject(t.daemon, RDB_BACKUP_GET_TABLE_REQUEST_MSG, request.p) == 1)
        awaitTransfer();
    MsgWaitRemoveHandler(DATA_CHANNEL_CONNECT_MSG, onTableConnect, nullptr);
    MsgWaitRemoveHandler(RDB_BACKUP_GET_TABLE_REPLY_MSG, onTableAnswer, nullptr);
    gTransfer = nullptr;
    ObjRelease(&t.daemon);
    std::string outcome;
    if (t.answer < 0)
        outcome = "no reply";
    else if (t.answer == 0)
        outcome = "refused";
    else if (t.ended != 1)
        outcome = "failed";
    else if (!storeTable(t))
        outcome = "not stored";
    else
        outcome = "stored " + std::to_string(t.blocks) + " blocks";
    if (outcome.compare(0, 6, "stored") != 0)
        removeDir(t.dir);
    line("rdb-backup " + table + ": " + outcome);
}

/* restoreNextFile - the next block file of the table's backup */
int32_t restoreNextFile(char** name, void*) {
    const std::string path = gTransfer->dir + "/" + std::to_string(gTransfer->blocks);
    if (access(path.c_str(), R_OK) != 0)
        return 4;
    gTransfer->blocks++;
    *name = StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
    return 1;
}

void restoreSent(int32_t success, void*) {
    if (gTransfer != nullptr)
        gTransfer->ended = success ? 1 : 0;
}

/* restoreReady - the RDB_RESTORE_TABLE_REPLY of the daemon: its success, -1 for none */
int32_t restoreReady(MsgAddressO* daemon) {
    const int32_t replyOnly[] = {RDB_RESTORE_TABLE_REPLY_MSG, -1};
    hv::ScopedObject<MsgMessageO> reply(firstOf(replyOnly, daemon));
    auto* body = reply.p != nullptr ? static_cast<RdbRestoreTableReplyO*>(reply.p->body) : nullptr;
    if (!ObjCheckType(body, RDB_RESTORE_TABLE_REPLY_MAGIC))
        return -1;
    return body->success ? 1 : 0;
}

/* rdbRestore - RDB_RESTORE_TABLE_REQUEST for the table, then its stored blocks sent */
void rdbRestore(const std::string& table, bool blank, const std::string& machine) {
    TableTransfer t;
    t.table = table;
    t.dir = tableDir(table);
    if (!plainName(table.c_str()) || access((t.dir + "/0").c_str(), R_OK) != 0) {
        line("rdb-restore " + table + ": no backup");
        return;
    }
    t.daemon = rdbAddress(machine);
    hv::ScopedObject<RdbRestoreTableRequestO> request;
    if (t.daemon == nullptr ||
        ObjCreate(request.out(), RdbRestoreTableRequestO, RDB_RESTORE_TABLE_REQUEST_MAGIC,
                  RDB_RESTORE_TABLE_REQUEST_FORMAT, MemGetDefaultPoolId()) != 1) {
        ObjRelease(&t.daemon);
        line("rdb-restore " + table + ": no request");
        return;
    }
    request.p->blank = ObjBooleanNew(blank ? 1 : 0);
    request.p->table = ObjStringNew(table.c_str());
    gTransfer = &t;
    MsgWaitAddHandler(RDB_RESTORE_TABLE_FINISHED_MSG, onTableAnswer, nullptr);
    std::string outcome;
    int32_t ready =
        MsgSendObject(t.daemon, RDB_RESTORE_TABLE_REQUEST_MSG, request.p) == 1 ? restoreReady(t.daemon) : -1;
    if (ready < 0) {
        outcome = "no reply";
    } else if (ready == 0) {
        outcome = "refused";
    } else {
        hv::ScopedObject<ObjStringO> cookie(ObjStringNew(table.c_str()));
        if (RepInitSRecordsSend(t.daemon, restoreNextFile, restoreSent, cookie.p) == 1)
            awaitTransfer();
        outcome = "sent " + std::to_string(t.blocks) + " blocks, send " + std::to_string(t.ended) +
                  ", finished " + std::to_string(t.answer);
    }
    MsgWaitRemoveHandler(RDB_RESTORE_TABLE_FINISHED_MSG, onTableAnswer, nullptr);
    gTransfer = nullptr;
    ObjRelease(&t.daemon);
    line("rdb-restore " + table + ": " + outcome);
}

/* rdbNames - RDB_GET_TABLE_NAMES_REQUEST: the daemon's tables on one line */
void rdbNames(const std::string& machine) {
    hv::ScopedObject<MsgAddressO> daemon(rdbAddress(machine));
    std::string names;
    if (daemon.p != nullptr && MsgSendObject(daemon.p, RDB_GET_TABLE_NAMES_REQUEST_MSG, nullptr) == 1) {
        const int32_t replyOnly[] = {RDB_GET_TABLE_NAMES_REPLY_MSG, -1};
        hv::ScopedObject<MsgMessageO> reply(firstOf(replyOnly, daemon.p));
        auto* body = reply.p != nullptr ? static_cast<RdbTableNamesReplyO*>(reply.p->body) : nullptr;
        if (!ObjCheckType(body, RDB_TABLE_NAMES_REPLY_MAGIC)) {
            line("rdb-names: no reply");
            return;
        }
        for (ListNodeO* node = body->names != nullptr ? body->names->first : nullptr; node != nullptr;
             node = node->next)
            names += std::string(" ") + hv::orNull(ObjGetString(node->item));
    }
    line("rdb-names:" + names);
}

/* rdbTask - "rdb-names [MACHINE]", "rdb-backup TABLE [MACHINE]" or
 * "rdb-restore TABLE blank|keep [MACHINE]" */
void rdbTask(const std::string& data) {
    std::vector<std::string> words;
    for (size_t at = 0; at < data.size();) {
        size_t end = data.find(' ', at);
        if (end == std::string::npos)
            end = data.size();
        if (end > at)
            words.push_back(data.substr(at, end - at));
        at = end + 1;
    }
    auto word = [&](size_t n) { return n < words.size() ? words[n] : std::string(); };
    if (word(0) == "rdb-names")
        rdbNames(word(1));
    else if (word(0) == "rdb-backup")
        rdbBackup(word(1), word(2));
    else if (word(0) == "rdb-restore")
        rdbRestore(word(1), word(2) == "blank", word(3));
    else
        line(word(0) + ": unknown request");
}

/* onTask - the agent's own service was given a task: a request for a daemon */
int32_t onTask(MsgMessageO* message, void*) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) || !ObjCheckType(task->taskData, OBJ_STRING_MAGIC))
        return eMsgWaitResultHandled; /* start of day and other tasks: nothing to do */
    std::string data = ObjGetString(task->taskData) != nullptr ? ObjGetString(task->taskData) : "";
    if (data.compare(0, 4, "rdb-") == 0) {
        rdbTask(data);
    } else if (task->interfaceType == 12) {
        requestBackup(data);
    } else if (task->interfaceType == 13) {
        size_t colon = data.find(':');
        if (colon != std::string::npos)
            requestRestore(data.substr(0, colon), data.substr(colon + 1));
    }
    return eMsgWaitResultHandled;
}

/* The agent's messages. */
const struct {
    int32_t type;
    MsgWaitHandlerT handler;
} kHandlers[] = {
    {DATA_CHANNEL_CONNECT_MSG, onBackup},
    {DB_RESTORE_START_MSG, onRestore},
    {DB_GOT_END_MARKER_MSG, onAnswer},
    {PMGR_TASK_MSG, onTask},
};

/* forever - the wait loop's test: the agent serves until it is told to end */
int32_t forever(int32_t*, void*) {
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (argc > 3 && strcmp(argv[3], "socket") != 0)) {
        fprintf(stderr, "usage: hvdbagent process-id store-directory [socket]\n");
        return 2;
    }
    gStore = argv[2];
    gForceSocket = argc > 3 ? 1 : 0;
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, argv[1], PROC_TAG_TITLE, "Database backup agent", PROC_TAG_NAME,
                            "Database Agent", PROC_TAG_END))
        return 1;
    for (const auto& entry : kHandlers)
        MsgWaitAddHandler(entry.type, entry.handler, nullptr);
    printf("ready\n");
    fflush(stdout);
    MsgWaitOnCallbackWithTimeout(forever, nullptr, nullptr);
    ProcCleanup(0);
    return 0;
}
