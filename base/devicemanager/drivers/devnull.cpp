/*
 * devnull - the null device: a drive that keeps nothing. Writes are counted and dropped,
 * reads give zeros, and the media always has 250 GiB left. It runs the whole media path
 * without hardware.
 *
 * NULL_DEVICE_CONTEXT "d;i;i;i;i;I;I;" exists from open to close (the driver context of
 * the device): the header last written, the block size (0 until SetBlockSize), the number
 * of write segments closed since the open, the segment reads come from, and the bytes
 * written. Reads succeed only from a segment below the count, so a segment written while
 * the device stays open reads back as zeros and one after a new open fails with 269.
 *
 * nulldevice.cfg [Device] "Present" (default false) makes a device scan report one null
 * device. Traces go under "DEVNULL".
 */
#include <string.h>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "devmgr.h"
#include "hv/tracemodule.h"

// Implements a drive whose state is one small context per open device, reached through the
// device's driver context slot. nullOpen creates that context and nullClose releases it; between
// them, closing a write segment moves the segment count, against which positioning and reading are
// checked. Payload bytes are not stored, but the header is copied and can be read back once a
// block size is set. The capacity, error and protection queries answer constants and need no open
// device. nullScan builds a device descriptor for the caller's callback, and gtDevNullOps gathers
// the functions into the driver's table.
HV_TRACE_MODULE("DEVNULL")

namespace {

// 250 * 1073741824 bytes. Both the space left and the media length report it, so writing does not
// bring the end of the media closer.
constexpr int64_t kNullCapacity = 268435456000LL; /* 250 GiB */
constexpr int64_t kNullSegmentWarning = 10485760LL;
constexpr int32_t kNullHeaderBlockSize = 32768;

// The field order and types have to agree with NULL_DEVICE_CONTEXT_FORMAT, since objects of this
// kind are created from that format. A change here needs the same change there.
typedef struct NullDeviceContextO {
    ObjDataT header;        /* d: the header last written */
    int32_t blockSize;      /* i: 0 until SetBlockSize */
    int32_t segmentCount;   /* i: write segments closed since the open */
    int32_t currentSegment; /* i: where reads are taken from */
    int32_t reserved1;      /* i: 0 */
    int64_t bytesWritten;   /* I */
    int64_t reserved2;      /* I: 0 */
} NullDeviceContextO;

// Gives null when the device is not open, which each caller turns into its own result code. The
// slot is cast without a check of the object's kind. Looking up the slot can also attach an empty
// DRIVE_FD to a descriptor that has none, so even a query may change the device.
NullDeviceContextO* contextOf(DevMgrDevFdO* device) {
    void** slot = DevMgrDriverContextSlot(device);
    return slot != nullptr ? static_cast<NullDeviceContextO*>(*slot) : nullptr;
}

// A null output pointer is tolerated, so a caller can make the query just for its result code.
int32_t put64(int64_t* out, int64_t value) {
    if (out != nullptr)
        *out = value;
    return DEV_SUCCESS;
}

int32_t putZero32(int32_t* out) {
    if (out != nullptr)
        *out = 0;
    return DEV_SUCCESS;
}

// An occupied slot is refused, so a second open without a close fails and leaves the running
// context, with its header and segments, untouched. The new context's fields are not set here; the
// segment numbering relies on ObjCreate delivering them as zero.
int32_t nullOpen(DevMgrDevFdO* device, ListO*) {
    void** slot = DevMgrDriverContextSlot(device);
    if (slot == nullptr || *slot != nullptr)
        return DEV_FAILED;
    NullDeviceContextO* made = nullptr;
    if (ObjCreate(&made, NullDeviceContextO, NULL_DEVICE_CONTEXT_MAGIC, NULL_DEVICE_CONTEXT_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return DEV_FAILED;
    *slot = made;
    return DEV_SUCCESS;
}

int32_t nullSpaceLeft(DevMgrDevFdO*, int64_t* bytes) {
    return put64(bytes, kNullCapacity);
}

int32_t nullPhysicalWritten(DevMgrDevFdO*, int64_t* bytes) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullGetPhysicalDataWritten");
    return put64(bytes, 0);
}

int32_t nullMediaReserve(DevMgrDevFdO*, int64_t* bytes) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullGetMediaReserve");
    return put64(bytes, 0);
}

int32_t nullSegmentWarning(DevMgrDevFdO*, int64_t* bytes) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullGetSegmentWarning");
    return put64(bytes, kNullSegmentWarning);
}

int32_t nullPositionBlock(DevMgrDevFdO*, int32_t blocks) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullPositionBlock(%ld)", long(blocks));
    return DEV_SUCCESS;
}

int32_t nullPositionSegment(DevMgrDevFdO* device, int32_t segment) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullPositionSegment(%ld)", long(segment));
    NullDeviceContextO* context = contextOf(device);
    if (context == nullptr)
        return DEV_FAILED;
    // A segment equal to the count is allowed: it is the end of the data, where the next write
    // segment goes. With two segments closed, 0, 1 and 2 are accepted and 3 gives DEV_END_OF_DATA;
    // right after an open just 0 is.
    if (segment < 0 || segment > context->segmentCount)
        return DEV_END_OF_DATA;
    context->currentSegment = segment;
    return DEV_SUCCESS;
}

int32_t nullReadData(DevMgrDevFdO* device, uint8_t* buffer, int32_t size) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullReadData");
    NullDeviceContextO* context = contextOf(device);
    if (context == nullptr)
        return DEV_FAILED;
    // Reading does not advance currentSegment, so a segment yields zeros for as long as the caller
    // keeps reading. Right after a close of a write segment the position equals the count and a
    // read fails until nullPositionSegment moves back: with one segment closed, position 1 fails
    // and position 0 succeeds.
    if (context->currentSegment < context->segmentCount) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Read data at segment %ld (max segs %ld)",
                    long(context->currentSegment), long(context->segmentCount));
        if (buffer != nullptr && size > 0)
            memset(buffer, 0, size_t(size));
        return DEV_SUCCESS;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read at segment %ld failed (max segs %ld)",
                long(context->currentSegment), long(context->segmentCount));
    return DEV_BLANK_MEDIA;
}

int32_t nullWriteData(DevMgrDevFdO* device, uint8_t*, int32_t size) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullWriteData");
    NullDeviceContextO* context = contextOf(device);
    if (context == nullptr)
        return DEV_FAILED;
    // Zero and negative sizes leave the total alone, so it never goes down through a bad length.
    if (size > 0)
        context->bytesWritten += size;
    return DEV_SUCCESS;
}

// Closing counts a segment even if nothing was written to it, and succeeds on a device that is not
// open.
int32_t nullCloseWriteSegment(DevMgrDevFdO* device) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullCloseWriteSegment");
    NullDeviceContextO* context = contextOf(device);
    if (context == nullptr)
        return DEV_SUCCESS;
    context->currentSegment += 1;
    // The count is taken from the position instead of being incremented, so writing in the middle
    // drops what followed, as on a tape. With three segments closed, positioning to 1 and closing
    // gives position 2 and count 2, and segment 2 can no longer be read.
    context->segmentCount = context->currentSegment;
    return DEV_SUCCESS;
}

int32_t nullClose(DevMgrDevFdO* device) {
    void** slot = DevMgrDriverContextSlot(device);
    if (slot != nullptr && *slot != nullptr) {
        // The slot is emptied before the release so that it never refers to a released context. A
        // second close then finds null and succeeds, and a later open is accepted again.
        auto* context = static_cast<NullDeviceContextO*>(*slot);
        *slot = nullptr;
        ObjRelease(&context);
    }
    return DEV_SUCCESS;
}

int32_t nullInit(DevMgrDevFdO*, void*) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullInitMedia");
    return DEV_SUCCESS;
}

// Loading, unloading and initialising leave the context alone: the header and the segments last
// until nullClose, not until the media is unloaded.
int32_t nullLoad(DevMgrDevFdO*, void*) {
    return DEV_SUCCESS;
}

int32_t nullUnload(DevMgrDevFdO*, int32_t) {
    return DEV_SUCCESS;
}

int32_t nullCheckMedia(DevMgrDevFdO*) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullCheckMedia");
    return DEV_MEDIA_PRESENT;
}

int32_t nullReadHeader(DevMgrDevFdO* device, uint8_t* buffer, int32_t size, int32_t* length) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullReadHeader");
    NullDeviceContextO* context = contextOf(device);
    // The media counts as blank until both a non-empty header was written and a block size other
    // than 0 was set, in either order.
    if (context == nullptr || context->header.size <= 0 || context->header.data == nullptr ||
        context->blockSize == 0)
        return DEV_BLANK_MEDIA;
    // Copies no more than the smaller of the stored header and the caller's buffer; bytes of the
    // buffer beyond that keep their old content.
    int32_t copied = context->header.size < size ? context->header.size : size;
    if (buffer != nullptr && copied > 0)
        memcpy(buffer, context->header.data, size_t(copied));
    // This is the fixed header block size, not the number of bytes copied. A 1024-byte header
    // still reports 32768.
    if (length != nullptr)
        *length = kNullHeaderBlockSize;
    return DEV_SUCCESS;
}

int32_t nullWriteHeader(DevMgrDevFdO* device, const uint8_t* data, int32_t size) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullWriteHeader");
    NullDeviceContextO* context = contextOf(device);
    if (context == nullptr)
        return DEV_FAILED;
    // The copy is made before the old header is freed, so a failed allocation leaves the former
    // header readable. A size of 0 or less stores no header, and nullReadHeader then answers
    // DEV_BLANK_MEDIA.
    void* copy = nullptr;
    if (size > 0) {
        copy = MemAllocateFromPool(size, MemGetDefaultPoolId());
        if (copy == nullptr)
            return DEV_FAILED;
        memcpy(copy, data, size_t(size));
    }
    if (context->header.data != nullptr)
        MemFreeInternal(&context->header.data);
    context->header.data = copy;
    context->header.size = size > 0 ? size : 0;
    return DEV_SUCCESS;
}

int32_t nullReadErrors(DevMgrDevFdO*, int32_t* count) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullGetReadErrors");
    return putZero32(count);
}

int32_t nullWriteErrors(DevMgrDevFdO*, int32_t* count) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullGetWriteErrors");
    return putZero32(count);
}

int32_t nullMediaString(DevMgrDevFdO*, char** text) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullGetMediaString");
    // The caller gets a new string from the default pool and has to free it. Whatever *text held
    // before is overwritten, not freed.
    if (text != nullptr)
        *text = StrDuplicateIntoPool("Null Device", MemGetDefaultPoolId());
    return DEV_SUCCESS;
}

int32_t nullLengthOfMedia(DevMgrDevFdO* device, int64_t* bytes) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullGetLengthOfMedia(%p,%p)", static_cast<void*>(device),
                static_cast<void*>(bytes));
    return put64(bytes, kNullCapacity);
}

template <typename T> T* newObject(uint32_t magic, const char* format) {
    T* made = nullptr;
    return ObjCreate(&made, T, magic, format, MemGetDefaultPoolId()) == 1 ? made : nullptr;
}

int32_t nullScan(DevMgrAddDeviceT add, void* argument) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Scan Devices (BEGIN)");
    int32_t present = 0;
    CfgGetBoolean(&present, "nulldevice.cfg", "Device", "Present", 0);
    if (add != nullptr && present) {
        auto* drive = newObject<DevDriveFdO>(DRIVE_FD_MAGIC, DRIVE_FD_FORMAT);
        auto* device = newObject<DevMgrDevFdO>(DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT);
        ListO* options = ListNewFromPool(0, MemGetDefaultPoolId());
        // All three objects are needed; if one could not be made, nothing is reported and the
        // releases below dispose of the others.
        if (drive != nullptr && device != nullptr && options != nullptr) {
            MemPoolId pool = MemGetDefaultPoolId();
            drive->options = options;
            drive->name = StrDuplicateIntoPool("Null device", pool);
            drive->vendor = StrDuplicateIntoPool("Ostrale", pool);
            drive->product = StrDuplicateIntoPool("Null device", pool);
            // The list is referenced from both the drive and the device, so it needs a second
            // reference; otherwise releasing the two would release it twice.
            ObjIncRefCount(options);
            device->oOptions = options;
            device->pszName = StrDuplicateIntoPool("Null device", pool);
            device->pszService = StrDuplicateIntoPool("Device Manager", pool);
            device->lType = 0;
            device->pszMachine = StrDuplicateIntoPool(SysLocalMachineName(), pool);
            device->oDeviceFd = drive;
            // The device now owns the drive, and the drive and device own the list. Clearing the
            // locals keeps the releases below from taking those references away.
            drive = nullptr;
            options = nullptr;
            add(device, argument, "Null Devices");
        }
        ObjRelease(&options);
        ObjRelease(&drive);
        // The scan gives up its own reference to the device even after add was called.
        ObjRelease(&device);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Scan Devices (END)");
    return DEV_SUCCESS;
}

int32_t nullDiscard(DevMgrDevFdO*, int64_t* bytes) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullGetMediaDiscard");
    return put64(bytes, 0);
}

int32_t nullCompression(DevMgrDevFdO*, double* ratio) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullGetCompression");
    if (ratio != nullptr)
        *ratio = 1.0;
    return DEV_SUCCESS;
}

int32_t nullWriteProtected(DevMgrDevFdO*, int32_t* on) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullIsWriteProtected");
    return putZero32(on);
}

int32_t nullSetBlockSize(DevMgrDevFdO* device, int32_t size) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullSetBlockSize(%ld)", long(size));
    NullDeviceContextO* context = contextOf(device);
    if (context == nullptr)
        return DEV_BLANK_MEDIA;
    context->blockSize = size;
    return DEV_SUCCESS;
}

int32_t nullGetPosition(DevMgrDevFdO*, int32_t*, int32_t*) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullGetPosition");
    return DEV_SUCCESS;
}

// Succeeds without moving currentSegment; reads follow nullPositionSegment and
// nullCloseWriteSegment instead.
int32_t nullSetPosition(DevMgrDevFdO*, int32_t segment, int32_t block, int32_t) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullSetPosition(%ld,%ld)", long(segment), long(block));
    return DEV_SUCCESS;
}

int32_t nullGetBlockSize(DevMgrDevFdO* device, int32_t* size) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "DevNullGetBlockSize");
    NullDeviceContextO* context = contextOf(device);
    if (context == nullptr)
        return DEV_BLANK_MEDIA;
    if (size != nullptr)
        *size = context->blockSize;
    return DEV_SUCCESS;
}

} // namespace

// DRIVE_FD is registered along with the driver's own kind because nullScan and the context slot
// lookup create such objects.
void DevNullRegisterKinds(void) {
    ObjTemplateT* made = nullptr;
    ObjTemplateCreateInternal(&made, int32_t(sizeof(NullDeviceContextO)), NULL_DEVICE_CONTEXT_MAGIC,
                              NULL_DEVICE_CONTEXT_FORMAT, nullptr);
    ObjTemplateCreateInternal(&made, int32_t(sizeof(DevDriveFdO)), DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, nullptr);
}

// The entries are matched to DevDriverOps by position. Neighbours with the same signature, such as
// nullReadErrors and nullWriteErrors, can be swapped without a compile error. The last two slots
// are null, so they have no function to call for this driver.
const DevDriverOps gtDevNullOps = {
    "Null Devices",
    DEV_CLASS_NULL,
    nullOpen,
    nullSpaceLeft,
    nullPhysicalWritten,
    nullMediaReserve,
    nullSegmentWarning,
    nullPositionBlock,
    nullPositionSegment,
    nullReadData,
    nullWriteData,
    nullCloseWriteSegment,
    nullClose,
    nullInit,
    nullLoad,
    nullUnload,
    nullCheckMedia,
    nullReadHeader,
    nullWriteHeader,
    nullReadErrors,
    nullWriteErrors,
    nullMediaString,
    nullLengthOfMedia,
    nullScan,
    nullDiscard,
    nullCompression,
    nullWriteProtected,
    nullSetBlockSize,
    nullGetPosition,
    nullSetPosition,
    nullGetBlockSize,
    nullptr,
    nullptr,
};
