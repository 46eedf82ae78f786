// Stanza files: the text format as read and written (titles, keys, values, escaping), the
// cursor and its searches, loads, and the safe rewrites (remove, replace, add, save), checked
// byte for byte against the fixture files in data/stanza, lines far longer than any buffer,
// carriage returns, and a writer killed at random points.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/trace.h"
#include "hvtest.h"
#include "coretest.h"

namespace {

using Values = std::vector<std::optional<std::string>>;

// The path ends in a slash, so a fixture's file name can be appended to it directly.
const std::string kFixtures = std::string(HV_SOURCE_DIR) + "/base/library/core/tests/data/stanza/";

// One key as the tests compare it. In the values, nullopt stands for an absent value and "" for an
// empty one, so the two never compare equal; a key with no values at all has an empty vector.
struct KeyRow {
    std::string keyword;
    Values values;
};

// Builds a stanza through the library's own calls, one key per row. A nullopt is passed on as a
// null value, and a row with no values skips the inner loop and gives a key without any. The
// caller owns the result and has to release it with StnzRelease.
StnzT* makeStanza(const char* category, const char* title, const std::vector<KeyRow>& keys) {
    StnzT* s = nullptr;
    EXPECT_EQ(StnzCreate(&s, category, title, 1), 1);
    for (const KeyRow& row : keys) {
        StnzKeyT* key = nullptr;
        EXPECT_EQ(StnzCreateKey(&key, row.keyword.c_str(), 1), 1);
        for (const auto& value : row.values)
            EXPECT_EQ(StnzAddValueToKey(&key, value ? value->c_str() : nullptr), 1);
        EXPECT_EQ(StnzAddKeyToStanza(&s, &key), 1);
    }
    return s;
}

// Values are numbered from 1 up to and including the count, unlike the keys of a stanza, which
// keysOf takes from index 0. Everything is copied, so the rows may be compared after the key is
// released.
Values valuesOf(const StnzKeyT* key) {
    Values out;
    for (int32_t i = 1; i <= StnzKeyValueCount(key); i++) {
        const char* value = StnzKeyValue(key, i);
        out.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    return out;
}

std::vector<KeyRow> keysOf(const StnzT* s) {
    std::vector<KeyRow> out;
    for (int32_t i = 0; i < s->keyCount; i++)
        out.push_back({s->keys[i]->keyword, valuesOf(s->keys[i])});
    return out;
}

// Keywords are compared with their case, although searches in a file ignore the case of a to z. A
// test that compares rows therefore also checks that a keyword kept its spelling.
bool operator==(const KeyRow& a, const KeyRow& b) {
    return a.keyword == b.keyword && a.values == b.values;
}

// Copies a text the library handed out and frees it, so that a check can be one expression without
// a leak. A null pointer becomes "<null>", which keeps it apart from an empty text.
std::string take(char** text) {
    std::string out = *text ? *text : "<null>";
    MemFree(text);
    return out;
}

/* The stanza of every escaping and empty-value rule, as escape.cfg holds it. */
StnzT* escapeStanza() {
    // Each row aims at one rule: blanks at the ends, a comma and the escape character itself, a
    // line feed inside a value, an absent value in the middle ("x,,y") and at the end ("x,"), a
    // key without values, characters that need no escape within a value, and a value of nothing
    // but blanks. Each call makes a new stanza that the caller releases.
    return makeStanza("Cat", "Esc",
                      {{"Edges", {"  a, b!  "}},
                       {"Multi", {"line1\nline2"}},
                       {"Gaps", {"x", std::nullopt, "y"}},
                       {"Tail", {"x", std::nullopt}},
                       {"None", {}},
                       {"Specials", {"a=b[c]:d"}},
                       {"Blanks", {"   "}}});
}

// Every test works in a temporary home of its own, mostly on the one file x.cfg, so tests share no
// files and need no order among themselves.
class StnzFile : public hvtest::CoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        warmUp();
        // The base class's SetUp comes last because the leak count starts there. Run before
        // warmUp, it would count the templates and open arguments that stay allocated after first
        // use as leaks of the test.
        CoreTest::SetUp();
    }

    /* The first use of each kind registers its template, and every open keeps its open
     * arguments until the next one: leaks are counted from after one round of everything. */
    void warmUp() {
        const std::string path = home.file("warm.cfg");
        StnzT* s = makeStanza(nullptr, "W", {{"k", {"v"}}});
        // The replace also creates warm.cfg, which the load after it needs. The save takes no path
        // because the dynamic list carries the one it was loaded from.
        StnzReplaceStanzaInFile(s, path.c_str());
        StnzDynamicListO* dynamic = nullptr;
        StnzLoadDynamicStanzaListFromFile(&dynamic, path.c_str());
        StnzSaveDynamicStanzaListToFile(dynamic);
        ObjRelease(&dynamic);
        StnzRelease(&s);
    }

    std::string x() const { return home.file("x.cfg"); }
    /* x.cfg with the fixture's bytes, or no x.cfg for an empty name. */
    void useFixture(const std::string& name) {
        // The old file goes first, so a case with an empty name really starts without x.cfg and
        // not with what the case before it left.
        unlink(x().c_str());
        if (!name.empty())
            hvtest::WriteFile(x(), hvtest::ReadFile(kFixtures + name));
    }
    /* A copy of the fixture in the home: reading takes a lock, which leaves a ".lck" file. */
    std::string copyFixture(const std::string& name) const {
        const std::string path = home.file(name);
        hvtest::WriteFile(path, hvtest::ReadFile(kFixtures + name));
        return path;
    }
    /* cmp judges whether x.cfg holds exactly the fixture's bytes. */
    void expectFixture(const std::string& name) {
        hvtest::RunResult cmp = hvtest::RunProgram("/usr/bin/cmp", {x(), kFixtures + name});
        EXPECT_EQ(cmp.status, 0) << cmp.out << "x.cfg holds:\n"
                                 << hvtest::ReadFile(x()) << "--- expected " << name << ":\n"
                                 << hvtest::ReadFile(kFixtures + name);
        // access returns 0 for a file that exists, so a result other than 0 is what shows that the
        // temporary file is gone.
        EXPECT_NE(access((x() + ".new").c_str(), F_OK), 0) << "no .new file after the rewrite";
    }
    // Overwrites x.cfg with the content and opens a cursor on it, which the caller closes. A
    // failed open is reported here but does not stop the test, and the cursor is then null.
    StnzFileO* open(const std::string& content, int32_t mode = STNZ_FILE_MODE_READ) {
        hvtest::WriteFile(x(), content);
        StnzFileO* cursor = nullptr;
        EXPECT_EQ(StnzOpenFile(&cursor, x().c_str(), mode), 1);
        return cursor;
    }
    static std::string title(StnzFileO* cursor) {
        char* category = nullptr;
        char* titleText = nullptr;
        if (!StnzCurrentTitle(&category, &titleText, cursor))
            return "<none>";
        std::string cat = take(&category);
        return "[" + (cat == "<null>" ? "" : cat + ":") + take(&titleText) + "]";
    }
    static std::string argument(StnzFileO* cursor) {
        char* text = nullptr;
        return StnzCurrentArgument(&text, cursor) ? take(&text) : "<none>";
    }

    hvtest::TempHome home;
};

TEST_F(StnzFile, TitleLines) {
    struct Case {
        const char* line;
        // The quick test is looser than the parse: "[]" and "[x:]" pass it, yet StnzLineToTitle
        // refuses them because a title or category would be empty. A line that passes may
        // therefore still name no stanza.
        int32_t quick;        /* StnzLineIsTitle */
        const char* category; /* "-" no title line, null no category */
        const char* title;
    };
    // "[a:b:c]" is cut at its first colon, giving category "a" and title "b:c". "[]]" has the
    // title "]", so the first closing bracket does not end the title there, as that would leave
    // nothing. Blanks around category and title are dropped, and text behind the closing bracket
    // is ignored.
    const std::vector<Case> cases = {
        {"[Machine]", 1, nullptr, "Machine"},
        {" \t[ Start of Day : Router ]  whatever follows", 1, "Start of Day", "Router"},
        {"[a:b:c]", 1, "a", "b:c"},
        {"[x]=y", 1, nullptr, "x"},
        {"[Two words ]", 1, nullptr, "Two words"},
        {"[]]", 1, nullptr, "]"},
        {"[]", 1, "-", nullptr},
        {"[ ]", 1, "-", nullptr},
        {"[:x]", 1, "-", nullptr},
        {"[x:]", 1, "-", nullptr},
        {"[x: ]", 1, "-", nullptr},
        {"[x", 0, "-", nullptr},
        {"x[y]", 0, "-", nullptr},
        {"", 0, "-", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.line + "'");
        EXPECT_EQ(StnzLineIsTitle(c.line), c.quick);
        // The pointer starts as a value that is neither null nor a real address. That tells a
        // category set to null, meaning none, from an output the call never touched; it must not
        // be freed while it still holds this value.
        char* category = reinterpret_cast<char*>(1);
        char* titleText = nullptr;
        int32_t parsed = StnzLineToTitle(&category, &titleText, c.line);
        // A null category already means a title without one, so lines that are no title need the
        // separate mark "-".
        if (c.category != nullptr && std::string(c.category) == "-") {
            EXPECT_EQ(parsed, 0);
            EXPECT_EQ(category, reinterpret_cast<char*>(1)) << "outputs untouched";
            continue;
        }
        ASSERT_EQ(parsed, 1);
        if (c.category == nullptr)
            EXPECT_EQ(category, nullptr);
        else
            EXPECT_EQ(take(&category), c.category);
        EXPECT_EQ(take(&titleText), c.title);
    }
}

TEST_F(StnzFile, KeyLinesAndTheirValues) {
    struct Case {
        const char* line;
        int32_t quick;       /* StnzLineIsKey */
        const char* keyword; /* null: no key line */
        const char* argument;
        Values values;
    };
    const std::optional<std::string> absent;
    // The argument is split at commas that no "!" escapes, then each part loses its unescaped
    // blanks at the ends, and then the escapes are resolved. "! , !," splits into "! " and " !,":
    // the first keeps its escaped blank and gives " ", the second drops its plain blank and gives
    // ",". An empty part is an absent value, so "x," has two values, but an argument that is empty
    // or all blanks has none.
    const std::vector<Case> cases = {
        {"Name = a value , second", 1, "Name", " a value , second", {"a value", "second"}},
        {"Key=a=b", 1, "Key", "a=b", {"a=b"}},
        {"  k \t= ", 1, "k", " ", {}},
        {"a=", 1, "a", "", {}},
        {"a=x,", 1, "a", "x,", {"x", absent}},
        {"a=,x", 1, "a", ",x", {absent, "x"}},
        {"a=x,,y", 1, "a", "x,,y", {"x", absent, "y"}},
        {"a=,", 1, "a", ",", {absent, absent}},
        {"a=! ! a!, b!!! ! ", 1, "a", "! ! a!, b!!! ! ", {"  a, b!  "}},
        {"a=line1!nline2", 1, "a", "line1!nline2", {"line1\nline2"}},
        {"a=!x!y!", 1, "a", "!x!y!", {"xy"}},
        {"a=\t!\t", 1, "a", "\t!\t", {"\t"}},
        {"a=! , !,", 1, "a", "! , !,", {" ", ","}},
        {"=x", 0, nullptr, nullptr, {}},
        {"[x=y", 0, nullptr, nullptr, {}},
        {"no equals", 0, nullptr, nullptr, {}},
        {"   ", 0, nullptr, nullptr, {}},
    };
    // Refused lines are also checked by the message they trace, so the level is raised before the
    // first of them is parsed.
    TraceSetLevelInternal(TRACE_LIBVERBOSE);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.line + "'");
        // For key lines the quick test and the full parse agree in every row, unlike for titles:
        // the rows without a keyword are exactly those expected to give 0.
        EXPECT_EQ(StnzLineIsKey(c.line), c.quick);
        char* keyword = nullptr;
        char* argumentText = nullptr;
        StnzKeyT* key = nullptr;
        if (c.keyword == nullptr) {
            EXPECT_EQ(StnzLineToKeywordAndArgument(&keyword, &argumentText, c.line), 0);
            EXPECT_EQ(StnzLineToKey(&key, c.line), 0);
            EXPECT_TRUE(hvtest::Traced(std::string("Failed to split key line ") + c.line));
            continue;
        }
        ASSERT_EQ(StnzLineToKeywordAndArgument(&keyword, &argumentText, c.line), 1);
        EXPECT_EQ(take(&keyword), c.keyword);
        EXPECT_EQ(take(&argumentText), c.argument);
        ASSERT_EQ(StnzLineToKey(&key, c.line), 1);
        EXPECT_STREQ(key->keyword, c.keyword);
        EXPECT_EQ(valuesOf(key), c.values);
        StnzReleaseKey(&key);
    }
}

TEST_F(StnzFile, EscapingRoundTrips) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // Only blanks at the ends are escaped, so "in side" stays as it is. In "  a, b!  " the two
    // leading blanks become "! ! ", the comma "!,", the exclamation mark "!!" and the two trailing
    // blanks "! ! ", while the blank before the "b" stays plain. "=", brackets and colons have no
    // meaning inside a value and pass unchanged.
    const std::vector<Case> cases = {
        {"  a, b!  ", "! ! a!, b!!! ! "}, {"a\nb", "a!nb"}, {"   ", "! ! ! "}, {"\tx\t", "!\tx!\t"},
        {"in side", "in side"},           {"=[]:", "=[]:"}, {"!!", "!!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        char* escaped = nullptr;
        ASSERT_EQ(StnzEscapeText(&escaped, c.text), 1);
        std::string written = take(&escaped);
        EXPECT_EQ(written, c.escaped);
        StnzKeyT* key = nullptr;
        // The escaped text is read as a whole argument and must give exactly one value. A comma
        // left unescaped would show up here as a second value, and a plain blank at an end would
        // be lost.
        ASSERT_EQ(StnzAddValues(&key, "k", written.c_str()), 1);
        EXPECT_EQ(valuesOf(key), Values{c.text}) << "reads back unchanged";
        StnzReleaseKey(&key);
    }
    char* escaped = reinterpret_cast<char*>(1);
    EXPECT_EQ(StnzEscapeText(&escaped, nullptr), 1);
    EXPECT_EQ(escaped, nullptr) << "an absent text is written as nothing";
}

TEST_F(StnzFile, RewritesMatchTheFixturesByteForByte) {
    // The lambdas below capture this pointer by reference and read it only when a case runs. It is
    // therefore enough to set it before the loop, but the string it points into has to live until
    // the loop is done.
    const char* path = nullptr;
    struct Case {
        const char* name;
        const char* input; /* fixture copied to x.cfg; empty: no file */
        std::function<int32_t()> change;
        int32_t result;
        const char* expected;
    };
    // Takes the stanza over and releases it whatever the result, so that a case can build its
    // stanza inside the call.
    auto replace = [&](StnzT* stanza) {
        int32_t result = StnzReplaceStanzaInFile(stanza, path);
        StnzRelease(&stanza);
        return result;
    };
    auto add = [&](StnzT* stanza) {
        int32_t result = StnzAddStanzaToFile(stanza, path);
        StnzRelease(&stanza);
        return result;
    };
    const std::vector<Case> cases = {
        {"remove drops the stanza, its duplicate and every other line", "mixed.cfg",
         [&] { return StnzRemoveStanzaFromFile(nullptr, "MACHINE", path); }, 1, "mixed-remove-machine.cfg"},
        {"remove of a missing stanza still rewrites", "mixed.cfg",
         [&] { return StnzRemoveStanzaFromFile("", "Nothing", path); }, 1, "mixed-remove-missing.cfg"},
        {"replace drops duplicates and moves the stanza to the end", "mixed.cfg",
         [&] {
             return replace(makeStanza(nullptr, "Machine", {{"Name", {"host2"}}}));
         },
         1, "mixed-replace-machine.cfg"},
        {"replace of the first stanza moves it to the end", "order.cfg",
         [&] {
             return replace(makeStanza("", "First", {{"a", {"1"}}, {"added", {"yes"}}}));
         },
         1, "order-replace-first.cfg"},
        {"add key to a missing stanza makes it at the end", "order.cfg",
         [&] {
             StnzKeyT* key = nullptr;
             StnzCreateKeyFromInteger(&key, "d", 4);
             int32_t result = StnzAddKeyToFile(path, nullptr, "Fourth", &key, 0);
             EXPECT_EQ(key, nullptr) << "the stanza took the key over";
             return result;
         },
         1, "order-add-key-new-stanza.cfg"},
        {"add key with replace", "order-replace-first.cfg",
         [&] {
             // The input is the result of the earlier case that replaced [First], so the stanza
             // already holds added=yes. The last argument is 1 here and 0 in the case above, and
             // the stanza is named "first" to show that it is found whatever its case.
             StnzKeyT* key = nullptr;
             StnzCreateKeyFromString(&key, "added", "yes");
             return StnzAddKeyToFile(path, "", "first", &key, 1);
         },
         1, "order-replace-first-lower.cfg"},
        {"escaping and empty values into a missing file", "", [&] { return replace(escapeStanza()); }, 1,
         "escape.cfg"},
        {"adding a stanza that exists writes nothing", "order.cfg",
         [&] {
             // "SECOND" counts as the stanza already in the file although the case differs. The
             // call returns 0 and the file has to match its own input fixture byte for byte.
             return add(makeStanza(nullptr, "SECOND", {{"z", {"9"}}}));
         },
         0, "order.cfg"},
        {"adding to a missing file creates it", "", [&] { return add(escapeStanza()); }, 1, "escape.cfg"},
        {"saving a list replaces the whole content", "mixed.cfg",
         [&] {
             // Both items are pushed by address and only the list is released afterwards. The
             // integer item must not keep the save from succeeding or leave a trace in the file.
             ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
             ObjStanzaO* item = ObjStanzaNew(escapeStanza());
             ObjIntegerO* other = ObjIntegerNew(3); /* items of other kinds are skipped */
             ListPushLastItem(list, &item);
             ListPushLastItem(list, &other);
             int32_t result = StnzSaveStanzaListToFile(list, path);
             ObjRelease(&list);
             return result;
         },
         1, "escape.cfg"},
    };
    const std::string target = x();
    path = target.c_str();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFixture(c.input);
        EXPECT_EQ(c.change(), c.result);
        expectFixture(c.expected);
        EXPECT_EQ(access((target + ".lck").c_str(), F_OK), 0) << "the lock file stays";
    }

    /* What escape.cfg holds reads back as the stanza that was written. */
    StnzT* loaded = nullptr;
    // The search uses another case than the file, and a stanza loaded by name carries the title as
    // the caller wrote it. So only the keys are compared with those of a fresh escapeStanza.
    ASSERT_EQ(StnzLoadStanzaFromFile(&loaded, copyFixture("escape.cfg").c_str(), "CAT", "esc"), 1);
    StnzT* expected = escapeStanza();
    EXPECT_EQ(keysOf(loaded), keysOf(expected));
    StnzRelease(&loaded);
    StnzRelease(&expected);
}

TEST_F(StnzFile, LongLinesSurviveARewriteOfAnotherStanza) {
    /* Lines far longer than a 4096-byte line buffer. */
    for (size_t length : {5000u, 200000u}) {
        SCOPED_TRACE(length);
        // Every tenth character is a comma, so the line is long both as a line and as a list. 5000
        // characters hold 500 commas and give 501 values; the last character is a comma too, which
        // makes the last value absent.
        std::string big;
        for (size_t i = 0; big.size() < length; i++)
            big += (i % 10 == 9) ? ',' : char('a' + i % 26);
        const std::string bigLine = "Big=" + big;
        hvtest::WriteFile(x(), "[A]\nk=1\n[B]\n" + bigLine + "\nafter=1\n[C]\nc=3\n");

        StnzT* a = makeStanza(nullptr, "A", {{"k", {"2"}}});
        ASSERT_EQ(StnzReplaceStanzaInFile(a, x().c_str()), 1);
        StnzRelease(&a);
        // The copied stanzas keep their order with one empty line between them. The replaced [A]
        // moves from the front to the end, with two empty lines ahead of it and one after it.
        EXPECT_EQ(hvtest::ReadFile(x()), "[B]\n" + bigLine + "\nafter=1\n\n[C]\nc=3\n\n\n[A]\nk=2\n\n");

        StnzKeyT* key = nullptr;
        ASSERT_EQ(StnzLoadKeyFromFile(&key, x().c_str(), nullptr, "B", "big"), 1);
        EXPECT_STREQ(key->keyword, "big") << "the key takes the keyword as the caller wrote it";
        std::string joined;
        // Puts the commas back between the values and writes an absent value as nothing. The
        // absent last value thus restores the comma at the end, and the result must equal the text
        // that was written.
        for (int32_t i = 1; i <= key->valueCount; i++)
            joined += std::string(i > 1 ? "," : "") + (StnzKeyValue(key, i) ? StnzKeyValue(key, i) : "");
        EXPECT_EQ(joined, big);
        StnzReleaseKey(&key);
        ASSERT_EQ(StnzLoadKeyFromFile(&key, x().c_str(), nullptr, "B", "after"), 1)
            << "the next line reads normally";
        StnzReleaseKey(&key);
    }
}

TEST_F(StnzFile, CarriageReturnsReadLikeLineFeeds) {
    std::vector<std::string> saved;
    for (const char* name : {"crlf.cfg", "crlf-as-lf.cfg"}) {
        const std::string path = copyFixture(name);
        ListO* list = nullptr;
        ASSERT_EQ(StnzLoadStanzaListFromFile(&list, path.c_str()), 1) << name;
        EXPECT_EQ(list->count, 1);
        ASSERT_EQ(StnzSaveStanzaListToFile(list, x().c_str()), 1);
        saved.push_back(hvtest::ReadFile(x()));
        ObjRelease(&list);

        StnzFileO* cursor = nullptr;
        ASSERT_EQ(StnzOpenFile(&cursor, path.c_str(), STNZ_FILE_MODE_READ), 1);
        ASSERT_EQ(StnzFindKeyword(cursor, "name"), 1);
        // The cursor returns the argument with the blank after the "=", but no carriage return at
        // its end. The saved file holds the parsed value without that blank, hence "name=value" in
        // the last check.
        EXPECT_EQ(argument(cursor), " value") << name;
        StnzCloseFile(&cursor);
    }
    EXPECT_EQ(saved[0], saved[1]);
    EXPECT_EQ(saved[0], "[Dos]\nname=value\nlist=a,b\n\n");
}

TEST_F(StnzFile, SearchesAndTheCursor) {
    // The steps below share this one cursor, and each starts where the last successful one left
    // it, so their order matters. The two [A] stanzas tell a search by name from a walk, and
    // "Top=0" stands ahead of any title.
    StnzFileO* cursor =
        open("Top=0\n[A]\nk=1\n[B]\nx=1\ny=2\n[A]\nk=second\n[Cat:C]\nId=7\n[Empty]\n[S]\n=bad\nok=1\n"
             "no equals\n");
    EXPECT_EQ(StnzFileOpenMode(cursor), STNZ_FILE_MODE_READ);
    EXPECT_EQ(title(cursor), "<none>") << "a new cursor stands on no stanza";

    ASSERT_EQ(StnzFindStanza(cursor, nullptr, "a"), 1);
    EXPECT_EQ(title(cursor), "[a]") << "found by name: as the caller wrote it";
    ASSERT_EQ(StnzFindKeywordInStanza(cursor, "K"), 1);
    EXPECT_EQ(argument(cursor), "1");
    char* keyword = nullptr;
    ASSERT_EQ(StnzCurrentKeyword(&keyword, cursor), 1);
    EXPECT_EQ(take(&keyword), "K");
    // A search within a stanza stops at the next title line and, having failed, does not move the
    // cursor. That is why the walk after it still arrives at [B].
    EXPECT_EQ(StnzFindKeywordInStanza(cursor, "x"), 0) << "x belongs to the next stanza";

    ASSERT_EQ(StnzFindNextStanza(cursor), 1);
    EXPECT_EQ(title(cursor), "[B]") << "found by walking: as written in the file";
    EXPECT_EQ(argument(cursor), "<none>") << "the current key is forgotten";
    ASSERT_EQ(StnzFindNextKeyword(cursor), 1);
    ASSERT_EQ(StnzFindNextKeyword(cursor), 1);
    EXPECT_EQ(argument(cursor), "2");
    EXPECT_EQ(StnzFindNextKeyword(cursor), 0) << "a title line comes first";
    // After this failed search the cursor is still in [B], so the next stanza is the second [A]
    // and not the first one of the file.
    EXPECT_EQ(StnzFindStanza(cursor, nullptr, "Missing"), 0);
    ASSERT_EQ(StnzFindNextStanza(cursor), 1) << "failed searches left the position alone";
    EXPECT_EQ(title(cursor), "[A]");

    /* On the second [A]: finding [A] again seeks back to it instead of rescanning. */
    ASSERT_EQ(StnzFindStanza(cursor, nullptr, "A"), 1);
    ASSERT_EQ(StnzFindKeywordInStanza(cursor, "k"), 1);
    EXPECT_EQ(argument(cursor), "second");
    StnzKeyT* key = nullptr;
    ASSERT_EQ(StnzLoadCurrentKey(&key, cursor), 1);
    EXPECT_EQ(valuesOf(key), Values{"second"});
    StnzReleaseKey(&key);

    // Unlike StnzFindKeywordInStanza, this search passes title lines. It runs on from the second
    // [A] into the next stanza, and the current stanza moves along with it.
    ASSERT_EQ(StnzFindKeyword(cursor, "ID"), 1);
    EXPECT_EQ(title(cursor), "[Cat:C]") << "the stanza the key stands in";
    EXPECT_EQ(argument(cursor), "7");

    ASSERT_EQ(StnzFindStanza(cursor, "", "empty"), 1);
    StnzT* stanza = nullptr;
    ASSERT_EQ(StnzLoadCurrentStanza(&stanza, cursor), 1);
    EXPECT_EQ(stanza->keyCount, 0);
    EXPECT_STREQ(stanza->category, "") << "the category as the caller wrote it";
    StnzRelease(&stanza);
    ASSERT_EQ(StnzFindNextStanza(cursor), 1);
    ASSERT_EQ(StnzLoadCurrentStanza(&stanza, cursor), 1);
    // In [S] the line "=bad" has no keyword and "no equals" has no "=", so both are passed over
    // without making the load fail.
    EXPECT_EQ(keysOf(stanza), (std::vector<KeyRow>{{"ok", {"1"}}})) << "only lines that parse are keys";
    StnzRelease(&stanza);

    ASSERT_EQ(StnzRewindFile(cursor), 1);
    EXPECT_EQ(title(cursor), "<none>");
    ASSERT_EQ(StnzFindKeyword(cursor, "top"), 1);
    EXPECT_EQ(title(cursor), "<none>") << "a key before the first title belongs to no stanza";
    EXPECT_EQ(StnzFindKeyword(cursor, "nowhere"), 0);
    // The failed search for "nowhere" went through the whole file, yet the cursor still stands at
    // "Top=0". The next stanza is therefore the first [A].
    ASSERT_EQ(StnzFindNextStanza(cursor), 1);
    EXPECT_EQ(title(cursor), "[A]");
    StnzT* refused = escapeStanza();
    EXPECT_EQ(StnzFileWriteStanza(cursor, refused), 0) << "no writes in read mode";
    StnzRelease(&refused);
    EXPECT_EQ(StnzCloseFile(&cursor), 1);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(StnzFileOpenMode(nullptr), -1);
}

TEST_F(StnzFile, LoadsOfWholeFiles) {
    hvtest::WriteFile(x(), "[Machine]\nName=one\n[Other]\n[MACHINE]\nName=two\n");
    StnzT* stanza = nullptr;
    ASSERT_EQ(StnzLoadStanzaFromFile(&stanza, x().c_str(), nullptr, "machine"), 1);
    EXPECT_EQ(keysOf(stanza), (std::vector<KeyRow>{{"Name", {"one"}}})) << "the first of two";
    EXPECT_STREQ(stanza->title, "machine");
    StnzRelease(&stanza);
    EXPECT_EQ(StnzLoadStanzaFromFile(&stanza, x().c_str(), "Cat", "Machine"), 0);

    StnzDynamicListO* dynamic = nullptr;
    ASSERT_EQ(StnzLoadDynamicStanzaListFromFile(&dynamic, x().c_str()), 1);
    EXPECT_STREQ(dynamic->path, x().c_str());
    ASSERT_EQ(dynamic->list->count, 3);
    EXPECT_STREQ(ObjGetStanza(dynamic->list->last->item)->title, "MACHINE") << "as written in the file";
    // Takes out the first [Machine], so the save must leave only the other two stanzas. [Other]
    // has no keys and is written as its title and an empty line.
    ListRemoveFirstItem(dynamic->list);
    ASSERT_EQ(StnzSaveDynamicStanzaListToFile(dynamic), 1);
    EXPECT_EQ(hvtest::ReadFile(x()), "[Other]\n\n[MACHINE]\nName=two\n\n");
    ObjRelease(&dynamic);
    EXPECT_EQ(StnzSaveDynamicStanzaListToFile(nullptr), 0);

    hvtest::WriteFile(x(), "");
    ListO* list = nullptr;
    ASSERT_EQ(StnzLoadStanzaListFromFile(&list, x().c_str()), 1);
    EXPECT_EQ(list->count, 0) << "an empty file gives an empty list";
    ObjRelease(&list);
    // A missing file is a failure, whereas the empty file above loads with success as a list of no
    // items. Callers can tell the two apart by the result.
    EXPECT_EQ(StnzLoadStanzaListFromFile(&list, home.file("missing.cfg").c_str()), 0);
    StnzFileO* cursor = nullptr;
    EXPECT_EQ(StnzOpenFile(&cursor, home.file("missing.cfg").c_str(), STNZ_FILE_MODE_READ), 0);
    EXPECT_EQ(cursor, nullptr);

    /* Only a to z are folded: a byte above 127 matches only itself. */
    hvtest::WriteFile(x(), "[\xc3\x84hnlich]\nk=1\n");
    // The two names differ in the second byte of their first letter, 0x84 against 0xA4, which are
    // its capital and small forms in UTF-8. The search that repeats the file's bytes succeeds
    // although "hnlich" is written in capitals.
    EXPECT_EQ(StnzLoadStanzaFromFile(&stanza, x().c_str(), nullptr, "\xc3\xa4HNLICH"), 0);
    ASSERT_EQ(StnzLoadStanzaFromFile(&stanza, x().c_str(), nullptr, "\xc3\x84HNLICH"), 1);
    StnzRelease(&stanza);
}

TEST_F(StnzFile, WritesByMode) {
    StnzT* stanza = makeStanza(nullptr, "New", {{"k", {"v"}}});
    const std::string appended = home.file("appended.cfg");
    StnzFileO* cursor = nullptr;
    ASSERT_EQ(StnzOpenFile(&cursor, appended.c_str(), STNZ_FILE_MODE_APPEND), 1) << "created when missing";
    // Appending does not look for a stanza of the same name: the two writes leave [New] in the
    // file twice. Both calls do the same in this mode.
    EXPECT_EQ(StnzFileAppendStanza(cursor, stanza), 1);
    EXPECT_EQ(StnzFileWriteStanza(cursor, stanza), 1);
    EXPECT_EQ(StnzFileRemoveStanza(cursor, nullptr, "New"), 0) << "rewrites need update mode";
    EXPECT_EQ(StnzCloseFile(&cursor), 1);
    EXPECT_EQ(hvtest::ReadFile(appended), "[New]\nk=v\n\n[New]\nk=v\n\n");

    cursor = open("[A]\na=1\n[B]\nb=1\n", STNZ_FILE_MODE_UPDATE);
    EXPECT_EQ(StnzFileAppendStanza(cursor, stanza), 0) << "append mode only";
    EXPECT_EQ(StnzFileWriteStanza(cursor, stanza), 0) << "no output outside a rewrite";
    ASSERT_EQ(StnzFindStanza(cursor, nullptr, "B"), 1);
    ASSERT_EQ(StnzFileRemoveStanza(cursor, nullptr, "A"), 1);
    EXPECT_EQ(title(cursor), "<none>") << "a committed rewrite leaves the cursor on no stanza";
    ASSERT_EQ(StnzFindNextStanza(cursor), 1) << "at the start of the new content";
    EXPECT_EQ(title(cursor), "[B]");
    // A second rewrite through the same cursor works on the result of the first. [B] is copied and
    // [New], which the file did not have, is added at the end.
    ASSERT_EQ(StnzFileReplaceStanza(cursor, stanza), 1);
    ASSERT_EQ(StnzFindStanza(cursor, nullptr, "new"), 1) << "later searches see the new content";
    EXPECT_EQ(StnzCloseFile(&cursor), 1);
    EXPECT_EQ(hvtest::ReadFile(x()), "[B]\nb=1\n\n\n[New]\nk=v\n\n");
    StnzRelease(&stanza);

    TraceSetLevelInternal(TRACE_LIBVERBOSE);
    // Each refused call returns 0 and traces its reason: no stanza, an empty path, a directory
    // that does not exist. The texts have to follow the library's wording.
    EXPECT_EQ(StnzAddStanzaToFile(nullptr, x().c_str()), 0);
    EXPECT_TRUE(hvtest::Traced("Attemped to add NULL stanza to file '" + x() + "'"));
    EXPECT_EQ(StnzReplaceStanzaInFile(nullptr, x().c_str()), 0);
    EXPECT_TRUE(hvtest::Traced("Attemped to replace NULL stanza to file '" + x() + "'"));
    stanza = makeStanza(nullptr, "T", {});
    EXPECT_EQ(StnzAddStanzaToFile(stanza, ""), 0);
    EXPECT_TRUE(hvtest::Traced("Attemped to add stanza to NULL file"));
    EXPECT_EQ(StnzReplaceStanzaInFile(stanza, home.file("no/such/dir/x.cfg").c_str()), 0);
    EXPECT_TRUE(hvtest::Traced("Failed to open '" + home.file("no/such/dir/x.cfg") + "' for update"));
    StnzRelease(&stanza);
}

TEST_F(StnzFile, AReaderWaitsForAnUpdaterInAnotherProcess) {
    hvtest::WriteFile(x(), "[S]\nv=old\n");
    /* A python3 updater holds the exclusive lock, then renames new content over the file. */
    const char* script = "import fcntl, os, sys, time\n"
                         "path = sys.argv[1]\n"
                         "lock = open(path + '.lck', 'a')\n"
                         "fcntl.lockf(lock, fcntl.LOCK_EX)\n"
                         "print('locked', flush=True)\n"
                         "time.sleep(0.3)\n"
                         "with open(path + '.tmp', 'w') as new:\n"
                         "    new.write('[S]\\nv=new\\n')\n"
                         "os.rename(path + '.tmp', path)\n"
                         "lock.close()\n";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        execlp("python3", "python3", "-c", script, x().c_str(), (char*)nullptr);
        // Reached only if python3 cannot be started. _exit ends the child without running the test
        // program's own cleanup a second time; the parent then reads no "locked" and fails below.
        _exit(127);
    }
    // With its own write end still open, the parent would never see the end of the pipe, and the
    // read loop would hang if the child died before printing.
    close(pipeFds[1]);
    /* The whole line is read and the pipe kept open until the updater has ended, so that it
       can never die of a broken pipe before it renames. */
    std::string said;
    char c = 0;
    while (said.size() < 16 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
        said += c;
    ASSERT_EQ(said, "locked");

    StnzKeyT* key = nullptr;
    // The load begins while the updater sleeps with the lock held and the old content still in
    // place. A reader that did not wait would return "old".
    ASSERT_EQ(StnzLoadKeyFromFile(&key, x().c_str(), nullptr, "S", "v"), 1);
    EXPECT_EQ(valuesOf(key), Values{"new"}) << "the read waited for the lock and saw only the renamed file";
    StnzReleaseKey(&key);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(pipeFds[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(StnzFile, AKilledWriterLeavesTheOldOrTheNewFile) {
    /* Each version is one whole stanza file; a writer alternates between them. */
    auto version = [](int n) {
        // The version number is in all 300 values, so a file cut short or mixed from both versions
        // equals neither of the two texts.
        std::vector<KeyRow> keys;
        for (int k = 0; k < 300; k++)
            keys.push_back({"key" + std::to_string(k),
                            {"version " + std::to_string(n) + " value " + std::to_string(k)}});
        return makeStanza(nullptr, "S", keys);
    };
    StnzT* versions[2] = {version(0), version(1)};
    std::string texts[2];
    for (int n = 0; n < 2; n++) {
        ASSERT_EQ(StnzReplaceStanzaInFile(versions[n], x().c_str()), 1);
        texts[n] = hvtest::ReadFile(x());
    }
    /* Kill points spread over about three rewrites, however fast this machine rewrites. */
    auto start = std::chrono::steady_clock::now();
    // The average of six rewrites, in microseconds, sets the scale of the delays. The last round
    // has n = 5 and writes version 1, so that is what the file holds when the first child starts.
    for (int n = 0; n < 6; n++)
        StnzReplaceStanzaInFile(versions[n & 1], x().c_str());
    const long rewrite =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count() /
        6;
    std::mt19937 random(12345);
    int seen[2] = {0, 0};
    for (int round = 0; round < 200; round++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child alternates between versions 0 and 1 and never leaves this loop; only the
            // kill ends it, so it cannot run on into the rest of the test.
            for (int n = 0;; n ^= 1)
                StnzReplaceStanzaInFile(versions[n], x().c_str());
        }
        // With a rewrite of 400 microseconds the delay is anything from 0 to 1200. The added 1
        // also keeps the divisor above zero should the average round down to 0.
        usleep(random() % (3 * rewrite + 1));
        kill(child, SIGKILL);
        int status = 0;
        // The child is waited for before the file is read, so no writer is still at work when the
        // content is compared.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string now = hvtest::ReadFile(x());
        ASSERT_TRUE(now == texts[0] || now == texts[1])
            << "round " << round << ": a torn file of " << now.size() << " bytes";
        // The comparison serves as the index: false counts for version 0, true for version 1. The
        // assertion before it has ruled out any third content.
        seen[now == texts[1]]++;
    }
    // If only one version ever turned up, the kills would all have fallen into the same part of
    // the work and the rounds would prove little, so both counts must be above zero.
    EXPECT_GT(seen[0], 0) << "the kills fell at different points of the writer's work";
    EXPECT_GT(seen[1], 0);
    StnzRelease(&versions[0]);
    StnzRelease(&versions[1]);
}

} // namespace
