/*
 * NAME
 *      jobmgrprobe - a test process in the scheduler's place for job managers
 *      Test tooling, a scripted client that drives the real job manager.
 *
 * SYNOPSIS
 *      JobRecordO* record = hvtest::BuildProbeJob(line, primary);
 *      int status = hvtest::RunProbeScheduler(jobs, home);   the body of a child of the machine
 *
 * DESCRIPTION
 *      BuildProbeJob makes a job record from "TYPE PHASEKIND TITLE PLUGIN...": one phase of
 *      the kind, an "Immediate" schedule, the plug-ins in order ("name*" primary, "name+"
 *      run after failures), the local machine as client, owner uid 1 "admin".
 *
 *      RunProbeScheduler joins the machine, gives each job to the service "Job Manager" on
 *      interface 7 (or the job's own, task id = job id) with its SCHED_JOB_INTERFACE_ARGS, answers
 *      SCHED_GET_JOB_REQUEST_MSG with the job's record, notes every status report in
 *      HOME/probe.notes as "report JOB TEXT 0xVALUE FINAL" and answers a final one with
 *      SCHED_JOB_FINISHED_MSG; a job's shape, when set, changes its record first. Once a
 *      job's plug-in has noted its task (testplugin), the job's cue is sent to its job
 *      manager: "abort" JMGR_ABORT_JOB_MSG, "stop" an exit status from the probe itself (no
 *      child of the job manager) and JMGR_STOP_JOB_MSG. It ends when every job had its final
 *      report (0) or after 90 seconds (92); ServeProbeJobs does the same in a process that
 *      joined the machine before. Used where the scheduler itself would only pass on what a
 *      monitor screen asks for. The cue "alien" sends JMGR_REQUEST_TITLE_MSG from the probe
 *      itself once the job is given.
 *
 *      RunTaskStub plays a service that takes its task and ends at once (the process
 *      manager's own part of starting a job manager, for the benchmarks).
 */
#ifndef HV_TESTS_JOBMGRPROBE_H
#define HV_TESTS_JOBMGRPROBE_H

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/msgbase.h"
#include "jobs/jobrecord.h"

namespace hvtest {

struct ProbeJob {
    int32_t id;
    std::string job; /* BuildProbeJob's line */
    std::string cue; /* "abort", "stop", "alien" (a title request from the probe), or "" */
    MsgAddressO* manager = nullptr;
    bool cued = false, finished = false;
    int32_t interfaceType = 7; /* 14: the phase in resume mode */
    std::string client{};      /* the job's client machine; "" for this one */
    /* Changes the built record before it is given (selections, options, sets, extensions). */
    std::function<void(JobRecordO*)> shape{};
};

JobRecordO* BuildProbeJob(std::istringstream& in, std::string& primary);
/* The first plug-in's selection tree becomes one restore backup node of the backup id (client
 * "clientA" unless one is named); with a set, the node asks for that set's latest backup (job
 * id 42). */
void AddProbeBackupNode(JobRecordO* record, const char* backupId, const char* set,
                        const char* client = nullptr);
int RunProbeScheduler(std::vector<ProbeJob> jobs, const std::string& home);
/* The same in a process that has joined the machine already; it stays joined. */
int ServeProbeJobs(std::vector<ProbeJob>& jobs, const std::string& home);
int RunTaskStub(const std::string& id);

} // namespace hvtest

#endif
