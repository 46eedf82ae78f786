/*
 * Bulk label in-process, over a library of blank media with and without barcodes and valid
 * media that are empty, hold a segment, are WORM or belong to a group the user may not use:
 * what the first screen and the filters and label kinds list, the labels a user text and a
 * seed make (007, 7, none), a "%" refused with the text and seed emptied, "<None>" and a
 * chosen group, the picked medium taken by position when two show the same text, and OK
 * with nothing picked.
 */
#include <algorithm>

#include "medbulklabel.h"
#include "medchgreply.h"
#include "medheader.h"
#include "medmediatree.h"
#include "medprops.h"
#include "medqueue.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

// Drives the bulk label screens in-process against one library that SetUp fills with media of
// different kinds. open() starts the action and keep() stores the last screen sent; answer() then
// writes the operator's input straight into that stored screen and presses a button. The outcome
// is read from the reply types, the request queue (labels()) and the lock on the media items
// (lock()). A test that expects a rebuilt screen has to call keep() before it answers or reads
// again, otherwise it works on the screen already answered.
class BulkLabelTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        // Message type 0 is answered with the integer 1, and a request for the user's media groups
        // with the single group OURS. A medium in the group THEIRS is therefore out of this user's
        // reach.
        MedSendSetAuditor([](int32_t type, void*) -> void* {
            if (type == 0)
                return ObjIntegerNew(1);
            if (type != AUD_GET_USER_MEDIA_INFO_REQUEST_MSG)
                return nullptr;
            AudGetUserMediaInfoResponseO* r = nullptr;
            ObjCreate(&r, AudGetUserMediaInfoResponseO, AUD_GET_USER_MEDIA_INFO_RESPONSE_MAGIC,
                      AUD_GET_USER_MEDIA_INFO_RESPONSE_FORMAT, MemGetDefaultPoolId());
            r->success = 1;
            r->mediaGroups = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
            ObjStringO* s = ObjStringNew("OURS");
            // The string goes in by address and is not released afterwards, so the list is left
            // with this reference.
            ListPushLastItemInternal(static_cast<ListO*>(r->mediaGroups), reinterpret_cast<void**>(&s));
            return r;
        });
        lib_ = onlineLibrary("LIBL");
        // Slots 1, 3 and 4 carry barcodes and slot 2 does not, so a list by barcode has three rows
        // and a list by user label has four.
        withCode_ = {blank(1, "BC01"), blank(3, "BC03"), blank(4, "BC04")};
        noCode_ = blank(2, nullptr);
        empty_ = valid(5, "");
        TreeNodeO* used = valid(6, "");
        // The segment turns this otherwise ordinary medium into one that holds a backup. No member
        // points to it, because the tests notice it only through the row counts.
        MedMgrSegmentInfoO* s = Segment(MedDevTreeItem(used)->uMediaId, newId(), 0, 4096);
        EXPECT_EQ(MedDbAddSegment(s), 1);
        ObjRelease(&s);
        TreeNodeO* worm = valid(7, "");
        MedDevTreeItem(worm)->lMediaClass = MEDMGR_CLASS_WORM_TAPE_MEDIA;
        theirs_ = valid(8, "THEIRS");
        ours_ = valid(9, "OURS");
    }

    void TearDown() override {
        ObjRelease(&screen_);
        // Needs lib_ while the library still exists, so it comes before the base fixture is taken
        // down.
        MedMgrWithdrawChangerCallbacks(lib_);
        RestoreTest::TearDown();
    }

    // A null barcode leaves the medium as slotMedia made it. Otherwise both the text and the read
    // state are set, since the state tells that the text was really read.
    TreeNodeO* blank(int32_t slot, const char* barcode) {
        TreeNodeO* media = slotMedia(lib_, slot, MEDMGR_MEDIA_BLANK);
        if (barcode != nullptr) {
            MedMgrItemO* item = MedDevTreeItem(media);
            MemFree(&item->pszBarcode);
            item->pszBarcode = StrDuplicateIntoPool(barcode, MemGetDefaultPoolId());
            item->lBarcodeState = MEDMGR_BARCODE_READ;
        }
        return media;
    }

    TreeNodeO* valid(int32_t slot, const char* group) {
        TreeNodeO* media = slotMedia(lib_, slot);
        storeRecord(media, 1000, 0, group);
        return media;
    }

    // Channel 6 is also the one answer() presses its buttons on, so the two numbers have to change
    // together.
    static MsgMessageO* onChannel(int32_t type, void* body) { return medtest::ChannelMessage(6, type, body); }

    /* keep - the last screen among the answers; its list's texts */
    std::vector<std::string> keep() {
        std::vector<std::string> texts;
        // The loop runs to the end so that a later screen replaces an earlier one, its row texts
        // included. With no screen among the answers, screen_ stays as it was and the result is
        // empty.
        for (Answer& a : Answers())
            if (a.type == PLUGIN_DISPLAY_SCREEN_MSG && ObjCheckType(a.body, PLG_SCREEN_MAGIC)) {
                ObjRelease(&screen_);
                screen_ = static_cast<PlgScreenO*>(a.body);
                // The test takes its own reference because the screen is used long after the
                // answer that brought it; keep() and TearDown give it back.
                ObjIncRefCount(screen_);
                texts.clear();
                TreeNodeO* box = PlgGetScreenTreeNodeFromUserTag(screen_->tree, MEDBULK_TAG_LIST);
                for (TreeNodeO* e = box != nullptr ? box->firstChild : nullptr; e != nullptr; e = e->next)
                    texts.push_back(
                        static_cast<ListItemO*>(static_cast<ScreenItemO*>(e->object)->typePart)->text);
            }
        return texts;
    }

    std::vector<std::string> open() {
        ClearAnswers();
        request_ = onChannel(PLUGIN_DO_ACTION_MSG, nullptr);
        EXPECT_EQ(MedMethodBulkLabelOpen(request_, lib_), 1);
        ObjRelease(&request_);
        return keep();
    }

    // The defaults describe a complete and valid input: the right word, no group, every listed
    // medium, OK. A test sets just the fields it wants to differ. Items not named in flags keep
    // the state the screen came with.
    struct Typed {
        int32_t tag = MEDMETHOD_TAG_OK;
        std::string word = "label";
        std::string text, seed, group = "<None>";
        bool all = true;
        std::vector<int> picked;
        std::vector<std::pair<int32_t, bool>> flags;
    };

    /* answer - the shown screen answered; the reply types */
    std::vector<int32_t> answer(const Typed& t) {
        TreeO* tree = screen_->tree;
        auto item = [&](int32_t tag) { return PlgGetScreenTreeItemFromUserTag(tree, tag); };
        // The edit box owns its text, so the old string is freed before a new pool copy takes its
        // place.
        auto edit = [&](int32_t tag, const std::string& v) {
            auto* e = static_cast<EditBoxO*>(item(tag)->typePart);
            MemFree(&e->text);
            e->text = StrDuplicateIntoPool(v.c_str(), MemGetDefaultPoolId());
        };
        edit(MEDBULK_TAG_CONFIRM, t.word);
        edit(MEDBULK_TAG_LABEL_TEXT, t.text);
        edit(MEDBULK_TAG_SEED, t.seed);
        auto* combo = static_cast<ComboBoxO*>(item(MEDBULK_TAG_GROUP)->typePart);
        MemFree(&combo->text);
        combo->text = StrDuplicateIntoPool(t.group.c_str(), MemGetDefaultPoolId());
        static_cast<SelectionItemO*>(item(MEDBULK_TAG_ALL_MEDIA)->typePart)->selected = t.all;
        // A tag can belong to a radio button or to a check box, and the two have different
        // structures, so the item's type decides the cast.
        for (const auto& [tag, on] : t.flags) {
            ScreenItemO* i = item(tag);
            if (i->type == PLG_ITEM_RADIO_BUTTON)
                static_cast<RadioButtonO*>(i->typePart)->selected = on;
            else
                static_cast<SelectionItemO*>(i->typePart)->selected = on;
        }
        // Rows are picked by index, not by text. Each row's flag is written, set or cleared, so no
        // selection from an earlier answer survives.
        TreeNodeO* list = PlgGetScreenTreeNodeFromUserTag(tree, MEDBULK_TAG_LIST);
        int k = 0;
        for (TreeNodeO* e = list->firstChild; e != nullptr; e = e->next, ++k)
            static_cast<ListItemO*>(static_cast<ScreenItemO*>(e->object)->typePart)->selected =
                std::find(t.picked.begin(), t.picked.end(), k) != t.picked.end();
        // Earlier answers are dropped first, so the types returned are the replies to this press
        // alone.
        ClearAnswers();
        PressOnScreen(6, t.tag, tree);
        return AnswerTypes();
    }

    /* labels - label and group of the queued Label requests, in queue order */
    std::vector<std::pair<std::string, std::string>> labels() {
        std::vector<std::pair<std::string, std::string>> out;
        for (ListNodeO* q = goMedMgrRequestQueue->first; q != nullptr; q = q->next) {
            auto* r = static_cast<MedMgrRequestO*>(q->item);
            auto* d = static_cast<MedMgrLabelRequestO*>(r->details);
            if (r->kind != MEDMGR_RQ_LABEL || !ObjCheckType(d, MEDMGR_LABEL_REQUEST_MAGIC))
                continue;
            auto* l = static_cast<MedMgrLabelO*>(d->label);
            // A null group in the request is reported as "(none)", which differs on purpose from
            // the "<None>" typed on the screen: the latter must not reach the request as a group
            // name.
            out.push_back({hv::orNull(l->logicalId), l->group != nullptr ? l->group : "(none)"});
        }
        return out;
    }

    std::string editText(int32_t tag) {
        return hv::orNull(
            static_cast<EditBoxO*>(PlgGetScreenTreeItemFromUserTag(screen_->tree, tag)->typePart)->text);
    }

    int32_t lock(TreeNodeO* n) { return MedDevTreeItem(n)->lLock; }
    std::string name(TreeNodeO* n) { return MedUtilGetItemName(MedDevTreeItem(n)); }

    // Holds a counted reference, replaced by keep().
    PlgScreenO* screen_ = nullptr;
    MsgMessageO* request_ = nullptr;
    // The library and media pointers are borrowed from the fixture's device tree and are not
    // released here.
    TreeNodeO* lib_ = nullptr;
    std::vector<TreeNodeO*> withCode_;
    TreeNodeO *noCode_ = nullptr, *empty_ = nullptr, *theirs_ = nullptr, *ours_ = nullptr;
};

// Looks for the name after a colon and a blank, so the part of the row before the colon does not
// matter.
bool listsMedia(const std::vector<std::string>& texts, const std::string& media) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(": " + media) != std::string::npos; });
}

TEST_F(BulkLabelTest, FiltersAndLabelKindsChooseTheList) {
    std::vector<std::string> first = open();
    // The first screen starts with labels taken from barcodes, so the medium without one is
    // missing from its three rows.
    ASSERT_EQ(first.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(first[k].find(std::string(": ") + name(withCode_[k]) + " (BC0"), first[k].find(": "))
            << first[k];
    EXPECT_EQ(std::string(hv::orNull(screen_->title)), "Bulk Label Media");
    // every candidate is held, the listed ones and those a filter hides
    for (TreeNodeO* n : {withCode_[0], noCode_, empty_, ours_})
        EXPECT_EQ(lock(n), MEDMGR_BATCH_CALLBACK_LOCK);

    Typed user;
    user.tag = MEDBULK_TAG_USER;
    // Both radio buttons are given because the test writes the tree directly, and nothing here
    // clears the other button of the pair.
    user.flags = {{MEDBULK_TAG_USER, true}, {MEDBULK_TAG_BARCODE, false}};
    EXPECT_EQ(answer(user),
              (std::vector<int32_t>{PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, PLUGIN_DISPLAY_SCREEN_MSG}));
    std::vector<std::string> all = keep();
    EXPECT_EQ(all.size(), 4u);
    EXPECT_TRUE(listsMedia(all, name(noCode_)));

    Typed same = user; /* the same kind again: nothing to rebuild */
    EXPECT_EQ(answer(same), std::vector<int32_t>{PLUGIN_UPDATE_SCREEN_MSG});

    Typed reusable;
    reusable.tag = MEDBULK_TAG_REUSABLE;
    reusable.flags = {{MEDBULK_TAG_REUSABLE, true}};
    answer(reusable);
    std::vector<std::string> more = keep();
    // The four blank media plus empty_ and ours_ make six. The medium with a segment, the WORM one
    // and the one in THEIRS stay out.
    EXPECT_EQ(more.size(), 6u);
    EXPECT_TRUE(listsMedia(more, name(empty_)));
    EXPECT_TRUE(listsMedia(more, name(ours_)));
    // backups, WORM and another's group are never offered, and so never held
    EXPECT_FALSE(listsMedia(more, name(theirs_)));
    EXPECT_EQ(lock(theirs_), 0);

    Typed cancel;
    cancel.tag = MEDMETHOD_TAG_CANCEL;
    EXPECT_EQ(answer(cancel), std::vector<int32_t>{PLUGIN_CLOSE_SCREEN_MSG});
    for (TreeNodeO* n : {withCode_[0], noCode_, empty_, ours_})
        EXPECT_EQ(lock(n), 0);
}

TEST_F(BulkLabelTest, UserLabelsByTable) {
    struct Case {
        const char* seed;
        std::vector<std::string> labels;
    };
    // The seed's width is kept as a minimum: 007 runs on to 010, while 7 grows to 10 and 098
    // passes 099 to 100. A seed that is empty or only white space starts at 1, and blanks around
    // digits are dropped.
    const Case cases[] = {
        {"007", {"T 007", "T 008", "T 009", "T 010"}},
        {"7", {"T 7", "T 8", "T 9", "T 10"}},
        {"", {"T 1", "T 2", "T 3", "T 4"}},
        {" \t ", {"T 1", "T 2", "T 3", "T 4"}},
        {" 098 ", {"T 098", "T 099", "T 100", "T 101"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("seed '") + c.seed + "'");
        // A fresh queue per seed keeps the requests of the previous round out of labels().
        ObjRelease(&goMedMgrRequestQueue);
        goMedMgrRequestQueue = ListNewFromPool(MEDMGR_REQUEST_MAGIC, MemGetDefaultPoolId());
        open();
        Typed user;
        user.tag = MEDBULK_TAG_USER;
        user.flags = {{MEDBULK_TAG_USER, true}, {MEDBULK_TAG_BARCODE, false}};
        answer(user);
        ASSERT_EQ(keep().size(), 4u);
        Typed ok;
        ok.text = "T";
        ok.seed = c.seed;
        ok.flags = user.flags;
        EXPECT_EQ(answer(ok), std::vector<int32_t>{PLUGIN_CLOSE_SCREEN_MSG});
        std::vector<std::string> made;
        for (const auto& [label, group] : labels()) {
            made.push_back(label);
            EXPECT_EQ(group, "(none)");
        }
        EXPECT_EQ(made, c.labels);
        // Queueing a label turns the hold taken by the screen into the label lock. No batch runs
        // here to release it, so the locks are cleared by hand, or the next round could not list
        // these media.
        EXPECT_EQ(lock(noCode_), MEDMGR_BATCH_LABEL_LOCK);
        for (TreeNodeO* n : withCode_) {
            EXPECT_EQ(lock(n), MEDMGR_BATCH_LABEL_LOCK);
            MedDevTreeItem(n)->lLock = 0;
        }
        MedDevTreeItem(noCode_)->lLock = 0;
        // This medium was held when the screen opened but was never listed, so OK must have let it
        // go.
        EXPECT_EQ(lock(empty_), 0);
    }
}

TEST_F(BulkLabelTest, RefusedTextAndSeedComeBackEmpty) {
    struct Case {
        const char* text;
        const char* seed;
    };
    // Every row breaks one rule: a percent sign in the text, no text, a letter after the digit, a
    // blank between digits, and a seed of ten digits.
    for (const Case& c :
         {Case{"T%s", "1"}, Case{"", "1"}, Case{"T", "1x"}, Case{"T", "12 3"}, Case{"T", "1234567890"}}) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.seed);
        open();
        Typed user;
        user.tag = MEDBULK_TAG_USER;
        user.flags = {{MEDBULK_TAG_USER, true}, {MEDBULK_TAG_BARCODE, false}};
        answer(user);
        keep();
        Typed ok;
        ok.text = c.text;
        ok.seed = c.seed;
        ok.flags = user.flags;
        EXPECT_EQ(answer(ok),
                  (std::vector<int32_t>{PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, PLUGIN_DISPLAY_SCREEN_MSG}));
        keep();
        // These checks read the screen just kept, not the one typed into. The confirmation word is
        // emptied as well, so the operator has to type it again.
        EXPECT_EQ(editText(MEDBULK_TAG_LABEL_TEXT), "");
        EXPECT_EQ(editText(MEDBULK_TAG_SEED), "");
        EXPECT_EQ(editText(MEDBULK_TAG_CONFIRM), "");
        EXPECT_EQ(goMedMgrRequestQueue->first, nullptr);
        Typed cancel;
        cancel.tag = MEDMETHOD_TAG_CANCEL;
        // Cancel frees the held media, which the next round needs in order to list them again.
        answer(cancel);
    }
}

TEST_F(BulkLabelTest, BarcodesGroupsAndTheWrongWord) {
    open();
    Typed wrongWord;
    wrongWord.word = "LABELS";
    EXPECT_EQ(answer(wrongWord),
              (std::vector<int32_t>{PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, PLUGIN_DISPLAY_SCREEN_MSG}));
    keep();
    Typed ok;
    // No text or seed is given: with barcodes as the label kind, each medium's own barcode becomes
    // its label, and the chosen group goes into every request.
    ok.group = "VAULT";
    EXPECT_EQ(answer(ok), std::vector<int32_t>{PLUGIN_CLOSE_SCREEN_MSG});
    EXPECT_EQ(labels(), (std::vector<std::pair<std::string, std::string>>{
                            {"BC01", "VAULT"}, {"BC03", "VAULT"}, {"BC04", "VAULT"}}));
    EXPECT_EQ(lock(noCode_), 0) << "held but not listed: given back";
}

TEST_F(BulkLabelTest, PickedMediaAreTakenByPosition) {
    // a second medium showing the same text as the one without a barcode
    TreeNodeO* twin = blank(10, nullptr);
    TreeNodeO *slot = nullptr, *twinSlot = nullptr;
    // Both the slots and the media get equal names, so the two rows read the same and only their
    // position tells them apart.
    MedDevTreeStorageNode(&slot, noCode_);
    MedDevTreeStorageNode(&twinSlot, twin);
    MedUtilSetItemOwnName(MedDevTreeItem(twinSlot), MedUtilGetItemName(MedDevTreeItem(slot)));
    MedUtilSetItemOwnName(MedDevTreeItem(twin), name(noCode_).c_str());
    open();
    Typed user;
    user.tag = MEDBULK_TAG_USER;
    user.flags = {{MEDBULK_TAG_USER, true}, {MEDBULK_TAG_BARCODE, false}};
    answer(user);
    std::vector<std::string> list = keep();
    ASSERT_EQ(list.size(), 5u);
    // count rises at each row whose text occurs twice. It is 0 at the first of the pair and 1 at
    // the other, so second ends as the index of the later row.
    int second = -1, count = 0;
    for (size_t k = 0; k < list.size(); ++k)
        if (std::count(list.begin(), list.end(), list[k]) == 2 && count++ == 1)
            second = int(k);
    ASSERT_GE(second, 0);
    Typed ok;
    ok.all = false;
    ok.text = "P";
    ok.picked = {second};
    ok.flags = user.flags;
    EXPECT_EQ(answer(ok), std::vector<int32_t>{PLUGIN_CLOSE_SCREEN_MSG});
    EXPECT_EQ(labels(), (std::vector<std::pair<std::string, std::string>>{{"P 1", "(none)"}}));
    // The twin sits in slot 10 and the original in slot 2, so the later row is the twin. A lookup
    // by text could have locked the original instead.
    EXPECT_EQ(lock(twin), MEDMGR_BATCH_LABEL_LOCK);
    EXPECT_EQ(lock(noCode_), 0);
}

TEST_F(BulkLabelTest, NothingPickedFreesEverything) {
    open();
    Typed ok;
    ok.all = false;
    EXPECT_EQ(answer(ok), (std::vector<int32_t>{PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG,
                                                PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG}));
    // The first answer closes the old screen, so the message is the second one.
    auto* s = static_cast<PlgScreenO*>(Answers()[1].body);
    EXPECT_STREQ(static_cast<LabelO*>(static_cast<ScreenItemO*>(s->tree->first->object)->typePart)->text,
                 "No Media Selected For Relabeling");
    EXPECT_EQ(goMedMgrRequestQueue->first, nullptr);
    for (TreeNodeO* n : {withCode_[0], withCode_[1], noCode_, empty_, ours_})
        EXPECT_EQ(lock(n), 0);
}

} // namespace
} // namespace medtest
