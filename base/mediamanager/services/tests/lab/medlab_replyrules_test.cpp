// What the media tree's requests answer on the media lab, one session of the GUI script client
// through the real GUI proxy: the media tree (action 50), a media opened (55) and refreshed (56),
// a group opened (57) and a node handed back (58) each answer with the selected node as the
// tree's root; a request of 55, 56 or 57 without a node, or with a node that is no tree data,
// gets no answer at all. That no answer comes is judged by the channel's order: the request is
// followed at once by a 58 on a node of its own, and the first reply on the channel after the
// request must be that node handed back.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/strbase.h"
#include "labgui.h"
#include "medialab.h"
#include "medmediatree.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "guiscript.h"

namespace {

using namespace std::chrono_literals;

/* The node a request carries. */
enum class Node {
    none,   /* no node data */
    string, /* an OBJ_STRING where the tree data belongs */
    media,  /* T1's node as the media tree sent it */
    group,  /* a group node "Offsite", which no media names */
    probe,  /* a node of the step's own, "probe <its tag>" */
};

struct Case {
    const char* tag;
    int32_t action;
    Node node;
    /* the replies, in order, each "TYPE ROOT" (see Noted); empty: none comes */
    std::vector<std::string> replies;
};

/* What the session learnt so far: the node of T1 in the media tree. */
struct Seen {
    void* t1 = nullptr; /* the GUI_TREE_DATA, a reference */
};

void* treeData(int32_t type, const std::string& text) {
    GuiTreeDataO* data = nullptr;
    ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    data->view.value = type;
    data->view.text = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
    return data;
}

void* nodeOf(Node node, const std::string& tag, const Seen& seen) {
    switch (node) {
    case Node::none:
        return nullptr;
    case Node::string:
        return ObjStringNew("not a node");
    case Node::media: {
        void* copy = nullptr;
        if (seen.t1 != nullptr)
            ObjDuplicate(&copy, seen.t1);
        return copy;
    }
    case Node::group:
        return treeData(MEDTREE_TYPE_GROUP, "Offsite");
    case Node::probe:
        return treeData(MEDTREE_TYPE_BACKUP, "probe " + tag);
    }
    return nullptr;
}

/* Noted - a reply as "TYPE ROOT": ROOT is the update's first root ("+" before an open one, then
   its text, then "/N" with N children), "-" for an update with an empty tree, "screen" for a
   screen; the roots' texts follow one another with "," */
std::string Noted(int32_t type, void* body) {
    std::string root;
    if (ObjCheckType(body, PLUGIN_UPDATE_TREE_MAGIC)) {
        auto* update = static_cast<PluginUpdateTreeO*>(body);
        TreeNodeO* first = update->tree != nullptr ? update->tree->first : nullptr;
        for (TreeNodeO* n = first; n != nullptr; n = n->next) {
            if (n != first)
                root += ",";
            int children = 0;
            for (TreeNodeO* c = n->firstChild; c != nullptr; c = c->next)
                children++;
            root += std::string(n->open ? "+" : "") +
                    (ObjCheckType(n->object, GUI_TREE_DATA_MAGIC)
                         ? hv::orNull(static_cast<GuiTreeDataO*>(n->object)->view.text)
                         : "<no tree data>") +
                    "/" + std::to_string(children);
        }
        if (first == nullptr)
            root = "-";
    } else if (ObjCheckType(body, PLG_SCREEN_MAGIC)) {
        root = "screen";
    } else {
        root = body == nullptr ? "none" : "other";
    }
    return std::to_string(type) + " " + root;
}

/* Play - the cases in one session as the admin; the notes' replies of each case by its tag, and
   of the probe that follows a case that expects none by "<tag> probe" */
std::map<std::string, std::vector<std::string>> Play(medialab::Lab& lab, const std::vector<Case>& cases) {
    hvtest::GuiScript script;
    script.service = "Media Manager";
    script.notes = lab.notes;
    script.replies = lab.home;
    script.account = "admin";
    script.password = hvtest::kAdminPassword;
    auto seen = std::make_shared<Seen>();
    const std::string notes = lab.notes;
    auto step = [&](const std::string& tag, int32_t action, Node node, int replies) {
        hvtest::GuiScriptStep s(
            PLUGIN_DO_ACTION_MSG,
            [seen, tag, action, node](void*) -> void* {
                auto* body = static_cast<MedMgrDoActionO*>(labgui::DoAction(action, nullptr));
                body->node = nodeOf(node, tag, *seen);
                return body;
            },
            replies);
        s.seen = [seen, notes, tag](int32_t type, void* body, int64_t) {
            hvtest::AppendLine(notes, tag + " reply " + Noted(type, body));
            /* T1's node, as the GUI keeps it from the media tree */
            if (!ObjCheckType(body, PLUGIN_UPDATE_TREE_MAGIC) || seen->t1 != nullptr)
                return;
            auto* update = static_cast<PluginUpdateTreeO*>(body);
            for (TreeNodeO* n = update->tree != nullptr ? update->tree->first : nullptr; n != nullptr;
                 n = n->next)
                if (ObjCheckType(n->object, GUI_TREE_DATA_MAGIC) &&
                    std::string(hv::orNull(static_cast<GuiTreeDataO*>(n->object)->view.text))
                            .rfind("T1", 0) == 0)
                    ObjDuplicate(&seen->t1, n->object);
        };
        script.steps.push_back(s);
    };
    for (const Case& c : cases) {
        step(c.tag, c.action, c.node, int(c.replies.size()));
        if (c.replies.empty())
            step(std::string(c.tag) + " probe", 58, Node::probe, 1);
    }
    const int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
    EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0) << hvtest::ReadFile(lab.notes);
    std::map<std::string, std::vector<std::string>> out;
    for (const Case& c : cases)
        for (const std::string& tag : {std::string(c.tag), std::string(c.tag) + " probe"})
            for (const std::string& line : hvtest::LinesStartingWith(lab.notes, tag + " reply "))
                out[tag].push_back(line.substr(tag.size() + 7));
    return out;
}

TEST(MediaLabReplyRules, EachMediaTreeRequestAnswersAsItsRuleSaysOrNotAtAll) {
    medialab::Lab lab(medialab::Standard());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();

    /* T1 (barcode B1) is labelled in slot 1 of the online library, in no group, and holds no
       backup; the media tree lists T1 and T2 (barcode T2) at its top. */
    const std::string t1 = "T1 (B1)";
    const std::vector<Case> cases = {
        {"tree", 50, Node::none, {"1706 " + t1 + "/0,T2 (T2)/0"}},
        {"open media", 55, Node::media, {"1719 +" + t1 + "/0", "1718 screen"}},
        {"refresh media", 56, Node::media, {"1706 " + t1 + "/0"}},
        {"open group", 57, Node::group, {"1706 +Offsite/0"}},
        {"echo string", 58, Node::string, {"1706 <no tree data>/0"}},
        {"open media without node", 55, Node::none, {}},
        {"open media on a string", 55, Node::string, {}},
        {"refresh without node", 56, Node::none, {}},
        {"refresh on a string", 56, Node::string, {}},
        {"open group without node", 57, Node::none, {}},
        {"open group on a string", 57, Node::string, {}},
    };
    auto replies = Play(lab, cases);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(replies[c.tag], c.replies) << hvtest::ReadFile(lab.notes);
        if (c.replies.empty()) {
            EXPECT_EQ(replies[std::string(c.tag) + " probe"],
                      std::vector<std::string>{std::string("1706 probe ") + c.tag + " probe/0"})
                << "the first reply after the request is the next request's";
        }
    }
}

} // namespace
