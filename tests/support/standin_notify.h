/*
 * NAME
 *      standin_notify - a stand-in for the notification plug-in ("Notification Plugin")
 *
 * SYNOPSIS
 *      options.programs += hvtest::ProgramStanza("Notification Plugin", "bin/notify.sh");
 *      hvtest::RoleScript(home, "notify", "notify");
 *      if (role.name == "notify") _exit(hvtest::RunStandinNotify(role.id));
 *
 * DESCRIPTION
 *      Started by the process manager for one task. Interface type 27 (a NOT_NOTIFICATION):
 *      it runs $HVHOME/scripts/<script> with exactly the task's variables (a number as its
 *      decimal text), PATH=/usr/bin:/bin and HVCONTEXT naming a file that holds the task's
 *      messages list serialised; when the acknowledge field is 1 it sends
 *      NOT_SCRIPT_EXITED_MSG {exit status 0, processor id} to the requester; when the script
 *      is missing, not executable, outside the scripts directory or fails it also sends
 *      AUD_OPERATOR_MSG_REQ_MSG {text} to the auditor of its machine. Interface type 28 (a
 *      NOT_METHOD_LIST_QUERY): it lists the files of $HVHOME/scripts/<directory> by name and
 *      sends NOT_METHOD_LIST_RESULTS_MSG {the query's context, 1, LIST of NOT_METHOD_INFO
 *      {file name, "<directory>/<file name>", no comment}} to the requester.
 *
 *      Every task is recorded, one line, in $HVHOME/notify.rec: "27 <script> ack <a> id <n> vars <names in order>"
 *      or "28 <directory>". When $HVHOME/notify.cue holds "die" it ends without a word once it
 *      has its task, as if it crashed. Retired once the real notification plug-in exists.
 */
#ifndef HV_TESTS_STANDIN_NOTIFY_H
#define HV_TESTS_STANDIN_NOTIFY_H

#include <string>

namespace hvtest {

int RunStandinNotify(const std::string& id);

} // namespace hvtest

#endif
