/*
 * meddevstatus - the status screens of device-tree nodes (actions 3 and 6) and the pages of
 * the media in them. See meddevstatus.h.
 */
#include "meddevstatus.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "core/locale.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "medbatch.h"
#include "meddevsvc.h"
#include "medinfopages.h"
#include "medmediatree.h"
#include "medmethod.h"
#include "medreqdetails.h"
#include "medsend.h"
#include "medutil.h"
#include "medvistree.h"
#include "messages/msgtypes.h"
#include "mixedmedia.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreenitem.h"

namespace {

// Answers a status request for a node of the device tree with a screen of tabbed pages. The
// request is checked for privilege, its GUI path is turned into a node, and the node's kind picks
// a builder that adds a tab set and returns its id. Builders fill their tabs through Page, which
// puts captions and values into a grid. If the node holds a medium, a second tab set for it is
// stacked under the device's, with one OK button for both. Items are read and not changed; their
// lock words lead to the batch or request at work on them.
const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

// Null and empty both become a visible mark, so the row does not show a blank value.
const char* orNone(const char* text) {
    return text != nullptr && text[0] != '\0' ? text : "<NONE>";
}

// Runs sides on a new position object for the item and releases it afterwards, so a caller states
// just the attachments. If no position can be made, sides is not called.
template <typename Sides> void place(PlgScreenO* screen, int32_t id, Sides sides) {
    PositionO* at = nullptr;
    if (PlgCreatePosition(&at, screen, id)) {
        sides(at);
        ObjRelease(&at);
    }
}

// One tab with a grid in it. Constructing a Page creates the tab at once, so a caller that may
// have nothing to show must test for data first. Labels enter the grid in the order of the calls,
// which makes the order of the pair calls the order of the rows.
struct Page {
    PlgScreenO* screen;
    int32_t rows = -1;

    Page(PlgScreenO* s, int32_t tabs, const char* title) : screen(s) {
        int32_t page = -1;
        if (PlgCreateTabPage(screen, &page, tabs, title))
            PlgCreateRowColMgr(screen, &rows, page, 2, 1);
    }
    // Null text still makes an empty label. A pair thus adds two labels even when one side is
    // blank, and an empty caption keeps a remark such as "WORM Drive" in the value's place.
    void label(const char* text) const {
        int32_t id = -1;
        PlgCreateLabel(screen, &id, rows, text != nullptr ? text : "");
    }
    void pair(const char* caption, const char* value) const {
        label(caption);
        label(value);
    }
    void number(const char* caption, int64_t value) const {
        char text[32];
        // The cast is needed because %lld takes long long, whatever type int64_t is on the
        // platform.
        snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        pair(caption, text);
    }
    void bytes(const char* caption, int64_t value) const {
        char text[100];
        MedUtilFormatBytes(text, sizeof text, value);
        pair(caption, text);
    }
    // The formatter is given 32 bits, so seconds must stay within 2147483647, about 68 years.
    void duration(const char* caption, int64_t seconds) const {
        char text[100];
        MedUtilFormatDuration(text, sizeof text, int32_t(seconds));
        pair(caption, text);
    }
    void date(const char* caption, int32_t time) const {
        char text[100];
        MedMethodFormatDate(text, sizeof text, time);
        pair(caption, text);
    }
};

// Accepts null, so a lookup that may find nothing can be passed straight in, as in
// itemOf(changerOf(node)).
MedMgrItemO* itemOf(TreeNodeO* node) {
    return node != nullptr ? MedDevTreeItem(node) : nullptr;
}

// Null means that the item has no descriptor of the expected type. The pages then fall back to
// "Unknown" for a drive and "Manual Changer" for a changer.
DevMgrDevFdO* devFdOf(MedMgrItemO* item) {
    return item != nullptr && ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC)
               ? static_cast<DevMgrDevFdO*>(item->oDevFd)
               : nullptr;
}

/* lockOwner - the name of what holds the lock word */
std::string lockOwner(int32_t lock) {
    // The result is empty when no batch owns the lock. The description is copied into the string
    // before the batch is released, because the pointer belongs to the batch.
    MedBatchO* owner = nullptr;
    std::string name;
    if (MedBatchGetLockOwner(&owner, lock) == 1 && owner != nullptr)
        name = hv::orNull(owner->Description);
    ObjRelease(&owner);
    return name;
}

TreeNodeO* changerOf(TreeNodeO* node) {
    TreeNodeO* changer = nullptr;
    return MedDevTreeParentNode(&changer, node, MEDMGR_MASK_CHANGERS) == 1 ? changer : nullptr;
}

TreeNodeO* bayOf(TreeNodeO* node) {
    TreeNodeO* bay = nullptr;
    return MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY) == 1 ? bay : nullptr;
}

// A probe time in the future marks a bay that is being held off. With lLastProbe at 1060 and the
// clock at 1000 the bay backs off for another 60 seconds; at 1060 the strict comparison ends it. A
// null bay is not backing off.
bool backingOff(TreeNodeO* bay) {
    MedMgrItemO* b = itemOf(bay);
    return b != nullptr && b->lLastProbe > MedUtilTimeNow();
}

// A nonzero standalone makes the tab set a screen of its own with an OK button; 0 is for a set
// that shares the screen with another. The result is the id that the pages are added to.
int32_t newTabs(PlgScreenO* screen, int32_t standalone) {
    int32_t tabs = -1;
    MedMethodStatusPageFrame(screen, &tabs, 0, nullptr, standalone);
    return tabs;
}

const char* driveStatusText(int32_t status) {
    static const struct {
        int32_t status;
        const char* text;
        int32_t id;
    } kTexts[] = {{0, "INVALID STATE", 2092},
                  {1, "UNAVAILABLE", 2084},
                  {2, "ONLINE", 2088},
                  {3, "OFFLINE", 2086},
                  {5, "BAD", 2090},
                  {6, "RESTARTING", 2083},
                  {7, "WAITING FOR CHANGER", 2085},
                  {8, "AVAILABLE", 2089},
                  {9, "UNMAPPED", 2091},
                  {10, "FORCED OFFLINE", 2087}};
    // Searched by value because the codes have a gap: 4 is not in the table and, like other
    // unknown codes, gives an empty text.
    for (const auto& t : kTexts)
        if (t.status == status)
            return L(t.text, t.id);
    return "";
}

void driveDetailsPage(PlgScreenO* screen, int32_t tabs, TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    Page page(screen, tabs, L("Details", 2075));
    DevMgrDevFdO* fd = devFdOf(item);
    if (fd == nullptr) {
        page.pair(L("Name", 2076), L("Unknown", 2080));
    } else {
        page.pair(L("Name", 2076), orNone(fd->pszName));
        page.pair(L("Machine", 2077), orNone(fd->pszMachine));
        if (item->lVersion > 2)
            page.pair("", L("NDMP Device Supported", 2078));
        // Starts at 0 and is read with a default of 0, so a drive whose options say nothing about
        // Worm gets no row.
        int32_t worm = 0;
        StnzOptionGetBoolean(&worm, fd->oOptions, "Device", "Worm", 0);
        if (worm)
            page.pair("", L("WORM Drive", 2079));
    }
    TreeNodeO* bay = bayOf(drive);
    // Backing off is a state of the bay and hides the drive's own status for as long as it lasts.
    page.pair(L("Drive status", 2081),
              backingOff(bay) ? L("BACKING OFF", 2082) : driveStatusText(item->lStatus));
    if (bay != nullptr) {
        // The media state sits in bits 4 to 7 of the bay's status word. A word of 0x12 gives 16
        // and reads LOADED, 0x22 gives 32 and reads UNLOADED / EMPTY, and 0x32 gives 48, which
        // matches none of the tests and reads INVALID STATE.
        int32_t bits = itemOf(bay)->lStatus & 0xF0;
        page.pair(L("Media status", 2093), bits == 0    ? L("UNKNOWN", 2094)
                                           : bits == 16 ? L("LOADED", 2095)
                                           : bits == 32 ? L("UNLOADED / EMPTY", 2096)
                                                        : L("INVALID STATE", 2097));
    }
    if (item->lLock != 0)
        page.pair(L("Locked by", 2098), lockOwner(item->lLock).c_str());
}

void driveStatisticsPage(PlgScreenO* screen, int32_t tabs, TreeNodeO* drive) {
    hv::ScopedObject<MedMgrDriveStatsO> stats;
    // Looked up before the page is made, so a drive without a statistics record gets no tab
    // instead of an empty one.
    if (MediaDbFindDriveStatistics(stats.out(), itemOf(drive)) != 1 || stats.p == nullptr)
        return;
    Page page(screen, tabs, L("Drive Statistics", 2102));
    page.bytes(L("Total Data Written", 2103), stats.p->TotalDataWritten);
    page.bytes(L("Total Data Read", 2104), stats.p->TotalDataRead);
    page.number(L("Write Errors", 2105), stats.p->WriteErrors);
    page.number(L("Read Errors", 2106), stats.p->ReadErrors);
    page.date(L("Date Last Written", 2107), stats.p->DateLastWritten);
    page.date(L("Date Last Read", 2108), stats.p->DateLastRead);
}

// Rows for a bay of a library-server library. The type of the location object tells how the drive
// is addressed: by panel, by a plain string, or by cuid and drive number. A bay without a device
// address adds no row, not even the device type.
void mappedRows(const Page& page, MedMgrItemO* bay, MedMgrItemO* changer) {
    if (bay->oDeviceAddress == nullptr)
        return;
    if (ObjCheckType(bay->oDeviceAddress, ACSLS_DRIVE_ID_MAGIC)) {
        auto* id = static_cast<AcslsDriveIdO*>(bay->oDeviceAddress);
        char text[256];
        if (ObjCheckType(id->location, ACSLS_PANEL_ID_MAGIC)) {
            auto* panel = static_cast<AcslsPanelIdO*>(id->location);
            // Both stay 0 if the panel carries no LSM id. The numbers are padded to three places:
            // acs 0, lsm 1, panel 10 and drive 2 give "Acs   0 Lsm   1 Panel  10 Drive   2" with
            // the untranslated format.
            long acs = 0, lsm = 0;
            if (ObjCheckType(panel->lsm, ACSLS_LSM_ID_MAGIC)) {
                acs = panel->lsm->acs;
                lsm = panel->lsm->lsm;
            }
            snprintf(text, sizeof text, L("Acs %3ld Lsm %3ld Panel %3ld Drive %3ld", 2130), acs, lsm,
                     long(panel->panel), long(id->drive));
            page.pair("Mapped to", text);
        } else if (ObjCheckType(id->location, OBJ_STRING_MAGIC)) {
            page.pair(L("Mapped to", 2131), orNone(ObjGetString(id->location)));
        } else if (ObjCheckType(id->location, IBMATL_DRIVE_ID_MAGIC)) {
            auto* atl = static_cast<IbmAtlDriveIdO*>(id->location);
            snprintf(text, sizeof text, L("Cuid %3ld Drive %3ld", 6297), long(atl->cuid), long(atl->drive));
            page.pair(L("Mapped to", 6296), text);
        }
    }
    MedMgrMixedMediaDataO* type = MedMgrMixedMediaGetDriveTypeData(changer, bay);
    if (type != nullptr && type->pszName != nullptr && type->pszName[0] != '\0')
        page.pair(L("Device Type", 2132), type->pszName);
}

/* libraryInfoPage - where the node lies in its library */
void libraryInfoPage(PlgScreenO* screen, int32_t tabs, TreeNodeO* node) {
    TreeNodeO* changerNode = changerOf(node);
    MedMgrItemO* changer = itemOf(changerNode);
    // The node asked about supplies the lock row at the end, while its position comes from
    // element, found below. The two differ when the storage node found is not the node itself.
    MedMgrItemO* item = itemOf(node);
    if (changer == nullptr || item == nullptr)
        return;
    bool manual = changer->lChangerType == MEDMGR_CHANGER_MANUAL;
    Page page(screen, tabs, manual ? L("Media Info", 2134) : L("Library Info", 2124));
    if (!manual) {
        page.pair(L("Name", 2125), MedUtilGetItemName(changer));
        TreeNodeO* elementNode = nullptr;
        MedDevTreeStorageNode(&elementNode, node);
        MedMgrItemO* element = itemOf(elementNode);
        // If no storage node is found, the node stands in as its own element, so the rows below
        // still have a source.
        if (element == nullptr)
            element = item;
        if (changer->head.value != MEDMGR_CLASS_ACSLS) {
            // An element address of 0 counts as a position and is shown, whereas a logical number
            // has to be above 0.
            if (element->lElementAddress >= 0)
                page.number(L("Physical slot position", 2126), element->lElementAddress);
            if (element->lNumber > 0)
                page.number(L("Logical slot position", 2127), element->lNumber);
            MedMgrMixedMediaDataO* type = nullptr;
            const char* caption = nullptr;
            if (element->lKind == MEDMGR_ITEM_BAY) {
                type = MedMgrMixedMediaGetDriveTypeData(changer, element);
                caption = L("Drive Type", 2128);
            } else {
                type = MedMgrMixedMediaGetSlotTypeData(changer, element);
                caption = L("Media Type", 2129);
            }
            if (type != nullptr && type->pszName != nullptr && type->pszName[0] != '\0')
                page.pair(caption, type->pszName);
        } else if (element->lKind != MEDMGR_ITEM_BAY) {
            // The mapping belongs to bays, so another kind of element in a library-server library
            // is listed as not mapped.
            page.pair(L("Not Mapped", 2133), "");
        } else {
            mappedRows(page, element, changer);
        }
    }
    if (item->lLock != 0)
        page.pair(L("Locked by", 2135), lockOwner(item->lLock).c_str());
}

// Adds up to two tabs from two separate records of the bay. The cleaning tab needs clean, the
// statistics tab needs stats, and the rows that compare the two need both.
void cleaningPages(PlgScreenO* screen, int32_t tabs, TreeNodeO* bayNode) {
    MedMgrItemO* bay = itemOf(bayNode);
    auto* stats = ObjCheckType(bay->oBayStats, MEDMGR_BAY_STATS_MAGIC)
                      ? static_cast<MedMgrBayStatsO*>(bay->oBayStats)
                      : nullptr;
    auto* clean = ObjCheckType(bay->oBayCleanStats, MEDMGR_BAY_CLEAN_STATS_MAGIC)
                      ? static_cast<MedMgrBayCleanStatsO*>(bay->oBayCleanStats)
                      : nullptr;
    if (clean != nullptr) {
        Page page(screen, tabs, L("Cleaning", 2109));
        page.date(L("Date Last Cleaned", 2110), clean->lastCleaned);
        page.duration(L("Time Since Last Clean", 2111), int64_t(MedUtilTimeNow()) - clean->lastCleaned);
        page.number(L("Times Cleaned", 2112), clean->word);
        if (bay->bCleanRequested)
            page.pair(L("Marked for cleaning", 2113), "");
        if (stats != nullptr) {
            // The cleaning record holds the totals as they stood at the last cleaning, so the
            // difference is what has come since. With 700 bytes written, 500 read and 900 noted at
            // the cleaning, 700 + 500 - 900 leaves 300. Time in use and soft errors are worked out
            // in the same way.
            page.bytes(L("Data Transferred Since Last Clean", 2114),
                       stats->bytesWritten + stats->bytesRead - clean->bytes);
            page.duration(L("Time In Use Since Last Clean", 2115),
                          int64_t(stats->writeUses) + stats->readUses - clean->uses);
            page.number(L("Soft Errors Since Last Clean", 2116),
                        stats->writeErrors + stats->readErrors - clean->errors);
        }
    }
    if (stats != nullptr) {
        Page page(screen, tabs, L("Statistics", 2117));
        page.bytes(L("Total Data Written", 2118), stats->bytesWritten);
        page.bytes(L("Total Data Read", 2119), stats->bytesRead);
        page.number(L("Total Write Errors", 2120), stats->writeErrors);
        page.number(L("Total Read Errors", 2121), stats->readErrors);
        page.duration(L("Time Writing", 2122), stats->writeUses);
        page.duration(L("Time Reading", 2123), stats->readUses);
    }
}

void reply(MsgMessageO* message, const char* title, const char* text) {
    MedMethodSendMessageScreen(message, title, text, nullptr);
}

} // namespace

extern "C" {

// Describes a medium from its tree item alone, by label format and barcode;
// MedMethodMediaStatusPages uses it when there is no database record to show. A media status other
// than the three tested adds no format row.
void MedMethodMediaLabelPage(PlgScreenO* screen, int32_t tabs, MedMgrItemO* media) {
    if (screen == nullptr || media == nullptr)
        return;
    Page page(screen, tabs, L("Details", 1964));
    if (media->lMediaStatus == 9)
        page.pair(L("Halvoren 5", 1965), L("Unix Format", 1966));
    else if (media->lMediaStatus == 10)
        page.pair(L("Halvoren 5", 1967), L("Windows NT Format", 1968));
    else if (media->lMediaStatus == MEDMGR_MEDIA_ANSI) {
        const char* name = MedUtilGetItemName(media);
        // The volume name follows the mark "ANSI: ", which is six characters long: "ANSI: VOL001"
        // gives "VOL001". A null name, or one without the mark, gives an empty value.
        const char* volume = name != nullptr ? strstr(name, "ANSI: ") : nullptr;
        page.pair(L("ASF Format", 1969), volume != nullptr ? volume + 6 : "");
    }
    const char* barcode = "";
    switch (media->lBarcodeState) {
    case 1:
        barcode = L("<NONE>", 1971);
        break;
    case 2:
        // An empty barcode reads <NONE> in this state, whereas state 6 below shows it as a blank.
        barcode = orNone(media->pszBarcode);
        break;
    case 3:
        barcode = L("<INVALID>", 1972);
        break;
    case 4:
        barcode = L("<UNAVAILABLE>", 1973);
        break;
    case 5:
        barcode = L("<UNKNOWN>", 1974);
        break;
    case 6: /* the barcode the library read */
        barcode = hv::orNull(media->pszBarcode);
        break;
    default:
        break;
    }
    page.pair(L("Barcode", 1970), barcode);
    if (media->bWriteProtected)
        page.pair(L("Write Protected", 1975), L("", 1976));
}

// Counterpart of libraryInfoPage for a medium: it names the holder and the home place instead of
// slot numbers. A node that is not a medium, or that has no changer above it, adds no tab.
void MedMethodLibraryInfoPage(PlgScreenO* screen, int32_t tabs, TreeNodeO* mediaNode) {
    MedMgrItemO* media = itemOf(mediaNode);
    TreeNodeO* changerNode = changerOf(mediaNode);
    MedMgrItemO* changer = itemOf(changerNode);
    if (screen == nullptr || media == nullptr || media->lKind != MEDMGR_ITEM_MEDIA || changer == nullptr)
        return;
    bool manual = changer->lChangerType == MEDMGR_CHANGER_MANUAL;
    Page page(screen, tabs, manual ? L("Media Info", 1994) : L("Library Info", 1989));
    if (!manual) {
        page.pair(L("Name", 1990), MedUtilGetItemName(changer));
        TreeNodeO* holder = mediaNode->parent;
        // In a library-server library the media type takes the place of the holder row.
        if (changer->head.value == MEDMGR_CLASS_ACSLS) {
            MedMgrMixedMediaDataO* type = MedMgrMixedMediaGetMediaTypeData(changer, media);
            if (type != nullptr && type->pszName != nullptr && type->pszName[0] != '\0')
                page.pair(L("Media Type", 1991), type->pszName);
        } else if (itemOf(holder) != nullptr) {
            page.pair(L("In", 1992), MedUtilNodeDisplayName(holder));
        }
        TreeNodeO* home = nullptr;
        // Home is shown while the medium is away from it. A medium in a drive gets both "In" and
        // "Home"; once it is back in its slot, home equals holder and the row is dropped. With a
        // home of -1 no search is made.
        if (media->lHome != -1 && MedUtilFindStorageByElementAddress(&home, changerNode, media->lHome) == 1 &&
            home != nullptr && home != holder)
            page.pair(L("Home", 1993), MedUtilNodeDisplayName(home));
    }
    if (media->lLock != 0)
        page.pair(L("Locked by", 1995), lockOwner(media->lLock).c_str());
    if (media->bWriteProtected)
        page.pair(L("Write Protected", 1996), L("", 1997));
    // 0 adds no row, -1 names a drive without its number, and another value is printed as the
    // number: 3 gives "DRIVE 3" with the untranslated format.
    if (media->lSuspectBy != 0) {
        char text[100];
        if (media->lSuspectBy == -1)
            snprintf(text, sizeof text, "%s", L("DRIVE", 1999));
        else
            snprintf(text, sizeof text, L("DRIVE %ld", 2000), long(media->lSuspectBy));
        page.pair(L("Marked Suspect By", 1998), text);
    }
    if (media->lMediaClass == MEDMGR_CLASS_WORM_TAPE_MEDIA)
        page.pair(L("WORM Media", 2001), "");
}

// Adds the medium's tab set and returns its id, which the caller needs to place the set on a
// shared screen. With a null screen or item the result is -1 and note is not touched. Otherwise
// note, if given, becomes a hint for a medium whose header has not been seen, or null.
int32_t MedMethodMediaStatusPages(PlgScreenO* screen, int32_t withOk, TreeNodeO* mediaNode,
                                  const char** note) {
    MedMgrItemO* media = itemOf(mediaNode);
    if (screen == nullptr || media == nullptr)
        return -1;
    if (note != nullptr)
        *note = media->bHeaderSeen ? nullptr : L("Needs Validation", 2072);
    int32_t tabs = -1;
    MedMethodStatusPageFrame(screen, &tabs, 0, nullptr, withOk);
    hv::ScopedObject<MedMgrMediaO> record;
    // The database pages need both a valid media status and a record found under the media id. If
    // either is lacking, the label page takes their place.
    if (media->lMediaStatus == MEDMGR_MEDIA_VALID && MedDbFindMedia(record.out(), &media->uMediaId) == 1 &&
        record.p != nullptr) {
        MedMethodMediaDetailsPage(screen, tabs, record.p);
        MedMethodMediaStatisticsPage(screen, tabs, record.p);
        MedMethodMediaHistoryPage(screen, tabs, record.p);
    } else {
        MedMethodMediaLabelPage(screen, tabs, media);
    }
    MedMethodLibraryInfoPage(screen, tabs, mediaNode);
    MedMethodRequestTab(screen, tabs, media->lLock);
    MedMethodBatchTab(screen, tabs, media->lLock);
    return tabs;
}

int32_t MedMethodAddDriveStatus(PlgScreenO* screen, int32_t standalone, TreeNodeO* drive) {
    int32_t tabs = newTabs(screen, standalone);
    driveDetailsPage(screen, tabs, drive);
    driveStatisticsPage(screen, tabs, drive);
    TreeNodeO* bay = bayOf(drive);
    // The place in the library is that of the bay, so the page is made for the bay, and for the
    // drive itself if no bay is found.
    libraryInfoPage(screen, tabs, bay != nullptr ? bay : drive);
    // Left out on a shared screen, where the medium's tab set calls for a request tab with the
    // medium's own lock.
    if (standalone)
        MedMethodRequestTab(screen, tabs, itemOf(drive)->lLock);
    MedMethodBatchTab(screen, tabs, itemOf(drive)->lLock);
    return tabs;
}

// A bay of one drive is shown as that drive. With none or several, no single drive can stand for
// the bay, so its own lock and place are shown. The cleaning pages follow in both cases, because
// their records hang on the bay and not on the drive.
int32_t MedMethodAddBayStatus(PlgScreenO* screen, int32_t standalone, TreeNodeO* bayNode) {
    int32_t tabs = -1;
    MedMgrItemO* bay = itemOf(bayNode);
    if (MedDevTreeCountBayDrives(bayNode) == 1 && MedDevTreeBayDriveNode(bayNode) != nullptr) {
        tabs = MedMethodAddDriveStatus(screen, standalone, MedDevTreeBayDriveNode(bayNode));
    } else {
        tabs = newTabs(screen, standalone);
        if (bay->lLock != 0) {
            Page page(screen, tabs, L("Details", 2099));
            page.pair(L("Locked by", 2100), lockOwner(bay->lLock).c_str());
            if (backingOff(bayNode))
                page.label(L("BACKING OFF", 2101));
        }
        libraryInfoPage(screen, tabs, bayNode);
        MedMethodRequestTab(screen, tabs, bay->lLock);
        MedMethodBatchTab(screen, tabs, bay->lLock);
    }
    cleaningPages(screen, tabs, bayNode);
    return tabs;
}

// Serves slots, ports and cleaning slots, whose set consists of the library tab alone.
int32_t MedMethodAddStorageStatus(PlgScreenO* screen, int32_t standalone, TreeNodeO* node) {
    int32_t tabs = newTabs(screen, standalone);
    libraryInfoPage(screen, tabs, node);
    return tabs;
}

int32_t MedMethodAddChangerStatus(PlgScreenO* screen, int32_t standalone, TreeNodeO* changerNode) {
    int32_t tabs = newTabs(screen, standalone);
    MedMgrItemO* changer = itemOf(changerNode);
    Page page(screen, tabs, L("Details", 2136));
    DevMgrDevFdO* fd = devFdOf(changer);
    if (fd == nullptr) {
        page.pair(L("Name", 2137), L("Manual Changer", 2139));
    } else {
        page.pair(L("Name", 2137), orNone(fd->pszName));
        page.pair(L("Machine", 2138), orNone(fd->pszMachine));
    }
    // The text is chosen from the status and the door state together.
    page.pair(L("Status", 2140), MedMethodChangerStatusText(changer->lStatus, changer->lDoorState));
    return tabs;
}

// Finds the node, decides whether a medium is shown along with it, builds the tab sets and replies
// with the screen. Refusals go out as message screens before a screen object is made. A null
// argument returns without a reply.
void MedMethodDoActionStatus(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr || action == nullptr)
        return;
    if (MedDevSvcCheckPrivilege(message, "ITEM_STATUS") != 1) {
        reply(message, L("Status", 2157), L("Permission denied", 2158));
        return;
    }
    ListO* path = ObjCheckType(action->path, LIST_MAGIC) ? static_cast<ListO*>(action->path) : nullptr;
    TreeNodeO* node = nullptr;
    if (MedUtilFindTreeNodeGivenGuiPath(&node, path) != 1 || node == nullptr) {
        // A path without a device node may still end in a GUI entry such as a group. That entry is
        // taken from action->node or, if that is not tree data, from the end of the path. The two
        // view values tested below are told that there is no status for the node; others are told
        // that it cannot be found.
        auto* last =
            path != nullptr && path->last != nullptr && ObjCheckType(path->last->item, GUI_TREE_DATA_MAGIC)
                ? static_cast<GuiTreeDataO*>(path->last->item)
                : nullptr;
        auto* data =
            ObjCheckType(action->node, GUI_TREE_DATA_MAGIC) ? static_cast<GuiTreeDataO*>(action->node) : last;
        if (data != nullptr && (data->view.value == 1005403 || data->view.value == MEDTREE_TYPE_GROUP))
            reply(message, L("Status", 2154), L("No Status for this Node", 2153));
        else
            reply(message, L("Unknown node", 2156), L("Cannot find this Node", 2155));
        return;
    }
    MedMgrItemO* item = itemOf(node);
    if (item == nullptr) {
        reply(message, L("Unknown node", 2152), L("No status available for this node", 2151));
        return;
    }
    TreeNodeO* media = nullptr;
    const char* caption = nullptr;
    // First pass over the kind: it turns away unknown kinds before a screen is made and looks for
    // a medium in the places that can hold one. A changer is not searched, so media stays null for
    // it.
    switch (item->lKind) {
    case MEDMGR_ITEM_DRIVE:
    case MEDMGR_ITEM_SLOT:
    case MEDMGR_ITEM_ENTRY_EXIT_PORT:
    case MEDMGR_ITEM_BAY:
    case MEDMGR_ITEM_CLEANING_SLOT:
        if (MedUtilFindMediaNode(&media, node, MEDMGR_MASK_MEDIA) != 1)
            media = nullptr;
        break;
    case MEDMGR_ITEM_CHANGER:
        break;
    default:
        reply(message, L("Unknown node", 2141), L("Do not know what this is", 2142));
        return;
    }
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    PlgSetScreenTitle(screen.p, MedUtilGetItemName(item));
    // Without a medium the device's tab set is the whole screen and brings its own OK button. With
    // one, the two sets share the button made further down.
    const int32_t standalone = media == nullptr ? 1 : 0;
    int32_t device = -1;
    switch (item->lKind) {
    case MEDMGR_ITEM_DRIVE:
        device = MedMethodAddDriveStatus(screen.p, standalone, node);
        caption = L("Drive", 2147);
        break;
    case MEDMGR_ITEM_CHANGER:
        device = MedMethodAddChangerStatus(screen.p, 1, node);
        caption = L("Changer", 2148);
        break;
    case MEDMGR_ITEM_SLOT: {
        MedMgrItemO* changer = itemOf(changerOf(node));
        // A slot of a library-server library gets no storage page. device then stays at -1, which
        // below gives a medium's tab set the screen to itself.
        if (changer == nullptr || changer->head.value != MEDMGR_CLASS_ACSLS) {
            device = MedMethodAddStorageStatus(screen.p, standalone, node);
            caption = L("Slot", 2143);
        }
        break;
    }
    case MEDMGR_ITEM_ENTRY_EXIT_PORT:
        device = MedMethodAddStorageStatus(screen.p, standalone, node);
        caption = L("Port", 2145);
        break;
    case MEDMGR_ITEM_BAY:
        device = MedMethodAddBayStatus(screen.p, standalone, node);
        caption = L("Drive", 2146);
        break;
    case MEDMGR_ITEM_CLEANING_SLOT:
        device = MedMethodAddStorageStatus(screen.p, standalone, node);
        caption = L("Cleaning Slot", 2144);
        break;
    default:
        break;
    }
    if (media != nullptr && device < 0) {
        // No device set was made, so the media pages stand alone and ask for an OK button of their
        // own.
        MedMethodMediaStatusPages(screen.p, 1, media, nullptr);
    } else if (media != nullptr) {
        const char* note = nullptr;
        int32_t mediaTabs = MedMethodMediaStatusPages(screen.p, 0, media, &note);
        // Id of the item placed last, -1 at first. A new item is hung below it and then takes over
        // as above, so the order of the label and below calls is the order on the screen, although
        // both tab sets were created earlier. The inner lambdas copy the value and so still see
        // the previous item.
        int32_t above = -1;
        auto label = [&](const char* text) {
            int32_t id = -1;
            PlgCreateLabel(screen.p, &id, 0, text);
            place(screen.p, id, [above](PositionO* at) {
                PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
                // Nothing has been placed yet, so this label goes to the top edge. It is the note
                // if there is one, otherwise the caption.
                if (above < 0)
                    PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
                else
                    PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, above, 5);
            });
            above = id;
        };
        // Places an item that already exists. Unlike a label it is tied to both the left and the
        // right side, so the tab set spans the width of the screen.
        auto below = [&](int32_t id) {
            place(screen.p, id, [above](PositionO* at) {
                PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
                PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
                PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, above, 5);
            });
            above = id;
        };
        if (note != nullptr)
            label(note);
        label(caption);
        below(device);
        label(L("Media", 2149));
        below(mediaTabs);
        int32_t ok = -1;
        if (PlgCreatePushButton(screen.p, &ok, 0, L("        OK        ", 2150))) {
            place(screen.p, ok, [above](PositionO* at) {
                PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 5);
                PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, above, 5);
            });
            PlgAddAction(screen.p, ok, ok, PLG_ACTION_CLOSE);
        }
    }
    MedSendReply(message, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
}

} // extern "C"
