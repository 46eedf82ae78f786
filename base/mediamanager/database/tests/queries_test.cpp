// The query services through the dispatcher, replies taken in-process: who gets a backup
// record and a list, retiring answers whether the backup went, the record file is written
// only into the temporary directory and never through a link, media usage per account,
// media groups, and the refusals of requests not on a channel.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../../tests/catalogfixture.h"
#include "core/filetmp.h"
#include "core/objwrappers.h"
#include "medqueries.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "jobs/jobrecord.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgpath.h"

namespace {

using cattest::CatalogTest;

// Each test starts from two stored backups, one full and one incremental, and an empty temporary
// directory. Requests go through send(), which returns the reply body, or null if there was none.
class QueriesTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        tmp_ = home_.file("tmp");
        std::filesystem::create_directories(tmp_);
        full_ = medtest::newId();
        store(record(full_, session(7, 1), {}), {});
        incremental_ = medtest::newId();
        MedMgrBackupRecordO* b = record(incremental_, session(8, 1), {});
        // The flag is set before the store, since the services work on the stored record and not
        // on this object.
        b->isIncremental = 1;
        store(b, {});
    }

    static ObjUniqueO* idObject(const UniqueT& id) { return ObjUniqueNewInternal(&id); }

    // The field named empty carries the asker's context; the service hands it back as requester in
    // the reply.
    MedMgrGotBackupRecordO* getRecord(const UniqueT& id, const char* machine) {
        MedMgrGetBackupRecordO* r = nullptr;
        ObjCreate(&r, MedMgrGetBackupRecordO, MEDMGR_GET_BACKUP_RECORD_MAGIC, MEDMGR_GET_BACKUP_RECORD_FORMAT,
                  MemGetDefaultPoolId());
        r->id = idObject(id);
        r->empty = ObjStringNew("ctx");
        return send<MedMgrGotBackupRecordO>(MMGR_GET_BACKUP_RECORD_MSG, r, machine);
    }

    MedMgrBackupRetireReplyO* retire(const UniqueT& id) {
        MedMgrBackupRetireO* r = nullptr;
        ObjCreate(&r, MedMgrBackupRetireO, MEDMGR_BACKUP_RETIRE_MAGIC, MEDMGR_BACKUP_RETIRE_FORMAT,
                  MemGetDefaultPoolId());
        r->backupId = id;
        r->context = ObjStringNew("ctx");
        return send<MedMgrBackupRetireReplyO>(MMGR_BACKUP_RETIRE_MSG, r);
    }

    // The items are told apart by position: two empty strings first, then the id of the full
    // backup. The casts give the three objects one type, which the braced list in the loop needs.
    MedMgrBackupFilterReplyO* filterFile(const std::string& path, const char* machine = "medhost") {
        MedMgrBackupFilterRequestO* r = nullptr;
        ObjCreate(&r, MedMgrBackupFilterRequestO, MEDMGR_BACKUP_FILTER_REQUEST_MAGIC,
                  MEDMGR_BACKUP_FILTER_REQUEST_FORMAT, MemGetDefaultPoolId());
        r->path = medtest::dup(path.c_str());
        r->items = ListNewFromPool(0, MemGetDefaultPoolId());
        for (void* item : {static_cast<void*>(ObjStringNew("")), static_cast<void*>(ObjStringNew("")),
                           static_cast<void*>(idObject(full_))})
            ListPushLastItemInternal(r->items, &item);
        r->type = 1;
        r->context = ObjStringNew("ctx");
        return send<MedMgrBackupFilterReplyO>(MMGR_BACKUP_FILTER_REQUEST_MSG, r, machine);
    }

    /* filterPath - a record file of the job view (3) for the restore tree's path as the GUI's
       search sends it: path components, the backup's carrying its browse information; the
       number of records written, -1 when the request failed */
    int filterPath(const std::string& path, const std::vector<std::string>& names, const UniqueT* backup) {
        MedMgrBackupFilterRequestO* r = nullptr;
        ObjCreate(&r, MedMgrBackupFilterRequestO, MEDMGR_BACKUP_FILTER_REQUEST_MAGIC,
                  MEDMGR_BACKUP_FILTER_REQUEST_FORMAT, MemGetDefaultPoolId());
        r->path = medtest::dup(path.c_str());
        r->items = ListNewFromPool(PATH_COMPONENT_MAGIC, MemGetDefaultPoolId());
        for (size_t i = 0; i < names.size(); i++) {
            PathComponentO* c = nullptr;
            // The first component has another type number than the ones after it, so the order of
            // the names matters: client first, then job.
            PathComponentCreate(&c, names[i].c_str(), i == 0 ? 2 : 1008002);
            ListPushLastItemInternal(r->items, reinterpret_cast<void**>(&c));
        }
        if (backup != nullptr) {
            PathComponentO* c = nullptr;
            PathComponentCreate(&c, "job (Saveset 1)", 1008001);
            BrowseBackupInfoO* info = nullptr;
            ObjCreate(&info, BrowseBackupInfoO, BROWSE_BACKUP_INFO_MAGIC, BROWSE_BACKUP_INFO_FORMAT,
                      MemGetDefaultPoolId());
            info->backupId = *backup;
            // The component takes over the browse information and the list takes over the
            // component, so neither is released here.
            c->object = info;
            ListPushLastItemInternal(r->items, reinterpret_cast<void**>(&c));
        }
        r->type = 3;
        auto* reply = send<MedMgrBackupFilterReplyO>(MMGR_BACKUP_FILTER_REQUEST_MSG, r, "medhost");
        // A failed request gives -1, which keeps it apart from a request that succeeded and wrote
        // 0 records.
        if (reply == nullptr || reply->result != 1)
            return -1;
        const std::string bytes = hvtest::ReadFile(path);
        int count = 0;
        // The file is a row of records, each a 4-byte length, low byte first, followed by that
        // many bytes. A length of 05 00 00 00 moves the position by 4 + 5 = 9. The casts to
        // uint8_t keep bytes from 0x80 up from turning negative where char is signed.
        for (size_t at = 0; at + 4 <= bytes.size(); count++)
            at += 4 + (uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                       uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24);
        return count;
    }

    std::string tmp_;
    UniqueT full_{};
    UniqueT incremental_{};
};

TEST_F(QueriesTest, ABackupRecordGoesToLocalSendersWithItsContext) {
    struct Case {
        const char* what;
        bool known;
        const char* machine;
        bool record;
    };
    // A refused or unsuccessful request still gets a reply with its context; just the record is
    // missing. The last row asks for a backup that exists, so the sender's machine is the sole
    // reason for the empty answer.
    const Case cases[] = {
        {"local sender, known backup", true, "medhost", true},
        {"local sender, unknown backup", false, "medhost", false},
        {"another machine, not on a channel", true, "elsewhere", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* got = getRecord(c.known ? full_ : medtest::newId(), c.machine);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(ObjGetString(got->requester), "ctx");
        EXPECT_EQ(got->record != nullptr, c.record);
        if (got->record != nullptr) {
            EXPECT_EQ(UniqueCompare(&static_cast<MedMgrBackupRecordO*>(got->record)->backupId, &full_), 0);
        }
    }
}

TEST_F(QueriesTest, TheRetireAnswerSaysWhetherTheBackupWasRetired) {
    struct Case {
        const char* what;
        UniqueT id;
        bool retired;
        bool remains;
    };
    // The rows build on each other: the second removes the full backup, which the third then asks
    // for again. A refusal because of the kind of backup and one because nothing was found give
    // the same 0, so the remains column tells them apart.
    const Case cases[] = {
        {"an incremental is not retired on its own", incremental_, false, true},
        {"a full backup is retired", full_, true, false},
        {"a second retire finds nothing", full_, false, false},
        {"an unknown backup", medtest::newId(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* reply = retire(c.id);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->retired, c.retired ? 1 : 0);
        EXPECT_STREQ(ObjGetString(reply->context), "ctx");
        // The catalog is searched after each reply, so the answer is checked against what is
        // really left there.
        MedMgrBackupRecordO* left = find(c.id);
        EXPECT_EQ(left != nullptr, c.remains);
        ObjRelease(&left);
    }
    EXPECT_EQ(send<void>(MMGR_BACKUP_RETIRE_MSG, ObjStringNew("x")), nullptr) << "a bad body gets no answer";
}

TEST_F(QueriesTest, TheRecordFileIsWrittenOnlyIntoTheTemporaryDirectory) {
    // The same request with a good path comes first. It shows that the request itself is accepted,
    // so the refusals below are due to the path or the sender.
    std::string good = tmp_ + "/records.out";
    auto* reply = filterFile(good);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->result, 1);
    EXPECT_STREQ(reply->path, good.c_str());
    EXPECT_GT(medtest::FileSize(good), 0);

    std::string outside = home_.file("records.out");
    std::string target = home_.file("precious");
    hvtest::WriteFile(target, "keep");
    std::string link = tmp_ + "/link.out";
    // The link lies inside the temporary directory and points to a file outside it, so a check of
    // the path's text alone would let it pass.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    struct Case {
        const char* what;
        std::string path;
        const char* machine;
    };
    // The climbing path begins with the temporary directory's own name and yet ends up beside it,
    // so comparing the beginning of the path is not enough.
    const Case refused[] = {
        {"outside the temporary directory", outside, "medhost"},
        {"climbing out", tmp_ + "/../records2.out", "medhost"},
        {"a relative path", "records.out", "medhost"},
        {"through a link", link, "medhost"},
        {"from another machine", tmp_ + "/remote.out", "elsewhere"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        auto* r = filterFile(c.path, c.machine);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->result, 0);
    }
    // A result of 0 does not prove that nothing was written, so the disk is checked too: no new
    // file at these three places, and the link's target still holds its old text.
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(home_.file("records2.out")));
    EXPECT_FALSE(std::filesystem::exists(tmp_ + "/remote.out"));
    EXPECT_EQ(hvtest::ReadFile(target), "keep");
}

/* The search below a node of the restore tree names the node's path: its client and job narrow
   the records, and a backup node the one backup. */
TEST_F(QueriesTest, TheRecordFileOfARestoreTreePathHoldsOnlyTheBackupsBelowTheNode) {
    // Both stored backups belong to the client "client" and its "job", which gives 2 for the first
    // two rows. The other names match neither, and the last row adds the full backup's node, which
    // narrows 2 down to 1.
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool backup;
        int records;
    } cases[] = {
        {"the client", {"client"}, false, 2},
        {"the client's job", {"client", "job"}, false, 2},
        {"another client", {"other"}, false, 0},
        {"another job of the client", {"client", "weekly"}, false, 0},
        {"one backup", {"client", "job"}, true, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes to a file of its own, path0.out, path1.out and so on, so a count cannot
        // come from an earlier case's file.
        EXPECT_EQ(
            filterPath(tmp_ + "/path" + std::to_string(n++) + ".out", c.names, c.backup ? &full_ : nullptr),
            c.records);
    }
}

TEST_F(QueriesTest, MediaUsageSumsTheAccountsSegments) {
    UniqueT mid = media("AAA001");
    // The first length is 3221225472, more than 32 bits with a sign can hold, so a sum kept in an
    // int32_t would come out wrong. The cast comes before the shift because 3 << 30 would already
    // overflow an int.
    for (int64_t length : {int64_t(3) << 30, int64_t(5)}) {
        MedMgrSegmentInfoO* s = medtest::Segment(mid, medtest::newId(), 0, length);
        // The account is stored as the integer in the segment's Extension list, and the usage
        // request finds the segments of account 501 by it.
        s->Extension = ListNewFromPool(0, MemGetDefaultPoolId());
        void* uid = ObjIntegerNew(501);
        ListPushLastItemInternal(s->Extension, &uid);
        ASSERT_EQ(MedDbAddSegment(s), 1);
        ObjRelease(&s);
    }
    ListO* accounts = ListNewFromPool(0, MemGetDefaultPoolId());
    for (int32_t id : {501, 502}) {
        void* o = ObjIntegerNew(id);
        ListPushLastItemInternal(accounts, &o);
    }
    auto* used = send<ListO>(MMGR_MEDIA_USAGE_REQUEST_MSG, accounts);
    ASSERT_NE(used, nullptr);
    // The answer has one entry for each account asked for, in the order of the request. The count
    // is asserted first, as the lines below follow the list's pointers.
    ASSERT_EQ(used->count, 2);
    auto* first = static_cast<MedMgrUserSpaceUsedO*>(used->first->item);
    auto* second = static_cast<MedMgrUserSpaceUsedO*>(used->first->next->item);
    EXPECT_EQ(first->account, 501);
    EXPECT_EQ(first->bytes, (int64_t(3) << 30) + 5);
    EXPECT_EQ(second->account, 502);
    EXPECT_EQ(second->bytes, 0) << "an account without segments uses 0";

    ListO* bad = ListNewFromPool(0, MemGetDefaultPoolId());
    // The text "501" looks like a known account but is a string object. The type of the item
    // decides, and a single wrong item costs the whole answer.
    void* text = ObjStringNew("501");
    ListPushLastItemInternal(bad, &text);
    EXPECT_EQ(send<void>(MMGR_MEDIA_USAGE_REQUEST_MSG, bad), nullptr) << "a non-integer item: no body";
    EXPECT_EQ(send<void>(MMGR_MEDIA_USAGE_REQUEST_MSG, ObjStringNew("x")), nullptr);
}

TEST_F(QueriesTest, MediaGroupsAndTargetsOffAChannel) {
    // The third media has an empty group name, which must not appear as a group in the list.
    for (auto [label, group] : {std::pair{"A1", "Red"}, std::pair{"A2", "Blue"}, std::pair{"A3", ""}}) {
        MedMgrMediaO* m = medtest::Media(medtest::newId(), label, group);
        ASSERT_EQ(MedDbNewMedia(m), 1);
        ObjRelease(&m);
    }
    auto* groups = send<ListO>(MMGR_GET_MEDIA_GROUPS_MSG, nullptr);
    ASSERT_NE(groups, nullptr);
    std::vector<std::string> names = medtest::Strings(groups);
    // The test sets no order for the groups, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Blue", "Red"}));

    // The sender is local here and is refused all the same, because this service asks for a
    // channel. The refusal is a reply with success 0, not a missing one.
    auto* targets = send<MedMgrMediaTargetsO>(MMGR_MEDIA_TARGETS_MSG, nullptr);
    ASSERT_NE(targets, nullptr);
    EXPECT_EQ(targets->success, 0);
    EXPECT_TRUE(hvtest::Traced("Rejecting request for targets, not on a channel"));
}

TEST_F(QueriesTest, ListsGoToLocalSendersOnly) {
    // The count is read from the list in both calls, so a refused sender must get an empty list
    // with its context and not a null list.
    auto list = [&](const char* machine) {
        MedMgrBackupListRequestO* r = nullptr;
        ObjCreate(&r, MedMgrBackupListRequestO, MEDMGR_BACKUP_LIST_REQUEST_MAGIC,
                  MEDMGR_BACKUP_LIST_REQUEST_FORMAT, MemGetDefaultPoolId());
        r->context = ObjStringNew("ctx");
        auto* reply = send<MedMgrListReplyO>(MMGR_BACKUP_LIST_REQUEST_MSG, r, machine);
        EXPECT_NE(reply, nullptr);
        EXPECT_STREQ(ObjGetString(reply->context), "ctx");
        return reply->list->count;
    };
    EXPECT_EQ(list("medhost"), 2);
    EXPECT_EQ(list("elsewhere"), 0);

    // The name list requests share one struct; the magic and format make it a request for clients.
    MedMgrNameListRequestO* r = nullptr;
    ObjCreate(&r, MedMgrNameListRequestO, MEDMGR_BACKUP_CLIENT_LIST_REQUEST_MAGIC,
              MEDMGR_BACKUP_CLIENT_LIST_REQUEST_FORMAT, MemGetDefaultPoolId());
    auto* clients = send<MedMgrListReplyO>(MMGR_BACKUP_CLIENT_LIST_REQUEST_MSG, r);
    ASSERT_NE(clients, nullptr);
    // Two backups of the same client give one name, so the list holds distinct names.
    EXPECT_EQ(medtest::Strings(clients->list), (std::vector<std::string>{"client"}));

    // A body of the wrong type gets a reply as well, but one without list and context, unlike the
    // empty list that a remote sender gets.
    auto* wrong = send<MedMgrListReplyO>(MMGR_BACKUP_PLUGIN_LIST_REQUEST_MSG, ObjStringNew("x"));
    ASSERT_NE(wrong, nullptr);
    EXPECT_EQ(wrong->list, nullptr);
    EXPECT_EQ(wrong->context, nullptr);
}

} // namespace
