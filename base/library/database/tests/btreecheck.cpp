/*
 * btreecheck - walks every node of a field's B-tree and checks order, links and counts.
 * The node layout is read here on its own terms (not through the library's node code), so
 * a fault in the tree code cannot hide itself in the check.
 */
#include "btreecheck.h"

#include <string.h>

#include <set>
#include <sstream>

#include "database/blck.h"
#include "layout.h"

namespace dbtest {

namespace {

// Decodes the tree's blocks and follows them from the root down, one whole level at a time.
// BtreeCheck and BtreeLeafKeys each fill a Walk and pass it to walkTree, which has readNode turn a
// block into a Node and uses the entries of one level as the expectations for the next. The first
// fault ends the walk, with its text in the shared error string. Both entry points finish with a
// back-out on the index file, so they must not be called in the middle of an operation. Words are
// put together byte by byte, lowest first, whatever the host's byte order.
int32_t word(const unsigned char* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// A copy that owns its key bytes, so it stays valid while further blocks are read. A link of -1
// means that there is no such node.
struct Node {
    int32_t number = -1;
    int32_t parent = -1, right = -1, left = -1, leaf = 0, variable = 0, count = 0;
    std::vector<CheckedKey> keys; /* target is the child block in an interior node */
};

// The sign test is needed because a negative kind such as -1 has the 0x1000 bit set too.
bool heapKind(int32_t kind) {
    return kind >= 0 && (kind & 0x1000) != 0;
}

// The end of a string counts as zero, so a prefix comes first: "ab" against "abc" compares 0 with
// 'c' and gives -1. Bytes are taken as unsigned, which puts those above 127 after plain letters.
int32_t textOrder(const std::string& a, const std::string& b, bool noCase) {
    for (size_t i = 0;; i++) {
        int ca = i < a.size() ? (unsigned char)a[i] : 0;
        int cb = i < b.size() ? (unsigned char)b[i] : 0;
        // Folding to upper case affects the order of other characters too: '_' (95) comes after a
        // folded 'a' (65).
        if (noCase) {
            if (ca >= 'a' && ca <= 'z')
                ca -= 32;
            if (cb >= 'a' && cb <= 'z')
                cb -= 32;
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

// Gives -1, 0 or 1. Callers demand a negative result between neighbours, so 0 means a fault.
int32_t order(const IndxFieldO* field, const CheckedKey& a, const CheckedKey& b) {
    int32_t c = 0;
    switch (field->keyKind) {
    case INDX_KEY_ID:
        // The record id is the whole key here; readNode leaves number and bytes at their defaults.
        return a.recordId < b.recordId ? -1 : a.recordId > b.recordId ? 1 : 0;
    case INDX_KEY_INTEGER:
    case INDX_KEY_INT64:
        c = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        break;
    case INDX_KEY_STRING:
    case INDX_KEY_STRING_NC:
        c = textOrder(a.bytes, b.bytes, field->keyKind == INDX_KEY_STRING_NC);
        break;
    case INDX_KEY_UNIQUE:
        // readNode has already refused unique-id keys that are not 32 bytes long, so both sides
        // have the same length.
        c = memcmp(a.bytes.data(), b.bytes.data(), std::min(a.bytes.size(), b.bytes.size()));
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
        break;
    default:
        // An unknown kind makes any two keys equal, which walkTree then reports as out of order.
        return 0;
    }
    // In a unique field equal values stay equal and are reported. Otherwise the record id decides:
    // value 7 with id 4 comes before value 7 with id 9.
    if (c != 0 || field->unique)
        return c;
    return a.recordId < b.recordId ? -1 : a.recordId > b.recordId ? 1 : 0;
}

// Stricter than order: names differing only in case do not match. The target is left out, since it
// means a child block in the parent's entry but something else in the child's own.
bool sameKey(const CheckedKey& a, const CheckedKey& b) {
    return a.recordId == b.recordId && a.number == b.number && a.bytes == b.bytes;
}

// The head is checked before any entry is read, because the count in it bounds the loop over the
// entries.
bool readNode(IndxFieldO* field, int32_t number, Node* out, std::string* error) {
    void* data = nullptr;
    if (!BlckGetBlock(&data, field->table->indexFile, number)) {
        *error = "cannot read node " + std::to_string(number);
        return false;
    }
    const auto* n = static_cast<const unsigned char*>(data);
    out->number = number;
    out->parent = word(n);
    out->right = word(n + 4);
    out->left = word(n + 8);
    out->leaf = word(n + 12);
    out->variable = word(n + 16);
    out->count = word(n + 20);
    // The chain stops at the first fault. Refusing a count below 1 is what lets walkTree use the
    // first and last key of a node without a test.
    std::ostringstream why;
    if (out->leaf != 0 && out->leaf != 1)
        why << "leaf flag " << out->leaf;
    else if (out->variable != (heapKind(field->keyKind) ? 1 : 0))
        why << "heap flag " << out->variable << " for key kind " << field->keyKind;
    else if (out->count < 1 || kNodeHead + kEntryBytes * out->count > kBlockBytes)
        why << "entry count " << out->count;
    if (!why.str().empty()) {
        *error = "node " + std::to_string(number) + ": " + why.str();
        return false;
    }
    // Heap bytes fill the block from its end backwards, and each entry stores its own length and
    // the running total. Lengths 5 and 3 give totals 5 and 8, and the second key then starts 8
    // bytes before the end of the block.
    int32_t cumulative = 0;
    for (int32_t i = 0; i < out->count; i++) {
        const unsigned char* e = n + kNodeHead + kEntryBytes * i;
        CheckedKey key;
        key.recordId = word(e);
        key.target = word(e + 12);
        int32_t w1 = word(e + 4), w2 = word(e + 8);
        if (out->variable) {
            // The total must follow from the entry before, and the heap must not reach down into
            // the entry array. Only then are the words fit to be used as an address and a length.
            if (w1 < 0 || w2 != cumulative + w1 || kNodeHead + kEntryBytes * out->count + w2 > kBlockBytes) {
                *error = "node " + std::to_string(number) + " entry " + std::to_string(i) + ": heap words " +
                         std::to_string(w1) + "/" + std::to_string(w2) + " after " +
                         std::to_string(cumulative);
                return false;
            }
            cumulative = w2;
            key.bytes.assign(reinterpret_cast<const char*>(n + kBlockBytes - w2), size_t(w1));
            if (field->keyKind == INDX_KEY_UNIQUE && w1 != 32) {
                *error =
                    "node " + std::to_string(number) + ": unique-id key of " + std::to_string(w1) + " bytes";
                return false;
            }
        } else if (field->keyKind == INDX_KEY_INTEGER) {
            key.number = w1;
        } else if (field->keyKind == INDX_KEY_INT64) {
            // The low word comes first. It is made unsigned before widening, or its sign would
            // spill into the high half: words -1 and 0 must give 4294967295, not -1.
            key.number = int64_t((uint64_t(uint32_t(w2)) << 32) | uint32_t(w1));
        }
        out->keys.push_back(key);
    }
    return true;
}

// leafKeys may be null when only the count is wanted; error must point to a string.
struct Walk {
    IndxFieldO* field;
    std::string* error;
    std::vector<CheckedKey>* leafKeys;
    int64_t count = 0;
};

// Returns false so that a check can store its text and leave in one statement.
bool fail(std::string* error, const std::string& text) {
    *error = text;
    return false;
}

bool walkTree(Walk& w) {
    IndxFieldO* f = w.field;
    std::string* error = w.error;
    // With no root, the other three fields must agree that the tree is empty.
    if (f->root < 0) {
        if (f->firstLeaf != -1 || f->lastLeaf != -1 || f->depth != 0)
            return fail(error, "empty tree with first/last/depth " + std::to_string(f->firstLeaf) + "/" +
                                   std::to_string(f->lastLeaf) + "/" + std::to_string(f->depth));
        return true;
    }
    // The limit keeps a damaged depth from driving the loop below.
    if (f->depth < 1 || f->depth > 64)
        return fail(error, "depth " + std::to_string(f->depth));
    // What a parent's entry promises about its child: where it is, whom it names as parent and its
    // smallest key. The root has no entry above it, hence haveKey.
    struct Expect {
        int32_t block;
        int32_t parent;
        bool haveKey;
        CheckedKey key;
    };
    std::vector<Expect> level{{f->root, -1, false, {}}};
    // Kept across all levels, so a child shared by two parents or a link back up the tree is
    // caught on the second visit.
    std::set<int32_t> seen;
    for (int32_t depth = 1; depth <= f->depth; depth++) {
        std::vector<Node> nodes;
        for (const Expect& x : level) {
            if (!seen.insert(x.block).second)
                return fail(error, "node " + std::to_string(x.block) + " reached twice");
            Node n;
            if (!readNode(f, x.block, &n, error))
                return false;
            std::string at = "node " + std::to_string(n.number) + " (level " + std::to_string(depth) + ")";
            // The leaf flag must be set on the deepest level and nowhere above it, which also
            // proves that all leaves have the same depth.
            if (n.leaf != (depth == f->depth ? 1 : 0))
                return fail(error, at + ": leaf flag " + std::to_string(n.leaf) + " at depth " +
                                       std::to_string(f->depth));
            if (n.parent != x.parent)
                return fail(error, at + ": parent " + std::to_string(n.parent) + ", expected " +
                                       std::to_string(x.parent));
            if (x.haveKey && !sameKey(n.keys[0], x.key))
                return fail(error, at + ": smallest key (id " + std::to_string(n.keys[0].recordId) +
                                       ") differs from its parent's entry (id " +
                                       std::to_string(x.key.recordId) + ")");
            // Zero is refused along with positive results, so a key stored twice counts as a
            // fault.
            for (size_t i = 1; i < n.keys.size(); i++)
                if (order(f, n.keys[i - 1], n.keys[i]) >= 0)
                    return fail(error, at + ": entries " + std::to_string(i - 1) + " and " +
                                           std::to_string(i) + " out of order (ids " +
                                           std::to_string(n.keys[i - 1].recordId) + ", " +
                                           std::to_string(n.keys[i].recordId) + ")");
            nodes.push_back(n);
        }
        // The nodes stand in the order their parents list them, so the expected siblings are
        // simply the neighbours in this vector, with -1 at both ends.
        for (size_t i = 0; i < nodes.size(); i++) {
            int32_t left = i > 0 ? nodes[i - 1].number : -1;
            int32_t right = i + 1 < nodes.size() ? nodes[i + 1].number : -1;
            if (nodes[i].left != left || nodes[i].right != right)
                return fail(error, "node " + std::to_string(nodes[i].number) + ": siblings " +
                                       std::to_string(nodes[i].left) + "/" + std::to_string(nodes[i].right) +
                                       ", expected " + std::to_string(left) + "/" + std::to_string(right));
            // With each node in strict order itself, comparing the keys at each boundary is enough
            // to prove the order of the whole level.
            if (i > 0 && order(f, nodes[i - 1].keys.back(), nodes[i].keys.front()) >= 0)
                return fail(error, "nodes " + std::to_string(left) + " and " +
                                       std::to_string(nodes[i].number) + " out of order");
        }
        if (depth == f->depth) {
            if (nodes.front().number != f->firstLeaf || nodes.back().number != f->lastLeaf)
                return fail(error, "first/last leaf " + std::to_string(f->firstLeaf) + "/" +
                                       std::to_string(f->lastLeaf) + ", tree has " +
                                       std::to_string(nodes.front().number) + "/" +
                                       std::to_string(nodes.back().number));
            for (const Node& n : nodes) {
                // Counted on the leaf level alone, since interior entries repeat keys that the
                // leaves hold.
                w.count += int64_t(n.keys.size());
                if (w.leafKeys != nullptr)
                    w.leafKeys->insert(w.leafKeys->end(), n.keys.begin(), n.keys.end());
            }
            return true;
        }
        // Children are queued from left to right, which keeps the next level in key order for the
        // sibling checks.
        std::vector<Expect> next;
        for (const Node& n : nodes)
            for (const CheckedKey& k : n.keys)
                next.push_back({k.target, n.number, true, k});
        for (Expect& x : next)
            x.key.target = 0;
        level.swap(next);
    }
    return true;
}

} // namespace

bool BtreeCheck(IndxFieldO* field, std::string* error, int64_t* keys) {
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    if (field == nullptr || field->table == nullptr || field->table->indexFile == nullptr)
        return fail(error, "no field or no open table");
    Walk w{field, error, nullptr};
    bool ok = walkTree(w);
    // Runs after a failed walk too, so a fault does not leave blocks held.
    BlckBackoutAll(field->table->indexFile);
    // The caller's count is written only on success and otherwise keeps its old value.
    if (ok && keys != nullptr)
        *keys = w.count;
    return ok;
}

// Keys are collected only after the leaf level has passed its checks, so a faulty tree gives an
// empty list, just as an empty one does. The error text is dropped; BtreeCheck is the call that
// tells the two apart.
std::vector<CheckedKey> BtreeLeafKeys(IndxFieldO* field) {
    std::vector<CheckedKey> keys;
    std::string error;
    Walk w{field, &error, &keys};
    if (field != nullptr && field->table != nullptr && field->table->indexFile != nullptr) {
        walkTree(w);
        BlckBackoutAll(field->table->indexFile);
    }
    return keys;
}

} // namespace dbtest
