/*
 * NAME
 *      medcoverage - the coverage cut: what of a list of inclusive ranges one more range
 *      leaves uncovered
 *
 * SYNOPSIS
 *      template <typename Range> void MedCoverageCut(std::list<Range>& ranges, int64_t start,
 *                                                    int64_t end);
 *
 * DESCRIPTION
 *      Each range of the list (a struct with start and end, both inclusive) is cut by
 *      [start, end]: Miss leaves it, Split keeps its head in place and puts its tail at the
 *      front of the list (where this cut does not meet it again), Satisfied removes it, Chop
 *      end and Chop start shorten it. Retirement, the restore browse tree and the backup
 *      data report all cut this way.
 */
#ifndef HV_MEDIAMANAGER_MEDCOVERAGE_H
#define HV_MEDIAMANAGER_MEDCOVERAGE_H

#include <stdint.h>

#include <list>

template <typename Range> void MedCoverageCut(std::list<Range>& ranges, int64_t start, int64_t end) {
    for (auto r = ranges.begin(); r != ranges.end();) {
        if (end < r->start || start > r->end) { /* Miss */
            ++r;
        } else if (start > r->start && end < r->end) { /* Split */
            Range rest = *r;
            rest.start = end + 1;
            r->end = start - 1;
            ranges.push_front(rest);
            ++r;
        } else if (start <= r->start && end >= r->end) { /* Satisfied */
            r = ranges.erase(r);
        } else if (start > r->start) { /* Chop end */
            r->end = start - 1;
            ++r;
        } else { /* Chop start */
            r->start = end + 1;
            ++r;
        }
    }
}

#endif
