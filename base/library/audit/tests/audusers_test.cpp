// Adding users at the stand-in auditor and looking them up at the real one (the stand-in
// plays only the look-up's faults): the texts of every failure, the auditor's own reason for
// a refusal, and the exclusive wait of the look-up, which keeps what arrives meanwhile for
// after the call, in its order.
#include "audtest.h"
#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "auditor/audlogon.h"
#include "auditor/audusers.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"

namespace {

using audtest::Note;

/* text - the call's error text, freed, or "-" for none */
std::string text(char*& error) {
    std::string t = error != nullptr ? error : "-";
    if (error != nullptr)
        MemFree(&error);
    return t;
}

/* said - "<what> <result> <error text>", the call made before its text is read */
std::string said(const std::string& what, int32_t result, char*& error);

ObjStringO* object(const char* text) {
    ObjStringO* o = nullptr;
    ObjStringCreate(&o, text);
    return o;
}

std::string said(const std::string& what, int32_t result, char*& error) {
    return what + " " + std::to_string(result) + " " + text(error);
}

class AudUsers : public audtest::AuditorMachine {};

TEST_F(AudUsers, AddAndLookUpWithTheirTexts) {
    std::string where = home();
    ASSERT_EQ(audtest::RunClient([where] {
                  ObjStringO* user = object("new user");
                  char* error = nullptr;
                  AudUserIdResponseO* who = nullptr;
                  {
                      int32_t r = AudAddNewUser(&error, user);
                      Note(said("add, no connection", r, error));
                  }
                  {
                      int32_t r = AudGetUser(&error, &who, user);
                      Note(said("get, no connection", r, error));
                  }
                  if (!::AudConnect("testhost"))
                      return 30;
                  {
                      int32_t r = AudAddNewUser(&error, user);
                      Note(said("add", r, error));
                  }
                  hvtest::SetStandinAuditorKnobs(where, "refuse 4005\nrefuse 4035\n");
                  {
                      int32_t r = AudAddNewUser(&error, user);
                      Note(said("add refused", r, error));
                  }
                  {
                      int32_t r = AudGetUser(&error, &who, user);
                      Note(said("get refused", r, error));
                  }
                  hvtest::SetStandinAuditorKnobs(where, "wrong-kind 4005\nwrong-kind 4035\n");
                  {
                      int32_t r = AudAddNewUser(&error, user);
                      Note(said("add wrong", r, error));
                  }
                  {
                      int32_t r = AudGetUser(&error, &who, user);
                      Note(said("get wrong", r, error));
                  }
                  Note("no error place " + std::to_string(AudGetUser(nullptr, nullptr, user)));
                  ObjRelease(&user);
                  return 0;
              }),
              0);
    EXPECT_EQ(audtest::Notes(), (std::vector<std::string>{
                                    "add, no connection 0 Not connected to an auditor",
                                    "get, no connection 0 Not connected to an auditor",
                                    "add 1 -",
                                    "add refused 0 refused by the stand-in auditor",
                                    "get refused 0 refused by the stand-in auditor",
                                    "add wrong 0 Invalid add user response from auditor",
                                    "get wrong 0 Invalid user id response from auditor",
                                    "no error place 0",
                                }));
    // The look-up carries the caller's object.
    std::vector<std::string> lookups = received(AUD_USER_ID_REQUEST_MSG);
    ASSERT_FALSE(lookups.empty());
    EXPECT_NE(lookups[0].find(" | user id | OBJ_STRING"), std::string::npos) << lookups[0];
    std::string t = traces();
    EXPECT_NE(t.find("Failed to add user - 'refused by the stand-in auditor'"), std::string::npos);
    EXPECT_NE(t.find("Failed to get user info from auditor: refused by the stand-in auditor"),
              std::string::npos);
    EXPECT_NE(t.find("Added user successfully"), std::string::npos);
}

class AudUsersReal : public audtest::RealAuditorMachine {};

TEST_F(AudUsersReal, LookUpOfALogonAndOfWhatIsNoLogon) {
    ASSERT_EQ(audtest::RunClient([] {
                  if (!::AudConnect("testhost"))
                      return 30;
                  void* cookie = nullptr;
                  if (!AudValidateLogon("operator", audtest::kSeedPassword, &cookie))
                      return 31;
                  char* error = nullptr;
                  AudUserIdResponseO* who = nullptr;
                  int32_t got = AudGetUser(&error, &who, cookie);
                  Note("get " + std::to_string(got) + " " + text(error) + " " +
                       (who != nullptr ? std::to_string(who->uid) + " " + who->account : "none"));
                  ObjRelease(&who);
                  ObjRelease(&cookie);
                  ObjStringO* stale = object("not a cookie");
                  {
                      int32_t r = AudGetUser(&error, &who, stale);
                      Note(said("get no logon", r, error));
                  }
                  ObjRelease(&stale);
                  return 0;
              }),
              0);
    EXPECT_EQ(audtest::Notes(), (std::vector<std::string>{"get 1 - 2 operator", "get no logon 0 "}));
    EXPECT_NE(traces().find("Cookie not found in global list"), std::string::npos);
}

/* What the client's handler of AUD_EVENT_RAISED_MSG saw. */
bool gReturned = false;
int gHandled = 0;

int32_t onRaised(MsgMessageO* message, void*) {
    auto* event = static_cast<AudEventRaisedO*>(message->body);
    Note("handled " + std::to_string(ObjCheckType(event, AUD_EVENT_RAISED_MAGIC) ? event->eventId : -1) +
         (gReturned ? " after the call" : " during the call"));
    gHandled++;
    return eMsgWaitResultHandled;
}

TEST_F(AudUsers, LateLookUpFailsAndWhatCameMeanwhileWaitsItsTurn) {
    knobs("delay 4035 25\nraise-before 4035 2\n");
    ASSERT_EQ(audtest::RunClient([] {
                  if (!::AudConnect("testhost"))
                      return 30;
                  MsgWaitAddHandler(AUD_EVENT_RAISED_MSG, onRaised, nullptr);
                  ObjStringO* cookie = object("cookie");
                  char* error = nullptr;
                  AudUserIdResponseO* who = nullptr;
                  {
                      int32_t r = AudGetUser(&error, &who, cookie);
                      Note(said("get", r, error));
                  }
                  gReturned = true;
                  audtest::RunLoopUntil([] { return gHandled == 2; }, 20);
                  ObjRelease(&cookie);
                  return 0;
              }),
              0);
    EXPECT_EQ(audtest::Notes(),
              (std::vector<std::string>{"get 0 Faied to get user id info from auditor",
                                        "handled 1 after the call", "handled 2 after the call"}));
    EXPECT_NE(traces().find("Failed to get user info from auditor"), std::string::npos);
}

} // namespace
