/*
 * NAME
 *      cfglocal - every configuration operation, performed on a stanza file of this machine
 *
 * DESCRIPTION
 *      A configuration file name becomes <home>/config/<file>, or <home>/<altDir>/<file> with
 *      an alternative directory. Each operation maps onto the stanza-file operations, so
 *      every change is a safe rewrite under the file's ".lck" lock.
 *
 *      Stored forms of a setting (file, title, keyword):
 *
 *          FORM         STANZA             KEY
 *          plain        [title]            keyword
 *          displayable  [title:keyword]    value
 *
 *      Reads try the displayable form first, in the same read of the file that finds the
 *      plain form. A set keeps the displayable form where the file already has it and
 *      otherwise writes the plain form; it never creates the displayable form. Value-list
 *      entries always live in the "value" key of [category:title].
 *
 *      Key and value edits open the file for update: the cursor holds the exclusive lock
 *      from the load of the stanza to the end of the rewrite, so concurrent edits by other
 *      processes are applied one after the other. Nothing is kept between calls.
 *
 * DIAGNOSTICS
 *      Failures are 0 results with traces; nothing is reported to the operator. A change
 *      that cannot be written leaves the file with its old content.
 */
#include <string.h>

#include "core/cfglocal.h"
#include "core/cfgutil.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("CFGLOCAL")

namespace {

constexpr const char kValueKey[] = "value";

bool present(const char* text) {
    return text != nullptr && text[0] != '\0';
}

bool isList(ListO* list) {
    uint32_t magic = 0;
    return list != nullptr && ObjGetMagic(list, &magic) == 1 && magic == LIST_MAGIC;
}

/* Path - the path of a configuration file, freed when it goes out of scope */
class Path {
public:
    Path(const char* file, const char* altDir) : path_(CfgUtilBuildPath(file, altDir)) {}
    ~Path() { MemFree(&path_); }
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
    const char* get() const { return path_; }
    explicit operator bool() const { return path_ != nullptr; }

private:
    char* path_;
};

/* Cursor - an update-mode cursor, closed (and its lock released) when it goes out of scope */
class Cursor {
public:
    explicit Cursor(const char* path) {
        if (path != nullptr && StnzOpenFile(&cursor_, path, STNZ_FILE_MODE_UPDATE))
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Opened stanza file %s", path);
    }
    ~Cursor() { close(); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    StnzFileO* get() const { return cursor_; }
    explicit operator bool() const { return cursor_ != nullptr; }
    /* close - closes now; false when the close (which commits a pending rewrite) failed */
    bool close() { return cursor_ == nullptr || StnzCloseFile(&cursor_) == 1; }

private:
    StnzFileO* cursor_ = nullptr;
};

/* Stanza and Key own a record until it is handed on. */
struct Stanza {
    StnzT* s = nullptr;
    ~Stanza() {
        if (s != nullptr)
            StnzRelease(&s);
    }
};

struct Key {
    StnzKeyT* k = nullptr;
    ~Key() {
        if (k != nullptr)
            StnzReleaseKey(&k);
    }
};

struct ListRef {
    ListO* l = nullptr;
    ~ListRef() { ObjRelease(&l); }
};

/* loadStanza - positions the cursor on the stanza and loads it */
bool loadStanza(Stanza& stanza, const Cursor& cursor, const char* category, const char* title) {
    if (!StnzFindStanza(cursor.get(), category, title) || !StnzLoadCurrentStanza(&stanza.s, cursor.get()))
        return false;
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Loaded stanza %s", title);
    return true;
}

/* rewrite - replaces the stanza in the file and closes the cursor; true when both held */
bool rewrite(Cursor& cursor, const Stanza& stanza) {
    bool replaced = StnzFileReplaceStanza(cursor.get(), stanza.s) == 1;
    bool closed = cursor.close();
    return replaced && closed;
}

/* sameValue - the value-list comparison: exact, or ignoring the case of a to z */
bool sameValue(const char* a, const char* b, bool ignoreCase) {
    return (ignoreCase ? StrCompareNoCase(a, b) : StrCompare(a, b)) == 0;
}

/* failed - the failure trace of a stanza-level operation; passes the result through */
int32_t failed(int32_t id, const char* name, int32_t level, int32_t result) {
    if (!result)
        ModuleTrace(id, 1, level, "%s returned FALSE", name);
    return result;
}

/* setKey - the set rule: keep the displayable form where it exists, else the plain form */
template <typename Build>
int32_t setKey(const char* file, const char* title, const char* keyword, const char* altDir, Build build) {
    if (!present(file) || !present(title) || !present(keyword))
        return 0;
    Path path(file, altDir);
    if (!path)
        return 0;
    Key key;
    int32_t result = 0;
    if (CfgLocalGotCategory(path.get(), title, keyword)) {
        ModuleTrace(4, 0, TRACE_NORMAL, "Replacing displayable stanza");
        if (build(&key.k, kValueKey))
            result = CfgLocalAddKey(path.get(), title, keyword, &key.k, 1);
    } else {
        ModuleTrace(5, 0, TRACE_NORMAL, "Replacing non-displayable stanza");
        if (build(&key.k, keyword))
            result = CfgLocalAddKey(path.get(), nullptr, title, &key.k, 1);
    }
    return result;
}

/* withKey - fetches the setting's key, applies the typed rule and releases the key */
template <typename Rule>
int32_t withKey(const char* file, const char* title, const char* keyword, const char* altDir, Rule rule) {
    Key key;
    CfgLocalGetKey(&key.k, file, title, keyword, altDir);
    return rule(key.k);
}

} // namespace

extern "C" {

char* CfgLocalBuildPath(const char* file) {
    if (file == nullptr)
        return nullptr;
    return PathHomeBuild("config", file, nullptr);
}

/* ---- Stanzas ---- */

int32_t CfgLocalGetStanza(StnzT** out, const char* file, const char* title, const char* altDir) {
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "CfgLocalGetStanza");
    int32_t result = 0;
    if (out != nullptr && present(file)) {
        Path path(file, altDir);
        result = path ? StnzLoadStanzaFromFile(out, path.get(), nullptr, title) : 0;
    }
    return failed(20, "CfgLocalGetStanza", TRACE_LIBVERBOSE, result);
}

int32_t CfgLocalGetStanzaList(ListO** out, const char* file, const char* altDir) {
    ModuleTrace(7, 0, TRACE_LIBVERBOSE, "CfgLocalGetStanzaList");
    int32_t result = 0;
    if (out != nullptr && present(file)) {
        Path path(file, altDir);
        result = path ? StnzLoadStanzaListFromFile(out, path.get()) : 0;
    }
    return failed(21, "CfgLocalGetStanzaList", TRACE_ALWAYS, result);
}

int32_t CfgLocalReplaceStanzaList(const char* file, ListO* stanzaList, const char* altDir) {
    ModuleTrace(8, 0, TRACE_LIBVERBOSE, "CfgLocalReplaceStanzaList");
    int32_t result = 0;
    if (isList(stanzaList) && present(file)) {
        Path path(file, altDir);
        result = path ? StnzSaveStanzaListToFile(stanzaList, path.get()) : 0;
    }
    return failed(22, "CfgLocalReplaceStanzaList", TRACE_ALWAYS, result);
}

int32_t CfgLocalAddStanza(StnzT* stanza, const char* file, const char* altDir) {
    ModuleTrace(9, 0, TRACE_LIBVERBOSE, "CfgLocalAddStanza");
    int32_t result = 0;
    if (stanza != nullptr && present(file)) {
        Path path(file, altDir);
        result = path ? StnzAddStanzaToFile(stanza, path.get()) : 0;
    }
    return failed(23, "CfgLocalAddStanza", TRACE_ALWAYS, result);
}

int32_t CfgLocalReplaceStanza(StnzT* stanza, const char* file, const char* altDir) {
    ModuleTrace(10, 0, TRACE_LIBVERBOSE, "CfgLocalReplaceStanza");
    int32_t result = 0;
    if (stanza != nullptr && present(file)) {
        Path path(file, altDir);
        result = path ? StnzReplaceStanzaInFile(stanza, path.get()) : 0;
    }
    return failed(24, "CfgLocalReplaceStanza", TRACE_ALWAYS, result);
}

int32_t CfgLocalRemoveStanza(const char* category, const char* file, const char* title, const char* altDir) {
    ModuleTrace(11, 0, TRACE_ALWAYS, "CfgLocalRemoveStanza");
    int32_t result = 0;
    if (present(file) && present(title)) {
        Path path(file, altDir);
        result = path ? StnzRemoveStanzaFromFile(category, title, path.get()) : 0;
    }
    return failed(25, "CfgLocalRemoveStanza", TRACE_ALWAYS, result);
}

/* ---- Settings ---- */

int32_t CfgLocalGetKey(StnzKeyT** out, const char* file, const char* title, const char* keyword,
                       const char* altDir) {
    if (out == nullptr || file == nullptr)
        return 0;
    Path path(file, altDir);
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "CfgLocalGetKey");
    if (!path)
        return 0;
    /* Both forms in one read of the file: the displayable one first, then the plain one. */
    int32_t form =
        StnzLoadEitherKeyFromFile(out, path.get(), title, keyword, kValueKey, nullptr, title, keyword);
    if (form != 1)
        ModuleTrace(13, 0, TRACE_LIBNORMAL, "Trying to load key '%s' from stanza '%s'",
                    keyword ? keyword : "(null)", title ? title : "(null)");
    return form != 0 ? 1 : 0;
}

int32_t CfgLocalGetBoolean(int32_t* out, const char* file, const char* title, const char* keyword,
                           const char* altDir, int32_t dflt) {
    if (out == nullptr)
        return 0;
    return withKey(file, title, keyword, altDir,
                   [&](const StnzKeyT* key) { return hv::cfg::KeyToBoolean(key, out, dflt); });
}

int32_t CfgLocalGetInteger(int32_t* out, const char* file, const char* title, const char* keyword,
                           const char* altDir, int32_t dflt) {
    if (out == nullptr)
        return 0;
    return withKey(file, title, keyword, altDir,
                   [&](const StnzKeyT* key) { return hv::cfg::KeyToInteger(key, out, dflt); });
}

int32_t CfgLocalGetInt64(int64_t* out, const char* file, const char* title, const char* keyword,
                         const char* altDir, int64_t dflt) {
    if (out == nullptr)
        return 0;
    return withKey(file, title, keyword, altDir,
                   [&](const StnzKeyT* key) { return hv::cfg::KeyToInt64(key, out, dflt); });
}

int32_t CfgLocalGetString(char** out, const char* file, const char* title, const char* keyword,
                          const char* altDir, const char* dflt) {
    if (out == nullptr)
        return 0;
    return withKey(file, title, keyword, altDir,
                   [&](const StnzKeyT* key) { return hv::cfg::KeyToString(key, out, dflt); });
}

int32_t CfgLocalGetValueList(ListO** out, const char* file, const char* title, const char* keyword,
                             const char* altDir) {
    if (out == nullptr)
        return 0;
    return withKey(file, title, keyword, altDir,
                   [&](const StnzKeyT* key) { return hv::cfg::KeyToValueList(key, out); });
}

int32_t CfgLocalSetInteger(const char* file, const char* title, const char* keyword, int32_t value,
                           const char* altDir) {
    return setKey(file, title, keyword, altDir, [value](StnzKeyT** key, const char* name) {
        return StnzCreateKeyFromInteger(key, name, value);
    });
}

int32_t CfgLocalSetInt64(const char* file, const char* title, const char* keyword, int64_t value,
                         const char* altDir) {
    return setKey(file, title, keyword, altDir, [value](StnzKeyT** key, const char* name) {
        return StnzCreateKeyFromInt64(key, name, value);
    });
}

int32_t CfgLocalSetString(const char* file, const char* title, const char* keyword, const char* value,
                          const char* altDir) {
    return setKey(file, title, keyword, altDir, [value](StnzKeyT** key, const char* name) {
        return StnzCreateKeyFromString(key, name, value);
    });
}

int32_t CfgLocalSetBoolean(const char* file, const char* title, const char* keyword, int32_t value,
                           const char* altDir) {
    return setKey(file, title, keyword, altDir, [value](StnzKeyT** key, const char* name) {
        return StnzCreateKeyFromBoolean(key, name, value);
    });
}

int32_t CfgLocalSetValueList(const char* file, const char* title, const char* keyword, ListO* value,
                             const char* altDir) {
    if (!isList(value))
        return 0;
    return setKey(file, title, keyword, altDir, [value](StnzKeyT** key, const char* name) {
        return StnzCreateKeyFromValueList(key, name, value);
    });
}

/* ---- Keys and values by path ---- */

int32_t CfgLocalAddKey(const char* path, const char* category, const char* title, StnzKeyT** key,
                       int32_t replace) {
    int32_t result = StnzAddKeyToFile(path, category, title, key, replace);
    if (!result)
        ModuleTrace(14, 1, TRACE_ALWAYS, "CfgLocalAddKey returned FALSE");
    return result;
}

int32_t CfgLocalGotCategory(const char* path, const char* category, const char* title) {
    Key key;
    int32_t found = StnzLoadKeyFromFile(&key.k, path, category, title, kValueKey) == 1 ? 1 : 0;
    ModuleTrace(15, 0, TRACE_NORMAL, "CfgItem %s:%s displayable = '%s'", category ? category : "(null)",
                title ? title : "(null)", found ? "TRUE" : "FALSE");
    return found;
}

int32_t CfgLocalRemoveKey(const char* file, const char* title, const char* keyword, const char* altDir) {
    if (!present(file) || !present(title) || !present(keyword))
        return 0;
    Path path(file, altDir);
    Cursor cursor(path.get());
    Stanza stanza;
    if (!cursor || !loadStanza(stanza, cursor, nullptr, title))
        return 0;
    StnzKeyT* found = nullptr;
    if (!StnzGetKey(&found, stanza.s, keyword))
        return 0;
    ModuleTrace(16, 0, TRACE_LIBVERBOSE, "Loaded key %s", keyword);
    Key key;
    if (!StnzRemoveKeyFromStanza(stanza.s, found))
        return 0;
    key.k = found;
    return rewrite(cursor, stanza) ? 1 : 0;
}

int32_t CfgLocalAddValueToKey(const char* file, const char* title, const char* keyword, const char* value,
                              const char* altDir) {
    if (!present(file) || !present(title) || !present(keyword) || value == nullptr)
        return 0;
    Path path(file, altDir);
    Cursor cursor(path.get());
    Stanza stanza;
    if (!cursor || !loadStanza(stanza, cursor, nullptr, title))
        return 0;
    Key key;
    StnzKeyT* found = nullptr;
    if (StnzGetKey(&found, stanza.s, keyword)) {
        if (!StnzRemoveKeyFromStanza(stanza.s, found))
            return 0;
        key.k = found;
    } else if (!StnzCreateKey(&key.k, keyword, 1)) {
        return 0;
    }
    if (!StnzAddValueToKey(&key.k, value) || !StnzAddKeyToStanza(&stanza.s, &key.k))
        return 0;
    return rewrite(cursor, stanza) ? 1 : 0;
}

int32_t CfgLocalRemoveValueFromKey(const char* file, const char* title, const char* keyword,
                                   const char* value, const char* altDir) {
    if (!present(file) || !present(title) || !present(keyword) || value == nullptr)
        return 0;
    Path path(file, altDir);
    Cursor cursor(path.get());
    Stanza stanza;
    if (!cursor || !loadStanza(stanza, cursor, nullptr, title))
        return 0;
    StnzKeyT* key = nullptr;
    if (!StnzGetKey(&key, stanza.s, keyword) || !StnzDeleteValueFromKey(key, value, 1))
        return 0;
    return rewrite(cursor, stanza) ? 1 : 0;
}

/* ---- Value-list entries ---- */

int32_t CfgLocalAddEntryToValueList(ListO** out, const char* file, const char* category, const char* title,
                                    const char* value, int32_t noDuplicates, int32_t ignoreCase,
                                    const char* altDir) {
    if (!present(file) || !present(title))
        return 0;
    Path path(file, altDir);
    Cursor cursor(path.get());
    if (!cursor)
        return 0;
    /* A stanza that exists but cannot be loaded fails the call: replacing it with a new
       empty one would drop its other keys. */
    Stanza stanza;
    if (StnzFindStanza(cursor.get(), category, title)) {
        if (!StnzLoadCurrentStanza(&stanza.s, cursor.get()))
            return 0;
    } else if (!StnzCreate(&stanza.s, category, title, 1)) {
        return 0;
    }

    ListRef list;
    StnzKeyT* current = nullptr;
    if (StnzGetKey(&current, stanza.s, kValueKey)) {
        if (!StnzKeyGetValueList(current, &list.l))
            list.l = nullptr;
        if (noDuplicates && list.l != nullptr) {
            ModuleTrace(17, 0, TRACE_LIBVERBOSE, "Do not add duplicate entries");
            for (ListNodeO* node = list.l->first; node != nullptr; node = node->next) {
                const char* item = ObjGetString(node->item);
                if (sameValue(value, item, ignoreCase != 0)) {
                    ModuleTrace(18, 0, TRACE_LIBVERBOSE, "Matched '%s' and '%s'", value ? value : "(null)",
                                item ? item : "(null)");
                    return 0;
                }
            }
        }
    }
    if (list.l == nullptr && (list.l = ListNewFromPool(0, MemGetDefaultPoolId())) == nullptr)
        return 0;

    ObjStringO* entry = ObjStringNew(value);
    if (entry == nullptr || !ListPushLastItem(list.l, &entry)) {
        ObjRelease(&entry);
        return 0;
    }
    ModuleTrace(19, 0, TRACE_LIBVERBOSE, "Create new key");
    Key key;
    if (!StnzCreateKeyFromValueList(&key.k, kValueKey, list.l) || !StnzReplaceKeyInStanza(&stanza.s, &key.k))
        return 0;
    if (!rewrite(cursor, stanza))
        return 0;
    if (out != nullptr) {
        *out = list.l;
        list.l = nullptr;
    }
    return 1;
}

int32_t CfgLocalRemoveEntryFromValueList(ListO** out, const char* file, const char* category,
                                         const char* title, const char* value, int32_t ignoreCase,
                                         const char* altDir) {
    if (!present(file) || !present(title))
        return 0;
    Path path(file, altDir);
    Cursor cursor(path.get());
    Stanza stanza;
    if (!cursor || !loadStanza(stanza, cursor, category, title))
        return 0;
    StnzKeyT* current = nullptr;
    if (!StnzGetKey(&current, stanza.s, kValueKey))
        return 0;

    ListRef list;
    if (!StnzKeyGetValueList(current, &list.l))
        return 0;
    ListNodeO* match = nullptr;
    for (ListNodeO* node = list.l->first; node != nullptr && match == nullptr; node = node->next)
        if (sameValue(value, ObjGetString(node->item), ignoreCase != 0))
            match = node;
    if (match == nullptr || !ListRemoveItem(match))
        return 0;

    Key key;
    if (!StnzCreateKeyFromValueList(&key.k, kValueKey, list.l) || !StnzReplaceKeyInStanza(&stanza.s, &key.k))
        return 0;
    if (!rewrite(cursor, stanza))
        return 0;
    if (out != nullptr) {
        *out = list.l;
        list.l = nullptr;
    }
    return 1;
}

} // extern "C"
