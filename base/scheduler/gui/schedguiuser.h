/*
 * NAME
 *      schedguiuser - the account behind a GUI request's logon
 *
 * SYNOPSIS
 *      #include "schedguiuser.h"
 *      std::string user = sched::userOf(authorisation);
 *
 * DESCRIPTION
 *      userOf() asks the auditor for the account of the logon and answers "Unknown" when the
 *      auditor cannot say.
 */
#ifndef HV_SCHEDULER_SCHEDGUIUSER_H
#define HV_SCHEDULER_SCHEDGUIUSER_H

#include <string>

#include "auditor/audusers.h"
#include "core/memory.h"
#include "core/objbase.h"

namespace sched {

inline std::string userOf(void* authorisation) {
    AudUserIdResponseO* answer = nullptr;
    char* error = nullptr;
    std::string user = "Unknown";
    if (AudGetUser(&error, &answer, authorisation) == 1 && answer != nullptr && answer->account != nullptr)
        user = answer->account;
    ObjRelease(&answer);
    MemFree(&error);
    return user;
}

} // namespace sched

#endif
