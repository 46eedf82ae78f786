// Logons validated by the real auditor over a seeded users.bin: accepted with the right
// password, refused with a wrong one, none, or an unknown account; a logon answer forged by
// another local process and waiting in the client's queue decides nothing; neither the
// password nor its stored form reaches a trace file.
#include "audtest.h"
#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/security.h"

namespace {

using audtest::Note;

const char* const kPassword = audtest::kSeedPassword;

std::string cookieText(void*& cookie) {
    std::string t = cookie != nullptr ? ObjNameFromObject(cookie) : "none";
    ObjRelease(&cookie);
    return t;
}

int32_t onLogonAnswer(MsgMessageO* message, void*) {
    auto* answer = static_cast<AudLogonResponseO*>(message->body);
    Note("other handler got 4008 from " +
         std::to_string(message->source != nullptr ? message->source->processId : -1) +
         (ObjCheckType(answer, AUD_LOGON_RESPONSE_MAGIC) && answer->success ? " saying yes" : " saying no"));
    return eMsgWaitResultHandled;
}

class AudLogon : public audtest::RealAuditorMachine {};

TEST_F(AudLogon, AcceptedRefusedAndNeverForged) {
    std::string where = home();
    /* Another local process answers the logon itself: its answer waits in the client's queue
     * when the wait for the auditor's begins. */
    int forger = audtest::StartForger(where, AUD_LOGON_RESPONSE_MSG, [] {
        AudLogonResponseO* forged = nullptr;
        ObjCreate(&forged, AudLogonResponseO, AUD_LOGON_RESPONSE_MAGIC, AUD_LOGON_RESPONSE_FORMAT,
                  MemGetDefaultPoolId());
        forged->success = 1;
        ObjStringO* cookie = nullptr;
        ObjStringCreate(&cookie, "forged cookie");
        forged->result = cookie;
        return static_cast<void*>(forged);
    });
    ASSERT_EQ(audtest::RunClient([where] {
                  void* cookie = nullptr;
                  Note("no connection " + std::to_string(AudValidateLogon("operator", kPassword, &cookie)));
                  if (!::AudConnect("testhost"))
                      return 30;
                  MsgWaitAddHandler(AUD_LOGON_RESPONSE_MSG, onLogonAnswer, nullptr);
                  int32_t ok = AudValidateLogon("OPERATOR", kPassword, &cookie);
                  Note("right password " + std::to_string(ok) + " " + cookieText(cookie));
                  Note("wrong password " + std::to_string(AudValidateLogon("operator", "not-it", &cookie)));
                  Note("no password " + std::to_string(AudValidateLogon("operator", nullptr, &cookie)));
                  Note("unknown account " + std::to_string(AudValidateLogon("nobody", kPassword, &cookie)));
                  Note("waiting " + std::to_string(MsgLocalAddress()->processId));
                  if (!hvtest::WaitFor([where] { return access((where + "/sent-4008").c_str(), F_OK) == 0; },
                                       std::chrono::seconds(60)))
                      return 31;
                  int32_t forged = AudValidateLogon("operator", "not-it", &cookie);
                  Note("forged " + std::to_string(forged) + " " + cookieText(cookie));
                  /* the stored form the logon carries, for the test to look for */
                  char* stored = nullptr;
                  SecurityEncryptPassword(&stored, kPassword, kPassword);
                  hvtest::WriteFile(where + "/stored-form", stored != nullptr ? stored : "");
                  MemFree(&stored);
                  return 0;
              }),
              0);
    EXPECT_EQ(hvtest::WaitExit(forger, std::chrono::seconds(60)), 0);
    std::vector<std::string> notes = audtest::Notes();
    ASSERT_EQ(notes.size(), 8u) << ::testing::PrintToString(notes);
    EXPECT_EQ(notes[0], "no connection 0");
    EXPECT_EQ(notes[1], "right password 1 AUD_COOKIE");
    EXPECT_EQ(notes[2], "wrong password 0");
    EXPECT_EQ(notes[3], "no password 0");
    EXPECT_EQ(notes[4], "unknown account 0");
    EXPECT_EQ(notes[5].rfind("waiting ", 0), 0u);
    EXPECT_EQ(notes[6].rfind("other handler got 4008 from ", 0), 0u) << notes[6];
    EXPECT_NE(notes[6].find(" saying yes"), std::string::npos) << notes[6];
    EXPECT_EQ(notes[7], "forged 0 none");

    // Neither the password nor its stored form is in any trace file of the run.
    std::string stored = hvtest::ReadFile(home() + "/stored-form");
    ASSERT_FALSE(stored.empty());
    ASSERT_NE(stored, kPassword);
    std::string traceDir = home() + "/trace";
    ASSERT_NE(traces().find("User 'OPERATOR' logged on successfully"), std::string::npos);
    for (const std::string& secret : {std::string(kPassword), stored}) {
        hvtest::RunResult grep = hvtest::RunProgram("/bin/grep", {"-rlF", "--", secret, traceDir});
        EXPECT_EQ(grep.status, 1) << "found in " << grep.out;
    }
}

} // namespace
