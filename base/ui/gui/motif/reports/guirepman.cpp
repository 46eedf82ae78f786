/*
 * guirepman - the reports management screen (see guirepman.h).
 *
 * A screen's record lives in the screen list from its opening until its close has run its
 * steps; the basic screen still uses its own record after the close callback, so the widgets
 * and the record go by a zero time-out, or at once when every screen is closed together.
 */
#include "guirepman.h"

#include <cstring>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/unique.h"
#include "gui/guicfg.h"
#include "guijobcols.h"
#include "guilogscreen.h"
#include "guireply.h"
#include "guirephist.h"
#include "guirepjob.h"
#include "guirepkit.h"
#include "guireportshow.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "indexedlist.h"
#include "leastforms.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "scheduler/schedgui.h"

// Runs the window that shows a server's reporting work as a status list and a job list on two
// tabs, and opens the other report screens from its menus. Opening lists a record, makes the basic
// screen, then the tabs and their two tree panels. From then on widget callbacks, panel methods
// and server replies carry the record's index and look it up again, so one that comes after the
// close finds nothing. Changing tabs moves the refresh timer from one panel to the other. Run and
// output requests leave from GuiReportsMgmntLocalMethod and are answered in
// GuiReportsMgmntProcessResults, which also ends the busy state.
HV_TRACE_MODULE("REPMGMT")

namespace {

// The kinds go to a panel twice: from here when it is created, and from the record's copies, set
// at opening, when it is filled. The two uses must agree.
constexpr int32_t kJobView = 1000052;
constexpr int32_t kStatusView = 1000054;

// Made by the first opening and kept for later ones. It is null until then, which the lookups
// accept by giving null.
IndexedListO* gScreens = nullptr;
Widget gParent = nullptr;
// Screens in gScreens. It rises once a record is listed and falls wherever one is removed: after
// either failure in opening and in ClosedCB. Keep the two in step, as the limit on open screens is
// tested on this count alone.
int32_t gCount = 0;

using rk::BusyOf;
using rk::Data;
using rk::ServerOf;

// Has the one-argument form rk::NewListed calls its trace with. The text goes through "%s", so a
// percent sign in it is not read as a format.
void TraceAlways(const char* text) {
    ModuleTrace(1, 0, TRACE_ALWAYS, "%s", text);
}

GuiReportsMgmntScreen* At(int32_t index) {
    return rk::ItemAt<GuiReportsMgmntScreen>(gScreens, index);
}

GuiReportsMgmntScreen* Of(XtPointer client) {
    return rk::ItemOf<GuiReportsMgmntScreen>(gScreens, client);
}

// Reads the record and not the list, so it still works in ClosedCB after the index has been
// removed.
Widget ShellOf(GuiReportsMgmntScreen* s) {
    return rk::ShellOf(s, gParent);
}

/* ---- Views ---- */

void Fill(GuiTreePanel* view, int32_t kind) {
    int32_t rate = 0;
    // A rate that cannot be read, or one of 0 or less, becomes 5000, so the timer is not started
    // with an interval of nothing.
    if (GuiGetJobsRefreshRate(&rate) != 1 || rate <= 0)
        rate = 5000;
    GuiTreePanelFillAndStartTimer(view, kind, 1, 1, rate);
}

// Tabs count from 1, in the order of the titles in Build: 1 is status, 2 is jobs. The hidden
// panel's timer stops before the shown one is filled, so the server is not polled for a list
// nobody sees. Another number leaves both panels as they were.
void SelectView(GuiReportsMgmntScreen* s, int32_t tab) {
    if (tab == 1) {
        GuiTreePanelStopTimer(s->jobView);
        Fill(s->statusView, s->statusViewKind);
    } else if (tab == 2) {
        GuiTreePanelStopTimer(s->statusView);
        Fill(s->jobView, s->jobViewKind);
    } else {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Invalid tab selected");
    }
}

void TabChosen(GuiTabsT*, int32_t tab, void* data) {
    if (GuiReportsMgmntScreen* s = Of(data))
        SelectView(s, tab);
}

// Fills the view itself after selecting the tab, so the change of timers does not depend on
// GuiSelectTab running TabChosen.
void ShowTab(GuiReportsMgmntScreen* s, int32_t tab) {
    GuiSelectTab(s->tabs, tab);
    SelectView(s, tab);
}

void ViewStatusCB(Widget, XtPointer client, XtPointer) {
    if (GuiReportsMgmntScreen* s = Of(client))
        ShowTab(s, 1);
}
void ViewJobsCB(Widget, XtPointer client, XtPointer) {
    if (GuiReportsMgmntScreen* s = Of(client))
        ShowTab(s, 2);
}

void ServerChangedCB(Widget, XtPointer client, XtPointer) {
    GuiReportsMgmntScreen* s = Of(client);
    if (s == nullptr || ServerOf(s) == nullptr)
        return;
    // Both timers stop before either panel changes server, so no refresh falls between the two
    // changes. The screen then returns to the status tab whichever was shown; the jobs panel is
    // filled from the new server when its tab is next chosen.
    GuiTreePanelStopTimer(s->jobView);
    GuiTreePanelStopTimer(s->statusView);
    GuiTreePanelChangeServer(s->jobView, ServerOf(s));
    GuiTreePanelChangeServer(s->statusView, ServerOf(s));
    ShowTab(s, 1);
}

/* ---- Entries ---- */

void ReportJobCB(Widget, XtPointer client, XtPointer) {
    if (GuiReportsMgmntScreen* s = Of(client))
        GuiOpenReportJobEditor(ShellOf(s), 0, ServerOf(s), ShellOf(s), BusyOf(s));
}
void HistoricCB(Widget, XtPointer client, XtPointer) {
    if (GuiReportsMgmntScreen* s = Of(client))
        GuiOpenHistoricReportsScreen(ShellOf(s), nullptr, nullptr);
}
void ComponentCB(Widget, XtPointer client, XtPointer) {
    if (GuiReportsMgmntScreen* s = Of(client))
        GuiOpenReportEditor(ServerOf(s), 0);
}

/* ---- Closing ---- */

void Destroy(GuiReportsMgmntScreen* s) {
    // The panels were given the addresses of the basic screen's shell and busy count, so they go
    // while it still exists. The record holds all three pointers and is freed last. A listed
    // record must be taken out of gScreens first, as both callers do.
    GuiTreePanelDestroy(&s->jobView);
    GuiTreePanelDestroy(&s->statusView);
    GuiBasicScreenDestroy(&s->basicScreen);
    MemFree(&s);
}

using Closed = rk::Closing<GuiReportsMgmntScreen, Destroy>;

// Takes the screen out of use at once and leaves its destruction for later. With the index
// removed, late callbacks and replies no longer reach the record, and the lower count lets another
// screen open before this one is destroyed.
void ClosedCB(Widget, XtPointer client, XtPointer) {
    GuiReportsMgmntScreen* s = Of(client);
    if (s == nullptr)
        return;
    GuiTreePanelStopTimer(s->jobView);
    GuiTreePanelStopTimer(s->statusView);
    GuiIndexedListRemoveItem(gScreens, s->index);
    gCount--;
    // One zero time-out serves all the screens waiting: only the first one held adds it, so two
    // closed before it fires are destroyed together.
    Closed::Defer(s, ShellOf(s));
}

/* ---- Opening ---- */

std::string ColumnFile(const char* name) {
    char* home = nullptr;
    // An empty result means the home directory was not found, and Build tests for it. With a home
    // of "/x", "reportsman.job" gives "/x/gui/reportsman.job".
    if (!PathGetHomeDir(&home) || home == nullptr)
        return "";
    std::string path = std::string(home) + "/gui/" + name;
    MemFree(&home);
    return path;
}

// Makes a list panel that fills its tab page, sorted at first on one column. Null means that the
// sort criterion or the panel could not be made; the form stays under the page, to go with the
// rest of the window.
GuiTreePanel* MakeView(GuiReportsMgmntScreen* s, Widget page, const char* formName, int32_t kind,
                       const char* name, int32_t column, int32_t ascending) {
    Widget form = XtVaCreateManagedWidget(formName, xmFormWidgetClass, page, XmNtopAttachment, XmATTACH_FORM,
                                          XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
                                          XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    // Held to the end of the function, so the early return has no list to release by hand.
    hv::ScopedObject<ListO> criteria;
    SortCriterionO* criterion = nullptr;
    if (!ListCreateFromPool(criteria.out(), SORT_CRITERION_MAGIC, MemGetDefaultPoolId()) ||
        !ObjCreate(&criterion, SortCriterionO, SORT_CRITERION_MAGIC, SORT_CRITERION_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    criterion->kind = 1;
    criterion->column = column;
    criterion->ascending = ascending;
    ListPushLastItem(criteria.p, &criterion);
    // The list keeps its own reference to the criterion; this gives up the one from creation.
    ObjRelease(&criterion);
    // The index given here comes back as the last argument of GuiReportsMgmntLocalMethod, which
    // finds the screen by it.
    return GuiTreePanelCreateAsList(form, kind, Data(s->index), ServerOf(s),
                                    GuiBasicScreenGetShell(s->basicScreen), BusyOf(s),
                                    GuiReportsMgmntLocalMethod, 0, name, nullptr, 1, criteria.p, 0);
}

void SetUpFrame(GuiReportsMgmntScreen* s) {
    GuiBasicScreenT* b = s->basicScreen;
    // Done before ServerChangedCB is set, so a change of server made by this refresh does not
    // reach panels that do not exist yet.
    GuiBasicScreenRefreshServers(b);
    GuiBasicScreenModifyEditMenu(b, eGuiWidgetRemove);
    GuiBasicScreenModifySaveButton(b, eGuiWidgetRemove);
    GuiBasicScreenModifyRunButton(b, eGuiWidgetRemove);
    GuiBasicScreenModifyNewMenuItem(b, eGuiWidgetRemove);
    GuiBasicScreenModifyLoadMenuItem(b, eGuiWidgetRemove);
    GuiBasicScreenModifyJobTitle(b, eGuiWidgetHide);
    GuiBasicScreenSetServerCallback(b, ServerChangedCB);
    GuiBasicScreenAddViewMenuItem(b, LocaleGetStaticString("Status", 4288), ViewStatusCB,
                                  "Select tab status");
    GuiBasicScreenAddViewMenuItem(b, LocaleGetStaticString("Jobs", 4289), ViewJobsCB, "Select tab job");
    GuiBasicScreenSetAcceptMenuLabel(b, LocaleGetStaticString("Reports", 4292));
    GuiBasicScreenAddAcceptMenuItem(b, "Report Job", ReportJobCB, "Create/Edit report job");
    GuiBasicScreenAddAcceptMenuItem(b, "Historic Reports", HistoricCB, "View Historical reports");
    GuiBasicScreenAddAcceptMenuItem(b, "Report Component", ComponentCB, "View reports components");
    // New and Load lost their menu items above, but their callbacks are put to use here for the
    // same actions as Report Job and Historic Reports.
    GuiBasicScreenAddNewCallback(b, ReportJobCB, "Create / edit a report job");
    GuiBasicScreenAddLoadCallback(b, HistoricCB, "View / modify past reports");
    // Comes after the buttons have been removed and given callbacks, so that the toolbar shows the
    // result.
    GuiBasicScreenRedrawToolbar(b);
    GuiBasicScreenSetCloseCallback(b, ClosedCB);
    GuiBasicScreenSetSize(b, 750, 500);
}

// On false, whatever was made stays in the record for the caller to destroy.
bool Build(GuiReportsMgmntScreen* s) {
    Widget pane = nullptr;
    if (GuiBasicScreenGetContentPane(&pane, s->basicScreen) != 1 || pane == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get basic screen content pane");
        return false;
    }
    // The order fixes the tab numbers used by SelectView, ShowTab and GuiGetTabForm, so a new tab
    // belongs at the end.
    const char* titles[] = {"Status", "Jobs"};
    s->tabs = GuiCreateTabs(pane, 2, titles);
    if (s->tabs == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create tabs");
        return false;
    }
    GuiAddTabCallback(s->tabs, TabChosen, Data(s->index));
    // Jobs start sorted on column 1 ascending, status on column 4 descending.
    s->jobView = MakeView(s, GuiGetTabForm(s->tabs, 2), "jobsForm", kJobView, "Reports Job View", 1, 1);
    s->statusView =
        MakeView(s, GuiGetTabForm(s->tabs, 1), "histForm", kStatusView, "Reports Status View", 4, 0);
    if (s->jobView == nullptr || s->statusView == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create tree panel");
        return false;
    }
    const std::string jobs = ColumnFile("reportsman.job");
    const std::string status = ColumnFile("reportsman.status");
    // Hidden columns are a convenience: without a path the failure is traced and the screen opens
    // all the same.
    if (jobs.empty())
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create job column hiding file path");
    else
        GuiTreePanelHideColumns(s->jobView, jobs.c_str());
    if (status.empty())
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create status column hiding file path");
    else
        GuiTreePanelHideColumns(s->statusView, status.c_str());
    return true;
}

/* RowOf - the scheduler's row behind a view's chosen node */
GuiSchedRowO* RowOf(GuiAsyncRequestO* request) {
    // Walks from the request to its tree node, the node's data and the row in it, checking the
    // kind of each object before the cast. A missing or different object at any step gives null.
    // The row is borrowed from the request.
    auto* node = request != nullptr && ObjCheckType(request->context2, TREENODE_MAGIC)
                     ? static_cast<TreeNodeO*>(request->context2)
                     : nullptr;
    auto* data = node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
                     ? static_cast<GuiTreeDataO*>(node->object)
                     : nullptr;
    return data != nullptr && ObjCheckType(data->object2, GUI_SCHED_ROW_MAGIC)
               ? static_cast<GuiSchedRowO*>(data->object2)
               : nullptr;
}

// Points into the row's own session object, so the result must not outlive the row. Null when the
// row is null or has no session.
const UniqueT* SessionOf(GuiSchedRowO* row) {
    return row != nullptr && ObjCheckType(row->sessionId, OBJ_UNIQUE_MAGIC)
               ? reinterpret_cast<const UniqueT*>(static_cast<ObjUniqueO*>(row->sessionId)->id)
               : nullptr;
}

/* SessionText - a session id in hexadecimal, "(null)" without one */
std::string SessionText(const UniqueT* session) {
    if (session == nullptr)
        return "(null)";
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const uint8_t*>(session);
    std::string text;
    for (size_t i = 0; i < sizeof(ObjUniqueO::id); i++) {
        // High half first, so a byte of 0x3f adds "3f" and the text is twice as long as the id.
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

} // namespace

extern "C" {

/* GuiInitReportsMgmnt - keeps the window the screens are made under */
void GuiInitReportsMgmnt(Widget parent) {
    gParent = parent;
}

/* GuiOpenReportsMgmntScreen - one more screen on the default server */
void GuiOpenReportsMgmntScreen(Widget widget, XtPointer, XtPointer) {
    // The widget that asked stands in when GuiInitReportsMgmnt has kept no window.
    Widget top = gParent != nullptr ? gParent : widget;
    if (top == nullptr)
        return;
    if (gScreens == nullptr) {
        gScreens = GuiIndexedListCreate();
        GuiIndexedListSetCapacity(gScreens, GUI_REPORTS_MGMT_SCREENS);
    }
    // Tested before a record is made, so a refusal leaves nothing to undo.
    if (gCount >= GUI_REPORTS_MGMT_SCREENS) {
        rk::Warn(top, LocaleGetStaticString("Too many reports management screens open", 4297), nullptr);
        return;
    }
    auto* s = rk::NewListed<GuiReportsMgmntScreen>(gScreens, TraceAlways,
                                                   "Failed to allocate memory for reports management screen",
                                                   "Failed to add screen to screen list");
    if (s == nullptr)
        return;
    s->jobViewKind = kJobView;
    s->statusViewKind = kStatusView;
    gCount++;
    // The record must be listed before this call, as its index is the callback data the basic
    // screen is given.
    s->basicScreen = GuiBasicScreenCreate(top, Data(s->index), LocaleGetStaticString("Reports", 4281));
    if (s->basicScreen == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Basic screen creation failed");
        // Destroy expects a basic screen, so here the listing, the count and the record are undone
        // by hand.
        GuiIndexedListRemoveItem(gScreens, s->index);
        gCount--;
        MemFree(&s);
        return;
    }
    SetUpFrame(s);
    if (!Build(s)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Screen initialisation failed");
        // Removed before Destroy, which frees the record holding the index. Callbacks that run
        // during the destruction then find no screen.
        GuiIndexedListRemoveItem(gScreens, s->index);
        gCount--;
        Destroy(s);
        return;
    }
    // Gives the status panel its first fill and starts its timer.
    ShowTab(s, 1);
    GuiBasicScreenDisplay(s->basicScreen);
}

/* GuiCloseAllReportsMgmntScreens - every screen closed, as at log off */
void GuiCloseAllReportsMgmntScreens(void) {
    // Indexes start at 1, as rk::NewListed refuses lower ones. They may have gaps, where At gives
    // null and the loop moves on.
    for (int32_t i = 1; gScreens != nullptr && i <= GUI_REPORTS_MGMT_SCREENS * 8; i++)
        if (GuiReportsMgmntScreen* s = At(i))
            GuiBasicScreenClose(s->basicScreen, 1);
    // Destroys what the closes have deferred without waiting for the time-out. If that fires later
    // it finds nothing held and does nothing.
    Closed::DestroyNow();
}

/* GuiReportsMgmntLocalMethod - the GUI's own methods on a row of either view */
void GuiReportsMgmntLocalMethod(GuiAsyncRequestO* request, PitMethodO* method, void* index) {
    GuiReportsMgmntScreen* s = Of(index);
    if (s == nullptr || method == nullptr)
        return;
    GuiSchedRowO* row = RowOf(request);
    // Without a row the job id is -1, and the log, edit and run methods still pass it on.
    const int32_t jobId = row != nullptr ? row->jobId : -1;
    // Travels with a run request and comes back in its reply, where GuiReportsMgmntProcessResults
    // reads the index from it.
    hv::ScopedObject<ObjIntegerO> context(ObjIntegerNew(s->index));
    switch (method->methodId) {
    case 11:
        GuiOpenLogScreenForJob(jobId, nullptr, ServerOf(s));
        break;
    case 20:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request logs for session %s",
                    SessionText(SessionOf(row)).c_str());
        // Unlike method 11, this passes the row's session as well, or null without a row.
        GuiOpenLogScreenForJob(jobId, row != nullptr ? row->sessionId : nullptr, ServerOf(s));
        break;
    case 46:
    case 47:
        GuiOpenReportJobEditorForJob(jobId, ShellOf(s), BusyOf(s));
        break;
    case 50:
    case 54:
        // Both methods send the same request and differ in the last argument: 1 for method 50, 0
        // for 54.
        GuiRunReportJob(context.p, ServerOf(s), jobId, ShellOf(s), BusyOf(s), GuiReportsMgmntProcessResults,
                        method->methodId == 50 ? 1 : 0);
        break;
    case 52:
        // The instance and phase in the session id tell the server which run of the job to output,
        // so a row without a session sends no request.
        if (const UniqueT* session = SessionOf(row))
            GuiRequestHistoricReportOutput(
                s->index, ServerOf(s), jobId, ShellOf(s), BusyOf(s), GuiReportsMgmntProcessResults,
                static_cast<int32_t>(UniqueGetSessionInstance(session)), UniqueGetSessionPhase(session));
        else
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "No run of job %ld to output", static_cast<long>(jobId));
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Method not for gui");
        break;
    }
}

/* GuiReportsMgmntProcessResults - the replies of the run and output requests */
void GuiReportsMgmntProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr || reply->request == nullptr)
        return;
    // The reply names its screen by index, so one that arrives after the screen has closed is
    // traced and dropped here.
    auto* index = ObjCheckType(reply->request->context, OBJ_INTEGER_MAGIC)
                      ? static_cast<ObjIntegerO*>(reply->request->context)
                      : nullptr;
    GuiReportsMgmntScreen* s = index != nullptr ? At(index->value) : nullptr;
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to get screen when processing message results");
        return;
    }
    // The type and the body's kind must both match before the cast. A run reply with some other
    // body falls through to the plugin handler below.
    if (reply->type == REPP_RUN_JOB_REPLY_MSG && ObjCheckType(reply->body, REPP_RUN_JOB_REPLY_MAGIC)) {
        auto* run = static_cast<GuiRunJobReplyO*>(reply->body);
        if (run->success) {
            // A cancelled run shows no message; a failed one shows the server's error, or "(null)"
            // when there is none.
            GuiHandleRunReportJobReply(ShellOf(s), run);
        } else if (!run->cancelled) {
            std::string text =
                LocaleGetStaticString("Failed to run reporting job. The returned error was : \n\n", 4298);
            text += run->error != nullptr ? run->error : "(null)";
            GuiDisplayDialogBox(GUI_DIALOG_FAILURE, ShellOf(s), text.c_str(), BusyOf(s));
        }
    } else if (reply->type == REPP_OUTPUT_HISTORIC_JOB_REPLY_MSG &&
               ObjCheckType(reply->body, REPP_OUTPUT_HISTORIC_JOB_REPLY_MAGIC)) {
        auto* output = static_cast<ReppOutputHistoricJobReplyO*>(reply->body);
        if (output->success) {
            GuiShowReportOutput(ShellOf(s), output->directory, output->html);
        } else {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Outputting historic job failed");
            std::string text = LocaleGetStaticString(
                "Failed to generate output for the report. \t\t\t\t\t\t The returned error string was: \n\n",
                4299);
            text += output->error != nullptr ? output->error : "(null)";
            GuiDisplayDialogBox(GUI_DIALOG_WARNING, ShellOf(s), text.c_str(), BusyOf(s));
        }
    } else {
        GuiHandlePluginReply(reply, ShellOf(s), BusyOf(s));
    }
    // Reached after every branch above, so failures and plugin replies end the busy state too. It
    // waits for the final reply, as earlier ones leave the request still running.
    if (GuiCheckFinalReply(reply->type, reply->jobNumber))
        GuiUnbusyWindow(ShellOf(s), BusyOf(s));
}

GuiReportsMgmntScreen* GuiReportsMgmntScreenAt(int32_t index) {
    return At(index);
}

int32_t GuiReportsMgmntCount(void) {
    return gCount;
}

} // extern "C"
