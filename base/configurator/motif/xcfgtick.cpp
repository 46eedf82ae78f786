/*
 * NAME
 *      xcfgtick - the X configurator's service poll and software list refresh
 *
 * DESCRIPTION
 *      The state texts are looked up in the catalogue once each and kept, since the poll
 *      runs every half second for the life of the window.
 */
#include <string>

#include "xcfgtick.h"

#include "core/list.h"
#include "core/locale.h"
#include "core/objbase.h"
#include "core/service.h"
#include "core/timeconv.h"
#include "hv/scoped.h"
#include "plugin/plgremove.h"

namespace {

/* stateText - the catalogue text of a service state */
const char* stateText(int32_t state) {
    static const struct {
        const char* text;
        int32_t id;
    } names[] = {{"Unknown", 329},  {"Running", 324},  {"Stopped", 325},
                 {"Starting", 326}, {"Stopping", 327}, {"Paused", 328}};
    static std::string shown[6];
    int index = state >= 1 && state <= 5 ? state : 0;
    if (shown[index].empty()) {
        hv::PoolString found(LocaleGetString(names[index].text, names[index].id));
        shown[index] = found.p != nullptr ? found.p : names[index].text;
    }
    return shown[index].c_str();
}

std::string catalogue(const char* dflt, int32_t id) {
    hv::PoolString found(LocaleGetString(dflt, id));
    return found.p != nullptr ? found.p : dflt;
}

void releaseEntry(void* entry) {
    if (entry != nullptr)
        ObjRelease(&entry);
}

} // namespace

extern "C" {

/* XConfigPollService - the service state, when it changed */
int32_t XConfigPollService(int32_t* shown, const char** text) {
    int32_t state = 0;
    if (!ServiceQueryHalvoren(&state))
        state = 0;
    if (shown == nullptr || state == *shown)
        return 0;
    *shown = state;
    if (text != nullptr)
        *text = stateText(state);
    return 1;
}

/* XConfigCreateSoftwareList - the software list control in its holder */
GuiWizzyT* XConfigCreateSoftwareList(Widget holder) {
    const int32_t widths[] = {500, 200, 200};
    std::string description = catalogue("Description", 350), installed = catalogue("Installed", 351),
                flags = catalogue("Flags", 352);
    const char* titles[] = {description.c_str(), installed.c_str(), flags.c_str()};
    GuiWizzyT* list = GuiCreateWizzyLines(holder, 3, widths, titles, 4000);
    if (list != nullptr)
        GuiWizzyAddDestructor(list, releaseEntry);
    return list;
}

/* XConfigRefreshSoftware - the list rebuilt when the register's count changed */
int32_t XConfigRefreshSoftware(GuiWizzyT* list, long* shown) {
    hv::ScopedObject<ListO> software;
    if (list == nullptr || shown == nullptr || !PlgInstallGetSoftwareList(software.out()) ||
        software.p == nullptr || long(software.p->count) == *shown)
        return 0;
    GuiEmptyWizzy(list);
    for (ListNodeO* node = software.p->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<InstalledSoftwareExtO*>(node->item);
        char date[256] = "";
        TimeToNiceDateString(date, sizeof date, TimeT(entry->installed));
        ObjIncRefCount(entry);
        if (GuiVaAddWizzyRow(list, entry, 0, 0, hv::orNull(entry->name), date, entry->flag ? "" : "S",
                             nullptr) < 0)
            ObjRelease(&entry);
    }
    *shown = long(software.p->count);
    return 1;
}

} // extern "C"
