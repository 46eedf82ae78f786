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
 *      Database names from messages and streams are taken as plain file names only.
 *
 * FILES
 *      store-directory/N.dbb      the last complete backup stream of database N
 *      store-directory/N.dbb.new  the stream being received
 *
 * DIAGNOSTICS
 *      Exits 1 when it cannot join the process family; SIGTERM ends it through the wait
 *      loop (ProcCleanup).
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/datachannel.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "database/dbbackup.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("DBAGENT")

namespace {

std::string gStore;       /* the store directory */
int32_t gForceSocket = 0; /* restores go over TCP even to a local daemon */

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
    /* The answer comes before the release: the sender holds the channel until it arrives. */
    MsgSendReply(message, success < 0 ? DB_DATABASE_ERROR_MSG : DB_GOT_END_MARKER_MSG, nullptr);
    DbBackupRelease(&stream);
    return eMsgWaitResultHandled;
}

/* ---- Restore: the file back over a data channel ---- */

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

/* The agent's messages. */
const struct {
    int32_t type;
    MsgWaitHandlerT handler;
} kHandlers[] = {
    {DATA_CHANNEL_CONNECT_MSG, onBackup},
    {DB_RESTORE_START_MSG, onRestore},
    {DB_GOT_END_MARKER_MSG, onAnswer},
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
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, argv[1], PROC_TAG_TITLE,
                            "Database backup agent", PROC_TAG_NAME, "Database Agent", PROC_TAG_END))
        return 1;
    for (const auto& entry : kHandlers)
        MsgWaitAddHandler(entry.type, entry.handler, nullptr);
    printf("ready\n");
    fflush(stdout);
    MsgWaitOnCallbackWithTimeout(forever, nullptr, nullptr);
    ProcCleanup(0);
    return 0;
}
