// A client's home as ./run.sh --client makes it (scripts/machine-defaults.sh --client): what the
// defaults write and what they leave to the server, the homes they refuse, and the client
// brought up from them running its own daemons and none of a server's.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hvmachine.h"
#include "hvtest.h"

namespace {

const std::string kDefaults = std::string(HV_SOURCE_DIR) + "/scripts/machine-defaults.sh";

/* defaults - machine-defaults.sh on the home with the arguments, hostname answering testhost */
hvtest::RunResult defaults(hvtest::TempHome& home, const std::vector<std::string>& args) {
    home.write("fakebin/hostname", "#!/bin/sh\necho testhost\n");
    chmod(home.file("fakebin/hostname").c_str(), 0755);
    std::vector<std::string> argv = {kDefaults, home.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    const char* path = getenv("PATH");
    return hvtest::RunProgram(
        "/bin/bash", argv,
        {{"PATH", home.file("fakebin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")}});
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/* configFiles - every file of HOME/config with its text */
std::map<std::string, std::string> configFiles(hvtest::TempHome& home) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(home.file("config")))
        files[entry.path().filename()] = hvtest::ReadFile(entry.path());
    return files;
}

/* The start-of-day stanzas of a procmgr.cfg, by title. */
std::vector<std::string> startOfDay(const std::string& procmgr) {
    std::vector<std::string> titles;
    std::regex stanza(R"(\[Start of Day:([^\]]*)\])", std::regex::icase);
    for (std::sregex_iterator it(procmgr.begin(), procmgr.end(), stanza), end; it != end; ++it)
        titles.push_back((*it)[1]);
    return titles;
}

TEST(ClientDefaults, AClientGetsItsOwnDaemonsAndTheServersNameAndNothingOfAServer) {
    hvtest::TempHome home;
    hvtest::RunResult r = defaults(home, {"--client", "alpha"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::map<std::string, std::string> files = configFiles(home);

    const std::string& configure = files["configure.cfg"];
    EXPECT_NE(configure.find("Name=testhost\n"), std::string::npos) << configure;
    EXPECT_NE(configure.find("[Details]\nServer=false\n"), std::string::npos) << configure;
    EXPECT_EQ(configure.find("Server=true"), std::string::npos) << configure;
    EXPECT_NE(configure.find("Stats=" + home.path() + "/stats"), std::string::npos) << configure;

    // No time server of its own, and no source yet: the server that adds it becomes its source.
    EXPECT_EQ(files["timeserver.cfg"].find("Am Time Server=true"), std::string::npos)
        << files["timeserver.cfg"];
    EXPECT_EQ(files["timeserver.cfg"].find("Source Time Server"), std::string::npos)
        << files["timeserver.cfg"];
    EXPECT_EQ(files["gui.cfg"], "[Servers]\nNames=alpha\n");
    // The server may add it, and the file of its cookies is its owner's alone.
    EXPECT_NE(files["security.cfg"].find("[Security]\nAllow addition as client=true\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(home.file("config/security.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(startOfDay(files["procmgr.cfg"]), std::vector<std::string>{"Stats Manager"})
        << files["procmgr.cfg"];
    EXPECT_EQ(files["procmgr.cfg"].find("End of Day"), std::string::npos) << files["procmgr.cfg"];
    const std::string& programs = files["programs.cfg"];
    for (const char* section :
         {"[Process Manager]", "[Communication Manager]", "[Network Manager]", "[Stats Manager]",
          "[Data Plugin]", "[Core Plugin]", "[Script Plugin]", "[SysExec Plugin]"})
        EXPECT_NE(programs.find(section), std::string::npos) << section << "\n" << programs;
    for (const char* section : {"[Auditor]", "[Schedule Manager]", "[Logging Daemon]", "[Media Manager]",
                                "[Reports DB Manager]", "[Job Manager]", "[Reports Producer]"})
        EXPECT_EQ(programs.find(section), std::string::npos) << section << "\n" << programs;

    // The server's own: its library, client list, report tables, canned content and local jobs.
    for (const char* file : {"clientlist.txt", "application.cfg", "reptables.cfg", "hookplugs.cfg",
                             "servers.cfg", "privileges.cfg", "staticevents.cfg"})
        EXPECT_EQ(files.count(file), 0u) << file;
    for (const char* path : {"library", "etc/cannedreports", "scripts/hvaddcannedreports", "pit"})
        EXPECT_FALSE(exists(home.file(path))) << path;

    // A second run keeps every file as it is.
    hvtest::RunResult again = defaults(home, {"--client", "alpha"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(configFiles(home), files);
}

TEST(ClientDefaults, TheNameGivenNamesTheMachineAndAServerKeepsItsOwnDefaults) {
    hvtest::TempHome client;
    ASSERT_EQ(defaults(client, {"--name", "beta", "--client", "alpha"}).status, 0);
    EXPECT_NE(hvtest::ReadFile(client.file("config/configure.cfg")).find("Name=beta\n"), std::string::npos);

    // A server named otherwise lists itself, by that name, as its first client.
    hvtest::TempHome server;
    ASSERT_EQ(defaults(server, {"--name", "alpha"}).status, 0);
    const std::string configure = hvtest::ReadFile(server.file("config/configure.cfg"));
    EXPECT_NE(configure.find("Name=alpha\n"), std::string::npos) << configure;
    EXPECT_NE(configure.find("Server=true"), std::string::npos) << configure;
    EXPECT_EQ(hvtest::ReadFile(server.file("config/clientlist.txt")), "alpha\n");
    EXPECT_NE(hvtest::ReadFile(server.file("config/timeserver.cfg")).find("Am Time Server=true"),
              std::string::npos);
}

TEST(ClientDefaults, HomesAndNamesThatCannotMakeAClientAreRefusedLeavingTheHomeAsItWas) {
    hvtest::TempHome server;
    ASSERT_EQ(defaults(server, {}).status, 0);
    const std::map<std::string, std::string> before = configFiles(server);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {"a server's home", {"--client", "alpha"}, 1, "a client needs a home of its own"},
        {"its own server", {"--client", "TESTHOST"}, 2, "cannot be its own server"},
        {"a name with a blank", {"--client", "al pha"}, 2, "is no machine name"},
        {"a name with a slash", {"--client", "alpha", "--name", "../x"}, 2, "is no machine name"},
        {"a missing value", {"--client"}, 2, "usage:"},
        {"an unknown option", {"--server", "alpha"}, 2, "usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hvtest::RunResult r = defaults(server, c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(configFiles(server), before);
    }
}

/* The programs a client's defaults name, linked into the home's bin as run.sh installs them. */
const char* const kClientPrograms[] = {"hvpmgr",       "hvcmgr",    "hvnmgr",      "hvstatsmngr",
                                       "hvdataplugin", "hvcoreplg", "hvplgscript", "hvsysexec"};

/* runningIn - the programs that run now in HOME (HVHOME in their environment), by the name of
   their program file, sorted; the test program itself is left out */
std::vector<std::string> runningIn(const std::string& home) {
    std::vector<std::string> names;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string environ = hvtest::ReadFile("/proc/" + pid + "/environ");
        if (("\0" + environ).find("\0HVHOME=" + home + '\0') == std::string::npos)
            continue;
        std::error_code error;
        const std::string program = std::filesystem::read_symlink("/proc/" + pid + "/exe", error).filename();
        if (!error && program != self)
            names.push_back(program);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ClientDefaults, AClientComesUpFromItsDefaultsWithTheStatisticsManagerAndNoServerDaemon) {
    hvtest::MachineOptions options;
    options.name = "beta";
    hvtest::Machine m(options);
    ASSERT_TRUE(m.IpcReady());
    for (const char* program : kClientPrograms) {
        const std::string link = m.home.file(std::string("bin/") + program);
        unlink(link.c_str());
        ASSERT_EQ(symlink(hvtest::BuiltProgram(program).c_str(), link.c_str()), 0) << program;
    }
    // The machine's configure.cfg (its free comms port, a client's [Details]) is kept.
    unlink(m.home.file("config/programs.cfg").c_str());
    unlink(m.home.file("config/procmgr.cfg").c_str());
    hvtest::RunResult r = defaults(m.home, {"--client", "alpha", "--name", "beta"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(m.Start()) << m.TraceText();
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return m.TraceText().find("Start of day complete") != std::string::npos; },
                        std::chrono::seconds(30)))
        << m.TraceText();
    const std::vector<std::string> running = runningIn(m.home.path());
    EXPECT_EQ(running, (std::vector<std::string>{"hvcmgr", "hvnmgr", "hvpmgr", "hvstatsmngr"}))
        << testing::PrintToString(running);
    EXPECT_TRUE(m.Shutdown());
}

} // namespace
