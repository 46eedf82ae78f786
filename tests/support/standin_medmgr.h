/*
 * NAME
 *      standin_medmgr - a scripted stand-in media manager ("Media Manager", process 4)
 *
 * SYNOPSIS
 *      options.programs += hvtest::StandinMediaManagerProgram();   programs.cfg
 *      options.procmgr += hvtest::StandinMediaManagerStartOfDay(3); procmgr.cfg
 *      if (role.name == "medmgr") _exit(hvtest::RunStandinMediaManager(role.id));
 *
 * DESCRIPTION
 *      Joins its machine under the id the process manager gives the service "Media Manager"
 *      (4) and reports start of day: job managers watch its death, and a test that stops it
 *      by pid sees what a job manager does when the media manager dies. It ends on the
 *      process manager's PMGR_KILL_YOURSELF_MSG. The tests run the real media manager; only the
 *      null-drive benchmarks of the data plug-in (the write path without media) still run this one.
 *
 *      It serves what a job manager asks of the media manager and appends one line per
 *      message to $HVHOME/standin-medmgr.rec:
 *          request N job=J type=T session=S stream=S backup=S sender=M:P plugin=M:P prio=P
 *              timeout=T jobmedia=MID,MID groups=B quota=B uid=U start=P end=P size=B
 *                                                            (6201, N its field 23)
 *          alloc K mid=MID stream=S backup=S                      (the 6202 that answered)
 *          record TYPE backup=S incremental=B archive=B tag=T retire=T gens=G life=L
 *              title=NAME                                       (6212 or 6245)
 *          backupid | truncate LENGTH | seglist | indexwritten SIZE MID POS UID | retire S
 *          exiting                                           (2596: it named itself)
 *      Every 6201 is answered with a 6202 that echoes field 13 in field 3 and names the
 *      device manager of the knobs, with a new media id; 6212/6245 with 6213 naming
 *      $HVHOME/serverindex/index-N; 6239 with 6240 (a new id); 6241 with 6242 (true);
 *      6243 with 6244 (the segments confirmed so far). The knobs
 *      ($HVHOME/standin-medmgr.knobs, one a line): "devmgr ID" (the device manager named,
 *      default the stand-in itself), "catalog FILE" (a fake drive's catalog: each line added
 *      to it sends 6205 for the latest allocation), "refuse" (every allocation fails),
 *      "drive null [BLOCK]" (the real device manager, "Device Manager", gets a null drive by a
 *      task of interface 25 and opens it at the first 6201, noted "drive open TASK OPEN"; each
 *      6201 then assigns it (2578, under the request's session, from its start, block BLOCK or
 *      the drive's own) to the plug-in that sent the request, noted "drive assign STATUS", and
 *      the 6202 names it), "stats" (the drive keeps data-channel statistics), "stranger" (the
 *      drive is assigned to the stand-in itself, so that the plug-in's connect is refused),
 *      "recordfail" (6213 says the record was not added), "updatefail" (6233 says the
 *      update failed), "hold" (each 6201 is noted "held N"
 *      and waits for the cue "release"); they are read again at each 6201. Cues
 * ($HVHOME/standin-medmgr.cue, read as they are appended): "segment K" sends 6205 for allocation K,
 * "badsegment K" a failed 6205, "fail K" 6238, "die" ends the process at once, "release" answers
 * the held 6201s in order (and later ones at once).
 *
 *      Stored backups come from the catalogue $HVHOME/standin-medmgr.catalogue, one
 *      "backup ID INDEXPATH JOBNAME SET" a line, read at each request: 6210 is answered 6211
 *      with the index path (noted "backupfile ID found|unknown"), 6224 with 6225 and the
 *      record (id, job name, set, an empty stream map, one retire entry {-, 5, 1}; noted
 *      "getrecord ID found|unknown"), 6220 with 6221 naming the last backup of the set
 *      (noted "incr job=J set=S full=F client=C"). 6232 is noted "update backup=B session=S
 *      retire=T gens=G migrate=M job=J instance=I" and answered 6233, 6260 noted
 *      "retiresession backup=B session=S" and answered 6261, and a 6236 that names a plug-in
 *      answered 6237, all with success and the request's context.
 */
#ifndef HV_TESTS_STANDIN_MEDMGR_H
#define HV_TESTS_STANDIN_MEDMGR_H

#include <stdint.h>

#include <string>

struct MedMgrMediaRequestO;

namespace hvtest {

/* The drive's part (standin_drive.cpp, in its own library so that only the tests that assign a
 * real drive link the device manager's library): set by UseStandinDrive. It assigns the drive
 * for the request and returns the device manager's process id, or 0. */
using StandinDriveFn = int32_t (*)(const MedMgrMediaRequestO* request, bool stats, bool stranger,
                                   int32_t block, const std::string& home);
StandinDriveFn& StandinDriveHook();
/* Lets the stand-in give, open and assign the real device manager's null drive ("drive null"). */
void UseStandinDrive();

/* The programs.cfg stanza for bin/medmgr.sh, and its start-of-day stanza (run order given). */
std::string StandinMediaManagerProgram();
std::string StandinMediaManagerStartOfDay(int runOrder);
int RunStandinMediaManager(const std::string& id);

} // namespace hvtest

#endif
