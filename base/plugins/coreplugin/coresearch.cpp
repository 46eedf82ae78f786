/*
 * NAME
 *      coresearch - restore search over the backup indexes of this server
 *
 * SYNOPSIS
 *      int32_t CoreRestoreSearchHandler(MsgMessageO* message, void* cookie);
 *      int32_t CoreBackupFilterReplyHandler(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      A search (CORE_PLG_RESTORE_SEARCH_MSG, 2138) compiles its pattern once, asks the local
 *      media manager (6226) to write the backups of the selection into a result file of this
 *      machine's temporary directory, and answers when the media manager's reply (6227)
 *      comes: every backup's index is walked once, entry by entry, holding only the path of
 *      the current entry, and the tree of client, plug-in, backup and match nodes goes to
 *      the search's sender (2151), or an error screen (1717). The cap limits the nodes sent,
 *      not the count, so the warning tells the whole number of matches.
 *
 *      Only the reply that names the result file this process made is read, and that file is
 *      deleted after reading whatever the outcome: a path from a message is never opened or
 *      removed on its word. A backup whose client the user may not see (the auditor's client
 *      filter with the kept authorisation; none for a request that did not come over that
 *      channel) is passed over like an unreadable one, as the restore browse hides it.
 *
 * RESULT FILE (written by the media manager)
 *      OFFSET  SIZE  CONTENT
 *      0       4     N, little-endian: the size of the record's object
 *      4       N     a serialised MEDMGR_BACKUP_FILTER {backup record, index file path}
 *      N + 4   ...   the next record, to the end of the file
 *
 * DIAGNOSTICS
 *      Traced under "COREPLG".
 */
#include <regex.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "coreplg.h"
#include "core/cfg.h"
#include "core/filetmp.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/tree.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "messages/coreplg.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/backindx.h"
#include "plugin/backindxmap.h"
#include "plugin/backindxread.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

HV_TRACE_MODULE("COREPLG")

namespace {

constexpr int32_t kMediaManager = 4;
constexpr int32_t kDefaultMaximum = 5000;
constexpr size_t kPathRoom = 16384;
constexpr int32_t kBackupNodeType = PLG_BACKUP_NODE_TYPE;

/* The search in hand: from the request to the media manager's reply. */
struct Search {
    regex_t expression{};
    bool compiled = false;
    long count = 0;
    long maximum = kDefaultMaximum;
    std::string resultPath;              /* the file asked of the media manager; "" none */
    MsgAddressO* sender = nullptr;       /* the search request's sender */
    bool authorised = false;             /* the request came over the channel of the logon */
    std::map<std::string, bool> clients; /* the auditor's answer per client, lower case */
    std::set<std::string> replaced;      /* result files of searches a later one replaced */
};

Search gSearch;

/* One index entry on the path to the current entry. */
struct Component {
    std::string name;
    int32_t type;
    int32_t before, after; /* delimiter rule numbers, from 1; 0 none */
    int32_t encoding;
    std::string display; /* "" none */
};

struct Rule {
    std::string text;
    bool last, others;
};

char* dup(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

/* buildMessageScreen - a disposable screen: the text in an "Error:" box and an OK that closes */
PlgScreenO* buildMessageScreen(const char* text) {
    PlgScreenO* screen = nullptr;
    if (!PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY))
        return nullptr;
    int32_t box = -1, ok = -1;
    if (!PlgCreateGroupBox(screen, &box, 0, CoreText("Error:", 2738)) ||
        !PlgCreateLabel(screen, nullptr, box, text) ||
        !PlgCreatePushButton(screen, &ok, 0, CoreText("OK", 2739)) ||
        !PlgAddAction(screen, ok, 0, PLG_ACTION_CLOSE)) {
        ObjRelease(&screen);
        return nullptr;
    }
    return screen;
}

/* sendErrorScreen - the text as an error screen to the address */
void sendErrorScreen(MsgAddressO* to, const char* text) {
    hv::ScopedObject<PlgScreenO> screen(buildMessageScreen(text));
    if (screen.p == nullptr) {
        ModuleTrace(200, 0, TRACE_ALWAYS, "Failed to build error box screen");
        return;
    }
    if (to != nullptr)
        MsgSendObject(to, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
    ModuleTrace(201, 0, TRACE_NORMAL, "Sent error screen to gui");
}

void endSearch() {
    if (gSearch.compiled)
        regfree(&gSearch.expression);
    gSearch.compiled = false;
    gSearch.resultPath.clear();
    gSearch.clients.clear();
    ObjRelease(&gSearch.sender);
}

/* compile - the request's pattern as this search's expression */
bool compile(const CoreRestoreSearchO* request) {
    std::string expression;
    if (request->regExp) {
        expression = request->pattern;
    } else {
        char* built = nullptr;
        if (!StrBuildRegExpLiteral(&built, request->pattern, 1) || built == nullptr)
            return false;
        expression = built;
        MemFree(&built);
        ModuleTrace(202, 0, TRACE_NORMAL, "RegEx search pattern: '%s'", expression.c_str());
    }
    int flags = REG_EXTENDED | REG_NOSUB | (request->ignoreCase ? REG_ICASE : 0);
    if (regcomp(&gSearch.expression, expression.c_str(), flags) != 0)
        return false;
    gSearch.compiled = true;
    return true;
}

/* askMediaManager - the filter request for the selection, its result file a new temporary path */
bool askMediaManager(const CoreRestoreSearchO* request) {
    hv::ScopedObject<MedMgrBackupFilterRequestO> filter;
    char* path = nullptr;
    if (!FileTmpCreateUniquePath(&path, ProcGetId()) || path == nullptr)
        return false;
    gSearch.resultPath = path;
    if (!ObjCreate(filter.out(), MedMgrBackupFilterRequestO, MEDMGR_BACKUP_FILTER_REQUEST_MAGIC,
                   MEDMGR_BACKUP_FILTER_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        MemFree(&path);
        return false;
    }
    filter.p->path = path;
    if (ObjCheckType(request->selection, LIST_MAGIC)) {
        ObjIncRefCount(request->selection);
        filter.p->items = static_cast<ListO*>(request->selection);
    }
    filter.p->type = request->viewKind;
    filter.p->dateFrom = request->from;
    filter.p->dateTo = request->to;
    if (gSearch.sender != nullptr) {
        ObjIncRefCount(gSearch.sender);
        filter.p->context = gSearch.sender;
    }
    hv::ScopedObject<MsgAddressO> mediaManager;
    return MsgCreateAddress(mediaManager.out(), CoreLocalName(), kMediaManager) &&
           MsgSendObject(mediaManager.p, MMGR_BACKUP_FILTER_REQUEST_MSG, filter.p) == 1;
}

/* clientAllowed - whether the user may see the client's backups (asked once per client) */
bool clientAllowed(const char* client) {
    std::string key = client != nullptr ? client : "";
    for (char& c : key)
        c = char(tolower(static_cast<unsigned char>(c)));
    auto found = gSearch.clients.find(key);
    if (found != gSearch.clients.end())
        return found->second;
    bool allowed = false;
    CoreState& s = CoreGlobal();
    if (gSearch.authorised && s.authorisation != nullptr) {
        hv::ScopedObject<ListO> names(ListNewFromPool(0, MemGetDefaultPoolId()));
        hv::ScopedObject<ObjStringO> name(ObjStringNew(client != nullptr ? client : ""));
        if (names.p != nullptr && name.p != nullptr && ListAddLastItem(names.p, name.p)) {
            hv::ScopedObject<ListO> kept(
                CoreFilterClients(names.p, s.authorisation, "Bad object in filter client response"));
            int32_t count = 0;
            ListGetItemCount(kept.p, &count);
            allowed = count > 0;
        }
    }
    if (!allowed)
        ModuleTrace(203, 0, TRACE_NORMAL, "Backups of client '%s' not available to the user, skipped",
                    key.c_str());
    gSearch.clients[key] = allowed;
    return allowed;
}

GuiTreeDataO* newNode(int32_t type, const char* name) {
    GuiTreeDataO* node = nullptr;
    if (!ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    node->view.value = type;
    node->view.text = dup(name);
    node->integer = 1;
    node->excluded = 0; /* the fourth flag */
    return node;
}

/* addNode - a new node under the parent (at the top level when it is null), opened */
TreeNodeO* addNode(TreeO* tree, TreeNodeO* parent, GuiTreeDataO* data) {
    if (data == nullptr)
        return nullptr;
    TreeNodeO* added =
        parent == nullptr ? TreeAddRootItem(data, tree) : TreeAddItem(data, parent, TREE_LAST_CHILD);
    ObjRelease(&data);
    if (added != nullptr)
        TreeNodeOpen(added);
    return added;
}

/* findChild - the node among the siblings whose name equals the name, case-insensitive */
TreeNodeO* findChild(TreeNodeO* first, const char* name) {
    for (TreeNodeO* n = first; n != nullptr; n = n->next) {
        const char* text = CoreNodeName(n->object);
        if (text != nullptr && StrCompareNoCase(text, name != nullptr ? name : "") == 0)
            return n;
    }
    return nullptr;
}

/* backupTitle - "JOB[ - TAG] (Saveset N) DATE", at most 1024 bytes */
std::string backupTitle(const MedMgrBackupRecordO* record) {
    char date[128] = "";
    TimeToNiceDateString(date, int32_t(sizeof date), TimeT(record->date));
    std::string tag = record->tag != nullptr && record->tag[0] != 0 ? std::string(" - ") + record->tag : "";
    char title[1024];
    snprintf(title, sizeof title, "%s%s (%s %ld) %s", record->jobName != nullptr ? record->jobName : "(null)",
             tag.c_str(), CoreText("Saveset", 6289), long(record->id), date);
    return title;
}

GuiTreeDataO* backupNode(const MedMgrBackupRecordO* record, const char* indexPath) {
    GuiTreeDataO* node = newNode(kBackupNodeType, backupTitle(record).c_str());
    hv::ScopedObject<BrowseBackupInfoO> info;
    if (node == nullptr || !ObjCreate(info.out(), BrowseBackupInfoO, BROWSE_BACKUP_INFO_MAGIC,
                                      BROWSE_BACKUP_INFO_FORMAT, MemGetDefaultPoolId()))
        return node;
    info.p->backupId = record->backupId;
    info.p->plugin = dup(record->pluginName);
    info.p->text2 = dup(record->client);
    info.p->text3 = dup(indexPath);
    for (auto [to, from] : {std::pair{&info.p->object1, static_cast<void*>(record->streamMap)},
                            std::pair{&info.p->object2, record->optionsScreen}})
        if (from != nullptr) {
            ObjIncRefCount(from);
            *to = from;
        }
    node->object2 = info.take();
    return node;
}

/* appendPiece - the piece after the path, unless it no longer fits its room */
void appendPiece(std::string& path, const std::string& piece) {
    if (path.size() + piece.size() < kPathRoom)
        path += piece;
}

/* matchNode - the node of a match: its names from the path's components and delimiter rules */
GuiTreeDataO* matchNode(const std::vector<Component>& path, const std::vector<Rule>& rules) {
    std::string namePath, displayPath;
    bool utf8 = false;
    auto ruleText = [&](int32_t number, bool last) -> std::string {
        if (number <= 0 || size_t(number) > rules.size())
            return "";
        const Rule& r = rules[size_t(number) - 1];
        return (last ? r.last : r.others) ? r.text : "";
    };
    for (size_t i = 0; i < path.size(); i++) {
        const Component& c = path[i];
        bool last = i + 1 == path.size();
        std::string prefix = ruleText(c.before, last), suffix = ruleText(c.after, last);
        for (const std::string& piece : {prefix, c.name, suffix})
            appendPiece(namePath, piece);
        for (const std::string& piece : {prefix, c.display.empty() ? c.name : c.display, suffix})
            appendPiece(displayPath, piece);
        utf8 = utf8 || c.encoding == 2 || c.encoding == 3;
    }
    const Component& entry = path.back();
    GuiTreeDataO* node = newNode(entry.type, displayPath.c_str());
    if (node == nullptr)
        return nullptr;
    node->flag1 = 1;     /* selectable */
    node->selection = 1; /* ticked */
    StnzT* stanza = nullptr;
    if (StnzCreate(&stanza, nullptr, "Tree Info", 4)) {
        StnzSetKeywordFromBoolean(&stanza, "Disable Parents Peers", 1, 1);
        StnzSetKeywordFromString(&stanza, "Identifier", namePath.c_str(), 1);
        StnzSetKeywordFromString(&stanza, "Label", namePath.c_str(), 1);
        if (utf8)
            StnzSetKeywordFromString(&stanza, "UTF8Display", namePath.c_str(), 1);
        node->view.stanza = stanza;
    }
    ListO* components = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const Component& c : path) {
        PathComponentO* component = nullptr;
        CoreSearchComponentDetailsO* details = nullptr;
        if (components == nullptr || !ObjCreate(&component, PathComponentO, PATH_COMPONENT_MAGIC,
                                                PATH_COMPONENT_FORMAT, MemGetDefaultPoolId()))
            break;
        component->name = dup(c.name.c_str());
        component->type = c.type;
        component->value1 = c.before;
        component->value2 = c.after;
        if (ObjCreate(&details, CoreSearchComponentDetailsO, CORE_SEARCH_COMPONENT_DETAILS_MAGIC,
                      CORE_SEARCH_COMPONENT_DETAILS_FORMAT, MemGetDefaultPoolId())) {
            details->encoding = c.encoding;
            details->displayName = c.display.empty() ? nullptr : dup(c.display.c_str());
            component->object = details;
        }
        ListAddLastItem(components, component);
        ObjRelease(&component);
    }
    node->object2 = components;
    return node;
}

std::vector<Rule> delimiterRules(BackupIndexO* index) {
    std::vector<Rule> rules;
    hv::ScopedObject<ListO> list;
    if (BackupIndexGetDelimiterRules(list.out(), index) && list.p != nullptr)
        for (ListNodeO* n = list.p->first; n != nullptr; n = n->next) {
            auto* r = static_cast<BackupIndexDelimRuleO*>(n->item);
            if (ObjCheckType(r, BACKUP_INDEX_DELIM_RULE_MAGIC))
                rules.push_back({r->delimiter != nullptr ? r->delimiter : "", r->flag1 != 0, r->flag2 != 0});
            else
                rules.push_back({"", false, false});
        }
    ModuleTrace(204, 0, TRACE_NORMAL, "Have '%ld' delimiter rules for index", long(rules.size()));
    return rules;
}

/* walkIndex - every entry of the index matched, the first matches as nodes under the backup's */
void walkIndex(BackupIndexO* index, TreeNodeO* backup, TreeNodeO* plugin) {
    std::vector<Rule> rules = delimiterRules(index);
    std::vector<Component> stack;
    Component current{};
    int32_t depth = 0;
    BackupIndexEntry entry;
    BackupIndexNullEntry(&entry);
    while (BackupIndexReadEntry(index, &entry) == 1) {
        int32_t d = entry.lDepth;
        if (d != 0) {
            Component c{entry.pszName != nullptr ? entry.pszName : "",
                        entry.lType,
                        int32_t(static_cast<unsigned char>(entry.cComponentInfo1)),
                        int32_t(static_cast<unsigned char>(entry.cComponentInfo2)),
                        entry.lPluginByte & 0xff,
                        ""};
            if (d == 1)
                stack.clear();
            else if (d > depth)
                stack.push_back(current);
            else if (d < depth)
                stack.resize(stack.size() > size_t(depth - d) ? stack.size() - size_t(depth - d) : 0);
            current = c;
            depth = d;
            const std::string& matchName = c.display.empty() ? c.name : c.display;
            if (entry.bPluginFlag == 0 &&
                regexec(&gSearch.expression, matchName.c_str(), 0, nullptr, 0) == 0) {
                gSearch.count++;
                if (gSearch.count <= gSearch.maximum) {
                    std::vector<Component> path = stack;
                    path.push_back(c);
                    addNode(TreeFromNode(backup), backup, matchNode(path, rules));
                    TreeNodeOpen(plugin);
                }
            }
        }
        BackupIndexEntryRelease(&entry);
    }
    BackupIndexEntryRelease(&entry);
    ModuleTrace(205, 0, TRACE_NORMAL, "Failed to read any further entries");
}

/* pruneIfEmpty - the node goes when it has no children; whether it went */
bool pruneIfEmpty(TreeNodeO* node) {
    if (node == nullptr || node->firstChild != nullptr)
        return false;
    TreePruneBranch(node);
    return true;
}

/* searchBackup - the matches of one backup's index, under its client and plug-in */
void searchBackup(TreeO* tree, MedMgrBackupRecordO* record, const char* indexPath) {
    ModuleTrace(206, 0, TRACE_NORMAL, "Searching index file: '%s'", indexPath != nullptr ? indexPath : "");
    if (indexPath == nullptr || access(indexPath, F_OK) != 0 || !clientAllowed(record->client))
        return;
    BackupIndexO* index = nullptr;
    if (BackupIndexOpen(&index, indexPath, nullptr) != BACKUP_INDEX_OPEN_OK || index == nullptr) {
        BackupIndexRelease(&index);
        return;
    }
    TreeNodeO* client = findChild(tree->first, record->client);
    if (client == nullptr) {
        GuiTreeDataO* data = newNode(CORE_NODE_CLIENT, record->client);
        if (data != nullptr) {
            data->server = dup(record->server);
            client = addNode(tree, nullptr, data);
        }
    }
    TreeNodeO* plugin = client != nullptr ? findChild(client->firstChild, record->pluginName) : nullptr;
    if (client != nullptr && plugin == nullptr)
        plugin = addNode(tree, client, newNode(record->pluginId, record->pluginName));
    TreeNodeO* backup = plugin != nullptr ? addNode(tree, plugin, backupNode(record, indexPath)) : nullptr;
    if (backup != nullptr) {
        ModuleTrace(207, 0, TRACE_NORMAL, "Setting backup record title to '%s'",
                    CoreNodeName(backup->object));
        walkIndex(index, backup, plugin);
    }
    BackupIndexRelease(&index);
    if (pruneIfEmpty(backup) && pruneIfEmpty(plugin))
        pruneIfEmpty(client);
    else if (backup == nullptr && pruneIfEmpty(plugin))
        pruneIfEmpty(client);
}

/* readResultFile - every backup of the media manager's result file searched into the tree */
void readResultFile(TreeO* tree, const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return;
    ModuleTrace(208, 0, TRACE_NORMAL, "Opened result file ok");
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    long offset = 0;
    while (offset >= 0 && fseek(file, offset, SEEK_SET) == 0) {
        uint8_t head[4];
        if (fread(head, 1, sizeof head, file) != sizeof head) {
            ModuleTrace(209, 0, TRACE_NORMAL, "Hit EOF");
            break;
        }
        uint32_t length = hv::GetLe32(head);
        ModuleTrace(210, 0, TRACE_VERBOSE, "Reconstruct a %ld byte filter object", long(length));
        if (length > uint32_t(size - offset - 4)) {
            ModuleTrace(211, 0, TRACE_ALWAYS, "Unable to seek to next filter object");
            break;
        }
        offset += long(length) + 4;
        std::vector<uint8_t> bytes(length);
        void* object = nullptr;
        if (fread(bytes.data(), 1, length, file) == length &&
            ObjReconstructObjectFromMemory(&object, bytes.data(), int32_t(length),
                                           MEDMGR_BACKUP_FILTER_MAGIC) == 1) {
            auto* filtered = static_cast<MedMgrBackupFilterO*>(object);
            if (ObjCheckType(filtered, MEDMGR_BACKUP_FILTER_MAGIC) &&
                ObjCheckType(filtered->record, MEDMGR_BACKUP_RECORD_MAGIC))
                searchBackup(tree, static_cast<MedMgrBackupRecordO*>(filtered->record), filtered->indexPath);
        }
        ObjRelease(&object);
    }
    fclose(file);
}

/* sendResults - the tree, with the cap's warning as its cookie when matches were left out */
void sendResults(TreeO* tree) {
    if (tree->first == nullptr) {
        sendErrorScreen(gSearch.sender, CoreText("No Matches Found", 2736));
        return;
    }
    if (gSearch.count > gSearch.maximum) {
        char text[512];
        snprintf(text, sizeof text, CoreText("Matched %ld - Only displaying %ld, please refine search", 2735),
                 gSearch.count, gSearch.maximum);
        hv::ScopedObject<PlgScreenO> warning(buildMessageScreen(text));
        if (warning.p == nullptr || !TreeSetCookie(tree, warning.p)) {
            ModuleTrace(212, 0, TRACE_ALWAYS, "Failed to build error screen for search warning");
            return;
        }
    }
    if (gSearch.sender != nullptr)
        MsgSendObject(gSearch.sender, CORE_PLG_RESTORE_SEARCH_REPLY_MSG, tree);
}

} // namespace

extern "C" {

int32_t CoreRestoreSearchHandler(MsgMessageO* message, void*) {
    ModuleTrace(220, 0, TRACE_NORMAL, "Got CORE_PLG_RESTORE_SEARCH_MSG");
    /* The media manager may still write the file of a search this one replaces: it is
     * deleted when its reply comes. */
    if (!gSearch.resultPath.empty())
        gSearch.replaced.insert(gSearch.resultPath);
    endSearch();
    gSearch.count = 0;
    auto* request = static_cast<CoreRestoreSearchO*>(message->body);
    if (!ObjCheckType(request, CORE_RESTORE_SEARCH_MAGIC))
        return eMsgWaitResultHandled;
    ModuleTrace(227, 0, TRACE_NORMAL, "Search for '%s' (ignore case %ld, regular expression %ld) in view %ld",
                request->pattern != nullptr ? request->pattern : "", long(request->ignoreCase),
                long(request->regExp), long(request->viewKind));
    gSearch.authorised = CoreGetAuthCookie(message) == 1;
    MsgGetSource(&gSearch.sender, message);
    if (request->pattern == nullptr || request->pattern[0] == 0) {
        sendErrorScreen(gSearch.sender, CoreText("Please enter a search pattern", 2734));
        endSearch();
        return eMsgWaitResultHandled;
    }
    if (!compile(request)) {
        ModuleTrace(221, 0, TRACE_ALWAYS, "Failed to compile regex");
        sendErrorScreen(gSearch.sender, CoreText("Invalid search pattern", 2733));
        endSearch();
        return eMsgWaitResultHandled;
    }
    ModuleTrace(222, 0, TRACE_NORMAL, "Compiled pattern into regex_t");
    if (!askMediaManager(request)) {
        ModuleTrace(223, 0, TRACE_ALWAYS, "Failed to send filter request to medmgr");
        sendErrorScreen(gSearch.sender, CoreText("Search Failed", 2737));
        unlink(gSearch.resultPath.c_str());
        endSearch();
        return eMsgWaitResultHandled;
    }
    ModuleTrace(224, 0, TRACE_NORMAL, "Sent filter request to medmgr");
    ModuleTrace(225, 0, TRACE_NORMAL, "Display maximum '%ld' entries", long(request->maximum));
    gSearch.maximum = request->maximum;
    if (gSearch.maximum == 0) {
        int32_t configured = kDefaultMaximum;
        CfgGetInteger(&configured, "gui.cfg", "Restore Search", "Maximum Entries", kDefaultMaximum);
        gSearch.maximum = configured;
        ModuleTrace(226, 0, TRACE_NORMAL, "maximum entries set to '%ld'", gSearch.maximum);
    }
    return eMsgWaitResultHandled;
}

int32_t CoreBackupFilterReplyHandler(MsgMessageO* message, void*) {
    ModuleTrace(230, 0, TRACE_NORMAL, "Got search results from media manager");
    auto* reply = static_cast<MedMgrBackupFilterReplyO*>(message->body);
    if (!ObjCheckType(reply, MEDMGR_BACKUP_FILTER_REPLY_MAGIC))
        return eMsgWaitResultNotHandled;
    if (reply->path != nullptr && gSearch.replaced.erase(reply->path) == 1) {
        unlink(reply->path);
        return eMsgWaitResultHandled;
    }
    if (gSearch.resultPath.empty() || reply->path == nullptr || gSearch.resultPath != reply->path) {
        ModuleTrace(231, 0, TRACE_ALWAYS, "Filter reply for no search of this process, ignored");
        return eMsgWaitResultHandled;
    }
    std::string path = gSearch.resultPath;
    if (reply->result != 1) {
        sendErrorScreen(gSearch.sender, CoreText("Search Failed", 2737));
    } else {
        hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
        if (tree.p != nullptr) {
            readResultFile(tree.p, path);
            sendResults(tree.p);
        }
    }
    unlink(path.c_str());
    endSearch();
    return eMsgWaitResultHandled;
}
}
