/* GRUB's platform inside real firmware: its image handle and system table,
   a heap, the console, debug lines and the block functions the compiler
   calls.  */
#include <grub/efi/efi.h>
#include <grub/err.h>
#include <grub/misc.h>
#include <grub/mm.h>

#include "../sim/grub/core.h"
#include "platform.h"

grub_efi_handle_t grub_efi_image_handle;
grub_efi_system_table_t *grub_efi_system_table;
grub_efi_system_table_t *host_firmware_table;
char host_console_last;
int host_debug_echo;
char host_token[HOST_TOKEN_LIMIT + 1];

void *
memcpy (void *dest, const void *src, grub_size_t n)
{
  void *d = dest;
  grub_size_t words = n / 8, rest = n % 8;

  __asm__ volatile ("rep movsq" : "+D" (d), "+S" (src), "+c" (words)
		    : : "memory");
  __asm__ volatile ("rep movsb" : "+D" (d), "+S" (src), "+c" (rest)
		    : : "memory");
  return dest;
}

void *
memmove (void *dest, const void *src, grub_size_t n)
{
  if ((grub_addr_t) dest - (grub_addr_t) src >= n)
    return memcpy (dest, src, n);

  /* DEST lies inside SRC's range: copy from the top down.  */
  void *d = (char *) dest + n - 1;
  const void *s = (const char *) src + n - 1;
  __asm__ volatile ("std\n\trep movsb\n\tcld" : "+D" (d), "+S" (s), "+c" (n)
		    : : "memory");
  return dest;
}

void *
memset (void *s, int c, grub_size_t n)
{
  void *d = s;
  grub_uint64_t pattern = 0x0101010101010101ULL * (grub_uint8_t) c;
  grub_size_t words = n / 8, rest = n % 8;

  __asm__ volatile ("rep stosq" : "+D" (d), "+c" (words) : "a" (pattern)
		    : "memory");
  __asm__ volatile ("rep stosb" : "+D" (d), "+c" (rest) : "a" (pattern)
		    : "memory");
  return s;
}

int
memcmp (const void *a, const void *b, grub_size_t n)
{
  return grub_memcmp (a, b, n);
}

/* The heap is the firmware's pool, as loader data.  */
void *
grub_malloc (grub_size_t size)
{
  void *p = NULL;

  if (host_firmware_table->boot_services->allocate_pool
      (GRUB_EFI_LOADER_DATA, size ? size : 1, &p) != GRUB_EFI_SUCCESS)
    {
      grub_error (GRUB_ERR_OUT_OF_MEMORY, "out of memory");
      return NULL;
    }
  return p;
}

void *
grub_zalloc (grub_size_t size)
{
  void *p = grub_malloc (size);
  if (p)
    grub_memset (p, 0, size);
  return p;
}

void
grub_free (void *ptr)
{
  if (ptr)
    host_firmware_table->boot_services->free_pool (ptr);
}

/* Console text goes to the firmware's ConOut as UCS-2, with CR LF for each
   newline.  The firmware's terminal turns what is not ASCII into '?', so
   every byte outside printable ASCII (and the backslash) is written as
   \xHH; the runner turns that back into the bytes.  An application's lines
   start with CONSOLE_MARK, which escaped text never holds, so that what it
   prints cannot pass for the host's lines; '!' is escaped too, so that only
   the firmware's exception dump holds "!!!!".  The host's own lines start
   with the run's token instead.  */
#define CONSOLE_MARK "\\>"

static void
console_write (const char *s, grub_size_t n, int app)
{
  static const char hex[] = "0123456789abcdef";
  static int line_start = 1;
  grub_efi_simple_text_output_interface_t *out = host_firmware_table->con_out;
  grub_efi_char16_t buf[130];
  grub_size_t len = 0;

  for (grub_size_t i = 0; i < n; i++)
    {
      unsigned char c = (unsigned char) s[i];
      if (len + 6 >= sizeof buf / sizeof buf[0] - 1)
	{
	  buf[len] = 0;
	  out->output_string (out, buf);
	  len = 0;
	}
      if (line_start)
	{
	  const char *m = app ? CONSOLE_MARK : host_token;
	  for (; *m; m++)
	    {
	      if (len + 8 >= sizeof buf / sizeof buf[0] - 1)
		{
		  buf[len] = 0;
		  out->output_string (out, buf);
		  len = 0;
		}
	      buf[len++] = (grub_uint8_t) *m;
	    }
	  if (!app && host_token[0])
	    buf[len++] = ' ';
	}
      line_start = c == '\n';
      if (c == '\n')
	{
	  buf[len++] = '\r';
	  buf[len++] = '\n';
	}
      else if (c >= 0x20 && c < 0x7f && c != '\\' && c != '!')
	buf[len++] = c;
      else
	{
	  buf[len++] = '\\';
	  buf[len++] = 'x';
	  buf[len++] = hex[c >> 4];
	  buf[len++] = hex[c & 15];
	}
      host_console_last = (char) c;
    }
  if (len)
    {
      buf[len] = 0;
      out->output_string (out, buf);
    }
}

void
platform_console_write (const char *s, grub_size_t n)
{
  console_write (s, n, 0);
}

void
platform_debug_line (const char *file, int line, const char *condition,
		     const char *text)
{
  if (host_debug_echo)
    grub_printf ("debug: %s:%d: %s: %s", file, line, condition, text);
}

/* The applications' ConOut: their text reaches the host's console as it
   reaches the stand-in's.  */
struct console_sink
{
  struct grub_sink sink;
};

static void
console_put (struct grub_sink *sink __attribute__ ((unused)),
	     const char *s, grub_size_t n)
{
  console_write (s, n, 1);
}

static grub_efi_status_t __grub_efi_api
app_output_string (grub_efi_simple_text_output_interface_t *self
		   __attribute__ ((unused)), grub_efi_char16_t *string)
{
  struct console_sink sink = { { console_put } };

  if (!string)
    return GRUB_EFI_INVALID_PARAMETER;
  grub_core_put_ucs2 (&sink.sink, string);
  return GRUB_EFI_SUCCESS;
}

static grub_efi_status_t __grub_efi_api
app_reset (grub_efi_simple_text_output_interface_t *self
	   __attribute__ ((unused)),
	   grub_efi_boolean_t extended __attribute__ ((unused)))
{
  return GRUB_EFI_SUCCESS;
}

static grub_efi_status_t __grub_efi_api
app_unsupported (void)
{
  return GRUB_EFI_UNSUPPORTED;
}

static grub_efi_simple_text_output_interface_t app_con_out;
static grub_efi_system_table_t app_table;

void
host_platform_init (grub_efi_handle_t image,
		    grub_efi_system_table_t *firmware_table)
{
  grub_efi_boot_services_t *b = firmware_table->boot_services;
  grub_efi_unused_service_t unsupported
    = (grub_efi_unused_service_t) (void *) app_unsupported;

  grub_efi_image_handle = image;
  host_firmware_table = firmware_table;
  grub_efi_system_table = firmware_table;

  app_con_out.reset = app_reset;
  app_con_out.output_string = app_output_string;
  app_con_out.test_string = unsupported;
  app_con_out.query_mode = unsupported;
  app_con_out.set_mode = unsupported;
  app_con_out.set_attributes = unsupported;
  app_con_out.clear_screen = unsupported;
  app_con_out.set_cursor_position = unsupported;
  app_con_out.enable_cursor = unsupported;
  app_con_out.mode = firmware_table->con_out->mode;

  app_table = *firmware_table;
  app_table.con_out = &app_con_out;
  app_table.std_err = &app_con_out;
  app_table.hdr.crc32 = 0;
  b->calculate_crc32 (&app_table, sizeof app_table, &app_table.hdr.crc32);
  grub_efi_system_table = &app_table;
}
