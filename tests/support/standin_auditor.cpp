/*
 * NAME
 *      standin_auditor - the stand-in auditor: answers the auditor client's requests as its
 *      knobs say and records every message it receives
 *
 * DESCRIPTION
 *      One handler per message type of the auditor client, all through one routine that
 *      records the message, reads the knobs, and answers (or not) after the delay or hold.
 *      The record is written before any answer, so a test that has its answer knows the
 *      line is there. A logon's password field is compared here and never written out.
 */
#include "standin_auditor.h"

#include <string.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "auditor/audevent.h"
#include "auditor/audlogon.h"
#include "auditor/audusers.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace hvtest {

namespace {

// Set once in RunStandinAuditor, before the handlers are registered; the knobs, record and release
// file paths are all built from it.
std::string gHome;
// Counts the hellos that reach answerOf over the life of the process. One kept back by the
// "silent" knob is not counted.
int gHellos = 0;

std::string knobsFile() {
    return gHome + "/standin-auditor.knobs";
}
std::string recordFile() {
    return gHome + "/standin-auditor.rec";
}

/* The knobs as read now: keyword -> its words after the keyword, one entry per line. */
struct Knobs {
    // A multimap, because one keyword may stand on several lines, one for each message type. Lines
    // with equal keywords keep their order in the file.
    std::multimap<std::string, std::vector<std::string>> lines;

    static Knobs Read() {
        Knobs knobs;
        std::istringstream in(ReadFile(knobsFile()));
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string keyword;
            if (!(words >> keyword))
                continue;
            std::vector<std::string> rest;
            for (std::string w; words >> w;)
                rest.push_back(w);
            // A keyword standing alone is kept with no words. The lookups by type skip such a line
            // and text gives an empty result for it, so a knob needs at least one word to have an
            // effect.
            knobs.lines.emplace(keyword, rest);
        }
        return knobs;
    }
    /* the words of the first line of the keyword whose first word is the type */
    const std::vector<std::string>* forType(const std::string& keyword, int32_t type) const {
        // The type is compared as text, so it must be written in plain decimal without leading
        // zeros.
        auto range = lines.equal_range(keyword);
        for (auto it = range.first; it != range.second; ++it)
            if (!it->second.empty() && it->second[0] == std::to_string(type))
                return &it->second;
        return nullptr;
    }
    bool has(const std::string& keyword, int32_t type) const { return forType(keyword, type) != nullptr; }
    // The number is the second word after the keyword: "delay 1200 3" gives 3 for type 1200. A
    // line with the type alone gives the default, while a word that is not a number gives 0.
    int number(const std::string& keyword, int32_t type, int dflt) const {
        const std::vector<std::string>* words = forType(keyword, type);
        return words != nullptr && words->size() > 1 ? atoi((*words)[1].c_str()) : dflt;
    }
    std::string text(const std::string& keyword) const {
        auto it = lines.find(keyword);
        return it != lines.end() && !it->second.empty() ? it->second[0] : "";
    }
    // For knobs that belong to no message type, so the first word is the value itself, as in
    // "ignore-hellos 2".
    int value(const std::string& keyword, int dflt) const {
        std::string t = text(keyword);
        return t.empty() ? dflt : atoi(t.c_str());
    }
};

std::string orNone(const char* text) {
    return text != nullptr ? text : "(none)";
}

std::string kindOf(const void* object) {
    return object != nullptr ? ObjNameFromObject(object) : "none";
}

// Gives the kinds of the attached objects, separated by commas, with the text added after a colon
// for event messages and files. Something that is not a list gives "none", whereas an empty list
// gives an empty text.
std::string attachedText(void* objects) {
    auto* list = static_cast<ListO*>(objects);
    if (!ObjCheckType(list, LIST_MAGIC))
        return "none";
    std::string text;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        if (!text.empty())
            text += ", ";
        text += kindOf(node->item);
        // Both kinds are read through AudEventMsgO, which relies on the text lying at the same
        // place in each.
        if (ObjCheckType(node->item, AUD_EVENT_MSG_MAGIC) || ObjCheckType(node->item, AUD_EVENT_FILE_MAGIC))
            text += ":" + orNone(static_cast<AudEventMsgO*>(node->item)->text);
    }
    return text;
}

// The request carries the password in encrypted form, so the expected one is encrypted the same
// way, with itself as the second argument, and the two results are compared. A missing password,
// or no "password" knob, counts as no match.
bool passwordMatches(const AudLogonRequestO* request, const std::string& expected) {
    if (request->password == nullptr || expected.empty())
        return false;
    char* stored = nullptr;
    if (!SecurityEncryptPassword(&stored, expected.c_str(), expected.c_str()) || stored == nullptr)
        return false;
    bool same = strcmp(stored, request->password) == 0;
    MemFree(&stored);
    return same;
}

/* describe - the body's fields as the record shows them */
std::string describe(MsgMessageO* message, const Knobs& knobs) {
    void* body = message->body;
    // The texts made here are what tests compare with, so a change of wording or order changes
    // their expectations. Where a body's kind is checked and does not fit, the kind's name is
    // recorded in place of the fields.
    switch (message->type) {
    case AUD_HELLO_MSG:
        return "hello";
    case AUD_ADD_USER_REQUEST_MSG:
        return "add user | " + kindOf(body);
    case AUD_LOGON_REQUEST_MSG: {
        auto* r = static_cast<AudLogonRequestO*>(body);
        if (!ObjCheckType(r, AUD_LOGON_REQUEST_MAGIC))
            return "logon | " + kindOf(body);
        // Gives for example "logon | anna | password matches". A request without a password is
        // told apart from one with a wrong password.
        return "logon | " + orNone(r->account) + " | password " +
               (r->password == nullptr                       ? "none"
                : passwordMatches(r, knobs.text("password")) ? "matches"
                                                             : "differs");
    }
    case AUD_USER_ID_REQUEST_MSG: {
        auto* r = static_cast<AudUserIdRequestO*>(body);
        return "user id | " +
               (ObjCheckType(r, AUD_USER_ID_REQUEST_MAGIC) ? kindOf(r->request) : kindOf(body));
    }
    case AUD_REGISTER_EVENT_REQUEST_MSG: {
        auto* r = static_cast<AudRegisterEventRequestO*>(body);
        if (!ObjCheckType(r, AUD_REGISTER_EVENT_REQUEST_MAGIC))
            return kindOf(body);
        return orNone(r->name) + " | " + orNone(r->eventClass) + " | " + orNone(r->description) + " | " +
               std::to_string(r->nameValue) + " " + std::to_string(r->classValue) + " " +
               std::to_string(r->descriptionValue);
    }
    // These three requests share one body layout, as do the three launch requests below with their
    // two further texts.
    case AUD_UNREGISTER_EVENT_REQUEST_MSG:
    case AUD_INFORM_ON_EVENT_REQUEST_MSG:
    case AUD_CANCEL_EVENT_INFORM_REQUEST_MSG: {
        auto* r = static_cast<AudEventRequestO*>(body);
        return body != nullptr ? orNone(r->name) + " | " + orNone(r->eventClass) : "none";
    }
    case AUD_LAUNCH_ON_EVENT_REQUEST_MSG:
    case AUD_CANCEL_EVENT_LAUNCH_REQUEST_MSG:
    case AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST_MSG: {
        auto* r = static_cast<AudLaunchRequestO*>(body);
        return body != nullptr ? orNone(r->name) + " | " + orNone(r->eventClass) + " | " + orNone(r->text1) +
                                     " | " + orNone(r->text2)
                               : "none";
    }
    case AUD_RAISE_EVENT_REQUEST_MSG: {
        auto* r = static_cast<AudRaiseEventRequestO*>(body);
        if (!ObjCheckType(r, AUD_RAISE_EVENT_REQUEST_MAGIC))
            return kindOf(body);
        // The context is shown only by its kind, but the attached objects also by their texts.
        return orNone(r->name) + " | " + orNone(r->eventClass) + " | flag " + std::to_string(r->flag) +
               " | " + kindOf(r->context) + " | " + attachedText(r->attached);
    }
    case AUD_PROCESSED_EVENT_MSG: {
        auto* r = static_cast<AudProcessedEventO*>(body);
        return ObjCheckType(r, AUD_PROCESSED_EVENT_MAGIC) ? "id " + std::to_string(r->eventId) : kindOf(body);
    }
    default:
        return kindOf(body);
    }
}

void record(MsgMessageO* message, const Knobs& knobs) {
    const MsgAddressO* from = message->source;
    std::string source =
        from != nullptr ? orNone(from->machineName) + ":" + std::to_string(from->processId) : "?";
    // The line begins with the type and " from ", which StandinAuditorReceived uses to select the
    // records of one type.
    AppendLine(recordFile(),
               std::to_string(message->type) + " from " + source + " | " + describe(message, knobs));
}

/* pause - the wait loop runs, in steps of a tenth of a second, until the release file
 * exists (when one is named) or the seconds are over */
void pause(int seconds, const std::string& releaseFile) {
    // Ten steps make a second, so 60 seconds are 600 steps and a new release file is noticed
    // within about a tenth of a second. As the wait loop keeps running, other requests can be
    // handled during a pause, and a later one may be answered before the one held here.
    for (int step = 0; step < seconds * 10; step++) {
        if (!releaseFile.empty() && access(releaseFile.c_str(), F_OK) == 0)
            return;
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 0, 100);
        MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
        ObjRelease(&limit);
    }
}

// The events go out as replies to the request itself, numbered from 1, so a test can tell their
// order. If an event cannot be created, the remaining ones are not sent.
void raiseTo(MsgMessageO* message, int count) {
    for (int k = 1; k <= count; k++) {
        AudEventRaisedO* event = nullptr;
        if (!ObjCreate(&event, AudEventRaisedO, AUD_EVENT_RAISED_MAGIC, AUD_EVENT_RAISED_FORMAT,
                       MemGetDefaultPoolId()))
            return;
        event->name =
            StrDuplicateIntoPool(("stand-in event " + std::to_string(k)).c_str(), MemGetDefaultPoolId());
        event->eventClass = StrDuplicateIntoPool("stand-in", MemGetDefaultPoolId());
        event->eventId = k;
        MsgSendReply(message, AUD_EVENT_RAISED_MSG, event);
        // Each event is released after its own send, so nothing is carried over to the next round.
        ObjRelease(&event);
    }
}

// The magic and format are not derived from T, so the caller must pass those whose layout is that
// of T.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, MemGetDefaultPoolId());
    return object;
}

// An answer gets its own copy of each text, since answer and request are released separately. A
// null stays null.
char* copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

const char kRefusal[] = "refused by the stand-in auditor";

/* answerOf - the answer's type and a new body for the request, or false for none */
bool answerOf(MsgMessageO* message, const Knobs& knobs, int32_t* type, void** body) {
    // The body is the caller's to release. A false result means that nothing is sent as the
    // answer, though onRequest may still raise events.
    int32_t t = message->type;
    bool refuse = knobs.has("refuse", t);
    // Without a knob the result is 1. It is used by the event and launch answers, while "refuse"
    // acts on the add user and user id answers.
    int32_t result = knobs.number("result", t, 1);
    *body = nullptr;
    switch (t) {
    case AUD_HELLO_MSG:
        *type = AUD_HELLO_MSG;
        // With "ignore-hellos 2" the first and second hello stay unanswered and the third is
        // answered. The count goes up even when the hello is ignored. The answer has no body.
        return ++gHellos > knobs.value("ignore-hellos", 0);
    case AUD_ADD_USER_REQUEST_MSG: {
        auto* r = make<AudAddUserResponseO>(AUD_ADD_USER_RESPONSE_MAGIC, AUD_ADD_USER_RESPONSE_FORMAT);
        // The reason is filled in only for a refusal.
        r->success = !refuse;
        r->reason = refuse ? copy(kRefusal) : nullptr;
        *type = AUD_ADD_USER_RESPONSE_MSG;
        *body = r;
        return true;
    }
    case AUD_LOGON_REQUEST_MSG:
        /* Logons are the real auditor's: recorded, never answered. */
        return false;
    case AUD_USER_ID_REQUEST_MSG: {
        /* User ids are the real auditor's; only the faults it cannot be made to give (a
         * refusal of every request, an answer of the wrong kind) are still played here. */
        if (!refuse && !knobs.has("wrong-kind", t))
            return false;
        auto* r = make<AudUserIdResponseO>(AUD_USER_ID_RESPONSE_MAGIC, AUD_USER_ID_RESPONSE_FORMAT);
        // Without a refusal this point is reached only under "wrong-kind", and onRequest then
        // replaces the body. The uid 1234 and the account therefore do not reach the client; a
        // refusal does, unless "wrong-kind" is set too.
        r->success = !refuse;
        r->reason = refuse ? copy(kRefusal) : nullptr;
        r->uid = refuse ? 0 : 1234;
        r->account = refuse ? nullptr : copy("stand-in user");
        *type = AUD_USER_ID_RESPONSE_MSG;
        *body = r;
        return true;
    }
    case AUD_REGISTER_EVENT_REQUEST_MSG:
    case AUD_UNREGISTER_EVENT_REQUEST_MSG:
    case AUD_INFORM_ON_EVENT_REQUEST_MSG:
    case AUD_CANCEL_EVENT_INFORM_REQUEST_MSG:
    case AUD_LAUNCH_ON_EVENT_REQUEST_MSG:
    case AUD_CANCEL_EVENT_LAUNCH_REQUEST_MSG: {
        // The map holds the same six types as the case labels, so the lookup below cannot miss. A
        // type added to the labels needs an entry here as well, or at() throws.
        static const std::map<int32_t, uint32_t> kReplyKind{
            {AUD_REGISTER_EVENT_REQUEST_MSG, AUD_REGISTER_EVENT_RESPONSE_MAGIC},
            {AUD_UNREGISTER_EVENT_REQUEST_MSG, AUD_UNREGISTER_EVENT_RESPONSE_MAGIC},
            {AUD_INFORM_ON_EVENT_REQUEST_MSG, AUD_INFORM_ON_EVENT_RESPONSE_MAGIC},
            {AUD_CANCEL_EVENT_INFORM_REQUEST_MSG, AUD_CANCEL_EVENT_INFORM_RESPONSE_MAGIC},
            {AUD_LAUNCH_ON_EVENT_REQUEST_MSG, AUD_LAUNCH_ON_EVENT_RESPONSE_MAGIC},
            {AUD_CANCEL_EVENT_LAUNCH_REQUEST_MSG, AUD_CANCEL_EVENT_LAUNCH_RESPONSE_MAGIC}};
        // One struct and one format serve all six answers and only the magic differs, so their
        // layouts must stay alike.
        auto* r = make<AudEventResponseO>(kReplyKind.at(t), AUD_REGISTER_EVENT_RESPONSE_FORMAT);
        /* The request's first two fields are the name and the class in every one of them. */
        auto* q = static_cast<AudEventRequestO*>(message->body);
        // The name and class are echoed so that the client can match the answer to its request.
        // Without a request body they are left unset.
        if (q != nullptr) {
            r->name = copy(t == AUD_REGISTER_EVENT_REQUEST_MSG
                               ? static_cast<AudRegisterEventRequestO*>(message->body)->name
                               : q->name);
            r->eventClass = copy(t == AUD_REGISTER_EVENT_REQUEST_MSG
                                     ? static_cast<AudRegisterEventRequestO*>(message->body)->eventClass
                                     : q->eventClass);
        }
        // The "refuse" knob plays no part here; a failure is played by setting "result". The
        // answer's type is the request's plus one, so the message numbers of these six pairs must
        // stay adjacent.
        r->result = result;
        *type = t + 1;
        *body = r;
        return true;
    }
    case AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST_MSG: {
        auto* q = static_cast<AudLaunchRequestO*>(message->body);
        auto* r = make<AudCheckLaunchResponseO>(AUD_CHECK_REGISTERED_FOR_LAUNCH_RESPONSE_MAGIC,
                                                AUD_CHECK_REGISTERED_FOR_LAUNCH_RESPONSE_FORMAT);
        // This answer repeats all four texts of the request, not just the name and class.
        if (q != nullptr) {
            r->name = copy(q->name);
            r->eventClass = copy(q->eventClass);
            r->text1 = copy(q->text1);
            r->text2 = copy(q->text2);
        }
        r->result = result;
        *type = AUD_CHECK_REGISTERED_FOR_LAUNCH_RESPONSE_MSG;
        *body = r;
        return true;
    }
    // Raised and processed events end here: they are recorded and get no answer.
    default:
        return false;
    }
}

int32_t onRequest(MsgMessageO* message, void*) {
    // Read once for each request, so a test can change the knobs between two requests, while one
    // already being held keeps the values it began with.
    Knobs knobs = Knobs::Read();
    // Needs a word after the keyword, such as "no-record 1"; the keyword alone leaves recording
    // on.
    if (knobs.text("no-record").empty())
        record(message, knobs);
    int32_t t = message->type;
    // Silence comes after the record but before everything else, so it also keeps back raised
    // events and leaves the hello count as it is.
    if (knobs.has("silent", t))
        return eMsgWaitResultHandled;
    int32_t type = 0;
    void* body = nullptr;
    // Events are raised even for a request that gets no answer, such as an ignored hello or a
    // logon.
    if (!answerOf(message, knobs, &type, &body)) {
        if (int raises = knobs.number("raise-before", t, 0); raises > 0)
            raiseTo(message, raises);
        return eMsgWaitResultHandled;
    }
    // The answer keeps its proper message type and only the body is exchanged for a string, so the
    // client's check of the body's kind is what gets tested.
    if (knobs.has("wrong-kind", t)) {
        ObjRelease(&body);
        ObjStringO* wrong = nullptr;
        ObjStringCreate(&wrong, "not the answer");
        body = wrong;
    }
    // Events leave before the delay and hold, so the client receives them while it is still
    // waiting for its answer.
    if (int raises = knobs.number("raise-before", t, 0); raises > 0)
        raiseTo(message, raises);
    if (int seconds = knobs.number("delay", t, 0); seconds > 0)
        pause(seconds, "");
    // A hold follows any delay, so the two add up. It ends when the file "release-" plus the type
    // appears in the home directory, or after 60 seconds, and the answer is sent in both cases.
    // The file is not removed here, so while it exists later holds of that type pass at once.
    if (knobs.has("hold", t))
        pause(60, gHome + "/release-" + std::to_string(t));
    MsgSendReply(message, type, body);
    // Gives up this routine's reference after the send, whether the body is the proper answer or
    // the string put in its place.
    ObjRelease(&body);
    return eMsgWaitResultHandled;
}

// Only the types listed here get a handler. A new case in describe or answerOf has no effect until
// its type is added.
const int32_t kServed[] = {AUD_HELLO_MSG,
                           AUD_ADD_USER_REQUEST_MSG,
                           AUD_LOGON_REQUEST_MSG,
                           AUD_USER_ID_REQUEST_MSG,
                           AUD_REGISTER_EVENT_REQUEST_MSG,
                           AUD_UNREGISTER_EVENT_REQUEST_MSG,
                           AUD_INFORM_ON_EVENT_REQUEST_MSG,
                           AUD_CANCEL_EVENT_INFORM_REQUEST_MSG,
                           AUD_RAISE_EVENT_REQUEST_MSG,
                           AUD_LAUNCH_ON_EVENT_REQUEST_MSG,
                           AUD_CANCEL_EVENT_LAUNCH_REQUEST_MSG,
                           AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST_MSG,
                           AUD_PROCESSED_EVENT_MSG};

} // namespace

std::string StandinAuditorProgram(const std::string& script) {
    return "[Auditor]\nunix=" + script + "\n\n";
}

// "Wait for Ready" is met by the ProcSendSODReady call in RunStandinAuditor.
std::string StandinAuditorStartOfDay() {
    return "[Start of Day:Auditor]\nRun Order=1\nRun on Server=true\nRun on Client=true\nWait for "
           "Ready=true\nOptional=false\n\n";
}

void SetStandinAuditorKnobs(const std::string& home, const std::string& knobs) {
    WriteFile(home + "/standin-auditor.knobs", knobs);
}

std::vector<std::string> StandinAuditorReceived(const std::string& home) {
    return LinesStartingWith(home + "/standin-auditor.rec", "");
}

// The word after the number keeps a type from matching a longer one: "12 from " does not select
// the lines of type 120.
std::vector<std::string> StandinAuditorReceived(const std::string& home, int type) {
    return LinesStartingWith(home + "/standin-auditor.rec", std::to_string(type) + " from ");
}

int RunStandinAuditor(const std::string& id) {
    const char* home = getenv("HVHOME");
    gHome = home != nullptr ? home : ".";
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Stand-in auditor",
                            PROC_TAG_TRACE_FILE, "standin-auditor.log", PROC_TAG_END))
        return 10;
    // All types share one handler, which tells them apart by the message. They are registered
    // before readiness is reported, so the first request already finds it.
    for (int32_t type : kServed)
        MsgWaitAddHandler(type, onRequest, nullptr);
    ProcSendSODReady(1);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 600, 0);
    // The callback does not end the wait, so the process serves until 600 seconds have passed or
    // it is stopped from outside.
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
