/*
 * meddevmap - map and unmap a bay of a library-server library. See meddevmap.h.
 *
 * The bay carries the user lock (-2) only while its screen waits; every way the wait ends
 * (an answer, the channel going, the library going) gives the lock back before anything
 * else is decided, so that a refused mapping never leaves the bay held. The drive id is
 * built only from the numbers of the answer and compared with every bay of the library
 * before it is stored, so one drive of the library never sits in two bays.
 */
#include "meddevmap.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medmethod.h"
#include "medconfig.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "mixedmedia.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

// Ties a bay to a library-server drive id, or removes that tie, in two steps around a GUI screen.
// The first step checks the bay, sets the callback lock, registers a wait on the requester's
// channel and sends the screen. The second step is the callback, run for an answer, a lost channel
// or a changer event; it returns 0 only when the changer is not the bay's own. The steps share the
// bay's lock and the object kept in the wait's record. On OK the mapping callback builds the drive
// id with mappingOf and stores it with apply, while the unmapping callback clears it.
HV_TRACE_MODULE("MEDDEVMAP")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

MedMgrItemO* itemOf(TreeNodeO* node) {
    return MedDevTreeItem(node);
}

// The callback lock is not in this set, so a second map or unmap request for a bay whose screen is
// still open is refused as busy.
bool sessionFree(int32_t lock) {
    return lock == MEDMGR_BATCH_UNLOCKED || lock == MEDMGR_BATCH_SOFT_SESSION_LOCK ||
           lock == MEDMGR_BATCH_HARD_SESSION_LOCK;
}

// Null when the bay has no changer above it; both steps of a mapping turn that into a refusal.
TreeNodeO* libraryOf(TreeNodeO* bay) {
    TreeNodeO* library = nullptr;
    return MedDevTreeParentNode(&library, bay, MEDMGR_MASK_CHANGERS) == 1 ? library : nullptr;
}

/* inTree - the node is still the one the tree holds for its item */
bool inTree(TreeNodeO* node) {
    // The item is looked up again by its id and the node pointers compared, so a bay whose node
    // was replaced by another with the same id counts as lost. The wait's record holds a reference
    // to the node, so it can still be read after the tree has dropped it.
    MedMgrItemO* item = itemOf(node);
    TreeNodeO* found = nullptr;
    return item != nullptr && MedDevTreeFindItemById(&found, nullptr, &item->uItemId) == 1 && found == node;
}

DevMgrDevFdO* devFdOf(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item != nullptr && ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC)
               ? static_cast<DevMgrDevFdO*>(item->oDevFd)
               : nullptr;
}

// The value starts at 0, so a library without device data or without options reads as not having
// the option.
bool libraryOption(TreeNodeO* library, const char* key) {
    DevMgrDevFdO* fd = devFdOf(library);
    int32_t value = 0;
    if (fd != nullptr && fd->oOptions != nullptr)
        StnzOptionGetBoolean(&value, fd->oOptions, "Library", key, 0);
    return value != 0;
}

/* acsNumber - the number of the library's ACS name, "ACS" and a number and nothing more */
bool acsNumber(TreeNodeO* library, int32_t* out) {
    DevMgrDevFdO* fd = devFdOf(library);
    const char* name = fd != nullptr && ObjCheckType(fd->oDeviceFd, OBJ_STRING_MAGIC)
                           ? ObjGetString(fd->oDeviceFd)
                           : nullptr;
    long number = 0;
    char rest = 0;
    // The extra %c catches anything after the number: "ACS12" converts one field and gives 12,
    // "ACS12x" converts two and is refused, and "ACS" alone converts none. The range test keeps
    // the cast to int32_t from changing the value; "ACS-1" fails it.
    if (name == nullptr || sscanf(name, "ACS%ld%c", &number, &rest) != 1 || number < 0 || number > INT32_MAX)
        return false;
    *out = int32_t(number);
    return true;
}

// Replaces the callback's text, freeing the old string first and storing a pool copy, so the
// locale's static string is never handed over to be freed. A null slot means the text isn't
// wanted.
void setText(MedMgrCallbackArgsT* a, const char* text) {
    if (a->text == nullptr)
        return;
    MemFree(a->text);
    *a->text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

void setTitle(MedMgrCallbackArgsT* a, const char* title) {
    if (a->title == nullptr)
        return;
    MemFree(a->title);
    *a->title = StrDuplicateIntoPool(title, MemGetDefaultPoolId());
}

/* release - the user lock of the bay given back */
void release(TreeNodeO* bay) {
    // Only the callback lock is given back; a lock that something else has set since is left
    // alone. A second call finds the bay unlocked and does nothing, so each exit path can call
    // this without keeping count.
    MedMgrItemO* item = itemOf(bay);
    if (item != nullptr && item->lLock == MEDMGR_BATCH_CALLBACK_LOCK) {
        item->lLock = MEDMGR_BATCH_UNLOCKED;
        MedUtilDeviceTreeChanged();
    }
}

/* wait - the record of a wait on the request's channel for the routine, about the object */
bool wait(MsgMessageO* message, MedMgrCallbackFunctionT routine, void* object) {
    // The record takes its own references to the requester and the object, so both last beyond the
    // request that began the wait. The caller must have set the bay's lock already, and puts the
    // old one back when this returns false.
    hv::ScopedObject<MedMgrCallbackO> record;
    if (!ObjCreate(record.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    record.p->callback = routine;
    record.p->requester = message->source;
    ObjIncRefCount(message->source);
    record.p->node = object;
    ObjIncRefCount(object);
    return MedMethodAddCallback(record.p) == 1;
}

// Fixes one side of an item per call, so the callers use it twice, once for the vertical and once
// for the horizontal place. If the position can't be created the item just goes without it.
void place(PlgScreenO* screen, int32_t id, int32_t side, int32_t type, int32_t value, int32_t target,
           int32_t offset) {
    PositionO* at = nullptr;
    if (PlgCreatePosition(&at, screen, id)) {
        PlgSetPosition(at, side, type, value, target, offset);
        ObjRelease(&at);
    }
}

int32_t labelled(PlgScreenO* screen, int32_t parent, const char* text) {
    int32_t id = -1;
    PlgCreateLabel(screen, &id, parent, text);
    return id;
}

// The tag is what the callback later finds the value by, through integerOf and stringOf. The id is
// handed back so that a helper can create, tag and return an item in one go.
int32_t tagged(PlgScreenO* screen, int32_t id, int32_t tag) {
    PlgAddUserTag(screen, id, tag);
    return id;
}

/* nameChoice - the "Name" selection item that enables the name box, and the box, disabled */
void nameChoice(PlgScreenO* screen, int32_t rows, const char* label) {
    // The box is always on the screen, but mappingOf reads it only when the selection item came
    // back true.
    int32_t choose = -1, box = -1;
    PlgCreateSelectionItem(screen, &choose, rows, label, 0);
    tagged(screen, choose, MEDDEVMAP_TAG_USE_NAME);
    PlgCreateEditBox(screen, &box, rows, 0, 50, 1, "");
    tagged(screen, box, MEDDEVMAP_TAG_NAME);
    PlgAddAction(screen, choose, box, 3);
    PlgDisableScreenItem(screen, box);
}

// The maximum comes before the minimum: 1, 256, 1 starts the field at 1 and allows 1 to 256.
int32_t numeric(PlgScreenO* screen, int32_t parent, int32_t tag, int32_t value, int32_t maximum,
                int32_t minimum) {
    int32_t id = -1;
    PlgCreateNumInputWithRange(screen, &id, parent, value, maximum, minimum, 4);
    return tagged(screen, id, tag);
}

/* mapScreen - the mapping screen for the library's kind */
PlgScreenO* mapScreen(TreeNodeO* library, bool das, bool atl, bool sn6000, int32_t acs) {
    // Null when the screen can't be created; the caller then gives up before it has locked the
    // bay.
    PlgScreenO* screen = nullptr;
    if (!PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY))
        return nullptr;
    PlgSetScreenTitle(screen, L("Map Device", 1816));
    int32_t rows = -1;
    PlgCreateRowColMgr(screen, &rows, 0, 2, 1);
    place(screen, rows, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
    place(screen, rows, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
    // DAS is tested before ATL here and in mappingOf alike. The two orders must agree, or the
    // callback would read tags that this screen never carried.
    if (das) {
        labelled(screen, rows, L("Name", 1823));
        int32_t box = -1;
        PlgCreateEditBox(screen, &box, rows, 0, 50, 1, "");
        tagged(screen, box, MEDDEVMAP_TAG_NAME);
    } else if (atl) {
        labelled(screen, rows, L("Location", 6280));
        int32_t cells = -1;
        PlgCreateRowColMgr(screen, &cells, rows, 4, 1);
        labelled(screen, cells, L("Cuid", 6281));
        numeric(screen, cells, MEDDEVMAP_TAG_CUID, 1, 256, 1);
        labelled(screen, cells, L("Drive", 6282));
        numeric(screen, cells, MEDDEVMAP_TAG_DRIVE, 0, 255, 0);
        nameChoice(screen, rows, L("Name", 6283));
    } else {
        labelled(screen, rows, L("Location", 1824));
        int32_t cells = -1;
        PlgCreateRowColMgr(screen, &cells, rows, 7, 1);
        char acsText[128];
        // The ACS number is shown as fixed text, not as an input: with 2 the label reads "Acs 2
        // Lsm". The callback works it out again from the library's name and doesn't take it from
        // the answer.
        snprintf(acsText, sizeof acsText, "%s %ld    %s", L("Acs", 1825), long(acs), L("Lsm", 1826));
        labelled(screen, cells, acsText);
        numeric(screen, cells, MEDDEVMAP_TAG_LSM, 0, 100, 0);
        labelled(screen, cells, L("Panel", 1827));
        numeric(screen, cells, MEDDEVMAP_TAG_PANEL, 0, 100, 0);
        labelled(screen, cells, L("Drive", 1828));
        numeric(screen, cells, MEDDEVMAP_TAG_DRIVE, 0, 100, 0);
        nameChoice(screen, rows, L("Name", 1829));
        // Only an SN6000 library offers a choice of drive type; on the other screens no item
        // carries this tag.
        if (sn6000) {
            labelled(screen, rows, L("Drive Type", 1830));
            int32_t combo = -1;
            PlgCreateComboBox(screen, &combo, rows, 0, 0, 20);
            tagged(screen, combo, MEDDEVMAP_TAG_DRIVE_TYPE);
            MedMgrItemO* lib = itemOf(library);
            // The entries are the names from the library's own drive type list, and apply hands
            // the chosen name back to be matched against that library.
            for (ListNodeO* n = lib->oDriveTypes != nullptr ? lib->oDriveTypes->first : nullptr; n != nullptr;
                 n = n->next) {
                int32_t entry = -1;
                PlgCreateComboItem(screen, &entry, combo,
                                   hv::orNull(static_cast<MedMgrMixedMediaDataO*>(n->item)->pszName));
            }
        }
    }
    // The tag of the pressed button comes back as the answer's value, and the callback goes on
    // only for the OK tag. Both buttons hang below the row manager, so they move down as rows are
    // added.
    int32_t ok = -1, cancel = -1;
    PlgCreatePushButton(screen, &ok, 0, L("OK", 1831));
    tagged(screen, ok, MEDMETHOD_TAG_OK);
    PlgAddAction(screen, ok, ok, PLG_ACTION_CALLBACK);
    place(screen, ok, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, rows, 10);
    place(screen, ok, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
    PlgCreatePushButton(screen, &cancel, 0, L("Cancel", 1832));
    tagged(screen, cancel, MEDMETHOD_TAG_CANCEL);
    PlgAddAction(screen, cancel, cancel, PLG_ACTION_CALLBACK);
    place(screen, cancel, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, rows, 10);
    place(screen, cancel, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
    return screen;
}

// Visitor for the bay search, where 1 marks a match. The comparison is exact and case-sensitive,
// and a bay without a name never matches.
int32_t matchName(void* context, TreeNodeO* bay) {
    const char* shown = MedUtilGetItemName(itemOf(bay));
    ModuleTrace(20, 0, TRACE_LIBVERBOSE, "Compare with '%s'", hv::orNull(shown));
    return shown != nullptr && strcmp(shown, static_cast<const char*>(context)) == 0 ? 1 : 0;
}

// The value starts at 0, so a number that the getter doesn't fill in is taken as 0.
int32_t integerOf(PluginScreenCallbackO* answer, int32_t tag) {
    int32_t value = 0;
    PlgGetIntegerByUserTag(&value, answer, tag);
    return value;
}

// The text is copied into a std::string so that the pool string can be freed here and no caller
// has to do it.
std::string stringOf(PluginScreenCallbackO* answer, int32_t tag) {
    char* text = nullptr;
    PlgGetStringByUserTag(&text, answer, tag);
    std::string out = hv::orNull(text);
    MemFree(&text);
    return out;
}

/* panelDriveId - {{{acs, lsm}, panel}, drive} */
void* panelDriveId(int32_t acs, int32_t lsm, int32_t panel, int32_t drive) {
    // The objects are created in order and the chain stops at the first failure, so what wasn't
    // reached is still null. The drive object comes last and can't exist on the failure path,
    // which is why only the other two are released.
    AcslsLsmIdO* l = nullptr;
    AcslsPanelIdO* p = nullptr;
    AcslsDriveIdO* d = nullptr;
    if (!ObjCreate(&l, AcslsLsmIdO, ACSLS_LSM_ID_MAGIC, ACSLS_LSM_ID_FORMAT, MemGetDefaultPoolId()) ||
        !ObjCreate(&p, AcslsPanelIdO, ACSLS_PANEL_ID_MAGIC, ACSLS_PANEL_ID_FORMAT, MemGetDefaultPoolId()) ||
        !ObjCreate(&d, AcslsDriveIdO, ACSLS_DRIVE_ID_MAGIC, ACSLS_DRIVE_ID_FORMAT, MemGetDefaultPoolId())) {
        ObjRelease(&l);
        ObjRelease(&p);
        return nullptr;
    }
    l->acs = acs;
    l->lsm = lsm;
    // Each reference moves into the next object without a new count, so the caller owns the
    // returned drive id alone.
    p->lsm = l;
    p->panel = panel;
    d->location = p;
    d->drive = drive;
    return d;
}

void* atlDriveId(int32_t cuid, int32_t drive) {
    // Uses the same outer object as a panel drive, but with a pair of cuid and drive as its
    // location. The drive number goes into that inner pair and not into the outer object.
    IbmAtlDriveIdO* i = nullptr;
    AcslsDriveIdO* d = nullptr;
    if (!ObjCreate(&i, IbmAtlDriveIdO, IBMATL_DRIVE_ID_MAGIC, IBMATL_DRIVE_ID_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ObjCreate(&d, AcslsDriveIdO, ACSLS_DRIVE_ID_MAGIC, ACSLS_DRIVE_ID_FORMAT, MemGetDefaultPoolId())) {
        ObjRelease(&i);
        return nullptr;
    }
    i->cuid = cuid;
    i->drive = drive;
    d->location = i;
    return d;
}

void* namedDriveId(const std::string& name) {
    AcslsDriveIdO* d = nullptr;
    // Here the location is a plain string: the typed name is the drive's whole address.
    if (!ObjCreate(&d, AcslsDriveIdO, ACSLS_DRIVE_ID_MAGIC, ACSLS_DRIVE_ID_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    d->location = ObjStringNew(name.c_str());
    return d;
}

// Undoes what driveUnmapped did to the status, and sets the restart time to 0 so that the scan
// requested by apply finds the drive due for a start.
int32_t driveUp(void*, TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    if (item != nullptr) {
        item->lStatus = MEDMGR_STATUS_UNAVAILABLE;
        item->lLastStart = 0;
    }
    return 1;
}

// A drive that has a message address is also sent the message to end itself; one without an
// address only changes its status.
int32_t driveUnmapped(void*, TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    if (item == nullptr)
        return 1;
    item->lStatus = MEDMGR_STATUS_UNMAPPED;
    if (ObjCheckType(item->oAddress, MSG_ADDRESS_MAGIC))
        MsgSendObject(static_cast<MsgAddressO*>(item->oAddress), PMGR_KILL_YOURSELF_MSG, nullptr);
    return 1;
}

// Both names are set before the drives' names are refreshed, since those follow the bay. The shown
// name is also the one matchName compares, so the new name counts in later duplicate checks.
void rename(TreeNodeO* bay, const std::string& name) {
    MedMgrItemO* item = itemOf(bay);
    MedUtilSetItemOwnName(item, name.c_str());
    MedUtilSetItemName(item, name.c_str());
    MedMgrRefreshDriveNames(bay);
}

/* Outcome of the library-kind step of an accepted answer. */
struct Mapping {
    // Owned by this struct until apply moves it into the bay or the callback releases it. A
    // refusal and a drive id are never both set; both are null when the id object couldn't be
    // created.
    void* driveId = nullptr; /* the new drive id, taken */
    std::string name;        /* the bay's new name, when one was taken */
    bool named = false;
    const char* refusal = nullptr;
};

/* nameRefusal - why the typed name may not be the bay's, or null */
const char* nameRefusal(TreeNodeO* library, TreeNodeO* bay, const std::string& name, const char* invalid,
                        int32_t invalidId, const char* duplicate, int32_t duplicateId) {
    // An empty name is refused before any search. The bay's present name skips the search, which
    // would otherwise find the bay itself: "DRIVE 3" typed again for the bay of that name passes,
    // while "DRIVE 4" is refused if another bay has it.
    if (name.empty())
        return L(invalid, invalidId);
    if (name != hv::orNull(MedUtilGetItemName(itemOf(bay))) && MedMgrBayNameCheck(library, name.c_str()))
        return L(duplicate, duplicateId);
    return nullptr;
}

/* inUse - another bay of the library (or this one) already has the drive id */
bool inUse(TreeNodeO* library, void* driveId) {
    // This bay isn't left out of the search, so entering the numbers it is mapped to already is
    // refused, whereas retyping its own name is not.
    TreeNodeO* holder = nullptr;
    return MedUtilFindBayByDeviceAddress(&holder, library, driveId) == 1 && holder != nullptr;
}

// Reads the answer and decides without changing the bay, so a refusal at any point needs nothing
// undone.
Mapping mappingOf(PluginScreenCallbackO* answer, TreeNodeO* library, TreeNodeO* bay, bool das, bool atl,
                  int32_t acs) {
    Mapping m;
    if (das) {
        m.name = stringOf(answer, MEDDEVMAP_TAG_NAME);
        m.named = true;
        // On a DAS the name serves as both the bay's name and the drive id, so the search by name
        // is the test for a mapping already in use. The bay's own name is let through, as in
        // nameRefusal.
        if (m.name != hv::orNull(MedUtilGetItemName(itemOf(bay))) &&
            MedMgrBayNameCheck(library, m.name.c_str()))
            m.refusal = L("This mapping is already in use, not applied", 1811);
        else
            m.driveId = namedDriveId(m.name);
        return m;
    }
    int32_t useName = 0;
    // When the selection item is off, named stays false and apply keeps the bay's present name,
    // whatever the box contains.
    PlgGetBooleanByUserTag(&useName, answer, MEDDEVMAP_TAG_USE_NAME);
    if (useName) {
        m.named = true;
        m.name = stringOf(answer, MEDDEVMAP_TAG_NAME);
        m.refusal =
            atl ? nameRefusal(library, bay, m.name, "Invalid drive name", 6278, "Duplicate drive name", 6279)
                : nameRefusal(library, bay, m.name, "Invalid drive name", 1812, "Duplicate drive name", 1813);
        // Returns before an id is built, so there is nothing to release for a refused name.
        if (m.refusal != nullptr)
            return m;
    }
    void* id =
        atl ? atlDriveId(integerOf(answer, MEDDEVMAP_TAG_CUID), integerOf(answer, MEDDEVMAP_TAG_DRIVE))
            : panelDriveId(acs, integerOf(answer, MEDDEVMAP_TAG_LSM), integerOf(answer, MEDDEVMAP_TAG_PANEL),
                           integerOf(answer, MEDDEVMAP_TAG_DRIVE));
    // An id that couldn't be created skips the search and goes back as null without a refusal; the
    // callback has its own text for that.
    if (id != nullptr && inUse(library, id)) {
        // The id hasn't been moved into the Mapping yet, so it has to be released here.
        ObjRelease(&id);
        m.refusal = atl ? L("This mapping is already in use, not applied", 6285)
                        : L("This mapping is already in use, not applied", 1814);
        return m;
    }
    m.driveId = id;
    return m;
}

/* apply - the accepted mapping stored in the bay */
void apply(Mapping& m, PluginScreenCallbackO* answer, TreeNodeO* library, TreeNodeO* bay, bool das,
           bool atl) {
    MedMgrItemO* b = itemOf(bay);
    // The old address is released before its slot is overwritten, and the Mapping's pointer is
    // cleared after the move so that the id has one owner.
    ObjRelease(&b->oDeviceAddress);
    b->oDeviceAddress = m.driveId;
    m.driveId = nullptr;
    MemFree(&b->pszBarcode);
    // Only an unmapped bay changes class and status here. One that is mapped already and gets a
    // new drive id keeps both, though its drives are still set to restart below.
    if (b->head.value == MEDMGR_CLASS_ACSLS_DRIVE_UNMAPPED)
        b->head.value = MEDMGR_CLASS_ACSLS_DRIVE;
    if (b->lStatus == MEDMGR_STATUS_UNMAPPED)
        b->lStatus = MEDMGR_STATUS_UNAVAILABLE;
    MedDevTreeWalkDrives(bay, driveUp, nullptr, MEDMGR_MASK_DRIVES_MASTERS);
    b->lLastProbe = MedUtilTimeNow();
    // The reset comes before the override, so that a drive type chosen on the screen is set on a
    // bay without its earlier types.
    MedMgrMixedMediaResetItemTypes(b);
    // DAS and ATL screens have no drive type item, so there is no answer to look for.
    if (!das && !atl) {
        const std::string type = stringOf(answer, MEDDEVMAP_TAG_DRIVE_TYPE);
        ModuleTrace(21, 0, TRACE_NORMAL, "Override drive type to %s", type.c_str());
        if (!type.empty() && MedMgrMixedMediaSetBayDriveTypeByName(b, itemOf(library), type.c_str()) == 1)
            ModuleTrace(22, 0, TRACE_NORMAL, "Override drive type to %d", int(b->lSuspectBy));
        else
            ModuleTrace(23, 0, TRACE_NORMAL, "failed to override drive type");
    }
    // A mapping by numbers alone leaves the name as it was; a DAS mapping always arrives here with
    // one.
    if (m.named)
        rename(bay, m.name);
    ModuleTrace(24, 0, TRACE_NORMAL, "Bay item '%s' '%s'", hv::orNull(MedUtilGetItemName(b)),
                MedUtilFormatAcslsId(b->oDeviceAddress));
    ModuleTrace(25, 0, TRACE_NORMAL, "Force a probe for unknown media/devices as drive mapped");
    itemOf(library)->lLastProbe = MedUtilTimeNow();
    // Saved once the address, class, status, types and name are all in place, so the stored tree
    // has the whole mapping before the scan is requested.
    MedDevTreeSaveSystemState();
    MedMgrRequestRoutineScan("Check newly mapped drive", MEDMGR_SCAN_IMMEDIATE);
    MedMgrStateChange("Check newly mapped drive");
    MedUtilDeviceTreeChanged();
}

/* refuse - the start of a map or unmap answered with its two lines */
void refuse(MsgMessageO* message, const char* title, const char* first, const char* second) {
    MedMethodSendMessageScreen(message, title, first, second);
}

} // namespace

extern "C" {

int32_t MedMgrBayNameCheck(TreeNodeO* library, const char* name) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "MedMgrBayNameCheck(%p, %s)", (void*)library, hv::orNull(name));
    TreeNodeO* found = nullptr;
    // A missing library or name counts as no duplicate.
    if (library == nullptr || name == nullptr)
        return 0;
    // The cast only fits the search's context argument; matchName reads the name and doesn't write
    // to it.
    return MedDevTreeFindBay(&found, library, matchName, const_cast<char*>(name)) == 1 ? 1 : 0;
}

// First step of a mapping. The refusals run in turn for the node, the lock, the library and its
// drive types, all before the lock is touched, so none of them has anything to restore.
void MedMethodMapDevice(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Map Device", 1816);
    ModuleTrace(2, 0, TRACE_NORMAL, "Do Action Map Device (BEGIN)");
    TreeNodeO* bay = MedMethodActionNode(action);
    if (bay == nullptr || itemOf(bay)->lKind != MEDMGR_ITEM_BAY) {
        ModuleTrace(3, 0, TRACE_NORMAL,
                    bay == nullptr ? "Can't find device in tree"
                                   : "Failed to map drive, tree item not a bay node");
        refuse(message, title, L("Failed to map device", 1833), L("Device not found", 1834));
        return;
    }
    MedMgrItemO* b = itemOf(bay);
    const char* shown = MedUtilNodeDisplayName(bay);
    TreeNodeO* library = libraryOf(bay);
    MedMethodLogClass gui("GUI");
    if (!sessionFree(b->lLock)) {
        LogMessage(100335, 32, nullptr, "User requested map '%s' - denied - device busy", shown);
        ModuleTrace(4, 0, TRACE_NORMAL, "Bay is locked");
        refuse(message, title, L("Failed to map device", 1817), L("The device is busy", 1818));
        return;
    }
    if (library == nullptr) {
        LogMessage(100336, 32, nullptr, "User requested map '%s' - denied - Library not on-line", shown);
        ModuleTrace(5, 0, TRACE_NORMAL, "Can't map drive / media mapping not available");
        refuse(message, title, L("Failed to map device", 1819), L("The library is not on-line", 1820));
        return;
    }
    // Both a missing list and an empty one are refused, so mapScreen is only built for a library
    // with at least one drive type.
    ListO* types = itemOf(library)->oDriveTypes;
    if (types == nullptr || types->first == nullptr) {
        LogMessage(100337, 32, nullptr, "User requested map '%s' - denied - No drive types available", shown);
        ModuleTrace(6, 0, TRACE_NORMAL, "Can't map drive empty drive type list");
        refuse(message, title, L("Failed to map device", 1821), L("The library has no drive types", 1822));
        return;
    }
    bool das = libraryOption(library, "Is a DAS"), atl = libraryOption(library, "Is a IBM ATL");
    bool sn6000 = libraryOption(library, "Is a SN6000");
    // The number is needed only for the panel layout; DAS and ATL stay at 0. A name that gives no
    // number still shows the screen with 0, and the callback refuses that library when OK is
    // pressed.
    int32_t acs = 0;
    if (!das && !atl && !acsNumber(library, &acs))
        acs = 0;
    hv::ScopedObject<MedMgrMapDriveInfoO> info;
    if (!ObjCreate(info.out(), MedMgrMapDriveInfoO, MEDMGR_MAP_DRIVE_INFO_MAGIC, MEDMGR_MAP_DRIVE_INFO_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    // The request and the bay are counted and the title is copied, because this record is used
    // after the present call has returned.
    info.p->request = message;
    ObjIncRefCount(message);
    info.p->bay = bay;
    ObjIncRefCount(bay);
    info.p->title = StrDuplicateIntoPool(title, MemGetDefaultPoolId());
    hv::ScopedObject<PlgScreenO> screen(mapScreen(library, das, atl, sn6000, acs));
    if (screen.p == nullptr)
        return;
    // The previous value is kept because it may be a session lock and not just unlocked; if the
    // wait can't be registered, exactly that value goes back.
    int32_t previous = b->lLock;
    b->lLock = MEDMGR_BATCH_CALLBACK_LOCK;
    if (!wait(message, MedMethodMapDeviceCallback, info.p)) {
        b->lLock = previous;
        refuse(message, title, L("Failed to map device", 1833), L("Device not found", 1834));
        return;
    }
    MedUtilDeviceTreeChanged();
    // Sent only after the wait is registered, so that even a quick answer finds its record.
    MedSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    ModuleTrace(7, 0, TRACE_NORMAL, "Do Action Map Device (END)");
}

// Second step of a mapping. The tests go from what is gone (the bay, the changer, the channel) to
// what the answer says, and each one relies on those before it. It returns 1 when the wait is
// finished.
int32_t MedMethodMapDeviceCallback(MedMgrCallbackArgsT* a) {
    // For a mapping the record's node is the info object and not a tree node, so its type is
    // checked before it is used.
    auto* info = static_cast<MedMgrMapDriveInfoO*>(a->record->node);
    if (!ObjCheckType(info, MEDMGR_MAP_DRIVE_INFO_MAGIC))
        return 1;
    TreeNodeO* bay = info->bay;
    setTitle(a, L("Map Drive", 1805));
    if (!inTree(bay)) {
        setText(a, L("Lost drive in tree", 1806));
        release(bay);
        return 1;
    }
    // Set when a changer is the subject of the event. For a changer that isn't above this bay the
    // answer is 0, with the lock still held, as the screen remains valid.
    if (a->changer != nullptr) {
        if (!MedUtilNodeIsChildOfNode(a->changer, bay))
            return 0;
        release(bay);
        return 1;
    }
    // No message means that the wait ended without an answer, so only the lock is given back.
    if (a->message == nullptr) {
        release(bay);
        return 1;
    }
    if (!ObjCheckType(a->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        setText(a, L("Invalid message object", 1815));
        release(bay);
        return 1;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(a->message->body);
    if (answer->value != MEDMETHOD_TAG_OK) {
        release(bay);
        return 1;
    }
    ModuleTrace(8, 0, TRACE_NORMAL, "Process OK");
    MedMgrItemO* b = itemOf(bay);
    // The lock is no longer the one this screen set, so it isn't released: it belongs to whatever
    // changed it.
    if (b->lLock != MEDMGR_BATCH_CALLBACK_LOCK) {
        setText(a, L("Lost lock on drive", 1807));
        return 1;
    }
    // Looked up again and not remembered from the first step, because the tree can change while
    // the screen is open.
    TreeNodeO* library = libraryOf(bay);
    if (library == nullptr) {
        setText(a, L("Lost Changer in tree", 1808));
        release(bay);
        return 1;
    }
    if (devFdOf(library) == nullptr) {
        setText(a, L("Changer has lost device data", 1809));
        release(bay);
        return 1;
    }
    bool das = libraryOption(library, "Is a DAS"), atl = libraryOption(library, "Is a IBM ATL");
    int32_t acs = 0;
    if (!das && !atl && !acsNumber(library, &acs)) {
        setText(a, L("Unable to generate ACS number", 1810));
        release(bay);
        return 1;
    }
    release(bay);
    Mapping m = mappingOf(answer, library, bay, das, atl, acs);
    // The refusal's own text goes first; the general one covers an id that couldn't be created.
    if (m.refusal != nullptr || m.driveId == nullptr) {
        ObjRelease(&m.driveId);
        setText(a, m.refusal != nullptr ? m.refusal : L("Invalid message object", 1815));
        return 1;
    }
    apply(m, answer, library, bay, das, atl);
    return 1;
}

// First step of an unmapping. It needs neither the library nor its drive types, only a bay that is
// free and empty.
void MedMethodUnmapDevice(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Unmap Device", 1841);
    ModuleTrace(9, 0, TRACE_NORMAL, "Do Action Unmap Device (BEGIN)");
    TreeNodeO* bay = MedMethodActionNode(action);
    if (bay == nullptr || itemOf(bay)->lKind != MEDMGR_ITEM_BAY) {
        ModuleTrace(10, 0, TRACE_NORMAL, bay == nullptr ? "Can't find device in tree" : "Not a bay node");
        refuse(message, title, L("Failed to unmap device", 1847), L("Device not found", 1848));
        return;
    }
    MedMgrItemO* b = itemOf(bay);
    const char* shown = MedUtilNodeDisplayName(bay);
    MedMethodLogClass gui("GUI");
    if (!sessionFree(b->lLock)) {
        LogMessage(100339, 32, nullptr, "User requested unmap '%s' - denied - device busy", shown);
        ModuleTrace(11, 0, TRACE_NORMAL, "Bay is locked");
        refuse(message, title, L("Failed to unmap device", 1842), L("The device is busy", 1843));
        return;
    }
    TreeNodeO* media = nullptr;
    // Tested before the lock is set, so a bay that holds media is refused with its lock unchanged.
    if (MedUtilFindMediaNode(&media, bay, MEDMGR_MASK_MEDIA) == 1 && media != nullptr) {
        LogMessage(100340, 32, nullptr, "User requested unmap '%s' - denied - media in device", shown);
        ModuleTrace(12, 0, TRACE_NORMAL, "Bay contains media");
        refuse(message, title, L("Failed to unmap device", 1844), L("The media in device", 1845));
        return;
    }
    int32_t previous = b->lLock;
    b->lLock = MEDMGR_BATCH_CALLBACK_LOCK;
    // The bay itself is the record's object, since the callback needs nothing else from this step;
    // wait adds the reference that keeps it.
    if (!wait(message, MedMethodUnmapDeviceCallback, bay)) {
        b->lLock = previous;
        refuse(message, title, L("Failed to unmap device", 1847), L("Device not found", 1848));
        return;
    }
    MedUtilDeviceTreeChanged();
    hv::ScopedObject<ListO> lines(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
    for (const char* line : {L("Are you sure you wish to unmap", 1846), shown}) {
        ObjStringO* s = ObjStringNew(hv::orNull(line));
        ListPushLastItemInternal(lines.p, reinterpret_cast<void**>(&s));
    }
    // Goes to the same channel that the wait was registered on, so the answer and the loss of the
    // channel both reach the callback.
    MedMethodSendConfirmScreen(message->source, title, lines.p);
    ModuleTrace(13, 0, TRACE_NORMAL, "Do Action Unmap Device (END)");
}

// Goes through the same tests as the mapping callback up to the lock, but doesn't look up the
// library, because an unmapping builds no drive id.
int32_t MedMethodUnmapDeviceCallback(MedMgrCallbackArgsT* a) {
    auto* bay = static_cast<TreeNodeO*>(a->record->node);
    setTitle(a, L("Unmap Device", 1835));
    if (!inTree(bay)) {
        setText(a, L("Device no longer available", 1836));
        release(bay);
        return 1;
    }
    if (a->changer != nullptr) {
        if (!MedUtilNodeIsChildOfNode(a->changer, bay))
            return 0;
        release(bay);
        return 1;
    }
    if (a->message == nullptr) {
        release(bay);
        return 1;
    }
    if (!ObjCheckType(a->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        setText(a, L("Invalid message object", 1840));
        release(bay);
        return 1;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(a->message->body);
    ModuleTrace(14, 0, TRACE_NORMAL, "oUserTag %ld", long(answer->value));
    MedMgrItemO* b = itemOf(bay);
    // As with a mapping, a lock that was changed meanwhile is left to its holder, and the bay
    // stays mapped.
    if (b->lLock != MEDMGR_BATCH_CALLBACK_LOCK) {
        setText(a, L("Lost lock on bay", 1839));
        return 1;
    }
    // Released before the button is looked at, so that OK and every other answer free the bay
    // through the same call.
    release(bay);
    if (answer->value != MEDMETHOD_TAG_OK)
        return 1;
    {
        MedMethodLogClass gui("GUI");
        // Logged before the rename below, so the line has the name the operator knew the bay by.
        LogMessage(100338, 80, nullptr, "%s User requested unmap drive '%s'",
                   hv::orNull(MedUtilChangerPrefix(bay)), hv::orNull(MedUtilGetItemName(b)));
    }
    ObjRelease(&b->oDeviceAddress);
    // The counterpart of the class change in apply; a bay of any other class keeps it.
    if (b->head.value == MEDMGR_CLASS_ACSLS_DRIVE)
        b->head.value = MEDMGR_CLASS_ACSLS_DRIVE_UNMAPPED;
    char name[128];
    // The bay goes back to a name made of the localised word and its number: bay 3 becomes "DRIVE
    // 3" in the default text. A name typed when it was mapped is lost.
    snprintf(name, sizeof name, "%s %ld", L("DRIVE", 1837), long(b->lNumber));
    rename(bay, name);
    // The mask covers the drives without the masters, which apply's walk includes, so a master
    // isn't marked unmapped or told to end.
    MedDevTreeWalkDrives(bay, driveUnmapped, nullptr, MEDMGR_MASK_DRIVES);
    MedDevTreeSaveSystemState();
    MedUtilDeviceTreeChanged();
    setText(a, L("Drive successfully unmapped", 1838));
    return 1;
}

} /* extern "C" */
