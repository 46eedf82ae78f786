// Method requests and plug-in actions in-process: what a methods request and a default-method
// request carry, Open or Close put first for a node with children, one selected node making a
// single action and any other count a multiple one with the selection tree, and the plug-in
// help page refused for a name that is not one path component.
#include <gtest/gtest.h>

#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "coretest.h"
#include "guiactions.h"
#include "guitreeupd.h"
#include "hvtest.h"
#include "messages/plgaction.h"
#include "plugin/plgpath.h"

namespace {

// Builds one tree row holding a GuiTreeDataO. With a parent the row becomes that parent's last
// child and the tree argument is not used; with a null parent it becomes a root item of the tree.
// The data object is released once it is in the tree, so the returned node is borrowed from the
// tree and must not be released by the caller.
TreeNodeO* add(TreeO* tree, TreeNodeO* parent, int32_t type, const char* name, const char* server = nullptr) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = type;
    d->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    // In these tests just the top node is given a server. Requests for its children still have to
    // name "m1", which shows that the machine is looked up from the top node.
    if (server != nullptr)
        d->server = StrDuplicateIntoPool(server, MemGetDefaultPoolId());
    d->selection = 1;
    TreeNodeO* node = parent != nullptr ? TreeAddItem(d, parent, TREE_LAST_CHILD) : TreeAddRootItem(d, tree);
    ObjRelease(&d);
    return node;
}

// The body is empty because the tests compare the callback's address in the request and do not
// look for an effect of a reply.
void Reply(GuiAsyncReturnO*) {}

// Builds a plug-in method as a methods reply would list it. The address reference made here is
// handed to the method, which is why it is not released separately; the caller releases the
// method.
PitMethodO* method(const char* name, int32_t id, const char* machine, const char* service) {
    PitMethodO* m = nullptr;
    ObjCreate(&m, PitMethodO, PIT_METHOD_MAGIC, PIT_METHOD_FORMAT, MemGetDefaultPoolId());
    m->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    m->methodId = id;
    ProcAddressO* address = nullptr;
    ProcCreateAddress(&address, machine, service, 1);
    m->address = address;
    return m;
}

// The fixture's tree is srv with children a and b, and a has one child a1. That difference between
// a and b is what the Open or Close test relies on.
class GuiActions : public hvtest::CoreTest {
protected:
    // Set in the constructor because it runs before SetUp. The help page test at the end looks for
    // a trace line.
    GuiActions() { traceLevel_ = TRACE_LIBVERBOSE; }
    /* Kind templates are made on first use and stay: make them before any test counts blocks. */
    static void SetUpTestSuite() {
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        TreeNodeO* srv = add(tree, nullptr, 1, "srv", "m1");
        add(tree, srv, 2, "c");
        ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
        ListAddLastItem(nodes, srv);
        GuiAsyncRequestO* request = nullptr;
        // Both request builders are run once here, so the kinds they create inside themselves
        // exist before the first test as well as those named in the array below.
        GuiBuildMethodRequest(&request, nodes, 5, 1, 2, 3, 0, "m1", Reply);
        ObjRelease(&request);
        GuiBuildDefaultMethodRequest(&request, 5, Reply, "m1", nullptr);
        ObjRelease(&request);
        PitMethodO* m = method("x", 1, "m1", "p");
        void* objects[] = {
            m,
            ObjNewInternal(sizeof(SendActionContextO), SEND_ACTION_CONTEXT_MAGIC, SEND_ACTION_CONTEXT_FORMAT,
                           nullptr, MemGetDefaultPoolId()),
            ObjNewInternal(sizeof(GuiAsyncReturnO), GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT, nullptr,
                           MemGetDefaultPoolId()),
            ObjNewInternal(sizeof(PluginDoActionO), PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, nullptr,
                           MemGetDefaultPoolId()),
            ObjNewInternal(sizeof(PluginDoActionExtO), PLUGIN_DO_ACTION_EXT_MAGIC,
                           PLUGIN_DO_ACTION_EXT_FORMAT, nullptr, MemGetDefaultPoolId()),
            ObjNewInternal(sizeof(GuiSelectionTreeExtensionO), GUI_SELECTION_TREE_EXTENSION_MAGIC,
                           GUI_SELECTION_TREE_EXTENSION_FORMAT, nullptr, MemGetDefaultPoolId()),
            ObjIntegerNew(0)};
        // The loop variable is a reference because ObjRelease takes the address of the pointer it
        // releases.
        for (void*& object : objects)
            ObjRelease(&object);
        PitMethodO* dummy = nullptr;
        // The Open and Close entries come from a routine of their own, so it is called once too.
        CreateDummyOpenClosePitMethods(&dummy, 0);
        ObjRelease(&dummy);
        ObjRelease(&nodes);
        ObjRelease(&tree);
    }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        tree_ = TreeNewFromPool(MemGetDefaultPoolId());
        srv_ = add(tree_, nullptr, 1, "srv", "m1");
        a_ = add(tree_, srv_, 2, "a");
        // The returned node is not kept: a1 matters just by being there, since it makes a_ a node
        // with children.
        add(tree_, a_, 3, "a1");
        b_ = add(tree_, srv_, 2, "b");
        selection_ = TreeNewFromPool(MemGetDefaultPoolId());
    }
    void TearDown() override {
        // Both trees go before the base class's TearDown runs, so the fixture holds no blocks of
        // its own by then.
        ObjRelease(&tree_);
        ObjRelease(&selection_);
        hvtest::CoreTest::TearDown();
    }
    // Builds a methods request with fixed arguments that the tests read back: type 1000029, screen
    // index 7 and position 100, 200. The caller releases the result.
    GuiAsyncRequestO* methodsRequest(std::initializer_list<TreeNodeO*> nodes, int32_t isDefault = 0) {
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        for (TreeNodeO* node : nodes)
            ListAddLastItem(list, node);
        GuiAsyncRequestO* request = nullptr;
        EXPECT_EQ(GuiBuildMethodRequest(&request, list, 1000029, 7, 100, 200, isDefault, "m1", Reply), 1);
        // The tests read the node list out of the request after this release, so the request must
        // keep the list alive by itself.
        ObjRelease(&list);
        return request;
    }
    /* action - the action request of a method chosen on a methods request */
    GuiAsyncRequestO* action(GuiAsyncRequestO* methods, PitMethodO* chosen, void* first, void* second) {
        // The context stands for what the popup menu would remember between asking for the methods
        // and the choice of one of them.
        auto* context = static_cast<SendActionContextO*>(
            ObjNewInternal(sizeof(SendActionContextO), SEND_ACTION_CONTEXT_MAGIC, SEND_ACTION_CONTEXT_FORMAT,
                           nullptr, MemGetDefaultPoolId()));
        // Each object put into the context gets a reference of its own, because the context is
        // released below while the caller goes on to release its own pointers.
        ObjIncRefCount(methods);
        context->request = methods;
        ObjIncRefCount(chosen);
        context->method = chosen;
        context->server = StrDuplicateIntoPool("m1", MemGetDefaultPoolId());
        context->callback = Reply;
        // The first and second objects are optional; the two-node case passes null for both, and
        // then the context's fields are left as they were made.
        if (first != nullptr && ObjIncRefCount(first))
            context->first = first;
        if (second != nullptr && ObjIncRefCount(second))
            context->second = second;
        // The selection tree belongs to the fixture and is released in TearDown, so the context
        // needs its own reference.
        ObjIncRefCount(selection_);
        context->selection = selection_;
        GuiAsyncRequestO* request = nullptr;
        EXPECT_EQ(GuiBuildPluginAction(&request, context), 1);
        ObjRelease(&context);
        return request;
    }

    TreeO* tree_ = nullptr;
    // These are borrowed from tree_ and go with it, so TearDown releases just the two trees.
    TreeNodeO *srv_ = nullptr, *a_ = nullptr, *b_ = nullptr;
    TreeO* selection_ = nullptr;
};

// Walks through the three ways a methods request is made: for selected nodes, with no nodes, and
// as the default method of a top node kind.
TEST_F(GuiActions, MethodRequestsCarryTheNodesThePositionAndTheCorePlugin) {
    GuiAsyncRequestO* request = methodsRequest({a_, b_});
    ASSERT_NE(request, nullptr);
    // The request type tells the two questions apart: 1901 asks for the methods, and 1900, checked
    // further down, for the default method.
    EXPECT_EQ(request->type, 1901);
    EXPECT_EQ(request->callback, Reply);
    // With several nodes selected, context2 carries the first of them, here a_ and not b_.
    EXPECT_EQ(request->context2, a_);
    ASSERT_TRUE(ObjCheckType(request->context, GUI_POPUP_CLIENT_DATA_MAGIC));
    auto* where = static_cast<GuiPopupClientDataO*>(request->context);
    EXPECT_EQ(where->index, 7);
    EXPECT_EQ(where->x, 100);
    EXPECT_EQ(where->y, 200);
    auto* address = request->address;
    EXPECT_STREQ(address->server, "m1");
    auto* plugin = static_cast<ProcAddressO*>(address->plugin);
    EXPECT_STREQ(plugin->machineName, "m1") << "the machine of the first node, found on its top node";
    EXPECT_STREQ(plugin->serviceName, "Core Plugin");
    EXPECT_EQ(plugin->interfaceType, 1);
    ASSERT_TRUE(ObjCheckType(request->body, DBPLG_GET_METHODS_MAGIC));
    auto* body = static_cast<DbplgGetMethodsO*>(request->body);
    EXPECT_EQ(body->type, 1000029);
    int32_t count = 0;
    ListGetItemCount(body->nodes, &count);
    EXPECT_EQ(count, 2);
    ObjRelease(&request);

    // The same node with isDefault set to 1 changes the request type from 1901 to 1900.
    request = methodsRequest({a_}, 1);
    EXPECT_EQ(request->type, 1900);
    ObjRelease(&request);

    /* No selected nodes: an empty target machine and no selection. */
    GuiBuildMethodRequest(&request, nullptr, 4, 1, 0, 0, 0, "m1", Reply);
    ASSERT_NE(request, nullptr);
    EXPECT_STREQ(static_cast<ProcAddressO*>(request->address->plugin)->machineName, "");
    EXPECT_EQ(static_cast<DbplgGetMethodsO*>(request->body)->nodes, nullptr);
    EXPECT_EQ(request->context2, nullptr);
    ObjRelease(&request);

    /* The default method of a top node kind: one node of type 1 and state 4, no path, closed. */
    ObjIntegerO* index = ObjIntegerNew(3);
    // The index object is released straight after this call and its value 3 is still read through
    // request->context, so the request must hold a reference.
    ASSERT_EQ(GuiBuildDefaultMethodRequest(&request, 1000029, Reply, "m1", index), 1);
    ObjRelease(&index);
    EXPECT_EQ(request->type, 1900);
    EXPECT_EQ(static_cast<ObjIntegerO*>(request->context)->value, 3);
    EXPECT_STREQ(static_cast<ProcAddressO*>(request->address->plugin)->machineName, "m1");
    auto* nodes = static_cast<DbplgGetMethodsO*>(request->body)->nodes;
    // Stops here if the list is empty, because the next line reads the first item.
    ASSERT_NE(nodes->first, nullptr);
    auto* info = static_cast<GuiSelectedNodeInfoO*>(nodes->first->item);
    EXPECT_EQ(info->path, nullptr);
    EXPECT_EQ(info->open, 0);
    EXPECT_EQ(info->data->view.value, 1);
    EXPECT_EQ(info->data->integer, 4);
    ObjRelease(&request);
}

// The methods list arrives with just "Delete" in it. For a_ an entry is put in front of it, and
// for b_, which has no children, the list stays as it was.
TEST_F(GuiActions, OpenOrCloseComesFirstForANodeWithChildren) {
    struct Case {
        bool withChildren;
        bool open;
        const char* first;
    };
    const Case cases[] = {
        {true, false, "Open"},
        {true, true, "Close"},
        {false, false, "Delete"},
    };
    for (const Case& c : cases) {
        TreeNodeO* node = c.withChildren ? a_ : b_;
        // The node's open flag picks the name of the added entry: 0 gives "Open" and 1 gives
        // "Close".
        node->open = c.open ? 1 : 0;
        GuiAsyncRequestO* request = methodsRequest({node});
        auto* reply = static_cast<GuiAsyncReturnO*>(
            ObjNewInternal(sizeof(GuiAsyncReturnO), GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT, nullptr,
                           MemGetDefaultPoolId()));
        // The reply takes over the request reference, so releasing the reply at the end of the
        // loop covers the request and the methods list as well.
        reply->request = request;
        ListO* methods = ListNewFromPool(0, MemGetDefaultPoolId());
        PitMethodO* remove = method("Delete", 5, "m1", "Core Plugin");
        ListAddLastItem(methods, remove);
        ObjRelease(&remove);
        reply->body = methods;
        /* No parent: the list is completed but no menu can be made. */
        EXPECT_EQ(GuiAddOpenCloseMethods(reply, nullptr, nullptr), nullptr);
        auto* first = static_cast<PitMethodO*>(methods->first->item);
        EXPECT_STREQ(first->name, c.first);
        // An added entry is known by its method id and by the service name "GUI", where the
        // plug-in's own entry has "Core Plugin".
        if (std::string(c.first) != "Delete") {
            EXPECT_EQ(first->methodId, GUI_OPEN_CLOSE_METHOD);
            EXPECT_STREQ(static_cast<ProcAddressO*>(first->address)->serviceName, "GUI");
        }
        ObjRelease(&reply);
    }
}

// The same chosen method is sent first for one node and then for two, to show how the request type
// and body change with the size of the selection.
TEST_F(GuiActions, OneNodeMakesOneActionAndTwoMakeAMultipleAction) {
    // The service name differs from the "Core Plugin" of the methods request on purpose: the
    // action must go to the address of the chosen method.
    PitMethodO* chosen = method("Backup Now", 12, "m1", "Machine Plugin");
    ObjIntegerO* cookie = ObjIntegerNew(41);
    ObjStringO* qualifier = ObjStringNew("uid");

    GuiAsyncRequestO* methods = methodsRequest({a_});
    GuiAsyncRequestO* request = action(methods, chosen, cookie, qualifier);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->type, 1701);
    EXPECT_EQ(request->context2, a_);
    EXPECT_EQ(static_cast<ObjIntegerO*>(request->context)->value, 7)
        << "the screen index of the methods request";
    EXPECT_STREQ(request->address->server, "m1");
    EXPECT_STREQ(static_cast<ProcAddressO*>(request->address->plugin)->serviceName, "Machine Plugin");
    ASSERT_TRUE(ObjCheckType(request->body, PLUGIN_DO_ACTION_MAGIC));
    auto* one = static_cast<PluginDoActionO*>(request->body);
    // Two numbers that are easily mixed up: method carries the type 1000029 from the methods
    // request, and action carries the chosen method's id, 12.
    EXPECT_EQ(one->method, 1000029);
    EXPECT_EQ(one->action, 12);
    // Compared as pointers: the first and second objects of the context are passed on as they are,
    // not as equal copies.
    EXPECT_EQ(one->cookie, cookie);
    EXPECT_EQ(one->qualifier, qualifier);
    // The action carries the data object of the tree row, not the tree node itself.
    EXPECT_EQ(one->node, a_->object);
    void* extension = nullptr;
    // For a single action the selection tree travels as an extension item, in a list held as the
    // cookie of the path. The item found comes with a reference, released below.
    ASSERT_EQ(ListGetExtensionItem(&extension, static_cast<ListO*>(static_cast<ListO*>(one->path)->cookie),
                                   GUI_SELECTION_TREE_EXTENSION_MAGIC),
              1);
    EXPECT_EQ(static_cast<GuiSelectionTreeExtensionO*>(extension)->selection, selection_);
    ObjRelease(&extension);
    ObjRelease(&request);
    ObjRelease(&methods);

    methods = methodsRequest({a_, b_});
    request = action(methods, chosen, nullptr, nullptr);
    ASSERT_NE(request, nullptr);
    // Two nodes give type 1728 and the extended body, where one node gave 1701.
    EXPECT_EQ(request->type, 1728);
    ASSERT_TRUE(ObjCheckType(request->body, PLUGIN_DO_ACTION_EXT_MAGIC));
    auto* several = static_cast<PluginDoActionExtO*>(request->body);
    int32_t count = 0;
    ListGetItemCount(several->selection, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(several->action, 12);
    // Here the extension sits directly in the body's node field, unlike the single action, which
    // carries it behind the path.
    ASSERT_TRUE(ObjCheckType(several->node, GUI_SELECTION_TREE_EXTENSION_MAGIC));
    EXPECT_EQ(static_cast<GuiSelectionTreeExtensionO*>(several->node)->selection, selection_);
    ObjRelease(&request);
    ObjRelease(&methods);

    // The method is used by both requests, so it is released after the second one; the cookie and
    // qualifier went into the first alone.
    ObjRelease(&chosen);
    ObjRelease(&cookie);
    ObjRelease(&qualifier);
}

// A name becomes a page under "plugins/" if it is one plain path component. A dot name, an empty
// or null name, or one with a slash anywhere gives null.
TEST_F(GuiActions, PluginHelpPagesOnlyForALeafName) {
    struct Case {
        const char* name;
        const char* page;
    };
    const Case cases[] = {
        {"Machine Plugin", "plugins/Machine Plugin"},
        {"..", nullptr},
        {".", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
        {"../../etc/passwd", nullptr},
        {"a/b", nullptr},
        {"/etc", nullptr},
    };
    for (const Case& c : cases) {
        char* page = GuiPluginHelpPage(c.name);
        // The two outcomes need different checks, and the failure message replaces a null name
        // because a null character pointer cannot be streamed.
        if (c.page == nullptr)
            EXPECT_EQ(page, nullptr) << (c.name != nullptr ? c.name : "(null)");
        else
            EXPECT_STREQ(page, c.page);
        // Runs for refused names too, where page is null.
        MemFree(&page);
    }
    // A refusal must also leave a trace naming the refused name, checked here for "..".
    EXPECT_TRUE(hvtest::Traced("Refusing plugin help page for name '..'"));
}

} // namespace
