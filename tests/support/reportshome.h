/*
 * reportshome - a home made ready for a "Reports Producer": the producer started through a
 * wrapper that keeps its standard error in reports.err, this machine as time server, a reports
 * directory copied from the source tree's with a class over the templates table, and the
 * templates table served by the producer.
 * Test tooling, a fixture.
 */
#ifndef HV_TESTS_SUPPORT_REPORTSHOME_H
#define HV_TESTS_SUPPORT_REPORTSHOME_H

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "hvtest.h"

namespace hvtest {

/* ReportsTree - the source tree's reports directory */
inline std::string ReportsTree() {
    return std::string(HV_SOURCE_DIR) + "/config/reports/";
}

/* PrepareReportsHome - the producer's wrapper, the configuration and the reports directory */
inline void PrepareReportsHome(const TempHome& home, const std::string& producer) {
    namespace fs = std::filesystem;
    const std::string tree = ReportsTree();
    home.write("bin/reports.sh",
               "#!/bin/sh\nexec " + BuiltProgram(producer) + " \"$@\" 2>>" + home.file("reports.err") + "\n");
    chmod(home.file("bin/reports.sh").c_str(), 0755);
    home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
    home.write("config/configure.cfg", ReadFile(home.file("config/configure.cfg")) +
                                           "\n[Directories]\nReports=" + home.file("reports") + "\n");
    home.write("config/reports.cfg", ReadFile(tree + "reports.cfg"));
    home.write("config/reptables.cfg", "[reporttemplates]\nProcess=Reports Producer\nMachine=testhost\n");
    for (const auto& entry : fs::recursive_directory_iterator(tree))
        if (entry.is_regular_file() && entry.path().filename() != "reports.cfg")
            home.write("reports/" + fs::relative(entry.path(), tree).string(),
                       ReadFile(entry.path().string()));
    home.write("reports/classes/templates", "%NICENAME = \"Templates\"\nSELECT * FROM ReportTemplates\n");
}

} // namespace hvtest

#endif
