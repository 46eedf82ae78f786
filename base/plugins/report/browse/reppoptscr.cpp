/*
 * NAME
 *      reppoptscr - the output options screens of the browse session and their reading back
 *
 * DESCRIPTION
 *      The items of each screen and the parameters behind them are one table, so that the
 *      screen that is built and the values that are read back can never disagree. Labels
 *      carry two catalogue ids: the CSV screen has its own texts.
 *
 *      TAG  PARAMETER (CSV)                              ITEM        SCREENS
 *      18   autocolumnheaders                            selection   all
 *      22   disablerecordoutput                          selection   text, HTML
 *      35   variablewidthoutput                          selection   text
 *      23   outputtotalrecord                            selection   text, HTML
 *      24   outputaveragerecord                          selection   text, HTML
 *      19   textheaderrowpre (csvheaderrowpre)           edit box    all
 *      20   textheaderrowpost (csvheaderrowpost)         edit box    all
 *      25   textheaderfieldpre (csvheaderfieldpre)       edit box    HTML, CSV
 *      26   textheaderfieldpost (csvheaderfieldpost)     edit box    HTML, CSV
 *      21   emptyreporttext                              edit box    all
 *      27-34 sum and average row and field texts         edit box    text, HTML
 */
#include "reppoptscr.h"

#include <string>
#include <vector>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgrepp.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "reports/repparams.h"

HV_TRACE_MODULE("REPPBRWS")

namespace {

enum Shows : unsigned { kText = 1, kHtml = 2, kCsv = 4, kAll = 7 };

struct OptionItem {
    int32_t tag;
    const char* param;    /* plain text and HTML */
    const char* csvParam; /* comma separated values, or null when the CSV screen lacks it */
    bool box;             /* a selection item, else a label and edit box pair */
    const char* label;
    int32_t csvId; /* catalogue id of the label on the CSV screen */
    int32_t id;    /* on the plain text and HTML screens */
    unsigned shows;
};

/* In screen order: the selection items, then the advanced pairs. */
const OptionItem kItems[] = {
    {18, "autocolumnheaders", "autocolumnheaders", true, "Automatically generate column headers", 2754, 2762,
     kAll},
    {22, "disablerecordoutput", nullptr, true, "Disable main record output", 0, 2763, kText | kHtml},
    {35, "variablewidthoutput", nullptr, true, "Variable width output", 0, 2764, kText},
    {23, "outputtotalrecord", nullptr, true, "Output total record", 0, 2765, kText | kHtml},
    {24, "outputaveragerecord", nullptr, true, "Output average record", 0, 2766, kText | kHtml},
    {19, "textheaderrowpre", "csvheaderrowpre", false, "Auto-column row pre text", 2756, 2768, kAll},
    {20, "textheaderrowpost", "csvheaderrowpost", false, "Auto-column row post text", 2757, 2769, kAll},
    {25, "textheaderfieldpre", "csvheaderfieldpre", false, "Auto-column field pre text", 2758, 2770,
     kHtml | kCsv},
    {26, "textheaderfieldpost", "csvheaderfieldpost", false, "Auto-column field post text", 2759, 2771,
     kHtml | kCsv},
    {21, "emptyreporttext", "emptyreporttext", false, "Empty report text", 2760, 2772, kAll},
    {27, "sumrowpre", nullptr, false, "Total row pre text", 0, 2773, kText | kHtml},
    {28, "sumrowpost", nullptr, false, "Total row post text", 0, 2774, kText | kHtml},
    {29, "sumfieldpre", nullptr, false, "Total field pre text", 0, 2775, kText | kHtml},
    {30, "sumfieldpost", nullptr, false, "Total field post text", 0, 2776, kText | kHtml},
    {31, "averagerowpre", nullptr, false, "Average row pre text", 0, 2777, kText | kHtml},
    {32, "averagerowpost", nullptr, false, "Average row post text", 0, 2778, kText | kHtml},
    {33, "averagefieldpre", nullptr, false, "Average field pre text", 0, 2779, kText | kHtml},
    {34, "averagefieldpost", nullptr, false, "Average field post text", 0, 2780, kText | kHtml},
};

/* The order in which each screen's values are read back. */
const int32_t kTextReadOrder[] = {18, 19, 20, 21, 22, 23, 24, 27, 28, 29, 30, 31, 32, 33, 34, 35};
const int32_t kHtmlReadOrder[] = {18, 19, 20, 25, 26, 21, 22, 23, 24, 27, 28, 29, 30, 31, 32, 33, 34};
const int32_t kCsvReadOrder[] = {18, 19, 20, 25, 26, 21};

unsigned showsFor(int32_t id) {
    return id == 0 ? kText : id == 1 ? kHtml : kCsv;
}

const char* paramOf(const OptionItem& item, int32_t id) {
    return id == 2 ? item.csvParam : item.param;
}

const OptionItem* itemByTag(int32_t tag) {
    for (const OptionItem& item : kItems)
        if (item.tag == tag)
            return &item;
    return nullptr;
}

const char* label(const OptionItem& item, int32_t id) {
    return LocaleGetStaticString(item.label, id == 2 ? item.csvId : item.id);
}

/* tagged - the item just made gets its user tag */
bool tagged(PlgScreenO* screen, int32_t id, int32_t tag) {
    return tag == 0 || PlgAddUserTag(screen, id, tag) == 1;
}

/* Found instances, each one reference of its own. */
struct Values {
    std::vector<RepParamInstanceO*> list;
    ~Values() {
        for (RepParamInstanceO*& value : list)
            ObjRelease(&value);
    }
};

/* findValues - the instances of the screen's parameters, in table order, or false */
bool findValues(Values& values, ListO* instances, int32_t id) {
    for (const OptionItem& item : kItems) {
        if ((item.shows & showsFor(id)) == 0)
            continue;
        RepParamInstanceO* found = nullptr;
        if (RepFindParamInstanceInList(&found, instances, paramOf(item, id)) != 1 || found == nullptr)
            return false;
        values.list.push_back(found);
    }
    return true;
}

bool boolValue(RepParamInstanceO* instance) {
    auto* value = static_cast<ObjBooleanO*>(instance->value);
    return ObjCheckType(value, OBJ_BOOLEAN_MAGIC) && value->value != 0;
}

const char* textValue(RepParamInstanceO* instance) {
    auto* value = static_cast<ObjStringO*>(instance->value);
    return ObjCheckType(value, OBJ_STRING_MAGIC) ? value->text : nullptr;
}

/* buildScreen - the screen of one output type from the values found */
bool buildScreen(PlgScreenO* screen, int32_t id, const Values& values) {
    int32_t titleId = id == 2 ? 2753 : 2761;
    int32_t advancedId = id == 2 ? 2755 : 2767;
    if (PlgSetScreenTitle(screen, LocaleGetStaticString("Output options", titleId)) != 1)
        return false;
    RepPSetOptionsScreenKind(screen, id == 0   ? REPP_OPTS_SCREEN_TEXT
                                     : id == 1 ? REPP_OPTS_SCREEN_HTML
                                               : REPP_OPTS_SCREEN_CSV);
    int32_t rowCol = -1;
    if (PlgCreateRowColMgr(screen, &rowCol, 0, 2, 0) != 1)
        return false;
    std::vector<int32_t> advanced;
    size_t next = 0;
    bool boxesDone = false;
    int32_t advancedBox = -1;
    auto addAdvancedBox = [&]() {
        int32_t filler = -1;
        boxesDone = true;
        return PlgCreateSelectionItem(screen, &advancedBox, rowCol,
                                      LocaleGetStaticString("Advanced Options", advancedId), 0) == 1 &&
               PlgCreateLabel(screen, &filler, rowCol, "") == 1;
    };
    for (const OptionItem& item : kItems) {
        if ((item.shows & showsFor(id)) == 0)
            continue;
        RepParamInstanceO* value = values.list[next++];
        if (item.box) {
            int32_t box = -1, filler = -1;
            if (PlgCreateSelectionItem(screen, &box, rowCol, label(item, id), boolValue(value) ? 1 : 0) !=
                    1 ||
                !tagged(screen, box, item.tag) || PlgCreateLabel(screen, &filler, rowCol, "") != 1)
                return false;
            continue;
        }
        if (!boxesDone && !addAdvancedBox())
            return false;
        int32_t text = -1, edit = -1;
        if (PlgCreateLabel(screen, &text, rowCol, label(item, id)) != 1 ||
            PlgCreateEditBox(screen, &edit, rowCol, 10000, 30, 1, textValue(value)) != 1 ||
            !tagged(screen, edit, item.tag))
            return false;
        advanced.push_back(text);
        advanced.push_back(edit);
    }
    if (!boxesDone && !addAdvancedBox())
        return false;
    for (int32_t item : advanced)
        if (PlgHideScreenItem(screen, item) != 1 || PlgAddAction(screen, advancedBox, item, 1) != 1)
            return false;
    return true;
}

} // namespace

extern "C" {

/* RepPSetOptionsScreenKind - marks the screen as an options screen of the kind */
void RepPSetOptionsScreenKind(PlgScreenO* screen, int32_t kind) {
    hv::ScopedObject<ReppOptsScreenDataO> data;
    if (ObjCreate(data.out(), ReppOptsScreenDataO, REPP_OPTS_SCREEN_DATA_MAGIC, REPP_OPTS_SCREEN_DATA_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return;
    data.p->kind = kind;
    PlgSetUserData(screen, data.p);
}

/* RepPGetOptionsScreenKind - the kind of an options screen, or -1 */
int32_t RepPGetOptionsScreenKind(PlgScreenO* screen) {
    auto* data = ObjCheckType(screen, PLG_SCREEN_MAGIC)
                     ? static_cast<ReppOptsScreenDataO*>(PlgGetUserData(screen))
                     : nullptr;
    if (!ObjCheckType(data, REPP_OPTS_SCREEN_DATA_MAGIC)) {
        ModuleTrace(100, 0, TRACE_NORMAL, "No opts screen data found on alledged options screen");
        return -1;
    }
    return data->kind;
}

/* RepPMakeOutputOptionsScreens - a new list holding the options screen of the output type */
void RepPMakeOutputOptionsScreens(ListO** screens, ListO* instances, RepOutputTypeInfoO* info) {
    *screens = ListNewFromPool(PLG_SCREEN_MAGIC, MemGetDefaultPoolId());
    int32_t id = ObjCheckType(info, REP_OUTPUT_TYPE_INFO_MAGIC) ? info->id : -1;
    if (id < 0 || id > 2) {
        ModuleTrace(101, 0, TRACE_ALWAYS, "Error: Unrecognised output type");
        return;
    }
    Values values;
    if (!findValues(values, instances, id)) {
        if (id == 2)
            ModuleTrace(102, 0, TRACE_ALWAYS, "Failed to get all parameter values for CSV options");
        else
            ModuleTrace(103, 0, TRACE_ALWAYS, "Failed to get all auto column header parameter values");
        return;
    }
    hv::ScopedObject<PlgScreenO> screen;
    if (PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY) != 1 || !buildScreen(screen.p, id, values)) {
        ModuleTrace(104, 0, TRACE_ALWAYS, "Failed to build output options screen");
        return;
    }
    ListAddLastItem(*screens, screen.p);
}

/* RepPParamFromScreen - appends the screen's value of the parameter to the list */
int32_t RepPParamFromScreen(ListO* instances, PlgScreenO* screen, int32_t tag, RepOutputTypeInfoO* info,
                            const char* name) {
    hv::ScopedObject<RepParamO> param; /* a find gives a reference of its own */
    if (RepFindParamInList(param.out(), info->options, name) != 1 || param.p == nullptr) {
        ModuleTrace(110, 0, TRACE_ALWAYS, "Failed to find info on param '%s' for output type '%s'", name,
                    hv::orNull(info->displayName));
        return 0;
    }
    hv::ScopedObject<void> value;
    if (param.p->type == 1) {
        char* text = nullptr;
        if (PlgGetStringFromScreen(&text, screen, tag) == 1) {
            value.p = ObjStringNew(text != nullptr ? text : "");
            MemFree(&text);
        }
    } else if (param.p->type == 2) {
        int32_t flag = 0;
        if (PlgGetBooleanFromScreen(&flag, screen, tag) == 1)
            value.p = ObjBooleanNew(flag != 0 ? 1 : 0);
    } else {
        ModuleTrace(111, 0, TRACE_ALWAYS, "Bad/unimplemented data type %ld for param '%s'",
                    long(param.p->type), name);
    }
    if (value.p == nullptr) {
        ModuleTrace(112, 0, TRACE_ALWAYS, "Failed to get value of param '%s' from screen", name);
        return 0;
    }
    hv::ScopedObject<RepParamInstanceO> instance;
    if (RepParamInstanceCreate(instance.out(), param.p, value.p) != 1 || instance.p == nullptr) {
        ModuleTrace(113, 0, TRACE_ALWAYS, "Failed to create instance of param '%s'", name);
        return 0;
    }
    ListAddLastItem(instances, instance.p);
    ModuleTrace(114, 0, TRACE_VERBOSE, "Created instance of param '%s' from screen", name);
    return 1;
}

/* RepPParamsFromOutputOptionsScreens - the output options read back from the first screen */
int32_t RepPParamsFromOutputOptionsScreens(ListO** instances, ListO* screens, int32_t typeId) {
    hv::ScopedObject<RepOutputTypeInfoO> info;
    if (RepOutputTypeInfoFromID(info.out(), typeId) != 1 || info.p == nullptr) {
        ModuleTrace(120, 0, TRACE_ALWAYS, "Cannot find info for output type id %ld", long(typeId));
        return 0;
    }
    auto* screen = ObjCheckType(screens, LIST_MAGIC) && screens->first != nullptr
                       ? static_cast<PlgScreenO*>(screens->first->item)
                       : nullptr;
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC) || RepPGetOptionsScreenKind(screen) != typeId) {
        if (typeId == 0)
            ModuleTrace(121, 0, TRACE_ALWAYS, "Cannot find plain text options screen");
        else if (typeId == 1)
            ModuleTrace(122, 0, TRACE_ALWAYS, "Cannot find html text options screen");
        else
            ModuleTrace(123, 0, TRACE_ALWAYS, "Cannot find CSV options screen");
        return 0;
    }
    const int32_t* order = typeId == 0 ? kTextReadOrder : typeId == 1 ? kHtmlReadOrder : kCsvReadOrder;
    size_t count = typeId == 0   ? std::size(kTextReadOrder)
                   : typeId == 1 ? std::size(kHtmlReadOrder)
                                 : std::size(kCsvReadOrder);
    hv::ScopedObject<ListO> result(ListNewFromPool(REP_PARAM_INSTANCE_MAGIC, MemGetDefaultPoolId()));
    for (size_t i = 0; i < count; i++) {
        const OptionItem* item = itemByTag(order[i]);
        if (RepPParamFromScreen(result.p, screen, item->tag, info.p, paramOf(*item, typeId)) != 1) {
            const char* which = typeId == 0 ? "plain text" : typeId == 1 ? "html text" : "CSV";
            ModuleTrace(124, 0, TRACE_ALWAYS, "Cannot get all params from %s options screen", which);
            return 0;
        }
    }
    *instances = result.take();
    return 1;
}

} // extern "C"
