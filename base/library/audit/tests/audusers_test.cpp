// Adding users and looking them up: the texts of every failure, at a fake auditor for the
// answers the real one never gives (an addition accepted from a process without a logon, a
// look-up refused with a reason, answers of another kind); at the real auditor, an addition
// refused with its reason and a look-up; and, while the real auditor is stopped, the
// exclusive wait of the look-up, which keeps what arrives meanwhile for after the call, in
// its order.
#include <signal.h>

#include "audtest.h"
#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "auditor/audlogon.h"
#include "auditor/audusers.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"

namespace {

using audtest::Note;

// The notes and the trace check of AddAndLookUpWithTheirTexts spell this text out again, so a
// change here has to be made there too.
const char kRefusal[] = "refused by the fake auditor";

/* makes the answer of the type: accepted, refused with kRefusal, or of another kind */
void* userAnswer(int32_t type, int how) {
    // A string goes out under either message type, so the type number the client receives is the
    // expected one and only the kind of the body is wrong.
    if (how == 2)
        return audtest::WrongKind();
    // The answer keeps this pointer itself, so the reason is a pool copy and not the constant. It
    // stays null for an accepted answer.
    char* reason = how == 1 ? StrDuplicateIntoPool(kRefusal, MemGetDefaultPoolId()) : nullptr;
    if (type == AUD_ADD_USER_RESPONSE_MSG) {
        AudAddUserResponseO* r = nullptr;
        ObjCreate(&r, AudAddUserResponseO, AUD_ADD_USER_RESPONSE_MAGIC, AUD_ADD_USER_RESPONSE_FORMAT,
                  MemGetDefaultPoolId());
        r->success = how == 0;
        r->reason = reason;
        return r;
    }
    // No success flag is set for a look-up: a refusal shows only in the reason being there.
    AudUserIdResponseO* r = nullptr;
    ObjCreate(&r, AudUserIdResponseO, AUD_USER_ID_RESPONSE_MAGIC, AUD_USER_ID_RESPONSE_FORMAT,
              MemGetDefaultPoolId());
    r->reason = reason;
    return r;
}

/* The fake auditor of this program: the first addition is accepted, the second answered with
 * a string; the first look-up is refused (it records the kind of what it
 * carried, "carried <kind>"), the second answered with a string. */
struct FakeAuditorHook {
    // Runs while the program's globals are constructed, before main. When the process manager
    // starts this program in the role "auditor", it serves as the fake auditor and ends in _exit,
    // so no test runs in that process; in any other role the constructor returns and the tests run
    // as usual.
    FakeAuditorHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name != "auditor")
            return;
        _exit(audtest::RunFakeAuditor(
            role.id, {AUD_ADD_USER_REQUEST_MSG, AUD_USER_ID_REQUEST_MSG},
            [](MsgMessageO* request, int32_t* type, void** body) {
                // The counters last as long as the fake auditor's process, so the answer depends
                // on the order of the calls in the test. Additions get 0 (accepted), then 2 (a
                // string) from there on; look-ups start at 1 + 0 = 1 (refused), then 1 + 1 = 2 (a
                // string).
                static int additions = 0;
                static int lookups = 0;
                if (request->type == AUD_ADD_USER_REQUEST_MSG) {
                    *type = AUD_ADD_USER_RESPONSE_MSG;
                    *body = userAnswer(*type, additions++ == 0 ? 0 : 2);
                    return true;
                }
                auto* r = static_cast<AudUserIdRequestO*>(request->body);
                // RunFakeAuditor has already recorded the message type on a line of its own. The
                // word "carried" in front keeps this line apart from those, which received()
                // counts by their leading number.
                hvtest::AppendLine(audtest::FakeRecord(getenv("HVHOME")),
                                   std::string("carried ") +
                                       (ObjCheckType(r, AUD_USER_ID_REQUEST_MAGIC) && r->request != nullptr
                                            ? ObjNameFromObject(r->request)
                                            : "none"));
                *type = AUD_USER_ID_RESPONSE_MSG;
                *body = userAnswer(*type, 1 + lookups++);
                // True makes RunFakeAuditor send the body as the reply and then release it.
                return true;
            }));
    }
};
FakeAuditorHook gFakeAuditorHook;

/* text - the call's error text, freed, or "-" for none */
std::string text(char*& error) {
    // "-" stands for no text at all. A text that is there but has no characters gives nothing, so
    // the two cases stay distinct in a note.
    std::string t = error != nullptr ? error : "-";
    if (error != nullptr)
        MemFree(&error);
    return t;
}

/* said - "<what> <result> <error text>", the call made before its text is read */
std::string said(const std::string& what, int32_t result, char*& error);

// The caller owns the new object and gives it back with ObjRelease.
ObjStringO* object(const char* text) {
    ObjStringO* o = nullptr;
    ObjStringCreate(&o, text);
    return o;
}

// The error comes by reference, so its text is read here, after the call that filled it in, and is
// freed before the next call uses the same variable.
std::string said(const std::string& what, int32_t result, char*& error) {
    return what + " " + std::to_string(result) + " " + text(error);
}

// Each test gets a machine of its own and with it a new fake auditor, whose counters start at
// zero.
class AudUsers : public audtest::FakeAuditorMachine {};

TEST_F(AudUsers, AddAndLookUpWithTheirTexts) {
    std::string where = home();
    ASSERT_EQ(audtest::RunClient([where] {
                  // The two calls before AudConnect fail in the client and do not reach the fake
                  // auditor. The addition after connecting is therefore the first it counts and is
                  // accepted; moving or adding a connected call shifts the answers of those after
                  // it.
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
                  {
                      int32_t r = AudGetUser(&error, &who, user);
                      Note(said("get refused", r, error));
                  }
                  {
                      int32_t r = AudAddNewUser(&error, user);
                      Note(said("add wrong", r, error));
                  }
                  {
                      int32_t r = AudGetUser(&error, &who, user);
                      Note(said("get wrong", r, error));
                  }
                  // With no place for the error or the answer, only the result can be noted; the
                  // call has to return 0 without writing through either pointer.
                  Note("no error place " + std::to_string(AudGetUser(nullptr, nullptr, user)));
                  ObjRelease(&user);
                  return 0;
              }),
              0);
    EXPECT_EQ(audtest::Notes(), (std::vector<std::string>{
                                    "add, no connection 0 Not connected to an auditor",
                                    "get, no connection 0 Not connected to an auditor",
                                    "add 1 -",
                                    "get refused 0 refused by the fake auditor",
                                    "add wrong 0 Invalid add user response from auditor",
                                    "get wrong 0 Invalid user id response from auditor",
                                    "no error place 0",
                                }));
    // The look-up carries the caller's object.
    std::vector<std::string> lookups = hvtest::LinesStartingWith(audtest::FakeRecord(home()), "carried ");
    ASSERT_FALSE(lookups.empty());
    EXPECT_EQ(lookups[0], "carried OBJ_STRING");
    std::string t = traces();
    // The trace puts its own words before the reason, while the caller's error text is the reason
    // alone.
    EXPECT_NE(t.find("Failed to get user info from auditor: refused by the fake auditor"), std::string::npos);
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
                  // The call is a statement of its own because the operands of the + chain below
                  // have no fixed order: inside it, the text and the answer could be read before
                  // the call had set them.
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
    // The first note reads: result 1, no error text, uid 2, account operator. The second ends in a
    // blank because the error text is there but empty; the cause is found only in the trace.
    EXPECT_EQ(audtest::Notes(), (std::vector<std::string>{"get 1 - 2 operator", "get no logon 0 "}));
    EXPECT_NE(traces().find("Cookie not found in global list"), std::string::npos);
}

TEST_F(AudUsersReal, AnAdditionWithoutAnAdministratorsLogonIsRefusedWithTheAuditorsReason) {
    ASSERT_EQ(audtest::RunClient([] {
                  if (!::AudConnect("testhost"))
                      return 30;
                  // The client has not logged on, and the object is the same plain string that the
                  // fake auditor accepts, so the refusal comes from the auditor and not from a
                  // check in the client.
                  ObjStringO* user = object("new user");
                  char* error = nullptr;
                  int32_t r = AudAddNewUser(&error, user);
                  Note(said("add refused", r, error));
                  ObjRelease(&user);
                  return 0;
              }),
              0);
    EXPECT_EQ(audtest::Notes(),
              (std::vector<std::string>{
                  "add refused 0 Permission denied - 'Administer user accounts' privilege required"}));
    EXPECT_NE(traces().find("Failed to add user - 'Permission denied - 'Administer user accounts' privilege "
                            "required'"),
              std::string::npos)
        << traces();
}

/* What the client's handler of AUD_EVENT_RAISED_MSG saw. */
bool gReturned = false;
// This count and gReturned are used in the client's process alone; the test learns what happened
// through the notes.
int gHandled = 0;

// The handler tells the two moments apart by gReturned, which the client sets once AudGetUser is
// back. A body of another kind is noted as -1 and still counted, so the client's loop can end.
int32_t onRaised(MsgMessageO* message, void*) {
    auto* event = static_cast<AudEventRaisedO*>(message->body);
    Note("handled " + std::to_string(ObjCheckType(event, AUD_EVENT_RAISED_MAGIC) ? event->eventId : -1) +
         (gReturned ? " after the call" : " during the call"));
    gHandled++;
    return eMsgWaitResultHandled;
}

/* Starts a local process that, once the client has noted "waiting <id>", sends it the two
 * AUD_EVENT_RAISED_MSG of ids 1 and 2, in that order. Its pid; it exits 0 when both went. */
int startRaiser() {
    return hvtest::StartChild([] {
        if (!hvtest::WaitFor([] { return hvtest::NotedNumber(audtest::gNotes, "waiting ") > 0; },
                             std::chrono::seconds(90)))
            return 40;
        int client = hvtest::NotedNumber(audtest::gNotes, "waiting ");
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Event raiser", PROC_TAG_END))
            return 41;
        MsgAddressO* to = hvtest::LocalProcess(client);
        int sent = 0;
        for (int32_t id = 1; id <= 2; id++) {
            AudEventRaisedO* event = nullptr;
            ObjCreate(&event, AudEventRaisedO, AUD_EVENT_RAISED_MAGIC, AUD_EVENT_RAISED_FORMAT,
                      MemGetDefaultPoolId());
            event->name = StrDuplicateIntoPool("Job done", MemGetDefaultPoolId());
            event->eventClass = StrDuplicateIntoPool("Jobs", MemGetDefaultPoolId());
            event->eventId = id;
            // Adds 1 for each message that went: both give 2 and exit status 0, one failure gives
            // 1 and status 42.
            sent += MsgSendObject(to, AUD_EVENT_RAISED_MSG, event) ? 1 : 0;
            ObjRelease(&event);
        }
        ObjRelease(&to);
        ProcCleanup(0);
        return sent == 2 ? 0 : 42;
    });
}

TEST_F(AudUsersReal, LateLookUpFailsAndWhatCameMeanwhileWaitsItsTurn) {
    int auditor = auditorPid();
    // auditorPid gives -1 unless it finds exactly one auditor. The test must end here then, since
    // kill with -1 signals every process the user may signal.
    ASSERT_GT(auditor, 0);
    int raiser = startRaiser();
    ASSERT_EQ(audtest::RunClient([auditor] {
                  if (!::AudConnect("testhost"))
                      return 30;
                  // The auditor has to be stopped before the look-up, or it would answer in time.
                  // The "waiting" note must also come first, because the client is held in
                  // AudGetUser until its wait runs out, and the raiser sends nothing before it
                  // sees the note.
                  audtest::StopUnlocked(auditor);
                  Note("waiting " + std::to_string(MsgLocalAddress()->processId));
                  MsgWaitAddHandler(AUD_EVENT_RAISED_MSG, onRaised, nullptr);
                  ObjStringO* cookie = object("cookie");
                  char* error = nullptr;
                  AudUserIdResponseO* who = nullptr;
                  {
                      int32_t r = AudGetUser(&error, &who, cookie);
                      Note(said("get", r, error));
                  }
                  // Set before the loop below hands out the kept messages, or their handler would
                  // note them as "during the call".
                  gReturned = true;
                  kill(auditor, SIGCONT);
                  // Ends when both events are handled or after 20 seconds; in the second case the
                  // missing notes fail the comparison in the test.
                  audtest::RunLoopUntil([] { return gHandled == 2; }, 20);
                  ObjRelease(&cookie);
                  return 0;
              }),
              0);
    kill(auditor, SIGCONT);
    EXPECT_EQ(hvtest::WaitExit(raiser, std::chrono::seconds(60)), 0);
    std::vector<std::string> notes = audtest::Notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].rfind("waiting ", 0), 0u) << notes[0];
    // The process id in the first note differs from run to run, so that note is checked by its
    // beginning and removed before the exact comparison, which also proves that event 1 came
    // before event 2.
    notes.erase(notes.begin());
    EXPECT_EQ(notes, (std::vector<std::string>{"get 0 Faied to get user id info from auditor",
                                               "handled 1 after the call", "handled 2 after the call"}));
    EXPECT_NE(traces().find("Failed to get user info from auditor"), std::string::npos);
}

} // namespace
