/*
 * NAME
 *      standin_sysexec - a stand-in for the system-exec plug-in ("SysExec Plugin")
 *
 * SYNOPSIS
 *      int status = hvtest::ServeSysExec(argc, argv, hvtest::SysExecCue::None);  a role's body
 *
 * DESCRIPTION
 *      Started by the process manager with a task whose body is a PLG_SYSEXEC_SPEC. It runs
 *      the program with the request's arguments, its environment entries (OBJ_STRING
 *      "NAME=value") and HV_JOBID, HV_PARENT_MACHINE, HV_PARENT_PROCID, HV_LOGGING_MACHINE,
 *      HV_LOGGING_PROCID set, standard output and error appended to the output file and
 *      standard input from the input file when given, in the working directory when given,
 *      and sends PLG_SYSEXEC_EXIT_MSG {1, exit status} to the requester; {3, 1} for a
 *      malformed task, {3, 2} for a program it cannot execute. On cue it ends without a
 *      report once it has the task (as if it crashed). Retired once the real system-exec
 *      plug-in exists.
 */
#ifndef HV_TESTS_STANDIN_SYSEXEC_H
#define HV_TESTS_STANDIN_SYSEXEC_H

namespace hvtest {

enum class SysExecCue { None, DieOnTask };

int ServeSysExec(int argc, char** argv, SysExecCue cue);

} // namespace hvtest

#endif
