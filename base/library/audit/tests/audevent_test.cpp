// Event operations: against the real auditor, the result of every request and raise in one
// table and what the raises and acknowledgements carry to it, an answer forged by another
// process while the auditor is stopped and the register that a stopped auditor never
// answers; against a fake auditor, the one fault the real one cannot give: answers of another
// kind (missing texts and no connection need neither). The static flag of an event
// description needs no machine.
#include <signal.h>

#include <chrono>
#include <functional>
#include <utility>

#include "audtest.h"
#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/context.h"
#include "coretest.h"
#include "core/list.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"

namespace {

using audtest::Note;

/* The fake auditor of this program: every event request is answered with a string; a raise
 * and an acknowledgement are answered with nothing. */
struct FakeAuditorHook {
    FakeAuditorHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name != "auditor")
            return;
        _exit(audtest::RunFakeAuditor(role.id,
                                      {AUD_REGISTER_EVENT_REQUEST_MSG, AUD_UNREGISTER_EVENT_REQUEST_MSG,
                                       AUD_INFORM_ON_EVENT_REQUEST_MSG, AUD_CANCEL_EVENT_INFORM_REQUEST_MSG,
                                       AUD_RAISE_EVENT_REQUEST_MSG, AUD_LAUNCH_ON_EVENT_REQUEST_MSG,
                                       AUD_CANCEL_EVENT_LAUNCH_REQUEST_MSG,
                                       AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST_MSG, AUD_PROCESSED_EVENT_MSG},
                                      [](MsgMessageO* request, int32_t* type, void** body) {
                                          if (request->type == AUD_RAISE_EVENT_REQUEST_MSG ||
                                              request->type == AUD_PROCESSED_EVENT_MSG)
                                              return false;
                                          *type = request->type + 1;
                                          *body = audtest::WrongKind();
                                          return true;
                                      }));
    }
};
FakeAuditorHook gFakeAuditorHook;

struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t expected;
};

std::vector<Case> withoutConnection() {
    return {
        {"register, no name", [] { return AudRegisterEventType(nullptr, 0, "Jobs", 0, "d", 0); }, 4},
        {"register, no description", [] { return AudRegisterEventType("E", 0, "Jobs", 0, nullptr, 0); }, 4},
        {"unregister, no class", [] { return AudUnRegisterEventType("E", nullptr); }, 4},
        {"inform, no name", [] { return AudInformOnEvent(nullptr, "Jobs"); }, 4},
        {"cancel inform, no class", [] { return AudCancelInformOnEvent("E", nullptr); }, 4},
        {"launch, no second text", [] { return AudLaunchOnEvent("E", "Jobs", "svc", nullptr); }, 4},
        {"cancel launch, no first text", [] { return AudCancelLaunchOnEvent("E", "Jobs", nullptr, "m"); }, 4},
        /* the fourth text is traced as the narrow string it is */
        {"check launch, no third text",
         [] { return AudCheckRegisteredForLaunch("E", "Jobs", nullptr, "host9"); }, 4},
        {"raise, no class", [] { return AudRaiseEventWithMsg("E", nullptr, "text"); }, 4},
        {"raise va, no name", [] { return AudRaiseEventVa(nullptr, "Jobs", 0, 0, nullptr, nullptr); }, 4},
        {"register", [] { return AudRegisterEventType("E", 0, "Jobs", 0, "d", 0); }, 2},
        {"unregister", [] { return AudUnRegisterEventType("E", "Jobs"); }, 2},
        {"inform", [] { return AudInformOnEvent("E", "Jobs"); }, 2},
        {"cancel inform", [] { return AudCancelInformOnEvent("E", "Jobs"); }, 2},
        {"launch", [] { return AudLaunchOnEvent("E", "Jobs", "svc", "m"); }, 2},
        {"cancel launch", [] { return AudCancelLaunchOnEvent("E", "Jobs", "svc", "m"); }, 2},
        {"check launch", [] { return AudCheckRegisteredForLaunch("E", "Jobs", "svc", "m"); }, 2},
        {"raise with msg", [] { return AudRaiseEventWithMsg("E", "Jobs", "text"); }, 2},
        {"raise with file", [] { return AudRaiseEventWithFile("E", "Jobs", "/tmp/f"); }, 2},
        {"raise with msg and file", [] { return AudRaiseEventWithMsgAndFile("E", "Jobs", "/tmp/f", "t"); },
         2},
        {"raise inform",
         [] { return AudRaiseInformEventWithMsgAndFile("E", "Jobs", "/tmp/f", "t", nullptr); }, 2},
    };
}

/* The real auditor's answers, in this order (the type exists from the first register on). */
std::vector<Case> connected() {
    return {
        {"register", [] { return AudRegisterEventType("Job done", 1, "Jobs", 2, "A job ended", 3); }, 1},
        {"register, other case", [] { return AudRegisterEventType("JOB DONE", 0, "jobs", 0, "again", 0); },
         3},
        {"inform, unknown type", [] { return AudInformOnEvent("Never", "Jobs"); }, 6},
        {"inform", [] { return AudInformOnEvent("Job done", "Jobs"); }, 1},
        {"cancel inform", [] { return AudCancelInformOnEvent("Job done", "Jobs"); }, 1},
        {"cancel inform again", [] { return AudCancelInformOnEvent("Job done", "Jobs"); }, 8},
        {"cancel inform, no entry", [] { return AudCancelInformOnEvent("Never", "Jobs"); }, 6},
        {"launch", [] { return AudLaunchOnEvent("Job done", "Jobs", "Reporter", "testhost"); }, 1},
        {"check launch (fifth field)",
         [] { return AudCheckRegisteredForLaunch("Job done", "Jobs", "Reporter", "testhost"); }, 10},
        {"cancel launch", [] { return AudCancelLaunchOnEvent("Job done", "Jobs", "Reporter", "testhost"); },
         1},
        {"check launch after cancel",
         [] { return AudCheckRegisteredForLaunch("Job done", "Jobs", "Reporter", "testhost"); }, 9},
        {"unregister", [] { return AudUnRegisterEventType("Job done", "Jobs"); }, 1},
        {"unregister again", [] { return AudUnRegisterEventType("Job done", "Jobs"); }, 0},
        {"register to hear",
         [] { return AudRegisterEventType("Disk full", 0, "Media", 0, "A disk filled", 0); }, 1},
        {"inform to hear", [] { return AudInformOnEvent("Disk full", "Media"); }, 1},
        {"raise with msg", [] { return AudRaiseEventWithMsg("Disk full", "Media", "only 1% left"); }, 1},
        {"raise with file", [] { return AudRaiseEventWithFile("Disk full", "Media", "/var/log/df"); }, 1},
        {"raise with msg and file",
         [] { return AudRaiseEventWithMsgAndFile("Disk full", "Media", "/var/log/df", "only 1% left"); }, 1},
        {"raise inform",
         [] {
             ObjIntegerO* context = nullptr;
             ObjIntegerCreate(&context, 5);
             int32_t r =
                 AudRaiseInformEventWithMsgAndFile("Disk full", "Media", "/var/log/df", "low", context);
             ObjRelease(&context);
             return r;
         },
         1},
        {"raise va, nothing attached",
         [] { return AudRaiseEventVa("Disk full", "Media", 0, 0, nullptr, nullptr); }, 1},
    };
}

/* heard - what the informed client was sent for each raise: "ack <a> | KIND:text, ..." */
std::string heard(MsgMessageO* message) {
    auto* raised = message != nullptr ? static_cast<AudEventRaisedO*>(message->body) : nullptr;
    if (!ObjCheckType(raised, AUD_EVENT_RAISED_MAGIC))
        return "nothing";
    std::string said = "ack " + std::to_string(raised->acknowledge) + " |";
    auto* objects = static_cast<ListO*>(raised->objects);
    if (!ObjCheckType(objects, LIST_MAGIC))
        return said + " none";
    for (ListNodeO* node = objects->first; node != nullptr; node = node->next) {
        auto* object = static_cast<AudEventMsgO*>(node->item);
        said += std::string(node == objects->first ? " " : ", ") +
                (ObjCheckType(object, AUD_EVENT_MSG_MAGIC) ? "AUD_EVENT_MSG:" : "AUD_EVENT_FILE:") +
                object->text;
    }
    return said;
}

/* The answers of another kind: the exchange counts as failed. */

std::vector<Case> wrongAnswers() {
    return {
        {"register, wrong kind", [] { return AudRegisterEventType("E", 0, "Jobs", 0, "d", 0); }, 0},
        {"unregister, wrong kind", [] { return AudUnRegisterEventType("E", "Jobs"); }, 0},
        {"inform, wrong kind", [] { return AudInformOnEvent("E", "Jobs"); }, 0},
        {"cancel inform, wrong kind", [] { return AudCancelInformOnEvent("E", "Jobs"); }, 0},
        {"launch, wrong kind", [] { return AudLaunchOnEvent("E", "Jobs", "svc", "m"); }, 0},
        {"cancel launch, wrong kind", [] { return AudCancelLaunchOnEvent("E", "Jobs", "svc", "m"); }, 0},
        {"check launch, wrong kind", [] { return AudCheckRegisteredForLaunch("E", "Jobs", "svc", "m"); }, 0},
    };
}

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        Note(std::string(c.what) + " = " + std::to_string(c.call()));
}

std::vector<std::string> expectedNotes(std::initializer_list<std::vector<Case>> groups) {
    std::vector<std::string> lines;
    for (const auto& group : groups)
        for (const Case& c : group)
            lines.push_back(std::string(c.what) + " = " + std::to_string(c.expected));
    return lines;
}

class AudEvent : public audtest::FakeAuditorMachine {};
class AudEventReal : public audtest::RealAuditorMachine {};

TEST_F(AudEvent, ResultOfEveryOperation) {
    ASSERT_EQ(audtest::RunClient([] {
                  runCases(withoutConnection());
                  if (!::AudConnect("testhost"))
                      return 30;
                  runCases(wrongAnswers());
                  return 0;
              }),
              0);
    std::vector<std::string> notes = audtest::Notes();
    EXPECT_EQ(notes, expectedNotes({withoutConnection(), wrongAnswers()}));
    // Only the connected calls reached the auditor.
    EXPECT_EQ(received(AUD_REGISTER_EVENT_REQUEST_MSG), 1u);
    EXPECT_EQ(received(AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST_MSG), 1u);
    EXPECT_EQ(received(AUD_RAISE_EVENT_REQUEST_MSG), 0u);

    std::string t = traces();
    for (const char* line : {"AudCheckRegisteredForLaunch bad params ('E', 'Jobs', '(null)', 'host9')",
                             "AudRaiseEventVa bad params ('(null)', 'Jobs' ...)",
                             "Cannot check if process registered for launch - not connected to an Auditor",
                             "Cannot raise event 'E' - not connected to an Auditor",
                             "Bad/NULL response object attached to register event response msg",
                             "Failed to interchange unregsitration messages",
                             "Failed to check if process registered for launch"})
        EXPECT_NE(t.find(line), std::string::npos) << line;
}

TEST_F(AudEventReal, ResultOfEveryOperationAndWhatTheRaisesCarry) {
    ASSERT_EQ(audtest::RunClient([] {
                  if (!::AudConnect("testhost"))
                      return 30;
                  runCases(connected());
                  /* the client informed itself: each raise comes back with what it carried */
                  for (int k = 0; k < 5; ++k) {
                      MsgMessageO* message =
                          hvtest::AwaitMessage(AUD_EVENT_RAISED_MSG, std::chrono::seconds(30));
                      Note("heard " + heard(message));
                      if (message != nullptr && static_cast<AudEventRaisedO*>(message->body)->acknowledge)
                          Note("acknowledge " + std::to_string(AudAcknowledgeEvent(message->body)));
                      ObjRelease(&message);
                  }
                  MsgMessageO* over =
                      hvtest::AwaitMessage(AUD_EVENT_PROCESSING_OVER_MSG, std::chrono::seconds(30));
                  Note(over != nullptr ? "processing over" : "no processing over");
                  ObjRelease(&over);
                  return 0;
              }),
              0);
    std::vector<std::string> expected = expectedNotes({connected()});
    for (const char* line :
         {"heard ack 0 | AUD_EVENT_MSG:only 1% left", "heard ack 0 | AUD_EVENT_FILE:/var/log/df",
          "heard ack 0 | AUD_EVENT_MSG:only 1% left, AUD_EVENT_FILE:/var/log/df",
          "heard ack 1 | AUD_EVENT_MSG:low, AUD_EVENT_FILE:/var/log/df", "acknowledge 1",
          "heard ack 0 | none", "processing over"})
        expected.push_back(line);
    EXPECT_EQ(audtest::Notes(), expected);
}

TEST_F(AudEventReal, AcknowledgesOnlyWhatTheAuditorAskedFor) {
    auto raised = [](int32_t ack, int32_t id) {
        AudEventRaisedO* event = nullptr;
        ObjCreate(&event, AudEventRaisedO, AUD_EVENT_RAISED_MAGIC, AUD_EVENT_RAISED_FORMAT,
                  MemGetDefaultPoolId());
        event->name = StrDuplicateIntoPool("Job done", MemGetDefaultPoolId());
        event->eventClass = StrDuplicateIntoPool("Jobs", MemGetDefaultPoolId());
        event->acknowledge = ack;
        event->eventId = id;
        return event;
    };
    ASSERT_EQ(audtest::RunClient([&] {
                  AudEventRaisedO* plain = raised(0, 0);
                  AudEventRaisedO* asked = raised(1, 77);
                  ObjStringO* other = nullptr;
                  ObjStringCreate(&other, "not an event");
                  Note("not an event " + std::to_string(AudAcknowledgeEvent(other)));
                  Note("asked, no connection " + std::to_string(AudAcknowledgeEvent(asked)));
                  if (!::AudConnect("testhost"))
                      return 30;
                  Note("not asked " + std::to_string(AudAcknowledgeEvent(plain)));
                  Note("asked " + std::to_string(AudAcknowledgeEvent(asked)));
                  /* a request behind the acknowledgements: once answered, they have arrived
                   * (the auditor knows no such type) */
                  Note("inform " + std::to_string(AudInformOnEvent("Job done", "Jobs")));
                  ObjRelease(&plain);
                  ObjRelease(&asked);
                  ObjRelease(&other);
                  return 0;
              }),
              0);
    EXPECT_EQ(audtest::Notes(), (std::vector<std::string>{"not an event 4", "asked, no connection 2",
                                                          "not asked 1", "asked 1", "inform 6"}));
    std::string t = traces();
    // The auditor got the one acknowledgement, with its id.
    EXPECT_EQ(audtest::Count(t, "Event processor which completed was id "), 1u) << t;
    EXPECT_NE(t.find("Event processor which completed was id '77'"), std::string::npos);
    EXPECT_NE(t.find("Sending event acknowledge message with id 77"), std::string::npos);
    EXPECT_NE(t.find("Wont acknowledge event 'Job done' of class 'Jobs' - Auditor has not requested ack"),
              std::string::npos);
}

/* an event answer of the kind with the result, as any process could send it */
void* forgedAnswer(uint32_t magic, int32_t result) {
    AudEventResponseO* r = nullptr;
    ObjCreate(&r, AudEventResponseO, magic, AUD_REGISTER_EVENT_RESPONSE_FORMAT, MemGetDefaultPoolId());
    r->name = StrDuplicateIntoPool("Job done", MemGetDefaultPoolId());
    r->eventClass = StrDuplicateIntoPool("Jobs", MemGetDefaultPoolId());
    r->result = result;
    return r;
}

// The same answer type from another local process, while the auditor is stopped, is not
// the answer: the result is the auditor's once it resumes, and the forged one goes to the
// caller's own handler.
TEST_F(AudEventReal, AnswersCountOnlyFromTheConnectedAuditor) {
    std::string where = home();
    int auditor = auditorPid();
    ASSERT_GT(auditor, 0);
    int forger = audtest::StartForger(
        where, AUD_INFORM_ON_EVENT_RESPONSE_MSG,
        [] { return forgedAnswer(AUD_INFORM_ON_EVENT_RESPONSE_MAGIC, 99); }, auditor);
    ASSERT_EQ(audtest::RunClient([auditor] {
                  if (!::AudConnect("testhost"))
                      return 30;
                  /* the auditor knows the type, and answers 1 to the inform */
                  if (AudRegisterEventType("Job done", 0, "Jobs", 0, "A job ended", 0) != 1)
                      return 31;
                  audtest::StopUnlocked(auditor);
                  MsgWaitAddHandler(AUD_INFORM_ON_EVENT_RESPONSE_MSG, audtest::NoteOtherAnswer, nullptr);
                  Note("waiting " + std::to_string(MsgLocalAddress()->processId));
                  int32_t inform = AudInformOnEvent("Job done", "Jobs");
                  Note("inform " + std::to_string(inform));
                  return 0;
              }),
              0);
    EXPECT_EQ(hvtest::WaitExit(forger, std::chrono::seconds(60)), 0);
    kill(auditor, SIGCONT);
    std::vector<std::string> notes = audtest::Notes();
    ASSERT_EQ(notes.size(), 3u) << ::testing::PrintToString(notes);
    EXPECT_EQ(notes[1].rfind("other handler got 4042 from ", 0), 0u) << notes[1];
    EXPECT_NE(notes[1], "other handler got 4042 from 8");
    EXPECT_EQ(notes[2], "inform 1");
}

TEST_F(AudEventReal, UnansweredRegisterGivesFiveAfterThirtySeconds) {
    int auditor = auditorPid();
    ASSERT_GT(auditor, 0);
    ASSERT_EQ(audtest::RunClient([auditor] {
                  if (!::AudConnect("testhost"))
                      return 30;
                  audtest::StopUnlocked(auditor);
                  auto start = std::chrono::steady_clock::now();
                  int32_t result = AudRegisterEventType("Job done", 0, "Jobs", 0, "A job ended", 0);
                  kill(auditor, SIGCONT);
                  auto waited = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::steady_clock::now() - start);
                  Note("register " + std::to_string(result));
                  Note(waited.count() >= 29 ? "waited the time-out" : "came back early");
                  return 0;
              }),
              0);
    kill(auditor, SIGCONT);
    EXPECT_EQ(audtest::Notes(), (std::vector<std::string>{"register 5", "waited the time-out"}));
    EXPECT_NE(traces().find("Failed to get register event reply msg from Auditor"), std::string::npos);
}

class AudEventInfo : public hvtest::CoreTest {
protected:
    AudEventInfo() { checkBlocks_ = false; } // the kinds' templates are made on first use and kept
};

TEST_F(AudEventInfo, StaticFlagIsAnExtensionItem) {
    AudEventInfoO* info = nullptr;
    ASSERT_TRUE(
        ObjCreate(&info, AudEventInfoO, AUD_EVENT_INFO_MAGIC, AUD_EVENT_INFO_FORMAT, MemGetDefaultPoolId()));
    EXPECT_EQ(AudEventInfoGetIsStatic(info), 0);
    // Another item of the extension list is left alone by both.
    ObjIntegerO* other = nullptr;
    ObjIntegerCreate(&other, 3);
    ListSetExtensionItem(reinterpret_cast<ListO**>(&info->extensions), other);
    AudEventInfoSetIsStatic(info, 1);
    EXPECT_EQ(AudEventInfoGetIsStatic(info), 1);
    AudEventInfoSetIsStatic(info, 1);
    int32_t count = 0;
    ListGetItemCount(static_cast<ListO*>(info->extensions), &count);
    EXPECT_EQ(count, 2) << "set twice, held once";
    AudEventInfoSetIsStatic(info, 2);
    EXPECT_EQ(AudEventInfoGetIsStatic(info), 0);
    ListGetItemCount(static_cast<ListO*>(info->extensions), &count);
    EXPECT_EQ(count, 1);
    // A flag item that says false does not make the event static.
    AudStaticEventFlagO* no = nullptr;
    ObjCreate(&no, AudStaticEventFlagO, AUD_STATIC_EVENT_FLAG_MAGIC, AUD_STATIC_EVENT_FLAG_FORMAT,
              MemGetDefaultPoolId());
    ListSetExtensionItem(reinterpret_cast<ListO**>(&info->extensions), no);
    EXPECT_EQ(AudEventInfoGetIsStatic(info), 0);
    EXPECT_EQ(AudEventInfoGetIsStatic(other), 0) << "not an event description";
    ObjRelease(&no);
    ObjRelease(&other);
    ObjRelease(&info);
}

} // namespace
