/*
 * NAME
 *      repptmpl - templates, classes and output types for the GUI's report editor
 *
 * DESCRIPTION
 *      Templates are files of the "templates" directory below the reports directory. The
 *      GUI names them by file name; such a name is used only when it is a plain name, so a
 *      session can never read, write or delete a file outside that directory. A save
 *      rewrites the template only at its end (RepTemplateSave), so an existing template
 *      stays as it was when its options cannot be read back.
 */
#include "repptmpl.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cfg.h"
#include "core/file.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "reppbrowse.h"
#include "reppoptscr.h"
#include "reppregtab.h"
#include "reppshared.h"
#include "reports/repclass.h"
#include "reports/repfilter.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/reptables.h"
#include "reports/reputil.h"

HV_TRACE_MODULE("REPPBRWS")

namespace {

template <typename T> T* newBody(uint32_t magic, const char* format) {
    T* body = nullptr;
    return ObjCreate(&body, T, magic, format, MemGetDefaultPoolId()) == 1 ? body : nullptr;
}

const char* truth(int32_t flag) {
    return flag ? "TRUE" : "FALSE";
}

/* send - the reply to the request, traced */
void send(MsgMessageO* message, int32_t type, void* reply, const char* what, int32_t success) {
    if (MsgSendReply(message, type, reply) != 1)
        ModuleTrace(200, 0, TRACE_ALWAYS, "Warning - failed to send %s reply", what);
    else
        ModuleTrace(201, 0, TRACE_NORMAL, "Sent %s reply. Success = '%s'", what, truth(success));
}

template <typename T> T* bodyOf(MsgMessageO* message, uint32_t magic) {
    auto* body = message != nullptr ? static_cast<T*>(message->body) : nullptr;
    return ObjCheckType(body, magic) ? body : nullptr;
}

bool passive(MsgMessageO* message, const char* trace) {
    hv::PoolString refusal;
    if (RepPCheckViewOrModifyPrivilege(refusal.out(), message) == 1)
        return true;
    ModuleTrace(202, 0, TRACE_ALWAYS, "%s", trace);
    return false;
}

/* templatePath - the path of a plain template name, or "" */
std::string templatePath(const char* name) {
    hv::PoolString path;
    if (RepPIsTemplateFileName(name) != 1 ||
        RepPathBuild(path.out(), "templates", name, (char*)nullptr) != 1 || path.p == nullptr)
        return "";
    return path.p;
}

/* outputTypeOf - the template's "outputtype" value, or -1 */
int32_t outputTypeOf(RepTemplateO* tmpl) {
    hv::ScopedObject<void> value;
    if (RepTemplateGetParamValueUsingArray(value.out(), tmpl, RepGetStdParamInformation(), "outputtype") !=
            1 ||
        !ObjCheckType(value.p, OBJ_INTEGER_MAGIC))
        return -1;
    return static_cast<ObjIntegerO*>(value.p)->value;
}

std::string stringParam(RepTemplateO* tmpl, const char* name) {
    hv::ScopedObject<ObjStringO> value;
    if (RepTemplateGetParamUsingArray(value.out(), tmpl, RepGetStdParamInformation(), name) != 1 ||
        ObjGetString(value.p) == nullptr)
        return "";
    return ObjGetString(value.p);
}

/* resendNode - the action's node as the root of a new tree, opened or closed when asked */
void resendNode(MsgMessageO* message, int32_t update, int32_t open, const char* what) {
    ReppDoActionO* action = RepPActionOf(message);
    if (action == nullptr || action->node == nullptr) {
        ModuleTrace(203, 0, TRACE_ALWAYS, "Bad / NULL action object attached to %s request", what);
        RepPSendTreeUpdate(message, 0, nullptr);
        return;
    }
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    TreeNodeO* root = tree.p != nullptr ? TreeAddRootItem(action->node, tree.p) : nullptr;
    if (root == nullptr) {
        RepPSendTreeUpdate(message, 0, nullptr);
        return;
    }
    if (open == 1)
        TreeNodeOpen(root);
    else if (open == 0)
        TreeNodeClose(root);
    RepPSendTreeUpdate(message, update, tree.p);
}

} // namespace

extern "C" {

/* RepPIsTemplateFileName - whether a name from the GUI is a plain template file name */
int32_t RepPIsTemplateFileName(const char* name) {
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr ||
        std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return 0;
    return 1;
}

/* RepPMakeTemplateFileName - a new file name from the nice name and the time */
int32_t RepPMakeTemplateFileName(char** name, RepTemplateO* tmpl, int64_t milliseconds) {
    hv::ScopedObject<ObjStringO> value;
    std::string nice;
    if (RepTemplateGetParam(value.out(), tmpl, "nicename", 0, 0) == 1 && ObjGetString(value.p) != nullptr)
        nice = ObjGetString(value.p);
    if (nice.empty())
        nice = "unnamed";
    std::string kept;
    for (char c : nice) {
        if (kept.size() >= 25)
            break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            kept += c;
    }
    char hex[32];
    snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(milliseconds));
    kept += hex;
    *name = StrDuplicateIntoPool(kept.c_str(), MemGetDefaultPoolId());
    return *name != nullptr ? 1 : 0;
}

/* RepPMakeOutputTypeInfoList - every output type with its default options screen */
int32_t RepPMakeOutputTypeInfoList(ListO** list) {
    hv::ScopedObject<ListO> types;
    if (RepGetAvailOutputTypes(types.out()) != 1 || types.p == nullptr) {
        ModuleTrace(210, 0, TRACE_ALWAYS, "Failed to get output types from reports system");
        return 0;
    }
    hv::ScopedObject<ListO> out(ListNewFromPool(REPP_OUTPUT_TYPE_INFO_MAGIC, MemGetDefaultPoolId()));
    for (ListNodeO* node = types.p->first; node != nullptr; node = node->next) {
        auto* info = static_cast<RepOutputTypeInfoO*>(node->item);
        hv::ScopedObject<ReppOutputTypeInfoO> entry(
            newBody<ReppOutputTypeInfoO>(REPP_OUTPUT_TYPE_INFO_MAGIC, REPP_OUTPUT_TYPE_INFO_FORMAT));
        hv::ScopedObject<ListO> defaults;
        if (entry.p == nullptr || RepCreateDefaultParamInstances(defaults.out(), info->options) != 1)
            return 0;
        ObjIncRefCount(info);
        entry.p->info = info;
        RepPMakeOutputOptionsScreens(&entry.p->screens, defaults.p, info);
        ListAddLastItem(out.p, entry.p);
    }
    *list = out.take();
    return 1;
}

/* RepPGetTemplateList - every template */
int32_t RepPGetTemplateList(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppIdListReplyO> reply(
        newBody<ReppIdListReplyO>(REPP_GET_TEMPLATE_LIST_REPLY_MAGIC, REPP_GET_TEMPLATE_LIST_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = bodyOf<ReppIdRequestO>(message, REPP_GET_TEMPLATE_LIST_REQUEST_MAGIC);
    if (!passive(message, "Privilege check failed for get template list msg")) {
    } else if (request == nullptr) {
        ModuleTrace(211, 0, TRACE_ALWAYS, "Bad object attached to get report list msg");
    } else {
        reply.p->requestId = request->requestId;
        ListO* list = nullptr;
        if (RepPGetAvailTemplates(&list) == 1 && list != nullptr) {
            reply.p->result = list;
            reply.p->success = 1;
        } else {
            ModuleTrace(212, 0, TRACE_ALWAYS, "Failed to build template list");
        }
    }
    send(message, REPP_GET_TEMPLATE_LIST_REPLY_MSG, reply.p, "get template list", reply.p->success);
    return 0;
}

/* RepPGetTemplate - one template with its output options screen */
int32_t RepPGetTemplate(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppIdListReplyO> reply(
        newBody<ReppIdListReplyO>(REPP_GET_TEMPLATE_REPLY_MAGIC, REPP_GET_TEMPLATE_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = bodyOf<ReppGetTemplateRequestO>(message, REPP_GET_TEMPLATE_REQUEST_MAGIC);
    auto answer = [&] {
        send(message, REPP_GET_TEMPLATE_REPLY_MSG, reply.p, "get template", reply.p->success);
        return 0;
    };
    if (!passive(message, "Privilege check failed for get template msg"))
        return answer();
    if (request == nullptr) {
        ModuleTrace(220, 0, TRACE_ALWAYS, "Bad/no object attached to template request msg");
        return answer();
    }
    reply.p->requestId = request->requestId;
    hv::ScopedObject<ReppTemplateDetailsO> details(
        newBody<ReppTemplateDetailsO>(REPP_TEMPLATE_DETAILS_MAGIC, REPP_TEMPLATE_DETAILS_FORMAT));
    const std::string path = templatePath(request->name);
    if (details.p == nullptr || path.empty() || RepTemplateAlloc(path.c_str(), &details.p->tmpl) != 1) {
        ModuleTrace(221, 0, TRACE_ALWAYS, "Failed to load template '%s'.", hv::orNull(request->name));
        return answer();
    }
    int32_t type = outputTypeOf(details.p->tmpl);
    if (type == -1) {
        ModuleTrace(222, 0, TRACE_NORMAL, "No output type in template - default to plain text output type");
        type = 0;
    } else if (RepIsValidOutputType(type) != 1) {
        ModuleTrace(223, 0, TRACE_NORMAL,
                    "Warning - bad output type %ld in template. Fall back to plain text output type",
                    long(type));
        type = 0;
    }
    hv::ScopedObject<RepOutputTypeInfoO> info;
    hv::ScopedObject<ListO> values;
    if (RepOutputTypeInfoFromID(info.out(), type) != 1 ||
        RepTemplateGetParamsValues(values.out(), info.p->options, details.p->tmpl) != 1) {
        ModuleTrace(224, 0, TRACE_ALWAYS, "Failed to get output options of template '%s'", request->name);
        return answer();
    }
    RepSanitiseOutputOptions(values.p, type);
    RepPMakeOutputOptionsScreens(&details.p->screens, values.p, info.p);
    ObjRelease(&details.p->tmpl->fileName);
    details.p->tmpl->fileName = ObjStringNew(request->name);
    reply.p->result = details.take();
    reply.p->success = 1;
    return answer();
}

/* RepPGetClassFields - the fields of a class, by real or nice name */
int32_t RepPGetClassFields(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppIdListReplyO> reply(
        newBody<ReppIdListReplyO>(REPP_GET_CLASS_FIELDS_REPLY_MAGIC, REPP_GET_CLASS_FIELDS_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = bodyOf<ReppGetClassFieldsRequestO>(message, REPP_GET_CLASS_FIELDS_REQUEST_MAGIC);
    if (!passive(message, "Privilege check failed for get class fields msg")) {
    } else if (request == nullptr) {
        ModuleTrace(230, 0, TRACE_ALWAYS, "Invalid/null request object attached to get class fields request");
    } else {
        hv::ScopedObject<RepTableO> table;
        bool found =
            request->realName == 1 && RepGetClassFieldsRealName(table.out(), request->className) == 0;
        if (!found) {
            ObjRelease(&table.p);
            found = RepGetClassFields(table.out(), request->className) == 0;
        }
        if (found && table.p != nullptr && table.p->fields != nullptr) {
            ObjIncRefCount(table.p->fields);
            reply.p->result = table.p->fields;
            reply.p->success = 1;
        } else {
            ModuleTrace(231, 0, TRACE_ALWAYS, "Failed to get fields for class '%s'",
                        hv::orNull(request->className));
        }
    }
    send(message, REPP_GET_CLASS_FIELDS_REPLY_MSG, reply.p, "get class fields", reply.p->success);
    return 0;
}

/* RepPSaveTemplate - the edited template with its output options, under its name or a new one */
int32_t RepPSaveTemplate(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppSaveTemplateReplyO> reply(
        newBody<ReppSaveTemplateReplyO>(REPP_SAVE_TEMPLATE_REPLY_MAGIC, REPP_SAVE_TEMPLATE_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto answer = [&] {
        send(message, REPP_SAVE_TEMPLATE_REPLY_MSG, reply.p, "save template", reply.p->success);
        return 0;
    };
    hv::PoolString refusal;
    if (RepPCheckPrivilege(refusal.out(), message, "MODIFY_EDIT_REPORTS") != 1) {
        ModuleTrace(240, 0, TRACE_ALWAYS, "Privilege check failed for save template msg");
        PlgSendErrorReplyKeepConnection(message, refusal.p);
        return answer();
    }
    auto* request = bodyOf<ReppSaveTemplateRequestO>(message, REPP_SAVE_TEMPLATE_REQUEST_MAGIC);
    ReppTemplateDetailsO* details =
        request != nullptr && ObjCheckType(request->details, REPP_TEMPLATE_DETAILS_MAGIC) ? request->details
                                                                                          : nullptr;
    RepTemplateO* tmpl =
        details != nullptr && ObjCheckType(details->tmpl, REP_TEMPLATE_MAGIC) ? details->tmpl : nullptr;
    if (tmpl == nullptr) {
        PlgSendErrorReplyKeepConnection(message, LocaleGetStaticString("Bad request object", 2783));
        ModuleTrace(241, 0, TRACE_ALWAYS, "Bad/NULL request object attached to save template msg");
        return answer();
    }
    const char* given = ObjGetString(tmpl->fileName);
    bool saved = false;
    const int32_t type = outputTypeOf(tmpl);
    hv::ScopedObject<ListO> options;
    hv::PoolString name;
    if (type == -1) {
        ModuleTrace(242, 0, TRACE_ALWAYS, "Cannot get template's output type while saving template");
    } else if (RepPParamsFromOutputOptionsScreens(options.out(), details->screens, type) != 1) {
        ModuleTrace(243, 0, TRACE_ALWAYS, "Failed to get output options for template");
    } else if (RepTemplateSetParamsValues(tmpl, options.p) != 1) {
        ModuleTrace(244, 0, TRACE_ALWAYS, "Failed to output options to template file");
    } else {
        if (given == nullptr || given[0] == '\0') {
            RepPMakeTemplateFileName(name.out(), tmpl, TimeNowAsInt64());
            ModuleTrace(245, 0, TRACE_NORMAL, "Template to save has no name. Generated name was '%s'",
                        hv::orNull(name.p));
        } else {
            name.p = StrDuplicateIntoPool(given, MemGetDefaultPoolId());
        }
        if (name.p != nullptr && RepTemplateSave(tmpl, name.p, 1) == 1) {
            ModuleTrace(246, 0, TRACE_NORMAL, "Saved template successfully");
            reply.p->success = 1;
            reply.p->name = name.take();
            saved = true;
        }
    }
    if (!saved) {
        std::string text =
            std::string(LocaleGetStaticString("Failed to save component '", 2782)) + hv::orNull(given) + "'";
        ModuleTrace(247, 0, TRACE_ALWAYS, "%s", text.c_str());
        PlgSendErrorReplyKeepConnection(message, text.c_str());
    }
    return answer();
}

/* RepPGetClasses - the report classes */
int32_t RepPGetClasses(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppIdListReplyO> reply(
        newBody<ReppIdListReplyO>(REPP_GET_CLASSES_REPLY_MAGIC, REPP_GET_CLASSES_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = bodyOf<ReppIdRequestO>(message, REPP_GET_CLASSES_REQUEST_MAGIC);
    if (!passive(message, "Privilege check failed for get classes msg")) {
    } else if (request == nullptr) {
        ModuleTrace(250, 0, TRACE_ALWAYS, "Bad/null request object attached to class request msg");
    } else {
        reply.p->requestId = request->requestId;
        ListO* classes = nullptr;
        if (RepGetAvailClasses(&classes) == 0 && classes != nullptr) {
            reply.p->result = classes;
            reply.p->success = 1;
        }
    }
    send(message, REPP_GET_CLASSES_REPLY_MSG, reply.p, "get classes", reply.p->success);
    return 0;
}

/* RepPGetOutputTypes - the output types with their default options screens */
int32_t RepPGetOutputTypes(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppGetOutputTypesReplyO> reply(newBody<ReppGetOutputTypesReplyO>(
        REPP_GET_OUTPUT_TYPES_REPLY_MAGIC, REPP_GET_OUTPUT_TYPES_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = bodyOf<ReppIdRequestO>(message, REPP_GET_OUTPUT_TYPES_REQUEST_MAGIC);
    if (!passive(message, "Privilege check failed for get output types msg")) {
    } else if (request == nullptr) {
        ModuleTrace(260, 0, TRACE_ALWAYS, "Bad/NULL request object attahced to request for output types");
        reply.p->error = LocaleGetString("Internal error - Bad request object", 2785);
    } else if (RepPMakeOutputTypeInfoList(&reply.p->types) != 1) {
        ModuleTrace(261, 0, TRACE_ALWAYS, "Failed to build output type info list");
        reply.p->error =
            LocaleGetString("Internal error - Failed to build output type information list", 2784);
    } else {
        reply.p->requestId = request->requestId;
        reply.p->success = 1;
    }
    send(message, REPP_GET_OUTPUT_TYPES_REPLY_MSG, reply.p, "get output types", reply.p->success);
    return 0;
}

/* RepPGetGeneralInfo - output types, operators and the editor's configured defaults */
int32_t RepPGetGeneralInfo(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppGetGeneralInfoReplyO> reply(newBody<ReppGetGeneralInfoReplyO>(
        REPP_GET_GENERAL_INFO_REPLY_MAGIC, REPP_GET_GENERAL_INFO_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto answer = [&] {
        send(message, REPP_GET_GENERAL_INFO_REPLY_MSG, reply.p, "get general info", reply.p->success);
        return 0;
    };
    if (!passive(message, "Privilege check failed for get general info msg"))
        return answer();
    if (RepPMakeOutputTypeInfoList(&reply.p->types) != 1) {
        ModuleTrace(270, 0, TRACE_ALWAYS, "Failed to build output type info list");
        reply.p->error =
            LocaleGetString("Internal error - Failed to build output type information list", 2789);
        return answer();
    }
    if (RepGetAvailOperators(&reply.p->operators) != 1) {
        ModuleTrace(271, 0, TRACE_ALWAYS, "Failed to get list of operators for general info request");
        reply.p->error = LocaleGetString("Internal error - Failed to get list of operators", 2788);
        return answer();
    }
    hv::PoolString wanted;
    CfgGetString(wanted.out(), "reports.cfg", "Reports", "DefaultOutputType", "HTML Text");
    reply.p->defaultType = -1;
    for (ListNodeO* node = reply.p->types->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<ReppOutputTypeInfoO*>(node->item);
        if (entry->info != nullptr && wanted.p != nullptr &&
            StrCompareNoCase(hv::orNull(entry->info->displayName), wanted.p) == 0) {
            reply.p->defaultType = entry->info->id;
            break;
        }
    }
    if (reply.p->defaultType == -1) {
        ModuleTrace(272, 0, TRACE_ALWAYS, "Failed to find default output type id for string '%s'",
                    hv::orNull(wanted.p));
        reply.p->defaultType = 0;
        reply.p->error = LocaleGetString("Internal error - Failed to find default output type id", 2787);
        return answer();
    }
    hv::PoolString view;
    CfgGetString(view.out(), "reports.cfg", "Reports", "DefaultFilterView", "Simple");
    reply.p->advanced =
        view.p != nullptr && (StrCompareNoCase(view.p, "Advanced") == 0 ||
                              StrCompareNoCase(view.p, LocaleGetStaticString("Advanced", 2786)) == 0)
            ? 1
            : 0;
    reply.p->success = 1;
    return answer();
}

/* RepPGetTemplateInfo - the information record of a template by file name */
int32_t RepPGetTemplateInfo(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppObjectReplyO> reply(
        newBody<ReppObjectReplyO>(REPP_GET_TEMPLATE_INFO_REPLY_MAGIC, REPP_GET_TEMPLATE_INFO_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = bodyOf<ReppGetTemplateInfoRequestO>(message, REPP_GET_TEMPLATE_INFO_REQUEST_MAGIC);
    hv::ScopedObject<ListO> types;
    if (!passive(message, "Privilege check failed for get template info msg")) {
    } else if (request == nullptr) {
        ModuleTrace(280, 0, TRACE_ALWAYS, "Munged request objec for get template info request");
    } else if (RepGetAvailOutputTypes(types.out()) != 1) {
        ModuleTrace(281, 0, TRACE_ALWAYS, "Failed to get output types when making template info");
    } else if (RepPIsTemplateFileName(request->name) == 1) {
        ReppTemplateInfoO* info = nullptr;
        reply.p->success = RepPReadTemplateInfo(&info, request->name, types.p) == 1 ? 1 : 0;
        reply.p->object = info;
    }
    ModuleTrace(282, 0, TRACE_NORMAL, "Sending get template info reply. Success = '%s'",
                truth(reply.p->success));
    send(message, REPP_GET_TEMPLATE_INFO_REPLY_MSG, reply.p, "get template info", reply.p->success);
    return 0;
}

/* RepPGetTemplateInfoFromTree - the information record a tree node holds */
int32_t RepPGetTemplateInfoFromTree(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppObjectReplyO> reply(
        newBody<ReppObjectReplyO>(REPP_GET_TEMPLATE_INFO_REPLY_MAGIC, REPP_GET_TEMPLATE_INFO_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = bodyOf<ReppObjectRequestO>(message, REPP_GET_TEMPLATE_INFO_FROM_TREE_REQUEST_MAGIC);
    if (!passive(message, "Privilege check failed for get template info from tree msg")) {
    } else if (request == nullptr) {
        ModuleTrace(290, 0, TRACE_ALWAYS, "Munged request object for get template info from tree request");
    } else if (!ObjCheckType(request->object, REPP_TEMPLATE_INFO_MAGIC)) {
        ModuleTrace(291, 0, TRACE_ALWAYS, "Bad plugin info object in request for template info from tree");
    } else {
        ObjIncRefCount(request->object);
        reply.p->object = request->object;
        reply.p->success = 1;
    }
    send(message, REPP_GET_TEMPLATE_INFO_REPLY_MSG, reply.p, "get template info from tree", reply.p->success);
    return 0;
}

/* RepPUpdateComponentInfo - the job components whose templates still load, refreshed */
int32_t RepPUpdateComponentInfo(MsgMessageO* message, void*) {
    hv::ScopedObject<ReppObjectReplyO> reply(newBody<ReppObjectReplyO>(
        REPP_UPDATE_COMPONENT_INFO_REPLY_MAGIC, REPP_UPDATE_COMPONENT_INFO_REPLY_FORMAT));
    if (reply.p == nullptr)
        return 0;
    auto* request = bodyOf<ReppObjectRequestO>(message, REPP_UPDATE_COMPONENT_INFO_REQUEST_MAGIC);
    if (!passive(message, "Privilege check failed for update component info msg")) {
    } else if (request == nullptr || !ObjCheckType(request->object, LIST_MAGIC)) {
        ModuleTrace(300, 0, TRACE_ALWAYS, "Munged update compoenent info request object");
    } else {
        ListO* result = ListNewFromPool(REPP_JOB_COMPONENT_MAGIC, MemGetDefaultPoolId());
        reply.p->object = result;
        for (ListNodeO* node = static_cast<ListO*>(request->object)->first; node != nullptr;
             node = node->next) {
            auto* component = static_cast<ReppJobComponentO*>(node->item);
            ReppTemplateInfoO* info = ObjCheckType(component, REPP_JOB_COMPONENT_MAGIC) &&
                                              ObjCheckType(component->info, REPP_TEMPLATE_INFO_MAGIC)
                                          ? component->info
                                          : nullptr;
            const char* name = info != nullptr ? info->name : nullptr;
            const std::string path = templatePath(name);
            hv::ScopedObject<RepTemplateO> tmpl;
            if (path.empty() || RepTemplateAlloc(path.c_str(), tmpl.out()) != 1) {
                ModuleTrace(301, 0, TRACE_NORMAL, "Failed to load template '%s'", hv::orNull(name));
                continue;
            }
            const std::string cls = stringParam(tmpl.p, "class");
            if (cls.empty()) {
                ModuleTrace(302, 0, TRACE_NORMAL, "Cannot get class of template '%s'", name);
                continue;
            }
            const int32_t type = outputTypeOf(tmpl.p);
            if (type == -1) {
                ModuleTrace(303, 0, TRACE_NORMAL, "Cannot get output type of template '%s'", name);
                continue;
            }
            MemFree(&info->className);
            info->className = StrDuplicateIntoPool(cls.c_str(), MemGetDefaultPoolId());
            MemFree(&info->niceName);
            info->niceName = RepGetTemplateNiceName(tmpl.p, name);
            info->unused = type;
            ListAddLastItem(result, component);
            ModuleTrace(304, 0, TRACE_NORMAL, "Succesfully updated info for job component '%s'", name);
        }
        reply.p->success = 1;
    }
    ModuleTrace(305, 0, TRACE_NORMAL, "Sending update component info reply msg. Success = '%s'",
                truth(reply.p->success));
    send(message, REPP_UPDATE_COMPONENT_INFO_REPLY_MSG, reply.p, "update component info", reply.p->success);
    return 0;
}

/* RepPResendNode - the action's node back, unchanged */
void RepPResendNode(MsgMessageO* message) {
    resendNode(message, 2, -1, "resend node");
}

/* RepPOpenNode - the action's node back, opened */
void RepPOpenNode(MsgMessageO* message) {
    resendNode(message, 1, 1, "open node");
}

/* RepPCloseNode - the action's node back, closed */
void RepPCloseNode(MsgMessageO* message) {
    resendNode(message, 1, 0, "close node");
}

/* RepPDeleteTemplate - deletes the template file the node names, a plain name only */
void RepPDeleteTemplate(MsgMessageO* message) {
    ReppDoActionO* action = RepPActionOf(message);
    auto* info = action != nullptr && action->node != nullptr
                     ? static_cast<ReppTemplateInfoO*>(action->node->object2)
                     : nullptr;
    if (!ObjCheckType(info, REPP_TEMPLATE_INFO_MAGIC)) {
        ModuleTrace(310, 0, TRACE_ALWAYS, "Bad plugin data on node of delete template action");
        RepPSendTreeUpdate(message, 0, nullptr);
        return;
    }
    const std::string path = templatePath(info->name);
    if (path.empty() || FileDelete(path.c_str()) != 1) {
        ModuleTrace(311, 0, TRACE_ALWAYS, "Failed to delete template '%s'", hv::orNull(info->name));
        RepPSendTreeUpdate(message, 0, nullptr);
        return;
    }
    ModuleTrace(312, 0, TRACE_NORMAL, "Succesfully deleted template '%s'", info->name);
    RepPSendTreeUpdate(message, 2, nullptr);
}

} // extern "C"
