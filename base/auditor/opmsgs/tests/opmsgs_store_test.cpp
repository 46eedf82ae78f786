// The operator message store in its own process, with 1 KB message files: a full file takes
// the archive name of its ids and python3's struct module agrees with its header and every
// record header; a message that exactly fills the rest stays; the id file goes on from what
// it holds and is never reset by a damaged one; flags, acknowledgements and deletions reach
// the file, emptied files go, and a restart rebuilds the outstanding list in file order;
// damaged files end an enumeration with an error instead of a read past their end; the
// change messages are taken only from processes of this machine.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/bytes.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

#include "operatormessages.h"

namespace {

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

/* Prints the header words, then one line per record: id status deleted length time. */
const char kDump[] = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
h = struct.unpack('<9i', data[:36])
print('header', len(data), *h)
at = 36
while at < h[8]:
    rid, status, deleted, length, time = struct.unpack('<iiB3xii', data[at:at + 20])
    print('record', rid, status, deleted, length, time)
    at += 20 + length
print('end', at)
)";

class OpMsgStore : public ::testing::Test {
protected:
    static hvtest::TempHome& sharedHome() {
        static hvtest::TempHome home;
        return home;
    }

    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        ASSERT_EQ(system(("rm -rf " + home_.file("messages")).c_str()), 0);
        home_.write("config/audit.cfg", "[Message]\nFile Size=1\n");
    }
    void TearDown() override { OpMsgCleanup(); }

    std::string dir() const { return home_.file("messages"); }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(dir().c_str())) {
            while (dirent* e = readdir(d))
                if (strncmp(e->d_name, "messages", 8) == 0)
                    out.push_back(e->d_name);
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> dump(const std::string& name) const {
        hvtest::RunResult r = hvtest::RunProgram("/usr/bin/python3", {"-c", kDump, dir() + "/" + name});
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < r.out.size()) {
            size_t end = r.out.find('\n', at);
            lines.push_back(r.out.substr(at, end - at));
            at = end == std::string::npos ? r.out.size() : end + 1;
        }
        return lines;
    }
    static std::vector<std::string> words(const std::string& line) {
        std::vector<std::string> out;
        std::string w;
        for (char c : line + " ")
            if (c == ' ') {
                out.push_back(w);
                w.clear();
            } else {
                w += c;
            }
        return out;
    }
    static int32_t store(const std::string& text) {
        int32_t id = -1;
        EXPECT_EQ(AudStoreOpMsg(text.c_str(), nullptr, nullptr, &id), 1);
        return id;
    }
    /* outstanding - "id:status" of the outstanding list, in its order */
    static std::string outstanding() {
        std::string out;
        for (ListNodeO* n = AudOutstandingOpMsgs()->first; n != nullptr; n = n->next) {
            auto* h = static_cast<HvOpMsgMemHdrO*>(n->item);
            out +=
                (out.empty() ? "" : " ") + std::to_string(h->message->id) + ":" + std::to_string(h->status);
        }
        return out;
    }
    /* recordSize - the bytes a message of the text takes in a file */
    static int32_t recordSize(const std::string& text) {
        HvOpMsgO* m = nullptr;
        ObjCreate(&m, HvOpMsgO, HV_OP_MSG_MAGIC, HV_OP_MSG_FORMAT, MemGetDefaultPoolId());
        m->text = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
        int32_t size = ObjSerializedSize(m) + 20;
        ObjRelease(&m);
        return size;
    }
    static ListO* ids(std::vector<int32_t> values) {
        ListO* list = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
        for (int32_t v : values) {
            ObjIntegerO* i = ObjIntegerNew(v);
            ListAddLastItem(list, i);
            ObjRelease(&i);
        }
        return list;
    }
    template <typename F> static int32_t with(std::vector<int32_t> values, F f) {
        ListO* list = ids(values);
        int32_t r = f(list);
        ObjRelease(&list);
        return r;
    }

    hvtest::TempHome& home_ = sharedHome();
};

TEST_F(OpMsgStore, AFullFileIsArchivedByItsIdsAndAMessageThatExactlyFillsTheRestStays) {
    ASSERT_EQ(OpMsgInit(), 1);
    EXPECT_EQ(files(), (std::vector<std::string>{"messages"}));
    EXPECT_TRUE(exists(dir() + "/spare_messages"));
    EXPECT_EQ(dump("messages")[0], "header 1024 0 0 0 0 0 0 0 0 36");

    const std::string text(150, 'a');
    const int32_t size = recordSize(text);
    int32_t last = 0;
    while (files().size() == 1)
        last = store(text);
    const int32_t inFirst = last - 1;
    ASSERT_EQ(inFirst, (1024 - 36) / size) << "messages are stored until the next does not fit";
    char archived[64];
    snprintf(archived, sizeof archived, "messages_%08d_%08d", 1, inFirst);
    EXPECT_EQ(files(), (std::vector<std::string>{"messages", archived}));

    std::vector<std::string> lines = dump(archived);
    ASSERT_EQ(lines.size(), size_t(inFirst) + 2) << hvtest::ReadFile(dir() + "/" + archived).size();
    std::vector<std::string> words = OpMsgStore::words(lines[0]);
    ASSERT_EQ(words.size(), 11u);
    EXPECT_EQ(words[1], "1024");
    EXPECT_EQ(words[4], "1");                                  /* first id */
    EXPECT_EQ(words[5], std::to_string(inFirst));              /* last id */
    EXPECT_EQ(words[6], std::to_string(inFirst));              /* outstanding */
    EXPECT_EQ(words[7], "0");                                  /* historic */
    EXPECT_EQ(words[8], std::to_string(inFirst));              /* live */
    EXPECT_EQ(words[9], std::to_string(inFirst));              /* stored */
    EXPECT_EQ(words[10], std::to_string(36 + inFirst * size)); /* bytes used */
    for (int k = 1; k <= inFirst; ++k) {
        std::string expect = "record " + std::to_string(k) + " 2 0 " + std::to_string(size - 20) + " ";
        EXPECT_EQ(lines[size_t(k)].rfind(expect, 0), 0u) << lines[size_t(k)];
    }
    EXPECT_EQ(lines.back(), "end " + std::to_string(36 + inFirst * size));
    EXPECT_EQ(dump("messages")[1].rfind("record " + std::to_string(last) + " 2 0 ", 0), 0u);

    /* The rest of the new file, exactly: a text sized so that its record ends at byte 1024. */
    int32_t rest = 1024 - 36 - size;
    std::string exact;
    while (recordSize(exact) < rest)
        exact += 'b';
    ASSERT_EQ(recordSize(exact), rest);
    int32_t exactId = store(exact);
    EXPECT_EQ(files().size(), 2u) << "a message that exactly fills the file stays in it";
    EXPECT_EQ(dump("messages")[0].substr(dump("messages")[0].rfind(' ') + 1), "1024");
    int32_t next = store("one more");
    EXPECT_EQ(files().size(), 3u);
    snprintf(archived, sizeof archived, "messages_%08d_%08d", last, exactId);
    EXPECT_TRUE(exists(dir() + "/" + archived));
    EXPECT_EQ(next, exactId + 1);
    EXPECT_EQ(hvtest::ReadFile(dir() + "/id"), std::to_string(next));
}

TEST_F(OpMsgStore, TheIdFileGoesOnFromWhatItHoldsAndADamagedOneIssuesNoId) {
    home_.write("messages/id", "41");
    ASSERT_EQ(OpMsgInit(), 1);
    EXPECT_EQ(store("after 41"), 42);
    EXPECT_EQ(hvtest::ReadFile(dir() + "/id"), "42");
    EXPECT_FALSE(exists(dir() + "/id.new"));
    OpMsgCleanup();

    /* Garbage in the id file would restart the numbering: the message gets id 0 instead. */
    home_.write("messages/id", "4x");
    ASSERT_EQ(OpMsgInit(), 1);
    EXPECT_EQ(store("after garbage"), 0);
    EXPECT_EQ(hvtest::ReadFile(dir() + "/id"), "4x");
}

TEST_F(OpMsgStore, ChangesReachTheFileAndARestartRebuildsTheOutstandingListInFileOrder) {
    ASSERT_EQ(OpMsgInit(), 1);
    const std::string text(250, 'c'); /* three to a file */
    for (int k = 1; k <= 7; ++k)
        ASSERT_EQ(store(text + std::to_string(k)), k);
    EXPECT_EQ(files(), (std::vector<std::string>{"messages", "messages_00000001_00000003",
                                                 "messages_00000004_00000006"}));
    EXPECT_EQ(outstanding(), "7:2 6:2 5:2 4:2 3:2 2:2 1:2");
    int32_t counter = AudOpMsgsChangeCounter();

    EXPECT_EQ(with({2, 5}, [](ListO* l) { return AudToggleOpMsgs(l, 1); }), 1);
    EXPECT_EQ(with({5}, [](ListO* l) { return AudToggleOpMsgs(l, 0); }), 1);
    EXPECT_EQ(with({3, 99}, AudHandleHistorizeOpMsgs), 1);
    EXPECT_EQ(with({3}, AudHandleHistorizeOpMsgs), 1) << "already historic: nothing to do";
    EXPECT_EQ(AudOpMsgsChangeCounter(), counter + 4);
    EXPECT_EQ(outstanding(), "7:2 6:2 5:2 4:2 2:3 1:2");
    std::vector<std::string> first = dump("messages_00000001_00000003");
    EXPECT_EQ(first[1].rfind("record 1 2 0", 0), 0u);
    EXPECT_EQ(first[2].rfind("record 2 3 0", 0), 0u);
    EXPECT_EQ(first[3].rfind("record 3 1 0", 0), 0u);

    /* Deleting: an id that is gone does not stop the rest; an emptied archive goes. */
    EXPECT_EQ(with({4, 5, 6}, AudHandleDeleteOpMsgs), 1);
    EXPECT_EQ(with({5, 1}, AudHandleDeleteOpMsgs), 1);
    EXPECT_EQ(files(), (std::vector<std::string>{"messages", "messages_00000001_00000003"}));
    first = dump("messages_00000001_00000003");
    std::vector<std::string> w = words(first[0]);
    ASSERT_EQ(w.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(w.begin() + 4, w.end()),
              (std::vector<std::string>{"1", "3", "1", "1", "2", "3",
                                        std::to_string(36 + 3 * recordSize(text + "1"))}))
        << "outstanding 1 (the flagged 2), historic 1 (3), live 2, stored 3";
    EXPECT_EQ(first[1].rfind("record 1 2 1", 0), 0u);
    EXPECT_EQ(outstanding(), "7:2 2:3");

    OpMsgCleanup();
    ASSERT_EQ(OpMsgInit(), 1);
    EXPECT_EQ(AudOpMsgsChangeCounter(), 0);
    EXPECT_EQ(outstanding(), "7:2 2:3") << "the current file first, then the others";
    EXPECT_EQ(store("after restart"), 8);
    EXPECT_EQ(outstanding(), "8:2 7:2 2:3");

    /* Deleting every message of the current file deletes it; the next message makes a new one. */
    EXPECT_EQ(with({7, 8}, AudHandleDeleteOpMsgs), 1);
    EXPECT_EQ(files(), (std::vector<std::string>{"messages_00000001_00000003"}));
    EXPECT_EQ(AudDeleteAllOpMsgs(), 1);
    EXPECT_EQ(files(), std::vector<std::string>{});
    EXPECT_EQ(outstanding(), "");
    EXPECT_EQ(store("after delete-all"), 9);
    EXPECT_EQ(files(), (std::vector<std::string>{"messages"}));
    EXPECT_TRUE(exists(dir() + "/spare_messages"));
}

/* damage - the current file with one stored message, then the header word or record field
 * at the offset overwritten */
void damage(const std::string& path, size_t at, uint32_t value) {
    std::string data = hvtest::ReadFile(path);
    hv::PutLe32(&data[at], value);
    hvtest::WriteFile(path, data);
}

TEST_F(OpMsgStore, DamagedFilesEndTheEnumerationWithAnErrorOrAreLeftOut) {
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
        int32_t init; /* what OpMsgInit gives */
    } cases[] = {
        {"record length past bytes used", 36 + 12, 5000, 0},
        {"record length past the largest message", 36 + 12, 0x7ffffff0u, 0},
        {"live count above the records present", 24, 2, 0},
        {"bytes used past the file's end", 32, 4096, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(system(("rm -rf " + dir()).c_str()), 0);
        ASSERT_EQ(OpMsgInit(), 1);
        store("to be damaged");
        OpMsgCleanup();
        damage(dir() + "/messages", c.at, c.value);
        EXPECT_EQ(OpMsgInit(), c.init);
        if (c.init == 1) {
            EXPECT_EQ(outstanding(), "") << "a file whose header is damaged is left out of the index";
        }
        OpMsgCleanup();
    }
}

/* message - a message of the type as if received from the machine (null: this one) */
MsgMessageO* message(const char* machine, int32_t type, void* body) {
    MsgMessageO* m = nullptr;
    ObjCreate(&m, MsgMessageO, MSG_MESSAGE_MAGIC, MSG_MESSAGE_FORMAT, MemGetDefaultPoolId());
    MsgCreateAddress(&m->source, machine != nullptr ? machine : SysLocalMachineName(), 100);
    m->type = type;
    m->body = body;
    return m;
}

TEST_F(OpMsgStore, ChangeMessagesAreTakenOnlyFromProcessesOfThisMachine) {
    ASSERT_EQ(OpMsgInit(), 1);
    store("keep me");
    store("and me");
    /* Each message from another machine changes nothing; the same from this one does. */
    const struct {
        int32_t type;
        MsgWaitHandlerT handler;
        bool withRequest;
        const char* after; /* the outstanding list after the local one */
    } steps[] = {
        {AUD_OPERATOR_MSG_REQ_MSG, AudHandleOperatorMsgReqMsg, true, "3:2 2:2 1:2"},
        {AUD_FLAG_OP_MSGS_MSG, AudHandleFlagOpMsgsMsg, false, "3:2 2:2 1:3"},
        {AUD_UNFLAG_OP_MSGS_MSG, AudHandleUnflagOpMsgsMsg, false, "3:2 2:2 1:2"},
        {AUD_HISTORIZE_OP_MSGS_MSG, AudHandleHistorizeOpMsgsMsg, false, "3:2 2:2"},
        {AUD_DELETE_OP_MSGS_MSG, AudHandleDeleteOpMsgsMsg, false, "3:2"},
    };
    std::string before = outstanding();
    for (const auto& s : steps) {
        for (const char* machine : {"elsewhere", static_cast<const char*>(nullptr)}) {
            void* body = nullptr;
            if (s.withRequest) {
                HvOpMsgReqO* request = nullptr;
                ObjCreate(&request, HvOpMsgReqO, HV_OP_MSG_REQ_MAGIC, HV_OP_MSG_REQ_FORMAT,
                          MemGetDefaultPoolId());
                request->text = StrDuplicateIntoPool("from a message", MemGetDefaultPoolId());
                body = request;
            } else {
                body = s.type == AUD_DELETE_OP_MSGS_MSG ? ids({1, 2}) : ids({1});
            }
            MsgMessageO* m = message(machine, s.type, body);
            EXPECT_EQ(s.handler(m, nullptr), 0);
            ObjRelease(&m);
            EXPECT_EQ(outstanding(), machine != nullptr ? before : s.after)
                << s.type << (machine ? " elsewhere" : "");
        }
        before = s.after;
    }
}

TEST_F(OpMsgStore, ABackupCopiesTheCurrentFileAndALeftoverCopyGoesAtTheNextStart) {
    ASSERT_EQ(OpMsgInit(), 1);
    store("copied");
    EXPECT_EQ(AudSetOpMsgsBackupState(3), 1);
    EXPECT_EQ(hvtest::ReadFile(dir() + "/tmpmsgs"), hvtest::ReadFile(dir() + "/messages"));
    EXPECT_EQ(AudSetOpMsgsBackupState(4), 1);
    EXPECT_FALSE(exists(dir() + "/tmpmsgs"));
    EXPECT_EQ(AudSetOpMsgsBackupState(3), 1);
    OpMsgCleanup();
    ASSERT_EQ(OpMsgInit(), 1);
    EXPECT_FALSE(exists(dir() + "/tmpmsgs")) << "a copy left by a backup that never ended";
    EXPECT_EQ(outstanding(), "1:2");
}

} // namespace
