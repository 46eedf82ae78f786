/*
 * guilogdump - the log screen's dump, purge and log source dialogs (see guilogscreen.h). Dump
 * and purge are offered only after the server's auditor granted "DUMP_LOGS" or "PURGE_LOGS".
 * A dump narrows a copy of the screen's last filter to the times of the list's first and last
 * rows over all jobs and sessions; the last request itself keeps its filter, so that the
 * screen's next request is what the operator set. Requests of this unit are not the screen's
 * entries request: a new entries request does not cancel them.
 */
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "guilogpriv.h"
#include "guireply.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "hv/tracemodule.h"
#include "logdaemon/logdpurge.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("LOGSCRN")

namespace {

const char kDumpPrivilege[] = "DUMP_LOGS";
const char kPurgePrivilege[] = "PURGE_LOGS";

using gsk::IndexData;
using gsk::IndexOf;

Widget Shell(GuiLogScreen* s) {
    return s->log[LG_logShell];
}

void Show(GuiLogScreen* s, Widget* dialog) {
    XtManageChild(dialog[1]);
    GuiBusyWindow(Shell(s), &s->screenBusy);
}

void Hide(GuiLogScreen* s, Widget* dialog) {
    if (!XtIsManaged(dialog[1]))
        return;
    XtUnmanageChild(dialog[1]);
    GuiUnbusyWindow(Shell(s), &s->screenBusy);
}

void CheckPrivilege(XtPointer client, const char* privilege) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(client));
    if (s == nullptr)
        return;
    char* server = GuiLogSelectedServer(s);
    GuiCheckPrivilege(s->index, server, privilege, nullptr, GuiLogPrivilegeChecked, &s->log[LG_logShell],
                      &s->screenBusy);
    free(server);
}

void CancelCB(Widget, XtPointer client, XtPointer) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(client));
    if (s == nullptr)
        return;
    for (Widget* dialog : {s->dump, s->purge, s->source})
        Hide(s, dialog);
}

void AddClose(Widget shell, XtPointer data) {
    Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddProtocolCallback(shell, protocols, del, CancelCB, data);
}

/* RowTime - the time stamp of a list row, or -1 */
int32_t RowTime(GuiLogScreen* s, int32_t row) {
    auto* data = static_cast<GuiLogRow*>(GuiWizzyRowData(s->list, row));
    return data != nullptr ? data->timeStamp : -1;
}

/* DumpRequest - a copy of the last request narrowed to the list's span, all jobs and sessions */
LogdRequestEntriesO* DumpRequest(GuiLogScreen* s) {
    LogdRequestEntriesO* last = s->lastRequest;
    LogFilterO* f = last->filter;
    if (f == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get filter to modify, when dumping log to file");
        if (ObjIncRefCount(last))
            return last;
        return nullptr;
    }
    int32_t start = f->startTime, stop = f->endTime;
    const int32_t rows = GuiWizzyRowCount(s->list);
    if (rows > 0) {
        start = RowTime(s, 0);
        stop = RowTime(s, rows - 1);
        char text[64] = "";
        TimeToBreakdownString(text, sizeof text, start);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "log dump start time is %s", text);
        TimeToBreakdownString(text, sizeof text, stop);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "log dump end time is %s", text);
    } else {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get start time for log dump");
    }
    return LogBuildRequest(last->flag, last->dumpFile, last->number, start, stop, nullptr, -1,
                           f->minimumLevel, f->classes, f->clients, f->operatorOnly, f->search,
                           f->currentRunOnly);
}

void ShowInformation(GuiLogScreen* s, const char* text) {
    GuiDisplayDialogBox(GUI_DIALOG_INFORMATION, s->filter[LGF_shell], text != nullptr ? text : "",
                        &s->filterBusy);
}

} // namespace

/* GuiLogSourceDefault - the source dialog's radio buttons on "Use Default Logs" */
void GuiLogSourceDefault(GuiLogScreen* s) {
    XmToggleButtonSetState(s->source[LGS_default], True, False);
    XmToggleButtonSetState(s->source[LGS_specify], False, False);
}

/* GuiLogDumpSetUp - the callbacks of the three dialogs */
void GuiLogDumpSetUp(GuiLogScreen* s) {
    XtPointer data = IndexData(s->index);
    XtAddCallback(s->dump[LGD_ok], XmNactivateCallback, GuiLogDumpOkCB, data);
    XtAddCallback(s->purge[LGP_ok], XmNactivateCallback, GuiLogPurgeOkCB, data);
    XtAddCallback(s->source[LGS_ok], XmNactivateCallback, GuiLogSourceOkCB, data);
    XtAddCallback(s->dump[LGD_cancel], XmNactivateCallback, CancelCB, data);
    XtAddCallback(s->purge[LGP_cancel], XmNactivateCallback, CancelCB, data);
    XtAddCallback(s->source[LGS_cancel], XmNactivateCallback, CancelCB, data);
    for (Widget* dialog : {s->dump, s->purge, s->source})
        AddClose(dialog[0], data);
    XtAddCallback(s->source[LGS_list], XmNbrowseSelectionCallback, GuiLogSourceSelectCB, data);
    XtAddCallback(s->source[LGS_list], XmNsingleSelectionCallback, GuiLogSourceSelectCB, data);
    s->purgeDate = GuiManageDateInput(s->purge[LGP_year], s->purge[LGP_month], s->purge[LGP_day],
                                      s->purge[LGP_up], s->purge[LGP_down]);
}

/* GuiLogDumpHandleReply - the replies of dump, purge and the list of dumps */
int32_t GuiLogDumpHandleReply(GuiLogScreen* s, GuiAsyncReturnO* reply) {
    switch (reply->type) {
    case LOGD_DUMP_RETURN_MSG:
        if (ObjCheckType(reply->body, LOGD_DUMP_RETURN_MAGIC))
            ShowInformation(s, static_cast<LogdDumpReturnO*>(reply->body)->text);
        return 1;
    case LOGD_PURGE_ENTRIES_REPLY_MSG:
        if (ObjCheckType(reply->body, OBJ_STRING_MAGIC))
            ShowInformation(s, static_cast<ObjStringO*>(reply->body)->text);
        GuiLogRequestEntries(s->index);
        return 1;
    case LOGD_LIST_OF_DUMPS_MSG: {
        if (!ObjCheckType(reply->body, LIST_MAGIC))
            return 1;
        Widget list = s->source[LGS_list];
        XmListDeleteAllItems(list);
        for (ListNodeO* n = static_cast<ListO*>(reply->body)->first; n != nullptr; n = n->next) {
            if (!ObjCheckType(n->item, OBJ_STRING_MAGIC))
                continue;
            const char* name = static_cast<ObjStringO*>(n->item)->text;
            XmString item = XmStringCreateLocalized(const_cast<char*>(name != nullptr ? name : ""));
            XmListAddItemUnselected(list, item, 0);
            XmStringFree(item);
        }
        XmTextFieldSetString(s->source[LGS_field],
                             const_cast<char*>(s->sourceFile != nullptr ? s->sourceFile : ""));
        if (!XtIsManaged(s->source[1]))
            Show(s, s->source);
        return 1;
    }
    default:
        return 0;
    }
}

extern "C" {

/* GuiLogDumpCB - Options/Dump Log To File and the tool button D */
void GuiLogDumpCB(Widget, XtPointer index, XtPointer) {
    CheckPrivilege(index, kDumpPrivilege);
}

/* GuiLogPurgeCB - Options/Purge logs */
void GuiLogPurgeCB(Widget, XtPointer index, XtPointer) {
    CheckPrivilege(index, kPurgePrivilege);
}

/* GuiLogPrivilegeChecked - the auditor's answer: the dialog, or the permission-denied warning */
void GuiLogPrivilegeChecked(int32_t index, int32_t allowed, const char* privilege, void*) {
    GuiLogScreen* s = GuiLogScreenAt(index);
    if (s == nullptr || privilege == nullptr)
        return;
    const bool purge = std::strcmp(privilege, kPurgePrivilege) == 0;
    if (!allowed) {
        const char* text =
            purge ? LocaleGetStaticString("Permission denied - 'Purge log entries' privilege required", 3992)
                  : LocaleGetStaticString("Permission denied - 'Dump log entries' privilege required", 3993);
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, Shell(s), text, &s->screenBusy);
        return;
    }
    if (purge) {
        TimeBreakdownT b{};
        TimeToBreakdownStruct(&b, GuiLogDomainNow() - 6048000); /* 70 days */
        GuiSetDateInput(s->purgeDate, b.date.year, b.date.month, b.date.day);
        if (!XtIsManaged(s->purge[1]))
            Show(s, s->purge);
    } else if (!XtIsManaged(s->dump[1])) {
        Show(s, s->dump);
    }
}

/* GuiLogDumpOkCB - the dump of the list's span to the named file on the server */
void GuiLogDumpOkCB(Widget, XtPointer index, XtPointer) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(index));
    if (s == nullptr)
        return;
    Hide(s, s->dump);
    char* name = XmTextFieldGetString(s->dump[LGD_name]);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request current log to be dumped to %s", name != nullptr ? name : "");
    if (s->lastRequest == nullptr) {
        /* Nothing was asked for yet, so there is no filter to dump by. */
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No log request to dump");
        XtFree(name);
        return;
    }
    LogdDumpRequestO* dump = nullptr;
    if (ObjCreate(&dump, LogdDumpRequestO, LOGD_DUMP_REQUEST_MAGIC, LOGD_DUMP_REQUEST_FORMAT,
                  MemGetDefaultPoolId())) {
        dump->name = StrDuplicateIntoPool(name != nullptr ? name : "", MemGetDefaultPoolId());
        dump->type = XmToggleButtonGetState(s->dump[LGD_text]) ? LOGD_DUMP_TEXT : 0;
        dump->request = DumpRequest(s);
        GuiLogSend(s, LOGD_DUMP_ENTRIES_MSG, dump, false);
    }
    ObjRelease(&dump);
    XtFree(name);
}

/* GuiLogPurgeOkCB - the purge of entries up to the chosen date */
void GuiLogPurgeOkCB(Widget, XtPointer index, XtPointer) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(index));
    if (s == nullptr)
        return;
    TimeBreakdownT b{};
    GuiGetDateInput(s->purgeDate, &b.date.year, &b.date.month, &b.date.day);
    TimeT when = 0;
    TimeFromBreakdown(&when, &b);
    ObjIntegerO* body = ObjIntegerNew(when);
    if (body != nullptr)
        GuiLogSend(s, LOGD_PURGE_ENTRIES_MSG, body, false);
    ObjRelease(&body);
    Hide(s, s->purge);
}

/* GuiLogSourceCB - Options/Select logs source: the server's dumps first */
void GuiLogSourceCB(Widget, XtPointer index, XtPointer) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(index));
    if (s != nullptr)
        GuiLogSend(s, LOGD_LIST_DUMPS_MSG, nullptr, false);
}

/* GuiLogSourceSelectCB - a dump chosen in the list */
void GuiLogSourceSelectCB(Widget, XtPointer index, XtPointer call) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(index));
    auto* cb = static_cast<XmListCallbackStruct*>(call);
    if (s == nullptr || cb == nullptr || cb->item == nullptr)
        return;
    char* text = static_cast<char*>(
        XmStringUnparse(cb->item, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    XmTextFieldSetString(s->source[LGS_field], text != nullptr ? text : const_cast<char*>(""));
    XtFree(text);
    XmToggleButtonSetState(s->source[LGS_specify], True, False);
    XmToggleButtonSetState(s->source[LGS_default], False, False);
}

/* GuiLogSourceOkCB - the chosen dump, or the default logs, then the entries anew */
void GuiLogSourceOkCB(Widget, XtPointer index, XtPointer) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(index));
    if (s == nullptr)
        return;
    if (s->sourceFile != nullptr)
        MemFree(&s->sourceFile);
    s->sourceFile = nullptr;
    char* text = XmTextFieldGetString(s->source[LGS_field]);
    if (XmToggleButtonGetState(s->source[LGS_specify]) && text != nullptr && text[0] != '\0')
        s->sourceFile = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    XtFree(text);
    Hide(s, s->source);
    GuiLogRequestEntries(s->index);
}

} // extern "C"
