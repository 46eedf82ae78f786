/*
 * devoptical - what the SCSI and the system optical drivers share: the raw READ(10) and
 * WRITE(10) transfers, opening, the wait for a disc to become ready, loading with the write
 * cache and write-verify pages, unloading, the media check, capacity, write protection and
 * the error counters. Each driver passes its flavour: its trace class and its raw operations.
 *
 * The disk context (devdisk.h) lives in the drive's local field from open to close; its
 * device object is the SCSI handle, released with it. P is the disc's logical block length
 * from the last READ CAPACITY, 0 while no disc is loaded.
 *
 * Mode data of the write cache and write-verify pages (MODE SENSE(6), no block descriptors,
 * 16 bytes, sent back unchanged but for one bit by MODE SELECT(6) with PF):
 *   OFFSET  SIZE  DESCRIPTION
 *   0       4     mode parameter header
 *   4       1     page code (0x08 caching, 0x20 write verify)
 *   6       1     bit 2 (0x04) WCE of page 0x08; bit 0 (0x01) FrcVfy of page 0x20
 */
#include "devoptical.h"

#include <stdarg.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "core/trace.h"
#include "hv/tracemodule.h"
#include "scsi/scsicdb.h"
#include "scsi/scsicmdset.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"

namespace devopt {

namespace {

using hvscsi::Prepare;
using hvscsi::SetData;

// ScsiCmd's result when the drive has sense data to explain a refusal. Only after this value do
// the functions below read the sense buffer; other failures are returned or end the wait.
constexpr int32_t kCheckCondition = 2;
constexpr const char* kCategory = "SCSI Optical";

/* say - one trace line under the flavour's class */
__attribute__((format(printf, 3, 4))) void say(const Flavour& f, int32_t line, const char* format, ...) {
    // The level is tested before the argument list is opened, so a suppressed trace costs no
    // formatting. The callers' arguments are still evaluated.
    if (!HvTraceAdmits(TRACE_NORMAL))
        return;
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, f.tag, line, 0, TRACE_NORMAL, format, args);
    va_end(args);
}

const char* tf(bool on) {
    return on ? "TRUE" : "FALSE";
}

// The magic is checked before the cast, so a device whose descriptor is not a drive yields null
// just like a missing one.
DevDriveFdO* driveOf(DevMgrDevFdO* device) {
    if (device == nullptr || device->oDeviceFd == nullptr || !ObjCheckType(device->oDeviceFd, DRIVE_FD_MAGIC))
        return nullptr;
    return static_cast<DevDriveFdO*>(device->oDeviceFd);
}

// Falls back to an empty string instead of null because the result goes straight into %s traces.
const char* drivePath(DevMgrDevFdO* device) {
    DevDriveFdO* drive = driveOf(device);
    return drive != nullptr && drive->name != nullptr ? drive->name : "";
}

// In fixed-format sense data the key is the low four bits of byte 2; the high bits are separate
// flags and must be masked off. The value means something only right after a CHECK CONDITION.
int32_t senseKey(const ScsiFdO* handle) {
    return handle->command->sense[2] & 0x0F;
}

// Additional sense code in the high byte, its qualifier in the low one: ASC 0x04 with ASCQ 0x01
// gives 0x0401.
int32_t ascq(const ScsiFdO* handle) {
    return int32_t(handle->command->sense[12]) << 8 | handle->command->sense[13];
}

int32_t option(DevMgrDevFdO* device, const char* title, int32_t dflt) {
    // Preset to the default, so a lookup that leaves the value alone still yields it.
    int32_t value = dflt;
    StnzOptionGetInteger(&value, device->oOptions, kCategory, title, dflt);
    return value;
}

bool flag(DevMgrDevFdO* device, const char* title, bool dflt) {
    int32_t value = dflt ? 1 : 0;
    StnzOptionGetBoolean(&value, device->oOptions, kCategory, title, value);
    return value != 0;
}

/* lutPath - the extra sense text file of the device's "lut" key, "" without one */
std::string lutPath(DevMgrDevFdO* device) {
    ListO* parts = nullptr;
    StnzOptionGetValueList(&parts, device->oOptions, "Device", "lut");
    std::string path;
    // Joins the list items with slashes, skipping those without a string: "a" and "b" give "a/b".
    // The separator depends on the path so far being non-empty, so none is put in front of the
    // first part.
    for (ListNodeO* n = parts != nullptr ? parts->first : nullptr; n != nullptr; n = n->next)
        if (const char* part = ObjGetString(n->item); part != nullptr)
            path += std::string(path.empty() ? "" : "/") + part;
    ObjRelease(&parts);
    return path;
}

/* modeSense - MODE SENSE(6) of a page without block descriptors */
int32_t modeSense(ScsiFdO* handle, int32_t page, uint8_t* data, int32_t length) {
    ScsiCmdO* c = Prepare(handle, 6, handle->shortTimeout);
    c->cdb[0] = 0x1A;
    // Disables block descriptors, so the page starts directly behind the 4-byte header and the
    // fixed offsets used on the reply hold.
    c->cdb[1] = 0x08;
    c->cdb[2] = uint8_t(page);
    // The allocation length is a single byte, so a length above 255 would be truncated here while
    // SetData still got the full value.
    c->cdb[4] = uint8_t(length);
    // Cleared first so that bytes a short reply does not fill read as zero and not as stack
    // contents.
    memset(data, 0, size_t(length));
    SetData(c, data, length, SCSI_DIR_IN);
    return ScsiCmd(handle, 0);
}

int32_t modeSelect(ScsiFdO* handle, uint8_t* data, int32_t length) {
    ScsiCmdO* c = Prepare(handle, 6, handle->shortTimeout);
    c->cdb[0] = 0x15;
    // Sets PF, page format. The save bit next to it stays clear, so the drive is not asked to keep
    // the change permanently.
    c->cdb[1] = 0x10;
    c->cdb[4] = uint8_t(length);
    SetData(c, data, length, SCSI_DIR_OUT);
    return ScsiCmd(handle, 0);
}

/* syncCache - SYNCHRONIZE CACHE(10) of the whole disc: what the drive's write cache holds
 * reaches the medium before a segment counts as written or the drive is let go */
bool syncCache(const Flavour& f, ScsiFdO* handle) {
    // No handle counts as a failed flush, so CloseWriteSegment cannot report success for data
    // nobody flushed.
    if (handle == nullptr)
        return false;
    ScsiCmdO* c = Prepare(handle, 10, handle->mediumTimeout);
    // Address and block count are not set: zero in both means from block 0 to the end of the
    // medium. This relies on Prepare handing out a cleared command block.
    c->cdb[0] = 0x35;
    int32_t result = ScsiCmd(handle, 0);
    if (result != 0)
        say(f, __LINE__, "Synchronize cache failed, return code 0x%lx", static_cast<unsigned long>(result));
    return result == 0;
}

/* readCapacity - READ CAPACITY(10) into P, the capacity and the early-warning position */
int32_t readCapacity(DevMgrDevFdO* device, DevDiskContextO* context) {
    ScsiFdO* handle = HandleOf(context);
    if (handle == nullptr)
        return DEV_FAILED;
    uint8_t d[8] = {};
    ScsiCmdO* c = Prepare(handle, 10, handle->shortTimeout);
    c->cdb[0] = 0x25;
    SetData(c, d, sizeof d, SCSI_DIR_IN);
    int32_t result = ScsiCmd(handle, 0);
    if (result != 0)
        return result;
    // The drive answers in big-endian order with the address of the last block, not with the
    // number of blocks.
    uint32_t last = uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
    uint32_t length = uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7];
    // Transfer divides by this length, so zero must never reach the context. A refusal here, like
    // a failed command above, leaves the context's earlier values as they were.
    if (length == 0 || length > uint32_t(DEV_DISK_LARGEST_BLOCK))
        return DEV_FAILED;
    context->physicalBlockSize = int32_t(length);
    // Widened to 64 bits before adding one, so a last address of 0xFFFFFFFF does not wrap to 0.
    // With last address 999 and length 2048 the capacity is 1000 * 2048 = 2048000 bytes.
    context->capacity = (int64_t(last) + 1) * int64_t(length);
    context->earlyWarningPosition = DevDiskEarlyWarningPosition(device, context->capacity);
    return DEV_SUCCESS;
}

/* setPageBit - one bit of byte 6 of a page as the option wants it; failures are ignored */
void setPageBit(const Flavour& f, ScsiFdO* handle, int32_t page, uint8_t bit, const char* name, bool wanted) {
    uint8_t d[16];
    // A drive that refuses the page is left as it is; loading goes on without the setting.
    if (modeSense(handle, page, d, sizeof d) != 0)
        return;
    bool on = (d[6] & bit) != 0;
    say(f, __LINE__, "Page %x, %s = %s", unsigned(page), name, tf(on));
    if (on == wanted)
        return;
    // Only the one bit changes. With byte 6 at 0x05 and bit 0x04 unwanted, 0x05 & ~0x04 leaves
    // 0x01.
    d[6] = uint8_t(wanted ? d[6] | bit : d[6] & ~bit);
    // The page is read again after the change, so the second trace shows what the drive actually
    // adopted and not what was asked for.
    if (modeSelect(handle, d, sizeof d) != 0 || modeSense(handle, page, d, sizeof d) != 0)
        return;
    say(f, __LINE__, "Page %x, %s = %s", unsigned(page), name, tf((d[6] & bit) != 0));
}

using Clock = std::chrono::steady_clock;

struct Timer {
    // The deadline is fixed at construction on the steady clock, so changes of the system time
    // neither shorten nor stretch a wait.
    Clock::time_point end;
    explicit Timer(int32_t seconds) : end(Clock::now() + std::chrono::seconds(seconds)) {}
    bool over() const { return Clock::now() >= end; }
};

enum class Phase { Load, Ready };

/* waitForMedium - the two phases of loading and checking under one pair of time-outs; true
 * when the drive answered GOOD to TEST UNIT READY */
bool waitForMedium(const Flavour& f, DevMgrDevFdO* device, ScsiFdO* handle, bool forLoad) {
    // Both deadlines start before the first command and are not renewed for the second phase, so
    // time spent loading is taken from the time left for becoming ready.
    Timer noMedia(option(device, "No Media Timeout", 10));
    Timer notReady(option(device, "Not Ready Timeout", 40));
    // The load command has to be accepted before readiness is polled. A media check goes through
    // the load phase too, not only a real load.
    for (Phase phase : {Phase::Load, Phase::Ready}) {
        for (;;) {
            int32_t result = phase == Phase::Load ? ScsiLoad(handle, 3) : ScsiReady(handle);
            if (result == 0)
                break;
            // Without a CHECK CONDITION there is no sense to judge by, so the wait ends at once
            // instead of retrying.
            if (result != kCheckCondition) {
                if (forLoad)
                    say(f, __LINE__, "Load command failed, return code 0x%lx", long(result));
                return false;
            }
            int32_t key = senseKey(handle), code = ascq(handle);
            // Not ready, in the process of becoming ready. A media check gives up on this in the
            // load phase, and Check then answers DEV_NO_MEDIA; in the ready phase it waits like a
            // load does.
            if (key == 2 && code == 0x0401) {
                if (!forLoad && phase == Phase::Load) {
                    say(f, __LINE__, "Drive may contain media");
                    return false;
                }
                if (notReady.over()) {
                    say(f, __LINE__, "Taking too long to load media");
                    return false;
                }
                say(f, __LINE__, "Media is Loading");
            } else if (key == 2 && (code == 0x3A00 || (code == 0x5300 && phase == Phase::Load))) {
                // 0x3A00 is medium not present, 0x5300 a failed load or eject. The latter is
                // retried only while loading; in the ready phase it falls through to the
                // unexpected codes and ends the wait.
                if (noMedia.over()) {
                    say(f, __LINE__, "No Media in device");
                    return false;
                }
            } else if (key == 2) {
                say(f, __LINE__, "Not ready, unexpected ASC 0x%04x", unsigned(code));
                return false;
            } else if (key == 6) {
                // A unit attention announces an event such as a changed disc and is normally
                // cleared by being reported, so the same command is simply sent again.
                say(f, __LINE__, "Unit attention, ASC 0x%04x", unsigned(code));
            } else {
                const char* name = ScsiLookup(key, 3);
                say(f, __LINE__, "Unexpected sense %s, ASC 0x%04x", name != nullptr ? name : "",
                    unsigned(code));
                return false;
            }
            // Reached only when the command is to be retried; a GOOD answer leaves the loop
            // without this pause.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    return true;
}

} // namespace

ScsiFdO* HandleOf(DevDiskContextO* context) {
    if (context == nullptr || context->deviceHandle == nullptr ||
        !ObjCheckType(context->deviceHandle, SCSI_FD_MAGIC))
        return nullptr;
    auto* handle = static_cast<ScsiFdO*>(context->deviceHandle);
    // The command object is required as well because the sense helpers read through it without a
    // check. Null contexts are accepted, so callers can pass a lookup result directly.
    return handle->command != nullptr ? handle : nullptr;
}

DevDiskContextO* CreateContext(const Flavour& f, DevMgrDevFdO* device) {
    DevDriveFdO* drive = driveOf(device);
    if (drive == nullptr)
        return nullptr;
    DevDiskContextO* context = DevDiskCreateContext(device, f.read, f.write);
    if (context == nullptr)
        return nullptr;
    context->deviceHandle = ScsiCreateFdObject(drivePath(device), drive->options);
    if (context->deviceHandle == nullptr) {
        // The context is already attached to the device at this point; left behind, it would make
        // the next Open believe the device is open.
        DevDiskReleaseContext(device);
        return nullptr;
    }
    return context;
}

int32_t Open(const Flavour& f, DevMgrDevFdO* device) {
    say(f, __LINE__, "Open Device %s", drivePath(device));
    // A second open is refused before anything is created, so the context and handle of the first
    // stay intact.
    if (DevDiskContextOf(device) != nullptr) {
        say(f, __LINE__, "Device already open");
        return DEV_FAILED;
    }
    DevDiskContextO* context = CreateContext(f, device);
    if (context == nullptr || ScsiOpen(HandleOf(context)) != 0) {
        say(f, __LINE__, "Failed to open device");
        DevDiskReleaseContext(device);
        return DEV_FAILED;
    }
    std::string lut = lutPath(device);
    ScsiInitialiseSenseInfo(lut.empty() ? nullptr : lut.c_str());
    return DEV_SUCCESS;
}

int32_t Close(const Flavour& f, DevMgrDevFdO* device) {
    say(f, __LINE__, "Close Device %s", drivePath(device));
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context == nullptr)
        return DEV_SUCCESS;
    ScsiFdO* handle = HandleOf(context);
    int32_t result = DEV_FAILED;
    if (handle != nullptr) {
        // The flush needs the handle still open, so it comes before ScsiClose. Unlocking the disc
        // follows, and is done even when the flush failed.
        bool synced = syncCache(f, handle);
        ScsiPreventMediaRemoval(handle, 0);
        result = ScsiClose(handle);
        // A clean close does not hide a failed flush: the caller must learn that written data may
        // not have reached the disc.
        if (!synced)
            result = DEV_FAILED;
    }
    // Released whatever the result, so a failed close still lets the device be opened again.
    DevDiskReleaseContext(device);
    return result;
}

int32_t CloseWriteSegment(const Flavour& f, DevMgrDevFdO* device) {
    int32_t result = DevDiskCloseWriteSegment(device);
    // The flush runs only after the segment end was written successfully; an earlier failure is
    // returned with its own status.
    if (result == DEV_SUCCESS && !syncCache(f, HandleOf(DevDiskContextOf(device))))
        result = DEV_FAILED;
    return result;
}

int32_t Load(const Flavour& f, DevMgrDevFdO* device, int32_t* position) {
    say(f, __LINE__, "Load Media");
    *position = DEV_FAILED;
    DevDiskContextO* context = DevDiskContextOf(device);
    ScsiFdO* handle = HandleOf(context);
    if (handle == nullptr) {
        say(f, __LINE__, "Device not open");
        return DEV_FAILED;
    }
    DevDiskLosePosition(context);
    if (!waitForMedium(f, device, handle, true))
        return DEV_FAILED;
    // Locked only once the disc is ready. Unload and Close lift the lock again.
    ScsiPreventMediaRemoval(handle, 1);
    DevDiskLosePosition(context);
    // Cleared before the capacity is read, so a failure there does not leave the previous disc's
    // size in the context.
    context->capacity = context->earlyWarningPosition = context->segmentOffset = 0;
    int32_t result = readCapacity(device, context);
    if (result != DEV_SUCCESS)
        return result;
    say(f, __LINE__, "Capacity %lld Physical block size %ld", (long long)context->capacity,
        long(context->physicalBlockSize));
    // The option is worded the other way round from the bit, hence the negation: with the default
    // of false, WCE is wanted on.
    setPageBit(f, handle, 0x08, 0x04, "WCE", !flag(device, "Disable Write Cache", false));
    setPageBit(f, handle, 0x20, 0x01, "FrcVfy", flag(device, "Force Write Verify", true));
    *position = DevDiskPositionSegment(device, 0);
    // A failed positioning does not fail the load; the caller finds its status in the position
    // argument.
    return DEV_SUCCESS;
}

int32_t Unload(const Flavour& f, DevMgrDevFdO* device, int32_t eject) {
    say(f, __LINE__, "Unload Media (BEGIN)");
    DevDiskContextO* context = DevDiskContextOf(device);
    int32_t result = DEV_FAILED;
    if (ScsiFdO* handle = HandleOf(context); handle != nullptr) {
        // The lock has to go first, since a drive told to prevent removal refuses to eject.
        ScsiPreventMediaRemoval(handle, 0);
        result = eject ? ScsiLoad(handle, 2) : DEV_SUCCESS;
        // Zero makes Transfer refuse reads and writes until READ CAPACITY succeeds again. This
        // happens even if the eject failed or was not requested.
        context->physicalBlockSize = 0;
        DevDiskLosePosition(context);
    }
    say(f, __LINE__, "Unload Media (END)");
    return result;
}

int32_t Check(const Flavour& f, DevMgrDevFdO* device) {
    say(f, __LINE__, "Check Media (BEGIN)");
    DevDiskContextO* context = DevDiskContextOf(device);
    /* An open device is checked through its own handle, which stays open for its transfers. */
    bool temporary = context == nullptr;
    if (temporary)
        context = CreateContext(f, device);
    ScsiFdO* handle = HandleOf(context);
    int32_t result = DEV_OPEN_FAILED;
    // Only a temporary handle is opened here, and only that one is closed below. If no context
    // could be made, the handle is null and DEV_OPEN_FAILED stands.
    if (handle != nullptr && (!temporary || ScsiOpen(handle) == 0)) {
        // The check sends a load command, so an open device must position again before it relies
        // on where it was.
        DevDiskLosePosition(context);
        result = waitForMedium(f, device, handle, false) ? DEV_MEDIA_PRESENT : DEV_NO_MEDIA;
        if (temporary)
            ScsiClose(handle);
    }
    if (temporary && context != nullptr)
        DevDiskReleaseContext(device);
    say(f, __LINE__, "Check Media (END)");
    return result;
}

int32_t Capacity(const Flavour&, DevMgrDevFdO* device, int64_t* capacity) {
    DevDiskContextO* context = DevDiskContextOf(device);
    if (HandleOf(context) == nullptr || capacity == nullptr)
        return DEV_FAILED;
    // Asks the drive afresh, which also renews the block size and early-warning position in the
    // context.
    int32_t result = readCapacity(device, context);
    if (result == DEV_SUCCESS)
        *capacity = context->capacity;
    return result;
}

int32_t WriteProtected(const Flavour& f, DevMgrDevFdO* device, int32_t* on) {
    ScsiFdO* handle = HandleOf(DevDiskContextOf(device));
    if (handle == nullptr || on == nullptr)
        return DEV_FAILED;
    int32_t result = ScsiTapeIsWriteProtected(handle, on);
    // The flag is looked at only after a successful query, so FALSE in the trace can also mean
    // that the query failed; the result tells the two apart.
    say(f, __LINE__, "%s bIsProtected = %s", drivePath(device), tf(result == 0 && *on));
    return result;
}

int32_t ErrorCount(DevMgrDevFdO* device, const char* prefix, int32_t* count, bool withoutContext) {
    DevDiskContextO* context = DevDiskContextOf(device);
    // Without a context the count stays untouched unless the caller allows it; then the log page
    // is read with a null handle. Every path answers DEV_SUCCESS, so missing counters never fail a
    // caller.
    if (count == nullptr || (context == nullptr && !withoutContext))
        return DEV_SUCCESS;
    *count = 0;
    ListO* group = ListNewFromPool(0, MemGetDefaultPoolId());
    if (group == nullptr)
        return DEV_SUCCESS;
    StnzOptionGetCatagory(group, device->oOptions, "Media Errors");
    // Starts as value 0, multiplier 1, divisor 1. A value of 6 with multiplier 4 and divisor 2
    // would be counted as 12.
    DevMgrLogPageValueT log = {0, 1, 1};
    if (group->count > 0 && DevMgrReadLogPageValue(&log, group, prefix, HandleOf(context)) == DEV_SUCCESS)
        *count = int32_t(log.value * log.multiplier / log.divisor);
    ObjRelease(&group);
    return DEV_SUCCESS;
}

int32_t Transfer(const Flavour& f, DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                 int32_t quiet, bool write) {
    DevDiskContextO* context = DevDiskContextOf(device);
    ScsiFdO* handle = HandleOf(context);
    if (handle == nullptr) {
        say(f, __LINE__,
            write ? "Attempted to write with no device context" : "Attempted to read with no device context");
        return DEV_FAILED;
    }
    const int32_t p = context->physicalBlockSize;
    if (p <= 0) {
        say(f, __LINE__,
            write ? "Attempted to write with unknown physical block size"
                  : "Attempted to read with no block size set");
        return DEV_FAILED;
    }
    // READ(10) and WRITE(10) carry a 32-bit block address and a 16-bit block count, so larger
    // requests are refused and not split. With 2048-byte blocks the most is 65535 * 2048 =
    // 134215680 bytes.
    if (length <= 0 || length % p != 0 || position < 0 || position % p != 0 ||
        position / p > int64_t(UINT32_MAX) || length / p > 0xFFFF) {
        if (length % p != 0 || length < 0)
            say(f, __LINE__,
                write ? "Attempted to write non-multipule of physical block size"
                      : "Attempted to read non-multipule of physical block size");
        return DEV_FAILED;
    }
    ScsiCmdO* c = Prepare(handle, 10, handle->mediumTimeout);
    c->cdb[0] = write ? 0x2A : 0x28;
    // Byte offsets become block numbers: with 2048-byte blocks, position 8192 is block 4 and a
    // length of 32768 is 16 blocks.
    uint32_t lba = uint32_t(position / p);
    c->cdb[2] = uint8_t(lba >> 24);
    c->cdb[3] = uint8_t(lba >> 16);
    c->cdb[4] = uint8_t(lba >> 8);
    c->cdb[5] = uint8_t(lba);
    hvscsi::PutBe16(&c->cdb[7], length / p);
    SetData(c, buffer, length, write ? SCSI_DIR_OUT : SCSI_DIR_IN);
    int32_t result = ScsiCmd(handle, quiet);
    if (result != kCheckCondition)
        return result;
    int32_t key = senseKey(handle);
    // No sense and recovered error both mean that the data was transferred, so they count as
    // success.
    if (key == 0 || key == 1)
        return DEV_SUCCESS;
    // Blank check: the area was never recorded. Unlike the errors below, this keeps the position.
    if (key == 8)
        return DEV_BLANK_MEDIA;
    say(f, __LINE__, write ? "Unexpected error writing media" : "Unexpected error reading media");
    DevDiskLosePosition(context);
    return DEV_FAILED;
}

int32_t NoScan(DevMgrAddDeviceT, void*) {
    return DEV_SUCCESS;
}

} // namespace devopt
