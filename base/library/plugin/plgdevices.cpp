/*
 * NAME
 *      plgdevices - device templates: the scan of devices/, the choice of a device's
 *      template and the full template with its masters and the global template
 *
 * DESCRIPTION
 *      Merging a file into a template keeps the template's own keys: a stanza of the same
 *      category and title (without regard to case) gains only the keys it lacks, except
 *      "Media Type" of the uncategorised "Media" stanza, which always accumulates. Masters
 *      are followed breadth first from a list in which every path appears once, so masters
 *      that name each other are merged once each, and the template itself is never merged
 *      into itself.
 *
 * DIAGNOSTICS
 *      Traced under "DEVICES"; nothing is logged for the operator.
 */
#include "plugin/plgdevices.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/dirscan.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgpackage.h"

// Turns the stanza files under devices/ in the home directory into device templates, in two
// separate steps. DevicesGetTemplates walks the tree and builds a list of small items, each
// holding a path and a copy of the file's Device stanza, and the DevicesGetMatch calls choose from
// that list by vendor and product. An item's path, which starts at "devices", has the form
// DeviceGetFullTemplate takes to load the whole file and merge in its masters. The finished list
// carries its own path under Templates/Master, and the reload and update calls depend on that key
// to find the file again.
HV_TRACE_MODULE("DEVICES")

namespace {

using hv::PoolString;
using hv::ScopedObject;
using hv::ScopedStanza;

// Indexed by the numeric type less one, so the order is part of the interface: type 1 is "SCSI
// Tape" and type 8 "ACSLS Library". The texts are also compared with the "Type" key of the
// template files, so changing one drops the files that use it from the scan.
const char* const kTypeNames[] = {"SCSI Tape",    "System Tape", "SCSI Optical",    "System Optical",
                                  "SCSI Library", "File",        "Virtual Library", "ACSLS Library"};

using Path = std::vector<std::string>;

std::string joined(const Path& path) {
    std::string text;
    for (const std::string& part : path)
        text += (text.empty() ? "" : "/") + part;
    return text;
}

// The length test keeps the pointer arithmetic inside the string; a name that is just ".tpl"
// passes, and so does "X.TPL".
bool endsWithTpl(const std::string& name) {
    return name.size() >= 4 && StrCompareNoCase(name.c_str() + name.size() - 4, ".tpl") == 0;
}

// A null text equals an empty one, so a missing title or keyword can be compared without a test
// beforehand.
bool sameText(const char* a, const char* b) {
    return StrCompareNoCase(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

/* ---- Scan ---- */

struct Names {
    std::vector<std::string> names;
};

// The name is copied into the vector, which lets scanDir sort the entries after the directory has
// been read.
int32_t collectName(const char*, const char* name, void* cookie) {
    static_cast<Names*>(cookie)->names.push_back(name);
    return 1;
}

// Returns true for a file that is passed over (it does not load, has no Device stanza or is of
// another type), so one odd file does not end the scan. False means an object could not be built
// or added, and scanDir then gives up the whole scan.
bool addTemplate(ListO* out, const Path& path, const std::string& file, const char* typeName) {
    ScopedObject<ListO> stanzas;
    if (!StnzLoadStanzaListFromFile(stanzas.out(), file.c_str()) || stanzas.p == nullptr)
        return true;
    // Points into the loaded list and is not released here; the item therefore gets a StnzCopy,
    // because the list goes away when this function returns.
    StnzT* device = nullptr;
    char* type = nullptr;
    if (!StnzListFindStanza(&device, stanzas.p, nullptr, "Device") || device == nullptr ||
        !StnzGetString(device, "Type", nullptr, &type) || type == nullptr || !sameText(type, typeName)) {
        MemFree(&type);
        return true;
    }
    MemFree(&type);
    // Built completely before it is added to the result, so a failure on the way leaves no
    // half-filled item in the list.
    ScopedObject<GuiTemplateItemO> item;
    if (!ObjCreate(item.out(), GuiTemplateItemO, GUI_TEMPLATE_ITEM_MAGIC, GUI_TEMPLATE_ITEM_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ListCreateFromPool(&item.p->path, OBJ_STRING_MAGIC, MemGetDefaultPoolId()) ||
        !StnzCopy(&item.p->device, device))
        return false;
    item.p->type = StrDuplicateIntoPool(typeName, MemGetDefaultPoolId());
    for (const std::string& part : path) {
        ScopedObject<ObjStringO> component;
        if (!ObjStringCreate(component.out(), part.c_str()) ||
            ListAddLastItem(item.p->path, component.p) != 1)
            return false;
    }
    // Serves the trace alone: the item is already complete, and a template without Vendor or
    // Product keys is still added.
    for (const char* keyword : {"Vendor", "Product"}) {
        StnzKeyT* key = nullptr;
        if (StnzGetKey(&key, device, keyword) && key != nullptr)
            for (int32_t i = 0; i < key->valueCount; ++i)
                ModuleTrace(1, 0, TRACE_LIBVERBOSE,
                            strcmp(keyword, "Vendor") == 0 ? "Add Vendor '%s'" : "Add Product '%s'",
                            hv::orNull(key->values[i]));
    }
    return ListAddLastItem(out, item.p) == 1;
}

/* scanDir - the directory's entries in name order, subdirectories entered where met */
bool scanDir(ListO* out, const std::string& dir, Path path, const char* typeName) {
    Names names;
    // A subdirectory that cannot be read also ends here, and its false travels up through each
    // level of the recursion.
    if (!DirScan(dir.c_str(), collectName, &names))
        return false;
    // The order decides later choices: of two equally long product patterns the earlier template
    // wins, while of two vendor defaults the later one does. The sort is by byte value, so "Z.tpl"
    // comes before "a.tpl".
    std::sort(names.names.begin(), names.names.end());
    for (const std::string& name : names.names) {
        std::string full = dir + "/" + name;
        // A fresh copy for each entry, so that one entry's name does not end up in the path of its
        // siblings.
        Path next = path;
        next.push_back(name);
        // The directory test comes first, so a directory named "x.tpl" is entered and not loaded
        // as a file.
        if (FileIsDir(full.c_str())) {
            if (!scanDir(out, full, next, typeName))
                return false;
        } else if (endsWithTpl(name) && !addTemplate(out, next, full, typeName)) {
            return false;
        }
    }
    return true;
}

/* ---- Matching ---- */

bool startsWith(const char* text, const char* pattern) {
    size_t length = strlen(pattern);
    return length > 0 && strncmp(text, pattern, length) == 0;
}

/* bestPattern - the template becomes best when one of its patterns is longer than longest */
bool bestPattern(const StnzT* device, const char* product, long* longest, const char* trace) {
    StnzKeyT* patterns = nullptr;
    bool better = false;
    if (!StnzGetKey(&patterns, device, "Product") || patterns == nullptr)
        return false;
    for (int32_t i = 0; i < patterns->valueCount; ++i) {
        const char* pattern = patterns->values[i] != nullptr ? patterns->values[i] : "";
        long length = long(strlen(pattern));
        ModuleTrace(10, 0, TRACE_LIBVERBOSE, trace, product, pattern, length, *longest);
        // Strictly longer, so a later template with a pattern of equal length does not displace
        // the one found first.
        if (length > *longest && startsWith(product, pattern)) {
            *longest = length;
            better = true;
        }
    }
    return better;
}

void traceBest(GuiTemplateItemO* item) {
    // Tested first so that the path text is not built for a trace line nobody will see.
    if (!HvTraceAdmits(TRACE_LIBVERBOSE))
        return;
    PoolString path(PathRelativeFromValueList(item->path));
    ModuleTrace(41, 0, TRACE_LIBVERBOSE, "'%s is best match sofar", hv::orNull(path.p));
}

// Gives the caller a reference of its own, which the caller must release. The old value of the
// output is overwritten without being released, so the caller must not pass a variable that still
// holds a reference.
void hand(GuiTemplateItemO** out, GuiTemplateItemO* item) {
    if (out == nullptr)
        return;
    if (item != nullptr)
        ObjIncRefCount(item);
    *out = item;
}

/* ---- Alternative strings ---- */

bool identification(std::string* out, void* device) {
    if (device == nullptr || !ObjCheck(device))
        return false;
    // Depends on the layout of the descriptor: the stanza list has to stay its first field. The
    // type check below rejects a pointer that turns out not to be a list.
    ListO* stanzas = *static_cast<ListO**>(device); /* the descriptor's first field */
    if (!ObjCheckType(stanzas, LIST_MAGIC))
        return false;
    char* text = nullptr;
    if (!StnzListGetString(&text, stanzas, "Device", "Identification", "String", nullptr) || text == nullptr)
        return false;
    *out = text;
    MemFree(&text);
    return true;
}

// Cuts a fixed-width field from the identification string and strips the blanks at its end. From
// "ACME    DRIVE 2" the range 0, 8 gives "ACME    " and then "ACME", and the range 8, 16 gives
// "DRIVE 2" with its inner blank kept. The caller owns the string returned.
int32_t trimmedPart(char** out, void* device, size_t from, size_t count) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    std::string text;
    // substr throws when its start lies beyond the end of the text, so a short string is turned
    // away before the cut.
    if (!identification(&text, device) || text.size() <= from || (from > 0 && text.size() <= 8))
        return 0;
    std::string part = text.substr(from, count);
    size_t end = part.find_last_not_of(' ');
    // A field of nothing but blanks counts as absent: the result is 0 and the output stays null.
    if (end == std::string::npos)
        return 0;
    part.erase(end + 1);
    *out = StrDuplicateIntoPool(part.c_str(), MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

/* ---- Full templates ---- */

bool loadFile(ScopedObject<ListO>* out, const Path& path) {
    // The parts come from keys in template files or from the caller, so each is checked before it
    // becomes part of a file name; one refused part fails the load before any file is opened.
    for (const std::string& part : path)
        if (!PlgInstallLeafNameIsSafe(part.c_str()))
            return false;
    std::string file = hv::HomeDir() + "/" + joined(path);
    return StnzLoadStanzaListFromFile(out->fresh(), file.c_str()) == 1 && out->p != nullptr;
}

Path pathFromKey(const StnzKeyT* key) {
    Path path;
    // A null value becomes an empty part instead of being skipped, which keeps the other parts in
    // their places.
    for (int32_t i = 0; i < key->valueCount; ++i)
        path.push_back(key->values[i] != nullptr ? key->values[i] : "");
    return path;
}

// An invalid list yields an empty path, which DeviceGetFullTemplate refuses. Items that are not
// strings are skipped.
Path pathFromList(ListO* list) {
    Path path;
    for (ListNodeO* node = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; node != nullptr;
         node = node->next)
        if (ObjCheckType(node->item, OBJ_STRING_MAGIC))
            path.push_back(hv::orNull(static_cast<ObjStringO*>(node->item)->text));
    return path;
}

/* addMasters - the masters a stanza list names, each path once */
void addMasters(std::vector<Path>* masters, ListO* stanzas) {
    StnzT* templates = nullptr;
    if (!StnzListFindStanza(&templates, stanzas, nullptr, "Templates") || templates == nullptr)
        return;
    for (int32_t k = 0; k < templates->keyCount; ++k) {
        const StnzKeyT* key = templates->keys[k];
        // "Master" holds the path of the full template itself, as written by setMaster, and is not
        // a file to merge.
        if (key == nullptr || sameText(key->keyword, "Master"))
            continue;
        Path path = pathFromKey(key);
        if (std::find(masters->begin(), masters->end(), path) != masters->end())
            continue;
        ModuleTrace(20, 0, TRACE_LIBVERBOSE, "Added '%s' to template list", joined(path).c_str());
        masters->push_back(path);
    }
}

// Copies what it takes, so the file's list is left unchanged and can be released afterwards. When
// it returns false the target may already hold part of the file.
bool mergeInto(ListO* target, ListO* file) {
    for (ListNodeO* node = file->first; node != nullptr; node = node->next) {
        auto* item = static_cast<ObjStanzaO*>(node->item);
        if (!ObjCheckType(item, OBJ_STANZA_MAGIC) || item->stanza == nullptr)
            continue;
        const StnzT* from = item->stanza;
        ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Merge new stanza %s:%s", hv::orNull(from->category),
                    hv::orNull(from->title));
        ScopedObject<ObjStanzaO> found; /* the find hands out a reference of its own */
        // The target is searched again for each stanza, so when a file holds the same stanza
        // twice, the second one is merged into the copy just added for the first.
        StnzListFindStanzaObject(found.out(), target, from->category, from->title);
        ObjStanzaO* own = found.p;
        if (own == nullptr) {
            ModuleTrace(22, 0, TRACE_LIBVERBOSE, "Add new stanza %s:%s", hv::orNull(from->category),
                        hv::orNull(from->title));
            ScopedStanza copy;
            ScopedObject<ObjStanzaO> added;
            if (!StnzCopy(&copy.p, from) || !ObjStanzaCreate(added.out(), copy.p))
                return false;
            // From here the new object owns the stanza. Without this release of ownership it would
            // be freed twice; taken earlier, it would leak when ObjStanzaCreate fails.
            copy.take();
            if (ListAddLastItem(target, added.p) != 1)
                return false;
            continue;
        }
        bool media =
            sameText(from->title, "Media") && (from->category == nullptr || from->category[0] == '\0');
        for (int32_t k = 0; k < from->keyCount; ++k) {
            const StnzKeyT* key = from->keys[k];
            bool always = media && sameText(key->keyword, "Media Type");
            // Called with a null output, StnzGetKey serves purely as a test for the keyword. This
            // test is what gives files merged earlier precedence over later ones.
            if (!always && StnzGetKey(nullptr, own->stanza, key->keyword)) {
                ModuleTrace(23, 0, TRACE_LIBVERBOSE, "Discard duplicate keyword %s", key->keyword);
                continue;
            }
            ModuleTrace(24, 0, TRACE_LIBVERBOSE, "Add key %s to %s:%s", key->keyword,
                        hv::orNull(from->category), hv::orNull(from->title));
            StnzKeyT* copy = nullptr;
            // On success the stanza has taken over the copied key, so it is released on the
            // failure path alone.
            if (!StnzKeyCopy(&copy, key) || !StnzAddKeyToStanza(&own->stanza, &copy)) {
                StnzReleaseKey(&copy);
                return false;
            }
        }
    }
    return true;
}

/* mergeMasters - each master once, in list order, its own masters appended as met */
bool mergeMasters(ListO* target, std::vector<Path> masters, const Path& self) {
    // Starting with the template's own path stops a master that names it from merging it again.
    std::vector<Path> seen = {self};
    for (size_t i = 0; i < masters.size(); ++i) {
        // A copy, not a reference: addMasters below may grow the vector and move its elements. The
        // loop uses an index for the same reason.
        Path master = masters[i];
        if (std::find(seen.begin(), seen.end(), master) != seen.end())
            continue;
        seen.push_back(master);
        ModuleTrace(30, 0, TRACE_LIBVERBOSE, "DeviceMergeFile: %s", joined(master).c_str());
        ScopedObject<ListO> file;
        if (!loadFile(&file, master))
            continue; /* contributes nothing */
        addMasters(&masters, file.p);
        if (!mergeInto(target, file.p))
            return false;
    }
    ScopedObject<ListO> globals;
    // Merged last, so the global values fill just the gaps that remain. A missing globals.tpl is
    // no failure.
    if (loadFile(&globals, {"devices", "globals.tpl"}) && !mergeInto(target, globals.p))
        return false;
    return true;
}

// Reduces a stanza whose Discard is true to that single key. It has to run after the merge,
// because the masters may have added keys to such a stanza or brought the Discard key itself.
bool applyDiscard(ListO* stanzas) {
    for (ListNodeO* node = stanzas->first; node != nullptr; node = node->next) {
        auto* item = static_cast<ObjStanzaO*>(node->item);
        // With one key or none there is nothing to strip, whether or not that key is Discard.
        if (!ObjCheckType(item, OBJ_STANZA_MAGIC) || item->stanza == nullptr || item->stanza->keyCount <= 1)
            continue;
        int32_t discard = 0;
        StnzGetBoolean(item->stanza, "Discard", 0, &discard);
        if (!discard)
            continue;
        ScopedStanza only;
        // The replacement is finished before the old stanza is released, since it reads the
        // category and title from it and a failure must leave the old one in place.
        if (!StnzCreate(&only.p, item->stanza->category, item->stanza->title, 1) ||
            !StnzSetKeywordFromBoolean(&only.p, "Discard", 1, 1))
            return false;
        StnzRelease(&item->stanza);
        item->stanza = only.take();
    }
    return true;
}

// Writes the path that masterOf reads back; a list without this key can be neither reloaded nor
// updated.
bool setMaster(ListO* stanzas, const Path& path) {
    ScopedObject<ListO> values;
    if (!ListCreateFromPool(values.out(), OBJ_STRING_MAGIC, MemGetDefaultPoolId()))
        return false;
    for (const std::string& part : path) {
        ScopedObject<ObjStringO> text;
        if (!ObjStringCreate(text.out(), part.c_str()) || ListAddLastItem(values.p, text.p) != 1)
            return false;
    }
    return StnzListSetKeywordFromValueList(stanzas, nullptr, "Templates", "Master", values.p, 1) == 1;
}

bool masterOf(Path* out, ListO* stanzas) {
    StnzKeyT* key = nullptr;
    if (!StnzListGetKey(&key, stanzas, nullptr, "Templates", "Master") || key == nullptr ||
        key->valueCount < 1)
        return false;
    *out = pathFromKey(key);
    return true;
}

} // namespace

extern "C" {

// Returns null outside 1 to 8. The text is static and must not be freed.
const char* DevicesTypeString(int32_t type) {
    return type >= 1 && type <= 8 ? kTypeNames[type - 1] : nullptr;
}

// Succeeds with an empty list when no file has the type asked for. A failed scan releases what was
// gathered and leaves the output null; an unknown type returns 0 without touching the output.
int32_t DevicesGetTemplates(ListO** out, int32_t type) {
    int32_t result = 0;
    const char* typeName = DevicesTypeString(type);
    if (out != nullptr && typeName != nullptr) {
        *out = nullptr;
        ScopedObject<ListO> list;
        std::string root = hv::HomeDir() + "/devices";
        if (ListCreateFromPool(list.out(), GUI_TEMPLATE_ITEM_MAGIC, MemGetDefaultPoolId()) &&
            scanDir(list.p, root, {"devices"}, typeName)) {
            *out = list.take();
            result = 1;
        }
    }
    ModuleTrace(40, 0, TRACE_LIBNORMAL, "%s = DevicesGetTemplates(%p, %ld)", result ? "TRUE" : "FALSE",
                static_cast<void*>(out), long(type));
    return result;
}

// A result of 1 says that the arguments were usable, not that a template was found, so each output
// has to be tested for null. Each one that is set carries its own reference.
int32_t DevicesGetMatchAlt(GuiTemplateItemO** match, GuiTemplateItemO** dflt, GuiTemplateItemO** selected,
                           ListO* templates, const char* vendor, const char* product, const char* altVendor,
                           const char* altProduct, const char* selectedPath) {
    hand(match, nullptr);
    hand(dflt, nullptr);
    hand(selected, nullptr);
    int32_t result = ObjCheckType(templates, LIST_MAGIC) && vendor != nullptr && product != nullptr ? 1 : 0;
    GuiTemplateItemO* best = nullptr;
    GuiTemplateItemO* altBest = nullptr;
    GuiTemplateItemO* vendorDefault = nullptr;
    GuiTemplateItemO* chosen = nullptr;
    // Both alternative texts must be present; one alone is ignored.
    bool useAlt =
        altVendor != nullptr && altVendor[0] != '\0' && altProduct != nullptr && altProduct[0] != '\0';
    long longest = 0;
    long altLongest = 0;
    for (ListNodeO* node = result ? templates->first : nullptr; node != nullptr; node = node->next) {
        auto* item = static_cast<GuiTemplateItemO*>(node->item);
        if (!PlgInstallHasShape(item, GUI_TEMPLATE_ITEM_MAGIC, GUI_TEMPLATE_ITEM_FORMAT))
            continue;
        // Comes before the vendor tests, so the selected template is found even if its vendor
        // differs from the drive's.
        if (selectedPath != nullptr) {
            PoolString path(PathRelativeFromValueList(item->path));
            if (path.p != nullptr && strcmp(path.p, selectedPath) == 0)
                chosen = item;
        }
        StnzKeyT* vendors = nullptr;
        if (item->device == nullptr || !StnzGetKey(&vendors, item->device, "Vendor") || vendors == nullptr)
            continue;
        for (int32_t v = 0; v < vendors->valueCount; ++v) {
            const char* name = vendors->values[v] != nullptr ? vendors->values[v] : "";
            if (useAlt && strcmp(altVendor, name) == 0 &&
                bestPattern(item->device, altProduct, &altLongest,
                            "Alt Product '%s' Pattern '%s' length %ld best %ld")) {
                altBest = item;
                traceBest(item);
            }
            if (strcmp(vendor, name) == 0) {
                if (bestPattern(item->device, product, &longest,
                                "Product '%s' Pattern '%s' length %ld best %ld")) {
                    best = item;
                    traceBest(item);
                }
                int32_t isDefault = 0;
                // The default depends on the vendor alone and ignores the product patterns; if
                // several templates of the vendor are marked, the last in the list is taken.
                StnzGetBoolean(item->device, "Default", 0, &isDefault);
                if (isDefault)
                    vendorDefault = item;
            }
        }
    }
    // Any alternative match beats an ordinary one whatever the lengths: an alternative pattern of
    // 3 characters wins over an ordinary one of 10.
    GuiTemplateItemO* found = altBest != nullptr ? altBest : best;
    ModuleTrace(42, 0, TRACE_LIBVERBOSE, "%p = oSelected, %p = oAltMatch, %p = oMatch, %p = oDefault",
                static_cast<void*>(chosen), static_cast<void*>(altBest), static_cast<void*>(best),
                static_cast<void*>(vendorDefault));
    hand(match, found);
    hand(dflt, vendorDefault);
    hand(selected, chosen);
    ModuleTrace(43, 0, TRACE_LIBNORMAL,
                "%s = DevicesGetMatchAlt(%p, %p, %p, %p, '%s', '%s', '%s', '%s', '%s')",
                result ? "TRUE" : "FALSE", static_cast<void*>(match), static_cast<void*>(dflt),
                static_cast<void*>(selected), static_cast<void*>(templates), hv::orNull(vendor),
                hv::orNull(product), hv::orNull(altVendor), hv::orNull(altProduct), hv::orNull(selectedPath));
    return result;
}

int32_t DevicesGetMatch(GuiTemplateItemO** match, GuiTemplateItemO** dflt, GuiTemplateItemO** selected,
                        ListO* templates, const char* vendor, const char* product, const char* selectedPath) {
    return DevicesGetMatchAlt(match, dflt, selected, templates, vendor, product, nullptr, nullptr,
                              selectedPath);
}

int32_t DevicesGetAltVendor(char** out, void* device) {
    // The vendor occupies the first 8 characters of the identification, the product the 16 after
    // them.
    return trimmedPart(out, device, 0, 8);
}

int32_t DevicesGetAltProduct(char** out, void* device) {
    return trimmedPart(out, device, 8, 16);
}

// Sets the output after the last step has succeeded, so the caller gets a complete template or
// null. The path is relative to the home directory.
int32_t DeviceGetFullTemplate(ListO** out, ListO* path) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    Path self = pathFromList(path);
    ScopedObject<ListO> stanzas;
    if (self.empty() || !loadFile(&stanzas, self))
        return 0;
    std::vector<Path> masters;
    // Reads the names before the merge, while the Templates stanza still holds just the file's own
    // keys.
    addMasters(&masters, stanzas.p);
    if (!mergeMasters(stanzas.p, masters, self) || !applyDiscard(stanzas.p) || !setMaster(stanzas.p, self))
        return 0;
    *out = stanzas.take();
    return 1;
}

// Rebuilds the list from the files, so changes made to it in memory are lost;
// DeviceUpdateFullTemplate is the call that keeps them.
int32_t DeviceReloadFullTemplate(ListO* stanzas) {
    Path master;
    if (!ObjCheckType(stanzas, LIST_MAGIC) || !masterOf(&master, stanzas))
        return 0;
    ScopedObject<ListO> values;
    if (!ListCreateFromPool(values.out(), OBJ_STRING_MAGIC, MemGetDefaultPoolId()))
        return 0;
    for (const std::string& part : master) {
        ScopedObject<ObjStringO> text;
        if (!ObjStringCreate(text.out(), part.c_str()) || ListAddLastItem(values.p, text.p) != 1)
            return 0;
    }
    ScopedObject<ListO> fresh;
    if (!DeviceGetFullTemplate(fresh.out(), values.p))
        return 0;
    // Emptied after the new template has been built, so a failed load leaves the caller's list as
    // it was.
    ListReleaseAll(stanzas);
    return ListAppend(stanzas, fresh.p) == 1 ? 1 : 0;
}

// Keys already in the list win, and the files supply what is missing. The template's own file goes
// first so that its values come before those of its masters.
int32_t DeviceUpdateFullTemplate(ListO* stanzas) {
    Path master;
    if (!ObjCheckType(stanzas, LIST_MAGIC) || !masterOf(&master, stanzas))
        return 0;
    std::vector<Path> masters;
    ScopedObject<ListO> own;
    if (loadFile(&own, master))
        mergeInto(stanzas, own.p); /* a template file that cannot be loaded contributes nothing */
    // Read after the own file has been merged, so masters newly named in that file are followed
    // too.
    addMasters(&masters, stanzas);
    mergeMasters(stanzas, masters, master);
    applyDiscard(stanzas);
    return 1;
}

} // extern "C"
