/*
 * Client association and the machine description in the real process manager: a server
 * on another machine (a real second machine, othermachine) joins a machine that allows addition as
 * a client, and must pass the task security check before it leaves or sets the description;
 * joining edits servers.cfg and a client's gui.cfg, leaving undoes it and drops the server's
 * cookie.
 */
#include <gtest/gtest.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/security.h"
#include "pmgrprocs_test.h"

namespace {

using pmprocs::Bench;

std::string config(const Bench& m, const std::string& file) {
    return hvtest::ReadFile(m.file("config/" + file));
}

bool mentions(const Bench& m, const std::string& file, const std::string& text) {
    return config(m, file).find(text) != std::string::npos;
}

TEST(PmgrClient, ARemoteServerJoinsSetsTheDescriptionAndLeavesOnlyWithCredentials) {
    std::string master = pmprocs::MasterPassword("s3cret");
    ASSERT_FALSE(master.empty());
    Bench m("", "", true);
    ASSERT_TRUE(m.Ok()) << m.Error();
    m.write("config/security.cfg", "[Security]\nDisabled=false\nAllow addition as client=true\n\n"
                                   "[Passwords]\nMaster=" +
                                       master + "\n");
    m.write("config/gui.cfg", "[servers]\nnames=<Put the local machine name here>\n");
    ASSERT_TRUE(m.Start()) << m.Traces();

    /* A new server holds no cookie yet: the machine that allows addition takes it all the same. */
    m.order("become R -1 -");
    ASSERT_TRUE(m.seen("peer R accepted 1035 1"));
    EXPECT_TRUE(mentions(m, "servers.cfg", pmprocs::kRemote));
    /* A client's GUI learns of its first server in place of the placeholder. */
    EXPECT_TRUE(mentions(m, "gui.cfg", pmprocs::kRemote));
    EXPECT_FALSE(mentions(m, "gui.cfg", "<Put the local machine name here>"));
    /* Asking again, vouched for, still answers true and lists it once. */
    m.order("become R -1 s3cret");
    ASSERT_TRUE(hvtest::WaitFor([&] { return m.factsStarting("peer R accepted 1035 1").size() == 2; }));
    std::string servers = config(m, "servers.cfg");
    EXPECT_EQ(servers.find(pmprocs::kRemote), servers.rfind(pmprocs::kRemote));

    /* One of my servers, but without credentials: refused. */
    m.order("describe R -1 - Lab");
    ASSERT_TRUE(m.seen("peer R described 0 You are not my server!"));
    m.order("describe R -1 s3cret Lab");
    ASSERT_TRUE(m.seen("peer R described 1 -"));
    EXPECT_TRUE(mentions(m, "configure.cfg", "Description=Lab"));
    /* The local machine is not a server here, so it may not set the description either. */
    m.order("describe L -1 - Local");
    EXPECT_TRUE(m.seen("peer L described 0 You are not my server!"));
    EXPECT_FALSE(mentions(m, "configure.cfg", "Local"));

    /* A request without a body gets no answer; leaving removes the server and its cookie. */
    m.order("raw R 1036");
    m.order("leave R -1 s3cret");
    ASSERT_TRUE(m.seen("peer R accepted 1037 1"));
    EXPECT_EQ(1u, m.factsStarting("peer R accepted 1037").size());
    EXPECT_FALSE(mentions(m, "servers.cfg", pmprocs::kRemote));
    EXPECT_FALSE(mentions(m, "security.cfg", pmprocs::kRemote));
}

TEST(PmgrClient, AMachineThatDoesNotAllowItIsNotJoined) {
    Bench m;
    ASSERT_TRUE(m.Ok()) << m.Error();
    ASSERT_TRUE(m.Start()) << m.Traces();
    m.order("become L -1 -");
    ASSERT_TRUE(m.seen("peer L accepted 1035 0"));
    EXPECT_FALSE(mentions(m, "servers.cfg", "testhost"));
    /* Leaving a server never joined still answers true. */
    m.order("leave L -1 -");
    EXPECT_TRUE(m.seen("peer L accepted 1037 1"));
}

} // namespace
