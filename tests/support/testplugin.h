/*
 * NAME
 *      testplugin - scripted plug-ins for the tests of the job manager
 *      Test tooling, a fixture: plug-ins of the tests' own, with failure knobs.
 *
 * SYNOPSIS
 *      hvtest::RoleScript(home, "plugA", "plugA");      bin/plugA.sh plays plug-in plugA
 *      if (hvtest::IsTestPluginRole(role)) _exit(hvtest::RunTestPlugin(role));
 *      hvtest::SetTestPluginKnobs(home, "plugA", 7, "exit 2\n");
 *      hvtest::TestPluginNotes(home);
 *
 * DESCRIPTION
 *      A plug-in on the plug-in library, started by a job manager's task (or, with the knob
 *      "connectback", started alone and waiting for the job manager's channel and its
 *      JMGR_INSTANCE_INFO_MSG). It appends to $HVHOME/testplugin.rec one line per event:
 *          task NAME INTERFACE TASKID JOB PHASEWORD INSTANCE FLAG KIND
 *          pid NAME ID                               (connect-back: its process id)
 *          info NAME                                 (connect-back: the 1547 that came)
 *          abort NAME | stop NAME | kill NAME | script NAME RESULT | disconnected NAME
 *          killmanager NAME ASKED
 *      where NAME is the role's name (any name that begins with "plug"). The knobs of
 *      $HVHOME/testplugin/NAME-JOB.knobs (else NAME.knobs), one a line, say what it does
 *      after connecting, in this order:
 *          ignoreabort   JMGR_ABORT_JOB_MSG is noted and otherwise ignored
 *          script S A    asks the job manager to run script S with arguments A (1541)
 *          linger        waits (serving messages) until $HVHOME/testplugin.release exists
 *                        or a minute passed; a stop (1558) ends the wait
 *          die           ends at once without an exit status
 *          killmanager   has the process manager kill its job manager at once (a crash)
 *          exit N        returns exit code N (else 0)
 *          nodisconnect  ends without JMGR_DISCONNECT_MSG after the exit status
 *          hold          after the exit status, stays (its process slot taken) until
 *                        $HVHOME/testplugin.unhold exists or a minute passed
 *      An abort not ignored ends the plug-in through the library; PMGR_KILL_YOURSELF_MSG
 *      from the job manager is noted and ends it.
 */
#ifndef HV_TESTS_TESTPLUGIN_H
#define HV_TESTS_TESTPLUGIN_H

#include <string>
#include <vector>

#include "core/msgbase.h"
#include "hvmachine.h"
#include "messages/pmgr.h"

namespace hvtest {

bool IsTestPluginRole(const Role& role);
int RunTestPlugin(const Role& role);
/* job 0: the knobs for every job */
void SetTestPluginKnobs(const std::string& home, const std::string& name, int job, const std::string& knobs);
std::vector<std::string> TestPluginNotes(const std::string& home, const std::string& prefix = "");

/* NotePluginRunning - a plug-in of another test notes, as these plug-ins do, that it runs for
 * the job (phase 1, instance 1): the probe scheduler sends a job's cue once it reads this */
void NotePluginRunning(const std::string& home, const std::string& name, int job);

/* PlayJobPeerRole - a process started as a test plug-in plays that role and ends; any other role
 * is returned */
Role PlayJobPeerRole();

/* WaitPluginTask - waits up to 30 s for the task a plug-in is started with; the task's body (in its
 * old or new shape) with the message in *task for the caller to release, else nullptr */
PmgrTaskExtO* WaitPluginTask(MsgMessageO** task);

} // namespace hvtest

#endif
