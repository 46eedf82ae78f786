/*
 * NAME
 *      medtables - the media manager's report tables: the provider list, the two task
 *      entry points and the record loop the tables share
 *
 * SYNOPSIS
 *      extern const RepDataGrabber MedMgrReportTables[];
 *      int32_t MedMgrTablesGetTable(PmgrTaskExtO* task);
 *      int32_t MedMgrTablesGetTableFields(PmgrTaskExtO* task);
void MedMgrTablesHandleReceivedMsg(MsgMessageO* message);
 *      void    MedMgrTablesHandleReceivedMsg(MsgMessageO* message);
 *
 * DESCRIPTION
 *      MedMgrReportTables holds the seven tables in the order Drives, Media, EntryExitPorts,
 *      Libraries, LibrarySlots, Segments, BackupRecords, ended by an all-null entry; the
 *      reports library matches a task's table name against it without regard to case.
 *      MedMgrTablesGetTable answers a get-table task (interface type 21) and
 *      MedMgrTablesGetTableFields a get-table-fields task (interface type 22). The media
 *      manager's main loop dispatches every message itself, so the record send does not
 *      install the reports library's handlers: MedMgrTablesHandleReceivedMsg hands each
 *      acknowledgement of a batch (LIB_REP_RECEIVED_RECORDS_MSG) to the library, which sends
 *      the next one.
 *
 *      Every table takes its snapshot at Init. The list-backed tables take their items out
 *      of the snapshot one at a time and hold the item being filled in their context, so the
 *      context only ever holds objects (never a list node) and an item that fails is never
 *      offered again.
 *
 *      A value that does not apply keeps its blank value with the state N/A; a time that
 *      was never set (0) has the state Never.
 *
 * DIAGNOSTICS
 *      Traced under "MEDTABLE"; each table traces its own texts (medrep*.cpp).
 */
#ifndef HV_MEDIAMANAGER_MEDTABLES_H
#define HV_MEDIAMANAGER_MEDTABLES_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "messages/pmgr.h"
#include "reports/reptabprov.h"
#include "reports/repvalues.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const RepDataGrabber MedMgrReportTables[];

int32_t MedMgrTablesGetTable(PmgrTaskExtO* task);
int32_t MedMgrTablesGetTableFields(PmgrTaskExtO* task);
void MedMgrTablesHandleReceivedMsg(MsgMessageO* message);

#ifdef __cplusplus
}

#include <time.h>

#include <functional>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/unique.h"

namespace medrep {

/* newContext - *context cleared and a new context of the kind, null when none can be made */
template <typename T> T* newContext(void** context, uint32_t magic, const char* format) {
    if (context == nullptr)
        return nullptr;
    *context = nullptr;
    T* made = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&made), int32_t(sizeof(T)), magic, format, nullptr,
                           MemGetDefaultPoolId()))
        return nullptr;
    return made;
}

/* One field of one item: false for a name the table does not know. */
using Fill = std::function<bool(RepRecordFieldO* value, void* item, const char* name)>;

/* Texts of one list-backed table. */
struct LoopTexts {
    const char* badItem;     /* traced for an item of another kind */
    const char* unsupported; /* "... given unsupported field '%s'" */
};

/* giveListRecord - the record loop: 2 when the snapshot is used up, 0 for an item of another
 * kind, an empty field list or a field the table does not know, else 1 */
int32_t giveListRecord(RepRecordO* record, RepDGParamsO* params, ListO* snapshot, void** current,
                       const std::function<bool(void*)>& isItem, const LoopTexts& texts, const Fill& fill);
/* fillFields - every requested field's value in turn; false at the first that fails, or when
 * no field is asked for */
bool fillFields(RepRecordO* record, RepDGParamsO* params,
                const std::function<bool(RepRecordFieldO*, const char*)>& step);
/* takeFirst - the snapshot's first item taken out and held in *current (the previous one
 * released); null when the snapshot is empty */
void* takeFirst(ListO* snapshot, void** current);
/* giveFields - the fields file loaded into a new list, traced "Loaded <label> fields OK" or
 * "Failed to load <label> fields" */
int32_t giveFields(ListO** list, const char* file, const char* label);
/* is - the field name is the known one, without regard to case */
bool is(const char* name, const char* known);

/* The value of a record field: set takes the reference and makes the state Normal. */
void set(RepRecordFieldO* value, void* object);
void setState(RepRecordFieldO* value, int32_t state); /* the blank value stays */
void setText(RepRecordFieldO* value, const char* text);
void setInteger(RepRecordFieldO* value, int32_t number);
void setInt64(RepRecordFieldO* value, int64_t number);
void setBoolean(RepRecordFieldO* value, bool flag);
void setUnique(RepRecordFieldO* value, const UniqueT& id);
/* One local breakdown of a time, for the date and the time-of-day fields of one record: the
 * zone is read once for the record instead of once for each field and each half of it. */
class LocalMoment {
public:
    /* of - the local breakdown of the time (above 0); null when there is none to give */
    const struct tm* of(int32_t time);

private:
    int32_t time_ = 0;
    bool have_ = false;
    struct tm parts_ {};
};
/* A time, its date or its time of day; Never for 0. The date and time of day are taken from
 * the moment when one is given. */
void setSysTime(RepRecordFieldO* value, int32_t time);
void setDate(RepRecordFieldO* value, int32_t time, LocalMoment* moment = nullptr);
void setTimeOfDay(RepRecordFieldO* value, int32_t time, LocalMoment* moment = nullptr);

} // namespace medrep
#endif

#endif
