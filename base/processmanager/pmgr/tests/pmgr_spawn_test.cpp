/*
 * Spawning, status and death in the real process manager: a well-known service killed with
 * SIGKILL comes back under its id with a restart task and a dumped trace ring; a counter-id
 * process does not; process states and death notices as other processes ask for them.
 */
#include <dirent.h>
#include <signal.h>

#include <gtest/gtest.h>

#include "pmgrprocs_test.h"

namespace {

using pmprocs::Bench;

/* The pid of the newest "svc <name> <id> start <pid>" fact, or -1. */
int startedPid(const Bench& m, const std::string& name, int id) {
    std::vector<std::string> starts = m.factsStarting("svc " + name + " " + std::to_string(id) + " start ");
    return starts.empty() ? -1 : atoi(starts.back().substr(starts.back().rfind(' ') + 1).c_str());
}

/* The dump files in the home's dump directory that carry the title. */
int dumpsTitled(const Bench& m, const std::string& title) {
    int found = 0;
    DIR* dir = opendir(m.file("dump").c_str());
    if (dir == nullptr)
        return 0;
    while (dirent* entry = readdir(dir))
        if (hvtest::ReadFile(m.file("dump/" + std::string(entry->d_name))).find("Title: " + title) !=
            std::string::npos)
            found++;
    closedir(dir);
    return found;
}

TEST(PmgrSpawn, WellKnownServiceKilledComesBackUnderItsId) {
    Bench m(pmroles::sodStanza("Stats Manager", 1, false), pmroles::service("Stats Manager"));
    ASSERT_TRUE(m.Ok()) << m.Error();
    ASSERT_TRUE(m.Start()) << m.Traces();
    ASSERT_TRUE(m.seen("svc Stats Manager 9 task 4 0 1"));
    int first = startedPid(m, "Stats Manager", 9);
    ASSERT_GT(first, 1);

    ASSERT_EQ(0, kill(first, SIGKILL));
    /* The restart: the same id, a new pid, and the restart task (interface 4, no requester). */
    ASSERT_TRUE(hvtest::WaitFor([&] { return m.factsStarting("svc Stats Manager 9 start ").size() == 2; },
                                std::chrono::seconds(20)));
    int second = startedPid(m, "Stats Manager", 9);
    EXPECT_NE(first, second);
    EXPECT_TRUE(m.seen("svc Stats Manager 9 task 4 0 0"));
    /* A death by signal is a failed exit: its trace ring was dumped for the post mortem. */
    EXPECT_TRUE(hvtest::WaitFor([&] { return dumpsTitled(m, "Dump requested by PMGR") >= 1; }));
    m.order("state 9");
    EXPECT_TRUE(m.seen("peer L state 9 3"));
}

TEST(PmgrSpawn, CounterIdProcessIsNotRestartedAndDeathIsNotified) {
    Bench m(pmroles::sodStanza("Worker", 1, false), pmroles::service("Worker"));
    ASSERT_TRUE(m.Ok()) << m.Error();
    ASSERT_TRUE(m.Start()) << m.Traces();
    std::vector<std::string> starts;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(starts = m.factsStarting("svc Worker ")).empty(); }));
    std::istringstream fact(starts[0]);
    std::string svc, name, started;
    int id = 0, pid = 0;
    fact >> svc >> name >> id >> started >> pid;
    ASSERT_GE(id, 100);
    ASSERT_TRUE(m.seen("svc Worker " + std::to_string(id) + " task 4 0 1"));

    m.order("state " + std::to_string(id));
    ASSERT_TRUE(m.seen("peer L state " + std::to_string(id) + " 3"));
    m.order("notify " + std::to_string(id));
    /* The notify request is handled before the peer's next command: ask for a state after it. */
    m.order("state 1");
    ASSERT_TRUE(m.seen("peer L state 1 3"));

    ASSERT_EQ(0, kill(pid, SIGKILL));
    ASSERT_TRUE(m.seen("peer L died " + std::to_string(id)));
    m.order("state " + std::to_string(id));
    EXPECT_TRUE(m.seen("peer L state " + std::to_string(id) + " -1"));

    /* Asking to be told of a death that already happened is answered at once. */
    m.order("notify " + std::to_string(id));
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return m.factsStarting("peer L died " + std::to_string(id)).size() == 2; }));
}

TEST(PmgrSpawn, ACancelledDeathNoticeIsNotSent) {
    Bench m(pmroles::sodStanza("Worker", 1, false), pmroles::service("Worker"));
    ASSERT_TRUE(m.Ok()) << m.Error();
    ASSERT_TRUE(m.Start()) << m.Traces();
    std::vector<std::string> starts;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(starts = m.factsStarting("svc Worker ")).empty(); }));
    int id = atoi(starts[0].substr(std::string("svc Worker ").size()).c_str());
    int pid = startedPid(m, "Worker", id);
    std::string of = std::to_string(id);

    /* Asked twice, the peer is on the list once: one cancel takes it off. */
    m.order("notify " + of + "\nnotify " + of + "\ncancel " + of + "\nstate 1");
    ASSERT_TRUE(m.seen("peer L state 1 3"));
    ASSERT_EQ(0, kill(pid, SIGKILL));
    /* The notices of a death go out while it is handled, before any later answer. */
    ASSERT_TRUE(hvtest::WaitFor([&] {
        if (m.hasFact("peer L state " + of + " -1"))
            return true;
        m.order("state " + of);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return false;
    }));
    EXPECT_TRUE(m.factsStarting("peer L died " + of).empty());
}

/* A well-known service that asked to be told of a worker's death is killed and comes back
 * under its id, at the same address: the worker's death is not told to the new one, which
 * never asked for it, while a peer that asked is told. */
TEST(PmgrSpawn, TheDeathNoticesADeadProcessAskedForDoNotPassToTheOneStartedUnderItsId) {
    Bench m(pmroles::sodStanza("Stats Manager", 1, false) + pmroles::sodStanza("Worker", 2, false),
            pmroles::service("Stats Manager") + pmroles::service("Worker"));
    ASSERT_TRUE(m.Ok()) << m.Error();
    ASSERT_TRUE(m.Start()) << m.Traces();
    ASSERT_TRUE(m.seen("svc Stats Manager 9 task 4 0 1"));
    std::vector<std::string> starts;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(starts = m.factsStarting("svc Worker ")).empty(); }));
    const int worker = atoi(starts[0].substr(std::string("svc Worker ").size()).c_str());
    const int workerPid = startedPid(m, "Worker", worker);
    ASSERT_GE(worker, 100);
    const std::string of = std::to_string(worker);

    /* The service asks for the worker's death notice; the unknown process's notice, asked
     * after it, says the first request is on the worker's list. */
    hvtest::WriteFile(m.file("watch-Stats Manager"), of);
    m.order("task L Stats_Manager 2 -1 - 90");
    ASSERT_TRUE(m.seen("svc Stats Manager 9 told 9999"));
    const int first = startedPid(m, "Stats Manager", 9);
    ASSERT_EQ(0, kill(first, SIGKILL));
    ASSERT_TRUE(m.seen("svc Stats Manager 9 task 4 0 0")); /* started again, a restart task */
    ASSERT_NE(startedPid(m, "Stats Manager", 9), first);

    m.order("notify " + of + "\nstate 1");
    ASSERT_TRUE(m.seen("peer L state 1 3"));
    ASSERT_EQ(0, kill(workerPid, SIGKILL));
    ASSERT_TRUE(m.seen("peer L died " + of));
    /* The notices of the death went out before the task below reaches the service. */
    m.order("task L Stats_Manager 2 -1 - 91");
    ASSERT_TRUE(m.seen("svc Stats Manager 9 task 2 91 " + std::to_string(m.peerId("L"))));
    EXPECT_TRUE(m.factsStarting("svc Stats Manager 9 told " + of).empty());
}

TEST(PmgrSpawn, KillRequestsFromAnotherMachineAreRefused) {
    Bench m(pmroles::sodStanza("Worker", 1, false), pmroles::service("Worker"), true);
    ASSERT_TRUE(m.Ok()) << m.Error();
    ASSERT_TRUE(m.Start()) << m.Traces();
    std::vector<std::string> starts;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(starts = m.factsStarting("svc Worker ")).empty(); }));
    int id = atoi(starts[0].substr(std::string("svc Worker ").size()).c_str());
    int pid = startedPid(m, "Worker", id);

    m.order("kill R " + std::to_string(id) + " 1");
    /* A state question behind it on the same way: the kill request has been handled by then. */
    m.order("state R " + std::to_string(id));
    ASSERT_TRUE(m.seen("peer R state " + std::to_string(id) + " 3"));
    m.order("state " + std::to_string(id));
    ASSERT_TRUE(m.seen("peer L state " + std::to_string(id) + " 3"));
    EXPECT_TRUE(pmroles::alive(pid));

    /* The same request from this machine is carried out. */
    m.order("kill L " + std::to_string(id) + " 1");
    EXPECT_TRUE(hvtest::WaitFor([&] { return !pmroles::alive(pid); }));
}

TEST(PmgrSpawn, FilesAreDeletedOnlyInsideTheTemporaryDirectoryAndOnlyForLocalSenders) {
    Bench m("", "", true);
    ASSERT_TRUE(m.Ok()) << m.Error();
    m.write("tmp/scratch1", "x");
    m.write("tmp/scratch2", "x");
    m.write("tmp/scratch3", "x");
    m.write("keep.txt", "precious");
    ASSERT_EQ(0, symlink(m.file("keep.txt").c_str(), m.file("tmp/link").c_str()));
    ASSERT_TRUE(m.Start()) << m.Traces();

    struct Case {
        std::string order;
        std::string file;
        bool gone;
    };
    const std::vector<Case> cases = {
        {"file del L scratch1", "tmp/scratch1", true},                  /* a leaf name in tmp */
        {"file del L " + m.file("tmp/scratch2"), "tmp/scratch2", true}, /* a path in tmp */
        {"file del R scratch3", "tmp/scratch3", false},                 /* from another machine */
        {"file del L " + m.file("keep.txt"), "keep.txt", false},        /* outside tmp */
        {"file del L " + m.file("tmp/../keep.txt"), "keep.txt", false},
        {"file del L link", "tmp/link", true}, /* the link itself, never what it points to */
    };
    for (const Case& c : cases) {
        m.order(c.order);
        /* A state answer after each request, from the same sender: the request has been
         * handled by then. */
        std::string side = c.order.substr(std::string("file del ").size(), 1);
        std::string answer = "peer " + side + " state 1 3";
        size_t answered = m.factsStarting(answer).size();
        m.order("state " + side + " 1");
        ASSERT_TRUE(hvtest::WaitFor([&] { return m.factsStarting(answer).size() > answered; }));
        EXPECT_EQ(c.gone, access(m.file(c.file).c_str(), F_OK) != 0) << c.order;
    }
    EXPECT_EQ("precious", hvtest::ReadFile(m.file("keep.txt")));
}

} // namespace
