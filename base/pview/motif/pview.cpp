/*
 * NAME
 *      hvpview - the process viewer: every process of this machine, live, from the process
 *      manager's shared memory
 *
 * SYNOPSIS
 *      hvpview [X Toolkit options]
 *
 * DESCRIPTION
 *      Adopted as a viewer (ProcInitializeViewer, trace file "hvpview.log"), it lists one row
 *      per used slot of the process table and shows, for the selected process, its id and
 *      state, its six memory and object counters and the newest lines of its trace ring,
 *      refreshed by a 1000 ms Intrinsics time-out. Its controls write the selected process's
 *      trace level into word 3 of its ring header, send it MSG_SET_TRACE_FILE_MSG (its list
 *      text and ".log" for "Start", an empty text for "Stop") and MSG_LOG_MEMORY_USAGE_MSG,
 *      and ask the process manager to end it (PMGR_KILL_PROCESS_MSG, soft 0 or hard 1).
 *      Without a selected process the controls send nothing. No answer is awaited.
 *
 *      Each refresh takes at most one waiting message: types 3 to 9 (the messaging layer has
 *      failed) and PMGR_KILL_YOURSELF_MSG end the viewer, anything else is dropped. The list
 *      widget is changed only where a row's text changed, a counter field only when its text
 *      differs, and the trace text only when the ring's newest sequence number has moved.
 *
 *      Motif is linked in (Debian's libXm.a); the widget dump (HVGUI_DUMP, SIGUSR1) is armed
 *      on the top shell so that tests read what the window shows.
 *
 * DIAGNOSTICS
 *      Not adopted: "Failed to get adopted by halvoren" on standard output, status 1. No
 *      display: "<program>: can't open display, exiting..." on standard output, status 255.
 *      A failed copy of shared memory ends the viewer through ProcCleanup.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "pvmodel.h"
#include "xcontrols/xdump.h"

HV_TRACE_MODULE("PVIEW")

namespace {

constexpr unsigned long kRefreshMilliseconds = 1000;
constexpr int kLevelCount = 4;

struct Viewer {
    XtAppContext app = nullptr;
    Widget top = nullptr;
    Widget list = nullptr;
    Widget traceText = nullptr;
    Widget counters[6] = {};
    Widget levels[kLevelCount] = {};
    Widget pause = nullptr;
    Widget processId = nullptr;
    Widget processState = nullptr;
    Widget deathFlag = nullptr;
    PvModel model;
    PvEntries shown;                   /* the list widget's rows, in order */
    ProcessEntryO* selected = nullptr; /* one reference, or null */
    bool paused = false;
};

Viewer gV;

const char* unknownText() {
    return LocaleGetStaticString("Unknown", 3094);
}

/* end - the one way out of the viewer */
[[noreturn]] void end(int32_t code) {
    ProcCleanup(code);
    exit(code);
}

void setLabel(Widget label, const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    XtVaSetValues(label, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

/* setFieldIfChanged - a counter field takes a new text only when it differs */
void setFieldIfChanged(Widget field, const char* text) {
    char* now = XmTextFieldGetString(field);
    bool same = now != nullptr && strcmp(now, text) == 0;
    XtFree(now);
    if (!same)
        XmTextFieldSetString(field, const_cast<char*>(text));
}

/* resetDetails - the value labels read "Unknown" and the trace text is blank */
void resetDetails() {
    setLabel(gV.processId, unknownText());
    setLabel(gV.processState, unknownText());
    setLabel(gV.deathFlag, unknownText());
    XmTextSetString(gV.traceText, const_cast<char*>(""));
}

void releaseSelection() {
    ObjRelease(&gV.selected);
}

/* showTraceAndCounters - the trace view (unless paused) and the six counters */
void showTraceAndCounters() {
    if (gV.selected == nullptr)
        return;
    if (!gV.paused) {
        std::string text;
        PvTraceResult result = gV.model.TraceText(gV.selected, &text);
        if (result == PV_TRACE_FAILED) {
            ModuleTrace(1, 1, TRACE_ALWAYS, "Failed to copy the trace buffer of %s", gV.selected->text);
            end(1);
        }
        if (result == PV_TRACE_CHANGED)
            XmTextSetString(gV.traceText, const_cast<char*>(text.c_str()));
    }
    int32_t values[6];
    if (!gV.model.Counters(gV.selected, values))
        return;
    for (int i = 0; i < 6; i++) {
        char text[16];
        snprintf(text, sizeof text, "%ld", long(values[i]));
        setFieldIfChanged(gV.counters[i], text);
    }
}

/* select - the list's selection callback: shows the entry at the selected position */
void select(Widget, XtPointer, XtPointer callData) {
    auto* cb = static_cast<XmListCallbackStruct*>(callData);
    int position = cb != nullptr ? cb->item_position : 0;
    if (position < 1 || size_t(position) > gV.shown.items.size())
        return;
    ProcessEntryO* entry = gV.shown.items[size_t(position - 1)];
    int32_t id = entry->address->processId;
    char text[16];
    snprintf(text, sizeof text, "%ld", long(id));
    if (gV.selected == nullptr) {
        gV.model.ForgetTraceSequence();
        setLabel(gV.processId, text);
        setLabel(gV.deathFlag, "FALSE");
        setLabel(gV.processState, ProcProcessStateDescription(entry->state));
    } else {
        if (gV.selected->address->processId != id) {
            gV.model.ForgetTraceSequence();
            setLabel(gV.processId, text);
        }
        if (gV.selected->state != entry->state)
            setLabel(gV.processState, ProcProcessStateDescription(entry->state));
        releaseSelection();
    }
    ObjIncRefCount(entry);
    gV.selected = entry;
    gV.paused = false;
    XmToggleButtonSetState(gV.pause, False, False);
    int32_t level = 0;
    if (gV.model.TraceLevel(entry, &level) && level >= 0 && level < kLevelCount)
        for (int i = 0; i < kLevelCount; i++)
            XmToggleButtonSetState(gV.levels[i], i == level ? True : False, False);
    showTraceAndCounters();
}

/* dropSelection - no process selected any more */
void dropSelection() {
    releaseSelection();
    XmListDeselectAllItems(gV.list);
    resetDetails();
}

XmString itemOf(const ProcessEntryO* entry) {
    return XmStringCreateLocalized(entry->text);
}

/* takeOneMessage - ends the viewer on a failed messaging layer or a request to die */
void takeOneMessage() {
    MsgMessageO* message = nullptr;
    if (!MsgReceive(&message, gtMsgImmediateTimeout) || message == nullptr)
        return;
    int32_t type = message->type;
    ObjRelease(&message);
    if ((type >= MSG_LOST_RECEIVE_QUEUE_MSG && type <= MSG_FATAL_SUBSYSTEM_ERROR_MSG) ||
        type == PMGR_KILL_YOURSELF_MSG) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "Ending on message %ld", long(type));
        end(0);
    }
    ModuleTrace(3, 0, TRACE_VERBOSE, "Dropped message %ld", long(type));
}

/* refresh - the 1000 ms time-out: the list brought in line with the table, then the details */
void refresh(XtPointer, XtIntervalId*) {
    takeOneMessage();
    if (!gV.model.CopyTable()) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Failed to copy the process table");
        end(1);
    }
    PvEntries fresh;
    if (!gV.model.BuildEntries(&fresh)) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to read the process slots");
        end(1);
    }
    int position = 0;
    bool changed = false;
    for (size_t i = 0; gV.selected != nullptr && i < fresh.items.size(); i++)
        if (fresh.items[i]->address->processId == gV.selected->address->processId) {
            position = int(i + 1);
            changed = strcmp(fresh.items[i]->text, gV.selected->text) != 0 ||
                      fresh.items[i]->state != gV.selected->state;
            break;
        }

    PvListChange change = PvListChanges(gV.shown, fresh);
    /* A shorter list loses its selection before any of its rows change. */
    if (change.deleteFrom > 0 && gV.selected != nullptr)
        dropSelection();
    for (int at : change.replaced) {
        XmString item = itemOf(fresh.items[size_t(at - 1)]);
        XmListReplaceItemsPos(gV.list, &item, 1, at);
        XmStringFree(item);
    }
    if (change.deleteFrom > 0)
        XmListDeleteItemsPos(gV.list, change.deleteCount, change.deleteFrom);
    for (int at = change.addFrom; at > 0 && size_t(at) <= fresh.items.size(); at++) {
        XmString item = itemOf(fresh.items[size_t(at - 1)]);
        XmListAddItemUnselected(gV.list, item, 0);
        XmStringFree(item);
    }
    gV.shown = std::move(fresh);

    if (gV.selected != nullptr && position == 0) {
        dropSelection();
    } else if (gV.selected != nullptr && !changed) {
        showTraceAndCounters();
    } else if (gV.selected != nullptr) {
        XmListDeselectAllItems(gV.list);
        XmListSelectPos(gV.list, position, True);
    }
    XtAppAddTimeOut(gV.app, kRefreshMilliseconds, refresh, nullptr);
}

/* setLevel - a level toggle set writes its level into the selected process's ring header */
void setLevel(Widget toggle, XtPointer clientData, XtPointer callData) {
    auto* cb = static_cast<XmToggleButtonCallbackStruct*>(callData);
    if (cb == nullptr || !cb->set || !XmToggleButtonGetState(toggle))
        return;
    int32_t level = int32_t(reinterpret_cast<intptr_t>(clientData));
    if (gV.selected == nullptr) {
        ModuleTrace(6, 0, TRACE_NORMAL, "No process selected for trace level %ld", long(level));
        return;
    }
    if (!gV.model.SetTraceLevel(gV.selected, level))
        ModuleTrace(7, 1, TRACE_ALWAYS, "Failed to set the trace level of %s", gV.selected->text);
}

void setPause(Widget toggle, XtPointer, XtPointer) {
    gV.paused = XmToggleButtonGetState(toggle) != 0;
}

/* sendToSelected - a message to the selected process; nothing without one */
void sendToSelected(int32_t type, void* body, const char* what) {
    if (gV.selected == nullptr) {
        ModuleTrace(8, 0, TRACE_NORMAL, "%s: no process selected", what);
        return;
    }
    if (!MsgSendObject(gV.selected->address, type, body))
        ModuleTrace(9, 1, TRACE_ALWAYS, "%s: failed to send to %s", what, gV.selected->text);
}

void startTraceFile(Widget, XtPointer, XtPointer) {
    if (gV.selected == nullptr) {
        sendToSelected(MSG_SET_TRACE_FILE_MSG, nullptr, "Start");
        return;
    }
    std::string name = std::string(gV.selected->text) + ".log";
    ObjStringO* body = ObjStringNew(name.c_str());
    sendToSelected(MSG_SET_TRACE_FILE_MSG, body, "Start");
    ObjRelease(&body);
}

void stopTraceFile(Widget, XtPointer, XtPointer) {
    ObjStringO* body = ObjStringNew("");
    sendToSelected(MSG_SET_TRACE_FILE_MSG, body, "Stop");
    ObjRelease(&body);
}

void logMemory(Widget, XtPointer, XtPointer) {
    sendToSelected(MSG_LOG_MEMORY_USAGE_MSG, nullptr, "Log");
}

/* kill - asks the process manager to end the selected process, softly (0) or hard (1) */
void kill(Widget, XtPointer clientData, XtPointer) {
    int32_t hard = int32_t(reinterpret_cast<intptr_t>(clientData));
    if (gV.selected == nullptr) {
        ModuleTrace(10, 0, TRACE_NORMAL, "Kill: no process selected");
        return;
    }
    PmgrKillProcessO* body = nullptr;
    if (!ObjCreate(&body, PmgrKillProcessO, PMGR_KILL_PROCESS_MAGIC, "o;i;", MemGetDefaultPoolId()))
        return;
    ObjIncRefCount(gV.selected->address);
    body->address = gV.selected->address;
    body->mode = hard;
    if (!MsgSendObject(MsgProcMgrAddress(), PMGR_KILL_PROCESS_MSG, body))
        ModuleTrace(11, 1, TRACE_ALWAYS, "Failed to ask for the end of %s", gV.selected->text);
    ObjRelease(&body);
}

void exitViewer(Widget, XtPointer, XtPointer) {
    end(0);
}

/* ---- The window ---- */

Widget label(Widget parent, const char* name, const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    Widget w = XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNlabelString, s, nullptr);
    XmStringFree(s);
    return w;
}

Widget button(Widget parent, const char* name, const char* text, XtCallbackProc callback, intptr_t data) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    Widget w = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, XmNlabelString, s, nullptr);
    XmStringFree(s);
    XtAddCallback(w, XmNactivateCallback, callback, reinterpret_cast<XtPointer>(data));
    return w;
}

Widget frame(Widget parent, const char* name, const char* title) {
    Widget f = XtVaCreateManagedWidget(name, xmFrameWidgetClass, parent, nullptr);
    XmString s = XmStringCreateLocalized(const_cast<char*>(title));
    XtVaCreateManagedWidget("title", xmLabelWidgetClass, f, XmNlabelString, s, XmNchildType,
                            XmFRAME_TITLE_CHILD, nullptr);
    XmStringFree(s);
    return f;
}

Widget column(Widget parent, const char* name, unsigned char orientation) {
    return XtVaCreateManagedWidget(name, xmRowColumnWidgetClass, parent, XmNorientation, orientation,
                                   nullptr);
}

/* buildControls - the part with the trace file, log, counters, levels, pause, kill and ids */
void buildControls(Widget form4) {
    Widget controls = column(form4, "PV_controls", XmVERTICAL);
    XtVaSetValues(controls, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                  XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    Widget top = column(controls, "PV_topRow", XmHORIZONTAL);

    Widget traceFile =
        column(frame(top, "traceToFileFrame", "Trace To File"), "traceToFileRow", XmHORIZONTAL);
    button(traceFile, "startButton", "Start", startTraceFile, 0);
    button(traceFile, "stopButton", "Stop", stopTraceFile, 0);
    Widget logRow = column(frame(top, "logObjectsFrame", "Log Objects"), "logObjectsRow", XmHORIZONTAL);
    button(logRow, "logButton", "Log", logMemory, 0);

    Widget memory = XtVaCreateManagedWidget(
        "PV_memoryGrid", xmRowColumnWidgetClass, frame(top, "PV_frame2", "Memory Usage"), XmNorientation,
        XmHORIZONTAL, XmNpacking, XmPACK_COLUMN, XmNnumColumns, 3, nullptr);
    static const char* const kHeads[] = {"", "Current Count", "Maximum", "Allocations"};
    static const char* const kNames[] = {"PV_mCountTxt", "PV_mMaxTxt", "PV_mAllocTxt",
                                         "PV_oCountTxt", "PV_oMaxTxt", "PV_oAllocTxt"};
    for (int i = 0; i < 4; i++)
        label(memory, i == 0 ? "PV_blankLab" : "PV_columnLab", kHeads[i]);
    for (int row = 0; row < 2; row++) {
        label(memory, "PV_rowLab", row == 0 ? "Memory" : "Objects");
        for (int i = 0; i < 3; i++)
            gV.counters[row * 3 + i] =
                XtVaCreateManagedWidget(kNames[row * 3 + i], xmTextFieldWidgetClass, memory, XmNeditable,
                                        False, XmNcursorPositionVisible, False, XmNcolumns, 10, nullptr);
    }

    Widget levelFrame = frame(top, "PV_frame1", "Trace Level");
    Widget radio = XmCreateRadioBox(levelFrame, const_cast<char*>("PV_radioBox1"), nullptr, 0);
    static const char* const kLevelNames[] = {"PV_normalTog", "PV_verboseTog", "PV_libNormalTog",
                                              "PV_libVerboseTog"};
    static const char* const kLevelTexts[] = {"Normal", "Verbose", "Lib Normal", "Lib Verbose"};
    for (int i = 0; i < kLevelCount; i++) {
        XmString s = XmStringCreateLocalized(const_cast<char*>(kLevelTexts[i]));
        gV.levels[i] = XtVaCreateManagedWidget(kLevelNames[i], xmToggleButtonWidgetClass, radio,
                                               XmNlabelString, s, nullptr);
        XmStringFree(s);
        XtAddCallback(gV.levels[i], XmNvalueChangedCallback, setLevel,
                      reinterpret_cast<XtPointer>(intptr_t(i)));
    }
    XtManageChild(radio);

    Widget bottom = column(controls, "PV_bottomRow", XmHORIZONTAL);
    XmString s = XmStringCreateLocalized(const_cast<char*>("Pause Trace "));
    gV.pause = XtVaCreateManagedWidget("PV_pauseTraceToggle", xmToggleButtonWidgetClass, bottom,
                                       XmNlabelString, s, nullptr);
    XmStringFree(s);
    XtAddCallback(gV.pause, XmNvalueChangedCallback, setPause, nullptr);
    button(bottom, "PV_exitButton", " Exit Process Viewer ", exitViewer, 0);
    button(bottom, "PV_killHardButton", " Kill Process (Hard) ", kill, 1);
    button(bottom, "PV_killSoftButton", " Kill Process (Soft) ", kill, 0);

    Widget control = column(frame(controls, "PV_processControlFrame", "Process Control"), "PV_processControl",
                            XmHORIZONTAL);
    XtVaSetValues(control, XmNpacking, XmPACK_COLUMN, XmNnumColumns, 2, nullptr);
    label(control, "PV_processIdCap", "HV Process ID");
    gV.processId = label(control, "PV_processIdLab", unknownText());
    label(control, "PV_processStateCap", "Process State");
    gV.processState = label(control, "PV_processStateLab", unknownText());
    label(control, "PV_deathFlagCap", "Death Flag");
    gV.deathFlag = label(control, "PV_deathFlagLab", unknownText());
    label(control, "PV_processHandleCap", "Process Handle");
    label(control, "PV_processHandleLab", "");
}

/* attachTitled - a titled part of the paned window: its label above, its content below */
Widget titledPart(Widget paned, const char* name, const char* title) {
    Widget form = XtVaCreateManagedWidget(name, xmFormWidgetClass, paned, nullptr);
    Widget caption = label(form, "PV_caption", title);
    XtVaSetValues(caption, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
    return form;
}

void attachBelowCaption(Widget content) {
    Widget form = XtParent(content);
    Widget caption = XtNameToWidget(form, "PV_caption");
    XtVaSetValues(content, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, caption, XmNleftAttachment,
                  XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                  nullptr);
}

void buildWindow() {
    Widget main = XtVaCreateManagedWidget("PV_mainForm", xmFormWidgetClass, gV.top, nullptr);
    Widget paned = XtVaCreateManagedWidget(
        "PV_panedWindow1", xmPanedWindowWidgetClass, main, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
        XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);

    Widget form2 = titledPart(paned, "PV_form2", "Process List");
    XtVaSetValues(form2, XmNheight, 180, nullptr);
    Arg args[4];
    int n = 0;
    XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT), n++;
    XtSetArg(args[n], XmNvisibleItemCount, 8), n++;
    gV.list = XmCreateScrolledList(form2, const_cast<char*>("PV_processList"), args, Cardinal(n));
    XtAddCallback(gV.list, XmNbrowseSelectionCallback, select, nullptr);
    XtAddCallback(gV.list, XmNsingleSelectionCallback, select, nullptr);
    XtManageChild(gV.list);
    attachBelowCaption(XtParent(gV.list));

    Widget form5 = titledPart(paned, "PV_form5", "Trace Buffer");
    n = 0;
    XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), n++;
    XtSetArg(args[n], XmNeditable, False), n++;
    XtSetArg(args[n], XmNrows, 14), n++;
    XtSetArg(args[n], XmNcolumns, 100), n++;
    gV.traceText = XmCreateScrolledText(form5, const_cast<char*>("PV_traceBufText"), args, Cardinal(n));
    XtManageChild(gV.traceText);
    attachBelowCaption(XtParent(gV.traceText));

    Widget form4 = XtVaCreateManagedWidget("PV_form4", xmFormWidgetClass, paned, nullptr);
    buildControls(form4);
}

} // namespace

int main(int argc, char** argv) {
    void* table = nullptr;
    void* base = nullptr;
    if (!ProcInitializeViewer(&table, &base, "hvpview.log", 0)) {
        printf("%s\n", LocaleGetStaticString("Failed to get adopted by halvoren", 3095));
        fflush(stdout);
        return 1;
    }
    ProcSetTitle("Process Viewer GUI");
    if (!gV.model.Attach(table, base, ProcShmSize())) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Failed to copy the head of the process table");
        end(1);
    }

    XtToolkitInitialize();
    gV.app = XtCreateApplicationContext();
    Display* display = XtOpenDisplay(gV.app, nullptr, nullptr, "XApplication", nullptr, 0, &argc, argv);
    if (display == nullptr) {
        printf("%s: %s\n", argv[0], LocaleGetStaticString("can't open display, exiting...", 3096));
        fflush(stdout);
        exit(255);
    }
    gV.top = XtVaAppCreateShell(nullptr, "XApplication", applicationShellWidgetClass, display, XmNtitle,
                                "Process Viewer", nullptr);
    buildWindow();
    GuiStartWidgetDump(gV.top);
    XtAppAddTimeOut(gV.app, kRefreshMilliseconds, refresh, nullptr);
    XtRealizeWidget(gV.top);
    resetDetails();
    XtAppMainLoop(gV.app);
    return 0;
}
