/*
 * NAME
 *      repoutput - the report output core: output directories, header and footer texts with
 *      replacement fields and images, the writing of a whole report, and the copying of an
 *      output directory to the reports plug-in of another machine
 *
 * SYNOPSIS
 *      int32_t RepInitOutputDir(char** directory, char** fileName, int32_t html, const char* name,
 *                               int32_t unique);
 *      int32_t RepDeleteOutputReport(const char* directory);
 *      int32_t RepOutputReport(char** error, const char* directory, RepControlO* report, int32_t type,
 *                              int32_t plainInHtml, ListO* options, RepTextReplaceCallbackT callback,
 *                              ListO* extraFields, void* cookie, RepProgressCallbackT progress,
 *                              void* progressCookie);
 *      int32_t RepTextToOutputFile(const char* directory, const char* text, int32_t html,
 *                                  int32_t replace, RepControlO* report, RepTextReplaceCallbackT callback,
 *                                  ListO* extraFields, void* cookie);
 *      int32_t RepXferHeadFootImages(const char* headFootDir, const char* outputDir);
 *      int32_t RepXferOutputToMachine(const char* directory, const char* machine, const char* topName);
 *
 * DESCRIPTION
 *      Below the reports directory:
 *          output/NAME/             one output: output.html or output.txt and the images
 *          headers/NAME/content     a header text; headers/NAME/images/ its images (files)
 *          footers/NAME/content     a footer text; footers/NAME/images/
 *      Output directories have mode 0755 so that browsers outside the system can read them.
 *      A unique output name is the letters and digits of the given name followed by the
 *      time in milliseconds in lower-case hexadecimal; any other name must be a leaf name.
 *      Header and footer names are leaf names too; "Default" stands for "HTMLDefault" when
 *      the output type is HTML and "TextDefault" otherwise.
 *
 *      The output file holds, in order: the plain-to-HTML pre-text (reports.cfg [Reports]
 *      "PlainToHTMLPre", default "<PRE>") when plain output goes into HTML, the header, the
 *      body of the type's renderer, the footer, and the post-text ("PlainToHTMLPost",
 *      "</PRE>"). Plain text written into HTML is escaped like HTML.
 *
 *      A text written with replacement refers to the fields of the fields files
 *      "textreplace" (always) and "textreplaceperreport" (with a report) and the caller's
 *      extra fields. The library fills datenow, timenow, serverversion, servername,
 *      serverdescription and, with a report, reporttype, numrecords, datemade and
 *      timemade; then callback(values, fields, cookie) may fill the others and must return
 *      1. In HTML the values are escaped. A text without references is copied byte for byte.
 *
 *      RepXferOutputToMachine starts the reports plug-in on the machine in agent mode,
 *      has it make each directory (2916/2917) and pull each file (2978/2979, file
 *      transfer), and tells it to end (2920) however the copy went. It returns 0 without
 *      doing anything for the local machine.
 *
 *      Results: 1 success, 0 failure. RepOutputReport's error text (when error is not null)
 *      is a new pool string naming the failed step; the caller frees it. Traces go under
 *      "RPTOUTPUT".
 */
#ifndef HV_REPORTS_REPOUTPUT_H
#define HV_REPORTS_REPOUTPUT_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "reports/repcontrol.h"
#include "reports/reptables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REPP_MAKE_DIR_REQUEST, format "o;o;". */
typedef struct ReppMakeDirRequestO {
    ListO* path;    /* o: LIST of OBJ_STRING, components below the target's output directory */
    void* reserved; /* o: null */
} ReppMakeDirRequestO;

/* REPP_MAKE_DIR_REPLY and REPP_GET_FILE_REPLY, format "b;o;". */
typedef struct ReppAgentReplyO {
    int32_t success; /* b */
    void* reserved;  /* o: null */
} ReppAgentReplyO;

/* REPP_GET_FILE_REQUEST, format "o;s;o;". */
typedef struct ReppGetFileRequestO {
    ListO* path;    /* o: LIST of OBJ_STRING, ending with the file name */
    char* source;   /* s: the file's path on the requesting machine */
    void* reserved; /* o: null */
} ReppGetFileRequestO;

/* REP_XFER_OUTPUT_CONTEXT, format "s;s;s;s;o;": one copy to another machine. */
typedef struct RepXferOutputContextO {
    char* leaf;         /* s: last component of the local output directory */
    char* directory;    /* s: the local output directory */
    char* machine;      /* s: the target machine */
    char* top;          /* s: name of the top directory on the target */
    MsgAddressO* agent; /* o: the agent on the target */
} RepXferOutputContextO;

/* Fills the values of a text's replacement fields; returns 1 when it did. */
typedef int32_t (*RepTextReplaceCallbackT)(ListO* values, ListO* fields, void* cookie);

int32_t RepInitOutputDir(char** directory, char** fileName, int32_t html, const char* name, int32_t unique);
int32_t RepDeleteOutputReport(const char* directory);
int32_t RepOutputReport(char** error, const char* directory, RepControlO* report, int32_t type,
                        int32_t plainInHtml, ListO* options, RepTextReplaceCallbackT callback,
                        ListO* extraFields, void* cookie, RepProgressCallbackT progress,
                        void* progressCookie);
int32_t RepTextToOutputFile(const char* directory, const char* text, int32_t html, int32_t replace,
                            RepControlO* report, RepTextReplaceCallbackT callback, ListO* extraFields,
                            void* cookie);
int32_t RepXferHeadFootImages(const char* headFootDir, const char* outputDir);
int32_t RepXferOutputToMachine(const char* directory, const char* machine, const char* topName);

#ifdef __cplusplus
}
#endif

#endif
