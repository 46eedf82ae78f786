/*
 * NAME
 *      repfilter - report filters: the filter language, filter trees and their evaluation on
 *      records, trees back to text, operators, interactive expressions, and the filter and
 *      range-restriction objects of class statements
 *
 * SYNOPSIS
 *      TreeO*  RepMakeFilterTree(const char* text, ListO* fields);
 *      int32_t RepApplyFilterNodeToRecord(TreeNodeO* node, RepRecordO* record);
 *      int32_t RepFilterCatchesRecord(RepRecordO* record, TreeO* tree);
 *      int32_t RepFilterTreeToText(char** text, TreeO* tree, ListO* fields);
 *      int32_t RepConstantFromText(RepConstantO** constant, const char* text, const char** position,
 *                                  int32_t type);
 *      int32_t RepConstantToText(char** text, RepConstantO* constant);
 *      ...     (operators, field lists, restrictions and limits below)
 *
 * DESCRIPTION
 *      A filter is an operand followed by pairs of a keyword ("AND " or "OR ", any case)
 *      and an operand; the keywords of one sequence apply from left to right with equal
 *      rank. An operand is a bracketed sequence or an expression "%FIELD OP CONSTANT" with
 *      blanks after the field, OP one of = != > >= < <= followed by a space. A constant
 *      carries any of the prefixes "regexp:", "interactive:", "inherit:" and "status:NAME"
 *      (also in their catalogue forms 993-996) unless it is quoted; its value is never
 *      empty and never holds a bracket or a percent sign, and only a quoted value may hold a
 *      line break. A group holding only another group is that group.
 *
 *      The tree's root holds a REP_FILTER_BOOL of operator 2 with one child; AND and OR
 *      nodes have the left operand first. A sequence becomes a left-leaning chain, which
 *      evaluation and writing back walk without recursing along it; only bracket nesting
 *      recurses. Compiling refuses a text nested deeper than the bracket limit or holding
 *      more expressions than the expression limit (RepSetFilterLimits; defaults 1000 and
 *      1000, the same so that any tree written back compiles again).
 *
 *      Strings compare by a POSIX extended, case-insensitive pattern: a "regexp:" constant
 *      as written, any other value anchored with * and ? as wildcards. Records in another
 *      state than Normal, and state constants, compare by state only.
 *
 *      Traces go under "REPFILT" (restrictions "REPRESTR").
 */
#ifndef HV_REPORTS_REPFILTER_H
#define HV_REPORTS_REPFILTER_H

#include <stdint.h>

#include "core/list.h"
#include "core/objwrappers.h"
#include "core/tree.h"
#include "reports/repvalues.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operator ids. */
enum {
    REP_OP_EQUAL = 0,
    REP_OP_NOT_EQUAL = 1,
    REP_OP_GREATER = 2,
    REP_OP_GREATER_EQUAL = 3,
    REP_OP_LESS = 4,
    REP_OP_LESS_EQUAL = 5
};

/* Boolean node operators. */
enum { REP_BOOL_AND = 0, REP_BOOL_OR = 1, REP_BOOL_TOP = 2 };

/* Constant kinds and flags. */
enum { REP_CONSTANT_VALUE = 0, REP_CONSTANT_STATE = 1 };
enum { REP_CONSTANT_REGEXP = 1, REP_CONSTANT_INTERACTIVE = 2, REP_CONSTANT_INHERIT = 4 };

/* Default limits of the filter and class-statement parsers. */
#define REP_FILTER_DEFAULT_MAX_DEPTH 1000
#define REP_FILTER_DEFAULT_MAX_EXPRESSIONS 1000

/* REP_FILTER_BOOL, format "i;b;o;". */
typedef struct RepFilterBoolO {
    int32_t op;     /* i: REP_BOOL_* */
    int32_t flag;   /* b: unset */
    void* reserved; /* o: null */
} RepFilterBoolO;

/* REP_CONSTANT, format "i;i;i;i;o;s;b;o;". */
typedef struct RepConstantO {
    int32_t kind;    /* i: REP_CONSTANT_VALUE or REP_CONSTANT_STATE */
    int32_t state;   /* i: the state of a state constant; 0 for a value */
    int32_t flags;   /* i: REP_CONSTANT_REGEXP | _INTERACTIVE | _INHERIT */
    int32_t type;    /* i: field type it was made for */
    void* value;     /* o: typed value (value kind only) */
    char* text;      /* s: the value as written, without quotes (value kind only) */
    int32_t pattern; /* b: string field whose constant is a pattern (regexp, * or ?) */
    void* reserved;  /* o: null */
} RepConstantO;

/* REP_FILTER_EXPRESSION, format "i;i;i;o;ol;o;". */
typedef struct RepFilterExpressionO {
    int32_t field;           /* i: 0-based index in the compiled-for field list */
    int32_t type;            /* i: field type */
    int32_t op;              /* i: REP_OP_* */
    RepConstantO* constant;  /* o */
    ObjDataFieldO* compiled; /* ol: compiled pattern (string fields), made on first use */
    void* reserved;          /* o: null */
} RepFilterExpressionO;

/* REP_OPERATOR_INFO, format "i;s;s;o;". */
typedef struct RepOperatorInfoO {
    int32_t id;     /* i */
    char* symbol;   /* s */
    char* display;  /* s: localised display text */
    void* reserved; /* o: null */
} RepOperatorInfoO;

/* REP_SQL_FILTER, format "s;s;o;o;": the filter of one table of a class statement. */
typedef struct RepSqlFilterO {
    char* table;    /* s */
    char* text;     /* s: as written, outer brackets included; null for none */
    TreeO* tree;    /* o: compiled by the table provider */
    void* reserved; /* o: null */
} RepSqlFilterO;

/* REP_RESTRICTION, format "s;s;s;s;o;o;o;": a range restriction of one field. */
typedef struct RepRestrictionO {
    char* table;     /* s */
    char* field;     /* s */
    char* lowerText; /* s */
    char* upperText; /* s */
    void* lower;     /* o: typed lower bound, filled by RepConvTextRestrictions */
    void* upper;     /* o: typed upper bound */
    void* reserved;  /* o: null */
} RepRestrictionO;

TreeO* RepMakeFilterTree(const char* text, ListO* fields);
int32_t RepApplyFilterNodeToRecord(TreeNodeO* node, RepRecordO* record);
int32_t RepFilterCatchesRecord(RepRecordO* record, TreeO* tree);
int32_t RepFilterTreeToText(char** text, TreeO* tree, ListO* fields);
int32_t RepConstantFromText(RepConstantO** constant, const char* text, const char** position, int32_t type);
int32_t RepConstantToText(char** text, RepConstantO* constant);
int32_t RepGetAvailOperators(ListO** list);
const char* RepGetOperatorSymbol(int32_t id);
const char* RepGetBoolOpText(int32_t id);
int32_t RepOperatorIdFromSymbol(const char* symbol);
int32_t RepGetFieldsInFilter(ListO** list, ListO* fields, const char* text);
int32_t RepFindInteractiveExpressions(ListO** list, const char* text, ListO* fields);
int32_t RepConvTextRestrictions(ListO* restrictions, ListO* fields);
int32_t RepFindFieldRestriction(RepRestrictionO** restriction, const char* field, ListO* restrictions);

/* Bracket-nesting and expression limits of the filter and class parsers, per process;
   a value below 1 restores its default. */
void RepSetFilterLimits(int32_t maxDepth, int32_t maxExpressions);
void RepGetFilterLimits(int32_t* maxDepth, int32_t* maxExpressions);

#ifdef __cplusplus
}
#endif

#endif
