/*
 * layout - the sizes of the block file and of B-tree nodes as the database tests know them.
 *
 * Written out here rather than taken from the library's headers, so that a wrong size in
 * the library shows up as a failing test instead of moving the expectation with it.
 */
#ifndef HV_DATABASE_TESTS_LAYOUT_H
#define HV_DATABASE_TESTS_LAYOUT_H

#include <stdint.h>

namespace dbtest {

constexpr int32_t kBlockBytes = 16384;                    /* data bytes of a block */
constexpr int32_t kControlHead = 28;                      /* control words before the user data */
constexpr int32_t kNodeHead = 28;                         /* node words before the entries */
constexpr int32_t kEntryBytes = 16;                       /* one node entry */
constexpr int32_t kNodeRoom = kBlockBytes - kNodeHead;    /* 16356 bytes of entries and heap */
constexpr int32_t kLeafEntries = kNodeRoom / kEntryBytes; /* 1022 fixed keys fill a node */
constexpr int32_t kLargestKey = (kBlockBytes - 32) / 2;   /* 8176 heap bytes, a string's zero included */
constexpr int32_t kLongestName = kLargestKey - 1;         /* 8175 characters before the zero */
constexpr int32_t kHalfNodeName = kNodeRoom / 2 - kEntryBytes - 1; /* 8161: two such keys fill a node */

} // namespace dbtest

#endif
