/*
 * NAME
 *      plgcfgmerge - merging a package's configuration files into the machine's, taking the
 *      merged values out again, and registering a package's programs
 *
 * DESCRIPTION
 *      A package stanza meets the machine stanza of the same title (without regard to case;
 *      the category is not compared). Keys the machine lacks are appended whole; a key both
 *      have gains only the values it does not hold yet, compared without regard to case.
 *      Removal takes away, for each package value, the first equal machine value, so a
 *      value the machine had before the install (compared the same way) goes too: that is
 *      the documented behaviour, which keeps removal an exact mirror of the merge.
 *
 *      Every path comes from a package, so it is joined from leaf names only; every file is
 *      rewritten through the stanza files' safe rewrite.
 *
 * DIAGNOSTICS
 *      Traced under "INSTAL". Errors set the install context's text by locale id.
 */
#include "plugin/plgcfgmerge.h"

#include <string.h>

#include <string>

#include "core/cfg.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/procstart.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgpit.h"

// Applies a package's configuration to the machine and takes it back. PlgInstallNewStanza unpacks
// one distribution file and either moves it into place or merges it, stanza by stanza, in memory
// before saving; PlgInstallRemoveStanzaValues walks the same structures to take values away.
// PlgInstallRegisterPrograms writes programs.cfg stanzas and passes start and end of day processes
// on. What was installed is noted on the install context's entry, in configFiles and programs,
// whose items are of the kinds the removal functions take. Install steps stop at the first
// failure, while the removal functions return 1 on every path.
HV_TRACE_MODULE("INSTAL")

namespace {

using hv::PoolString;
using hv::ScopedObject;
using hv::ScopedStanza;

// Null and the empty string are equal here, so an untitled stanza matches one whose title is
// empty, and "Yes" matches "YES".
bool sameText(const char* a, const char* b) {
    return StrCompareNoCase(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

/* the directories before the last component, made below the home */
bool makeParents(const std::string& relative) {
    // Works on the path's slashes from left to right: "config/sub/a.cfg" makes config, then
    // config/sub, and leaves the file name alone. A name without a slash makes nothing and
    // succeeds.
    std::string path = hv::HomeDir();
    size_t start = 0;
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', start)) {
        path += "/" + relative.substr(start, slash - start);
        // The second look at the directory covers one that another process made between the first
        // look and the attempt to create it.
        if (!FileIsDir(path.c_str()) && !PathCreateDirectory(path.c_str()) && !FileIsDir(path.c_str()))
            return false;
        start = slash + 1;
    }
    return true;
}

// Returns the first match, so of two machine stanzas with one title only the earlier is merged
// into or reduced. The item still belongs to the list; the caller must not release it.
ObjStanzaO* findByTitle(ListO* list, const char* title) {
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* item = static_cast<ObjStanzaO*>(node->item);
        if (ObjCheckType(item, OBJ_STANZA_MAGIC) && item->stanza != nullptr &&
            sameText(item->stanza->title, title))
            return item;
    }
    return nullptr;
}

// The result counts from 0, with -1 for a keyword not found; empty key slots are passed over.
int32_t keyIndex(const StnzT* stanza, const char* keyword) {
    for (int32_t i = 0; i < stanza->keyCount; ++i)
        if (stanza->keys[i] != nullptr && sameText(stanza->keys[i]->keyword, keyword))
            return i;
    return -1;
}

bool keyHoldsValue(const StnzKeyT* key, const char* value) {
    for (int32_t i = 0; i < key->valueCount; ++i)
        if (sameText(key->values[i], value))
            return true;
    return false;
}

/* mergeStanza - one package stanza into the machine's list */
bool mergeStanza(PlgInstallContextT* context, ListO* list, const StnzT* stanza) {
    // Only the list in memory changes. A failure part way leaves it half merged, so the caller
    // must not save it after a false.
    ObjStanzaO* existing = findByTitle(list, stanza->title);
    if (existing == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "New stanza '%s'", hv::orNull(stanza->title));
        ScopedStanza copy;
        ScopedObject<ObjStanzaO> item;
        if (!StnzCopy(&copy.p, stanza) || !ObjStanzaCreate(item.out(), copy.p)) {
            PlgInstallSetError(context, 876, "Failed to update configuration file", nullptr);
            return false;
        }
        // The new item now owns the stanza. Without this call both copy and item would free it;
        // before this point, copy alone cleans up when a step fails.
        copy.take();
        if (ListAddLastItem(list, item.p) != 1) {
            PlgInstallSetError(context, 876, "Failed to update configuration file", nullptr);
            return false;
        }
        return true;
    }
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Got stanza '%s' already", hv::orNull(stanza->title));
    for (int32_t k = 0; k < stanza->keyCount; ++k) {
        const StnzKeyT* key = stanza->keys[k];
        StnzKeyT* found = nullptr;
        // A key the machine lacks is copied with its values just as they stand, without the check
        // for duplicates made further down.
        if (!StnzGetKey(&found, existing->stanza, key->keyword) || found == nullptr) {
            ModuleTrace(3, 0, TRACE_LIBVERBOSE, "New key '%s'", key->keyword);
            StnzKeyT* copy = nullptr;
            if (!StnzKeyCopy(&copy, key) || !StnzAddKeyToStanza(&existing->stanza, &copy)) {
                // Frees the copy that was not added. After a success it is not released here,
                // because it then belongs to the stanza.
                StnzReleaseKey(&copy);
                ModuleTrace(4, 1, TRACE_ALWAYS, "Failed to add '%s'", key->keyword);
                PlgInstallSetError(context, 875, "Failed to update configuration file", nullptr);
                return false;
            }
            continue;
        }
        ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Got key '%s' already", key->keyword);
        // The slot is needed, not just the key found: StnzAddValueToKey is given the slot's
        // address and so can replace the pointer in it.
        int32_t index = keyIndex(existing->stanza, key->keyword);
        if (index < 0) {
            ModuleTrace(6, 1, TRACE_ALWAYS, "Stanza parsing error");
            PlgInstallSetError(context, 874, "Stanza parsing error when updating configuration file",
                               nullptr);
            return false;
        }
        for (int32_t v = 0; v < key->valueCount; ++v) {
            const char* value = key->values[v];
            // The key is read through its slot on each pass, so values just added count as well. A
            // machine key with a and b, met by B, c and C, gains only c.
            if (keyHoldsValue(existing->stanza->keys[index], value)) {
                ModuleTrace(7, 0, TRACE_LIBVERBOSE, "Key already has value '%s'", hv::orNull(value));
                continue;
            }
            ModuleTrace(8, 0, TRACE_LIBVERBOSE, "Adding value '%s'", hv::orNull(value));
            // A null value is stored as an empty string, which sameText treats as equal to null,
            // so a second merge does not add it again.
            if (!StnzAddValueToKey(&existing->stanza->keys[index], value != nullptr ? value : "")) {
                PlgInstallSetError(context, 873, "Failed to update configuration file", nullptr);
                return false;
            }
        }
    }
    return true;
}

std::string quoted(const std::string& target) {
    // The leading space parts the path from the error message it is passed along with.
    return " '" + target + "'";
}

/* Lists - the machine's list of the target and the package's list of the temporary copy */
struct Lists {
    ScopedObject<ListO> machine;
    ScopedObject<ListO> package;
};

/* Registering one program in programs.cfg. */
bool registerProgram(PlgInstallContextT* context, const char* name, const char* path) {
    // Two stanzas are kept for a program: one titled "Trace Level" with the program's name as
    // category, and one titled with the name, without a category, holding its path. After both, an
    // entry is recorded for the removal functions.
    PoolString file(CfgBuildPath("programs.cfg"));
    hv::ScopedStanzaFile cursor;
    if (file.p == nullptr || !StnzOpenFile(&cursor.p, file.p, STNZ_FILE_MODE_UPDATE)) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "Failed to open 'programs.cfg'");
        PlgInstallSetError(context, 886, "Failed to open configuration file 'programs.cfg' file", nullptr);
        return false;
    }
    // An existing trace level stanza is left untouched, so a level already chosen on the machine
    // survives a repeated install.
    if (StnzFindStanza(cursor.p, name, "Trace Level")) {
        ModuleTrace(21, 0, TRACE_LIBNORMAL, "Found existing stanza [%s:Trace Level]", name);
    } else {
        ModuleTrace(22, 0, TRACE_LIBNORMAL, "Adding new stanza [%s:Trace Level]", name);
        ScopedStanza trace;
        StnzKeyT* range = nullptr;
        // Each step is joined to the ones before by &&, so after the first failure the rest are
        // skipped and a single test further down reports it.
        bool built = StnzCreate(&trace.p, name, "Trace Level", 5) &&
                     StnzSetKeywordFromString(&trace.p, "type", "combo", 0) &&
                     StnzSetKeywordFromString(&trace.p, "value", "DEFAULT", 0) &&
                     StnzCreateKey(&range, "range", 6);
        for (const char* level : {"DEFAULT", "ALWAYS", "NORMAL", "VERBOSE", "LIBNORMAL", "LIBVERBOSE"})
            built = built && StnzAddValueToKey(&range, level);
        built = built && StnzAddKeyToStanza(&trace.p, &range);
        // Runs after success and failure alike, so that a range the stanza did not take is freed
        // before the function can return.
        StnzReleaseKey(&range);
        built = built && StnzSetKeywordFromString(&trace.p, "width", "16", 0) &&
                StnzSetKeywordFromString(&trace.p, "label", name, 0) &&
                StnzFileReplaceStanza(cursor.p, trace.p);
        if (!built) {
            PlgInstallSetError(context, 889, "Failed to update configuration file 'programs.cfg'", nullptr);
            return false;
        }
    }
    ScopedStanza program;
    // The search also places the cursor, and StnzLoadCurrentStanza then reads the stanza it stands
    // on; nothing may move the cursor between the two.
    if (StnzFindStanza(cursor.p, nullptr, name)) {
        ModuleTrace(23, 0, TRACE_LIBNORMAL, "Found existing stanza [%s]", name);
        if (!StnzLoadCurrentStanza(&program.p, cursor.p) || program.p == nullptr) {
            ModuleTrace(24, 1, TRACE_ALWAYS, "Failed to load stanza [%s]", name);
            PlgInstallSetError(context, 888, "Failed to load configuration file 'programs.cfg'", nullptr);
            return false;
        }
        // The old path goes before the new one is set, while the stanza's other keys are kept.
        // PlgInstallRemoveProgramStanza later wants exactly one value under "unix", so paths must
        // not pile up there.
        StnzDeleteKeywordFromStanza(program.p, "unix", 1);
        if (!StnzSetKeywordFromString(&program.p, "unix", path, 0) ||
            !StnzFileReplaceStanza(cursor.p, program.p)) {
            PlgInstallSetError(context, 887, "Failed to update configuration file 'programs.cfg'", nullptr);
            return false;
        }
    } else {
        ModuleTrace(25, 0, TRACE_LIBNORMAL, "Adding new stanza [%s]", name);
        if (!StnzCreate(&program.p, nullptr, name, 1) ||
            !StnzSetKeywordFromString(&program.p, "unix", path, 0) ||
            !StnzFileReplaceStanza(cursor.p, program.p)) {
            PlgInstallSetError(context, 889, "Failed to update configuration file 'programs.cfg'", nullptr);
            return false;
        }
    }
    ScopedObject<ProgramsFileEntryO> entry;
    if (!ObjCreate(entry.out(), ProgramsFileEntryO, PROGRAMS_FILE_ENTRY_MAGIC, PROGRAMS_FILE_ENTRY_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    // The strings are copied because the entry outlives its arguments: name can point into a
    // std::string local to PlgInstallRegisterPrograms.
    entry.p->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    entry.p->key = StrDuplicateIntoPool("unix", MemGetDefaultPoolId());
    entry.p->path = StrDuplicateIntoPool(path, MemGetDefaultPoolId());
    // An entry that cannot be recorded fails the registration, because without it the removal
    // functions would have no item for this program.
    return ListAddLastItem(context->entry->programs, entry.p) == 1;
}

/* programName - the name of the program file's registration, or "" */
std::string programName(PlgInstallContextT* context, DistributionModuleExO* module, bool* failed) {
    // A list of the wrong type is treated as no plugins at all, and the name then comes from the
    // program path.
    ListO* plugins = ObjCheckType(module->plugins, LIST_MAGIC) ? module->plugins : nullptr;
    // Only this case sets *failed and an error text. The other ways to end up without a name
    // return "", which the caller has to refuse itself.
    if (plugins != nullptr && plugins->count > 1) {
        PlgInstallSetError(context, 890, "Distribution should not contain more than one plugin", nullptr);
        *failed = true;
        return std::string();
    }
    if (plugins != nullptr && plugins->count == 1) {
        // With exactly one plugin its own name decides. A malformed or nameless plugin gives ""
        // and does not fall back on the file name.
        auto* plugin = static_cast<PitPluginDetailsO*>(plugins->first->item);
        return PlgInstallHasShape(plugin, PIT_PLUGIN_DETAILS_MAGIC, PIT_PLUGIN_DETAILS_FORMAT) && plugin->name
                   ? plugin->name
                   : std::string();
    }
    std::string leaf(context->programPath);
    // Both kinds of slash count as separators, so the leaf is found whichever style the path uses.
    size_t cut = leaf.find_last_of("/\\");
    if (cut != std::string::npos)
        leaf = leaf.substr(cut + 1);
    // Only the last extension is cut: "/opt/tools/agent.v2.bin" gives "agent.v2". A leaf such as
    // ".agent" gives "", which the caller refuses.
    size_t dot = leaf.rfind('.');
    if (dot != std::string::npos)
        leaf = leaf.substr(0, dot);
    return leaf;
}

ListO* extensionList(DistributionModuleExO* module, uint32_t magic, const char* format) {
    // An absent extension and one that does not hold a list both give null, so callers skip the
    // two alike. The list still belongs to the module.
    auto* ext = static_cast<PlgInstallListExtO*>(PlgInstallExtension(module->extensions, magic, format));
    return ext != nullptr && ObjCheckType(ext->list, LIST_MAGIC) ? ext->list : nullptr;
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

extern "C" {

// The cookie is the install context and the node holds one distribution file. The result is 1 when
// the file was moved into place, merged, or had nothing to merge; once the arguments are accepted,
// the paths below meet again at the end, where the temporary file is deleted.
int32_t PlgInstallNewStanza(void* cookie, ListNodeO* node) {
    auto* context = static_cast<PlgInstallContextT*>(cookie);
    auto* file = node != nullptr ? static_cast<DistributionFileO*>(node->item) : nullptr;
    if (context == nullptr || !PlgInstallHasShape(file, 0, DISTRIBUTION_FILE_FORMAT))
        return 0;
    PoolString temp;
    if (!PlgInstallGetDistFiletoTemp(&temp.p, file)) {
        PlgInstallSetError(context, 877, "Failed to write to temporary file. Check there is free disk space",
                           nullptr);
        return 0;
    }
    int32_t result = 0;
    PoolString relative;
    std::string target;
    if (!PlgInstallComponentListToSafePath(&relative.p, file->components)) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "Bad component list contained in distribution file");
        PlgInstallSetError(context, 882,
                           "The distribution file contains an incorrect component list, and may be corrupt",
                           nullptr);
    } else {
        target = hv::HomeDir() + "/" + relative.p;
        // With no file on the machine there is nothing to merge, so the package's copy becomes the
        // configuration file as a whole.
        if (!FileExists(target.c_str())) {
            // The parents come first, as the move needs its directory to exist. If either step
            // fails, the temporary file is still deleted at the end.
            if (makeParents(relative.p) && FileRenameAndMove(temp.p, target.c_str()))
                result = 1;
            else
                PlgInstallSetError(context, 881, "Failed to write to configuration file",
                                   quoted(target).c_str());
        } else {
            Lists lists;
            if (!StnzLoadStanzaListFromFile(lists.machine.out(), target.c_str()) ||
                lists.machine.p == nullptr) {
                ModuleTrace(31, 1, TRACE_ALWAYS, "Failed to read '%s'", target.c_str());
                PlgInstallSetError(context, 878, "Failed to read configuration file", quoted(target).c_str());
            } else if (!StnzLoadStanzaListFromFile(lists.package.out(), temp.p) ||
                       lists.package.p == nullptr) {
                ModuleTrace(32, 1, TRACE_ALWAYS, "Failed to read new stanza entries for '%s'",
                            target.c_str());
                PlgInstallSetError(context, 879, "Failed to read new stanza entries for configuration file",
                                   quoted(target).c_str());
            } else if (lists.package.p->count == 0) {
                // An empty package file is a success, and the machine's file is not rewritten for
                // it.
                ModuleTrace(33, 0, TRACE_LIBNORMAL, "No stanzas to update in '%s'", target.c_str());
                result = 1;
            } else {
                // The context only borrows the list while the merge runs. The pointer is cleared
                // again below because lists releases the list at the end of this block, which
                // would leave it dangling.
                context->stanzaList = lists.machine.p;
                bool merged = true;
                // The first stanza that fails ends the walk. Items of another type or without a
                // stanza are passed over and do not count as failures.
                for (ListNodeO* n = lists.package.p->first; n != nullptr && merged; n = n->next) {
                    auto* item = static_cast<ObjStanzaO*>(n->item);
                    if (ObjCheckType(item, OBJ_STANZA_MAGIC) && item->stanza != nullptr)
                        merged = mergeStanza(context, lists.machine.p, item->stanza);
                }
                context->stanzaList = nullptr;
                // Saving waits until every stanza has been merged, so a failed merge leaves the
                // file on disk as it was.
                if (merged) {
                    ModuleTrace(34, 0, TRACE_LIBNORMAL, "Updating '%s'", target.c_str());
                    if (StnzSaveStanzaListToFile(lists.machine.p, target.c_str()))
                        result = 1;
                    else
                        PlgInstallSetError(context, 880, "Failed to write to configuration file",
                                           quoted(target).c_str());
                }
            }
        }
    }
    // Only a removable file that was installed is noted for later removal. If noting it fails the
    // result turns to 0, although the machine's file has already been changed.
    if (result && file->removable)
        result = ListAddLastItem(context->entry->configFiles, file) == 1 ? 1 : 0;
    // After a successful move nothing is left under this name; in the other cases this is what
    // clears the unpacked copy away.
    FileDelete(temp.p);
    ModuleTrace(35, 0, TRACE_LIBNORMAL, "%s = PlgInstallNewStanza(%s)", result ? "TRUE" : "FALSE",
                target.empty() ? "(bad path)" : target.c_str());
    return result;
}

// Stops at the first failure, and what was registered before it stays registered. A module with no
// program path and none of the three lists succeeds without doing anything.
int32_t PlgInstallRegisterPrograms(PlgInstallContextT* context, DistributionModuleExO* module) {
    if (context == nullptr || module == nullptr)
        return 0;
    // A program path takes precedence: the module's program list is looked at only when there is
    // none, so the two are not combined.
    if (context->programPath != nullptr) {
        bool failed = false;
        std::string name = programName(context, module, &failed);
        // Either way nothing is registered, but just the case of several plugins has set an error
        // text by now.
        if (failed || name.empty())
            return 0;
        if (!registerProgram(context, name.c_str(), context->programPath))
            return 0;
    } else if (ListO* programs =
                   extensionList(module, PLG_INSTALL_PROGRAM_LIST_MAGIC, PLG_INSTALL_PROGRAM_LIST_FORMAT)) {
        for (ListNodeO* node = programs->first; node != nullptr; node = node->next) {
            auto* program = static_cast<PlgInstallProgramO*>(node->item);
            // One malformed program, or one without a name or path, fails the whole call; it is
            // not skipped.
            if (!PlgInstallHasShape(program, PLG_INSTALL_PROGRAM_MAGIC, PLG_INSTALL_PROGRAM_FORMAT) ||
                program->name == nullptr || program->path == nullptr ||
                !registerProgram(context, program->name, program->path))
                return 0;
        }
    }
    if (ListO* sods = extensionList(module, PLG_INSTALL_SOD_LIST_MAGIC, PLG_INSTALL_SOD_LIST_FORMAT)) {
        for (ListNodeO* node = sods->first; node != nullptr; node = node->next) {
            auto* sod = static_cast<PlgInstallSodO*>(node->item);
            if (!PlgInstallHasShape(sod, PLG_INSTALL_SOD_MAGIC, PLG_INSTALL_SOD_FORMAT) ||
                sod->name == nullptr)
                return 0;
            // For start of day, before wins when both neighbours are given: before "db" and after
            // "net" pass 1 and "db". With neither, 0 and an empty name are passed.
            bool before = orEmpty(sod->before)[0] != '\0';
            if (!ProcInsertSODProcess(sod->name, sod->runOnServer, sod->runOnClient, sod->waitForReady,
                                      sod->optional, before ? 1 : 0,
                                      before ? sod->before : orEmpty(sod->after)))
                return 0;
        }
    }
    if (ListO* eods = extensionList(module, PLG_INSTALL_EOD_LIST_MAGIC, PLG_INSTALL_EOD_LIST_FORMAT)) {
        for (ListNodeO* node = eods->first; node != nullptr; node = node->next) {
            auto* eod = static_cast<PlgInstallEodO*>(node->item);
            if (!PlgInstallHasShape(eod, PLG_INSTALL_EOD_MAGIC, PLG_INSTALL_EOD_FORMAT) ||
                eod->name == nullptr)
                return 0;
            // Here the preference is the other way round: before "db" and after "net" pass 0 and
            // "net". With neither, 1 and an empty name are passed, so the two loops cannot simply
            // share one rule.
            bool after = orEmpty(eod->after)[0] != '\0';
            if (!ProcInsertEODProcess(eod->name, eod->runOnServer, eod->runOnClient, eod->wait, after ? 0 : 1,
                                      after ? eod->after : orEmpty(eod->before)))
                return 0;
        }
    }
    return 1;
}

// The result is 1 even when a step fails, so a caller learns of a failure from the trace alone and
// no error text is set.
int32_t PlgInstallRemoveStanzaValues(void*, ListNodeO* node) {
    auto* file = node != nullptr ? static_cast<DistributionFileO*>(node->item) : nullptr;
    if (!PlgInstallHasShape(file, 0, DISTRIBUTION_FILE_FORMAT))
        return 1;
    PoolString relative;
    if (!PlgInstallComponentListToSafePath(&relative.p, file->components)) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "Bad component list contained in distribution file");
        return 1;
    }
    std::string target = hv::HomeDir() + "/" + relative.p;
    PoolString temp;
    ScopedObject<ListO> package;
    if (!PlgInstallGetDistFiletoTemp(&temp.p, file)) {
        ModuleTrace(41, 1, TRACE_ALWAYS, "Failed to write to temporary file. Check there is free disk space");
        return 1;
    }
    // If the machine's file has gone there is nothing to take out, and only the temporary copy
    // remains to be deleted.
    if (FileExists(target.c_str())) {
        ScopedObject<ListO> machine;
        if (!StnzLoadStanzaListFromFile(machine.out(), target.c_str()) || machine.p == nullptr) {
            ModuleTrace(42, 1, TRACE_ALWAYS, "Failed to read '%s'", target.c_str());
        } else if (!StnzLoadStanzaListFromFile(package.out(), temp.p) || package.p == nullptr) {
            ModuleTrace(43, 1, TRACE_ALWAYS, "Failed to read new stanza entries for '%s'", target.c_str());
        } else if (package.p->count == 0) {
            ModuleTrace(44, 0, TRACE_LIBNORMAL, "No stanzas to update in '%s'", target.c_str());
        } else if (machine.p->count == 0) {
            ModuleTrace(45, 0, TRACE_LIBNORMAL, "No stanzas to left in '%s'", target.c_str());
        } else {
            for (ListNodeO* n = package.p->first; n != nullptr; n = n->next) {
                auto* item = static_cast<ObjStanzaO*>(n->item);
                // Looks the stanza up by the same title rule as the merge. Stanzas and keys that
                // the machine no longer has are skipped quietly, since they may have been deleted
                // after the install.
                ObjStanzaO* own = ObjCheckType(item, OBJ_STANZA_MAGIC) && item->stanza != nullptr
                                      ? findByTitle(machine.p, item->stanza->title)
                                      : nullptr;
                if (own == nullptr)
                    continue;
                for (int32_t k = 0; k < item->stanza->keyCount; ++k) {
                    const StnzKeyT* key = item->stanza->keys[k];
                    int32_t index = keyIndex(own->stanza, key->keyword);
                    if (index < 0)
                        continue;
                    // The key can be held across the removals below because StnzRemoveValueFromKey
                    // gets the pointer itself, not the address of its slot.
                    StnzKeyT* mine = own->stanza->keys[index];
                    // Each package value takes out at most one machine value, the first that
                    // matches. With x, Y and y on the machine and y in the package, Y goes and x
                    // and y stay.
                    for (int32_t v = 0; v < key->valueCount; ++v)
                        for (int32_t m = 0; m < mine->valueCount; ++m)
                            if (sameText(mine->values[m], key->values[v])) {
                                ModuleTrace(46, 0, TRACE_LIBVERBOSE, "Removing value '%s' from key %s",
                                            hv::orNull(mine->values[m]), hv::orNull(own->stanza->title));
                                // Values are numbered from 1 in this call but from 0 in the array,
                                // so the match at index 1 is passed as 2.
                                StnzRemoveValueFromKey(mine, m + 1);
                                // Needed for more than speed: the removal has changed the values
                                // that m counts through, and going on would take out further equal
                                // values.
                                break;
                            }
                }
            }
            ModuleTrace(47, 0, TRACE_LIBNORMAL, "Updating '%s'", target.c_str());
            // The file is rewritten even when no value matched, because the loops keep no note of
            // whether they changed anything.
            if (!StnzSaveStanzaListToFile(machine.p, target.c_str()))
                ModuleTrace(48, 1, TRACE_ALWAYS, "Failed to write to configuration file '%s'",
                            target.c_str());
        }
    }
    FileDelete(temp.p);
    return 1;
}

int32_t PlgInstallRemoveTraceLevelStanza(void*, ListNodeO* node) {
    auto* entry = node != nullptr ? static_cast<ProgramsFileEntryO*>(node->item) : nullptr;
    if (!PlgInstallHasShape(entry, PROGRAMS_FILE_ENTRY_MAGIC, PROGRAMS_FILE_ENTRY_FORMAT) ||
        entry->name == nullptr)
        return 1;
    // Unlike the program's own stanza, this one is removed without comparing its content, so a
    // trace level changed since the install goes with it.
    PoolString file(CfgBuildPath("programs.cfg"));
    ScopedStanza stanza;
    // Loaded only to find out whether the stanza exists; its content is not looked at. One that is
    // missing is traced, and the result is still 1.
    if (file.p == nullptr || !StnzLoadStanzaFromFile(&stanza.p, file.p, entry->name, "Trace Level") ||
        stanza.p == nullptr) {
        ModuleTrace(50, 1, TRACE_NORMAL, "Failed to open stanza '%s %s' for removel", entry->name,
                    "Trace Level");
        return 1;
    }
    // The argument order differs from the load above: here the file comes last, after category and
    // title.
    StnzRemoveStanzaFromFile(entry->name, "Trace Level", file.p);
    return 1;
}

int32_t PlgInstallRemoveProgramStanza(void*, ListNodeO* node) {
    auto* entry = node != nullptr ? static_cast<ProgramsFileEntryO*>(node->item) : nullptr;
    if (!PlgInstallHasShape(entry, PROGRAMS_FILE_ENTRY_MAGIC, PROGRAMS_FILE_ENTRY_FORMAT) ||
        entry->name == nullptr)
        return 1;
    PoolString file(CfgBuildPath("programs.cfg"));
    ScopedStanza stanza;
    if (file.p == nullptr || !StnzLoadStanzaFromFile(&stanza.p, file.p, nullptr, entry->name) ||
        stanza.p == nullptr)
        return 1;
    StnzKeyT* unixKey = nullptr;
    // The stanza goes only if "unix" still holds exactly one value and that is the path recorded
    // at install. With "/opt/a/agent" recorded, a stanza now naming "/opt/b/agent" is kept. Case
    // matters here, unlike in the merge, and null on either side is read as an empty string.
    if (StnzGetKey(&unixKey, stanza.p, "unix") && unixKey != nullptr && unixKey->valueCount == 1 &&
        strcmp(unixKey->values[0] != nullptr ? unixKey->values[0] : "",
               entry->path != nullptr ? entry->path : "") == 0)
        StnzRemoveStanzaFromFile(nullptr, entry->name, file.p);
    else
        ModuleTrace(51, 0, TRACE_NORMAL, "Program stanza [%s] changed since the install: kept", entry->name);
    return 1;
}

} // extern "C"
