/*
 * Mapping and unmapping the bays of a library-server library as the GUI asks: the screen for
 * each library kind, an ACS, LSM, panel and drive stored as the bay's drive id, the same id
 * refused on a second bay, names kept, taken, refused, the drive type of an SN6000, the locks
 * that allow a mapping and those that do not, a lost channel giving the bay back, and an
 * unmap that renames the bay and marks its drives. A node that is not a bay gets an answer.
 */
#include <functional>

#include "meddevmap.h"
#include "medmethod.h"
#include "mixedmedia.h"
#include "plugin/plgscreenvalue.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

class DevMapTest : public RestoreTest {
protected:
    /* A library-server library "acs" with the options, its ACS name and two drive types. */
    TreeNodeO* silo(std::vector<std::array<const char*, 3>> options = {}, const char* acsName = "ACS0") {
        DevMgrDevFdO* d =
            DevFd("acs", "medhost", "ACSLS Silo", 8, options.empty() ? nullptr : Options(options));
        if (acsName != nullptr)
            d->oDeviceFd = ObjStringNew(acsName);
        TreeNodeO* node = nullptr;
        EXPECT_EQ(MedDevTreeChangerNew(&node, d, "acs", MEDMGR_CLASS_TAPE_MEDIA), 1);
        ObjRelease(&d);
        MedDevTreeBaysGroupNew(node);
        MedDevTreeSlotsGroupNew(node);
        MedMgrItemO* lib = MedDevTreeItem(node);
        lib->oDriveTypes = ListNewFromPool(0, MemGetDefaultPoolId());
        int32_t number = 0;
        for (const char* name : {"T10000", "LTO4"}) {
            MedMgrMixedMediaDataO* t = nullptr;
            ObjCreate(&t, MedMgrMixedMediaDataO, MEDMGR_MIXED_MEDIA_DATA_DRIVE_MAGIC,
                      MEDMGR_MIXED_MEDIA_DATA_DRIVE_FORMAT, MemGetDefaultPoolId());
            t->lNumber = ++number;
            t->pszName = dup(name);
            ListPushLastItemInternal(lib->oDriveTypes, reinterpret_cast<void**>(&t));
        }
        for (int32_t n = 1; n <= 3; ++n) {
            TreeNodeO* b = bay(node, n);
            MedDevTreeItem(b)->head.value = MEDMGR_CLASS_ACSLS_DRIVE_UNMAPPED;
            drive(b, "medhost");
            MedDevTreeItem(b->firstChild)->lStatus = MEDMGR_STATUS_OFFLINE;
        }
        return node;
    }

    TreeNodeO* bayNumber(TreeNodeO* lib, int32_t n) {
        std::pair<int32_t, TreeNodeO*> wanted{n, nullptr};
        MedDevTreeWalkBays(
            lib,
            [](void* context, TreeNodeO* b) -> int32_t {
                auto* w = static_cast<std::pair<int32_t, TreeNodeO*>*>(context);
                if (MedDevTreeItem(b)->lNumber == w->first)
                    w->second = b;
                return 1;
            },
            &wanted);
        return wanted.second;
    }

    static MsgMessageO* onChannel(int32_t type, void* body) { return medtest::ChannelMessage(3, type, body); }

    /* The action on the node, its answers kept. */
    void act(int32_t action, TreeNodeO* node) {
        ClearAnswers();
        MedMgrDoActionO* body = nullptr;
        ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                  MemGetDefaultPoolId());
        body->action = action;
        body->path = ListNewFromPool(0, MemGetDefaultPoolId());
        ObjUniqueO* u = ObjUniqueNewInternal(&MedDevTreeItem(node)->uItemId);
        ListPushLastItemInternal(static_cast<ListO*>(body->path), reinterpret_cast<void**>(&u));
        MsgMessageO* m = onChannel(PLUGIN_DO_ACTION_MSG, body);
        MedMethodDoAction(m, static_cast<MedMgrDoActionO*>(m->body));
        ObjRelease(&m);
    }

    PlgScreenO* screen(int32_t type) {
        for (Answer& a : Answers())
            if (a.type == type && ObjCheckType(a.body, PLG_SCREEN_MAGIC))
                return static_cast<PlgScreenO*>(a.body);
        return nullptr;
    }

    /* "title|line" of the message screen answered, or "" */
    std::string message() {
        PlgScreenO* s = screen(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG);
        if (s == nullptr)
            return "";
        std::string out = hv::orNull(s->title);
        for (TreeNodeO* n = s->tree->first; n != nullptr; n = n->next) {
            auto* item = static_cast<ScreenItemO*>(n->object);
            if (item->type == PLG_ITEM_LABEL)
                out += "|" + std::string(hv::orNull(static_cast<LabelO*>(item->typePart)->text));
        }
        return out;
    }

    /* The answer to the screen waiting: the values set in it, the tag pressed. */
    std::string answer(PlgScreenO* s, int32_t pressed, const std::function<void(PlgScreenO*)>& fill = {}) {
        if (s != nullptr && fill)
            fill(s);
        ObjIncRefCount(s);
        std::vector<Answer> kept = Answers();
        Answers().clear();
        PressOnScreen(3, pressed, s != nullptr ? s->tree : nullptr);
        std::string out = message();
        ClearAnswers();
        Answers() = kept;
        ObjRelease(&s);
        return out;
    }

    static std::function<void(PlgScreenO*)> location(int32_t lsm, int32_t panel, int32_t drive,
                                                     const char* name = nullptr) {
        return [=](PlgScreenO* s) {
            PlgSetIntegerInScreen(s, MEDDEVMAP_TAG_LSM, lsm);
            PlgSetIntegerInScreen(s, MEDDEVMAP_TAG_PANEL, panel);
            PlgSetIntegerInScreen(s, MEDDEVMAP_TAG_DRIVE, drive);
            if (name != nullptr) {
                PlgSetBooleanInScreen(s, MEDDEVMAP_TAG_USE_NAME, 1);
                PlgSetStringInScreen(s, MEDDEVMAP_TAG_NAME, name);
            }
        };
    }

    /* map - the action and the answer with the location; the answer's message */
    std::string map(TreeNodeO* b, const std::function<void(PlgScreenO*)>& fill) {
        act(103, b);
        PlgScreenO* s = screen(PLUGIN_DISPLAY_SCREEN_MSG);
        if (s == nullptr)
            return "no screen: " + message();
        EXPECT_EQ(MedDevTreeItem(b)->lLock, MEDMGR_BATCH_CALLBACK_LOCK);
        return answer(s, MEDMETHOD_TAG_OK, fill);
    }

    static std::string idText(TreeNodeO* b) {
        auto* d = static_cast<AcslsDriveIdO*>(MedDevTreeItem(b)->oDeviceAddress);
        if (!ObjCheckType(d, ACSLS_DRIVE_ID_MAGIC))
            return "none";
        if (ObjCheckType(d->location, ACSLS_PANEL_ID_MAGIC)) {
            auto* p = static_cast<AcslsPanelIdO*>(d->location);
            return std::to_string(p->lsm->acs) + "," + std::to_string(p->lsm->lsm) + "," +
                   std::to_string(p->panel) + "," + std::to_string(d->drive);
        }
        if (ObjCheckType(d->location, IBMATL_DRIVE_ID_MAGIC)) {
            auto* i = static_cast<IbmAtlDriveIdO*>(d->location);
            return "atl " + std::to_string(i->cuid) + "," + std::to_string(i->drive);
        }
        return "name " + std::string(hv::orNull(ObjGetString(d->location)));
    }
};

TEST_F(DevMapTest, AnAcsLsmPanelAndDriveBecomeTheBaysDriveIdOnceInTheLibrary) {
    TreeNodeO* lib = silo();
    TreeNodeO *one = bayNumber(lib, 1), *two = bayNumber(lib, 2);
    const std::string oldName = MedUtilGetItemName(MedDevTreeItem(one));

    EXPECT_EQ(map(one, location(1, 10, 2)), "");
    EXPECT_EQ(idText(one), "0,1,10,2");
    MedMgrItemO* b = MedDevTreeItem(one);
    EXPECT_EQ(b->lLock, 0);
    EXPECT_EQ(b->head.value, MEDMGR_CLASS_ACSLS_DRIVE) << "mapped";
    EXPECT_EQ(MedUtilGetItemName(b), oldName) << "no name asked for";
    EXPECT_EQ(MedDevTreeItem(one->firstChild)->lStatus, MEDMGR_STATUS_UNAVAILABLE) << "probed again";

    // The same numbers on a second bay are refused; that bay keeps no id and is free.
    EXPECT_EQ(map(two, location(1, 10, 2)), "Map Drive|This mapping is already in use, not applied");
    EXPECT_EQ(idText(two), "none");
    EXPECT_EQ(MedDevTreeItem(two)->lLock, 0);

    // Names: the bay's own present name is accepted, another bay's or an empty one is not.
    EXPECT_EQ(map(one, location(1, 10, 3, oldName.c_str())), "");
    EXPECT_EQ(idText(one), "0,1,10,3");
    const std::string twoName = MedUtilGetItemName(MedDevTreeItem(two));
    EXPECT_EQ(map(one, location(1, 10, 4, twoName.c_str())), "Map Drive|Duplicate drive name");
    EXPECT_EQ(map(one, location(1, 10, 4, "")), "Map Drive|Invalid drive name");
    EXPECT_EQ(idText(one), "0,1,10,3");
    EXPECT_EQ(map(two, location(1, 11, 1, "LEFT DRIVE")), "");
    EXPECT_EQ(MedUtilGetItemName(MedDevTreeItem(two)), std::string("LEFT DRIVE"));
}

TEST_F(DevMapTest, TheLibraryKindShapesTheScreenAndTheDriveId) {
    struct Case {
        const char* name;
        std::vector<std::array<const char*, 3>> options;
        std::vector<int32_t> tags; /* the input tags the screen must hold */
        std::function<void(PlgScreenO*)> fill;
        std::string id;
    };
    const Case cases[] = {
        {"ACSLS", {}, {39, 40, 41, 42, 43}, location(1, 10, 2), "0,1,10,2"},
        {"SN6000",
         {{"Library", "Is a SN6000", "TRUE"}},
         {39, 40, 41, 42, 43, 49},
         [](PlgScreenO* s) {
             location(0, 1, 1)(s);
             ScreenItemO* combo = PlgGetScreenItemFromUserTag(s, MEDDEVMAP_TAG_DRIVE_TYPE);
             auto* c = static_cast<ComboBoxO*>(combo->typePart);
             MemFree(&c->text);
             c->text = dup("LTO4");
         },
         "0,0,1,1"},
        {"IBM ATL",
         {{"Library", "Is a IBM ATL", "TRUE"}},
         {67, 41, 42, 43},
         [](PlgScreenO* s) {
             PlgSetIntegerInScreen(s, MEDDEVMAP_TAG_CUID, 7);
             PlgSetIntegerInScreen(s, MEDDEVMAP_TAG_DRIVE, 3);
         },
         "atl 7,3"},
        {"DAS",
         {{"Library", "Is a DAS", "TRUE"}},
         {43},
         [](PlgScreenO* s) { PlgSetStringInScreen(s, MEDDEVMAP_TAG_NAME, "DRV_A"); },
         "name DRV_A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MedDevTreeRelease();
        TreeNodeO* b = bayNumber(silo(c.options), 1);
        act(103, b);
        PlgScreenO* s = screen(PLUGIN_DISPLAY_SCREEN_MSG);
        ASSERT_NE(s, nullptr) << message();
        EXPECT_STREQ(s->title, "Map Device");
        for (int32_t tag : c.tags)
            EXPECT_NE(PlgGetScreenItemFromUserTag(s, tag), nullptr) << "tag " << tag;
        EXPECT_EQ(answer(s, MEDMETHOD_TAG_OK, c.fill), "");
        EXPECT_EQ(idText(b), c.id);
        if (std::string(c.name) == "SN6000") {
            EXPECT_EQ(MedDevTreeItem(b)->lSuspectBy, 2) << "the drive type chosen";
        }
        if (std::string(c.name) == "DAS") {
            EXPECT_EQ(MedUtilGetItemName(MedDevTreeItem(b)), std::string("DRV_A"));
        }
    }
}

TEST_F(DevMapTest, RefusalsBeforeTheScreenAndAfterIt) {
    TreeNodeO* lib = silo();
    TreeNodeO* b = bayNumber(lib, 1);

    // A soft or hard session lock allows the mapping (and is given back as 0); a batch's does not.
    for (int32_t lock : {MEDMGR_BATCH_SOFT_SESSION_LOCK, MEDMGR_BATCH_HARD_SESSION_LOCK}) {
        MedDevTreeItem(b)->lLock = lock;
        act(103, b);
        EXPECT_NE(screen(PLUGIN_DISPLAY_SCREEN_MSG), nullptr) << lock;
        EXPECT_EQ(answer(screen(PLUGIN_DISPLAY_SCREEN_MSG), MEDMETHOD_TAG_CANCEL), "");
        EXPECT_EQ(MedDevTreeItem(b)->lLock, 0);
    }
    MedDevTreeItem(b)->lLock = 12;
    act(103, b);
    EXPECT_EQ(message(), "Map Device|Failed to map device|The device is busy");
    act(104, b);
    EXPECT_EQ(message(), "Unmap Device|Failed to unmap device|The device is busy");
    MedDevTreeItem(b)->lLock = 0;

    // Not a bay: an answer rather than silence.
    TreeNodeO* slot = slotMedia(onlineLibrary("LIB"), 1)->parent;
    act(103, slot);
    EXPECT_EQ(message(), "Map Device|Failed to map device|Device not found");
    act(104, slot);
    EXPECT_EQ(message(), "Unmap Device|Failed to unmap device|Device not found");

    // A library without drive types.
    ObjRelease(&MedDevTreeItem(lib)->oDriveTypes);
    act(103, b);
    EXPECT_EQ(message(), "Map Device|Failed to map device|The library has no drive types");

    // An ACS name that is not "ACS" and a number: the screen shows 0, OK is refused.
    MedDevTreeRelease();
    TreeNodeO* odd = bayNumber(silo({}, "ACS1X"), 1);
    act(103, odd);
    EXPECT_EQ(answer(screen(PLUGIN_DISPLAY_SCREEN_MSG), MEDMETHOD_TAG_OK, location(1, 1, 1)),
              "Map Drive|Unable to generate ACS number");
    EXPECT_EQ(idText(odd), "none");
    EXPECT_EQ(MedDevTreeItem(odd)->lLock, 0);

    // The channel going away while the screen waits gives the bay back.
    act(103, odd);
    EXPECT_EQ(MedDevTreeItem(odd)->lLock, MEDMGR_BATCH_CALLBACK_LOCK);
    void* record = nullptr;
    MsgAddressO* channel = nullptr;
    ObjCreate(&channel, MsgAddressO, MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT, MemGetDefaultPoolId());
    channel->processId = 3;
    ASSERT_EQ(ObjMapFind(&record, goMedMgrCallbacks, channel), 1);
    EXPECT_EQ(MedMethodCallCallback(nullptr, nullptr, nullptr, static_cast<MedMgrCallbackO*>(record), nullptr,
                                    nullptr),
              1);
    ObjMapRemove(goMedMgrCallbacks, record);
    ObjRelease(&record);
    ObjRelease(&channel);
    EXPECT_EQ(MedDevTreeItem(odd)->lLock, 0);
}

TEST_F(DevMapTest, UnmappingNamesTheBayAfterItsNumberAndMarksItsDrives) {
    TreeNodeO* lib = silo();
    TreeNodeO* b = bayNumber(lib, 3);
    ASSERT_EQ(map(b, location(1, 10, 2, "TOP")), "");
    ASSERT_EQ(MedUtilGetItemName(MedDevTreeItem(b)), std::string("TOP"));

    // Media in the bay refuses; cancel changes nothing; OK unmaps.
    TreeNodeO* media = driveMedia(b->firstChild);
    act(104, b);
    EXPECT_EQ(message(), "Unmap Device|Failed to unmap device|The media in device");
    MedDevTreeRemoveMediaNode(&media);

    act(104, b);
    PlgScreenO* confirm = screen(PLUGIN_DISPLAY_SCREEN_MSG);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(answer(confirm, MEDMETHOD_TAG_CANCEL), "");
    EXPECT_EQ(idText(b), "0,1,10,2");
    EXPECT_EQ(MedDevTreeItem(b)->lLock, 0);

    act(104, b);
    EXPECT_EQ(answer(screen(PLUGIN_DISPLAY_SCREEN_MSG), MEDMETHOD_TAG_OK),
              "Unmap Device|Drive successfully unmapped");
    EXPECT_EQ(idText(b), "none");
    EXPECT_EQ(MedUtilGetItemName(MedDevTreeItem(b)), std::string("DRIVE 3"));
    EXPECT_EQ(MedDevTreeItem(b->firstChild)->lStatus, MEDMGR_STATUS_UNMAPPED);
    EXPECT_EQ(MedDevTreeItem(b)->lLock, 0);
}

} // namespace
} // namespace medtest
