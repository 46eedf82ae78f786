/*
 * guimain - the main window's behaviour (see guimain.h).
 */
#include "guimain.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include <X11/keysym.h>
#include <Xm/Protocols.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "aboutlayout.h"
#include "accesslayout.h"
#include "core/cfg.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "gui/guihelp.h"
#include "guiclock.h"
#include "guilogon.h"
#include "guiservices.h"
#include "guirephist.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "guiaccess.h"
#include "guinotify.h"
#include "leastforms.h"
#include "mainlayout.h"
#include "xcontrols/xcontrols.h"

// Wires the main window's widgets to the screens they open and keeps the choice between the large
// and the small window. GuiInitMainMgmnt comes first: it finds widgets by name, walks the static
// tables below to attach tips and callbacks, and installs the key translations. After that a click
// reaches its screen through OpenCB and an Opener record, while a key goes through the switch in
// KeyboardShortCutCB, so the two routes are maintained separately. Shared state is
// gMainWindowWidgets, with the shell in slot 0, gGuiUserLevel, and the "Hide Buttons" key of
// .hv6gui in the home directory.
HV_TRACE_MODULE("GUI")

namespace {

const char kHelpPage[] = "halvoren.html";

/* W - a main window widget by name */
Widget W(const char* name) {
    // A slot may be null, so that test has to come before XtName. The first widget of the name
    // wins, and a name that no slot carries gives null.
    for (Widget w : gMainWindowWidgets)
        if (w != nullptr && strcmp(XtName(w), name) == 0)
            return w;
    return nullptr;
}

Widget Shell() {
    return gMainWindowWidgets[0];
}

// Packs a small number into the pointer-sized client argument of Xt; nothing is pointed at, so the
// receiver must read it as a number or test it against null.
XtPointer Data(long value) {
    return reinterpret_cast<XtPointer>(value);
}

// Serves both the Exit menu item and the window manager's close; the process ends with status 1
// either way.
void Exit(Widget, XtPointer, XtPointer) {
    exit(1);
}

void About(Widget, XtPointer, XtPointer) {
    GuiShowAboutBox();
}

/* An opener as a callback of any widget: it is always called with the main window shell. */
struct Opener {
    XtCallbackProc open;
    long client;
};

void OpenCB(Widget, XtPointer client, XtPointer) {
    // The client pointer is the address of one of the namespace-scope records below. Xt keeps just
    // that address, so an Opener handed to XtAddCallback must live as long as the widget does.
    auto* opener = static_cast<const Opener*>(client);
    opener->open(Shell(), Data(opener->client), nullptr);
}

void LogOffCB(Widget, XtPointer, XtPointer) {
    GuiLogOff(Shell());
}

// One record for each screen, shared by the menu, toolbar and launch button tables, so a change
// here reaches all three. The keyboard shortcuts do not read these records and pass their own
// client values.
const Opener kBackup{GuiOpenBackupScreen, 1}, kRestore{GuiOpenRestoreScreen, 1},
    kStatus{GuiOpenStatusScreen, 1}, kMedia{GuiOpenMediaMgmntScreen, 1}, kJobs{GuiOpenJobMgmntScreen, 1},
    kReports{GuiOpenReportsMgmntScreen, 0}, kLogs{GuiOpenLogScreen, 1}, kClients{GuiOpenClientMgmntScreen, 0},
    kServers{GuiOpenServerMgmntScreen, 0}, kDevices{GuiOpenDevMgmntScreen, 1},
    kPolicies{GuiOpenPolicyMgmntScreen, 1}, kAccess{GuiOpenAccessCtrlScreen, 1},
    kNotify{GuiOpenGlobalNotificationScreen, 1};

struct MenuItem {
    const char* widget;
    const char* tip;
    int32_t tipId;
    const Opener* opener; /* null: the special action below */
};

// A row with a null opener gets only its tip from the loop in GuiInitMainMgmnt; its action is
// attached there by widget name, so a new special row needs a matching XtAddCallback as well.
const MenuItem kMenu[] = {
    {"MN_menuLogoff", "Log in as someone else", 4021, nullptr},
    {"MN_menuExitButton", "Exit from Halvoren", 4020, nullptr},
    {"MN_menuLargeButtonsChk", "View / hide large buttons", 4022, nullptr},
    {"MN_menuBackupButton", "Backup Data", 4023, &kBackup},
    {"MN_menuRestoreButton", "Restore Data", 4024, &kRestore},
    {"MN_menuStatusButton", "View the status of a server", 4025, &kStatus},
    {"MN_menuMediaMgMntButton", "View tape contents, retire media or label media", 4027, &kMedia},
    {"MN_menuJobStatButton", "View job status and current schedules", 4026, &kJobs},
    {"MN_menuRepMgMnt", "Create, edit and view reports", 4036, &kReports},
    {"MN_menuLogsButton", "View logs", 4028, &kLogs},
    {"MN_menuClinetMgMntButton", "Add / remove clients", 4030, &kClients},
    {"MN_menuDomainMgMntButton", "Add / remove controlled servers", 4031, &kServers},
    {"MN_menuConfigDevButton", "Add, remove or set options on tape devices", 4029, &kDevices},
    {"MN_menuPolicyMgMntButton", "Define backup policies", 4032, &kPolicies},
    {"MN_menuAccessCtrl", "User Access Control", 4034, &kAccess},
    {"MN_menuGlobalNotification", "Set global notifications", 4035, &kNotify},
    {"MN_menuHelpButton", "View help contents", 4037, nullptr},
    {"MN_menuHelpIndexButton", "View help index", 4038, nullptr},
    {"MN_menuAboutButton", "Halvoren about screen", 4039, nullptr},
};

struct ToolItem {
    const char* widget;
    const char* tip;
    int32_t tipId;
    const Opener* opener;
};

const ToolItem kTools[] = {
    {"MN_toolBackupButton", "Backup", 4040, &kBackup},
    {"MN_toolRestoreButton", "Restore", 4041, &kRestore},
    {"MN_toolClientMgMntButton", "Client Management", 4042, &kClients},
    {"MN_toolDeviceMgMntButton", "Device Management", 4043, &kDevices},
    {"MN_toolStatusButton", "Status", 4044, &kStatus},
    {"MN_toolMediaMgMntButton", "Media Management", 4045, &kMedia},
    {"MN_toolJobMgMntButton", "Job Management", 4046, &kJobs},
    {"MN_toolLogsButton", "Logs", 4047, &kLogs},
};

struct LargeButton {
    const char* widget;
    const Opener* opener;
};

const LargeButton kLarge[] = {
    {"MN_backupHilightButton", &kBackup},   {"MN_restoreHilightButton", &kRestore},
    {"MN_statusHilightButton", &kStatus},   {"MN_clientMgMntHilightButton", &kClients},
    {"MN_devicesHilightButton", &kDevices}, {"MN_mediaHilightButton", &kMedia},
    {"MN_jobsHilightButton", &kJobs},       {"MN_logsHilightButton", &kLogs},
};

// Widgets that get the shortcut translations besides the shell. Xt delivers a key to the widget
// that holds the focus, and that widget's own translations decide what happens, so the shell's
// table alone would not be enough.
const char* const kShortcutWidgets[] = {
    "form",
    "logo",
    "MN_toolbarFrame",
    "MN_toolBackupButton",
    "MN_toolRestoreButton",
    "MN_toolClientMgMntButton",
    "MN_toolDeviceMgMntButton",
    "MN_toolStatusButton",
    "MN_toolMediaMgMntButton",
    "MN_toolJobMgMntButton",
    "MN_toolLogsButton",
    "MN_bb",
    "MN_backupHilightButton",
    "MN_restoreHilightButton",
    "MN_statusHilightButton",
    "MN_clientMgMntHilightButton",
    "MN_devicesHilightButton",
    "MN_mediaHilightButton",
    "MN_jobsHilightButton",
    "MN_logsHilightButton",
    "MN_botForm",
    "MN_menuTipFrame",
    "MN_tipBar",
    "MN_logonNameFrame",
    "MN_logonNameLabel",
    "MN_timeFrame",
    "MN_timeDate",
};

const char* const kCaptions[] = {
    "MN_backupLabel", "MN_restoreLabel",    "MN_clientMgMntLabel", "MN_deviceMgMntLabel",
    "MN_statusLabel", "MN_mediaMgMntLabel", "MN_jobMgMntLabel",    "MN_logsLabel",
};

void HelpCB(Widget w, XtPointer, XtPointer) {
    GuiOpenHelpPage(w, const_cast<char*>(kHelpPage), nullptr);
}

/* HighlightEH - a launch button shows its bright picture while the pointer is over it */
void HighlightEH(Widget button, XtPointer client, XEvent*, Boolean*) {
    Pixmap picture = 0;
    // The button carries both pictures in resources of its own: the arm pixmap is the bright one,
    // used on entry (client 1), and the insensitive-label pixmap is the plain one, put back on
    // leaving (client 0).
    XtVaGetValues(button, client != nullptr ? XmNarmPixmap : XmNlabelInsensitivePixmap, &picture, nullptr);
    // A button without the wanted picture keeps the one it shows, instead of being given an empty
    // label.
    if (picture != 0 && picture != XmUNSPECIFIED_PIXMAP)
        XtVaSetValues(button, XmNlabelPixmap, picture, nullptr);
}

/* UserLevelOkCB - the level of the first set toggle, else the level stays */
void UserLevelOkCB(Widget, XtPointer, XtPointer) {
    // Built at each call, because the toggles exist only once the user level shell has been
    // created. With the operator toggle set the level becomes 4; with no toggle set the function
    // runs off the loop and a level of 10 stays 10.
    const std::pair<Widget, int32_t> levels[] = {
        {UL_userRad, 0}, {UL_operatorRad, 4}, {UL_administratorRad, 7}, {UL_engineerRad, 10}};
    for (const auto& [toggle, level] : levels)
        if (GuiGetToggleState(toggle)) {
            gGuiUserLevel = level;
            return;
        }
}

/* ReportEditorForFirstServer - F2: the report editor for the first configured server */
void ReportEditorForFirstServer() {
    ListO* names = nullptr;
    if (!CfgGetValueList(&names, "gui.cfg", "servers", "names") || names == nullptr)
        return;
    // The item is read as an object whose first member is the pointer to the name, so this holds
    // only while the list's items begin with that pointer. An empty list opens nothing.
    if (names->first != nullptr && names->first->item != nullptr)
        GuiOpenReportEditor(*static_cast<char* const*>(names->first->item), nullptr);
    // Released after the opener has returned, since the name passed to it belongs to this list.
    ObjRelease(&names);
}

} // namespace

extern "C" {

/* GuiInitMainMgmnt - gives the main window's widgets their behaviour */
void GuiInitMainMgmnt(Widget shell) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GuiInitMainMgmnt(%p)", static_cast<void*>(shell));
    GuiSetLogoPixmap(W("logo"));
    GuiMainWindowSetLogonLabel("");
    GuiRegisterTimeWidget(W("MN_timeDate"));
    XtVaSetValues(shell, XmNmwmDecorations, 58, XmNmwmFunctions, -18, nullptr);

    for (const char* menu : {"MN_fileMenu", "MN_viewMenu", "MN_opsMenu", "MN_adminMenu", "MN_helpMenu"})
        GuiAddTipControl(W(menu), W("MN_menuTipFrame"), W("MN_tipBar"));
    // A widget missing from the window is skipped together with its tip and callback, so a row
    // here does not force the layout to have the item.
    for (const MenuItem& item : kMenu) {
        Widget w = W(item.widget);
        if (w == nullptr)
            continue;
        GuiAddMenuTip(w, LocaleGetStaticString(item.tip, item.tipId));
        if (item.opener != nullptr)
            XtAddCallback(w, XmNactivateCallback, OpenCB, const_cast<Opener*>(item.opener));
    }
    // The actions of the rows with a null opener, found by name once more; renaming one of these
    // widgets means changing kMenu, this block and the layout together. The large-buttons item is
    // a toggle, so it reports through the value-changed callback and not through activate.
    XtAddCallback(W("MN_menuLogoff"), XmNactivateCallback, LogOffCB, nullptr);
    XtAddCallback(W("MN_menuExitButton"), XmNactivateCallback, Exit, nullptr);
    XtAddCallback(W("MN_menuLargeButtonsChk"), XmNvalueChangedCallback, GuiMainHideButtonsCB, nullptr);
    XtAddCallback(W("MN_menuHelpButton"), XmNactivateCallback, HelpCB, nullptr);
    XtAddCallback(W("MN_menuHelpIndexButton"), XmNactivateCallback, HelpCB, nullptr);
    XtAddCallback(W("MN_menuAboutButton"), XmNactivateCallback, About, nullptr);
    for (const ToolItem& tool : kTools)
        if (Widget w = W(tool.widget)) {
            GuiAddTip(w, LocaleGetStaticString(tool.tip, tool.tipId));
            XtAddCallback(w, XmNactivateCallback, OpenCB, const_cast<Opener*>(tool.opener));
        }
    for (const LargeButton& large : kLarge)
        if (Widget w = W(large.widget)) {
            XtAddCallback(w, XmNactivateCallback, OpenCB, const_cast<Opener*>(large.opener));
            // The client value tells HighlightEH which way the pointer went: 1 on entry, 0, which
            // arrives as a null pointer, on leaving.
            XtAddEventHandler(w, EnterWindowMask, False, HighlightEH, Data(1));
            XtAddEventHandler(w, LeaveWindowMask, False, HighlightEH, Data(0));
        }

    // The window manager's close arrives as a WM_DELETE_WINDOW message, which is routed to the
    // same Exit as the menu item.
    Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddProtocolCallback(shell, protocols, del, Exit, nullptr);

    // Created before the next line uses its OK button; the about shell below is likewise created
    // before its logo is set.
    create_UL_userLevelShell(shell);
    XtAddCallback(UL_userLevelOkBut, XmNactivateCallback, UserLevelOkCB, nullptr);

    create_AB_aboutShell(shell);
    GuiSetLogoPixmap(AB_logo);

    GuiRegisterSizePosition(shell);

    // The action is named by a string, so renaming the function KeyboardShortCutCB without this
    // text would cut the keys off with no compile error. One parsed table serves the shell and the
    // listed widgets.
    XtTranslations keys = XtParseTranslationTable("<KeyPress>: KeyboardShortCutCB()");
    // Overriding replaces the key press bindings of a widget and leaves its other translations,
    // such as those for the mouse, in force.
    XtOverrideTranslations(shell, keys);
    for (const char* name : kShortcutWidgets)
        if (Widget w = W(name))
            XtOverrideTranslations(w, keys);

    GuiMainLoadHideButtons();

    for (const char* name : kCaptions) {
        Widget caption = W(name);
        if (caption == nullptr)
            continue;
        // Centres each caption under its button by the widths the widgets have now: in a parent
        // 120 wide a caption of 50 goes to x = 35. A caption wider than its parent gets a negative
        // x, which Position, being signed, can hold.
        Dimension parentWidth = 0, width = 0;
        XtVaGetValues(XtParent(caption), XmNwidth, &parentWidth, nullptr);
        XtVaGetValues(caption, XmNwidth, &width, nullptr);
        XtVaSetValues(caption, XmNx, static_cast<Position>((static_cast<int>(parentWidth) - width) / 2),
                      nullptr);
    }
}

/* KeyboardShortCutCB - the main window's single-key shortcuts, modifiers not looked at */
void KeyboardShortCutCB(Widget, XEvent* event, String*, Cardinal*) {
    if (event == nullptr || (event->type != KeyPress && event->type != KeyRelease))
        return;
    // Column 0 is the unshifted symbol, so Shift+B still gives XK_b. The capital cases below serve
    // a keyboard map that has the capital in its first column.
    KeySym key = XLookupKeysym(&event->xkey, 0);
    Widget shell = Shell();
    switch (key) {
    case XK_a:
    case XK_A:
        GuiShowAboutBox();
        break;
    case XK_b:
    case XK_B:
        GuiOpenBackupScreen(shell, Data(1), nullptr);
        break;
    case XK_c:
    case XK_C:
        GuiOpenClientMgmntScreen(shell, Data(1), nullptr);
        break;
    case XK_d:
    case XK_D:
        GuiOpenDevMgmntScreen(shell, Data(1), nullptr);
        break;
    case XK_h:
    case XK_H: {
        Widget toggle = W("MN_menuLargeButtonsChk");
        // The toggle is flipped without notifying, and the callback is then called by hand, so the
        // window changes and the choice is saved exactly once.
        XmToggleButtonSetState(toggle, !XmToggleButtonGetState(toggle), False);
        GuiMainHideButtonsCB(toggle, nullptr, nullptr);
        break;
    }
    case XK_j:
    case XK_J:
        GuiOpenJobMgmntScreen(shell, Data(1), nullptr);
        break;
    case XK_l:
    case XK_L:
        GuiOpenLogScreen(shell, Data(1), nullptr);
        break;
    case XK_m:
    case XK_M:
        GuiOpenMediaMgmntScreen(shell, Data(1), nullptr);
        break;
    case XK_n:
    case XK_N:
    case XK_F8:
        GuiOpenGlobalNotificationScreen(shell, Data(1), nullptr);
        break;
    case XK_p:
    case XK_P:
        GuiOpenPolicyMgmntScreen(shell, Data(1), nullptr);
        break;
    case XK_r:
    case XK_R:
        GuiOpenRestoreScreen(shell, Data(1), nullptr);
        break;
    case XK_s:
    case XK_S:
        GuiOpenStatusScreen(shell, Data(1), nullptr);
        break;
    case XK_u:
    case XK_U:
    case XK_F7:
        GuiOpenAccessCtrlScreen(shell, Data(1), nullptr);
        break;
    case XK_F1:
        GuiOpenHelpPage(shell, const_cast<char*>(kHelpPage), nullptr);
        break;
    case XK_F2:
        ReportEditorForFirstServer();
        break;
    case XK_F3:
        GuiOpenReportJobEditor(shell, 0, nullptr, shell, nullptr);
        break;
    case XK_F4:
        GuiOpenHistoricReportsScreen(shell, Data(0), nullptr);
        break;
    case XK_F5:
        GuiOpenReportsMgmntScreen(shell, Data(0), nullptr);
        break;
    case XK_F6:
        GuiOpenServerMgmntScreen(shell, Data(1), nullptr);
        break;
    default:
        break;
    }
}

/* GuiMainHideButtonsCB - shows or hides the launch panel and bottom bar, and keeps the choice */
void GuiMainHideButtonsCB(Widget toggle, XtPointer, XtPointer) {
    // The toggle's state means "large buttons shown"; the toggle must already have its new state
    // when this is called, because nothing else tells which way to go.
    bool shown = XmToggleButtonGetState(toggle);
    Widget shell = Shell();
    // A widget not yet realized has no window to map or unmap, so it is passed over and only the
    // shell's size changes.
    for (const char* name : {"MN_tipBar", "MN_botForm"})
        if (Widget w = W(name); w != nullptr && XtIsRealized(w)) {
            if (shown)
                XtMapWidget(w);
            else
                XtUnmapWidget(w);
        }
    // Minimum and maximum are set equal to the new size, which keeps the user from resizing the
    // window; they have to move along with the size, or the old limits would contradict it.
    Dimension width = shown ? 596 : 350, height = shown ? 400 : 80;
    XtVaSetValues(shell, XmNminWidth, width, XmNmaxWidth, width, XmNminHeight, height, XmNmaxHeight, height,
                  XmNwidth, width, XmNheight, height, nullptr);
    char* path = PathHomeBuild(".hv6gui", nullptr);
    if (path == nullptr)
        return;
    StnzKeyT* key = nullptr;
    // The file holds the opposite of the toggle: buttons shown are saved as 0, hidden as 1.
    // GuiMainLoadHideButtons turns the value round again.
    if (StnzCreateKeyFromBoolean(&key, "Hide Buttons", shown ? 0 : 1)) {
        // The call gets the address of the key pointer, so the key is released here only if the
        // pointer is still set afterwards.
        StnzAddKeyToFile(path, nullptr, "Main Window", &key, 1);
        if (key != nullptr)
            StnzReleaseKey(&key);
    }
    MemFree(&path);
}

/* GuiMainLoadHideButtons - applies the saved hide-buttons choice */
void GuiMainLoadHideButtons(void) {
    char* path = PathHomeBuild(".hv6gui", nullptr);
    if (path == nullptr)
        return;
    StnzT* stanza = nullptr;
    // With no file or no stanza, as on a first start, the toggle and the window stay as the layout
    // made them.
    if (StnzLoadStanzaFromFile(&stanza, path, nullptr, "Main Window") && stanza != nullptr) {
        // A stanza without the key counts as 0, buttons shown.
        int32_t hide = 0;
        StnzGetBoolean(stanza, "Hide Buttons", 0, &hide);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Hide Buttons on startup %s", hide ? "TRUE" : "FALSE");
        Widget toggle = W("MN_menuLargeButtonsChk");
        if (hide) {
            XmToggleButtonSetState(toggle, False, False);
            // Setting the toggle did not notify, so the shrinking is done by this call, which also
            // writes the same choice back to the file. In the other branch the window already has
            // its full layout and only the toggle is set.
            GuiMainHideButtonsCB(toggle, nullptr, nullptr);
        } else {
            XmToggleButtonSetState(toggle, True, False);
        }
        StnzRelease(&stanza);
    }
    MemFree(&path);
}

/* GuiMainWindowSetLogonLabel - the logged-on user's name in the status line */
void GuiMainWindowSetLogonLabel(const char* user) {
    if (Widget label = W("MN_logonNameLabel"))
        GuiSetLogonLabel(label, user);
}

/* GuiMainWindowShowClock - the clock on (1) or off, when it reads "??????" */
void GuiMainWindowShowClock(int32_t flag) {
    Widget label = W("MN_timeDate");
    if (label == nullptr)
        return;
    // Exactly 1 turns the clock on; any other value turns it off.
    if (flag == 1) {
        GuiRegisterTimeWidget(label);
        return;
    }
    GuiUnregisterTimeWidget(label);
    GuiUnregisterTimeWidget(label);
    // Set once the label is no longer registered with the clock, so that a later update does not
    // write over the question marks.
    XmString text = XmStringCreateLocalized(const_cast<char*>("??????"));
    XtVaSetValues(label, XmNlabelString, text, nullptr);
    XmStringFree(text);
}

/* GuiShowAboutBox - fills the about box with the version details and shows it */
void GuiShowAboutBox(void) {
    char* text = nullptr;
    if (GuiGetAboutInfo(&text) && text != nullptr) {
        // The text widget keeps a copy of its own, so the string can be freed at once.
        XmTextSetString(AB_versionText, text);
        MemFree(&text);
    }
    // Reached even when no version details were found; the box then shows whatever text it had
    // before. Managing a box that is already up changes nothing.
    XtManageChild(AB_aboutDialog);
}

} // extern "C"
