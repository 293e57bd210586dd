#pragma once
/* The rendering engine MORVAPDOCh: print templates (multi-page TIFF), sheets of a print
 * document (prtXML) laid out on them, TIFF and PDF output, printing through CUPS.
 *
 * Strings are NUL-terminated UTF-16. Every function may fail; a failure sets the calling
 * thread's error state (IsErrorMORVAPDOC), which stays until ClearErrorMORVAPDOC. The state
 * (the one open template, the error, the progress handler) is per thread. */
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t */
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MORVAPDOC_API __attribute__((visibility("default")))
#else
#define MORVAPDOC_API
#endif

typedef char16_t MORVAPDOC_CHAR;

/* Error numbers of IsErrorMORVAPDOC. A system error is 0x80070000 + its code (an errno
 * value, or one of the codes below), and its message contains "(0X" + the code in
 * hexadecimal + ")". The engine's own faults have numbers 0xA044xxxx. */
#define MORVAPDOC_SYSTEM_ERROR(code) ((int32_t)(0x80070000u | ((uint32_t)(code)&0xFFFFu)))
enum {
  MORVAPDOC_CODE_CANCELLED = 0x4C7,          /* the progress handler cancelled */
  MORVAPDOC_CODE_SERVER_UNAVAILABLE = 0x6BA, /* print server unreachable, queue refuses jobs */
  MORVAPDOC_CODE_INVALID_PRINTER = 0x709     /* no such printer */
};
#define MORVAPDOC_E_TEMPLATE ((int32_t)0xA0440001u) /* template unreadable or not open */
#define MORVAPDOC_E_ARGUMENT ((int32_t)0xA0440002u) /* bad argument (page, tag, buffer) */
#define MORVAPDOC_E_DOCUMENT ((int32_t)0xA0440003u) /* print document malformed */
#define MORVAPDOC_E_NO_PAGE ((int32_t)0xA0440004u)  /* no template page for a sheet code */
#define MORVAPDOC_E_PAGES ((int32_t)0xA0440005u)    /* page list bad or selects no sheet */
#define MORVAPDOC_E_LAYOUT ((int32_t)0xA0440006u)   /* layout text (tag 50400) malformed */
#define MORVAPDOC_E_FIT ((int32_t)0xA0440007u)      /* a value or barcode does not fit its box */
#define MORVAPDOC_E_OUTPUT ((int32_t)0xA0440008u)   /* output could not be written */
#define MORVAPDOC_E_PRINT ((int32_t)0xA0440009u)    /* the print system refused the job */

/* Private tags of a template page. */
enum {
  MORVAPDOC_TAG_MARKUP = 50100,    /* page markup (XML) */
  MORVAPDOC_TAG_TRANSFORM = 50200, /* transformation to prtXML (XSLT) */
  MORVAPDOC_TAG_CHECK = 50300,     /* data check (XSLT) */
  MORVAPDOC_TAG_LAYOUT = 50400     /* the engine's own page layout (XML) */
};

/* Opens a template, closing one opened before on this thread. Returns 0 on success. */
MORVAPDOC_API int32_t InitMORVAPDOCW(const MORVAPDOC_CHAR* tiffPath);
/* Closes the open template, if any. */
MORVAPDOC_API void FreeMORVAPDOC(void);
/* Pages of the open template; 0 on failure. */
MORVAPDOC_API int32_t GetNumberPages(void);
/* Length in UTF-16 units of a tag's text on page `page` (from 1); 0 for none. Any ASCII tag
 * can be read; the private ones hold UTF-8. */
MORVAPDOC_API int32_t GetSizeTagValue(int32_t page, int32_t tag);
/* Copies at most *length units of the tag's text into buffer (no terminator is written
 * beyond *length); *length becomes the number of units copied. Returns 0 on success. */
MORVAPDOC_API int32_t GetTagW(int32_t page, int32_t tag, MORVAPDOC_CHAR* buffer, int32_t* length);

/* Renders the sheets of `pages` (page-list syntax; empty: all) of a prtXML document on the
 * open template. A target naming an existing folder gets one TIFF file per sheet; a target
 * ending in ".pdf" gets the PDF that printing would send; any other target one multi-page
 * TIFF file. Files are written under hidden temporary names in the target's folder and
 * renamed into place only when all of them are complete: a failure leaves none behind.
 * `reserved` is -1; `progress` 1 reports to the progress handler; `window` 0. */
MORVAPDOC_API int32_t BuildPDocumentW(const MORVAPDOC_CHAR* prtXml, const MORVAPDOC_CHAR* target,
                                      const MORVAPDOC_CHAR* pages, int32_t reserved,
                                      int32_t progress, int32_t window);
/* Prints the sheets of `pages` on the CUPS queue `printer` (empty: the default) in `copies`
 * copies. Returns when CUPS has accepted the whole job. */
MORVAPDOC_API int32_t PrintDocumentW(const MORVAPDOC_CHAR* prtXml, const MORVAPDOC_CHAR* printer,
                                     const MORVAPDOC_CHAR* pages, int32_t copies, int32_t reserved,
                                     int32_t progress, int32_t window);

/* The engine's version text ("1.0.0") into buffer; *length in: capacity, out: units. */
MORVAPDOC_API int32_t MORVAPDOCVersion(MORVAPDOC_CHAR* buffer, int32_t* length);
/* The thread's error number (0: none); *length becomes the message length. */
MORVAPDOC_API int32_t IsErrorMORVAPDOC(int32_t* length);
/* The thread's error message; *length in: capacity, out: units copied. */
MORVAPDOC_API int32_t GetLastErrorMORVAPDOCW(MORVAPDOC_CHAR* buffer, int32_t* length);
MORVAPDOC_API void ClearErrorMORVAPDOC(void);

/* Progress of BuildPDocumentW and PrintDocumentW with progress 1: called before sheet
 * `sheet` (from 1) of `count` and once more with sheet = count + 1 when done. A non-zero
 * answer cancels the operation (its error message then contains "(0X4C7)"). The handler
 * is per thread; null removes it. */
typedef int32_t (*MORVAPDOCProgressProc)(void* context, int32_t sheet, int32_t count);
MORVAPDOC_API void SetProgressHandlerMORVAPDOC(MORVAPDOCProgressProc handler, void* context);

/* Makes libtiff in the calling process know the private tags above (for programs that read
 * or write templates with libtiff themselves); once per process, harmless to call again. */
MORVAPDOC_API void RegisterTagsMORVAPDOC(void);

#ifdef __cplusplus
}
#endif
