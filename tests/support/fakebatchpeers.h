/*
 * NAME
 *      fakebatchpeers - stand-in device and changer managers that answer batch requests
 *
 * SYNOPSIS
 *      int status = hvtest::ServeBatchRequests(home, name, hvtest::BatchPeer::Device);
 *      hvtest::ScriptBatchReply(home, name, 2551, 0, "silent");
 *      std::vector<std::string> got = hvtest::BatchRequestsGot(home, name);
 *
 * DESCRIPTION
 *      The body of a process adopted by the running machine (a role of a test program).
 *      It notes "id N" and "pid N" in HOME/NAME.notes and then answers every request whose
 *      body is a DEVMGR_REQUEST_HEADER: a device manager each request type of the batch
 *      engine's reply table (the reply's type less one), a changer manager only 2563
 *      (move media) and 2440 (VLS prepare). Each request is noted "TYPE BATCH" in
 *      HOME/NAME.got before it is answered, by default with type + 1 and a DEVMGR_RETURN
 *      holding the request's batch id and status 0.
 *
 *      What each request carried is noted "TYPE BODY" in HOME/NAME.bodies: "int N",
 *      "bool B", "pos VALID SEGMENT BLOCK SIZE", the body's kind name or "none". An open
 *      at a position (2522) is answered 2552.
 *
 *      HOME/NAME.script, read for every request, holds lines "TYPE STATUS ACTION": the
 *      status to answer the type with, and what to do instead of the plain reply:
 *        reply      the reply above with the status
 *        silent     no reply at all
 *        die        no reply, and the process ends at once
 *        wrongtype  the reply comes as type + 3 instead of type + 1
 *        badbody    the reply's body is an OBJ_INTEGER, not a DEVMGR_RETURN
 *        batch0     the DEVMGR_RETURN carries batch id 0
 *        position   the DEVMGR_RETURN's result is the position {1, 4, 9, 65536}
 *      PMGR_KILL_YOURSELF_MSG (1000) is noted "1000" and ends the process; a ping is
 *      answered. The process also ends after two minutes. Exit status 0, or 10 when it
 *      could not join the machine.
 *
 *      The changer manager also answers the door and port requests 2565, 2567 and 2569
 *      with a DEVMGR_STATUS and 2571 with a DEVMGR_PREVENT_ENTRY_EXIT_RETURN holding the
 *      entry/exit port elements of its inventory; they carry no header, are noted "TYPE 0"
 *      and answered as scripted: status 0 success, any other failure ("silent", "die" as
 *      above).
 *
 *      ScriptChangerInventory writes HOME/NAME.inventory: a status, a drive count and an
 *      element list. The changer manager reads the file in every pass of its loop; each new
 *      version is reported once as a DEVMGR_CHG_STATUS_RESULT (2577) to the process that
 *      sent it its latest request, else to the media manager, with the library's counts
 *      and, for status 2, a fresh instance id. It notes "sent 2577 STATUS ID" in
 *      HOME/NAME.notes (ID the instance id's text, "-" when none).
 *
 *      ServeBatchRoles, called from a test program's start-up hook, plays the roles "fakedev"
 *      and "fakechg" (argument: the peer's name, home in HVHOME) and ends the process with the
 *      status; in any other role it returns at once.
 */
#ifndef HV_TESTS_FAKEBATCHPEERS_H
#define HV_TESTS_FAKEBATCHPEERS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace hvtest {

enum class BatchPeer { Device, Changer };

/* One element of a scripted inventory, as a CHG_ELEMENT_STATUS_RESULT carries it. */
struct ChangerElement {
    int32_t type;  /* 2 slot, 3 entry/exit port, 4 drive, 10 in, 11 out */
    int32_t state; /* 2 full, 3 in exception, 1 empty */
    int32_t address;
    int32_t number;
    int32_t source = -1;
    int32_t barcodeState = 2;
    std::string barcode; /* empty: none */
};

int ServeBatchRequests(const std::string& home, const std::string& name, BatchPeer kind);
/* Adds a script line for the type (the latest line of a type wins). */
void ScriptBatchReply(const std::string& home, const std::string& name, int32_t type, int32_t status,
                      const std::string& action);
/* The "TYPE BATCH" lines of the requests the peer got, in order ("1000" for a kill). */
std::vector<std::string> BatchRequestsGot(const std::string& home, const std::string& name);
/* The next inventory the changer manager reports (each call is reported once). */
void ScriptChangerInventory(const std::string& home, const std::string& name, int32_t status, int32_t drives,
                            const std::vector<ChangerElement>& elements);
/* count full slots numbered from 1 at addresses first, first + 1, ..., barcodes "BC0001" ... */
std::vector<ChangerElement> ChangerSlots(int32_t count, int32_t first);
/* Serves as a stand-in peer when the process runs in one of their roles; returns otherwise. */
void ServeBatchRoles();

} // namespace hvtest

#endif
