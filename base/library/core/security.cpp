/*
 * NAME
 *      security - cookies, stored passwords, the root-password check and a text scrambler
 *
 * DESCRIPTION
 *      Cookies are read and written in security.cfg through the configuration front end.
 *      Because the file holds cookies and the master password, it is created 0600 before the
 *      first write and brought back to 0600 before every write; rewrites keep the mode.
 *
 *      The key schedule is 64 values between 1 and 64 from a linear congruential recurrence
 *      seeded with the sum of the key text's character codes; every program that stores or
 *      reads passwords uses this same recurrence.
 *
 *      Root's password is checked with crypt_r, so concurrent checks do not share crypt's
 *      static buffer, and compared without an early exit. A failed check sleeps a second
 *      and its trace never carries the password.
 *
 *      Scrambled texts: "^^" is a literal "^"; "^" and a digit n (1 to 6) start a noise group
 *      of n characters from an 80-character set that has no "^". A group therefore takes at
 *      most 8 bytes.
 *
 * DIAGNOSTICS
 *      Failed root-password checks trace "Root password check failed" (ALWAYS).
 */
#include <crypt.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <shadow.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/pathwrappers.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "modules.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("SECURITY")

namespace {

constexpr const char* kSecurityStanza = "Security";
constexpr const char* kDisabledKey = "Disabled";
constexpr const char* kPasswordsStanza = "Passwords";
constexpr const char* kMasterKeyKey = "Master Key";
constexpr const char* kEncStringKeyKey = "Screen String Key";
constexpr size_t kMachineIdDigits = 32;
constexpr const char* kProxyService = "GUI Proxy";
constexpr char kEscape = '^';
constexpr int kMaxNoise = 6;
constexpr char kNoiseSet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,-./:;<=>";
static_assert(sizeof(kNoiseSet) - 1 == 80, "noise set has 80 characters");

std::atomic<SecurityRootEntrySourceT> gRootSource{nullptr};
std::atomic<uint32_t> gSaltCalls{0};

char* poolText(const std::string& text) {
    char* out = static_cast<char*>(MemAllocateFromPool(int64_t(text.size()) + 1, MemGetDefaultPoolId()));
    if (out != nullptr) {
        memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
    }
    return out;
}

const char* cookieStanza(const char* service, int32_t outgoing) {
    bool proxy = service != nullptr && strcmp(service, kProxyService) == 0;
    if (proxy)
        return outgoing ? "Proxy Out Cookies" : "Proxy In Cookies";
    return outgoing ? "Client Out Cookies" : "Client In Cookies";
}

/* protectFile - security.cfg exists and is 0600 before anything is written to it */
void protectFile() {
    char* path = CfgBuildPath(SECURITY_FILE);
    if (path == nullptr)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);
        close(fd);
    }
    MemFree(&path);
}

struct Schedule {
    int values[64];
};

Schedule makeSchedule(const char* key) {
    uint32_t state = 0;
    for (const char* p = key != nullptr ? key : ""; *p != '\0'; ++p)
        state += static_cast<unsigned char>(*p);
    Schedule s{};
    for (int& v : s.values) {
        state = (state * 1103515245u + 12345u) & 0x7fffffffu;
        v = int((state >> 16) % 64) + 1;
    }
    return s;
}

std::string encrypt(const char* password, const char* key) {
    Schedule s = makeSchedule(key);
    std::string in = password != nullptr ? password : "";
    bool shift = std::all_of(in.begin(), in.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u >= 34 && u <= 125;
    });
    std::string out;
    if (shift) {
        for (size_t i = 0; i < in.size(); ++i) {
            int c = static_cast<unsigned char>(in[i]) + s.values[i % 64];
            if (c > 126)
                c -= 92;
            out.push_back(char(c));
        }
    } else {
        out.push_back('!');
        static const char digits[] = "0123456789abcdef";
        for (size_t i = 0; i < in.size(); ++i) {
            unsigned b = static_cast<unsigned char>(in[i]) ^ unsigned(s.values[i % 64]);
            out.push_back(digits[(b >> 4) & 15]);
            out.push_back(digits[b & 15]);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decrypt(const char* stored, const char* key) {
    Schedule s = makeSchedule(key);
    std::string out;
    if (stored[0] == '!') {
        /* Decoded as far as the digits go; the caller compares the result. */
        for (size_t i = 1, n = 0; stored[i] != '\0' && stored[i + 1] != '\0'; i += 2, ++n) {
            int hi = hexValue(stored[i]), lo = hexValue(stored[i + 1]);
            if (hi < 0 || lo < 0)
                break;
            out.push_back(char((hi * 16 + lo) ^ s.values[n % 64]));
        }
    } else {
        for (size_t i = 0; stored[i] != '\0'; ++i) {
            int c = static_cast<unsigned char>(stored[i]) - s.values[i % 64];
            if (c < 34)
                c += 92;
            out.push_back(char(c));
        }
    }
    return out;
}

/* defaultRootSource - root's shadow entry, else the password entry of user id 0 */
int32_t defaultRootSource(char** field) {
    *field = nullptr;
    struct spwd entry {};
    struct spwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getspnam_r("root", &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        if (found->sp_pwdp != nullptr)
            *field = StrDuplicateIntoPool(found->sp_pwdp, MemGetDefaultPoolId());
        return 1;
    }
    ModuleTrace(1, 0, TRACE_NORMAL, "getspnam failed, trying getpwuid...");
    struct passwd pw {};
    struct passwd* pwFound = nullptr;
    if (getpwuid_r(0, &pw, buffer.data(), buffer.size(), &pwFound) == 0 && pwFound != nullptr) {
        if (pwFound->pw_passwd != nullptr)
            *field = StrDuplicateIntoPool(pwFound->pw_passwd, MemGetDefaultPoolId());
        return 1;
    }
    ModuleTrace(2, 0, TRACE_ALWAYS, "getspnam and getpwuid both failed");
    return 0;
}

bool sameText(const char* a, const char* b) {
    size_t la = strlen(a), lb = strlen(b);
    unsigned char diff = la == lb ? 0 : 1;
    for (size_t i = 0; i < la && i < lb; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void slowDown() {
    struct timespec delay {
        1, 0
    };
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

bool wildMatch(const char* pattern, const char* text) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*text != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == *text) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

} // namespace

extern "C" int32_t SecurityInitialize(void) {
    return 1;
}

extern "C" int32_t SecurityInitializeThread(HvContextT*) {
    return 1;
}

extern "C" void SecurityReleaseThread(HvContextT*) {}

/* No component asks for these checks; they refuse rather than grant. */
extern "C" int32_t SecurityCheckAccess(const char*, const char*) {
    return 0;
}

extern "C" int32_t SecurityCheckAccessFromMessage(const void*, const char*) {
    return 0;
}

extern "C" int32_t SecurityIsOff(void) {
    int32_t off = 0;
    CfgGetBoolean(&off, SECURITY_FILE, kSecurityStanza, kDisabledKey, 0);
    return off ? 1 : 0;
}

extern "C" int32_t SecurityGetCookie(int32_t* cookie, const char* machine, const char* service,
                                     int32_t outgoing) {
    int32_t value = SECURITY_NO_COOKIE;
    int32_t result = 0;
    const char* local = SysLocalMachineName();
    if (machine != nullptr && local != nullptr && strcmp(machine, local) == 0) {
        value = 0;
        result = 1;
    } else if (!outgoing && SecurityIsOff()) {
        ModuleTrace(3, 0, TRACE_VERBOSE, "Security get cookie, security is off");
        value = 0;
        result = 1;
    } else if (machine != nullptr) {
        const char* stanza = cookieStanza(service, outgoing);
        ModuleTrace(4, 0, TRACE_VERBOSE, "Security get cookie for machine %s in stanza %s", machine, stanza);
        CfgGetInteger(&value, SECURITY_FILE, stanza, machine, SECURITY_NO_COOKIE);
        result = value != SECURITY_NO_COOKIE ? 1 : 0;
    }
    if (cookie != nullptr)
        *cookie = value;
    ModuleTrace(5, 0, TRACE_VERBOSE, "%s = SecurityGetCookie(%p,%s,%s,%s) (%ld)", result ? "TRUE" : "FALSE",
                static_cast<void*>(cookie), machine ? machine : "(null)", service ? service : "(null)",
                outgoing ? "TRUE" : "FALSE", long(value));
    return result;
}

extern "C" int32_t SecurityStoreCookie(const char* machine, const char* service, int32_t cookie,
                                       int32_t outgoing) {
    if (machine == nullptr)
        return 0;
    const char* stanza = cookieStanza(service, outgoing);
    ModuleTrace(6, 0, TRACE_VERBOSE, "Security store cookie for machine %s in stanza %s", machine, stanza);
    protectFile();
    return CfgSetInteger(SECURITY_FILE, stanza, machine, cookie);
}

extern "C" int32_t SecurityMakeCookie(int32_t* cookie) {
    if (cookie == nullptr)
        return 0;
    for (;;) {
        uint32_t value = 0;
        ssize_t got = getrandom(&value, sizeof value, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != ssize_t(sizeof value))
            return 0;
        int32_t v = int32_t(value);
        if (v == 0 || v == SECURITY_NO_COOKIE)
            continue;
        *cookie = v;
        return 1;
    }
}

static int32_t removeKey(const char* stanza, const char* machine) {
    if (machine == nullptr)
        return 0;
    protectFile();
    return CfgRemoveKey(SECURITY_FILE, stanza, machine);
}

extern "C" int32_t SecurityRemoveClient(const char* machine) {
    return removeKey("Client Out Cookies", machine);
}

extern "C" int32_t SecurityRemoveServer(const char* machine) {
    return removeKey("Proxy Out Cookies", machine);
}

extern "C" int32_t SecurityRemoveClientInCookie(const char* machine) {
    return removeKey("Client In Cookies", machine);
}

extern "C" int32_t SecurityEncryptPassword(char** out, const char* password, const char* key) {
    if (out == nullptr)
        return 0;
    *out = poolText(encrypt(password, key));
    return *out != nullptr ? 1 : 0;
}

extern "C" int32_t SecurityEncryptPasswordToString(char* buffer, const char* password, const char* key,
                                                   size_t size) {
    if (buffer == nullptr || size == 0)
        return 0;
    std::string text = encrypt(password, key);
    if (text.size() >= size)
        return 0;
    memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

extern "C" int32_t SecurityDecryptPassword(char** out, const char* stored, const char* key) {
    if (out == nullptr || stored == nullptr || stored[0] == '\0')
        return 0;
    *out = poolText(decrypt(stored, key));
    return *out != nullptr ? 1 : 0;
}

extern "C" int32_t SecurityGetMasterPasswordKey(char** out) {
    if (out == nullptr)
        return 0;
    CfgGetString(out, SECURITY_FILE, kPasswordsStanza, kMasterKeyKey, SECURITY_MASTER_KEY_DEFAULT);
    return *out != nullptr ? 1 : 0;
}

extern "C" int32_t SecurityGetEncStringKey(char** out) {
    if (out == nullptr)
        return 0;
    CfgGetString(out, SECURITY_FILE, kPasswordsStanza, kEncStringKeyKey, SECURITY_ENC_STRING_KEY_DEFAULT);
    return *out != nullptr ? 1 : 0;
}

namespace {

bool isMachineId(const std::string& text) {
    return text.size() == kMachineIdDigits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

/* readMachineId - the identifier in the file, or empty when there is none or it is damaged */
std::string readMachineId(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    char buffer[kMachineIdDigits + 2];
    ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    if (got < ssize_t(kMachineIdDigits))
        return {};
    std::string text(buffer, size_t(got));
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return isMachineId(text) ? text : std::string();
}

/* createMachineId - a new identifier written beside the final name and linked into place,
 * so that two processes starting at once agree on the one that got there first */
bool createMachineId(const char* path) {
    unsigned char random[kMachineIdDigits / 2];
    for (size_t done = 0; done < sizeof random;) {
        ssize_t got = getrandom(random + done, sizeof random - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : random) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    text.push_back('\n');
    explicit_bzero(random, sizeof random);
    std::string directory(path);
    directory.resize(directory.rfind('/'));
    if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    std::string scratch = std::string(path) + "." + std::to_string(getpid()) + ".new";
    int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool written = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    close(fd);
    bool linked = written && (link(scratch.c_str(), path) == 0 || errno == EEXIST);
    unlink(scratch.c_str());
    return linked;
}

} // namespace

extern "C" int32_t SecurityGetMachineIdentifier(char** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    char* path = PathHomeBuild("etc", SECURITY_MACHINE_ID_FILE, static_cast<const char*>(nullptr));
    if (path == nullptr)
        return 0;
    std::string id = readMachineId(path);
    if (id.empty() && access(path, F_OK) != 0 && createMachineId(path))
        id = readMachineId(path);
    MemFree(&path);
    if (id.empty())
        return 0;
    *out = poolText(id);
    return *out != nullptr ? 1 : 0;
}

extern "C" void SecuritySetRootEntrySource(SecurityRootEntrySourceT source) {
    gRootSource.store(source);
}

extern "C" int32_t SecurityCheckRootPassword(const char* password) {
    SecurityRootEntrySourceT source = gRootSource.load();
    if (source == nullptr)
        source = defaultRootSource;
    char* stored = nullptr;
    if (!source(&stored)) {
        MemFree(&stored);
        return 0;
    }
    int32_t result = 0;
    bool storedEmpty = stored == nullptr || stored[0] == '\0';
    if (password == nullptr || password[0] == '\0') {
        result = storedEmpty ? 1 : 0;
    } else if (!storedEmpty && strlen(stored) >= 2) {
        auto data = std::make_unique<struct crypt_data>();
        const char* hash = crypt_r(password, stored, data.get());
        result = hash != nullptr && sameText(hash, stored) ? 1 : 0;
        explicit_bzero(data.get(), sizeof(struct crypt_data));
    }
    MemFree(&stored);
    if (!result) {
        ModuleTrace(7, 0, TRACE_ALWAYS, "Root password check failed");
        slowDown();
    }
    return result;
}

extern "C" int32_t SecuritySaltString(char** text) {
    if (text == nullptr || *text == nullptr)
        return 0;
    std::string plain = *text;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec / 1000000);
    std::minstd_rand generator(uint32_t(ms + gSaltCalls.fetch_add(1)));
    size_t groups = plain.size() / 8 + 1 + generator() % 3;
    std::vector<size_t> at(groups);
    for (size_t& a : at)
        a = generator() % (plain.size() + 1);
    std::sort(at.begin(), at.end());
    std::string out;
    out.reserve(2 * plain.size() + 8 * groups + 1);
    size_t next = 0;
    for (size_t i = 0; i <= plain.size(); ++i) {
        while (next < at.size() && at[next] == i) {
            int n = int(generator() % kMaxNoise) + 1;
            out.push_back(kEscape);
            out.push_back(char('0' + n));
            for (int k = 0; k < n; ++k)
                out.push_back(kNoiseSet[generator() % 80]);
            ++next;
        }
        if (i == plain.size())
            break;
        out.push_back(plain[i]);
        if (plain[i] == kEscape)
            out.push_back(kEscape);
    }
    char* salted = poolText(out);
    if (salted == nullptr)
        return 0;
    MemFree(text);
    *text = salted;
    return 1;
}

extern "C" int32_t SecurityDesaltString(char** out, const char* salted) {
    if (out == nullptr || salted == nullptr)
        return 0;
    std::string plain;
    size_t length = strlen(salted);
    for (size_t i = 0; i < length; ++i) {
        if (salted[i] != kEscape) {
            plain.push_back(salted[i]);
            continue;
        }
        if (i + 1 >= length)
            return 0;
        char c = salted[i + 1];
        if (c == kEscape) {
            plain.push_back(kEscape);
            ++i;
        } else if (c >= '1' && c <= char('0' + kMaxNoise)) {
            size_t n = size_t(c - '0');
            if (i + 1 + n >= length)
                return 0;
            i += 1 + n;
        } else {
            return 0;
        }
    }
    char* text = poolText(plain);
    if (text == nullptr) {
        ModuleTrace(8, 0, TRACE_ALWAYS, "SecurityDesaltString(): failed to allocate output buffer");
        return 0;
    }
    *out = text;
    return 1;
}

extern "C" int32_t SecurityTest(void) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
        const char* failure;
    };
    static const Case cases[] = {
        {"*", "This", true, "'*' fails to match a simple string"},
        {"This*That", "This", false, "'This*That' matched 'This'"},
        {"This*That", "ThisThat", true, "'*' failed to match empty string?"},
        {"This*That", "ThisThatThat", true, "End-of-string matching not working"},
        {"This*That", "ThisThatThe", false, "Trailing garbage was erroneously accepted"},
        {"A*MN*Z", "ABCD LMNOP WXYZ", true, "Fell over when using multiple wildcards"},
    };
    for (const Case& c : cases) {
        if (wildMatch(c.pattern, c.text) != c.match) {
            ModuleTrace(9, 0, TRACE_ALWAYS, "%s", c.failure);
            return 0;
        }
    }
    ModuleTrace(10, 0, TRACE_NORMAL, "All security library tests passed okay");
    return 1;
}
