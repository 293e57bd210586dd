/* A C host that embeds the component and has global functions of the names the component's
 * own procedures have: Print, Preview, SetParam and Render. Each call of the component must
 * still reach the component.
 *
 *   host TEMPLATES DATA OUT   renders DATA into OUT/c.pdf, OUT/c.tif, OUT/c-sheets/ and
 *                             OUT/c-memory.pdf, prints to a queue that is not there and
 *                             previews (run it without a display: no DISPLAY,
 *                             WAYLAND_DISPLAY or QT_QPA_PLATFORM); exits 0 when every answer
 *                             is the component's */
#include <kavrinprt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int32_t Print(void) { return 42; }
int32_t Preview(void) { return 42; }
int32_t SetParam(void) { return 42; }
int32_t Render(void) { return 42; }

static int failures = 0;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "host: %s (last error 0x%08X: %s)\n", what, (unsigned)kavrinprt_error_number(),
            kavrinprt_error_text());
    ++failures;
  }
}

static void path(char* out, size_t size, const char* folder, const char* name) {
  snprintf(out, size, "%s/%s", folder, name);
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const char* templates = argv[1];
  const char* data = argv[2];
  const char* out = argv[3];
  char target[4096];

  expect(Print() + Preview() + SetParam() + Render() == 4 * 42, "the host's own functions");

  kavrinprt_object* object = kavrinprt_create("KAVRINPrt.KAVRINPrint2");
  expect(object != NULL, "create");
  if (object == NULL) return 1;
  expect(kavrinprt_put_print_tiff_folder(object, templates) == 0, "template folder");
  expect(kavrinprt_set_param_text(object, "Наименование налогового органа-получателя",
                                  "ИФНС России № 1", 0) == 0,
         "the recipient parameter");
  char* value = NULL;
  expect(kavrinprt_get_param(object, "Наименование налогового органа-получателя", 0, &value) == 0 &&
             value != NULL && strcmp(value, "ИФНС России № 1") == 0,
         "the parameter reads back");
  kavrinprt_free(value);
  expect(kavrinprt_set_param_text(object, "Print", "x", 0) == (int32_t)0x80040004u,
         "a wrong parameter name is the component's 0x80040004");

  path(target, sizeof target, out, "c.pdf");
  expect(kavrinprt_render_file(object, data, "", target, 0, NULL, NULL) == 0, "render to PDF");
  path(target, sizeof target, out, "c.tif");
  expect(kavrinprt_render_file(object, data, "1", target, 0, NULL, NULL) == 0,
         "render sheet 1 to TIFF");
  path(target, sizeof target, out, "c-sheets");
  mkdir(target, 0700);
  expect(kavrinprt_render_file(object, data, NULL, target, 0, NULL, NULL) == 0,
         "render into a folder");

  unsigned char* bytes = NULL;
  size_t size = 0;
  expect(kavrinprt_render_to_memory(object, data, 1, NULL, "pdf", &bytes, &size, 0, NULL, NULL) ==
                 0 &&
             size > 4 && memcmp(bytes, "%PDF", 4) == 0,
         "render to memory");
  path(target, sizeof target, out, "c-memory.pdf");
  FILE* f = fopen(target, "wb");
  if (f) {
    fwrite(bytes, 1, size, f);
    fclose(f);
  }
  kavrinprt_free(bytes);

  /* Printing and previewing reach the component too: its own failures, with its texts. */
  int32_t rc = kavrinprt_print_file(object, data, NULL, "Нет такого принтера", 0, 0, NULL, NULL);
  expect(rc != 0 && rc != 42 && (((uint32_t)rc) >> 16) == 0x8004u && *kavrinprt_error_text(),
         "print fails as the component fails");
  rc = kavrinprt_preview_file(object, data, 0, 1, 0, NULL, NULL);
  expect(rc != 0 && rc != 42 && strstr(kavrinprt_error_text(), "DISPLAY") != NULL,
         "preview without a display fails as the component fails");

  /* A name that is not UTF-8 is refused by its argument's name, never printed. */
  expect(kavrinprt_render_file(object, "demo\xff.txt", NULL, target, 0, NULL, NULL) ==
                 (int32_t)0x80070057u &&
             strstr(kavrinprt_error_text(), "file") != NULL,
         "a file name that is not UTF-8");
  expect(kavrinprt_render_to_memory(object, data, 1, NULL, "png", &bytes, &size, 0, NULL, NULL) ==
                 (int32_t)0x80070057u &&
             bytes == NULL && size == 0,
         "an unknown format");

  kavrinprt_release(object);
  return failures == 0 ? 0 : 1;
}
