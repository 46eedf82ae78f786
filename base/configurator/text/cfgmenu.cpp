/*
 * NAME
 *      cfgmenu - the configurator's menu records, built and saved
 *
 * DESCRIPTION
 *      The menu owns its pages, a page its items, a tab item its own items and a combo item
 *      its choices; every string is a private pool copy. An option item remembers the file,
 *      category and title of its stanza, so that a save loads that stanza afresh and changes
 *      only its "Value": keys the configurator does not show, and other stanzas, are never
 *      touched, and a file edited by hand meanwhile keeps the edits.
 *
 *      Option keys read (one stanza per option):
 *
 *      KEY        USE
 *      Type       COMBO, RANGE, STRING, CHECKBOX, PUSHBUTTON (any case; else STRING)
 *      Label      the label; "Label Id" its catalogue number
 *      Help       the help text; "Help Id" its catalogue number
 *      Value      the value (the first value of the key)
 *      Range      RANGE: lower and upper bound; COMBO: the choices
 *      Tab Name   the sub-page the option is shown on
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cfgmenu.h"

#include "core/cfgpage.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/service.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("TEXTMENU")

namespace {

using hv::PoolString;
using Stanza = hv::ScopedStanza;
template <typename T> using Object = hv::ScopedObject<T>;

const char kValue[] = "Value";
const char kUnknown[] = "UNKNOWN";

/* Catalogue numbers of the Services page's changing texts. */
constexpr int32_t kStartServicesId = 353;
constexpr int32_t kStoppedId = 354;
constexpr int32_t kStopServicesId = 355;
constexpr int32_t kStartedId = 356;

char* poolCopy(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

/* replaceString - puts a copy of text in place of the string held */
bool replaceString(char** field, const char* text) {
    char* copy = poolCopy(text);
    if (copy == nullptr)
        return false;
    if (*field != nullptr)
        MemFree(field);
    *field = copy;
    return true;
}

/* catalogue - the catalogue text of the number, else the default */
const char* catalogue(const char* dflt, int32_t id) {
    const char* shown = LocaleGetStaticString(dflt != nullptr ? dflt : "", id);
    return shown != nullptr ? shown : (dflt != nullptr ? dflt : "");
}

bool newItem(ConfigItemO** out, int32_t type, const char* label) {
    Object<ConfigItemO> item;
    if (!ObjCreate(item.out(), ConfigItemO, CONFIG_ITEM_MAGIC, CONFIG_ITEM_FORMAT, MemGetDefaultPoolId()))
        return false;
    item.p->type = type;
    item.p->rangeUpper = CONFIG_RANGE_UPPER_DEFAULT;
    item.p->label = poolCopy(label);
    if (item.p->label == nullptr)
        return false;
    *out = item.take();
    return true;
}

bool newPage(ConfigPageO** out, const char* title, int32_t titleId, bool declared) {
    Object<ConfigPageO> page;
    if (!ObjCreate(page.out(), ConfigPageO, CONFIG_PAGE_MAGIC, CONFIG_PAGE_FORMAT, MemGetDefaultPoolId()))
        return false;
    page.p->title = poolCopy(title);
    page.p->titleId = titleId;
    page.p->declared = declared ? 1 : 0;
    page.p->items = ListNewFromPool(CONFIG_ITEM_MAGIC, MemGetDefaultPoolId());
    if (page.p->title == nullptr || page.p->items == nullptr)
        return false;
    *out = page.take();
    return true;
}

/* addItem - hands the item to the list (released when the list takes it not) */
bool addItem(ListO* list, ConfigItemO** item) {
    if (ListPushLastItem(list, item))
        return true;
    ObjRelease(item);
    return false;
}

bool addPage(ConfigMenuO* menu, ConfigPageO** page) {
    if (ListPushLastItem(menu->pages, page))
        return true;
    ObjRelease(page);
    return false;
}

/* readOnly - a string item that shows a fact */
bool addReadOnly(ListO* items, const char* label, const char* value) {
    ConfigItemO* item = nullptr;
    if (!newItem(&item, CONFIG_ITEM_STRING, label))
        return false;
    item->stringValue = poolCopy(value);
    item->editable = 0;
    return item->stringValue != nullptr && addItem(items, &item);
}

bool addButton(ListO* items, const char* label, TextMenuActionT action) {
    ConfigItemO* item = nullptr;
    if (!newItem(&item, CONFIG_ITEM_PUSHBUTTON, label))
        return false;
    item->action = action;
    return addItem(items, &item);
}

/* joined - the strings of a list, or the addresses of a list of integers, joined by ", " */
std::string joined(ListO* list, bool addresses) {
    std::string text;
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        std::string one;
        if (addresses) {
            char dotted[16];
            uint32_t value = static_cast<uint32_t>(ObjGetInteger(node->item));
            snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", (value >> 24) & 255, (value >> 16) & 255,
                     (value >> 8) & 255, value & 255);
            one = dotted;
        } else if (const char* name = ObjGetString(node->item)) {
            one = name;
        }
        if (one.empty())
            continue;
        text += (text.empty() ? "" : ", ") + one;
    }
    return text;
}

bool addMachinePage(ConfigMenuO* menu) {
    ConfigPageO* page = nullptr;
    if (!newPage(&page, "Machine", 0, false))
        return false;
    PoolString name, version, system;
    Object<HostDetailsO> host;
    CfgGetHalvorenName(name.out());
    CfgGetHostDetails(host.out());
    CfgGetHalvorenVersion(version.out());
    CfgGetSystemVersion(system.out());
    std::string names = host.p != nullptr ? joined(host.p->aliases, false) : "";
    std::string addresses = host.p != nullptr ? joined(host.p->addresses, true) : "";
    bool ok =
        addReadOnly(page->items, "Halvoren Machine Name", name.p != nullptr ? name.p : kUnknown) &&
        addReadOnly(page->items, "Network Name(s)      ", names.empty() ? kUnknown : names.c_str()) &&
        addReadOnly(page->items, "IP Address(es)       ", addresses.empty() ? kUnknown : addresses.c_str()) &&
        addReadOnly(page->items, "Halvoren Version     ", version.p != nullptr ? version.p : kUnknown) &&
        addReadOnly(page->items, "OS Version           ", system.p != nullptr ? system.p : kUnknown);
    if (!ok) {
        ObjRelease(&page);
        return false;
    }
    return addPage(menu, &page);
}

bool addServicesPage(ConfigMenuO* menu, const TextMenuActionsT* actions) {
    ConfigPageO* page = nullptr;
    if (!newPage(&page, "Services", 0, false))
        return false;
    bool running = ServiceIsHalvorenRunning() != 0;
    if (!addReadOnly(page->items, "Halvoren Services", running ? "Running" : "Stopped") ||
        !addButton(page->items, running ? "Stop Services" : "Start Services", nullptr) ||
        !TextMenuSetServiceState(page, -1, actions)) {
        ObjRelease(&page);
        return false;
    }
    return addPage(menu, &page);
}

bool addPluginsPage(ConfigMenuO* menu, const TextMenuActionsT* actions) {
    ConfigPageO* page = nullptr;
    if (!newPage(&page, "Plugins", 0, false))
        return false;
    if (!addButton(page->items, "Install Plugin", actions != nullptr ? actions->installPlugin : nullptr) ||
        !addButton(page->items, "Remove Plugin", actions != nullptr ? actions->removePlugin : nullptr)) {
        ObjRelease(&page);
        return false;
    }
    return addPage(menu, &page);
}

/* typeOf - the item type a "Type" names; missing or unknown is a string */
int32_t typeOf(const char* type) {
    static const struct {
        const char* name;
        int32_t type;
    } kTypes[] = {{"COMBO", CONFIG_ITEM_COMBO},
                  {"RANGE", CONFIG_ITEM_RANGE},
                  {"STRING", CONFIG_ITEM_STRING},
                  {"CHECKBOX", CONFIG_ITEM_CHECKBOX},
                  {"PUSHBUTTON", CONFIG_ITEM_PUSHBUTTON}};
    for (const auto& known : kTypes)
        if (type != nullptr && strcasecmp(type, known.name) == 0)
            return known.type;
    return CONFIG_ITEM_STRING;
}

/* fillCombo - the choices of "Range" and the one equal to the value (any case) */
bool fillCombo(ConfigItemO* item, const StnzT* stanza) {
    item->choices = ListNewFromPool(CONFIG_COMBO_ITEM_MAGIC, MemGetDefaultPoolId());
    if (item->choices == nullptr)
        return false;
    Object<ListO> range;
    StnzGetValueList(stanza, "Range", range.out());
    int32_t number = 0;
    for (ListNodeO* node = range.p != nullptr ? range.p->first : nullptr; node != nullptr;
         node = node->next) {
        const char* text = ObjGetString(node->item);
        Object<ConfigComboItemO> choice;
        if (!ObjCreate(choice.out(), ConfigComboItemO, CONFIG_COMBO_ITEM_MAGIC, CONFIG_COMBO_ITEM_FORMAT,
                       MemGetDefaultPoolId()) ||
            (choice.p->text = poolCopy(text)) == nullptr || !ListPushLastItem(item->choices, &choice.p))
            return false;
        number++;
        if (item->choice == 0 && item->stringValue != nullptr && text != nullptr &&
            strcasecmp(text, item->stringValue) == 0)
            item->choice = number;
    }
    return true;
}

/* fillRange - the value as a number and the bounds from "Range" */
void fillRange(ConfigItemO* item, const StnzT* stanza) {
    StnzGetInteger(stanza, kValue, 0, &item->rangeValue);
    item->rangeLower = 0;
    item->rangeUpper = CONFIG_RANGE_UPPER_DEFAULT;
    StnzKeyT* range = nullptr;
    if (!StnzGetKey(&range, stanza, "Range") || range == nullptr)
        return;
    int32_t number = 0;
    if (StnzKeyValueCount(range) >= 1 && StrToInteger(StnzKeyValue(range, 1), &number))
        item->rangeLower = number;
    if (StnzKeyValueCount(range) >= 2 && StrToInteger(StnzKeyValue(range, 2), &number))
        item->rangeUpper = number;
}

/* optionItem - the item of one option stanza; false with *out null for a push button */
bool optionItem(ConfigItemO** out, const char* file, const StnzT* stanza) {
    *out = nullptr;
    PoolString type, label, help, value;
    StnzGetString(stanza, "Type", nullptr, type.out());
    int32_t kind = typeOf(type.p);
    if (kind == CONFIG_ITEM_PUSHBUTTON)
        return true;
    StnzGetString(stanza, "Label", stanza->title, label.out());
    StnzGetString(stanza, "Help", "", help.out());
    StnzGetString(stanza, kValue, "", value.out());
    Object<ConfigItemO> item;
    if (!newItem(item.out(), kind, label.p != nullptr ? label.p : stanza->title))
        return false;
    ConfigItemO* it = item.p;
    StnzGetInteger(stanza, "Label Id", 0, &it->labelId);
    StnzGetInteger(stanza, "Help Id", 0, &it->helpId);
    it->file = poolCopy(file);
    it->category = stanza->category != nullptr ? poolCopy(stanza->category) : nullptr;
    it->title = poolCopy(stanza->title);
    it->help = poolCopy(help.p);
    it->stringValue = poolCopy(value.p);
    if (it->file == nullptr || it->title == nullptr || it->help == nullptr || it->stringValue == nullptr)
        return false;
    switch (kind) {
    case CONFIG_ITEM_STRING:
        it->editable = 1;
        break;
    case CONFIG_ITEM_COMBO:
        if (!fillCombo(it, stanza))
            return false;
        break;
    case CONFIG_ITEM_RANGE:
        fillRange(it, stanza);
        break;
    case CONFIG_ITEM_CHECKBOX:
        StnzGetBoolean(stanza, kValue, 0, &it->checked);
        break;
    }
    *out = item.take();
    return true;
}

/* tabOf - the tab item of the name on the page, made at the end when first used */
ConfigItemO* tabOf(ConfigPageO* page, const char* name) {
    for (ListNodeO* node = page->items->first; node != nullptr; node = node->next) {
        auto* item = static_cast<ConfigItemO*>(node->item);
        if (item->type == CONFIG_ITEM_TAB && strcmp(item->label, name) == 0)
            return item;
    }
    ConfigItemO* tab = nullptr;
    if (!newItem(&tab, CONFIG_ITEM_TAB, name))
        return nullptr;
    tab->tabItems = ListNewFromPool(CONFIG_ITEM_MAGIC, MemGetDefaultPoolId());
    if (tab->tabItems == nullptr) {
        ObjRelease(&tab);
        return nullptr;
    }
    ConfigItemO* placed = tab;
    return addItem(page->items, &tab) ? placed : nullptr;
}

/* addFileOptions - one item per option stanza of the file, in file order */
void addFileOptions(ConfigPageO* page, const char* file) {
    PoolString path{PathHomeBuild("config", file, nullptr)};
    Object<ListO> stanzas;
    if (path.p == nullptr || !StnzLoadStanzaListFromFile(stanzas.out(), path.p) || stanzas.p == nullptr) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Cannot read the options of '%s'", hv::orNull(path.p));
        return;
    }
    Object<ListO> options;
    options.p = ListNewFromPool(0, MemGetDefaultPoolId());
    if (options.p == nullptr || !StnzOptionGetAll(options.p, stanzas.p))
        return;
    for (ListNodeO* node = options.p->first; node != nullptr; node = node->next) {
        const StnzT* stanza = static_cast<ObjStanzaO*>(node->item)->stanza;
        ConfigItemO* item = nullptr;
        if (!optionItem(&item, path.p, stanza)) {
            ModuleTrace(2, 0, TRACE_ALWAYS, "Cannot make the item of option '%s'", hv::orNull(stanza->title));
            ObjRelease(&item);
            continue;
        }
        if (item == nullptr)
            continue;
        PoolString tabName;
        StnzGetString(stanza, "Tab Name", nullptr, tabName.out());
        ListO* into = page->items;
        if (tabName.p != nullptr && tabName.p[0] != '\0') {
            ConfigItemO* tab = tabOf(page, tabName.p);
            if (tab == nullptr) {
                ObjRelease(&item);
                continue;
            }
            into = tab->tabItems;
        }
        addItem(into, &item);
    }
    ModuleTrace(3, 0, TRACE_VERBOSE, "Options of '%s' read", path.p);
}

/* valueIsCurrent - whether the stanza's "Value" already says what the item holds */
bool valueIsCurrent(const StnzT* stanza, const ConfigItemO* item) {
    StnzKeyT* key = nullptr;
    if (!StnzGetKey(&key, stanza, kValue) || key == nullptr)
        return false;
    const char* first = StnzKeyValueCount(key) >= 1 ? StnzKeyValue(key, 1) : nullptr;
    switch (item->type) {
    case CONFIG_ITEM_COMBO:
        if (item->choice == 0)
            return true;
        return first != nullptr && strcmp(first, TextMenuComboText(item)) == 0;
    case CONFIG_ITEM_RANGE: {
        int32_t number = 0;
        return first != nullptr && StrToInteger(first, &number) && number == item->rangeValue;
    }
    case CONFIG_ITEM_CHECKBOX: {
        int32_t checked = 0;
        StnzGetBoolean(stanza, kValue, 0, &checked);
        return (checked != 0) == (item->checked != 0);
    }
    default:
        return strcmp(first != nullptr ? first : "", item->stringValue != nullptr ? item->stringValue : "") ==
               0;
    }
}

/* newValueKey - a "Value" key holding the item's value */
bool newValueKey(StnzKeyT** out, const ConfigItemO* item) {
    switch (item->type) {
    case CONFIG_ITEM_COMBO:
        return StnzCreateKeyFromString(out, kValue, TextMenuComboText(item)) != 0;
    case CONFIG_ITEM_RANGE:
        return StnzCreateKeyFromInteger(out, kValue, item->rangeValue) != 0;
    case CONFIG_ITEM_CHECKBOX:
        return StnzCreateKeyFromBoolean(out, kValue, item->checked) != 0;
    default:
        return StnzCreateKeyFromString(out, kValue, item->stringValue != nullptr ? item->stringValue : "") !=
               0;
    }
}

/* setValue - the stanza's first "Value" key replaced where it stands by the item's */
bool setValue(StnzT* stanza, const ConfigItemO* item) {
    for (int32_t k = 0; k < stanza->keyCount; k++) {
        if (strcasecmp(stanza->keys[k]->keyword, kValue) != 0)
            continue;
        StnzKeyT* key = nullptr;
        if (!newValueKey(&key, item))
            return false;
        StnzReleaseKey(&stanza->keys[k]);
        stanza->keys[k] = key;
        return true;
    }
    return false;
}

/* saveItem - the item's value into its stanza, found, changed and written back in its place
 * under one exclusive lock of the file; false stops the save */
bool saveItem(const ConfigItemO* item, TextMenuProgressT progress, void* cookie) {
    hv::ScopedStanzaFile cursor;
    Stanza stanza;
    if (!StnzOpenFile(&cursor.p, item->file, STNZ_FILE_MODE_UPDATE) ||
        !StnzFindStanza(cursor.p, item->category, item->title) ||
        !StnzLoadCurrentStanza(&stanza.p, cursor.p) || stanza.p == nullptr) {
        ModuleTrace(4, 0, TRACE_ALWAYS, "Cannot load option '%s' of '%s'", item->title, item->file);
        return false;
    }
    char mark = '.';
    if (!valueIsCurrent(stanza.p, item) && !setValue(stanza.p, item)) {
        ModuleTrace(5, 0, TRACE_ALWAYS, "Cannot make the value of option '%s'", item->title);
        mark = '*';
    }
    if (!StnzFileReplaceStanzaInPlace(cursor.p, stanza.p) || !StnzCloseFile(&cursor.p)) {
        ModuleTrace(6, 0, TRACE_ALWAYS, "Cannot write option '%s' into '%s'", item->title, item->file);
        return false;
    }
    if (progress != nullptr)
        progress(cookie, mark);
    return true;
}

bool saveItems(ListO* items, TextMenuProgressT progress, void* cookie) {
    for (ListNodeO* node = items != nullptr ? items->first : nullptr; node != nullptr; node = node->next) {
        const auto* item = static_cast<const ConfigItemO*>(node->item);
        if (item->type == CONFIG_ITEM_TAB) {
            if (!saveItems(item->tabItems, progress, cookie))
                return false;
        } else if (item->type != CONFIG_ITEM_PUSHBUTTON && !saveItem(item, progress, cookie)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" {

/* TextMenuCreate - the menu without pages */
int32_t TextMenuCreate(ConfigMenuO** out) {
    if (out == nullptr)
        return 0;
    Object<ConfigMenuO> menu;
    if (!ObjCreate(menu.out(), ConfigMenuO, CONFIG_MENU_MAGIC, CONFIG_MENU_FORMAT, MemGetDefaultPoolId()))
        return 0;
    menu.p->title = poolCopy("Halvoren Configurator");
    menu.p->pages = ListNewFromPool(CONFIG_PAGE_MAGIC, MemGetDefaultPoolId());
    if (menu.p->title == nullptr || menu.p->pages == nullptr)
        return 0;
    *out = menu.take();
    return 1;
}

/* TextMenuAddOptionPages - one page per configuration page, with the options of its files */
int32_t TextMenuAddOptionPages(ConfigMenuO* menu) {
    if (menu == nullptr)
        return 0;
    Object<ListO> pages;
    if (!CfgGetPages(pages.out()) || pages.p == nullptr)
        return 0;
    for (ListNodeO* node = pages.p->first; node != nullptr; node = node->next) {
        const auto* declared = static_cast<const CfgPageO*>(node->item);
        ConfigPageO* page = nullptr;
        if (!newPage(&page, declared->pageName, declared->pageNameId, true))
            return 0;
        for (ListNodeO* file = declared->files != nullptr ? declared->files->first : nullptr; file != nullptr;
             file = file->next)
            if (const char* name = ObjGetString(file->item))
                addFileOptions(page, name);
        if (!addPage(menu, &page))
            return 0;
    }
    return 1;
}

/* TextMenuBuild - the whole menu */
int32_t TextMenuBuild(ConfigMenuO** out, const TextMenuActionsT* actions) {
    Object<ConfigMenuO> menu;
    if (out == nullptr || !TextMenuCreate(menu.out()) || !addMachinePage(menu.p) ||
        !addServicesPage(menu.p, actions) || !addPluginsPage(menu.p, actions) ||
        !TextMenuAddOptionPages(menu.p))
        return 0;
    ModuleTrace(7, 0, TRACE_NORMAL, "Menu of %ld pages built", long(menu.p->pages->count));
    *out = menu.take();
    return 1;
}

/* TextMenuSetServiceState - state and button after a stop (0) or a start (1); -1 only sets
 * the button's action for the state it shows */
int32_t TextMenuSetServiceState(ConfigPageO* page, int32_t running, const TextMenuActionsT* actions) {
    if (page == nullptr || page->items == nullptr || page->items->count < 2)
        return 0;
    auto* state = static_cast<ConfigItemO*>(page->items->first->item);
    auto* button = static_cast<ConfigItemO*>(page->items->first->next->item);
    if (running == 1) {
        if (!replaceString(&state->stringValue, catalogue("Started", kStartedId)) ||
            !replaceString(&button->label, catalogue("Stop Services", kStopServicesId)))
            return 0;
    } else if (running == 0) {
        if (!replaceString(&state->stringValue, catalogue("Stopped", kStoppedId)) ||
            !replaceString(&button->label, catalogue("Start Services", kStartServicesId)))
            return 0;
    }
    bool stops = strcmp(state->stringValue, "Stopped") != 0 &&
                 strcmp(state->stringValue, catalogue("Stopped", kStoppedId)) != 0;
    button->action = actions == nullptr ? nullptr : stops ? actions->stopServices : actions->startServices;
    return 1;
}

/* TextMenuSave - every option's value into its file */
int32_t TextMenuSave(ConfigMenuO* menu, TextMenuProgressT progress, void* cookie) {
    if (menu == nullptr)
        return 0;
    for (ListNodeO* node = menu->pages->first; node != nullptr; node = node->next) {
        const auto* page = static_cast<const ConfigPageO*>(node->item);
        if (page->declared && !saveItems(page->items, progress, cookie))
            return 0;
    }
    ModuleTrace(8, 0, TRACE_NORMAL, "Options written");
    return 1;
}

const char* TextMenuItemLabel(const ConfigItemO* item) {
    return item == nullptr ? "" : catalogue(item->label, item->labelId);
}

const char* TextMenuItemHelp(const ConfigItemO* item) {
    return item == nullptr ? "" : catalogue(item->help, item->helpId);
}

const char* TextMenuPageTitle(const ConfigPageO* page) {
    return page == nullptr ? "" : catalogue(page->title, page->titleId);
}

const char* TextMenuComboText(const ConfigItemO* item) {
    if (item == nullptr)
        return "";
    int32_t number = 0;
    for (ListNodeO* node = item->choices != nullptr ? item->choices->first : nullptr; node != nullptr;
         node = node->next)
        if (++number == item->choice)
            return static_cast<const ConfigComboItemO*>(node->item)->text;
    return item->stringValue != nullptr ? item->stringValue : "";
}

} // extern "C"
