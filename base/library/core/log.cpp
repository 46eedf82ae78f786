/*
 * NAME
 *      log - log records: building, sending, the direct-log file and reading records back
 *
 * DESCRIPTION
 *      A record names its message by log id and carries the English format and the
 *      argument values as text, so a reader can format it in its own language. Every
 *      conversion of the format takes its argument by its C type (a "*" width or precision
 *      takes its int too), so a conversion the record does not keep (it stores "??????"
 *      for it) never shifts the arguments that follow.
 *
 *      A reader's language is set by LogSetLocale: the catalogue directory is
 *      <home>/locale/<locale>/logs, holding logs.ctl and logs<n>.ctl for the ids
 *      n * 100000 + m of plug-ins above 999. Lines read from a catalogue stay in the
 *      per-process cache (a map by log id) until the language changes.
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
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/file.h"
#include "core/filestream.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/map.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/objserial.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/strbase.h"
#include "core/strfile.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "hv/bytes.h"
#include "modules.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

// Turns a printf-style format and its arguments into a binary log record, delivers it, and decodes
// such records back into fields or readable text. Building runs from LogMessageVa through
// LogMessageVaBuildObject, which expands the arguments to text first and then packs every field
// into one image. Delivery then follows the settings in the context's logging part: the direct-log
// file, the process itself, a callback or a daemon address. Readers start from LogGetRawImage,
// which checks the record, and walk the variable part with Cursor. LogGetLogString joins both
// sides by putting the stored texts into the record's format or a catalogue's.
HV_TRACE_MODULE("LOGGING")

namespace {

// Longest text a field can hold: the length byte counts itself, so 254 characters give 255, the
// largest value of one byte.
constexpr int kMaxText = 254;
constexpr int kHeaderSize = 20;
constexpr int32_t kCatalogueLine = 4096;
constexpr int32_t kCatalogueReadMode = FILE_MODE_TEXT | FILE_MODE_READ;
constexpr int32_t kCatalogueGrowth = 256;
/* Ids of the system's own English-only messages, never looked up in a catalogue. */
constexpr int32_t kLastEnglishOnlyId = 99999;
constexpr int32_t kEnglishOnlyRangeStart = 109900001;
constexpr int32_t kEnglishOnlyRangeSize = 9998;
constexpr int32_t kPluginIdFactor = 100000;
constexpr int32_t kFirstPluginCatalogue = 1000;

/* ---- Arguments by their C type ---- */

/* What one C conversion takes from the argument list. */
enum class ArgumentKind { None, Integer, Double, LongDouble, Pointer };

// One argument as taken from the list. The kind tells which value is set: integer for Integer,
// pointer for Pointer. Floating-point values are taken from the list but not kept.
struct Taken {
    ArgumentKind kind = ArgumentKind::None;
    intmax_t integer = 0;
    const void* pointer = nullptr;
};

/* takeConversion - the argument of the C conversion that starts at p (just past its '%'),
 * taken by its C type; a "*" width or precision takes its int first. */
Taken takeConversion(const char* p, va_list* args) {
    // The test for the end of the string must come first, because strchr also finds the terminator
    // of its own set and would walk p past the format.
    while (*p != '\0' && strchr("-+ #0'", *p) != nullptr)
        p++;
    /* A width or precision: digits, or "*" with its own int argument. */
    auto skipNumber = [&p, args] {
        // The int is dropped, but it has to be taken here, before the value it modifies, since the
        // caller passed it first. For "%*d" with 8 and 42 this takes 8, and the integer case below
        // then takes 42.
        if (*p == '*') {
            (void)va_arg(*args, int);
            p++;
        }
        while (isdigit(static_cast<unsigned char>(*p)))
            p++;
    };
    skipNumber();
    if (*p == '.') {
        p++;
        skipNumber();
    }
    // The length modifier decides which C type va_arg must name. Reading with another type than
    // the caller passed is undefined and can misplace every later argument.
    enum { kPlain, kLong, kLongLong, kMax, kSize, kDiff, kLongDouble } length = kPlain;
    if (p[0] == 'h') {
        p += p[1] == 'h' ? 2 : 1; /* promoted to int */
    } else if (p[0] == 'l' && p[1] == 'l') {
        length = kLongLong, p += 2;
    } else if (p[0] == 'l') {
        length = kLong, p++;
    } else if (p[0] == 'q') {
        length = kLongLong, p++;
    } else if (p[0] == 'j') {
        length = kMax, p++;
    } else if (p[0] == 'z') {
        length = kSize, p++;
    } else if (p[0] == 't') {
        length = kDiff, p++;
    } else if (p[0] == 'L') {
        length = kLongDouble, p++;
    }
    Taken t;
    // A format that ends inside a conversion takes no value. Without this test strchr would match
    // the terminator and read an integer that was not passed.
    if (*p == '\0')
        return t;
    if (strchr("diuoxXc", *p) != nullptr) {
        t.kind = ArgumentKind::Integer;
        switch (length) {
        case kLong:
            t.integer = va_arg(*args, long);
            break;
        case kLongLong:
            t.integer = va_arg(*args, long long);
            break;
        case kMax:
            t.integer = va_arg(*args, intmax_t);
            break;
        case kSize:
            t.integer = intmax_t(va_arg(*args, size_t));
            break;
        case kDiff:
            t.integer = va_arg(*args, ptrdiff_t);
            break;
        // Plain, "h" and "hh" conversions all land here, as char and short arrive as int in a
        // variable argument list.
        default:
            t.integer = va_arg(*args, int);
            break;
        }
    } else if (strchr("eEfFgGaA", *p) != nullptr) {
        if (length == kLongDouble) {
            t.kind = ArgumentKind::LongDouble;
            (void)va_arg(*args, long double);
        } else {
            t.kind = ArgumentKind::Double;
            (void)va_arg(*args, double);
        }
    } else if (*p == 'C') {
        t.kind = ArgumentKind::Integer; /* wint_t, promoted */
        t.integer = va_arg(*args, int);
    } else if (strchr("spnS", *p) != nullptr) {
        // The pointer is only carried, not followed; argumentTexts reads through it for a plain
        // "%s" alone.
        t.kind = ArgumentKind::Pointer;
        t.pointer = va_arg(*args, const void*);
    }
    // A conversion letter outside the sets above comes back as None with nothing taken from the
    // list.
    return t;
}

/* The text fields of a format's arguments, in order, one per conversion. */
std::vector<std::string> argumentTexts(const char* format, va_list* args) {
    std::vector<std::string> texts;
    for (const char* p = format; *p != '\0'; p++) {
        if (*p != '%')
            continue;
        char c = *++p;
        if (c == '\0')
            break;
        if (c == '%') {
            // "%%" takes no argument but still gets a text of its own, because LogGetLogString
            // uses up one text for each '%' it meets. Leaving it out would shift the later texts
            // by one place.
            texts.push_back("%");
            continue;
        }
        Taken taken = takeConversion(p, args);
        if ((c == 'd' || c == 'l') && taken.kind == ArgumentKind::Integer) {
            ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Processing integer argument");
            // The value is stored as a signed 32-bit number, whatever length the conversion named.
            texts.push_back(std::to_string(int32_t(taken.integer)));
        } else if (c == 's' && taken.kind == ArgumentKind::Pointer) {
            ModuleTrace(3, 0, TRACE_LIBVERBOSE, "Processing string argument");
            const char* s = static_cast<const char*>(taken.pointer);
            // strnlen stops at the field limit, so a longer string is cut to 254 characters and no
            // byte past them is read. A null pointer becomes "(null)".
            std::string t = s != nullptr ? std::string(s, strnlen(s, kMaxText)) : "(null)";
            texts.push_back(t);
        } else {
            ModuleTrace(4, 0, TRACE_LIBNORMAL, "Whoops. Found unsupported formatter (%c)!", c);
            texts.push_back("??????");
        }
    }
    return texts;
}

void put16(std::string& s, uint32_t v) {
    char b[2];
    hv::PutLe16(b, uint16_t(v));
    s.append(b, sizeof b);
}
void put32(std::string& s, uint32_t v) {
    char b[4];
    hv::PutLe32(b, v);
    s.append(b, sizeof b);
}
// Writes the length byte, which counts itself, and then the characters without a terminator: "abc"
// becomes 4, 'a', 'b', 'c', and an empty text the single byte 1. The caller must keep t within
// kMaxText, or the length no longer fits its byte.
void putText(std::string& s, const std::string& t) {
    s.push_back(char(t.size() + 1));
    s += t;
}
using hv::GetLe16;
using hv::GetLe32;

/* The record's bytes with their checked length, or nothing. */
struct Raw {
    const uint8_t* p = nullptr;
    uint32_t size = 0;
};

// Borrows the image from the record, so the result is good only as long as the record lives. The
// size is the length written in the image, not the size of the buffer, which can be larger.
Raw raw(void* record) {
    Raw r;
    const uint8_t* p = LogGetRawImage(record);
    if (p != nullptr) {
        r.p = p;
        r.size = GetLe16(p);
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
        // Reading byte 11 needs no check of its own, as LogGetRawImage accepts only images of at
        // least 12 bytes.
        uint32_t l = r.p[11];
        if (l != 1 && l != 33)
            return;
        // The first text field starts at offset 12 without a session id (11 + 1) and at 44 with
        // one (11 + 33).
        at = 11 + l;
        ok = at <= r.size;
    }
    bool text(std::string* out) {
        // A length byte of 0 is refused because the length counts itself: the cursor would not
        // move, and the character count below would drop to minus one. The last test keeps the
        // whole field inside the record.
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

// Reads the count byte and then that many text fields. A null out only moves the cursor past them.
// On failure out may already hold the arguments read so far.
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

// Copies the text into the default pool, because the std::string behind it ends with the calling
// getter. Returns null when the allocation fails.
char* poolString(const std::string& s) {
    char* out = static_cast<char*>(MemAllocateFromPool(int32_t(s.size() + 1), MemGetDefaultPoolId()));
    if (out != nullptr)
        memcpy(out, s.data(), s.size());
    return out;
}

// pwrite may write less than asked, so the loop goes on from where it stopped. A result of 0 or
// below ends it with false, and part of the data may then be in the file already.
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
        // A plain file in the place of the log directory would make mkdir and open fail, so it is
        // removed first. The result of mkdir is not looked at, as the directory normally exists;
        // open below shows whether it can be used.
        if (stat(dir, &st) == 0 && !S_ISDIR(st.st_mode)) {
            ModuleTrace(9, 0, TRACE_NORMAL, "File '%s' exists, don't do it again...", dir);
            unlink(dir);
        }
        mkdir(dir, 0755);
        int fd = open(file, O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) {
            off_t end = lseek(fd, 0, SEEK_END);
            // In a new file the first record starts at offset 20, which leaves room for the
            // header.
            if (end < kHeaderSize)
                end = kHeaderSize;
            std::string head("R5GT");
            // End offset after this record: a 60-byte record in a new file is written at 20 and
            // gives 80.
            put32(head, uint32_t(end + size));
            put32(head, kHeaderSize);
            head.append(8, '\0');
            // The record goes first and the header second, so the stored end offset moves on only
            // when the record was written in full. A failed record write leaves the old header in
            // place.
            ok = writeAll(fd, bytes, size, end) && writeAll(fd, head.data(), head.size(), 0);
            close(fd);
        }
    }
    MemFree(&dir);
    MemFree(&file);
    return ok;
}

/* ---- Log catalogues ---- */

MapO* newCatalogueCache() {
    MapO* map = nullptr;
    if (!MapCreate(&map, int32_t(sizeof(LocaleCacheEntryT)), kCatalogueGrowth, LocaleLocateCachedEntry,
                   LocaleFindCachedEntry, LocaleReleaseCachedEntry))
        return nullptr;
    return map;
}

/* forgetCatalogue - no catalogue directory and an empty cache; the cache itself goes only
 * with the thread */
void forgetCatalogue(ContextLoggingT& l, bool releaseCache) {
    if (l.logLocale != nullptr) {
        // The context holds the directory as an untyped pointer, so a typed copy is freed and the
        // field is cleared by hand. LogLookupFormat reads a null directory as English.
        char* directory = static_cast<char*>(l.logLocale);
        MemFree(&directory);
        l.logLocale = nullptr;
    }
    if (l.formatMap == nullptr)
        return;
    if (releaseCache)
        ObjRelease(&l.formatMap);
    else
        MapReleaseEntries(static_cast<MapO*>(l.formatMap));
}

// Searches by the address of the id as key. The entry returned belongs to the cache and goes when
// the cache is emptied.
const LocaleCacheEntryT* cachedFormat(MapO* cache, int32_t id) {
    void* found = nullptr;
    if (!MapFindEntry(&found, cache, &id))
        return nullptr;
    return static_cast<const LocaleCacheEntryT*>(found);
}

/* Puts every entry of the catalogue file into the cache; 0 when it cannot be opened. */
bool readLogCatalogue(MapO* cache, const char* path) {
    FileStreamO* stream = nullptr;
    if (!FileStreamOpen(&stream, path, kCatalogueReadMode))
        return false;
    std::vector<char> line(static_cast<size_t>(kCatalogueLine));
    // The whole file is loaded at once, so later lookups of other ids from the same catalogue are
    // answered by the cache. Lines that LocaleLineIsEntry does not accept are passed over.
    while (StrFileReadLine(stream, line.data(), kCatalogueLine) >= 0) {
        LocaleCacheEntryT entry = {0, nullptr};
        // An inserted entry leaves its text with the cache. When the map refuses the entry, the
        // text has no owner and is freed here.
        if (LocaleLineIsEntry(&entry, line.data()) && !MapInsertEntry(cache, &entry))
            MemFree(&entry.text);
    }
    FileStreamClose(&stream);
    return true;
}

/* LogLookupFormat - the catalogue text of a log id, or null for its English format; the
 * text belongs to the cache and is good until the cache changes */
const char* LogLookupFormat(int32_t id) {
    ContextLoggingT& l = ContextGet()->logging;
    const char* directory = static_cast<const char*>(l.logLocale);
    // The range test subtracts only after id is known to be at least the start. It covers
    // 109900001 to 109909998.
    if (directory == nullptr || id <= kLastEnglishOnlyId ||
        (id >= kEnglishOnlyRangeStart && id - kEnglishOnlyRangeStart < kEnglishOnlyRangeSize))
        return nullptr;
    // The cache is also made on demand, so a lookup works in a context whose cache has not been
    // set up.
    if (l.formatMap == nullptr)
        l.formatMap = newCatalogueCache();
    MapO* cache = static_cast<MapO*>(l.formatMap);
    if (cache == nullptr)
        return nullptr;
    if (const LocaleCacheEntryT* hit = cachedFormat(cache, id)) {
        ModuleTrace(18, 0, TRACE_LIBVERBOSE, "Found locale entry in map! (%s)", hit->text);
        return hit->text;
    }
    char name[32];
    // Integer division gives the plug-in number: id 100000005 gives 1000 and reads logs1000.ctl,
    // while 99999999 gives 999 and reads logs.ctl.
    if (id / kPluginIdFactor >= kFirstPluginCatalogue)
        snprintf(name, sizeof name, "logs%ld.ctl", long(id / kPluginIdFactor));
    else
        snprintf(name, sizeof name, "logs.ctl");
    hv::PoolString path;
    path.p = PathBuild(directory, name, static_cast<const char*>(nullptr));
    if (path.p == nullptr || !readLogCatalogue(cache, path.p)) {
        ModuleTrace(19, 1, TRACE_LIBNORMAL, "Catalog '%s' cannot be opened!",
                    path.p != nullptr ? path.p : name);
        return nullptr;
    }
    // The file may be readable and still lack the id. That miss is not remembered, so the next
    // lookup of the same id reads the file again.
    const LocaleCacheEntryT* found = cachedFormat(cache, id);
    if (found != nullptr)
        ModuleTrace(20, 0, TRACE_LIBVERBOSE, "Found catalog entry for log ID of '%ld'", long(id));
    return found != nullptr ? found->text : nullptr;
}

// A null name counts as English. Case does not matter, and these names need no catalogue, as the
// record itself carries the English format.
bool meansEnglish(const char* name) {
    return name == nullptr || strcasecmp(name, "English") == 0 || strcasecmp(name, "UKEnglish") == 0 ||
           strcasecmp(name, "USEnglish") == 0;
}

/* A locale name that stays one directory below <home>/locale. */
bool isLeafName(const char* name) {
    return name[0] != '\0' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
           strchr(name, '/') == nullptr;
}

} // namespace

extern "C" {

// Registers the object templates under the magics that the ObjCreate calls below use, so it has to
// run before records or requests are built. It stops at the first template that fails and then
// returns 0.
int32_t LogInitialize(void) {
    ObjTemplateT* t = nullptr;
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdMessageO)), LOGD_MESSAGE_MAGIC,
                                     LOGD_MESSAGE_FORMAT, nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogFilterO)), LOGFILTER_MAGIC, LOGFILTER_FORMAT,
                                     nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdRequestEntriesO)), LOGD_REQUEST_ENTRIES_MAGIC,
                                     LOGD_REQUEST_ENTRIES_FORMAT, nullptr);
}

// Drops any catalogue state left in the context and starts with an empty cache and no directory,
// so the thread formats in English until LogSetLocale is called. Returns 0 for a null context or
// when the cache cannot be made.
int32_t LogInitializeThread(HvContextT* context) {
    if (context == nullptr)
        return 0;
    forgetCatalogue(context->logging, true);
    context->logging.formatMap = newCatalogueCache();
    return context->logging.formatMap != nullptr;
}

void LogReleaseThread(HvContextT* context) {
    if (context == nullptr)
        return;
    forgetCatalogue(context->logging, true);
    if (context->logging.daemonAddress != nullptr)
        ObjRelease(&context->logging.daemonAddress);
}

// Returns 1 when the language is in effect and 0 when its catalogue is not found. Cached texts are
// dropped before anything else, so a failed call leaves English rather than the former language,
// and texts handed out by LogLookupFormat are no longer valid after any call.
int32_t LogSetLocale(const char* name) {
    ContextLoggingT& l = ContextGet()->logging;
    forgetCatalogue(l, false);
    if (meansEnglish(name))
        return 1;
    hv::PoolString directory;
    hv::PoolString catalogue;
    if (isLeafName(name)) {
        directory.p = PathHomeBuild("locale", name, "logs", static_cast<const char*>(nullptr));
        if (directory.p != nullptr)
            catalogue.p = PathBuild(directory.p, "logs.ctl", static_cast<const char*>(nullptr));
    }
    // A refused name and a path that could not be built both leave catalogue.p null and end here.
    // logs.ctl must exist even if only plug-in catalogues are going to be read.
    if (catalogue.p == nullptr || !FileExists(catalogue.p)) {
        ModuleTrace(21, 1, TRACE_NORMAL, "Failed to find catalog '%s'",
                    catalogue.p != nullptr ? catalogue.p : name);
        return 0;
    }
    // The context takes over the directory string. Clearing the holder's pointer keeps it from
    // freeing a string that is still in use; forgetCatalogue frees it later.
    l.logLocale = directory.p;
    directory.p = nullptr;
    return 1;
}

// Keeps the caller's pointer and not a copy, so the text must stay valid while it is set. The
// former pointer is returned so that a caller can put it back. A null class is written to records
// as an empty field.
const char* LogSetClass(const char* text) {
    ContextLoggingT& l = ContextGet()->logging;
    const char* old = l.logClass;
    l.logClass = const_cast<char*>(text);
    return old;
}

// LogMessageVa compares the flag with 1 exactly, and looks at it only when local logging is off.
void LogSetToSelf(int32_t flag) {
    ContextGet()->logging.logToSelf = flag;
}

// The routine is stored as an untyped pointer and cast back to the same type in LogMessageVa. Null
// turns the callback off.
void LogSetSendCallback(LogSendCallbackT routine) {
    ContextGet()->logging.sendCallback = reinterpret_cast<void*>(routine);
}

void LogUnsetAddress(void) {
    ContextLoggingT& l = ContextGet()->logging;
    l.logLocally = 1;
    if (l.daemonAddress != nullptr)
        ObjRelease(&l.daemonAddress);
}

// Makes an address of its own from the machine name and does not keep the caller's object. The
// former address is given up first, so a failure does not restore it: logging then goes to the
// direct-log file and 0 is returned.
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

// Hands out the shared address with one more reference, which the caller has to release. When
// there is none, out is set to null and 0 is returned.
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

// Chooses between two local targets: on a machine configured as a server, records go by message to
// an address on this same machine; in all other cases, a failed address included, they go straight
// to the direct-log file.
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

// Builds a record without sending it. Returns 0 for a null out or format, for an empty format, and
// for a client, class or format text above 254 characters; once out has been checked and cleared,
// it stays null on failure. The args list is left as the caller passed it.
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
        // An object that reports no serialised size is left out, and the message is still built.
        if (objectSize <= 0)
            object = nullptr;
    }

    va_list walk;
    // argumentTexts needs a pointer to a va_list. On platforms where va_list is an array type, the
    // parameter args is itself a pointer and its address has the wrong type, so a local copy is
    // walked instead.
    va_copy(walk, args);
    std::vector<std::string> args2 = argumentTexts(format, &walk);
    va_end(walk);
    // The count has to fit one byte. A format of 254 characters holds at most 127 two-character
    // conversions, so the limit matters only if kMaxText grows.
    if (args2.size() > 255)
        return 0;

    std::string body;
    // The body starts at record offset 10. Bit 7 of level goes in unchanged, so a caller marks an
    // operator message by setting it there.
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
    // Ten bytes of fixed head, the body and the object marker. With no session, client "ab", an
    // empty class, format "Hi %d" and the value 7, the body is 1+1+3+1+6+1+2 = 15 bytes and the
    // total 26.
    size_t total = 10 + body.size() + 1;
    // The record length is a 16-bit field, so 65535 is the limit. The object is given up rather
    // than the message.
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
    // Both allocations are tested together. The object is created only after the buffer exists, so
    // on failure the buffer is the only thing to free.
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
    // If serialising fails, the record is cut back to end at the marker, and the length already
    // written at offset 0 has to follow. A new total of 26 gives the bytes 26 and 0. The buffer
    // itself keeps its size.
    if (object != nullptr && !ObjSerializeToMemorySized(object, bytes + at + 1, objectSize)) {
        bytes[at] = 1;
        total = at + 1;
        bytes[0] = uint8_t(total & 0xff);
        bytes[1] = uint8_t(total >> 8);
    }
    // From here on the record holds the buffer; the size set is the used length and not the size
    // allocated.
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

// Builds one record and sends it to exactly one target. The order of the tests is the priority:
// local file, then self, then callback, then daemon address. Returns 0 when building or delivery
// fails.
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
        // The callback receives the address as it stands, which may be null; only the plain send
        // below requires one.
        ok = reinterpret_cast<LogSendCallbackT>(l.sendCallback)(l.daemonAddress, LOGD_LOG_MSG, record);
    } else {
        ModuleTrace(12, 0, TRACE_LIBVERBOSE, "logging to address %p", l.daemonAddress);
        ok = l.daemonAddress != nullptr &&
             MsgSendObject(static_cast<MsgAddressO*>(l.daemonAddress), LOGD_LOG_MSG, record);
    }
    // The reference made here is given up whether or not delivery worked, so a receiver that keeps
    // the record needs a reference of its own.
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

// The gate for all readers: checks that the object is a log record, that bytes 0 to 11 exist, and
// that the length written in the image does not exceed the buffer. The getters for the fixed
// fields rely on this and test only for null. The pointer returned belongs to the record.
const uint8_t* LogGetRawImage(void* record) {
    uint32_t magic = 0;
    if (record == nullptr || !ObjGetMagic(record, &magic) || magic != LOGD_MESSAGE_MAGIC)
        return nullptr;
    const LogdMessageO* m = static_cast<const LogdMessageO*>(record);
    const uint8_t* p = static_cast<const uint8_t*>(m->data.data);
    if (p == nullptr || m->data.size <= 11 || uint32_t(m->data.size) < GetLe16(p))
        return nullptr;
    return p;
}

int32_t LogGetRecordSize(void* record) {
    Raw r = raw(record);
    return int32_t(r.size);
}
int32_t LogGetTimeStamp(void* record) {
    Raw r = raw(record);
    return r.p != nullptr ? int32_t(GetLe32(r.p + 2)) : 0;
}
// Changes the stamp in place, low byte first, so everyone who shares the record sees the new time.
// The cast is needed only because the image is handed out as const.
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
    return r.p != nullptr ? int32_t(GetLe32(r.p + 6)) : 0;
}
// A level byte of 192 gives 64 here, with the operator bit masked off, and makes LogIsOperatorMsg
// true.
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
// Stricter than LogHasSessionId: the field length must be exactly 33 and the record must reach
// past the id. A record with another odd length is reported as having an id but yields none here.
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
// The client field comes first and is stepped over to reach the class.
char* LogGetClassString(void* record) {
    Cursor c(record);
    std::string t;
    return c.text(nullptr) && c.text(&t) ? poolString(t) : nullptr;
}

// Steps over client, class, format and arguments and reads the marker. On success the cursor
// stands on the first byte of the object, which is where LogGetObject goes on.
static bool toMarker(Cursor& c, uint32_t* marker) {
    return c.text(nullptr) && c.text(nullptr) && c.text(nullptr) && arguments(c, nullptr) && c.byte(marker);
}

int32_t LogHasObject(void* record) {
    Cursor c(record);
    uint32_t marker = 1;
    return toMarker(c, &marker) && marker != 1;
}

// Takes everything from the cursor to the end of the record as the object's bytes. Returns null
// when there is no object, when no bytes follow the marker, or when the object cannot be rebuilt.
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

// Rebuilds the readable text by replacing each conversion with the next stored text. "Job %ld: %s,
// 5%%" with "12", "done" and "%" gives "Job 12: done, 5%". Null means a damaged record, a failed
// allocation or a search text that was not found; the result does not tell which.
char* LogGetLogString(void* record, const char* search) {
    Cursor c(record);
    std::string format;
    std::vector<std::string> args;
    if (!c.text(nullptr) || !c.text(nullptr) || !c.text(&format) || !arguments(c, &args))
        return nullptr;
    // The catalogue text is copied into format, so a later change of the cache cannot affect it.
    // Texts are inserted strictly in order, so a translation must keep its conversions in the
    // order of the English format.
    if (const char* localized = LogLookupFormat(LogGetLogId(record))) {
        ModuleTrace(22, 0, TRACE_LIBVERBOSE, "Found localized entry.");
        format = localized;
    }
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); i++) {
        if (LocaleIsDBCSLeadByte(static_cast<unsigned char>(format[i])) && i + 1 < format.size()) {
            out.append(format, i++, 2); /* a double-byte character stays whole */
            continue;
        }
        if (format[i] != '%') {
            out.push_back(format[i]);
            continue;
        }
        // Steps over the conversion letter, or over both letters of "ld"; the loop's own increment
        // then moves to the text behind it.
        if (i + 1 < format.size()) {
            i++;
            if (format.compare(i, 2, "ld") == 0)
                i++;
        }
        // When the format has more conversions than there are stored texts, the extra ones vanish
        // from the output.
        if (next < args.size()) {
            ModuleTrace(13, 0, TRACE_LIBVERBOSE, "Formatting, inserting argument %d", int(next));
            out += args[next++];
        }
    }
    // The search runs on the finished text, inserted arguments included, and ignores case by
    // comparing lowered copies. The text returned keeps its own case.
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

// Each name covers a band of 16 levels up to and including its upper bound: 16 is "Background", 17
// is "Information", and 70 passes 64 but not 80, so it is "Warning". Levels above 112 are
// "Unknown", and negative ones fall into the first band.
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
    // The upper bounds of the seven named bands, followed by 127, the highest level that fits the
    // record's seven bits.
    for (int32_t value : {16, 32, 48, 64, 80, 96, 112, 127}) {
        ObjIntegerO* item = ObjIntegerNew(value);
        // An item that was not pushed is still held here, so it is released along with the list;
        // items pushed earlier are left to the list.
        if (item == nullptr || !ListPushLastItemInternal(list, reinterpret_cast<void**>(&item))) {
            ObjRelease(&item);
            ObjRelease(&list);
            return 0;
        }
    }
    *out = list;
    return 1;
}

// Packs the query into a request that holds a filter object. The strings are copied, while the
// class and client lists are shared with the caller through an added reference. Returns null when
// an object or a string copy cannot be made.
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
    // The filter is attached before the string copies, which can fail, so releasing the request is
    // the only clean-up needed further down.
    request->filter = filter;
    // The flag tells a reader whether the session field was filled in, as the field itself is
    // written only when a session is given.
    filter->sessionGiven = session != nullptr;
    if (session != nullptr)
        filter->session = *session;
    filter->jobId = jobId;
    filter->minimumLevel = minimumLevel;
    // The list is stored only if the extra reference was obtained; otherwise the filter is left
    // without it and the request is still built.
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
    // Testing ok first keeps an earlier failure of the search copy from being overwritten by a
    // successful copy of the file name.
    if (dumpFile != nullptr)
        ok = ok && (request->dumpFile = StrDuplicateIntoPool(dumpFile, pool)) != nullptr;
    // The return below hands back request after the release as well, so it counts on ObjRelease
    // clearing the pointer it is given.
    if (!ok)
        ObjRelease(&request);
    return request;
}

} // extern "C"
