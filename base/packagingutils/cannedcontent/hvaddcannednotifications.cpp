/*
 * NAME
 *      hvaddcannednotifications - adds the canned notifications of a new server to the
 *      auditor's global notification profile
 *
 * SYNOPSIS
 *      hvaddcannednotifications [INSTANCE]
 *
 * DESCRIPTION
 *      Listed in application.cfg as [AddCannedNotifications]. Each stanza of
 *      etc/cannednotificationsunix with the keys "name" (event), "class", "method name" and
 *      "method", none empty, becomes an AUD_EVENT_NOTIFICATION; other stanzas are skipped.
 *      The list goes to the auditor through a command-line session of type 1 in one
 *      AUD_SET_GLOBAL_NOTIFICATION_REQUEST_MSG (add), which adds what its profile lacks.
 *      The source stays; the stanza goes after one pass that sent the list, or found
 *      nothing to add (log 100408). Without the source, when it cannot be read, when the
 *      auditor cannot be reached or when the file holds no stanza, the entry stays.
 *
 * DIAGNOSTICS
 *      A refused session: standard error and log 100406. Exit status 0.
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "auditor/audconnect.h"
#include "auditor/audnottree.h"
#include "cli/clisession.h"
#include "core/cfg.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"

#include "cannedcommon.h"

HV_TRACE_MODULE("ADDCNNOT")

namespace {

enum { kClassBackground = 16, kClassWarning = 80, kClassError = 96 };

/* sourceStanzas - the stanzas of etc/cannednotificationsunix; false when it cannot be read */
bool sourceStanzas(ListO** out) {
    hv::PoolString path(PathHomeBuild("etc", "cannednotificationsunix", static_cast<const char*>(nullptr)));
    StnzFileO* cursor = nullptr;
    if (path.p == nullptr || !StnzOpenFile(&cursor, path.p, STNZ_FILE_MODE_READ))
        return false;
    bool ok = StnzFileLoadStanzaList(out, cursor) == 1;
    StnzCloseFile(&cursor);
    return ok;
}

/* value - the stanza's text for the key; empty when missing */
std::string value(const StnzT* stanza, const char* key) {
    hv::PoolString text;
    StnzGetString(stanza, key, "", &text.p);
    return text.p != nullptr ? text.p : "";
}

char* copy(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

/* notification - the stanza as an AUD_EVENT_NOTIFICATION, or null when it is skipped */
AudEventNotificationO* notification(const StnzT* stanza) {
    const std::string name = value(stanza, "name"), eventClass = value(stanza, "class"),
                      methodName = value(stanza, "method name"), method = value(stanza, "method");
    if (stanza->title == nullptr || *stanza->title == '\0' || name.empty() || eventClass.empty() ||
        methodName.empty() || method.empty()) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Skipping canned notification '%s'",
                    stanza->title ? stanza->title : "");
        return nullptr;
    }
    AudEventNotificationO* entry = nullptr;
    NotMethodInfoO* info = nullptr;
    if (!ObjCreate(&entry, AudEventNotificationO, AUD_EVENT_NOTIFICATION_MAGIC, AUD_EVENT_NOTIFICATION_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ObjCreate(&info, NotMethodInfoO, NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT,
                   MemGetDefaultPoolId())) {
        ObjRelease(&entry);
        return nullptr;
    }
    entry->name = copy(name);
    entry->eventClass = copy(eventClass);
    info->name = copy(methodName);
    info->method = copy(method);
    entry->method = info;
    return entry;
}

/* send - the list to the auditor through a session; true when it was sent */
bool send(ListO* notifications) {
    MsgAddressO* channel = nullptr;
    char* error = nullptr;
    bool sent = false;
    if (CliInitSession(&channel, &error, SysLocalMachineName(), eCliSessionAuditor) != 1) {
        fputs("Failed to initialize CLI session with Auditor\nDoes user have required privileges?\n", stderr);
        LogMessage(100406, kClassError, nullptr,
                   "Failed to initialize CLI session with auditor when adding canned notifications. Does "
                   "user have the required privileges?");
    } else {
        hv::ScopedObject<AudSetGlobalNotificationRequestO> request;
        if (ObjCreate(request.out(), AudSetGlobalNotificationRequestO,
                      AUD_SET_GLOBAL_NOTIFICATION_REQUEST_MAGIC, AUD_SET_GLOBAL_NOTIFICATION_REQUEST_FORMAT,
                      MemGetDefaultPoolId()) &&
            ObjIncRefCount(notifications) == 1) {
            request.p->list = notifications;
            request.p->add = 1;
            sent = MsgSendObject(channel, AUD_SET_GLOBAL_NOTIFICATION_REQUEST_MSG, request.p) == 1;
        }
        /* The answer decides nothing here; it is only waited for so that the request has
         * left before the channel closes. */
        hv::ScopedObject<MsgMessageO> reply;
        if (sent && CannedAwaitReply(reply.out(), channel, AUD_SET_GLOBAL_NOTIFICATION_RESPONSE_MSG, 30))
            ModuleTrace(2, 0, TRACE_NORMAL, "The auditor answered the canned notifications");
    }
    if (channel != nullptr)
        MsgChannelClose(&channel);
    if (error != nullptr)
        MemFree(&error);
    return sent;
}

/* installed - one pass; true when the entry may go */
bool installed(bool interactive) {
    hv::ScopedObject<ListO> stanzas;
    if (!sourceStanzas(stanzas.out()) || stanzas.p == nullptr || stanzas.p->count == 0) {
        ModuleTrace(3, 0, TRACE_NORMAL, "No canned notifications source to read");
        return false;
    }
    if (AudConnect(SysLocalMachineName()) != 1) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Cannot reach the local auditor");
        return false;
    }
    hv::ScopedObject<ListO> notifications(
        ListNewFromPool(AUD_EVENT_NOTIFICATION_MAGIC, MemGetDefaultPoolId()));
    if (notifications.p == nullptr)
        return false;
    for (ListNodeO* n = stanzas.p->first; n != nullptr; n = n->next) {
        auto* item = static_cast<ObjStanzaO*>(n->item);
        if (item == nullptr || item->stanza == nullptr)
            continue;
        hv::ScopedObject<AudEventNotificationO> entry(notification(item->stanza));
        if (entry.p != nullptr)
            ListAddLastItem(notifications.p, entry.p);
    }
    if (notifications.p->count == 0) {
        LogMessage(100408, kClassBackground, nullptr, "No canned notifications to add");
        return true;
    }
    if (interactive)
        printf("Found %ld canned notifications\n", long(notifications.p->count));
    fflush(stdout);
    bool done = send(notifications.p);
    hv::ScopedObject<ListO> again;
    if (!sourceStanzas(again.out()))
        LogMessage(100407, kClassWarning, nullptr,
                   "Failed to read source file to check if all canned notifications are added");
    else if (again.p == nullptr || again.p->count == 0)
        done = true;
    return done;
}

} // namespace

int main(int argc, char** argv) {
    CannedTool tool;
    if (!CannedStart(&tool, argc, argv, "hvaddcannednotifications", "hvaddcannednotifications.log"))
        return 0;
    if (installed(tool.interactive) && !CfgRemoveStanza(nullptr, "AddCannedNotifications", "application.cfg"))
        ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to remove application.cfg stanza 'AddCannedNotifications'");
    fflush(stdout);
    ProcCleanup(0);
    return 0;
}
