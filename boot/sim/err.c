/* The error state: the last code and its formatted message.  */
#include <grub/err.h>

#include <stdarg.h>
#include <string.h>

#include "sim_internal.h"

/* Keeps the last error as a code and a message; the text is formatted apart before it is copied,
   so an argument may point into the old message. */
grub_err_t grub_errno;
char grub_errmsg[GRUB_MAX_ERRMSG];

grub_err_t
grub_error (grub_err_t n, const char *fmt, ...)
{
  struct sim_text t = { 0 };
  va_list ap;
  va_start (ap, fmt);
  sim_text_vformat (&t, fmt, ap);
  va_end (ap);
  grub_errno = n;
  /* One byte stays reserved for the terminator. */
  size_t len = t.len < GRUB_MAX_ERRMSG - 1 ? t.len : GRUB_MAX_ERRMSG - 1;
  memcpy (grub_errmsg, t.data ? t.data : "", len);
  grub_errmsg[len] = '\0';
  sim_text_free (&t);
  return n;
}

void
sim_reset_error (void)
{
  grub_errno = GRUB_ERR_NONE;
  grub_errmsg[0] = '\0';
}
