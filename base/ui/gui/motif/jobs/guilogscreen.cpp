/*
 * guilogscreen - the log screens (see guilogscreen.h): the table of five records, opening,
 * the server's logon and its client toggles, the filter dialog, the entries request and its
 * replies, the rows' context menu and closing. The dump, purge and source dialogs are in
 * guilogdump.cpp, the log list and the context viewer in guiloglist.cpp.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "guiclock.h"
#include "guilogon.h"
#include "guilogpriv.h"
#include "guireply.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "logdaemon/logdevents.h"
#include "loglayout.h"
#include "messages/msgtypes.h"

// Runs up to GUI_LOG_SCREENS log windows from one static table, where closing a window hides its
// record so that a later open can reuse it. Opening selects a server, and the steps then follow
// one another: logon, client list, client toggles, entries request, and replies that fill the
// list. Callbacks and replies carry a record's index instead of a pointer and look it up through
// GuiLogScreenAt, so those for a closed screen fall away. Each record holds one current entries
// job; replies with another job number never touch the list. Busy counts on the window and the
// filter dialog must be given back once for each hold.
HV_TRACE_MODULE("LOGSCRN")

namespace {

const char kHelpPage[] = "halvoren.html";
// Column widths live in one file under the home directory, shared by the screens: SetUp restores
// them and GuiLogCloseScreen saves them, so the screen closed last decides what the next built one
// starts with.
const char kColumnFile[] = "/gui/logcolumn";

/* Minimum levels of the six level buttons, in their order. */
const int32_t kLevelValues[6] = {16, 32, 48, 80, 96, 112};
/* Class names of the eight class toggles, in their order. */
const char* const kClassNames[8] = {"System",  "Schedule", "Jobs",        "Media",
                                    "Devices", "Database", "Data Plugin", "GUI"};

// Records 0 to count - 1 are built and keep their widgets; count grows in Build and goes back to
// zero in GuiInitLogMgmnt. A null top means that the table has not been set up, and
// GuiLogOpenScreen then refuses to open anything.
struct Table {
    GuiLogScreen screens[GUI_LOG_SCREENS];
    int32_t count = 0;
    Widget top = nullptr;
};

// The table is constructed on the first call, so it does not depend on the order in which static
// objects of other files are initialised.
Table& T() {
    static Table table;
    return table;
}

using gsk::Copy;
using gsk::Free;

using gsk::IndexData;
using gsk::IndexOf;

// A missing widget counts as not set, so a filter criterion whose button does not exist is left
// out of the request.
bool IsSet(Widget toggle) {
    return toggle != nullptr && XmToggleButtonGetState(toggle);
}

// The last argument switches notification off, so the value-changed callbacks do not run. Code
// that sets toggles this way must call GuiLogFilterUpdateSensitivity itself, and must write both
// buttons of a radio pair.
void SetToggle(Widget toggle, bool on) {
    if (toggle != nullptr)
        XmToggleButtonSetState(toggle, on ? True : False, False);
}

// Needs a record whose log widgets exist; there is no null check on s->log.
Widget Shell(GuiLogScreen* s) {
    return s->log[LG_logShell];
}

// Runs the routine when the window manager asks the shell to close. Passing False to XmInternAtom
// creates the atoms if the display does not have them yet.
void AddClose(Widget shell, XtCallbackProc routine, XtPointer data) {
    Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddProtocolCallback(shell, protocols, del, routine, data);
}

/* DateValue - the local midnight of a date input's day */
int32_t DateValue(GuiDateInputT* input) {
    // The breakdown starts zeroed and only its date is filled in, which leaves the time at
    // 00:00:00. A day that cannot be converted gives 0, not an error.
    TimeBreakdownT b{};
    GuiGetDateInput(input, &b.date.year, &b.date.month, &b.date.day);
    TimeT t = 0;
    return TimeFromBreakdown(&t, &b) ? t : 0;
}

// Seconds since midnight, to be added to DateValue: 10:15 gives 10 * 3600 + 15 * 60 = 36900.
int32_t TimeValue(GuiTimeInputT* input) {
    int32_t hour = 0, minute = 0;
    GuiGetTimeInput(input, &hour, &minute);
    return hour * 3600 + minute * 60;
}

// Takes over just the day of the given time; the hour and minute belong to a separate time input
// that the caller has to set as well.
void SetDate(GuiDateInputT* input, int32_t when) {
    TimeBreakdownT b{};
    TimeToBreakdownStruct(&b, when);
    GuiSetDateInput(input, b.date.year, b.date.month, b.date.day);
}

/* UnbusyRequest - the entries request gives the window back, once */
void UnbusyRequest(GuiLogScreen* s) {
    // Going live, the final reply, a cancel and a new request can each try to end the same hold.
    // The flag lets the first one through, so that screenBusy does not also lose a hold belonging
    // to another request.
    if (!s->requestBusy)
        return;
    s->requestBusy = false;
    GuiUnbusyWindow(Shell(s), &s->screenBusy);
}

/* ReleaseRequest - the outstanding entries request cancelled; its replies end in the cancel */
void ReleaseRequest(GuiLogScreen* s) {
    // The window is given back before the job is cancelled, so GuiLogRequestCancelled finds
    // requestBusy already cleared if the cancel leads to it. The job number is then set to -1,
    // after which late replies of the old job no longer match.
    UnbusyRequest(s);
    if (s->requestJob > 0)
        GuiCancelJob(s->requestJob);
    s->requestJob = -1;
}

void ReleaseSession(GuiLogScreen* s) {
    ObjRelease(&s->session);
}

/* Request - a request to a service of the server, with this screen's reply routine and index */
GuiAsyncRequestO* Request(GuiLogScreen* s, const char* server, const char* service, int32_t type,
                          void* body) {
    GuiAsyncRequestO* request = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    request->callback = GuiLogHandleReply;
    // The reply gets the index, not the record's address. The handlers look it up again and drop
    // the reply if the screen has been closed meanwhile.
    request->context = ObjIntegerNew(s->index);
    GuiCreatePluginAddress(&request->address, server, server, service, 1, nullptr);
    request->type = type;
    // The request takes its own reference to the body, so the caller still owns the one it came
    // with and must release it.
    if (body != nullptr && ObjIncRefCount(body))
        request->body = body;
    return request;
}

void RequestClients(GuiLogScreen* s) {
    GuiAsyncRequestO* request = Request(s, s->server, "Core Plugin", CORE_PLG_GET_CLIENT_LIST_MSG, nullptr);
    int32_t job = 0;
    // The window is held busy just for a request that was queued. The final reply of that job
    // gives the hold back at the end of GuiLogHandleReply, in the branch for jobs other than the
    // entries request.
    if (request != nullptr && GuiGetInfo(&job, request) == 1 && job != 0)
        GuiBusyWindow(Shell(s), &s->screenBusy);
    ObjRelease(&request);
}

/* LoggedOn - the logon dialog's continuation */
void LoggedOn(const char* user, const char* server, void* data) {
    GuiLogLogonDone(user, server, data);
}

/* ---- the filter dialog ---- */

void ShowFilterCB(Widget, XtPointer client, XtPointer) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(client));
    if (s == nullptr)
        return;
    // The dialog is managed first and its inputs are then matched to the toggles, which still
    // stand as they were when the dialog was last hidden.
    XtManageChild(s->filter[LGF_dialog]);
    GuiLogFilterUpdateSensitivity(s->index);
}

void HideFilter(GuiLogScreen* s) {
    if (s->filter != nullptr && XtIsManaged(s->filter[LGF_dialog]))
        XtUnmanageChild(s->filter[LGF_dialog]);
}

void ApplyCB(Widget, XtPointer client, XtPointer) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(client));
    // Apply is ignored while an earlier one still holds the dialog busy. This keeps filterBusy at
    // no more than one hold, which is what UnbusyFilter expects.
    if (s == nullptr || s->filterBusy != 0)
        return;
    GuiLogRequestEntries(s->index);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Busy filter screen");
    GuiBusyWindow(s->filter[LGF_shell], &s->filterBusy);
}

void OkCB(Widget w, XtPointer client, XtPointer call) {
    // Runs the whole Apply step and then hides the dialog, even if Apply was ignored because the
    // dialog was busy.
    ApplyCB(w, client, call);
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(client));
    if (s != nullptr)
        HideFilter(s);
}

// Hides the dialog without putting the controls back, so edits stay in it and count in the next
// entries request.
void CancelCB(Widget, XtPointer client, XtPointer) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(client));
    if (s != nullptr)
        HideFilter(s);
}

void SensitivityCB(Widget, XtPointer client, XtPointer) {
    GuiLogFilterUpdateSensitivity(IndexOf(client));
}

// Adapts the number input's callback to the Xt signature. A changed job number makes the stored
// session wrong for the filter, so the session is dropped.
void JobNumberChanged(int32_t*, void* data) {
    GuiLogDropSessionCB(nullptr, data, nullptr);
}

void UnbusyFilter(GuiLogScreen* s, const char* why) {
    // Several replies of one request may call this, for instance end of request and then the final
    // reply. Once the hold is gone the later calls do nothing.
    if (s->filterBusy != 1)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "%s", why);
    GuiUnbusyWindow(s->filter[LGF_shell], &s->filterBusy);
}

void RedrawOn(GuiLogScreen* s) {
    /* The list draws each row as it is added; this is where a batch's redraw ends. */
    if (s->list != nullptr)
        XmUpdateDisplay(Shell(s));
}

/* ---- the rows' context menu ---- */

void SetEventCB(Widget, XtPointer client, XtPointer) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(client));
    if (s == nullptr)
        return;
    GuiLogRow* row = s->contextRow;
    if (row == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got no user data from context menu");
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "got context callback for %s", "Set Event");
    LogMessageDetailsO* details = nullptr;
    if (!ObjCreate(&details, LogMessageDetailsO, LOG_MESSAGE_DETAILS_MAGIC, LOG_MESSAGE_DETAILS_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    details->logId = row->logId;
    // The details get their own copy of the text instead of borrowing the list row's string.
    details->text = Copy(row->text);
    char* server = GuiLogSelectedServer(s);
    ObjIntegerO* context = ObjIntegerNew(s->index);
    Widget shell = Shell(s);
    GuiSendAsyncRequest(details, server, GuiLogHandleReply, context, "Logging Daemon",
                        LOGD_SET_EVENT_SCREEN_MSG, &shell, &s->screenBusy);
    // The local references to the context and the details are given up whether or not the request
    // could be sent, and so is the server name, which GuiLogSelectedServer returns as a new
    // string.
    ObjRelease(&context);
    ObjRelease(&details);
    free(server);
}

void KnowledgeBaseCB(Widget w, XtPointer client, XtPointer) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(client));
    if (s == nullptr || s->contextRow == nullptr)
        return;
    GuiLogRow* row = s->contextRow;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Make knowledge base query for log id '%ld'",
                static_cast<long>(row->logId));
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Log message is '%s'", row->text != nullptr ? row->text : "");
    char* stub = nullptr;
    // The setting is read again at each use, so a change made after the menu was built still
    // counts. With an empty stub there is nothing to open and the callback ends here.
    CfgGetString(&stub, "gui.cfg", "Knowledge Base", "Logs URL Stub", "");
    if (stub == nullptr || stub[0] == '\0') {
        Free(&stub);
        return;
    }
    std::string address = stub;
    // The log id is appended as plain decimal digits with no separator, so the stub must already
    // end where the number belongs: a stub ending in "id=" and log id 4711 give "id=4711".
    address += std::to_string(row->logId);
    Free(&stub);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Will run browser with URL '%s'", address.c_str());
    GuiLaunchBrowser(w, nullptr, address.c_str(), nullptr, nullptr, nullptr, nullptr);
}

bool KnowledgeBaseStub() {
    char* stub = nullptr;
    CfgGetString(&stub, "gui.cfg", "Knowledge Base", "Logs URL Stub", "");
    const bool given = stub != nullptr && stub[0] != '\0';
    Free(&stub);
    return given;
}

/* RowMenu - button 3 on a row: the context menu at the pointer */
void RowMenu(GuiWizzyT* list, int32_t, void* rowData, void* data) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(data));
    if (s == nullptr || s->contextMenu == nullptr)
        return;
    if (rowData == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got no user data from context menu");
        return;
    }
    // Remembered for the menu items, whose callbacks receive only the screen index and take the
    // row from here.
    s->contextRow = static_cast<GuiLogRow*>(rowData);
    Widget w = GuiWizzyListWidget(list);
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // The list's callback passes no X event, while XmMenuPosition needs one. The pointer is asked
    // for its position, and x and y, relative to the root window, fill the x_root and y_root
    // fields from which the menu is placed.
    XQueryPointer(XtDisplay(w), XtWindow(w), &root, &child, &x, &y, &wx, &wy, &mask);
    XButtonPressedEvent event{};
    event.type = ButtonPress;
    event.x_root = x;
    event.y_root = y;
    event.button = Button3;
    XmMenuPosition(s->contextMenu, &event);
    XtManageChild(s->contextMenu);
}

void MakeContextMenu(GuiLogScreen* s) {
    Widget listWidget = GuiWizzyListWidget(s->list);
    s->contextMenu = XmCreatePopupMenu(listWidget, const_cast<char*>("LG_contextMenu"), nullptr, 0);
    /* The menu pops up from the list's button-3 routine, never from Motif's own press. */
    XtVaSetValues(s->contextMenu, XmNpopupEnabled, XmPOPUP_DISABLED, nullptr);
    XmString label = XmStringCreateLocalized(const_cast<char*>(LocaleGetStaticString("Set Event", 4011)));
    Widget item = XtVaCreateManagedWidget("LG_setEventButton", xmPushButtonWidgetClass, s->contextMenu,
                                          XmNlabelString, label, nullptr);
    XmStringFree(label);
    XtAddCallback(item, XmNactivateCallback, SetEventCB, IndexData(s->index));
    // The query item is on by default and is left out altogether when the setting is false. This
    // is decided once, when the record is built, so a reused record keeps the menu it has.
    int32_t query = 1;
    CfgGetBoolean(&query, "gui.cfg", "Knowledge Base", "Enable Query", 1);
    if (query) {
        label =
            XmStringCreateLocalized(const_cast<char*>(LocaleGetStaticString("Knowledge Base Query", 4012)));
        item = XtVaCreateManagedWidget("LG_knowledgeBaseButton", xmPushButtonWidgetClass, s->contextMenu,
                                       XmNlabelString, label, nullptr);
        XmStringFree(label);
        XtAddCallback(item, XmNactivateCallback, KnowledgeBaseCB, IndexData(s->index));
        /* An empty stub has nowhere to send the query. */
        XtSetSensitive(item, KnowledgeBaseStub() ? True : False);
    }
    GuiWizzyEnableMethods(s->list, RowMenu, IndexData(s->index));
}

void ListActionCB(GuiWizzyT* list, int32_t, void*, void* data) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(data));
    if (s != nullptr)
        GuiLogContextShow(list, Shell(s), &s->screenBusy);
}

void CloseCB(Widget, XtPointer client, XtPointer) {
    GuiLogCloseScreen(IndexOf(client));
}

void ServerChosen(GuiComboT* combo, int32_t item, const char* text, void* data) {
    GuiLogServerChangedCB(combo, item, text, data);
}

/* SetUp - the controls and callbacks of a new record */
void SetUp(GuiLogScreen* s) {
    Widget* w = s->log;
    Widget* f = s->filter;
    // Each callback gets the index packed into the pointer argument and unpacks it with IndexOf.
    // The data therefore stays valid for as long as the widgets exist, through closing and
    // reopening.
    XtPointer data = IndexData(s->index);
    gsk::HookFrame(w, LG_logo, LG_timeDate, LG_menuTipFrame, LG_tipBar,
                   {LG_fileMenu, LG_viewMenu, LG_optionsMenu, LG_helpMenu});
    gsk::AddMenuTips(w, {{LG_menuCloseButton, "Closes the current screen", 4002},
                         {LG_menuFiltersButton, "Set log filtering options", 4003},
                         {LG_menuDumpButton, "Dump the log information to a file", 4004},
                         {LG_menuSourceButton, "Select a file to view logs from", 4005},
                         {LG_menuPurgeButton, "Purge the current logs from a given date", 4006},
                         {LG_menuCurrentTopicButton, "View help on the current screen", 4007},
                         {LG_menuHelpButton, "View help contents", 4008}});
    GuiAddTip(w[LG_toolFilterButton], LocaleGetStaticString("Filter Logs", 4009));
    GuiAddTip(w[LG_toolDumpButton], LocaleGetStaticString("Dump logs to file", 4010));

    XtAddCallback(w[LG_menuCloseButton], XmNactivateCallback, CloseCB, data);
    for (int b : {LG_menuFiltersButton, LG_toolFilterButton})
        XtAddCallback(w[b], XmNactivateCallback, ShowFilterCB, data);
    for (int b : {LG_menuDumpButton, LG_toolDumpButton})
        XtAddCallback(w[b], XmNactivateCallback, GuiLogDumpCB, data);
    XtAddCallback(w[LG_menuSourceButton], XmNactivateCallback, GuiLogSourceCB, data);
    XtAddCallback(w[LG_menuPurgeButton], XmNactivateCallback, GuiLogPurgeCB, data);
    for (int b : {LG_menuCurrentTopicButton, LG_menuHelpButton})
        XtAddCallback(w[b], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    XtAddCallback(f[LGF_ok], XmNactivateCallback, OkCB, data);
    XtAddCallback(f[LGF_apply], XmNactivateCallback, ApplyCB, data);
    XtAddCallback(f[LGF_cancel], XmNactivateCallback, CancelCB, data);
    AddClose(w[LG_logShell], CloseCB, data);
    AddClose(f[LGF_shell], CancelCB, data);

    s->serverCombo = GuiManageCombo(w[LG_serverField], w[LG_serverComboButton], w[LG_serverList]);
    GuiAddComboCallback(s->serverCombo, ServerChosen, data);

    // The order matters from here: the context menu is a child of the list widget and its button-3
    // routine is hooked to the list, so the list must exist before MakeContextMenu runs.
    s->list = GuiLogListCreate(w[LG_tabForm]);
    GuiAddWizzyActionCallback(s->list, ListActionCB, data);
    MakeContextMenu(s);
    char* columns = PathHomeBuild(kColumnFile, nullptr);
    // Widths are restored here, at build time, and not when a hidden record is reopened; that one
    // still has the list widget with the widths it had.
    if (columns != nullptr && GuiRestoreWizzyColSettings(s->list, columns))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "log column size set");
    Free(&columns);

    s->fromDate =
        GuiManageDateInput(f[LGF_fromYear], f[LGF_fromMonth], f[LGF_fromDay], f[LGF_fromUp], f[LGF_fromDown]);
    s->toDate = GuiManageDateInput(f[LGF_toYear], f[LGF_toMonth], f[LGF_toDay], f[LGF_toUp], f[LGF_toDown]);
    s->fromTime =
        GuiManageTimeInput(f[LGF_fromHour], f[LGF_fromMinute], f[LGF_fromTimeUp], f[LGF_fromTimeDown]);
    s->toTime = GuiManageTimeInput(f[LGF_toHour], f[LGF_toMinute], f[LGF_toTimeUp], f[LGF_toTimeDown]);
    s->jobNumber =
        GuiManageNumInput(f[LGF_jobNumber], f[LGF_jobNumUp], f[LGF_jobNumDown], 1000000, 1, 1, 1, 0);
    // Only the date button of each from/to pair is watched, because its state alone decides
    // whether the date and time inputs are sensitive.
    for (int b : {LGF_fromDateRad, LGF_toDateRad, LGF_filterOnJobChk, LGF_textFilterChk})
        XtAddCallback(f[b], XmNvalueChangedCallback, SensitivityCB, data);
    // A second callback on the same toggle: switching the job filter on or off by hand also drops
    // the session that came with the job.
    XtAddCallback(f[LGF_filterOnJobChk], XmNvalueChangedCallback, GuiLogDropSessionCB, data);
    GuiAddNumInputCallback(s->jobNumber, JobNumberChanged, data);
    GuiLogDumpSetUp(s);
    GuiRegisterSizePosition(w[LG_logShell]);
}

/* Build - the widgets of the next record */
int32_t Build() {
    Table& t = T();
    // The next free slot is wiped before use. Its index equals the present count, so with two
    // records built the third gets index 2.
    GuiLogScreen* s = &t.screens[t.count];
    *s = GuiLogScreen{};
    s->index = t.count;
    s->log = create_LG_logShell(t.top);
    if (s->log == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create log screen %ld", static_cast<long>(s->index));
        return -1;
    }
    Widget shell = s->log[LG_logShell];
    s->filter = create_LG_logFilterShell(shell);
    s->source = create_LG_sourceShell(shell);
    s->dump = create_LG_dumpShell(shell);
    s->purge = create_LG_purgeShell(shell);
    if (s->filter == nullptr || s->source == nullptr || s->dump == nullptr || s->purge == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create the dialogs of log screen %ld",
                    static_cast<long>(s->index));
        return -1;
    }
    s->built = 1;
    SetUp(s);
    // Counted last, after the widgets and callbacks are complete. Until then GuiLogScreenAt
    // rejects the index, and a failed build leaves the count as it was, so the next attempt uses
    // the same slot.
    t.count++;
    return s->index;
}

/* Reuse - a closed record made ready to open again */
void Reuse(GuiLogScreen* s) {
    // A reopened screen starts with no holds, no chosen source file and no job session. The user
    // and server of the last logon stay in the record.
    s->screenBusy = 0;
    s->filterBusy = 0;
    Free(&s->sourceFile);
    ReleaseSession(s);
}

} // namespace

/* GuiLogScreenAt - the record of a shown screen, or null */
GuiLogScreen* GuiLogScreenAt(int32_t index) {
    // Built but hidden records give null too. Code that opens a screen must therefore set shown
    // before it calls anything that goes through this lookup, and clearing shown turns later
    // callbacks and replies into no-ops.
    if (index < 0 || index >= T().count || !T().screens[index].built || !T().screens[index].shown) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "No shown log screen %ld", static_cast<long>(index));
        return nullptr;
    }
    return &T().screens[index];
}

/* GuiLogSelectedServer - the combo's selection, a new string */
char* GuiLogSelectedServer(GuiLogScreen* s) {
    return s->serverCombo != nullptr ? GuiGetComboSelection(s->serverCombo) : nullptr;
}

/* GuiLogDomainNow - the local time less the time server's offset, as the GUI's clock shows it */
int32_t GuiLogDomainNow(void) {
    int32_t timeServer = 0;
    CfgGetBoolean(&timeServer, "timeserver.cfg", "Time Synch", "Am Time Server", 0);
    int64_t offset = 0;
    // A machine that is itself the time server has no offset. Otherwise the stored value is cut
    // down by 1000 in whole numbers before it is subtracted: 90500 takes 90 seconds off the local
    // time.
    if (!timeServer)
        CfgGetInt64(&offset, "timeserver.cfg", "Ostrale Time", "Offset From Server", 0);
    return static_cast<int32_t>(TimeNow() - static_cast<TimeT>(offset / 1000));
}

/* GuiLogSend - a request to the selected server's log daemon; the job, or 0 when not queued */
int32_t GuiLogSend(GuiLogScreen* s, int32_t type, void* body, bool keepJob) {
    char* server = GuiLogSelectedServer(s);
    if (server == nullptr)
        return 0;
    GuiAsyncRequestO* request = Request(s, server, "Logging Daemon", type, body);
    free(server);
    if (request == nullptr)
        return 0;
    // Just the entries request asks for this: its cancel or failure must reset the record's job
    // state, which GuiLogRequestCancelled does.
    if (keepJob)
        request->cancelCallback = GuiLogRequestCancelled;
    int32_t job = 0;
    if (GuiGetInfo(&job, request) != 1)
        job = 0;
    ObjRelease(&request);
    // A job that was queued holds the window busy once. The caller must see that the hold ends,
    // through requestBusy for the entries request or through the job's final reply for the others.
    // Nothing is held when 0 is returned.
    if (job != 0)
        GuiBusyWindow(Shell(s), &s->screenBusy);
    return job;
}

extern "C" {

/* GuiInitLogMgmnt - the empty table, the level icons and record 0 built hidden */
void GuiInitLogMgmnt(Widget parent) {
    Table& t = T();
    for (GuiLogScreen& s : t.screens)
        s = GuiLogScreen{};
    t.count = 0;
    t.top = parent;
    GuiLogListLoadIcons();
    // Must come after top is set, as opening is refused without it. With show at 0 the record is
    // built and left hidden, ready to be taken by the first real open.
    GuiLogOpenScreen(0, 0, 0, nullptr, nullptr);
}

/* GuiOpenLogScreen - the main window's opener; the client data is the show flag */
void GuiOpenLogScreen(Widget, XtPointer show, XtPointer) {
    GuiLogOpenScreen(show != nullptr ? 1 : 0, 0, 0, nullptr, nullptr);
}

/* GuiOpenLogScreenForJob - a screen filtered on one job (and its session) of a server */
void GuiOpenLogScreenForJob(int32_t jobId, void* session, const char* server) {
    GuiLogOpenScreen(1, 1, jobId, session, server);
}

/* GuiLogOpenScreen - reuses or builds a record; its index, or -1 */
int32_t GuiLogOpenScreen(int32_t show, int32_t forJob, int32_t jobId, void* session, const char* server) {
    Table& t = T();
    if (t.top == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Log screens not set up, no log screen opened");
        return -1;
    }
    int32_t disabled = 0;
    CfgGetBoolean(&disabled, "gui.cfg", "Logging", "Disable Logs Screen", 0);
    if (disabled) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Log Screen Disabled by configurator");
        if (show && t.top != nullptr)
            XBell(XtDisplay(t.top), 100);
        return -1;
    }
    char* locale = nullptr;
    CfgGetString(&locale, "configure.cfg", "Locale", "Catalog", "English");
    LogSetLocale(locale != nullptr ? locale : "English");
    Free(&locale);

    int32_t index = -1;
    // The first hidden record wins over building a new one. With screens 0 and 1 open and 0 then
    // closed, the next open takes 0 again and count stays at 2.
    for (int32_t i = 0; i < t.count; i++)
        if (t.screens[i].built && !t.screens[i].shown) {
            index = i;
            Reuse(&t.screens[i]);
            break;
        }
    if (index < 0 && t.count < GUI_LOG_SCREENS) {
        index = Build();
        if (index < 0)
            return -1;
    }
    if (index < 0) {
        // Reached when no record is hidden and the table is full, so count - 1 is a valid index
        // and that screen is shown. The warning needs a visible parent, and this is the one used.
        GuiLogScreen* last = &t.screens[t.count - 1];
        XBell(XtDisplay(Shell(last)), 100);
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, Shell(last),
                            LocaleGetStaticString("Too many Log Management screens open", 4013),
                            &last->screenBusy);
        return -1;
    }
    GuiLogScreen* s = &t.screens[index];
    // Without show the record is left unmarked, so the next open finds it in the loop above.
    if (!show)
        return index;
    // Set before the defaults, because GuiLogFilterSetDefaults and GuiLogFilterUpdateSensitivity
    // do nothing for a screen that is not shown.
    s->shown = 1;
    GuiLogSourceDefault(s);
    GuiLogFilterSetDefaults(index);
    Widget* f = s->filter;
    if (forJob) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Setting up Log Screen for Job");
        SetToggle(f[LGF_filterOnJobChk], true);
        SetToggle(f[LGF_textFilterChk], false);
        // The number goes in before the session is stored. JobNumberChanged drops the session, so
        // in the other order a change callback run by this call would lose it.
        GuiSetNumInput(s->jobNumber, jobId);
        SetToggle(f[LGF_fromFirstRad], true);
        SetToggle(f[LGF_fromDateRad], false);
        ReleaseSession(s);
        // The session is optional: null or an object of another type leaves the filter on the job
        // number alone. The record takes its own reference, and the caller keeps the one it
        // passed.
        if (ObjCheckType(session, OBJ_UNIQUE_MAGIC) && ObjIncRefCount(session))
            s->session = static_cast<ObjUniqueO*>(session);
        GuiLogFilterUpdateSensitivity(index);
    }
    // The combo has to be filled before a server can be selected in it below.
    GuiFillServerCombo(s->serverCombo, Shell(s), &s->screenBusy, 0);
    XtPopup(Shell(s), XtGrabNone);
    if (forJob) {
        if (server == nullptr || !GuiComboSelectItem(s->serverCombo, server)) {
            char text[256];
            snprintf(text, sizeof text, "%s '%s'", LocaleGetStaticString("Unable to select server", 4014),
                     server != nullptr ? server : "");
            GuiDisplayDialogBox(GUI_DIALOG_FAILURE, Shell(s), text, &s->screenBusy);
        } else {
            // Starts the logon for the job's server directly. The callback reads the server back
            // from the combo and ignores the text argument, so the selection above must have
            // succeeded.
            GuiLogServerChangedCB(s->serverCombo, 0, server, IndexData(index));
        }
    } else {
        GuiComboSelectDefault(s->serverCombo);
    }
    return index;
}

/* GuiLogCloseScreen - File/Close and the window manager's close: hidden, kept for reuse */
void GuiLogCloseScreen(int32_t index) {
    GuiLogScreen* s = GuiLogScreenAt(index);
    if (s == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Close Log Screen");
    // Done while the screen still counts as shown, so that GuiLogRequestCancelled can still find
    // the record if the cancel calls it.
    ReleaseRequest(s);
    if (s->list != nullptr) {
        char* columns = PathHomeBuild(kColumnFile, nullptr);
        if (columns == nullptr) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL,
                        "Failed to get halvoren home dir, unable to save log screen settings");
        } else {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saving log screen column settings");
            GuiSaveWizzyColumnSettings(s->list, columns);
        }
        Free(&columns);
    }
    Widget shell = Shell(s);
    // Requests other than the entries request may still be running, and once shown is cleared
    // GuiLogHandleReply drops their replies before it reaches the unbusy step. The holds they
    // would have returned are therefore taken off here.
    while (s->screenBusy > 0)
        GuiUnbusyWindow(shell, &s->screenBusy);
    while (s->filterBusy > 0)
        GuiUnbusyWindow(s->filter[LGF_shell], &s->filterBusy);
    s->shown = 0;
    s->live = 0;
    Free(&s->sourceFile);
    HideFilter(s);
    for (Widget* dialog : {s->dump, s->purge, s->source})
        if (XtIsManaged(dialog[1]))
            XtUnmanageChild(dialog[1]);
    XtPopdown(shell);
}

/* GuiCloseAllLogScreens - at log off: every built record emptied of servers and closed */
void GuiCloseAllLogScreens(void) {
    for (int32_t i = 0; i < T().count; i++) {
        // Hidden records have their server lists emptied as well; the close that follows does
        // nothing for them.
        GuiComboSetEmpty(T().screens[i].serverCombo);
        GuiLogCloseScreen(i);
    }
}

/* GuiLogFilterSetDefaults - Job Messages, every class, two days back to the last event */
void GuiLogFilterSetDefaults(int32_t index) {
    GuiLogScreen* s = GuiLogScreenAt(index);
    if (s == nullptr)
        return;
    Widget* f = s->filter;
    // Exactly one level button ends up set: index 2, Job Messages, whose value in kLevelValues is
    // 48.
    for (int i = 0; i < 6; i++)
        SetToggle(f[LGF_firstLevel + i], i == 2);
    for (int i = 0; i < 8; i++)
        SetToggle(f[LGF_firstClass + i], true);
    SetToggle(f[LGF_filterOnJobChk], false);
    SetToggle(f[LGF_textFilterChk], false);
    SetToggle(f[LGF_fromFirstRad], false);
    SetToggle(f[LGF_fromDateRad], true);
    SetToggle(f[LGF_toLastRad], true);
    SetToggle(f[LGF_toDateRad], false);
    GuiSetDateInputNow(s->toDate);
    GuiSetTimeInputNow(s->toTime);
    // 172800 is 2 * 86400 seconds. The day comes from the domain's time, and the hour and minute
    // are set to the present time by the next call, which together gives a start two days ago at
    // this time of day.
    SetDate(s->fromDate, GuiLogDomainNow() - 172800);
    GuiSetTimeInputNow(s->fromTime);
    GuiLogFilterUpdateSensitivity(index);
}

/* GuiLogFilterUpdateSensitivity - each input sensitive exactly while its button is set */
void GuiLogFilterUpdateSensitivity(int32_t index) {
    GuiLogScreen* s = GuiLogScreenAt(index);
    if (s == nullptr)
        return;
    Widget* f = s->filter;
    const Boolean from = IsSet(f[LGF_fromDateRad]) ? True : False;
    const Boolean to = IsSet(f[LGF_toDateRad]) ? True : False;
    for (int i : {LGF_fromDay, LGF_fromMonth, LGF_fromYear, LGF_fromUp, LGF_fromDown, LGF_fromHour,
                  LGF_fromMinute, LGF_fromTimeUp, LGF_fromTimeDown})
        XtSetSensitive(f[i], from);
    for (int i : {LGF_toDay, LGF_toMonth, LGF_toYear, LGF_toUp, LGF_toDown, LGF_toHour, LGF_toMinute,
                  LGF_toTimeUp, LGF_toTimeDown})
        XtSetSensitive(f[i], to);
    const Boolean job = IsSet(f[LGF_filterOnJobChk]) ? True : False;
    for (int i : {LGF_jobNumber, LGF_jobNumUp, LGF_jobNumDown})
        XtSetSensitive(f[i], job);
    XtSetSensitive(f[LGF_textField], IsSet(f[LGF_textFilterChk]) ? True : False);
}

/* GuiLogDropSessionCB - an edited job filter no longer filters on the job's session */
void GuiLogDropSessionCB(Widget, XtPointer index, XtPointer) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(index));
    if (s != nullptr)
        ReleaseSession(s);
}

/* GuiLogServerChangedCB - the combo's selection: log on, then set the screen up */
void GuiLogServerChangedCB(GuiComboT* combo, int32_t, const char*, void* index) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(index));
    char* chosen = GuiGetComboSelection(combo);
    // One branch serves both cases, so the selection is freed even if the screen has gone; free
    // accepts the null of a combo without a selection.
    if (s == nullptr || chosen == nullptr) {
        free(chosen);
        return;
    }
    if (!gsk::LogOnTo(Shell(s), &s->screenBusy, index, chosen, &s->user, s->server, combo, LoggedOn,
                      GuiLogLogonDone))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "no logon cookie for %s and it's not a legacy server", chosen);
    free(chosen);
}

/* GuiLogLogonDone - the server's logon is there: keep it and ask for the client list */
void GuiLogLogonDone(const char* user, const char* server, void* index) {
    GuiLogScreen* s = GuiLogScreenAt(IndexOf(index));
    if (s == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logon as %s successful, continuing with log screen setup",
                user != nullptr ? user : "(null)");
    // The server must be stored before RequestClients runs, since that addresses its request to
    // s->server. The source choice is put back to the default in between, because this logon may
    // be for a different server.
    gsk::KeepLogon(&s->server, &s->user, server, user, s->log[LG_logonNameLabel]);
    GuiLogSourceDefault(s);
    RequestClients(s);
}

/* GuiLogSetClientToggles - one set toggle per client of the reply, then the entries */
void GuiLogSetClientToggles(int32_t index, ListO* clients) {
    GuiLogScreen* s = GuiLogScreenAt(index);
    if (s == nullptr)
        return;
    // The toggles belong to the previous server's clients. They are destroyed and the vector is
    // emptied before new ones are added, so GuiLogRequestEntries never reads a destroyed widget.
    for (Widget w : s->clientToggles)
        XtDestroyWidget(w);
    s->clientToggles.clear();
    for (ListNodeO* n = clients != nullptr ? clients->first : nullptr; n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, OBJ_STRING_MAGIC))
            continue;
        const char* name = static_cast<ObjStringO*>(n->item)->text;
        XmString label = XmStringCreateLocalized(const_cast<char*>(name != nullptr ? name : ""));
        // Created set, so a fresh client list filters nobody out until the user clears a toggle.
        // It is managed after its colour is given, so it first appears complete.
        Widget toggle = XtVaCreateWidget("toggle", xmToggleButtonWidgetClass, s->filter[LGF_clientsRowCol],
                                         XmNlabelString, label, XmNset, XmSET, nullptr);
        XmStringFree(label);
        // Xt converts the colour name to a pixel; the size 4 counts the three letters of "red" and
        // the closing null byte.
        XtVaSetValues(toggle, XtVaTypedArg, XmNselectColor, XmRString, "red", 4, nullptr);
        XtManageChild(toggle);
        s->clientToggles.push_back(toggle);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Add %s as client toggle at %p", name != nullptr ? name : "",
                    static_cast<void*>(toggle));
    }
    GuiLogRequestEntries(index);
}

/* GuiLogRequestEntries - cancels the last request and asks for the filter's entries */
void GuiLogRequestEntries(int32_t index) {
    GuiLogScreen* s = GuiLogScreenAt(index);
    if (s == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Cancel job before requesting a new view");
    // The old job is let go and the list emptied before the new request is sent, so rows of two
    // different filters do not mix.
    ReleaseRequest(s);
    s->live = 0;
    GuiEmptyWizzy(s->list);

    Widget* f = s->filter;
    int32_t level = 0;
    // The first set button decides, and the level stays 0 if none is set. With the default third
    // button this gives 48.
    for (int i = 0; i < 6; i++)
        if (IsSet(f[LGF_firstLevel + i])) {
            level = kLevelValues[i];
            break;
        }
    ListO* classes = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (int i = 0; i < 8; i++)
        if (IsSet(f[LGF_firstClass + i])) {
            ObjStringO* name = ObjStringNew(kClassNames[i]);
            ListAddLastItem(classes, name);
            // The loop gives up its own reference once the name is in the list.
            ObjRelease(&name);
        }
    /* Without toggles (no client list) the filter names no clients: entries of any client pass. */
    ListO* clients =
        s->clientToggles.empty() ? nullptr : ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (Widget toggle : s->clientToggles) {
        // Cleared toggles are skipped. If every toggle is cleared the request gets an empty list,
        // which is not the same as the null passed when there are no toggles.
        if (!IsSet(toggle))
            continue;
        XmString label = nullptr;
        // Motif hands out a copy of the label, which is why it is freed here. The client's name is
        // read back from it, as the toggle is the only place where the name is kept.
        XtVaGetValues(toggle, XmNlabelString, &label, nullptr);
        char* text = nullptr;
        if (label != nullptr)
            text = static_cast<char*>(
                XmStringUnparse(label, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        XmStringFree(label);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Client '%s' in filter", text != nullptr ? text : "");
        ObjStringO* name = ObjStringNew(text != nullptr ? text : "");
        ListAddLastItem(clients, name);
        ObjRelease(&name);
        XtFree(text);
    }
    // A value of -1 means that end is not limited. If the "to" time is 10:15, stop is midnight +
    // 36900 + 59, so entries logged up to 10:15:59 are included.
    int32_t start = -1, stop = -1;
    if (IsSet(f[LGF_fromDateRad]))
        start = DateValue(s->fromDate) + TimeValue(s->fromTime);
    if (IsSet(f[LGF_toDateRad]))
        stop = DateValue(s->toDate) + TimeValue(s->toTime) + 59; /* the whole chosen minute */
    const int32_t job = IsSet(f[LGF_filterOnJobChk]) ? GuiGetNumInput(s->jobNumber) : -1;
    char* text = IsSet(f[LGF_textFilterChk]) ? XmTextFieldGetString(f[LGF_textField]) : nullptr;
    UniqueT session{};
    const UniqueT* sessionId = nullptr;
    if (s->session != nullptr) {
        // The id is copied into a local that lives until the request is built. Without a session
        // the pointer stays null.
        std::memcpy(&session, s->session->id, sizeof session);
        sessionId = &session;
    }
    LogdRequestEntriesO* request =
        LogBuildRequest(0, s->sourceFile, -1, start, stop, sessionId, job, level, classes, clients, 0,
                        text != nullptr && text[0] != '\0' ? text : nullptr, 0);
    XtFree(text);
    ObjRelease(&classes);
    ObjRelease(&clients);
    if (request == nullptr)
        return;
    const int32_t sent = GuiLogSend(s, LOGD_REQUEST_ENTRIES_MSG, request, true);
    if (sent != 0) {
        s->requestJob = sent;
        // GuiLogSend has just taken one hold on the window; the flag records that this request
        // owns it, so that UnbusyRequest can return it once.
        s->requestBusy = true;
    }
    // The record takes over the reference from LogBuildRequest, which is why request is not
    // released here. It is kept even when nothing was queued.
    ObjRelease(&s->lastRequest);
    s->lastRequest = request;
}

/* GuiLogRequestCancelled - the entries request was cancelled or failed */
void GuiLogRequestCancelled(GuiAsyncReturnO* reply) {
    if (reply == nullptr || reply->request == nullptr ||
        !ObjCheckType(reply->request->context, OBJ_INTEGER_MAGIC))
        return;
    GuiLogScreen* s = GuiLogScreenAt(static_cast<ObjIntegerO*>(reply->request->context)->value);
    // A cancel that arrives after a newer request was sent carries the old job number. Without
    // this check it would release the newer request's hold and forget its job.
    if (s == nullptr || reply->jobNumber != s->requestJob)
        return;
    UnbusyRequest(s);
    s->requestJob = -1;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Process cancel");
    s->live = 0;
    RedrawOn(s);
    UnbusyFilter(s, "Unbusy filter screen because of cancel");
}

/* GuiLogHandleReply - every reply of a log screen's requests */
void GuiLogHandleReply(GuiAsyncReturnO* reply) {
    if (reply == nullptr || reply->request == nullptr ||
        !ObjCheckType(reply->request->context, OBJ_INTEGER_MAGIC))
        return;
    GuiLogScreen* s = GuiLogScreenAt(static_cast<ObjIntegerO*>(reply->request->context)->value);
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Reply %ld for a log screen that is closed",
                    static_cast<long>(reply->type));
        return;
    }
    // Both values are taken before the switch because a client list reply sends a new entries
    // request and so changes requestJob. The end of this routine must still judge the reply by the
    // job that was current when it arrived.
    const bool final = GuiCheckFinalReply(reply->type, reply->jobNumber) == 1;
    const bool ours = reply->jobNumber == s->requestJob;
    switch (reply->type) {
    case LOGD_LOG_MSG:
        if (ours && ObjCheckType(reply->body, LIST_MAGIC)) {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%ld logs to add",
                        static_cast<long>(static_cast<ListO*>(reply->body)->count));
            // The text is read from the dialog at each batch, not from the request that was sent.
            // It stays null when the text filter is off, which XtFree accepts.
            char* match = IsSet(s->filter[LGF_textFilterChk]) ? XmTextFieldGetString(s->filter[LGF_textField])
                                                              : nullptr;
            GuiLogListAddEntries(s->list, match, static_cast<ListO*>(reply->body));
            XtFree(match);
        }
        break;
    case LOGD_GOING_LIVE_MSG:
        if (ours) {
            s->live = 1;
            /* A live request never ends by itself: the window is usable from here on. */
            UnbusyRequest(s);
            RedrawOn(s);
            UnbusyFilter(s, "Unbusy filter screen. Rx going live ");
        }
        break;
    case LOGD_END_OF_REQUEST_MSG:
        if (ours) {
            // A request that never went live gets its redraw here. One that did was redrawn when
            // it went live, so just its live state is cleared.
            if (s->live == 0)
                RedrawOn(s);
            else
                s->live = 0;
            UnbusyFilter(s, "Unbusy filter screen. Rx end of request ");
        }
        break;
    case CORE_PLG_CLIENT_LIST_MSG:
        GuiLogSetClientToggles(
            s->index, ObjCheckType(reply->body, LIST_MAGIC) ? static_cast<ListO*>(reply->body) : nullptr);
        break;
    case LOGD_SET_EVENT_SCREEN_FINISHED_MSG:
        RedrawOn(s);
        break;
    default:
        // The dump, purge and source dialogs look at the reply first; what they do not claim goes
        // to the general plugin reply handling.
        if (!GuiLogDumpHandleReply(s, reply))
            GuiHandlePluginReply(reply, Shell(s), &s->screenBusy);
        /* A server that could not list its clients still shows its log, unfiltered by client. */
        if (final && reply->request->type == CORE_PLG_GET_CLIENT_LIST_MSG)
            GuiLogSetClientToggles(s->index, nullptr);
        break;
    }
    if (final) {
        if (ours) {
            // The finished job is forgotten, and any hold still left is returned. This covers a
            // request that ended without an end-of-request or going-live message; after those
            // messages the matching calls do nothing.
            s->requestJob = -1;
            UnbusyFilter(s, "Unbusy filter screen. Rx end of request ");
            UnbusyRequest(s);
        } else {
            // Pairs with the hold taken when this other job was queued, for example in
            // RequestClients or GuiLogSend. It happens on the final reply alone, so a job with
            // several replies gives back one hold.
            GuiUnbusyWindow(Shell(s), &s->screenBusy);
        }
    }
}

} // extern "C"
