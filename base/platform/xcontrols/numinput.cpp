/*
 * numinput - numeric, date and time inputs over edit fields and two arrow buttons.
 *
 * A numeric input holds its value within [minimum, maximum]; the arrows step it, stopping at a
 * bound or, with wrap, passing to the other bound. Typed text is taken when the field is
 * activated or loses focus: a number is held within the bounds, anything else brings back the
 * last value. The date and time inputs step whichever of their fields last had the focus
 * (the day and the minute at first), keeping a real calendar date and a 24-hour time.
 */
#include <cstdlib>
#include <ctime>

#include <Xm/TextF.h>

#include "xcontrols/xcontrols.h"
#include "xctlpriv.h"

struct GuiNumInput : public xctl::Control {
    Widget field = nullptr;
    int32_t maximum = 0, minimum = 0, step = 1, value = 0;
    bool wrap = false;
    GuiNumRoutineT routine = nullptr;
    void* data = nullptr;

    std::string describe() const override { return "num_value=" + std::to_string(value); }
};

struct GuiDateInput : public xctl::Control {
    Widget fields[3] = {}; /* year, month, day */
    int32_t parts[3] = {1970, 1, 1};
    int focus = 2;

    std::string describe() const override {
        char text[32];
        snprintf(text, sizeof text, "date=%04d-%02d-%02d", parts[0], parts[1], parts[2]);
        return text;
    }
};

struct GuiTimeInput : public xctl::Control {
    Widget fields[2] = {}; /* hour, minute */
    int32_t parts[2] = {0, 0};
    int focus = 1;

    std::string describe() const override {
        char text[32];
        snprintf(text, sizeof text, "time=%02d:%02d", parts[0], parts[1]);
        return text;
    }
};

namespace {

/* ParseInt - a whole decimal number of a text, or false */
bool ParseInt(const std::string& text, long* out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long value = strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    *out = value;
    return true;
}

/* ShowNum - puts a value in the field and tells the owner when it changed */
void ShowNum(GuiNumInputT* input, int32_t value, bool notify) {
    bool changed = value != input->value;
    input->value = value;
    xctl::SetWidgetText(input->field, std::to_string(value));
    if (changed && notify && input->routine != nullptr)
        input->routine(&input->value, input->data);
}

/* StepNum - moves a value by steps, stopping or wrapping at the bounds */
void StepNum(GuiNumInputT* input, int direction) {
    int64_t next = static_cast<int64_t>(input->value) + static_cast<int64_t>(direction) * input->step;
    if (next > input->maximum)
        next = input->wrap ? input->minimum : input->maximum;
    else if (next < input->minimum)
        next = input->wrap ? input->maximum : input->minimum;
    ShowNum(input, static_cast<int32_t>(next), true);
}

void NumUp(Widget, XtPointer clientData, XtPointer) {
    StepNum(static_cast<GuiNumInputT*>(clientData), 1);
}
void NumDown(Widget, XtPointer clientData, XtPointer) {
    StepNum(static_cast<GuiNumInputT*>(clientData), -1);
}

/* NumTyped - takes a typed value, held within the bounds */
void NumTyped(Widget, XtPointer clientData, XtPointer) {
    auto* input = static_cast<GuiNumInputT*>(clientData);
    long typed = 0;
    if (!ParseInt(xctl::WidgetText(input->field), &typed)) {
        ShowNum(input, input->value, false);
        return;
    }
    if (typed > input->maximum)
        typed = input->maximum;
    if (typed < input->minimum)
        typed = input->minimum;
    ShowNum(input, static_cast<int32_t>(typed), true);
}

int DaysInMonth(int32_t year, int32_t month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

void ShowDate(GuiDateInputT* input) {
    static const int widths[] = {4, 2, 2};
    for (int i = 0; i < 3; i++) {
        char text[16];
        snprintf(text, sizeof text, "%0*d", widths[i], input->parts[i]);
        xctl::SetWidgetText(input->fields[i], text);
    }
}

/* StepDate - moves the focused part of a date by one, wrapping month and day */
void StepDate(GuiDateInputT* input, int direction) {
    int32_t* p = input->parts;
    if (input->focus == 0) {
        p[0] = std::max(1970, std::min(2037, p[0] + direction));
    } else if (input->focus == 1) {
        p[1] = (p[1] - 1 + direction + 12) % 12 + 1;
    } else {
        int days = DaysInMonth(p[0], p[1]);
        p[2] = (p[2] - 1 + direction + days) % days + 1;
    }
    p[2] = std::min(p[2], DaysInMonth(p[0], p[1]));
    ShowDate(input);
}

void DateUp(Widget, XtPointer clientData, XtPointer) {
    StepDate(static_cast<GuiDateInputT*>(clientData), 1);
}
void DateDown(Widget, XtPointer clientData, XtPointer) {
    StepDate(static_cast<GuiDateInputT*>(clientData), -1);
}

/* DateTyped - takes typed parts of a date, bringing back the old ones when they are no date */
void DateTyped(Widget, XtPointer clientData, XtPointer) {
    auto* input = static_cast<GuiDateInputT*>(clientData);
    long parts[3];
    for (int i = 0; i < 3; i++)
        if (!ParseInt(xctl::WidgetText(input->fields[i]), &parts[i]))
            parts[i] = input->parts[i];
    GuiSetDateInput(input, static_cast<int32_t>(parts[0]), static_cast<int32_t>(parts[1]),
                    static_cast<int32_t>(parts[2]));
    ShowDate(input);
}

void ShowTime(GuiTimeInputT* input) {
    for (int i = 0; i < 2; i++) {
        char text[8];
        snprintf(text, sizeof text, "%02d", input->parts[i]);
        xctl::SetWidgetText(input->fields[i], text);
    }
}

/* StepTime - moves the focused part of a time by one, wrapping at the day and the hour */
void StepTime(GuiTimeInputT* input, int direction) {
    int limit = input->focus == 0 ? 24 : 60;
    input->parts[input->focus] = (input->parts[input->focus] + direction + limit) % limit;
    ShowTime(input);
}

void TimeUp(Widget, XtPointer clientData, XtPointer) {
    StepTime(static_cast<GuiTimeInputT*>(clientData), 1);
}
void TimeDown(Widget, XtPointer clientData, XtPointer) {
    StepTime(static_cast<GuiTimeInputT*>(clientData), -1);
}

void TimeTyped(Widget, XtPointer clientData, XtPointer) {
    auto* input = static_cast<GuiTimeInputT*>(clientData);
    long parts[2];
    for (int i = 0; i < 2; i++)
        if (!ParseInt(xctl::WidgetText(input->fields[i]), &parts[i]))
            parts[i] = input->parts[i];
    GuiSetTimeInput(input, static_cast<int32_t>(parts[0]), static_cast<int32_t>(parts[1]));
    ShowTime(input);
}

/* FocusTo - remembers which part the arrows step, from the field that took the focus */
template <class Input> void FocusTo(Widget field, XtPointer clientData, XtPointer) {
    auto* input = static_cast<Input*>(clientData);
    for (size_t i = 0; i < std::size(input->fields); i++)
        if (input->fields[i] == field)
            input->focus = static_cast<int>(i);
}

/* WireField - hooks the typing and focus callbacks of one field */
void WireField(Widget field, XtCallbackProc typed, XtCallbackProc focus, XtPointer data) {
    XtAddCallback(field, XmNactivateCallback, typed, data);
    XtAddCallback(field, XmNlosingFocusCallback, typed, data);
    if (focus != nullptr)
        XtAddCallback(field, XmNfocusCallback, focus, data);
}

void WireArrows(Widget up, Widget down, XtCallbackProc upProc, XtCallbackProc downProc, XtPointer data) {
    if (up != nullptr)
        XtAddCallback(up, XmNactivateCallback, upProc, data);
    if (down != nullptr)
        XtAddCallback(down, XmNactivateCallback, downProc, data);
}

struct tm LocalNow() {
    time_t now = time(nullptr);
    struct tm parts {};
    localtime_r(&now, &parts);
    return parts;
}

} // namespace

/* GuiManageNumInput - makes a bounded numeric input of a field and two arrows */
extern "C" GuiNumInputT* GuiManageNumInput(Widget field, Widget up, Widget down, int32_t maximum,
                                           int32_t minimum, int32_t initial, int32_t step, int32_t wrap) {
    if (field == nullptr || minimum > maximum)
        return nullptr;
    auto* input = new GuiNumInputT;
    input->field = field;
    input->maximum = maximum;
    input->minimum = minimum;
    input->step = step > 0 ? step : 1;
    input->wrap = wrap != 0;
    input->value = std::max(minimum, std::min(maximum, initial));
    WireField(field, NumTyped, nullptr, input);
    WireArrows(up, down, NumUp, NumDown, input);
    xctl::RegisterControl(field, input, true);
    xctl::RegisterControl(up, input, false);
    xctl::RegisterControl(down, input, false);
    ShowNum(input, input->value, false);
    return input;
}

extern "C" void GuiAddNumInputCallback(GuiNumInputT* input, GuiNumRoutineT routine, void* data) {
    if (input == nullptr)
        return;
    input->routine = routine;
    input->data = data;
}

extern "C" int32_t GuiGetNumInput(GuiNumInputT* input) {
    return input != nullptr ? input->value : 0;
}

/* GuiSetNumInput - shows a value held within the bounds, without telling the owner */
extern "C" void GuiSetNumInput(GuiNumInputT* input, int32_t value) {
    if (input != nullptr)
        ShowNum(input, std::max(input->minimum, std::min(input->maximum, value)), false);
}

/* GuiSetNumInputRange - new bounds, the value held within them without telling the owner */
extern "C" void GuiSetNumInputRange(GuiNumInputT* input, int32_t maximum, int32_t minimum) {
    if (input == nullptr || minimum > maximum)
        return;
    input->maximum = maximum;
    input->minimum = minimum;
    ShowNum(input, std::max(minimum, std::min(maximum, input->value)), false);
}

extern "C" GuiNumInputT* GuiNumInputFromWidget(Widget widget) {
    return dynamic_cast<GuiNumInputT*>(xctl::FindControl(widget));
}

/* GuiManageDateInput - makes a date input of year, month and day fields and two arrows */
extern "C" GuiDateInputT* GuiManageDateInput(Widget year, Widget month, Widget day, Widget up, Widget down) {
    if (year == nullptr || month == nullptr || day == nullptr)
        return nullptr;
    auto* input = new GuiDateInputT;
    input->fields[0] = year;
    input->fields[1] = month;
    input->fields[2] = day;
    for (Widget field : input->fields)
        WireField(field, DateTyped, FocusTo<GuiDateInputT>, input);
    WireArrows(up, down, DateUp, DateDown, input);
    xctl::RegisterControl(day, input, true);
    xctl::RegisterControl(year, input, false);
    xctl::RegisterControl(month, input, false);
    xctl::RegisterControl(up, input, false);
    xctl::RegisterControl(down, input, false);
    GuiSetDateInputNow(input);
    return input;
}

extern "C" void GuiGetDateInput(GuiDateInputT* input, int32_t* year, int32_t* month, int32_t* day) {
    if (input == nullptr)
        return;
    if (year != nullptr)
        *year = input->parts[0];
    if (month != nullptr)
        *month = input->parts[1];
    if (day != nullptr)
        *day = input->parts[2];
}

/* GuiSetDateInput - shows a date: 1 when it is a real date from 1970 to 2037, else 0 and no change */
extern "C" int32_t GuiSetDateInput(GuiDateInputT* input, int32_t year, int32_t month, int32_t day) {
    if (input == nullptr || year < 1970 || year > 2037 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return 0;
    input->parts[0] = year;
    input->parts[1] = month;
    input->parts[2] = day;
    ShowDate(input);
    return 1;
}

extern "C" void GuiSetDateInputNow(GuiDateInputT* input) {
    struct tm now = LocalNow();
    GuiSetDateInput(input, now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

/* GuiManageTimeInput - makes a 24-hour time input of hour and minute fields and two arrows */
extern "C" GuiTimeInputT* GuiManageTimeInput(Widget hour, Widget minute, Widget up, Widget down) {
    if (hour == nullptr || minute == nullptr)
        return nullptr;
    auto* input = new GuiTimeInputT;
    input->fields[0] = hour;
    input->fields[1] = minute;
    for (Widget field : input->fields)
        WireField(field, TimeTyped, FocusTo<GuiTimeInputT>, input);
    WireArrows(up, down, TimeUp, TimeDown, input);
    xctl::RegisterControl(minute, input, true);
    xctl::RegisterControl(hour, input, false);
    xctl::RegisterControl(up, input, false);
    xctl::RegisterControl(down, input, false);
    GuiSetTimeInputNow(input);
    return input;
}

extern "C" void GuiGetTimeInput(GuiTimeInputT* input, int32_t* hour, int32_t* minute) {
    if (input == nullptr)
        return;
    if (hour != nullptr)
        *hour = input->parts[0];
    if (minute != nullptr)
        *minute = input->parts[1];
}

/* GuiSetTimeInput - shows a time: 1 when it is one, else 0 and no change */
extern "C" int32_t GuiSetTimeInput(GuiTimeInputT* input, int32_t hour, int32_t minute) {
    if (input == nullptr || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return 0;
    input->parts[0] = hour;
    input->parts[1] = minute;
    ShowTime(input);
    return 1;
}

extern "C" void GuiSetTimeInputNow(GuiTimeInputT* input) {
    struct tm now = LocalNow();
    GuiSetTimeInput(input, now.tm_hour, now.tm_min);
}
