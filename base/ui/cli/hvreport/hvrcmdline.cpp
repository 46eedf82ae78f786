/*
 * NAME
 *      hvrcmdline - the report tool's scan of its command-line words
 *
 * DESCRIPTION
 *      Every look-up scans the words from the first after the program's name, so the first
 *      occurrence of a name is the one that counts and words the tool does not know are
 *      passed over.
 */
#include "hvrcmdline.h"

#include <string.h>

#include "hv/tracemodule.h"

HV_TRACE_MODULE("HVRCMDLINE")

namespace {

/* position - the index of the first word "-name", or 0 */
int position(int argc, char** argv, const char* name) {
    if (argv == nullptr || name == nullptr)
        return 0;
    for (int i = 1; i < argc; i++)
        if (argv[i] != nullptr && argv[i][0] == '-' && strcmp(argv[i] + 1, name) == 0)
            return i;
    return 0;
}

} // namespace

/* HvrGetParam - the value of the first occurrence of the parameter, or null */
const char* HvrGetParam(int argc, char** argv, const char* name) {
    const int at = position(argc, argv, name);
    if (at == 0)
        return nullptr;
    if (at + 1 >= argc || argv[at + 1] == nullptr || argv[at + 1][0] == '-') {
        ModuleTrace(1, 0, TRACE_NORMAL, "Parameter '%s' has no value - taken as not given", name);
        return nullptr;
    }
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Parameter '%s' = '%s'", name, argv[at + 1]);
    return argv[at + 1];
}

/* HvrParamGiven - whether the parameter's word occurs, with a value or without */
int32_t HvrParamGiven(int argc, char** argv, const char* name) {
    return position(argc, argv, name) != 0 ? 1 : 0;
}

/* HvrFlagGiven - whether the flag's word occurs */
int32_t HvrFlagGiven(int argc, char** argv, const char* name) {
    return HvrParamGiven(argc, argv, name);
}
