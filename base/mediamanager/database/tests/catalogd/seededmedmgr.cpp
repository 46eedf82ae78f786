/*
 * NAME
 *      hvmedmgr_seeded - the media manager with segments already written
 *
 * SYNOPSIS
 *      hvmedmgr_seeded INSTANCE        (started by the process manager as "Media Manager")
 *
 * DESCRIPTION
 *      The real media manager (MedMgrMain of the library), for tests of its catalogue
 *      through messages while no drive step of this system reports segments yet: when the
 *      media database is first opened, every line of catalog-seed in the home, "SEGMENT MEDIA
 *      STREAM BACKUP OFFSET LENGTH SESSION" (ids as UniqueToString writes them), becomes an
 *      uncommitted segment written for a job manager of this machine, as a drive reports
 *      one. It does so by standing in front of MedDatabaseInitialize, which it calls first.
 *      Retired when the drive steps add segments themselves.
 */
#include <dlfcn.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "backuprecords.h"
#include "core/context.h"
#include "core/pathwrappers.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/unique.h"
#include "database.h"
#include "hv/tracemodule.h"
#include "medmgr.h"

HV_TRACE_MODULE("MEDIAMGR")

namespace {

bool seedLine(const std::string& line, MsgAddressO* writer) {
    std::istringstream in(line);
    std::string segment, mid, stream, backup, session;
    long long offset = 0, length = 0;
    if (!(in >> segment >> mid >> stream >> backup >> offset >> length >> std::ws) ||
        !std::getline(in, session))
        return false;
    MedMgrSegmentInfoO* s = nullptr;
    if (ObjCreate(&s, MedMgrSegmentInfoO, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return false;
    bool ok = UniqueFromString(&s->SegmentId, segment.c_str()) == 1 &&
              UniqueFromString(&s->MidId, mid.c_str()) == 1 &&
              UniqueFromString(&s->StreamId, stream.c_str()) == 1 &&
              UniqueFromString(&s->BackupId, backup.c_str()) == 1 &&
              UniqueFromString(&s->SessionId, session.c_str()) == 1;
    s->Offset = offset;
    s->Length = length;
    ok = ok && MedDbAddUncommittedSegment(s, writer) == 1;
    ObjRelease(&s);
    return ok;
}

void seed() {
    char* file = PathHomeBuild("catalog-seed", nullptr);
    std::ifstream in(file != nullptr ? file : "");
    MsgAddressO* writer = nullptr;
    int seeded = 0, bad = 0;
    if (in && MsgCreateAddress(&writer, SysLocalMachineName(), 3) == 1) {
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                (seedLine(line, writer) ? seeded : bad)++;
        ObjRelease(&writer);
    }
    ModuleTrace(1, 0, TRACE_ALWAYS, "Seeded %d uncommitted segments from '%s', %d bad lines", seeded,
                file != nullptr ? file : "", bad);
    if (file != nullptr)
        MemFree(&file);
}

} // namespace

extern "C" int32_t MedDatabaseInitialize(void) {
    using Open = int32_t (*)(void);
    static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "MedDatabaseInitialize"));
    static bool seeded = false;
    if (real == nullptr || real() != 1)
        return 0;
    if (!seeded) {
        seeded = true;
        seed();
    }
    return 1;
}

int main(int argc, char** argv) {
    ContextInitialize();
    int status = MedMgrMain(argc, argv);
    if (status != 0)
        return status;
    ProcCleanup(0);
    return 0;
}
