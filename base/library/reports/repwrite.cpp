/*
 * NAME
 *      repwrite - the report record writer and the texts of typed values
 *
 * DESCRIPTION
 *      A call of RepOutputRecords cuts its format once into n + 1 literal portions and works
 *      out once where each record value goes; each record then costs one pass over its
 *      values and the portions, formatted into one buffer per block that is written with
 *      one call. Catalogue texts (state texts, units, "last", "Nothing to display") are
 *      read once per process and kept.
 *
 *      The escaping mode is one value per process: the renderers and the header and footer
 *      writer set it around their writes and put back what was there.
 */
#include "reports/repwrite.h"

#include <string.h>

#include <string>
#include <vector>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/timeconv.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "reports/repformat.h"
#include "reports/reputil.h"
#include "repwriteint.h"

HV_TRACE_MODULE("RPTOUTPUT")

namespace {

// Read at the moment a value is escaped, so a change affects the next value and not text already
// built. AppendEscaped picks the escape from it, and RepOutputColHeadersFree uses it to decide on
// the last separator.
int32_t gEscaping = REP_ESCAPE_NONE;

// Filler for fixed-width columns. FieldText puts in the whole run and lets fitToWidth cut it, so a
// 10-character column shows 10 dashes. A column wider than the run gets blanks after it.
const char kDashes[] = "---------------------------------------------------------------------------------"
                       "---------------------------------------------------------------------------------"
                       "---------------------------------------------------------------------------";
static_assert(sizeof(kDashes) - 1 == 237, "the dash run is 237 characters");

/* One catalogue text, read on first use and kept for the life of the process. */
struct CatalogueText {
    // Goes to LocaleGetString together with the id, and is also the text kept when that call gives
    // null.
    const char* fallback;
    int32_t id;
    std::string text;
    // A flag of its own rather than a test for empty text, so that a catalogue text that is empty
    // is not read again on each use.
    bool loaded = false;
    // The returned reference stays good because text is set once and not changed afterwards. The
    // language in force at the first call therefore decides the text from then on.
    const std::string& get() {
        if (!loaded) {
            hv::PoolString read(LocaleGetString(fallback, id));
            text = read.p != nullptr ? read.p : fallback;
            loaded = true;
        }
        return text;
    }
};

CatalogueText gNA{"N/A", 1024, {}};
CatalogueText gUnknown{"Unknown", 1025, {}};
CatalogueText gNever{"Never", 1026, {}};
CatalogueText gUnlimited{"Unlimited", 1027, {}};
CatalogueText gNothing{"Nothing to display", 1021, {}};
CatalogueText gLast{"last", 1020, {}};
CatalogueText gInclude{"Include: ", 1022, {}};
CatalogueText gExclude{"Exclude: ", 1023, {}};
// Indexed by the unit of a RepHdwmyO, 0 for hours up to 4 for years, so the order must not change.
// Each fallback starts with a blank because it is appended straight to the number: 3 with unit 1
// gives "3 days".
CatalogueText gUnits[] = {
    {" hrs", 1015, {}}, {" days", 1016, {}}, {" wks", 1017, {}}, {" mths", 1018, {}}, {" yrs", 1019, {}}};

// Folds only A to Z, independent of the C locale. Other bytes, UTF-8 included, must match exactly.
bool isCase(char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

// A null name matches nothing, not even another null.
bool sameName(const char* a, const char* b) {
    if (a == nullptr || b == nullptr)
        return false;
    for (; *a != '\0' && *b != '\0'; a++, b++)
        if (!isCase(*a, *b))
            return false;
    // The loop ends at the end of the shorter name, so this holds only if both ended together:
    // "Date" against "Dates" compares a terminator with 's' and fails.
    return *a == *b;
}

// The pointers are borrowed: no reference is taken, so the vector may be used only while the list
// keeps its items. Something that is not a list gives an empty vector, and the items themselves
// are not checked here.
std::vector<RepFieldO*> fieldsOf(ListO* list) {
    std::vector<RepFieldO*> out;
    if (ObjCheckType(list, LIST_MAGIC))
        for (ListNodeO* node = list->first; node != nullptr; node = node->next)
            out.push_back(static_cast<RepFieldO*>(node->item));
    return out;
}

/* UTF-8 characters in a text; continuation bytes do not count */
size_t characters(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xc0) != 0x80)
            n++;
    return n;
}

/* cutToWidth - the first width characters, never splitting a character */
void cutToWidth(std::string& text, size_t width) {
    size_t seen = 0;
    for (size_t at = 0; at < text.size(); at++) {
        // A cut can fall only on the first byte of a character. With width 2, "né!" has the bytes
        // 6E C3 A9 21: two characters are counted, the continuation byte at 2 is passed over, and
        // the text is cut at 3, which leaves "né".
        if ((static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
            continue;
        if (seen == width) {
            text.resize(at);
            return;
        }
        seen++;
    }
}

// Cuts to width characters and, with pad, fills up with blanks to exactly that many. Both steps
// count characters, not bytes, so columns with accented letters still line up. A negative width
// must become 0 first, since as a size_t it would ask for a huge padding.
void fitToWidth(std::string& text, int32_t width, bool pad) {
    if (width < 0)
        width = 0;
    cutToWidth(text, size_t(width));
    if (pad) {
        const size_t have = characters(text);
        if (have < size_t(width))
            text.append(size_t(width) - have, ' ');
    }
}

// Powers of 1024, cut down and not rounded. KB shows whole units only, so 1536 gives "1KB"; from
// MB on there is one decimal, left out when it is 0. A negative count falls under the first test
// and is printed in bytes.
std::string dataCount(int64_t v) {
    auto scaled = [v](int64_t unit, const char* suffix) {
        const int64_t whole = v / unit;
        // The remainder in tenths of the unit. For 1572864 with the MB unit, whole is 1, the
        // remainder is 524288, and 5242880 / 1048576 gives 5, so the text is "1.5MB".
        const int64_t tenth = ((v - whole * unit) * 10) / unit;
        return std::to_string(whole) + (tenth != 0 ? "." + std::to_string(tenth) : std::string()) + suffix;
    };
    if (v < 1024)
        return std::to_string(v) + "B";
    if (v < 1048576)
        return std::to_string(v / 1024) + "KB";
    if (v < (int64_t(1) << 30))
        return scaled(int64_t(1) << 20, "MB");
    if (v < (int64_t(1) << 40))
        return scaled(int64_t(1) << 30, "GB");
    /* (v - w * 2^40) * 10 stays below 2^44: no overflow for any count */
    return scaled(int64_t(1) << 40, "TB");
}

// Two digits are the minimum, not a limit: 100 hours print as "100:00:00". The buffer holds three
// 64-bit values of 20 characters, two colons and the terminator, 63 bytes in all.
std::string twoDigits3(long a, long b, long c) {
    char text[64];
    snprintf(text, sizeof text, "%.2ld:%.2ld:%.2ld", a, b, c);
    return text;
}

/* ---- selection trees and screens ---- */

struct TreeText {
    // Points to the caller's string, which the walk callbacks append to. The struct lives on the
    // caller's stack for the length of the walk.
    std::string* out;
};

// Adds one line for a node that is included or excluded, with its path from the root, such as
// "Include: host->disk->file". Only a selection of exactly 1 counts as included, and it wins over
// the excluded flag. Other nodes add nothing, but the walk goes on.
int32_t selectionLine(void* cookie, TreeNodeO* node) {
    auto* data = static_cast<GuiTreeDataO*>(node->object);
    if (!ObjCheckType(data, GUI_TREE_DATA_MAGIC))
        return TREE_WALK_CONTINUE;
    const bool included = data->selection == 1;
    if (!included && data->excluded == 0)
        return TREE_WALK_CONTINUE;
    std::vector<const char*> names;
    // Collected from the node upwards, so the names are in reverse order. An ancestor without text
    // still takes a place as an empty name, which keeps the number of arrows equal to the depth.
    for (TreeNodeO* at = node; at != nullptr; at = at->parent) {
        auto* up = static_cast<GuiTreeDataO*>(at->object);
        names.push_back(ObjCheckType(up, GUI_TREE_DATA_MAGIC) && up->view.text != nullptr ? up->view.text
                                                                                          : "");
    }
    std::string& out = *static_cast<TreeText*>(cookie)->out;
    out += included ? gInclude.get() : gExclude.get();
    // Counts down from the root to the node at index 0. The test comes before the decrement, so
    // the unsigned index does not wrap inside the loop, and no arrow follows the last name.
    for (size_t i = names.size(); i-- > 0;) {
        out += names[i];
        if (i != 0)
            out += "->";
    }
    out += "\n";
    return TREE_WALK_CONTINUE;
}

// The node itself counts, so a root has depth 1 and null has depth 0.
int32_t depthOf(TreeNodeO* node) {
    int32_t depth = 0;
    for (; node != nullptr; node = node->parent)
        depth++;
    return depth;
}

// Building a std::string from a null pointer is undefined, so each optional text passes through
// here.
std::string orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

/* screenItemText - the text one screen item adds, or false when it adds nothing */
bool screenItemText(std::string& text, bool& indent, const ScreenItemO* item) {
    // Only the numeric input turns this off; its value then starts in the first column whatever
    // its depth.
    indent = true;
    // item->type alone decides what this is cast to. For most types a missing part gives an empty
    // text and still makes a line, while list items, radio buttons and selections without a part
    // are left out.
    const void* part = item->typePart;
    char buffer[128];
    switch (item->type) {
    case PLG_ITEM_GROUP_BOX:
        text = part != nullptr ? orEmpty(static_cast<const GroupBoxO*>(part)->label) : "";
        return true;
    case PLG_ITEM_TAB_PAGE:
        text = part != nullptr ? orEmpty(static_cast<const TabPageO*>(part)->label) : "";
        return true;
    case PLG_ITEM_COMBO_BOX:
        text = part != nullptr ? orEmpty(static_cast<const ComboBoxO*>(part)->text) : "";
        return true;
    case PLG_ITEM_LIST_ITEM:
        // Only the chosen entry of a list is shown, and the same goes for radio buttons below. A
        // selection item is different: it is shown either way, with YES or NO after its text.
        if (part == nullptr || !static_cast<const ListItemO*>(part)->selected)
            return false;
        text = orEmpty(static_cast<const ListItemO*>(part)->text);
        return true;
    case PLG_ITEM_RADIO_BUTTON:
        if (part == nullptr || !static_cast<const RadioButtonO*>(part)->selected)
            return false;
        text = orEmpty(static_cast<const RadioButtonO*>(part)->text);
        return true;
    case PLG_ITEM_SELECTION:
        if (part == nullptr)
            return false;
        text = orEmpty(static_cast<const SelectionItemO*>(part)->text) +
               (static_cast<const SelectionItemO*>(part)->selected ? " = YES" : " = NO");
        return true;
    case PLG_ITEM_EDIT_BOX:
        text = part != nullptr ? orEmpty(static_cast<const EditBoxO*>(part)->text) : "";
        return true;
    case PLG_ITEM_NUM_INPUT:
        indent = false;
        text =
            part != nullptr ? std::to_string(static_cast<const NumericInputWithRangeO*>(part)->value) : "0";
        return true;
    case PLG_ITEM_LABEL:
        text = part != nullptr ? orEmpty(static_cast<const LabelO*>(part)->text) : "";
        return true;
    case PLG_ITEM_DATE_INPUT:
        // Emptied first so that an item without a part yields an empty text and not whatever was
        // on the stack.
        buffer[0] = '\0';
        if (part != nullptr)
            TimeToLongDateStringInternal(buffer, sizeof buffer, static_cast<const DateInputO*>(part)->time, 0,
                                         0);
        text = buffer;
        return true;
    case PLG_ITEM_TIME_INPUT:
        buffer[0] = '\0';
        if (part != nullptr)
            TimeToTimeOfDayStringInternal(buffer, sizeof buffer, static_cast<const TimeInputO*>(part)->time,
                                          0);
        text = buffer;
        return true;
    default:
        return false;
    }
}

// Each line is preceded by its newline, so the screen text begins with one and has none added at
// the end; selectionLine does it the other way round.
int32_t screenLine(void* cookie, TreeNodeO* node) {
    auto* item = static_cast<ScreenItemO*>(node->object);
    if (!ObjCheckType(item, SCREEN_ITEM_MAGIC)) {
        ModuleTrace(1, 1, TRACE_NORMAL, "Ignoring unexpected item type in PlgScreenO tree.");
        return TREE_WALK_CONTINUE;
    }
    std::string text;
    bool indent = true;
    if (!screenItemText(text, indent, item))
        return TREE_WALK_CONTINUE;
    std::string& out = *static_cast<TreeText*>(cookie)->out;
    out += "\n";
    // One blank per level below the root. The node is not null here, so its depth is at least 1
    // and the subtraction cannot go below 0.
    if (indent)
        out.append(size_t(depthOf(node) - 1), ' ');
    out += text;
    return TREE_WALK_CONTINUE;
}

/* ---- escapes ---- */

void appendHtml(std::string& out, const std::string& text) {
    // One pass over the source with the result going elsewhere, so the ampersand of an entity just
    // written is not escaped again.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
}

// A text is quoted only if it holds a comma, a quote, CR or LF, and quotes inside are doubled: say
// "hi" becomes "say ""hi""". Blanks alone, such as column padding, do not cause quoting.
void appendCsv(std::string& out, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

/* afterReference - the position after "NAME" and an optional "::WIDTH" */
const char* afterReference(const char* name) {
    // The caller passes the position after the '%'. For "%ID::5, x" the result points at the
    // comma. A single colon is left as literal text, while a double one is taken as part of the
    // reference even with no digits behind it.
    const char* at = name;
    while ((*at >= 'a' && *at <= 'z') || (*at >= 'A' && *at <= 'Z') || (*at >= '0' && *at <= '9'))
        at++;
    if (at[0] == ':' && at[1] == ':') {
        at += 2;
        while (*at >= '0' && *at <= '9')
            at++;
    }
    return at;
}

// With an item size of 1 fwrite returns the bytes taken, so a short write counts as failure. An
// empty text succeeds without a call.
bool writeAll(FILE* file, const std::string& text) {
    return text.empty() || fwrite(text.data(), 1, text.size(), file) == text.size();
}

// texts and failures run in parallel: the message with the same index is traced when a text is
// null or cannot be converted. The work stops at the first failure, which leaves out partly
// filled, so callers must give up then.
bool controlTexts(std::vector<std::string>& out, const std::vector<const char*>& texts,
                  const std::vector<const char*>& failures) {
    for (size_t i = 0; i < texts.size(); i++) {
        char* replaced = nullptr;
        if (texts[i] == nullptr || RepReplaceControlChars(&replaced, texts[i]) != 1) {
            ModuleTrace(2, 1, TRACE_NORMAL, "%s", failures[i]);
            return false;
        }
        // Copied before the block is freed in the next step.
        out.emplace_back(replaced);
        MemFree(&replaced);
    }
    return true;
}

} // namespace

namespace hvrep {

// Used for record values and column names; the literal portions of a format do not pass through
// here and may hold markup of their own.
void AppendEscaped(std::string& out, const std::string& text) {
    if (gEscaping == REP_ESCAPE_HTML)
        appendHtml(out, text);
    else if (gEscaping == REP_ESCAPE_CSV)
        appendCsv(out, text);
    else if (gEscaping == REP_ESCAPE_CSV_IN_HTML) {
        // CSV comes first because the reader of the page sees the entities decoded, and that
        // visible text has to be valid CSV. In the other order the quotes would already be
        // entities, so a text with a quote but no comma would not be quoted or doubled at all.
        std::string quoted;
        appendCsv(quoted, text);
        appendHtml(out, quoted);
    } else
        out += text;
}

// Appends literal text up to the next field reference or the end and returns where to go on, so
// repeated calls cut up a whole format. For "Id: %ID::5, 100%%" the first call gives "Id: " and
// the second ", 100%". At the end of the format a further call adds nothing and returns the same
// position.
const char* CopyLiteral(std::string& out, const char* at, ListO* formatFields) {
    if (at == nullptr)
        return nullptr;
    // The line-start test below looks only at what this call added. A reference that must start a
    // line thus gets a newline even when no literal text precedes it.
    const size_t start = out.size();
    while (*at != '\0') {
        if (*at != '%') {
            out += *at++;
            continue;
        }
        RepFieldO* field = nullptr;
        // The field comes with a reference to give back, so the flag is read before the release.
        if (RepFieldAt(&field, at, formatFields) == 1) {
            const bool startsLine = field->mustStartLine != 0;
            ObjRelease(&field);
            if (startsLine && (out.size() == start || out.back() != '\n'))
                out += '\n';
            return afterReference(at + 1);
        }
        // From here the '%' starts no known reference. "%%" gives one percent sign, and an unknown
        // name loses only its '%': "%foo" is copied as "foo".
        if (at[1] == '%') {
            out += '%';
            at += 2;
        } else if (at[1] == '\\') {
            // The format ends right after the backslash; stepping on by three would pass the
            // terminator.
            if (at[2] == '\0')
                return at + 2;
            // Only 'n' has a meaning after "%\"; with another character all three are dropped.
            if (at[2] == 'n')
                out += '\n';
            at += 3;
        } else if (at[1] == '\0') {
            at++;
        } else {
            out += at[1];
            at += 2;
        }
    }
    return at;
}

// Replaces out with the plain text of a value, neither escaped nor fitted to a width. Returns 1 on
// success, 0 when the value is of the wrong kind or cannot be converted, and 3 for an unknown
// type. After a failure out may hold part of a text and must not be used.
int32_t TypedText(std::string& out, int32_t type, const void* value) {
    switch (type) {
    case REP_TYPE_INTEGER:
    // A system time is printed as its bare number, not as a date.
    case REP_TYPE_SYSTIME:
        out = std::to_string(ObjGetInteger(value));
        return 1;
    case REP_TYPE_STRING: {
        const char* text =
            ObjCheckType(value, OBJ_STRING_MAGIC) ? static_cast<const ObjStringO*>(value)->text : nullptr;
        // A missing, empty or wrongly typed string is no failure here; it shows as "None".
        out = text != nullptr && *text != '\0' ? text : "None";
        return 1;
    }
    case REP_TYPE_BOOLEAN:
        out = ObjGetBoolean(value) ? "Yes" : "No";
        return 1;
    case REP_TYPE_DATE: {
        if (!ObjCheckType(value, REP_DATE_MAGIC))
            return 0;
        const auto* date = static_cast<const RepDateO*>(value);
        TimeDateT when{date->year, date->month, date->day, 0};
        char buffer[128];
        if (TimeDateToDateString(buffer, sizeof buffer, &when, 1, 0) != 1)
            return 0;
        out = buffer;
        return 1;
    }
    case REP_TYPE_TIME: {
        if (!ObjCheckType(value, REP_TIME_MAGIC))
            return 0;
        const auto* time = static_cast<const RepTimeO*>(value);
        out = twoDigits3(time->hour, time->minute, time->second);
        return 1;
    }
    case REP_TYPE_TIME_PASSED: {
        const long s = ObjGetInteger(value);
        // Hours are not wrapped into days: 3725 seconds give "01:02:05" and 90000 give "25:00:00".
        out = twoDigits3(s / 3600, (s % 3600) / 60, s % 60);
        return 1;
    }
    case REP_TYPE_HDWMY: {
        if (!ObjCheckType(value, REP_HDWMY_MAGIC))
            return 0;
        const auto* count = static_cast<const RepHdwmyO*>(value);
        out = std::to_string(count->count);
        // The range test guards the index into gUnits. A count with a unit outside it is printed
        // as the bare number.
        if (count->unit >= 0 && count->unit <= 4)
            out += gUnits[count->unit].get();
        return 1;
    }
    case REP_TYPE_SELECTION_TREE: {
        out.clear();
        const auto* holder = static_cast<const RepSelectionTreeO*>(value);
        // No selection at all is a valid, empty text; only a tree of the wrong kind or a failed
        // walk is a failure.
        if (!ObjCheckType(holder, REP_SELECTION_TREE_MAGIC) || holder->tree == nullptr)
            return 1;
        TreeText walk{&out};
        if (!ObjCheckType(holder->tree, TREE_MAGIC) ||
            TreeWalk(static_cast<TreeO*>(holder->tree), selectionLine, &walk, 0) != 1) {
            ModuleTrace(3, 1, TRACE_NORMAL, "Failed to walk plugin tree when converting to text");
            return 0;
        }
        return 1;
    }
    case REP_TYPE_DAYS_IN_WEEK: {
        if (!ObjCheckType(value, REP_DAYS_IN_WEEK_MAGIC))
            return 0;
        // The position tells the day, since T and S each stand for two. Flags 0 and 2 give
        // "M-W----".
        out = "-------";
        const char letters[] = "MTWTFSS";
        for (int i = 0; i < 7; i++)
            if (static_cast<const RepDaysInWeekO*>(value)->days[i])
                out[size_t(i)] = letters[i];
        return 1;
    }
    case REP_TYPE_DAYS_IN_MONTH: {
        if (!ObjCheckType(value, REP_DAYS_IN_MONTH_MAGIC))
            return 0;
        out.clear();
        // Flags 0 to 30 are the days 1 to 31, and flag 31 is the last day of the month. Flags 0,
        // 14 and 31 give "1,15,last" with the fallback text.
        for (int i = 0; i < 32; i++) {
            if (!static_cast<const RepDaysInMonthO*>(value)->days[i])
                continue;
            if (!out.empty())
                out += ",";
            out += i == 31 ? gLast.get() : std::to_string(i + 1);
        }
        return 1;
    }
    case REP_TYPE_WEEKS_IN_MONTH: {
        if (!ObjCheckType(value, REP_WEEKS_IN_MONTH_MAGIC))
            return 0;
        // The first four places are the weeks 1 to 4 and the fifth is the last week: flags 0 and 4
        // give "1---L".
        out = "-----";
        const char marks[] = "1234L";
        for (int i = 0; i < 5; i++)
            if (static_cast<const RepWeeksInMonthO*>(value)->weeks[i])
                out[size_t(i)] = marks[i];
        return 1;
    }
    case REP_TYPE_PLUGIN_SCREEN: {
        out.clear();
        const auto* holder = static_cast<const RepPlgScreenO*>(value);
        if (!ObjCheckType(holder, REP_PLG_SCREEN_MAGIC) || holder->screen == nullptr)
            return 1;
        const auto* screen = static_cast<const PlgScreenO*>(holder->screen);
        TreeText walk{&out};
        // A screen without a tree is accepted and gives an empty text.
        if (!ObjCheckType(screen, PLG_SCREEN_MAGIC) ||
            (screen->tree != nullptr && TreeWalk(screen->tree, screenLine, &walk, 0) != 1)) {
            ModuleTrace(4, 1, TRACE_NORMAL, "Failed to walk plugin tree when converting to text");
            return 0;
        }
        return 1;
    }
    case REP_TYPE_INT64:
        out = std::to_string(ObjGetInt64(value));
        return 1;
    case REP_TYPE_UNIQUE: {
        if (!ObjCheckType(value, OBJ_UNIQUE_MAGIC))
            return 0;
        UniqueT id;
        memcpy(&id, static_cast<const ObjUniqueO*>(value)->id, sizeof id);
        const char* text = UniqueToString(&id);
        out = text != nullptr ? text : "";
        return 1;
    }
    case REP_TYPE_DATA_COUNT:
        out = dataCount(ObjGetInt64(value));
        return 1;
    default:
        ModuleTrace(5, 1, TRACE_NORMAL, "Unrecognised data type in RepTypedDataToText");
        // Differs from the 0 of a bad value, and RepTypedDataToText hands it on to its caller
        // unchanged.
        return 3;
    }
}

// The state chooses the text, which is then fitted to the column and last of all escaped. out is
// appended to in one step at the end, so a false return leaves it as it was.
bool FieldText(std::string& out, const RepFieldO* field, const RepRecordFieldO* value, bool variableWidth) {
    // These texts run over several lines, so they are neither cut nor padded, even in a
    // fixed-width report.
    const bool free = field->type == REP_TYPE_SELECTION_TREE || field->type == REP_TYPE_PLUGIN_SCREEN;
    const size_t width = field->widthInUse > 0 ? size_t(field->widthInUse) : 0;
    std::string text;
    // A state word is used whole or not at all in a fixed column. At width 5 "Never" fits,
    // "Unknown" becomes "?" and is padded later, and "Unlimited" becomes dashes that are cut to
    // five.
    auto stateText = [&](CatalogueText& catalogue, bool dashesWhenWide, bool questionWhenWide) {
        text = catalogue.get();
        if (variableWidth || characters(text) <= width)
            return;
        if (questionWhenWide)
            text = "?";
        else if (dashesWhenWide)
            text = kDashes;
    };
    switch (value != nullptr ? value->state : -1) {
    case REP_STATE_NORMAL:
        if (TypedText(text, field->type, value->value) != 1) {
            ModuleTrace(6, 1, TRACE_NORMAL, "Cannot convert field '%s' to text.", hv::orNull(field->name));
            return false;
        }
        break;
    case REP_STATE_NA:
        text = gNA.get();
        // In a fixed column N/A is shown as dashes even where the word would fit.
        if (!variableWidth && !free)
            text = kDashes;
        break;
    case REP_STATE_UNKNOWN:
        stateText(gUnknown, false, true);
        break;
    case REP_STATE_NEVER:
        stateText(gNever, true, false);
        break;
    case REP_STATE_UNLIMITED:
        stateText(gUnlimited, true, false);
        break;
    default:
        ModuleTrace(7, 1, TRACE_NORMAL, "Cannot convert field '%s' to text.", hv::orNull(field->name));
        return false;
    }
    // Must come before the escaping, which lengthens the text: an ampersand grows to five
    // characters, and a later cut could split the entity or lose a closing CSV quote.
    if (!variableWidth && !free)
        fitToWidth(text, int32_t(width), true);
    AppendEscaped(out, text);
    return true;
}

} // namespace hvrep

extern "C" {

// An unknown mode turns escaping off. The result is the earlier mode, which the caller passes back
// in a second call to restore it.
int32_t RepSetOutputEscaping(int32_t mode) {
    const int32_t before = gEscaping;
    gEscaping = mode == REP_ESCAPE_HTML || mode == REP_ESCAPE_CSV || mode == REP_ESCAPE_CSV_IN_HTML
                    ? mode
                    : REP_ESCAPE_NONE;
    return before;
}

// With a null text the literal is skipped and the next position still returned.
const char* RepCopyTextToNextFieldDS(ObjDStringO* text, const char* position, ListO* formatFields) {
    std::string copied;
    const char* after = hvrep::CopyLiteral(copied, position, formatFields);
    if (text != nullptr && !copied.empty())
        DStringAppendSized(text, copied.data(), int32_t(copied.size()));
    return after;
}

// On success *text points into the storage of buffer, so it holds only until buffer is next
// changed or released. On failure neither is touched.
int32_t RepTypedDataToText(const char** text, ObjDStringO* buffer, int32_t type, void* value) {
    if (text == nullptr || buffer == nullptr)
        return 0;
    std::string made;
    const int32_t result = hvrep::TypedText(made, type, value);
    if (result != 1)
        return result;
    // The pointer is taken after this call because setting the text may move the storage.
    DStringSetSized(buffer, made.data(), int32_t(made.size()));
    *text = static_cast<const char*>(buffer->buffer.data);
    return 1;
}

int32_t RepFieldToTextDS(ObjDStringO* text, ObjDStringO* scratch, RepFieldO* field, RepRecordFieldO* value,
                         int32_t variableWidth) {
    (void)scratch; /* the value's text is made in a local buffer */
    // The text is appended to what the caller already has there, and only on success. Of the
    // values for variableWidth only 1 turns fixed columns off.
    if (text == nullptr || !ObjCheckType(field, REP_FIELD_MAGIC))
        return 0;
    std::string made;
    if (!hvrep::FieldText(made, field, value, variableWidth == 1))
        return 0;
    if (!made.empty())
        DStringAppendSized(text, made.data(), int32_t(made.size()));
    return 1;
}

// Gives for each field of a its index in b, or -1. With a holding X, Y, Z and b holding Z, X the
// result is 1, -1, 0. It succeeds only if the hits equal the number of fields in b; otherwise
// *indices stays null.
int32_t RepFieldListIndicesInOtherList(int32_t** indices, ListO* a, ListO* b) {
    if (indices == nullptr)
        return 0;
    *indices = nullptr;
    const std::vector<RepFieldO*> first = fieldsOf(a), second = fieldsOf(b);
    std::vector<int32_t> found;
    long hits = 0;
    for (RepFieldO* field : first) {
        int32_t index = -1;
        // Set back to -1 on failure so that nothing a failed lookup may have stored is counted as
        // a hit.
        if (!ObjCheckType(field, REP_FIELD_MAGIC) || RepGetFieldIndex(&index, field->name, b) != 1)
            index = -1;
        hits += index >= 0 ? 1 : 0;
        found.push_back(index);
    }
    if (hits != long(second.size())) {
        ModuleTrace(8, 1, TRACE_NORMAL,
                    "RepFieldListIndicesInOtherList() failing. Only found indices for %ld fields; needed %ld "
                    "indices.",
                    hits, long(second.size()));
        return 0;
    }
    // The extra element keeps the size above 0 when a is empty; it is not filled in. The block
    // comes from the default pool and passes to the caller.
    void* block = MemAllocateFromPool(int64_t(sizeof(int32_t) * (found.size() + 1)), MemGetDefaultPoolId());
    if (block == nullptr)
        return 0;
    if (!found.empty())
        memcpy(block, found.data(), sizeof(int32_t) * found.size());
    *indices = static_cast<int32_t*>(block);
    return 1;
}

int32_t RepOutputRecords(ListO* records, ListO* recordFields, ListO* formatFields, const char* format,
                         FILE* file, int32_t perWrite, int32_t variableWidth, RepProgressCallbackT progress,
                         void* cookie) {
    if (file == nullptr || format == nullptr)
        return 0;
    // An empty report is a success: the notice is written without escaping and without a newline
    // of its own.
    if (!ObjCheckType(records, LIST_MAGIC) || records->count == 0) {
        ModuleTrace(9, 0, TRACE_LIBVERBOSE, "No records in report. Output nothing.");
        return writeAll(file, gNothing.get()) ? 1 : 0;
    }
    // A local copy that always ends in a newline, so each record ends its line. It must not change
    // once at points into it.
    std::string text(format);
    if (text.empty() || text.back() != '\n')
        text += '\n';

    /* where each record value is printed: record field i feeds format positions copy[i] */
    const std::vector<RepFieldO*> byRecord = fieldsOf(recordFields), byFormat = fieldsOf(formatFields);
    std::vector<std::vector<size_t>> copy(byRecord.size());
    size_t matched = 0;
    for (size_t i = 0; i < byRecord.size(); i++)
        for (size_t j = 0; j < byFormat.size(); j++)
            if (sameName(byRecord[i]->name, byFormat[j]->name)) {
                // One record field may feed several places. Record fields A, B, C with format
                // fields C, A, C give copy {1}, {} and {0, 2}, and matched is 3, the number of
                // format fields.
                copy[i].push_back(j);
                matched++;
            }
    if (matched != byFormat.size()) {
        ModuleTrace(10, 1, TRACE_NORMAL,
                    "All format fields not in report records. Cannot output report records.");
        return 0;
    }

    // portions[j] is the text before value j and the last one is the text after all values. This
    // relies on formatFields being in the order of the references in the format, since the two are
    // joined by position alone.
    std::vector<std::string> portions(byFormat.size() + 1);
    const char* at = text.c_str();
    for (std::string& portion : portions)
        at = hvrep::CopyLiteral(portion, at, formatFields);

    // With 0 or less the inner loop would not take a record, and the outer loop would never end.
    if (perWrite < 1)
        perWrite = 1;
    std::string buffer;
    // Only saves regrowth; a longer block still fits because the string grows.
    buffer.reserve(size_t(RepCountOutputRecordBytes(text.c_str(), formatFields)) * size_t(perWrite));
    std::vector<std::string> values(byFormat.size());
    int32_t sinceProgress = 0;
    ListNodeO* node = records->first;
    while (node != nullptr) {
        buffer.clear();
        int32_t inBlock = 0;
        for (; node != nullptr && inBlock < perWrite; node = node->next, inBlock++) {
            auto* record = static_cast<RepRecordO*>(node->item);
            // A bad record ends the output at once. Blocks written earlier stay in the file, while
            // the records gathered in the current block are lost.
            if (!ObjCheckType(record, REP_RECORD_MAGIC) || !ObjCheckType(record->values, LIST_MAGIC))
                return 0;
            ListNodeO* item = record->values->first;
            // The values are walked in step with the record fields. A list that ends early matters
            // only if a field the format prints is missing, and values beyond the known fields are
            // ignored.
            for (size_t i = 0; i < copy.size(); i++, item = item != nullptr ? item->next : nullptr) {
                if (copy[i].empty())
                    continue;
                if (item == nullptr)
                    return 0;
                for (size_t j : copy[i]) {
                    // FieldText appends, so the previous record's text has to go first.
                    values[j].clear();
                    if (!hvrep::FieldText(values[j], byFormat[j], static_cast<RepRecordFieldO*>(item->item),
                                          variableWidth == 1))
                        return 0;
                }
            }
            for (size_t j = 0; j < values.size(); j++)
                buffer.append(portions[j]).append(values[j]);
            buffer.append(portions.back());
        }
        // Checked once per block, so the call comes at the first block end with 2500 or more
        // records since the last one: with 1000 per write that is after 3000. A shorter report
        // makes no call.
        if (progress != nullptr) {
            sinceProgress += inBlock;
            if (sinceProgress >= 2500) {
                progress(cookie, 0);
                sinceProgress = 0;
            }
        }
        if (!writeAll(file, buffer)) {
            ModuleTrace(11, 1, TRACE_NORMAL, "Failed to write block of records to disk. Giving up.");
            return 0;
        }
    }
    return 1;
}

// Lays the headings over the columns by following the record format: literal text between
// references becomes blanks and each reference becomes a fitted name. With widths 4 and 6, "%ID::4
// | %NAME::6" gives "ID", five blanks, then "NAME" and two blanks.
int32_t RepOutputColHeadersFixed(ListO* formatFields, const char* format, FILE* file, const char* rowPre,
                                 const char* rowPost) {
    std::vector<std::string> texts;
    if (file == nullptr || format == nullptr ||
        !controlTexts(texts, {rowPre, rowPost},
                      {"Failed to process control chars in row pre string",
                       "Failed to process control chars in row post string"}))
        return 0;
    std::string line = texts[0];
    const char* at = format;
    const char* literal = format;
    for (RepFieldO* field : fieldsOf(formatFields)) {
        /* the next reference to this field, skipping "%%" and "%\c" */
        while (*at != '\0') {
            if (at[0] == '%' && at[1] != '%' && at[1] != '\\' && at[1] != '\0') {
                RepFieldO* here = nullptr;
                if (RepFieldAt(&here, at, formatFields) == 1) {
                    // Compared by identity before the release, after which the pointer is not
                    // used.
                    const bool same = here == field;
                    ObjRelease(&here);
                    if (same)
                        break;
                }
            }
            // A '%' and the character behind it are passed together, so that in "%%ID" the second
            // percent sign is not taken for the start of a reference.
            at += at[0] == '%' && at[1] != '\0' ? 2 : 1;
        }
        // A field whose reference does not follow ends the headings, so the fields must be listed
        // in the order of the format.
        if (*at == '\0')
            break;
        line.append(size_t(at - literal), ' ');
        std::string name = field->compactName != nullptr ? field->compactName : hv::orNull(field->name);
        // Fitted to the same width as the values and before escaping, for the same reason as in
        // FieldText.
        fitToWidth(name, field->widthInUse, true);
        hvrep::AppendEscaped(line, name);
        at = afterReference(at + 1);
        literal = at;
    }
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Do end of auto col headers apppend of '%s'", literal);
    // The rest of the format after the last reference is copied as it stands, so a newline there
    // also ends the heading line.
    line.append(literal).append(texts[1]);
    if (!writeAll(file, line)) {
        ModuleTrace(13, 1, TRACE_NORMAL, "Failed to write fixed format string");
        return 0;
    }
    ModuleTrace(14, 0, TRACE_LIBVERBOSE, "Wrote fixed format string to file");
    return 1;
}

// Headings for reports without fixed columns: the names are neither cut nor padded, and each is
// wrapped in the field texts. The line is written in one call, so a text that fails conversion
// leaves the file untouched.
int32_t RepOutputColHeadersFree(ListO* formatFields, FILE* file, const char* rowPre, const char* rowPost,
                                const char* fieldPre, const char* fieldPost) {
    std::vector<std::string> texts;
    if (file == nullptr || !controlTexts(texts, {rowPre, rowPost, fieldPre, fieldPost},
                                         {"Failed to process control chars in row pre string",
                                          "Failed to process control chars in row post string",
                                          "Failed to process control chars in field pre string",
                                          "Failed to process control chars in field post string"}))
        return 0;
    // The indices follow the order given to controlTexts: 0 and 1 are before and after the row, 2
    // and 3 before and after a field.
    std::string line = texts[0];
    const std::vector<RepFieldO*> fields = fieldsOf(formatFields);
    for (size_t i = 0; i < fields.size(); i++) {
        line += texts[2];
        // Only the name is escaped; the surrounding texts go in as given, since they may be markup
        // or separators.
        hvrep::AppendEscaped(line, fields[i]->niceName != nullptr ? fields[i]->niceName
                                                                  : hv::orNull(fields[i]->name));
        /* in CSV the post-text separates: a trailing one would make a cell that no record has */
        if ((gEscaping != REP_ESCAPE_CSV && gEscaping != REP_ESCAPE_CSV_IN_HTML) || i + 1 < fields.size())
            line += texts[3];
    }
    line += texts[1];
    if (!writeAll(file, line)) {
        ModuleTrace(15, 1, TRACE_NORMAL, "Failed to write free column headers to file");
        return 0;
    }
    ModuleTrace(16, 0, TRACE_LIBVERBOSE, "Wrote free column headers to file");
    return 1;
}

} // extern "C"
