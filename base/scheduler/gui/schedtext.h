/*
 * NAME
 *      schedtext - the scheduler's texts in the machine's language
 *
 * SYNOPSIS
 *      #include "schedtext.h"
 *      std::string text = sched::locale(dflt, id);
 *
 * DESCRIPTION
 *      locale() gives the text of the message id in the machine's language, or the default
 *      text when the locale has none.
 */
#ifndef HV_SCHEDULER_SCHEDTEXT_H
#define HV_SCHEDULER_SCHEDTEXT_H

#include <stdint.h>

#include <string>

#include "core/locale.h"
#include "core/memory.h"

namespace sched {

/* locale - the text of message id, else dflt */
inline std::string locale(const char* dflt, int32_t id) {
    char* found = LocaleGetString(dflt, id);
    std::string out = found != nullptr ? found : dflt;
    MemFree(&found);
    return out;
}

} // namespace sched

#endif
