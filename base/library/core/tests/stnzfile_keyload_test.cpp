// Loading one key from a stanza file in a single read: StnzLoadKeyFromFile and its two-query
// form StnzLoadEitherKeyFromFile (the displayable and the plain form of a setting) must give
// exactly what a cursor gives when it finds the stanza, then the keyword in it, and loads
// the key: the first stanza of the identity only, its key lines only, the keyword named as
// the caller wrote it. Checked on a table of files and on random files large enough that
// lines cross the blocks the single read takes, with and without double-byte lead bytes.
#include <gtest/gtest.h>
#include <stdint.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

/* A loaded key as text: keyword, then each value ("~" for an absent one); "-" for none. */
std::string describe(StnzKeyT* key) {
    if (key == nullptr)
        return "-";
    std::string out = key->keyword ? key->keyword : "<null>";
    for (int32_t i = 1; i <= StnzKeyValueCount(key); i++) {
        const char* value = StnzKeyValue(key, i);
        out += "|" + std::string(value ? value : "~");
    }
    return out;
}

struct Search {
    const char* category;
    const char* title;
    const char* keyword;
};

class StnzKeyLoad : public hvtest::CoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        /* The first open registers the kinds and leaves its open arguments. */
        write("[W]\nk=v\n");
        StnzKeyT* key = nullptr;
        StnzLoadKeyFromFile(&key, path().c_str(), nullptr, "W", "k");
        StnzReleaseKey(&key);
        CoreTest::SetUp();
    }
    void TearDown() override {
        gtHvContext.locale.leadByteState = 0;
        CoreTest::TearDown();
    }

    std::string path() const { return home.file("keys.cfg"); }
    void write(const std::string& content) { hvtest::WriteFile(path(), content); }

    /* The reference: a cursor that finds the stanza, then the keyword, and loads the key. */
    std::string byCursor(const Search& search) {
        StnzFileO* cursor = nullptr;
        if (!StnzOpenFile(&cursor, path().c_str(), STNZ_FILE_MODE_READ))
            return "-";
        StnzKeyT* key = nullptr;
        if (!(StnzFindStanza(cursor, search.category, search.title) &&
              StnzFindKeywordInStanza(cursor, search.keyword) && StnzLoadCurrentKey(&key, cursor)))
            key = nullptr;
        StnzCloseFile(&cursor);
        std::string out = describe(key);
        if (key != nullptr)
            StnzReleaseKey(&key);
        return out;
    }

    std::string loaded(const Search& search) {
        StnzKeyT* key = nullptr;
        int32_t result =
            StnzLoadKeyFromFile(&key, path().c_str(), search.category, search.title, search.keyword);
        EXPECT_EQ(result, key != nullptr ? 1 : 0);
        std::string out = describe(key);
        if (key != nullptr)
            StnzReleaseKey(&key);
        return out;
    }

    /* Either form: "1:" or "2:" and the key, as the two loads one after the other give it. */
    std::string either(const Search& first, const Search& second) {
        StnzKeyT* key = nullptr;
        int32_t which =
            StnzLoadEitherKeyFromFile(&key, path().c_str(), first.category, first.title, first.keyword,
                                      second.category, second.title, second.keyword);
        std::string out = std::to_string(which) + ":" + describe(key);
        if (key != nullptr)
            StnzReleaseKey(&key);
        return out;
    }
    std::string eitherByCursor(const Search& first, const Search& second) {
        std::string one = byCursor(first);
        if (one != "-")
            return "1:" + one;
        std::string two = byCursor(second);
        return two != "-" ? "2:" + two : "0:-";
    }

    hvtest::TempHome home;
};

TEST_F(StnzKeyLoad, TableOfFiles) {
    struct Case {
        std::string content;
        Search search;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"[A]\nk=1\n", {nullptr, "A", "k"}, "k|1"},
        {"[A]\nK = 1 , 2\n", {nullptr, "a", "k"}, "k|1|2"}, // named as the caller wrote it
        {"[A]\nx=1\n[A]\nk=2\n", {nullptr, "A", "k"}, "-"}, // only the first stanza counts
        {"[A]\n[B]\nk=1\n", {nullptr, "A", "k"}, "-"},      // a title ends the stanza
        {"k=0\n[A]\njunk\n\n=x\nk=1\n", {nullptr, "A", "k"}, "k|1"},
        {"[Cat:A]\nk=1\n[A]\nk=2\n", {nullptr, "A", "k"}, "k|2"},
        {"[ cat : A ]\nk=1\n", {"CAT", "a", "k"}, "k|1"},
        {"[A]\nk=1\nk=2\n", {nullptr, "A", "k"}, "k|1"},
        {"[A]\r\nk=a!,b,!n\r\n", {nullptr, "A", "k"}, "k|a,b|\n"},
        {"[A]\nk=\n", {nullptr, "A", "k"}, "k"},
        {"[A]\nk=1\n", {nullptr, "A", ""}, "-"},
        {"[A]\nk=1\n", {nullptr, "", "k"}, "-"},
        {"", {nullptr, "A", "k"}, "-"},
    };
    for (const Case& c : cases) {
        write(c.content);
        SCOPED_TRACE(c.content);
        EXPECT_EQ(loaded(c.search), c.expected);
        EXPECT_EQ(byCursor(c.search), c.expected);
    }
    StnzKeyT* key = nullptr;
    EXPECT_EQ(StnzLoadKeyFromFile(&key, home.file("missing.cfg").c_str(), nullptr, "A", "k"), 0);
    EXPECT_EQ(StnzLoadKeyFromFile(nullptr, path().c_str(), nullptr, "A", "k"), 0);
    EXPECT_EQ(StnzLoadEitherKeyFromFile(&key, path().c_str(), nullptr, nullptr, nullptr, nullptr, "", "k"),
              0);
    EXPECT_EQ(key, nullptr);
}

TEST_F(StnzKeyLoad, EitherFormOfASetting) {
    const Search displayable{"Job", "Timeout", "value"};
    const Search plain{nullptr, "Job", "Timeout"};
    struct Case {
        std::string content;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"[Job]\nTimeout=5\n[Job:Timeout]\nvalue=9\n", "1:value|9"},
        {"[Job:Timeout]\nvalue=9\n[Job]\nTimeout=5\n", "1:value|9"},
        {"[Job:Timeout]\nother=9\n[Job]\nTimeout=5\n", "2:Timeout|5"}, // displayable without its key
        {"[Job]\nTimeout=5\n[Job:Timeout]\n", "2:Timeout|5"},
        {"[Job]\nTimeout=5\n", "2:Timeout|5"},
        {"[Job]\nother=5\n[Job]\nTimeout=6\n", "0:-"},
        {"[Job:Timeout]\nvalue=1\n[Job:Timeout]\nvalue=2\n", "1:value|1"},
        {"[job:timeout]\nVALUE=1\n", "1:value|1"},
        {"[x]\n", "0:-"},
    };
    for (const Case& c : cases) {
        write(c.content);
        SCOPED_TRACE(c.content);
        EXPECT_EQ(either(displayable, plain), c.expected);
        EXPECT_EQ(eitherByCursor(displayable, plain), c.expected);
    }
    /* A query that cannot match leaves the other one to answer. */
    write("[Job]\nTimeout=5\n");
    EXPECT_EQ(either({nullptr, nullptr, "value"}, plain), "2:Timeout|5");
    EXPECT_EQ(either(plain, {nullptr, "", "x"}), "1:Timeout|5");
}

TEST_F(StnzKeyLoad, ALeadByteTakesItsTrailAcrossAnyBoundary) {
    /* The lead byte ends a long line at offsets around every power of two from 4 KiB, so
     * that wherever a reader's blocks end, one ends between a lead byte and its trail. */
    const Search search{nullptr, "A", "k"};
    for (int32_t state : {0, 1}) {
        gtHvContext.locale.leadByteState = state;
        for (size_t boundary = 4096; boundary <= 65536; boundary *= 2) {
            for (size_t lead = boundary - 2; lead <= boundary + 1; lead++) {
                for (const char* trail : {"\n", "\r\n"}) {
                    std::string content = "[A]\nlong=";
                    content += std::string(lead - content.size(), 'x') + "\x81" + trail + "k=1\n";
                    write(content);
                    /* A lead byte takes the line feed, or the carriage return before it. */
                    std::string expected = state == 1 && trail[0] == '\n' ? "-" : "k|1";
                    ASSERT_EQ(byCursor(search), expected) << lead << " " << state;
                    ASSERT_EQ(loaded(search), expected) << lead << " " << state;
                }
            }
        }
    }
}

TEST_F(StnzKeyLoad, RandomFilesAcrossBlocksGiveWhatACursorGives) {
    const std::vector<std::string> pieces = {
        "[A]",      "[a]", "[ A ]",   "[T:k]",   "[t : K]", "[A:v]",     "[B]",    "[\x81]]",
        "[\x81:k]", "k=1", "K = 2,3", "value=v", "v=!,9",   "  k=\x81=", "\x81=x", "junk",
        "",         "\r",  "[A",      "=x",      "k=\x81",  "[\x81\n]",
    };
    const std::vector<const char*> titles = {"A", "T", "B", "\x81", "\x81]"};
    const std::vector<const char*> keywords = {"k", "K", "v", "value"};
    std::mt19937 random(26122026);
    for (int32_t round = 0; round < 24; round++) {
        gtHvContext.locale.leadByteState = round % 2;
        std::string content;
        /* Long filler lines move the interesting ones across the read's block boundaries. */
        size_t lines = 40 + random() % 400;
        for (size_t i = 0; i < lines; i++) {
            if (random() % 8 == 0)
                content += "filler=" + std::string(random() % 3000, "xy\x81"[random() % 3]) + "\n";
            content += pieces[random() % pieces.size()] + (random() % 5 == 0 ? "\r\n" : "\n");
        }
        write(content);
        SCOPED_TRACE("round " + std::to_string(round));
        for (const char* title : titles) {
            for (const char* keyword : keywords) {
                const Search displayable{title, keyword, "value"};
                const Search plain{nullptr, title, keyword};
                ASSERT_EQ(loaded(plain), byCursor(plain)) << title << " " << keyword;
                ASSERT_EQ(either(displayable, plain), eitherByCursor(displayable, plain))
                    << title << " " << keyword;
            }
        }
    }
}

} // namespace
