/*
 * NAME
 *      mixedmedia - drive types and media types of a library, and which fit together
 *
 * DESCRIPTION
 *      See mixedmedia.h for the configuration texts and the type values. The reader walks
 *      each key's text once with a cursor; a DriveTypes error drops the whole context, so
 *      that a half-read configuration never types an item. Contexts are short-lived objects
 *      built for one pass; the changer's two lists are local fields of its item and are
 *      rebuilt whole by every type-lists pass.
 */
#include "mixedmedia.h"

#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/strwrap.h"
#include "devtree.h"
#include "hv/tracemodule.h"
#include "medutil.h"

// Turns a changer's "Mixed Media" option texts into small type numbers and stamps those numbers on
// its slots, ports, bays and cartridges. The readers fill a context in which a name becomes its
// position in a name list; MedMgrMixedMediaSetTypeLists then copies the pairings onto the changer
// as two cross-referenced lists. The slot and bay passes need those lists to exist first, so
// MedMgrMixedMediaApplyToChanger runs the lists, then slots, then bays. On an item lMixedType
// carries the media type, and on a bay lSuspectBy carries the drive type. The query functions work
// from those fields and the changer's lists alone and do not read the option texts again.
HV_TRACE_MODULE("MIXEDMEDIA")

namespace {

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

ListO* newList(uint32_t kind = 0) {
    return ListNewFromPool(kind, pool());
}

// T, the magic and the format must describe the same object, because later ObjCheckType calls and
// the static_casts on list items rely on the magic given here.
template <typename T> T* newObject(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, pool());
    return object;
}

// Guards the public functions: a null pointer or an object with another magic makes them return
// early instead of reading item fields.
bool isItem(MedMgrItemO* item) {
    return item != nullptr && ObjCheckType(item, MEDMGR_ITEM_MAGIC);
}

bool isMedia(MedMgrItemO* item) {
    return isItem(item) && (item->lKindBit & MEDMGR_MASK_MEDIA) != 0;
}

// Folds ASCII letters only, so other bytes, such as those of a UTF-8 sequence, pass through
// unchanged.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// A null list counts as 0, which lets the trace calls pass a changer's list before it has been
// built.
long countOf(ListO* list) {
    int32_t n = 0;
    if (list != nullptr)
        ListGetItemCount(list, &n);
    return n;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

bool lineEnd(char c) {
    return c == '\n' || c == '\r';
}

// The list receives the address of the local pointer, so i is not used again after the push.
void addInteger(ListO* list, int32_t value) {
    ObjIntegerO* i = ObjIntegerNew(value);
    ListPushLastItemInternal(list, reinterpret_cast<void**>(&i));
}

// A null list holds nothing, and items that are not integers are skipped rather than compared.
bool listHolds(ListO* list, int32_t value) {
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, OBJ_INTEGER_MAGIC) && ObjGetInteger(n->item) == value)
            return true;
    return false;
}

/* typeNumber - the number of a name, registered when first met (ignoring case) */
int32_t typeNumber(ListO* names, const std::string& name) {
    // count is the number of entries passed so far. If the walk ends without a match it equals the
    // list length, so a third distinct name gets number 3. Nothing removes names, so the numbers
    // run 1, 2, 3 without gaps and stay valid for the life of the context.
    int32_t count = 0;
    for (ListNodeO* n = names->first; n != nullptr; n = n->next, ++count) {
        auto* t = static_cast<MedMgrMixedMediaTypeO*>(n->item);
        if (strcasecmp(t->pszName, name.c_str()) == 0)
            return t->lNumber;
    }
    auto* t = newObject<MedMgrMixedMediaTypeO>(MEDMGR_MIXED_MEDIA_TYPE_MAGIC, MEDMGR_MIXED_MEDIA_TYPE_FORMAT);
    t->lNumber = count + 1;
    // The spelling stored is that of the first mention; a later mention in other letter case finds
    // this entry and leaves its text alone.
    t->pszName = StrDuplicateIntoPool(name.c_str(), pool());
    ListPushLastItemInternal(names, reinterpret_cast<void**>(&t));
    // Answers from count, since t was handed to the push by address and is not read afterwards.
    return count + 1;
}

/* A cursor over one key's text. */
struct Cursor {
    // Borrowed, not copied: the string behind it must outlive the cursor and end in a null byte.
    // The skipping and scanning loops stop at that byte, so none of them needs a length.
    const char* text;
    size_t at = 0;
    char peek() const { return text[at]; }
    bool end() const { return text[at] == '\0'; }
    void skipBlanksAndLines() {
        while (blank(peek()) || lineEnd(peek()))
            ++at;
    }
    void skipBlanks() {
        while (blank(peek()))
            ++at;
    }
    /* name - the text up to "=", trailing blanks dropped; false when cut by ";", a line end or the end */
    bool name(std::string& out) {
        size_t start = at;
        while (!end() && peek() != '=' && peek() != ';' && !lineEnd(peek()))
            ++at;
        if (peek() != '=')
            return false;
        size_t stop = at;
        while (stop > start && blank(text[stop - 1]))
            --stop;
        out.assign(text + start, stop - start);
        ++at;
        return !out.empty();
    }
    // Without a digit at the cursor it returns false and leaves out untouched; readRanges depends
    // on that for the end of a range.
    bool number(int32_t& out) {
        if (peek() < '0' || peek() > '9')
            return false;
        int64_t value = 0;
        while (peek() >= '0' && peek() <= '9') {
            value = value * 10 + (peek() - '0');
            // Clamping at each digit keeps value small enough that the next multiplication by ten
            // fits in 64 bits. The remaining digits are still consumed, so "99999999999" gives
            // 2147483647 and the cursor ends after the whole number.
            if (value > INT32_MAX)
                value = INT32_MAX;
            ++at;
        }
        out = int32_t(value);
        return true;
    }
};

// Without an options object the result is empty text, which readDriveTypes accepts as a
// configuration with no drive types rather than as an error.
std::string optionText(MedMgrItemO* changer, const char* key) {
    std::string out;
    auto* devFd = static_cast<DevMgrDevFdO*>(changer->oDevFd);
    if (devFd == nullptr || devFd->oOptions == nullptr)
        return out;
    char* text = nullptr;
    // The text comes back in memory this function must free, so it is copied into out before
    // MemFree.
    StnzOptionGetString(&text, devFd->oOptions, "Mixed Media", key, "");
    if (text != nullptr)
        out = text;
    MemFree(&text);
    return out;
}

// A media name made of digits may arrive from the value list as an integer object; it is turned
// back into text so that it can be registered like other names. Items of other kinds give an empty
// string, which the caller drops.
std::string valueText(void* item) {
    if (ObjCheckType(item, OBJ_INTEGER_MAGIC))
        return std::to_string(ObjGetInteger(item));
    const char* s = ObjCheckType(item, OBJ_STRING_MAGIC) ? ObjGetString(item) : nullptr;
    return s != nullptr ? s : "";
}

/* readDriveTypes - every entry of "DriveTypes"; false on a parse error */
bool readDriveTypes(MedMgrMixedMediaContextO* c, const std::string& value) {
    Cursor cur{value.c_str()};
    for (;;) {
        cur.skipBlanksAndLines();
        if (cur.end())
            return true;
        // A comment is recognised where an entry could begin, so "#" after the "=" belongs to the
        // value.
        if (cur.peek() == '#') {
            while (!cur.end() && cur.peek() != '\n')
                ++cur.at;
            continue;
        }
        std::string name;
        size_t where = cur.at;
        bool ok = cur.name(name);
        if (ok) {
            cur.skipBlanks();
            // An entry must have something after "=". For "lto4=;" the cursor stops on ";" and the
            // entry is refused.
            ok = !cur.end() && cur.peek() != ';' && !lineEnd(cur.peek());
        }
        if (!ok) {
            // The position counts from 0 and is where reading stopped: "abc;" reports 3, and
            // "lto4=" reports 5.
            ModuleTrace(1, 1, TRACE_ALWAYS, "MixedMediaInitialize: parse error on character %ld of '%s'",
                        long(cur.at > where ? cur.at : where), value.c_str());
            return false;
        }
        size_t start = cur.at;
        // A carriage return does not end the value here, unlike in the check above, so "lto4=LTO4"
        // followed by CR LF leaves the CR in the cut-out text. The trimming of each media name
        // below removes it.
        while (!cur.end() && cur.peek() != ';' && cur.peek() != '\n')
            ++cur.at;
        std::string list(value, start, cur.at - start);
        // Steps over ";" so that the next round starts on a new entry. A newline needs no such
        // step, as skipBlanksAndLines consumes it.
        if (cur.peek() == ';')
            ++cur.at;
        auto* drive = newObject<MedMgrMixedMediaDriveO>(MEDMGR_MIXED_MEDIA_DRIVE_MAGIC,
                                                        MEDMGR_MIXED_MEDIA_DRIVE_FORMAT);
        // Drive names are stored in lower case, while media names first met in this text keep
        // their own spelling. "LTO4=LTO4" therefore registers drive "lto4" and media "LTO4", which
        // matters to the case-sensitive lookups by name further down.
        drive->lType = typeNumber(c->oDriveNames, lower(name));
        drive->oMedia = newList();
        ListO* names = nullptr;
        StrValueListFromString(&names, list.c_str());
        for (ListNodeO* n = names != nullptr ? names->first : nullptr; n != nullptr; n = n->next) {
            std::string media = valueText(n->item);
            while (!media.empty() && (blank(media.back()) || lineEnd(media.back())))
                media.pop_back();
            if (!media.empty())
                addInteger(drive->oMedia, typeNumber(c->oMediaNames, media));
        }
        ObjRelease(&names);
        ModuleTrace(2, 0, TRACE_LIBVERBOSE, "MixedMediaInitialize: drive type '%s':%ld media types",
                    name.c_str(), long(countOf(drive->oMedia)));
        // A drive named in two entries gets two objects with the same lType.
        // MedMgrMixedMediaSetTypeLists merges their media, but contextDrive finds the first one
        // only.
        ListPushLastItemInternal(c->oDrives, reinterpret_cast<void**>(&drive));
        // Set as soon as one drive entry is complete. This flag separates "no mixed media here"
        // (MEDMGR_MIXED_NONE) from "mixed, but this item is not mapped" (MEDMGR_MIXED_UNKNOWN) in
        // the slot and bay passes.
        c->bMixed = 1;
    }
}

/* readRanges - "Slots" (ports allowed) or "Drives"; a bad entry ends the list quietly */
void readRanges(MedMgrMixedMediaContextO* c, const std::string& value, bool slots) {
    Cursor cur{value.c_str()};
    for (;;) {
        cur.skipBlanksAndLines();
        if (cur.end())
            return;
        std::string name;
        if (!cur.name(name))
            return;
        cur.skipBlanks();
        bool port = false;
        // The prefix is taken once, before the first number, and covers the whole range. In the
        // "Drives" text it is not accepted, so a "P" there fails the number check and ends the
        // reading.
        if (slots && (cur.peek() == 'P' || cur.peek() == 'p')) {
            ++cur.at;
            port = true;
        }
        int32_t first = 0;
        if (!cur.number(first))
            return;
        // A single number is a range of one: "7" becomes 7-7.
        int32_t last = first;
        // The dash must follow the first number directly. In "1 - 10" the blank hides it here, and
        // the terminator check below then ends the list.
        if (cur.peek() == '-') {
            ++cur.at;
            last = 0;
            cur.number(last);
        }
        cur.skipBlanks();
        // The terminator is checked before anything is created, so an entry with trailing text,
        // such as "1-5,9", adds nothing at all, not even its first range.
        if (cur.peek() == ';' || lineEnd(cur.peek()))
            ++cur.at;
        else if (!cur.end())
            return;
        if (slots) {
            auto* s = newObject<MedMgrMixedMediaSlotO>(MEDMGR_MIXED_MEDIA_SLOT_MAGIC,
                                                       MEDMGR_MIXED_MEDIA_SLOT_FORMAT);
            s->lFirst = first;
            s->lLast = last;
            s->bPort = port;
            // The lookup ignores case, so "lto4" here finds a media type that DriveTypes
            // registered as "LTO4". Lower case is stored only if the name is new.
            s->lType = typeNumber(c->oMediaNames, lower(name));
            ModuleTrace(3, 0, TRACE_LIBVERBOSE, "MixedMediaInitialize: media/slot mapping %ld-%ld(p=%s)='%s'",
                        long(first), long(last), port ? "TRUE" : "FALSE", name.c_str());
            ListPushLastItemInternal(c->oSlots, reinterpret_cast<void**>(&s));
        } else {
            auto* d = newObject<MedMgrMixedMediaDriveRangeO>(MEDMGR_MIXED_MEDIA_DRIVE_TYPE_DRIVES_MAGIC,
                                                             MEDMGR_MIXED_MEDIA_DRIVE_TYPE_DRIVES_FORMAT);
            d->lFirst = first;
            d->lLast = last;
            d->lType = typeNumber(c->oDriveNames, lower(name));
            ModuleTrace(4, 0, TRACE_LIBVERBOSE, "MixedMediaInitialize: drive mapping %ld-%ld='%s'",
                        long(first), long(last), name.c_str());
            ListPushLastItemInternal(c->oDriveRanges, reinterpret_cast<void**>(&d));
        }
    }
}

// The name is duplicated, so the entry does not depend on the short-lived context it was built
// from. oTypes starts as an empty list, which lets readers use d->oTypes->first without a null
// check.
MedMgrMixedMediaDataO* newData(uint32_t magic, const char* format, int32_t number, const char* name) {
    auto* d = newObject<MedMgrMixedMediaDataO>(magic, format);
    d->lNumber = number;
    d->pszName = StrDuplicateIntoPool(name != nullptr ? name : "", pool());
    d->oTypes = newList();
    return d;
}

// A null list gives null. If two entries carry the same number, the earlier one wins.
MedMgrMixedMediaDataO* findData(ListO* list, int32_t number) {
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* d = static_cast<MedMgrMixedMediaDataO*>(n->item);
        if (d->lNumber == number)
            return d;
    }
    return nullptr;
}

// Searches the context's parsed drive entries, unlike findData, which searches the lists kept on
// the changer. Null means that the type was named only in the "Drives" text and has no media.
MedMgrMixedMediaDriveO* contextDrive(MedMgrMixedMediaContextO* c, int32_t type) {
    for (ListNodeO* n = c->oDrives->first; n != nullptr; n = n->next) {
        auto* d = static_cast<MedMgrMixedMediaDriveO*>(n->item);
        if (d->lType == type)
            return d;
    }
    return nullptr;
}

// A missing or empty list gives MEDMGR_MIXED_UNKNOWN, so callers that want another fallback test
// the list first.
int32_t firstInteger(ListO* list) {
    return list != nullptr && list->first != nullptr ? ObjGetInteger(list->first->item)
                                                     : MEDMGR_MIXED_UNKNOWN;
}

TreeNodeO* mediaIn(TreeNodeO* holder) {
    TreeNodeO* media = nullptr;
    return MedDevTreeMediaNode(&media, holder, MEDMGR_MASK_MEDIA) ? media : nullptr;
}

bool isChanger(MedMgrItemO* item) {
    return isItem(item) && item->lKind == MEDMGR_ITEM_CHANGER;
}

void releaseLists(MedMgrItemO* changer) {
    ObjRelease(&changer->oDriveTypes);
    ObjRelease(&changer->oMediaTypes);
}

/* storageType - the slot mapping that holds a slot, port, cleaning slot or bay */
int32_t storageType(MedMgrMixedMediaContextO* c, MedMgrItemO* item) {
    if (!c->bMixed)
        return MEDMGR_MIXED_NONE;
    bool port = (item->lKindBit & MEDMGR_MASK_PORTS) != 0;
    // Ports are matched by element address and everything else by item number, so a port range and
    // a slot range with equal figures do not clash: "P1-4" ignores slot 3.
    int32_t key = port ? item->lElementAddress : item->lNumber;
    for (ListNodeO* n = c->oSlots->first; n != nullptr; n = n->next) {
        auto* s = static_cast<MedMgrMixedMediaSlotO*>(n->item);
        // Both ends are inclusive and the first matching range in the text wins. With
        // "a=1-10;b=5-20", slot 7 gets type a and slot 12 gets type b.
        if ((s->bPort != 0) == port && key >= s->lFirst && key <= s->lLast)
            return s->lType;
    }
    return MEDMGR_MIXED_UNKNOWN;
}

} // namespace

extern "C" {

// Returns 1 with a context that the caller must release, or 0 with *out set to null. The kind bit
// must be exactly MEDMGR_KIND_CHANGER, which is narrower than isChanger, so a changer item with
// another kind bit gets no context.
int32_t MedMgrMixedMediaInitialize(MedMgrMixedMediaContextO** out, MedMgrItemO* changer) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isItem(changer) || changer->lKindBit != MEDMGR_KIND_CHANGER || changer->oDevFd == nullptr)
        return 0;
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "MedMgrMixedMediaInitialize called for '%s'",
                MedUtilGetItemName(changer));
    auto* c = newObject<MedMgrMixedMediaContextO>(MEDMGR_MIXED_MEDIA_CONTEXT_MAGIC,
                                                  MEDMGR_MIXED_MEDIA_CONTEXT_FORMAT);
    c->oSlots = newList();
    c->oDrives = newList();
    c->oDriveRanges = newList();
    c->oDriveNames = newList();
    c->oMediaNames = newList();
    // DriveTypes goes first because it decides the numbering and stored spelling of its names; the
    // two range texts then look those names up. It is also the one text whose errors reject the
    // configuration.
    if (!readDriveTypes(c, optionText(changer, "DriveTypes"))) {
        ObjRelease(&c);
        return 0;
    }
    readRanges(c, optionText(changer, "Slots"), true);
    readRanges(c, optionText(changer, "Drives"), false);
    *out = c;
    return 1;
}

// Replaces both lists on the changer. The early returns come before releaseLists, so a wrong item
// or a null context leaves the existing lists in place.
void MedMgrMixedMediaSetTypeLists(MedMgrMixedMediaContextO* context, MedMgrItemO* changer) {
    if (!isChanger(changer)) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "MedMgrMixedMediaInitialize: passed non-changer item");
        return;
    }
    if (changer->oDevFd == nullptr) {
        ModuleTrace(7, 0, TRACE_LIBVERBOSE, "MedMgrMixedMediaInitialize: null devfd");
        return;
    }
    if (context == nullptr)
        return;
    // Entries previously handed out by the getters below belong to these lists, so callers must
    // not hold them across this call.
    releaseLists(changer);
    changer->oDriveTypes = newList();
    changer->oMediaTypes = newList();
    for (ListNodeO* n = context->oDriveNames->first; n != nullptr; n = n->next) {
        auto* t = static_cast<MedMgrMixedMediaTypeO*>(n->item);
        auto* d = newData(MEDMGR_MIXED_MEDIA_DATA_DRIVE_MAGIC, MEDMGR_MIXED_MEDIA_DATA_DRIVE_FORMAT,
                          t->lNumber, t->pszName);
        ListPushLastItemInternal(changer->oDriveTypes, reinterpret_cast<void**>(&d));
    }
    for (ListNodeO* n = context->oMediaNames->first; n != nullptr; n = n->next) {
        auto* t = static_cast<MedMgrMixedMediaTypeO*>(n->item);
        auto* d = newData(MEDMGR_MIXED_MEDIA_DATA_MEDIA_MAGIC, MEDMGR_MIXED_MEDIA_DATA_MEDIA_FORMAT,
                          t->lNumber, t->pszName);
        ListPushLastItemInternal(changer->oMediaTypes, reinterpret_cast<void**>(&d));
    }
    // Records each pairing in both directions. If drive 1 takes media 1 and 2 and drive 2 takes
    // media 2, the drive entries hold {1,2} and {2}, and the media entries hold {1} and {1,2}. The
    // listHolds checks keep a repeated pairing from being added twice, while the order of first
    // mention is kept, because the first element later serves as the default type.
    for (ListNodeO* n = context->oDrives->first; n != nullptr; n = n->next) {
        auto* drive = static_cast<MedMgrMixedMediaDriveO*>(n->item);
        MedMgrMixedMediaDataO* driveData = findData(changer->oDriveTypes, drive->lType);
        for (ListNodeO* m = drive->oMedia->first; m != nullptr; m = m->next) {
            int32_t media = ObjGetInteger(m->item);
            MedMgrMixedMediaDataO* mediaData = findData(changer->oMediaTypes, media);
            if (driveData != nullptr && !listHolds(driveData->oTypes, media))
                addInteger(driveData->oTypes, media);
            if (mediaData != nullptr && !listHolds(mediaData->oTypes, drive->lType))
                addInteger(mediaData->oTypes, drive->lType);
        }
    }
    ModuleTrace(8, 0, TRACE_LIBVERBOSE, "MedmgrMixedMediaSetTypeLists: output compatibilities follow");
    for (ListNodeO* n = changer->oDriveTypes->first; n != nullptr; n = n->next) {
        auto* d = static_cast<MedMgrMixedMediaDataO*>(n->item);
        ModuleTrace(9, 0, TRACE_LIBVERBOSE, "  Drive type %ld ('%s') supports:", long(d->lNumber),
                    d->pszName);
        for (ListNodeO* m = d->oTypes->first; m != nullptr; m = m->next)
            ModuleTrace(10, 0, TRACE_LIBVERBOSE, "    media type %d", ObjGetInteger(m->item));
        ModuleTrace(11, 0, TRACE_LIBVERBOSE, "  ---");
    }
    ModuleTrace(11, 0, TRACE_LIBVERBOSE, "---");
    for (ListNodeO* n = changer->oMediaTypes->first; n != nullptr; n = n->next) {
        auto* d = static_cast<MedMgrMixedMediaDataO*>(n->item);
        ModuleTrace(12, 0, TRACE_LIBVERBOSE, "  Media type %ld ('%s') supported by:", long(d->lNumber),
                    d->pszName);
        for (ListNodeO* m = d->oTypes->first; m != nullptr; m = m->next)
            ModuleTrace(13, 0, TRACE_LIBVERBOSE, "    drive type %d", ObjGetInteger(m->item));
    }
}

// Gives each visited bay its drive type and, when it holds media, a media type. It does nothing
// until the changer has a drive type list, so MedMgrMixedMediaSetTypeLists has to run before it.
void MedMgrMixedMediaSetBayTypeAll(TreeNodeO* changer, MedMgrMixedMediaContextO* context) {
    MedMgrItemO* top = MedDevTreeItem(changer);
    if (!isChanger(top) || top->lKindBit == MEDMGR_KIND_ACSLS || top->oDriveTypes == nullptr)
        return;
    if (context == nullptr) {
        ModuleTrace(14, 1, TRACE_ALWAYS,
                    "MedMgrMixedMediaSetBayType() not supplied with a Mixed Media context");
        ProcCrash(0);
        return;
    }
    auto visit = [](void* cookie, TreeNodeO* bay) -> int32_t {
        auto* c = static_cast<MedMgrMixedMediaContextO*>(cookie);
        MedMgrItemO* item = MedDevTreeItem(bay);
        ModuleTrace(15, 0, TRACE_LIBVERBOSE, "MedMgrMixedMediaSetBayType(%s) (bIsMixedMeia=%s)",
                    MedUtilGetItemName(item), c->bMixed ? "TRUE" : "FALSE");
        // The two defaults act in opposite ways later: MEDMGR_MIXED_NONE makes the drive fit any
        // media, while MEDMGR_MIXED_UNKNOWN makes it fit none in a configured changer.
        int32_t driveType = c->bMixed ? MEDMGR_MIXED_UNKNOWN : MEDMGR_MIXED_NONE;
        bool mapped = false;
        for (ListNodeO* n = c->bMixed ? c->oDriveRanges->first : nullptr; n != nullptr; n = n->next) {
            auto* d = static_cast<MedMgrMixedMediaDriveRangeO*>(n->item);
            // The first range that holds the bay number decides, as with slots.
            if (item->lNumber >= d->lFirst && item->lNumber <= d->lLast) {
                driveType = d->lType;
                mapped = true;
                break;
            }
        }
        item->lSuspectBy = driveType;
        TreeNodeO* media = mediaIn(bay);
        if (media == nullptr) {
            // An empty bay still keeps the drive type set just above; only its media type is
            // cleared.
            item->lMixedType = MEDMGR_MIXED_NONE;
            return 1;
        }
        int32_t mediaType = c->bMixed ? MEDMGR_MIXED_UNKNOWN : MEDMGR_MIXED_NONE;
        MedMgrMixedMediaDriveO* entry = mapped ? contextDrive(c, driveType) : nullptr;
        // The media type of a loaded cartridge is taken from the drive, not from the cartridge: it
        // is the first type listed for that drive. A drive whose list is {2,1} marks its cartridge
        // as type 2, and the bay gets the same value.
        if (entry != nullptr && entry->oMedia->first != nullptr)
            mediaType = firstInteger(entry->oMedia);
        MedDevTreeItem(media)->lMixedType = mediaType;
        item->lMixedType = mediaType;
        return 1;
    };
    MedDevTreeWalkBays(changer, visit, context);
}

// Parses the options into a context of its own instead of taking one. Its numbers agree with the
// changer's lists because numbering follows the order of names in the texts, so the lists must
// have been built from the same option values.
void MedMgrMixedMediaSetSlotTypeAll(TreeNodeO* changer) {
    MedMgrItemO* top = MedDevTreeItem(changer);
    if (!isChanger(top) || top->lKindBit == MEDMGR_KIND_ACSLS)
        return;
    MedMgrMixedMediaContextO* c = nullptr;
    // A context may exist even though the changer has no drive type list yet, hence the release on
    // this path too.
    if (!MedMgrMixedMediaInitialize(&c, top) || top->oDriveTypes == nullptr) {
        ObjRelease(&c);
        return;
    }
    auto visit = [](void* cookie, TreeNodeO* node) -> int32_t {
        auto* context = static_cast<MedMgrMixedMediaContextO*>(cookie);
        MedMgrItemO* item = MedDevTreeItem(node);
        ModuleTrace(16, 0, TRACE_LIBVERBOSE, "MedMgrMixedMediaSetSlotType(%s)", MedUtilGetItemName(item));
        item->lMixedType = storageType(context, item);
        TreeNodeO* media = nullptr;
        // Media loaded in a bay hangs below the bay's drive node, so the search starts from there;
        // a bay without a drive node has no media to mark.
        if (item->lKindBit == MEDMGR_KIND_BAY) {
            TreeNodeO* drive = MedDevTreeBayDriveNode(node);
            media = drive != nullptr ? mediaIn(drive) : nullptr;
        } else {
            media = mediaIn(node);
        }
        // A cartridge takes over the type of the place it lies in, including MEDMGR_MIXED_UNKNOWN
        // for a slot outside the mapped ranges.
        if (media != nullptr)
            MedDevTreeItem(media)->lMixedType = item->lMixedType;
        return 1;
    };
    MedDevTreeWalkStorage(changer, visit, c);
    ObjRelease(&c);
}

// Returns 0 without touching the lists or item types when the options cannot be parsed, so the
// results of an earlier pass remain.
int32_t MedMgrMixedMediaApplyToChanger(TreeNodeO* changer, int32_t slots) {
    MedMgrItemO* top = MedDevTreeItem(changer);
    if (!isChanger(top))
        return 0;
    MedMgrMixedMediaContextO* c = nullptr;
    if (!MedMgrMixedMediaInitialize(&c, top))
        return 0;
    // Both later passes check oDriveTypes on the changer and would return without effect if this
    // came after them.
    MedMgrMixedMediaSetTypeLists(c, top);
    if (slots)
        MedMgrMixedMediaSetSlotTypeAll(changer);
    // Runs after the slot pass so that, for bays and the media found in them, the values derived
    // from the drive mapping are the ones that remain.
    MedMgrMixedMediaSetBayTypeAll(changer, c);
    ObjRelease(&c);
    return 1;
}

// Appends to the existing list, or to a new one if there is none. No check is made for a number
// already present, and findData would keep returning the earlier entry.
void MedMgrMixedMediaAddDriveType(MedMgrItemO* changer, MedMgrMixedMediaDataO* entry) {
    if (!isChanger(changer) || entry == nullptr)
        return;
    if (changer->oDriveTypes == nullptr)
        changer->oDriveTypes = newList();
    ModuleTrace(17, 0, TRACE_LIBVERBOSE, "Type %ld '%s'", long(entry->lNumber), entry->pszName);
    ModuleTrace(18, 0, TRACE_LIBVERBOSE, "Supports %ld types of media", long(countOf(entry->oTypes)));
    ListAddLastItem(changer->oDriveTypes, entry);
    ModuleTrace(19, 0, TRACE_LIBVERBOSE, "Now have %ld drive types", long(countOf(changer->oDriveTypes)));
}

// Counterpart for media types. Adding an entry here does not update the drive entries, so the
// caller has to supply both directions of a pairing.
void MedMgrMixedMediaAddMediaType(MedMgrItemO* changer, MedMgrMixedMediaDataO* entry) {
    if (!isChanger(changer) || entry == nullptr)
        return;
    if (changer->oMediaTypes == nullptr)
        changer->oMediaTypes = newList();
    ModuleTrace(20, 0, TRACE_LIBVERBOSE, "Type %ld '%s'", long(entry->lNumber), entry->pszName);
    ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Supported by %ld types of drive", long(countOf(entry->oTypes)));
    ListAddLastItem(changer->oMediaTypes, entry);
    ModuleTrace(22, 0, TRACE_LIBVERBOSE, "Now have %ld media types", long(countOf(changer->oMediaTypes)));
}

// Accepts a node inside the changer as well, since MedUtilChangerOf looks up the changer. An
// existing but empty media type list counts as not configured.
int32_t MedMgrMixedMediaIsConfigured(TreeNodeO* node) {
    MedMgrItemO* top = MedDevTreeItem(MedUtilChangerOf(node));
    return isChanger(top) && top->oMediaTypes != nullptr && top->oMediaTypes->first != nullptr;
}

// Answers 1 or 0 from the drive's type number and the media's lMixedType. The cases are tested in
// order: an unconfigured changer accepts any media item, wrong arguments give 0, then the special
// drive types, and last the drive's own list. With a list of {1,2}, media of type 2 fits and type
// 3 does not.
int32_t MedMgrMixedMediaIsMediaCompatableWithDriveType(MedMgrItemO* media, TreeNodeO* changer,
                                                       int32_t driveType) {
    ModuleTrace(23, 0, TRACE_LIBVERBOSE, "MedMgrMixedMediaIsMediaCompatableWithDriveType()");
    int32_t result = 0;
    MedMgrItemO* top = MedDevTreeItem(changer);
    if (!MedMgrMixedMediaIsConfigured(changer) && isChanger(top) && isMedia(media)) {
        result = 1;
    } else if (!isChanger(top) || !isMedia(media)) {
        result = 0;
    } else if (driveType == MEDMGR_MIXED_NONE) {
        ModuleTrace(24, 0, TRACE_LIBVERBOSE, "Drive supports any mixed media type");
        result = 1;
    } else if (driveType == MEDMGR_MIXED_UNKNOWN || driveType == MEDMGR_MIXED_DISABLED) {
        ModuleTrace(25, 0, TRACE_LIBVERBOSE, "Drive unknown/disabled - no default mixed media type");
    } else {
        ModuleTrace(26, 0, TRACE_LIBVERBOSE, "DriveTypeList has %ld entries",
                    long(countOf(top->oDriveTypes)));
        MedMgrMixedMediaDataO* d = findData(top->oDriveTypes, driveType);
        if (d == nullptr)
            ModuleTrace(27, 0, TRACE_LIBVERBOSE, "No media list for drive type %ld", long(driveType));
        result = d != nullptr && listHolds(d->oTypes, media->lMixedType);
    }
    ModuleTrace(28, 0, TRACE_LIBVERBOSE, "%s = MedMgrMixedMediaIsMediaCompatableWithDriveType",
                result ? "TRUE" : "FALSE");
    return result;
}

// Returns 1 and writes *out when a type can be chosen; otherwise it returns 0 and leaves *out
// unchanged. A changer without media types succeeds with MEDMGR_MIXED_NONE.
int32_t MedMgrMixedMediaDefaultTypeForBay(int32_t* out, TreeNodeO* bay) {
    ModuleTrace(29, 0, TRACE_LIBVERBOSE, "MedMgrMixedMediaDefaultTypeForBay()");
    MedMgrItemO* item = MedDevTreeItem(bay);
    MedMgrItemO* top = MedDevTreeItem(MedUtilChangerOf(bay));
    int32_t result = 0;
    int32_t type = MEDMGR_MIXED_NONE;
    if (top == nullptr || top->oMediaTypes == nullptr || top->oMediaTypes->first == nullptr) {
        result = 1;
    } else if (item != nullptr && item->lKindBit == MEDMGR_KIND_BAY) {
        ListO* candidates = nullptr;
        int32_t driveType = item->lSuspectBy;
        // A drive without restrictions gets the first media type of the changer. candidates stays
        // null on this path, so the check further down keeps both the type and the result.
        if (driveType == MEDMGR_MIXED_NONE) {
            ModuleTrace(24, 0, TRACE_LIBVERBOSE, "Drive supports any mixed media type");
            if (top->oMediaTypes->first != nullptr)
                type = static_cast<MedMgrMixedMediaDataO*>(top->oMediaTypes->first->item)->lNumber;
            result = 1;
        } else if (driveType == MEDMGR_MIXED_UNKNOWN || driveType == MEDMGR_MIXED_DISABLED) {
            ModuleTrace(25, 0, TRACE_LIBVERBOSE, "Drive unknown/disabled - no default mixed media type");
        } else {
            ModuleTrace(30, 0, TRACE_LIBVERBOSE, "Drive type %ld", long(driveType));
            MedMgrMixedMediaDataO* d = findData(top->oDriveTypes, driveType);
            if (d == nullptr)
                ModuleTrace(27, 0, TRACE_LIBVERBOSE, "No media list for drive type %ld", long(driveType));
            else
                candidates = d->oTypes;
        }
        // The first supported type is the default, so the order of media names in DriveTypes
        // matters: a list of {3,1} gives 3.
        if (candidates != nullptr && candidates->first != nullptr) {
            type = ObjGetInteger(candidates->first->item);
            result = 1;
        } else if (!result) {
            ModuleTrace(31, 0, TRACE_LIBVERBOSE, "Drive not configured for any mixed media types");
        }
    }
    if (result && out != nullptr)
        *out = type;
    ModuleTrace(32, 0, TRACE_LIBVERBOSE, "%s = MedMgrMixedMediaDefaultTypeForBay", result ? "TRUE" : "FALSE");
    return result;
}

// Resolves the node to its storage place, or failing that to its enclosing bay, and reads the type
// there. The answer for a cartridge is therefore the type of its place, not the lMixedType stored
// on the cartridge.
int32_t MedMgrMixedMediaTypeForItem(TreeNodeO* node) {
    TreeNodeO* storage = nullptr;
    if (!MedDevTreeStorageNode(&storage, node)) {
        TreeNodeO* bay = nullptr;
        if (!MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY))
            return MEDMGR_MIXED_NONE;
        storage = bay;
    }
    MedMgrItemO* top = MedDevTreeItem(MedUtilChangerOf(storage));
    MedMgrItemO* item = MedDevTreeItem(storage);
    if (top == nullptr || top->oDriveTypes == nullptr || item == nullptr)
        return MEDMGR_MIXED_NONE;
    if (item->lKindBit == MEDMGR_KIND_BAY) {
        // A known type, including MEDMGR_MIXED_NONE, is returned as it stands. Only
        // MEDMGR_MIXED_UNKNOWN falls back to the first type that the bay's drive supports, and to
        // MEDMGR_MIXED_NONE if there is no such type.
        if (item->lMixedType != MEDMGR_MIXED_UNKNOWN)
            return item->lMixedType;
        MedMgrMixedMediaDataO* d = findData(top->oDriveTypes, item->lSuspectBy);
        return d != nullptr && d->oTypes->first != nullptr ? firstInteger(d->oTypes) : MEDMGR_MIXED_NONE;
    }
    if (item->lKindBit & (MEDMGR_MASK_SLOTS | MEDMGR_MASK_PORTS))
        return item->lMixedType;
    return MEDMGR_MIXED_NONE;
}

// The second item must be a bay for the answer to mean anything: the code checks only that it is
// an item, then reads lSuspectBy as a drive type. No reference is taken on the entry returned,
// which stays part of the changer's list.
MedMgrMixedMediaDataO* MedMgrMixedMediaGetDriveTypeData(MedMgrItemO* changer, MedMgrItemO* bay) {
    if (!isChanger(changer) || !isItem(bay))
        return nullptr;
    return findData(changer->oDriveTypes, bay->lSuspectBy);
}

MedMgrMixedMediaDataO* MedMgrMixedMediaGetSlotTypeData(MedMgrItemO* changer, MedMgrItemO* storage) {
    if (!isChanger(changer) || !isItem(storage))
        return nullptr;
    return findData(changer->oMediaTypes, storage->lMixedType);
}

MedMgrMixedMediaDataO* MedMgrMixedMediaGetMediaTypeData(MedMgrItemO* changer, MedMgrItemO* media) {
    if (!isChanger(changer) || !isMedia(media))
        return nullptr;
    return findData(changer->oMediaTypes, media->lMixedType);
}

// Returns the list inside the changer's entry itself, so changing it would change the
// compatibilities, and rebuilding the type lists ends its validity. Null means no entry for the
// drive type, while an empty list means that the type has no media.
ListO* MedMgrMixedMediaDriveSupportedMedia(MedMgrItemO* changer, MedMgrItemO* bay) {
    MedMgrMixedMediaDataO* d = MedMgrMixedMediaGetDriveTypeData(changer, bay);
    if (d == nullptr)
        return nullptr;
    ModuleTrace(33, 0, TRACE_LIBVERBOSE, "Drive supports %ld types of media", long(countOf(d->oTypes)));
    return d->oTypes;
}

// Unlike listHolds it does not check the kind of each item, so the list must contain integer
// objects only.
int32_t MedMgrMixedMediaTypeInList(ListO* list, int32_t type) {
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        ModuleTrace(34, 0, TRACE_LIBVERBOSE, "Check Media type %ld against %ld", long(type),
                    long(ObjGetInteger(n->item)));
        if (ObjGetInteger(n->item) == type)
            return 1;
    }
    return 0;
}

// The comparison is case-sensitive. Lists built from the options hold drive names in lower case,
// so "lto4" matches there and "LTO4" does not. If nothing matches, the bay keeps its previous
// drive type.
int32_t MedMgrMixedMediaSetBayDriveTypeByName(MedMgrItemO* bay, MedMgrItemO* changer, const char* name) {
    if (!isItem(bay) || bay->lKindBit != MEDMGR_KIND_BAY || !isChanger(changer) || name == nullptr)
        return 0;
    for (ListNodeO* n = changer->oDriveTypes != nullptr ? changer->oDriveTypes->first : nullptr; n != nullptr;
         n = n->next) {
        auto* d = static_cast<MedMgrMixedMediaDataO*>(n->item);
        ModuleTrace(35, 0, TRACE_LIBVERBOSE, "Compare %s with %s", d->pszName, name);
        if (strcmp(d->pszName, name) == 0) {
            bay->lSuspectBy = d->lNumber;
            return 1;
        }
    }
    return 0;
}

// Also case-sensitive, but media names keep the spelling of their first mention in DriveTypes, so
// that is the spelling to pass. out may be null when the caller only wants to know whether the
// name exists.
int32_t MedMgrMixedMediaFindMediaTypeByName(int32_t* out, MedMgrItemO* changer, const char* name) {
    if (!isChanger(changer) || name == nullptr)
        return 0;
    for (ListNodeO* n = changer->oMediaTypes != nullptr ? changer->oMediaTypes->first : nullptr; n != nullptr;
         n = n->next) {
        auto* d = static_cast<MedMgrMixedMediaDataO*>(n->item);
        ModuleTrace(35, 0, TRACE_LIBVERBOSE, "Compare %s with %s", d->pszName, name);
        if (strcmp(d->pszName, name) == 0) {
            if (out != nullptr)
                *out = d->lNumber;
            return 1;
        }
    }
    return 0;
}

// The search is limited to slots by the mask, so ports and bays are not candidates. The wanted
// type travels to the callback as a pointer to the parameter, which is valid for the duration of
// this call.
int32_t MedMgrMixedMediaFindSlotForType(TreeNodeO** out, TreeNodeO* changer, int32_t type) {
    auto match = [](void* cookie, TreeNodeO* node) -> int32_t {
        return MedDevTreeItem(node)->lMixedType == *static_cast<int32_t*>(cookie);
    };
    return MedDevTreeFindSlot(out, changer, match, &type, MEDMGR_MASK_SLOTS);
}

// Remembers on the changer which type imported media should get, for
// MedMgrMixedMediaApplyPortMediaType to use. It is refused with 0 when the changer has no media
// types. One extension object is reused, so a second call overwrites the first choice.
int32_t MedMgrMixedMediaSetPortMediaType(MedMgrItemO* changer, int32_t type, int32_t flag) {
    if (!isChanger(changer) || changer->oMediaTypes == nullptr || changer->oMediaTypes->first == nullptr)
        return 0;
    if (changer->oExtensions == nullptr)
        changer->oExtensions = newList();
    auto* ext = static_cast<MedMgrImportTypeExtO*>(
        MedUtilExtension(changer->oExtensions, MEDMGR_IMPORT_TYPE_EXT_MAGIC));
    if (ext == nullptr) {
        ext = newObject<MedMgrImportTypeExtO>(MEDMGR_IMPORT_TYPE_EXT_MAGIC, MEDMGR_IMPORT_TYPE_EXT_FORMAT);
        // The push receives the address of ext and may change it, so the pointer is saved and
        // restored before the fields are set below.
        MedMgrImportTypeExtO* kept = ext;
        ListPushLastItemInternal(changer->oExtensions, reinterpret_cast<void**>(&ext));
        ext = kept;
    }
    ext->lType = type;
    ext->bFlag = flag;
    return 1;
}

// Leaves the extension object and its bFlag in place and resets only the type;
// MEDMGR_MIXED_UNKNOWN there reads as "nothing chosen".
void MedMgrMixedMediaClearPortMediaType(MedMgrItemO* changer) {
    if (!isChanger(changer) || changer->oExtensions == nullptr)
        return;
    auto* ext = static_cast<MedMgrImportTypeExtO*>(
        MedUtilExtension(changer->oExtensions, MEDMGR_IMPORT_TYPE_EXT_MAGIC));
    if (ext != nullptr)
        ext->lType = MEDMGR_MIXED_UNKNOWN;
}

// Returns 1 when the media's type is settled: MEDMGR_MIXED_NONE on a changer without media types,
// or else the remembered choice. With no choice it marks the media MEDMGR_MIXED_UNKNOWN and
// returns 0, so an earlier type does not survive a failed call.
int32_t MedMgrMixedMediaApplyPortMediaType(MedMgrItemO* media, MedMgrItemO* changer) {
    if (!isMedia(media) || !isChanger(changer))
        return 0;
    if (changer->oMediaTypes == nullptr || changer->oMediaTypes->first == nullptr) {
        media->lMixedType = MEDMGR_MIXED_NONE;
        return 1;
    }
    auto* ext = static_cast<MedMgrImportTypeExtO*>(
        MedUtilExtension(changer->oExtensions, MEDMGR_IMPORT_TYPE_EXT_MAGIC));
    if (ext != nullptr && ext->lType != MEDMGR_MIXED_UNKNOWN) {
        media->lMixedType = ext->lType;
        return 1;
    }
    media->lMixedType = MEDMGR_MIXED_UNKNOWN;
    return 0;
}

// Ignores both arguments and accepts every type.
int32_t MedMgrMixedMediaPortAcceptsType(MedMgrItemO*, int32_t) {
    return 1;
}

void MedMgrMixedMediaResetItemTypes(MedMgrItemO* item) {
    if (!isItem(item))
        return;
    item->lMixedType = MEDMGR_MIXED_UNKNOWN;
    // lSuspectBy is used as a drive type on bays alone, so on other kinds of item it is left
    // untouched.
    if (item->lKindBit == MEDMGR_KIND_BAY)
        item->lSuspectBy = MEDMGR_MIXED_UNKNOWN;
}

// An item that is not a bay gives MEDMGR_MIXED_UNKNOWN, the same answer as a bay whose drive type
// is not mapped.
int32_t MedMgrMixedMediaGetBayDriveType(MedMgrItemO* item) {
    return isItem(item) && item->lKindBit == MEDMGR_KIND_BAY ? item->lSuspectBy : MEDMGR_MIXED_UNKNOWN;
}

// Stores the number without looking it up in the changer's list. A number with no entry there
// later makes the compatibility check answer 0 on a configured changer.
int32_t MedMgrMixedMediaSetBayDriveType(MedMgrItemO* item, int32_t type) {
    if (!isItem(item) || item->lKindBit != MEDMGR_KIND_BAY)
        return 0;
    item->lSuspectBy = type;
    return 1;
}

} // extern "C"
