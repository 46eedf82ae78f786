/* The policy editor driven on a GUI bench as a user drives it: its widgets by the ends of their
   dump paths, its combos chosen from their dropped lists, its fields typed into, its boxes
   answered. Each step gives false when the screen did not follow within its deadline. */
#ifndef HV_GUIMOTIF_TESTS_POLICYSTEPS_H
#define HV_GUIMOTIF_TESTS_POLICYSTEPS_H

#include <string>

#include "guibench.h"
#include "guibenchsteps.h"

namespace policysteps {

inline constexpr char kEditor[] = "^Halvoren Policy Editor$";
inline constexpr char kScreen[] = "^Halvoren Policy Management$";
inline constexpr char kName[] = ".PLE_policyNameTxt";
inline constexpr char kJobName[] = ".PLE_jobNameTxt";
inline constexpr char kSave[] = ".PLE_savePolButton";
inline constexpr char kClients[] = ".PLE_addRemoveClientButton";

struct ComboWidgets {
    const char* arrow;
    const char* list;
};
inline constexpr ComboWidgets kSelection{".PLE_selectionsComboButton", ".PLE_selectionsComboList"};
inline constexpr ComboWidgets kOptions{".PLE_selectionOptionsComboButton", ".PLE_selectionOptionsComboList"};
inline constexpr ComboWidgets kTarget{".PLE_targetComboButton", ".PLE_targetComboList"};
inline constexpr ComboWidgets kSchedule{".PLE_scheduleComboButton", ".PLE_scheduleComboList"};
inline constexpr ComboWidgets kAdvanced{".PLE_advancedOptsComboButton", ".PLE_advancedOptsComboList"};

/* Windows - how many windows of the title show */
inline size_t Windows(hvtest::GuiBench& bench, const char* title) {
    return hvtest::TextLines(hvtest::XdoOut(bench, {"search", "--onlyvisible", "--name", title})).size();
}

/* Items - a combo's items, whether its list shows or not */
inline std::string Items(hvtest::GuiBench& bench, const ComboWidgets& combo) {
    for (const auto& [path, fields] : bench.Take())
        if (hvtest::EndsWith(path, combo.list))
            for (const std::string& f : fields)
                if (f.rfind("combo_items=", 0) == 0)
                    return f.substr(12);
    return "";
}

/* Chosen - the combo's field */
inline std::string Chosen(hvtest::GuiBench& bench, const ComboWidgets& combo) {
    const std::string arrow = combo.arrow;
    const std::string field = arrow.substr(0, arrow.size() - std::string("Button").size()) + "Input";
    return hvtest::FieldEndingIn(bench.Take(), field, "value");
}

/* Choose - the combo's arrow, and the text in the list it drops */
inline bool Choose(hvtest::GuiBench& bench, const ComboWidgets& combo, const std::string& text) {
    return hvtest::ClickViewable(bench, combo.arrow) &&
           hvtest::WaitFor([&] { return hvtest::ClickListText(bench, combo.list, text); }) &&
           hvtest::WaitFor([&] { return Chosen(bench, combo) == text; });
}

/* Type - the field emptied and the text typed into it */
inline bool Type(hvtest::GuiBench& bench, const char* field, const std::string& text) {
    return hvtest::ClickViewable(bench, field) && hvtest::Xdo(bench, {"key", "End"}) &&
           hvtest::Xdo(bench, {"key", "--repeat", "30", "BackSpace"}) &&
           (text.empty() || hvtest::Xdo(bench, {"type", "--delay", "20", text}));
}

/* ClickInAnyList - a click on the text in whichever of the lists so named shows it */
inline bool ClickInAnyList(hvtest::GuiBench& bench, const std::string& tail, const std::string& text) {
    for (const auto& [path, fields] : bench.Take())
        if (hvtest::EndsWith(path, tail))
            for (const std::string& f : fields)
                if (f.rfind("items=", 0) == 0 &&
                    ("\\n" + f.substr(6) + "\\n").find("\\n" + text + "\\n") != std::string::npos)
                    if (fields.size() > 3 && fields[3] == "viewable" &&
                        hvtest::ClickListText(bench, path, text))
                        return true;
    return false;
}

/* Box - the path of the message box that shows the text, "" when none shows */
inline std::string Box(hvtest::GuiBench& bench, const std::string& text) {
    for (const auto& [path, fields] : bench.Take())
        if (path.find("Message") != std::string::npos || path.find("Box") != std::string::npos)
            for (const std::string& f : fields)
                if (f.rfind("label=", 0) == 0 && f.find(text) != std::string::npos && fields[3] == "viewable")
                    return path;
    return "";
}

/* Answer - a button of the box that shows the text, and the box gone */
inline bool Answer(hvtest::GuiBench& bench, const std::string& text, const std::string& button) {
    std::string box;
    return hvtest::WaitFor([&] { return !(box = Box(bench, text)).empty(); }) &&
           hvtest::ClickWidget(bench, box + "." + button) &&
           hvtest::WaitFor([&] { return Box(bench, text).empty(); });
}

} // namespace policysteps

#endif
