// Connecting to the stand-in auditor: the hello answered only on the third try, and a
// silent auditor that leaves the earlier connection in use.
#include "audtest.h"
#include "auditor/audconnect.h"
#include "auditor/audevent.h"

namespace {

using audtest::Note;

class AudConnect : public audtest::AuditorMachine {};

TEST_F(AudConnect, AnsweredOnTheThirdHello) {
    knobs("ignore-hellos 2\n");
    ASSERT_EQ(audtest::RunClient([] {
                  Note("connect " + std::to_string(::AudConnect("testhost")));
                  return 0;
              }),
              0);
    EXPECT_EQ(audtest::Notes(), std::vector<std::string>{"connect 1"});
    std::string t = traces();
    EXPECT_NE(t.find("Failed to connect to auditor on 'testhost', (attempt 1)"), std::string::npos) << t;
    EXPECT_NE(t.find("Failed to connect to auditor on 'testhost', (attempt 2)"), std::string::npos);
    EXPECT_EQ(t.find("(attempt 3)"), std::string::npos);
    EXPECT_NE(t.find("Trying again. Sending another hello msg to Auditor..."), std::string::npos);
    size_t second = t.find("(attempt 2)");
    size_t connected = t.find("Connected to auditor on 'testhost'");
    EXPECT_NE(connected, std::string::npos);
    EXPECT_GT(connected, second);
    EXPECT_EQ(received(AUD_HELLO_MSG).size(), 3u);
}

TEST_F(AudConnect, SilentAuditorKeepsTheEarlierConnection) {
    knobs("result 4041 9\n");
    std::string knobFile = home();
    ASSERT_EQ(audtest::RunClient([knobFile] {
                  Note("first " + std::to_string(::AudConnect("testhost")));
                  hvtest::SetStandinAuditorKnobs(knobFile, "result 4041 9\nignore-hellos 1000\n");
                  Note("second " + std::to_string(::AudConnect("testhost")));
                  /* still talking to the auditor of the first connect */
                  Note("inform " + std::to_string(AudInformOnEvent("Job done", "Jobs")));
                  Note("no server " + std::to_string(::AudConnect(nullptr)));
                  return 0;
              }),
              0);
    EXPECT_EQ(audtest::Notes(), (std::vector<std::string>{"first 1", "second 0", "inform 9", "no server 0"}));
    std::string t = traces();
    EXPECT_NE(t.find("(attempt 3)"), std::string::npos);
    EXPECT_NE(t.find("Bad server name"), std::string::npos);
    EXPECT_EQ(received(AUD_HELLO_MSG).size(), 4u);
    EXPECT_EQ(received(AUD_INFORM_ON_EVENT_REQUEST_MSG).size(), 1u);
}

} // namespace
