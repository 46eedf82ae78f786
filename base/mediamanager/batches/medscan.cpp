/*
 * medscan - the scan media step (contract in medscan.h).
 *
 * One step sends many requests: every answer of the drive's manager is read as a read-block
 * answer, else a position answer, else an end-of-segment answer, and leads to the next
 * request or to the end of the step. The Media record is rewritten only where the scan
 * reaches the end of the recorded data or writes a terminator; the index file exists from
 * the recognition of an index to its filemark (imported, then deleted), a failure (deleted)
 * or the release of the scan state (deleted).
 */
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>

#include "backupqueries.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/filetmp.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "database.h"
#include "hv/scoped.h"
#include "medbatchstep.h"
#include "medscan.h"
#include "messages/msgtypes.h"
#include "plugin/ontapeindex.h"

namespace medscan {

// Walks a media segment by segment, driven by the drive's replies. MedBatchAddScanMedia puts a
// scan state into the step's arguments, MedBatchDoScanMedia sends the first position request, and
// MedBatchDoRtScanMedia handles one reply per call: it returns wait while a further request is
// out, next when the scan is over and abort on failure. The usual round is position, read blocks
// until a filemark, then position on the next segment. What must survive between replies lives in
// the scan state: segment number, gathered header bytes, space left, whether data was read and the
// open index file.
constexpr int32_t kMaxHeaderBytes = 64 * 1024 * 1024; /* what an index's start may take */

// The size must fall to 0 together with the bytes, because appendHeader relies on it to decide
// whether there is something to copy.
void emptyHeader(MedScanDataO* scan) {
    MemFree(&scan->header.data);
    scan->header.size = 0;
}

// Adds one block to the bytes gathered so far by copying both into a new buffer: 32768 held plus
// 32768 new gives 65536, with the new block at offset 32768. On false the old header is untouched.
// An empty block counts as success.
bool appendHeader(MedScanDataO* scan, const void* bytes, int32_t size) {
    if (size <= 0)
        return true;
    // Summed in 64 bits so that two large 32-bit sizes cannot overflow past the test. A total of
    // exactly the limit is still accepted.
    if (int64_t(scan->header.size) + size > kMaxHeaderBytes)
        return false;
    auto* grown =
        static_cast<uint8_t*>(MemAllocateFromPool(int64_t(scan->header.size) + size, MemGetDefaultPoolId()));
    if (grown == nullptr)
        return false;
    if (scan->header.size > 0)
        memcpy(grown, scan->header.data, size_t(scan->header.size));
    memcpy(grown + scan->header.size, bytes, size_t(size));
    MemFree(&scan->header.data);
    scan->header.data = grown;
    scan->header.size += size;
    return true;
}

/* The path of every index file being collected, by its scan state: the release routine runs
 * after the state's own fields are gone. */
std::map<const MedScanDataO*, std::string>& collected() {
    static std::map<const MedScanDataO*, std::string> paths;
    return paths;
}

// Ends the collecting, whether the index was complete or not. With remove false the file stays on
// disk for the import, and the caller has to delete it. A second call does no harm, since the
// descriptor, the map entry and the flag are all reset.
void closeIndex(MedScanDataO* scan, bool remove) {
    if (scan->indexFile >= 0)
        FileSysClose(&scan->indexFile);
    scan->indexFile = -1;
    // The path comes from the map and not from scan->indexPath, which may be freed already when
    // the release routine calls. The entry is erased after the deletion, as the deletion still
    // uses its text.
    auto at = collected().find(scan);
    if (remove && at != collected().end())
        FileDelete(at->second.c_str());
    if (at != collected().end())
        collected().erase(at);
    scan->collecting = 0;
}

// Returns 0 when the file is open, 1 when no temporary path could be made and 2 when the file
// could not be opened; startIndex gives 1 and 2 different messages.
int32_t openIndex(MedScanDataO* scan) {
    MemFree(&scan->indexPath);
    if (FileTmpCreateUniquePath(&scan->indexPath, ProcGetId()) != 1 || scan->indexPath == nullptr)
        return 1;
    if (FileSysOpen(&scan->indexFile, scan->indexPath, FILE_MODE_WRITE) != 1) {
        scan->indexFile = -1;
        return 2;
    }
    // Set once the file is really open, so a failed attempt leaves nothing for closeIndex or the
    // release routine to clean up. The map gets its own copy of the path.
    scan->collecting = 1;
    collected()[scan] = scan->indexPath;
    return 0;
}

} // namespace medscan

namespace {

using namespace medstep;
using namespace medscan;
using hv::ScopedObject;

// Nonzero statuses that have their own meaning in a scan. Other nonzero results of a read end the
// step with an abort.
constexpr int32_t kFilemark = 258, kInvalidBlock = 262, kBlankCheck = 269;

// Slot 3 matches the order in which MedBatchAddScanMedia passes the arguments: media, drive, scan.
// The callers check the result for null.
MedScanDataO* scanOf(void* argument) {
    return static_cast<MedScanDataO*>(slot(argument, 3, MEDMGR_SCAN_DATA_MAGIC));
}

struct Context {
    // Borrowed pointers, gathered afresh for each reply. They are not kept between replies,
    // because a node may have left the tree in the meantime.
    MedBatchO* batch;
    TreeNodeO* media;
    TreeNodeO* drive;
    MedScanDataO* scan;
};

int32_t unavailable(const Context& c) {
    record(c.batch, 100236, kError, false, text("%sScanning media in drive '%s' failed, device unavailable"),
           prefixOf(c.drive), nameOf(c.drive));
    return MEDMGR_BATCH_ABORT;
}

// Moves on whether or not the last segment held an index. The header is emptied so that bytes of
// segment 3, say, are not parsed together with the first block of segment 4.
int32_t nextSegment(const Context& c) {
    c.scan->segment += 1;
    emptyHeader(c.scan);
    ScopedObject<ObjIntegerO> segment;
    segment.p = ObjIntegerNew(c.scan->segment);
    return send(c.batch, c.drive, DEVMGR_POSITION_MEDIA_MSG, segment.p) ? MEDMGR_BATCH_WAIT : unavailable(c);
}

int32_t nextBlock(const Context& c) {
    return send(c.batch, c.drive, DEVMGR_READ_BLOCK_MSG, c.scan->blockSize) ? MEDMGR_BATCH_WAIT
                                                                            : unavailable(c);
}

/* settleRecord - a media whose last segment stays open: known as it is, never written */
void settleOpenMedia(const Context& c, MedMgrMediaO* r) {
    r->SpaceLeft = c.scan->spaceLeft;
    // -1 stands for an unknown amount. When a later scan reaches a clean end, endOfData replaces
    // it with the sum of the segment lengths.
    r->SpaceUsed = -1;
    r->SegmentCount = c.scan->segment;
    r->NeedsToBeRecovered = r->NeedsToBeImported = r->Unusable = 0;
    MedUtilUpdateMediaData(itemOf(c.media), r);
    MediaUtilSetMediaItemName(itemOf(c.media), MEDMGR_MEDIA_VALID);
}

// Either flag is enough: the record's own read-only mark or the write protection noted on the
// item. Both places that would write a terminator ask here first.
bool mayNotWrite(const Context& c, const MedMgrMediaO* r) {
    return r->ReadOnly || itemOf(c.media)->bWriteProtected;
}

// Shared by the read and the position path; the drive's answer arrives in onEndSegment. The
// failure text must take three strings in this order: prefix, media, drive.
int32_t sendTerminator(const Context& c, int32_t failId, const char* failText) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Write new end of segment to make media usable");
    if (send(c.batch, c.drive, DEVMGR_WRITE_END_SEGMENT_MSG, nullptr))
        return MEDMGR_BATCH_WAIT;
    record(c.batch, failId, kError, false, text(failText), prefixOf(c.drive), describe(c.media).c_str(),
           nameOf(c.drive));
    return MEDMGR_BATCH_ABORT;
}

// Turns a null text into an empty string, so the result can be handed to a %s.
std::string midText(const UniqueT& id) {
    const char* text = UniqueToString(&id);
    return text != nullptr ? text : "";
}

/* endOfData - the recorded data ends cleanly where the current segment would begin */
int32_t endOfData(const Context& c) {
    // Reached when a read meets blank media before the segment gave any data. The segment number
    // is then the place where the next segment would go, not one that holds data.
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Got to end of media - ALL DONE");
    record(c.batch, 100240, kInformation, false, text("%sFinished scanning %s in %s"), prefixOf(c.drive),
           describe(c.media).c_str(), nameOf(c.drive));
    MedUtilDeviceTreeChanged();
    MedMgrItemO* item = itemOf(c.media);
    ScopedObject<MedMgrMediaO> known;
    // Without a record there is nothing to update, but the scan itself has ended well, so the
    // batch goes on.
    if (!MedUtilGetMediaData(known.out(), item))
        return MEDMGR_BATCH_NEXT;
    MedMgrMediaO* r = known.p;
    // Blank at segment 1 means nothing is recorded, so the space left at that point also serves as
    // the media's capacity.
    if (c.scan->segment == 1) {
        setNativeCapacity(r, c.scan->spaceLeft);
        r->SpaceLeft = c.scan->spaceLeft;
        r->SpaceUsed = 0;
        r->SegmentCount = 1;
    } else if (r->SegmentCount != c.scan->segment || r->SpaceUsed == -1) {
        // Runs when the record disagrees with the tape or its used space is unknown. Ending at
        // segment 5 with a recorded count of 4 sets the count to 5 and has the used space worked
        // out below; with 5 and a known amount the record stays as it is.
        r->SpaceLeft = c.scan->spaceLeft;
        r->SpaceUsed = -1;
        r->SegmentCount = c.scan->segment;
    }
    if (r->SegmentCount > 0) {
        ScopedObject<ListO> segments;
        int64_t sum = 0;
        if (MedDbGetMediaSegments(segments.out(), &r->Mid) && segments.p != nullptr)
            for (ListNodeO* n = segments.p->first; n != nullptr; n = n->next) {
                auto* s = static_cast<MedMgrSegmentInfoO*>(n->item);
                MedBatchTrace(__LINE__, TRACE_VERBOSE, "Mid %s segment %ld has length %lld bytes",
                              midText(r->Mid).c_str(), long(s->Position), (long long)s->Length);
                sum += s->Length;
            }
        // The sum can raise the figure but not lower it: with segments of 300 and 400 bytes, a
        // recorded 500 becomes 700 while 900 stays. An unknown amount takes the sum, even when
        // that is 0.
        if (r->SpaceUsed == -1 || r->SpaceUsed < sum) {
            r->SpaceUsed = sum;
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Mid %s space used updated to %lld bytes",
                          midText(r->Mid).c_str(), (long long)sum);
        }
    }
    r->NeedsToBeRecovered = r->NeedsToBeImported = r->Unusable = 0;
    if (r->Reuse) {
        r->Reuse = 0;
        record(c.batch, 100563, kInformation, false, text("Marking media %s not for re-use in drive %s"),
               MedUtilGetItemName(item), nameOf(c.drive));
    }
    // Stores the changes made to r above, so a new field change has to come before this call.
    MedUtilUpdateMediaData(item, r);
    MediaUtilSetMediaItemName(item, MEDMGR_MEDIA_VALID);
    return MEDMGR_BATCH_NEXT;
}

/* startIndex - the segment begins with an on-tape index: its file is opened */
int32_t startIndex(const Context& c) {
    // The gathered bytes served to recognise the index. From here on blocks go to the file instead
    // of the header buffer.
    emptyHeader(c.scan);
    int32_t failed = openIndex(c.scan);
    if (failed == 1) {
        record(c.batch, 100238, kInformation, false,
               text("%sScan Failed, Failed to generate temporary file name to store index from  %s in %s"),
               prefixOf(c.drive), describe(c.media).c_str(), nameOf(c.drive));
        return MEDMGR_BATCH_ABORT;
    }
    if (failed == 2) {
        record(c.batch, 100237, kError, false,
               text("%sScan failed, Error creating temporary file for index from %s in %s"),
               prefixOf(c.drive), describe(c.media).c_str(), nameOf(c.drive));
        return MEDMGR_BATCH_ABORT;
    }
    return nextBlock(c);
}

// Handles a block in one of two ways: while an index is being collected it goes to the file,
// otherwise it joins the header bytes and the whole is tested for the start of an index.
int32_t blockRead(const Context& c, void* result) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Read Block Success");
    c.scan->dataRead = 1;
    const void* bytes = nullptr;
    int32_t size = 0;
    // A reply without a block object leaves the size at 0; nothing is written or appended then.
    if (ObjCheckType(result, DEVMGR_READ_BLOCK_RETURN_MAGIC)) {
        bytes = static_cast<DevMgrReadBlockReturnO*>(result)->data.data;
        size = bytes != nullptr ? static_cast<DevMgrReadBlockReturnO*>(result)->data.size : 0;
    }
    if (c.scan->collecting) {
        int32_t written = 0;
        // A short write counts as a failure, since the index would have a hole. The file is not
        // closed here: collecting stays set, and the release of the scan state closes and deletes
        // it.
        if (size > 0 && (FileSysWrite(&written, c.scan->indexFile, bytes, size) != 1 || written != size))
            return MEDMGR_BATCH_ABORT;
        return nextBlock(c);
    }
    // A header that grows past the limit, or for which memory is lacking, does not fail the scan.
    // The segment is passed over like one without an index.
    if (!appendHeader(c.scan, bytes, size)) {
        emptyHeader(c.scan);
        return nextSegment(c);
    }
    // The parser has three outcomes: false means no index, so the segment is skipped; a length of
    // -1 means more bytes are needed, so another block is read and the longer header parsed again;
    // otherwise the index is collected.
    int32_t headerLength = 0;
    if (!OnTapeIndexParse(static_cast<const uint8_t*>(c.scan->header.data), c.scan->header.size,
                          &headerLength, c.scan->tapeFormat))
        return nextSegment(c);
    if (headerLength == -1)
        return nextBlock(c);
    return startIndex(c);
}

int32_t onReadBlock(const Context& c, int32_t status, void* result) {
    switch (status) {
    case 0:
        return blockRead(c, result);
    case kInvalidBlock:
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Invalid size block");
        c.scan->dataRead = 1;
        // A damaged index costs that index and not the scan: its partial file is deleted, a
        // warning is recorded and the scan goes on with the next segment.
        if (c.scan->collecting) {
            record(c.batch, 100652, kWarning, true,
                   text("Error reading index at segment %ld on media %s in '%s' while scanning"),
                   long(c.scan->segment), describe(c.media).c_str(), MedUtilNodeDisplayName(c.drive));
            closeIndex(c.scan, true);
        }
        return nextSegment(c);
    case kFilemark:
        c.scan->dataRead = 0;
        // The filemark completes the index. The file is closed before the import reads it and
        // deleted after; closeIndex leaves scan->indexPath in place, which both calls need.
        if (c.scan->collecting) {
            closeIndex(c.scan, false);
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Found an index, Process it");
            MedDbImportIndex(c.scan->indexPath, &itemOf(c.media)->uMediaId, c.scan->segment, 0,
                             ObjGetInteger(c.scan->blockSize));
            FileDelete(c.scan->indexPath);
        }
        return nextSegment(c);
    case kBlankCheck: {
        // Blank media came before the closing filemark, so the index is incomplete and is dropped
        // without an import.
        if (c.scan->collecting)
            closeIndex(c.scan, true);
        // Tells the two blank cases apart. Blank as the first answer in segment 5 means the data
        // ended cleanly with segment 4; blank after some blocks means segment 5 was never finished
        // and needs a terminator.
        if (!c.scan->dataRead)
            return endOfData(c);
        ScopedObject<MedMgrMediaO> known;
        if (!MedUtilGetMediaData(known.out(), itemOf(c.media)))
            return MEDMGR_BATCH_ABORT;
        // Media that may not be written still ends the step successfully: its record is settled
        // with the open segment counted and no terminator is sent.
        if (mayNotWrite(c, known.p)) {
            settleOpenMedia(c, known.p);
            return MEDMGR_BATCH_NEXT;
        }
        record(c.batch, 100241, kInformation, false, text("%sAdd valid terminator to %s in %s after scan"),
               prefixOf(c.drive), describe(c.media).c_str(), nameOf(c.drive));
        return sendTerminator(c, 100242,
                              "%sAdding valid terminator to %s in %s after scan failed, device unavailable");
    }
    default:
        if (c.scan->collecting)
            closeIndex(c.scan, true);
        record(c.batch, 100653, kError, true, text("%sError reading media %s in '%s' while scanning"),
               prefixOf(c.drive), describe(c.media).c_str(), MedUtilNodeDisplayName(c.drive));
        return MEDMGR_BATCH_ABORT;
    }
}

int32_t onPosition(const Context& c, int32_t status, void* result) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Position Media returned %ld", long(status));
    if (status == 0) {
        // A successful position reports the space left from this segment on, which endOfData and
        // settleOpenMedia later put into the record. A missing result counts as 0.
        c.scan->spaceLeft = result != nullptr ? ObjGetInt64(result) : 0;
        // Each segment starts as having no data. A value left from the one before would make a
        // clean end look like an unfinished segment.
        c.scan->dataRead = 0;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Start reading possible index, Space left %lld",
                      (long long)c.scan->spaceLeft);
        if (send(c.batch, c.drive, DEVMGR_READ_BLOCK_MSG, c.scan->blockSize))
            return MEDMGR_BATCH_WAIT;
        record(c.batch, 100244, kError, false,
               text("%sReading index header on %s in %s failed, device unavailable"), prefixOf(c.drive),
               describe(c.media).c_str(), nameOf(c.drive));
        return MEDMGR_BATCH_ABORT;
    }
    // Here the drive ran into blank media while still looking for the segment, so there is no
    // clean start to read from. The segment is closed with a terminator, or settled as it is when
    // writing is not allowed.
    if (status == kBlankCheck) {
        ScopedObject<MedMgrMediaO> known;
        if (!MedUtilGetMediaData(known.out(), itemOf(c.media)))
            return MEDMGR_BATCH_ABORT;
        if (mayNotWrite(c, known.p)) {
            settleOpenMedia(c, known.p);
            return MEDMGR_BATCH_NEXT;
        }
        return sendTerminator(c, 100245,
                              "%sWriting new end of segment on %s in %s failed, device unavailable");
    }
    record(c.batch, 100654, kError, true, text("%sError position media %s in '%s' while scanning"),
           prefixOf(c.drive), describe(c.media).c_str(), MedUtilNodeDisplayName(c.drive));
    return MEDMGR_BATCH_ABORT;
}

// The last reply of a scan that wrote a terminator. Every path returns next, so a failed
// terminator does not abort the batch; it shows in the record as an unusable media.
int32_t onEndSegment(const Context& c, int32_t status, void* result) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Write End of Segment returned %ld", long(status));
    MedMgrItemO* item = itemOf(c.media);
    ScopedObject<MedMgrMediaO> known;
    if (!MedUtilGetMediaData(known.out(), item))
        return MEDMGR_BATCH_NEXT;
    MedMgrMediaO* r = known.p;
    if (status == 0) {
        record(c.batch, 100247, kInformation, false,
               text("%sAdded valid terminator to %s in %s successfully"), prefixOf(c.drive),
               describe(c.media).c_str(), nameOf(c.drive));
        r->SpaceLeft = result != nullptr ? int64_t(ObjGetUInt64(result)) : 0;
        r->Unusable = 0;
        // With the scan at segment 5, success records a count of 5, while the failure branch
        // records 4, as segment 5 did not get its terminator.
        r->SegmentCount = c.scan->segment;
    } else {
        record(c.batch, 100655, kError, true, text("Error terminating media %s in '%s' at end of scanning"),
               describe(c.media).c_str(), MedUtilNodeDisplayName(c.drive));
        r->SpaceLeft = 0;
        r->Unusable = 1;
        r->SegmentCount = c.scan->segment - 1;
    }
    r->SpaceUsed = -1;
    r->NeedsToBeRecovered = r->NeedsToBeImported = 0;
    MedUtilUpdateMediaData(item, r);
    MediaUtilSetMediaItemName(item, MEDMGR_MEDIA_VALID);
    return MEDMGR_BATCH_NEXT;
}

} // namespace

extern "C" {

// Covers the ways a step can end with the index file still open, such as a failed write or an
// aborted batch. It also clears the map entry, whose key is an address that a later scan state
// might get again.
void MedBatchScanDataRelease(void* object) {
    auto* scan = static_cast<MedScanDataO*>(object);
    if (scan != nullptr && scan->collecting)
        closeIndex(scan, true);
}

// Returns 0 in every case. If the scan state cannot be created, the step is added with a null in
// its place and MedBatchDoScanMedia aborts when it runs.
int32_t MedBatchAddScanMedia(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive, int32_t blockSize,
                             int32_t firstSegment, int32_t tapeFormat) {
    MedScanDataO* scan = nullptr;
    if (ObjCreate(&scan, MedScanDataO, MEDMGR_SCAN_DATA_MAGIC, MEDMGR_SCAN_DATA_FORMAT,
                  MemGetDefaultPoolId()) == 1) {
        scan->blockSize = ObjIntegerNew(blockSize);
        scan->segment = firstSegment;
        scan->tapeFormat = tapeFormat;
        // Marks the file as not open. 0 would not do, because closeIndex takes a value of 0 or
        // more for an open descriptor.
        scan->indexFile = -1;
    }
    addStep(batch, MedBatchDoScanMedia, MedBatchDoRtScanMedia, "Scanning media", 1251, {media, drive, scan});
    ObjRelease(&scan);
    return 0;
}

int32_t MedBatchDoScanMedia(MedBatchO* batch, void* argument) {
    TreeNodeO* media = node(argument, 1);
    TreeNodeO* drive = node(argument, 2);
    MedScanDataO* scan = scanOf(argument);
    if (!present(batch, media, 100648, "Lost media node from internal tree") ||
        !present(batch, drive, 100649, "Lost drive node from internal tree") || scan == nullptr)
        return MEDMGR_BATCH_ABORT;
    record(batch, 100235, kInformation, false, text("%sStarting to scan %s in %s"), prefixOf(drive),
           describe(media).c_str(), nameOf(drive));
    // Starts without bytes from an earlier run, so the first block read is the start of the
    // header.
    emptyHeader(scan);
    ScopedObject<ObjIntegerO> segment;
    segment.p = ObjIntegerNew(scan->segment);
    if (!send(batch, drive, DEVMGR_POSITION_MEDIA_MSG, segment.p)) {
        record(batch, 100230, kError, false, text("%sDrive '%s' read header failed, device unavailable"),
               prefixOf(drive), nameOf(drive));
        return MEDMGR_BATCH_ABORT;
    }
    // Shown once the request is out. MedBatchDoRtScanMedia clears the text again when the step
    // ends.
    setText(drive, "Scanning", 1250);
    return MEDMGR_BATCH_WAIT;
}

int32_t MedBatchDoRtScanMedia(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    Context c{batch, node(argument, 1), node(argument, 2), scanOf(argument)};
    if (!present(batch, c.media, 100650, "Lost media node from internal tree") ||
        !present(batch, c.drive, 100651, "Lost drive node from internal tree") || c.scan == nullptr)
        return MEDMGR_BATCH_ABORT;
    ScopedObject<void> result;
    // Stays in force when the reply is none of the three kinds tried below, so an unexpected
    // message ends the step.
    int32_t outcome = MEDMGR_BATCH_ABORT;
    // MEDMGR_BATCH_BAD_REPLY means that the reply is not of the type asked for, which is different
    // from a failed operation; the next type is then tried. Other statuses, errors included, go to
    // the handler of that type.
    int32_t status = MedBatchGetReturn(result.out(), reply, DEVMGR_READ_BLOCK_RETURN_MSG);
    if (status != MEDMGR_BATCH_BAD_REPLY) {
        if (status == 0 || status == kInvalidBlock)
            setText(c.drive, nullptr, 0);
        outcome = onReadBlock(c, status, result.p);
    } else if ((status = MedBatchGetReturn(result.out(), reply, DEVMGR_POSITION_MEDIA_RETURN_MSG)) !=
               MEDMGR_BATCH_BAD_REPLY) {
        outcome = onPosition(c, status, result.p);
    } else if ((status = MedBatchGetReturn(
                    result.out(), reply, DEVMGR_WRITE_END_SEGMENT_RETURN_MSG)) != MEDMGR_BATCH_BAD_REPLY) {
        outcome = onEndSegment(c, status, result.p);
    }
    // Anything but wait ends the step, so the drive must no longer be shown as scanning.
    if (outcome != MEDMGR_BATCH_WAIT)
        setText(c.drive, nullptr, 0);
    return outcome;
}

} /* extern "C" */
