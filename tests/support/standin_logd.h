/*
 * NAME
 *      standin_logd - a stand-in for the log daemon (process 7) that keeps every record whole
 *
 * SYNOPSIS
 *      int status = hvtest::ServeLogRecords(id, file);      the body of the role
 *      std::vector<hvtest::LoggedRecord> r = hvtest::ReadLoggedRecords(file);
 *
 * DESCRIPTION
 *      ServeLogRecords joins the machine under the id the process manager gave it (the
 *      "Logging Daemon" of procmgr.cfg, process 7) and appends each LOGD_LOG_MSG record it
 *      receives to the file as it came: a 4-byte little-endian length, then the record's raw
 *      bytes. It notes "ready ID" in the file's ".notes" companion once it serves.
 *      ReadLoggedRecords reads the file back through the core's record accessors, so a test
 *      sees each record's id, level, session and text as the real log daemon would store
 *      them. Retired when the log daemon exists.
 */
#ifndef HV_TESTS_STANDIN_LOGD_H
#define HV_TESTS_STANDIN_LOGD_H

#include <stdint.h>

#include <string>
#include <vector>

#include "core/unique.h"

namespace hvtest {

struct LoggedRecord {
    int32_t logId = 0;
    int32_t level = 0;
    bool hasSession = false;
    UniqueT session{};
    std::string text;
    std::string raw; /* the record's bytes as received */
};

int ServeLogRecords(const std::string& id, const std::string& file);
std::vector<LoggedRecord> ReadLoggedRecords(const std::string& file);

} // namespace hvtest

#endif
