/*
 * NAME
 *      hvconfigurator - configures this machine in X: its details, its services, its installed
 *      software and every option the config directory declares, in one window of tabs
 *
 * SYNOPSIS
 *      hvconfigurator [X toolkit options]
 *
 * DESCRIPTION
 *      The tabs are Machine, Service, Packages and one per configuration page (CfgGetPages).
 *      A page's option files are loaded once, at start, into one stanza list per file; the
 *      page's screen is made from the stanzas of all its files, so a save writes each file
 *      back with its own stanzas. Ok and Apply save (Ok then ends); Cancel, and a close by
 *      the window manager, end with nothing written. A programs.cfg changed since the start
 *      is left as it is.
 *
 *      Every 500 ms the service state is polled and the installed-software list refreshed
 *      (rebuilt when its count changed). Start Service runs <home>/etc/startup.sh "restart" and
 *      Install Software <home>/util/hvsetup, each started directly with an argument vector
 *      and waited for, so a home whose path holds a blank or a ";" runs the same programs.
 *
 * DIAGNOSTICS
 *      Status 0 after Ok with a successful save, after Cancel and after a window-manager
 *      close; 255 when the display cannot be opened. Traced under "XCONFIG" to
 *      hvconfigurator.log. The widget dump (HVGUI_DUMP) is armed.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include "cfgrun.h"
#include "xcfgtick.h"
#include "core/cfg.h"
#include "core/cfgpage.h"
#include "core/context.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/pathwrappers.h"
#include "core/service.h"
#include "core/stnzfile.h"
#include "core/strwrap.h"
#include "core/timeconv.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "gui/guistanza.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgremove.h"
#include "xcontrols/xcontrols.h"
#include "xcontrols/xdump.h"

// Builds one Motif window and then works from the Xt event loop, through button callbacks and two
// timers that re-arm themselves. The callbacks share the one object behind C(), which main() and
// the page builders fill before the first poll reads it. Option values go from files to stanzas to
// screens at start, and save() takes them back the same way. Programs are run and waited for
// inside a callback, so the window does not answer meanwhile. Removing software spans several
// callbacks, which hand on a counted reference or a whole list.
HV_TRACE_MODULE("XCONFIG")

namespace {

template <typename T> using Object = hv::ScopedObject<T>;

constexpr int kNoDisplay = 255;
constexpr int kTraceBufferSize = 32768;
constexpr unsigned long kTick = 500; /* ms between polls */
// Start value of shownState, so the first poll has no earlier state that could pass for the
// current one.
constexpr int32_t kUnshown = 99;     /* a state no query gives */
constexpr size_t kOsVersionShown = 40;

// Xt uses these when it finds no resource file for the application class. The names after "*" must
// match the widget names given at creation: a button renamed in the code loses its text here. The
// four font literals have no comma between them and form a single resource, and the null entry
// ends the list.
const char* gFallbackResources[] = {
    "hvconfigurator*background:#c0c0c0",
    "hvconfigurator*foreground:black",
    "hvconfigurator*fontList:-*-helvetica-medium-r-normal--12-*-*-*-*-*-iso8859-1;"
    "-*-fixed-medium-r-normal--14-*-jisx0208.1983-0:;"
    "-*-fixed-medium-r-normal--14-*-ksc5601.1987-0:;"
    "-*-fixed-medium-r-normal--16-*-gb2312.1980-0:",
    "hvconfigurator*CON_configOkBut.labelString:Ok",
    "hvconfigurator*CON_configCancelBut.labelString:Cancel",
    "hvconfigurator*CON_configApplyBut.labelString:Apply",
    "hvconfigurator*CON_machNameLab.labelString:Machine Name",
    "hvconfigurator*CON_networkNameLab.labelString:Network Name(s)",
    "hvconfigurator*CON_IPAddrLab.labelString:IP Address(es)",
    "hvconfigurator*CON_hvVersionLab.labelString:Version",
    "hvconfigurator*CON_osVersionLab.labelString:O.S. Version",
    "hvconfigurator*machineName.labelString:Unknown",
    "hvconfigurator*networkName.labelString:Unknown",
    "hvconfigurator*ipAddress.labelString:Unknown",
    "hvconfigurator*hvVersion.labelString:Unknown",
    "hvconfigurator*osVersion.labelString:Unknown",
    "hvconfigurator*CON_currentStateLab.labelString:Current State",
    "hvconfigurator*HvStatus.labelString:Unknown",
    "hvconfigurator*CON_stopHalvorenBut.labelString:Stop Service",
    "hvconfigurator*CON_startHalvorenBut.labelString:Start Service",
    "hvconfigurator*CON_installSoftBut.labelString:Install Software",
    "hvconfigurator*CON_installedPackagesLab.labelString:Installed Packages",
    "hvconfigurator*CON_removeSoftwareBut.labelString:Remove Software",
    nullptr,
};

// The page builders set status and wizzyHolder, and the polls write to them, so the tabs must
// exist before the first poll. software stays null until the first refresh creates the list.
struct Configurator {
    XtAppContext app = nullptr;
    Widget shell = nullptr;
    Widget mainForm = nullptr;
    Widget pageHolder = nullptr;
    Widget wizzyHolder = nullptr;
    Widget status = nullptr;
    GuiTabsT* tabs = nullptr;
    GuiWizzyT* software = nullptr;
    std::vector<StnzDynamicListO*> files; /* one per option file, page and file order */
    std::vector<PlgScreenO*> screens;     /* one per page */
    std::vector<ListO*> pageStanzas;      /* each page's stanzas, shared with the files' lists */
    // Taken before the option files are loaded; save() compares the modification time of
    // programs.cfg with it.
    time_t start = 0;
    int32_t shownState = kUnshown;
    long shownSoftware = 0;
    // Handed by address to the box that marks the window busy and to GuiUnbusyWindow(), so both
    // must work on this same field.
    int32_t busy = 0;
    // removal points at a node inside this list, so the list has to be held until the removal has
    // been carried out or given up.
    ListO* removing = nullptr;    /* the software list read for a removal waiting on its box */
    ListNodeO* removal = nullptr; /* its entry */
};

/* C - the configurator's state, never destroyed: what it holds lives until the process ends. */
Configurator& C() {
    static Configurator* configurator = new Configurator;
    return *configurator;
}

/* text - a catalogue text, its default when the catalogue has none */
std::string text(const char* dflt, int32_t id) {
    hv::PoolString found(LocaleGetString(dflt, id));
    return found.p != nullptr ? found.p : dflt;
}

/* setLabel - shows a text in a label, a line break at each "\n" */
void setLabel(Widget label, const std::string& value) {
    XmString shown =
        XmStringCreateLtoR(const_cast<char*>(value.c_str()), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    // The label keeps its own copy of the string, which is why the local one is freed right after.
    XtVaSetValues(label, XmNlabelString, shown, nullptr);
    XmStringFree(shown);
}

// Xlib's default handler ends the process on a protocol error. With this one a failed request,
// such as one for a window already gone, is dropped and the configurator runs on.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

/* ---- message boxes ---- */

void DestroyDialog(Widget box, XtPointer, XtPointer) {
    // The parent of the box is its dialog shell, and destroying the shell takes the box with it.
    // Xt finishes the destruction only after the current event is dispatched, so the box can ask
    // for it from its own callback.
    XtDestroyWidget(XtParent(box));
}

/* messageBox - a dialog shell "dialogBox" titled as given over a message box "MsgBox" of the
 * type; OK alone closes it. For a question, ok is run after OK and Cancel stays. */
void messageBox(unsigned char type, const std::string& title, const std::string& body,
                XtCallbackProc ok = nullptr) {
    Widget dialog = XtVaCreatePopupShell("dialogBox", xmDialogShellWidgetClass, C().shell, XmNtitle,
                                         title.c_str(), XmNdeleteResponse, XmDESTROY, nullptr);
    XmString shown =
        XmStringCreateLtoR(const_cast<char*>(body.c_str()), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    Widget box = XtVaCreateWidget("MsgBox", xmMessageBoxWidgetClass, dialog, XmNdialogType, type,
                                  XmNmessageString, shown, nullptr);
    XmStringFree(shown);
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    // Without an action there is nothing to decide, so Cancel is taken away and OK merely closes.
    if (ok == nullptr)
        XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    else
        XtAddCallback(box, XmNokCallback, ok, nullptr);
    // Xt calls callbacks in the order they were added, so ok runs first, while the dialog still
    // exists.
    XtAddCallback(box, XmNokCallback, DestroyDialog, nullptr);
    XtAddCallback(box, XmNcancelCallback, DestroyDialog, nullptr);
    // Managing the child of a dialog shell pops the shell up, so this comes after the buttons and
    // callbacks are set.
    XtManageChild(box);
}

void informationBox(const std::string& body, const std::string& title) {
    messageBox(XmDIALOG_INFORMATION, title, body);
}

void errorBox(const std::string& body, const std::string& title) {
    messageBox(XmDIALOG_ERROR, title, body);
}

/* ---- saving ---- */

std::string niceDate(time_t when) {
    // Starts as an empty string, so the result is "" if no date gets written.
    char buffer[32] = "";
    TimeToNiceDateString(buffer, sizeof buffer, TimeT(when));
    return buffer;
}

// Compares the whole last path component: "/opt/config/programs.cfg" and a bare "programs.cfg"
// match, "myprograms.cfg" does not.
bool isProgramsFile(const char* path) {
    const char* leaf = strrchr(path, '/');
    return strcmp(leaf != nullptr ? leaf + 1 : path, "programs.cfg") == 0;
}

/* save - the values shown into the stanzas and, when every screen gave them, the files */
bool save() {
    // Works in two passes. Every screen is read first, even after one has failed, so each bad page
    // gets its own error box; a single failure then keeps all files from being written, and no mix
    // of new and old pages reaches the disk.
    bool failed = false;
    for (PlgScreenO* screen : C().screens) {
        char* error = nullptr;
        if (!GuiUpdateStnzListFromScreen(screen, &error)) {
            errorBox(error != nullptr ? error : "", text("Error", 319));
            failed = true;
        }
        // Freed in each round, as the next screen starts with its own null message.
        MemFree(&error);
    }
    if (failed)
        return false;
    for (StnzDynamicListO* file : C().files) {
        if (isProgramsFile(file->path)) {
            struct stat status;
            // File times are compared in whole seconds, and a change in the very second of the
            // start counts as a change: with start 1000, a file of 999 is written and one of 1000
            // is left alone. When stat fails, for instance because the file is gone, the write
            // goes ahead.
            if (stat(file->path, &status) == 0 && status.st_mtime >= C().start) {
                ModuleTrace(10, 0, TRACE_ALWAYS, "Stat info access %s mod %s - run %s",
                            niceDate(status.st_atime).c_str(), niceDate(status.st_mtime).c_str(),
                            niceDate(C().start).c_str());
                ModuleTrace(11, 0, TRACE_ALWAYS, "Configuration file %s has changed - will not write out",
                            file->path);
                // Skips this one file only; the others are still written.
                continue;
            }
        }
        ModuleTrace(12, 0, TRACE_NORMAL, "Write config file %s with stanza %p", file->path,
                    static_cast<void*>(file));
        if (!StnzSaveDynamicStanzaListToFile(file))
            ModuleTrace(13, 1, TRACE_ALWAYS, "Cannot write config file %s", file->path);
    }
    return true;
}

// When save() gives false the window stays, with the values as typed, so that they can be
// corrected and saved again.
void Ok(Widget, XtPointer, XtPointer) {
    if (save())
        exit(0);
}

// The result is not needed, since save() puts up its own error boxes.
void Apply(Widget, XtPointer, XtPointer) {
    save();
}

// Also the handler for a close by the window manager. Leaving through exit is the normal way out,
// as the event loop in main() does not return by itself.
void Cancel(Widget, XtPointer, XtPointer) {
    exit(0);
}

/* ---- service ---- */

void PollService(XtPointer, XtIntervalId*) {
    // The label is touched only when the poll reports something to show, which avoids redrawing it
    // twice a second.
    const char* shown = nullptr;
    if (XConfigPollService(&C().shownState, &shown))
        setLabel(C().status, shown);
    // An Xt timeout fires once, so each poll has to arm the next. Without this line the state
    // would freeze after the first call.
    XtAppAddTimeOut(C().app, kTick, PollService, nullptr);
}

// Does not change the status label itself; the next poll does that.
void StopService(Widget, XtPointer, XtPointer) {
    if (!ServiceStopHalvoren())
        ModuleTrace(20, 0, TRACE_ALWAYS, "The services did not stop cleanly");
}

/* runFromHome - a program of the home run with its argument vector and waited for */
void runFromHome(const char* directory, const char* program, const char* argument) {
    // The typed null ends the variable list of path parts and must stay the last argument.
    hv::PoolString path{PathHomeBuild(directory, program, static_cast<const char*>(nullptr))};
    if (path.p == nullptr)
        return;
    // This joined line is for the trace alone. The program gets its path and argument separately,
    // so blanks in the path do no harm.
    std::string line = std::string(path.p) + (argument != nullptr ? std::string(" ") + argument : "");
    ModuleTrace(21, 0, TRACE_ALWAYS, "Run: '%s'", line.c_str());
    // Sends the drawing requests still waiting in Xlib's buffer. The next call blocks the event
    // loop, and without the flush they could stay unsent until the program ends.
    XFlush(XtDisplay(C().shell));
    // A program that could not be started (-1) and one that ended with another status than 0 are
    // traced alike.
    if (ConfigRunProgram(path.p, argument) != 0)
        ModuleTrace(22, 0, TRACE_ALWAYS, "'%s' did not end with status 0", line.c_str());
}

void StartService(Widget, XtPointer, XtPointer) {
    runFromHome("etc", "startup.sh", "restart");
}

/* ---- software ---- */

void RefreshSoftware(XtPointer first, XtIntervalId*) {
    // The list widget is made on the first call, so wizzyHolder must already have been set by
    // fillPackagesPage().
    if (C().software == nullptr)
        C().software = XConfigCreateSoftwareList(C().wizzyHolder);
    XConfigRefreshSoftware(C().software, &C().shownSoftware);
    // The argument tells who calls: timers pass null and re-arm, while a non-null value asks for a
    // single refresh. Re-arming in both cases would start a second chain of timers beside the one
    // main() sets up.
    if (first == nullptr)
        XtAppAddTimeOut(C().app, kTick, RefreshSoftware, nullptr);
}

// The null argument leaves the program's own name as its whole argument vector.
void InstallSoftware(Widget, XtPointer, XtPointer) {
    runFromHome("util", "hvsetup", nullptr);
}

// The default texts are the same for each caller, but the catalogue numbers differ: a cluster
// removal passes 330 to 333, an ordinary one 338 to 341.
void removed(bool ok, int32_t okId, int32_t okTitle, int32_t failId, int32_t failTitle) {
    if (ok)
        informationBox(text("Software successfully removed", okId), text("Information", okTitle));
    else
        errorBox(text("Software could not be removed", failId), text("Error", failTitle));
}

// Can be called when no removal is waiting. The node pointer is cleared along with the list, since
// it would otherwise point into a list no longer held.
void endRemoval() {
    if (C().removing != nullptr)
        ObjRelease(&C().removing);
    C().removal = nullptr;
}

void ClusterRemoveOk(void*) {
    // The removal comes before endRemoval(), because the node it works on belongs to the list
    // released there.
    removed(PlgInstallRemovePlugin(C().removal) == 1, 330, 331, 332, 333);
    GuiUnbusyWindow(C().shell, &C().busy);
    endRemoval();
}

/* ClusterRemoveCancel - nothing removed; the box's busy mark is released too, or the window
 * would stay insensitive for the rest of the run */
void ClusterRemoveCancel(void*) {
    errorBox(text("Cluster installed software was not removed", 334), text("Information", 335));
    GuiUnbusyWindow(C().shell, &C().busy);
    endRemoval();
}

/* RemoveConfirmed - the entry found again in a fresh list and removed */
void RemoveConfirmed(Widget, XtPointer data, XtPointer) {
    // Carries the reference that RemoveSoftware() took for the question, so each way out of this
    // function has to release it exactly once.
    auto* chosen = static_cast<InstalledSoftwareExtO*>(data);
    Object<ListO> list;
    if (!PlgInstallGetSoftwareList(list.out()) || list.p == nullptr) {
        errorBox(text("Failed to get component list", 342), text("Error", 343));
        ObjRelease(&chosen);
        return;
    }
    ListNodeO* found = nullptr;
    // The displayed list may have been rebuilt while the question was open, so the entry is looked
    // up again by name and installed value together. The loop stops at the first match, and no
    // match counts as a failed removal.
    for (ListNodeO* node = list.p->first; node != nullptr && found == nullptr; node = node->next) {
        auto* entry = static_cast<InstalledSoftwareExtO*>(node->item);
        if (strcmp(hv::orNull(entry->name), hv::orNull(chosen->name)) == 0 &&
            entry->installed == chosen->installed)
            found = node;
    }
    // Copied now, because the name belongs to the entry released on the next line and is still
    // needed for the warning.
    std::string title = hv::orNull(chosen->name);
    ObjRelease(&chosen);
    if (found == nullptr) {
        removed(false, 338, 339, 340, 341);
        return;
    }
    auto* entry = static_cast<InstalledSoftwareExtO*>(found->item);
    // Value 1 marks software that came with a cluster install, as the warning says; it needs a
    // second confirmation before anything is removed.
    if (entry->installType == 1) {
        // Drops the list of an earlier removal before the field is overwritten.
        endRemoval();
        // The box is answered after this function has returned, so the list moves from the local
        // holder into the shared state. Left in the holder, it would be gone when
        // ClusterRemoveOk() uses the node found in it.
        C().removing = list.take();
        C().removal = found;
        std::string warning =
            text("Warning: Removing this plugin may have unwanted side effects.", 336) + "\n" + "Plugin " +
            title +
            text(" was installed as part of a cluster install.\nRemoving this plugin will mean "
                 "that any associated clustered applications will no longer be valid and "
                 "backup/restore of the application will fail.\n Are you sure you wish to "
                 "remove this plugin?",
                 337);
        GuiDisplayOkCancelBox(warning.c_str(), ClusterRemoveOk, ClusterRemoveCancel, nullptr, C().shell,
                              &C().busy);
        return;
    }
    // Here the list is needed only during the call, so the local holder keeps it and endRemoval()
    // has no part.
    removed(PlgInstallRemovePlugin(found) == 1, 338, 339, 340, 341);
}

// The Cancel side of the question: gives back the reference that RemoveConfirmed() would have
// released after OK.
void ReleaseChosen(Widget, XtPointer data, XtPointer) {
    auto* chosen = static_cast<InstalledSoftwareExtO*>(data);
    ObjRelease(&chosen);
}

void RemoveSoftware(Widget, XtPointer, XtPointer) {
    int32_t count = 0;
    GuiWizzySelectedRowT* rows =
        C().software != nullptr ? GuiGetSelectedWizzyRows(C().software, &count) : nullptr;
    // Only the first selected row is taken, however many are selected. The entry pointer is read
    // out before the array is freed, and freeing the array does not touch the entry.
    auto* entry =
        rows != nullptr && count > 0 ? static_cast<InstalledSoftwareExtO*>(rows[0].rowData) : nullptr;
    free(rows);
    if (entry == nullptr) {
        informationBox(text("No items selected", 348), text("Information", 349));
        return;
    }
    // A cleared flag means that other components need this software, so no question is asked.
    if (!entry->flag) {
        informationBox(text("Not able to remove this software\nIt is required by other components", 346),
                       text("Information", 347));
        return;
    }
    /* The question holds its own reference: a refresh may empty the list while it is open. */
    ObjIncRefCount(entry);
    std::string question =
        text("Are you sure you want to delete", 344) + " '" + hv::orNull(entry->name) + "'";
    // Built here and not with messageBox(), which passes no data to its OK action and has no
    // action for Cancel. Both answers need the entry: one to remove it, both to release it.
    Widget dialog =
        XtVaCreatePopupShell("dialogBox", xmDialogShellWidgetClass, C().shell, XmNtitle,
                             text("Question", 345).c_str(), XmNdeleteResponse, XmDESTROY, nullptr);
    XmString shown =
        XmStringCreateLtoR(const_cast<char*>(question.c_str()), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    Widget box = XtVaCreateWidget("MsgBox", xmMessageBoxWidgetClass, dialog, XmNdialogType, XmDIALOG_QUESTION,
                                  XmNmessageString, shown, nullptr);
    XmStringFree(shown);
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    // The callbacks that take the entry are added before those that destroy the dialog, and so run
    // first.
    XtAddCallback(box, XmNokCallback, RemoveConfirmed, entry);
    XtAddCallback(box, XmNcancelCallback, ReleaseChosen, entry);
    XtAddCallback(box, XmNokCallback, DestroyDialog, nullptr);
    XtAddCallback(box, XmNcancelCallback, DestroyDialog, nullptr);
    XtManageChild(box);
}

/* ---- building ---- */

Widget label(Widget parent, const char* name) {
    // No text is given here: it comes from the resources under the widget's name until setLabel()
    // replaces it.
    return XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNalignment, XmALIGNMENT_BEGINNING,
                                   nullptr);
}

// The name selects the button's text in the resources, and the action is called with null client
// data.
Widget button(Widget parent, const char* name, XtCallbackProc action) {
    Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, nullptr);
    XtAddCallback(b, XmNactivateCallback, action, nullptr);
    return b;
}

void fillMachinePage(Widget form) {
    Widget page = XtVaCreateManagedWidget("CON_machinePageForm", xmFormWidgetClass, form, XmNtopAttachment,
                                          XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                          XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    // In a horizontal row column with column packing, XmNnumColumns counts rows. Ten labels in
    // five rows give two per row, so each caption must be created directly before its value.
    Widget rows = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, page, XmNnumColumns, 5,
                                          XmNpacking, XmPACK_COLUMN, XmNorientation, XmHORIZONTAL,
                                          XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 20,
                                          XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20, nullptr);
    const char* pairs[][2] = {{"CON_machNameLab", "machineName"},
                              {"CON_networkNameLab", "networkName"},
                              {"CON_IPAddrLab", "ipAddress"},
                              {"CON_hvVersionLab", "hvVersion"},
                              {"CON_osVersionLab", "osVersion"}};
    Widget values[5];
    for (int i = 0; i < 5; i++) {
        label(rows, pairs[i][0]);
        values[i] = label(rows, pairs[i][1]);
    }
    // One pointer serves all the queries and is freed after each, so no text is carried into the
    // next. A query that fails or gives null leaves the label at "Unknown" from the resources.
    char* value = nullptr;
    if (CfgGetHalvorenName(&value) && value != nullptr)
        setLabel(values[0], value);
    MemFree(&value);
    Object<HostDetailsO> host;
    // Both lists belong to the host object, so they are read while the holder still has it.
    if (CfgGetHostDetails(host.out()) && host.p != nullptr) {
        if (StrFromStrList(&value, host.p->aliases) && value != nullptr)
            setLabel(values[1], value);
        MemFree(&value);
        if (StrFromIpList(&value, host.p->addresses) && value != nullptr)
            setLabel(values[2], value);
        MemFree(&value);
    }
    if (CfgGetHalvorenVersion(&value) && value != nullptr)
        setLabel(values[3], value);
    MemFree(&value);
    if (CfgGetSystemVersion(&value) && value != nullptr) {
        std::string os = value;
        // A text of 40 characters is shown whole; one of 52 becomes its first 40 and "...", 43 in
        // all.
        if (os.size() > kOsVersionShown)
            os = os.substr(0, kOsVersionShown) + "...";
        setLabel(values[4], os);
    }
    MemFree(&value);
}

void fillServicePage(Widget form) {
    Widget page = XtVaCreateManagedWidget("CON_servicePageForm", xmFormWidgetClass, form, XmNtopAttachment,
                                          XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                          XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    Widget state = XtVaCreateManagedWidget("form4", xmFormWidgetClass, page, XmNtopAttachment, XmATTACH_FORM,
                                           XmNtopOffset, 20, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset,
                                           20, nullptr);
    Widget caption =
        XtVaCreateManagedWidget("CON_currentStateLab", xmLabelWidgetClass, state, XmNleftAttachment,
                                XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, nullptr);
    // Kept in the shared state for PollService(); it shows "Unknown" until the first poll.
    C().status = XtVaCreateManagedWidget("HvStatus", xmLabelWidgetClass, state, XmNleftAttachment,
                                         XmATTACH_WIDGET, XmNleftWidget, caption, XmNleftOffset, 20,
                                         XmNtopAttachment, XmATTACH_FORM, nullptr);
    Widget row =
        XtVaCreateManagedWidget("rowcol3", xmRowColumnWidgetClass, page, XmNorientation, XmHORIZONTAL,
                                XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, state, XmNtopOffset, 20,
                                XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20, nullptr);
    button(row, "CON_stopHalvorenBut", StopService);
    button(row, "CON_startHalvorenBut", StartService);
}

void fillPackagesPage(Widget form) {
    // The form is laid out from both ends: install button, separator and caption hang from the
    // top, the remove button sits at the bottom. The list holder is attached to the caption and
    // the remove button, so it takes the space between and grows with the window. It is created
    // last because an attachment needs a widget that already exists.
    Widget page = XtVaCreateManagedWidget("CON_pluginPageForm", xmFormWidgetClass, form, XmNtopAttachment,
                                          XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                          XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    Widget install = XtVaCreateManagedWidget("CON_installSoftBut", xmPushButtonWidgetClass, page,
                                             XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10,
                                             XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, nullptr);
    XtAddCallback(install, XmNactivateCallback, InstallSoftware, nullptr);
    Widget separator = XtVaCreateManagedWidget(
        "separator1", xmSeparatorWidgetClass, page, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, install,
        XmNtopOffset, 10, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    Widget caption = XtVaCreateManagedWidget(
        "CON_installedPackagesLab", xmLabelWidgetClass, page, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
        separator, XmNtopOffset, 6, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, nullptr);
    Widget remove = XtVaCreateManagedWidget("CON_removeSoftwareBut", xmPushButtonWidgetClass, page,
                                            XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 10,
                                            XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, nullptr);
    XtAddCallback(remove, XmNactivateCallback, RemoveSoftware, nullptr);
    C().wizzyHolder = XtVaCreateManagedWidget(
        "wizzyHolder", xmFormWidgetClass, page, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, caption,
        XmNtopOffset, 4, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, remove, XmNbottomOffset, 6,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 10, nullptr);
}

/* addOptionPage - a page's files loaded, its screen made from all their stanzas and shown */
void addOptionPage(CfgPageO* page, Widget form) {
    Object<ListO> stanzas;
    // Without the list the tab stays empty; the other tabs are not affected.
    if (!ListCreateFromPool(stanzas.out(), 0, MemGetDefaultPoolId()))
        return;
    for (ListNodeO* node = page->files != nullptr ? page->files->first : nullptr; node != nullptr;
         node = node->next) {
        hv::PoolString path{CfgBuildPath(ObjGetString(node->item))};
        StnzDynamicListO* file = nullptr;
        // A file that cannot be loaded is passed over. It is not added to files either, so save()
        // will not write it.
        if (path.p == nullptr || !StnzLoadDynamicStanzaListFromFile(&file, path.p) || file == nullptr)
            continue;
        // The page's list and the file's list refer to the same stanza objects. A value put into a
        // stanza through the screen is therefore in the file's own list too, which is what save()
        // writes.
        for (ListNodeO* stanza = file->list != nullptr ? file->list->first : nullptr; stanza != nullptr;
             stanza = stanza->next)
            ListAddLastItem(stanzas.p, stanza->item);
        C().files.push_back(file);
    }
    PlgScreenO* screen = nullptr;
    if (!GuiCreateScreenFromStnzList(&screen, stanzas.p, 100, nullptr) || screen == nullptr)
        return;
    // The screen goes straight into the tab's form, or into an inner form when the page asks for
    // scrollbars.
    Widget work = form;
    if (page->addScrollbars) {
        Widget scrolled = XtVaCreateManagedWidget(
            "configTabs", xmScrolledWindowWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
            XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
            XmATTACH_FORM, XmNscrollingPolicy, XmAUTOMATIC, XmNscrollBarDisplayPolicy, XmAS_NEEDED,
            XmNscrollBarPlacement, XmBOTTOM_RIGHT, XmNshadowThickness, 0, nullptr);
        work = XtVaCreateManagedWidget("form", xmFormWidgetClass, scrolled, nullptr);
        // Names the form that the scrolled window is to move; the screen is then built inside that
        // form.
        XtVaSetValues(scrolled, XmNworkWindow, work, nullptr);
    }
    GuiCreatePlgScreen(work, screen, nullptr);
    // From here on save() asks this screen for its values.
    C().screens.push_back(screen);
    // take() hands the stanza list to the shared state, so it is not released with the local
    // holder while the screen made from it is in use.
    C().pageStanzas.push_back(stanzas.take());
}

void buildTabs() {
    Object<ListO> pages;
    // When the pages cannot be read, the window still opens with its three fixed tabs.
    if (!CfgGetPages(pages.out()))
        pages.p = nullptr;
    std::vector<std::string> titles = {text("Machine", 315), text("Service", 316), text("Packages", 318)};
    std::vector<CfgPageO*> options;
    for (ListNodeO* node = pages.p != nullptr ? pages.p->first : nullptr; node != nullptr;
         node = node->next) {
        auto* page = static_cast<CfgPageO*>(node->item);
        options.push_back(page);
        // A positive number looks the title up in the catalogue, with the page's own name as the
        // default; otherwise that name is used as it is.
        titles.push_back(page->pageNameId > 0 ? text(hv::orNull(page->pageName), page->pageNameId)
                                              : hv::orNull(page->pageName));
    }
    // These pointers lead into the strings of titles, so they are collected only after the last
    // title is in. A later push_back could move the strings and leave them dangling.
    std::vector<const char*> names;
    for (const std::string& t : titles)
        names.push_back(t.c_str());
    C().tabs = GuiCreateStackingTabs(C().pageHolder, int32_t(names.size()), names.data());
    // Tabs are numbered from 1, in the order of titles.
    fillMachinePage(GuiGetTabForm(C().tabs, 1));
    fillServicePage(GuiGetTabForm(C().tabs, 2));
    fillPackagesPage(GuiGetTabForm(C().tabs, 3));
    // Three fixed tabs come first, so option page 0 goes to tab 4 and page 2 to tab 6. options and
    // titles were filled in the same loop and must keep the same order.
    for (size_t i = 0; i < options.size(); i++)
        addOptionPage(options[i], GuiGetTabForm(C().tabs, int32_t(i) + 4));
}

void createMainWindow(Display* display) {
    Configurator& c = C();
    // XmDO_NOTHING stops Motif from destroying the shell on a close request and leaves the answer
    // to the callback added below.
    c.shell = XtVaAppCreateShell("hvconfigurator", "hvconfigurator", applicationShellWidgetClass, display,
                                 XmNtitle, "hvconfigurator", XmNdeleteResponse, XmDO_NOTHING, nullptr);
    /* A close by the window manager is a Cancel. */
    Atom deleteWindow = XmInternAtom(display, const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(c.shell, deleteWindow, Cancel, nullptr);
    c.mainForm = XtVaCreateManagedWidget("CON_mainForm", xmFormWidgetClass, c.shell, XmNwidth, 800, XmNheight,
                                         600, nullptr);
    // Position 30 is a percentage of the form's width: 240 pixels at the initial 800. The row is
    // created before the page holder, whose lower edge is attached to it.
    Widget row = XtVaCreateManagedWidget(
        "CON_rowcol1", xmRowColumnWidgetClass, c.mainForm, XmNorientation, XmHORIZONTAL, XmNpacking,
        XmPACK_COLUMN, XmNentryAlignment, XmALIGNMENT_CENTER, XmNbottomAttachment, XmATTACH_FORM,
        XmNbottomOffset, 8, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 30, nullptr);
    button(row, "CON_configOkBut", Ok);
    button(row, "CON_configCancelBut", Cancel);
    button(row, "CON_configApplyBut", Apply);
    c.pageHolder = XtVaCreateManagedWidget(
        "CON_pageHolder", xmFormWidgetClass, c.mainForm, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
        XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET,
        XmNbottomWidget, row, XmNbottomOffset, 8, nullptr);
    // Set up on the shell before buildTabs() creates the tabs and option screens.
    GuiInitLoadBmps(c.shell);
    GuiInitProgress(c.shell);
    GuiInitTree(c.shell);
    GuiCreateGcsAndFonts(c.shell);
    GuiInitWizzyLines(c.shell);
}

} // namespace

int main(int argc, char** argv) {
    Configurator& c = C();
    // Installed before the display is opened, so it covers the first requests as well.
    XSetErrorHandler(ignoreXError);
    // Three nulls select Xt's default language procedure, which sets the locale from the
    // environment. It has to be registered before the display is opened, since it is called then.
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    XtToolkitInitialize();
    c.app = XtCreateApplicationContext();
    // Must come before XtOpenDisplay(), which builds the resource database.
    XtAppSetFallbackResources(c.app, const_cast<String*>(gFallbackResources));
    // Xt removes the options it knows from argv and lowers this count, so a copy is passed and
    // argc keeps its value.
    int xargc = argc;
    Display* display =
        XtOpenDisplay(c.app, nullptr, "hvconfigurator", "hvconfigurator", nullptr, 0, &xargc, argv);
    if (display == nullptr) {
        printf("%s: can't open display, exiting...", argv[0]);
        return kNoDisplay;
    }
    ContextInitialize();
    auto* buffer = static_cast<int32_t*>(MemAllocateFromPool(kTraceBufferSize, MemGetDefaultPoolId()));
    // The block begins with a size, 32768 - 16 = 32752, stored before the block is handed over. It
    // is not freed here, as tracing goes on using it.
    buffer[0] = kTraceBufferSize - 16;
    TraceSetBuffer(reinterpret_cast<TraceBufferT*>(buffer));
    TraceToFile("hvconfigurator.log");
    GuiLocaleLoadResources(display, "hvconfigurator");
    // Read before buildTabs() loads the option files. Taken afterwards, a change made between the
    // loading and this line would look older than the start and be overwritten.
    c.start = time(nullptr);

    ModuleTrace(1, 0, TRACE_ALWAYS, "Create the configurator screen");
    createMainWindow(display);
    // Follows the locale resources and the main window: the tab titles come from the catalogue and
    // the tabs go into pageHolder.
    buildTabs();
    GuiStartWidgetDump(c.shell); /* armed before a window is shown */
    XtRealizeWidget(c.shell);
    // Called directly for the first time, so the state is shown at once and not after 500 ms; the
    // call arms its own next timeout.
    PollService(nullptr, nullptr);
    // The 1 is only ever tested against null: it fills the list now without arming a timer, and
    // the next line starts the one repeating chain.
    RefreshSoftware(reinterpret_cast<XtPointer>(1), nullptr);
    XtAppAddTimeOut(c.app, kTick, RefreshSoftware, nullptr);
    XtAppMainLoop(c.app);
    return 0;
}
