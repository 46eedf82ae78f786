/*
 * NAME
 *      reppexprscr - the filter expression and whole-filter editing screens
 *
 * DESCRIPTION
 *      Both screens carry help texts on the filter syntax: a table of the constant formats
 *      of each data type and, on the whole-filter screen, a table of the class's fields.
 *      Values are read back from the item tree the GUI returns, by user tag. Relative times
 *      in a constant (NOW-2DA) are taken from the server's time at the moment of OK.
 */
#include "reppexprscr.h"

#include <cstring>
#include <string>

#include "core/locale.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "reppshared.h"
#include "reports/repvalues.h"

// Builds two editing screens, one for a single filter expression and one for the whole filter
// text, and turns what comes back into results. The expression screen is built and interpreted by
// separate functions, and the caller owns the loop between them through the ended flag. The
// whole-filter screen runs its own loop: the request handler registers a callback handler with the
// request as its cookie, and that handler stays until it sends the final reply. Both screens find
// their controls by the same user tags, and both refresh the reports library's time before parsing
// constants.
HV_TRACE_MODULE("REPPBRWS")

namespace {

// Tags tie the two halves together: the builders attach them with PlgAddUserTag, and the callbacks
// switch on them in callback->value and use them to look up entered values. kOk and kCancel serve
// both screens; kWholeFilter belongs to the whole-filter screen alone.
enum Tag {
    kOk = 1,
    kCancel = 2,
    kField = 3,
    kOperator = 4,
    kValue = 5,
    kWholeFilter = 6,
    kIsValue = 7,
    kIsState = 8,
    kState = 9,
    kRegexp = 10,
    kInteractive = 11,
    kInherit = 12
};

// One line of the constant format help. Each of the three texts has its own catalogue id, numbered
// by position, so neither the order of the rows nor that of the members may change without the
// catalogue.
struct FormatRow {
    const char* type;
    const char* format;
    const char* examples;
};

/* Catalogue ids in steps of three from 2820, in this order. */
const FormatRow kFormats[] = {
    {"String", " ", "String, 'String with spaces in'"},
    {"Integer", "", "1, 673"},
    {"Large integer", "", "1, 40000000000000"},
    {"Time", "HH:MM:SS or NOW[+-]nn[YE MO WE DA HO MI SE]", "22:10:11, NOW+2DA, NOW-13WE"},
    {"Time passed", "HH:MM:SS or HHMMSS", "02:00:00 020000"},
    {"Date", "YYYY/MM/DD or NOW[+-]nn[YE MO WE DA HO MI SE]", "2000/04/26, NOW-23MI, NOW+2HO"},
    {"System time", "INTEGER or NOW[+-]nn[YE MO WE DA HO MI SE]", "24856353, NOW-2DA, NOW+2WE"},
    {"Boolean", "", "YES, NO, TRUE or FALSE"},
    {"Hour/day/week/month/year count", "NN[HDWMY]", "12H, 2W, 564M, 44Y"},
    {"Days in a week", "", "MOWEFRSU, MO, TUSA, MOTUWETHFRSASU"},
    {"Days in a month", "N,N,N,N...", "1,2,4,8,10"},
    {"Weeks in a month", "", "145, 13L, 1234L [L = Last]"},
    {"Data Count", "", "100B, 64KB, 100MB, 12GB, 7TB"},
    {"Selection Tree", "N/A", "N/A"},
    {"Plugin screen", "N/A", "N/A"},
    {"Unique ID",
     "40 or 68 character hexadecimal (space after 40,49,58 and 63 characters if 68 characters total)",
     "0123456789abcdefabcd01234567890123456789 01234567 01234567 0123 0123"},
};

// The position in this table must equal the operator id, because the screen preselects entry op +
// 1: id 2 selects the third entry, ">". On the way back the id comes from the symbol, not from the
// position.
const char* const kOperators[] = {"=", "!=", ">", ">=", "<", "<="};
// State ids run from 0 to 4, and the state list offers them in that order.
constexpr int32_t kStates = 5;

// Callers never release the result and keep several at once in arrays, so it has to be a static
// string as the call's name says.
const char* text(const char* fallback, int32_t id) {
    return LocaleGetStaticString(fallback, id);
}

// Used for the controls whose use must come back as a PLUGIN_SCREEN_CALLBACK. Every tag given to
// it needs a case in the matching callback, since an unknown one ends the editing.
bool callbackAction(PlgScreenO* screen, int32_t id) {
    return PlgAddAction(screen, id, 0, 5) == 1;
}

// The message has to be the screen's callback, not the request that opened the editing; only the
// screen goes, the connection stays.
void closeScreen(MsgMessageO* message) {
    MsgSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
}

/* sortedFields - the class fields by nice name, case-insensitive */
ListO* sortedFields(ListO* fields) {
    // The caller owns the list. Null on failure, which the callers treat like an empty list: their
    // loops add no fields and the screen is still built.
    ListO* sorted = nullptr;
    if (RepSortFieldsAlphabetically(&sorted, fields, 1) != 1)
        return nullptr;
    return sorted;
}

// Gives "nice name (type)", for instance "Job title (String)". fieldFromEntry undoes this form, so
// the separator " (" must stay the same in both.
std::string fieldEntry(RepFieldO* field) {
    return std::string(hv::orNull(field->niceName)) + " (" + hv::orNull(RepGetFieldTypeString(field->type)) +
           ")";
}

/* fieldFromEntry - the field whose nice name the combo's text starts with (a reference) */
RepFieldO* fieldFromEntry(const char* entry, ListO* fields) {
    if (entry == nullptr)
        return nullptr;
    // Cuts at the first " (", so "Job title (String)" is looked up as "Job title". A nice name
    // must therefore not contain " (" itself. An entry without the separator is looked up whole.
    std::string nice = entry;
    const size_t cut = nice.find(" (");
    if (cut != std::string::npos)
        nice.resize(cut);
    RepFieldO* field = nullptr;
    if (RepFindFieldInListFromNiceName(&field, nice.c_str(), fields) != 1)
        return nullptr;
    return field;
}

// RepPBrowse sets the library's time once at the start of the session; without this refresh,
// NOW-2DA typed hours later would count from that start. If TarnTime fails, the time set before
// stays in force.
void setTime() {
    int32_t now = 0;
    if (TarnTime(&now) == 1)
        RepSetTimeNow(TimeT(now));
}

// The caller owns the constant; null when it cannot be created.
RepConstantO* newConstant() {
    RepConstantO* constant = nullptr;
    return ObjCreate(&constant, RepConstantO, REP_CONSTANT_MAGIC, REP_CONSTANT_FORMAT,
                     MemGetDefaultPoolId()) == 1
               ? constant
               : nullptr;
}

/* failClosed - an inconsistent screen: closed, the error shown, the editing over */
int32_t failClosed(int32_t* ended, MsgMessageO* message, const char* error) {
    // The close goes out before the error, and the error keeps the connection so that the session
    // can go on. The 0 returned lets callers write "return failClosed(...)", meaning no result,
    // while the ended flag tells them to stop listening.
    closeScreen(message);
    PlgSendErrorReplyKeepConnection(message, error);
    *ended = 1;
    return 0;
}

} // namespace

extern "C" {

/* RepPAddConstantFormatTable - the table of constant formats by data type */
int32_t RepPAddConstantFormatTable(int32_t* id, PlgScreenO* screen, int32_t parent) {
    *id = -1;
    // On success the id is the table's, which the rows below need as their parent. The headings
    // take ids 2817 to 2819, just before the rows.
    if (PlgCreateWizzyList(screen, id, parent, 3, text("Type               ", 2817),
                           text("Format               ", 2818), text("Examples               ", 2819)) != 1)
        return 0;
    // Sixteen rows of three ids use 2820 to 2867; the fourth row, Time, has 2829, 2830 and 2831.
    // Id 2868 is already the heading "Field" of the other table, so a further row would run into
    // it.
    int32_t number = 2820;
    for (const FormatRow& row : kFormats) {
        int32_t rowId = -1;
        if (PlgCreateWizzyRow(screen, &rowId, *id, 0, 3, text(row.type, number), text(row.format, number + 1),
                              text(row.examples, number + 2)) != 1)
            return 0;
        number += 3;
    }
    return 1;
}

/* RepPAddFieldTypeTable - the table of the class's fields and their data types */
int32_t RepPAddFieldTypeTable(int32_t* id, PlgScreenO* screen, int32_t parent, ListO* fields) {
    *id = -1;
    if (PlgCreateWizzyList(screen, id, parent, 2, text("Field", 2868), text("Data Type", 2869)) != 1)
        return 0;
    // The rows are ordered by nice name, though the table shows the plain name.
    hv::ScopedObject<ListO> sorted(sortedFields(fields));
    for (ListNodeO* node = sorted.p != nullptr ? sorted.p->first : nullptr; node != nullptr;
         node = node->next) {
        auto* field = static_cast<RepFieldO*>(node->item);
        int32_t rowId = -1;
        // The plain name is shown because that is what the user types after the percent sign in a
        // filter, as in %JOBID; the expression screen, where fields are picked from a list, shows
        // nice names instead.
        if (PlgCreateWizzyRow(screen, &rowId, *id, 0, 2, hv::orNull(field->name),
                              hv::orNull(RepGetFieldTypeString(field->type))) != 1)
            return 0;
    }
    return 1;
}

/* RepPAddConstantHelp - the help group of the expression screen */
int32_t RepPAddConstantHelp(int32_t* group, PlgScreenO* screen) {
    *group = -1;
    if (PlgCreateGroupBox(screen, group, 0, text("Information", 2903)) != 1)
        return 0;
    const char* lines[] = {
        text(
            "When entering the constant part of the filter expression, the format to use for the information "
            "you enter depends ",
            2904),
        text("on the data type of the field selected. Data types of fields are shown in brackets after the "
             "field "
             "name in the list of available fields.",
             2905),
        text(
            "The following table shows the correct format to use when entering a constant of each available  "
            "data type",
            2906)};
    // The labels are created first and the table last, all with the group as parent, so the
    // explanation comes ahead of the table it announces.
    for (const char* line : lines) {
        int32_t id = -1;
        if (PlgCreateLabel(screen, &id, *group, line) != 1)
            return 0;
    }
    int32_t table = -1;
    return RepPAddConstantFormatTable(&table, screen, *group);
}

/* RepPMakeExpressionScreen - the expression editing screen with its initial values */
int32_t RepPMakeExpressionScreen(PlgScreenO** screen, RepFieldO* field, int32_t op, int32_t isState,
                                 int32_t regexp, int32_t interactive, int32_t inherit, int32_t state,
                                 const char* value, ListO* fields) {
    // Holds the screen until everything is built. An early return releases the half-made screen
    // and leaves the caller's pointer untouched.
    hv::ScopedObject<PlgScreenO> made;
    int32_t help = -1, group = -1;
    if (PlgCreateScreen(made.out(), PLG_SCREEN_DISPLAY) != 1 ||
        PlgSetScreenTitle(made.p, text("Edit filter expression", 2790)) != 1 ||
        RepPAddConstantHelp(&help, made.p) != 1 ||
        PlgCreateGroupBox(made.p, &group, 0, text("Edit the Expression here", 2791)) != 1)
        return 0;
    PlgScreenO* s = made.p;
    int32_t radios = -1, isValue = -1, isStateId = -1, regexpId = -1, promptId = -1, inheritId = -1;
    // The chain stops at the first failure, so no tag is put on an item that was not created. Each
    // control gets its tag at once, as the callback can find it only by that tag.
    bool ok =
        PlgCreateRadioMgr(s, &radios, group) == 1 &&
        PlgCreateRadioButton(s, &isValue, radios, text("Check field value", 2792), isState ? 0 : 1) == 1 &&
        PlgAddUserTag(s, isValue, kIsValue) == 1 &&
        PlgCreateRadioButton(s, &isStateId, radios, text("Check field state", 2793), isState ? 1 : 0) == 1 &&
        PlgAddUserTag(s, isStateId, kIsState) == 1 &&
        PlgCreateSelectionItem(s, &regexpId, group, text("Regexp search", 2794), regexp ? 1 : 0) == 1 &&
        PlgAddUserTag(s, regexpId, kRegexp) == 1 &&
        PlgCreateSelectionItem(s, &promptId, group, text("Prompt for value", 2795), interactive ? 1 : 0) ==
            1 &&
        PlgAddUserTag(s, promptId, kInteractive) == 1 &&
        PlgCreateSelectionItem(s, &inheritId, group, text("Inherit value", 2796), inherit ? 1 : 0) == 1 &&
        PlgAddUserTag(s, inheritId, kInherit) == 1;
    if (!ok)
        return 0;
    // A regular expression makes sense only for the value of a string field. The callback applies
    // the same rule again when the field or the value/state choice changes.
    if (isState || field == nullptr || field->type != REP_TYPE_STRING)
        PlgDisableScreenItem(s, regexpId);
    // Inheriting is offered only together with prompting; the action from promptId to inheritId
    // further down links the two boxes while the screen is open.
    if (!interactive)
        PlgDisableScreenItem(s, inheritId);

    hv::ScopedObject<ListO> sorted(sortedFields(fields));
    // Combo positions count from 1. The loop walks the same sorted list that fills the combo
    // below: if the field is the third in it, selected becomes 3. With no field, or one that is
    // not in the list, the first entry stays selected.
    int32_t selected = 1, number = 1;
    for (ListNodeO* node = sorted.p != nullptr ? sorted.p->first : nullptr; node != nullptr;
         node = node->next) {
        auto* f = static_cast<RepFieldO*>(node->item);
        if (field != nullptr && StrCompareNoCase(hv::orNull(f->niceName), hv::orNull(field->niceName)) == 0) {
            selected = number;
            break;
        }
        number++;
    }
    int32_t fieldCombo = -1, opCombo = -1, valueBox = -1, stateCombo = -1;
    // The selected position is given before the entries exist, so they must be added in the order
    // in which the position was counted.
    if (PlgCreateComboBox(s, &fieldCombo, group, selected, 0, 35) != 1 ||
        PlgAddUserTag(s, fieldCombo, kField) != 1)
        return 0;
    for (ListNodeO* node = sorted.p != nullptr ? sorted.p->first : nullptr; node != nullptr;
         node = node->next) {
        int32_t entry = -1;
        if (PlgCreateComboItem(s, &entry, fieldCombo,
                               fieldEntry(static_cast<RepFieldO*>(node->item)).c_str()) != 1)
            return 0;
    }
    // Operator ids start at 0 and combo positions at 1, hence op + 1.
    if (PlgCreateComboBox(s, &opCombo, group, op + 1, 0, 6) != 1 || PlgAddUserTag(s, opCombo, kOperator) != 1)
        return 0;
    for (const char* symbol : kOperators) {
        int32_t entry = -1;
        if (PlgCreateComboItem(s, &entry, opCombo, symbol) != 1)
            return 0;
    }
    // In state mode the edit box starts empty, since the state list carries the choice. That list
    // is preselected at state + 1, which relies on its entries being added in the order of the
    // state ids.
    if (PlgCreateEditBox(s, &valueBox, group, 500, 75, 1, isState ? "" : value) != 1 ||
        PlgAddUserTag(s, valueBox, kValue) != 1 ||
        PlgCreateComboBox(s, &stateCombo, group, state + 1, 0, 78) != 1 ||
        PlgAddUserTag(s, stateCombo, kState) != 1)
        return 0;
    for (int32_t id = 0; id < kStates; id++) {
        int32_t entry = -1;
        // RepStateToText hands over a pool string, released at the end of each turn of the loop.
        hv::PoolString stateText(RepStateToText(id));
        if (PlgCreateComboItem(s, &entry, stateCombo, hv::orNull(stateText.p)) != 1)
            return 0;
    }
    // Both controls exist from the start, but just one shows: the state list in state mode, the
    // edit box otherwise.
    PlgHideScreenItem(s, isState ? valueBox : stateCombo);
    int32_t okId = -1, cancelId = -1;
    if (PlgCreatePushButton(s, &okId, 0, text("  OK  ", 2797)) != 1 || PlgAddUserTag(s, okId, kOk) != 1 ||
        PlgCreatePushButton(s, &cancelId, 0, text("Cancel", 2798)) != 1 ||
        PlgAddUserTag(s, cancelId, kCancel) != 1)
        return 0;
    // Exactly these five controls call back, matching the cases of RepPExpressionScreenCallback;
    // the other inputs are simply read when OK is pressed. The two radio buttons carry mirrored
    // actions on the edit box and the state list, so the pair must be changed together.
    ok = callbackAction(s, fieldCombo) && callbackAction(s, isValue) && callbackAction(s, isStateId) &&
         callbackAction(s, okId) && callbackAction(s, cancelId) &&
         PlgAddAction(s, isStateId, valueBox, 2) == 1 && PlgAddAction(s, isStateId, stateCombo, 1) == 1 &&
         PlgAddAction(s, isValue, valueBox, 1) == 1 && PlgAddAction(s, isValue, stateCombo, 2) == 1 &&
         PlgAddAction(s, promptId, inheritId, 3) == 1;
    if (!ok)
        return 0;
    *screen = made.take();
    return 1;
}

/* RepPExpressionScreenCallback - one callback of the expression screen */
int32_t RepPExpressionScreenCallback(int32_t* ended, RepFieldO** fieldOut, int32_t* opOut,
                                     RepConstantO** constantOut, char** textOut, MsgMessageO* message,
                                     ListO* fields) {
    // Returns 1 only for an accepted OK, with the four results filled in and owned by the caller.
    // A 0 with the ended flag set means the editing is over without a result; a 0 with the flag
    // clear means the screen is still open and more callbacks may come.
    ModuleTrace(400, 0, TRACE_NORMAL, "Enter expression editor callback handler");
    *ended = 0;
    auto* callback = message != nullptr ? static_cast<PluginScreenCallbackO*>(message->body) : nullptr;
    // The body is cast before it is known to be a screen callback, so nothing may be read from it
    // ahead of this check.
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        ModuleTrace(401, 0, TRACE_ALWAYS,
                    "Munged callback object attached to callback action for edit expression screen");
        return failClosed(ended, message, text("Internal error", 2902));
    }
    // The callback itself reports the screen as closed, so no close message is sent for it.
    if (callback->closed) {
        *ended = 1;
        return 0;
    }
    switch (callback->value) {
    case kOk:
        break;
    case kCancel:
        closeScreen(message);
        *ended = 1;
        return 0;
    case kField:
    case kIsValue:
    case kIsState: {
        // All three controls decide whether a regular expression is allowed, so they share one
        // answer: an update that carries only the regexp box.
        hv::ScopedObject<PlgScreenO> update;
        if (PlgCreateScreen(update.out(), PLG_SCREEN_UPDATE) == 1) {
            // The id of the box already on the screen. It is passed on to PlgCreateSelectionItem
            // below in place of the -1 that new items start from, so the update refers to the
            // existing box.
            int32_t id = PlgGetScreenItemIdFromUserTag(callback, kRegexp);
            int32_t ticked = 0, isValue = 0;
            hv::PoolString entry;
            if (id > 0 && PlgGetBooleanByUserTag(&ticked, callback, kRegexp) == 1 &&
                PlgGetBooleanByUserTag(&isValue, callback, kIsValue) == 1 &&
                PlgGetStringByUserTag(entry.out(), callback, kField) == 1) {
                // Owns the reference that fieldFromEntry returns, for the length of this block.
                hv::ScopedObject<RepFieldO> field(fieldFromEntry(entry.p, fields));
                const bool enabled = isValue && field.p != nullptr && field.p->type == REP_TYPE_STRING;
                // The box is made again with its current tick, so switching to another field and
                // back does not lose the user's choice.
                if (PlgCreateSelectionItem(update.p, &id, 0, text("Regexp search", 2900), ticked) == 1) {
                    // The tag is set again because the OK branch reads the box by it and gives up
                    // with an error when it cannot be read.
                    PlgAddUserTag(update.p, id, kRegexp);
                    if (!enabled)
                        PlgDisableScreenItem(update.p, id);
                }
            }
            // Sent even when one of the reads above failed; the update then carries no item.
            MsgSendReply(message, PLUGIN_UPDATE_SCREEN_MSG, update.p);
            ModuleTrace(402, 0, TRACE_NORMAL, "Sent update screen from field callback");
        }
        return 0;
    }
    default:
        // Reached only by a control that was given a callback but has no case here, and it ends
        // the editing.
        ModuleTrace(403, 0, TRACE_ALWAYS, "Callback from unexpecetd control on expression editing screen");
        return failClosed(ended, message, text("Unexpecetd expression screen callback", 2901));
    }
    ModuleTrace(404, 0, TRACE_NORMAL, "Expression editing OK button pressed.");
    hv::PoolString entry, symbol;
    // The field is resolved before anything else because its type decides how the constant is
    // encoded.
    PlgGetStringByUserTag(entry.out(), callback, kField);
    hv::ScopedObject<RepFieldO> field(fieldFromEntry(entry.p, fields));
    if (field.p == nullptr) {
        ModuleTrace(405, 0, TRACE_ALWAYS, "Warning - could not get field index of field '%s'",
                    hv::orNull(entry.p));
        return failClosed(ended, message, text("Bad field in expression", 2899));
    }
    PlgGetStringByUserTag(symbol.out(), callback, kOperator);
    // A missing operator text and an unknown symbol both end up as -1 and share the error below.
    const int32_t op = symbol.p != nullptr ? RepOperatorIdFromSymbol(symbol.p) : -1;
    if (op == -1) {
        ModuleTrace(406, 0, TRACE_ALWAYS, "Could not get operator id from string '%s'", hv::orNull(symbol.p));
        return failClosed(ended, message, text("Bad operator in expression", 2898));
    }
    int32_t isValue = 0, interactive = 0, inherit = 0;
    PlgGetBooleanByUserTag(&isValue, callback, kIsValue);
    PlgGetBooleanByUserTag(&interactive, callback, kInteractive);
    PlgGetBooleanByUserTag(&inherit, callback, kInherit);
    // Released on every early return below, also when the user only has to correct the value; the
    // next OK starts from a new constant.
    hv::ScopedObject<RepConstantO> constant(newConstant());
    if (constant.p == nullptr)
        return failClosed(ended, message, text("Internal error", 2902));
    std::string shown;
    if (isValue) {
        // Must come before RepEncodeData, which turns a relative time such as NOW-2DA into a
        // value.
        setTime();
        hv::PoolString typed;
        PlgGetStringByUserTag(typed.out(), callback, kValue);
        std::string value = hv::orNull(typed.p);
        // A missing text counts as empty, whatever orNull gives for null, and is then refused
        // below.
        if (typed.p == nullptr)
            value.clear();
        // Quotes only delimit the text: 'String with spaces in' is encoded without them. If the
        // extraction fails, the text goes on to the encoding as typed, quotes included.
        if (!value.empty() && (value[0] == '\'' || value[0] == '"')) {
            hv::PoolString inner;
            const char* end = nullptr;
            if (RepExtractValue(inner.out(), &end, value.c_str()) == 1 && inner.p != nullptr)
                value = inner.p;
        }
        void* encoded = nullptr;
        // An empty value is refused for every type. Otherwise the field's type decides: "abc" may
        // suit a String field but not an Integer one.
        if (value.empty() || RepEncodeData(&encoded, value.c_str(), field.p->type) != 1) {
            ObjRelease(&encoded);
            ModuleTrace(407, 0, TRACE_ALWAYS, "Could not encode constant '%s' to data type of field '%s'",
                        value.c_str(), hv::orNull(field.p->name));
            // Unlike failClosed, this leaves the ended flag at 0 and sends no close, so the user's
            // input survives and the caller waits for the next callback.
            PlgSendErrorReplyKeepConnection(message, text("The format of the constant is incorrect", 2895));
            return 0; /* the screen stays open for a correction */
        }
        int32_t regexp = 0;
        if (PlgGetBooleanByUserTag(&regexp, callback, kRegexp) != 1) {
            // The encoded value does not belong to the constant yet, so this path has to release
            // it by hand.
            ObjRelease(&encoded);
            ModuleTrace(408, 0, TRACE_ALWAYS, "Could not get value of regexp checkbox");
            return failClosed(ended, message, text("Cannot find regexp control", 2894));
        }
        constant.p->kind = REP_CONSTANT_VALUE;
        // The box may still be ticked while it is disabled for a field of another type, so the
        // tick alone does not set the flag.
        if (regexp && field.p->type == REP_TYPE_STRING) {
            constant.p->flags |= REP_CONSTANT_REGEXP;
            ModuleTrace(409, 0, TRACE_NORMAL, "Regexp constant found");
        }
        // From here the constant holds the encoded value, and no later path may release it
        // separately.
        constant.p->value = encoded;
        // The text keeps the form the user typed, less any quotes: beside the encoded moment,
        // NOW-2DA stays readable as NOW-2DA.
        constant.p->text = StrDuplicateIntoPool(value.c_str(), MemGetDefaultPoolId());
        shown = value;
    } else {
        hv::PoolString stateText;
        PlgGetStringByUserTag(stateText.out(), callback, kState);
        int32_t state = -1;
        // The list shows state texts, so the id is found again from the text rather than from the
        // position.
        if (stateText.p == nullptr || RepStateTextToState(&state, stateText.p) != 1) {
            ModuleTrace(410, 0, TRACE_ALWAYS, "Could not get state id from string '%s'",
                        hv::orNull(stateText.p));
            return failClosed(ended, message, text("Bad state", 2897));
        }
        // The state is stored twice, as a plain number and as an integer object in value, so both
        // kinds of constant carry an object there. The constant's text is not set for a state.
        constant.p->kind = REP_CONSTANT_STATE;
        constant.p->state = state;
        constant.p->value = ObjIntegerNew(state);
        // Gives for instance "status:N/A", the notation that the whole-filter help describes for
        // states.
        shown = std::string(text("status:", 2896)) + stateText.p;
    }
    // This flag and the next one apply to values and states alike, which is why they are set after
    // the two branches join.
    if (interactive) {
        constant.p->flags |= REP_CONSTANT_INTERACTIVE;
        ModuleTrace(411, 0, TRACE_NORMAL, "Interactive constant found");
    }
    if (inherit) {
        constant.p->flags |= REP_CONSTANT_INHERIT;
        ModuleTrace(412, 0, TRACE_NORMAL, "Inheriting constant found");
    }
    // The type is the field's for a state constant too, although no value was encoded with it.
    constant.p->type = field.p->type;
    // Nothing can fail from here on, so the screen is closed and the results are handed over.
    // Until this point the caller's result pointers have not been written.
    closeScreen(message);
    *ended = 1;
    *fieldOut = field.take();
    *opOut = op;
    *constantOut = constant.take();
    *textOut = StrDuplicateIntoPool(shown.c_str(), MemGetDefaultPoolId());
    return 1;
}

/* RepPEditWholeFilter - the whole-filter screen for the request's filter text */
int32_t RepPEditWholeFilter(MsgMessageO* message, void*) {
    auto* request = message != nullptr ? static_cast<GuiFilterQualifierO*>(message->body) : nullptr;
    hv::PoolString refusal;
    hv::ScopedObject<PlgScreenO> screen;
    bool built = false;
    // The order matters: the privilege comes first, and the request's fields and filter are used
    // only after its type has been checked. The refusal text is not sent; a refused user gets the
    // same reply as after a failed build.
    if (RepPCheckPrivilege(refusal.out(), message, "MODIFY_EDIT_REPORTS") == 1 &&
        ObjCheckType(request, REPP_EDIT_WHOLE_FILTER_REQUEST_MAGIC) &&
        PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY) == 1 &&
        PlgSetScreenTitle(screen.p, text("Edit whole filter", 2799)) == 1) {
        PlgScreenO* s = screen.p;
        int32_t info = -1, edit = -1, box = -1, okId = -1, cancelId = -1, id = -1;
        built = PlgCreateGroupBox(s, &info, 0, text("Information", 2800)) == 1;
        // Pairs each help line with its catalogue id. The lines stand in three groups because the
        // field table and the format table go between them.
        struct Line {
            int32_t id;
            const char* text;
        };
        const Line before[] = {
            {2801,
             "The filter should consist of expressions of the format %<field name> <operator> <constant>"},
            {2802, "Valid field names are shown below along with the data type of each field:"}};
        const Line middle[] = {
            {2803, "Valid operators are =, !=, <, >, <=, >="},
            {2804, "The format of constants is shown in the following list. The format of a"},
            {2805, "constant should match the data type of the field the constant is being used with."}};
        const Line after[] = {
            {2806, "You can also check the status of a field. Valid status's are normal (i.e. the field has"},
            {2807,
             "a value), N/A, unknown and never (for time and date fields). A field status is expressed"},
            {2808, "as a constant with the un-quotified text status: followed by a status e.g. status:N/A"},
            {2809, "Expressions may be placed in brackets or linked by the boolean operators AND or OR."},
            {2810, "Here are some valid example filters:"},
            {2811, "%JOBID = 6"},
            {2812, "%JOBID = 6 AND %RUNTIME < 000010"},
            {2813, "%TITLE = Restore OR (%JOBID = 6 AND %RUNTIME = status:never)"}};
        // Once one step fails, built stays false and the remaining calls are skipped. The id is
        // set back to -1 for each label so that it never carries over the id of the label before.
        for (const Line& l : before)
            built = built && PlgCreateLabel(s, &(id = -1), info, text(l.text, l.id)) == 1;
        built = built && RepPAddFieldTypeTable(&id, s, info, request->fields) == 1;
        for (const Line& l : middle)
            built = built && PlgCreateLabel(s, &(id = -1), info, text(l.text, l.id)) == 1;
        built = built && RepPAddConstantFormatTable(&id, s, info) == 1;
        for (const Line& l : after)
            built = built && PlgCreateLabel(s, &(id = -1), info, text(l.text, l.id)) == 1;
        // The box starts with the filter text from the request, so the user edits the current
        // filter rather than an empty one.
        built = built && PlgCreateGroupBox(s, &edit, 0, text("Edit the filter here", 2814)) == 1 &&
                PlgCreateEditBox(s, &box, edit, 2000, 100, 1, request->filter) == 1 &&
                PlgAddUserTag(s, box, kWholeFilter) == 1 &&
                PlgCreatePushButton(s, &okId, edit, text("  OK  ", 2815)) == 1 &&
                PlgAddUserTag(s, okId, kOk) == 1 && callbackAction(s, okId) &&
                PlgCreatePushButton(s, &cancelId, edit, text("Cancel", 2816)) == 1 &&
                PlgAddUserTag(s, cancelId, kCancel) == 1 && callbackAction(s, cancelId);
    }
    if (!built) {
        // The GUI gets its reply even when no screen could be shown; success is not set in it.
        hv::ScopedObject<ReppEditWholeFilterReplyO> reply;
        ObjCreate(reply.out(), ReppEditWholeFilterReplyO, REPP_EDIT_WHOLE_FILTER_REPLY_MAGIC,
                  REPP_EDIT_WHOLE_FILTER_REPLY_FORMAT, MemGetDefaultPoolId());
        MsgSendReply(message, REPP_EDIT_WHOLE_FILTER_REPLY_MSG, reply.p);
        return 0;
    }
    // The handler is in place before the screen goes out, so even a quick callback finds it. The
    // request travels as the cookie, because the callback needs its field list and must answer it
    // at the end; it has to stay valid until the handler is removed.
    MsgWaitAddHandler(PLUGIN_SCREEN_CALLBACK_MSG, RepPEditWholeFilterCallback, message);
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    ModuleTrace(420, 0, TRACE_NORMAL, "Sent edit whole filter plugin screen");
    return 0;
}

/* RepPEditWholeFilterCallback - one callback of the whole-filter screen */
int32_t RepPEditWholeFilterCallback(MsgMessageO* message, void* cookie) {
    // Two messages are in play: message is the screen's callback and gets the close, while request
    // is the GUI's original request and gets the errors and the final reply.
    auto* request = static_cast<MsgMessageO*>(cookie);
    auto* qualifier = static_cast<GuiFilterQualifierO*>(request->body);
    hv::ScopedObject<ReppEditWholeFilterReplyO> reply;
    // Only an accepted filter sets success to 1. Cancelling or closing the screen leaves it unset.
    ObjCreate(reply.out(), ReppEditWholeFilterReplyO, REPP_EDIT_WHOLE_FILTER_REPLY_MAGIC,
              REPP_EDIT_WHOLE_FILTER_REPLY_FORMAT, MemGetDefaultPoolId());
    ModuleTrace(421, 0, TRACE_NORMAL, "Enter whole of filter editor callback handler");
    auto* callback = message != nullptr ? static_cast<PluginScreenCallbackO*>(message->body) : nullptr;
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        closeScreen(message);
        PlgSendErrorReply(request, text("Internal error", 2872));
        ModuleTrace(422, 0, TRACE_ALWAYS,
                    "Munged callback object attached to callback action for edit whole filter screen");
    } else if (callback->closed) {
    } else if (callback->value == kOk) {
        ModuleTrace(423, 0, TRACE_NORMAL, "Whole of filter editing OK button pressed.");
        // Relative times in the filter are resolved while it is parsed below, so the time has to
        // be fresh first.
        setTime();
        hv::PoolString filter;
        PlgGetStringByUserTag(filter.out(), callback, kWholeFilter);
        // Clearing the box is a valid result, meaning no filter: success is 1 and the reply's
        // filter is not set. That success tells it apart from Cancel.
        if (filter.p == nullptr || filter.p[0] == '\0') {
            reply.p->success = 1;
            closeScreen(message);
            ModuleTrace(424, 0, TRACE_NORMAL, "Empty filter string is good. Success.");
        } else {
            // The tree serves only to check the text against the class's fields, and is released
            // at the end of the block. What goes back to the GUI is the text itself.
            hv::ScopedObject<TreeO> tree(RepMakeFilterTree(filter.p, qualifier->fields));
            if (tree.p == nullptr) {
                ModuleTrace(425, 0, TRACE_NORMAL, "Filter string invalid. Failure. (%s)", filter.p);
                // This return skips the final reply and the removal of the handler, so the next OK
                // or Cancel comes here again.
                PlgSendErrorReplyKeepConnection(request, text("Bad filter string", 2870));
                return 0; /* the screen stays open and the editing goes on */
            }
            reply.p->success = 1;
            // Moves the text into the reply without a copy, which is why the trace below reads it
            // from the reply and no longer from filter.
            reply.p->filter = filter.take();
            closeScreen(message);
            ModuleTrace(426, 0, TRACE_NORMAL, "Filter string is good. Success. (%s)", reply.p->filter);
        }
    } else if (callback->value == kCancel) {
        ModuleTrace(427, 0, TRACE_NORMAL, "Cancel pressed on whole of filter editing screen");
        closeScreen(message);
    } else {
        ModuleTrace(428, 0, TRACE_ALWAYS,
                    "Callback from unexpecetd control on whole of filter editing screen");
        closeScreen(message);
        PlgSendErrorReply(request, text("Unexpecetd whole of filter editing callback", 2871));
    }
    // Every path that ends the editing meets here, so the request gets one final reply whether the
    // filter was accepted, cancelled or failed.
    MsgSendReply(request, REPP_EDIT_WHOLE_FILTER_REPLY_MSG, reply.p);
    ModuleTrace(429, 0, TRACE_NORMAL, "Sending edit whole filter reply. Success = %s",
                reply.p->success ? "TRUE" : "FALSE");
    // Type, handler and cookie must be the same three that were registered. If the handler stayed,
    // callbacks of a later screen would also arrive here with the old request.
    MsgWaitRemoveHandler(PLUGIN_SCREEN_CALLBACK_MSG, RepPEditWholeFilterCallback, cookie);
    return 0;
}

} // extern "C"
