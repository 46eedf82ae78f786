/*
 * restorefixture - the fixture of the restore browse and report tests: Backup records with
 * their index files and segments written straight into the media database, GUI requests
 * as they come over a channel, an auditor that admits a chosen list of clients in a chosen
 * order, and the answers kept instead of sent.
 */
#ifndef HV_MEDIAMANAGER_TESTS_RESTOREFIXTURE_H
#define HV_MEDIAMANAGER_TESTS_RESTOREFIXTURE_H

#include <strings.h>

#include <fstream>

#include "database/records.h"
#include "jobs/jobrecord.h"
#include "medbrowse.h"
#include "medidxcompress.h"
#include "medmethod.h"
#include "medreport.h"
#include "medsend.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "selfixture.h"

namespace medtest {

struct Answer {
    int32_t type;
    void* body; /* one reference */
};

inline std::vector<Answer>& Answers() {
    static std::vector<Answer> answers;
    return answers;
}

/* The clients the test auditor admits, in the order it answers them. */
inline std::vector<std::string>& Admitted() {
    static std::vector<std::string> admitted;
    return admitted;
}

/* ChannelMessage - a message of the type as it arrives over the channel end numbered channel
 * (an address without a machine name); it takes the caller's reference to the body */
inline MsgMessageO* ChannelMessage(int32_t channel, int32_t type, void* body) {
    MsgMessageO* m = nullptr;
    MsgCreate(&m, MsgLocalAddress(), type, body);
    ObjRelease(&body);
    ObjRelease(&m->source);
    ObjCreate(&m->source, MsgAddressO, MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT, MemGetDefaultPoolId());
    m->source->processId = channel;
    return m;
}

/* PressOnScreen - the callback of the item tagged tag on the screen whose tree is given (the
 * caller keeps its reference), as it arrives over the channel end, handled by the media
 * manager */
inline void PressOnScreen(int32_t channel, int32_t tag, TreeO* tree) {
    PluginScreenCallbackO* body = nullptr;
    ObjCreate(&body, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
              MemGetDefaultPoolId());
    body->value = tag;
    if (tree != nullptr) {
        body->tree = tree;
        ObjIncRefCount(tree);
    }
    MsgMessageO* m = ChannelMessage(channel, PLUGIN_SCREEN_CALLBACK_MSG, body);
    MedMethodHandleScreenCallback(m);
    ObjRelease(&m);
}

/* QueueRequest - a new record of the request queue (the caller's reference), of no session */
inline MedMgrRequestO* QueueRequest(int32_t number, int32_t kind, int32_t status, int32_t priority) {
    MedMgrRequestO* r = nullptr;
    ObjCreate(&r, MedMgrRequestO, MEDMGR_REQUEST_MAGIC, MEDMGR_REQUEST_FORMAT, MemGetDefaultPoolId());
    r->requestId = number;
    r->kind = kind;
    r->status = status;
    r->priority = priority;
    UniqueInvalidate(&r->session);
    return r;
}

/* AnswerTypes - the types of the answers kept, in order */
inline std::vector<int32_t> AnswerTypes() {
    std::vector<int32_t> types;
    for (const Answer& a : Answers())
        types.push_back(a.type);
    return types;
}

class RestoreTest : public SelTest {
protected:
    void SetUp() override {
        SelTest::SetUp();
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
        ClearAnswers();
        Admitted().clear();
        MedSendSetSink([](MsgAddressO*, int32_t type, void* body) {
            if (body != nullptr)
                ObjIncRefCount(body);
            Answers().push_back({type, body});
        });
        MedSendSetAuditor([](int32_t type, void* body) -> void* {
            if (type == 0)
                return ObjIntegerNew(1); /* the channel's logon */
            auto* asked = static_cast<AudFilterClientsRequestO*>(body);
            AudFilterClientsResponseO* r = nullptr;
            ObjCreate(&r, AudFilterClientsResponseO, AUD_FILTER_CLIENTS_RESPONSE_MAGIC,
                      AUD_FILTER_CLIENTS_RESPONSE_FORMAT, MemGetDefaultPoolId());
            r->success = 1;
            r->kept = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
            for (const std::string& c : Admitted())
                for (ListNodeO* n = asked->items->first; n != nullptr; n = n->next)
                    if (strcasecmp(hv::orNull(ObjGetString(n->item)), c.c_str()) == 0) {
                        ObjStringO* s = ObjStringNew(c.c_str());
                        ListPushLastItemInternal(r->kept, reinterpret_cast<void**>(&s));
                    }
            return r;
        });
        if (goMedMgrCallbacks == nullptr) {
            ASSERT_EQ(MedMethodCreateCallbackTable(&goMedMgrCallbacks), 1);
        }
        if (goMedMgrRequestQueue == nullptr)
            goMedMgrRequestQueue = ListNewFromPool(MEDMGR_REQUEST_MAGIC, MemGetDefaultPoolId());
        MedCompressInitialize();
        /* The first save of the device tree in a process leaves an object of the database
         * layer for the rest of it; registrations save the tree, so count from after that. */
        static bool saved = false;
        if (!saved) {
            saved = true;
            MedDatabaseRelease();
            int32_t before = ObjCount();
            ASSERT_EQ(MedDatabaseInitialize(), 1);
            MedDevTreeSaveSystemState();
            MedDatabaseRelease();
            objects_ += ObjCount() - before;
            ASSERT_EQ(MedDatabaseInitialize(), 1);
        }
    }
    void TearDown() override {
        ClearAnswers();
        MedSendSetSink(nullptr);
        MedSendSetAuditor(nullptr);
        ObjMapRelease(&goMedMgrCallbacks);
        ObjRelease(&goMedMgrRequestQueue);
        MedCompressRelease();
        SelTest::TearDown();
    }

    static void ClearAnswers() {
        for (Answer& a : Answers())
            ObjRelease(&a.body);
        Answers().clear();
    }

    struct Stored {
        UniqueT backupId;
        std::vector<UniqueT> streams;
        std::string indexPath;
    };

    struct BackupSpec {
        const char* client = "alpha";
        const char* plugin = "Files";
        int32_t pluginId = 7;
        const char* job = "nightly";
        const char* set = "";
        int32_t date = 1700000000;
        uint32_t instance = 1;
        int32_t phase = 1;
        bool withIndex = true;
        std::vector<int64_t> sizes = {100};
        std::vector<int32_t> newStreams = {};
    };

    /* A Backup record as the case describes it, with its index file when asked for. */
    Stored store(const BackupSpec& s) {
        Stored out;
        out.backupId = newId();
        for (size_t i = 0; i < s.sizes.size(); ++i)
            out.streams.push_back(newId());
        MedMgrBackupRecordO* b = Backup(out.backupId, out.streams);
        size_t i = 0;
        for (ListNodeO* n = b->streamMap->first; n != nullptr; n = n->next, ++i) {
            auto* e = static_cast<BackupIndexStreamMapEntryO*>(n->item);
            e->size = s.sizes[i];
            e->newStream =
                std::find(s.newStreams.begin(), s.newStreams.end(), int32_t(i)) != s.newStreams.end();
        }
        MemFree(&b->client);
        MemFree(&b->jobName);
        b->client = dup(s.client);
        b->jobName = dup(s.job);
        b->pluginName = dup(s.plugin);
        b->pluginId = s.pluginId;
        b->backupSet = dup(s.set);
        b->date = s.date;
        UniqueCreateSessionId(&b->sessionId, 55, s.instance, s.phase);
        int32_t record = 0;
        EXPECT_EQ(IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP), b), 1);
        ObjRelease(&b);
        char* path = nullptr;
        EXPECT_EQ(MedDbGetIndexFilePath(&path, record), 1);
        out.indexPath = hv::orNull(path);
        MemFree(&path);
        if (s.withIndex) {
            std::filesystem::create_directories(std::filesystem::path(out.indexPath).parent_path());
            std::ofstream(out.indexPath) << "index";
        } else {
            std::filesystem::remove(out.indexPath); /* the side file the table made */
        }
        return out;
    }

    void segment(const UniqueT& mid, const UniqueT& stream, int64_t offset, int64_t length) {
        MedMgrSegmentInfoO* s = Segment(mid, stream, offset, length);
        EXPECT_EQ(MedDbAddSegment(s), 1);
        ObjRelease(&s);
    }

    void indexOn(const UniqueT& backupId, const UniqueT& mid) {
        MedMgrBackupIndexO* r = nullptr;
        ObjCreate(&r, MedMgrBackupIndexO, MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT,
                  MemGetDefaultPoolId());
        r->BackupId = backupId;
        r->Mid = mid;
        UniqueInvalidate(&r->SessionId);
        int32_t id = 0;
        EXPECT_EQ(IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP_INDEX), r), 1);
        ObjRelease(&r);
    }

    /* A Media record with the label (and offsite location). */
    void mediaRecord(const UniqueT& mid, const char* label, const char* offsite = "") {
        MedMgrMediaO* m = Media(mid, label);
        snprintf(m->OffsiteLocation, sizeof m->OffsiteLocation, "%s", offsite);
        EXPECT_EQ(MedDbNewMedia(m), 1);
        ObjRelease(&m);
    }

    /* A GUI tree node of the type and name (with data when given; the node takes it). */
    static GuiTreeDataO* node(int32_t type, const char* name, void* data = nullptr) {
        GuiTreeDataO* n = MedMgrRestoreNewTreeData(0);
        n->view.value = type;
        n->view.text = dup(name);
        n->object2 = data;
        return n;
    }

    /* The browse data of a stored backup, as the tree gave it. */
    static BrowseBackupInfoO* info(const Stored& s) {
        BrowseBackupInfoO* i = nullptr;
        ObjCreate(&i, BrowseBackupInfoO, BROWSE_BACKUP_INFO_MAGIC, BROWSE_BACKUP_INFO_FORMAT,
                  MemGetDefaultPoolId());
        i->backupId = s.backupId;
        i->text3 = dup(s.indexPath.c_str());
        return i;
    }

    /* An action of the GUI as it arrives over a channel; the message takes the node. */
    MsgMessageO* request(int32_t action, std::vector<std::string> path, GuiTreeDataO* n,
                         RestoreFilterO* filter = nullptr) {
        MedMgrDoActionO* body = nullptr;
        ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                  MemGetDefaultPoolId());
        body->action = action;
        body->path = Strings(path);
        body->node = n;
        body->qualifier = filter;
        return ChannelMessage(3, PLUGIN_DO_ACTION_MSG, body);
    }

    /* screenCallback - the callback (taken) as it comes over the GUI's channel, handled with the
     * answers cleared first; the handler must take it */
    void screenCallback(PluginScreenCallbackO* body) {
        MsgMessageO* m = ChannelMessage(3, PLUGIN_SCREEN_CALLBACK_MSG, body);
        ClearAnswers();
        EXPECT_EQ(MedMethodHandleScreenCallback(m), 1);
        ObjRelease(&m);
    }

    static ListO* Strings(const std::vector<std::string>& names) {
        ListO* l = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (const std::string& n : names) {
            ObjStringO* s = ObjStringNew(n.c_str());
            ListPushLastItemInternal(l, reinterpret_cast<void**>(&s));
        }
        return l;
    }

    static RestoreFilterO* filter(int32_t view, int32_t from = -1, int32_t to = -1, bool online = false) {
        RestoreFilterO* f = nullptr;
        ObjCreate(&f, RestoreFilterO, RESTORE_FILTER_MAGIC, RESTORE_FILTER_FORMAT, MemGetDefaultPoolId());
        f->lFrom = from;
        f->lTo = to;
        f->bCheckOnline = online ? 1 : 0;
        f->lView = view;
        return f;
    }

    /* Runs the action; the tree update answered, or null. */
    PluginUpdateTreeO* act(MsgMessageO* m) {
        ClearAnswers();
        MedMgrRestoreDoAction(static_cast<MedMgrDoActionO*>(m->body), m);
        ObjRelease(&m);
        for (Answer& a : Answers())
            if (a.type == PLUGIN_UPDATE_TREE_MSG)
                return static_cast<PluginUpdateTreeO*>(a.body);
        return nullptr;
    }

    static GuiTreeDataO* dataOf(TreeNodeO* n) { return static_cast<GuiTreeDataO*>(n->object); }

    /* The children of the answer's root, or the roots when it has children of none. */
    static std::vector<GuiTreeDataO*> listed(PluginUpdateTreeO* update, bool roots = false) {
        std::vector<GuiTreeDataO*> out;
        TreeNodeO* first = update->tree->first;
        if (first == nullptr)
            return out;
        for (TreeNodeO* n = roots ? first : first->firstChild; n != nullptr; n = n->next)
            out.push_back(dataOf(n));
        return out;
    }

    static std::vector<std::string> namesOf(const std::vector<GuiTreeDataO*>& items) {
        std::vector<std::string> out;
        for (GuiTreeDataO* i : items)
            out.push_back(hv::orNull(i->view.text));
        return out;
    }

    /* The screen answered with the type, as lines: "L text", "T h1|h2", "R c1|c2", "S text", "I text". */
    static std::vector<std::string> screenLines(int32_t type) {
        for (Answer& a : Answers()) {
            if (a.type != type || !ObjCheckType(a.body, PLG_SCREEN_MAGIC))
                continue;
            std::vector<std::string> out;
            auto join = [](ListO* l) {
                std::string s;
                for (ListNodeO* n = l != nullptr ? l->first : nullptr; n != nullptr; n = n->next)
                    s += (s.empty() ? "" : "|") + std::string(hv::orNull(ObjGetString(n->item)));
                return s;
            };
            std::vector<TreeNodeO*> stack;
            TreeO* tree = static_cast<PlgScreenO*>(a.body)->tree;
            for (TreeNodeO* n = tree->last; n != nullptr; n = n->previous)
                stack.push_back(n);
            while (!stack.empty()) {
                TreeNodeO* n = stack.back();
                stack.pop_back();
                auto* item = static_cast<ScreenItemO*>(n->object);
                switch (item->type) {
                case 19:
                    out.push_back("L " + std::string(hv::orNull(static_cast<LabelO*>(item->typePart)->text)));
                    break;
                case 15:
                    out.push_back("T " + join(static_cast<WizzyListO*>(item->typePart)->headings));
                    break;
                case 16:
                    out.push_back("R " + join(static_cast<WizzyRowO*>(item->typePart)->values));
                    break;
                case 9:
                    out.push_back(
                        "S " + std::string(hv::orNull(static_cast<SelectionItemO*>(item->typePart)->text)));
                    break;
                case 7:
                    out.push_back("I " +
                                  std::string(hv::orNull(static_cast<ListItemO*>(item->typePart)->text)));
                    break;
                default:
                    break;
                }
                for (TreeNodeO* c = n->lastChild; c != nullptr; c = c->previous)
                    stack.push_back(c);
            }
            return out;
        }
        return {};
    }

    static bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

} // namespace medtest

#endif
