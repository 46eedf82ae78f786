// The real auditor answering probes: logons from this machine and over a proxied channel,
// whose cookie becomes the channel's authorisation (and a failed logon clears it); the
// channel's cookie winning over a request's; user ids; the auditor client's logon and
// user look-up; the session map across a restart; and, in the two-machine lab, logons
// through the command-line proxy (cmdrelay), with the stored hash judged by
// python3's crypt, and a session-owner request from the other machine left unanswered.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "auditor/audusers.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "avptest.h"
#include "messages/msgtypes.h"
#include "messages/msgaud.h"
#include "hvmachine.h"
#include "netmachines.h"
#include "privseed.h"
#include "cli/clisession.h"
#include "messages/msgcli.h"

namespace {

using hvtest::kAdminPassword;
using hvtest::kOpsPassword;
using hvtest::seed;

// Path of the notes file through which the probes report. Their work runs in processes of their
// own, so a variable changed there would not reach the test; each probe appends lines here and the
// test compares them afterwards. It must be set before a probe is started, since the child sees
// the value of that moment.
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* logonRequest - {account, the password's logon form or none} */
void* logonRequest(const char* account, const char* password) {
    AudLogonRequestO* request = nullptr;
    ObjCreate(&request, AudLogonRequestO, AUD_LOGON_REQUEST_MAGIC, AUD_LOGON_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    request->account = StrDuplicateIntoPool(account, MemGetDefaultPoolId());
    // A null password leaves the field as ObjCreate made it, which is how the tests log on without
    // one. Otherwise the field gets the wire form, not the text as typed.
    if (password != nullptr)
        request->password = StrDuplicateIntoPool(avptest::WireForm(password).c_str(), MemGetDefaultPoolId());
    return request;
}

/* logon - the logon to the address; "<success> <cookie kind>", the cookie into the place.
 * A logon over a channel is answered twice: over it and to the process behind it. */
std::string logon(MsgAddressO* to, const char* account, const char* password, void** cookie,
                  int answers = 1) {
    void* request = logonRequest(account, password);
    MsgSendObject(to, AUD_LOGON_REQUEST_MSG, request);
    ObjRelease(&request);
    std::string said = "no answer";
    // Only the first answer decides the returned text and the cookie. Further ones are taken off
    // the queue and dropped, because the next logon waits for the same message type and would
    // otherwise read a left-over answer as its own. If the second answer does not come, the result
    // of the first is still returned.
    for (int k = 0; k < answers; ++k) {
        MsgMessageO* reply = hvtest::AwaitMessage(AUD_LOGON_RESPONSE_MSG, std::chrono::seconds(20));
        if (reply == nullptr)
            return said;
        auto* r = static_cast<AudLogonResponseO*>(reply->body);
        if (k == 0 && ObjCheckType(r, AUD_LOGON_RESPONSE_MAGIC)) {
            said = std::to_string(r->success) + " " +
                   (r->result != nullptr ? ObjNameFromObject(r->result) : "none");
            if (cookie != nullptr) {
                // The cookie belongs to the reply, which is released below, so the caller gets a
                // reference of its own and must release it. After a refused logon the caller's
                // pointer is set to null.
                if (r->result != nullptr)
                    ObjIncRefCount(r->result);
                *cookie = r->result;
            }
        }
        ObjRelease(&reply);
    }
    return said;
}

/* check - AUD_CHECK_PRIVILEGE to the address, with the cookie in the request (or none) */
std::string check(MsgAddressO* to, void* cookie, const char* privilege) {
    AudCheckPrivilegeRequestO* request = nullptr;
    ObjCreate(&request, AudCheckPrivilegeRequestO, AUD_CHECK_PRIVILEGE_REQUEST_MAGIC,
              AUD_CHECK_PRIVILEGE_REQUEST_FORMAT, MemGetDefaultPoolId());
    // The request gives up its reference to the cookie when it is released, so it needs one beside
    // the caller's. This lets a test use the same cookie in several checks.
    if (cookie != nullptr)
        ObjIncRefCount(cookie);
    request->cookie = cookie;
    request->privilege = StrDuplicateIntoPool(privilege, MemGetDefaultPoolId());
    MsgSendObject(to, AUD_CHECK_PRIVILEGE_REQUEST_MSG, request);
    ObjRelease(&request);
    MsgMessageO* reply = hvtest::AwaitMessage(AUD_CHECK_PRIVILEGE_RESPONSE_MSG, std::chrono::seconds(20));
    if (reply == nullptr)
        return "no answer";
    auto* r = static_cast<AudCheckPrivilegeResponseO*>(reply->body);
    // The text joins the verdict with the privilege named in the answer, for example "0
    // PURGE_LOGS" for a refusal. An answer of another kind gives "wrong kind", so a mismatch shows
    // up in the notes instead of being read through the wrong record.
    std::string said = ObjCheckType(r, AUD_CHECK_PRIVILEGE_RESPONSE_MAGIC)
                           ? std::to_string(r->granted) + " " + avptest::text(r->privilege)
                           : "wrong kind";
    ObjRelease(&reply);
    return said;
}

/* A proxied channel from this process to the auditor, naming this process behind it. */
MsgAddressO* proxiedChannel() {
    // Opens the channel and then sends the message that names the process behind it, before the
    // caller can send anything else over it. Returns null if the channel does not open; otherwise
    // the caller closes it with MsgChannelClose.
    MsgAddressO* channel = nullptr;
    if (!MsgChannelOpenInternal(&channel, MsgAuditorAddress(), nullptr, nullptr, 1, 1, 1))
        return nullptr;
    MsgProxySourceO* source = nullptr;
    ObjCreate(&source, MsgProxySourceO, MSG_PROXY_SOURCE_MAGIC, MSG_PROXY_SOURCE_FORMAT,
              MemGetDefaultPoolId());
    source->process = MsgLocalAddress();
    // The local address is borrowed, and releasing the source record gives up a reference to it,
    // so one is added first.
    ObjIncRefCount(source->process);
    MsgSendObject(channel, MSG_PROXY_SOURCE_MSG, source);
    ObjRelease(&source);
    return channel;
}

// Builds a repeatable id from one number: seed 1 gives the bytes 1, 2, 3 and so on, and the cast
// wraps past 255 to 0. Two different seeds differ in every byte, so the ids of one test cannot be
// confused, and the same seed names the same session in a later probe.
UniqueT sessionId(uint8_t seed) {
    UniqueT id{};
    for (size_t k = 0; k < UNIQUE_SIZE; ++k)
        id.bytes[k] = uint8_t(seed + k);
    return id;
}

// Pairs the id made from the seed with a user id. The caller sends it or puts it in a list, and
// then releases its own reference.
AudRegisterSessionIdO* registration(uint8_t seed, int32_t uid) {
    AudRegisterSessionIdO* r = nullptr;
    ObjCreate(&r, AudRegisterSessionIdO, AUD_REGISTER_SESSION_ID_MAGIC, AUD_REGISTER_SESSION_ID_FORMAT,
              MemGetDefaultPoolId());
    r->id = sessionId(seed);
    r->uid = uid;
    return r;
}

/* owner - "<found> <uid>" for the session, or "no answer" within the deadline */
std::string owner(MsgAddressO* auditor, uint8_t seed,
                  std::chrono::seconds deadline = std::chrono::seconds(20)) {
    // Asks with the id made from the same seed that the registration used. The text "1 9" means
    // found with user id 9, and "0 0" is what an unknown session gives.
    AudSessionOwnerRequestO* request = nullptr;
    ObjCreate(&request, AudSessionOwnerRequestO, AUD_GET_SESSION_OWNER_REQUEST_MAGIC,
              AUD_GET_SESSION_OWNER_REQUEST_FORMAT, MemGetDefaultPoolId());
    request->id = sessionId(seed);
    MsgSendObject(auditor, AUD_GET_SESSION_OWNER_REQUEST_MSG, request);
    ObjRelease(&request);
    MsgMessageO* reply = hvtest::AwaitMessage(AUD_GET_SESSION_OWNER_RESPONSE_MSG, deadline);
    if (reply == nullptr)
        return "no answer";
    auto* r = static_cast<AudSessionOwnerResponseO*>(reply->body);
    std::string said = ObjCheckType(r, AUD_GET_SESSION_OWNER_RESPONSE_MAGIC)
                           ? std::to_string(r->found) + " " + std::to_string(r->uid)
                           : "wrong kind";
    ObjRelease(&reply);
    return said;
}

/* runProbe - the work in a probe process of the machine; its exit status */
int runProbe(const std::function<int()>& work) {
    return avptest::RunProbe("Auditor probe", work);
}

/* A machine whose start of day brings up the built hvavp over a seeded users.bin. */
class AuditorLogons : public ::testing::Test {
protected:
    // Puts the programs, the privilege catalogue, the database directory and the seeded users in
    // place before the first start, so that the auditor finds them when it comes up. Each test
    // gets a machine of its own, and gNotes follows it to that machine's home.
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        gNotes = machine_->home.file("client.notes");
        machine_->home.write("config/privileges.cfg",
                             hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg"));
        mkdir(machine_->home.file("db").c_str(), 0755);
        ASSERT_TRUE(seed(machine_->home.path(), "ops"));
        start();
    }

    // Starts the machine and returns only when the auditor is ready for messages. The restart test
    // calls it a second time after a shutdown, so it must not rely on being the first start.
    void start() {
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        /* Up once its last start is traced after its last end. */
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                // The trace text can still hold the lines of an earlier run, so looking for the
                // start line alone would succeed at once after a restart. Comparing the last
                // positions avoids this: with a start at 100 and an end at 200 the auditor counts
                // as down, and a new start at 300 makes it count as up.
                std::string t = traces();
                size_t up = t.rfind("Auditor started OK. Waiting for msgs...");
                size_t down = t.rfind("Auditor exiting...");
                return up != std::string::npos && (down == std::string::npos || down < up);
            },
            std::chrono::seconds(30)))
            << traces();
    }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvavp"); }
    // The empty prefix matches each line, so this gives the whole notes file in the order it was
    // written.
    std::vector<std::string> notes() const { return hvtest::LinesStartingWith(gNotes, ""); }

    std::unique_ptr<hvtest::Machine> machine_;
};

// Runs one fixed sequence of logons and checks, first directly, then over a proxied channel, then
// through the client library. The steps depend on each other: a logon over the channel changes
// what later checks on that channel are answered, so a moved line changes the expected notes and
// the expected audit trail.
TEST_F(AuditorLogons, ChannelAuthorisationFollowsTheLastLogonAndWinsOverTheRequest) {
    ASSERT_EQ(
        runProbe([] {
            MsgAddressO* auditor = MsgAuditorAddress();
            void* admin = nullptr;
            void* ops = nullptr;
            note("local ADMIN " + logon(auditor, "ADMIN", nullptr, &admin));
            note("local ops " + logon(auditor, "ops", kOpsPassword, &ops));
            // Account names are matched without regard to case, as the logon of "OPS" further down
            // shows, but a password in another case is refused.
            note("local ops wrong case " + logon(auditor, "ops", "tape-ops-42", nullptr));
            MsgAddressO* channel = proxiedChannel();
            if (channel == nullptr)
                return 31;
            // Neither the channel nor the request carries a cookie here, so the check is refused.
            // No user is known, and the audit trail expected below has no entry for it.
            note("channel before logon " + check(channel, nullptr, "PURGE_LOGS"));
            note("channel ADMIN " + logon(channel, "ADMIN", nullptr, nullptr, 2));
            note("channel, no cookie " + check(channel, nullptr, "PURGE_LOGS"));
            // The request carries the cookie of ops, who lacks this privilege, yet the answer is 1
            // because the channel's ADMIN cookie decides. The next line sends the same cookie
            // directly and gets 0, which shows that the channel made the difference.
            note("channel, ops cookie " + check(channel, ops, "PURGE_LOGS"));
            note("direct, ops cookie " + check(auditor, ops, "PURGE_LOGS"));
            note("direct, ops cookie held " + check(auditor, ops, "VIEW_SETS"));
            // The refused logon takes the ADMIN cookie off the channel. The next check, without a
            // cookie, is therefore refused again, and the one after it is judged by the ops cookie
            // in the request, now that no channel cookie overrides it.
            note("channel ops wrong " + logon(channel, "ops", "wrong", nullptr, 2));
            note("cleared, no cookie " + check(channel, nullptr, "PURGE_LOGS"));
            note("cleared, ops cookie " + check(channel, ops, "VIEW_SETS"));
            /* The auditor client against the real auditor. */
            if (!AudConnect(SysLocalMachineName()))
                return 32;
            void* cookie = nullptr;
            int32_t right = AudValidateLogon("OPS", kOpsPassword, &cookie);
            note("client right " + std::to_string(right) + " " +
                 (cookie != nullptr ? ObjNameFromObject(cookie) : "none"));
            note("client wrong " + std::to_string(AudValidateLogon("ops", "wrong", nullptr)));
            char* error = nullptr;
            AudUserIdResponseO* who = nullptr;
            int32_t got = AudGetUser(&error, &who, cookie);
            note("user of cookie " + std::to_string(got) + " " +
                 (who != nullptr ? std::to_string(who->uid) + " " + avptest::text(who->account) : "none"));
            ObjRelease(&who);
            if (error != nullptr)
                MemFree(&error);
            // An object of the wrong kind in place of a cookie must make the look-up fail with 0,
            // not return some user.
            ObjStringO* notACookie = ObjStringNew("not a cookie");
            note("user of no cookie " + std::to_string(AudGetUser(&error, &who, notACookie)));
            if (error != nullptr)
                MemFree(&error);
            ObjRelease(&notACookie);
            // The loop releases through a copy of each pointer, so the three variables keep their
            // old values and must not be used after this line.
            for (void* o : {admin, ops, cookie})
                ObjRelease(&o);
            MsgChannelClose(&channel);
            return 0;
        }),
        0);
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "local ADMIN 1 AUD_COOKIE",
                           "local ops 1 AUD_COOKIE",
                           "local ops wrong case 0 none",
                           "channel before logon 0 PURGE_LOGS",
                           "channel ADMIN 1 AUD_COOKIE",
                           "channel, no cookie 1 PURGE_LOGS",
                           "channel, ops cookie 1 PURGE_LOGS",
                           "direct, ops cookie 0 PURGE_LOGS",
                           "direct, ops cookie held 1 VIEW_SETS",
                           "channel ops wrong 0 none",
                           "cleared, no cookie 0 PURGE_LOGS",
                           "cleared, ops cookie 1 VIEW_SETS",
                           "client right 1 AUD_COOKIE",
                           "client wrong 0",
                           "user of cookie 1 2 ops",
                           "user of no cookie 0",
                       }));
    // The answers alone do not show which way the auditor took to them. The trace lines confirm
    // that the cookie was attached to the channel and later read from it.
    std::string t = traces();
    EXPECT_NE(t.find("Sending authorisation out-of-channel"), std::string::npos);
    EXPECT_NE(t.find("Message from an unauthorised source"), std::string::npos);
    EXPECT_NE(t.find("Message from authorised channel, got cookie"), std::string::npos);

    /* Every logon and every check that reached a user is in the trail, with name and UID. */
    std::vector<avptest::Audit> audits = avptest::AuditEntries(machine_->home.file("db/audit.bin"));
    std::vector<std::string> seen;
    for (const avptest::Audit& a : audits)
        seen.push_back(a.operation + " " + a.user + " " + std::to_string(a.uid) + " " +
                       (a.granted ? "1" : "0"));
    // Entries stand in the order of the requests. A logon is recorded under the name as it was
    // typed, such as ADMIN or OPS, while a check is recorded under the stored name, such as admin.
    // The two checks without any cookie leave no entry, so twelve remain.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "LOGON ADMIN 1 1",
                        "LOGON ops 2 1",
                        "LOGON ops 2 0",
                        "LOGON ADMIN 1 1",
                        "PURGE_LOGS admin 1 1",
                        "PURGE_LOGS admin 1 1",
                        "PURGE_LOGS ops 2 0",
                        "VIEW_SETS ops 2 1",
                        "LOGON ops 2 0",
                        "VIEW_SETS ops 2 1",
                        "LOGON OPS 2 1",
                        "LOGON ops 2 0",
                    }));
}

// Registers one session twice, for user 7 and then for user 9. The running auditor answers with
// the newer 9; after a restart it has to search the file, where the first matching record, 7, is
// found.
TEST_F(AuditorLogons, TheSessionMapGivesTheNewestWhileRunningAndTheOldestAfterARestart) {
    ASSERT_EQ(runProbe([] {
                  MsgAddressO* auditor = MsgAuditorAddress();
                  for (int32_t uid : {7, 9}) {
                      AudRegisterSessionIdO* r = registration(1, uid);
                      MsgSendObject(auditor, AUD_REGISTER_SESSION_ID_MSG, r);
                      ObjRelease(&r);
                  }
                  note("running " + owner(auditor, 1));
                  note("running unknown " + owner(auditor, 99));
                  return 0;
              }),
              0);
    // The shutdown has to finish before the new start, so that the second probe reaches an auditor
    // that has not seen the registrations itself and can know them only from the file.
    ASSERT_TRUE(machine_->Shutdown());
    start();
    ASSERT_EQ(runProbe([] {
                  note("restarted " + owner(MsgAuditorAddress(), 1));
                  return 0;
              }),
              0);
    EXPECT_EQ(notes(), (std::vector<std::string>{"running 1 9", "running unknown 0 0", "restarted 1 7"}));
    std::string map = machine_->home.file("db/sessionmap.bin");
    struct stat st {};
    ASSERT_EQ(stat(map.c_str(), &st), 0);
    // Two registrations make two records of 36 bytes, 72 in all: the second was appended and did
    // not replace the first.
    EXPECT_EQ(st.st_size, 72);
    hvtest::RunResult od = hvtest::RunProgram("/usr/bin/od", {"-An", "-tu4", "-N4", map});
    EXPECT_EQ(od.status, 0);
    // The user id is the first field of a record, so the first four bytes of the file hold the 7
    // of the older registration. od pads its numbers with blanks on the left, which are cut off
    // before comparing.
    EXPECT_EQ(od.out.substr(od.out.find_first_not_of(' ')), "7\n");
    EXPECT_NE(traces().find("Entry not in cache, will search the file"), std::string::npos);
}

// Sends three registrations in one message, with session 50 both first and last. The look-up must
// give the later user id, 4, while the file must keep all three records in list order.
TEST_F(AuditorLogons, ManyRegistrationsAreAppendedInListOrder) {
    ASSERT_EQ(runProbe([] {
                  MsgAddressO* auditor = MsgAuditorAddress();
                  AudRegisterSessionIdsO* many = nullptr;
                  ObjCreate(&many, AudRegisterSessionIdsO, AUD_REGISTER_MULTIPLE_SESSION_IDS_MAGIC,
                            AUD_REGISTER_MULTIPLE_SESSION_IDS_FORMAT, MemGetDefaultPoolId());
                  ListO* list = ListNewFromPool(AUD_REGISTER_SESSION_ID_MAGIC, MemGetDefaultPoolId());
                  for (auto [seed, uid] : {std::pair{50, 3}, std::pair{60, 5}, std::pair{50, 4}}) {
                      AudRegisterSessionIdO* r = registration(uint8_t(seed), uid);
                      ListAddLastItem(list, r);
                      // The list holds its own reference to the item, so the local one is dropped
                      // in each round.
                      ObjRelease(&r);
                  }
                  // The list is handed over to the message without a second reference, so
                  // releasing the message also gives up the list, and it must not be released
                  // separately.
                  many->sessions = list;
                  MsgSendObject(auditor, AUD_REGISTER_MULTIPLE_SESSION_IDS_MSG, many);
                  ObjRelease(&many);
                  note("50 " + owner(auditor, 50));
                  note("60 " + owner(auditor, 60));
                  return 0;
              }),
              0);
    EXPECT_EQ(notes(), (std::vector<std::string>{"50 1 4", "60 1 5"}));
    /* od reads the UIDs of the three records in the order of the list. */
    std::string map = machine_->home.file("db/sessionmap.bin");
    // One record takes 36 bytes, so -w36 prints one record a line and -N108 covers the three. The
    // first word of a line is then that record's user id. od shortens repeated equal lines to an
    // asterisk, but the three ids differ, so each record gets its line.
    hvtest::RunResult od = hvtest::RunProgram("/usr/bin/od", {"-An", "-tu4", "-w36", "-N108", map});
    std::vector<std::string> uids;
    std::istringstream lines(od.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        if (words >> first)
            uids.push_back(first);
    }
    EXPECT_EQ(uids, (std::vector<std::string>{"3", "5", "4"}));
}

/* await - the next message of the type within the deadline, or null */
MsgMessageO* await(int32_t type, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    return hvtest::AwaitMessage(type, deadline);
}

// Creates an empty record of type T for a request. The magic and the format must be those of T,
// because nothing here checks that they belong together. The caller releases the record.
template <typename T> T* body(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, MemGetDefaultPoolId());
    return object;
}

// Saves a preset with an empty privilege list, since the tests look only at names. The deadline is
// shorter than elsewhere because one caller expects no answer and waits it out in full.
std::string savePreset(MsgAddressO* to, const char* name) {
    auto* request = body<AudSavePrivPresetRequestO>(AUD_SAVE_PRIV_PRESET_REQUEST_MAGIC,
                                                    AUD_SAVE_PRIV_PRESET_REQUEST_FORMAT);
    request->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    request->privileges = ListNewFromPool(AUD_PRIVILEGE_SPEC_MAGIC, MemGetDefaultPoolId());
    MsgSendObject(to, AUD_SAVE_PRIV_PRESET_REQUEST_MSG, request);
    ObjRelease(&request);
    MsgMessageO* reply = await(AUD_SAVE_PRIV_PRESET_RESPONSE_MSG, std::chrono::seconds(5));
    std::string said = reply == nullptr
                           ? "no answer"
                           : std::to_string(static_cast<AudSavePrivPresetResponseO*>(reply->body)->success);
    ObjRelease(&reply);
    return said;
}

// Walks through the catalogue and the saving, listing and loading of presets directly, and then
// repeats a save over a channel that names no process behind it.
TEST_F(AuditorLogons, CatalogueAndPresetsForTrustedSourcesOnly) {
    ASSERT_EQ(runProbe([] {
                  MsgAddressO* auditor = MsgAuditorAddress();
                  MsgSendObject(auditor, AUD_GET_PRIVILEGES_REQUEST_MSG, nullptr);
                  MsgMessageO* reply = await(AUD_GET_PRIVILEGES_RESPONSE_MSG);
                  auto* catalogue =
                      reply != nullptr ? static_cast<AudGetPrivilegesResponseO*>(reply->body) : nullptr;
                  int32_t count = 0;
                  if (catalogue != nullptr && catalogue->privileges != nullptr)
                      ListGetItemCount(static_cast<ListO*>(catalogue->privileges), &count);
                  // A success of -1 in the note stands for a missing answer and so differs from an
                  // answer that reports failure with 0.
                  note("catalogue " + std::to_string(catalogue != nullptr ? catalogue->success : -1) + " " +
                       std::to_string(count));
                  ObjRelease(&reply);
                  note("save Operators " + savePreset(auditor, "Operators"));
                  // The name differs from the first only in case, so this save replaces that
                  // preset: the list below shows OPERATORS alone. An empty name is refused with 0.
                  note("save OPERATORS " + savePreset(auditor, "OPERATORS"));
                  note("save empty " + savePreset(auditor, ""));
                  auto* get = body<AudGetPrivPresetsRequestO>(AUD_GET_PRIV_PRESETS_REQUEST_MAGIC,
                                                              AUD_GET_PRIV_PRESETS_REQUEST_FORMAT);
                  // The answer is expected to bring this flag back, which the note shows as "flag
                  // 1".
                  get->flag = 1;
                  MsgSendObject(auditor, AUD_GET_PRIV_PRESETS_REQUEST_MSG, get);
                  ObjRelease(&get);
                  reply = await(AUD_GET_PRIV_PRESETS_RESPONSE_MSG);
                  std::string names;
                  if (reply != nullptr) {
                      auto* r = static_cast<AudGetPrivPresetsResponseO*>(reply->body);
                      names = "flag " + std::to_string(r->flag);
                      for (ListNodeO* n = static_cast<ListO*>(r->names)->first; n != nullptr; n = n->next)
                          names += " " + std::string(ObjGetString(n->item));
                  }
                  note("presets " + names);
                  ObjRelease(&reply);
                  auto* load = body<AudLoadPrivPresetRequestO>(AUD_LOAD_PRIV_PRESET_REQUEST_MAGIC,
                                                               AUD_LOAD_PRIV_PRESET_REQUEST_FORMAT);
                  // A third spelling finds the preset too, and the answer repeats the name as it
                  // was asked for, not as it was stored.
                  load->name = StrDuplicateIntoPool("operators", MemGetDefaultPoolId());
                  MsgSendObject(auditor, AUD_LOAD_PRIV_PRESET_REQUEST_MSG, load);
                  ObjRelease(&load);
                  reply = await(AUD_LOAD_PRIV_PRESET_RESPONSE_MSG);
                  if (reply != nullptr) {
                      auto* r = static_cast<AudLoadPrivPresetResponseO*>(reply->body);
                      note("load operators " + std::to_string(r->found) + " " + avptest::text(r->name));
                  }
                  ObjRelease(&reply);
                  /* Over a channel with nobody named behind it: not trusted, no answer. */
                  MsgAddressO* channel = nullptr;
                  // Opened with the same arguments as in proxiedChannel, but the message that
                  // names the process behind the channel is left out on purpose.
                  if (!MsgChannelOpenInternal(&channel, auditor, nullptr, nullptr, 1, 1, 1))
                      return 31;
                  note("untrusted save " + savePreset(channel, "Intruders"));
                  MsgChannelClose(&channel);
                  return 0;
              }),
              0);
    // The expected count is the number of line ends in the shipped catalogue, so each line there
    // must define one privilege. A blank line, a remark or a last line without its line end would
    // make this test fail.
    int32_t lines = 0;
    for (char c : hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg"))
        lines += c == '\n';
    EXPECT_EQ(notes(),
              (std::vector<std::string>{"catalogue 1 " + std::to_string(lines), "save Operators 1",
                                        "save OPERATORS 1", "save empty 0", "presets flag 1 OPERATORS",
                                        "load operators 1 operators", "untrusted save no answer"}));
    EXPECT_NE(traces().find("Do not trust source of message"), std::string::npos);
}

/* ---- Two machines: the server alpha with the real auditor, beta with the tool ---- */

/* toolLogon - on beta, a command-line session of the library with alpha's auditor as the
 * account with the password (null: none set): "1", or the library's failure text */
std::string toolLogon(const char* account, const char* password) {
    // The session call takes no account or password as arguments; both are passed through the
    // environment. Without a password the variable is removed, so that one set by an earlier call
    // or inherited from the parent is not used.
    setenv(CLI_ACCOUNT_VARIABLE, account, 1);
    if (password != nullptr)
        setenv(CLI_PASSWORD_VARIABLE, password, 1);
    else
        unsetenv(CLI_PASSWORD_VARIABLE);
    MsgAddressO* channel = nullptr;
    char* error = nullptr;
    // The error text is copied into the returned string here, before it is freed below.
    std::string said = CliInitSession(&channel, &error, "alpha", eCliSessionAuditor) == 1
                           ? "1"
                           : (error != nullptr ? error : "(no text)");
    if (channel != nullptr)
        MsgChannelClose(&channel);
    if (error != nullptr)
        MemFree(&error);
    return said;
}

// Runs the logons across two machines in two rounds, before and after the admin has a password,
// and then looks at what alpha recorded and stored. The home of alpha lasts through the restart,
// so the audit trail at the end covers both rounds.
TEST(AuditorLab, LogonsThroughTheCommandLineProxyFromAnotherMachine) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    alphaOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                            hvtest::ProgramStanza("Cli Proxy", hvtest::BuiltProgram("cmdrelay"));
    alphaOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    mkdir(alpha.File("db").c_str(), 0755);
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(beta.Start());
    // Applies the same rule as the fixture's start: the last start line must come after the last
    // end line. It is used again after the restart, when the trace may still show the first run.
    auto auditorUp = [&] {
        return hvtest::WaitFor(
            [&] {
                std::string t = hvtest::TraceTextIn(alpha.Home(), "hvavp");
                size_t up = t.rfind("Auditor started OK.");
                size_t down = t.rfind("Auditor exiting...");
                return up != std::string::npos && (down == std::string::npos || down < up);
            },
            std::chrono::seconds(30));
    };
    ASSERT_TRUE(auditorUp());
    const std::string notes = lab.Dir() + "/notes";
    // The helpers write to gNotes, so it is set before any tool process is spawned. The file lies
    // in the lab's directory, outside the homes of both machines.
    gNotes = notes;
    auto runTool = [&](const std::function<void()>& work) {
        // The tool first joins beta and waits until alpha is known there, as a session opened
        // earlier could fail for lack of a route and look like a refusal. Exit status 20 marks
        // that preparation as failed, apart from any result of the logon.
        int pid = beta.Spawn([work] {
            if (!nettest::JoinMachine("Logon tool") ||
                nettest::WaitMachineId("alpha", std::chrono::seconds(60)) == 0)
                return 20;
            work();
            ProcCleanup(0);
            return 0;
        });
        return hvtest::WaitExit(pid, std::chrono::seconds(150));
    };

    /* No password yet: "ADMIN" is refused from beta, as a wrong password is. */
    hvtest::WriteFile(notes, "");
    ASSERT_EQ(runTool([] { note("beta ADMIN, no password " + toolLogon("ADMIN", nullptr)); }), 0);
    std::vector<std::string> first = hvtest::LinesStartingWith(notes, "beta ");
    EXPECT_EQ(first,
              std::vector<std::string>{
                  "beta ADMIN, no password Failed to logon: 'Account or password refused by the auditor'"});

    /* The admin's password set (users.bin written while the auditor is down). */
    ASSERT_TRUE(alpha.Stop());
    ASSERT_TRUE(seed(alpha.Home(), "admin"));
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(auditorUp());
    hvtest::WriteFile(notes, "");
    // Spawned directly and not through runTool, which would block until the tool ends. Here the
    // test has work to do while the tool runs: it watches alpha's trace and then writes the line
    // the tool waits for.
    int tool = beta.Spawn([] {
        if (!nettest::JoinMachine("Logon tool") ||
            nettest::WaitMachineId("alpha", std::chrono::seconds(60)) == 0)
            return 20;
        note("beta admin right " + toolLogon("admin", kAdminPassword));
        // The account name may be written in another case, but the password may not, so this logon
        // is refused and still recorded with the admin's user id.
        note("beta admin other case " + toolLogon("ADMIN", "vault-admin-7"));
        /* A session-owner request from another machine gets no answer. */
        MsgAddressO* auditor = nullptr;
        MsgCreateAddress(&auditor, "alpha", 8);
        AudSessionOwnerRequestO* request = nullptr;
        ObjCreate(&request, AudSessionOwnerRequestO, AUD_GET_SESSION_OWNER_REQUEST_MAGIC,
                  AUD_GET_SESSION_OWNER_REQUEST_FORMAT, MemGetDefaultPoolId());
        // The request goes straight to alpha's auditor and not through the command-line proxy. Its
        // session id is left unset, because the refusal depends on where the message comes from.
        MsgSendObject(auditor, AUD_GET_SESSION_OWNER_REQUEST_MSG, request);
        ObjRelease(&request);
        note("beta sent 4082");
        /* The test notes when the auditor has traced its refusal; an answer would have been
         * sent before that line. */
        hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "refusal traced").empty(); },
                        std::chrono::seconds(60));
        MsgMessageO* reply =
            hvtest::AwaitMessage(AUD_GET_SESSION_OWNER_RESPONSE_MSG, std::chrono::seconds(3));
        note(std::string("beta 4082 ") + (reply != nullptr ? "answered" : "no answer"));
        ObjRelease(&reply);
        ObjRelease(&auditor);
        ProcCleanup(0);
        return 0;
    });
    // An EXPECT and not an ASSERT, so that after a timeout the test still writes the line below
    // and collects the tool process instead of leaving it behind.
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(alpha.Home(), "hvavp")
                       .find("Will not accept GET_SESSION_OWNER from remote source") != std::string::npos;
        },
        std::chrono::seconds(90)));
    hvtest::AppendLine(notes, "refusal traced");
    EXPECT_EQ(hvtest::WaitExit(tool, std::chrono::seconds(90)), 0);
    // The prefix leaves out the line "refusal traced", which the test itself wrote to the same
    // file as a signal.
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "beta "),
              (std::vector<std::string>{
                  "beta admin right 1",
                  "beta admin other case Failed to logon: 'Account or password refused by the auditor'",
                  "beta sent 4082", "beta 4082 no answer"}));

    /* The trail names the logon machine beta and the admin's UID, refused or not. */
    std::vector<std::string> seen;
    for (const avptest::Audit& a : avptest::AuditEntries(alpha.File("db/audit.bin")))
        seen.push_back(a.operation + " " + a.user + " " + a.machine + " " + std::to_string(a.uid) + " " +
                       (a.granted ? "1" : "0"));
    // The first entry comes from the round before the password was set, the other two from the
    // round after it. The session-owner request leaves no entry, as it is neither a logon nor a
    // privilege check.
    EXPECT_EQ(seen, (std::vector<std::string>{"LOGON ADMIN beta 1 0", "LOGON admin beta 1 1",
                                              "LOGON ADMIN beta 1 0"}));

    /* At rest only the salted hash, which python3's crypt verifies; neither the password nor
     * the form a logon carries is in users.bin or any trace of either machine. */
    std::vector<avptest::StoredUser> users = avptest::StoredUsers(alpha.File("db/users.bin"));
    // An ASSERT, because the next check reads the second user by its index and must not run on a
    // shorter list.
    ASSERT_EQ(users.size(), 3u);
    std::string wire = avptest::WireForm(kAdminPassword);
    EXPECT_TRUE(avptest::PythonVerifies(wire, users[1].password)) << users[1].password;
    // Four texts are searched for in three places, which makes twelve searches. The wire forms are
    // included because they are what a logon message carries, so a trace of a message could show
    // them even where the typed password never appears.
    for (const std::string& secret :
         {std::string(kAdminPassword), wire, std::string(kOpsPassword), avptest::WireForm(kOpsPassword)})
        for (const std::string& where : {alpha.File("db/users.bin"), alpha.File("trace"), beta.File("trace")})
            EXPECT_FALSE(avptest::GrepFinds(secret, where)) << where;
}

} // namespace
