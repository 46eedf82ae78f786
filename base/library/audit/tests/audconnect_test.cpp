// Connecting to the real auditor while it is stopped: the hello answered only on the third
// try, and a silent auditor that leaves the earlier connection in use.
#include <signal.h>
#include <unistd.h>


#include "audtest.h"
#include "auditor/audconnect.h"
#include "auditor/audevent.h"

namespace {

using audtest::Note;

class AudConnect : public audtest::RealAuditorMachine {};

TEST_F(AudConnect, AnsweredOnTheThirdHello) {
    int auditor = auditorPid();
    ASSERT_GT(auditor, 0);
    /* The client starts up while the auditor runs (its start-up is not what is shown), the
     * auditor is stopped before the first hello, and it resumes once the second attempt has
     * failed. */
    const std::string go = home() + "/go";
    int client = audtest::StartClient([go] {
        Note("ready");
        if (!hvtest::WaitFor([&] { return access(go.c_str(), F_OK) == 0; }, std::chrono::seconds(90)))
            return 30;
        Note("connect " + std::to_string(::AudConnect("testhost")));
        return 0;
    });
    bool stopped = false, resumed = false;
    if (hvtest::WaitFor([] { return !hvtest::LinesStartingWith(audtest::gNotes, "ready").empty(); },
                        std::chrono::seconds(60))) {
        stopped = audtest::StopUnlocked(auditor);
        hvtest::WriteFile(go, "");
        hvtest::WaitFor([&] { return traces().find("(attempt 2)") != std::string::npos; },
                        std::chrono::seconds(120));
        kill(auditor, SIGCONT);
        resumed = true;
    }
    int status = hvtest::WaitExit(client, std::chrono::seconds(180));
    kill(auditor, SIGCONT);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(audtest::Notes(), (std::vector<std::string>{"ready", "connect 1"}));
    std::string t = traces();
    EXPECT_NE(t.find("Failed to connect to auditor on 'testhost', (attempt 1)"), std::string::npos) << t;
    EXPECT_NE(t.find("Failed to connect to auditor on 'testhost', (attempt 2)"), std::string::npos);
    EXPECT_EQ(t.find("(attempt 3)"), std::string::npos);
    EXPECT_NE(t.find("Trying again. Sending another hello msg to Auditor..."), std::string::npos);
    size_t second = t.find("(attempt 2)");
    size_t connected = t.find("Connected to auditor on 'testhost'");
    EXPECT_NE(connected, std::string::npos);
    EXPECT_GT(connected, second);
    EXPECT_TRUE(waitHellos(3));
    EXPECT_EQ(hellos(), 3u);
}

TEST_F(AudConnect, SilentAuditorKeepsTheEarlierConnection) {
    int auditor = auditorPid();
    ASSERT_GT(auditor, 0);
    ASSERT_EQ(audtest::RunClient([auditor] {
                  Note("first " + std::to_string(::AudConnect("testhost")));
                  audtest::StopUnlocked(auditor);
                  Note("second " + std::to_string(::AudConnect("testhost")));
                  kill(auditor, SIGCONT);
                  /* still talking to the auditor of the first connect, which knows no such type */
                  Note("inform " + std::to_string(AudInformOnEvent("Job done", "Jobs")));
                  Note("no server " + std::to_string(::AudConnect(nullptr)));
                  return 0;
              }),
              0);
    kill(auditor, SIGCONT);
    EXPECT_EQ(audtest::Notes(), (std::vector<std::string>{"first 1", "second 0", "inform 6", "no server 0"}));
    std::string t = traces();
    EXPECT_NE(t.find("(attempt 3)"), std::string::npos);
    EXPECT_NE(t.find("Bad server name"), std::string::npos);
    EXPECT_TRUE(waitHellos(4));
    EXPECT_EQ(hellos(), 4u);
}

} // namespace
