/*
 * NAME
 *      log - log records: building, sending, the direct-log file and reading records back
 *
 * DESCRIPTION
 *      A record names its message by log id and carries the English format and the
 *      argument values as text, so a reader can format it in its own language. Every
 *      conversion takes its argument by its C type; an unsupported one takes none.
 *
 * RAW RECORD (little-endian)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       2     total record length
 *      2       4     time stamp, seconds since 1970, signed
 *      6       4     log id, signed
 *      10      1     warning level in bits 0-6; bit 7 = operator message
 *      11      1     session field length L: 1 none, 33 a 32-byte session id follows
 *      11+L    var   client, class, format: length byte n (counting itself), n-1 chars
 *      var     1     argument count, then each argument as a text field
 *      var     1     object marker: 1 none, 2 a serialised object to the end
 *
 * DIRECT-LOG HEADER (<home>/logs/direct-log)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     "R5GT"
 *      4       4     end offset of the file
 *      8       4     header size, 20
 *      12      8     zero
 */
#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/objserial.h"
#include "core/pathwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "modules.h"
#include "tracemodule.h"

HV_TRACE_MODULE("LOGGING")

namespace {

constexpr int kMaxText = 254;
constexpr int kHeaderSize = 20;

void put16(std::string& s, uint32_t v) {
    s.push_back(char(v & 0xff));
    s.push_back(char((v >> 8) & 0xff));
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}
void putText(std::string& s, const std::string& t) {
    s.push_back(char(t.size() + 1));
    s += t;
}
uint32_t get16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t get32(const uint8_t* p) {
    return get16(p) | get16(p + 2) << 16;
}

/* The record's bytes with their checked length, or nothing. */
struct Raw {
    const uint8_t* p = nullptr;
    uint32_t size = 0;
};

Raw raw(void* record) {
    Raw r;
    const uint8_t* p = LogGetRawImage(record);
    if (p != nullptr) {
        r.p = p;
        r.size = get16(p);
    }
    return r;
}

/* Walks the text fields; every step is bounded by the record's length. */
struct Cursor {
    Raw r;
    uint32_t at = 0;
    bool ok = false;
    explicit Cursor(void* record) : r(raw(record)) {
        if (r.p == nullptr)
            return;
        uint32_t l = r.p[11];
        if (l != 1 && l != 33)
            return;
        at = 11 + l;
        ok = at <= r.size;
    }
    bool text(std::string* out) {
        if (!ok || at >= r.size || r.p[at] == 0 || at + r.p[at] > r.size)
            return ok = false;
        if (out != nullptr)
            out->assign(reinterpret_cast<const char*>(r.p + at + 1), r.p[at] - 1);
        at += r.p[at];
        return true;
    }
    bool byte(uint32_t* out) {
        if (!ok || at >= r.size)
            return ok = false;
        *out = r.p[at++];
        return true;
    }
};

bool arguments(Cursor& c, std::vector<std::string>* out) {
    uint32_t n = 0;
    if (!c.byte(&n))
        return false;
    for (uint32_t i = 0; i < n; i++) {
        std::string t;
        if (!c.text(&t))
            return false;
        if (out != nullptr)
            out->push_back(t);
    }
    return true;
}

char* poolString(const std::string& s) {
    char* out = static_cast<char*>(MemAllocateFromPool(int32_t(s.size() + 1), MemGetDefaultPoolId()));
    if (out != nullptr)
        memcpy(out, s.data(), s.size());
    return out;
}

bool writeAll(int fd, const void* data, size_t size, off_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, offset);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

/* Appends the record to <home>/logs/direct-log and rewrites the header behind it. */
bool directLog(const uint8_t* bytes, uint32_t size) {
    char* dir = PathHomeBuild("logs", nullptr);
    char* file = PathHomeBuild("logs", "direct-log", nullptr);
    bool ok = false;
    if (dir != nullptr && file != nullptr) {
        struct stat st;
        if (stat(dir, &st) == 0 && !S_ISDIR(st.st_mode)) {
            ModuleTrace(9, 0, TRACE_NORMAL, "File '%s' exists, don't do it again...", dir);
            unlink(dir);
        }
        mkdir(dir, 0755);
        int fd = open(file, O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) {
            off_t end = lseek(fd, 0, SEEK_END);
            if (end < kHeaderSize)
                end = kHeaderSize;
            std::string head("R5GT");
            put32(head, uint32_t(end + size));
            put32(head, kHeaderSize);
            head.append(8, '\0');
            ok = writeAll(fd, bytes, size, end) && writeAll(fd, head.data(), head.size(), 0);
            close(fd);
        }
    }
    MemFree(&dir);
    MemFree(&file);
    return ok;
}

} // namespace

extern "C" {

int32_t LogInitialize(void) {
    ObjTemplateT* t = nullptr;
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdMessageO)), LOGD_MESSAGE_MAGIC,
                                     LOGD_MESSAGE_FORMAT, nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogFilterO)), LOGFILTER_MAGIC, LOGFILTER_FORMAT,
                                     nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdRequestEntriesO)), LOGD_REQUEST_ENTRIES_MAGIC,
                                     LOGD_REQUEST_ENTRIES_FORMAT, nullptr);
}

int32_t LogInitializeThread(HvContextT* context) {
    (void)context;
    return 1;
}

void LogReleaseThread(HvContextT* context) {
    if (context != nullptr && context->logging.daemonAddress != nullptr)
        ObjRelease(&context->logging.daemonAddress);
}

const char* LogSetClass(const char* text) {
    ContextLoggingT& l = ContextGet()->logging;
    const char* old = l.logClass;
    l.logClass = const_cast<char*>(text);
    return old;
}

void LogSetToSelf(int32_t flag) {
    ContextGet()->logging.logToSelf = flag;
}

void LogSetSendCallback(LogSendCallbackT routine) {
    ContextGet()->logging.sendCallback = reinterpret_cast<void*>(routine);
}

void LogUnsetAddress(void) {
    ContextLoggingT& l = ContextGet()->logging;
    l.logLocally = 1;
    if (l.daemonAddress != nullptr)
        ObjRelease(&l.daemonAddress);
}

int32_t LogSetAddress(MsgAddressO* address) {
    ContextLoggingT& l = ContextGet()->logging;
    if (l.daemonAddress != nullptr)
        ObjRelease(&l.daemonAddress);
    MsgAddressO* made = nullptr;
    if (address == nullptr || !MsgCreateAddress(&made, MsgGetMachineName(address), 7)) {
        l.logLocally = 1;
        return 0;
    }
    ModuleTrace(14, 0, TRACE_LIBVERBOSE, "Changed current logdaemon address to : %p",
                static_cast<void*>(made));
    ModuleTrace(15, 0, TRACE_LIBVERBOSE, "Address change successful = '%s'",
                MsgGetMachineName(made) != nullptr ? MsgGetMachineName(made) : "");
    l.daemonAddress = made;
    l.logLocally = 0;
    return 1;
}

int32_t LogGetAddress(MsgAddressO** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    void* address = ContextGet()->logging.daemonAddress;
    if (address == nullptr || !ObjIncRefCount(address))
        return 0;
    *out = static_cast<MsgAddressO*>(address);
    return 1;
}

void LogLocally(void) {
    ContextLoggingT& l = ContextGet()->logging;
    if (l.daemonAddress != nullptr)
        ObjRelease(&l.daemonAddress);
    int32_t server = 0;
    CfgGetBoolean(&server, "configure.cfg", "details", "server", 0);
    MsgAddressO* made = nullptr;
    const char* machine = SysLocalMachineName();
    if (server && machine != nullptr && MsgCreateAddress(&made, machine, 7)) {
        ModuleTrace(16, 0, TRACE_LIBVERBOSE, "Machine name: '%s'", machine);
        ModuleTrace(17, 0, TRACE_LIBVERBOSE, "Logging to server '%p'", static_cast<void*>(made));
        l.daemonAddress = made;
        l.logLocally = 0;
    } else {
        l.logLocally = 1;
    }
}

int32_t LogMessageVaBuildObject(void** out, int32_t logId, int32_t level, const UniqueT* session,
                                void* object, const char* format, va_list args) {
    if (out == nullptr || format == nullptr)
        return 0;
    *out = nullptr;
    const char* client = SysLocalMachineName();
    std::string clientText = client != nullptr ? client : "";
    const char* cls = ContextGet()->logging.logClass;
    std::string classText = cls != nullptr ? cls : "";
    size_t formatLength = strlen(format);
    if (clientText.size() > kMaxText || classText.size() > kMaxText || formatLength < 1 ||
        formatLength > kMaxText)
        return 0;
    int32_t objectSize = 0;
    if (object != nullptr) {
        objectSize = ObjSerializedSize(object);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Found context object!");
        if (objectSize <= 0)
            object = nullptr;
    }

    std::vector<std::string> args2;
    for (const char* p = format; *p != '\0'; p++) {
        if (*p != '%')
            continue;
        char c = *++p;
        if (c == '\0')
            break;
        if (c == 'd' || c == 'l') {
            ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Processing integer argument");
            args2.push_back(std::to_string(int32_t(va_arg(args, int))));
        } else if (c == 's') {
            ModuleTrace(3, 0, TRACE_LIBVERBOSE, "Processing string argument");
            const char* s = va_arg(args, const char*);
            std::string t = s != nullptr ? s : "(null)";
            if (t.size() > kMaxText)
                t.resize(kMaxText);
            args2.push_back(t);
        } else if (c == '%') {
            args2.push_back("%");
        } else {
            ModuleTrace(4, 0, TRACE_LIBNORMAL, "Whoops. Found unsupported formatter (%c)!", c);
            args2.push_back("??????");
        }
    }
    if (args2.size() > 255)
        return 0;

    std::string body;
    body.push_back(char(level & 0xff));
    body.push_back(session != nullptr ? char(33) : char(1));
    if (session != nullptr)
        body.append(reinterpret_cast<const char*>(session->bytes), UNIQUE_SIZE);
    putText(body, clientText);
    putText(body, classText);
    putText(body, format);
    body.push_back(char(args2.size()));
    for (const std::string& a : args2)
        putText(body, a);
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Processed %d args, size of %d bytes.", int(args2.size()),
                int(body.size() + 11));
    size_t total = 10 + body.size() + 1;
    if (object != nullptr && total + size_t(objectSize) > 65535) {
        ModuleTrace(6, 0, TRACE_ALWAYS, "Message too large (%u), removing %u byte Context Object",
                    unsigned(total + size_t(objectSize)), unsigned(objectSize));
        object = nullptr;
    }
    if (object == nullptr)
        objectSize = 0;
    total += size_t(objectSize);
    if (total > 65535)
        return 0;

    LogdMessageO* record = nullptr;
    uint8_t* bytes = static_cast<uint8_t*>(MemAllocateFromPool(int32_t(total), MemGetDefaultPoolId()));
    if (bytes == nullptr ||
        !ObjCreate(&record, LogdMessageO, LOGD_MESSAGE_MAGIC, LOGD_MESSAGE_FORMAT, MemGetDefaultPoolId())) {
        ModuleTrace(7, 0, TRACE_ALWAYS, "Failed to allocate memory for log entry!");
        MemFree(&bytes);
        return 0;
    }
    std::string head;
    put16(head, uint32_t(total));
    put32(head, uint32_t(TimeNow()));
    put32(head, uint32_t(logId));
    memcpy(bytes, head.data(), head.size());
    memcpy(bytes + 10, body.data(), body.size());
    size_t at = 10 + body.size();
    bytes[at] = object != nullptr ? 2 : 1;
    if (object != nullptr && !ObjSerializeToMemorySized(object, bytes + at + 1, objectSize)) {
        bytes[at] = 1;
        total = at + 1;
        bytes[0] = uint8_t(total & 0xff);
        bytes[1] = uint8_t(total >> 8);
    }
    record->data.size = int32_t(total);
    record->data.data = bytes;
    *out = record;
    return 1;
}

int32_t LogMessageWithContextObject(void** out, int32_t logId, int32_t level, const UniqueT* session,
                                    void* object, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t r = LogMessageVaBuildObject(out, logId, level, session, object, format, args);
    va_end(args);
    return r;
}

int32_t LogMessageVa(int32_t logId, int32_t level, const UniqueT* session, void* object, const char* format,
                     va_list args) {
    void* record = nullptr;
    if (!LogMessageVaBuildObject(&record, logId, level, session, object, format, args)) {
        ModuleTrace(8, 0, TRACE_ALWAYS, "Failed to create log message!");
        return 0;
    }
    ContextLoggingT& l = ContextGet()->logging;
    int32_t ok = 0;
    if (l.logLocally) {
        Raw r = raw(record);
        ok = r.p != nullptr && directLog(r.p, r.size);
    } else if (l.logToSelf == 1) {
        ModuleTrace(10, 0, TRACE_LIBVERBOSE, "logging to self");
        ok = MsgSendObjectToSelf(LOGD_LOG_MSG, record);
    } else if (l.sendCallback != nullptr) {
        ModuleTrace(11, 0, TRACE_LIBVERBOSE, "logging to address %p using supplied callback",
                    l.daemonAddress);
        ok = reinterpret_cast<LogSendCallbackT>(l.sendCallback)(l.daemonAddress, LOGD_LOG_MSG, record);
    } else {
        ModuleTrace(12, 0, TRACE_LIBVERBOSE, "logging to address %p", l.daemonAddress);
        ok = l.daemonAddress != nullptr &&
             MsgSendObject(static_cast<MsgAddressO*>(l.daemonAddress), LOGD_LOG_MSG, record);
    }
    ObjRelease(&record);
    return ok;
}

int32_t LogMessage(int32_t logId, int32_t level, const UniqueT* session, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t r = LogMessageVa(logId, level, session, nullptr, format, args);
    va_end(args);
    return r;
}

int32_t LogMessageWithContext(int32_t logId, int32_t level, const UniqueT* session, void* object,
                              const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t r = LogMessageVa(logId, level, session, object, format, args);
    va_end(args);
    return r;
}

const uint8_t* LogGetRawImage(void* record) {
    uint32_t magic = 0;
    if (record == nullptr || !ObjGetMagic(record, &magic) || magic != LOGD_MESSAGE_MAGIC)
        return nullptr;
    const LogdMessageO* m = static_cast<const LogdMessageO*>(record);
    const uint8_t* p = static_cast<const uint8_t*>(m->data.data);
    if (p == nullptr || m->data.size <= 11 || uint32_t(m->data.size) < get16(p))
        return nullptr;
    return p;
}

int32_t LogGetRecordSize(void* record) {
    Raw r = raw(record);
    return int32_t(r.size);
}
int32_t LogGetTimeStamp(void* record) {
    Raw r = raw(record);
    return r.p != nullptr ? int32_t(get32(r.p + 2)) : 0;
}
int32_t LogSetTimeStamp(void* record, int32_t stamp) {
    Raw r = raw(record);
    if (r.p == nullptr)
        return 0;
    uint8_t* p = const_cast<uint8_t*>(r.p);
    for (int i = 0; i < 4; i++)
        p[2 + i] = uint8_t(uint32_t(stamp) >> (8 * i));
    return 1;
}
int32_t LogGetLogId(void* record) {
    Raw r = raw(record);
    return r.p != nullptr ? int32_t(get32(r.p + 6)) : 0;
}
int32_t LogGetWarnLevel(void* record) {
    Raw r = raw(record);
    return r.p != nullptr ? r.p[10] & 0x7f : 0;
}
int32_t LogIsOperatorMsg(void* record) {
    Raw r = raw(record);
    return r.p != nullptr && (r.p[10] & 0x80) != 0;
}
int32_t LogHasSessionId(void* record) {
    Raw r = raw(record);
    return r.p != nullptr && r.p[11] != 1;
}
int32_t LogGetSessionId(void* record, UniqueT* out) {
    Raw r = raw(record);
    if (r.p == nullptr || out == nullptr || r.p[11] != 33 || r.size < 12 + UNIQUE_SIZE)
        return 0;
    memcpy(out->bytes, r.p + 12, UNIQUE_SIZE);
    return 1;
}
uint32_t LogGetJobId(void* record) {
    UniqueT id;
    return LogGetSessionId(record, &id) ? UniqueGetSessionJobId(&id) : 0;
}
char* LogGetClientString(void* record) {
    Cursor c(record);
    std::string t;
    return c.text(&t) ? poolString(t) : nullptr;
}
char* LogGetClassString(void* record) {
    Cursor c(record);
    std::string t;
    return c.text(nullptr) && c.text(&t) ? poolString(t) : nullptr;
}

static bool toMarker(Cursor& c, uint32_t* marker) {
    return c.text(nullptr) && c.text(nullptr) && c.text(nullptr) && arguments(c, nullptr) && c.byte(marker);
}

int32_t LogHasObject(void* record) {
    Cursor c(record);
    uint32_t marker = 1;
    return toMarker(c, &marker) && marker != 1;
}

void* LogGetObject(void* record) {
    Cursor c(record);
    uint32_t marker = 1;
    if (!toMarker(c, &marker) || marker == 1 || c.at >= c.r.size)
        return nullptr;
    void* object = nullptr;
    if (!ObjReconstructFromMemorySized(&object, c.r.p + c.at, int32_t(c.r.size - c.at)))
        return nullptr;
    return object;
}

char* LogGetLogString(void* record, const char* search) {
    Cursor c(record);
    std::string format;
    std::vector<std::string> args;
    if (!c.text(nullptr) || !c.text(nullptr) || !c.text(&format) || !arguments(c, &args))
        return nullptr;
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] != '%') {
            out.push_back(format[i]);
            continue;
        }
        if (i + 1 < format.size()) {
            i++;
            if (format.compare(i, 2, "ld") == 0)
                i++;
        }
        if (next < args.size()) {
            ModuleTrace(13, 0, TRACE_LIBVERBOSE, "Formatting, inserting argument %d", int(next));
            out += args[next++];
        }
    }
    if (search != nullptr) {
        auto lower = [](std::string s) {
            for (char& ch : s)
                ch = char(tolower(static_cast<unsigned char>(ch)));
            return s;
        };
        if (lower(out).find(lower(search)) == std::string::npos)
            return nullptr;
    }
    return poolString(out);
}

const char* LogGetWarningLevelString(int32_t level) {
    static const char* const names[] = {"Background", "Information", "Job Message", "Startup",
                                        "Warning",    "Error",       "Severe Error"};
    for (int i = 0; i < 7; i++)
        if (level <= 16 * (i + 1))
            return names[i];
    return "Unknown";
}

int32_t LogListWarningLevels(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    ListO* list = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    if (list == nullptr)
        return 0;
    for (int32_t value : {16, 32, 48, 64, 80, 96, 112, 127}) {
        ObjIntegerO* item = ObjIntegerNew(value);
        if (item == nullptr || !ListPushLastItemInternal(list, reinterpret_cast<void**>(&item))) {
            ObjRelease(&item);
            ObjRelease(&list);
            return 0;
        }
    }
    *out = list;
    return 1;
}

LogdRequestEntriesO* LogBuildRequest(int32_t flag, const char* dumpFile, int32_t number, int32_t startTime,
                                     int32_t endTime, const UniqueT* session, int32_t jobId,
                                     int32_t minimumLevel, ListO* classes, ListO* clients,
                                     int32_t operatorOnly, const char* search, int32_t currentRunOnly) {
    MemPoolId pool = MemGetDefaultPoolId();
    LogdRequestEntriesO* request = nullptr;
    LogFilterO* filter = nullptr;
    if (!ObjCreate(&request, LogdRequestEntriesO, LOGD_REQUEST_ENTRIES_MAGIC, LOGD_REQUEST_ENTRIES_FORMAT,
                   pool))
        return nullptr;
    if (!ObjCreate(&filter, LogFilterO, LOGFILTER_MAGIC, LOGFILTER_FORMAT, pool)) {
        ObjRelease(&request);
        return nullptr;
    }
    request->flag = flag;
    request->number = number;
    request->filter = filter;
    filter->sessionGiven = session != nullptr;
    if (session != nullptr)
        filter->session = *session;
    filter->jobId = jobId;
    filter->minimumLevel = minimumLevel;
    if (classes != nullptr && ObjIncRefCount(classes))
        filter->classes = classes;
    if (clients != nullptr && ObjIncRefCount(clients))
        filter->clients = clients;
    filter->startTime = startTime;
    filter->endTime = endTime;
    filter->operatorOnly = operatorOnly;
    filter->currentRunOnly = currentRunOnly;
    bool ok = true;
    if (search != nullptr)
        ok = (filter->search = StrDuplicateIntoPool(search, pool)) != nullptr;
    if (dumpFile != nullptr)
        ok = ok && (request->dumpFile = StrDuplicateIntoPool(dumpFile, pool)) != nullptr;
    if (!ok)
        ObjRelease(&request);
    return request;
}

} // extern "C"
