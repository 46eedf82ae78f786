/*
 * NAME
 *      cmgrpeer - who is at the other end of a connection to the communications manager
 *
 * SYNOPSIS
 *      bool CmgrPeerOf(int32_t socket, CmgrPeerT* out);
 *      bool CmgrPidHoldsSocket(int32_t pid, uint64_t inode);
 *      void CmgrNoteProcessTable(MsgPacketO* packet);
 *      bool CmgrStartedByProcessManager(int32_t processId, int32_t realPid, int32_t managerPid);
 *      bool CmgrIdInProcessTable(int32_t processId);
 *
 * DESCRIPTION
 *      The comms port is TCP on the loopback interface, where SO_PEERCRED carries no
 *      credentials (the kernel answers pid 0, uid -1). CmgrPeerOf therefore asks for
 *      SO_PEERCRED first and, when it is empty, looks the peer's own socket up by its exact
 *      four-tuple in the kernel's socket table (NETLINK_SOCK_DIAG, inet_diag), which gives
 *      the socket's owner and inode. Both are the kernel's word, not the peer's.
 *
 *      CmgrPidHoldsSocket checks that a pid a process claims in its registration really holds
 *      that socket: /proc/<pid>/fd has a link "socket:[inode]".
 *
 *      CmgrStartedByProcessManager and CmgrIdInProcessTable read the process manager's handle
 *      table, which the core attached read-only with this process's shared-memory slot. The
 *      table (a 32-bit count M, then M handles of 16 bytes) is private memory of another
 *      process's making: its count is checked against the segment's real size and every read
 *      goes through ShmCopy, so a table being rewritten or removed yields "not vouched" (and
 *      "not in the table"), never a fault.
 *
 * PROCESS-HANDLE TABLE (read-only; little-endian)
 *      OFFSET          SIZE  DESCRIPTION
 *      0               4     M, the number of handles
 *      4 + (h-1)*16    4     process id of handle h, 0 when free
 *      8 + (h-1)*16    4     state
 *      12 + (h-1)*16   4     details offset
 *      16 + (h-1)*16   4     real pid, 0 until known
 *
 * DIAGNOSTICS
 *      Failures of the look-up are traced; they make the caller refuse the connection.
 */
#include <dirent.h>
#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>

#include "hv/bytes.h"
#include "core/context.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/shm.h"
#include "cmgr.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("CMGR")

namespace {

constexpr int32_t kHandleSize = 16;

std::map<int32_t, CmgrPeerT> gPeers; /* channel id -> peer found at accept */
int32_t gTableId = -1;               /* shared-memory id of the handle table, -1 none */

/* Fd - the netlink socket, closed however the look-up ends */
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

/* diagLookup - the socket whose local end is source and whose remote end is destination */
bool diagLookup(const sockaddr_in& source, const sockaddr_in& destination, CmgrPeerT* out) {
    Fd link{socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (link.fd < 0) {
        ModuleTrace(1, errno, TRACE_ALWAYS, "Failed to open the socket table");
        return false;
    }
    struct {
        nlmsghdr head;
        inet_diag_req_v2 request;
    } query{};
    query.head.nlmsg_len = sizeof query;
    query.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.head.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0u;
    query.request.id.idiag_sport = source.sin_port;
    query.request.id.idiag_dport = destination.sin_port;
    query.request.id.idiag_src[0] = source.sin_addr.s_addr;
    query.request.id.idiag_dst[0] = destination.sin_addr.s_addr;
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(link.fd, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ModuleTrace(2, errno, TRACE_ALWAYS, "Failed to ask the socket table");
        return false;
    }
    alignas(nlmsghdr) unsigned char answer[8192];
    ssize_t got = recv(link.fd, answer, sizeof answer, 0);
    if (got < ssize_t(sizeof(nlmsghdr)))
        return false;
    for (auto* head = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(head, size_t(got));
         head = NLMSG_NEXT(head, got)) {
        if (head->nlmsg_type == NLMSG_ERROR || head->nlmsg_type == NLMSG_DONE)
            return false;
        if (head->nlmsg_type != SOCK_DIAG_BY_FAMILY || head->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(head));
        out->uid = found->idiag_uid;
        out->inode = found->idiag_inode;
        return true;
    }
    return false;
}

} // namespace

/* CmgrPeerOf - the kernel's owner of the socket at the other end */
bool CmgrPeerOf(int32_t socket, CmgrPeerT* out) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.pid > 0) {
        out->uid = credentials.uid;
        out->inode = 0;
        return true;
    }
    sockaddr_in local{};
    sockaddr_in remote{};
    socklen_t localLength = sizeof local;
    socklen_t remoteLength = sizeof remote;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0 ||
        local.sin_family != AF_INET || remote.sin_family != AF_INET)
        return false;
    /* The peer's socket has the peer's address as its local end and ours as its remote. */
    return diagLookup(remote, local, out);
}

void CmgrRememberPeer(int32_t channelId, const CmgrPeerT& peer) {
    gPeers[channelId] = peer;
}

void CmgrForgetPeer(int32_t channelId) {
    gPeers.erase(channelId);
}

bool CmgrPeerOfChannel(int32_t channelId, CmgrPeerT* out) {
    auto found = gPeers.find(channelId);
    if (found == gPeers.end())
        return false;
    *out = found->second;
    return true;
}

/* CmgrPidHoldsSocket - /proc/<pid>/fd holds a link to the socket */
bool CmgrPidHoldsSocket(int32_t pid, uint64_t inode) {
    if (pid <= 0 || inode == 0)
        return false;
    std::string directory = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(directory.c_str());
    if (fds == nullptr)
        return false;
    std::string wanted = "socket:[" + std::to_string(inode) + "]";
    bool held = false;
    while (!held) {
        dirent* entry = readdir(fds);
        if (entry == nullptr)
            break;
        char target[64];
        std::string link = directory + "/" + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            held = wanted == target;
        }
    }
    closedir(fds);
    return held;
}

/* CmgrNoteProcessTable - remember the table's id; the core attached it read-only */
void CmgrNoteProcessTable(MsgPacketO* packet) {
    PmgrAttachToUnixShmO* body = nullptr;
    if (!MsgObjectFromPacket(&body, packet, PMGR_ATTACH_TO_UNIX_SHM_MAGIC) || body == nullptr)
        return;
    gTableId = ContextGet()->process.processTable != nullptr ? body->tableShmId : -1;
    ModuleTrace(3, 0, TRACE_NORMAL, "Process table %ld", long(gTableId));
    ObjRelease(&body);
}

namespace {

/* handles - visits the handles {process id, real pid} of the table until visit says stop;
 * false when the table cannot be read */
template <typename Visit> bool handles(Visit visit) {
    const auto* table = static_cast<const unsigned char*>(ContextGet()->process.processTable);
    shmid_ds status{};
    if (table == nullptr || gTableId < 0 || shmctl(gTableId, IPC_STAT, &status) != 0)
        return false;
    unsigned char word[4];
    if (status.shm_segsz < sizeof word || !ShmCopy(word, table, 4))
        return false;
    uint64_t count = hv::GetLe32(word);
    if (4 + count * kHandleSize > status.shm_segsz) {
        ModuleTrace(4, 0, TRACE_ALWAYS, "Process table count %lu beyond its segment",
                    static_cast<unsigned long>(count));
        return false;
    }
    for (uint64_t h = 0; h < count; h++) {
        unsigned char handle[kHandleSize];
        if (!ShmCopy(handle, table + 4 + h * kHandleSize, kHandleSize))
            return false;
        if (!visit(int32_t(hv::GetLe32(handle)), int32_t(hv::GetLe32(handle + 12))))
            break;
    }
    return true;
}

/* parentOf - the parent pid from /proc/<pid>/stat, 0 when it cannot be read */
int32_t parentOf(int32_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = fopen(path.c_str(), "re");
    if (file == nullptr)
        return 0;
    char text[512];
    size_t n = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[n] = '\0';
    /* "pid (comm) state ppid ...": the name may hold spaces and parentheses. */
    const char* close = strrchr(text, ')');
    int parent = 0;
    char state = 0;
    return close != nullptr && sscanf(close + 1, " %c %d", &state, &parent) == 2 ? int32_t(parent) : 0;
}

} // namespace

/* CmgrStartedByProcessManager - a handle {processId, ..., realPid} in the table. Between
 * its fork and the recording of the pid the handle holds the id with pid 0: a child of the
 * process manager is taken for the one it is starting. */
bool CmgrStartedByProcessManager(int32_t processId, int32_t realPid, int32_t managerPid) {
    if (realPid <= 0)
        return false;
    bool found = false;
    bool starting = false;
    handles([&](int32_t id, int32_t pid) {
        found = id == processId && pid == realPid;
        starting = starting || (id == processId && pid == 0);
        return !found;
    });
    return found || (starting && managerPid > 0 && parentOf(realPid) == managerPid);
}

/* CmgrIdInProcessTable - a handle of the table holds the id */
bool CmgrIdInProcessTable(int32_t processId) {
    bool found = false;
    handles([&](int32_t id, int32_t) {
        found = id == processId;
        return !found;
    });
    return found;
}
