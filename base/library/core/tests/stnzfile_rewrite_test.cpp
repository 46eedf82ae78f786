// Stanza file rewrites that change nothing else: a rewrite through one stanza (replace, add,
// remove, add a key) leaves every other stanza reading exactly as it did, once a file is in
// the written form its bytes outside the changed stanza stay as they were, and what is read,
// written back and read again is what was first read (escaped keywords, a NUL byte in a
// title, a key of one empty value, a last line without its line feed).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "coretest.h"
#include "hvtest.h"
#include "stnzrows.h"

namespace {

using namespace stnztest;

/* One stanza as a reader sees it: identity and keys in file order. */
struct StanzaRow {
    std::string category; /* "" for none */
    std::string title;
    std::vector<KeyRow> keys;
    bool operator==(const StanzaRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StanzaRow& s) {
    out << "[" << s.category << ":" << s.title << "]";
    for (const KeyRow& k : s.keys) {
        out << " " << k.keyword << "=";
        for (const auto& v : k.values)
            out << (v ? "'" + *v + "'" : "<absent>") << ",";
    }
    return out;
}

StanzaRow rowOf(const StnzT* s) {
    return {s->category ? s->category : "", s->title ? s->title : "", keysOf(s)};
}

/* Every stanza of the file, as a whole-file load gives them. */
std::vector<StanzaRow> readAll(const std::string& path) {
    std::vector<StanzaRow> out;
    ListO* list = nullptr;
    EXPECT_EQ(StnzLoadStanzaListFromFile(&list, path.c_str()), 1) << path;
    if (list == nullptr)
        return out;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        out.push_back(rowOf(ObjGetStanza(node->item)));
    ObjRelease(&list);
    return out;
}

std::vector<StanzaRow> without(std::vector<StanzaRow> rows, const std::string& title) {
    std::erase_if(rows, [&](const StanzaRow& r) { return r.title == title; });
    return rows;
}

class StnzRewrite : public hvtest::CoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        /* Templates and the open arguments' word are made once; leaks count from here. */
        StnzT* s = makeStanza(nullptr, "W", {{"k", {"v"}}});
        StnzReplaceStanzaInFile(s, home.file("warm.cfg").c_str());
        StnzRelease(&s);
        CoreTest::SetUp();
    }
    std::string path() const { return home.file("x.cfg"); }

    hvtest::TempHome home;
};

/* The changes the table applies: each goes through stanza B (or makes C). */
enum class Change { ReplaceB, RemoveB, AddC, AddKeyToB };

int32_t applyChange(Change change, const std::string& path) {
    switch (change) {
    case Change::ReplaceB: {
        StnzT* s = makeStanza(nullptr, "B", {{"b", {"new"}}});
        int32_t r = StnzReplaceStanzaInFile(s, path.c_str());
        StnzRelease(&s);
        return r;
    }
    case Change::RemoveB:
        return StnzRemoveStanzaFromFile(nullptr, "B", path.c_str());
    case Change::AddC: {
        StnzT* s = makeStanza(nullptr, "C", {{"c", {"1"}}});
        int32_t r = StnzAddStanzaToFile(s, path.c_str());
        StnzRelease(&s);
        return r;
    }
    case Change::AddKeyToB: {
        StnzKeyT* key = nullptr;
        StnzCreateKeyFromString(&key, "more", "yes");
        return StnzAddKeyToFile(path.c_str(), nullptr, "B", &key, 0);
    }
    }
    return 0;
}

TEST_F(StnzRewrite, OtherStanzasComeOutAsTheyWereRead) {
    struct Case {
        const char* name;
        std::string input;
        Change change;
        std::string expected; /* the whole file after the change */
    };
    const std::string nulTitle("[N\0ul]", 6);
    const std::vector<Case> cases = {
        {"escaped keywords are copied in the form they were read", "[A]\nKey!!x=1\nK!,y=2\n\n\n[B]\nb=1\n\n",
         Change::ReplaceB, "[A]\nKey!!x=1\nK!,y=2\n\n\n[B]\nb=new\n\n"},
        {"escaped keywords through a remove", "[A]\nKey!!x=1\n[B]\nb=1\n[D]\n! lead!!=2\n", Change::RemoveB,
         "[A]\nKey!!x=1\n[D]\n! lead!!=2\n"},
        {"a NUL byte in a title keeps the line and its keys", "[A]\na=1\n" + nulTitle + "\nn=1\n[B]\nb=1\n",
         Change::RemoveB, "[A]\na=1\n" + nulTitle + "\nn=1\n"},
        {"a NUL title line ahead of the replaced stanza", nulTitle + "\nn=1\n[B]\nb=1\n[A]\na=1\n",
         Change::ReplaceB, nulTitle + "\nn=1\n\n[A]\na=1\n\n\n[B]\nb=new\n\n"},
        {"keys of one empty value keep it", "[A]\nK=!\nL=x,!\nM=,x\n[B]\nb=1\n", Change::RemoveB,
         "[A]\nK=!\nL=x,!\nM=,x\n"},
        {"a key of one empty value in the stanza that is rewritten", "[A]\na=1\n\n\n[B]\nb=!\n\n",
         Change::AddKeyToB, "[A]\na=1\n\n\n[B]\nb=!\nmore=yes\n\n"},
        {"a written file keeps its bytes when a stanza is added", "[A]\nKey!!x=1\n\n[B]\nb=1\n\n",
         Change::AddC, "[A]\nKey!!x=1\n\n[B]\nb=1\n\n[C]\nc=1\n\n"},
        {"a last line without its line feed gets one before an added stanza", "[A]\na=1\n\n[B]\nb=1",
         Change::AddC, "[A]\na=1\n\n[B]\nb=1\n[C]\nc=1\n\n"},
        {"a last line without its line feed, replaced through another stanza", "[A]\na=1\n[B]\nb=1\n[D]\nd=1",
         Change::ReplaceB, "[A]\na=1\n\n[D]\nd=1\n\n\n[B]\nb=new\n\n"},
        /* The format has no comments: lines of neither kind, and empty lines, go; carriage
         * returns are not part of any line. What remains reads as before. */
        {"comments and blank lines are not lines of the file",
         "# note\n\n[A]\n\n; aside\n a = 1 \n[B]\nb=1\n", Change::RemoveB, "[A]\na= 1 \n"},
        {"carriage returns before line feeds", "[A]\r\na=1\r\n\r\n[B]\r\nb=1\r\n", Change::ReplaceB,
         "[A]\na=1\n\n\n[B]\nb=new\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::WriteFile(path(), c.input);
        const std::vector<StanzaRow> before = readAll(path());
        ASSERT_EQ(applyChange(c.change, path()), 1);
        const std::string once = hvtest::ReadFile(path());
        EXPECT_EQ(once, c.expected);
        EXPECT_EQ(without(without(readAll(path()), "B"), "C"), without(without(before, "B"), "C"))
            << "every other stanza reads as it did";

        /* A second change through the same stanza changes nothing outside it: nothing
         * grows, nothing moves. */
        if (c.change != Change::AddC) {
            ASSERT_EQ(applyChange(c.change, path()), 1);
            const std::string twice = hvtest::ReadFile(path());
            if (c.change == Change::AddKeyToB) {
                EXPECT_EQ(twice.substr(0, twice.find("[B]")), once.substr(0, once.find("[B]")));
            } else {
                EXPECT_EQ(twice, once);
            }
        }
    }
}

TEST_F(StnzRewrite, WhatIsReadAndWrittenBackReadsTheSame) {
    const std::optional<std::string> absent;
    /* Keywords and values at the edges of the escaping: each is written, read, written and
     * read again. */
    const StanzaRow written{"Cat",
                            "Edges",
                            {{"Key!x", {"1"}},
                             {"a,b", {"2"}},
                             {" lead", {"3"}},
                             {"trail ", {"4"}},
                             {"line\nfeed", {"5"}},
                             {"[Machine]", {"not a title"}},
                             {"[open", {"6"}},
                             {"one empty", {""}},
                             {"last empty", {"x", ""}},
                             {"last absent", {"x", absent}},
                             {"edges", {"  a, b!  ", "!", ","}},
                             {"none", {}}}};
    std::vector<KeyRow> keys = written.keys;
    StnzT* s = makeStanza("Cat", "Edges", keys);
    ASSERT_EQ(StnzReplaceStanzaInFile(s, path().c_str()), 1);
    StnzRelease(&s);
    const std::vector<StanzaRow> first = readAll(path());
    ASSERT_EQ(first.size(), 1u) << "no keyword made its line a title line:\n" << hvtest::ReadFile(path());
    EXPECT_EQ(first[0], written) << hvtest::ReadFile(path());

    /* Whole files that were not written by us: loaded, saved as a list, loaded again. */
    const std::vector<std::string> files = {
        "[A]\nKey!x=1\nKey!!y=2\n ! k! =3\nK=!\nL=x,!\n",
        std::string("[A]\na=1\n[ab\0cd]\nn=1\n[c:\0x]\nm=1\n", 31),
        "[A]\r\nname = value \r\nlist=a,!,b,\r\n[B]\nlast=no line feed",
        "top=1\n[A]\n# note\n\n a = 1 \n[A]\nsecond=1\n",
    };
    for (const std::string& text : files) {
        SCOPED_TRACE(text);
        hvtest::WriteFile(path(), text);
        const std::vector<StanzaRow> read = readAll(path());
        ListO* list = nullptr;
        ASSERT_EQ(StnzLoadStanzaListFromFile(&list, path().c_str()), 1);
        const std::string copy = home.file("copy.cfg");
        ASSERT_EQ(StnzSaveStanzaListToFile(list, copy.c_str()), 1);
        ObjRelease(&list);
        EXPECT_EQ(readAll(copy), read) << hvtest::ReadFile(copy);

        /* The same through a rewrite of another stanza, which copies the lines. */
        StnzT* other = makeStanza(nullptr, "Other", {{"o", {"1"}}});
        ASSERT_EQ(StnzReplaceStanzaInFile(other, path().c_str()), 1);
        StnzRelease(&other);
        EXPECT_EQ(without(readAll(path()), "Other"), read) << hvtest::ReadFile(path());
    }
}

TEST_F(StnzRewrite, ATitleCutByANulIsReadUpToTheNul) {
    using namespace std::string_literals;
    /* The brackets are found over the whole line; the title ends at the NUL, as a C caller
     * sees it. A title that is nothing before its NUL makes no title line, and a category
     * that is nothing before it is none, before and after any rewrite alike. */
    hvtest::WriteFile(path(), "[A]\na=1\n[ab \0cd]\nn=1\n[\0]\nz=1\n[\0:x]\nq=1\n"s);
    StnzKeyT* key = nullptr;
    ASSERT_EQ(StnzLoadKeyFromFile(&key, path().c_str(), nullptr, "ab", "n"), 1);
    StnzReleaseKey(&key);
    const std::vector<StanzaRow> expected = {
        {"", "A", {{"a", {"1"}}}}, {"", "ab", {{"n", {"1"}}, {"z", {"1"}}}}, {"", "x", {{"q", {"1"}}}}};
    EXPECT_EQ(readAll(path()), expected);
    StnzFileO* cursor = nullptr;
    ASSERT_EQ(StnzOpenFile(&cursor, path().c_str(), STNZ_FILE_MODE_READ), 1);
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_EQ(StnzFindNextStanza(cursor), 1);
    char* category = reinterpret_cast<char*>(1);
    char* title = nullptr;
    ASSERT_EQ(StnzCurrentTitle(&category, &title, cursor), 1);
    EXPECT_EQ(category, nullptr);
    EXPECT_STREQ(title, "x");
    MemFree(&title);
    StnzCloseFile(&cursor);

    ASSERT_EQ(StnzRemoveStanzaFromFile(nullptr, "A", path().c_str()), 1);
    EXPECT_EQ(hvtest::ReadFile(path()), "[ab \0cd]\nn=1\nz=1\n[\0:x]\nq=1\n"s);
}

TEST_F(StnzRewrite, ATitleWhoseCategoryANulEmptiesKeepsNoColonAfterASave) {
    using namespace std::string_literals;
    /* Read as a stanza of no category, "[\0s:t:u]" would be titled "t:u", and saved it would
     * read back as category "t" and title "u": such a line is no title, and its key stays with
     * the stanza before it, before and after a save alike. */
    hvtest::WriteFile(path(), "[A]\na=1\n[\0s:t:u]\nb=2\n[\0:x]\nq=1\n"s);
    const std::vector<StanzaRow> expected = {{"", "A", {{"a", {"1"}}, {"b", {"2"}}}},
                                             {"", "x", {{"q", {"1"}}}}};
    EXPECT_EQ(readAll(path()), expected);
    ListO* list = nullptr;
    ASSERT_EQ(StnzLoadStanzaListFromFile(&list, path().c_str()), 1);
    const std::string saved = path() + ".saved";
    ASSERT_EQ(StnzSaveStanzaListToFile(list, saved.c_str()), 1);
    ObjRelease(&list);
    EXPECT_EQ(readAll(saved), expected) << hvtest::ReadFile(saved);
}

} // namespace
