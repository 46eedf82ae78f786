/*
 * NAME
 *      repfilter - the filter language: compiling texts into filter trees, evaluating trees
 *      on records, writing trees back, operators, and class-statement restrictions
 *
 * DESCRIPTION
 *      A text is parsed into a small syntax tree first and turned into a TREE once it is
 *      known to be whole, so a failure leaves nothing half built. A sequence A op B op C is
 *      the left-leaning chain ((A op B) op C); the chain is walked in a loop when it is
 *      evaluated or written, and recursion happens only at brackets, whose depth the parser
 *      bounds. The expression count is bounded too, since providers compile the filters of
 *      requests that arrive from other processes.
 *
 *      Compiled string patterns live in one process-wide cache keyed by the pattern text,
 *      so a pattern is compiled once per text however many trees use it. Filters come from
 *      requests for as long as a provider runs, so the cache is bounded: when it is full it
 *      is emptied and its generation moves on. An expression keeps its entry and the
 *      generation it was found in, and looks the pattern up again once they differ.
 */
#include "reports/repfilter.h"

#include <regex.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/treewalk.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"

HV_TRACE_MODULE("REPFILT")

namespace {

using hv::PoolString;
using hv::ScopedObject;

struct Limits {
    int32_t depth = REP_FILTER_DEFAULT_MAX_DEPTH;
    int32_t expressions = REP_FILTER_DEFAULT_MAX_EXPRESSIONS;
};
Limits gLimits;

struct OperatorRow {
    int32_t id;
    const char* symbol;
    const char* display;
    int32_t catalogue;
};
/* Longer symbols first where one begins another, so that ">=" is not read as ">". */
const OperatorRow kOperators[] = {
    {0, "=", "is equal to", 997},     {1, "!=", "is not equal to", 998},
    {2, ">", "is greater than", 999}, {3, ">=", "is greater than or equal to", 1001},
    {4, "<", "is less than", 1000},   {5, "<=", "is less than or equal to", 1002},
};

char* copyOut(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

const char* skipBlanks(const char* p) {
    while (isBlank(*p))
        p++;
    return p;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool startsNoCase(const char* text, const char* prefix, size_t* length) {
    size_t n = strlen(prefix);
    if (n == 0 || strncasecmp(text, prefix, n) != 0)
        return false;
    *length = n;
    return true;
}

/* prefixAt - the length of a prefix, in its catalogue or English form, at the text */
size_t prefixAt(const char* text, const char* english, int32_t catalogue) {
    size_t n = 0;
    const char* local = LocaleGetStaticString(english, catalogue);
    if (local != nullptr && startsNoCase(text, local, &n))
        return n;
    if (startsNoCase(text, english, &n))
        return n;
    return 0;
}

/* ---- compiled patterns ---- */

struct Pattern {
    regex_t re{};
    bool ok = false;
    ~Pattern() {
        if (ok)
            regfree(&re);
    }
};

/* What an expression keeps of its pattern: the entry, valid while the cache's generation is the
 * one it was found in. */
struct PatternRef {
    const Pattern* pattern;
    uint64_t generation;
};

/* The C library's compiler writes out every bounded or "+" repetition as copies of what it
 * repeats, so a short pattern of stacked repetitions ("c++++..." or "c{99}{99}{99}") grows its
 * compiled form exponentially, and the work of joining the parts that may match nothing grows
 * faster still with every repetition around them. A filter comes from whoever sends a request,
 * so a pattern is measured from its text before it is compiled, and one past a bound is refused
 * as a pattern that does not compile is: a repetition straight after another (whose meaning the
 * standard leaves undefined), repetitions nested deeper than a few groups, or a size past the
 * bounds below. */
constexpr double kMaxPatternNodes = 10000;
constexpr double kMaxPatternOptional = 500; /* parts that may match nothing */
constexpr double kMaxPatternBound = 1000;   /* of one "{m,n}" */
constexpr int kMaxPatternDepth = 200;       /* groups within groups */
constexpr int kMaxPatternRepeats = 3;       /* repetitions around repetitions */

struct PatternSize {
    double nodes = 0;
    double optional = 0;
    int repeats = 0; /* the deepest nesting of repetitions */
    PatternSize& operator+=(const PatternSize& other) {
        nodes += other.nodes;
        optional += other.optional;
        repeats = std::max(repeats, other.repeats);
        return *this;
    }
    bool tooLarge() const {
        return nodes > kMaxPatternNodes || optional > kMaxPatternOptional || repeats > kMaxPatternRepeats;
    }
};

constexpr PatternSize kTooLarge{kMaxPatternNodes + 1, kMaxPatternOptional + 1, kMaxPatternRepeats + 1};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/* readBound - the number at j of a "{m,n}", stopping once past any bound worth reading */
double readBound(std::string_view text, size_t& j) {
    double value = 0;
    while (j < text.size() && isDigit(text[j]) && value <= kMaxPatternBound)
        value = value * 10 + (text[j++] - '0');
    while (j < text.size() && isDigit(text[j]))
        value = kMaxPatternBound + 1, j++;
    return value;
}

/* repeated - the size of an atom under a repetition of `low` required and `extra` optional
 * copies (extra < 0: any number more) */
PatternSize repeated(const PatternSize& atom, double low, double extra) {
    PatternSize out;
    double copies = low + (extra < 0 ? 1 : extra);
    out.nodes = atom.nodes * copies + 1;
    out.optional = atom.optional * low + atom.nodes * (copies - low) + 1;
    out.repeats = atom.repeats + 1;
    return out;
}

/* patternSize - the size of the extended pattern from i up to an unmatched ")" or its end; i is
 * left there */
PatternSize patternSize(std::string_view text, size_t& i, int depth) {
    PatternSize done;        /* the alternatives before the current one and the atoms before the last */
    PatternSize atom;        /* the last atom, with the repetitions seen after it */
    bool repetition = false; /* the last thing read was a repetition */
    while (i < text.size()) {
        PatternSize sofar = done;
        sofar += atom;
        if (sofar.tooLarge())
            return kTooLarge;
        char c = text[i];
        if (c == ')' && depth > 0)
            break;
        bool repeats =
            c == '*' || c == '?' || c == '+' || (c == '{' && i + 1 < text.size() && isDigit(text[i + 1]));
        if (repeats && repetition)
            return kTooLarge;
        repetition = repeats;
        if (c == '*' || c == '?' || c == '+') {
            atom = repeated(atom.nodes == 0 ? PatternSize{1, 0} : atom, c == '+' ? 1 : 0, c == '?' ? 1 : -1);
            i++;
            continue;
        }
        if (c == '{' && i + 1 < text.size() && isDigit(text[i + 1])) {
            size_t j = i + 1;
            double low = readBound(text, j);
            double high = low;
            if (j < text.size() && text[j] == ',') {
                j++;
                high = j < text.size() && isDigit(text[j]) ? readBound(text, j) : -1;
            }
            if (low > kMaxPatternBound || high > kMaxPatternBound)
                return kTooLarge;
            while (j < text.size() && text[j] != '}')
                j++;
            i = j < text.size() ? j + 1 : j;
            atom = repeated(atom.nodes == 0 ? PatternSize{1, 0} : atom, low,
                            high < 0 ? -1 : std::max(high - low, 0.0));
            continue;
        }
        done += atom;
        atom = PatternSize{1, 0};
        if (c == '|') {
            atom = PatternSize{};
            i++;
        } else if (c == '(') {
            if (depth >= kMaxPatternDepth)
                return kTooLarge;
            i++;
            atom = patternSize(text, i, depth + 1);
            atom.nodes += 1;
            if (i < text.size())
                i++; /* the ")" */
        } else if (c == '[') {
            /* A bracket expression is one atom: "]" first, or after "^", is one of its members,
             * as is anything inside "[:", "[." or "[=" up to its closing pair. */
            size_t j = i + 1;
            if (j < text.size() && text[j] == '^')
                j++;
            if (j < text.size() && text[j] == ']')
                j++;
            while (j < text.size() && text[j] != ']') {
                if (text[j] == '[' && j + 1 < text.size() &&
                    (text[j + 1] == ':' || text[j + 1] == '.' || text[j + 1] == '=')) {
                    size_t close = text.find(std::string{text[j + 1], ']'}, j + 2);
                    j = close == std::string_view::npos ? text.size() : close + 2;
                } else {
                    j++;
                }
            }
            i = j < text.size() ? j + 1 : j;
        } else if (c == '\\' && i + 1 < text.size()) {
            i += 2;
        } else {
            i++;
        }
    }
    done += atom;
    return done.tooLarge() ? kTooLarge : done;
}

bool tooCostly(const std::string& source) {
    size_t i = 0;
    PatternSize size;
    while (i < source.size() && !size.tooLarge()) {
        size += patternSize(source, i, 0);
        if (i < source.size())
            i++; /* an unmatched ")" */
    }
    return size.tooLarge();
}

constexpr size_t kMaxPatterns = 256;
uint64_t gPatternGeneration = 0;

std::map<std::string, std::unique_ptr<Pattern>>& patterns() {
    static auto* cache = new std::map<std::string, std::unique_ptr<Pattern>>();
    return *cache;
}

/* compiledFor - the compiled pattern of an expression, made on first use; valid until the next
 * call */
const Pattern* compiledFor(RepFilterExpressionO* expression) {
    if (expression->compiled != nullptr && expression->compiled->size == int32_t(sizeof(PatternRef))) {
        PatternRef known{};
        memcpy(&known, expression->compiled->data, sizeof known);
        if (known.generation == gPatternGeneration)
            return known.pattern;
    }
    RepConstantO* constant = expression->constant;
    std::string source;
    if ((constant->flags & REP_CONSTANT_REGEXP) != 0) {
        ModuleTrace(20, 0, TRACE_LIBVERBOSE, "Need to pre-calc standard regexp '%s'",
                    hv::orNull(constant->text));
        source = constant->text != nullptr ? constant->text : "";
    } else {
        ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Need to pre-calc simplified regexp '%s'",
                    hv::orNull(constant->text));
        PoolString literal;
        if (StrBuildRegExpLiteral(&literal.p, constant->text, 1) != 1)
            return nullptr;
        source = literal.p;
    }
    auto& cache = patterns();
    auto found = cache.find(source);
    if (found == cache.end()) {
        auto made = std::make_unique<Pattern>();
        made->ok = !tooCostly(source) &&
                   regcomp(&made->re, source.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) == 0;
        if (!made->ok) {
            /* Not cached: the next record tries again, as the trace says. */
            ModuleTrace(22, 1, TRACE_NORMAL, "Failed to convert string '%s' to pre-compiled regexp",
                        source.c_str());
            return nullptr;
        }
        if (cache.size() >= kMaxPatterns) {
            cache.clear();
            gPatternGeneration++;
        }
        found = cache.emplace(source, std::move(made)).first;
    }
    PatternRef ref{found->second.get(), gPatternGeneration};
    ObjDataFieldO* field = ObjDataFieldNew(&ref, int32_t(sizeof ref));
    if (field != nullptr) {
        ObjRelease(&expression->compiled);
        expression->compiled = field;
    }
    ModuleTrace(23, 0, TRACE_LIBVERBOSE, "Regexp pre-calc OK");
    return ref.pattern;
}

/* ---- constants ---- */

/* readConstant - a constant at the text; end receives the first character after it */
bool readConstant(ScopedObject<RepConstantO>& out, const char* text, const char** end, int32_t type) {
    if (!ObjCreate(out.out(), RepConstantO, REP_CONSTANT_MAGIC, REP_CONSTANT_FORMAT, MemGetDefaultPoolId()))
        return false;
    RepConstantO* c = out.p;
    c->type = type;
    const char* p = text;
    if (*p != '"' && *p != '\'') {
        for (;;) {
            size_t n = 0;
            if ((n = prefixAt(p, "regexp:", 994)) != 0) {
                ModuleTrace(30, 0, TRACE_LIBVERBOSE, "Detected regexp in constant construction");
                c->flags |= REP_CONSTANT_REGEXP;
            } else if ((n = prefixAt(p, "interactive:", 995)) != 0) {
                ModuleTrace(31, 0, TRACE_LIBVERBOSE, "Detected interactive constant in construction");
                c->flags |= REP_CONSTANT_INTERACTIVE;
            } else if ((n = prefixAt(p, "inherit:", 996)) != 0) {
                ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Detected inheriting constant in construction");
                c->flags |= REP_CONSTANT_INHERIT;
            } else if ((n = prefixAt(p, "status:", 993)) != 0) {
                int32_t state = 0;
                if (RepStateTextToState(&state, p + n) != 1)
                    return false;
                PoolString name(RepStateToText(state));
                c->kind = REP_CONSTANT_STATE;
                c->state = state;
                *end = p + n + (name.p != nullptr ? strlen(name.p) : 0);
                return true;
            } else {
                break;
            }
            p += n;
        }
    }
    PoolString value;
    const char* stop = nullptr;
    if (RepExtractValue(&value.p, &stop, p) != 1) {
        ModuleTrace(33, 1, TRACE_NORMAL, "Failed to extract value for constant from '%s'", text);
        return false;
    }
    if (*p == '"' || *p == '\'')
        stop++; /* past the closing quote */
    if (RepEncodeData(&c->value, value.p, type) != 1) {
        ModuleTrace(34, 1, TRACE_NORMAL, "Failed to encode value of constant");
        return false;
    }
    if (type == REP_TYPE_STRING &&
        ((c->flags & REP_CONSTANT_REGEXP) != 0 || strpbrk(value.p, "*?") != nullptr))
        c->pattern = 1;
    c->text = value.take();
    *end = stop;
    return true;
}

/* ---- syntax tree of a text being compiled ---- */

struct Node {
    int32_t op = -1;                    /* REP_BOOL_AND / REP_BOOL_OR, or -1 for an expression */
    RepFilterExpressionO* expression{}; /* one reference, expressions only */
    std::unique_ptr<Node> left, right;
    ~Node() {
        if (expression != nullptr)
            ObjRelease(&expression);
        /* Unwind a long left chain in a loop rather than in nested destructors. */
        while (left != nullptr && left->op != -1) {
            std::unique_ptr<Node> next = std::move(left->left);
            left = std::move(next);
        }
    }
};

struct Parser {
    ListO* fields;
    int32_t depth = 0;
    int32_t expressions = 0;
    const char* p;

    bool fail(int32_t id, const char* why) {
        ModuleTrace(id, 1, TRACE_NORMAL, "%s at '%s'", why, p);
        return false;
    }

    /* group - "(" sequence ")"; p is at the "(" */
    std::unique_ptr<Node> group() {
        if (++depth > gLimits.depth) {
            fail(40, "Filter brackets nest deeper than allowed");
            return nullptr;
        }
        p++;
        std::unique_ptr<Node> node = sequence();
        if (node == nullptr)
            return nullptr;
        p = skipBlanks(p);
        if (*p != ')') {
            fail(41, "Unexpected text in filter group");
            return nullptr;
        }
        p++;
        depth--;
        return node;
    }

    std::unique_ptr<Node> operand() {
        p = skipBlanks(p);
        if (*p == '(')
            return group();
        if (*p == '%')
            return expression();
        fail(42, "Missing operand in filter");
        return nullptr;
    }

    std::unique_ptr<Node> sequence() {
        std::unique_ptr<Node> node = operand();
        while (node != nullptr) {
            p = skipBlanks(p);
            if (*p == ')' || *p == '\0')
                return node;
            int32_t op = -1;
            if (strncasecmp(p, "AND ", 4) == 0) {
                op = REP_BOOL_AND;
                p += 4;
            } else if (strncasecmp(p, "OR ", 3) == 0) {
                op = REP_BOOL_OR;
                p += 3;
            } else {
                fail(43, "Expected a boolean keyword in filter");
                return nullptr;
            }
            std::unique_ptr<Node> right = operand();
            if (right == nullptr)
                return nullptr;
            auto joined = std::make_unique<Node>();
            joined->op = op;
            joined->left = std::move(node);
            joined->right = std::move(right);
            node = std::move(joined);
        }
        return node;
    }

    std::unique_ptr<Node> expression() {
        if (++expressions > gLimits.expressions) {
            fail(44, "Filter holds more expressions than allowed");
            return nullptr;
        }
        const char* name = p + 1;
        size_t n = 0;
        while (isNameChar(name[n]))
            n++;
        int32_t index = 0, type = 0;
        if (n == 0 || RepGetFieldIndexAndType(&index, &type, p, fields) != 1) {
            ModuleTrace(45, 1, TRACE_NORMAL, "Failed to get field index and type");
            return nullptr;
        }
        p = name + n;
        if (!isBlank(*p)) {
            fail(46, "No blank after field name in filter");
            return nullptr;
        }
        p = skipBlanks(p);
        int32_t op = -1;
        size_t length = 0;
        for (const OperatorRow& row : kOperators) {
            size_t k = strlen(row.symbol);
            if (strncmp(p, row.symbol, k) == 0 && p[k] == ' ' && k > length) {
                op = row.id;
                length = k;
            }
        }
        if (op < 0) {
            fail(47, "Bad operator in filter");
            return nullptr;
        }
        p = skipBlanks(p + length);
        ScopedObject<RepConstantO> constant;
        const char* end = nullptr;
        const bool quoted = *p == '"' || *p == '\'';
        if (!readConstant(constant, p, &end, type))
            return nullptr;
        /* A value never holds a bracket or a percent sign; a line break only between quotes. */
        if (constant.p->text != nullptr && strpbrk(constant.p->text, quoted ? "()%" : "()%\r\n") != nullptr) {
            fail(48, "Bracket or percent sign in filter constant");
            return nullptr;
        }
        p = end;
        auto node = std::make_unique<Node>();
        if (!ObjCreate(&node->expression, RepFilterExpressionO, REP_FILTER_EXPRESSION_MAGIC,
                       REP_FILTER_EXPRESSION_FORMAT, MemGetDefaultPoolId()))
            return nullptr;
        node->expression->field = index;
        node->expression->type = type;
        node->expression->op = op;
        node->expression->constant = constant.take();
        return node;
    }
};

bool newBool(ScopedObject<RepFilterBoolO>& out, int32_t op) {
    if (!ObjCreate(out.out(), RepFilterBoolO, REP_FILTER_BOOL_MAGIC, REP_FILTER_BOOL_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    out.p->op = op;
    return true;
}

/* emit - places a syntax tree below a tree node; recursion only for right operands */
bool emit(const Node* node, TreeNodeO* parent) {
    std::vector<std::pair<const Node*, TreeNodeO*>> rights;
    TreeNodeO* at = parent;
    while (node->op != -1) {
        ScopedObject<RepFilterBoolO> b;
        if (!newBool(b, node->op))
            return false;
        at = TreePushItem(reinterpret_cast<void**>(&b.p), at, TREE_LAST_CHILD);
        if (at == nullptr)
            return false;
        rights.emplace_back(node->right.get(), at);
        node = node->left.get();
    }
    if (TreeAddItem(node->expression, at, TREE_LAST_CHILD) == nullptr)
        return false;
    for (auto it = rights.rbegin(); it != rights.rend(); ++it)
        if (!emit(it->first, it->second))
            return false;
    return true;
}

/* closingBracket - the bracket that closes the one at the text, passing over quotes */
const char* closingBracket(const char* open) {
    int32_t depth = 0;
    for (const char* q = open; *q != '\0'; q++) {
        if (*q == '"' || *q == '\'') {
            const char* close = strchr(q + 1, *q);
            if (close == nullptr)
                return nullptr;
            q = close;
        } else if (*q == '(') {
            depth++;
        } else if (*q == ')' && --depth == 0) {
            return q;
        }
    }
    return nullptr;
}

/* ---- evaluation ---- */

RepRecordFieldO* itemAt(RepRecordO* record, int32_t index) {
    if (record == nullptr || record->values == nullptr || index < 0)
        return nullptr;
    ListNodeO* node = record->values->first;
    for (int32_t i = 0; node != nullptr && i < index; i++)
        node = node->next;
    return node != nullptr ? static_cast<RepRecordFieldO*>(node->item) : nullptr;
}

bool passes(int32_t op, int32_t c) {
    switch (c) {
    case 0:
        return op == REP_OP_EQUAL || op == REP_OP_GREATER_EQUAL || op == REP_OP_LESS_EQUAL;
    case -1:
        return op == REP_OP_NOT_EQUAL || op == REP_OP_GREATER || op == REP_OP_GREATER_EQUAL;
    case 1:
        return op == REP_OP_NOT_EQUAL || op == REP_OP_LESS || op == REP_OP_LESS_EQUAL;
    default:
        return op == REP_OP_NOT_EQUAL;
    }
}

bool evalExpression(RepFilterExpressionO* e, RepRecordO* record) {
    RepRecordFieldO* item = itemAt(record, e->field);
    RepConstantO* constant = e->constant;
    if (item == nullptr || constant == nullptr)
        return passes(e->op, 2);
    int32_t c = 2;
    if (item->state == REP_STATE_NORMAL && constant->kind == REP_CONSTANT_VALUE) {
        if (e->type == REP_TYPE_STRING) {
            const Pattern* pattern = compiledFor(e);
            const char* text = item->value != nullptr ? ObjGetString(item->value) : nullptr;
            if (pattern != nullptr && text != nullptr)
                c = regexec(&pattern->re, text, 0, nullptr, 0) == 0 ? 0 : 2;
        } else if (item->value != nullptr && constant->value != nullptr) {
            c = RepCompareData(constant->value, item->value, e->type);
        }
    } else {
        const int32_t wanted = constant->kind == REP_CONSTANT_STATE ? constant->state : REP_STATE_NORMAL;
        c = wanted == item->state ? 0 : 2;
    }
    return passes(e->op, c);
}

int32_t boolOp(void* object) {
    return ObjCheckType(object, REP_FILTER_BOOL_MAGIC) ? static_cast<RepFilterBoolO*>(object)->op : -1;
}

bool evalNode(TreeNodeO* node, RepRecordO* record) {
    if (node == nullptr)
        return false;
    int32_t op = boolOp(node->object);
    if (op == REP_BOOL_TOP)
        return evalNode(node->firstChild, record);
    if (op != REP_BOOL_AND && op != REP_BOOL_OR) {
        if (ObjCheckType(node->object, REP_FILTER_EXPRESSION_MAGIC))
            return evalExpression(static_cast<RepFilterExpressionO*>(node->object), record);
        return false;
    }
    std::vector<TreeNodeO*> spine;
    while (op == REP_BOOL_AND || op == REP_BOOL_OR) {
        spine.push_back(node);
        node = node->firstChild;
        if (node == nullptr)
            return false;
        op = boolOp(node->object);
    }
    bool result = evalNode(node, record);
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        const bool isAnd = boolOp((*it)->object) == REP_BOOL_AND;
        if (result != isAnd) /* AND already false, OR already true */
            continue;
        TreeNodeO* right = (*it)->firstChild->next;
        result = evalNode(right, record);
    }
    return result;
}

/* ---- writing ---- */

bool expressionText(std::string& out, RepFilterExpressionO* e, ListO* fields) {
    void* item = nullptr;
    if (ListGetNthItem(&item, fields, e->field + 1) != 1)
        return false;
    const char* name = static_cast<RepFieldO*>(item)->name;
    out.append("%").append(name != nullptr ? name : "");
    ObjRelease(&item);
    const char* symbol = RepGetOperatorSymbol(e->op);
    PoolString constant;
    if (symbol == nullptr || RepConstantToText(&constant.p, e->constant) != 1)
        return false;
    out.append(" ").append(symbol).append(" ").append(constant.p);
    return true;
}

bool writeNode(std::string& out, TreeNodeO* node, ListO* fields) {
    if (node == nullptr)
        return false;
    int32_t op = boolOp(node->object);
    if (op == REP_BOOL_TOP)
        return node->firstChild == nullptr || writeNode(out, node->firstChild, fields);
    if (op == -1) {
        if (!ObjCheckType(node->object, REP_FILTER_EXPRESSION_MAGIC)) {
            ModuleTrace(50, 1, TRACE_NORMAL, "Bad object type in filter tree. Cannot convert tree to text");
            return false;
        }
        return expressionText(out, static_cast<RepFilterExpressionO*>(node->object), fields);
    }
    std::vector<TreeNodeO*> spine;
    while (op == REP_BOOL_AND || op == REP_BOOL_OR) {
        spine.push_back(node);
        node = node->firstChild;
        if (node == nullptr)
            return false;
        op = boolOp(node->object);
    }
    out.append(spine.size(), '(');
    if (!writeNode(out, node, fields))
        return false;
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        TreeNodeO* right = (*it)->firstChild->next;
        out.append(boolOp((*it)->object) == REP_BOOL_AND ? " AND " : " OR ");
        if (!writeNode(out, right, fields))
            return false;
        out.push_back(')');
    }
    return true;
}

int32_t collectInteractive(void* cookie, TreeNodeO* node) {
    if (ObjCheckType(node->object, REP_FILTER_EXPRESSION_MAGIC)) {
        auto* e = static_cast<RepFilterExpressionO*>(node->object);
        if (e->constant != nullptr && (e->constant->flags & REP_CONSTANT_INTERACTIVE) != 0)
            ListAddLastItem(static_cast<ListO*>(cookie), e);
    }
    return TREE_WALK_CONTINUE;
}

} // namespace

extern "C" {

void RepSetFilterLimits(int32_t maxDepth, int32_t maxExpressions) {
    gLimits.depth = maxDepth >= 1 ? maxDepth : REP_FILTER_DEFAULT_MAX_DEPTH;
    gLimits.expressions = maxExpressions >= 1 ? maxExpressions : REP_FILTER_DEFAULT_MAX_EXPRESSIONS;
}

void RepGetFilterLimits(int32_t* maxDepth, int32_t* maxExpressions) {
    if (maxDepth != nullptr)
        *maxDepth = gLimits.depth;
    if (maxExpressions != nullptr)
        *maxExpressions = gLimits.expressions;
}

/* RepMakeFilterTree - compiles a filter text against a field list */
TreeO* RepMakeFilterTree(const char* text, ListO* fields) {
    if (text == nullptr)
        return nullptr;
    const char* start = skipBlanks(text);
    std::string whole;
    const char* close = *start == '(' ? closingBracket(start) : nullptr;
    if (close != nullptr && *skipBlanks(close + 1) == '\0') {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Filter spec enclosed by brackets. Dont add any more.");
        whole = start;
    } else {
        ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Filter spec not enclosed by brackets. Add some more.");
        whole = std::string("(") + start + ")";
    }
    Parser parser{fields, 0, 0, whole.c_str()};
    std::unique_ptr<Node> root = parser.group();
    if (root == nullptr)
        return nullptr;
    if (*skipBlanks(parser.p) != '\0') {
        parser.fail(3, "Unexpected text after filter");
        return nullptr;
    }
    ScopedObject<TreeO> tree;
    ScopedObject<RepFilterBoolO> top;
    if (TreeCreateFromPool(tree.out(), MemGetDefaultPoolId()) != 1 || !newBool(top, REP_BOOL_TOP))
        return nullptr;
    TreeNodeO* rootNode = TreePushRootItem(reinterpret_cast<void**>(&top.p), tree.p);
    if (rootNode == nullptr || !emit(root.get(), rootNode))
        return nullptr;
    return tree.take();
}

int32_t RepApplyFilterNodeToRecord(TreeNodeO* node, RepRecordO* record) {
    return evalNode(node, record) ? 1 : 0;
}

int32_t RepFilterCatchesRecord(RepRecordO* record, TreeO* tree) {
    if (!ObjCheckType(tree, TREE_MAGIC))
        return 0;
    return evalNode(TreeFirstNode(tree), record) ? 1 : 0;
}

int32_t RepFilterTreeToText(char** text, TreeO* tree, ListO* fields) {
    if (text == nullptr)
        return 0;
    *text = nullptr;
    if (!ObjCheckType(tree, TREE_MAGIC))
        return 0;
    std::string out;
    if (!writeNode(out, TreeFirstNode(tree), fields))
        return 0;
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Successfully converted filter to string: '%s'", out.c_str());
    *text = copyOut(out);
    return *text != nullptr ? 1 : 0;
}

int32_t RepConstantFromText(RepConstantO** constant, const char* text, const char** position, int32_t type) {
    (void)position; /* receives nothing */
    if (constant == nullptr || text == nullptr)
        return 0;
    *constant = nullptr;
    ScopedObject<RepConstantO> made;
    const char* end = nullptr;
    if (!readConstant(made, text, &end, type))
        return 0;
    *constant = made.take();
    return 1;
}

int32_t RepConstantToText(char** text, RepConstantO* constant) {
    if (text == nullptr || !ObjCheckType(constant, REP_CONSTANT_MAGIC))
        return 0;
    *text = nullptr;
    std::string out;
    if ((constant->flags & REP_CONSTANT_REGEXP) != 0)
        out += "regexp:";
    if ((constant->flags & REP_CONSTANT_INTERACTIVE) != 0)
        out += "interactive:";
    if ((constant->flags & REP_CONSTANT_INHERIT) != 0)
        out += "inherit:";
    if (constant->kind == REP_CONSTANT_VALUE) {
        out.append("'").append(constant->text != nullptr ? constant->text : "").append("'");
    } else if (constant->kind == REP_CONSTANT_STATE) {
        PoolString name(RepStateToText(constant->state));
        out.append("status:").append(hv::orNull(name.p));
    } else {
        ModuleTrace(5, 1, TRACE_NORMAL, "Unrecognised constant type %ld", long(constant->kind));
        return 0;
    }
    *text = copyOut(out);
    return *text != nullptr ? 1 : 0;
}

int32_t RepGetAvailOperators(ListO** list) {
    if (list == nullptr)
        return 0;
    ScopedObject<ListO> out;
    if (ListCreateFromPool(out.out(), REP_OPERATOR_INFO_MAGIC, MemGetDefaultPoolId()) != 1)
        return 0;
    for (const OperatorRow& row : kOperators) {
        ScopedObject<RepOperatorInfoO> info;
        if (!ObjCreate(info.out(), RepOperatorInfoO, REP_OPERATOR_INFO_MAGIC, REP_OPERATOR_INFO_FORMAT,
                       MemGetDefaultPoolId()))
            return 0;
        info.p->id = row.id;
        info.p->symbol = copyOut(row.symbol);
        info.p->display = LocaleGetString(row.display, row.catalogue);
        if (ListPushLastItem(out.p, &info.p) != 1)
            return 0;
    }
    *list = out.take();
    return 1;
}

const char* RepGetOperatorSymbol(int32_t id) {
    for (const OperatorRow& row : kOperators)
        if (row.id == id)
            return row.symbol;
    return nullptr;
}

const char* RepGetBoolOpText(int32_t id) {
    return id == REP_BOOL_AND ? "AND" : id == REP_BOOL_OR ? "OR" : nullptr;
}

int32_t RepOperatorIdFromSymbol(const char* symbol) {
    if (symbol != nullptr)
        for (const OperatorRow& row : kOperators)
            if (StrCompareNoCase(symbol, row.symbol) == 0)
                return row.id;
    return -1;
}

/* RepGetFieldsInFilter - the field of each expression of a filter text, in text order */
int32_t RepGetFieldsInFilter(ListO** list, ListO* fields, const char* text) {
    if (list == nullptr)
        return 0;
    *list = nullptr;
    ScopedObject<ListO> out;
    if (ListCreateFromPool(out.out(), 0, MemGetDefaultPoolId()) != 1)
        return 0;
    if (text == nullptr || *skipBlanks(text) == '\0') {
        ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Success. Empty filter spec with no fields");
        *list = out.take();
        return 1;
    }
    const int32_t limit = gLimits.expressions;
    for (const char* p = strchr(text, '%'); p != nullptr; p = strchr(p, '%')) {
        Parser parser{fields, 0, 0, p};
        parser.expressions = 0;
        std::unique_ptr<Node> node = parser.expression();
        if (node == nullptr || out.p->count >= limit) {
            ModuleTrace(7, 1, TRACE_NORMAL, "Cannot convert textual expression");
            ModuleTrace(8, 1, TRACE_NORMAL, "Failed when listing fields in filter '%s'", text);
            return 0;
        }
        void* field = nullptr;
        if (ListGetNthItem(&field, fields, node->expression->field + 1) != 1)
            return 0;
        ListPushLastItem(out.p, &field);
        p = parser.p;
    }
    ModuleTrace(9, 0, TRACE_LIBVERBOSE, "Succesfully found %ld fields in filter spec", long(out.p->count));
    *list = out.take();
    return 1;
}

int32_t RepFindInteractiveExpressions(ListO** list, const char* text, ListO* fields) {
    if (list == nullptr)
        return 0;
    *list = nullptr;
    ScopedObject<ListO> out;
    if (ListCreateFromPool(out.out(), REP_FILTER_EXPRESSION_MAGIC, MemGetDefaultPoolId()) != 1)
        return 0;
    if (text == nullptr || *skipBlanks(text) == '\0') {
        ModuleTrace(10, 0, TRACE_LIBVERBOSE, "Empty fiter, so return success and no interactive expressions");
        *list = out.take();
        return 1;
    }
    ScopedObject<TreeO> tree(RepMakeFilterTree(text, fields));
    if (tree.p == nullptr) {
        ModuleTrace(11, 1, TRACE_NORMAL, "Cannot make filter tree for finding interactiveexpressions");
        return 0;
    }
    TreeWalk(tree.p, collectInteractive, out.p, 0);
    *list = out.take();
    return 1;
}

} // extern "C"
