/*
 * NAME
 *      plgpit - the plug-in information table: version check for the GUI, backup, merge of
 *      a package's table, removal of a plug-in, merge of a saved table, virtual-client
 *      tables, icons, browse details and the conversion of older method rules
 *
 * DESCRIPTION
 *      The table is three files under pit/ (see plgpit.h). Every operation reads them,
 *      works on the objects and writes them back; nothing is kept between calls. Before a
 *      change the three files are copied to pit.old/<name>.<t>; the new files then replace
 *      the old ones one by one through the safe rewrite, so no file is ever missing or torn.
 *      Should a write fail part-way, the files already replaced are put back from the
 *      copies just taken.
 *
 *      Objects read from the table files are used only when their field formats are those
 *      of the structures in plgpit.h; entries of any other shape are carried along untouched.
 *
 * DIAGNOSTICS
 *      Traced under "PLGPIT"; nothing is logged for the operator.
 */
#include "plugin/plgpit.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "core/dirscan.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"

// Reads the plug-in table into reference-counted objects, changes their lists in memory and stores
// the result with the current time as its version. PitMerge, PitRemovePlugin and
// PitAddInstalledPluginsAndMethods share the path from readTable through the list helpers to
// writeTable, while PitInstallClusterPluginConfig reuses the merge helpers for one virtual client
// and writes its files itself. PlgCheckPitVersion compares the stored version with the one a
// caller holds and sends the raw table and the locale files when they differ. Several helpers take
// entries out of the lists passed to them, so the order of the merge steps matters.
HV_TRACE_MODULE("PLGPIT")

namespace {

using hv::PoolString;
using hv::ScopedObject;

// The existence check, the backup, the restore and the fallback copy all loop over these names.
// readTable and writeTable spell the names out themselves, so a further table file has to be added
// there as well.
const char* const kTableFiles[] = {"IconsAndMethods", "InstalledPlugins", "version"};

/* Plug-ins of earlier releases that a saved table may still list: a name and the highest
 * version retired (a listed name without a version stands for 1.0). None yet. */
struct RetiredPlugin {
    const char* name;
    int32_t major;
    int32_t minor;
};
const std::vector<RetiredPlugin> kRetiredPlugins = {};

// Serves as table version, plug-in time stamp and backup suffix: the seconds of the system clock,
// cut to 32 bits to fit the objects' integer fields.
int32_t now() {
    return int32_t(time(nullptr));
}

// With a null client the result is <home>/pit; with "vc1" it is <home>/pit/vmachines/vc1. The
// client goes into the path as it stands, so it must have passed PitClientNameIsSafe first.
std::string tableDir(const char* client) {
    std::string dir = hv::HomeDir() + "/pit";
    if (client != nullptr)
        dir += std::string("/vmachines/") + client;
    return dir;
}

bool makeDir(const std::string& path) {
    // The second FileIsDir covers a directory that another process made between the first test and
    // the create call: the create then fails, yet the directory is there and the answer is still
    // true.
    return FileIsDir(path.c_str()) || PathCreateDirectory(path.c_str()) == 1 || FileIsDir(path.c_str());
}

/* the same directories below the home, one by one */
bool makeDirsBelowHome(const std::vector<std::string>& parts) {
    // For {"pit", "vmachines", "vc1"} this makes <home>/pit, then <home>/pit/vmachines, then
    // <home>/pit/vmachines/vc1. It stops at the first level that cannot be made, and levels
    // already made stay.
    std::string path = hv::HomeDir();
    for (const std::string& part : parts) {
        path += "/" + part;
        if (!makeDir(path))
            return false;
    }
    return true;
}

// The shape tests here and below must come before an item is cast to its structure, because a list
// read from a file may hold entries of another layout. An item that fails its test is skipped by
// the merge helpers, not treated as an error.
bool isRule(const void* item) {
    return PlgInstallHasShape(item, PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT) == 1;
}
bool isPlugin(const void* item) {
    return PlgInstallHasShape(item, PIT_PLUGIN_DETAILS_MAGIC, PIT_PLUGIN_DETAILS_FORMAT) == 1;
}
bool isIconRule(const void* item) {
    return PlgInstallHasShape(item, PIT_ICON_RULE_MAGIC, PIT_ICON_RULE_FORMAT) == 1;
}
bool isIcon(const void* item) {
    return PlgInstallHasShape(item, PIT_ICON_MAGIC, PIT_ICON_FORMAT) == 1;
}
bool isHelpFile(const void* item) {
    return PlgInstallHasShape(item, HELP_FILE_MAGIC, HELP_FILE_FORMAT) == 1;
}

// A null text counts as an empty one, so a rule with no service equals a rule whose service is "".
bool textEqual(const char* a, const char* b) {
    return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

/* A table's list field, made when missing. */
bool ensureList(ListO** list) {
    // A field holding something other than a list is released and replaced by an empty list. After
    // this the callers can follow ->first and ->cookie without testing the field again.
    if (ObjCheckType(*list, LIST_MAGIC))
        return true;
    ObjRelease(list);
    return ListCreateFromPool(list, 0, MemGetDefaultPoolId()) == 1;
}

// Has to succeed before a table reaches the merge helpers, which dereference these four lists
// unchecked. It stops at the first list that cannot be created.
bool ensureTableLists(PitIconsAndMethodsO* table) {
    return ensureList(&table->iconRules) && ensureList(&table->methodRules) && ensureList(&table->icons) &&
           ensureList(&table->helpFiles);
}

/* removeIf - releases every item the test accepts */
template <typename Test> void removeIf(ListO* list, Test test) {
    for (ListNodeO* node = list->first; node != nullptr;) {
        // The successor is fetched before the test, since ListRemoveItem takes the node out and
        // node->next could no longer be followed.
        ListNodeO* next = node->next;
        if (test(node->item))
            ListRemoveItem(node);
        node = next;
    }
}

/* appendAll - the items of from, in order, behind to's */
bool appendAll(ListO* to, ListO* from) {
    // A failed add leaves the items appended so far in the target list. Callers therefore give up
    // the whole operation on false and do not write the half-merged table.
    for (ListNodeO* node = from->first; node != nullptr; node = node->next)
        if (ListAddLastItem(to, node->item) != 1)
            return false;
    return true;
}

bool belongsToAny(void* rule, ListO* plugins) {
    // A rule of another shape, or a plug-in list that is not a list, gives false, so that rule
    // stays in the table.
    if (!isRule(rule) || !ObjCheckType(plugins, LIST_MAGIC))
        return false;
    for (ListNodeO* node = plugins->first; node != nullptr; node = node->next)
        if (isPlugin(node->item) && PitMethodBelongsToPlugin(static_cast<PitMethodRuleExtO*>(rule),
                                                             static_cast<PitPluginDetailsO*>(node->item)))
            return true;
    return false;
}

bool sameIconRule(void* a, void* b) {
    // Equality is a byte comparison of the values arrays and looks at nothing else in the rule. An
    // entry of another shape equals nothing, not even itself.
    return isIconRule(a) && isIconRule(b) &&
           memcmp(static_cast<PitIconRuleO*>(a)->values, static_cast<PitIconRuleO*>(b)->values,
                  sizeof(PitIconRuleO::values)) == 0;
}

std::string helpPath(HelpFileO* file) {
    char* path = nullptr;
    // A directory that cannot be turned into a path yields an empty string. sameHelpFile then sees
    // two such files as being in the same directory and lets their names decide.
    if (!ConvertComponentListToPath(&path, file->directory) || path == nullptr)
        return std::string();
    std::string text(path);
    // The text was copied into the string above, so the buffer from the conversion is released
    // here and the caller has nothing to free.
    MemFree(&path);
    return text;
}

bool sameHelpFile(void* a, void* b) {
    if (!isHelpFile(a) || !isHelpFile(b))
        return false;
    auto* x = static_cast<HelpFileO*>(a);
    auto* y = static_cast<HelpFileO*>(b);
    // A help file is identified by its name and directory together; its contents are not compared.
    // In a merge a package's changed file thus replaces the installed one of the same name and
    // place.
    return textEqual(x->name, y->name) && helpPath(x) == helpPath(y);
}

/* The table and plug-in list of a directory (the machine's when directory is pit/). */
struct Table {
    // Both objects are held by scoped holders, so an early return from an operation drops them
    // without any cleanup code of its own.
    ScopedObject<PitIconsAndMethodsO> table;
    ScopedObject<ListO> plugins;
};

bool anyTableFileExists(const std::string& dir) {
    // A single file is enough for the table to count as existing. If just version is left,
    // PitMerge goes on to readTable, fails there and returns 0 rather than starting a new table
    // over the remains.
    for (const char* name : kTableFiles)
        if (FileExists((dir + "/" + name).c_str()))
            return true;
    return false;
}

bool readTable(Table* out, const std::string& dir) {
    // The version file is not read here; the version field inside IconsAndMethods comes along with
    // the object. Both object files must be readable, and the four lists are completed before the
    // table is handed out.
    return PlgInstallReadObjectFile(reinterpret_cast<void**>(out->table.fresh()),
                                    (dir + "/IconsAndMethods").c_str(), PIT_ICONS_AND_METHODS_MAGIC,
                                    PIT_ICONS_AND_METHODS_FORMAT) &&
           PlgInstallReadObjectFile(reinterpret_cast<void**>(out->plugins.fresh()),
                                    (dir + "/InstalledPlugins").c_str(), LIST_MAGIC, LIST_FORMAT) &&
           ensureTableLists(out->table.p);
}

bool emptyTable(Table* out) {
    // Gives PitMerge an "existing" side without entries, so that a first installation runs through
    // the same merge steps as a later one.
    return ObjCreate(out->table.fresh(), PitIconsAndMethodsO, PIT_ICONS_AND_METHODS_MAGIC,
                     PIT_ICONS_AND_METHODS_FORMAT, MemGetDefaultPoolId()) &&
           ensureTableLists(out->table.p) &&
           ListCreateFromPool(out->plugins.fresh(), PIT_PLUGIN_DETAILS_MAGIC, MemGetDefaultPoolId()) == 1;
}

bool writeVersion(const std::string& path, int32_t version) {
    char text[32];
    // Writes the number as decimal text with a newline, which PlgCheckPitVersion reads back with
    // strtol. Version 1234 becomes the five bytes "1234\n"; 32 bytes are ample for any 32-bit
    // value.
    int length = snprintf(text, sizeof text, "%ld\n", long(version));
    return PlgInstallSafeWriteBytes(path.c_str(), text, length) == 1;
}

/* The backup copies of one operation, so that a failed write can put them back. */
struct Backup {
    // True only when the pit.old directory was available and all three files were copied.
    // PitMakeBackup reports this value; restore does not need it, because it looks for each copy
    // separately.
    bool taken = false;
    // A dot and the time of the backup, shared by the copies of one operation. restore builds the
    // same file names from it.
    std::string suffix;
};

Backup makeBackup() {
    Backup backup;
    std::string home = hv::HomeDir();
    std::string old = home + "/pit.old";
    backup.suffix = "." + std::to_string(now());
    if (!makeDir(old))
        return backup;
    bool all = true;
    for (const char* name : kTableFiles) {
        std::string from = home + "/pit/" + name;
        // A missing or uncopied file clears the result but does not end the loop, so the remaining
        // files still get their copies. On a first installation there is nothing to copy and taken
        // stays false.
        if (!FileExists(from.c_str()) || !FileCopy(from.c_str(), (old + "/" + name + backup.suffix).c_str()))
            all = false;
    }
    backup.taken = all;
    return backup;
}

/* restore - the copies back over the machine's files, or the new files away when the
 * table did not exist before */
void restore(const Backup& backup, bool existed) {
    std::string home = hv::HomeDir();
    for (const char* name : kTableFiles) {
        std::string target = home + "/pit/" + name;
        std::string copy = home + "/pit.old/" + name + backup.suffix;
        // A table that existed gets back those files that have a copy, and a file without one is
        // left as it is. For a table that did not exist, the files written so far are deleted, so
        // that a later PitMerge does not find a partial table.
        if (existed && FileExists(copy.c_str()))
            FileCopy(copy.c_str(), target.c_str());
        else if (!existed)
            FileDelete(target.c_str());
    }
}

bool writeTable(const std::string& dir, PitIconsAndMethodsO* table, ListO* plugins) {
    // The chain stops at the first failed write, and version comes last. The new number therefore
    // appears only after both object files are in place, and a reader of version cannot see it
    // paired with the previous table.
    return PlgInstallSafeWriteObject((dir + "/IconsAndMethods").c_str(), table) &&
           PlgInstallSafeWriteObject((dir + "/InstalledPlugins").c_str(), plugins) &&
           writeVersion(dir + "/version", table->version);
}

/* updatePlugins - step 4 of the merge: P's entries take the package's values, N's new
 * entries go behind them */
bool updatePlugins(ListO* installed, ListO* incoming) {
    // Taken once, so that updated and newly added entries of one merge carry the same time.
    int32_t time = now();
    for (ListNodeO* node = installed->first; node != nullptr; node = node->next) {
        if (!isPlugin(node->item) || !ObjCheckType(incoming, LIST_MAGIC))
            continue;
        auto* entry = static_cast<PitPluginDetailsO*>(node->item);
        for (ListNodeO* in = incoming->first; in != nullptr; in = in->next) {
            auto* fresh = static_cast<PitPluginDetailsO*>(in->item);
            // The id and the name must both match, the name without regard to case. A package
            // entry with a known id but a different name is not an update; it stays in incoming
            // and is appended as a separate plug-in.
            if (!isPlugin(fresh) || fresh->id != entry->id ||
                StrCompareNoCase(hv::orNull(fresh->name), hv::orNull(entry->name)) != 0)
                continue;
            // The installed entry gets its own copy of the text. The package's entry is taken out
            // of incoming further down, so its string must not be shared.
            MemFree(&entry->value2);
            entry->value2 = fresh->value2 != nullptr
                                ? StrDuplicateIntoPool(fresh->value2, MemGetDefaultPoolId())
                                : nullptr;
            entry->major = fresh->major;
            entry->minor = fresh->minor;
            MemFree(&entry->value5);
            entry->value5 = fresh->value5 != nullptr
                                ? StrDuplicateIntoPool(fresh->value5, MemGetDefaultPoolId())
                                : nullptr;
            entry->value6 = fresh->value6;
            entry->value7 = fresh->value7;
            // The new object gains its reference before the old one is released. If both entries
            // point to the same object, releasing first could destroy it while it is still needed.
            void* old = entry->value8;
            entry->value8 = fresh->value8;
            if (entry->value8 != nullptr)
                ObjIncRefCount(entry->value8);
            ObjRelease(&old);
            entry->time = time;
            // Taking the matched entry out of incoming leaves only the new plug-ins for the append
            // at the end. The node may not be used after this, hence the break. The caller's list
            // is shortened as a result, so whatever needs the package's full list must run
            // earlier.
            ListRemoveItem(in);
            break;
        }
    }
    if (!ObjCheckType(incoming, LIST_MAGIC))
        return true;
    // What is left in incoming matched no installed entry. These are stamped before they are
    // appended, as the installed list will refer to the same objects.
    for (ListNodeO* in = incoming->first; in != nullptr; in = in->next)
        if (isPlugin(in->item))
            static_cast<PitPluginDetailsO*>(in->item)->time = time;
    return appendAll(installed, incoming);
}

/* browse details: the package's entries replace those of the same id */
bool mergeBrowseDetails(ListO* installed, ListO* incoming) {
    if (!ObjCheckType(incoming, LIST_MAGIC))
        return true;
    // The details hang on the list's cookie, not on its entries, so they can still be found after
    // updatePlugins has removed matched entries from incoming. A package without them leaves the
    // installed ones unchanged.
    auto* fresh = static_cast<PitBrowseSystemListExtO*>(
        PlgInstallExtension(static_cast<ListO*>(incoming->cookie), PIT_BROWSE_SYSTEM_LIST_EXT_MAGIC,
                            PIT_BROWSE_SYSTEM_LIST_EXT_FORMAT));
    if (fresh == nullptr || !ObjCheckType(fresh->list, LIST_MAGIC))
        return true;
    auto* cookie = static_cast<ListO*>(installed->cookie);
    auto* own = static_cast<PitBrowseSystemListExtO*>(
        PlgInstallExtension(cookie, PIT_BROWSE_SYSTEM_LIST_EXT_MAGIC, PIT_BROWSE_SYSTEM_LIST_EXT_FORMAT));
    // With no usable details installed, the package's extension is taken over whole. The installed
    // cookie list is kept and extended if there is one, so that other extensions in it survive.
    if (own == nullptr || !ObjCheckType(own->list, LIST_MAGIC)) {
        ListO* extensions = ObjCheckType(cookie, LIST_MAGIC) ? cookie : nullptr;
        // This reference belongs to the local pointer and is given back by the ObjRelease below.
        // Without it that release would take away the reference held by the installed list's
        // cookie.
        if (extensions != nullptr)
            ObjIncRefCount(extensions);
        bool ok = ListSetExtensionItem(&extensions, fresh) == 1 && ListSetCookie(installed, extensions) == 1;
        ObjRelease(&extensions);
        return ok;
    }
    for (ListNodeO* node = fresh->list->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<PitBrowseSystemO*>(node->item);
        if (!PlgInstallHasShape(entry, PIT_BROWSE_SYSTEM_MAGIC, PIT_BROWSE_SYSTEM_FORMAT))
            continue;
        // Entries of the same id go out before the new one is added, which keeps one entry for
        // each id the package brings. If the package itself lists an id twice, its later entry
        // wins.
        removeIf(own->list, [&](void* item) {
            return PlgInstallHasShape(item, PIT_BROWSE_SYSTEM_MAGIC, PIT_BROWSE_SYSTEM_FORMAT) &&
                   static_cast<PitBrowseSystemO*>(item)->id == entry->id;
        });
        if (ListAddLastItem(own->list, entry) != 1)
            return false;
    }
    return true;
}

/* mergeIconsAndRules - steps 6 and 7: the package's icon rules and icons first */
bool mergeIconsAndRules(PitIconsAndMethodsO* table, PitIconsAndMethodsO* existing) {
    // Each package rule removes the first existing rule equal to it, so the appended remainder
    // does not repeat it. The inner loop has to end right after the removal, because old is no
    // longer a valid node.
    for (ListNodeO* node = table->iconRules->first; node != nullptr; node = node->next)
        for (ListNodeO* old = existing->iconRules->first; old != nullptr; old = old->next)
            if (sameIconRule(node->item, old->item)) {
                ListRemoveItem(old);
                break;
            }
    if (!appendAll(table->iconRules, existing->iconRules))
        return false;
    for (ListNodeO* node = table->icons->first; node != nullptr; node = node->next)
        if (isIcon(node->item)) {
            int32_t number = static_cast<PitIconO*>(node->item)->number;
            // Icons are matched by number alone. If the package brings icon 7, existing icons
            // numbered 7 are dropped even when their bitmaps differ, and the package's bitmap
            // stays.
            removeIf(existing->icons, [&](void* item) {
                return isIcon(item) && static_cast<PitIconO*>(item)->number == number;
            });
        }
    return appendAll(table->icons, existing->icons);
}

/* mergeMethods - the package's rules first, then the existing ones that stay */
bool mergeMethods(PitIconsAndMethodsO* table, PitIconsAndMethodsO* existing, ListO* plugins, bool append) {
    // Without append, the existing rules of the package's plug-ins are dropped, so rules missing
    // from the new package disappear. With append they stay behind the new ones. Rules of other
    // plug-ins are kept in both cases.
    if (!append)
        removeIf(existing->methodRules, [&](void* item) { return belongsToAny(item, plugins); });
    return appendAll(table->methodRules, existing->methodRules);
}

bool appendRequested(PitIconsAndMethodsO* table) {
    // The request travels as the cookie of the package's rule list. A missing cookie, another
    // shape or a value other than 1 means that rules are replaced.
    auto* flag = static_cast<PlgInstallValueO*>(table->methodRules->cookie);
    return PlgInstallHasShape(flag, APPEND_METHODS_MAGIC, APPEND_METHODS_FORMAT) && flag->value == 1;
}

int32_t countOf(ListO* list) {
    return ObjCheckType(list, LIST_MAGIC) ? list->count : 0;
}

/* collectLocale - one entry of the locale scan */
struct LocaleScan {
    // The scan root, without a trailing slash. collectLocale joins it with the directory and name
    // it receives to get the path it opens.
    std::string root;
    ListO* list;
    // Set when an object cannot be built or added to the list. An unreadable file does not set it:
    // that file is left out and the scan goes on.
    bool failed;
};

int32_t collectLocale(const char* directory, const char* name, void* cookie) {
    auto* scan = static_cast<LocaleScan*>(cookie);
    std::string relative(directory != nullptr ? directory : "");
    if (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    // The dotted form is what the help file object stores as its directory, relative to the locale
    // root. A directory of "de/help/" becomes "./de/help" and the root itself becomes ".".
    std::string dotted = relative.empty() ? "." : "./" + relative;
    std::string full = scan->root + "/" + (relative.empty() ? "" : relative + "/") + name;
    if (FileIsDir(full.c_str()))
        return 1; /* the recursive scan enters it */
    // The bare name is compared, so this file and logs.ctl are left out in every subdirectory as
    // well as in the root.
    if (strcmp(name, "locale.ctl") == 0) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Ignoring system locale.ctl");
        return 1;
    }
    if (strcmp(name, "logs.ctl") == 0) {
        ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Ignoring system logs.ctl");
        return 1;
    }
    int32_t size = 0;
    // Empty files are passed over, which also means the allocation below is never asked for zero
    // bytes.
    if (!FileSize(&size, full.c_str()) || size < 1)
        return 1;
    FILE* stream = nullptr;
    if (!FileSysFOpen(&stream, full.c_str(), FILE_MODE_READ | FILE_MODE_BINARY)) {
        ModuleTrace(3, 1, TRACE_NORMAL, "Failed to load '%s/%s'", dotted.c_str(), name);
        return 1;
    }
    void* bytes = MemTryAllocateFromPool(size, MemGetDefaultPoolId());
    int32_t got = 0;
    // A short read counts as a failure: the object would otherwise announce size bytes while only
    // got of them were filled. This can happen when the file shrinks after its size was taken.
    bool read = bytes != nullptr && FileSysFRead(stream, bytes, size, &got) == 1 && got == size;
    FileSysFClose(&stream);
    if (!read) {
        MemFree(&bytes);
        ModuleTrace(4, 1, TRACE_NORMAL, "Failed to load '%s/%s'", dotted.c_str(), name);
        return 1;
    }
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Add locale file %s/ %s of size %ld", dotted.c_str(), name,
                long(size));
    ScopedObject<HelpFileO> file;
    if (!ObjCreate(file.out(), HelpFileO, HELP_FILE_MAGIC, HELP_FILE_FORMAT, MemGetDefaultPoolId()) ||
        !ConvertPathToComponentList(&file.p->directory, dotted.c_str())) {
        // Until data.data is set further down, the buffer belongs to this function and must be
        // freed by hand. From then on it is part of the help file object.
        MemFree(&bytes);
        scan->failed = true;
        return 0;
    }
    file.p->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    file.p->data.size = size;
    file.p->data.data = bytes;
    if (ListAddLastItem(scan->list, file.p) != 1) {
        scan->failed = true;
        return 0;
    }
    return 1;
}

/* readRaw - the bytes of a file as a RAW_PIT_FILE */
bool readRaw(ScopedObject<RawPitFileO>* out, const std::string& path) {
    int32_t size = 0;
    if (!FileSize(&size, path.c_str()) || size < 0)
        return false;
    FILE* stream = nullptr;
    if (!FileSysFOpen(&stream, path.c_str(), FILE_MODE_READ | FILE_MODE_BINARY))
        return false;
    // An empty file is valid here, unlike in the locale scan, and gives an object of size 0 with
    // no data. Otherwise the whole file must be read or the function fails.
    void* bytes = size > 0 ? MemTryAllocateFromPool(size, MemGetDefaultPoolId()) : nullptr;
    int32_t got = 0;
    bool ok = size == 0 || (bytes != nullptr && FileSysFRead(stream, bytes, size, &got) == 1 && got == size);
    FileSysFClose(&stream);
    if (!ok || !ObjCreate(out->fresh(), RawPitFileO, RAW_PIT_FILE_MAGIC, RAW_PIT_FILE_FORMAT,
                          MemGetDefaultPoolId())) {
        MemFree(&bytes);
        return false;
    }
    out->p->data.size = size;
    out->p->data.data = bytes;
    return true;
}

bool equalForSavedMerge(PitMethodRuleExtO* oldRule, PitMethodRuleExtO* newRule) {
    if (oldRule->nodeType != newRule->nodeType || oldRule->qualifier1 != newRule->qualifier1 ||
        oldRule->qualifier2 != newRule->qualifier2 || oldRule->qualifier3 != newRule->qualifier3 ||
        oldRule->condition != newRule->condition || !textEqual(oldRule->service, newRule->service) ||
        oldRule->action != newRule->action)
        return false;
    // The labels are compared in one case only. A saved rule labelled "Default" needs a new rule
    // labelled "Default" too, otherwise it counts as missing and is added. Any other saved label
    // is ignored: saved "Nightly" and new "Weekly" are the same rule if the fields above agree.
    return !textEqual(oldRule->label, "Default") || textEqual(newRule->label, "Default");
}

/* replaceTableFilesFrom - the saved directory's files over the machine's */
void replaceTableFilesFrom(const std::string& directory) {
    std::string home = hv::HomeDir();
    // Each file is copied on its own and the results are not looked at, so one that cannot be
    // copied does not keep the others from being replaced.
    for (const char* name : kTableFiles)
        FileCopy((directory + "/" + name).c_str(), (home + "/pit/" + name).c_str());
}

} // namespace

extern "C" {

// The name becomes a single directory component, so a slash must not pass and neither may "." or
// "..". "vc-1(2)" is accepted; "a/b", "a b" and an empty name are refused.
int32_t PitClientNameIsSafe(const char* client) {
    if (client == nullptr || client[0] == '\0' || strcmp(client, ".") == 0 || strcmp(client, "..") == 0)
        return 0;
    for (const char* p = client; *p != '\0'; ++p) {
        // The ranges are spelled out and do not depend on the locale. As unsigned values, bytes
        // above 127 fall outside each of them, so names with accented letters are refused.
        unsigned char c = static_cast<unsigned char>(*p);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '_' || c == '(' || c == ')'))
            return 0;
    }
    return 1;
}

int32_t PitMethodBelongsToPlugin(PitMethodRuleExtO* rule, PitPluginDetailsO* plugin) {
    if (!isRule(rule) || !isPlugin(plugin))
        return 0;
    // Both names must be present, so a rule without a service is not claimed by a plug-in without
    // a name.
    if (rule->service != nullptr && plugin->name != nullptr && strcmp(rule->service, plugin->name) == 0)
        return 1;
    // Rules of the service "GUI" do not carry the plug-in's name; they are recognised by
    // qualifier1 lying in the thousand numbers that start at the plug-in's id. For id 5000 that is
    // 5000 to 5999. The sum is formed in 64 bits, so an id close to the 32-bit maximum does not
    // overflow.
    return textEqual(rule->service, "GUI") && rule->action == 14 && rule->qualifier1 >= plugin->id &&
                   int64_t(rule->qualifier1) <= int64_t(plugin->id) + 999
               ? 1
               : 0;
}

// Returns 1 when the versions agree or the table was sent, and 0 when the client name is refused,
// the version file cannot be opened or the table cannot be prepared. The results of the sends do
// not affect the return value.
int32_t PlgCheckPitVersion(MsgAddressO* address, int32_t version, const char* client) {
    ModuleTrace(10, 0, TRACE_LIBNORMAL, "PlgCheckPitVersion:%ld", long(version));
    if (client != nullptr && !PitClientNameIsSafe(client)) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "PlgCheckPitVersion: bad client name '%s'", client);
        return 0;
    }
    std::string dir = tableDir(client);
    FILE* stream = nullptr;
    if (!FileSysFOpen(&stream, (dir + "/version").c_str(), FILE_MODE_READ | FILE_MODE_TEXT))
        return 0;
    char line[33] = {0};
    // Stays -1 when the first line is missing or does not start with a number. Such a file then
    // differs from any non-negative version, and the table is sent again.
    long have = -1;
    if (FileSysFGetString(stream, line, sizeof line) == 1) {
        char* end = nullptr;
        long parsed = strtol(line, &end, 10);
        if (end != line)
            have = parsed;
    }
    FileSysFClose(&stream);
    if (have == long(version))
        return 1;
    ModuleTrace(12, 0, TRACE_LIBNORMAL, "PlgCheckPitVersion: Pit requires update (From %ld to %ld)",
                long(version), have);
    ScopedObject<RawPitFileO> raw;
    // The table goes out as the bytes of the file; it is not rebuilt into objects on the way.
    if (!readRaw(&raw, dir + "/IconsAndMethods"))
        return 0;
    if (client == nullptr) {
        MsgSendObject(address, PLUGIN_UPDATE_PIT_MSG, raw.p);
    } else {
        ScopedObject<PluginVcPitUpdateO> update;
        if (!ObjCreate(update.out(), PluginVcPitUpdateO, PLUGIN_VC_PIT_UPDATE_MAGIC,
                       PLUGIN_VC_PIT_UPDATE_FORMAT, MemGetDefaultPoolId()))
            return 0;
        // take hands the only reference over to the update object. raw must not be used after
        // this, and its holder no longer releases the bytes.
        update.p->raw = raw.take();
        update.p->client = StrDuplicateIntoPool(client, MemGetDefaultPoolId());
        MsgSendObject(address, PLUGIN_UPDATE_VIRTUAL_CLIENT_PIT_MSG, update.p);
    }
    ScopedObject<ListO> locale;
    // The locale files are an extra: if there are none or the scan fails, the table has already
    // been sent and the function still returns 1.
    if (PlgBuildLocaleFilesObject(locale.out()) && locale.p != nullptr && locale.p->count > 0)
        MsgSendObject(address, PLUGIN_UPDATE_PLUGIN_LOCALE_MSG, locale.p);
    return 1;
}

// Returns 1 only for a list with at least one file. An empty scan returns 0 but still hands out
// the empty list, so a caller must release *out whatever the result; PlgCheckPitVersion leaves
// that to its scoped holder.
int32_t PlgBuildLocaleFilesObject(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    LocaleScan scan{hv::HomeDir() + "/locale", nullptr, false};
    // The locale directory is created when missing, so a home without locale files gives an empty
    // scan and not an error.
    if (!makeDir(scan.root) || !ListCreateFromPool(&scan.list, HELP_FILE_MAGIC, MemGetDefaultPoolId()))
        return 0;
    DirScanDirectRecursive(scan.root.c_str(), collectLocale, &scan, 1);
    int32_t result = !scan.failed && scan.list->count > 0 ? 1 : 0;
    ModuleTrace(13, 0, TRACE_LIBVERBOSE, "%s = PlgBuildLocaleFilesObject", result ? "TRUE" : "FALSE");
    if (scan.failed)
        ObjRelease(&scan.list);
    *out = scan.list;
    return result;
}

int32_t PitMakeBackup(void) {
    return makeBackup().taken ? 1 : 0;
}

// The merged table is built inside the caller's table object, with the package's entries in front
// of the existing ones, and matched entries are taken out of plugins. Both arguments are changed
// even if the merge fails later, so they should not be passed in a second time.
int32_t PitMerge(ListO* plugins, PitIconsAndMethodsO* table) {
    int32_t result = 0;
    std::string dir = tableDir(nullptr);
    Table existing;
    bool existed = anyTableFileExists(dir);
    // The arguments are checked before a file is touched. plugins may be null, which merges the
    // table alone.
    if (!PlgInstallHasShape(table, PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT) ||
        !ensureTableLists(table) || (plugins != nullptr && !ObjCheckType(plugins, LIST_MAGIC))) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "%s = PitMerge()", "FALSE");
        return 0;
    }
    if (existed) {
        ModuleTrace(21, 0, TRACE_LIBNORMAL, "Pit files exist. Reconstructing existing files...");
        if (!readTable(&existing, dir)) {
            ModuleTrace(22, 1, TRACE_ALWAYS, "Failed to read existing PIT from '%s'\n", dir.c_str());
            ModuleTrace(23, 1, TRACE_ALWAYS, "Failed to get pit objects. Merged failed.");
            ModuleTrace(24, 1, TRACE_ALWAYS, "%s = PitMerge()", "FALSE");
            return 0;
        }
    } else {
        ModuleTrace(25, 0, TRACE_LIBNORMAL, "No pit files exist. Creating a brand new pit.");
        if (!emptyTable(&existing) || !makeDir(dir))
            return 0;
    }
    Backup backup = makeBackup();
    // mergeMethods has to come first: it finds the rules to drop by looking through the package's
    // complete plug-in list, and updatePlugins removes each entry it matches. The other way round,
    // the old rules of an updated plug-in would stay beside the new ones.
    bool ok = mergeMethods(table, existing.table.p, plugins, appendRequested(table)) &&
              updatePlugins(existing.plugins.p, plugins) && mergeBrowseDetails(existing.plugins.p, plugins) &&
              mergeIconsAndRules(table, existing.table.p);
    if (ok) {
        // The package's help file wins over an existing one of the same name and directory, as
        // with icons.
        for (ListNodeO* node = table->helpFiles->first; node != nullptr; node = node->next)
            removeIf(existing.table.p->helpFiles, [&](void* item) { return sameHelpFile(node->item, item); });
        ok = appendAll(table->helpFiles, existing.table.p->helpFiles);
    }
    if (ok) {
        table->version = now();
        ModuleTrace(26, 0, TRACE_LIBNORMAL, "have %ld plugins", long(countOf(plugins)));
        ModuleTrace(27, 0, TRACE_LIBNORMAL, "have %ld icon rules", long(table->iconRules->count));
        ModuleTrace(28, 0, TRACE_LIBNORMAL, "have %ld methods rules", long(table->methodRules->count));
        ModuleTrace(29, 0, TRACE_LIBNORMAL, "have %ld icons", long(table->icons->count));
        ModuleTrace(30, 0, TRACE_LIBNORMAL, "have %ld help files", long(table->helpFiles->count));
        ListSetCookie(table->methodRules, nullptr); /* the append request is the package's, not the table's */
        if (writeTable(dir, table, existing.plugins.p)) {
            result = 1;
        } else {
            ModuleTrace(31, 1, TRACE_ALWAYS, "Failed to create new pit");
            // Nothing has been written to the table files before writeTable, so this is the one
            // failure that needs the old files put back.
            restore(backup, existed);
        }
    }
    ModuleTrace(32, 0, TRACE_LIBNORMAL, "%s = PitMerge()", result ? "TRUE" : "FALSE");
    return result;
}

// On success the caller owns the list and has to release it.
int32_t PitGetPluginList(ListO** out) {
    if (out == nullptr)
        return 0;
    return PlgInstallReadObjectFile(reinterpret_cast<void**>(out),
                                    (tableDir(nullptr) + "/InstalledPlugins").c_str(), LIST_MAGIC,
                                    LIST_FORMAT);
}

// Reports the first entry with this id. Either version pointer may be null, and neither value is
// written when the plug-in is not found.
int32_t PitPluginInstalled(ListO* list, int32_t id, int32_t* major, int32_t* minor) {
    if (!ObjCheckType(list, LIST_MAGIC))
        return 0;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<PitPluginDetailsO*>(node->item);
        if (!isPlugin(entry) || entry->id != id)
            continue;
        if (major != nullptr)
            *major = entry->major;
        if (minor != nullptr)
            *minor = entry->minor;
        return 1;
    }
    return 0;
}

// Takes out the plug-in entries and their method rules; icons, icon rules and help files stay in
// the table. An id that is not listed still rewrites the table under a new version and returns 1.
int32_t PitRemovePlugin(int32_t id) {
    std::string dir = tableDir(nullptr);
    Backup backup = makeBackup();
    Table current;
    if (!readTable(&current, dir)) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "Failed to read existing PIT from '%s'\n", dir.c_str());
        return 0;
    }
    // An id can occur more than once, since updatePlugins keeps entries apart whose names differ.
    // The search starts again from the front after each removal until no entry is left.
    for (;;) {
        ListNodeO* found = nullptr;
        for (ListNodeO* node = current.plugins.p->first; node != nullptr && found == nullptr;
             node = node->next)
            if (isPlugin(node->item) && static_cast<PitPluginDetailsO*>(node->item)->id == id)
                found = node;
        if (found == nullptr)
            break;
        auto* plugin = static_cast<PitPluginDetailsO*>(found->item);
        // The rules go before the entry does, because the test reads the plug-in's name and id and
        // ListRemoveItem may release that object.
        removeIf(current.table.p->methodRules, [&](void* item) {
            return isRule(item) && PitMethodBelongsToPlugin(static_cast<PitMethodRuleExtO*>(item), plugin);
        });
        ListRemoveItem(found);
    }
    current.table.p->version = now();
    if (!writeTable(dir, current.table.p, current.plugins.p)) {
        ModuleTrace(41, 1, TRACE_ALWAYS, "Failed to update new pit");
        restore(backup, true);
        return 0;
    }
    ModuleTrace(42, 0, TRACE_LIBNORMAL, "Removed plug-in %ld from the pit", long(id));
    return 1;
}

// Fills gaps in the current table from a saved one: what the current table already has is kept,
// and only missing entries are taken over. Apart from the two fallback copies, nothing is written
// until all lists are merged.
int32_t PitAddInstalledPluginsAndMethods(const char* directory) {
    if (directory == nullptr)
        return 0;
    Table old;
    if (!readTable(&old, directory)) {
        ModuleTrace(50, 1, TRACE_ALWAYS, "Failed to read old PIT from '%s'", directory);
        return 0;
    }
    std::string dir = tableDir(nullptr);
    Table fresh;
    if (!readTable(&fresh, dir)) {
        ModuleTrace(51, 1, TRACE_ALWAYS, "Failed to read new PIT");
        // With the current table unreadable there is nothing to merge into, so the saved files
        // take its place. The function still returns 0, because no merge took place.
        replaceTableFilesFrom(directory);
        return 0;
    }
    // The loop below accepts only the extended rule format. Without the conversion, rules of an
    // older saved table would fail isRule and be dropped silently.
    if (!PitConvertMethodsToNewFormat(&old.table.p->methodRules))
        return 0;
    PitIconsAndMethodsO* oldTable = old.table.p;
    PitIconsAndMethodsO* newTable = fresh.table.p;
    for (ListNodeO* node = oldTable->methodRules->first; node != nullptr; node = node->next) {
        auto* rule = static_cast<PitMethodRuleExtO*>(node->item);
        // Rules with nodeType -1 and those of the service "Core Plugin" are not carried over, so
        // for these the current table alone decides.
        if (!isRule(rule) || rule->nodeType == -1 || textEqual(rule->service, "Core Plugin"))
            continue;
        bool present = false;
        // The search covers rules added in earlier rounds too, so a rule that the saved table
        // holds twice is taken over once.
        for (ListNodeO* n = newTable->methodRules->first; n != nullptr && !present; n = n->next)
            present = isRule(n->item) && equalForSavedMerge(rule, static_cast<PitMethodRuleExtO*>(n->item));
        // Added rules go in front of the current ones, one at a time, which reverses them: saved
        // A, B in front of X gives B, A, X.
        if (!present && ListAddFirstItem(newTable->methodRules, rule) != 1)
            return 0;
    }
    for (ListNodeO* node = oldTable->icons->first; node != nullptr; node = node->next) {
        if (!isIcon(node->item))
            continue;
        bool present = false;
        for (ListNodeO* n = newTable->icons->first; n != nullptr && !present; n = n->next)
            present = isIcon(n->item) &&
                      static_cast<PitIconO*>(n->item)->number == static_cast<PitIconO*>(node->item)->number;
        // Icons go to the end and are known by number, so the current bitmap stays in use when
        // both tables have the same number.
        if (!present && ListAddLastItem(newTable->icons, node->item) != 1)
            return 0;
    }
    for (ListNodeO* node = oldTable->iconRules->first; node != nullptr; node = node->next) {
        bool present = false;
        for (ListNodeO* n = newTable->iconRules->first; n != nullptr && !present; n = n->next)
            present = sameIconRule(n->item, node->item);
        if (!present && isIconRule(node->item) && ListAddFirstItem(newTable->iconRules, node->item) != 1)
            return 0;
    }
    for (ListNodeO* node = oldTable->helpFiles->first; node != nullptr; node = node->next) {
        bool present = false;
        for (ListNodeO* n = newTable->helpFiles->first; n != nullptr && !present; n = n->next)
            present = sameHelpFile(n->item, node->item);
        if (!present && isHelpFile(node->item) && ListAddLastItem(newTable->helpFiles, node->item) != 1)
            return 0;
    }
    for (ListNodeO* node = old.plugins.p->first; node != nullptr; node = node->next) {
        if (!isPlugin(node->item))
            continue;
        // The id alone decides here, unlike in updatePlugins, which compares the name as well. A
        // plug-in already listed keeps its current version and values even if the saved entry
        // differs.
        if (!PitPluginInstalled(fresh.plugins.p, static_cast<PitPluginDetailsO*>(node->item)->id, nullptr,
                                nullptr) &&
            ListAddLastItem(fresh.plugins.p, node->item) != 1)
            return 0;
    }
    for (const RetiredPlugin& retired : kRetiredPlugins) {
        for (ListNodeO* node = fresh.plugins.p->first; node != nullptr; node = node->next) {
            auto* entry = static_cast<PitPluginDetailsO*>(node->item);
            if (isPlugin(entry) && textEqual(entry->name, retired.name) && entry->major <= retired.major &&
                entry->minor <= retired.minor) {
                ModuleTrace(52, 0, TRACE_NORMAL, "Removed retired plug-in '%s' %ld.%ld", retired.name,
                            long(entry->major), long(entry->minor));
                ListRemoveItem(node);
                break;
            }
        }
    }
    newTable->version = now();
    if (!writeTable(dir, newTable, fresh.plugins.p)) {
        ModuleTrace(53, 1, TRACE_ALWAYS, "Failed to create new pit");
        // No copies under pit.old are taken for this operation. The saved directory is the
        // fallback, so after a failed write the machine is given the saved table without the
        // current additions.
        replaceTableFilesFrom(directory);
        return 0;
    }
    return 1;
}

// Replaces *list with a converted list only after each rule went through; on failure the original
// stays with the caller. The first item decides the format, so an empty list or one that starts
// with another shape is returned unchanged with 1.
int32_t PitConvertMethodsToNewFormat(ListO** list) {
    if (list == nullptr || !ObjCheckType(*list, LIST_MAGIC))
        return 0;
    ListO* rules = *list;
    if (rules->first == nullptr ||
        !PlgInstallHasShape(rules->first->item, PIT_METHOD_RULE_MAGIC, PIT_METHOD_RULE_FORMAT))
        return 1;
    // The old format keeps one boolean per rule in a separate list on the cookie, matched by
    // position. The two lists are walked side by side; if the booleans run out, the remaining
    // rules count as false.
    auto* multiple = static_cast<ListO*>(rules->cookie);
    ListNodeO* flag = ObjCheckType(multiple, LIST_MAGIC) ? multiple->first : nullptr;
    ScopedObject<ListO> converted;
    if (!ListCreateFromPool(converted.out(), 0, MemGetDefaultPoolId()))
        return 0;
    for (ListNodeO* node = rules->first; node != nullptr; node = node->next) {
        auto* old = static_cast<PitMethodRuleO*>(node->item);
        bool many =
            flag != nullptr && ObjCheckType(flag->item, OBJ_BOOLEAN_MAGIC) && ObjGetBoolean(flag->item);
        // Moves on for each rule, whatever its boolean was; otherwise later rules would be paired
        // with the wrong entry.
        if (flag != nullptr)
            flag = flag->next;
        if (!PlgInstallHasShape(old, PIT_METHOD_RULE_MAGIC, PIT_METHOD_RULE_FORMAT))
            return 0;
        ScopedObject<PitMethodRuleExtO> rule;
        if (!ObjCreate(rule.out(), PitMethodRuleExtO, PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT,
                       MemGetDefaultPoolId()))
            return 0;
        rule.p->nodeType = old->values[0];
        rule.p->qualifier1 = old->values[1];
        rule.p->qualifier2 = old->values[2];
        rule.p->qualifier3 = old->values[3];
        rule.p->condition = old->values[4];
        auto copy = [](const char* text) {
            return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
        };
        rule.p->label = copy(old->label);
        rule.p->text1 = copy(old->text1);
        rule.p->text2 = copy(old->text2);
        rule.p->service = copy(old->service);
        rule.p->action = old->action;
        // The separate boolean becomes bit 2 of the flags and the other bits stay. Old flags of 1
        // with a true boolean give 3; with a false one they stay 1.
        rule.p->flags = old->flags | (many ? 2 : 0);
        if (ListAddLastItem(converted.p, rule.p) != 1)
            return 0;
    }
    // The old rules were copied with their texts, so the old list can go without affecting the new
    // one.
    ObjRelease(list);
    *list = converted.take();
    return 1;
}

// Has the form of a ListWalk callback, with the directory text passed as the untyped argument.
// Icon 42 is written to <directory>/42.bmp; an item of another shape gives 0.
int32_t PitWriteIcon(void* directory, ListNodeO* node) {
    auto* icon = node != nullptr ? static_cast<PitIconO*>(node->item) : nullptr;
    if (directory == nullptr || !isIcon(icon))
        return 0;
    std::string path =
        std::string(static_cast<const char*>(directory)) + "/" + std::to_string(icon->number) + ".bmp";
    return PlgInstallSafeWriteBytes(path.c_str(), icon->bitmap.data, icon->bitmap.size);
}

// Creates the directory levels if needed, so the path handed out can be written to at once. The
// text is allocated from the pool and belongs to the caller.
int32_t PitGetIconsPath(char** out) {
    if (out == nullptr || !makeDirsBelowHome({"gui", "CachedPits", "Icons"}))
        return 0;
    *out = StrDuplicateIntoPool((hv::HomeDir() + "/gui/CachedPits/Icons").c_str(), MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

// On success the entry carries a reference of its own, which the caller must release; it remains
// valid after the list is gone. *out is cleared once the arguments are accepted, and is left
// untouched if list is not a list.
int32_t PitGetPluginBrowseDetails(PitBrowseSystemO** out, ListO* list, int32_t id) {
    int32_t result = 0;
    if (out != nullptr && ObjCheckType(list, LIST_MAGIC)) {
        *out = nullptr;
        auto* ext = static_cast<PitBrowseSystemListExtO*>(
            PlgInstallExtension(static_cast<ListO*>(list->cookie), PIT_BROWSE_SYSTEM_LIST_EXT_MAGIC,
                                PIT_BROWSE_SYSTEM_LIST_EXT_FORMAT));
        for (ListNodeO* node = ext != nullptr && ObjCheckType(ext->list, LIST_MAGIC) ? ext->list->first
                                                                                     : nullptr;
             node != nullptr && !result; node = node->next) {
            auto* entry = static_cast<PitBrowseSystemO*>(node->item);
            if (PlgInstallHasShape(entry, PIT_BROWSE_SYSTEM_MAGIC, PIT_BROWSE_SYSTEM_FORMAT) &&
                entry->id == id) {
                ObjIncRefCount(entry);
                *out = entry;
                result = 1;
            }
        }
    }
    ModuleTrace(60, 0, TRACE_LIBVERBOSE, "%s=PitGetPluginBrowseDetails(%ld)", result ? "TRUE" : "FALSE",
                long(id));
    return result;
}

// Installs one package for one virtual client: first its configuration files, then its table
// merged with the client's. Files written before a failure remain, as no backup is taken here.
int32_t PitInstallClusterPluginConfig(DistributionModuleExO* module, const char* client) {
    ModuleTrace(70, 0, TRACE_LIBNORMAL, "CoreClusterAddModuleConfig");
    if (!PlgInstallHasShape(module, DISTRIBUTION_MODULE_EX_MAGIC, DISTRIBUTION_MODULE_EX_FORMAT) ||
        client == nullptr) {
        ModuleTrace(71, 1, TRACE_ALWAYS, "CoreClusterAddModuleConfig, invalid args");
        return 0;
    }
    // Must come before the directories are made, because the name is used as a path component
    // under both pit and config.
    if (!PitClientNameIsSafe(client)) {
        ModuleTrace(72, 1, TRACE_ALWAYS,
                    "Unable to install cluster plugin config files Bad cluster client name %s", client);
        return 0;
    }
    auto* details = module->details;
    const char* packageName =
        PlgInstallHasShape(details, 0, DISTRIBUTION_INFO_FORMAT) ? details->name : nullptr;
    ModuleTrace(73, 0, TRACE_LIBNORMAL,
                "Installing server side plugin configuration for client %s, plugin %s", client,
                hv::orNull(packageName));
    if (!makeDirsBelowHome({"pit", "vmachines", client}) ||
        !makeDirsBelowHome({"config", "vmachines", client})) {
        ModuleTrace(74, 1, TRACE_ALWAYS,
                    "Cluster client config directory %s does not exist and could not be created.", client);
        return 0;
    }
    std::string configDir = hv::HomeDir() + "/config/vmachines/" + client;
    for (ListO* list : {module->files, module->configFiles}) {
        for (ListNodeO* node = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; node != nullptr;
             node = node->next) {
            auto* file = static_cast<DistributionFileO*>(node->item);
            PoolString relative;
            // Each file is unpacked before its path is examined, so a damaged file stops the
            // installation even if it is not a configuration file.
            if (!PlgInstallComponentListToSafePath(
                    &relative.p,
                    PlgInstallHasShape(file, 0, DISTRIBUTION_FILE_FORMAT) ? file->components : nullptr) ||
                !PlgInstallUncompressFile(file)) {
                ModuleTrace(75, 1, TRACE_ALWAYS,
                            "Error creating config files for cluster client %s, module %s, ", client,
                            hv::orNull(packageName));
                return 0;
            }
            // Only the start of the relative path is compared, ignoring case. "Config/app.xml" and
            // "cfg/app.xml" qualify; "bin/config/app.xml" does not.
            bool config = StrCompareRangeNoCase(relative.p, "config", 6) == 0 ||
                          StrCompareRangeNoCase(relative.p, "cfg", 3) == 0;
            if (!config) {
                ModuleTrace(76, 0, TRACE_LIBVERBOSE, "%s not a config file", relative.p);
                continue;
            }
            ModuleTrace(77, 0, TRACE_LIBVERBOSE, "%s is a config file", relative.p);
            const char* leaf = strrchr(relative.p, '/');
            // Only the last component is kept, so "config/sub/app.xml" is written as app.xml
            // directly in the client's directory. A path without a slash is used whole.
            std::string target = configDir + "/" + (leaf != nullptr ? leaf + 1 : relative.p);
            ModuleTrace(78, 0, TRACE_LIBVERBOSE, "Write file %s", target.c_str());
            if (!PlgInstallSafeWriteBytes(target.c_str(), file->data.data, file->data.size)) {
                ModuleTrace(79, 1, TRACE_ALWAYS, "Failed to write file %s", target.c_str());
                ModuleTrace(75, 1, TRACE_ALWAYS,
                            "Error creating config files for cluster client %s, module %s, ", client,
                            hv::orNull(packageName));
                return 0;
            }
        }
    }
    if (!PlgInstallHasShape(module->table, 0, DISTRIBUTION_FILE_FORMAT)) {
        ModuleTrace(80, 1, TRACE_ALWAYS, "Failed to create temp file for plugin pit methods");
        return 0;
    }
    PoolString temp;
    // The package's table arrives as a packed file, while the object reader works on a path, so it
    // is unpacked to a temporary file first.
    if (!PlgInstallGetDistFiletoTemp(&temp.p, module->table)) {
        ModuleTrace(80, 1, TRACE_ALWAYS, "Failed to create temp file for plugin pit methods");
        return 0;
    }
    ScopedObject<PitIconsAndMethodsO> table;
    bool rebuilt = PlgInstallReadObjectFile(reinterpret_cast<void**>(table.out()), temp.p,
                                            PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT) &&
                   ensureTableLists(table.p) && PitConvertMethodsToNewFormat(&table.p->methodRules);
    // The objects are in memory by now or the read has failed, so the temporary file goes in
    // either case, before the result is examined.
    FileDelete(temp.p);
    if (!rebuilt) {
        ModuleTrace(81, 1, TRACE_ALWAYS, "Failed to reconstruct new pit");
        return 0;
    }
    std::string dir = tableDir(client);
    ListO* packagePlugins = ObjCheckType(module->plugins, LIST_MAGIC) ? module->plugins : nullptr;
    if (FileExists((dir + "/IconsAndMethods").c_str())) {
        ScopedObject<PitIconsAndMethodsO> old;
        if (PlgInstallReadObjectFile(reinterpret_cast<void**>(old.out()), (dir + "/IconsAndMethods").c_str(),
                                     PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT) &&
            ensureTableLists(old.p)) {
            // Rules of the package's plug-ins are replaced here regardless of an append request.
            // As in PitMerge, this must happen while packagePlugins is still complete, that is
            // before updatePlugins below.
            if (!mergeMethods(table.p, old.p, packagePlugins, false) || !mergeIconsAndRules(table.p, old.p))
                return 0;
        } else {
            // A client table that cannot be read does not end the installation; the package's
            // table is then written without any of the old entries.
            ModuleTrace(82, 1, TRACE_ALWAYS, "Failed to reconstruct old pit");
        }
    }
    ScopedObject<ListO> plugins;
    std::string pluginsPath = dir + "/InstalledPlugins";
    if (FileExists(pluginsPath.c_str())) {
        if (!PlgInstallReadObjectFile(reinterpret_cast<void**>(plugins.out()), pluginsPath.c_str(),
                                      LIST_MAGIC, LIST_FORMAT)) {
            ModuleTrace(83, 1, TRACE_ALWAYS, "Failed to reconstruct old plugin list");
            if (!ListCreateFromPool(plugins.out(), PIT_PLUGIN_DETAILS_MAGIC, MemGetDefaultPoolId()))
                return 0;
        }
        if (!updatePlugins(plugins.p, packagePlugins))
            return 0;
    } else if (packagePlugins != nullptr) {
        // The holder releases its pointer at the end, while module keeps using the same list. The
        // extra reference balances that release.
        ObjIncRefCount(packagePlugins);
        plugins.p = packagePlugins;
    } else if (!ListCreateFromPool(plugins.out(), PIT_PLUGIN_DETAILS_MAGIC, MemGetDefaultPoolId())) {
        return 0;
    }
    table.p->version = now();
    PoolString icons;
    // PitMethods and PitIcons repeat the method rules and the icon rules of the table as files of
    // their own; the bitmaps go to the shared icon directory. The version is written last, so it
    // changes only if everything before it succeeded.
    bool ok = PlgInstallSafeWriteObject((dir + "/IconsAndMethods").c_str(), table.p) &&
              PlgInstallSafeWriteObject(pluginsPath.c_str(), plugins.p) &&
              PlgInstallSafeWriteObject((dir + "/PitMethods").c_str(), table.p->methodRules) &&
              PlgInstallSafeWriteObject((dir + "/PitIcons").c_str(), table.p->iconRules) &&
              PitGetIconsPath(&icons.p) && ListWalk(table.p->icons, PitWriteIcon, icons.p) == 1 &&
              writeVersion(dir + "/version", table.p->version);
    return ok ? 1 : 0;
}

} // extern "C"
