/*
 * NAME
 *      repfiltcomp - flat filter rows to and from text, the editor's filter tree, and the
 *      include, exclude and condition filtering of a report's records
 *
 * DESCRIPTION
 *      Both splitters read a row with the same reader, which only ever moves forward over
 *      the text and never past its end. Filtering walks the table's record list once;
 *      a removed record either goes with its node or, when kept, changes lists with the
 *      reference the table gave up.
 */
#include "reports/repfiltcomp.h"

#include <string.h>
#include <strings.h>

#include <string>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/treewalk.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfilter.h"
#include "reports/repparams.h"

// Converts between flat filter rows and text, rebuilds the editor's filter tree as a plain filter
// tree, and compiles and applies a control's filters. Rows are split on syntax alone; whether a
// field exists is checked later, when RepMakeFilterTree compiles a text against the needed fields.
// RepBuildFilterSpec has to run before RepFilterRecords or RepFilterRecord, since both read the
// compiled trees from the control and take a null tree as no restriction. RepFilterRecords edits
// the class table's own list and can put what it removes into the control's filteredOut list.
HV_TRACE_MODULE("REPFILT")

namespace {

using hv::ScopedObject;

// Counts records examined, whether kept or dropped: 12000 records give two callbacks, at 5000 and
// 10000, and a table of fewer than 5000 gives none.
constexpr int32_t kProgressEvery = 5000;
/* The editor's tree node objects carry their filter node in this (1-based) word. */
constexpr int32_t kGuiFilterField = 13;

// ASCII letters and digits only, the same set the filter compiler accepts. An underscore ends the
// name, so "%A_B = 1" reads as field "A" followed by the unknown operator "_B" and is refused.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Line breaks count as blanks here, while the function of the same name in repfilter.cpp skips
// just spaces and tabs.
const char* skipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
    return p;
}

// The copy lies in the default pool, so it outlives the std::string it was built from.
char* copyOut(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

/* readComponent - one "%FIELD OP CONSTANT" row at p; *end gets the text after the constant */
bool readComponent(ScopedObject<RepFilterComponentO>& out, const char* p, const char** end) {
    // On any failure *end is left unset, so the text position is meaningful only after a true
    // result.
    if (*p != '%') {
        ModuleTrace(40, 1, TRACE_NORMAL, "No '%%' char leading expected field name.");
        return false;
    }
    p++;
    const char* name = p;
    while (isNameChar(*p))
        p++;
    const std::string field(name, size_t(p - name));
    if (field.empty()) {
        ModuleTrace(41, 1, TRACE_NORMAL, "Bad field name constructing component");
        return false;
    }
    // Blanks before the operator are optional: "%SIZE>= 10" is a good row here, though the
    // compiler refuses a field name with no blank after it. RepFilterFromCompList writes the
    // blank, so text that goes through rows comes out in the stricter form.
    p = skipBlanks(p);
    const char* symbol = p;
    // Only a space ends the operator. With a tab after ">=" the token runs on into the constant,
    // matches no symbol and the row is refused. Taking the whole token also keeps ">=" from being
    // read as ">".
    while (*p != '\0' && *p != ' ')
        p++;
    const std::string op(symbol, size_t(p - symbol));
    const int32_t id = RepOperatorIdFromSymbol(op.c_str());
    if (op.empty() || *p != ' ' || id < 0) {
        ModuleTrace(42, 1, TRACE_NORMAL, "Bad operator for component using field '%s'", field.c_str());
        return false;
    }
    p = skipBlanks(p);
    const char* constant = p;
    bool closed = true;
    // An unquoted constant stops at a space, a tab or ")". A quote may also start partway in,
    // after a prefix: for regexp:'a b' the loop reaches the quote, jumps past its partner and ends
    // there, so the blank inside survives. The quotes stay in the constant, which lets it be
    // written back unchanged.
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != ')') {
        if (*p == '\'' || *p == '"') {
            const char* close = strchr(p + 1, *p);
            if (close == nullptr) {
                closed = false;
                ModuleTrace(43, 1, TRACE_NORMAL, "Failed to find closing quote in filter constant");
            } else {
                p = close + 1;
            }
            break;
        }
        p++;
    }
    // An unclosed quote leaves p on the opening quote, which may be past the start of the
    // constant, so the flag is needed besides the test for an empty constant.
    if (!closed || p == constant) {
        ModuleTrace(44, 1, TRACE_NORMAL,
                    "Failed to find a constant component for filter component using field '%s'",
                    field.c_str());
        return false;
    }
    // The object is made once the whole row has been checked, so a malformed row creates nothing.
    if (!ObjCreate(out.out(), RepFilterComponentO, REP_FILTER_COMPONENT_MAGIC, REP_FILTER_COMPONENT_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    out.p->field = copyOut(field);
    out.p->op = id;
    out.p->constant = copyOut(std::string(constant, size_t(p - constant)));
    // -1 stands for no joining operator; the splitters overwrite it once they know how the row
    // joins the one before.
    out.p->boolean = -1;
    ModuleTrace(45, 0, TRACE_LIBVERBOSE, "Successfully extracted component with name '%s'", field.c_str());
    *end = p;
    return true;
}

/* readBoolean - "AND" or "OR" followed by a space or the end of the text */
bool readBoolean(int32_t* id, const char** p) {
    struct Word {
        const char* text;
        size_t length;
        int32_t id;
    };
    // A match means the text has at least w.length characters, so looking at the character after
    // the word stays within the string or on its terminator. That character keeps "ANDROID" from
    // being read as AND. Without a match neither *id nor *p changes.
    for (const Word& w : {Word{"AND", 3, REP_BOOL_AND}, Word{"OR", 2, REP_BOOL_OR}})
        if (strncasecmp(*p, w.text, w.length) == 0 && ((*p)[w.length] == ' ' || (*p)[w.length] == '\0')) {
            *id = w.id;
            *p += w.length;
            return true;
        }
    return false;
}

bool newComponentList(ScopedObject<ListO>& out) {
    return ListCreateFromPool(out.out(), REP_FILTER_COMPONENT_MAGIC, MemGetDefaultPoolId()) == 1;
}

/* filterObjectOf - the filter node a node object of the editor's tree carries, or null */
void* filterObjectOf(const void* item) {
    if (item == nullptr || !ObjHasValidGlobalMagic(item))
        return nullptr;
    const ObjDbDataT* data = ObjGetDbData(item);
    if (data == nullptr)
        return nullptr;
    /* The position counts words of the stored form, where a view field (node type, name,
     * stanza) takes three: in GUI_TREE_DATA the thirteenth is the node's plug-in data. */
    const ObjFieldT* field = nullptr;
    // Adds up word positions until one lands on 13. Four view fields fill words 1 to 12, for
    // example, so a plain field after them is the match. If a view field steps over 13 the loop
    // stops with no match, and one that ends exactly on 13 is turned away by the type test below.
    for (int32_t i = 0, word = 0; i < data->fieldCount && field == nullptr; i++) {
        word += data->fields[i].type == OBJ_FIELD_VIEW ? 3 : 1;
        if (word == kGuiFilterField)
            field = &data->fields[i];
        else if (word > kGuiFilterField)
            break;
    }
    if (field == nullptr || field->type != OBJ_FIELD_OBJECT)
        return nullptr;
    void* object = *reinterpret_cast<void* const*>(static_cast<const char*>(item) + field->offset);
    if (!ObjCheckType(object, REP_FILTER_BOOL_MAGIC) && !ObjCheckType(object, REP_FILTER_EXPRESSION_MAGIC))
        return nullptr;
    return object;
}

// Null means either a blank text or a failed compile, and only the second is traced. A caller that
// must tell them apart has to test for blank text first, as RepBuildFilterSpec does.
TreeO* compileFilter(const char* text, ListO* fields, const char* which) {
    if (text == nullptr || *skipBlanks(text) == '\0')
        return nullptr;
    TreeO* tree = RepMakeFilterTree(text, fields);
    if (tree == nullptr)
        ModuleTrace(60, 1, TRACE_NORMAL, "Failed to compile %s filter '%s'", which, text);
    return tree;
}

/* removeWhere - drops the records for which the tree's verdict equals drop */
void removeWhere(TreeO* tree, ListO* records, bool dropWhenCaught) {
    // A missing or wrong tree removes nothing, rather than counting as a filter that catches no
    // record.
    if (!ObjCheckType(tree, TREE_MAGIC) || !ObjCheckType(records, LIST_MAGIC))
        return;
    for (ListNodeO* node = records->first; node != nullptr;) {
        // The successor is read first because the node may be gone after ListRemoveItem.
        ListNodeO* next = node->next;
        const bool caught = RepFilterCatchesRecord(static_cast<RepRecordO*>(node->item), tree) == 1;
        if (caught == dropWhenCaught)
            ListRemoveItem(node);
        node = next;
    }
}

} // namespace

extern "C" {

/* RepFilterToCompList - the rows of a flat filter text */
int32_t RepFilterToCompList(ListO** list, const char* text) {
    if (list == nullptr)
        return 0;
    *list = nullptr;
    // Rows gather in a scoped list and reach the caller only when the whole text has been read, so
    // a failure halfway leaves *list null.
    ScopedObject<ListO> rows;
    if (!newComponentList(rows))
        return 0;
    const char* p = skipBlanks(text != nullptr ? text : "");
    if (*p == '\0') {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "OK empty filter expression");
        *list = rows.take();
        return 1;
    }
    // "%NAME = a AND %SIZE > 5" gives two rows: NAME, operator 0, "a", boolean -1, then SIZE,
    // operator 2, "5", boolean AND. Brackets are not part of the flat form: a ")" ends a constant,
    // and the next pass then fails because it expects AND or OR.
    for (;;) {
        ModuleTrace(2, 0, TRACE_LIBVERBOSE, "New filter comp. At '%s'", p);
        int32_t boolean = -1;
        if (rows.p->count > 0) {
            if (!readBoolean(&boolean, &p)) {
                ModuleTrace(3, 1, TRACE_NORMAL, "Could not derive booleam op from text starting '%s'", p);
                return 0;
            }
            // A text that ends in "AND" gets past readBoolean but fails in readComponent, which
            // finds no "%".
            p = skipBlanks(p);
        }
        ScopedObject<RepFilterComponentO> row;
        const char* end = p;
        if (!readComponent(row, p, &end)) {
            ModuleTrace(4, 1, TRACE_NORMAL, "Failed to extract filter component");
            return 0;
        }
        row.p->boolean = boolean;
        if (ListPushLastItem(rows.p, &row.p) != 1)
            return 0;
        p = skipBlanks(end);
        if (*p == '\0')
            break;
    }
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Finished building filter spec component list");
    *list = rows.take();
    return 1;
}

/* RepFilterToCompListBrutal - one row at every "%", each joined by AND */
int32_t RepFilterToCompListBrutal(ListO** list, const char* text) {
    if (list == nullptr)
        return 0;
    *list = nullptr;
    ScopedObject<ListO> rows;
    if (!newComponentList(rows))
        return 0;
    // Whatever stands between rows is skipped, including OR and brackets, so the original joins
    // are lost. The search resumes after the constant, so a "%" inside one, as in "50%", does not
    // start a new row. A text with no "%" gives an empty list and success.
    for (const char* p = text != nullptr ? strchr(text, '%') : nullptr; p != nullptr; p = strchr(p, '%')) {
        ScopedObject<RepFilterComponentO> row;
        const char* end = p;
        if (!readComponent(row, p, &end)) {
            ModuleTrace(10, 1, TRACE_NORMAL, "Cannot convert textual component");
            ModuleTrace(11, 1, TRACE_NORMAL,
                        "Failed to get next filter component in brutal component list geeneration.");
            // A malformed row has its own return code, apart from the 0 used for the other
            // failures.
            return REP_COMP_BAD_COMPONENT;
        }
        // The first row gets AND as well, unlike in RepFilterToCompList; RepFilterFromCompList
        // ignores the first row's boolean, so both kinds of list can be written.
        row.p->boolean = REP_BOOL_AND;
        if (ListPushLastItem(rows.p, &row.p) != 1)
            return 0;
        p = end;
    }
    *list = rows.take();
    return 1;
}

/* RepFilterFromCompList - the filter text of a list of rows */
int32_t RepFilterFromCompList(char** text, ListO* list) {
    if (text == nullptr)
        return 0;
    *text = nullptr;
    // Anything that is not a list is treated as an empty one and succeeds with an empty string.
    if (!ObjCheckType(list, LIST_MAGIC) || list->count == 0) {
        ModuleTrace(20, 0, TRACE_LIBVERBOSE, "Empty component list gives empty filter string.");
        *text = copyOut("");
        return *text != nullptr ? 1 : 0;
    }
    // All rows are checked before any text is built. The second loop depends on this: it appends
    // the operator symbol and boolean text without testing them, and both are null for an unknown
    // id.
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* row = static_cast<RepFilterComponentO*>(node->item);
        if (!ObjCheckType(row, REP_FILTER_COMPONENT_MAGIC)) {
            ModuleTrace(21, 1, TRACE_NORMAL, "Bad filter component. Unexpected object type '%s'",
                        hv::orNull(ObjNameFromObject(row)));
            return 0;
        }
        if (RepGetOperatorSymbol(row->op) == nullptr) {
            ModuleTrace(22, 1, TRACE_NORMAL, "Bad filter operator.");
            return 0;
        }
        if (node != list->first && row->boolean != REP_BOOL_AND && row->boolean != REP_BOOL_OR) {
            ModuleTrace(23, 1, TRACE_NORMAL, "Bad filter boolean operator.");
            return 0;
        }
    }
    std::string out;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* row = static_cast<RepFilterComponentO*>(node->item);
        if (node != list->first)
            out += std::string(" ") + RepGetBoolOpText(row->boolean) + " ";
        // Field SIZE, operator 3 and constant "10" become "%SIZE >= 10". The constant goes out as
        // stored, with no quotes added, so one containing blanks must already carry its own.
        out += "%" + std::string(hv::orNull(row->field)) + " " + RepGetOperatorSymbol(row->op) + " " +
               (row->constant != nullptr ? row->constant : "");
    }
    ModuleTrace(24, 0, TRACE_LIBVERBOSE, "Final filter string is '%s'", out.c_str());
    *text = copyOut(out);
    return *text != nullptr ? 1 : 0;
}

/* RepGuiFilterTreeToFilterTree - a filter tree of the shape of the editor's tree */
int32_t RepGuiFilterTreeToFilterTree(TreeO** tree, TreeO* guiTree) {
    if (tree == nullptr)
        return 0;
    *tree = nullptr;
    TreeNodeO* gui = ObjCheckType(guiTree, TREE_MAGIC) ? TreeFirstNode(guiTree) : nullptr;
    if (gui == nullptr) {
        ModuleTrace(30, 1, TRACE_NORMAL, "Empty GUI filter tree. Cannot convert.");
        return 0;
    }
    ScopedObject<TreeO> made;
    if (TreeCreateFromPool(made.out(), MemGetDefaultPoolId()) != 1)
        return 0;
    void* rootObject = filterObjectOf(gui->object);
    TreeNodeO* mine = rootObject != nullptr ? TreeAddRootItem(rootObject, made.p) : nullptr;
    // Both trees are walked in step, with mine standing for gui. Children are added before either
    // walk advances, so that the new tree's walk finds them when it moves on.
    while (gui != nullptr && mine != nullptr) {
        for (TreeNodeO* child = gui->firstChild; child != nullptr; child = child->next) {
            void* object = filterObjectOf(child->object);
            // A child with no filter node is skipped without an error here. It leaves the new tree
            // a node short, so the two walks end at different times and the size check below
            // refuses the result. A root without a filter node ends there too, as mine starts out
            // null.
            if (object != nullptr && TreeAddItem(object, mine, TREE_LAST_CHILD) == nullptr)
                return 0;
        }
        TreeNodeO* nextGui = nullptr;
        TreeNodeO* nextMine = nullptr;
        TreeNextNode(&nextGui, gui, 0);
        TreeNextNode(&nextMine, mine, 0);
        gui = nextGui;
        mine = nextMine;
    }
    if (gui != nullptr || mine != nullptr) {
        ModuleTrace(31, 1, TRACE_NORMAL, "Failed converting gui tree to filter tree. Tree size mismatch");
        return 0;
    }
    ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Converted GUI tree to filter tree OK");
    *tree = made.take();
    return 1;
}

/* RepBuildFilterSpec - compiles the include, exclude and condition texts into the control */
int32_t RepBuildFilterSpec(RepControlO* control) {
    if (!ObjCheckType(control, REP_CONTROL_MAGIC) || !ObjCheckType(control->params, REP_PARAMS_MAGIC))
        return 0;
    // Pairs a parameter text with the control field that receives its tree and the word used for
    // it in the trace.
    struct Slot {
        const char* text;
        void** tree;
        const char* which;
    };
    const Slot slots[] = {{RepParamsGetInclude(control->params), &control->includeFilter, "include"},
                          {RepParamsGetExclude(control->params), &control->excludeFilter, "exclude"},
                          {RepParamsGetCondition(control->params), &control->conditionFilter, "condition"}};
    int32_t result = 1;
    for (const Slot& slot : slots) {
        // The tree of an earlier build is released before the new text is looked at, so a failed
        // rebuild does not fall back on the old filter.
        if (*slot.tree != nullptr)
            ObjRelease(slot.tree);
        // Compiling turns field names into positions in neededFields, and evaluation uses those
        // positions to index a record's values, so the values must be in the order of that list. A
        // text that fails leaves its slot null, which the filtering functions read as no
        // restriction; the 0 result is what tells the caller. The remaining texts are still
        // compiled.
        if (slot.text == nullptr || *skipBlanks(slot.text) == '\0')
            continue;
        *slot.tree = compileFilter(slot.text, control->neededFields, slot.which);
        if (*slot.tree == nullptr)
            result = 0;
    }
    return result;
}

/* RepFilterRecords - applies the control's filters to the records of its class table */
int32_t RepFilterRecords(RepControlO* control, int32_t useCondition, int32_t keepFiltered,
                         RepProgressCallbackT callback, void* cookie) {
    // A control without a usable table or record list counts as nothing to filter and reports
    // success.
    if (!ObjCheckType(control, REP_CONTROL_MAGIC) || !ObjCheckType(control->classTable, REP_TABLE_MAGIC) ||
        !ObjCheckType(control->classTable->records, LIST_MAGIC))
        return 1;
    auto* include = static_cast<TreeO*>(control->includeFilter);
    auto* exclude = static_cast<TreeO*>(control->excludeFilter);
    auto* condition = useCondition == 1 ? static_cast<TreeO*>(control->conditionFilter) : nullptr;
    // This return comes before filteredOut is touched, so a list kept by an earlier run stays in
    // place when no filter applies.
    if (include == nullptr && exclude == nullptr && condition == nullptr)
        return 1;
    // The new list is created before the old one is released, so if creation fails the control
    // still has its previous list.
    if (keepFiltered == 1) {
        ScopedObject<ListO> kept;
        if (ListCreateFromPool(kept.out(), REP_RECORD_MAGIC, MemGetDefaultPoolId()) != 1)
            return 0;
        if (control->filteredOut != nullptr)
            ObjRelease(&control->filteredOut);
        control->filteredOut = kept.take();
    }
    ListO* records = control->classTable->records;
    int32_t sinceProgress = 0;
    for (ListNodeO* node = records->first; node != nullptr;) {
        ListNodeO* next = node->next;
        auto* record = static_cast<RepRecordO*>(node->item);
        // Include and condition must catch the record and exclude must not. A field that is
        // missing, or not in the normal state, fails every comparison with an ordinary value
        // except "!=", so an include of "%SIZE > 10" drops such a record while the same text as
        // exclude lets it stay.
        const bool drop = (include != nullptr && RepFilterCatchesRecord(record, include) != 1) ||
                          (exclude != nullptr && RepFilterCatchesRecord(record, exclude) == 1) ||
                          (condition != nullptr && RepFilterCatchesRecord(record, condition) != 1);
        if (drop) {
            // The record joins the kept list before its table node is removed. If the add fails,
            // that record is still in the table and those after it have not been examined;
            // removals already made are not undone.
            if (keepFiltered == 1 && ListAddLastItem(control->filteredOut, record) != 1)
                return 0;
            ListRemoveItem(node);
        }
        if (++sinceProgress >= kProgressEvery) {
            sinceProgress = 0;
            // The callback runs while next is already held for the following step, so it must not
            // change the table's record list.
            if (callback != nullptr)
                callback(cookie, 0);
        }
        node = next;
    }
    ModuleTrace(50, 0, TRACE_LIBNORMAL, "RepFilterRecords: %ld filtered records kept",
                long(keepFiltered == 1 && control->filteredOut != nullptr ? control->filteredOut->count : 0));
    return 1;
}

// Returns 1 in every case, even when the tree or list is unusable and nothing was done.
int32_t RepApplyFilterBinNonMatching(TreeO* tree, ListO* records) {
    removeWhere(tree, records, false);
    return 1;
}

// The counterpart of the function above: records the tree catches are removed and the rest stay.
int32_t RepApplyFilterBinMatching(TreeO* tree, ListO* records) {
    removeWhere(tree, records, true);
    return 1;
}

/* RepFilterRecord - the record passes the include tree and not the exclude tree */
int32_t RepFilterRecord(RepRecordO* record, RepControlO* control) {
    // An invalid control gives 0, the same answer as a rejected record, whereas RepFilterRecords
    // reports success for one.
    if (!ObjCheckType(control, REP_CONTROL_MAGIC))
        return 0;
    auto* include = static_cast<TreeO*>(control->includeFilter);
    auto* exclude = static_cast<TreeO*>(control->excludeFilter);
    // Only the include and exclude trees are consulted; a condition filter on the control has no
    // effect here, so a record that passes may still be dropped by RepFilterRecords when
    // useCondition is 1.
    if (include != nullptr && RepFilterCatchesRecord(record, include) != 1)
        return 0;
    if (exclude != nullptr && RepFilterCatchesRecord(record, exclude) == 1)
        return 0;
    return 1;
}

} // extern "C"
