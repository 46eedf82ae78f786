/*
 * medloadindex - the load index step and batch (contract in medloadindex.h).
 *
 * The step shares the working data of the scan step and its header buffer and index file
 * helpers (medscan.h): the temporary file is registered there, so the release routine of the
 * working data deletes a file the batch left behind.
 */
#include <string.h>

#include <string>

#include "backupqueries.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "medbatchcomposite.h"
#include "medbatchdevice.h"
#include "medbatchstep.h"
#include "medloadindex.h"
#include "medscan.h"
#include "messages/msgtypes.h"
#include "plugin/ontapeindex.h"

namespace {

using namespace medstep;
using hv::ScopedObject;

// Read statuses that onReadBlock treats apart from 0. The filemark is the one that can end the
// step well; the other two abort it, and so does a status not listed here.
constexpr int32_t kFilemark = 258, kInvalidBlock = 262, kBlankMedia = 269;

struct Context {
    MedBatchO* batch;
    TreeNodeO* media;
    TreeNodeO* drive;
    MedScanDataO* scan;
    int32_t indexKind;
};

/* lost - the three node checks of both routines, with their log ids */
bool lost(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive, int32_t firstId) {
    // The three tests log consecutive ids from firstId: 100668 gives 100668 for the media, 100669
    // for the drive and 100670 for the changer. The return routine starts at 100671, so a fourth
    // test here would run into its range. The null test has to come first, because the later ones
    // use the node.
    if (media == nullptr || itemOf(media) == nullptr || !MedBatchNodeInTree(media)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Media Node from Device Tree");
        record(batch, firstId, kError, false, "%s", text("Lost media node from internal tree"));
        return true;
    }
    if (drive == nullptr || itemOf(drive) == nullptr || !MedBatchNodeInTree(drive)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Drive Node from Device Tree");
        record(batch, firstId + 1, kError, false, "%s", text("Lost drive node from internal tree"));
        return true;
    }
    if (MedUtilChangerOf(media) == nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Changer Node from Device Tree");
        record(batch, firstId + 2, kError, false, "%s", text("Lost changer node from internal tree"));
        return true;
    }
    return false;
}

Context contextOf(MedBatchO* batch, void* argument) {
    // Slot numbers follow the order of the list given to addStep in
    // MedBatchLoadIndexFromMediaInDrive: media, drive, scan, kind. A change in one place needs the
    // same change in the other. A missing kind becomes 0, while a missing scan stays null and is
    // left for the callers to test.
    void* kind = slot(argument, 4, OBJ_INTEGER_MAGIC);
    return Context{batch, node(argument, 1), node(argument, 2),
                   static_cast<MedScanDataO*>(slot(argument, 3, MEDMGR_SCAN_DATA_MAGIC)),
                   kind != nullptr ? ObjGetInteger(kind) : 0};
}

/* nextRead - the next block is asked for; the record when it cannot be */
int32_t nextRead(const Context& c, int32_t failId, const char* failText) {
    // Each call asks for one block; the reply arrives in MedBatchDoLoadIndexFromMediaReturn, which
    // asks for the next one, so the loop over the blocks runs through the replies. failText is
    // formatted with two strings, the drive's prefix and its name, and must hold just these two
    // placeholders.
    if (send(c.batch, c.drive, DEVMGR_READ_BLOCK_MSG, c.scan->blockSize))
        return MEDMGR_BATCH_WAIT;
    record(c.batch, failId, kError, false, text(failText), prefixOf(c.drive), nameOf(c.drive));
    return MEDMGR_BATCH_ABORT;
}

int32_t onPosition(const Context& c, int32_t status, void* result) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Position Media returned %ld", long(status));
    if (status != 0) {
        record(c.batch, 100679, kError, true, text("Error position media %s in '%s' while loading index"),
               describe(c.media).c_str(), MedUtilNodeDisplayName(c.drive));
        return MEDMGR_BATCH_ABORT;
    }
    // spaceLeft is stored and traced but not tested in this step, so the 0 taken for a reply
    // without a body does not stop the reading.
    c.scan->spaceLeft = result != nullptr ? ObjGetInt64(result) : 0;
    c.scan->dataRead = 0;
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Start reading index, Space left %lld",
                  (long long)c.scan->spaceLeft);
    if (send(c.batch, c.drive, DEVMGR_READ_BLOCK_MSG, c.scan->blockSize))
        return MEDMGR_BATCH_WAIT;
    record(c.batch, 100244, kError, false,
           text("%sReading index header on %s in %s failed, device unavailable"), prefixOf(c.drive),
           describe(c.media).c_str(), nameOf(c.drive));
    return MEDMGR_BATCH_ABORT;
}

/* headerBlock - a block read while the header is looked for */
int32_t headerBlock(const Context& c, const void* bytes, int32_t size) {
    int32_t headerLength = 0;
    // The header may stretch over several blocks, so each one is added to the buffer and the whole
    // buffer is parsed again. With blocks of 512 bytes the parser sees 512 bytes, then 1024, until
    // it finds the header or gives up. The order of the two tests keeps it from parsing a buffer
    // whose last block was not added.
    if (!medscan::appendHeader(c.scan, bytes, size) ||
        !OnTapeIndexParse(static_cast<const uint8_t*>(c.scan->header.data), c.scan->header.size,
                          &headerLength, c.scan->tapeFormat)) {
        record(c.batch, 100676, kError, false, text("%sFailed to find index on media %s in drive '%s'"),
               prefixOf(c.drive), describe(c.media).c_str(), nameOf(c.drive));
        return MEDMGR_BATCH_ABORT;
    }
    // A length of -1 from a successful parse means that more bytes are needed: the buffer is kept
    // and the next block goes behind it.
    if (headerLength == -1)
        return nextRead(c, 100274, "%sLoading index from media a in drive '%s' failed, device unavailable");
    // The header is known, so its blocks are dropped and do not reach the index file, which begins
    // with the block after them. blockRead tells the two phases apart by scan->collecting; this
    // step reads that flag and leaves the setting of it to the index file helpers.
    medscan::emptyHeader(c.scan);
    int32_t failed = medscan::openIndex(c.scan);
    if (failed == 1) {
        record(
            c.batch, 100675, kInformation, false,
            text(
                "%sLoad index Failed,  failed to generate temporary file name to store index from  %s in %s"),
            prefixOf(c.drive), describe(c.media).c_str(), nameOf(c.drive));
        return MEDMGR_BATCH_ABORT;
    }
    if (failed == 2) {
        record(c.batch, 100674, kError, false,
               text("%sLoad index failed, error creating temporary file for index from %s in %s"),
               prefixOf(c.drive), describe(c.media).c_str(), nameOf(c.drive));
        return MEDMGR_BATCH_ABORT;
    }
    return nextRead(c, 100275, "%sLoading index from media in drive '%s' failed, device unavailable");
}

int32_t blockRead(const Context& c, void* result) {
    setText(c.drive, nullptr, 0);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Read Block Success");
    c.scan->dataRead = 1;
    const void* bytes = nullptr;
    int32_t size = 0;
    if (ObjCheckType(result, DEVMGR_READ_BLOCK_RETURN_MAGIC)) {
        bytes = static_cast<DevMgrReadBlockReturnO*>(result)->data.data;
        size = bytes != nullptr ? static_cast<DevMgrReadBlockReturnO*>(result)->data.size : 0;
    }
    if (!c.scan->collecting)
        return headerBlock(c, bytes, size);
    int32_t written = 0;
    // A short write counts as a failure too: 40000 bytes written of a block of 65536 abort the
    // step, since the import would otherwise get an index with a gap. An empty block is not
    // written and the next one is asked for.
    if (size > 0 && (FileSysWrite(&written, c.scan->indexFile, bytes, size) != 1 || written != size)) {
        record(c.batch, 100279, kError, false, "%s", text("Error writing index to file"));
        return MEDMGR_BATCH_ABORT;
    }
    return nextRead(c, 100275, "%sLoading index from media in drive '%s' failed, device unavailable");
}

int32_t endOfIndex(const Context& c) {
    c.scan->dataRead = 0;
    // A filemark in the header phase finds no index file to import; this path logs no record of
    // its own.
    if (!c.scan->collecting)
        return MEDMGR_BATCH_ABORT;
    // The file has to be closed before the import opens it by its path. The false keeps it on
    // disk, unlike the true of the error paths; FileDelete below removes it once the import has
    // returned.
    medscan::closeIndex(c.scan, false);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Found an index, Process it");
    MedDbImportIndex(c.scan->indexPath, &itemOf(c.media)->uMediaId, c.scan->segment, c.indexKind,
                     ObjGetInteger(c.scan->blockSize));
    FileDelete(c.scan->indexPath);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Got to end of index - ALL DONE");
    record(c.batch, 100280, kInformation, false, text("%sFinished loading index from %s in %s"),
           prefixOf(c.drive), describe(c.media).c_str(), nameOf(c.drive));
    MedUtilDeviceTreeChanged();
    return MEDMGR_BATCH_NEXT;
}

int32_t onReadBlock(const Context& c, int32_t status, void* result) {
    MedBatchTrace(__LINE__, TRACE_VERBOSE, "tDevRet %d, oReturn %p", int(status), result);
    switch (status) {
    case 0:
        return blockRead(c, result);
    case kFilemark:
        return endOfIndex(c);
    case kInvalidBlock:
        setText(c.drive, nullptr, 0);
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Invalid size block");
        c.scan->dataRead = 1;
        if (c.scan->collecting) {
            record(c.batch, 100677, kError, true,
                   text("Error reading index at segment %ld on media %s in '%s' while scanning"),
                   long(c.scan->segment), describe(c.media).c_str(), MedUtilNodeDisplayName(c.drive));
            medscan::closeIndex(c.scan, true);
        }
        return MEDMGR_BATCH_ABORT;
    case kBlankMedia:
        // Called in both phases, here and in the default branch, so closeIndex has to cope with an
        // indexFile that is still -1 from the creation of the scan data.
        medscan::closeIndex(c.scan, true);
        record(c.batch, 100281, kError, false,
               text("%sUnexpected logical end of media while reading index from %s in %s"), prefixOf(c.drive),
               describe(c.media).c_str(), nameOf(c.drive));
        return MEDMGR_BATCH_ABORT;
    default:
        medscan::closeIndex(c.scan, true);
        record(c.batch, 100678, kError, true, text("Error reading media %s in '%s' while loading index"),
               describe(c.media).c_str(), MedUtilNodeDisplayName(c.drive));
        return MEDMGR_BATCH_ABORT;
    }
}

} // namespace

extern "C" {

int32_t MedBatchLoadIndexFromMediaInDrive(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive,
                                          int32_t blockSize, int32_t segment, int32_t tapeFormat,
                                          int32_t indexKind) {
    if (MedUtilChangerOf(media) == nullptr)
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Changer Node from Device Tree");
    MedScanDataO* scan = nullptr;
    // If the object cannot be created, scan stays null and the step is still added; both step
    // routines test for that and abort. An indexFile of -1 stands for no open file.
    if (ObjCreate(&scan, MedScanDataO, MEDMGR_SCAN_DATA_MAGIC, MEDMGR_SCAN_DATA_FORMAT,
                  MemGetDefaultPoolId()) == 1) {
        scan->blockSize = ObjIntegerNew(blockSize);
        scan->segment = segment;
        scan->tapeFormat = tapeFormat;
        scan->indexFile = -1;
    }
    ScopedObject<ObjIntegerO> kind;
    kind.p = ObjIntegerNew(indexKind);
    addStep(batch, MedBatchDoLoadIndexFromMedia, MedBatchDoLoadIndexFromMediaReturn, "Loading index", 1267,
            {media, drive, scan, kind.p});
    ObjRelease(&scan);
    return 0;
}

int32_t MedBatchDoLoadIndexFromMedia(MedBatchO* batch, void* argument) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Load Index from Media in Drive (BEGIN)");
    Context c = contextOf(batch, argument);
    int32_t result = MEDMGR_BATCH_ABORT;
    if (!lost(batch, c.media, c.drive, 100668) && c.scan != nullptr) {
        record(batch, 100272, kInformation, false, text("%sStarting to load index from %s in %s"),
               prefixOf(c.drive), describe(c.media).c_str(), nameOf(c.drive));
        medscan::emptyHeader(c.scan);
        ScopedObject<ObjIntegerO> segment;
        segment.p = ObjIntegerNew(c.scan->segment);
        if (send(batch, c.drive, DEVMGR_POSITION_MEDIA_MSG, segment.p)) {
            setText(c.drive, "Loading index", 1266);
            result = MEDMGR_BATCH_WAIT;
        } else {
            record(batch, 100273, kError, false, text("%sDrive '%s' load index failed, device unavailable"),
                   prefixOf(c.drive), nameOf(c.drive));
        }
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Load Index from Media in Drive (END)");
    return result;
}

int32_t MedBatchDoLoadIndexFromMediaReturn(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Load Index from  Media in Drive Return (BEGIN)");
    Context c = contextOf(batch, argument);
    if (lost(batch, c.media, c.drive, 100671) || c.scan == nullptr)
        return MEDMGR_BATCH_ABORT;
    ScopedObject<void> body;
    int32_t result = MEDMGR_BATCH_ABORT;
    // One routine takes the replies to both requests and learns which it has by trying the types,
    // the read first and then the position. MEDMGR_BATCH_BAD_REPLY means a message of another type
    // here, not a failed device; a reply of neither type leaves the abort in place.
    int32_t status = MedBatchGetReturn(body.out(), reply, DEVMGR_READ_BLOCK_RETURN_MSG);
    if (status != MEDMGR_BATCH_BAD_REPLY)
        result = onReadBlock(c, status, body.p);
    else if ((status = MedBatchGetReturn(body.out(), reply, DEVMGR_POSITION_MEDIA_RETURN_MSG)) !=
             MEDMGR_BATCH_BAD_REPLY)
        result = onPosition(c, status, body.p);
    if (result != MEDMGR_BATCH_WAIT)
        setText(c.drive, nullptr, 0);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Load Index from  Media in Drive Return (END)");
    return result;
}

} /* extern "C" */

extern "C" {

// Three batches are filled side by side and joined at the end as lock, main, tail, so the order in
// which steps are added here is not the order in which they run. The locks come first, then the
// move and the load step, then the unlocks.
int32_t MedBatchLoadIndex(TreeNodeO* media, TreeNodeO* drive, MedMgrRequestO* request, int32_t segment,
                          int32_t blockSize, int32_t tapeFormat, int32_t indexKind) {
    if (MedUtilChangerOf(media) == nullptr)
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Changer Node from Device Tree");
    TreeNodeO* bay = nullptr;
    MedDevTreeParentNode(&bay, drive, MEDMGR_KIND_BAY);
    MedBatchO* lock = MedMgrBatchNew(nullptr);
    MedBatchO* main = MedMgrBatchNew(nullptr);
    MedBatchO* tail = MedMgrBatchNew(nullptr);
    if (bay != nullptr)
        MedBatchAddLock(lock, bay);
    MedBatchAddLock(lock, drive);
    MedBatchAddLock(lock, media);
    // The label must go into the tail before the planner is called, because the planner can add
    // closing steps to the tail, and they have to stand behind the label to run after an abort in
    // main.
    MedBatchAddLabel(tail, "ABORT");
    MedBatchSmartMoveMediaToDevice(lock, main, tail, media, drive, 1, 0);
    // It stands in the lock batch behind the locks, so the request is dropped before main starts
    // to move anything.
    MedBatchAddDeleteRequest(lock, request);
    LogMessage(100284, kInformation, nullptr, text("Load index from %s segment %ld"), describe(media).c_str(),
               long(segment));
    MedBatchLoadIndexFromMediaInDrive(main, media, drive, blockSize, segment, tapeFormat, indexKind);
    MedBatchAddUnlock(tail, media);
    MedBatchAddUnlock(tail, drive);
    if (bay != nullptr)
        MedBatchAddUnlock(tail, bay);
    MedBatchAddEnd(tail);
    MedBatchAppendBatches(lock, &main, &tail);
    MemFree(&lock->Description);
    lock->Description = LocaleGetString("Load Index", 1268);
    return MedBatchStart(&lock, 1);
}

} /* extern "C" */
