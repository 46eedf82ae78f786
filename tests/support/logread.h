/*
 * NAME
 *      logread - the records a machine's log daemon stored, read back from its page files
 *      Test tooling, a fixture.
 *
 * SYNOPSIS
 *      options.programs += hvtest::LogDaemonPrograms();
 *      options.procmgr  += hvtest::LogDaemonStartOfDay(1);     the auditor, then the log daemon
 *      std::vector<hvtest::LoggedRecord> r = hvtest::ReadLoggedRecords(home);
 *      EXPECT_TRUE(hvtest::WaitForLogged(home, [](const std::vector<hvtest::LoggedRecord>& r) { ... }));
 *
 * DESCRIPTION
 *      A server's log daemon (hvlogdaemon, process 7) starts after its auditor (hvavp,
 *      process 8): LogDaemonPrograms names both built programs, LogDaemonStartOfDay puts them
 *      into the start of day at the run order given and the next, each waited for.
 *
 *      ReadLoggedRecords reads HOME/logs/log-N in page order on its own, without the daemon's
 *      code: the 20-byte "R5GT" header, then the records from the start to the end of data.
 *      Each record is read back through the core's record accessors, so a test sees each
 *      record's id, level, session and text. ReadSentRecords leaves out the daemon's own
 *      records (its banners, class "Log Daemon"), so a test sees what its processes sent.
 *
 *      A record travels to the log daemon as a message and reaches the pages some time after
 *      its sender sent it: after the sender's answer has reached the test, or after the sender
 *      has ended. WaitForLogged reads the pages again and again until a condition on their
 *      records holds, so a test waits for the records it expects before it checks them.
 */
#ifndef HV_TESTS_LOGREAD_H
#define HV_TESTS_LOGREAD_H

#include <stdint.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/unique.h"

namespace hvtest {

struct LoggedRecord {
    int32_t logId = 0;
    int32_t level = 0;
    int32_t time = 0;
    bool hasSession = false;
    UniqueT session{};
    std::string text;
    std::string client;
    std::string recordClass;
    std::string raw; /* the record's bytes as stored */
};

std::string LogDaemonPrograms();
std::string LogDaemonStartOfDay(int runOrder);
/* The pages of HOME/logs, in page order. */
std::vector<LoggedRecord> ReadLoggedRecords(const std::string& home);
/* The records of one page file. */
std::vector<LoggedRecord> ReadPageRecords(const std::string& path);
/* The records other processes sent: those of the log daemon itself (class "Log Daemon") left out. */
std::vector<LoggedRecord> ReadSentRecords(const std::string& home);
bool HasLoggedText(const std::string& home, const std::string& text);
/* Whether HOLDS became true of the records of HOME/logs within DEADLINE. */
bool WaitForLogged(const std::string& home,
                   const std::function<bool(const std::vector<LoggedRecord>&)>& holds,
                   std::chrono::milliseconds deadline = std::chrono::seconds(30));
/* Whether a record of the id whose text holds PART was stored within DEADLINE (0: read once). */
bool WaitForLoggedId(const std::string& home, int32_t id, const std::string& part = "",
                     std::chrono::milliseconds deadline = std::chrono::seconds(30));
/* The database directory the auditor keeps its files in, made before the machine starts. */
void PrepareLogDaemonHome(const std::string& home);
/* Whether the log daemon has stored its start banner. */
bool LogDaemonReady(const std::string& home);

} // namespace hvtest

#endif
