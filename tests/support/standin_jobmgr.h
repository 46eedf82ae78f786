/*
 * NAME
 *      standin_jobmgr - a stand-in job manager ("Job Manager") for the tests of the scheduler
 *
 * SYNOPSIS
 *      options.programs += hvtest::StandinJobManagerProgram();   programs.cfg "Job Manager"
 *      hvtest::RoleScript(home, "jobmgr", "jobmgr");              bin/jobmgr.sh plays it
 *      if (role.name == "jobmgr") _exit(hvtest::RunStandinJobManager(role.id));
 *      hvtest::SetStandinJobManagerKnobs(home, "linger\n");
 *      hvtest::StandinJobManagerTasks(home);                      what it was given
 *
 * DESCRIPTION
 *      The test program, started by the process manager for each task given to the service
 *      "Job Manager". It records its task, one line in $HVHOME/standin-jobmgr.rec:
 *          task INTERFACE TASKID JOB PHASEWORD INSTANCE OWNERUID OWNER EXTRA SESSION
 *      (the fields of the SCHED_JOB_INTERFACE_ARGS: the JOB_INSTANCE, the JOB_OWNER or "- -",
 *      the kind of the extra instructions or "-", and last the session id as text, which
 *      holds blanks), or
 *      "task INTERFACE TASKID bad-args" when the data is of another kind. Then, as the knobs
 *      of $HVHOME/standin-jobmgr.knobs say (read at the task), it ends at once (the default)
 *      or, with "linger", runs until the file $HVHOME/standin-jobmgr.release exists or two
 *      minutes have passed. With "report" it first plays a job manager towards the process
 *      that gave the task: it fetches its job ("job 1" or "job 0"), asks for its instance
 *      data ("data some", "data null" or "data none" without an answer), with "set NAME"
 *      asks for the selection set of that name ("set 1 NAME" or "set 0 NAME"), with "store"
 *      stores a JOB_INSTANCE_DATA whose backups list holds its phase word ("stored"), with
 *      "die" ends there without reporting, with "abort" asks for an abort ("abort
 *      confirmed"), then sends a running and a final status report with the exit status of
 *      "status N" (0 by default) and waits for SCHED_JOB_FINISHED_MSG ("released"), unless
 *      "ignore1408" is given. A failed wait records "wait CODE". Retired when the real job
 *      manager comes.
 */
#ifndef HV_TESTS_STANDIN_JOBMGR_H
#define HV_TESTS_STANDIN_JOBMGR_H

#include <string>
#include <vector>

namespace hvtest {

std::string StandinJobManagerProgram(const std::string& script = "bin/jobmgr.sh");
void SetStandinJobManagerKnobs(const std::string& home, const std::string& knobs);
/* The recorded task lines, oldest first. */
std::vector<std::string> StandinJobManagerTasks(const std::string& home);
/* Lets every lingering stand-in job manager end. */
void ReleaseStandinJobManagers(const std::string& home);
int RunStandinJobManager(const std::string& id);

} // namespace hvtest

#endif
