/*
 * devmgrclient - the media manager's side of the device request protocol (see
 * devmgrclient.h).
 * Test tooling, a scripted client that drives the real device manager.
 */
#include "devmgrclient.h"

#include <string.h>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "devmgr.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace hvtest {

namespace {

// Splits the deadline into whole seconds and a remainder scaled by 1000: 1500 ms is passed on as 1
// and 500000. The caller releases the timeout object.
TimeTimeoutO* timeoutIn(std::chrono::milliseconds deadline) {
    TimeTimeoutO* limit = nullptr;
    auto ms = deadline.count();
    TimeCreateAndSetTimeout(&limit, int32_t(ms / 1000), int32_t((ms % 1000) * 1000));
    return limit;
}

} // namespace

std::string DevMgrProgramStanza() {
    return ProgramStanza("Device Manager", BuiltProgram("hvdevmgr"));
}

// Copying is deleted, so a reply changes hands by this move. The reference to result goes with it,
// and clearing other.result keeps the two destructors from releasing the same object twice.
DevMgrReply::DevMgrReply(DevMgrReply&& other) noexcept
    : got(other.got), type(other.type), requestId(other.requestId), status(other.status),
      text(std::move(other.text)), result(other.result), hasDump(other.hasDump), dump(std::move(other.dump)) {
    other.result = nullptr;
}

DevMgrReply::~DevMgrReply() {
    ObjRelease(&result);
}

DevMgrClient::~DevMgrClient() {
    ObjRelease(&devmgr_);
}

bool DevMgrClient::Join(const std::string& title) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, title.c_str(), PROC_TAG_END))
        return false;
    DevMgrRegisterKinds(); /* the request and result kinds, as the device manager has them */
    return true;
}

// Gives the caller a message to release, or null when the wait ended with anything but 1. Each
// call has a deadline of its own, so a sequence of waits can take the sum of them.
MsgMessageO* DevMgrClient::Await(int32_t type, std::chrono::milliseconds deadline) {
    MsgMessageO* message = nullptr;
    TimeTimeoutO* limit = timeoutIn(deadline);
    int32_t got = MsgWaitMessageWithTimeout(&message, nullptr, type, limit);
    ObjRelease(&limit);
    if (got != 1) {
        ObjRelease(&message);
        return nullptr;
    }
    return message;
}

// Two negative results come from here and not from the device manager: -1 when the task could not
// be given or no answer came in time, -2 when the answer's body is not a DEVMGR_RETURN. In the -2
// case the sender has still become the target of later requests.
int32_t DevMgrClient::GiveDrive(void* device, int32_t taskId, std::chrono::milliseconds deadline,
                                const std::string& serviceName) {
    ProcAddressO* service = nullptr;
    ProcCreateAddress(&service, SysLocalMachineName(), serviceName.c_str(), 25);
    int32_t given = ProcGiveServiceATask(service, nullptr, nullptr, 0, device, taskId);
    ObjRelease(&service);
    // Released before the result is looked at, so the caller's reference is used up on the failure
    // path too.
    ObjRelease(&device);
    if (given != 1)
        return -1;
    MsgMessageO* reply = Await(DEVMGR_HAVE_TASK_MSG, deadline);
    if (reply == nullptr)
        return -1;
    ObjRelease(&devmgr_);
    // The source belongs to the reply, so it needs a reference of its own to outlive the reply's
    // release below. The status is likewise read out before that release.
    ObjIncRefCount(reply->source);
    devmgr_ = reply->source;
    int32_t status = ObjCheckType(reply->body, DEVMGR_RETURN_MAGIC)
                         ? static_cast<DevMgrReturnO*>(reply->body)->status
                         : -2;
    ObjRelease(&reply);
    return status;
}

void DevMgrClient::Target(const std::string& machine, int32_t id) {
    ObjRelease(&devmgr_);
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, machine.c_str(), id);
    devmgr_ = address;
}

// The body's reference is used up whether or not the send works, also when neither GiveDrive nor
// Target has set an address yet; the caller must not touch the body afterwards.
bool DevMgrClient::Send(int32_t type, void* body) {
    bool sent = devmgr_ != nullptr && MsgSendObject(devmgr_, type, body) == 1;
    ObjRelease(&body);
    return sent;
}

// Wraps the body in a header, sends it and waits for one reply. A failure shows in the returned
// fields: got false with type 0 means that nothing was sent, got false with a type set means that
// this reply did not come in time. In both cases status keeps its default of -1.
DevMgrReply DevMgrClient::Request(int32_t type, int32_t requestId, void* body, int32_t replyType,
                                  std::chrono::milliseconds deadline) {
    DevMgrReply reply;
    DevMgrRequestHeaderO* header = nullptr;
    ObjCreate(&header, DevMgrRequestHeaderO, DEVMGR_REQUEST_HEADER_MAGIC, DEVMGR_REQUEST_HEADER_FORMAT,
              MemGetDefaultPoolId());
    header->batchId = requestId;
    if (hasSession_)
        header->sessionId = session_;
    else
        UniqueCreateSessionId(&header->sessionId, 4242, 3, 1);
    header->body = body; /* the header takes the caller's reference */
    bool sent = Send(type, header);
    if (!sent)
        return reply;
    reply.type = replyType != 0 ? replyType : type + 1;
    MsgMessageO* message = Await(reply.type, deadline);
    if (message == nullptr)
        return reply;
    reply.got = true;
    // A reply of the right type with another kind of body still counts as got, but leaves status
    // at -1 and result null.
    if (ObjCheckType(message->body, DEVMGR_RETURN_MAGIC)) {
        auto* r = static_cast<DevMgrReturnO*>(message->body);
        reply.requestId = r->batchId;
        reply.status = r->status;
        reply.text = r->text != nullptr ? r->text : "";
        reply.result = r->result;
        // The result's reference moves into the reply. Without clearing it here, releasing the
        // message would release the result as well.
        r->result = nullptr;
        if (r->trace != nullptr) {
            // hasDump tells a trace object that holds no string from no trace at all: the first
            // gives true with an empty dump.
            reply.hasDump = true;
            const char* dump = ObjGetString(r->trace);
            reply.dump = dump != nullptr ? dump : "";
        }
    }
    ObjRelease(&message);
    return reply;
}

// Each row becomes one stanza whose third element is stored under the keyword Value, so {"A", "B",
// "7"} gives stanza A, B with Value 7. Rows keep their order, and no rows give an empty list.
ListO* DriveOptions(const std::vector<std::array<const char*, 3>>& options) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const auto& row : options) {
        StnzT* stanza = nullptr;
        StnzCreate(&stanza, row[0], row[1], 4);
        StnzSetKeywordFromString(&stanza, "Value", row[2], 1);
        ObjStanzaO* item = ObjStanzaNew(stanza);
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&item));
    }
    return list;
}

// The bytes are copied by length, so zero bytes inside them survive. With an empty string the data
// fields stay as ObjCreate left them.
void* HeaderWith(const std::string& bytes) {
    DevMgrHeaderO* header = nullptr;
    ObjCreate(&header, DevMgrHeaderO, DEVMGR_HEADER_MAGIC, DEVMGR_HEADER_FORMAT, MemGetDefaultPoolId());
    if (!bytes.empty()) {
        header->data.size = int32_t(bytes.size());
        header->data.data = MemAllocateFromPool(header->data.size, MemGetDefaultPoolId());
        memcpy(header->data.data, bytes.data(), bytes.size());
    }
    return header;
}

// Every string is a copy in the default pool, belonging to the descriptor; ScsiTapeDrive relies on
// this when it frees the name to put in another.
void* NullDrive(const std::vector<std::array<const char*, 3>>& options, int32_t type) {
    DevMgrDevFdO* device = nullptr;
    ObjCreate(&device, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    device->oOptions = DriveOptions(options);
    device->pszName = StrDuplicateIntoPool("Null device", MemGetDefaultPoolId());
    device->pszService = StrDuplicateIntoPool("Device Manager", MemGetDefaultPoolId());
    device->lType = type;
    device->pszMachine = StrDuplicateIntoPool("", MemGetDefaultPoolId());
    return device;
}

// Starts from a null drive's descriptor with type 1 and replaces its name. The name is duplicated
// twice because the descriptor and the DRIVE_FD each hold their own copy.
void* ScsiTapeDrive(const std::string& name, const std::vector<std::array<const char*, 3>>& options,
                    const std::vector<std::array<const char*, 3>>& driveOptions) {
    auto* device = static_cast<DevMgrDevFdO*>(NullDrive(options, 1));
    MemFree(&device->pszName);
    device->pszName = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    // The kinds are registered before the first DRIVE_FD is created below.
    DevNullRegisterKinds(); /* DRIVE_FD among them */
    DevDriveFdO* drive = nullptr;
    ObjCreate(&drive, DevDriveFdO, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, MemGetDefaultPoolId());
    drive->name = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    drive->options = DriveOptions(driveOptions);
    device->oDeviceFd = drive;
    return device;
}

// An exit status of 20 means that the child could not join the machine and that steps never ran.
int RunDevMgrClient(const std::function<void(DevMgrClient&)>& steps, std::chrono::seconds limit) {
    int pid = StartChild([&] {
        DevMgrClient c;
        if (!c.Join("Drive client"))
            return 20;
        steps(c);
        ProcCleanup(0);
        return 99;
    });
    return WaitExit(pid, limit);
}

} // namespace hvtest
