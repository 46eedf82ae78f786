/*
 * NAME
 *      repvalues - typed report values: the value objects of the sixteen field types, text
 *      encoding with relative time constants, comparison, blank values and records,
 *      derivation, value states and the report "now"
 *
 * SYNOPSIS
 *      int32_t RepSetTimeNow(TimeT time);
 *      int32_t RepEncodeData(void** value, const char* text, int32_t type);
 *      int32_t RepCompareData(const void* a, const void* b, int32_t type);
 *      int32_t RepMakeBlankObject(void** value, int32_t type);
 *      RepRecordO* RepMakeBlankRecord(ListO* fields, int32_t state);
 *      int32_t RepDeriveValue(void** value, int32_t derivedType, const void* source, int32_t sourceType);
 *      char*   RepStateToText(int32_t state);
 *      int32_t RepStateTextToState(int32_t* state, const char* text);
 *      int32_t RepExtractValue(char** value, const char** end, const char* text);
 *      int32_t RepMoveTimeBreakdown(TimeBreakdownT** out, const TimeBreakdownT* breakdown,
 *                                   const char* text, int32_t forward);
 *
 * DESCRIPTION
 *      TYPE  NAME             VALUE OBJECT          CONTENT
 *      0     Integer          OBJ_INTEGER           signed 32-bit
 *      1     String           OBJ_STRING            text
 *      2     Boolean          OBJ_BOOLEAN           0 or 1
 *      3     Date             REP_DATE "i;i;i;"     year, month 1-12, day 1-31
 *      4     Time             REP_TIME "i;i;i;i;"   hour, minute, second, 0
 *      5     Time passed      OBJ_INTEGER           seconds, at most 23:59:59
 *      6     HDWMY count      REP_HDWMY "i;i;"      unit (0 h, 1 d, 2 w, 3 m, 4 y), count
 *      7     Selection tree   REP_SELECTION_TREE    a selection tree; no text form
 *      8     Days in week     REP_DAYS_IN_WEEK      bytes 0-6 Monday to Sunday
 *      9     Days in month    REP_DAYS_IN_MONTH     bytes 0-30 days 1-31, 31 the last day
 *      10    Weeks in month   REP_WEEKS_IN_MONTH    bytes 0-3 weeks 1-4, 4 the last week
 *      11    Plugin screen    REP_PLG_SCREEN        a screen; no text form
 *      12    Large integer    OBJ_INT64             signed 64-bit
 *      13    System time      OBJ_INTEGER           seconds since 1970 UTC
 *      14    Unique ID        OBJ_UNIQUE            a unique id
 *      15    Data count       OBJ_INT64             bytes
 *
 *      A text for a Date, Time or System time may start with "now" (or, for Date and
 *      System time, "today", the same moment): followed at once by "-" or "+", a count and a
 *      two-letter unit (YE, MO, WE, DA, HO, MI, SE), it is the report "now" moved back or
 *      forward; followed by anything else it is the report "now" itself. A count of more than
 *      999 digits, or a move of more than ten thousand years in its unit, is refused.
 *
 *      The report "now" is one per process, kept in the plug-in data area with its local
 *      breakdown. Until RepSetTimeNow is first called a relative constant is evaluated
 *      against the clock.
 *
 *      A record field carries a state: 0 "Normal" (the value is present), 1 "N/A",
 *      2 "Unknown", 3 "Never", 4 "Unlimited".
 *
 *      Value out-arguments receive a new reference; strings are new pool strings. Traces
 *      go under "RPTMAIN".
 */
#ifndef HV_REPORTS_REPVALUES_H
#define HV_REPORTS_REPVALUES_H

#include <stdint.h>

#include "core/list.h"
#include "core/timeconv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Field types. */
enum {
    REP_TYPE_INTEGER = 0,
    REP_TYPE_STRING = 1,
    REP_TYPE_BOOLEAN = 2,
    REP_TYPE_DATE = 3,
    REP_TYPE_TIME = 4,
    REP_TYPE_TIME_PASSED = 5,
    REP_TYPE_HDWMY = 6,
    REP_TYPE_SELECTION_TREE = 7,
    REP_TYPE_DAYS_IN_WEEK = 8,
    REP_TYPE_DAYS_IN_MONTH = 9,
    REP_TYPE_WEEKS_IN_MONTH = 10,
    REP_TYPE_PLUGIN_SCREEN = 11,
    REP_TYPE_INT64 = 12,
    REP_TYPE_SYSTIME = 13,
    REP_TYPE_UNIQUE = 14,
    REP_TYPE_DATA_COUNT = 15,
    REP_TYPE_COUNT = 16
};

/* Value states of a record field. */
enum {
    REP_STATE_NORMAL = 0,
    REP_STATE_NA = 1,
    REP_STATE_UNKNOWN = 2,
    REP_STATE_NEVER = 3,
    REP_STATE_UNLIMITED = 4
};

/* HDWMY units. */
enum {
    REP_HDWMY_HOURS = 0,
    REP_HDWMY_DAYS = 1,
    REP_HDWMY_WEEKS = 2,
    REP_HDWMY_MONTHS = 3,
    REP_HDWMY_YEARS = 4
};

/* REP_DATE, format "i;i;i;". */
typedef struct RepDateO {
    int32_t year;  /* four digits */
    int32_t month; /* 1 to 12 */
    int32_t day;   /* 1 to 31 */
} RepDateO;

/* REP_TIME, format "i;i;i;i;". */
typedef struct RepTimeO {
    int32_t hour;     /* 0 to 23 */
    int32_t minute;   /* 0 to 59 */
    int32_t second;   /* 0 to 59 */
    int32_t reserved; /* always 0 */
} RepTimeO;

/* REP_HDWMY, format "i;i;". */
typedef struct RepHdwmyO {
    int32_t unit;  /* REP_HDWMY_* */
    int32_t count; /* number of units */
} RepHdwmyO;

/* REP_SELECTION_TREE, format "o;". */
typedef struct RepSelectionTreeO {
    void* tree; /* o: a selection tree, or null */
} RepSelectionTreeO;

/* REP_PLG_SCREEN, format "o;". */
typedef struct RepPlgScreenO {
    void* screen; /* o: a plug-in screen, or null */
} RepPlgScreenO;

/* REP_DAYS_IN_WEEK, format "n8;": 1 = chosen. */
typedef struct RepDaysInWeekO {
    uint8_t days[8]; /* 0-6 Monday to Sunday; 7 unused */
} RepDaysInWeekO;

/* REP_DAYS_IN_MONTH, format "n32;". */
typedef struct RepDaysInMonthO {
    uint8_t days[32]; /* 0-30 days 1 to 31; 31 the last day of the month */
} RepDaysInMonthO;

/* REP_WEEKS_IN_MONTH, format "n8;". */
typedef struct RepWeeksInMonthO {
    uint8_t weeks[8]; /* 0-3 weeks 1 to 4; 4 the last week; 5-7 unused */
} RepWeeksInMonthO;

/* REP_RECORD_FIELD, format "i;o;o;": one value of a record. */
typedef struct RepRecordFieldO {
    int32_t state;  /* REP_STATE_* */
    void* value;    /* o: typed value, present only in state Normal */
    void* reserved; /* o: null */
} RepRecordFieldO;

/* REP_RECORD, format "o;o;": one value per field of its table, in field order. */
typedef struct RepRecordO {
    ListO* values;  /* o: LIST of REP_RECORD_FIELD */
    void* reserved; /* o: null */
} RepRecordO;

int32_t RepSetTimeNow(TimeT time);
int32_t RepEncodeData(void** value, const char* text, int32_t type);
int32_t RepCompareData(const void* a, const void* b, int32_t type);
int32_t RepMakeBlankObject(void** value, int32_t type);
RepRecordO* RepMakeBlankRecord(ListO* fields, int32_t state);
int32_t RepDeriveValue(void** value, int32_t derivedType, const void* source, int32_t sourceType);
char* RepStateToText(int32_t state);
int32_t RepStateTextToState(int32_t* state, const char* text);
int32_t RepExtractValue(char** value, const char** end, const char* text);
int32_t RepMoveTimeBreakdown(TimeBreakdownT** out, const TimeBreakdownT* breakdown, const char* text,
                             int32_t forward);

#ifdef __cplusplus
}
#endif

#endif
