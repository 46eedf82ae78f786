/*
 * devtapescsi - the SCSI tape driver: tape drives reached through the SCSI library.
 *
 * A tape written here is a chain of segments, each a tape file ended by a filemark: segment 0
 * starts at the beginning of the tape and holds the media header, segment n starts behind
 * the n-th filemark. The driver keeps its position as a segment and a block counted from the
 * segment's start (one unit per block in fixed mode, per READ or WRITE in variable mode);
 * block -1 means the tape stands at the end of the recorded data inside the segment before
 * the one asked for.
 *
 * SCSI_TAPE_CONTEXT "o;i;i;b;b;b;b;b;b;b;" lives in the drive record's local word from open
 * to close. Errors that leave the tape's position uncertain set bLostPosition; reads,
 * writes and block moves are refused until the next segment positioning.
 *
 * Most commands are built here in the handle's command block and sent through
 * DevTapeScsiCmd, which sends a command again after a UNIT ATTENTION and treats RECOVERED
 * ERROR as NO SENSE. The block transfers call
 * ScsiCmd quietly with a headroom direction so that good blocks leave no trace.
 * Traces go under "TAPESCSI".
 */
#include "devtapescsi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnzlist.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/tracemodule.h"
#include "scsi/scsicdb.h"
#include "scsi/scsicmdset.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"

// Drives a tape unit with SCSI commands and offers the result as the operation table
// gtDevTapeScsiOps. Opening builds the context and leaves the position lost; a load or a segment
// positioning makes it known, transfers and segment ends then move lSegment and lBlock along with
// the tape, and closing drops the context. The drive record's reserved field holds the block size
// in use, 0 for variable mode, and decides how lengths are sent and counted. The sense helpers
// read what the latest command left in the handle, so a status has to be judged before another
// command is sent.
HV_TRACE_MODULE("TAPESCSI")

namespace {

// SCSI status 2: the drive has sense data that explains the outcome. It covers harmless news such
// as a filemark as well as errors, so code that gets it looks at the sense key before choosing
// between success and failure.
constexpr int32_t kCheckCondition = 2;
// SPACE carries its count as a signed 24-bit number, and 2^23 - 1 is the largest positive one.
// DevTapeScsiSpace uses the same magnitude for backward steps.
constexpr int32_t kSpaceChunk = 8388607;

const char* tf(int32_t on) {
    return on ? "TRUE" : "FALSE";
}

// The type check comes before the cast because oDeviceFd could hold an object of another kind.
// Helpers such as advance and ioCommand dereference the result unchecked; they may do so because
// their callers have already found a context, and contextOf finds one only behind a valid drive
// record.
DevDriveFdO* driveOf(DevMgrDevFdO* device) {
    if (device == nullptr || device->oDeviceFd == nullptr || !ObjCheckType(device->oDeviceFd, DRIVE_FD_MAGIC))
        return nullptr;
    return static_cast<DevDriveFdO*>(device->oDeviceFd);
}

// Null means that the device has no drive record, no slot or an empty slot, which is how a closed
// device looks. The slot is filled by DevTapeScsiOpenDevice, or for the length of one check by
// DevTapeScsiCheckMedia, and emptied by dropContext.
ScsiTapeContextO* contextOf(DevMgrDevFdO* device) {
    if (driveOf(device) == nullptr)
        return nullptr;
    void** slot = DevMgrDriverContextSlot(device);
    return slot != nullptr ? static_cast<ScsiTapeContextO*>(*slot) : nullptr;
}

/* A context that data operations may use: present and no cleaning cartridge loaded. */
ScsiTapeContextO* usableContext(DevMgrDevFdO* device) {
    // Load, unload, close and the media check go through contextOf or the slot instead, since they
    // have to work while a cleaning cartridge is in the drive.
    ScsiTapeContextO* context = contextOf(device);
    return context != nullptr && !context->bCleaningTape ? context : nullptr;
}

// The key is the low half of byte 2 in fixed-format sense data. The values tested in this driver
// are 0 no sense, 1 recovered error, 2 not ready, 5 illegal request, 6 unit attention and 8 blank
// check.
int32_t senseKey(const ScsiFdO* handle) {
    return handle->command->sense[2] & 0x0F;
}
// Filemark, end of medium and incorrect length are flag bits beside the key. Byte 2 equal to 0x80,
// for example, is key 0 with the filemark flag: the command stopped at a filemark and no error
// occurred.
bool senseFilemark(const ScsiFdO* handle) {
    return (handle->command->sense[2] & 0x80) != 0;
}
bool senseEom(const ScsiFdO* handle) {
    return (handle->command->sense[2] & 0x40) != 0;
}
bool senseIli(const ScsiFdO* handle) {
    return (handle->command->sense[2] & 0x20) != 0;
}
// An additional sense code and qualifier of zero mean that the drive has nothing to add. The
// transfers use this to take a check condition without a telling flag as success.
bool senseNoAdditional(const ScsiFdO* handle) {
    return handle->command->sense[12] == 0 && handle->command->sense[13] == 0;
}

/* residue - the signed information field of the sense data, traced */
int32_t residue(const ScsiFdO* handle) {
    // With the incorrect-length flag this field is the requested length minus the length found.
    // Bytes 00 00 80 00 give 32768, a block that much shorter than asked for; FF FF 80 00 give
    // -32768, a longer one. The last conversion to a signed type keeps the two cases apart.
    const uint8_t* s = handle->command->sense;
    int32_t value =
        int32_t(uint32_t(s[3]) << 24 | uint32_t(s[4]) << 16 | uint32_t(s[5]) << 8 | uint32_t(s[6]));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Residue = %ld", long(value));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Residue = %02x %02x %02x %02x", unsigned(s[3]), unsigned(s[4]),
                unsigned(s[5]), unsigned(s[6]));
    return value;
}

using hvscsi::Prepare;
using hvscsi::PutBe24;
using hvscsi::SetData;

// Guards the routines that take a bare handle. Those that start from a device rely on the context
// instead.
bool usableHandle(ScsiFdO* handle) {
    return handle != nullptr && handle->command != nullptr;
}

/* modeSense - MODE SENSE(6) of a page into buffer */
int32_t modeSense(ScsiFdO* handle, int32_t page, uint8_t* buffer, int32_t length) {
    if (!usableHandle(handle))
        return DEV_FAILED;
    ScsiCmdO* c = Prepare(handle, 6, handle->shortTimeout);
    c->cdb[0] = 0x1A;
    c->cdb[2] = uint8_t(page & 0x3F);
    // The allocation length has one byte in this command, so length must not pass 255. The callers
    // here ask for 12, 22 and 28 bytes.
    c->cdb[4] = uint8_t(length);
    // Clearing the buffer first makes bytes that the drive leaves out of a short answer read as
    // zero, where they would otherwise be leftovers from the caller's stack.
    memset(buffer, 0, size_t(length));
    SetData(c, buffer, length, SCSI_DIR_IN);
    return DevTapeScsiCmd(handle);
}

/* modeSelect - MODE SELECT(6) of a parameter list, with or without PF */
int32_t modeSelect(ScsiFdO* handle, bool pf, uint8_t* list, int32_t length) {
    // The handle is not checked here: the callers take it from a usable context. As with MODE
    // SENSE(6), the list length has to fit in one byte.
    ScsiCmdO* c = Prepare(handle, 6, handle->shortTimeout);
    c->cdb[0] = 0x15;
    // PF declares that the list follows the standard page format. DevTapeScsiModeSelectBlockSize
    // finds out whether the drive wants the bit; the compression page is sent with it.
    c->cdb[1] = pf ? 0x10 : 0x00;
    c->cdb[4] = uint8_t(length);
    SetData(c, list, length, SCSI_DIR_OUT);
    return DevTapeScsiCmd(handle);
}

/* modeSense12 - the 12 bytes of header and block descriptor */
int32_t modeSense12(ScsiFdO* handle, uint8_t* data) {
    // Twelve bytes are the 4-byte mode header and one 8-byte block descriptor. Byte 1 holds the
    // medium type, bit 7 of byte 2 the write protection, byte 4 the density code and bytes 9 to 11
    // the block length, which is what the four small sense routines further down pick out.
    return modeSense(handle, 0, data, 12);
}

/* transferLength - the READ or WRITE length of size bytes in the drive's mode */
int32_t transferLength(DevMgrDevFdO* device, ScsiTapeContextO* context, int32_t size, int32_t* length,
                       bool reading) {
    // The answer is a byte count in variable mode and a block count in fixed mode, matching the
    // fixed bit that ioCommand sets. With a block size of 32768, a size of 32768 gives 1 and a
    // size of 65536 gives 2; with block size 0, 65536 gives 65536.
    DevDriveFdO* drive = driveOf(device);
    int32_t block = drive->reserved;
    if (block == 0 || size == block) {
        *length = block == 0 ? size : 1;
        return DEV_SUCCESS;
    }
    // With resizing allowed, a size that differs from the block size changes the drive's block
    // size and goes out as one block. DevTapeScsiSetBlockSize also updates the reserved field, so
    // ioCommand, which runs after this, sees the new mode.
    if (context->bAllowResize) {
        if (DevTapeScsiSetBlockSize(device, size) != DEV_SUCCESS) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to set block size to %ld bytes", long(size));
            return DEV_FAILED;
        }
        *length = 1;
        return DEV_SUCCESS;
    }
    // Without resizing, fixed mode can move whole blocks only. A size of 50000 with blocks of
    // 32768 is refused before a command is sent, so the tape has not moved and the position stays
    // valid.
    if (size <= 0 || size % block != 0) {
        if (reading)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                        "Attempted to read %ld bytes when device block size %ld bytes", long(size),
                        long(block));
        return DEV_BAD_BLOCK_SIZE;
    }
    *length = size / block;
    return DEV_SUCCESS;
}

/* advance - the block counter after a completed transfer */
void advance(DevMgrDevFdO* device, ScsiTapeContextO* context, int32_t length) {
    // In fixed mode length is a number of blocks and is added as it stands; in variable mode it is
    // a number of bytes that made up one block, so the counter moves by 1. Adding the length in
    // both modes would turn a 65536-byte variable block into 65536 blocks.
    context->lBlock += driveOf(device)->reserved != 0 ? length : 1;
}

/* positioned - the segment positioning's common ending on a known position */
void positioned(DevMgrDevFdO* device, ScsiTapeContextO* context) {
    // Compression is set again at each segment positioning unless the configuration says to leave
    // it alone, and the drive's log counters are restarted. Both answers are ignored: a drive that
    // refuses either command is still correctly positioned.
    if (context->bManageCompression)
        DevTapeScsiSetCompression(device, context->bCompressionOn);
    DevTapeScsiResetLogs(device);
}

/* ioCommand - a READ(6) or WRITE(6) of the block transfers */
ScsiCmdO* ioCommand(DevMgrDevFdO* device, ScsiFdO* handle, uint8_t op, int32_t length) {
    // The fixed bit has to agree with the unit of length, so both come from the same reserved
    // field. The data buffer is not attached here; the caller adds it with SetData, because its
    // direction differs between reading and writing.
    ScsiCmdO* c = Prepare(handle, 6, handle->mediumTimeout);
    c->cdb[0] = op;
    c->cdb[1] = driveOf(device)->reserved != 0 ? 1 : 0;
    PutBe24(&c->cdb[2], length);
    return c;
}

// Starts from "managed and on" and lets the option take something away: "Leave Alone" clears the
// managing flag, "Off" clears the compression flag. A missing or unknown text keeps the starting
// values and answers 0, which the opening code does not treat as a failure. The comparison ignores
// case.
int32_t compressionConfig(ScsiTapeContextO* context, ListO* options) {
    context->bManageCompression = 1;
    context->bCompressionOn = 1;
    char* value = nullptr;
    StnzOptionGetString(&value, options, "Device", "Compression", "");
    int32_t known = 1;
    std::string text = value != nullptr ? value : "";
    if (strcasecmp(text.c_str(), "Leave Alone") == 0)
        context->bManageCompression = 0;
    else if (strcasecmp(text.c_str(), "Off") == 0)
        context->bCompressionOn = 0;
    else if (strcasecmp(text.c_str(), "On") != 0)
        known = 0;
    if (value != nullptr)
        MemFreeInternal(reinterpret_cast<void**>(&value));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = DevTapeGetCompressionConfigValue() <%s,%s>", tf(known),
                tf(context->bManageCompression), tf(context->bCompressionOn));
    return known;
}

// The slot is emptied before the object is released, so the device already counts as closed while
// the release runs. An empty slot is accepted, which makes a second call harmless.
void dropContext(DevMgrDevFdO* device) {
    void** slot = DevMgrDriverContextSlot(device);
    if (slot == nullptr || *slot == nullptr)
        return;
    auto* context = static_cast<ScsiTapeContextO*>(*slot);
    *slot = nullptr;
    ObjRelease(&context);
}

} // namespace

/* ---- Command routines ---- */

int32_t DevTapeScsiCmd(ScsiFdO* handle) {
    // The command block and data buffer prepared by the caller are sent as they are. On a check
    // condition the sense bytes stay in the handle for the caller, possibly changed by the
    // clean-up at the end of this routine.
    int32_t result = ScsiCmd(handle, 0);
    /* A drive reports a cartridge change or a reset once, on whatever command comes next: that
     * command was not carried out and is sent again, at one-second intervals like a busy device,
     * for no longer than the command itself may take. */
    for (int32_t waited = 0; result == kCheckCondition && (handle->command->sense[2] & 0x0F) == 6 &&
                             waited < handle->command->timeout;
         ++waited) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unit attention, ASC 0x%04x",
                    unsigned(handle->command->sense[12] << 8 | handle->command->sense[13]));
        SysSleep(1);
        result = ScsiCmd(handle, 0);
    }
    if (result != kCheckCondition)
        return result;
    uint8_t* sense = handle->command->sense;
    // Only the key is cleared; the flags in the upper half stay. Byte 2 of 0x81 becomes 0x80,
    // still a check condition that reports a filemark, while 0x01 becomes 0x00 and turns into
    // success just below. Callers of this routine therefore do not meet key 1 after a check
    // condition.
    if ((sense[2] & 0x0F) == 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Treat RECOVERED_ERROR as NO_SENSE");
        sense[2] = uint8_t(sense[2] & 0xF0);
    }
    // The whole byte has to be zero, not just the key. Otherwise a filemark or end-of-medium flag
    // with key 0 would be dropped here, and callers such as DevTapeScsiCloseWriteSegment could not
    // see it.
    if (sense[2] == 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Discard NO_SENSE sense key if no flags set");
        result = 0;
    }
    return result;
}

int32_t DevTapeScsiTestUnitReady(ScsiFdO* handle) {
    if (!usableHandle(handle))
        return DEV_FAILED;
    // TEST UNIT READY is operation code 0 with the other bytes zero too, so nothing is filled in.
    // This counts on Prepare handing out a cleared command block.
    Prepare(handle, 6, handle->shortTimeout);
    return DevTapeScsiCmd(handle);
}

// Bit 0 of the flags asks for a load and bit 1 for retensioning, so 1 loads and 0 unloads. Other
// bits are masked off before they reach the command.
int32_t DevTapeScsiLoadUnload(ScsiFdO* handle, int32_t flags) {
    if (!usableHandle(handle))
        return DEV_FAILED;
    ScsiCmdO* c = Prepare(handle, 6, handle->mediumTimeout);
    c->cdb[0] = 0x1B;
    c->cdb[4] = uint8_t(flags & 3);
    return DevTapeScsiCmd(handle);
}

// The immediate bit is left clear, so the drive answers when the tape has arrived at its
// beginning. The position fields are not touched here, because the routine knows only the handle;
// callers set them.
int32_t DevTapeScsiRewind(ScsiFdO* handle) {
    if (!usableHandle(handle))
        return DEV_FAILED;
    ScsiCmdO* c = Prepare(handle, 6, handle->mediumTimeout);
    c->cdb[0] = 0x01;
    return DevTapeScsiCmd(handle);
}

// Code 0 spaces over blocks and code 1 over filemarks; a negative count goes back. A count beyond
// 24 bits is split: 10000000 goes out as 8388607 and then 1611393. A count of 0 sends nothing and
// succeeds. The loop ends at the first status that is not 0, so a stop at a filemark or at the end
// of data is not followed by another step.
int32_t DevTapeScsiSpace(ScsiFdO* handle, int32_t code, int32_t count) {
    if (!usableHandle(handle))
        return DEV_FAILED;
    int32_t result = 0;
    // Held in 64 bits so that taking a step away cannot overflow, whatever 32-bit count comes in.
    int64_t left = count;
    while (left != 0 && result == 0) {
        int32_t step = left > kSpaceChunk ? kSpaceChunk : left < -kSpaceChunk ? -kSpaceChunk : int32_t(left);
        ScsiCmdO* c = Prepare(handle, 6, handle->longTimeout);
        c->cdb[0] = 0x11;
        c->cdb[1] = uint8_t(code & 7);
        PutBe24(&c->cdb[2], step);
        result = DevTapeScsiCmd(handle);
        left -= step;
    }
    return result;
}

// Bit 0 of the flags is the immediate bit. With that bit clear, a count of 0 writes no mark and
// makes the drive bring its buffered data to the tape; DevTapeScsiFlushFileMark uses it that way.
int32_t DevTapeScsiWriteFilemarks(ScsiFdO* handle, int32_t flags, int32_t count) {
    if (!usableHandle(handle))
        return DEV_FAILED;
    ScsiCmdO* c = Prepare(handle, 6, handle->mediumTimeout);
    c->cdb[0] = 0x10;
    c->cdb[1] = uint8_t(flags & 3);
    PutBe24(&c->cdb[2], count);
    return DevTapeScsiCmd(handle);
}

// Stops or allows the removal of the cartridge. The option is read from the handle's own options,
// so the routine needs no device record, and a drive configured to skip these commands answers
// success without being asked.
int32_t DevTapeScsiPreventAllow(ScsiFdO* handle, int32_t prevent) {
    if (!usableHandle(handle))
        return DEV_FAILED;
    int32_t skip = 0;
    StnzOptionGetBoolean(&skip, handle->options, "SCSI Tape", "Do not issue Prevent/Allow commands", 0);
    if (skip)
        return DEV_SUCCESS;
    ScsiCmdO* c = Prepare(handle, 6, handle->mediumTimeout);
    c->cdb[0] = 0x1E;
    c->cdb[4] = prevent ? 1 : 0;
    return DevTapeScsiCmd(handle);
}

// Limited to 0 to 255 bytes because the allocation length is a single byte. spaceLeftFromGroup
// asks for four bytes beyond its configured offset, so the largest offset that works is 251.
int32_t DevTapeScsiRequestSense(ScsiFdO* handle, uint8_t* buffer, int32_t length) {
    if (!usableHandle(handle) || length > 255 || length < 0)
        return DEV_FAILED;
    ScsiCmdO* c = Prepare(handle, 6, handle->shortTimeout);
    c->cdb[0] = 0x03;
    c->cdb[4] = uint8_t(length);
    memset(buffer, 0, size_t(length));
    SetData(c, buffer, length, SCSI_DIR_IN);
    return DevTapeScsiCmd(handle);
}

int32_t DevTapeScsiLogSense(ScsiFdO* handle, int32_t page, uint8_t* buffer, int32_t length) {
    if (!usableHandle(handle))
        return DEV_FAILED;
    ScsiCmdO* c = Prepare(handle, 10, handle->shortTimeout);
    c->cdb[0] = 0x4D;
    // The two upper bits are the page control, and 0x40 asks for the cumulative values; page 0x31
    // is therefore sent as 0x71. The length uses two bytes in this command, high byte first, so
    // 256 goes out as 01 00.
    c->cdb[2] = uint8_t(0x40 + (page & 0x3F));
    c->cdb[7] = uint8_t(length >> 8);
    c->cdb[8] = uint8_t(length);
    memset(buffer, 0, size_t(length));
    SetData(c, buffer, length, SCSI_DIR_IN);
    return DevTapeScsiCmd(handle);
}

// Bytes 00 80 00 in the descriptor give 32768; three zero bytes mean variable mode. The caller's
// value is written on success only, and a null pointer turns the call into a plain probe.
int32_t DevTapeScsiSenseBlockSize(ScsiFdO* handle, int32_t* size) {
    uint8_t d[12];
    int32_t result = modeSense12(handle, d);
    if (result == 0 && size != nullptr)
        *size = int32_t(uint32_t(d[9]) << 16 | uint32_t(d[10]) << 8 | d[11]);
    return result;
}

int32_t DevTapeScsiSenseWriteProtect(ScsiFdO* handle, int32_t* on) {
    uint8_t d[12];
    int32_t result = modeSense12(handle, d);
    // Bit 7 of the device-specific byte in the mode header. A failed command leaves the caller's
    // flag unchanged, so the result has to be checked before the flag is used.
    if (result == 0 && on != nullptr)
        *on = (d[2] & 0x80) != 0;
    return result;
}

int32_t DevTapeScsiSenseDensity(ScsiFdO* handle, int32_t* density) {
    uint8_t d[12];
    int32_t result = modeSense12(handle, d);
    if (result == 0 && density != nullptr)
        *density = d[4];
    return result;
}

int32_t DevTapeScsiSenseMediaType(ScsiFdO* handle, int32_t* type) {
    uint8_t d[12];
    int32_t result = modeSense12(handle, d);
    if (result == 0 && type != nullptr)
        *type = d[1];
    return result;
}

// Answers 0 when the page cannot be read, so a drive without it counts as holding ordinary media.
// The 22 bytes are the 12 of header and descriptor and the first 10 of the page; the bit tested
// lies in the page's fifth byte, byte 16 of the answer.
int32_t DevTapeScsiIsWormMedia(ScsiFdO* handle) {
    uint8_t d[22];
    if (modeSense(handle, 0x31, d, sizeof d) != 0)
        return 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Byte 16 = %x", unsigned(d[16]));
    return (d[16] & 0x40) != 0;
}

// Passes DevTapeScsiCmd along as the sending routine, so these commands get the same repeat after
// a unit attention and the same sense clean-up as those built here.
int32_t DevTapeScsiSetDataCompression(ScsiFdO* handle, int32_t on) {
    if (!usableHandle(handle))
        return DEV_FAILED;
    return hvscsi::SetTapeCompression(handle, on, DevTapeScsiCmd);
}

// Tells the drive the block size but leaves the drive record alone; DevTapeScsiSetBlockSize and
// DevTapeScsiReadHeader update the reserved field themselves. A size of 0 selects variable mode.
int32_t DevTapeScsiModeSelectBlockSize(DevMgrDevFdO* device, int32_t size) {
    ScsiTapeContextO* context = usableContext(device);
    if (context == nullptr)
        return DEV_FAILED;
    ScsiFdO* handle = context->handle;
    // A 4-byte header and an 8-byte block descriptor. Byte 2 selects buffered mode, byte 3 gives
    // the descriptor length of 8, and bytes 9 to 11 receive the block length: 32768 is stored as
    // 00 80 00.
    uint8_t d[12] = {0x00, 0x00, 0x10, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBe24(&d[9], size);
    auto send = [&](bool pf) { return modeSelect(handle, pf, d, sizeof d); };
    if (context->bModeSelectPF)
        return send(true);
    int32_t result = send(false);
    // An illegal request is taken as a dislike of the list without PF, and the same list is sent
    // once more with the bit. Only when that works is the choice remembered in the context, so
    // later calls send a single command. Other failures are returned without a second try.
    if (result == kCheckCondition && senseKey(handle) == 5) {
        result = send(true);
        if (result == 0)
            context->bModeSelectPF = 1;
    }
    return result;
}

int32_t DevTapeScsiSetCompression(DevMgrDevFdO* device, int32_t on) {
    ScsiTapeContextO* context = usableContext(device);
    if (context == nullptr)
        return DEV_FAILED;
    // Two ways to switch compression exist. Without the option, hvscsi::SetTapeCompression does
    // it; with the option, the device configuration page is read, changed and written back, which
    // keeps the page's other fields as the drive reported them.
    int32_t byPage = 0;
    StnzOptionGetBoolean(&byPage, device->oOptions, "SCSI Tape", "Set Compression using Device Config Page",
                         0);
    if (!byPage)
        return DevTapeScsiSetDataCompression(context->handle, on);
    ScsiFdO* handle = context->handle;
    uint8_t d[28];
    int32_t result = modeSense(handle, 0x10, d, sizeof d);
    if (result != 0)
        return result;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "On = %s", tf(on));
    // Comparing truth values avoids a MODE SELECT when the drive is already in the wanted state.
    // Byte 26 is byte 14 of the page, which starts behind the 12 bytes of header and descriptor.
    if ((d[26] != 0) == (on != 0))
        return 0;
    // The first header byte is the data length in a MODE SENSE answer but reserved in a MODE
    // SELECT list, so it has to be zeroed before the same buffer is sent back.
    d[0] = 0;
    d[4] = 0x7F;
    d[26] = on ? 1 : 0;
    return modeSelect(handle, true, d, sizeof d);
}

int32_t DevTapeScsiResetLogs(DevMgrDevFdO* device) {
    ScsiTapeContextO* context = usableContext(device);
    if (context == nullptr)
        return DEV_FAILED;
    int32_t pageControl = 0;
    StnzOptionGetInteger(&pageControl, device->oOptions, "SCSI Tape", "Reset Logs Page Control", 0);
    ScsiCmdO* c = Prepare(context->handle, 10, context->handle->shortTimeout);
    c->cdb[0] = 0x4C;
    // LOG SELECT with the parameter code reset bit and no parameter list restarts counters. The
    // option supplies the page control, which sits in the top two bits of the next byte: 1 becomes
    // 0x40 and 3 becomes 0xC0.
    c->cdb[1] = 0x02;
    c->cdb[2] = uint8_t((pageControl & 3) * 64);
    return DevTapeScsiCmd(context->handle);
}

/* ---- Open, close, block size and positioning ---- */

int32_t DevTapeScsiOpenDevice(DevMgrDevFdO* device, ListO* identification) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Open Device");
    void** slot = DevMgrDriverContextSlot(device);
    DevDriveFdO* drive = driveOf(device);
    if (slot == nullptr || drive == nullptr)
        return DEV_FAILED;
    // A filled slot means that the device is open. A second opening is refused without touching
    // the first context, whose handle may still be in use.
    if (*slot != nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device is already open");
        return DEV_FAILED;
    }
    ScsiTapeContextO* context = nullptr;
    // The context goes into the slot before the device is opened, so that a failure further down
    // can clean up with dropContext alone. Until then nothing but the slot refers to it.
    if (ObjCreate(&context, ScsiTapeContextO, SCSI_TAPE_CONTEXT_MAGIC, SCSI_TAPE_CONTEXT_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return DEV_FAILED;
    *slot = context;
    context->handle = ScsiCreateFdObject(drive->name, drive->options);
    CfgGetBoolean(&context->bAllowResize, "devmgr.cfg", "Configuration", "Allow Resize", 0);
    compressionConfig(context, device->oOptions);
    // The handle is tested first, as it could not be created for a drive that gives no usable
    // object. The identification list is filled in by the SCSI library during the opening.
    if (context->handle == nullptr || ScsiOpenWithIdentification(context->handle, identification) != 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to open device");
        dropContext(device);
        return DEV_FAILED;
    }
    /* The extra sense texts: path components under the home directory. */
    ListO* components = nullptr;
    StnzListGetValueList(&components, device->oOptions, nullptr, "Device", "lut");
    std::string extra;
    if (components != nullptr && components->count > 0) {
        // With HVHOME set to /opt/base and the components etc and sense, the path becomes
        // /opt/base/etc/sense. Empty items are passed over. With no components the path stays
        // empty and null is handed on.
        const char* home = getenv("HVHOME");
        extra = home != nullptr ? home : "";
        for (ListNodeO* node = components->first; node != nullptr; node = node->next)
            if (node->item != nullptr && ObjGetString(node->item) != nullptr)
                extra += std::string("/") + ObjGetString(node->item);
    }
    ObjRelease(&components);
    ScsiInitialiseSenseInfo(extra.empty() ? nullptr : extra.c_str());
    // The tape may stand anywhere after an opening. Marking the position as lost makes transfers
    // fail until a load, a positioning or DevTapeScsiSetPosition settles it, and makes the next
    // segment positioning begin with a rewind.
    context->bLostPosition = 1;
    return DEV_SUCCESS;
}

// Allows removal again first, since the cartridge would otherwise stay locked in a drive that
// nobody holds open; a cleaning cartridge was not locked by the load. The context is dropped even
// when ScsiClose fails, and that status is what the caller receives.
int32_t DevTapeScsiCloseDevice(DevMgrDevFdO* device) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close Device");
    ScsiTapeContextO* context = contextOf(device);
    if (context == nullptr)
        return DEV_FAILED;
    if (!context->bCleaningTape)
        DevTapeScsiPreventAllow(context->handle, 0);
    int32_t result = ScsiClose(context->handle);
    dropContext(device);
    return result;
}

int32_t DevTapeScsiSetBlockSize(DevMgrDevFdO* device, int32_t size) {
    if (contextOf(device) == nullptr)
        return DEV_FAILED;
    int32_t result = DevTapeScsiModeSelectBlockSize(device, size);
    if (result == DEV_SUCCESS) {
        // The record follows the drive only after the drive has accepted the size. Were it changed
        // earlier, a refusal would leave later transfers counting in a unit the drive does not
        // use.
        driveOf(device)->reserved = size;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Block size set to %ld", long(size));
    }
    return result;
}

// Answers from the drive record without a command, so it also works on a device that is not open.
// DevTapeScsiSenseBlockSize is the routine that asks the drive.
int32_t DevTapeScsiGetBlockSize(DevMgrDevFdO* device, int32_t* size) {
    DevDriveFdO* drive = driveOf(device);
    if (drive == nullptr)
        return DEV_FAILED;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Block size is %ld", long(drive->reserved));
    if (size != nullptr)
        *size = drive->reserved;
    return DEV_SUCCESS;
}

// Rewinds first when the position is lost or segment 0 is wanted, then counts filemarks from the
// known segment. The outcome is success on the first block of the segment, DEV_BLANK_MEDIA when
// the recorded data ends before it, or a failure that leaves the position lost.
int32_t DevTapeScsiPositionSegment(DevMgrDevFdO* device, int32_t segment) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position to segment %ld (BEGIN)", long(segment));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oDevFd = %p", static_cast<void*>(device));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oDriveFd = %p", device != nullptr ? device->oDeviceFd : nullptr);
    ScsiTapeContextO* context = usableContext(device);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oContext = %p", static_cast<void*>(context));
    int32_t result = DEV_FAILED;
    if (context == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Lost device context");
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position to segment return (%ld) (END)", long(result));
        return result;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "lSegment %ld lBlock %ld bLostPosition %s bAtEOM %s",
                long(context->lSegment), long(context->lBlock), tf(context->bLostPosition),
                tf(context->bAtEOM));
    ScsiFdO* handle = context->handle;
    // After the rewind lSegment is 0, so the filemark count below is relative to the beginning of
    // the tape. If the rewind fails, the lost flag also keeps the second half from running, and
    // the rewind's status is returned.
    if (context->bLostPosition || segment == 0) {
        result = DevTapeScsiRewind(handle);
        if (result == 0) {
            positioned(device, context);
            context->bAtEOM = 0;
            context->lSegment = 0;
            context->lBlock = 0;
            context->bLostPosition = 0;
        } else {
            context->bLostPosition = 1;
        }
    }
    // Worked example for going back: from segment 5 to segment 3 the first step is 3 - 5 - 1 = -3
    // filemarks, which ends on the near side of the third filemark, at the end of segment 2. One
    // filemark forward then gives the start of segment 3. Asking for the current segment gives -1
    // and then 1, a return to its start.
    if (segment != 0 && !context->bLostPosition) {
        int32_t forward = segment - context->lSegment;
        result = 0;
        if (segment <= context->lSegment) {
            result = DevTapeScsiSpace(handle, 1, segment - context->lSegment - 1);
            // Going back crosses filemarks that were counted on the way out, so here a check
            // condition is treated as a failure as well; how far the tape got is not worked out.
            if (result != 0) {
                context->bLostPosition = 1;
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position to segment return (%ld) (END)",
                            long(DEV_FAILED));
                return DEV_FAILED;
            }
            // The backward step has left the tape just before the wanted segment's filemark, so
            // one forward step replaces the difference computed above.
            forward = 1;
        }
        result = DevTapeScsiSpace(handle, 1, forward);
        if (result == kCheckCondition) {
            int32_t key = senseKey(handle);
            if (key == 0 || key == 1) {
                result = 0;
            } else if (key == 8) {
                result = DEV_BLANK_MEDIA;
                // A blank check means that the data ended before enough filemarks were found. With
                // one filemark wanted, the tape must be at the end of segment - 1, and block -1
                // records that. With more wanted, it is unknown how many were crossed, so the
                // position is given up.
                if (forward == 1) {
                    positioned(device, context);
                    context->bLostPosition = 0;
                    context->lBlock = -1;
                    context->lSegment = segment - 1;
                } else {
                    context->bLostPosition = 1;
                }
            } else {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected error spacing forward filemarks");
                result = DEV_FAILED;
            }
        }
        if (result == 0) {
            positioned(device, context);
            context->bAtEOM = 0;
            context->bLostPosition = 0;
            context->lSegment = segment;
            context->lBlock = 0;
        } else if (result != DEV_BLANK_MEDIA) {
            context->bLostPosition = 1;
            result = DEV_FAILED;
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position to segment return (%ld) (END)", long(result));
    return result;
}

// Moves by count blocks from where the tape stands, backward for a negative count, and not to an
// absolute block number. From block 10, a count of -3 leaves lBlock at 7.
int32_t DevTapeScsiPositionBlock(DevMgrDevFdO* device, int32_t count) {
    ScsiTapeContextO* context = usableContext(device);
    if (context == nullptr || context->bLostPosition)
        return DEV_FAILED;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position Block (BEGIN)");
    int32_t result = DevTapeScsiSpace(context->handle, 0, count);
    if (result == kCheckCondition) {
        // DevTapeScsiCmd has already repeated unit attentions and cleared recovered errors, so a
        // key above 1 is a real refusal, while key 0 comes with a flag such as end of medium,
        // which is noted in bAtEOM.
        if (senseKey(context->handle) > 1) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected error positioning media to block");
            result = DEV_FAILED;
        } else {
            if (senseEom(context->handle))
                context->bAtEOM = 1;
            result = DEV_SUCCESS;
        }
    } else if (result != 0) {
        result = DEV_FAILED;
    }
    if (result == DEV_SUCCESS)
        context->lBlock += count;
    else
        context->bLostPosition = 1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position Block (END)");
    return result;
}

// Answers from the context without a command. A block of -1 can be returned; it is the end-of-data
// mark that DevTapeScsiPositionSegment leaves.
int32_t DevTapeScsiGetPosition(DevMgrDevFdO* device, int32_t* segment, int32_t* block) {
    ScsiTapeContextO* context = contextOf(device);
    if (context == nullptr || context->bLostPosition)
        return DEV_FAILED;
    if (segment != nullptr)
        *segment = context->lSegment;
    if (block != nullptr)
        *block = context->lBlock;
    return DEV_SUCCESS;
}

// Records a position that the caller vouches for; the tape is not moved. A device that is closed
// or holds a cleaning cartridge is ignored with success, so the return value does not tell whether
// the position was taken; DevTapeScsiGetPosition does.
int32_t DevTapeScsiSetPosition(DevMgrDevFdO* device, int32_t segment, int32_t block, int32_t wait) {
    ScsiTapeContextO* context = usableContext(device);
    if (context == nullptr)
        return DEV_SUCCESS;
    bool accepted = true;
    if (wait) {
        // The drive is asked until it stops reporting unit attentions, since one of them says
        // nothing about whether it is ready. If it then proves not ready, the given position is
        // dropped and marked as lost.
        int32_t result = ScsiReady(context->handle);
        while (result == kCheckCondition && senseKey(context->handle) == 6)
            result = ScsiReady(context->handle);
        accepted = result == 0;
    }
    if (accepted) {
        context->bLostPosition = 0;
        context->lSegment = segment;
        context->lBlock = block;
    } else {
        context->bLostPosition = 1;
    }
    return DEV_SUCCESS;
}

int32_t DevTapeScsiIsWriteProtected(DevMgrDevFdO* device, int32_t* on) {
    ScsiTapeContextO* context = usableContext(device);
    if (context == nullptr)
        return DEV_FAILED;
    return DevTapeScsiSenseWriteProtect(context->handle, on);
}

/* ---- Block and header transfers, segment ends and initialisation ---- */

int32_t DevTapeScsiReadData(DevMgrDevFdO* device, uint8_t* buffer, int32_t size) {
    ScsiTapeContextO* context = contextOf(device);
    if (context == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Attempted to read with no device context");
        return DEV_FAILED;
    }
    if (context->bCleaningTape) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Attempted to read a cleaning tape");
        return DEV_FAILED;
    }
    if (context->bLostPosition) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Attempted to read when media position has been lost");
        return DEV_FAILED;
    }
    int32_t length = 0;
    int32_t result = transferLength(device, context, size, &length, true);
    if (result != DEV_SUCCESS)
        return result;
    ScsiFdO* handle = context->handle;
    // Sent with ScsiCmd and not with DevTapeScsiCmd, so a unit attention is not followed by a
    // silent repeat. After a reset or a cartridge change the tape may stand elsewhere, and a
    // repeated read could deliver the wrong block; key 6 falls through to the end of the routine
    // and marks the position as lost.
    ScsiCmdO* c = ioCommand(device, handle, 0x08, length);
    SetData(c, buffer, size, SCSI_DIR_IN_HEADROOM);
    result = ScsiCmd(handle, 1);
    if (result == 0) {
        advance(device, context, length);
        return DEV_SUCCESS;
    }
    if (result != kCheckCondition) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected value in switch");
        return result;
    }
    int32_t key = senseKey(handle);
    if (key == 0 || key == 1) {
        if (senseIli(handle)) {
            int32_t rest = residue(handle);
            // In fixed mode a block of another size shows that the drive's setting does not fit
            // this tape. How many blocks went past is not worked out, so the position is given up.
            if (driveOf(device)->reserved != 0) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                            "Media block size does not match fixed block size of device");
                context->bLostPosition = 1;
                return DEV_BAD_BLOCK_SIZE;
            }
            /* The drive moved past the block either way; a longer one lost its tail. */
            context->lBlock += 1;
            // A request for 65536 bytes that meets a block of 32768 leaves a residue of 32768 and
            // answers DEV_SHORT_BLOCK, with the data in the buffer. A block of 131072 leaves
            // -65536 and answers DEV_BAD_BLOCK_SIZE.
            if (rest > 0)
                return DEV_SHORT_BLOCK;
            return rest < 0 ? DEV_BAD_BLOCK_SIZE : DEV_SUCCESS;
        }
        // The drive stops behind the filemark it meets, which is the start of the next segment.
        // The context is moved there, so a caller can go on reading without a positioning.
        if (senseFilemark(handle)) {
            context->lSegment += 1;
            context->lBlock = 0;
            return DEV_END_OF_DATA;
        }
        if (senseNoAdditional(handle)) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ASC is 0x0000 on ReadData - set DEV_SUCCESS");
            return DEV_SUCCESS;
        }
        if (key == 1) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "RECOVERED_ERROR on ReadData - set DEV_SUCCESS");
            return DEV_SUCCESS;
        }
        return result;
    }
    // Blank check: there is no recorded data from here on. This is an answer about the tape, so
    // the position is not marked as lost.
    if (key == 8)
        return DEV_BLANK_MEDIA;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected error reading media");
    context->bLostPosition = 1;
    return DEV_FAILED;
}

// A write has four good or near-good outcomes: plain success, a check condition without the
// end-of-medium flag that is taken as success, the first early warning as DEV_EOM_WARNING, and
// later writes past that warning as success.
int32_t DevTapeScsiWriteData(DevMgrDevFdO* device, uint8_t* buffer, int32_t size) {
    ScsiTapeContextO* context = usableContext(device);
    if (context == nullptr || context->bLostPosition)
        return DEV_FAILED;
    int32_t length = 0;
    int32_t result = transferLength(device, context, size, &length, false);
    if (result != DEV_SUCCESS)
        return result;
    ScsiFdO* handle = context->handle;
    // The second round is for one case, an end-of-medium answer for which the drive wrote nothing.
    // The command block is prepared again in each round because the sense and status of the first
    // belong to a finished command.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ScsiCmdO* c = ioCommand(device, handle, 0x0A, length);
        SetData(c, buffer, size, SCSI_DIR_OUT_HEADROOM);
        result = ScsiCmd(handle, 1);
        if (result == 0) {
            advance(device, context, length);
            return DEV_SUCCESS;
        }
        if (result != kCheckCondition) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected return from write %ld", long(result));
            return DEV_FAILED;
        }
        int32_t key = senseKey(handle);
        // As in reading, the command goes out through ScsiCmd without a repeat. A unit attention
        // during a write therefore ends here with the position lost, and the block is not written
        // at a place nobody has checked.
        if (key > 1) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected error writing to media");
            context->bLostPosition = 1;
            return DEV_FAILED;
        }
        if (!senseEom(handle)) {
            if (senseNoAdditional(handle))
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ASC is 0x000 on WriteData - set DEV_SUCCESS");
            else if (key == 1)
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "RECOVERED_ERROR WriteData - set DEV_SUCCESS");
            else {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected check condition");
                return DEV_FAILED;
            }
            advance(device, context, length);
            return DEV_SUCCESS;
        }
        int32_t rest = residue(handle);
        // Residue 0 with end of medium means that the block is on the tape but the early-warning
        // mark has been passed. The caller is warned once; bAtEOM then makes further writes answer
        // success, so that it can finish its segment.
        if (rest == 0) {
            advance(device, context, length);
            if (context->bAtEOM)
                return DEV_SUCCESS;
            context->bAtEOM = 1;
            return DEV_EOM_WARNING;
        }
        // The residue counts in the command's own unit, blocks or bytes, and so compares directly
        // with length. Equal values mean that nothing was written and a repeat cannot duplicate
        // data; a partial write is not repeated.
        if (rest != length) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected residue from write command");
            return DEV_FAILED;
        }
        // Stands as the answer if the second round also ends with nothing written.
        result = DEV_FAILED;
    }
    return result;
}

// Finds out the block size of an unknown tape: the drive is put into variable mode, one block of
// up to size bytes is read, and the length found becomes the fixed block size. The buffer must
// hold size bytes in full, as the whole work area is copied to it, with zeros behind the data.
int32_t DevTapeScsiReadHeader(DevMgrDevFdO* device, uint8_t* buffer, int32_t size, int32_t* length) {
    ScsiTapeContextO* context = usableContext(device);
    if (context == nullptr || context->bLostPosition || size <= 0)
        return DEV_FAILED;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read header from tape (bs =%ld) (START)", long(size));
    ScsiFdO* handle = context->handle;
    int32_t oldSize = 0;
    if (DevTapeScsiSenseBlockSize(handle, &oldSize) != 0)
        return DEV_FAILED;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Existing block size %ld", long(oldSize));
    // In variable mode a block of another size is reported with its residue and can be measured;
    // in fixed mode the same block would only give a mismatch. The size read before is kept so
    // that it can be put back if no block is found.
    if (DevTapeScsiModeSelectBlockSize(device, 0) != 0)
        return DEV_FAILED;
    auto* work = static_cast<uint8_t*>(MemAllocateFromPool(size, MemGetDefaultPoolId()));
    if (work == nullptr)
        return DEV_FAILED;
    memset(work, 0, size_t(size));
    ScsiCmdO* c = Prepare(handle, 6, handle->mediumTimeout);
    c->cdb[0] = 0x08;
    PutBe24(&c->cdb[2], size);
    SetData(c, work, size, SCSI_DIR_IN);
    int32_t result = DevTapeScsiCmd(handle);
    int32_t newSize = oldSize;
    int32_t got = 0;
    bool filemark = false;
    if (result == 0) {
        got = size;
        newSize = size;
    } else if (result == kCheckCondition) {
        int32_t key = senseKey(handle);
        if (key == 0 || key == 1) {
            if (senseIli(handle)) {
                // Asking for 65536 bytes of a tape written in blocks of 32768 gives a residue of
                // 32768. Both the length returned and the new block size become 65536 - 32768 =
                // 32768.
                int32_t rest = residue(handle);
                got = size - rest;
                newSize = size - rest;
                result = DEV_SUCCESS;
            } else if (senseFilemark(handle)) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Filemark detected DEV_END_OF_DATA set");
                context->lSegment += 1;
                context->lBlock = 0;
                filemark = true;
                result = DEV_END_OF_DATA;
            } else if (senseNoAdditional(handle)) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ASC is 0x0000 on ReadHeader - set DEV_SUCCESS");
                result = DEV_SUCCESS;
            } else if (key == 1) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "RECOVERED_ERROR on ReadHeader - set DEV_SUCCESS");
                result = DEV_SUCCESS;
            }
        } else if (key == 8) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Blank check DEV_BLANK_MEDIA set");
            result = DEV_BLANK_MEDIA;
        } else {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unrecognised SCSI Sense DEV_FAILED set");
            result = DEV_FAILED;
        }
    } else {
        result = DEV_FAILED;
    }
    if (length != nullptr)
        *length = got;
    // Leaves variable mode with the size found, or with the old one if no block was measured. The
    // drive record is changed along with it, so the transfers that follow use the same unit as the
    // drive.
    if (DevTapeScsiModeSelectBlockSize(device, newSize) == 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Tape block size set to %ld", long(newSize));
        driveOf(device)->reserved = newSize;
        if (!filemark)
            context->lBlock += 1;
    }
    if (buffer != nullptr)
        memcpy(buffer, work, size_t(size));
    MemFreeInternal(reinterpret_cast<void**>(&work));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read header from tape (bs =%ld) (%ld) (END)", long(size),
                long(result));
    return result;
}

// Writes one block in fixed mode, so the size must equal the drive's block size. In variable mode
// the block size is 0 and the test for a positive size refuses the call; the caller sets a block
// size first.
int32_t DevTapeScsiWriteHeader(DevMgrDevFdO* device, const uint8_t* data, int32_t size) {
    ScsiTapeContextO* context = usableContext(device);
    if (context == nullptr || context->bLostPosition)
        return DEV_FAILED;
    int32_t block = driveOf(device)->reserved;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write header to tape (bs =%ld, %ld) (BEGIN)", long(size),
                long(block));
    int32_t result = DEV_FAILED;
    if (size == block && size > 0) {
        ScsiFdO* handle = context->handle;
        ScsiCmdO* c = Prepare(handle, 6, handle->mediumTimeout);
        c->cdb[0] = 0x0A;
        c->cdb[1] = 1;
        PutBe24(&c->cdb[2], 1);
        // The const is cast away because SetData takes a writable pointer for both directions.
        // With the outward direction the buffer is a source for the drive.
        SetData(c, const_cast<uint8_t*>(data), size, SCSI_DIR_OUT);
        result = DevTapeScsiCmd(handle);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write header to tape (END)");
    return result;
}

// For drives whose options ask for it, a WRITE FILEMARKS with count 0 pushes buffered data and
// marks to the tape. The drive may be null, in which case there are no options to consult and the
// default of no flush applies.
int32_t DevTapeScsiFlushFileMark(ScsiFdO* handle, DevDriveFdO* drive) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevTapeScsiFlushFileMark (BEGIN)");
    int32_t force = 0;
    StnzOptionGetBoolean(&force, drive != nullptr ? drive->options : nullptr, "SCSI Tape",
                         "Force Filemark Flush", 0);
    int32_t result = 0;
    if (force) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "This drive requires filemark flushing");
        result = DevTapeScsiWriteFilemarks(handle, 0, 0);
        if (result == kCheckCondition && senseKey(handle) >= 2)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                        "Unexpected error flushing filemarks to media,ScsiSenseKey returned: %d",
                        int(senseKey(handle)));
        if (result != 0)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevTapeScsiFlushFileMark() failed");
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevTapeScsiFlushFileMark (END)");
    return result;
}

// Ends the segment being written with one filemark, and so makes the next segment's start exist.
// The tape then stands behind the mark, which is why the segment goes up by 1 and the block
// returns to 0.
int32_t DevTapeScsiCloseWriteSegment(DevMgrDevFdO* device) {
    ScsiTapeContextO* context = contextOf(device);
    if (context == nullptr || context->bCleaningTape || context->bLostPosition) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s",
                    context == nullptr       ? "No Context"
                    : context->bCleaningTape ? "Cleaning tape"
                                             : "Lost position");
        return DEV_FAILED;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close Write Segment (BEGIN)");
    ScsiFdO* handle = context->handle;
    int32_t result = DevTapeScsiWriteFilemarks(handle, 0, 1);
    if (result == kCheckCondition) {
        if (senseKey(handle) > 1) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected error writing filemark to media");
        } else {
            // An end-of-medium flag here means that the mark was written beyond the early warning.
            // The segment is closed all the same, and bAtEOM makes later space queries answer 0.
            if (senseEom(handle))
                context->bAtEOM = 1;
            result = 0;
        }
    }
    if (result != 0) {
        context->bLostPosition = 1;
        result = DEV_FAILED;
    } else {
        // The result is left aside: the filemark has already been accepted, and a failed flush
        // does not take back the segment change.
        DevTapeScsiFlushFileMark(handle, driveOf(device));
        context->lSegment += 1;
        context->lBlock = 0;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close Write Segment (END)");
    return result;
}

// Makes the tape empty by writing a filemark at its very beginning; recorded data now ends behind
// that mark. Without a body the mode is 0, and a body of another type gives -1 and is refused.
// Modes 0 and 1 do the same work.
int32_t DevTapeScsiInitMedia(DevMgrDevFdO* device, void* first) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Init Media (BEGIN)");
    ScsiTapeContextO* context = usableContext(device);
    /* The mode is the first field of the request's body. */
    int32_t mode = 0;
    if (first != nullptr && ObjCheckType(first, DEVMGR_INIT_MEDIA_MAGIC))
        mode = *static_cast<const int32_t*>(first);
    else if (first != nullptr)
        mode = -1;
    int32_t result = DEV_FAILED;
    // Rewinds and records the beginning of the tape in the context. It must run before the
    // filemark is written, because DevTapeScsiCloseWriteSegment refuses a lost position, and again
    // afterwards, because the mark has moved the tape to segment 1.
    auto rewound = [&]() {
        if (DevTapeScsiRewind(context->handle) != 0)
            return false;
        context->lSegment = 0;
        context->lBlock = 0;
        context->bLostPosition = 0;
        context->bAtEOM = 0;
        return true;
    };
    // The order of the conditions matters: the context is tested before the lambda dereferences
    // it, and a failed step keeps the later ones from running.
    if (context != nullptr && (mode == 0 || mode == 1) && rewound() &&
        DevTapeScsiCloseWriteSegment(device) == DEV_SUCCESS && rewound())
        result = DEV_SUCCESS;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Init Media (END)");
    return result;
}

/* ---- Capacity and the fixed limits ---- */

namespace {

/* The stanzas of one option category of the device, collected into a new list (none without). */
ListO* optionGroup(DevMgrDevFdO* device, const char* category) {
    // The caller releases the list. An empty result is released here and reported as null, so that
    // callers can take null to mean that the category is not configured.
    ListO* group = ListNewFromPool(0, MemGetDefaultPoolId());
    if (group == nullptr)
        return nullptr;
    StnzOptionGetCatagory(group, device->oOptions, category);
    if (group->count == 0)
        ObjRelease(&group);
    return group;
}

// Big-endian field of 2, 3 or 4 bytes, widened to 64 bits so that an unsigned 4-byte value stays
// positive. For a signed field the sign is restored by subtracting the full range: FF FE in two
// bytes is 65534, less 65536 gives -2.
int64_t senseField(const uint8_t* p, int32_t width, bool isSigned) {
    int64_t value = 0;
    switch (width) {
    case 2:
        value = int64_t(p[0]) << 8 | p[1];
        if (isSigned && (p[0] & 0x80))
            value -= 0x10000;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%02x %02x gave %lx", unsigned(p[0]), unsigned(p[1]),
                    long(value));
        break;
    case 3:
        value = int64_t(p[0]) << 16 | int64_t(p[1]) << 8 | p[2];
        if (isSigned && (p[0] & 0x80))
            value -= 0x1000000;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%02x %02x %02x gave %lx", unsigned(p[0]), unsigned(p[1]),
                    unsigned(p[2]), long(value));
        break;
    case 4: {
        uint32_t raw = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        value = isSigned ? int64_t(int32_t(raw)) : int64_t(raw);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%02x %02x %02x %02x gave %lx", unsigned(p[0]), unsigned(p[1]),
                    unsigned(p[2]), unsigned(p[3]), long(value));
        break;
    }
    default:
        break;
    }
    return value;
}

// Two sources for the remaining space: a field in the drive's sense data, used when offset, unit
// and width are all configured as at least 1, and a log page otherwise. Bytes are written only
// when the answer is DEV_SUCCESS.
int32_t spaceLeftFromGroup(ScsiTapeContextO* context, ListO* group, int64_t* bytes) {
    int32_t offset = -1, unit = -1, width = -1, canBeNegative = 0;
    StnzOptionGetInteger(&offset, group, nullptr, "TapeRemainingOffset", -1);
    StnzOptionGetInteger(&unit, group, nullptr, "TapeRemainingBlockSize", -1);
    StnzOptionGetInteger(&width, group, nullptr, "TapeRemainingFieldSize", -1);
    StnzOptionGetBoolean(&canBeNegative, group, nullptr, "TapeRemainingCanBeNegative", 0);
    if (offset >= 1 && unit >= 1 && width >= 1) {
        // Past the early warning the space is given as 0, whatever the drive would still count, so
        // that callers stop filling the tape.
        if (context->bAtEOM) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "At EOM");
            *bytes = 0;
            return DEV_SUCCESS;
        }
        // Four bytes beyond the offset cover the widest field that senseField reads, so the access
        // below stays inside the vector.
        std::vector<uint8_t> sense(size_t(offset) + 4);
        if (DevTapeScsiRequestSense(context->handle, sense.data(), offset + 4) != 0)
            return DEV_UNSUPPORTED;
        // With a unit of 1024, a three-byte field 00 10 00 is 4096 and gives 4194304 bytes. A
        // negative field, possible when the option allows signed values, is reported as 0.
        int64_t value = senseField(&sense[size_t(offset)], width, canBeNegative != 0);
        *bytes = value < 0 ? 0 : value * unit;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Bytes Left = %lld", static_cast<long long>(*bytes));
        return DEV_SUCCESS;
    }
    DevMgrLogPageValueT log = {0, 1, 1};
    // A failed read is tried once more before the drive is called unsupported. The multiplier and
    // divisor start at 1, so a group that sets neither leaves the value as it was read.
    if (DevMgrReadLogPageValue(&log, group, "TapeRemaining", context->handle) != DEV_SUCCESS &&
        DevMgrReadLogPageValue(&log, group, "TapeRemaining", context->handle) != DEV_SUCCESS)
        return DEV_UNSUPPORTED;
    if (context->bAtEOM) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "At EOM");
        *bytes = 0;
        return DEV_SUCCESS;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Value %lld Multiplier %ld Divisor %ld",
                static_cast<long long>(log.value), long(log.multiplier), long(log.divisor));
    *bytes = log.value * log.multiplier / log.divisor;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Log Page gives space left as %lld",
                static_cast<long long>(*bytes));
    return DEV_SUCCESS;
}

// The option holds units of 1048576 bytes, so the default reserve of 25 gives 26214400 bytes and
// the default warning of 50 gives 52428800. A device of null is accepted and gets the default.
int32_t megabytes(DevMgrDevFdO* device, const char* title, int64_t dflt, int64_t* bytes) {
    int64_t value = dflt;
    StnzListGetInt64(&value, device != nullptr ? device->oOptions : nullptr, "SCSI Tape", title, "Value",
                     uint32_t(dflt), 0);
    if (bytes != nullptr)
        *bytes = value * 1048576;
    return DEV_SUCCESS;
}

} // namespace

// Asks the drive itself if the device has options in the "Capacity" category, and answers
// DEV_UNSUPPORTED if it has none. DevTapeScsiGetLengthOfMedia and DevTapeScsiGetCompression build
// on it and fall back to other sources when it does not succeed.
int32_t DevTapeScsiGetSpaceLeft(DevMgrDevFdO* device, int64_t* bytes) {
    int32_t result = DEV_UNSUPPORTED;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Space Left (BEGIN)");
    ScsiTapeContextO* context = contextOf(device);
    int64_t left = 0;
    if (context == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device not open");
        result = DEV_FAILED;
    } else if (context->bCleaningTape) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Cannot get space left on a cleaning tape");
        result = DEV_FAILED;
    } else if (ListO* group = optionGroup(device, "Capacity"); group != nullptr) {
        result = spaceLeftFromGroup(context, group, &left);
        ObjRelease(&group);
    }
    if (result == DEV_SUCCESS && bytes != nullptr)
        *bytes = left;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "0x%x = Get Space Left (END)", unsigned(result));
    return result;
}

int32_t DevTapeScsiGetMediaReserve(DevMgrDevFdO* device, int64_t* bytes) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Media Reserve");
    return megabytes(device, "Media Reserve", 25, bytes);
}

int32_t DevTapeScsiGetSegmentWarning(DevMgrDevFdO* device, int64_t* bytes) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Segment Warning");
    return megabytes(device, "Device Segment Warning", 50, bytes);
}

// Unlike the reserve and the warning, this option is in bytes and is not scaled; the default of
// 104857600 is 100 times 1048576.
int32_t DevTapeScsiGetMediaDiscardThreshold(DevMgrDevFdO* device, int64_t* bytes) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Media Discard Threshold");
    int64_t value = 104857600;
    StnzListGetInt64(&value, device != nullptr ? device->oOptions : nullptr, nullptr,
                     "Media Discard Threshold", "Value", 104857600u, 0);
    if (bytes != nullptr)
        *bytes = value;
    return DEV_SUCCESS;
}

/* ---- Counters and WORM media ---- */

namespace {

/* logValue - value × multiplier ÷ divisor of a log value of a group, or failure */
int32_t logValue(ScsiTapeContextO* context, ListO* group, const char* prefix, int64_t* value) {
    // The fraction is applied with integers, multiplication first: a value of 7 with multiplier 3
    // and divisor 2 gives 21 / 2 = 10, where dividing first would give 9.
    DevMgrLogPageValueT log = {0, 1, 1};
    if (group == nullptr || DevMgrReadLogPageValue(&log, group, prefix, context->handle) != DEV_SUCCESS)
        return DEV_FAILED;
    *value = log.value * log.multiplier / log.divisor;
    return DEV_SUCCESS;
}

// Missing counters are not an error: without a "Media Errors" group, or when the log page cannot
// be read, the count is 0 and the answer is success. The last parameter decides what happens
// without a usable context: the write counter is set to 0, the read counter is left as the caller
// had it.
int32_t errorCount(DevMgrDevFdO* device, const char* prefix, int32_t* count, bool touchWithoutContext) {
    ScsiTapeContextO* context = usableContext(device);
    if (context == nullptr) {
        if (touchWithoutContext && count != nullptr)
            *count = 0;
        return DEV_SUCCESS;
    }
    ListO* group = optionGroup(device, "Media Errors");
    int64_t value = 0;
    if (logValue(context, group, prefix, &value) != DEV_SUCCESS)
        value = 0;
    ObjRelease(&group);
    if (count != nullptr)
        *count = int32_t(value);
    return DEV_SUCCESS;
}

} // namespace

int32_t DevTapeScsiGetReadErrors(DevMgrDevFdO* device, int32_t* count) {
    return errorCount(device, "Read", count, false);
}

int32_t DevTapeScsiGetWriteErrors(DevMgrDevFdO* device, int32_t* count) {
    return errorCount(device, "Write", count, true);
}

// Without "Capacity" options the answer is DEV_UNSUPPORTED, even for a closed device, because the
// group is looked up before the context. Past the early warning the answer is DEV_AT_EOM and no
// amount is given.
int32_t DevTapeScsiGetPhysicalDataWritten(DevMgrDevFdO* device, int64_t* bytes) {
    int32_t result = DEV_UNSUPPORTED;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Physical Data Written (BEGIN)");
    if (ListO* group = optionGroup(device, "Capacity"); group != nullptr) {
        ScsiTapeContextO* context = usableContext(device);
        DevMgrLogPageValueT log = {0, 1, 1};
        if (context == nullptr || context->bLostPosition) {
            result = DEV_FAILED;
        } else if (context->bAtEOM) {
            result = DEV_AT_EOM;
        } else if (DevMgrReadLogPageValue(&log, group, "TapeWritten", context->handle) == DEV_SUCCESS) {
            // One is added to the logged value before scaling: 99 with a multiplier of 1024 and a
            // divisor of 1 gives 102400 bytes. Space lost to rewritten blocks is added on top, so
            // 3 write errors at 500 bytes raise that to 103900.
            int64_t written = (log.value + 1) * log.multiplier / log.divisor;
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Written %lld", static_cast<long long>(written));
            int32_t errors = 0;
            int64_t lost = 0;
            DevTapeScsiGetWriteErrors(device, &errors);
            StnzOptionGetInt64(&lost, group, nullptr, "SpaceLostPerWriteError", 0, 0);
            written += int64_t(errors) * lost;
            if (bytes != nullptr)
                *bytes = written;
            result = DEV_SUCCESS;
        }
        ObjRelease(&group);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Physical Data Written (END)");
    return result;
}

// The drive is asked about the cartridge only if its options declare WORM support, so other drives
// do not receive the page request. In doubt, including a closed device, the answer is ordinary
// tape.
int32_t DevTapeScsiIsWorm(DevMgrDevFdO* device) {
    ScsiTapeContextO* context = usableContext(device);
    if (context == nullptr)
        return DEV_MEDIA_KIND_TAPE;
    int32_t worm = 0;
    StnzOptionGetBoolean(&worm, driveOf(device)->options, "Device", "Worm", 0);
    return worm && DevTapeScsiIsWormMedia(context->handle) ? DEV_MEDIA_KIND_WORM_TAPE : DEV_MEDIA_KIND_TAPE;
}

/* ---- Media length and name from the media table ---- */

namespace {

// Base 0 lets the table use hexadecimal, octal or decimal: "0x44" is 68, "68" is 68 and "044" is
// 36. Text behind the number is ignored; text without a leading number gives false and leaves the
// output unchanged.
bool readNumber(const char* text, unsigned long* out) {
    if (text == nullptr)
        return false;
    char* end = nullptr;
    unsigned long value = strtoul(text, &end, 0);
    if (end == text)
        return false;
    *out = value;
    return true;
}

bool isMediaType(const StnzKeyT* key) {
    return key != nullptr && key->keyword != nullptr && strcasecmp(key->keyword, "Media Type") == 0;
}

/* The first "Media Type" key whose value n (1 type, 2 density) is nonzero and equals code. */
const StnzKeyT* mediaEntry(const StnzT* media, int32_t n, unsigned long code) {
    // The first match wins, so the order of the keys in the stanza matters. A zero in the table
    // means "not known" and is passed over even when the drive reports code 0, which leaves such
    // an entry to be found by its other code.
    for (int32_t k = 0; k < media->keyCount; ++k) {
        const StnzKeyT* key = media->keys[k];
        unsigned long value = 0;
        if (!isMediaType(key)) {
            if (n == 2)
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Keyword '%s' not 'Media Type'",
                            key != nullptr && key->keyword != nullptr ? key->keyword : "");
            continue;
        }
        const char* text = StnzKeyValue(key, n);
        if (text == nullptr) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, n == 1 ? "No density code entry" : "No key value 2");
            continue;
        }
        if (!readNumber(text, &value)) {
            if (n == 1)
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to parse density code %s", text);
            else
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "'%s' decoded to 0x%x", text, 0u);
            continue;
        }
        if (value == 0) {
            if (n == 1)
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Density code is not available");
            else
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "'%s' decoded to 0x%x", text, 0u);
            continue;
        }
        if (value == code)
            return key;
        if (n == 2)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "incorrect density code 0x%x", unsigned(value));
    }
    return nullptr;
}

// The stanza still belongs to the device's option list, so neither it nor a key found in it may be
// released or kept beyond that list.
StnzT* mediaTable(DevMgrDevFdO* device) {
    /* The stanza titled "Media", whatever its category. */
    ListO* options = device->oOptions;
    for (ListNodeO* node = options != nullptr ? options->first : nullptr; node != nullptr;
         node = node->next) {
        StnzT* stanza = node->item != nullptr ? ObjGetStanza(node->item) : nullptr;
        if (stanza != nullptr && stanza->title != nullptr && strcasecmp(stanza->title, "Media") == 0)
            return stanza;
    }
    return nullptr;
}

} // namespace

// Sources are tried in order: the space left as reported by the drive, the density report if
// configured, then the "Media" stanza. The context is fetched in the second condition only, so the
// branches after it can rely on its being usable.
int32_t DevTapeScsiGetLengthOfMedia(DevMgrDevFdO* device, int64_t* bytes) {
    int32_t result = DEV_UNSUPPORTED;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Length Of Media (BEGIN)");
    int64_t length = 0;
    ScsiTapeContextO* context = nullptr;
    int32_t reportDensity = 0;
    if (DevTapeScsiGetSpaceLeft(device, &length) == DEV_SUCCESS) {
        result = DEV_SUCCESS;
    } else if ((context = usableContext(device)) == nullptr) {
        // The boolean is read and tested within the condition by means of the comma, so the media
        // table is reached only when the option is off. If the density report is wanted but fails,
        // the answer stays DEV_UNSUPPORTED.
        result = DEV_FAILED;
    } else if (StnzOptionGetBoolean(&reportDensity, device->oOptions, "SCSI Tape", "Use Report Density", 0),
               reportDensity) {
        uint8_t d[56] = {};
        ScsiFdO* handle = context->handle;
        ScsiCmdO* c = Prepare(handle, 10, handle->shortTimeout);
        c->cdb[0] = 0x44;
        // The low bit limits the report to the cartridge in the drive. Its first descriptor starts
        // behind a 4-byte header, and the capacity read below is that descriptor's last four
        // bytes, in millions of bytes: 800000 becomes 800000000000.
        c->cdb[1] = 0x01;
        c->cdb[8] = sizeof d;
        SetData(c, d, sizeof d, SCSI_DIR_IN);
        if (DevTapeScsiCmd(handle) == 0) {
            unsigned long capacity = static_cast<unsigned long>(d[16]) << 24 |
                                     static_cast<unsigned long>(d[17]) << 16 |
                                     static_cast<unsigned long>(d[18]) << 8 | d[19];
            length = int64_t(capacity) * 1000000;
            ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                        "Density Report said media is %lu million bytes, return %lld", capacity,
                        static_cast<long long>(length));
            result = DEV_SUCCESS;
        }
    } else if (StnzT* media = mediaTable(device); media != nullptr) {
        int32_t type = 0, density = 0;
        bool found = false;
        unsigned long mib = 0;
        // The medium type is tried first and the density only if that gave no length. Type 0 is
        // skipped because table entries of 0 mean "not known". Value 3 of the key is the length:
        // 40000 gives 40000 * 1048576 = 41943040000 bytes.
        if (DevTapeScsiSenseMediaType(context->handle, &type) == 0 && type != 0) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Look for tape media type 0x%lx",
                        static_cast<unsigned long>(type));
            if (const StnzKeyT* key = mediaEntry(media, 1, static_cast<unsigned long>(type));
                key != nullptr) {
                found = readNumber(StnzKeyValue(key, 3), &mib);
                if (found)
                    length = int64_t(mib) * 1048576;
            }
        }
        if (!found && DevTapeScsiSenseDensity(context->handle, &density) == 0) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Look for tape density 0x%lx",
                        static_cast<unsigned long>(density));
            if (const StnzKeyT* key = mediaEntry(media, 2, static_cast<unsigned long>(density));
                key != nullptr && readNumber(StnzKeyValue(key, 3), &mib)) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media is %lu Mb", mib);
                length = int64_t(mib) * 1048576;
                found = true;
            }
        }
        int32_t fallback = -1;
        // The last resort for media that the table does not list. The value -1 marks a missing
        // default, in which case the length stays unsupported.
        if (!found && StnzGetInteger(media, "Default Length", -1, &fallback) && fallback != -1) {
            length = int64_t(fallback) * 1048576;
            found = true;
        }
        if (found)
            result = DEV_SUCCESS;
    }
    if (result == DEV_SUCCESS && bytes != nullptr)
        *bytes = length;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Length Of Media (END)");
    return result;
}

// Succeeds in all cases and falls back to "Tape", so the caller has a label even for a closed
// device. Type and density are searched as for the length, but value 4 of the key is taken. The
// text is a new copy from the default pool and does not depend on the option list.
int32_t DevTapeScsiGetMediaString(DevMgrDevFdO* device, char** text) {
    ScsiTapeContextO* context = contextOf(device);
    std::string label;
    StnzT* media = nullptr;
    if (context == nullptr) {
        label = "Tape";
    } else if (context->bCleaningTape) {
        label = "Cleaning Media";
    } else if ((media = mediaTable(device)) != nullptr) {
        int32_t type = 0, density = 0;
        if (DevTapeScsiSenseMediaType(context->handle, &type) == 0) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Look for tape media type 0x%lx against %ld media entries",
                        static_cast<unsigned long>(type), long(media->keyCount));
            if (const StnzKeyT* key = mediaEntry(media, 1, static_cast<unsigned long>(type));
                key != nullptr) {
                if (const char* found = StnzKeyValue(key, 4); found != nullptr) {
                    label = found;
                    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found label '%s'", found);
                }
            }
        }
        // An empty label stands for "nothing found so far", so an entry whose label is empty also
        // leads on to the density, and then to the default.
        if (label.empty() && DevTapeScsiSenseDensity(context->handle, &density) == 0) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Look for tape density 0x%lx",
                        static_cast<unsigned long>(density));
            if (const StnzKeyT* key = mediaEntry(media, 2, static_cast<unsigned long>(density));
                key != nullptr) {
                if (const char* found = StnzKeyValue(key, 4); found != nullptr) {
                    label = found;
                    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found label '%s'", found);
                } else {
                    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to find label for code 0x%x",
                                unsigned(density));
                }
            }
        }
        StnzKeyT* fallback = nullptr;
        if (label.empty() && StnzGetKey(&fallback, media, "Default Label") == 1 &&
            StnzKeyValue(fallback, 1) != nullptr)
            label = StnzKeyValue(fallback, 1);
    }
    if (label.empty())
        label = "Tape";
    if (text != nullptr)
        *text = StrDuplicateIntoPool(label.c_str(), MemGetDefaultPoolId());
    return DEV_SUCCESS;
}

/* ---- Compression ratio and the drives of a scan ---- */

int32_t DevTapeScsiGetCompression(DevMgrDevFdO* device, int64_t mediaLength, int64_t dataWritten,
                                  double* ratio) {
    ScsiTapeContextO* context = usableContext(device);
    if (context == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device not open");
        return DEV_FAILED;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get Compression (BEGIN)");
    double value = 1.0;
    int32_t result = DEV_FAILED;
    DevMgrLogPageValueT log = {0, 1, 1};
    ListO* group = optionGroup(device, "Capacity");
    if (group != nullptr &&
        DevMgrReadLogPageValue(&log, group, "TapeWriteCompression", context->handle) == DEV_SUCCESS) {
        value = double(log.value) * double(log.multiplier) / double(log.divisor);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Compression: value %lld, multiplier %ld, divisor %ld",
                    static_cast<long long>(log.value), long(log.multiplier), long(log.divisor));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Compression Ratio %.3f", value);
        result = DEV_SUCCESS;
    }
    ObjRelease(&group);
    int64_t left = 0;
    // Data written divided by tape used: with a length of 400, 300 left and 200 written, the ratio
    // is 200 / 100 = 2.0. Equal values would divide by zero, since nothing has been used yet, and
    // are left out.
    if (DevTapeScsiGetSpaceLeft(device, &left) == DEV_SUCCESS && left != mediaLength) {
        value = double(dataWritten) / double(mediaLength - left);
        result = DEV_SUCCESS;
    }
    if (ratio != nullptr)
        *ratio = value;
    return result;
}

// Claims a scanned device of SCSI type 1, sequential access, by answering 1; 0 leaves it to other
// drivers. The low byte is the SCSI type, and the bit 0x100 above it chooses the name of the
// device manager. The handle is closed as soon as the type fits, before the new record is made
// from it.
int32_t DevTapeScsiIdentifyScsiDevice(ScsiFdO* handle, DevMgrAddDeviceT add, void* user) {
    if (handle == nullptr || (handle->deviceType & 0xFF) != 1)
        return 0;
    ScsiClose(handle);
    DevMgrDevFdO* device = DevMgrNewScannedDevice(
        handle, 1, handle->deviceType & 0x100 ? "Ndmp Device Manager" : "Device Manager");
    if (device == nullptr)
        return 0;
    if (add != nullptr)
        add(device, user, gtDevTapeScsiOps.name);
    // This routine gives up its own hold on the record after the callback has returned.
    ObjRelease(&device);
    return 1;
}

// Both the device and the context are checked by type before use, so an object of another kind
// gives null. The handle still belongs to the context and is good until the device is closed.
ScsiFdO* DevTapeScsiGetHandle(DevMgrDevFdO* device) {
    if (device == nullptr || !ObjCheckType(device, DEVMGR_DEVFD_MAGIC))
        return nullptr;
    ScsiTapeContextO* context = contextOf(device);
    if (context == nullptr || !ObjCheckType(context, SCSI_TAPE_CONTEXT_MAGIC))
        return nullptr;
    return context->handle;
}

/* ---- Loading, unloading, media checks and cleaning ---- */

namespace {

using Clock = std::chrono::steady_clock;

/* A time-out started now, in seconds. */
struct Timer {
    // Kept on the steady clock, so setting the system time neither shortens nor lengthens a wait.
    Clock::time_point end;
    explicit Timer(int32_t seconds) : end(Clock::now() + std::chrono::seconds(seconds)) {}
    void restart(int32_t seconds) { end = Clock::now() + std::chrono::seconds(seconds); }
    bool over() const { return Clock::now() >= end; }
};

// Sets the polling rhythm of the waits below. A time-out is looked at between polls, so a wait can
// last longer than its limit by one pause and one command.
void pause(int32_t seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

// Code and qualifier joined into one number, so that the waits can compare a single value: bytes
// 3A and 00 give 0x3A00.
int32_t ascq(const ScsiFdO* handle) {
    return int32_t(handle->command->sense[12]) << 8 | handle->command->sense[13];
}

int32_t option(DevMgrDevFdO* device, const char* category, const char* title, int32_t dflt) {
    int32_t value = dflt;
    StnzOptionGetInteger(&value, device->oOptions, category, title, dflt);
    return value;
}

int32_t flag(DevMgrDevFdO* device, const char* category, const char* title, int32_t dflt) {
    int32_t value = dflt;
    StnzOptionGetBoolean(&value, device->oOptions, category, title, dflt);
    return value;
}

// The name lookup may have no entry for the key, and null must not reach the trace format, so an
// empty text replaces it.
void unexpectedSense(const ScsiFdO* handle) {
    const char* name = ScsiLookup(senseKey(handle), 3);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected sense %s, ASC 0x%04x", name != nullptr ? name : "",
                unsigned(ascq(handle)));
}

/* pollFailed - true (traced) when a poll ended neither GOOD nor CHECK CONDITION */
bool pollFailed(int32_t result) {
    // Good and check condition are the two answers that a wait can interpret. Others come from the
    // transport or the library, and the wait hands them on unchanged.
    if (result == 0 || result == kCheckCondition)
        return false;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Load command failed, return code 0x%lx", long(result));
    return true;
}

/* stillLoading - a becoming-ready answer: true while the not-ready time allows */
bool stillLoading(const Timer& notReady) {
    if (notReady.over()) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Taking too long to load tape");
        return false;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Tape is Loading");
    return true;
}

void unexpectedNotReady(int32_t code) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Not ready, unexpected ASC 0x%04x", unsigned(code));
}

/* otherSenseGoesOn - sense keys other than NOT READY, alike in both waits: a unit attention
 * and a drive cleaning itself poll again, the rest ends the wait */
bool otherSenseGoesOn(ScsiTapeContextO* context, int32_t key, int32_t code) {
    if (key == 6) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unit attention, ASC 0x%04x", unsigned(code));
        return true;
    }
    // The code 0x3003 also marks the cartridge as a cleaning one in the context, so from then on
    // usableContext refuses data operations until a later load clears the mark.
    if (code == 0x3003) {
        context->bCleaningTape = 1;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Cleaning drive");
        return true;
    }
    unexpectedSense(context->handle);
    return false;
}

/* The load wait polling LOAD, without cleaning detection. Codes that consult no timer end
 * after the handle's medium time-out with 264. */
int32_t loadWait(DevMgrDevFdO* device, ScsiTapeContextO* context) {
    ScsiFdO* handle = context->handle;
    // The timers run side by side from the start, and the drive's answer decides which one counts:
    // one for an empty drive, one for a tape that is loading, and the last as an outer bound for
    // answers that consult neither.
    Timer noMedia(option(device, "SCSI Tape", "No Media Timeout", 10));
    Timer notReady(option(device, "SCSI Tape", "Not Ready Timeout", 40));
    Timer bound(handle->mediumTimeout);
    for (;;) {
        int32_t result = DevTapeScsiLoadUnload(handle, 1);
        // Leaves with 0 when the tape is loaded, or with a failed status as it is. When the wait
        // gives up on loading or on an unexpected code, it returns the check condition itself, and
        // DEV_NO_MEDIA is kept for an empty drive or the outer bound.
        if (result == 0 || pollFailed(result))
            return result;
        int32_t code = ascq(handle);
        int32_t key = senseKey(handle);
        if (key == 2) {
            if (code == 0x0401 || code == 0x0407) {
                if (!stillLoading(notReady))
                    return result;
            } else if (code == 0x3A00 || code == 0x0400) {
                if (noMedia.over()) {
                    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No Media in device");
                    return DEV_NO_MEDIA;
                }
            } else {
                unexpectedNotReady(code);
                return result;
            }
        } else if (!otherSenseGoesOn(context, key, code)) {
            return result;
        }
        // Unit attentions and self-cleaning continue without a look at the shorter timers, so
        // without this test a drive that kept answering so would hold the caller for good.
        if (bound.over())
            return DEV_NO_MEDIA;
        pause(1);
    }
}

/* The load wait polling TEST UNIT READY, telling cleaning cartridges apart. A wait on codes
 * that consult no timer ends after the handle's medium time-out with 264. */
int32_t cleaningWait(DevMgrDevFdO* device, ScsiTapeContextO* context, bool forLoad) {
    ScsiFdO* handle = context->handle;
    // A load waits four times as long for a cartridge as a check does: 40 seconds against 10 with
    // the default.
    int32_t noMediaSeconds = option(device, "SCSI Tape", "No Media Timeout", 10) * (forLoad ? 4 : 1);
    int32_t notCleaningSeconds = option(device, "SCSI Tape", "Not Cleaning Timeout", 20);
    int32_t unloadDelay = option(device, "SCSI Tape", "Cleaning Tape Unload Delay", 10);
    Timer noMedia(noMediaSeconds);
    Timer notReady(option(device, "SCSI Tape", "Not Ready Timeout", 40));
    Timer notCleaning(notCleaningSeconds);
    Timer bound(handle->mediumTimeout);
    // Remembers that a cartridge was on its way in. A drive that reports loading and then an empty
    // bay has thrown the cartridge out again, which is how a used cleaning cartridge is recognised
    // below.
    bool seenLoading = false;
    for (;;) {
        int32_t result = DevTapeScsiTestUnitReady(handle);
        if (result == 0 || pollFailed(result))
            return result;
        int32_t code = ascq(handle);
        int32_t key = senseKey(handle);
        if (key == 2) {
            if (code == 0x0401 || code == 0x0407) {
                seenLoading = true;
                if (!stillLoading(notReady))
                    return result;
            } else if (code == 0x3A00 || code == 0x0400 || (code == 0x0402 && context->bCleaningTape)) {
                // The delay applies when cleaning was already known before this answer. The next
                // test sets the mark from seenLoading, so a cartridge recognised only now is
                // reported without the delay.
                if (context->bCleaningTape)
                    pause(unloadDelay);
                if (seenLoading)
                    context->bCleaningTape = 1;
                if (context->bCleaningTape)
                    return DEV_CLEANING_MEDIA;
                if (noMedia.over()) {
                    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No Media in device");
                    // When the time is up, a load that still gets 0x0400 reports cleaning media,
                    // while a check, or the code 0x3A00, reports an empty drive.
                    return forLoad && code == 0x0400 ? DEV_CLEANING_MEDIA : DEV_NO_MEDIA;
                }
                // Restarted at each empty answer, so the time measures how long the drive has been
                // giving other answers since the last one.
                notCleaning.restart(notCleaningSeconds);
            } else if (code == 0x3003) {
                context->bCleaningTape = 1;
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Cleaning drive");
            } else if (code == 0x0402 || code == 0x3A04 || code == 0x3A03) {
                // A drive that waits for a load command gets one only after the cleaning time has
                // run out. Until then a cleaning cartridge has the chance to show itself;
                // afterwards the cartridge is treated as a tape, and the polling goes on to see it
                // become ready.
                if (notCleaning.over())
                    ScsiLoad(handle, 1);
            } else {
                unexpectedNotReady(code);
                return result;
            }
        } else if (!otherSenseGoesOn(context, key, code)) {
            return result;
        }
        if (bound.over())
            return DEV_NO_MEDIA;
        pause(1);
    }
}

} // namespace

// The code is hexadecimal text and has to be complete: the %c catches a character behind the
// number and makes the count 2, so "3A00" matches 0x3A00 while "3A00x" matches nothing. Leading
// blanks are skipped, so a list may have a space after its commas.
int32_t DevTapeScsiIsStopCode(int32_t code, const char* stopCode) {
    unsigned long value = 0;
    char trailing = 0;
    if (stopCode == nullptr || sscanf(stopCode, "%lx%c", &value, &trailing) != 1)
        return 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Compare AscCode %lx against stop code %lx",
                static_cast<unsigned long>(code), value);
    return value == static_cast<unsigned long>(code);
}

// Chooses one of three waits by option and resets what was known of the cartridge before. It
// answers 0 for a loaded tape and leaves the position lost even then; DevTapeScsiLoadMedia settles
// it, while a check leaves it for the next positioning.
int32_t DevTapeScsiDoLoad(DevMgrDevFdO* device, int32_t forLoad) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do A Load Media (BEGIN)");
    ScsiTapeContextO* context = contextOf(device);
    if (context == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device not open");
        return DEV_FAILED;
    }
    context->bLostPosition = 1;
    context->bCleaningTape = 0;
    int32_t dummy = flag(device, "Ostrale", "Dummy", 0);
    int32_t result = DEV_NO_MEDIA;
    // The "Dummy" setting is the default for "Dumb Load", so it switches this branch on unless the
    // second option says otherwise. The wait repeats the load without looking at the sense data
    // and ends with DEV_NO_MEDIA when the not-ready time is over.
    if (flag(device, "Ostrale", "Dumb Load", dummy)) {
        Timer notReady(option(device, "SCSI Tape", "Not Ready Timeout", 40));
        while (result == DEV_NO_MEDIA && !notReady.over()) {
            if (DevTapeScsiLoadUnload(context->handle, 1) == 0)
                result = 0;
            else
                pause(1);
        }
    } else if (flag(device, "Device", "Cleaning Tapes Supported", 0)) {
        result = cleaningWait(device, context, forLoad != 0);
    } else {
        result = loadWait(device, context);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do A Load Media (END)");
    return result;
}

// Treats the cartridge as a cleaning one because the caller says so, without detecting it. The end
// comes with a configured stop code or with the cycle time, and both answer DEV_CLEANING_MEDIA;
// other statuses end it early and are returned.
int32_t DevTapeScsiBruteForceClean(DevMgrDevFdO* device) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do A Brute Force Clean (BEGIN)");
    ScsiTapeContextO* context = contextOf(device);
    if (context == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device not open");
        return DEV_FAILED;
    }
    context->bLostPosition = 1;
    ScsiFdO* handle = context->handle;
    std::vector<std::string> stops;
    char* text = nullptr;
    StnzOptionGetString(&text, device->oOptions, "Cleaning", "Stop Codes", "");
    // Splits the option at its commas: "3A00,0401" gives two entries. The loop ends when nothing
    // is left, so an empty option gives no stop codes and the cycle then runs for its full time.
    for (std::string rest = text != nullptr ? text : ""; !rest.empty();) {
        size_t comma = rest.find(',');
        stops.push_back(rest.substr(0, comma));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    if (text != nullptr)
        MemFreeInternal(reinterpret_cast<void**>(&text));
    Timer cycle(option(device, "Cleaning", "Clean Cycle Timeout", 40));
    if (flag(device, "Cleaning", "Issue Load", 1))
        ScsiLoad(handle, 1);
    int32_t result = DEV_CLEANING_MEDIA;
    // Set before polling starts, so the context already refuses data operations and keeps doing so
    // after the cleaning, until DevTapeScsiDoLoad clears it.
    context->bCleaningTape = 1;
    for (bool stop = false; !stop && !cycle.over();) {
        int32_t answer = DevTapeScsiTestUnitReady(handle);
        if (answer == kCheckCondition) {
            int32_t code = ascq(handle);
            int32_t key = senseKey(handle);
            if (key == 2) {
                // The codes are compared only for a drive that is not ready. Once one has matched,
                // the || skips the remaining comparisons.
                for (const auto& s : stops)
                    stop = stop || DevTapeScsiIsStopCode(code, s.c_str());
            } else if (key == 6) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unit attention, ASC 0x%04x", unsigned(code));
            } else if (code == 0x3003) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Cleaning drive");
            } else {
                unexpectedSense(handle);
                result = answer;
                stop = true;
            }
        } else if (answer != 0) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Clean Drive request failed, return code 0x%lx",
                        long(answer));
            result = answer;
            stop = true;
        }
        if (!stop)
            pause(1);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do A Brute Force Clean (END)");
    return result;
}

int32_t DevTapeScsiLoadMedia(DevMgrDevFdO* device, void* body) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Load Media (BEGIN)");
    ScsiTapeContextO* context = contextOf(device);
    if (context == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device not open");
        return DEV_FAILED;
    }
    int32_t result;
    // A body that is true asks for a cleaning run and skips the ordinary load; the position then
    // stays lost.
    if (body != nullptr && ObjGetBoolean(body)) {
        result = DevTapeScsiBruteForceClean(device);
    } else {
        result = DevTapeScsiDoLoad(device, 1);
        // Remembered separately because the extra load below may replace result. The tape counts
        // as loaded for the position even if that extra command fails, while the caller still gets
        // its status.
        bool loaded = result == 0;
        if (loaded && !context->bCleaningTape) {
            if (flag(device, "Device", "Do Real Load", 0))
                result = DevTapeScsiLoadUnload(context->handle, 1);
            // Locks the cartridge in while the device is in use; DevTapeScsiUnloadMedia and
            // DevTapeScsiCloseDevice undo it. A cleaning cartridge is left out.
            DevTapeScsiPreventAllow(context->handle, 1);
        }
        if (loaded) {
            context->lSegment = 0;
            context->lBlock = 0;
            context->bLostPosition = 0;
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Load Media (END)");
    return result;
}

// With a cleaning cartridge no command is sent and the answer is success. Otherwise the tape is
// rewound, unlocked and, if eject is set, unloaded.
int32_t DevTapeScsiUnloadMedia(DevMgrDevFdO* device, int32_t eject) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unload Media (BEGIN)");
    ScsiTapeContextO* context = contextOf(device);
    int32_t result = DEV_FAILED;
    if (context != nullptr && context->bCleaningTape) {
        result = DEV_SUCCESS;
    } else if (context != nullptr) {
        DevTapeScsiRewind(context->handle);
        // Removal has to be allowed before the unload, since a drive told to prevent it may refuse
        // to give the cartridge out. The results of the rewind and of this command do not stop the
        // unloading.
        DevTapeScsiPreventAllow(context->handle, 0);
        result = eject ? DevTapeScsiLoadUnload(context->handle, 0) : DEV_SUCCESS;
        if (result == DEV_SUCCESS)
            context->bAtEOM = 0;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unload Media (END)");
    return result;
}

// Answers DEV_MEDIA_PRESENT for a loaded tape, otherwise the code of the wait. On an open drive
// the check runs the load wait with the shared context, which marks the position as lost, so the
// next segment positioning begins with a rewind.
int32_t DevTapeScsiCheckMedia(DevMgrDevFdO* device) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Check Media (BEGIN)");
    DevDriveFdO* drive = driveOf(device);
    void** slot = drive != nullptr ? DevMgrDriverContextSlot(device) : nullptr;
    if (slot == nullptr)
        return DEV_FAILED;
    int32_t dummy = flag(device, "Ostrale", "Dummy", 0);
    /* An open drive is checked through its own handle, which stays open; a closed one gets a
     * temporary context and handle for the check. */
    bool temporary = *slot == nullptr;
    if (temporary) {
        ScsiTapeContextO* made = nullptr;
        if (ObjCreate(&made, ScsiTapeContextO, SCSI_TAPE_CONTEXT_MAGIC, SCSI_TAPE_CONTEXT_FORMAT,
                      MemGetDefaultPoolId()) != 1)
            return DEV_FAILED;
        // The temporary context goes into the slot because DevTapeScsiDoLoad finds its context
        // there. It must be taken out again at the end, or the device would seem open and a later
        // DevTapeScsiOpenDevice would refuse it.
        made->handle = ScsiCreateFdObject(drive->name, drive->options);
        made->bLostPosition = 1;
        *slot = made;
    }
    auto* context = static_cast<ScsiTapeContextO*>(*slot);
    ScsiFdO* handle = context->handle;
    // Stands if the temporary handle cannot be opened. The branches below replace it when they get
    // further.
    int32_t result = DEV_OPEN_FAILED;
    if (handle == nullptr) {
        result = DEV_FAILED;
    } else if (dummy) {
        Timer noMedia(option(device, "SCSI Tape", "No Media Timeout", 10));
        if (temporary) {
            ScsiClose(handle);
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close device before checking for media");
        }
        result = DEV_NO_MEDIA;
        while (result == DEV_NO_MEDIA && !noMedia.over()) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Open device to see if media is present");
            // In this branch opening the device is the whole test: success counts as media
            // present, and no load is sent. A drive that is already open passes at once.
            if (!temporary || ScsiOpen(handle) == 0) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got it open, so media is present");
                result = DEV_MEDIA_PRESENT;
                if (temporary)
                    ScsiClose(handle);
            } else {
                pause(1);
            }
        }
    } else if (!temporary || ScsiOpen(handle) == 0) {
        if (flag(device, "SCSI Tape", "Disable Clean Error", 0)) {
            uint8_t d[24] = {0x00, 0x00, 0x10, 0x00, 0x3E, 0x12};
            memcpy(&d[6], "ENACLNGLTRPT 0", 14);
            // The same list is sent up to 11 times, and only a remaining unit attention leads to
            // another try. Acceptance or another refusal ends the loop, and the check goes on in
            // both cases.
            for (int i = 0; i < 11; ++i) {
                ScsiCmdO* c = Prepare(handle, 6, handle->mediumTimeout);
                c->cdb[0] = 0x15;
                c->cdb[1] = 0x10;
                c->cdb[4] = sizeof d;
                SetData(c, d, sizeof d, SCSI_DIR_OUT);
                if (DevTapeScsiCmd(handle) != kCheckCondition || senseKey(handle) != 6)
                    break;
            }
        }
        result = DevTapeScsiDoLoad(device, 0);
        if (result == 0)
            result = DEV_MEDIA_PRESENT;
        if (temporary)
            ScsiClose(handle);
    }
    if (temporary) {
        // The handle made for this check is released first and then its context, which leaves the
        // slot empty as it was found.
        ObjRelease(&context->handle);
        dropContext(device);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Check Media (END)");
    return result;
}

// The size and the format string describe the same structure, so a field added to ScsiTapeContextO
// has to be added to SCSI_TAPE_CONTEXT_FORMAT too.
void DevTapeScsiRegisterKinds(void) {
    ObjTemplateT* made = nullptr;
    ObjTemplateCreateInternal(&made, int32_t(sizeof(ScsiTapeContextO)), SCSI_TAPE_CONTEXT_MAGIC,
                              SCSI_TAPE_CONTEXT_FORMAT, nullptr);
}

namespace {

/* The operations this driver does not provide answer 266 and leave their arguments alone. */
template <typename... Args> int32_t notProvided(DevMgrDevFdO*, Args...) {
    return DEV_UNSUPPORTED;
}

// Success here means that the scan went well and this entry added nothing. Tape drives are added
// through DevTapeScsiIdentifyScsiDevice, which is offered the devices one at a time.
int32_t noScan(DevMgrAddDeviceT, void*) {
    return DEV_SUCCESS;
}

} // namespace

// Filled by position, so the order has to follow the fields of DevDriverOps. Two neighbouring
// entries with the same signature, such as the reserve and the segment warning, could be swapped
// without a complaint from the compiler.
const DevDriverOps gtDevTapeScsiOps = {
    "Scsi Tape",
    DEV_CLASS_TAPE,
    DevTapeScsiOpenDevice,
    DevTapeScsiGetSpaceLeft,
    DevTapeScsiGetPhysicalDataWritten,
    DevTapeScsiGetMediaReserve,
    DevTapeScsiGetSegmentWarning,
    DevTapeScsiPositionBlock,
    DevTapeScsiPositionSegment,
    DevTapeScsiReadData,
    DevTapeScsiWriteData,
    DevTapeScsiCloseWriteSegment,
    DevTapeScsiCloseDevice,
    DevTapeScsiInitMedia,
    DevTapeScsiLoadMedia,
    DevTapeScsiUnloadMedia,
    DevTapeScsiCheckMedia,
    DevTapeScsiReadHeader,
    DevTapeScsiWriteHeader,
    DevTapeScsiGetReadErrors,
    DevTapeScsiGetWriteErrors,
    DevTapeScsiGetMediaString,
    DevTapeScsiGetLengthOfMedia,
    noScan,
    DevTapeScsiGetMediaDiscardThreshold,
    notProvided<double*>,
    DevTapeScsiIsWriteProtected,
    DevTapeScsiSetBlockSize,
    DevTapeScsiGetPosition,
    DevTapeScsiSetPosition,
    DevTapeScsiGetBlockSize,
    DevTapeScsiIdentifyScsiDevice,
    DevTapeScsiIsWorm,
};
