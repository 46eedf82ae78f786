/*
 * assistlayout - the widget table and create function of an assistant panel's frame (see
 * assistlayout.h).
 */
#include "assistlayout.h"

#include <iterator>

#include <Xm/Xm.h>

#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }

namespace {

// clang-format off
const LayoutWidgetT kMainRows[] = {
    {0, "ADC_mainForm", LK_Form, nullptr, {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "ADC_detailsForm", LK_Form, "ADC_mainForm", {R(XmNwidth, 430), R(XmNheight, 380), R(XmNresizePolicy, XmRESIZE_GROW)}, "t=form+10 b=@ADC_buttonForm+10 l=@ADC_splashForm+10", "", "", 0},
    {2, "ADC_buttonForm", LK_Form, "ADC_mainForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form+10 l=form+10 r=form+10", "", "", 0},
    {3, "ADC_optPicForm", LK_Form, "ADC_mainForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=form+10 b=@ADC_moreControlsForm+10 l=@ADC_detailsForm+10 r=form+10", "", "", 0},
    {4, "ADC_optPicLab", LK_Label, "ADC_optPicForm", {R(XmNlabelType, XmPIXMAP)}, "t=form l=form", "labelString=<>", "", 0},
    {5, "ADC_moreControlsForm", LK_Form, "ADC_mainForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=form+253 b=@ADC_buttonForm+10 l=@ADC_detailsForm+10 r=form+10", "", "", 0},
    {6, "ADC_splashForm", LK_Form, "ADC_mainForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=form+10 b=@ADC_buttonForm+10 l=form+10", "", "", 0},
    {7, "ADC_splashLabel", LK_Label, "ADC_splashForm", {R(XmNlabelType, XmPIXMAP)}, "t=form l=form", "labelString=<>", "", 0},
};
// clang-format on

} // namespace

extern "C" {

const LayoutTableT gAssistMainFormLayout = {"create_ADC_mainForm",
                                            ADC_MAIN_WIDGET_COUNT,
                                            kMainRows,
                                            static_cast<int>(std::size(kMainRows)),
                                            nullptr,
                                            0,
                                            "ADC_"};

/* create_ADC_mainForm - one assistant panel's frame in the master form: 8 handles */
Widget* create_ADC_mainForm(Widget master) {
    return LayoutBuild(&gAssistMainFormLayout, master);
}

void free_ADC_mainForm(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
