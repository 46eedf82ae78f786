/*
 * NAME
 *      objbase - object kinds, templates, field formats and the object lifecycle
 *
 * DESCRIPTION
 *      Templates are made on first use of a kind and live until the process ends; the
 *      registry is a sorted array of template pointers searched by binary search, which
 *      only grows. A template carries every memory and database offset, so release, copy
 *      and serialisation walk its field array and never parse the format again.
 *
 *      Release is recursive only in the nesting of objects. The node chains of lists and
 *      the sibling chains of trees are released iteratively: the owning link of a node that
 *      is about to die is taken and cleared before the node is released, so a list of a
 *      million items nests no deeper than one node.
 *
 *      Counts and the object log belong to the thread (context record); the registry and
 *      the run-time kind-name map are process-wide. One thread per process.
 *
 * DIAGNOSTICS
 *      A wrong object argument (bad magic, corrupt object) is traced at ALWAYS and followed
 *      by ProcCrash(0). A template that cannot be had is traced "Failed to get a template,
 *      die horribly" and the caller fails; the process ends only when crashing is on, since
 *      the format of a received object comes from outside the process.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "core/context.h"
#include "core/map.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objmap.h"
#include "core/objserial.h"
#include "core/objwalk.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/shm.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/sortedsearch.h"
#include "hv/tracemodule.h"

// Turns a semicolon-separated format string into an object layout, then creates, counts, copies,
// compares, releases and reports on objects laid out that way. A caller passes a size, a magic and
// a format; getTemplate finds or builds the template, ObjTemplateNewInstanceFromPool puts a header
// before the body and an end magic behind it, and later calls step back from the body pointer to
// reach the template. ObjReleaseInternal drops a reference and hands over to destroy at zero,
// while ObjDuplicateInternal runs copyObject over the same field array. The counters kept by
// countNew and destroy feed the monitor reports. A translator has to be set before the first
// object of its kind is made.
HV_TRACE_MODULE("OBJECT")

/* One slot of the object log. */
struct ObjLogSlotT {
    void* object; /* 0 = empty */
    // Copied from the template when the object is logged; ObjReleaseThread looks up the kind name
    // by it.
    uint32_t magic;
};

namespace {

/* Registry growth step, in slots. */
constexpr int32_t kRegistryGrowth = 1679;
/* Largest body a format may describe. Formats also arrive inside received objects, so a
 * hostile "n2000000000;" must not make every such object a 2 GB allocation. */
constexpr int64_t kMaxObjectSize = 16 * 1024 * 1024;

// Switched on by ObjInitialize or ObjLogAllocations. Objects made before that have no slot in the
// log, and logRemove simply finds nothing for them.
bool gLogging = false;
// Sorted by ascending magic with one slot per magic. Further shapes of the same magic hang from
// the registered template through nextShape, so a slot is the head of a chain.
ObjTemplateT** gRegistry = nullptr;
int32_t gRegistryCount = 0;
int32_t gRegistryCapacity = 0;
MapO* gNameMap = nullptr; /* run-time kind names: NameEntry by magic */

// The name is the map's own untracked copy. Templates hold separate copies, so replacing a
// template's name leaves the entry as it is.
struct NameEntry {
    uint32_t magic;
    char* name;
};

ContextObjectsT& objects() {
    return gtHvContext.objects;
}

MemPoolId defaultPool() {
    return MemGetDefaultPoolId();
}

/* dupString - a pool copy of a text (null stays null) */
char* dupString(const char* text, MemPoolId pool) {
    return StrDuplicateIntoPool(text, pool);
}

/* dupUntracked - a copy of a text that lives for the whole process */
char* dupUntracked(const char* text) {
    char* copy = dupString(text, defaultPool());
    // Taken out of the memory log because the text is meant to outlive the thread's work and would
    // otherwise be listed there as still allocated.
    MemRemoveFromLog(copy);
    return copy;
}

// Callers hold a pointer to the body; the header lies OBJ_HEADER_SIZE bytes in front of it. The
// argument must not be null, and constness is dropped so that one helper serves readers and
// writers.
ObjHeaderT* headerOf(const void* object) {
    return reinterpret_cast<ObjHeaderT*>(const_cast<char*>(static_cast<const char*>(object)) -
                                         OBJ_HEADER_SIZE);
}

/* intact - start magic passes the rule and equals the end magic; no trace */
bool intact(const void* object) {
    if (object == nullptr)
        return false;
    const ObjHeaderT* h = headerOf(object);
    // The end magic sits directly behind the body, so a write past the last field changes it and
    // the two words no longer agree. The pointer is tested first because a damaged header may hold
    // null there.
    return OBJ_MAGIC_IS_VALID(h->magic) && h->endMagic != nullptr && *h->endMagic == h->magic;
}

// Nothing checks T against the field type; the caller picks it from field.type or from a format it
// has already matched.
template <class T> T& fieldAt(void* body, const ObjFieldT& field) {
    return *reinterpret_cast<T*>(static_cast<char*>(body) + field.offset);
}

template <class T> const T& fieldAt(const void* body, const ObjFieldT& field) {
    return *reinterpret_cast<const T*>(static_cast<const char*>(body) + field.offset);
}

const char* yesNo(bool value) {
    return value ? "TRUE" : "FALSE";
}

/* ---- Field formats ---- */

int32_t letterType(char letter) {
    switch (letter) {
    case 'b':
        return OBJ_FIELD_BOOLEAN;
    case 'i':
        return OBJ_FIELD_INTEGER;
    case 's':
        return OBJ_FIELD_STRING;
    // Both letters describe an owned object and share one type, so release and copy treat them
    // alike. The letter itself stays available in ObjFieldT::letter.
    case 'o':
    case 'L':
        return OBJ_FIELD_OBJECT;
    case 'l':
        return OBJ_FIELD_BACKLINK;
    case 'z':
        return OBJ_FIELD_STANZA;
    case 'd':
        return OBJ_FIELD_DATA;
    case 'c':
    case 'n':
        return OBJ_FIELD_INLINE;
    case 'v':
        return OBJ_FIELD_VIEW;
    case 'I':
        return OBJ_FIELD_INT64;
    case 'u':
        return OBJ_FIELD_UNIQUE;
    case 'p':
        return OBJ_FIELD_POINTER;
    // An unknown letter gives the same result as the end of the string, so the field loop in
    // makeTemplate stops there and describes nothing behind it.
    default:
        return OBJ_FIELD_END;
    }
}

/* Memory size and alignment of one field in our build, and its database-form size. */
struct FieldShape {
    int64_t size;
    int32_t align;
    int32_t dbSize;
};

// inlineSize matters for inline fields alone; other types ignore it. copyFields calls this again
// with the stored inlineSize, so the size used for copying matches the one used for the layout.
FieldShape shapeOf(int32_t type, int64_t inlineSize) {
    switch (type) {
    case OBJ_FIELD_BOOLEAN:
    case OBJ_FIELD_INTEGER:
        return {4, 4, 4};
    case OBJ_FIELD_STRING:
    case OBJ_FIELD_OBJECT:
    case OBJ_FIELD_STANZA:
        return {8, 8, 8};
    case OBJ_FIELD_BACKLINK:
    case OBJ_FIELD_POINTER:
        // These fields take memory but no room in the database form; makeTemplate also marks a
        // template holding one as unusable for a database.
        return {8, 8, 0};
    case OBJ_FIELD_DATA:
        return {int64_t(sizeof(ObjDataT)), int32_t(alignof(ObjDataT)), 8};
    case OBJ_FIELD_INLINE:
        // Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8 and 0 stays 0. The database form
        // takes 8 bytes whatever the length.
        return {(inlineSize + 3) & ~int64_t(3), 1, 8};
    case OBJ_FIELD_VIEW:
        return {int64_t(sizeof(ObjViewInfoT)), int32_t(alignof(ObjViewInfoT)), 0};
    case OBJ_FIELD_INT64:
        return {8, 8, 8};
    case OBJ_FIELD_UNIQUE:
        return {32, 4, 32};
    default:
        return {0, 1, 0};
    }
}

int64_t alignUp(int64_t value, int32_t align) {
    // Works for non-negative values and an alignment of at least 1: 12 aligned to 8 is 19 / 8 * 8
    // = 16, and 16 stays 16.
    return (value + align - 1) / align * align;
}

/* The decimal number behind the letter, saturated so that it cannot overflow. */
int64_t inlineNumber(const char* position) {
    int64_t n = 0;
    // Reading starts one past the letter, so position must not stand on the terminating zero. The
    // first character that is not a digit ends the number: "n12l" gives 12 and a bare "n" gives 0.
    for (const char* p = position + 1; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + (*p - '0');
        // Tested after each digit, so n is at most INT32_MAX before the next multiplication and
        // the 64-bit value cannot overflow. A saturated size is far above kMaxObjectSize, so
        // makeTemplate refuses it.
        if (n > INT32_MAX)
            return INT32_MAX;
    }
    return n;
}

/* ---- Kind names ---- */

int32_t nameEntryCompare(const void* a, const void* b) {
    uint32_t x = static_cast<const NameEntry*>(a)->magic;
    uint32_t y = static_cast<const NameEntry*>(b)->magic;
    // Compared rather than subtracted, because the difference of two unsigned magics may not fit
    // the signed result: 0x80000001 minus 1 would come out negative although the first is larger.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The key is the address of a bare magic, not a NameEntry, so a lookup needs no dummy entry. The
// order must match nameEntryCompare, by which entries are placed.
int32_t nameKeyCompare(const void* key, const void* entry) {
    uint32_t x = *static_cast<const uint32_t*>(key);
    uint32_t y = static_cast<const NameEntry*>(entry)->magic;
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool ensureNameMap() {
    if (gNameMap != nullptr)
        return true;
    if (!MapCreate(&gNameMap, int32_t(sizeof(NameEntry)), 0, nameEntryCompare, nameKeyCompare, nullptr))
        return false;
    // The map is an object itself and stays for the life of the process, so it must not show up
    // among the objects left over at thread end.
    ObjRemoveFromLog(gNameMap);
    return true;
}

/* knownName - the kind's name from the built-in table, then the run-time map */
const char* knownName(uint32_t magic) {
    // The built-in table wins, and ObjSetObjName refuses a magic that has a name here, so a
    // run-time name cannot replace a built-in one.
    if (const ObjKindT* kind = ObjKindFind(magic))
        return kind->name;
    void* found = nullptr;
    if (gNameMap != nullptr && MapFindEntry(&found, gNameMap, &magic))
        return static_cast<NameEntry*>(found)->name;
    return nullptr;
}

/* ---- Registry ---- */

/* registrySearch - binary search by magic; index is the match or the insertion point */
bool registrySearch(uint32_t magic, int32_t* index) {
    // Returns whether the magic is registered. The comparison tells whether the wanted magic lies
    // before or after slot i, and relies on the slots being in ascending order.
    return hv::SortedSearch(
        gRegistryCount,
        [&](int32_t i) {
            uint32_t other = gRegistry[i]->magic;
            return magic < other ? -1 : magic > other ? 1 : 0;
        },
        index);
}

// The index must come from a registrySearch with no insertion in between; otherwise the sorted
// order breaks and later searches miss templates.
void registryInsert(int32_t index, ObjTemplateT* objTemplate) {
    // Capacity starts at 0, so the first insertion allocates 1679 slots and insertion number 1680
    // moves the array to 3358.
    if (gRegistryCount == gRegistryCapacity) {
        int32_t capacity = gRegistryCapacity + kRegistryGrowth;
        auto** grown = static_cast<ObjTemplateT**>(
            MemAllocateFromPool(int64_t(capacity) * int64_t(sizeof(ObjTemplateT*)), defaultPool()));
        MemRemoveFromLog(grown);
        // At the first growth gRegistry is still null, so there is nothing to copy from.
        if (gRegistryCount > 0)
            memcpy(grown, gRegistry, size_t(gRegistryCount) * sizeof(ObjTemplateT*));
        MemFree(&gRegistry);
        gRegistry = grown;
        gRegistryCapacity = capacity;
    }
    // Opens a gap at index; the ranges overlap, hence memmove. With 5 templates and index 2, the
    // pointers in slots 2 to 4 move to 3 to 5.
    memmove(gRegistry + index + 1, gRegistry + index, size_t(gRegistryCount - index) * sizeof(ObjTemplateT*));
    gRegistry[index] = objTemplate;
    gRegistryCount++;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "ObjTemplateAdd(%ld, %p)", long(index),
                static_cast<void*>(objTemplate));
}

ObjTemplateT* registryFind(uint32_t magic) {
    int32_t index = 0;
    // Gives the head of the kind's shape chain, or null when no template has been made for the
    // magic.
    return registrySearch(magic, &index) ? gRegistry[index] : nullptr;
}

/* makeTemplate - compute a template from a format; null when the size disagrees */
ObjTemplateT* makeTemplate(int32_t objectSize, uint32_t magic, const char* format,
                           ObjReleaseHookT releaseHook) {
    std::vector<ObjFieldT> fields;
    // Two offsets run side by side: the place in the memory body, which is aligned, and the place
    // in the database form, which starts at 16 and is packed without alignment.
    int64_t offset = 0, dbOffset = 16;
    int32_t maxAlign = 1;
    bool plain = true, dbUnusable = false;
    // The loop ends on a zero type, so it depends on OBJ_FIELD_END being 0. An empty format gives
    // a template with no fields and an object size of 0.
    for (const char* p = ObjFirstComponent(format); int32_t type = ObjComponentDatatype(p);
         p = ObjNextComponent(p)) {
        ObjFieldT field{};
        field.type = type;
        field.letter = *p;
        field.local = ObjComponentModifiers(p) == OBJ_MODIFIER_LOCAL;
        int64_t inlineSize = type == OBJ_FIELD_INLINE ? inlineNumber(p) : 0;
        field.inlineSize = int32_t(inlineSize);
        FieldShape shape = shapeOf(type, inlineSize);
        // Follows C structure layout. For "i;s;i" the fields land at 0, 8 and 16, because the
        // string needs 8-byte alignment; their database offsets are 16, 20 and 28.
        offset = alignUp(offset, shape.align);
        field.offset = int32_t(std::min<int64_t>(offset, INT32_MAX));
        field.dbOffset = int32_t(std::min<int64_t>(dbOffset, INT32_MAX));
        offset += shape.size;
        dbOffset += shape.dbSize;
        maxAlign = std::max(maxAlign, shape.align);
        // Tested after each field, so the running totals stay small enough for 64-bit arithmetic
        // however many fields a format lists, and a single huge inline field is refused at once.
        if (offset > kMaxObjectSize || dbOffset > INT32_MAX) {
            ModuleTrace(2, 1, TRACE_LIBNORMAL, "Object Template Error, size beyond %ld for \"%s\"",
                        long(kMaxObjectSize), format);
            return nullptr;
        }
        // These types own memory or references. A template without them stays plain, and destroy
        // can skip the field walk for its objects.
        if (type == OBJ_FIELD_STRING || type == OBJ_FIELD_OBJECT || type == OBJ_FIELD_STANZA ||
            type == OBJ_FIELD_DATA || type == OBJ_FIELD_VIEW)
            plain = false;
        // Both hold bare addresses, which mean nothing outside the process that wrote them.
        if (type == OBJ_FIELD_BACKLINK || type == OBJ_FIELD_POINTER)
            dbUnusable = true;
        fields.push_back(field);
    }
    // Padded at the end to the strictest field alignment, as a compiler pads a structure, so the
    // result can be compared with sizeof. "i;s;i" ends at 20 and is padded to 24.
    int32_t computed = int32_t(alignUp(offset, maxAlign));
    // A given size that differs means the structure and its format have drifted apart, and field
    // offsets taken from the format would then miss the members.
    if (objectSize != OBJ_SIZE_UNSPECIFIED && objectSize != computed) {
        ModuleTrace(3, 1, TRACE_LIBNORMAL, "Object Template Error, computed size %ld given %ld for \"%s\"",
                    long(computed), long(objectSize), format);
        return nullptr;
    }

    // The template and its field array share one block. The counters, translator and nextShape are
    // not set below, so this code relies on the pool handing out zeroed memory.
    int64_t bytes = int64_t(sizeof(ObjTemplateT)) + int64_t(fields.size() * sizeof(ObjFieldT));
    auto* t = static_cast<ObjTemplateT*>(MemAllocateFromPool(bytes, defaultPool()));
    if (t == nullptr)
        return nullptr;
    MemRemoveFromLog(t);
    t->magic = magic;
    const char* name = knownName(magic);
    if (name != nullptr) {
        t->name = dupUntracked(name);
    } else {
        // A placeholder for a kind without a known name; ObjSetObjName replaces it when the kind
        // is named later.
        char unknown[48];
        snprintf(unknown, sizeof unknown, "Unknown object magic 0x%08lx", static_cast<unsigned long>(magic));
        t->name = dupUntracked(unknown);
    }
    t->plain = plain;
    t->releaseHook = releaseHook;
    // Remembers that the maker gave no size. getTemplate uses this to decide which shape of a kind
    // heads the chain.
    t->sizeUnspecified = objectSize == OBJ_SIZE_UNSPECIFIED;
    t->objectSize = computed;
    t->db.format = dupUntracked(format);
    t->db.fieldCount = int32_t(fields.size());
    // The body plus room for the header in front and the end magic behind it, both of which
    // ObjTemplateNewInstanceFromPool writes.
    t->db.blockSize = computed + OBJ_BLOCK_OVERHEAD;
    t->db.dbSize = int32_t(dbOffset);
    t->db.dbUnusable = dbUnusable;
    // The array begins directly behind the template structure, inside the same block.
    t->db.fields = reinterpret_cast<ObjFieldT*>(t + 1);
    std::copy(fields.begin(), fields.end(), t->db.fields);
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Add a new template %s magic 0x%lx '%s'", t->name,
                static_cast<unsigned long>(magic), format);
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "FieldCount %ld ObjSize %ld DbSize %ld InvalidDb %s",
                long(t->db.fieldCount), long(t->db.blockSize), long(t->db.dbSize), yesNo(dbUnusable));
    return t;
}

/* Never freed (objects point at it), but a template that was not kept is unreachable:
 * give its blocks back when nothing was made from it. */
void discardTemplate(ObjTemplateT* t) {
    MemFree(&t->name);
    MemFree(&t->db.format);
    // The field array lies in this block as well, so it goes with the template.
    MemFree(&t);
}

/* getTemplate - the registered template for (magic, format), made when missing */
ObjTemplateT* getTemplate(int32_t objectSize, uint32_t magic, const char* format,
                          ObjReleaseHookT releaseHook) {
    if (!OBJ_MAGIC_IS_VALID(magic) || format == nullptr)
        return nullptr;
    ObjTemplateT* result = nullptr;
    int32_t index = 0;
    // First use of the kind: build the template and insert it at the position the search has just
    // returned.
    if (!registrySearch(magic, &index)) {
        result = makeTemplate(objectSize, magic, format, releaseHook);
        if (result != nullptr)
            registryInsert(index, result);
    } else {
        ObjTemplateT* registered = gRegistry[index];
        // The text of the format is compared, so two spellings of the same layout count as
        // different shapes.
        if (strcmp(registered->db.format, format) == 0) {
            /* The same format always computes the same size: a caller whose structure has
             * another size would write past the object. */
            if (objectSize == OBJ_SIZE_UNSPECIFIED || objectSize == registered->objectSize)
                return registered;
            ModuleTrace(51, 1, TRACE_LIBNORMAL,
                        "Object Template Error, computed size %ld given %ld for \"%s\"",
                        long(registered->objectSize), long(objectSize), format);
        } else if (registered->translator == nullptr) {
            ModuleTrace(6, 1, TRACE_ALWAYS, "Object '%s' %lx has changed shape from '%s' to '%s'",
                        registered->name, static_cast<unsigned long>(magic), format, registered->db.format);
        } else {
            // The head's own format was compared above, so the search begins with the next shape.
            for (ObjTemplateT* s = registered->nextShape; s != nullptr && result == nullptr; s = s->nextShape)
                if (strcmp(s->db.format, format) == 0)
                    result = s;
            if (result == nullptr) {
                ObjTemplateT* shape = makeTemplate(objectSize, magic, format, releaseHook);
                if (shape != nullptr) {
                    // Later shapes take over the translator, so an object of any shape on the
                    // chain can be asked for it through ObjGetTranslator.
                    shape->translator = registered->translator;
                    // The caller gave a size and the registered head had none, so the caller's
                    // shape becomes the head. The old head stays behind it on the chain because
                    // existing objects may still point at it.
                    if (!shape->sizeUnspecified && registered->sizeUnspecified) {
                        shape->nextShape = registered;
                        gRegistry[index] = shape;
                        result = shape;
                    } else if (!shape->sizeUnspecified) {
                        ModuleTrace(7, 1, TRACE_ALWAYS, "Conflicting object formats");
                        discardTemplate(shape);
                    } else {
                        /* A shape met in a stream: keep it on the chain so that every later
                         * object of that shape shares it instead of making one each time. */
                        shape->nextShape = registered->nextShape;
                        registered->nextShape = shape;
                        result = shape;
                    }
                }
            }
        }
    }
    if (result == nullptr) {
        // Reached for a size mismatch, an unusable format, a missing translator or conflicting
        // layouts. An invalid magic or a null format returned earlier without a trace.
        ModuleTrace(8, 1, TRACE_ALWAYS, "Failed to get a template, die horribly");
        ProcCrash(0);
    }
    return result;
}

/* ---- Counting and the object log ---- */

void logAdd(void* object, uint32_t magic) {
    ContextObjectsT& c = objects();
    // Takes the first empty slot, so slots freed by logRemove are used again before the array
    // grows. The scan is linear, and this cost arises only while logging is on.
    for (int32_t i = 0; i < c.logCapacity; i++)
        if (c.log[i].object == nullptr) {
            c.log[i] = {object, magic};
            return;
        }
    // Capacity runs 0, 1024, 3072, 7168. Slots behind the new entry are read as empty later, so
    // the block must come zeroed.
    int32_t capacity = c.logCapacity * 2 + 1024;
    auto* grown = static_cast<ObjLogSlotT*>(
        MemAllocateFromPool(int64_t(capacity) * int64_t(sizeof(ObjLogSlotT)), defaultPool()));
    // The object simply goes unlogged; its creation has already been counted and does not fail for
    // this.
    if (grown == nullptr)
        return;
    MemRemoveFromLog(grown);
    if (c.logCapacity > 0)
        memcpy(grown, c.log, size_t(c.logCapacity) * sizeof(ObjLogSlotT));
    // The old array was full, so the first new slot lies at index logCapacity. The capacity is
    // updated last for that reason.
    grown[c.logCapacity] = {object, magic};
    MemFree(&c.log);
    c.log = grown;
    c.logCapacity = capacity;
}

void logRemove(const void* object) {
    ContextObjectsT& c = objects();
    // An object that is not in the log, for instance one made before logging was on, leaves the
    // log unchanged.
    for (int32_t i = 0; i < c.logCapacity; i++)
        if (c.log[i].object == object) {
            c.log[i] = {nullptr, 0};
            return;
        }
}

void countNew(void* object, const ObjTemplateT* t) {
    ContextObjectsT& c = objects();
    c.inUse++;
    c.created++;
    // Must follow the increment of inUse, or the peak would lag one object behind.
    c.peak = std::max(c.peak, c.inUse);
    // The counts are mirrored into shared memory when the process has a slot there; destroy
    // updates the in-use figure in the same way.
    if (ShmSlotT* slot = gtHvContext.process.slot)
        ShmSlotPutCounters(slot, SHM_SLOT_OBJECTS_IN_USE, c.inUse, c.peak, c.created);
    if (gLogging) {
        ModuleTrace(9, 0, TRACE_NORMAL, "Create a %s at %p", t->name, object);
        logAdd(object, t->magic);
    }
}

/* ---- Release ---- */

bool hasFormat(const ObjTemplateT* t, uint32_t magic, const char* format) {
    // The format is compared as well as the magic, because a kind can have several shapes. Code
    // that uses fixed field numbers, as for lists and trees, may run only on the exact shape it
    // was written for.
    return t->magic == magic && strcmp(t->db.format, format) == 0;
}

void releaseStanza(StnzT** stanza) {
    if (*stanza != nullptr)
        StnzRelease(stanza);
}

/* releaseChain - release a chain whose members own their successor at field nextField.
 * A member that is about to die gives up its successor first, so nothing nests. */
void releaseChain(void* link, uint32_t magic, const char* format, int32_t nextField) {
    // The caller must have cleared its own link before passing it here. For a chain A, B, C with
    // one reference each, A gives up B and is released, then B gives up C, so destroy finds no
    // successor to follow.
    while (link != nullptr) {
        void* member = link;
        link = nullptr;
        ObjHeaderT* h = headerOf(member);
        // A member with further references survives, so it must keep its successor: link stays
        // null, the one reference is dropped and the walk ends. Intactness is tested first because
        // the template is read from the header.
        if (intact(member) && h->refCount == 1 && hasFormat(h->objTemplate, magic, format)) {
            void*& next = fieldAt<void*>(member, h->objTemplate->db.fields[nextField]);
            link = next;
            next = nullptr;
        }
        ObjReleaseInternal(&member);
    }
}

/* releaseFields - release what an object of a non-plain kind owns, in format order */
int32_t releaseFields(void* body, const ObjTemplateT* t) {
    // Backlinks and pointers fall to the default case because the object does not own what they
    // point at; numbers and inline bytes need no release.
    int32_t result = 1;
    for (int32_t i = 0; i < t->db.fieldCount; i++) {
        const ObjFieldT& f = t->db.fields[i];
        switch (f.type) {
        case OBJ_FIELD_STRING:
            MemFree(&fieldAt<char*>(body, f));
            break;
        case OBJ_FIELD_OBJECT:
            ObjReleaseInternal(&fieldAt<void*>(body, f));
            break;
        case OBJ_FIELD_STANZA:
            releaseStanza(&fieldAt<StnzT*>(body, f));
            break;
        case OBJ_FIELD_DATA: {
            ObjDataT& d = fieldAt<ObjDataT>(body, f);
            MemFree(&d.data);
            // Reset together with the data, so a release hook that runs later does not see a
            // length without bytes.
            d.size = 0;
            break;
        }
        case OBJ_FIELD_VIEW: {
            ObjViewInfoT& v = fieldAt<ObjViewInfoT>(body, f);
            // Of the view information, the text and the stanza are owned; the value needs no
            // release.
            MemFree(&v.text);
            releaseStanza(&v.stanza);
            break;
        }
        case OBJ_FIELD_END:
            ModuleTrace(10, 1, TRACE_ALWAYS, "ObjRelease - unrecognised component");
            result = 0;
            break;
        default:
            break;
        }
    }
    return result;
}

void releaseObjMapItems(ObjMapO* map) {
    auto** items = static_cast<void**>(map->items.data);
    // Items are a bare array of object pointers held in the data field. The hook sees an item
    // while the map's reference still keeps it alive, and the release comes after.
    for (int32_t i = 0; items != nullptr && i < map->count; i++) {
        if (map->itemHook != nullptr)
            map->itemHook(items[i]);
        ObjReleaseInternal(&items[i]);
    }
    // The map is left empty rather than half taken apart, so a template release hook that runs
    // afterwards finds no items.
    map->count = 0;
    MemFree(&map->items.data);
    map->items.size = 0;
    map->capacity = 0;
}

/* destroy - the last reference went: release what the object owns and free it */
int32_t destroy(void* body) {
    ObjHeaderT* h = headerOf(body);
    ObjTemplateT* t = h->objTemplate;
    // From here the start magic differs from the end magic, so intact and ObjReleaseInternal
    // reject this body if something reached during the release still points at it.
    h->magic = 0;
    ContextObjectsT& c = objects();
    c.inUse--;
    if (ShmSlotT* slot = gtHvContext.process.slot)
        ShmSlotPutCounter(slot, SHM_SLOT_OBJECTS_IN_USE, c.inUse);
    if (gLogging) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Remove %s at %p from log", t->name, body);
        logRemove(body);
    }
    // Counts down on the object's own template, the one that was counted up at creation, so shapes
    // of a kind are counted separately.
    t->live--;

    int32_t result = 1;
    bool hookDone = false;
    const ObjFieldT* f = t->db.fields;
    // Field numbers follow the tree node format: 0 is the object, 3 the next sibling and 5 the
    // first child. Tree, parent, previous and last child are back links and are left alone.
    if (hasFormat(t, TREENODE_MAGIC, TREENODE_FORMAT)) {
        ObjReleaseInternal(&fieldAt<void*>(body, f[0])); /* object */
        // Releasing the first child runs this branch for it, and that call frees its siblings in a
        // loop. Nesting therefore grows with the depth of the tree, not with the number of
        // siblings.
        ObjReleaseInternal(&fieldAt<void*>(body, f[5])); /* first child: the whole subtree */
        void* next = fieldAt<void*>(body, f[3]);
        fieldAt<void*>(body, f[3]) = nullptr;
        releaseChain(next, TREENODE_MAGIC, TREENODE_FORMAT, 3);
    } else if (hasFormat(t, LISTNODE_MAGIC, LISTNODE_FORMAT)) {
        // Field 2 is the item and field 0 the next node; the previous node and the list are back
        // links. When releaseChain is already at work, next is null here and the inner call ends
        // at once.
        ObjReleaseInternal(&fieldAt<void*>(body, f[2])); /* item */
        void* next = fieldAt<void*>(body, f[0]);
        fieldAt<void*>(body, f[0]) = nullptr;
        releaseChain(next, LISTNODE_MAGIC, LISTNODE_FORMAT, 0);
    } else if (hasFormat(t, OBJ_MAP_MAGIC, OBJ_MAP_FORMAT)) {
        // A map of objects keeps its items behind a data field. The plain field walk would free
        // the array without dropping the item references, so it has its own branch.
        releaseObjMapItems(static_cast<ObjMapO*>(body));
    } else {
        if (t->magic == MAP_MAGIC && t->releaseHook != nullptr) {
            /* The entry release must still see the entry array. */
            t->releaseHook(body);
            hookDone = true;
        }
        // Plain kinds own nothing through their fields, so the walk is skipped.
        if (!t->plain)
            result = releaseFields(body, t);
    }
    // For kinds other than the map above, the hook runs after the fields were released, so it must
    // not rely on the strings or objects the body owned.
    if (t->releaseHook != nullptr && !hookDone)
        t->releaseHook(body);
    // The allocation starts at the header, so that address is freed, not the body pointer callers
    // hold.
    void* block = h;
    MemFree(&block);
    return result;
}

/* ---- Deep copy ---- */

struct CopyEntry {
    // Pairs a shared source with its copy by address. Neither side gains a reference from being
    // listed here.
    const void* source;
    void* copy;
};

int32_t copyEntryCompare(const void* a, const void* b) {
    // Converted to integers because comparing unrelated pointers with less-than has no defined
    // order in C++.
    auto x = reinterpret_cast<uintptr_t>(static_cast<const CopyEntry*>(a)->source);
    auto y = reinterpret_cast<uintptr_t>(static_cast<const CopyEntry*>(b)->source);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Here the key is the source address itself, not a pointer to it, so copyObject passes source
// directly to MapFindEntry.
int32_t copyKeyCompare(const void* key, const void* entry) {
    auto x = reinterpret_cast<uintptr_t>(key);
    auto y = reinterpret_cast<uintptr_t>(static_cast<const CopyEntry*>(entry)->source);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Travels through the whole recursion of one copy. Once failed is set, copyObject returns null and
// the loops stop, so a failure deep down unwinds without more allocations.
struct CopyState {
    MapO* map = nullptr;
    bool copyLocal = false;
    bool failed = false;
};

void* copyObject(const void* source, CopyState& state);

StnzT* copyStanza(const StnzT* stanza) {
    StnzT* copy = nullptr;
    if (stanza != nullptr)
        StnzCopy(&copy, stanza);
    return copy;
}

bool copyFields(const void* source, void* copy, const ObjTemplateT* t, CopyState& state) {
    // The target is a fresh instance whose fields are expected to be zero: fields skipped below,
    // such as local objects, rely on reading as null.
    for (int32_t i = 0; i < t->db.fieldCount && !state.failed; i++) {
        const ObjFieldT& f = t->db.fields[i];
        switch (f.type) {
        case OBJ_FIELD_BOOLEAN:
        case OBJ_FIELD_INTEGER:
            fieldAt<int32_t>(copy, f) = fieldAt<int32_t>(source, f);
            break;
        case OBJ_FIELD_POINTER:
            // The address itself is copied, so source and copy point at the same outside data,
            // which neither of them owns.
            fieldAt<void*>(copy, f) = fieldAt<void*>(source, f);
            break;
        case OBJ_FIELD_STRING:
            fieldAt<char*>(copy, f) = dupString(fieldAt<char*>(source, f), defaultPool());
            break;
        case OBJ_FIELD_OBJECT:
            // An object marked local is left out unless the caller asked for local fields too; the
            // copy then holds null there.
            if (!f.local || state.copyLocal)
                fieldAt<void*>(copy, f) = copyObject(fieldAt<void*>(source, f), state);
            break;
        case OBJ_FIELD_STANZA:
            fieldAt<StnzT*>(copy, f) = copyStanza(fieldAt<StnzT*>(source, f));
            break;
        case OBJ_FIELD_DATA: {
            const ObjDataT& from = fieldAt<ObjDataT>(source, f);
            ObjDataT& to = fieldAt<ObjDataT>(copy, f);
            // Empty data leaves the copy with a null pointer and size 0.
            if (from.data != nullptr && from.size > 0) {
                to.data = MemAllocateFromPool(from.size, defaultPool());
                if (to.data != nullptr) {
                    memcpy(to.data, from.data, size_t(from.size));
                    // Set after the bytes are in place, so the size does not claim data that could
                    // not be allocated.
                    to.size = from.size;
                }
            }
            break;
        }
        case OBJ_FIELD_INLINE:
            // Copies the rounded size, padding included: a field of 5 takes 8 bytes in the body
            // and 8 are copied.
            memcpy(static_cast<char*>(copy) + f.offset, static_cast<const char*>(source) + f.offset,
                   size_t(shapeOf(f.type, f.inlineSize).size));
            break;
        case OBJ_FIELD_VIEW: {
            const ObjViewInfoT& from = fieldAt<ObjViewInfoT>(source, f);
            ObjViewInfoT& to = fieldAt<ObjViewInfoT>(copy, f);
            to.value = from.value;
            to.text = dupString(from.text, defaultPool());
            to.stanza = copyStanza(from.stanza);
            break;
        }
        case OBJ_FIELD_INT64:
            fieldAt<int64_t>(copy, f) = fieldAt<int64_t>(source, f);
            break;
        case OBJ_FIELD_UNIQUE:
            memcpy(static_cast<char*>(copy) + f.offset, static_cast<const char*>(source) + f.offset, 32);
            break;
        default:
            break;
        }
    }
    return !state.failed;
}

ObjTemplateT* nodeTemplate(uint32_t magic, const char* format) {
    // The formats of list and tree nodes are fixed here, so no structure size has to be given and
    // no hook is attached.
    return getTemplate(OBJ_SIZE_UNSPECIFIED, magic, format, nullptr);
}

/* copyList - append a copy of each item, walking the source chain iteratively */
void copyList(const void* source, void* copy, const ObjTemplateT* t, CopyState& state) {
    const ObjFieldT* lf = t->db.fields; /* item kind, count, first, last, cookie */
    // The source chain is read with the field offsets of this template, so its nodes are expected
    // to have the same shape.
    ObjTemplateT* nt = nodeTemplate(LISTNODE_MAGIC, LISTNODE_FORMAT);
    if (nt == nullptr) {
        state.failed = true;
        return;
    }
    const ObjFieldT* nf = nt->db.fields; /* next, previous, item, list */
    fieldAt<int32_t>(copy, lf[0]) = fieldAt<int32_t>(source, lf[0]);
    // The cookie is an object too and goes through copyObject, so one that is shared with an item
    // stays shared in the copy.
    fieldAt<void*>(copy, lf[4]) = copyObject(fieldAt<void*>(source, lf[4]), state);
    for (void* node = fieldAt<void*>(source, lf[2]); node != nullptr && !state.failed;
         node = fieldAt<void*>(node, nf[0])) {
        void* item = copyObject(fieldAt<void*>(node, nf[2]), state);
        void* added = ObjTemplateNewInstanceFromPool(nt, defaultPool());
        if (added == nullptr) {
            // The item copy belongs to no node yet, so the list's later release would not reach
            // it.
            ObjReleaseInternal(&item);
            state.failed = true;
            break;
        }
        // A reference to the new list's last-node field. It is null for the first node, and the
        // assignment below advances the list itself.
        void*& last = fieldAt<void*>(copy, lf[3]);
        fieldAt<void*>(added, nf[2]) = item;
        // The back link names the new list, not the source; copying the source's value would tie
        // the nodes to the wrong owner.
        fieldAt<void*>(added, nf[3]) = copy;
        fieldAt<void*>(added, nf[1]) = last;
        if (last != nullptr)
            fieldAt<void*>(last, nf[0]) = added;
        else
            fieldAt<void*>(copy, lf[2]) = added;
        last = added;
        // Counted node by node instead of copied, so a list left incomplete by a failure still
        // agrees with its chain when it is released.
        fieldAt<int32_t>(copy, lf[1])++;
    }
}

/* copySiblings - copy a sibling chain under parent (null: the root level), recursing only
 * into children */
void copySiblings(const void* first, void* tree, void* parent, ObjTemplateT* nt, const ObjTemplateT* tt,
                  CopyState& state) {
    const ObjFieldT* tf = tt->db.fields; /* first, cookie, last */
    const ObjFieldT* nf =
        nt->db.fields; /* object, tree, parent, next, previous, first child, open, last child */
    void* previous = nullptr;
    // Siblings are handled in this loop, so a wide level does not deepen the stack.
    for (const void* node = first; node != nullptr && !state.failed; node = fieldAt<void*>(node, nf[3])) {
        void* object = copyObject(fieldAt<void*>(node, nf[0]), state);
        void* added = ObjTemplateNewInstanceFromPool(nt, defaultPool());
        if (added == nullptr) {
            ObjReleaseInternal(&object);
            state.failed = true;
            break;
        }
        fieldAt<void*>(added, nf[0]) = object;
        fieldAt<void*>(added, nf[1]) = tree;
        fieldAt<void*>(added, nf[2]) = parent;
        fieldAt<void*>(added, nf[4]) = previous;
        // The open flag is plain data; the links around it are rebuilt, because the source's
        // addresses belong to the old tree.
        fieldAt<int32_t>(added, nf[6]) = fieldAt<int32_t>(node, nf[6]);
        // Exactly one link owns the new node. With children B and C, B goes into the parent's
        // first-child field and C into B's next field; at the root level the tree's own first
        // field takes B's place.
        if (previous != nullptr)
            fieldAt<void*>(previous, nf[3]) = added;
        else if (parent != nullptr)
            fieldAt<void*>(parent, nf[5]) = added;
        else
            fieldAt<void*>(tree, tf[0]) = added;
        previous = added;
        // Overwritten for every sibling, so the last one written stays as the last child, or as
        // the tree's last root.
        if (parent != nullptr)
            fieldAt<void*>(parent, nf[7]) = added;
        else
            fieldAt<void*>(tree, tf[2]) = added;
        // The node is linked in before its children are copied, so a failure below leaves them
        // reachable from the tree and they are released with it.
        copySiblings(fieldAt<void*>(node, nf[5]), tree, added, nt, tt, state);
    }
}

void copyTree(const void* source, void* copy, const ObjTemplateT* t, CopyState& state) {
    ObjTemplateT* nt = nodeTemplate(TREENODE_MAGIC, TREENODE_FORMAT);
    if (nt == nullptr) {
        state.failed = true;
        return;
    }
    const ObjFieldT* tf = t->db.fields;
    // The cookie is copied before the nodes, so shared parts of it are already listed when the
    // nodes refer to them.
    fieldAt<void*>(copy, tf[1]) = copyObject(fieldAt<void*>(source, tf[1]), state);
    copySiblings(fieldAt<void*>(source, tf[0]), copy, nullptr, nt, t, state);
}

/* A kind copied field by field must not hold back links (nor unknown fields): its copy
 * would be a structure that nothing can walk back. */
bool copyable(const ObjTemplateT* t) {
    // Runs before the copy is allocated, so a refused kind leaves nothing to undo. Lists and trees
    // bypass this check because their node links are rebuilt by hand.
    for (int32_t i = 0; i < t->db.fieldCount; i++)
        if (t->db.fields[i].type == OBJ_FIELD_BACKLINK || t->db.fields[i].type == OBJ_FIELD_END) {
            ModuleTrace(12, 1, TRACE_LIBNORMAL, "ERROR: Unknown type to reconstruct %d",
                        int(t->db.fields[i].type));
            ProcCrash(0);
            return false;
        }
    return true;
}

void* copyObject(const void* source, CopyState& state) {
    ModuleTrace(13, 0, TRACE_LIBVERBOSE, "ObjCopy(%p, %p, %p)", source, static_cast<void*>(state.map),
                static_cast<void*>(&state));
    // A null source is a normal empty field and does not mark the copy as failed.
    if (source == nullptr || state.failed)
        return nullptr;
    uint32_t magic = 0;
    if (!ObjGetMagic(source, &magic)) {
        state.failed = true;
        return nullptr;
    }
    const ObjHeaderT* h = headerOf(source);
    ObjTemplateT* t = h->objTemplate;
    // An object with one counted reference is expected to be met once, so it needs no entry in the
    // map. That keeps the map unused for structures without sharing.
    bool shared = h->refCount != 1;
    void* found = nullptr;
    // A second meeting returns the first copy with one more reference. An object held by two
    // fields of the source thus ends as one copy with a count of 2.
    if (shared && state.map != nullptr && MapFindEntry(&found, state.map, source)) {
        void* earlier = static_cast<CopyEntry*>(found)->copy;
        ObjIncRefCount(earlier);
        return earlier;
    }
    bool isList = hasFormat(t, LIST_MAGIC, LIST_FORMAT);
    bool isTree = hasFormat(t, TREE_MAGIC, TREE_FORMAT);
    if (!isList && !isTree && !copyable(t)) {
        state.failed = true;
        return nullptr;
    }
    // Built from the source's own template, so an object of an older shape keeps that shape in its
    // copy.
    void* copy = ObjTemplateNewInstanceFromPool(t, defaultPool());
    if (copy == nullptr) {
        state.failed = true;
        return nullptr;
    }
    // Listed before the contents are copied, so a path that leads back to this object finds the
    // unfinished copy instead of copying it again without end.
    if (shared) {
        if (state.map == nullptr)
            MapCreate(&state.map, int32_t(sizeof(CopyEntry)), 16, copyEntryCompare, copyKeyCompare, nullptr);
        CopyEntry entry{source, copy};
        if (state.map != nullptr)
            MapInsertEntry(state.map, &entry);
    }
    if (isList)
        copyList(source, copy, t, state);
    else if (isTree)
        copyTree(source, copy, t, state);
    else
        copyFields(source, copy, t, state);
    // Returned even when the contents failed part way. The parent stores it, and
    // ObjDuplicateInternal then frees everything that was built by releasing the root.
    return copy;
}

/* ---- Set from tags ---- */

bool setFromTags(void* object, va_list args) {
    if (!intact(object)) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "ObjSetFromTags - Invalid object at %p", object);
        ProcCrash(0);
        return false;
    }
    const ObjTemplateT* t = headerOf(object)->objTemplate;
    // The list holds a zero-based field number and its value by turns and ends with -1. The
    // arguments 0, 5, 2, "x", -1 set the first field to 5 and the third to a copy of "x".
    for (int32_t tag = va_arg(args, int32_t); tag != -1; tag = va_arg(args, int32_t)) {
        // A number outside the field array gets the end type and so takes the error branch below,
        // before the array is indexed with it.
        int32_t type = tag >= 0 && tag < t->db.fieldCount ? t->db.fields[tag].type : OBJ_FIELD_END;
        if (type == OBJ_FIELD_BOOLEAN || type == OBJ_FIELD_INTEGER) {
            fieldAt<int32_t>(object, t->db.fields[tag]) = va_arg(args, int32_t);
        } else if (type == OBJ_FIELD_STRING) {
            const char* value = va_arg(args, const char*);
            char*& field = fieldAt<char*>(object, t->db.fields[tag]);
            // The old text is freed before the new one is copied, so the value passed in must not
            // be the field's current string.
            MemFree(&field);
            field = dupString(value, defaultPool());
        } else {
            /* The value's width depends on the field, so nothing after it can be read. */
            ModuleTrace(15, 1, TRACE_ALWAYS,
                        "Unsupported field type for tag. Tag value %ld, field type %ld, obj type '%s'",
                        long(tag), long(type), t->name);
            ProcCrash(0);
            // Fields set from earlier tags keep their new values; nothing is rolled back.
            return false;
        }
    }
    return true;
}

/* startTags - the first word of a tag list: -2 starts it, 0 means nothing to do */
int32_t startTags(void* object, int32_t first) {
    // Both an empty list and a bad start return 0, so callers skip reading the arguments that
    // follow; a bad start is traced as well.
    if (first == -2)
        return 1;
    if (first != 0) {
        ModuleTrace(16, 1, TRACE_ALWAYS, "Bad tags list for object type '%s', starting with tag value %ld",
                    ObjNameFromObject(object), long(first));
        ProcCrash(0);
    }
    return 0;
}

/* ---- Counts ---- */

ObjCountsT* newCounts(int32_t count) {
    // The pairs lie behind the header in one block, so a single MemFree of the counts releases
    // them.
    int64_t bytes = int64_t(sizeof(ObjCountsT)) + int64_t(count) * int64_t(sizeof(ObjCountPairT));
    auto* counts = static_cast<ObjCountsT*>(MemAllocateFromPool(bytes, defaultPool()));
    if (counts != nullptr)
        counts->count = count;
    return counts;
}

int64_t countsBytes(const ObjCountsT* counts) {
    // Must use the same formula as newCounts, since ObjCopyObjectCounts copies this many bytes
    // into a block made there.
    return int64_t(sizeof(ObjCountsT)) + int64_t(counts->count) * int64_t(sizeof(ObjCountPairT));
}

const ObjCountPairT* findPair(const ObjCountsT* counts, const ObjTemplateT* t) {
    // Matches by template address, not by magic. Null counts are accepted and give no match, which
    // is how a report without a baseline works.
    for (int32_t i = 0; counts != nullptr && i < counts->count; i++)
        if (counts->pairs[i].objTemplate == t)
            return &counts->pairs[i];
    return nullptr;
}

// Declared apart from the definition to carry the attribute, which lets the compiler check the
// arguments against the format string.
void traceAt(TracePositionT* position, int32_t id, int32_t level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void traceAt(TracePositionT* position, int32_t id, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceMessageVa(position, kModuleTag, id, 0, level, format, args);
    va_end(args);
}

/* ---- Sorting ---- */

/* quickSort - partition on the first element; recurse into the smaller part and loop on
 * the larger, so that sorted input does not nest once per element */
bool quickSort(void** a, int32_t low, int32_t high, ObjCompareWithCookieT compare, ObjCompareT plain,
               void* cookie) {
    // Both bounds are inclusive, so a range with high equal to low is already sorted, and so is an
    // empty one.
    while (high - low >= 1) {
        void* pivot = a[low];
        int32_t i = low + 1, top = high;
        // Between low + 1 and i - 1 lie elements not greater than the pivot, and behind top lie
        // greater ones. The loop ends when the unread range between i and top is empty.
        while (i <= top) {
            int32_t r = plain != nullptr ? plain(a[i], pivot) : compare(a[i], pivot, cookie);
            if (r == -1 || r == 0) {
                i++;
            } else if (r == 1) {
                std::swap(a[i], a[top]);
                top--;
            } else {
                // The comparison must return exactly -1, 0 or 1. Another value ends the sort with
                // false and leaves the array with the same elements, but not in sorted order.
                return false;
            }
        }
        // The last element not greater than the pivot. From 5, 8, 3, 9, 1 the loop makes 5, 1, 3,
        // 9, 8 with place 2, and the swap gives 3, 1, 5, 9, 8, which puts 5 in its final position.
        int32_t place = i - 1;
        std::swap(a[low], a[place]);
        // The recursive call covers less than half of the range, so nesting grows with the
        // logarithm of the count. Ascending input still costs many comparisons, 499500 for 1000
        // distinct elements, but does not deepen the stack.
        if (place - low < high - place) {
            if (place - 1 - low >= 1 && !quickSort(a, low, place - 1, compare, plain, cookie))
                return false;
            low = place + 1;
        } else {
            if (high - place - 1 >= 1 && !quickSort(a, place + 1, high, compare, plain, cookie))
                return false;
            high = place - 1;
        }
    }
    return true;
}

int32_t heapCompare(ObjCompareWithCookieT compare, void* a, void* b, void* cookie, int32_t* changed) {
    int32_t r = compare(a, b, cookie);
    // Records that a comparison came out unequal, not that elements moved, so the flag can be set
    // for an array that was already in order.
    if (r != 0 && r != 666)
        *changed = 1;
    return r;
}

void createHeap(void** array, int32_t count, ObjCompareWithCookieT compare, void* cookie, int32_t* changed) {
    if (array == nullptr || compare == nullptr || changed == nullptr) {
        ModuleTrace(17, 1, TRACE_ALWAYS, "One or more invalid arguments passed to ObjCreateHeap");
        return;
    }
    // Grows the heap one element at a time: elements 0 to i - 1 already form a heap and element i
    // climbs until its parent is not smaller, which leaves the largest at index 0.
    for (int32_t i = 1; i < count; i++)
        for (int32_t j = i; j > 0;) {
            // Parent of j in the array form of the heap: for 5 it is 2, for 2 it is 0.
            int32_t parent = (j - 1) / 2;
            // Only a result of exactly 1 moves the element up; 0, negative values and 666 end its
            // climb.
            if (heapCompare(compare, array[j], array[parent], cookie, changed) != 1)
                break;
            std::swap(array[j], array[parent]);
            j = parent;
        }
}

void siftDown(void** array, int32_t end, ObjCompareWithCookieT compare, void* cookie, int32_t* changed) {
    // Restores the heap after a small element was put at the root. end is exclusive: elements from
    // there on are already sorted and must not be touched.
    int32_t j = 0;
    for (;;) {
        int32_t left = 2 * j + 1, right = left + 1, child = left;
        if (left >= end)
            return;
        // The right child may lie beyond the heap, in which case the left one is taken without a
        // comparison. Otherwise the larger child is chosen, so that it may stand above its
        // sibling.
        if (right < end) {
            int32_t r = heapCompare(compare, array[right], array[left], cookie, changed);
            // A result of 666 ends this sift at once and leaves the elements where they are.
            if (r == 666)
                return;
            if (r > 0)
                child = right;
        }
        int32_t r = heapCompare(compare, array[child], array[j], cookie, changed);
        if (r == 666 || r <= 0)
            return;
        std::swap(array[child], array[j]);
        j = child;
    }
}

} // namespace

extern "C" {

/* ===== Field formats ===== */

/* ObjComponentDatatype - the type number of the field at a format position */
int32_t ObjComponentDatatype(const char* position) {
    // The end of the string is an expected stop and is not traced, while an unknown letter is.
    if (position == nullptr || *position == '\0')
        return OBJ_FIELD_END;
    int32_t type = letterType(*position);
    if (type == OBJ_FIELD_END)
        ModuleTrace(18, 1, TRACE_LIBNORMAL, "Invalid component %c", *position);
    return type;
}

/* ObjComponentModifiers - OBJ_MODIFIER_LOCAL when the field is marked local */
int32_t ObjComponentModifiers(const char* position) {
    if (position == nullptr || *position == '\0')
        return 0;
    int32_t modifiers = 0;
    // Starts behind the type letter, so the field "l" is a back link without a modifier, while
    // "ol" is a local object. Digits belong to the inline size and are passed over.
    for (const char* p = position + 1; *p != '\0' && *p != ';'; p++) {
        if (*p == 'l')
            modifiers = OBJ_MODIFIER_LOCAL;
        else if (*p < '0' || *p > '9')
            ModuleTrace(19, 1, TRACE_LIBNORMAL, "Unknown component modifier '%c'", *p);
    }
    return modifiers;
}

/* ObjFirstComponent - the position of the first field */
const char* ObjFirstComponent(const char* format) {
    return format;
}

/* ObjNextComponent - the position behind the next ";", or the end of the string */
const char* ObjNextComponent(const char* position) {
    if (position == nullptr)
        return nullptr;
    const char* semicolon = strchr(position, ';');
    // From "i;s" the walk goes to "s" and then to the terminating zero, which ends the field loop.
    // A trailing semicolon leads to the same place.
    return semicolon != nullptr ? semicolon + 1 : position + strlen(position);
}

/* ObjInlineSizeUsed - the decimal number behind the letter */
int32_t ObjInlineSizeUsed(const char* position) {
    return position == nullptr || *position == '\0' ? 0 : int32_t(inlineNumber(position));
}

/* ObjInlineSize - the inline size rounded up to a multiple of 4 */
int32_t ObjInlineSize(const char* position) {
    // Held in 64 bits so that adding 3 to a saturated number cannot overflow; the cap keeps the
    // result a multiple of 4 within int32_t.
    int64_t n = ObjInlineSizeUsed(position);
    return int32_t(std::min<int64_t>((n + 3) & ~int64_t(3), INT32_MAX & ~3));
}

/* ===== Templates ===== */

/* ObjTemplateCreateInternal - get or make the template of a kind */
int32_t ObjTemplateCreateInternal(ObjTemplateT** out, int32_t objectSize, uint32_t magic, const char* format,
                                  ObjReleaseHookT releaseHook) {
    ModuleTrace(20, 0, TRACE_LIBVERBOSE, "Get template");
    // With bad parameters the caller's variable is left as it was; past this point it is written
    // on success and on failure.
    if (out == nullptr || format == nullptr || !OBJ_MAGIC_IS_VALID(magic)) {
        ModuleTrace(21, 1, TRACE_LIBNORMAL, "Invalid parameters");
        return 0;
    }
    *out = getTemplate(objectSize, magic, format, releaseHook);
    int32_t ok = *out != nullptr;
    ModuleTrace(22, 0, TRACE_LIBNORMAL, "%s = ObjTemplateCreateInternal(%p, %ld, %lx, %s, %p) %p", yesNo(ok),
                static_cast<void*>(out), long(objectSize), static_cast<unsigned long>(magic), format,
                reinterpret_cast<void*>(releaseHook), static_cast<void*>(*out));
    return ok;
}

/* ObjTemplateNewInternal - the same, returning the template */
ObjTemplateT* ObjTemplateNewInternal(int32_t objectSize, uint32_t magic, const char* format,
                                     ObjReleaseHookT releaseHook) {
    // Stays null when the parameters are refused, since the call below then does not write it.
    ObjTemplateT* t = nullptr;
    ObjTemplateCreateInternal(&t, objectSize, magic, format, releaseHook);
    ModuleTrace(23, 0, TRACE_LIBNORMAL, "%p = ObjTemplateNewInternal(%ld, %lx, %s, %p)",
                static_cast<void*>(t), long(objectSize), static_cast<unsigned long>(magic),
                format ? format : "(null)", reinterpret_cast<void*>(releaseHook));
    return t;
}

/* ObjSetTranslatorInternal - give a kind's template the translator of its other shapes */
int32_t ObjSetTranslatorInternal(int32_t objectSize, uint32_t magic, const char* format,
                                 ObjReleaseHookT releaseHook, ObjTranslatorT translator) {
    ObjTemplateT* t = nullptr;
    if (!ObjTemplateCreateInternal(&t, objectSize, magic, format, releaseHook)) {
        ModuleTrace(24, 1, TRACE_ALWAYS, "ObjSetTranslator() failed");
        ProcCrash(1);
        return 0;
    }
    // Setting the same translator again succeeds even after objects exist, so a module may repeat
    // its set-up.
    if (t->translator == translator)
        return 1;
    // Looks at the number ever created, not at the number alive, so releasing the objects does not
    // reopen the choice. Shapes copy the translator when they are made, so a later change would
    // leave the chain mixed.
    if (t->created == 0) {
        t->translator = translator;
        return 1;
    }
    ModuleTrace(25, 1, TRACE_ALWAYS, "Cannot set translator after objects have been created");
    ProcCrash(1);
    return 0;
}

/* ObjGetTranslator - the translator of the object's template */
ObjTranslatorT ObjGetTranslator(const void* object) {
    return intact(object) ? headerOf(object)->objTemplate->translator : nullptr;
}

/* ===== Magics ===== */

/* ObjGetMagic - the magic of an intact object */
int32_t ObjGetMagic(const void* object, uint32_t* out) {
    // A null argument returns before the output is written; the later failures leave 0 in it.
    if (object == nullptr || out == nullptr)
        return 0;
    *out = 0;
    const ObjHeaderT* h = headerOf(object);
    // Does the same tests as intact but traces what is wrong, so callers that merely probe use
    // intact instead.
    if (!OBJ_MAGIC_IS_VALID(h->magic)) {
        ModuleTrace(26, 1, TRACE_ALWAYS, "Magic number is present but invalid");
        return 0;
    }
    if (h->endMagic == nullptr || *h->endMagic != h->magic) {
        ModuleTrace(27, 1, TRACE_ALWAYS, "Start/end magic disagree - object is corrupt %lx %lx",
                    static_cast<unsigned long>(h->magic),
                    static_cast<unsigned long>(h->endMagic != nullptr ? *h->endMagic : 0));
        return 0;
    }
    *out = h->magic;
    return 1;
}

/* ObjHasValidGlobalMagic - whether the object is intact */
int32_t ObjHasValidGlobalMagic(const void* object) {
    uint32_t magic = 0;
    return ObjGetMagic(object, &magic);
}

/* ObjCheckTypeInternal - intact and of the given kind */
int32_t ObjCheckTypeInternal(const void* object, uint32_t magic) {
    return intact(object) && headerOf(object)->magic == magic;
}

/* ObjCheck - crash-check an object and its memory block */
int32_t ObjCheck(const void* object) {
    // A null object is reported by the result alone, without a trace or a crash.
    if (object == nullptr)
        return 0;
    const ObjHeaderT* h = headerOf(object);
    if (!OBJ_MAGIC_IS_VALID(h->magic)) {
        ModuleTrace(28, 1, TRACE_ALWAYS, "ObjCheck - Invalid Magic for object at %p", object);
        ProcCrash(0);
        return 0;
    }
    if (h->endMagic == nullptr || *h->endMagic != h->magic) {
        ModuleTrace(29, 1, TRACE_ALWAYS, "ObjCheck - Corrupt object at %p", object);
        ProcCrash(0);
        return 0;
    }
    // Checks the block by its start, which is the header address.
    MemCheck(h);
    return 1;
}

/* ===== Descriptions ===== */

ObjDbDataT* ObjGetDbDataFromTemplate(const ObjTemplateT* objTemplate) {
    return objTemplate != nullptr ? const_cast<ObjDbDataT*>(&objTemplate->db) : nullptr;
}

ObjTemplateT* ObjGetTemplateFromObject(const void* object) {
    // Looks at the start magic only; the end magic is not compared here, so a result does not show
    // that the object is intact.
    if (object == nullptr || !OBJ_MAGIC_IS_VALID(headerOf(object)->magic))
        return nullptr;
    return headerOf(object)->objTemplate;
}

ObjDbDataT* ObjGetDbData(const void* object) {
    return ObjGetDbDataFromTemplate(ObjGetTemplateFromObject(object));
}

const char* ObjGetDescriptor(const void* object) {
    ObjTemplateT* t = ObjGetTemplateFromObject(object);
    return t != nullptr ? t->db.format : nullptr;
}

const char* ObjGetFormat(const ObjTemplateT* objTemplate) {
    return objTemplate != nullptr ? objTemplate->db.format : nullptr;
}

/* ObjGetViewInfo - the view information of an object whose first field is a v field */
int32_t ObjGetViewInfo(ObjViewInfoT* out, const void* object) {
    if (out == nullptr)
        return 0;
    ObjTemplateT* t = ObjGetTemplateFromObject(object);
    // Only the first field is looked at. The structure is copied by value, so its text and stanza
    // still belong to the object, and the caller must neither free them nor keep them past its
    // life.
    if (t != nullptr && t->db.fieldCount > 0 && t->db.fields[0].type == OBJ_FIELD_VIEW) {
        *out = fieldAt<ObjViewInfoT>(object, t->db.fields[0]);
        return 1;
    }
    *out = {-1, nullptr, nullptr};
    return 0;
}

/* ===== Names ===== */

const char* ObjNameFromObject(const void* object) {
    if (object == nullptr)
        return "NULL Object";
    if (!OBJ_MAGIC_IS_VALID(headerOf(object)->magic))
        return "Invalid Object";
    const char* name = headerOf(object)->objTemplate->name;
    return name != nullptr ? name : "(null)";
}

const char* ObjNameFromMagic(uint32_t magic) {
    if (magic == 0)
        return "No Magic";
    if (!OBJ_MAGIC_IS_VALID(magic))
        return "Invalid Magic";
    // Names come from registered templates. A kind from the built-in table is therefore "Unknown
    // Object" until its first template has been made.
    ObjTemplateT* t = registryFind(magic);
    if (t == nullptr)
        return "Unknown Object";
    return t->name != nullptr ? t->name : "(null)";
}

/* ObjSetObjName - name a kind that has no name yet */
int32_t ObjSetObjName(uint32_t magic, const char* name) {
    // A name can be given once: a kind known from the built-in table or from an earlier call is
    // refused and keeps its name.
    if (!OBJ_MAGIC_IS_VALID(magic) || name == nullptr || *name == '\0' || knownName(magic) != nullptr)
        return 0;
    if (!ensureNameMap())
        return 0;
    NameEntry entry{magic, dupUntracked(name)};
    int32_t result = MapInsertEntry(gNameMap, &entry);
    if (!result) {
        // The map did not take the entry, so the text still belongs to this function.
        MemFree(&entry.name);
        return 0;
    }
    // Templates made before this call carry the placeholder name, on every shape of the chain, and
    // get their own copy of the new one. A name pointer fetched from them earlier is no longer
    // valid.
    for (ObjTemplateT* t = registryFind(magic); t != nullptr; t = t->nextShape) {
        MemFree(&t->name);
        t->name = dupUntracked(name);
    }
    return result;
}

int32_t ObjGetInstanceCount(uint32_t magic) {
    ObjTemplateT* t = OBJ_MAGIC_IS_VALID(magic) ? registryFind(magic) : nullptr;
    // -1 means that no template exists for the kind, 0 that none of its objects is alive. The
    // figure is that of the registered shape; objects of chained shapes are counted on their own
    // templates.
    return t != nullptr ? t->live : -1;
}

/* ===== Creation ===== */

/* ObjTemplateNewInstanceFromPool - a new object of a template, one reference */
void* ObjTemplateNewInstanceFromPool(ObjTemplateT* objTemplate, MemPoolId pool) {
    if (objTemplate == nullptr) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "Invalid arguments");
        ProcCrash(0);
        return nullptr;
    }
    // One block holds header, body and end magic. The fields are not initialised here, so a new
    // object relies on the pool's zeroed memory for its null members.
    auto* block = static_cast<char*>(
        MemAllocateFromPool(objTemplate->db.blockSize, pool != nullptr ? pool : defaultPool()));
    if (block == nullptr)
        return nullptr;
    // Objects are followed through their own counts and log, so the block is not listed a second
    // time as plain memory.
    MemRemoveFromLog(block);
    auto* h = reinterpret_cast<ObjHeaderT*>(block);
    char* body = block + OBJ_HEADER_SIZE;
    h->magic = objTemplate->magic;
    h->refCount = 1;
    h->objTemplate = objTemplate;
    // Directly behind the body: for an object size of 24 it lies 24 bytes past the pointer callers
    // receive.
    h->endMagic = reinterpret_cast<uint32_t*>(body + objTemplate->objectSize);
    *h->endMagic = objTemplate->magic;
    // destroy lowers live again, while created only rises; ObjSetTranslatorInternal depends on
    // that.
    objTemplate->live++;
    objTemplate->created++;
    countNew(body, objTemplate);
    return body;
}

int32_t ObjTemplateCreateInstanceFromPool(void** out, ObjTemplateT* objTemplate, MemPoolId pool) {
    if (out == nullptr)
        return 0;
    *out = ObjTemplateNewInstanceFromPool(objTemplate, pool);
    return *out != nullptr;
}

/* ObjCreateInternal - a new object of a kind into a variable */
int32_t ObjCreateInternal(void** out, int32_t objectSize, uint32_t magic, const char* format,
                          ObjReleaseHookT releaseHook, MemPoolId pool) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    ObjTemplateT* t = getTemplate(objectSize, magic, format, releaseHook);
    if (t == nullptr) {
        ModuleTrace(31, 1, TRACE_LIBNORMAL, "ObjCreate() failed");
        // getTemplate may already have traced and called ProcCrash. When that call returned, this
        // one reports the failed creation itself.
        ProcCrash(0);
        return 0;
    }
    *out = ObjTemplateNewInstanceFromPool(t, pool);
    return *out != nullptr;
}

void* ObjNewInternal(int32_t objectSize, uint32_t magic, const char* format, ObjReleaseHookT releaseHook,
                     MemPoolId pool) {
    ObjTemplateT* t = getTemplate(objectSize, magic, format, releaseHook);
    if (t == nullptr) {
        ModuleTrace(32, 1, TRACE_LIBNORMAL, "ObjNew() failed");
        ProcCrash(0);
        return nullptr;
    }
    return ObjTemplateNewInstanceFromPool(t, pool);
}

/* ===== References ===== */

int32_t ObjIncRefCount(void* object) {
    // Null is accepted quietly and returns 0, so a caller that must know whether it holds a
    // reference has to look at the result.
    if (object == nullptr)
        return 0;
    ObjHeaderT* h = headerOf(object);
    if (!OBJ_MAGIC_IS_VALID(h->magic)) {
        ModuleTrace(33, 1, TRACE_ALWAYS, "ObjIncRefCount - Invalid Magic for object at %p", object);
        ProcCrash(0);
        return 0;
    }
    h->refCount++;
    if (gLogging)
        ModuleTrace(34, 0, TRACE_NORMAL, "Add Reference to %s at %p", h->objTemplate->name, object);
    return 1;
}

/* ObjReleaseInternal - release the reference a variable holds and clear the variable */
int32_t ObjReleaseInternal(void** variable) {
    if (variable == nullptr) {
        ModuleTrace(35, 1, TRACE_ALWAYS, "ObjRelease - Invalid pointer to Object");
        ProcCrash(0);
        return 0;
    }
    void* object = *variable;
    // Releasing an empty variable does nothing, so clean-up code may call this without testing
    // first. The result 0 does not tell this case from an error.
    if (object == nullptr)
        return 0;
    ObjHeaderT* h = headerOf(object);
    if (!OBJ_MAGIC_IS_VALID(h->magic)) {
        ModuleTrace(36, 1, TRACE_ALWAYS, "ObjRelease - Invalid Magic for object at %p", object);
        ProcCrash(0);
        return 0;
    }
    // A damaged end magic stops the release before the count changes, because the header and
    // template of such an object cannot be relied on.
    if (h->endMagic == nullptr || *h->endMagic != h->magic) {
        ModuleTrace(37, 1, TRACE_ALWAYS, "ObjRelease - Corrupt object at %p", object);
        ProcCrash(0);
        return 0;
    }
    h->refCount--;
    // The count was already zero or below, so this reference was not a counted one. The object is
    // not destroyed a second time and the variable keeps its value.
    if (h->refCount < 0) {
        ModuleTrace(38, 1, TRACE_ALWAYS, "ObjRelease - object at %p has a negative reference count %ld",
                    object, long(h->refCount));
        return 0;
    }
    *variable = nullptr;
    // The variable is cleared before this point, so code that runs during the destruction cannot
    // reach the dying object through it.
    if (h->refCount > 0) {
        if (gLogging)
            ModuleTrace(39, 0, TRACE_NORMAL, "Remove Reference to %s at %p", h->objTemplate->name, object);
        return 1;
    }
    return destroy(object);
}

void ObjRemoveFromLog(const void* object) {
    if (gLogging && object != nullptr)
        logRemove(object);
}

int32_t ObjLogAllocations(void) {
    // Takes effect for objects created from now on; those already alive are not entered
    // afterwards.
    gLogging = true;
    return 1;
}

/* ===== Copy and compare ===== */

/* ObjDuplicateInternal - deep copy that keeps sharing within the copied structure */
int32_t ObjDuplicateInternal(void** out, const void* object, int32_t copyLocal) {
    // With bad arguments the output variable is not written; past this point it holds either the
    // copy or null.
    if (out == nullptr || !intact(object))
        return 0;
    CopyState state;
    state.copyLocal = copyLocal != 0;
    void* copy = copyObject(object, state);
    MapO* map = state.map;
    // The map has served its purpose whether or not the copy succeeded. It is null when nothing
    // was shared, and releasing a null variable does nothing.
    ObjReleaseInternal(reinterpret_cast<void**>(&map));
    if (state.failed) {
        // Releases the partial copy from the root, which reaches the parts that were already
        // linked in.
        ObjReleaseInternal(&copy);
        *out = nullptr;
        return 0;
    }
    *out = copy;
    return 1;
}

/* localImage - the object's local serialised form in a pool block */
static char* localImage(const void* source, int32_t* size) {
    // The serialiser takes a non-const object, hence the cast. The caller owns the returned block
    // and has to free it.
    void* object = const_cast<void*>(source);
    int32_t n = ObjSerializedSizeLocal(object);
    if (n < 1)
        return nullptr;
    auto* image = static_cast<char*>(MemAllocateFromPool(n, defaultPool()));
    if (image == nullptr)
        return nullptr;
    *size = n;
    // The written length must equal the announced one; otherwise the image is dropped, since the
    // block was sized for the announced length.
    if (!ObjSerializeLocal(object, image, size) || *size != n) {
        MemFree(&image);
        return nullptr;
    }
    return image;
}

/* ObjDuplicate - copy through the local serialised form */
int32_t ObjDuplicate(void** out, const void* object) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    int32_t size = 0;
    char* image = localImage(object, &size);
    if (image == nullptr)
        return 0;
    int32_t used = ObjReconstructFromMemorySized(out, image, size);
    MemFree(&image);
    // A rebuild that did not use up the whole image is treated as a failure, and whatever object
    // it left behind is released.
    if (used != size) {
        ObjReleaseInternal(out);
        return 0;
    }
    return 1;
}

/* ObjCompare - whether two objects have the same local serialised form */
int32_t ObjCompare(void* a, void* b) {
    // Null equals nothing here, not even another null.
    if (a == nullptr || b == nullptr)
        return 0;
    // Both objects are held for the duration of the comparison, and taking the reference also
    // checks the start magic. The releases at the end clear the local parameters, not the caller's
    // variables.
    if (!ObjIncRefCount(a))
        return 0;
    if (!ObjIncRefCount(b)) {
        ObjReleaseInternal(&a);
        return 0;
    }
    int32_t sizeA = 0, sizeB = 0;
    char* imageA = localImage(a, &sizeA);
    char* imageB = localImage(b, &sizeB);
    // The sizes are compared first, because memcmp over sizeA bytes may run only when both images
    // are that long.
    int32_t same = imageA != nullptr && imageB != nullptr && sizeA == sizeB &&
                   memcmp(imageA, imageB, size_t(sizeA)) == 0;
    MemFree(&imageA);
    MemFree(&imageB);
    ObjReleaseInternal(&a);
    ObjReleaseInternal(&b);
    return same;
}

/* ===== Set from tags ===== */

int32_t ObjSetFromTagsVA(void* object, ...) {
    va_list args;
    va_start(args, object);
    int32_t result = 0;
    // The first variable argument is the start mark and is consumed here, so setFromTags begins at
    // the first field number.
    if (startTags(object, va_arg(args, int32_t)))
        result = setFromTags(object, args);
    va_end(args);
    return result;
}

int32_t ObjSetFromTagsVAListInternal(void* object, va_list args) {
    va_list copy;
    // Works on a copy, so the caller's list stays at its position. Unlike the variadic form, this
    // one expects no start mark: the list begins with the first field number.
    va_copy(copy, args);
    int32_t result = setFromTags(object, copy);
    va_end(copy);
    return result;
}

int32_t ObjSetFromTagsStepperInternal(int32_t first, ...) {
    // The object is not an argument but is taken from the thread's context, so it must have been
    // stored there before this call.
    void* object = gtHvContext.setFromTags.stepper;
    if (!startTags(object, first))
        return 0;
    va_list args;
    va_start(args, first);
    int32_t result = setFromTags(object, args);
    va_end(args);
    return result;
}

/* ===== Counts and monitor ===== */

int32_t ObjCount(void) {
    return objects().inUse;
}

int32_t ObjMax(void) {
    return objects().peak;
}

int32_t ObjAllocations(void) {
    return objects().created;
}

int32_t ObjGetObjectCounts(ObjCountsT** out) {
    if (out == nullptr)
        return 0;
    *out = newCounts(gRegistryCount);
    if (*out == nullptr)
        return 0;
    for (int32_t i = 0; i < gRegistryCount; i++)
        (*out)->pairs[i] = {gRegistry[i], gRegistry[i]->live};
    return 1;
}

int32_t ObjGetZeroedObjectCounts(ObjCountsT** out) {
    if (ObjGetObjectCounts(out))
        for (int32_t i = 0; i < (*out)->count; i++)
            (*out)->pairs[i].live = 0;
    return 0;
}

int32_t ObjCopyObjectCounts(ObjCountsT** out, const ObjCountsT* counts) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (counts == nullptr) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "Error allocating memory for object counts");
        return 0;
    }
    *out = newCounts(counts->count);
    if (*out == nullptr)
        return 0;
    // Copies the count together with the pairs, so the result can be used in place of the source.
    memcpy(*out, counts, size_t(countsBytes(counts)));
    return 1;
}

int32_t ObjSubtractObjectCounts(ObjCountsT* a, const ObjCountsT* b) {
    if (a == nullptr || b == nullptr)
        return 0;
    // Pairs of a without a partner in b keep their value, and kinds found only in b are ignored.
    // With 7 in a and 5 in b the result is 2; it may also go below zero.
    for (int32_t i = 0; i < a->count; i++)
        if (const ObjCountPairT* other = findPair(b, a->pairs[i].objTemplate))
            a->pairs[i].live -= other->live;
    return 1;
}

/* ObjTraceCounts - the kinds that are new, grew or went since a baseline */
int32_t ObjTraceCounts(int32_t level, const ObjCountsT* current, const ObjCountsT* baseline) {
    if (current == nullptr)
        return 0;
    long total = 0;
    for (int32_t i = 0; i < current->count; i++) {
        const ObjCountPairT& now = current->pairs[i];
        const ObjCountPairT* before = findPair(baseline, now.objTemplate);
        // For 12 now and 9 before, the rise is 3. A kind missing from the baseline counts in full,
        // and one that shrank or stayed level is not listed.
        long rise = before != nullptr ? long(now.live) - long(before->live) : long(now.live);
        if (rise > 0) {
            ModuleTrace(41, 0, level, "%6ld %s", rise, now.objTemplate->name);
            total += rise;
        }
    }
    // Kinds of the baseline that are missing from the current counts are listed with a negative
    // number and do not enter the total.
    for (int32_t i = 0; baseline != nullptr && i < baseline->count; i++)
        if (findPair(current, baseline->pairs[i].objTemplate) == nullptr)
            ModuleTrace(42, 0, level, "%6ld %s", -long(baseline->pairs[i].live),
                        baseline->pairs[i].objTemplate->name);
    if (total >= 1)
        ModuleTrace(43, 0, level, "%6ld Total Objects listed", total);
    return 1;
}

int32_t ObjSetMonitor(int32_t level, int32_t minutes) {
    if (minutes < 1)
        return 0;
    ContextObjectsT& c = objects();
    // Replaces the baseline of an earlier call, which would otherwise be lost.
    MemFree(&c.monitorBaseline);
    ObjGetObjectCounts(&c.monitorBaseline);
    c.monitorOn = 1;
    c.monitorInterval = minutes * 60;
    // The first report is due at once, so the next ObjMonitor call reports; after that the
    // interval applies.
    c.monitorNext = int64_t(time(nullptr));
    c.monitorLevel = level;
    return 1;
}

int32_t ObjClearMonitor(void) {
    ContextObjectsT& c = objects();
    c.monitorOn = 0;
    // Switching the monitor off also gives up its baseline; ObjSetMonitor takes a new one.
    MemFree(&c.monitorBaseline);
    return 1;
}

/* ObjMonitor - report when the monitor is on and a report is due; 1 when it reported */
int32_t ObjMonitor(void) {
    ContextObjectsT& c = objects();
    int64_t now = int64_t(time(nullptr));
    if (!c.monitorOn || now < c.monitorNext)
        return 0;
    ObjMonitorLog(c.monitorLevel, c.monitorBaseline);
    // Counted from the time of this report, not from the time it was due, so a late call shifts
    // the later reports instead of producing several in a row.
    c.monitorNext = now + c.monitorInterval;
    return 1;
}

int32_t ObjMonitorLog(int32_t level, const ObjCountsT* baseline) {
    ContextObjectsT& c = objects();
    TracePositionT first{};
    traceAt(&first, 44, level, "Objects: Count %ld Max %ld Allocations %ld", long(c.inUse), long(c.peak),
            long(c.created));
    traceAt(nullptr, 45, level, "Memory: Count %ld Max %ld Allocations %ld", long(MemUsedCount()),
            long(MemMax()), long(MemAllocations()));
    ObjCountsT* current = nullptr;
    // A snapshot of the live counts is compared with the baseline. With a null baseline the report
    // lists every kind that has live objects.
    ObjGetObjectCounts(&current);
    ObjTraceCounts(level, current, baseline);
    MemFree(&current);
    /* The log record 100088 with a dump of these lines as its context joins here once
       trace dumps and log records are part of the library. */
    (void)first;
    return 1;
}

// Called by ObjWalk with the variable that holds an object. It adds to the pair of that object's
// template; an object whose template has no pair is passed over.
static int32_t countReached(void* argument, void** variable) {
    auto* counts = static_cast<ObjCountsT*>(argument);
    const ObjTemplateT* t = ObjGetTemplateFromObject(*variable);
    for (int32_t i = 0; t != nullptr && i < counts->count; i++)
        if (counts->pairs[i].objTemplate == t) {
            counts->pairs[i].live++;
            break;
        }
    return 1;
}

/* ObjMonitorObject - count by kind everything reachable from an object */
int32_t ObjMonitorObject(void* object, ObjCountsT* counts, int32_t reserved) {
    ModuleTrace(46, 0, TRACE_LIBVERBOSE, "ObjMonitorObject(%p)", object);
    if (counts == nullptr || reserved != 0)
        return 0;
    // The walk needs the address of a variable, and a local one keeps it away from the caller's
    // own pointer. Counts are added to what the caller passes in, so they should start at zero.
    void* root = object;
    return ObjWalk(&root, countReached, counts, 0);
}

/* ===== Sorting ===== */

int32_t ObjQuickSort(void** array, int32_t last, ObjCompareT compare) {
    // last is the index of the last element, not the count: 10 elements need 9. The result is 0
    // when the comparison returns something other than -1, 0 or 1.
    if (array == nullptr || compare == nullptr)
        return 0;
    return quickSort(array, 0, last, nullptr, compare, nullptr);
}

int32_t ObjQuickSortWithCookie(void** array, int32_t last, ObjCompareWithCookieT compare, void* cookie) {
    if (array == nullptr || compare == nullptr)
        return 0;
    return quickSort(array, 0, last, compare, nullptr, cookie);
}

void ObjHeapSort(void** array, int32_t count, ObjCompareWithCookieT compare, void* cookie, int32_t* changed) {
    // Takes the number of elements, unlike the quick sort functions, which take the last index.
    if (array == nullptr || compare == nullptr || changed == nullptr) {
        ModuleTrace(47, 1, TRACE_ALWAYS, "One or more invalid arguments passed to ObjHeapSort");
        return;
    }
    *changed = 0;
    createHeap(array, count, compare, cookie, changed);
    // The largest remaining element moves to the end and the rest is made a heap again. The heap
    // 3, 1, 2 becomes 2, 1, 3 and then 1, 2, 3, so the order is ascending.
    for (int32_t end = count - 1; end >= 1; end--) {
        std::swap(array[0], array[end]);
        siftDown(array, end, compare, cookie, changed);
    }
}

/* ===== Module ===== */

int32_t ObjInitialize(void) {
    // Logging is settled before the name map is created. ensureNameMap removes the map from the
    // log, so the map leaves no entry in either case.
    if (!gLogging) {
        const char* value = getenv("HVLOGOBJECTALLOCATION");
        if (value != nullptr && strcasecmp(value, "TRUE") == 0)
            gLogging = true;
    }
    return ensureNameMap() ? 1 : 0;
}

int32_t ObjInitializeThread(HvContextT*) {
    return 1;
}

void ObjReleaseThread(HvContextT* context) {
    // A null context means the calling thread's own record.
    ContextObjectsT& c = context != nullptr ? context->objects : objects();
    if (gLogging) {
        for (int32_t i = 0; i < c.logCapacity; i++) {
            // Slots still in use belong to objects that were not released. The reference count is
            // read from the object's header, so its memory must still be there; destroy removes
            // the log entry before it frees the block.
            void* object = c.log[i].object;
            if (object == nullptr)
                continue;
            const char* name = knownName(c.log[i].magic);
            long references = headerOf(object)->refCount;
            if (name != nullptr)
                ModuleTrace(48, 0, TRACE_NORMAL, "%s (%ld) at %p", name, references, object);
            else
                ModuleTrace(49, 0, TRACE_NORMAL, "unknown object %lx (%ld) at %p",
                            static_cast<unsigned long>(c.log[i].magic), references, object);
        }
        MemFree(&c.log);
        // Reset with the array, so that a later logAdd starts with a fresh one.
        c.logCapacity = 0;
    }
    ModuleTrace(50, 0, TRACE_LIBVERBOSE, "ObjReleaseThread %ld object left", long(c.inUse));
}

} // extern "C"
