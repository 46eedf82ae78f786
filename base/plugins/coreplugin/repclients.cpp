/*
 * NAME
 *      repclients - the report table "Clients" ("Client Machines"): the clients of this
 *      server with their description, addresses, type, version, status, server and access
 *
 * SYNOPSIS
 *      int32_t CorePlgGiveTableFields(PmgrTaskExtO* task);
 *      int32_t CorePlgGiveTable(PmgrTaskExtO* task);
 *
 * DESCRIPTION
 *      Every record is gathered in Init, before the first is given: the ordered client list
 *      (this machine first), each client's machine information, and for "Status" and
 *      "HaveAccess" one status question per client and field to the network manager, each
 *      waited for in turn. A client without machine information gives its name only; a
 *      virtual client is described by its application record, whose address it shows as both
 *      addresses, with N/A for version, status and access. A field outside the nine aborts the
 *      table. Once served, the process waits for LIB_REP_TABLE_PROV_COMPLETED_MSG (3310), or
 *      for the requester's channel to go down, and ends; a refused request ends it at once.
 *
 *      REP_CLIENT_INFO "s;s;s;s;i;s;s;i;b;b;b;": name, description, preferred address,
 *      contact address, system type, (not filled), version, status, server, access, virtual.
 *
 * DIAGNOSTICS
 *      Traced under "REPCLIENTS" (the provider) and "CPTABLES" (the task).
 */
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include "coreplg.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/vapp.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "reports/repfields.h"
#include "reports/reptabprov.h"
#include "reports/repvalues.h"

HV_TRACE_MODULE("REPCLIENTS")

namespace {

constexpr int32_t kNetworkManager = 3;

/* The clients without machine information: their records give the name only, the other
 * values left blank rather than made up from empty fields. */
std::set<std::string> gUndescribed;

struct ClientInfoO { /* REP_CLIENT_INFO */
    char* name;
    char* description;
    char* preferred;
    char* contact;
    int32_t type;
    char* sixth;
    char* version;
    int32_t status;
    int32_t server;
    int32_t access;
    int32_t isVirtual;
};
struct ContextO { /* REP_CLIENTS_CONTEXT "o;o;o;": cursor and last node borrowed from the list */
    ListNodeO* cursor;
    ListNodeO* last;
    ListO* records;
};

char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

void setOwned(char** field, char* text) {
    if (*field != nullptr)
        MemFree(field);
    *field = text;
}

const char* fieldName(void* field) {
    const char* name = static_cast<RepFieldO*>(field)->name;
    return name != nullptr ? name : "";
}

/* machineStatus - one status question to the network manager, waited for without a limit */
void machineStatus(ClientInfoO* info) {
    hv::ScopedObject<ListO> names(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
    ObjStringO* name = ObjStringNew(info->name);
    ListAddLastItem(names.p, name);
    ObjRelease(&name);
    hv::ScopedObject<MsgAddressO> manager;
    MsgCreateAddress(manager.out(), CoreLocalName(), kNetworkManager);
    hv::ScopedObject<MsgMessageO> answer;
    if (!CoreSendMachineStatusRequest(0, names.p) ||
        MsgWaitExclusiveWithTimeout(answer.out(), manager.p, NMGR_MACHINE_STATUS_RESULTS_MSG, nullptr) !=
            eMsgWaitResultSuccess ||
        answer.p == nullptr) {
        ModuleTrace(1, 0, TRACE_NORMAL, "GetMachineStatus(): no reply for %s", info->name);
        info->status = 0;
        info->access = 0;
        return;
    }
    auto* results = static_cast<CoreMachineStatusRequestO*>(answer.p->body);
    if (!ObjCheckType(results, NMGR_MACHINE_STATUS_REQUEST_MAGIC) || results->machines == nullptr ||
        results->machines->first == nullptr ||
        !ObjCheckType(results->machines->first->item, NMGR_MACHINE_STATUS_MAGIC)) {
        ModuleTrace(2, 0, TRACE_NORMAL, "GetMachineStatus(): bad reply for %s", info->name);
        return;
    }
    auto* status = static_cast<CoreMachineStatusO*>(results->machines->first->item);
    info->status = status->status;
    info->access = status->securityAccess;
    ModuleTrace(3, 0, TRACE_NORMAL, "GetMachineStatus() %s status %ld", info->name, long(info->status));
}

void requiredFields(ClientInfoO* info, ListO* fields) {
    /* A virtual client is described by its application record: the network manager, which
     * knows only real machines, has no details of it. */
    if (!VAppExists(info->name) && !MachInfoFind(info->name)) {
        gUndescribed.insert(info->name);
        return;
    }
    ModuleTrace(10, 0, TRACE_NORMAL, "GetRequiredMachineFields: getting info about client %s", info->name);
    hv::ScopedObject<VAppO> vapp;
    if (VAppExists(info->name) && VAppFromVMachineFile(vapp.out(), info->name) && vapp.p != nullptr)
        info->isVirtual = 1;
    for (ListNodeO* n = fields != nullptr ? fields->first : nullptr; n != nullptr; n = n->next) {
        const char* field = fieldName(n->item);
        ModuleTrace(11, 0, TRACE_VERBOSE, "field '%s'", field);
        if (strcasecmp(field, "Description") == 0) {
            char* text = nullptr;
            MachInfoGetDescription(&text, info->name);
            setOwned(&info->description, text);
        } else if (strcasecmp(field, "PreferredAddress") == 0 || strcasecmp(field, "ContactAddress") == 0) {
            bool preferred = strcasecmp(field, "PreferredAddress") == 0;
            char* text = nullptr;
            if (info->isVirtual)
                text = dup(vapp.p->networkAddress);
            else if (preferred)
                MachInfoGetPreferredAddr(&text, info->name);
            else
                MachInfoGetContactAddr(&text, info->name);
            setOwned(preferred ? &info->preferred : &info->contact, text);
        } else if (strcasecmp(field, "Type") == 0) {
            MachInfoGetSystemType(&info->type, info->name);
        } else if (strcasecmp(field, "Version") == 0) {
            const char* text = MachInfoHVVersionString(info->name);
            int32_t patch = 0;
            MachInfoGetHVPatchLevel(&patch, info->name);
            if (text != nullptr)
                setOwned(&info->version,
                         dup((std::string(text) + ", build number " + std::to_string(patch)).c_str()));
        } else if (strcasecmp(field, "Server") == 0) {
            MachInfoIsHVServer(&info->server, info->name);
        } else if (strcasecmp(field, "HaveAccess") == 0 || strcasecmp(field, "Status") == 0) {
            machineStatus(info);
        }
    }
}

ListO* clientInfoList(RepDGParamsO* params) {
    ModuleTrace(20, 0, TRACE_NORMAL, "RepGetClientInfoList(): invoked.");
    hv::ScopedObject<ListO> names;
    if (!CoreGetClientList(names.out())) {
        ModuleTrace(21, 0, TRACE_ALWAYS, "RepGetClientInfoList(): CoreGetClientList failed");
        return nullptr;
    }
    ModuleTrace(22, 0, TRACE_NORMAL, "GetAllClientInfo() entered.");
    ListO* records = ListNewFromPool(REP_CLIENT_INFO_MAGIC, MemGetDefaultPoolId());
    for (ListNodeO* n = names.p->first; n != nullptr && records != nullptr; n = n->next) {
        const char* name = ObjGetString(n->item);
        ModuleTrace(23, 0, TRACE_NORMAL, "GetAllClientInfo(): working on client %s",
                    name != nullptr ? name : "");
        ClientInfoO* info = nullptr;
        if (!ObjCreate(&info, ClientInfoO, REP_CLIENT_INFO_MAGIC, REP_CLIENT_INFO_FORMAT,
                       MemGetDefaultPoolId()) ||
            (info->name = dup(name != nullptr ? name : "")) == nullptr) {
            ModuleTrace(24, 0, TRACE_ALWAYS, "GetAllClientInfo(): StrDuplicate failed.");
            ObjRelease(&info);
            ObjRelease(&records);
            ModuleTrace(25, 0, TRACE_ALWAYS, "RepGetClientInfoList(): GetAllClientInfo failed");
            return nullptr;
        }
        requiredFields(info, params != nullptr ? params->fields : nullptr);
        ListAddLastItem(records, info);
        ObjRelease(&info);
    }
    ModuleTrace(26, 0, TRACE_NORMAL, "RepGetClientInfoList(): success");
    return records;
}

void setValue(RepRecordFieldO* slot, void* value) {
    ObjRelease(&slot->value);
    slot->value = value;
    slot->state = REP_STATE_NORMAL;
}

void setState(RepRecordFieldO* slot, int32_t state) {
    ObjRelease(&slot->value);
    slot->state = state;
}

void setText(RepRecordFieldO* slot, const char* text) {
    setValue(slot, ObjStringNew(text != nullptr ? text : ""));
}

const char* statusText(int32_t status, char* buffer, size_t size) {
    static const char* const kTexts[] = {"UNKNOWN", "UP", "DOWN", "DOES NOT EXIST", "NAME MISMATCH"};
    if (status >= 0 && status <= 4)
        return kTexts[status];
    snprintf(buffer, size, "<%12d>", int(status));
    return buffer;
}

bool knownField(const char* field) {
    static const char* const kFields[] = {"Name",           "Description", "PreferredAddress",
                                          "ContactAddress", "Type",        "Version",
                                          "Status",         "Server",      "HaveAccess"};
    for (const char* known : kFields)
        if (strcasecmp(field, known) == 0)
            return true;
    return false;
}

/* fill - the value of one field; false for a field the table does not know */
bool fill(RepRecordFieldO* slot, const char* field, ClientInfoO* info) {
    if (strcasecmp(field, "Name") == 0) {
        setText(slot, info->name);
    } else if (strcasecmp(field, "Description") == 0) {
        if (info->description != nullptr && info->description[0] != '\0')
            setText(slot, info->description);
        else
            setState(slot, REP_STATE_UNKNOWN);
    } else if (strcasecmp(field, "PreferredAddress") == 0) {
        setText(slot, info->preferred);
    } else if (strcasecmp(field, "ContactAddress") == 0) {
        setText(slot, info->contact);
    } else if (strcasecmp(field, "Type") == 0) {
        setText(slot, info->type == 0   ? "Unix"
                      : info->type == 1 ? "Windows"
                      : info->type == 2 ? "Virtual"
                                        : "Unknown");
    } else if (strcasecmp(field, "Version") == 0) {
        if (info->isVirtual)
            setState(slot, REP_STATE_NA);
        else if (info->version != nullptr)
            setText(slot, info->version);
        else
            setState(slot, REP_STATE_UNKNOWN);
    } else if (strcasecmp(field, "Status") == 0) {
        char buffer[20];
        if (info->isVirtual)
            setState(slot, REP_STATE_NA);
        else
            setText(slot, statusText(info->status, buffer, sizeof buffer));
    } else if (strcasecmp(field, "Server") == 0) {
        setValue(slot, ObjBooleanNew(info->server ? 1 : 0));
    } else if (strcasecmp(field, "HaveAccess") == 0) {
        if (info->isVirtual)
            setState(slot, REP_STATE_NA);
        else
            setValue(slot, ObjBooleanNew(info->access ? 1 : 0));
    } else {
        return false;
    }
    return true;
}

} // namespace

extern "C" {

int32_t RepClientsInit(void** context, RepDGParamsO* params) {
    ModuleTrace(30, 0, TRACE_NORMAL, "RepClientsInit(): invoked.");
    ContextO* made = nullptr;
    if (!ObjCreate(&made, ContextO, REP_CLIENTS_CONTEXT_MAGIC, REP_CLIENTS_CONTEXT_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    made->records = clientInfoList(params);
    if (made->records != nullptr && made->records->first != nullptr) {
        made->cursor = made->records->first;
        made->last = made->records->last;
    }
    int32_t result = made->records != nullptr ? 1 : 0;
    ModuleTrace(31, 0, TRACE_NORMAL, "RepClientsInit(): returning value %d", int(result));
    *context = made;
    return result;
}

int32_t RepClientsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* c = static_cast<ContextO*>(context);
    if (c == nullptr || c->cursor == nullptr) {
        ModuleTrace(40, 0, TRACE_NORMAL, "RepClientsGiveRecord: no more records.");
        return eRDGRNoMoreRecords;
    }
    ModuleTrace(41, 0, TRACE_NORMAL, "RepClientsGiveRecord: giving a record.");
    ListNodeO* node = c->cursor;
    c->cursor = node == c->last ? nullptr : node->next;
    auto* info = static_cast<ClientInfoO*>(node->item);
    if (!ObjCheckType(info, REP_CLIENT_INFO_MAGIC)) {
        ModuleTrace(42, 0, TRACE_ALWAYS, "Bad client info object in Clients data grabber");
        return 0;
    }
    if (params == nullptr || params->fields == nullptr || params->fields->first == nullptr ||
        record == nullptr)
        return 0;
    ListNodeO* value = record->values != nullptr ? record->values->first : nullptr;
    bool nameOnly = gUndescribed.count(info->name) != 0;
    for (ListNodeO* field = params->fields->first; field != nullptr; field = field->next) {
        const char* name = fieldName(field->item);
        if (value == nullptr)
            return 0;
        if (nameOnly && strcasecmp(name, "Name") != 0 && knownField(name)) {
            value = value->next;
            continue;
        }
        if (!fill(static_cast<RepRecordFieldO*>(value->item), name, info))
            return 0;
        value = value->next;
    }
    return 1;
}

void RepClientsExit(void** context, RepDGParamsO*) {
    ModuleTrace(50, 0, TRACE_NORMAL, "RepClientsExit(): invoked.");
    auto* c = static_cast<ContextO*>(*context);
    if (c != nullptr) {
        /* the nodes are the list's: cleared before the list goes with the context */
        c->cursor = nullptr;
        c->last = nullptr;
    }
    ObjRelease(context);
}

int32_t RepClientsGiveFields(ListO** list) {
    *list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    if (*list != nullptr && RepLoadTableFields("clients", *list, 0) == 1) {
        ModuleTrace(60, 0, TRACE_NORMAL, "Loaded clients fields OK");
        return 1;
    }
    ModuleTrace(61, 0, TRACE_ALWAYS, "Failed to load clients fields");
    ObjRelease(list);
    return 0;
}

} // extern "C"

namespace {

const RepDataGrabber kProviders[] = {
    {"Clients", "cl", "Client Machines", RepClientsInit, RepClientsGiveRecord, RepClientsExit,
     RepClientsGiveFields},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

int32_t CorePlgGiveTableFields(PmgrTaskExtO* task) {
    ModuleTrace(70, 0, TRACE_NORMAL, "CorePlgGiveTableFields(): giving table fields.");
    return RepHandleMyGetTableFieldsRequest(kProviders, task);
}

int32_t CorePlgGiveTable(PmgrTaskExtO* task) {
    ModuleTrace(71, 0, TRACE_NORMAL, "CorePlgGiveTable(): giving tables.");
    int32_t result = RepHandleMyGetTableRequest(kProviders, task, 0, 1);
    /* A refused request (an unknown field, a requester that never connected) sends nothing
     * and completes nothing: waiting then would keep the process for ever. The requester's
     * end may also go instead of its completion: the process ends either way. */
    if (result == 1) {
        hv::ScopedObject<MsgMessageO> done(CoreWaitGuiAnswer(nullptr, LIB_REP_TABLE_PROV_COMPLETED_MSG));
        ModuleTrace(72, 0, TRACE_NORMAL, "Table complete");
    }
    return result;
}
