// Report filters: the language's edge cases, and 300 random filters over 10,000 records judged
// by sqlite3 (string wildcards as GLOB on lower-cased texts, regular expressions by grep -E -i),
// also after a tree is written back as text and compiled again.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/tree.h"
#include "reports/repfilter.h"
#include "replang.h"
#include "reptest.h"

namespace {

using replang::Cell;
using replang::Encoded;
using replang::InState;
using reptest::ReportsTest;

// Copies the text, frees it and hands back the copy, so a check can consume an allocated result in
// one expression. A null becomes "(null)", which makes a comparison fail readably.
std::string take(char*& text) {
    std::string copy = text != nullptr ? text : "(null)";
    MemFree(&text);
    return copy;
}

class Filters : public ReportsTest {
protected:
    Filters() {
        // The position in this list is the field's index. Records built in passes must give their
        // values in the same order, and the interactive expressions test expects 0 for A and 2 for
        // C.
        fields_ = replang::FieldList({{"A", REP_TYPE_INTEGER},
                                      {"B", REP_TYPE_INTEGER},
                                      {"C", REP_TYPE_INTEGER},
                                      {"JOBID", REP_TYPE_INTEGER},
                                      {"TITLE", REP_TYPE_STRING},
                                      {"RUNTIME", REP_TYPE_TIME_PASSED}});
    }
    // The limits are not part of the fixture and would carry over into the next test. Zeros put
    // the defaults back, on which the test of long chains and deep brackets relies.
    ~Filters() override {
        ObjRelease(&fields_);
        RepSetFilterLimits(0, 0);
    }
    /* Passes a record of (A, B, C, JOBID, TITLE, RUNTIME); a null TITLE or RUNTIME is in `state`. */
    int passes(const char* filter, int a, int b, int c, const char* title, const char* runtime,
               int32_t state = REP_STATE_UNKNOWN) {
        // Compiles the filter afresh for each call, so a refused text answers -1 and can be told
        // apart from a record that does not pass, which answers 0.
        TreeO* tree = RepMakeFilterTree(filter, fields_);
        if (tree == nullptr)
            return -1;
        // JOBID is fixed at 6, which is why so many filters test it: the outcome then depends on
        // the syntax and not on the record.
        RepRecordO* record = replang::NewRecord(
            {Encoded(std::to_string(a), REP_TYPE_INTEGER), Encoded(std::to_string(b), REP_TYPE_INTEGER),
             Encoded(std::to_string(c), REP_TYPE_INTEGER), Encoded("6", REP_TYPE_INTEGER),
             title != nullptr ? Encoded(title, REP_TYPE_STRING) : InState(state),
             runtime != nullptr ? Encoded(runtime, REP_TYPE_TIME_PASSED) : InState(state)});
        int result = RepFilterCatchesRecord(record, tree);
        ObjRelease(&record);
        ObjRelease(&tree);
        return result;
    }
    ListO* fields_ = nullptr;
};

// Each row pairs a filter with one record. Refusals expect -1, so a filter that wrongly compiles
// is noticed even if it would not have matched.
TEST_F(Filters, LanguageEdgeCases) {
    struct Case {
        const char* filter;
        int a, b, c;
        const char* title;
        const char* runtime;
        // Used only where title or runtime is null; in the other rows it has no effect.
        int32_t state;
        int expected; /* 1 passes, 0 does not, -1 does not compile */
    };
    // The first record has A = 1 and C = 5. Read left to right, (true) AND false gives 0, while an
    // AND binding more tightly would give 1. Strings have no order: > and < select nothing, and >=
    // and <= act like =, so "ABC" passes >= abc but "abd" does not. A value in a state such as N/A
    // fails every ordinary =, hence passes !=.
    const Case cases[] = {
        // Keywords of equal rank, left to right: (A = 1 OR B = 2) AND C = 3.
        {"%A = 1 OR %B = 2 AND %C = 3", 1, 0, 5, "x", "00:00:01", 0, 0},
        {"%A = 1 OR %B = 2 AND %C = 3", 1, 0, 3, "x", "00:00:01", 0, 1},
        {"%A = 1 AND %B = 2 OR %C = 3", 0, 0, 3, "x", "00:00:01", 0, 1},
        {"%JOBID = 6", 0, 0, 0, "x", "00:00:01", 0, 1},
        {"(%JOBID = 6)", 0, 0, 0, "x", "00:00:01", 0, 1},
        {"((%JOBID = 6))", 0, 0, 0, "x", "00:00:01", 0, 1}, /* a group holding only a group */
        {"%JOBID=6", 0, 0, 0, "x", "00:00:01", 0, -1},
        {"%JOBID = 6 AND\t%A = 0", 0, 0, 0, "x", "00:00:01", 0, -1},
        {"%JOBID = 6 AND(%A = 0)", 0, 0, 0, "x", "00:00:01", 0, -1},
        {"%JOBID = 6 %A = 0", 0, 0, 0, "x", "00:00:01", 0, -1},
        {"%JOBID = 6 AND", 0, 0, 0, "x", "00:00:01", 0, -1},
        {"()", 0, 0, 0, "x", "00:00:01", 0, -1},
        {"%NOSUCH = 6", 0, 0, 0, "x", "00:00:01", 0, -1},
        {"%JOBID <> 6", 0, 0, 0, "x", "00:00:01", 0, -1},
        {"%TITLE = 'Backup of A'", 0, 0, 0, "backup of a", "00:00:01", 0, 1},
        {"%TITLE = 'Restore (daily)'", 0, 0, 0, "Restore (daily)", "00:00:01", 0, -1},
        {"%TITLE = 50%", 0, 0, 0, "50%", "00:00:01", 0, -1},
        {"%TITLE = ''", 0, 0, 0, "", "00:00:01", 0, -1},
        {"%TITLE = back*", 0, 0, 0, "Backup", "00:00:01", 0, 1},
        {"%TITLE = back*", 0, 0, 0, "BACKUP 2", "00:00:01", 0, 1},
        {"%TITLE = back*", 0, 0, 0, "Full backup", "00:00:01", 0, 0},
        {"%TITLE = regexp:back", 0, 0, 0, "Full backup", "00:00:01", 0, 1},
        {"%TITLE = regexp:back", 0, 0, 0, "BACKUP 2", "00:00:01", 0, 1},
        {"%TITLE = 'regexp:back'", 0, 0, 0, "Full backup", "00:00:01", 0, 0}, /* quoted: no prefix */
        {"%TITLE = a.c", 0, 0, 0, "abc", "00:00:01", 0, 0},                   /* "." is literal */
        {"%TITLE > abc", 0, 0, 0, "abd", "00:00:01", 0, 0},
        {"%TITLE < abc", 0, 0, 0, "abb", "00:00:01", 0, 0},
        {"%TITLE >= abc", 0, 0, 0, "ABC", "00:00:01", 0, 1},
        {"%TITLE >= abc", 0, 0, 0, "abd", "00:00:01", 0, 0},
        {"%TITLE <= abc", 0, 0, 0, "abc", "00:00:01", 0, 1},
        {"%TITLE != abc", 0, 0, 0, "abd", "00:00:01", 0, 1},
        {"%RUNTIME = status:never", 0, 0, 0, "x", nullptr, REP_STATE_NEVER, 1},
        {"%RUNTIME = STATUS:Never", 0, 0, 0, "x", nullptr, REP_STATE_NEVER, 1},
        {"%RUNTIME = status:never", 0, 0, 0, "x", nullptr, REP_STATE_UNKNOWN, 0},
        {"%RUNTIME = status:never", 0, 0, 0, "x", "00:00:05", 0, 0},
        {"%RUNTIME != 00:00:05", 0, 0, 0, "x", nullptr, REP_STATE_NA, 1},
        {"%RUNTIME != 00:00:05", 0, 0, 0, "x", nullptr, REP_STATE_UNLIMITED, 1},
        {"%RUNTIME = 00:00:05", 0, 0, 0, "x", nullptr, REP_STATE_NA, 0},
        {"%RUNTIME < 00:00:10", 0, 0, 0, "x", "00:00:05", 0, 1},
        {"%RUNTIME > 00:00:10", 0, 0, 0, "x", "00:00:05", 0, 0},
        {"%RUNTIME > status:never", 0, 0, 0, "x", nullptr, REP_STATE_NEVER, 0},
        {"%TITLE = Restore OR (%JOBID = 6 AND %RUNTIME = status:never)", 0, 0, 0, "x", nullptr,
         REP_STATE_NEVER, 1},
        {"%JOBID = 6 )", 0, 0, 0, "x", "00:00:01", 0, -1},
        {"(%JOBID = 6", 0, 0, 0, "x", "00:00:01", 0, -1},
        {"%JOBID = 6 junk", 0, 0, 0, "x", "00:00:01", 0, -1},
        {"%JOBID = 6\n", 0, 0, 0, "x", "00:00:01", 0, -1}, /* line breaks only inside quotes */
        {"%TITLE = 'two\nlines'", 0, 0, 0, "Two\nLines", "00:00:01", 0, 1},
        {"%TITLE = two\nlines", 0, 0, 0, "two\nlines", "00:00:01", 0, -1},
    };
    for (const Case& t : cases)
        EXPECT_EQ(passes(t.filter, t.a, t.b, t.c, t.title, t.runtime, t.state), t.expected) << t.filter;

    // An unknown symbol answers -1, in line with the table above, where a filter using it does not
    // compile.
    EXPECT_EQ(RepOperatorIdFromSymbol("<>"), -1);
    EXPECT_EQ(RepOperatorIdFromSymbol(">="), REP_OP_GREATER_EQUAL);

    // A filter of more expressions than the bound is refused; one at the bound compiles.
    RepSetFilterLimits(0, 4);
    // A is 4, so only the last of the four expressions matches; the filter at the bound is
    // evaluated to its end.
    EXPECT_EQ(passes("%A = 1 OR %A = 2 OR %A = 3 OR %A = 4", 4, 0, 0, "x", "00:00:01"), 1);
    EXPECT_EQ(passes("%A = 1 OR %A = 2 OR %A = 3 OR %A = 4 OR %A = 5", 5, 0, 0, "x", "00:00:01"), -1);
    EXPECT_TRUE(hvtest::TracedContaining("Filter holds more expressions than allowed"));
    RepSetFilterLimits(3, 0);
    // With three levels allowed, three brackets around a single expression fit exactly.
    EXPECT_EQ(passes("(((%A = 1)))", 1, 0, 0, "x", "00:00:01"), 1);
    // An expression sequence counts as a level of its own: two brackets plus that one make three
    // and fit, while the three brackets of the later case make four and are refused.
    EXPECT_EQ(passes("%B = 0 AND ((%A = 1))", 1, 0, 0, "x", "00:00:01"), 1); /* bracketed once more */
    EXPECT_EQ(passes("((((%A = 1))))", 1, 0, 0, "x", "00:00:01"), -1);
    EXPECT_EQ(passes("%B = 0 AND (((%A = 1)))", 1, 0, 0, "x", "00:00:01"), -1);
    EXPECT_TRUE(hvtest::TracedContaining("Filter brackets nest deeper than allowed"));
}

/* Filters arrive with requests for as long as a provider runs: compiled patterns are not kept
 * without bound, and a tree compiled before many others still matches as it did. */
TEST_F(Filters, ATreeKeepsMatchingAfterManyOtherPatterns) {
    // This tree is compiled before the loop and used throughout it, so it must not depend on a
    // pattern that later compilations may push out.
    TreeO* first = RepMakeFilterTree("%TITLE = back*", fields_);
    ASSERT_NE(first, nullptr);
    // Only the title varies between records; the runtime is put in the Unknown state because the
    // filters here do not read it.
    auto record = [](const char* title) {
        return replang::NewRecord({Encoded("1", REP_TYPE_INTEGER), Encoded("2", REP_TYPE_INTEGER),
                                   Encoded("3", REP_TYPE_INTEGER), Encoded("6", REP_TYPE_INTEGER),
                                   Encoded(title, REP_TYPE_STRING), InState(REP_STATE_UNKNOWN)});
    };
    RepRecordO* backup = record("Backup daily");
    RepRecordO* other = record("Restore daily");
    EXPECT_EQ(RepFilterCatchesRecord(backup, first), 1);
    EXPECT_EQ(RepFilterCatchesRecord(other, first), 0);
    // Every turn compiles a new pattern, such as "title7*" matched by "title7x", and asks the
    // first tree again at once. The message then gives the number of patterns after which an
    // answer changed.
    for (int i = 0; i < 1000; i++) {
        std::string text = "title" + std::to_string(i);
        EXPECT_EQ(passes(("%TITLE = " + text + "*").c_str(), 1, 2, 3, (text + "x").c_str(), nullptr), 1) << i;
        EXPECT_EQ(RepFilterCatchesRecord(backup, first), 1) << i;
    }
    EXPECT_EQ(RepFilterCatchesRecord(other, first), 0);
    ObjRelease(&backup);
    ObjRelease(&other);
    ObjRelease(&first);
}

TEST_F(Filters, PatternsThatWouldCompileToHugeFormsAreRefusedAndOthersStillMatch) {
    // Stacked repetitions are copied out by the compiler, doubling or multiplying
    // its form with each one: such a pattern matches nothing (and costs nothing) instead of
    // taking the process's memory; patterns of ordinary size keep working.
    auto quoted = [](const std::string& pattern) { return "%TITLE = regexp:'" + pattern + "'"; };
    // The title is ccc, a thousand x and ab. Its length lets x{1000} match in full, so the
    // accepted patterns are tested with large counts and not merely compiled.
    const std::string title = "ccc" + std::string(1000, 'x') + "ab";
    // Refusal shows as 0 and not -1: the filter compiles but its pattern matches nothing. "c+++"
    // and "c{1}{3}x" would match this title if they were run, and "c{3}x", which asks for the same
    // text without stacking, does match. Repetitions on different atoms, as in "c{1,400}x{1000}a",
    // are not stacked, and a plus inside square brackets is an ordinary character.
    struct Case {
        std::string pattern;
        int expected;
    } cases[] = {
        {"c" + std::string(40, '+'), 0},
        {"c{99}{99}{99}", 0},
        {"c{1,1001}", 0},
        {"c*{1000}{90}", 0},
        {"cco+n?+++++++++++", 0},
        {"x?{600}", 0},
        {"c+++", 0},
        {"c{1}{3}x", 0},
        {"c{3}x", 1},
        {"x{1000}ab$", 1},
        {"c{1,400}x{1000}a", 1},
        {"^c{2,5}x{3,}", 1},
        {"[]a+]+b$", 1},
        {"[[:alpha:]]{3}x", 1},
        {"xa|cd+$", 1},
    };
    for (const Case& t : cases)
        EXPECT_EQ(passes(quoted(t.pattern).c_str(), 0, 0, 0, title.c_str(), "00:00:01"), t.expected)
            << t.pattern.substr(0, 40);
}

TEST_F(Filters, LongChainsAndDeepBracketsStayWithinTheirBounds) {
    // The default bounds admit a chain of a thousand expressions and a thousand brackets,
    // evaluate and write them back without recursing along the chain, and refuse one more.
    std::string chain = "%A = 0";
    for (int i = 1; i < REP_FILTER_DEFAULT_MAX_EXPRESSIONS; i++)
        chain += i % 2 != 0 ? " OR %A = " + std::to_string(i) : " AND %B = 0";
    TreeO* tree = RepMakeFilterTree(chain.c_str(), fields_);
    ASSERT_NE(tree, nullptr);
    char* text = nullptr;
    ASSERT_EQ(RepFilterTreeToText(&text, tree, fields_), 1);
    // The text written from a chain at the bound must itself compile, so the writer may not add
    // brackets or expressions beyond the same limits.
    TreeO* again = RepMakeFilterTree(text, fields_);
    EXPECT_NE(again, nullptr);
    MemFree(&text);
    ObjRelease(&again);
    ObjRelease(&tree);
    // One more expression exceeds the bound, and the result is a null tree.
    EXPECT_EQ(RepMakeFilterTree((chain + " OR %A = 1").c_str(), fields_), nullptr);

    // Follow it with a bound of 3: "((%A = 1))" passes. One more bracket makes three levels, and
    // the bracketed sequence around that makes four, which is refused.
    const int depth = REP_FILTER_DEFAULT_MAX_DEPTH;
    std::string nested = std::string(size_t(depth - 1), '(') + "%A = 1" + std::string(size_t(depth - 1), ')');
    EXPECT_EQ(passes(nested.c_str(), 1, 0, 0, "x", "00:00:01"), 1);
    nested = "(" + nested + ")";
    nested = "(" + nested + " AND %A = 1)";
    EXPECT_EQ(passes(nested.c_str(), 1, 0, 0, "x", "00:00:01"), -1);
}

TEST_F(Filters, ConstantsTextsOperatorsAndFieldLists) {
    RepConstantO* constant = nullptr;
    // The prefixes are read in the order given but written back in a fixed one, regexp,
    // interactive, inherit, with the constant put in quotes. The written text therefore need not
    // equal the source.
    ASSERT_EQ(RepConstantFromText(&constant, "inherit:interactive:regexp:^b", nullptr, REP_TYPE_STRING), 1);
    EXPECT_EQ(constant->flags, REP_CONSTANT_REGEXP | REP_CONSTANT_INTERACTIVE | REP_CONSTANT_INHERIT);
    EXPECT_EQ(constant->pattern, 1);
    char* text = nullptr;
    ASSERT_EQ(RepConstantToText(&text, constant), 1);
    EXPECT_EQ(take(text), "regexp:interactive:inherit:'^b'");
    ObjRelease(&constant);
    // A status constant is accepted for an integer field because it names a state and not a value.
    // It is written with the state's own capitals, so "unlimited" returns as "Unlimited".
    ASSERT_EQ(RepConstantFromText(&constant, "status:unlimited", nullptr, REP_TYPE_INTEGER), 1);
    EXPECT_EQ(constant->kind, REP_CONSTANT_STATE);
    ASSERT_EQ(RepConstantToText(&text, constant), 1);
    EXPECT_EQ(take(text), "status:Unlimited");
    ObjRelease(&constant);
    // Both a state name that does not exist and a text that is no integer fail the conversion, the
    // second while its value is being encoded.
    EXPECT_EQ(RepConstantFromText(&constant, "status:sometimes", nullptr, REP_TYPE_INTEGER), 0);
    EXPECT_EQ(RepConstantFromText(&constant, "abc", nullptr, REP_TYPE_INTEGER), 0);
    EXPECT_TRUE(hvtest::Traced("Failed to encode value of constant"));

    TreeO* tree = RepMakeFilterTree("%JOBID = 6 AND %TITLE = Restore", fields_);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(RepFilterTreeToText(&text, tree, fields_), 1);
    // Writing a tree normalises it: each constant is quoted, numbers included, and the sequence
    // gets brackets.
    EXPECT_EQ(take(text), "(%JOBID = '6' AND %TITLE = 'Restore')");
    ObjRelease(&tree);

    ListO* operators = nullptr;
    ASSERT_EQ(RepGetAvailOperators(&operators), 1);
    std::vector<std::string> symbols, displays;
    // Symbols and display texts are collected side by side, so index 3 in both lists stands for
    // ">=".
    for (ListNodeO* node = operators->first; node != nullptr; node = node->next) {
        symbols.push_back(static_cast<RepOperatorInfoO*>(node->item)->symbol);
        displays.push_back(static_cast<RepOperatorInfoO*>(node->item)->display);
    }
    EXPECT_EQ(symbols, (std::vector<std::string>{"=", "!=", ">", ">=", "<", "<="}));
    EXPECT_EQ(displays[3], "is greater than or equal to");
    ObjRelease(&operators);
    EXPECT_STREQ(RepGetBoolOpText(1), "OR");
    // Numbers outside the known range answer null, for keywords as well as for operators, so
    // callers must check before using the text.
    EXPECT_EQ(RepGetBoolOpText(2), nullptr);
    EXPECT_EQ(RepGetOperatorSymbol(6), nullptr);

    ListO* named = nullptr;
    // A field is listed once per expression in the order of the text, so TITLE appears twice.
    // Callers who want distinct fields must remove repeats themselves.
    ASSERT_EQ(RepGetFieldsInFilter(&named, fields_, "(%TITLE = a OR %JOBID > 2) AND %TITLE != b"), 1);
    std::vector<std::string> names;
    for (ListNodeO* node = named->first; node != nullptr; node = node->next)
        names.push_back(static_cast<RepFieldO*>(node->item)->name);
    EXPECT_EQ(names, (std::vector<std::string>{"TITLE", "JOBID", "TITLE"}));
    ObjRelease(&named);
    // One unknown name fails the whole request, and TITLE, which was found before it, is not
    // handed out.
    EXPECT_EQ(RepGetFieldsInFilter(&named, fields_, "%TITLE = a AND %NOPE = 1"), 0);
    EXPECT_EQ(named, nullptr);

    ListO* interactive = nullptr;
    // The search goes into brackets and keeps text order. B is not marked interactive and is left
    // out, so the two results have the field indexes 0 and 2.
    ASSERT_EQ(RepFindInteractiveExpressions(&interactive,
                                            "%A = interactive:1 OR (%B = 2 AND %C = interactive:3)", fields_),
              1);
    ASSERT_EQ(interactive->count, 2);
    EXPECT_EQ(static_cast<RepFilterExpressionO*>(interactive->first->item)->field, 0);
    EXPECT_EQ(static_cast<RepFilterExpressionO*>(interactive->last->item)->field, 2);
    ObjRelease(&interactive);
    // A filter that does not compile makes the search fail with its own trace line instead of
    // giving an empty list.
    EXPECT_EQ(RepFindInteractiveExpressions(&interactive, "%A = ", fields_), 0);
    EXPECT_TRUE(hvtest::Traced("Cannot make filter tree for finding interactiveexpressions"));
}

TEST_F(Filters, RestrictionsGetTypedBounds) {
    // Builds a restriction with both bounds as text only. The typed bounds, lower and upper, are
    // left for RepConvTextRestrictions to fill. The strings are duplicated into the pool because
    // the object outlives the literals' use here and must own what it releases.
    auto restriction = [](const char* field, const char* lower, const char* upper) {
        RepRestrictionO* r = nullptr;
        EXPECT_EQ(ObjCreate(&r, RepRestrictionO, REP_RESTRICTION_MAGIC, REP_RESTRICTION_FORMAT,
                            MemGetDefaultPoolId()),
                  1);
        r->table = StrDuplicateIntoPool("T1", MemGetDefaultPoolId());
        r->field = StrDuplicateIntoPool(field, MemGetDefaultPoolId());
        r->lowerText = StrDuplicateIntoPool(lower, MemGetDefaultPoolId());
        r->upperText = StrDuplicateIntoPool(upper, MemGetDefaultPoolId());
        return r;
    };
    ListO* list = ListNewFromPool(REP_RESTRICTION_MAGIC, MemGetDefaultPoolId());
    // The name is in lower case while the field list has JOBID, so both the conversion and the
    // later lookup have to ignore case.
    RepRestrictionO* a = restriction("jobid", "1", "100");
    // No field has this name. Its bounds stay untyped and the conversion still succeeds, although
    // "x" and "y" could not be read as integers.
    RepRestrictionO* other = restriction("ELSEWHERE", "x", "y");
    ListPushLastItem(list, &a);
    ListPushLastItem(list, &other);
    // Having no restrictions at all counts as success.
    EXPECT_EQ(RepConvTextRestrictions(nullptr, fields_), 1);
    ASSERT_EQ(RepConvTextRestrictions(list, fields_), 1);
    RepRestrictionO* found = nullptr;
    // The lookup hands out a reference of its own, which is released after each use while the list
    // keeps the restriction.
    ASSERT_EQ(RepFindFieldRestriction(&found, "JOBID", list), 1);
    EXPECT_EQ(ObjGetInteger(found->lower), 1);
    EXPECT_EQ(ObjGetInteger(found->upper), 100);
    ObjRelease(&found);
    ASSERT_EQ(RepFindFieldRestriction(&found, "elsewhere", list), 1);
    EXPECT_EQ(found->lower, nullptr);
    ObjRelease(&found);
    // The lower bound is a valid integer and the upper is not, so the trace must name the upper
    // one. The rows converted earlier are still in the list when it is converted again.
    RepRestrictionO* bad = restriction("A", "1", "lots");
    ListPushLastItem(list, &bad);
    EXPECT_EQ(RepConvTextRestrictions(list, fields_), 0);
    EXPECT_TRUE(hvtest::Traced("Failed to convert upper bound of restriction for field 'A'."));
    ObjRelease(&list);
}

/* ---- random filters against sqlite3 ---- */

const char* const kTitles[] = {"Backup",       "BACKUP 2",    "Full backup", "Restore daily", "restore",
                               "Verify media", "Archive job", "back",        "Backup of A",   "Dup run"};
// None of these uses the dot or other regular expression signs, since the SQL side judges them
// with GLOB, where * and ? have the same meaning as in the filter.
const char* const kPatterns[] = {"back*", "*up",   "?estore*",    "Restore",
                                 "*a*",   "b?ck*", "Full backup", "dup run"};
// The index of each expression is also the number of its result column, r0 to r4. A new entry
// needs a new column and larger counts wherever 5 is used.
const char* const kRegexps[] = {"back", "^re", "up$|ify", "o.*a", "2$"};
// The index is the state's number in the SQL table. The rows use states 0 to 3, so a test for
// Unlimited selects nothing with = and every row with !=.
const char* const kStates[] = {"Normal", "N/A", "Unknown", "Never", "Unlimited"};
const char* const kOps[] = {"=", "!=", ">", ">=", "<", "<="};

struct Column {
    const char* name;
    int32_t type;
};
// A name gives two SQL columns: N becomes vN for the value and sN for the state. The order must
// match the field list and the table definition of the test, because records and inserts are
// filled by position.
const Column kColumns[] = {{"N", REP_TYPE_INTEGER},     {"S", REP_TYPE_STRING}, {"D", REP_TYPE_DATE},
                           {"P", REP_TYPE_TIME_PASSED}, {"L", REP_TYPE_INT64},  {"K", REP_TYPE_DATA_COUNT}};

// The two texts must say the same thing; one is compiled by the filter code and the other is run
// by sqlite3.
struct Generated {
    std::string filter, sql;
};

/* A random constant for a column: its filter text and its SQL value. */
std::pair<std::string, std::string> constantFor(replang::Random& rng, int32_t type) {
    // An empty second member means that the filter text can serve as the SQL value unchanged.
    // Callers must check for it before building SQL.
    switch (type) {
    case REP_TYPE_INTEGER: {
        int v = int(rng.next(200)) - 100;
        return {std::to_string(v), std::to_string(v)};
    }
    case REP_TYPE_DATE: {
        // Days stop at 28 so that every month is valid. The SQL value is a number whose order is
        // the order of dates: 2005/03/07 becomes 20050307.
        int y = 2000 + int(rng.next(10)), m = 1 + int(rng.next(12)), d = 1 + int(rng.next(28));
        char text[48];
        snprintf(text, sizeof text, "%04d/%02d/%02d", y, m, d);
        return {text, std::to_string(y * 10000 + m * 100 + d)};
    }
    case REP_TYPE_TIME_PASSED: {
        // Seconds within one day: 3725 is written as 01:02:05 and compared in SQL as 3725.
        int s = int(rng.next(86400));
        char text[48];
        snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
        return {text, std::to_string(s)};
    }
    case REP_TYPE_INT64: {
        // The cast comes before the shift, so the value, a multiple of 1048576 below 2 to the
        // power of 40, can exceed 32 bits without overflow.
        long long v = (long long)rng.next(1u << 20) << 20;
        return {std::to_string(v), std::to_string(v)};
    }
    default: {
        // Half of the counts carry a unit, where 3KB must equal 3072 in SQL. The others are plain
        // byte counts with an empty SQL value.
        long long kb = rng.next(1u << 20);
        if (rng.next(2) == 0)
            return {std::to_string(kb) + "KB", std::to_string(kb * 1024)};
        return {std::to_string(kb * 1024 + rng.next(1024)), ""};
    }
    }
}

/* gen - one random expression, or at shallow depths sometimes a bracketed sequence */
Generated operand(replang::Random& rng, int depth);

// The filter text gets no brackets, but the SQL is bracketed at each step because SQL binds AND
// more tightly than OR. A OR B AND C becomes ((A OR B) AND C), the left-to-right reading of the
// filter language.
Generated sequence(replang::Random& rng, int depth) {
    Generated out = operand(rng, depth);
    // Up to four further operands at the top and up to two inside brackets, which keeps nested
    // filters small.
    const int more = int(rng.next(depth == 0 ? 5 : 3));
    for (int i = 0; i < more; i++) {
        const bool isAnd = rng.next(2) == 0;
        Generated right = operand(rng, depth);
        out.filter += (isAnd ? (rng.next(2) ? " AND " : " and ") : " OR ") + right.filter;
        out.sql = "(" + out.sql + (isAnd ? " AND " : " OR ") + right.sql + ")";
    }
    return out;
}

Generated operand(replang::Random& rng, int depth) {
    // The depth test ends the mutual recursion with sequence: at depth 3 an operand is always a
    // single expression.
    if (depth < 3 && rng.next(4) == 0) {
        Generated inner = sequence(rng, depth + 1);
        return {"(" + inner.filter + ")", inner.sql};
    }
    const Column& column = kColumns[rng.next(6)];
    const std::string op = kOps[rng.next(6)];
    const std::string c = std::string(column.name);
    const std::string v = "v" + c, s = "s" + c;
    std::string filterConstant, sql;
    const bool asState = rng.next(8) == 0;
    if (asState) {
        const int state = int(rng.next(5));
        filterConstant = std::string(rng.next(2) ? "status:" : "STATUS:") + kStates[state];
        const std::string eq = s + " = " + std::to_string(state);
        // States are equal or not and have no order: >= and <= mean equality, while > and < can
        // select nothing, written as the false condition 0.
        sql = op == "=" || op == ">=" || op == "<=" ? eq : op == "!=" ? "NOT (" + eq + ")" : "0";
    } else if (column.type == REP_TYPE_STRING) {
        std::string match;
        if (rng.next(3) == 0) {
            const int r = int(rng.next(5));
            filterConstant = std::string("regexp:") + kRegexps[r];
            match = "r" + std::to_string(r) + " = 1";
        } else {
            const char* pattern = kPatterns[rng.next(8)];
            // A blank would end an unquoted constant, so patterns such as "Full backup" need
            // quotes.
            filterConstant = strchr(pattern, ' ') != nullptr ? std::string("'") + pattern + "'" : pattern;
            // GLOB distinguishes case and the filter does not, so both sides are lowered.
            match = "lower(" + v + ") GLOB lower('" + pattern + "')";
        }
        // The state test settles rows without a value. There the match is NULL, but false AND NULL
        // is false, so NOT turns it into true and the row passes !=, as the filter language
        // requires.
        const std::string hit = "(" + s + " = 0 AND " + match + ")";
        sql = op == "=" || op == ">=" || op == "<=" ? hit : op == "!=" ? "NOT " + hit : "0";
    } else {
        auto [text, value] = constantFor(rng, column.type);
        if (value.empty())
            value = text;
        filterConstant = text;
        const std::string sqlOp = op == "=" ? "=" : op;
        const std::string cmp = "(" + s + " = 0 AND " + v + " " + sqlOp + " " + value + ")";
        // For a row in a state the value comparison is NULL, but the first condition is true and
        // the row is selected. The other operators require state 0 and so reject it.
        sql = op == "!=" ? "(" + s + " != 0 OR " + v + " != " + value + ")" : cmp;
    }
    return {"%" + c + " " + op + " " + filterConstant, sql};
}

TEST_F(ReportsTest, RandomFiltersSelectTheRowsOfTheirWhereClause) {
    ListO* fields = replang::FieldList({{"N", REP_TYPE_INTEGER},
                                        {"S", REP_TYPE_STRING},
                                        {"D", REP_TYPE_DATE},
                                        {"P", REP_TYPE_TIME_PASSED},
                                        {"L", REP_TYPE_INT64},
                                        {"K", REP_TYPE_DATA_COUNT}});
    const int kRows = 10000;
    // The fixed seed gives the same rows and filters on every run. Both are drawn from this one
    // generator, so any added or removed draw changes everything that follows it.
    replang::Random rng(20261227);
    std::vector<RepRecordO*> records;
    // The value columns have no declared type, so sqlite3 stores numbers as numbers and texts as
    // texts. The single transaction avoids a commit for each of the 10,000 inserts.
    std::string sql =
        "CREATE TABLE t(id INTEGER, vN, sN, vS, sS, vD, sD, vP, sP, vL, sL, vK, sK, r0, r1, r2, r3, "
        "r4);\nBEGIN;\n";
    std::string strings; /* one line per row, judged by grep */
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < kRows; i++) {
        std::vector<Cell> cells;
        std::string values = std::to_string(i + 1);
        std::string title;
        for (const Column& column : kColumns) {
            // Rolls 0 to 8 give a normal value, three quarters of all cells; 9, 10 and 11 give the
            // states 1, 2 and 3.
            const uint32_t dice = rng.next(12);
            const int32_t state =
                dice < 9 ? REP_STATE_NORMAL : int32_t(dice - 8); /* 1 N/A, 2 Unknown, 3 Never */
            std::string text, value;
            switch (column.type) {
            case REP_TYPE_INTEGER: {
                int v = int(rng.next(200)) - 100;
                text = value = std::to_string(v);
                break;
            }
            case REP_TYPE_STRING:
                text = kTitles[rng.next(10)];
                // No title contains an apostrophe, so plain quoting is enough for SQL.
                value = "'" + text + "'";
                break;
            default: {
                auto made = constantFor(rng, column.type);
                text = made.first;
                value = made.second.empty() ? made.first : made.second;
            }
            }
            // A value is drawn even if the cell turns out to be in a state; it is then dropped and
            // NULL is stored beside the state's number.
            if (state == REP_STATE_NORMAL) {
                cells.push_back(Encoded(text, column.type));
                values += "," + value + ",0";
            } else {
                cells.push_back(InState(state));
                values += ",NULL," + std::to_string(state);
            }
            // A row without a title still writes an empty line, so that line n of the file remains
            // the row with id n.
            if (column.type == REP_TYPE_STRING)
                title = state == REP_STATE_NORMAL ? text : "";
        }
        strings += title + "\n";
        records.push_back(replang::NewRecord(cells));
        rows.push_back({values});
    }
    hvtest::WriteFile(home_.file("titles.txt"), strings);
    // Regular expressions are judged by grep -E -i over the same texts (Normal rows only).
    std::vector<std::set<int>> regexpRows(5);
    for (int r = 0; r < 5; r++) {
        // The -n option puts the line number and a colon before each hit. That number, counted
        // from 1, is the row's id, so "17:Backup" adds 17 to the set.
        hvtest::RunResult grep = hvtest::RunProgram(
            "/usr/bin/grep", {"-E", "-i", "-n", "-e", kRegexps[r], home_.file("titles.txt")}, {});
        for (const std::string& line : reptest::Lines(grep.out))
            regexpRows[size_t(r)].insert(std::stoi(line.substr(0, line.find(':'))));
    }
    for (int i = 0; i < kRows; i++) {
        // The one string stored for the row already holds the id and all value and state pairs;
        // the five grep verdicts complete it in the order r0 to r4.
        std::string line = "INSERT INTO t VALUES(" + rows[size_t(i)][0];
        for (int r = 0; r < 5; r++)
            line += regexpRows[size_t(r)].count(i + 1) ? ",1" : ",0";
        sql += line + ");\n";
    }
    sql += "COMMIT;\n";
    std::vector<Generated> filters;
    for (int f = 0; f < 300; f++) {
        filters.push_back(sequence(rng, 0));
        // The leading 'q' guarantees a line for a filter that selects nothing: group_concat then
        // gives NULL and the line is just "q|". Results can thus be matched to filters by
        // position.
        sql += "SELECT 'q', group_concat(id) FROM (SELECT id FROM t WHERE " + filters.back().sql +
               " ORDER BY id);\n";
    }
    const std::vector<std::string> expected = replang::Sqlite(home_, ".separator |\n" + sql);
    // The loop below indexes both lists together, so a missing line must stop the test here.
    ASSERT_EQ(expected.size(), filters.size());

    // Writes the matching ids in the form sqlite3 prints them, ascending and separated by commas,
    // such as "q|3,8,12". The index is raised by one because ids start at 1.
    auto selected = [&](TreeO* tree) {
        std::string ids;
        for (int i = 0; i < kRows; i++)
            if (RepFilterCatchesRecord(records[size_t(i)], tree) == 1)
                ids += (ids.empty() ? "" : ",") + std::to_string(i + 1);
        return "q|" + ids;
    };
    for (size_t f = 0; f < filters.size(); f++) {
        TreeO* tree = RepMakeFilterTree(filters[f].filter.c_str(), fields);
        ASSERT_NE(tree, nullptr) << filters[f].filter;
        EXPECT_EQ(selected(tree), expected[f]) << filters[f].filter << "\n" << filters[f].sql;
        char* text = nullptr;
        ASSERT_EQ(RepFilterTreeToText(&text, tree, fields), 1);
        // The rewritten filter must select the same rows and not merely compile. A keyword,
        // bracket or quoted constant written wrongly shows up as a different list of ids.
        TreeO* again = RepMakeFilterTree(text, fields);
        ASSERT_NE(again, nullptr) << text;
        EXPECT_EQ(selected(again), expected[f]) << "written back as " << text;
        MemFree(&text);
        ObjRelease(&again);
        ObjRelease(&tree);
    }
    for (RepRecordO* record : records)
        ObjRelease(&record);
    ObjRelease(&fields);
}

} // namespace
