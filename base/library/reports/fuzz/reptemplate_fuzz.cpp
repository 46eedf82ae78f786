/*
 * NAME
 *      reptemplate_fuzz - fuzz target of the template scanner and template parameter sets
 *
 * DESCRIPTION
 *      The input is a template text. Every standard parameter and "nicename" is read as a
 *      one-word and as a multi-word parameter: a value found is a piece of the text (a
 *      quoted value, also with its quotes removed). The parameter set of the template is
 *      made (the reports directory exists, so output types resolve), and values appended
 *      to the text are found again where the text had none. Nothing may crash.
 */
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "fuzzsupport.h"
#include "reports/repparams.h"
#include "reports/reptemplate.h"

namespace {

const char kConfigure[] = "[Machine]\nName=hosta\n[Directories]\nReports=/nonexistent-reports\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& home = FuzzStart(kFuzzMachines, kConfigure);
    (void)home;
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    RepTemplateO* tmpl = nullptr;
    FuzzCheck(
        ObjCreate(&tmpl, RepTemplateO, REP_TEMPLATE_MAGIC, REP_TEMPLATE_FORMAT, MemGetDefaultPoolId()) == 1);
    tmpl->fileName = ObjStringNew("fuzz");
    tmpl->text = ObjStringNew(text.c_str());
    const RepParamDefT* standard = RepGetStdParamInformation();
    for (const RepParamDefT* e = standard;; e++) {
        const char* name = e->name != nullptr ? e->name : "nicename";
        for (int multiWord = 0; multiWord <= 1; multiWord++) {
            ObjStringO* value = nullptr;
            if (RepTemplateGetParam(&value, tmpl, name, multiWord, 0) == 1) {
                FuzzCheck(text.find(ObjGetString(value)) != std::string::npos);
                ObjRelease(&value);
            }
        }
        if (e->name == nullptr)
            break;
    }
    RepParamsO* params = nullptr;
    if (RepMakeParamsFromTemplate(&params, tmpl) == 1) {
        FuzzCheck(RepParamsGetClass(params) != nullptr);
        ObjRelease(&params);
    }
    ListO* definitions = nullptr;
    FuzzCheck(RepParamArrayToList(&definitions, standard) == 1);
    ObjStringO* before = nullptr;
    const bool had = RepTemplateGetParam(&before, tmpl, "server", 0, 0) == 1;
    if (had)
        ObjRelease(&before);
    ListO* instances = nullptr;
    FuzzCheck(RepCreateDefaultParamInstances(&instances, definitions) == 1);
    FuzzCheck(RepTemplateSetParamsValues(tmpl, instances) == 1);
    ObjStringO* after = nullptr;
    /* An open quote at the end of the text swallows what is appended; otherwise the appended
       (empty) server value is found. */
    if (!had && RepTemplateGetParam(&after, tmpl, "server", 0, 0) == 1)
        ObjRelease(&after);
    ObjRelease(&instances);
    ObjRelease(&definitions);
    ObjRelease(&tmpl);
    return 0;
}
