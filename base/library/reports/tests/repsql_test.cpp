// Class statements: the parse of whole class texts into table requests, and the texts the
// parser refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "reports/repfilter.h"
#include "reports/repsql.h"
#include "reports/reptables.h"
#include "reptest.h"

namespace {

using reptest::ReportsTest;

// Building a std::string from a null pointer is undefined, and the visible "(null)" keeps a
// missing text distinct from an empty one.
std::string orNull(const char* text) {
    return text != nullptr ? text : "(null)";
}

/* One request as a line of text, so that a case is one comparison. */
std::string describe(RepSqlTableRequestO* r) {
    std::string out = "select:";
    // A bare star arrives in the table member with a null field and prints as "*.(null)", while a
    // bare name arrives in the field member with a null table, as in "(null).A".
    for (ListNodeO* n = r->select->first; n != nullptr; n = n->next) {
        auto* f = static_cast<RepSqlSelectFieldO*>(n->item);
        out += " " + orNull(f->table) + "." + orNull(f->field);
    }
    out += " from:";
    for (ListNodeO* n = r->tables->first; n != nullptr; n = n->next)
        out += " " + std::string(ObjGetString(n->item));
    out += " merge:";
    // Merges are a list of lists: one bracket for each merge, holding its pairs of joined fields.
    for (ListNodeO* n = r->merges->first; n != nullptr; n = n->next) {
        out += " [";
        for (ListNodeO* m = static_cast<ListO*>(n->item)->first; m != nullptr; m = m->next) {
            auto* x = static_cast<RepSqlMergeFieldsO*>(m->item);
            out += std::string(x->firstTable) + "." + x->firstField + "=" + x->secondTable + "." +
                   x->secondField;
        }
        out += "]";
    }
    out += " filters:";
    // A statement without WHERE has null here, not an empty list, and the two print differently.
    // With a WHERE clause there is one entry for each table in FROM order, so a table without a
    // filter shows as "T2=(null)".
    if (r->filters == nullptr)
        out += " (null)";
    else
        for (ListNodeO* n = r->filters->first; n != nullptr; n = n->next) {
            auto* f = static_cast<RepSqlFilterO*>(n->item);
            out += " " + orNull(f->table) + "=" + orNull(f->text);
        }
    out += " restrictions:";
    // Follows the pattern of the filters, but each table has a list of its own, and a table
    // without restrictions prints as "[]". The bounds stand between < and > with a bar between
    // them, so that blanks kept at their ends can be seen.
    if (r->restrictions == nullptr)
        out += " (null)";
    else
        for (ListNodeO* n = r->restrictions->first; n != nullptr; n = n->next) {
            out += " [";
            for (ListNodeO* m = static_cast<ListO*>(n->item)->first; m != nullptr; m = m->next) {
                auto* x = static_cast<RepRestrictionO*>(m->item);
                out += std::string(x->table) + "." + x->field + "<" + x->lowerText + "|" + x->upperText + ">";
            }
            out += "]";
        }
    return out + " result: " + orNull(r->result);
}

// The return code with the described requests, which stay empty when the text is refused.
struct Parsed {
    int32_t result;
    std::vector<std::string> requests;
};

// Zero means success for this parser, unlike the sort calls, which return 1. The list is described
// before its release, so the result holds plain strings only.
Parsed parse(const std::string& text) {
    RepSqlOpListO* list = nullptr;
    Parsed out{RepSQLTextToOpList(&list, text.c_str()), {}};
    if (out.result == 0) {
        for (ListNodeO* n = list->requests->first; n != nullptr; n = n->next)
            out.requests.push_back(describe(static_cast<RepSqlTableRequestO*>(n->item)));
        ObjRelease(&list);
    } else {
        // A refused text must leave no partial list behind; this path releases nothing.
        EXPECT_EQ(list, nullptr);
    }
    return out;
}

TEST_F(ReportsTest, ClassStatementsParseIntoTableRequests) {
    const std::string joined = "SELECT T1.NAME, T2.SIZE FROM T1, T2 WHERE T1.ID = T2.ID AND IN T1 FILTER IS "
                               "(%NAME = A*) AND IN T2 RESTRICT SIZE TO (1, 100)";
    // Two cases share this expected text. The second writes the join as T2.ID = T1.ID, and the
    // parser must still put the table that comes first in FROM on the left.
    const std::string joinedRequest =
        "select: T1.NAME T2.SIZE from: T1 T2 merge: [T1.ID=T2.ID] filters: "
        "T1=(%NAME = A*) T2=(null) restrictions: [] [T2.SIZE<1|100>] result: result";
    struct Case {
        std::string text;
        int32_t result;
        std::vector<std::string> requests;
    };
    // A restriction's bounds lose their leading white space but keep what trails: "(\t x ,  y )"
    // gives "x " and "y ". A filter on T9, which is not in FROM, is ignored, and of two filters on
    // T1 the first stands. A result named by one statement, such as mine, can be the table of a
    // later one, and the last is called "result". The one text that returns 3 has two statements,
    // neither naming its result.
    const std::vector<Case> cases = {
        {"%NICENAME Jobs\n% a comment\nSELECT * FROM T1\n",
         0,
         {"select: *.(null) from: T1 merge: filters: (null) restrictions: (null) result: result"}},
        {joined, 0, {joinedRequest}},
        {"SELECT T1.NAME, T2.SIZE FROM T1, T2 WHERE T2.ID = T1.ID AND IN T1 FILTER IS (%NAME = A*) AND IN T2 "
         "RESTRICT SIZE TO (1, 100)",
         0,
         {joinedRequest}},
        {"select a,b from T1",
         0,
         {"select: (null).a (null).b from: T1 merge: filters: (null) restrictions: (null) result: result"}},
        {"SELECT A , B FROM T1",
         0,
         {"select: (null).A (null).B from: T1 merge: filters: (null) restrictions: (null) result: result"}},
        {"SELECT T1.* mine FROM T1\nSELECT * FROM mine",
         0,
         {"select: T1.* from: T1 merge: filters: (null) restrictions: (null) result: mine",
          "select: *.(null) from: mine merge: filters: (null) restrictions: (null) result: result"}},
        {"SELECT * FROM T1 WHERE IN T1 RESTRICT A TO (\t x ,  y )",
         0,
         {"select: *.(null) from: T1 merge: filters: T1=(null) restrictions: [T1.A<x |y >] result: result"}},
        {"SELECT * FROM T1 WHERE IN T9 FILTER IS (%A = 1) AND IN T1 FILTER IS (%B = 2) AND IN T1 FILTER IS "
         "(%C = 3)",
         0,
         {"select: *.(null) from: T1 merge: filters: T1=(%B = 2) restrictions: [] result: result"}},
        {"", 0, {}},
        {"% only a comment", 0, {}},
        {"SELECT * FROM T1, T2", 1, {}},                              /* two tables without WHERE */
        {"SELECT * FROM T1 WHERE IN T1 FILTER IS (%A = '(')", 1, {}}, /* the quoted bracket counts */
        {"SELECT A\nFROM T1", 1, {}},                                 /* a bare field needs , or a space */
        {"SELECT *\nFROM T1", 1, {}},
        {"SELECT * FROM T1, T2 WHERE INT1.ID = T2.ID", 1, {}}, /* read as an IN clause */
        {"SELECT * FROM T1 garbage", 1, {}},
        {"SELECT * FROM T1\nSELECT * FROM T2", 3, {}},
        {"SELECT T1. FROM T1", 1, {}},
        {"SELECT * T1", 1, {}},
        {"SELECT * FROM", 1, {}},
        {"FROM T1", 1, {}},
        {"SELECT * FROM T1, T2 WHERE T1.ID = T3.ID", 1, {}},
        {"SELECT * FROM T1, T2 WHERE T1.ID = T1.X", 1, {}},
        {"SELECT * FROM T1, T2, T3 WHERE T1.ID = T2.ID", 1, {}},
        {"SELECT * FROM T1 WHERE IN T2 RESTRICT A TO (1, 2)", 1, {}},
        {"SELECT * FROM T1 WHERE IN T1 RESTRICT A TO (1, 2) AND IN T1 RESTRICT a TO (3, 4)", 1, {}},
        {"SELECT * FROM T1 WHERE IN T1 RESTRICT A TO (1 2)", 1, {}},
        {"SELECT * FROM T1 WHERE IN T1 FILTER  IS (%A = 1)", 1, {}},
        {"SELECT * FROM T1 WHERE IN T1 FILTER IS %A = 1", 1, {}},
        {"SELECT * FROM T1 WHERE IN T1 SOMETHING", 1, {}},
    };
    for (const Case& t : cases) {
        Parsed p = parse(t.text);
        EXPECT_EQ(p.result, t.result) << t.text;
        EXPECT_EQ(p.requests, t.requests) << t.text;
    }
    // Checked after the whole table has run, so these show that some case left the message, not
    // which one.
    EXPECT_TRUE(hvtest::Traced("Invalid SQL statement - no WHERE keyword."));
    EXPECT_TRUE(hvtest::Traced("Bad field name in SQL select statement field list"));
}

TEST_F(ReportsTest, ClassFiltersBeyondTheFilterBoundsAreRefused) {
    // The first limit bounds the nesting of brackets and the second the number of comparisons.
    // Each is tried at its edge: three brackets pass and four fail, four comparisons pass and five
    // fail.
    RepSetFilterLimits(3, 4);
    EXPECT_EQ(parse("SELECT * FROM T1 WHERE IN T1 FILTER IS (((%A = 1)))").result, 0);
    EXPECT_EQ(parse("SELECT * FROM T1 WHERE IN T1 FILTER IS ((((%A = 1))))").result, 1);
    EXPECT_EQ(parse("SELECT * FROM T1 WHERE IN T1 FILTER IS (%A = 1 OR %A = 2 OR %A = 3 OR %A = 4)").result,
              0);
    EXPECT_EQ(parse("SELECT * FROM T1 WHERE IN T1 FILTER IS (%A = 1 OR %A = 2 OR %A = 3 OR %A = 4 OR %A = 5)")
                  .result,
              1);
    // The limits are set by a call that takes no object, so they would outlast this test if left
    // at 3 and 4. The checks above are EXPECT and not ASSERT, so this line is reached even when
    // one of them fails.
    RepSetFilterLimits(0, 0);
    // With both limits given as zero, 100000 opening brackets must still come back as an ordinary
    // refusal and not exhaust the stack.
    const std::string deep = "SELECT * FROM T1 WHERE IN T1 FILTER IS " + std::string(100000, '(');
    EXPECT_EQ(parse(deep).result, 1);
}

} // namespace
