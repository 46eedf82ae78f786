/*
 * NAME
 *      standin_reportsproducer - a stand-in for the reports plug-in ("Reports Producer")
 *
 * SYNOPSIS
 *      options.programs += hvtest::StandinReportsProducerProgram();
 *      hvtest::RoleScript(home, "producer", "producer");
 *      if (role.name == "producer") _exit(hvtest::RunStandinReportsProducer(role.id));
 *
 * DESCRIPTION
 *      Started by the process manager for each task of "Reports Producer". Interface 20
 *      (register tables): the tables of the REPP_REGISTER_TABLES_ARGS go into the table
 *      registry (RepRegisterProcessTables), each recorded as "registered NAME PROCESS MACHINE"
 *      in $HVHOME/standin-producer.rec, and the program ends. Interface 17 (agent mode): it
 *      sends REPP_READY_MSG (2921) to the requester and ends on REPP_SHOOT_AGENT_MSG (2920)
 *      from that requester, recording "halted" (two minutes at most). Meanwhile it answers the
 *      requester's REPP_MAKE_DIR_REQUEST_MSG (2916) with 2917, making the directory below the
 *      reports directory's "output" (mode 0755), and REPP_GET_FILE_REQUEST_MSG (2978) with 2979
 *      after pulling the file by file transfer; each is recorded as "made PATH" / "fetched
 *      PATH", or "refused dir PATH" / "refused file PATH" ("-" for a path it refuses: any
 *      component that is not a leaf name, such as "..").
 */
#ifndef HV_TESTS_STANDIN_REPORTSPRODUCER_H
#define HV_TESTS_STANDIN_REPORTSPRODUCER_H

#include <string>

namespace hvtest {

std::string StandinReportsProducerProgram(const std::string& script = "bin/producer.sh");
int RunStandinReportsProducer(const std::string& id);

} // namespace hvtest

#endif
