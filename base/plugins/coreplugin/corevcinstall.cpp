/*
 * NAME
 *      corevcinstall - the server's side of virtual clients: their installation (the screen,
 *      the package pushed to each chosen real client, the record, the summary) and their
 *      editing (the same screen filled from the record, the confirmation, the rewrite)
 *
 * SYNOPSIS
 *      int32_t CorePlgInstallClusterSoftware(MsgMessageO* message, void* cookie);
 *      void CoreEditClusterConfig(MsgMessageO* message, CoreDoActionO* action);
 *      void CoreClusterInstallCallback(MsgMessageO* message);
 *      void CoreClusterConfirmCallback(MsgMessageO* message);
 *
 * DESCRIPTION
 *      2169 answers the installation screen: a list switch of the real clients that may carry
 *      a virtual client (machine information of version-and-build 7030000 or later), the
 *      cluster-aware packages of the home's packages directory (links are not followed), the
 *      name and the address. The list switch's own buttons are answered by the list switch;
 *      OK installs the package on every selected client in turn (interface 50 of their "Core
 *      Plugin", each exchange bounded by 300 seconds), records the virtual client with the
 *      network manager (1324), in the client list and in config/vmachines.cfg (its package's
 *      full path in the record's sixth field), installs its server-side configuration, makes
 *      sure the "Config Manager" runs and answers the summary (2170).
 *
 *      Action 22 shows the screen in edit form for a recorded virtual client. OK compares the
 *      choice with the record and asks for confirmation of the differences; confirmed, the
 *      package goes to the clients added (those that take it leave the failed clients), the
 *      address is replaced, and the record replaces its entry of config/vmachines.cfg in one
 *      safe rewrite (never a delete followed by a write, which a failure between the two
 *      would leave without the entry). The summary comes as a disposable screen.
 *
 *      Safe forms: the name has its blanks made "_" and must be one the plug-in table takes
 *      for a virtual client (PitClientNameIsSafe), else it is refused with the text of code 3
 *      and nothing is created; a name in use gets "(2)", "(3)", ... appended. Action 22 acts
 *      only on a name that may name a virtual client and is recorded (VAppExists).
 *
 * DIAGNOSTICS
 *      Traced under "COREPLG".
 */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coreplg.h"
#include "core/cfg.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procstart.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/vapp.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plglistswitch.h"
#include "plugin/plgpackage.h"
#include "plugin/plgpit.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

// Carries virtual clients through two dialogues, installing and editing, each a chain of GUI
// messages with state kept between them. An entry point checks privileges, builds the screen and
// leaves its list switch and package paths in gScreen; the callback then reads the answer against
// that state. An install pushes the package to the chosen clients one after another and records
// the virtual client once at least one has taken it. An edit only computes differences into
// gChanges, and the confirmation callback takes them from there and applies them to the record.
// CoreGetAuthCookie has to run before CoreCheckPrivilege for every message, because it sets the
// flag that the check reads.
HV_TRACE_MODULE("COREPLG")

namespace {

// One client uses two limits of this length: installOnClient has one for the task answer and the
// handshake, and sendPackage starts a fresh one for the answer to the package.
constexpr int32_t kClusterWaitSeconds = 300;
// The lower bound is inclusive: a client at 7030000 is offered, one at 7029999 is not.
constexpr int32_t kMinimumVersion = 7030000;
constexpr int32_t kNetworkManager = 3;
// This number serves the test whether the process already runs; starting it goes by the name
// "Config Manager" and interface 51 instead.
constexpr int32_t kConfigManager = 13;
constexpr int32_t kInterfaceClusterInstall = 50;
constexpr int32_t kInterfaceConfigManager = 51;
// Item ids are handed out while a screen is built and are not kept, so the callbacks find their
// items again by these tags. The confirmation screen reuses the OK and Cancel tags, which works
// because its answer goes to a different callback.
enum { kTagPackage = 1, kTagName = 2, kTagAddress = 3, kTagOk = 4, kTagCancel = 5, kTagFailed = 6 };

struct InstallScreen {
    // Holds one reference, released by clearScreen, by buildScreen before it makes a new one, and
    // after an OK. Null means no screen is open, and screenValues then gives up with code 0.
    PlgListSwitchContextO* listSwitch = nullptr;
    bool editing = false;              /* the screen edits a recorded virtual client */
    // The combo box shows just the last part of each path, so this list is what turns the user's
    // choice back into a file. In edit form it holds the recorded package alone.
    std::vector<std::string> packages; /* full paths, the screen's user data */
};
// There is one such state for the process, so opening a second screen replaces what the first one
// left here.
InstallScreen gScreen;

// Without a GUI address nothing is sent and the result is 0, the same as a send that reports 0;
// the callers here go on either way.
int32_t sendToGui(int32_t type, void* body) {
    MsgAddressO* gui = CoreGlobal().gui;
    return gui != nullptr ? MsgSendObject(gui, type, body) : 0;
}

// The boolean is created for this one send, and the scoped holder gives up its reference on
// return.
void sendBoolean(int32_t type, int32_t value) {
    hv::ScopedObject<ObjBooleanO> b(ObjBooleanNew(value));
    sendToGui(type, b.p);
}

// When HVHOME is not set the home is ".", so the packages directory is then looked for below the
// working directory.
std::string homeDir() {
    const char* home = getenv("HVHOME");
    return home != nullptr ? home : ".";
}

// The caller owns the returned list. An empty vector gives an empty list, not null, which is why
// installSoftware chooses null itself when no client failed.
ListO* stringList(const std::vector<std::string>& names) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const std::string& n : names) {
        // The scoped reference ends with each round, so the string lives on through the reference
        // the list holds.
        hv::ScopedObject<ObjStringO> s(ObjStringNew(n.c_str()));
        ListAddLastItem(list, s.p);
    }
    return list;
}

// Copies the texts out, so the result stays usable after the list is released. A null list gives
// an empty vector, and items that are not strings are passed over.
std::vector<std::string> stringsOf(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        if (const char* s = ObjCheckType(n->item, OBJ_STRING_MAGIC) ? ObjGetString(n->item) : nullptr)
            out.emplace_back(s);
    return out;
}

// Client names, package names and addresses are compared through this, so "NodeA" and "nodea"
// count as the same client and a change of case alone is not a change.
bool sameNoCase(const std::string& a, const std::string& b) {
    return StrCompareNoCase(a.c_str(), b.c_str()) == 0;
}

/* eligibleClients - the real clients of machine information at version-and-build 7030000 */
std::vector<std::string> eligibleClients() {
    std::vector<std::string> out;
    hv::ScopedObject<ListO> clients;
    // A failed read and an empty list are treated alike: the result is empty, and the installation
    // entry point refuses to open the screen.
    if (!CfgGetRealClientList(clients.out()) || clients.p == nullptr || clients.p->count == 0) {
        ModuleTrace(900, 0, TRACE_ALWAYS,
                    "CorePlgGetFilteredClientList: CfgGetClientList returned no clients.");
        return out;
    }
    ModuleTrace(901, 0, TRACE_NORMAL, "Clustering minimum version is %ld", long(kMinimumVersion));
    // A client drops out at the first test it fails: no machine information, an unreadable
    // version, or a version below the minimum. One bad entry does not affect the others, and the
    // order of the client list is kept.
    for (const std::string& name : stringsOf(clients.p)) {
        if (!MachInfoFind(name.c_str())) {
            ModuleTrace(902, 0, TRACE_NORMAL, "Have no info on client %s", name.c_str());
            continue;
        }
        int32_t version = 0;
        if (!MachInfoGetHVVersionAndBuild(&version, name.c_str())) {
            ModuleTrace(903, 0, TRACE_NORMAL, "Failed to get machine version for %s", name.c_str());
            continue;
        }
        if (version < kMinimumVersion) {
            ModuleTrace(904, 0, TRACE_NORMAL, "Client %s, version %ld, cannot be clustered.", name.c_str(),
                        long(version));
            continue;
        }
        out.push_back(name);
    }
    if (out.empty())
        ModuleTrace(905, 0, TRACE_ALWAYS, "CorePlgGetFilteredClientList: returned no valid clients");
    return out;
}

/* listPackages - every file below <home>/packages; links are neither entered nor taken */
void walkPackages(const std::string& directory, std::vector<std::string>* out) {
    // A directory that cannot be opened adds nothing and does not stop the walk of its siblings.
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr)
        return;
    // The names are gathered and the directory closed before any subdirectory is entered, so one
    // handle is open at a time however deep the tree goes.
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.emplace_back(e->d_name);
    closedir(dir);
    // readdir promises no order; sorting keeps the combo box, and its preselected first entry, the
    // same from one opening to the next.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = directory + "/" + name;
        struct stat st;
        // lstat describes a link itself, not its target, so a link is neither a directory nor a
        // regular file below and falls through. That also keeps a link to a parent directory from
        // sending the recursion round in circles.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            walkPackages(path, out);
        else if (S_ISREG(st.st_mode))
            out->push_back(path);
    }
}

bool isClusterAware(DistributionModuleExO* module) {
    // A package without the extension counts as not cluster aware, and so does one whose flag
    // holds anything other than 1.
    auto* flag = static_cast<PlgInstallValueO*>(
        PlgInstallExtension(module->extensions, CLUSTER_PLUGIN_FLAG_MAGIC, CLUSTER_PLUGIN_FLAG_FORMAT));
    return flag != nullptr && flag->value == 1;
}

/* pluginId - the first field of the first item of the package's plug-in list */
bool pluginId(DistributionModuleExO* module, int32_t* id) {
    // The list, its first node and that node's item are tested in this order before the cast, so a
    // malformed package ends in false. The id is written only on success.
    ListO* plugins = module->plugins;
    if (!ObjCheckType(plugins, LIST_MAGIC) || plugins->first == nullptr ||
        !ObjCheckType(plugins->first->item, PIT_PLUGIN_DETAILS_MAGIC))
        return false;
    *id = static_cast<PitPluginDetailsO*>(plugins->first->item)->id;
    return true;
}

// For example "packages/db/node.pkg" gives "node.pkg"; a path without a slash comes back whole.
std::string leafOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* virtualName - the name as recorded: blanks made "_" */
std::string virtualName(std::string name) {
    // "my app" becomes "my_app". This has to happen before the name is tested or looked up, since
    // the record is kept under the changed form.
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// Returns the first free name. With "db" and "db(2)" recorded, the loop tries "db(2)", finds it
// taken, and returns "db(3)"; counting starts at 2 because the plain name stands for the first.
std::string uniqueName(const std::string& name) {
    if (!VAppExists(name.c_str()))
        return name;
    for (int n = 2;; n++) {
        std::string tried = name + "(" + std::to_string(n) + ")";
        if (!VAppExists(tried.c_str()))
            return tried;
    }
}

} // namespace

/* The results of one installation. */
struct ClusterResult {
    // False until the client's own answer says otherwise, so an early return reports a failure
    // without further work.
    bool installed = false;
    // Shown in the last column of the summary: the client's own words when it answered, otherwise
    // the reason the exchange broke off.
    std::string text;
    // Also the name written to the record's client or failed-client list, so it must stay the name
    // the client was addressed by.
    std::string client;
};

namespace {

// The list of types ends with -1. True guarantees a message, so callers may read its type and body
// pointer at once; a null sender is passed when the address of the sender is not yet known.
bool waitFor(MsgMessageO** out, MsgAddressO* from, const int32_t* types, TimeTimeoutO* limit) {
    return MsgWaitMultipleMessagesWithTimeout(out, from, types, limit) == 1 && *out != nullptr;
}

/* sendPackage - the channel to the client's plug-in, the package on it, its answer */
ClusterResult sendPackage(const std::string& client, MsgAddressO* plugin, DistributionModuleExO* package) {
    ClusterResult result{false, "", client};
    // A null plug-in address arrives here when the task answer named no started process; it
    // becomes an ordinary failure row.
    if (plugin == nullptr || package == nullptr) {
        result.text = CoreText("Internal error, failed to send package to client ", 2527) + client;
        return result;
    }
    hv::ScopedObject<ObjBooleanO> yes(ObjBooleanNew(1));
    MsgAddressO* channel = nullptr;
    if (!MsgChannelOpenInternal(&channel, plugin, yes.p, nullptr, 1, 1, 1) || channel == nullptr) {
        result.text = CoreText("Failed to connect to client ", 2526) + client;
        return result;
    }
    // From here on the channel is open, so the outcomes are chained with else instead of returning
    // early: every one of them must reach MsgChannelClose below.
    if (MsgSendObject(channel, CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_REQUEST_MSG, package) != 1) {
        result.text = CoreText("Failed to send package to client ", 2525) + client;
    } else {
        hv::ScopedObject<TimeTimeoutO> limit;
        hv::ScopedObject<MsgMessageO> answer;
        // The channel-down message is awaited as well, so a plug-in that dies ends the wait at
        // once and not after the full limit. It then takes the same branch and the same text as a
        // timeout.
        const int32_t types[] = {CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_REPLY_MSG, MSG_CHANNEL_DOWN_MSG,
                                 -1};
        // The order of the tests matters: the wait needs the limit to exist, and the message type
        // may be read only once waitFor has returned true.
        if (!TimeCreateAndSetTimeout(limit.out(), kClusterWaitSeconds, 0) ||
            !waitFor(answer.out(), channel, types, limit.p) ||
            answer.p->type != CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_REPLY_MSG) {
            result.text = CoreText("Timed out installing client ", 2524) + client;
        } else if (!ObjCheckType(answer.p->body, CLUSTER_INSTALL_RESULT_MAGIC)) {
            result.text = CoreText("Internal error installing client ", 2523) + client;
        } else {
            // This points into the answer's body, so the text is copied into the result before the
            // answer is released.
            auto* said = static_cast<ClusterInstallResultO*>(answer.p->body);
            result.installed = said->installed != 0;
            result.text = said->text != nullptr ? said->text : "";
            if (!result.installed)
                ModuleTrace(910, 0, TRACE_ALWAYS, "Cluster install failed on client %s,", client.c_str());
        }
    }
    MsgChannelClose(&channel);
    return result;
}

/* installOnClient - the task on interface 50 of the client's plug-in, its handshake and the
 * package; every wait is bounded by one limit of 300 seconds */
ClusterResult installOnClient(const std::string& client, DistributionModuleExO* package) {
    // Gets the client's plug-in running, learns its address from whichever message brings it, and
    // leaves the transfer to sendPackage. Every way out returns a result with the client's name
    // and, on failure, a text for the summary.
    ClusterResult result{false, "", client};
    if (client.empty() || package == nullptr) {
        ModuleTrace(911, 0, TRACE_ALWAYS, "CoreClusterInstallOnSingleClient, invalid args");
        // The name may be empty here, so a visible word is put in its place for the summary row.
        result.client = "NULL";
        result.text = CoreText("Could not install client, internal error.", 2534);
        return result;
    }
    hv::ScopedObject<ProcAddressO> service;
    if (!ProcCreateAddress(service.out(), client.c_str(), "Core Plugin", kInterfaceClusterInstall)) {
        ModuleTrace(912, 0, TRACE_ALWAYS, "Failed to create address for client %s", client.c_str());
        result.text = CoreText("Failed to create Halvoren address for client ", 2533) + client + ".";
        return result;
    }
    int32_t taskId = 0;
    // A good return means only that the request went out. Whether the plug-in started is told
    // later by the task-return message.
    if (!ProcGiveServiceATaskWithID(&taskId, service.p, nullptr, nullptr, 0, nullptr)) {
        ModuleTrace(913, 0, TRACE_ALWAYS, "Failed to start plugin on client %s", client.c_str());
        result.text = CoreText("Unable to start plugin for installation on ", 2532) + client;
        return result;
    }
    // The same limit object serves the waits of this function, whichever of the two messages comes
    // first.
    hv::ScopedObject<TimeTimeoutO> limit;
    TimeCreateAndSetTimeout(limit.out(), kClusterWaitSeconds, 0);
    // The task answer and the plug-in's handshake come from different processes and can arrive in
    // either order. The first wait therefore takes either one, and the second waits for the one
    // still missing.
    const int32_t both[] = {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG,
                            CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_HANDSHAKE_MSG, -1};
    const int32_t taskOnly[] = {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, -1};
    const int32_t handshakeOnly[] = {CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_HANDSHAKE_MSG, -1};
    hv::ScopedObject<MsgMessageO> first;
    if (!waitFor(first.out(), nullptr, both, limit.p)) {
        ModuleTrace(914, 0, TRACE_ALWAYS, "Task timed out waiting for all install messages.");
        result.text = CoreText("Installation timed out on client ", 2531) + client;
        return result;
    }
    hv::ScopedObject<MsgAddressO> plugin;
    // The handshake overtook the task answer. The answer is still taken off the queue, because the
    // next client's first wait accepts that type from any sender and could mistake a leftover for
    // its own. Its content is not needed, since the handshake already shows the plug-in running
    // and its sender is the address to use.
    if (first.p->type == CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_HANDSHAKE_MSG) {
        hv::ScopedObject<MsgMessageO> answer;
        if (!waitFor(answer.out(), nullptr, taskOnly, limit.p)) {
            result.text = CoreText("Installation timed out on client ", 2528) + client;
            return result;
        }
        MsgGetSender(plugin.out(), first.p);
        return sendPackage(client, plugin.p, package);
    }
    // This is borrowed from the first message, which therefore has to stay alive until the started
    // address has been taken from it below.
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(first.p->body);
    if (!ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        result.text = CoreText("Internal Error, failed to install to client ", 2530) + client;
        return result;
    }
    // The process manager refused the task, so no handshake is waited for and its error text
    // becomes the reason in the summary.
    if (!answer->success) {
        const char* error = ProcErrorString(answer->errorCode);
        result.text = error != nullptr ? error : "";
        return result;
    }
    hv::ScopedObject<MsgMessageO> handshake;
    if (!waitFor(handshake.out(), nullptr, handshakeOnly, limit.p)) {
        ModuleTrace(915, 0, TRACE_ALWAYS, "Task timed out in cluster software instal handshake.");
        result.text = CoreText("Installation timed out on client ", 2529) + client;
        return result;
    }
    // In this order the address comes from the task answer, not from the handshake. The extra
    // reference is needed because both the message body and the scoped holder will release one.
    if (answer->started != nullptr) {
        ObjIncRefCount(answer->started);
        *plugin.fresh() = answer->started;
    }
    return sendPackage(client, plugin.p, package);
}

/* installOnClients - each client in turn; the successes and the failures */
void installOnClients(DistributionModuleExO* package, const std::vector<std::string>& clients,
                      std::vector<ClusterResult>* successes, std::vector<ClusterResult>* failures) {
    ModuleTrace(916, 0, TRACE_NORMAL, "Got list of %ld clients to install cluster software to",
                long(clients.size()));
    // Clients are handled strictly one after another, and a failure does not stop the rest. Each
    // client ends up in exactly one of the two lists, in the order given.
    for (const std::string& client : clients) {
        ClusterResult r = installOnClient(client, package);
        if (r.installed) {
            successes->push_back(r);
        } else {
            ModuleTrace(917, 0, TRACE_ALWAYS, "Cluster install failed on client %s", client.c_str());
            failures->push_back(r);
        }
    }
}

/* createClusteredNode - the network manager's machine, the client list, vmachines.cfg */
bool createClusteredNode(VAppO* record) {
    // Each step runs only when the one before it succeeded. The configuration entry comes last, so
    // a name counts as recorded for VAppExists only after the network manager and the client list
    // have accepted it.
    hv::ScopedObject<MsgAddressO> manager;
    if (!MsgCreateAddress(manager.out(), CoreLocalName(), kNetworkManager)) {
        ModuleTrace(920, 0, TRACE_ALWAYS, "Failed to create network manager address");
        return false;
    }
    if (MsgSendObject(manager.p, NMGR_CREATE_CLUSTERED_MACHINE_REQUEST_MSG, record) != 1) {
        ModuleTrace(921, 0, TRACE_ALWAYS, "Failed to send Virtual app obj to network mgr");
        return false;
    }
    hv::ScopedObject<MsgMessageO> answer;
    // The null limit makes this wait last until the network manager answers; the 300 seconds apply
    // only to exchanges with the clients.
    if (MsgWaitMessageWithTimeout(answer.out(), manager.p, NMGR_CREATE_CLUSTERED_MACHINE_RESPONSE_MSG,
                                  nullptr) != 1 ||
        answer.p == nullptr) {
        ModuleTrace(922, 0, TRACE_ALWAYS, "NMGR_CREATE_CLUSTERED_MACHINE_REQUEST_MSG failed");
        return false;
    }
    // An answer having arrived is not yet success: its body must be a boolean, and that boolean
    // must be true.
    if (!ObjCheckType(answer.p->body, OBJ_BOOLEAN_MAGIC))
        return false;
    if (!static_cast<ObjBooleanO*>(answer.p->body)->value) {
        ModuleTrace(923, 0, TRACE_ALWAYS, "Failed to add clustered machine entry");
        return false;
    }
    if (!CoreAddClient(record->name, nullptr, 1))
        return false;
    return VAppAddNewEntryFromVAppO(record) == 1;
}

/* initRemoteConfig - the "Config Manager" in the start- and end-of-day lists, and started */
bool initRemoteConfig() {
    // False means the process could not be started now. Trouble with the start-of-day or
    // end-of-day lists is traced and passed over, because the process can still serve the new
    // virtual client today.
    ModuleTrace(930, 0, TRACE_NORMAL, "CoreClusterInitRemoteConfig.");
    if (!ProcAddSODProcessToEnd("Config Manager", 1, 0, 1, 0))
        ModuleTrace(931, 0, TRACE_ALWAYS, "Failed to add Config Manager as SOD process");
    if (!ProcAddEODProcessToEnd("Config Manager", 1, 0, 0))
        ModuleTrace(932, 0, TRACE_ALWAYS, "Failed to add Config Manager as end of day process");
    hv::ScopedObject<ProcAddressO> service;
    if (!ProcCreateAddress(service.out(), CoreLocalName(), "Config Manager", kInterfaceConfigManager)) {
        ModuleTrace(933, 0, TRACE_ALWAYS, "Failed to create Config Manager Address");
        return false;
    }
    int32_t taskId = 0;
    if (!ProcGiveServiceATaskWithID(&taskId, service.p, nullptr, nullptr, 0, nullptr)) {
        ModuleTrace(934, 0, TRACE_ALWAYS, "Failed to give service a task starting config mgr");
        return false;
    }
    hv::ScopedObject<MsgMessageO> answer;
    // The request above only asks for the start, so the result has to be read from this message
    // before the process may be called started.
    if (MsgWaitMessageWithTimeout(answer.out(), nullptr, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, nullptr) != 1 ||
        answer.p == nullptr || !ObjCheckType(answer.p->body, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        ModuleTrace(935, 0, TRACE_ALWAYS,
                    "Failed to get object from PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG message");
        return false;
    }
    if (!static_cast<PmgrGiveServiceATaskReturnO*>(answer.p->body)->success) {
        ModuleTrace(936, 0, TRACE_ALWAYS, "Start config manager failed");
        return false;
    }
    ModuleTrace(937, 0, TRACE_NORMAL, "Start config manager succeeded");
    ModuleTrace(938, 0, TRACE_NORMAL, "Config Manager started");
    return true;
}

/* summaryScreen - the results per client and the information text */
void addRow(PlgScreenO* screen, int32_t grid, const std::string& a, const std::string& b,
            const std::string& c) {
    // Three labels make one row because the grid is created with three columns; the two numbers
    // must change together. Empty texts produce a blank separating row.
    PlgCreateLabel(screen, nullptr, grid, a.c_str());
    PlgCreateLabel(screen, nullptr, grid, b.c_str());
    PlgCreateLabel(screen, nullptr, grid, c.c_str());
}

PlgScreenO* summaryScreen(const std::string& name, const std::vector<ClusterResult>& successes,
                          const std::vector<ClusterResult>& failures, const std::string& information) {
    // The caller owns the screen. Null comes back only when the screen itself cannot be created.
    PlgScreenO* screen = nullptr;
    if (!PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY))
        return nullptr;
    PlgSetScreenTitle(screen, CoreText("Virtual Client Installation Summary", 2535));
    int32_t column = -1;
    PlgCreateRowColMgr(screen, &column, 0, 1, 0);
    std::string heading =
        std::string(CoreText("Virtual Client Installation Summary for ", 2536)) + "'" + name + "'.";
    PlgCreateLabel(screen, nullptr, column, heading.c_str());
    // The table is left out when no client was tried, for example when the package could not be
    // read; the information text then carries the whole result.
    if (!successes.empty() || !failures.empty()) {
        int32_t grid = -1;
        PlgCreateRowColMgr(screen, &grid, column, 3, 0);
        addRow(screen, grid, CoreText("Physical Halvoren Client", 2538), CoreText("Install Successful", 2539),
               CoreText("Additional Information", 2540));
        addRow(screen, grid, "", "", "");
        for (const ClusterResult& r : successes)
            addRow(screen, grid, r.client, r.installed ? "TRUE" : "FALSE", r.text);
        if (!successes.empty() && !failures.empty())
            addRow(screen, grid, "", "", "");
        for (const ClusterResult& r : failures)
            addRow(screen, grid, r.client, r.installed ? "TRUE" : "FALSE", r.text);
    }
    if (!information.empty()) {
        PlgCreateLabel(screen, nullptr, column, CoreText("Virtual Client Installation Information : ", 2543));
        PlgCreateLabel(screen, nullptr, column, information.c_str());
    }
    // Without results or information the screen would hold just a heading, so this text takes
    // their place.
    if (successes.empty() && failures.empty() && information.empty())
        PlgCreateLabel(
            screen, nullptr, column,
            CoreText("Error in Virtual Client plugin installation. \n No install results available.", 2537));
    int32_t ok = -1;
    PlgCreatePushButton(screen, &ok, column, CoreText("OK", 2544));
    // The button closes the screen by itself, without a callback, so a summary needs no screen
    // kind and no stored state.
    PlgAddAction(screen, ok, 0, PLG_ACTION_CLOSE);
    return screen;
}

/* newRecord - the virtual client's record; its sixth field is the package's full path */
VAppO* newRecord(const std::string& name, const std::string& address, ListO* clients, ListO* failed,
                 const std::string& package, int32_t id) {
    // The caller owns the record. The strings are copied into the pool, and each list gains a
    // reference, so the caller may release its own lists afterwards.
    VAppO* record = nullptr;
    if (!ObjCreate(&record, VAppO, VAPP_MAGIC, VAPP_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    record->name = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    record->networkAddress = StrDuplicateIntoPool(address.c_str(), MemGetDefaultPoolId());
    // The full path is stored, not the short name shown on screen, because an edit reads the
    // package file again from this field to install on added clients.
    record->pluginName = StrDuplicateIntoPool(package.c_str(), MemGetDefaultPoolId());
    record->pluginId = id;
    if (clients != nullptr)
        ObjIncRefCount(clients);
    record->clients = clients;
    if (failed != nullptr)
        ObjIncRefCount(failed);
    // Null stands for no failed clients; handleChanges returns an emptied list to the same form
    // before it rewrites the entry.
    record->failedClients = failed;
    return record;
}

// Filled step by step by screenValues and complete only when that returns 1. The package is a full
// path and the name already has its blanks replaced.
struct ScreenValues {
    std::vector<std::string> clients;
    std::string package, name, address;
};

/* screenValues - the code of reading the screen (1 success) and its values */
int32_t screenValues(PluginScreenCallbackO* callback, ScreenValues* values) {
    // The checks run in a fixed order and the first that fails sets the code: 6 or 5 for the
    // clients, 4 for the package, 3 for the name, 2 for the address. Code 0 is an internal
    // mismatch that has no text.
    if (gScreen.listSwitch == nullptr) {
        ModuleTrace(940, 0, TRACE_ALWAYS, "Expecting client tag list, got unexpected object");
        return 0;
    }
    hv::ScopedObject<ListO> selected;
    // Side 2 is the selected side, the one buildScreen fills with the current clients of a record;
    // side 1 holds those still available.
    if (!PlgListSwitchGetAllListItems(selected.out(), callback->tree, gScreen.listSwitch, 2))
        return 6;
    values->clients = stringsOf(selected.p);
    if (values->clients.empty())
        return 5;
    hv::PoolString package, name, address;
    if (!PlgGetStringByUserTag(package.out(), callback, kTagPackage) || package.p == nullptr)
        return 4;
    bool found = false;
    // The screen returns the short name, which is turned back into a path here. Only files this
    // screen offered can match, so any other name ends with code 0 and no file is opened for it.
    for (const std::string& path : gScreen.packages)
        if (sameNoCase(leafOf(path), package.p)) {
            values->package = path;
            found = true;
            break;
        }
    ModuleTrace(941, 0, TRACE_NORMAL, "CoreClusterGetPackagePath.");
    if (!found)
        return 0;
    // In edit form the name is a label the user cannot change, so its text is read from the item
    // itself. In the installation form it is an edit box and is read as a string value.
    ScreenItemO* nameItem = PlgGetScreenTreeItemFromUserTag(callback->tree, kTagName);
    if (nameItem != nullptr && nameItem->type == PLG_ITEM_LABEL) {
        const char* shown = static_cast<LabelO*>(nameItem->typePart)->text;
        values->name = shown != nullptr ? shown : "";
    } else if (PlgGetStringByUserTag(name.out(), callback, kTagName) && name.p != nullptr) {
        values->name = name.p;
    }
    if (values->name.empty())
        return 3;
    // The blanks are replaced before the test, so the name tested is the name recorded: "my app"
    // is judged as "my_app". A refused name gets the same code as a missing one.
    values->name = virtualName(values->name);
    if (!PitClientNameIsSafe(values->name.c_str()))
        return 3;
    if (!PlgGetStringByUserTag(address.out(), callback, kTagAddress) || address.p == nullptr)
        return 2;
    values->address = address.p;
    ModuleTrace(942, 0, TRACE_NORMAL, "Got all values for cluster software installation.");
    return 1;
}

/* valuesText - the text of a code of reading the screen; these texts have no catalogue id */
const char* valuesText(int32_t code) {
    // Any code without a case gives null, and the callers then send no text.
    switch (code) {
    case 2:
        return "Cluster installation/configuration failed, unable to get cluster IP address";
    case 3:
        return "Cluster installation/configuration failed, unable to get cluster application name";
    case 4:
        return "Cluster installation/configuration failed, unable to get package name";
    case 5:
        return "Cluster installation/configuration failed, no clients selected";
    case 6:
        return "Cluster installation/configuration failed, unable to get client selections";
    default:
        return nullptr;
    }
}

/* installSoftware - the OK of the installation screen */
void installSoftware(MsgMessageO* message, PluginScreenCallbackO* callback) {
    // The OK is a message of its own, so its authorisation and both privileges are checked again
    // here and not taken over from the opening of the screen.
    CoreGetAuthCookie(message);
    if (!CoreCheckPrivilege("ADDREMOVE_VIRTUALCLIENTS")) {
        PlgSendErrorReply(message, CoreText("Unable to install cluster application, Add/Remove "
                                            "Virtual/Clustered clients privilege is required",
                                            2577));
        return;
    }
    if (!CoreCheckPrivilege("MANAGE_SOFTWARE")) {
        PlgSendErrorReply(
            message,
            CoreText("Unable to install cluster application, Manage Software privilege is required", 2576));
        return;
    }
    ScreenValues values;
    int32_t code = screenValues(callback, &values);
    if (code != 1) {
        if (const char* t = valuesText(code))
            PlgSendErrorReply(message, t);
        return;
    }
    // A taken name is changed only for an installation. An edit must keep the name as it is, since
    // it finds its record by it.
    std::string name = uniqueName(values.name);
    std::vector<ClusterResult> successes, failures;
    // Stays empty when everything worked. Otherwise it holds the reason of the step that failed,
    // which the summary shows below the table.
    std::string information;
    hv::ScopedObject<DistributionModuleExO> package;
    int32_t id = 0;
    // The package and its plug-in id are read before any client is contacted, so an unreadable or
    // damaged package changes nothing on the clients.
    if (!PlgInstallReadPackageFile(package.out(), values.package.c_str()) || package.p == nullptr) {
        ModuleTrace(950, 0, TRACE_ALWAYS, "Failed to open file %s", values.package.c_str());
        information = CoreText("Failed to get software package : ", 2575) + values.package;
    } else if (!pluginId(package.p, &id)) {
        ModuleTrace(951, 0, TRACE_ALWAYS, "Failed to get plugin id from distribution");
        information = CoreText("Damaged Distribution", 2574);
    } else {
        installOnClients(package.p, values.clients, &successes, &failures);
        // If no client took the package, nothing is recorded: no machine at the network manager,
        // no entry and no server-side configuration.
        if (successes.empty()) {
            information = CoreText("Cluster application install failed on all clients", 2569);
        } else {
            // Both groups go into the record. The successes become its clients, and the failures
            // are kept so that the edit screen can list them.
            std::vector<std::string> good, bad;
            for (const ClusterResult& r : successes)
                good.push_back(r.client);
            for (const ClusterResult& r : failures)
                bad.push_back(r.client);
            ModuleTrace(952, 0, TRACE_NORMAL, "CoreClusterReplaceVirtualClientList list len is %ld",
                        long(good.size()));
            hv::ScopedObject<ListO> clients(stringList(good));
            hv::ScopedObject<ListO> failed(bad.empty() ? nullptr : stringList(bad));
            hv::ScopedObject<VAppO> record(
                newRecord(name, values.address, clients.p, failed.p, values.package, id));
            // The chain stops at the first step that fails, and that step supplies the text. The
            // server-side files are installed only for a node that exists, and the Config Manager
            // is started only after those files are in place and when it is not already running.
            if (record.p == nullptr || !createClusteredNode(record.p))
                information = CoreText("Failed to create Virtual Client Display Node", 2572);
            else if (!PitInstallClusterPluginConfig(package.p, name.c_str()))
                information = CoreText("Failed to install server side Virtual Client files", 2571);
            else if (ProcIsProcessRunning(kConfigManager, CoreLocalName()))
                ModuleTrace(953, 0, TRACE_NORMAL, "Config Manager already running.");
            else if (!initRemoteConfig())
                information = CoreText("Failed to start Configuration Manager process.", 2570);
        }
    }
    // The summary is sent for failures as well as successes, since from the reading of the package
    // onwards problems are reported through it and not as error replies.
    hv::ScopedObject<PlgScreenO> summary(summaryScreen(name, successes, failures, information));
    if (summary.p != nullptr)
        MsgSendReply(message, CORE_PLG_INSTALL_CLUSTER_SOFTWARE_REPLY_MSG, summary.p);
}

void clearScreen() {
    ObjRelease(&gScreen.listSwitch);
    gScreen.packages.clear();
    gScreen.editing = false;
    int32_t& kind = CoreGlobal().screenKind;
    // The kind is reset only when it names one of the two screens that use gScreen, so a different
    // dialogue recorded there is left as it is.
    if (kind == CORE_SCREEN_CLUSTER_INSTALL || kind == CORE_SCREEN_CLUSTER_EDIT)
        kind = CORE_SCREEN_NONE;
}

/* buildScreen - the installation screen; in edit form for a record (its name a label, its
 * clients on the selected side, its package alone, its failed clients). The id of the
 * failure's text, or 0. */
int32_t buildScreen(PlgScreenO** out, const VAppO* record, const std::vector<std::string>& eligible) {
    hv::ScopedObject<PlgScreenO> screen;
    int32_t column = -1, box = -1, combo = -1, name = -1, address = -1, ok = -1, cancel = -1;
    // PlgCreateListSwitch writes a new pointer into this field, so the reference to an earlier
    // list switch has to be released first.
    ObjRelease(&gScreen.listSwitch);
    // The tests stop at the first failure, so a later call never works on a screen that was not
    // created. The scoped holder releases a half-built screen on each failing return.
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY) ||
        !PlgSetScreenTitle(screen.p, CoreText("Halvoren Virtual Client Installation", 2578)) ||
        !PlgCreateListSwitch(screen.p, &box, 0, 1, 10, 20, CoreText("Cluster Eligible Client List", 2579),
                             &gScreen.listSwitch, nullptr) ||
        !PlgCreateRowColMgr(screen.p, &column, 0, 1, 0)) {
        ModuleTrace(960, 0, TRACE_ALWAYS, "Failed to create InstallClusterSoftware plugin screen.");
        return 2592;
    }
    std::vector<std::string> current =
        record != nullptr ? stringsOf(record->clients) : std::vector<std::string>{};
    std::vector<std::string> left;
    // The available side is the eligible clients without those already in use. With A, B and C
    // eligible and b recorded, A and C stand on the left and b on the right. A recorded client
    // stays selected even if it is no longer eligible.
    for (const std::string& e : eligible)
        if (std::none_of(current.begin(), current.end(),
                         [&](const std::string& c) { return sameNoCase(c, e); }))
            left.push_back(e);
    hv::ScopedObject<ListO> available(stringList(left)), selected(stringList(current));
    // Empty lists are not handed to the list switch, so an installation skips the selected side
    // and an edit may have nothing left to offer.
    if ((!left.empty() && !PlgListSwitchAddListItems(screen.p, gScreen.listSwitch, available.p, 1))) {
        ModuleTrace(964, 0, TRACE_ALWAYS,
                    "Failed to add available clients to Cluster edit screen list switch");
        return 2588;
    }
    if (!current.empty() && !PlgListSwitchAddListItems(screen.p, gScreen.listSwitch, selected.p, 2)) {
        ModuleTrace(966, 0, TRACE_ALWAYS,
                    "Failed to add selected clients to Cluster edit screen list switch");
        return 2588;
    }
    std::vector<std::string> leaves;
    for (const std::string& p : gScreen.packages)
        leaves.push_back(leafOf(p));
    hv::ScopedObject<ListO> full(stringList(gScreen.packages)), shown(stringList(leaves));
    PlgSetUserData(screen.p, full.p);
    PlgCreateLabel(screen.p, nullptr, column, CoreText("Package", 2580));
    PlgCreateComboBox(screen.p, &combo, column, 1, 0, 50);
    PlgAddUserTag(screen.p, combo, kTagPackage);
    // The first package is preselected. An empty list cannot give a usable screen, so it is
    // reported before the front element would be read.
    if (leaves.empty() || !PlgSetComboItems(screen.p, kTagPackage, shown.p, leaves.front().c_str()))
        return 2587;
    PlgCreateLabel(screen.p, nullptr, column, CoreText("Virtual Client Name", 2581));
    if (record == nullptr)
        PlgCreateEditBox(screen.p, &name, column, 50, 50, 1, "");
    else
        PlgCreateLabel(screen.p, &name, column, record->name != nullptr ? record->name : "");
    PlgAddUserTag(screen.p, name, kTagName);
    PlgCreateLabel(screen.p, nullptr, column, CoreText("Application IP Address", 2583));
    PlgCreateEditBox(screen.p, &address, column, 40, 50, 1,
                     record != nullptr && record->networkAddress != nullptr ? record->networkAddress : "");
    PlgAddUserTag(screen.p, address, kTagAddress);
    std::vector<std::string> failed =
        record != nullptr ? stringsOf(record->failedClients) : std::vector<std::string>{};
    // This box is for information: screenValues does not read its tag, so what is chosen in it has
    // no effect on the edit.
    if (!failed.empty()) {
        int32_t failedCombo = -1;
        hv::ScopedObject<ListO> names(stringList(failed));
        PlgCreateLabel(screen.p, nullptr, column, CoreText("Failed Clients", 2584));
        PlgCreateComboBox(screen.p, &failedCombo, column, 1, 0, 50);
        PlgAddUserTag(screen.p, failedCombo, kTagFailed);
        PlgSetComboItems(screen.p, kTagFailed, names.p, failed.front().c_str());
    }
    PlgCreatePushButton(screen.p, &ok, column, CoreText("OK", 2585));
    // OK and Cancel both come back as callbacks, and CoreClusterInstallCallback tells them apart
    // by their tags.
    PlgAddAction(screen.p, ok, 0, PLG_ACTION_CALLBACK);
    PlgAddUserTag(screen.p, ok, kTagOk);
    PlgCreatePushButton(screen.p, &cancel, column, CoreText("Cancel", 2586));
    PlgAddAction(screen.p, cancel, 0, PLG_ACTION_CALLBACK);
    PlgAddUserTag(screen.p, cancel, kTagCancel);
    *out = screen.take();
    return 0;
}

/* The changes of an edit awaiting their confirmation (VAPP_CHANGES). */
struct Changes {
    // Set only once a confirmation screen has been built, so a confirmation that follows no edit
    // finds false and does nothing.
    bool pending = false;
    std::string name;
    std::vector<std::string> removed, added;
    std::string oldAddress, newAddress; /* both empty when the address stays */
};
// Holds the one edit waiting for its answer. editClusterApp fills it, and
// CoreClusterConfirmCallback copies and empties it, so a set of changes is applied at most once.
Changes gChanges;

void sendEditText(MsgMessageO* message, const std::string& text) {
    PlgSendErrorReplyKeepConnection(message, text.c_str());
}

/* confirmationScreen - the changes asked for, OK and Cancel */
PlgScreenO* confirmationScreen(const Changes& changes) {
    PlgScreenO* screen = nullptr;
    if (!PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY))
        return nullptr;
    PlgSetScreenTitle(screen, CoreText("Halvoren Virtual Client - confirm changes", 2553));
    int32_t column = -1;
    PlgCreateRowColMgr(screen, &column, 0, 1, 0);
    std::string heading = std::string(CoreText("The following changes to ", 2554)) + changes.name +
                          CoreText(" have been requested", 2555);
    PlgCreateLabel(screen, nullptr, column, heading.c_str());
    // Lays out one row with the label on the left and a nested single column on the right, so
    // several names stand under one another beside one label.
    auto side = [&](const char* label, int32_t id, const std::vector<std::string>& names) {
        int32_t row = -1, list = -1;
        PlgCreateRowColMgr(screen, &row, column, 2, 0);
        PlgCreateLabel(screen, nullptr, row, CoreText(label, id));
        PlgCreateRowColMgr(screen, &list, row, 1, 0);
        for (const std::string& n : names)
            PlgCreateLabel(screen, nullptr, list, n.c_str());
    };
    if (!changes.added.empty() || !changes.removed.empty()) {
        PlgCreateLabel(screen, nullptr, column, CoreText("Changes to selected clients: ", 2556));
        side("Clients Removed : ", 2557, changes.removed);
        side("Clients Added :   ", 2558, changes.added);
    }
    // Either address alone is enough to show this part, because one of them is empty when an
    // address is given where none was recorded.
    if (!changes.newAddress.empty() || !changes.oldAddress.empty()) {
        PlgCreateLabel(screen, nullptr, column, CoreText("Changes to IP Address : ", 2559));
        side("Old IP Address : ", 2560, {changes.oldAddress});
        side("New IP Address :   ", 2561, {changes.newAddress});
    }
    int32_t ok = -1, cancel = -1;
    PlgCreatePushButton(screen, &ok, column, CoreText("OK", 2562));
    PlgAddAction(screen, ok, 0, PLG_ACTION_CALLBACK);
    PlgAddUserTag(screen, ok, kTagOk);
    PlgCreatePushButton(screen, &cancel, column, CoreText("Cancel", 2563));
    PlgAddAction(screen, cancel, 0, PLG_ACTION_CALLBACK);
    PlgAddUserTag(screen, cancel, kTagCancel);
    return screen;
}

/* editClusterApp - the OK of the edit screen: the differences, to be confirmed */
void editClusterApp(MsgMessageO* message, PluginScreenCallbackO* callback) {
    CoreGetAuthCookie(message);
    if (!CoreCheckPrivilege("ADDREMOVE_VIRTUALCLIENTS")) {
        sendEditText(message, CoreText("Unable to edit clustered application, Add/Remove Virtual/Clustered "
                                       "clients privilege is required",
                                       2568));
        return;
    }
    if (!CoreCheckPrivilege("MANAGE_SOFTWARE")) {
        sendEditText(
            message,
            CoreText("Unable to edit clustered application Manage Software privilege is required", 2567));
        return;
    }
    ScreenValues values;
    int32_t code = screenValues(callback, &values);
    if (code != 1) {
        if (const char* t = valuesText(code))
            sendEditText(message, t);
        return;
    }
    // The record is read from the file again and not kept from when the screen was shown, so the
    // differences are taken against what is recorded now.
    hv::ScopedObject<VAppO> record;
    if (!VAppFromVMachineFile(record.out(), values.name.c_str()) || record.p == nullptr) {
        sendEditText(message,
                     CoreText("Unable to find existing clustered application : ", 2566) + values.name);
        return;
    }
    Changes changes;
    // The recorded spelling is preferred to the one from the screen, and this name leads
    // handleChanges back to the entry.
    changes.name = record.p->name != nullptr ? record.p->name : values.name;
    std::vector<std::string> current = stringsOf(record.p->clients);
    auto in = [](const std::vector<std::string>& list, const std::string& name) {
        return std::any_of(list.begin(), list.end(),
                           [&](const std::string& n) { return sameNoCase(n, name); });
    };
    // The two loops take the difference in both directions. With A and B recorded and B and C
    // selected, C is added and A is removed; B appears in neither list and is not installed again.
    for (const std::string& c : values.clients)
        if (!in(current, c))
            changes.added.push_back(c);
    for (const std::string& c : current)
        if (!in(values.clients, c))
            changes.removed.push_back(c);
    std::string recorded = record.p->networkAddress != nullptr ? record.p->networkAddress : "";
    if (!sameNoCase(recorded, values.address)) {
        changes.oldAddress = recorded;
        changes.newAddress = values.address;
    }
    if (changes.added.empty() && changes.removed.empty() && changes.newAddress.empty() &&
        changes.oldAddress.empty()) {
        sendEditText(message, CoreText("No changes made to clustered application : ", 2565) + changes.name);
        return;
    }
    hv::ScopedObject<PlgScreenO> screen(confirmationScreen(changes));
    if (screen.p == nullptr) {
        sendEditText(message, CoreText("Internal Error - changes have not been made.", 2564));
        return;
    }
    // The changes and the screen kind are stored before the screen is sent, so they are in place
    // when its answer comes in.
    changes.pending = true;
    gChanges = changes;
    CoreGlobal().screenKind = CORE_SCREEN_CLUSTER_CONFIRM;
    ModuleTrace(980, 0, TRACE_NORMAL, "Sending Cluster Software confirm changes Screen");
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
}

void removeNoCase(ListO* list, const std::string& name, bool fromEnd) {
    if (list == nullptr)
        return;
    // Removes at most one entry: the first match, or the last when searching from the end. With
    // "a", "b", "A" in the list, removing "a" takes the first entry from the front and the third
    // from the end.
    for (ListNodeO* n = fromEnd ? list->last : list->first; n != nullptr; n = fromEnd ? n->previous : n->next)
        if (const char* s = ObjGetString(n->item); s != nullptr && sameNoCase(s, name)) {
            ListRemoveItem(n);
            // The node is gone after its removal, so the loop must not go on to read its
            // neighbours.
            return;
        }
}

void appendNames(ListO** list, const std::vector<ClusterResult>& results) {
    for (const ClusterResult& r : results) {
        // The list is made only when there is a name to add, so a null list stays null when there
        // are no results.
        if (*list == nullptr)
            *list = ListNewFromPool(0, MemGetDefaultPoolId());
        hv::ScopedObject<ObjStringO> s(ObjStringNew(r.client.c_str()));
        ListAddLastItem(*list, s.p);
    }
}

/* handleChanges - the confirmed changes applied to the record, which replaces its entry of
 * vmachines.cfg in one safe rewrite; the summary, or null */
PlgScreenO* handleChanges(const Changes& changes) {
    // The record is read once more at confirmation, and the changes are applied to it as single
    // removals and additions. Nothing reaches the file until the one replacement near the end.
    hv::ScopedObject<VAppO> record;
    if (!VAppFromVMachineFile(record.out(), changes.name.c_str()) || record.p == nullptr) {
        ModuleTrace(981, 0, TRACE_ALWAYS, "Failed to get current virtual app details for %s",
                    changes.name.c_str());
        return summaryScreen(changes.name, {}, {},
                             CoreText("Failed to find existing Virtual Client details: ", 2548) +
                                 changes.name);
    }
    std::string information;
    std::vector<ClusterResult> successes, failures;
    if (!changes.removed.empty())
        ModuleTrace(982, 0, TRACE_NORMAL, "Removing clients from virtual app");
    for (const std::string& c : changes.removed) {
        removeNoCase(record.p->clients, c, false);
        ModuleTrace(983, 0, TRACE_NORMAL, "Removed client %s from virtual app", c.c_str());
    }
    if (!changes.newAddress.empty()) {
        // The old text is freed before its pointer is overwritten, otherwise it would stay
        // allocated with nothing pointing to it.
        MemFree(&record.p->networkAddress);
        record.p->networkAddress = StrDuplicateIntoPool(changes.newAddress.c_str(), MemGetDefaultPoolId());
    }
    if (!changes.added.empty()) {
        // The package comes from the path recorded at installation. If the file can no longer be
        // read, the additions are dropped with a text, while removals and a new address are still
        // written.
        const char* path = record.p->pluginName != nullptr ? record.p->pluginName : "";
        hv::ScopedObject<DistributionModuleExO> package;
        if (!PlgInstallReadPackageFile(package.out(), path) || package.p == nullptr) {
            information = CoreText("Failed to get software package : ", 2546) + std::string(path);
        } else {
            installOnClients(package.p, changes.added, &successes, &failures);
            if (successes.empty())
                information = CoreText("Cluster application install failed on all clients", 2545);
            // A client that takes the package now leaves the failed list and joins the clients.
            // With C and D recorded as failed and C added successfully, C moves over and D stays.
            for (const ClusterResult& r : successes)
                removeNoCase(record.p->failedClients, r.client, true);
            appendNames(&record.p->clients, successes);
            appendNames(&record.p->failedClients, failures);
        }
    }
    // An emptied list is turned into null, the form newRecord uses when no client failed.
    if (record.p->failedClients != nullptr && record.p->failedClients->count == 0)
        ObjRelease(&record.p->failedClients);
    if (!VAppReplaceEntryFromVAppO(record.p)) {
        ModuleTrace(984, 0, TRACE_ALWAYS, "Failed to rewrite virtual app %s", changes.name.c_str());
        // An earlier text, such as the one about a missing package, is kept in preference to this
        // one.
        if (information.empty())
            information = CoreText("Internal Error. Virtual Application changes were not made", 2549);
    }
    // Reached with no text when the entry was rewritten and nothing went wrong as a whole; clients
    // that failed singly are still visible in the table.
    if (information.empty())
        information = CoreText("Virtual Client updated", 2547);
    return summaryScreen(changes.name, successes, failures, information);
}

} // namespace

extern "C" {

int32_t CorePlgInstallClusterSoftware(MsgMessageO* message, void*) {
    // The authorisation is taken from this message first, since both checks below refuse a request
    // that CoreGetAuthCookie has not accepted. A refusal still returns the handled result, because
    // the message has been answered.
    CoreGetAuthCookie(message);
    if (!CoreCheckPrivilege("ADDREMOVE_VIRTUALCLIENTS")) {
        PlgSendErrorReply(message,
                          CoreText("Unable to edit clustered application, Add/Remove Virtual/Clustered "
                                   "clients privilege is required",
                                   2594));
        return eMsgWaitResultHandled;
    }
    if (!CoreCheckPrivilege("MANAGE_SOFTWARE")) {
        PlgSendErrorReply(
            message,
            CoreText("Permission denied - 'Install / remove software packages' privilege required", 2593));
        return eMsgWaitResultHandled;
    }
    // Whatever an earlier screen left is dropped here. The package list in particular must start
    // empty, as the loop below appends to it.
    clearScreen();
    std::vector<std::string> clients = eligibleClients();
    if (clients.empty()) {
        PlgSendErrorReply(message, CoreText("No cluster ready clients found", 2591));
        return eMsgWaitResultHandled;
    }
    std::vector<std::string> paths;
    walkPackages(homeDir() + "/packages", &paths);
    if (paths.empty()) {
        ModuleTrace(961, 0, TRACE_ALWAYS, "CorePlgListPackages: no packages found");
        PlgSendErrorReply(message, CoreText("No installable packages found", 2590));
        return eMsgWaitResultHandled;
    }
    ModuleTrace(962, 0, TRACE_NORMAL, "CorePlgListPackages: %ld packages found", long(paths.size()));
    // Each file is read as a package to find its cluster flag. A file that is no readable package
    // is skipped like one without the flag, so stray files in the directory do no harm.
    for (const std::string& path : paths) {
        hv::ScopedObject<DistributionModuleExO> package;
        if (PlgInstallReadPackageFile(package.out(), path.c_str()) && package.p != nullptr &&
            isClusterAware(package.p))
            gScreen.packages.push_back(path);
    }
    if (gScreen.packages.empty()) {
        ModuleTrace(963, 0, TRACE_ALWAYS, "No cluster friendly plugins found");
        PlgSendErrorReply(message,
                          CoreText("No cluster aware packages found.\n Packages should be placed in the "
                                   "Halvoren packages directory.",
                                   2589));
        return eMsgWaitResultHandled;
    }
    hv::ScopedObject<PlgScreenO> screen;
    // The result is the catalogue id of the failure, so it goes straight into CoreText: one
    // default text, but a different id for each stage that can fail.
    if (int32_t failed = buildScreen(screen.out(), nullptr, clients)) {
        clearScreen();
        PlgSendErrorReply(
            message,
            CoreText("Internal Error - unable to create cluster software Installation Screen.", failed));
        return eMsgWaitResultHandled;
    }
    // The kind is set before the screen goes out, so the state already matches when the first
    // callback arrives.
    CoreGlobal().screenKind = CORE_SCREEN_CLUSTER_INSTALL;
    ModuleTrace(965, 0, TRACE_NORMAL, "Sending Cluster Software Install Screen");
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    return eMsgWaitResultHandled;
}

void CoreEditClusterConfig(MsgMessageO* message, CoreDoActionO* action) {
    const char* node = CoreNodeName(action->node);
    std::string name = node != nullptr ? node : "";
    const char* refused = CoreText("Unable to create cluster application edit screen", 2601);
    clearScreen();
    hv::ScopedObject<VAppO> record;
    // The tests run from left to right: the name must be acceptable before it is looked up, and it
    // must be recorded before its entry is read.
    if (!PitClientNameIsSafe(name.c_str()) || !VAppExists(name.c_str()) ||
        !VAppFromVMachineFile(record.out(), name.c_str()) || record.p == nullptr) {
        ModuleTrace(985, 0, TRACE_ALWAYS, "Could not find virtual app %s in vmachine file", name.c_str());
        PlgSendErrorReply(message, refused);
        return;
    }
    // Only the recorded package is offered, so an edit cannot move a virtual client to a different
    // package.
    gScreen.packages = {record.p->pluginName != nullptr ? record.p->pluginName : ""};
    hv::ScopedObject<PlgScreenO> screen;
    // An empty list of eligible clients is not refused here, unlike for an installation, because
    // clients can still be removed and the address changed.
    if (buildScreen(screen.out(), record.p, eligibleClients()) != 0) {
        ModuleTrace(986, 0, TRACE_ALWAYS, "CoreEditClusterConfig: Failed to create edit plugin screen");
        clearScreen();
        PlgSendErrorReply(message, refused);
        return;
    }
    // Set after clearScreen has reset it and the screen has been built; it is what sends the later
    // OK to editClusterApp instead of installSoftware.
    gScreen.editing = true;
    CoreGlobal().screenKind = CORE_SCREEN_CLUSTER_EDIT;
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
}

void CoreClusterInstallCallback(MsgMessageO* message) {
    // The list switch is asked first, because its buttons arrive through this same callback and
    // mean neither OK nor Cancel.
    if (gScreen.listSwitch != nullptr && PlgListSwitchHandleCallback(message, gScreen.listSwitch))
        return; /* the list switch moved entries; the screen stays open */
    CoreGetAuthCookie(message);
    auto* callback = static_cast<PluginScreenCallbackO*>(message->body);
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        ModuleTrace(970, 0, TRACE_ALWAYS, "Failed to get cluster config screen callback");
        clearScreen();
        return;
    }
    // A closed window is handled like Cancel, except that the close message carries 0 instead of
    // 1.
    if (callback->closed) {
        clearScreen();
        sendBoolean(PLUGIN_CLOSE_SCREEN_MSG, 0);
        return;
    }
    if (callback->id == PlgGetScreenItemIdFromUserTag(callback, kTagOk)) {
        bool editing = gScreen.editing;
        // The kind is reset before the work and not after it, because editClusterApp sets the
        // confirmation kind and a later reset would wipe that out.
        CoreGlobal().screenKind = CORE_SCREEN_NONE;
        // The screen goes away at once while the connection stays, since installing can take
        // minutes and the result is still sent as a reply to this message.
        sendToGui(PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
        if (editing)
            editClusterApp(message, callback);
        else
            installSoftware(message, callback);
        // screenValues needs the list switch and the package paths while the call above runs, so
        // they are released only now.
        ObjRelease(&gScreen.listSwitch);
        gScreen.packages.clear();
        gScreen.editing = false;
        return;
    }
    if (callback->id == PlgGetScreenItemIdFromUserTag(callback, kTagCancel)) {
        clearScreen();
        sendBoolean(PLUGIN_CLOSE_SCREEN_MSG, 1);
        return;
    }
    // An id that is neither button leaves the screen state untouched, so the user can still answer
    // it.
    ModuleTrace(971, 0, TRACE_ALWAYS, "Unexpected callback id");
}

void CoreClusterConfirmCallback(MsgMessageO* message) {
    CoreGlobal().screenKind = CORE_SCREEN_NONE;
    // The pending changes are copied and the shared ones emptied before anything is decided.
    // Whatever the answer is, a second confirmation finds nothing pending and stops at the test
    // below.
    Changes changes = gChanges;
    gChanges = Changes{};
    CoreGetAuthCookie(message);
    auto* callback = static_cast<PluginScreenCallbackO*>(message->body);
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC) || !changes.pending)
        return;
    if (callback->closed) {
        sendBoolean(PLUGIN_CLOSE_SCREEN_MSG, 0);
        return;
    }
    if (callback->id == PlgGetScreenItemIdFromUserTag(callback, kTagCancel)) {
        sendBoolean(PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, 1);
        PlgSendErrorReply(message, CoreText("Virtual Client changes cancelled", 2550));
        return;
    }
    if (callback->id == PlgGetScreenItemIdFromUserTag(callback, kTagOk)) {
        sendToGui(PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
        // The installs on added clients run inside this call, so the confirmation screen is closed
        // before it and the summary is shown as a new one.
        hv::ScopedObject<PlgScreenO> summary(handleChanges(changes));
        if (summary.p == nullptr)
            PlgSendErrorReply(message,
                              CoreText("Internal Error. Virtual Client changes could not be made.", 2551));
        else
            sendToGui(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, summary.p);
        return;
    }
    // The stored changes were already dropped above, so an unknown control ends the edit with none
    // of them applied.
    ModuleTrace(987, 0, TRACE_ALWAYS, "Unexpected control selected");
    PlgSendErrorReply(message, CoreText("Internal Error. Virtual Client changes could not be made.", 2552));
}

} // extern "C"
