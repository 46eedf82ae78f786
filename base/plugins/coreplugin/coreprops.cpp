/*
 * NAME
 *      coreprops - a machine's properties, a client's description, the editing of a machine's
 *      configuration files, and the version and server information for the GUI
 *
 * SYNOPSIS
 *      int32_t CorePropertiesScreenHandler(MsgMessageO* message, void* cookie);
 *      void CoreDescriptionAction(MsgMessageO* message, CoreDoActionO* action);
 *      void CoreDescriptionCallback(MsgMessageO* message);
 *      int32_t CoreConfigureHandler(MsgMessageO* message, void* cookie);
 *      int32_t CoreConfigureReplyHandler(MsgMessageO* message, void* cookie);
 *      int32_t CoreVersionAndReleaseHandler(MsgMessageO* message, void* cookie);
 *      int32_t CoreServerInfoHandler(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      The properties screen (2146 server, 2147 client) is a disposable screen of three tabs:
 *      "System", "Plugins" (pit/InstalledPlugins) and "Installed Software". The description
 *      screen (action 21, screen kind 5) asks the client's process manager (1042) to set
 *      configure.cfg [Details] "Description"; clients before 7000 patch 3 are not asked.
 *
 *      The configuration screen (2156) shows every configuration page, for a GUI of another
 *      machine only the pages that may be edited remotely (never encryption). Each file of
 *      a page travels with the screen as a DYNAMIC_STANZA {stanzas, path}, and the GUI sends
 *      them back edited (2157).
 *
 *      Safe form of the save (2157): the paths that come back are the GUI's, so only a file
 *      that a configuration screen of this process listed, or that a screen for the same
 *      sender would list now, is written, compared with the path this process built (the
 *      GUI's save may reach another Core Plugin process than the one that built its screen).
 *      Any other path is never written; it is reported as the failed save and nothing after
 *      it is saved.
 *
 *      A privilege refusal of 2156 or 2157 ends the process; every other refusal answers.
 *
 * DIAGNOSTICS
 *      Traced under "COREPLG".
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coreplg.h"
#include "core/cfg.h"
#include "core/cfgpage.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/strwrap.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plggui.h"
#include "plugin/plgpit.h"
#include "plugin/plgremove.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "plugin/plgstnzscreen.h"

// Answers GUI requests about a machine by collecting configuration data with small helpers and
// packing it into a screen or a reply object. Requests that need a privilege are judged before any
// data is gathered. Screens leave through sendToGui for the GUI held in CoreGlobal(), while the
// save result and the server information go back to the sender of the message. The description and
// configuration dialogs each take two messages: the first handler puts what the second needs into
// the screen's user data, and the second reads it back. gListedFiles carries paths from a
// configuration screen to a later save in the same process.
HV_TRACE_MODULE("COREPLG")

namespace {

// Ties the edit box made in CoreDescriptionAction to the lookup in CoreDescriptionCallback; both
// must use the same tag or the typed text is not found.
constexpr int32_t kTagDescription = 3;
// Upper limit for the wait in askDescription, which holds up the callback until the client answers
// or this time is over.
constexpr int32_t kDescriptionWaitSeconds = 10;
constexpr size_t kSystemVersionSize = 128;
constexpr int32_t kFieldWidth = 100;

/* The files the configuration screens of this process listed: 2157 writes these and those a
   screen would list now. */
std::vector<std::string> gListedFiles;

// Gives 0 when no GUI is recorded, so a missing GUI looks like a failed send. Success is 1, which
// sendConfigureScreenReply tests for; the other callers ignore the result.
int32_t sendToGui(int32_t type, void* body) {
    MsgAddressO* gui = CoreGlobal().gui;
    return gui != nullptr ? MsgSendObject(gui, type, body) : 0;
}

// A std::string must not be built from a null pointer, so catalogue texts, object fields and
// configuration values that may be null pass through here and become empty.
std::string text(const char* t) {
    return t != nullptr ? t : "";
}

/* localText - the catalogue text as a string */
std::string localText(const char* dflt, int32_t id) {
    return text(CoreText(dflt, id));
}

// The objects sent from this file hold plain char pointers, so the text is copied into the default
// pool, where it outlives the std::string it came from.
char* duplicate(const std::string& value) {
    return StrDuplicateIntoPool(value.c_str(), MemGetDefaultPoolId());
}

// The thousands are the part before the point and the remainder, without padding, the part after
// it: 7000 gives "7.0" and 7100 gives "7.100". A version left at 0 gives "0.0".
std::string versionText(int32_t version) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%ld.%ld", long(version / 1000), long(version % 1000));
    return buffer;
}

/* systemVersion - the operating-system version cut to 128 characters; false when unread */
bool systemVersion(std::string* out) {
    hv::PoolString version;
    // A call that succeeds without giving a string counts as unread too. The caller's string is
    // not touched in that case, so CoreServerInfoHandler can go on with its empty one.
    if (!CfgGetSystemVersion(version.out()) || version.p == nullptr)
        return false;
    *out = std::string(version.p).substr(0, kSystemVersionSize);
    return true;
}

/* hostDetails - the host names and dotted addresses; false when the details are unread */
bool hostDetails(std::string* names, std::string* addresses, bool* namesRead, bool* addressesRead,
                 long* counts = nullptr) {
    *namesRead = *addressesRead = false;
    hv::ScopedObject<HostDetailsO> details;
    if (!CfgGetHostDetails(details.out()) || details.p == nullptr)
        return false;
    // Only CoreServerInfoHandler asks for the counts, for its trace. They are taken before the
    // lists are joined, so they are set even when a join fails; a null list counts as 0.
    if (counts != nullptr) {
        counts[0] = details.p->aliases != nullptr ? long(details.p->aliases->count) : 0;
        counts[1] = details.p->addresses != nullptr ? long(details.p->addresses->count) : 0;
    }
    hv::PoolString joined;
    // Names and addresses are joined independently, each with its own flag, so one can be shown
    // when the other cannot. A string whose flag stays false is left as the caller passed it.
    if (StrFromStrList(joined.out(), details.p->aliases) && joined.p != nullptr) {
        *names = joined.p;
        *namesRead = true;
    }
    hv::PoolString dotted;
    if (StrFromIpList(dotted.out(), details.p->addresses) && dotted.p != nullptr) {
        *addresses = dotted.p;
        *addressesRead = true;
    }
    // True says only that the details were read; both flags may still be false, so callers have to
    // look at the flags before using a string.
    return true;
}

// Falls back when the product version cannot be read. An id of 0 means that the fallback is used
// literally and is not looked up in the catalogue, as CoreServerInfoHandler does with "UNKNOWN".
std::string productLine(const char* fallback, int32_t id) {
    hv::PoolString line;
    if (CfgGetHalvorenVersion(line.out()) && line.p != nullptr)
        return line.p;
    return id != 0 ? localText(fallback, id) : fallback;
}

// Nothing marks the end of a row: cells are just labels added to the grid one after another. The
// number of cells must therefore equal the column count given to addTab, or every later row is
// shifted.
void row(PlgScreenO* screen, int32_t grid, const std::vector<std::string>& cells) {
    for (const std::string& cell : cells)
        PlgCreateLabel(screen, nullptr, grid, cell.c_str());
}

/* addTab - a tab page with a grid of the number of columns; the grid's id */
int32_t addTab(PlgScreenO* screen, int32_t manager, const std::string& title, int32_t columns) {
    int32_t page = -1, grid = -1;
    // If the page cannot be made, the grid is not attempted. Callers take any negative id as
    // failure and leave the tab out.
    if (!PlgCreateTabPage(screen, &page, manager, title.c_str()) ||
        !PlgCreateRowColMgr(screen, &grid, page, columns, 1))
        return -1;
    return grid;
}

// Rows with a fallback always appear, while the network name, address and operating-system rows
// are added only when their value was read.
void systemTab(PlgScreenO* screen, int32_t manager) {
    int32_t grid = addTab(screen, manager, localText("System", 2666), 2);
    if (grid < 0)
        return;
    hv::PoolString name;
    CfgGetHalvorenName(name.out());
    row(screen, grid, {localText("Machine Name", 2667), text(name.p)});

    hv::PoolString description;
    CfgGetString(description.out(), "configure.cfg", "Details", "Description", "NONE");
    // A null or empty description is shown as the catalogue's "NONE", so the cell is not left
    // blank.
    std::string shown = text(description.p);
    if (shown.empty())
        shown = localText("NONE", 2669);
    row(screen, grid, {localText("Description", 2668), shown});

    // Starts at 0 so that a version that is not filled in is shown as "0.0" and not as a random
    // number. The build number below starts at 0 in the same way.
    int32_t version = 0;
    MachInfoGetHVVersion(&version, CoreLocalName());
    row(screen, grid, {localText("Halvoren Version", 2670), versionText(version)});

    int32_t build = 0;
    CfgGetInteger(&build, "version.cfg", "Details", "HVBuildLevel", 0);
    row(screen, grid, {localText("Build Number", 2671), std::to_string(build)});

    std::string hosts, addresses;
    bool hostsRead = false, addressesRead = false;
    // The result can be ignored because hostDetails clears both flags before it does anything
    // else; after a failure both rows are simply skipped.
    hostDetails(&hosts, &addresses, &hostsRead, &addressesRead);
    if (hostsRead)
        row(screen, grid, {localText("Network Name", 2673), hosts});
    if (addressesRead)
        row(screen, grid, {localText("IP Address(es)", 2674), addresses});
    row(screen, grid, {localText("Halvoren Release", 2676), productLine("Unknown", 2675)});
    std::string system;
    if (systemVersion(&system))
        row(screen, grid, {localText("O.S. Version", 2677), system});
}

// A time that cannot be converted becomes an empty cell. The cell is still there, which keeps the
// columns of the row in step.
std::string niceDate(int32_t seconds) {
    std::vector<char> buffer(256, '\0');
    if (!TimeToNiceDateString(buffer.data(), int32_t(buffer.size()), seconds))
        return "";
    return buffer.data();
}

// The tab and its headings are made before the list is read, so a missing or unreadable plug-in
// list leaves a tab with headings only. softwareTab works the other way round.
void pluginsTab(PlgScreenO* screen, int32_t manager) {
    int32_t grid = addTab(screen, manager, localText("Plugins", 2678), 4);
    if (grid < 0)
        return;
    row(screen, grid,
        {localText("Plugin", 2679), localText("Version", 2680), localText("Id", 2681),
         localText("Installed", 2682)});
    // An empty label in each of the four columns makes a blank line between the headings and the
    // entries.
    row(screen, grid, {"", "", "", ""});
    // Without HVHOME the path is taken relative to the current directory:
    // "./pit/InstalledPlugins".
    const char* home = getenv("HVHOME");
    std::string path = std::string(home != nullptr ? home : ".") + "/pit/InstalledPlugins";
    hv::ScopedObject<void> list;
    // The file may hold an object of any kind, so its type is checked before it is used as a list.
    if (!ObjReconstructFromFile(list.out(), path.c_str()) || !ObjCheckType(list.p, LIST_MAGIC))
        return;
    for (ListNodeO* n = static_cast<ListO*>(list.p)->first; n != nullptr; n = n->next) {
        auto* plugin = static_cast<PitPluginDetailsO*>(n->item);
        // The cast above proves nothing; no field is read until the type has been checked. An item
        // of another kind is skipped and the rest are still shown.
        if (!ObjCheckType(plugin, PIT_PLUGIN_DETAILS_MAGIC))
            continue;
        char version[64];
        snprintf(version, sizeof version, "%ld.%ld", long(plugin->major), long(plugin->minor));
        row(screen, grid, {text(plugin->name), version, std::to_string(plugin->id), niceDate(plugin->time)});
    }
}

void softwareTab(PlgScreenO* screen, int32_t manager) {
    hv::ScopedObject<ListO> software;
    // Read before the tab is made, so a machine with no recorded software gets no "Installed
    // Software" tab at all.
    if (!PlgInstallGetSoftwareList(software.out()) || software.p == nullptr || software.p->count == 0)
        return;
    int32_t grid = addTab(screen, manager, localText("Installed Software", 2683), 2);
    if (grid < 0)
        return;
    row(screen, grid, {localText("Description", 2684), localText("Installed", 2685)});
    row(screen, grid, {"", ""});
    for (ListNodeO* n = software.p->first; n != nullptr; n = n->next) {
        auto* entry = static_cast<InstalledSoftwareExtO*>(n->item);
        if (ObjCheckType(entry, INSTALLED_SOFTWARE_EXT_MAGIC))
            row(screen, grid, {text(entry->name), niceDate(entry->installed)});
    }
}

/* senderIsRemote - the request came from a GUI of another machine (unknown counts as one) */
bool senderIsRemote(MsgMessageO* message) {
    hv::ScopedObject<MsgAddressO> sender;
    const char* machine = nullptr;
    // The address on the message is preferred, since it belongs to this very request; the machine
    // of the task's requester is used only when the sender gives no name.
    if (MsgGetSender(sender.out(), message) && sender.p != nullptr && sender.p->machineName != nullptr)
        machine = sender.p->machineName;
    else if (!CoreGlobal().source.empty())
        machine = CoreGlobal().source.c_str();
    // With no name from either source the answer is true, which leads to the smaller set of
    // remotely editable pages. Case is ignored, so "Alpha" and "ALPHA" are the same machine.
    return machine == nullptr || StrCompareNoCase(machine, CoreLocalName()) != 0;
}

// A null error means success. Callers give either a screen or an error text, and the ok field is
// derived from the error alone.
void sendConfigureScreenReply(PlgScreenO* screen, const char* error) {
    hv::ScopedObject<CoreConfigureScreenReplyO> reply;
    if (!ObjCreate(reply.out(), CoreConfigureScreenReplyO, CORE_CLIENT_CONFIGURE_SCREEN_REPLY_MAGIC,
                   CORE_CLIENT_CONFIGURE_SCREEN_REPLY_FORMAT, MemGetDefaultPoolId()))
        return;
    if (screen != nullptr) {
        // The caller's holder keeps its own reference to the screen, so the reply needs one of its
        // own; without it the screen would be released once too often.
        ObjIncRefCount(screen);
        reply.p->screen = screen;
    }
    reply.p->ok = error == nullptr;
    if (error != nullptr)
        reply.p->error = ObjStringNew(error);
    if (sendToGui(CORE_PLG_CLIENT_CONFIGURE_SCREEN_MSG, reply.p) != 1)
        ModuleTrace(error == nullptr ? 805 : 806, 0, TRACE_ALWAYS,
                    error == nullptr ? "Failed to send screen reply to GUI"
                                     : "Failed to send configure client reply");
    else if (error == nullptr)
        ModuleTrace(807, 0, TRACE_NORMAL, "Sent screen reply object to GUI");
}

// A read of 0 says that the request body was not the expected object, 1 that it was processed. The
// error is set only when a file could not be saved, and is otherwise left unset.
void sendSavedReply(MsgMessageO* message, int32_t read, const std::string* error) {
    hv::ScopedObject<CoreConfigureSavedReplyO> reply;
    if (!ObjCreate(reply.out(), CoreConfigureSavedReplyO, CORE_CLIENT_CONFIGURE_SAVED_REPLY_MAGIC,
                   CORE_CLIENT_CONFIGURE_SAVED_REPLY_FORMAT, MemGetDefaultPoolId()))
        return;
    reply.p->read = read;
    if (error != nullptr)
        reply.p->error = ObjStringNew(error->c_str());
    MsgSendReply(message, CORE_PLG_CLIENT_CONFIGURE_SAVED_REPLY_MSG, reply.p);
}

/* groupedTab - the index of the titles whose files share one tab, or -1 */
int groupedTab(const std::string& title) {
    // Both sides come from the catalogue, so the comparison works in any language as long as the
    // page title was resolved through localText as well. The value returned indexes the
    // three-element arrays in CoreConfigureHandler; a fourth shared title needs larger arrays
    // there.
    if (title == localText("Plugin Options", 2717))
        return 0;
    if (title == localText("Reporting", 2716))
        return 1;
    if (title == localText("Notification", 2718))
        return 2;
    return -1;
}

/* sendDescriptionResult - the disposable screen of a description outcome */
void sendDescriptionResult(const std::string& result) {
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    int32_t box = -1, grid = -1, button = -1;
    PlgCreateGroupBox(screen.p, &box, 0, CoreText("Set description", 2731));
    PlgCreateRowColMgr(screen.p, &grid, box, 1, 0);
    PlgCreateLabel(screen.p, nullptr, grid, result.c_str());
    PlgCreatePushButton(screen.p, &button, 0, CoreText("OK", 2732));
    // The button closes the screen without a callback, so this result screen needs no screen kind
    // and no handler.
    PlgAddAction(screen.p, button, 0, PLG_ACTION_CLOSE);
    sendToGui(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
}

/* askDescription - 1042 to the client's process manager; the outcome text */
std::string askDescription(const std::string& client, const std::string& description) {
    int32_t version = 0, patch = 0;
    MachInfoGetHVVersion(&version, client.c_str());
    MachInfoGetHVPatchLevel(&patch, client.c_str());
    // Version 7000 with patch 2 is refused and with patch 3 accepted; 7001 is accepted with any
    // patch level and 6900 with none. Values left at 0 are refused too, so nothing is sent to a
    // client whose version is unknown.
    if (!((version == 7000 && patch > 2) || version > 7000))
        return localText("Need at least HV7.00 Build 3", 2730);
    hv::ScopedObject<MsgAddressO> manager;
    if (!MsgCreateAddress(manager.out(), client.c_str(), 1))
        return localText("Failed to send request", 2729);
    hv::ScopedObject<PmgrSetMachineDescriptionRequestO> request;
    if (!ObjCreateInternal(reinterpret_cast<void**>(request.out()),
                           int32_t(sizeof(PmgrSetMachineDescriptionRequestO)),
                           PMGR_SET_MACHINE_DESCRIPTION_REQUEST_MAGIC,
                           PMGR_SET_MACHINE_DESCRIPTION_REQUEST_FORMAT, nullptr, MemGetDefaultPoolId()))
        return localText("Failed to send request", 2729);
    request.p->description = duplicate(description);
    if (MsgSendObject(manager.p, PMGR_SET_MACHINE_DESCRIPTION_REQUEST_MSG, request.p) != 1)
        return localText("Failed to send request", 2729);
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> answer;
    // A timer that cannot be set, a wait that ends without success and an empty answer are all
    // reported alike. The wait names the address the request was sent to, so that the answer is
    // taken from that client.
    if (!TimeCreateAndSetTimeout(limit.out(), kDescriptionWaitSeconds, 0) ||
        MsgWaitExclusiveWithTimeout(answer.out(), manager.p, PMGR_SET_MACHINE_DESCRIPTION_RESPONSE_MSG,
                                    limit.p) != eMsgWaitResultSuccess ||
        answer.p == nullptr)
        return localText("Client not responding", 2728);
    auto* response = static_cast<PmgrSetMachineDescriptionResponseO*>(answer.p->body);
    // The body comes from another machine and is checked before its fields are read.
    if (!ObjCheckType(response, PMGR_SET_MACHINE_DESCRIPTION_RESPONSE_MAGIC))
        return localText("Malformed response from client", 2727);
    if (response->success)
        return localText("Set description successfully", 2726);
    // On refusal the client's own explanation is shown as it came; a null text becomes an empty
    // label.
    return text(response->errorText);
}

} // namespace

extern "C" {

int32_t CorePropertiesScreenHandler(MsgMessageO* message, void*) {
    // Must come before CoreCheckPrivilege, which refuses when the request in hand may not use the
    // user's authorisation.
    CoreGetAuthCookie(message);
    if (!CoreCheckPrivilege("GET_CLIENT_PROPERTIES")) {
        // Tells two refusals apart: a user who is logged in but lacks the privilege, and a request
        // with no authorisation it may use, which is told that it is not logged in to this
        // machine.
        if (CoreGlobal().authorisation != nullptr && CoreGlobal().requestAuthorised) {
            PlgSendErrorReply(
                message, CoreText("Permission denied - 'Get client properties' privilege required", 2698));
        } else {
            char refusal[1024];
            snprintf(refusal, sizeof refusal, "Permission denied - Not logged in to '%s'", CoreLocalName());
            PlgSendErrorReply(message, refusal);
        }
        return eMsgWaitResultHandled;
    }
    // One handler serves both message types. The type changes only the title; the tabs describe
    // the local machine in either case.
    bool server = message->type == CORE_PLG_GET_SERVER_PROPERTIES_SCREEN_MSG;
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return eMsgWaitResultHandled;
    PlgSetScreenTitle(screen.p,
                      server ? CoreText("Server Properties", 2695) : CoreText("Client Properties", 2696));
    int32_t manager = -1, ok = -1;
    PlgCreateTabMgr(screen.p, &manager, 0);
    PlgCreatePushButton(screen.p, &ok, 0, CoreText("OK", 2697));
    PlgAddAction(screen.p, ok, 0, PLG_ACTION_CLOSE);
    // The tabs are added in this order, and each of these calls may add nothing without stopping
    // the next.
    systemTab(screen.p, manager);
    pluginsTab(screen.p, manager);
    softwareTab(screen.p, manager);
    sendToGui(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
    return eMsgWaitResultHandled;
}

void CoreDescriptionAction(MsgMessageO* message, CoreDoActionO* action) {
    // CoreGetAuthCookie is not called here, so the check relies on it having been run for this
    // message before the action arrives.
    if (!CoreCheckPrivilege("CONFIGURE_CLIENT")) {
        ModuleTrace(810, 0, TRACE_NORMAL, "User doesn't have 'Configure client' privilege");
        PlgSendErrorReply(message,
                          CoreText("Permission denied - 'Configure client' privilege required", 2725));
        return;
    }
    const char* client = CoreNodeName(action->node);
    hv::ScopedObject<PlgScreenO> screen;
    if (client == nullptr || !PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    int32_t grid = -1, edit = -1, ok = -1, cancel = -1;
    PlgCreateRowColMgr(screen.p, &grid, 0, 2, 0);
    PlgCreateLabel(screen.p, nullptr, grid, CoreText("Enter client description", 2722));
    // The box starts empty; the present description is not fetched from the client first.
    PlgCreateEditBox(screen.p, &edit, grid, 200, 64, 1, "");
    PlgAddUserTag(screen.p, edit, kTagDescription);
    PlgCreatePushButton(screen.p, &ok, grid, CoreText("OK", 2723));
    // Both buttons only report back, and CoreDescriptionCallback tells them apart by label.
    PlgAddAction(screen.p, ok, 0, PLG_ACTION_CALLBACK);
    PlgCreatePushButton(screen.p, &cancel, grid, CoreText("Cancel", 2724));
    PlgAddAction(screen.p, cancel, 0, PLG_ACTION_CALLBACK);
    // The client's name travels with the screen as its user data, because the callback is a
    // separate message and carries no node.
    hv::ScopedObject<ObjStringO> name(ObjStringNew(client));
    PlgSetUserData(screen.p, name.p);
    CoreGlobal().screenKind = CORE_SCREEN_DESCRIPTION;
    sendToGui(PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
}

void CoreDescriptionCallback(MsgMessageO* message) {
    auto* callback = static_cast<PluginScreenCallbackO*>(message->body);
    // A body of the wrong kind and a screen that is already closed end the dialog in the same way,
    // before the tree is looked at.
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC) || callback->closed) {
        hv::ScopedObject<ObjBooleanO> no(ObjBooleanNew(0));
        sendToGui(PLUGIN_CLOSE_SCREEN_MSG, no.p);
        return;
    }
    ScreenItemO* pressed = PlgGetScreenTreeItemFromId(callback->tree, callback->id);
    // The item must be a push button before its type part may be read as one. The label is
    // compared with the same catalogue id that made the button, 2723; if only one of the two
    // places changed, OK would be treated as Cancel.
    bool okPressed = pressed != nullptr && pressed->type == PLG_ITEM_PUSH_BUTTON &&
                     text(static_cast<PushButtonO*>(pressed->typePart)->label) == localText("OK", 2723);
    if (!okPressed) {
        hv::ScopedObject<ObjBooleanO> yes(ObjBooleanNew(1));
        sendToGui(PLUGIN_CLOSE_SCREEN_MSG, yes.p);
        return;
    }
    ModuleTrace(811, 0, TRACE_NORMAL, "Callback was from OK on description screen");
    // Closes the dialog but keeps the connection, since the result screen still has to be sent
    // over it.
    sendToGui(PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
    CoreGlobal().screenKind = CORE_SCREEN_NONE;
    if (PlgGetScreenTreeItemFromUserTag(callback->tree, kTagDescription) == nullptr) {
        ModuleTrace(812, 0, TRACE_ALWAYS, "Couldn't find description on plugin screen!");
        return;
    }
    hv::PoolString value;
    if (!PlgGetStringByUserTag(value.out(), callback, kTagDescription) || value.p == nullptr) {
        ModuleTrace(813, 0, TRACE_ALWAYS, "Screenitem had no value!");
        return;
    }
    // Reads back the client name that CoreDescriptionAction stored in the screen; without it there
    // is no machine to ask.
    const char* client = ObjGetString(PlgGetScreenTreeUserData(callback->tree));
    if (client == nullptr)
        return;
    // The request and its wait finish first, and only then is the result screen built and sent.
    sendDescriptionResult(askDescription(client, value.p));
}

/* listedNow - the path is one of the files of the configuration pages that a screen for this
   sender would list: the save may come to another Core Plugin process of the server than the one
   that built the screen the GUI edited */
bool listedNow(MsgMessageO* message, const std::string& path) {
    hv::ScopedObject<ListO> pages;
    // The same choice of pages as in CoreConfigureHandler. The two must stay alike, or a file
    // offered to a sender would be refused on saving, or one not offered would be accepted.
    if (senderIsRemote(message))
        CfgGetSafeRemotePages(pages.out());
    else
        CfgGetPages(pages.out());
    for (ListNodeO* p = pages.p != nullptr ? pages.p->first : nullptr; p != nullptr; p = p->next) {
        auto* page = static_cast<CfgPageO*>(p->item);
        if (!ObjCheckType(page, CFG_PAGE_MAGIC))
            continue;
        for (ListNodeO* f = page->files != nullptr ? page->files->first : nullptr; f != nullptr;
             f = f->next) {
            const char* file = ObjGetString(f->item);
            hv::PoolString built(file != nullptr ? CfgBuildPath(file) : nullptr);
            // The strings must be equal character for character. The path is not normalised, so
            // another spelling of the same file, such as one with an extra "./", does not match.
            if (built.p != nullptr && path == built.p)
                return true;
        }
    }
    return false;
}

int32_t CoreConfigureHandler(MsgMessageO* message, void*) {
    CoreGetAuthCookie(message);
    if (!CoreCheckPrivilege("CONFIGURE_CLIENT")) {
        sendConfigureScreenReply(nullptr,
                                 CoreText("Permission denied - 'Configure client' privilege required", 2714));
        return eMsgWaitResultExit;
    }
    hv::ScopedObject<PlgScreenO> screen;
    int32_t manager = -1;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY) ||
        !PlgCreateStackedTabMgr(screen.p, &manager, 0)) {
        sendConfigureScreenReply(nullptr, CoreText("Failed to create configure screen!", 2720));
        return eMsgWaitResultHandled;
    }
    hv::ScopedObject<ListO> pages;
    if (senderIsRemote(message))
        CfgGetSafeRemotePages(pages.out());
    else
        CfgGetPages(pages.out());
    // Collects one entry for each file that was loaded. It becomes the screen's user data, which
    // is where CoreConfigureReplyHandler looks for the edited stanzas.
    hv::ScopedObject<ListO> stanzas;
    ListCreateFromPool(stanzas.out(), 0, MemGetDefaultPoolId());
    // Both arrays are indexed by groupedTab, with -1 for not made yet. Take two "Reporting" files:
    // the first makes the tab page, kept in groupPage[1], and a container, kept in
    // firstContainer[1]; the second is appended to that container. If the first file could not be
    // loaded, the second goes to the page with append 0 and makes the container itself.
    int32_t firstContainer[3] = {-1, -1, -1};
    int32_t groupPage[3] = {-1, -1, -1};
    // One variable for the whole screen: each call that adds a file starts from the value the
    // previous call left, so it must not be reset inside the loops.
    int32_t tags = 0;
    for (ListNodeO* p = pages.p != nullptr ? pages.p->first : nullptr; p != nullptr; p = p->next) {
        auto* page = static_cast<CfgPageO*>(p->item);
        if (!ObjCheckType(page, CFG_PAGE_MAGIC))
            continue;
        std::string title = localText(page->pageName != nullptr ? page->pageName : "", page->pageNameId);
        int grouped = groupedTab(title);
        for (ListNodeO* f = page->files != nullptr ? page->files->first : nullptr; f != nullptr;
             f = f->next) {
            const char* file = ObjGetString(f->item);
            if (file == nullptr)
                continue;
            int32_t parent = -1, append = 0;
            if (grouped >= 0 && groupPage[grouped] >= 0) {
                /* later files of a shared title join the first container of its tab */
                parent = firstContainer[grouped] >= 0 ? firstContainer[grouped] : groupPage[grouped];
                append = firstContainer[grouped] >= 0 ? 1 : 0;
            } else {
                // Reached once for each file, not for each page: an ungrouped page with two files
                // gives two tabs with the same title.
                PlgCreateTabPage(screen.p, &parent, manager, title.c_str());
                if (grouped >= 0)
                    groupPage[grouped] = parent;
            }
            hv::PoolString path(CfgBuildPath(file));
            hv::ScopedObject<ListO> list;
            // A file that cannot be loaded is reported to the GUI and left out of both the stanza
            // list and gListedFiles; the remaining files are still shown.
            if (path.p == nullptr || !StnzLoadStanzaListFromFile(list.out(), path.p) || list.p == nullptr) {
                PluginErrorToGui(CoreGlobal().gui, CoreText("Invalid configuration file", 2719));
                continue;
            }
            hv::ScopedObject<DynamicStanzaO> dynamic;
            if (!ObjCreate(dynamic.out(), DynamicStanzaO, DYNAMIC_STANZA_MAGIC, DYNAMIC_STANZA_FORMAT,
                           MemGetDefaultPoolId()))
                continue;
            // The list is used by the entry and by the local holder, so the entry takes a
            // reference of its own. The same list is then given to the screen container below.
            ObjIncRefCount(list.p);
            dynamic.p->stanzas = list.p;
            dynamic.p->path = duplicate(path.p);
            ListAddLastItem(stanzas.p, dynamic.p);
            // Each path is kept once however often the screen is opened, and none is removed while
            // the process lives. It is recorded as soon as its entry is in the stanza list, so a
            // file whose container fails below can still be saved.
            if (std::find(gListedFiles.begin(), gListedFiles.end(), path.p) == gListedFiles.end())
                gListedFiles.push_back(path.p);
            int32_t container = -1;
            if (PlgAddStnzListToContainer(&container, &tags, screen.p, list.p, kFieldWidth, parent, append)) {
                ModuleTrace(801, 0, TRACE_NORMAL, "Added list to container '%ld'", long(container));
                // Only the first container of a shared tab is remembered; later files append to it
                // and must not replace it.
                if (grouped >= 0 && firstContainer[grouped] < 0)
                    firstContainer[grouped] = container;
            } else {
                ModuleTrace(802, 0, TRACE_ALWAYS, "Failed to add stanza item to container");
            }
        }
    }
    PlgSetUserData(screen.p, stanzas.p);
    sendConfigureScreenReply(screen.p, nullptr);
    return eMsgWaitResultHandled;
}

int32_t CoreConfigureReplyHandler(MsgMessageO* message, void*) {
    CoreGetAuthCookie(message);
    // The privilege is asked again for the save, because it is a request of its own and may reach
    // a process that never built the screen.
    if (!CoreCheckPrivilege("CONFIGURE_CLIENT")) {
        PlgSendErrorReply(message,
                          CoreText("Permission denied - 'Configure client' privilege required", 2714));
        return eMsgWaitResultExit;
    }
    ModuleTrace(820, 0, TRACE_NORMAL, "Handling a configure reply message");
    auto* reply = static_cast<CoreConfigureReplyO*>(message->body);
    if (!ObjCheckType(reply, CORE_CLIENT_CONFIGURE_REPLY_MAGIC)) {
        ModuleTrace(821, 0, TRACE_ALWAYS, "Failed to get message object");
        // Nothing could be read from the request, so the reply carries 0 and no error text.
        sendSavedReply(message, 0, nullptr);
        return eMsgWaitResultExit;
    }
    // The screen's type is checked before its user data is fetched; the result is then checked to
    // be a list before it is walked.
    auto* list = ObjCheckType(reply->screen, PLG_SCREEN_MAGIC)
                     ? static_cast<ListO*>(PlgGetUserData(static_cast<PlgScreenO*>(reply->screen)))
                     : nullptr;
    std::string error;
    bool failed = false;
    if (!ObjCheckType(list, LIST_MAGIC)) {
        ModuleTrace(822, 0, TRACE_ALWAYS, "Failed to get the stanza list from the screen");
    } else {
        ModuleTrace(823, 0, TRACE_NORMAL, "Updating config pages (%ld)", long(list->count));
        // Files are written one by one in list order, with no undo. If the second of three fails,
        // the first stays written, the second is named in the error and the third is not tried.
        for (ListNodeO* n = list->first; n != nullptr && !failed; n = n->next) {
            auto* dynamic = static_cast<DynamicStanzaO*>(n->item);
            if (!ObjCheckType(dynamic, DYNAMIC_STANZA_MAGIC))
                continue;
            std::string path = text(dynamic->path);
            // The remembered paths are searched first; the pages are read again only for a path
            // this process has not listed.
            bool listed = std::find(gListedFiles.begin(), gListedFiles.end(), path) != gListedFiles.end() ||
                          listedNow(message, path);
            if (!listed)
                ModuleTrace(825, 0, TRACE_ALWAYS, "Refusing to save '%s': no configuration screen listed it",
                            path.c_str());
            // The order matters: the listed test comes first, so the save is never called for a
            // path that was not listed, and the stanzas are checked to be a list before the cast.
            if (!listed || !ObjCheckType(dynamic->stanzas, LIST_MAGIC) ||
                !StnzSaveStanzaListToFile(static_cast<ListO*>(dynamic->stanzas), path.c_str())) {
                error = localText("Failed to save stanza to file '", 2721) + path + "'";
                failed = true;
                break;
            }
            ModuleTrace(824, 0, TRACE_NORMAL, "Saved stanza to file '%s'", path.c_str());
        }
    }
    // The error is passed only after a failure, since a non-null pointer, even to an empty string,
    // would set the error field.
    sendSavedReply(message, 1, failed ? &error : nullptr);
    return eMsgWaitResultHandled;
}

int32_t CoreVersionAndReleaseHandler(MsgMessageO*, void*) {
    hv::ScopedObject<CoreVersionAndReleaseO> info;
    if (!ObjCreate(info.out(), CoreVersionAndReleaseO, CORE_VERSION_AND_RELEASE_MAGIC,
                   CORE_VERSION_AND_RELEASE_FORMAT, MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    std::string product = productLine("Unknown Version", 2659);
    char *name = nullptr, *release = nullptr, *hardware = nullptr;
    CfgGetSystemVersionInfo(&name, &release, &hardware);
    // The strings from CfgGetSystemVersionInfo are stored without a copy and belong to the object
    // from here on, so they must not be freed separately. A missing one becomes an empty string,
    // which also keeps null out of the trace below.
    info.p->system = name != nullptr ? name : duplicate("");
    info.p->release = release != nullptr ? release : duplicate("");
    info.p->hardware = hardware != nullptr ? hardware : duplicate("");
    info.p->product = duplicate(product);
    ModuleTrace(830, 0, TRACE_NORMAL, "Running '%s' on '%s' version '%s' hardware '%s'", info.p->product,
                info.p->system, info.p->release, info.p->hardware);
    sendToGui(CORE_PLG_VERSION_AND_RELEASE_MSG, info.p);
    return eMsgWaitResultHandled;
}

int32_t CoreServerInfoHandler(MsgMessageO* message, void*) {
    ModuleTrace(840, 0, TRACE_NORMAL, "Got request for server info");
    hv::ScopedObject<CoreServerInfoO> info;
    if (!ObjCreate(info.out(), CoreServerInfoO, CORE_SERVER_INFO_MAGIC, CORE_SERVER_INFO_FORMAT,
                   MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    hv::PoolString name;
    CfgGetHalvorenName(name.out());
    std::string hosts, addresses;
    bool hostsRead = false, addressesRead = false;
    long counts[2] = {0, 0};
    // Two kinds of failure look different to the receiver: if the details were read but one list
    // could not be joined, that field says "UNKNOWN"; if the details were not read at all, both
    // fields stay empty.
    if (hostDetails(&hosts, &addresses, &hostsRead, &addressesRead, counts)) {
        if (!hostsRead)
            hosts = "UNKNOWN";
        if (!addressesRead)
            addresses = "UNKNOWN";
        ModuleTrace(841, 0, TRACE_NORMAL, "Have '%ld' host names and '%ld' ip addresses", counts[0],
                    counts[1]);
    } else {
        ModuleTrace(842, 0, TRACE_ALWAYS, "Failed to get host details");
    }
    std::string system;
    // The result is not needed: when the version is unread the string stays empty and is sent that
    // way.
    systemVersion(&system);
    info.p->machine = duplicate(text(name.p));
    info.p->empty = duplicate("");
    info.p->hosts = duplicate(hosts);
    info.p->addresses = duplicate(addresses);
    info.p->product = duplicate(productLine("UNKNOWN", 0));
    info.p->system = duplicate(system);
    // Goes to the sender of the request and not to the recorded GUI, unlike the version and
    // release answer.
    MsgSendReply(message, CORE_SERVER_INFO_MSG, info.p);
    return eMsgWaitResultHandled;
}

} // extern "C"
