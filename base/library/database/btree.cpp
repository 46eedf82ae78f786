/*
 * NAME
 *      btree - the B-tree of an indexed field in the table's block file
 *
 * SYNOPSIS
 *      IndxGetKeyInfoFromRecord, IndxInsertKey, IndxDeleteKey, IndxFind
 *      (node operations, btree.h: IndxSearchNode, IndxInsertKeyIntoNode,
 *      IndxAddKeyIntoExistingNode, IndxSplitLeft, IndxSplitRight, IndxFixupParent,
 *      IndxDeleteKeyFromNode, IndxMoveEntries, IndxPutKeyIntoNode)
 *      (node helpers for cursors: IndxGetNode, IndxNewNode, IndxReleaseNode,
 *      IndxDiscardNode, IndxKeyInfoFromEntry, IndxKeyInfoCreate, IndxCompareKeyValues)
 *
 * DESCRIPTION
 *      A key is a field value and a record id; in a leaf it maps to the record's offset in
 *      the records file, in an interior node entry i holds the smallest key of child i and
 *      its block number. Nodes split at the insertion point (a key below every key of a
 *      full node gets a new left node of its own; otherwise the run after the insertion
 *      point moves to a new right node, and the key goes to the side that keeps more free
 *      space), and a node is removed only when it becomes empty. Every change of a node's
 *      smallest key is carried up to its parent, so the interior entries always hold
 *      exactly the smallest keys of their children.
 *
 *      Insert and delete leave the operation open: nodes stay in the block cache until the
 *      caller ends the operation. Every read of a node is bounded by the block: counts and
 *      heap sizes from the file are checked before they are followed.
 *
 * NODE LAYOUT (the 16384 data bytes of a block, 32-bit little-endian words)
 *      OFFSET        SIZE    DESCRIPTION
 *      0             4       parent block, -1 for the root
 *      4             4       right sibling, -1 if none
 *      8             4       left sibling, -1 if none
 *      12            4       1 leaf, 0 interior
 *      16            4       1 when keys live in the heap (key kind bit 0x1000)
 *      20            4       number of entries N
 *      24            4       0 (not meaningful on disk)
 *      28            16 * N  entries in key order: record id, value word 1, value word 2,
 *                            target (record offset in a leaf, child block in an interior)
 *      ...                   free space
 *      16384 - H     H       heap: key bytes of entry i at 16384 - cum(i) up to
 *                            16384 - cum(i - 1), cum(i) = word 2 of entry i
 *
 *      Value words: record-id keys none; 32-bit integers word 1; 64-bit integers low half
 *      in word 1, high half in word 2; strings (with their zero) and unique ids (32 bytes)
 *      byte count in word 1 and the cumulative heap size in word 2.
 */
#include <string.h>

#include <initializer_list>
#include <vector>

#include "core/objwrappers.h"
#include "core/procbase.h"
#include "dbint.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("INDXBTREE");

namespace {

constexpr int32_t kRoom = BLCK_BLOCK_SIZE - INDX_NODE_HEAD; /* bytes for entries and heap */

int32_t gDamagedNodes = 0; /* damaged nodes refused so far */

/* A key or entry as the tree code handles it: bytes point into a node or a record. */
using Key = IndxNodeKeyT;

bool heapKind(int32_t keyKind) {
    return keyKind >= 0 && (keyKind & INDX_KEY_HEAP) != 0;
}

int32_t get(const unsigned char* node, int32_t offset) {
    return DbGetInt32(node + offset);
}

void put(unsigned char* node, int32_t offset, int32_t value) {
    DbPut32(node + offset, uint32_t(value));
}

int32_t countOf(const unsigned char* node) {
    return get(node, INDX_NODE_COUNT);
}

unsigned char* entryAt(unsigned char* node, int32_t i) {
    return node + INDX_NODE_HEAD + INDX_ENTRY_SIZE * i;
}

const unsigned char* entryAt(const unsigned char* node, int32_t i) {
    return node + INDX_NODE_HEAD + INDX_ENTRY_SIZE * i;
}

int32_t cumulative(const unsigned char* node, int32_t i) {
    return i < 0 ? 0 : DbGetInt32(entryAt(node, i) + 8);
}

int32_t heapSize(const unsigned char* node) {
    int32_t n = countOf(node);
    return n > 0 && get(node, INDX_NODE_VARIABLE) ? cumulative(node, n - 1) : 0;
}

int32_t keySize(const Key& key, bool heap) {
    return INDX_ENTRY_SIZE + (heap ? key.length : 0);
}

/* entry - entry i of a node; heap bytes are checked against the block */
Key entry(const unsigned char* node, int32_t i) {
    const unsigned char* e = entryAt(node, i);
    Key key{};
    key.recordId = DbGetInt32(e);
    key.word1 = DbGet32(e + 4);
    key.word2 = DbGet32(e + 8);
    key.target = DbGetInt32(e + 12);
    if (get(node, INDX_NODE_VARIABLE)) {
        int32_t end = cumulative(node, i);
        int32_t begin = cumulative(node, i - 1);
        int32_t limit = kRoom - INDX_ENTRY_SIZE * countOf(node);
        if (begin >= 0 && end >= begin && end <= limit && int32_t(key.word1) == end - begin) {
            key.bytes = node + BLCK_BLOCK_SIZE - end;
            key.length = end - begin;
        }
    }
    return key;
}

int32_t sign64(int64_t a, int64_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

/* compareText - bounded string order (bytes, optionally folding ASCII to upper case) */
int32_t compareText(const unsigned char* a, int32_t la, const unsigned char* b, int32_t lb, bool noCase) {
    for (int32_t i = 0;; i++) {
        int32_t ca = i < la ? a[i] : 0;
        int32_t cb = i < lb ? b[i] : 0;
        if (noCase) {
            if (ca >= 'a' && ca <= 'z')
                ca -= 'a' - 'A';
            if (cb >= 'a' && cb <= 'z')
                cb -= 'a' - 'A';
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

int32_t compareValues(const IndxFieldO* field, const Key& a, const Key& b) {
    switch (field->keyKind) {
    case INDX_KEY_INTEGER:
        return sign64(int32_t(a.word1), int32_t(b.word1));
    case INDX_KEY_INT64:
        return sign64(int64_t((uint64_t(a.word2) << 32) | a.word1),
                      int64_t((uint64_t(b.word2) << 32) | b.word1));
    case INDX_KEY_STRING:
    case INDX_KEY_STRING_NC:
        return compareText(a.bytes, a.length, b.bytes, b.length, field->keyKind == INDX_KEY_STRING_NC);
    case INDX_KEY_UNIQUE: {
        int32_t n = a.length < b.length ? a.length : b.length;
        int32_t c = n > 0 ? memcmp(a.bytes, b.bytes, size_t(n)) : 0;
        if (c != 0)
            return c < 0 ? -1 : 1;
        return sign64(a.length, b.length);
    }
    default:
        return 0;
    }
}

/* compareKeys - the key order of the field: value, then record id unless unique */
int32_t compareKeys(const IndxFieldO* field, const Key& a, const Key& b) {
    if (field->keyKind == INDX_KEY_ID)
        return sign64(a.recordId, b.recordId);
    int32_t c = compareValues(field, a, b);
    if (c != 0 || field->unique)
        return c;
    return sign64(a.recordId, b.recordId);
}

void markTable(IndxFieldO* field) {
    if (field->table != nullptr)
        field->table->modified = 1;
}

void setLeafEnds(IndxFieldO* field, int32_t first, int32_t last) {
    field->firstLeaf = first;
    field->lastLeaf = last;
    markTable(field);
}

/* ---- walking the tree ---- */

/* A damaged parent chain could make the climb up the tree go round for ever. Every node
 * change of one operation counts, and the operation stops past a bound set by the depth;
 * the count starts afresh with the outermost node operation of a thread. */
thread_local int32_t tClimbs = 0;
thread_local int32_t tNesting = 0;

class ClimbScope {
public:
    ClimbScope() {
        if (tNesting++ == 0)
            tClimbs = 0;
    }
    ~ClimbScope() { tNesting--; }
    ClimbScope(const ClimbScope&) = delete;
    ClimbScope& operator=(const ClimbScope&) = delete;
};

bool climb(const IndxFieldO* field) {
    if (++tClimbs <= 4 * (field->depth + 2) + 64)
        return true;
    ModuleTrace(20, 1, TRACE_ALWAYS, "Index of field '%s' has a parent chain longer than its depth",
                field->name);
    IndxSetError(INDX_ERROR_READ);
    return false;
}

bool node(IndxFieldO* field, int32_t block, unsigned char** out) {
    return IndxGetNode(out, field, block) != 0;
}

/* usableKey - a key the node code can store: heap bytes present and within a node */
bool usableKey(const Key* key) {
    return key != nullptr && key->length >= 0 && key->length <= kRoom - INDX_ENTRY_SIZE &&
           (key->length == 0 || key->bytes != nullptr);
}

/* heapBefore - heap bytes of the entries before position (0 for fixed keys) */
int32_t heapBefore(const unsigned char* node, int32_t position) {
    return get(node, INDX_NODE_VARIABLE) ? cumulative(node, position - 1) : 0;
}

/* runBytes - entry and heap bytes of entries [from, to) */
int32_t runBytes(const unsigned char* node, int32_t from, int32_t to) {
    return INDX_ENTRY_SIZE * (to - from) + heapBefore(node, to) - heapBefore(node, from);
}

bool setParent(IndxFieldO* field, int32_t child, int32_t parent) {
    unsigned char* c = nullptr;
    if (!node(field, child, &c))
        return false;
    put(c, INDX_NODE_PARENT, parent);
    return IndxReleaseNode(c, field, 1) != 0;
}

int32_t indexInParent(const unsigned char* parent, int32_t child) {
    int32_t n = countOf(parent);
    for (int32_t i = 0; i < n; i++)
        if (DbGetInt32(entryAt(parent, i) + 12) == child)
            return i;
    ModuleTrace(1, 1, TRACE_ALWAYS, "Node %ld missing from its parent", long(child));
    return -1;
}

/* firstKey - the smallest key of a node, as an interior entry pointing at the node; its
 * bytes point into holder, a copy of the node that later changes cannot move */
bool firstKey(IndxFieldO* field, int32_t block, Key* out, std::vector<unsigned char>* holder) {
    unsigned char* n = nullptr;
    if (!node(field, block, &n) || countOf(n) < 1)
        return false;
    holder->assign(n, n + BLCK_BLOCK_SIZE);
    *out = entry(holder->data(), 0);
    out->target = block;
    return true;
}

/* putKeys - a node that was empty := the keys, in order */
bool putKeys(IndxFieldO* field, unsigned char* n, std::initializer_list<const Key*> keys) {
    int32_t position = 0;
    for (const Key* key : keys)
        if (!IndxPutKeyIntoNode(n, position++, key))
            return false;
    put(n, INDX_NODE_COUNT, position);
    return IndxReleaseNode(n, field, 1) != 0;
}

/* removeEntry - entry position leaves the node; the entries after it close up */
bool removeEntry(IndxFieldO* field, int32_t block, unsigned char* n, int32_t position) {
    int32_t count = countOf(n);
    if (!IndxMoveEntries(field, block, position + 1, count - position - 1, block, position,
                         heapBefore(n, position)))
        return false;
    put(n, INDX_NODE_COUNT, count - 1);
    return true;
}

bool descend(IndxFieldO* field, const Key& key, int32_t* block, int32_t* position, bool* found,
             bool stopOnEqual) {
    int32_t current = field->root;
    *found = false;
    for (int32_t level = 0; level <= field->depth + 1 && current >= 0; level++) {
        unsigned char* n = nullptr;
        if (!node(field, current, &n))
            return false;
        int32_t p = 0;
        int32_t equal = IndxSearchNode(field, n, &key, &p);
        if (equal < 0)
            return false;
        if (get(n, INDX_NODE_LEAF)) {
            *block = current;
            *position = p;
            *found = equal != 0;
            return true;
        }
        if (equal && stopOnEqual) {
            *block = current;
            *position = p;
            *found = true;
            return true;
        }
        int32_t child = equal ? p : (p > 0 ? p - 1 : 0);
        if (child >= countOf(n))
            return false;
        current = DbGetInt32(entryAt(n, child) + 12);
    }
    ModuleTrace(2, 1, TRACE_ALWAYS, "Index of field '%s' is deeper than its depth %ld", field->name,
                long(field->depth));
    return false;
}

bool newRoot(IndxFieldO* field, int32_t left, int32_t right) {
    std::vector<unsigned char> a, b;
    Key ka{}, kb{};
    if (!firstKey(field, left, &ka, &a) || !firstKey(field, right, &kb, &b))
        return false;
    bool heap = heapKind(field->keyKind);
    /* Two keys near the largest size do not fit in one node together. */
    if (keySize(ka, heap) + keySize(kb, heap) > kRoom) {
        ModuleTrace(19, 1, TRACE_ALWAYS, "Keys of %ld and %ld bytes do not fit in a new root",
                    long(ka.length), long(kb.length));
        return false;
    }
    unsigned char* root = nullptr;
    int32_t number = -1;
    if (!IndxNewNode(&root, field, &number) || !putKeys(field, root, {&ka, &kb}))
        return false;
    if (!setParent(field, left, number) || !setParent(field, right, number))
        return false;
    field->root = number;
    field->depth++;
    markTable(field);
    return true;
}

/* syncParent - make the parent's entry for the node hold the node's smallest key */
bool syncParent(IndxFieldO* field, int32_t block) {
    unsigned char* n = nullptr;
    if (!node(field, block, &n))
        return false;
    int32_t parentBlock = get(n, INDX_NODE_PARENT);
    if (parentBlock < 0 || countOf(n) < 1)
        return true;
    unsigned char* parent = nullptr;
    if (!node(field, parentBlock, &parent))
        return false;
    int32_t j = indexInParent(parent, block);
    if (j < 0)
        return false;
    Key mine = entry(n, 0);
    Key theirs = entry(parent, j);
    if (compareKeys(field, mine, theirs) == 0 && mine.recordId == theirs.recordId)
        return true;
    return IndxFixupParent(field, block) != 0;
}

/* newNeighbour - a new node beside a full one on its level, linked in on that side */
bool newNeighbour(IndxFieldO* field, int32_t block, bool toTheLeft, unsigned char** out, int32_t* number) {
    unsigned char* full = nullptr;
    if (!node(field, block, &full) || !IndxNewNode(out, field, number))
        return false;
    int32_t towards = toTheLeft ? INDX_NODE_LEFT : INDX_NODE_RIGHT;
    int32_t back = toTheLeft ? INDX_NODE_RIGHT : INDX_NODE_LEFT;
    int32_t leaf = get(full, INDX_NODE_LEAF);
    int32_t outer = get(full, towards);
    put(*out, INDX_NODE_LEAF, leaf);
    put(*out, INDX_NODE_PARENT, get(full, INDX_NODE_PARENT));
    put(*out, back, block);
    put(*out, towards, outer);
    put(full, towards, *number);
    IndxReleaseNode(full, field, 1);
    if (outer >= 0) {
        unsigned char* neighbour = nullptr;
        if (!node(field, outer, &neighbour))
            return false;
        put(neighbour, back, *number);
        IndxReleaseNode(neighbour, field, 1);
    } else if (leaf) {
        if (toTheLeft)
            setLeafEnds(field, *number, field->lastLeaf);
        else
            setLeafEnds(field, field->firstLeaf, *number);
    }
    return true;
}

/* insertKey - the key into the field's tree: 1 done, -1 already there, 0 failed */
int32_t insertKey(IndxFieldO* field, const Key& key) {
    ClimbScope scope;
    if (field->root < 0) {
        ModuleTrace(7, 0, TRACE_LIBVERBOSE, "Create a root node");
        unsigned char* root = nullptr;
        int32_t number = -1;
        if (!IndxNewNode(&root, field, &number))
            return 0;
        put(root, INDX_NODE_LEAF, 1);
        if (!putKeys(field, root, {&key}))
            return 0;
        field->root = number;
        field->firstLeaf = number;
        field->lastLeaf = number;
        field->depth = 1;
        markTable(field);
        return 1;
    }
    int32_t block = -1, position = 0;
    bool found = false;
    if (!descend(field, key, &block, &position, &found, true))
        return 0;
    if (found)
        return -1;
    if (!IndxInsertKeyIntoNode(field, block, position, &key)) {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Could not insert key into node");
        ModuleTrace(9, 1, TRACE_ALWAYS, "Could not modify index");
        return 0;
    }
    return 1;
}

/* removeKey - the key out of the field's tree: 1 done, -1 not there, 0 failed */
int32_t removeKey(IndxFieldO* field, const Key& key) {
    ClimbScope scope;
    int32_t block = -1, position = 0;
    bool found = false;
    if (!descend(field, key, &block, &position, &found, false))
        return 0;
    if (!found)
        return -1;
    if (!IndxDeleteKeyFromNode(field, block, position)) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Failed to delete key from node");
        return 0;
    }
    return 1;
}

bool isCursor(const IndxCursorO* cursor) {
    return cursor != nullptr && ObjCheckType(cursor, INDX_CURSOR_MAGIC);
}

bool usableField(const IndxFieldO* field) {
    return field != nullptr && ObjCheckType(field, INDX_FIELD_MAGIC) && field->indexed &&
           field->table != nullptr && field->table->indexFile != nullptr;
}

/* keyFromRecord - the field's key of a BLOB; 0 and the cursor result when there is none */
int32_t keyFromRecord(const IndxFieldO* field, const ObjDataT* blob, Key* key, int32_t* result) {
    const IndxTableO* table = field->table;
    const auto* bytes = static_cast<const unsigned char*>(blob->data);
    int32_t size = blob->size;
    if (bytes == nullptr || table->idPlace < 0 || table->idPlace + 4 > size || field->place < 0) {
        *result = INDX_RESULT_NEGATIVE;
        return 0;
    }
    key->recordId = DbGetInt32(bytes + table->idPlace);
    switch (field->keyKind) {
    case INDX_KEY_ID:
        return 1;
    case INDX_KEY_INTEGER:
        if (field->place + 4 > size)
            break;
        key->word1 = DbGet32(bytes + field->place);
        return 1;
    case INDX_KEY_INT64:
        if (field->place + 8 > size)
            break;
        key->word1 = DbGet32(bytes + field->place);
        key->word2 = DbGet32(bytes + field->place + 4);
        return 1;
    case INDX_KEY_UNIQUE:
        if (field->place + 32 > size)
            break;
        key->bytes = bytes + field->place;
        key->length = 32;
        return 1;
    case INDX_KEY_STRING:
    case INDX_KEY_STRING_NC: {
        if (field->place + 8 > size)
            break;
        int32_t count = DbGetInt32(bytes + field->place);
        int32_t offset = DbGetInt32(bytes + field->place + 4);
        if (count < 0) {
            *result = INDX_RESULT_NEGATIVE;
            return 0;
        }
        if (count == 0) {
            *result = INDX_RESULT_NULL_STRING;
            return 0;
        }
        if (count > field->largestKey) {
            *result = INDX_RESULT_TOO_LONG;
            return 0;
        }
        if (offset < 0 || int64_t(offset) + count > size)
            break;
        key->bytes = bytes + offset;
        key->length = count;
        return 1;
    }
    default:
        *result = INDX_RESULT_NOT_SEARCHABLE;
        return 0;
    }
    ModuleTrace(11, 1, TRACE_ALWAYS, "Record of %ld bytes too short for field '%s'", long(size), field->name);
    *result = INDX_RESULT_NEGATIVE;
    return 0;
}

/* cursorKey - the key of the cursor's field in a BLOB; the cursor's result when none */
bool cursorKey(IndxCursorO* cursor, const ObjDataT* blob, const char* caller, Key* key) {
    if (!isCursor(cursor) || !usableField(cursor->field) || blob == nullptr) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "Invalid argument to %s", caller);
        return false;
    }
    int32_t result = 0;
    if (!keyFromRecord(cursor->field, blob, key, &result)) {
        cursor->result = result;
        ModuleTrace(14, 1, TRACE_ALWAYS, "Failed to fill in key info");
        return false;
    }
    return true;
}

/* keyFromInfo - a key info as a tree key; bytes stay owned by the key info's value */
bool keyFromInfo(const IndxFieldO* field, const IndxKeyInfoO* info, Key* key) {
    key->recordId = info->recordId;
    key->target = info->recordOffset;
    switch (field->keyKind) {
    case INDX_KEY_ID:
        return true;
    case INDX_KEY_INTEGER:
        if (!ObjCheckType(info->value, OBJ_INTEGER_MAGIC))
            return false;
        key->word1 = uint32_t(ObjGetInteger(info->value));
        return true;
    case INDX_KEY_INT64: {
        if (!ObjCheckType(info->value, OBJ_INT64_MAGIC))
            return false;
        uint64_t v = uint64_t(ObjGetInt64(info->value));
        key->word1 = uint32_t(v);
        key->word2 = uint32_t(v >> 32);
        return true;
    }
    case INDX_KEY_STRING:
    case INDX_KEY_STRING_NC:
    case INDX_KEY_UNIQUE:
        if (!ObjCheckType(info->value, OBJ_DATA_FIELD_MAGIC))
            return false;
        key->bytes = static_cast<const unsigned char*>(ObjGetDataFieldData(info->value));
        key->length = ObjGetDataFieldSize(info->value);
        return key->length == 0 || key->bytes != nullptr;
    default:
        return false;
    }
}

/* infoFromKey - a new key info holding a copy of the key */
int32_t infoFromKey(IndxKeyInfoO** out, const IndxFieldO* field, const Key& key) {
    IndxKeyInfoO* info = nullptr;
    if (!IndxKeyInfoCreate(&info, field->keyKind))
        return 0;
    info->recordId = key.recordId;
    info->recordOffset = key.target;
    info->childBlock = key.target;
    switch (field->keyKind) {
    case INDX_KEY_INTEGER:
        info->value = ObjIntegerNew(int32_t(key.word1));
        break;
    case INDX_KEY_INT64:
        info->value = ObjInt64New(int64_t((uint64_t(key.word2) << 32) | key.word1));
        break;
    case INDX_KEY_STRING:
    case INDX_KEY_STRING_NC:
    case INDX_KEY_UNIQUE:
        info->value = ObjDataFieldNew(key.bytes, key.length);
        break;
    default:
        break;
    }
    if (field->keyKind != INDX_KEY_ID && info->value == nullptr) {
        ObjRelease(&info);
        return 0;
    }
    *out = info;
    return 1;
}

} // namespace

extern "C" {

/* IndxSearchNode - binary search of a node: 1 when the key is there (position is its
 * place), 0 when not (position is that of the first greater entry), -1 on bad arguments */
int32_t IndxSearchNode(const IndxFieldO* field, const unsigned char* node, const IndxNodeKeyT* key,
                       int32_t* position) {
    return DbGuard<int32_t>("IndxSearchNode", -1, [&]() -> int32_t {
        if (field == nullptr || node == nullptr || key == nullptr || position == nullptr)
            return -1;
        int32_t lo = 0, hi = countOf(node) - 1, mid = 0, last = -1;
        while (lo <= hi) {
            mid = (lo + hi) / 2;
            last = compareKeys(field, *key, entry(node, mid));
            if (last < 0)
                hi = mid - 1;
            else if (last > 0)
                lo = mid + 1;
            else {
                *position = mid;
                return 1;
            }
        }
        *position = last > 0 ? mid + 1 : mid;
        return 0;
    });
}

/* IndxPutKeyIntoNode - write the key as entry position, its heap bytes right below those
 * of the entry before it; the count is the caller's */
int32_t IndxPutKeyIntoNode(unsigned char* node, int32_t position, const IndxNodeKeyT* key) {
    return DbGuard<int32_t>("IndxPutKeyIntoNode", 0, [&]() -> int32_t {
        if (node == nullptr || position < 0 || position >= kRoom / INDX_ENTRY_SIZE || !usableKey(key))
            return 0;
        bool heap = get(node, INDX_NODE_VARIABLE) != 0;
        int32_t before = heapBefore(node, position);
        int32_t size = heap ? key->length : 0;
        if (before < 0 || int64_t(INDX_ENTRY_SIZE) * (position + 1) + before + size > kRoom)
            return 0;
        if (size > 0)
            memmove(node + BLCK_BLOCK_SIZE - before - size, key->bytes, size_t(size));
        unsigned char* e = entryAt(node, position);
        DbPut32(e, uint32_t(key->recordId));
        DbPut32(e + 4, heap ? uint32_t(key->length) : key->word1);
        DbPut32(e + 8, heap ? uint32_t(before + key->length) : key->word2);
        DbPut32(e + 12, uint32_t(key->target));
        return 1;
    });
}

/* IndxMoveEntries - entries [fromPosition, fromPosition + count) of one node to toPosition
 * of the same or another node, their heap bytes right below heapStart bytes of heap */
int32_t IndxMoveEntries(IndxFieldO* field, int32_t fromBlock, int32_t fromPosition, int32_t count,
                        int32_t toBlock, int32_t toPosition, int32_t heapStart) {
    return DbGuard<int32_t>("IndxMoveEntries", 0, [&]() -> int32_t {
        unsigned char* from = nullptr;
        unsigned char* to = nullptr;
        if (field == nullptr || !node(field, fromBlock, &from) || !node(field, toBlock, &to))
            return 0;
        bool heap = get(from, INDX_NODE_VARIABLE) != 0;
        if (fromPosition < 0 || count < 0 || fromPosition > countOf(from) - count || toPosition < 0 ||
            (heap && heapStart < 0))
            return 0;
        int32_t leaves = heapBefore(from, fromPosition);
        int32_t bytes = heapBefore(from, fromPosition + count) - leaves;
        int32_t takes = heap ? heapStart : 0;
        if (int64_t(INDX_ENTRY_SIZE) * (int64_t(toPosition) + count) + takes + bytes > kRoom)
            return 0;
        if (bytes > 0)
            memmove(to + BLCK_BLOCK_SIZE - takes - bytes, from + BLCK_BLOCK_SIZE - leaves - bytes,
                    size_t(bytes));
        memmove(entryAt(to, toPosition), entryAt(from, fromPosition), size_t(INDX_ENTRY_SIZE * count));
        if (takes != leaves)
            for (int32_t i = toPosition; i < toPosition + count; i++)
                DbPut32(entryAt(to, i) + 8, uint32_t(cumulative(to, i) - leaves + takes));
        IndxReleaseNode(to, field, 1);
        if (toBlock != fromBlock && !get(to, INDX_NODE_LEAF))
            for (int32_t i = toPosition; i < toPosition + count; i++)
                if (!setParent(field, DbGetInt32(entryAt(to, i) + 12), toBlock))
                    return 0;
        return 1;
    });
}

/* IndxAddKeyIntoExistingNode - a key that fits goes in at position, the entries after it
 * shifted up; a new smallest key is carried to the parent */
int32_t IndxAddKeyIntoExistingNode(IndxFieldO* field, int32_t block, int32_t position,
                                   const IndxNodeKeyT* key) {
    return DbGuard<int32_t>("IndxAddKeyIntoExistingNode", 0, [&]() -> int32_t {
        ClimbScope scope;
        unsigned char* n = nullptr;
        if (field == nullptr || !usableKey(key) || !node(field, block, &n))
            return 0;
        int32_t count = countOf(n);
        bool heap = heapKind(field->keyKind);
        if (position < 0 || position > count || runBytes(n, 0, count) + keySize(*key, heap) > kRoom)
            return 0;
        int32_t size = heap ? key->length : 0;
        if (!IndxMoveEntries(field, block, position, count - position, block, position + 1,
                             heapBefore(n, position) + size) ||
            !IndxPutKeyIntoNode(n, position, key))
            return 0;
        put(n, INDX_NODE_COUNT, count + 1);
        IndxReleaseNode(n, field, 1);
        if (!get(n, INDX_NODE_LEAF) && !setParent(field, key->target, block))
            return 0;
        return position == 0 ? IndxFixupParent(field, block) : 1;
    });
}

/* IndxInsertKeyIntoNode - add the key at position: in place, or by a split */
int32_t IndxInsertKeyIntoNode(IndxFieldO* field, int32_t block, int32_t position, const IndxNodeKeyT* key) {
    return DbGuard<int32_t>("IndxInsertKeyIntoNode", 0, [&]() -> int32_t {
        ClimbScope scope;
        unsigned char* n = nullptr;
        if (field == nullptr || !usableKey(key) || !climb(field) || !node(field, block, &n))
            return 0;
        int32_t count = countOf(n);
        if (position < 0 || position > count)
            return 0;
        if (runBytes(n, 0, count) + keySize(*key, heapKind(field->keyKind)) <= kRoom)
            return IndxAddKeyIntoExistingNode(field, block, position, key);
        if (position == 0) {
            if (IndxSplitLeft(field, block, key))
                return 1;
            ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to split left");
            return 0;
        }
        if (IndxSplitRight(field, block, position, key))
            return 1;
        ModuleTrace(4, 1, TRACE_ALWAYS, "Failed to split right");
        return 0;
    });
}

/* IndxFixupParent - replace the node's entry in its parent by the node's new smallest key */
int32_t IndxFixupParent(IndxFieldO* field, int32_t block) {
    return DbGuard<int32_t>("IndxFixupParent", 0, [&]() -> int32_t {
        ClimbScope scope;
        unsigned char* n = nullptr;
        if (field == nullptr || !node(field, block, &n))
            return 0;
        int32_t parentBlock = get(n, INDX_NODE_PARENT);
        if (parentBlock < 0)
            return 1;
        unsigned char* parent = nullptr;
        if (!node(field, parentBlock, &parent))
            return 0;
        int32_t j = indexInParent(parent, block);
        if (j < 0)
            return 0;
        std::vector<unsigned char> holder;
        Key key{};
        if (!firstKey(field, block, &key, &holder) || !removeEntry(field, parentBlock, parent, j))
            return 0;
        return IndxInsertKeyIntoNode(field, parentBlock, j, &key);
    });
}

/* IndxSplitLeft - the key, smaller than all of a full node, gets a new node of its own */
int32_t IndxSplitLeft(IndxFieldO* field, int32_t block, const IndxNodeKeyT* key) {
    return DbGuard<int32_t>("IndxSplitLeft", 0, [&]() -> int32_t {
        ClimbScope scope;
        unsigned char* full = nullptr;
        if (field == nullptr || !usableKey(key) || !node(field, block, &full))
            return 0;
        /* The parent must name the full node by its present smallest key before a new
         * neighbour goes in front of it (it may just have lost its first entry). */
        if (get(full, INDX_NODE_PARENT) >= 0 && !syncParent(field, block))
            return 0;
        if (!node(field, block, &full))
            return 0;
        unsigned char* left = nullptr;
        int32_t number = -1;
        if (!newNeighbour(field, block, true, &left, &number) || !putKeys(field, left, {key}))
            return 0;
        if (!get(full, INDX_NODE_LEAF) && !setParent(field, key->target, number))
            return 0;
        int32_t parentBlock = get(full, INDX_NODE_PARENT);
        if (parentBlock < 0)
            return newRoot(field, number, block) ? 1 : 0;
        unsigned char* parent = nullptr;
        if (!node(field, parentBlock, &parent))
            return 0;
        int32_t j = indexInParent(parent, block);
        if (j < 0)
            return 0;
        Key separator = *key;
        separator.target = number;
        return IndxInsertKeyIntoNode(field, parentBlock, j, &separator);
    });
}

/* IndxSplitRight - the entries from position on move to a new right node; the key goes
 * to the side that then keeps more free space */
int32_t IndxSplitRight(IndxFieldO* field, int32_t block, int32_t position, const IndxNodeKeyT* key) {
    return DbGuard<int32_t>("IndxSplitRight", 0, [&]() -> int32_t {
        ClimbScope scope;
        unsigned char* full = nullptr;
        if (field == nullptr || !usableKey(key) || !node(field, block, &full))
            return 0;
        int32_t n = countOf(full);
        if (position <= 0 || position > n)
            return 0;
        int32_t size = keySize(*key, heapKind(field->keyKind));
        int32_t moving = runBytes(full, position, n);
        int32_t staying = runBytes(full, 0, position);
        /* The key joins the new node when fewer bytes move than stay; where that side
         * cannot hold it, the other side is tried. */
        bool toRight = moving < staying;
        auto fits = [&](bool right) {
            return right ? staying <= kRoom && size + moving <= kRoom
                         : position < n && staying + size <= kRoom && moving <= kRoom;
        };
        if (!fits(toRight))
            toRight = !toRight;
        if (!fits(toRight)) {
            ModuleTrace(5, 1, TRACE_ALWAYS, "Key of %ld bytes does not fit beside its neighbours",
                        long(key->length));
            return 0;
        }
        unsigned char* right = nullptr;
        int32_t number = -1;
        if (!newNeighbour(field, block, false, &right, &number))
            return 0;
        int32_t front = toRight ? 1 : 0;
        if (toRight && !IndxPutKeyIntoNode(right, 0, key))
            return 0;
        if (!IndxMoveEntries(field, block, position, n - position, number, front, heapBefore(right, front)))
            return 0;
        put(right, INDX_NODE_COUNT, front + n - position);
        IndxReleaseNode(right, field, 1);
        put(full, INDX_NODE_COUNT, position);
        if (!toRight) {
            if (!IndxPutKeyIntoNode(full, position, key))
                return 0;
            put(full, INDX_NODE_COUNT, position + 1);
        }
        IndxReleaseNode(full, field, 1);
        int32_t split = toRight ? position : position + 1;
        ModuleTrace(6, 0, TRACE_LIBVERBOSE, "tNode %ld entries, tRightNode %ld entries", long(split),
                    long(n + 1 - split));
        if (!get(full, INDX_NODE_LEAF) && !setParent(field, key->target, toRight ? number : block))
            return 0;
        int32_t parentBlock = get(full, INDX_NODE_PARENT);
        if (parentBlock < 0)
            return newRoot(field, block, number) ? 1 : 0;
        unsigned char* parent = nullptr;
        if (!node(field, parentBlock, &parent))
            return 0;
        int32_t j = indexInParent(parent, block);
        if (j < 0)
            return 0;
        std::vector<unsigned char> holder;
        Key separator{};
        if (!firstKey(field, number, &separator, &holder))
            return 0;
        return IndxInsertKeyIntoNode(field, parentBlock, j + 1, &separator);
    });
}

/* IndxDeleteKeyFromNode - remove entry position; an emptied node leaves the tree */
int32_t IndxDeleteKeyFromNode(IndxFieldO* field, int32_t block, int32_t position) {
    return DbGuard<int32_t>("IndxDeleteKeyFromNode", 0, [&]() -> int32_t {
        ClimbScope scope;
        unsigned char* n = nullptr;
        if (field == nullptr || !climb(field) || !node(field, block, &n))
            return 0;
        if (position < 0 || position >= countOf(n) || !removeEntry(field, block, n, position))
            return 0;
        int32_t parentBlock = get(n, INDX_NODE_PARENT);
        if (countOf(n) > 0)
            return position == 0 && parentBlock >= 0 ? IndxFixupParent(field, block) : 1;
        int32_t leaf = get(n, INDX_NODE_LEAF);
        int32_t left = get(n, INDX_NODE_LEFT);
        int32_t right = get(n, INDX_NODE_RIGHT);
        IndxDiscardNode(n, field);
        if (parentBlock < 0) {
            field->root = -1;
            field->firstLeaf = -1;
            field->lastLeaf = -1;
            field->depth = 0;
            markTable(field);
            return 1;
        }
        if (left >= 0) {
            unsigned char* l = nullptr;
            if (!node(field, left, &l))
                return 0;
            put(l, INDX_NODE_RIGHT, right);
            IndxReleaseNode(l, field, 1);
        } else if (leaf) {
            setLeafEnds(field, right, field->lastLeaf);
        }
        if (right >= 0) {
            unsigned char* r = nullptr;
            if (!node(field, right, &r))
                return 0;
            put(r, INDX_NODE_LEFT, left);
            IndxReleaseNode(r, field, 1);
        } else if (leaf) {
            setLeafEnds(field, field->firstLeaf, left);
        }
        unsigned char* parent = nullptr;
        if (!node(field, parentBlock, &parent))
            return 0;
        int32_t j = indexInParent(parent, block);
        return j >= 0 ? IndxDeleteKeyFromNode(field, parentBlock, j) : 0;
    });
}

int32_t IndxDamagedNodes(void) {
    return DbGuard<int32_t>("IndxDamagedNodes", 0, [&]() -> int32_t { return gDamagedNodes; });
}

int32_t IndxKeyInfoCreate(IndxKeyInfoO** key, int32_t keyKind) {
    return DbGuard<int32_t>("IndxKeyInfoCreate", 0, [&]() -> int32_t {
        if (key == nullptr)
            return 0;
        IndxRegisterKinds();
        IndxKeyInfoO* info = nullptr;
        if (!ObjCreateInternal(reinterpret_cast<void**>(&info), int32_t(sizeof(IndxKeyInfoO)),
                               INDX_KEY_INFO_MAGIC, INDX_KEY_INFO_FORMAT, nullptr, MemGetDefaultPoolId()))
            return 0;
        info->keyKind = keyKind;
        info->childBlock = -1;
        *key = info;
        return 1;
    });
}

/* wholeHeap - every cumulative heap word of a node rises by its entry's key size and the
 * heap ends within the block; checked once, when the node is read from the file */
static bool wholeHeap(const unsigned char* n, int32_t count) {
    int32_t previous = 0;
    for (int32_t i = 0; i < count; i++) {
        const unsigned char* e = entryAt(n, i);
        int32_t length = DbGetInt32(e + 4), cum = DbGetInt32(e + 8);
        if (length < 0 || cum < previous || cum - previous != length)
            return false;
        previous = cum;
    }
    return INDX_ENTRY_SIZE * count + previous <= kRoom;
}

/* IndxGetNode - fetch a node and check its head against the block */
int32_t IndxGetNode(unsigned char** node, IndxFieldO* field, int32_t block) {
    return DbGuard<int32_t>("IndxGetNode", 0, [&]() -> int32_t {
        void* data = nullptr;
        int32_t fresh = 0;
        if (node == nullptr || !BlckGetBlockFresh(&data, field->table->indexFile, block, &fresh))
            return 0;
        auto* n = static_cast<unsigned char*>(data);
        int32_t count = countOf(n);
        int32_t heap = get(n, INDX_NODE_VARIABLE) != 0;
        uint32_t leaf = DbGet32(n + INDX_NODE_LEAF);
        if (count < 0 || count > kRoom / INDX_ENTRY_SIZE || heap != (heapKind(field->keyKind) ? 1 : 0) ||
            (heap && (heapSize(n) < 0 || INDX_ENTRY_SIZE * count + heapSize(n) > kRoom)) ||
            (fresh && (leaf > 1 || (heap && !wholeHeap(n, count))))) {
            ModuleTrace(12, 1, TRACE_ALWAYS, "Corrupt node %ld in index of field '%s'", long(block),
                        field->name);
            BlckRefuseBlock(field->table->indexFile, block);
            gDamagedNodes++;
            IndxSetError(INDX_ERROR_READ);
            return 0;
        }
        *node = n;
        return 1;
    });
}

/* IndxNewNode - a new interior node with no entries, marked modified */
int32_t IndxNewNode(unsigned char** node, IndxFieldO* field, int32_t* block) {
    return DbGuard<int32_t>("IndxNewNode", 0, [&]() -> int32_t {
        void* data = nullptr;
        int32_t number = BlckNewBlock(&data, field->table->indexFile);
        if (number < 0)
            return 0;
        auto* n = static_cast<unsigned char*>(data);
        put(n, INDX_NODE_PARENT, -1);
        put(n, INDX_NODE_RIGHT, -1);
        put(n, INDX_NODE_LEFT, -1);
        put(n, INDX_NODE_LEAF, 0);
        put(n, INDX_NODE_VARIABLE, heapKind(field->keyKind) ? 1 : 0);
        put(n, INDX_NODE_COUNT, 0);
        BlckModifiedBlock(data, field->table->indexFile);
        *node = n;
        if (block != nullptr)
            *block = number;
        return 1;
    });
}

int32_t IndxReleaseNode(unsigned char* node, IndxFieldO* field, int32_t modified) {
    return DbGuard<int32_t>("IndxReleaseNode", 0, [&]() -> int32_t {
        return modified ? BlckModifiedBlock(node, field->table->indexFile) : 1;
    });
}

int32_t IndxDiscardNode(unsigned char* node, IndxFieldO* field) {
    return DbGuard<int32_t>("IndxDiscardNode", 0,
                            [&]() -> int32_t { return BlckDiscardBlock(node, field->table->indexFile); });
}

/* IndxKeyInfoFromEntry - the key info of a node entry */
int32_t IndxKeyInfoFromEntry(IndxKeyInfoO** key, const IndxFieldO* field, const unsigned char* node,
                             int32_t position) {
    return DbGuard<int32_t>("IndxKeyInfoFromEntry", 0, [&]() -> int32_t {
        if (key == nullptr || position < 0 || position >= countOf(node))
            return 0;
        return infoFromKey(key, field, entry(node, position));
    });
}

/* IndxCompareKeyValues - value order of two key infos of the field (record ids aside) */
int32_t IndxCompareKeyValues(const IndxFieldO* field, const IndxKeyInfoO* a, const IndxKeyInfoO* b) {
    return DbGuard<int32_t>("IndxCompareKeyValues", 0, [&]() -> int32_t {
        Key ka, kb;
        if (!keyFromInfo(field, a, &ka) || !keyFromInfo(field, b, &kb))
            return 1;
        return compareValues(field, ka, kb);
    });
}

/* IndxGetKeyInfoFromRecord - the key of the cursor's field in a record BLOB */
int32_t IndxGetKeyInfoFromRecord(IndxKeyInfoO** keyInfo, IndxCursorO* cursor, const ObjDataT* blob) {
    return DbGuard<int32_t>("IndxGetKeyInfoFromRecord", 0, [&]() -> int32_t {
        if (keyInfo == nullptr || !isCursor(cursor) || !usableField(cursor->field) || blob == nullptr)
            return 0;
        Key key{};
        int32_t result = 0;
        if (!keyFromRecord(cursor->field, blob, &key, &result)) {
            cursor->result = result;
            return 0;
        }
        return infoFromKey(keyInfo, cursor->field, key);
    });
}

/* IndxInsertKey - the record's key into the tree of the cursor's field */
int32_t IndxInsertKey(IndxCursorO* cursor, int32_t recordOffset, const ObjDataT* blob) {
    return DbGuard<int32_t>("IndxInsertKey", 0, [&]() -> int32_t {
        Key key{};
        if (!cursorKey(cursor, blob, "IndxInsertKey", &key))
            return 0;
        IndxFieldO* field = cursor->field;
        key.target = recordOffset;
        int32_t done = insertKey(field, key);
        if (done < 0) {
            ModuleTrace(15, 1, TRACE_NORMAL, "Key already exists");
            cursor->result = INDX_RESULT_FOUND;
            return 0;
        }
        if (done == 0)
            return 0;
        IndxInvalidateCursors(field);
        return 1;
    });
}

/* IndxDeleteKey - the record's key out of the tree of the cursor's field */
int32_t IndxDeleteKey(IndxCursorO* cursor, const ObjDataT* blob) {
    return DbGuard<int32_t>("IndxDeleteKey", 0, [&]() -> int32_t {
        Key key{};
        if (!cursorKey(cursor, blob, "IndxDeleteKey", &key))
            return 0;
        IndxFieldO* field = cursor->field;
        if (field->root < 0) {
            cursor->result = INDX_RESULT_NOT_FOUND;
            return 0;
        }
        int32_t done = removeKey(field, key);
        if (done < 0) {
            ModuleTrace(18, 1, TRACE_NORMAL, "Key to delete not found");
            cursor->result = INDX_RESULT_NOT_FOUND;
            return 0;
        }
        if (done == 0)
            return 0;
        IndxInvalidateCursors(field);
        return 1;
    });
}

/* IndxFind - position the cursor on the key, or on the next greater key */
int32_t IndxFind(IndxCursorO* cursor, IndxKeyInfoO* keyInfo) {
    return DbGuard<int32_t>("IndxFind", INDX_RESULT_NOTHING, [&]() -> int32_t {
        if (!isCursor(cursor))
            return INDX_RESULT_NOT_CURSOR;
        IndxFieldO* field = cursor->field;
        Key key{};
        if (!usableField(field) || keyInfo == nullptr || !keyFromInfo(field, keyInfo, &key)) {
            cursor->result = INDX_RESULT_WRONG_VALUE;
            return cursor->result;
        }
        if (field->root < 0) {
            cursor->result = INDX_RESULT_NOT_FOUND;
            IndxUpdateCursor(cursor, INDX_STATUS_EOI, -1, 0);
            return cursor->result;
        }
        int32_t block = -1, position = 0;
        bool found = false;
        if (!descend(field, key, &block, &position, &found, false)) {
            cursor->result = INDX_RESULT_NOTHING;
            IndxUpdateCursor(cursor, INDX_STATUS_EOI, -1, 0);
            return cursor->result;
        }
        if (found) {
            cursor->result = INDX_RESULT_FOUND;
            IndxUpdateCursor(cursor, INDX_STATUS_ON_KEY, block, position);
            return cursor->result;
        }
        cursor->result = INDX_RESULT_NOT_FOUND;
        unsigned char* node = nullptr;
        if (!IndxGetNode(&node, field, block))
            return cursor->result;
        if (position >= countOf(node)) {
            int32_t right = get(node, INDX_NODE_RIGHT);
            unsigned char* next = nullptr;
            if (right < 0 || !IndxGetNode(&next, field, right) || countOf(next) < 1) {
                IndxUpdateCursor(cursor, INDX_STATUS_EOI, -1, 0);
                return cursor->result;
            }
            block = right;
            node = next;
            position = 0;
        }
        if (key.recordId == 0 && field->keyKind != INDX_KEY_ID &&
            compareValues(field, key, entry(node, position)) == 0)
            cursor->result = INDX_RESULT_FOUND;
        IndxUpdateCursor(cursor, INDX_STATUS_ON_KEY, block, position);
        return cursor->result;
    });
}

} /* extern "C" */
