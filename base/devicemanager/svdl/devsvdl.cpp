/*
 * devsvdl - the "SVDL channel" driver: one drive of a virtual disk library
 *
 * The device name is the library's raw device path, ":" and the drive number. A tape segment
 * is a library segment and a block position a byte offset within it (offset / user block
 * size). The driver never moves media: it learns what is loaded by re-reading its drive entry,
 * which the library's changer manager writes, so every operation that needs the medium checks
 * it first (DevRawCheckMedia) and a medium that changed starts again at segment 0.
 *
 * The context (RAW_FD) holds the C++ library objects of svdlaccess; its kind's release hook
 * closes what is still open.
 */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "core/sys.h"
#include "devmgr.h"
#include "hv/tracemodule.h"
#include "poolobj.h"
#include "svdlaccess.h"

// Serves block reads and writes on a library drive through a table of driver calls, with the
// position kept in a context that hangs off the device. Open puts the context into the device's
// driver slot, and later calls fetch it through contextOf. Positioning by segment records numbers
// and drops the open handle; the next read opens the segment and seeks, while a write begins a new
// segment behind the last one. DevRawCloseWriteSegment completes a written segment, so a writer
// must call it before it positions elsewhere or closes the device. gLoaded decides whether a load
// keeps the position or starts over.
HV_TRACE_MODULE("DEVRAW")

extern "C" const DevDriverOps gtDevRawOps;

namespace {

using devmgr::newObject;
using devmgr::poolString;

/* RAW_FD: the open drive. */
typedef struct RawFdO {
    int64_t capacity;      /* I: of the loaded medium */
    // Kept in bytes, so a change of the user block size leaves it valid. DevRawGetPosition
    // converts it: 131072 with blocks of 65536 is block 2.
    int64_t offset;        /* I: byte offset within the current segment */
    RawLibT* lib;          /* p: opened with its media */
    RawLibDriveT* drive;   /* p */
    // Its mode governs what may follow: a read handle can be dropped and reopened at will, while a
    // write or overwrite handle stands for work that isn't finished.
    RawLibSegHandleT* seg; /* p: open segment handle, or null */
    int32_t blockSize;     /* i: the library's B */
    int32_t segment;       /* i: current segment number */
    // Scales block positions only; reads and writes take their length from the call.
    int32_t userBlock;     /* i: the block size the device manager set */
} RawFdO;

/* The medium the context last worked on, to tell a new one from the same one. */
struct Loaded {
    UniqueT id{};
    bool valid = false;
};
// One value for the process, not one per context. Open, close and a failed refresh of a new medium
// clear it, which makes the next load reset segment and offset.
Loaded gLoaded;

// Drops the open handle, if there is one. A read handle is closed normally; a write or overwrite
// handle is deleted without RawLibCloseSegment, the call by which a segment gets finished, so
// calling this in the middle of a write gives that segment up.
void releaseSegment(RawFdO* c) {
    if (c->seg != nullptr) {
        if (c->seg->mode == RAWLIB_SEG_READ)
            RawLibCloseSegment(c->seg);
        else {
            /* An unfinished write is not ended by a close; the medium is read afresh next. */
            UniqueInvalidate(&c->seg->media->stamp);
            delete c->seg;
        }
        c->seg = nullptr;
    }
}

// Runs when the last reference to the context goes. The segment handle must go first, because
// releaseSegment still reaches the medium through it, and the drive is a part of the library that
// RawLibClose then takes away.
void releaseContext(void* object) {
    auto* c = static_cast<RawFdO*>(object);
    releaseSegment(c);
    RawLibClose(c->lib);
    c->lib = nullptr;
    c->drive = nullptr;
}

// Must run before newObject makes an object of either kind, so both open and scan begin with it.
// Only the context has a release hook.
void registerKinds() {
    ObjTemplateT* made = nullptr;
    ObjTemplateCreateInternal(&made, int32_t(sizeof(RawFdO)), RAW_FD_MAGIC, RAW_FD_FORMAT, releaseContext);
    ObjTemplateCreateInternal(&made, int32_t(sizeof(DevDriveFdO)), DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, nullptr);
}

// Gives the context, or null when the device isn't open. The type check also turns away an object
// of another kind left in the slot, so callers need to test for null only.
RawFdO* contextOf(DevMgrDevFdO* device) {
    void** slot = DevMgrDriverContextSlot(device);
    if (slot == nullptr || *slot == nullptr || !ObjCheckType(*slot, RAW_FD_MAGIC))
        return nullptr;
    return static_cast<RawFdO*>(*slot);
}

// Accepts a null context, so callers can pass the result of contextOf straight in. Null means no
// context, no drive or an empty drive.
RawLibMediaT* mediaOf(RawFdO* c) {
    return c != nullptr && c->drive != nullptr ? c->drive->media : nullptr;
}

// Reads a 64-bit setting from the device's options. The value starts as the default and so keeps
// it if the lookup writes nothing.
int64_t option64(DevMgrDevFdO* device, const char* title, int64_t dflt) {
    int64_t value = dflt;
    // The default is passed as two halves: 5368709120 goes in as low 1073741824 and high 1, and
    // 10485760 has high 0. The unsigned cast keeps the shift well defined for negative values.
    StnzListGetInt64(&value, device != nullptr ? device->oOptions : nullptr, nullptr, title, "Value",
                     uint32_t(uint64_t(dflt)), int32_t(uint64_t(dflt) >> 32));
    return value;
}

/* GetRawFd - the library of "path:drive" opened with its media, and the drive in it */
RawFdO* GetRawFd(const char* name) {
    // The name is split at its first colon: "/dev/raw/raw1:2" gives the path "/dev/raw/raw1" and
    // drive 2. A path that itself contained a colon would be cut too early.
    const char* colon = name != nullptr ? strchr(name, ':') : nullptr;
    if (colon == nullptr)
        return nullptr;
    const std::string path(name, size_t(colon - name));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "GetRawFd(): trying to open library '%s' for drive %s",
                path.c_str(), colon + 1);
    char* end = nullptr;
    long number = strtol(colon + 1, &end, 10);
    // Refuses a missing number, trailing characters as in "raw1:2x", and zero or negative numbers.
    // The check comes before the open, so there is nothing to undo.
    if (end == colon + 1 || *end != '\0' || number <= 0) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "GetRawFd(): failed to find drive %d", int(number));
        return nullptr;
    }
    RawLibT* lib = RawLibOpen(path.c_str(), 1);
    if (lib == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "GetRawFd(): failed to open library %s", path.c_str());
        return nullptr;
    }
    // The drive found here belongs to lib and is valid only as long as lib stays open. The failure
    // paths below therefore close lib, and the context keeps both pointers together.
    RawLibDriveT* drive = RawLibFindDrive(lib, int32_t(number));
    if (drive == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "GetRawFd(): failed to find drive %d", int(number));
        RawLibClose(lib);
        return nullptr;
    }
    auto* c = newObject<RawFdO>(RAW_FD_MAGIC, RAW_FD_FORMAT);
    if (c == nullptr) {
        RawLibClose(lib);
        return nullptr;
    }
    c->lib = lib;
    c->drive = drive;
    // Until DevRawSetBlockSize is called, positions count in the library's own blocks.
    c->blockSize = c->userBlock = lib->blockSize;
    return c;
}

} // namespace

extern "C" {

// Opens the library and drive named by the device and keeps them in its driver slot. Opening an
// open device succeeds and changes nothing, so the position survives. A drive without a medium can
// be opened too; the medium is looked at in DevRawLoad.
int32_t DevRawOpen(DevMgrDevFdO* device, ListO*) {
    registerKinds();
    if (contextOf(device) != nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevRawOpen: device already open");
        return DEV_SUCCESS;
    }
    void** slot = DevMgrDriverContextSlot(device);
    RawFdO* c = slot != nullptr ? GetRawFd(device->pszName) : nullptr;
    if (c == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawOpen(): Failed to open device '%s'",
                    device != nullptr && device->pszName != nullptr ? device->pszName : "");
        return DEV_FAILED;
    }
    // contextOf found no usable context, but the slot may still hold an object of another kind,
    // which has to be released before it is overwritten.
    ObjRelease(slot);
    *slot = c;
    // A fresh context has no position from an earlier load, so the next load has to treat the
    // medium as new.
    gLoaded.valid = false;
    return DEV_SUCCESS;
}

// Re-reads the drive entry and the medium's data. The same medium as last time keeps its segment,
// offset and open handle; another one drops the handle and starts at segment 0, offset 0. This
// runs inside each media check, so it must not disturb a write in progress on an unchanged medium.
int32_t DevRawLoad(DevMgrDevFdO* device, void*) {
    RawFdO* c = contextOf(device);
    // The entry must be refreshed before its medium is looked at, since the changer manager writes
    // it from another process and the pointer would otherwise show the earlier state.
    if (c == nullptr || !RawLibDriveRefresh(c->drive) || c->drive->media == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawLoad: no media associated with drive");
        return DEV_FAILED;
    }
    RawLibMediaT* m = c->drive->media;
    // Compares the identity of the medium, not its barcode or address, so a refreshed entry for
    // the same medium still counts as the same.
    if (gLoaded.valid && UniqueEqual(&gLoaded.id, &m->id)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    "DevRawLoad: media not been changed since previous load, checking anyway...");
        if (!RawLibMediaRefresh(m)) {
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS,
                        "DevRawLoad: failed to update chunk info for existing media %s", m->barcode.c_str());
            return DEV_FAILED;
        }
        return DEV_SUCCESS;
    }
    /* Another medium: whatever was open belonged to the old one. */
    releaseSegment(c);
    if (!RawLibMediaRefresh(m)) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS,
                    "DevRawLoad: failed to update chunk info for newly loaded media %s", m->barcode.c_str());
        gLoaded.valid = false;
        return DEV_FAILED;
    }
    // Recorded only after the refresh has succeeded, so a medium that couldn't be read is tried as
    // a new one next time.
    gLoaded.id = m->id;
    gLoaded.valid = true;
    c->capacity = m->capacity;
    c->segment = 0;
    c->offset = 0;
    return DEV_SUCCESS;
}

// Opens the device on demand and then loads, so it can be the first call on a device. An open that
// fails gives DEV_FAILED, whereas a load that fails for whatever reason gives DEV_NO_MEDIA. Since
// a load can reset the position, callers must read segment and offset after this call.
int32_t DevRawCheckMedia(DevMgrDevFdO* device) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevRawCheckMedia invoked");
    if (contextOf(device) == nullptr && DevRawOpen(device, nullptr) != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawCheckMedia: DevRawOpen failed");
        return DEV_FAILED;
    }
    return DevRawLoad(device, nullptr) == DEV_SUCCESS ? DEV_MEDIA_PRESENT : DEV_NO_MEDIA;
}

/* The medium is checked and present: 0, else the failure. */
static int32_t checked(DevMgrDevFdO* device) {
    return DevRawCheckMedia(device) == DEV_MEDIA_PRESENT ? DEV_SUCCESS : DEV_FAILED;
}

// Works from the data of the last load and doesn't look at the drive again.
int32_t DevRawGetSpaceLeft(DevMgrDevFdO* device, int64_t* bytes) {
    RawLibMediaT* m = mediaOf(contextOf(device));
    if (m == nullptr)
        return DEV_NO_MEDIA;
    RawFdO* c = contextOf(device);
    // Bytes in a segment still being written aren't taken off freeSpace yet, so they are
    // subtracted here. With 1000000 free and 300000 consumed the answer is 700000, and it doesn't
    // fall below 0.
    const int64_t used = c->seg != nullptr && c->seg->mode == RAWLIB_SEG_WRITE ? c->seg->consumed : 0;
    if (bytes != nullptr)
        *bytes = m->freeSpace > used ? m->freeSpace - used : 0;
    return DEV_SUCCESS;
}

// The used part is the difference of capacity and free space: 4194304 minus 3145728 gives 1048576.
// A segment still being written isn't counted separately.
int32_t DevRawGetPhysicalDataWritten(DevMgrDevFdO* device, int64_t* bytes) {
    RawLibMediaT* m = mediaOf(contextOf(device));
    if (m == nullptr)
        return DEV_NO_MEDIA;
    if (bytes != nullptr)
        *bytes = m->capacity - m->freeSpace;
    return DEV_SUCCESS;
}

// Needs no medium and no open device: the answer comes from the options, or is 1048576 bytes if
// they say nothing.
int32_t DevRawGetMediaReserve(DevMgrDevFdO* device, int64_t* bytes) {
    if (bytes != nullptr)
        *bytes = option64(device, "Media Reserve", 1048576);
    return DEV_SUCCESS;
}

// A fixed amount, unlike the reserve and the discard threshold, which the options can change.
int32_t DevRawGetSegmentWarning(DevMgrDevFdO*, int64_t* bytes) {
    if (bytes != nullptr)
        *bytes = 1048576;
    return DEV_SUCCESS;
}

int32_t DevRawGetMediaDiscardThreshold(DevMgrDevFdO* device, int64_t* bytes) {
    if (bytes != nullptr)
        *bytes = option64(device, "Media Discard Threshold", 10485760);
    return DEV_SUCCESS;
}

// Moves to the start of a segment without opening it; the handle is opened by the next block
// positioning or read. An unfinished write on the old handle is given up.
int32_t DevRawPositionSegment(DevMgrDevFdO* device, int32_t segment) {
    RawFdO* c = contextOf(device);
    // Done before the media check, because giving up a write invalidates the medium's stamp and
    // the refresh inside the check then reads it afresh.
    if (c != nullptr)
        releaseSegment(c);
    if (checked(device) != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS,
                    "DevRawPositionSegment: drive %ld does not currently contain media",
                    long(c != nullptr && c->drive != nullptr ? c->drive->number : 0));
        return DEV_FAILED;
    }
    // Fetched again, since the check may have opened the device and made the context only now.
    c = contextOf(device);
    RawLibMediaT* m = mediaOf(c);
    if (!RawLibSegmentExists(m, 0) && segment != 0) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS,
                    "DevRawPositionSegment: segment %ld does not exist on media %s", long(segment),
                    m->barcode.c_str());
        return DEV_FAILED;
    }
    c->segment = segment;
    c->offset = 0;
    return DEV_SUCCESS;
}

// Moves by a number of blocks from the current offset, not from the start of the segment. It opens
// the current segment if needed but doesn't check the medium, so a positioning or load should have
// come before.
int32_t DevRawPositionBlock(DevMgrDevFdO* device, int32_t blocks) {
    RawFdO* c = contextOf(device);
    if (c == nullptr)
        return DEV_FAILED;
    if (c->seg == nullptr) {
        c->seg = RawLibOpenSegment(c->drive, c->segment);
        if (c->seg == nullptr) {
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawPositionBlock: failed to open segment %d",
                        int(c->segment));
            return DEV_FAILED;
        }
    }
    // From offset 131072, three blocks of 65536 lead to 327680. The product is computed in 64
    // bits, so a large count doesn't overflow.
    c->offset += int64_t(blocks) * c->userBlock;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevRawPositionBlock: set seg offset=%lld", (long long)c->offset);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevRawPositionBlock: device block size %ld user %ld",
                long(c->blockSize), long(c->userBlock));
    if (!RawLibSeekInSegment(c->seg, c->offset)) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawPositionBlock: Failed to seek to %lld",
                    (long long)c->offset);
        return DEV_FAILED;
    }
    return DEV_SUCCESS;
}

// Sets an absolute position: the block counts from the start of the segment. Nothing is opened or
// sought here; the next DevRawReadData does both from the recorded numbers, and so a position
// outside the segment isn't noticed before then.
int32_t DevRawSetPosition(DevMgrDevFdO* device, int32_t segment, int32_t block, int32_t) {
    RawFdO* c = contextOf(device);
    if (c != nullptr)
        releaseSegment(c);
    if (checked(device) != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawSetPosition: no media loaded");
        return DEV_FAILED;
    }
    c = contextOf(device);
    // A medium without segment 0 holds no data, which is reported as blank and leaves the recorded
    // position unchanged.
    if (!RawLibSegmentExists(mediaOf(c), 0))
        return DEV_BLANK_MEDIA;
    c->segment = segment;
    c->offset = int64_t(block) * c->userBlock;
    return DEV_SUCCESS;
}

// Reports the recorded position without touching the drive. The division rounds down, so an offset
// inside a block gives the block that contains it.
int32_t DevRawGetPosition(DevMgrDevFdO* device, int32_t* segment, int32_t* block) {
    RawFdO* c = contextOf(device);
    if (mediaOf(c) == nullptr)
        return DEV_FAILED;
    if (segment != nullptr)
        *segment = c->segment;
    if (block != nullptr)
        *block = int32_t(c->offset / c->userBlock);
    return DEV_SUCCESS;
}

// Changes the unit for block positions. Sizes of zero or less are refused, because
// DevRawGetPosition divides by this value.
int32_t DevRawSetBlockSize(DevMgrDevFdO* device, int32_t size) {
    RawFdO* c = contextOf(device);
    if (c == nullptr || size <= 0)
        return DEV_FAILED;
    // In the middle of an open segment a new unit would change the block number of the current
    // position, so the change has to come at offset 0 or before a segment is opened.
    if (c->offset != 0 && c->seg != nullptr)
        return DEV_FAILED;
    c->userBlock = size;
    return DEV_SUCCESS;
}

int32_t DevRawGetBlockSize(DevMgrDevFdO* device, int32_t* size) {
    RawFdO* c = contextOf(device);
    if (c == nullptr)
        return DEV_FAILED;
    if (size != nullptr)
        *size = c->blockSize;
    return DEV_SUCCESS;
}

// Reads the next bytes of the current segment, opening it and seeking to the recorded offset first
// if no handle is open. An open read handle is used as it is, without another media check, which
// keeps a run of reads sequential. The result is that of the library's read; 0 means success and
// moves the offset.
int32_t DevRawReadData(DevMgrDevFdO* device, uint8_t* buffer, int32_t size) {
    RawFdO* c = contextOf(device);
    // A segment being written must be ended by DevRawCloseWriteSegment first. Opening another
    // handle instead would lose the unfinished data.
    if (c != nullptr && c->seg != nullptr && c->seg->mode == RAWLIB_SEG_WRITE) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawReadData: chunk write unfinished.");
        return DEV_FAILED;
    }
    if (c != nullptr && c->seg != nullptr && c->seg->mode == RAWLIB_SEG_OVERWRITE) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawReadData: chunk overwrite unfinished.");
        return DEV_FAILED;
    }
    if (c == nullptr || c->seg == nullptr) {
        if (checked(device) != DEV_SUCCESS)
            return DEV_FAILED;
        // The check may have created the context or, for another medium, reset segment and offset,
        // so both are taken from here on.
        c = contextOf(device);
        c->seg = RawLibOpenSegment(c->drive, c->segment);
        if (c->seg == nullptr) {
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawReadData: failed to open segment %d",
                        int(c->segment));
            return DEV_BLANK_MEDIA;
        }
        if (!RawLibSeekInSegment(c->seg, c->offset)) {
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawReadData: failed to seek to %lld on seg %d",
                        (long long)c->offset, int(c->segment));
            return DEV_BLANK_MEDIA;
        }
    }
    // The data goes behind the headroom that the device manager keeps at the front of its block
    // buffer; the buffer must therefore hold DEVMGR_BLOCK_HEADROOM plus size bytes.
    int32_t rc = RawLibReadFromSegment(c->seg, buffer + DEVMGR_BLOCK_HEADROOM, size);
    if (rc == 0)
        c->offset += size;
    return rc;
}

// Appends a block to the segment being written. Without a write or overwrite handle it starts a
// new segment behind the last one on the medium, wherever the position was. The media check comes
// first; if the medium has changed, it drops the old handle, so the data can't go to a segment of
// the former medium.
int32_t DevRawWriteData(DevMgrDevFdO* device, uint8_t* buffer, int32_t size) {
    if (checked(device) != DEV_SUCCESS)
        return DEV_FAILED;
    RawFdO* c = contextOf(device);
    bool fresh = false;
    if (c->seg == nullptr || c->seg->mode == RAWLIB_SEG_READ) {
        fresh = true;
        releaseSegment(c);
        RawLibMediaT* m = mediaOf(c);
        // Numbering goes on from the last segment's own number and not from the count: after a
        // last segment 4 comes 5, and an empty medium starts with 0.
        const int32_t next = m->segments.empty() ? 0 : m->segments.back().number + 1;
        c->seg = RawLibCreateSegment(c->drive, next);
        if (c->seg == nullptr) {
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawWriteData: failed to create segment");
            return DEV_FAILED;
        }
        c->segment = next;
        c->offset = 0;
    }
    const uint8_t* data = buffer + DEVMGR_BLOCK_HEADROOM;
    // The space check applies to new segments only; overwriting goes through its own library call.
    if (c->seg->mode == RAWLIB_SEG_WRITE) {
        // Reaching the free space exactly counts as full: with 1000000 free and 960000 consumed,
        // 40000 more are refused and 39999 are accepted. An older segment stays open after a
        // refusal, so the caller can still finish it.
        if (c->seg->consumed + size >= mediaOf(c)->freeSpace) {
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawWriteData: reached end of media");
            /* A segment begun by this refused write holds nothing: it is not kept. */
            if (fresh)
                releaseSegment(c);
            return DEV_FAILED;
        }
        if (!RawLibWriteToSegment(c->seg, data, size)) {
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawWriteData: failed to write");
            return DEV_FAILED;
        }
    } else if (!RawLibOverWriteSegment(c->seg, data, size)) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawWriteData: failed to overwrite");
        return DEV_FAILED;
    }
    c->offset += size;
    return DEV_SUCCESS;
}

// Finishes the segment being written and moves to the next one. With nothing open it succeeds
// without effect, so a repeated call does no harm.
int32_t DevRawCloseWriteSegment(DevMgrDevFdO* device) {
    RawFdO* c = contextOf(device);
    if (c == nullptr || c->seg == nullptr)
        return DEV_SUCCESS;
    // A read handle is closed and the position goes to the following segment, but the call still
    // reports failure because no segment was made.
    if (c->seg->mode == RAWLIB_SEG_READ) {
        ModuleTrace(__LINE__, 1, TRACE_NORMAL, "DevRawCloseWriteSegment: weren't making a segment");
        releaseSegment(c);
        c->segment += 1;
        c->offset = 0;
        return DEV_FAILED;
    }
    RawLibSegHandleT* h = c->seg;
    // The context lets go of the handle before the close, and the number was to be kept
    // separately, because the handle can't be used afterwards whether or not the close succeeds.
    c->seg = nullptr;
    const int32_t done = h->segment;
    if (!RawLibCloseSegment(h)) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawCloseWriteSegment : failed to close segment handle");
        return DEV_FAILED;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevRawCloseWriteSegment : finished segment %d on media %s",
                int(done), mediaOf(c) != nullptr ? mediaOf(c)->barcode.c_str() : "");
    // After segment 3 the position is segment 4, offset 0. A failed close doesn't get here and
    // leaves the old position.
    c->segment = done + 1;
    c->offset = 0;
    return DEV_SUCCESS;
}

// Releasing the context closes the handle and the library through releaseContext. A segment still
// being written is given up on that way, not finished. Closing a device that isn't open is an
// error.
int32_t DevRawClose(DevMgrDevFdO* device) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevRawCloseWrite invoked");
    void** slot = DevMgrDriverContextSlot(device);
    if (contextOf(device) == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawClose: device not open");
        return DEV_FAILED;
    }
    ObjRelease(slot);
    gLoaded.valid = false;
    return DEV_SUCCESS;
}

// Erases the loaded medium and goes back to its start.
int32_t DevRawInitMedia(DevMgrDevFdO* device, void*) {
    if (checked(device) != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawInitMedia: no media loaded");
        return DEV_FAILED;
    }
    RawFdO* c = contextOf(device);
    // The handle refers to a segment that is about to disappear, so it must go before the medium
    // is blanked.
    releaseSegment(c);
    if (!RawLibBlankMedia(mediaOf(c))) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawInitMedia: failed to blank media");
        return DEV_FAILED;
    }
    c->segment = 0;
    c->offset = 0;
    return DEV_SUCCESS;
}

// Succeeds in any case, even on a device that isn't open, and moves no medium. The position is
// reset here because a later load of the same medium takes the short path in DevRawLoad, which
// keeps the position it finds.
int32_t DevRawUnload(DevMgrDevFdO* device, int32_t) {
    RawFdO* c = contextOf(device);
    if (c != nullptr) {
        releaseSegment(c);
        c->segment = 0;
        c->offset = 0;
    }
    return DEV_SUCCESS;
}

// Reads the header at the current position through a handle of its own, which is closed again
// before returning. The context is left without a handle, so the next DevRawReadData reopens the
// segment and seeks past the header. Unlike there, the data goes to the start of the buffer,
// without headroom. Failures to open, seek or read are all reported as a blank medium.
int32_t DevRawReadHeader(DevMgrDevFdO* device, uint8_t* buffer, int32_t size, int32_t* length) {
    if (checked(device) != DEV_SUCCESS)
        return DEV_FAILED;
    RawFdO* c = contextOf(device);
    RawLibMediaT* m = mediaOf(c);
    releaseSegment(c);
    RawLibSegHandleT* h = RawLibOpenSegment(c->drive, c->segment);
    if (h == nullptr) {
        if (RawLibSegmentExists(m, 0))
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawReadHeader : failed to open segment %d on %s",
                        int(c->segment), m->barcode.c_str());
        else
            ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawReadHeader : item %s is blank", m->barcode.c_str());
        return DEV_BLANK_MEDIA;
    }
    // A segment shorter than the buffer is no error: with size 65536 and 32768 bytes left, 32768
    // are read and reported.
    const int64_t want = std::min<int64_t>(size, h->dataLength - c->offset);
    int32_t rc =
        RawLibSeekInSegment(h, c->offset) ? RawLibReadFromSegment(h, buffer, want > 0 ? want : 0) : 269;
    RawLibCloseSegment(h);
    if (rc != 0)
        return DEV_BLANK_MEDIA;
    if (length != nullptr)
        *length = int32_t(want);
    c->offset += want;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevRawReadHeader : read header on %s okay", m->barcode.c_str());
    return DEV_SUCCESS;
}

// Starts the medium over with a header. Segments already there are erased first, so the former
// contents are lost. The new segment stays open after success, and the blocks that follow go into
// it until DevRawCloseWriteSegment ends it.
int32_t DevRawWriteHeader(DevMgrDevFdO* device, const uint8_t* data, int32_t size) {
    if (checked(device) != DEV_SUCCESS)
        return DEV_FAILED;
    RawFdO* c = contextOf(device);
    RawLibMediaT* m = mediaOf(c);
    releaseSegment(c);
    // Blanking is skipped on a medium that has no segments.
    if (!m->segments.empty()) {
        if (!RawLibBlankMedia(m))
            return DEV_FAILED;
        c->segment = 0;
        c->offset = 0;
    }
    c->seg = RawLibCreateSegment(c->drive, c->segment);
    if (c->seg == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawWriteHeader : unable to open first segment on %s",
                    m->barcode.c_str());
        return DEV_FAILED;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevRawWriteHeader: created header on item %s",
                m->barcode.c_str());
    if (!RawLibWriteToSegment(c->seg, data, size)) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "DevRawWriteHeader : failed to write header data");
        RawLibCloseSegment(c->seg);
        c->seg = nullptr;
        return DEV_FAILED;
    }
    // Counts the header as part of the segment, so the reported position continues behind it.
    c->offset = size;
    return DEV_SUCCESS;
}

// The driver keeps no error count, so this and the next call report 0 as a success.
int32_t DevRawGetReadErrors(DevMgrDevFdO*, int32_t* count) {
    if (count != nullptr)
        *count = 0;
    return DEV_SUCCESS;
}

int32_t DevRawGetWriteErrors(DevMgrDevFdO*, int32_t* count) {
    if (count != nullptr)
        *count = 0;
    return DEV_SUCCESS;
}

int32_t DevRawGetMediaString(DevMgrDevFdO*, char** text) {
    if (text != nullptr)
        *text = poolString("Halvoren raw library media");
    return DEV_SUCCESS;
}

int32_t DevRawGetLengthOfMedia(DevMgrDevFdO* device, int64_t* bytes) {
    RawLibMediaT* m = mediaOf(contextOf(device));
    if (m == nullptr)
        return DEV_NO_MEDIA;
    if (bytes != nullptr)
        *bytes = m->capacity;
    return DEV_SUCCESS;
}

// Data is stored at its own size as far as this driver reports, hence a fixed ratio of 1.
int32_t DevRawGetCompression(DevMgrDevFdO*, double* ratio) {
    if (ratio != nullptr)
        *ratio = 1.0;
    return DEV_SUCCESS;
}

// Writes 0 for a missing medium as well, so callers have to look at the return code to tell that
// from a writable one.
int32_t DevRawIsWriteProtected(DevMgrDevFdO* device, int32_t* on) {
    RawLibMediaT* m = mediaOf(contextOf(device));
    if (on != nullptr)
        *on = m != nullptr && m->writeProtected ? 1 : 0;
    return m != nullptr ? DEV_SUCCESS : DEV_NO_MEDIA;
}

/* addSerialStanza - [Device:Serial Number] with the drive's name, first in the options */
static void addSerialStanza(ListO* options, const std::string& serial) {
    StnzT* stanza = nullptr;
    // If the stanza can't be made, the list stays as it is and the drive is reported without a
    // serial number.
    if (StnzCreate(&stanza, "Device", "Serial Number", 4) != 1)
        return;
    StnzSetKeywordFromString(&stanza, "Tab Name", "Configuration", 1);
    StnzSetKeywordFromString(&stanza, "Type", "String", 1);
    StnzSetKeywordFromString(&stanza, "Label", "Device Serial Number", 1);
    StnzSetKeywordFromString(&stanza, "Value", serial.c_str(), 1);
    ObjStanzaO* item = ObjStanzaNew(stanza);
    ListPushFirstItemInternal(options, reinterpret_cast<void**>(&item));
}

// Reports the drives of each library found on the raw devices, one call of add per drive. A device
// that can't be opened as a library is passed over, and the scan still succeeds. No open context
// is needed or changed.
int32_t DevRawScanDevices(DevMgrAddDeviceT add, void* cookie) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevRawScanDevices():  reporting raw drives");
    if (add == nullptr)
        return DEV_SUCCESS;
    registerKinds();
    int32_t count = 0;
    RawLibDeviceInfoT** found = RawLibScanRawDevices(0, &count);
    for (int32_t i = 0; i < count; ++i) {
        // Opened with 0, where GetRawFd passes 1 to have the media as well; the list of drives is
        // enough here.
        RawLibT* lib = RawLibOpen(found[i]->path.c_str(), 0);
        if (lib == nullptr)
            continue;
        for (auto& d : lib->driveList) {
            // The same form that GetRawFd takes apart, such as "/dev/raw/raw1:1", so a reported
            // name can be opened as it stands.
            const std::string name = lib->path + ":" + std::to_string(d->number);
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevRawScanDevices: doing device %s:%d", lib->path.c_str(),
                        int(d->number));
            auto* drive = newObject<DevDriveFdO>(DRIVE_FD_MAGIC, DRIVE_FD_FORMAT);
            auto* device = newObject<DevMgrDevFdO>(DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT);
            ListO* options = ListNewFromPool(0, MemGetDefaultPoolId());
            if (drive != nullptr && device != nullptr && options != nullptr) {
                addSerialStanza(options, d->name);
                drive->options = options;
                drive->name = poolString(name);
                drive->vendor = poolString("Ostrale");
                drive->product = poolString("SVDL Channel");
                // The drive and the device share one option list, and each needs a reference of
                // its own. The list's first reference went to the drive, so one more is taken for
                // the device.
                ObjIncRefCount(options);
                device->oOptions = options;
                // Clearing the local pointer marks the reference as handed over; the release below
                // would otherwise take it away from its new owner. The same is done with drive
                // further down.
                options = nullptr;
                device->pszName = poolString(name);
                device->pszService = poolString("SVDL Device Manager");
                device->lType = 6;
                device->pszMachine = poolString(SysLocalMachineName());
                device->oDeviceFd = drive;
                drive = nullptr;
                // The device is still owned by this loop and released right after, so a receiver
                // that keeps it must hold its own reference. The driver's name passed here becomes
                // the title of the drives' root in the search result.
                add(device, cookie, gtDevRawOps.name);
            }
            // After success only the device is left to release. After a failed allocation these
            // lines drop whichever of the three were made.
            ObjRelease(&options);
            ObjRelease(&drive);
            ObjRelease(&device);
        }
        RawLibClose(lib);
    }
    RawLibFreeDeviceInfo(found, count);
    return DEV_SUCCESS;
}

// The entries are matched by position, so their order has to follow DevDriverOps exactly; a swap
// between calls of the same signature would compile unnoticed. The extern declaration near the top
// gives this const object external linkage and lets the scan above use its name. The last two
// slots are left without a function.
const DevDriverOps gtDevRawOps = {
    "SVDL channel",
    DEV_CLASS_DISK,
    DevRawOpen,
    DevRawGetSpaceLeft,
    DevRawGetPhysicalDataWritten,
    DevRawGetMediaReserve,
    DevRawGetSegmentWarning,
    DevRawPositionBlock,
    DevRawPositionSegment,
    DevRawReadData,
    DevRawWriteData,
    DevRawCloseWriteSegment,
    DevRawClose,
    DevRawInitMedia,
    DevRawLoad,
    DevRawUnload,
    DevRawCheckMedia,
    DevRawReadHeader,
    DevRawWriteHeader,
    DevRawGetReadErrors,
    DevRawGetWriteErrors,
    DevRawGetMediaString,
    DevRawGetLengthOfMedia,
    DevRawScanDevices,
    DevRawGetMediaDiscardThreshold,
    DevRawGetCompression,
    DevRawIsWriteProtected,
    DevRawSetBlockSize,
    DevRawGetPosition,
    DevRawSetPosition,
    DevRawGetBlockSize,
    nullptr,
    nullptr,
};

} // extern "C"
