/*
 * labgui - the operator's actions on the media lab played by the GUI script client: every reply
 * noted, screens with their items, and the device tree's nodes named by their text
 *
 * SYNOPSIS
 *      std::vector<labgui::Step> steps = {labgui::Tree("tree"),
 *                                         labgui::On("clean", 90, "DRIVE 1")};
 *      labgui::Replies r = labgui::Play(lab, "admin", hvtest::kAdminPassword, steps);
 *      r["clean"][0].Text();                              the message screen's first label
 *      labgui::DrivesIdle(lab, 2);                         until both drives show idle
 *
 * DESCRIPTION
 *      A step sends its message with the body its maker builds from the nodes of the last
 *      visible tree the script client received (by the text they show, leading blanks dropped and
 *      matched as a prefix) and the body of the last reply, and collects its replies. Each
 *      reply is noted as its type, a screen's title and items (type, user tag, disabled, the
 *      value shown), or a tree update's action and node texts; an update screen (1708)
 *      leaves the screen that the next Answer answers as it was. Tree("tag") asks for the
 *      whole visible tree (action 1); On asks an action on the node the text names; Answer
 *      answers the last screen received, with numeric inputs and radio buttons set too. A
 *      text "LIB>DRIVE 1" names the first "DRIVE 1" below the first "LIB".
 */
#ifndef HV_MEDMGR_TESTS_LABGUI_H
#define HV_MEDMGR_TESTS_LABGUI_H

#include <gtest/gtest.h>

#include <stdio.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/objserial.h"
#include "core/objwrappers.h"
#include "medcli.h"
#include "medialab.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "guiscript.h"

namespace labgui {

using namespace std::chrono_literals;

/* The nodes of the last visible tree, in tree order: the text shown and the item id. */
struct Nodes {
    std::vector<std::pair<std::string, UniqueT>> byText;
    void* lastScreen = nullptr; /* the last screen received (a reference) */
    /* find - the id of the first node whose text starts with the prefix; "A>B" names the
     * first node B that follows the first node A in tree order (B below A) */
    const UniqueT* find(const std::string& prefix) const {
        size_t from = 0;
        std::string rest = prefix;
        for (size_t cut; (cut = rest.find('>')) != std::string::npos; rest = rest.substr(cut + 1)) {
            const std::string above = rest.substr(0, cut);
            while (from < byText.size() && byText[from].first.rfind(above, 0) != 0)
                ++from;
            ++from;
        }
        for (size_t k = from; k < byText.size(); ++k)
            if (byText[k].first.rfind(rest, 0) == 0)
                return &byText[k].second;
        return nullptr;
    }
};

struct Step {
    std::string tag;
    int32_t type;
    std::function<void*(const Nodes&, void* last)> body;
    int replies = 1;
    std::string cue = ""; /* a notes line the script client waits for before it sends */
};

/* One screen item as the reply showed it. */
struct Item {
    int32_t type = 0, tag = 0;
    bool disabled = false;
    std::string value;
};

struct Reply {
    int32_t type = 0;
    std::string title;
    std::vector<Item> items;
    int32_t treeAction = -1;
    std::vector<std::string> nodes;
    /* a command-line reply: success, its text, the kind answered, more to follow, and the
     * rows of a drive status list as "library/drive" ("-" for no library), and the size of
     * the reply's body as the stream carries it */
    int32_t cliSuccess = -1, cliKind = -1, cliMore = -1;
    int64_t cliBytes = -1;
    std::string cliText;
    std::vector<std::string> cliRows;
    /* the first label of a screen */
    std::string Text() const {
        for (const Item& i : items)
            if (i.type == PLG_ITEM_LABEL)
                return i.value;
        return "";
    }
    const Item* ByTag(int32_t tag) const {
        for (const Item& i : items)
            if (i.tag == tag)
                return &i;
        return nullptr;
    }
};

using Replies = std::map<std::string, std::vector<Reply>>;

inline void* DoAction(int32_t number, const UniqueT* id) {
    MedMgrDoActionO* body = nullptr;
    ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    body->action = number;
    body->cookie = ObjIntegerNew(-1);
    if (id != nullptr) {
        ListO* path = ListNewFromPool(0, MemGetDefaultPoolId());
        void* unique = ObjUniqueNewInternal(id);
        ListAddLastItem(path, unique);
        ObjRelease(&unique);
        body->path = path;
    }
    return body;
}

inline Step Tree(const std::string& tag) {
    return {tag, PLUGIN_DO_ACTION_MSG, [](const Nodes&, void*) { return DoAction(1, nullptr); }};
}

/* On - the action on the node whose text starts with the prefix; "" for no node */
inline Step On(const std::string& tag, int32_t number, const std::string& prefix, int replies = 1) {
    return {tag, PLUGIN_DO_ACTION_MSG,
            [number, prefix](const Nodes& nodes, void*) {
                return DoAction(number, prefix.empty() ? nullptr : nodes.find(prefix));
            },
            replies};
}

/* What the user sets beyond GuiAnswer: numeric inputs and the radio button chosen, by tag. */
struct Typed {
    hvtest::GuiAnswer answer;
    std::vector<std::pair<int32_t, int32_t>> numbers;
    int32_t radio = 0;
    std::vector<std::pair<int32_t, std::string>> combos;
    std::vector<std::pair<int32_t, std::string>> passwords; /* typed into password boxes */
};

inline ScreenItemO* itemOf(TreeNodeO* node) {
    return node != nullptr ? static_cast<ScreenItemO*>(node->object) : nullptr;
}

/* Answer - the answer to the last screen received */
inline Step Answer(const std::string& tag, Typed typed, int replies = 1) {
    return {tag, PLUGIN_SCREEN_CALLBACK_MSG,
            [typed](const Nodes& nodes, void*) -> void* {
                void* last = nodes.lastScreen;
                auto* screen = static_cast<PlgScreenO*>(last);
                if (ObjCheckType(screen, PLG_SCREEN_MAGIC) && screen->tree != nullptr) {
                    for (const auto& [t, v] : typed.numbers)
                        if (ScreenItemO* i = itemOf(PlgGetScreenTreeNodeFromUserTag(screen->tree, t));
                            i != nullptr && i->type == PLG_ITEM_NUM_INPUT)
                            static_cast<NumericInputWithRangeO*>(i->typePart)->value = v;
                    if (typed.radio != 0) {
                        std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* n) {
                            for (; n != nullptr; n = n->next) {
                                ScreenItemO* i = itemOf(n);
                                if (i != nullptr && i->type == PLG_ITEM_RADIO_BUTTON)
                                    static_cast<RadioButtonO*>(i->typePart)->selected =
                                        i->userTag == typed.radio;
                                walk(n->firstChild);
                            }
                        };
                        walk(screen->tree->first);
                    }
                }
                if (!typed.combos.empty() || !typed.passwords.empty())
                    return hvtest::GuiScreenAnswerTyped(last, typed.answer, typed.combos, typed.passwords);
                return hvtest::GuiScreenAnswer(last, typed.answer);
            },
            replies};
}

inline Typed Pressed(int32_t tag) {
    Typed t;
    t.answer.pressed = tag;
    return t;
}

namespace detail {

inline std::string escape(const std::string& s) {
    std::string out;
    for (char c : s)
        out += c == '|' || c == '\n' ? '/' : c;
    return out;
}

inline std::string valueOf(ScreenItemO* i) {
    void* p = i->typePart;
    switch (i->type) {
    case PLG_ITEM_LABEL:
        return hv::orNull(static_cast<LabelO*>(p)->text);
    case PLG_ITEM_NUM_INPUT:
        return std::to_string(static_cast<NumericInputWithRangeO*>(p)->value);
    case PLG_ITEM_SELECTION:
        return std::string(hv::orNull(static_cast<SelectionItemO*>(p)->text)) + "=" +
               (static_cast<SelectionItemO*>(p)->selected ? "1" : "0");
    case PLG_ITEM_RADIO_BUTTON:
        return std::string(hv::orNull(static_cast<RadioButtonO*>(p)->text)) + "=" +
               (static_cast<RadioButtonO*>(p)->selected ? "1" : "0");
    case PLG_ITEM_PUSH_BUTTON:
        return hv::orNull(static_cast<PushButtonO*>(p)->label);
    case PLG_ITEM_COMBO_ITEM:
        return hv::orNull(static_cast<ComboItemO*>(p)->text);
    case PLG_ITEM_LIST_ITEM:
        return hv::orNull(static_cast<ListItemO*>(p)->text);
    case PLG_ITEM_EDIT_BOX:
        return hv::orNull(static_cast<EditBoxO*>(p)->text);
    default:
        return "";
    }
}

/* note - one line per reply: "<tag> reply TYPE|title|tree action|items...|nodes..." */
inline void note(const std::string& notes, const std::string& tag, int32_t type, void* body, Nodes& nodes) {
    std::string line = tag + " reply " + std::to_string(type);
    if (ObjCheckType(body, PLG_SCREEN_MAGIC)) {
        auto* screen = static_cast<PlgScreenO*>(body);
        /* an update changes the screen shown; the next answer is still to that screen */
        if (screen->kind != PLG_SCREEN_UPDATE) {
            ObjIncRefCount(body);
            ObjRelease(&nodes.lastScreen);
            nodes.lastScreen = body;
        }
        line += "|S" + escape(hv::orNull(screen->title));
        std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* n) {
            for (; n != nullptr; n = n->next) {
                ScreenItemO* i = itemOf(n);
                if (i != nullptr)
                    line += "|I" + std::to_string(i->type) + "," + std::to_string(i->userTag) + "," +
                            (i->disabled ? "1" : "0") + "," + escape(valueOf(i));
                walk(n->firstChild);
            }
        };
        walk(screen->tree != nullptr ? screen->tree->first : nullptr);
    } else if (ObjCheckType(body, PLUGIN_UPDATE_TREE_MAGIC)) {
        auto* update = static_cast<PluginUpdateTreeO*>(body);
        line += "|T" + std::to_string(update->action);
        if (update->tree != nullptr && update->tree->first != nullptr)
            nodes.byText.clear();
        std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* n) {
            for (; n != nullptr; n = n->next) {
                auto* data = static_cast<GuiTreeDataO*>(n->object);
                std::string text = hv::orNull(data->view.text);
                line += "|N" + escape(text);
                if (ObjCheckType(data->object2, OBJ_UNIQUE_MAGIC)) {
                    UniqueT id;
                    memcpy(id.bytes, static_cast<ObjUniqueO*>(data->object2)->id, sizeof id.bytes);
                    nodes.byText.push_back({text, id});
                }
                walk(n->firstChild);
            }
        };
        walk(update->tree != nullptr ? update->tree->first : nullptr);
    } else if (ObjCheckType(body, CLI_REPLY_MAGIC)) {
        auto* reply = static_cast<CliReplyO*>(body);
        line += "|B" + std::to_string(ObjSerializedSize(body));
        line +=
            "|C" + std::to_string(reply->success) + "," + std::to_string(reply->code) + "," +
            std::to_string(reply->flag) + "," +
            escape(ObjCheckType(reply->text, OBJ_STRING_MAGIC) ? hv::orNull(ObjGetString(reply->text)) : "");
        if (ObjCheckType(reply->result, LIST_MAGIC))
            for (ListNodeO* n = static_cast<ListO*>(reply->result)->first; n != nullptr; n = n->next)
                if (ObjCheckType(n->item, CLI_DRIVE_STATUS_MAGIC)) {
                    auto* row = static_cast<MedMgrCliDriveStatusO*>(n->item);
                    line += "|D" + escape(row->library != nullptr ? row->library : "-") + "/" +
                            escape(hv::orNull(row->drive));
                }
    }
    hvtest::AppendLine(notes, line);
}

inline Reply parse(const std::string& line) {
    Reply r;
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, '|'))
        parts.push_back(part);
    r.type = parts.empty() ? 0 : atoi(parts[0].c_str());
    for (size_t k = 1; k < parts.size(); ++k) {
        const std::string& p = parts[k];
        if (p.empty())
            continue;
        if (p[0] == 'S') {
            r.title = p.substr(1);
        } else if (p[0] == 'T') {
            r.treeAction = atoi(p.c_str() + 1);
        } else if (p[0] == 'N') {
            size_t start = p.find_first_not_of(' ', 1);
            r.nodes.push_back(start == std::string::npos ? "" : p.substr(start));
        } else if (p[0] == 'C') {
            int consumed = 0;
            if (sscanf(p.c_str() + 1, "%d,%d,%d,%n", &r.cliSuccess, &r.cliKind, &r.cliMore, &consumed) >= 3)
                r.cliText = p.substr(1 + size_t(consumed));
        } else if (p[0] == 'B') {
            r.cliBytes = atoll(p.c_str() + 1);
        } else if (p[0] == 'D') {
            r.cliRows.push_back(p.substr(1));
        } else if (p[0] == 'I') {
            Item i;
            int disabled = 0, consumed = 0;
            if (sscanf(p.c_str() + 1, "%d,%d,%d,%n", &i.type, &i.tag, &disabled, &consumed) >= 3) {
                i.disabled = disabled != 0;
                i.value = p.substr(1 + size_t(consumed));
                r.items.push_back(i);
            }
        }
    }
    return r;
}

} // namespace detail

/* PlayIn - the steps as the account, in one script client session on the machine of the home; the
 * replies by step tag. During
 * runs in the test while the script client plays (given the notes file, to write a step's cue). */
inline Replies PlayIn(const std::string& home, const char* account, const char* password,
                      const std::vector<Step>& steps, const std::string& run = "",
                      const std::function<void(const std::string& notes)>& during = nullptr) {
    const std::string notes = home + "/gui" + run + ".notes";
    hvtest::GuiScript script;
    script.service = "Media Manager";
    script.notes = notes;
    script.replies = home;
    script.account = account;
    script.password = password;
    auto nodes = std::make_shared<Nodes>();
    for (const Step& step : steps) {
        auto body = step.body;
        hvtest::GuiScriptStep s(
            step.type, [nodes, body](void* last) { return body(*nodes, last); }, step.replies, step.cue);
        const std::string tag = step.tag;
        s.seen = [notes, tag, nodes](int32_t type, void* b, int64_t) {
            detail::note(notes, tag, type, b, *nodes);
        };
        script.steps.push_back(s);
    }
    int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
    if (during)
        during(notes);
    EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0) << hvtest::ReadFile(notes);
    /* The notes are read once and their lines sorted by tag: a session of many steps with long
     * replies would otherwise read the whole file once per step. A line belongs to every tag
     * it starts with ("<tag> reply "), in file order, once for each step of that tag. */
    std::set<std::string> tags;
    for (const Step& step : steps)
        tags.insert(step.tag);
    std::map<std::string, std::vector<Reply>> byTag;
    std::istringstream in(hvtest::ReadFile(notes));
    for (std::string line; std::getline(in, line);)
        for (size_t at = line.find(" reply "); at != std::string::npos; at = line.find(" reply ", at + 1))
            if (tags.count(line.substr(0, at)) != 0)
                byTag[line.substr(0, at)].push_back(detail::parse(line.substr(at + 7)));
    Replies out;
    for (const Step& step : steps)
        for (const Reply& r : byTag[step.tag])
            out[step.tag].push_back(r);
    return out;
}

/* Play - PlayIn on the media lab's machine */
inline Replies Play(medialab::Lab& lab, const char* account, const char* password,
                    const std::vector<Step>& steps, const std::string& run = "",
                    const std::function<void(const std::string& notes)>& during = nullptr) {
    return PlayIn(lab.home, account, password, steps, run, during);
}

/* Has - the tree reply shows a node whose text starts with the prefix */
inline bool Has(const Reply& r, const std::string& prefix) {
    for (const std::string& n : r.nodes)
        if (n.rfind(prefix, 0) == 0)
            return true;
    return false;
}

/* DrivesIdle - until the tree shows each of the library's first drives idle (a drive's
   device manager reports in after the media manager has started), within a minute */
inline bool DrivesIdle(medialab::Lab& lab, int drives) {
    int round = 0;
    return hvtest::WaitFor(
        [&] {
            Replies t =
                Play(lab, "admin", hvtest::kAdminPassword, {Tree("t")}, "idle" + std::to_string(round++));
            if (t["t"].empty())
                return false;
            for (int n = 1; n <= drives; ++n)
                if (!Has(t["t"][0], "DRIVE " + std::to_string(n) + " (Idle)"))
                    return false;
            return true;
        },
        std::chrono::seconds(60));
}

inline std::string Dump(const Replies& replies) {
    std::string s;
    for (const auto& [tag, list] : replies)
        for (const Reply& r : list) {
            s += tag + ": " + std::to_string(r.type) + " '" + r.title + "' tree " +
                 std::to_string(r.treeAction);
            for (const Item& i : r.items)
                s += " [" + std::to_string(i.type) + "," + std::to_string(i.tag) +
                     (i.disabled ? ",off" : "") + "," + i.value + "]";
            for (const std::string& n : r.nodes)
                s += " {" + n + "}";
            s += "\n";
        }
    return s;
}

} // namespace labgui

#endif
