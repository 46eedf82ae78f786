// A new server as the defaults make it, with its events and its reports: a notification on a
// job's end runs its script with HVCONTEXT naming the event's context, a file of the home's
// temporary directory that rebuilds to the event's messages; the clients report of the
// command-line tool lists the server itself, its own first client.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "operatorroad.h"

namespace {

using namespace std::chrono_literals;

using operatorroad::FreshServer;

TEST_F(FreshServer, AJobsEndRunsItsNotificationScriptWithTheEventsContext) {
    /* The notification as a new server's canned ones are given: a stanza of
       etc/cannednotificationsunix, added to the global profile at the first start. */
    const std::string canned = hvtest::ReadFile(machine_->home.file("etc/cannednotificationsunix"));
    ASSERT_NE(canned, "") << defaults_;
    machine_->home.write("etc/cannednotificationsunix",
                         canned + "\n[Job finished]\nname=Job finished\nclass=Job\nmethod name=Context\n"
                                  "method=global/context.sh\n");
    machine_->home.write("scripts/global/context.sh",
                         "#!/bin/sh\nenv > \"$HVHOME/context-env.new\"\n"
                         "cp \"$HVCONTEXT\" \"$HVHOME/context.bin\" && mv \"$HVHOME/context-env.new\" "
                         "\"$HVHOME/context-env.txt\"\n");
    chmod(machine_->home.file("scripts/global/context.sh").c_str(), 0755);
    ASSERT_EQ(access(machine_->home.file("tmp").c_str(), W_OK), 0) << "the defaults make the temporary area";
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();

    hvtest::TempHome source;
    source.write("a.txt", "the job's one file\n");
    hvtest::RunResult backup = tool("hvbackupdriver", {"backup", "Nightly", source.path()});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return access(machine_->home.file("context-env.txt").c_str(), F_OK) == 0; }, 120s))
        << hvtest::TraceTextIn(home(), "hvavp") << hvtest::TraceTextIn(home(), "hvplgnotify");

    const std::string env = "\n" + hvtest::ReadFile(machine_->home.file("context-env.txt"));
    EXPECT_NE(env.find("\nHVEVENTNAME=Job finished\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nHVEVENTCLASS=Job\n"), std::string::npos) << env;
    const size_t at = env.find("\nHVCONTEXT=");
    ASSERT_NE(at, std::string::npos) << env;
    const std::string named = env.substr(at + 11, env.find('\n', at + 1) - at - 11);
    EXPECT_EQ(named.rfind(home() + "/tmp/", 0), 0u) << named;

    /* What the script read is the event's context as the auditor sent it: it rebuilds, and
       written again it is the same bytes. */
    void* context = nullptr;
    ASSERT_EQ(ObjReconstructFromFile(&context, machine_->home.file("context.bin").c_str()), 1);
    hvtest::TempHome scratch;
    EXPECT_EQ(ObjSerializeToFile(context, scratch.file("again").c_str()), 1);
    EXPECT_EQ(hvtest::ReadFile(scratch.file("again")), hvtest::ReadFile(machine_->home.file("context.bin")));
    ObjRelease(&context);
}

TEST_F(FreshServer, TheClientsReportListsTheServerItself) {
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    /* A class and its default template, as the README tells a user to write them. */
    machine_->home.write("reports/classes/clients",
                         "%NICENAME = \"Client Machines\"\nSELECT * FROM Clients\n");
    machine_->home.write("reports/templates/clientsclidefault",
                         "%NICENAME \"Clients default\"\n%CLASS \"Client Machines\"\n%OUTPUTTYPE 2\n"
                         "%FORMAT \"%Name\"\n");
    hvtest::RunResult report = tool("hvreport", {"-class", "Client Machines"});
    EXPECT_EQ(report.status, 0) << report.out << report.err;
    EXPECT_EQ(report.err.find("Failed to get raw report data"), std::string::npos) << report.err;
    EXPECT_NE(("\n" + report.out).find("\ntesthost"), std::string::npos) << report.out << report.err;
}

} // namespace
