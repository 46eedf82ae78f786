/*
 * NAME
 *      btree - the B-tree of an indexed field in the table's block file
 *
 * SYNOPSIS
 *      IndxGetKeyInfoFromRecord, IndxInsertKey, IndxDeleteKey, IndxFind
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
struct Key {
    int32_t recordId = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    int32_t target = 0;
    const unsigned char* bytes = nullptr;
    int32_t length = 0;
};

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
    Key key;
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

/* searchNode - binary search; position of the key or of the first greater entry */
int32_t searchNode(const IndxFieldO* field, const unsigned char* node, const Key& key, bool* found) {
    int32_t lo = 0, hi = countOf(node) - 1, mid = 0, last = -1;
    *found = false;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        last = compareKeys(field, key, entry(node, mid));
        if (last < 0)
            hi = mid - 1;
        else if (last > 0)
            lo = mid + 1;
        else {
            *found = true;
            return mid;
        }
    }
    return last > 0 ? mid + 1 : mid;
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

/* ---- whole-node rewrite ---- */

/* The entries of a node copied out, so that the node can be rebuilt in place. */
struct Entries {
    std::vector<unsigned char> copy;
    std::vector<Key> keys;
};

void readEntries(const unsigned char* node, Entries* out) {
    out->copy.assign(node, node + BLCK_BLOCK_SIZE);
    int32_t n = countOf(node);
    out->keys.clear();
    out->keys.reserve(size_t(n) + 1);
    for (int32_t i = 0; i < n; i++)
        out->keys.push_back(entry(out->copy.data(), i));
}

int32_t bytesOf(const std::vector<Key>& keys, size_t from, size_t to, bool heap) {
    int32_t total = 0;
    for (size_t i = from; i < to; i++)
        total += keySize(keys[i], heap);
    return total;
}

/* writeEntries - node entries := keys[from, to), heap rebuilt from the bottom of the block */
void writeEntries(unsigned char* node, const std::vector<Key>& keys, size_t from, size_t to) {
    bool heap = get(node, INDX_NODE_VARIABLE) != 0;
    int32_t n = int32_t(to - from);
    put(node, INDX_NODE_COUNT, n);
    put(node, 24, 0);
    int32_t cum = 0;
    for (int32_t i = 0; i < n; i++) {
        const Key& k = keys[from + size_t(i)];
        unsigned char* e = entryAt(node, i);
        DbPut32(e, uint32_t(k.recordId));
        if (heap) {
            cum += k.length;
            if (k.length > 0)
                memmove(node + BLCK_BLOCK_SIZE - cum, k.bytes, size_t(k.length));
            DbPut32(e + 4, uint32_t(k.length));
            DbPut32(e + 8, uint32_t(cum));
        } else {
            DbPut32(e + 4, k.word1);
            DbPut32(e + 8, k.word2);
        }
        DbPut32(e + 12, uint32_t(k.target));
    }
}

/* addInPlace - a key that fits goes in at position, the entries and heap after it shifted */
void addInPlace(unsigned char* node, int32_t position, const Key& key) {
    int32_t n = countOf(node);
    bool heap = get(node, INDX_NODE_VARIABLE) != 0;
    int32_t before = heap ? cumulative(node, position - 1) : 0;
    if (heap) {
        int32_t total = heapSize(node);
        int32_t s = key.length;
        memmove(node + BLCK_BLOCK_SIZE - total - s, node + BLCK_BLOCK_SIZE - total, size_t(total - before));
        if (s > 0)
            memcpy(node + BLCK_BLOCK_SIZE - before - s, key.bytes, size_t(s));
    }
    memmove(entryAt(node, position + 1), entryAt(node, position), size_t(INDX_ENTRY_SIZE * (n - position)));
    if (heap)
        for (int32_t i = position + 1; i <= n; i++)
            DbPut32(entryAt(node, i) + 8, uint32_t(cumulative(node, i) + key.length));
    unsigned char* e = entryAt(node, position);
    DbPut32(e, uint32_t(key.recordId));
    DbPut32(e + 4, heap ? uint32_t(key.length) : key.word1);
    DbPut32(e + 8, heap ? uint32_t(before + key.length) : key.word2);
    DbPut32(e + 12, uint32_t(key.target));
    put(node, INDX_NODE_COUNT, n + 1);
}

/* removeInPlace - entry position leaves, the entries and heap after it close up */
void removeInPlace(unsigned char* node, int32_t position) {
    int32_t n = countOf(node);
    bool heap = get(node, INDX_NODE_VARIABLE) != 0;
    int32_t s = 0;
    if (heap) {
        int32_t total = heapSize(node);
        int32_t mine = cumulative(node, position);
        s = mine - cumulative(node, position - 1);
        memmove(node + BLCK_BLOCK_SIZE - total + s, node + BLCK_BLOCK_SIZE - total, size_t(total - mine));
    }
    memmove(entryAt(node, position), entryAt(node, position + 1),
            size_t(INDX_ENTRY_SIZE * (n - position - 1)));
    if (heap)
        for (int32_t i = position; i < n - 1; i++)
            DbPut32(entryAt(node, i) + 8, uint32_t(cumulative(node, i) - s));
    put(node, INDX_NODE_COUNT, n - 1);
}

class Tree {
public:
    Tree(IndxFieldO* field) : field_(field), heap_(heapKind(field->keyKind)) {}

    int32_t insert(const Key& key);
    int32_t remove(const Key& key);
    bool descend(const Key& key, int32_t* block, int32_t* position, bool* found, bool stopOnEqual);

private:
    bool node(int32_t block, unsigned char** out) { return IndxGetNode(out, field_, block) != 0; }
    bool setParent(int32_t child, int32_t parent);
    int32_t indexInParent(const unsigned char* parent, int32_t child);
    bool insertIntoNode(int32_t block, int32_t position, const Key& key);
    bool newNeighbour(int32_t block, bool toTheLeft, unsigned char** out, int32_t* number);
    bool splitLeft(int32_t block, const Key& key);
    bool splitRight(int32_t block, int32_t position, const Key& key);
    bool newRoot(int32_t left, int32_t right);
    bool fixupParent(int32_t block);
    bool syncParent(int32_t block);
    bool deleteFromNode(int32_t block, int32_t position);
    bool firstKey(int32_t block, Key* out, Entries* holder);

    /* A damaged parent chain could make the climb up the tree go round for ever. */
    bool climb() {
        if (++climbs_ <= 4 * (field_->depth + 2) + 64)
            return true;
        ModuleTrace(20, 1, TRACE_ALWAYS, "Index of field '%s' has a parent chain longer than its depth",
                    field_->name);
        IndxSetError(INDX_ERROR_READ);
        return false;
    }

    IndxFieldO* field_;
    bool heap_;
    int32_t climbs_ = 0;
};

bool Tree::setParent(int32_t child, int32_t parent) {
    unsigned char* c = nullptr;
    if (!node(child, &c))
        return false;
    put(c, INDX_NODE_PARENT, parent);
    return IndxReleaseNode(c, field_, 1) != 0;
}

int32_t Tree::indexInParent(const unsigned char* parent, int32_t child) {
    int32_t n = countOf(parent);
    for (int32_t i = 0; i < n; i++)
        if (DbGetInt32(entryAt(parent, i) + 12) == child)
            return i;
    ModuleTrace(1, 1, TRACE_ALWAYS, "Node %ld missing from its parent", long(child));
    return -1;
}

/* firstKey - the smallest key of a node, as an interior entry pointing at the node */
bool Tree::firstKey(int32_t block, Key* out, Entries* holder) {
    unsigned char* n = nullptr;
    if (!node(block, &n) || countOf(n) < 1)
        return false;
    holder->copy.assign(n, n + BLCK_BLOCK_SIZE);
    *out = entry(holder->copy.data(), 0);
    out->target = block;
    return true;
}

bool Tree::descend(const Key& key, int32_t* block, int32_t* position, bool* found, bool stopOnEqual) {
    int32_t current = field_->root;
    *found = false;
    for (int32_t level = 0; level <= field_->depth + 1 && current >= 0; level++) {
        unsigned char* n = nullptr;
        if (!node(current, &n))
            return false;
        bool equal = false;
        int32_t p = searchNode(field_, n, key, &equal);
        if (get(n, INDX_NODE_LEAF)) {
            *block = current;
            *position = p;
            *found = equal;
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
    ModuleTrace(2, 1, TRACE_ALWAYS, "Index of field '%s' is deeper than its depth %ld", field_->name,
                long(field_->depth));
    return false;
}

bool Tree::newRoot(int32_t left, int32_t right) {
    Entries a, b;
    Key ka, kb;
    if (!firstKey(left, &ka, &a) || !firstKey(right, &kb, &b))
        return false;
    std::vector<Key> keys{ka, kb};
    /* Two keys near the largest size do not fit in one node together. */
    if (bytesOf(keys, 0, 2, heap_) > kRoom) {
        ModuleTrace(19, 1, TRACE_ALWAYS, "Keys of %ld and %ld bytes do not fit in a new root",
                    long(ka.length), long(kb.length));
        return false;
    }
    unsigned char* root = nullptr;
    int32_t number = -1;
    if (!IndxNewNode(&root, field_, &number))
        return false;
    writeEntries(root, keys, 0, 2);
    IndxReleaseNode(root, field_, 1);
    if (!setParent(left, number) || !setParent(right, number))
        return false;
    field_->root = number;
    field_->depth++;
    markTable(field_);
    return true;
}

/* syncParent - make the parent's entry for the node hold the node's smallest key */
bool Tree::syncParent(int32_t block) {
    unsigned char* n = nullptr;
    if (!node(block, &n))
        return false;
    int32_t parentBlock = get(n, INDX_NODE_PARENT);
    if (parentBlock < 0 || countOf(n) < 1)
        return true;
    unsigned char* parent = nullptr;
    if (!node(parentBlock, &parent))
        return false;
    int32_t j = indexInParent(parent, block);
    if (j < 0)
        return false;
    Key mine = entry(n, 0);
    Key theirs = entry(parent, j);
    if (compareKeys(field_, mine, theirs) == 0 && mine.recordId == theirs.recordId)
        return true;
    return fixupParent(block);
}

/* fixupParent - replace the node's entry in its parent by the node's new smallest key */
bool Tree::fixupParent(int32_t block) {
    unsigned char* n = nullptr;
    if (!node(block, &n))
        return false;
    int32_t parentBlock = get(n, INDX_NODE_PARENT);
    if (parentBlock < 0)
        return true;
    unsigned char* parent = nullptr;
    if (!node(parentBlock, &parent))
        return false;
    int32_t j = indexInParent(parent, block);
    if (j < 0)
        return false;
    Entries holder;
    Key key;
    if (!firstKey(block, &key, &holder))
        return false;
    removeInPlace(parent, j);
    IndxReleaseNode(parent, field_, 1);
    return insertIntoNode(parentBlock, j, key);
}

/* insertIntoNode - add the key at position: in place, or by a split */
bool Tree::insertIntoNode(int32_t block, int32_t position, const Key& key) {
    unsigned char* n = nullptr;
    if (!climb() || !node(block, &n))
        return false;
    int32_t used = INDX_ENTRY_SIZE * countOf(n) + heapSize(n);
    if (used + keySize(key, heap_) <= kRoom) {
        addInPlace(n, position, key);
        IndxReleaseNode(n, field_, 1);
        if (!get(n, INDX_NODE_LEAF) && !setParent(key.target, block))
            return false;
        return position == 0 ? fixupParent(block) : true;
    }
    if (position == 0)
        return splitLeft(block, key) || (ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to split left"), false);
    return splitRight(block, position, key) ||
           (ModuleTrace(4, 1, TRACE_ALWAYS, "Failed to split right"), false);
}

/* newNeighbour - a new node beside a full one on its level, linked in on that side */
bool Tree::newNeighbour(int32_t block, bool toTheLeft, unsigned char** out, int32_t* number) {
    unsigned char* full = nullptr;
    if (!node(block, &full) || !IndxNewNode(out, field_, number))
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
    IndxReleaseNode(full, field_, 1);
    if (outer >= 0) {
        unsigned char* neighbour = nullptr;
        if (!node(outer, &neighbour))
            return false;
        put(neighbour, back, *number);
        IndxReleaseNode(neighbour, field_, 1);
    } else if (leaf) {
        if (toTheLeft)
            setLeafEnds(field_, *number, field_->lastLeaf);
        else
            setLeafEnds(field_, field_->firstLeaf, *number);
    }
    return true;
}

/* splitLeft - the key, smaller than all of a full node, gets a new node of its own */
bool Tree::splitLeft(int32_t block, const Key& key) {
    unsigned char* full = nullptr;
    if (!node(block, &full))
        return false;
    /* The parent must name the full node by its present smallest key before a new
     * neighbour goes in front of it (it may just have lost its first entry). */
    if (get(full, INDX_NODE_PARENT) >= 0 && !syncParent(block))
        return false;
    if (!node(block, &full))
        return false;
    unsigned char* left = nullptr;
    int32_t number = -1;
    if (!newNeighbour(block, true, &left, &number))
        return false;
    int32_t leaf = get(full, INDX_NODE_LEAF);
    std::vector<Key> keys{key};
    writeEntries(left, keys, 0, 1);
    IndxReleaseNode(left, field_, 1);
    if (!leaf && !setParent(key.target, number))
        return false;
    int32_t parentBlock = get(full, INDX_NODE_PARENT);
    if (parentBlock < 0)
        return newRoot(number, block);
    unsigned char* parent = nullptr;
    if (!node(parentBlock, &parent))
        return false;
    int32_t j = indexInParent(parent, block);
    if (j < 0)
        return false;
    Key separator = key;
    separator.target = number;
    return insertIntoNode(parentBlock, j, separator);
}

/* splitRight - the entries from position on move to a new right node */
bool Tree::splitRight(int32_t block, int32_t position, const Key& key) {
    unsigned char* full = nullptr;
    if (!node(block, &full))
        return false;
    Entries entries;
    readEntries(full, &entries);
    std::vector<Key>& all = entries.keys;
    size_t n = all.size();
    size_t p = size_t(position);
    all.insert(all.begin() + position, key);
    /* The key joins the side that then keeps more free space: the new node when fewer
     * bytes move than stay. */
    int32_t moving = bytesOf(all, p + 1, n + 1, heap_);
    int32_t staying = bytesOf(all, 0, p, heap_);
    size_t split = moving < staying ? p : p + 1;
    auto fits = [&](size_t at) {
        return bytesOf(all, 0, at, heap_) <= kRoom && bytesOf(all, at, n + 1, heap_) <= kRoom && at > 0 &&
               at <= n;
    };
    if (!fits(split))
        split = split == p ? p + 1 : p;
    if (!fits(split)) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Key of %ld bytes does not fit beside its neighbours",
                    long(key.length));
        return false;
    }
    unsigned char* right = nullptr;
    int32_t number = -1;
    if (!newNeighbour(block, false, &right, &number))
        return false;
    int32_t leaf = get(full, INDX_NODE_LEAF);
    writeEntries(right, all, split, n + 1);
    IndxReleaseNode(right, field_, 1);
    writeEntries(full, all, 0, split);
    IndxReleaseNode(full, field_, 1);
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "tNode %ld entries, tRightNode %ld entries", long(split),
                long(n + 1 - split));
    if (!leaf) {
        for (size_t i = split; i <= n; i++)
            if (!setParent(all[i].target, number))
                return false;
        if (split > p && !setParent(key.target, block))
            return false;
    }
    int32_t parentBlock = get(full, INDX_NODE_PARENT);
    if (parentBlock < 0)
        return newRoot(block, number);
    unsigned char* parent = nullptr;
    if (!node(parentBlock, &parent))
        return false;
    int32_t j = indexInParent(parent, block);
    if (j < 0)
        return false;
    Entries holder;
    Key separator;
    if (!firstKey(number, &separator, &holder))
        return false;
    return insertIntoNode(parentBlock, j + 1, separator);
}

/* deleteFromNode - remove entry position; an emptied node leaves the tree */
bool Tree::deleteFromNode(int32_t block, int32_t position) {
    unsigned char* n = nullptr;
    if (!climb() || !node(block, &n))
        return false;
    if (position < 0 || position >= countOf(n))
        return false;
    removeInPlace(n, position);
    IndxReleaseNode(n, field_, 1);
    int32_t parentBlock = get(n, INDX_NODE_PARENT);
    if (countOf(n) > 0)
        return position == 0 && parentBlock >= 0 ? fixupParent(block) : true;
    int32_t leaf = get(n, INDX_NODE_LEAF);
    int32_t left = get(n, INDX_NODE_LEFT);
    int32_t right = get(n, INDX_NODE_RIGHT);
    IndxDiscardNode(n, field_);
    if (parentBlock < 0) {
        field_->root = -1;
        field_->firstLeaf = -1;
        field_->lastLeaf = -1;
        field_->depth = 0;
        markTable(field_);
        return true;
    }
    if (left >= 0) {
        unsigned char* l = nullptr;
        if (!node(left, &l))
            return false;
        put(l, INDX_NODE_RIGHT, right);
        IndxReleaseNode(l, field_, 1);
    } else if (leaf) {
        setLeafEnds(field_, right, field_->lastLeaf);
    }
    if (right >= 0) {
        unsigned char* r = nullptr;
        if (!node(right, &r))
            return false;
        put(r, INDX_NODE_LEFT, left);
        IndxReleaseNode(r, field_, 1);
    } else if (leaf) {
        setLeafEnds(field_, field_->firstLeaf, left);
    }
    unsigned char* parent = nullptr;
    if (!node(parentBlock, &parent))
        return false;
    int32_t j = indexInParent(parent, block);
    return j >= 0 && deleteFromNode(parentBlock, j);
}

int32_t Tree::insert(const Key& key) {
    if (field_->root < 0) {
        ModuleTrace(7, 0, TRACE_LIBVERBOSE, "Create a root node");
        unsigned char* root = nullptr;
        int32_t number = -1;
        if (!IndxNewNode(&root, field_, &number))
            return 0;
        put(root, INDX_NODE_LEAF, 1);
        std::vector<Key> keys{key};
        writeEntries(root, keys, 0, 1);
        IndxReleaseNode(root, field_, 1);
        field_->root = number;
        field_->firstLeaf = number;
        field_->lastLeaf = number;
        field_->depth = 1;
        markTable(field_);
        return 1;
    }
    int32_t block = -1, position = 0;
    bool found = false;
    if (!descend(key, &block, &position, &found, true))
        return 0;
    if (found)
        return -1;
    if (!insertIntoNode(block, position, key)) {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Could not insert key into node");
        ModuleTrace(9, 1, TRACE_ALWAYS, "Could not modify index");
        return 0;
    }
    return 1;
}

int32_t Tree::remove(const Key& key) {
    int32_t block = -1, position = 0;
    bool found = false;
    if (!descend(key, &block, &position, &found, false))
        return 0;
    if (!found)
        return -1;
    if (!deleteFromNode(block, position)) {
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
        Key key;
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
        Key key;
        if (!cursorKey(cursor, blob, "IndxInsertKey", &key))
            return 0;
        IndxFieldO* field = cursor->field;
        key.target = recordOffset;
        Tree tree(field);
        int32_t done = tree.insert(key);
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
        Key key;
        if (!cursorKey(cursor, blob, "IndxDeleteKey", &key))
            return 0;
        IndxFieldO* field = cursor->field;
        if (field->root < 0) {
            cursor->result = INDX_RESULT_NOT_FOUND;
            return 0;
        }
        Tree tree(field);
        int32_t done = tree.remove(key);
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
        Key key;
        if (!usableField(field) || keyInfo == nullptr || !keyFromInfo(field, keyInfo, &key)) {
            cursor->result = INDX_RESULT_WRONG_VALUE;
            return cursor->result;
        }
        if (field->root < 0) {
            cursor->result = INDX_RESULT_NOT_FOUND;
            IndxUpdateCursor(cursor, INDX_STATUS_EOI, -1, 0);
            return cursor->result;
        }
        Tree tree(field);
        int32_t block = -1, position = 0;
        bool found = false;
        if (!tree.descend(key, &block, &position, &found, false)) {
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
