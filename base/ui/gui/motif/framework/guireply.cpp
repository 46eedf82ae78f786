/*
 * guireply - the replies screens leave alone become boxes or the server password prompt
 * (see guireply.h).
 *
 * Progress texts go to the job's progress window, which every other reply of the job closes;
 * plug-in screens, their updates and closes go to the job's screens. Stanza screens are not
 * shown by this GUI yet: they are traced and otherwise left alone.
 */
#include "guireply.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "gui/fman.h"
#include "hv/tracemodule.h"
#include "guiprogress.h"
#include "guiplgscreen.h"
#include "leastforms.h"
#include "logonlayout.h"
#include "messages/msgtypes.h"
#include "xcontrols/xcontrols.h"

// Sorts replies by message type and turns them into boxes, screen updates or a password prompt.
// GuiHandlePluginReplyEx is the switch; it hands failures to JobFailed and ProxyFailed, where code
// 3 leads to GuiAskServerPassword. The prompt's state lives in one context object that ties
// together the widgets, the typed text, the request and the busied parent, until PromptOk or
// PromptCancel unbusies the parent and ends it through ClosePrompt. GuiCheckFinalReply stands
// apart from this: it closes progress windows and tells whether a job's request is finished.
HV_TRACE_MODULE("GUIUTIL")

namespace {

/* The PW_ slots. */
enum { kShell = 0, kForm = 1, kMachine = 2, kInput = 3, kOk = 4, kCancel = 5, kSave = 6 };

/* PLG_MULTI_ITEM_ERROR "s;s;o;" */
struct MultiItemError {
    char* summary;
    char* details;
    void* last;
};

// A caller that passes show as 0 gets the rest of the handling, such as cancelling a proxy,
// without the box.
void Box(int32_t show, int32_t kind, Widget parent, const std::string& text, int32_t* busy) {
    if (show)
        GuiDisplayDialogBox(kind, parent, text.c_str(), busy);
}

// Lets text that may be null go into a std::string or a box, neither of which should be given a
// null pointer.
const char* Str(const char* text) {
    return text != nullptr ? text : "";
}

/* UnaddedClient - a client whose servers.cfg knows no server at all */
bool UnaddedClient() {
    int32_t isServer = 0;
    // Only a successful answer that says "server" ends the test here; a failed lookup is treated
    // as a client and goes on to the list.
    if (MachInfoIsHVServer(&isServer, SysLocalMachineName()) == 1 && isServer)
        return false;
    ListO* servers = nullptr;
    CfgGetValueList(&servers, "servers.cfg", "ostrale servers", "all servers");
    // Stays 0 when the list could not be read, so a missing servers.cfg entry counts the same as
    // an empty one and gives true.
    int32_t count = 0;
    if (servers != nullptr) {
        ListGetItemCount(servers, &count);
        ObjRelease(&servers);
    }
    return count == 0;
}

/* JobFailed - PLUGIN_JOB_FAILED_MSG by its code */
void JobFailed(GuiAsyncReturnO* reply, Widget parent, int32_t* busy, int32_t show) {
    // A body of another type is dropped without a box, since the code cannot be read from it.
    if (!ObjCheckType(reply->body, GUI_JOB_FAILED_MAGIC))
        return;
    int32_t code = static_cast<GuiJobFailedO*>(reply->body)->code;
    switch (code) {
    case 3: {
        // The machine to name in the prompt is dug out of the request's address: each step may be
        // null, and the plugin part is used only if it really is a process address. Otherwise the
        // prompt opens with an empty name.
        FmanRequestPluginO* address = reply->request != nullptr ? reply->request->address : nullptr;
        auto* process = address != nullptr && ObjCheckType(address->plugin, PROC_ADDRESS_MAGIC)
                            ? static_cast<ProcAddressO*>(address->plugin)
                            : nullptr;
        // Asks for the machine password and passes the request along, so that PromptOk can put the
        // password into it and send it. The 0 marks a job's prompt as opposed to a proxy's.
        GuiAskServerPassword(0, process != nullptr ? process->machineName : nullptr, reply->request, parent,
                             busy);
        return;
    }
    case 4:
        Box(show, GUI_DIALOG_FAILURE, parent, LocaleGetStaticString("Invalid Password", 4061), busy);
        return;
    case 5:
        Box(show, GUI_DIALOG_INFORMATION, parent, LocaleGetStaticString("Progress Unavailable", 4062), busy);
        return;
    case 6:
        return;
    case 7:
        // On a machine that knows no server the plain error would not help, so advice is added to
        // it. With at least one server configured the case breaks out to the general box below.
        if (UnaddedClient()) {
            std::string text =
                std::string(Str(FmanFailedErrorString(code))) + ".\n" +
                LocaleGetStaticString("This client has not been added to a server. Please close "
                                      "Halvoren and consult your Halvoren documentation.",
                                      4063);
            GuiDisplayDialogBox(GUI_DIALOG_FAILURE, parent, text.c_str(), busy);
            return;
        }
        break;
    default:
        break;
    }
    Box(show, GUI_DIALOG_FAILURE, parent, Str(FmanFailedErrorString(code)), busy);
}

/* ProxyFailed - PLUGIN_PROXY_FAILED_MSG by its code */
void ProxyFailed(GuiAsyncReturnO* reply, Widget parent, int32_t* busy, int32_t show) {
    if (!ObjCheckType(reply->body, GUI_PROXY_FAILED_MAGIC))
        return;
    auto* failed = static_cast<GuiProxyFailedO*>(reply->body);
    switch (failed->code) {
    case 3:
        // The 1 marks a proxy's prompt: the answer goes to the proxy by server name and not into
        // the request.
        GuiAskServerPassword(1, failed->server, reply->request, parent, busy);
        return;
    case 4:
        Box(show, GUI_DIALOG_FAILURE, parent, LocaleGetStaticString("Invalid Password", 4064), busy);
        // Unlike the same code in JobFailed, a rejected proxy password also has to cancel the
        // proxy. This happens whether or not the box is shown.
        GuiSendCancelProxy(failed->server);
        return;
    case 6:
        return;
    case 22: {
        std::string text = std::string(LocaleGetStaticString("Proxy on server '", 4065)) +
                           (failed->server != nullptr ? failed->server : "(null)") +
                           LocaleGetStaticString("' wont start", 4066);
        // The reason is added only when there is one, so the message never ends in a bare colon.
        if (failed->reason != nullptr && failed->reason[0] != '\0')
            text += std::string(" : ") + failed->reason;
        Box(show, GUI_DIALOG_FAILURE, parent, text, busy);
        return;
    }
    default: {
        char text[2048];
        snprintf(text, sizeof text, "%s %s", LocaleGetStaticString("Unable to contact server", 4067),
                 failed->server != nullptr ? failed->server : "(null)");
        Box(show, GUI_DIALOG_FAILURE, parent, text, busy);
        // The reply itself says whether the proxy is to be cancelled after the failure.
        if (failed->cancel)
            GuiSendCancelProxy(failed->server);
    }
    }
}

/* ---- The password prompt ---- */

GuiPasswordContextO* ContextOf(XtPointer client) {
    // Callbacks get an untyped pointer; anything that is not a password context gives null, and
    // the callers then do nothing.
    return ObjCheckType(client, GUI_PASSWORD_CONTEXT_MAGIC) ? static_cast<GuiPasswordContextO*>(client)
                                                            : nullptr;
}

void Wipe(char** text) {
    if (*text != nullptr) {
        // The characters are zeroed before the memory goes back to the pool, so the password does
        // not linger there. strlen stops at the first zero, so a text cut short earlier must have
        // had its tail cleared at that time, as PromptVerify does.
        memset(*text, 0, strlen(*text));
        MemFree(text);
    }
}

/* ClosePrompt - the prompt goes and its context is released */
void ClosePrompt(GuiPasswordContextO* context) {
    Widget* w = context->widgets;
    // Cleared first, because PromptOk and PromptCancel take a null record as a prompt that is
    // already closing.
    context->widgets = nullptr;
    if (w != nullptr) {
        // Removed before the widget goes, so that no text change during destruction calls
        // PromptVerify with a context about to be released. The record is freed last, as the lines
        // above still read widgets from it.
        XtRemoveAllCallbacks(w[kInput], XmNmodifyVerifyCallback);
        XtDestroyWidget(w[kShell]);
        free_PW_passwordShell(w);
    }
    // Wiped here explicitly; releasing the context alone would not promise that the characters are
    // cleared.
    Wipe(&context->password);
    void* object = context;
    ObjRelease(&object);
}

/* PromptVerify - typing appends to the kept password and shows stars; a deletion cuts it */
void PromptVerify(Widget, XtPointer client, XtPointer call) {
    GuiPasswordContextO* context = ContextOf(client);
    auto* cb = static_cast<XmTextVerifyCallbackStruct*>(call);
    if (context == nullptr || cb == nullptr)
        return;
    size_t length = context->password != nullptr ? strlen(context->password) : 0;
    if (cb->text != nullptr && cb->text->ptr != nullptr && cb->text->length > 0) {
        // The real characters are taken before the loop below overwrites them with stars in the
        // callback's own buffer, which is what the field then displays. With "ab" kept and "c"
        // typed, the kept text becomes "abc" and the field gains one star.
        std::string text = std::string(Str(context->password)) +
                           std::string(cb->text->ptr, static_cast<size_t>(cb->text->length));
        for (int i = 0; i < cb->text->length; i++)
            cb->text->ptr[i] = '*';
        char* copy = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
        // Clears the local copy before it is freed; the pool copy is the one that stays.
        std::fill(text.begin(), text.end(), '\0');
        Wipe(&context->password);
        context->password = copy;
        return;
    }
    // Stretches the deletion to the end of the text, so that field and kept password stay equally
    // long. With "secret" kept and a deletion starting at position 2, the field loses everything
    // from there on and "se" remains.
    cb->endPos = static_cast<XmTextPosition>(length);
    size_t start = cb->startPos > 0 ? static_cast<size_t>(cb->startPos) : 0;
    // Zeroing the tail both ends the string at start and removes the cut characters. With nothing
    // kept, or a start at or past the end, there is nothing to cut.
    if (context->password != nullptr && start < length)
        memset(context->password + start, 0, length - start);
}

void PromptOk(Widget, XtPointer client, XtPointer) {
    GuiPasswordContextO* context = ContextOf(client);
    if (context == nullptr || context->widgets == nullptr)
        return;
    // The prompt is taken down and the parent released before anything is sent; the job branch
    // below busies the parent again for the new wait.
    XtUnmanageChild(context->widgets[kForm]);
    GuiUnbusyWindow(context->parent, context->busy);
    int32_t save = XmToggleButtonGetState(context->widgets[kSave]) ? 1 : 0;
    // Points into the context or at an empty literal, so it must be used before ClosePrompt wipes
    // and releases the context.
    const char* password = Str(context->password);
    if (!context->proxy) {
        GuiAsyncRequestO* request = context->request;
        if (request != nullptr && request->address != nullptr) {
            // A password from an earlier try is wiped before the new one takes its place in the
            // request's address.
            Wipe(&request->address->password);
            request->address->password = StrDuplicateIntoPool(password, MemGetDefaultPoolId());
            request->address->flag = save;
            int32_t job = 0;
            GuiGetInfo(&job, request);
            GuiBusyWindow(context->parent, context->busy);
        }
    } else {
        GuiSendProxyPassword(password, context->server, save);
    }
    ClosePrompt(context);
}

void PromptCancel(Widget, XtPointer client, XtPointer) {
    GuiPasswordContextO* context = ContextOf(client);
    if (context == nullptr || context->widgets == nullptr)
        return;
    XtUnmanageChild(context->widgets[kForm]);
    GuiUnbusyWindow(context->parent, context->busy);
    // A proxy has to be told that no password will come; for a job nothing is sent and the request
    // is simply not repeated.
    if (context->proxy)
        GuiSendCancelProxy(context->server);
    ClosePrompt(context);
}

} // namespace

extern "C" {

/* GuiCheckFinalReply - 1 when the reply ends its request */
int32_t GuiCheckFinalReply(int32_t type, int32_t jobNumber) {
    // Progress and log messages leave the progress window up; any other type closes it, even those
    // that answer 0 below, such as an error that keeps the connection.
    if (type != PLUGIN_PROGRESS_MSG && type != LOGD_LOG_MSG) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Reply %ld closes the progress of job %ld",
                    static_cast<long>(type), static_cast<long>(jobNumber));
        GuiCloseProgressWindow(jobNumber);
    }
    switch (type) {
    case PLUGIN_PROGRESS_MSG:
    case PLUGIN_OPTIONS_SCREEN_MSG:
    case PLUGIN_DISPLAY_SCREEN_MSG:
    case PLUGIN_UPDATE_SCREEN_MSG:
    case PLUGIN_PROXY_FAILED_MSG:
    case PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
    case LOGD_LOG_MSG:
    case PLUGIN_STANZA_SCREEN_MSG:
    case PLUGIN_UPDATE_STANZA_SCREEN_MSG:
    case PLUGIN_ERROR_KEEP_CONNECTION_MSG:
    case LOGD_GOING_LIVE_MSG:
        return 0;
    default:
        // Any type not listed above ends its request, provided there is a job:
        // PLUGIN_JOB_FAILED_MSG for job 12 gives 1, for job 0 it gives 0.
        return jobNumber != 0 ? 1 : 0;
    }
}

/* GuiHandlePluginReply - the common handling, its boxes shown */
void GuiHandlePluginReply(GuiAsyncReturnO* reply, Widget parent, int32_t* busy) {
    GuiHandlePluginReplyEx(reply, parent, busy, 1);
}

/* GuiHandlePluginReplyEx - a reply no screen took becomes a box, or the password prompt */
void GuiHandlePluginReplyEx(GuiAsyncReturnO* reply, Widget parent, int32_t* busy, int32_t show) {
    if (reply == nullptr)
        return;
    switch (reply->type) {
    case PLUGIN_ERROR_MSG:
    case PLUGIN_ERROR_KEEP_CONNECTION_MSG:
        // The same message may carry a plain string or a summary with details; the body's magic
        // decides which box is used, and any other body shows nothing.
        if (ObjCheckType(reply->body, OBJ_STRING_MAGIC)) {
            Box(show, GUI_DIALOG_INFORMATION, parent, Str(static_cast<ObjStringO*>(reply->body)->text), busy);
        } else if (ObjCheckType(reply->body, PLG_MULTI_ITEM_ERROR_MAGIC)) {
            auto* error = static_cast<MultiItemError*>(reply->body);
            GuiDisplayErrorDetails(parent, Str(error->summary), Str(error->details), busy);
        }
        break;
    case PLUGIN_JOB_FAILED_MSG:
        JobFailed(reply, parent, busy, show);
        break;
    case PLUGIN_PROXY_FAILED_MSG:
        ProxyFailed(reply, parent, busy, show);
        break;
    case PLUGIN_DISPLAY_SCREEN_MSG:
    case PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG:
        /* The item tree that goes back to the plug-in carries its user data, even when the
           window manager's close sends it before any item did. */
        if (reply->type == PLUGIN_DISPLAY_SCREEN_MSG && ObjCheckType(reply->body, PLG_SCREEN_MAGIC) &&
            static_cast<PlgScreenO*>(reply->body)->tree != nullptr)
            TreeSetCookie(static_cast<PlgScreenO*>(reply->body)->tree,
                          static_cast<PlgScreenO*>(reply->body)->userData);
        if (ObjCheckType(reply->body, PLG_SCREEN_MAGIC))
            GuiHandlePluginScreen(parent, reply->jobNumber, static_cast<PlgScreenO*>(reply->body), busy,
                                  reply->type == PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG ? 1 : 0);
        break;
    case PLUGIN_UPDATE_SCREEN_MSG:
        if (ObjCheckType(reply->body, PLG_SCREEN_MAGIC))
            GuiUpdatePluginScreen(reply->jobNumber, static_cast<PlgScreenO*>(reply->body));
        break;
    case PLUGIN_STANZA_SCREEN_MSG:
        GuiHandleStanzaScreen(parent, reply->jobNumber, static_cast<PluginStanzaScreenO*>(reply->body), busy);
        break;
    case PLUGIN_PROGRESS_MSG:
        if (ObjCheckType(reply->body, OBJ_STRING_MAGIC) ||
            ObjCheckType(reply->body, PLG_MULTI_ITEM_PROGRESS_MAGIC))
            GuiHandleProgress(parent, reply->jobNumber, reply->body, busy);
        break;
    case PLUGIN_CLOSE_SCREEN_MSG:
        GuiPluginScreenClosed(reply->jobNumber, reply->body);
        break;
    case PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG: {
        // This message brings no flag of its own to hand on, so a true boolean is made up for the
        // call and the reference held here is dropped afterwards.
        ObjBooleanO* flag = ObjBooleanNew(1);
        GuiPluginScreenClosed(reply->jobNumber, flag);
        if (flag != nullptr)
            ObjRelease(&flag);
        break;
    }
    // Listed so that they pass quietly; without these cases they would fall to the default and
    // raise the unknown-message box.
    case PLUGIN_UPDATE_STANZA_SCREEN_MSG:
    case DBPLG_DEFAULT_METHOD_FAILED_MSG:
    case DBPLG_METHODS_FAILED_MSG:
        break;
    case DBPLG_UNABLE_TO_UPDATE_PIT_MSG: {
        FmanRequestPluginO* address = reply->request != nullptr ? reply->request->address : nullptr;
        Box(show, GUI_DIALOG_FAILURE, parent,
            std::string(LocaleGetStaticString("Unable to get methods from machine ", 4060)) +
                Str(address != nullptr ? address->server : nullptr),
            busy);
        break;
    }
    case MSG_CHANNEL_DOWN_MSG:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI lost contact with plugin");
        Box(show, GUI_DIALOG_FAILURE, parent, LocaleGetStaticString("Communications to plugin lost", 4068),
            busy);
        break;
    default: {
        char text[256];
        snprintf(text, sizeof text, "%s %ld", LocaleGetStaticString("Warning Unknown message Id", 4069),
                 static_cast<long>(reply->type));
        Box(show, GUI_DIALOG_FAILURE, parent, text, busy);
    }
    }
}

/* GuiAskServerPassword - the prompt for a server's machine password over a window */
void GuiAskServerPassword(int32_t proxy, const char* server, GuiAsyncRequestO* request, Widget parent,
                          int32_t* busy) {
    GuiPasswordContextO* context = nullptr;
    if (!ObjCreate(&context, GuiPasswordContextO, GUI_PASSWORD_CONTEXT_MAGIC, GUI_PASSWORD_CONTEXT_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    // Without widgets there is no prompt; the context is released and the parent has not been
    // busied yet, so nothing else needs undoing.
    context->widgets = create_PW_passwordShell(parent);
    if (context->widgets == nullptr) {
        ObjRelease(&context);
        return;
    }
    if (request != nullptr) {
        // The context takes a reference of its own, because the prompt outlives the call that
        // handled the reply and PromptOk still needs the request then.
        ObjIncRefCount(request);
        context->request = request;
    }
    context->parent = parent;
    context->busy = busy;
    context->proxy = proxy ? 1 : 0;
    context->server = StrDuplicateIntoPool(Str(server), MemGetDefaultPoolId());
    Widget* w = context->widgets;
    // The label copies the string when it is set, so it is freed right away.
    XmString name = XmStringCreateLocalized(context->server);
    XtVaSetValues(w[kMachine], XmNlabelString, name, nullptr);
    XmStringFree(name);
    XtAddCallback(w[kOk], XmNactivateCallback, PromptOk, context);
    // Enter in the password field does the same as the OK button.
    XtAddCallback(w[kInput], XmNactivateCallback, PromptOk, context);
    XtAddCallback(w[kCancel], XmNactivateCallback, PromptCancel, context);
    // Motif is told not to act on the window manager's close by itself; the close runs
    // PromptCancel, which unbusies the parent and releases the context as the Cancel button would.
    XtVaSetValues(w[kShell], XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Atom deleteWindow = XmInternAtom(XtDisplay(w[kShell]), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(w[kShell], deleteWindow, PromptCancel, context);
    XtAddCallback(w[kInput], XmNmodifyVerifyCallback, PromptVerify, context);
    XtManageChild(w[kForm]);
    // A job's prompt offers no choice about saving: the toggle is set and hidden, so PromptOk
    // reads 1 from it. A proxy's prompt leaves the toggle visible for the user to decide.
    if (!proxy) {
        XmToggleButtonSetState(w[kSave], True, False);
        // Unmapping needs a window, so a toggle not yet realized is instead told not to be mapped
        // when it is managed. Either way it keeps its place in the layout.
        if (XtIsRealized(w[kSave]))
            XtUnmapWidget(w[kSave]);
        else
            XtVaSetValues(w[kSave], XmNmappedWhenManaged, False, nullptr);
    }
    // Balanced by the GuiUnbusyWindow call in PromptOk or PromptCancel, which uses the same parent
    // and busy word; the word must therefore stay valid while the prompt is up.
    GuiBusyWindow(parent, busy);
}

} // extern "C"
