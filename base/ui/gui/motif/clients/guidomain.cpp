/*
 * guidomain - the domain management screen (see guidomain.h). Everything it asks goes to a
 * "Core Plugin" on interface 5: the GUI's own machine's for the lists, the find, the adds,
 * removals and the default server; a server node's own for its access check and properties.
 * The machine records of an available servers answer are read for the legacy list before the
 * tree is built from them, since building takes the records out of the list.
 */
#include "guidomain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <Xm/Protocols.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "core/cfg.h"
#include "core/filestream.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/treewalk.h"
#include "domainlayout.h"
#include "guiclock.h"
#include "guilogon.h"
#include "guireply.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "guitreeupd.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "messages/nmgr.h"
#include "messages/plgaction.h"

HV_TRACE_MODULE("SERVERMGMNT")

namespace {

const char kHelpPage[] = "halvoren.html";
const char kCorePlugin[] = "Core Plugin";
constexpr int32_t kFirstCurrentVersion =
    7000; /* "HVVersion" of the first release family that is not legacy */

/* Handles of create_SR_serverMgmntShell used here. */
enum {
    SR_shell = 0,
    SR_logo = 2,
    SR_fileMenu = 5,
    SR_close = 6,
    SR_helpMenu = 8,
    SR_currentTopic = 9,
    SR_help = 10,
    SR_serverDa = 14,
    SR_serverH = 15,
    SR_serverV = 16,
    SR_availableDa = 17,
    SR_availableH = 18,
    SR_availableV = 19,
    SR_findInput = 20,
    SR_findButton = 21,
    SR_tipFrame = 23,
    SR_tipBar = 24,
    SR_logonLabel = 26,
    SR_timeDate = 28
};

GuiServerMgmntScreen gScreen;

Widget Shell() {
    return gScreen.widgets != nullptr ? gScreen.widgets[SR_shell] : nullptr;
}

const char* Text(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

void Box(int32_t kind, const std::string& text) {
    GuiDisplayDialogBox(kind, Shell(), text.c_str(), &gScreen.busy);
}

const char* Local() {
    return SysLocalMachineName();
}

/* OnInterface5 - a request's address moved to the hello interface of its plug-in */
void OnInterface5(GuiAsyncRequestO* request) {
    if (request == nullptr || request->address == nullptr)
        return;
    if (ObjCheckType(request->address->plugin, PROC_ADDRESS_MAGIC))
        static_cast<ProcAddressO*>(request->address->plugin)->interfaceType = GUI_LOCAL_INTERFACE;
}

/* ToMachine - a request to a machine's own "Core Plugin" on interface 5 */
bool ToMachine(const char* machine, int32_t type, void* body, void* context) {
    if (machine == nullptr)
        return false;
    return gsk::Send(GuiServerMgmntProcessResults, context, machine, machine, kCorePlugin,
                     GUI_LOCAL_INTERFACE, type, body, Shell(), &gScreen.busy);
}

bool ToLocal(int32_t type, void* body, void* context) {
    return ToMachine(Local(), type, body, context);
}

/* SendName - a request whose body is a machine's name */
void SendName(int32_t type, const char* name, void* context) {
    ObjStringO* body = ObjStringNew(name != nullptr ? name : "");
    ToLocal(type, body, context);
    ObjRelease(&body);
}

void TakeOutTrees() {
    gsk::EmptyTree(gScreen.serversHolder, gScreen.serversTree);
    gsk::EmptyTree(gScreen.availableHolder, gScreen.availableTree);
}

TreeO* ServersTree() {
    return gsk::ShownTree(gScreen.serversHolder, &gScreen.serversTree);
}

/* CheckAccess - action 16 of the controlled servers view on the server's own "Core Plugin" */
void CheckAccess(TreeNodeO* node) {
    PluginDoActionO* action = gsk::AccessCheck(node, GUI_VIEW_CONTROLLED_SERVERS);
    if (action == nullptr)
        return;
    ToMachine(GuiGetNodeRealName(gsk::NodeData(node)), PLUGIN_DO_ACTION_MSG, action, node);
    ObjRelease(&action);
}

bool IsTrue(void* body) {
    return ObjCheckType(body, OBJ_BOOLEAN_MAGIC) && ObjGetBoolean(body);
}

/* AddServer - the core plug-in wrote the server into "Names": it goes first in the tree */
void AddServer(GuiAsyncReturnO* reply) {
    if (!IsTrue(reply->body))
        return;
    GuiTreeDataO* data = gsk::ContextData(reply->request);
    if (data == nullptr) {
        Box(GUI_DIALOG_FAILURE, Text("Error Adding Server", 4407));
        return;
    }
    TreeNodeO* node = gsk::AddFirst(data, 1, gScreen.serversHolder, &gScreen.serversTree);
    if (node != nullptr)
        CheckAccess(node);
    GuiServerRequestAvailable();
}

/* MakeDefault - the default server's node moves to the front, as it stands first in "Names" */
void MakeDefault(GuiAsyncReturnO* reply) {
    if (!IsTrue(reply->body))
        return;
    GuiAsyncRequestO* request = reply->request;
    auto* node = request != nullptr && ObjCheckType(request->context, TREENODE_MAGIC)
                     ? static_cast<TreeNodeO*>(request->context)
                     : nullptr;
    GuiTreeDataO* data = gsk::NodeData(node);
    if (data == nullptr || TreeFromNode(node) != GuiTreeHolderTree(gScreen.serversHolder))
        return;
    ObjIncRefCount(data);
    TreePruneBranch(node);
    TreeAddRootItem(data, ServersTree());
    ObjRelease(&data);
    GuiTreeRefresh(gScreen.serversHolder);
}

void FoundMachine(CoreFindMachineResultO* result) {
    const char* name = result->name != nullptr ? result->name : "";
    char text[gsk::kDetailsLimit];
    if (!result->found) {
        snprintf(text, sizeof text, "%s \"%s\"", Text("Unable to contact Halvoren on machine", 4414), name);
        Box(GUI_DIALOG_WARNING, text);
    } else if (GuiIsNameInTree(GuiTreeHolderTree(gScreen.availableHolder), name)) {
        snprintf(text, sizeof text, "%s \"%s\" %s", Text("Server", 4408), name,
                 Text("is already in available server list", 4409));
        Box(GUI_DIALOG_WARNING, text);
    } else if (GuiIsNameInTree(GuiTreeHolderTree(gScreen.serversHolder), name)) {
        snprintf(text, sizeof text, "%s \"%s\" %s", Text("Machine", 4410), name,
                 Text("is already a controlled server", 4411));
        Box(GUI_DIALOG_WARNING, text);
    } else if (!result->server) {
        snprintf(text, sizeof text, "%s \"%s\" %s", Text("Machine", 4412), name,
                 Text("found but is not a server", 4413));
        Box(GUI_DIALOG_INFORMATION, text);
    } else {
        GuiServerRequestAvailable();
    }
}

void ShowAvailable(void* body) {
    if (!ObjCheckType(body, LIST_MAGIC))
        return;
    auto* machines = static_cast<ListO*>(body);
    int32_t count = 0;
    ListGetItemCount(machines, &count);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got list of %ld available servers", static_cast<long>(count));
    GuiServerWriteLegacyServers(machines);
    TreeO* fresh = nullptr;
    /* No server left to show still replaces the tree (the one last added is controlled now). */
    GuiBuildAvailableMachinesTree(machines, GuiTreeHolderTree(gScreen.serversHolder), &fresh, 1, Local());
    if (fresh != nullptr)
        gsk::ShowFreshTree(gScreen.availableHolder, &gScreen.availableTree, fresh);
}

void ProxyFailed(GuiAsyncReturnO* reply) {
    auto* failed = static_cast<GuiProxyFailedO*>(reply->body);
    Box(GUI_DIALOG_FAILURE,
        Text("Invalid Password\nServer has been added but you will not be able to browse, \nbackup "
             "or restore from this server until a correct password is supplied.",
             4415));
    GuiSendCancelProxy(failed->server);
}

void OwnAction(GuiAsyncRequestO* request, PitMethodO* method) {
    GuiTreeDataO* data = gsk::FirstData(request);
    TreeNodeO* node = gsk::FirstNode(request);
    const char* machine = data != nullptr ? GuiGetNodeRealName(data) : nullptr;
    switch (method->methodId) {
    case 2:
        if (data == nullptr)
            Box(GUI_DIALOG_FAILURE, Text("Error Adding Server", 4406));
        else
            SendName(CORE_PLG_ADD_SERVER_MSG, machine, data);
        break;
    case 3:
        if (data != nullptr)
            gsk::ShowMachineDetails(Shell(), gsk::MachineDetails(data->view.stanza, "\n"));
        break;
    case 4:
        if (data != nullptr)
            SendName(CORE_PLG_SET_DEFAULT_SERVER_MSG, machine, node);
        break;
    case 13:
    case 14:
        gsk::ShowHelp(method, Shell(), gScreen.methodsReply);
        break;
    case 17:
        CheckAccess(node);
        break;
    case 22:
        ToMachine(machine, CORE_PLG_GET_SERVER_PROPERTIES_SCREEN_MSG, nullptr, nullptr);
        break;
    case 56:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Removing server %s", machine != nullptr ? machine : "(null)");
        if (data != nullptr)
            SendName(CORE_REMOVE_SERVER_MSG, machine, node);
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Method not for gui");
        break;
    }
}

void PerformMethod(GuiAsyncRequestO* request, PitMethodO* method, const char* trace) {
    if (gsk::ForGui(method)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, trace, static_cast<long>(method->methodId));
        OwnAction(request, method);
        return;
    }
    if (method->address != nullptr)
        method->address->interfaceType = GUI_LOCAL_INTERFACE;
    GuiDoPluginMethod(request, method, Local(), GuiServerMgmntProcessResults, nullptr, nullptr, Shell(),
                      &gScreen.busy, nullptr);
}

void RequestMethods(TreeNodeO* node, int32_t viewType, int32_t index, int32_t x, int32_t y, int32_t action) {
    if (node == nullptr)
        return;
    GuiAsyncRequestO* request =
        gsk::MethodRequest(node, viewType, index, x, y, action, Local(), GuiServerMgmntProcessResults);
    if (request != nullptr) {
        OnInterface5(request);
        gsk::Start(request, Shell(), &gScreen.busy);
    }
    ObjRelease(&request);
}

void CloseCB(Widget, XtPointer, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Close Domain Management Screen");
    if (!gScreen.built)
        return;
    TakeOutTrees();
    XtPopdown(Shell());
    gScreen.busy = 0;
}

void FindCB(Widget, XtPointer, XtPointer) {
    char* name = XmTextFieldGetString(gScreen.widgets[SR_findInput]);
    SendName(CORE_PLG_FIND_MACHINE_MSG, name, nullptr);
    XtFree(name);
}

void Hook() {
    Widget* w = gScreen.widgets;
    gsk::HookFrame(w, SR_logo, SR_timeDate, SR_tipFrame, SR_tipBar, {SR_fileMenu, SR_helpMenu});
    GuiAddMenuTip(w[SR_close], Text("Closes the current screen", 4416));
    GuiAddMenuTip(w[SR_currentTopic], Text("View help on the current screen", 4417));
    GuiAddMenuTip(w[SR_help], Text("View help context", 4418));
    XtAddCallback(w[SR_close], XmNactivateCallback, CloseCB, nullptr);
    for (int b : {SR_currentTopic, SR_help})
        XtAddCallback(w[b], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    gsk::HookWindowClose(w[SR_shell], CloseCB, nullptr);
    XtAddCallback(w[SR_findButton], XmNactivateCallback, FindCB, nullptr);
}

/* ---- The legacy list in gui.cfg ----
   The list is set in the text of gui.cfg itself: the stanza library's rewrite would drop the
   file's comments and move [Servers] to the end, and the operator's file must keep every
   byte but those of the one key. */

constexpr int32_t kGuiCfgUpdate = 0x105; /* binary update, created when missing */

/* ParsedLine - a line of the file without its line end, as the stanza reader takes it */
std::string ParsedLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return std::string(line);
}

/* LineEnd - the bytes that end a line ("\r\n", "\n" or nothing at the end of the file) */
std::string_view LineEnd(std::string_view line) {
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        end--;
    return line.substr(end);
}

/* IsStanza - whether a title line names the stanza (no category equals an empty one) */
bool IsStanza(std::string_view line, const char* category, const char* title) {
    std::string text = ParsedLine(line);
    char* lineCategory = nullptr;
    char* lineTitle = nullptr;
    if (!StnzLineIsTitle(text.c_str()) || !StnzLineToTitle(&lineCategory, &lineTitle, text.c_str()))
        return false;
    bool same = StrCompareNoCase(lineTitle, title) == 0 &&
                StrCompareNoCase(lineCategory != nullptr ? lineCategory : "", category) == 0;
    MemFree(&lineCategory);
    MemFree(&lineTitle);
    return same;
}

bool IsTitle(std::string_view line) {
    return StnzLineIsTitle(ParsedLine(line).c_str()) == 1;
}

/* KeywordOf - the keyword of a key line, or an empty string for another line */
std::string KeywordOf(std::string_view line) {
    std::string text = ParsedLine(line);
    char* keyword = nullptr;
    char* argument = nullptr;
    std::string out;
    if (StnzLineIsKey(text.c_str()) && StnzLineToKeywordAndArgument(&keyword, &argument, text.c_str()))
        out = keyword != nullptr ? keyword : "";
    MemFree(&keyword);
    MemFree(&argument);
    return out;
}

std::vector<std::string_view> SplitLines(const std::string& text) {
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.emplace_back(text.data() + at, end - at);
        at = end;
    }
    return lines;
}

/* WithKey - the text with the key (line without its end) set in the stanza: its first line
   of the keyword replaced and later ones of that stanza left out, or the line added after
   the stanza's last key, or the stanza added at the end */
std::string WithKey(const std::string& text, const char* category, const char* title, const char* keyword,
                    const std::string& key) {
    std::vector<std::string_view> lines = SplitLines(text);
    size_t first = lines.size();
    for (size_t i = 0; i < lines.size() && first == lines.size(); i++)
        if (IsStanza(lines[i], category, title))
            first = i;
    std::string out;
    if (first == lines.size()) {
        out = text;
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        if (!out.empty())
            out += '\n';
        out += "[";
        out += category[0] != '\0' ? std::string(category) + ":" + title : std::string(title);
        out += "]\n" + key + "\n";
        return out;
    }
    size_t end = first + 1;
    while (end < lines.size() && !IsTitle(lines[end]))
        end++;
    size_t lastKey = first;
    size_t replaced = lines.size();
    for (size_t i = first + 1; i < end; i++) {
        std::string word = KeywordOf(lines[i]);
        if (word.empty())
            continue;
        lastKey = i;
        if (StrCompareNoCase(word.c_str(), keyword) == 0 && replaced == lines.size())
            replaced = i;
    }
    for (size_t i = 0; i < lines.size(); i++) {
        bool inStanza = i > first && i < end;
        if (inStanza && i != replaced && StrCompareNoCase(KeywordOf(lines[i]).c_str(), keyword) == 0)
            continue; /* a later key of the keyword would read as a second value */
        if (i == replaced) {
            std::string_view ending = LineEnd(lines[i]);
            out += key;
            out += ending.empty() ? std::string_view("\n") : ending;
            continue;
        }
        out += lines[i];
        if (replaced == lines.size() && i == lastKey) {
            if (LineEnd(lines[i]).empty())
                out += '\n';
            out += key + "\n";
        }
    }
    return out;
}

/* ReadAll - the whole content of a stream open for update */
bool ReadAll(FileStreamO* stream, std::string& text) {
    char block[8192];
    int32_t got = 0;
    if (!FileStreamSeekStart(stream))
        return false;
    text.clear();
    while (FileStreamRead(stream, block, int32_t(sizeof block), &got) && got > 0)
        text.append(block, size_t(got));
    return ferror(stream->input) == 0;
}

/* SetKeyInText - the key set in the file's text under the file's exclusive lock, committed by
   the file stream's safe rewrite (".new" file synced, renamed over the file, directory synced) */
bool SetKeyInText(const char* path, const char* category, const char* title, const char* keyword,
                  const std::string& key) {
    FileStreamO* stream = nullptr;
    if (!FileStreamOpen(&stream, path, kGuiCfgUpdate))
        return false;
    std::string old;
    bool ok = ReadAll(stream, old);
    std::string text = ok ? WithKey(old, category, title, keyword, key) : std::string();
    if (ok && text != old) {
        ok =
            FileStreamStartRewrite(stream) && FileStreamWrite(stream, text.data(), int32_t(text.size())) == 1;
        if (ok)
            ok = FileStreamCloseOutput(stream) == 1;
        else
            FileStreamCancelRewrite(stream);
    }
    return FileStreamClose(&stream) == 1 && ok;
}

/* KeyLine - the written form of a list key: escaped keyword, "=", escaped values with "," */
std::string KeyLine(const char* keyword, const std::vector<std::string>& values) {
    auto escaped = [](const char* text) {
        char* e = nullptr;
        std::string out;
        if (StnzEscapeText(&e, text) && e != nullptr)
            out = e;
        MemFree(&e);
        return out;
    };
    std::string line = escaped(keyword) + "=";
    for (size_t v = 0; v < values.size(); v++)
        line += (v > 0 ? "," : "") + escaped(values[v].c_str());
    return line;
}

/* WriteLegacyList - gui.cfg [Servers] "Legacy Servers" set to the names, where the file keeps
   the setting: the displayable stanza [Servers:Legacy Servers] when the file has one */
bool WriteLegacyList(const std::vector<std::string>& names) {
    const char* file = "gui.cfg";
    const char* title = "Servers";
    const char* keyword = "Legacy Servers";
    char* path = CfgBuildPath(file);
    if (path == nullptr)
        return false;
    std::string text;
    {
        FileStreamO* stream = nullptr;
        if (FileStreamOpen(&stream, path, 0x101)) {
            ReadAll(stream, text);
            FileStreamClose(&stream);
        }
    }
    bool displayable = false;
    for (std::string_view line : SplitLines(text))
        displayable = displayable || IsStanza(line, title, keyword);
    bool ok = displayable ? SetKeyInText(path, title, keyword, "value", KeyLine("value", names))
                          : SetKeyInText(path, "", title, keyword, KeyLine(keyword, names));
    MemFree(&path);
    return ok;
}

} // namespace

extern "C" {

/* GuiServerMgmntScreenRecord - the screen's record once built, or null */
GuiServerMgmntScreen* GuiServerMgmntScreenRecord(void) {
    return gScreen.built ? &gScreen : nullptr;
}

/* GuiInitServerMgmnt - the screen built hidden */
void GuiInitServerMgmnt(Widget parent) {
    gScreen = GuiServerMgmntScreen{};
    gScreen.widgets = create_SR_serverMgmntShell(parent);
    if (gScreen.widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create the domain management screen");
        return;
    }
    Widget* w = gScreen.widgets;
    Hook();
    gScreen.serversTree = TreeNewFromPool(MemGetDefaultPoolId());
    gScreen.serversHolder =
        GuiCreateTreeHolder(w[SR_serverDa], w[SR_serverH], w[SR_serverV], GUI_VIEW_CONTROLLED_SERVERS, 0,
                            gScreen.serversTree, RequestMethods);
    gScreen.availableTree = TreeNewFromPool(MemGetDefaultPoolId());
    gScreen.availableHolder =
        GuiCreateTreeHolder(w[SR_availableDa], w[SR_availableH], w[SR_availableV], GUI_VIEW_AVAILABLE_SERVERS,
                            0, gScreen.availableTree, RequestMethods);
    GuiRegisterSizePosition(w[SR_shell]);
    gScreen.built = 1;
}

/* GuiOpenServerMgmntScreen - the main window's and the status screen's opener */
void GuiOpenServerMgmntScreen(Widget, XtPointer, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Open Domain Management Screen");
    if (!gScreen.built)
        return;
    gScreen.busy = 0;
    GuiSetLogonLabel(gScreen.widgets[SR_logonLabel], GuiGetLogonUserName());
    XtPopup(Shell(), XtGrabNone);
    GuiServerMgmntSetup();
}

void GuiCloseAllServerMgmntScreens(void) {
    CloseCB(nullptr, nullptr, nullptr);
}

/* GuiServerMgmntSetup - empty trees, and the controlled servers view's default method */
void GuiServerMgmntSetup(void) {
    if (!gScreen.built)
        return;
    TakeOutTrees();
    XmTextFieldSetString(gScreen.widgets[SR_findInput], const_cast<char*>(""));
    GuiAsyncRequestO* request = nullptr;
    if (GuiBuildDefaultMethodRequest(&request, GUI_VIEW_CONTROLLED_SERVERS, GuiServerMgmntProcessResults,
                                     Local(), nullptr) == 1) {
        OnInterface5(request);
        gsk::Start(request, Shell(), &gScreen.busy);
    }
    ObjRelease(&request);
}

/* GuiServerRequestAvailable - the servers the GUI's machine knows (2119) */
void GuiServerRequestAvailable(void) {
    ToLocal(CORE_PLG_GET_AVAILABLE_MACHINES_MSG, nullptr, nullptr);
}

void GuiServerMethodSelectedCB(PitMethodO* method, void* data) {
    auto* reply = static_cast<GuiAsyncReturnO*>(data);
    if (method == nullptr || reply == nullptr)
        return;
    PerformMethod(reply->request, method, "The action %ld is for the GUI");
}

/* GuiServerWriteLegacyServers - "Legacy Servers" made anew from the machines older than 7000 */
int32_t GuiServerWriteLegacyServers(ListO* machines) {
    std::vector<std::string> legacy;
    for (ListNodeO* n = machines != nullptr ? machines->first : nullptr; n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, NMGR_MACHINE_DETAILS_MAGIC))
            continue;
        auto* machine = static_cast<NmgrMachineDetailsO*>(n->item);
        if (machine->stanza == nullptr || machine->stanza->title == nullptr)
            continue;
        char* description = nullptr;
        int32_t version = 0, build = 0;
        StnzGetString(machine->stanza, "Description", "NONE", &description);
        StnzGetInteger(machine->stanza, "HVVersion", 0, &version);
        StnzGetInteger(machine->stanza, "Buildlevel", 0, &build);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "'%s' (%s) version %ld build %ld", machine->stanza->title,
                    description != nullptr ? description : "NONE", static_cast<long>(version),
                    static_cast<long>(build));
        if (description != nullptr)
            MemFree(&description);
        if (version < kFirstCurrentVersion && machine->stanza->title[0] != '\0') {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "'%s' is a legacy server", machine->stanza->title);
            legacy.emplace_back(machine->stanza->title);
        }
    }
    if (WriteLegacyList(legacy))
        return 1;
    ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to write the legacy servers to gui.cfg");
    return 0;
}

/* GuiServerMgmntProcessResults - every reply of the screen's requests */
void GuiServerMgmntProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr || !gScreen.built)
        return;
    int32_t final = GuiCheckFinalReply(reply->type, reply->jobNumber);
    switch (reply->type) {
    case DBPLG_DEFAULT_METHOD_MSG:
        if (ObjCheckType(reply->body, PIT_METHOD_MAGIC))
            PerformMethod(reply->request, static_cast<PitMethodO*>(reply->body),
                          "The default method %ld is for the GUI");
        break;
    case PLUGIN_UPDATE_TREE_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
        GuiHandleTreeUpdate(reply, gScreen.serversHolder, &gScreen.serversTree, nullptr);
        GuiServerRequestAvailable();
        break;
    case CORE_PLG_AVAILABLE_MACHINES_MSG:
        ShowAvailable(reply->body);
        break;
    case DBPLG_METHODS_MSG:
        gsk::KeepBody(&gScreen.methodsReply, reply->body);
        GuiPopupMethodsMenu(reply, gScreen.widgets[SR_serverDa], GuiServerMethodSelectedCB);
        break;
    case CORE_PLG_ADD_SERVER_REPLY_MSG:
        AddServer(reply);
        break;
    case CORE_PLG_SET_DEFAULT_SERVER_REPLY_MSG:
        MakeDefault(reply);
        break;
    case CORE_PLG_FIND_MACHINE_REPLY_MSG:
        if (ObjCheckType(reply->body, CORE_FIND_MACHINE_RESULT_MAGIC))
            FoundMachine(static_cast<CoreFindMachineResultO*>(reply->body));
        break;
    case PLUGIN_PROXY_FAILED_MSG:
        if (ObjCheckType(reply->body, GUI_PROXY_FAILED_MAGIC) &&
            static_cast<GuiProxyFailedO*>(reply->body)->code == 4)
            ProxyFailed(reply);
        else
            GuiHandlePluginReply(reply, Shell(), &gScreen.busy);
        break;
    default:
        GuiHandlePluginReply(reply, Shell(), &gScreen.busy);
        break;
    }
    if (final)
        GuiUnbusyWindow(Shell(), &gScreen.busy);
}

} // extern "C"
