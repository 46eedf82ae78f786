/*
 * guiservices - the screens' shared services (see guiservices.h).
 */
#include "guiservices.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "gui/guicfg.h"
#include "guicoms.h"
#include "hv/tracemodule.h"
#include "core/msgpacket.h"
#include "messages/msgaud.h"
#include "messages/msgjobmgr.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"

HV_TRACE_MODULE("GUIUTIL")

extern "C" {
Pixmap gGuiLogoPixmap = 0;
}

namespace {

const int kMaxSwitches = 20;
const int kReadSize = 999;

/* One page being opened; lives until its sub-window closes or the start is abandoned. */
struct BrowserStart {
    Widget parent = nullptr;
    Widget shell = nullptr;
    Widget output = nullptr;
    Widget close = nullptr;
    GuiBrowserClosedT closed = nullptr;
    XtCallbackProc failed = nullptr;
    void* object = nullptr;
    bool objectHeld = false;
    std::string page;
    int32_t busy = 0;
    bool hasExtra = false;
    std::string extra;
    int readFd = -1;
    XtInputId input = 0;
    XtIntervalId ended = 0; /* OutputEnded, once the output ended */
    XtAppContext app = nullptr;
    pid_t child = -1;
};

int gBrowserWindows = 0;

bool IsFile(const char* path) {
    struct stat st {};
    return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void Free(BrowserStart* start) {
    if (start->objectHeld)
        ObjRelease(&start->object);
    delete start;
}

void Fail(BrowserStart* start) {
    if (start->failed != nullptr)
        start->failed(nullptr, static_cast<XtPointer>(start->object), nullptr);
}

void Append(BrowserStart* start, const std::string& text) {
    if (start->output == nullptr)
        return;
    XmTextInsert(start->output, XmTextGetLastPosition(start->output), const_cast<char*>(text.c_str()));
}

/* Reap - collects the browser once it has gone, without waiting for it */
void Reap(BrowserStart* start) {
    if (start->child > 0 && waitpid(start->child, nullptr, WNOHANG) == start->child)
        start->child = -1;
}

void SubWindowGone(Widget, XtPointer client, XtPointer);

void CloseCB(Widget, XtPointer client, XtPointer) {
    auto* start = static_cast<BrowserStart*>(client);
    Reap(start);
    if (start->shell != nullptr) {
        XtRemoveCallback(start->shell, XmNdestroyCallback, SubWindowGone, start);
        XtDestroyWidget(start->shell);
        start->shell = nullptr;
        gBrowserWindows--;
    }
    if (start->closed != nullptr)
        start->closed(start->object);
    Free(start);
}

/* SubWindowGone - the sub-window destroyed with the window it was opened from: the browser
   runs on, its output read to the end and dropped, and the start goes once that ended */
void SubWindowGone(Widget, XtPointer client, XtPointer) {
    auto* start = static_cast<BrowserStart*>(client);
    start->shell = start->output = start->close = nullptr;
    gBrowserWindows--;
    if (start->input == 0 && start->ended == 0) {
        Reap(start);
        Free(start);
    }
}

/* OutputEnded - a second after the output ends Close turns usable, and so does the WM's delete */
void OutputEnded(XtPointer client, XtIntervalId*) {
    auto* start = static_cast<BrowserStart*>(client);
    start->ended = 0;
    Reap(start);
    if (start->shell == nullptr) {
        Free(start);
        return;
    }
    XtSetSensitive(start->close, True);
    Atom del = XmInternAtom(XtDisplay(start->shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(start->shell, del, CloseCB, start);
}

void BrowserOutput(XtPointer client, int*, XtInputId*) {
    auto* start = static_cast<BrowserStart*>(client);
    char buffer[kReadSize + 1];
    ssize_t got = read(start->readFd, buffer, kReadSize);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got > 0) {
        Append(start, std::string(buffer, static_cast<size_t>(got)));
        return;
    }
    XtRemoveInput(start->input);
    start->input = 0;
    close(start->readFd);
    start->readFd = -1;
    start->ended = XtAppAddTimeOut(start->app, 1000, OutputEnded, start);
}

/* MakeSubWindow - the shell, its output text and its Close button, popped up */
bool MakeSubWindow(BrowserStart* start) {
    Widget top = start->parent;
    while (top != nullptr && !XtIsShell(top))
        top = XtParent(top);
    if (top == nullptr)
        return false;
    start->shell =
        XtVaCreatePopupShell(LocaleGetStaticString("Browser sub window", 4072), topLevelShellWidgetClass, top,
                             XmNwidth, 300, XmNheight, 200, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    if (start->shell == nullptr)
        return false;
    Widget form =
        XtVaCreateManagedWidget("subwinform", xmFormWidgetClass, start->shell, XmNfractionBase, 4, nullptr);
    Widget buttons =
        XtVaCreateManagedWidget("buttonform", xmFormWidgetClass, form, XmNleftAttachment, XmATTACH_FORM,
                                XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                                XmNtopAttachment, XmATTACH_POSITION, XmNtopPosition, 3, nullptr);
    Arg args[8];
    int n = 0;
    XtSetArg(args[n], XmNeditable, False), n++;
    XtSetArg(args[n], XmNcursorPositionVisible, False), n++;
    XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), n++;
    start->output = XmCreateScrolledText(form, const_cast<char*>("input"), args, n);
    XtVaSetValues(XtParent(start->output), XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM,
                  XmNrightOffset, 5, XmNbottomAttachment, XmATTACH_POSITION, XmNbottomPosition, 3, nullptr);
    XtManageChild(start->output);
    XmTextSetString(start->output,
                    const_cast<char*>(LocaleGetStaticString("Starting browser....\n\n", 4073)));
    start->close =
        XtVaCreateManagedWidget(LocaleGetStaticString("Close", 4074), xmPushButtonWidgetClass, buttons,
                                XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5, XmNrightAttachment,
                                XmATTACH_FORM, XmNrightOffset, 5, XmNsensitive, False, nullptr);
    XtAddCallback(start->close, XmNactivateCallback, CloseCB, start);
    XtAddCallback(start->shell, XmNdestroyCallback, SubWindowGone, start);
    start->app = XtWidgetToApplicationContext(start->shell);
    XtPopup(start->shell, XtGrabNone);
    gBrowserWindows++;
    return true;
}

/* CloseOthers - in the child: every descriptor above standard error goes */
void CloseOthers() {
    long most = sysconf(_SC_OPEN_MAX);
    if (most < 0 || most > 65536)
        most = 65536;
    for (int fd = 3; fd < most; fd++)
        close(fd);
}

/* StartBrowser - runs the browser on the page with its output into the sub-window */
void StartBrowser(const char* path, const char* switches, BrowserStart* start) {
    if (!MakeSubWindow(start)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create browser sub window");
        GuiDisplayDialogBox(1, start->parent, LocaleGetStaticString("Unable to display browser", 4080),
                            &start->busy);
        Fail(start);
        Free(start);
        return;
    }
    if (!IsFile(path)) {
        Append(start, std::string(LocaleGetStaticString("Unable to start browser, invalid path : ", 4079)) +
                          (path != nullptr ? path : "(null)"));
        XtSetSensitive(start->close, True);
        Fail(start);
        return;
    }
    /* Everything the child needs is made before the fork: it only writes and execs. */
    std::string program = path;
    if (const char* slash = strrchr(path, '/'); slash != nullptr && slash[1] != '\0')
        program = slash + 1;
    std::vector<std::string> words{program};
    std::string all = switches != nullptr ? switches : "";
    size_t at = 0;
    int taken = 0;
    while ((at = all.find_first_not_of(' ', at)) != std::string::npos) {
        size_t end = all.find(' ', at);
        std::string word = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end;
        if (taken == kMaxSwitches) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Too many browser switches, dropping %s", word.c_str());
            continue;
        }
        words.push_back(word);
        taken++;
    }
    words.push_back(start->page);
    std::string head = std::string(LocaleGetStaticString("Browser Path : ", 4077)) + path + "\n" +
                       LocaleGetStaticString("Program Name : ", 4078) + program + "\n" +
                       LocaleGetStaticString("Browser args : ", 4076);
    for (size_t i = 1; i < words.size(); i++)
        head += words[i] + (i + 1 < words.size() ? " " : "");
    head += "\n";
    if (start->hasExtra)
        head += start->extra + "\n";
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const char kFailed[] = "Failed to run browser\n\n";

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Error creating pipe");
        XtSetSensitive(start->close, True);
        return;
    }
    pid_t child = fork();
    if (child < 0) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "error in fork when starting browser");
        close(fds[0]);
        close(fds[1]);
        Append(start, LocaleGetStaticString("unable to start browser", 4075));
        XtSetSensitive(start->close, True);
        Fail(start);
        return;
    }
    if (child == 0) {
        /* The browser gets no descriptor of the GUI's: not the foreman channel, not the X
           connection, not a plug-in socket. */
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0 && null != 0) {
            dup2(null, 0);
            close(null);
        }
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        CloseOthers();
        signal(SIGPIPE, SIG_DFL);
        if (write(1, head.data(), head.size()) < 0) {
        }
        execv(path, argv.data());
        if (write(1, kFailed, sizeof kFailed - 1) < 0) {
        }
        _exit(1);
    }
    close(fds[1]);
    start->child = child;
    start->readFd = fds[0];
    start->input =
        XtAppAddInput(start->app, fds[0], reinterpret_cast<XtPointer>(XtInputReadMask), BrowserOutput, start);
}

void ChooserOk(Widget dialog, XtPointer client, XtPointer call) {
    auto* start = static_cast<BrowserStart*>(client);
    auto* cbs = static_cast<XmFileSelectionBoxCallbackStruct*>(call);
    char* chosen = nullptr;
    if (cbs == nullptr || !XmStringGetLtoR(cbs->value, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &chosen) ||
        chosen == nullptr) {
        XtDestroyWidget(XtParent(dialog));
        Free(start);
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "User selected browser: %s", chosen);
    CfgSetString("gui.cfg", "Browser", "Unix default web browser", chosen);
    StartBrowser(chosen, nullptr, start);
    XtFree(chosen);
    XtDestroyWidget(XtParent(dialog));
}

void ChooserCancel(Widget dialog, XtPointer client, XtPointer) {
    auto* start = static_cast<BrowserStart*>(client);
    Fail(start);
    Free(start);
    XtDestroyWidget(XtParent(dialog));
}

void ChooserHelp(Widget dialog, XtPointer client, XtPointer) {
    auto* start = static_cast<BrowserStart*>(client);
    GuiDisplayDialogBox(
        2, dialog,
        LocaleGetStaticString("Select your default browser. Halvoren will use this browser from "
                              "now on.\nThe browser can be changed using the configurator\nor by "
                              "editing the Browser section in the gui.cfg file",
                              4070),
        &start->busy);
}

/* ChooseBrowser - asks the user for a browser program */
void ChooseBrowser(BrowserStart* start) {
    XmString mask = XmStringCreateLocalized(const_cast<char*>("/*"));
    XmString title = XmStringCreateLocalized(
        const_cast<char*>(LocaleGetStaticString("Select a default web browser", 4071)));
    Arg args[3];
    XtSetArg(args[0], XmNdirMask, mask);
    XtSetArg(args[1], XmNdirSpec, mask);
    XtSetArg(args[2], XmNdialogTitle, title);
    Widget dialog = XmCreateFileSelectionDialog(start->parent, const_cast<char*>("browserChooser"), args, 3);
    XmStringFree(mask);
    XmStringFree(title);
    XtAddCallback(dialog, XmNokCallback, ChooserOk, start);
    XtAddCallback(dialog, XmNcancelCallback, ChooserCancel, start);
    XtAddCallback(dialog, XmNhelpCallback, ChooserHelp, start);
    Atom del = XmInternAtom(XtDisplay(dialog), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(XtParent(dialog), del, ChooserCancel, start);
    XtManageChild(dialog);
}

/* PrivilegeReply - the auditor's answer, to the caller's callback */
void PrivilegeReply(GuiAsyncReturnO* reply) {
    char name[80];
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a %s message", MsgNameWithBuffer(reply->type, name, sizeof name));
    auto* data =
        static_cast<PrivCheckUserDataO*>(reply->request != nullptr ? reply->request->context : nullptr);
    uint32_t magic = 0;
    if (data == nullptr || !ObjGetMagic(data, &magic) || magic != PRIV_CHECK_USER_DATA_MAGIC) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Error, got invalid user data when checking privileges");
        return;
    }
    if (reply->type == AUD_CHECK_PRIVILEGE_RESPONSE_MSG && reply->body != nullptr) {
        auto* answer = static_cast<AudCheckPrivilegeResponseO*>(reply->body);
        if (data->callback != nullptr)
            data->callback(data->context, answer->granted ? 1 : 0, answer->privilege, data->data);
    } else {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got unexpected message when checking privileges");
    }
    if (data->shell != nullptr && *data->shell != nullptr)
        GuiUnbusyWindow(*data->shell, data->busy);
}

} // namespace

extern "C" {

/* GuiFillServerCombo - the configured servers into a combo, the first selected */
void GuiFillServerCombo(GuiComboT* combo, Widget parent, int32_t* busy, int32_t flag) {
    char** names = nullptr;
    int32_t count = 0;
    GuiGetServerList(&names, &count);
    GuiReplaceComboList(combo, const_cast<const char**>(names), count, flag);
    if (count > 0 && names != nullptr && names[0] != nullptr)
        GuiChangeComboSelection(combo, 1, 0);
    else
        GuiDisplayDialogBox(
            2, parent,
            LocaleGetStaticString("No servers to Control.\nTo add a server use the domain management screen",
                                  4052),
            busy);
    GuiFreeServerList(names, count);
}

/* GuiReplaceComboFromList - the strings of a list's items, in order, into a combo */
void GuiReplaceComboFromList(ListO* list, GuiComboT* combo) {
    std::vector<const char*> texts;
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        const char* text = node->item != nullptr ? *static_cast<char* const*>(node->item) : nullptr;
        if (text != nullptr)
            texts.push_back(text);
    }
    GuiReplaceComboList(combo, texts.data(), static_cast<int32_t>(texts.size()), 1);
}

/* GuiLaunchBrowser - opens a page in the given, configured or chosen browser */
void GuiLaunchBrowser(Widget parent, const char* browser, const char* page, GuiBrowserClosedT closed,
                      XtCallbackProc failed, void* object, const char* extra) {
    auto* start = new (std::nothrow) BrowserStart;
    if (start == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Memory allocation error starting browser");
        return;
    }
    start->parent = parent;
    start->closed = closed;
    start->failed = failed;
    if (object != nullptr && ObjHasValidGlobalMagic(object)) {
        ObjIncRefCount(object);
        start->objectHeld = true;
    }
    start->object = object;
    start->page = page != nullptr ? page : "(null)";
    start->hasExtra = extra != nullptr;
    start->extra = extra != nullptr ? extra : "";
    if (browser != nullptr && IsFile(browser)) {
        StartBrowser(browser, nullptr, start);
        return;
    }
    char* configured = nullptr;
    CfgGetString(&configured, "gui.cfg", "Browser", "Unix default web browser", nullptr);
    if (configured != nullptr && IsFile(configured)) {
        char* switches = nullptr;
        CfgGetString(&switches, "gui.cfg", "Browser", "Browser switches", nullptr);
        StartBrowser(configured, switches, start);
        if (switches != nullptr)
            MemFree(&switches);
        MemFree(&configured);
        return;
    }
    if (configured != nullptr)
        MemFree(&configured);
    const char* fromEnvironment = getenv("BROWSER");
    if (IsFile(fromEnvironment)) {
        std::string path = fromEnvironment;
        StartBrowser(path.c_str(), nullptr, start);
        return;
    }
    ChooseBrowser(start);
}

/* GuiNoBrowserWindowOpen - 1 when no browser sub-window is open */
int32_t GuiNoBrowserWindowOpen(void) {
    return gBrowserWindows == 0 ? 1 : 0;
}

/* GuiCheckPrivilege - asks a server's auditor whether the logged-on user holds a privilege */
/* GuiRequestJobProgress - the job monitor screen of a node's job, from the server's scheduler */
int32_t GuiRequestJobProgress(const char* server, void* nodeData, int32_t context,
                              GuiAsyncCallbackT callback) {
    auto* node = static_cast<GuiTreeDataO*>(nodeData);
    if (server == nullptr || !ObjCheckType(node, GUI_TREE_DATA_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Invalid args to request job progress");
        return 0;
    }
    JmgrGetJobProgressRequestO* body = nullptr;
    GuiAsyncRequestO* request = nullptr;
    if (!ObjCreate(&body, JmgrGetJobProgressRequestO, JMGR_GET_JOB_PROGRESS_REQUEST_MAGIC,
                   JMGR_GET_JOB_PROGRESS_REQUEST_FORMAT, MemGetDefaultPoolId()) ||
        !ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId())) {
        ObjRelease(&body);
        return 0;
    }
    int32_t refresh = 0;
    GuiGetMonitorRefreshRate(&refresh);
    body->refresh = refresh;
    request->callback = callback;
    request->context = ObjIntegerNew(context);
    GuiCreatePluginAddress(&request->address, server, server, "Schedule Manager", 9 /* progress */,
                           node->object2);
    request->type = JMGR_GET_JOB_PROGRESS_MSG;
    request->body = body;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request some progress");
    int32_t job = 0;
    GuiGetInfo(&job, request);
    ObjRelease(&request);
    return job != 0 ? 1 : 0;
}

void GuiCheckPrivilege(int32_t context, const char* server, const char* privilege, void* data,
                       GuiPrivilegeCallbackT callback, Widget* shell, int32_t* busy) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "checking privilege %s", privilege != nullptr ? privilege : "(null)");
    if (server == nullptr || privilege == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Invalid args to Check privilege, assuming privilege disallowed");
        if (callback != nullptr)
            callback(context, 0, privilege, data);
        return;
    }
    if (IsServerLegacy(server)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "server %s is legacy, granting privilege %s", server, privilege);
        if (callback != nullptr)
            callback(context, 1, privilege, data);
        return;
    }
    AudCheckPrivilegeRequestO* body = nullptr;
    PrivCheckUserDataO* user = nullptr;
    if (!ObjCreate(&body, AudCheckPrivilegeRequestO, AUD_CHECK_PRIVILEGE_REQUEST_MAGIC,
                   AUD_CHECK_PRIVILEGE_REQUEST_FORMAT, MemGetDefaultPoolId()) ||
        !ObjCreate(&user, PrivCheckUserDataO, PRIV_CHECK_USER_DATA_MAGIC, PRIV_CHECK_USER_DATA_FORMAT,
                   MemGetDefaultPoolId())) {
        if (body != nullptr)
            ObjRelease(&body);
        return;
    }
    body->privilege = StrDuplicateIntoPool(privilege, MemGetDefaultPoolId());
    user->context = context;
    user->shell = shell;
    user->busy = busy;
    user->data = data;
    user->callback = callback;
    GuiSendAsyncRequest(body, server, PrivilegeReply, user, "Auditor", AUD_CHECK_PRIVILEGE_REQUEST_MSG, shell,
                        busy);
    ObjRelease(&body);
    ObjRelease(&user);
}

/* GuiGetShellOfWidget - the nearest window-manager shell at or above a widget */
Widget GuiGetShellOfWidget(Widget widget) {
    while (widget != nullptr && !XtIsWMShell(widget))
        widget = XtParent(widget);
    return widget;
}

/* GuiDestroyShellOfWidget - destroys that shell */
void GuiDestroyShellOfWidget(Widget widget) {
    if (Widget shell = GuiGetShellOfWidget(widget))
        XtDestroyWidget(shell);
}

/* GuiGetToggleState - a toggle's set state */
int32_t GuiGetToggleState(Widget toggle) {
    return toggle != nullptr && XmToggleButtonGetState(toggle) ? 1 : 0;
}

/* GuiSetLogoPixmap - the start-up's logo into a label */
void GuiSetLogoPixmap(Widget label) {
    if (label != nullptr && gGuiLogoPixmap != 0)
        XtVaSetValues(label, XmNlabelPixmap, gGuiLogoPixmap, XmNlabelInsensitivePixmap, gGuiLogoPixmap,
                      nullptr);
}

} // extern "C"
