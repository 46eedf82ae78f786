/*
 * NAME
 *      guipit - the GUI's cache of each server's plug-in information table
 *
 * DESCRIPTION
 *      The cache lives below the home's gui/CachedPits; each server's directory is named by
 *      the server, which comes from a message, so the name is checked as a machine name
 *      before it becomes part of a path. Help and locale files name their directories by
 *      component lists that a server sends: each component must be a leaf name, and the
 *      directory made from them must resolve below the home's help or locale directory
 *      before a byte is written.
 *
 *      A half-written cache is removed again, so a lookup reports failure rather than
 *      reading rules of one version with icons of another.
 */
#include "gui/guipit.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgpackage.h"
#include "plugin/plgpath.h"
#include "plugin/plgpit.h"

// Stores the rule tables that servers send and answers the GUI's questions from them: which
// methods a selection offers, which one is the default, and which icon a node gets. PitUpdate
// unpacks a received table into three files per server, PitMethods, PitIcons and TimeStamp, and
// passes a remote server's icon rules on to the local table. The lookups read those files back, so
// they depend on an earlier update for the same server. Method lookups share readRules for loading
// and qualifying for matching against the selected nodes. Icon lookups keep one server's rules in
// memory and use the TimeStamp value to decide when to reload them.
HV_TRACE_MODULE("GUIPIT")

namespace {

using hv::ScopedObject;

// An empty result means the name was refused or the home is unknown, and callers must test for it
// before appending a file name. The path is only composed here; whether the directory exists is
// for isDirectory or makeDirs to settle.
std::string serverDir(const char* server) {
    const std::string home = hv::HomeDir();
    if (home.empty() || server == nullptr || !PitClientNameIsSafe(server))
        return "";
    return home + "/gui/CachedPits/" + server;
}

/* cachePath - gui/CachedPits/<server>/<file> below the home, or "" for an unsafe name */
std::string cachePath(const char* server, const char* file) {
    // Passing the empty string on matters: appending to it would turn a refused name into
    // "/TimeStamp", a path at the root of the file system.
    const std::string dir = serverDir(server);
    return dir.empty() ? "" : dir + "/" + file;
}

// The empty path that serverDir returns for a refused name counts as no directory, so callers can
// pass its result straight in.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* makeDirs - base/<parts...>, each part a leaf name, created level by level; the result
 * must resolve below base. traceEach names each level created. */
std::string makeDirs(const std::string& base, const std::vector<std::string>& parts, const char* traceEach) {
    // mkdir creates a single level, so the parent of base must already exist. EEXIST is the normal
    // case after the first call.
    if (mkdir(base.c_str(), 0755) != 0 && errno != EEXIST)
        return "";
    std::string path = base;
    for (const std::string& part : parts) {
        if (!PlgInstallLeafNameIsSafe(part.c_str()))
            return "";
        path += "/" + part;
        if (!isDirectory(path)) {
            // The directory may appear between the test above and this call, for instance when
            // another process creates it, so EEXIST is accepted here too.
            if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
                return "";
            if (traceEach != nullptr)
                ModuleTrace(1, 0, TRACE_LIBVERBOSE, traceEach, path.c_str());
        }
    }
    char resolvedBase[PATH_MAX];
    char resolved[PATH_MAX];
    // realpath resolves symbolic links and needs an existing path, which is why this comparison
    // can only follow the loop that creates the levels.
    if (realpath(base.c_str(), resolvedBase) == nullptr || realpath(path.c_str(), resolved) == nullptr)
        return "";
    const size_t n = strlen(resolvedBase);
    // A matching prefix alone is not enough: with base /h/help, the path /h/help2/x shares all its
    // characters, but the one at position n is '2', so it is refused. Only the base itself or
    // something after a '/' passes.
    if (strncmp(resolved, resolvedBase, n) != 0 || (resolved[n] != '\0' && resolved[n] != '/'))
        return "";
    // The unresolved path is returned, so later file names are appended to the spelling the caller
    // used. With no parts this is base itself.
    return path;
}

// The longest 64-bit value takes 20 characters with its sign, so with the newline and the
// terminator the text fits the 32 bytes and n is the true length.
bool writeVersion(const std::string& path, long version) {
    char line[32];
    const int n = snprintf(line, sizeof line, "%ld\n", version);
    return PlgInstallSafeWriteBytes(path.c_str(), line, n) == 1;
}

// Leaves *out untouched on failure, which PitGetVersion relies on to report 0 for a missing or
// unreadable stamp.
bool readVersion(const std::string& path, int32_t* out) {
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    long value = 0;
    const bool ok = fscanf(file, "%ld", &value) == 1;
    fclose(file);
    if (ok)
        *out = static_cast<int32_t>(value);
    return ok;
}

/* componentNames - the names of a component list (PATH_COMPONENT or OBJ_STRING items) */
bool componentNames(ListO* list, std::vector<std::string>* names) {
    if (list == nullptr)
        return true;
    if (!ObjCheckType(list, LIST_MAGIC))
        return false;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        if (ObjCheckType(node->item, PATH_COMPONENT_MAGIC) && static_cast<PathComponentO*>(node->item)->name)
            names->push_back(static_cast<PathComponentO*>(node->item)->name);
        else if (ObjCheckType(node->item, OBJ_STRING_MAGIC) && ObjGetString(node->item) != nullptr)
            names->push_back(ObjGetString(node->item));
        else
            return false;
    }
    return true;
}

// Size and pointer come from a received object, so they are checked together: a negative size or a
// missing buffer for a positive size is refused, while size 0 with a null pointer is allowed and
// asks for an empty file.
bool writeFile(const std::string& path, const ObjDataT& data) {
    if (data.size < 0 || (data.size > 0 && data.data == nullptr))
        return false;
    return PlgInstallSafeWriteBytes(path.c_str(), data.data, data.size) == 1;
}

// Callback for ListWalk over the help files of a table. It returns 1 on every path, so a refused
// or unwritten file shows up at most in the trace and does not change what PitUpdate returns.
int32_t writeHelpFile(void* /*cookie*/, ListNodeO* node) {
    if (!ObjCheckType(node->item, HELP_FILE_MAGIC))
        return 1;
    const auto* help = static_cast<HelpFileO*>(node->item);
    std::vector<std::string> parts;
    /* The path a table gives starts at "."; what follows it must stay below help. */
    if (!componentNames(help->directory, &parts) || help->name == nullptr ||
        !PlgInstallLeafNameIsSafe(help->name)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Refused help file '%s'", help->name != nullptr ? help->name : "");
        return 1;
    }
    // makeDirs takes parts relative to its base, so the leading "." is dropped: ".", "a", "b" ends
    // up in help/a/b. Only the first part gets this treatment; a later "." goes through the leaf
    // name check.
    if (!parts.empty() && parts.front() == ".")
        parts.erase(parts.begin());
    const std::string dir = makeDirs(hv::HomeDir() + "/help", parts, nullptr);
    if (dir.empty()) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Refused help file '%s'", help->name);
        return 1;
    }
    if (writeFile(dir + "/" + help->name, help->data))
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Got help file '%s' in '%s'", help->name, dir.c_str());
    return 1;
}

/* mergeIconRules - the remote table's icon rules into the local table, new ones in front */
void mergeIconRules(ListO* remote) {
    const std::string home = hv::HomeDir();
    const std::string local = home + "/pit/IconsAndMethods";
    ScopedObject<PitIconsAndMethodsO> table;
    if (!PlgInstallReadObjectFile(reinterpret_cast<void**>(table.out()), local.c_str(),
                                  PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to read local PIT from '%s'", local.c_str());
        return;
    }
    // The backup is taken after the table has been read and before anything is changed or written,
    // so it is skipped when there is no readable table to alter.
    PitMakeBackup();
    if (table.p->iconRules == nullptr)
        ListCreateFromPool(&table.p->iconRules, PIT_ICON_RULE_MAGIC, MemGetDefaultPoolId());
    for (ListNodeO* node = ObjCheckType(remote, LIST_MAGIC) ? remote->first : nullptr; node != nullptr;
         node = node->next) {
        if (!ObjCheckType(node->item, PIT_ICON_RULE_MAGIC))
            continue;
        const auto* rule = static_cast<PitIconRuleO*>(node->item);
        bool present = false;
        // The whole values array is compared, result included, so a rule with the same conditions
        // but another icon counts as new. Rules added earlier in this loop are searched too, which
        // keeps a duplicate within the remote list from being added twice.
        for (ListNodeO* at = table.p->iconRules->first; at != nullptr && !present; at = at->next)
            present =
                ObjCheckType(at->item, PIT_ICON_RULE_MAGIC) &&
                memcmp(static_cast<PitIconRuleO*>(at->item)->values, rule->values, sizeof rule->values) == 0;
        if (!present)
            ListAddFirstItem(table.p->iconRules, node->item);
    }
    // The version is set even when no rule was new. The same number goes into the table and into
    // pit/version, and the latter is written only after the table itself was stored.
    table.p->version = static_cast<int32_t>(time(nullptr));
    /* Written as ".new" and renamed over the old files: the machine keeps a table throughout. */
    if (PlgInstallSafeWriteObject(local.c_str(), table.p) == 1 &&
        writeVersion(home + "/pit/version", table.p->version))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Local Pit updated with remote icon rules");
    else
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to update local pit with remote icon rules");
}

/* The selection as the rules see it. */
struct Selected {
    int32_t type, status, open, ticked, inSelection;
};

// Items of another type, or without tree data, are left out rather than failing the call. The
// result can therefore be shorter than the list, and rules are measured against the nodes kept
// here.
std::vector<Selected> selection(ListO* selected) {
    std::vector<Selected> nodes;
    for (ListNodeO* node = selected != nullptr ? selected->first : nullptr; node != nullptr;
         node = node->next) {
        if (!ObjCheckType(node->item, GUI_SELECTED_NODE_INFO_MAGIC))
            continue;
        const auto* info = static_cast<GuiSelectedNodeInfoO*>(node->item);
        if (!ObjCheckType(info->data, GUI_TREE_DATA_MAGIC))
            continue;
        nodes.push_back(
            {info->data->view.value, info->data->integer, info->open, info->data->flag2, info->data->flag1});
    }
    return nodes;
}

// Evaluates the condition field of a rule. -1 accepts any node, 0 and 1 ask for unticked and
// ticked, 2 and 3 for inside and outside the selection; an unknown value matches nothing, so such
// a rule never qualifies.
bool tickPasses(int32_t test, const Selected& node) {
    switch (test) {
    case -1:
        return true;
    case 0:
        return !node.ticked;
    case 1:
        return node.ticked;
    case 2:
        return node.inSelection;
    case 3:
        return !node.inSelection;
    default:
        return false;
    }
}

// -1 is a wildcard on the rule's side only. A node value of -1 gets no special treatment: it
// matches a rule of -1 and no other.
bool anyOr(int32_t rule, int32_t value) {
    return rule == -1 || rule == value;
}

// Null and empty compare equal, so rules that lack a service name can be paired with rules whose
// name is empty.
bool sameText(const char* a, const char* b) {
    return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

/* qualifying - the rules of one pass that qualify fully, in order */
std::vector<PitMethodRuleExtO*> qualifying(ListO* rules, bool defaultPass, int32_t contextType,
                                           const std::vector<Selected>& nodes, int32_t several) {
    struct Partial {
        PitMethodRuleExtO* rule;
        size_t count;
        bool done;
    };
    std::vector<PitMethodRuleExtO*> full;
    std::vector<Partial> partials;
    for (ListNodeO* node = rules->first; node != nullptr; node = node->next) {
        if (defaultPass && !full.empty())
            break;
        if (!ObjCheckType(node->item, PIT_METHOD_RULE_EXT_MAGIC))
            continue;
        auto* rule = static_cast<PitMethodRuleExtO*>(node->item);
        // When several is 1, only rules with bit 2 of their flags set take part. Bit 1 is
        // independent of this and later becomes the method's confirm setting.
        if (!anyOr(rule->nodeType, contextType) || (several == 1 && (rule->flags & 2) == 0))
            continue;
        const bool isDefault = rule->label != nullptr && strcmp(rule->label, "Default") == 0;
        // The default pass drops every rule not labelled "Default"; the ordinary pass drops those
        // and the unlabelled ones. The label is compared before translation, so this works in any
        // language.
        if (defaultPass ? !isDefault : (rule->label == nullptr || isDefault))
            continue;
        size_t count = 0;
        for (const Selected& s : nodes)
            if (anyOr(rule->qualifier1, s.type) && anyOr(rule->qualifier2, s.status) &&
                anyOr(rule->qualifier3, s.open) && tickPasses(rule->condition, s))
                ++count;
        // This test has to come before the comparison with nodes.size(): for an empty selection
        // both numbers are 0, and every rule would otherwise qualify.
        if (count == 0)
            continue;
        if (count == nodes.size()) {
            full.push_back(rule);
            continue;
        }
        // Rules that cover part of the selection are grouped by action and service. The first rule
        // of a group stands for all of it, so its label, texts and flags are the ones the method
        // gets, and done keeps the group from being listed twice.
        Partial* candidate = nullptr;
        for (Partial& p : partials)
            if (p.rule->action == rule->action && sameText(p.rule->service, rule->service))
                candidate = &p;
        if (candidate == nullptr) {
            partials.push_back({rule, count, false});
        } else if (!candidate->done) {
            if (candidate->count + 1 >= nodes.size()) {
                candidate->done = true;
                full.push_back(candidate->rule);
            } else {
                ++candidate->count;
            }
        }
    }
    return full;
}

// Builds a method with its address, or returns null when either object cannot be created. Name and
// service may be null and become empty strings; server gets no such substitute, and the callers
// reach this point only after readRules has accepted it.
PitMethodO* newMethod(const char* name, const char* server, const char* service, int32_t interfaceType,
                      int32_t methodId) {
    ScopedObject<PitMethodO> method;
    ScopedObject<ProcAddressO> address;
    if (!ObjCreate(method.out(), PitMethodO, PIT_METHOD_MAGIC, PIT_METHOD_FORMAT, MemGetDefaultPoolId()) ||
        !ObjCreate(address.out(), ProcAddressO, PROC_ADDRESS_MAGIC, PROC_ADDRESS_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    method.p->name = StrDuplicateIntoPool(name != nullptr ? name : "", MemGetDefaultPoolId());
    address.p->machineName = StrDuplicateIntoPool(server, MemGetDefaultPoolId());
    address.p->serviceName = StrDuplicateIntoPool(service != nullptr ? service : "", MemGetDefaultPoolId());
    address.p->interfaceType = interfaceType;
    // The address moves into the method before the method itself is handed to the caller, who then
    // owns both through the one pointer.
    method.p->address = address.take();
    method.p->methodId = methodId;
    return method.take();
}

// Falls back to the label as it stands in the rule when no translation is returned, and to an
// empty string when there is no label either. The text is copied before the buffer is freed.
std::string resolved(const char* label, const char* server) {
    char* text = LocaleResolveStringWithId(label, server);
    std::string name = text != nullptr ? text : (label != nullptr ? label : "");
    MemFree(&text);
    return name;
}

/* readRules - 0 and the rules; 2 without a cache directory, 1 when they cannot be read */
int32_t readRules(ListO** rules, const char* server) {
    const std::string dir = serverDir(server);
    if (!isDirectory(dir))
        return 2;
    if (!PlgInstallReadObjectFile(reinterpret_cast<void**>(rules), (dir + "/PitMethods").c_str(), LIST_MAGIC,
                                  LIST_FORMAT))
        return 1;
    return 0;
}

/* The icon rules of the last server asked, for the version they were loaded for. */
struct IconCache {
    std::string server;
    int32_t version = -1;
    ListO* rules = nullptr;
};

IconCache& iconCache() {
    static IconCache cache;
    return cache;
}

} // namespace

extern "C" {

// Returns 1 only when the cache files were stored. Icons and help files are still written when
// that failed, and their own failures do not affect the result.
int32_t PitUpdate(const char* server, void* raw) {
    const std::string dir = serverDir(server);
    if (dir.empty() || !ObjCheckType(raw, RAW_PIT_FILE_MAGIC))
        return 0;
    const std::string home = hv::HomeDir();
    if (makeDirs(home + "/gui", {"CachedPits", server}, nullptr).empty())
        return 0;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Update pit for '%s'", server);
    const auto* file = static_cast<RawPitFileO*>(raw);
    ScopedObject<PitIconsAndMethodsO> table;
    // The bytes come from a message, so nothing is taken from the table until it has been rebuilt
    // as the expected type and its shape has been checked.
    if (file->data.data == nullptr || file->data.size <= 0 ||
        !ObjReconstructObjectFromMemory(reinterpret_cast<void**>(table.out()), file->data.data,
                                        file->data.size, PIT_ICONS_AND_METHODS_MAGIC) ||
        !PlgInstallHasShape(table.p, PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT))
        return 0;
    // Must precede the writes: the lookups accept only PIT_METHOD_RULE_EXT_MAGIC items and skip
    // any others in PitMethods.
    PitConvertMethodsToNewFormat(&table.p->methodRules);
    int32_t version = 0;
    // TimeStamp is written last, so a new version is recorded only once both rule files are
    // stored. If the stamp cannot be written but already holds this version, the cache is still
    // consistent and counts as written.
    const bool written =
        PlgInstallSafeWriteObject((dir + "/PitMethods").c_str(), table.p->methodRules) == 1 &&
        PlgInstallSafeWriteObject((dir + "/PitIcons").c_str(), table.p->iconRules) == 1 &&
        (writeVersion(dir + "/TimeStamp", table.p->version) ||
         (readVersion(dir + "/TimeStamp", &version) && version == table.p->version));
    if (!written) {
        // Removing the stamp as well makes PitGetVersion report 0 for this server instead of the
        // version that was being replaced.
        for (const char* name : {"TimeStamp", "PitIcons", "PitMethods"})
            unlink((dir + "/" + name).c_str());
    } else if (strcmp(server, SysLocalMachineName()) != 0) {
        mergeIconRules(table.p->iconRules);
    }
    char* icons = nullptr;
    if (PitGetIconsPath(&icons) && ObjCheckType(table.p->icons, LIST_MAGIC))
        ListWalk(table.p->icons, PitWriteIcon, icons);
    MemFree(&icons);
    if (ObjCheckType(table.p->helpFiles, LIST_MAGIC))
        ListWalk(table.p->helpFiles, writeHelpFile, nullptr);
    return written ? 1 : 0;
}

// Reports 0 in *out whenever it fails, so callers such as PitGetIconId can ignore the return value
// and treat 0 as no known version.
int32_t PitGetVersion(int32_t* out, const char* server) {
    if (out == nullptr)
        return 0;
    *out = 0;
    const std::string path = cachePath(server, "TimeStamp");
    return !path.empty() && readVersion(path, out) ? 1 : 0;
}

// Returns 0 with a list, which may be empty, or the status of readRules. An empty or unusable
// selection is not an error: it gives an empty list. *out is set only on success.
int32_t PitGetMethods(ListO** out, const char* server, int32_t contextType, ListO* selected, int32_t several,
                      int32_t interfaceType) {
    if (out == nullptr)
        return 1;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "PitGetMethods, getting methods from machine %s",
                server != nullptr ? server : "");
    ScopedObject<ListO> rules;
    if (const int32_t status = readRules(rules.out(), server); status != 0)
        return status;
    // Every interface type other than 5 is treated as 1, here and in PitGetDefaultMethod.
    const int32_t type = interfaceType == 5 ? 5 : 1;
    ScopedObject<ListO> methods;
    if (!ListCreateFromPool(methods.out(), PIT_METHOD_MAGIC, MemGetDefaultPoolId()))
        return 1;
    const std::vector<Selected> nodes =
        ObjCheckType(selected, LIST_MAGIC) ? selection(selected) : std::vector<Selected>{};
    if (!nodes.empty()) {
        // The default rule is not listed itself. It only names an action and service; the ordinary
        // rule with the same pair is moved to the front of the menu.
        const std::vector<PitMethodRuleExtO*> defaults =
            qualifying(rules.p, true, contextType, nodes, several);
        const PitMethodRuleExtO* byDefault = defaults.empty() ? nullptr : defaults.front();
        std::vector<std::string> names;
        bool described = false;
        for (PitMethodRuleExtO* rule : qualifying(rules.p, false, contextType, nodes, several)) {
            const std::string name = resolved(rule->label, server);
            // Duplicates are judged by the translated name, so two labels that resolve to the same
            // text give one entry, and the earlier rule wins.
            if (std::find(names.begin(), names.end(), name) != names.end())
                continue;
            names.push_back(name);
            ScopedObject<PitMethodO> method(
                newMethod(name.c_str(), server, rule->service, type, rule->action));
            if (method.p == nullptr)
                return 1;
            method.p->description =
                rule->text1 != nullptr ? StrDuplicateIntoPool(rule->text1, MemGetDefaultPoolId()) : nullptr;
            method.p->helpFile =
                rule->text2 != nullptr ? StrDuplicateIntoPool(rule->text2, MemGetDefaultPoolId()) : nullptr;
            method.p->confirm = (rule->flags & 1) != 0;
            described = described || (rule->text1 != nullptr && *rule->text1 != '\0');
            if (byDefault != nullptr && byDefault->action == rule->action &&
                sameText(byDefault->service, rule->service)) {
                ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Add default method %s", name.c_str());
                ListAddFirstItem(methods.p, method.p);
            } else {
                ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Add method %s", name.c_str());
                ListAddLastItem(methods.p, method.p);
            }
        }
        for (ListNodeO* node = methods.p->first; node != nullptr;) {
            // The successor is fetched first because the node may be removed before the loop
            // advances.
            ListNodeO* next = node->next;
            const auto* method = static_cast<PitMethodO*>(node->item);
            // Drops action 58 only when it belongs to the GUI service, in any letter case; the
            // same number under another service stays. This runs before Help is appended.
            if (method->methodId == 58 && method->address != nullptr &&
                method->address->serviceName != nullptr &&
                strcasecmp(method->address->serviceName, "GUI") == 0) {
                ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Removing pit method %s", method->name);
                ListRemoveItem(node);
            }
            node = next;
        }
        // Help is offered only if at least one listed rule has a non-empty description. It comes
        // after the removal loop and so stays the last entry.
        if (described) {
            ScopedObject<PitMethodO> help(
                newMethod(LocaleGetStaticString("Help", 798), server, "GUI", type, 13));
            if (help.p == nullptr)
                return 1;
            ListAddLastItem(methods.p, help.p);
        }
    }
    *out = methods.take();
    return 0;
}

// Shares loading and matching with PitGetMethods but needs no ordinary rule for the same action.
// Status 4 means the rules were read but no default applies, which also covers an empty selection;
// 1 and 2 are failures.
int32_t PitGetDefaultMethod(PitMethodO** out, const char* server, int32_t contextType, ListO* selected,
                            int32_t several, int32_t interfaceType) {
    if (out == nullptr)
        return 1;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "PitGetDefaultMethod, Update pit for %s\n",
                server != nullptr ? server : "");
    ScopedObject<ListO> rules;
    if (const int32_t status = readRules(rules.out(), server); status != 0)
        return status;
    const std::vector<Selected> nodes =
        ObjCheckType(selected, LIST_MAGIC) ? selection(selected) : std::vector<Selected>{};
    const std::vector<PitMethodRuleExtO*> defaults =
        nodes.empty() ? std::vector<PitMethodRuleExtO*>{}
                      : qualifying(rules.p, true, contextType, nodes, several);
    if (defaults.empty())
        return 4;
    const PitMethodRuleExtO* rule = defaults.front();
    PitMethodO* method = newMethod(resolved(rule->label, server).c_str(), server, rule->service,
                                   interfaceType == 5 ? 5 : 1, rule->action);
    if (method == nullptr)
        return 1;
    method->confirm = (rule->flags & 1) != 0;
    *out = method;
    return 0;
}

// Returns 0 with the icon, 1 when no rule matches, and 2 for null arguments or when no rules could
// be loaded. *out is written only for 0.
int32_t PitGetIconId(int32_t* out, const char* server, int32_t nodeType, int32_t q1, int32_t q2, int32_t q3) {
    if (out == nullptr || server == nullptr)
        return 2;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "PitGetIconId for machine %s, nodetype %ld", server,
                static_cast<long>(nodeType));
    int32_t version = 0;
    PitGetVersion(&version, server);
    IconCache& cache = iconCache();
    // The stamp is read on each call, but the rules are reloaded only when the server or version
    // differs. Whatever changes PitIcons must therefore change TimeStamp too, or the old rules
    // stay in use.
    if (cache.server != server || cache.version != version) {
        ObjRelease(&cache.rules);
        cache.server = server;
        // Stays -1 if the load below fails. A missing stamp reads as 0, which differs from -1, so
        // the next call tries again instead of remembering the failure.
        cache.version = -1;
        const std::string dir = serverDir(server);
        if (isDirectory(dir)) {
            const std::string path = dir + "/PitIcons";
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Icons file is %s", path.c_str());
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "reload icons file");
            if (PlgInstallReadObjectFile(reinterpret_cast<void**>(&cache.rules), path.c_str(), LIST_MAGIC,
                                         LIST_FORMAT))
                cache.version = version;
        }
    }
    if (cache.rules == nullptr)
        return 2;
    for (ListNodeO* node = cache.rules->first; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, PIT_ICON_RULE_MAGIC))
            continue;
        const int32_t* v = static_cast<PitIconRuleO*>(node->item)->values;
        // The first match wins, so specific rules must stand before wildcards. With values 5, -1,
        // -1, -1, 120 any node of type 5 gets icon 120, whatever its three qualifiers are.
        if (anyOr(v[0], nodeType) && anyOr(v[1], q1) && anyOr(v[2], q2) && anyOr(v[3], q3)) {
            *out = v[4];
            return 0;
        }
    }
    return 1;
}

// Only composes the name, for example 120.bmp in the icons directory for id 120; it does not check
// that the file exists.
int32_t PitGetIconName(char** out, int32_t iconId) {
    char* dir = nullptr;
    if (out == nullptr || !PitGetIconsPath(&dir))
        return 0;
    const std::string path = std::string(dir) + "/" + std::to_string(static_cast<long>(iconId)) + ".bmp";
    MemFree(&dir);
    *out = StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

// Returns 1 with both strings when the method asks for confirmation. On 0 with valid pointers
// *text is null, but *title keeps its old value, so callers should go by the return value.
int32_t PitMethodConfirmMessage(char** text, char** title, PitMethodO* method) {
    if (text == nullptr || title == nullptr)
        return 0;
    *text = nullptr;
    if (!ObjCheckType(method, PIT_METHOD_MAGIC) || !method->confirm)
        return 0;
    std::string name = method->name != nullptr ? method->name : "";
    for (char& c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const std::string quoted = "\"" + name + "\"";
    *title = StrDuplicateIntoPool((std::string(LocaleGetStaticString("Confirm ", 801)) + quoted +
                                   LocaleGetStaticString(" operation", 802))
                                      .c_str(),
                                  MemGetDefaultPoolId());
    *text = StrDuplicateIntoPool(
        (std::string(LocaleGetStaticString("Are you sure you wish to perform the method ", 799)) + quoted +
         LocaleGetStaticString(" on the selected item(s)?", 6275))
            .c_str(),
        MemGetDefaultPoolId());
    return 1;
}

// Returns 0 for a bad list or when a file could not be written. Refused and ignored files are
// skipped without affecting the result, and one failed write does not stop the remaining files.
int32_t PitUpdateLocaleFiles(const char* server, ListO* files) {
    if (!ObjCheckType(files, LIST_MAGIC))
        return 0;
    int32_t count = 0;
    ListGetItemCount(files, &count);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Received %ld locale files", static_cast<long>(count));
    int32_t version = 0;
    // Files are taken only from servers above version 7039. An unknown version is handled like an
    // old one, and both return 1 because ignoring the files is not a failure.
    if (server == nullptr || !MachInfoGetHVVersion(&version, server) || version <= 7039) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Ignore locale files from '%s', version %ld",
                    server != nullptr ? server : "", static_cast<long>(version));
        return 1;
    }
    ScopedObject<ListO> plugins;
    PitGetPluginList(plugins.out());
    int32_t result = 1;
    for (ListNodeO* node = files->first; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, HELP_FILE_MAGIC))
            continue;
        const auto* file = static_cast<HelpFileO*>(node->item);
        std::vector<std::string> parts;
        if (!componentNames(file->directory, &parts))
            continue;
        // Used for trace messages only; the directory itself is built by makeDirs from the
        // separate parts.
        std::string joined;
        for (const std::string& part : parts)
            joined += (joined.empty() ? "" : "/") + part;
        // Tests for a first part that begins with a dot, not just for "." alone. Such a part is
        // removed, so ".", "en" leads to locale/en, while a lone "." names no directory and is
        // skipped.
        if (!parts.empty() && parts.front().rfind(".", 0) == 0) {
            /* A path from "." names its directories after the first separator. */
            if (parts.size() < 2) {
                ModuleTrace(1, 0, TRACE_LIBNORMAL, "Garbage dir received '%s'", joined.c_str());
                continue;
            }
            parts.erase(parts.begin());
        }
        const std::string dir = makeDirs(hv::HomeDir() + "/locale", parts, "Create locale dir '%s'");
        const char* name = file->name != nullptr ? file->name : "";
        if (dir.empty() || !PlgInstallLeafNameIsSafe(name)) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Refused locale file '%s' in '%s'", name, joined.c_str());
            continue;
        }
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Got locale file '%s'", name);
        const size_t length = strlen(name);
        const size_t prefix = strncasecmp(name, "locale", 6) == 0 ? 6
                              : strncasecmp(name, "logs", 4) == 0 ? 4
                                                                  : 0;
        // The name must be long enough for prefix and ".ctl" without overlap. That also keeps the
        // subtraction below from wrapping, since length is unsigned.
        if (prefix == 0 || length < prefix + 4 || strcasecmp(name + length - 4, ".ctl") != 0) {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Ignore unexpected locale file '%s'", name);
            continue;
        }
        // For locale12.ctl the prefix is 6 and the length 12, so this is the 2 characters "12",
        // and the plug-in looked up is 12000. logs34.ctl gives 34000 in the same way.
        const std::string number(name + prefix, length - prefix - 4);
        char* end = nullptr;
        const long id = strtol(number.c_str(), &end, 10);
        // Only a purely numeric part is matched against installed plug-ins, whose own files then
        // take precedence. With locale.ctl the number is empty and the file is written without
        // this check, as it is when no plug-in list is available.
        if (!number.empty() && end != nullptr && *end == '\0' && plugins.p != nullptr &&
            PitPluginInstalled(plugins.p, static_cast<int32_t>(id * 1000), nullptr, nullptr)) {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Server has own install of plugin id %ld. Ignoring '%s'", id,
                        name);
            continue;
        }
        const std::string path = dir + "/" + name;
        if (!writeFile(path, file->data)) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create '%s'", path.c_str());
            result = 0;
        }
    }
    return result;
}

// Tells whether the cached method rules of a server mention a node type. An unreadable cache gives
// the same 0 as a type that is not mentioned.
int32_t GuiPitHasClientPlugin(const char* server, int32_t nodeType) {
    const std::string path = cachePath(server, "PitMethods");
    if (path.empty()) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Faile to get pit path for plugin id check on '%s'",
                    server != nullptr ? server : "");
        return 0;
    }
    hv::ScopedObject<ListO> rules;
    if (!PlgInstallReadObjectFile(reinterpret_cast<void**>(rules.out()), path.c_str(), LIST_MAGIC,
                                  LIST_FORMAT)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to reconstruct PIT for plugin id check on '%s'", server);
        return 0;
    }
    for (ListNodeO* node = rules.p->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, PIT_METHOD_RULE_EXT_MAGIC) &&
            static_cast<PitMethodRuleExtO*>(node->item)->qualifier1 == nodeType)
            return 1;
    return 0;
}

} // extern "C"
