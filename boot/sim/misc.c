/* The captured console and debug lines.  */
#include <grub/misc.h>
#include <sim/efi_sim.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "grub/core.h"
#include "sim_internal.h"

/* Captures what the boot loader and the firmware print, so that a caller can read it back later.
   Console output is appended to one growing string, while debug lines go into a growing array of
   records that own copies of their strings. Both can also be echoed as they arrive. Resetting the
   console empties both stores and switches the echoes off. */
void
sim_text_put (struct sim_text *t, const char *s, size_t n)
{
  if (t->len + n + 1 > t->cap)
    {
      /* The extra byte in the test is for the terminating NUL. Doubling starts at 256, so 250
         bytes held plus 10 new ones need 261 and give a capacity of 512. */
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

struct text_sink
{
  struct grub_sink sink;
  struct sim_text *text;
};

static void
text_put (struct grub_sink *sink, const char *s, grub_size_t n)
{
  /* The cast back from the sink is valid only while sink stays the first member of text_sink. */
  sim_text_put (((struct text_sink *) sink)->text, s, n);
}

void
sim_text_ucs2 (struct sim_text *t, const grub_uint16_t *string)
{
  struct text_sink sink = { { text_put }, t };
  grub_core_put_ucs2 (&sink.sink, string);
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
  /* Before the first write there is no buffer, so an empty string stands in for null. A returned
     buffer can move on the next write and is freed by a clear. */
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

void
platform_console_write (const char *s, grub_size_t n)
{
  sim_console_write (s, n);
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
platform_debug_line (const char *file, int line, const char *condition,
		     const char *text)
{
  if (debug_count == debug_cap)
    {
      debug_cap = debug_cap ? debug_cap * 2 : 16;
      debug_lines = realloc (debug_lines, debug_cap * sizeof *debug_lines);
      if (!debug_lines)
	abort ();
    }
  /* Growing the array may move the records, so a pointer handed out by efi_sim_debug_line holds
     only until the next line is recorded or the list is cleared. */
  struct debug_record *r = &debug_lines[debug_count++];
  r->file = strdup (file);
  r->condition = strdup (condition);
  r->text = strdup (text);
  if (!r->file || !r->condition || !r->text)
    abort ();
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
