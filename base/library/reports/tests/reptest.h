/*
 * reptest - the fixture of the reports library's in-process tests.
 *
 * ReportsTest makes a private home (HVHOME) whose configure.cfg names <home>/reports as
 * the reports directory, starts the core context in it and records trace lines. The
 * value kinds' templates are made on first use and stay for the life of the process, so
 * pool blocks are not counted; objects are.
 *
 * RunTool(program, args, env) runs a standard tool and gives its standard output; the tools
 * that judge outputs here are GNU date and sqlite3.
 */
#ifndef HV_REPORTS_TESTS_REPTEST_H
#define HV_REPORTS_TESTS_REPTEST_H

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "coretest.h"
#include "hvtest.h"

namespace reptest {

/* Installs reports.cfg, the text replacement fields and the default headers and footers of
 * the source tree in a home whose reports directory is <home>/reports. */
inline void InstallOutputConfig(const std::string& home) {
    const std::string tree = std::string(HV_SOURCE_DIR) + "/config/reports/";
    auto install = [&](const std::string& from, const std::string& to) {
        std::filesystem::create_directories(std::filesystem::path(to).parent_path());
        hvtest::WriteFile(to, hvtest::ReadFile(tree + from));
    };
    install("reports.cfg", home + "/config/reports.cfg");
    for (const char* file :
         {"fields/textreplacefields", "fields/textreplaceperreportfields", "headers/HTMLDefault/content",
          "headers/TextDefault/content", "footers/HTMLDefault/content", "footers/TextDefault/content"})
        install(file, home + "/reports/" + file);
}

class ReportsTest : public hvtest::CoreTest {
protected:
    ReportsTest() {
        checkBlocks_ = false;
        traceLevel_ = 3; /* every line is recorded */
        home_.write("config/configure.cfg", "[Directories]\nReports=" + home_.file("reports") + "\n");
    }
    std::string reportsDir() const { return home_.file("reports"); }
    void writeReportsFile(const std::string& relative, const std::string& text) const {
        home_.write("reports/" + relative, text);
    }
    /* The installed reports.cfg, text replacement fields and default headers and footers. */
    void installOutputConfig() const { InstallOutputConfig(home_.path()); }

    hvtest::TempHome home_;
};

/* Runs a tool and returns its standard output; a failed run fails the test. */
inline std::string RunTool(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {}) {
    hvtest::RunResult result = hvtest::RunProgram(program, args, env);
    EXPECT_EQ(result.status, 0) << program << ": " << result.err;
    return result.out;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace reptest

#endif
