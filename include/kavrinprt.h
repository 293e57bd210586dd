#pragma once
/* KAVRINPrt: printing and previewing tax declarations on their official forms, C interface.
 *
 * Strings are NUL-terminated UTF-8. Every function that can fail returns 0 on success or
 * the error number (the component's own 0x8004xxxx / 0x8005xxxx numbers, 0x80040001 for any
 * other failure) and leaves the description, exactly as a caller of the public method
 * receives it, for kavrinprt_error_text(). The error state is per thread and holds the last
 * call's outcome. Strings returned through char** are allocated by the component: free them
 * with kavrinprt_free(). */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KAVRINPRT_API __attribute__((visibility("default")))
#else
#define KAVRINPRT_API
#endif

typedef struct kavrinprt_object kavrinprt_object;

/* The bolShowProgress value that shows progress and also keeps diagnostic copies. */
#define KAVRINPRT_DIAGNOSTIC_PROGRESS ((int32_t)0x99071286u)

/* Creates "KAVRINPrt.KAVRINPrint", "KAVRINPrt.KAVRINPrint2" or "KAVRINPrt.KAVRINPrint3";
 * NULL (error 0x800401F3) for any other identifier. */
KAVRINPRT_API kavrinprt_object* kavrinprt_create(const char* prog_id);
KAVRINPRT_API void kavrinprt_release(kavrinprt_object* object);
KAVRINPRT_API void kavrinprt_free(void* text);

/* The error of the calling thread's last call: its number (0: success) and description
 * (valid until the thread's next call). */
KAVRINPRT_API int32_t kavrinprt_error_number(void);
KAVRINPRT_API const char* kavrinprt_error_text(void);

/* PrintTiffFolder get and put. */
KAVRINPRT_API int32_t kavrinprt_get_print_tiff_folder(const kavrinprt_object* object, char** value);
KAVRINPRT_API int32_t kavrinprt_put_print_tiff_folder(kavrinprt_object* object, const char* value);

/* GetPrintTiffParam / SetPrintTiffParam; for_1c selects the 1C form of the method.
 * A parameter never set reads as NULL. set_param_text stores a string; set_param_long
 * stores a number (which the only parameter refuses with 0x80040005). */
KAVRINPRT_API int32_t kavrinprt_get_param(kavrinprt_object* object, const char* name, int for_1c,
                                          char** value);
KAVRINPRT_API int32_t kavrinprt_set_param_text(kavrinprt_object* object, const char* name,
                                               const char* value, int for_1c);
KAVRINPRT_API int32_t kavrinprt_set_param_long(kavrinprt_object* object, const char* name,
                                               int32_t value, int for_1c);

/* The validation report: report_in is the XML text of the caller's report document (NULL
 * or "" for an empty one, NULL report_out for none at all); after the call *report_out
 * holds the report document's XML text (NULL when it is empty), also after a failure. */

/* PrintFile / PrintData (data is the data text) and their 1C forms. */
KAVRINPRT_API int32_t kavrinprt_print_file(kavrinprt_object* object, const char* file,
                                           const char* pages, const char* printer,
                                           int32_t show_progress, int for_1c, const char* report_in,
                                           char** report_out);
KAVRINPRT_API int32_t kavrinprt_print_data(kavrinprt_object* object, const char* data,
                                           const char* pages, const char* printer,
                                           int32_t show_progress, int for_1c, const char* report_in,
                                           char** report_out);

/* PreviewFile / PreviewData and their 1C forms. allow_print is the bolAllowPrint argument of
 * KAVRINPrint3 and is ignored by the other editions. Returns when the window is closed. */
KAVRINPRT_API int32_t kavrinprt_preview_file(kavrinprt_object* object, const char* file,
                                             int32_t hwnd_parent, int32_t allow_print, int for_1c,
                                             const char* report_in, char** report_out);
KAVRINPRT_API int32_t kavrinprt_preview_data(kavrinprt_object* object, const char* data,
                                             int32_t hwnd_parent, int32_t allow_print, int for_1c,
                                             const char* report_in, char** report_out);

/* The DISPID of a member name of the object's interface; 0x80020006 for an unknown name. */
KAVRINPRT_API int32_t kavrinprt_get_dispid(const kavrinprt_object* object, const char* name,
                                           int32_t* dispid);

#ifdef __cplusplus
}
#endif
