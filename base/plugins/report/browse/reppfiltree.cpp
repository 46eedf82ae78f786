/*
 * NAME
 *      reppfiltree - the filter editor's trees and tree actions, and the template browser's lists
 *
 * DESCRIPTION
 *      An expression screen opened by an action is a callback registration whose cookie
 *      holds the action message (one reference) until the screen ends; each callback
 *      removes only its own registration. The GUI does the tree surgery of update actions 7,
 *      8 and 9 itself, so those replies carry at most the new operator and expression.
 */
#include "reppfiltree.h"

#include <string>
#include <utility>
#include <vector>

#include "core/dirscan.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "reppbrowse.h"
#include "reppexprscr.h"
#include "reppregtab.h"
#include "reports/repclass.h"
#include "reports/repfields.h"
#include "reports/repfilter.h"
#include "reports/repouttypes.h"
#include "reports/reputil.h"

// Turns filter trees and report lists into trees of GUI nodes and answers action messages with
// them through RepPSendTreeUpdate. Most actions are answered at once. Inserting an operator,
// editing an expression and adding the first expression instead send a screen and register a
// callback with the action message as cookie, so the answer comes later, from the callback. The
// callback reads the action, its qualifier and its node back from that message, so no state is
// kept in globals. An action that cannot be carried out is answered with update 0.
HV_TRACE_MODULE("REPPBRWS")

namespace {

/* The cookie of an open expression screen is the action message itself (the wait loop
 * holds a reference to it); an insert's operator is that of its action, 5 AND, 6 OR. */
int32_t insertedOp(MsgMessageO* action) {
    // Any action number other than 6 gives AND, as does a message without an action body, so a
    // further inserted operator needs its own case here.
    ReppDoActionO* body = RepPActionOf(action);
    return body != nullptr && body->action == 6 ? REP_BOOL_OR : REP_BOOL_AND;
}

// The handler and the cookie together name the registration, so another screen open with the same
// handler stays registered. The callbacks call this after their reply, because the registration's
// reference is what keeps the action message alive for them.
void endScreen(MsgMessageO* action, MsgWaitHandlerT handler) {
    MsgWaitRemoveHandler(PLUGIN_SCREEN_CALLBACK_MSG, handler, action);
}

/* newNode - a GUI node of the type, name and plug-in data (a reference of its own) */
GuiTreeDataO* newNode(int32_t type, const std::string& name, void* data, int32_t status = 0) {
    // The caller owns the returned node and must release it or hand it to addChild or addRoot.
    // Text and server name are copies, so the caller's strings may go away afterwards.
    GuiTreeDataO* node = nullptr;
    if (ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()) != 1)
        return nullptr;
    node->view.value = type;
    node->view.text = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    node->server = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
    // The status travels in the integer field. The filter's top node uses it as an "empty" mark: 1
    // without children, 0 with at least one.
    node->integer = status;
    // The pointer is stored only once the reference has been taken, so object2 does not point at
    // an object the node has no share in. Folder nodes pass null and leave it unset.
    if (data != nullptr && ObjIncRefCount(data))
        node->object2 = data;
    return node;
}

/* addChild - a new node as the last child, opened */
TreeNodeO* addChild(TreeNodeO* parent, GuiTreeDataO* data) {
    // A null node is accepted and gives null back, which lets callers nest newNode directly in the
    // call and test just one result.
    TreeNodeO* node = data != nullptr ? TreeAddItem(data, parent, TREE_LAST_CHILD) : nullptr;
    // The caller's reference ends here whether or not the item was added. Do not use the pointer
    // after handing it in.
    ObjRelease(&data);
    if (node != nullptr)
        TreeNodeOpen(node);
    return node;
}

// Takes over the caller's reference as addChild does, but leaves the node unopened. For a node
// that belongs to an action, call TreeAddRootItem directly, since this release would drop a
// reference that is not ours.
TreeNodeO* addRoot(TreeO* tree, GuiTreeDataO* data) {
    TreeNodeO* node = data != nullptr ? TreeAddRootItem(data, tree) : nullptr;
    ObjRelease(&data);
    return node;
}

// A constant that cannot be turned into text gives an empty string, so building a name does not
// fail because of it.
std::string constantText(RepConstantO* constant) {
    hv::PoolString text;
    if (RepConstantToText(text.out(), constant) != 1 || text.p == nullptr)
        return "";
    return text.p;
}

/* expressionName - the field's nice name, the operator symbol and the constant */
std::string expressionName(RepFilterExpressionO* e, ListO* fields) {
    const char* nice = "????";
    if (ObjCheckType(fields, LIST_MAGIC) && e->field >= 0) {
        int32_t i = 0;
        for (ListNodeO* n = fields->first; n != nullptr; n = n->next, i++)
            if (i == e->field)
                nice = hv::orNull(static_cast<RepFieldO*>(n->item)->niceName);
    }
    // The leading std::string makes the whole chain string concatenation; adding the bare
    // character pointers would not compile.
    return std::string(nice) + " " + hv::orNull(RepGetOperatorSymbol(e->op)) + " " +
           constantText(e->constant);
}

// REP_BOOL_TOP also falls into the last case, so a top operator found below the root counts as a
// node that cannot be shown.
int32_t boolType(int32_t op) {
    return op == REP_BOOL_AND  ? REPP_NODE_FILTER_AND
           : op == REP_BOOL_OR ? REPP_NODE_FILTER_OR
                               : REPP_NODE_FILTER_OTHER;
}

/* convertChildren - the filter node's children below the GUI node; false on a node that cannot be shown */
bool convertChildren(TreeNodeO* filter, TreeNodeO* gui, ListO* fields) {
    // Works level by level: the children of this node are all added first and paired with their
    // GUI nodes, then each pair is descended into. One bad node makes the result false but its
    // siblings are still added and traced before the descent is skipped.
    bool ok = true;
    std::vector<std::pair<TreeNodeO*, TreeNodeO*>> next;
    for (TreeNodeO* child = filter->firstChild; child != nullptr; child = child->next) {
        GuiTreeDataO* data = nullptr;
        if (ObjCheckType(child->object, REP_FILTER_BOOL_MAGIC)) {
            const int32_t op = static_cast<RepFilterBoolO*>(child->object)->op;
            const int32_t type = boolType(op);
            // The filter object itself becomes the node's plug-in data, so later toggle and edit
            // actions can find the operator or expression behind a GUI node through object2.
            data = newNode(type, type == REPP_NODE_FILTER_OTHER ? "????" : hv::orNull(RepGetBoolOpText(op)),
                           child->object);
            ok = ok && type != REPP_NODE_FILTER_OTHER;
        } else if (ObjCheckType(child->object, REP_FILTER_EXPRESSION_MAGIC)) {
            const std::string name =
                expressionName(static_cast<RepFilterExpressionO*>(child->object), fields);
            ModuleTrace(500, 0, TRACE_VERBOSE, "Expression '%s'", name.c_str());
            data = newNode(REPP_NODE_FILTER_EXPRESSION, name, child->object);
        } else {
            ModuleTrace(501, 0, TRACE_ALWAYS,
                        "Error: Unknown node type when converting filter tree to GUI tree");
            // The unknown object still gets a placeholder node, so the loop can go on and report
            // further unknown siblings. The false result makes the caller discard the tree.
            data = newNode(REPP_NODE_FILTER_OTHER, "????", child->object);
            ok = false;
        }
        TreeNodeO* made = addChild(gui, data);
        // Without a GUI node there is nothing to hang the grandchildren on, so the conversion
        // stops at once.
        if (made == nullptr)
            return false;
        next.emplace_back(child, made);
    }
    for (auto& [f, g] : next) {
        // Stops at the first failed subtree. Since the caller drops the tree on false, converting
        // the rest would be wasted work.
        if (!ok)
            break;
        ok = convertChildren(f, g, fields);
    }
    return ok;
}

GuiFilterQualifierO* qualifierOf(ReppDoActionO* action) {
    // Accepts a null action and checks the type before the cast, so callers can chain it with
    // RepPActionOf and test one pointer for all three failures.
    return action != nullptr && ObjCheckType(action->argument, GUI_FILTER_QUALIFIER_MAGIC)
               ? static_cast<GuiFilterQualifierO*>(action->argument)
               : nullptr;
}

/* newExpressionScreen - the screen of a new expression: the first field, "=", a value */
bool sendNewExpressionScreen(MsgMessageO* message, GuiFilterQualifierO* qualifier, MsgWaitHandlerT callback) {
    // An empty field list leaves this null, and the screen is refused because an expression needs
    // a field to start from.
    RepFieldO* first = ObjCheckType(qualifier->fields, LIST_MAGIC) && qualifier->fields->first != nullptr
                           ? static_cast<RepFieldO*>(qualifier->fields->first->item)
                           : nullptr;
    hv::ScopedObject<PlgScreenO> screen;
    // The numbers after the field are operator 0, then state, regexp and interactive off, inherit
    // on, and state 0 with an empty value. On false nothing has been registered or sent, so the
    // caller still owes the action an answer.
    if (first == nullptr ||
        RepPMakeExpressionScreen(screen.out(), first, 0, 0, 0, 0, 1, 0, "", qualifier->fields) != 1)
        return false;
    // Registered before the screen is sent, so that a callback from the screen cannot arrive while
    // no handler is there to take it.
    MsgWaitAddHandler(PLUGIN_SCREEN_CALLBACK_MSG, callback, message);
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    return true;
}

/* newExpression - the filter expression of an accepted screen (the constant taken over) */
RepFilterExpressionO* newExpression(RepFieldO* field, int32_t op, RepConstantO** constant, ListO* fields) {
    RepFilterExpressionO* e = nullptr;
    if (ObjCreate(&e, RepFilterExpressionO, REP_FILTER_EXPRESSION_MAGIC, REP_FILTER_EXPRESSION_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return nullptr;
    // The expression stores the field's position in the list, not the field, so it must be read
    // against the same field list later on.
    RepGetFieldIndex(&e->field, field->name, fields);
    e->type = field->type;
    e->op = op;
    // The constant moves from the caller to the expression, and the caller's pointer is cleared so
    // it is not released twice. If the object could not be created, the constant stays with the
    // caller.
    e->constant = *constant;
    *constant = nullptr;
    return e;
}

/* The outcome of one expression screen callback. */
struct Evaluated {
    // Two flags give three outcomes: made means accepted values, ended without made means closed
    // without a result, and neither means the screen is still open. The callbacks test made first.
    int32_t made = 0, ended = 0, op = 0;
    // These own what the screen callback hands out, so whatever a handler does not take over is
    // released when it returns.
    hv::ScopedObject<RepFieldO> field;
    hv::ScopedObject<RepConstantO> constant;
    hv::PoolString text;
};

// Accepts a null field list from the callbacks, which pass one on when the action has no
// qualifier.
void evaluate(Evaluated& out, MsgMessageO* callback, ListO* fields) {
    out.made = RepPExpressionScreenCallback(&out.ended, out.field.out(), &out.op, out.constant.out(),
                                            out.text.out(), callback, fields);
}

bool makeBool(RepFilterBoolO** out, int32_t op) {
    if (ObjCreate(out, RepFilterBoolO, REP_FILTER_BOOL_MAGIC, REP_FILTER_BOOL_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return false;
    (*out)->op = op;
    return true;
}

/* reply0 - "nothing changes" to the action */
void reply0(MsgMessageO* message, const char* trace) {
    // A null trace means the caller has nothing to log or has already logged a more exact message,
    // as the filter parse failure does.
    if (trace != nullptr)
        ModuleTrace(502, 0, TRACE_ALWAYS, "%s", trace);
    RepPSendTreeUpdate(message, 0, nullptr);
}

} // namespace

extern "C" {

/* RepPFilterTreeToGuiTree - the GUI tree of a filter tree */
int32_t RepPFilterTreeToGuiTree(TreeO** gui, TreeO* filter, ListO* fields) {
    // Only the first root is converted, since a filter tree has its top operator there. A null or
    // empty tree gives 0.
    TreeNodeO* top = filter != nullptr ? filter->first : nullptr;
    if (top == nullptr)
        return 0;
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    // Status 1 marks a top node without children, so an empty filter can be told from a filled
    // one. RepPAddRootExpressionCallback sets it back to 0.
    TreeNodeO* root = tree.p != nullptr ? addRoot(tree.p, newNode(REPP_NODE_FILTER_TOP, "", top->object,
                                                                  top->firstChild == nullptr ? 1 : 0))
                                        : nullptr;
    if (root == nullptr)
        return 0;
    TreeNodeOpen(root);
    // The scoped tree frees a half-built result on failure, and *gui is written only on success,
    // so the caller never receives a partial tree.
    if (!convertChildren(top, root, fields))
        return 0;
    *gui = tree.take();
    return 1;
}

/* RepPInitFilterForGui - action 4: the filter of the qualifier as a GUI tree */
void RepPInitFilterForGui(MsgMessageO* message) {
    GuiFilterQualifierO* qualifier = qualifierOf(RepPActionOf(message));
    if (qualifier == nullptr)
        return reply0(message, "Bad / NULL action object attached to init filter request");
    ModuleTrace(510, 0, TRACE_NORMAL, "Init filter for GUI display. Filter is '%s'",
                hv::orNull(qualifier->filter));
    hv::ScopedObject<TreeO> filter;
    // A null and an empty filter are treated alike: instead of parsing, a tree with a lone top
    // operator is made. The conversion below then gives one root with status 1.
    if (qualifier->filter == nullptr || qualifier->filter[0] == '\0') {
        filter.p = TreeNewFromPool(MemGetDefaultPoolId());
        RepFilterBoolO* top = nullptr;
        if (filter.p == nullptr || !makeBool(&top, REP_BOOL_TOP) ||
            TreePushRootItem((void**)&top, filter.p) == nullptr)
            return reply0(message, "Failed to make an empty filter tree");
    } else {
        filter.p = RepMakeFilterTree(qualifier->filter, qualifier->fields);
        if (filter.p == nullptr) {
            ModuleTrace(511, 0, TRACE_ALWAYS, "Could not convert textual filter '%s' to filter tree",
                        qualifier->filter);
            // The failure was traced above with the filter text, so no second trace is passed.
            return reply0(message, nullptr);
        }
    }
    hv::ScopedObject<TreeO> gui;
    if (RepPFilterTreeToGuiTree(gui.out(), filter.p, qualifier->fields) != 1)
        return reply0(message, "Failed to convert filter tree to GUI tree");
    // The filter tree may be released when this returns, because the GUI nodes hold their own
    // references to the operators and expressions in it.
    RepPSendTreeUpdate(message, 2, gui.p);
}

/* RepPInsertBoolOp - actions 5 and 6: an expression screen, then an operator above the node */
void RepPInsertBoolOp(MsgMessageO* message, int32_t op) {
    (void)op; /* the callback takes the operator from the action number the message carries */
    GuiFilterQualifierO* qualifier = qualifierOf(RepPActionOf(message));
    if (qualifier == nullptr)
        return reply0(message,
                      "Bad / NULL action object attached to insert bool request. Send no action reply.");
    // On success no update goes out here; the action stays unanswered until
    // RepPInsertBoolOpCallback sees the screen end.
    if (!sendNewExpressionScreen(message, qualifier, RepPInsertBoolOpCallback))
        return reply0(message, "Cannot make the expression screen of a class without fields");
    ModuleTrace(512, 0, TRACE_NORMAL, "Sent expression plugin screen");
}

/* RepPInsertBoolOpCallback - the new operator with the new expression as its only child */
int32_t RepPInsertBoolOpCallback(MsgMessageO* message, void* cookie) {
    auto* screen = static_cast<MsgMessageO*>(cookie);
    GuiFilterQualifierO* qualifier = qualifierOf(RepPActionOf(screen));
    ListO* fields = qualifier != nullptr ? qualifier->fields : nullptr;
    // Must be evaluated once per callback. If the screen is still open, neither branch below runs,
    // no reply is sent and the registration stays for the next callback.
    Evaluated result;
    evaluate(result, message, fields);
    if (result.made) {
        hv::ScopedObject<RepFilterBoolO> op;
        hv::ScopedObject<RepFilterExpressionO> e(
            newExpression(result.field.p, result.op, result.constant.out(), fields));
        hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
        TreeNodeO* root = nullptr;
        // For action 6 this makes an OR operator and a root node of the OR type with the OR text;
        // for action 5 the same with AND. A failed creation of any part leaves root null and falls
        // to update 0.
        if (makeBool(op.out(), insertedOp(screen)) && e.p != nullptr && tree.p != nullptr)
            root = addRoot(tree.p, newNode(boolType(insertedOp(screen)),
                                           hv::orNull(RepGetBoolOpText(insertedOp(screen))), op.p));
        if (root != nullptr) {
            TreeNodeOpen(root);
            addChild(root, newNode(REPP_NODE_FILTER_EXPRESSION, expressionName(e.p, fields), e.p));
            RepPSendTreeUpdate(screen, 7, tree.p);
        } else {
            // The screen has ended even though building failed, so the action is still answered
            // and the registration still removed.
            RepPSendTreeUpdate(screen, 0, nullptr);
        }
        endScreen(screen, RepPInsertBoolOpCallback);
    } else if (result.ended) {
        RepPSendTreeUpdate(screen, 0, nullptr);
        endScreen(screen, RepPInsertBoolOpCallback);
    }
    return 0;
}

/* RepPReplaceWithChild - actions 7 and 8: the GUI replaces the operator by a child */
void RepPReplaceWithChild(MsgMessageO* message, int32_t second) {
    if (qualifierOf(RepPActionOf(message)) == nullptr)
        return reply0(message, "Bad / NULL action object attached to replace with with child request");
    // These are update numbers, not action numbers: a zero second gives 8 and a nonzero one gives
    // 9. No tree is sent with them.
    RepPSendTreeUpdate(message, second ? 9 : 8, nullptr);
}

/* RepPEditExpression - action 9: the expression screen with the node's expression */
void RepPEditExpression(MsgMessageO* message) {
    ReppDoActionO* action = RepPActionOf(message);
    GuiFilterQualifierO* qualifier = qualifierOf(action);
    // The cast alone does not touch the object; its type is checked below before any member is
    // read.
    auto* e = action != nullptr && action->node != nullptr
                  ? static_cast<RepFilterExpressionO*>(action->node->object2)
                  : nullptr;
    if (qualifier == nullptr || !ObjCheckType(e, REP_FILTER_EXPRESSION_MAGIC) ||
        !ObjCheckType(e->constant, REP_CONSTANT_MAGIC))
        return reply0(message, "Bad / NULL action object attached to edit expression request");
    RepFieldO* field = nullptr;
    int32_t i = 0;
    // Turns the stored position back into a field by counting through the list, the reverse of
    // RepGetFieldIndex.
    for (ListNodeO* n = ObjCheckType(qualifier->fields, LIST_MAGIC) ? qualifier->fields->first : nullptr;
         n != nullptr; n = n->next, i++)
        if (i == e->field)
            field = static_cast<RepFieldO*>(n->item);
    const RepConstantO* c = e->constant;
    // A constant is either a state or a value. For a value the state argument is passed as 0, and
    // the flag bits are reduced to 0 or 1 for the screen's switches.
    const int32_t isState = c->kind == REP_CONSTANT_STATE ? 1 : 0;
    hv::ScopedObject<PlgScreenO> screen;
    if (RepPMakeExpressionScreen(
            screen.out(), field, e->op, isState, (c->flags & REP_CONSTANT_REGEXP) ? 1 : 0,
            (c->flags & REP_CONSTANT_INTERACTIVE) ? 1 : 0, (c->flags & REP_CONSTANT_INHERIT) ? 1 : 0,
            isState ? c->state : 0, c->text, qualifier->fields) != 1)
        return reply0(message, "Failed to make the expression screen");
    MsgWaitAddHandler(PLUGIN_SCREEN_CALLBACK_MSG, RepPEditExpressionCallback, message);
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    ModuleTrace(513, 0, TRACE_NORMAL, "Sent expression plugin screen");
}

/* RepPEditExpressionCallback - the node's expression changed in place */
int32_t RepPEditExpressionCallback(MsgMessageO* message, void* cookie) {
    auto* screen = static_cast<MsgMessageO*>(cookie);
    ReppDoActionO* action = RepPActionOf(screen);
    GuiFilterQualifierO* qualifier = qualifierOf(action);
    ListO* fields = qualifier != nullptr ? qualifier->fields : nullptr;
    Evaluated result;
    evaluate(result, message, fields);
    if (result.made) {
        // Node and expression are used without a new check because RepPEditExpression registers
        // this handler only after checking both on the same message.
        GuiTreeDataO* node = action->node;
        auto* e = static_cast<RepFilterExpressionO*>(node->object2);
        RepGetFieldIndex(&e->field, result.field.p->name, fields);
        e->type = result.field.p->type;
        e->op = result.op;
        // The old constant is released before the new one is stored. The take moves ownership out
        // of the result, which would otherwise release the constant at the end of this function.
        ObjRelease(&e->constant);
        e->constant = result.constant.take();
        MemFree(&node->view.text);
        const std::string name = std::string(hv::orNull(result.field.p->name)) +
                                 hv::orNull(RepGetOperatorSymbol(e->op)) + constantText(e->constant);
        node->view.text = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
        // The node belongs to the action, so it is added directly and not released here, unlike
        // nodes made by newNode.
        if (tree.p != nullptr && TreeAddRootItem(node, tree.p) != nullptr)
            RepPSendTreeUpdate(screen, 2, tree.p);
        else
            RepPSendTreeUpdate(screen, 0, nullptr);
        endScreen(screen, RepPEditExpressionCallback);
    } else if (result.ended) {
        RepPSendTreeUpdate(screen, 0, nullptr);
        endScreen(screen, RepPEditExpressionCallback);
    }
    return 0;
}

/* RepPToggleBoolOp - actions 10 and 11: AND becomes OR and back */
void RepPToggleBoolOp(MsgMessageO* message) {
    ReppDoActionO* action = RepPActionOf(message);
    GuiTreeDataO* node = action != nullptr ? action->node : nullptr;
    auto* op = node != nullptr ? static_cast<RepFilterBoolO*>(node->object2) : nullptr;
    if (node == nullptr || !ObjCheckType(op, REP_FILTER_BOOL_MAGIC))
        return reply0(message, "Bad / NULL action object attached to toggle bool action");
    // The GUI node's type decides the direction, and the operator object is set to match so both
    // stay in step. The else matters: two separate tests would turn AND into OR and straight back.
    // A node of another type keeps its operator and just has its text renewed.
    if (node->view.value == REPP_NODE_FILTER_AND) {
        node->view.value = REPP_NODE_FILTER_OR;
        op->op = REP_BOOL_OR;
    } else if (node->view.value == REPP_NODE_FILTER_OR) {
        node->view.value = REPP_NODE_FILTER_AND;
        op->op = REP_BOOL_AND;
    }
    // The old text is freed before the pointer is overwritten, and the new one is read from the
    // operator after the switch.
    MemFree(&node->view.text);
    node->view.text = StrDuplicateIntoPool(hv::orNull(RepGetBoolOpText(op->op)), MemGetDefaultPoolId());
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    TreeNodeO* root = tree.p != nullptr ? TreeAddRootItem(node, tree.p) : nullptr;
    if (root == nullptr)
        return reply0(message, nullptr);
    TreeNodeOpen(root);
    RepPSendTreeUpdate(message, 1, tree.p);
}

/* RepPAddRootExpression - action 12: the first expression of an empty filter */
void RepPAddRootExpression(MsgMessageO* message) {
    GuiFilterQualifierO* qualifier = qualifierOf(RepPActionOf(message));
    if (qualifier == nullptr)
        return reply0(
            message, "Bad / NULL action object attached to add rootexpression action. Send no action reply.");
    // Same opening screen as for an inserted operator; the callback alone decides that the
    // expression goes below the existing top node.
    if (!sendNewExpressionScreen(message, qualifier, RepPAddRootExpressionCallback))
        return reply0(message, "Cannot make the expression screen of a class without fields");
    ModuleTrace(514, 0, TRACE_NORMAL, "Sent expression edit plugin screen");
}

/* RepPAddRootExpressionCallback - the top node with the new expression as its only child */
int32_t RepPAddRootExpressionCallback(MsgMessageO* message, void* cookie) {
    auto* screen = static_cast<MsgMessageO*>(cookie);
    ReppDoActionO* action = RepPActionOf(screen);
    GuiFilterQualifierO* qualifier = qualifierOf(action);
    ListO* fields = qualifier != nullptr ? qualifier->fields : nullptr;
    Evaluated result;
    evaluate(result, message, fields);
    if (result.made) {
        GuiTreeDataO* top = action->node;
        hv::ScopedObject<RepFilterExpressionO> e(
            newExpression(result.field.p, result.op, result.constant.out(), fields));
        hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
        // Reuses the action's own node as root rather than making a new one, and a missing node
        // ends in update 0.
        TreeNodeO* root =
            top != nullptr && e.p != nullptr && tree.p != nullptr ? TreeAddRootItem(top, tree.p) : nullptr;
        if (root != nullptr) {
            // The filter is no longer empty. The mark is cleared only after the node is in the
            // reply tree, so an earlier failure leaves it as it was.
            top->integer = 0;
            TreeNodeOpen(root);
            GuiTreeDataO* data = newNode(REPP_NODE_FILTER_EXPRESSION, expressionName(e.p, fields), e.p);
            TreeNodeO* added = data != nullptr ? TreeAddItem(data, root, TREE_FIRST_CHILD) : nullptr;
            ObjRelease(&data);
            if (added != nullptr)
                TreeNodeOpen(added);
            RepPSendTreeUpdate(screen, 2, tree.p);
        } else {
            RepPSendTreeUpdate(screen, 0, nullptr);
        }
        endScreen(screen, RepPAddRootExpressionCallback);
    } else if (result.ended) {
        RepPSendTreeUpdate(screen, 0, nullptr);
        endScreen(screen, RepPAddRootExpressionCallback);
    }
    return 0;
}

/* RepPListClasses - action 14: the report classes, in reverse order of the class list */
void RepPListClasses(MsgMessageO* message) {
    if (RepPActionOf(message) == nullptr)
        return reply0(message,
                      "Bad/NULL object attached to list classes action. Sending NO_ACTION tree reply.");
    hv::ScopedObject<ListO> classes;
    // Success is 0 for this call, whereas RepGetAvailOutputTypes is compared with 1, so the two
    // tests must not be copied from one another.
    if (RepGetAvailClasses(classes.out()) != 0 || classes.p == nullptr)
        return reply0(message, "Could not get report classes. Return NO_ACTION.");
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    for (ListNodeO* n = classes.p->last; n != nullptr && tree.p != nullptr; n = n->previous) {
        auto* info = static_cast<RepClassInfoO*>(n->item);
        // The class entry goes along as plug-in data with a reference of the node's own, so it
        // outlives the list released at the end.
        addRoot(tree.p, newNode(REPP_NODE_CLASS, hv::orNull(info->niceName), info));
    }
    RepPSendTreeUpdate(message, 2, tree.p);
}

/* RepPListOutputTypes - action 15: the output types */
void RepPListOutputTypes(MsgMessageO* message) {
    if (RepPActionOf(message) == nullptr)
        return reply0(message,
                      "Bad/NULL object attached to list output types action. Sending NO_ACTION tree reply.");
    hv::ScopedObject<ListO> types;
    if (RepGetAvailOutputTypes(types.out()) != 1 || types.p == nullptr)
        return reply0(message, "Cannot get output types, so sending NO_ACTION tree");
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    for (ListNodeO* n = types.p->first; n != nullptr && tree.p != nullptr; n = n->next) {
        auto* info = static_cast<RepOutputTypeInfoO*>(n->item);
        addRoot(tree.p, newNode(REPP_NODE_OUTPUT_TYPE, hv::orNull(info->displayName), info));
    }
    RepPSendTreeUpdate(message, 2, tree.p);
}

/* RepPListComponents - actions 16 to 18: the templates of a class, of an output type, or all */
void RepPListComponents(MsgMessageO* message, const char* className, int32_t type, int32_t asRoots) {
    ReppDoActionO* action = RepPActionOf(message);
    // The node is needed only when the components go below it; as roots they need no parent, so a
    // missing node is accepted then.
    if (action == nullptr || (!asRoots && action->node == nullptr))
        return reply0(message,
                      "Bad/NULL object attached to list components action. Sending NO_ACTION tree reply.");
    hv::ScopedObject<ListO> types, found;
    if (RepGetAvailOutputTypes(types.out()) != 1)
        return reply0(message, "Cannot get avail output types, so cannot list components");
    hv::PoolString dir;
    found.p = ListNewFromPool(REPP_TEMPLATE_INFO_MAGIC, MemGetDefaultPoolId());
    // The context borrows the type and result lists, which stay alive in this function through the
    // scan. The scan is given the class name and type as its criteria and found as its result
    // list.
    ReppGetTemplateInfoContextT context{className, type, types.p, found.p};
    // The cast on the closing null makes it a pointer in the variable argument list, where a plain
    // 0 might have the wrong size.
    if (RepPathBuild(dir.out(), "templates", (char*)nullptr) != 1 || RepPScanTemplates(dir.p, &context) != 1)
        return reply0(message, "Failed to scan report templates dir, cannot list components");
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (tree.p == nullptr)
        return reply0(message, nullptr);
    auto node = [](ListNodeO* n) {
        auto* info = static_cast<ReppTemplateInfoO*>(n->item);
        // Shows the nice name if there is one and falls back to the plain name.
        return newNode(REPP_NODE_COMPONENT,
                       hv::orNull(info->niceName != nullptr ? info->niceName : info->name), info);
    };
    if (asRoots) {
        for (ListNodeO* n = found.p->last; n != nullptr; n = n->previous)
            addRoot(tree.p, node(n));
    } else {
        // The action's node becomes the root, and the components are added below it as opened
        // children.
        TreeNodeO* root = TreeAddRootItem(action->node, tree.p);
        if (root == nullptr)
            return reply0(message, nullptr);
        TreeNodeOpen(root);
        for (ListNodeO* n = found.p->first; n != nullptr; n = n->next)
            addChild(root, node(n));
    }
    RepPSendTreeUpdate(message, 2, tree.p);
}

/* RepPShowJobsAndComponents - action 29: the "Jobs" and "Components" folders */
void RepPShowJobsAndComponents(MsgMessageO* message) {
    if (RepPActionOf(message) == nullptr)
        return reply0(
            message,
            "Bad/NULL object attached to show jobs and components action. Sending NO_ACTION tree reply.");
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    // The pool strings own the localized texts and free them on return, which is fine because
    // newNode copies the name.
    hv::PoolString jobs(LocaleGetString("Jobs", 2873)), components(LocaleGetString("Components", 2874));
    if (tree.p == nullptr)
        return reply0(message, nullptr);
    // The folders carry no plug-in data and get no children here.
    addRoot(tree.p, newNode(REPP_NODE_JOBS_FOLDER, hv::orNull(jobs.p), nullptr));
    addRoot(tree.p, newNode(REPP_NODE_COMPONENTS_FOLDER, hv::orNull(components.p), nullptr));
    RepPSendTreeUpdate(message, 2, tree.p);
}

} // extern "C"
