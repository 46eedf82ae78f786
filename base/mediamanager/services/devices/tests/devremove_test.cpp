/*
 * Remove device and edit drive as the GUI asks: a library with a drive at work refused and
 * left whole, a library-server library removed with its allocated volumes forgotten so that
 * another library takes them, a removal cancelled; a drive's options edited through its
 * one-drive bay, a bay of two drives refused, a cancelled edit leaving the options, and the
 * refusals of busy drives and missing privileges.
 */
#include <functional>

#include "database.h"
#include "meddevremove.h"
#include "meddevsvc.h"
#include "medmethod.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

// File-level because the check is a plain function that cannot see the fixture. SetUp puts it back
// to true, so a test that ends with it false does not have the next one's actions refused.
bool gAdmitted = true;

// Ignores the privilege asked for, so these tests show that a refusal stops an action, not which
// privilege it needs. 1 admits, 0 refuses.
int32_t verdict(MsgMessageO*, const char*) {
    return gAdmitted ? 1 : 0;
}

// Each test is a dialogue: act sends an action, and if that opens a waiting screen, reply answers
// it. The item stays locked between the two calls, so a test can look at the lock in the middle.
// Both return the outcome as one string, which described() makes from the recorded answers.
class DevRemoveTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        gAdmitted = true;
        MedDevSvcSetPrivilegeCheck(verdict);
    }
    void TearDown() override {
        // Taken out before the base fixture goes down, so the pointer does not stay behind for
        // tests that install no check of their own.
        MedDevSvcSetPrivilegeCheck(nullptr);
        RestoreTest::TearDown();
    }

    // An action and the later reply to its screen share channel 3, as two messages of one GUI
    // session would.
    static MsgMessageO* onChannel(int32_t type, void* body) { return medtest::ChannelMessage(3, type, body); }

    /* The action on the node; "title|line" of a message screen answered, else the type. */
    std::string act(int32_t action, TreeNodeO* node) {
        // Drops the answers of earlier calls, so that described() reports only what this action
        // caused.
        ClearAnswers();
        MedMgrDoActionO* body = nullptr;
        ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                  MemGetDefaultPoolId());
        body->action = action;
        body->path = ListNewFromPool(0, MemGetDefaultPoolId());
        // A null node stands for an item the tree does not have: a new id is sent, and the lookup
        // behind the action must miss.
        UniqueT id = node != nullptr ? MedDevTreeItem(node)->uItemId : newId();
        ObjUniqueO* u = ObjUniqueNewInternal(&id);
        // The path has a single entry, the item's own id, with no ancestors in front of it.
        ListPushLastItemInternal(static_cast<ListO*>(body->path), reinterpret_cast<void**>(&u));
        MsgMessageO* m = onChannel(PLUGIN_DO_ACTION_MSG, body);
        MedMethodDoAction(m, static_cast<MedMgrDoActionO*>(m->body));
        // The request can go before the answers are read, because those are kept in the fixture's
        // list and not in the message.
        ObjRelease(&m);
        return described();
    }

    // A message screen wins wherever it stands in the list; only without one does the type of the
    // first answer count. So a close-screen answer followed by a message screen gives
    // "title|line", and the close-screen answer alone gives "type N".
    static std::string described() {
        for (Answer& a : Answers()) {
            if (a.type == PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG && ObjCheckType(a.body, PLG_SCREEN_MAGIC)) {
                auto* s = static_cast<PlgScreenO*>(a.body);
                // Relies on the first item of a message screen being the label with its text.
                auto* first = static_cast<ScreenItemO*>(s->tree->first->object);
                return std::string(hv::orNull(s->title)) + "|" +
                       hv::orNull(static_cast<LabelO*>(first->typePart)->text);
            }
        }
        return Answers().empty() ? "none" : "type " + std::to_string(Answers().front().type);
    }

    /* The answer of the waiting screen; what was answered to it. */
    std::string reply(void* body) {
        ClearAnswers();
        // The body's magic picks the message type, so callers only choose between pressed() for a
        // button and edited() for a stanza screen.
        MsgMessageO* m = onChannel(ObjCheckType(body, PLUGIN_STANZA_SCREEN_CALLBACK_MAGIC)
                                       ? PLUGIN_STANZA_SCREEN_CALLBACK_MSG
                                       : PLUGIN_SCREEN_CALLBACK_MSG,
                                   body);
        MedMethodHandleScreenCallback(m);
        ObjRelease(&m);
        return described();
    }

    static void* pressed(int32_t tag) {
        PluginScreenCallbackO* body = nullptr;
        ObjCreate(&body, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
                  MemGetDefaultPoolId());
        body->value = tag;
        return body;
    }

    // An answer of 0 applies the stanzas and 1 cancels. The list goes into the body as it is, so
    // callers pass a fresh one and keep no pointer to it.
    static void* edited(int32_t answer, ListO* stanzas) {
        PluginStanzaScreenCallbackO* body = nullptr;
        ObjCreate(&body, PluginStanzaScreenCallbackO, PLUGIN_STANZA_SCREEN_CALLBACK_MAGIC,
                  PLUGIN_STANZA_SCREEN_CALLBACK_FORMAT, MemGetDefaultPoolId());
        body->answer = answer;
        body->stanzas = stanzas;
        return body;
    }

    // Builds a complete library-server library with one drive in bay 1. Two of them, differing in
    // name only, can compete for the same volume.
    TreeNodeO* silo(const char* name) {
        DevMgrDevFdO* d = DevFd(name, "medhost", "ACSLS Silo", 8, nullptr);
        TreeNodeO* node = nullptr;
        EXPECT_EQ(MedDevTreeChangerNew(&node, d, name, MEDMGR_CLASS_TAPE_MEDIA), 1);
        ObjRelease(&d);
        MedDevTreeBaysGroupNew(node);
        MedDevTreeSlotsGroupNew(node);
        drive(bay(node, 1), "medhost");
        return node;
    }

    static std::vector<std::string> allocated(const UniqueT& library) {
        // The scan takes a plain function and a context pointer, so the lambda captures nothing
        // and finds both the library wanted and the result list in this pair.
        std::pair<UniqueT, std::vector<std::string>> seen{library, {}};
        ScanAllocatedMediaTable(
            [](void* record, void* context) -> int32_t {
                auto* s = static_cast<std::pair<UniqueT, std::vector<std::string>>*>(context);
                auto* r = static_cast<MedMgrAllocatedMediaO*>(record);
                // A comparison of 0 means equal ids; rows of other libraries are passed over.
                if (UniqueCompare(&r->ChangerId, &s->first) == 0)
                    s->second.push_back(r->Barcode);
                // Returned for matching and other rows alike, so the scan goes on to the end and
                // both VOL001 and VOL002 are found.
                return 1;
            },
            &seen);
        return seen.second;
    }

    // Looks up by id and not by node, because a removed node's pointer must not be used again.
    // Tests therefore copy the id before they act.
    static bool present(const UniqueT& id) {
        TreeNodeO* found = nullptr;
        return MedDevTreeFindItemById(&found, nullptr, &id) == 1;
    }

    static std::vector<std::string> options(TreeNodeO* d) {
        std::vector<std::string> out;
        auto* fd = static_cast<DevMgrDevFdO*>(MedDevTreeItem(d)->oDevFd);
        // A drive without an option list gives an empty vector.
        for (ListNodeO* n = fd->oOptions != nullptr ? fd->oOptions->first : nullptr; n != nullptr;
             n = n->next) {
            // StnzGetString hands out memory that has to be freed on each pass; it is null at
            // first so that no old pointer is carried over.
            char* value = nullptr;
            StnzT* stanza = static_cast<ObjStanzaO*>(n->item)->stanza;
            StnzGetString(stanza, "Value", "", &value);
            out.push_back(std::string(hv::orNull(stanza->category)) + "/" + hv::orNull(stanza->title) + "=" +
                          hv::orNull(value));
            MemFree(&value);
        }
        return out;
    }
};

TEST_F(DevRemoveTest, ALibraryWithADriveAtWorkStaysWhole) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* writing = onlineDrive(lib, 1, "medhost");
    onlineDrive(lib, 2, "medhost");
    const UniqueT id = MedDevTreeItem(lib)->uItemId;
    // One locked drive of two is enough to refuse the whole library; the lock is on the drive,
    // while the library's own stays 0.
    MedDevTreeItem(writing)->lLock = 31;
    EXPECT_EQ(act(9, lib), "Remove Device|Failed to remove device - Device Busy");
    EXPECT_TRUE(present(id));
    EXPECT_EQ(MedDevTreeItem(lib)->lLock, 0);
    // An empty map shows that the refused removal left no screen waiting for a reply.
    EXPECT_EQ(ObjMapSize(goMedMgrCallbacks), 0);

    MedDevTreeItem(writing)->lLock = 0;
    EXPECT_EQ(act(9, lib), "type " + std::to_string(PLUGIN_DISPLAY_SCREEN_MSG)) << "asked first";
    // The library is held from the question until its answer; both cancel and the end of the
    // dialogue depend on this lock being given back.
    EXPECT_EQ(MedDevTreeItem(lib)->lLock, MEDMGR_BATCH_CALLBACK_LOCK);
    EXPECT_EQ(reply(pressed(MEDMETHOD_TAG_CANCEL)), "type " + std::to_string(PLUGIN_CLOSE_SCREEN_MSG));
    EXPECT_TRUE(present(id));
    EXPECT_EQ(MedDevTreeItem(lib)->lLock, 0);

    // The slot is in the tree but is not a removable device, so it gives "Invalid item"; the
    // unknown id on the next call gives "Device not found".
    TreeNodeO* slot = slotMedia(lib, 1)->parent;
    EXPECT_EQ(act(9, slot), "Remove Device|Failed to remove device - Invalid item");
    EXPECT_EQ(act(9, nullptr), "Remove Device|Failed to remove device - Device not found");
    // Comes last, with the library unlocked and present, so the missing privilege is the only
    // reason left for refusing.
    gAdmitted = false;
    EXPECT_EQ(act(9, lib), "Remove Device|Failed to remove device - permission denied");
}

TEST_F(DevRemoveTest, ARemovedLibraryServerLibraryFreesItsVolumesForAnother) {
    TreeNodeO* a = silo("ACSA");
    TreeNodeO* b = silo("ACSB");
    // Copied by value before the removal, after which the node a must not be touched.
    const UniqueT idA = MedDevTreeItem(a)->uItemId, idB = MedDevTreeItem(b)->uItemId;
    ASSERT_EQ(MedUtilAllocateMedia(a, "VOL001"), 1);
    ASSERT_EQ(MedUtilAllocateMedia(a, "VOL002"), 1);
    ASSERT_EQ(allocated(idA), (std::vector<std::string>{"VOL001", "VOL002"}));

    EXPECT_EQ(act(9, a), "type " + std::to_string(PLUGIN_DISPLAY_SCREEN_MSG));
    EXPECT_EQ(reply(pressed(MEDMETHOD_TAG_OK)), "Remove Device|Device successfully removed");
    EXPECT_FALSE(present(idA));
    // The allocation rows have to go along with the node; otherwise VOL001 would still count as
    // taken by a library that is gone.
    EXPECT_EQ(allocated(idA), std::vector<std::string>{});

    ASSERT_TRUE(present(idB));
    // The same barcode the removed library held. VOL002 is not asked for again, so the list of the
    // second library is exactly one entry.
    EXPECT_EQ(MedUtilAllocateMedia(b, "VOL001"), 1);
    EXPECT_EQ(allocated(idB), std::vector<std::string>{"VOL001"});

    // The saved tree no longer holds the removed library.
    MedDevTreeRelease();
    // Releasing the tree makes a and b stale, so the checks after the reload go by the saved ids.
    ASSERT_EQ(MedDevTreeLoadSystemState(), 1);
    EXPECT_FALSE(present(idA));
    EXPECT_TRUE(present(idB));
}

TEST_F(DevRemoveTest, EditDriveReplacesTheOptionsOfTheOnlyDriveOfABay) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* d = onlineDrive(lib, 1, "medhost");
    auto* fd = static_cast<DevMgrDevFdO*>(MedDevTreeItem(d)->oDevFd);
    // Replaces whatever options the fixture gave with one known value to compare against.
    ObjRelease(&fd->oOptions);
    fd->oOptions = Options({{"Tape", "Block Size", "65536"}});
    // Any value but 0 would do: applying the edit must bring it to 0, and cancelling is over
    // before that is checked.
    MedDevTreeItem(d)->lLastStart = 500;

    // Asked of the bay, yet the lock checked below is on the drive: a bay with one drive stands
    // for that drive.
    EXPECT_EQ(act(60, d->parent), "type " + std::to_string(PLUGIN_STANZA_SCREEN_MSG));
    ASSERT_EQ(Answers().size(), 1u);
    auto* screen = static_cast<PluginStanzaScreenO*>(Answers()[0].body);
    EXPECT_STREQ(screen->title, "Edit Drive");
    EXPECT_EQ(screen->value, 2);
    // Compares pointers: the screen carries the drive's own list object, not a copy.
    EXPECT_EQ(screen->stanzas, fd->oOptions);
    EXPECT_EQ(MedDevTreeItem(d)->lLock, MEDMGR_BATCH_CALLBACK_LOCK);

    // Cancelled: the options stay, the drive is free.
    EXPECT_EQ(reply(edited(1, Options({{"Tape", "Block Size", "1024"}}))),
              "type " + std::to_string(PLUGIN_CLOSE_SCREEN_MSG));
    // The cancelled reply carried 1024, so seeing 65536 proves that its stanzas were ignored.
    EXPECT_EQ(options(d), std::vector<std::string>{"Tape/Block Size=65536"});
    EXPECT_EQ(MedDevTreeItem(d)->lLock, 0);

    // Applied: the new options, the drive restarted.
    act(60, d);
    // Needs the second edit just opened, since the cancelled one no longer waits for a reply.
    reply(edited(0, Options({{"Tape", "Block Size", "262144"}, {"Scsi", "Timeout", "30"}})));
    // The list is replaced as a whole: one option becomes two, in the order they were sent.
    EXPECT_EQ(options(d), (std::vector<std::string>{"Tape/Block Size=262144", "Scsi/Timeout=30"}));
    EXPECT_EQ(MedDevTreeItem(d)->lLastStart, 0);
    EXPECT_EQ(MedDevTreeItem(d)->lLock, 0);
    MedDevTreeRelease();
    ASSERT_EQ(MedDevTreeLoadSystemState(), 1);
}

TEST_F(DevRemoveTest, EditDriveRefusals) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* b = bay(lib, 1);
    TreeNodeO* first = drive(b, "host1");
    drive(b, "host2");
    // With two drives the bay does not say which one is meant, so it is refused.
    EXPECT_EQ(act(60, b), "Edit Drive|Cannot configure - Invalid item");
    MedDevTreeItem(first)->lLock = 4;
    EXPECT_EQ(act(60, first), "Edit Drive|Cannot configure - Drive Busy");
    MedDevTreeItem(first)->lLock = 0;
    MedDevTreeItem(b)->lLock = MEDMGR_BATCH_ASF_LOCK;
    // The drive's own lock is 0 here; the lock of its bay alone makes it busy. Each lock is
    // cleared again so that every refusal has a single cause.
    EXPECT_EQ(act(60, first), "Edit Drive|Cannot configure - Drive Busy");
    MedDevTreeItem(b)->lLock = 0;
    EXPECT_EQ(act(60, nullptr), "Edit Drive|Cannot configure - Drive not found");
    gAdmitted = false;
    EXPECT_EQ(act(60, first), "Edit Drive|Permission denied");
    // No refusal may leave the callback lock behind, or the drive would stay busy with no screen
    // to free it.
    EXPECT_EQ(MedDevTreeItem(first)->lLock, 0);
}

} // namespace
} // namespace medtest
