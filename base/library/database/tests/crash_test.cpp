/*
 * crash_test - a table holds across a crash: a child adds, modifies and deletes records
 * and is killed (SIGKILL) at random moments; after every kill the table opens, holds
 * exactly the committed records (or those and the one operation in flight), every index
 * walks over exactly those records, and the next add succeeds.
 *
 * The child tells the parent through a pipe what it is about to do ("?") and what it has
 * done ("!"), so the parent keeps a model of the committed table and of the one operation
 * that may have been cut short.
 *
 * Half the rounds kill the child from outside after a random spin; the other half have it
 * kill itself at a chosen change to a file inside one operation (DbSetCrashPoint), or just
 * after the operation when it made fewer changes. The chosen rounds land inside operations
 * however loaded the machine is, so both ends of an interrupted operation are always seen.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <random>
#include <sstream>

#include "dbfixture.h"
#include "dbint.h"
#include "journal.h"

namespace {

using dbtest::DbTest;
using dbtest::MediaO;

struct Row {
    int32_t mid = 0;
    std::string extension;
    bool operator==(const Row& o) const { return mid == o.mid && extension == o.extension; }
};
using Model = std::map<int32_t, Row>;

/* One operation as the child reports it: kind '+', '~' or '-', id, and the row. */
struct Op {
    char kind = 0;
    int32_t id = 0;
    Row row;
};

std::string encode(char phase, const Op& op) {
    std::string ext = op.row.extension.empty() ? "." : op.row.extension;
    return std::string(1, phase) + " " + op.kind + " " + std::to_string(op.id) + " " +
           std::to_string(op.row.mid) + " " + ext + "\n";
}

bool decode(const std::string& line, char* phase, Op* op) {
    std::istringstream in(line);
    std::string ext;
    if (!(in >> *phase >> op->kind >> op->id >> op->row.mid >> ext))
        return false;
    op->row.extension = ext == "." ? "" : ext;
    return true;
}

void applyOp(Model& model, const Op& op) {
    if (op.kind == '-')
        model.erase(op.id);
    else
        model[op.id] = op.row;
}

void say(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            _exit(3);
        done += size_t(n);
    }
}

class CrashTest : public DbTest {
protected:
    /* The child: open the table and change it for ever, reporting every step. When crashStep
     * is above 0, operation number stopAt kills the child at its crashStep-th change to a file,
     * or the child kills itself once that operation has returned, before it reports it. */
    [[noreturn]] void child(int fd, uint32_t seed, Model live, int stopAt, int32_t crashStep) {
        close();
        if (!open())
            _exit(2);
        std::mt19937 random(seed);
        for (int number = 0;; number++) {
            Op op;
            int choice = int(random() % 10);
            /* Adds and deletes balance once the table has grown to a few dozen records. */
            if (live.empty() || choice < (live.size() < 40 ? 6 : 4)) {
                op.kind = '+';
                op.id = IndxNextId(table_);
            } else {
                auto it = live.begin();
                std::advance(it, long(random() % live.size()));
                op.id = it->first;
                op.kind = choice < 7 ? '~' : '-';
            }
            op.row.mid = int32_t(random() % 50);
            op.row.extension = std::string(random() % 48, char('a' + random() % 26));
            say(fd, encode('?', op));
            bool chosen = crashStep > 0 && number == stopAt;
            if (chosen)
                DbSetCrashPoint(crashStep);
            bool ok = false;
            if (op.kind == '-') {
                ok = IndxDeleteObjectFromTable(table_, "Id", op.id, nullptr) == 1;
            } else {
                std::string barcode = "B" + std::to_string(op.id);
                MediaO* m = dbtest::Media(barcode.c_str(), 1, op.row.mid, op.row.extension.c_str(),
                                          op.kind == '~' ? op.id : 0);
                int32_t id = 0;
                ok = op.kind == '+' ? IndxAddObjectToTable(&id, table_, m) == 1 && id == op.id
                                    : IndxModifyObject(table_, m) == 1;
                ObjRelease(&m);
            }
            if (!ok)
                _exit(4);
            if (chosen)
                raise(SIGKILL);
            applyOp(live, op);
            say(fd, encode('!', op));
        }
    }

    /* The table as its indexes and records give it; checks every index against the Id one. */
    Model read() {
        Model found;
        std::vector<int32_t> ids = order("Id");
        for (int32_t id : ids) {
            MediaO* m = byId(id);
            EXPECT_NE(m, nullptr) << "record " << id << " is in the Id index but cannot be read";
            if (m == nullptr)
                continue;
            EXPECT_EQ(m->id, id);
            EXPECT_STREQ(m->barcode, ("B" + std::to_string(id)).c_str());
            found[id] = Row{m->mid, m->extension != nullptr ? m->extension : ""};
            ObjRelease(&m);
        }
        for (const char* field : {"Barcode", "Mid"}) {
            std::vector<int32_t> walked = order(field);
            std::sort(walked.begin(), walked.end());
            EXPECT_EQ(walked, ids) << field;
        }
        for (const char* field : {"Id", "Barcode", "Mid"})
            treeHolds(field, int64_t(ids.size()));
        return found;
    }
};

TEST_F(CrashTest, ATableKilledAtAnyMomentHoldsItsCommittedRecords) {
    close();
    std::mt19937 random(20240917);
    Model committed;
    int rolledForward = 0, rolledBack = 0, midOperation = 0;
    constexpr int kKills = 250;
    for (int round = 0; round < kKills && !HasFatalFailure(); round++) {
        /* Kill after a random number of finished operations: from outside a random moment
         * into the next one, or from inside at a chosen change to a file of it. */
        int steps = int(random() % 6);
        int spin = int(random() % 400);
        bool chosen = round % 2 == 1;
        int32_t crashStep = chosen ? int32_t(1 + random() % 14) : 0;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            child(fds[1], random(), committed, steps, crashStep);
        }
        ::close(fds[1]);
        int finished = 0;
        std::string pending, text;
        bool inFlight = false;
        Op flight;
        auto consume = [&](bool* ended) {
            char buffer[4096];
            ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                *ended = true;
                return;
            }
            pending.append(buffer, size_t(n));
            size_t at;
            while ((at = pending.find('\n')) != std::string::npos) {
                char phase = 0;
                Op op;
                ASSERT_TRUE(decode(pending.substr(0, at), &phase, &op)) << pending.substr(0, at);
                pending.erase(0, at + 1);
                if (phase == '?') {
                    inFlight = true;
                    flight = op;
                } else {
                    applyOp(committed, op);
                    inFlight = false;
                    finished++;
                }
            }
        };
        bool ended = false;
        if (!chosen) {
            while (finished < steps && !ended)
                consume(&ended);
            ASSERT_FALSE(ended) << "the child stopped by itself in round " << round;
            struct timespec start, now;
            clock_gettime(CLOCK_MONOTONIC, &start);
            do
                clock_gettime(CLOCK_MONOTONIC, &now);
            while ((now.tv_sec - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000 < spin);
            kill(pid, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child failed an operation in round " << round << " (exit " << WEXITSTATUS(status) << ")";
        while (!ended)
            consume(&ended);
        ::close(fds[0]);
        if (chosen) {
            ASSERT_TRUE(inFlight && finished == steps) << "round " << round;
        }

        /* A journal holding images: the kill landed after the operation began writing. */
        int64_t length = 0;
        std::vector<DbImage> images;
        if (DbJournalRead(dir("Indexes") + "/Media" + INDX_JOURNAL_SUFFIX, &length, &images) == 1 &&
            !images.empty())
            midOperation++;

        ASSERT_TRUE(open()) << "round " << round;
        Model found = read();
        Model forward = committed;
        if (inFlight)
            applyOp(forward, flight);
        if (found == committed) {
            rolledBack += inFlight ? 1 : 0;
        } else {
            ASSERT_TRUE(inFlight && found == forward)
                << "round " << round << ": the table holds " << found.size() << " records, "
                << committed.size() << " committed";
            committed = forward;
            rolledForward++;
        }
        /* The next add succeeds and takes the next id. */
        int32_t next = IndxNextId(table_);
        std::string barcode = "B" + std::to_string(next);
        MediaO* m = dbtest::Media(barcode.c_str(), 1, 7, "after");
        int32_t id = 0;
        EXPECT_EQ(IndxAddObjectToTable(&id, table_, m), 1) << "round " << round;
        EXPECT_EQ(id, next);
        ObjRelease(&m);
        committed[next] = Row{7, "after"};
        close();
    }
    /* Both ends of an operation cut short were seen, and many kills landed inside operations. */
    EXPECT_GT(rolledBack, 0);
    EXPECT_GT(rolledForward, 0);
    EXPECT_GE(midOperation, kKills / 10);
    ASSERT_TRUE(open());
}

/* The standard CRC-32 (the journal's checksum), for journals made by hand. */
uint32_t crc32(const unsigned char* data, size_t length, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < length; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

/* The same journal as an older build wrote it: version 1, images checked without a salt. */
std::string unsalted(const std::string& text) {
    std::string out = text;
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    DbPut32(p + 4, 1);
    DbPut32(p + 12, 0);
    DbPut32(p + 28, crc32(p, 28));
    for (size_t at = 32; at + 24 <= out.size();) {
        uint32_t count = DbGet32(p + at + 16);
        if (at + 24 + count > out.size())
            break;
        DbPut32(p + at + 20, crc32(p + at + 24, count, crc32(p + at, 20)));
        at += 24 + count;
    }
    return out;
}

enum class Tail { None, Torn, Stale };

/* A journal of one add, made from the files before and after it, as release writes it. After
 * the whole images: a further one whose write was cut short, or the images an earlier
 * operation left further on in the file (every block full of 0xee bytes). */
void writeJournal(const std::string& path, const std::string& before, const std::string& after,
                  int64_t recordsBefore, Tail tail) {
    std::vector<DbImage> images, garbage;
    int32_t allocated = DbGetInt32(before.data() + 8);
    for (int32_t n = 0; n < allocated; n++) {
        size_t at = size_t(n + 1) * BLCK_BLOCK_SIZE;
        DbImage image;
        image.kind = DB_IMAGE_BLOCK;
        image.number = n;
        image.bytes.assign(BLCK_BLOCK_SIZE, 0xee);
        garbage.push_back(image);
        if (before.compare(at, BLCK_BLOCK_SIZE, after, at, BLCK_BLOCK_SIZE) == 0)
            continue;
        image.bytes.assign(before.begin() + long(at), before.begin() + long(at + BLCK_BLOCK_SIZE));
        images.push_back(image);
    }
    DbImage control;
    control.kind = DB_IMAGE_CONTROL;
    control.bytes.assign(before.begin(), before.begin() + BLCK_CONTROL_SIZE);
    images.push_back(control);
    ASSERT_GT(images.size(), 1u);
    std::string earlier;
    if (tail == Tail::Stale) {
        DbJournal journal;
        ASSERT_TRUE(journal.Begin(path, -1, recordsBefore + 1000, false));
        ASSERT_TRUE(journal.Append(garbage));
        journal.Abandon();
        earlier = hvtest::ReadFile(path).substr(32);
    }
    DbJournal journal;
    ASSERT_TRUE(journal.Begin(path, -1, recordsBefore, false));
    ASSERT_TRUE(journal.Append(images));
    journal.Abandon();
    std::string text = hvtest::ReadFile(path);
    if (tail == Tail::Torn)
        hvtest::WriteFile(path, text + text.substr(32, 1000));
    else if (tail == Tail::Stale)
        hvtest::WriteFile(path, text + earlier);
}

TEST_F(CrashTest, AJournalFoundAtOpenPutsTheTableBackAndATornOneIsDropped) {
    for (int i = 1; i <= 40; i++)
        add(("B" + std::to_string(i)).c_str(), 1, i % 3, "x");
    close();
    std::string index = dir("Indexes") + "/Media", journal = index + INDX_JOURNAL_SUFFIX;
    std::string indexBefore = hvtest::ReadFile(index), recordsBefore = hvtest::ReadFile(recordsFile());
    ASSERT_TRUE(open());
    add("B41", 2, 5, "the add that is undone");
    close();
    std::string indexAfter = hvtest::ReadFile(index), recordsAfter = hvtest::ReadFile(recordsFile());

    struct Case {
        const char* what;
        size_t keep; /* bytes of the journal kept */
        Tail tail;
        bool older; /* as an older build wrote it */
        bool rolledBack;
    } cases[] = {
        {"whole journal", std::string::npos, Tail::None, false, true},
        {"whole images and a torn one after them", std::string::npos, Tail::Torn, false, true},
        {"whole images and an earlier operation's after them", std::string::npos, Tail::Stale, false, true},
        {"whole journal of an older build", std::string::npos, Tail::None, true, true},
        {"journal of an older build with a torn image", std::string::npos, Tail::Torn, true, true},
        {"journal cut inside its head", 20, Tail::None, false, false},
        {"journal of zero bytes", 0, Tail::None, false, false},
        {"journal of an ended operation (head of zeros)", 0, Tail::Stale, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hvtest::WriteFile(index, indexAfter);
        hvtest::WriteFile(recordsFile(), recordsAfter);
        writeJournal(journal, indexBefore, indexAfter, int64_t(recordsBefore.size()), c.tail);
        std::string text = hvtest::ReadFile(journal);
        if (c.older)
            text = unsalted(text);
        if (c.keep == 0 && c.tail == Tail::Stale)
            text.replace(0, 32, std::string(32, '\0'));
        else
            text = text.substr(0, c.keep);
        hvtest::WriteFile(journal, text);
        ASSERT_TRUE(open());
        EXPECT_FALSE(dbtest::FileBytes(journal) >= 0) << "the journal is gone after the open";
        std::vector<int32_t> ids = order("Id");
        EXPECT_EQ(ids.size(), c.rolledBack ? 40u : 41u);
        EXPECT_EQ(order("Mid").size(), ids.size());
        EXPECT_EQ(order("Barcode").size(), ids.size());
        treeHolds("Barcode", int64_t(ids.size()));
        close();
        if (c.rolledBack) {
            /* byte for byte as before the add (the block file may keep blocks past its end) */
            EXPECT_EQ(hvtest::ReadFile(recordsFile()), recordsBefore);
            EXPECT_EQ(hvtest::ReadFile(index).substr(0, indexBefore.size()), indexBefore);
        } else {
            EXPECT_EQ(hvtest::ReadFile(recordsFile()), recordsAfter);
            EXPECT_EQ(hvtest::ReadFile(index), indexAfter);
        }
    }
    ASSERT_TRUE(open());
    EXPECT_EQ(add("B42", 2, 5), 42) << "the last case kept the add of 41";
}

/* Between operations the journal holds nothing to play back, and a closed table has none. */
TEST_F(CrashTest, TheJournalIsInvalidBetweenOperationsAndGoneAfterAClose) {
    std::string journal = dir("Indexes") + "/Media" + INDX_JOURNAL_SUFFIX;
    for (int i = 1; i <= 30; i++) {
        add(("B" + std::to_string(i)).c_str(), 1, i % 4, std::string(size_t(i * 7), 'e').c_str());
        if (i % 3 == 0) {
            ASSERT_EQ(IndxDeleteObjectFromTable(table_, "Id", i - 1, nullptr), 1);
        }
        int64_t length = 0;
        std::vector<DbImage> images;
        ASSERT_EQ(DbJournalRead(journal, &length, &images), 0) << "after operation " << i;
    }
    EXPECT_GT(dbtest::FileBytes(journal), 32) << "the journal is kept for the next operation";
    close();
    EXPECT_LT(dbtest::FileBytes(journal), 0) << "a clean close leaves no journal";
    ASSERT_TRUE(open());
    EXPECT_EQ(order("Id").size(), 20u);
}

} // namespace
