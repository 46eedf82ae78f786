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

#include "core/machinfo.h"

#include "core/cfg.h"
#include "core/cfglocal.h"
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
    if (out != nullptr && machine != nullptr &&
        CfgLocalGetStanza(out, MACHINFO_MACHINE_FILE, machine, kMachineDir) && *out != nullptr) {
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
