/*
 * medbatchheader - the header steps (read, verify, write) and the transfer preparation
 * steps of batches, and the identification of the media a header answer describes.
 *
 * The media item's status is always set through MediaUtilSetMediaItemName, which also names
 * it: "BLANK", "BAD", or for own media its label, "FOREIGN: " first while it is still to be
 * imported. A media that cannot be identified gets a new media id, so that it is never
 * taken for another. Records marked with the device trace carry the last trace the device
 * manager sent.
 */
#include <string.h>
#include <time.h>

#include <string>

#include "auditor/audevent.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "database.h"
#include "hv/scoped.h"
#include "mediamanager/medmedia.h"
#include "medbatchheader.h"
#include "medbatchstep.h"
#include "medheader.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/backstream.h"

int32_t glMedBatchReadStartTime = 0;

namespace medstep {

void raise(const char* name, const char* message) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Raise event '%s': %s", name, message);
    AudRaiseEventWithMsg(name, "Media", message);
}

void markBad(TreeNodeO* media) {
    MedMgrItemO* item = itemOf(media);
    if (item == nullptr)
        return;
    raise("Media Marked Bad", describe(media).c_str());
    MediaUtilSetMediaItemName(item, MEDMGR_MEDIA_BAD);
}

void setNativeCapacity(MedMgrMediaO* record, int64_t bytes) {
    MedMgrMediaNativeCapacityO* capacity = nullptr;
    if (ObjCreate(&capacity, MedMgrMediaNativeCapacityO, MEDMGR_MEDIA_NATIVE_CAPACITY_MAGIC,
                  MEDMGR_MEDIA_NATIVE_CAPACITY_FORMAT, MemGetDefaultPoolId()) != 1)
        return;
    capacity->bytes = bytes;
    ListSetExtensionItem(&record->Extension, capacity);
    ObjRelease(&capacity);
}

} // namespace medstep

namespace {

using namespace medstep;
using hv::ScopedObject;

constexpr int32_t kBlankFilemark = 258, kBlankCheck = 269;

void newMediaId(MedMgrItemO* item) {
    MedUtilForgetMediaData(item);
    UniqueCreate(&item->uMediaId);
}

/* ansiId - a media id holding the six-character volume id of a VOL1 label as text */
UniqueT ansiId(const DevMgrHeaderO* header) {
    UniqueT id;
    memset(&id, 0, sizeof id);
    if (header != nullptr && header->data.data != nullptr && header->data.size >= 10)
        memcpy(id.bytes, static_cast<const uint8_t*>(header->data.data) + 4, 6);
    return id;
}

DevMgrHeaderO* headerOf(void* object) {
    return ObjCheckType(object, DEVMGR_HEADER_MAGIC) ? static_cast<DevMgrHeaderO*>(object) : nullptr;
}

int32_t nativeCapacityMb(const MedMgrMediaO* record) {
    void* found = nullptr;
    if (record->Extension == nullptr ||
        ListGetExtensionItem(&found, record->Extension, MEDMGR_MEDIA_NATIVE_CAPACITY_MAGIC) != 1 ||
        found == nullptr)
        return 0;
    int32_t mb = int32_t(static_cast<MedMgrMediaNativeCapacityO*>(found)->bytes >> 20);
    return mb;
}

void copyField(char* to, size_t size, const char* from) {
    snprintf(to, size, "%s", from != nullptr ? from : "");
}

/* firstMeeting - the Media record of own media the database does not know */
void firstMeeting(MedMgrItemO* item, const MedMgrMediaHeaderT& label, int32_t blockSize, int32_t format,
                  DevMgrHeaderO* header) {
    ScopedObject<MedMgrMediaO> record;
    if (ObjCreate(record.out(), MedMgrMediaO, MEDMGR_MEDIA_MAGIC, MEDMGR_MEDIA_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return;
    MedMgrMediaO* r = record.p;
    r->Mid = label.mediaId;
    UniqueInvalidate(&r->ReadOnlyLock);
    copyField(r->Group, sizeof r->Group, label.group);
    copyField(r->LogicalId, sizeof r->LogicalId, label.logicalId);
    r->SegmentCount = 1;
    r->NeedsToBeImported = 1;
    if (header != nullptr)
        copyField(r->MediaType, sizeof r->MediaType, header->mediaString);
    r->NodeType = item->lMediaClass;
    r->BlockSize = blockSize;
    r->TapeFormat = format;
    r->SpaceLeft = -1;
    r->SpaceUsed = -1;
    ObjCreate(&r->Statistics, MedMgrMediaStatsO, MEDMGR_MEDIA_STATS_MAGIC, MEDMGR_MEDIA_STATS_FORMAT,
              MemGetDefaultPoolId());
    if (r->Statistics != nullptr)
        r->Statistics->importTime = MedUtilTimeNow();
    MedUtilNewMediaData(item, r);
}

/* identifyOwn - the media item of a valid own label; false when its id is invalid */
bool identifyOwn(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* media, const uint8_t* body, int32_t blockSize,
                 int32_t format, DevMgrHeaderO* header) {
    MedMgrItemO* item = itemOf(media);
    MedMgrMediaHeaderT label;
    MedHeaderRead(&label, body);
    if (UniqueIsInvalid(&label.mediaId)) {
        record(batch, 100231, kError, false, text("%sDrive '%s' has media with corrupt label"),
               prefixOf(drive), nameOf(drive));
        return false;
    }
    MedUtilForgetMediaData(item);
    item->uMediaId = label.mediaId;
    item->lCapacity = 0;
    item->lMediaClass = driveMediaClass(drive);
    ScopedObject<MedMgrMediaO> known;
    if (!MedUtilGetMediaData(known.out(), item))
        firstMeeting(item, label, blockSize, format, header);
    else
        item->lCapacity = nativeCapacityMb(known.p);
    return true;
}

/* foundStatus - the status and id a header answer shows, for the verify step */
int32_t foundStatus(UniqueT* id, bool* writeProtected, int32_t status, void* result,
                    const UniqueT& expected) {
    DevMgrHeaderO* header = headerOf(result);
    *id = expected;
    if (header != nullptr)
        *writeProtected = header->writeProtected != 0;
    if (status == kBlankFilemark || status == kBlankCheck)
        return MEDMGR_MEDIA_BLANK;
    if (status != 0)
        return MEDMGR_MEDIA_BAD;
    uint8_t body[MEDMGR_MEDIA_HEADER_SIZE];
    int32_t blockSize = 0, format = 0;
    int32_t found = MedBatchAnalysePhysicalHeader(body, &blockSize, &format, result);
    MedMgrMediaHeaderT label;
    if (found == MEDMGR_MEDIA_VALID && MedHeaderRead(&label, body))
        *id = label.mediaId;
    else if (found == MEDMGR_MEDIA_ANSI)
        *id = ansiId(header);
    return found;
}

std::string hexId(const UniqueT& id) {
    const char* text = UniqueToString(&id);
    return text != nullptr ? text : "";
}

/* sendHeaderRequest - the Do of the read and verify steps */
int32_t sendHeaderRequest(MedBatchO* batch, void* argument, int32_t lostId, int32_t beginId,
                          const char* begin, int32_t failId, const char* failed, const char* waiting,
                          int32_t waitingLocale) {
    TreeNodeO* drive = node(argument, 2);
    if (!present(batch, drive, lostId, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    record(batch, beginId, kBackground, false, text(begin), prefixOf(drive), nameOf(drive));
    if (!send(batch, drive, DEVMGR_READ_HEADER_MSG, nullptr)) {
        record(batch, failId, kError, false, text(failed), prefixOf(drive), nameOf(drive));
        return MEDMGR_BATCH_ABORT;
    }
    setText(drive, waiting, waitingLocale);
    return MEDMGR_BATCH_WAIT;
}

MedMgrRequestO* requestOf(void* argument) {
    return static_cast<MedMgrRequestO*>(slot(argument, 1, MEDMGR_REQUEST_MAGIC));
}

MedMgrMediaRequestO* detailsOf(MedMgrRequestO* request) {
    return request != nullptr && ObjCheckType(request->details, MEDMGR_MEDIA_REQUEST_MAGIC)
               ? static_cast<MedMgrMediaRequestO*>(request->details)
               : nullptr;
}

const char* yes(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

void setPlugin(DevMgrDataTransferO* transfer, MsgAddressO* plugin) {
    ObjRelease(&transfer->plugin);
    if (plugin != nullptr)
        ObjIncRefCount(plugin);
    transfer->plugin = plugin;
}

/* blockSizeFor - the block size a plug-in asked for, else the media's own */
int32_t blockSizeFor(MedMgrMediaRequestO* details, const MedMgrMediaO* record) {
    void* asked = nullptr;
    if (details != nullptr && details->extensions != nullptr &&
        ListGetExtensionItem(&asked, details->extensions, MED_SELECT_BLOCK_SIZE_MAGIC) == 1 &&
        asked != nullptr)
        return static_cast<MedSelectBlockSizeO*>(asked)->size;
    return record->BlockSize;
}

} // namespace

extern "C" {

/* ---- Builders ---- */

int32_t MedBatchAddReadMediaHeader(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive) {
    addStep(batch, MedBatchDoReadMediaHeader, MedBatchDoRtReadMediaHeader, "Reading Media Header", 1248,
            {media, drive});
    return 0;
}

int32_t MedBatchAddVerifyMediaHeader(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive) {
    addStep(batch, MedBatchDoVerifyMediaHeader, MedBatchDoRtVerifyMediaHeader, "Verifying Header", 1253,
            {media, drive});
    return 0;
}

int32_t MedBatchAddPrepareWriteTransfer(MedBatchO* batch, TreeNodeO* media, MedMgrRequestO* request,
                                        TreeNodeO* drive, DevMgrDataTransferO* transfer) {
    addStep(batch, MedBatchDoPrepareWriteTransfer, nullptr, "Preparing for Write", 1245,
            {request, drive, media, transfer});
    return 0;
}

int32_t MedBatchAddPrepareReadTransfer(MedBatchO* batch, TreeNodeO* media, MedMgrRequestO* request,
                                       MedMgrSegmentInfoO* segment, DevMgrDataTransferO* transfer) {
    addStep(batch, MedBatchDoPrepareReadTransfer, nullptr, "Preparing for Read", 1246,
            {request, segment, media, transfer});
    return 0;
}

int32_t MedBatchWriteMediaHeader(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive, MedMgrLabelO* label) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Write Media Header (BEGIN)");
    addStep(batch, MedBatchDoWriteMediaHeader, MedBatchDoWriteMediaHeaderReturn, "Writing Media Header", 1256,
            {label, drive, media});
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Write Media Header (END)");
    return 0;
}

/* ---- Identification ---- */

int32_t MedBatchIdentifyMedia(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* media, int32_t status,
                              void* header) {
    MedMgrItemO* item = itemOf(media);
    if (item == nullptr)
        return MEDMGR_BATCH_ABORT;
    DevMgrHeaderO* h = headerOf(header);
    int32_t result = MEDMGR_BATCH_NEXT;
    if (status == 0) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Read Header Success");
        uint8_t body[MEDMGR_MEDIA_HEADER_SIZE];
        int32_t blockSize = 0, format = 0;
        int32_t found = MedBatchAnalysePhysicalHeader(body, &blockSize, &format, header);
        if (found == MEDMGR_MEDIA_VALID && !identifyOwn(batch, drive, media, body, blockSize, format, h)) {
            newMediaId(item);
            found = MEDMGR_MEDIA_BAD;
        } else if (found == MEDMGR_MEDIA_ANSI) {
            MedUtilForgetMediaData(item);
            item->uMediaId = ansiId(h);
        } else if (found != MEDMGR_MEDIA_VALID) {
            newMediaId(item);
        }
        if (found == MEDMGR_MEDIA_BAD)
            raise("Media Marked Bad", describe(media).c_str());
        MediaUtilSetMediaItemName(item, found);
        if (h != nullptr)
            item->bWriteProtected = h->writeProtected != 0;
        record(batch, 100645, kInformation, false, text("%sDrive '%s' has media %s"), prefixOf(drive),
               nameOf(drive), describe(media).c_str());
    } else if (status == kBlankFilemark || status == kBlankCheck) {
        newMediaId(item);
        MediaUtilSetMediaItemName(item, MEDMGR_MEDIA_BLANK);
        if (h != nullptr)
            item->bWriteProtected = h->writeProtected != 0;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Read Header BLANK");
        record(batch, 100233, kInformation, false, text("%s'%s' contains blank media"), prefixOf(drive),
               nameOf(drive));
    } else {
        newMediaId(item);
        markBad(media);
        record(batch, 100234, kError, true, "%s", text("Read Header failed"));
        result = MEDMGR_BATCH_ABORT;
    }
    MediaDBarcodeAdd(item);
    item->bHeaderSeen = 1;
    return result;
}

/* ---- Read and verify ---- */

int32_t MedBatchDoReadMediaHeader(MedBatchO* batch, void* argument) {
    return sendHeaderRequest(batch, argument, 100644, 100229, "%sDrive '%s' read header", 100230,
                             "%sDrive '%s' read header failed, device unavailable", "Reading Header", 1247);
}

int32_t MedBatchDoRtReadMediaHeader(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    TreeNodeO* media = node(argument, 1);
    TreeNodeO* drive = node(argument, 2);
    if (!present(batch, media, 100646, "Lost media node from internal tree") ||
        !present(batch, drive, 100647, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    void* header = nullptr;
    int32_t status = MedBatchGetReturn(&header, reply, DEVMGR_READ_HEADER_RETURN_MSG);
    int32_t result = MedBatchIdentifyMedia(batch, drive, media, status, header);
    ObjRelease(&header);
    setText(drive, nullptr, 0);
    return result;
}

int32_t MedBatchDoVerifyMediaHeader(MedBatchO* batch, void* argument) {
    return sendHeaderRequest(batch, argument, 100656, 100249, "%sDrive '%s' verify header", 100250,
                             "%sDrive '%s' verify header failed, device unavailable", "Verifying Header",
                             1252);
}

int32_t MedBatchDoRtVerifyMediaHeader(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    TreeNodeO* media = node(argument, 1);
    TreeNodeO* drive = node(argument, 2);
    if (!present(batch, media, 100657, "Lost media node from internal tree") ||
        !present(batch, drive, 100658, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    ScopedObject<DevMgrHeaderO> header;
    int32_t status = MedBatchGetReturn(reinterpret_cast<void**>(header.out()), reply,
                                       DEVMGR_READ_HEADER_RETURN_MSG);
    setText(drive, nullptr, 0);
    MedMgrItemO* item = itemOf(media);
    UniqueT expected = item->uMediaId, found;
    int32_t expectedStatus = item->lMediaStatus;
    bool writeProtected = item->bWriteProtected != 0;
    int32_t foundState = foundStatus(&found, &writeProtected, status, header.p, expected);
    item->bWriteProtected = writeProtected;
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Expected %s status %ld", hexId(expected).c_str(),
                  long(expectedStatus));
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Found    %s status %ld", hexId(found).c_str(), long(foundState));
    if (foundState == expectedStatus && UniqueCompare(&found, &expected) == 0) {
        record(batch, 100659, kInformation, false, text("%sDrive '%s' has expected media %s"),
               prefixOf(drive), nameOf(drive), describe(media).c_str());
        ScopedObject<MedMgrMediaO> known;
        item->lCapacity = 0;
        if (MedUtilGetMediaData(known.out(), item)) {
            if (known.p->Unavailable) {
                known.p->Unavailable = 0;
                MedUtilUpdateMediaData(item, known.p);
            }
            item->lCapacity = nativeCapacityMb(known.p);
        }
        MediaDBarcodeAdd(item);
        item->bHeaderSeen = 1;
        return MEDMGR_BATCH_NEXT;
    }
    item->lCapacity = 0;
    {
        ScopedObject<MedMgrMediaO> known;
        if (MedUtilGetMediaData(known.out(), item) && known.p->Unavailable)
            MedUtilDeleteMediaData(item);
    }
    MedUtilForgetMediaData(item);
    int32_t result = MedBatchIdentifyMedia(batch, drive, media, status, header.p);
    if (expectedStatus == MEDMGR_MEDIA_UNKNOWN) {
        record(batch, 100660, kInformation, false, text("%sDrive '%s' has media %s"), prefixOf(drive),
               nameOf(drive), describe(media).c_str());
        return result;
    }
    record(batch, 100252, kError, true, text("%sDrive '%s' has incorrect media '%s'"), prefixOf(drive),
           nameOf(drive), describe(media).c_str());
    return MEDMGR_BATCH_ABORT;
}

/* ---- Transfer preparation ---- */

int32_t MedBatchDoPrepareWriteTransfer(MedBatchO* batch, void* argument) {
    MedMgrRequestO* request = requestOf(argument);
    TreeNodeO* media = node(argument, 3);
    auto* transfer = static_cast<DevMgrDataTransferO*>(slot(argument, 4, DEVMGR_DATA_TRANSFER_MAGIC));
    MedMgrMediaRequestO* details = detailsOf(request);
    if (!present(batch, media, 100639, "Lost media node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    MedMgrItemO* item = itemOf(media);
    if (item->bWriteProtected) {
        record(batch, 100640, kError, false, text("Media %s is write protected"), describe(media).c_str());
        return MEDMGR_BATCH_ABORT;
    }
    ScopedObject<MedMgrMediaO> known;
    if (!MedUtilGetMediaData(known.out(), item)) {
        markBad(media);
        record(batch, 100225, kError, false, "%s", text("Header is not the one we expected"));
        return MEDMGR_BATCH_ABORT;
    }
    MedMgrMediaO* r = known.p;
    bool ownLock = !UniqueIsInvalid(&r->ReadOnlyLock) &&
                   UniqueSameSessionInstance(&r->ReadOnlyLock, &batch->SessionId) == 1;
    if ((r->ReadOnly && !ownLock) || r->NeedsToBeRecovered || r->NeedsToBeImported || r->Unusable) {
        record(batch, 100226, kError, false, "%s", text("Media has been marked read only"));
        return MEDMGR_BATCH_ABORT;
    }
    int64_t wanted = details != nullptr ? details->requiredSize : 0;
    if (wanted > r->SpaceLeft || r->SpaceLeft <= 0) {
        record(batch, 100227, kBackground, false, "%s", text("Media does not have enough space"));
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Reused or blank media is too small, try again");
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Want %lld Got %lld", (long long)wanted,
                      (long long)r->SpaceLeft);
        return MEDMGR_BATCH_ABORT;
    }
    if (transfer != nullptr) {
        transfer->segmentLength = r->SpaceLeft;
        transfer->streamOffset = details != nullptr ? details->startPosition : 0;
        if (details != nullptr)
            transfer->unique = details->streamId;
        transfer->segmentNumber = r->SegmentCount;
        transfer->blockSize = blockSizeFor(details, r);
        setPlugin(transfer, details != nullptr ? details->sender : nullptr);
        transfer->compression = details != nullptr ? details->compression : 0;
        transfer->checkLogicalEnd = gtMedMgrConfig.checkForEod;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Write to mid %s", hexId(r->Mid).c_str());
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Segment %ld", long(r->SegmentCount));
        MedBatchTrace(__LINE__, TRACE_NORMAL, "tSegmentLength %lld", (long long)transfer->segmentLength);
        MedBatchTrace(__LINE__, TRACE_NORMAL, "tSegmentOffset %lld", (long long)transfer->streamOffset);
        MedBatchTrace(__LINE__, TRACE_NORMAL, "tStreamId %s", hexId(transfer->unique).c_str());
        MedBatchTrace(__LINE__, TRACE_NORMAL, "lPosition %ld", long(transfer->segmentNumber));
        MedBatchTrace(__LINE__, TRACE_NORMAL, "bNetworkCompression %s", yes(transfer->compression));
        MedBatchTrace(__LINE__, TRACE_NORMAL, "bCheckForEOD %s", yes(transfer->checkLogicalEnd));
        MedBatchTrace(__LINE__, TRACE_NORMAL, "lBlockSize %ld", long(transfer->blockSize));
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Plugin requested a plugin at offset %lld",
                      (long long)transfer->streamOffset);
    }
    record(batch, 100641, kInformation, false, text("%sMedia identified as %s"), prefixOf(media),
           describe(media).c_str());
    return MEDMGR_BATCH_NEXT;
}

int32_t MedBatchDoPrepareReadTransfer(MedBatchO* batch, void* argument) {
    MedMgrRequestO* request = requestOf(argument);
    auto* segment = static_cast<MedMgrSegmentInfoO*>(slot(argument, 2, MEDMGR_SEGMENT_INFO_MAGIC));
    TreeNodeO* media = node(argument, 3);
    auto* transfer = static_cast<DevMgrDataTransferO*>(slot(argument, 4, DEVMGR_DATA_TRANSFER_MAGIC));
    MedMgrMediaRequestO* details = detailsOf(request);
    if (!present(batch, media, 100642, "Lost media node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    if (segment == nullptr || UniqueCompare(&itemOf(media)->uMediaId, &segment->MidId) != 0) {
        markBad(media);
        record(batch, 100225, kError, false, "%s", text("Header is not the one we expected"));
        return MEDMGR_BATCH_ABORT;
    }
    record(batch, 100643, kInformation, false, text("%sMedia identified as %s"), prefixOf(media),
           describe(media).c_str());
    if (transfer != nullptr) {
        transfer->segmentLength = segment->Length;
        transfer->streamOffset = segment->Offset;
        transfer->unique = segment->StreamId;
        transfer->segmentNumber = segment->Position;
        transfer->blockSize = segment->BlockSize;
        transfer->compression = details != nullptr ? details->compression : 0;
        setPlugin(transfer, details != nullptr ? details->sender : nullptr);
    }
    glMedBatchReadStartTime = int32_t(time(nullptr));
    return MEDMGR_BATCH_NEXT;
}

/* ---- Write media header ---- */

int32_t MedBatchDoWriteMediaHeader(MedBatchO* batch, void* argument) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Write Media Header (BEGIN)");
    int32_t result = MEDMGR_BATCH_ABORT;
    auto* label = static_cast<MedMgrLabelO*>(slot(argument, 1, MEDMGR_LABEL_MAGIC));
    TreeNodeO* drive = node(argument, 2);
    TreeNodeO* media = node(argument, 3);
    if (!present(batch, drive, 100661, "Lost drive node from internal tree")) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Drive Node from Device Tree");
    } else if (!present(batch, media, 100662, "Lost media node from internal tree")) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Media Node from Device Tree");
    } else if (itemOf(media)->bWriteProtected) {
        record(batch, 100253, kError, false, text("%sMedia in '%s' is write protected"), prefixOf(drive),
               nameOf(drive));
    } else {
        MedMgrItemO* item = itemOf(media);
        void* header = nullptr;
        if (MedBatchCreatePhysicalHeader(&header, batch, item, itemOf(drive), label) != 1) {
            record(batch, 100256, kError, false, "%s", text("Failed to create physical header"));
        } else {
            if (item->pszBarcode != nullptr && item->pszBarcode[0] != '\0')
                MediaDbBarcodeDelete(item->pszBarcode, 1);
            MediaDbBarcodeDeleteByMid(&item->uMediaId);
            if (send(batch, drive, DEVMGR_WRITE_HEADER_MSG, header)) {
                record(batch, 100254, kBackground, false, text("%sDrive '%s' write header"), prefixOf(drive),
                       nameOf(drive));
                setText(drive, "Writing Header", 1254);
                result = MEDMGR_BATCH_WAIT;
            } else {
                record(batch, 100255, kError, false,
                       text("%sDrive '%s' write header failed, device unavailable"), prefixOf(drive),
                       nameOf(drive));
            }
            ObjRelease(&header);
        }
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Write Media Header (END)");
    return result;
}

int32_t MedBatchDoWriteMediaHeaderReturn(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Write Media Header Return (BEGIN)");
    int32_t result = MEDMGR_BATCH_ABORT;
    auto* label = static_cast<MedMgrLabelO*>(slot(argument, 1, MEDMGR_LABEL_MAGIC));
    TreeNodeO* drive = node(argument, 2);
    TreeNodeO* media = node(argument, 3);
    if (!present(batch, drive, 100663, "Lost drive node from internal tree")) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Drive Node from Device Tree");
    } else if (!present(batch, media, 100664, "Lost media node from internal tree")) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Media Node from Device Tree");
    } else {
        MedMgrItemO* item = itemOf(media);
        ScopedObject<DevMgrDataTransferCompleteO> done;
        int32_t status = MedBatchGetReturn(reinterpret_cast<void**>(done.out()), reply,
                                           DEVMGR_WRITE_HEADER_RETURN_MSG);
        if (done.p != nullptr && !ObjCheckType(done.p, DEVMGR_DATA_TRANSFER_COMPLETE_MAGIC))
            ObjRelease(done.out());
        if (status != 0 || label == nullptr) {
            if (label != nullptr)
                MedUtilDeleteMediaByMid(&label->mediaId);
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Write Header BAD");
            markBad(media);
            record(batch, 100258, kError, true, "%s", text("Failed to write header"));
        } else {
            int64_t spaceLeft = done.p != nullptr ? done.p->first : 0;
            int32_t position = done.p != nullptr ? done.p->third : 1;
            MedBatchTrace(__LINE__, TRACE_NORMAL, "At position %ld, space %lld", long(position),
                          (long long)spaceLeft);
            setText(drive, "Writing Header", 1255);
            result = MEDMGR_BATCH_NEXT;
            record(batch, 100257, kInformation, false, "%s", text("Wrote header successfully"));
            char message[512];
            const char* labelText = label->logicalId != nullptr ? label->logicalId : "";
            if (item->pszBarcode != nullptr && item->pszBarcode[0] != '\0')
                snprintf(message, sizeof message, text("Media item with barcode '%s' labelled '%s'."),
                         item->pszBarcode, labelText);
            else
                snprintf(message, sizeof message, text("Media item without barcode, labelled '%s'."),
                         labelText);
            raise("Media Labelled", message);
            if (UniqueCompare(&item->uMediaId, &label->mediaId) != 0)
                MedUtilDeleteMediaData(item);
            MedUtilForgetMediaData(item);
            item->uMediaId = label->mediaId;
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Get new oMedia item");
            ScopedObject<MedMgrMediaO> fresh;
            if (MedUtilGetMediaData(fresh.out(), item)) {
                MedMgrMediaO* r = fresh.p;
                if (ObjCheckType(label->statistics, MEDMGR_MEDIA_STATS_MAGIC)) {
                    ObjRelease(&r->Statistics);
                    ObjIncRefCount(label->statistics);
                    r->Statistics = static_cast<MedMgrMediaStatsO*>(label->statistics);
                }
                if (r->Statistics == nullptr)
                    ObjCreate(&r->Statistics, MedMgrMediaStatsO, MEDMGR_MEDIA_STATS_MAGIC,
                              MEDMGR_MEDIA_STATS_FORMAT, MemGetDefaultPoolId());
                if (r->Statistics != nullptr)
                    r->Statistics->timesInitialised += 1;
                r->SegmentCount = position;
                r->SpaceLeft = spaceLeft;
                if (done.p != nullptr && done.p->last != 0)
                    r->NodeType = done.p->last;
                setNativeCapacity(r, spaceLeft);
                if (done.p != nullptr)
                    MedUtilUpdateMediaStatistics(r, done.p, 1);
                MedUtilUpdateMediaData(item, r);
            }
            MediaUtilSetMediaItemName(item, MEDMGR_MEDIA_VALID);
        }
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Write Media Header Return (END)");
    return result;
}

} /* extern "C" */
