/* The GRUB side of the stand-in: error state, memory and string functions,
   the printf family, module references and the EFI core over the boot
   services table.  It is built into both platforms below it, the
   user-space firmware stand-in (boot/sim) and the host application inside
   real firmware (boot/firmware); each provides the few functions declared
   at the end.  */
#ifndef GRUB_CORE_INTERNAL_H
#define GRUB_CORE_INTERNAL_H

#include <stdarg.h>

#include <grub/types.h>

/* Where formatted text goes, a piece at a time.  */
struct grub_sink
{
  void (*put) (struct grub_sink *sink, const char *s, grub_size_t n);
};

/* Formats as the boot loader's printf does: d i u x X c C s p %, the '-'
   and '0' flags, a width and the length modifiers l, ll and z; %C takes a
   code point and writes it as UTF-8.  */
void grub_core_vformat (struct grub_sink *sink, const char *fmt, va_list ap);
void grub_core_put_utf8 (struct grub_sink *sink, grub_uint32_t code_point);

/* UCS-2 console text as UTF-8, the way both platforms show what an
   application writes to ConOut: carriage returns dropped, a lone surrogate
   as U+FFFD.  */
void grub_core_put_ucs2 (struct grub_sink *sink,
			 const grub_uint16_t *string);

/* FMT formatted into the SIZE bytes at BUF: what fits, always terminated.
   Returns the length kept.  */
grub_size_t grub_core_vformat_buffer (char *buf, grub_size_t size,
				      const char *fmt, va_list ap);

/* Back to the state at start: error cleared, no loader registered,
   counters zero.  */
void grub_core_reset (void);
void grub_core_reset_modules (void);

/* Provided by the platform: UTF-8 text for the console, and one debug
   line (file, line, condition and its formatted text).  */
void platform_console_write (const char *s, grub_size_t n);
void platform_debug_line (const char *file, int line, const char *condition,
			  const char *text);

#endif
