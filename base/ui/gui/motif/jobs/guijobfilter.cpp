/*
 * guijobfilter - the job views' filters (see guijobfilter.h). The contexts are the
 * scheduler's; the GUI reads only the view (field 0), the keep flag (7) and the filter id (8)
 * and hands the rest back unchanged.
 */
#include "guijobfilter.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/file.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "guicoms.h"
#include "guijobmgmt.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("JOBFILTER")

using hv::ScopedObject;

namespace {

const char kFiltersFile[] = "jobfiltr";

std::string FiltersPath() {
    const std::string home = hv::HomeDir();
    return home.empty() ? std::string() : home + "/gui/" + kFiltersFile;
}

SchedFilterContextO** ContextOf(GuiJobMgmntScreen* s, int32_t view) {
    if (view == GUI_VIEW_JOB_STATUS)
        return &s->statusFilter;
    if (view == GUI_VIEW_JOB_DEFINITIONS)
        return &s->jobsFilter;
    return nullptr;
}

/* Send - one request of the slot to its server's scheduler: 1 when it went out */
int32_t Send(GuiJobMgmntScreen* s, int32_t slot, int32_t type, void* body) {
    if (s->serverName == nullptr) {
        /* Not logged on yet: the logon's reset registers the held contexts. */
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No server for job filter request %ld", static_cast<long>(type));
        return 0;
    }
    FmanRequestPluginO* address = nullptr;
    GuiCreatePluginAddress(&address, s->serverName, s->serverName, "Schedule Manager", 1, nullptr);
    GuiAsyncRequestO* request = nullptr;
    if (address == nullptr || !ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC,
                                         GUI_ASYNC_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        ObjRelease(&address);
        return 0;
    }
    request->callback = GuiJobMgmntProcessResults;
    request->context = ObjIntegerNew(slot);
    request->address = address;
    request->type = type;
    if (body != nullptr && ObjIncRefCount(body))
        request->body = body;
    int32_t job = 0;
    const int32_t queued = GuiGetInfo(&job, request);
    ObjRelease(&request);
    if (!queued)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to queue job filter request %ld", static_cast<long>(type));
    return queued;
}

/* RegisterDefault - a context without its id, registered as its view's default filter */
void RegisterDefault(GuiJobMgmntScreen* s, int32_t slot, SchedFilterContextO* context) {
    ObjRelease(&context->id);
    Send(s, slot, SCHED_SET_DEFAULT_JOB_FILTER_REQUEST_MSG, context);
}

/* Durable - the file's ".new" made and flushed, then renamed over it */
int32_t WriteDurably(ListO* list, const std::string& path) {
    const std::string fresh = path + ".new";
    if (!ObjSerializeToFile(list, fresh.c_str())) {
        FileDelete(fresh.c_str());
        return 0;
    }
    const int fd = open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    if (!flushed || rename(fresh.c_str(), path.c_str()) != 0) {
        ModuleTrace(1, errno, TRACE_ALWAYS, "Failed to replace %s", path.c_str());
        FileDelete(fresh.c_str());
        return 0;
    }
    const std::string directory = path.substr(0, path.rfind('/'));
    const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 1;
}

} // namespace

extern "C" {

/* GuiJobFilterOpenWindow - asks the scheduler for its filter window on the selected tab's view */
void GuiJobFilterOpenWindow(int32_t slot) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(slot);
    if (s == nullptr || !s->inUse)
        return;
    const int32_t view = GuiGetCurrentTab(s->tabs) == 2 ? GUI_VIEW_JOB_DEFINITIONS : GUI_VIEW_JOB_STATUS;
    ScopedObject<SchedJobFilterScreenInfoO> info;
    if (!ObjCreate(info.out(), SchedJobFilterScreenInfoO, SCHED_JOB_FILTER_SCREEN_INFO_MAGIC,
                   SCHED_JOB_FILTER_SCREEN_INFO_FORMAT, MemGetDefaultPoolId()))
        return;
    info.p->view = view;
    info.p->screen = slot;
    SchedFilterContextO* current = *ContextOf(s, view);
    if (current != nullptr && current->id != nullptr && ObjIncRefCount(current->id))
        info.p->filterId = current->id;
    Send(s, slot, SCHED_JOB_FILTER_SCREEN_INFO_MSG, info.p);
}

/* GuiJobFilterStore - a filter context from the scheduler becomes its view's filter */
void GuiJobFilterStore(int32_t slot, void* object, int32_t fromDefault) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(slot);
    if (s == nullptr || !ObjCheckType(object, FILTERCONTEXT_MAGIC))
        return;
    auto* context = static_cast<SchedFilterContextO*>(object);
    if (SchedFilterContextO** held = ContextOf(s, context->view)) {
        ObjRelease(held);
        if (context->id != nullptr && ObjIncRefCount(context))
            *held = context;
        /* The next refresh goes with the cookie one behind, so the scheduler sends the whole view
           again, filtered anew. It is lowered when that refresh is sent, not here: an answer to a
           refresh already on its way replaces the cookie kept now. */
        (context->view == GUI_VIEW_JOB_STATUS ? s->statusRefilter : s->jobsRefilter) = 1;
    } else {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Filter for unknown view %ld not kept",
                    static_cast<long>(context->view));
    }
    GuiJobMgmntRefreshSelected(slot);
    if (fromDefault)
        GuiJobFilterWriteFile(s->statusFilter, s->jobsFilter);
}

/* GuiJobFilterWriteFile - the kept contexts to <home>/gui/jobfiltr, or the file removed */
int32_t GuiJobFilterWriteFile(SchedFilterContextO* status, SchedFilterContextO* jobs) {
    const std::string path = FiltersPath();
    if (path.empty()) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "No home directory for the job filters file");
        return 0;
    }
    ScopedObject<ListO> kept;
    if (!ListCreateFromPool(kept.out(), FILTERCONTEXT_MAGIC, MemGetDefaultPoolId()))
        return 0;
    for (SchedFilterContextO* context : {status, jobs})
        if (ObjCheckType(context, FILTERCONTEXT_MAGIC) && context->isDefault == 1)
            ListAddLastItem(kept.p, context);
    if (kept.p->count == 0) {
        if (FileExists(path.c_str()) && !FileDelete(path.c_str())) {
            ModuleTrace(1, errno, TRACE_ALWAYS, "Failed to delete %s", path.c_str());
            return 0;
        }
        return 1;
    }
    if (!WriteDurably(kept.p, path)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to write %s", path.c_str());
        return 0;
    }
    return 1;
}

/* GuiJobFilterReadFile - the kept contexts, or 0 when there is no readable file */
int32_t GuiJobFilterReadFile(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    const std::string path = FiltersPath();
    if (path.empty() || !FileExists(path.c_str()))
        return 0;
    void* read = nullptr;
    if (!ObjReconstructFromFile(&read, path.c_str()) || !ObjCheckType(read, LIST_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unreadable job filters file %s", path.c_str());
        ObjRelease(&read);
        return 0;
    }
    *out = static_cast<ListO*>(read);
    return 1;
}

/* GuiJobFilterSetUpSaved - the kept contexts become the views' and are registered again */
void GuiJobFilterSetUpSaved(int32_t slot) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(slot);
    ScopedObject<ListO> saved;
    if (s == nullptr || !GuiJobFilterReadFile(saved.out()))
        return;
    for (ListNodeO* at = saved.p->first; at != nullptr; at = at->next) {
        if (!ObjCheckType(at->item, FILTERCONTEXT_MAGIC))
            continue;
        auto* context = static_cast<SchedFilterContextO*>(at->item);
        ObjRelease(&context->id);
        SchedFilterContextO** held = ContextOf(s, context->view);
        if (held == nullptr) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saved filter for view %ld skipped",
                        static_cast<long>(context->view));
            continue;
        }
        ObjRelease(held);
        if (ObjIncRefCount(context))
            *held = context;
        RegisterDefault(s, slot, context);
    }
}

/* GuiJobFilterRegisterAgain - the slot's contexts registered on its (new) server */
void GuiJobFilterRegisterAgain(int32_t slot) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(slot);
    if (s == nullptr)
        return;
    for (SchedFilterContextO* context : {s->statusFilter, s->jobsFilter})
        if (context != nullptr)
            RegisterDefault(s, slot, context);
}

/* GuiJobFilterDeleteOnClose - one deletion request for the screen's filters: 1 when sent */
int32_t GuiJobFilterDeleteOnClose(int32_t slot) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(slot);
    if (s == nullptr)
        return 0;
    ScopedObject<ListO> ids;
    if (!ListCreateFromPool(ids.out(), 0, MemGetDefaultPoolId()))
        return 0;
    for (SchedFilterContextO* context : {s->statusFilter, s->jobsFilter})
        if (context != nullptr && context->id != nullptr)
            ListAddLastItem(ids.p, context->id);
    ObjRelease(&s->statusFilter);
    ObjRelease(&s->jobsFilter);
    if (ids.p->count == 0)
        return 0;
    ScopedObject<SchedJobFilterDeletesInfoO> info;
    if (!ObjCreate(info.out(), SchedJobFilterDeletesInfoO, SCHED_JOB_FILTER_DELETES_INFO_MAGIC,
                   SCHED_JOB_FILTER_DELETES_INFO_FORMAT, MemGetDefaultPoolId()))
        return 0;
    info.p->unused = slot;
    info.p->ids = ids.take();
    if (!Send(s, slot, SCHED_DELETE_JOB_FILTERS_REQUEST_MSG, info.p))
        return 0;
    GuiBusyWindow(s->shell[JB_jobShell], &s->busy);
    return 1;
}

} // extern "C"
