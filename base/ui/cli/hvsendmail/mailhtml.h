/*
 * NAME
 *      mailhtml - HTML mail: local images inline as cid: parts, and a plain-text alternative
 *
 * SYNOPSIS
 *      int32_t IsHTML(const char* text);
 *      int32_t HandleHTML(HVMimePartO** out, const char* document, const char* documentPath);
 *      int32_t FindReferences(ListO** out, const char* document);
 *      int32_t DoctorMsg(char** out, const char* document, ListO* references);
 *      int32_t HTMLToPlainText(char** out, const char* document);
 *
 * DESCRIPTION
 *      IsHTML is true when the text holds "<HTML>" and "</HTML>" (in any case), the first
 *      of the first before the first of the second.
 *
 *      FindReferences scans the document once with a small state machine for the SRC value
 *      of IMG tags and the BACKGROUND value of BODY tags, each between double quotes. A
 *      value beginning with "http://" or "ftp://" is not local and is left out; so is a
 *      value longer than the 4096-byte value buffer (traced). One reference is kept per
 *      distinct URL, in order of first occurrence, with the position of the opening quote
 *      of every occurrence.
 *
 *      HandleHTML makes the main part of an HTML mail. Without references it is one
 *      text/html part. Otherwise it is multipart/related: first a multipart/alternative of
 *      text/plain (HTMLToPlainText of the document) and text/html (the document rewritten by
 *      DoctorMsg), then one image part per image that could be read, its Content-ID
 *      "<boundary--n>", n counting the references from 1. A relative URL is taken from the
 *      directory of documentPath when one is given. An image that cannot be read stays an
 *      external reference.
 *
 *      DoctorMsg replaces, at each occurrence of an attached reference, the text between
 *      the quotes by "cid:" and its content id. HTMLToPlainText drops tags and the content
 *      of style elements, writes a tab for each td and th tag and skips the line feed that
 *      directly follows a tag.
 *
 *      KIND           MAGIC       FORMAT          BODY (ours, 64-bit)
 *      MSG_IMAGE_REF  0xcfb19a4e  s;s;i;i;o;o;    MsgImageRefO 40
 *
 * DIAGNOSTICS
 *      Trace lines under the tag MAILHTML; functions return 1 for success, 0 for failure.
 */
#ifndef HV_HVSENDMAIL_MAILHTML_H
#define HV_HVSENDMAIL_MAILHTML_H

#include <stdint.h>

#include "core/list.h"
#include "mimeencode.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAILHTML_VALUE_BUFFER 4096 /* the longest image URL taken */

/* MSG_IMAGE_REF, format "s;s;i;i;o;o;". */
typedef struct MsgImageRefO {
    char* url;         /* s: URL as written in the document */
    char* cid;         /* s: content id, null until attached */
    int32_t urlLength; /* i: URL length in bytes */
    int32_t cidLength; /* i: content id length */
    ListO* offsets;    /* o: LIST of OBJ_INTEGER: position of each occurrence's opening quote */
    HVMimePartO* part; /* o: the image part once attached */
} MsgImageRefO;

int32_t IsHTML(const char* text);
int32_t HandleHTML(HVMimePartO** out, const char* document, const char* documentPath);
int32_t FindReferences(ListO** out, const char* document);
int32_t DoctorMsg(char** out, const char* document, ListO* references);
int32_t HTMLToPlainText(char** out, const char* document);

#ifdef __cplusplus
}
#endif

#endif
