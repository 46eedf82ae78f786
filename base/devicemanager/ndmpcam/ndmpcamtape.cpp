/*
 * ndmpcamtape - the SCSI tape commands of a tape on an NDMP server, carried out with NDMP
 * TAPE requests and reported back as SCSI status and sense, so that the SCSI tape driver
 * sees an ordinary drive. Two transports: ScsiCamCmdTapeV2 for servers below NDMP 4 and
 * ScsiCamCmdTapeV4 for 4 and later; they differ in the lazy open, in how a file mark met
 * by a read is passed and in the trace labels.
 *
 * Sense is written in fixed format: byte 0 0x70; byte 2 flags (0x80 file mark, 0x40 end of
 * medium, 0x20 incorrect length) and key; bytes 3-6 information, big-endian; byte 12 the
 * additional sense code. Counts in CDB bytes 2-4 are 24-bit big-endian (signed for SPACE).
 *
 * Commands carried here: REWIND, READ(6), WRITE(6), WRITE FILEMARKS(6), SPACE(6), MODE
 * SELECT(6) and MODE SENSE(6) of the 12-byte block-descriptor form, LOAD/UNLOAD. Every
 * other command goes to the drive through ScsiCamCmdGeneric.
 */
#include <string.h>

#include "core/objbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "ndmpcamint.h"

// Turns tape CDBs into NDMP requests. Both transports enter tapeCommand, which finds the entry,
// opens the tape if need be and picks a handler by opcode. A handler makes its request, then sets
// status 0 or has mapError turn the last NDMP error into sense; a return of 0 therefore means the
// command was answered, not that it succeeded. The handlers work together through the entry:
// bAtMark makes the next read test for blank tape, bWritten corrects the count of file marks, and
// lFixedBlockSize limits the length of reads and writes.
HV_TRACE_MODULE("CAMNDMP")

using hv::ScopedObject;
using ndmpcam::Entry;
using ndmpcam::SetSense;

namespace {

constexpr uint32_t kInvalidFileNumber = 0xFFFFFFFFu;

// The texts serve the trace alone. Both tables below are filled by position, so a new member needs
// its text at the same place in each.
struct Labels {
    const char* rewind;
    const char* read;
    const char* write;
    const char* filemarks;
    const char* load;
    const char* unload;
};

const Labels kV2 = {"V2 Rewind", "V2 Read", "V2 Write", "V2 Write Filemarks", "Load", "V2 Unload"};
const Labels kV4 = {"Rewind", "Read", "Write", "V4 Write Filemarks", "Load", "Unload"};

// Bytes 00 01 02 give 258.
uint32_t count24(const ScsiCmdO* c) {
    return uint32_t(c->cdb[2]) << 16 | uint32_t(c->cdb[3]) << 8 | c->cdb[4];
}

int32_t signed24(const ScsiCmdO* c) {
    uint32_t v = count24(c);
    // Bit 23 is the sign: FF FF FE is 16777214, less 16777216 gives -2, two steps backward.
    return (v & 0x800000u) ? int32_t(v) - 0x1000000 : int32_t(v);
}

uint8_t* dataOf(ScsiCmdO* c) {
    if (c->data == nullptr)
        return nullptr;
    // In the headroom directions the payload starts SCSI_HEADROOM bytes into the buffer, so
    // handlers must take the data address from here and not from c->data.
    bool headroom = c->direction == SCSI_DIR_OUT_HEADROOM || c->direction == SCSI_DIR_IN_HEADROOM;
    return static_cast<uint8_t*>(c->data) + (headroom ? SCSI_HEADROOM : 0);
}

/* mapError - the tape's last NDMP error as sense; 257 when it has no SCSI meaning */
int32_t mapError(const Entry& e, ScsiCmdO* c) {
    // This reads the channel's last error, so it must be called before another NDMP request is
    // made. Errors 12 and 13 become a flag with sense key 0; a number not listed leaves the
    // command's status untouched.
    switch (NdmpTapeLastError(e.oNdmpChannel)) {
    case 1:
    case 9:
    case 11:
        SetSense(c, 0x05);
        return 0;
    case 6:
        SetSense(c, 0x02);
        return 0;
    case 7:
        SetSense(c, 0x03);
        return 0;
    case 10:
        SetSense(c, 0x02, 0x3A);
        return 0;
    case 12:
        SetSense(c, 0x80);
        return 0;
    case 13:
        SetSense(c, 0x40);
        return 0;
    default:
        return 257;
    }
}

void traceState(const Entry& e, const char* label) {
    NdmpCamTraceTapeState(nullptr, e.oNdmpChannel, label);
}

bool closedFor(const Entry& e, bool v4) {
    // From version 4 only an NDMP TAPE open counts; below it an NDMP SCSI open is enough.
    return v4 ? !e.bOpened : !e.bOpened && !e.bScsiOpen;
}

/* lazyOpen - open a tape that a check or reopen left closed; false when it stays closed */
bool lazyOpen(Entry& e, bool v4) {
    // With bExtraFilemarks nothing is opened here, and the answer is simply the state the entry is
    // already in.
    if (!e.bExtraFilemarks && closedFor(e, v4)) {
        if (!v4) {
            // The first open that succeeds ends the chain: raw where the drive has it, then write,
            // then read. Error 10, which mapError reports as no medium, skips the read attempt.
            if (!(e.bHasRawOpen && ndmpcam::OpenTape(e, e.lRawMode, "Open")) &&
                !ndmpcam::OpenTape(e, NDMP_TAPE_WRITE_MODE, "Open") &&
                NdmpTapeLastError(e.oNdmpChannel) != 10)
                ndmpcam::OpenTape(e, NDMP_TAPE_READ_MODE, "Open");
        } else if (!ndmpcam::OpenTape(e, NDMP_TAPE_WRITE_MODE, "Open")) {
            // The error is that of the write open just refused. Error 10 leads straight to raw
            // mode; after another error read mode is tried first and raw mode last.
            if (NdmpTapeLastError(e.oNdmpChannel) == 10)
                ndmpcam::OpenTape(e, NDMP_TAPE_RAW_MODE, "Open");
            else if (!ndmpcam::OpenTape(e, NDMP_TAPE_READ_MODE, "Open"))
                ndmpcam::OpenTape(e, NDMP_TAPE_RAW_MODE, "Open");
        }
    }
    return !closedFor(e, v4);
}

int32_t rewind(Entry& e, ScsiCmdO* c, const Labels& l) {
    int32_t result = 0;
    if (NdmpTapeRewind(e.oNdmpChannel)) {
        // This makes the next read run blankTest first.
        e.bAtMark = 1;
        c->status = 0;
    } else {
        result = mapError(e, c);
    }
    traceState(e, l.rewind);
    return result;
}

/* readFilemark - a version 2 read met a file mark: pass it as the server needs */
int32_t readFilemark(ScsiFdO* handle, Entry& e, ScsiCmdO* c) {
    // The reopen comes before the spacing below, which needs an open tape. With bExtraFilemarks
    // only read mode is tried; otherwise write comes first, and read follows unless the error was
    // 10.
    if (e.bNeedReopenOnError) {
        ndmpcam::CloseTape(e);
        bool open = e.bExtraFilemarks ? ndmpcam::OpenTape(e, NDMP_TAPE_READ_MODE, "Reopen")
                                      : ndmpcam::OpenTape(e, NDMP_TAPE_WRITE_MODE, "Reopen") ||
                                            (NdmpTapeLastError(e.oNdmpChannel) != 10 &&
                                             ndmpcam::OpenTape(e, NDMP_TAPE_READ_MODE, "Reopen"));
        if (!open)
            return mapError(e, c);
    }
    if (e.bDoesNotPassFM) {
        if (!NdmpTapeSpaceFileMarks(e.oNdmpChannel, 1))
            return mapError(e, c);
        // A residue of 1 from a space of one mark means the tape did not move, so the read ends in
        // sense key 3 instead of a file mark.
        if (NdmpTapeResidue(e.oNdmpChannel) == 1) {
            SetSense(c, 0x03);
            return 0;
        }
    }
    (void)handle;
    SetSense(c, 0x80);
    return 0;
}

/* blankTest - at a mark, a space of one block tells blank tape; true when the read is answered */
bool blankTest(ScsiFdO* handle, ScsiCmdO* c) {
    // The probe goes straight to ScsiCamCmdGeneric; through the tape transport it would end in
    // spaceBlocks and change bAtMark. Byte 1 is left 0, which asks for blocks.
    ScsiCmdO t{};
    t.cdbLength = 6;
    t.cdb[0] = 0x11;
    t.cdb[4] = 1;
    t.direction = SCSI_DIR_NONE;
    t.timeout = 900;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Space forward a block to test for LEOM");
    int32_t carried = ScsiCamCmdGeneric(handle, &t);
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Status %ld sense %x", long(t.status), unsigned(t.sense[2]));
    if (carried != 0)
        return false;
    // Sense key 8 is SCSI's blank check. The probe's sense becomes the answer to the read, and no
    // data is asked for.
    if (t.status == 2 && (t.sense[2] & 0x0F) == 8) {
        c->status = 2;
        memcpy(c->sense, t.sense, SCSI_SENSE_LENGTH);
        return true;
    }
    /* A refused space moved nothing: there is nothing to go back over. */
    if (t.status == 2 && (t.sense[2] & 0x0F) == 5)
        return false;
    ScsiCmdO back{};
    back.cdbLength = 6;
    back.cdb[0] = 0x11;
    // If the step ran over a file mark, the way back is one mark; otherwise it is one block. The
    // count FF FF FF is -1. Without this the read would miss the first block.
    back.cdb[1] = (t.sense[2] & 0x80) ? 1 : 0;
    back.cdb[2] = back.cdb[3] = back.cdb[4] = 0xFF;
    back.direction = SCSI_DIR_NONE;
    back.timeout = 900;
    ScsiCamCmdGeneric(handle, &back);
    return false;
}

int32_t read6(ScsiFdO* handle, Entry& e, ScsiCmdO* c, bool v4, const Labels& l) {
    // In fixed mode one command carries exactly one block: after a MODE SELECT of 512, a transfer
    // of 1024 bytes is refused with key 5.
    if (e.lFixedBlockSize != 0 && e.lFixedBlockSize != c->dataLength) {
        SetSense(c, 0x05);
        return 0;
    }
    if (e.bAtMark && blankTest(handle, c))
        return 0;
    int32_t got = 0;
    int32_t result = 0;
    if (!NdmpTapeRead(&got, e.oNdmpChannel, dataOf(c), c->dataLength)) {
        result = mapError(e, c);
    } else {
        e.bAtMark = 0;
        // A full read is tested first; after that the special count stands for a file mark, and
        // what is left is a short block.
        if (got == c->dataLength) {
            c->status = 0;
        } else if (got == NDMP_TAPE_READ_EOF_COUNT) {
            if (v4) {
                // The mark is stepped over here, so the next read starts in the following file.
                NdmpTapeSpaceFileMarks(e.oNdmpChannel, 1);
                SetSense(c, 0x80);
            } else {
                result = readFilemark(handle, e, c);
            }
        } else {
            uint32_t residue = uint32_t(c->dataLength - got);
            // Fixed-form reads give the residue in blocks. For 64 blocks in 32768 bytes the size
            // is 512; with 10240 bytes read, 22528 are missing and the residue is 44. The zero
            // tests keep both divisions defined.
            if (c->cdb[1] != 0) {
                uint32_t blocks = count24(c);
                uint32_t size = blocks != 0 ? uint32_t(c->dataLength) / blocks : 0;
                residue = size != 0 ? residue / size : 0;
            }
            SetSense(c, 0x20, 0, residue);
        }
    }
    traceState(e, l.read);
    return result;
}

int32_t write6(ScsiFdO* handle, Entry& e, ScsiCmdO* c, const Labels& l) {
    if (e.lFixedBlockSize != 0 && e.lFixedBlockSize != c->dataLength) {
        SetSense(c, 0x05);
        return 0;
    }
    if (e.bExtraFilemarks)
        NdmpCamCheckTape(handle, 1);
    int32_t put = 0;
    int32_t result = 0;
    if (!NdmpTapeWrite(&put, e.oNdmpChannel, dataOf(c), c->dataLength)) {
        result = mapError(e, c);
    } else {
        e.bAtMark = 0;
        // writeFilemarks needs this to know that the server will add a mark of its own.
        e.bWritten = 1;
        c->status = 0;
        // A write that took fewer bytes than asked counts as not carried, although the status is
        // 0.
        result = put == c->dataLength ? 0 : 257;
    }
    traceState(e, l.write);
    return result;
}

int32_t writeFilemarks(ScsiFdO* handle, Entry& e, ScsiCmdO* c, bool v4, const Labels& l) {
    uint32_t n = count24(c);
    int32_t result = 0;
    // A count of 0 sends nothing and is reported as not carried.
    if (n == 0) {
        result = 257;
    } else if (!e.bExtraFilemarks) {
        if (NdmpTapeWriteFileMarks(e.oNdmpChannel, n)) {
            e.bAtMark = 1;
            c->status = 0;
        } else {
            result = mapError(e, c);
        }
    } else if (!NdmpCamCheckTape(handle, 1)) {
        result = mapError(e, c);
    } else {
        /* The server writes one mark itself when the written tape is closed. */
        uint32_t own = e.bWritten ? n - 1 : n;
        // After data, a count of 2 sends one mark and leaves the other to the close; a count of 1
        // makes own 0 and sends no request.
        if (own > 0 && !NdmpTapeWriteFileMarks(e.oNdmpChannel, own)) {
            result = mapError(e, c);
        } else {
            // In version 4 the mark is noted even if the check for reading below fails; version 2
            // notes it only when that check succeeds.
            if (v4)
                e.bAtMark = 1;
            if (NdmpCamCheckTape(handle, 0)) {
                e.bAtMark = 1;
                c->status = 0;
            } else {
                result = mapError(e, c);
            }
        }
    }
    traceState(e, l.filemarks);
    return result;
}

/* fileAndBlock - the tape's file and block numbers (invalid file numbers as 0) */
bool fileAndBlock(const Entry& e, const char* label, uint32_t* file, uint32_t* block) {
    ScopedObject<NdmpTapeGetStateReplyO> s;
    if (!NdmpCamTraceTapeState(s.out(), e.oNdmpChannel, label) || s.p == nullptr)
        return false;
    *file = s.p->fileNum == kInvalidFileNumber ? 0 : s.p->fileNum;
    *block = s.p->blockno;
    return true;
}

int32_t spaceFilemarks(ScsiFdO* handle, Entry& e, ScsiCmdO* c) {
    if (!NdmpCamCheckTape(handle, 0))
        return 257;
    int32_t count = signed24(c);
    uint32_t f0 = 0, b0 = 0, f1 = 0, b1 = 0;
    bool ok = fileAndBlock(e, "Before Space Filemarks", &f0, &b0);
    // The call stands left of && so that the space and the second state query run even when an
    // earlier step failed.
    ok = NdmpTapeSpaceFileMarks(e.oNdmpChannel, count) && ok;
    ok = fileAndBlock(e, "After Space Filemarks", &f1, &b1) && ok;
    if (!ok)
        return mapError(e, c);
    // The unsigned difference read as signed gives the direction: from file 5 to file 3 is -2.
    int32_t moved = int32_t(f1 - f0);
    int32_t residue = NdmpTapeResidue(e.oNdmpChannel);
    // bInvalidResidue discards the server's figure in every case, bNoResidue only a 0. A count of
    // 3 that moved 2 files leaves 1; a count of -3 that moved -2 leaves -1.
    if (e.bInvalidResidue || (e.bNoResidue && residue == 0)) {
        residue = count - moved;
        ModuleTrace(__LINE__, 0, TRACE_ALWAYS,
                    "Tape does not return residue, Count %ld Moved %ld Residue %ld", long(count), long(moved),
                    long(residue));
    }
    c->status = 0;
    // SetSense replaces the status 0 set above. A shortfall going forward gets key 8 with the
    // incorrect length flag; otherwise it gets end of medium with that flag and key 0.
    if (residue != 0)
        SetSense(c, count < 1 ? 0x60 : 0x28, 0, uint32_t(residue));
    else if (count > 0)
        e.bAtMark = 1;
    return 0;
}

int32_t spaceBlocks(ScsiFdO* handle, Entry& e, ScsiCmdO* c) {
    if (!NdmpCamCheckTape(handle, 0))
        return 257;
    int32_t count = signed24(c);
    uint32_t f0 = 0, b0 = 0, f1 = 0, b1 = 0;
    bool ok = fileAndBlock(e, "Before Space Blocks", &f0, &b0);
    ok = NdmpTapeSpaceBlocks(e.oNdmpChannel, count) && ok;
    ok = fileAndBlock(e, "After Space Blocks", &f1, &b1) && ok;
    if (!ok)
        return mapError(e, c);
    int32_t residue = NdmpTapeResidue(e.oNdmpChannel);
    if (e.bInvalidResidue || (e.bNoResidue && residue == 0)) {
        // A changed file number means a mark was crossed. Going back 10 blocks from block 4 leaves
        // -10 + 4 = -6; going forward the whole count is reported. With the file number unchanged
        // the server's residue stands.
        if (f1 != f0)
            residue = count + (count < 0 ? int32_t(b0) : 0);
        ModuleTrace(__LINE__, 0, TRACE_ALWAYS,
                    "Tape does not return residue, Count %ld Before %ld Residue %ld", long(count), long(b0),
                    long(residue));
    }
    c->status = 0;
    // 0xA0 joins the file mark and incorrect length flags, with key 0.
    if (residue != 0)
        SetSense(c, 0xA0, 0, uint32_t(residue));
    else if (count > 0)
        e.bAtMark = 0;
    return 0;
}

bool blockDescriptorForm(const ScsiCmdO* c) {
    // Twelve bytes are the 4-byte mode header and one 8-byte block descriptor, whose last three
    // bytes, 9 to 11, hold the block length. Other forms go to the drive unchanged.
    return c->cdb[1] == 0 && c->cdb[2] == 0 && c->cdb[3] == 0 && c->cdb[4] == 12;
}

int32_t modeSelect(Entry& e, ScsiCmdO* c) {
    const uint8_t* p = dataOf(c);
    if (p == nullptr || c->dataLength < 12) {
        SetSense(c, 0x05, 0x1A);
        return 0;
    }
    // The size is only recorded, not sent to the drive; read6 and write6 enforce it. Bytes 00 02
    // 00 give 512, and 0 returns to variable blocks.
    e.lFixedBlockSize = int32_t(uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11]);
    c->status = 0;
    return 0;
}

int32_t modeSense(ScsiFdO* handle, Entry& e, ScsiCmdO* c, bool v4) {
    int32_t carried = ScsiCamCmdGeneric(handle, c);
    uint8_t* p = dataOf(c);
    if (carried != 0 || p == nullptr || c->dataLength < 12)
        return 0;
    // Below version 4 the reply is patched only when the status is 0; from version 4 it is patched
    // whatever the status.
    if (!v4) {
        if (c->status != 0)
            return 0;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Tape drive has %ld byte blocks",
                    long(uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11]));
    }
    // The drive was never told the block size, so its own figure is replaced by the one modeSelect
    // recorded, and the driver reads back what it set.
    p[9] = uint8_t(e.lFixedBlockSize >> 16);
    p[10] = uint8_t(e.lFixedBlockSize >> 8);
    p[11] = uint8_t(e.lFixedBlockSize);
    return 0;
}

int32_t loadUnload(ScsiFdO* handle, Entry& e, ScsiCmdO* c, const Labels& l) {
    int32_t result = 0;
    if (c->cdb[4] != 0) {
        result = ScsiCamCmdGeneric(handle, c);
        // Once the drive has loaded, the earlier NDMP open is closed, the tape is checked for
        // reading and then rewound, so that a successful load ends at the start with bAtMark set.
        // A load the drive refused keeps the drive's own sense.
        if (result == 0 && c->status == 0) {
            ndmpcam::CloseTape(e);
            if (NdmpCamCheckTape(handle, 0) && NdmpTapeRewind(e.oNdmpChannel))
                e.bAtMark = 1;
            else
                result = mapError(e, c);
        }
        traceState(e, l.load);
    } else {
        if (NdmpTapeUnload(e.oNdmpChannel))
            c->status = 0;
        else
            result = mapError(e, c);
        traceState(e, l.unload);
    }
    return result;
}

int32_t tapeCommand(ScsiFdO* handle, ScsiCmdO* c, bool v4) {
    Entry* e = ndmpcam::EntryOf(handle);
    if (e == nullptr || c == nullptr) {
        if (!v4)
            ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Invalid handle %ld",
                        long(handle != nullptr ? handle->descriptor : -1));
        return 257;
    }
    // This comes before the opcode is looked at, so even commands passed through to the drive need
    // an open tape; otherwise they are answered with key 2.
    if (!lazyOpen(*e, v4)) {
        SetSense(c, 0x02, 0x04);
        return 0;
    }
    const Labels& l = v4 ? kV4 : kV2;
    switch (c->cdb[0]) {
    case 0x01:
        return rewind(*e, c, l);
    case 0x08:
        return read6(handle, *e, c, v4, l);
    case 0x0A:
        return write6(handle, *e, c, l);
    case 0x10:
        return writeFilemarks(handle, *e, c, v4, l);
    case 0x11:
        return (c->cdb[1] & 7) == 1 ? spaceFilemarks(handle, *e, c) : spaceBlocks(handle, *e, c);
    case 0x15:
        // A form not handled here leaves the switch and reaches the pass-through at the end.
        if (blockDescriptorForm(c))
            return modeSelect(*e, c);
        break;
    case 0x1A:
        if (blockDescriptorForm(c))
            return modeSense(handle, *e, c, v4);
        break;
    case 0x1B:
        return loadUnload(handle, *e, c, l);
    default:
        break;
    }
    return ScsiCamCmdGeneric(handle, c);
}

} // namespace

extern "C" {

// Passing false lets an NDMP SCSI open count as open and sends file marks met by a read through
// readFilemark.
int32_t ScsiCamCmdTapeV2(ScsiFdO* handle, ScsiCmdO* command) {
    return tapeCommand(handle, command, false);
}

int32_t ScsiCamCmdTapeV4(ScsiFdO* handle, ScsiCmdO* command) {
    return tapeCommand(handle, command, true);
}

} // extern "C"
