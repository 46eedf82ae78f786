// Process addresses, error texts and task ids of the task request.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

// Exercises process addresses, error texts and the task request without any daemon answering. A
// request that cannot be sent still produces an answer, queued in this same process, so the tests
// call the request first and then drain that queue to see the error code and task id. The trace
// level is raised because one test also reads the ids from trace lines.
class ProcApi : public hvtest::CoreTest {
protected:
    ProcApi() { traceLevel_ = TRACE_VERBOSE; }
    /* The local answers queued for this process: (error code, task id) each. */
    static std::vector<std::pair<int32_t, int32_t>> drainAnswers() {
        std::vector<std::pair<int32_t, int32_t>> seen;
        MsgPacketO* packet = nullptr;
        // The loop ends when the queue yields no packet, so answers come back in queue order and
        // none stay behind.
        while (MsgReceivePopPacket(&packet) && packet != nullptr) {
            PmgrGiveServiceATaskReturnO* answer = nullptr;
            // A packet that does not unpack as a task answer is skipped, but it is still released
            // below.
            if (MsgObjectFromPacketInternal(reinterpret_cast<void**>(&answer), packet,
                                            PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) &&
                answer != nullptr) {
                // Only failures are expected here, because no request in these tests reaches a
                // process manager.
                EXPECT_EQ(0, answer->success);
                seen.emplace_back(answer->errorCode, answer->taskId);
                ObjRelease(&answer);
            }
            ObjRelease(&packet);
        }
        return seen;
    }
};

TEST_F(ProcApi, AddressAccessorsAndEquality) {
    ProcAddressO* a = nullptr;
    ProcAddressO* b = nullptr;
    ProcAddressO* c = nullptr;
    ASSERT_TRUE(ProcCreateAddress(&a, "HOST", "Job Manager", 1));
    // Differs from the first address only in letter case, which equality must ignore.
    ASSERT_TRUE(ProcCreateAddress(&b, "host", "JOB MANAGER", 1));
    ASSERT_TRUE(ProcCreateAddress(&c, "host", "Job Manager", 300));
    EXPECT_EQ(1, ProcAddressEqual(a, b));
    EXPECT_EQ(0, ProcAddressEqual(a, c));
    EXPECT_STREQ("Job Manager", ProcGetProcessNameFromAddress(a));
    EXPECT_EQ(1, ProcGetInterfaceTypeFromAddress(a));
    // The interface type keeps just its low eight bits: 300 - 256 = 44.
    EXPECT_EQ(44, ProcGetInterfaceTypeFromAddress(c));
    ProcAddressO* d = nullptr;
    EXPECT_FALSE(ProcCreateAddress(&d, "host", nullptr, 1));
    EXPECT_FALSE(ProcCreateAddress(&d, nullptr, "x", 1));
    ObjRelease(&a);
    ObjRelease(&b);
    ObjRelease(&c);
}

TEST_F(ProcApi, ErrorStrings) {
    // -1 has a text of its own, while other codes outside the table, such as 22 and -2, get the
    // number appended.
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {{-1, "Unknown Error"},
                 {0, "No Error"},
                 {9, "The remote machine is unavailable"},
                 {17, "The remote machine is unreachable"},
                 {21, "A plugin died unexpectedly"},
                 {22, "Unknown Error - 22"},
                 {-2, "Unknown Error - -2"}};
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c.text), ProcErrorString(c.code)) << c.code;
}

// Looking up the cookie and the machine fills process-wide caches that stay in the pool.
class ProcApiSend : public ProcApi {
protected:
    ProcApiSend() { checkBlocks_ = false; }
};

TEST_F(ProcApiSend, TaskIdsAreUsedUpEvenWhenSendFails) {
    ProcAddressO* a = nullptr;
    ASSERT_TRUE(ProcCreateAddress(&a, "nosuchmachine.invalid", "Job Manager", 1));
    hvtest::StartRecordingTrace();
    // A sentinel no send would produce, so the later check proves that failed calls leave the
    // caller's id untouched.
    int32_t id = -5;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(0, ProcGiveServiceATaskWithID(&id, a, nullptr, nullptr, 0, nullptr));
    hvtest::StopRecordingTrace();
    EXPECT_EQ(-5, id);
    // Numbering starts at 0 only if nothing earlier in this process drew an id; the other test
    // that gives a task passes its own.
    EXPECT_TRUE(hvtest::TracedContaining("Giving task with unique id 0"));
    EXPECT_TRUE(hvtest::TracedContaining("Giving task with unique id 1"));
    EXPECT_TRUE(hvtest::TracedContaining("Giving task with unique id 2"));
    EXPECT_TRUE(hvtest::TracedContaining("Send old task out"));
    auto answers = drainAnswers();
    // Stops the test on a wrong count, before the loop indexes the answers.
    ASSERT_EQ(3u, answers.size());
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(i, answers[size_t(i)].second);
    ObjRelease(&a);
}

TEST_F(ProcApi, InvalidAddressFails) {
    EXPECT_EQ(0, ProcGiveServiceATask(nullptr, nullptr, nullptr, 0, nullptr, 4));
    auto answers = drainAnswers();
    ASSERT_EQ(1u, answers.size());
    // A null address is reported as error 7, and the answer carries the caller's id, 4, so it can
    // be matched to the request.
    EXPECT_EQ(7, answers[0].first);
    EXPECT_EQ(4, answers[0].second);
    EXPECT_EQ(-1, ProcGetInterfaceTypeFromAddress(nullptr));
    EXPECT_EQ(nullptr, ProcGetProcessNameFromAddress(nullptr));
}

} // namespace
