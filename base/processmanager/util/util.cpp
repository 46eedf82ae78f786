/*
 * NAME
 *      util - notices of the process-management daemons to the servers' log daemons
 *
 * DESCRIPTION
 *      Compiled into hvpmgr and hvcmgr alike. Each notice sets the log address to the log
 *      daemon of one server in turn and logs the text through the format "%s", so a text
 *      with a per cent sign in it is never taken as a format.
 */
#include "util.h"

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/list.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("UTIL")

namespace {

using hv::ScopedObject;

/* allServers - servers.cfg [ostrale servers] "all servers" (empty when missing) */
std::vector<std::string> allServers() {
    std::vector<std::string> names;
    ScopedObject<ListO> list;
    if (!CfgGetValueList(&list.p, "servers.cfg", "ostrale servers", "all servers") || list.p == nullptr)
        return names;
    for (ListNodeO* node = list.p->first; node != nullptr; node = node->next)
        if (const char* text = ObjGetString(node->item))
            names.emplace_back(text);
    return names;
}

/* Keeps the process's log address and puts it back at scope end. */
struct SavedLogAddress {
    MsgAddressO* saved = nullptr;
    SavedLogAddress() {
        if (!LogGetAddress(&saved))
            saved = nullptr;
    }
    ~SavedLogAddress() {
        if (saved != nullptr)
            LogSetAddress(saved);
        else
            LogUnsetAddress();
        ObjRelease(&saved);
    }
    SavedLogAddress(const SavedLogAddress&) = delete;
    SavedLogAddress& operator=(const SavedLogAddress&) = delete;
};

/* logTo - one log record to the log daemon of one machine */
void logTo(const char* server, const char* text, int32_t level, void* context, bool withContext) {
    ScopedObject<MsgAddressO> daemon;
    if (!MsgCreateAddress(&daemon.p, server, MSG_LOGDAEMON_PROCESS_ID))
        return;
    LogSetAddress(daemon.p);
    ModuleTrace(1, 0, TRACE_VERBOSE, "Will log '%s' to server '%s'", text, server);
    if (withContext)
        LogMessageWithContext(UTIL_LOG_ID, level, nullptr, context, "%s", text);
    else
        LogMessage(UTIL_LOG_ID, level, nullptr, "%s", text);
}

} // namespace

extern "C" {

void UtilLogToAllServers(const char* text, int32_t level, void* context) {
    if (text == nullptr)
        return;
    SavedLogAddress saved;
    for (const std::string& server : allServers())
        logTo(server.c_str(), text, level, context, true);
}

void UtilLogToServer(const char* server, const char* text, int32_t level) {
    if (server == nullptr || text == nullptr)
        return;
    SavedLogAddress saved;
    logTo(server, text, level, nullptr, false);
}

} // extern "C"
