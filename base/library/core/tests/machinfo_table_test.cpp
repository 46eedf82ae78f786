// Machine information over a machine table that changes between two calls: every answer is
// machines.dat as it stands at the call, whether the file was replaced by a rename, rewritten
// in place within the same clock tick or removed; a file that stays the same is not read
// again; and a stanza comes back exactly as a fresh load of the file gives it.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/machinfo.h"
#include "core/memory.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

namespace fs = std::filesystem;

std::string take(char* text) {
    std::string out = text != nullptr ? text : "<absent>";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

/* table - two machines; peer's version is the text given (its length sets the file's size) */
std::string table(const std::string& version) {
    return "[peer]\nType=WinNT\nServer=true\nDescription=Peer box\nHVVersion=" + version +
           "\nHVBuildLevel=12\nPreferred Address=10.2.2.2\n\n[other]\nHVVersion=6050\n\n";
}

/* The reads of machines.dat so far, as the machine information traces them. */
size_t reads() {
    size_t n = 0;
    for (const std::string& line : hvtest::TracedLines())
        if (line.find("machines from '") != std::string::npos &&
            line.find("machines.dat'") != std::string::npos)
            n++;
    return n;
}

int32_t version(const char* machine) {
    int32_t v = -1;
    return MachInfoGetHVVersion(&v, machine) ? v : -1;
}

class MachInfoTable : public hvtest::CoreTest {
protected:
    MachInfoTable() {
        traceLevel_ = 3;
        home.write("config/configure.cfg", "[Machine]\nName=testhost\n\n");
        replace(table("7040"));
    }

    std::string machines() const { return home.file("etc/machines.dat"); }

    /* replace - a new file renamed over machines.dat, as the network manager writes it */
    void replace(const std::string& content) {
        home.write("etc/machines.dat.new", content);
        ASSERT_EQ(rename(home.file("etc/machines.dat.new").c_str(), machines().c_str()), 0);
    }

    /* rewrite - the same file written over in place from its start, truncated or not */
    void rewrite(const std::string& content, const char* mode) {
        FILE* f = fopen(machines().c_str(), mode);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(content.data(), 1, content.size(), f), content.size());
        ASSERT_EQ(fclose(f), 0);
    }

    /* settle - asks until an answer comes without a read: the file has aged past the clock
     * tick of its last change, so the copy of it is trusted from now on */
    void settle() {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            size_t before = reads();
            version("peer");
            if (reads() == before)
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "machines.dat is read at every call";
            sched_yield();
        }
    }

    hvtest::TempHome home;
};

TEST_F(MachInfoTable, UnchangedTableIsNotReadAgainButAChangeIs) {
    settle();
    size_t before = reads();
    for (int round = 0; round < 5; ++round) {
        int32_t server = 0, type = 0, both = 0, build = 0;
        EXPECT_EQ(version("peer"), 7040);
        EXPECT_EQ(MachInfoIsHVServer(&server, "peer"), 1);
        EXPECT_EQ(server, 1);
        EXPECT_EQ(MachInfoGetSystemType(&type, "PEER"), 1);
        EXPECT_EQ(type, MACHINFO_SYSTEM_WINNT);
        EXPECT_EQ(MachInfoGetHVVersionAndBuild(&both, "peer"), 1);
        EXPECT_EQ(both, 7040012);
        EXPECT_EQ(MachInfoGetHVPatchLevel(&build, "peer"), 1);
        EXPECT_EQ(build, 12);
        char* text = nullptr;
        EXPECT_EQ(MachInfoGetDescription(&text, "peer"), 1);
        EXPECT_EQ(take(text), "Peer box");
        EXPECT_EQ(version("other"), 6050);
        EXPECT_EQ(version("nobody"), -1);
    }
    EXPECT_EQ(reads(), before);

    // A read of the file takes its ".lck" lock first: with a directory in the lock file's place
    // no read can succeed, yet the answers still come, so none was tried.
    std::string lock = machines() + ".lck";
    fs::remove(lock);
    ASSERT_TRUE(fs::create_directory(lock));
    EXPECT_EQ(version("peer"), 7040);
    EXPECT_EQ(version("other"), 6050);

    // A new file in its place is read at the next call: here the read fails on the lock, so
    // the machine is unknown rather than answered from the old copy.
    replace(table("7050"));
    EXPECT_EQ(version("peer"), -1);
    EXPECT_TRUE(hvtest::Traced("Have no info for machine 'peer'"));
    fs::remove(lock);
    EXPECT_EQ(version("peer"), 7050);
}

/* Each change made right after a read (within the same clock tick, the case the file's times
 * alone cannot tell) and after the copy has settled; the next call sees it. */
TEST_F(MachInfoTable, ChangesBetweenTwoCallsAreSeen) {
    struct Change {
        const char* what;
        std::function<void()> make;
        const char* machine;
        int32_t expected; /* -1: unknown */
    };
    const std::vector<Change> changes = {
        {"renamed over, same size", [this] { replace(table("7050")); }, "peer", 7050},
        {"rewritten in place, same size", [this] { rewrite(table("7060"), "r+"); }, "peer", 7060},
        {"rewritten in place, longer", [this] { rewrite(table("70700"), "w"); }, "peer", 70700},
        {"rewritten in place, shorter", [this] { rewrite(table("708"), "w"); }, "peer", 708},
        {"a stanza appended", [this] { rewrite("[late]\nHVVersion=7090\n\n", "a"); }, "late", 7090},
        {"a stanza taken out", [this] { replace("[other]\nHVVersion=6050\n\n"); }, "peer", -1},
        {"removed", [this] { fs::remove(machines()); }, "other", -1},
    };
    for (bool settled : {false, true})
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.what) + (settled ? ", after settling" : ", at once"));
            replace(table("7040"));
            EXPECT_EQ(version("peer"), 7040);
            EXPECT_EQ(version("late"), -1);
            if (settled)
                settle();
            change.make();
            EXPECT_EQ(version(change.machine), change.expected);
            EXPECT_EQ(version(change.machine), change.expected);
        }
}

/* The stanza of each name, compared with a fresh load of the same file. */
TEST_F(MachInfoTable, AnswersAsAFreshLoadOfTheFile) {
    replace("Stray=a key before any title\n"
            "[peer]\nHVVersion=7040\nDescription=  spaced!, and!!bang , second\nEmpty=\nBlanks=   \n"
            "Commas=a,,b,\nHVVersion=7041\n\n"
            "[PEER]\nHVVersion=9999\n\n"
            "[x:cat]\nHVVersion=1\n\n"
            "[ : nocat ]\nHVVersion=2\n\n"
            "[ padded ]  trailing text\nType=WinNT\n\n"
            "[crlf]\r\nHVVersion=7010\r\n\r\n"
            "[dup]\nA=1\n\n[Dup]\nA=2\n\n"
            "[empty]\n\n"
            "[after]\nnot a key line\nB=3\n\n"
            "[]\nC=4\n\n"
            "[last]\nD=5");
    const char* names[] = {"peer", "PEER", "Peer",  "cat",   "x:cat", "nocat",   "padded", " padded ", "crlf",
                           "dup",  "DUP",  "empty", "after", "last",  "missing", "x",      ""};
    for (bool settled : {false, true}) {
        if (settled)
            settle();
        for (const char* name : names) {
            SCOPED_TRACE(std::string("'") + name + "'" + (settled ? ", settled" : ""));
            StnzT* fresh = nullptr;
            StnzT* got = nullptr;
            int32_t freshFound = StnzLoadStanzaFromFile(&fresh, machines().c_str(), nullptr, name);
            int32_t gotFound = MachInfoLoadStanza(&got, name);
            ASSERT_EQ(gotFound, freshFound);
            if (freshFound) {
                ASSERT_NE(got, nullptr);
                EXPECT_EQ(got->category, nullptr);
                EXPECT_EQ(fresh->category, nullptr);
                EXPECT_STREQ(got->title, fresh->title);
                ASSERT_EQ(got->keyCount, fresh->keyCount);
                for (int32_t k = 0; k < fresh->keyCount; ++k) {
                    EXPECT_STREQ(got->keys[k]->keyword, fresh->keys[k]->keyword);
                    ASSERT_EQ(got->keys[k]->valueCount, fresh->keys[k]->valueCount);
                    for (int32_t v = 0; v < fresh->keys[k]->valueCount; ++v) {
                        const char* a = got->keys[k]->values[v];
                        const char* b = fresh->keys[k]->values[v];
                        EXPECT_EQ(a == nullptr, b == nullptr) << "key " << k << " value " << v;
                        if (a != nullptr && b != nullptr) {
                            EXPECT_STREQ(a, b);
                        }
                    }
                }
            }
            StnzRelease(&fresh);
            StnzRelease(&got);
        }
    }
}

} // namespace
