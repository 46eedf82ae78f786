/*
 * NAME
 *      dbbackup - database backup to an agent over a data channel, and restore
 *
 * SYNOPSIS
 *      int32_t DbBackupDatabase(agent, database, tableNames, objectCallback, messageCallback,
 *                               userData, sendSideFiles, channelId, &running);
 *      int32_t DbBackupDatabaseListFiles(agent, database, tableNames, objectCallback,
 *                                        messageCallback, userData, &fileList, channelId,
 *                                        &running);
 *      int32_t DbBackupConnect(&stream, connectMessage);
 *      int32_t DbBackupGetSerializedObject(stream, &buffer, &kind, &size);
 *      int32_t DbBackupRelease(&stream);
 *      int32_t DbRestoreDatabase(name, tableNames, source, userData, append, overwriteSideFiles);
 *
 * DESCRIPTION
 *      DbBackupDatabase walks the database and hands every object of the stream to the
 *      object callback; with an agent it also creates a data channel towards it (shared
 *      memory when the agent is local, TCP otherwise), writes the objects into the channel's
 *      blocks and waits, at most DB_BACKUP_END_WAIT seconds, for DB_GOT_END_MARKER_MSG.
 *      DbBackupDatabaseListFiles does the same walk without side-file data and collects the
 *      paths of the side files that exist.
 *
 *      DbBackupConnect, DbBackupGetSerializedObject and DbBackupRelease are the receiving
 *      end: whoever gets the DATA_CHANNEL_CONNECT_MSG of a backup stream (the agent, or a
 *      daemon being restored) reads the objects back one by one, each as its head and its
 *      serialised form.
 *
 *      DbRestoreDatabase rebuilds tables from the objects a source gives. Everything it
 *      writes goes to a temporary place first: Indexes/T.new, Records/T.new and
 *      Attributes/T.new beside the live files, and the side files under Files/T.new. Only an
 *      end marker with success swaps them in, each file flushed to disk before it is renamed
 *      over the live one and each directory flushed after. Any failure before that (a
 *      damaged object, a record the table refuses, a failed write, a source that stops)
 *      deletes the temporary files and leaves the live database as it was.
 *
 * STREAM (one continuous byte stream of objects, in this order)
 *      DB_BACKUP_DATABASE once; per table a DB_BACKUP_TABLE, then per record in record-id
 *      order a DB_BACKUP_RECORD followed, when its side file is sent, by DB_BACKUP_FILE_DATA
 *      chunks; DB_BACKUP_END_MARKER last.
 *
 *      Object head and body (little-endian):
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     n: length of the serialised object (excluding this head), 5 to
 *                    DB_BACKUP_MAX_OBJECT
 *      4       4     kind magic of the object
 *      8       n     the object as ObjSerializeToMemory writes it: byte 1 (single owner),
 *                    the kind magic again, the format string, the fields
 *
 *      Fields after the format string, per kind (s: word count with its zero, bytes;
 *      d: word count, bytes; b: one byte; i: word; o: an object reference):
 *      KIND (MAGIC)                    FORMAT              FIELDS
 *      DB_BACKUP_DATABASE (cf000036)   s;                  database name
 *      DB_BACKUP_TABLE (cf000037)      s;s;s;i;i;b;o;o;    table name; field format; field
 *                                                          names; record kind; highest id;
 *                                                          keeps side files; LIST of
 *                                                          OBJ_STANZA of Attributes/T or
 *                                                          null; null
 *      DB_BACKUP_RECORD (cf000038)     i;d;b;              record id; the BLOB as stored
 *                                                          (its first word is its length);
 *                                                          has side file
 *      DB_BACKUP_FILE_DATA (cf000039)  d;b;                chunk of at most 32768 bytes;
 *                                                          more (1 when the chunk is full)
 *      DB_BACKUP_END_MARKER (cf00003a) b;                  success
 *      A side file whose length is a multiple of 32768 ends with an empty chunk, more 0.
 *
 *      Blocks: the stream is cut into pieces of block size bytes, without regard to object
 *      boundaries, the last piece shorter. Piece k goes into the k-th block the channel hands
 *      out:
 *      OFFSET  SIZE        DESCRIPTION
 *      0       4           bytes used: the length of the piece
 *      4       4           offset: 0
 *      80      bytes used  the piece (the block's data area)
 *      A receiver reads each block's bytes-used bytes at data area + offset, so the stream
 *      travels alike through shared memory (the block in place) and TCP (which carries only
 *      what bytes used counts).
 *
 * DIAGNOSTICS
 *      Failures are traced at ALWAYS and give 0. A record whose stored id does not match its
 *      key calls ProcCrash(0) and is left out of the backup. A restore refuses, before using
 *      them, table names that are not plain names (empty, longer than DB_BACKUP_MAX_NAME,
 *      beginning with ".", holding "/", "..", ".new"), a table named twice, BLOBs whose
 *      length word, fixed part, counts or offsets do not fit the BLOB, record ids out of
 *      order, and chunks longer than 32768 bytes; a record the table does not take (a unique
 *      key twice, a failed write) fails the restore too.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/datachannel.h"
#include "core/dirscan.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "database/cursor.h"
#include "database/dbbackup.h"
#include "database/dbrecord.h"
#include "database/indx.h"
#include "database/records.h"
#include "dbint.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("DBBACKUP")

/* The context of one backup, or of one receiving end. */
struct DbBackupStreamT {
    DataChannelO* channel;                    /* the data channel, null without an agent */
    unsigned char* block;                     /* header address of the current block, or null */
    int32_t position;                         /* write or read position in its data area */
    int32_t left;                             /* bytes left in it */
    int32_t blockSize;                        /* the channel's block size */
    int32_t failed;                           /* a send or receive failed: every later one fails */
    DbBackupMessageCallbackT messageCallback; /* messages that arrive while waiting */
    DbBackupObjectCallbackT objectCallback;   /* every object, before it is sent */
    int32_t sendSideFiles;                    /* side-file chunks follow their records */
    void* userData;                           /* for both callbacks */
    int32_t* running;                         /* the caller's running flag */
    MsgAddressO* agent;                       /* the agent, or null */
    ListO* fileList;                          /* listing mode: LIST of OBJ_STRING, else null */
};

namespace {

using hv::PoolString;
using hv::ScopedObject;

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

/* registerKinds - templates of the stream's kinds, sized from our structures */
void registerKinds() {
    static bool done = false;
    if (done)
        return;
    ObjTemplateT* t = nullptr;
    ObjTemplateCreateInternal(&t, int32_t(sizeof(DbBackupDatabaseO)), DB_BACKUP_DATABASE_MAGIC,
                              DB_BACKUP_DATABASE_FORMAT, nullptr);
    ObjTemplateCreateInternal(&t, int32_t(sizeof(DbBackupTableO)), DB_BACKUP_TABLE_MAGIC,
                              DB_BACKUP_TABLE_FORMAT, nullptr);
    ObjTemplateCreateInternal(&t, int32_t(sizeof(DbBackupRecordO)), DB_BACKUP_RECORD_MAGIC,
                              DB_BACKUP_RECORD_FORMAT, nullptr);
    ObjTemplateCreateInternal(&t, int32_t(sizeof(DbBackupFileDataO)), DB_BACKUP_FILE_DATA_MAGIC,
                              DB_BACKUP_FILE_DATA_FORMAT, nullptr);
    ObjTemplateCreateInternal(&t, int32_t(sizeof(DbBackupEndMarkerO)), DB_BACKUP_END_MARKER_MAGIC,
                              DB_BACKUP_END_MARKER_FORMAT, nullptr);
    IndxRegisterKinds();
    done = true;
}

template <typename T> T* newObject(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, pool());
    return object;
}

bool named(ListO* tableNames, const char* name) {
    return tableNames == nullptr ||
           ListSearch(tableNames, IndxFindTableInList, const_cast<char*>(name), nullptr) != 0;
}

std::string join(const char* directory, const std::string& name) {
    return std::string(directory != nullptr ? directory : "") + "/" + name;
}

/* sideFileName - "AAAA/BB/CC" of a record id, below Files/T */
std::string sideFileName(int32_t id) {
    char text[32];
    snprintf(text, sizeof text, "%04lx/%02lx/%02lx", (unsigned long)(uint32_t(id) >> 16),
             (unsigned long)((uint32_t(id) >> 8) & 0xff), (unsigned long)(uint32_t(id) & 0xff));
    return text;
}

/* readFull - reads up to length bytes, short only at the end of the file; -1 on error */
int32_t readFull(int32_t fd, unsigned char* buffer, int32_t length) {
    int32_t total = 0;
    while (total < length) {
        int32_t got = 0;
        if (!FileSysRead(&got, fd, buffer + total, length - total))
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

/* syncPath - flushes a file or directory to disk */
bool syncPath(const std::string& path, bool directory) {
    int fd;
    do
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    while (fd == -1 && errno == EINTR);
    if (fd == -1)
        return false;
    int rc;
    do
        rc = fsync(fd);
    while (rc == -1 && errno == EINTR);
    close(fd);
    return rc == 0;
}

/* durableRename - from is on disk, then renamed over to, then the directory is on disk */
bool durableRename(const std::string& from, const std::string& to) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Rename '%s' to '%s'", from.c_str(), to.c_str());
    if (!syncPath(from, false) || rename(from.c_str(), to.c_str()) != 0) {
        ModuleTrace(2, errno, TRACE_ALWAYS, "Failed to rename '%s' to '%s'", from.c_str(), to.c_str());
        return false;
    }
    return syncPath(to.substr(0, to.rfind('/')), true);
}

/* dropLock - the ".lck" file that writing a temporary stanza file left beside it: the temporary
 * file is the restore's own, so nobody else can hold or want its lock */
void dropLock(const std::string& path) {
    std::string lock = path + ".lck";
    if (FileExists(lock.c_str()))
        FileDelete(lock.c_str());
}

/* makeDirectories - every missing directory of path below an existing root */
bool makeDirectories(const std::string& root, const std::string& below) {
    std::string path = root;
    size_t start = 0;
    while (start < below.size()) {
        size_t slash = below.find('/', start);
        if (slash == std::string::npos)
            slash = below.size();
        path += "/" + below.substr(start, slash - start);
        if (!FileIsDir(path.c_str()) && !PathCreateDirectory(path.c_str()))
            return false;
        start = slash + 1;
    }
    return true;
}

/* ===== The sending end ===== */

/* handleMessages - what arrived while a transfer asked to try again */
void handleMessages(DbBackupStreamT* stream) {
    MsgMessageO* message = nullptr;
    while (*stream->running == 1 && MsgPoll(&message) && message != nullptr) {
        if (MsgType(message) == MSG_CHANNEL_DOWN_MSG && MsgAddressEqual(message->source, stream->agent)) {
            ModuleTrace(3, 1, TRACE_ALWAYS, "Message channel to backup agent has drop unexpectedly");
            *stream->running = 0;
        } else if (!stream->messageCallback(message, stream->userData)) {
            *stream->running = 0;
        }
        ObjRelease(&message);
    }
    ObjRelease(&message);
}

/* transfer - one channel call, repeated while it asks to try again and the backup runs */
template <typename Call> bool transfer(DbBackupStreamT* stream, Call call) {
    while (*stream->running == 1) {
        int32_t result = call();
        if (result == DC_OK || result == DC_EOM)
            return true;
        if (result != DC_RETRY)
            break;
        handleMessages(stream);
    }
    stream->failed = 1;
    return false;
}

/* sendBlock - the current block goes out with the bytes the stream put in it */
bool sendBlock(DbBackupStreamT* stream) {
    DataBlockSetBytesUsed(stream->block, stream->position);
    DataBlockSetOffset(stream->block, 0);
    void* block = stream->block;
    bool sent = transfer(stream, [&] { return DataChannelSendBuffer(&block, stream->channel); });
    stream->block = nullptr;
    return sent;
}

/* nextSendBlock - a free block to fill */
bool nextSendBlock(DbBackupStreamT* stream) {
    void* block = nullptr;
    if (!transfer(stream, [&] { return DataChannelGetSendBuffer(&block, stream->channel); }))
        return false;
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Got %ld bytes at %p", long(stream->blockSize), block);
    stream->block = static_cast<unsigned char*>(block);
    stream->position = 0;
    stream->left = stream->blockSize;
    return true;
}

/* writeBytes - appends bytes to the stream, block after block */
bool writeBytes(DbBackupStreamT* stream, const unsigned char* bytes, int64_t length) {
    while (length > 0) {
        if (stream->block == nullptr && !nextSendBlock(stream))
            return false;
        int32_t piece = int32_t(std::min<int64_t>(length, stream->left));
        memcpy(stream->block + DATA_BLOCK_HEADER_AREA + stream->position, bytes, size_t(piece));
        stream->position += piece;
        stream->left -= piece;
        bytes += piece;
        length -= piece;
        if (stream->left == 0 && !sendBlock(stream))
            return false;
    }
    return true;
}

/* sendObject - the object's head and serialised form onto the stream */
bool sendObject(DbBackupStreamT* stream, void* object) {
    if (stream->failed)
        return false;
    if (stream->channel == nullptr)
        return true;
    /* An object that the callback kept a reference to would be written as a shared object,
     * which a receiver cannot take as a whole object: such a one travels as its copy. */
    ScopedObject<void> copy;
    if (ObjHeaderOf(object)->refCount != 1) {
        if (!ObjDuplicate(&copy.p, object)) {
            stream->failed = 1;
            return false;
        }
        object = copy.p;
    }
    int32_t size = ObjSerializedSize(object);
    uint32_t magic = 0;
    if (size < 1 || size > DB_BACKUP_MAX_OBJECT || !ObjGetMagic(object, &magic)) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Object of %ld bytes cannot go into the stream", long(size));
        stream->failed = 1;
        return false;
    }
    std::vector<unsigned char> bytes(size_t(size) + DB_BACKUP_OBJECT_HEAD);
    DbPut32(bytes.data(), uint32_t(size));
    DbPut32(bytes.data() + 4, magic);
    if (ObjSerializeToMemorySized(object, bytes.data() + DB_BACKUP_OBJECT_HEAD, size) != size) {
        stream->failed = 1;
        return false;
    }
    if (!writeBytes(stream, bytes.data(), int64_t(bytes.size()))) {
        stream->failed = 1;
        return false;
    }
    return true;
}

/* finishStream - the last, partly filled block */
bool finishStream(DbBackupStreamT* stream) {
    if (stream->failed)
        return false;
    if (stream->channel == nullptr || stream->block == nullptr)
        return !stream->failed;
    return sendBlock(stream) && !stream->failed;
}

/* offer - the object to the callback, then to the stream */
bool offer(DbBackupStreamT* stream, void* object, const char* refused, const char* unsent) {
    if (!stream->objectCallback(object, stream->userData)) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "%s", refused);
        return false;
    }
    if (!sendObject(stream, object)) {
        ModuleTrace(7, 1, TRACE_ALWAYS, "%s", unsent);
        return false;
    }
    return true;
}

/* ===== The walk ===== */

/* sendSideFile - the side file in chunks of DB_BACKUP_CHUNK bytes, the last one short */
bool sendSideFile(DbBackupStreamT* stream, const std::string& path) {
    int32_t fd = -1;
    if (!FileSysOpenLocked(&fd, path.c_str(), FILE_MODE_READ)) {
        ModuleTrace(8, errno, TRACE_ALWAYS, "Failed to open file '%s'", path.c_str());
        return false;
    }
    std::vector<unsigned char> chunk(DB_BACKUP_CHUNK);
    bool ok = true;
    for (bool more = true; ok && more;) {
        int32_t got = readFull(fd, chunk.data(), DB_BACKUP_CHUNK);
        if (got < 0) {
            ModuleTrace(9, errno, TRACE_ALWAYS, "Failed to read from file '%s'", path.c_str());
            ok = false;
            break;
        }
        more = got == DB_BACKUP_CHUNK;
        ScopedObject<DbBackupFileDataO> data;
        data.p = newObject<DbBackupFileDataO>(DB_BACKUP_FILE_DATA_MAGIC, DB_BACKUP_FILE_DATA_FORMAT);
        if (got > 0) {
            data.p->data.data = MemAllocateFromPool(got, pool());
            memcpy(data.p->data.data, chunk.data(), size_t(got));
            data.p->data.size = got;
        }
        data.p->more = more ? 1 : 0;
        ok = offer(stream, data.p, "Callback failed", "Failed to send file data");
    }
    FileSysClose(&fd);
    return ok;
}

/* tableObject - the DB_BACKUP_TABLE of a table; null when its attributes cannot be read */
DbBackupTableO* tableObject(IndxTableO* table) {
    auto* object = newObject<DbBackupTableO>(DB_BACKUP_TABLE_MAGIC, DB_BACKUP_TABLE_FORMAT);
    object->name = StrDuplicateIntoPool(table->name, pool());
    object->format = StrDuplicateIntoPool(table->format, pool());
    object->fieldNames = StrDuplicateIntoPool(table->fieldNames, pool());
    object->recordKind = table->recordKind;
    object->highestId = table->highestId;
    object->keepsSideFiles = table->keepsSideFiles ? 1 : 0;
    std::string attributes = join(table->database->attributesPath, table->name);
    if (FileExists(attributes.c_str()) &&
        !StnzLoadStanzaListFromFile(&object->attributes, attributes.c_str())) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Failed to get attributes");
        ObjRelease(&object);
    }
    return object;
}

/* backupRecord - one record under the cursor, with its side file */
bool backupRecord(DbBackupStreamT* stream, IndxTableO* table, IndxKeyInfoO* key, bool hasFiles) {
    ScopedObject<DbBackupRecordO> record;
    record.p = newObject<DbBackupRecordO>(DB_BACKUP_RECORD_MAGIC, DB_BACKUP_RECORD_FORMAT);
    record.p->id = key->recordId;
    if (!IndxRetriveRecord(&record.p->blob, table, key->recordOffset)) {
        ProcCrash(0);
        return true;
    }
    int32_t stored = record.p->blob.size >= table->idPlace + 4
                         ? DbGetInt32(static_cast<unsigned char*>(record.p->blob.data) + table->idPlace)
                         : 0;
    if (stored != key->recordId) {
        ModuleTrace(11, 1, TRACE_ALWAYS,
                    "Table %s: Cursor Key id %ld does not match record at %ld with id %ld", table->name,
                    long(key->recordId), long(key->recordOffset), long(stored));
        ProcCrash(0);
        return true;
    }
    std::string path;
    if (hasFiles) {
        path = join(table->database->filesPath, std::string(table->name) + "/" + sideFileName(key->recordId));
        record.p->hasSideFile = FileExists(path.c_str()) ? 1 : 0;
        if (record.p->hasSideFile && stream->fileList != nullptr) {
            ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Record the file name '%s'", path.c_str());
            ScopedObject<ObjStringO> name;
            name.p = ObjStringNew(path.c_str());
            ListAddLastItem(stream->fileList, name.p);
        }
    }
    if (!offer(stream, record.p, "Callback Failed", "Failed to send record"))
        return false;
    return !record.p->hasSideFile || !stream->sendSideFiles || sendSideFile(stream, path);
}

/* backupTable - the table object, then every record in record-id order */
bool backupTable(DbBackupStreamT* stream, IndxTableO* table) {
    ScopedObject<DbBackupTableO> object;
    object.p = tableObject(table);
    if (object.p == nullptr ||
        !offer(stream, object.p, "Callback Failed for BackupTableO", "Failed to send BackupTableO"))
        return false;
    ScopedObject<IndxCursorO> cursor;
    if (!IndxGetFieldCursor(&cursor.p, table, "Id") || !IndxCursorBOI(cursor.p)) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "Failed to position cursor to BOI");
        if (cursor.p != nullptr)
            IndxReleaseCursor(&cursor.p);
        return false;
    }
    bool hasFiles = FileIsDir(join(table->database->filesPath, table->name).c_str()) != 0;
    bool ok = true;
    while (ok && IndxNextKey(cursor.p) == INDX_RESULT_FOUND && cursor.p->keyInfo != nullptr)
        ok = backupRecord(stream, table, cursor.p->keyInfo, hasFiles);
    if (ok && IndxCursorStatus(cursor.p) != INDX_STATUS_EOI) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Failed to scan primary index");
        ok = false;
    }
    IndxReleaseCursor(&cursor.p);
    return ok;
}

/* walk - database, tables, end marker; the last block goes out */
bool walk(DbBackupStreamT* stream, IndxDatabaseO* database, ListO* tableNames) {
    ScopedObject<DbBackupDatabaseO> head;
    head.p = newObject<DbBackupDatabaseO>(DB_BACKUP_DATABASE_MAGIC, DB_BACKUP_DATABASE_FORMAT);
    head.p->name = StrDuplicateIntoPool(database->name, pool());
    bool ok = offer(stream, head.p, "Callback Failed", "Failed to send database");
    for (ListNodeO* node = database->tables != nullptr ? database->tables->first : nullptr;
         ok && node != nullptr; node = node->next) {
        auto* table = static_cast<IndxTableO*>(node->item);
        if (!named(tableNames, table->name))
            continue;
        if (!backupTable(stream, table)) {
            ModuleTrace(15, 1, TRACE_ALWAYS, "Failed to backup a table");
            ok = false;
        }
    }
    ScopedObject<DbBackupEndMarkerO> end;
    end.p = newObject<DbBackupEndMarkerO>(DB_BACKUP_END_MARKER_MAGIC, DB_BACKUP_END_MARKER_FORMAT);
    end.p->success = ok ? 1 : 0;
    bool ended = offer(stream, end.p, "Callback Failed", "Failed to send end marker");
    return finishStream(stream) && ended && ok;
}

/* waitForAgent - the agent's DB_GOT_END_MARKER_MSG, within DB_BACKUP_END_WAIT seconds */
bool waitForAgent(DbBackupStreamT* stream) {
    ScopedObject<TimeTimeoutO> limit;
    TimeCreateAndSetTimeout(&limit.p, DB_BACKUP_END_WAIT, 0);
    bool ok = false;
    while (*stream->running == 1) {
        ScopedObject<MsgMessageO> message;
        if (!MsgReceive(&message.p, limit.p) || message.p == nullptr) {
            if (TimeTimeoutHasExpired(limit.p)) {
                ModuleTrace(16, 1, TRACE_ALWAYS, "Timed out waiting for the backup agent's answer");
                break;
            }
            continue;
        }
        int32_t type = MsgType(message.p);
        if (type == DB_GOT_END_MARKER_MSG) {
            ModuleTrace(17, 0, TRACE_LIBNORMAL, "Backup of database complete");
            ok = true;
            break;
        }
        if (type == MSG_CHANNEL_DOWN_MSG && MsgAddressEqual(message.p->source, stream->agent)) {
            ModuleTrace(18, 1, TRACE_ALWAYS, "Message channel to backup agent has drop unexpectedly");
            break;
        }
        if (!stream->messageCallback(message.p, stream->userData))
            break;
    }
    *stream->running = 0;
    return ok;
}

/* connectAndWalk - the channel to the agent, the walk over it, the agent's answer */
bool connectAndWalk(DbBackupStreamT* stream, IndxDatabaseO* database, ListO* tableNames,
                    const UniqueT* channelId) {
    if (!DataChannelCreate(&stream->channel, stream->agent, 1, 0, 0, 0, channelId, nullptr)) {
        ModuleTrace(19, 1, TRACE_ALWAYS, "Failed to create data channel to backup agent");
        *stream->running = 0;
        return false;
    }
    *stream->running = 1;
    bool ok = false;
    while (*stream->running == 1) {
        int32_t result = DataChannelConnect(stream->channel);
        if (result == DC_OK) {
            stream->blockSize = DataChannelBlockSize(stream->channel);
            ModuleTrace(20, 0, TRACE_LIBNORMAL, "Got data channel with %ld byte blocks",
                        long(stream->blockSize));
            /* Once the end marker is out the agent answers, also to a walk that failed. */
            bool walked = stream->blockSize > 0 && walk(stream, database, tableNames);
            ok = !stream->failed && stream->blockSize > 0 && waitForAgent(stream) && walked;
            break;
        }
        if (result != DC_RETRY) {
            ModuleTrace(21, 1, TRACE_ALWAYS, "Failed to connect data channel to backup agent");
            break;
        }
        handleMessages(stream);
    }
    *stream->running = 0;
    DataChannelRelease(&stream->channel);
    return ok;
}

/* runBackup - what both backup entry points share */
int32_t runBackup(MsgAddressO* agent, IndxDatabaseO* database, ListO* tableNames,
                  DbBackupObjectCallbackT objectCallback, DbBackupMessageCallbackT messageCallback,
                  void* userData, int32_t sendSideFiles, ListO** fileList, const UniqueT* channelId,
                  int32_t* running) {
    if (!ObjCheckType(database, INDX_DATABASE_MAGIC) || !IndxIsNameList(tableNames) ||
        objectCallback == nullptr ||
        (agent != nullptr && (messageCallback == nullptr || running == nullptr || !ObjCheck(agent)))) {
        ModuleTrace(22, 1, TRACE_ALWAYS, "Invalid argument");
        return 0;
    }
    registerKinds();
    DbBackupStreamT stream{};
    stream.messageCallback = messageCallback;
    stream.objectCallback = objectCallback;
    stream.sendSideFiles = sendSideFiles ? 1 : 0;
    stream.userData = userData;
    stream.running = running;
    stream.agent = agent;
    ScopedObject<ListO> files;
    if (fileList != nullptr) {
        *fileList = nullptr;
        files.p = ListNewFromPool(OBJ_STRING_MAGIC, pool());
        stream.fileList = files.p;
    }
    bool ok = agent == nullptr ? walk(&stream, database, tableNames)
                               : connectAndWalk(&stream, database, tableNames, channelId);
    if (ok && fileList != nullptr) {
        *fileList = files.p;
        files.p = nullptr;
    }
    return ok ? 1 : 0;
}

/* ===== The receiving end ===== */

/* nextReceiveBlock - gives back the block that is used up and takes the next full one */
bool nextReceiveBlock(DbBackupStreamT* stream) {
    for (;;) {
        if (stream->block != nullptr) {
            void* used = stream->block;
            stream->block = nullptr;
            if (!DataChannelReleaseBuffer(used, stream->channel))
                return false;
        }
        void* block = nullptr;
        int32_t result = DataChannelGetReceiveBuffer(&block, stream->channel);
        if (result == DC_RETRY) {
            if (!MsgWaitPoll()) {
                ModuleTrace(23, 1, TRACE_ALWAYS, "Terminating message has arrived");
                return false;
            }
            continue;
        }
        if (result != DC_OK && result != DC_EOM) {
            ModuleTrace(24, 1, TRACE_ALWAYS, "Data channel ended the stream (%ld)", long(result));
            return false;
        }
        stream->block = static_cast<unsigned char*>(block);
        int32_t used = 0, offset = 0;
        if (!DataBlockGetBytesUsed(block, &used) || !DataBlockGetOffset(block, &offset) || used < 0 ||
            offset < 0 || int64_t(used) + offset > stream->blockSize) {
            ModuleTrace(25, 1, TRACE_ALWAYS, "Block of %ld bytes at %ld does not fit a %ld byte block",
                        long(used), long(offset), long(stream->blockSize));
            return false;
        }
        stream->position = offset;
        stream->left = used;
        if (used > 0)
            return true;
    }
}

/* readBytes - length bytes of the stream, across blocks */
bool readBytes(DbBackupStreamT* stream, unsigned char* out, int32_t length) {
    while (length > 0) {
        if (stream->left == 0 && !nextReceiveBlock(stream)) {
            stream->failed = 1;
            return false;
        }
        int32_t piece = std::min(length, stream->left);
        memcpy(out, stream->block + DATA_BLOCK_HEADER_AREA + stream->position, size_t(piece));
        stream->position += piece;
        stream->left -= piece;
        out += piece;
        length -= piece;
    }
    return true;
}

/* ===== Restore ===== */

/* plainName - a table name that can only name a file of its own directory */
bool plainName(const char* name) {
    if (name == nullptr)
        return false;
    size_t length = strlen(name);
    return length >= 1 && length <= DB_BACKUP_MAX_NAME && name[0] != '.' && strchr(name, '/') == nullptr &&
           strstr(name, "..") == nullptr && strstr(name, ".new") == nullptr;
}

/* A side file being received into the temporary place. */
struct SideFile {
    int32_t fd = -1;
    std::string path;
};

class Restore {
public:
    Restore(const char* name, ListO* tableNames, int32_t append, int32_t overwrite)
        : name_(name), tableNames_(tableNames), append_(append != 0), overwrite_(overwrite != 0) {}
    ~Restore() { abandon(); }
    bool run(DbRestoreSourceT source, void* userData);

private:
    bool prepare();
    bool prepareTable(const std::string& table);
    bool first(void* object);
    bool startTable(DbBackupTableO* object);
    bool setVersion(const std::string& table, int32_t version);
    bool endTable();
    bool addRecord(DbBackupRecordO* object);
    bool checkRecord(DbBackupRecordO* object);
    bool sideFile(DbBackupRecordO* object);
    bool fileData(DbBackupFileDataO* object);
    bool closeSideFile(bool keep);
    bool commit();
    void abandon();
    void forget(const std::string& table);

    std::string name_;
    ListO* tableNames_;
    bool append_;
    bool overwrite_;
    IndxDatabaseO* database_ = nullptr;
    std::string indexes_, records_, files_, attributes_;      /* directories of the database */
    std::set<std::string> prepared_;                          /* tables with .new files of ours */
    std::set<std::string> seen_;                              /* tables the stream named */
    IndxTableO* table_ = nullptr;                             /* the table receiving records */
    bool skipping_ = false;                                   /* the current table is not restored */
    int32_t lastId_ = 0;                                      /* last record id of the table */
    SideFile side_;                                           /* the side file receiving chunks */
    std::vector<std::pair<std::string, std::string>> staged_; /* side file: temporary, live */
    bool committed_ = false;
};

/* prepareTable - no stale .new files; in append mode a copy of the live table, loaded */
bool Restore::prepareTable(const std::string& table) {
    std::string index = join(indexes_.c_str(), table), records = join(records_.c_str(), table);
    for (const std::string& stale : {index + ".new", index + ".new" INDX_JOURNAL_SUFFIX, records + ".new",
                                     join(attributes_.c_str(), table) + ".new"})
        if (FileExists(stale.c_str()))
            FileDelete(stale.c_str());
    PathRemoveDirectory(join(files_.c_str(), table + ".new").c_str());
    prepared_.insert(table);
    if (!append_)
        return true;
    if (!FileCopy(index.c_str(), (index + ".new").c_str())) {
        ModuleTrace(26, errno, TRACE_ALWAYS, "Failed to initialize new index");
        return false;
    }
    if (FileExists(records.c_str()) && !FileCopy(records.c_str(), (records + ".new").c_str())) {
        ModuleTrace(27, errno, TRACE_ALWAYS, "Failed to initialize new records");
        return false;
    }
    ScopedObject<IndxTableO> loaded;
    if (!IndxLoadTable(&loaded.p, database_, (table + ".new").c_str(), table.c_str())) {
        ModuleTrace(28, 1, TRACE_ALWAYS, "Failed to load new table '%s'", table.c_str());
        return false;
    }
    ListAddLastItem(database_->tables, loaded.p);
    return true;
}

/* prepare - the handle of the new database, with the tables that take part */
bool Restore::prepare() {
    ModuleTrace(29, 0, TRACE_LIBNORMAL, "Create new database");
    ScopedObject<ListO> none;
    none.p = ListNewFromPool(OBJ_STRING_MAGIC, pool());
    /* With an empty name list nothing is loaded: every table comes from its .new files. */
    if (!IndxOpenDatabase(&database_, name_.c_str(), none.p) || database_ == nullptr)
        return false;
    if (database_->tables == nullptr)
        database_->tables = ListNewFromPool(INDX_TABLE_MAGIC, pool());
    indexes_ = database_->indexesPath;
    records_ = database_->recordsPath;
    files_ = database_->filesPath;
    attributes_ = database_->attributesPath;
    std::vector<std::string> tables;
    DirScan(
        indexes_.c_str(),
        [](const char*, const char* entry, void* cookie) -> int32_t {
            if (strstr(entry, ".new") == nullptr && !IndxIsJournalName(entry))
                static_cast<std::vector<std::string>*>(cookie)->push_back(entry);
            return 1;
        },
        &tables);
    for (const std::string& table : tables) {
        if (!named(tableNames_, table.c_str())) {
            ModuleTrace(30, 0, TRACE_LIBVERBOSE, "Failed to find table for '%s'", table.c_str());
            continue;
        }
        if (!prepareTable(table)) {
            ModuleTrace(31, 1, TRACE_ALWAYS, "Failed to make tables for new database");
            return false;
        }
    }
    return true;
}

/* first - the database object must name this database */
bool Restore::first(void* object) {
    auto* head = static_cast<DbBackupDatabaseO*>(object);
    if (!ObjCheckType(head, DB_BACKUP_DATABASE_MAGIC) || head->name == nullptr ||
        StrCompareNoCase(head->name, name_.c_str()) != 0) {
        ModuleTrace(32, 1, TRACE_ALWAYS, "Invalid first object");
        return false;
    }
    return true;
}

/* endTable - the current table's operation ends and its description is stored */
bool Restore::endTable() {
    if (table_ == nullptr)
        return true;
    bool ok = IndxUpdateTable(table_) != 0;
    IndxReleaseTable(&table_);
    return ok;
}

/* forget - a table whose .new files this restore makes */
void Restore::forget(const std::string& table) {
    if (prepared_.count(table) == 0) {
        for (const std::string& stale :
             {join(indexes_.c_str(), table) + ".new",
              join(indexes_.c_str(), table) + ".new" INDX_JOURNAL_SUFFIX,
              join(records_.c_str(), table) + ".new", join(attributes_.c_str(), table) + ".new"})
            if (FileExists(stale.c_str()))
                FileDelete(stale.c_str());
        PathRemoveDirectory(join(files_.c_str(), table + ".new").c_str());
        prepared_.insert(table);
    }
}

/* setVersion - a table that exists must have the backup's version; a new one gets it in
 * Attributes/T.new (a copy of the live file, whose other stanzas stay), never the live file */
bool Restore::setVersion(const std::string& table, int32_t version) {
    bool loaded =
        ListSearch(
            database_->tables,
            [](void* name, void* item) -> int32_t {
                return StrCompareNoCase(static_cast<IndxTableO*>(item)->name, static_cast<char*>(name)) == 0;
            },
            const_cast<char*>(table.c_str()), nullptr) == 1;
    if (loaded) {
        int32_t current = INDX_VERSION_NONE;
        return IndxGetTableVersion(&current, table.c_str(), database_) && current == version;
    }
    std::string live = join(attributes_.c_str(), table);
    return (!FileExists(live.c_str()) || FileCopy(live.c_str(), (live + ".new").c_str())) &&
           IndxSetTableVersion((table + ".new").c_str(), database_, version);
}

/* startTable - opens or creates the table in its .new files */
bool Restore::startTable(DbBackupTableO* object) {
    if (!endTable())
        return false;
    if (!plainName(object->name) || object->format == nullptr || object->format[0] == '\0' ||
        object->fieldNames == nullptr || object->fieldNames[0] == '\0' ||
        !OBJ_MAGIC_IS_VALID(object->recordKind) || object->highestId < 0 ||
        (object->attributes != nullptr && !ObjCheckType(object->attributes, LIST_MAGIC))) {
        ModuleTrace(33, 1, TRACE_ALWAYS, "Invalid table object '%s'", hv::orNull(object->name));
        return false;
    }
    std::string table = object->name;
    if (!seen_.insert(table).second) {
        ModuleTrace(34, 1, TRACE_ALWAYS, "Table '%s' appears twice in the stream", table.c_str());
        return false;
    }
    lastId_ = 0;
    skipping_ = !named(tableNames_, table.c_str());
    if (skipping_)
        return true;
    forget(table);
    int32_t version = INDX_VERSION_ANY;
    if (object->attributes != nullptr) {
        for (ListNodeO* node = object->attributes->first; node != nullptr; node = node->next)
            if (!ObjCheckType(node->item, OBJ_STANZA_MAGIC)) {
                ModuleTrace(35, 1, TRACE_ALWAYS, "Invalid attributes of table '%s'", table.c_str());
                return false;
            }
        StnzListGetInteger(&version, object->attributes, nullptr, "Versioning", "Version", INDX_VERSION_ANY);
    }
    if (version != INDX_VERSION_ANY && !setVersion(table, version)) {
        ModuleTrace(36, 1, TRACE_ALWAYS, "Failed to open/create table");
        return false;
    }
    if (!IndxOpenTableInternal(&table_, database_, table.c_str(), (table + ".new").c_str(),
                               object->recordKind, object->format, object->fieldNames, object->keepsSideFiles,
                               INDX_VERSION_ANY)) {
        ModuleTrace(37, 1, TRACE_ALWAYS, "Failed to open/create table");
        return false;
    }
    if (!append_ && table_->highestId != object->highestId) {
        table_->highestId = object->highestId;
        table_->modified = 1;
    }
    return true;
}

/* checkRecord - the BLOB holds what its length word and fixed part announce */
bool Restore::checkRecord(DbBackupRecordO* object) {
    const ObjDataT& blob = object->blob;
    bool fits = object->id > lastId_ && blob.data != nullptr && blob.size >= DB_RECORD_HEADER_SIZE &&
                blob.size >= table_->fixedSize && DbGetInt32(blob.data) == blob.size;
    if (fits) {
        /* The conversion checks every count and offset of the fixed part against the BLOB. */
        ScopedObject<DbRecordO> record;
        ObjCreate(&record.p, DbRecordO, DB_RECORD_MAGIC, DB_RECORD_FORMAT, pool());
        record.p->kind = table_->recordKind;
        record.p->format = StrDuplicateIntoPool(table_->format, pool());
        record.p->data = blob;
        void* row = nullptr;
        fits = DbConvertObjectFromDbFormat(&row, record.p) != 0;
        record.p->data = ObjDataT{0, nullptr};
        ObjRelease(&row);
    }
    if (!fits)
        ModuleTrace(38, 1, TRACE_ALWAYS, "Record %ld of %ld bytes in table '%s' is damaged", long(object->id),
                    long(blob.size), table_->name);
    return fits;
}

/* addRecord - the record with its id (replace) or the next id (append) */
bool Restore::addRecord(DbBackupRecordO* object) {
    if (!closeSideFile(true))
        return false;
    if (skipping_)
        return true;
    if (table_ == nullptr) {
        ModuleTrace(39, 1, TRACE_ALWAYS, "Record outside a table");
        return false;
    }
    if (!checkRecord(object))
        return false;
    lastId_ = object->id;
    int32_t id = object->id;
    if (append_)
        id = table_->highestId + 1;
    if (id > table_->highestId) {
        table_->highestId = id;
        table_->modified = 1;
    }
    /* Side files are staged by the restore itself, so the live Files directory is untouched. */
    if (!IndxAddRecordOnly(id, table_, &object->blob)) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "Failed to add record to table");
        BlckBackoutAll(table_->indexFile);
        return false;
    }
    object->id = id;
    return sideFile(object);
}

/* sideFile - the temporary side file that receives the chunks, unless the live one is kept */
bool Restore::sideFile(DbBackupRecordO* object) {
    if (!object->hasSideFile && !table_->keepsSideFiles)
        return true;
    std::string below = sideFileName(object->id);
    std::string live = join(files_.c_str(), std::string(table_->name) + "/" + below);
    ModuleTrace(41, 0, TRACE_LIBVERBOSE, "Test file '%s'", live.c_str());
    if (object->hasSideFile && !overwrite_ && FileExists(live.c_str()))
        return true;
    std::string temporary = std::string(table_->name) + ".new";
    std::string path = join(files_.c_str(), temporary + "/" + below);
    if (!makeDirectories(files_, temporary + "/" + below.substr(0, below.rfind('/'))) ||
        !FileSysOpen(&side_.fd, path.c_str(), FILE_MODE_WRITE)) {
        ModuleTrace(42, errno, TRACE_ALWAYS, "Failed to create file '%s'", path.c_str());
        return false;
    }
    ModuleTrace(43, 0, TRACE_LIBVERBOSE, "Save data for '%s'", path.c_str());
    side_.path = path;
    staged_.emplace_back(path, live);
    /* A record without side data still gets its (empty) side file, as a new record does. */
    return object->hasSideFile || closeSideFile(true);
}

/* closeSideFile - the open side file to disk (or just closed when it is dropped) */
bool Restore::closeSideFile(bool keep) {
    if (side_.fd < 0)
        return true;
    bool ok = !keep || fsync(side_.fd) == 0;
    FileSysClose(&side_.fd);
    side_.fd = -1;
    if (!ok)
        ModuleTrace(44, errno, TRACE_ALWAYS, "Failed to write file data");
    return ok;
}

/* fileData - one chunk into the open side file */
bool Restore::fileData(DbBackupFileDataO* object) {
    const ObjDataT& data = object->data;
    if (data.size < 0 || data.size > DB_BACKUP_CHUNK || (data.size > 0 && data.data == nullptr)) {
        ModuleTrace(45, 1, TRACE_ALWAYS, "Chunk of %ld bytes is refused", long(data.size));
        return false;
    }
    if (side_.fd < 0)
        return true;
    int32_t written = 0;
    if (data.size > 0 && (!FileSysWrite(&written, side_.fd, data.data, data.size) || written != data.size)) {
        ModuleTrace(46, errno, TRACE_ALWAYS, "Failed to write file data");
        closeSideFile(false);
        return false;
    }
    return object->more || closeSideFile(true);
}

/* commit - every temporary file renamed over its live file, each durable */
bool Restore::commit() {
    ModuleTrace(47, 0, TRACE_LIBNORMAL, "Close the files in the databases");
    IndxCloseDatabase(&database_);
    committed_ = true;
    bool ok = true;
    /* Records first: an index is never put in place before the records it points into. */
    for (const std::string& directory : {records_, indexes_, attributes_})
        for (const std::string& table : prepared_) {
            ModuleTrace(48, 0, TRACE_LIBVERBOSE, "Check '%s' Table '%s'", directory.c_str(), table.c_str());
            std::string live = join(directory.c_str(), table);
            /* A stale journal of the live index must not be played back over its successor. */
            if (directory == indexes_ && FileExists((live + ".new").c_str()))
                unlink((live + INDX_JOURNAL_SUFFIX).c_str());
            if (FileExists((live + ".new").c_str()))
                ok = durableRename(live + ".new", live) && ok;
            dropLock(live + ".new");
        }
    for (const auto& [temporary, live] : staged_) {
        std::string below = live.substr(files_.size() + 1);
        ok = makeDirectories(files_, below.substr(0, below.rfind('/'))) && durableRename(temporary, live) &&
             ok;
    }
    for (const std::string& table : prepared_)
        PathRemoveDirectory(join(files_.c_str(), table + ".new").c_str());
    return ok;
}

/* abandon - a failed restore: every temporary file goes, the live files stay */
void Restore::abandon() {
    closeSideFile(false);
    if (table_ != nullptr) {
        BlckBackoutAll(table_->indexFile);
        IndxReleaseTable(&table_);
    }
    if (database_ != nullptr)
        IndxCloseDatabase(&database_);
    if (committed_)
        return;
    for (const std::string& table : prepared_) {
        for (const std::string& directory : {indexes_, records_, attributes_}) {
            std::string path = join(directory.c_str(), table) + ".new";
            if (FileExists(path.c_str())) {
                ModuleTrace(49, 0, TRACE_LIBNORMAL, "Discard '%s'", path.c_str());
                FileDelete(path.c_str());
            }
            dropLock(path);
        }
        PathRemoveDirectory(join(files_.c_str(), table + ".new").c_str());
    }
    prepared_.clear();
}

/* run - the objects of the stream, one by one, until the end marker */
bool Restore::run(DbRestoreSourceT source, void* userData) {
    if (!prepare()) {
        ModuleTrace(50, 1, TRACE_ALWAYS, "PANIC: Failed to create new database");
        ProcCrash(0);
        return false;
    }
    ScopedObject<void> object;
    if (!source(&object.p, userData) || object.p == nullptr) {
        ModuleTrace(51, 1, TRACE_ALWAYS, "Failed to get first object");
        return false;
    }
    if (!first(object.p))
        return false;
    for (;;) {
        ObjRelease(&object.p);
        if (!source(&object.p, userData) || object.p == nullptr) {
            ModuleTrace(52, 1, TRACE_ALWAYS, "Failed to get object");
            return false;
        }
        uint32_t kind = 0;
        ObjGetMagic(object.p, &kind);
        bool ok = false;
        if (kind == DB_BACKUP_TABLE_MAGIC) {
            ok = closeSideFile(true) && startTable(static_cast<DbBackupTableO*>(object.p));
        } else if (kind == DB_BACKUP_RECORD_MAGIC) {
            ok = addRecord(static_cast<DbBackupRecordO*>(object.p));
        } else if (kind == DB_BACKUP_FILE_DATA_MAGIC) {
            ok = fileData(static_cast<DbBackupFileDataO*>(object.p));
        } else if (kind == DB_BACKUP_END_MARKER_MAGIC) {
            int32_t success = static_cast<DbBackupEndMarkerO*>(object.p)->success;
            ok = endTable() && closeSideFile(true);
            ModuleTrace(53, 0, TRACE_LIBNORMAL, "%s == oEndMarker->bSuccess", success ? "TRUE" : "FALSE");
            return ok && success == 1 && commit();
        } else {
            ModuleTrace(54, 1, TRACE_ALWAYS, "Unexpected object type '%s'",
                        hv::orNull(ObjNameFromMagic(kind)));
        }
        if (!ok)
            return false;
    }
}

} // namespace

/* ===== Entry points ===== */

extern "C" {

/* DbBackupDatabase - backs the database up through the callback and, with an agent, to it */
int32_t DbBackupDatabase(MsgAddressO* agent, IndxDatabaseO* database, ListO* tableNames,
                         DbBackupObjectCallbackT objectCallback, DbBackupMessageCallbackT messageCallback,
                         void* userData, int32_t sendSideFiles, const UniqueT* channelId, int32_t* running) {
    return DbGuard<int32_t>("DbBackupDatabase", 0, [&]() -> int32_t {
        return runBackup(agent, database, tableNames, objectCallback, messageCallback, userData,
                         sendSideFiles, nullptr, channelId, running);
    });
}

/* DbBackupDatabaseListFiles - the same walk without side-file data, collecting their paths */
int32_t DbBackupDatabaseListFiles(MsgAddressO* agent, IndxDatabaseO* database, ListO* tableNames,
                                  DbBackupObjectCallbackT objectCallback,
                                  DbBackupMessageCallbackT messageCallback, void* userData, ListO** fileList,
                                  const UniqueT* channelId, int32_t* running) {
    return DbGuard<int32_t>("DbBackupDatabaseListFiles", 0, [&]() -> int32_t {
        if (fileList == nullptr) {
            ModuleTrace(55, 1, TRACE_ALWAYS, "Invalid argument");
            return 0;
        }
        return runBackup(agent, database, tableNames, objectCallback, messageCallback, userData, 0, fileList,
                         channelId, running);
    });
}

/* DbBackupConnect - accepts the data channel of a backup stream */
int32_t DbBackupConnect(DbBackupStreamT** stream, MsgMessageO* connectMessage) {
    return DbGuard<int32_t>("DbBackupConnect", 0, [&]() -> int32_t {
        if (stream == nullptr || connectMessage == nullptr) {
            ModuleTrace(56, 1, TRACE_ALWAYS, "Invalid argument");
            return 0;
        }
        *stream = nullptr;
        registerKinds();
        DataChannelO* channel = nullptr;
        for (;;) {
            int32_t result = DataChannelAcceptConnection(&channel, connectMessage);
            if (result == 1 && channel != nullptr)
                break;
            if (result != DC_RETRY) {
                ModuleTrace(57, 1, TRACE_ALWAYS, "Failed to accept the data channel of a backup");
                return 0;
            }
            if (!MsgWaitPoll()) {
                ModuleTrace(58, 1, TRACE_ALWAYS, "Terminating message has arrived");
                return 0;
            }
        }
        auto* made = static_cast<DbBackupStreamT*>(MemAllocateFromPool(sizeof(DbBackupStreamT), pool()));
        made->channel = channel;
        made->blockSize = DataChannelBlockSize(channel);
        *stream = made;
        return 1;
    });
}

/* DbBackupGetSerializedObject - the next object of the stream: its head and serialised form */
int32_t DbBackupGetSerializedObject(DbBackupStreamT* stream, void** buffer, uint32_t* kind, int32_t* size) {
    return DbGuard<int32_t>("DbBackupGetSerializedObject", 0, [&]() -> int32_t {
        if (stream == nullptr || buffer == nullptr || kind == nullptr || size == nullptr ||
            stream->channel == nullptr) {
            ModuleTrace(59, 1, TRACE_ALWAYS, "Invalid argument");
            return 0;
        }
        *buffer = nullptr;
        unsigned char head[DB_BACKUP_OBJECT_HEAD];
        if (stream->failed || !readBytes(stream, head, DB_BACKUP_OBJECT_HEAD))
            return 0;
        int64_t length = DbGet32(head);
        uint32_t magic = DbGet32(head + 4);
        /* The smallest object is its tag and magic; nothing larger than a sender may send is taken. */
        if (length < 5 || length > DB_BACKUP_MAX_OBJECT || !OBJ_MAGIC_IS_VALID(magic)) {
            ModuleTrace(60, 1, TRACE_ALWAYS, "Object of %lld bytes, kind %lx, in the stream is refused",
                        (long long)length, (unsigned long)magic);
            stream->failed = 1;
            return 0;
        }
        auto* bytes =
            static_cast<unsigned char*>(MemAllocateFromPool(int32_t(length) + DB_BACKUP_OBJECT_HEAD, pool()));
        memcpy(bytes, head, DB_BACKUP_OBJECT_HEAD);
        unsigned char* body = bytes + DB_BACKUP_OBJECT_HEAD;
        if (!readBytes(stream, body, int32_t(length)) || body[0] != OBJ_TAG_SINGLE ||
            DbGet32(body + 1) != magic) {
            ModuleTrace(61, 1, TRACE_ALWAYS, "Object of kind %lx in the stream is damaged",
                        (unsigned long)magic);
            stream->failed = 1;
            MemFree(&bytes);
            return 0;
        }
        *buffer = bytes;
        *kind = magic;
        *size = int32_t(length) + DB_BACKUP_OBJECT_HEAD;
        return 1;
    });
}

/* DbBackupRelease - gives back the last block, releases the channel and the context */
int32_t DbBackupRelease(DbBackupStreamT** stream) {
    return DbGuard<int32_t>("DbBackupRelease", 0, [&]() -> int32_t {
        if (stream == nullptr || *stream == nullptr)
            return 0;
        DbBackupStreamT* held = *stream;
        *stream = nullptr;
        if (held->block != nullptr && held->channel != nullptr)
            DataChannelReleaseBuffer(held->block, held->channel);
        DataChannelRelease(&held->channel);
        MemFree(&held);
        return 1;
    });
}

/* DbRestoreDatabase - rebuilds the database from the source's objects */
int32_t DbRestoreDatabase(const char* name, ListO* tableNames, DbRestoreSourceT source, void* userData,
                          int32_t append, int32_t overwriteSideFiles) {
    return DbGuard<int32_t>("DbRestoreDatabase", 0, [&]() -> int32_t {
        if (name == nullptr || name[0] == '\0' || source == nullptr || !IndxIsNameList(tableNames)) {
            ModuleTrace(62, 1, TRACE_ALWAYS, "Invalid argument(s)");
            return 0;
        }
        registerKinds();
        Restore restore(name, tableNames, append, overwriteSideFiles);
        return restore.run(source, userData) ? 1 : 0;
    });
}

} /* extern "C" */
