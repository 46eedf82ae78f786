/*
 * standin_drive - the media manager stand-in's drive: the real device manager ("Device
 * Manager") gets a null drive by a task of interface 25 and opens it at the first assignment;
 * each media request then assigns it to the plug-in that sent the request (see
 * standin_medmgr.h, the knob "drive"). Noted in $HVHOME/standin-medmgr.rec as "drive open TASK
 * OPEN" and "drive assign STATUS".
 */
#include <array>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "hvtest.h"
#include "mediamanager/medmedia.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "standin_medmgr.h"

namespace hvtest {

namespace {

DevMgrClient* gDevMgr = nullptr;
int32_t gTransfers = 0;

void note(const std::string& home, const std::string& line) {
    AppendLine(home + "/standin-medmgr.rec", line);
}

/* assignDrive - the drive given and opened (once), then assigned under the request's session
 * from its start on; a device manager that does not answer is replaced once */
int32_t assignDrive(const MedMgrMediaRequestO* r, bool stats, bool stranger, int32_t block,
                    const std::string& home, bool again) {
    if (gDevMgr == nullptr) {
        DevMgrRegisterKinds();
        gDevMgr = new DevMgrClient();
        std::vector<std::array<const char*, 3>> options;
        if (stats)
            options.push_back({"Statistics", "Data Channel", "TRUE"});
        int32_t given = gDevMgr->GiveDrive(NullDrive(options), 25);
        int32_t opened = given == 0 ? gDevMgr->Request(DEVMGR_OPEN_DEVICE_MSG, 1, nullptr).status : -1;
        note(home, "drive open " + std::to_string(given) + " " + std::to_string(opened));
        if (opened != 0) {
            delete gDevMgr;
            gDevMgr = nullptr;
            return 0;
        }
    }
    DevMgrDataTransferO* t = nullptr;
    ObjCreate(&t, DevMgrDataTransferO, DEVMGR_DATA_TRANSFER_MAGIC, DEVMGR_DATA_TRANSFER_FORMAT,
              MemGetDefaultPoolId());
    t->segmentLength = int64_t(1) << 40;
    t->streamOffset = r->startPosition;
    t->blockSize = block;
    t->segmentNumber = gTransfers++;
    t->unique = r->streamId;
    MsgAddressO* plugin = stranger ? MsgLocalAddress() : r->sender;
    if (plugin != nullptr && ObjIncRefCount(plugin) == 1)
        t->plugin = plugin;
    gDevMgr->Session(r->sessionId);
    DevMgrReply reply = gDevMgr->Request(DEVMGR_DATA_TRANSFER_MSG, 100 + gTransfers, t);
    if (!reply.got && again) { /* the device manager is gone: a new one gets the drive */
        delete gDevMgr;
        gDevMgr = nullptr;
        return assignDrive(r, stats, stranger, block, home, false);
    }
    note(home, "drive assign " + std::to_string(reply.status));
    return reply.status == 0 ? gDevMgr->Address()->processId : 0;
}

int32_t assign(const MedMgrMediaRequestO* r, bool stats, bool stranger, int32_t block,
               const std::string& home) {
    return assignDrive(r, stats, stranger, block, home, true);
}

} // namespace

void UseStandinDrive() {
    StandinDriveHook() = assign;
}

} // namespace hvtest
