/*
 * NAME
 *      hvrparams - the report tool's gathering of a report's parameters
 *
 * DESCRIPTION
 *      The template decides the class, server and output type unless the command line
 *      names them; then the template's values are set, and the command line's replace them.
 *      The output options are those of the server's output type: the template's values (or
 *      the type's defaults) first, then every option the command line names. The texts of
 *      the failures are the tool's own and go to standard error, except the wildcard
 *      format's "Error - Server" texts, which go to standard output.
 */
#include "hvrparams.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cli/clisession.h"
#include "core/cfg.h"
#include "core/list.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "hvrcmdline.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "reports/repfields.h"
#include "reports/repouttypes.h"
#include "reports/reptemplate.h"

HV_TRACE_MODULE("HVRPARAMS")

namespace {

char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* readText - the whole of a local file, false when it cannot be read */
bool readText(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad())
        return false;
    text = all.str();
    return true;
}

/* templateParam - a new pool copy of the template's value of a standard parameter, or null */
char* templateParam(RepTemplateO* tmpl, const char* name) {
    hv::ScopedObject<ObjStringO> value;
    if (tmpl != nullptr &&
        RepTemplateGetParamUsingArray(value.out(), tmpl, RepGetStdParamInformation(), name) == 1)
        return dup(ObjGetString(value.p));
    return nullptr;
}

/* Reserved - the empty "o;" body of the output types request */
struct Reserved {
    void* reserved;
};

/* decimal - a whole decimal number, false for anything else */
bool decimal(const char* text, long& out) {
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (end == text || *end != '\0')
        return false;
    out = value;
    return true;
}

/* Gathering - one run of the gathering and what it holds until it ends */
struct Gathering {
    int argc = 0;
    char** argv = nullptr;
    hv::ScopedObject<RepTemplateO> tmpl;
    hv::PoolString className;
    hv::PoolString server;
    hv::PoolString reportName;
    hv::ScopedObject<MsgAddressO> channel;
    hv::ScopedObject<RepOutputTypeInfoO> type;
    hv::ScopedObject<RepParamsO> params;
    hv::ScopedObject<HvReportParamsO> tool;

    /* arg - the command line's value of the parameter, or null */
    const char* arg(const char* name) const { return HvrGetParam(argc, argv, name); }

    /* chooseServer - "-server", else the template's, else this machine when it is a server */
    bool chooseServer(const char* fromTemplate) {
        const char* given = arg("server");
        if (HvrLocalServer(server.out(), given != nullptr ? given : fromTemplate) != 1) {
            fprintf(stderr, "No server name given, and the local machine is not a server\n");
            return false;
        }
        return true;
    }

    /* open - the session with the server; the failure's text in the form of the template's source */
    bool open(bool dotted) {
        hv::PoolString error;
        if (HvrOpenSession(channel.out(), error.out(), server.p) == 1)
            return true;
        if (dotted)
            fprintf(stderr,
                    "Failed to initiate a CLI session on server '%s'. The returned error was...\n%s\n",
                    server.p, hv::orNull(error.p));
        else
            fprintf(stderr, "Failed to initiate a CLI session on server '%s' - '%s'\n", server.p,
                    hv::orNull(error.p));
        return false;
    }

    /* askTemplate - a template of the server, by name (2955) or a class's default (2968) */
    bool askTemplate(bool ofClass, const char* name) {
        auto* request = HvrNewBody<ReppCliNameRequestO>(
            ofClass ? REPP_CLI_GET_CLASS_TEMPLATE_REQUEST_MAGIC : REPP_CLI_GET_TEMPLATE_REQUEST_MAGIC,
            ofClass ? REPP_CLI_GET_CLASS_TEMPLATE_REQUEST_FORMAT : REPP_CLI_GET_TEMPLATE_REQUEST_FORMAT);
        if (request != nullptr)
            request->name = dup(name);
        hv::ScopedObject<MsgMessageO> reply;
        const bool answered =
            request != nullptr &&
            HvrAsk(reply.out(), channel.p,
                   ofClass ? REPP_CLI_GET_CLASS_TEMPLATE_REQUEST_MSG : REPP_CLI_GET_TEMPLATE_REQUEST_MSG,
                   request, ofClass ? REPP_CLI_GET_CLASS_TEMPLATE_REPLY_MSG : REPP_CLI_GET_TEMPLATE_REPLY_MSG,
                   HVR_REQUEST_SECONDS) == 1;
        ObjRelease(&request);
        const char* error = nullptr;
        int32_t success = 0;
        void* got = nullptr;
        if (answered && ofClass && ObjCheckType(reply.p->body, REPP_CLI_GET_CLASS_TEMPLATE_REPLY_MAGIC)) {
            auto* r = static_cast<ReppCliClassTemplateReplyO*>(reply.p->body);
            error = r->error, success = r->success, got = r->tmpl;
        } else if (answered && !ofClass && ObjCheckType(reply.p->body, REPP_CLI_GET_TEMPLATE_REPLY_MAGIC)) {
            auto* r = static_cast<ReppCliObjectReplyO*>(reply.p->body);
            error = r->error, success = r->success, got = r->object;
        } else {
            fprintf(stderr, "Internal error requesting template file from server\n");
            return false;
        }
        if (success != 1 || !ObjCheckType(got, REP_TEMPLATE_MAGIC)) {
            if (ofClass)
                fprintf(stderr,
                        "Failed to get default template for class '%s' from server. The returned error "
                        "was...\n%s\n",
                        name, hv::orNull(error));
            else
                fprintf(stderr,
                        "Failed to get template file '%s' from server. The returned error was...\n%s\n", name,
                        hv::orNull(error));
            return false;
        }
        ObjIncRefCount(got);
        tmpl.p = static_cast<RepTemplateO*>(got);
        return true;
    }

    /* chooseTemplate - the template, its class, the server, the session and the report name */
    bool chooseTemplate() {
        if (const char* file = arg("templatefile")) {
            if (RepTemplateAlloc(file, tmpl.out()) != 1 || tmpl.p == nullptr) {
                fprintf(stderr, "Cannot load local template file '%s'\n", file);
                return false;
            }
            className.p = arg("class") != nullptr ? dup(arg("class")) : templateParam(tmpl.p, "class");
            if (className.p == nullptr) {
                fprintf(stderr, "Cannot find a report class on the command line or in the template\n");
                return false;
            }
            hv::PoolString fromTemplate(templateParam(tmpl.p, "server"));
            if (!chooseServer(fromTemplate.p) || !open(true))
                return false;
            const char* slash = strrchr(file, '/');
            reportName.p = dup(slash != nullptr ? slash + 1 : file);
            return true;
        }
        if (const char* name = arg("templatename")) {
            if (!chooseServer(nullptr) || !open(false) || !askTemplate(false, name))
                return false;
            className.p = arg("class") != nullptr ? dup(arg("class")) : templateParam(tmpl.p, "class");
            if (className.p == nullptr) {
                fprintf(stderr, "Cannot find a report class on the command line or in the template file\n");
                return false;
            }
            reportName.p = dup(name);
            return true;
        }
        if (const char* name = arg("class")) {
            if (!chooseServer(nullptr) || !open(false) || !askTemplate(true, name))
                return false;
            className.p = dup(name);
            reportName.p = dup(name);
            return true;
        }
        fprintf(stderr, "You must specify one of 'templatename', 'templatefile' or 'class'\n");
        return false;
    }

    /* chooseType - the output type of the command line or the template, among the server's */
    bool chooseType() {
        long id = 0;
        const bool onLine = decimal(arg("outputtype"), id);
        hv::PoolString fromTemplate(templateParam(tmpl.p, "outputtype"));
        /* a type the operator named but mistyped must not fall back to the template's */
        if ((!onLine && HvrParamGiven(argc, argv, "outputtype")) || (!onLine && !decimal(fromTemplate.p, id))) {
            fprintf(stderr, "No valid output type on command line or in template\n");
            return false;
        }
        auto* request = HvrNewBody<Reserved>(REPP_CLI_GET_OUTPUT_TYPES_REQUEST_MAGIC,
                                             REPP_CLI_GET_OUTPUT_TYPES_REQUEST_FORMAT);
        hv::ScopedObject<MsgMessageO> reply;
        const bool answered = request != nullptr &&
                              HvrAsk(reply.out(), channel.p, REPP_CLI_GET_OUTPUT_TYPES_REQUEST_MSG, request,
                                     REPP_CLI_GET_OUTPUT_TYPES_REPLY_MSG, HVR_REQUEST_SECONDS) == 1 &&
                              ObjCheckType(reply.p->body, REPP_CLI_GET_OUTPUT_TYPES_REPLY_MAGIC);
        ObjRelease(&request);
        if (!answered) {
            fprintf(stderr, "Internal error requesting output types from server\n");
            return false;
        }
        auto* r = static_cast<ReppCliObjectReplyO*>(reply.p->body);
        if (r->success != 1 || !ObjCheckType(r->object, LIST_MAGIC)) {
            fprintf(stderr,
                    "Internal error requesting output types from server. The returned error was...\n%s\n",
                    hv::orNull(r->error));
            return false;
        }
        if (id < INT32_MIN || id > INT32_MAX ||
            RepFindOutputTypeInList(type.out(), int32_t(id), static_cast<ListO*>(r->object)) != 1 ||
            type.p == nullptr) {
            fprintf(stderr, "Bad output type %ld\n", id);
            return false;
        }
        return true;
    }

    /* fromTemplate - the template's texts and its values of the type's output options */
    bool fromTemplate() {
        struct {
            const char* name;
            int32_t (*set)(RepParamsO*, const char*);
        } const texts[] = {{"sort", RepParamsSetSort},
                           {"include", RepParamsSetInclude},
                           {"exclude", RepParamsSetExclude},
                           {"format", RepParamsSetFormat},
                           {"headername", RepParamsSetHeaderName},
                           {"footername", RepParamsSetFooterName},
                           {"headertext", RepParamsSetHeaderText},
                           {"footertext", RepParamsSetFooterText}};
        for (const auto& t : texts) {
            hv::PoolString value(templateParam(tmpl.p, t.name));
            if (value.p != nullptr && t.set(params.p, value.p) != 1)
                return false;
        }
        if (type.p->options == nullptr || type.p->options->count == 0)
            return true;
        hv::ScopedObject<ListO> values;
        return RepTemplateGetParamsValues(values.out(), type.p->options, tmpl.p) == 1 &&
               RepParamsSetOutputOptions(params.p, values.p, 1) == 1;
    }

    /* textOrFile - the text parameter, else the text of the file one names */
    bool textOrFile(const char* textName, const char* fileName, const char* failure,
                    int32_t (*set)(RepParamsO*, const char*)) {
        if (const char* text = arg(textName))
            return set(params.p, text) == 1;
        if (const char* file = arg(fileName)) {
            std::string text;
            if (!readText(file, text)) {
                fprintf(stderr, failure, file);
                return false;
            }
            return set(params.p, text.c_str()) == 1;
        }
        return true;
    }

    /* fromCommandLine - the command line's values over the template's */
    bool fromCommandLine() {
        struct {
            const char* name;
            int32_t (*set)(RepParamsO*, const char*);
        } const texts[] = {{"format", RepParamsSetFormat},
                           {"sort", RepParamsSetSort},
                           {"include", RepParamsSetInclude},
                           {"exclude", RepParamsSetExclude},
                           {"headername", RepParamsSetHeaderName}};
        for (const auto& t : texts)
            if (const char* value = arg(t.name); value != nullptr && t.set(params.p, value) != 1)
                return false;
        if (RepParamsSetServer(params.p, server.p) != 1 ||
            !textOrFile("headertext", "headerfile", "Cannot load header file '%s'\n", RepParamsSetHeaderText))
            return false;
        if (const char* value = arg("footername");
            value != nullptr && RepParamsSetFooterName(params.p, value) != 1)
            return false;
        if (!textOrFile("footertext", "footerfile", "Cannot load footer file '%s'\n", RepParamsSetFooterText))
            return false;
        if (type.p->options == nullptr)
            return true;
        hv::ScopedObject<ListO> given(ListNewFromPool(REP_PARAM_INSTANCE_MAGIC, MemGetDefaultPoolId()));
        if (given.p == nullptr)
            return false;
        for (ListNodeO* node = type.p->options->first; node != nullptr; node = node->next) {
            auto* option = static_cast<RepParamO*>(node->item);
            if (!ObjCheckType(option, REP_PARAM_MAGIC) || option->name == nullptr ||
                !HvrParamGiven(argc, argv, option->name))
                continue;
            const char* value = arg(option->name);
            RepParamInstanceO* instance = nullptr;
            if (value == nullptr || RepParamInstanceCreateString(&instance, option, value) != 1) {
                ModuleTrace(10, 0, TRACE_NORMAL, "Bad value for output option '%s'", option->name);
                if (value == nullptr)
                    fprintf(stderr, "No value for output option '%s'\n", option->name);
                else
                    fprintf(stderr, "Bad value '%s' for output option '%s'\n", value, option->name);
                return false;
            }
            const int32_t pushed = ListPushLastItem(given.p, &instance);
            ObjRelease(&instance);
            if (pushed != 1)
                return false;
        }
        return given.p->count == 0 || RepParamsSetOutputOptions(params.p, given.p, 1) == 1;
    }

    /* wildcard - "*" of plain text: every field of the class, one line each */
    bool wildcard() {
        const char* format = RepParamsGetFormat(params.p);
        if (format == nullptr || strcmp(format, "*") != 0 || type.p->id != 0)
            return true;
        auto* request = HvrNewBody<ReppCliNameRequestO>(REPP_CLI_GET_CLASS_FIELDS_REQUEST_MAGIC,
                                                        REPP_CLI_GET_CLASS_FIELDS_REQUEST_FORMAT);
        if (request != nullptr)
            request->name = dup(className.p);
        hv::ScopedObject<MsgMessageO> reply;
        const bool answered = request != nullptr &&
                              HvrAsk(reply.out(), channel.p, REPP_CLI_GET_CLASS_FIELDS_REQUEST_MSG, request,
                                     REPP_CLI_GET_CLASS_FIELDS_REPLY_MSG, HVR_REQUEST_SECONDS) == 1 &&
                              ObjCheckType(reply.p->body, REPP_CLI_GET_CLASS_FIELDS_REPLY_MAGIC);
        ObjRelease(&request);
        if (!answered) {
            printf("Error - Server failed to reply with fields for substitution of class '%s'\n",
                   className.p);
            return false;
        }
        auto* r = static_cast<ReppCliObjectReplyO*>(reply.p->body);
        if (r->success != 1 || !ObjCheckType(r->object, LIST_MAGIC)) {
            printf(
                "Error - Server could not provide fields for substitution of class '%s'. The returned error "
                "was...\n%s\n",
                className.p, hv::orNull(r->error));
            return false;
        }
        std::string expanded = "+++START+++\n";
        for (ListNodeO* node = static_cast<ListO*>(r->object)->first; node != nullptr; node = node->next) {
            auto* field = static_cast<RepFieldO*>(node->item);
            if (!ObjCheckType(field, REP_FIELD_MAGIC))
                continue;
            for (const char* c = field->niceName != nullptr ? field->niceName : ""; *c != '\0'; c++)
                expanded += *c == '%' ? std::string("%%") : std::string(1, *c);
            expanded += ": %" + std::string(field->name != nullptr ? field->name : "") + "\n";
        }
        expanded += "---END---\n\n";
        ModuleTrace(11, 0, TRACE_NORMAL, "Wildcard format expanded to '%s'", expanded.c_str());
        return RepParamsSetFormat(params.p, expanded.c_str()) == 1;
    }

    /* overall - the overall header or footer: its text, a file's text, its name or "Default" */
    bool overall(const char* prefix, const char* failure, char** name, char** text) {
        const std::string key = std::string("overall") + prefix;
        if (const char* given = arg((key + "text").c_str())) {
            *text = dup(given);
            return true;
        }
        if (const char* file = arg((key + "file").c_str())) {
            std::string read;
            if (!readText(file, read)) {
                fprintf(stderr, failure, file);
                return false;
            }
            *text = dup(read.c_str());
            return true;
        }
        const char* given = arg((key + "name").c_str());
        *name = dup(given != nullptr ? given : "Default");
        return true;
    }

    /* toolParams - the tool's own parameters */
    bool toolParams() {
        if (ObjCreate(tool.out(), HvReportParamsO, HVREPORT_PARAMS_MAGIC, HVREPORT_PARAMS_FORMAT,
                      MemGetDefaultPoolId()) != 1)
            return false;
        tool.p->outputDir = dup(arg("outputdir"));
        tool.p->append = HvrFlagGiven(argc, argv, "appendoutput");
        tool.p->title = dup(arg("title") != nullptr ? arg("title") : "CLI Report");
        tool.p->reportName = dup(reportName.p);
        return overall("header", "Failed to read contents of overall header file '%s'\n",
                       &tool.p->overallHeaderName, &tool.p->overallHeaderText) &&
               overall("footer", "Failed to read contents of overall footer file '%s'\n",
                       &tool.p->overallFooterName, &tool.p->overallFooterText);
    }

    /* run - the steps of the gathering, each printing its own failure */
    bool run() {
        if (!chooseTemplate() || !chooseType())
            return false;
        params.p = RepParamsAlloc();
        if (params.p == nullptr || RepParamsSetClass(params.p, className.p) != 1 ||
            RepParamsSetOutputType(params.p, type.p->id) != 1)
            return false;
        if (!fromTemplate()) {
            fprintf(stderr, "Failed when gathering  parameters from  the template file\n");
            return false;
        }
        if (!fromCommandLine()) {
            fprintf(stderr, "Failed when gathering parameters from the command line\n");
            return false;
        }
        return wildcard() && toolParams();
    }
};

} // namespace

/* HvrLocalServer - the given server, else this machine when it is a server */
int32_t HvrLocalServer(char** server, const char* given) {
    if (server == nullptr)
        return 0;
    *server = nullptr;
    if (given != nullptr && *given != '\0') {
        *server = dup(given);
        return 1;
    }
    int32_t isServer = 0;
    CfgGetBoolean(&isServer, "configure.cfg", "Details", "Server", 0);
    if (isServer != 1)
        return 0;
    *server = dup(SysLocalMachineName());
    return 1;
}

/* HvrOpenSession - a reports session with the server */
int32_t HvrOpenSession(MsgAddressO** channel, char** error, const char* server) {
    ModuleTrace(20, 0, TRACE_NORMAL, "Opening a reports session with server '%s'", hv::orNull(server));
    return CliInitSession(channel, error, server, eCliSessionReports);
}

/* HvrAsk - one request on the channel and its reply */
int32_t HvrAsk(MsgMessageO** reply, MsgAddressO* channel, int32_t type, void* body, int32_t replyType,
               int32_t seconds) {
    if (reply == nullptr || channel == nullptr)
        return 0;
    *reply = nullptr;
    if (MsgSendObject(channel, type, body) != 1) {
        ModuleTrace(21, 0, TRACE_ALWAYS, "Failed to send request %d", type);
        return 0;
    }
    hv::ScopedObject<TimeTimeoutO> limit;
    if (seconds > 0 && TimeCreateAndSetTimeout(limit.out(), seconds, 0) != 1)
        return 0;
    const int32_t types[] = {replyType, MSG_CHANNEL_DOWN_MSG, -1};
    hv::ScopedObject<MsgMessageO> got;
    if (MsgWaitMultipleMessagesWithTimeout(got.out(), nullptr, types, limit.p) != 1 || got.p == nullptr ||
        got.p->type != replyType) {
        ModuleTrace(22, 0, TRACE_ALWAYS, "No reply %d to request %d", replyType, type);
        return 0;
    }
    *reply = got.take();
    return 1;
}

/* HvrGatherParams - the report's parameters, the tool's and the open session */
int32_t HvrGatherParams(RepParamsO** params, HvReportParamsO** tool, MsgAddressO** channel, int argc,
                        char** argv) {
    if (params == nullptr || tool == nullptr || channel == nullptr)
        return 0;
    Gathering g;
    g.argc = argc;
    g.argv = argv;
    if (!g.run())
        return 0;
    *params = g.params.take();
    *tool = g.tool.take();
    *channel = g.channel.take();
    return 1;
}
