/*
 * NAME
 *      textsetup - the configurator's dialogue on a terminal
 *
 * DESCRIPTION
 *      One Dialogue holds the menu, the page shown, the modified flag and the streams. Every
 *      prompt is flushed before a line is read, so a terminal shows it whole. Programs the
 *      dialogue runs ("clear", the init script) are started directly, never through a shell,
 *      and waited for; they share the terminal.
 */
#include <ctype.h>
#include <stdarg.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "textsetup.h"

#include "cfgmenu.h"
#include "cfgrun.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/pathwrappers.h"
#include "core/service.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plginstall.h"
#include "plugin/plgpackage.h"
#include "plugin/plgremove.h"

HV_TRACE_MODULE("TEXTSETUP")

namespace {

template <typename T> using Object = hv::ScopedObject<T>;

constexpr size_t kLineSize = 4096; /* 4095 characters and the terminator */
constexpr unsigned kServicePause = 2;
constexpr unsigned kReadOnlyPause = 1;

class Dialogue {
public:
    Dialogue(FILE* in, FILE* out) : in_(in), out_(out) {}

    bool Build();
    void Run();

    static void StopServices(void* dialogue, ConfigItemO* item);
    static void StartServices(void* dialogue, ConfigItemO* item);
    static void InstallPlugin(void* dialogue, ConfigItemO* item);
    static void RemovePlugin(void* dialogue, ConfigItemO* item);

private:
    bool readLine(std::string* line);
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void clear();
    void pressReturn();

    void showItems(const char* title, ListO* items);
    void prompt(ListO* items);
    ConfigItemO* nthItem(ListO* items, long n) const;
    bool help(const std::string& line, ListO* items);
    void command(const std::string& line);
    void quit();
    bool save(bool quitting);
    void choosePage();
    void act(ConfigItemO* item);
    void editString(ConfigItemO* item);
    void chooseCombo(ConfigItemO* item);
    void enterRange(ConfigItemO* item);
    void openTab(ConfigItemO* tab);
    ConfigPageO* servicesPage() const;

    static void progress(void* cookie, char mark);

    FILE* in_;
    FILE* out_;
    Object<ConfigMenuO> menu_;
    ConfigPageO* page_ = nullptr; /* the page shown */
    bool modified_ = false;
    bool done_ = false; /* "q" accepted, or the input ended */
    TextMenuActionsT actions_ = {StopServices, StartServices, InstallPlugin, RemovePlugin};
};

/* Dialogue::readLine - the next line without its line feed; false at the end of the input */
bool Dialogue::readLine(std::string* line) {
    fflush(out_);
    char buffer[kLineSize];
    if (fgets(buffer, sizeof buffer, in_) == nullptr) {
        done_ = true;
        return false;
    }
    size_t length = strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[--length] = '\0';
    } else {
        /* A longer line: the rest is no command of its own. */
        int c;
        while ((c = fgetc(in_)) != EOF && c != '\n') {
        }
    }
    line->assign(buffer, length);
    return true;
}

/* Dialogue::say - text to the output */
void Dialogue::say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(out_, format, args);
    va_end(args);
}

/* Dialogue::clear - the screen cleared by "clear" */
void Dialogue::clear() {
    fflush(out_);
    ConfigRunProgram("clear", nullptr);
}

/* Dialogue::pressReturn - the pause after an installer's action */
void Dialogue::pressReturn() {
    say("\n\tPress return to continue.\n");
    std::string line;
    readLine(&line);
}

/* Dialogue::Build - the menu, the first page shown first */
bool Dialogue::Build() {
    if (!TextMenuBuild(menu_.out(), &actions_) || menu_.p->pages->count == 0)
        return false;
    page_ = static_cast<ConfigPageO*>(menu_.p->pages->first->item);
    return true;
}

/* Dialogue::nthItem - item n (from 1) of the list, or null */
ConfigItemO* Dialogue::nthItem(ListO* items, long n) const {
    long number = 0;
    for (ListNodeO* node = items != nullptr ? items->first : nullptr; node != nullptr; node = node->next)
        if (++number == n)
            return static_cast<ConfigItemO*>(node->item);
    return nullptr;
}

/* Dialogue::servicesPage - the Services page */
ConfigPageO* Dialogue::servicesPage() const {
    for (ListNodeO* node = menu_.p->pages->first; node != nullptr; node = node->next) {
        auto* page = static_cast<ConfigPageO*>(node->item);
        if (!page->declared && strcmp(page->title, "Services") == 0)
            return page;
    }
    return nullptr;
}

/* Dialogue::showItems - the title, its underline and every item with its value */
void Dialogue::showItems(const char* title, ListO* items) {
    clear();
    say("\n\t%s\n\t%s\n\n", title, std::string(strlen(title), '-').c_str());
    long number = 0;
    for (ListNodeO* node = items != nullptr ? items->first : nullptr; node != nullptr; node = node->next) {
        const auto* item = static_cast<const ConfigItemO*>(node->item);
        say("\t%ld) %s  ", ++number, TextMenuItemLabel(item));
        switch (item->type) {
        case CONFIG_ITEM_STRING: {
            const char* value = item->stringValue != nullptr ? item->stringValue : "";
            if (strlen(value) >= 40)
                say("\n\n\t%s\n\n", value);
            else
                say("  -  %s\n", value);
            break;
        }
        case CONFIG_ITEM_RANGE:
            say("  -  %ld\n", long(item->rangeValue));
            break;
        case CONFIG_ITEM_CHECKBOX:
            say(item->checked ? "  -  ON\n" : "  -  OFF\n");
            break;
        case CONFIG_ITEM_TAB:
            say("  ---->\n");
            break;
        case CONFIG_ITEM_COMBO:
            say("  -  %s\n", TextMenuComboText(item));
            break;
        default:
            say("\n");
            break;
        }
    }
}

/* Dialogue::prompt - the question under a page */
void Dialogue::prompt(ListO* items) {
    say("\n\tPlease select an item (1-%ld / ?):\t", long(items != nullptr ? items->count : 0));
}

/* Dialogue::help - the answer to a line beginning with "?"; false for any other line */
bool Dialogue::help(const std::string& line, ListO* items) {
    if (line.empty() || line[0] != '?')
        return false;
    if (line.size() > 1 && isdigit(static_cast<unsigned char>(line[1]))) {
        long n = strtol(line.c_str() + 1, nullptr, 10);
        if (ConfigItemO* item = nthItem(items, n))
            say("\n\tHelp for item %ld, %s:\n\n%s\n\n", n, TextMenuItemLabel(item), TextMenuItemHelp(item));
        else
            say("\tNo such item!\n");
    } else {
        say("\n\tSelect page number, 'q' = quit, or 'p' = change page\n");
        say("\t's' = save\n\n");
    }
    return true;
}

/* Dialogue::progress - one mark of a save, shown at once */
void Dialogue::progress(void* cookie, char mark) {
    auto* self = static_cast<Dialogue*>(cookie);
    fputc(mark, self->out_);
    fflush(self->out_);
}

/* Dialogue::save - every option into its file; a complete save clears the modified flag */
bool Dialogue::save(bool quitting) {
    say(quitting ? "\nWriting options..." : "\tWriting options...");
    fflush(out_);
    bool ok = TextMenuSave(menu_.p, progress, this) != 0;
    if (ok)
        modified_ = false;
    if (quitting)
        say(ok ? ".ok\n" : "Failed\n");
    else
        say(ok ? ".ok\n" : ".failed\n");
    ModuleTrace(4, 0, TRACE_NORMAL, "Save %s", ok ? "complete" : "failed");
    return ok;
}

/* Dialogue::quit - "q": done, once changed options were saved or the operator declined */
void Dialogue::quit() {
    if (modified_) {
        say("\tOptions have been modified since you last saved\n");
        say("\tDo you want to save now? (y/n):\t");
        std::string answer;
        if (!readLine(&answer))
            return;
        if (!answer.empty() && answer[0] == 'y' && !save(true)) {
            say("Can't quit right now\n");
            return;
        }
    }
    done_ = true;
}

/* Dialogue::choosePage - the list of pages, then a number asked for until it names one */
void Dialogue::choosePage() {
    say("\n\tPages\n\t-----\n\n");
    long count = menu_.p->pages->count;
    long number = 0;
    for (ListNodeO* node = menu_.p->pages->first; node != nullptr; node = node->next)
        say("\t%ld) %s\n", ++number, TextMenuPageTitle(static_cast<const ConfigPageO*>(node->item)));
    for (;;) {
        say("\nSelect page:\t");
        std::string line;
        if (!readLine(&line))
            return;
        if (line.empty() || !isdigit(static_cast<unsigned char>(line[0]))) {
            say("\nWhat?\n");
            continue;
        }
        long n = strtol(line.c_str(), nullptr, 10);
        if (n < 1 || n > count) {
            say("\tPlease choose a page between 1 and %ld!\n", count);
            continue;
        }
        number = 0;
        for (ListNodeO* node = menu_.p->pages->first; node != nullptr; node = node->next)
            if (++number == n)
                page_ = static_cast<ConfigPageO*>(node->item);
        return;
    }
}

/* Dialogue::editString - a new value for an editable string */
void Dialogue::editString(ConfigItemO* item) {
    if (!item->editable) {
        say("This field cannot be edited\n");
        fflush(out_);
        sleep(kReadOnlyPause);
        return;
    }
    say("Enter new value (%s):\t", item->stringValue != nullptr ? item->stringValue : "");
    std::string line;
    if (!readLine(&line))
        return;
    char* copy = StrDuplicateIntoPool(line.c_str(), MemGetDefaultPoolId());
    if (copy == nullptr)
        return;
    if (item->stringValue != nullptr)
        MemFree(&item->stringValue);
    item->stringValue = copy;
    modified_ = true;
}

/* Dialogue::chooseCombo - the choices, then a number asked for until it names one */
void Dialogue::chooseCombo(ConfigItemO* item) {
    long count = item->choices != nullptr ? item->choices->count : 0;
    if (count == 0)
        return; /* nothing could be chosen */
    long number = 0;
    for (ListNodeO* node = item->choices->first; node != nullptr; node = node->next)
        say("\t%ld) - %s\n", ++number, static_cast<const ConfigComboItemO*>(node->item)->text);
    for (;;) {
        say("\tSelect new value (1-%ld):\t", count);
        std::string line;
        if (!readLine(&line))
            return;
        if (line.empty() || !isdigit(static_cast<unsigned char>(line[0]))) {
            say("\tWhat?\n");
            continue;
        }
        long n = strtol(line.c_str(), nullptr, 10);
        if (n < 1 || n > count) {
            say("\tPlease select a number between 1 and %ld\n", count);
            continue;
        }
        item->choice = int32_t(n);
        modified_ = true;
        return;
    }
}

/* Dialogue::enterRange - a number asked for until it lies within the bounds */
void Dialogue::enterRange(ConfigItemO* item) {
    long lower = item->rangeLower, upper = item->rangeUpper;
    for (;;) {
        say("\tEnter new value (%ld -> %ld):\t", lower, upper);
        std::string line;
        if (!readLine(&line))
            return;
        if (line.empty() || !isdigit(static_cast<unsigned char>(line[0]))) {
            say("\n\tWhat?\n");
            continue;
        }
        errno = 0;
        long n = strtol(line.c_str(), nullptr, 10);
        if (errno != 0 || n < lower || n > upper) {
            say("\n\tPlease enter a value between %ld and %ld\n", lower, upper);
            continue;
        }
        item->rangeValue = int32_t(n);
        modified_ = true;
        return;
    }
}

/* Dialogue::openTab - the tab's items as a page of their own, until one was acted on */
void Dialogue::openTab(ConfigItemO* tab) {
    bool fresh = true;
    while (!done_) {
        if (fresh)
            showItems(TextMenuItemLabel(tab), tab->tabItems);
        prompt(tab->tabItems);
        std::string line;
        if (!readLine(&line))
            return;
        fresh = !help(line, tab->tabItems);
        if (!fresh || line.empty() || !isdigit(static_cast<unsigned char>(line[0])))
            continue;
        ConfigItemO* item = nthItem(tab->tabItems, strtol(line.c_str(), nullptr, 10));
        if (item == nullptr) {
            say("Value out of range!\n");
            continue;
        }
        act(item);
        return;
    }
}

/* Dialogue::act - what choosing the item does */
void Dialogue::act(ConfigItemO* item) {
    switch (item->type) {
    case CONFIG_ITEM_STRING:
        editString(item);
        break;
    case CONFIG_ITEM_COMBO:
        chooseCombo(item);
        break;
    case CONFIG_ITEM_RANGE:
        enterRange(item);
        break;
    case CONFIG_ITEM_CHECKBOX:
        item->checked = item->checked ? 0 : 1;
        modified_ = true;
        break;
    case CONFIG_ITEM_PUSHBUTTON:
        if (item->action != nullptr)
            item->action(this, item);
        break;
    case CONFIG_ITEM_TAB:
        openTab(item);
        break;
    }
}

/* Dialogue::command - one line read on a page */
void Dialogue::command(const std::string& line) {
    switch (line.empty() ? '\0' : line[0]) {
    case 'q':
        quit();
        return;
    case 's':
        save(false);
        return;
    case 'p':
        choosePage();
        return;
    default:
        break;
    }
    if (line.empty() || !isdigit(static_cast<unsigned char>(line[0])))
        return;
    ConfigItemO* item = nthItem(page_->items, strtol(line.c_str(), nullptr, 10));
    if (item == nullptr) {
        say("Value out of range!\n");
        return;
    }
    act(item);
}

/* Dialogue::Run - pages and commands until "q" is accepted or the input ends; a help text
 * stays on the screen, under the prompt given again */
void Dialogue::Run() {
    bool fresh = true;
    while (!done_) {
        if (fresh)
            showItems(TextMenuPageTitle(page_), page_->items);
        prompt(page_->items);
        std::string line;
        if (!readLine(&line))
            break;
        fresh = !help(line, page_->items);
        if (fresh)
            command(line);
    }
    fflush(out_);
}

/* ---- Push-button actions ---- */

/* Dialogue::StopServices - "Stop Services": the process manager shut down */
void Dialogue::StopServices(void* dialogue, ConfigItemO*) {
    auto* self = static_cast<Dialogue*>(dialogue);
    self->say("\tStopping Halvoren services...\n");
    self->say("\t(please allow 30 seconds before restarting)\n");
    fflush(self->out_);
    if (!ServiceStopHalvoren())
        ModuleTrace(5, 0, TRACE_ALWAYS, "The services did not stop cleanly");
    sleep(kServicePause);
    TextMenuSetServiceState(self->servicesPage(), 0, &self->actions_);
}

/* Dialogue::StartServices - "Start Services": the home's init script run with "restart" */
void Dialogue::StartServices(void* dialogue, ConfigItemO*) {
    auto* self = static_cast<Dialogue*>(dialogue);
    self->say("\tStarting Halvoren services...\n");
    fflush(self->out_);
    hv::PoolString script{PathHomeBuild("etc", "startup.sh", static_cast<const char*>(nullptr))};
    if (script.p == nullptr || ConfigRunProgram(script.p, "restart") != 0)
        ModuleTrace(6, 0, TRACE_ALWAYS, "The init script '%s' did not start the services",
                    hv::orNull(script.p));
    sleep(kServicePause);
    TextMenuSetServiceState(self->servicesPage(), 1, &self->actions_);
}

/* Dialogue::InstallPlugin - "Install Plugin": a package file read and installed */
void Dialogue::InstallPlugin(void* dialogue, ConfigItemO*) {
    auto* self = static_cast<Dialogue*>(dialogue);
    self->say("\n\tPlease enter full path of the package:\t");
    std::string path;
    if (!self->readLine(&path))
        return;
    FILE* probe = fopen(path.c_str(), "rb");
    Object<DistributionModuleExO> module;
    if (probe == nullptr) {
        self->say("\tFailed to open file.\n");
    } else {
        fclose(probe);
        if (!PlgInstallReadPackageFile(module.out(), path.c_str()) ||
            !ObjCheckType(module.p, DISTRIBUTION_MODULE_EX_MAGIC)) {
            self->say("\tFile does not contain a valid package.\n");
        } else {
            char* error = nullptr;
            int32_t restart = 0;
            if (PlgAddModule(module.p, &error, &restart)) {
                const DistributionInfoO* details = module.p->details;
                self->say("\tInstalled software successfully.\n");
                self->say("\t%s\n", details != nullptr && details->name != nullptr ? details->name : "");
                if (restart)
                    self->say("\tHalvoren services must be restarted on this machine prior to using this "
                              "software.\n");
            } else {
                self->say("\tFailed to install package:\n \t'%s'", error != nullptr ? error : "");
            }
            if (error != nullptr)
                MemFree(&error);
        }
    }
    self->pressReturn();
}

/* Dialogue::RemovePlugin - "Remove Plugin": installed software chosen and, on "yes", removed */
void Dialogue::RemovePlugin(void* dialogue, ConfigItemO*) {
    auto* self = static_cast<Dialogue*>(dialogue);
    Object<ListO> software;
    if (!PlgInstallGetSoftwareList(software.out()))
        ModuleTrace(7, 0, TRACE_ALWAYS, "Cannot read the installed software");
    long count = software.p != nullptr ? software.p->count : 0;
    self->say("\n\tInstalled Software:\n");
    long number = 0;
    for (ListNodeO* node = software.p != nullptr ? software.p->first : nullptr; node != nullptr;
         node = node->next)
        self->say("\t\t% 2ld: %s\n", ++number,
                  hv::orNull(static_cast<InstalledSoftwareExtO*>(node->item)->name));
    self->say("\n\tPlease select the Software to remove (1 to %ld):\t", count);
    std::string line;
    if (!self->readLine(&line))
        return;
    char* end = nullptr;
    long n =
        line.empty() || !isdigit(static_cast<unsigned char>(line[0])) ? 0 : strtol(line.c_str(), &end, 10);
    ListNodeO* chosen = nullptr;
    number = 0;
    for (ListNodeO* node = software.p != nullptr ? software.p->first : nullptr; node != nullptr;
         node = node->next)
        if (++number == n)
            chosen = node;
    if (chosen == nullptr) {
        self->say("Input not understood.\n");
    } else {
        self->say("\tYou have selected '%s' for deletion.\n",
                  hv::orNull(static_cast<InstalledSoftwareExtO*>(chosen->item)->name));
        self->say("\tPlease enter 'yes' to proceed, or anything else to cancel:\t");
        if (!self->readLine(&line))
            return;
        if (line != "yes")
            self->say("\tOperation Cancelled.\n");
        else if (PlgInstallRemovePlugin(chosen))
            self->say("\tUninstalled software successfully.\n");
        else
            self->say("\tFailed to uninstall software.\n");
    }
    self->pressReturn();
}

} // namespace

/* TextSetupRun - the menu built and the dialogue run */
extern "C" int32_t TextSetupRun(FILE* in, FILE* out) {
    Dialogue dialogue(in, out);
    if (!dialogue.Build()) {
        ModuleTrace(8, 0, TRACE_ALWAYS, "Cannot build the menu");
        return 0;
    }
    dialogue.Run();
    return 1;
}
