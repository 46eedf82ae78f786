/*
 * NAME
 *      machinfo - facts about a machine of the domain and product version texts
 *
 * SYNOPSIS
 *      MachInfoFind, MachInfoGetSystemType, MachInfoIsHVServer, MachInfoGetDescription,
 *      MachInfoGetPreferredAddr, MachInfoGetContactAddr, MachInfoGetHVVersion,
 *      MachInfoGetHVVersionAndBuild, MachInfoGetHVPatchLevel, MachInfoGetRealMachine,
 *      MachInfoHVVersionMajor, MachInfoHVVersionMinor, MachInfoHVVersionMajorFromHVVersion,
 *      MachInfoHVVersionMinorFromHVVersion, MachInfoHVVersionString,
 *      MachInfoHVVersionStringFromHVVersion
 *
 * DESCRIPTION
 *      The local machine (its name equal, in any case, to SysLocalMachineName) is described
 *      by configure.cfg [Details] (Server, Description, Preferred Address, Contact Address)
 *      and version.cfg [Details] (HVVersion, HVBuildLevel). Any other machine is described by
 *      its stanza in <home>/etc/machines.dat, kept by the network manager; a machine without
 *      a stanza makes the getters fail and leaves their outputs alone.
 *
 *      machines.dat is parsed whole and kept while it stays the same file (device, inode,
 *      size, modification and change times, all to the nanosecond, and the locale's lead-byte
 *      state the text was parsed under), so a report that asks a few facts of every client
 *      reads the table once instead of once per fact. Every answer is still the file's
 *      content at the time of the call: the network manager rewrites the file as a new file
 *      renamed over it (a new inode), an append or a write in place moves the change time,
 *      and a copy is trusted only once the coarse clock, read before the file's status was
 *      taken, is a whole timestamp step past its change time, so that no later write can
 *      leave the change time as it was (a write within the same clock tick and of the same
 *      size is seen too: until the tick has passed every call reads the file again). A file
 *      that cannot be stated or read whole is looked up afresh, as it always was. One copy is
 *      kept, no larger than the parsed file; a mutex guards it.
 *
 *      A product version number is major * 1000 + minor; a version-and-build number is that
 *      times 1000 plus the build level. The version text is one static buffer: a caller that
 *      keeps the text copies it.
 *
 *      Two exchanges go to the local network manager (process 3): the details request (1318,
 *      answered by 1319; a machine not yet heard from is answered once its connection comes
 *      up or fails, so the answer is awaited for the network manager's connect time-out and
 *      a margin; its found flag says whether the machine is known) and the ping of a virtual
 *      client (1322, answered by 1323 within 30 seconds), which names the real machine
 *      carrying it.
 *
 * DIAGNOSTICS
 *      Failures are a 0 result with a trace at level ALWAYS.
 */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/machinfo.h"

#include "core/cfg.h"
#include "core/cfglocal.h"
#include "core/cfgutil.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/vapp.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("MACHINFO")

namespace {

const char kConfigureFile[] = "configure.cfg";
const char kVersionFile[] = "version.cfg";
const char kDetails[] = "Details";
const char kMachineDir[] = "etc";

const char kType[] = "Type";
const char kServer[] = "Server";
const char kDescription[] = "Description";
const char kVersion[] = "HVVersion";
const char kBuildLevel[] = "HVBuildLevel";
const char kBuildLevelPatch[] = "HVBuildlevel";
const char kPreferred[] = "Preferred Address";
const char kContact[] = "Contact Address";

constexpr int32_t kNetworkManager = 3;
constexpr int32_t kPingSeconds = 30;

char gVersionText[48]; /* the last version text formatted */

using hv::PoolString;
using Stanza = hv::ScopedStanza;
template <typename T> using Object = hv::ScopedObject<T>;

using hv::orNull;

bool isLocal(const char* machine) {
    const char* local = SysLocalMachineName();
    return machine != nullptr && local != nullptr && StrCompareNoCase(machine, local) == 0;
}

/* The bodies of both exchanges must be known before an answer can be read back. */
bool registerTemplates() {
    struct Kind {
        int32_t size;
        uint32_t magic;
        const char* format;
    };
    const Kind kinds[] = {
        {int32_t(sizeof(NmgrGetCurrentMachineDetailsRequestO)),
         NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC, NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_FORMAT},
        {int32_t(sizeof(NmgrGetCurrentMachineDetailsResponseO)),
         NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_FORMAT},
        {int32_t(sizeof(NmgrPingRequestO)), NMGR_PING_REQUEST_MAGIC, NMGR_PING_REQUEST_FORMAT},
        {int32_t(sizeof(NmgrPingResponseO)), NMGR_PING_RESPONSE_MAGIC, NMGR_PING_RESPONSE_FORMAT},
    };
    for (const Kind& kind : kinds) {
        ObjTemplateT* t = nullptr;
        if (!ObjTemplateCreateInternal(&t, kind.size, kind.magic, kind.format, nullptr))
            return false;
    }
    return true;
}

/* ---- The machine table, parsed once for each version of machines.dat ---- */

/* What tells one version of the file from another. */
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
    bool leadBytes = false; /* the locale's lead-byte state, which the parse depends on */

    bool operator==(const FileVersion& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec &&
               leadBytes == o.leadBytes;
    }
};

struct TableKey {
    std::string keyword;
    std::vector<std::optional<std::string>> values; /* an absent value as nullopt */
};

struct TableStanza {
    std::string title;
    std::vector<TableKey> keys;
};

/* The stanzas without category in file order, and where each folded title stands. */
struct MachineTable {
    bool loaded = false;
    bool settled = false; /* no later write can leave the version as it is */
    std::string path;
    FileVersion version;
    std::vector<TableStanza> stanzas;
    std::unordered_map<std::string, std::vector<size_t>> byTitle;
};

std::mutex gTableLock;
MachineTable& table() {
    static MachineTable* kept = new MachineTable; /* never destroyed: used up to exit */
    return *kept;
}

/* folded - the title with its ASCII letters in one case. Two titles that compare equal
 * without case fold alike; the comparison itself decides among those that fold alike. */
std::string folded(const char* title) {
    std::string text(title);
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - ('a' - 'A'));
    return text;
}

FileVersion versionOf(const struct stat& st) {
    FileVersion v;
    v.device = st.st_dev;
    v.inode = st.st_ino;
    v.size = st.st_size;
    v.modified = st.st_mtim;
    v.changed = st.st_ctim;
    v.leadBytes = StrIsDBCSLeadByte(0x80) != 0;
    return v;
}

/* settledBy - a write at now or later gives a change time other than changed. The step is
 * the coarsest the file system can have rounded the change time to: two seconds for a whole
 * second, else the largest power of ten that divides its nanoseconds. */
bool settledBy(const struct timespec& changed, const struct timespec& now) {
    int64_t step = 2000000000;
    if (changed.tv_nsec != 0) {
        step = 1;
        for (long ns = changed.tv_nsec; ns % 10 == 0; ns /= 10)
            step *= 10;
    }
    int64_t at = int64_t(changed.tv_sec) * 1000000000 + changed.tv_nsec;
    return at + step <= int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

/* reload - the table from the file; false when the file cannot be read whole */
bool reload(MachineTable& t, const char* path, const FileVersion& version, bool settled) {
    t.loaded = false;
    t.stanzas.clear();
    t.byTitle.clear();
    Object<ListO> list;
    if (!StnzLoadStanzaListFromFile(&list.p, path) || list.p == nullptr)
        return false;
    for (ListNodeO* node = list.p->first; node != nullptr; node = node->next) {
        const StnzT* stanza = ObjGetStanza(node->item);
        if (stanza == nullptr || stanza->title == nullptr ||
            (stanza->category != nullptr && stanza->category[0] != '\0'))
            continue;
        TableStanza kept;
        kept.title = stanza->title;
        kept.keys.reserve(size_t(stanza->keyCount));
        for (int32_t k = 0; k < stanza->keyCount; ++k) {
            const StnzKeyT* key = stanza->keys[k];
            TableKey copy;
            copy.keyword = key->keyword;
            for (int32_t n = 0; n < key->valueCount; ++n)
                copy.values.push_back(key->values[n] != nullptr ? std::optional<std::string>(key->values[n])
                                                                : std::nullopt);
            kept.keys.push_back(std::move(copy));
        }
        t.byTitle[folded(stanza->title)].push_back(t.stanzas.size());
        t.stanzas.push_back(std::move(kept));
    }
    t.loaded = true;
    t.settled = settled;
    t.path = path;
    t.version = version;
    ModuleTrace(25, 0, TRACE_LIBVERBOSE, "Read %ld machines from '%s'", long(t.stanzas.size()), path);
    return true;
}

/* build - the stanza as a load from the file gives it: no category, the title as asked */
bool build(StnzT** out, const TableStanza& kept, const char* machine) {
    StnzT* stanza = nullptr;
    if (!StnzCreate(&stanza, nullptr, machine, int32_t(kept.keys.size())))
        return false;
    for (const TableKey& copy : kept.keys) {
        StnzKeyT* key = nullptr;
        bool made = StnzCreateKey(&key, copy.keyword.c_str(),
                                  copy.values.empty() ? 1 : int32_t(copy.values.size())) != 0;
        for (size_t n = 0; made && n < copy.values.size(); ++n)
            made = StnzAddValueToKey(&key, copy.values[n] ? copy.values[n]->c_str() : nullptr) != 0;
        if (!made || !StnzAddKeyToStanza(&stanza, &key)) {
            StnzReleaseKey(&key);
            StnzRelease(&stanza);
            return false;
        }
    }
    *out = stanza;
    return true;
}

/* tableStanza - the machine's stanza of machines.dat as it is now: from the parsed copy
 * while the file stays the same, else from the file */
bool tableStanza(StnzT** out, const char* machine) {
    if (machine[0] == '\0')
        return false;
    PoolString path;
    path.p = CfgUtilBuildPath(MACHINFO_MACHINE_FILE, kMachineDir);
    struct timespec now {};
    struct stat st {};
    if (path.p != nullptr && clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && stat(path.p, &st) == 0 &&
        S_ISREG(st.st_mode)) {
        std::lock_guard<std::mutex> hold(gTableLock);
        MachineTable& t = table();
        FileVersion version = versionOf(st);
        if ((t.loaded && t.settled && t.version == version && t.path == path.p) ||
            reload(t, path.p, version, settledBy(st.st_ctim, now))) {
            auto found = t.byTitle.find(folded(machine));
            if (found != t.byTitle.end())
                for (size_t at : found->second)
                    if (StrCompareNoCase(t.stanzas[at].title.c_str(), machine) == 0)
                        return build(out, t.stanzas[at], machine);
            return false;
        }
    }
    return CfgLocalGetStanza(out, MACHINFO_MACHINE_FILE, machine, kMachineDir) && *out != nullptr;
}

/* A string key of another machine's stanza: 1 when the stanza exists. */
bool stanzaString(char** out, const char* machine, const char* key, const char* dflt) {
    Stanza stanza;
    if (!MachInfoLoadStanza(&stanza.p, machine))
        return false;
    char* value = nullptr;
    StnzGetString(stanza.p, key, dflt, &value);
    if (value == nullptr)
        value = StrDuplicateIntoPool(dflt != nullptr ? dflt : "", MemGetDefaultPoolId());
    *out = value;
    return true;
}

bool stanzaInteger(int32_t* out, const char* machine, const char* key, int32_t dflt) {
    Stanza stanza;
    if (!MachInfoLoadStanza(&stanza.p, machine))
        return false;
    StnzGetInteger(stanza.p, key, dflt, out);
    return true;
}

/* The version number and build level, each with its default; 0 for an unknown machine. */
bool versionAndBuild(int32_t* version, int32_t* build, const char* machine, const char* buildKey) {
    if (machine == nullptr)
        return false;
    if (isLocal(machine)) {
        CfgGetInteger(version, kVersionFile, kDetails, kVersion, MACHINFO_DEFAULT_VERSION);
        CfgGetInteger(build, kVersionFile, kDetails, kBuildLevel, 0);
        return true;
    }
    Stanza stanza;
    if (!MachInfoLoadStanza(&stanza.p, machine))
        return false;
    StnzGetInteger(stanza.p, kVersion, MACHINFO_DEFAULT_VERSION, version);
    StnzGetInteger(stanza.p, buildKey, 0, build);
    return true;
}

} // namespace

extern "C" {

/* ===== Internal ===== */

/* MachInfoLoadStanza - the machine's stanza of machines.dat */
int32_t MachInfoLoadStanza(StnzT** out, const char* machine) {
    if (out != nullptr && machine != nullptr && tableStanza(out, machine)) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Loaded details for machine '%s'", machine);
        return 1;
    }
    ModuleTrace(2, 1, TRACE_ALWAYS, "Have no info for machine '%s'", orNull(machine));
    return 0;
}

/* MachInfoGetStringKey - a string fact, locally from configure.cfg [Details] */
int32_t MachInfoGetStringKey(char** out, const char* machine, const char* key, const char* dflt) {
    if (out == nullptr || machine == nullptr || key == nullptr)
        return 0;
    if (isLocal(machine))
        return CfgGetString(out, kConfigureFile, kDetails, key, dflt);
    return stanzaString(out, machine, key, dflt) ? 1 : 0;
}

/* MachInfoFormatVersion - the version text of major and minor */
const char* MachInfoFormatVersion(int32_t major, int32_t minor) {
    snprintf(gVersionText, sizeof gVersionText, minor > 9 ? "%ld.%ld" : "%ld.0%ld", long(major), long(minor));
    return gVersionText;
}

/* ===== Facts ===== */

/* MachInfoFind - facts about the machine are available */
int32_t MachInfoFind(const char* machine) {
    if (machine == nullptr)
        return 0;
    if (isLocal(machine)) {
        ModuleTrace(3, 0, TRACE_VERBOSE, "Always have details for local machine");
        return 1;
    }
    Object<NmgrGetCurrentMachineDetailsRequestO> request;
    if (!registerTemplates() ||
        !ObjCreate(&request.p, NmgrGetCurrentMachineDetailsRequestO,
                   NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC,
                   NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    request.p->machineName = StrDuplicateIntoPool(machine, MemGetDefaultPoolId());
    if (MsgNetMgrAddress() == nullptr ||
        !MsgSendObject(MsgNetMgrAddress(), NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MSG, request.p)) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Failed to send request to network manager");
        return 0;
    }
    /* Bounded: a network manager that is not there (not yet registered, or gone) would
     * otherwise hold the caller for ever. */
    int32_t connect = MACHINFO_DEFAULT_CONNECT_TIMEOUT;
    CfgGetInteger(&connect, "hvnmgr.cfg", "Timeouts", "Connect", MACHINFO_DEFAULT_CONNECT_TIMEOUT);
    if (connect < 0 || connect > 3600)
        connect = MACHINFO_DEFAULT_CONNECT_TIMEOUT;
    Object<TimeTimeoutO> limit;
    Object<MsgMessageO> reply;
    if (!TimeCreateAndSetTimeout(&limit.p, connect + MACHINFO_DETAILS_MARGIN, 0) ||
        !MsgWaitMessageWithTimeout(&reply.p, MsgNetMgrAddress(),
                                   NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MSG, limit.p) ||
        reply.p == nullptr) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to get response from network manager");
        return 0;
    }
    auto* details = static_cast<NmgrGetCurrentMachineDetailsResponseO*>(reply.p->body);
    if (details == nullptr || !ObjCheckType(details, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC)) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "Bad response object");
        return 0;
    }
    /* The network manager answers for machines it does not know too, with found false. */
    if (!details->found) {
        ModuleTrace(24, 1, TRACE_ALWAYS, "Network manager has no info on machine '%s'", machine);
        return 0;
    }
    ModuleTrace(7, 0, TRACE_VERBOSE, "Have info on machine '%s'", orNull(details->machineName));
    return 1;
}

/* MachInfoGetSystemType - 0 unix, 1 winnt, 2 virtual; the local machine keeps the caller's value */
int32_t MachInfoGetSystemType(int32_t* type, const char* machine) {
    if (type == nullptr || machine == nullptr)
        return 0;
    if (isLocal(machine))
        return 1;
    Stanza stanza;
    if (MachInfoLoadStanza(&stanza.p, machine)) {
        PoolString text;
        StnzGetString(stanza.p, kType, "unix", &text.p);
        const char* value = text.p != nullptr ? text.p : "";
        if (StrCompareNoCase(value, "winnt") == 0) {
            ModuleTrace(8, 0, TRACE_VERBOSE, "Machine is WINDOWS type");
            *type = MACHINFO_SYSTEM_WINNT;
            return 1;
        }
        if (StrCompareNoCase(value, "unix") == 0) {
            ModuleTrace(9, 0, TRACE_VERBOSE, "Machine is UNIX type");
            *type = MACHINFO_SYSTEM_UNIX;
            return 1;
        }
        ModuleTrace(10, 1, TRACE_ALWAYS, "Machine is of unknown type!");
        return 0;
    }
    if (VAppExists(machine)) {
        ModuleTrace(11, 0, TRACE_VERBOSE, "Machine is VIRTUAL type");
        *type = MACHINFO_SYSTEM_VIRTUAL;
        return 1;
    }
    return 0;
}

/* MachInfoIsHVServer - the machine is a server of the domain */
int32_t MachInfoIsHVServer(int32_t* flag, const char* machine) {
    if (flag == nullptr || machine == nullptr)
        return 0;
    if (isLocal(machine)) {
        CfgGetBoolean(flag, kConfigureFile, kDetails, kServer, 0);
        return 1;
    }
    Stanza stanza;
    if (!MachInfoLoadStanza(&stanza.p, machine))
        return 0;
    StnzGetBoolean(stanza.p, kServer, 0, flag);
    return 1;
}

/* MachInfoGetDescription - the machine's description */
int32_t MachInfoGetDescription(char** out, const char* machine) {
    if (out == nullptr || machine == nullptr)
        return 0;
    if (!MachInfoGetStringKey(out, machine, kDescription, "")) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Machine info for %s has no description key", machine);
        return 0;
    }
    return 1;
}

/* MachInfoGetPreferredAddr - the address to reach the machine by, its name by default */
int32_t MachInfoGetPreferredAddr(char** out, const char* machine) {
    return MachInfoGetStringKey(out, machine, kPreferred, machine);
}

/* MachInfoGetContactAddr - the address the machine is contacted at, its name by default */
int32_t MachInfoGetContactAddr(char** out, const char* machine) {
    return MachInfoGetStringKey(out, machine, kContact, machine);
}

/* MachInfoGetHVVersion - the product version number */
int32_t MachInfoGetHVVersion(int32_t* out, const char* machine) {
    if (out == nullptr || machine == nullptr)
        return 0;
    if (isLocal(machine)) {
        CfgGetInteger(out, kVersionFile, kDetails, kVersion, MACHINFO_DEFAULT_VERSION);
        return 1;
    }
    return stanzaInteger(out, machine, kVersion, MACHINFO_DEFAULT_VERSION) ? 1 : 0;
}

/* MachInfoGetHVVersionAndBuild - version number * 1000 + build level */
int32_t MachInfoGetHVVersionAndBuild(int32_t* out, const char* machine) {
    int32_t version = MACHINFO_DEFAULT_VERSION;
    int32_t build = 0;
    if (out == nullptr || !versionAndBuild(&version, &build, machine, kBuildLevel))
        return 0;
    *out = version * 1000 + build;
    return 1;
}

/* MachInfoGetHVPatchLevel - the build level */
int32_t MachInfoGetHVPatchLevel(int32_t* out, const char* machine) {
    if (out == nullptr || machine == nullptr)
        return 0;
    if (isLocal(machine)) {
        CfgGetInteger(out, kVersionFile, kDetails, kBuildLevel, 0);
        return 1;
    }
    return stanzaInteger(out, machine, kBuildLevelPatch, 0) ? 1 : 0;
}

/* ===== Version numbers and texts ===== */

int32_t MachInfoHVVersionMajorFromHVVersion(int32_t version) {
    return version / 1000;
}

int32_t MachInfoHVVersionMinorFromHVVersion(int32_t version) {
    return version % 1000;
}

/* MachInfoHVVersionMajor - read anew; 0 for a machine without a stanza */
int32_t MachInfoHVVersionMajor(const char* machine) {
    int32_t version = 0;
    if (!MachInfoGetHVVersion(&version, machine))
        version = 0;
    return MachInfoHVVersionMajorFromHVVersion(version);
}

int32_t MachInfoHVVersionMinor(const char* machine) {
    int32_t version = 0;
    if (!MachInfoGetHVVersion(&version, machine))
        version = 0;
    return MachInfoHVVersionMinorFromHVVersion(version);
}

const char* MachInfoHVVersionStringFromHVVersion(int32_t version) {
    return MachInfoFormatVersion(MachInfoHVVersionMajorFromHVVersion(version),
                                 MachInfoHVVersionMinorFromHVVersion(version));
}

const char* MachInfoHVVersionString(const char* machine) {
    int32_t version = 0;
    if (!MachInfoGetHVVersion(&version, machine))
        version = 0;
    return MachInfoHVVersionStringFromHVVersion(version);
}

/* ===== Virtual clients ===== */

/* MachInfoGetRealMachine - the machine that now carries the virtual client */
int32_t MachInfoGetRealMachine(char** out, const char* virtualName) {
    ModuleTrace(13, 0, TRACE_ALWAYS, "MachInfoGetVirtualAppRealMachine, virtual name is %s",
                orNull(virtualName));
    if (virtualName == nullptr) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Attempt to ping null virtual machine name");
        return 0;
    }
    if (out == nullptr)
        return 0;
    if (isLocal(virtualName) || !VAppExists(virtualName)) {
        if (!isLocal(virtualName))
            ModuleTrace(15, 0, TRACE_VERBOSE, "%s not a virtual machine", virtualName);
        *out = StrDuplicateIntoPool(virtualName, MemGetDefaultPoolId());
        return *out != nullptr ? 1 : 0;
    }
    Object<MsgAddressO> manager;
    if (!MsgCreateAddress(&manager.p, SysLocalMachineName(), kNetworkManager) || manager.p == nullptr) {
        ModuleTrace(16, 1, TRACE_ALWAYS, "Failed to create local network manager address");
        return 0;
    }
    Object<NmgrPingRequestO> request;
    bool made = registerTemplates() && ObjCreate(&request.p, NmgrPingRequestO, NMGR_PING_REQUEST_MAGIC,
                                                 NMGR_PING_REQUEST_FORMAT, MemGetDefaultPoolId());
    if (made)
        request.p->virtualName = ObjStringNew(virtualName);
    if (!made || request.p->virtualName == nullptr ||
        !MsgSendObject(manager.p, NMGR_MACHINE_PING_REQUEST_MSG, request.p)) {
        ModuleTrace(17, 1, TRACE_ALWAYS, "Failed to send virtual machine name object to network manager");
        return 0;
    }
    Object<TimeTimeoutO> limit;
    Object<MsgMessageO> reply;
    if (!TimeCreateAndSetTimeout(&limit.p, kPingSeconds, 0) ||
        !MsgWaitMessageWithTimeout(&reply.p, manager.p, NMGR_MACHINE_PING_RESPONSE_MSG, limit.p) ||
        reply.p == nullptr) {
        ModuleTrace(18, 1, TRACE_ALWAYS, "NMGR_MACHINE_PING_REQUEST_MSG failed");
        return 0;
    }
    ModuleTrace(19, 0, TRACE_VERBOSE, "Got Ping NMGR_MACHINE_PING_RESPONSE_MSG");
    auto* ping = static_cast<NmgrPingResponseO*>(reply.p->body);
    if (ping == nullptr || !ObjCheckType(ping, NMGR_PING_RESPONSE_MAGIC)) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "Bad response object");
        return 0;
    }
    if (!ping->success) {
        ModuleTrace(21, 1, TRACE_ALWAYS, "Ping failed, reason : %s",
                    orNull(ping->reason != nullptr ? ObjGetString(ping->reason) : nullptr));
        return 0;
    }
    const char* real = ping->realMachine != nullptr ? ObjGetString(ping->realMachine) : nullptr;
    if (real == nullptr || *real == '\0') {
        ModuleTrace(22, 1, TRACE_ALWAYS, "Failed to get real machine name");
        return 0;
    }
    ModuleTrace(23, 0, TRACE_VERBOSE, "Ping returns %s", real);
    *out = StrDuplicateIntoPool(real, MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

} // extern "C"
