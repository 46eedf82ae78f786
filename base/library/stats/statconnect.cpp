/*
 * NAME
 *      statconnect - whether statistics are collected, and the connection to the statistics
 *      manager
 *
 * DESCRIPTION
 *      The two words of state (the manager's address and the post envelope) live in the
 *      plug-in data area, one reference each, set once by StatsConnect and kept for the
 *      life of the process. The library counts as connected exactly when the address is set.
 */
#include "stats/statconnect.h"

#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/sys.h"
#include "hv/tracemodule.h"
#include "plugin/plgdata.h"
#include "stats/statrecords.h"

HV_TRACE_MODULE("STATCNCT")

extern "C" {

int32_t StatsEnabled(void) {
    int32_t enabled = 0;
    CfgGetBoolean(&enabled, "reports.cfg", "Reports", "EnableStatsCollection", 0);
    return enabled == 1 ? 1 : 0;
}

int32_t StatsConnect(void) {
    if (StatsEnabled() != 1) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Stats collection is not enabled - fail to connect");
        return 0;
    }
    auto* data = static_cast<PlgDataT*>(ContextGetPluginData());
    if (data == nullptr)
        return 0;
    if (data->statsAddress != nullptr)
        return 1;
    StatPostRecordO* envelope = nullptr;
    if (!ObjCreate(&envelope, StatPostRecordO, STAT_POST_RECORD_MAGIC, STAT_POST_RECORD_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    MsgAddressO* address = nullptr;
    if (!MsgCreateAddress(&address, SysLocalMachineName(), STAT_MANAGER_PROCESS_ID)) {
        ObjRelease(&envelope);
        return 0;
    }
    data->statsEnvelope = envelope;
    data->statsAddress = address;
    ModuleTrace(2, 0, TRACE_NORMAL, "Connect success to local stats mngr");
    return 1;
}

} // extern "C"
