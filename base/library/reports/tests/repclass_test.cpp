// Report classes without providers: nice names of class texts, the class list of a classes
// directory ordered by nice name, look-ups in it, file names that are not leaf names, and the
// trimming of the result statement's select list to the fields a report needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "reports/repclass.h"
#include "reports/repsql.h"
#include "replang.h"
#include "reptest.h"

namespace {

using reptest::ReportsTest;

// Checks how report classes are named, listed, looked up and loaded, and how a result select list
// is trimmed. Class files are written below the fixture's reports directory, the Rep functions are
// run on them, and the tests compare return codes, objects and traced lines. The traces matter
// because different failures share the return code 1, and only the traced text tells which step
// gave up. The helpers turn returned names, class lists and select lists into plain strings for
// comparison.
constexpr char kStatement[] = "SELECT * FROM Seeded\n";

// Copies the returned name into a string and frees it. A null result becomes "(null)", because
// building a std::string from a null pointer is undefined.
std::string niceName(const char* file, const char* text) {
    char* name = RepGetClassNiceName(file, text);
    std::string out = name != nullptr ? name : "(null)";
    MemFree(&name);
    return out;
}

TEST_F(ReportsTest, NiceNamesComeFromTheFirstLineOrElseTheFileName) {
    struct Case {
        const char* text;
        const char* nice;
        const char* trace; /* or null */
    };
    // A quoted name may run to the end of the text without a closing quote or line end, but an
    // unquoted one needs the line end or it counts as empty. Unquoted names keep their trailing
    // blanks and lose only the carriage return. The mark itself matches in either case, but only
    // at the very start of the text.
    const Case cases[] = {
        {"%NICENAME = \"Backups of last week\"\nSELECT * FROM Seeded", "Backups of last week", nullptr},
        {"%NICENAME='Single quoted' and more\nSELECT * FROM Seeded", "Single quoted", nullptr},
        {"%NICENAME = Backups of last week  \r\nSELECT * FROM Seeded", "Backups of last week  ", nullptr},
        {"%nicename\t=\tlower case mark\n", "lower case mark", nullptr},
        {"%NICENAME = \"runs to the end", "runs to the end", nullptr},
        {"%NICENAME Backups\nSELECT * FROM Seeded", "backups",
         "Missing equal sign after %NICENAME in class 'backups'. Use real name as nice name."},
        {"%NICENAME = \"\"\nSELECT * FROM Seeded", "backups",
         "Empty nice name for class 'backups'. Use real name as nice name."},
        {"%NICENAME = no line end", "backups",
         "Empty nice name for class 'backups'. Use real name as nice name."},
        {" %NICENAME = \"not at the start\"\n", "backups", nullptr},
        {"SELECT * FROM Seeded", "backups", nullptr},
        {nullptr, "backups", nullptr},
    };
    for (const Case& c : cases) {
        // Two cases expect the same message, so a line left from the earlier one would satisfy the
        // later one.
        hvtest::TracedLines().clear();
        EXPECT_EQ(niceName("backups", c.text), c.nice) << (c.text != nullptr ? c.text : "(null)");
        if (c.trace != nullptr) {
            EXPECT_TRUE(hvtest::Traced(c.trace)) << c.text;
        }
    }
    // With neither a mark in the text nor a file name to fall back on, there is no name to return.
    EXPECT_EQ(RepGetClassNiceName(nullptr, "SELECT * FROM Seeded"), nullptr);
}

std::vector<std::string> listed(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* info = static_cast<RepClassInfoO*>(node->item);
        out.push_back(std::string(info->niceName) + "=" + info->fileName);
    }
    return out;
}

// By file name the order would be one, three, two, so the expected Alpha, beta, gamma shows that
// the nice names decide it.
TEST_F(ReportsTest, TheClassListIsOrderedByNiceNameAndLeavesOutWhatIsNoClass) {
    writeReportsFile("classes/one", "%NICENAME = beta\n" + std::string(kStatement));
    writeReportsFile("classes/two", "%NICENAME = \"Alpha\"\n" + std::string(kStatement));
    writeReportsFile("classes/three", "%NICENAME = 'gamma'\n" + std::string(kStatement));
    // This name would sort first, so the class would stand at the head of the list if its faulty
    // SQL did not exclude it.
    writeReportsFile("classes/broken", "%NICENAME = \"Aardvark\"\nSELECT FROM nowhere WHERE\n");
    // The scan meets "sub" as an entry that cannot be loaded as text, and the class file inside it
    // is not listed.
    writeReportsFile("classes/sub/inner", kStatement);
    ListO* classes = nullptr;
    ASSERT_EQ(RepGetAvailClasses(&classes), 0);
    EXPECT_EQ(listed(classes), (std::vector<std::string>{"Alpha=two", "beta=one", "gamma=three"}));
    EXPECT_TRUE(
        hvtest::Traced("Failed to convert text in class file 'broken' to SQL op list. Miss out class."));
    EXPECT_TRUE(hvtest::Traced("Failed to load 'sub' as text file. Assume is not a class."));
    EXPECT_TRUE(hvtest::Traced("Class file 'one' contains valid SQL. Include in class list"));

    RepClassInfoO* found = nullptr;
    // Both look-ups ignore case: "GAMMA" finds 'gamma' and "TWO" finds two. Each hit is released
    // before found is used again.
    ASSERT_EQ(RepFindClassFromNiceName(&found, "GAMMA", classes), 0);
    EXPECT_STREQ(found->fileName, "three");
    ObjRelease(&found);
    ASSERT_EQ(RepFindClassFromRealName(&found, "TWO", classes), 0);
    EXPECT_STREQ(found->niceName, "Alpha");
    ObjRelease(&found);
    // Each look-up is given a name of the other kind, so a match on the wrong field would show.
    // Failed look-ups leave found null.
    EXPECT_EQ(RepFindClassFromNiceName(&found, "two", classes), 1);
    EXPECT_EQ(RepFindClassFromRealName(&found, "Alpha", classes), 1);
    EXPECT_EQ(found, nullptr);
    ObjRelease(&classes);
}

TEST_F(ReportsTest, ListingFailsWithoutAClassesDirectoryOrReportsDirectory) {
    ListO* classes = nullptr;
    EXPECT_EQ(RepGetAvailClasses(&classes), 1);
    EXPECT_TRUE(hvtest::Traced("Failed to scan classes directory."));
    // An existing but empty directory is a success with an empty list, unlike a missing one.
    std::filesystem::create_directories(home_.file("reports/classes"));
    ASSERT_EQ(RepGetAvailClasses(&classes), 0);
    EXPECT_EQ(classes->count, 0);
    ObjRelease(&classes);
    // Replaces the configuration with an empty section, so no reports directory is set; the
    // directory on disk is still there.
    home_.write("config/configure.cfg", "[Directories]\n");
    EXPECT_EQ(RepGetAvailClasses(&classes), 1);
    EXPECT_EQ(classes, nullptr);
}

TEST_F(ReportsTest, ClassFileNamesThatAreNotLeafNamesAreRefusedBeforeAnyFileIsOpened) {
    // A class statement outside the classes directory that a path could reach.
    writeReportsFile("outside", kStatement);
    writeReportsFile("classes/inside", kStatement);
    // The file behind "../outside" exists, so its refusal cannot come from a failed open. A
    // backslash counts as a separator too, and the empty name is refused as well.
    for (const char* name : {"../outside", "sub/inside", "..\\outside", ".", "..", ""}) {
        hvtest::TracedLines().clear();
        RepTableO* table = nullptr;
        EXPECT_EQ(RepGetClassFieldsRealName(&table, name), 1) << name;
        EXPECT_EQ(table, nullptr);
        EXPECT_TRUE(hvtest::TracedStartingWith("Refusing class file name")) << name;
        // This line would show that a class statement had been read and its table looked up, which
        // must not happen for a refused name.
        EXPECT_FALSE(hvtest::TracedContaining("Table 'Seeded' is NOT available locally")) << name;
    }
    // A leaf name is read, and fails here only because no provider has the table.
    RepTableO* table = nullptr;
    // The return code is 1 here as well, so the traces are what show that the file was read this
    // time.
    EXPECT_EQ(RepGetClassFieldsRealName(&table, "inside"), 1);
    EXPECT_TRUE(hvtest::Traced("Failed to get process for table 'Seeded'. Table not registered."));
    EXPECT_TRUE(hvtest::Traced("Failed to get fields for real name class 'inside'"));
    EXPECT_EQ(RepGetClassFields(&table, "no such class"), 1);
    EXPECT_TRUE(hvtest::Traced("Failed to load class with nice name 'no such class'"));
}

// Renders the last request's select list as "table.field#position" items, with "-" for a missing
// part. The op list must hold at least one request.
std::string selectOf(RepSqlOpListO* ops) {
    auto* request = static_cast<RepSqlTableRequestO*>(ops->requests->last->item);
    std::string out;
    for (ListNodeO* node = request->select->first; node != nullptr; node = node->next) {
        auto* item = static_cast<RepSqlSelectFieldO*>(node->item);
        out += std::string(out.empty() ? "" : " ") + (item->table != nullptr ? item->table : "-") + "." +
               (item->field != nullptr ? item->field : "-") + "#" + std::to_string(item->position);
    }
    return out;
}

// Wanted fields match without regard to case, so "size" keeps staged.SIZE together with its table.
// OWNER is selected last but wanted first, so it moves to position 1. ID was covered only by the
// dropped wildcard, so it is added without a table, as "-.ID#3".
TEST_F(ReportsTest, TheResultSelectListBecomesTheWantedFieldsInTheirOrder) {
    ListO* wanted = replang::FieldList(
        {{"OWNER", REP_TYPE_STRING}, {"size", REP_TYPE_INTEGER}, {"ID", REP_TYPE_INTEGER}});
    RepSqlOpListO* ops = nullptr;
    ASSERT_EQ(RepSQLTextToOpList(&ops, "SELECT Seeded.ID staged FROM Seeded\n"
                                       "SELECT staged.*, staged.SIZE, NAME, Owners.OWNER FROM staged, Owners "
                                       "WHERE staged.ID = Owners.ITEM"),
              REP_SQL_OK);
    ASSERT_EQ(RepTrimResultSelect(ops, wanted), 0);
    EXPECT_EQ(selectOf(ops), "Owners.OWNER#1 staged.SIZE#2 -.ID#3");
    EXPECT_TRUE(hvtest::Traced("Binning wildcard 'staged:*'"));
    EXPECT_TRUE(hvtest::Traced("Binning 'NAME' - user didn't want it"));
    EXPECT_TRUE(hvtest::Traced("Add 'ID' to select list - user wants it."));
    ObjRelease(&ops);
    // Without a result statement last the list stays as it is.
    ASSERT_EQ(RepSQLTextToOpList(&ops, "SELECT NAME FROM Seeded\nSELECT * other FROM result"), REP_SQL_OK);
    EXPECT_EQ(RepTrimResultSelect(ops, wanted), 1);
    EXPECT_EQ(selectOf(ops), "*.-#0");
    EXPECT_TRUE(hvtest::Traced("RepTrimResultSelect() - Could not find result table select op. Failing."));
    ObjRelease(&ops);
    ObjRelease(&wanted);
}

} // namespace
