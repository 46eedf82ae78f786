/*
 * NAME
 *      devmgrclient - the media manager's side of the device request protocol, for tests of
 *      a device manager
 *      Test tooling, a scripted client that drives the real device manager.
 *
 * SYNOPSIS
 *      options.programs += hvtest::DevMgrProgramStanza();      "Device Manager" is hvdevmgr
 *      hvtest::DevMgrClient client;                            in a child of the test
 *      client.Join("Drive client");                            adopted by the machine
 *      int32_t status = client.GiveDrive(hvtest::NullDrive(), 7);   task 25, answer 2555
 *      hvtest::DevMgrReply r = client.Request(2551, 11, nullptr);   2552, status, text ...
 *
 * DESCRIPTION
 *      GiveDrive gives the service "Device Manager" of the local machine a task of
 *      interface 25 through the process manager, so that this process is the task's
 *      requester, and waits for DEVMGR_HAVE_TASK_MSG (2555); the reply's source is the
 *      device manager from then on (Address); another service (a changer manager) may be
 *      named. Its result is the reply's status, or -1 when
 *      none came in time. GiveDrive, Request and Send take the caller's reference to the
 *      device or body.
 *
 *      Request sends a DEVMGR_REQUEST_HEADER (request id, a session id, the body) and waits
 *      for the reply type (the request type plus one unless given): its DEVMGR_RETURN is
 *      taken apart into a DevMgrReply, which holds one reference to the result. Send sends
 *      a body as it stands (no header); Await takes the next message of a type. Messages of
 *      other types that come meanwhile are dropped.
 *
 *      HeaderWith makes the body of a write header. NullDrive makes a DEVMGR_DEVFD of interface type 0 named
 * "Null device" with the given option rows {category, title, value}.
 */
#ifndef HV_TESTS_DEVMGRCLIENT_H
#define HV_TESTS_DEVMGRCLIENT_H

#include <stdint.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/unique.h"

struct MsgAddressO;
struct MsgMessageO;
struct ListO;

namespace hvtest {

std::string DevMgrProgramStanza();

struct DevMgrReply {
    bool got = false;
    int32_t type = 0;
    int32_t requestId = 0;
    int32_t status = -1;
    std::string text;
    void* result = nullptr; /* one reference, released by the destructor */
    bool hasDump = false;
    std::string dump;
    DevMgrReply() = default;
    DevMgrReply(const DevMgrReply&) = delete;
    DevMgrReply& operator=(const DevMgrReply&) = delete;
    DevMgrReply(DevMgrReply&& other) noexcept;
    ~DevMgrReply();
};

class DevMgrClient {
public:
    DevMgrClient() = default;
    DevMgrClient(const DevMgrClient&) = delete;
    DevMgrClient& operator=(const DevMgrClient&) = delete;
    ~DevMgrClient();

    bool Join(const std::string& title);
    int32_t GiveDrive(void* device, int32_t taskId,
                      std::chrono::milliseconds deadline = std::chrono::seconds(30),
                      const std::string& service = "Device Manager");
    DevMgrReply Request(int32_t type, int32_t requestId, void* body, int32_t replyType = 0,
                        std::chrono::milliseconds deadline = std::chrono::seconds(15));
    bool Send(int32_t type, void* body);
    MsgMessageO* Await(int32_t type, std::chrono::milliseconds deadline);
    MsgAddressO* Address() const { return devmgr_; }
    /* Takes another process's device manager address (machine, id) to talk to. */
    void Target(const std::string& machine, int32_t id);
    /* The session id of the requests' headers from now on (job 4242, phase 3, instance 1 unless
     * set). */
    void Session(const UniqueT& id) {
        session_ = id;
        hasSession_ = true;
    }

private:
    MsgAddressO* devmgr_ = nullptr;
    UniqueT session_{};
    bool hasSession_ = false;
};

/* A null drive's descriptor (a new object) with option stanzas of {category, title, value}. */
void* NullDrive(const std::vector<std::array<const char*, 3>>& options = {}, int32_t type = 0);
/* A DEVMGR_HEADER (a new object) whose data are the bytes. */
void* HeaderWith(const std::string& bytes);
/* An option list of such rows (a new LIST). */
ListO* DriveOptions(const std::vector<std::array<const char*, 3>>& options);
/* A SCSI tape's descriptor (a new object, interface type 1) named name, with the device's
 * option rows and a DRIVE_FD of that path and the drive's own option rows. */
void* ScsiTapeDrive(const std::string& name, const std::vector<std::array<const char*, 3>>& options,
                    const std::vector<std::array<const char*, 3>>& driveOptions);
/* Runs steps in a child of the test that joins the machine as "Drive client" and ends it;
 * the child's exit status (0 when the steps ran), or -1 when it outlived limit. */
int RunDevMgrClient(const std::function<void(DevMgrClient&)>& steps, std::chrono::seconds limit);

} // namespace hvtest

#endif
