/*
 * logread - the log daemon's pages read back for tests (see logread.h).
 * Test tooling, a fixture.
 *
 * PAGE FILE: "R5GT", end of data (4), start of data (4), first and last times (4 + 4), then
 * records, each starting with its 16-bit size; a size of 0 ends the data.
 */
#include "logread.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/log.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "hv/bytes.h"
#include "hvmachine.h"
#include "hvtest.h"

namespace hvtest {

namespace {

std::string take(char* text) {
    std::string out = text != nullptr ? text : "";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

// Wraps the stored bytes in a log message object so that the core's own accessors decode them.
// When the object cannot be made, the result carries only raw, with the other fields at their
// defaults.
LoggedRecord describe(const std::string& bytes) {
    LoggedRecord r;
    r.raw = bytes;
    LogdMessageO* record = nullptr;
    if (!ObjCreate(&record, LogdMessageO, LOGD_MESSAGE_MAGIC, LOGD_MESSAGE_FORMAT, MemGetDefaultPoolId()))
        return r;
    // The int32_t casts cannot overflow, since a record's length comes from a 16-bit size field
    // and is at most 65535.
    record->data.data = MemAllocateFromPool(int32_t(bytes.size()), MemGetDefaultPoolId());
    record->data.size = int32_t(bytes.size());
    memcpy(record->data.data, bytes.data(), bytes.size());
    r.logId = LogGetLogId(record);
    r.level = LogGetWarnLevel(record);
    r.time = LogGetTimeStamp(record);
    r.hasSession = LogHasSessionId(record) == 1;
    // Without a session id, r.session stays zeroed, so hasSession has to be checked before it is
    // used.
    if (r.hasSession)
        LogGetSessionId(record, &r.session);
    r.text = take(LogGetLogString(record, nullptr));
    r.client = take(LogGetClientString(record));
    r.recordClass = take(LogGetClassString(record));
    ObjRelease(&record);
    return r;
}

} // namespace

std::string LogDaemonPrograms() {
    return ProgramStanza("Auditor", BuiltProgram("hvavp")) +
           ProgramStanza("Logging Daemon", BuiltProgram("hvlogdaemon"));
}

// With runOrder 1 the auditor gets 1 and the log daemon 2, so a process meant to start after both
// takes 3.
std::string LogDaemonStartOfDay(int runOrder) {
    return StartOfDayStanza("Auditor", runOrder, true) +
           StartOfDayStanza("Logging Daemon", runOrder + 1, true);
}

std::vector<LoggedRecord> ReadPageRecords(const std::string& path) {
    std::vector<LoggedRecord> out;
    std::string bytes = ReadFile(path);
    if (bytes.size() < 20 || bytes.compare(0, 4, "R5GT") != 0)
        return out;
    // The end of data is capped at the bytes actually read: a header naming 4096 over 1000 bytes
    // read gives 1000, which keeps the loop inside the buffer.
    size_t end = std::min<size_t>(hv::GetLe32(bytes.data() + 4), bytes.size());
    for (size_t at = hv::GetLe32(bytes.data() + 8); at + 2 <= end;) {
        size_t size = hv::GetLe16(bytes.data() + at);
        // A size below 12 covers the 0 that ends the data and also guarantees that the loop
        // advances. A record reaching past the end stops the reading, and those before it are
        // kept.
        if (size < 12 || at + size > end)
            break;
        out.push_back(describe(bytes.substr(at, size)));
        at += size;
    }
    return out;
}

std::vector<LoggedRecord> ReadLoggedRecords(const std::string& home) {
    std::vector<long> pages;
    std::string dir = home + "/logs";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            char* end = nullptr;
            if (strncmp(e->d_name, "log-", 4) == 0) {
                long n = strtol(e->d_name + 4, &end, 10);
                // At least one digit and nothing after the number: "log-12" gives page 12, while
                // "log-" and "log-3.tmp" are passed over.
                if (end != e->d_name + 4 && *end == '\0')
                    pages.push_back(n);
            }
        }
        closedir(d);
    }
    // readdir promises no order, and sorting numbers rather than names puts page 10 after page 9.
    std::sort(pages.begin(), pages.end());
    std::vector<LoggedRecord> out;
    for (long n : pages)
        for (LoggedRecord& r : ReadPageRecords(dir + "/log-" + std::to_string(n)))
            out.push_back(std::move(r));
    return out;
}

std::vector<LoggedRecord> ReadSentRecords(const std::string& home) {
    std::vector<LoggedRecord> out;
    for (LoggedRecord& r : ReadLoggedRecords(home))
        if (r.recordClass != "Log Daemon")
            out.push_back(std::move(r));
    return out;
}

// mkdir makes one level only, so HOME must already exist; a db directory already there is left as
// it is.
void PrepareLogDaemonHome(const std::string& home) {
    mkdir((home + "/db").c_str(), 0700);
}

bool LogDaemonReady(const std::string& home) {
    return HasLoggedText(home, "LOG DAEMON STARTED");
}

bool HasLoggedText(const std::string& home, const std::string& text) {
    for (const LoggedRecord& r : ReadLoggedRecords(home))
        if (r.text.find(text) != std::string::npos)
            return true;
    return false;
}

bool WaitForLogged(const std::string& home,
                   const std::function<bool(const std::vector<LoggedRecord>&)>& holds,
                   std::chrono::milliseconds deadline) {
    // Every poll reads all pages afresh, so the condition sees the full list each time and may be
    // called repeatedly.
    return WaitFor([&] { return holds(ReadLoggedRecords(home)); }, deadline);
}

bool WaitForLoggedId(const std::string& home, int32_t id, const std::string& part,
                     std::chrono::milliseconds deadline) {
    return WaitForLogged(
        home,
        [&](const std::vector<LoggedRecord>& records) {
            // Id and text must match in the same record; an empty part is found in any text,
            // leaving the id alone to decide.
            for (const LoggedRecord& r : records)
                if (r.logId == id && r.text.find(part) != std::string::npos)
                    return true;
            return false;
        },
        deadline);
}

} // namespace hvtest
