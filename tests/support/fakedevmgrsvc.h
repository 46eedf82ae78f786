/*
 * NAME
 *      fakedevmgrsvc - the stand-in device manager as a service: the process manager starts
 *      it for a task of interface 25, and it serves one drive whose medium is a directory
 *
 * SYNOPSIS
 *      hvtest::ServeFakeDevMgrRole();                      role "fakedevsvc" of a test program
 *      std::string dir = hvtest::FakeMediumDir(home, "tape0");
 *      hvtest::ScriptFakeDevice(home, "tape0", "2559 257");
 *
 * DESCRIPTION
 *      The task data is the drive's DEVMGR_DEVFD (none for an NDMP master: NAME is then
 *      "ndmp"); its name (NAME) chooses the medium,
 *      HOME/media/NAME, and the notes, HOME/NAME.devsvc: "task TYPE REFERENCE", one line
 *      "option CATEGORY:TITLE KEY VALUE" per key of the description's option stanzas, then
 *      one line per request, its type ("1000" for a kill). The process then sends
 *      DEVMGR_HAVE_TASK_MSG (2555) to the requester with the task's reference as batch id,
 *      status 0 and the version 6 as OBJ_INTEGER (script "havetask STATUS", "version N").
 *
 *      MEDIUM: one file per segment, "0" the label, "1", "2", ...; a segment left open (no
 *      filemark) is "N.open". A ".clean" file makes it cleaning media, ".protected" write
 *      protected; no directory is an empty drive. Capacity 1 GiB (script "capacity BYTES");
 *      the space left is the capacity less the bytes of the files.
 *
 *      REQUEST             ANSWER
 *      2549 check media    264 empty, 283 cleaning media, 265 with DEVMGR_CHECK_MEDIA_RESULT
 *                          of tape media (1005210)
 *      2557 read header    DEVMGR_HEADER of file 0 (write-protect flag set); 269 without it
 *      2559 write header   file 0 becomes the block and later segments go; the answer is a
 *                          DEVMGR_DATA_TRANSFER_COMPLETE: space left, position 1
 *      2541 position N     OBJ_INT64 space left; 269 when segment N is not there and is not
 *                          the one after the last closed segment
 *      2585 read block     the next bytes of the segment, at most the asked size, in a
 *                          DEVMGR_READ_BLOCK_RETURN; 258 at a closed segment's end (and on to
 *                          the next), 269 at an open one's end and past the last
 *      2594 end segment    the open segment is closed; OBJ_UINT64 space left
 *      A script line "TYPE STATUS" (HOME/NAME.devscript, read for every request) answers the
 *      type with that status and no result instead, and changes nothing. Everything else
 *      that carries a DEVMGR_REQUEST_HEADER is answered with status 0 and no result.
 *      The process ends on PMGR_KILL_YOURSELF_MSG, when its requester dies, or after two
 *      minutes.
 */
#ifndef HV_TESTS_FAKEDEVMGRSVC_H
#define HV_TESTS_FAKEDEVMGRSVC_H

#include <string>

namespace hvtest {

int RunFakeDevMgrService(const std::string& id);
/* Plays the service when this program runs in the role "fakedevsvc"; returns otherwise. */
void ServeFakeDevMgrRole();
std::string FakeMediumDir(const std::string& home, const std::string& drive);
void ScriptFakeDevice(const std::string& home, const std::string& drive, const std::string& line);

} // namespace hvtest

#endif
