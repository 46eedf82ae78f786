/*
 * NAME
 *      repsql - parsing class statements into table requests
 *
 * DESCRIPTION
 *      One cursor walks the text; each statement is read whole into a request before it
 *      is appended, and the first failure ends the whole text with no operation list. The
 *      parser checks only the form: whether tables and fields exist is the class loader's
 *      matter. The WHERE clauses are gathered as written and then sorted into the merge,
 *      restriction and filter lists of the FROM tables.
 */
#include "reports/repsql.h"

#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfilter.h"
#include "reports/reptables.h"

// Turns a text of SELECT statements into a list of request objects. RepSQLTextToOpList owns the
// Cursor and hands it to readStatement, which fills a plain Statement through readSelect and
// readClauses; buildRequest then copies that Statement into pool objects, so nothing in a request
// points back at the text. The readers share the one cursor, move it forward as they go and depend
// on being called in the order of the grammar. A false from a reader travels straight up, some
// levels adding a trace of their own, and the cursor is not read again after it.
HV_TRACE_MODULE("REPSQL")

namespace {

using hv::ScopedObject;

// The objects of a request outlive the Statement whose strings they are filled from, so each text
// gets its own pool copy.
char* copyOut(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool sameName(const std::string& a, const std::string& b) {
    return StrCompareNoCase(a.c_str(), b.c_str()) == 0;
}

struct Merge {
    std::string t1, f1, t2, f2;
};
struct Restriction {
    std::string table, field, lower, upper;
};
struct Filter {
    std::string table, text;
};

// A position in a zero-terminated text that it does not own. The terminator is neither white space
// nor a name character, so the loops below stop at it without a length check.
struct Cursor {
    const char* p;

    void skipWs() {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            p++;
    }
    void skipBlanks() {
        while (*p == ' ' || *p == '\t')
            p++;
    }
    /* skipLeading - blanks, line breaks and whole lines that begin with "%" */
    void skipLeading() {
        for (;;) {
            skipWs();
            if (*p != '%')
                return;
            const char* end = strchr(p, '\n');
            p = end != nullptr ? end + 1 : p + strlen(p);
        }
    }
    // Compares without regard to case and moves past the word on a match; on a mismatch the cursor
    // stays, so callers can try one keyword after another. The character behind the word is not
    // looked at, which is what lets readStatement match SEL and then step over the rest of SELECT.
    bool keyword(const char* word) {
        const size_t n = strlen(word);
        if (strncasecmp(p, word, n) != 0)
            return false;
        p += n;
        return true;
    }
    bool at(const char* word) const { return strncasecmp(p, word, strlen(word)) == 0; }
    std::string name() {
        const char* start = p;
        while (isNameChar(*p))
            p++;
        return std::string(start, size_t(p - start));
    }
};

bool fail(int32_t id, const char* message) {
    ModuleTrace(id, 1, TRACE_NORMAL, "%s", message);
    return false;
}

// Holds what was read from one statement before an object is made. select, hasTable and hasField
// run in parallel: index i of each belongs to the same field, so a push to one needs a push to the
// other two. The flags let buildRequest tell a part that was not written, stored as a null
// pointer, from a text.
struct Statement {
    std::vector<std::pair<std::string, std::string>> select; /* table ("" none), field ("" none) */
    std::vector<bool> hasTable, hasField;
    std::vector<std::string> tables;
    std::vector<Merge> merges;
    std::vector<Restriction> restrictions;
    std::vector<Filter> filters;
    bool where = false;
    std::string result = "result";
};

// Reads fields as long as a comma follows. For "T1.F1, F2 FROM" it stores (T1, F1) with both flags
// set, then ("", F2) with hasTable false, and leaves the cursor at FROM.
bool readSelect(Cursor& c, Statement& s) {
    // A lone star is stored in the table part with no field, whereas T1.* further down is stored
    // as table T1 with field "*".
    if (c.p[0] == '*' && c.p[1] == ' ') {
        s.select.emplace_back("*", "");
        s.hasTable.push_back(true);
        s.hasField.push_back(false);
        c.p += 2;
        return true;
    }
    for (;;) {
        std::string first = c.name();
        if (first.empty())
            break;
        if (*c.p == '.') {
            c.p++;
            std::string field;
            if (*c.p == '*') {
                c.p++;
                field = "*";
            } else {
                field = c.name();
            }
            if (field.empty()) {
                ModuleTrace(1, 1, TRACE_NORMAL,
                            "SQL statement select field error - table name '%s' has no field specified",
                            first.c_str());
                return false;
            }
            s.select.emplace_back(first, field);
            s.hasTable.push_back(true);
        } else {
            // A bare name must be followed directly by a comma or a space, which catches a name
            // broken off by a character such as an underscore.
            if (*c.p != ',' && *c.p != ' ')
                return fail(2, "Bad field name in SQL select statement field list");
            s.select.emplace_back("", first);
            s.hasTable.push_back(false);
        }
        s.hasField.push_back(true);
        c.skipWs();
        if (*c.p != ',')
            break;
        c.p++;
        c.skipWs();
    }
    if (s.select.empty())
        return fail(3, "Invalid SQL statement - no fields specified.");
    return true;
}

// Reads the rest of a clause such as "RESTRICT F TO ( 10 , 20 )" once the keyword is behind the
// cursor. The bounds are kept as text: blanks in front are dropped but those behind stay, so this
// gives lower "10 " and upper "20 ".
bool readRestrict(Cursor& c, Restriction& r) {
    c.skipWs();
    r.field = c.name();
    if (r.field.empty())
        return fail(10, "Bad RESTRICT cluase - no field name following RESTRICT keyword");
    c.skipWs();
    if (!c.keyword("TO"))
        return fail(11, "Bad RESTRICT clause - no TO keyword followung RESTRICT <fieldname>");
    c.skipWs();
    if (*c.p != '(') {
        ModuleTrace(12, 1, TRACE_NORMAL, "Bad RESTRICT clause - no opening bracket for range of field '%s'.",
                    r.field.c_str());
        return false;
    }
    c.p++;
    c.skipBlanks();
    const char* comma = strchr(c.p, ',');
    if (comma == nullptr) {
        ModuleTrace(13, 1, TRACE_NORMAL,
                    "Bad RESTRICT clause - no comma after lower range value for field '%s'.",
                    r.field.c_str());
        return false;
    }
    r.lower.assign(c.p, size_t(comma - c.p));
    c.p = comma + 1;
    c.skipBlanks();
    const char* close = strchr(c.p, ')');
    if (close == nullptr) {
        ModuleTrace(14, 1, TRACE_NORMAL,
                    "Bad RESTRICT clause - no bracket after range values for field '%s'.", r.field.c_str());
        return false;
    }
    r.upper.assign(c.p, size_t(close - c.p));
    c.p = close + 1;
    return true;
}

// Finds the bracket that closes the filter by counting depth, and stores the text with its outer
// brackets. In "(a(b)c)" the depth goes 1, 2, 1, 0, so the inner closing bracket does not end it.
// Apart from the two counts, what stands between the brackets is not examined here.
bool readFilter(Cursor& c, Filter& f) {
    c.skipWs();
    if (*c.p != '(') {
        ModuleTrace(15, 1, TRACE_NORMAL, "Bad SQL statement - no opening bracket for filter for table '%s'.",
                    f.table.c_str());
        return false;
    }
    int32_t maxDepth = 0, maxExpressions = 0;
    RepGetFilterLimits(&maxDepth, &maxExpressions);
    int32_t depth = 0, expressions = 0;
    const char* q = c.p;
    for (; *q != '\0'; q++) {
        // The limits are inclusive: with a depth limit of 2 the third open bracket fails. Each
        // percent sign counts as one expression, and both tests come before the text is copied.
        if (*q == '(' && ++depth > maxDepth) {
            ModuleTrace(16, 1, TRACE_NORMAL, "Filter for table '%s' nests deeper than allowed",
                        f.table.c_str());
            return false;
        }
        if (*q == '%' && ++expressions > maxExpressions) {
            ModuleTrace(17, 1, TRACE_NORMAL, "Filter for table '%s' holds more expressions than allowed",
                        f.table.c_str());
            return false;
        }
        if (*q == ')' && --depth == 0)
            break;
    }
    if (*q == '\0') {
        ModuleTrace(18, 1, TRACE_NORMAL, "Bad SQL statement - no closing bracket for filter for table '%s'.",
                    f.table.c_str());
        return false;
    }
    f.text.assign(c.p, size_t(q + 1 - c.p));
    c.p = q + 1;
    return true;
}

// Reads "T1.F1 = T2.F2". White space is allowed around the equals sign but not around the dots.
// The cursor moves past the character under test even when that test fails, possibly beyond the
// terminator, so a caller must not read on after false.
bool readMerge(Cursor& c, Merge& m) {
    m.t1 = c.name();
    if (m.t1.empty() || *c.p++ != '.')
        return false;
    m.f1 = c.name();
    c.skipWs();
    if (m.f1.empty() || *c.p++ != '=')
        return false;
    c.skipWs();
    m.t2 = c.name();
    if (m.t2.empty() || *c.p++ != '.')
        return false;
    m.f2 = c.name();
    return !m.f2.empty();
}

// Reads clauses joined by AND and sorts them by kind. A clause without AND behind it is the last
// one, and whatever follows is left for the next statement.
bool readClauses(Cursor& c, Statement& s) {
    for (;;) {
        c.skipWs();
        if (c.keyword("IN")) {
            c.skipWs();
            std::string table = c.name();
            if (table.empty())
                return fail(20, "Bad SQL statement - no table name following IN keyword");
            c.skipWs();
            if (c.keyword("RESTRICT")) {
                Restriction r;
                r.table = table;
                if (!readRestrict(c, r))
                    return fail(21, "Bad SQL statement - could not interpret RESTRICT cluase");
                s.restrictions.push_back(r);
            } else if (c.keyword("FILTER IS")) {
                Filter f;
                f.table = table;
                if (!readFilter(c, f))
                    return false;
                s.filters.push_back(f);
            } else {
                return fail(22,
                            "Bad SQL statement - no 'RESTRICT' or 'FILTER IS' keywords following 'WHERE IN "
                            "<tabname>");
            }
        } else {
            Merge m;
            if (!readMerge(c, m))
                return fail(23, "Bad SQL statement - could not interpret table merge clause.");
            s.merges.push_back(m);
        }
        c.skipWs();
        if (!c.keyword("AND"))
            return true;
    }
}

// Position in the FROM list, without regard to case, or -1. The first match wins, so a table
// listed twice is known by its first place; the second place then never gets a merge field, and
// buildRequest refuses a statement with WHERE for that.
int32_t tableIndex(const Statement& s, const std::string& name) {
    for (size_t i = 0; i < s.tables.size(); i++)
        if (sameName(s.tables[i], name))
            return int32_t(i);
    return -1;
}

template <typename T> bool make(ScopedObject<T>& out, uint32_t magic, const char* format) {
    return ObjCreate(out.out(), T, magic, format, MemGetDefaultPoolId()) == 1;
}

bool newList(ListO** out, uint32_t kind) {
    return ListCreateFromPool(out, kind, MemGetDefaultPoolId()) == 1;
}

/* buildRequest - the request object of a statement read whole */
bool buildRequest(ScopedObject<RepSqlTableRequestO>& request, const Statement& s) {
    if (!make(request, REP_SQL_TABLE_REQUEST_MAGIC, REP_SQL_TABLE_REQUEST_FORMAT))
        return false;
    RepSqlTableRequestO* r = request.p;
    if (!newList(&r->select, REP_SQL_SELECT_FIELD_MAGIC) || !newList(&r->tables, OBJ_STRING_MAGIC) ||
        !newList(&r->merges, LIST_MAGIC))
        return false;
    r->result = copyOut(s.result);
    for (size_t i = 0; i < s.select.size(); i++) {
        ScopedObject<RepSqlSelectFieldO> item;
        if (!make(item, REP_SQL_SELECT_FIELD_MAGIC, REP_SQL_SELECT_FIELD_FORMAT))
            return false;
        item.p->table = s.hasTable[i] ? copyOut(s.select[i].first) : nullptr;
        item.p->field = s.hasField[i] ? copyOut(s.select[i].second) : nullptr;
        if (ListPushLastItem(r->select, &item.p) != 1)
            return false;
    }
    for (const std::string& table : s.tables) {
        ObjStringO* name = ObjStringNew(table.c_str());
        if (name == nullptr || ListPushLastItem(r->tables, &name) != 1)
            return false;
    }
    // Without WHERE the merge list stays empty and the restriction and filter lists are not made
    // at all, so a reader of the request must be ready for that.
    if (!s.where)
        return true;
    ModuleTrace(30, 0, TRACE_LIBVERBOSE,
                "Converted WHERE clauses to lists. %ld merge fields, %ld filters and %ld restrictions.",
                long(s.merges.size()), long(s.filters.size()), long(s.restrictions.size()));
    /* Merge entries: one per table after the first, each joining it to an earlier one. */
    std::vector<ListO*> entries;
    for (size_t i = 1; i < s.tables.size(); i++) {
        ListO* entry = nullptr;
        if (!newList(&entry, REP_SQL_MERGE_FIELDS_MAGIC) || ListPushLastItem(r->merges, &entry) != 1)
            return false;
        // The pointer is read back from the node just pushed, so entries[k] is the list that the
        // request itself holds and is filled in place below.
        entries.push_back(static_cast<ListO*>(r->merges->last->item));
    }
    for (const Merge& m : s.merges) {
        int32_t a = tableIndex(s, m.t1), b = tableIndex(s, m.t2);
        if (a < 0 || b < 0) {
            fail(31, "Invalid table names in WHERE statament");
            return fail(32, "Could not convert un-processed merge fields into processed merge fields");
        }
        Merge placed = m;
        // Puts the clause in FROM order. With tables A, B, C the clause "C.x = A.y" gives a = 2
        // and b = 0; it is turned into A.y = C.x with b = 2 and goes to entries[1], the list of C.
        if (b < a) {
            placed = Merge{m.t2, m.f2, m.t1, m.f1};
            std::swap(a, b);
        }
        // Since a is not above b here, b is 0 when both sides name the first table, which has no
        // merge list.
        if (b == 0) {
            fail(33, "Unexpected list item count");
            return fail(32, "Could not convert un-processed merge fields into processed merge fields");
        }
        ScopedObject<RepSqlMergeFieldsO> item;
        if (!make(item, REP_SQL_MERGE_FIELDS_MAGIC, REP_SQL_MERGE_FIELDS_FORMAT))
            return false;
        item.p->firstTable = copyOut(placed.t1);
        item.p->secondTable = copyOut(placed.t2);
        item.p->firstField = copyOut(placed.f1);
        item.p->secondField = copyOut(placed.f2);
        ModuleTrace(34, 0, TRACE_LIBVERBOSE,
                    "Adding merge fields obj at index %ld. Tabs '%s' and '%s'. Fields '%s' and '%s'.",
                    long(b), placed.t1.c_str(), placed.t2.c_str(), placed.f1.c_str(), placed.f2.c_str());
        if (ListPushLastItem(entries[size_t(b - 1)], &item.p) != 1)
            return false;
    }
    // A table after the first with no merge field would not be joined to an earlier one, so the
    // statement is refused.
    for (ListO* entry : entries)
        if (entry->count == 0) {
            fail(35, "Merge fields invalid - not got merge fields for all tables.");
            return fail(32, "Could not convert un-processed merge fields into processed merge fields");
        }
    /* Restrictions: one list per FROM table. */
    if (!newList(&r->restrictions, LIST_MAGIC))
        return false;
    std::vector<ListO*> perTable;
    for (size_t i = 0; i < s.tables.size(); i++) {
        ListO* entry = nullptr;
        if (!newList(&entry, REP_RESTRICTION_MAGIC) || ListPushLastItem(r->restrictions, &entry) != 1)
            return false;
        perTable.push_back(static_cast<ListO*>(r->restrictions->last->item));
    }
    for (size_t k = 0; k < s.restrictions.size(); k++) {
        const Restriction& x = s.restrictions[k];
        const int32_t t = tableIndex(s, x.table);
        bool bad = t < 0;
        if (bad)
            fail(36, "Bad SQL statement - restriction refers to table not in its select statement.");
        // A field may have one range per table. Looking at earlier clauses is enough, because a
        // pair of duplicates is met when k reaches the later one.
        for (size_t j = 0; !bad && j < k; j++)
            if (sameName(s.restrictions[j].table, x.table) && sameName(s.restrictions[j].field, x.field)) {
                ModuleTrace(37, 1, TRACE_NORMAL,
                            "Bad SQL statement - multiple restrictions field '%s' in table '%s'.",
                            x.field.c_str(), x.table.c_str());
                bad = true;
            }
        if (bad) {
            fail(38, "Failed to process restriction list");
            return fail(
                39, "Could not convert un-processed restriction objects into processed restriction objects");
        }
        ScopedObject<RepRestrictionO> item;
        if (!make(item, REP_RESTRICTION_MAGIC, REP_RESTRICTION_FORMAT))
            return false;
        item.p->table = copyOut(x.table);
        item.p->field = copyOut(x.field);
        item.p->lowerText = copyOut(x.lower);
        item.p->upperText = copyOut(x.upper);
        if (ListPushLastItem(perTable[size_t(t)], &item.p) != 1)
            return false;
    }
    /* Filters: the first clause of each FROM table, or an empty filter. */
    if (!newList(&r->filters, REP_SQL_FILTER_MAGIC))
        return false;
    for (const std::string& table : s.tables) {
        ScopedObject<RepSqlFilterO> item;
        if (!make(item, REP_SQL_FILTER_MAGIC, REP_SQL_FILTER_FORMAT))
            return false;
        item.p->table = copyOut(table);
        const Filter* found = nullptr;
        for (const Filter& f : s.filters)
            if (sameName(f.table, table)) {
                found = &f;
                break;
            }
        if (found != nullptr) {
            ModuleTrace(40, 0, TRACE_LIBVERBOSE, "Had filter for table '%s'.", table.c_str());
            item.p->text = copyOut(found->text);
        } else {
            ModuleTrace(41, 0, TRACE_LIBVERBOSE, "No filter for table '%s'.", table.c_str());
        }
        if (ListPushLastItem(r->filters, &item.p) != 1)
            return false;
    }
    return true;
}

/* readStatement - one statement at the cursor into a request */
bool readStatement(Cursor& c, ScopedObject<RepSqlTableRequestO>& request) {
    // The order is SELECT, fields, an optional result name, FROM, tables and an optional WHERE.
    // "SELECT F1 totals FROM T1" stores totals as the result; without that word the default name
    // stays.
    Statement s;
    if (!c.keyword("SEL"))
        return fail(50, "Invalid SQL statement - no SELECT keyword.");
    while (isNameChar(*c.p))
        c.p++;
    c.skipWs();
    if (!readSelect(c, s))
        return false;
    c.skipWs();
    if (!c.at("FROM")) {
        s.result = c.name();
        c.skipWs();
        if (s.result.empty() || !c.at("FROM"))
            return fail(51, "Invalid SQL statement - no FROM keyword.");
    }
    c.keyword("FROM");
    c.skipWs();
    for (;;) {
        std::string table = c.name();
        if (table.empty())
            break;
        s.tables.push_back(table);
        c.skipWs();
        if (*c.p != ',')
            break;
        c.p++;
        c.skipWs();
    }
    if (s.tables.empty())
        return fail(52, "Invalid SQL statement - no tables givem.");
    c.skipWs();
    if (c.keyword("WHERE")) {
        s.where = true;
        if (!readClauses(c, s)) {
            fail(53, "Bad SQL statement - Failed to get clauses for WHERE statement");
            return fail(54, "Invalid SQL statement - could not interpret WHERE statement.");
        }
    } else if (s.tables.size() > 1) {
        // Several tables need merge clauses and so a WHERE. This trace does not return; the test
        // below does, with a second message.
        fail(55, "Invalid SQL statement - no WHERE keyword.");
    }
    if (s.where ? false : s.tables.size() > 1)
        return fail(56, "Invalid SQL Statement - invalid number of merge fields");
    if (!buildRequest(request, s))
        return false;
    if (size_t(request.p->merges->count) + 1 != s.tables.size())
        return fail(56, "Invalid SQL Statement - invalid number of merge fields");
    ModuleTrace(57, 0, TRACE_LIBVERBOSE, "SQL request statement IS valid");
    c.skipWs();
    return true;
}

} // namespace

extern "C" {

// Parses statements until the text ends; they need no separator, since a statement stops where its
// grammar ends. *list is cleared first and set once the whole text has been accepted, so a parse
// that fails leaves it null. A text with no statement gives REP_SQL_OK and a list with no
// requests.
int32_t RepSQLTextToOpList(RepSqlOpListO** list, const char* text) {
    if (list == nullptr || text == nullptr)
        return REP_SQL_INVALID;
    *list = nullptr;
    ScopedObject<RepSqlOpListO> out;
    if (!make(out, REP_SQL_OP_LIST_MAGIC, REP_SQL_OP_LIST_FORMAT) ||
        !newList(&out.p->requests, REP_SQL_TABLE_REQUEST_MAGIC))
        return REP_SQL_INVALID;
    Cursor c{text};
    bool haveResult = false;
    for (;;) {
        c.skipLeading();
        if (*c.p == '\0')
            break;
        ScopedObject<RepSqlTableRequestO> request;
        if (!readStatement(c, request))
            return REP_SQL_INVALID;
        // At most one statement may produce "result", which is also the name a statement gets when
        // it writes none. The comparison ignores case, and other repeated names are not checked
        // here.
        if (StrCompareNoCase(request.p->result, "result") == 0) {
            if (haveResult) {
                ModuleTrace(60, 1, TRACE_NORMAL, "More than one statement produces the result table");
                return REP_SQL_TWO_RESULTS;
            }
            haveResult = true;
        }
        if (ListPushLastItem(out.p->requests, &request.p) != 1)
            return REP_SQL_INVALID;
    }
    *list = out.take();
    return REP_SQL_OK;
}

} // extern "C"
