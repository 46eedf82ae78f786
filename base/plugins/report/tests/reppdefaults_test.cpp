// What a new server's defaults give the reports plug-in: its program, the job headers and
// footers and the fields files it reads, and the registry entry of its own table, each once
// however often the defaults run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hvtest.h"

namespace {

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(ReportsDefaults, TheReportsPluginGetsItsProgramFilesAndTableOnce) {
    hvtest::TempHome home;
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(hvtest::RunProgram(
                      "/bin/bash", {std::string(HV_SOURCE_DIR) + "/scripts/machine-defaults.sh", home.path()})
                      .status,
                  0);
    const std::string programs = hvtest::ReadFile(home.file("config/programs.cfg"));
    EXPECT_EQ(count(programs, "[Reports Producer]\nunix=bin/hvplgreport\n"), 1u) << programs;
    const std::string tables = hvtest::ReadFile(home.file("config/reptables.cfg"));
    EXPECT_EQ(count(tables, "[reporttemplates]\nProcess=Reports Producer\n"), 1u) << tables;
    for (const char* file :
         {"jobheaders/HTMLJobDefault/content", "jobheaders/TextJobDefault/content",
          "jobfooters/HTMLJobDefault/content", "jobfooters/TextJobDefault/content",
          "fields/reporttemplatesfields", "fields/reppextrajobfields", "fields/reppextrareportfields"})
        EXPECT_EQ(hvtest::ReadFile(home.file(std::string("reports/") + file)),
                  hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/reports/" + file))
            << file;
    /* the job header's own field */
    EXPECT_NE(hvtest::ReadFile(home.file("reports/jobheaders/HTMLJobDefault/content")).find("%title"),
              std::string::npos);
}

} // namespace
