// Virtual applications: entries written to vmachines.cfg and read back, look-ups by name
// (without regard to case), members, the listing and the selection by plug-in id.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/vapp.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

ListO* strings(const std::vector<const char*>& texts) {
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* t : texts) {
        ObjStringO* item = ObjStringNew(t);
        ListPushLastItem(list, &item);
    }
    return list;
}

std::vector<std::string> texts(const ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = list ? list->first : nullptr; node != nullptr; node = node->next)
        out.push_back(ObjGetString(node->item) ? ObjGetString(node->item) : "<absent>");
    return out;
}

std::vector<std::string> names(const ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = list ? list->first : nullptr; node != nullptr; node = node->next)
        out.push_back(static_cast<VAppO*>(node->item)->name);
    return out;
}

std::string orAbsent(const char* text) {
    return text != nullptr ? text : "<absent>";
}

class VApp : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home.file("config"));
        ASSERT_EQ(ContextInitialize(), 1);
        ab = strings({"a", "b"});
    }
    void TearDown() override { ObjRelease(&ab); }

    std::string file() const { return home.file("config/vmachines.cfg"); }
    // Adds vm<n> without keeping the object.
    void add(const char* name, int32_t pluginId, ListO* clients = nullptr) const {
        VAppO* vapp = VAppNew(name, "oracle", "10.0.0.9", 3, clients ? clients : ab, nullptr, pluginId);
        ASSERT_NE(vapp, nullptr);
        ObjRelease(&vapp);
    }
    // The number of lines of the file that match the pattern, as grep counts them.
    std::string grep(const std::string& pattern) const {
        return hvtest::RunProgram("/usr/bin/grep", {"-cE", pattern, file()}).out;
    }

    hvtest::TempHome home; // HVHOME is read once, when the context starts
    ListO* ab = nullptr;
};

} // namespace

TEST_F(VApp, NewWritesTheEntryAndReadsBack) {
    ListO* failed = strings({"b"});
    VAppO* vapp = VAppNew("vm1", "oracle", "10.0.0.9", 3, ab, failed, 1234);
    ASSERT_NE(vapp, nullptr);
    EXPECT_STREQ(vapp->name, "vm1");
    EXPECT_STREQ(vapp->pluginName, "oracle");
    EXPECT_STREQ(vapp->networkAddress, "10.0.0.9");
    EXPECT_EQ(vapp->type, 3);
    EXPECT_EQ(vapp->pluginId, 1234);
    EXPECT_EQ(vapp->clients, ab); // one more reference to the caller's list
    EXPECT_EQ(vapp->failedClients, failed);
    ObjRelease(&vapp);
    ObjRelease(&failed);

    // The stanza holds its keys in the documented order.
    const std::string text = hvtest::ReadFile(file());
    std::vector<std::string> keys;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.find('=') != std::string::npos)
            keys.push_back(line.substr(0, line.find('=')));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Plugin", "Network", "Type", "Clients", "Failed Clients",
                                              "Plugin Id"}))
        << text;
    EXPECT_EQ(grep("^\\[vm1\\]$"), "1\n") << text;

    VAppO* read = nullptr;
    ASSERT_EQ(VAppFromVMachineFile(&read, "VM1"), 1);
    EXPECT_STREQ(read->name, "VM1"); // the name as the caller asked for it
    EXPECT_STREQ(read->pluginName, "oracle");
    EXPECT_STREQ(read->networkAddress, "10.0.0.9");
    EXPECT_EQ(read->type, 3);
    EXPECT_EQ(read->pluginId, 1234);
    EXPECT_EQ(texts(read->clients), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(texts(read->failedClients), (std::vector<std::string>{"b"}));
    EXPECT_EQ(read->reserved, nullptr);

    // The object writes the same entry again.
    ASSERT_EQ(VAppAddNewEntryFromVAppO(read), 1);
    ObjRelease(&read);
    EXPECT_EQ(grep("^\\[vm1\\]$"), "1\n");
    EXPECT_EQ(grep("^\\[VM1\\]$"), "1\n");
}

TEST_F(VApp, EntriesNeedNameAddressPluginAndClients) {
    ListO* empty = strings({});
    EXPECT_EQ(VAppNew("vm1", "oracle", "10.0.0.9", 0, empty, nullptr, 1), nullptr);
    EXPECT_EQ(VAppNew(nullptr, "oracle", "10.0.0.9", 0, ab, nullptr, 1), nullptr);
    EXPECT_EQ(VAppNew("vm1", nullptr, "10.0.0.9", 0, ab, nullptr, 1), nullptr);
    EXPECT_EQ(VAppNew("vm1", "oracle", nullptr, 0, ab, nullptr, 1), nullptr);
    EXPECT_EQ(VAppNew("vm1", "oracle", "10.0.0.9", 0, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(VAppAddNewEntry("vm1", "oracle", "10.0.0.9", 0, empty, nullptr, 1), 0);
    EXPECT_EQ(VAppAddNewEntryFromVAppO(nullptr), 0);
    EXPECT_FALSE(fs::exists(file())); // nothing was written
    ObjRelease(&empty);

    // Without its config directory the file cannot be written and no object is made.
    fs::remove_all(home.file("config"));
    EXPECT_EQ(VAppNew("vm1", "oracle", "10.0.0.9", 0, ab, nullptr, 1), nullptr);
}

TEST_F(VApp, NamesAndMembersCompareWithoutCase) {
    add("vm1", 7);
    EXPECT_EQ(VAppExists("VM1"), 1);
    EXPECT_EQ(VAppExists("vm2"), 0);
    EXPECT_EQ(VAppExists(nullptr), 0);
    EXPECT_EQ(VAppRealClientIsMemberFromVAppName("vm1", "B"), 1);
    EXPECT_EQ(VAppRealClientIsMemberFromVAppName("vm1", "c"), 0);
    EXPECT_EQ(VAppRealClientIsMemberFromVAppName("vm2", "a"), 0);
    EXPECT_EQ(VAppGetRealClientCountFromVAppName("vm1"), 2);
    EXPECT_EQ(VAppGetRealClientCountFromVAppName("vm2"), 0);
}

TEST_F(VApp, MembersOfObjectsWithoutClients) {
    VAppO* vapp = nullptr;
    ASSERT_EQ(ObjCreate(&vapp, VAppO, VAPP_MAGIC, VAPP_FORMAT, MemGetDefaultPoolId()), 1);
    EXPECT_EQ(VAppRealClientIsMember(vapp, "a"), 0); // no list
    EXPECT_EQ(VAppGetRealClientCount(vapp), 0);
    vapp->clients = strings({});
    EXPECT_EQ(VAppRealClientIsMember(vapp, "a"), 0); // an empty list
    EXPECT_EQ(VAppGetRealClientCount(vapp), 0);
    EXPECT_EQ(VAppRealClientIsMember(vapp, nullptr), 0);
    EXPECT_EQ(VAppRealClientIsMember(nullptr, "a"), 0);
    EXPECT_EQ(VAppGetRealClientCount(nullptr), 0);
    ObjRelease(&vapp);
}

TEST_F(VApp, SecondEntryOfANameIsListedAndDeletedWithTheFirst) {
    ListO* cd = strings({"c", "d", "e"});
    add("vm1", 7);
    add("other", 8);
    add("VM1", 9, cd);
    ObjRelease(&cd);

    // Look-ups by name see the first entry only.
    EXPECT_EQ(VAppGetRealClientCountFromVAppName("vm1"), 2);
    ListO* all = nullptr;
    ASSERT_EQ(VAppGetVAppList(&all), 1);
    EXPECT_EQ(names(all), (std::vector<std::string>{"vm1", "other", "VM1"}));
    ObjRelease(&all);

    EXPECT_EQ(VAppDelete("vm1"), 1);
    EXPECT_EQ(VAppExists("vm1"), 0);
    ASSERT_EQ(VAppGetVAppList(&all), 1);
    EXPECT_EQ(names(all), (std::vector<std::string>{"other"}));
    ObjRelease(&all);
    EXPECT_EQ(VAppDelete("vm1"), 1); // no stanza of the name: still a committed rewrite
    EXPECT_EQ(VAppDelete(nullptr), 0);
}

TEST_F(VApp, StanzaWithoutClientsIsUnusable) {
    home.write("config/vmachines.cfg", "[first]\nPlugin=oracle\nClients=a\n\n"
                                       "[broken]\nPlugin=oracle\nNetwork=10.0.0.1\nPlugin Id=5\n\n"
                                       "[last]\nClients=x,y\nPlugin Id=5\n\n");
    VAppO* vapp = nullptr;
    EXPECT_EQ(VAppFromVMachineFile(&vapp, "broken"), 0);
    EXPECT_EQ(vapp, nullptr);
    EXPECT_EQ(VAppFromVMachineFile(&vapp, nullptr), 0);
    EXPECT_EQ(VAppFromVMachineFile(&vapp, "missing"), 0);

    // Missing keys take their defaults.
    ASSERT_EQ(VAppFromVMachineFile(&vapp, "last"), 1);
    EXPECT_EQ(orAbsent(vapp->pluginName), "<absent>");
    EXPECT_EQ(orAbsent(vapp->networkAddress), "<absent>");
    EXPECT_EQ(vapp->type, 0);
    EXPECT_EQ(vapp->pluginId, 5);
    EXPECT_EQ(vapp->failedClients, nullptr);
    ObjRelease(&vapp);

    // The listing fails but still holds the others, appended to the caller's list.
    ListO* all = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjStringO* marker = ObjStringNew("already here");
    ListPushLastItem(all, &marker);
    EXPECT_EQ(VAppGetVAppList(&all), 0);
    ASSERT_EQ(all->count, 3);
    EXPECT_STREQ(static_cast<VAppO*>(all->first->next->item)->name, "first");
    EXPECT_STREQ(static_cast<VAppO*>(all->last->item)->name, "last");
    ObjRelease(&all);

    // Selection by plug-in id goes with the listing: when the listing fails, nothing is selected.
    ListO* selected = nullptr;
    EXPECT_EQ(VAppGetVAppsByPluginId(&selected, 5), 0);
    EXPECT_EQ(selected, nullptr);
}

TEST_F(VApp, SelectionByPluginId) {
    add("vm1", 7);
    add("vm2", 8);
    add("vm3", 7);

    ListO* selected = nullptr;
    ASSERT_EQ(VAppGetVAppsByPluginId(&selected, 7), 1);
    EXPECT_EQ(names(selected), (std::vector<std::string>{"vm1", "vm3"}));
    ObjRelease(&selected);
    EXPECT_EQ(VAppGetVAppCountByPluginId(7), 2);
    EXPECT_EQ(VAppGetVAppCountByPluginId(8), 1);

    EXPECT_EQ(VAppGetVAppsByPluginId(&selected, 99), 0);
    EXPECT_EQ(selected, nullptr);
    EXPECT_EQ(VAppGetVAppCountByPluginId(99), 0);
}

TEST_F(VApp, WithoutTheFile) {
    EXPECT_EQ(VAppExists("vm1"), 0);
    ListO* all = nullptr;
    EXPECT_EQ(VAppGetVAppList(&all), 0);
    EXPECT_EQ(all, nullptr);
    EXPECT_EQ(VAppGetVAppCountByPluginId(7), 0);
    EXPECT_EQ(VAppRealClientIsMemberFromVAppName("vm1", "a"), 0);

    // A file without stanzas lists nothing, successfully, and leaves the output alone.
    home.write("config/vmachines.cfg", "");
    EXPECT_EQ(VAppGetVAppList(&all), 1);
    EXPECT_EQ(all, nullptr);
}
