/* The public C headers compiled as C11 (strict, warnings as errors). */
#include "MORVAPDOCh.h"
#include "kavrinprt.h"

int kv_c11_headers_checked(void);
int kv_c11_headers_checked(void) {
  MORVAPDOC_CHAR text[2] = {0};
  return (int)sizeof text + (int)sizeof(kavrinprt_object*);
}
