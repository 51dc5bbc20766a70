/* The error state: the last code and its formatted message.  */
#include <grub/err.h>
#include <grub/misc.h>

#include "core.h"

grub_err_t grub_errno;
char grub_errmsg[GRUB_MAX_ERRMSG];

grub_err_t
grub_error (grub_err_t n, const char *fmt, ...)
{
  char text[GRUB_MAX_ERRMSG];
  struct grub_buffer_sink b;
  va_list ap;

  /* Formatted apart first: an argument may be the old message.  */
  grub_buffer_sink_init (&b, text, sizeof text);
  va_start (ap, fmt);
  grub_core_vformat (&b.sink, fmt, ap);
  va_end (ap);
  grub_memmove (grub_errmsg, text, b.len + 1);
  grub_errno = n;
  return n;
}
