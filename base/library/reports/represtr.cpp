/*
 * NAME
 *      represtr - the range restrictions of class statements: typed bounds from their
 *      texts, and the restriction of a field
 *
 * DESCRIPTION
 *      A restriction carries its bounds as written; a provider that knows the table's
 *      fields has them encoded by the field's type before it limits what it delivers.
 *      A restriction of a field the list lacks is left as it is.
 */
#include <string.h>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"
#include "reports/repfilter.h"

HV_TRACE_MODULE("REPRESTR")

extern "C" {

int32_t RepConvTextRestrictions(ListO* restrictions, ListO* fields) {
    if (restrictions == nullptr || fields == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE,
                    "No fields or no restrictions. Not converting textual restrictions.");
        return 1;
    }
    if (!ObjCheckType(restrictions, LIST_MAGIC))
        return 0;
    for (ListNodeO* node = restrictions->first; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, REP_RESTRICTION_MAGIC))
            continue;
        auto* r = static_cast<RepRestrictionO*>(node->item);
        RepFieldO* field = nullptr;
        if (r->field == nullptr || RepFindFieldInList(&field, r->field, fields) != 1)
            continue;
        const int32_t type = field->type;
        ObjRelease(&field);
        ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Lower bound text '%s'", hv::orNull(r->lowerText));
        void* lower = nullptr;
        if (RepEncodeData(&lower, r->lowerText, type) != 1) {
            ModuleTrace(3, 1, TRACE_NORMAL, "Failed to convert lower bound of restriction for field '%s'.",
                        r->field);
            return 0;
        }
        void* upper = nullptr;
        if (RepEncodeData(&upper, r->upperText, type) != 1) {
            ObjRelease(&lower);
            ModuleTrace(4, 1, TRACE_NORMAL, "Failed to convert upper bound of restriction for field '%s'.",
                        r->field);
            return 0;
        }
        if (r->lower != nullptr)
            ObjRelease(&r->lower);
        if (r->upper != nullptr)
            ObjRelease(&r->upper);
        r->lower = lower;
        r->upper = upper;
    }
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Converted restriction list textual bounds to data types OK.");
    return 1;
}

int32_t RepFindFieldRestriction(RepRestrictionO** restriction, const char* field, ListO* restrictions) {
    if (restriction == nullptr || field == nullptr || !ObjCheckType(restrictions, LIST_MAGIC))
        return 0;
    for (ListNodeO* node = restrictions->first; node != nullptr; node = node->next) {
        auto* r = static_cast<RepRestrictionO*>(node->item);
        if (ObjCheckType(r, REP_RESTRICTION_MAGIC) && r->field != nullptr &&
            StrCompareNoCase(r->field, field) == 0) {
            ObjIncRefCount(r);
            *restriction = r;
            return 1;
        }
    }
    return 0;
}

} // extern "C"
