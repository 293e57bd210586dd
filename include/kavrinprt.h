#pragma once
/* KAVRINPrt: printing and previewing tax declarations on their official forms, C interface.
 *
 * Strings are NUL-terminated UTF-8. Every function that can fail returns 0 on success or
 * the error number (the component's own 0x8004xxxx / 0x8005xxxx numbers, 0x80040001 for any
 * other failure) and leaves the description, exactly as a caller of the public method
 * receives it, for kavrinprt_error_text(). The error state is per thread and holds the last
 * call's outcome. Strings returned through char** are allocated by the component: free them
 * with kavrinprt_free().
 *
 * Building and linking: `pkg-config --cflags --libs kavrinprt`, or in CMake
 * find_package(KAVRINPrt) and target_link_libraries(app PRIVATE KAVRINPrt::kavrinprt).
 * libkavrinprt.so finds the rendering engine (libMORVAPDOCh.so.1) beside itself, the preview
 * library in kavrinprt/libkavrinprt-ui.so below its folder, and its registry store in
 * share/kavrinprt/registry of its installation; KAVRINPRT_ENGINE, KAVRINPRT_UI and
 * KAVRINPRT_REGISTRY name other places.
 *
 * Strings must be well-formed UTF-8: a string argument that is not (data text, file name,
 * folder, parameter, page list, printer, target, report) fails with 0x80070057 and a text
 * that names the argument; nothing is printed with replacement characters.
 *
 * Threads: any thread may call any function, and objects of different threads work at once.
 * One object must not be used by two threads at the same time. Print and render calls run
 * on the calling thread and return when their work is done (a print call when the job has
 * been handed to CUPS). A preview call returns when its window is closed:
 *   - In a program without Qt, the component runs its own Qt application on one thread of
 *     its own, started by the first preview and kept for the life of the process; a preview
 *     asked for from any thread is shown there, and the calling thread waits for its own
 *     modal window. Previews of several threads are shown one after another.
 *   - In a program that runs a Qt application of its own, previews must be asked for on the
 *     thread of that application (its GUI thread); from any other thread the call fails at
 *     once with 0x80040083, it never waits for the GUI thread.
 * No exception of any kind leaves a function of this interface, and no failure ends the
 * process.
 *
 * Error numbers a caller meets (the description says more; it ends with "   «" + the package
 * name + "»." except for 0x80040064 and 0x80040082; the 1C forms put "0x" + the number in
 * hexadecimal + " " in front of it):
 *   0x80040001  general failure: any failure that is not one of the component's own, with the
 *               steps it happened at joined by " : "
 *   0x80040004  wrong parameter name         0x80040005  wrong parameter value
 *   0x8004000A  data is not format 2/3       0x8004000B  XML data of no known kind
 *   0x8004000F  malformed format version     0x80040010  malformed KND (form code)
 *   0x80040014  the data breaks the rules of its form: see the validation report
 *   0x80040032  data file missing            0x80040033  data file unreadable
 *   0x8004003C  no template for the form     0x8004003D  template unreadable
 *   0x80040046  template folder missing      0x80040047  template folder unreadable
 *   0x80040050  fault in the print document's sheets or fields
 *   0x80040063  network printer unreachable  0x80040064  cancelled by the user
 *   0x80040065  no printers installed        0x80040066  wrong printer name
 *   0x80040067  wrong number of copies       0x80040068  wrong page range
 *   0x8004006E  XML service missing          0x80040078  a platform service is broken
 *   0x80040082  the installed package is damaged (reinstall it)
 *   0x80040083  a preview asked for outside the GUI thread of a program that runs Qt itself
 *   0x80050030, 0x80050035, 0x800501C5  the rendering engine cannot be loaded or called
 * and from the C interface itself:
 *   0x800401F3  unknown programmatic identifier (kavrinprt_create)
 *   0x80070057  invalid argument: a NULL object or result pointer, report XML that does not
 *               parse, a string that is not UTF-8, an unknown render format
 *   0x80020006  unknown member name (kavrinprt_get_dispid)
 *   7           out of memory */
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

/* Creates "KAVRINPrt.KAVRINPrint", "KAVRINPrt.KAVRINPrint2" or "KAVRINPrt.KAVRINPrint3", or
 * the class of a class identifier "{...}" (compared case-insensitively); NULL (error
 * 0x800401F3) for any other identifier. A new
 * object has an empty template folder and no print parameter. The caller owns it and ends
 * it with kavrinprt_release(). */
KAVRINPRT_API kavrinprt_object* kavrinprt_create(const char* prog_id);
/* Releases an object and its print parameters; NULL is ignored. */
KAVRINPRT_API void kavrinprt_release(kavrinprt_object* object);
/* Frees a string or bytes the component returned (a value, a report, rendered bytes); NULL is
 * ignored. */
KAVRINPRT_API void kavrinprt_free(void* text);

/* The error of the calling thread's last call: its number (0: success) and description
 * (valid until the thread's next call). */
KAVRINPRT_API int32_t kavrinprt_error_number(void);
KAVRINPRT_API const char* kavrinprt_error_text(void);

/* PrintTiffFolder get and put: the folder of the print templates (KND_version_edition.tif).
 * get stores a new string in *value (the caller frees it). put copies the text; it is checked
 * by the next print or preview request (0x80040046, 0x80040047). */
KAVRINPRT_API int32_t kavrinprt_get_print_tiff_folder(const kavrinprt_object* object, char** value);
KAVRINPRT_API int32_t kavrinprt_put_print_tiff_folder(kavrinprt_object* object, const char* value);

/* GetPrintTiffParam / SetPrintTiffParam; for_1c selects the 1C form of the method.
 * A parameter never set reads as NULL. set_param_text stores a string; set_param_long
 * stores a number (which the only parameter refuses with 0x80040005).
 * The one parameter is "Наименование налогового органа-получателя" (UTF-8), compared exactly;
 * any other name fails with 0x80040004. Its text is printed in the recipient field of the
 * form. get stores a new string in *value (the caller frees it); a failed set keeps the value
 * stored before. for_1c is 0 or 1. */
KAVRINPRT_API int32_t kavrinprt_get_param(kavrinprt_object* object, const char* name, int for_1c,
                                          char** value);
KAVRINPRT_API int32_t kavrinprt_set_param_text(kavrinprt_object* object, const char* name,
                                               const char* value, int for_1c);
KAVRINPRT_API int32_t kavrinprt_set_param_long(kavrinprt_object* object, const char* name,
                                               int32_t value, int for_1c);

/* The validation report: report_in is the XML text of the caller's report document (NULL
 * or "" for an empty one, NULL report_out for none at all); after the call *report_out
 * holds the report document's XML text (NULL when it is empty), also after a failure.
 * The report is filled when the data breaks the rules of its form (error 0x80040014); its
 * content is what the template's check writes, every finding an element named Error (XPath
 * "//Error"). Data without errors leaves the caller's report as it was. Free *report_out with
 * kavrinprt_free(). */

/* PrintFile / PrintData (data is the data text) and their 1C forms.
 * file: a data file (format 2/3 in code page 866, XML of formats 4 and 5, or prtXML).
 * data: the same as text. pages: NULL or "" for all sheets, else the page list: numbers
 * and ranges N-M separated by commas, "чет" (even) or "нечет" (odd); from KAVRINPrint2 on it
 * may start with the number of copies and ":" ("2:1-3,5"). printer: a CUPS queue, NULL or ""
 * for the default printer. show_progress: the bolShowProgress value, 0 for none;
 * KAVRINPRT_DIAGNOSTIC_PROGRESS also keeps the request's intermediate documents in the
 * user's temporary folder. Returns when the job has been handed to CUPS. */
KAVRINPRT_API int32_t kavrinprt_print_file(kavrinprt_object* object, const char* file,
                                           const char* pages, const char* printer,
                                           int32_t show_progress, int for_1c, const char* report_in,
                                           char** report_out);
KAVRINPRT_API int32_t kavrinprt_print_data(kavrinprt_object* object, const char* data,
                                           const char* pages, const char* printer,
                                           int32_t show_progress, int for_1c, const char* report_in,
                                           char** report_out);

/* PreviewFile / PreviewData and their 1C forms. allow_print is the bolAllowPrint argument of
 * KAVRINPrint3 and is ignored by the other editions. Returns when the window is closed.
 * hwnd_parent: an X11 window id to own the window, or 0. The window needs a display
 * (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM); without one the call fails with 0x80040001
 * saying so, it never ends the process. The first preview loads the Qt preview library; a program
 * that only prints never loads Qt. */
KAVRINPRT_API int32_t kavrinprt_preview_file(kavrinprt_object* object, const char* file,
                                             int32_t hwnd_parent, int32_t allow_print, int for_1c,
                                             const char* report_in, char** report_out);
KAVRINPRT_API int32_t kavrinprt_preview_data(kavrinprt_object* object, const char* data,
                                             int32_t hwnd_parent, int32_t allow_print, int for_1c,
                                             const char* report_in, char** report_out);

/* Rendering instead of printing, on every edition: the request runs as a print request does
 * (the same checks, numbers, step texts and validation report) and its sheets are written
 * to `target` instead of a printer. target: a name ending in ".pdf" gets one PDF (the sheets
 * as printing sends them); ".tif" or ".tiff" one multi-page TIFF (as any other file name);
 * an existing folder one TIFF file per sheet. Files appear complete or not at all. pages:
 * NULL or "" for all sheets, else the page list of the print methods (a copies part "2:" is
 * accepted and not used). */
KAVRINPRT_API int32_t kavrinprt_render_file(kavrinprt_object* object, const char* file,
                                            const char* pages, const char* target, int for_1c,
                                            const char* report_in, char** report_out);
KAVRINPRT_API int32_t kavrinprt_render_data(kavrinprt_object* object, const char* data,
                                            const char* pages, const char* target, int for_1c,
                                            const char* report_in, char** report_out);
/* The same into memory: data_or_file is a data file's name (is_file 1) or data text (0);
 * format "pdf" or "tiff" (a multi-page TIFF), else 0x80070057. On success *bytes holds *size
 * bytes (free with kavrinprt_free()); on failure *bytes is NULL and *size 0. */
KAVRINPRT_API int32_t kavrinprt_render_to_memory(kavrinprt_object* object,
                                                 const char* data_or_file, int is_file,
                                                 const char* pages, const char* format,
                                                 unsigned char** bytes, size_t* size, int for_1c,
                                                 const char* report_in, char** report_out);

/* The DISPID of a member name of the object's interface (compared case-insensitively), stored
 * in *dispid; 0x80020006 for an unknown name. */
KAVRINPRT_API int32_t kavrinprt_get_dispid(const kavrinprt_object* object, const char* name,
                                           int32_t* dispid);

#ifdef __cplusplus
}
#endif
