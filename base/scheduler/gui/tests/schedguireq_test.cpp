/* The status view cut down to a restricted user's clients, called directly on a view of the
   scheduler's own tables: the rows kept are those whose client is in the auditor's allowed list
   compared without regard to case, in the view's order, judged against strcasecmp over that
   list. */
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "hvtest.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "schedtest.h"

namespace {

using schedtest::Append;
using schedtest::make;

TEST(SchedGuiRequests, ARestrictedUsersStatusViewKeepsTheRowsOfItsClientsWhateverTheirCase) {
    hvtest::TempHome home;
    ASSERT_TRUE(ContextInitialize());
    mkdir(home.file("db").c_str(), 0700);
    SchedJobListInitialize();
    ASSERT_EQ(SchedDbInitialize(), 1);
    ASSERT_EQ(SchedGuiTablesCreate(), 1);
    TreeO* view = SchedGuiViewTree(SCHED_VIEW_STATUS);
    ListO* columns = SchedGuiViewColumnList(SCHED_VIEW_STATUS);
    ASSERT_TRUE(view != nullptr && view->first != nullptr && columns != nullptr);

    /* Rows of many clients in mixed case, a few with no client name at all. */
    std::vector<std::string> clients;
    for (int n = 0; n < 600; n++) {
        std::string name = (n % 3 == 0 ? "Host-" : n % 3 == 1 ? "HOST-" : "host-") + std::to_string(n % 250);
        clients.push_back(n % 97 == 0 ? "" : name);
        auto* row = make<GuiSchedRowO>(GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT);
        row->jobId = n + 1;
        row->rowKind = SCHED_ROW_SCHEDULED;
        row->columns = ListNewFromPool(0, MemGetDefaultPoolId());
        for (ListNodeO* c = columns->first; c != nullptr; c = c->next)
            if (static_cast<GuiSchedColumnO*>(c->item)->valueType == 1)
                Append(row->columns, ObjStringNew("n/a"));
            else
                Append(row->columns, ObjIntegerNew(n));
        auto* data = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
        data->view.value = 1007001;
        data->view.text = n % 97 == 0 ? nullptr : StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        data->object2 = row;
        TreeAddItem(data, view->first, TREE_LAST_CHILD);
        ObjRelease(&data);
    }
    /* The user's clients: one in five, in yet another case, one twice, and a name of no row. */
    std::vector<std::string> allowed;
    for (int n = 0; n < 250; n += 5)
        allowed.push_back((n % 2 ? "hOsT-" : "HOST-") + std::to_string(n));
    allowed.push_back("host-10");
    allowed.push_back("host-9999");
    auto* answer = make<AudAllowedClientsResponseO>(AUD_ALLOWED_CLIENTS_RESPONSE_MAGIC,
                                                    AUD_ALLOWED_CLIENTS_RESPONSE_FORMAT);
    answer->success = 1;
    answer->allClients = 0;
    answer->clients = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& name : allowed)
        Append(answer->clients, ObjStringNew(name.c_str()));
    auto* action = make<SchedDoActionO>(PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT);
    action->method = SCHED_VIEW_STATUS;
    action->action = 3;
    MsgMessageO* request = nullptr;
    ASSERT_EQ(MsgCreate(&request, MsgLocalAddress(), PLUGIN_DO_ACTION_MSG, action), 1);
    ObjRelease(&action);

    std::vector<int32_t> expected;
    for (size_t n = 0; n < clients.size(); n++)
        for (const std::string& name : allowed)
            if (!clients[n].empty() && strcasecmp(clients[n].c_str(), name.c_str()) == 0) {
                expected.push_back(static_cast<int32_t>(n + 1));
                break;
            }
    ASSERT_GT(expected.size(), 100u);
    TreeO* tree = nullptr;
    ASSERT_EQ(SchedGuiFilterView(&tree, SCHED_VIEW_STATUS, answer, request, SCHED_VIEW_STATUS), 1);
    ASSERT_NE(tree, nullptr);
    std::vector<int32_t> kept;
    for (TreeNodeO* n = tree->first->firstChild; n != nullptr; n = n->next)
        kept.push_back(SchedGuiRowOf(n->object)->jobId);
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(tree->first->object, view->first->object) << "the root shares the view's";
    ObjRelease(&tree);
    ObjRelease(&request);
    ObjRelease(&answer);
}

} // namespace
