/*
 * xctlpriv - the register of controls by widget and the text helpers of the X controls library.
 *
 * The register maps every widget of a control to the control. The owner widget's destroy
 * callback removes all of a control's entries and deletes it, once.
 */
#include "xctlpriv.h"

#include <map>

#include <Xm/Text.h>
#include <Xm/TextF.h>

#include "xcontrols/xcontrols.h"

namespace xctl {

namespace {

std::map<Widget, Control*>& Register() {
    static std::map<Widget, Control*> controls;
    return controls;
}

/* OwnerDestroyed - drops every entry of a control whose owner widget goes, then the control */
void OwnerDestroyed(Widget, XtPointer clientData, XtPointer) {
    auto* control = static_cast<Control*>(clientData);
    auto& controls = Register();
    for (auto it = controls.begin(); it != controls.end();)
        it = it->second == control ? controls.erase(it) : std::next(it);
    delete control;
}

/* MemberDestroyed - forgets one widget of a control that outlives it */
void MemberDestroyed(Widget widget, XtPointer, XtPointer) {
    Register().erase(widget);
}

} // namespace

/* RegisterControl - files a control under a widget, tying its life to the owner widget */
void RegisterControl(Widget widget, Control* control, bool owner) {
    if (widget == nullptr)
        return;
    Register()[widget] = control;
    XtAddCallback(widget, XmNdestroyCallback, owner ? OwnerDestroyed : MemberDestroyed, control);
}

/* UnregisterControl - takes a control out of the register and off its widgets' destroy
   callbacks, so that neither names it once the caller has deleted it */
void UnregisterControl(Control* control) {
    auto& controls = Register();
    for (auto it = controls.begin(); it != controls.end();) {
        if (it->second != control) {
            ++it;
            continue;
        }
        XtRemoveCallback(it->first, XmNdestroyCallback, OwnerDestroyed, control);
        XtRemoveCallback(it->first, XmNdestroyCallback, MemberDestroyed, control);
        it = controls.erase(it);
    }
}

/* FindControl - the control a widget belongs to, or null */
Control* FindControl(Widget widget) {
    auto it = Register().find(widget);
    return it == Register().end() ? nullptr : it->second;
}

/* WidgetText - the text of an edit widget */
std::string WidgetText(Widget widget) {
    if (widget == nullptr)
        return {};
    char* value = XmIsTextField(widget) ? XmTextFieldGetString(widget) : XmTextGetString(widget);
    std::string text = value != nullptr ? value : "";
    XtFree(value);
    return text;
}

/* SetWidgetText - replaces the text of an edit widget */
void SetWidgetText(Widget widget, const std::string& text) {
    if (widget == nullptr)
        return;
    if (XmIsTextField(widget))
        XmTextFieldSetString(widget, const_cast<char*>(text.c_str()));
    else
        XmTextSetString(widget, const_cast<char*>(text.c_str()));
}

/* MakeXmString - a compound string of a text, lines split at newlines */
XmString MakeXmString(const std::string& text) {
    return XmStringGenerate(const_cast<char*>(text.c_str()), nullptr, XmCHARSET_TEXT, nullptr);
}

/* FromXmString - the plain text of a compound string */
std::string FromXmString(XmString string) {
    if (string == nullptr)
        return {};
    char* text = static_cast<char*>(
        XmStringUnparse(string, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string result = text != nullptr ? text : "";
    XtFree(text);
    return result;
}

/* DumpEscape - a text made safe for one tab-separated field */
std::string DumpEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

} // namespace xctl

/* GuiDescribeControl - the dump fields of the control a widget carries, or null */
extern "C" char* GuiDescribeControl(Widget widget) {
    xctl::Control* control = xctl::FindControl(widget);
    if (control == nullptr)
        return nullptr;
    return strdup(control->describe().c_str());
}
