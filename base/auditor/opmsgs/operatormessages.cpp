/*
 * NAME
 *      operatormessages - the store of operator messages
 *
 * SYNOPSIS
 *      See operatormessages.h.
 *
 * DESCRIPTION
 *      Files of the messages directory under the home directory:
 *          messages                     the current file; new messages go at its end
 *          messages_FFFFFFFF_LLLLLLLL   an earlier current file, named by its first and last
 *                                       ids when it became full
 *          spare_messages               an empty file kept in reserve
 *          id                           the last id issued, decimal digits, no line end;
 *                                       rewritten through the safe rewrite
 *          tmpmsgs                      the copy of messages during a backup
 *      Every name beginning with "messages" is a message file. A message file is made at
 *      its full size (audit.cfg [Message] "File Size" kilobytes, default 512) and never
 *      grows.
 *
 *      MESSAGE FILE HEADER (offset 0, nine 32-bit little-endian words)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     time of the first message stored
 *      4       4     time of the last message stored
 *      8       4     id of the first message stored
 *      12      4     id of the last message stored
 *      16      4     outstanding: pending and flagged, not deleted
 *      20      4     historic: acknowledged, not deleted
 *      24      4     live: not deleted
 *      28      4     stored: records ever written
 *      32      4     bytes used, header included (36 when empty)
 *
 *      RECORD (back to back from offset 36)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     message id
 *      4       4     status: 1 historic, 2 pending, 3 flagged
 *      8       1     deleted: 0, or 1
 *      9       3     padding, not read
 *      12      4     length L of the serialised message
 *      16      4     message time
 *      20      L     the HV_OP_MSG serialised, at most 65516 bytes
 *
 *      Records are never moved; only their status and deleted bytes change. Every length
 *      and offset read from a file is checked against the file's size and its bytes used
 *      before it is followed, so a damaged file ends its part of an enumeration with an
 *      error instead of a read past its end.
 *
 *      The index holds one MSG_FILE_REF per message file, "messages" first; its header
 *      copy is kept up to date in memory and written over the file's header whenever the
 *      file is finished with. The outstanding list holds the pending and flagged messages,
 *      those stored since start-up first.
 *
 *      The messages 4064 to 4070 are served only for processes of this machine that send
 *      them directly: the notification plug-in stores, and the GUI reaches the changes only
 *      through its actions, which check the user's privilege.
 *
 * DIAGNOSTICS
 *      Traced under "AUDOPMSGS". OpMsgInit fails when the messages file cannot be made,
 *      the index cannot be built or the outstanding messages cannot be read.
 */
#include "operatormessages.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/dirscan.h"
#include "core/file.h"
#include "core/filestream.h"
#include "core/filesys.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/timeconv.h"
#include "core/trace.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "auditor.h"
#include "avputil.h"

// Keeps operator messages in files and mirrors the parts needed at hand in two shared lists, one
// of file entries and one of pending and flagged messages. OpMsgInit must come first: it makes the
// files, builds the index and then fills the outstanding list through the same enumeration that
// deletions use. A store appends to the file at the head of the index; a change rewrites one
// record header in place and adjusts the counts of the shared file entry. FileWalk then writes
// those counts back to the file. The message handlers at the end only check source and type before
// calling these operations.
HV_TRACE_MODULE("AUDOPMSGS")

namespace {

using avp::copy;
using avp::make;
using hv::orNull;
using hv::PoolString;
using hv::ScopedObject;

constexpr int32_t kHeaderSize = 36;
constexpr int32_t kRecordHeaderSize = 20;
// With the 20 bytes of the record header this makes a record of at most 65536 bytes, which is the
// size of the buffer in StoreNewOpMsg.
constexpr int32_t kMaxMessage = 65516;
constexpr int32_t kDefaultFileKb = 512;
constexpr char kCurrent[] = "messages";
constexpr char kSpare[] = "spare_messages";
constexpr char kIdFile[] = "id";
constexpr char kBackupCopy[] = "tmpmsgs";

// Null until OpMsgInit and again after OpMsgCleanup. The first entry is the one StoreNewOpMsg
// appends to, so a new current file has to be put at the head.
ListO* gIndex = nullptr;       /* LIST of MSG_FILE_REF */
// Its headers point at the same MSG_FILE_REF objects as the index, so a count or path changed
// through one list is seen through the other.
ListO* gOutstanding = nullptr; /* LIST of HV_OP_MSG_MEM_HDR */
std::string gIdPath;
// -1 means that the id file has not been read yet; GetNextOpMsgId reads it at the first store.
int32_t gNextId = -1;
// Goes up with every stored, deleted, historized or toggled message, and once when all are
// deleted. OpMsgInit sets it back to 0.
int32_t gChangeCounter = 0;

/* ---- paths ---- */

std::string messagesDir() {
    // An empty string stands for an unknown home directory. inDir hands it on unchanged, so
    // callers test the finished path once and never end up with a path such as "/messages" at the
    // root.
    PoolString home;
    if (!PathGetHomeDir(&home.p) || home.p == nullptr)
        return std::string();
    return std::string(home.p) + "/messages";
}

std::string inDir(const char* name) {
    std::string dir = messagesDir();
    return dir.empty() ? dir : dir + "/" + name;
}

const char* leafOf(const char* path) {
    const char* slash = path != nullptr ? strrchr(path, '/') : nullptr;
    return slash != nullptr ? slash + 1 : orNull(path);
}

bool isCurrent(const MsgFileRefO* entry) {
    // The whole leaf is compared, so an archived name such as messages_00000001_00000950 does not
    // count as current although it has the same beginning.
    return entry != nullptr && strcmp(leafOf(entry->path), kCurrent) == 0;
}

/* ---- the header copy ---- */

int32_t* headerWord(MsgFileRefO* entry, int n) {
    // The order is that of the words in the file: word n lies at offset 4 * n, so bytesUsed, word
    // 8, is at offset 32. Returning a pointer lets readEntry fill and encodeHeader read the fields
    // through one table. n must be 0 to 8; it is not checked.
    int32_t* words[] = {&entry->firstTime, &entry->lastTime,    &entry->firstId,
                        &entry->lastId,    &entry->outstanding, &entry->historic,
                        &entry->live,      &entry->stored,      &entry->bytesUsed};
    return words[n];
}

void encodeHeader(MsgFileRefO* entry, uint8_t* out) {
    for (int n = 0; n < 9; ++n)
        hv::PutLe32(out + 4 * n, uint32_t(*headerWord(entry, n)));
}

/* headerIsSane - bytes used within the file, and the file big enough for its header */
bool headerIsSane(const MsgFileRefO* entry) {
    // bytesUsed may equal fileSize, which is a file filled to its last byte. Later bounds checks
    // compare offsets with bytesUsed alone, so they hold only for entries that passed this test.
    return entry->fileSize >= kHeaderSize && entry->bytesUsed >= kHeaderSize &&
           entry->bytesUsed <= entry->fileSize;
}

bool writeAll(int fd, const void* data, size_t size, off_t at) {
    return avp::writeAt(fd, data, size, at);
}

bool readAll(int fd, void* data, size_t size, off_t at) {
    // A short read counts as a failure, so callers never decode a buffer that is only partly
    // filled.
    return avp::readAt(fd, data, size, at) == ssize_t(size);
}

bool writeHeader(int fd, MsgFileRefO* entry) {
    uint8_t header[kHeaderSize];
    encodeHeader(entry, header);
    return writeAll(fd, header, sizeof header, 0);
}

/* readEntry - a new index entry from the file's size and header, or null */
MsgFileRefO* readEntry(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    uint8_t header[kHeaderSize];
    // The upper limit must be tested before st_size is narrowed to int32_t below, and the lower
    // one makes sure that a whole header can be read.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kHeaderSize &&
              st.st_size <= INT32_MAX && readAll(fd, header, sizeof header, 0);
    close(fd);
    if (!ok)
        return nullptr;
    ScopedObject<MsgFileRefO> entry(make<MsgFileRefO>(MSG_FILE_REF_MAGIC, MSG_FILE_REF_FORMAT));
    if (entry.p == nullptr)
        return nullptr;
    entry.p->path = copy(path.c_str());
    entry.p->fileSize = int32_t(st.st_size);
    for (int n = 0; n < 9; ++n)
        *headerWord(entry.p, n) = int32_t(hv::GetLe32(header + 4 * n));
    // All nine words are decoded before the test because it needs bytesUsed together with
    // fileSize. A file that fails is left out of the index, so none of its records can be reached.
    if (!headerIsSane(entry.p)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Message file %s has a damaged header (%d/%d bytes used)",
                    path.c_str(), int(entry.p->bytesUsed), int(entry.p->fileSize));
        return nullptr;
    }
    return entry.take();
}

void traceEntry(MsgFileRefO* e) {
    ModuleTrace(2, 0, TRACE_NORMAL,
                "\tIndexing message file %s (IDs %d=>%d, %d/%d (%do,%dh) msgs, %d/%d bytes used)",
                orNull(e->path), int(e->firstId), int(e->lastId), int(e->live), int(e->stored),
                int(e->outstanding), int(e->historic), int(e->bytesUsed), int(e->fileSize));
}

/* indexFile - the file's entry put first or last in the index */
bool indexFile(const std::string& path, bool first) {
    ScopedObject<MsgFileRefO> entry(readEntry(path));
    if (entry.p == nullptr)
        return false;
    traceEntry(entry.p);
    // False means that the file could not be read or that the list refused the entry. Callers that
    // index the current file pass true, since the head of the list is where new messages go.
    return (first ? ListAddFirstItem(gIndex, entry.p) : ListAddLastItem(gIndex, entry.p)) == 1;
}

ListNodeO* nodeOf(ListO* list, const void* item) {
    // Entries are compared by address, not by path, so the caller must hold the very object that
    // the list holds. A null list gives null.
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next)
        if (node->item == item)
            return node;
    return nullptr;
}

void dropFromIndex(MsgFileRefO* entry) {
    if (ListNodeO* node = nodeOf(gIndex, entry))
        ListRemoveItem(node);
}

/* ---- making files ---- */

int32_t fileSizeBytes() {
    int32_t kb = kDefaultFileKb;
    CfgGetInteger(&kb, "audit.cfg", "Message", "File Size", kDefaultFileKb);
    // The limit is 2147483647 / 1024 = 2097151, the largest value whose product with 1024 still
    // fits int32_t. Zero, negative and larger settings fall back to 512, which gives 524288 bytes.
    if (kb <= 0 || kb > INT32_MAX / 1024)
        kb = kDefaultFileKb;
    return kb * 1024;
}

/* CreateNewOpMsgFile - the file at its full size, zeros but for bytes used */
bool CreateNewOpMsgFile(const std::string& path) {
    int32_t size = fileSizeBytes();
    std::vector<uint8_t> block;
    try {
        block.assign(size_t(size), 0);
    } catch (...) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "CreateNewOpMsgFile(): failed to allocate %d bytes", int(size));
        return false;
    }
    // Offset 32 is the bytes-used word. It is set to 36, the header's own size, because a zero
    // there would fail headerIsSane and the new file could not be indexed.
    hv::PutLe32(block.data() + 32, kHeaderSize);
    // O_TRUNC discards any earlier content, and O_NOFOLLOW makes the open fail when the last part
    // of the path is a symbolic link.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        ModuleTrace(4, 0, TRACE_ALWAYS, "CreateNewOpMsgFile(): could not open %s to write", path.c_str());
        return false;
    }
    bool ok = writeAll(fd, block.data(), block.size(), 0);
    ok = close(fd) == 0 && ok;
    // A partly written file must not stay behind: EnsureMsgFilePresent looks only at whether the
    // name exists and would take it for a finished file next time.
    if (!ok)
        unlink(path.c_str());
    return ok;
}

bool EnsureMsgFilePresent(const char* name) {
    std::string path = inDir(name);
    if (path.empty())
        return false;
    // Existence is the whole test; the content is judged later, when readEntry indexes the file.
    if (access(path.c_str(), F_OK) == 0)
        return true;
    ModuleTrace(5, 0, TRACE_NORMAL, "EnsureMsgFilePresent: Creating file %s", path.c_str());
    if (CreateNewOpMsgFile(path))
        return true;
    ModuleTrace(6, 0, TRACE_ALWAYS, "EnsureMsgFilePresent: Could not create file");
    return false;
}

/* GiveNewMessagesFile - the full current file archived, a new empty one first in the index */
bool GiveNewMessagesFile() {
    auto* first = gIndex->first != nullptr ? static_cast<MsgFileRefO*>(gIndex->first->item) : nullptr;
    // The head of the index need not be the current file. When a deletion empties "messages",
    // FinishWritingMessageFile removes it and an archived file may move to the front; that one
    // already has its final name and must not be renamed again.
    if (isCurrent(first)) {
        char suffix[32];
        // With first id 1 and last id 950 the file becomes messages_00000001_00000950. Eight
        // digits is a minimum width, so longer ids widen the name, and 32 bytes hold even two ids
        // of the greatest int32_t length.
        snprintf(suffix, sizeof suffix, "_%08ld_%08ld", long(first->firstId), long(first->lastId));
        std::string archived = std::string(first->path) + suffix;
        if (rename(first->path, archived.c_str()) != 0) {
            ModuleTrace(7, 0, TRACE_ALWAYS, "GiveNewMessagesFile: could not rename %s to %s", first->path,
                        archived.c_str());
            return false;
        }
        MemFree(&first->path);
        // The entry itself stays in the index and only its path changes. Headers in the
        // outstanding list share this entry, so they find their records under the new name without
        // being touched.
        first->path = copy(archived.c_str());
    }
    if (!EnsureMsgFilePresent(kCurrent)) {
        // The spare is taken when a new file cannot be made, for instance because the disk is
        // full: a rename needs no room for file data. Once used, the spare is made again only by
        // the next OpMsgInit.
        if (rename(inDir(kSpare).c_str(), inDir(kCurrent).c_str()) != 0) {
            ModuleTrace(8, 0, TRACE_ALWAYS, "GiveNewMessagesFile: could not provide a file");
            return false;
        }
        ModuleTrace(9, 0, TRACE_ALWAYS, "GiveNewMessagesFile: used spare file");
    }
    if (!indexFile(inDir(kCurrent), true)) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "GiveNewMessagesFile: failed to index new file");
        return false;
    }
    ModuleTrace(11, 0, TRACE_NORMAL, "GiveNewMessagesFile: created new file");
    return true;
}

/* ---- ids ---- */

/* writeIdFile - the id in decimal through the safe rewrite */
bool writeIdFile(int32_t id) {
    ScopedObject<FileStreamO> stream;
    if (!FileStreamOpen(stream.out(), gIdPath.c_str(), FILE_MODE_UPDATE_CREATE | FILE_MODE_BINARY))
        return false;
    std::string digits = std::to_string(id);
    bool committed = false;
    // The id counts as written only when FileStreamCloseOutput reports 1. A failed write cancels
    // the rewrite instead of completing it with incomplete digits.
    if (FileStreamStartRewrite(stream.p)) {
        if (FileStreamWrite(stream.p, digits.data(), int32_t(digits.size())))
            committed = FileStreamCloseOutput(stream.p) == 1;
        else
            FileStreamCancelRewrite(stream.p);
    }
    // The stream is taken out of its holder so that it is closed explicitly here and not released
    // a second time on return.
    FileStreamO* open = stream.take();
    FileStreamClose(&open);
    return committed;
}

/* readIdFile - the last id issued: 0 when there is no file, -1 when it cannot be read */
int32_t readIdFile() {
    int fd = open(gIdPath.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file is the normal state before the first message and gives 0, so numbering starts
    // at 1. Any other failure gives -1, because starting again at 1 would repeat ids already in
    // use.
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    // Nine characters and the terminator fill the array, and nine digits, at most 999999999,
    // always fit int32_t.
    char text[10] = "";
    ssize_t n = read(fd, text, 9);
    close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    /* Anything but digits would restart the numbering: no id rather than one issued twice. */
    if (end == text || *end != '\0' || value < 0)
        return -1;
    return int32_t(value);
}

/* GetNextOpMsgId - the next id, or 0 when none can be had */
int32_t GetNextOpMsgId() {
    if (gNextId == -1) {
        int32_t last = readIdFile();
        if (last < 0) {
            ModuleTrace(12, 0, TRACE_ALWAYS, "GetNextOpMsgId: failed to read %s", gIdPath.c_str());
            return 0;
        }
        // If the file holds 41, gNextId becomes 42. The code below writes 42 to the file, returns
        // 42 and leaves 43 for the next call, which does not read the file again.
        gNextId = last + 1;
    }
    // The id is written before it is handed out. A process that stops in between loses one number
    // but does not issue it twice. When the write fails gNextId stays as it was, so the next call
    // tries the same id again.
    if (!writeIdFile(gNextId)) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "GetNextOpMsgId: faild to open %s to write", gIdPath.c_str());
        return 0;
    }
    return gNextId++;
}

/* ---- records ---- */

HvOpMsgMemHdrO* newHeader(MsgFileRefO* file, int32_t offset, int32_t status, HvOpMsgO* message) {
    auto* header = make<HvOpMsgMemHdrO>(HV_OP_MSG_MEM_HDR_MAGIC, HV_OP_MSG_MEM_HDR_FORMAT);
    if (header == nullptr)
        return nullptr;
    // The header holds a reference of its own to the file entry and to the message. It therefore
    // stays usable after the entry has left the index, as happens when a deletion removes an
    // emptied file.
    ObjIncRefCount(file);
    header->file = file;
    // The offset is that of the record header, not of the message body. Records never move, so
    // AmmendMsgHdrInFile can go straight back to it later.
    header->offset = offset;
    header->status = status;
    ObjIncRefCount(message);
    header->message = message;
    return header;
}

/* StoreNewOpMsg - the record appended to the current file; its header */
bool StoreNewOpMsg(HvOpMsgO* message, HvOpMsgMemHdrO** out) {
    // The vector starts as zeros, so the deleted byte and the padding need no assignment further
    // down.
    std::vector<uint8_t> record(static_cast<size_t>(kRecordHeaderSize + kMaxMessage));
    // The message is serialised behind the space left for its header, so that one write stores
    // both. This comes before the choice of file because only the length tells whether the current
    // file has room.
    int32_t length = ObjSerializeToMemorySized(message, record.data() + kRecordHeaderSize, kMaxMessage);
    if (length <= 0 || length > kMaxMessage) {
        ModuleTrace(14, 0, TRACE_ALWAYS, "StoreNewOpMsg: message too big to store");
        return false;
    }
    int32_t need = length + kRecordHeaderSize;
    auto* current = gIndex->first != nullptr ? static_cast<MsgFileRefO*>(gIndex->first->item) : nullptr;
    // The sum is made in 64 bits so that it cannot overflow. A record may end exactly at the end
    // of the file: with 523968 bytes used of 524288, a record of 320 bytes still fits and one of
    // 321 starts a new file.
    if (current == nullptr || !headerIsSane(current) ||
        int64_t(current->bytesUsed) + need > current->fileSize) {
        if (!GiveNewMessagesFile()) {
            ModuleTrace(15, 0, TRACE_ALWAYS, "StoreNewOpMsg: could not create required additional file");
            return false;
        }
        ModuleTrace(16, 0, TRACE_NORMAL, "StoreNewOpMsg: created a new messages file");
        current = static_cast<MsgFileRefO*>(gIndex->first->item);
        // An empty file can still be too small when a small "File Size" is set. At 64 kilobytes,
        // 65536 - 36 = 65500 bytes are free, while the largest record needs 65536.
        if (int64_t(current->bytesUsed) + need > current->fileSize) {
            ModuleTrace(17, 0, TRACE_ALWAYS, "StoreNewOpMsg: message does not fit an empty file");
            return false;
        }
    } else {
        ModuleTrace(18, 0, TRACE_NORMAL, "StoreNewOpMsg: fitting message into existing messages file");
    }
    uint8_t* h = record.data();
    hv::PutLe32(h, uint32_t(message->id));
    hv::PutLe32(h + 4, AUD_OPMSG_PENDING);
    hv::PutLe32(h + 12, uint32_t(length));
    hv::PutLe32(h + 16, uint32_t(message->time));
    int fd = open(current->path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        ModuleTrace(19, 0, TRACE_ALWAYS, "StoreNewOpMsg : failed to open %s to write.", current->path);
        return false;
    }
    int32_t offset = current->bytesUsed;
    // The record is written before any count changes. If this write fails, bytesUsed still ends
    // before the record and the next store uses the same offset again.
    if (!writeAll(fd, record.data(), size_t(need), offset)) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "StoreNewOpMsg :  message write failed.");
        close(fd);
        return false;
    }
    // The first time and id are set once, by the first record ever stored. They do not move when
    // that record is deleted, so the id range of a file covers deleted messages too.
    if (current->stored == 0) {
        current->firstTime = message->time;
        current->firstId = message->id;
    }
    current->lastTime = message->time;
    current->lastId = message->id;
    current->outstanding++;
    current->live++;
    current->stored++;
    // A message of 300 bytes needs 320; stored in an empty file it starts at offset 36 and
    // bytesUsed becomes 356, the offset of the next record.
    current->bytesUsed += need;
    // Readers follow only what the header counts, so it is written after the record. The other way
    // round, a stop between the two writes would leave a header counting a record that is not
    // there.
    bool headerOk = writeHeader(fd, current);
    if (close(fd) != 0 || !headerOk) {
        ModuleTrace(21, 0, TRACE_ALWAYS,
                    headerOk ? "StoreNewOpMsg :  header close failed."
                             : "StoreNewOpMsg :  header write failed.");
        return false;
    }
    ModuleTrace(22, 0, TRACE_NORMAL, "StoreNewOpMsg: Stored message %d (%d in file)", int(message->id),
                int(current->stored));
    *out = newHeader(current, offset, AUD_OPMSG_PENDING, message);
    return *out != nullptr;
}

/* AmmendMsgHdrInFile - one record's status (1 to 3) or, with 0, its deleted byte */
bool AmmendMsgHdrInFile(HvOpMsgMemHdrO* header, int fd, int32_t status) {
    MsgFileRefO* file = header->file;
    // Checks that the whole record header lies between the file header and the bytes used before
    // anything is read or overwritten.
    if (header->offset < kHeaderSize || int64_t(header->offset) + kRecordHeaderSize > file->bytesUsed) {
        ModuleTrace(23, 0, TRACE_ALWAYS, "AmmendMsgHdrInFile: seek failed");
        return false;
    }
    uint8_t h[kRecordHeaderSize];
    if (!readAll(fd, h, sizeof h, header->offset)) {
        ModuleTrace(24, 0, TRACE_ALWAYS, "AmmendMsgHdrInFile: read failed");
        return false;
    }
    // The id and time on disk must match the message in memory. If the offset leads to another
    // record, nothing is written, so a wrong offset cannot change someone else's status.
    if (int32_t(hv::GetLe32(h)) != header->message->id ||
        int32_t(hv::GetLe32(h + 16)) != header->message->time) {
        ModuleTrace(25, 0, TRACE_ALWAYS, "AmmendMsgHdrInFile: verification failed");
        return false;
    }
    // Deleting sets only the byte at offset 8 and leaves the status word as it was. The counts in
    // the file entry are not touched here; each caller adjusts them after this returns true.
    if (status == 0)
        h[8] = 1;
    else
        hv::PutLe32(h + 4, uint32_t(status));
    if (!writeAll(fd, h, sizeof h, header->offset)) {
        ModuleTrace(26, 0, TRACE_ALWAYS, "AmmendMsgHdrInFile: write failed");
        return false;
    }
    return true;
}

/* FinishWritingMessageFile - the header copy written and the file closed; an emptied file
 * goes when the index is given */
bool FinishWritingMessageFile(int fd, MsgFileRefO* entry, bool forDeletion) {
    bool ok = true;
    if (!writeHeader(fd, entry)) {
        ModuleTrace(27, 0, TRACE_ALWAYS, "FinishWritingMessageFile: header write failed");
        ok = false;
    }
    // The descriptor is closed even when the header write failed, so the caller must not use it
    // again in either case.
    if (close(fd) != 0) {
        ModuleTrace(28, 0, TRACE_ALWAYS, "FinishWritingMessageFile: close failed");
        ok = false;
    }
    // Only a deletion removes emptied files, and this includes the current one; StoreNewOpMsg
    // makes a new file when it next needs one. The caller must hold a reference to the entry,
    // because leaving the index may drop another.
    if (forDeletion && entry->live == 0) {
        ModuleTrace(29, 0, TRACE_NORMAL, "FinishWritingMessageFile: removing obselete file %s", entry->path);
        unlink(entry->path);
        dropFromIndex(entry);
    }
    return ok;
}

/* FileWalk - the file handling shared by the changes: one file open at a time */
struct FileWalk {
    // Used only to name the calling operation in traces.
    const char* what;
    bool forDeletion;
    MsgFileRefO* entry = nullptr;
    int fd = -1;
    // Once set it stays set, so the operation can report a failure after it has gone on with
    // further messages.
    bool failed = false;

    /* use - the message's file open; false when it cannot be */
    bool use(MsgFileRefO* file) {
        // Consecutive messages of one file share one open and one header write. For messages in
        // files A, A, B the walk opens twice; for A, B, A it opens three times.
        if (file == entry && fd >= 0)
            return true;
        // The previous file is finished before the next is opened, since its changed counts exist
        // only in memory until then.
        if (!finish())
            return false;
        fd = open(file->path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            ModuleTrace(30, 0, TRACE_ALWAYS, "%s: failed to open %s", what, file->path);
            failed = true;
            return false;
        }
        ModuleTrace(31, 0, TRACE_VERBOSE, "%s: opened %s", what, file->path);
        // The walk's own reference keeps the entry valid until finish, even if the message header
        // that named it has been released in the meantime.
        ObjIncRefCount(file);
        entry = file;
        return true;
    }
    bool finish() {
        // Must also be called after the last message: nothing else writes that file's counts or
        // closes its descriptor. Without an open file it does nothing and succeeds.
        if (fd < 0)
            return true;
        bool ok = FinishWritingMessageFile(fd, entry, forDeletion);
        fd = -1;
        ObjRelease(&entry);
        if (!ok)
            failed = true;
        return ok;
    }
};

ListNodeO* outstandingNodeOf(int32_t id) {
    // A linear search by message id. It is needed because an enumeration builds headers of its
    // own, which are not the objects held in this list.
    for (ListNodeO* node = gOutstanding != nullptr ? gOutstanding->first : nullptr; node != nullptr;
         node = node->next)
        if (static_cast<HvOpMsgMemHdrO*>(node->item)->message->id == id)
            return node;
    return nullptr;
}

std::vector<int32_t> idsOf(ListO* ids) {
    // A list of the wrong type gives no ids, and items that are not integers are left out. The
    // order and any duplicates are kept.
    std::vector<int32_t> out;
    for (ListNodeO* node = ObjCheckType(ids, LIST_MAGIC) ? ids->first : nullptr; node != nullptr;
         node = node->next)
        if (ObjCheckType(node->item, OBJ_INTEGER_MAGIC))
            out.push_back(ObjGetInteger(node->item));
    return out;
}

/* ---- enumeration ---- */

MsgFileRefO* entryAfter(ListO* index, MsgFileRefO* entry) {
    // The position is found through the entry itself, so an entry already taken out of the index
    // has no successor and the enumeration would end there.
    ListNodeO* node = nodeOf(index, entry);
    return node != nullptr && node->next != nullptr ? static_cast<MsgFileRefO*>(node->next->item) : nullptr;
}

void setCurrent(OpMsgEnumO* e, MsgFileRefO* entry) {
    // The new reference is taken before the old one is released, so setting the same entry again
    // cannot free it.
    if (entry != nullptr)
        ObjIncRefCount(entry);
    ObjRelease(&e->current);
    e->current = entry;
}

void closeFile(OpMsgEnumO* e) {
    if (e->fd >= 0)
        close(e->fd);
    e->fd = -1;
}

void nextFile(OpMsgEnumO* e) {
    closeFile(e);
    setCurrent(e, entryAfter(e->index, e->current));
}

/* damaged - the open file's part ends with an error */
int32_t damaged(OpMsgEnumO* e, int32_t* error, const char* why) {
    // The trace comes first because nextFile replaces the current entry. A further call would go
    // on with the next file, while the callers here stop at the first 0.
    ModuleTrace(32, 0, TRACE_ALWAYS, "AudEnumOpMsgsNext: %s at offset %d of %s", why, int(e->offset),
                orNull(e->current->path));
    nextFile(e);
    *error = 1;
    return 0;
}

/* openCurrent - what the file callback says of the current entry: 1 go on, 0 end, -1 error */
int openCurrent(OpMsgEnumO* e) {
    int32_t answer =
        e->fileCallback != nullptr ? e->fileCallback(e->cookie, e->current) : AUD_OPMSG_FILE_READ;
    switch (answer) {
    case AUD_OPMSG_FILE_READ:
        ModuleTrace(33, 0, TRACE_VERBOSE, "AudEnumOpMsgsNext: opening %s", e->current->path);
        e->fd = open(e->current->path, O_RDONLY | O_CLOEXEC);
        if (e->fd < 0) {
            ModuleTrace(34, 0, TRACE_ALWAYS, "AudEnumOpMsgsNext: failed to open %s - aborting",
                        e->current->path);
            return -1;
        }
        e->offset = kHeaderSize;
        // A copy of the live count, so a deletion that lowers the entry's count during the
        // enumeration does not shorten it. With 10 stored and 7 live, the file is left after its
        // 7th undeleted record.
        e->recordsLeft = e->current->live;
        return 1;
    case AUD_OPMSG_FILE_SKIP:
        ModuleTrace(35, 0, TRACE_VERBOSE, "AudEnumOpMsgsNext: skipping %s", e->current->path);
        nextFile(e);
        return 1;
    case AUD_OPMSG_FILE_DELETE: {
        ModuleTrace(36, 0, TRACE_NORMAL, "AudEnumOpMsgsNext: deleting %s", e->current->path);
        if (unlink(e->current->path) != 0)
            ModuleTrace(37, 0, TRACE_ALWAYS, "AudEnumOpMsgsNext: failed to delete %s", e->current->path);
        // The entry needs a reference of its own here, because nextFile gives up the one held by
        // the enumeration and the entry is used once more below.
        ScopedObject<MsgFileRefO> gone(e->current);
        ObjIncRefCount(gone.p);
        // The step to the next file comes before the removal from the index; in the other order
        // entryAfter would no longer find the place and the remaining files would be missed.
        nextFile(e);
        if (ListNodeO* node = nodeOf(e->index, gone.p))
            ListRemoveItem(node);
        return 1;
    }
    case AUD_OPMSG_FILE_STOP:
        ModuleTrace(38, 0, TRACE_NORMAL, "AudEnumOpMsgsNext: stopped by file callback");
        // With no current entry left, this call and any later one end without an error.
        setCurrent(e, nullptr);
        return 0;
    default:
        ModuleTrace(39, 0, TRACE_ALWAYS, "AudEnumOpMsgsNext: error value returned from dir filter");
        return -1;
    }
}

/* readBody - the message of the record whose body starts at the offset */
HvOpMsgO* readBody(int fd, int32_t at, int32_t length) {
    // The caller has already checked that length is between 1 and kMaxMessage and that the body
    // ends within the bytes used.
    std::vector<uint8_t> body(static_cast<size_t>(length));
    void* object = nullptr;
    if (!readAll(fd, body.data(), body.size(), at) ||
        !ObjReconstructFromMemorySized(&object, body.data(), length))
        return nullptr;
    // The bytes may hold a valid object of another kind; it is released here and reported like an
    // unreadable body.
    if (!ObjCheckType(object, HV_OP_MSG_MAGIC)) {
        ObjRelease(&object);
        return nullptr;
    }
    return static_cast<HvOpMsgO*>(object);
}

/* ---- outstanding list at start-up ---- */

int32_t outstandingFiles(void*, MsgFileRefO* file) {
    // Relies on the count in the file header, so start-up does not read files whose messages are
    // all historic or deleted.
    return file->outstanding == 0 ? AUD_OPMSG_FILE_SKIP : AUD_OPMSG_FILE_READ;
}

int32_t outstandingRecords(const AudOpMsgRecordT* record, void*) {
    return record->status == AUD_OPMSG_PENDING || record->status == AUD_OPMSG_FLAGGED ? AUD_OPMSG_RECORD_READ
                                                                                      : AUD_OPMSG_RECORD_SKIP;
}

int32_t scanEntry(const char* directory, const char* name, void*) {
    // Eight characters are the length of "messages", so spare_messages, id and tmpmsgs are passed
    // over. The current file is left out because buildIndex has already put it first.
    if (strncmp(name, kCurrent, 8) != 0 || strcmp(name, kCurrent) == 0)
        return 1;
    indexFile(std::string(directory) + "/" + name, false);
    return 1;
}

bool buildIndex() {
    ObjRelease(&gIndex);
    gIndex = ListNewFromPool(MSG_FILE_REF_MAGIC, MemGetDefaultPoolId());
    if (gIndex == nullptr)
        return false;
    // The current file is added at the head and scanEntry adds the archived ones behind it, so the
    // order holds whatever sequence the directory gives.
    indexFile(inDir(kCurrent), true);
    return DirScanDirect(messagesDir().c_str(), scanEntry, nullptr) == 1;
}

bool loadOutstanding() {
    ObjRelease(&gOutstanding);
    gOutstanding = ListNewFromPool(HV_OP_MSG_MEM_HDR_MAGIC, MemGetDefaultPoolId());
    ScopedObject<OpMsgEnumO> e;
    if (gOutstanding == nullptr || !AudEnumOpMsgs(e.out(), outstandingFiles, outstandingRecords, nullptr))
        return false;
    int32_t error = 0;
    HvOpMsgMemHdrO* header = nullptr;
    // Each header belongs to the enumeration only until the next call, which releases it; the list
    // keeps it beyond that.
    while (AudEnumOpMsgsNext(&header, e.p, &error) == 1)
        ListAddLastItem(gOutstanding, header);
    // The holder gives the enumeration up so that AudEnumOpMsgsEnd, which also closes an open
    // file, is the one to release it.
    OpMsgEnumO* end = e.take();
    AudEnumOpMsgsEnd(&end);
    // One unreadable or damaged file with outstanding messages makes this fail, and with it
    // OpMsgInit.
    return error == 0;
}

/* localOnly - the change messages are for processes of this machine, sent directly */
bool localOnly(MsgMessageO* message, const char* what) {
    if (AudMsgIsLocal(message))
        return true;
    ModuleTrace(40, 0, TRACE_ALWAYS, "%s: refused from a source that is not local", what);
    return false;
}

ListO* idListOf(MsgMessageO* message, const char* what) {
    // The source is checked before the body is looked at. The list still belongs to the message,
    // and null tells the handler to do nothing.
    if (!localOnly(message, what))
        return nullptr;
    if (!ObjCheckType(message->body, LIST_MAGIC)) {
        ModuleTrace(41, 0, TRACE_ALWAYS, "%s: could not get object", what);
        return nullptr;
    }
    return static_cast<ListO*>(message->body);
}

/* ---- deletion ---- */

struct DeletionCookie {
    // The callbacks depend on the ascending order: front and back serve as the smallest and
    // largest id still wanted.
    std::vector<int32_t> ids; /* ascending, taken out as found */
};

int32_t DeletionFileCallback(void* cookie, MsgFileRefO* file) {
    auto* c = static_cast<DeletionCookie*>(cookie);
    if (c->ids.empty()) {
        ModuleTrace(42, 0, TRACE_NORMAL, "DeletionFileCallback: empty list passed.");
        return AUD_OPMSG_FILE_STOP;
    }
    // For the ids 5 and 120, a file with ids 1 to 100 is read and one with 200 to 300 is skipped,
    // as 200 is above 120. A file of 50 to 100 is read too, although neither id is in it. An empty
    // file has last id 0 and is skipped.
    if (file->lastId < c->ids.front() || file->firstId > c->ids.back())
        return AUD_OPMSG_FILE_SKIP;
    return AUD_OPMSG_FILE_READ;
}

int32_t DeletionMessageCallback(const AudOpMsgRecordT* record, void* cookie) {
    auto* c = static_cast<DeletionCookie*>(cookie);
    // Ids rise within a file because records are only appended, so nothing wanted can follow an id
    // above the largest one left.
    if (c->ids.empty() || record->id > c->ids.back())
        return AUD_OPMSG_RECORD_END_FILE;
    for (auto it = c->ids.begin(); it != c->ids.end(); ++it) {
        if (*it == record->id) {
            // Taking the id out narrows the range for the following files and ends the walk once
            // no id is left. If an id was given twice, its second copy stays and only delays that
            // end.
            c->ids.erase(it);
            return AUD_OPMSG_RECORD_READ;
        }
        // The ids are ascending, so none after this one can match.
        if (*it > record->id)
            break;
    }
    return AUD_OPMSG_RECORD_SKIP;
}

} // namespace

extern "C" {

ListO* AudOutstandingOpMsgs(void) {
    // This is the store's own list with no reference added for the caller, and it is null before
    // OpMsgInit and after OpMsgCleanup.
    return gOutstanding;
}

int32_t AudOpMsgsChangeCounter(void) {
    return gChangeCounter;
}

/* OpMsgInit - the files made where missing, the index and the outstanding list built */
int32_t OpMsgInit(void) {
    std::string dir = messagesDir();
    if (dir.empty())
        return 0;
    /* The installation need not make the directory: the store makes it when it is missing. */
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        ModuleTrace(43, 0, TRACE_ALWAYS, "OpMsgInit: Cannot create messages directory %s", dir.c_str());
        return 0;
    }
    // A copy found at start-up is left from a backup that did not finish, so it is removed before
    // the store is used.
    std::string backup = inDir(kBackupCopy);
    if (access(backup.c_str(), F_OK) == 0) {
        ModuleTrace(44, 0, TRACE_NORMAL, "Removing temporary operator messages file");
        unlink(backup.c_str());
    }
    if (!EnsureMsgFilePresent(kCurrent)) {
        ModuleTrace(45, 0, TRACE_ALWAYS, "OpMsgInit: Cannot create messages file");
        return 0;
    }
    // The result is not checked: the store can work without a spare, which is needed only when a
    // new file cannot be made.
    EnsureMsgFilePresent(kSpare);
    gIdPath = inDir(kIdFile);
    // Makes the first store after a new start read the id file again.
    gNextId = -1;
    gChangeCounter = 0;
    // The files must exist before the index is built, and the index before the outstanding list,
    // because AudEnumOpMsgs fails while gIndex is null.
    if (!buildIndex()) {
        ModuleTrace(46, 0, TRACE_ALWAYS, "OpMsgInit: failed to index messages files");
        return 0;
    }
    if (!loadOutstanding()) {
        ModuleTrace(47, 0, TRACE_ALWAYS, "OpMsgInit: failed to read outstanding messages");
        return 0;
    }
    return 1;
}

void OpMsgCleanup(void) {
    // hvavp calls this also when start-up ended before OpMsgInit, so both pointers may still be
    // null here.
    ObjRelease(&gOutstanding);
    ObjRelease(&gIndex);
}

int32_t AudEnumOpMsgs(OpMsgEnumO** out, AudOpMsgFileCallbackT fileCallback,
                      AudOpMsgRecordCallbackT messageCallback, void* cookie) {
    if (out == nullptr || gIndex == nullptr)
        return 0;
    auto* e = make<OpMsgEnumO>(OP_MSG_ENUM_MAGIC, OP_MSG_ENUM_FORMAT);
    if (e == nullptr)
        return 0;
    // The enumeration shares the live index instead of a copy, so files dropped or added meanwhile
    // change what it still meets.
    ObjIncRefCount(gIndex);
    e->index = gIndex;
    // 0 is a valid descriptor, so "no file open" has to be set to -1 before anything tests it.
    e->fd = -1;
    e->fileCallback = fileCallback;
    e->messageCallback = messageCallback;
    // Only the pointer is kept: the caller's data must outlive the enumeration.
    e->cookie = cookie;
    setCurrent(e, gIndex->first != nullptr ? static_cast<MsgFileRefO*>(gIndex->first->item) : nullptr);
    *out = e;
    return 1;
}

int32_t AudEnumOpMsgsNext(HvOpMsgMemHdrO** out, OpMsgEnumO* e, int32_t* error) {
    int32_t ignored = 0;
    if (error == nullptr)
        error = &ignored;
    *error = 0;
    if (out != nullptr)
        *out = nullptr;
    if (e == nullptr || out == nullptr) {
        *error = 1;
        return 0;
    }
    ModuleTrace(48, 0, TRACE_VERBOSE, "Entered AudEnumOpMsgsNext");
    // The header handed out by the previous call ends here unless the caller took a reference, so
    // it must not be used after this call.
    ObjRelease(&e->last);
    // Each pass does one of three things: with no file open it asks the file callback, with no
    // live record left it moves to the next file, and otherwise it reads one record. It returns 1
    // with a header, 0 with error 0 at the end, and 0 with error 1 on a failure.
    for (;;) {
        if (e->fd < 0) {
            if (e->current == nullptr)
                return 0;
            int opened = openCurrent(e);
            if (opened <= 0) {
                *error = opened < 0 ? 1 : 0;
                return 0;
            }
            continue;
        }
        if (e->recordsLeft <= 0) {
            nextFile(e);
            continue;
        }
        MsgFileRefO* file = e->current;
        if (int64_t(e->offset) + kRecordHeaderSize > file->bytesUsed)
            return damaged(e, error, "record header beyond the bytes used");
        uint8_t h[kRecordHeaderSize];
        if (!readAll(e->fd, h, sizeof h, e->offset)) {
            ModuleTrace(49, 0, TRACE_ALWAYS, "AudEnumOpMsgsNext: failed to read  message header");
            closeFile(e);
            *error = 1;
            return 0;
        }
        AudOpMsgRecordT record{int32_t(hv::GetLe32(h)), int32_t(hv::GetLe32(h + 4)), h[8],
                               int32_t(hv::GetLe32(h + 12)), int32_t(hv::GetLe32(h + 16))};
        int32_t recordAt = e->offset;
        // The length comes from the file, so it is checked before it sizes a buffer or moves the
        // offset; a zero or negative length would otherwise keep the walk in place or send it
        // backwards.
        if (record.length <= 0 || record.length > kMaxMessage ||
            int64_t(recordAt) + kRecordHeaderSize + record.length > file->bytesUsed)
            return damaged(e, error, "record length beyond the bytes used");
        // The offset moves on before the record is judged, so that every path below continues at
        // the next one. A record at 36 with length 300 puts it at 356.
        e->offset += kRecordHeaderSize + record.length;
        // Deleted records are passed over before the count is lowered, because recordsLeft counts
        // undeleted records only.
        if (record.deleted != 0)
            continue;
        e->recordsLeft--;
        int32_t answer =
            e->messageCallback != nullptr ? e->messageCallback(&record, e->cookie) : AUD_OPMSG_RECORD_READ;
        if (answer == AUD_OPMSG_RECORD_SKIP)
            continue;
        if (answer == AUD_OPMSG_RECORD_END_FILE) {
            nextFile(e);
            continue;
        }
        if (answer != AUD_OPMSG_RECORD_READ) {
            ModuleTrace(50, 0, TRACE_ALWAYS, "AudEnumOpMsgsNext: error value returned from message filter");
            *error = 1;
            return 0;
        }
        // The body is read only once the callback has accepted the record, so skipped records cost
        // one header read each.
        ScopedObject<HvOpMsgO> message(readBody(e->fd, recordAt + kRecordHeaderSize, record.length));
        if (message.p == nullptr) {
            ModuleTrace(51, 0, TRACE_ALWAYS, "AudEnumOpMsgsNext Failed to read message body");
            *error = 1;
            return 0;
        }
        // The enumeration owns this header; the caller gets a borrowed pointer that the next call
        // or AudEnumOpMsgsEnd makes invalid.
        e->last = newHeader(file, recordAt, record.status, message.p);
        if (e->last == nullptr) {
            *error = 1;
            return 0;
        }
        ModuleTrace(52, 0, TRACE_VERBOSE, "AudEnumOpMsgsNext: succeeded");
        *out = e->last;
        return 1;
    }
}

void AudEnumOpMsgsEnd(OpMsgEnumO** enumeration) {
    if (enumeration == nullptr || *enumeration == nullptr)
        return;
    // The descriptor is closed while the enumeration still exists, as an enumeration left early
    // may have a file open.
    closeFile(*enumeration);
    ObjRelease(enumeration);
}

int32_t AudStoreOpMsg(const char* text, void* object1, void* object2, int32_t* id) {
    if (gIndex == nullptr || gOutstanding == nullptr)
        return 0;
    ScopedObject<HvOpMsgO> message(make<HvOpMsgO>(HV_OP_MSG_MAGIC, HV_OP_MSG_FORMAT));
    if (message.p == nullptr)
        return 0;
    // A null text is stored as an empty one.
    message.p->text = copy(text != nullptr ? text : "");
    // The field is set only when a reference could be taken, so the message never points at an
    // object it does not hold.
    if (object1 != nullptr && ObjIncRefCount(object1))
        message.p->object1 = object1;
    if (object2 != nullptr && ObjIncRefCount(object2))
        message.p->object2 = object2;
    message.p->id = GetNextOpMsgId();
    message.p->time = int32_t(TimeNow());
    ScopedObject<HvOpMsgMemHdrO> header;
    if (!StoreNewOpMsg(message.p, header.out())) {
        ModuleTrace(53, 0, TRACE_ALWAYS, "AudHandleOperatorMsgReqMsg: failed to store op message");
        return 0;
    }
    // New messages go to the front, whereas those loaded at start-up were added at the end. This
    // happens only after the file holds the message.
    ListAddFirstItem(gOutstanding, header.p);
    ModuleTrace(54, 0, TRACE_NORMAL, "Operator message %d stored", int(message.p->id));
    gChangeCounter++;
    if (id != nullptr)
        *id = message.p->id;
    return 1;
}

int32_t AudHandleDeleteOpMsgs(ListO* ids) {
    DeletionCookie cookie{idsOf(ids)};
    // DeletionFileCallback and DeletionMessageCallback both need ascending ids.
    std::sort(cookie.ids.begin(), cookie.ids.end());
    ScopedObject<OpMsgEnumO> e;
    if (!AudEnumOpMsgs(e.out(), DeletionFileCallback, DeletionMessageCallback, &cookie))
        return 0;
    // True lets the walk remove files that this deletion leaves without live messages.
    FileWalk walk{"AudHandleDeleteOpMsgs", true};
    int32_t error = 0;
    HvOpMsgMemHdrO* header = nullptr;
    while (AudEnumOpMsgsNext(&header, e.p, &error) == 1) {
        ModuleTrace(55, 0, TRACE_VERBOSE, "AudHandleDeleteOpMsgs: flagging message header ID %d",
                    int(header->message->id));
        /* The enumeration's own descriptor reads; the walk's writes the same file. */
        if (!walk.use(header->file) || !AmmendMsgHdrInFile(header, walk.fd, 0))
            continue;
        ModuleTrace(56, 0, TRACE_NORMAL, "AudHandleDeleteOpMsgs: deleted %d", int(header->message->id));
        // These counts belong to the entry shared with the index; the walk writes them to the file
        // when it finishes with it. Only live and one of the other two go down, while stored and
        // bytesUsed stay because the record keeps its place.
        header->file->live--;
        if (header->status == AUD_OPMSG_PENDING || header->status == AUD_OPMSG_FLAGGED)
            header->file->outstanding--;
        else
            header->file->historic--;
        gChangeCounter++;
        // Found by id, since this header is the enumeration's own. Historic messages are not in
        // the list and give null.
        if (ListNodeO* node = outstandingNodeOf(header->message->id))
            ListRemoveItem(node);
    }
    // The enumeration closes its descriptor before the walk finishes the last file and possibly
    // removes it. Earlier files are finished only when the walk moves to another file, by which
    // time the enumeration is past them and no longer needs their place in the index.
    OpMsgEnumO* end = e.take();
    AudEnumOpMsgsEnd(&end);
    walk.finish();
    if (error != 0)
        ModuleTrace(57, 0, TRACE_ALWAYS, "AudHandleDeleteOpMsgs: enumeration failed");
    return error == 0 && !walk.failed ? 1 : 0;
}

int32_t AudHandleHistorizeOpMsgs(ListO* ids) {
    FileWalk walk{"AudHandleHistorizeOpMsgs", false};
    for (int32_t id : idsOf(ids)) {
        ModuleTrace(58, 0, TRACE_VERBOSE, "AudHandleHistorizeOpMsgs: historizing message %d", int(id));
        // Only pending and flagged messages can become historic, so the outstanding list is enough
        // and no file is searched. Unknown, deleted or already historic ids are skipped without an
        // error.
        ListNodeO* node = outstandingNodeOf(id);
        if (node == nullptr)
            continue;
        auto* header = static_cast<HvOpMsgMemHdrO*>(node->item);
        if (!walk.use(header->file))
            break;
        if (!AmmendMsgHdrInFile(header, walk.fd, AUD_OPMSG_HISTORIC))
            continue;
        ModuleTrace(59, 0, TRACE_NORMAL, "AudHandleHistorizeOpMsgs: historized %d", int(id));
        // The message moves from one count to the other; live stays the same because it is not
        // deleted.
        header->file->outstanding--;
        header->file->historic++;
        gChangeCounter++;
        // Last, because the header may go with its node and is used until here. The file entry
        // remains valid for the walk, which has its own reference.
        ListRemoveItem(node);
    }
    walk.finish();
    return walk.failed ? 0 : 1;
}

int32_t AudToggleOpMsgs(ListO* ids, int32_t flag) {
    FileWalk walk{"AudToggleOpMsgs", false};
    // Any value of flag but 0 means flagged.
    int32_t status = flag ? AUD_OPMSG_FLAGGED : AUD_OPMSG_PENDING;
    for (int32_t id : idsOf(ids)) {
        ModuleTrace(60, 0, TRACE_VERBOSE, "AudToggleOpMsgs: flagging message %d", int(id));
        ListNodeO* node = outstandingNodeOf(id);
        if (node == nullptr)
            continue;
        auto* header = static_cast<HvOpMsgMemHdrO*>(node->item);
        if (!walk.use(header->file))
            break;
        if (!AmmendMsgHdrInFile(header, walk.fd, status))
            continue;
        ModuleTrace(61, 0, TRACE_NORMAL,
                    flag ? "AudToggleOpMsgs: flagged %d" : "AudToggleOpMsgs: unflagged %d", int(id));
        // The copy in memory changes only after the file did. No count changes, since pending and
        // flagged messages are both outstanding.
        header->status = status;
        gChangeCounter++;
    }
    walk.finish();
    return walk.failed ? 0 : 1;
}

int32_t AudDeleteAllOpMsgs(void) {
    if (gIndex == nullptr)
        return 0;
    int32_t result = 1;
    // Only indexed message files are removed. The id file stays, so later messages continue the
    // numbering, and so does the spare.
    for (ListNodeO* node = gIndex->first; node != nullptr; node = node->next) {
        const char* path = static_cast<MsgFileRefO*>(node->item)->path;
        if (unlink(path) != 0) {
            ModuleTrace(62, 0, TRACE_ALWAYS, "AudDeleteAllOpMsgs: failed to delete %s", path);
            result = 0;
        }
    }
    // The index is emptied even when a file could not be deleted, and the result tells of it. The
    // next store finds no first entry and has GiveNewMessagesFile provide a file.
    ListReleaseAll(gIndex);
    gChangeCounter++;
    if (gOutstanding != nullptr)
        ListReleaseAll(gOutstanding);
    return result;
}

int32_t AudSetOpMsgsBackupState(int32_t state) {
    std::string file = inDir(kCurrent);
    std::string copyPath = inDir(kBackupCopy);
    // Covers the current file only, not the archived ones. The test for an empty path catches an
    // unknown home directory.
    return !file.empty() && AudBackupStateForFile(state, file.c_str(), copyPath.c_str()) ? 1 : 0;
}

/* AudHandleOperatorMsgReqMsg - AUD_OPERATOR_MSG_REQ_MSG (4064): store a new message */
int32_t AudHandleOperatorMsgReqMsg(MsgMessageO* message, void*) {
    if (!localOnly(message, "AudHandleOperatorMsgReqMsg"))
        return eMsgWaitResultHandled;
    // The cast alone reads nothing; no field is used until the type check below has passed.
    auto* request = static_cast<HvOpMsgReqO*>(message->body);
    if (!ObjCheckType(request, HV_OP_MSG_REQ_MAGIC)) {
        ModuleTrace(63, 0, TRACE_ALWAYS, "AudHandleOperatorMsgReqMsg: could not get object");
        return eMsgWaitResultHandled;
    }
    // The new id is not asked for and the result is not passed back, so a failed store shows only
    // in the trace.
    AudStoreOpMsg(request->text, request->object1, request->object2, nullptr);
    return eMsgWaitResultHandled;
}

int32_t AudHandleDeleteOpMsgsMsg(MsgMessageO* message, void*) {
    if (ListO* ids = idListOf(message, "AudHandleDeleteOpMsgs"))
        AudHandleDeleteOpMsgs(ids);
    return eMsgWaitResultHandled;
}

int32_t AudHandleHistorizeOpMsgsMsg(MsgMessageO* message, void*) {
    if (ListO* ids = idListOf(message, "AudHandleHistorizeOpMsgs"))
        AudHandleHistorizeOpMsgs(ids);
    return eMsgWaitResultHandled;
}

int32_t AudHandleFlagOpMsgsMsg(MsgMessageO* message, void*) {
    if (ListO* ids = idListOf(message, "AudToggleOpMsgs"))
        AudToggleOpMsgs(ids, 1);
    return eMsgWaitResultHandled;
}

int32_t AudHandleUnflagOpMsgsMsg(MsgMessageO* message, void*) {
    if (ListO* ids = idListOf(message, "AudToggleOpMsgs"))
        AudToggleOpMsgs(ids, 0);
    return eMsgWaitResultHandled;
}

} /* extern "C" */
