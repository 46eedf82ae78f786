/*
 * NAME
 *      sys - system helpers: machine name, sleeping, environment, unit strings,
 *      file-size limits, file status objects and disk space
 *
 * DESCRIPTION
 *      Thin wrappers over the operating system for the rest of the core. Process-wide
 *      state is one word: the cached local machine name (a default-pool string, empty
 *      until first asked). The default-locale word is never set, so SysIsDefaultLocale
 *      always answers 1.
 *
 *      The machine name is validated before it is cached: a name the configuration gets
 *      wrong is not remembered, so each call tries again and answers null meanwhile.
 *
 *      SYS_STAT objects (magic 0xc8550014) carry a SysStatT body; the file layer's
 *      FileStat / FileStatHandle fill it (see sys.h for the field table).
 *
 * DIAGNOSTICS
 *      A failing file-system statistics call is traced at level ALWAYS. Environment reads
 *      never fail beyond "not set".
 */
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/utsname.h>

#include <string>

#include "core/cfg.h"
#include "core/context.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "modules.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("SYSTEM")

namespace {

char* gMachineName = nullptr; /* cached local machine name, default pool; null or "" = not cached */

/* Environment values read as integers are cut to this many bytes first. */
constexpr int32_t kEnvIntegerBytes = 80;

constexpr int64_t kKbytesFrom = 10240;    /* below: shown in bytes */
constexpr int64_t kMbytesFrom = 10485760; /* below: shown in KiB; 10 MiB and up in MiB */

/* poolCopy - a default-pool copy of text, or null when memory cannot be had */
char* poolCopy(const char* text, size_t length) {
    char* copy = static_cast<char*>(MemAllocateFromPool(int64_t(length) + 1, MemGetDefaultPoolId()));
    if (copy != nullptr)
        memcpy(copy, text, length); /* the block is zero-filled: the terminator is there */
    return copy;
}

/* configuredMachineName - the machine name the configuration gives, hostName when none */
std::string configuredMachineName(const std::string& hostName) {
    char* configured = nullptr;
    CfgGetString(&configured, "configure.cfg", "Machine", "Name", hostName.c_str());
    std::string name = configured != nullptr ? configured : "";
    MemFree(&configured);
    return name;
}

/* unitString - "<number> <unit>" for a byte count, in bytes, KiB or MiB rounded up */
int32_t unitString(char** out, int64_t bytes, const char* const words[3]) {
    if (out == nullptr)
        return 0;
    int64_t number = bytes;
    const char* word = words[0];
    if (bytes >= kMbytesFrom) {
        number = (bytes + 1048575) / 1048576;
        word = words[2];
    } else if (bytes >= kKbytesFrom) {
        number = (bytes + 1023) / 1024;
        word = words[1];
    }
    char text[64];
    int length = snprintf(text, sizeof text, "%" PRId64 " %s", number, word);
    if (length < 0)
        return 0;
    *out = poolCopy(text, size_t(length));
    return *out != nullptr ? 1 : 0;
}

/* The unit words; locale texts 734-736 (64-bit form) and 737-739 (32-bit form) replace
   these once the locale catalogues exist. */
const char* const kUnitWords64[3] = {"bytes", "Kbytes", "Mbytes"};
const char* const kUnitWords32[3] = {"bytes", "Kbytes", "Mbytes"};

int32_t raiseFileSizeLimit() {
    struct rlimit limit;
    limit.rlim_cur = RLIM_INFINITY;
    limit.rlim_max = RLIM_INFINITY;
    return setrlimit(RLIMIT_FSIZE, &limit);
}

/* newStatObject - a fresh SYS_STAT from the default pool, or null */
SysStatT* newStatObject() {
    SysStatT* stat = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&stat), int32_t(sizeof(SysStatT)), SYS_STAT_MAGIC,
                           SYS_STAT_FORMAT, nullptr, MemGetDefaultPoolId()))
        return nullptr;
    return stat;
}

/* statInto - runs a status call into a new SYS_STAT and hands it over on success */
template <typename Fill> int32_t statInto(SysStatT** out, Fill fill) {
    SysStatT* stat = newStatObject();
    if (stat == nullptr)
        return 0;
    if (!fill(stat)) {
        int saved = errno; /* the caller may still want the status call's error */
        ObjReleaseInternal(reinterpret_cast<void**>(&stat));
        errno = saved;
        return 0;
    }
    *out = stat;
    return 1;
}

} // namespace

static_assert(sizeof(SysStatT) == 64, "SYS_STAT body must match its format");

extern "C" {

int32_t SysInitialize(void) {
    return 1;
}

int32_t SysInitializeThread(HvContextT*) {
    return 1;
}

void SysReleaseThread(HvContextT* context) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "SysReleaseThread(%p)", static_cast<void*>(context));
    if (context != nullptr)
        MemFree(&context->system.ownedString);
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "exiting SysReleaseThread(%p)", static_cast<void*>(context));
}

const char* SysLocalMachineName(void) {
    if (gMachineName != nullptr && gMachineName[0] != '\0')
        return gMachineName;
    ModuleTrace(3, 0, TRACE_LIBVERBOSE, "Get machine name");
    struct utsname system;
    std::string hostName;
    if (uname(&system) == 0)
        hostName.assign(system.nodename, strnlen(system.nodename, SYS_MACHINE_NAME_MAX));
    std::string name = configuredMachineName(hostName);
    if (!SysValidMachineName(name.c_str()))
        return nullptr;
    SysSetLocalMachineName(name.c_str());
    return gMachineName;
}

int32_t SysSetLocalMachineName(const char* name) {
    if (name == nullptr)
        return 0;
    char* copy = poolCopy(name, strlen(name));
    if (copy == nullptr)
        return 0;
    MemFree(&gMachineName);
    gMachineName = copy;
    return 1;
}

int32_t SysValidMachineName(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return 0;
    const char* p = name;
    int32_t weight = 0;
    while (int32_t character = StrGetChar(&p)) {
        if (character < 32)
            return 0;
        weight += character <= 255 ? 1 : 2;
        if (weight > SYS_MACHINE_NAME_MAX)
            return 0;
    }
    return 1;
}

int32_t SysSleep(int32_t seconds) {
    struct timeval timeout;
    timeout.tv_sec = seconds > 0 ? seconds : 0;
    timeout.tv_usec = 0;
    /* A signal ends the wait early; callers take that as the end of the sleep. */
    return select(0, nullptr, nullptr, nullptr, &timeout) >= 0 ? 1 : 0;
}

int32_t SysSetEnvString(const char* name, const char* value) {
    if (name == nullptr)
        return 0;
    /* setenv keeps its own copy of "name=value" in the environment, which owns it from
       then on; replacing a value leaves nothing for this module to free. */
    return setenv(name, value != nullptr ? value : "", 1) == 0 ? 1 : 0;
}

int32_t SysSetEnvInteger(const char* name, int32_t value) {
    char text[24];
    snprintf(text, sizeof text, "%ld", long(value));
    return SysSetEnvString(name, text);
}

int32_t SysGetEnvString(char** out, const char* name) {
    if (out == nullptr || name == nullptr)
        return 0;
    const char* value = getenv(name);
    if (value == nullptr)
        return 0;
    *out = poolCopy(value, strlen(value));
    return *out != nullptr ? 1 : 0;
}

int32_t SysGetEnvStringIntoBuffer(const char* name, char* buffer, int32_t size) {
    if (name == nullptr || name[0] == '\0')
        return -1;
    const char* value = getenv(name);
    if (value == nullptr)
        return -1;
    size_t length = strlen(value);
    if (buffer != nullptr && size > 0) {
        size_t copied = length < size_t(size) ? length : size_t(size) - 1;
        memcpy(buffer, value, copied);
        buffer[copied] = '\0';
    }
    return length + 1 > size_t(INT32_MAX) ? INT32_MAX : int32_t(length + 1);
}

int32_t SysGetEnvInteger(int32_t* out, const char* name) {
    char text[kEnvIntegerBytes];
    if (SysGetEnvStringIntoBuffer(name, text, kEnvIntegerBytes) < 0)
        return 0;
    int32_t value = 0;
    if (!StrToInteger(text, &value))
        value = 0;
    if (out != nullptr)
        *out = value;
    return 1;
}

int32_t SysGetEnvBoolean(int32_t* out, const char* name) {
    if (name == nullptr)
        return 0;
    const char* value = getenv(name);
    if (value == nullptr)
        return 0;
    if (out != nullptr)
        *out = strcasecmp(value, "TRUE") == 0 ? 1 : 0;
    return 1;
}

int32_t SysConvertToMegs(int64_t bytes) {
    return int32_t(bytes >> 20);
}

int32_t SysInt64ToUnitString(char** out, int64_t bytes) {
    return unitString(out, bytes, kUnitWords64);
}

int32_t SysIntegerToUnitString(char** out, int32_t bytes) {
    return unitString(out, bytes, kUnitWords32);
}

int64_t SysUnpackInt64(const void* bytes) {
    if (bytes == nullptr)
        return 0;
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | b[i];
    return int64_t(value);
}

int32_t SysMaxFileLimit(void) {
    ModuleTrace(4, 0, TRACE_NORMAL, "Unlimiting file size limit");
    umask(0);
    return raiseFileSizeLimit() == 0 ? 1 : 0;
}

int32_t SysSetLimits(void) {
    return raiseFileSizeLimit();
}

int32_t SysStat(const char* path, SysStatT** out, int32_t follow) {
    if (out == nullptr)
        return FileStat(nullptr, path, follow);
    return statInto(out, [&](SysStatT* stat) { return FileStat(stat, path, follow); });
}

int32_t SysStatHandle(SysStatT** out, int32_t descriptor) {
    if (out == nullptr)
        return 0;
    return statInto(out, [&](SysStatT* stat) { return FileStatHandle(stat, descriptor); });
}

int32_t SysGetDiskFreeSpace(int64_t* freeBytes, int32_t* percentFree, const char* path) {
    struct statvfs fs;
    int result;
    do
        result = path != nullptr ? statvfs(path, &fs) : -1;
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        int saved = path != nullptr ? errno : EFAULT;
        ModuleTrace(5, saved, TRACE_ALWAYS, "SysGetDiskFreeSpace(): failed to statvfs %s",
                    path != nullptr ? path : "(null)");
        errno = saved;
        return 0;
    }
    uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    if (freeBytes != nullptr)
        *freeBytes = int64_t(uint64_t(fs.f_bfree) * unit);
    if (percentFree != nullptr) {
        /* Free blocks over one hundredth of the total. A file system of fewer than 100
           blocks has no whole hundredth: there the exact ratio is taken instead. */
        uint64_t hundredth = fs.f_blocks / 100;
        if (hundredth != 0)
            *percentFree = int32_t(uint64_t(fs.f_bfree) / hundredth);
        else
            *percentFree = fs.f_blocks != 0 ? int32_t(uint64_t(fs.f_bfree) * 100 / fs.f_blocks) : 0;
    }
    return 1;
}

int32_t SysSetLocale(void) {
    return 0;
}

int32_t SysIsDefaultLocale(void) {
    return 1;
}

} // extern "C"
