/*
 * devdisk - the disk media format and the operations that every disk-class driver shares.
 *
 * The layout of a medium and its objects is written out in devdisk.h. The context lives in
 * the device's DRIVE_FD local field from the driver's open to its close; the segment header
 * in it is the position: without one, reads answer 269 and writes 257 until the next
 * positioning. Positions and sizes read from the medium are checked against the medium and
 * against the walk's progress before they are followed. A segment close flushes the device
 * (the driver's sync, when it has one) after the data and trailer and again after the header
 * and the next zero slot: a close that returns 0 has its segment on the device, and a failed
 * flush fails the close and loses the position. A block size of 0 or less is refused: a
 * volume's blocks have the one size of its label. A transfer may set another block size at an
 * append point; its data blocks then have that size, but the chain keeps the label's: header
 * and trailer slots are label blocks and a trailer starts on a label block boundary, so the
 * walk from the label finds every segment whatever size its data was written in. The drive's
 * reserve and segment warning are its "Disk" options, or options without a category where it
 * has no such row. Traces go under "DEVDISK".
 */
#include "devdisk.h"

#include <string.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/stnzlist.h"
#include "hv/tracemodule.h"
#include "poolobj.h"

HV_TRACE_MODULE("DEVDISK")

namespace {

using devmgr::newObject;

// The three defaults are byte counts: 52428800 is 50 MiB, 78643200 is 75 MiB and 104857600 is 100
// MiB. They apply when the device's options hold no row for the value.
constexpr int64_t kDefaultMediaReserve = 52428800;
constexpr int64_t kDefaultSegmentWarning = 78643200;
constexpr int64_t kDefaultDiscardThreshold = 104857600;

/* The process's buffer for media objects and zero blocks; one thread uses it. */
std::vector<uint8_t>& scratch(size_t size) {
    // The buffer only grows, and each call zeroes the first size bytes and hands out the same
    // storage again. A reference from an earlier call therefore sees its contents wiped by the
    // next one: finish the device write before anything else asks for scratch space. The zeroing
    // also pads a serialized object to the end of its block.
    static std::vector<uint8_t> buffer;
    if (buffer.size() < size)
        buffer.resize(size);
    std::fill(buffer.begin(), buffer.begin() + std::ptrdiff_t(size), uint8_t(0));
    return buffer;
}

const char* tf(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

ListO* options(DevMgrDevFdO* device) {
    return device != nullptr ? device->oOptions : nullptr;
}

// The default goes to the list lookup as two 32-bit halves, low then high: 52428800 is passed as
// 52428800 and 0, while 4294967297 would be passed as 1 and 1. Value also starts as the default,
// so it has a defined content if the lookup stores nothing.
int64_t option64(DevMgrDevFdO* device, const char* category, const char* title, int64_t dflt) {
    int64_t value = dflt;
    StnzListGetInt64(&value, options(device), category, title, "Value", uint32_t(uint64_t(dflt)),
                     int32_t(uint64_t(dflt) >> 32));
    return value;
}

/* diskOption64 - an option of the disk drive: its "Disk" row, else a row without a category
 * (as drives configured before the category was read have it), else the default */
int64_t diskOption64(DevMgrDevFdO* device, const char* title, int64_t dflt) {
    StnzT* row = nullptr;
    const char* category = StnzListFindStanza(&row, options(device), "Disk", title) == 1 ? "Disk" : nullptr;
    return option64(device, category, title, dflt);
}

// UniqueToString hands over allocated strings, which are freed here once traced; a null string is
// traced as empty text.
void traceInstances(const char* first, const UniqueT* a, const char* second, const UniqueT* b) {
    char* left = UniqueToString(a);
    char* right = UniqueToString(b);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s %s", first, left != nullptr ? left : "");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s %s", second, right != nullptr ? right : "");
    MemFree(&left);
    MemFree(&right);
}

// Dropping the header is how a position is given up: the data calls take a null header as not
// positioned. A null context is accepted, so callers may pass the result of DevDiskContextOf
// unchecked.
void dropHeader(DevDiskContextO* context) {
    if (context != nullptr && context->header != nullptr)
        ObjRelease(&context->header);
}

/* syncMedium - what was written is on the device; a failure loses the position, so that
 * nothing is appended behind bytes that may never have reached the medium */
int32_t syncMedium(DevMgrDevFdO* device, DevDiskContextO* context, const char* what) {
    // A driver without a sync function counts as synced, so for such a driver the ordering
    // promised by a segment close is only the order of its writes.
    if (context->rawSync == nullptr)
        return DEV_SUCCESS;
    int32_t status = context->rawSync(device);
    if (status != DEV_SUCCESS) {
        dropHeader(context);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close Write FAILED to sync %s", what);
    }
    return status;
}

/* slotSize - the size of a media object's block: the label's, else (before any label is
 * known) the block size in force */
int32_t slotSize(const DevDiskContextO* context) {
    // DevDiskSetBlockSize can change blockSize at an append point, so chain slots must be sized
    // from volumeBlockSize. With a 65536 label and 32768 data blocks, headers and trailers still
    // take 65536 bytes each.
    return context->volumeBlockSize > 0 ? context->volumeBlockSize : context->blockSize;
}

int32_t writeZeros(DevMgrDevFdO* device, DevDiskContextO* context, int64_t position, int32_t length) {
    std::vector<uint8_t>& zeros = scratch(size_t(length));
    return context->rawWrite(device, position, zeros.data(), length, 0);
}

// The header's position has two meanings. While a segment is being written it is where the next
// data goes, so it starts at the first data block; once the segment is closed, and in a header
// read from the medium, it is the place of the segment's trailer.
DevDiskSegmentHeaderO* newHeader(DevDiskContextO* context, int32_t number, int64_t position) {
    auto* header =
        newObject<DevDiskSegmentHeaderO>(DEV_DISK_SEGMENT_HEADER_MAGIC, DEV_DISK_SEGMENT_HEADER_FORMAT);
    if (header != nullptr) {
        header->volumeInstance = context->volumeInstance;
        header->version = 1;
        header->segmentNumber = number;
        header->position = position;
    }
    return header;
}

/* belongs - a header or trailer of the positioned volume; traces the two ids when not */
bool belongs(DevDiskContextO* context, DevDiskSegmentHeaderO* object, const char* what, const char* verdict) {
    // Headers and trailers of an earlier labelling can still lie on the medium with a valid form.
    // The volume instance, created anew with each label, is what tells them from objects of the
    // current volume.
    if (UniqueEqual(&object->volumeInstance, &context->volumeInstance))
        return true;
    traceInstances("Volume instance", &context->volumeInstance, what, &object->volumeInstance);
    if (verdict != nullptr)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s", verdict);
    return false;
}

/* nextInChain - a chain position from the medium that moves forward on whole blocks */
bool nextInChain(DevDiskContextO* context, int64_t from, int64_t to) {
    int32_t b = context->volumeBlockSize;
    if (to > from && b > 0 && to % b == 0 && (context->capacity <= 0 || to < context->capacity))
        return true;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Chain position %lld after %lld is not usable", (long long)to,
                (long long)from);
    return false;
}

/* appendPoint - the header of segment k, built in memory, to be written behind slot X */
int32_t appendPoint(DevMgrDevFdO* device, DevDiskContextO* context, int32_t segment, int64_t slot) {
    context->header = newHeader(context, segment, slot + context->volumeBlockSize);
    if (context->header == nullptr)
        return DEV_FAILED;
    context->atEndOfData = 1;
    int32_t status = DevDiskStartCompressedWrite(device);
    // The flag is set after DevDiskStartCompressedWrite has run, so that a change this call makes
    // to compressData is taken into the header.
    context->header->compressed = context->compressData ? 1 : 0;
    // On a failed start the header is still in the context; DevDiskPositionSegment drops it when
    // it sees the status.
    if (status == DEV_SUCCESS) {
        context->segmentOffset = 0;
        context->dataStart = slot + context->volumeBlockSize;
    }
    return status;
}

/* enterSegment - the header at the slot is current: its data follows the slot */
int32_t enterSegment(DevMgrDevFdO* device, DevDiskContextO* context, int64_t slot) {
    int32_t status = context->header->compressed ? DevDiskLoadCompressControl(device) : DEV_SUCCESS;
    if (status == DEV_SUCCESS) {
        context->segmentOffset = 0;
        context->dataStart = slot + context->volumeBlockSize;
    }
    return status;
}

/* readOwnHeader - the header of this volume at the slot into the context (null when there
 * is none); 257 on a read error, which must never pass for an empty slot */
int32_t readOwnHeader(DevMgrDevFdO* device, DevDiskContextO* context, int64_t slot, const char* verdict) {
    dropHeader(context);
    int32_t status = DevDiskReadSegmentHeader(device, slot, &context->header);
    if (status == DEV_FAILED)
        return DEV_FAILED;
    if (context->header != nullptr && !belongs(context, context->header, "Header instance", verdict))
        dropHeader(context);
    return DEV_SUCCESS;
}

/* walkChain - from the trailer at X onwards to segment k (algorithm of the positioning) */
int32_t walkChain(DevMgrDevFdO* device, DevDiskContextO* context, int32_t segment, int64_t x) {
    const int32_t b = context->volumeBlockSize;
    for (;;) {
        DevDiskSegmentHeaderO* trailer = nullptr;
        int32_t status = DevDiskReadSegmentTrailer(device, x, &trailer);
        if (status != DEV_SUCCESS)
            return status;
        // A trailer of another volume instance means that the chain of this volume has ended and
        // older contents follow, so the answer is blank media and not an error.
        if (!UniqueEqual(&trailer->volumeInstance, &context->volumeInstance)) {
            traceInstances("Volume instance", &context->volumeInstance, "Trailer instance",
                           &trailer->volumeInstance);
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position found obsolete trailer block");
            ObjRelease(&trailer);
            return DEV_BLANK_MEDIA;
        }
        // The number is copied out because the trailer is released before it is compared.
        int32_t n = trailer->segmentNumber;
        ObjRelease(&trailer);
        x += b;
        // The trailer just before the wanted segment has been reached, so the slot behind it
        // decides: a header of this volume is entered for reading, and anything else but a read
        // error makes the slot the append point for this segment.
        if (n == segment - 1) {
            if (readOwnHeader(device, context, x, nullptr) != DEV_SUCCESS)
                return DEV_FAILED;
            if (context->header == nullptr)
                return appendPoint(device, context, segment, x);
            return enterSegment(device, context, x);
        }
        // Segment numbers must approach the wanted one from below. If segment 3 is wanted and the
        // trailer says 3 or more, trailer 2 was never met and going on could not find it, so the
        // walk fails.
        if (n >= segment || n < 0) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position has got lost");
            return DEV_FAILED;
        }
        DevDiskSegmentHeaderO* header = nullptr;
        status = DevDiskReadSegmentHeader(device, x, &header);
        // This covers both the end of the chain before the wanted segment, as DEV_BLANK_MEDIA, and
        // a read error, as DEV_FAILED; the caller gets whichever it was.
        if (status != DEV_SUCCESS) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to read media object %ld", long(status));
            return status;
        }
        bool own =
            belongs(context, header, "Trailer instance", "Position found invalid header block asume LEOD");
        // Taken before the release, since the header's memory may not be touched afterwards.
        int64_t next = header->position;
        ObjRelease(&header);
        if (!own)
            return DEV_BLANK_MEDIA;
        if (!nextInChain(context, x, next))
            return DEV_FAILED;
        x = next;
    }
}

// A label's block size comes from the medium and is used for allocations and offsets, so it is
// bounded here first. With a physical block size of 4096, 65536 passes and 10000 does not; a
// physical size of 0 or less skips the multiple test.
bool usableBlockSize(const DevDiskContextO* context, int32_t size) {
    int32_t p = context->physicalBlockSize;
    return size > 0 && size <= DEV_DISK_LARGEST_BLOCK && (p <= 0 || size % p == 0);
}

} // namespace

void DevDiskRegisterKinds(void) {
    struct Kind {
        int32_t size;
        uint32_t magic;
        const char* format;
    };
    // Trailers share the struct of the headers and differ by magic and format only. That is why
    // one function can read both, and why a header found where a trailer is expected is still told
    // apart by its kind.
    static const Kind kinds[] = {
        {int32_t(sizeof(DevDiskVolumeLabelO)), DEV_DISK_VOLUME_LABEL_MAGIC, DEV_DISK_VOLUME_LABEL_FORMAT},
        {int32_t(sizeof(DevDiskSegmentHeaderO)), DEV_DISK_SEGMENT_HEADER_MAGIC,
         DEV_DISK_SEGMENT_HEADER_FORMAT},
        {int32_t(sizeof(DevDiskSegmentHeaderO)), DEV_DISK_SEGMENT_TRAILER_MAGIC,
         DEV_DISK_SEGMENT_TRAILER_FORMAT},
        {int32_t(sizeof(DevDiskContextO)), DEV_DISK_CONTEXT_MAGIC, DEV_DISK_CONTEXT_FORMAT},
        {int32_t(sizeof(DevDiskCompressControlO)), DEV_DISK_COMPRESS_CONTROL_MAGIC,
         DEV_DISK_COMPRESS_CONTROL_FORMAT},
        {int32_t(sizeof(DevDiskCompressO)), DEV_DISK_COMPRESS_MAGIC, DEV_DISK_COMPRESS_FORMAT},
    };
    for (const Kind& k : kinds) {
        ObjTemplateT* made = nullptr;
        ObjTemplateCreateInternal(&made, k.size, k.magic, k.format, nullptr);
    }
}

// The slot is an untyped pointer, so its object is checked by magic before the cast. Null
// therefore stands for no slot, an empty slot and a slot holding some other kind of object, and
// the operations below treat all three as a device that is not open.
DevDiskContextO* DevDiskContextOf(DevMgrDevFdO* device) {
    void** slot = DevMgrDriverContextSlot(device);
    if (slot == nullptr || *slot == nullptr || !ObjCheckType(*slot, DEV_DISK_CONTEXT_MAGIC))
        return nullptr;
    return static_cast<DevDiskContextO*>(*slot);
}

DevDiskContextO* DevDiskCreateContext(DevMgrDevFdO* device, DevDiskRawT read, DevDiskRawT write) {
    void** slot = DevMgrDriverContextSlot(device);
    // A slot in use is refused, not replaced: the earlier context has to be released first with
    // DevDiskReleaseContext.
    if (slot == nullptr || *slot != nullptr)
        return nullptr;
    // The kinds are registered ahead of the context, which is itself an object of one of them.
    DevDiskRegisterKinds();
    auto* context = newObject<DevDiskContextO>(DEV_DISK_CONTEXT_MAGIC, DEV_DISK_CONTEXT_FORMAT);
    if (context == nullptr)
        return nullptr;
    // No volume is known until a label is read by a positioning or written by DevDiskWriteHeader.
    UniqueInvalidate(&context->volumeInstance);
    context->rawRead = read;
    context->rawWrite = write;
    *slot = context;
    return context;
}

void DevDiskReleaseContext(DevMgrDevFdO* device) {
    void** slot = DevMgrDriverContextSlot(device);
    // An object of another kind in the slot is left where it is, since it does not belong to this
    // layer.
    if (slot != nullptr && *slot != nullptr && ObjCheckType(*slot, DEV_DISK_CONTEXT_MAGIC)) {
        auto* context = static_cast<DevDiskContextO*>(*slot);
        *slot = nullptr;
        // The compression state hangs on the context, so it is released while the context still
        // exists.
        DevDiskCompressRelease(context);
        ObjRelease(&context);
    }
}

void DevDiskLosePosition(DevDiskContextO* context) {
    dropHeader(context);
}

// Returns 1 with the object in out, 2 when the place holds no object of this kind, and 3 when the
// device could not be read or has no context. Callers depend on the difference between 2 and 3:
// the first may mean an end of data where writing is allowed, the second must never lead to that.
int32_t DevDiskReadMediaObject(void** out, DevMgrDevFdO* device, int64_t position, uint32_t kind) {
    *out = nullptr;
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr)
        return 3;
    const ObjKindT* row = ObjKindFind(kind);
    const char* name = row != nullptr ? row->name : "?";
    /* A medium may end less than a whole object read behind the last slot: read what is there. */
    int64_t length = DEV_DISK_OBJECT_READ;
    // With a capacity of 1000000 and a position of 983616, at most 16384 bytes are read. A
    // position at or behind the capacity gives a length of 0 or less and ends as result 2 without
    // touching the device.
    if (context->capacity > 0)
        length = std::min<int64_t>(length, context->capacity - position);
    int32_t result = 2;
    if (length <= 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media object at %lld is beyond the end of media",
                    (long long)position);
    } else {
        std::vector<uint8_t> buffer(size_t(length), 0);
        int32_t status = context->rawRead(device, position, buffer.data(), int32_t(length), 0);
        // Blank media reported by the driver is an ordinary sign that nothing was written here, so
        // it counts as no object and not as a read error.
        if (status == DEV_BLANK_MEDIA) {
            result = 2;
        } else if (status != DEV_SUCCESS) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to read media object");
            result = 3;
        } else if (ObjReconstructObjectFromMemory(out, buffer.data(), int32_t(length), kind) != 1 ||
                   *out == nullptr) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to reconstruct media object");
            // Whatever was built before the reconstruction failed is released, so that the caller
            // is not left owning it.
            ObjRelease(out);
            result = 2;
        } else {
            result = 1;
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read a '%s' Media Object at %lld", name, (long long)position);
    return result;
}

// A whole slot is written each time, the object first and zeros behind it, so no bytes of an
// earlier occupant remain in the slot. An object that does not fit the slot fails in the
// serializer, before anything reaches the device.
int32_t DevDiskWriteMediaObject(DevMgrDevFdO* device, int64_t position, void* object) {
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr || slotSize(context) <= 0)
        return DEV_FAILED;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write a '%s' Media Object at %lld  (BEGIN)",
                ObjNameFromObject(object), (long long)position);
    int32_t b = slotSize(context);
    std::vector<uint8_t>& buffer = scratch(size_t(b));
    if (ObjSerializeToMemorySized(object, buffer.data(), b) < 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to serialize media object");
        return DEV_FAILED;
    }
    int32_t status = context->rawWrite(device, position, buffer.data(), b, 0);
    if (status != DEV_SUCCESS)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "failed to write media object");
    return status;
}

// Translates the three results into device codes: a missing label becomes DEV_BLANK_MEDIA and a
// read error DEV_FAILED. On success the caller owns the label and has to release it.
int32_t DevDiskReadVolumeLabel(DevMgrDevFdO* device, DevDiskVolumeLabelO** out) {
    void* object = nullptr;
    int32_t result = DevDiskReadMediaObject(&object, device, 0, DEV_DISK_VOLUME_LABEL_MAGIC);
    *out = static_cast<DevDiskVolumeLabelO*>(object);
    if (result == 1)
        return DEV_SUCCESS;
    if (result == 2) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Invalid volume header, assume blank");
        return DEV_BLANK_MEDIA;
    }
    /* A label that could not be read is no sign of a blank medium. */
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to read volume header");
    return DEV_FAILED;
}

namespace {

int32_t readChainObject(DevMgrDevFdO* device, int64_t position, DevDiskSegmentHeaderO** out, uint32_t kind,
                        const char* readTrace, const char* notKind, const char* failed) {
    // The caller's text is itself the format string, so it must contain exactly one %lld, for the
    // position.
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, readTrace, (long long)position);
    void* object = nullptr;
    int32_t result = DevDiskReadMediaObject(&object, device, position, kind);
    *out = static_cast<DevDiskSegmentHeaderO*>(object);
    if (result == 1)
        return DEV_SUCCESS;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s", result == 2 ? notKind : failed);
    return result == 2 ? DEV_BLANK_MEDIA : DEV_FAILED;
}

} // namespace

int32_t DevDiskReadSegmentHeader(DevMgrDevFdO* device, int64_t position, DevDiskSegmentHeaderO** out) {
    return readChainObject(device, position, out, DEV_DISK_SEGMENT_HEADER_MAGIC, "Read header at %lld",
                           "Media object is not a media header, asume LEOD", "Failed to read media object");
}

int32_t DevDiskReadSegmentTrailer(DevMgrDevFdO* device, int64_t position, DevDiskSegmentHeaderO** out) {
    return readChainObject(device, position, out, DEV_DISK_SEGMENT_TRAILER_MAGIC, "Read trailer at %lld",
                           "Media object is not a media trailer, asume LEOD",
                           "Failed to read trailer object");
}

namespace {

int32_t positionSegment(DevMgrDevFdO* device, DevDiskContextO* context, int32_t segment);

} // namespace

int32_t DevDiskPositionSegment(DevMgrDevFdO* device, int32_t segment) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position to segment %ld", long(segment));
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr)
        return DEV_FAILED;
    /* A positioning that fails leaves no header behind: writing through the header of an
     * earlier segment would overwrite that segment's trailer. */
    int32_t status = positionSegment(device, context, segment);
    if (status != DEV_SUCCESS)
        dropHeader(context);
    return status;
}

namespace {

int32_t positionSegment(DevMgrDevFdO* device, DevDiskContextO* context, int32_t segment) {
    // Everything known about the old position and volume is cleared before the first read, so an
    // early return cannot leave values of a previously loaded medium in force. It also re-arms the
    // early warning, which is reported once per positioning.
    context->atEndOfData = 0;
    context->earlyWarningReported = 0;
    context->dataStart = 0;
    context->volumeBlockSize = 0;
    UniqueInvalidate(&context->volumeInstance);
    dropHeader(context);
    if (segment < 0)
        return DEV_FAILED;

    DevDiskVolumeLabelO* label = nullptr;
    int32_t status = DevDiskReadVolumeLabel(device, &label);
    // A medium without a label has no data at all, so the end of data is noted, although the
    // positioning itself still returns DEV_BLANK_MEDIA.
    if (status == DEV_BLANK_MEDIA)
        context->atEndOfData = 1;
    if (status != DEV_SUCCESS)
        return status;
    int32_t b = label->blockSize;
    UniqueT instance = label->volumeInstance;
    ObjRelease(&label);
    if (!usableBlockSize(context, b)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Volume label block size %ld is not usable", long(b));
        return DEV_FAILED;
    }
    // Each positioning puts the label's block size back in force. A transfer that wants another
    // size has to call DevDiskSetBlockSize after positioning, not before.
    context->blockSize = b;
    context->volumeBlockSize = b;
    context->volumeInstance = instance;

    // The label fills the first block, so the header slot of segment 0 is at b and its data at 2 *
    // b: 65536 and 131072 for a 65536-byte label.
    int64_t x = b;
    if (readOwnHeader(device, context, x, "Segment header out of date") != DEV_SUCCESS)
        return DEV_FAILED;
    // Without a header of this volume in the first slot, the walk looks at that same place for a
    // trailer. On a volume whose first segment was never closed the slot holds zeros, and the
    // result is DEV_BLANK_MEDIA.
    if (context->header == nullptr)
        return walkChain(device, context, segment, x);
    x += b;
    if (segment == 0) {
        status = enterSegment(device, context, b);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Positioned at LBOM %lld", (long long)x);
        return status;
    }
    int64_t trailer = context->header->position;
    // The lower limit is x - 1 so that a trailer exactly at x, directly behind the header slot of
    // a segment without data, is accepted.
    if (!nextInChain(context, x - 1, trailer))
        return DEV_FAILED;
    return walkChain(device, context, segment, trailer);
}

} // namespace

// The move is relative to the current block and may be negative. With 65536-byte blocks and an
// offset of 131072, -2 leads to the start of the segment and -3 is refused. A refused move leaves
// the position as it was.
int32_t DevDiskPositionBlock(DevMgrDevFdO* device, int32_t blocks) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position Block %ld", long(blocks));
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr)
        return DEV_FAILED;
    if (context->header == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Not positioned over data");
        return DEV_BAD_BLOCK_SIZE;
    }
    // The factor is widened to 64 bits first; a 32-bit product of blocks and block size would
    // overflow on large segments.
    int64_t offset = context->segmentOffset + int64_t(blocks) * context->blockSize;
    if (offset < 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position Block invalid request - past start of segment");
        return DEV_BAD_BLOCK_SIZE;
    }
    // An offset equal to the length is allowed: it is the end of the segment, where the next read
    // returns DEV_END_OF_DATA and goes on to the following segment.
    if (offset > context->header->length) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position Block invalid request - past end of segment");
        return DEV_BAD_BLOCK_SIZE;
    }
    context->segmentOffset = offset;
    return DEV_SUCCESS;
}

int32_t DevDiskGetPosition(DevMgrDevFdO* device, int32_t* segment, int32_t* block) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Position");
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr || context->header == nullptr)
        return DEV_FAILED;
    if (segment != nullptr)
        *segment = context->header->segmentNumber;
    // The block number counts from the start of the segment in blocks of the size in force: an
    // offset of 196608 with 65536-byte blocks is block 3.
    if (block != nullptr)
        *block = context->blockSize > 0 ? int32_t(context->segmentOffset / context->blockSize) : 0;
    return DEV_SUCCESS;
}

// The three numbers are ignored. The call only gives up the current position, so a
// DevDiskPositionSegment has to follow before data can be read or written.
int32_t DevDiskSetPosition(DevMgrDevFdO* device, int32_t, int32_t, int32_t) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set Position");
    dropHeader(DevDiskContextOf(device));
    return DEV_SUCCESS;
}

int32_t DevDiskSetBlockSize(DevMgrDevFdO* device, int32_t size) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set Block Size");
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr)
        return DEV_FAILED;
    // Inside a segment the offset is counted in blocks of the current size, so the size may change
    // only at the start of a segment or while there is no position.
    if (context->segmentOffset != 0 && context->header != nullptr)
        return DEV_BAD_BLOCK_SIZE;
    /* A disk volume has the one block size of its label: 0, a tape's variable blocks, would
     * leave a positioned segment unreadable, so the size in force stays. */
    if (size <= 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment block size %ld refused, it stays %ld", long(size),
                    long(context->blockSize));
        return DEV_BAD_BLOCK_SIZE;
    }
    context->blockSize = size;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set segment block size to %ld", long(size));
    return DEV_SUCCESS;
}

int32_t DevDiskGetBlockSize(DevMgrDevFdO* device, int32_t* size) {
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr)
        return DEV_FAILED;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment block size is %ld", long(context->blockSize));
    if (size != nullptr)
        *size = context->blockSize;
    return DEV_SUCCESS;
}

// The block must have DEVMGR_BLOCK_HEADROOM bytes in front of its data; length counts the data
// alone and has to equal the block size in force.
int32_t DevDiskReadData(DevMgrDevFdO* device, uint8_t* block, int32_t length) {
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read Data: Device not open");
        return DEV_FAILED;
    }
    if (context->header == nullptr)
        return DEV_BLANK_MEDIA;
    if (context->atEndOfData) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read Header: end of media");
        return DEV_BLANK_MEDIA;
    }
    const int32_t b = context->blockSize;
    // Reading past the last block steps into the next segment. The header's position is this
    // segment's trailer, and the next header slot is one label block behind it. DEV_END_OF_DATA is
    // returned whether or not another segment follows; if none does, the header is now null and
    // the next read answers DEV_BLANK_MEDIA.
    if (context->segmentOffset >= context->header->length) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read Data: read past end of segment");
        int64_t slot = context->header->position + context->volumeBlockSize;
        if (readOwnHeader(device, context, slot, "Segment header out of date") != DEV_SUCCESS)
            return DEV_FAILED;
        if (context->header != nullptr) {
            int32_t status = enterSegment(device, context, slot);
            if (status != DEV_SUCCESS) {
                dropHeader(context);
                return status;
            }
        }
        return DEV_END_OF_DATA;
    }
    if (length != b || b <= 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read Data: invalid block size %ld (expected %ld)",
                    long(length), long(b));
        return DEV_BAD_BLOCK_SIZE;
    }
    uint8_t* data = block + DEVMGR_BLOCK_HEADROOM;
    if (context->header->compressed)
        return DevDiskCompressReadBlock(device, data);
    int32_t status = context->rawRead(device, context->dataStart + context->segmentOffset, data, b, 1);
    if (status != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read Data: failed to read %ld bytes", long(length));
        // After a failed read the position is given up, so that a caller that reads on gets
        // DEV_BLANK_MEDIA and not blocks from an uncertain place.
        dropHeader(context);
        return status;
    }
    context->segmentOffset += b;
    return DEV_SUCCESS;
}

// Data goes to the header's position, which a plain write moves along with segmentOffset. The
// offset becomes the segment's length at the close, while the position tells where the trailer
// goes.
int32_t DevDiskWriteData(DevMgrDevFdO* device, uint8_t* block, int32_t length) {
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write Data, Device not open");
        return DEV_FAILED;
    }
    if (context->header == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write Data, Lost position");
        return DEV_FAILED;
    }
    const int32_t b = context->blockSize;
    if (length != b || b <= 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write Data invalid block size %ld expected %ld", long(length),
                    long(b));
        return DEV_BAD_BLOCK_SIZE;
    }
    uint8_t* data = block + DEVMGR_BLOCK_HEADROOM;
    if (context->minimumCompression >= 1 && context->header->compressed) {
        int32_t status = DevDiskCompressWriteBlock(device, data);
        if (status != DEV_SUCCESS)
            return status;
    } else {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Write a UN-compressed entry");
        int32_t status = context->rawWrite(device, context->header->position, data, b, 1);
        if (status != DEV_SUCCESS) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write Data failed to write %ld bytes", long(length));
            // The medium behind a failed write is in an unknown state. Without a header later
            // writes fail, and DevDiskCloseWriteSegment cannot commit the segment.
            dropHeader(context);
            return status;
        }
        context->segmentOffset += b;
        context->header->position += b;
    }
    // The block has already been written when DEV_EOM_WARNING is returned, so it must not be
    // written again. The warning comes once; later writes return success, while
    // DevDiskGetSpaceLeft reports 0 and DevDiskGetPhysicalDataWritten returns DEV_AT_EOM until the
    // next positioning.
    if (!context->earlyWarningReported && context->header->position >= context->earlyWarningPosition) {
        context->earlyWarningReported = 1;
        return DEV_EOM_WARNING;
    }
    return DEV_SUCCESS;
}

// The order of the writes is what makes a segment appear whole or not at all: data, trailer,
// flush, header, zeroed next slot, flush. If it stops before the header is written, the slot holds
// no header for this segment and a walk does not see it.
int32_t DevDiskCloseWriteSegment(DevMgrDevFdO* device) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close Write Segment");
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr || context->header == nullptr)
        return DEV_FAILED;
    DevDiskSegmentHeaderO* header = context->header;
    const int32_t b = context->volumeBlockSize;
    if (b <= 0)
        return DEV_FAILED;
    if (header->compressed) {
        // A compressed segment that received nothing is closed as a plain one, so that a later
        // reader does not try to load a compression control for it.
        if (DevDiskCompressIsEmpty(device)) {
            header->compressed = 0;
        } else if (int32_t status = DevDiskCompressCloseSegment(device); status != DEV_SUCCESS) {
            return status;
        }
    }
    // Taken after the compression has been closed and before the offset is reset below. It is the
    // limit that DevDiskReadData and DevDiskPositionBlock test against.
    header->length = context->segmentOffset;
    /* Data blocks of another size than the label's may end off a label block: the trailer
     * goes to the next boundary, where the walk looks for the chain. */
    if (int64_t over = header->position % b; over != 0)
        header->position += b - over;
    auto* trailer =
        newObject<DevDiskSegmentHeaderO>(DEV_DISK_SEGMENT_TRAILER_MAGIC, DEV_DISK_SEGMENT_TRAILER_FORMAT);
    if (trailer == nullptr)
        return DEV_FAILED;
    trailer->length = header->length;
    // The trailer points back to the header slot of its segment, one label block before the data,
    // as the header points forward to the trailer.
    trailer->position = context->dataStart - b;
    trailer->controlPosition = header->controlPosition;
    trailer->compressed = header->compressed;
    trailer->volumeInstance = context->volumeInstance;
    trailer->version = 1;
    trailer->segmentNumber = header->segmentNumber;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write a trailer at %lld", (long long)header->position);
    int32_t status = DevDiskWriteMediaObject(device, header->position, trailer);
    // The slot is saved because the trailer is released before the header is written there.
    int64_t slot = trailer->position;
    ObjRelease(&trailer);
    if (status != DEV_SUCCESS) {
        dropHeader(context);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close Write FAILED to write segment trailer");
        return status;
    }
    /* The header is the segment's commit on the medium: its data and trailer reach the
     * device before it does. */
    status = syncMedium(device, context, "segment data");
    if (status != DEV_SUCCESS)
        return status;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write a header at %lld", (long long)slot);
    status = DevDiskWriteMediaObject(device, slot, header);
    if (status != DEV_SUCCESS) {
        dropHeader(context);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close Write FAILED to write segment header");
        return status;
    }
    /* The same header object becomes the next segment's, behind the trailer just written. */
    header->volumeInstance = context->volumeInstance;
    // The position moves from the trailer to the next segment's header slot; a trailer at 196608
    // with 65536-byte slots gives 262144.
    header->position += b;
    header->segmentNumber += 1;
    header->compressed = context->compressData ? 1 : 0;
    header->length = 0;
    header->controlPosition = 0;
    header->controlBlocks = 0;
    // The next slot is cleared because a segment may have been written over longer, older contents
    // of the same volume. A header left there would carry the right volume instance and be taken
    // for the next segment.
    status = writeZeros(device, context, header->position, b);
    if (status != DEV_SUCCESS) {
        dropHeader(context);
        return status;
    }
    /* Only a segment that is on the device is reported closed, and so recorded. */
    status = syncMedium(device, context, "segment header");
    if (status != DEV_SUCCESS)
        return status;
    // From the cleared slot to the first data block behind it: 262144 becomes 327680. The context
    // is now at the append point of the next segment, and writing can go on without another
    // positioning.
    header->position += b;
    context->segmentOffset = 0;
    context->dataStart = header->position;
    return DevDiskStartCompressedWrite(device);
}

int32_t DevDiskInitMedia(DevMgrDevFdO* device, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Init Media (BEGIN)");
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr)
        return DEV_FAILED;
    // Clearing the start of the medium removes the volume label, so the next positioning finds no
    // label and reports blank media. What lies behind this range stays on the medium.
    int32_t status = writeZeros(device, context, 0, DEV_DISK_OBJECT_READ);
    if (status != DEV_SUCCESS)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to initialize media");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Init Media (END)");
    return status;
}

// Starts a new volume: label in the first block, a cleared header slot in the second, and the
// caller's buffer as the first data block of segment 0. That segment stays open, so later writes
// append to it until DevDiskCloseWriteSegment writes its header.
int32_t DevDiskWriteHeader(DevMgrDevFdO* device, const uint8_t* buffer, int32_t length) {
    DevDiskContextO* context = DevDiskContextOf(device);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write header to disk (bs = %ld)",
                long(context != nullptr ? context->blockSize : 0));
    if (context == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Attempt to write header when device is not open");
        return DEV_FAILED;
    }
    const int32_t b = context->blockSize;
    if (length != b || b <= 0 || buffer == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write header is not the same as block size [%ld, %ld]",
                    long(length), long(b));
        return DEV_BAD_BLOCK_SIZE;
    }
    auto* label = newObject<DevDiskVolumeLabelO>(DEV_DISK_VOLUME_LABEL_MAGIC, DEV_DISK_VOLUME_LABEL_FORMAT);
    if (label == nullptr)
        return DEV_FAILED;
    // A fresh instance disowns every header and trailer still on the medium from before, without
    // their having to be erased.
    UniqueCreate(&label->volumeInstance);
    label->version = 1;
    label->blockSize = b;
    // Set before the label is written, because DevDiskWriteMediaObject takes the slot size from
    // it.
    context->volumeBlockSize = b;
    context->dataStart = 0;
    dropHeader(context);
    int32_t status = DevDiskWriteMediaObject(device, 0, label);
    UniqueT instance = label->volumeInstance;
    ObjRelease(&label);
    if (status != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write Header failed to write %ld byte volume label", long(b));
        return status;
    }
    // The context takes the new instance only once the label is written, and before newHeader
    // copies it into the header of segment 0.
    context->volumeInstance = instance;
    status = writeZeros(device, context, b, b);
    if (status != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write Header failed to initialize header");
        dropHeader(context);
        return status;
    }
    context->segmentOffset = 0;
    context->dataStart = 2 * int64_t(b);
    context->header = newHeader(context, 0, 2 * int64_t(b));
    if (context->header == nullptr)
        return DEV_FAILED;
    // The raw functions for reading and writing share one type and take a writable buffer, so the
    // caller's const data is copied first.
    std::vector<uint8_t> copy(buffer, buffer + length);
    status = context->rawWrite(device, 2 * int64_t(b), copy.data(), length, 0);
    if (status != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write Header failed to write %ld byte user label",
                    long(length));
        dropHeader(context);
        return status;
    }
    // With 65536-byte blocks the offset is now 65536 and the next data block goes to 196608.
    context->segmentOffset += length;
    context->header->position += length;
    return DEV_SUCCESS;
}

int32_t DevDiskReadHeader(DevMgrDevFdO* device, uint8_t* buffer, int32_t size, int32_t* blockSize) {
    DevDiskContextO* context = DevDiskContextOf(device);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read header from disk %lld",
                (long long)(context != nullptr ? context->dataStart : 0));
    if (context == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Trying to read header when device not open");
        return DEV_FAILED;
    }
    int32_t status = DEV_SUCCESS;
    // A dataStart of 0 means that no segment has been entered, so the volume is positioned to
    // segment 0 first. Otherwise the block at the current position is read, and the position moves
    // on by it.
    if (context->dataStart == 0)
        status = DevDiskPositionSegment(device, 0);
    if (status == DEV_SUCCESS) {
        const int32_t b = context->blockSize;
        // DevDiskReadData puts its data behind the headroom, so the block needs that much extra
        // space; std::max keeps a negative block size from turning into a huge allocation.
        std::vector<uint8_t> block(size_t(std::max(b, 0)) + DEVMGR_BLOCK_HEADROOM, 0);
        status = DevDiskReadData(device, block.data(), b);
        if (status == DEV_SUCCESS && buffer != nullptr && size > 0)
            memcpy(buffer, block.data() + DEVMGR_BLOCK_HEADROOM, size_t(std::min(size, b)));
    }
    // The block size is reported even when the read failed, as far as the label made it known.
    if (blockSize != nullptr)
        *blockSize = context->blockSize;
    return status;
}

int32_t DevDiskGetSpaceLeft(DevMgrDevFdO* device, int64_t* bytes) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Space Left");
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr || context->header == nullptr)
        return DEV_FAILED;
    int64_t left = context->capacity - context->header->position;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Capacity %lld Position %lld Space Left %lld",
                (long long)context->capacity, (long long)context->header->position, (long long)left);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "AtEOM = %s", tf(context->earlyWarningReported));
    // Once the early warning has been given the space left is reported as 0, although the trace
    // still shows the real distance to the capacity.
    if (bytes != nullptr)
        *bytes = context->earlyWarningReported ? 0 : left;
    return DEV_SUCCESS;
}

int32_t DevDiskGetPhysicalDataWritten(DevMgrDevFdO* device, int64_t* bytes) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Physical Data Written");
    DevDiskContextO* context = DevDiskContextOf(device);
    if (bytes == nullptr || context == nullptr || context->header == nullptr)
        return DEV_FAILED;
    *bytes = context->header->position - context->dataStart;
    return context->earlyWarningReported ? DEV_AT_EOM : DEV_SUCCESS;
}

int32_t DevDiskGetMediaReserve(DevMgrDevFdO* device, int64_t* bytes) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Media Reserve");
    DevDiskContextO* context = DevDiskContextOf(device);
    int64_t b = context != nullptr ? context->blockSize : 0;
    // Four blocks of the size in force are added to the configured value: with 65536-byte blocks
    // the default becomes 52428800 + 262144 = 52690944. The result therefore depends on when the
    // block size was set.
    int64_t reserve = diskOption64(device, "Media Reserve", kDefaultMediaReserve) + 4 * b;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media Reserve %lld", (long long)reserve);
    if (bytes != nullptr)
        *bytes = reserve;
    return DEV_SUCCESS;
}

int32_t DevDiskGetSegmentWarning(DevMgrDevFdO* device, int64_t* bytes) {
    int64_t value = diskOption64(device, "Device Segment Warning", kDefaultSegmentWarning);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment Warning %lld", (long long)value);
    if (bytes != nullptr)
        *bytes = value;
    return DEV_SUCCESS;
}

int32_t DevDiskGetMediaDiscardThreshold(DevMgrDevFdO* device, int64_t* bytes) {
    // Unlike the reserve and the segment warning, this option is looked up without a category
    // only.
    int64_t value = option64(device, nullptr, "Media Discard Threshold", kDefaultDiscardThreshold);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media Discard %lld", (long long)value);
    if (bytes != nullptr)
        *bytes = value;
    return DEV_SUCCESS;
}

// The ratio is the data written divided by the space it used up. If 1000 MB were free before, 750
// MB are free now and 500 MB were written, it is 2.0. When no space was used it is 1.0, which
// avoids a division by zero. Without a position the ratio is left untouched and success is
// returned.
int32_t DevDiskGetCompression(DevMgrDevFdO* device, int64_t spaceLeftBefore, int64_t written, double* ratio) {
    DevDiskContextO* context = DevDiskContextOf(device);
    if (ratio == nullptr || context == nullptr || context->header == nullptr)
        return DEV_SUCCESS;
    int64_t left = context->capacity - context->header->position;
    *ratio = spaceLeftBefore == left ? 1.0 : double(written) / double(spaceLeftBefore - left);
    return DEV_SUCCESS;
}

int64_t DevDiskEarlyWarningPosition(DevMgrDevFdO* device, int64_t capacity) {
    int64_t reserve = 0;
    DevDiskGetMediaReserve(device, &reserve);
    // The option is in KiB, and its default is half the media reserve: a reserve of 52690944 bytes
    // gives 25728 KiB, so the warning position lies 26345472 bytes before the capacity. A
    // configured 0 is treated like a missing value.
    int64_t kib = option64(device, "Device", "End of Media Warning", reserve / 2048);
    if (kib == 0)
        kib = reserve / 2048;
    int64_t distance = kib * 1024;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "EOMWarning is %lld", (long long)distance);
    return capacity - distance;
}
