/*
 * NAME
 *      coresoftware - installing and removing plug-in packages on this machine, the OEM
 *      splash and configuration for the GUI, and the retrieval of a file of the home
 *
 * SYNOPSIS
 *      int32_t CoreInstallPackage(MsgAddressO* requester, void* package, int32_t mode);
 *      int32_t CoreInstallSoftwareHandler(MsgMessageO* message, void* cookie);
 *      int32_t CoreRemoveSoftwareHandler(MsgMessageO* message, void* cookie);
 *      void CoreRemoveListCallback(MsgMessageO* message);
 *      void CoreRemoveConfirmCallback(MsgMessageO* message);
 *      int32_t CoreOemSplashInfoHandler(MsgMessageO* message, void* cookie);
 *      int32_t CoreOemConfigHandler(MsgMessageO* message, void* cookie);
 *      int32_t CoreGetFileHandler(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      CoreInstallPackage runs the installer on a DISTRIBUTION_MODULE (converted first when
 *      the cookie of its sixth field carries the extension list) or a DISTRIBUTION_MODULE_EX.
 *      Mode 0 is an install from the GUI, answered with a disposable outcome screen; mode 1
 *      is a virtual-client install sent by another core plug-in, answered to the requester
 *      with a CLUSTER_INSTALL_RESULT (2174) and recorded by the installer as clustered.
 *
 *      The removal screen lists the installed-software register; rows flagged "S" are needed
 *      by other components and are refused. A package is found again by its name together
 *      with its install date as the screen showed it, so two packages of one name stay
 *      apart. The list and the confirmation are screen kinds 3 and 4 of the dispatch.
 *
 *      Safe form of the file retrieval (2154): the path must be relative, made only of leaf
 *      names (no "..", ".", empty components), and is opened one component at a time from
 *      the home without following a link; security.cfg and encryption.cfg are never sent,
 *      wherever they lie. Anything else gets the reply without body.
 *
 *      oem.cfg [GUI Startup]: "splash" the splash file (a relative name is taken under the
 *      home), "linger" its seconds (default 5).
 *
 * DIAGNOSTICS
 *      Traced under "COREPLG"; installs and removals are logged (100421, 100422, 100417)
 *      with the log class "GUI".
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "coreplg.h"
#include "core/cfg.h"
#include "core/cfgpage.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/pathwrappers.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/tracefile.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plginstall.h"
#include "plugin/plgremove.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

HV_TRACE_MODULE("COREPLG")

namespace {

constexpr int32_t kTagRemoveList = 2;
constexpr int32_t kRemoveDateSize = 128;
constexpr int32_t kDefaultLinger = 5;
constexpr int32_t kModeGui = 0;
constexpr int32_t kModeCluster = 1;

/* Settings that never leave the machine through a file request. */
const char* const kSecretFiles[] = {"security.cfg", "encryption.cfg"};

/* What the removal screens remember between their callbacks. */
struct RemovalState {
    int32_t okItem = -1; /* the "Remove", later the "OK" of the confirmation */
    std::string name;    /* the package chosen */
    std::string date;    /* its install date as the list showed it */
};
RemovalState gRemoval;

int32_t sendToGui(int32_t type, void* body) {
    MsgAddressO* gui = CoreGlobal().gui;
    return gui != nullptr ? MsgSendObject(gui, type, body) : 0;
}

void sendBoolean(int32_t type, int32_t value) {
    hv::ScopedObject<ObjBooleanO> flag(ObjBooleanNew(value));
    sendToGui(type, flag.p);
}

/* logGui - a log message of class "GUI" */
void logGui(int32_t id, int32_t level, void* context, const char* format, const char* value) {
    const char* previous = LogSetClass("GUI");
    if (context != nullptr)
        LogMessageWithContext(id, level, nullptr, context, format, value);
    else
        LogMessage(id, level, nullptr, format, value);
    LogSetClass(previous);
}

std::string niceDate(int32_t seconds, int32_t size) {
    std::vector<char> buffer(size_t(size), '\0');
    if (!TimeToNiceDateString(buffer.data(), size, seconds))
        return "";
    return buffer.data();
}

/* okScreen - a disposable screen of labels, one under the other, and an "OK" that closes */
void sendOkScreen(const char* title, const std::vector<std::string>& labels, const char* ok, int32_t okId) {
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    if (title != nullptr)
        PlgSetScreenTitle(screen.p, title);
    int32_t grid = -1;
    PlgCreateRowColMgr(screen.p, &grid, 0, 1, 0);
    for (const std::string& label : labels)
        PlgCreateLabel(screen.p, nullptr, grid, label.c_str());
    int32_t button = -1;
    PlgCreatePushButton(screen.p, &button, 0, CoreText(ok, okId));
    PlgAddAction(screen.p, button, 0, PLG_ACTION_CLOSE);
    sendToGui(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
}

/* packageName - the name in the package's details, or null */
const char* packageName(void* package) {
    if (!ObjCheckType(package, DISTRIBUTION_MODULE_MAGIC) &&
        !ObjCheckType(package, DISTRIBUTION_MODULE_EX_MAGIC))
        return nullptr;
    auto* details = static_cast<DistributionModuleO*>(package)->details;
    return ObjCheckType(details, DISTRIBUTION_INFO_MAGIC) ? details->name : nullptr;
}

/* converted - the package as the installer takes it: a module whose sixth field carries the
 * extension list in its cookie becomes the extended form; anything else as it came */
void* converted(void* package) {
    if (ObjCheckType(package, DISTRIBUTION_MODULE_MAGIC)) {
        auto* module = static_cast<DistributionModuleO*>(package);
        if (ObjCheckType(module->unused, LIST_MAGIC) && module->unused->cookie != nullptr &&
            ObjCheckType(module->unused->cookie, LIST_MAGIC)) {
            DistributionModuleExO* ex = nullptr;
            if (PlgInstallConvertDist(&ex, module, static_cast<ListO*>(module->unused->cookie)) &&
                ex != nullptr)
                return ex;
            ModuleTrace(300, 0, TRACE_ALWAYS, "Failed to convert the package to its extended form");
        }
    }
    ObjIncRefCount(package);
    return package;
}

bool restartMeansReboot() {
    hv::PoolString system;
    if (!CfgGetSystemVersion(system.out()) || system.p == nullptr)
        return false;
    return strncmp(system.p, "Windows 2000", 12) == 0 || strncmp(system.p, "Windows XP", 10) == 0;
}

/* sendClusterResult - CLUSTER_INSTALL_RESULT to the requester */
void sendClusterResult(MsgAddressO* requester, int32_t installed, const std::string& text) {
    if (requester == nullptr) {
        ModuleTrace(301, 0, TRACE_ALWAYS, "Unable to send cluster install error, to unknown source.");
        return;
    }
    hv::ScopedObject<ClusterInstallResultO> result;
    if (!ObjCreate(result.out(), ClusterInstallResultO, CLUSTER_INSTALL_RESULT_MAGIC,
                   CLUSTER_INSTALL_RESULT_FORMAT, MemGetDefaultPoolId()))
        return;
    result.p->installed = installed ? 1 : 0;
    result.p->text = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
    result.p->machine = StrDuplicateIntoPool(CoreLocalName(), MemGetDefaultPoolId());
    ModuleTrace(302, 0, TRACE_NORMAL, "Sending cluster install result");
    MsgSendObject(requester, CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_REPLY_MSG, result.p);
}

/* ---- removal ---- */

/* rowText - the text of the column of a multi-column row, "" when it has none */
std::string rowText(WizzyRowO* row, int32_t column) {
    int32_t at = 0;
    for (ListNodeO* n = row->values != nullptr ? row->values->first : nullptr; n != nullptr;
         n = n->next, at++)
        if (at == column || (column < 0 && n->next == nullptr)) {
            const char* text = ObjGetString(n->item);
            return text != nullptr ? text : "";
        }
    return "";
}

/* CoreGetSelectedSoftwareModule - the node of the register entry of the name whose install
 * date, written as the removal list writes it, is the text; null when none */
ListNodeO* CoreGetSelectedSoftwareModule(ListO* software, const std::string& name, const std::string& date) {
    for (ListNodeO* n = software != nullptr ? software->first : nullptr; n != nullptr; n = n->next) {
        auto* entry = static_cast<InstalledSoftwareExtO*>(n->item);
        if (!ObjCheckType(entry, INSTALLED_SOFTWARE_EXT_MAGIC) || entry->name == nullptr)
            continue;
        std::string shown = niceDate(entry->installed, kRemoveDateSize);
        ModuleTrace(310, 0, TRACE_NORMAL, "Time %ld = '%s'", long(entry->installed), shown.c_str());
        if (name == entry->name && date == shown)
            return n;
    }
    return nullptr;
}

/* sendRemoveConfirmation - the question for the package chosen; screen kind 4 */
void sendRemoveConfirmation(bool clustered) {
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    PlgSetScreenTitle(screen.p, CoreText("Remove Software", 2629));
    std::string question =
        clustered
            ? std::string(CoreText("Plugin ", 2628)) + gRemoval.name +
                  " was installed as part of a cluster install. \nRemoving this plugin will mean that any "
                  "associated clustered applications will no longer be valid\n and Halvoren operations on "
                  "the application will fail. Are you sure you wish to remove: "
            : std::string(CoreText("Are you sure you wish to remove:", 2630));
    int32_t grid = -1;
    PlgCreateRowColMgr(screen.p, &grid, 0, 1, 0);
    PlgCreateLabel(screen.p, nullptr, grid, question.c_str());
    PlgCreateLabel(screen.p, nullptr, grid, gRemoval.name.c_str());
    int32_t ok = -1, cancel = -1;
    PlgCreatePushButton(screen.p, &ok, 0, CoreText("OK", 2631));
    PlgAddAction(screen.p, ok, 0, PLG_ACTION_CALLBACK);
    PlgCreatePushButton(screen.p, &cancel, 0, CoreText("Cancel", 2632));
    PlgAddAction(screen.p, cancel, 0, PLG_ACTION_CALLBACK);
    gRemoval.okItem = ok;
    CoreGlobal().screenKind = CORE_SCREEN_REMOVE_CONFIRM;
    sendToGui(PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
}

/* ---- reading whole files ---- */

/* readWhole - the bytes of the open file, as many as its size; false on a read error, with
 * what was read so far in out */
bool readWhole(int fd, off_t size, std::string* out) {
    out->assign(size_t(size), '\0');
    size_t offset = 0;
    while (offset < size_t(size)) {
        ssize_t got = read(fd, out->data() + offset, size_t(size) - offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ModuleTrace(320, 0, TRACE_ALWAYS, "File read error: size = %d, offset from start = %d",
                        int(size_t(size) - offset), int(offset));
            out->resize(offset);
            return false;
        }
        offset += size_t(got);
    }
    return true;
}

/* secretName - one of the settings files that never leave the machine */
bool secretName(const std::string& leaf) {
    for (const char* name : kSecretFiles)
        if (StrCompareNoCase(leaf.c_str(), name) == 0)
            return true;
    return false;
}

/* openUnderHome - the regular file of the relative path, opened component by component from
 * the home without following a link; -1 when the path is not a plain relative path of leaf
 * names, names a secret, or cannot be opened */
int openUnderHome(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos)
            return -1;
        parts.push_back(part);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (parts.empty() || secretName(parts.back()))
        return -1;
    std::string home = hv::HomeDir();
    if (home.empty())
        return -1;
    int dir = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; dir >= 0 && i < parts.size(); i++) {
        bool last = i + 1 == parts.size();
        int next = openat(dir, parts[i].c_str(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY));
        close(dir);
        dir = next;
    }
    struct stat st;
    if (dir >= 0 && (fstat(dir, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(dir);
        dir = -1;
    }
    return dir;
}

/* splashPath - the splash file's path: a relative name is taken under the home */
std::string splashPath(const char* name) {
    if (name[0] == '/')
        return name;
    hv::PoolString path(PathHomeBuild(name, nullptr));
    return path.p != nullptr ? path.p : name;
}

/* loadOem - oem.cfg's stanza list, or null */
ListO* loadOem(const char* trace) {
    hv::PoolString path(CfgBuildPath("oem.cfg"));
    ModuleTrace(330, 0, TRACE_NORMAL, trace, hv::orNull(path.p));
    ListO* list = nullptr;
    if (path.p == nullptr || !StnzLoadStanzaListFromFile(&list, path.p) || list == nullptr) {
        ObjRelease(&list);
        return nullptr;
    }
    ModuleTrace(331, 0, TRACE_NORMAL, "Loaded stanza list of '%ld' items", long(list->count));
    return list;
}

} // namespace

extern "C" {

int32_t CoreInstallPackage(MsgAddressO* requester, void* package, int32_t mode) {
    std::vector<std::string> lines;
    int32_t installed = 0;
    if (package == nullptr) {
        lines = {CoreText("Failed to install software", 2706),
                 CoreText("Null module distribution object", 2707)};
    } else {
        hv::ScopedObject<void> module(converted(package));
        hv::PoolString message;
        int32_t restart = 0;
        installed = PlgAddModuleWithInstallType(module.p, message.out(), &restart,
                                                mode == kModeCluster ? PLG_INSTALL_TYPE_CLUSTERED
                                                                     : PLG_INSTALL_TYPE_ORDINARY) == 1;
        const char* name = packageName(module.p);
        if (installed) {
            logGui(100421, 32, nullptr, "Successfully installed '%s'", hv::orNull(name));
            lines = {CoreText("Installed Software Successfully", 2701), name != nullptr ? name : ""};
            if (message.p != nullptr && message.p[0] != '\0')
                lines.push_back(std::string(CoreText("Warning: ", 2702)) + message.p);
            if (restart == 1) {
                if (lines.size() < 3)
                    lines.push_back("");
                lines.push_back(
                    restartMeansReboot()
                        ? CoreText("You will need to reboot this client before using the installed items",
                                   2703)
                        : CoreText(
                              "You will need to restart Halvoren on this client before using the installed "
                              "items",
                              2704));
            }
        } else {
            lines = {CoreText("Failed to install software", 2705), message.p != nullptr ? message.p : ""};
            hv::ScopedObject<ObjStringO> dump;
            TraceDumpToString(dump.out(), nullptr);
            logGui(100422, 96, dump.p, "Failed to install software ('%s')",
                   message.p != nullptr ? message.p : "");
        }
    }
    auto line = [&](size_t i) { return i < lines.size() ? lines[i].c_str() : "(null)"; };
    ModuleTrace(303, 0, TRACE_NORMAL, "Install software errors are %s, %s, %s, %s", line(0), line(1), line(2),
                line(3));
    if (mode == kModeGui) {
        ModuleTrace(304, 0, TRACE_NORMAL, "Sending results to gui");
        std::vector<std::string> shown;
        for (const std::string& l : lines)
            if (!l.empty())
                shown.push_back(l);
        sendOkScreen(CoreText("Install Software", 2699), shown, "OK", 2700);
    } else {
        std::string joined;
        for (const std::string& l : lines) {
            if (l.empty())
                break;
            joined += (joined.empty() ? "" : "\n") + l;
        }
        sendClusterResult(requester, installed, joined);
    }
    return installed;
}

int32_t CoreInstallSoftwareHandler(MsgMessageO* message, void*) {
    CoreGetAuthCookie(message);
    if (!CoreCheckPrivilege("MANAGE_SOFTWARE")) {
        PlgSendErrorReply(
            message,
            CoreText("Permission denied - 'Install / remove software packages' privilege required", 2605));
        return eMsgWaitResultHandled;
    }
    CoreInstallPackage(nullptr, message->body, kModeGui);
    return eMsgWaitResultHandled;
}

int32_t CoreRemoveSoftwareHandler(MsgMessageO* message, void*) {
    CoreGetAuthCookie(message);
    if (!CoreCheckPrivilege("MANAGE_SOFTWARE")) {
        PlgSendErrorReply(
            message,
            CoreText("Permission denied - 'Install / remove software packages' privilege required", 2606));
        return eMsgWaitResultHandled;
    }
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return eMsgWaitResultHandled;
    PlgSetScreenTitle(screen.p, CoreText("Remove Software", 2708));
    auto padded = [](const char* text, int32_t id, size_t width) {
        std::string out = CoreText(text, id);
        if (out.size() < width)
            out.append(width - out.size(), ' ');
        return out;
    };
    std::string description = padded("Description", 2711, 87), installed = padded("Installed", 2712, 34),
                flags = padded("Flags", 2713, 7);
    int32_t list = -1;
    PlgCreateWizzyList(screen.p, &list, 0, 3, description.c_str(), installed.c_str(), flags.c_str());
    PlgAddUserTag(screen.p, list, kTagRemoveList);
    hv::ScopedObject<ListO> software;
    if (PlgInstallGetSoftwareList(software.out()) && software.p != nullptr)
        for (ListNodeO* n = software.p->first; n != nullptr; n = n->next) {
            auto* entry = static_cast<InstalledSoftwareExtO*>(n->item);
            if (!ObjCheckType(entry, INSTALLED_SOFTWARE_EXT_MAGIC))
                continue;
            std::string date = niceDate(entry->installed, kRemoveDateSize);
            PlgCreateWizzyRow(screen.p, nullptr, list, 0, 3, entry->name != nullptr ? entry->name : "",
                              date.c_str(), entry->flag ? "" : "S");
        }
    int32_t remove = -1, cancel = -1;
    PlgCreatePushButton(screen.p, &remove, 0, CoreText("Remove", 2709));
    PlgAddAction(screen.p, remove, 0, PLG_ACTION_CALLBACK);
    PlgCreatePushButton(screen.p, &cancel, 0, CoreText("Cancel", 2710));
    PlgAddAction(screen.p, cancel, 0, PLG_ACTION_CALLBACK);
    gRemoval = RemovalState{};
    gRemoval.okItem = remove;
    CoreGlobal().screenKind = CORE_SCREEN_REMOVE_LIST;
    sendToGui(PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    return eMsgWaitResultHandled;
}

void CoreRemoveListCallback(MsgMessageO* message) {
    auto* callback = static_cast<PluginScreenCallbackO*>(message->body);
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC) || callback->closed ||
        callback->id != gRemoval.okItem) {
        sendBoolean(PLUGIN_CLOSE_SCREEN_MSG, 1);
        return;
    }
    sendBoolean(PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, 1);
    TreeNodeO* list =
        callback->tree != nullptr ? PlgGetScreenTreeNodeFromUserTag(callback->tree, kTagRemoveList) : nullptr;
    bool chosen = false;
    for (TreeNodeO* n = list != nullptr ? list->firstChild : nullptr; n != nullptr && !chosen; n = n->next) {
        auto* item = static_cast<ScreenItemO*>(n->object);
        if (!ObjCheckType(item, SCREEN_ITEM_MAGIC) || item->type != PLG_ITEM_WIZZY_ROW ||
            !ObjCheckType(item->typePart, WIZZY_ROW_MAGIC))
            continue;
        auto* row = static_cast<WizzyRowO*>(item->typePart);
        std::string name = rowText(row, 0), date = rowText(row, 1), flags = rowText(row, -1);
        if (!row->selected || name.empty())
            continue;
        if (flags.find('S') != std::string::npos) {
            sendOkScreen(
                nullptr,
                {name,
                 CoreText("Cannot be removed. This item is required by other Halvoren components", 2633)},
                "OK", 2634);
            continue;
        }
        gRemoval.name = name;
        gRemoval.date = date;
        chosen = true;
    }
    if (!chosen) {
        sendOkScreen(nullptr, {CoreText("No item selected/found", 2635)}, "OK", 2636);
        return;
    }
    hv::ScopedObject<ListO> software;
    PlgInstallGetSoftwareList(software.out());
    ListNodeO* node = CoreGetSelectedSoftwareModule(software.p, gRemoval.name, gRemoval.date);
    auto* entry = node != nullptr ? static_cast<InstalledSoftwareExtO*>(node->item) : nullptr;
    sendRemoveConfirmation(entry != nullptr && entry->installType == PLG_INSTALL_TYPE_CLUSTERED);
}

void CoreRemoveConfirmCallback(MsgMessageO* message) {
    auto* callback = static_cast<PluginScreenCallbackO*>(message->body);
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC) || callback->closed) {
        sendBoolean(PLUGIN_CLOSE_SCREEN_MSG, 0);
        return;
    }
    if (callback->id != gRemoval.okItem) {
        sendBoolean(PLUGIN_CLOSE_SCREEN_MSG, 1);
        return;
    }
    hv::ScopedObject<ObjStringO> local(ObjStringNew(CoreLocalName()));
    sendToGui(PLUGIN_DROP_LINGERED_CONNECTIONS_MSG, local.p);
    hv::ScopedObject<ListO> software;
    PlgInstallGetSoftwareList(software.out());
    ListNodeO* node = CoreGetSelectedSoftwareModule(software.p, gRemoval.name, gRemoval.date);
    bool removed = node != nullptr && PlgInstallRemovePlugin(node) == 1;
    sendBoolean(PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, 1);
    if (removed)
        logGui(100417, 32, nullptr, "Successfully removed '%s'", gRemoval.name.c_str());
    sendOkScreen(nullptr,
                 {removed ? CoreText("Software successfully removed", 2638)
                          : CoreText("Software could not be removed", 2637)},
                 "OK", 2639);
}

int32_t CoreOemSplashInfoHandler(MsgMessageO* message, void*) {
    ModuleTrace(332, 0, TRACE_NORMAL, "Got CORE_PLG_GET_OEM_SPLASH_INFO_MSG");
    hv::ScopedObject<CoreOemSplashInfoO> info;
    if (!ObjCreate(info.out(), CoreOemSplashInfoO, CORE_OEM_SPLASH_INFO_MAGIC, CORE_OEM_SPLASH_INFO_FORMAT,
                   MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    hv::ScopedObject<ListO> oem(loadOem("Loading OEM stanza list from '%s'"));
    if (oem.p == nullptr) {
        ModuleTrace(333, 0, TRACE_ALWAYS, "Failed to OEM load stanza list");
        info.p->loaded = ObjBooleanNew(0);
    } else {
        hv::PoolString splash;
        CfgGetStringFromList(splash.out(), oem.p, "GUI Startup", "splash", nullptr);
        info.p->file = ObjStringNew(splash.p != nullptr ? splash.p : "");
        CfgGetIntegerFromList(&info.p->linger, oem.p, "GUI Startup", "linger", kDefaultLinger);
        ModuleTrace(334, 0, TRACE_NORMAL, "OEM Splash screen duration time is '%ld' seconds",
                    long(info.p->linger));
        if (splash.p != nullptr && splash.p[0] != '\0') {
            std::string path = splashPath(splash.p);
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            if (fd < 0 || fstat(fd, &st) != 0) {
                ModuleTrace(335, 0, TRACE_ALWAYS, "Failed to open OEM file (%s)", strerror(errno));
            } else {
                std::string bytes;
                readWhole(fd, st.st_size, &bytes);
                info.p->image = ObjDataFieldNew(bytes.data(), int32_t(bytes.size()));
                info.p->loaded = ObjBooleanNew(1);
            }
            if (fd >= 0)
                close(fd);
        }
    }
    MsgSendReply(message, CORE_PLG_GET_OEM_SPLASH_INFO_REPLY_MSG, info.p);
    return eMsgWaitResultHandled;
}

int32_t CoreOemConfigHandler(MsgMessageO* message, void*) {
    ModuleTrace(336, 0, TRACE_NORMAL, "Got CORE_PLG_GET_OEM_CONFIG_MSG");
    hv::ScopedObject<ListO> oem(loadOem("Loading stanza list from '%s'"));
    if (oem.p == nullptr)
        ModuleTrace(337, 0, TRACE_ALWAYS, "Failed to load stanza list");
    MsgSendReply(message, CORE_PLG_OEM_CONFIG_MSG, oem.p);
    return eMsgWaitResultHandled;
}

int32_t CoreGetFileHandler(MsgMessageO* message, void*) {
    ModuleTrace(340, 0, TRACE_NORMAL, "Got a CORE_PLG_GET_HALVOREN_FILE_MSG");
    bool sent = false;
    const char* path = ObjCheckType(message->body, OBJ_STRING_MAGIC) ? ObjGetString(message->body) : nullptr;
    if (path == nullptr) {
        ModuleTrace(341, 0, TRACE_ALWAYS, "Got munged file request");
    } else {
        ModuleTrace(342, 0, TRACE_NORMAL, "Asked to retrieve file '%s'", path);
        int fd = openUnderHome(path);
        struct stat st;
        std::string bytes;
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > INT32_MAX) {
            ModuleTrace(346, 0, TRACE_ALWAYS, "File of %lld bytes is too large to send",
                        (long long)st.st_size);
        } else if (fd < 0 || fstat(fd, &st) != 0) {
            ModuleTrace(343, 0, TRACE_ALWAYS, "Failed to open file (%s)",
                        fd < 0 ? "refused or not found" : strerror(errno));
        } else if (readWhole(fd, st.st_size, &bytes)) {
            ModuleTrace(344, 0, TRACE_NORMAL, "Read '%ld' bytes of file", long(bytes.size()));
            hv::ScopedObject<ObjDataFieldO> data(ObjDataFieldNew(bytes.data(), int32_t(bytes.size())));
            sent = data.p != nullptr && MsgSendReply(message, CORE_PLG_HALVOREN_FILE_REPLY_MSG, data.p) == 1;
        }
        if (fd >= 0)
            close(fd);
    }
    if (!sent) {
        ModuleTrace(345, 0, TRACE_ALWAYS, "GetFile request failed");
        MsgSendReply(message, CORE_PLG_HALVOREN_FILE_REPLY_MSG, nullptr);
    }
    return eMsgWaitResultHandled;
}

} // extern "C"
