// The client list of the gathering: clients.bin kept to the server's clients at start (entries
// of former clients dropped without regard to case, registrations kept, new clients appended
// in order), a damaged clients.bin started afresh, and the auditor's client events: an added
// client polled first and never listed twice, a removal by name in another case, an unknown
// name, another event and an event without details leaving the list and the file alone.
// Every change is judged on clients.bin as a new process would read it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "coretest.h"
#include "hv/scoped.h"
#include "hvtest.h"
#include "messages/coreplg.h"
#include "rdbtestkit.h"
#include "repdbmanager/rdbclients.h"

namespace {

using hv::ScopedObject;

class RdbClientList : public hvtest::CoreTest {
protected:
    RdbClientList() { checkBlocks_ = false; } // the templates of the kinds stay for the process
    void TearDown() override {
        RDBClientsStop();
        hvtest::CoreTest::TearDown();
    }

    std::string file() const { return store_.home.file("reports/dbmgr/clients.bin"); }

    static ListO* names(const std::vector<std::string>& list) {
        ListO* out = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (const std::string& name : list) {
            ScopedObject<void> item(ObjStringNew(name.c_str()));
            ListAddLastItem(out, item.p);
        }
        return out;
    }

    /* the list as "name:registered" */
    static std::vector<std::string> image(ListO* list) {
        std::vector<std::string> out;
        for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
            auto* client = static_cast<RdbClientInfoO*>(node->item);
            if (!ObjCheckType(client, RDB_CLIENT_INFO_MAGIC)) {
                out.push_back("?");
                continue;
            }
            out.push_back(std::string(client->name) + ":" + std::to_string(client->registered));
        }
        return out;
    }

    /* clients.bin as a new process reads it */
    std::vector<std::string> onDisk() const {
        ScopedObject<void> object;
        if (ObjReconstructFromFile(object.out(), file().c_str()) != 1 || !ObjCheckType(object.p, LIST_MAGIC))
            return {"unreadable"};
        return image(static_cast<ListO*>(object.p));
    }

    /* writes clients.bin with entries "name:registered" */
    void seed(const std::vector<std::pair<std::string, int32_t>>& entries) const {
        ScopedObject<ListO> list(ListNewFromPool(RDB_CLIENT_INFO_MAGIC, MemGetDefaultPoolId()));
        for (const auto& [name, registered] : entries) {
            ScopedObject<RdbClientInfoO> client;
            ASSERT_EQ(ObjCreate(client.out(), RdbClientInfoO, RDB_CLIENT_INFO_MAGIC, RDB_CLIENT_INFO_FORMAT,
                                MemGetDefaultPoolId()),
                      1);
            client.p->name = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
            client.p->registered = registered;
            ListAddLastItem(list.p, client.p);
        }
        ASSERT_EQ(ObjSerializeToFile(list.p, file().c_str()), 1);
    }

    /* an AUD_EVENT_RAISED_MSG as the auditor sends it, the client in its details when given */
    static void raise(const char* event, const char* client) {
        ScopedObject<AudEventRaisedO> raised;
        ASSERT_EQ(ObjCreate(raised.out(), AudEventRaisedO, AUD_EVENT_RAISED_MAGIC, AUD_EVENT_RAISED_FORMAT,
                            MemGetDefaultPoolId()),
                  1);
        raised.p->name = StrDuplicateIntoPool(event, MemGetDefaultPoolId());
        raised.p->eventClass = StrDuplicateIntoPool("Machines", MemGetDefaultPoolId());
        ScopedObject<ListO> objects(ListNewFromPool(0, MemGetDefaultPoolId()));
        if (client != nullptr) {
            ScopedObject<CoreClientEventDetailsO> details;
            ASSERT_EQ(ObjCreate(details.out(), CoreClientEventDetailsO, CORE_CLIENT_EVENT_DETAILS_MAGIC,
                                CORE_CLIENT_EVENT_DETAILS_FORMAT, MemGetDefaultPoolId()),
                      1);
            details.p->client = StrDuplicateIntoPool(client, MemGetDefaultPoolId());
            details.p->value = 7;
            ListAddLastItem(objects.p, details.p);
        }
        raised.p->objects = objects.p;
        objects.p = nullptr;
        MsgMessageO message{};
        message.body = raised.p;
        EXPECT_EQ(RDBClientsEvent(&message, nullptr), 0) << event;
    }

    rdbtest::StoreHome store_;
};

TEST_F(RdbClientList, AStartKeepsTheServersClientsAndAppendsNewOnes) {
    seed({{"beta", 1}, {"gone", 1}, {"ALPHA", 0}});
    ScopedObject<ListO> clients(names({"alpha", "beta", "gamma"}));
    ASSERT_EQ(RDBClientsLoad(clients.p), 1);
    const std::vector<std::string> expected = {"beta:1", "ALPHA:0", "gamma:0"};
    EXPECT_EQ(image(RDBGetClients()), expected);
    EXPECT_EQ(onDisk(), expected);

    // none listed for the server: every entry goes
    ASSERT_EQ(RDBClientsLoad(nullptr), 1);
    EXPECT_TRUE(image(RDBGetClients()).empty());
    EXPECT_TRUE(onDisk().empty());
}

TEST_F(RdbClientList, ADamagedClientsFileStartsANewList) {
    ScopedObject<ListO> clients(names({"alpha", "beta"}));
    const std::vector<std::string> fresh = {"alpha:0", "beta:0"};

    store_.home.write("reports/dbmgr/clients.bin", "not an object stream");
    ASSERT_EQ(RDBClientsLoad(clients.p), 1);
    EXPECT_EQ(image(RDBGetClients()), fresh);
    EXPECT_EQ(onDisk(), fresh);

    // a list, but of names rather than client entries
    ScopedObject<ListO> strings(names({"beta"}));
    ASSERT_EQ(ObjSerializeToFile(strings.p, file().c_str()), 1);
    ASSERT_EQ(RDBClientsLoad(clients.p), 1);
    EXPECT_EQ(image(RDBGetClients()), fresh);
    EXPECT_EQ(onDisk(), fresh);
}

TEST_F(RdbClientList, ClientEventsChangeTheListAndItsFile) {
    seed({{"alpha", 1}, {"beta", 1}});
    ScopedObject<ListO> clients(names({"alpha", "beta"}));
    ASSERT_EQ(RDBClientsLoad(clients.p), 1);

    struct Step {
        const char* event;
        const char* client;
        std::vector<std::string> after;
    } steps[] = {
        {"Client Added", "gamma", {"gamma:0", "alpha:1", "beta:1"}},
        {"Client Added", "BETA", {"BETA:0", "gamma:0", "alpha:1"}},
        {"Client Removed", "Alpha", {"BETA:0", "gamma:0"}},
        {"Client Removed", "nobody", {"BETA:0", "gamma:0"}},
        {"client added", "delta", {"BETA:0", "gamma:0"}},
        {"Drive Offline", "delta", {"BETA:0", "gamma:0"}},
        {"Client Added", nullptr, {"BETA:0", "gamma:0"}},
    };
    for (const Step& step : steps) {
        raise(step.event, step.client);
        EXPECT_EQ(image(RDBGetClients()), step.after)
            << step.event << " " << (step.client ? step.client : "-");
        EXPECT_EQ(onDisk(), step.after) << step.event << " " << (step.client ? step.client : "-");
    }
}

} // namespace
