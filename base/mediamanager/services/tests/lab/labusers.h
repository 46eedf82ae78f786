/*
 * labusers - a further user of the media lab, written into users.bin by the lab's seeding
 * child (layout.seedMore) before the auditor starts: his privileges and media groups
 *
 * SYNOPSIS
 *      layout.seedMore = [] { labusers::Add("viewer", labusers::kPassword,
 *                                           {"VIEW_BACKUP_EXPIRY"}, {}); };
 *      labgui::Play(lab, "viewer", labusers::kPassword, steps);
 */
#ifndef HV_MEDMGR_TESTS_LABUSERS_H
#define HV_MEDMGR_TESTS_LABUSERS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auditor.h"
#include "auditor/audlogon.h"
#include "privseed.h"

namespace labusers {

inline const char kPassword[] = "Lab-Viewer-3";

inline void Add(const char* account, const char* password, const std::vector<std::string>& privileges,
                const std::vector<std::string>& groups) {
    ASSERT_TRUE(AudLoadUsers());
    void* user = nullptr;
    AudNewUser(&user);
    auto* u = static_cast<AudUserO*>(user);
    MemFree(&u->account);
    u->account = StrDuplicateIntoPool(account, MemGetDefaultPoolId());
    for (const std::string& name : privileges) {
        AudPrivilegeSpecO* spec = nullptr;
        ObjCreate(&spec, AudPrivilegeSpecO, AUD_PRIVILEGE_SPEC_MAGIC, AUD_PRIVILEGE_SPEC_FORMAT,
                  MemGetDefaultPoolId());
        spec->name = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        ListAddLastItem(static_cast<ListO*>(u->privileges), spec);
        ObjRelease(&spec);
    }
    u->allMediaGroups = 0;
    if (u->mediaGroups == nullptr)
        u->mediaGroups = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& g : groups) {
        ObjStringO* s = ObjStringNew(g.c_str());
        ListPushLastItemInternal(static_cast<ListO*>(u->mediaGroups), reinterpret_cast<void**>(&s));
    }
    ASSERT_TRUE(AudAddUser(nullptr, user));
    const std::string form = hvtest::boxForm(password, account);
    EXPECT_TRUE(AudSetUserPassword(nullptr, u->uid, nullptr, form.c_str(), form.c_str()));
    ObjRelease(&user);
}

} // namespace labusers

#endif
