/*
 * NAME
 *      schedsnap - a request's policy context looked up by policy name and by job id
 *
 * SYNOPSIS
 *      #include "schedsnap.h"
 *      SchedPolicyO* sched::snapshotPolicyNamed(SchedPolicyMsgContextO* context, const char* name);
 *      JobRecordO* sched::snapshotJob(SchedPolicyMsgContextO* context, int32_t jobId);
 *      SchedPolicyJobO* sched::snapshotMadeJob(SchedPolicyMsgContextO* context, SchedPolicyO* policy,
 *                                              SchedQuasiJobO* quasi, const char* client);
 *      bool sched::snapshotVirtualClient(SchedPolicyMsgContextO* context, const char* name);
 *
 * DESCRIPTION
 *      A walk over the whole policy tree asks for a policy and a job of the context's snapshot
 *      at every node. The first question about a context indexes its two lists (the first
 *      entry of a name or an id wins, as a walk of the list finds it); later questions about
 *      the same context are answered from the index, which is made anew when the context's
 *      lists are no longer the ones indexed and is dropped when the context is released.
 *      Both answers are borrowed from the context, or null when the snapshot lacks them.
 *
 *      The made job of a client is looked up the same way in a policy job of a policy of the
 *      snapshot (the first of the client's name in its list); for a policy read from the store
 *      instead the answer is null, and the caller walks the list itself.
 *
 *      Whether a client is a virtual machine (VAppExists, a read of vmachines.cfg) is asked
 *      once per name and context, as the request found it.
 */
#ifndef HV_SCHEDULER_SCHEDSNAP_H
#define HV_SCHEDULER_SCHEDSNAP_H

#include <stdint.h>

#include "scheduler/schedpolicy.h"

namespace sched {

SchedPolicyO* snapshotPolicyNamed(SchedPolicyMsgContextO* context, const char* name);
JobRecordO* snapshotJob(SchedPolicyMsgContextO* context, int32_t jobId);
SchedPolicyJobO* snapshotMadeJob(SchedPolicyMsgContextO* context, SchedPolicyO* policy, SchedQuasiJobO* quasi,
                                 const char* client);
bool snapshotVirtualClient(SchedPolicyMsgContextO* context, const char* name);

} // namespace sched

#endif
