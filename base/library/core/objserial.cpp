/*
 * NAME
 *      objserial - objects to and from their byte stream, in memory and in buffers
 *
 * SUMMARY
 *      Objects cross process and machine boundaries, and reach disk, as a self-describing
 *      byte stream made from their templates. The writer walks an object and everything it
 *      owns; the reader creates objects of the same kinds and fills them. Lists and trees
 *      have bodies of their own so that their links are never written.
 *
 * SYNOPSIS
 *      int32_t ObjSerialize(void* object, ObjWriterT* writer);
 *      int32_t ObjReconstruct(void** variable, ObjReaderT* reader);
 *      ... memory and buffer entry points: see objserial.h
 *
 * STREAM LAYOUT (all integers little-endian; "word" is 4 bytes unsigned)
 *      Reference (the top-level object, every o and L field, list items, cookies, tree
 *      node objects):
 *      OFFSET  SIZE  DESCRIPTION
 *      0       1     tag: 0 null, 1 single owner, 2 first sight of a shared object,
 *                    3 shared object already written
 *      1       4     tags 2 and 3 only: sequence number (shared objects of one stream
 *                    count from 1 in order of first sight)
 *      1 or 5  ...   tags 1 and 2 only: the body
 *
 *      Body of a LIST (magic 0xc8a2f9b9):
 *      0       4     magic 0xc8a2f9b9
 *      4       4     item magic (0: items of any kind)
 *      8       4     item count n
 *      12      ...   reference to the cookie, then n item references in list order
 *      ...     4     0xc8a2f9b9 again: end mark
 *
 *      Body of a TREE (magic 0xc8a2f9a1):
 *      0       4     magic 0xc8a2f9a1
 *      4       ...   reference to the cookie, then the node list of the root level
 *      ...     4     0xc8a2f9a1 again: end mark
 *      A node list is, per node, byte 1, byte open flag, reference to the node's object
 *      and the node list of its children; the list ends with byte 0.
 *
 *      Body of any other kind:
 *      0       4     magic
 *      4       ...   string: the sender's format, then each field in format order:
 *      LETTER  SIZE      ENCODING
 *      b       1         0 or 1
 *      i, p    4         word (p: the low 32 bits; it means nothing in another process)
 *      s       4+n       string: word n (text size with its NUL), n bytes; null is n = 0
 *      o, L    ...       reference; a local field is the null tag unless in local form
 *      z       ...       stanza: byte 0 (none) or byte 1, string "category:title" (or only
 *                        the title), word key count, word key capacity, then per key:
 *                        string keyword, word value count, word value capacity, values
 *      d       4+n       word n, n bytes
 *      cN, nN  4+N       word N (not rounded), N bytes
 *      v       ...       word value, string, stanza
 *      I       8         word low half, word high half
 *      u       32        the 32 bytes as they are
 *      l       -         never written: the write fails
 *
 * BUFFER HEAD (ObjSerializeToBuffer; a file holds one stream and no head)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     total length, from this word to the end of the stream (stream + 8)
 *      4       4     type: the caller's number (the message type for messages)
 *      8       ...   the stream of one object
 *
 * DESCRIPTION
 *      Shared objects (reference count other than 1) are found again through an address
 *      map; objects of reference count 1 cost no map work. The reader keeps a map from
 *      sequence number to object; an object with a number is entered before its fields
 *      are read. Both maps live for one top-level call; they are hash tables, so that a
 *      structure of many shared objects costs constant time per object.
 *
 *      The reader takes sizes and counts from the stream, so it never trusts them: a
 *      string, data block, inline array or stanza larger than what the source still holds
 *      is refused before anything is allocated; an allocation that fails fails the read
 *      instead of ending the process; nesting is bounded by OBJ_SERIAL_MAX_DEPTH; a back
 *      reference to an object whose body is still being read (a cycle, which reference
 *      counting could never free) is refused; MAP and OBJ_MAP bodies, which hold
 *      process-local function pointers and raw arrays, are never rebuilt; a p field is
 *      read back as null, since the word in the stream is no pointer of this process.
 *
 *      A kind with a translator gets every rebuilt object handed to it, so that an object
 *      of an older shape becomes one of the registered shape.
 *
 *      Streams are mostly many small objects of few kinds, so the cost to keep low is the
 *      cost per object. A write keeps, for the last kind it wrote, the head of its bodies
 *      (magic, format size, format) and whether its fields all have fixed sizes; a single-
 *      owner object of that kind then goes to a memory sink in one bounds-checked step, and
 *      a list of nothing but such objects is written with its chain walked from both ends
 *      at once (each item's place follows from its index), since a walk over many small
 *      objects waits on memory, not on work; each walk asks for the memory some nodes ahead
 *      at the stride it has seen, as nodes made one after another lie at a steady distance.
 *      A read keeps the template of the last kind with the format it came with; an object
 *      whose magic and format bytes are those is made from that template, and, when its
 *      fields have fixed sizes and no translator wants it, read in one step after the same
 *      checks; a run of such items in a list is read and linked in one loop. Every step
 *      falls back to the general path, which gives the same bytes and the same objects,
 *      whenever anything differs.
 *
 * DIAGNOSTICS
 *      Malformed input fails the read with the message of the step that met it and a final
 *      "ObjReconstruct failed" (ALWAYS, code 4) from the entry point. Wrong arguments to the
 *      buffer functions are traced at ALWAYS and followed by ProcCrash(0).
 */
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "hv/bytes.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/filetmp.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwalk.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/tree.h"

#include "hv/tracemodule.h"

HV_TRACE_MODULE("OBJSERIAL")

namespace {

/* ---- Little-endian words: the one place that knows the byte order ---- */

using hv::GetLe32;
using hv::PutLe32;
inline void put32(unsigned char* out, uint32_t value) {
    PutLe32(out, value);
}
inline uint32_t get32(const unsigned char* in) {
    return GetLe32(in);
}

/* ---- Stanzas ----
 * Stanza records (stnz.h) are one pool block each, the key and value arrays inline behind
 * the counts; a record rebuilt here is laid out the same way and freed by the stanza module.
 * A sender's capacity is only room to grow: more than this above the count is not kept. */
constexpr int32_t kCapacitySlack = 64;

/* Smallest encodings, used to refuse counts that the remaining bytes cannot hold. */
constexpr int64_t kMinKeyBytes = 12;  /* keyword string word, value count, capacity */
constexpr int64_t kMinValueBytes = 4; /* a null string */

/* tryAllocate - a pool block whose size came from outside; null instead of ending the
 * process when the memory cannot be had. */
void* tryAllocate(int64_t bytes) {
    if (bytes < 0)
        return nullptr;
    return MemTryAllocateFromPool(bytes, MemGetDefaultPoolId());
}

/* ---- Memory sinks and sources: the common case, also taken inline below ---- */

struct MemorySink {
    unsigned char* base;
    int64_t capacity; /* -1: no bound */
    int64_t used;
};

int32_t memoryWrite(ObjWriterT* writer, const void* bytes, int64_t length) {
    auto* sink = static_cast<MemorySink*>(writer->sink);
    if (sink->capacity >= 0 && length > sink->capacity - sink->used)
        return 0;
    std::memcpy(sink->base + sink->used, bytes, size_t(length));
    sink->used += length;
    return 1;
}

int32_t countingWrite(ObjWriterT*, const void*, int64_t) {
    return 1;
}

int32_t memoryRead(ObjReaderT* reader, void* bytes, int64_t length) {
    auto** position = static_cast<const unsigned char**>(reader->source);
    std::memcpy(bytes, *position, size_t(length));
    *position += length;
    return 1;
}

/* ======================= Writing ======================= */

using AddressMap = std::unordered_map<const void*, uint32_t>;

/* What one top-level write keeps (writer->addresses points at it): the shared objects met,
 * and what the last kind written costs to head a body with, so that a stream of many
 * objects of one kind finds its format's length and checks its fields once, not per
 * object. Templates are never freed, so a template's address names it for the write. */
struct WriteState {
    AddressMap* addresses = nullptr;
    const ObjTemplateT* kind = nullptr; /* the kind the head below belongs to */
    int32_t untransferable = -1;        /* firstUntransferable of the kind */
    bool headCached = false;            /* head holds magic, format size word and format */
    uint32_t headSize = 0;
    int64_t fixedBytes = -1; /* the fields' encoded size when every field has a fixed size */
    unsigned char head[136];
    ~WriteState() { delete addresses; }
};

WriteState* writeState(ObjWriterT* writer) {
    return static_cast<WriteState*>(writer->addresses);
}

bool writeReference(ObjWriterT* writer, void* object);

int32_t bufferWrite(ObjWriterT* writer, const void* bytes, int64_t length);

/* sinkPut - length bytes to the sink. Memory, counting and buffer sinks (the buffer while it
 * has room) are served in place: a call through the sink per word would cost more than the
 * copy. */
inline bool sinkPut(ObjWriterT* writer, const void* bytes, int64_t length) {
    if (writer->write == memoryWrite) {
        auto* sink = static_cast<MemorySink*>(writer->sink);
        if (sink->capacity >= 0 && length > sink->capacity - sink->used)
            return false;
        std::memcpy(sink->base + sink->used, bytes, size_t(length));
        sink->used += length;
    } else if (writer->write == bufferWrite) {
        auto* descriptor = static_cast<ObjBufferDescriptorT*>(writer->sink);
        if (length <= int64_t(descriptor->capacity) - descriptor->used) {
            std::memcpy(static_cast<char*>(descriptor->buffer) + descriptor->used, bytes, size_t(length));
            descriptor->used += int32_t(length);
        } else if (!bufferWrite(writer, bytes, length)) {
            return false;
        }
    } else if (writer->write != countingWrite && !writer->write(writer, bytes, length)) {
        return false;
    }
    writer->written += length;
    return true;
}

/* writeBytes - a write of any length */
inline bool writeBytes(ObjWriterT* writer, const void* bytes, int64_t length) {
    return length == 0 || sinkPut(writer, bytes, length);
}

/* writeFixed - a write of a few bytes */
template <size_t N> inline bool writeFixed(ObjWriterT* writer, const unsigned char* bytes) {
    return sinkPut(writer, bytes, int64_t(N));
}

bool writeByte(ObjWriterT* writer, uint32_t value) {
    unsigned char byte = value != 0 ? 1 : 0;
    return writeFixed<1>(writer, &byte);
}

bool writeWord(ObjWriterT* writer, uint32_t value) {
    unsigned char bytes[4];
    put32(bytes, value);
    return writeFixed<4>(writer, bytes);
}

bool writeTagAndNumber(ObjWriterT* writer, uint32_t tag, uint32_t number) {
    unsigned char bytes[5];
    bytes[0] = static_cast<unsigned char>(tag);
    put32(bytes + 1, number);
    return writeFixed<5>(writer, bytes);
}

bool writeString(ObjWriterT* writer, const char* text) {
    if (text == nullptr)
        return writeWord(writer, 0);
    size_t size = std::strlen(text) + 1;
    if (size > INT32_MAX)
        return false;
    return writeWord(writer, uint32_t(size)) && writeBytes(writer, text, int64_t(size));
}

bool writeStanza(ObjWriterT* writer, const StnzT* stanza) {
    if (stanza == nullptr)
        return writeByte(writer, 0);
    const StnzT* record = stanza;
    if (!writeByte(writer, 1))
        return false;
    bool ok;
    if (record->category != nullptr) {
        size_t categoryLength = std::strlen(record->category);
        size_t titleLength = record->title != nullptr ? std::strlen(record->title) : 0;
        size_t size = categoryLength + 1 + titleLength + 1;
        if (size > INT32_MAX)
            return false;
        char* text = static_cast<char*>(MemAllocateFromPool(int64_t(size), MemGetDefaultPoolId()));
        if (text == nullptr)
            return false;
        std::memcpy(text, record->category, categoryLength);
        text[categoryLength] = ':';
        if (titleLength != 0)
            std::memcpy(text + categoryLength + 1, record->title, titleLength);
        ok = writeString(writer, text);
        MemFree(&text);
    } else {
        ok = writeString(writer, record->title);
    }
    if (!ok || !writeWord(writer, uint32_t(record->keyCount)) ||
        !writeWord(writer, uint32_t(record->keyCapacity)))
        return false;
    for (int32_t k = 0; k < record->keyCount; ++k) {
        const StnzKeyT* key = record->keys[k];
        if (key == nullptr)
            return false;
        if (!writeString(writer, key->keyword) || !writeWord(writer, uint32_t(key->valueCount)) ||
            !writeWord(writer, uint32_t(key->valueCapacity)))
            return false;
        for (int32_t v = 0; v < key->valueCount; ++v)
            if (!writeString(writer, key->values[v]))
                return false;
    }
    return true;
}

inline bool writeField(ObjWriterT* writer, const ObjFieldT& field, const char* body) {
    const char* at = body + field.offset;
    switch (field.type) {
    case OBJ_FIELD_BOOLEAN:
        return writeByte(writer, uint32_t(*reinterpret_cast<const int32_t*>(at)));
    case OBJ_FIELD_INTEGER:
        return writeWord(writer, uint32_t(*reinterpret_cast<const int32_t*>(at)));
    case OBJ_FIELD_POINTER:
        return writeWord(writer, uint32_t(reinterpret_cast<uintptr_t>(*reinterpret_cast<void* const*>(at))));
    case OBJ_FIELD_STRING:
        return writeString(writer, *reinterpret_cast<char* const*>(at));
    case OBJ_FIELD_OBJECT:
        if (field.local && !writer->local)
            return writeByte(writer, OBJ_TAG_NULL);
        return writeReference(writer, *reinterpret_cast<void* const*>(at));
    case OBJ_FIELD_STANZA:
        return writeStanza(writer, *reinterpret_cast<StnzT* const*>(at));
    case OBJ_FIELD_DATA: {
        const auto* data = reinterpret_cast<const ObjDataT*>(at);
        if (data->size < 0 || (data->size > 0 && data->data == nullptr))
            return false;
        return writeWord(writer, uint32_t(data->size)) && writeBytes(writer, data->data, data->size);
    }
    case OBJ_FIELD_INLINE:
        return writeWord(writer, uint32_t(field.inlineSize)) && writeBytes(writer, at, field.inlineSize);
    case OBJ_FIELD_VIEW: {
        const auto* view = reinterpret_cast<const ObjViewInfoT*>(at);
        return writeWord(writer, uint32_t(view->value)) && writeString(writer, view->text) &&
               writeStanza(writer, view->stanza);
    }
    case OBJ_FIELD_INT64: {
        uint64_t value;
        std::memcpy(&value, at, sizeof value);
        unsigned char bytes[8];
        put32(bytes, uint32_t(value));
        put32(bytes + 4, uint32_t(value >> 32));
        return writeFixed<8>(writer, bytes);
    }
    case OBJ_FIELD_UNIQUE:
        return writeFixed<32>(writer, reinterpret_cast<const unsigned char*>(at));
    default: /* refused by firstUntransferable before any field is written */
        return false;
    }
}

/* firstUntransferable - the first field that no stream can carry (an l link or a field of
 * type 0), or -1. Checked before any field is walked: a LISTNODE given directly would
 * otherwise be followed down its whole chain of next nodes before its l field is met. */
int32_t firstUntransferable(const ObjDbDataT& db) {
    for (int32_t i = 0; i < db.fieldCount; ++i)
        if (db.fields[i].type == OBJ_FIELD_BACKLINK || db.fields[i].type == OBJ_FIELD_END)
            return i;
    return -1;
}

/* fixedFieldBytes - the encoded size of the fields when each has a size of its own (no
 * string, reference, stanza, data block or view), or -1 */
int64_t fixedFieldBytes(const ObjDbDataT& db) {
    int64_t total = 0;
    for (int32_t i = 0; i < db.fieldCount; ++i) {
        switch (db.fields[i].type) {
        case OBJ_FIELD_BOOLEAN:
            total += 1;
            break;
        case OBJ_FIELD_INTEGER:
        case OBJ_FIELD_POINTER:
            total += 4;
            break;
        case OBJ_FIELD_INT64:
            total += 8;
            break;
        case OBJ_FIELD_UNIQUE:
            total += 32;
            break;
        case OBJ_FIELD_INLINE:
            total += 4 + int64_t(db.fields[i].inlineSize);
            break;
        default:
            return -1;
        }
    }
    return total;
}

/* copyHead - a body head (8 bytes at least) copied by two overlapping fixed-size moves
 * where it is short, as nearly all are; never a byte past its end */
inline void copyHead(unsigned char* out, const unsigned char* head, size_t size) {
    if (size >= 8 && size <= 16) {
        std::memcpy(out, head, 8);
        std::memcpy(out + size - 8, head + size - 8, 8);
    } else if (size > 16 && size <= 32) {
        std::memcpy(out, head, 16);
        std::memcpy(out + size - 16, head + size - 16, 16);
    } else {
        std::memcpy(out, head, size);
    }
}

/* putFixedFields - the fields of a kind of fixed-size fields, encoded as writeField does */
inline unsigned char* putFixedFields(unsigned char* out, const ObjDbDataT& db, const char* body) {
    for (int32_t i = 0; i < db.fieldCount; ++i) {
        const ObjFieldT& field = db.fields[i];
        const char* at = body + field.offset;
        switch (field.type) {
        case OBJ_FIELD_BOOLEAN:
            *out++ = *reinterpret_cast<const int32_t*>(at) != 0 ? 1 : 0;
            break;
        case OBJ_FIELD_INTEGER:
            put32(out, uint32_t(*reinterpret_cast<const int32_t*>(at)));
            out += 4;
            break;
        case OBJ_FIELD_POINTER:
            put32(out, uint32_t(reinterpret_cast<uintptr_t>(*reinterpret_cast<void* const*>(at))));
            out += 4;
            break;
        case OBJ_FIELD_INT64: {
            uint64_t value;
            std::memcpy(&value, at, sizeof value);
            put32(out, uint32_t(value));
            put32(out + 4, uint32_t(value >> 32));
            out += 8;
            break;
        }
        case OBJ_FIELD_UNIQUE:
            std::memcpy(out, at, 32);
            out += 32;
            break;
        default: /* OBJ_FIELD_INLINE: fixedFieldBytes admits nothing else */
            put32(out, uint32_t(field.inlineSize));
            std::memcpy(out + 4, at, size_t(field.inlineSize));
            out += 4 + field.inlineSize;
            break;
        }
    }
    return out;
}

/* learnKind - what the state keeps of a kind: whether it can be written, and the head of
 * its bodies (magic, format size word, format) when the format is short (all real ones) */
void learnKind(WriteState* state, const ObjTemplateT* kind, uint32_t magic) {
    state->kind = kind;
    state->untransferable = firstUntransferable(kind->db);
    state->headCached = false;
    state->fixedBytes = state->untransferable < 0 ? fixedFieldBytes(kind->db) : -1;
    const char* format = kind->db.format;
    size_t size = format != nullptr ? std::strlen(format) + 1 : 0;
    if (size + 8 <= sizeof state->head) {
        put32(state->head, magic);
        put32(state->head + 4, uint32_t(size));
        if (size != 0)
            std::memcpy(state->head + 8, format, size);
        state->headSize = uint32_t(size + 8);
        state->headCached = true;
    }
}

/* writeSimpleBody - magic, the format and every field in format order */
bool writeSimpleBody(ObjWriterT* writer, void* object, uint32_t magic) {
    const ObjTemplateT* kind = ObjHeaderOf(object)->objTemplate;
    const ObjDbDataT& db = kind->db;
    WriteState* state = writeState(writer);
    if (state->kind != kind)
        learnKind(state, kind, magic);
    if (state->untransferable >= 0) {
        if (db.fields[state->untransferable].type == OBJ_FIELD_BACKLINK)
            ModuleTrace(2, 1, TRACE_ALWAYS, "Invalid component: BackwardLink");
        else
            ModuleTrace(3, 1, TRACE_ALWAYS, "Invalid component");
        ProcCrash(0);
        return false;
    }
    if (state->headCached) {
        if (!writeBytes(writer, state->head, state->headSize))
            return false;
    } else if (!writeWord(writer, magic) || !writeString(writer, db.format)) {
        return false;
    }
    const char* body = static_cast<const char*>(object);
    for (int32_t i = 0; i < db.fieldCount; ++i)
        if (!writeField(writer, db.fields[i], body))
            return false;
    return true;
}

/* uniformItem - whether an item can go by writeUniformItems: intact, of one owner and of
 * the kind the state knows */
inline bool uniformItem(const void* item, const WriteState* state) {
    if (item == nullptr)
        return false;
    const ObjHeaderT* header = ObjHeaderOf(item);
    return header->objTemplate == state->kind && header->refCount == 1 && OBJ_MAGIC_IS_VALID(header->magic) &&
           header->endMagic != nullptr && *header->endMagic == header->magic;
}

/* prefetchAhead - asks for the memory some nodes further along a walk that has just stepped
 * from one node to the next. Nodes made one after the other (with their items) lie at a
 * steady distance in memory, in either direction, so the step seen now predicts where the
 * walk will be; a prefetch is only a hint and never faults, so a chain laid out otherwise
 * costs a wasted request, nothing more. */
inline void prefetchAhead(const ListNodeO* from, const ListNodeO* to) {
    constexpr intptr_t kSteps = 12;
    const intptr_t step = reinterpret_cast<intptr_t>(to) - reinterpret_cast<intptr_t>(from);
    if (step > -1024 && step < 1024) {
        /* Addresses are reckoned as integers: the place asked for may lie outside any object. */
        const intptr_t ahead = reinterpret_cast<intptr_t>(to) + kSteps * step;
        const intptr_t line = step > 0 ? 64 : -64;
        __builtin_prefetch(reinterpret_cast<const void*>(ahead));
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + line));
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + 2 * line));
    }
}

/* writeUniformItems - every item of a list whose items are all single-owner objects of one
 * kind of fixed-size fields, into a memory sink. Each such item has the same encoded size,
 * so an item's place in the stream follows from its index alone: the chain is walked from
 * both ends at once, two independent chains of loads instead of one, which is what a walk
 * over many small objects waits on. The walk checks the links as the general loop relies
 * on them (the chain from first holds exactly count nodes; each node walked back from last
 * is the next of the one before it). False, with nothing committed, when any check fails:
 * the general loop then writes the items (and meets the same fault). */
bool writeUniformItems(ObjWriterT* writer, ListO* list) {
    constexpr int32_t kFewest = 16; /* below this the general loop is as fast */
    WriteState* state = writeState(writer);
    /* Items go to their places before every item is checked, so the sink must have a known
     * end: memory of unknown size holds the stream and no more, and the stream may prove
     * shorter than its ends suggest. */
    auto* sink = static_cast<MemorySink*>(writer->sink);
    if (writer->write != memoryWrite || sink->capacity < 0 || list->count < kFewest ||
        list->first == nullptr || list->last == nullptr || list->last->next != nullptr)
        return false;
    void* first = list->first->item;
    if (first == nullptr || ObjHeaderOf(first)->refCount != 1)
        return false;
    const ObjHeaderT* header = ObjHeaderOf(first);
    if (!OBJ_MAGIC_IS_VALID(header->magic) || header->endMagic == nullptr ||
        *header->endMagic != header->magic)
        return false;
    if (state->kind != header->objTemplate)
        learnKind(state, header->objTemplate, header->magic);
    if (state->fixedBytes < 0 || !state->headCached)
        return false;
    const int64_t each = 1 + int64_t(state->headSize) + state->fixedBytes;
    if (each > sink->capacity - sink->used || int64_t(list->count) > (sink->capacity - sink->used) / each)
        return false; /* the general path meets the end and fails there */
    const int64_t total = each * int64_t(list->count);
    unsigned char* out = sink->base + sink->used;
    const ObjDbDataT& db = state->kind->db;
    const unsigned char* head = state->head;
    const size_t headSize = state->headSize;
    /* One integer field, the commonest list of all, is written without the field loop. */
    const bool oneInteger = db.fieldCount == 1 && db.fields[0].type == OBJ_FIELD_INTEGER;
    const int32_t integerOffset = oneInteger ? db.fields[0].offset : 0;
    auto put = [&](int64_t index, const void* item) {
        unsigned char* at = out + index * each;
        *at = OBJ_TAG_SINGLE;
        copyHead(at + 1, head, headSize);
        const char* body = static_cast<const char*>(item);
        if (oneInteger)
            put32(at + 1 + headSize, uint32_t(*reinterpret_cast<const int32_t*>(body + integerOffset)));
        else
            putFixedFields(at + 1 + headSize, db, body);
    };
    /* Items [0, front) are written from the head, (back, count) from the tail; forward is
     * the node of index front, backward the node of index back + 1. */
    int64_t front = 0;
    int64_t back = int64_t(list->count) - 1;
    const ListNodeO* forward = list->first;
    const ListNodeO* backward = list->last;
    if (!uniformItem(backward->item, state))
        return false;
    put(back--, backward->item);
    for (;;) {
        if (!uniformItem(forward->item, state))
            return false;
        put(front++, forward->item);
        if (front > back) {
            if (forward->next != backward)
                return false; /* the walks do not meet: the count or the links are wrong */
            break;
        }
        const ListNodeO* next = forward->next;
        if (next == nullptr)
            return false;
        prefetchAhead(forward, next);
        forward = next;
        const ListNodeO* previous = backward->previous;
        if (previous == nullptr)
            return false;
        prefetchAhead(backward, previous);
        if (previous->next != backward || !uniformItem(previous->item, state))
            return false;
        backward = previous;
        put(back--, backward->item);
        if (front > back) {
            if (forward != backward)
                return false;
            break;
        }
    }
    sink->used += total;
    writer->written += total;
    return true;
}

bool writeListBody(ObjWriterT* writer, ListO* list) {
    bool ok = writeWord(writer, list->itemKind) && writeWord(writer, uint32_t(list->count)) &&
              writeReference(writer, list->cookie);
    if (ok && writeUniformItems(writer, list)) {
        ok = writeWord(writer, LIST_MAGIC);
        ModuleTrace(4, 0, TRACE_LIBVERBOSE, "%s = ObjSerializeList(%p, %p) %ld", ok ? "TRUE" : "FALSE",
                    static_cast<void*>(list), static_cast<void*>(writer), long(list->count));
        return ok;
    }
    int32_t written = 0;
    for (ListNodeO* node = list->first; ok && node != nullptr; node = node->next) {
        ok = written < list->count && writeReference(writer, node->item);
        ++written;
    }
    /* A chain that disagrees with the count would make the reader misparse the rest. */
    ok = ok && written == list->count && writeWord(writer, LIST_MAGIC);
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "%s = ObjSerializeList(%p, %p) %ld", ok ? "TRUE" : "FALSE",
                static_cast<void*>(list), static_cast<void*>(writer), long(list->count));
    return ok;
}

bool writeNodeList(ObjWriterT* writer, TreeNodeO* node) {
    for (; node != nullptr; node = node->next) {
        unsigned char head[2] = {1, static_cast<unsigned char>(node->open != 0 ? 1 : 0)};
        if (!writeFixed<2>(writer, head) || !writeReference(writer, node->object) ||
            !writeNodeList(writer, node->firstChild))
            return false;
    }
    return writeByte(writer, 0);
}

bool writeTreeBody(ObjWriterT* writer, TreeO* tree) {
    return writeReference(writer, tree->cookie) && writeNodeList(writer, tree->first) &&
           writeWord(writer, TREE_MAGIC);
}

bool writeBody(ObjWriterT* writer, void* object, uint32_t magic) {
    if (magic == LIST_MAGIC)
        return writeWord(writer, magic) && writeListBody(writer, static_cast<ListO*>(object));
    if (magic == TREE_MAGIC)
        return writeWord(writer, magic) && writeTreeBody(writer, static_cast<TreeO*>(object));
    return writeSimpleBody(writer, object, magic);
}

/* numberFor - the sequence number of a shared object already written, or 0. */
uint32_t numberFor(ObjWriterT* writer, const void* object) {
    auto* map = writeState(writer)->addresses;
    if (map == nullptr)
        return 0;
    auto found = map->find(object);
    return found == map->end() ? 0 : found->second;
}

bool recordAddress(ObjWriterT* writer, const void* object, uint32_t number) {
    try {
        AddressMap*& map = writeState(writer)->addresses;
        if (map == nullptr)
            map = new AddressMap;
        map->emplace(object, number);
        return true;
    } catch (...) {
        return false;
    }
}

/* writeKnownFixed - the whole reference of a single-owner object of the kind last written,
 * when its fields all have fixed sizes and the sink is memory (or counting): one bounds
 * check and direct stores, the same bytes as the general path. False: not taken, nothing
 * written. */
bool writeKnownFixed(ObjWriterT* writer, const void* object, const ObjHeaderT* header) {
    const WriteState* state = writeState(writer);
    if (header->objTemplate != state->kind || state->fixedBytes < 0 || !state->headCached)
        return false;
    int64_t n = 1 + int64_t(state->headSize) + state->fixedBytes;
    if (writer->write == countingWrite) {
        writer->written += n;
        return true;
    }
    if (writer->write != memoryWrite)
        return false;
    auto* sink = static_cast<MemorySink*>(writer->sink);
    if (sink->capacity >= 0 && n > sink->capacity - sink->used)
        return false; /* the general path meets the same end and fails there */
    unsigned char* out = sink->base + sink->used;
    *out = OBJ_TAG_SINGLE;
    std::memcpy(out + 1, state->head, state->headSize);
    putFixedFields(out + 1 + state->headSize, state->kind->db, static_cast<const char*>(object));
    sink->used += n;
    writer->written += n;
    return true;
}

bool writeReference(ObjWriterT* writer, void* object) {
    if (object == nullptr)
        return writeByte(writer, OBJ_TAG_NULL);
    /* The checks of ObjGetMagic, made here since every object passes them; a failing one is
     * handed to ObjGetMagic for its report. */
    const ObjHeaderT* header = ObjHeaderOf(object);
    uint32_t magic = header->magic;
    if (!OBJ_MAGIC_IS_VALID(magic) || header->endMagic == nullptr || *header->endMagic != magic) {
        ObjGetMagic(object, &magic);
        ModuleTrace(5, 1, TRACE_NORMAL, "Failed to read magic from object at %p", object);
        return false;
    }
    if (header->refCount == 1) {
        if (writeKnownFixed(writer, object, header))
            return true;
        return writeByte(writer, OBJ_TAG_SINGLE) && writeBody(writer, object, magic);
    }
    uint32_t number = numberFor(writer, object);
    if (number != 0)
        return writeTagAndNumber(writer, OBJ_TAG_SHARED_AGAIN, number);
    number = ++writer->sequence;
    if (!recordAddress(writer, object, number))
        return false;
    return writeTagAndNumber(writer, OBJ_TAG_SHARED_FIRST, number) && writeBody(writer, object, magic);
}

/* ======================= Reading ======================= */

struct NumberEntry {
    void* object;
    bool complete; /* false while the object's body is being read */
};
using NumberMap = std::unordered_map<uint32_t, NumberEntry>;

/* What one top-level read keeps (reader->numbers points at it): the shared objects met, and
 * the template of the last kind rebuilt with the format it came with, so that a stream of
 * many objects of one kind looks the template up once. A template found for a (magic,
 * format) pair is the one every later lookup of that pair gives, since none is ever freed. */
struct ReadState {
    NumberMap* numbers = nullptr;
    ObjTemplateT* kind = nullptr; /* null: nothing kept */
    uint32_t magic = 0;
    uint32_t formatSize = 0;
    int64_t fixedBytes = -1; /* the kind's fields' encoded size when all are fixed and no
                                translator wants the objects, else -1 */
    char format[128];
    ~ReadState() { delete numbers; }
};

ReadState* readState(ObjReaderT* reader) {
    return static_cast<ReadState*>(reader->numbers);
}

bool readReference(ObjReaderT* reader, void** out);

/* affordable - whether the source can still hold n bytes (always, when it cannot tell). */
bool affordable(const ObjReaderT* reader, int64_t n) {
    return !reader->bounded || n <= reader->remaining;
}

/* enterLevel - one level deeper into the stream; refused beyond the bound, so that a
 * hostile stream cannot exhaust the stack. The caller leaves with --reader->depth. */
bool enterLevel(ObjReaderT* reader) {
    if (reader->depth >= OBJ_SERIAL_MAX_DEPTH) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "Stream nested deeper than %d levels", OBJ_SERIAL_MAX_DEPTH);
        return false;
    }
    ++reader->depth;
    return true;
}

/* readBytes - a read of any length; a memory source is served in place, like readFixed. */
inline bool readBytes(ObjReaderT* reader, void* bytes, int64_t length) {
    if (length == 0)
        return true;
    if (!affordable(reader, length))
        return false;
    if (reader->read == memoryRead) {
        auto** position = static_cast<const unsigned char**>(reader->source);
        std::memcpy(bytes, *position, size_t(length));
        *position += length;
    } else if (!reader->read(reader, bytes, length)) {
        return false;
    }
    if (reader->bounded)
        reader->remaining -= length;
    return true;
}

/* readFixed - a read of a few bytes; a memory source is served in place. */
template <size_t N> inline bool readFixed(ObjReaderT* reader, unsigned char* bytes) {
    if (!affordable(reader, int64_t(N)))
        return false;
    if (reader->read == memoryRead) {
        auto** position = static_cast<const unsigned char**>(reader->source);
        std::memcpy(bytes, *position, N);
        *position += N;
    } else if (!reader->read(reader, bytes, int64_t(N))) {
        return false;
    }
    if (reader->bounded)
        reader->remaining -= int64_t(N);
    return true;
}

bool readByte(ObjReaderT* reader, uint32_t* out) {
    unsigned char byte;
    if (!readFixed<1>(reader, &byte))
        return false;
    *out = byte;
    return true;
}

bool readWord(ObjReaderT* reader, uint32_t* out) {
    unsigned char bytes[4];
    if (!readFixed<4>(reader, bytes))
        return false;
    *out = get32(bytes);
    return true;
}

/* readSizedBlock - size bytes into a new pool block; a size above INT32_MAX (negative as a
 * signed word) or above what the source holds is refused before allocating. */
bool readSizedBlock(ObjReaderT* reader, uint32_t size, char** out) {
    *out = nullptr;
    if (size > INT32_MAX || !affordable(reader, size))
        return false;
    char* block = static_cast<char*>(tryAllocate(size));
    if (block == nullptr)
        return false;
    if (!readBytes(reader, block, size)) {
        MemFree(&block);
        return false;
    }
    *out = block;
    return true;
}

/* readString - the text of a string whose size word was read; it must end in its NUL. */
bool readString(ObjReaderT* reader, char** out, uint32_t size) {
    *out = nullptr;
    if (size == 0)
        return true;
    char* text;
    if (!readSizedBlock(reader, size, &text))
        return false;
    if (text[size - 1] != '\0') {
        MemFree(&text);
        return false;
    }
    *out = text;
    return true;
}

/* readString - a string: word size, then the text with its NUL; null for size 0. */
bool readString(ObjReaderT* reader, char** out) {
    *out = nullptr;
    uint32_t size;
    return readWord(reader, &size) && readString(reader, out, size);
}

/* readCounts - a count and a capacity of stanza slots, each at least minBytes long in the
 * stream. The capacity kept is the sender's, unless it is far above the count. */
bool readCounts(ObjReaderT* reader, int64_t minBytes, int32_t* count, int32_t* capacity) {
    uint32_t n, room;
    if (!readWord(reader, &n) || !readWord(reader, &room))
        return false;
    if (n > INT32_MAX || room > INT32_MAX || room < n || !affordable(reader, int64_t(n) * minBytes))
        return false;
    int32_t kept = int32_t(room) - int32_t(n) > kCapacitySlack ? int32_t(n) : int32_t(room);
    *count = int32_t(n);
    *capacity = kept < 1 ? 1 : kept;
    return true;
}

bool readKey(ObjReaderT* reader, StnzKeyT** out) {
    *out = nullptr;
    char* keyword;
    if (!readString(reader, &keyword) || keyword == nullptr)
        return false;
    int32_t count, capacity;
    if (!readCounts(reader, kMinValueBytes, &count, &capacity)) {
        MemFree(&keyword);
        return false;
    }
    auto* key = static_cast<StnzKeyT*>(
        tryAllocate(int64_t(sizeof(StnzKeyT)) + int64_t(capacity) * int64_t(sizeof(char*))));
    if (key == nullptr) {
        MemFree(&keyword);
        return false;
    }
    key->keyword = keyword;
    key->valueCapacity = capacity;
    for (int32_t v = 0; v < count; ++v) {
        if (!readString(reader, &key->values[v])) {
            StnzReleaseKey(&key);
            return false;
        }
        key->valueCount = v + 1;
    }
    *out = key;
    return true;
}

/* splitTitle - "category:title" at its first colon; no colon: only a title. */
bool splitTitle(char* text, StnzT* stanza) {
    if (text == nullptr)
        return true;
    char* colon = std::strchr(text, ':');
    if (colon == nullptr) {
        stanza->title = text;
        return true;
    }
    size_t categoryLength = size_t(colon - text);
    size_t titleSize = std::strlen(colon + 1) + 1;
    char* category =
        static_cast<char*>(MemAllocateFromPool(int64_t(categoryLength + 1), MemGetDefaultPoolId()));
    char* title = static_cast<char*>(MemAllocateFromPool(int64_t(titleSize), MemGetDefaultPoolId()));
    if (category == nullptr || title == nullptr) {
        MemFree(&category);
        MemFree(&title);
        MemFree(&text);
        return false;
    }
    std::memcpy(category, text, categoryLength);
    std::memcpy(title, colon + 1, titleSize);
    MemFree(&text);
    stanza->category = category;
    stanza->title = title;
    return true;
}

bool readStanza(ObjReaderT* reader, StnzT** out) {
    *out = nullptr;
    uint32_t present;
    if (!readByte(reader, &present))
        return false;
    if (present == 0)
        return true;
    char* text;
    if (!readString(reader, &text))
        return false;
    int32_t count, capacity;
    if (!readCounts(reader, kMinKeyBytes, &count, &capacity)) {
        MemFree(&text);
        return false;
    }
    auto* stanza =
        static_cast<StnzT*>(tryAllocate(int64_t(sizeof(StnzT)) + int64_t(capacity) * int64_t(sizeof(char*))));
    if (stanza == nullptr) {
        MemFree(&text);
        return false;
    }
    stanza->keyCapacity = capacity;
    if (!splitTitle(text, stanza)) {
        StnzRelease(&stanza);
        return false;
    }
    for (int32_t k = 0; k < count; ++k) {
        if (!readKey(reader, &stanza->keys[k])) {
            StnzRelease(&stanza);
            return false;
        }
        stanza->keyCount = k + 1;
    }
    *out = stanza;
    return true;
}

bool readField(ObjReaderT* reader, const ObjFieldT& field, char* body) {
    char* at = body + field.offset;
    uint32_t word;
    switch (field.type) {
    case OBJ_FIELD_BOOLEAN:
        if (!readByte(reader, &word))
            return false;
        *reinterpret_cast<int32_t*>(at) = word != 0 ? 1 : 0;
        return true;
    case OBJ_FIELD_INTEGER:
        if (!readWord(reader, &word))
            return false;
        *reinterpret_cast<int32_t*>(at) = int32_t(word);
        return true;
    case OBJ_FIELD_POINTER:
        /* The word was a pointer of the sender's process; nothing here may follow it. */
        return readWord(reader, &word);
    case OBJ_FIELD_STRING:
        return readString(reader, reinterpret_cast<char**>(at));
    case OBJ_FIELD_OBJECT:
        return readReference(reader, reinterpret_cast<void**>(at));
    case OBJ_FIELD_STANZA:
        return readStanza(reader, reinterpret_cast<StnzT**>(at));
    case OBJ_FIELD_DATA: {
        auto* data = reinterpret_cast<ObjDataT*>(at);
        if (!readWord(reader, &word))
            return false;
        if (word == 0)
            return true;
        char* block;
        if (!readSizedBlock(reader, word, &block))
            return false;
        data->size = int32_t(word);
        data->data = block;
        return true;
    }
    case OBJ_FIELD_INLINE:
        if (!readWord(reader, &word) || word != uint32_t(field.inlineSize))
            return false;
        return readBytes(reader, at, word);
    case OBJ_FIELD_VIEW: {
        auto* view = reinterpret_cast<ObjViewInfoT*>(at);
        if (!readWord(reader, &word))
            return false;
        view->value = int32_t(word);
        return readString(reader, &view->text) && readStanza(reader, &view->stanza);
    }
    case OBJ_FIELD_INT64: {
        unsigned char bytes[8];
        if (!readFixed<8>(reader, bytes))
            return false;
        uint64_t value = uint64_t(get32(bytes)) | uint64_t(get32(bytes + 4)) << 32;
        std::memcpy(at, &value, sizeof value);
        return true;
    }
    case OBJ_FIELD_UNIQUE:
        return readFixed<32>(reader, reinterpret_cast<unsigned char*>(at));
    default: /* refused by readFields before any field is read */
        return false;
    }
}

/* failedField - the report of a field that could not be read. */
bool failedField(uint32_t magic, int32_t index, int32_t type) {
    ModuleTrace(13, 1, TRACE_ALWAYS, "Failed to reconstruct simple object %lx %ld field %ld type %ld",
                static_cast<unsigned long>(magic), long(magic), long(index), long(type));
    return false;
}

/* readFields - every field in format order; a kind with an l field or a field of type 0 is
 * refused before anything is read. */
bool readFields(ObjReaderT* reader, void* object, uint32_t magic) {
    const ObjDbDataT& db = ObjHeaderOf(object)->objTemplate->db;
    int32_t bad = firstUntransferable(db);
    if (bad >= 0) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "ERROR: Unknown type to reconstruct");
        return failedField(magic, bad, db.fields[bad].type);
    }
    char* body = static_cast<char*>(object);
    for (int32_t i = 0; i < db.fieldCount; ++i)
        if (!readField(reader, db.fields[i], body))
            return failedField(magic, i, db.fields[i].type);
    return true;
}

NumberMap* numberMap(ObjReaderT* reader) {
    return readState(reader)->numbers;
}

/* enterNumber - a shared object met for the first time, not yet complete. */
bool enterNumber(ObjReaderT* reader, uint32_t number, void* object) {
    if (number == 0)
        return true;
    try {
        NumberMap*& map = readState(reader)->numbers;
        if (map == nullptr)
            map = new NumberMap;
        if (!map->emplace(number, NumberEntry{object, false}).second) {
            ModuleTrace(7, 1, TRACE_ALWAYS, "Sequence number %ld is used twice", long(number));
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

void completeNumber(ObjReaderT* reader, uint32_t number, void* object) {
    if (number == 0 || numberMap(reader) == nullptr)
        return;
    auto found = numberMap(reader)->find(number);
    if (found != numberMap(reader)->end())
        found->second = NumberEntry{object, true};
}

struct Replacement {
    void* from;
    void* to;
};

/* replaceVisitor - exchanges every reference to one object for another. */
int32_t replaceVisitor(void* argument, void** variable) {
    auto* replacement = static_cast<Replacement*>(argument);
    if (*variable != replacement->from)
        return OBJ_WALK_ENTER;
    ObjReleaseInternal(variable);
    ObjIncRefCount(replacement->to);
    *variable = replacement->to;
    return OBJ_WALK_HANDLED;
}

/* translate - hands a rebuilt object to its kind's translator. */
bool translate(ObjReaderT* reader, void** variable, uint32_t number) {
    ObjTranslatorT translator = ObjHeaderOf(*variable)->objTemplate->translator;
    if (translator == nullptr)
        return true;
    void* old = *variable;
    bool referencedInside = number != 0 && ObjHeaderOf(old)->refCount >= 2;
    int32_t result = translator(variable);
    if (result == 0 || result == 3) {
        ModuleTrace(8, 1, TRACE_ALWAYS,
                    result == 0 ? "Error translating simple object" : "Failed to translate simple object");
        ObjReleaseInternal(variable);
        return false;
    }
    if (result == 2 && *variable != old) {
        if (referencedInside) {
            Replacement replacement{old, *variable};
            ObjWalk(variable, replaceVisitor, &replacement, 0);
        }
        completeNumber(reader, number, *variable);
    }
    return true;
}

/* isLocalKind - kinds whose bodies are this process's own bookkeeping: their p fields are
 * function pointers and their data blocks raw arrays that release would follow. */
bool isLocalKind(uint32_t magic) {
    return magic == MAP_MAGIC || magic == OBJ_MAP_MAGIC;
}

/* FormatText - the sender's format string: short ones (all real ones) on the stack. */
struct FormatText {
    char local[128];
    char* heap = nullptr;
    const char* text = nullptr;
    uint32_t size = 0; /* with its NUL */
    ~FormatText() {
        if (heap != nullptr)
            MemFree(&heap);
    }
};

bool readFormat(ObjReaderT* reader, FormatText* format) {
    uint32_t size;
    if (!readWord(reader, &size))
        return false;
    if (size == 0)
        return true;
    format->size = size;
    if (size > sizeof format->local) {
        if (!readString(reader, &format->heap, size))
            return false;
        format->text = format->heap;
        return true;
    }
    if (!readBytes(reader, format->local, size) || format->local[size - 1] != '\0')
        return false;
    format->text = format->local;
    return true;
}

/* createObject - an object of the magic with the sender's format: from the template kept
 * for the last kind when magic and format are the same, else as ObjCreateInternal makes it */
bool createObject(ObjReaderT* reader, void** out, uint32_t magic, const char* format, uint32_t size) {
    if (format == nullptr)
        return false;
    ReadState* state = readState(reader);
    if (state->kind != nullptr && state->magic == magic && state->formatSize == size &&
        std::memcmp(state->format, format, size) == 0) {
        *out = ObjTemplateNewInstanceFromPool(state->kind, MemGetDefaultPoolId());
        return *out != nullptr;
    }
    if (!ObjCreateInternal(out, OBJ_SIZE_UNSPECIFIED, magic, format, nullptr, MemGetDefaultPoolId()) ||
        *out == nullptr)
        return false;
    state->kind = nullptr;
    if (size <= sizeof state->format) {
        state->kind = ObjHeaderOf(*out)->objTemplate;
        state->magic = magic;
        state->formatSize = uint32_t(size);
        std::memcpy(state->format, format, size);
        state->fixedBytes = state->kind->translator == nullptr && firstUntransferable(state->kind->db) < 0
                                ? fixedFieldBytes(state->kind->db)
                                : -1;
    }
    return true;
}

/* takeFixedFields - the fields of a kind of fixed-size fields from their encoding, as
 * readField reads them; false, with the object untouched past what it set, when an inline
 * array's size word is not the kind's */
bool takeFixedFields(const unsigned char* in, const ObjDbDataT& db, char* body) {
    for (int32_t i = 0; i < db.fieldCount; ++i) {
        const ObjFieldT& field = db.fields[i];
        char* at = body + field.offset;
        switch (field.type) {
        case OBJ_FIELD_BOOLEAN:
            *reinterpret_cast<int32_t*>(at) = *in != 0 ? 1 : 0;
            in += 1;
            break;
        case OBJ_FIELD_INTEGER:
            *reinterpret_cast<int32_t*>(at) = int32_t(get32(in));
            in += 4;
            break;
        case OBJ_FIELD_POINTER: /* a pointer of the sender's process: not followed, left null */
            in += 4;
            break;
        case OBJ_FIELD_INT64: {
            uint64_t value = uint64_t(get32(in)) | uint64_t(get32(in + 4)) << 32;
            std::memcpy(at, &value, sizeof value);
            in += 8;
            break;
        }
        case OBJ_FIELD_UNIQUE:
            std::memcpy(at, in, 32);
            in += 32;
            break;
        default: /* OBJ_FIELD_INLINE */
            if (get32(in) != uint32_t(field.inlineSize))
                return false;
            std::memcpy(at, in + 4, size_t(field.inlineSize));
            in += 4 + field.inlineSize;
            break;
        }
    }
    return true;
}

/* sameBytes - memcmp(a, b, n) == 0 for the few bytes of an object's head, without the call */
inline bool sameBytes(const unsigned char* a, const char* b, uint32_t n) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return false;
    }
    for (; i < n; ++i)
        if (a[i] != static_cast<unsigned char>(b[i]))
            return false;
    return true;
}

/* readKnownFixed - a whole single-owner reference to an object of the kind last rebuilt,
 * taken from a memory source in one step when its tag, magic and format are those of that
 * kind and its fields all have fixed sizes: the same checks and the same object as the
 * general path, without its calls per field. False, with nothing read, whenever the bytes
 * are anything else: the general path then reads them and reports what it finds. */
bool readKnownFixed(ObjReaderT* reader, void** out) {
    const ReadState* state = readState(reader);
    if (reader->read != memoryRead || state->kind == nullptr || state->fixedBytes < 0 ||
        reader->depth >= OBJ_SERIAL_MAX_DEPTH)
        return false;
    const int64_t each = 1 + 4 + 4 + int64_t(state->formatSize) + state->fixedBytes;
    if (!affordable(reader, each))
        return false;
    auto** position = static_cast<const unsigned char**>(reader->source);
    const unsigned char* in = *position;
    if (in[0] != OBJ_TAG_SINGLE || get32(in + 1) != state->magic || get32(in + 5) != state->formatSize ||
        !sameBytes(in + 9, state->format, state->formatSize))
        return false;
    void* object = ObjTemplateNewInstanceFromPool(state->kind, MemGetDefaultPoolId());
    if (object == nullptr)
        return false;
    if (!takeFixedFields(in + 9 + state->formatSize, state->kind->db, static_cast<char*>(object))) {
        ObjReleaseInternal(&object);
        return false;
    }
    *position += each;
    if (reader->bounded)
        reader->remaining -= each;
    *out = object;
    return true;
}

bool readSimpleBody(ObjReaderT* reader, void** out, uint32_t magic, uint32_t number) {
    FormatText format;
    if (!readFormat(reader, &format)) {
        ModuleTrace(9, 1, TRACE_ALWAYS, "Failed to get format string");
        return false;
    }
    if (isLocalKind(magic)) {
        ModuleTrace(10, 1, TRACE_ALWAYS,
                    "Refusing to reconstruct a %s: it has no meaning outside its process",
                    ObjNameFromMagic(magic));
        return false;
    }
    void* object = nullptr;
    if (!createObject(reader, &object, magic, format.text, format.size)) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Failed to create new object");
        return false;
    }
    if (number != 0) {
        if (!enterNumber(reader, number, object)) {
            ObjReleaseInternal(&object);
            return false;
        }
        ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Reconstruct a %s at %p", ObjNameFromObject(object), object);
    }
    if (!readFields(reader, object, magic)) {
        ObjReleaseInternal(&object);
        return false;
    }
    if (!translate(reader, &object, number))
        return false;
    completeNumber(reader, number, object);
    *out = object;
    return true;
}

/* listNodeTemplate - the LISTNODE template, found once (templates are never freed) */
ObjTemplateT* listNodeTemplate() {
    static ObjTemplateT* const node = [] {
        ObjTemplateT* found = nullptr;
        ObjTemplateCreateInternal(&found, int32_t(sizeof(ListNodeO)), LISTNODE_MAGIC, LISTNODE_FORMAT,
                                  nullptr);
        return found;
    }();
    return node;
}

/* readUniformItems - as many of the next items of a list (at most left) as are single-owner
 * objects of the kind last rebuilt with fixed-size fields, from a memory source: the checks
 * and the objects of readKnownFixed, each pushed as ListPushLastItem pushes it (a new node of
 * the list's pool at its end), without the calls per item. Returns how many it took; it
 * stops, with that item unread, at the first one that is anything else, and the general
 * path reads it and reports what it finds. */
uint32_t readUniformItems(ObjReaderT* reader, ListO* list, uint32_t left) {
    const ReadState* state = readState(reader);
    if (reader->read != memoryRead || state->kind == nullptr || state->fixedBytes < 0 ||
        reader->depth >= OBJ_SERIAL_MAX_DEPTH || (list->itemKind != 0 && list->itemKind != state->magic))
        return 0;
    /* A process that traces the list module's pushes sees them from the general path. */
    if (HvTraceAdmits(TRACE_LIBVERBOSE))
        return 0;
    ObjTemplateT* nodeKind = listNodeTemplate();
    if (nodeKind == nullptr)
        return 0;
    const ObjTemplateT* kind = state->kind;
    const ObjDbDataT& db = kind->db;
    const bool oneInteger = db.fieldCount == 1 && db.fields[0].type == OBJ_FIELD_INTEGER;
    const int32_t integerOffset = oneInteger ? db.fields[0].offset : 0;
    const uint32_t headSize = 1 + 4 + 4 + state->formatSize;
    const int64_t each = int64_t(headSize) + state->fixedBytes;
    unsigned char head[1 + 4 + 4 + sizeof state->format];
    head[0] = OBJ_TAG_SINGLE;
    put32(head + 1, state->magic);
    put32(head + 5, state->formatSize);
    std::memcpy(head + 9, state->format, state->formatSize);
    MemPoolId pool = MemGetDefaultPoolId();
    auto** position = static_cast<const unsigned char**>(reader->source);
    uint32_t taken = 0;
    while (taken < left && affordable(reader, each)) {
        const unsigned char* in = *position;
        if (!sameBytes(in, reinterpret_cast<const char*>(head), headSize))
            break;
        void* item = ObjTemplateNewInstanceFromPool(state->kind, pool);
        if (item == nullptr)
            break;
        bool filled = true;
        if (oneInteger)
            *reinterpret_cast<int32_t*>(static_cast<char*>(item) + integerOffset) =
                int32_t(get32(in + headSize));
        else
            filled = takeFixedFields(in + headSize, db, static_cast<char*>(item));
        auto* node =
            filled ? static_cast<ListNodeO*>(ObjTemplateNewInstanceFromPool(nodeKind, pool)) : nullptr;
        if (node == nullptr) {
            ObjReleaseInternal(&item);
            break;
        }
        node->item = item;
        node->list = list;
        node->previous = list->last;
        if (list->last != nullptr)
            list->last->next = node;
        else
            list->first = node;
        list->last = node;
        ++list->count;
        *position += each;
        if (reader->bounded)
            reader->remaining -= each;
        ++taken;
    }
    return taken;
}

bool readListBody(ObjReaderT* reader, void** out, uint32_t number) {
    uint32_t itemMagic, count;
    if (!readWord(reader, &itemMagic)) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Failed to reconstruct item magic");
        return false;
    }
    /* Every item takes at least its tag byte. */
    if (!readWord(reader, &count) || count > INT32_MAX || !affordable(reader, count)) {
        ModuleTrace(15, 1, TRACE_ALWAYS, "Failed to reconstruct item count");
        return false;
    }
    void* cookie = nullptr;
    if (!readReference(reader, &cookie)) {
        ModuleTrace(16, 1, TRACE_ALWAYS, "Failed to reconstruct list cookie");
        return false;
    }
    ListO* list = nullptr;
    if (!ListCreateFromPool(&list, itemMagic, MemGetDefaultPoolId()) || list == nullptr) {
        ObjReleaseInternal(&cookie);
        return false;
    }
    if (cookie != nullptr) {
        ListSetCookie(list, cookie);
        ObjReleaseInternal(&cookie);
    }
    bool ok = enterNumber(reader, number, list);
    for (uint32_t i = 0; ok && i < count; ++i) {
        i += readUniformItems(reader, list, count - i);
        if (i == count)
            break;
        void* item = nullptr;
        if (!readReference(reader, &item)) {
            ModuleTrace(17, 1, TRACE_ALWAYS, "Failed to reconstruct list item");
            ok = false;
        } else if (item == nullptr || !ListPushLastItemInternal(list, &item)) {
            ModuleTrace(18, 1, TRACE_ALWAYS, "Failed to push list item");
            ObjReleaseInternal(&item);
            ok = false;
        }
    }
    uint32_t end = 0;
    if (ok && (!readWord(reader, &end) || end != LIST_MAGIC)) {
        ModuleTrace(19, 1, TRACE_ALWAYS, "Failed to validate end of list (%ld, %ld)", long(end),
                    long(LIST_MAGIC));
        ok = false;
    }
    if (!ok) {
        ObjReleaseInternal(reinterpret_cast<void**>(&list));
        return false;
    }
    completeNumber(reader, number, list);
    *out = list;
    return true;
}

/* readNodeList - one sibling chain: under parent, or at the root level when it is null. */
bool readNodeList(ObjReaderT* reader, TreeO* tree, TreeNodeO* parent) {
    if (!enterLevel(reader))
        return false;
    bool ok = true;
    TreeNodeO* previous = nullptr;
    for (;;) {
        uint32_t more, open;
        if (!readByte(reader, &more)) {
            ok = false;
            break;
        }
        if (more == 0)
            break;
        void* object = nullptr;
        if (!readByte(reader, &open) || !readReference(reader, &object)) {
            ok = false;
            break;
        }
        TreeNodeO* node = nullptr;
        if (object != nullptr) {
            if (previous != nullptr)
                node = TreePushItem(&object, previous, 3);
            else if (parent != nullptr)
                node = TreePushItem(&object, parent, 0);
            else
                node = TreePushRootItem(&object, tree);
        }
        if (node == nullptr) {
            ModuleTrace(21, 1, TRACE_ALWAYS, "Failed to add tree node");
            ObjReleaseInternal(&object);
            ok = false;
            break;
        }
        node->open = open != 0 ? 1 : 0;
        if (!readNodeList(reader, tree, node)) {
            ok = false;
            break;
        }
        previous = node;
    }
    --reader->depth;
    return ok;
}

bool readTreeBody(ObjReaderT* reader, void** out, uint32_t number) {
    TreeO* tree = nullptr;
    if (!TreeCreateFromPool(&tree, MemGetDefaultPoolId()) || tree == nullptr)
        return false;
    bool ok = enterNumber(reader, number, tree);
    void* cookie = nullptr;
    ok = ok && readReference(reader, &cookie);
    if (ok && cookie != nullptr)
        TreeSetCookie(tree, cookie);
    ObjReleaseInternal(&cookie);
    ok = ok && readNodeList(reader, tree, nullptr);
    uint32_t end = 0;
    if (ok && (!readWord(reader, &end) || end != TREE_MAGIC)) {
        ModuleTrace(22, 1, TRACE_ALWAYS, "Synchronisation failure");
        ok = false;
    }
    if (!ok) {
        ObjReleaseInternal(reinterpret_cast<void**>(&tree));
        return false;
    }
    completeNumber(reader, number, tree);
    *out = tree;
    return true;
}

bool readBody(ObjReaderT* reader, void** out, uint32_t number) {
    uint32_t magic;
    if (!readWord(reader, &magic))
        return false;
    if (magic == LIST_MAGIC)
        return readListBody(reader, out, number);
    if (magic == TREE_MAGIC)
        return readTreeBody(reader, out, number);
    return readSimpleBody(reader, out, magic, number);
}

/* readBackReference - tag 3: an object already read, with one more reference. */
bool readBackReference(ObjReaderT* reader, void** out) {
    uint32_t number;
    if (!readWord(reader, &number))
        return false;
    NumberMap* map = numberMap(reader);
    auto found = map != nullptr ? map->find(number) : NumberMap::iterator{};
    if (map == nullptr || found == map->end()) {
        ModuleTrace(23, 1, TRACE_ALWAYS, "Fatal error - entry not in map");
        return false;
    }
    if (!found->second.complete) {
        ModuleTrace(24, 1, TRACE_ALWAYS, "Object %ld refers back to itself: cycles cannot be rebuilt",
                    long(number));
        return false;
    }
    if (!ObjIncRefCount(found->second.object))
        return false;
    *out = found->second.object;
    return true;
}

bool readTagged(ObjReaderT* reader, void** out) {
    uint32_t tag;
    if (!readByte(reader, &tag)) {
        ModuleTrace(25, 1, TRACE_ALWAYS, "Failed to read lead byte?");
        return false;
    }
    switch (tag) {
    case OBJ_TAG_NULL:
        return true;
    case OBJ_TAG_SINGLE:
        return readBody(reader, out, 0);
    case OBJ_TAG_SHARED_FIRST: {
        uint32_t number;
        return readWord(reader, &number) && number != 0 && readBody(reader, out, number);
    }
    case OBJ_TAG_SHARED_AGAIN:
        return readBackReference(reader, out);
    default:
        ModuleTrace(26, 1, TRACE_ALWAYS, "Impossible scenario, location type %d", int(tag));
        return false;
    }
}

bool readReference(ObjReaderT* reader, void** out) {
    *out = nullptr;
    if (readKnownFixed(reader, out))
        return true;
    if (!enterLevel(reader))
        return false;
    bool ok = readTagged(reader, out);
    --reader->depth;
    return ok;
}

/* ======================= Sinks and sources ======================= */

/* growBuffer - room for n more bytes; on failure the descriptor is left empty. */
bool growBuffer(ObjBufferDescriptorT* descriptor, int64_t n) {
    int64_t size = n + descriptor->reset + 2 * int64_t(descriptor->capacity) + 1024;
    void* fresh = size <= INT32_MAX ? tryAllocate(size) : nullptr;
    if (fresh == nullptr) {
        if (descriptor->owned)
            MemFree(&descriptor->buffer);
        descriptor->buffer = nullptr;
        descriptor->capacity = 0;
        descriptor->used = 0;
        descriptor->reset = 0;
        descriptor->owned = 0;
        return false;
    }
    if (descriptor->used > 0)
        std::memcpy(fresh, descriptor->buffer, size_t(descriptor->used));
    if (descriptor->owned)
        MemFree(&descriptor->buffer);
    descriptor->buffer = fresh;
    descriptor->capacity = int32_t(size);
    descriptor->owned = 1;
    return true;
}

bool bufferAppend(ObjBufferDescriptorT* descriptor, const void* bytes, int64_t n) {
    if (n > int64_t(descriptor->capacity) - descriptor->used && !growBuffer(descriptor, n))
        return false;
    std::memcpy(static_cast<char*>(descriptor->buffer) + descriptor->used, bytes, size_t(n));
    descriptor->used += int32_t(n);
    return true;
}

int32_t bufferWrite(ObjWriterT* writer, const void* bytes, int64_t length) {
    return bufferAppend(static_cast<ObjBufferDescriptorT*>(writer->sink), bytes, length) ? 1 : 0;
}

/* serializeWith - one top-level write through a sink; the bytes written, or -1. */
int64_t serializeWith(void* object, ObjWriteFunctionT write, void* sink, int32_t local) {
    ObjWriterT writer{};
    writer.write = write;
    writer.sink = sink;
    writer.local = local;
    return ObjSerialize(object, &writer) ? writer.written : -1;
}

/* reconstructFrom - one top-level read of memory; the bytes consumed, or -1. */
int64_t reconstructFrom(void** variable, const void* buffer, int64_t size) {
    const unsigned char* position = static_cast<const unsigned char*>(buffer);
    ObjReaderT reader{};
    reader.read = memoryRead;
    reader.source = &position;
    reader.bounded = size >= 0 ? 1 : 0;
    reader.remaining = size;
    if (!ObjReconstruct(variable, &reader)) {
        ModuleTrace(27, 4, TRACE_ALWAYS, "ObjReconstruct failed");
        return -1;
    }
    return position - static_cast<const unsigned char*>(buffer);
}

int64_t serializedSize(void* object, int32_t local) {
    int64_t size = serializeWith(object, countingWrite, nullptr, local);
    if (size < 0 || size > INT32_MAX) {
        ModuleTrace(28, 1, TRACE_ALWAYS, "Failed to get serialized size of object at %p", object);
        return -1;
    }
    return size;
}

/* appendStream - the stream of one object at the end of a described buffer. */
int64_t appendStream(void* object, ObjBufferDescriptorT* descriptor) {
    return serializeWith(object, bufferWrite, descriptor, 0);
}

void fillLengthWord(ObjBufferDescriptorT* descriptor, int32_t position) {
    put32(static_cast<unsigned char*>(descriptor->buffer) + position, uint32_t(descriptor->used - position));
}

} // namespace

extern "C" {

/* ---- The two recursive steps ---- */

int32_t ObjSerialize(void* object, ObjWriterT* writer) {
    if (writer == nullptr || writer->write == nullptr)
        return 0;
    bool top = writer->depth == 0;
    WriteState state;
    if (top) {
        writer->sequence = 0;
        writer->addresses = &state;
    }
    ++writer->depth;
    bool ok = writeReference(writer, object);
    --writer->depth;
    if (top)
        writer->addresses = nullptr;
    return ok ? 1 : 0;
}

int32_t ObjReconstruct(void** variable, ObjReaderT* reader) {
    if (variable == nullptr || reader == nullptr || reader->read == nullptr)
        return 0;
    bool top = reader->depth == 0;
    ReadState state;
    if (top)
        reader->numbers = &state;
    void* object = nullptr;
    bool ok = readReference(reader, &object);
    if (top)
        reader->numbers = nullptr;
    *variable = ok ? object : nullptr;
    return ok ? 1 : 0;
}

int32_t ObjMapAddressLocate(const void* entry, const void* other) {
    auto a = reinterpret_cast<uintptr_t>(static_cast<const ObjAddressEntryT*>(entry)->object);
    auto b = reinterpret_cast<uintptr_t>(static_cast<const ObjAddressEntryT*>(other)->object);
    return a < b ? -1 : a > b ? 1 : 0;
}

int32_t ObjMapAddressFind(const void* key, const void* entry) {
    auto a = reinterpret_cast<uintptr_t>(key);
    auto b = reinterpret_cast<uintptr_t>(static_cast<const ObjAddressEntryT*>(entry)->object);
    return a < b ? -1 : a > b ? 1 : 0;
}

/* ---- Memory ---- */

int32_t ObjSerializeToMemory(void* object, void* buffer, int32_t* size) {
    ModuleTrace(29, 0, TRACE_LIBVERBOSE, "ObjSerializeToMemory(%p, %p, %p)", object, buffer,
                static_cast<void*>(size));
    if (buffer == nullptr)
        return 0;
    MemorySink sink{static_cast<unsigned char*>(buffer), -1, 0};
    int64_t written = serializeWith(object, memoryWrite, &sink, 0);
    if (written < 0 || written > INT32_MAX)
        return 0;
    if (size != nullptr)
        *size = int32_t(written);
    return 1;
}

int32_t ObjSerializeToMemorySized(void* object, void* buffer, int32_t size) {
    ModuleTrace(30, 0, TRACE_LIBVERBOSE, "ObjSerializeToMemorySized(%p, %p, %ld)", object, buffer,
                long(size));
    if (buffer == nullptr || size <= 0)
        return -1;
    MemorySink sink{static_cast<unsigned char*>(buffer), size, 0};
    return int32_t(serializeWith(object, memoryWrite, &sink, 0));
}

int32_t ObjSerializeLocal(void* object, void* buffer, int32_t* size) {
    ModuleTrace(31, 0, TRACE_LIBVERBOSE, "ObjSerializeLocal(%p, %p, %p)", object, buffer,
                static_cast<void*>(size));
    if (buffer == nullptr || size == nullptr || *size < 0)
        return 0;
    MemorySink sink{static_cast<unsigned char*>(buffer), *size, 0};
    int64_t written = serializeWith(object, memoryWrite, &sink, 1);
    if (written < 0)
        return 0;
    *size = int32_t(written);
    return 1;
}

int32_t ObjSerializedSize(void* object) {
    return int32_t(serializedSize(object, 0));
}

int32_t ObjSerializedSizeLocal(void* object) {
    return int32_t(serializedSize(object, 1));
}

int32_t ObjReconstructFromMemory(void** variable, const void* buffer) {
    if (variable == nullptr || buffer == nullptr)
        return 0;
    return reconstructFrom(variable, buffer, -1) >= 0 ? 1 : 0;
}

int32_t ObjReconstructFromMemorySized(void** variable, const void* buffer, int32_t size) {
    if (variable == nullptr || buffer == nullptr || size < 1)
        return -1;
    return int32_t(reconstructFrom(variable, buffer, size));
}

int32_t ObjReconstructObjectFromMemory(void** variable, const void* buffer, int32_t size, uint32_t magic) {
    if (variable == nullptr || buffer == nullptr || size < 1)
        return 0;
    *variable = nullptr;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    if (bytes[0] != OBJ_TAG_SINGLE) {
        ModuleTrace(32, 1, TRACE_ALWAYS, "Not full object");
        return 0;
    }
    if (size < 5 || get32(bytes + 1) != magic) {
        ModuleTrace(33, 1, TRACE_ALWAYS, "Wrong type");
        return 0;
    }
    return reconstructFrom(variable, buffer, size) >= 0 ? 1 : 0;
}

/* ---- Buffers ---- */

int32_t ObjBufferDescriptorCreate(ObjBufferDescriptorT** out, void* buffer, int32_t capacity, int32_t used) {
    if (out == nullptr)
        return 0;
    /* A descriptor is trusted by every later append: refuse one that already lies. */
    if (capacity < 0 || used < 0 || used > capacity || (buffer == nullptr && capacity > 0))
        return 0;
    auto* descriptor = static_cast<ObjBufferDescriptorT*>(
        MemAllocateFromPool(sizeof(ObjBufferDescriptorT), MemGetDefaultPoolId()));
    if (descriptor == nullptr)
        return 0;
    descriptor->buffer = buffer;
    descriptor->capacity = capacity;
    descriptor->used = used;
    descriptor->reset = used;
    descriptor->owned = 0;
    *out = descriptor;
    return 1;
}

int32_t ObjBufferDescriptorGetBuffer(void** buffer, int32_t* used, const ObjBufferDescriptorT* descriptor) {
    if (descriptor == nullptr)
        return 0;
    if (buffer != nullptr)
        *buffer = descriptor->buffer;
    if (used != nullptr)
        *used = descriptor->used;
    return 1;
}

int32_t ObjBufferDescriptorReset(ObjBufferDescriptorT* descriptor) {
    if (descriptor == nullptr)
        return 0;
    descriptor->used = descriptor->reset;
    return 1;
}

int32_t ObjBufferDescriptorFree(ObjBufferDescriptorT** descriptor) {
    if (descriptor == nullptr || *descriptor == nullptr)
        return 0;
    if ((*descriptor)->owned)
        MemFree(&(*descriptor)->buffer);
    MemFree(descriptor);
    return 1;
}

int32_t ObjSerializeToBuffer(void* object, int32_t type, ObjBufferDescriptorT* descriptor) {
    if (descriptor == nullptr)
        return 0;
    int32_t position = descriptor->used;
    unsigned char head[OBJ_BUFFER_HEAD_SIZE];
    put32(head, 0);
    put32(head + 4, uint32_t(type));
    if (!bufferAppend(descriptor, head, sizeof head) || appendStream(object, descriptor) < 0)
        return 0;
    fillLengthWord(descriptor, position);
    return 1;
}

int32_t ObjSerializeToBufferCustomHead(void* object, ObjBufferDescriptorT* descriptor, int32_t headLength,
                                       const void* head, int32_t withLength) {
    if (object == nullptr || descriptor == nullptr || (head != nullptr && headLength <= 0) ||
        (head == nullptr && headLength != 0)) {
        ModuleTrace(34, 1, TRACE_ALWAYS, "ObjSerializeToBufferCustomHead() - bad params (%p, %p, %ld, %p) ",
                    object, static_cast<void*>(descriptor), long(headLength), head);
        ProcCrash(0);
        return 0;
    }
    int32_t position = descriptor->used;
    unsigned char lengthWord[4] = {0, 0, 0, 0};
    if ((withLength == 1 && !bufferAppend(descriptor, lengthWord, 4)) ||
        (headLength > 0 && !bufferAppend(descriptor, head, headLength))) {
        ModuleTrace(35, 1, TRACE_ALWAYS, "Failed to write custom header of %ld bytes to buffer",
                    long(headLength));
        ProcCrash(0);
        return 0;
    }
    if (appendStream(object, descriptor) < 0) {
        ModuleTrace(36, 1, TRACE_ALWAYS, "Failed to serialize object after custom header");
        ProcCrash(0);
        return 0;
    }
    if (withLength == 1)
        fillLengthWord(descriptor, position);
    return 1;
}

int32_t ObjSerializeToBufferNoHead(int32_t* size, void* object, ObjBufferDescriptorT* descriptor) {
    if (descriptor == nullptr)
        return 0;
    int64_t written = appendStream(object, descriptor);
    if (written < 0)
        return 0;
    if (size != nullptr)
        *size = int32_t(written);
    return 1;
}

int32_t ObjBufferInsertBytes(int32_t length, const void* bytes, ObjBufferDescriptorT* descriptor) {
    if (length < 1 || bytes == nullptr || descriptor == nullptr) {
        ModuleTrace(37, 1, TRACE_ALWAYS, "ObjBufferInsertBytes() - bad params (%ld, %p, %p)", long(length),
                    bytes, static_cast<void*>(descriptor));
        ProcCrash(0);
        return 0;
    }
    if (!bufferAppend(descriptor, bytes, length)) {
        ModuleTrace(38, 1, TRACE_ALWAYS, "ObjBufferInsertBytes() - failed to write to buffer");
        return 0;
    }
    return 1;
}

int32_t ObjBufferAnalyze(const void* buffer, int32_t* length, int32_t* type) {
    if (buffer == nullptr)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    if (length != nullptr)
        *length = int32_t(get32(bytes)) - OBJ_BUFFER_HEAD_SIZE;
    if (type != nullptr)
        *type = int32_t(get32(bytes + 4));
    return 1;
}

int32_t ObjBufferSerializedObjectSize(const void* buffer) {
    if (buffer == nullptr)
        return -1;
    return int32_t(get32(static_cast<const unsigned char*>(buffer))) - OBJ_BUFFER_HEAD_SIZE;
}

int32_t ObjBufferMsgType(const void* buffer) {
    if (buffer == nullptr)
        return -1;
    return int32_t(get32(static_cast<const unsigned char*>(buffer) + 4));
}

} // extern "C"

/* ---- Streams and files: one object stream, no head ---- */

namespace {

/* streamWrite - one stream call for the whole length; a short write fails */
int32_t streamWrite(ObjWriterT* writer, const void* bytes, int64_t length) {
    if (length == 0)
        return 1;
    auto* stream = static_cast<FILE*>(writer->sink);
    return fwrite(bytes, 1, size_t(length), stream) == size_t(length) ? 1 : 0;
}

/* streamRead - one stream call for the whole length; a short read fails (the reader keeps
   its own count of what remains) */
int32_t streamRead(ObjReaderT* reader, void* bytes, int64_t length) {
    if (length == 0)
        return 1;
    auto* stream = static_cast<FILE*>(reader->source);
    return fread(bytes, 1, size_t(length), stream) == size_t(length) ? 1 : 0;
}

int32_t serializeToStream(void* object, FILE* stream) {
    if (serializeWith(object, streamWrite, stream, 0) < 0)
        return 0;
    return fflush(stream) == 0 ? 1 : 0;
}

/* reconstructFromStream - reads one object. A regular file bounds the read by what is left
   in it, so sizes in a damaged file are refused before anything is allocated. */
int32_t reconstructFromStream(void** variable, FILE* stream) {
    ObjReaderT reader{};
    reader.read = streamRead;
    reader.source = stream;
    struct stat status;
    long position = ftell(stream);
    if (fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode) && position >= 0) {
        reader.bounded = 1;
        reader.remaining = int64_t(status.st_size) - position;
        if (reader.remaining < 0)
            reader.remaining = 0;
    }
    if (!ObjReconstruct(variable, &reader)) {
        ModuleTrace(39, 4, TRACE_ALWAYS, "ObjReconstruct failed");
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

int32_t ObjSerializeToFP(void* object, FILE* stream) {
    if (stream == nullptr) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "Invalid argument");
        return 0;
    }
    return serializeToStream(object, stream);
}

int32_t ObjSerializeToFile(void* object, const char* path) {
    FILE* stream = nullptr;
    if (path == nullptr || !FileSysFOpen(&stream, path, FILE_MODE_WRITE | FILE_MODE_BINARY)) {
        ModuleTrace(41, 1, TRACE_ALWAYS, "Failed to open %s", path ? path : "(null)");
        return 0;
    }
    int32_t ok = serializeToStream(object, stream);
    if (!FileSysFClose(&stream))
        ok = 0;
    return ok;
}

int32_t ObjSerializeToTempFile(char** path, int32_t number, void* object) {
    if (path == nullptr)
        return 0;
    *path = nullptr;
    char* unique = nullptr;
    if (!FileTmpCreateUniquePath(&unique, number)) {
        ModuleTrace(42, 1, TRACE_ALWAYS, "Failed to create unique path");
        return 0;
    }
    if (!ObjSerializeToFile(object, unique)) {
        ModuleTrace(43, 1, TRACE_ALWAYS, "Failed to serialize to file");
        FileDelete(unique);
        MemFree(&unique);
        return 0;
    }
    *path = unique;
    return 1;
}

int32_t ObjReconstructFromFP(void** variable, FILE* stream) {
    if (variable == nullptr || stream == nullptr) {
        ModuleTrace(44, 1, TRACE_LIBNORMAL, "NULL argument to ObjReconstructFromFP");
        return 0;
    }
    *variable = nullptr;
    return reconstructFromStream(variable, stream);
}

int32_t ObjReconstructFromFile(void** variable, const char* path) {
    if (variable == nullptr || path == nullptr) {
        ModuleTrace(45, 1, TRACE_LIBNORMAL, "NULL argument to ObjReconstructFromFile");
        return 0;
    }
    *variable = nullptr;
    FILE* stream = nullptr;
    if (!FileSysFOpen(&stream, path, FILE_MODE_READ | FILE_MODE_BINARY)) {
        ModuleTrace(46, 1, TRACE_ALWAYS, "Failed to open %s", path);
        return 0;
    }
    int32_t ok = reconstructFromStream(variable, stream);
    FileSysFClose(&stream);
    return ok;
}

int32_t ObjReconstructFromTempFile(void** variable, const char* path) {
    if (path == nullptr)
        return 0;
    int32_t ok = ObjReconstructFromFile(variable, path);
    FileDelete(path);
    return ok;
}

} // extern "C"
