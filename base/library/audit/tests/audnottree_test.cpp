// Notification lists to notification trees and back, in the process itself: one class and
// one event node for two methods of one event, the list given back equal to the original,
// the method a stanza lacks, and a method node whose parent is not an event.
#include <gtest/gtest.h>

#include <string>

#include "auditor/audnottree.h"
#include "core/context.h"
#include "coretest.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/treewalk.h"
#include "plugin/plgpath.h"

namespace {

char* copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* notification - {event, class, {method node name, method, none}, method data or none} */
AudEventNotificationO* notification(const char* event, const char* eventClass, const char* nodeName,
                                    const char* method, bool withData) {
    AudEventNotificationO* n = nullptr;
    ObjCreate(&n, AudEventNotificationO, AUD_EVENT_NOTIFICATION_MAGIC, AUD_EVENT_NOTIFICATION_FORMAT,
              MemGetDefaultPoolId());
    n->name = copy(event);
    n->eventClass = copy(eventClass);
    NotMethodInfoO* info = nullptr;
    ObjCreate(&info, NotMethodInfoO, NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT, MemGetDefaultPoolId());
    info->name = copy(nodeName);
    info->method = copy(method);
    n->method = info;
    if (withData) {
        ListO* data = nullptr;
        ListCreateFromPool(&data, 0, MemGetDefaultPoolId());
        ObjStringO* address = nullptr;
        ObjStringCreate(&address, "ops@example.org");
        ListPushLastItem(data, &address);
        n->methodData = data;
    }
    return n;
}

ListO* list(std::initializer_list<AudEventNotificationO*> items) {
    ListO* l = nullptr;
    ListCreateFromPool(&l, AUD_EVENT_NOTIFICATION_MAGIC, MemGetDefaultPoolId());
    for (AudEventNotificationO* item : items)
        ListPushLastItem(l, &item);
    return l;
}

GuiTreeDataO* dataOf(TreeNodeO* node) {
    return node != nullptr ? static_cast<GuiTreeDataO*>(node->object) : nullptr;
}

std::string stanzaMethod(GuiTreeDataO* data) {
    char* value = nullptr;
    StnzGetString(data->view.stanza, "method", "-", &value);
    std::string v = value != nullptr ? value : "-";
    MemFree(&value);
    return v;
}

class AudNotTree : public hvtest::CoreTest {
protected:
    AudNotTree() { checkBlocks_ = false; } // the kinds' templates are made on first use and kept
};

TEST_F(AudNotTree, TwoMethodsOfOneEventShareTheirClassAndEventNodes) {
    ListO* notifications =
        list({notification("Job done", "Jobs", "Mail the operator", "global/mail.sh", true),
              notification("JOB DONE", "jobs", "Page the operator", "global/page.sh", false),
              notification("Disk full", "Media", "Mail the operator", "global/mail.sh", false)});
    TreeO* tree = nullptr;
    AudNotTreeFromNotList(&tree, notifications);
    ASSERT_NE(tree, nullptr);

    TreeNodeO* jobs = tree->first;
    ASSERT_NE(jobs, nullptr);
    ASSERT_NE(jobs->next, nullptr) << "a second class";
    EXPECT_EQ(jobs->next->next, nullptr) << "case is ignored: two classes, not three";
    GuiTreeDataO* jobsData = dataOf(jobs);
    EXPECT_EQ(jobsData->view.value, AUD_NODE_EVENT_CLASS);
    EXPECT_STREQ(jobsData->view.text, "Jobs");
    ASSERT_TRUE(ObjCheckType(jobsData->object2, AUD_EVENT_CLASS_NAME_MAGIC));
    EXPECT_STREQ(static_cast<AudEventClassNameO*>(jobsData->object2)->eventClass, "Jobs");

    ASSERT_EQ(TreeNodeChildCount(jobs), 1);
    TreeNodeO* event = jobs->firstChild;
    GuiTreeDataO* eventData = dataOf(event);
    EXPECT_EQ(eventData->view.value, AUD_NODE_EVENT);
    EXPECT_STREQ(eventData->view.text, "Job done");
    ASSERT_TRUE(ObjCheckType(eventData->object2, AUD_EVENT_NAME_MAGIC));
    EXPECT_STREQ(static_cast<AudEventNameO*>(eventData->object2)->eventClass, "Jobs");
    EXPECT_STREQ(static_cast<AudEventNameO*>(eventData->object2)->name, "Job done");

    ASSERT_EQ(TreeNodeChildCount(event), 2);
    GuiTreeDataO* mail = dataOf(event->firstChild);
    GuiTreeDataO* page = dataOf(event->firstChild->next);
    EXPECT_EQ(mail->view.value, AUD_NODE_NOTIFICATION_METHOD);
    EXPECT_STREQ(mail->view.text, "Mail the operator");
    EXPECT_STREQ(page->view.text, "Page the operator");
    EXPECT_EQ(stanzaMethod(mail), "global/mail.sh");
    EXPECT_EQ(stanzaMethod(page), "global/page.sh");
    ASSERT_NE(mail->view.stanza, nullptr);
    /* ticked as the GUI ticks a node: the ticked flag and the tick state of a ticked branch */
    EXPECT_EQ(mail->flag2, 1);
    EXPECT_EQ(mail->selection, 2);
    EXPECT_EQ(mail->flag3, 0) << "not crossed";
    EXPECT_TRUE(ObjCheckType(mail->object2, LIST_MAGIC));
    EXPECT_EQ(page->object2, nullptr);
    EXPECT_EQ(jobsData->selection, 0) << "only method nodes are selected";
    /* The data is the user data the auditor's browse gives its nodes; the GUI keeps its own
       private data of a shown node in the field before it. */
    for (GuiTreeDataO* data : {jobsData, eventData, mail, page})
        EXPECT_EQ(data->object1, nullptr) << data->view.text;

    ObjRelease(&tree);
    ObjRelease(&notifications);
}

TEST_F(AudNotTree, TreeToListGivesTheOriginalBack) {
    ListO* original = list({notification("Job done", "Jobs", "Mail the operator", "global/mail.sh", true),
                            notification("Job done", "Jobs", "Page the operator", "global/page.sh", false),
                            notification("Job failed", "Jobs", "Mail the operator", "global/mail.sh", true),
                            notification("Disk full", "Media", "Run a script", "users/clean.sh", false)});
    TreeO* tree = nullptr;
    AudNotTreeFromNotList(&tree, original);
    ListO* back = nullptr;
    AudNotTreeToNotList(&back, tree);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ObjCompare(original, back), 1) << "the same serialised form";
    // and a changed method makes them differ
    static_cast<NotMethodInfoO*>(static_cast<AudEventNotificationO*>(back->last->item)->method)->method[0] =
        'U';
    EXPECT_EQ(ObjCompare(original, back), 0);
    ObjRelease(&back);

    // Once the kinds are known, a round trip leaves no pool block behind.
    int32_t blocks = MemUsedCount();
    {
        TreeO* again = nullptr;
        AudNotTreeFromNotList(&again, original);
        ListO* list = nullptr;
        AudNotTreeToNotList(&list, again);
        ObjRelease(&list);
        ObjRelease(&again);
    }
    EXPECT_EQ(MemUsedCount(), blocks);

    // An empty list makes an empty tree, and that an empty list.
    ListO* none = list({});
    TreeO* empty = nullptr;
    AudNotTreeFromNotList(&empty, none);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->first, nullptr);
    AudNotTreeToNotList(&back, empty);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, 0);
    ObjRelease(&back);
    ObjRelease(&empty);
    ObjRelease(&none);
    ObjRelease(&tree);
    ObjRelease(&original);
}

TEST_F(AudNotTree, MissingMethodAndParentWithoutEventName) {
    ListO* one = list({notification("Job done", "Jobs", "Mail the operator", nullptr, false)});
    TreeO* tree = nullptr;
    AudNotTreeFromNotList(&tree, one);
    ASSERT_NE(tree, nullptr);
    TreeNodeO* event = tree->first->firstChild;
    // A selected node straight below the class node: its parent carries no event name.
    GuiTreeDataO* stray = nullptr;
    ObjCreate(&stray, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    stray->view.text = copy("Stray method");
    stray->flag2 = 1;
    stray->selection = 2;
    TreeAddItem(stray, tree->first, TREE_FIRST_CHILD);
    ObjRelease(&stray);
    ASSERT_NE(event, nullptr);

    ListO* back = nullptr;
    AudNotTreeToNotList(&back, tree);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->count, 1) << "the stray node is skipped";
    auto* n = static_cast<AudEventNotificationO*>(back->first->item);
    EXPECT_STREQ(n->name, "Job done");
    EXPECT_STREQ(n->eventClass, "Jobs");
    auto* info = static_cast<NotMethodInfoO*>(n->method);
    ASSERT_TRUE(ObjCheckType(info, NOT_METHOD_INFO_MAGIC));
    EXPECT_STREQ(info->name, "Mail the operator");
    EXPECT_STREQ(info->method, "UNKNOWN LAMER");
    EXPECT_EQ(info->comment, nullptr);
    EXPECT_EQ(n->methodData, nullptr);
    EXPECT_TRUE(
        hvtest::TracedContaining("Cannot add this method, can't find event name on parent's plugin info"));

    // The failed walk of no tree leaves the place as it was.
    ListO* untouched = back;
    AudNotTreeToNotList(&back, nullptr);
    EXPECT_EQ(back, untouched);
    EXPECT_TRUE(hvtest::TracedContaining("Failed to walk selection tree"));
    ObjRelease(&back);
    ObjRelease(&tree);
    ObjRelease(&one);
}

} // namespace
