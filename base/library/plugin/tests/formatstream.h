/*
 * formatstream - the fixture of the tests of a tape format's stream (cpio, MTF) through the
 * real programs: a StreamFixture (streamtest.h) whose backupRun runs one job's script with its
 * media on the disk-file library. A script that restores after its close gets "storeindex"
 * right after the close, since a restore in the job reads the stream once its index and
 * record are stored; the buffer parsers then run in the test's own process as well.
 */
#ifndef HV_PLUGIN_TESTS_FORMATSTREAM_H
#define HV_PLUGIN_TESTS_FORMATSTREAM_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/context.h"
#include "streamtest.h"

namespace streamtest {

class FormatStreamFixture : public StreamFixture {
protected:
    /* backupRun - the script as one job, its media on the disk-file library */
    void backupRun(const std::vector<std::string>& script) {
        std::vector<std::string> lines = script;
        auto close = std::find(lines.begin(), lines.end(), "close");
        if (close != lines.end() && std::find(close, lines.end(), "restore") != lines.end())
            lines.insert(close + 1, "storeindex");
        run(lines);
        ASSERT_EQ(ContextInitialize(), 1); /* once the job's processes are forked */
    }
};

} // namespace streamtest

#endif
