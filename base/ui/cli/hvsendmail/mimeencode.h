/*
 * NAME
 *      mimeencode - the MIME message builder and its content transfer encoders
 *
 * SYNOPSIS
 *      int32_t MimeCreateMsg(HVMimeMsgO** out, HVMimePartO* root);
 *      int32_t MimeCreatePart(HVMimePartO** out, const char* content, int32_t length,
 *                             const char* type, const char* subtype, const char* name,
 *                             int32_t encoding);
 *      int32_t MimeAppendPart(HVMimePartO* parent, HVMimePartO* child, int32_t first);
 *      int32_t AddPartAtt(ListO* atts, const char* name, const char* value);
 *      int32_t MimePartAddAtt(HVMimePartO* part, const char* name, const char* value);
 *      int32_t MimeGuessEnc(const char* content, int32_t length);
 *      int32_t EncodeContent(char** out, const char* content, int32_t length, int32_t encoding);
 *      const char* MimeEncodingName(int32_t encoding);
 *      int32_t MimeNewBoundary(char* out, int32_t size);
 *      int32_t MimeWrite(HVMimeMsgO* msg, MimeOutputT output, void* context);
 *      int32_t MimeWriteToString(char** out, HVMimeMsgO* msg);
 *      int32_t MimeWriteToStream(HVMimeMsgO* msg, FILE* stream);
 *
 * DESCRIPTION
 *      A message is a tree of parts. A leaf part holds its content already encoded; a
 *      multipart part holds children, separated on output by its boundary. Each part keeps
 *      its header attributes in a list whose head is written first: AddPartAtt puts a new
 *      attribute at the front, so attributes come out in the reverse order of their
 *      addition (Content-Transfer-Encoding, added after Content-Type, is written before it).
 *
 *      Encodings are numbered: 0 guess from the content, 1 7bit, 2 quoted-printable,
 *      3 base64, 4 8bit, 5 binary. 7bit and 8bit only turn bare line feeds into CR LF.
 *      Quoted-printable keeps encoded lines at 76 characters at most with soft breaks
 *      "=\r\n", and never leaves a blank or tab at the end of an encoded line (a space just
 *      before CR LF or LF, or at the very end, is written =20). Base64 writes CR LF after
 *      every 72 characters.
 *
 *      A boundary is "---=_" and 40 characters of A-Z, a-z, 0-9 and "+", from a generator
 *      seeded with the time and a per-process counter, so two boundaries made in the same
 *      second differ.
 *
 *      Rendering writes "MIME-Version: 1.0", the root part (its attributes, a blank line,
 *      its content, CR LF, and for a multipart "--boundary" before each child and
 *      "--boundary--" at the end) and a final CR LF, each piece through the output routine,
 *      which returns 1 for success. MimeWriteToString renders once to measure and once into
 *      a new pool string of that size.
 *
 *      KIND          MAGIC       FORMAT        BODY (ours, 64-bit)
 *      HV_MIME_MSG   0xcf196a8e  i;i;o;        HVMimeMsgO   16
 *      HV_MIME_PART  0xca6e1550  o;s;b;o;s;    HVMimePartO  40
 *      HV_MIME_ATT   0xc8051b00  s;s;          HVMimeAttO   16
 *
 * DIAGNOSTICS
 *      Functions return 1 (or the encoding number) for success and 0 for failure, with a
 *      trace line under the tag HVMIMEENCODE.
 */
#ifndef HV_HVSENDMAIL_MIMEENCODE_H
#define HV_HVSENDMAIL_MIMEENCODE_H

#include <stdint.h>
#include <stdio.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MIME_ENC_GUESS 0
#define MIME_ENC_7BIT 1
#define MIME_ENC_QP 2
#define MIME_ENC_BASE64 3
#define MIME_ENC_8BIT 4
#define MIME_ENC_BINARY 5

#define MIME_BOUNDARY_LENGTH 45 /* "---=_" and 40 generated characters */

/* HV_MIME_ATT, format "s;s;". */
typedef struct HVMimeAttO {
    char* name;  /* s: header name */
    char* value; /* s: header value */
} HVMimeAttO;

/* HV_MIME_PART, format "o;s;b;o;s;". */
typedef struct HVMimePartO {
    ListO* atts;     /* o: LIST of HV_MIME_ATT, written in list order */
    char* content;   /* s: encoded content, terminated */
    int32_t multi;   /* b: multipart */
    ListO* children; /* o: LIST of HV_MIME_PART (multipart only) */
    char* boundary;  /* s: boundary (multipart only) */
} HVMimePartO;

/* HV_MIME_MSG, format "i;i;o;". */
typedef struct HVMimeMsgO {
    int32_t major;     /* i: 1 */
    int32_t minor;     /* i: 0 */
    HVMimePartO* root; /* o: root part, one reference */
} HVMimeMsgO;

/* An output routine: writes the text, 1 for success. */
typedef int32_t (*MimeOutputT)(const char* text, void* context);

int32_t MimeCreateMsg(HVMimeMsgO** out, HVMimePartO* root);
int32_t MimeCreatePart(HVMimePartO** out, const char* content, int32_t length, const char* type,
                       const char* subtype, const char* name, int32_t encoding);
int32_t MimeAppendPart(HVMimePartO* parent, HVMimePartO* child, int32_t first);
int32_t AddPartAtt(ListO* atts, const char* name, const char* value);
int32_t MimePartAddAtt(HVMimePartO* part, const char* name, const char* value);
int32_t MimeGuessEnc(const char* content, int32_t length);
int32_t EncodeContent(char** out, const char* content, int32_t length, int32_t encoding);
const char* MimeEncodingName(int32_t encoding);
int32_t MimeNewBoundary(char* out, int32_t size);
int32_t MimeWrite(HVMimeMsgO* msg, MimeOutputT output, void* context);
int32_t MimeWriteToString(char** out, HVMimeMsgO* msg);
int32_t MimeWriteToStream(HVMimeMsgO* msg, FILE* stream);

#ifdef __cplusplus
}
#endif

#endif
