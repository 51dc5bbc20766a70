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
  grub_size_t len;
  va_list ap;

  /* Formatted apart first: an argument may be the old message.  */
  va_start (ap, fmt);
  len = grub_core_vformat_buffer (text, sizeof text, fmt, ap);
  va_end (ap);
  grub_memmove (grub_errmsg, text, len + 1);
  grub_errno = n;
  return n;
}
