/* Prints a declaration through the C interface of KAVRINPrt: creates KAVRINPrt.KAVRINPrint2,
 * sets the template folder and the recipient parameter, and prints the data file in the
 * copies and sheets asked for. A failure is reported with the component's number and text.
 *
 *   print_declaration [-t TEMPLATES] [-p PRINTER] [-n COPIES:PAGES] [-r RECIPIENT] DATA
 */
#include <kavrinprt.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define RECIPIENT_PARAMETER "Наименование налогового органа-получателя"

static void usage(void) {
  fprintf(stderr,
          "usage: print_declaration [-t TEMPLATES] [-p PRINTER] [-n COPIES:PAGES] "
          "[-r RECIPIENT] DATA\n");
}

/* Reports the calling thread's last failure as the component gives it. */
static int report_failure(const char* what) {
  fprintf(stderr, "%s: error 0x%08X: %s\n", what, (unsigned)kavrinprt_error_number(),
          kavrinprt_error_text());
  return 1;
}

int main(int argc, char** argv) {
  const char* templates = "/usr/share/kavrinprt/templates";
  const char* printer = "";    /* "" is the system's default printer */
  const char* pages = "2:1-2"; /* two copies of sheets 1 to 2 */
  const char* recipient = "Межрайонная ИФНС России № 1";
  int option;
  while ((option = getopt(argc, argv, "t:p:n:r:h")) != -1) {
    switch (option) {
      case 't':
        templates = optarg;
        break;
      case 'p':
        printer = optarg;
        break;
      case 'n':
        pages = optarg;
        break;
      case 'r':
        recipient = optarg;
        break;
      default:
        usage();
        return 2;
    }
  }
  if (optind != argc - 1) {
    usage();
    return 2;
  }
  const char* data = argv[optind];

  kavrinprt_object* object = kavrinprt_create("KAVRINPrt.KAVRINPrint2");
  if (object == NULL) return report_failure("kavrinprt_create");

  int status = 0;
  char* report = NULL;
  if (kavrinprt_put_print_tiff_folder(object, templates) != 0) {
    status = report_failure("PrintTiffFolder");
  } else if (kavrinprt_set_param_text(object, RECIPIENT_PARAMETER, recipient, 0) != 0) {
    status = report_failure("SetPrintTiffParam");
  } else if (kavrinprt_print_file(object, data, pages, printer, 0, 0, NULL, &report) != 0) {
    status = report_failure("PrintFile");
    /* Data that breaks the rules of its form comes back with the validation report. */
    if (report != NULL) fprintf(stderr, "%s", report);
  } else {
    printf("printed %s (%s)\n", data, pages);
  }

  kavrinprt_free(report);
  kavrinprt_release(object);
  return status;
}
