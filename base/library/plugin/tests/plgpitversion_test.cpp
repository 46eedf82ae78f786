// The GUI's cached table checked on a running machine: a test process asks for its own
// address and receives what PlgCheckPitVersion sends. A marker message sent after each
// check shows, in the order messages arrive, whether anything came before it: nothing when
// pit/version is missing or the versions agree; PLUGIN_UPDATE_PIT_MSG with the table's
// bytes and PLUGIN_UPDATE_PLUGIN_LOCALE_MSG with the locale files when they differ; the
// virtual client's update for a client; and nothing for a client name that is no machine name.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/timeout.h"
#include "hvpacker.h"
#include "plgtest.h"
#include "plugin/plgpit.h"

namespace {

class PlgPitVersion : public ::testing::Test {
protected:
    void SetUp() override {
        machine_ = std::make_unique<hvtest::Machine>();
        ASSERT_TRUE(machine_->Start());
    }
    std::unique_ptr<hvtest::Machine> machine_;
};

/* What arrives before the marker, one word per message. */
std::string arrivals(const std::string& home) {
    ObjIntegerO* marker = nullptr;
    ObjIntegerCreate(&marker, 1);
    MsgSendObject(MsgLocalAddress(), PLUGIN_PROGRESS_MSG, marker);
    ObjRelease(&marker);
    std::string seen;
    for (;;) {
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 20, 0);
        MsgMessageO* message = nullptr;
        int32_t got = MsgReceive(&message, limit);
        ObjRelease(&limit);
        if (got != 1 || message == nullptr)
            return seen + "timeout";
        int32_t type = message->type;
        if (type == PLUGIN_PROGRESS_MSG) {
            ObjRelease(&message);
            return seen + "marker";
        }
        seen += std::to_string(type);
        if (type == PLUGIN_UPDATE_PIT_MSG) {
            auto* raw = static_cast<RawPitFileO*>(message->body);
            seen += hvtest::ReadFile(home + "/pit/IconsAndMethods") ==
                            std::string(static_cast<char*>(raw->data.data), size_t(raw->data.size))
                        ? "(table)"
                        : "(other bytes)";
        } else if (type == PLUGIN_UPDATE_VIRTUAL_CLIENT_PIT_MSG) {
            auto* update = static_cast<PluginVcPitUpdateO*>(message->body);
            seen += std::string("(") + update->client + ")";
        } else if (type == PLUGIN_UPDATE_PLUGIN_LOCALE_MSG) {
            seen += "(" + std::to_string(static_cast<ListO*>(message->body)->count) + ")";
        }
        seen += " ";
        ObjRelease(&message);
    }
}

TEST_F(PlgPitVersion, SendsTheTableOnlyWhenTheVersionsDiffer) {
    const std::string home = machine_->home.path();
    const std::string notes = machine_->home.file("notes.log");
    machine_->home.write("locale/English/locale5000.ctl", "500001 \"text\"\n");
    machine_->home.write("locale/English/locale.ctl", "2 \"system\"\n");
    int child = plgtest::Requester("Table requester", [&] {
        PlgCheckPitVersion(MsgLocalAddress(), 5, nullptr);
        hvtest::AppendLine(notes, "missing: " + arrivals(home));

        hvpack::Package package;
        package.plugins = {{5000, "Foo"}};
        package.rules = {{1, -1, "Open", "Foo", 1}};
        PitIconsAndMethodsO* table = nullptr;
        ListO* plugins = nullptr;
        hvpack::BuildTable(package, &table, &plugins);
        int merged = PitMerge(plugins, table);
        ObjRelease(&table);
        ObjRelease(&plugins);
        hvtest::AppendLine(notes, "merged " + std::to_string(merged));

        PlgCheckPitVersion(MsgLocalAddress(), 5, nullptr);
        hvtest::AppendLine(notes, "differs: " + arrivals(home));
        int32_t version = std::stoi(hvtest::ReadFile(home + "/pit/version"));
        PlgCheckPitVersion(MsgLocalAddress(), version, nullptr);
        hvtest::AppendLine(notes, "same: " + arrivals(home));

        package.table = true;
        DistributionModuleExO* module = nullptr;
        hvpack::BuildEx(package, &module);
        int installed = PitInstallClusterPluginConfig(module, "vc1");
        ObjRelease(&module);
        hvtest::AppendLine(notes, "client " + std::to_string(installed));
        PlgCheckPitVersion(MsgLocalAddress(), 0, "vc1");
        hvtest::AppendLine(notes, "client: " + arrivals(home));
        PlgCheckPitVersion(MsgLocalAddress(), 0, "../x");
        hvtest::AppendLine(notes, "bad client: " + arrivals(home));
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(child, std::chrono::seconds(120)), 0);
    std::string text = hvtest::ReadFile(notes);
    EXPECT_NE(text.find("missing: marker\n"), std::string::npos) << text;
    EXPECT_NE(text.find("merged 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("differs: 1720(table) 1725(1) marker\n"), std::string::npos) << text;
    EXPECT_NE(text.find("same: marker\n"), std::string::npos) << text;
    EXPECT_NE(text.find("client 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("client: 1727(vc1) 1725(1) marker\n"), std::string::npos) << text;
    EXPECT_NE(text.find("bad client: marker\n"), std::string::npos) << text;
}

} // namespace
