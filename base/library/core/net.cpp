/*
 * NAME
 *      net - IPv4 sockets, address records, select masks, name and interface look-ups
 *
 * DESCRIPTION
 *      The one layer through which the system touches sockets. Each operation maps the
 *      system's error numbers onto the fixed NET_ERROR_* codes (or 1 and 0) and traces the
 *      call under the tag "NET"; nothing here ends the process. Socket creation, close,
 *      accept, descriptor-flag changes and the blocking transfers repeat interrupted calls
 *      themselves; the single-shot transfers, connect and select hand NET_ERROR_INTERRUPTED
 *      to the caller.
 *
 *      Sends never raise SIGPIPE: a peer that went away is the status
 *      NET_ERROR_CONNECTION_DOWN, not the end of the process.
 *
 *      Address records keep the BSD layout with a one-byte length and a one-byte family.
 *      Before a call that takes an address the first 16 bytes are copied into the
 *      platform's sockaddr_in (16-bit family); after a call that returns one (given 32
 *      bytes of room) the family goes back into byte 1 and byte 0 becomes 16.
 *
 *      A select mask holds three fixed 1024-bit sets. A descriptor that does not fit is
 *      refused with a trace instead of writing past the set; the single-socket waits of the
 *      blocking transfers use poll and so have no such limit.
 *
 *      The unresolvable-address cache is a list of NET_ADDRESS objects made at start-up and
 *      kept out of the object-allocation log; an address whose reverse look-up failed is
 *      not looked up again until NetClearCaches.
 *
 * ADDRESS RECORD (NET_ADDRESS, 32 bytes)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       1     length: 16
 *      1       1     family: 2
 *      2       2     port, network byte order
 *      4       4     IPv4 address, network byte order
 *      8       8     zero
 *      16      16    reserved, zero
 *
 * FILES
 *      hvnmgr.cfg    [Network] "TTL", "Do not resolve", "Preferred Address"
 *      configure.cfg [Data Channels] minimum and maximum TCP send and receive buffer sizes
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>
#include <unordered_set>

#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "modules.h"
#include "hv/tracemodule.h"

// Wraps the platform's IPv4 socket, poll, select and resolver calls behind C functions that answer
// with status codes and out parameters. A caller opens a descriptor, builds an address record and
// then binds, listens and accepts, or connects; toPlatform and fromPlatform carry the records
// across the system boundary. The blocking sends and receives share one loop, blockingTransfer,
// which tries the transfer first and waits only when the socket cannot move data. The shared state
// is the memory pool, fetched on first use, and the list and hash set of unresolvable hosts, which
// have to change together. The list exists only after NetInitialize; without it failed reverse
// look-ups are not remembered.
HV_TRACE_MODULE("NET")

static_assert(sizeof(NetAddressT) == 32, "NET_ADDRESS is 32 bytes");
// NetGetInterfaces fills both halves of this object: the interface's own address and, where there
// is one, its broadcast address.
static_assert(sizeof(NetInterfaceT) == 64, "NET_INTERFACE is two address records");
// fits() compares descriptors with NET_SELECT_MASK_SIZE and not with the platform's own limit, so
// the two sizes have to agree: with a smaller fd_set, FD_SET would write behind the set.
static_assert(sizeof(fd_set) * 8 == NET_SELECT_MASK_SIZE, "a select set is 1024 bits");

namespace {

constexpr const char kNetFile[] = "hvnmgr.cfg";
constexpr const char kNetStanza[] = "Network";
constexpr const char kDataFile[] = "configure.cfg";
constexpr const char kDataStanza[] = "Data Channels";
constexpr int kConnectAttempts = 11;
// One day. NetSelect cuts longer waits to this, so a caller with a longer time-out sees
// NET_ERROR_TIMED_OUT before its own time is up.
constexpr long kMaxSelectSeconds = 86400;
// A size in bytes; NetGetInterfaces divides it by 32 to get its number of table entries, which
// makes 64.
constexpr int kInterfaceArea = 2048;
constexpr int kHostNameArea = 2048;

// Read through pool() and not directly, since it stays null until the first call.
MemPoolId gPool = nullptr;
// Holds the cached addresses as objects, while gUnresolvableHosts answers the look-ups. An entry
// goes into the set only after the list took it, and NetClearCaches empties both.
ListO* gUnresolvable = nullptr;
/* the hosts of gUnresolvable, so that a name look-up need not walk the whole list */
std::unordered_set<uint32_t> gUnresolvableHosts;

MemPoolId pool() {
    // Fetched once and then kept, so objects and strings made here come from one pool even when a
    // function runs before NetInitialize.
    if (gPool == nullptr)
        gPool = MemGetDefaultPoolId();
    return gPool;
}

const char* truth(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

/* ---- Address records and the platform layout ---- */

uint16_t getPort(const NetAddressT* a) {
    // Builds the host-order value from the two bytes, whatever the machine's own byte order: 0x1F
    // and 0x90 give 0x1F90, which is 8080.
    return uint16_t((a->port[0] << 8) | a->port[1]);
}

void putPort(NetAddressT* a, uint16_t port) {
    a->port[0] = uint8_t(port >> 8);
    a->port[1] = uint8_t(port);
}

uint32_t getAddress(const NetAddressT* a) {
    return (uint32_t(a->address[0]) << 24) | (uint32_t(a->address[1]) << 16) |
           (uint32_t(a->address[2]) << 8) | uint32_t(a->address[3]);
}

void putAddress(NetAddressT* a, uint32_t address) {
    a->address[0] = uint8_t(address >> 24);
    a->address[1] = uint8_t(address >> 16);
    a->address[2] = uint8_t(address >> 8);
    a->address[3] = uint8_t(address);
}

/* toPlatform - the record's first 16 bytes as the platform's socket address */
sockaddr_in toPlatform(const NetAddressT* a) {
    sockaddr_in out;
    // The record's length and family bytes land on the two bytes of the 16-bit sin_family. On a
    // little-endian machine 16 and 2 would read as 0x0210, or 528, so the next step has to
    // overwrite the field with the family alone.
    memcpy(&out, a, sizeof out);
    out.sin_family = sa_family_t(a->family);
    return out;
}

/* fromPlatform - a returned socket address (up to 32 bytes) back into a record */
void fromPlatform(NetAddressT* out, const sockaddr_storage& raw) {
    // Copies 32 bytes, more than an IPv4 socket address fills. The callers zero the storage before
    // the system call, which is what leaves the rest of the record zero and not stack contents.
    memcpy(out, &raw, sizeof *out);
    // The family is read from raw and not from the copy, because byte 1 of the copy is still half
    // of a 16-bit number. Length and family are written after the copy, which would otherwise wipe
    // them out.
    out->family = uint8_t(reinterpret_cast<const sockaddr*>(&raw)->sa_family);
    out->length = NET_ADDRESS_LENGTH;
}

/* sameHost - equal IPv4 addresses, ports not compared */
bool sameHost(const NetAddressT* a, const NetAddressT* b) {
    // A record of another family equals nothing, not even itself, because its four address bytes
    // need not be an IPv4 address.
    return a->family == NET_ADDRESS_FAMILY_IPV4 && b->family == NET_ADDRESS_FAMILY_IPV4 &&
           memcmp(a->address, b->address, 4) == 0;
}

/* hostKey - the four address bytes of an IPv4 address as one word */
uint32_t hostKey(const NetAddressT* address) {
    // The bytes are taken in memory order, so the number differs between machine types. That does
    // no harm as long as the key is only compared and hashed within one process; for arithmetic or
    // printing use getAddress.
    uint32_t key = 0;
    memcpy(&key, address->address, 4);
    return key;
}

// Walks the list and compares hosts only, so an entry with another port still matches. A null list
// contains nothing, which lets NetGetInterfaces be called without exclusions.
bool inList(ListO* list, const NetAddressT* address) {
    if (list == nullptr)
        return false;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (node->item != nullptr && sameHost(static_cast<const NetAddressT*>(node->item), address))
            return true;
    return false;
}

/* newAddress - a NET_ADDRESS object holding a copy of the record */
NetAddressT* newAddress(const NetAddressT* value) {
    NetAddressT* object = nullptr;
    if (!ObjCreate(&object, NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, pool()))
        return nullptr;
    *object = *value;
    return object;
}

/* fillFromHostEntry - length, family 2, port 0 and the entry's first address */
void fillFromHostEntry(NetAddressT* out, const hostent* entry, uint8_t length) {
    memset(out, 0, sizeof *out);
    out->length = length;
    out->family = NET_ADDRESS_FAMILY_IPV4;
    // The resolver already keeps addresses in network order, as the record does, so the bytes are
    // copied unswapped. The caller must have checked the entry with isIpv4Entry, because the first
    // address pointer is followed here without a test.
    memcpy(out->address, entry->h_addr_list[0], 4);
}

// Guards the two places that copy or compare four bytes from h_addr_list[0]: it makes sure that
// the entry exists, that its addresses are four bytes long and that there is at least one.
bool isIpv4Entry(const hostent* entry) {
    return entry != nullptr && entry->h_addrtype == AF_INET && entry->h_length == 4 &&
           entry->h_addr_list != nullptr && entry->h_addr_list[0] != nullptr;
}

/* parseDotted - exactly four numbers of at most 255 separated by points, nothing after */
bool parseDotted(const char* name, uint8_t bytes[4]) {
    const char* p = name;
    for (int i = 0; i < 4; ++i) {
        // Each number needs at least one digit, so "1..2.3" and an empty string fail here.
        if (*p < '0' || *p > '9')
            return false;
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + unsigned(*p - '0');
            // Checked after every digit, so value cannot overflow however long the text is. 256
            // fails at its third digit; the digit count also refuses padded numbers such as 0001,
            // which the value test would let through.
            if (value > 255 || ++digits > 3)
                return false;
            ++p;
        }
        bytes[i] = uint8_t(value);
        if (i < 3) {
            if (*p != '.')
                return false;
            ++p;
        }
    }
    return *p == '\0';
}

/* ---- Select masks ---- */

bool fits(int32_t socket) {
    return socket >= 0 && socket < NET_SELECT_MASK_SIZE;
}

// Serves the three add functions. They pass a null set together with a null mask, so the mask has
// to be tested before the set is touched. The handle -1 is the usual mark for no socket and is
// refused without a trace, unlike other descriptors that do not fit.
int32_t addSelect(NetSelectMask* mask, fd_set* set, int32_t socket, const char* which) {
    if (mask == nullptr || socket == -1)
        return 0;
    if (!fits(socket)) {
        ModuleTrace(60, 1, TRACE_LIBNORMAL, "Socket %ld does not fit the %s select mask", long(socket),
                    which);
        return 0;
    }
    FD_SET(socket, set);
    // select wants the highest descriptor plus one. Adding 5 and then 3 leaves count at 6; the
    // second call must not lower it, or descriptor 5 would no longer be watched.
    if (socket >= mask->count)
        mask->count = socket + 1;
    return 1;
}

// Leaves mask->count as it is, because the descriptor may still be in another set or a lower count
// would need a search. A count that is too high only makes select look at more empty bits.
int32_t removeSelect(NetSelectMask* mask, fd_set* set, int32_t socket) {
    if (mask == nullptr || !fits(socket))
        return 0;
    FD_CLR(socket, set);
    return 1;
}

int32_t isSelectSet(const fd_set* set, int32_t socket) {
    return fits(socket) && FD_ISSET(socket, set) ? 1 : 0;
}

/* selectWith - select over the mask in place; tv null waits for ever */
int32_t selectWith(int32_t* ready, NetSelectMask* mask, timeval* tv, const void* timeout) {
    if (mask == nullptr) {
        ModuleTrace(61, 1, TRACE_LIBNORMAL, "NULL select mask");
        return NET_ERROR_FATAL;
    }
    // The count is held between 0 and 1024, so that a mask whose field was set from outside cannot
    // make select read past the three sets.
    int count =
        mask->count < 0 ? 0 : (mask->count > NET_SELECT_MASK_SIZE ? NET_SELECT_MASK_SIZE : mask->count);
    // select overwrites the sets: on success they keep just the ready descriptors, and after a
    // time-out they are empty. A caller that waits again has to add its sockets anew or restore
    // the mask with NetCopySelectMask. The count field is not changed.
    int n = select(count, &mask->read, &mask->write, &mask->exception, tv);
    int32_t status;
    if (n > 0) {
        status = NET_ERROR_NONE;
        // n counts bits over all three sets, so a socket that is both readable and writable adds
        // 2. When select fails, *ready keeps its old value.
        if (ready != nullptr)
            *ready = n;
    } else if (n == 0) {
        status = NET_ERROR_TIMED_OUT;
        if (ready != nullptr)
            *ready = 0;
    } else if (errno == EINTR) {
        status = NET_ERROR_INTERRUPTED;
    } else {
        ModuleTrace(62, errno, TRACE_LIBNORMAL, "Fatal network select error: %s", strerror(errno));
        status = NET_ERROR_FATAL;
    }
    ModuleTrace(63, 0, TRACE_LIBVERBOSE, "%d = NetSelect(%p, %p, %p) %ld", int(status),
                static_cast<void*>(ready), static_cast<void*>(mask), timeout, long(n));
    return status;
}

// Probes one descriptor with poll and a zero wait, so it returns at once and changes neither the
// mask nor the socket. It only writes traces, for finding out which descriptor in a mask causes
// trouble.
void checkOne(int32_t socket, const char* which, short events) {
    pollfd one = {socket, events, 0};
    int n;
    do {
        n = poll(&one, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        ModuleTrace(64, errno, TRACE_ALWAYS, "Fatal %s select error on %ld: %s", which, long(socket),
                    strerror(errno));
    else if (n > 0 && (one.revents & (events | POLLERR | POLLHUP | POLLNVAL)) != 0)
        ModuleTrace(65, 0, TRACE_ALWAYS, "Socket %ld has %s select set", long(socket), which);
    else
        ModuleTrace(66, 0, TRACE_ALWAYS, "Socket %ld has %s select not set", long(socket), which);
}

/* ---- Transfers ---- */

/* remaining - the time-out's remaining time; false when it says wait for ever */
bool remaining(TimeTimeoutO* timeout, timespec* out) {
    // On false *out is left unset, so the caller must pass a null pointer to ppoll and not this
    // structure.
    if (timeout == nullptr || TimeTimeoutIsNever(timeout))
        return false;
    timeval tv = {0, 0};
    TimeSetTimeval(&tv, timeout);
    out->tv_sec = tv.tv_sec;
    // Microseconds to nanoseconds: 1.25 seconds comes in as 1 and 250000 and goes out as 1 and
    // 250000000.
    out->tv_nsec = tv.tv_usec * 1000L;
    return true;
}

enum class Way { Send, Receive };

/* waitReady - wait until the socket can move data, for at most the time-out's remaining
 * time: 1 ready, 0 timed out, -1 interrupted, -2 failed */
int waitReady(int32_t socket, Way way, TimeTimeoutO* timeout, int32_t* elapsed) {
    pollfd one = {socket, short(way == Way::Send ? POLLOUT : POLLIN), 0};
    timespec left;
    bool bounded = remaining(timeout, &left);
    int64_t start = TimeNowAsInt64();
    // ppoll takes a timespec, so a remaining time below one millisecond is not rounded away, as it
    // would be with poll.
    int n = ppoll(&one, 1, bounded ? &left : nullptr, nullptr);
    // Reading the clock may change errno, while both the result below and the trace in
    // blockingTransfer need the value that ppoll left. It is therefore saved before the clock is
    // read and put back afterwards.
    int saved = errno;
    // Adds to the caller's counter and never resets it, so one counter can collect the waits of
    // several transfers. The caller has to set it to zero first.
    if (elapsed != nullptr)
        *elapsed += int32_t(TimeNowAsInt64() - start);
    errno = saved;
    if (n > 0)
        return 1;
    if (n == 0)
        return 0;
    return saved == EINTR ? -1 : -2;
}

// Moves the full length or stops with a reason. The transfer is tried before any wait, so data
// that is ready costs no extra call. The time-out applies only after the system says that it would
// block: a socket left in blocking mode waits inside send or recv, where timeout is not consulted.
// Callers that need the limit must call NetSetNonBlocking first.
int32_t blockingTransfer(int32_t* count, int32_t socket, char* buffer, int32_t length, TimeTimeoutO* timeout,
                         int32_t* elapsed, int32_t* waited, Way way) {
    const bool sending = way == Way::Send;
    if (socket == -1) {
        ModuleTrace(40, 1, TRACE_LIBNORMAL, "Invalid socket handle");
        return NET_ERROR_BAD_SOCKET;
    }
    if (length < 1) {
        ModuleTrace(41, 1, TRACE_LIBNORMAL, "Invalid buffer length");
        return NET_ERROR_BAD_LENGTH;
    }
    int32_t total = 0;
    int32_t left = length;
    bool didWait = false;
    int32_t status = NET_ERROR_NONE;
    while (left > 0 && status == NET_ERROR_NONE) {
        ssize_t n = sending ? send(socket, buffer, size_t(left), MSG_NOSIGNAL)
                            : recv(socket, buffer, size_t(left), 0);
        if (n > 0) {
            // Pointer, remainder and total move together. For a length of 100, a first receive of
            // 60 leaves 40 to read at offset 60, and a second one of 40 ends the loop with a total
            // of 100.
            buffer += n;
            left -= int32_t(n);
            total += int32_t(n);
            continue;
        }
        // For a receive, 0 means that the peer ended its sending side. Since left is at least 1
        // here, the end came before the requested bytes were complete, hence the word
        // "unexpectedly".
        if (n == 0) {
            ModuleTrace(42, 0, TRACE_LIBNORMAL, "Socket closed unexpectedly");
            status = NET_ERROR_CLOSED;
            break;
        }
        int error = errno;
        if (error == EINTR)
            continue;
        // When sending, a shortage of kernel memory is treated like a full buffer: it passes, so
        // the loop waits and tries again.
        if (error == EAGAIN || error == EWOULDBLOCK || (sending && error == ENOMEM)) {
            didWait = true;
            int ready = waitReady(socket, way, timeout, elapsed);
            // An interrupted wait simply goes back to the transfer. If the socket is still not
            // ready, waitReady is entered again and asks the time-out afresh for what remains.
            if (ready == 1 || ready == -1)
                continue;
            if (ready == 0) {
                status = NET_ERROR_TIMED_OUT;
            } else {
                ModuleTrace(43, errno, TRACE_LIBNORMAL,
                            sending ? "Fatal error during TCP send: %s"
                                    : "Fatal error during TCP receive: %s",
                            strerror(errno));
                status = NET_ERROR_FATAL;
            }
        } else if (error == EPIPE || error == ECONNRESET) {
            ModuleTrace(44, error, TRACE_LIBNORMAL, "Connection down");
            status = NET_ERROR_CONNECTION_DOWN;
        } else if (sending && error == ENOTCONN) {
            ModuleTrace(45, error, TRACE_LIBNORMAL, "Connection refused");
            status = NET_ERROR_NOT_CONNECTED;
        } else if (!sending && error == ECONNREFUSED) {
            ModuleTrace(45, error, TRACE_LIBNORMAL, "Connection refused");
            status = NET_ERROR_REFUSED;
        } else if (sending) {
            ModuleTrace(46, error, TRACE_LIBNORMAL, "Fatal error during TCP send: %s (%ld)", strerror(error),
                        long(error));
            status = NET_ERROR_FATAL;
        } else {
            ModuleTrace(94, error, TRACE_LIBNORMAL, "Fatal error during TCP receive: %s", strerror(error));
            status = NET_ERROR_FATAL;
        }
    }
    // Written for failures too, so a caller can tell how much went through: if the peer closes
    // after 60 of 100 bytes, the status is NET_ERROR_CLOSED and the count 60. The two argument
    // checks at the top return earlier and leave *count alone.
    if (count != nullptr)
        *count = total;
    // Only ever set to 1, never cleared, so the caller has to start it at 0. It means that the
    // transfer had to wait at least once, whatever the final status was.
    if (didWait && waited != nullptr)
        *waited = 1;
    ModuleTrace(47, 0, TRACE_LIBVERBOSE,
                sending ? "%d = NetTcpSendBlocking(%ld, %ld) %ld"
                        : "%d = NetTcpReceiveBlocking(%ld, %ld) %ld",
                int(status), long(socket), long(length), long(total));
    return status;
}

/* ---- Socket options ---- */

int32_t setIntOption(int32_t socket, int level, int name, int value, const char* what) {
    if (socket == -1)
        return 0;
    if (setsockopt(socket, level, name, &value, sizeof value) != 0) {
        ModuleTrace(30, errno, TRACE_LIBNORMAL, "Failed to set %s: %s", what, strerror(errno));
        return 0;
    }
    return 1;
}

// *out is written only on success, so a caller can put a default there beforehand.
// NetTcpSetDataTransferBufferSize starts its values at 0 for this reason.
int32_t getIntOption(int32_t* out, int32_t socket, int level, int name, const char* what) {
    if (out == nullptr || socket == -1)
        return 0;
    int value = 0;
    socklen_t size = sizeof value;
    if (getsockopt(socket, level, name, &value, &size) != 0) {
        ModuleTrace(31, errno, TRACE_LIBNORMAL, "Failed to get %s: %s", what, strerror(errno));
        return 0;
    }
    *out = int32_t(value);
    return 1;
}

// Reads the flags, changes the one bit and writes them back, because F_SETFL replaces the whole
// set; writing O_NONBLOCK alone would drop flags such as O_APPEND. Asking for the mode that is
// already set is harmless.
int32_t setFlags(int32_t socket, bool nonBlocking) {
    if (socket == -1)
        return 0;
    int flags;
    do {
        flags = fcntl(socket, F_GETFL);
    } while (flags < 0 && errno == EINTR);
    if (flags < 0) {
        ModuleTrace(32, errno, TRACE_LIBNORMAL, "Failed to get socket flags: %s", strerror(errno));
        return 0;
    }
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    int rc;
    do {
        rc = fcntl(socket, F_SETFL, flags);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ModuleTrace(33, errno, TRACE_LIBNORMAL, "Failed to set socket flags: %s", strerror(errno));
        return 0;
    }
    return 1;
}

/* ---- Names ---- */

std::string dotted(const NetAddressT* a) {
    char text[20];
    snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(a->address[0]), unsigned(a->address[1]),
             unsigned(a->address[2]), unsigned(a->address[3]));
    return text;
}

/* confirmedName - the reverse name of the address when it resolves forward to it again */
std::string confirmedName(const NetAddressT* address) {
    // gethostbyaddr and gethostbyname return pointers to storage that the library shares between
    // calls. The result must be used or copied before the next look-up, and another thread's
    // look-up may overwrite it.
    hostent* reverse = gethostbyaddr(address->address, 4, AF_INET);
    if (reverse == nullptr || reverse->h_name == nullptr)
        return {};
    std::string name = reverse->h_name; // the next look-up overwrites the entry
    hostent* forward = gethostbyname(name.c_str());
    // Only the first address of the forward look-up is compared. An empty result makes
    // NetGetHostName fall back to the dotted form.
    if (isIpv4Entry(forward) && memcmp(forward->h_addr_list[0], address->address, 4) == 0)
        return name;
    ModuleTrace(50, 0, TRACE_LIBVERBOSE, "Name '%s' of %s does not resolve back to it", name.c_str(),
                dotted(address).c_str());
    return {};
}

void cacheUnresolvable(const NetAddressT* address) {
    if (gUnresolvable == nullptr)
        return;
    NetAddressT* copy = newAddress(address);
    if (copy == nullptr)
        return;
    // The cache lives until NetClearCaches, so both the address object and, after the push, the
    // list node holding it are taken out of the log.
    ObjRemoveFromLog(copy);
    // The host enters the set only when the push worked, which keeps list and set in step.
    // NetGetHostName asks the set before it comes here, so an address is normally not pushed
    // twice.
    if (ListPushLastItemInternal(gUnresolvable, reinterpret_cast<void**>(&copy))) {
        ObjRemoveFromLog(gUnresolvable->last);
        gUnresolvableHosts.insert(hostKey(address));
    }
    // Runs after a failed push as well as a good one and gives up this function's own hold on the
    // object; the code relies on the list having taken its own.
    ObjRelease(&copy);
}

} // namespace

extern "C" {

/* ===== Module ===== */

int32_t NetInitialize(void) {
    pool();
    // A repeated call succeeds without making a second list, so the addresses cached so far stay
    // in place.
    if (gUnresolvable != nullptr)
        return 1;
    int32_t ok = ListCreateFromPool(&gUnresolvable, NET_ADDRESS_MAGIC, pool());
    if (ok)
        ObjRemoveFromLog(gUnresolvable);
    return ok;
}

int32_t NetInitializeThread(HvContextT*) {
    return 1;
}

void NetReleaseThread(HvContextT*) {}

// Afterwards each address gets a fresh reverse look-up. The list object itself stays, so caching
// goes on without another NetInitialize. The set is cleared even when there is no list.
int32_t NetClearCaches(void) {
    if (gUnresolvable != nullptr)
        ListReleaseAll(gUnresolvable);
    gUnresolvableHosts.clear();
    return 1;
}

/* ===== Sockets ===== */

int32_t NetOpen(int32_t* out, int32_t kind) {
    int32_t result = 0;
    if (out != nullptr && (kind == NET_SOCKET_UDP || kind == NET_SOCKET_TCP)) {
        int fd;
        do {
            fd = socket(AF_INET, kind == NET_SOCKET_UDP ? SOCK_DGRAM : SOCK_STREAM, 0);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            ModuleTrace(1, errno, TRACE_LIBNORMAL,
                        kind == NET_SOCKET_UDP ? "Failed to create UDP socket: %s"
                                               : "Failed tp create TCP socket: %s",
                        strerror(errno));
        } else {
            result = 1;
            if (kind == NET_SOCKET_UDP) {
                int on = 1;
                int32_t ttl = 0;
                CfgGetInteger(&ttl, kNetFile, kNetStanza, "TTL", 0);
                // Without SO_BROADCAST the kernel refuses datagrams to a broadcast address, such
                // as those that NetGetInterfaces reports, so a UDP socket that cannot get it is
                // given up.
                if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
                    ModuleTrace(2, errno, TRACE_LIBNORMAL, "Failed to set BROADCAST value: %s",
                                strerror(errno));
                    result = 0;
                } else if (ttl > 0) {
                    int value = ttl;
                    if (setsockopt(fd, IPPROTO_IP, IP_TTL, &value, sizeof value) != 0) {
                        ModuleTrace(3, errno, TRACE_LIBNORMAL, "Failed to set TTL value: %s",
                                    strerror(errno));
                        result = 0;
                    }
                }
            }
            if (result)
                *out = fd;
            else
                close(fd);
        }
    }
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "%s = NetOpen(%p, %d)", truth(result), static_cast<void*>(out),
                int(kind));
    return result;
}

// Takes the handle by address in order to set it to -1 after a successful close. A second call
// then returns 0 and cannot close a descriptor number that the system has since given to someone
// else. When the close fails the handle keeps its value.
int32_t NetClose(int32_t* socket) {
    if (socket == nullptr || *socket == -1)
        return 0;
    int rc;
    do {
        rc = close(*socket);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ModuleTrace(5, errno, TRACE_LIBNORMAL, "Failed to close socket: %s", strerror(errno));
        return 0;
    }
    // Traced before the handle is overwritten, or the trace would show -1.
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "TRUE = NetClose(%ld)", long(*socket));
    *socket = -1;
    return 1;
}

// A port of 0 lets the system choose one; NetGetLocalAddress then tells which. The record is only
// read, so the chosen port does not appear in it.
int32_t NetBind(int32_t socket, const NetAddressT* address) {
    if (address == nullptr)
        return 0;
    ModuleTrace(7, 0, TRACE_LIBVERBOSE, "bind(%ld, %p, %ld) %lx:%ld", long(socket),
                static_cast<const void*>(address), long(NET_ADDRESS_LENGTH),
                static_cast<unsigned long>(getAddress(address)), long(getPort(address)));
    sockaddr_in raw = toPlatform(address);
    if (bind(socket, reinterpret_cast<const sockaddr*>(&raw), sizeof raw) != 0) {
        ModuleTrace(8, errno, TRACE_LIBNORMAL, "Fatal error during address bind: %s", strerror(errno));
        return 0;
    }
    return 1;
}

int32_t NetListen(int32_t socket, int32_t backlog) {
    if (listen(socket, backlog) != 0) {
        ModuleTrace(9, errno, TRACE_LIBNORMAL, "Failed to listen on socket: %s", strerror(errno));
        return 0;
    }
    return 1;
}

int32_t NetAccept(int32_t* out, int32_t socket, NetAddressT* address) {
    if (socket == -1) {
        ModuleTrace(10, 1, TRACE_LIBNORMAL, "NetAccept called with invalid socket");
        return NET_ERROR_BAD_SOCKET;
    }
    sockaddr_storage raw;
    memset(&raw, 0, sizeof raw);
    // Tells the kernel that there are 32 bytes of room, although the storage is larger, because 32
    // bytes is what fromPlatform copies.
    socklen_t size = sizeof(NetAddressT);
    int fd;
    do {
        fd = accept(socket, reinterpret_cast<sockaddr*>(&raw), &size);
    } while (fd < 0 && errno == EINTR);
    int32_t status = NET_ERROR_NONE;
    if (fd >= 0) {
        // A connection that was accepted has to be owned by somebody; without an out pointer it is
        // closed here, as its descriptor would otherwise stay open for good.
        if (out != nullptr)
            *out = fd;
        else
            close(fd); // nobody to hand it to
        if (address != nullptr)
            fromPlatform(address, raw);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        status = NET_ERROR_WOULD_BLOCK;
    } else if (errno == ENOSR || errno == ENOMEM || errno == ECONNABORTED || errno == ECONNRESET ||
               errno == ENOBUFS) {
        ModuleTrace(11, errno, TRACE_LIBNORMAL, "Fatal accept error: %s", strerror(errno));
        // Kept apart from NET_ERROR_FATAL: these errors are about one connection that broke off or
        // a shortage of resources, not about a listening socket that is unusable.
        status = NET_ERROR_ACCEPT_FAILED;
    } else {
        ModuleTrace(12, errno, TRACE_LIBNORMAL, "Fatal accept error: %s", strerror(errno));
        status = NET_ERROR_FATAL;
    }
    ModuleTrace(13, 0, TRACE_LIBVERBOSE, "%d = NetAccept(%ld) %ld", int(status), long(socket), long(fd));
    return status;
}

int32_t NetConnect(int32_t socket, const NetAddressT* address) {
    if (address == nullptr) {
        ModuleTrace(14, 1, TRACE_LIBNORMAL, "NULL address passed to NetConnect");
        return NET_ERROR_FATAL;
    }
    if (socket == -1)
        return NET_ERROR_BAD_SOCKET;
    sockaddr_in raw = toPlatform(address);
    int32_t status = NET_ERROR_FATAL;
    // Only EPROTO leads to another attempt; success and all other errors leave the loop at once.
    // If all 11 attempts end in EPROTO, the status is NET_ERROR_PROTOCOL. The attempts follow each
    // other without a pause.
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        if (connect(socket, reinterpret_cast<const sockaddr*>(&raw), sizeof raw) == 0) {
            status = NET_ERROR_NONE;
            break;
        }
        int error = errno;
        if (error == EPROTO) {
            status = NET_ERROR_PROTOCOL;
            continue;
        }
        if (error == EINPROGRESS || error == EAGAIN || error == 0)
            status = NET_ERROR_WOULD_BLOCK;
        else if (error == EINTR)
            status = NET_ERROR_INTERRUPTED;
        else if (error == ENETUNREACH)
            status = NET_ERROR_UNREACHABLE;
        else if (error == ETIMEDOUT)
            status = NET_ERROR_TIMED_OUT;
        else if (error == ECONNREFUSED)
            status = NET_ERROR_REFUSED;
        else {
            ModuleTrace(15, error, TRACE_LIBNORMAL, "Fatal connect error: %s", strerror(error));
            status = NET_ERROR_FATAL;
        }
        break;
    }
    ModuleTrace(16, 0, TRACE_LIBVERBOSE, "%d = NetConnect(%ld, %08lx:%ld)", int(status), long(socket),
                static_cast<unsigned long>(getAddress(address)), long(getPort(address)));
    return status;
}

// Looks for a pending error first and then sends nothing: a send of zero bytes on a TCP socket
// puts no data on the wire but fails when the socket is not connected. A peer that vanished
// silently goes unnoticed until the kernel finds out.
int32_t NetIsConnected(int32_t socket) {
    if (socket == -1 || NetSocketError(socket))
        return 0;
    return send(socket, "", 0, MSG_NOSIGNAL) == 0 ? 1 : 0;
}

int32_t NetSocketError(int32_t socket) {
    if (socket == -1)
        return 0;
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it, so one failure is reported once; a second call, or one
    // after NetIsConnected, returns 0. A failed getsockopt also counts as no error.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error == 0)
        return 0;
    ModuleTrace(17, error, TRACE_LIBNORMAL, "SO_ERROR: %s", strerror(error));
    return 1;
}

int32_t NetShutdown(int32_t socket, int32_t how) {
    // Any value other than the receive and both constants shuts down the sending side. The
    // descriptor stays open and still needs NetClose.
    int mode = how == NET_SHUTDOWN_RECEIVE ? SHUT_RD : (how == NET_SHUTDOWN_BOTH ? SHUT_RDWR : SHUT_WR);
    if (shutdown(socket, mode) != 0) {
        ModuleTrace(18, errno, TRACE_LIBNORMAL, "Failed to shutdown socket: %s", strerror(errno));
        return 0;
    }
    return 1;
}

int32_t NetSetNonBlocking(int32_t socket) {
    return setFlags(socket, true);
}

int32_t NetSetBlocking(int32_t socket) {
    return setFlags(socket, false);
}

/* ===== Socket options ===== */

int32_t NetSetReuseAddress(int32_t socket) {
    return setIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1, "address reuse");
}

int32_t NetGetReuseAddress(int32_t* out, int32_t socket) {
    int32_t value = 0;
    if (!getIntOption(&value, socket, SOL_SOCKET, SO_REUSEADDR, "address reuse"))
        return 0;
    *out = value != 0 ? 1 : 0;
    return 1;
}

int32_t NetSetKeepAlive(int32_t socket) {
    return setIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1, "keep-alive");
}

int32_t NetSetNoLinger(int32_t socket) {
    if (socket == -1)
        return 0;
    // Linger on with zero seconds: close drops unsent data and resets the TCP connection in place
    // of the ordinary ending.
    linger value = {1, 0};
    if (setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) {
        ModuleTrace(34, errno, TRACE_LIBNORMAL, "Failed to set linger: %s", strerror(errno));
        return 0;
    }
    return 1;
}

/* NetSetLingerOff - close returns at once and the kernel still delivers what is queued,
 * then ends the connection in order. Connections that carry messages or data run this way:
 * a process that writes its last message and exits must not have a reset overtake it
 * (NetSetNoLinger throws away what the peer has not taken yet). */
int32_t NetSetLingerOff(int32_t socket) {
    if (socket == -1)
        return 0;
    linger value = {0, 0};
    if (setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) {
        ModuleTrace(95, errno, TRACE_LIBNORMAL, "Failed to set linger: %s", strerror(errno));
        return 0;
    }
    return 1;
}

int32_t NetSetSendBufferSize(int32_t socket, int32_t bytes) {
    return setIntOption(socket, SOL_SOCKET, SO_SNDBUF, bytes, "send buffer size");
}

int32_t NetSetReceiveBufferSize(int32_t socket, int32_t bytes) {
    return setIntOption(socket, SOL_SOCKET, SO_RCVBUF, bytes, "receive buffer size");
}

int32_t NetGetSendBufferSize(int32_t* out, int32_t socket) {
    return getIntOption(out, socket, SOL_SOCKET, SO_SNDBUF, "send buffer size");
}

int32_t NetGetReceiveBufferSize(int32_t* out, int32_t socket) {
    return getIntOption(out, socket, SOL_SOCKET, SO_RCVBUF, "receive buffer size");
}

int32_t NetTcpSetNoDelay(int32_t) {
    return 0;
}

// Turns off the gathering of small writes, so a short message leaves without waiting for the
// acknowledgement of an earlier one. Failures are not traced, so the caller has only the result to
// go by.
int32_t NetTcpSendAtOnce(int32_t socket) {
    if (socket < 0)
        return 0;
    int one = 1;
    return setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 ? 1 : 0;
}

int32_t NetGetMaximumMessageSize(int32_t) {
    return 0;
}

// Chooses a size from the request, the configured limits and what the socket already has, and
// never shrinks the buffer. A result of 1 may also mean that nothing had to be set.
int32_t NetTcpSetDataTransferBufferSize(int32_t socket, int32_t requested, int32_t direction) {
    if (socket == -1)
        return 0;
    const bool send = direction == NET_BUFFER_SEND;
    int32_t minimum = requested;
    int32_t maximum = 0;
    int32_t current = 0;
    CfgGetInteger(&minimum, kDataFile, kDataStanza,
                  send ? "Minimum TCP Send Buffer Size" : "Minimum TCP Receive Buffer Size", requested);
    // The minimum just read is the default for the maximum, so the order of these two reads
    // matters. With only a minimum configured, both limits are equal and the request no longer
    // plays a part.
    CfgGetInteger(&maximum, kDataFile, kDataStanza,
                  send ? "Maximum TCP Send Buffer Size" : "Maximum TCP Receive Buffer Size", minimum);
    if (!(send ? NetGetSendBufferSize(&current, socket) : NetGetReceiveBufferSize(&current, socket)))
        current = 0;
    int32_t size = requested;
    // The order decides who wins: the maximum caps the request, then the minimum raises it, then
    // the current size does. Requesting 65536 with limits 32768 and 49152 gives 49152 when the
    // buffer has 16384 now; if it has 87380 now, the size becomes 87380 and nothing is set.
    if (maximum < size)
        size = maximum;
    if (minimum > size)
        size = minimum;
    if (current > size)
        size = current;
    // The kernel reports (and keeps) more than it was given, so handing it back the size it
    // already reports would grow the buffer; when the buffer already has the chosen size
    // there is nothing to set.
    int32_t result = 1;
    if (size != current)
        result = send ? NetSetSendBufferSize(socket, size) : NetSetReceiveBufferSize(socket, size);
    // Read back because the kernel may adjust what it was given; the trace shows the size in force
    // and not the one asked for.
    int32_t now = 0;
    send ? NetGetSendBufferSize(&now, socket) : NetGetReceiveBufferSize(&now, socket);
    ModuleTrace(35, 0, TRACE_LIBNORMAL,
                send ? "Data transfer send buffer set to %ld bytes"
                     : "Data transfer receive buffer set to %ld bytes",
                long(now));
    return result;
}

/* ===== Transfers ===== */

int32_t NetTcpSend(int32_t* count, int32_t socket, const void* buffer, int32_t length) {
    if (socket == -1)
        return NET_ERROR_BAD_SOCKET;
    if (length < 1)
        return NET_ERROR_BAD_LENGTH;
    ssize_t n = send(socket, buffer, size_t(length), MSG_NOSIGNAL);
    if (n > 0) {
        if (count != nullptr)
            *count = int32_t(n);
        return NET_ERROR_NONE;
    }
    if (n == 0)
        return NET_ERROR_CLOSED;
    int error = errno;
    // ENOMEM passes by itself, so it is given the same status as a full send buffer and the caller
    // tries again later.
    if (error == EAGAIN || error == EWOULDBLOCK || error == ENOMEM)
        return NET_ERROR_WOULD_BLOCK;
    if (error == EINTR)
        return NET_ERROR_INTERRUPTED;
    if (error == ENOTCONN)
        return NET_ERROR_NOT_CONNECTED;
    if (error == EPIPE || error == ECONNRESET) {
        ModuleTrace(20, error, TRACE_LIBNORMAL, "Connection down");
        return NET_ERROR_CONNECTION_DOWN;
    }
    ModuleTrace(21, error, TRACE_LIBNORMAL, "Fatal error during TCP send: %s (%ld)", strerror(error),
                long(error));
    return NET_ERROR_FATAL;
}

/* receiveResult - the status of a single-shot TCP read that returned n */
static int32_t receiveResult(int32_t* count, ssize_t n) {
    if (n > 0) {
        if (count != nullptr)
            *count = int32_t(n);
        return NET_ERROR_NONE;
    }
    if (n == 0)
        return NET_ERROR_CLOSED;
    // errno must still be the one from the read, so a caller has to pass the read's result
    // straight in with nothing in between, not even a trace.
    int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return NET_ERROR_WOULD_BLOCK;
    if (error == EINTR)
        return NET_ERROR_INTERRUPTED;
    if (error == ECONNREFUSED)
        return NET_ERROR_REFUSED;
    if (error == EPIPE || error == ECONNRESET) {
        ModuleTrace(22, error, TRACE_LIBNORMAL, "Connection down");
        return NET_ERROR_CONNECTION_DOWN;
    }
    ModuleTrace(23, error, TRACE_LIBNORMAL, "Fatal error during TCP receive: %s", strerror(error));
    return NET_ERROR_FATAL;
}

// Returns whatever one read delivers, possibly less than length. NetTcpReceiveBlocking is the one
// that fills the whole buffer.
int32_t NetTcpReceive(int32_t* count, int32_t socket, void* buffer, int32_t length) {
    if (socket == -1)
        return NET_ERROR_BAD_SOCKET;
    if (length < 1)
        return NET_ERROR_BAD_LENGTH;
    return receiveResult(count, recv(socket, buffer, size_t(length), 0));
}

/* NetTcpReceiveTwo - one read filling first, then as much of second as the socket holds, so
 * that the rest of one record and the start of the next cost one call */
int32_t NetTcpReceiveTwo(int32_t* count, int32_t socket, void* first, int32_t firstLength, void* second,
                         int32_t secondLength) {
    if (socket == -1)
        return NET_ERROR_BAD_SOCKET;
    if (firstLength < 1 || secondLength < 0)
        return NET_ERROR_BAD_LENGTH;
    // The kernel fills the first buffer completely before it touches the second. With room for 100
    // and 4096 bytes and 300 bytes waiting, 100 go to first and 200 to second, and *count is 300;
    // the caller splits the count itself.
    iovec parts[2] = {{first, size_t(firstLength)}, {second, size_t(secondLength)}};
    msghdr message{};
    message.msg_iov = parts;
    // With a second length of 0 only the first part is handed over, so second may then be null.
    message.msg_iovlen = secondLength > 0 ? 2 : 1;
    return receiveResult(count, recvmsg(socket, &message, 0));
}

int32_t NetTcpSendBlocking(int32_t* count, int32_t socket, const void* buffer, int32_t length,
                           TimeTimeoutO* timeout, int32_t* elapsed, int32_t* waited) {
    // The const is cast away only because both directions share one function; with Way::Send the
    // buffer is only read.
    return blockingTransfer(count, socket, static_cast<char*>(const_cast<void*>(buffer)), length, timeout,
                            elapsed, waited, Way::Send);
}

int32_t NetTcpReceiveBlocking(int32_t* count, int32_t socket, void* buffer, int32_t length,
                              TimeTimeoutO* timeout, int32_t* elapsed, int32_t* waited) {
    return blockingTransfer(count, socket, static_cast<char*>(buffer), length, timeout, elapsed, waited,
                            Way::Receive);
}

int32_t NetUdpSend(int32_t socket, const void* buffer, int32_t length, const NetAddressT* address) {
    if (socket == -1)
        return NET_ERROR_BAD_SOCKET;
    if (length < 1)
        return NET_ERROR_BAD_LENGTH;
    if (address == nullptr) {
        ModuleTrace(24, 1, TRACE_LIBNORMAL, "NULL address passed to NetUdpSend");
        return NET_ERROR_FATAL;
    }
    sockaddr_in raw = toPlatform(address);
    ssize_t n = sendto(socket, buffer, size_t(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&raw),
                       sizeof raw);
    // A datagram goes out whole or not at all, so anything but the full length is no success.
    // There is no remainder to send later, which is why a partial count is an error here and not
    // in NetTcpSend.
    if (n == length)
        return NET_ERROR_NONE;
    if (n == 0)
        return NET_ERROR_CLOSED;
    if (n > 0) {
        ModuleTrace(25, 0, TRACE_LIBNORMAL, "Partial UDP send: %ld of %ld bytes", long(n), long(length));
        return NET_ERROR_FATAL;
    }
    if (errno == EINTR)
        return NET_ERROR_INTERRUPTED;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return NET_ERROR_WOULD_BLOCK;
    ModuleTrace(26, errno, TRACE_LIBNORMAL, "Fatal error during UDP send: %s", strerror(errno));
    return NET_ERROR_FATAL;
}

int32_t NetUdpReceive(int32_t* count, int32_t socket, void* buffer, int32_t length, NetAddressT* address) {
    if (socket == -1)
        return NET_ERROR_BAD_SOCKET;
    if (length < 1)
        return NET_ERROR_BAD_LENGTH;
    sockaddr_storage raw;
    memset(&raw, 0, sizeof raw);
    socklen_t size = sizeof(NetAddressT);
    // One call takes one datagram. What does not fit into length bytes is dropped by the kernel
    // and cannot be read later, so the buffer has to hold the largest datagram expected.
    ssize_t n = recvfrom(socket, buffer, size_t(length), 0, reinterpret_cast<sockaddr*>(&raw), &size);
    if (n > 0) {
        if (count != nullptr)
            *count = int32_t(n);
        if (address != nullptr)
            fromPlatform(address, raw);
        return NET_ERROR_NONE;
    }
    if (n == 0)
        return NET_ERROR_CLOSED;
    int error = errno;
    if (error == EINTR)
        return NET_ERROR_INTERRUPTED;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return NET_ERROR_WOULD_BLOCK;
    if (error == EPIPE || error == ECONNRESET)
        return NET_ERROR_CONNECTION_DOWN;
    ModuleTrace(27, error, TRACE_LIBNORMAL, "Fatal error during UDP receive: %s", strerror(error));
    return NET_ERROR_FATAL;
}

/* ===== Select masks ===== */

int32_t NetInitializeSelectMask(NetSelectMask** out) {
    if (out == nullptr)
        return 0;
    *out = static_cast<NetSelectMask*>(MemAllocateFromPool(int64_t(sizeof(NetSelectMask)), pool()));
    return *out != nullptr ? 1 : 0;
}

// Makes a new mask and copies the three sets and the count into it. A mask that *out pointed to
// before is not released here. The caller gives the copy back with NetReleaseSelectMask.
int32_t NetDuplicateSelectMask(NetSelectMask** out, const NetSelectMask* mask) {
    if (out == nullptr || mask == nullptr || !NetInitializeSelectMask(out))
        return 0;
    **out = *mask;
    return 1;
}

// Copies without allocating, which suits a loop that keeps one master mask and restores a working
// mask from it before each select.
int32_t NetCopySelectMask(NetSelectMask* destination, const NetSelectMask* source) {
    if (destination == nullptr || source == nullptr)
        return 0;
    *destination = *source;
    return 1;
}

int32_t NetReleaseSelectMask(NetSelectMask** mask) {
    if (mask == nullptr || *mask == nullptr)
        return 0;
    return MemFree(mask);
}

int32_t NetAddReadSelect(NetSelectMask* mask, int32_t socket) {
    // The address of the set is formed only for a mask that exists; with a null mask both pointers
    // are null and addSelect returns 0 before using them.
    return addSelect(mask, mask != nullptr ? &mask->read : nullptr, socket, "read");
}

int32_t NetAddWriteSelect(NetSelectMask* mask, int32_t socket) {
    return addSelect(mask, mask != nullptr ? &mask->write : nullptr, socket, "write");
}

int32_t NetAddExceptionSelect(NetSelectMask* mask, int32_t socket) {
    return addSelect(mask, mask != nullptr ? &mask->exception : nullptr, socket, "exception");
}

int32_t NetRemoveReadSelect(NetSelectMask* mask, int32_t socket) {
    return removeSelect(mask, mask != nullptr ? &mask->read : nullptr, socket);
}

int32_t NetRemoveWriteSelect(NetSelectMask* mask, int32_t socket) {
    return removeSelect(mask, mask != nullptr ? &mask->write : nullptr, socket);
}

int32_t NetRemoveExceptionSelect(NetSelectMask* mask, int32_t socket) {
    return removeSelect(mask, mask != nullptr ? &mask->exception : nullptr, socket);
}

// Before a select it tells whether the socket was added, after one whether it is ready. A
// descriptor outside the set's range gives 0.
int32_t NetIsReadSelectSet(const NetSelectMask* mask, int32_t socket) {
    return mask != nullptr ? isSelectSet(&mask->read, socket) : 0;
}

int32_t NetIsWriteSelectSet(const NetSelectMask* mask, int32_t socket) {
    return mask != nullptr ? isSelectSet(&mask->write, socket) : 0;
}

int32_t NetIsExceptionSelectSet(const NetSelectMask* mask, int32_t socket) {
    return mask != nullptr ? isSelectSet(&mask->exception, socket) : 0;
}

int32_t NetSelect(int32_t* ready, NetSelectMask* mask, TimeTimeoutO* timeout) {
    timeval tv = {0, 0};
    // The time-out object is asked for its remaining time on each call, so a caller that repeats
    // after an interruption passes the same object again.
    if (timeout == nullptr || TimeTimeoutIsNever(timeout)) {
        ModuleTrace(67, 0, TRACE_LIBVERBOSE, "Wait for data (no timeout)");
        return selectWith(ready, mask, nullptr, timeout);
    }
    TimeSetTimeval(&tv, timeout);
    if (tv.tv_sec > kMaxSelectSeconds) {
        tv.tv_sec = kMaxSelectSeconds;
        // The microseconds are cleared with the cut, so that 100000.5 seconds become exactly 86400
        // and not half a second more.
        tv.tv_usec = 0;
    }
    ModuleTrace(68, 0, TRACE_LIBVERBOSE, "Wait %ld milliseconds for data",
                long(tv.tv_sec * 1000 + tv.tv_usec / 1000));
    return selectWith(ready, mask, &tv, timeout);
}

int32_t NetSelectRelative(int32_t* ready, NetSelectMask* mask, int32_t milliseconds) {
    if (milliseconds < 0) {
        ModuleTrace(67, 0, TRACE_LIBVERBOSE, "Wait for data (no timeout)");
        return selectWith(ready, mask, nullptr, nullptr);
    }
    // 2500 milliseconds become 2 seconds and 500000 microseconds; the remainder keeps the
    // microseconds below one million, as select requires. Zero gives an empty timeval, with which
    // select returns at once.
    timeval tv = {milliseconds / 1000, (milliseconds % 1000) * 1000};
    if (milliseconds == 0)
        ModuleTrace(69, 0, TRACE_LIBVERBOSE, "poll for data");
    else
        ModuleTrace(68, 0, TRACE_LIBVERBOSE, "Wait %ld milliseconds for data", long(milliseconds));
    return selectWith(ready, mask, &tv, nullptr);
}

// Asks poll about each descriptor in the mask and traces what it finds. The result is 1 for any
// mask, whatever the state of the sockets. Call it on a mask that still holds the added sockets,
// as a select that timed out has emptied the sets.
int32_t NetCheckSelect(NetSelectMask* mask) {
    if (mask == nullptr)
        return 0;
    int count = mask->count > NET_SELECT_MASK_SIZE ? NET_SELECT_MASK_SIZE : mask->count;
    for (int fd = 0; fd < count; ++fd) {
        if (FD_ISSET(fd, &mask->read))
            checkOne(fd, "read", POLLIN);
        if (FD_ISSET(fd, &mask->write))
            checkOne(fd, "write", POLLOUT);
        if (FD_ISSET(fd, &mask->exception))
            checkOne(fd, "exception", POLLPRI);
    }
    return 1;
}

/* ===== Address records ===== */

int32_t NetInitializeIpAddress(NetAddressT* address, uint32_t ipAddress, int32_t port) {
    if (address == nullptr)
        return 0;
    address->length = NET_ADDRESS_LENGTH;
    address->family = NET_ADDRESS_FAMILY_IPV4;
    // Only the low 16 bits of the port are kept: 65616 would be stored as 80.
    putPort(address, uint16_t(port));
    putAddress(address, ipAddress);
    return 1;
}

int32_t NetSetIpPort(NetAddressT* address, int32_t port) {
    if (address == nullptr)
        return 0;
    putPort(address, uint16_t(port));
    return 1;
}

int32_t NetGetIpPort(const NetAddressT* address) {
    return address != nullptr ? int32_t(getPort(address)) : 0;
}

uint32_t NetGetIpAddress(const NetAddressT* address) {
    return address != nullptr ? getAddress(address) : 0;
}

int32_t NetGetFamily(const NetAddressT* address) {
    return address != nullptr ? int32_t(address->family) : 0;
}

int32_t NetGetAddressLength(const NetAddressT* address) {
    return address != nullptr ? int32_t(address->length) : 0;
}

// Two null pointers are equal and one null is not. Only NET_COMPARE_ADDRESS leaves the port out;
// any other kind compares it too.
int32_t NetAddressEqual(const NetAddressT* a, const NetAddressT* b, int32_t compareKind) {
    if (a == nullptr || b == nullptr)
        return a == b ? 1 : 0;
    ModuleTrace(70, 0, TRACE_LIBVERBOSE, "Compare %08lx:%ld to %08lx:%ld type %d",
                static_cast<unsigned long>(getAddress(a)), long(getPort(a)),
                static_cast<unsigned long>(getAddress(b)), long(getPort(b)), int(compareKind));
    if (!sameHost(a, b))
        return 0;
    if (compareKind == NET_COMPARE_ADDRESS)
        return 1;
    return getPort(a) == getPort(b) ? 1 : 0;
}

int32_t NetGetLocalAddress(NetAddressT* out, int32_t socket) {
    if (out == nullptr)
        return 0;
    sockaddr_storage raw;
    memset(&raw, 0, sizeof raw);
    socklen_t size = sizeof(NetAddressT);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&raw), &size) != 0) {
        ModuleTrace(71, errno, TRACE_LIBNORMAL, "Failed to get local address of socket: %s", strerror(errno));
        return 0;
    }
    fromPlatform(out, raw);
    return 1;
}

// Works only on a connected socket; otherwise getpeername fails, the reason is traced and *out
// keeps its contents.
int32_t NetGetRemoteAddress(NetAddressT* out, int32_t socket) {
    if (out == nullptr || socket == -1)
        return 0;
    sockaddr_storage raw;
    memset(&raw, 0, sizeof raw);
    socklen_t size = sizeof(NetAddressT);
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&raw), &size) != 0) {
        ModuleTrace(72, errno, TRACE_LIBNORMAL, "Failed to get remote address of socket: %s",
                    strerror(errno));
        return 0;
    }
    fromPlatform(out, raw);
    return 1;
}

/* ===== Names and interfaces ===== */

int32_t NetGetHostName(char** out, const NetAddressT* address) {
    if (out == nullptr || address == nullptr || address->family != NET_ADDRESS_FAMILY_IPV4)
        return 0;
    int32_t doNotResolve = 0;
    CfgGetBoolean(&doNotResolve, kNetFile, kNetStanza, "Do not resolve", 0);
    std::string name;
    bool tried = false;
    // The set is asked before the resolver because a failing reverse look-up can block for
    // seconds. Names that were found are not cached, so each call for a resolvable host asks
    // again.
    if (!doNotResolve && gUnresolvableHosts.count(hostKey(address)) == 0) {
        tried = true;
        ModuleTrace(49, 0, TRACE_LIBVERBOSE, "Look up the name of %s", dotted(address).c_str());
        name = confirmedName(address);
    }
    if (name.empty()) {
        name = dotted(address);
        if (tried)
            cacheUnresolvable(address);
    }
    *out = StrDuplicateIntoPool(name.c_str(), pool());
    ModuleTrace(51, 0, TRACE_LIBVERBOSE, "Host name of %s is '%s'", dotted(address).c_str(), name.c_str());
    return *out != nullptr ? 1 : 0;
}

int32_t NetGetHostAddress(NetAddressT* out, const char* name) {
    ModuleTrace(52, 0, TRACE_LIBVERBOSE, "NetGetHostAddress(%p, %s)", static_cast<void*>(out),
                name != nullptr ? name : "(null)");
    int32_t result = 0;
    if (out != nullptr && name != nullptr && name[0] != '\0') {
        uint8_t bytes[4];
        // An address in numbers never reaches the resolver, so it works without a name service and
        // costs no wait. Text that parseDotted refuses, such as "10.1", goes to gethostbyname. The
        // port is 0 either way; set it with NetSetIpPort.
        if (parseDotted(name, bytes)) {
            memset(out, 0, sizeof *out);
            out->length = NET_ADDRESS_LENGTH;
            out->family = NET_ADDRESS_FAMILY_IPV4;
            memcpy(out->address, bytes, 4);
            errno = 0;
            result = 1;
        } else {
            // Cleared before the look-up so that the value left for the caller stems from this
            // call and not from an older failure.
            errno = 0;
            hostent* entry = gethostbyname(name);
            int saved = errno;
            if (isIpv4Entry(entry)) {
                fillFromHostEntry(out, entry, NET_ADDRESS_LENGTH);
                result = 1;
            }
            errno = saved;
        }
    }
    // The trace may change errno, and callers may read it to find out why the look-up failed.
    int saved = errno;
    ModuleTrace(53, 0, TRACE_LIBVERBOSE, "%s = NetGetHostAddress(%p, %s)", truth(result),
                static_cast<void*>(out), name != nullptr ? name : "(null)");
    errno = saved;
    return result;
}

int32_t NetGetLocalHostName(char* buffer, int32_t size) {
    if (buffer == nullptr || size < 1 || gethostname(buffer, size_t(size)) != 0) {
        ModuleTrace(54, errno, TRACE_LIBNORMAL, "Failed to get hostname");
        return 0;
    }
    buffer[size - 1] = '\0'; // a name that was cut is not terminated
    // Cuts the name at a line feed, which would otherwise become part of the name looked up by
    // NetGetLocalHostAddress.
    if (char* feed = strchr(buffer, '\n'))
        *feed = '\0';
    return 1;
}

int32_t NetGetLocalHostAddress(NetAddressT* out) {
    if (out == nullptr)
        return 0;
    char name[kHostNameArea];
    if (!NetGetLocalHostName(name, int32_t(sizeof name))) {
        ModuleTrace(55, errno, TRACE_LIBNORMAL, "Failed to get host name; %s", strerror(errno));
        return 0;
    }
    hostent* entry = gethostbyname(name);
    if (entry == nullptr) {
        // When the resolver does not know the machine's own name, the host database is opened at
        // its start and its first entry is taken, whatever host that describes.
        sethostent(0);
        entry = gethostent();
        if (entry == nullptr) {
            ModuleTrace(56, errno, TRACE_LIBNORMAL, "Failed to get host entry: %s", strerror(errno));
            endhostent();
            return 0;
        }
        ModuleTrace(57, 0, TRACE_LIBVERBOSE, "Last resort gethostent() worked");
    }
    int32_t result = 0;
    if (!isIpv4Entry(entry)) {
        ModuleTrace(58, 1, TRACE_LIBNORMAL, "Host entry does not contain an IP address");
    } else {
        fillFromHostEntry(out, entry, uint8_t(entry->h_length));
        result = 1;
    }
    // Comes after the address has been copied out, since entry points into the library's own
    // storage. It also closes the database that the fallback may have opened.
    endhostent();
    return result;
}

int32_t NetGetServicePort(int32_t* port, const char* service, const char* protocol) {
    if (port == nullptr || service == nullptr || protocol == nullptr)
        return 0;
    servent* entry = getservbyname(service, protocol);
    if (entry == nullptr)
        return 0;
    *port = int32_t(ntohs(uint16_t(entry->s_port)));
    return 1;
}

// Either list pointer may be null when the caller does not want that part. Both lists are built in
// local variables and handed over only at the end, so a failure half-way releases them and leaves
// the caller's pointers as they were.
int32_t NetGetHostDetails(ListO** names, ListO** addresses, const char* host) {
    if (host == nullptr || host[0] == '\0')
        return 0;
    hostent* entry = gethostbyname(host);
    if (entry == nullptr)
        return 0;
    ListO* nameList = nullptr;
    ListO* addressList = nullptr;
    bool ok = true;
    // Sets the shared ok flag, which also ends the alias loop below. The string is released after
    // the push in either case, as the list is relied on to have its own hold.
    auto appendName = [&](const char* text) {
        ObjStringO* item = nullptr;
        ok = ObjStringCreate(&item, text != nullptr ? text : "") &&
             ListPushLastItemInternal(nameList, reinterpret_cast<void**>(&item));
        ObjRelease(&item);
    };
    if (names != nullptr) {
        ok = ListCreateFromPool(&nameList, OBJ_STRING_MAGIC, pool()) != 0;
        if (ok)
            appendName(entry->h_name);
        for (char** alias = entry->h_aliases; ok && alias != nullptr && *alias != nullptr; ++alias) {
            ModuleTrace(80, 0, TRACE_LIBVERBOSE, "Found alias for host: '%s'", *alias);
            appendName(*alias);
        }
    }
    if (ok && addresses != nullptr && entry->h_addrtype == AF_INET && entry->h_length == 4) {
        ok = ListCreateFromPool(&addressList, OBJ_INTEGER_MAGIC, pool()) != 0;
        for (int i = 0; ok && entry->h_addr_list[i] != nullptr; ++i) {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(entry->h_addr_list[i]);
            uint32_t value =
                (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
            ModuleTrace(81, 0, TRACE_LIBVERBOSE, "Found IP for host: %d.%d.%d.%d", int(b[0]), int(b[1]),
                        int(b[2]), int(b[3]));
            ModuleTrace(82, 0, TRACE_LIBVERBOSE, "lIP = 0x%lx", static_cast<unsigned long>(value));
            ObjIntegerO* item = nullptr;
            ok = ObjIntegerCreate(&item, int32_t(value)) &&
                 ListPushLastItemInternal(addressList, reinterpret_cast<void**>(&item));
            ObjRelease(&item);
        }
    } else if (ok && addresses != nullptr) {
        // A host without IPv4 addresses gives an empty list and not a null pointer, so the caller
        // can walk the result without a special case.
        ok = ListCreateFromPool(&addressList, OBJ_INTEGER_MAGIC, pool()) != 0;
    }
    if (!ok) {
        ObjRelease(&nameList);
        ObjRelease(&addressList);
        return 0;
    }
    if (names != nullptr)
        *names = nameList;
    if (addresses != nullptr)
        *addresses = addressList;
    return 1;
}

int32_t NetGetInterfaces(ListO** out, int32_t socket, int32_t port, ListO* excluded) {
    if (out == nullptr)
        return 0;
    NetAddressT preferred;
    memset(&preferred, 0, sizeof preferred);
    bool havePreferred = false;
    ListO* values = nullptr;
    if (CfgGetValueList(&values, kNetFile, kNetStanza, "Preferred Address") && values != nullptr &&
        values->first != nullptr) {
        // Only the first configured value counts. It may be a name as well as a number, since
        // NetGetHostAddress resolves both; if that fails the list simply keeps the system's order.
        const char* text = ObjGetString(values->first->item);
        if (text != nullptr && text[0] != '\0')
            havePreferred = NetGetHostAddress(&preferred, text) != 0;
    }
    ObjRelease(&values);

    ifreq entries[kInterfaceArea / 32];
    memset(entries, 0, sizeof entries);
    ifconf list;
    list.ifc_len = int(sizeof entries);
    list.ifc_req = entries;
    int rc;
    do {
        rc = ioctl(socket, SIOCGIFCONF, &list);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ModuleTrace(90, errno, TRACE_LIBNORMAL, "Failed to get list of networks: %s", strerror(errno));
        return 0;
    }
    // The kernel rewrites ifc_len with the number of bytes it filled, which gives the number of
    // entries. It writes no more than the table holds, so further addresses are left out.
    int n = list.ifc_len / int(sizeof(ifreq));
    if (n > int(sizeof entries / sizeof entries[0]))
        n = int(sizeof entries / sizeof entries[0]);

    ListO* result = nullptr;
    if (!ListCreateFromPool(&result, NET_INTERFACE_MAGIC, pool()))
        return 0;
    NetInterfaceT* first = nullptr;
    bool ok = true;
    for (int i = 0; ok && i < n; ++i) {
        ifreq& entry = entries[i];
        // An interface name may use the full field without a terminator, while the traces print it
        // as a string.
        entry.ifr_name[IFNAMSIZ - 1] = '\0';
        const sockaddr_in* raw = reinterpret_cast<const sockaddr_in*>(&entry.ifr_addr);
        if (entry.ifr_addr.sa_family != AF_INET || ntohl(raw->sin_addr.s_addr) == INADDR_LOOPBACK) {
            ModuleTrace(91, 0, TRACE_LIBVERBOSE, "Discarding non IPV4 / loopback address on interface '%s'",
                        entry.ifr_name);
            continue;
        }
        NetInterfaceT* item = nullptr;
        if (!ObjCreate(&item, NetInterfaceT, NET_INTERFACE_MAGIC, NET_INTERFACE_FORMAT, pool())) {
            ok = false;
            break;
        }
        NetInitializeIpAddress(&item->address, ntohl(raw->sin_addr.s_addr), port);
        // Excluded addresses are dropped before the preferred one is looked for, so an address in
        // both settings does not appear.
        if (inList(excluded, &item->address)) {
            ObjRelease(&item);
            continue;
        }
        // Works on a copy because flags, address and broadcast address share one union in ifreq.
        // The first query overwrites the address with the flags, so the copy is made afresh before
        // the second.
        ifreq query = entry;
        if (ioctl(socket, SIOCGIFFLAGS, &query) == 0 && (query.ifr_flags & IFF_BROADCAST) != 0) {
            query = entry;
            if (ioctl(socket, SIOCGIFBRDADDR, &query) == 0 && query.ifr_broadaddr.sa_family == AF_INET) {
                const sockaddr_in* b = reinterpret_cast<const sockaddr_in*>(&query.ifr_broadaddr);
                NetInitializeIpAddress(&item->broadcast, ntohl(b->sin_addr.s_addr), port);
            } else {
                ModuleTrace(92, errno, TRACE_LIBNORMAL, "Unable to get broadcast address");
            }
        } else {
            ModuleTrace(93, 0, TRACE_LIBVERBOSE, "No broadcast address");
        }
        if (havePreferred && first == nullptr && sameHost(&item->address, &preferred)) {
            // The preferred interface is held back and its reference stays in first, which is why
            // this path skips both the push and the release. Interfaces A, B, C with B preferred
            // come out as B, A, C.
            first = item;
            continue;
        }
        ok = ListPushLastItemInternal(result, reinterpret_cast<void**>(&item)) != 0;
        ObjRelease(&item);
    }
    if (ok && first != nullptr)
        ok = ListPushFirstItemInternal(result, reinterpret_cast<void**>(&first)) != 0;
    // Also reached when the loop stopped on an error, so the interface held back is given up on
    // that path too.
    ObjRelease(&first);
    if (!ok) {
        ObjRelease(&result);
        return 0;
    }
    *out = result;
    return 1;
}

} // extern "C"
