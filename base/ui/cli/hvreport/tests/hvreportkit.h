/*
 * hvreportkit - a server for the report tool's tests and benchmark: the real auditor, the
 * real command-line proxy and a "Reports Producer" (the built reports plug-in, or the
 * forged one), a reports directory made from the source tree's with a class over the
 * templates table and a few templates, and the tool run from a shell as a user runs it.
 */
#ifndef HV_UI_CLI_HVREPORT_TESTS_HVREPORTKIT_H
#define HV_UI_CLI_HVREPORT_TESTS_HVREPORTKIT_H

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "hvmachine.h"
#include "hvtest.h"
#include "reportshome.h"

namespace hvreportkit {

namespace fs = std::filesystem;

/* The templates of the reports directory, class "Templates" default included. */
inline const std::map<std::string, std::string> kTemplates = {
    {"templatesclidefault", "%NICENAME \"Templates default\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 2\n"
                            "%FORMAT \"%name,%classname,%outputtype\"\n"},
    {"listing", "%NICENAME \"Template list\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 2\n"
                "%FORMAT \"%name,%classname,%outputtype\"\n"},
    {"plain", "%NICENAME Plain\n%CLASS \"Templates\"\n%OUTPUTTYPE 0\n%FORMAT \"%name\"\n"},
    {"other", "%NICENAME Other\n%CLASS \"Templates\"\n%OUTPUTTYPE 1\n"},
};

/* Server - a running server of the kind: producer is "hvplgreport" or "hvreport_forgedproducer" */
struct Server {
    std::unique_ptr<hvtest::Machine> machine;

    explicit Server(const std::string& producer, const std::string& extraPrograms = "") {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Cli Proxy", hvtest::BuiltProgram("cmdrelay")) +
                           hvtest::ProgramStanza("Reports Producer", "bin/reports.sh") + extraPrograms;
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        options.configureExtra = "[Details]\nServer=TRUE\n";
        machine = std::make_unique<hvtest::Machine>(options);
        const hvtest::TempHome& home = machine->home;
        hvtest::PrepareReportsHome(home, producer);
        for (const auto& [name, text] : kTemplates)
            home.write("reports/templates/" + name, text);
        fs::create_directories(home.file("reports/output"));
        mkdir(home.file("db").c_str(), 0700);
    }

    const hvtest::TempHome& home() const { return machine->home; }
    std::string file(const std::string& relative) const { return machine->home.file(relative); }
    std::string output() const { return file("reports/output"); }

    /* run - the command line through /bin/sh in the home, as the account with the password */
    hvtest::RunResult run(const std::string& command, const std::string& account = "admin",
                          const std::string& password = "") const {
        return hvtest::RunProgram(
            "/bin/sh", {"-c", "cd " + home().path() + " && " + command},
            {{"HALVORENCLIACCOUNT", account},
             {"HALVORENCLIPASSWORD", password},
             {"PATH", fs::path(hvtest::BuiltProgram("hvreport")).parent_path().string() + ":/usr/bin:/bin"}});
    }
};

} // namespace hvreportkit

#endif
