/*
 * NAME
 *      xdr - compile text templates and encode and decode objects as XDR
 *
 * DESCRIPTION
 *      A context maps kind magics to compiled templates; the first definition of a magic
 *      wins. Compilation walks the template text once, laying out the object's memory as
 *      the core lays out the kind's field format on this 64-bit build (natural alignment:
 *      pointers, data fields and hypers on 8 bytes, words on 4, inline bytes on 1), and
 *      checks the total against the row's size. The encoder appends to a send buffer that
 *      grows as needed; the decoder reads from the decode window of a receive buffer and
 *      checks every read against the end of the window, so a damaged record can never make
 *      it read past what was received, and a count is never trusted beyond the bytes left.
 *
 * DIAGNOSTICS
 *      Failures return 0 with one trace line at ALWAYS; a failed decode releases the partly
 *      built object and leaves the cursor where the failure was found.
 */
#include "ndmp/xdr.h"

#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "xdrint.h"

HV_TRACE_MODULE("XDR")

namespace {

using hv::ScopedObject;

// The map stores these structs inline and orders them by magic. The bare magic is what lookups
// pass as the key.
struct MapEntry {
    uint32_t magic;
    XdrTemplateO* xdrTemplate; /* one reference */
};

int32_t entryCompare(const void* a, const void* b) {
    uint32_t x = static_cast<const MapEntry*>(a)->magic, y = static_cast<const MapEntry*>(b)->magic;
    // Compared instead of subtracted, because the difference of two unsigned words need not fit
    // the signed result: 0xffffffff - 1 would read as -2 and turn the order round.
    return x < y ? -1 : x > y ? 1 : 0;
}

// Must give the same order as entryCompare, with a bare magic on the left side; otherwise lookups
// would search in the wrong direction and miss entries.
int32_t keyCompare(const void* key, const void* entry) {
    uint32_t x = *static_cast<const uint32_t*>(key), y = static_cast<const MapEntry*>(entry)->magic;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Handed to MapCreate, so that the map gives up its reference to the template along with the
// entry.
void entryRelease(void* entry) {
    ObjRelease(&static_cast<MapEntry*>(entry)->xdrTemplate);
}

bool isContext(const void* object) {
    return object != nullptr && ObjCheckType(object, XDR_MAGIC);
}

// Works only when to is a power of two, as the mask clears the low bits: alignUp(13, 8) is 20 with
// its low three bits cleared, 16. The sum must fit int32_t, so callers limit large values first.
inline int32_t alignUp(int32_t value, int32_t to) {
    return (value + to - 1) & ~(to - 1);
}

/* The discriminant of a union sits at the field's offset, the arm pointer after it. */
inline int32_t unionPointerOffset(int32_t offset) {
    // Has to agree with the two place calls for 'U' in Compiler::element. A discriminant at 8 ends
    // at 12 and the pointer goes to 16; one at 12 ends at 16 and the pointer follows directly.
    return alignUp(offset + 4, 8);
}

// Reads or writes a T at a byte offset in an object, with no check of its own: the offset and the
// type must both come from the compiled field. The const is cast away so that encoding and
// decoding can share it.
template <typename T> T& at(const void* object, int32_t offset) {
    return *reinterpret_cast<T*>(static_cast<char*>(const_cast<void*>(object)) + offset);
}

/* ---- Compilation ---- */

struct Compiler {
    // Borrowed for the time of the compilation; findByName looks up references in its map.
    XdrO* context;
    const char* text;
    // The read position, shared by the parsing methods. Each of them leaves it on the first
    // character of the next element or on the terminating zero.
    const char* p;
    // The first free byte of the object laid out so far. It moves on for memory-only elements too.
    int32_t offset = 0;
    // The strictest alignment seen, needed at the end to round the total size as a C struct would
    // be rounded.
    int32_t maxAlign = 1;
    // Set by a bad element and not cleared, so compilation can go on to trace later errors and
    // still end in failure.
    bool failed = false;

    /* place - the offset of an element of this size and alignment, advancing past it */
    int32_t place(int32_t size, int32_t align) {
        // With offset at 4, place(8, 8) first moves to 8, returns 8 and leaves offset at 16; the 4
        // bytes between are padding.
        offset = alignUp(offset, align);
        int32_t at = offset;
        offset += size;
        if (align > maxAlign)
            maxAlign = align;
        return at;
    }

    /* skipToEnd - step past the ";" that ends the current element */
    void skipToEnd() {
        // Stops on the terminating zero without passing it, so element still sees the end of the
        // text.
        while (*p != '\0' && *p != ';')
            ++p;
        if (*p == ';')
            ++p;
    }

    // The map is ordered by magic, so a name needs a linear scan. A template enters the map after
    // it has compiled, so a text can refer only to definitions added earlier and not to itself.
    // The pointer returned carries no new reference; callers that keep it must add one.
    XdrTemplateO* findByName(const char* name) {
        XdrTemplateO* found = nullptr;
        MapO* map = context->templates;
        for (int32_t i = 0; i < map->count && found == nullptr; ++i) {
            auto* entry =
                reinterpret_cast<MapEntry*>(static_cast<char*>(map->entries.data) + i * sizeof(MapEntry));
            if (strcmp(entry->xdrTemplate->name, name) == 0)
                found = entry->xdrTemplate;
        }
        return found;
    }

    bool modifiers(XdrFieldO* field) {
        // A "u" makes the field unsigned and digits are passed over. Any other character is
        // traced, but the element is kept, since the result is true in all cases.
        for (; *p != '\0' && *p != ';'; ++p) {
            if (*p == 'u')
                field->isUnsigned = 1;
            else if (*p < '0' || *p > '9')
                ModuleTrace(1, 1, TRACE_ALWAYS, "Unknown component modifier '%c'", *p);
        }
        if (*p == ';')
            ++p;
        return true;
    }

    bool fixed(XdrFieldO* field) {
        long count = 0;
        char close = 0;
        // The second conversion proves that a ";" follows the number, with spaces allowed between.
        // The upper limit keeps the rounding to 4 bytes in element inside int32_t.
        if (sscanf(p, " %ld %c", &count, &close) != 2 || close != ';' || count < 0 || count > 0x7ffffff) {
            ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to parse field size '%s'", p);
            // The position moves to the next element even on failure, so one bad size does not
            // spoil the parsing of the rest.
            skipToEnd();
            return false;
        }
        field->fixedSize = int32_t(count);
        skipToEnd();
        return true;
    }

    bool reference(XdrFieldO* field, bool array) {
        while (*p == ' ')
            ++p;
        const char* start = p;
        // A name is made of capitals, digits and underscores and must end right at the ";".
        // Anything else, even a space before the ";", leaves found null and takes the same path as
        // an unknown name.
        while ((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_')
            ++p;
        std::string name(start, size_t(p - start));
        XdrTemplateO* found = *p == ';' ? findByName(name.c_str()) : nullptr;
        if (found == nullptr) {
            if (array)
                ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to get array template '%s'", start);
            else
                ModuleTrace(4, 1, TRACE_ALWAYS, "Cannot find template for '%s'", start);
            skipToEnd();
            return false;
        }
        // The field keeps the template, and findByName returned it without a reference, so one is
        // added here.
        ObjIncRefCount(found);
        field->reference = found;
        ++p;
        return true;
    }

    /* arm - one "VALUE,NAME", "VALUE,A NAME", "DEFAULT,NAME" or "DEFAULT,A NAME" */
    bool arm(ListO* arms, const char* start, const char* stop) {
        std::string text(start, size_t(stop - start));
        size_t comma = text.find(',');
        // Strips spaces at both ends; a text of nothing but spaces becomes empty, which the checks
        // below refuse.
        auto trim = [](std::string s) {
            size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        if (comma == std::string::npos) {
            ModuleTrace(5, 1, TRACE_ALWAYS, "Invalid element '%s'", text.c_str());
            return false;
        }
        std::string value = trim(text.substr(0, comma)), name = trim(text.substr(comma + 1));
        bool isDefault = value == "DEFAULT";
        char* end = nullptr;
        // For DEFAULT or an empty value strtol is not called and end stays null. The condition
        // below tests those two cases first, so end is read only when it was set.
        long number = isDefault || value.empty() ? 0 : strtol(value.c_str(), &end, 10);
        bool isArray = name.rfind("A ", 0) == 0;
        if (isArray)
            name = trim(name.substr(2));
        // A value such as "12x" fails because end stops at the "x". A name with a space inside is
        // refused after the "A " prefix has been removed.
        if ((!isDefault && (value.empty() || *end != '\0')) || name.empty() || name.size() > 80 ||
            name.find(' ') != std::string::npos) {
            ModuleTrace(5, 1, TRACE_ALWAYS, "Invalid element '%s'", text.c_str());
            return false;
        }
        XdrTemplateO* target = nullptr;
        // NULL is a valid arm without a body: target stays null and only the discriminant goes on
        // the wire.
        if (name != "NULL" && (target = findByName(name.c_str())) == nullptr) {
            ModuleTrace(6, 1, TRACE_ALWAYS, "Unknown Object '%s'", name.c_str());
            return false;
        }
        auto* entry =
            ObjNew(XdrUnionEntryO, XDR_UNION_ENTRY_MAGIC, XDR_UNION_ENTRY_FORMAT, MemGetDefaultPoolId());
        entry->value = int32_t(number);
        entry->arm = target;
        if (target != nullptr)
            ObjIncRefCount(target);
        entry->isArray = isArray ? 1 : 0;
        // The default arm is kept in the list's cookie and not among its items, so chooseArm can
        // try the values first and fall back to it. A second DEFAULT replaces the first, which is
        // released here.
        if (isDefault) {
            ObjRelease(&arms->cookie);
            arms->cookie = entry;
        } else {
            ListPushLastItem(arms, &entry);
        }
        return true;
    }

    bool unionArms(XdrFieldO* field) {
        const char* start = p;
        // The arms are separated by ":" and closed by ";", as in "0,NULL:1,A NAME;". The list is
        // attached to the field at once, so it goes away with the field if an arm is bad.
        field->arms = ListNewFromPool(XDR_UNION_ENTRY_MAGIC, MemGetDefaultPoolId());
        bool ok = true;
        const char* armStart = p;
        for (;; ++p) {
            // The text ended before the closing ";", which fails the union even if the arms before
            // it were good.
            if (*p == '\0') {
                ok = false;
                break;
            }
            if (*p == ':' || *p == ';') {
                // After the first bad arm the later ones are not compiled, but the scan goes on to
                // the ";" so that the next element starts in the right place.
                if (ok && !arm(field->arms, armStart, p))
                    ok = false;
                if (*p == ';') {
                    ++p;
                    break;
                }
                armStart = p + 1;
            }
        }
        if (!ok)
            ModuleTrace(7, 1, TRACE_ALWAYS, "Failed to get union type '%s'", start);
        return ok;
    }

    /* element - compile one element; returns false when the text has ended */
    bool element(XdrTemplateO* xdrTemplate) {
        while (*p == ' ' || *p == '\n' || *p == '\t')
            ++p;
        if (*p == '\0')
            return false;
        char letter = *p++;
        // The scope owns the field until it is pushed on the template's list, so the early returns
        // below release it.
        ScopedObject<XdrFieldO> field(
            ObjNew(XdrFieldO, XDR_FIELD_MAGIC, XDR_FIELD_FORMAT, MemGetDefaultPoolId()));
        bool ok = true;
        // Space is placed even for an element that failed to parse, which keeps later offsets in
        // step. The order of the kept fields is also their order on the wire.
        switch (letter) {
        case 'b':
            field.p->kind = XDR_KIND_BOOL;
            ok = modifiers(field.p);
            field.p->offset = place(4, 4);
            break;
        case 'i':
            field.p->kind = XDR_KIND_INT;
            ok = modifiers(field.p);
            field.p->offset = place(4, 4);
            break;
        // Shorts and chars take a whole 4-byte word in memory as well as on the wire; the
        // narrowing to 16 or 8 bits is done in XdrFieldReceive.
        case 'h':
            field.p->kind = XDR_KIND_SHORT;
            ok = modifiers(field.p);
            field.p->offset = place(4, 4);
            break;
        case 'c':
            field.p->kind = XDR_KIND_CHAR;
            ok = modifiers(field.p);
            field.p->offset = place(4, 4);
            break;
        case 'I':
            field.p->kind = XDR_KIND_HYPER;
            ok = modifiers(field.p);
            field.p->offset = place(8, 8);
            break;
        case 's':
            field.p->kind = XDR_KIND_STRING;
            skipToEnd();
            field.p->offset = place(8, 8);
            break;
        // An ObjDataT takes 16 bytes: a 4-byte size, 4 of padding and an 8-byte pointer.
        case 'd':
            field.p->kind = XDR_KIND_DATA;
            skipToEnd();
            field.p->offset = place(16, 8);
            break;
        case 'p':
            skipToEnd();
            // Takes 4 bytes of the object but adds no field, so the element is neither sent nor
            // received and its space still counts towards the size.
            place(4, 4);
            return true; /* memory only: not kept */
        case 'n':
            field.p->kind = XDR_KIND_FIXED;
            // The size has to be parsed before the space is placed. The bytes lie inline with no
            // alignment, rounded up to 4: a size of 10 takes 12.
            ok = fixed(field.p);
            field.p->offset = place(alignUp(field.p->fixedSize, 4), 1);
            break;
        case 'o':
            field.p->kind = XDR_KIND_OBJECT;
            ok = reference(field.p, false);
            field.p->offset = place(8, 8);
            break;
        case 'A':
            field.p->kind = XDR_KIND_ARRAY;
            ok = reference(field.p, true);
            field.p->offset = place(8, 8);
            break;
        case 'U':
            field.p->kind = XDR_KIND_UNION;
            ok = unionArms(field.p);
            // Only the discriminant's offset is kept. The pointer's place is taken here for the
            // size and worked out again by unionPointerOffset.
            field.p->offset = place(4, 4);
            place(8, 8);
            break;
        default:
            ModuleTrace(8, 1, TRACE_ALWAYS, "Invalid component %c", letter);
            p += strlen(p); /* the template ends here; the size check decides */
            return false;
        }
        // A bad element is dropped, yet the result is still true, so the loop in
        // XdrTemplateCompile goes on; false means there is no more text to read.
        if (!ok)
            failed = true;
        else
            ListPushLastItem(xdrTemplate->fields, &field.p);
        return true;
    }
};

/* ---- Encoding helpers ---- */

void put32(XdrSendBufferO* buffer, uint32_t value) {
    // Reserving may replace the buffer's block, so the output pointer is taken afterwards. A
    // pointer from before the call would be stale.
    XdrSendBufferReserve(buffer, 4);
    auto* out = static_cast<uint8_t*>(buffer->buffer.data) + buffer->used;
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
    buffer->used += 4;
}

void putBytes(XdrSendBufferO* buffer, const void* bytes, int32_t count) {
    // XDR data comes in units of 4 bytes, so 5 bytes take 8, the last three being zeros. The
    // length word written before them holds the real 5.
    int32_t padded = alignUp(count, 4);
    XdrSendBufferReserve(buffer, padded);
    auto* out = static_cast<uint8_t*>(buffer->buffer.data) + buffer->used;
    // A null string arrives here with a count of 0, and memcpy must not be given a null pointer
    // even for no bytes.
    if (count > 0)
        memcpy(out, bytes, size_t(count));
    memset(out + count, 0, size_t(padded - count));
    buffer->used += padded;
}

/* noteSecret - remember where a password's bytes go, to mask them in debug files */
void noteSecret(XdrSendBufferO* buffer, const void* object, int32_t offset, int32_t length) {
    uint32_t magic = 0;
    // Has to run after the length word and before putBytes, when used is the offset of the first
    // secret byte. The range ends before the padding, so a secret of 6 bytes notes 6 and not 8.
    if (length > 0 && ObjGetMagic(object, &magic) && hv::xdr::IsSecretString(magic, offset))
        hv::xdr::BuildingSecrets(buffer).emplace_back(buffer->used, buffer->used + length);
}

bool sendList(XdrSendBufferO* buffer, XdrTemplateO* item, void* list) {
    // A missing list is sent as a count of 0, just like an empty one. The difference is lost on
    // the wire, and the decoder makes an empty list of both.
    if (list == nullptr) {
        put32(buffer, 0);
        return true;
    }
    if (!ObjCheckType(list, LIST_MAGIC)) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Failed to provide a list for a XDR array");
        return false;
    }
    auto* l = static_cast<ListO*>(list);
    put32(buffer, uint32_t(l->count));
    for (ListNodeO* node = l->first; node != nullptr; node = node->next) {
        // The item is about to be read at the template's offsets, so one of another kind would be
        // read as the wrong layout; its type is checked first.
        if (!ObjCheckType(node->item, item->magic)) {
            ModuleTrace(11, 1, TRACE_ALWAYS, "Invalid Send Array Item '%s' not '%s'",
                        hv::orNull(ObjNameFromObject(node->item)), hv::orNull(ObjNameFromMagic(item->magic)));
            return false;
        }
        if (!XdrTemplateSend(buffer, item, node->item))
            return false;
    }
    return true;
}

// The first arm with the value wins if it appears twice. Without a match the result is the default
// arm, or null when the union has none, which both callers treat as an invalid discriminant.
XdrUnionEntryO* chooseArm(XdrFieldO* field, int32_t discriminant) {
    for (ListNodeO* node = field->arms->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<XdrUnionEntryO*>(node->item);
        if (entry->value == discriminant)
            return entry;
    }
    return static_cast<XdrUnionEntryO*>(field->arms->cookie);
}

/* ---- Decoding helpers ---- */

bool take(XdrReceiveBufferO* buffer, int32_t count) {
    // Only checks that count bytes are left; the caller moves the cursor. The bytes left are
    // compared with count, which avoids forming a pointer beyond the end. A null cursor means
    // there is no record to read.
    if (count < 0 || buffer->cursor == nullptr || buffer->end - buffer->cursor < count) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "Ran off the end of the record decoding object");
        return false;
    }
    return true;
}

bool get32(XdrReceiveBufferO* buffer, uint32_t* out) {
    if (!take(buffer, 4))
        return false;
    // Each byte is widened to an unsigned word before its shift; as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    const uint8_t* in = buffer->cursor;
    *out = uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
    buffer->cursor += 4;
    return true;
}

/* getCounted - a count and that many bytes (plus padding) as a fresh zero-ended block */
bool getCounted(XdrReceiveBufferO* buffer, uint32_t* count, void** block, int32_t extra) {
    // For a count of 5 and an extra of 1 this checks 8 bytes, allocates 6, copies 5 and moves the
    // cursor by 8. The sixth byte is the ending zero, which relies on the pool's memory being
    // zero-filled.
    if (!get32(buffer, count))
        return false;
    // The limit keeps both the conversion and the rounding inside int32_t. The bytes must be
    // present before anything is allocated, so a false count costs no memory.
    if (*count > uint32_t(INT32_MAX - 8) || !take(buffer, alignUp(int32_t(*count), 4)))
        return false;
    *block = nullptr;
    // With an extra of 1 an empty string still becomes a one-byte block, "". With an extra of 0
    // empty data leaves the block null.
    if (*count + uint32_t(extra) > 0) {
        *block = MemAllocateFromPool(int64_t(*count) + extra, MemGetDefaultPoolId());
        memcpy(*block, buffer->cursor, *count);
    }
    buffer->cursor += alignUp(int32_t(*count), 4);
    return true;
}

bool receiveList(XdrReceiveBufferO* buffer, XdrTemplateO* item, ListO** out) {
    uint32_t count = 0;
    if (!get32(buffer, &count))
        return false;
    /* Every element on the wire takes at least 4 bytes, so a count beyond a quarter of the
     * bytes left can never be met: refuse it before making a single item. */
    int64_t left = buffer->end - buffer->cursor;
    // With 40 bytes left a count of 10 passes and one of 11 is refused. The 64-bit comparison
    // keeps a count above INT32_MAX from turning negative.
    if (int64_t(count) > left / 4) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "Ran off the end of the record decoding object");
        return false;
    }
    // The scope owns the list, so a failing item releases it together with the items decoded
    // before; the failed item itself was released by XdrTemplateReceive.
    ScopedObject<ListO> list(ListNewFromPool(item->magic, MemGetDefaultPoolId()));
    for (uint32_t i = 0; i < count; ++i) {
        void* object = nullptr;
        if (!XdrTemplateReceive(&object, item, buffer))
            return false;
        ListPushLastItem(list.p, &object);
    }
    *out = list.take();
    return true;
}

void traceBytes(const uint8_t* from, const uint8_t* to) {
    std::string line;
    long offset = 0;
    for (const uint8_t* p = from; p < to; ++p) {
        char hex[4];
        snprintf(hex, sizeof hex, "%02x ", *p);
        line += hex;
        // Each byte adds three characters, so 48 of them are 16 bytes, the step of the offset. The
        // second condition writes out a shorter last line; an empty range traces nothing.
        if (line.size() == 48 || p + 1 == to) {
            ModuleTrace(30, 0, TRACE_ALWAYS, "%8lx:%s", offset, line.c_str());
            offset += 16;
            line.clear();
        }
    }
}

} // namespace

extern "C" {

/* XdrSendBufferReserve - make room for needed more bytes */
int32_t XdrSendBufferReserve(XdrSendBufferO* buffer, int32_t needed) {
    int32_t capacity = buffer->buffer.size;
    if (capacity - buffer->used >= needed)
        return 1;
    // At least doubles, so many small appends do not copy the bytes each time. An empty buffer
    // asked for 4 bytes gets 516, and the next growth for 4 gives 516 * 2 + 512 = 1544.
    int32_t grown = capacity * 2 + 512;
    if (capacity + needed + 512 > grown)
        grown = capacity + needed + 512;
    // The old block is freed after its used bytes are copied, so pointers into the buffer do not
    // survive this call. Offsets do, which is why secrets are noted as offsets.
    void* bytes = MemAllocateFromPool(grown, MemGetDefaultPoolId());
    if (buffer->used > 0)
        memcpy(bytes, buffer->buffer.data, size_t(buffer->used));
    MemFree(&buffer->buffer.data);
    buffer->buffer.data = bytes;
    buffer->buffer.size = grown;
    return 1;
}

/* XdrTemplateCompile - compile a template text into a new XDR_TEMPLATE */
int32_t XdrTemplateCompile(XdrTemplateO** out, XdrO* context, int32_t size, uint32_t magic, const char* name,
                           const char* text, ObjTemplateT* objTemplate) {
    // Owned by the scope until take, so the failure returns below release the template with its
    // name and the fields made so far.
    ScopedObject<XdrTemplateO> t(
        ObjNew(XdrTemplateO, XDR_TEMPLATE_MAGIC, XDR_TEMPLATE_FORMAT, MemGetDefaultPoolId()));
    t.p->magic = magic;
    size_t length = strlen(name);
    // The extra byte is the terminating zero; memcpy leaves it untouched and it comes from the
    // zero-filled block.
    t.p->name = static_cast<char*>(MemAllocateFromPool(int64_t(length) + 1, MemGetDefaultPoolId()));
    memcpy(t.p->name, name, length);
    t.p->fields = ListNewFromPool(XDR_FIELD_MAGIC, MemGetDefaultPoolId());
    t.p->objTemplate = objTemplate;
    Compiler compiler{context, text, text};
    // The loop goes on after a bad element, so that errors further along are traced in the same
    // run.
    while (compiler.element(t.p)) {
    }
    if (compiler.failed) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "Xdr Template Error, format error in <%s>", text);
        return 0;
    }
    // Rounded as sizeof would round it: a pointer and then an int end at 12, and with an alignment
    // of 8 the object takes 16.
    long computed = alignUp(compiler.offset, compiler.maxAlign);
    // A size of -1 means there is no given size to compare with. Otherwise a difference shows that
    // template and struct disagree, and fields would be read at wrong offsets.
    if (size != -1 && computed != size) {
        ModuleTrace(41, 1, TRACE_ALWAYS, "Xdr Template Error, computed size %ld given %ld for \"%s\"",
                    computed, long(size), text);
        return 0;
    }
    *out = t.take();
    return 1;
}

/* XdrTemplateFind - the template of a magic (no new reference) */
int32_t XdrTemplateFind(XdrTemplateO** out, XdrO* context, uint32_t magic) {
    if (!isContext(context))
        return 0;
    void* entry = nullptr;
    // The key is the address of the magic, as keyCompare expects. The template found still belongs
    // to the map, so it is valid while the context is.
    if (!MapFindEntry(&entry, context->templates, &magic) || entry == nullptr)
        return 0;
    *out = static_cast<MapEntry*>(entry)->xdrTemplate;
    return 1;
}

/* XdrTemplateCreate - register the kind and compile its template, unless the magic has one */
int32_t XdrTemplateCreate(XdrO* context, int32_t size, uint32_t magic, const char* name, const char* format,
                          const char* text) {
    if (!isContext(context) || name == nullptr || format == nullptr || text == nullptr ||
        !OBJ_MAGIC_IS_VALID(magic)) {
        ModuleTrace(42, 1, TRACE_ALWAYS, "Invalid parameters");
        return 0;
    }
    ObjTemplateT* objTemplate = nullptr;
    // The kind is registered before looking for an existing template, so a bad registration fails
    // the call even when the magic already has a template.
    if (!ObjTemplateCreateInternal(&objTemplate, size, magic, format, nullptr) || objTemplate == nullptr) {
        ModuleTrace(43, 1, TRACE_ALWAYS, "Failed to register object kind '%s'", name);
        return 0;
    }
    XdrTemplateO* existing = nullptr;
    // Success, although the new text is not compiled: the first definition stays in force and
    // adding the same table twice does no harm.
    if (XdrTemplateFind(&existing, context, magic))
        return 1;
    // The entry holds the reference made by the compiler. Once inserted, the map gives it up
    // through entryRelease; if the insertion fails, it is released below.
    MapEntry entry{magic, nullptr};
    if (!XdrTemplateCompile(&entry.xdrTemplate, context, size, magic, name, text, objTemplate))
        return 0;
    if (!MapInsertEntry(context->templates, &entry)) {
        ObjRelease(&entry.xdrTemplate);
        return 0;
    }
    return 1;
}

/* XdrAddDefinitions - add rows to a context, stopping at the first failure */
int32_t XdrAddDefinitions(XdrO* context, const XdrDefinitionT* table) {
    if (!isContext(context) || table == nullptr)
        return 0;
    // A row with a null name ends the table. Rows must come after the ones they refer to, because
    // references are looked up by name in what has been added so far. Rows added before a failure
    // stay in the context.
    for (const XdrDefinitionT* row = table; row->name != nullptr; ++row) {
        if (!XdrTemplateCreate(context, row->size, row->magic, row->name, row->format, row->xdrTemplate)) {
            ModuleTrace(44, 1, TRACE_ALWAYS, "Error Creating template");
            return 0;
        }
    }
    return 1;
}

/* XdrInitialize - a new context holding the templates of a definition table */
int32_t XdrInitialize(XdrO** out, const XdrDefinitionT* table) {
    if (out == nullptr || table == nullptr)
        return 0;
    ScopedObject<XdrO> context(ObjNew(XdrO, XDR_MAGIC, XDR_FORMAT, MemGetDefaultPoolId()));
    // The map has to exist before the definitions are added. The context is held by its scope, so
    // a failure in either step releases it whole and out is not written.
    if (!MapCreate(&context.p->templates, int32_t(sizeof(MapEntry)), 64, entryCompare, keyCompare,
                   entryRelease))
        return 0;
    if (!XdrAddDefinitions(context.p, table))
        return 0;
    context.p->channels = ListNewFromPool(XDR_CHANNEL_MAGIC, MemGetDefaultPoolId());
    *out = context.take();
    return 1;
}

/* XdrFieldSend - append one element of an object */
int32_t XdrFieldSend(XdrSendBufferO* buffer, XdrFieldO* field, const void* object) {
    switch (field->kind) {
    case XDR_KIND_BOOL:
        // Anything but zero in memory goes out as 1, so the receiver sees just 0 or 1.
        put32(buffer, at<int32_t>(object, field->offset) != 0 ? 1 : 0);
        return 1;
    case XDR_KIND_INT:
    case XDR_KIND_SHORT:
    case XDR_KIND_CHAR:
        // The word goes out as it is stored, without narrowing it for shorts and chars.
        put32(buffer, at<uint32_t>(object, field->offset));
        return 1;
    case XDR_KIND_HYPER: {
        uint64_t value = at<uint64_t>(object, field->offset);
        // The high word goes first, so the eight bytes are in big-endian order: 0x0000000100000002
        // is sent as 1 and then 2.
        put32(buffer, uint32_t(value >> 32));
        put32(buffer, uint32_t(value));
        return 1;
    }
    case XDR_KIND_STRING: {
        const char* text = at<char*>(object, field->offset);
        // A null string is sent as an empty one, and decoding gives back "" and not null.
        int32_t length = text != nullptr ? int32_t(strlen(text)) : 0;
        put32(buffer, uint32_t(length));
        noteSecret(buffer, object, field->offset, length);
        putBytes(buffer, text, length);
        return 1;
    }
    case XDR_KIND_DATA: {
        const ObjDataT& data = at<ObjDataT>(object, field->offset);
        // Null data or a negative size counts as empty, so the length word agrees with the bytes
        // that follow it.
        int32_t count = data.data != nullptr && data.size > 0 ? data.size : 0;
        put32(buffer, uint32_t(count));
        putBytes(buffer, data.data, count);
        return 1;
    }
    case XDR_KIND_FIXED:
        // Fixed bytes have no length word, so the current end of the buffer is already where the
        // secret starts.
        noteSecret(buffer, object, field->offset, field->fixedSize);
        putBytes(buffer, static_cast<const char*>(object) + field->offset, field->fixedSize);
        return 1;
    case XDR_KIND_OBJECT: {
        void* nested = at<void*>(object, field->offset);
        // The encoding has no way to say that a plain object is absent, so a null one fails the
        // whole send. Optional objects are expressed as a union with a NULL arm.
        if (nested == nullptr)
            return 0;
        if (!ObjCheckType(nested, field->reference->magic)) {
            ModuleTrace(12, 1, TRACE_ALWAYS, "Invalid Send Object Item '%s' not '%s'",
                        hv::orNull(ObjNameFromObject(nested)),
                        hv::orNull(ObjNameFromMagic(field->reference->magic)));
            return 0;
        }
        return XdrTemplateSend(buffer, field->reference, nested);
    }
    case XDR_KIND_ARRAY:
        return sendList(buffer, field->reference, at<void*>(object, field->offset)) ? 1 : 0;
    case XDR_KIND_UNION: {
        int32_t discriminant = at<int32_t>(object, field->offset);
        void* arm = at<void*>(object, unionPointerOffset(field->offset));
        XdrUnionEntryO* entry = chooseArm(field, discriminant);
        if (entry == nullptr) {
            ModuleTrace(13, 1, TRACE_ALWAYS, "Invalid union discrminator %ld", long(discriminant));
            return 0;
        }
        // An arm without a body needs a null pointer. An array arm passes here in any case, as
        // sendList checks the list itself and allows a null one. Any other arm must point to an
        // object of exactly the arm's kind.
        bool matches =
            entry->arm == nullptr ? arm == nullptr : entry->isArray || ObjCheckType(arm, entry->arm->magic);
        if (!matches) {
            ModuleTrace(14, 1, TRACE_ALWAYS, "Discriminator %ld does not match object '%s'",
                        long(discriminant), hv::orNull(arm != nullptr ? ObjNameFromObject(arm) : nullptr));
            return 0;
        }
        // Written after the match is known, so a union that does not match adds nothing to the
        // buffer.
        put32(buffer, uint32_t(discriminant));
        if (entry->arm == nullptr)
            return 1;
        if (entry->isArray)
            return sendList(buffer, entry->arm, arm) ? 1 : 0;
        return XdrTemplateSend(buffer, entry->arm, arm);
    }
    default:
        return 0;
    }
}

/* XdrTemplateSend - append every element of an object */
int32_t XdrTemplateSend(XdrSendBufferO* buffer, XdrTemplateO* xdrTemplate, const void* object) {
    // Template order is wire order. A failure stops at once and leaves the bytes already appended
    // in the buffer, so the caller must not send it as a record.
    for (ListNodeO* node = xdrTemplate->fields->first; node != nullptr; node = node->next)
        if (!XdrFieldSend(buffer, static_cast<XdrFieldO*>(node->item), object))
            return 0;
    return 1;
}

/* XdrFieldReceive - decode one element into a new object */
int32_t XdrFieldReceive(void* object, XdrFieldO* field, XdrReceiveBufferO* buffer) {
    uint32_t word = 0;
    switch (field->kind) {
    case XDR_KIND_BOOL:
        if (!get32(buffer, &word))
            return 0;
        at<int32_t>(object, field->offset) = word != 0 ? 1 : 0;
        return 1;
    case XDR_KIND_INT:
        if (!get32(buffer, &word))
            return 0;
        at<uint32_t>(object, field->offset) = word;
        return 1;
    case XDR_KIND_SHORT:
        if (!get32(buffer, &word))
            return 0;
        // Only the low 16 bits count: 0x0000fffe becomes -2 for a signed field and 65534 for an
        // unsigned one.
        at<int32_t>(object, field->offset) =
            field->isUnsigned ? int32_t(uint16_t(word)) : int32_t(int16_t(word));
        return 1;
    case XDR_KIND_CHAR:
        if (!get32(buffer, &word))
            return 0;
        // As for shorts, with 8 bits: 0xff becomes -1 or 255.
        at<int32_t>(object, field->offset) =
            field->isUnsigned ? int32_t(uint8_t(word)) : int32_t(int8_t(word));
        return 1;
    case XDR_KIND_HYPER: {
        uint32_t high = 0, low = 0;
        // The order of the two reads is fixed by the ||, so the high word is taken first, as it
        // was sent.
        if (!get32(buffer, &high) || !get32(buffer, &low))
            return 0;
        at<uint64_t>(object, field->offset) = uint64_t(high) << 32 | low;
        return 1;
    }
    case XDR_KIND_STRING: {
        void* block = nullptr;
        // The extra byte ends the string. The length word is not kept, so a string with a zero
        // inside will look shorter to code that uses strlen.
        if (!getCounted(buffer, &word, &block, 1))
            return 0;
        at<char*>(object, field->offset) = static_cast<char*>(block);
        return 1;
    }
    case XDR_KIND_DATA: {
        void* block = nullptr;
        if (!getCounted(buffer, &word, &block, 0))
            return 0;
        // Size and block are stored together, and empty data becomes a size of 0 with a null
        // pointer.
        at<ObjDataT>(object, field->offset) = ObjDataT{int32_t(word), block};
        return 1;
    }
    case XDR_KIND_FIXED: {
        int32_t padded = alignUp(field->fixedSize, 4);
        if (!take(buffer, padded))
            return 0;
        // Copies the real size but steps over the padding: for 10 bytes the cursor moves by 12.
        memcpy(static_cast<char*>(object) + field->offset, buffer->cursor, size_t(field->fixedSize));
        buffer->cursor += padded;
        return 1;
    }
    case XDR_KIND_OBJECT: {
        void* nested = nullptr;
        // The pointer is stored only after success. On failure the nested call has already
        // released its object and this field keeps its initial value.
        if (!XdrTemplateReceive(&nested, field->reference, buffer))
            return 0;
        at<void*>(object, field->offset) = nested;
        return 1;
    }
    case XDR_KIND_ARRAY: {
        ListO* list = nullptr;
        if (!receiveList(buffer, field->reference, &list))
            return 0;
        at<ListO*>(object, field->offset) = list;
        return 1;
    }
    case XDR_KIND_UNION: {
        if (!get32(buffer, &word))
            return 0;
        int32_t discriminant = int32_t(word);
        XdrUnionEntryO* entry = chooseArm(field, discriminant);
        if (entry == nullptr) {
            ModuleTrace(21, 1, TRACE_ALWAYS, "Invalid discriminator '%ld'", long(discriminant));
            ModuleTrace(22, 1, TRACE_ALWAYS, "%ld bytes in Xdr Receive Buffer",
                        long(buffer->end - buffer->cursor));
            // The cursor is already past the discriminant, so the dump starts with the bytes that
            // follow it.
            traceBytes(buffer->cursor, buffer->end);
            return 0;
        }
        at<int32_t>(object, field->offset) = discriminant;
        void* arm = nullptr;
        // A NULL arm reads nothing more and stores a null pointer, the same pairing XdrFieldSend
        // demands.
        if (entry->arm != nullptr) {
            bool ok = entry->isArray ? receiveList(buffer, entry->arm, reinterpret_cast<ListO**>(&arm))
                                     : XdrTemplateReceive(&arm, entry->arm, buffer) != 0;
            if (!ok)
                return 0;
        }
        at<void*>(object, unionPointerOffset(field->offset)) = arm;
        return 1;
    }
    default:
        return 0;
    }
}

/* XdrTemplateReceive - decode a new object of the template's kind */
int32_t XdrTemplateReceive(void** out, XdrTemplateO* xdrTemplate, XdrReceiveBufferO* buffer) {
    void* object = ObjTemplateNewInstanceFromPool(xdrTemplate->objTemplate, MemGetDefaultPoolId());
    if (object == nullptr)
        return 0;
    // Decoding nests through XdrFieldReceive, but a template can refer only to templates compiled
    // before it. The depth is thus limited by the definitions and not by what the record contains.
    for (ListNodeO* node = xdrTemplate->fields->first; node != nullptr; node = node->next) {
        if (!XdrFieldReceive(object, static_cast<XdrFieldO*>(node->item), buffer)) {
            // Releases what was decoded so far along with the object. The caller's pointer is not
            // written, and the cursor is not moved back.
            ObjRelease(&object);
            return 0;
        }
    }
    *out = object;
    return 1;
}

/* XdrObjectSend - append the encoding of an object to a send buffer */
int32_t XdrObjectSend(XdrO* context, XdrSendBufferO* buffer, void* object) {
    uint32_t magic = 0;
    if (!isContext(context) || buffer == nullptr || !ObjCheckType(buffer, XDR_SEND_BUFFER_MAGIC) ||
        object == nullptr || !ObjGetMagic(object, &magic)) {
        ModuleTrace(50, 1, TRACE_ALWAYS, "Failed to read magic from object at %p", object);
        return 0;
    }
    XdrTemplateO* xdrTemplate = nullptr;
    if (!XdrTemplateFind(&xdrTemplate, context, magic)) {
        ModuleTrace(51, 1, TRACE_ALWAYS, "Failed to find XDR template from object '%s'",
                    hv::orNull(ObjNameFromObject(object)));
        return 0;
    }
    // A buffer without memory has not been started, and starting it reserves the room for the
    // record mark. Otherwise the encoding goes behind what is already there, so several objects
    // can be put into one record.
    if (buffer->buffer.data == nullptr)
        XdrSendBufferStart(buffer);
    return XdrTemplateSend(buffer, xdrTemplate, object);
}

/* XdrObjectReceive - decode one object of the given kind at the cursor */
int32_t XdrObjectReceive(void** out, XdrO* context, XdrReceiveBufferO* buffer, uint32_t magic) {
    if (out == nullptr || !isContext(context) || buffer == nullptr ||
        !ObjCheckType(buffer, XDR_RECEIVE_BUFFER_MAGIC))
        return 0;
    XdrTemplateO* xdrTemplate = nullptr;
    if (!XdrTemplateFind(&xdrTemplate, context, magic)) {
        ModuleTrace(52, 1, TRACE_ALWAYS, "Failed to find XDR template from object ");
        return 0;
    }
    // The cursor ends just behind the object, so another call can decode the next object of the
    // same record, perhaps of a kind learned from the first.
    return XdrTemplateReceive(out, xdrTemplate, buffer);
}

int32_t XdrChannelObjectSend(XdrChannelO* channel, void* object) {
    if (channel == nullptr || !ObjCheckType(channel, XDR_CHANNEL_MAGIC)) {
        ModuleTrace(50, 1, TRACE_ALWAYS, "Failed to read magic from object at %p", object);
        return 0;
    }
    // Encodes into the channel's own send buffer with the channel's context; nothing is written to
    // the socket here.
    return XdrObjectSend(channel->context, channel->send, object);
}

int32_t XdrChannelObjectReceive(void** out, XdrChannelO* channel, uint32_t magic) {
    if (channel == nullptr || !ObjCheckType(channel, XDR_CHANNEL_MAGIC))
        return 0;
    // Reads from the record now held in the channel's receive buffer and does not wait for one to
    // arrive.
    return XdrObjectReceive(out, channel->context, channel->receive, magic);
}

/* XdrTraceReceiveBuffer - the unread bytes of a receive buffer, 16 a line */
int32_t XdrTraceReceiveBuffer(XdrReceiveBufferO* buffer) {
    // Without a current record the cursor is null and nothing is traced. Otherwise the dump leaves
    // the cursor in place, so decoding can continue afterwards.
    if (buffer == nullptr || !ObjCheckType(buffer, XDR_RECEIVE_BUFFER_MAGIC) || buffer->cursor == nullptr)
        return 0;
    traceBytes(buffer->cursor, buffer->end);
    return 1;
}

} // extern "C"
