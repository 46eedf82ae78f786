/*
 * NAME
 *      scsicmd - SCSI device handles and the execution of one command
 *
 * DESCRIPTION
 *      A new handle has descriptor -1 and no transport, so every command on it fails with
 *      257 until an open installs one, and closing it cannot touch another handle's slot.
 *      ScsiCmd traces each command in words from the lookup tables; a quiet command (the
 *      tape driver's data blocks) is traced only when it does not end GOOD.
 *
 *      Busy devices are retried one second apart for at most the command's time-out in
 *      seconds; after that the BUSY status (8) is returned to the caller.
 *
 * DIAGNOSTICS
 *      With the switch of ScsiCleanupOnDevOSFailed set, a transport failure logs message
 *      100116 with the trace history and ends the process with ProcCleanup(0).
 */
#include "scsi/scsicmd.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "core/log.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tracefile.h"
#include "hv/tracemodule.h"
#include "scsi/scsilut.h"

HV_TRACE_MODULE("SCSI")

namespace {

constexpr int32_t kLogCommandFailed = 100116;
constexpr int32_t kLogLevelWarning = 96;

int32_t gCleanupOnDevOSFailed = 0;

constexpr char kHexDigits[] = "0123456789abcdef";

/* The 256 renderings "00 " .. "ff " of HexDumpMem. */
struct HexTable {
    char text[256][4];
    HexTable() {
        for (int i = 0; i < 256; ++i) {
            text[i][0] = kHexDigits[i >> 4];
            text[i][1] = kHexDigits[i & 15];
            text[i][2] = ' ';
            text[i][3] = '\0';
        }
    }
};
const HexTable kHex;

std::string cdbText(const ScsiCmdO* command) {
    int32_t n = command->cdbLength;
    if (n < 0)
        n = 0;
    if (n > 16)
        n = 16;
    char text[3 * 16 + 1];
    HexDumpMem(command->cdb, n, text);
    return text;
}

void traceCdb(const ScsiCmdO* command) {
    ModuleTrace(10, 0, TRACE_LIBNORMAL, "CMD %s [ %s ]", ScsiLookup(command->cdb[0], 0),
                cdbText(command).c_str());
}

void traceSense(const ScsiCmdO* command) {
    const uint8_t* s = command->sense;
    ModuleTrace(11, 0, TRACE_LIBNORMAL, "CMD SENSE KEY '%s %s %s %s' [%x] - ASC %02x ASCQ %02x",
                ScsiFastLookup(s[2] & 0x0F, 3), (s[2] & 0x80) ? "FMK" : "", (s[2] & 0x40) ? "EOM" : "",
                (s[2] & 0x20) ? "ILI" : "", unsigned(s[2] & 0x0F), unsigned(s[12]), unsigned(s[13]));
    ModuleTrace(12, 0, TRACE_LIBNORMAL, "CMD SENSE INFO '%s'", ScsiLookup(s[12] * 256 + s[13], 4));
    if (s[15] & 0x80) {
        const char* what = (s[15] & 0x40) ? "Command" : "Data";
        long field = (long(s[16]) << 8) | s[17];
        if (s[15] & 0x08)
            ModuleTrace(13, 0, TRACE_LIBNORMAL, "%s at bit %ld of byte %ld is in error", what,
                        long(s[15] & 7), field);
        else
            ModuleTrace(14, 0, TRACE_LIBNORMAL, "%s at byte %ld is in error", what, field);
    }
}

/* transportFailed - the transport could not carry the command: 272, or the end of the process */
int32_t transportFailed(ScsiFdO* handle) {
    ModuleTrace(15, 1, TRACE_ALWAYS, "CMD failed: errno %ld", long(handle->lastError));
    if (gCleanupOnDevOSFailed == 1) {
        ObjStringO* history = nullptr;
        TraceDumpToString(&history, nullptr);
        LogMessageWithContext(kLogCommandFailed, kLogLevelWarning, nullptr, history,
                              "Command failed, re-initializing driver");
        ObjRelease(&history);
        ModuleTrace(16, 1, TRACE_ALWAYS, "Command failed, re-initializing driver");
        ProcCleanup(0);
    }
    return SCSI_RESULT_TRANSPORT_FAILED;
}

} // namespace

extern "C" {

ScsiFdO* ScsiCreateFdObject(const char* path, ListO* options) {
    ScsiFdO* handle = ObjNew(ScsiFdO, SCSI_FD_MAGIC, SCSI_FD_FORMAT, MemGetDefaultPoolId());
    if (handle == nullptr)
        return nullptr;
    handle->path = StrDuplicateIntoPool(path != nullptr ? path : "", MemGetDefaultPoolId());
    if (options != nullptr) {
        ObjIncRefCount(options);
        handle->options = options;
    } else {
        handle->options = ListNewFromPool(0, MemGetDefaultPoolId());
    }
    handle->command = ObjNew(ScsiCmdO, SCSI_CMD_MAGIC, SCSI_CMD_FORMAT, MemGetDefaultPoolId());
    handle->descriptor = -1;
    handle->longTimeout = 10800;
    handle->mediumTimeout = 900;
    handle->shortTimeout = 300;
    return handle;
}

int32_t ScsiSetTimeouts(ScsiFdO* handle) {
    if (handle == nullptr || !ObjCheckType(handle, SCSI_FD_MAGIC))
        return 0;
    struct {
        const char* name;
        int32_t dflt;
        int32_t* into;
    } classes[] = {{"Short Timeout", 300, &handle->shortTimeout},
                   {"Medium Timeout", 900, &handle->mediumTimeout},
                   {"Long Timeout", 10800, &handle->longTimeout}};
    for (auto& c : classes) {
        int32_t value = c.dflt;
        StnzOptionGetInteger(&value, handle->options, "SCSI", c.name, c.dflt);
        *c.into = value == 0 ? c.dflt : value;
    }
    return 1;
}

int32_t ScsiCmd(ScsiFdO* handle, int32_t quiet) {
    int32_t result = SCSI_RESULT_NO_TRANSPORT;
    if (handle != nullptr && handle->transport != nullptr && handle->command != nullptr) {
        ScsiCmdO* command = handle->command;
        int32_t busyRetries = 0;
        bool retry;
        do {
            retry = false;
            command->status = 0;
            memset(command->sense, 0, SCSI_SENSE_LENGTH);
            if (!quiet)
                traceCdb(command);
            if (handle->transport(handle, command) != 0) {
                result = transportFailed(handle);
                break;
            }
            result = command->status;
            if (!quiet)
                ModuleTrace(17, 0, TRACE_LIBNORMAL, "CMD STATUS '%s' [%x] ", ScsiLookup(command->status, 1),
                            unsigned(command->status));
            else if (command->status != 0)
                traceCdb(command);
            if (command->status == 2) {
                traceSense(command);
            } else if (command->status == 8) {
                /* A device that stays busy longer than the command may take is given up on. */
                if (busyRetries >= command->timeout) {
                    ModuleTrace(21, 1, TRACE_ALWAYS, "CMD BUSY for %ld seconds, giving up",
                                long(busyRetries));
                    break;
                }
                ++busyRetries;
                SysSleep(1);
                retry = true;
                ModuleTrace(19, 0, TRACE_LIBNORMAL, "CMD BUSY RETRY");
            } else if (command->status != 0) {
                ModuleTrace(18, 1, TRACE_ALWAYS, "Unexpected return %d from SCSI command",
                            int(command->status));
            }
        } while (retry);
    }
    if (!quiet)
        ModuleTrace(20, 0, TRACE_LIBNORMAL, "CMD RETURN VALUE %d", int(result));
    return result;
}

int32_t ScsiCleanupOnDevOSFailed(int32_t on) {
    gCleanupOnDevOSFailed = on;
    return on;
}

void HexDumpMem(const void* data, int32_t length, char* text) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    char* out = text;
    for (int32_t i = 0; i < length; ++i, out += 3)
        memcpy(out, kHex.text[bytes[i]], 3);
    *out = '\0';
}

void HexDump(const void* data, int32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < length; ++i)
        printf("%02x ", unsigned(bytes[i]));
    printf("\n");
}

const char* removePath(const char* path) {
    if (path == nullptr)
        return nullptr;
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // extern "C"
