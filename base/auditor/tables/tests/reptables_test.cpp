// The auditor's report tables fetched by a probe through the reports library, as a report
// asks for them: the field lists against the fields files, the rows of every table from the
// stores written before the auditor started, the media usage the real media manager gives
// for seeded segments, and the fields a table does not know.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "auditor/audnottree.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "eventraise.h"
#include "events.h"
#include "notify.h"
#include "tables.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "operatormessages.h"
#include "clientgroups.h"
#include "reports/repfields.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"
#include "admmedia.h"

#include "avptest.h"

namespace {

using namespace std::chrono_literals;
using avptest::text;

constexpr int32_t kLogon = 1700000000;

char* dup(const char* t) {
    return StrDuplicateIntoPool(t, MemGetDefaultPoolId());
}

template <typename T> T* made(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, MemGetDefaultPoolId());
    return object;
}

void addPrivilege(AudUserO* u, const char* name) {
    auto* spec = made<AudPrivilegeSpecO>(AUD_PRIVILEGE_SPEC_MAGIC, AUD_PRIVILEGE_SPEC_FORMAT);
    spec->name = dup(name);
    ListAddLastItem(static_cast<ListO*>(u->privileges), spec);
    ObjRelease(&spec);
}

void addVariable(ListO* list, const char* name, const char* value, int number) {
    auto* v = made<NotEnvVarO>(NOT_ENV_VAR_MAGIC, NOT_ENV_VAR_FORMAT);
    v->name = dup(name);
    if (value != nullptr)
        v->text = dup(value);
    v->number = number;
    v->isNumber = value == nullptr;
    ListAddLastItem(list, v);
    ObjRelease(&v);
}

AudEventNotificationO* notification(const char* eventClass, const char* name, const char* method) {
    auto* e = made<AudEventNotificationO>(AUD_EVENT_NOTIFICATION_MAGIC, AUD_EVENT_NOTIFICATION_FORMAT);
    e->eventClass = dup(eventClass);
    e->name = dup(name);
    auto* m = made<NotMethodInfoO>(NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT);
    m->name = dup(method);
    e->method = m;
    e->methodData = ListNewFromPool(NOT_ENV_VAR_MAGIC, MemGetDefaultPoolId());
    return e;
}

AudClientGroupO* group(const char* name, int gid, std::vector<const char*> members, bool all) {
    auto* g = made<AudClientGroupO>(AUD_CLIENTGROUP_MAGIC, AUD_CLIENTGROUP_FORMAT);
    g->name = dup(name);
    g->description = dup((std::string("About ") + name).c_str());
    g->gid = gid;
    g->members = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* m : members) {
        ObjStringO* s = ObjStringNew(m);
        ListAddLastItem(g->members, s);
        ObjRelease(&s);
    }
    g->allClients = all;
    return g;
}

/* seedStores - the stores of $HVHOME: "ops" (UID 2: limited quotas, logged on once, no
 * privileges) and "boss" (UID 3: every privilege and two listed, one notification entry),
 * three client groups, one global notification entry, a pending and a flagged operator
 * message and two audit entries */
int seedStores() {
    if (!ContextInitialize() || !AudLoadUsers())
        return 20;
    for (const char* name : {"ops", "boss"}) {
        void* user = nullptr;
        AudNewUser(&user);
        auto* u = static_cast<AudUserO*>(user);
        MemFree(&u->account);
        u->account = dup(name);
        bool ops = std::string(name) == "ops";
        u->allPrivileges = ops ? 0 : 1;
        if (ops) {
            u->realName = dup("Olive Ops");
            u->email2 = dup("ops@example.org");
            u->infiniteJobs = 0;
            u->jobQuota = 7;
            u->infiniteMedia = 0;
            u->mediaQuota = 3;
            u->lastLogon = kLogon;
            u->localAccessOnly = 1;
        } else {
            u->infiniteJobs = 1;
            u->infiniteMedia = 1;
            addPrivilege(u, "BACKUP_OWN");
            addPrivilege(u, "RESTORE_OWN");
            AudEventNotificationO* e = notification("Devices", "Drive Offline", "E-mail");
            addVariable(static_cast<ListO*>(e->methodData), "TO", "boss@example.org", 0);
            addVariable(static_cast<ListO*>(e->methodData), "RETRIES", nullptr, 3);
            ListAddLastItem(static_cast<ListO*>(u->notifications), e);
            ObjRelease(&e);
        }
        if (!AudAddUser(nullptr, user))
            return 21;
        ObjRelease(&user);
    }
    hv::ScopedObject<ListO> groups(ListNewFromPool(AUD_CLIENTGROUP_MAGIC, MemGetDefaultPoolId()));
    for (AudClientGroupO* g : {group("default", 0, {}, true), group("pair", 1, {"alpha", "beta"}, false),
                               group("nobody", 2, {}, false)}) {
        ListAddLastItem(groups.p, g);
        ObjRelease(&g);
    }
    groups.p->cookie = ObjIntegerNew(2);
    hv::PoolString groupsFile(AudGetClientGroupsFileName());
    if (!AudWriteStoreFile(groupsFile.p, groups.p))
        return 22;
    hv::ScopedObject<ListO> global(ListNewFromPool(AUD_EVENT_NOTIFICATION_MAGIC, MemGetDefaultPoolId()));
    AudEventNotificationO* e = notification("Media", "Tape Full", "Pager");
    ListAddLastItem(global.p, e);
    ObjRelease(&e);
    if (!AudWriteStoreFile(AudGetGlobalNotificationFileName(), global.p))
        return 23;
    int32_t pending = 0, flagged = 0;
    if (!OpMsgInit() || !AudStoreOpMsg("Mount tape 7", nullptr, nullptr, &pending) ||
        !AudStoreOpMsg("Drive 2 jammed", nullptr, nullptr, &flagged))
        return 24;
    hv::ScopedObject<ListO> ids(ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId()));
    ObjIntegerO* id = ObjIntegerNew(flagged);
    ListAddLastItem(ids.p, id);
    ObjRelease(&id);
    if (!AudToggleOpMsgs(ids.p, 1))
        return 25;
    if (!AudAddAuditRecord("LOGON", "ops", 2, "alpha", 1, nullptr) ||
        !AudAddAuditRecord("USER_ADMIN", "ops", 2, "beta", 0, nullptr))
        return 26;
    return 0;
}

/* walkWithUnknownField - in this process, over the stores of $HVHOME: every provider of
 * AudReportTables walked with its first field and one it does not know; a line "<table>
 * <short name> <last GiveRecord result> <records filled>" each to the notes file */
int walkWithUnknownField(const std::string& notes) {
    if (!ContextInitialize() || !AudLoadUsers() || !AudLoadEventTypes() || !AudRegisterStaticEvents() ||
        !AudLoadGlobalNotification() || !OpMsgInit())
        return 30;
    for (const RepDataGrabber* g = AudReportTables; g->name != nullptr; ++g) {
        hv::ScopedObject<RepDGParamsO> params(made<RepDGParamsO>(REP_DG_PARAMS_MAGIC, REP_DG_PARAMS_FORMAT));
        if (g->GiveFields(&params.p->fields) != 1)
            return 31;
        while (params.p->fields->count > 1)
            ListRemoveItem(params.p->fields->first->next);
        RepFieldO* bogus = nullptr;
        ObjDuplicateObject(&bogus, params.p->fields->first->item, 0);
        MemFree(&bogus->name);
        bogus->name = dup("bogus");
        ListAddLastItem(params.p->fields, bogus);
        ObjRelease(&bogus);
        void* context = nullptr;
        if (g->Init(&context, params.p) != 1)
            return 32;
        int32_t given = 0, filled = 0;
        for (;;) {
            hv::ScopedObject<RepRecordO> record(RepMakeBlankRecord(params.p->fields, 0));
            given = g->GiveRecord(record.p, context, params.p);
            if (given != 1)
                break;
            filled++;
        }
        g->Exit(&context, params.p);
        hvtest::AppendLine(notes, std::string(g->name) + " " + g->shortName + " " + std::to_string(given) +
                                      " " + std::to_string(filled) +
                                      (context == nullptr ? "" : " context kept"));
    }
    return 0;
}

/* Started with HVTEST_TABLES_SEED set, this program writes the stores of $HVHOME and ends;
 * with HVTEST_TABLES_WALK, it walks the tables with a field they do not know. */
struct SeedRole {
    SeedRole() {
        hvtest::Role role = hvtest::PlayedRole();
        if (getenv("HVTEST_TABLES_SEED") != nullptr)
            _exit(seedStores());
        if (const char* notes = getenv("HVTEST_TABLES_WALK"))
            _exit(walkWithUnknownField(notes));
    }
};
SeedRole gSeedRole;

bool seed(const std::string& home) {
    return avptest::SeedHome(home, "HVTEST_TABLES_SEED", "1");
}

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* valueText - a record value as text: the state's name in angle brackets when it has none */
std::string valueText(RepRecordFieldO* f) {
    static const std::map<int32_t, std::string> states = {{REP_STATE_NA, "<N/A>"},
                                                          {REP_STATE_UNKNOWN, "<Unknown>"},
                                                          {REP_STATE_NEVER, "<Never>"},
                                                          {REP_STATE_UNLIMITED, "<Unlimited>"}};
    if (f->state != REP_STATE_NORMAL)
        return states.count(f->state) ? states.at(f->state) : "<state " + std::to_string(f->state) + ">";
    void* v = f->value;
    if (v == nullptr)
        return "<none>";
    if (ObjCheckType(v, OBJ_INTEGER_MAGIC))
        return std::to_string(ObjGetInteger(v));
    if (ObjCheckType(v, OBJ_INT64_MAGIC))
        return std::to_string(static_cast<ObjInt64O*>(v)->value) + "L";
    if (ObjCheckType(v, OBJ_BOOLEAN_MAGIC))
        return static_cast<ObjBooleanO*>(v)->value ? "true" : "false";
    if (ObjCheckType(v, OBJ_STRING_MAGIC))
        return "'" + text(ObjGetString(v)) + "'";
    char buffer[32];
    if (ObjCheckType(v, REP_DATE_MAGIC)) {
        auto* d = static_cast<RepDateO*>(v);
        snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", d->year, d->month, d->day);
        return buffer;
    }
    if (ObjCheckType(v, REP_TIME_MAGIC)) {
        auto* t = static_cast<RepTimeO*>(v);
        snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t->hour, t->minute, t->second);
        return buffer;
    }
    return "<other>";
}

/* fits - the value is of the kind the fields file's type stands for */
bool fits(void* value, int32_t type) {
    static const std::map<int32_t, uint32_t> kinds = {
        {REP_TYPE_INTEGER, OBJ_INTEGER_MAGIC}, {REP_TYPE_SYSTIME, OBJ_INTEGER_MAGIC},
        {REP_TYPE_INT64, OBJ_INT64_MAGIC},     {REP_TYPE_STRING, OBJ_STRING_MAGIC},
        {REP_TYPE_BOOLEAN, OBJ_BOOLEAN_MAGIC}, {REP_TYPE_DATE, REP_DATE_MAGIC},
        {REP_TYPE_TIME, REP_TIME_MAGIC}};
    return kinds.count(type) != 0 && ObjCheckType(value, kinds.at(type));
}

/* fetch - in the probe: the table with the fields of its field list (only those named, when
 * any are); notes "<tag> fields a b ...", "<tag> result N", one "<tag> row v|v|..." per record
 * and "<tag> misfit NAME" for a value whose kind does not fit its field's type */
void fetch(const std::string& tag, const char* table, const std::vector<std::string>& only = {}) {
    hv::ScopedObject<ListO> fields;
    if (RepGetTableFieldsFromProc(fields.out(), "Auditor", "testhost", table) != 0 || fields.p == nullptr) {
        note(tag + " result fields-failed");
        return;
    }
    std::string names;
    for (ListNodeO* n = fields.p->first; n != nullptr; n = n->next)
        names += " " + text(static_cast<RepFieldO*>(n->item)->name);
    note(tag + " fields" + names);
    if (!only.empty()) {
        for (ListNodeO* n = fields.p->first; n != nullptr;) {
            ListNodeO* next = n->next;
            std::string name = text(static_cast<RepFieldO*>(n->item)->name);
            if (std::find(only.begin(), only.end(), name) == only.end())
                ListRemoveItem(n);
            n = next;
        }
    }
    hv::ScopedObject<RepTableInfoO> info(made<RepTableInfoO>(REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT));
    info.p->name = dup(table);
    info.p->process = dup("Auditor");
    info.p->machine = dup("testhost");
    hv::ScopedObject<RepTableO> got;
    int32_t result = RepGetTableFromProc(got.out(), info.p, fields.p, nullptr, nullptr, nullptr, nullptr);
    note(tag + " result " + std::to_string(result));
    for (ListNodeO* n = got.p != nullptr && got.p->records != nullptr ? got.p->records->first : nullptr;
         n != nullptr; n = n->next) {
        std::string row;
        ListNodeO* f = fields.p->first;
        for (ListNodeO* v = static_cast<RepRecordO*>(n->item)->values->first; v != nullptr; v = v->next) {
            auto* value = static_cast<RepRecordFieldO*>(v->item);
            row += (row.empty() ? "" : "|") + valueText(value);
            auto* field = f != nullptr ? static_cast<RepFieldO*>(f->item) : nullptr;
            if (field != nullptr && value->state == REP_STATE_NORMAL && !fits(value->value, field->type))
                note(tag + " misfit " + text(field->name));
            f = f != nullptr ? f->next : nullptr;
        }
        note(tag + " row " + row);
    }
}

/* dateOf - GNU date's local "%F" or "%T" of the stamp */
std::string dateOf(int32_t stamp, const char* format) {
    hvtest::RunResult r = hvtest::RunProgram("/bin/date", {"-d", "@" + std::to_string(stamp), format});
    return r.out.substr(0, r.out.find('\n'));
}

class ReportTables : public ::testing::Test {
protected:
    /* The machine: the auditor and the real media manager, whose media database holds a segment
     * of the bytes given for each account named. */
    void start(const std::vector<std::pair<int32_t, int64_t>>& usage = {}, bool doCrash = false) {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs =
            hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) + admmedia::Programs();
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true) + admmedia::StartOfDay(2);
        machine_ = std::make_unique<hvtest::Machine>(options);
        gNotes = machine_->home.file("probe.notes");
        if (doCrash) { /* configure.cfg [Trace] "Do Crash": a damaged object would end the process */
            std::string configure = hvtest::ReadFile(machine_->home.file("config/configure.cfg"));
            configure.replace(configure.find("[Trace]\n"), 8, "[Trace]\nDo Crash=true\n");
            machine_->home.write("config/configure.cfg", configure);
        }
        machine_->home.write("config/privileges.cfg",
                             hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg"));
        mkdir(machine_->home.file("db").c_str(), 0755);
        /* The reports library serves a table only with the system time known. */
        machine_->home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        ASSERT_TRUE(admmedia::Seed(machine_->home.path(), {}, usage));
        ASSERT_TRUE(seed(machine_->home.path()));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return traces().find("Auditor started OK. Waiting for msgs...") != std::string::npos; },
            60s));
    }

    /* probe - the work in a probe process; its exit status */
    int probe(const std::function<void()>& work) {
        return avptest::RunProbe("Table probe", [work] {
            work();
            return 0;
        });
    }

    std::vector<std::string> noted(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& line : hvtest::LinesStartingWith(gNotes, prefix + " "))
            out.push_back(line.substr(prefix.size() + 1));
        return out;
    }

    std::vector<std::string> rows(const std::string& tag) {
        std::vector<std::string> out;
        for (const std::string& line : noted(tag))
            if (line.rfind("row ", 0) == 0)
                out.push_back(line.substr(4));
        return out;
    }

    std::string result(const std::string& tag) {
        for (const std::string& line : noted(tag))
            if (line.rfind("result ", 0) == 0)
                return line.substr(7);
        return "none";
    }

    std::string fieldsOf(const std::string& tag) {
        for (const std::string& line : noted(tag))
            if (line.rfind("fields ", 0) == 0)
                return line.substr(7);
        return "none";
    }

    void TearDown() override { admmedia::Resume(); /* a test that held the media manager */ }
    /* How often the media manager was asked for media usage. */
    size_t usageRequests() const {
        return admmedia::Processed(machine_->home.path(), "MMGR_MEDIA_USAGE_REQUEST_MSG");
    }
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvavp"); }

    std::string db(const char* name) { return machine_->home.file(std::string("db/") + name); }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(ReportTables, EveryTableGivesItsFieldsAndTheRowsOfItsStore) {
    ASSERT_NO_FATAL_FAILURE(start({{2, 4096}, {1, 12}}));
    ASSERT_EQ(probe([] {
                  AudConnect(SysLocalMachineName());
                  note("register " +
                       std::to_string(AudRegisterEventType("Lamp Lit", 0, "Panel", 0, "A lamp", 0)));
                  for (const char* t :
                       {"Users", "Groups", "Audit", "OpMsgs", "Notifications", "EventTypes", "Privileges"})
                      fetch(t, t);
              }),
              0)
        << traces();
    ASSERT_EQ(noted("register"), std::vector<std::string>{"1"});

    // The field lists are the fields files' names, in their order.
    const std::map<std::string, std::string> fields = {
        {"Users",
         "UserID account name email1 email2 email3 telephone cellular fax pager workstation description "
         "location mediaquota mediaused jobquota lastlogonsystime lastlogontime lastlogondate "
         "localaccessonly"},
        {"Groups", "GroupId name description members allclients"},
        {"Audit", "systime time date sourcemachine user UserId operation granted"},
        {"OpMsgs", "opmsgid text systime date time outstanding"},
        {"Notifications", "userid notifyclass notifyevent notifymethod notifyenv"},
        {"EventTypes", "class name description user"},
        {"Privileges", "userid privilege"}};
    for (const auto& [table, names] : fields) {
        EXPECT_EQ(fieldsOf(table), names) << table;
        // Every value set is of the kind its field's type stands for.
        std::vector<std::string> misfits;
        for (const std::string& line : noted(table))
            if (line.rfind("misfit ", 0) == 0)
                misfits.push_back(line);
        EXPECT_EQ(misfits, std::vector<std::string>{}) << table;
        EXPECT_EQ(result(table), "0") << table << traces();
    }

    // Users: the stand-in's usage by UID, "Unknown" for a UID it did not name, the states of
    // an unlimited quota and of an account that never logged on.
    std::string day = dateOf(kLogon, "+%F"), clock = dateOf(kLogon, "+%T");
    std::vector<std::string> users = rows("Users");
    ASSERT_EQ(users.size(), 4u);
    EXPECT_EQ(users[1].substr(0, 10), "1|'admin'|");
    EXPECT_NE(users[1].find("|<Unlimited>|12L|<Unlimited>|<Never>|<Never>|<Never>|false"), std::string::npos)
        << users[1];
    EXPECT_EQ(
        users[2],
        "2|'ops'|'Olive Ops'|''|'ops@example.org'|''|''|''|''|''|''|'New User'|''|3221225472L|4096L|7|" +
            std::to_string(kLogon) + "|" + clock + "|" + day + "|true");
    // The media manager answers for every account asked: one without segments has used none.
    EXPECT_NE(users[3].find("|<Unlimited>|0L|<Unlimited>|"), std::string::npos) << users[3];
    EXPECT_EQ(usageRequests(), 1u);

    EXPECT_EQ(rows("Groups"), (std::vector<std::string>{"0|'default'|'About default'|''|true",
                                                        "1|'pair'|'About pair'|'alpha, beta'|false",
                                                        "2|'nobody'|'About nobody'|''|false"}));

    // Audit: the entries as the file holds them, oldest first.
    std::vector<avptest::Audit> stored = avptest::AuditEntries(db("audit.bin"));
    std::vector<std::string> audit = rows("Audit");
    ASSERT_EQ(audit.size(), stored.size());
    ASSERT_GE(audit.size(), 2u);
    for (size_t i = 0; i < audit.size(); ++i) {
        const avptest::Audit& a = stored[i];
        std::string tail = "|'" + a.machine + "'|'" + a.user + "'|" + std::to_string(a.uid) + "|'" +
                           a.operation + "'|" + (a.granted ? "true" : "false");
        ASSERT_GT(audit[i].size(), tail.size());
        EXPECT_EQ(audit[i].substr(audit[i].size() - tail.size()), tail) << audit[i];
    }
    EXPECT_NE(audit[1].find("|'beta'|'ops'|2|'USER_ADMIN'|false"), std::string::npos) << audit[1];
    int32_t stamp = std::stoi(audit[0]);
    EXPECT_EQ(audit[0].substr(0, audit[0].find("|'")),
              std::to_string(stamp) + "|" + dateOf(stamp, "+%T") + "|" + dateOf(stamp, "+%F"));

    // OpMsgs: only the pending message is outstanding.
    std::vector<std::string> messages = rows("OpMsgs");
    ASSERT_EQ(messages.size(), 2u);
    std::map<std::string, std::string> outstanding;
    for (const std::string& m : messages) {
        size_t q = m.find("|'") + 2;
        outstanding[m.substr(q, m.find("'|", q) - q)] = m.substr(m.rfind('|') + 1);
    }
    EXPECT_EQ(outstanding,
              (std::map<std::string, std::string>{{"Mount tape 7", "true"}, {"Drive 2 jammed", "false"}}));

    EXPECT_EQ(rows("Notifications"),
              (std::vector<std::string>{
                  "3|'Devices'|'Drive Offline'|'E-mail'|'TO = \"boss@example.org\", RETRIES = 3'",
                  "<N/A>|'Media'|'Tape Full'|'Pager'|''"}));

    // EventTypes: the registered type is the users', the installed ones are not.
    std::vector<std::string> types = rows("EventTypes");
    EXPECT_NE(std::find(types.begin(), types.end(), "'Panel'|'Lamp Lit'|'A lamp'|true"), types.end());
    EXPECT_NE(
        std::find(types.begin(), types.end(),
                  "'Ostrale Time'|'Time Server Not Responding'|'A machine's time server did not answer in "
                  "time'|false"),
        types.end());

    // Privileges: the "ALL" row of a user who holds every privilege comes first.
    EXPECT_EQ(rows("Privileges"), (std::vector<std::string>{"0|'ALL'", "1|'ALL'", "1|'USER_ADMIN'", "3|'ALL'",
                                                            "3|'BACKUP_OWN'", "3|'RESTORE_OWN'"}));
}

TEST_F(ReportTables, AFieldAProviderDoesNotKnowAbortsItsTableButOpMsgsLeavesItBlank) {
    // The reports library refuses such a field before any provider sees it: the providers are
    // walked in a process of their own over the same stores.
    ASSERT_NO_FATAL_FAILURE(start());
    std::string notes = machine_->home.file("walk.notes");
    ASSERT_TRUE(avptest::SeedHome(machine_->home.path(), "HVTEST_TABLES_WALK", notes));
    EXPECT_EQ(hvtest::LinesStartingWith(notes, ""),
              (std::vector<std::string>{"Users us 0 0", "Groups gr 0 0", "Audit au 0 0", "OpMsgs om 2 2",
                                        "Notifications no 0 0", "EventTypes et 0 0", "Privileges pr 0 0"}));
    // Without "mediaused" the media manager is not asked.
    EXPECT_EQ(usageRequests(), 0u);
}

TEST_F(ReportTables, UsersWithoutMediaUsageAsksNothingAndASilentMediaManagerFailsTheRequest) {
    ASSERT_NO_FATAL_FAILURE(start());
    const int medmgr = admmedia::Pid();
    ASSERT_EQ(probe([medmgr] {
                  fetch("plain", "Users", {"UserID", "account", "jobquota"});
                  /* held: it takes the request and answers nothing while the table waits */
                  note(std::string("held ") + (admmedia::Stop(medmgr) ? "1" : "0"));
                  fetch("usage", "Users", {"UserID", "mediaused"});
                  admmedia::Resume(medmgr);
              }),
              0);
    EXPECT_EQ(noted("held"), std::vector<std::string>{"1"});
    EXPECT_EQ(result("plain"), "0");
    EXPECT_EQ(rows("plain"), (std::vector<std::string>{"0|'default'|<Unlimited>", "1|'admin'|<Unlimited>",
                                                       "2|'ops'|7", "3|'boss'|<Unlimited>"}));
    EXPECT_EQ(result("usage"), "1");
    EXPECT_TRUE(rows("usage").empty());
    EXPECT_NE(traces().find("RepUsersInit(): failed to get Media usage"), std::string::npos);
    EXPECT_EQ(traces().find("Send message MMGR_MEDIA_USAGE_REQUEST_MSG"),
              traces().rfind("Send message MMGR_MEDIA_USAGE_REQUEST_MSG"))
        << "one request, by the table that asks for mediaused";
}

TEST_F(ReportTables, AnEmptyAuditTrailGivesAnEmptyTableAndAMissingOneFailsIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(truncate(db("audit.bin").c_str(), 0), 0);
    ASSERT_EQ(probe([] { fetch("empty", "Audit"); }), 0);
    ASSERT_EQ(unlink(db("audit.bin").c_str()), 0);
    ASSERT_EQ(probe([] { fetch("missing", "Audit"); }), 0);
    EXPECT_EQ(result("empty"), "0");

    EXPECT_TRUE(rows("empty").empty());
    EXPECT_EQ(result("missing"), "1");
}

/* A fields file without one valid field (empty, random bytes, a copy cut inside its first
 * stanza) fails the request for that table's fields, and the auditor goes on serving: with
 * the real file back the same request is answered. So even with the crash switch on, which
 * ends a process on a damaged object. */
TEST_F(ReportTables, ADamagedFieldsFileFailsItsRequestAndTheAuditorGoesOnServing) {
    ASSERT_NO_FATAL_FAILURE(start({}, true));
    const std::string file = machine_->home.file("reports/fields/usersfields");
    const std::string real = hvtest::ReadFile(file);
    ASSERT_GT(real.size(), 200u);
    std::string random(4096, '\0');
    std::mt19937 bytes(86);
    for (char& c : random)
        c = char(bytes() & 0xff);
    const struct {
        const char* tag;
        std::string text;
    } cases[] = {{"empty", ""}, {"random", random}, {"truncated", real.substr(0, real.find("type=integer"))}};
    for (const auto& c : cases) {
        hvtest::WriteFile(file, c.text);
        ASSERT_EQ(probe([&] { fetch(c.tag, "Users", {"account"}); }), 0) << c.tag << "\n" << traces();
        EXPECT_EQ(result(c.tag), "fields-failed") << c.tag;
    }
    hvtest::WriteFile(file, real);
    ASSERT_EQ(probe([] { fetch("mended", "Users", {"account"}); }), 0) << traces();
    EXPECT_EQ(result("mended"), "0") << traces();
    const std::vector<std::string> accounts = rows("mended");
    EXPECT_NE(std::find(accounts.begin(), accounts.end(), "'admin'"), accounts.end()) << traces();
}

TEST_F(ReportTables, GroupsShowWhatClientgroupsBinHoldsNow) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Another group list written behind the auditor's back is what the table shows.
    ASSERT_EQ(probe([] {
                  hv::ScopedObject<ListO> groups(
                      ListNewFromPool(AUD_CLIENTGROUP_MAGIC, MemGetDefaultPoolId()));
                  AudClientGroupO* g = group("only", 9, {"gamma"}, false);
                  ListAddLastItem(groups.p, g);
                  ObjRelease(&g);
                  hv::PoolString path(AudGetClientGroupsFileName());
                  note("written " + std::to_string(AudWriteStoreFile(path.p, groups.p)));
                  fetch("after", "Groups");
              }),
              0);
    EXPECT_EQ(noted("written"), std::vector<std::string>{"1"});
    EXPECT_EQ(rows("after"), std::vector<std::string>{"9|'only'|'About only'|'gamma'|false"});
}

} // namespace
