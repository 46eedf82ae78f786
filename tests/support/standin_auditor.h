/*
 * NAME
 *      standin_auditor - a stand-in auditor (process 8) for the tests of the auditor client
 *
 * SYNOPSIS
 *      options.programs += hvtest::StandinAuditorProgram();     programs.cfg "Auditor"
 *      options.procmgr  += hvtest::StandinAuditorStartOfDay();  started at start of day
 *      hvtest::RoleScript(home, "auditor", "auditor");          bin/auditor.sh plays it
 *      if (role.name == "auditor") _exit(hvtest::RunStandinAuditor(role.id));
 *      hvtest::SetStandinAuditorKnobs(home, "result 4041 7\nrefuse 4007\n");
 *      hvtest::StandinAuditorReceived(home);                    what it got, one line each
 *
 * DESCRIPTION
 *      The test program, started by the process manager as the configured program
 *      "Auditor", so that it has the auditor's fixed id 8, answers the auditor client's
 *      requests: the hello (4000), adding a user (4006) and the event requests (4038 to
 *      4053); it answers nothing to a raise (4045) or an acknowledgement (4068). Logons
 *      (4007) and user ids (4035) are the real auditor's: it records them and answers a
 *      user id only where a "refuse" or "wrong-kind" knob asks for that fault. Every message it receives is
 * written, with its source, as one line to $HVHOME/standin-auditor.rec before it is answered:
 *
 *          <type> from <machine>:<id> | <fields of the body, " | " between them>
 *
 *      (a raise: name | class | flag | context kind or none | the attached objects as
 *      KIND:text joined by ", ", or none; a logon: the account and whether the password
 *      field matched, never the field itself).
 *
 *      It reads its knobs, one a line, from $HVHOME/standin-auditor.knobs at every message,
 *      so a test may change them between calls:
 *          ignore-hellos N     the first N hellos since the start go unanswered
 *          silent TYPE         requests of TYPE are never answered
 *          delay TYPE S        the answer to TYPE is sent S seconds late (the stand-in's
 *                              wait loop runs meanwhile)
 *          hold TYPE           the answer to TYPE waits until $HVHOME/release-TYPE exists
 *          refuse TYPE         users and user ids of TYPE are refused (success 0,
 *                              reason "refused by the stand-in auditor")
 *          wrong-kind TYPE     the answer to TYPE carries an OBJ_STRING instead
 *          result TYPE N       the result field of the event answer to TYPE (else 1)
 *          password TEXT       the recorded logon says whether its password field is the
 *                              stored form SecurityEncryptPassword makes of TEXT keyed with TEXT
 *          no-record 1         nothing is recorded (a benchmark's flood)
 *          raise-before TYPE N before answering TYPE (or not answering it), N
 *                              AUD_EVENT_RAISED_MSG (4047) go to
 *                              the requester: event "stand-in event <k>", class "stand-in",
 *                              no acknowledgement, event id k (1 to N)
 */
#ifndef HV_TESTS_STANDIN_AUDITOR_H
#define HV_TESTS_STANDIN_AUDITOR_H

#include <string>
#include <vector>

namespace hvtest {

/* programs.cfg: the "Auditor" program is the script (relative to the home). */
std::string StandinAuditorProgram(const std::string& script = "bin/auditor.sh");
/* procmgr.cfg: the "Auditor" is started at start of day and reports ready. */
std::string StandinAuditorStartOfDay();
/* Writes the knobs file of the stand-in below the home. */
void SetStandinAuditorKnobs(const std::string& home, const std::string& knobs);
/* The lines the stand-in below the home has recorded, in order. */
std::vector<std::string> StandinAuditorReceived(const std::string& home);
/* The lines recorded for one message type. */
std::vector<std::string> StandinAuditorReceived(const std::string& home, int type);

/* The stand-in's body, given the id the process manager passed; its exit status. */
int RunStandinAuditor(const std::string& id);

} // namespace hvtest

#endif
