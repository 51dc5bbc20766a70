/* Memory functions, the console, the printf family and captured debug lines.  */
#include <grub/misc.h>
#include <sim/efi_sim.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sim_internal.h"

void *
grub_memmove (void *dest, const void *src, grub_size_t n)
{
  return memmove (dest, src, n);
}

void *
grub_memset (void *s, int c, grub_size_t n)
{
  return memset (s, c, n);
}

int
grub_memcmp (const void *s1, const void *s2, grub_size_t n)
{
  const unsigned char *a = s1, *b = s2;
  for (; n; n--, a++, b++)
    if (*a != *b)
      return (int) *a - (int) *b;
  return 0;
}

void
sim_text_put (struct sim_text *t, const char *s, size_t n)
{
  if (t->len + n + 1 > t->cap)
    {
      size_t cap = t->cap ? t->cap : 256;
      while (cap < t->len + n + 1)
	cap *= 2;
      char *data = realloc (t->data, cap);
      if (!data)
	abort ();
      t->data = data;
      t->cap = cap;
    }
  memcpy (t->data + t->len, s, n);
  t->len += n;
  t->data[t->len] = '\0';
}

void
sim_text_putc (struct sim_text *t, char c)
{
  sim_text_put (t, &c, 1);
}

void
sim_text_free (struct sim_text *t)
{
  free (t->data);
  t->data = NULL;
  t->len = t->cap = 0;
}

void
sim_text_utf8 (struct sim_text *t, unsigned long cp)
{
  char b[4];
  if (cp < 0x80)
    sim_text_putc (t, (char) cp);
  else if (cp < 0x800)
    {
      b[0] = (char) (0xC0 | (cp >> 6));
      b[1] = (char) (0x80 | (cp & 0x3F));
      sim_text_put (t, b, 2);
    }
  else if (cp < 0x10000)
    {
      b[0] = (char) (0xE0 | (cp >> 12));
      b[1] = (char) (0x80 | ((cp >> 6) & 0x3F));
      b[2] = (char) (0x80 | (cp & 0x3F));
      sim_text_put (t, b, 3);
    }
  else if (cp < 0x110000)
    {
      b[0] = (char) (0xF0 | (cp >> 18));
      b[1] = (char) (0x80 | ((cp >> 12) & 0x3F));
      b[2] = (char) (0x80 | ((cp >> 6) & 0x3F));
      b[3] = (char) (0x80 | (cp & 0x3F));
      sim_text_put (t, b, 4);
    }
  else
    sim_text_putc (t, '?');
}

static void
put_padded (struct sim_text *t, const char *s, size_t n, int width,
	    int left, char pad)
{
  size_t fill = width > 0 && (size_t) width > n ? (size_t) width - n : 0;
  if (!left)
    for (; fill; fill--)
      sim_text_putc (t, pad);
  sim_text_put (t, s, n);
  for (; fill; fill--)
    sim_text_putc (t, ' ');
}

/* The conversions the boot loader's printf knows: d i u x X c C s p %, with
   '-' and '0' flags, a width and the length modifiers l, ll and z.  */
void
sim_text_vformat (struct sim_text *t, const char *fmt, va_list ap)
{
  for (const char *p = fmt; *p; p++)
    {
      if (*p != '%')
	{
	  sim_text_putc (t, *p);
	  continue;
	}
      p++;
      int left = 0;
      char pad = ' ';
      for (; *p == '-' || *p == '0'; p++)
	if (*p == '-')
	  left = 1;
	else
	  pad = '0';
      int width = 0;
      for (; *p >= '0' && *p <= '9'; p++)
	width = width * 10 + (*p - '0');
      int longs = 0;
      for (; *p == 'l' || *p == 'z'; p++)
	longs++;
      char num[32];
      int n;
      switch (*p)
	{
	case 'd':
	case 'i':
	  {
	    long long v = longs ? va_arg (ap, long long) : va_arg (ap, int);
	    n = snprintf (num, sizeof num, "%lld", v);
	    put_padded (t, num, (size_t) n, width, left, left ? ' ' : pad);
	    break;
	  }
	case 'u':
	case 'x':
	case 'X':
	  {
	    unsigned long long v = longs ? va_arg (ap, unsigned long long)
					 : va_arg (ap, unsigned int);
	    n = snprintf (num, sizeof num,
			  *p == 'u' ? "%llu" : *p == 'x' ? "%llx" : "%llX", v);
	    put_padded (t, num, (size_t) n, width, left, left ? ' ' : pad);
	    break;
	  }
	case 'p':
	  n = snprintf (num, sizeof num, "0x%llx",
			(unsigned long long) (grub_addr_t) va_arg (ap, void *));
	  put_padded (t, num, (size_t) n, width, left, ' ');
	  break;
	case 'c':
	  num[0] = (char) va_arg (ap, int);
	  put_padded (t, num, 1, width, left, ' ');
	  break;
	case 'C':
	  sim_text_utf8 (t, longs ? va_arg (ap, unsigned long)
			 : va_arg (ap, unsigned int));
	  break;
	case 's':
	  {
	    const char *s = va_arg (ap, const char *);
	    if (!s)
	      s = "(null)";
	    put_padded (t, s, strlen (s), width, left, ' ');
	    break;
	  }
	case '%':
	  sim_text_putc (t, '%');
	  break;
	case '\0':
	  return;
	default:
	  sim_text_putc (t, '%');
	  sim_text_putc (t, *p);
	  break;
	}
    }
}

static struct sim_text console;
static int console_echo;

void
sim_console_write (const char *s, size_t n)
{
  sim_text_put (&console, s, n);
  if (console_echo)
    {
      fwrite (s, 1, n, stdout);
      fflush (stdout);
    }
}

const char *
efi_sim_console (void)
{
  return console.data ? console.data : "";
}

void
efi_sim_console_clear (void)
{
  sim_text_free (&console);
}

void
efi_sim_set_console_echo (int on)
{
  console_echo = on;
}

int
grub_printf (const char *fmt, ...)
{
  struct sim_text t = { 0 };
  va_list ap;
  va_start (ap, fmt);
  sim_text_vformat (&t, fmt, ap);
  va_end (ap);
  sim_console_write (t.data ? t.data : "", t.len);
  int n = (int) t.len;
  sim_text_free (&t);
  return n;
}

struct debug_record
{
  struct efi_sim_debug_line line;
  char *file;
  char *condition;
  char *text;
};

static struct debug_record *debug_lines;
static grub_size_t debug_count, debug_cap;
static int debug_echo;

void
grub_real_dprintf (const char *file, const int line, const char *condition,
		   const char *fmt, ...)
{
  struct sim_text t = { 0 };
  va_list ap;
  va_start (ap, fmt);
  sim_text_vformat (&t, fmt, ap);
  va_end (ap);
  sim_text_putc (&t, '\0');
  if (debug_count == debug_cap)
    {
      debug_cap = debug_cap ? debug_cap * 2 : 16;
      debug_lines = realloc (debug_lines, debug_cap * sizeof *debug_lines);
      if (!debug_lines)
	abort ();
    }
  struct debug_record *r = &debug_lines[debug_count++];
  r->file = strdup (file);
  r->condition = strdup (condition);
  r->text = t.data;
  r->line.file = r->file;
  r->line.line = line;
  r->line.condition = r->condition;
  r->line.text = r->text;
  if (debug_echo)
    fprintf (stderr, "%s:%d: %s: %s", file, line, condition, r->text);
}

grub_size_t
efi_sim_debug_count (void)
{
  return debug_count;
}

const struct efi_sim_debug_line *
efi_sim_debug_line (grub_size_t index)
{
  return index < debug_count ? &debug_lines[index].line : NULL;
}

const struct efi_sim_debug_line *
efi_sim_debug_find (const char *text)
{
  for (grub_size_t i = 0; i < debug_count; i++)
    if (strcmp (debug_lines[i].text, text) == 0)
      return &debug_lines[i].line;
  return NULL;
}

void
efi_sim_set_debug_echo (int on)
{
  debug_echo = on;
}

void
efi_sim_debug_clear (void)
{
  for (grub_size_t i = 0; i < debug_count; i++)
    {
      free (debug_lines[i].file);
      free (debug_lines[i].condition);
      free (debug_lines[i].text);
    }
  free (debug_lines);
  debug_lines = NULL;
  debug_count = debug_cap = 0;
}

void
sim_reset_console (void)
{
  efi_sim_console_clear ();
  console_echo = 0;
  efi_sim_debug_clear ();
  debug_echo = 0;
}
