/*
 * NAME
 *      medrepdevices - the report tables Drives, Libraries, EntryExitPorts and LibrarySlots
 *      (see medrepdevices.h)
 *
 * DESCRIPTION
 *      The fill functions know their fields by name (compared without regard to case) and
 *      the kind of value each carries; the integer fields of a drive are one table of
 *      {name, member}. Texts of states come from the catalogue; a state outside its table
 *      is shown as the table's "{...}" text.
 */
#include "medrepdevices.h"

#include <stdio.h>

#include <string>

#include "core/locale.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "mediamanager/mediamgr.h"
#include "medlists.h"
#include "medtables.h"

// Serves four report tables about drives, libraries, entry/exit ports and library slots from one
// shared engine. The exported functions are thin wrappers that pass a constant DeviceTable to
// init, give or exitContext, or its file and label to medrep::giveFields. Init builds a snapshot
// list and stores it in a context object; each GiveRecord call then runs the record loop over that
// snapshot, and the loop gets the table's fill function to set fields by name. Init must succeed
// before GiveRecord, and Exit releases the context. All state between calls lives in that context,
// as the tables here are constant.
HV_TRACE_MODULE("MEDREPDV")

namespace {

using medrep::is;

/* textOf - the text of a code in a table indexed by code, or null outside it */
template <size_t N> const char* textOf(const char* const (&texts)[N], int32_t code) {
    // N is deduced from the array, so the bound follows the table when entries are added. Null
    // comes back for a code outside the table and also for a null entry inside it, and callers
    // can't tell the two apart.
    return code >= 0 && size_t(code) < N ? texts[code] : nullptr;
}

/* ---- Drives ---- */

const char* driveState(int32_t state) {
    // Valid codes are 0 to 8, and the position in the array is the code, so entries must not be
    // reordered. Code 4 has no text: driveState(4) gives null just as driveState(9) does. Drives
    // and libraries share this table for their status.
    static const char* const texts[] = {"None", "Unavailable", "Online",  "Offline",  nullptr,
                                        "Bad",  "Restarting",  "Blocked", "Available"};
    return textOf(texts, state);
}

// One row ties a field name to the int32_t member that carries its value. A plain integer field of
// a drive needs only a new row, no new branch in the fill function.
struct DriveInteger {
    const char* name;
    int32_t MedDriveInfoO::*member;
};
// This table is searched before the other names in RepDrivesFillRecordNode, so a name listed here
// hides a later branch of the same name. Flags such as bLockMemory and bCompressData are in it too
// and are reported as integers, whereas libdrive is set as a boolean.
const DriveInteger kDriveIntegers[] = {
    {"drivereaderrors", &MedDriveInfoO::lReadErrors},
    {"drivewriteerrors", &MedDriveInfoO::lWriteErrors},
    {"transferbuffermem", &MedDriveInfoO::lTotalBufferSize},
    {"locktransbuff", &MedDriveInfoO::bLockMemory},
    {"waittapeready", &MedDriveInfoO::lNotReadyTimeout},
    {"waitnomedia", &MedDriveInfoO::lNoMediaTimeout},
    {"endtapereserve", &MedDriveInfoO::lMediaReserve},
    {"emptydrivepoll", &MedDriveInfoO::lPollEmptyDrive},
    {"blocksize", &MedDriveInfoO::lBlockSize},
    {"waitpluginconnect", &MedDriveInfoO::lConnectTimeout},
    {"shortreads", &MedDriveInfoO::bShortReads},
    {"scsifast", &MedDriveInfoO::lShortTimeout},
    {"scsislow", &MedDriveInfoO::lMediumTimeout},
    {"scsiveryslow", &MedDriveInfoO::lLongTimeout},
    {"compress", &MedDriveInfoO::bCompressData},
    {"compressthreshold", &MedDriveInfoO::lMinCompression},
    {"compressdatablocks", &MedDriveInfoO::lBlocksPerUnit},
    {"TimesCleaned", &MedDriveInfoO::lCleanings},
    {"UseTimeSinceCleaning", &MedDriveInfoO::lUsesSinceClean},
    {"SoftErrorsSinceCleaning", &MedDriveInfoO::lErrorsSinceClean},
};

/* A time of the drive as its three fields: the time itself, its date, its time of day. */
struct DriveTime {
    // Field name for the raw time value, set with setSysTime.
    const char* sys;
    // Field name for the date part of the same value.
    const char* date;
    // Field name for the time of day of the same value.
    const char* clock;
    // The single member from which all three fields are derived, so they agree within a record.
    int32_t MedDriveInfoO::*member;
};
// Each row serves three report fields. For example, "datelastread" matches the date column of the
// second row and so shows lDateLastRead through setDate.
const DriveTime kDriveTimes[] = {
    {"systimelastwritten", "datelastwritten", "timelastwritten", &MedDriveInfoO::lDateLastWritten},
    {"systimelastread", "datelastread", "timelastread", &MedDriveInfoO::lDateLastRead},
    {"SysTimeLastCleaned", "DateLastCleaned", "TimeLastCleaned", &MedDriveInfoO::lLastCleaned},
};

/* fillTime - one of the three fields of a time when the name is one of them */
template <typename R, size_t N>
bool fillTime(RepRecordFieldO* value, const R* r, const char* name, const DriveTime (&times)[N]) {
    // The name is compared with the three columns of each row in turn. When none fits, the
    // continue skips the return below and the next row is tried, so reaching that return means a
    // value was set.
    for (const DriveTime& t : times) {
        if (is(name, t.sys))
            medrep::setSysTime(value, r->*t.member);
        else if (is(name, t.date))
            medrep::setDate(value, r->*t.member);
        else if (is(name, t.clock))
            medrep::setTimeOfDay(value, r->*t.member);
        else
            continue;
        return true;
    }
    // False means only that the name is not a time field; the caller then goes on to its other
    // names.
    return false;
}

/* RepDrivesFillRecordNode - one field of a drive; false for a name it does not know */
bool RepDrivesFillRecordNode(RepRecordFieldO* value, void* item, const char* name) {
    // The cast is unchecked here. It relies on the item check that give() hands to the record
    // loop, which compares the item with the table's itemMagic.
    auto* r = static_cast<MedDriveInfoO*>(item);
    ModuleTrace(1, 0, TRACE_VERBOSE, "RepDrivesFillRecordNode(): field '%s'", name);
    // Lookup runs from the integer table to the time table and then to the chain of single names.
    // The first match decides, and only a name that misses all three stages gives false.
    for (const DriveInteger& f : kDriveIntegers)
        if (is(name, f.name)) {
            medrep::setInteger(value, r->*f.member);
            return true;
        }
    if (fillTime(value, r, name, kDriveTimes))
        return true;
    if (is(name, "drivename")) {
        medrep::setText(value, r->pszName);
    } else if (is(name, "DriveId")) {
        medrep::setUnique(value, r->uItemId);
    } else if (is(name, "product")) {
        medrep::setText(value, r->pszProduct);
    } else if (is(name, "vendor")) {
        medrep::setText(value, r->pszVendor);
    } else if (is(name, "drivemachine")) {
        medrep::setText(value, r->pszMachine);
    } else if (is(name, "status")) {
        if (const char* text = driveState(r->lStatus))
            medrep::setText(value, text);
    } else if (is(name, "libdrive")) {
        medrep::setBoolean(value, r->bInLibrary != 0);
    } else if (is(name, "bay")) {
        // Bay and library name have a meaning only for a drive inside a library. A standalone
        // drive shows the N/A state instead of whatever the strings hold.
        r->bInLibrary ? medrep::setText(value, r->pszBay) : medrep::setState(value, REP_STATE_NA);
    } else if (is(name, "libraryname")) {
        r->bInLibrary ? medrep::setText(value, r->pszLibrary) : medrep::setState(value, REP_STATE_NA);
    } else if (is(name, "mediaid")) {
        // The media id is shown only while bHasMedia is set, so an id left in the record of an
        // empty drive does not reach the report.
        r->bHasMedia ? medrep::setUnique(value, r->uMediaId) : medrep::setState(value, REP_STATE_NA);
    } else if (is(name, "barcode")) {
        // The barcode follows the same rule as the media id: without media the field is N/A, and
        // the string is not looked at.
        if (!r->bHasMedia) {
            medrep::setState(value, REP_STATE_NA);
        } else {
            ModuleTrace(2, 0, TRACE_VERBOSE, "RepDrivesFillRecordNode: drive barcode found '%s'",
                        hv::orNull(r->pszBarcode));
            medrep::setText(value, r->pszBarcode);
        }
    } else if (is(name, "drivedatawritten")) {
        medrep::setInt64(value, r->llBytesWritten);
    } else if (is(name, "drivedataread")) {
        medrep::setInt64(value, r->llBytesRead);
    } else if (is(name, "compression")) {
        // A missing compression name becomes the literal text "N/A", a text value, unlike the
        // REP_STATE_NA state that the library and media fields use.
        medrep::setText(value, r->pszCompression != nullptr ? r->pszCompression : "N/A");
    } else if (is(name, "DataSinceCleaning")) {
        medrep::setInt64(value, r->llBytesSinceClean);
    } else {
        // No stage knew the name. The field is left unset and the false tells the record loop that
        // the table does not support it.
        return false;
    }
    return true;
}

/* ---- Libraries ---- */

/* coded - the code's text, or the "{...}" text with the code, traced */
void coded(RepRecordFieldO* value, const char* text, const char* other, int32_t code, const char* trace,
           bool longInTrace = false) {
    // A known code is shown by its text and leaves no trace. The rest of the function runs only
    // for a null text, which also covers a null entry within a table: library status 4 is shown as
    // "{status 4}".
    if (text != nullptr) {
        medrep::setText(value, text);
        return;
    }
    char shown[20];
    // The formats passed as other all use %ld, so the code is widened to long to match on every
    // platform. The write is bounded by the size of the buffer.
    snprintf(shown, sizeof shown, other, long(code));
    // The trace texts differ in their conversion: the status text has %ld, the others %d. The
    // argument's type must match the conversion in a variadic call, so a caller whose trace text
    // has %ld must pass true for longInTrace.
    if (longInTrace)
        ModuleTrace(3, 0, TRACE_NORMAL, trace, long(code));
    else
        ModuleTrace(3, 0, TRACE_NORMAL, trace, int(code));
    medrep::setText(value, shown);
}

// Valid codes are 0 to 4, by position. Type 2 gives "Robot", while type 5 gives null and is shown
// by coded() as "{type 5}".
const char* libraryType(int32_t type) {
    static const char* const texts[] = {"Unknown", "Manual", "Robot", "Robot + EE Port",
                                        "Robot + In/Out Port"};
    return textOf(texts, type);
}

// Valid codes are 0 to 11, by position. The first six describe the door and the later ones the EE
// port, so 4 is "Open" but 8 is "EE Port open".
const char* doorState(int32_t state) {
    static const char* const texts[] = {
        "Unknown",      "Closed",           "Needs Opening",         "Opening",
        "Open",         "Closing",          "EE Port needs opening", "EE Port opening",
        "EE Port open", "EE Port extended", "EE Port closing",       "EE Port closing clean"};
    return textOf(texts, state);
}

// Valid codes are 0 to 6, by position; 0 is the text "default", not an unknown format.
const char* tapeFormat(int32_t format) {
    static const char* const texts[] = {"default", "CPIO", "MTF", "any", "HV5 Unix", "HV5 NT", "Asf"};
    return textOf(texts, format);
}

/* RepLibrariesFillRecordNode - one field of a library; false for a name it does not know */
bool RepLibrariesFillRecordNode(RepRecordFieldO* value, void* item, const char* name) {
    // As with drives, the item's kind has been checked by the record loop before this cast.
    auto* r = static_cast<MedLibInfoO*>(item);
    ModuleTrace(4, 0, TRACE_VERBOSE, "RepLibrariesFillRecordNode(): field '%s'", name);
    if (is(name, "libraryid")) {
        medrep::setUnique(value, r->uItemId);
    } else if (is(name, "libraryname")) {
        medrep::setText(value, r->pszName);
    } else if (is(name, "vendor")) {
        medrep::setText(value, r->pszVendor);
    } else if (is(name, "product")) {
        medrep::setText(value, r->pszProduct);
    } else if (is(name, "librarymachine")) {
        medrep::setText(value, r->pszMachine);
    } else if (is(name, "librarystatus")) {
        // For these four coded fields a code without a text still fills the field and returns
        // true, so one unexpected value does not end the report.
        coded(value, driveState(r->lStatus), "{status %ld}", r->lStatus,
              "RepLibrariesFillRecordNode: status value %ld encountered", true);
    } else if (is(name, "type")) {
        coded(value, libraryType(r->lChangerType), "{type %ld}", r->lChangerType,
              "RepLibrariesFillRecordNode: type value %d encountered");
    } else if (is(name, "doorstatus")) {
        coded(value, doorState(r->lDoorState), "{type %ld}", r->lDoorState,
              "RepLibrariesFillRecordNode: door status value %d encountered");
    } else if (is(name, "deftapefmt")) {
        coded(value, tapeFormat(r->lLabelFormat), "{type %ld}", r->lLabelFormat,
              "RepLibrariesFillRecordNode: def tape format value %d encountered");
    } else if (is(name, "numblanks")) {
        hv::ScopedObject<MedLibInfoNumBlkO> blank;
        // The blank count is not a member of the record but an item in its extension list. Both
        // the result 1 and a non-null object are needed before it is read. Otherwise the field is
        // N/A rather than 0, which keeps "count not known" apart from "no blanks".
        if (ListGetExtensionItem(reinterpret_cast<void**>(blank.out()), r->oExtensions,
                                 MED_LIB_INFO_NUMBLK_MAGIC) == 1 &&
            blank.p != nullptr)
            medrep::setInteger(value, blank.p->lBlank);
        else
            medrep::setState(value, REP_STATE_NA);
    } else {
        return false;
    }
    return true;
}

/* ---- Ports and slots ---- */

struct PlaceText {
    const char* text;
    // Catalogue number used when the state belongs to an entry/exit port.
    int32_t port;
    // Catalogue number used when the state belongs to a library slot.
    int32_t slot;
};
// The row's position is the place state, so the order must not change. For states 0 to 4 the port
// and slot numbers differ: state 1 uses 2301 for a port and 2306 for a slot. State 5 uses 2310 for
// both.
const PlaceText kPlaceStates[] = {{"Empty", 2300, 2305},      {"Has Media", 2301, 2306},
                                  {"Reserved", 2302, 2307},   {"User-Locked", 2303, 2308},
                                  {"ASF-Locked", 2304, 2309}, {"Has Blank Media", 2310, 2310}};

/* placeState - the state's catalogue text; "(null)" for a state outside the table */
void placeState(RepRecordFieldO* value, int32_t state, bool port) {
    // The limits repeat the size of kPlaceStates, which has six rows, and protect the index below.
    // A new row needs the upper limit raised with it, or its state will be treated as bad.
    if (state < 0 || state > 5) {
        ModuleTrace(5, 1, TRACE_ALWAYS,
                    port ? "RepEntryExitPortsFillRecordNode: bad status value %d"
                         : "RepLibrarySlotsFillRecordNode: bad status value %d",
                    int(state));
        // A bad state still yields a text, so the record is completed and the run continues; the
        // trace holds the actual value.
        medrep::setText(value, "(null)");
        return;
    }
    const PlaceText& t = kPlaceStates[state];
    // The row's own text goes along with the catalogue number, and the port flag picks which of
    // the two numbers is used.
    medrep::setText(value, LocaleGetStaticString(t.text, port ? t.port : t.slot));
}

/* holdsMedia - the place state says media (blank or not) sit there */
bool holdsMedia(int32_t state) {
    // Reserved and locked places (2, 3 and 4) count as holding no media here, so fields that
    // depend on this test show N/A for them.
    return state == 1 || state == 5;
}

/* barcodeOf - the barcode text a place's extension list carries, or null without one */
std::string barcodeOf(ListO* extensions, bool* found) {
    hv::ScopedObject<MedInfoBarcodeO> barcode;
    *found = ListGetExtensionItem(reinterpret_cast<void**>(barcode.out()), extensions,
                                  MED_SLOT_INFO_BARCODE_MAGIC) == 1 &&
             barcode.p != nullptr;
    // The text is copied into a std::string because the barcode object is held only by this
    // function's scoped holder. Without an item the result is an empty string, so callers must
    // test found, not the text.
    return *found ? hv::orNull(ObjGetString(barcode.p->oBarcode)) : std::string();
}

/* RepEntryExitPortsFillRecordNode - one field of a port; false for a name it does not know */
bool RepEntryExitPortsFillRecordNode(RepRecordFieldO* value, void* item, const char* name) {
    auto* r = static_cast<MedEEPortInfoO*>(item);
    ModuleTrace(6, 0, TRACE_VERBOSE, "RepEntryExitPortsFillRecordNode(): field '%s'", name);
    if (is(name, "libraryid")) {
        medrep::setUnique(value, r->uLibraryId);
    } else if (is(name, "entryexitport")) {
        medrep::setText(value, r->pszName);
    } else if (is(name, "portnumber")) {
        medrep::setInteger(value, r->lNumber);
    } else if (is(name, "logicalposition")) {
        // The logical position comes from lNumberAgain, a separate member from the lNumber shown
        // as portnumber, while the physical position is the element address.
        medrep::setInteger(value, r->lNumberAgain);
    } else if (is(name, "physicalposition")) {
        medrep::setInteger(value, r->lElementAddress);
    } else if (is(name, "portstatus")) {
        // The true selects the port numbers of the catalogue; the slot function passes false for
        // the same states.
        placeState(value, r->lState, true);
    } else if (is(name, "mediaid")) {
        // For a port, states 1 and 5 show the media id. A port in state 2, for example, shows N/A
        // even if uMediaId is set.
        holdsMedia(r->lState) ? medrep::setUnique(value, r->uMediaId) : medrep::setState(value, REP_STATE_NA);
    } else {
        return false;
    }
    return true;
}

/* RepLibrarySlotsFillRecordNode - one field of a slot; false for a name it does not know */
bool RepLibrarySlotsFillRecordNode(RepRecordFieldO* value, void* item, const char* name) {
    auto* r = static_cast<MedSlotInfoO*>(item);
    ModuleTrace(7, 0, TRACE_VERBOSE, "RepLibrarySlotsFillRecordNode: field '%s'", name);
    if (is(name, "libraryid")) {
        medrep::setUnique(value, r->uLibraryId);
    } else if (is(name, "physicalslotposition")) {
        medrep::setInteger(value, r->lElementAddress);
    } else if (is(name, "logicalslotposition")) {
        medrep::setInteger(value, r->lNumber);
    } else if (is(name, "slotstatus")) {
        placeState(value, r->lState, false);
    } else if (is(name, "mediaid")) {
        r->lState == 1 ? medrep::setUnique(value, r->uMediaId) : medrep::setState(value, REP_STATE_NA);
    } else if (is(name, "barcode")) {
        bool found = false;
        std::string barcode = barcodeOf(r->oExtensions, &found);
        // Two conditions must hold: the extension list carries a barcode, and the state says media
        // are there. A reserved slot (state 2) whose record still has a barcode therefore shows
        // N/A.
        if (!found || !holdsMedia(r->lState)) {
            medrep::setState(value, REP_STATE_NA);
        } else {
            ModuleTrace(8, 0, TRACE_VERBOSE, "RepLibrarySlotsFillRecordNode: media slot barcode found '%s'",
                        barcode.c_str());
            medrep::setText(value, barcode.c_str());
        }
    } else {
        return false;
    }
    return true;
}

/* ---- The four operations of a list-backed table ---- */

/* The snapshot builder, the context kind and the texts of one device table. */
struct DeviceTable {
    // Makes the snapshot list; init() accepts it only when the result is 1 and the list is not
    // null.
    int32_t (*build)(ListO** out);
    // Kind of the table's context object. It is checked on every give and exit, and isPlaces()
    // also uses it to choose the context's layout.
    uint32_t contextMagic;
    const char* contextFormat;
    // Kind that every item of the snapshot must have. The fill function's cast depends on it, so
    // the two must name the same record type.
    uint32_t itemMagic;
    // Two messages for the record loop: the first for an item of the wrong kind, the second, with
    // a %s for the name, for a field the fill function refused.
    medrep::LoopTexts texts;
    medrep::Fill fill;
    // The fields file and the label are used only by the GiveFields wrappers, which need no
    // context and no earlier Init.
    const char* file;
    const char* label;
};

// Builder, item kind and fill function must agree on MedDriveInfoO; the same holds for the record
// type of each table below.
const DeviceTable kDrives{
    MedMgrGetDriveInfoList,
    REP_DRIVES_CONTEXT_MAGIC,
    REP_DRIVES_CONTEXT_FORMAT,
    MED_DRIVE_INFO_MAGIC,
    {"Bad drive info object in Drives data grabber", "Drives data grabber given unsupported field '%s'"},
    RepDrivesFillRecordNode,
    "drives",
    "drives"};
const DeviceTable kLibraries{
    MedMgrGetChangerInfoList,
    REP_LIBRARIES_CONTEXT_MAGIC,
    REP_LIBRARIES_CONTEXT_FORMAT,
    MED_LIB_INFO_MAGIC,
    {"Bad lib info object in Libraries data grabber", "Libraries data grabber given unsupported field '%s'"},
    RepLibrariesFillRecordNode,
    "Libraries",
    "libraries"};
// Ports and slots use RepPlacesContextO, so their context kinds must also be listed in isPlaces().
const DeviceTable kPorts{MedMgrGetEEPortInfoList,
                         REP_EEPORTS_CONTEXT_MAGIC,
                         REP_EEPORTS_CONTEXT_FORMAT,
                         MED_ENTRY_EXIT_PORT_INFO_MAGIC,
                         {"Bad MedEntryExitPortInfoO object in EntryExitPorts data grabber",
                          "EntryExitPorts data grabber given unsupported field '%s'"},
                         RepEntryExitPortsFillRecordNode,
                         "EntryExitPorts",
                         "EntryExitPorts"};
const DeviceTable kSlots{MedMgrGetSlotInfoList,
                         REP_LIBRARY_SLOTS_CONTEXT_MAGIC,
                         REP_LIBRARY_SLOTS_CONTEXT_FORMAT,
                         MED_SLOT_INFO_MAGIC,
                         {"Bad MedSlotInfoO object in LibrarySlots data grabber",
                          "Library slots data grabber given unsupported field '%s'"},
                         RepLibrarySlotsFillRecordNode,
                         "LibrarySlots",
                         "LibrarySlots"};

/* snapshotOf, currentOf - the two fields of either context shape */
ListO** snapshotOf(void* context, bool places) {
    // The two context types hold these fields in opposite order: snapshot is first in
    // RepPlacesContextO and second in RepDevicesContextO. With the wrong flag the current item
    // would be taken for the list.
    return places ? &static_cast<RepPlacesContextO*>(context)->snapshot
                  : &static_cast<RepDevicesContextO*>(context)->snapshot;
}
void** currentOf(void* context, bool places) {
    // Gives the address of the field, not its value, so the record loop can keep the item being
    // filled in the context from one call to the next.
    return places ? &static_cast<RepPlacesContextO*>(context)->current
                  : &static_cast<RepDevicesContextO*>(context)->current;
}

// A new table whose context is a RepPlacesContextO must be added here. Otherwise init() would
// create it, and give() would read it, as a RepDevicesContextO.
bool isPlaces(const DeviceTable& t) {
    return t.contextMagic == REP_EEPORTS_CONTEXT_MAGIC || t.contextMagic == REP_LIBRARY_SLOTS_CONTEXT_MAGIC;
}

int32_t init(const DeviceTable& t, void** context) {
    bool places = isPlaces(t);
    void* made = places ? static_cast<void*>(
                              medrep::newContext<RepPlacesContextO>(context, t.contextMagic, t.contextFormat))
                        : static_cast<void*>(medrep::newContext<RepDevicesContextO>(context, t.contextMagic,
                                                                                    t.contextFormat));
    // Nothing has been built yet at this point, so there is nothing to release.
    if (made == nullptr)
        return 0;
    ListO* list = nullptr;
    // A result of 1 with a null list counts as failure too, so a context handed out by init() has
    // a snapshot. An empty list is accepted.
    if (t.build(&list) != 1 || list == nullptr) {
        // The builder may have left a list behind even though it failed, so the list is released
        // as well as the new context. The caller's *context is not assigned on this path.
        ObjRelease(&list);
        ObjRelease(&made);
        return 0;
    }
    *snapshotOf(made, places) = list;
    *context = made;
    return 1;
}

int32_t give(const DeviceTable& t, RepRecordO* record, void* context, RepDGParamsO* params) {
    // The context arrives as an untyped pointer, so its kind is checked before any cast. A context
    // of another table gives 0, the failure result, not the result for no more records.
    if (!ObjCheckType(context, t.contextMagic))
        return 0;
    bool places = isPlaces(t);
    uint32_t kind = t.itemMagic;
    // The loop receives the snapshot list itself but the address of the current field, as it has
    // to update the latter. The lambda copies the item kind and rejects foreign items before the
    // fill function casts them.
    return medrep::giveListRecord(
        record, params, *snapshotOf(context, places), currentOf(context, places),
        [kind](void* item) { return ObjCheckType(item, kind) != 0; }, t.texts, t.fill);
}

void exitContext(const DeviceTable& t, void** context) {
    // Only a context of this table's own kind is released; a null address or an object of another
    // kind is left alone. ObjRelease gets the address of the caller's pointer.
    if (context != nullptr && ObjCheckType(*context, t.contextMagic))
        ObjRelease(context);
}

} // namespace

extern "C" {

int32_t RepDrivesInit(void** context, RepDGParamsO*) {
    ModuleTrace(10, 0, TRACE_NORMAL, "RepDrivesInit");
    return init(kDrives, context);
}

int32_t RepDrivesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    ModuleTrace(11, 0, TRACE_VERBOSE, "RepDrivesGiveRecord");
    int32_t given = give(kDrives, record, context, params);
    // The normal end of the list gets its own trace; a failure result passes through to the caller
    // untraced by this wrapper.
    if (given == eRDGRNoMoreRecords)
        ModuleTrace(12, 0, TRACE_NORMAL, "RepDrivesGiveRecord(): finished.");
    return given;
}

void RepDrivesExit(void** context, RepDGParamsO*) {
    ModuleTrace(13, 0, TRACE_NORMAL, "RepDrivesExit");
    exitContext(kDrives, context);
}

int32_t RepDrivesGiveFields(ListO** list) {
    return medrep::giveFields(list, kDrives.file, kDrives.label);
}

int32_t RepLibrariesInit(void** context, RepDGParamsO*) {
    ModuleTrace(14, 0, TRACE_NORMAL, "RepLibsInit");
    return init(kLibraries, context);
}

int32_t RepLibrariesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    ModuleTrace(15, 0, TRACE_VERBOSE, "RepLibrariesGiveRecord");
    int32_t given = give(kLibraries, record, context, params);
    // The result is returned unchanged, so this test affects only the trace.
    if (given == eRDGRNoMoreRecords)
        ModuleTrace(16, 0, TRACE_NORMAL, "RepLibrariesGiveRecord(): finished.");
    return given;
}

void RepLibrariesExit(void** context, RepDGParamsO*) {
    ModuleTrace(17, 0, TRACE_NORMAL, "RepLibrariesExit");
    exitContext(kLibraries, context);
}

int32_t RepLibrariesGiveFields(ListO** list) {
    return medrep::giveFields(list, kLibraries.file, kLibraries.label);
}

int32_t RepEntryExitPortsInit(void** context, RepDGParamsO*) {
    return init(kPorts, context);
}

int32_t RepEntryExitPortsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    // Unlike the other three tables, the port wrappers add no traces of their own; what is traced
    // comes from the code they call.
    return give(kPorts, record, context, params);
}

void RepEntryExitPortsExit(void** context, RepDGParamsO*) {
    exitContext(kPorts, context);
}

int32_t RepEntryExitPortsGiveFields(ListO** list) {
    return medrep::giveFields(list, kPorts.file, kPorts.label);
}

int32_t RepLibrarySlotsInit(void** context, RepDGParamsO*) {
    int32_t made = init(kSlots, context);
    // Any failure of init() ends up here, also when the context could not be created, so the trace
    // alone does not tell which step failed.
    if (made != 1)
        ModuleTrace(18, 1, TRACE_ALWAYS, "Slot info list was NULL");
    return made;
}

int32_t RepLibrarySlotsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    ModuleTrace(19, 0, TRACE_VERBOSE, "libraryslots - Giving a record....");
    int32_t given = give(kSlots, record, context, params);
    // Both outcomes that yield no record are traced, at different levels: the end of the list is
    // verbose only, while a 0, which aborts the run, is traced always.
    if (given == eRDGRNoMoreRecords)
        ModuleTrace(20, 0, TRACE_VERBOSE, "Current node is NULL");
    else if (given == 0)
        ModuleTrace(21, 1, TRACE_ALWAYS, "Failed to fill a record node");
    return given;
}

void RepLibrarySlotsExit(void** context, RepDGParamsO*) {
    exitContext(kSlots, context);
}

int32_t RepLibrarySlotsGiveFields(ListO** list) {
    return medrep::giveFields(list, kSlots.file, kSlots.label);
}

} /* extern "C" */
