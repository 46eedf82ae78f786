/*
 * NAME
 *      scsitransport - SG_IO, the traditional read/write interface and tape emulation
 *
 * DESCRIPTION
 *      The open installs one of these in the handle. All three fill the block's status and
 *      sense bytes and return 0 when the command was carried out, 257 when it was not (the
 *      handle's last system error then holds the errno).
 *
 *      The read/write records and the pass-through buffer are process-wide scratch space,
 *      grown to the largest record needed and never shrunk. With the headroom directions
 *      the 36-byte header and the CDB are built in the 48 bytes in front of the data instead,
 *      and those bytes are put back afterwards whatever the outcome; such commands may
 *      have CDBs of at most 12 bytes.
 *
 * PASS-THROUGH BUFFER (SCSI_IOCTL_SEND_COMMAND)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     bytes of data to the device
 *      4       4     bytes of room for data (or sense) from the device, at least 16
 *      8       n     the CDB and the outgoing data; the answer (data or sense) lands here
 */
#include "scsi/scsitransport.h"

#include <errno.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <unistd.h>

#include <vector>

#include "core/procbase.h"
#include "hv/tracemodule.h"
#include "scsi/scsiopen.h"
#include "scsiint.h"

// Carries one SCSI command block to a device and turns the outcome into a status, sense bytes and
// a return code. The SG_IO and read/write transports treat the handle's descriptor as an index
// into ScsiFdTable and take the real file descriptor from the slot, while the tape transport uses
// the handle's descriptor directly. The tape transport maps common tape opcodes to read, write and
// MTIOCTOP calls and hands the others to ScsiPassThroughCommand. Outcomes the device can explain,
// such as a check condition or busy, count as carried out, so a caller must look at the status
// even after a return of 0.
HV_TRACE_MODULE("CAM")

int32_t gScsiLastResidual = 0;

namespace {

// Outside the range of a one-byte SCSI status, so a caller can tell a transport failure from a
// status such as 2 or 8.
constexpr int32_t kFailed = 257;
constexpr int32_t kHeader = 36; /* sizeof(struct sg_header) */
// The header is copied by this length and its size goes into the lengths given to the driver, so a
// struct of another size must stop the build.
static_assert(sizeof(struct sg_header) == kHeader, "traditional generic header");

std::vector<uint8_t> gRecord;      /* read/write records */
std::vector<uint8_t> gPassThrough; /* SCSI_IOCTL_SEND_COMMAND buffer */

bool isHeadroom(int32_t direction) {
    return direction == SCSI_DIR_OUT_HEADROOM || direction == SCSI_DIR_IN_HEADROOM;
}

bool isOut(int32_t direction) {
    return direction == SCSI_DIR_OUT || direction == SCSI_DIR_OUT_HEADROOM;
}

bool isIn(int32_t direction) {
    return direction == SCSI_DIR_IN || direction == SCSI_DIR_IN_HEADROOM;
}

/* dataOf - where the data itself starts in the caller's buffer */
uint8_t* dataOf(ScsiCmdO* command) {
    // A null buffer stays null instead of becoming a small nonzero address, so the null test in
    // commandFits and the calls that take this pointer agree.
    auto* buffer = static_cast<uint8_t*>(command->data);
    return buffer != nullptr && isHeadroom(command->direction) ? buffer + SCSI_HEADROOM : buffer;
}

/* slotOf - the in-use slot behind a generic handle, or null */
ScsiFdSlotT* slotOf(ScsiFdO* handle) {
    int32_t index = handle->descriptor;
    // The index is range-checked before the table is read. A closed handle, whose descriptor is
    // -1, stops here with the trace line and no system call.
    if (index < 0 || index >= SCSI_FD_SLOTS || !ScsiFdTable[index].inUse) {
        ModuleTrace(300, 1, TRACE_ALWAYS, "Invalid Scsi FD: %ld", long(index));
        return nullptr;
    }
    return &ScsiFdTable[index];
}

/* commandFits - a CDB length and data description a transport can carry */
bool commandFits(const ScsiCmdO* command) {
    // Sixteen is the longest CDB accepted. Refusing a negative length here matters because the
    // transports later cast dataLength to unsigned types, where -1 would become a huge size.
    if (command->cdbLength < 1 || command->cdbLength > 16 || command->dataLength < 0)
        return false;
    // The header takes 36 of the 48 headroom bytes, which leaves 12 for the CDB.
    if (isHeadroom(command->direction) && command->cdbLength > SCSI_HEADROOM - kHeader)
        return false;
    // A null buffer is accepted only for a command that moves no data.
    return command->dataLength == 0 || command->data != nullptr;
}

// Tests bits 4 to 6 of the response code and ignores bit 7, so both 0x70 and 0xF0 pass. A zeroed
// sense buffer does not, which is how the callers tell sense data from none.
bool validSense(const uint8_t* sense) {
    return (sense[0] & 0x70) == 0x70;
}

/* HeadroomGuard - puts the 48 bytes in front of the data back when the command is over */
struct HeadroomGuard {
    // Null means there is nothing to put back. It is set only for a headroom direction with a
    // buffer, so the destructor does nothing for the other commands.
    uint8_t* buffer = nullptr;
    uint8_t saved[SCSI_HEADROOM];
    explicit HeadroomGuard(ScsiCmdO* command) {
        if (isHeadroom(command->direction) && command->data != nullptr) {
            buffer = static_cast<uint8_t*>(command->data);
            memcpy(saved, buffer, SCSI_HEADROOM);
        }
    }
    // Running in the destructor covers each return of the transport, including the early ones
    // after a failed write or read.
    ~HeadroomGuard() {
        if (buffer != nullptr)
            memcpy(buffer, saved, SCSI_HEADROOM);
    }
};

/* grow - a scratch buffer of at least size bytes (freed and made anew when it must grow) */
uint8_t* grow(std::vector<uint8_t>& scratch, size_t size) {
    if (scratch.size() < size) {
        // The old storage is released before the new is allocated, so the old contents are neither
        // copied nor held alongside the new. Pointers from an earlier call are invalid after this,
        // and a caller must fill the buffer again from the start.
        std::vector<uint8_t>().swap(scratch);
        scratch.resize(size);
    }
    return scratch.data();
}

// Issues one tape operation through MTIOCTOP. On failure errno is saved in the handle at once,
// before a trace call could change it, and mtFailed then reads it from there. The -1 is internal;
// callers turn it into a transport result.
int32_t mtOp(ScsiFdO* handle, int op, int count) {
    struct mtop m = {};
    m.mt_op = short(op);
    m.mt_count = count;
    if (ioctl(handle->descriptor, MTIOCTOP, &m) < 0) {
        handle->lastError = errno;
        return -1;
    }
    return 0;
}

// Expects lastError to be set already and format to hold exactly one %s, which receives the error
// text. Returning kFailed lets a caller trace and fail in one statement.
int32_t mtFailed(ScsiFdO* handle, int32_t id, const char* format) {
    ModuleTrace(id, 1, TRACE_ALWAYS, format, strerror(handle->lastError));
    return kFailed;
}

// Reads the big-endian count in CDB bytes 2 to 4: 00 01 00 gives 256. The result lies between 0
// and 0xFFFFFF, so it cannot be negative.
int32_t cdb24(const uint8_t* cdb) {
    return (int32_t(cdb[2]) << 16) | (int32_t(cdb[3]) << 8) | cdb[4];
}

// Extends the sign of the 24-bit count. FF FF FE reads as 16777214, has bit 23 set, and becomes
// 16777214 - 16777216 = -2.
int32_t signed24(const uint8_t* cdb) {
    int32_t v = cdb24(cdb);
    return (v & 0x800000) ? v - 0x1000000 : v;
}

/* tapeRead - READ(6) through the tape driver: short reads and empty reads become sense data */
int32_t tapeRead(ScsiFdO* handle, ScsiCmdO* command) {
    ssize_t got = read(handle->descriptor, dataOf(command), size_t(command->dataLength));
    if (got < 0) {
        handle->lastError = errno;
        return mtFailed(handle, 320, "Failed to Read: %s");
    }
    // A request for 0 bytes also ends here when read returns 0, so it is not mistaken for a
    // filemark below.
    if (got == command->dataLength) {
        command->status = 0;
        return 0;
    }
    uint8_t* sense = command->sense;
    memset(sense, 0, SCSI_SENSE_LENGTH);
    // From here on the read is reported as a check condition with fixed-format sense built by
    // hand. The memset has left the additional sense code and qualifier at zero.
    sense[0] = 0x70;
    if (got == 0) {
        ModuleTrace(321, 0, TRACE_LIBNORMAL, "Read end of file/Blank Check");
        // A read of 0 bytes does not say whether a filemark or the end of the recorded data was
        // met, so the driver is asked. If that query fails, endOfData stays false and the result
        // is reported as a filemark.
        struct mtget status = {};
        bool endOfData = false;
        if (ioctl(handle->descriptor, MTIOCGET, &status) < 0) {
            ModuleTrace(322, 1, TRACE_LIBNORMAL, "Failed to tape status: %s", strerror(errno));
        } else {
            endOfData = GMT_EOD(status.mt_gstat) || status.mt_blkno == -1;
            ModuleTrace(323, 0, TRACE_LIBNORMAL, "File %ld, Block %ld EOD %s", long(status.mt_fileno),
                        long(status.mt_blkno), endOfData ? "TRUE" : "FALSE");
        }
        if (endOfData) {
            ModuleTrace(324, 0, TRACE_LIBNORMAL, "At end of recorded data");
            // Sense key 8, BLANK CHECK: nothing is recorded beyond this point.
            sense[2] = 0x08;
        } else {
            ModuleTrace(325, 0, TRACE_LIBNORMAL, "At end of file");
            // The filemark bit with sense key 0, so a caller can tell the end of a file from the
            // end of the data.
            sense[2] = 0x80;
        }
    } else {
        // The residue is in bytes unless byte 1 of the CDB is nonzero, when bytes 2 to 4 are taken
        // as a block count. For 64 blocks in 65536 bytes with 61440 read, 4096 bytes are missing,
        // the block size is 1024 and the residue is 4.
        int64_t missing = command->dataLength - got;
        int32_t blocks = cdb24(command->cdb);
        int64_t residue = missing;
        if (command->cdb[1] != 0 && blocks != 0) {
            int64_t blockSize = command->dataLength / blocks;
            // The block size is 0 when the data length is smaller than the block count, so the
            // division is guarded.
            residue = blockSize != 0 ? missing / blockSize : 0;
        }
        // The incorrect-length bit with sense key 0; the residue follows in the big-endian
        // information field, bytes 3 to 6.
        sense[2] = 0x20;
        sense[3] = uint8_t(residue >> 24);
        sense[4] = uint8_t(residue >> 16);
        sense[5] = uint8_t(residue >> 8);
        sense[6] = uint8_t(residue);
    }
    // CHECK CONDITION tells the caller to read the sense. The function still returns 0 because the
    // transport itself worked.
    command->status = 2;
    return 0;
}

int32_t tapeWrite(ScsiFdO* handle, ScsiCmdO* command) {
    ssize_t put = write(handle->descriptor, dataOf(command), size_t(command->dataLength));
    if (put != command->dataLength) {
        // A short write sets no errno, so ENOSPC stands in for it. Anything less than the full
        // length fails the command, and no sense data is built.
        handle->lastError = put < 0 ? errno : ENOSPC;
        return mtFailed(handle, 330, "Failed to Write: %s");
    }
    command->status = 0;
    return 0;
}

int32_t tapeSpace(ScsiFdO* handle, ScsiCmdO* command) {
    int32_t count = signed24(command->cdb);
    // The low three bits of CDB byte 1 choose what is counted: 1 is filemarks and 3 is the end of
    // recorded data.
    int32_t code = command->cdb[1] & 7;
    ModuleTrace(340, 0, TRACE_LIBNORMAL, "Space %ld (EMULATED)", long(count));
    int op;
    if (code == 1)
        op = count < 0 ? MTBSF : MTFSF;
    else if (code == 3)
        op = MTEOM; /* end of recorded data: the count means nothing here */
    else
        op = count < 0 ? MTBSR : MTFSR;
    // The driver takes a positive count and has separate operations for each direction. Code 1
    // with a count of -2 becomes MTBSF with 2. The count comes from 24 bits, so negating it cannot
    // overflow.
    if (mtOp(handle, op, op == MTEOM ? 1 : (count < 0 ? -count : count)) != 0)
        return mtFailed(handle, 341, "Failed to SPACE drive: %s");
    command->status = 0;
    return 0;
}

// The LOAD itself goes to the drive unemulated; the rewind afterwards goes through the tape driver
// to show whether this descriptor can use the newly loaded tape.
int32_t tapeLoad(ScsiFdO* handle, ScsiCmdO* command) {
    int32_t result = ScsiPassThroughCommand(handle, command);
    // A result of 0 with a nonzero status is a load the drive refused. It is returned as it
    // stands, with its sense, and no rewind is tried.
    if (result != 0 || command->status != 0)
        return result;
    if (mtOp(handle, MTREW, 1) == 0)
        return 0;
    // Only EIO leads to the re-open below; other errors are reported at once.
    if (handle->lastError != EIO)
        return mtFailed(handle, 350, "Failed to LOAD(1) drive: %s");
    ModuleTrace(351, 0, TRACE_LIBNORMAL, "Rewind after load failed, re-open device so we can use it");
    // Close comes first so that the open can install a new descriptor in the same handle. Code
    // that kept the old descriptor value must not use it after this call.
    ScsiClose(handle);
    result = ScsiOpenWithIdentification(handle, nullptr);
    if (result == 0) {
        handle->command->status = 0;
        return 0;
    }
    handle->lastError = EIO;
    ModuleTrace(352, 1, TRACE_ALWAYS, "Failed to LOAD(2) drive: %s", strerror(EIO));
    return result;
}

} // namespace

extern "C" {

// Sends the command as a single SG_IO ioctl, with the driver writing data and sense straight into
// the caller's block. The headroom directions need no header here, so they differ from the plain
// ones only in where dataOf says the data starts.
int32_t ScsiSgIoTransport(ScsiFdO* handle, ScsiCmdO* command) {
    ScsiFdSlotT* slot = slotOf(handle);
    if (slot == nullptr)
        return kFailed;
    sg_io_hdr_t io = {};
    io.interface_id = 'S';
    switch (command->direction) {
    case SCSI_DIR_OUT:
    case SCSI_DIR_OUT_HEADROOM:
        io.dxfer_direction = SG_DXFER_TO_DEV;
        break;
    case SCSI_DIR_IN:
    case SCSI_DIR_IN_HEADROOM:
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        break;
    case SCSI_DIR_NONE:
        io.dxfer_direction = SG_DXFER_NONE;
        break;
    // An unknown direction is treated as a programming error and goes to ProcCrash; the return
    // covers the case where that call comes back.
    default:
        ModuleTrace(301, 1, TRACE_ALWAYS, "ARRRRRRRRRRRRRRRGGGGGGGGGGGGGGGGGGG (%lx)",
                    (unsigned long)(uint32_t)command->direction);
        ProcCrash(1);
        return kFailed;
    }
    if (!commandFits(command))
        return kFailed;
    io.dxferp = dataOf(command);
    io.cmd_len = uint8_t(command->cdbLength);
    io.cmdp = command->cdb;
    io.mx_sb_len = SCSI_SENSE_LENGTH;
    io.sbp = command->sense;
    io.iovec_count = 0;
    io.dxfer_len = unsigned(command->dataLength);
    // The block's timeout is in seconds and SG_IO takes milliseconds, so 300 becomes 300000.
    io.timeout = unsigned(command->timeout) * 1000u;
    io.flags = SG_FLAG_DIRECT_IO | SG_FLAG_LUN_INHIBIT;
    io.pack_id = 0;
    // Cleared before sending so that a failed command does not leave the previous command's
    // residual behind.
    gScsiLastResidual = 0;
    if (ioctl(slot->descriptor, SG_IO, &io) < 0) {
        handle->lastError = errno;
        ModuleTrace(302, 1, TRACE_ALWAYS, "Failed to send SG_IO ioctl (%s)", strerror(errno));
        return kFailed;
    }
    // Only reads report a residual, and a value larger than the request is ignored, so the global
    // stays between 0 and dataLength.
    if (io.dxfer_direction == SG_DXFER_FROM_DEV && io.resid > 0 && io.resid <= command->dataLength)
        gScsiLastResidual = io.resid;
    // masked_status is the status byte shifted right by one, so doubling restores the SCSI value:
    // 1 becomes 2 (check condition) and 4 becomes 8 (busy).
    command->status = io.masked_status * 2;
    if (io.host_status == 0 && io.status == 0)
        return 0;
    // Host status 7 is DID_ERROR. With a good device status it is taken as success; with a bad one
    // the checks below decide.
    if (io.host_status == 7 && io.status == 0) {
        ModuleTrace(303, 0, TRACE_LIBNORMAL, "Ignoring DID_ERROR");
        return 0;
    }
    if (command->status == 2) {
        ModuleTrace(304, 0, TRACE_LIBNORMAL, "Sense Key: '%x', Ext Sense: '%x', Qual: '%x'",
                    unsigned(command->sense[2]), unsigned(command->sense[12]), unsigned(command->sense[13]));
        return 0;
    }
    if (command->status == 8) {
        ModuleTrace(305, 0, TRACE_LIBNORMAL, "BUSY");
        return 0;
    }
    ModuleTrace(306, 1, TRACE_ALWAYS, "Unexpected status");
    return kFailed;
}

// Sends a record of header, CDB and outgoing data with write, then collects the header and
// incoming data with read. The driver reports the outcome in the returned header, not through
// errno, so a successful read still has to be decoded by the switch at the end.
int32_t ScsiSgReadWriteTransport(ScsiFdO* handle, ScsiCmdO* command) {
    ScsiFdSlotT* slot = slotOf(handle);
    if (slot == nullptr || !commandFits(command))
        return kFailed;
    const int32_t cdbLength = command->cdbLength;
    const int32_t dir = command->direction;
    const int32_t data = command->dataLength;
    // Both lengths include the header. A 6-byte INQUIRY asking for 36 bytes writes 36 + 6 = 42 and
    // reads up to 36 + 36 = 72.
    int32_t writeLength = kHeader + cdbLength, readLength = kHeader;
    if (isOut(dir))
        writeLength += data;
    if (isIn(dir))
        readLength += data;

    // Must be constructed before the header is built, because building it overwrites the headroom
    // that the guard saves.
    HeadroomGuard guard(command);
    // Outgoing headroom records end exactly where the data begins: with a 6-byte CDB the record
    // starts at 48 - 42 = 6. Incoming ones start at 48 - 36 = 12, so the returned header fills the
    // headroom and the data lands in place without a copy.
    uint8_t* record; /* where the header is built and the answer read */
    if (dir == SCSI_DIR_OUT_HEADROOM)
        record = static_cast<uint8_t*>(command->data) + SCSI_HEADROOM - (kHeader + cdbLength);
    else if (dir == SCSI_DIR_IN_HEADROOM)
        record = static_cast<uint8_t*>(command->data) + SCSI_HEADROOM - kHeader;
    else
        record = grow(gRecord, size_t(writeLength > readLength ? writeLength : readLength));

    struct sg_header header = {};
    header.pack_len = writeLength;
    header.reply_len = readLength;
    memcpy(record, &header, kHeader);
    memcpy(record + kHeader, command->cdb, size_t(cdbLength));
    // The headroom direction needs no copy, since its data already follows the CDB in memory.
    if (dir == SCSI_DIR_OUT && data > 0)
        memcpy(record + kHeader + cdbLength, command->data, size_t(data));

    if (data > slot->reservedSize && slot->reserveAdjustable) {
        // Rounds up to whole 4096-byte units: 4096 stays 4096 and 4097 becomes 8192.
        int32_t size = (data + 4095) / 4096 * 4096;
        ModuleTrace(310, 0, TRACE_LIBNORMAL, "Set Reserve to %d", int(size));
        if (ioctl(slot->descriptor, SG_SET_RESERVED_SIZE, &size) < 0) {
            // After one refusal the slot stops asking, and later large commands go straight on to
            // the write.
            slot->reserveAdjustable = 0;
        } else {
            int32_t now = 0;
            // The driver may grant less than was asked, so the slot records what it reports, not
            // the size requested.
            if (ioctl(slot->descriptor, SG_GET_RESERVED_SIZE, &now) == 0)
                slot->reservedSize = now;
            ModuleTrace(311, 0, TRACE_LIBNORMAL, "Reserve set to %d", int(slot->reservedSize));
        }
    }
    // SG_SET_TIMEOUT counts in hundredths of a second here: 30 seconds becomes 3000, and a timeout
    // of 0 or less becomes 60000, ten minutes. The value is kept in the slot so the ioctl is made
    // only when it changes.
    int32_t timeout = command->timeout > 0 ? command->timeout * 100 : 60000;
    if (timeout != slot->timeout) {
        ioctl(slot->descriptor, SG_SET_TIMEOUT, &timeout);
        slot->timeout = timeout;
    }

    gScsiLastResidual = 0;
    ssize_t put = write(slot->descriptor, record, size_t(writeLength));
    if (put != writeLength) {
        // A short write leaves errno unset, so EIO is recorded instead. The short read below is
        // handled the same way.
        handle->lastError = put < 0 ? errno : EIO;
        ModuleTrace(312, 1, TRACE_ALWAYS, "Scsi write failed: %s", strerror(handle->lastError));
        return kFailed;
    }
    ssize_t got = read(slot->descriptor, record, size_t(readLength));
    // Anything shorter than a header cannot be decoded. This check also keeps got - kHeader from
    // going negative in the copy below.
    if (got < kHeader) {
        handle->lastError = got < 0 ? errno : EIO;
        ModuleTrace(313, 1, TRACE_ALWAYS, "Scsi read: %s", strerror(handle->lastError));
        return kFailed;
    }
    memcpy(&header, record, kHeader);
    if (dir == SCSI_DIR_IN && data > 0) {
        /* Only what the driver returned is copied. */
        size_t n = size_t(got - kHeader) < size_t(data) ? size_t(got - kHeader) : size_t(data);
        memcpy(command->data, record + kHeader, n);
        // With 512 bytes asked for and 500 returned, the residual is 12.
        gScsiLastResidual = data - int32_t(n);
    }

    switch (header.result) {
    case 0:
        // target_status is shifted like masked_status in the SG_IO transport, so it is doubled
        // too.
        command->status = int32_t(header.target_status) * 2;
        if (command->status == 0)
            return 0;
        // A check condition counts as carried out only when it brings usable sense; without it,
        // control falls to the unexpected-status failure.
        if (command->status == 2 && validSense(header.sense_buffer)) {
            memcpy(command->sense, header.sense_buffer, sizeof header.sense_buffer);
            return 0;
        }
        if (command->status == 8) {
            ModuleTrace(314, 0, TRACE_LIBNORMAL, "Return status 8 for success");
            return 0;
        }
        ModuleTrace(315, 1, TRACE_ALWAYS, "Unexpected target status %ld", long(command->status));
        return kFailed;
    case EIO:
        // The driver can report EIO for a command the device answered with sense. That is turned
        // into a check condition, and only an EIO without sense is a transport failure.
        if (validSense(header.sense_buffer)) {
            memcpy(command->sense, header.sense_buffer, sizeof header.sense_buffer);
            command->status = 2;
            return 0;
        }
        handle->lastError = EIO;
        return kFailed;
    // A busy driver is presented as SCSI status 8, so callers handle it like a busy device.
    case EBUSY:
        command->status = 8;
        ModuleTrace(316, 0, TRACE_LIBNORMAL, "Scsi command failed: %s", strerror(EBUSY));
        return 0;
    default:
        handle->lastError = header.result;
        ModuleTrace(317, 1, TRACE_ALWAYS, "Scsi command failed: %s", strerror(header.result));
        return kFailed;
    }
}

// Cases that break out share the good status set at the end; the others return what their helper
// reports. The descriptor here is the system's own, not a slot index.
int32_t ScsiTapeEmulationTransport(ScsiFdO* handle, ScsiCmdO* command) {
    if (handle->descriptor < 0 || !commandFits(command)) {
        handle->lastError = EBADF;
        return kFailed;
    }
    const uint8_t* cdb = command->cdb;
    switch (cdb[0]) {
    case 0x01:
        if (mtOp(handle, MTREW, 1) != 0)
            return mtFailed(handle, 360, "Failed to Rewind: %s");
        break;
    case 0x08:
        return tapeRead(handle, command);
    case 0x0A:
        return tapeWrite(handle, command);
    case 0x10:
        ModuleTrace(361, 0, TRACE_LIBNORMAL, "Write %ld Filemark(s) (EMULATED)", long(cdb24(cdb)));
        if (mtOp(handle, MTWEOF, cdb24(cdb)) != 0)
            return mtFailed(handle, 362, "Failed to Write filemarks: %s");
        break;
    case 0x11:
        return tapeSpace(handle, command);
    case 0x15: {
        // Only the plain 12-byte MODE SELECT, a 4-byte header and one 8-byte block descriptor, is
        // emulated. One with flags in byte 1 or another length, such as the 28-byte compression
        // page, is passed through.
        if (cdb[1] != 0 || cdb24(cdb) != 12 || command->dataLength < 12)
            return ScsiPassThroughCommand(handle, command);
        const uint8_t* p = dataOf(command);
        // Bytes 9 to 11 are the block length in the descriptor: 01 23 45 gives 0x12345. The length
        // check above guarantees that these bytes exist.
        int32_t size = (int32_t(p[9]) << 16) | (int32_t(p[10]) << 8) | p[11];
        ModuleTrace(363, 0, TRACE_LIBNORMAL, "Set Block Size to %ld (EMULATED)", long(size));
        if (mtOp(handle, MTSETBLK, size) != 0)
            return mtFailed(handle, 364, "Failed to set block size: %s");
        break;
    }
    case 0x1B:
        // A nonzero byte 4 asks for a load, which needs the rewind and re-open handling of
        // tapeLoad; zero unloads through the driver.
        if (cdb[4] != 0)
            return tapeLoad(handle, command);
        if (mtOp(handle, MTUNLOAD, 1) != 0)
            return mtFailed(handle, 365, "Failed to UNLOAD drive: %s");
        break;
    case 0x1E:
        if (mtOp(handle, cdb[4] != 0 ? MTLOCK : MTUNLOCK, 1) != 0)
            return mtFailed(handle, 366, "Failed to ALLOW/PREVENT drive: %s");
        break;
    default:
        return ScsiPassThroughCommand(handle, command);
    }
    command->status = 0;
    return 0;
}

// Also called directly by tapeLoad and for the MODE SELECTs that are not emulated, so it does its
// own checks. The sense is cleared first, so old bytes cannot be read as this command's answer.
int32_t ScsiPassThroughCommand(ScsiFdO* handle, ScsiCmdO* command) {
    ModuleTrace(370, 0, TRACE_LIBNORMAL, "Unemulated command 0x%x", unsigned(command->cdb[0]));
    memset(command->sense, 0, SCSI_SENSE_LENGTH);
    if (!commandFits(command)) {
        handle->lastError = EINVAL;
        return kFailed;
    }
    const int32_t dir = command->direction;
    uint32_t inLength = isOut(dir) ? uint32_t(command->dataLength) : 0;
    // The device-to-host room is at least 16 bytes even for commands without incoming data,
    // because a failed command's sense is returned there.
    uint32_t outLength = 16;
    if (isIn(dir) && uint32_t(command->dataLength) > outLength)
        outLength = uint32_t(command->dataLength);
    uint32_t request = uint32_t(command->cdbLength) + inLength;
    // Request and answer share the area after the 8 length bytes, so it must hold the larger. A
    // 6-byte CDB with 12 bytes out needs 18, more than the minimum answer of 16, giving 8 + 18 =
    // 26.
    uint8_t* buffer = grow(gPassThrough, 8 + (outLength > request ? outLength : request));
    memcpy(buffer, &inLength, 4);
    memcpy(buffer + 4, &outLength, 4);
    memcpy(buffer + 8, command->cdb, size_t(command->cdbLength));
    if (inLength > 0)
        memcpy(buffer + 8 + command->cdbLength, dataOf(command), inLength);
    // This ioctl gives no transfer count, so the residual stays 0 for pass-through commands.
    gScsiLastResidual = 0;
    if (ioctl(handle->descriptor, SCSI_IOCTL_SEND_COMMAND, buffer) == 0) {
        command->status = 0;
        if (isIn(dir) && command->dataLength > 0)
            memcpy(dataOf(command), buffer + 8, size_t(command->dataLength));
        return 0;
    }
    // errno is kept before later calls can change it.
    int error = errno;
    // If the ioctl put no answer in the buffer, the CDB is still here. An opcode such as 0x15
    // masks to 0x10, so it is not taken for sense and the error path follows.
    if (validSense(buffer + 8)) {
        memcpy(command->sense, buffer + 8, 16);
        command->status = 2;
        return 0;
    }
    handle->lastError = error;
    ModuleTrace(371, 1, TRACE_ALWAYS, "Scsi command failed [%x]: %s", unsigned(buffer[8]), strerror(error));
    return kFailed;
}

} // extern "C"
