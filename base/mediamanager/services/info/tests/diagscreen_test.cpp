/*
 * diagscreen_test - why a media request waits, as the operator asks it: the reasons joined
 * within the limit, the screen of one request (with or without its "Reasons" box), the
 * screen of a job's requests with a tab each, and the log record that carries the screen.
 */
#include <string.h>

#include <map>

#include "core/log.h"
#include "../../../tests/infoscreen.h"
#include "mediamanager/medmedia.h"
#include "meddevsvc.h"
#include "meddiagscreen.h"
#include "medqueueops.h"
#include "../../../tests/restorefixture.h"
#include "scheduler/schedgui.h"

namespace medtest {
namespace {

const std::string kTruncated = "\n\n<Further reasons truncated - see Halvoren Configurator>\n";

std::vector<int32_t>& LoggedIds() {
    static std::vector<int32_t> ids;
    return ids;
}

int32_t admitAll(MsgMessageO*, const char*) {
    return 1;
}

std::string joined(const std::vector<std::string>& reasons, int32_t limit) {
    hv::ScopedObject<ListO> list;
    list.p = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& r : reasons) {
        ObjStringO* s = ObjStringNew(r.c_str());
        ListPushLastItemInternal(list.p, reinterpret_cast<void**>(&s));
    }
    char* text = nullptr;
    EXPECT_EQ(MedMethodJoinReasons(&text, list.p, limit), 1);
    std::string out = hv::orNull(text);
    MemFree(&text);
    return out;
}

TEST(JoinReasons, ReasonsStayWholeWithinTheLimitAndTheTruncationTextEndsThem) {
    const std::string a(10, 'a'), b(20, 'b'), c(30, 'c');
    const int32_t reserve = int32_t(kTruncated.size());
    const int32_t two = reserve + 11 + 20; /* just enough for the first two */
    EXPECT_EQ(joined({a, b, c}, two), a + "\n" + b + "\n" + kTruncated);
    EXPECT_EQ(joined({a, b, c}, two - 1), a + "\n" + kTruncated);
    EXPECT_EQ(joined({a, b, c}, 1000), a + "\n" + b + "\n" + c + "\n");
    EXPECT_EQ(joined({std::string(2000, 'x')}, 1000), kTruncated) << "a reason is never cut";
    EXPECT_EQ(joined({}, 1000), "");
    /* characters, not bytes: three two-byte letters count three */
    EXPECT_EQ(joined({"\xc3\xa9\xc3\xa9\xc3\xa9", a}, reserve + 3 + 10),
              "\xc3\xa9\xc3\xa9\xc3\xa9\n" + kTruncated);
    EXPECT_EQ(joined({"\xc3\xa9\xc3\xa9\xc3\xa9", a}, reserve + 4 + 10),
              "\xc3\xa9\xc3\xa9\xc3\xa9\n" + a + "\n");
}

class DiagScreenTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        MedDevSvcSetPrivilegeCheck(admitAll);
        gtMedMgrConfig.reasonsLimit = 64;
        LoggedIds().clear();
        ASSERT_EQ(MsgCreateAddress(&logDaemon_, "medhost", 7), 1);
        LogSetAddress(logDaemon_);
        LogSetSendCallback([](void*, int32_t type, void* record) -> int32_t {
            if (type == LOGD_LOG_MSG)
                LoggedIds().push_back(LogGetLogId(record));
            return 1;
        });
    }
    void TearDown() override {
        LogSetSendCallback(nullptr);
        LogUnsetAddress();
        ObjRelease(&logDaemon_);
        MedDevSvcSetPrivilegeCheck(nullptr);
        RestoreTest::TearDown();
    }

    MedMgrRequestO* queue(int32_t number, int32_t kind, int32_t status, uint32_t job, uint32_t instance = 1) {
        MedMgrRequestO* r = QueueRequest(number, kind, status, 30);
        MedMgrMediaRequestO* d = nullptr;
        ObjCreate(&d, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        d->sessionId = session(job, instance);
        UniqueInvalidate(&d->streamId);
        UniqueInvalidate(&d->backupId);
        d->requestType = kind == 1 ? 1 : 0;
        d->requiredSize = 1;
        if (kind == 1) {
            MedMgrWriteMediaReqInfoO* w = nullptr;
            ObjCreate(&w, MedMgrWriteMediaReqInfoO, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC,
                      MEDMGR_WRITE_MEDIA_REQ_INFO_FORMAT, MemGetDefaultPoolId());
            w->mediaChoice = 2;
            w->reuse = 12;
            d->writeInfo = w;
        }
        r->details = d;
        ListPushLastItemInternal(goMedMgrRequestQueue, reinterpret_cast<void**>(&r));
        return static_cast<MedMgrRequestO*>(goMedMgrRequestQueue->last->item);
    }

    /* act - the action on the node (the message takes it); the one screen answered */
    PlgScreenO* act(int32_t action, void* data) {
        ClearAnswers();
        MsgMessageO* m = request(action, {}, nullptr);
        static_cast<MedMgrDoActionO*>(m->body)->node = data;
        MedMethodDoAction(m, static_cast<MedMgrDoActionO*>(m->body));
        ObjRelease(&m);
        EXPECT_EQ(Answers().size(), 1u);
        if (Answers().size() != 1 || Answers()[0].type != PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG)
            return nullptr;
        return static_cast<PlgScreenO*>(Answers()[0].body);
    }

    static GuiTreeDataO* requestNode(int32_t number) {
        ObjIntegerO* n = nullptr;
        ObjCreate(&n, ObjIntegerO, OBJ_INTEGER_MAGIC, OBJ_INTEGER_FORMAT, MemGetDefaultPoolId());
        n->value = number;
        return node(MEDQUEUE_TYPE_REQUEST, "request", n);
    }

    /* session - the one session of the job's instance in this test */
    UniqueT session(uint32_t job, uint32_t instance) {
        auto key = std::make_pair(job, instance);
        if (sessions_.count(key) == 0) {
            UniqueT s;
            UniqueCreateSessionId(&s, job, instance, 1);
            sessions_[key] = s;
        }
        return sessions_[key];
    }

    GuiSchedRowO* jobRow(uint32_t job, uint32_t instance) {
        GuiSchedRowO* row = nullptr;
        ObjCreate(&row, GuiSchedRowO, GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT, MemGetDefaultPoolId());
        row->jobId = int32_t(job);
        UniqueT s = session(job, instance);
        UniqueSetSessionPhase(&s, 2); /* the row may name another phase of the instance */
        row->sessionId = ObjUniqueNewInternal(&s);
        return row;
    }

    /* Items - the screen's group boxes with their edit box texts, tab titles and first label */
    struct Items {
        std::vector<std::string> boxes, tabs, texts;
        std::vector<int32_t> maxima;
        std::string firstLabel;
    };
    static Items itemsOf(PlgScreenO* screen) {
        Items out;
        std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* n) {
            for (; n != nullptr; n = n->next) {
                ScreenItemO* i = infotest::itemOf(n);
                if (i->type == PLG_ITEM_GROUP_BOX)
                    out.boxes.push_back(hv::orNull(static_cast<GroupBoxO*>(i->typePart)->label));
                if (i->type == PLG_ITEM_TAB_PAGE)
                    out.tabs.push_back(hv::orNull(static_cast<TabPageO*>(i->typePart)->label));
                if (i->type == PLG_ITEM_EDIT_BOX) {
                    out.texts.push_back(hv::orNull(static_cast<EditBoxO*>(i->typePart)->text));
                    out.maxima.push_back(static_cast<EditBoxO*>(i->typePart)->maxLength);
                }
                if (i->type == PLG_ITEM_LABEL && out.firstLabel.empty())
                    out.firstLabel = infotest::textOf(i);
                walk(n->firstChild);
            }
        };
        walk(screen->tree->first);
        return out;
    }

    MsgAddressO* logDaemon_ = nullptr;
    std::map<std::pair<uint32_t, uint32_t>, UniqueT> sessions_;
};

TEST_F(DiagScreenTest, AWaitingBackupShowsItsReasonsWithinTheLimitAndIsLogged) {
    TreeNodeO* lib = onlineLibrary("LIB");
    onlineDrive(lib, 1, "other");
    slotMedia(lib, 1, MEDMGR_MEDIA_UNKNOWN);
    queue(12, 1, 8, 34);
    gtMedMgrConfig.reasonsLimit = 1;
    PlgScreenO* screen = act(71, requestNode(12));
    ASSERT_NE(screen, nullptr);
    EXPECT_STREQ(screen->title, "Diagnose Media Request");
    Items items = itemsOf(screen);
    EXPECT_EQ(items.boxes, (std::vector<std::string>{"Reasons"}));
    ASSERT_EQ(items.texts.size(), 1u);
    EXPECT_NE(items.texts[0].find(": Unsuitable\n"), std::string::npos) << items.texts[0];
    EXPECT_EQ(items.maxima, (std::vector<int32_t>{1000}));
    EXPECT_EQ(std::count(LoggedIds().begin(), LoggedIds().end(), 100548), 1);
}

TEST_F(DiagScreenTest, ActiveAndOtherKindsOfRequestShowTheirDetailsAlone) {
    queue(20, 1, 2, 40);  /* In Progress */
    queue(21, 0, 10, 41); /* being validated */
    queue(22, 2, 1, 42);  /* Label */
    for (int32_t number : {20, 21, 22}) {
        SCOPED_TRACE(number);
        PlgScreenO* screen = act(71, requestNode(number));
        ASSERT_NE(screen, nullptr);
        Items items = itemsOf(screen);
        EXPECT_TRUE(items.boxes.empty());
        EXPECT_EQ(items.firstLabel, "Request");
    }
    /* gone, or no request node */
    ClearAnswers();
    MsgMessageO* m = request(71, {}, nullptr);
    static_cast<MedMgrDoActionO*>(m->body)->node = requestNode(99);
    MedMethodDoAction(m, static_cast<MedMgrDoActionO*>(m->body));
    ObjRelease(&m);
    ASSERT_EQ(Answers().size(), 1u);
    Items gone = itemsOf(static_cast<PlgScreenO*>(Answers()[0].body));
    EXPECT_EQ(gone.firstLabel, "Media request no longer present");
}

TEST_F(DiagScreenTest, AJobsRequestsGetATabEachNumberedInQueueOrder) {
    queue(31, 1, 8, 50);
    queue(32, 2, 1, 51);
    queue(33, 0, 7, 50);
    queue(34, 1, 8, 50, 2); /* another instance of the job */
    PlgScreenO* screen = act(75, jobRow(50, 1));
    ASSERT_NE(screen, nullptr);
    EXPECT_STREQ(screen->title, "Diagnose Media Requests for Job");
    EXPECT_EQ(itemsOf(screen).tabs, (std::vector<std::string>{"Request 1", "Request 2"}));
    EXPECT_EQ(std::count(LoggedIds().begin(), LoggedIds().end(), 100548), 1);

    screen = act(75, jobRow(50, 2));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(itemsOf(screen).tabs.empty()) << "one request goes straight on the screen";

    screen = act(75, jobRow(77, 1));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(itemsOf(screen).firstLabel, "No media requests for job");
    screen = act(75, requestNode(31));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(itemsOf(screen).firstLabel, "Invalid arguments");
}

} // namespace
} // namespace medtest
