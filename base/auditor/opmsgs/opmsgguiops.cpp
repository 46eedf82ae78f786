/*
 * NAME
 *      opmsgguiops - the operator messages as a list view for the GUI, and the GUI's
 *      actions on them
 *
 * SYNOPSIS
 *      See opmsgguiops.h.
 *
 * DESCRIPTION
 *      Action 22 builds the view: a tree whose root carries the column definitions (a LIST
 *      of GUI_SCHED_COLUMN in its user-data field) and one child per message, the
 *      outstanding messages first in their list's order, then the historic ones, newest
 *      file order last. The GUI polls with the change counter it last got; while the
 *      store's counter is the same it gets action 0 and no tree.
 *
 *      Row node: node type 1051008 pending, 1051009 historic, 1051010 flagged; a stanza
 *      "format" with "rowtext"="bold" for every message that is not historic and
 *      "sortvalue_1" (2 pending, 1 historic, 3 flagged); a GUI_SCHED_ROW with the column
 *      values and a GUI_OP_MESSAGE as its context.
 *
 *      Actions 23 to 26 and 28 need MANAGE_OP_MESSAGES of the channel's user; they act on
 *      the store and answer action 0 whatever the store did, so that the GUI refreshes.
 *      audit.cfg [OpMessages] "Debug Columns" adds the id and status columns; it is read
 *      at the first view after start-up only.
 *
 * DIAGNOSTICS
 *      Traced under "OPMSGGUI". Failures of the store are not told to the GUI.
 */
#include "opmsgguiops.h"

#include <string>

#include "core/cfg.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/sys.h"
#include "core/trace.h"
#include "core/tree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"

#include "operatormessages.h"
#include "avputil.h"

HV_TRACE_MODULE("OPMSGGUI")

namespace {

using avp::copy;
using avp::make;
using hv::ScopedObject;

constexpr char kPrivilege[] = "MANAGE_OP_MESSAGES";
constexpr int32_t kTreeNothing = 0;
constexpr int32_t kTreeFull = 3;

bool gDebugRead = false;
int32_t gDebugColumns = 0;

struct ColumnSpec {
    const char* heading;
    int32_t localeId; /* 0: not translated */
    int32_t width;
    int32_t valueType;
    int32_t sortType;
};

const ColumnSpec kColumns[] = {
    {"Flag", 6339, 10, 1, 8}, {"Message", 6340, 40, 1, 1}, {"Time", 6341, 25, 3, 4},
    {"ID", 0, 5, 2, 0},       {"status", 0, 5, 1, 0},
};
constexpr int kAlwaysShown = 3;

int shownColumns() {
    return gDebugColumns ? int(sizeof kColumns / sizeof kColumns[0]) : kAlwaysShown;
}

ListO* columnList() {
    ListO* list = ListNewFromPool(GUI_SCHED_COLUMN_MAGIC, MemGetDefaultPoolId());
    for (int n = 0; list != nullptr && n < shownColumns(); ++n) {
        const ColumnSpec& spec = kColumns[n];
        ScopedObject<GuiSchedColumnO> column(
            make<GuiSchedColumnO>(GUI_SCHED_COLUMN_MAGIC, GUI_SCHED_COLUMN_FORMAT));
        if (column.p == nullptr)
            continue;
        column.p->width = spec.width;
        column.p->heading =
            copy(spec.localeId != 0 ? LocaleGetStaticString(spec.heading, spec.localeId) : spec.heading);
        column.p->valueType = spec.valueType;
        column.p->sortType = spec.sortType;
        ListAddLastItem(list, column.p);
    }
    return list;
}

int32_t nodeTypeOf(int32_t status) {
    switch (status) {
    case AUD_OPMSG_PENDING:
        return AUD_OPMSG_NODE_PENDING;
    case AUD_OPMSG_HISTORIC:
        return AUD_OPMSG_NODE_HISTORIC;
    case AUD_OPMSG_FLAGGED:
        return AUD_OPMSG_NODE_FLAGGED;
    default:
        return 0;
    }
}

int32_t sortValueOf(int32_t status) {
    return status >= AUD_OPMSG_HISTORIC && status <= AUD_OPMSG_FLAGGED ? status : 0;
}

const char* statusText(int32_t status) {
    switch (status) {
    case AUD_OPMSG_PENDING:
        return "Pending";
    case AUD_OPMSG_HISTORIC:
        return "Historic";
    case AUD_OPMSG_FLAGGED:
        return "Flagged";
    case 0:
        return "Unknown";
    default:
        return nullptr;
    }
}

void addValue(ListO* columns, void* value) {
    if (value != nullptr)
        ListAddLastItem(columns, value);
    ObjRelease(&value);
}

/* rowOf - the GUI_SCHED_ROW of one message */
GuiSchedRowO* rowOf(HvOpMsgMemHdrO* header) {
    ScopedObject<GuiSchedRowO> row(make<GuiSchedRowO>(GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT));
    if (row.p == nullptr)
        return nullptr;
    HvOpMsgO* message = header->message;
    row.p->columns = ListNewFromPool(0, MemGetDefaultPoolId());
    if (row.p->columns == nullptr)
        return nullptr;
    addValue(row.p->columns, ObjStringNew(header->status == AUD_OPMSG_FLAGGED ? "*" : ""));
    addValue(row.p->columns, ObjStringNew(message->text != nullptr ? message->text : ""));
    addValue(row.p->columns, ObjIntegerNew(message->time));
    if (gDebugColumns) {
        addValue(row.p->columns, ObjIntegerNew(message->id));
        if (const char* text = statusText(header->status))
            addValue(row.p->columns, ObjStringNew(text));
    }
    auto* context = make<GuiOpMessageO>(GUI_OP_MESSAGE_MAGIC, GUI_OP_MESSAGE_FORMAT);
    if (context != nullptr) {
        context->id = message->id;
        context->time = message->time;
        if (message->object2 != nullptr && ObjIncRefCount(message->object2))
            context->object = message->object2;
    }
    row.p->context = context;
    return row.take();
}

/* addRow - one child of the root for the message */
void addRow(GuiOpTreeCbContextO* build, HvOpMsgMemHdrO* header) {
    ScopedObject<GuiTreeDataO> data(make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT));
    if (data.p == nullptr)
        return;
    data.p->view.value = nodeTypeOf(header->status);
    data.p->server = copy(SysLocalMachineName());
    if (StnzCreate(&data.p->view.stanza, nullptr, "format", 2)) {
        if (header->status != AUD_OPMSG_HISTORIC)
            StnzSetKeywordFromString(&data.p->view.stanza, "rowtext", "bold", 1);
        StnzSetKeywordFromInteger(&data.p->view.stanza, "sortvalue_1", sortValueOf(header->status), 1);
    }
    data.p->object2 = rowOf(header);
    TreeAddItem(data.p, build->root, TREE_LAST_CHILD);
}

int32_t historicFiles(void*, MsgFileRefO* file) {
    return file->historic == 0 ? AUD_OPMSG_FILE_SKIP : AUD_OPMSG_FILE_READ;
}

int32_t historicRecords(const AudOpMsgRecordT* record, void*) {
    return record->status == AUD_OPMSG_HISTORIC ? AUD_OPMSG_RECORD_READ : AUD_OPMSG_RECORD_SKIP;
}

/* historicMessages - the acknowledged messages, the last one met first; what could be read */
ListO* historicMessages() {
    ListO* list = ListNewFromPool(HV_OP_MSG_MEM_HDR_MAGIC, MemGetDefaultPoolId());
    OpMsgEnumO* e = nullptr;
    if (list == nullptr || !AudEnumOpMsgs(&e, historicFiles, historicRecords, nullptr))
        return list;
    HvOpMsgMemHdrO* header = nullptr;
    int32_t error = 0;
    while (AudEnumOpMsgsNext(&header, e, &error) == 1)
        ListAddFirstItem(list, header);
    AudEnumOpMsgsEnd(&e);
    return list;
}

void readDebugColumns() {
    if (gDebugRead)
        return;
    gDebugRead = true;
    if (!CfgGetBoolean(&gDebugColumns, "audit.cfg", "OpMessages", "Debug Columns", 0)) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Failed to get debug enabled");
        gDebugColumns = 0;
    }
    gDebugColumns = gDebugColumns == 1 ? 1 : 0;
}

/* buildTree - the whole view */
TreeO* buildTree() {
    ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    ScopedObject<GuiTreeDataO> rootData(make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT));
    ScopedObject<GuiOpTreeCbContextO> build(
        make<GuiOpTreeCbContextO>(GUI_OP_TREE_CB_CONTEXT_MAGIC, GUI_OP_TREE_CB_CONTEXT_FORMAT));
    if (tree.p == nullptr || rootData.p == nullptr || build.p == nullptr)
        return nullptr;
    rootData.p->server = copy(SysLocalMachineName());
    rootData.p->object2 = columnList();
    build.p->root = TreeAddRootItem(rootData.p, tree.p);
    if (build.p->root == nullptr)
        return nullptr;
    ObjIncRefCount(build.p->root);
    ObjIncRefCount(tree.p);
    build.p->tree = tree.p;
    ModuleTrace(2, 0, TRACE_NORMAL, "Building Operator Message refresh for GUI");
    if (ListO* outstanding = AudOutstandingOpMsgs()) {
        ScopedObject<ListO> historic(historicMessages());
        for (ListNodeO* node = outstanding->first; node != nullptr; node = node->next)
            addRow(build.p, static_cast<HvOpMsgMemHdrO*>(node->item));
        for (ListNodeO* node = historic.p != nullptr ? historic.p->first : nullptr; node != nullptr;
             node = node->next)
            addRow(build.p, static_cast<HvOpMsgMemHdrO*>(node->item));
    }
    /* The context holds the tree: let go of it before the tree is handed on. */
    ObjRelease(&build.p->tree);
    return tree.take();
}

/* sendView - PLUGIN_UPDATE_TREE {action, tree, the counter} */
void sendView(MsgMessageO* message, int32_t action, TreeO* tree, int32_t counter) {
    ScopedObject<PluginUpdateTreeO> update(
        make<PluginUpdateTreeO>(PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT));
    if (update.p == nullptr)
        return;
    update.p->action = action;
    if (tree != nullptr && ObjIncRefCount(tree))
        update.p->tree = tree;
    update.p->node = ObjIntegerNew(counter);
    MsgSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

/* permitted - the channel's user holds MANAGE_OP_MESSAGES; otherwise the refusal is sent */
bool permitted(MsgMessageO* message, const char* text, int32_t textId) {
    if (AudCheckPrivilege(message, kPrivilege))
        return true;
    ModuleTrace(3, 0, TRACE_NORMAL, "%s", text);
    PlgSendErrorReply(message, LocaleGetStaticString(text, textId));
    return false;
}

/* selectedId - the message id of the selected row's context, or -1 */
int32_t selectedId(AudDoActionO* action) {
    auto* node =
        ObjCheckType(action->node, GUI_TREE_DATA_MAGIC) ? static_cast<GuiTreeDataO*>(action->node) : nullptr;
    auto* row = node != nullptr && ObjCheckType(node->object2, GUI_SCHED_ROW_MAGIC)
                    ? static_cast<GuiSchedRowO*>(node->object2)
                    : nullptr;
    auto* context = row != nullptr && ObjCheckType(row->context, GUI_OP_MESSAGE_MAGIC)
                        ? static_cast<GuiOpMessageO*>(row->context)
                        : nullptr;
    return context != nullptr ? context->id : -1;
}

/* actOnSelected - the privilege, then the store's routine on a list of the one id */
void actOnSelected(AudDoActionO* action, MsgMessageO* message, const char* refusal, int32_t refusalId,
                   int32_t (*routine)(ListO* ids)) {
    if (!permitted(message, refusal, refusalId))
        return;
    int32_t id = selectedId(action);
    if (id >= 0) {
        ScopedObject<ListO> ids(ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId()));
        ScopedObject<ObjIntegerO> item(ObjIntegerNew(id));
        if (ids.p != nullptr && item.p != nullptr && ListAddLastItem(ids.p, item.p))
            routine(ids.p);
    } else {
        ModuleTrace(4, 0, TRACE_NORMAL, "No operator message in the selected row");
    }
    PlgUpdateTree(message, kTreeNothing, nullptr, nullptr);
}

int32_t flagIds(ListO* ids) {
    return AudToggleOpMsgs(ids, 1);
}

int32_t unflagIds(ListO* ids) {
    return AudToggleOpMsgs(ids, 0);
}

} // namespace

extern "C" {

void AudHandleViewOpMessages(AudDoActionO* action, MsgMessageO* message) {
    ModuleTrace(5, 0, TRACE_NORMAL, "AudHandleViewOpMessages: doing op msg list for gui");
    int32_t seen = ObjCheckType(action->cookie, OBJ_INTEGER_MAGIC) ? ObjGetInteger(action->cookie) : -1;
    int32_t counter = AudOpMsgsChangeCounter();
    ModuleTrace(6, 0, TRACE_NORMAL, "GUI cookie is %ld ---- Auditor cookie is %ld ", long(seen),
                long(counter));
    if (seen == counter) {
        ModuleTrace(7, 0, TRACE_NORMAL, "replying NO_ACTION to gui");
        sendView(message, kTreeNothing, nullptr, counter);
        return;
    }
    readDebugColumns();
    ScopedObject<TreeO> tree(buildTree());
    sendView(message, kTreeFull, tree.p, counter);
}

void AudHandleFlagOpMessage(AudDoActionO* action, MsgMessageO* message) {
    actOnSelected(action, message, "Cannot flag operator message: privilege not granted", 60, flagIds);
}

void AudHandleunflagOpMessage(AudDoActionO* action, MsgMessageO* message) {
    actOnSelected(action, message, "Cannot unflag operator message: privilege not granted", 61, unflagIds);
}

void AudHandleHistorizeOpMessage(AudDoActionO* action, MsgMessageO* message) {
    actOnSelected(action, message, "Cannot acknowledge operator message: privilege not granted", 62,
                  AudHandleHistorizeOpMsgs);
}

void AudHandleDeleteOpMessage(AudDoActionO* action, MsgMessageO* message) {
    actOnSelected(action, message, "Cannot delete operator message: privilege not granted", 63,
                  AudHandleDeleteOpMsgs);
}

void AudHandleDeleteAllOpMessages(AudDoActionO*, MsgMessageO* message) {
    if (!permitted(message, "Cannot delete all operator messages: privilege not granted", 64))
        return;
    AudDeleteAllOpMsgs();
    PlgUpdateTree(message, kTreeNothing, nullptr, nullptr);
}

} /* extern "C" */
