/*
 * medheader - the media header inside a media label (layout in medheader.h): analysing the
 * first block a drive read, and building the label block of a media being labelled.
 *
 * The header is written and read field by field; a label body shorter than the header is
 * zero-filled by the caller's buffer, never read past. Labelling builds the label block
 * before anything changes: when the label cannot be made, or the media cannot be retired
 * because another batch holds it or a running backup writes to it, nothing is retired or
 * stored.
 */
#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "database.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "medbatch.h"
#include "medheader.h"
#include "medutil.h"
#include "messages/msgdevmgr.h"
#include "plugin/tapefmt.h"
#include "retire.h"

namespace {

constexpr uint32_t kMagic = MEDMGR_MEDIA_HEADER_MAGIC;
// Used when the drive gives no usable "Block Size" option: no drive, no device object, no options,
// or a value of zero or less.
constexpr int32_t kDefaultBlockSize = 32768;
constexpr int32_t kTextMax = MEDMGR_MEDIA_HEADER_TEXT - 1; /* characters kept of a label text */
// Byte offsets of the fields inside the label body. The two texts start 128 bytes apart (8 to 136,
// 136 to 264), so the MEDMGR_MEDIA_HEADER_TEXT bytes that putText clears must not exceed that
// distance, or one field would wipe the start of the next.
enum : size_t { kAtMagic = 0, kAtBlockSize = 4, kAtLogicalId = 8, kAtGroup = 136, kAtMediaId = 264 };

// Clears the whole target first and copies at most size - 1 characters, so the result is
// terminated even when the source field has no end mark. A null source gives an empty string. size
// must be at least 1, because size - 1 is unsigned and would wrap.
void copyText(char* to, size_t size, const char* from) {
    memset(to, 0, size);
    if (from != nullptr)
        strncpy(to, from, std::min(size - 1, size_t(kTextMax)));
}

// Fills a fixed-width text field. The bytes after the text are zero, and since at most kTextMax
// characters are copied, at least one zero byte closes the field. text must not be null.
void putText(uint8_t* at, const char* text) {
    memset(at, 0, MEDMGR_MEDIA_HEADER_TEXT);
    size_t n = strnlen(text, kTextMax);
    memcpy(at, text, n);
}

// Integers go out little-endian whatever the host, matching the reads in MedHeaderRead. The
// record's BlockSize, LogicalId, Group and Mid must be set before the call, as they are copied
// here and not looked up again.
void buildBody(uint8_t* body, const MedMgrMediaO* record) {
    memset(body, 0, MEDMGR_MEDIA_HEADER_SIZE);
    hv::PutLe32(body + kAtMagic, kMagic);
    hv::PutLe32(body + kAtBlockSize, uint32_t(record->BlockSize));
    putText(body + kAtLogicalId, record->LogicalId);
    putText(body + kAtGroup, record->Group);
    memcpy(body + kAtMediaId, record->Mid.bytes, UNIQUE_SIZE);
}

// The block size configured for the drive: an option of 65536 gives 65536, while 0 or -1 falls
// back to 32768. A null drive is accepted and gives the default too.
int32_t driveBlockSize(MedMgrItemO* drive) {
    int32_t size = kDefaultBlockSize;
    auto* devFd = drive != nullptr && ObjCheckType(drive->oDevFd, DEVMGR_DEVFD_MAGIC)
                      ? static_cast<DevMgrDevFdO*>(drive->oDevFd)
                      : nullptr;
    if (devFd != nullptr && devFd->oOptions != nullptr)
        StnzOptionGetInteger(&size, devFd->oOptions, "Device", "Block Size", kDefaultBlockSize);
    return size > 0 ? size : kDefaultBlockSize;
}

// Each call takes out one item, so the loop runs until the list reports nothing more removed;
// several entries of this kind all go.
void dropNativeCapacity(MedMgrMediaO* record) {
    while (record->Extension != nullptr &&
           ListRemoveExtensionItem(record->Extension, MEDMGR_MEDIA_NATIVE_CAPACITY_MAGIC) == 1) {
    }
}

/* recordFor - the media's Media record set up for the new label: the old one reset, or new */
MedMgrMediaO* recordFor(MedMgrItemO* media) {
    // The lookup uses the id the media carries now, not the id of the new label. Both paths leave
    // Mid, BlockSize and the texts to the caller, and the result is null only when a new record
    // cannot be created.
    MedMgrMediaO* record = nullptr;
    if (MedDbFindMedia(&record, &media->uMediaId)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Setting up for relabelling previous media");
        record->SegmentCount = 0;
        record->Reuse = 0;
        UniqueInvalidate(&record->ReadOnlyLock);
        record->ReadOnly = 0;
        record->NeedsToBeImported = 0;
        record->NeedsToBeRecovered = 0;
        record->Unusable = 0;
        record->SpaceUsed = 0;
        record->SpaceLeft = 0;
        dropNativeCapacity(record);
        // Statistics already present stay, so the media's usage history carries on across a
        // relabelling; only a record without any gets a fresh object.
        if (record->Statistics == nullptr)
            ObjCreate(&record->Statistics, MedMgrMediaStatsO, MEDMGR_MEDIA_STATS_MAGIC,
                      MEDMGR_MEDIA_STATS_FORMAT, MemGetDefaultPoolId());
        return record;
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Setting up for brand new media");
    if (ObjCreate(&record, MedMgrMediaO, MEDMGR_MEDIA_MAGIC, MEDMGR_MEDIA_FORMAT, MemGetDefaultPoolId()) != 1)
        return nullptr;
    UniqueInvalidate(&record->ReadOnlyLock);
    ObjCreate(&record->Statistics, MedMgrMediaStatsO, MEDMGR_MEDIA_STATS_MAGIC, MEDMGR_MEDIA_STATS_FORMAT,
              MemGetDefaultPoolId());
    return record;
}

} // namespace

extern "C" {

// Answers 1 with out filled, or 0 with out untouched when a pointer is null or the magic differs.
// body must hold the complete fixed-size header, since no length is passed that could be checked
// here.
int32_t MedHeaderRead(MedMgrMediaHeaderT* out, const uint8_t* body) {
    if (out == nullptr || body == nullptr || hv::GetLe32(body + kAtMagic) != kMagic)
        return 0;
    out->blockSize = int32_t(hv::GetLe32(body + kAtBlockSize));
    copyText(out->logicalId, sizeof out->logicalId, reinterpret_cast<const char*>(body + kAtLogicalId));
    copyText(out->group, sizeof out->group, reinterpret_cast<const char*>(body + kAtGroup));
    memcpy(out->mediaId.bytes, body + kAtMediaId, UNIQUE_SIZE);
    return 1;
}

// Classifies the first block of a media. body may be null; otherwise it must have room for
// MEDMGR_MEDIA_HEADER_SIZE bytes and is overwritten once the header object passes its type check.
// labelFormat is set for every label that parses, blockSize only for a MEDMGR_MEDIA_VALID result;
// in other cases they keep the caller's values.
int32_t MedBatchAnalysePhysicalHeader(uint8_t* body, int32_t* blockSize, int32_t* labelFormat, void* header) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Analyse physical header (BEGIN)");
    int32_t result = MEDMGR_MEDIA_BAD;
    if (!ObjCheckType(header, DEVMGR_HEADER_MAGIC)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Invalid header object '%s'",
                      header != nullptr ? ObjNameFromObject(header) : "NULL");
    } else {
        auto* h = static_cast<DevMgrHeaderO*>(header);
        uint8_t scratch[MEDMGR_MEDIA_HEADER_SIZE];
        uint8_t* out = body != nullptr ? body : scratch;
        // Zeroed before parsing, so that a short label body leaves zeros in the remaining fields
        // instead of stale bytes from the caller's buffer or the stack.
        memset(out, 0, MEDMGR_MEDIA_HEADER_SIZE);
        int32_t format = 0, length = MEDMGR_MEDIA_HEADER_SIZE;
        const auto* data = static_cast<const uint8_t*>(h->data.data);
        // A missing data pointer counts as size 0 whatever the size field says, which leads to the
        // blank result below when no label is found.
        int32_t size = data != nullptr ? h->data.size : 0;
        if (!TapeParseLabel(&format, data, size, out, &length)) {
            // No label was found: with nothing read the media is blank, while a block of, say, 512
            // unrecognised bytes means other content and must not pass for blank.
            if (size <= 0) {
                MedBatchTrace(__LINE__, TRACE_NORMAL, "No Halvoren header - treat it as blank");
                result = MEDMGR_MEDIA_BLANK;
            } else {
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Media header not recognized");
                result = MEDMGR_MEDIA_OTHER;
            }
        } else {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Tape Label Format is %d", int(format));
            if (labelFormat != nullptr)
                *labelFormat = format;
            // The format decides first; the magic is tested only for formats not singled out here,
            // so the body of a foreign or HV5 label is never interpreted with this layout.
            MedMgrMediaHeaderT fields;
            if (format == TAPE_FORMAT_HV5_UNIX)
                result = 9;
            else if (format == TAPE_FORMAT_HV5_NT)
                result = 10;
            else if (format == TAPE_FORMAT_FOREIGN)
                result = MEDMGR_MEDIA_ANSI;
            else if (MedHeaderRead(&fields, out)) {
                MedBatchTrace(__LINE__, TRACE_NORMAL, "We have a Halvoren header");
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Logical id %s", fields.logicalId);
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Group      %s", fields.group);
                if (blockSize != nullptr)
                    *blockSize = fields.blockSize;
                result = MEDMGR_MEDIA_VALID;
            } else {
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Media header corrupted");
                result = MEDMGR_MEDIA_BAD;
            }
        }
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Analyse physical header (END)");
    return result;
}

// Answers 1 with a new header object in *header, which then belongs to the caller; on 0 *header is
// left as it was. The drive may be null, the other arguments may not, and label must be a
// MEDMGR_LABEL_MAGIC object.
int32_t MedBatchCreatePhysicalHeader(void** header, MedBatchO* batch, MedMgrItemO* media, MedMgrItemO* drive,
                                     void* label) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Create physical header (BEGIN)");
    int32_t result = 0;
    auto* request = ObjCheckType(label, MEDMGR_LABEL_MAGIC) ? static_cast<MedMgrLabelO*>(label) : nullptr;
    if (header != nullptr && batch != nullptr && media != nullptr && request != nullptr) {
        MedUtilForgetMediaData(media);
        hv::ScopedObject<MedMgrMediaO> record;
        record.p = recordFor(media);
        hv::ScopedObject<TapeFormatO> context;
        hv::ScopedObject<TapeDataO> block;
        if (record.p != nullptr) {
            MedMgrMediaO* r = record.p;
            // Set before buildBody and TapeCreateLabel, which both take the block size from the
            // record.
            r->BlockSize = driveBlockSize(drive);
            r->Mid = request->mediaId;
            // The record is stored as unavailable, and nothing in this function lifts that mark
            // again.
            r->Unavailable = 1;
            r->TapeFormat = request->tapeFormat;
            r->NodeType = media->lMediaClass;
            copyText(r->LogicalId, sizeof r->LogicalId, request->logicalId);
            copyText(r->Group, sizeof r->Group, request->group);
            copyText(r->OffsiteLocation, sizeof r->OffsiteLocation, request->offsiteLocation);
            uint8_t body[MEDMGR_MEDIA_HEADER_SIZE];
            buildBody(body, r);
            if (TapeFormatInitialise(request->tapeFormat, context.out()) == 1 &&
                TapeCreateLabel(block.out(), r->BlockSize, r->LogicalId, 0, 0, body, MEDMGR_MEDIA_HEADER_SIZE,
                                request->tapeFormat) == 1 &&
                block.p != nullptr && block.p->data.data != nullptr) {
                /* Only now, with the label in hand, is the old content given up. */
                if (MediaMgrRetireMedia(&media->uMediaId, batch->Id, 1) != 1) {
                    MedBatchTrace(__LINE__, TRACE_NORMAL, "Media is in use, it is not relabelled");
                } else {
                    DevMgrHeaderO* made = nullptr;
                    ObjCreate(&made, DevMgrHeaderO, DEVMGR_HEADER_MAGIC, DEVMGR_HEADER_FORMAT,
                              MemGetDefaultPoolId());
                    if (made != nullptr) {
                        made->data = block.p->data; /* takes the label block over */
                        // The buffer now belongs to made; without clearing the pointer, block
                        // would still refer to it when its scope ends and it would be released
                        // twice.
                        block.p->data.data = nullptr;
                        block.p->data.size = 0;
                        // The stored record takes the length of the block actually made, which
                        // replaces the configured size used to build it.
                        r->BlockSize = made->data.size;
                        // r->Mid is already the new label's id, so this removes a record stored
                        // under that id before the insert below.
                        MedDbDeleteMedia(&r->Mid);
                        // The header is handed out only after its record is stored, so the caller
                        // never receives a label block that the database does not know; otherwise
                        // it is released together with the block it took over.
                        if (MedDbNewMedia(r) == 1) {
                            *header = made;
                            result = 1;
                        } else {
                            ObjRelease(&made);
                        }
                    }
                }
            } else {
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Failed to create the label block");
            }
        }
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Create physical header (END)");
    return result;
}

} /* extern "C" */
