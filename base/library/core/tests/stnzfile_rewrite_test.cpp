// Stanza file rewrites that change nothing else: a rewrite through one stanza (replace, add,
// remove, add a key) leaves every other stanza reading exactly as it did, once a file is in
// the written form its bytes outside the changed stanza stay as they were, and what is read,
// written back and read again is what was first read (escaped keywords, a NUL byte in a
// title, a key of one empty value, a last line without its line feed).
#include <gtest/gtest.h>

#include <algorithm>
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
#include "core/stnzlist.h"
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
    /* Title lines that a NUL leaves without a name, each with a key of its own. */
    const std::string nameless("[\0]\nz=1\n[\0s:t:u]\nu=1\n[x: \0y]\nw=1\n", 33);
    const std::vector<Case> cases = {
        {"escaped keywords are copied in the form they were read", "[A]\nKey!!x=1\nK!,y=2\n\n\n[B]\nb=1\n\n",
         Change::ReplaceB, "[A]\nKey!!x=1\nK!,y=2\n\n\n[B]\nb=new\n\n"},
        {"escaped keywords through a remove", "[A]\nKey!!x=1\n[B]\nb=1\n[D]\n! lead!!=2\n", Change::RemoveB,
         "[A]\nKey!!x=1\n[D]\n! lead!!=2\n"},
        {"a NUL byte in a title keeps the line and its keys", "[A]\na=1\n" + nulTitle + "\nn=1\n[B]\nb=1\n",
         Change::RemoveB, "[A]\na=1\n" + nulTitle + "\nn=1\n"},
        {"a NUL title line ahead of the replaced stanza", nulTitle + "\nn=1\n[B]\nb=1\n[A]\na=1\n",
         Change::ReplaceB, nulTitle + "\nn=1\n\n[A]\na=1\n\n\n[B]\nb=new\n\n"},
        {"stanzas a NUL leaves nameless stay after the removed stanza", "[A]\na=1\n[B]\nb=1\n" + nameless,
         Change::RemoveB, "[A]\na=1\n" + nameless},
        {"stanzas a NUL leaves nameless keep their keys when the stanza before them moves",
         "[A]\na=1\n[B]\nb=1\n" + nameless, Change::AddKeyToB,
         "[A]\na=1\n\n" + nameless.substr(0, 8) + "\n" + nameless.substr(8, 13) + "\n" + nameless.substr(21) +
             "\n\n[B]\nb=1\nmore=yes\n\n"},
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
     * sees it. A title that is nothing before its NUL still ends the stanza before it (its key
     * belongs to no stanza), and a category that is nothing before it is none, before and
     * after any rewrite alike. */
    hvtest::WriteFile(path(), "[A]\na=1\n[ab \0cd]\nn=1\n[\0]\nz=1\n[\0:x]\nq=1\n"s);
    StnzKeyT* key = nullptr;
    ASSERT_EQ(StnzLoadKeyFromFile(&key, path().c_str(), nullptr, "ab", "n"), 1);
    StnzReleaseKey(&key);
    EXPECT_EQ(StnzLoadKeyFromFile(&key, path().c_str(), nullptr, "ab", "z"), 0);
    const std::vector<StanzaRow> expected = {
        {"", "A", {{"a", {"1"}}}}, {"", "ab", {{"n", {"1"}}}}, {"", "x", {{"q", {"1"}}}}};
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
    EXPECT_EQ(hvtest::ReadFile(path()), "[ab \0cd]\nn=1\n[\0]\nz=1\n[\0:x]\nq=1\n"s);
}

TEST_F(StnzRewrite, ATitleWhoseCategoryANulEmptiesKeepsNoColonAfterASave) {
    using namespace std::string_literals;
    /* Read as a stanza of no category, "[\0s:t:u]" would be titled "t:u", and saved it would
     * read back as category "t" and title "u": such a line names no stanza, yet it ends the one
     * before it, so its key is nobody's, before and after a save alike. */
    hvtest::WriteFile(path(), "[A]\na=1\n[\0s:t:u]\nb=2\n[\0:x]\nq=1\n"s);
    const std::vector<StanzaRow> expected = {{"", "A", {{"a", {"1"}}}}, {"", "x", {{"q", {"1"}}}}};
    EXPECT_EQ(readAll(path()), expected);
    ListO* list = nullptr;
    ASSERT_EQ(StnzLoadStanzaListFromFile(&list, path().c_str()), 1);
    const std::string saved = path() + ".saved";
    ASSERT_EQ(StnzSaveStanzaListToFile(list, saved.c_str()), 1);
    ObjRelease(&list);
    EXPECT_EQ(readAll(saved), expected) << hvtest::ReadFile(saved);
}

/* A file of many stanzas whose titles, keywords and values are drawn from the bytes the
 * format treats specially (NUL, "!", ",", "=", ":", brackets, blanks, escapes), with a fixed
 * seed so that a failure repeats. Titles are in the written form (a rewrite writes titles
 * so) and keywords have no unescaped blanks at their ends, so that a copy of any line is its
 * bytes. Every title starts with its own number, so that no two stanzas share one however
 * the rest reads. */
std::vector<std::string> randomStanzas(uint32_t seed, int count) {
    std::mt19937 random(seed);
    auto pick = [&](const std::string& from) { return from[random() % from.size()]; };
    auto text = [&](const std::string& from, int most) {
        std::string out;
        for (int n = int(random() % uint32_t(most + 1)); n > 0; n--)
            out += pick(from);
        return out;
    };
    const std::string titleBytes("ab !,=!\0\t[", 10);
    /* A keyword ends at its first "=" that no "!" escapes: "=" comes escaped. */
    const std::vector<std::string> keyUnits = {
        "k", "K", " ", "\t", ",", "!,", "!=", "!!", "!x", std::string(1, '\0'), ":", "[", "]", "! "};
    auto keyText = [&](int most) {
        std::string out;
        for (int n = int(random() % uint32_t(most + 1)); n > 0; n--)
            out += keyUnits[random() % keyUnits.size()];
        return out;
    };
    const std::string valueBytes("v !,,!!n\0=:[] ", 14);
    std::vector<std::string> stanzas;
    for (int i = 0; i < count; i++) {
        std::string& file = stanzas.emplace_back();
        std::string title = "s" + std::to_string(i) + text(titleBytes, 6) + "e";
        if (random() % 4 == 0)
            file += "[c" + text("ab!,=", 3) + ":" + title + "]\n";
        else
            file += "[" + title + "]\n";
        for (int k = int(random() % 5); k > 0; k--) {
            /* A first byte of its own: no key line may read as a title line. */
            std::string keyword = "k" + keyText(6) + "k";
            file += keyword + "=" + text(valueBytes, 12) + "\n";
        }
        if (random() % 3 == 0)
            file += "\n";
    }
    return stanzas;
}

/* The lines of a text that are not empty, in order */
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

/* A thousand such stanzas: one of them changed through a saved list and through a safe
 * rewrite of the file, every other stanza reads afterwards exactly as it did before. */
TEST_F(StnzRewrite, ManyStanzasOfEveryByteKeepTheirFormWhenOneChanges) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<std::string> stanzas = randomStanzas(seed, 1000);
        std::string text;
        for (const std::string& stanza : stanzas)
            text += stanza;
        hvtest::WriteFile(path(), text);
        const std::vector<StanzaRow> before = readAll(path());
        ASSERT_EQ(before.size(), stanzas.size()) << "each block is one stanza";
        const size_t k = seed * 301 % stanzas.size();
        const std::string changed = before[k].title;
        const std::string category = before[k].category;
        const std::vector<StanzaRow> others = without(before, changed);
        std::string otherText;
        for (size_t i = 0; i < stanzas.size(); i++)
            if (i != k)
                otherText += stanzas[i];

        /* Loaded as a list, the stanza given a key, saved, loaded again. */
        ListO* list = nullptr;
        ASSERT_EQ(StnzLoadStanzaListFromFile(&list, path().c_str()), 1);
        StnzKeyT* key = nullptr;
        ASSERT_EQ(StnzCreateKeyFromString(&key, "added", "yes"), 1);
        ASSERT_EQ(StnzListAddKey(list, category.empty() ? nullptr : category.c_str(), changed.c_str(), &key),
                  1);
        const std::string saved = home.file("saved.cfg");
        ASSERT_EQ(StnzSaveStanzaListToFile(list, saved.c_str()), 1);
        ObjRelease(&list);
        const std::vector<StanzaRow> afterSave = readAll(saved);
        EXPECT_EQ(without(afterSave, changed), others);
        EXPECT_EQ(afterSave.size(), before.size());

        /* The file itself rewritten through that stanza: its lines are copied. */
        StnzT* s =
            makeStanza(category.empty() ? nullptr : category.c_str(), changed.c_str(), {{"replaced", {"1"}}});
        ASSERT_EQ(StnzReplaceStanzaInFile(s, path().c_str()), 1);
        StnzRelease(&s);
        const std::vector<StanzaRow> afterRewrite = readAll(path());
        EXPECT_EQ(without(afterRewrite, changed), others);
        /* Byte for byte: the copied lines are the lines as they stood, the new stanza last. */
        std::vector<std::string> copied = linesOf(hvtest::ReadFile(path()));
        ASSERT_GE(copied.size(), 2u);
        copied.resize(copied.size() - 2);
        const std::vector<std::string> expected = linesOf(otherText);
        auto differ = std::mismatch(copied.begin(), copied.end(), expected.begin(), expected.end());
        EXPECT_TRUE(differ.first == copied.end() && differ.second == expected.end())
            << "line " << (differ.first - copied.begin()) << ": copied \""
            << (differ.first != copied.end() ? *differ.first : "(none)") << "\", read \""
            << (differ.second != expected.end() ? *differ.second : "(none)") << "\"";

        /* In the written form, a rewrite leaves the bytes of every other stanza as they were. */
        const std::string written = hvtest::ReadFile(saved);
        s = makeStanza(category.empty() ? nullptr : category.c_str(), changed.c_str(), {{"again", {"2"}}});
        ASSERT_EQ(StnzReplaceStanzaInFile(s, saved.c_str()), 1);
        StnzRelease(&s);
        const std::string rewritten = hvtest::ReadFile(saved);
        const std::string head = "[" + (category.empty() ? "" : category + ":") + changed + "]\n";
        size_t at = written.find("\n\n" + head);
        ASSERT_NE(at, std::string::npos);
        size_t end = written.find("\n\n", at + 2);
        ASSERT_NE(end, std::string::npos);
        std::string rest = written.substr(0, at + 2) + written.substr(end + 2);
        EXPECT_EQ(rewritten.substr(0, rest.size()), rest);
    }
}

/* The in-place replace keeps the file's order and every other line as a rewrite copies it:
 * a stanza in the middle, duplicates of its identity, and one that stood nowhere. */
TEST_F(StnzRewrite, InPlaceReplaceKeepsTheStanzaWhereItStood) {
    const std::string file = "[A]\nk=1\n\n[Cat:B]\nx=1\ny=2\n\n[C]\nk=3\n";
    struct Case {
        const char* title;
        std::string before;
        std::string after;
    } cases[] = {
        {"B", file, "[A]\nk=1\n\n[Cat:B]\nx=1\ny=9\n\n[C]\nk=3\n"},
        {"B", file + "\n[Cat:B]\nold=1\n", "[A]\nk=1\n\n[Cat:B]\nx=1\ny=9\n\n[C]\nk=3\n"},
        {"B", "[Cat:B]\nx=1\n", "[Cat:B]\nx=1\ny=9\n"},
        {"D", file, file + "\n[Cat:D]\nx=1\ny=9\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        hvtest::WriteFile(path(), c.before);
        StnzT* s = makeStanza("Cat", c.title, {{"x", {"1"}}, {"y", {"9"}}});
        StnzFileO* cursor = nullptr;
        ASSERT_EQ(StnzOpenFile(&cursor, path().c_str(), STNZ_FILE_MODE_UPDATE), 1);
        EXPECT_EQ(StnzFileReplaceStanzaInPlace(cursor, s), 1);
        EXPECT_EQ(StnzCloseFile(&cursor), 1);
        StnzRelease(&s);
        EXPECT_EQ(hvtest::ReadFile(path()), c.after);
    }
}

} // namespace
