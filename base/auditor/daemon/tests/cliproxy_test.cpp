// Command-line proxy starts through the real auditor: proxies.cfg [Do not run] "Reason" is
// given to the tool exactly as written, a request without its object is refused and no proxy
// starts; with the reason empty each of two tools asking at once hears from a proxy of its own
// (the real cmdrelay), which opens its channel back to that tool; without a "Cli Proxy"
// program each of two tools asking at once gets its own "Failed to launch proxy process".
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/timeout.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

#include "avptest.h"
#include "cliproxy.h"

namespace {

using namespace std::chrono_literals;

std::string gNotes;

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

/* tool - a process that notes its address, waits for the go file, asks for a session with the
 * number (or with no object for a negative one) and notes what it hears within the time:
 * "refused <number> <reason>" for each CLI_PROXY_START_FAILED_MSG, "proxy <number> <id>" for the
 * MSG_CONNECT_MSG of a proxy (whose channel it completes and closes again), "quiet <number>"
 * when neither came */
int tool(int32_t number, int seconds) {
    return avptest::RunProbe("Cli tool", [number, seconds]() mutable {
        MsgAddressO* self = MsgLocalAddress();
        hvtest::AppendLine(gNotes, "tool " + std::to_string(number) + " " + MsgGetMachineName(self) + ":" +
                                       std::to_string(MsgGetProcessId(self)));
        const std::string go = gNotes + ".go";
        if (!hvtest::WaitFor([&] { return exists(go); }, 60s))
            return 1;
        AudCliSessionRequestO* request = nullptr;
        if (number >= 0) {
            ObjCreate(&request, AudCliSessionRequestO, AUD_CLI_SESSION_REQUEST_MAGIC,
                      AUD_CLI_SESSION_REQUEST_FORMAT, MemGetDefaultPoolId());
            request->number = number;
        }
        MsgSendObject(MsgAuditorAddress(), AUD_START_CLI_SESSION_REQUEST_MSG, request);
        ObjRelease(&request);
        int answers = 0;
        const int32_t types[] = {CLI_PROXY_START_FAILED_MSG, MSG_CONNECT_MSG, -1};
        for (;;) {
            MsgMessageO* m = nullptr;
            TimeTimeoutO* limit = nullptr;
            TimeCreateAndSetTimeout(&limit, seconds, 0);
            bool got = MsgWaitMultipleMessagesWithTimeout(&m, nullptr, types, limit) == 1 && m != nullptr;
            ObjRelease(&limit);
            if (!got)
                break;
            if (m->type == MSG_CONNECT_MSG) {
                hvtest::AppendLine(gNotes, "proxy " + std::to_string(number) + " " +
                                               std::to_string(MsgGetProcessId(m->source)));
                MsgAddressO* channel = nullptr;
                if (MsgChannelCompleteInternal(&channel, m, 1, 1, 1) == 1)
                    MsgChannelClose(&channel);
                ObjRelease(&m);
                ++answers;
                seconds = 2;
                continue;
            }
            auto* failed = static_cast<CliProxyStartFailedO*>(m->body);
            hvtest::AppendLine(gNotes, "refused " + std::to_string(number) + " " +
                                           (ObjCheckType(failed, CLI_PROXY_START_FAILED_MAGIC)
                                                ? avptest::text(failed->reason)
                                                : std::string("bad body")));
            ObjRelease(&m);
            ++answers;
            seconds = 2; /* only to see that no second answer follows */
        }
        if (answers == 0)
            hvtest::AppendLine(gNotes, "quiet " + std::to_string(number));
        return 0;
    });
}

class CliProxyStart : public ::testing::Test {
protected:
    void start(bool withProxy, const std::string& proxies) {
        hvtest::MachineOptions options;
        options.programs =
            hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
            (withProxy ? hvtest::ProgramStanza("Cli Proxy", hvtest::BuiltProgram("cmdrelay")) : "");
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        mkdir(machine_->home.file("db").c_str(), 0755);
        if (!proxies.empty())
            machine_->home.write("config/proxies.cfg", proxies);
        gNotes = machine_->home.file("tools.notes");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return traces().find("Auditor started OK") != std::string::npos; }, 60s));
    }

    /* ask - the tools of the numbers asking at once; each tool's exit status */
    std::vector<int> ask(const std::vector<int32_t>& numbers, int seconds) {
        std::vector<int> pids;
        for (int32_t n : numbers)
            pids.push_back(hvtest::StartChild([n, seconds] { return tool(n, seconds); }));
        EXPECT_TRUE(hvtest::WaitFor(
            [&] { return hvtest::LinesStartingWith(gNotes, "tool ").size() == numbers.size(); }, 60s));
        hvtest::WriteFile(gNotes + ".go", "");
        std::vector<int> statuses;
        for (int pid : pids)
            statuses.push_back(hvtest::WaitExit(pid, 120s));
        return statuses;
    }

    std::vector<std::string> noted(const std::string& prefix) const {
        std::vector<std::string> lines = hvtest::LinesStartingWith(gNotes, prefix);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    /* toolAddress - "machine:id" the tool of the number noted */
    std::string toolAddress(int32_t number) const {
        std::vector<std::string> line =
            hvtest::LinesStartingWith(gNotes, "tool " + std::to_string(number) + " ");
        return line.empty() ? "" : line[0].substr(line[0].rfind(' ') + 1);
    }
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvavp"); }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(CliProxyStart, AConfiguredReasonIsGivenAsWrittenAndABadRequestIsRefused) {
    /* A comma of a stanza value is written "!," (a bare one would separate two values). */
    const std::string reason = "Backups run until 06:00 -- no proxies, ask Olive (ext. 42)";
    start(true, "[Do not run]\nReason=Backups run until 06:00 -- no proxies!, ask Olive (ext. 42)\n");
    EXPECT_EQ(ask({3, -1}, 20), (std::vector<int>{0, 0}));
    EXPECT_EQ(noted("refused "),
              (std::vector<std::string>{"refused -1 Bad request object", "refused 3 " + reason}));
    EXPECT_EQ(hvtest::TraceTextIn(machine_->home.path(), "cmdrelay"), "") << "no proxy started";
}

TEST_F(CliProxyStart, WithAnEmptyReasonTwoToolsAskingAtOnceGetAProxyEach) {
    start(true, "[Do not run]\nReason=\n");
    EXPECT_EQ(ask({3, 5}, 60), (std::vector<int>{0, 0}));
    std::vector<std::string> proxies = noted("proxy ");
    ASSERT_EQ(proxies.size(), 2u) << traces();
    EXPECT_EQ(proxies[0].rfind("proxy 3 ", 0), 0u);
    EXPECT_EQ(proxies[1].rfind("proxy 5 ", 0), 0u);
    EXPECT_NE(proxies[0].substr(8), proxies[1].substr(8)) << "a proxy of its own for each tool";
    EXPECT_TRUE(noted("refused ").empty()) << "success is the proxy's channel";
    /* Each proxy opened its channel to the tool whose task it was given. */
    std::string relays = hvtest::TraceTextIn(machine_->home.path(), "cmdrelay");
    for (int32_t n : {3, 5})
        EXPECT_NE(relays.find("Channel open to the originator " + toolAddress(n)), std::string::npos) << n;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            std::string t = traces();
            size_t first = t.find("CLI Proxy started ok...");
            return first != std::string::npos &&
                   t.find("CLI Proxy started ok...", first + 1) != std::string::npos;
        },
        30s));
}

TEST_F(CliProxyStart, WithoutACliProxyProgramEachToolHearsOfItsOwnFailedStart) {
    start(false, "");
    EXPECT_EQ(ask({3, 5}, 60), (std::vector<int>{0, 0}));
    EXPECT_EQ(noted("refused "), (std::vector<std::string>{"refused 3 Failed to launch proxy process",
                                                           "refused 5 Failed to launch proxy process"}))
        << traces();
}

} // namespace
