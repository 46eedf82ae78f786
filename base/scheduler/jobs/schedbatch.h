/*
 * NAME
 *      schedbatch - look-ups held while a batch of phases is entered
 *
 * SYNOPSIS
 *      #include "schedbatch.h"
 *      {
 *          sched::PhaseBatch batch;
 *          ... SchedAddScheduledPhaseToList() for each phase ...
 *      }
 *
 * DESCRIPTION
 *      While a PhaseBatch lives, the scheduled-phase list answers "is this job and phase
 *      word listed?" from a set of the listed words, and the jobs view finds the first row
 *      of a job from a map by job id, each made once rather than walked for every phase.
 *      Both are kept as the list and the view change, and dropped when the batch ends, so
 *      every answer is the one the walk gives.
 */
#ifndef HV_SCHEDULER_SCHEDBATCH_H
#define HV_SCHEDULER_SCHEDBATCH_H

namespace sched {

void phaseIndexBegin(); /* schedlists.cpp */
void phaseIndexEnd();
void jobRowIndexBegin(); /* schedgui.cpp */
void jobRowIndexEnd();

struct PhaseBatch {
    PhaseBatch() {
        phaseIndexBegin();
        jobRowIndexBegin();
    }
    ~PhaseBatch() {
        jobRowIndexEnd();
        phaseIndexEnd();
    }
    PhaseBatch(const PhaseBatch&) = delete;
    PhaseBatch& operator=(const PhaseBatch&) = delete;
};

} // namespace sched

#endif
