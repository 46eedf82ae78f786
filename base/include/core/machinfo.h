/*
 * NAME
 *      machinfo - facts about a machine of the domain: server flag, system type, product
 *      version and build, description and addresses, the real machine of a virtual client
 *
 * DESCRIPTION
 *      The local machine is answered from its own configure.cfg and version.cfg [Details];
 *      every other machine from its stanza in <home>/etc/machines.dat. Strings handed out
 *      are pool strings owned by the caller. The version text lives in one static buffer
 *      that each formatting call overwrites.
 */
#ifndef HV_CORE_MACHINFO_H
#define HV_CORE_MACHINFO_H

#include <stdint.h>

#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MACHINFO_MACHINE_FILE "machines.dat"
#define MACHINFO_DEFAULT_VERSION 6003
/* The details request waits for the network manager's answer at most its connect time-out
 * (hvnmgr.cfg [Timeouts] "Connect", by default 30 seconds: a machine not yet heard from is
 * answered when the connection comes up or fails) and this many seconds more. */
#define MACHINFO_DETAILS_MARGIN 10
#define MACHINFO_DEFAULT_CONNECT_TIMEOUT 30

/* System types */
#define MACHINFO_SYSTEM_UNIX 0
#define MACHINFO_SYSTEM_WINNT 1
#define MACHINFO_SYSTEM_VIRTUAL 2

/* NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST, format "s;o;" (message 1318). */
typedef struct NmgrGetCurrentMachineDetailsRequestO {
    char* machineName; /* s: the machine asked about */
    void* reserved;    /* o: always null */
} NmgrGetCurrentMachineDetailsRequestO;

/* NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE, format "b;s;i;o;" (message 1319). */
typedef struct NmgrGetCurrentMachineDetailsResponseO {
    int32_t found;     /* b: the network manager knows the machine */
    char* machineName; /* s: the machine's name */
    int32_t details;   /* i: not used by this library */
    void* reserved;    /* o: always null */
} NmgrGetCurrentMachineDetailsResponseO;

/* NMGR_PING_REQUEST, format "o;o;o;o;" (message 1322). */
typedef struct NmgrPingRequestO {
    void* virtualName; /* o: OBJ_STRING, the virtual client */
    void* reserved1;   /* o: always null */
    void* reserved2;   /* o: always null */
    void* reserved3;   /* o: always null */
} NmgrPingRequestO;

/* NMGR_PING_RESPONSE, format "b;o;o;o;o;" (message 1323). */
typedef struct NmgrPingResponseO {
    int32_t success;   /* b: the virtual client was found on a real machine */
    void* realMachine; /* o: OBJ_STRING, the machine that carries it, or null */
    void* reason;      /* o: OBJ_STRING, why the ping failed, or null */
    void* reserved1;   /* o: always null */
    void* reserved2;   /* o: always null */
} NmgrPingResponseO;

/* ---- Facts about a machine: 1 success, 0 failure ---- */
int32_t MachInfoFind(const char* machine);
int32_t MachInfoGetSystemType(int32_t* type, const char* machine);
int32_t MachInfoIsHVServer(int32_t* flag, const char* machine);
int32_t MachInfoGetDescription(char** out, const char* machine);
int32_t MachInfoGetPreferredAddr(char** out, const char* machine);
int32_t MachInfoGetContactAddr(char** out, const char* machine);
int32_t MachInfoGetHVVersion(int32_t* out, const char* machine);
int32_t MachInfoGetHVVersionAndBuild(int32_t* out, const char* machine);
int32_t MachInfoGetHVPatchLevel(int32_t* out, const char* machine);
int32_t MachInfoGetRealMachine(char** out, const char* virtualName);

/* ---- Version numbers and texts ---- */
int32_t MachInfoHVVersionMajor(const char* machine);
int32_t MachInfoHVVersionMinor(const char* machine);
int32_t MachInfoHVVersionMajorFromHVVersion(int32_t version);
int32_t MachInfoHVVersionMinorFromHVVersion(int32_t version);
const char* MachInfoHVVersionString(const char* machine);
const char* MachInfoHVVersionStringFromHVVersion(int32_t version);

/* ---- Internal ---- */
int32_t MachInfoLoadStanza(StnzT** out, const char* machine);
int32_t MachInfoGetStringKey(char** out, const char* machine, const char* key, const char* dflt);
const char* MachInfoFormatVersion(int32_t major, int32_t minor);

#ifdef __cplusplus
}
#endif

#endif
