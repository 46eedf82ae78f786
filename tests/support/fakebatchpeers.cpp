/*
 * fakebatchpeers - stand-in device and changer managers for the media manager's batches:
 * each request is noted and answered as its script says (see fakebatchpeers.h).
 */
#include "fakebatchpeers.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "../../base/devicemanager/changers/chgmgr.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace hvtest {

namespace {

/* The request types whose replies the batch engine routes (reply type less one). */
const int32_t kDeviceRequests[] = {2440, 2455, 2524, 2541, 2543, 2545, 2547, 2549, 2551, 2553, 2554,
                                   2555, 2557, 2559, 2561, 2563, 2575, 2578, 2585, 2588, 2594, 2522};
// A changer peer answers these two types and the door requests. Anything else it receives, apart
// from a ping or the kill message, is dropped without a line in NAME.got.
const int32_t kChangerRequests[] = {2563, 2440};
/* Door and port requests: no header, answered with a DEVMGR_STATUS (2571: with the ports). */
const int32_t kDoorRequests[] = {DEVMGR_OPEN_DOOR_MSG, DEVMGR_CLOSE_DOOR_MSG, DEVMGR_ALLOW_ENTRY_EXIT_MSG,
                                 DEVMGR_PREVENT_ENTRY_EXIT_MSG};

// The defaults are what a type without a script line gets: a well-formed reply with status 0. The
// other actions acted on are wrongtype, badbody, batch0, position, silent and die; an unknown word
// behaves like reply.
struct Scripted {
    int32_t status = 0;
    std::string action = "reply";
};

// The file is read anew for each request, so a test can change the script while the peer runs. The
// loop does not stop at the first match, so the last line for a type wins: with "2551 0 reply"
// followed by "2551 5 silent", type 2551 gets status 5 and no answer. Lines that do not start with
// two numbers are skipped, and a missing file gives the defaults.
Scripted scriptFor(const std::string& file, int32_t type) {
    Scripted found;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int32_t t = 0, status = 0;
        std::string action;
        if (fields >> t >> status && t == type) {
            found.status = status;
            found.action = fields >> action ? action : "reply";
        }
    }
    return found;
}

// Decides by exact type which headed requests this peer handles. Door requests are not looked up
// here, since they carry no header and take the doorRequest path.
bool served(BatchPeer kind, int32_t type) {
    if (kind == BatchPeer::Changer)
        return std::find(std::begin(kChangerRequests), std::end(kChangerRequests), type) !=
               std::end(kChangerRequests);
    return std::find(std::begin(kDeviceRequests), std::end(kDeviceRequests), type) !=
           std::end(kDeviceRequests);
}

/* bodyText - what the request carried, as the NAME.bodies line shows it */
std::string bodyText(const DevMgrRequestHeaderO* request) {
    // Integers, booleans and positions are written out with their values, so a test can compare
    // them as text: a valid position at segment 4, block 9 with block size 65536 reads "pos 1 4 9
    // 65536". Any other object is shown by the name of its kind only.
    void* body = request->body;
    if (ObjCheckType(body, OBJ_INTEGER_MAGIC))
        return "int " + std::to_string(static_cast<ObjIntegerO*>(body)->value);
    if (ObjCheckType(body, OBJ_BOOLEAN_MAGIC))
        return "bool " + std::to_string(static_cast<ObjBooleanO*>(body)->value);
    if (ObjCheckType(body, DEVMGR_POSITION_MAGIC)) {
        auto* p = static_cast<DevMgrPositionO*>(body);
        return "pos " + std::to_string(p->valid) + " " + std::to_string(p->segment) + " " +
               std::to_string(p->block) + " " + std::to_string(p->blockSize);
    }
    return body != nullptr ? ObjNameFromObject(body) : "none";
}

/* The reply type of a request: its type plus one, except for an open at a position. */
int32_t replyType(int32_t type) {
    return type == DEVMGR_OPEN_WITH_POSITION_MSG ? DEVMGR_OPEN_DEVICE_RETURN_MSG : type + 1;
}

// Builds the scripted reply, correct or deliberately off in one respect: wrongtype shifts the
// message type (2551 is answered with 2554 and not 2552), badbody sends an integer holding the
// batch id in place of a DEVMGR_RETURN, and batch0 blanks the batch id. The status is carried by
// every form but badbody.
void answer(MsgMessageO* message, const DevMgrRequestHeaderO* request, const Scripted& script) {
    int32_t type = script.action == "wrongtype" ? message->type + 3 : replyType(message->type);
    if (script.action == "badbody") {
        ObjIntegerO* wrong = ObjIntegerNew(request->batchId);
        MsgSendReply(message, type, wrong);
        ObjRelease(&wrong);
        return;
    }
    DevMgrReturnO* reply = nullptr;
    if (!ObjCreate(&reply, DevMgrReturnO, DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT, MemGetDefaultPoolId()))
        return;
    reply->batchId = script.action == "batch0" ? 0 : request->batchId;
    reply->status = script.status;
    reply->text = StrDuplicateIntoPool("fake peer", MemGetDefaultPoolId());
    if (script.action == "position") {
        DevMgrPositionO* at = nullptr;
        ObjCreate(&at, DevMgrPositionO, DEVMGR_POSITION_MAGIC, DEVMGR_POSITION_FORMAT, MemGetDefaultPoolId());
        *at = DevMgrPositionO{1, 4, 9, 65536, nullptr};
        // The position's only reference passes to the reply, so releasing the reply after the send
        // is enough.
        reply->result = at;
    }
    MsgSendReply(message, type, reply);
    ObjRelease(&reply);
}

/* A scripted inventory as HOME/NAME.inventory holds it:
 *      version V
 *      status S drives D
 *      TYPE STATE ADDRESS NUMBER SOURCE BARCODESTATE BARCODE|-      (one line per element) */
struct Inventory {
    // A version of -1 marks an inventory that was not read; the serving loop reports only versions
    // of 0 and above.
    int64_t version = -1;
    int32_t status = 0;
    int32_t drives = 0;
    std::vector<ChangerElement> elements;
};

// The version line must come first. Without it, or without the file, the result is an empty
// inventory with version -1, which the caller ignores. An element line that lacks a field is left
// out while the others are kept.
Inventory readInventory(const std::string& file) {
    Inventory inv;
    std::ifstream in(file);
    std::string line, word;
    if (!std::getline(in, line) || !(std::istringstream(line) >> word >> inv.version) || word != "version")
        return Inventory{};
    if (std::getline(in, line)) {
        std::istringstream f(line);
        f >> word >> inv.status >> word >> inv.drives;
    }
    while (std::getline(in, line)) {
        std::istringstream f(line);
        ChangerElement e{};
        if (f >> e.type >> e.state >> e.address >> e.number >> e.source >> e.barcodeState >> e.barcode) {
            // The writer puts "-" for an empty barcode, because a missing last field would make
            // the whole line fail to parse.
            if (e.barcode == "-")
                e.barcode.clear();
            inv.elements.push_back(e);
        }
    }
    return inv;
}

// An onlyType of 0 takes all elements; otherwise just those of that type are listed. The list is
// new and belongs to the caller, and it may be empty.
ListO* elementList(const std::vector<ChangerElement>& elements, int32_t onlyType) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const ChangerElement& e : elements) {
        if (onlyType != 0 && e.type != onlyType)
            continue;
        ChgElementStatusResultO* r = nullptr;
        if (!ObjCreate(&r, ChgElementStatusResultO, CHG_ELEMENT_STATUS_RESULT_MAGIC,
                       CHG_ELEMENT_STATUS_RESULT_FORMAT, MemGetDefaultPoolId()))
            continue;
        *r = ChgElementStatusResultO{
            e.type,
            e.state,
            e.address,
            e.number,
            e.source,
            e.barcodeState,
            e.barcode.empty() ? nullptr : StrDuplicateIntoPool(e.barcode.c_str(), MemGetDefaultPoolId())};
        // The list takes over the element's reference, so there is no release here.
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&r));
    }
    return list;
}

/* reportInventory - one DEVMGR_CHG_STATUS_RESULT to the manager; its notes line */
std::string reportInventory(MsgAddressO* manager, const Inventory& inv, const std::string& name) {
    DevMgrChgStatusResultO* record = nullptr;
    DevMgrDevFdO* device = nullptr;
    ChgFdO* chg = nullptr;
    if (!ObjCreate(&record, DevMgrChgStatusResultO, DEVMGR_CHG_STATUS_RESULT_MAGIC,
                   DEVMGR_CHG_STATUS_RESULT_FORMAT, MemGetDefaultPoolId()) ||
        !ObjCreate(&device, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId()) ||
        !ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId())) {
        // The three objects are created in turn, so a failure leaves chg unset and only the first
        // two may need releasing.
        ObjRelease(&record);
        ObjRelease(&device);
        return "sent none";
    }
    int32_t slots = 0, ports = 0;
    // Slots and ports are counted from the elements, all three port types together: ten storage
    // elements, one import port and one export port give 10 slots and 2 ports. The number of
    // drives is taken from the file's status line instead, whatever elements are listed.
    for (const ChangerElement& e : inv.elements) {
        slots += e.type == CHG_ELEMENT_STORAGE;
        ports += e.type == CHG_ELEMENT_PORT || e.type == CHG_ELEMENT_IMPORT_PORT ||
                 e.type == CHG_ELEMENT_EXPORT_PORT;
    }
    chg->pszPath = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    chg->lDrives = inv.drives;
    chg->lSlots = slots;
    chg->lPorts = ports;
    device->lType = CHG_LIBRARY_SCSI;
    device->pszName = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    device->oDeviceFd = chg;
    record->lStatus = inv.status;
    record->oAddress = MsgLocalAddress();
    // MsgLocalAddress hands out the process's own address object. The record gives up a reference
    // when it is released, so one is added for it here.
    ObjIncRefCount(record->oAddress);
    // From here the record holds device, and device holds chg, so the single release after the
    // send covers all three.
    record->oDevice = device;
    record->lDrives = inv.drives;
    record->lSlots = slots;
    record->lPorts = ports;
    record->oElements = elementList(inv.elements, 0);
    UniqueInvalidate(&record->inventory);
    std::string id = "-";
    // Only an online library gets an inventory id. For any other status the id stays invalid in
    // the record and the notes line ends in "-".
    if (inv.status == CHG_STATUS_ONLINE && UniqueCreate(&record->inventory) == 1)
        id = UniqueToString(&record->inventory);
    MsgSendObject(manager, DEVMGR_CHG_STATUS_RESULT_MSG, record);
    ObjRelease(&record);
    return "sent 2577 " + std::to_string(inv.status) + " " + id;
}

// Remembers who asked last, so that inventory reports go to that process. A message without a
// usable source leaves the previous one in place. Releasing first is harmless even when both are
// the same object, since the message still holds a reference to its source.
void keepManager(MsgAddressO** manager, MsgMessageO* message) {
    if (message->source == nullptr || !ObjCheckType(message->source, MSG_ADDRESS_MAGIC))
        return;
    ObjRelease(manager);
    ObjIncRefCount(message->source);
    *manager = static_cast<MsgAddressO*>(message->source);
}

/* answerDoor - a door or port request answered as scripted */
void answerDoor(MsgMessageO* message, const Scripted& script, const std::vector<ChangerElement>& elements) {
    int32_t type = script.action == "wrongtype" ? message->type + 3 : message->type + 1;
    const char* text = script.status == 0 ? "" : "fake peer refused";
    if (message->type == DEVMGR_PREVENT_ENTRY_EXIT_MSG) {
        DevMgrPreventEntryExitReturnO* r = nullptr;
        if (!ObjCreate(&r, DevMgrPreventEntryExitReturnO, DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MAGIC,
                       DEVMGR_PREVENT_ENTRY_EXIT_RETURN_FORMAT, MemGetDefaultPoolId()))
            return;
        r->bSuccess = script.status == 0;
        r->pszText = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
        r->oPorts = elementList(elements, CHG_ELEMENT_PORT);
        MsgSendReply(message, type, r);
        ObjRelease(&r);
        return;
    }
    DevMgrStatusO* r = nullptr;
    if (!ObjCreate(&r, DevMgrStatusO, DEVMGR_STATUS_MAGIC, DEVMGR_STATUS_FORMAT, MemGetDefaultPoolId()))
        return;
    r->bSuccess = script.status == 0;
    r->pszText = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    MsgSendReply(message, type, r);
    ObjRelease(&r);
}

bool doorRequest(BatchPeer kind, int32_t type) {
    return kind == BatchPeer::Changer &&
           std::find(std::begin(kDoorRequests), std::end(kDoorRequests), type) != std::end(kDoorRequests);
}

} // namespace

// Runs the peer until it is told to end or its time is up. Each turn receives at most one message,
// then looks at the inventory file; the one-second limit on the receive means that a new inventory
// is noticed within about a second even when no requests come. Returns 10 when the process could
// not be initialised, otherwise 0.
int ServeBatchRequests(const std::string& home, const std::string& name, BatchPeer kind) {
    std::string title =
        (kind == BatchPeer::Changer ? "Fake changer manager " : "Fake device manager ") + name;
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_WAITS_FOR_TASK, 1, PROC_TAG_TITLE, title.c_str(),
                            PROC_TAG_END))
        return 10;
    std::string notes = home + "/" + name + ".notes";
    std::string got = home + "/" + name + ".got";
    std::string bodies = home + "/" + name + ".bodies";
    std::string script = home + "/" + name + ".script";
    std::string inventoryFile = home + "/" + name + ".inventory";
    int64_t reported = -1;
    Inventory inventory;
    MsgAddressO* manager = nullptr; /* the latest requester; the media manager until one asks */
    // Written before the first receive, so a test that waits for these lines knows the peer's
    // process id and message id before it sends anything.
    AppendLine(notes, "id " + std::to_string(MsgGetProcessId(MsgLocalAddress())));
    AppendLine(notes, "pid " + std::to_string(getpid()));
    // An upper bound on the peer's life, so that one whose test died without ending it does not
    // stay behind.
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool stop = false;
    while (!stop && std::chrono::steady_clock::now() < end) {
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 1, 0);
        MsgMessageO* message = nullptr;
        if (MsgReceive(&message, limit) == 1 && message != nullptr) {
            if (message->type == PMGR_KILL_YOURSELF_MSG) {
                // The end is noted like a request, as a line "1000" without a batch id, so a test
                // can check that the peer was told to stop.
                AppendLine(got, "1000");
                stop = true;
            } else if (message->type == MSG_PING_MSG) {
                MsgPong(message);
            } else if (doorRequest(kind, message->type)) {
                keepManager(&manager, message);
                // Door requests have no batch id, so 0 stands in for it. The line is added before
                // the answer goes out and before a scripted die, so an unanswered request is
                // recorded too.
                AppendLine(got, std::to_string(message->type) + " 0");
                Scripted scripted = scriptFor(script, message->type);
                if (scripted.action == "die") {
                    ObjRelease(&message);
                    ObjRelease(&limit);
                    // Leaves at once, without an answer and without ProcCleanup, so to the others
                    // the peer simply disappears in the middle of a request.
                    _exit(0);
                }
                if (scripted.action != "silent")
                    answerDoor(message, scripted, inventory.elements);
            } else if (ObjCheckType(message->body, DEVMGR_REQUEST_HEADER_MAGIC) &&
                       served(kind, message->type)) {
                keepManager(&manager, message);
                auto* request = static_cast<DevMgrRequestHeaderO*>(message->body);
                AppendLine(got, std::to_string(message->type) + " " + std::to_string(request->batchId));
                AppendLine(bodies, std::to_string(message->type) + " " + bodyText(request));
                Scripted scripted = scriptFor(script, message->type);
                if (scripted.action == "die") {
                    ObjRelease(&message);
                    ObjRelease(&limit);
                    _exit(0);
                }
                if (scripted.action != "silent")
                    answer(message, request, scripted);
            }
        }
        ObjRelease(&message);
        ObjRelease(&limit);
        if (kind == BatchPeer::Changer) {
            Inventory next = readInventory(inventoryFile);
            // Any version other than the last one reported counts as new, so each file written is
            // reported once. The version is remembered before sending, and the inventory is kept
            // for later door answers.
            if (next.version >= 0 && next.version != reported) {
                reported = next.version;
                inventory = next;
                MsgAddressO* to = manager != nullptr ? manager : LocalProcess(4);
                AppendLine(notes, reportInventory(to, inventory, name));
                // LocalProcess gives a reference that has to be released here; manager is kept for
                // the next turn and released after the loop.
                if (to != manager)
                    ObjRelease(&to);
            }
        }
    }
    ObjRelease(&manager);
    ProcCleanup(0);
    return 0;
}

// Adds to the script and does not replace it. Since scriptFor takes the last line for a type, a
// later call overrides an earlier one for that type and leaves the other types alone.
void ScriptBatchReply(const std::string& home, const std::string& name, int32_t type, int32_t status,
                      const std::string& action) {
    AppendLine(home + "/" + name + ".script",
               std::to_string(type) + " " + std::to_string(status) + " " + action);
}

void ScriptChangerInventory(const std::string& home, const std::string& name, int32_t status, int32_t drives,
                            const std::vector<ChangerElement>& elements) {
    // Starts from the clock and rises by one per call: from 500 the first file has version 501,
    // the next 502. Counting from the clock and not from 0 makes it unlikely that another test
    // process repeats a version the peer has already reported, which it would ignore.
    static int64_t version = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string file = home + "/" + name + ".inventory";
    std::ofstream out(file + ".new", std::ios::trunc);
    out << "version " << ++version << "\nstatus " << status << " drives " << drives << "\n";
    for (const ChangerElement& e : elements)
        out << e.type << " " << e.state << " " << e.address << " " << e.number << " " << e.source << " "
            << e.barcodeState << " " << (e.barcode.empty() ? "-" : e.barcode) << "\n";
    // Closing writes out what is still buffered, so it has to happen before the rename makes the
    // file visible to the peer.
    out.close();
    rename((file + ".new").c_str(), file.c_str()); /* the peer never reads half a report */
}

// Makes full storage elements with consecutive addresses from first, while numbers and barcodes
// count from 1. A count of 3 with first 1000 gives addresses 1000 to 1002 and barcodes BC0001 to
// BC0003. The source of each is -1.
std::vector<ChangerElement> ChangerSlots(int32_t count, int32_t first) {
    std::vector<ChangerElement> slots;
    for (int32_t n = 1; n <= count; n++) {
        char barcode[16];
        snprintf(barcode, sizeof barcode, "BC%04d", int(n));
        slots.push_back(
            {CHG_ELEMENT_STORAGE, CHG_STATE_FULL, first + n - 1, n, -1, CHG_BARCODE_READ, barcode});
    }
    return slots;
}

// Returns the lines in the order of arrival, each as the type and the batch id, such as "2551 11".
// A peer that has received nothing yet, and so has no file, gives an empty list.
std::vector<std::string> BatchRequestsGot(const std::string& home, const std::string& name) {
    std::vector<std::string> lines;
    std::ifstream in(home + "/" + name + ".got");
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Turns the process into a peer when its test role asks for one; the first argument is the peer's
// name. In that case the call does not return, and _exit skips static destructors and exit
// handlers. It returns for other roles, without arguments or without HVHOME, so it belongs before
// the tests are run.
void ServeBatchRoles() {
    std::vector<std::string> args;
    std::string role = TestRole(&args);
    const char* home = getenv("HVHOME");
    if (args.empty() || home == nullptr)
        return;
    if (role == "fakedev")
        _exit(ServeBatchRequests(home, args[0], BatchPeer::Device));
    if (role == "fakechg")
        _exit(ServeBatchRequests(home, args[0], BatchPeer::Changer));
}

} // namespace hvtest
