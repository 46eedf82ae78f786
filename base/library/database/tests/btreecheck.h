/*
 * btreecheck - a test helper that walks every node of a field's B-tree and checks it.
 *
 * BtreeCheck reads the tree from the field's block file, node by node from the root, and
 * checks, independently of the library's own code: every node's head (counts and heap
 * inside the block, the heap flag of the field's key kind, the leaf flag by level); keys in
 * strict key order inside every node and across each level; every interior entry equal to
 * the smallest key of its child, whose parent link names the node; every leaf at the
 * field's depth; the sibling links of every level as a doubly linked chain in key order;
 * the field's first and last leaf; no node reached twice and none empty. It reads through
 * the block cache and ends with a back-out, so it must run between operations.
 *
 * On success it returns true and the number of leaf keys in keys; otherwise false with a
 * description of the first fault in error. BtreeLeafKeys lists the leaf keys in order.
 */
#ifndef HV_DATABASE_TESTS_BTREECHECK_H
#define HV_DATABASE_TESTS_BTREECHECK_H

#include <stdint.h>

#include <string>
#include <vector>

#include "database/indx.h"

namespace dbtest {

struct CheckedKey {
    int32_t recordId = 0;
    int64_t number = 0; /* 32-bit or 64-bit value */
    std::string bytes;  /* string (with its zero) or unique-id bytes */
    int32_t target = 0; /* record offset in a leaf */
};

bool BtreeCheck(IndxFieldO* field, std::string* error, int64_t* keys = nullptr);
std::vector<CheckedKey> BtreeLeafKeys(IndxFieldO* field);

} // namespace dbtest

#endif
