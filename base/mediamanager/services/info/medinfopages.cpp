/*
 * medinfopages - the information pages of media, segments, backup indexes and backups, and
 * the texts of request kinds, request states and batch states. See medinfopages.h.
 */
#include "medinfopages.h"

#include <stdio.h>
#include <string.h>

#include "backuprecords.h"
#include "core/locale.h"
#include "core/objwrappers.h"
#include "core/timeconv.h"
#include "core/unique.h"
#include "database.h"
#include "hv/scoped.h"
#include "medutil.h"
#include "plugin/plgscreenitem.h"

namespace {

// Lays out the tab pages that describe media, segments, backup indexes and backups, and turns
// kind, status and state codes into text. The page functions check the type of their record and
// add one tab to a tab manager the caller has made, filling it through Page with captions and
// values in turn. Retirement comes from the retire list of a backup, matched by session: segment
// and index pages show the matching entry itself, while the media page folds the entries of all
// its segments into one MedMethodRetireContext and shows a single verdict. Captions pass through
// the locale lookup here, each with its own id.
const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

// Treats null and empty alike. The result is either the caller's own text or a static locale text,
// so it must not be freed.
const char* orNone(const char* text) {
    return text != nullptr && text[0] != '\0' ? text : L("<NONE>", 1971);
}

// The position is released as soon as sides returns, so a lambda passed here may set sides on it
// but not store it.
template <typename Sides> void place(PlgScreenO* screen, int32_t id, Sides sides) {
    PositionO* at = nullptr;
    if (PlgCreatePosition(&at, screen, id)) {
        sides(at);
        ObjRelease(&at);
    }
}

/* Page - one tab page of caption and value pairs */
struct Page {
    PlgScreenO* screen;
    // Parent item of the cells. Cells are laid out in the order they are created, so each caption
    // must be followed by exactly one value item, or the later rows shift.
    int32_t rows = -1;

    // The row and column manager is created only inside a page that was itself created; otherwise
    // rows keeps its -1.
    Page(PlgScreenO* s, int32_t tabs, const char* title) : screen(s) {
        int32_t page = -1;
        if (PlgCreateTabPage(screen, &page, tabs, title))
            PlgCreateRowColMgr(screen, &rows, page, 2, 1);
    }
    void label(const char* text) const {
        // Null becomes an empty label instead of no label, which keeps the caption and value order
        // intact.
        int32_t id = -1;
        PlgCreateLabel(screen, &id, rows, text != nullptr ? text : "");
    }
    void pair(const char* caption, const char* value) const {
        label(caption);
        label(value);
    }
    void number(const char* caption, int32_t value) const {
        label(caption);
        int32_t id = -1;
        PlgCreateIntegerLabel(screen, &id, rows, value);
    }
    void bytes(const char* caption, int64_t value, int32_t size = 100) const {
        // The size passed on is capped at the buffer, so a caller may ask for less than 256 bytes
        // but cannot overrun it.
        char text[256];
        MedUtilFormatBytes(text, size < int32_t(sizeof text) ? size : int32_t(sizeof text), value);
        pair(caption, text);
    }
    void date(const char* caption, int32_t time, int32_t size = 100) const {
        char text[256];
        // Times below 1 come out as "NEVER" here, so callers can pass a date that was not set.
        MedMethodFormatDate(text, size < int32_t(sizeof text) ? size : int32_t(sizeof text), time);
        pair(caption, text);
    }
};

// Gives null for a missing backup as well as for a missing list, so callers can walk the result
// after one null test. The list still belongs to the backup.
ListO* retireList(MedMgrBackupRecordO* backup) {
    return backup != nullptr && ObjCheckType(backup->retireList, LIST_MAGIC)
               ? static_cast<ListO*>(backup->retireList)
               : nullptr;
}

/* retireEntryOf - the first retire entry of the backup for the session, or null */
MedMgrRetireInfoO* retireEntryOf(MedMgrBackupRecordO* backup, const UniqueT* session) {
    ListO* list = retireList(backup);
    // Items of another type are skipped here, whereas MedMethodRetireEntry takes them as a reason
    // never to retire. The entry returned is borrowed from the backup's list and lives no longer
    // than that.
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, MEDMGR_RETIRE_INFO_MAGIC) &&
            UniqueEqual(&static_cast<MedMgrRetireInfoO*>(n->item)->SessionId, session))
            return static_cast<MedMgrRetireInfoO*>(n->item);
    return nullptr;
}

/* retireRows - "Generations Left" and "Retire" of the session's retire entry */
void retireRows(const Page& page, MedMgrBackupRecordO* backup, const UniqueT* session, int32_t generationsId,
                int32_t retireId) {
    // Without a backup or a matching entry the page simply gets no retire rows.
    MedMgrRetireInfoO* entry = retireEntryOf(backup, session);
    if (entry == nullptr)
        return;
    // A field of -1 is not set. The two fields are tested separately, so an entry can give both
    // rows, one or none. A RetireTime of 0 does get a row, and it reads "NEVER".
    if (entry->Generations != -1)
        page.number(L("Generations Left", generationsId), entry->Generations);
    if (entry->RetireTime != -1)
        page.date(L("Retire", retireId), entry->RetireTime, 256);
}

/* retireValue - the "Retire Media" text of a media's segments, or null without segments */
bool retireValue(MedMgrMediaO* record, char* text, int32_t size) {
    // False tells the caller to leave the row out; text is written only when the result is true.
    if (record->SegmentCount < 1)
        return false;
    ListO* segments = nullptr;
    // The lookup can succeed with a null or empty list, so both are tested as well, and the list
    // is released on this path too.
    if (!MedDbGetMediaSegments(&segments, &record->Mid) || segments == nullptr ||
        segments->first == nullptr) {
        ObjRelease(&segments);
        return false;
    }
    // Starts with no session, no flags and a latest time of 0; each segment can only add to it.
    MedMethodRetireContext context{nullptr, 0, 0, 0};
    for (ListNodeO* n = segments->first; n != nullptr; n = n->next)
        MedMethodRetireScan(&context, n);
    ObjRelease(&segments);
    // The order sets the precedence. One segment that never retires decides for the whole media,
    // even if another depends on generations, and generations outrank any date. Otherwise the
    // latest time counts, because the media is held until its last segment expires: times of 500
    // and 900 give 900. If no entry matched, latest is still 0 and the text says that all have
    // expired.
    if (context.never)
        snprintf(text, size, "%s", L("Never", 1931));
    else if (context.generations)
        snprintf(text, size, "%s", L("Contains backups reliant on generations", 1932));
    else if (context.latest > MedUtilTimeNow())
        TimeToNiceDateString(text, size, context.latest);
    else
        snprintf(text, size, "%s", L("All segments have expired", 1933));
    return true;
}

} // namespace

extern "C" {

// Writes nothing for a null buffer or a size below 1. Times such as -1 and 0, and the largest
// 32-bit value 2147483647, all read "NEVER". If the conversion fails the buffer is made an empty
// string, so the caller can print it in any case.
void MedMethodFormatDate(char* buffer, int32_t size, int32_t time) {
    if (buffer == nullptr || size < 1)
        return;
    if (time < 1 || time == 2147483647)
        snprintf(buffer, size_t(size), "%s", L("NEVER", 1911));
    else if (!TimeToBreakdownString(buffer, size, time))
        buffer[0] = '\0';
}

// Makes an empty tab frame for pages to be added to. Returns 1 with the tab manager's id in *tabs,
// or 0 with -1 there; tabs itself may be null.
int32_t MedMethodStatusPageFrame(PlgScreenO* screen, int32_t* tabs, int32_t parent, const char* title,
                                 int32_t withOk) {
    int32_t id = -1;
    if (tabs != nullptr)
        *tabs = -1;
    // The tab manager is created before the caption and the button, so a failure leaves nothing
    // half built on the screen.
    if (screen == nullptr || !PlgCreateTabMgr(screen, &id, parent))
        return 0;
    if (title != nullptr) {
        int32_t caption = -1;
        PlgCreateLabel(screen, &caption, parent, title);
        place(screen, caption, [](PositionO* at) {
            PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
            PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
        });
        // Under a caption the frame hangs from the caption and its height is left open; without
        // one, below, it is attached to the bottom edge too.
        place(screen, id, [caption](PositionO* at) {
            PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
            PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
            PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, caption, 5);
        });
    } else {
        place(screen, id, [](PositionO* at) {
            PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
            PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
            PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
            PlgSetPosition(at, PLG_SIDE_BOTTOM, PLG_ATTACH_PERCENT, 100, 0, 50);
        });
    }
    // Only a top-level frame, with parent 0, can get the button. For a frame nested in another
    // item withOk has no effect.
    if (parent == 0 && withOk) {
        int32_t ok = -1;
        if (PlgCreatePushButton(screen, &ok, 0, L("        OK        ", 2071))) {
            place(screen, ok, [id](PositionO* at) {
                PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
                PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, id, 5);
            });
            PlgAddAction(screen, ok, ok, PLG_ACTION_CLOSE);
        }
    }
    if (tabs != nullptr)
        *tabs = id;
    return 1;
}

// Returns the id of the tab manager, or -1 when the record is not a media or nothing could be
// created. The caller can place further items against that id.
int32_t MedMethodMediaRecordPages(MedMgrMediaO* record, PlgScreenO* screen) {
    int32_t tabs = -1;
    if (screen == nullptr || !ObjCheckType(record, MEDMGR_MEDIA_MAGIC) || !PlgCreateTabMgr(screen, &tabs, 0))
        return -1;
    place(screen, tabs, [](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
    });
    // The calls set the order of the tabs. A media without a statistics object gets just the first
    // one, since the other two functions return without adding a page.
    MedMethodMediaDetailsPage(screen, tabs, record);
    MedMethodMediaStatisticsPage(screen, tabs, record);
    MedMethodMediaHistoryPage(screen, tabs, record);
    /* The tab manager fills the screen. */
    place(screen, tabs, [](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 0);
        PlgSetPosition(at, PLG_SIDE_BOTTOM, PLG_ATTACH_PERCENT, 100, 0, 0);
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 0);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 0);
    });
    return tabs;
}

void MedMethodMediaDetailsPage(PlgScreenO* screen, int32_t tabs, MedMgrMediaO* record) {
    if (screen == nullptr || !ObjCheckType(record, MEDMGR_MEDIA_MAGIC))
        return;
    Page page(screen, tabs, L("Details", 1912));
    page.pair(L("Name", 1913), orNone(record->LogicalId));
    page.pair(L("Group Name", 1914), orNone(record->Group));
    page.pair(L("Offsite Location", 1915), orNone(record->OffsiteLocation));
    // The flag rows appear only when the flag is set; their caption carries the whole meaning.
    if (record->Reuse)
        page.pair(L("Marked for Reuse", 1916), L("", 1917));
    if (record->ReadOnly)
        page.pair(L("Marked Read Only", 1918), L("", 1919));
    if (record->Unusable)
        page.pair(L("Marked Unusable", 1920), L("", 1921));
    if (record->NeedsToBeImported || record->NeedsToBeRecovered)
        page.pair(L("Needs to be scanned", 1922), L("", 1923));
    int64_t size = record->SpaceUsed + record->SpaceLeft;
    // A used space of -1 means it is not known, and a total of 0 would make the division below
    // fail.
    if (record->SpaceUsed == -1 || size == 0) {
        page.pair(L("Space Used", 1924), L("Unknown", 1925));
    } else {
        page.label(L("Space Used", 1924));
        int32_t bar = -1;
        // Percentage used: 30 used and 10 left make a size of 40 and a bar at 75. The double keeps
        // the multiplication by 100 from overflowing 64 bits on large byte counts.
        PlgCreateProgressBar(screen, &bar, page.rows,
                             int32_t(double(record->SpaceUsed) * 100.0 / double(size)));
    }
    if (record->NodeType == MEDMGR_CLASS_WORM_TAPE_MEDIA)
        page.pair(L("WORM Media", 1926), "");
    page.pair(L("Media Type", 1927), orNone(record->MediaType));
    hv::ScopedObject<MedMgrBarcodeO> barcode;
    // The barcode is kept in a record of its own, found by media id. No record means no row, while
    // a record without text gives a row with an empty value.
    if (MediaDbFindBarcodeByMid(barcode.out(), &record->Mid) && barcode.p != nullptr)
        page.pair(L("Barcode", 1928), barcode.p->Barcode != nullptr ? barcode.p->Barcode : "");
    // A media in use ends the page here, without the retire row: the running backup may still add
    // to what it holds.
    if (MediaMgrMediaInUse(&record->Mid, 0)) {
        page.label(L("Inuse by an active backup", 1929));
        // Fills the value cell next to the caption.
        page.label("");
        return;
    }
    char text[1024];
    if (retireValue(record, text, sizeof text))
        page.pair(L("Retire Media", 1930), text);
}

// Adds one segment of a media to the MedMethodRetireContext. The result is 1 in every case; what
// was learned is in the context.
int32_t MedMethodRetireScan(void* context, ListNodeO* node) {
    auto* c = static_cast<MedMethodRetireContext*>(context);
    if (c == nullptr)
        return 1;
    if (node == nullptr || !ObjCheckType(node->item, MEDMGR_SEGMENT_INFO_MAGIC)) {
        // A node that cannot be read as a segment counts as never retiring, so damaged data does
        // not make a media look expired.
        c->never = 1;
        return 1;
    }
    auto* segment = static_cast<MedMgrSegmentInfoO*>(node->item);
    hv::ScopedObject<MedMgrBackupRecordO> backup;
    if (!MedDbFindBackup(backup.out(), &segment->BackupId) || backup.p == nullptr)
        return 1; /* a segment whose backup is gone says nothing */
    ListO* list = retireList(backup.p);
    // Points into the segment and is valid during this walk only. MedMethodRetireEntry compares
    // against it, and it is cleared below so that no later call sees the pointer of a segment that
    // has gone.
    c->sessionId = &segment->SessionId;
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        MedMethodRetireEntry(c, n);
    c->sessionId = nullptr;
    return 1;
}

// Folds one retire entry into the context. It expects sessionId to have been set by
// MedMethodRetireScan; with a null one it ignores the entry.
int32_t MedMethodRetireEntry(void* context, ListNodeO* node) {
    auto* c = static_cast<MedMethodRetireContext*>(context);
    if (c == nullptr)
        return 1;
    if (node == nullptr || !ObjCheckType(node->item, MEDMGR_RETIRE_INFO_MAGIC)) {
        c->never = 1;
        return 1;
    }
    auto* entry = static_cast<MedMgrRetireInfoO*>(node->item);
    // One backup can list entries for several sessions, and those of the others say nothing about
    // this segment.
    if (c->sessionId == nullptr || !UniqueEqual(&entry->SessionId, c->sessionId))
        return 1;
    // Generations and time are looked at independently, so one entry can set the flag and raise
    // latest as well.
    if (entry->Generations != -1)
        c->generations = 1;
    // Neither -1 nor 0 is a real time, so both count as never. Real times only ever raise latest,
    // which makes the order of the entries irrelevant.
    if (entry->RetireTime == -1 || entry->RetireTime == 0)
        c->never = 1;
    else if (entry->RetireTime > c->latest)
        c->latest = entry->RetireTime;
    return 1;
}

// Adds no tab at all when the media has no statistics object, as the dates are read from it.
void MedMethodMediaStatisticsPage(PlgScreenO* screen, int32_t tabs, MedMgrMediaO* record) {
    if (screen == nullptr || !ObjCheckType(record, MEDMGR_MEDIA_MAGIC) ||
        !ObjCheckType(record->Statistics, MEDMGR_MEDIA_STATS_MAGIC))
        return;
    Page page(screen, tabs, L("Statistics", 1977));
    page.bytes(L("Space Left", 1978), record->SpaceLeft);
    page.bytes(L("Data Stored", 1979), record->SpaceUsed);
    page.number(L("Number of Segments", 1980), record->SegmentCount);
    // A media that was never written or read has no real time here and shows "NEVER".
    page.date(L("Date Last Written", 1981), record->Statistics->dateLastWritten);
    page.date(L("Date Last Read", 1982), record->Statistics->dateLastRead);
}

void MedMethodMediaHistoryPage(PlgScreenO* screen, int32_t tabs, MedMgrMediaO* record) {
    if (screen == nullptr || !ObjCheckType(record, MEDMGR_MEDIA_MAGIC) ||
        !ObjCheckType(record->Statistics, MEDMGR_MEDIA_STATS_MAGIC))
        return;
    const MedMgrMediaStatsO* stats = record->Statistics;
    Page page(screen, tabs, L("History", 1983));
    // The first initialisation is not a reuse, so 3 initialisations show 2. The test keeps a media
    // that was never initialised at 0 instead of -1.
    page.number(L("Times Reused", 1984), stats->timesInitialised > 0 ? stats->timesInitialised - 1 : 0);
    page.number(L("Read Errors", 1985), stats->readErrors);
    page.number(L("Write Errors", 1986), stats->writeErrors);
    page.bytes(L("Total Data Written", 1987), stats->bytesWritten);
    page.bytes(L("Total Data Read", 1988), stats->bytesRead);
}

// The backup may be null: the page is still built, without the retire rows. The number is used for
// the tab title alone.
void MedMethodSegmentPage(PlgScreenO* screen, int32_t tabs, MedMgrBackupRecordO* backup,
                          MedMgrSegmentInfoO* segment, int32_t number) {
    if (screen == nullptr || !ObjCheckType(segment, MEDMGR_SEGMENT_INFO_MAGIC))
        return;
    char title[256];
    snprintf(title, sizeof title, L("Segment %ld", 1934), long(number));
    Page page(screen, tabs, title);
    page.bytes(L("Length", 1935), segment->Length);
    page.bytes(L("Offset", 1936), segment->Offset);
    page.number(L("Position", 1937), segment->Position);
    page.bytes(L("Block Size", 1938), segment->BlockSize);
    char text[128];
    MedUtilFormatDuration(text, sizeof text, segment->TotalTime);
    page.pair(L("Total Time", 1939), text);
    MedUtilFormatDuration(text, sizeof text, segment->TransferTime);
    page.pair(L("Transfer Time", 1940), text);
    // Compression is held in thousandths. 2000 prints as "2:1" and 1050 as "1.050:1"; the %03ld
    // keeps the leading zero, without which 1050 would read as 1.50.
    long ratio = segment->Compression;
    if (ratio % 1000 == 0)
        snprintf(text, sizeof text, "%ld:1", ratio / 1000);
    else
        snprintf(text, sizeof text, "%ld.%03ld:1", ratio / 1000, ratio % 1000);
    page.pair(L("Compression", 1941), text);
    const ObjIntegerO* uid = nullptr;
    ListO* extension = ObjCheckType(segment->Extension, LIST_MAGIC) ? segment->Extension : nullptr;
    // The owner is the first integer object in the extension list; items of other types before it
    // are skipped. Without one the row says "<unknown>", so the caption still has its value.
    for (ListNodeO* n = extension != nullptr ? extension->first : nullptr; n != nullptr && uid == nullptr;
         n = n->next)
        if (ObjCheckType(n->item, OBJ_INTEGER_MAGIC))
            uid = static_cast<const ObjIntegerO*>(n->item);
    if (uid != nullptr)
        page.number(L("Owner UID", 1942), uid->value);
    else
        page.pair(L("Owner UID", 1942), "<unknown>");
    // Looked up by the segment's own session, so segments of one backup can show different retire
    // rows.
    retireRows(page, backup, &segment->SessionId, 1943, 1944);
}

// Adds the tab of a backup's index. Its retire rows follow the index's session, not that of a
// segment, and are left out when the backup is null or has no matching entry.
void MedMethodIndexPage(PlgScreenO* screen, int32_t tabs, MedMgrBackupRecordO* backup,
                        MedMgrBackupIndexO* index) {
    if (screen == nullptr || !ObjCheckType(index, MEDMGR_BACKUP_INDEX_MAGIC))
        return;
    Page page(screen, tabs, L("Index", 1945));
    page.bytes(L("Size", 1946), index->Size);
    page.number(L("Position", 1947), index->Position);
    page.number(L("Owner UID", 1948), index->UID);
    retireRows(page, backup, &index->SessionId, 1949, 1950);
}

void MedMethodBackupPage(PlgScreenO* screen, int32_t tabs, MedMgrBackupRecordO* backup) {
    if (screen == nullptr || !ObjCheckType(backup, MEDMGR_BACKUP_RECORD_MAGIC))
        return;
    const char* yes = L("Yes", 1951);
    const char* no = L("No", 1952);
    Page page(screen, tabs, L("Backup", 1953));
    char job[80];
    // The instance is taken out of the session id, the job number from its own field: job 12,
    // instance 3 gives "12 (Instance 3)". Both are cast to long for the %ld in the pattern, which
    // translations have to keep.
    snprintf(job, sizeof job, L("%ld (Instance %ld)", 1955), long(backup->jobId),
             long(UniqueGetSessionInstance(&backup->sessionId)));
    page.pair(L("Job", 1954), job);
    page.pair(L("Title", 1956), orNone(backup->jobName));
    page.pair(L("Server", 1957), orNone(backup->server));
    page.pair(L("Client", 1958), orNone(backup->client));
    page.pair(L("Plugin", 1959), orNone(backup->pluginName));
    page.pair(L("Backup Set", 1960), orNone(backup->backupSet));
    page.date(L("Date", 1961), backup->date);
    page.pair(L("Incremental", 1962), backup->isIncremental ? yes : no);
    page.pair(L("Archive", 1963), backup->isArchive ? yes : no);
}

// Locale ids do not follow the kinds, since 0 maps to 2015 and 1 to 2014, so the id cannot be
// computed from the kind. Codes outside 0 to 5 give "Unknown".
const char* MedMethodRequestKindText(int32_t kind) {
    switch (kind) {
    case 0:
        return L("Restore", 2015);
    case 1:
        return L("Backup", 2014);
    case 2:
        return L("Label", 2016);
    case 3:
        return L("Blank", 2017);
    case 4:
        return L("Asf Mount", 2018);
    case 5:
        return L("Scan", 2019);
    default:
        return L("Unknown", 2020);
    }
}

const char* MedMethodRequestStatusText(int32_t status) {
    // The table holds the untranslated texts with their ids; the lookup in the locale happens on
    // each call. Statuses 2 and 10 are the two for which the diagnosis screen shows no reasons.
    static const struct {
        int32_t status;
        const char* text;
        int32_t id;
    } kTexts[] = {
        {1, "Queued", 2002},
        {2, "In Progress", 2003},
        {3, "Waiting for Device", 2004},
        {4, "Waiting for Media", 2005},
        {5, "Waiting for Device and Media", 2006},
        {6, "No Suitable Drive Available", 2007},
        {7, "No Suitable Media Available", 2008},
        {8, "No Suitable Drive or Media Available", 2009},
        {9, "No Suitable Drive/Media Combination Available", 2010},
        {10, "Validating Drive/Media Combination", 2011},
        {11, "On Hold", 2012},
    };
    for (const auto& t : kTexts)
        if (t.status == status)
            return L(t.text, t.id);
    // Reached for any status outside 1 to 11, 0 included, so callers never get a null from the
    // table search.
    return L("Unknown", 2013);
}

// Batch states have a numbering of their own: 2 is "Waiting" here but "In Progress" as a request
// status, so the two functions cannot stand in for each other.
const char* MedMethodBatchStateText(int32_t state) {
    switch (state) {
    case 1:
        return L("Running", 2058);
    case 2:
        return L("Waiting", 2059);
    case 3:
        return L("Abort", 2060);
    default:
        return L("Unknown", 2061);
    }
}

} // extern "C"
