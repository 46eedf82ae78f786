/*
 * NAME
 *      ipc - System V IPC keys of the process manager's segments
 *
 * DESCRIPTION
 *      The key is index << 24 | (device & 0xff) << 16 | (inode & 0xffff) of the process
 *      manager's program file, the rule of the system library's ftok, so that keys agree
 *      with what ipcs shows and with any tool that uses ftok on the same file. The path is
 *      kept once it was found; a failed look-up is tried again on the next call, so a
 *      process that starts before its configuration is written still finds it later.
 *
 * DIAGNOSTICS
 *      "Invalid programs file?" when programs.cfg names no program file; "Failed to get
 *      IPC key (%x,%x)" when the file cannot be examined.
 */
#include "core/ipc.h"

#include <string>

#include "core/cfg.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/pathwrappers.h"
#include "core/sys.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("IPC")

namespace {

const char kProgramsFile[] = "programs.cfg";
const char kProcessManagerStanza[] = "Process Manager";
const char kUnixKey[] = "unix";

/* The program file's full path, once found. */
std::string& keptPath() {
    static std::string path;
    return path;
}

/* lookUpPath - the configured program file under the home directory; false when none is set */
bool lookUpPath() {
    if (!keptPath().empty())
        return true;
    char* relative = nullptr;
    CfgGetString(&relative, kProgramsFile, kProcessManagerStanza, kUnixKey, "");
    char* full = nullptr;
    if (relative != nullptr && relative[0] != '\0')
        full = PathHomeBuild(relative, static_cast<const char*>(nullptr));
    MemFree(&relative);
    if (full == nullptr)
        return false;
    keptPath() = full;
    MemFree(&full);
    return true;
}

} // namespace

extern "C" {

/* IpcGetKey - the key of the index for the process manager's program file */
int32_t IpcGetKey(int32_t* out, int32_t index) {
    if (out == nullptr || index < 0 || index > IPC_KEY_INDEX_MAX)
        return 0;
    *out = 0;
    if (!lookUpPath()) {
        ModuleTrace(1, 1, TRACE_NORMAL, "Invalid programs file?");
        return 0;
    }
    SysStatT status{};
    if (!FileStat(&status, keptPath().c_str(), 1)) {
        ModuleTrace(2, 1, TRACE_NORMAL, "Failed to get IPC key (%x,%x)", unsigned(index), unsigned(*out));
        return 0;
    }
    uint32_t key =
        uint32_t(index) << 24 | (uint32_t(status.device) & 0xffu) << 16 | (uint32_t(status.inode) & 0xffffu);
    *out = int32_t(key);
    return 1;
}

} // extern "C"
