/*
 * NAME
 *      hvconfigupdate - carries the settings of old configuration files into the new ones
 *
 * SYNOPSIS
 *      hvconfigupdate <directory containing old configs> [<exceptions file>]
 *
 * DESCRIPTION
 *      After an upgrade the config directory under the home holds the new release's stanza
 *      files and the old ones wait in another directory. Every old file whose name ends in
 *      ".cfg" (case ignored) is merged stanza by stanza into the new file of its name:
 *
 *          old stanza not in the new file      added as it is
 *          old stanza with a key "Value"       only the new stanza's "Value" takes the old
 *                                              one, unless an exception keeps it
 *          stanza titled "Configurator"        the new stanza stays
 *          no exception                        the old stanza replaces the new one
 *          exception with allkeys              the new stanza stays
 *          exception with keys                 the new stanza with every other key of the
 *                                              old one copied over it
 *
 *      A replaced stanza keeps its place in the new file; stanzas only in the new file stay.
 *      A new file that is missing, or that cannot be loaded, merged or saved, is replaced by
 *      a copy of the old one.
 *
 *      The exceptions file is a stanza file of "Exception" stanzas, each naming "file",
 *      "title" (which may carry its category before a colon), optionally "category", and
 *      either "allkeys" true or "keys" with at least one name. Exceptions are found by
 *      file, category and title, all three without regard to case.
 *
 * DIAGNOSTICS
 *      Status 0 when the directory was processed; 255 on a usage error or an exceptions
 *      file that cannot be used (nothing is changed then); 1 when the old directory cannot
 *      be read. Traced to hvconfigupdate.log through a 32768-byte trace buffer.
 */
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/file.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/stnzlist.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("CFGUPDT")

namespace {

constexpr int kFailed = 255;
constexpr int32_t kTraceBufferSize = 32768;
constexpr size_t kExceptionsMapSize = 100;

/* One exception: the keys of a stanza of a file that keep the new file's values. */
struct Exception {
    std::string file;
    std::string category;
    std::string title;
    bool allKeys = false;
    std::vector<std::string> keys;
};

using ExceptionMap = std::unordered_map<std::string, Exception>;

std::string lower(const char* text) {
    std::string out = text != nullptr ? text : "";
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return out;
}

std::string exceptionKey(const char* file, const char* category, const char* title) {
    return lower(file) + '\n' + lower(category) + '\n' + lower(title);
}

bool sameNoCase(const char* a, const char* b) {
    return strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

std::string stanzaString(const StnzT* stanza, const char* keyword) {
    hv::PoolString value;
    StnzGetString(stanza, keyword, "", &value.p);
    return value.p != nullptr ? value.p : "";
}

/* readException - one stanza of the exceptions file; false when it is unusable */
bool readException(const StnzT* stanza, Exception* out) {
    if (!sameNoCase(stanza->title, "Exception"))
        return false;
    out->file = stanzaString(stanza, "file");
    out->title = stanzaString(stanza, "title");
    out->category = stanzaString(stanza, "category");
    StnzKeyT* category = nullptr;
    size_t colon = out->title.find(':');
    if (!(StnzGetKey(&category, stanza, "category") == 1 && category != nullptr) &&
        colon != std::string::npos) {
        out->category = out->title.substr(0, colon);
        out->title = out->title.substr(colon + 1);
    }
    int32_t allKeys = 0;
    StnzGetBoolean(stanza, "allkeys", 0, &allKeys);
    out->allKeys = allKeys != 0;
    StnzKeyT* keys = nullptr;
    if (StnzGetKey(&keys, stanza, "keys") == 1 && keys != nullptr)
        for (int32_t n = 1; n <= StnzKeyValueCount(keys); n++) {
            const char* name = StnzKeyValue(keys, n);
            if (name != nullptr && name[0] != '\0')
                out->keys.push_back(name);
        }
    return !out->file.empty() && !out->title.empty() && (out->allKeys || !out->keys.empty());
}

/* readExceptions - every exception of the file; false when the file cannot be used */
bool readExceptions(ExceptionMap* map, const char* path) {
    hv::ScopedObject<ListO> stanzas;
    if (!StnzLoadStanzaListFromFile(stanzas.out(), path))
        return false;
    for (ListNodeO* node = stanzas.p->first; node != nullptr; node = node->next) {
        StnzT* stanza = ObjGetStanza(node->item);
        Exception exception;
        if (stanza == nullptr || !readException(stanza, &exception)) {
            ModuleTrace(2, 1, TRACE_ALWAYS, "Unusable exception stanza '%s'",
                        stanza != nullptr ? hv::orNull(stanza->title) : "(none)");
            return false;
        }
        std::string key =
            exceptionKey(exception.file.c_str(), exception.category.c_str(), exception.title.c_str());
        (*map)[key] = std::move(exception);
    }
    return true;
}

/* The merge of one file. */
struct Merge {
    const ExceptionMap* exceptions;
    ListO* newStanzas;
    std::string fileName;
};

const Exception* findException(const Merge& merge, const StnzT* stanza) {
    auto found =
        merge.exceptions->find(exceptionKey(merge.fileName.c_str(), stanza->category, stanza->title));
    return found == merge.exceptions->end() ? nullptr : &found->second;
}

bool listsKey(const Exception& exception, const char* keyword) {
    return std::any_of(exception.keys.begin(), exception.keys.end(),
                       [&](const std::string& name) { return sameNoCase(name.c_str(), keyword); });
}

/* replaceInPlace - the list item holds the stanza instead of its own */
void replaceInPlace(ObjStanzaO* item, StnzT* stanza) {
    StnzT* old = item->stanza;
    ObjSetStanza(item, stanza);
    StnzRelease(&old);
}

/* putKey - a copy of the key in the stanza, in the place of the first key of its name (its
 * others dropped), or at the end */
bool putKey(StnzT** stanza, const StnzKeyT* key) {
    StnzKeyT* copy = nullptr;
    if (!StnzKeyCopy(&copy, key))
        return false;
    for (int32_t i = 0; i < (*stanza)->keyCount; i++) {
        if (!sameNoCase((*stanza)->keys[i]->keyword, key->keyword))
            continue;
        StnzKeyT* replaced = (*stanza)->keys[i];
        (*stanza)->keys[i] = copy;
        for (int32_t j = i + 1; j < (*stanza)->keyCount; j++)
            if (sameNoCase((*stanza)->keys[j]->keyword, key->keyword)) {
                StnzKeyT* dropped = (*stanza)->keys[j--];
                StnzRemoveKeyFromStanza(*stanza, dropped);
                StnzReleaseKey(&dropped);
            }
        StnzReleaseKey(&replaced);
        return true;
    }
    if (StnzAddKeyToStanza(stanza, &copy) == 1)
        return true;
    StnzReleaseKey(&copy);
    return false;
}

/* takeOldValue - the new stanza's "Value" becomes the old one's */
bool takeOldValue(ObjStanzaO* item, const StnzKeyT* oldValue) {
    StnzT* stanza = item->stanza;
    bool ok = putKey(&stanza, oldValue);
    item->stanza = stanza; /* the record may have moved */
    return ok;
}

/* mergeKeys - a copy of the new stanza with the old one's keys that the list does not keep */
bool mergeKeys(ObjStanzaO* item, const StnzT* old, const Exception& exception) {
    StnzT* merged = nullptr;
    if (!StnzCopy(&merged, item->stanza))
        return false;
    for (int32_t i = 0; i < old->keyCount; i++) {
        const StnzKeyT* key = old->keys[i];
        if (listsKey(exception, key->keyword))
            continue;
        /* A keyword the old stanza repeats keeps every one of its keys. */
        bool repeated = false;
        for (int32_t j = 0; j < i && !repeated; j++)
            repeated = sameNoCase(old->keys[j]->keyword, key->keyword);
        StnzKeyT* copy = nullptr;
        bool ok = repeated ? StnzKeyCopy(&copy, key) == 1 && StnzAddKeyToStanza(&merged, &copy) == 1
                           : putKey(&merged, key);
        if (!ok) {
            StnzReleaseKey(&copy);
            StnzRelease(&merged);
            return false;
        }
    }
    replaceInPlace(item, merged);
    return true;
}

/* mergeStanza - one old stanza walked into the new list */
int32_t mergeStanza(void* cookie, StnzT* old) {
    auto* merge = static_cast<Merge*>(cookie);
    hv::ScopedObject<ObjStanzaO> found; /* a reference of its own */
    if (!StnzListFindStanzaObject(found.out(), merge->newStanzas, old->category, old->title) ||
        found.p == nullptr) {
        StnzT* copy = nullptr;
        hv::ScopedObject<ObjStanzaO> added;
        if (!StnzCopy(&copy, old))
            return 0;
        if (!ObjStanzaCreate(added.out(), copy)) {
            StnzRelease(&copy);
            return 0;
        }
        return ListAddLastItem(merge->newStanzas, added.p) == 1 ? 1 : 0;
    }
    ObjStanzaO* item = found.p;
    const Exception* exception = findException(*merge, old);
    StnzKeyT* value = nullptr;
    if (StnzGetKey(&value, old, "Value") == 1 && value != nullptr) {
        if (exception != nullptr && (exception->allKeys || listsKey(*exception, "value")))
            return 1;
        return takeOldValue(item, value) ? 1 : 0;
    }
    if (sameNoCase(old->title, "Configurator"))
        return 1;
    if (exception == nullptr) {
        StnzT* copy = nullptr;
        if (!StnzCopy(&copy, old))
            return 0;
        replaceInPlace(item, copy);
        return 1;
    }
    if (exception->allKeys)
        return 1;
    return mergeKeys(item, old, *exception) ? 1 : 0;
}

/* copyOver - the old file put in the new one's place (".new" and a rename) */
bool copyOver(const std::string& oldPath, const std::string& newPath) {
    std::string fresh = newPath + ".new";
    if (FileCopy(oldPath.c_str(), fresh.c_str()) && FileRenameAndMove(fresh.c_str(), newPath.c_str()))
        return true;
    FileDelete(fresh.c_str());
    return false;
}

/* updateFile - one old file merged into, or copied over, the new file of its name */
void updateFile(const ExceptionMap& exceptions, const std::string& oldPath, const std::string& configDir,
                const std::string& name) {
    std::string newPath = configDir + "/" + name;
    bool merged = false;
    if (FileExists(newPath.c_str())) {
        hv::ScopedObject<ListO> oldStanzas;
        hv::ScopedObject<ListO> newStanzas;
        if (StnzLoadStanzaListFromFile(oldStanzas.out(), oldPath.c_str()) &&
            StnzLoadStanzaListFromFile(newStanzas.out(), newPath.c_str())) {
            Merge merge{&exceptions, newStanzas.p, name};
            merged = StnzListWalk(oldStanzas.p, mergeStanza, &merge) == 1 &&
                     StnzSaveStanzaListToFile(newStanzas.p, newPath.c_str()) == 1;
        }
    }
    if (merged) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Merged '%s' into '%s'", oldPath.c_str(), newPath.c_str());
    } else if (copyOver(oldPath, newPath)) {
        ModuleTrace(4, 0, TRACE_NORMAL, "Copied '%s' to '%s'", oldPath.c_str(), newPath.c_str());
    } else {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to update '%s' from '%s'", newPath.c_str(), oldPath.c_str());
    }
}

bool isConfigName(const char* name) {
    const char* dot = strrchr(name, '.');
    return dot != nullptr && strcasecmp(dot, ".cfg") == 0;
}

/* updateDirectory - every old .cfg file of the directory, in name order */
bool updateDirectory(const ExceptionMap& exceptions, const std::string& oldDir,
                     const std::string& configDir) {
    DIR* dir = opendir(oldDir.c_str());
    if (dir == nullptr)
        return false;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (isConfigName(entry->d_name))
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string oldPath = oldDir + "/" + name;
        struct stat status;
        if (stat(oldPath.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            updateFile(exceptions, oldPath, configDir, name);
    }
    return true;
}

void startTracing() {
    auto* buffer = static_cast<int32_t*>(MemAllocateFromPool(kTraceBufferSize, MemGetDefaultPoolId()));
    if (buffer != nullptr) {
        buffer[0] = kTraceBufferSize - 16; /* the entry area after the buffer's head */
        TraceSetBuffer(reinterpret_cast<TraceBufferT*>(buffer));
    }
    TraceToFile("hvconfigupdate.log");
}

} // namespace

int main(int argc, char** argv) {
    if (!ContextInitialize())
        return kFailed;
    startTracing();
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "Usage: hvconfigupdate <directory containing old configs> [<exceptions file>]\n");
        return kFailed;
    }
    ExceptionMap exceptions;
    exceptions.reserve(kExceptionsMapSize);
    if (argc == 3 && !readExceptions(&exceptions, argv[2])) {
        fprintf(stderr, "Failed to read exceptions file '%s'\n", argv[2]);
        return kFailed;
    }
    hv::PoolString configDir(PathHomeBuild("config", static_cast<const char*>(nullptr)));
    if (configDir.p == nullptr || !updateDirectory(exceptions, argv[1], configDir.p)) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "Cannot read the directory '%s'", argv[1]);
        fprintf(stderr, "Failed to read directory '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
