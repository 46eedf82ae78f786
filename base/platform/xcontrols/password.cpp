/*
 * password - edit fields that show a '*' for every character typed while the control keeps the
 * text itself.
 *
 * Every change of the field passes the modify-verify callback, which applies it to the kept
 * text and lets only stars into the field, so the text is never on the screen nor in the
 * field's value (and not in the widget dump). Released with the field.
 */
#include <algorithm>
#include <cstring>

#include <Xm/TextF.h>

#include "xcontrols/xcontrols.h"
#include "xctlpriv.h"

namespace {

struct Password : public xctl::Control {
    std::string text;

    std::string describe() const override { return "password_length=" + std::to_string(text.size()); }
};

/* Verify - applies a change to the kept text and lets stars into the field in its place */
void Verify(Widget, XtPointer clientData, XtPointer callData) {
    auto* password = static_cast<Password*>(clientData);
    auto* cb = static_cast<XmTextVerifyCallbackStruct*>(callData);
    size_t start = static_cast<size_t>(std::max<long>(0, cb->startPos));
    size_t end = static_cast<size_t>(std::max<long>(static_cast<long>(start), cb->endPos));
    start = std::min(start, password->text.size());
    end = std::min(end, password->text.size());
    std::string inserted;
    if (cb->text != nullptr && cb->text->ptr != nullptr && cb->text->length > 0)
        inserted.assign(cb->text->ptr, static_cast<size_t>(cb->text->length));
    password->text.replace(start, end - start, inserted);
    for (int i = 0; cb->text != nullptr && cb->text->ptr != nullptr && i < cb->text->length; i++)
        cb->text->ptr[i] = '*';
}

Password* Manage(Widget field) {
    if (auto* known = dynamic_cast<Password*>(xctl::FindControl(field)))
        return known;
    auto* password = new Password;
    XtAddCallback(field, XmNmodifyVerifyCallback, Verify, password);
    xctl::RegisterControl(field, password, true);
    return password;
}

} // namespace

/* GuiSetPassword - makes a field a password field holding a text (null for empty) */
extern "C" void GuiSetPassword(Widget field, const char* text) {
    if (field == nullptr || !XmIsTextField(field))
        return;
    Manage(field);
    XmTextFieldSetString(field, const_cast<char*>(text != nullptr ? text : ""));
}

/* GuiGetPassword - a copy of the text of a password field, or null for another widget */
extern "C" char* GuiGetPassword(Widget field) {
    auto* password = dynamic_cast<Password*>(xctl::FindControl(field));
    return password != nullptr ? strdup(password->text.c_str()) : nullptr;
}
