/*
 * sortedsearch - binary search over a sorted array, giving the insertion point on a miss.
 *
 * SortedSearch(count, compareAt, &index): compareAt(i) is below, at or above 0 when the key
 * sorts before, with or after entry i. Returns true with the entry's index when found, else
 * false with the index at which the key would be inserted to keep the order.
 */
#ifndef HV_HV_SORTEDSEARCH_H
#define HV_HV_SORTEDSEARCH_H

#include <stdint.h>

namespace hv {

template <class CompareAt> bool SortedSearch(int32_t count, CompareAt compareAt, int32_t* index) {
    int32_t low = 0, high = count - 1;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        int32_t order = compareAt(middle);
        if (order < 0) {
            high = middle - 1;
        } else if (order > 0) {
            low = middle + 1;
        } else {
            *index = middle;
            return true;
        }
    }
    *index = low;
    return false;
}

} // namespace hv

#endif
