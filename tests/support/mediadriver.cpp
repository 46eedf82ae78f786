/*
 * NAME
 *      hvmediadriver - test tooling: lists, labels and moves the media of a running server's
 *      library as a command-line tool does, through a command-line session with its media
 *      manager, for the tests that follow an operator's steps
 *
 * SYNOPSIS
 *      hvmediadriver list
 *      hvmediadriver label MEDIA NEW-LABEL
 *      hvmediadriver door open|close LIBRARY
 *      hvmediadriver move LIBRARY::SLOT TO-SLOT
 *
 * DESCRIPTION
 *      Runs as a tool of the machine of $HVHOME and logs on through the server's command-line
 *      proxy as $HALVORENCLIACCOUNT with $HALVORENCLIPASSWORD (clisession.h).
 *
 *      "list" fetches the media manager's device tree (GetDeviceTree) and prints one line per
 *      node in tree order: its node type, a tab and its path from the top (PathFromTreeNode,
 *      "/" between the names); a node whose name holds a label gets a tab and "label=" with
 *      the label as CliParseMediaLabel reads it.
 *
 *      "label" asks the media manager to write NEW-LABEL on a medium (MEDMGR_CLI_REQUEST_MSG
 *      of kind 10) and waits for the label to be written. MEDIA is a slot, LIBRARY::SLOT with
 *      the slot's number (CliParseLibSlotSpec), or else the medium's current label.
 *
 *      "door" opens or closes the library's door (kinds 2 and 1), as an operator does to take
 *      media out or put them in; closing it makes the library take its inventory again.
 *
 *      "move" finds the slot in the device tree (GetSlotNode: the slot whose name holds
 *      "SLOT", blanks and the number, in the library whose name holds LIBRARY) and asks for
 *      the move of its medium (action 42 on the node), answering the move screen with the
 *      logical slot number TO-SLOT and OK.
 *
 *      Every answer of the media manager is printed, one a line: "reply SUCCESS MORE TEXT"
 *      for a command-line reply, "screen TITLE" and "text TEXT" for a screen, "update ACTION"
 *      for a tree update, "closed" when the screen was closed (", more to follow" added, as
 *      to an update, when the media manager keeps the session for another answer).
 *
 * DIAGNOSTICS
 *      Exit status 0 when the media manager did what was asked, 1 when it refused, failed or
 *      did not answer within $HV_DRIVER_SECONDS (120 by default), 2 for bad arguments.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>

#include "cli/clisession.h"
#include "cli/cliutils.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "hv/scoped.h"
#include "medcli.h"
#include "messages/msgcli.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

namespace {

using hv::PoolString;
using hv::ScopedObject;

constexpr int32_t kCloseDoorKind = 1;
constexpr int32_t kOpenDoorKind = 2;
constexpr int32_t kLabelKind = 10;
constexpr int32_t kMoveAction = 42;
/* the move screen's slot text and its OK */
constexpr int32_t kSlotTextTag = 53;
constexpr int32_t kOkTag = 7;

int seconds() {
    const char* text = getenv("HV_DRIVER_SECONDS");
    return text != nullptr && atoi(text) > 0 ? atoi(text) : 120;
}

int usage() {
    fputs("usage: hvmediadriver list\n"
          "       hvmediadriver label MEDIA NEW-LABEL\n"
          "       hvmediadriver door open|close LIBRARY\n"
          "       hvmediadriver move LIBRARY::SLOT TO-SLOT\n",
          stderr);
    return 2;
}

const char* textOf(const void* object) {
    return ObjCheckType(object, OBJ_STRING_MAGIC) ? hv::orNull(ObjGetString(object)) : "";
}

const char* nameOf(TreeNodeO* node) {
    auto* data = static_cast<GuiTreeDataO*>(node->object);
    return ObjCheckType(data, GUI_TREE_DATA_MAGIC) && data->view.text != nullptr ? data->view.text : "";
}

void walk(TreeNodeO* node, const std::function<void(TreeNodeO*)>& each) {
    for (; node != nullptr; node = node->next) {
        each(node);
        walk(node->firstChild, each);
    }
}

/* nodeOf - the node of the tree that holds the data */
TreeNodeO* nodeOf(TreeO* tree, GuiTreeDataO* data) {
    TreeNodeO* found = nullptr;
    walk(tree->first, [&](TreeNodeO* n) {
        if (found == nullptr && n->object == data)
            found = n;
    });
    return found;
}

int list() {
    ScopedObject<TreeO> tree;
    if (GetDeviceTree(tree.out(), SysLocalMachineName()) != 1 || tree.p == nullptr)
        return 1;
    walk(tree.p->first, [](TreeNodeO* n) {
        PoolString path;
        if (PathFromTreeNode(path.out(), n, 1, '/') != 1)
            return;
        auto* data = static_cast<GuiTreeDataO*>(n->object);
        printf("%ld\t%s", long(ObjCheckType(data, GUI_TREE_DATA_MAGIC) ? data->view.value : 0), path.p);
        PoolString label(StrDuplicateIntoPool(nameOf(n), MemGetDefaultPoolId()));
        if (CliParseMediaLabel(label.out()) == 1 && label.p != nullptr)
            printf("\tlabel=%s", label.p);
        putchar('\n');
    });
    return 0;
}

/* Session - a command-line session with this machine's media manager */
struct Session {
    ScopedObject<MsgAddressO> channel;
    ScopedObject<TimeTimeoutO> limit;
    bool open() {
        PoolString error;
        if (CliInitSession(channel.out(), error.out(), SysLocalMachineName(), eCliSessionMediaManager) != 1) {
            CliDisplayFailedStartCliSessionErrorMessage(error.p);
            return false;
        }
        return TimeCreateAndSetTimeout(limit.out(), seconds(), 0) == 1;
    }
    /* next - the next answer of one of the types, null when none came in time */
    MsgMessageO* next(std::initializer_list<int32_t> wanted) {
        int32_t types[8];
        size_t n = 0;
        for (int32_t t : wanted)
            types[n++] = t;
        types[n++] = MSG_CHANNEL_DOWN_MSG;
        types[n] = -1;
        MsgMessageO* got = nullptr;
        if (MsgWaitMultipleMessagesWithTimeout(&got, channel.p, types, limit.p) != 1 || got == nullptr ||
            got->type == MSG_CHANNEL_DOWN_MSG) {
            fputs("no answer from the media manager\n", stderr);
            if (got != nullptr)
                ObjRelease(&got);
            return nullptr;
        }
        return got;
    }
    ~Session() {
        if (channel.p != nullptr)
            MsgChannelClose(&channel.p);
    }
};

/* ask - a command-line request of the kind on the target (taken over), with waiting for the
   work to end asked or not, and its replies, each printed, until one promises no more */
int ask(int32_t kind, void* target, int32_t specifier, bool wait) {
    CliRequestO* request = nullptr;
    if (!ObjCreate(&request, CliRequestO, CLI_REQUEST_MAGIC, CLI_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        ObjRelease(&target);
        return 1;
    }
    ScopedObject<CliRequestO> sent(request);
    request->request = target;
    request->specifier = specifier;
    request->code = kind;
    request->wait = wait ? 1 : 0;

    Session session;
    if (!session.open())
        return 1;
    if (MsgSendObject(session.channel.p, MEDMGR_CLI_REQUEST_MSG, request) != 1) {
        fputs("the request could not be sent\n", stderr);
        return 1;
    }
    /* the reply, and while it promises more, the next one */
    for (;;) {
        ScopedObject<MsgMessageO> answer(session.next({MEDMGR_CLI_REPLY_MSG}));
        if (answer.p == nullptr)
            return 1;
        auto* reply = static_cast<CliReplyO*>(answer.p->body);
        if (!ObjCheckType(reply, CLI_REPLY_MAGIC)) {
            fputs("the media manager's reply holds no command-line reply\n", stderr);
            return 1;
        }
        printf("reply %d %d %s\n", int(reply->success), int(reply->flag), textOf(reply->text));
        fflush(stdout);
        if (!reply->success)
            return 1;
        if (!reply->flag)
            return 0;
    }
}

int label(const std::string& media, const std::string& newLabel) {
    MedMgrCliLabelRequestO* params = nullptr;
    if (!ObjCreate(&params, MedMgrCliLabelRequestO, CLI_LABEL_REQUEST_MAGIC, CLI_LABEL_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return 1;
    ScopedObject<MedMgrCliLabelRequestO> owned(params);
    params->label = ObjStringNew(newLabel.c_str());
    PoolString slot, library;
    if (CliParseLibSlotSpec(slot.out(), library.out(), media.c_str()) == 1) {
        if (slot.p == nullptr || atoi(slot.p) < 1) {
            fprintf(stderr, "no slot number in '%s'\n", media.c_str());
            return 2;
        }
        MedMgrCliLibSlotSpecO* spec = nullptr;
        if (!ObjCreate(&spec, MedMgrCliLibSlotSpecO, CLI_LIB_SLOT_SPEC_MAGIC, CLI_LIB_SLOT_SPEC_FORMAT,
                       MemGetDefaultPoolId()))
            return 1;
        spec->slot = atoi(slot.p);
        spec->library = ObjStringNew(library.p);
        params->target = spec;
        params->specifier = CLI_MEDIA_TARGET_SPECIFIER_LIBRARY_SLOT_ID;
    } else {
        params->target = ObjStringNew(media.c_str());
        params->specifier = CLI_MEDIA_TARGET_SPECIFIER_MEDIA_LABEL_ID;
    }
    return ask(kLabelKind, owned.take(), CLI_MEDIA_TARGET_SPECIFIER_IN_REQUEST, true);
}

/* door - the library's door opened or closed; the door's state shows in the tree when the
   changer has done it (an open door's wait promises a reply that never comes) */
int door(const std::string& how, const std::string& library) {
    if (how != "open" && how != "close")
        return usage();
    return ask(how == "open" ? kOpenDoorKind : kCloseDoorKind, ObjStringNew(library.c_str()),
               CLI_MEDIA_TARGET_SPECIFIER_DEVICE_CHANGER_ID, false);
}

/* screenText - the first label of a screen's items, "" when none */
std::string screenText(PlgScreenO* screen) {
    std::string text;
    if (screen->tree == nullptr)
        return text;
    walk(screen->tree->first, [&](TreeNodeO* n) {
        auto* item = static_cast<ScreenItemO*>(n->object);
        if (text.empty() && ObjCheckType(item, SCREEN_ITEM_MAGIC) && item->type == PLG_ITEM_LABEL &&
            ObjCheckType(item->typePart, LABEL_MAGIC))
            text = hv::orNull(static_cast<LabelO*>(item->typePart)->text);
    });
    return text;
}

/* shown - a screen or update printed; true when it was the move screen (it has the slot text) */
bool shown(MsgMessageO* answer) {
    if (answer->type == PLUGIN_UPDATE_TREE_MSG) {
        auto* update = static_cast<PluginUpdateTreeO*>(answer->body);
        printf("update %ld\n", long(ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) ? update->action : -1));
        return false;
    }
    auto* screen = static_cast<PlgScreenO*>(answer->body);
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC)) {
        puts("screen (none)");
        return false;
    }
    PoolString title(PlgGetScreenTitle(screen));
    printf("screen %s\n", hv::orNull(title.p));
    const std::string text = screenText(screen);
    if (!text.empty())
        printf("text %s\n", text.c_str());
    return screen->tree != nullptr && PlgGetScreenTreeItemFromUserTag(screen->tree, kSlotTextTag) != nullptr;
}

int move(const std::string& from, const std::string& to) {
    PoolString slot, library;
    if (CliParseLibSlotSpec(slot.out(), library.out(), from.c_str()) != 1 || slot.p == nullptr ||
        atoi(slot.p) < 1 || atoi(to.c_str()) < 1) {
        fprintf(stderr, "'%s' is no LIBRARY::SLOT or '%s' no slot number\n", from.c_str(), to.c_str());
        return 2;
    }
    ScopedObject<TreeO> tree;
    if (GetDeviceTree(tree.out(), SysLocalMachineName()) != 1 || tree.p == nullptr)
        return 1;
    /* the media manager names a slot "SLOT", blanks and its number, and a medium after a ":" */
    const std::string number = std::to_string(atoi(slot.p));
    ScopedObject<GuiTreeDataO> data;
    TreeNodeO* node = nullptr;
    for (const std::string& name :
         {"SLOT " + number + " ", "SLOT  " + number + " ", "SLOT   " + number + " "})
        if (data.p == nullptr && GetSlotNode(data.out(), name.c_str(), library.p, tree.p) == 1)
            node = nodeOf(tree.p, data.p);
    if (node == nullptr)
        return 1;
    PluginDoActionO* action = nullptr;
    if (!ObjCreate(&action, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                   MemGetDefaultPoolId()))
        return 1;
    ScopedObject<PluginDoActionO> request(action);
    action->method = CLI_DEVICE_TREE_PLUGIN;
    action->action = kMoveAction;
    ListO* path = nullptr;
    if (GuiTreeGetPath(&path, node) == 1)
        action->path = path;
    ObjIncRefCount(data.p);
    action->node = data.p;

    Session session;
    if (!session.open())
        return 1;
    if (MsgSendObject(session.channel.p, PLUGIN_DO_ACTION_MSG, action) != 1) {
        fputs("the request could not be sent\n", stderr);
        return 1;
    }
    ScopedObject<MsgMessageO> answer(session.next({PLUGIN_DISPLAY_SCREEN_MSG, PLUGIN_UPDATE_TREE_MSG}));
    if (answer.p == nullptr || !shown(answer.p))
        return 1;
    /* the move screen answered as its user would: the logical slot, the number, OK */
    auto* screen = static_cast<PlgScreenO*>(answer.p->body);
    ScreenItemO* text = PlgGetScreenTreeItemFromUserTag(screen->tree, kSlotTextTag);
    ScreenItemO* ok = PlgGetScreenTreeItemFromUserTag(screen->tree, kOkTag);
    if (ok == nullptr || !ObjCheckType(text->typePart, EDIT_BOX_MAGIC)) {
        fputs("the move screen has no slot text or OK\n", stderr);
        return 1;
    }
    auto* box = static_cast<EditBoxO*>(text->typePart);
    MemFree(&box->text);
    box->text = StrDuplicateIntoPool(to.c_str(), MemGetDefaultPoolId());
    PluginScreenCallbackO* callback = nullptr;
    if (!ObjCreate(&callback, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC,
                   PLUGIN_SCREEN_CALLBACK_FORMAT, MemGetDefaultPoolId()))
        return 1;
    ScopedObject<PluginScreenCallbackO> pressed(callback);
    callback->id = ok->id;
    ObjIncRefCount(screen->tree);
    callback->tree = screen->tree;
    if (MsgSendObject(session.channel.p, PLUGIN_SCREEN_CALLBACK_MSG, callback) != 1) {
        fputs("the answer could not be sent\n", stderr);
        return 1;
    }
    /* a queued move closes the screen; a refusal closes it too and shows its text on a
       screen of its own */
    for (;;) {
        ScopedObject<MsgMessageO> outcome(session.next(
            {PLUGIN_CLOSE_SCREEN_MSG, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, PLUGIN_DISPLAY_SCREEN_MSG,
             PLUGIN_UPDATE_TREE_MSG, PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG}));
        if (outcome.p == nullptr)
            return 1;
        switch (outcome.p->type) {
        case PLUGIN_CLOSE_SCREEN_MSG:
            puts("closed");
            return 0;
        case PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG:
            puts("closed, more to follow");
            break;
        case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
            puts("update, more to follow");
            break;
        default:
            shown(outcome.p);
            return outcome.p->type == PLUGIN_UPDATE_TREE_MSG ? 0 : 1;
        }
    }
}

int run(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "list" && argc == 2)
        return list();
    if (command == "label" && argc == 4)
        return label(argv[2], argv[3]);
    if (command == "door" && argc == 4)
        return door(argv[2], argv[3]);
    if (command == "move" && argc == 4)
        return move(argv[2], argv[3]);
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (strcmp(argv[1], "list") != 0 && strcmp(argv[1], "label") != 0 &&
                     strcmp(argv[1], "door") != 0 && strcmp(argv[1], "move") != 0))
        return usage();
    if (ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, "hvmediadriver.log", PROC_TAG_END) != 1) {
        fputs("no process manager runs for $HVHOME\n", stderr);
        return 1;
    }
    ProcSetTitle("Media command-line driver");
    if (MedMgrCliRegisterKinds() != 1) {
        ProcCleanup(1);
        return 1;
    }
    const int status = run(argc, argv);
    fflush(stdout);
    ProcCleanup(status);
    return status;
}
