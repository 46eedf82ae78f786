/*
 * NAME
 *      repsrecs - s-record blocks over a data channel: sender, receiver and index values
 *
 * DESCRIPTION
 *      The byte layout of a block is in repsrecs.h. A send and a receive each live in a
 *      context object that their wait handlers hold as cookie (one reference each); the
 *      starting function drops its own reference, so a context goes with its last handler.
 *      One data block moves per turn; the next turn's self-message is sent only at the end
 *      of a turn, so a transfer never runs two turns at once.
 *
 *      The parser never trusts a length from the stream: a record length outside
 *      [4, record limit] or a block info length outside [8, info limit] sends it to state 3
 *      (skip to the next block) before the scratch area is grown, and every copy into the
 *      scratch area is bounded by the size it was grown to.
 *
 * DIAGNOSTICS
 *      Problems inside a block never end a receive; they skip the block. A failed data
 *      channel ends the transfer with its callback given 0.
 */
#include "reports/repsrecs.h"

#include <endian.h>
#include <string.h>

#include <algorithm>

#include "core/cfg.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objserial.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

// Moves blocks of s-records across a data channel, one data block at a time. When sending,
// nextSource pulls files or memory buffers from a callback, and sendOneBlock cuts them into data
// blocks without regard to record borders. When receiving, onReceiveTurn hands the data to
// RepSRecordsParseBuffer, a state machine that keeps its place in the context and gathers split
// pieces in the scratch area. A data block of 0 bytes ends the transfer; the receiver answers with
// a closed message, and the sender holds its channel until that comes or a timer runs out.
HV_TRACE_MODULE("REPSRECS")

namespace {

using hv::ScopedObject;

// The flag is inverted: sendOneBlock writes 0 for a data block that starts an s-record block and 1
// for one that continues it, and onReceiveTurn tests for 0.
constexpr int32_t kFlagNewBlock = 7; /* flag byte 7 of the data block head */
constexpr int32_t kCloseWaitSeconds = 120;
constexpr int32_t kDefaultLimit = 16 * 1024 * 1024;

// Both limits are shared by all receives and are read for each length met, so a change takes
// effect in the middle of a running receive. The default is 16 * 1024 * 1024 = 16777216 bytes.
int32_t gMaxRecord = kDefaultLimit;
int32_t gMaxInfo = kDefaultLimit;
int32_t gSendCounter = 0;    /* ids of sends */
int32_t gReceiveCounter = 0; /* ids of receives */

template <typename T> T* addRef(T* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    return object;
}

const char* kindName(const void* object) {
    uint32_t magic = 0;
    return ObjGetMagic(object, &magic) == 1 ? ObjNameFromMagic(magic) : nullptr;
}

// Copies the bytes out first because the address may have no alignment. A value of 2^31 or more
// comes out negative and so falls to the lower bounds in infoLengthOk and recordLengthOk. The hex
// bytes 30 00 00 00 give 48.
int32_t le32(const void* bytes) {
    uint32_t v = 0;
    memcpy(&v, bytes, 4);
    return int32_t(le32toh(v));
}

void putLe32(void* bytes, int32_t value) {
    uint32_t v = htole32(uint32_t(value));
    memcpy(bytes, &v, 4);
}

uint8_t* payload(void* block) {
    return static_cast<uint8_t*>(block) + DATA_BLOCK_HEADER_AREA;
}

uint8_t* flags(void* block) {
    return static_cast<uint8_t*>(block) + DATA_BLOCK_FLAGS_AT;
}

/* ======================= Parser ======================= */

/* growScratch - a larger zero-filled scratch area keeping its first keep bytes */
bool growScratch(RepSRecordsReceiveContextO* c, int32_t size, int32_t keep) {
    // The area is never made smaller, so a size that already fits leaves its bytes as they are. On
    // failure the old area is untouched, because it is freed after the new one has been filled.
    if (size <= c->scratch.size)
        return true;
    void* fresh = MemTryAllocateFromPool(size, MemGetDefaultPoolId());
    if (fresh == nullptr)
        return false;
    memset(fresh, 0, size_t(size));
    if (keep >= 1 && keep <= c->scratch.size)
        memcpy(fresh, c->scratch.data, size_t(keep));
    MemFree(&c->scratch.data);
    c->scratch.data = fresh;
    c->scratch.size = size;
    return true;
}

/* toScratch - appends bytes behind what the scratch area holds (never past its size) */
void toScratch(RepSRecordsReceiveContextO* c, const uint8_t* bytes, int32_t count) {
    count = std::min(count, c->scratch.size - c->scratchCount);
    if (count > 0) {
        memcpy(static_cast<uint8_t*>(c->scratch.data) + c->scratchCount, bytes, size_t(count));
        c->scratchCount += count;
    }
}

void closeDump(RepSRecordsReceiveContextO* c) {
    if (c->dumpStream != nullptr)
        FileStreamClose(&c->dumpStream);
}

// The length counts the 8 head bytes themselves, so 8 stands for an info object of no bytes; that
// passes here and is refused in rebuildInfo.
bool infoLengthOk(int32_t total) {
    return total >= 8 && total <= gMaxInfo;
}

// The length counts its own 4 bytes, so 4 is a record with nothing behind its length.
bool recordLengthOk(int32_t length) {
    return length >= 4 && length <= gMaxRecord;
}

/* rebuildInfo - the block info object from its serialised bytes: 1 rebuilt, 0 failed,
 * 2 of another kind (its name in kind) */
int32_t rebuildInfo(RepSRecordsReceiveContextO* c, const uint8_t* bytes, int32_t size, const char** kind) {
    void* object = nullptr;
    if (size < 1 || ObjReconstructFromMemorySized(&object, bytes, size) < 0 || object == nullptr) {
        ObjRelease(&object);
        return 0;
    }
    if (!ObjCheckType(object, REP_SRECORDS_INFO_MAGIC)) {
        *kind = kindName(object);
        ObjRelease(&object);
        return 2;
    }
    // The old info is replaced once the new object has proved to be of the right kind; on the
    // results 0 and 2 it is left alone.
    ObjRelease(&c->info);
    c->info = static_cast<RepSRecordsInfoO*>(object);
    return 1;
}

const char* tableOf(RepSRecordsReceiveContextO* c) {
    return c->info != nullptr && c->info->table != nullptr ? c->info->table : "(null)";
}

/* newBlockStep - asks the caller what to do with the block whose info was just rebuilt */
void newBlockStep(RepSRecordsReceiveContextO* c) {
    // Answer 1 parses the records, 5 writes the raw block to the file named in dumpName, and any
    // other value skips the block. With no callback the block is parsed. The context keeps the
    // name and frees it before the next question, so the callback must hand over one that MemFree
    // can take.
    MemFree(&c->dumpName);
    int32_t answer = c->newBlock != nullptr ? c->newBlock(c->info, c->cookie, &c->dumpName) : 1;
    if (answer == 1) {
        c->state = eRepSRecNewObject;
        c->dump = 0;
        return;
    }
    if (answer == 5) {
        c->dump = 1;
        if (c->dumpName != nullptr &&
            FileStreamOpen(&c->dumpStream, c->dumpName, FILE_MODE_WRITE | FILE_MODE_BINARY) == 1) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Will dump s-record block to file ('%s')", c->dumpName);
            c->state = eRepSRecDumping;
        } else {
            ModuleTrace(2, 1, TRACE_ALWAYS,
                        "Failed to open s-records dump file, so ignore rest of block ('%s')",
                        c->dumpName != nullptr ? c->dumpName : "(null)");
            c->state = eRepSRecError;
        }
        return;
    }
    ModuleTrace(3, 1, TRACE_NORMAL, "New block callback has instructed abort of s-records receive");
    // This gives up the current block and no more: the next data block flagged as a start resets
    // the state and asks the callback again.
    c->state = eRepSRecError;
}

/* dumpEarlier - the bytes of the block that came in earlier data blocks start the dump */
void dumpEarlier(RepSRecordsReceiveContextO* c, int32_t earlier, const char* where) {
    // A dump file holds the block from its first byte, info head included. When the info came in
    // pieces, the bytes of earlier data blocks lie at the start of the scratch area and are
    // written here; RepSRecordsParseBuffer then adds the current data block whole. If 5 bytes came
    // before and 100 come now, 5 are written here and 100 there.
    if (c->state != eRepSRecDumping)
        return;
    if (earlier <= 0 || FileStreamWrite(c->dumpStream, c->scratch.data, earlier) == 1) {
        ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Wrote %ld previous buff bytes at start of dump file in %s",
                    long(earlier), where);
        return;
    }
    ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to %ld previous buffer bytes to file in %s", long(earlier),
                where);
    c->state = eRepSRecError;
}

/* startBlock - a data block whose flag says a new s-record block starts in it */
void startBlock(RepSRecordsReceiveContextO* c, const uint8_t* data, int32_t n, int32_t& p) {
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Start of new block of records received on data channel");
    // Drops what is left from the block before, even one that was cut short. The error state is
    // set at the start so that an early return skips the block; the paths that can go on set
    // another state.
    c->missingLength = 0;
    c->missingBody = 0;
    c->scratchCount = 0;
    c->state = eRepSRecError;
    c->dump = 0;
    ObjRelease(&c->info);
    closeDump(c);
    // Fewer than 8 bytes do not make a whole head. p stays 0, and RepSRecordsParseBuffer calls
    // splitInfoHead for the same data block, which stores what is there.
    if (n < 8) {
        ModuleTrace(7, 0, TRACE_LIBVERBOSE, "Detected split info obj header in new block buffer of %ld bytes",
                    long(n));
        if (growScratch(c, 8, 0)) {
            c->state = eRepSRecSplitInfoHead;
            c->infoSize = 0;
        }
        return;
    }
    int32_t total = le32(data);
    if (!infoLengthOk(total)) {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Bad block info length %ld. Ignore this block.", long(total));
        return;
    }
    int32_t size = total - 8;
    ModuleTrace(9, 0, TRACE_LIBVERBOSE, "Info obj size is %ld bytes", long(size));
    // Example: a length of 48 gives size 40. With n = 30 the 8 head bytes go to the scratch area
    // here, splitInfo appends the 22 that follow in the same call and then waits for 18 more.
    if (n < size + 8) {
        ModuleTrace(10, 0, TRACE_LIBVERBOSE, "Detected split info object in new block buffer of %ld bytes",
                    long(n));
        if (!growScratch(c, 8, 0))
            return;
        toScratch(c, data, 8);
        c->state = eRepSRecSplitInfo;
        c->infoSize = size;
        p = 8;
        return;
    }
    const char* kind = nullptr;
    int32_t rebuilt = rebuildInfo(c, data + 8, size, &kind);
    if (rebuilt == 0) {
        ModuleTrace(
            11, 1, TRACE_ALWAYS,
            "Failed to reconstruct srecords block info object at start of new block. Ignore this block.");
        return;
    }
    if (rebuilt == 2) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "SRecords info object of wrong type. Is a '%s'. Ignore this block.",
                    kind != nullptr ? kind : "(null)");
        return;
    }
    p = size + 8;
    ModuleTrace(13, 0, TRACE_LIBNORMAL,
                "Succesfully reconstructed srecords block info object for new block. Records for table '%s'",
                tableOf(c));
    newBlockStep(c);
}

/* splitInfoHead - state 6: more bytes of the 8-byte head of the block info */
void splitInfoHead(RepSRecordsReceiveContextO* c, const uint8_t* data, int32_t n, int32_t& p,
                   int32_t earlier) {
    int32_t count = std::min(8 - c->scratchCount, n - p);
    ModuleTrace(14, 0, TRACE_LIBVERBOSE, "Copy %ld split info obj header bytes to offset %ld in scratch area",
                long(count), long(c->scratchCount));
    toScratch(c, data + p, count);
    p += count;
    if (c->scratchCount < 8) {
        ModuleTrace(15, 0, TRACE_LIBVERBOSE, "Still waiting for %ld info obj header bytes from future buffer",
                    long(8 - c->scratchCount));
        return;
    }
    int32_t total = le32(c->scratch.data);
    if (!infoLengthOk(total)) {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Bad block info length %ld. Ignore this block.", long(total));
        c->state = eRepSRecError;
        return;
    }
    c->infoSize = total - 8;
    ModuleTrace(16, 0, TRACE_LIBVERBOSE,
                "Now have the whole info object header of %ld bytes. Info object size is %ld bytes", 8L,
                long(c->infoSize));
    // The object goes on in a later data block. scratchCount is 8 at this point, which tells
    // splitInfo, called next on the same data, to enlarge the area.
    if (n - p < c->infoSize) {
        ModuleTrace(
            17, 0, TRACE_LIBVERBOSE,
            "Whole of block info not in current buffer after completing split block info object header. "
            "%ld bytes left in buffer, object of %ld bytes. Go to split object state.",
            long(n - p), long(c->infoSize));
        c->state = eRepSRecSplitInfo;
        return;
    }
    const char* kind = nullptr;
    int32_t rebuilt = rebuildInfo(c, data + p, c->infoSize, &kind);
    if (rebuilt != 1) {
        if (rebuilt == 0)
            ModuleTrace(
                18, 1, TRACE_ALWAYS,
                "Failed to reconstruct srecords block info object at after completing split block info "
                "header. Ignore this block.");
        else
            ModuleTrace(
                19, 1, TRACE_ALWAYS,
                "Failed to reconstruct Wholly in buffer srecords info object after completing split block "
                "info object header is of wrong type. Is a '%s'. Ignore this block.",
                kind != nullptr ? kind : "(null)");
        c->state = eRepSRecError;
        return;
    }
    p += c->infoSize;
    ModuleTrace(
        20, 0, TRACE_LIBNORMAL,
        "Succesfully reconstructed wholly in buffer srecords block info object after completing split "
        "block info object header. Records for table '%s'",
        tableOf(c));
    newBlockStep(c);
    dumpEarlier(c, earlier, "split info obj header / wholly in buffer info obj case");
    c->scratchCount = 0;
}

/* splitInfo - state 5: more bytes of the block info object */
void splitInfo(RepSRecordsReceiveContextO* c, const uint8_t* data, int32_t n, int32_t& p, int32_t earlier) {
    int32_t whole = c->infoSize + 8;
    // A count of 8 means that just the head has been stored. Growing now keeps those 8 bytes and
    // makes room for the whole object, so the copies below are not cut off by the clamp in
    // toScratch.
    if (c->scratchCount == 8 && !growScratch(c, whole, 8)) {
        c->state = eRepSRecError;
        return;
    }
    int32_t count = std::min(whole - c->scratchCount, n - p);
    ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Copy %ld split info object bytes to offset %ld in scratch area",
                long(count), long(c->scratchCount));
    toScratch(c, data + p, count);
    p += count;
    if (c->scratchCount < whole) {
        ModuleTrace(22, 0, TRACE_LIBVERBOSE,
                    "Still need %ld bytes of a block info object. Wait for next buffer",
                    long(whole - c->scratchCount));
        return;
    }
    const char* kind = nullptr;
    int32_t rebuilt = rebuildInfo(c, static_cast<uint8_t*>(c->scratch.data) + 8, c->infoSize, &kind);
    if (rebuilt != 1) {
        if (rebuilt == 0)
            ModuleTrace(23, 1, TRACE_ALWAYS,
                        "Failed to reconstruct buffer-split srecords block info object. Ignore this block.");
        else
            ModuleTrace(
                24, 1, TRACE_ALWAYS,
                "Split buffer srecords info objectafter completing split block info object header is of "
                "wrong type. Is a '%s'. Ignore this block.",
                kind != nullptr ? kind : "(null)");
        c->state = eRepSRecError;
        return;
    }
    ModuleTrace(25, 0, TRACE_LIBNORMAL,
                "Succesfully reconstructed split-buffer srecords block info object. Records for table '%s'",
                tableOf(c));
    newBlockStep(c);
    dumpEarlier(c, earlier, "split info object case");
    c->scratchCount = 0;
}

/* handRecord - one whole s-record to the caller: true when accepted */
bool handRecord(RepSRecordsReceiveContextO* c, const uint8_t* bytes, int32_t length) {
    // The count includes records that the callback refuses. With no callback a record counts as
    // accepted. The bytes include the 4 length bytes and lie in the data block or the scratch
    // area, both used again later, so a callback must copy what it wants to keep.
    c->records++;
    return c->record == nullptr || c->record(bytes, length, c->cookie) == 1;
}

/* recordLoop - cuts the rest of the data block into s-records */
void recordLoop(RepSRecordsReceiveContextO* c, const uint8_t* data, int32_t n, int32_t& p) {
    for (;;) {
        // Each round handles one record or one missing piece, and p moves on by what was used. The
        // state is left as it stands when the data runs out, so the next data block can pick up in
        // the middle of a record.
        int32_t r = n - p;
        if (r == 0) {
            ModuleTrace(26, 0, TRACE_LIBVERBOSE, "No bytes left in buffer. Wait for next buffer.");
            return;
        }
        if (c->state == eRepSRecNewObject) {
            // Example: 3 bytes left go to the scratch area and missingLength becomes 1. p is not
            // moved, as the loop ends here and the next data block starts with a p of its own.
            if (r < 4) {
                if (!growScratch(c, 4, 0)) {
                    c->state = eRepSRecError;
                    return;
                }
                c->scratchCount = 0;
                toScratch(c, data + p, r);
                ModuleTrace(27, 0, TRACE_LIBVERBOSE, "Split header in buffer (%ld of %ld bytes)", long(r),
                            4L);
                c->missingLength = 4 - r;
                c->state = eRepSRecSplitHeader;
                return;
            }
            int32_t length = le32(data + p);
            // Checked before the length is used to allocate or to move on. Without a usable length
            // the next record cannot be found, so the rest of the block is given up.
            if (!recordLengthOk(length)) {
                ModuleTrace(28, 1, TRACE_ALWAYS, "Bad s-record length %ld. Skip rest of block.",
                            long(length));
                c->state = eRepSRecError;
                return;
            }
            // Example: length 100 with 60 bytes left stores 60, head included, and sets
            // missingBody to 40.
            if (r < length) {
                if (!growScratch(c, length, 0)) {
                    c->state = eRepSRecError;
                    return;
                }
                c->scratchCount = 0;
                toScratch(c, data + p, r);
                c->missingBody = length - r;
                c->state = eRepSRecSplitBody;
                ModuleTrace(29, 0, TRACE_LIBVERBOSE,
                            "Whole header but split body in buffer. Need %ld more body bytes",
                            long(c->missingBody));
                return;
            }
            if (!handRecord(c, data + p, length)) {
                ModuleTrace(30, 1, TRACE_NORMAL,
                            "Callback failed to process wholly in buffer object of %ld bytes. Skip block.",
                            long(length));
                c->state = eRepSRecError;
                return;
            }
            p += length;
            continue;
        }
        if (c->state == eRepSRecSplitHeader) {
            // A length is put together from two data blocks at most. When this one holds some
            // bytes but fewer than are missing, the block is skipped.
            if (r < c->missingLength) {
                ModuleTrace(
                    31, 1, TRACE_ALWAYS,
                    "Error - only %ld of %ld remaining split header bytes in buffer. Skip rest of block.",
                    long(r), long(c->missingLength));
                c->state = eRepSRecError;
                return;
            }
            toScratch(c, data + p, c->missingLength);
            p += c->missingLength;
            c->missingLength = 0;
            int32_t length = le32(c->scratch.data);
            // The 4 length bytes are already in the area and belong to the record handed out, so
            // they are kept when it grows. The length test has to stand in front, as it bounds the
            // allocation.
            if (!recordLengthOk(length) || !growScratch(c, length, 4)) {
                ModuleTrace(28, 1, TRACE_ALWAYS, "Bad s-record length %ld. Skip rest of block.",
                            long(length));
                c->state = eRepSRecError;
                return;
            }
            c->missingBody = length - 4;
            c->state = eRepSRecSplitBody;
            ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Got remaining header bytes, now try for body of %ld bytes",
                        long(length));
            continue;
        }
        if (c->state == eRepSRecSplitBody) {
            if (r < c->missingBody) {
                toScratch(c, data + p, r);
                p += r;
                c->missingBody -= r;
                ModuleTrace(33, 0, TRACE_LIBVERBOSE, "Copy %ld more bytes of still incomplete record body",
                            long(r));
                return;
            }
            ModuleTrace(34, 0, TRACE_LIBVERBOSE, "Got %ld remaining bytes of split body",
                        long(c->missingBody));
            toScratch(c, data + p, c->missingBody);
            p += c->missingBody;
            c->missingBody = 0;
            // scratchCount equals the record length now: the part stored earlier plus the missing
            // rest, such as 60 + 40 = 100.
            if (handRecord(c, static_cast<const uint8_t*>(c->scratch.data), c->scratchCount)) {
                ModuleTrace(35, 0, TRACE_LIBVERBOSE,
                            "Callback processed split record OK. Continue processing buffer.");
                c->state = eRepSRecNewObject;
            } else {
                ModuleTrace(36, 1, TRACE_NORMAL,
                            "Callback failed to store split record of %ld total bytes. Skip rest of block.",
                            long(c->scratchCount));
                c->state = eRepSRecError;
            }
            c->scratchCount = 0;
            continue;
        }
        ModuleTrace(37, 0, TRACE_LIBVERBOSE, "State error. Wait for start of next block...");
        return;
    }
}

} // namespace

extern "C" {

void RepSetSRecordsLimits(int32_t maxRecord, int32_t maxInfo) {
    if (maxRecord > 0)
        gMaxRecord = maxRecord;
    if (maxInfo > 0)
        gMaxInfo = maxInfo;
}

int32_t RepSRecordsReceiveContextCreate(RepSRecordsReceiveContextO** out, RepSRecNewBlockT newBlock,
                                        RepSRecRecordT record, RepSRecEndT end, void* cookie) {
    if (out == nullptr || !ObjCreate(out, RepSRecordsReceiveContextO, REP_SRECORDS_RECEIVE_CONTEXT_MAGIC,
                                     REP_SRECORDS_RECEIVE_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return 0;
    (*out)->newBlock = newBlock;
    (*out)->record = record;
    (*out)->end = end;
    (*out)->cookie = cookie != nullptr ? addRef(cookie) : nullptr;
    return 1;
}

// Feeds one data block to the parser and needs no channel for it. Data blocks must come in order,
// since the context holds the state between calls. A null context, a negative size, or null bytes
// with a size above 0 make the call do nothing.
void RepSRecordsParseBuffer(RepSRecordsReceiveContextO* c, int32_t newBlock, const void* bytes, int32_t n) {
    if (c == nullptr || n < 0 || (n > 0 && bytes == nullptr))
        return;
    const auto* data = static_cast<const uint8_t*>(bytes);
    int32_t p = 0;
    // Taken before anything is added: in the two split info states it is the number of info bytes
    // from earlier data blocks, which dumpEarlier needs. A new block has none, so it is set back
    // to 0 after startBlock.
    int32_t earlier = c->scratchCount;
    if (newBlock) {
        startBlock(c, data, n, p);
        earlier = 0;
    }
    // These two tests are separate and in this order because one data block can finish the head
    // and also hold part of the object, in which case splitInfoHead changes the state for the
    // second test.
    if (c->state == eRepSRecSplitInfoHead)
        splitInfoHead(c, data, n, p, earlier);
    if (c->state == eRepSRecSplitInfo)
        splitInfo(c, data, n, p, earlier);
    switch (c->state) {
    case eRepSRecError:
        ModuleTrace(38, 0, TRACE_LIBVERBOSE, "In error state, skip (rest of) buffer");
        return;
    case eRepSRecSplitInfo:
    case eRepSRecSplitInfoHead:
        return;
    case eRepSRecDumping:
        // Written from offset 0 and not from p, so that the info at the start of the block is in
        // the dump as well.
        if (FileStreamWrite(c->dumpStream, data, n) == 1 || n == 0) {
            ModuleTrace(39, 0, TRACE_LIBVERBOSE, "Wrote %ld byte buffer to dump file", long(n));
        } else {
            ModuleTrace(40, 1, TRACE_ALWAYS,
                        "Failed to write %ld byte buffer to dump file - go to block error state", long(n));
            c->state = eRepSRecError;
        }
        return;
    default:
        recordLoop(c, data, n, p);
    }
}

/* ======================= Index values ======================= */

int32_t RepGetSRecordsIndexSize(int32_t indexType) {
    // Both supported types take 4 bytes; a size of 0 tells the caller that the type is not
    // supported.
    if (indexType == 0 || indexType == 13)
        return 4;
    ModuleTrace(41, 1, TRACE_ALWAYS, "Bad index type");
    return 0;
}

void RepCreateIndexObject(ObjIntegerO** out, int32_t indexType) {
    if (indexType != 0 && indexType != 13) {
        ModuleTrace(42, 1, TRACE_ALWAYS, "UNSUPPORTED");
        return;
    }
    if (out != nullptr)
        *out = ObjIntegerNew(0);
}

void RepEncodeRecordIndex(const void* bytes, ObjIntegerO* index, int32_t indexType) {
    if (indexType != 0 && indexType != 13) {
        ModuleTrace(43, 1, TRACE_ALWAYS, "UNSUPPORTED");
        return;
    }
    if (bytes != nullptr && index != nullptr)
        index->value = le32(bytes);
}

/* ======================= Writing blocks ======================= */

int32_t RepSRecordsInfoBytes(void** out, int32_t* size, const char* table, ListO* fields) {
    // Builds what startBlock expects at the start of a block: 4 bytes of total length, 4 zero
    // bytes, then the serialised object. A body of 40 bytes gives a length field and *size of 48.
    // On success the buffer passes to the caller; on failure *out and *size are not written.
    if (out == nullptr || size == nullptr)
        return 0;
    ScopedObject<RepSRecordsInfoO> info;
    if (!ObjCreate(info.out(), RepSRecordsInfoO, REP_SRECORDS_INFO_MAGIC, REP_SRECORDS_INFO_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    info.p->table = StrDuplicateIntoPool(table != nullptr ? table : "", MemGetDefaultPoolId());
    info.p->fields = fields != nullptr ? static_cast<ListO*>(addRef(fields)) : nullptr;
    int32_t body = ObjSerializedSize(info.p);
    if (body <= 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(MemAllocateFromPool(body + 8, MemGetDefaultPoolId()));
    if (bytes == nullptr)
        return 0;
    putLe32(bytes, body + 8);
    putLe32(bytes + 4, 0);
    // The size was measured before writing; a different count would mean that the length in the
    // head does not fit the bytes behind it, so the buffer is dropped.
    if (ObjSerializeToMemorySized(info.p, bytes + 8, body) != body) {
        MemFree(&bytes);
        return 0;
    }
    *out = bytes;
    *size = body + 8;
    return 1;
}

// Builds one record: total length, the 4 index bytes if given, then the object. A body of 20 bytes
// makes 24 without an index and 28 with one. Nothing in the head says whether an index is there,
// so the reader has to know it by other means.
int32_t RepSRecordsRecordBytes(void** out, int32_t* size, void* record, const void* indexBytes) {
    if (out == nullptr || size == nullptr || record == nullptr)
        return 0;
    int32_t head = indexBytes != nullptr ? 8 : 4;
    int32_t body = ObjSerializedSize(record);
    if (body <= 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(MemAllocateFromPool(head + body, MemGetDefaultPoolId()));
    if (bytes == nullptr)
        return 0;
    putLe32(bytes, head + body);
    // Copied as they stand, so they must be little-endian already if RepEncodeRecordIndex is to
    // read them.
    if (indexBytes != nullptr)
        memcpy(bytes + 4, indexBytes, 4);
    if (ObjSerializeToMemorySized(record, bytes + head, body) != body) {
        MemFree(&bytes);
        return 0;
    }
    *out = bytes;
    *size = head + body;
    return 1;
}

} // extern "C"

/* ======================= Sending ======================= */

namespace {

enum { kOutcomeSent = 1, kOutcomeDone = 2, kOutcomeFailed = 3 };

int32_t onCloseConfirmed(MsgMessageO* message, void* cookie);

/* retrying - calls the data channel step while it answers "try again", handling messages */
template <typename Step> int32_t retrying(Step step) {
    // Polling lets other handlers run while a turn is still in progress. They cannot start a
    // second turn of the same transfer, because its next self-message has not been sent yet. There
    // is no limit on the number of tries.
    for (;;) {
        int32_t result = step();
        if (result != DC_RETRY)
            return result;
        MsgWaitPoll();
    }
}

void releaseSendResources(RepSRecordsSendContextO* c) {
    if (c->stream != nullptr)
        FileStreamClose(&c->stream);
    if (c->channel != nullptr)
        DataChannelRelease(&c->channel);
}

void sendTurn(RepSRecordsSendContextO* c) {
    // The id travels in the message since all sends share one message type;
    // RepHandleTransmitSRecordsMsg compares it with the id of its context.
    ScopedObject<ObjIntegerO> id(ObjIntegerNew(c->handlerId));
    MsgSendObjectToSelf(LIB_REP_TRANSMIT_SRECORDS_MSG, id.p);
}

/* nextSource - makes sure there is something to send: 1 data, 0 no more, -1 failure;
 * newBlock says whether the data starts an s-record block */
int32_t nextSource(RepSRecordsSendContextO* c, bool* newBlock) {
    *newBlock = false;
    if (c->fromMemory) {
        // The buffer still has bytes from an earlier turn. newBlock stays false, so a start is
        // flagged on the first data block of a buffer and not on the rest.
        if (c->buffer != nullptr && c->sourceOffset < c->sourceSize)
            return 1;
        c->sourceSize = 0;
        c->sourceOffset = 0;
        void* buffer = nullptr;
        int32_t size = 0;
        // Answer 1 is data that continues the block, 7 is data that starts a new one, 6 is the
        // end, and anything else fails the send. The buffer is read over several turns, so it must
        // stay valid until the callback is asked again.
        int32_t answer = c->nextBuffer != nullptr ? c->nextBuffer(&buffer, &size, c->cookie) : 6;
        if (answer == 6)
            return 0;
        if (answer != 1 && answer != 7)
            return -1;
        if (size <= 0 || buffer == nullptr) {
            ModuleTrace(50, 1, TRACE_ALWAYS, "Error - zero size next send buffer");
            return -1;
        }
        if (answer == 7) {
            ModuleTrace(51, 0, TRACE_LIBVERBOSE, "OK, new block result");
            *newBlock = true;
        }
        c->buffer = buffer;
        c->sourceSize = size;
        return 1;
    }
    // For files the start flag follows from the offset, so each file sent is one s-record block.
    // After opening a file the loop comes round and lets the test at its top decide; an empty file
    // fails that test, is closed, and the next name is asked for.
    for (;;) {
        if (c->stream != nullptr && c->sourceOffset < c->sourceSize) {
            *newBlock = c->sourceOffset == 0;
            return 1;
        }
        if (c->stream != nullptr)
            FileStreamClose(&c->stream);
        c->sourceSize = 0;
        c->sourceOffset = 0;
        char* name = nullptr;
        // Answer 1 gives a name, 4 ends the send and anything else fails it. The name is freed
        // here on every path, so the callback must hand over one that MemFree can take.
        int32_t answer = c->nextFile != nullptr ? c->nextFile(&name, c->cookie) : 4;
        if (answer == 4) {
            MemFree(&name);
            return 0;
        }
        if (answer != 1) {
            MemFree(&name);
            return -1;
        }
        int32_t size = -1;
        bool opened = name != nullptr && FileSize(&size, name) == 1 && size >= 0 &&
                      FileStreamOpen(&c->stream, name, FILE_MODE_READ | FILE_MODE_BINARY) == 1;
        if (!opened) {
            ModuleTrace(52, 1, TRACE_ALWAYS, "Could not open next callback supplied s-records file '%s'",
                        name != nullptr ? name : "(null)");
            MemFree(&name);
            return -1;
        }
        MemFree(&name);
        c->sourceSize = size;
        /* An empty file would go out as a data block of 0 bytes, the end-of-transfer
         * signal: it is passed over instead. */
    }
}

int32_t getSendBuffer(RepSRecordsSendContextO* c, void** block) {
    int32_t result = retrying([&] { return DataChannelGetSendBuffer(block, c->channel); });
    if (result != DC_OK)
        ModuleTrace(53, 1, TRACE_ALWAYS, "Failed to get send buffer.");
    return result;
}

int32_t sendBuffer(RepSRecordsSendContextO* c, void** block) {
    int32_t used = 0;
    DataBlockGetBytesUsed(*block, &used);
    int32_t result = retrying([&] { return DataChannelSendBuffer(block, c->channel); });
    if (result != DC_OK)
        ModuleTrace(54, 1, TRACE_ALWAYS, "Failed to send buffer. Abort");
    else
        ModuleTrace(55, 0, TRACE_LIBVERBOSE, "Sent %ld bytes down channel", long(used));
    return result;
}

/* sendOneBlock - one data block of the transfer */
int32_t sendOneBlock(RepSRecordsSendContextO* c) {
    bool newBlock = false;
    int32_t got = nextSource(c, &newBlock);
    if (got < 0) {
        ModuleTrace(56, 1, TRACE_ALWAYS, "Error getting data to send. Abort send.");
        return kOutcomeFailed;
    }
    void* block = nullptr;
    if (got == 0) {
        ModuleTrace(57, 0, TRACE_LIBNORMAL, "Sent all s-records succesfully. Send end-of-xfer buffer");
        if (getSendBuffer(c, &block) != DC_OK) {
            ModuleTrace(58, 1, TRACE_ALWAYS, "Cannot get send buffer for end-of-xfer. Abort.");
            return kOutcomeFailed;
        }
        DataBlockSetBytesUsed(block, 0);
        if (sendBuffer(c, &block) != DC_OK) {
            ModuleTrace(59, 1, TRACE_ALWAYS, "Cannot send end-of-xfer. Abort.");
            return kOutcomeFailed;
        }
        ModuleTrace(60, 0, TRACE_LIBNORMAL, "Sent end-of-xfer OK");
        return kOutcomeDone;
    }
    if (getSendBuffer(c, &block) != DC_OK) {
        ModuleTrace(61, 1, TRACE_ALWAYS, "Cannot get send buffer. Abort.");
        return kOutcomeFailed;
    }
    // Example: a source of 25000 bytes that starts a block, with a block size of 10240, goes out
    // as 10240, 10240 and 4520 bytes, flagged 0, 1 and 1. Records may be cut anywhere; the parser
    // joins them again.
    int32_t count = std::min(c->blockSize, c->sourceSize - c->sourceOffset);
    if (c->fromMemory) {
        memcpy(payload(block), static_cast<uint8_t*>(c->buffer) + c->sourceOffset, size_t(count));
    } else {
        int32_t read = 0;
        if (FileStreamRead(c->stream, payload(block), count, &read) != 1 || read != count) {
            ModuleTrace(62, 1, TRACE_ALWAYS, "Failed to read from file. Skip to next file");
            // Setting the offset to the end makes nextSource close this file and ask for the next
            // one on the following turn. The receiver throws away a record left half done when the
            // next start flag arrives.
            c->sourceOffset = c->sourceSize;
            return kOutcomeSent; /* the block is reused by the next get */
        }
    }
    DataBlockSetBytesUsed(block, count);
    flags(block)[kFlagNewBlock] = newBlock ? 0 : 1;
    c->sourceOffset += count;
    if (sendBuffer(c, &block) != DC_OK) {
        ModuleTrace(63, 1, TRACE_ALWAYS, "Cannot send data down channel. Abort.");
        return kOutcomeFailed;
    }
    return kOutcomeSent;
}

void closeAlarm(void* cookie);

/* finishSend - the send has ended: its one call of the completion callback */
void finishSend(RepSRecordsSendContextO* c, int32_t success) {
    // Resources go first, whether or not there is a callback. The callback pointer is cleared
    // before the call, so that it is not called twice if the callback leads back here.
    releaseSendResources(c);
    if (c->completion != nullptr) {
        RepSRecCompletionT completion = c->completion;
        c->completion = nullptr;
        completion(success, c->cookie);
    }
}

int32_t onCloseConfirmed(MsgMessageO* message, void* cookie) {
    auto* c = static_cast<RepSRecordsSendContextO*>(cookie);
    if (!ObjCheckType(c, REP_SRECORDS_SEND_CONTEXT_MAGIC) || !MsgIsFrom(message, c->peer))
        return eMsgWaitResultNotHandled;
    ModuleTrace(64, 0, TRACE_LIBNORMAL, "Received channel close confirmation. Freeing resources.");
    // The alarm is stopped first so that closeAlarm does not end the send a second time. The extra
    // reference keeps the context alive, since removing the handler gives back the one it holds.
    TimrResetAlarm(closeAlarm, c);
    addRef(c);
    MsgWaitRemoveHandler(LIB_REP_SRECORDS_CHANNEL_CLOSED_MSG, onCloseConfirmed, c);
    finishSend(c, 1);
    ObjRelease(&c);
    return eMsgWaitResultHandled;
}

void closeAlarm(void* cookie) {
    auto* c = static_cast<RepSRecordsSendContextO*>(cookie);
    if (!ObjCheckType(c, REP_SRECORDS_SEND_CONTEXT_MAGIC))
        return;
    ModuleTrace(65, 1, TRACE_ALWAYS,
                "Emergency data channel clean up handler called. Data channel close not confirmed");
    // The same steps as in onCloseConfirmed, but reported as failed: the data went out, yet the
    // receiver has not confirmed reading it to the end.
    addRef(c);
    MsgWaitRemoveHandler(LIB_REP_SRECORDS_CHANNEL_CLOSED_MSG, onCloseConfirmed, c);
    finishSend(c, 0);
    ObjRelease(&c);
}

// Failures in this function are told by the return value alone; the completion callback is not
// called for them.
int32_t startSend(RepSRecordsSendContextO* c, MsgAddressO* peer, const char* failText) {
    // A peer on this machine gets shared memory without compression; another one gets TCP with it.
    int32_t type = MsgIsLocalMachine(peer) ? DATA_CHANNEL_SHMEM : DATA_CHANNEL_TCP;
    int32_t compressed = type == DATA_CHANNEL_TCP ? 1 : 0;
    if (DataChannelCreateTyped(&c->channel, peer, type, 1, compressed, c->blockSize, nullptr, nullptr) != 1 ||
        c->channel == nullptr) {
        ModuleTrace(66, 1, TRACE_ALWAYS, "Cannot create data channel for s-records send");
        return 0;
    }
    int32_t result = retrying([&] { return DataChannelConnect(c->channel); });
    if (result != DC_OK) {
        ModuleTrace(67, 1, TRACE_ALWAYS, "%s", failText);
        DataChannelRelease(&c->channel);
        return 0;
    }
    // The id has to be set before sendTurn copies it into the message, and the handler has to be
    // installed before that message is handled.
    c->handlerId = gSendCounter++;
    c->peer = static_cast<MsgAddressO*>(addRef(peer));
    if (!MsgWaitAddHandler(LIB_REP_TRANSMIT_SRECORDS_MSG, RepHandleTransmitSRecordsMsg, c)) {
        DataChannelRelease(&c->channel);
        return 0;
    }
    sendTurn(c);
    return 1;
}

bool makeSendContext(ScopedObject<RepSRecordsSendContextO>& c, RepSRecCompletionT completion, void* cookie) {
    if (!ObjCreate(c.out(), RepSRecordsSendContextO, REP_SRECORDS_SEND_CONTEXT_MAGIC,
                   REP_SRECORDS_SEND_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return false;
    c.p->completion = completion;
    c.p->cookie = cookie != nullptr ? addRef(cookie) : nullptr;
    return true;
}

} // namespace

extern "C" {

int32_t RepInitSRecordsSend(MsgAddressO* peer, RepSRecNextFileT nextFile, RepSRecCompletionT completion,
                            void* cookie) {
    ScopedObject<RepSRecordsSendContextO> c;
    if (peer == nullptr || !makeSendContext(c, completion, cookie))
        return 0;
    int32_t kilobytes = 10;
    CfgGetInteger(&kilobytes, "reports.cfg", "Reports", "StatsSendBlockSize", 10);
    // A configured value outside 1 to the channel's limit in kilobytes is replaced by 10, which
    // makes 10240 bytes.
    if (kilobytes <= 0 || kilobytes > DATA_CHANNEL_MAX_BLOCK_SIZE / 1024)
        kilobytes = 10;
    c.p->blockSize = kilobytes * 1024;
    c.p->nextFile = nextFile;
    return startSend(c.p, peer, "Failed to open data channel for s-records send");
}

int32_t RepInitSRecordsSendFromMemory(MsgAddressO* peer, RepSRecNextBufferT nextBuffer,
                                      RepSRecCompletionT completion, int32_t blockSize, void* cookie) {
    ScopedObject<RepSRecordsSendContextO> c;
    if (peer == nullptr || blockSize <= 0 || blockSize > DATA_CHANNEL_MAX_BLOCK_SIZE ||
        !makeSendContext(c, completion, cookie))
        return 0;
    c.p->blockSize = blockSize;
    c.p->nextBuffer = nextBuffer;
    c.p->fromMemory = 1;
    return startSend(c.p, peer, "Failed to open data channel for s-records memory buffer'd send");
}

int32_t RepHandleTransmitSRecordsMsg(MsgMessageO* message, void* context) {
    auto* c = static_cast<RepSRecordsSendContextO*>(context);
    if (message == nullptr || !ObjCheckType(message->body, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(68, 1, TRACE_ALWAYS, "Bad object attached to LIB_REP_TRANSMIT_SRECORTDS_MSG");
        return eMsgWaitResultNotHandled;
    }
    int32_t id = static_cast<ObjIntegerO*>(message->body)->value;
    // An id of another send is no error: answering not handled leaves the message for the handler
    // it is meant for.
    if (!ObjCheckType(c, REP_SRECORDS_SEND_CONTEXT_MAGIC) || id != c->handlerId) {
        ModuleTrace(69, 0, TRACE_LIBVERBOSE, "Transmit msg %ld NOT for handler %ld", long(id),
                    long(ObjCheckType(c, REP_SRECORDS_SEND_CONTEXT_MAGIC) ? c->handlerId : -1));
        return eMsgWaitResultNotHandled;
    }
    int32_t outcome = sendOneBlock(c);
    if (outcome == kOutcomeSent) {
        ModuleTrace(70, 0, TRACE_LIBVERBOSE, "Transmitted data OK");
        sendTurn(c);
        return eMsgWaitResultHandled;
    }
    addRef(c); /* the transmit handler's reference goes below */
    if (outcome == kOutcomeDone) {
        ModuleTrace(71, 0, TRACE_LIBNORMAL,
                    "Data transfer completed succesfully. Installed handlers for channel close down");
        // The close handler is added before the transmit handler is removed, so that the context
        // keeps a holder. The channel stays open meanwhile; finishSend releases it when the
        // confirmation or the alarm comes.
        MsgWaitAddHandler(LIB_REP_SRECORDS_CHANNEL_CLOSED_MSG, onCloseConfirmed, c);
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, kCloseWaitSeconds, 0);
        TimrSetAlarm(closeAlarm, c, limit);
        ObjRelease(&limit);
    } else {
        ModuleTrace(72, 1, TRACE_ALWAYS, "Failed to transmit data. Abort send.");
        finishSend(c, 0);
    }
    MsgWaitRemoveHandler(LIB_REP_TRANSMIT_SRECORDS_MSG, RepHandleTransmitSRecordsMsg, c);
    ObjRelease(&c);
    return eMsgWaitResultHandled;
}

} // extern "C"

/* ======================= Receiving ======================= */

namespace {

int32_t onReceiveTurn(MsgMessageO* message, void* cookie);

// The extra reference keeps the context alive through the callback and the removal of the handler,
// which gives back the reference it held. The end pointer is cleared before its call, so the
// callback runs once at most.
void endReceive(RepSRecordsReceiveContextO* c, int32_t success) {
    if (c->channel != nullptr)
        DataChannelRelease(&c->channel);
    closeDump(c);
    addRef(c);
    if (c->end != nullptr) {
        RepSRecEndT end = c->end;
        c->end = nullptr;
        end(success, c->cookie);
    }
    MsgWaitRemoveHandler(LIB_REP_RECEIVE_SRECORDS_MSG, onReceiveTurn, c);
    ObjRelease(&c);
}

void receiveTurn(RepSRecordsReceiveContextO* c) {
    ScopedObject<ObjIntegerO> id(ObjIntegerNew(c->handlerId->value));
    MsgSendObjectToSelf(LIB_REP_RECEIVE_SRECORDS_MSG, id.p);
}

int32_t onReceiveTurn(MsgMessageO* message, void* cookie) {
    auto* c = static_cast<RepSRecordsReceiveContextO*>(cookie);
    if (message == nullptr || !ObjCheckType(message->body, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(80, 1, TRACE_ALWAYS, "Munged integer object attached to srecords receive msg");
        return eMsgWaitResultNotHandled;
    }
    if (!ObjCheckType(c, REP_SRECORDS_RECEIVE_CONTEXT_MAGIC) || c->handlerId == nullptr ||
        static_cast<ObjIntegerO*>(message->body)->value != c->handlerId->value)
        return eMsgWaitResultNotHandled;
    void* block = nullptr;
    int32_t result = DC_FAILED;
    for (;;) {
        result = DataChannelGetReceiveBuffer(&block, c->channel);
        if (result != DC_RETRY && result != DC_CLOSED)
            break;
        if (result == DC_CLOSED && block != nullptr)
            break;
        MsgWaitPoll();
    }
    if (result != DC_OK || block == nullptr) {
        ModuleTrace(81, 1, TRACE_ALWAYS, "Failed to receive srecords data on channel. Abort.");
        endReceive(c, 0);
        return eMsgWaitResultHandled;
    }
    int32_t used = 0;
    DataBlockGetBytesUsed(block, &used);
    if (used <= 0) {
        ModuleTrace(82, 0, TRACE_LIBNORMAL, "Got end-of-xfer signal from data channel. Received %ld records.",
                    long(c->records));
        // The buffer goes back before its channel is released. The channel goes before the
        // message, so the sender frees its end after this side is done with it; this message is
        // what onCloseConfirmed waits for.
        DataChannelReleaseBuffer(block, c->channel);
        DataChannelRelease(&c->channel);
        MsgSendObject(c->sender, LIB_REP_SRECORDS_CHANNEL_CLOSED_MSG, nullptr);
        endReceive(c, 1);
        return eMsgWaitResultHandled;
    }
    ModuleTrace(83, 0, TRACE_LIBVERBOSE, "Received %ld bytes on data channel", long(used));
    // The count comes with the block from the other side, so it is cut down to the block size
    // before the parser reads that far.
    used = std::min(used, DataChannelBlockSize(c->channel));
    RepSRecordsParseBuffer(c, flags(block)[kFlagNewBlock] == 0 ? 1 : 0, payload(block), used);
    DataChannelReleaseBuffer(block, c->channel);
    receiveTurn(c);
    return eMsgWaitResultHandled;
}

} // namespace

// Unlike the sending side, a failure after the context has been made also calls the end callback
// with 0, besides returning 0. A caller that cleans up in the callback must not do so again on the
// return value.
extern "C" int32_t RepInitSRecordsReceive(RepSRecNewBlockT newBlock, RepSRecRecordT record, RepSRecEndT end,
                                          MsgMessageO* connect, void* cookie) {
    ScopedObject<RepSRecordsReceiveContextO> c;
    if (!RepSRecordsReceiveContextCreate(c.out(), newBlock, record, end, cookie))
        return 0;
    c.p->handlerId = ObjIntegerNew(gReceiveCounter++);
    if (connect != nullptr && connect->source != nullptr)
        c.p->sender = static_cast<MsgAddressO*>(addRef(connect->source));
    int32_t result = connect != nullptr ? DC_RETRY : DC_FAILED;
    while (result == DC_RETRY) {
        result = DataChannelAcceptConnection(&c.p->channel, connect);
        if (result == DC_RETRY)
            MsgWaitPoll();
    }
    if (result != DC_OK || c.p->channel == nullptr) {
        ModuleTrace(84, 1, TRACE_ALWAYS, "Failed to accept data channel. Abort");
        endReceive(c.p, 0);
        return 0;
    }
    ModuleTrace(85, 0, TRACE_LIBNORMAL, "Accepted data channel connection from '%s'",
                c.p->sender != nullptr && c.p->sender->machineName != nullptr ? c.p->sender->machineName
                                                                              : "(null)");
    if (!MsgWaitAddHandler(LIB_REP_RECEIVE_SRECORDS_MSG, onReceiveTurn, c.p)) {
        endReceive(c.p, 0);
        return 0;
    }
    receiveTurn(c.p);
    return 1;
}
