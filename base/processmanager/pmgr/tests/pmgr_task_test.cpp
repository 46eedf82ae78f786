/*
 * Tasks for services in the real process manager: the answer and then the death notice,
 * the old request kind, a running well-known service taking the task, refusals, and the
 * security of tasks from another machine (cookies, the master password, the agent
 * interface, empty passwords, and the hold-off after failed passwords). "Another machine"
 * is a real second machine on the lab's bridge, whose peer sends through both network
 * managers.
 */
#include <gtest/gtest.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/security.h"
#include "pmgrprocs_test.h"

namespace {

using pmprocs::Bench;

/* The id of the process that took task taskId, from "peer <side> answer <id> 1 0 <pid> ..". */
int takerOf(const Bench& m, const std::string& side, int taskId) {
    std::vector<std::string> answers =
        m.factsStarting("peer " + side + " answer " + std::to_string(taskId) + " 1 0 ");
    if (answers.empty())
        return -1;
    std::istringstream in(answers[0]);
    std::string word;
    for (int i = 0; i < 6; i++)
        in >> word;
    int id = -1;
    in >> id;
    return id;
}

/* taken - takerOf once the task was taken, waiting as long as Bench::seen waits for a fact:
 * a new process of the service has to start and report alive first, which on a loaded
 * machine can take longer than a wait's default bound */
int taken(const Bench& m, const std::string& side, int taskId) {
    hvtest::WaitFor([&] { return takerOf(m, side, taskId) >= 100; }, std::chrono::seconds(30));
    return takerOf(m, side, taskId);
}

/* seenStarting - a fact that begins with the prefix was noted, waited for as Bench::seen waits */
bool seenStarting(const Bench& m, const std::string& prefix) {
    return hvtest::WaitFor([&] { return !m.factsStarting(prefix).empty(); }, std::chrono::seconds(30));
}

TEST(PmgrTask, TaskForAConfiguredServiceIsAnsweredThenItsDeathIsNotified) {
    Bench m("", pmroles::service("Worker") + "[Broken]\nunix=bin/broken.sh\n\n");
    ASSERT_TRUE(m.Ok()) << m.Error();
    m.write("exit-Worker", "");
    m.write("bin/broken.sh", "#!/nonexistent/interpreter\n");
    chmod(m.file("bin/broken.sh").c_str(), 0755);
    ASSERT_TRUE(m.Start()) << m.Traces();

    m.order("task L Worker 2 -1 - 77");
    ASSERT_GE(taken(m, "L", 77), 100);
    int id = takerOf(m, "L", 77);
    std::string answer = "peer L answer 77 1 0 " + std::to_string(id) + " 0";
    /* The service gets the task with interface type, task id and requester (the peer). */
    EXPECT_TRUE(m.seen("svc Worker " + std::to_string(id) + " task 2 77 " + std::to_string(m.peerId("L"))));
    ASSERT_TRUE(m.seen("peer L died " + std::to_string(id)));
    EXPECT_LT(m.indexOf(answer), m.indexOf("peer L died " + std::to_string(id)));

    /* The old request kind is converted and served the same way. */
    m.order("oldtask L Worker 78");
    ASSERT_GE(taken(m, "L", 78), 100);
    EXPECT_TRUE(m.seen("peer L died " + std::to_string(takerOf(m, "L", 78))));

    /* A program whose exec fails (status 127) dies before it is alive: the requester still
     * gets the success answer first, then the death notice. */
    m.order("task L Broken 2 -1 - 80");
    ASSERT_GE(taken(m, "L", 80), 100);
    std::string died = "peer L died " + std::to_string(takerOf(m, "L", 80));
    ASSERT_TRUE(m.seen(died));
    EXPECT_LT(m.indexOf("peer L answer 80 1 0 " + std::to_string(takerOf(m, "L", 80)) + " 0"),
              m.indexOf(died));

    /* A service programs.cfg does not name: error 15, no process, no death notice. */
    m.order("task L Nowhere 2 -1 - 79");
    EXPECT_TRUE(m.seen("peer L answer 79 0 15 0 0"));
}

TEST(PmgrTask, ARunningWellKnownServiceTakesTheTaskItself) {
    Bench m(pmroles::sodStanza("Stats Manager", 1, false), pmroles::service("Stats Manager"));
    ASSERT_TRUE(m.Ok()) << m.Error();
    ASSERT_TRUE(m.Start()) << m.Traces();
    ASSERT_TRUE(m.seen("svc Stats Manager 9 task 4 0 1"));

    m.order("task L Stats_Manager 2 -1 - 90");
    EXPECT_TRUE(m.seen("peer L answer 90 1 0 9 0"));
    EXPECT_TRUE(m.seen("svc Stats Manager 9 task 2 90 " + std::to_string(m.peerId("L"))));
    m.order("state 9");
    EXPECT_TRUE(m.seen("peer L state 9 3"));
    EXPECT_EQ(1u, m.factsStarting("svc Stats Manager 9 start").size());
}

TEST(PmgrTask, TasksFromAnotherMachinePassOnlyWithCookieOrPassword) {
    std::string stored = pmprocs::MasterPassword("s3cret");
    ASSERT_FALSE(stored.empty());
    Bench m("", pmroles::service("Worker") + pmroles::service("Agent", "Agent Service=true\n"), true);
    ASSERT_TRUE(m.Ok()) << m.Error();
    m.write("config/security.cfg", "[Security]\nDisabled=false\n\n[Passwords]\nMaster=" + stored + "\n");
    m.write("exit-Worker", "");
    m.write("exit-Agent", "");
    ASSERT_TRUE(m.Start()) << m.Traces();

    /* The master password passes and hands out a cookie; that cookie then passes alone. */
    m.order("task R Worker 2 -1 s3cret 106");
    ASSERT_TRUE(seenStarting(m, "peer R answer 106 1 0 "));
    EXPECT_EQ('1', m.factsStarting("peer R answer 106 ")[0].back());
    EXPECT_NE(std::string::npos, hvtest::ReadFile(m.file("config/security.cfg")).find(pmprocs::kRemote));
    m.order("task R Worker 2 last - 107");
    ASSERT_TRUE(seenStarting(m, "peer R answer 107 1 0 "));
    EXPECT_EQ('0', m.factsStarting("peer R answer 107 ")[0].back());
    /* Its requester on the other machine is told of the taker's death as well. */
    EXPECT_TRUE(m.seen("peer R died " + std::to_string(takerOf(m, "R", 107))));

    struct Case {
        const char* order;
        const char* answer;
    };
    const Case refused[] = {
        {"task R Worker 2 12345 - 101", "peer R answer 101 0 3 0 0"}, /* a wrong cookie, no password */
        {"task R Worker 2 -1 ~ 102", "peer R answer 102 0 3 0 0"},    /* an empty password is none */
        {"task R Worker 17 -1 - 104", "peer R answer 104 0 3 0 0"},   /* agent interface, no agent */
        {"task R Worker 2 -1 wrong 103", "peer R answer 103 0 4 0 0"},
    };
    for (const Case& c : refused) {
        m.order(c.order);
        EXPECT_TRUE(m.seen(c.answer)) << c.order;
    }
    /* Straight after a failure the machine's passwords are not looked at, good or bad: the
     * right one sent together with a wrong one is refused. */
    m.order("task R Worker 2 -1 wrong 111\ntask R Worker 2 -1 s3cret 108");
    EXPECT_TRUE(m.seen("peer R answer 111 0 4 0 0"));
    EXPECT_TRUE(m.seen("peer R answer 108 0 4 0 0"));
    /* A service configured as an agent is reached through the agent interface unchecked. */
    m.order("task R Agent 17 12345 - 105");
    EXPECT_GE(taken(m, "R", 105), 100);

    /* Once the hold-off (1 s, then 2 s, ...) has passed, the right password works again;
     * tried again each time the previous try was answered. */
    int next = 120;
    m.order("task R Worker 2 -1 s3cret " + std::to_string(next));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            if (takerOf(m, "R", next) >= 100)
                return true;
            if (m.hasFact("peer R answer " + std::to_string(next) + " 0 4 0 0"))
                m.order("task R Worker 2 -1 s3cret " + std::to_string(++next));
            return false;
        },
        std::chrono::seconds(20)));
    /* The same requests from this machine need nothing. */
    m.order("task L Worker 2 12345 - 110");
    EXPECT_GE(taken(m, "L", 110), 100);
}

} // namespace
