// The methods help page (judged by xmllint), the about text from oem.cfg, the invalid
// character check, typed cell comparison, sort columns and log sequencing, in-process with a
// home of the suite's own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "gui/guihelp.h"
#include "gui/guitree.h"
#include "hvtest.h"

namespace {

// The caller owns the reference that comes back and gives it up through push() or ObjRelease.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, MemGetDefaultPoolId());
    return object;
}

// Keeps null apart from an empty text, which the methods page test needs for its two kinds of
// missing description.
char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// Hands the caller's reference over to the list. The pointer is passed by value, so the caller's
// own variable stays set, but from then on the object lives only as long as something else holds
// it.
void push(ListO* list, void* item) {
    ListAddLastItem(list, item);
    ObjRelease(&item);
}

PitMethodO* method(const char* name, const char* description, const char* help) {
    auto* m = make<PitMethodO>(PIT_METHOD_MAGIC, PIT_METHOD_FORMAT);
    m->name = dup(name);
    m->description = dup(description);
    m->helpFile = dup(help);
    return m;
}

// A file that cannot be opened gives an empty string, so a missing page fails the checks on its
// contents.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

class GuiHelp : public hvtest::CoreTest {
protected:
    GuiHelp() {
        checkBlocks_ = false;
        traceLevel_ = TRACE_LIBVERBOSE;
    }
    static void SetUpTestSuite() { home_ = new hvtest::TempHome; }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }
    static hvtest::TempHome* home_;
};

hvtest::TempHome* GuiHelp::home_ = nullptr;

TEST_F(GuiHelp, TheMethodsPageHasARowPerDescribedMethodAndIsValidHtml) {
    home_->write("tmp/.keep", "");
    home_->write("help/plugins/backup.html", "<HTML><BODY>Backup</BODY></HTML>\n");
    ListO* methods = ListNewFromPool(0, MemGetDefaultPoolId());
    push(methods, method("Backup", "Back the selection up now", "backup.html"));
    push(methods, method("Hidden", nullptr, "backup.html"));
    push(methods, method("Restore", "Restore the selection", "restore.html"));
    // A null description and an empty one are both left out, so of the four methods only "Backup"
    // and "Restore" get a row. No restore.html is written, which leaves that row without a link.
    push(methods, method("Verify", "", nullptr));
    char* path = nullptr;
    /* The suite runs no process manager: the registration waits in the message layer's queue. */
    const int32_t before = ObjCount();
    ASSERT_EQ(GetMethodsHelpPage(methods, &path), 1);
    const int32_t queued = ObjCount() - before;
    // The queued registration outlives the call, so its objects are added to the number the
    // fixture keeps in objects_.
    objects_ += queued;
    ASSERT_NE(path, nullptr);
    const std::string first = path;
    MemFree(&path);
    EXPECT_NE(first.find("/Methods" + std::to_string(getpid()) + ".html"), std::string::npos) << first;
    const std::string page = slurp(first);
    // Searching backwards from position 0 can only match at the very start, so this tests what the
    // page begins with.
    EXPECT_EQ(
        page.rfind("<HTML>\n<BODY>\n<H3>Methods</H3>\n<TABLE CELLSPACING=0 BORDER=0 CELLPADDING=7>\n", 0),
        0u);
    EXPECT_EQ(count(page, "<TR VALIGN=\"TOP\">"), 2) << page;
    EXPECT_NE(page.find("<TR VALIGN=\"TOP\"><TD><a href=\"" + home_->file("help/plugins/backup.html") +
                        "\">Backup</a></TD><TD>Back the selection up now</TD></TR>\n"),
              std::string::npos)
        << page;
    /* A help file that is missing leaves the name in bold, without a link. */
    EXPECT_NE(page.find("<TR VALIGN=\"TOP\"><TD><B>Restore</B></TD><TD>Restore the selection</TD></TR>\n"),
              std::string::npos)
        << page;
    EXPECT_TRUE(hvtest::Traced("Method help file 'restore.html' not found"));
    EXPECT_EQ(page.find("Hidden"), std::string::npos);
    // The three closing lines are 9, 8 and 8 characters long with their line ends, 25 in all.
    EXPECT_EQ(page.substr(page.size() - 25), "</TABLE>\n</BODY>\n</HTML>\n");
    hvtest::RunResult lint = hvtest::RunProgram("/usr/bin/xmllint", {"--html", "--noout", first});
    EXPECT_EQ(lint.status, 0) << lint.err;
    // Anything xmllint prints as an error fails the test too, even if it exits with 0.
    EXPECT_EQ(lint.err, "");

    /* A second call rewrites the same file and does not register it again. */
    const auto registrations = [] {
        return std::count_if(
            hvtest::TracedLines().begin(), hvtest::TracedLines().end(),
            [](const std::string& l) { return l.find("Tmp file name is") != std::string::npos; });
    };
    const auto traced = registrations();
    ListO* one = ListNewFromPool(0, MemGetDefaultPoolId());
    push(one, method("Only", "The only one", nullptr));
    const int32_t again = ObjCount();
    ASSERT_EQ(GetMethodsHelpPage(one, &path), 1);
    EXPECT_EQ(ObjCount(), again) << "a second registration was sent";
    EXPECT_EQ(std::string(path), first);
    MemFree(&path);
    EXPECT_EQ(registrations(), traced);
    // One row shows that the page was written anew: appending to the first page would have given
    // three.
    EXPECT_EQ(count(slurp(first), "<TR"), 1);
    ObjRelease(&one);
    ObjRelease(&methods);
}

TEST_F(GuiHelp, TheAboutTextTakesTheOemLinesUpToTheFirstMissingOne) {
    // String2 is left out on purpose. Reading stops at that gap, so String3 is not shown although
    // it is there. Each line used is followed by an empty one.
    home_->write("config/oem.cfg", "[About]\nString1=Made by Example\nString3=Never shown\n");
    char* text = nullptr;
    ASSERT_EQ(GuiGetAboutInfo(&text), 1);
    const std::string about = text;
    MemFree(&text);
    EXPECT_EQ(about, "Unknown Version\n\nMade by Example\n\n");
    home_->write("config/oem.cfg", "[About]\n");
    ASSERT_EQ(GuiGetAboutInfo(&text), 1);
    EXPECT_EQ(std::string(text), "Unknown Version\n\n");
    MemFree(&text);
}

TEST_F(GuiHelp, InvalidCharactersAreFoundAnywhereInTheString) {
    struct Case {
        const char* string;
        const char* invalid;
        int32_t count;
        int32_t accepted;
    } const cases[] = {
        {"plain name", "/\\:", 3, 1},
        {"a/b", "/\\:", 3, 0},
        {"tail:", "/\\:", 3, 0},
        {"a:b", "/\\:", 2, 1}, /* only the first two characters are listed */
        {"", "/", 1, 1},
        {nullptr, "/", 1, 1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(GuiCheckInvalidCharacterString(k.string, k.invalid, k.count), k.accepted)
            << (k.string != nullptr ? k.string : "(null)");
    EXPECT_TRUE(hvtest::Traced("String contains an invalid character '/'"));
    EXPECT_TRUE(hvtest::Traced("The string to check for invalid characters is NULL"));
}

TEST_F(GuiHelp, CellsCompareByTheirColumnType) {
    ObjStringO* apple = ObjStringNew("apple");
    // The capital matters: by character code "B" (66) comes before "a" (97), so expecting apple
    // first requires a comparison that ignores case.
    ObjStringO* Banana = ObjStringNew("Banana");
    // The difference of these two is 4000000000, which does not fit into 32 bits. Comparing by
    // subtraction would overflow and could give the wrong sign.
    ObjIntegerO* small = ObjIntegerNew(-2000000000);
    ObjIntegerO* large = ObjIntegerNew(2000000000);
    struct Case {
        void* a;
        void* b;
        int32_t type;
        int32_t ascending;
        int32_t expected;
    } const cases[] = {
        {apple, Banana, 1, 1, -1}, {Banana, apple, 1, 1, 1},   {apple, apple, 1, 0, 0},
        {apple, Banana, 1, 0, 1},  {small, large, 2, 1, -1},   {large, small, 4, 1, 1},
        {small, large, 4, 0, 1},   {apple, small, 1, 1, 666},  {apple, small, 1, 0, -666},
        {small, large, 1, 1, 666}, {apple, Banana, 2, 1, 666}, {nullptr, apple, 1, 1, 666},
        {small, large, 3, 1, 666},
    };
    for (const Case& k : cases) {
        const int32_t got = GuiCompareDataByType(k.a, k.b, k.type, k.ascending);
        // 666, -666 and 0 must match exactly. For the other cases only the sign counts, so a
        // result of -5 is reduced to (0) - (1) = -1 before it is compared.
        EXPECT_EQ(k.expected == 666 || k.expected == -666 || k.expected == 0 ? got : (got > 0) - (got < 0),
                  k.expected)
            << "type " << k.type << " ascending " << k.ascending;
    }
    ListO* columns = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(columns, apple);
    ListAddLastItem(columns, Banana);
    void* item = nullptr;
    // Columns are counted from 1, so 2 is the second one. A number past the end gives null. The
    // item comes with a reference of its own, to be released before the variable is used again.
    GuiGetSortCriterion(columns, &item, 2);
    EXPECT_EQ(item, Banana);
    ObjRelease(&item);
    GuiGetSortCriterion(columns, &item, 3);
    EXPECT_EQ(item, nullptr);
    ObjRelease(&columns);
    ObjRelease(&apple);
    ObjRelease(&Banana);
    ObjRelease(&small);
    ObjRelease(&large);
}

TEST_F(GuiHelp, LogEntriesAreNumberedInOrder) {
    ListO* log = ListNewFromPool(LOGD_MESSAGE_MAGIC, MemGetDefaultPoolId());
    std::vector<LogdMessageO*> records;
    for (int i = 0; i < 3; i++) {
        auto* r = make<LogdMessageO>(LOGD_MESSAGE_MAGIC, LOGD_MESSAGE_FORMAT);
        // Only the pointer is kept here, since push() gives the reference to the list. It serves
        // later to show that each wrapper holds the very record that stood in its place.
        records.push_back(r);
        push(log, r);
    }
    int32_t next = 10;
    // The counter is read and written: it holds the first number to give out and afterwards the
    // next free one, 10 + 3 = 13.
    ASSERT_EQ(GuiSequenceLogEntries(log, &next), 1);
    EXPECT_EQ(next, 13);
    std::vector<int32_t> numbers;
    size_t i = 0;
    for (ListNodeO* n = log->first; n != nullptr; n = n->next, i++) {
        ASSERT_TRUE(ObjCheckType(n->item, GUI_LOGD_MESSAGE_MAGIC));
        auto* entry = static_cast<GuiLogdMessageO*>(n->item);
        numbers.push_back(entry->sequence);
        EXPECT_EQ(entry->record, records[i]);
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{10, 11, 12}));
    /* Numbered again, the wrapped entries keep their records and take new numbers; a stranger fails the run.
     */
    push(log, ObjStringNew("not a log entry"));
    // The failure does not undo what came before it: the three entries ahead of the stranger
    // already have the numbers 13 to 15, and the counter has moved on to 16.
    ASSERT_EQ(GuiSequenceLogEntries(log, &next), 0);
    EXPECT_EQ(next, 16);
    EXPECT_EQ(static_cast<GuiLogdMessageO*>(log->first->item)->sequence, 13);
    EXPECT_EQ(GuiSequenceLogEntries(nullptr, &next), 0);
    EXPECT_EQ(GuiSequenceLogEntries(log, nullptr), 0);
    ObjRelease(&log);
}

} // namespace
