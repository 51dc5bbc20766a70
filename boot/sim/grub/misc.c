/* Memory functions, the printf family and debug lines.  */
#include <grub/misc.h>

#include "core.h"

/* The C library's (or, inside firmware, the host's own) block functions,
   which the compiler also calls for copies of its own.  */
void *memmove (void *dest, const void *src, grub_size_t n);
void *memset (void *s, int c, grub_size_t n);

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

/* Bytes compare as unsigned, so 0x80 sorts above 0x7f; a length of zero compares equal. */
int
grub_memcmp (const void *s1, const void *s2, grub_size_t n)
{
  const unsigned char *a = s1, *b = s2;
  for (; n; n--, a++, b++)
    if (*a != *b)
      return (int) *a - (int) *b;
  return 0;
}

/* A sink into a fixed buffer that keeps what fits and stays terminated.  */
struct grub_buffer_sink
{
  /* Must stay the first member, because buffer_put casts the sink pointer back to the whole
     struct. */
  struct grub_sink sink;
  char *data;
  grub_size_t len;
  grub_size_t cap;		/* including the terminating zero */
};

static void
buffer_put (struct grub_sink *sink, const char *s, grub_size_t n)
{
  struct grub_buffer_sink *b = (struct grub_buffer_sink *) sink;
  /* The capacity must be at least 1, or this subtraction wraps. With a capacity of 16 and 10 bytes
     held, 5 more fit and the last byte is left for the terminator. */
  grub_size_t room = b->cap - 1 - b->len;
  if (n > room)
    n = room;
  grub_memmove (b->data + b->len, s, n);
  b->len += n;
  b->data[b->len] = '\0';
}

grub_size_t
grub_core_vformat_buffer (char *buf, grub_size_t size, const char *fmt,
			  va_list ap)
{
  struct grub_buffer_sink b = { { buffer_put }, buf, 0, size };

  /* An empty format never reaches buffer_put, so the terminator has to be in place beforehand. */
  buf[0] = '\0';
  grub_core_vformat (&b.sink, fmt, ap);
  return b.len;
}

/* The size of the code point picks the sequence length, and each continuation byte carries six
   bits. U+20AC takes the three-byte branch and becomes E2 82 AC. */
void
grub_core_put_utf8 (struct grub_sink *sink, grub_uint32_t cp)
{
  char b[4];
  grub_size_t n;

  if (cp < 0x80)
    {
      b[0] = (char) cp;
      n = 1;
    }
  else if (cp < 0x800)
    {
      b[0] = (char) (0xC0 | (cp >> 6));
      b[1] = (char) (0x80 | (cp & 0x3F));
      n = 2;
    }
  else if (cp < 0x10000)
    {
      b[0] = (char) (0xE0 | (cp >> 12));
      b[1] = (char) (0x80 | ((cp >> 6) & 0x3F));
      b[2] = (char) (0x80 | (cp & 0x3F));
      n = 3;
    }
  else if (cp < 0x110000)
    {
      b[0] = (char) (0xF0 | (cp >> 18));
      b[1] = (char) (0x80 | ((cp >> 12) & 0x3F));
      b[2] = (char) (0x80 | ((cp >> 6) & 0x3F));
      b[3] = (char) (0x80 | (cp & 0x3F));
      n = 4;
    }
  else
    {
      /* Values past U+10FFFF have no UTF-8 form and show as one question mark. */
      b[0] = '?';
      n = 1;
    }
  sink->put (sink, b, n);
}

void
grub_core_put_ucs2 (struct grub_sink *sink, const grub_uint16_t *string)
{
  for (; *string; string++)
    {
      grub_uint32_t cp = *string;
      if (cp >= 0xD800 && cp <= 0xDFFF)
	cp = 0xFFFD;
      if (cp != '\r')
	grub_core_put_utf8 (sink, cp);
    }
}

static void
put_padded (struct grub_sink *sink, const char *s, grub_size_t n, int width,
	    int left, char pad)
{
  /* The width is a minimum and never cuts text: width 5 with 3 bytes gives a fill of 2, width 2
     gives none. The sign is tested first because the cast would turn a negative width into a huge
     one. */
  grub_size_t fill = width > 0 && (grub_size_t) width > n
    ? (grub_size_t) width - n : 0;
  /* Padding on the left uses up the fill, so the loop after the text then has nothing to do. */
  if (!left)
    for (; fill; fill--)
      sink->put (sink, &pad, 1);
  sink->put (sink, s, n);
  for (; fill; fill--)
    sink->put (sink, " ", 1);
}

/* Digits of V in BASE at the end of BUF; returns where they start.  */
static char *
format_unsigned (char *end, unsigned long long v, int base, int upper)
{
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char *p = end;
  /* The body runs once even for zero, which therefore prints as "0". */
  do
    {
      *--p = digits[v % (unsigned) base];
      v /= (unsigned) base;
    }
  while (v);
  return p;
}

enum length { LEN_INT, LEN_LONG, LEN_LONG_LONG, LEN_SIZE };

void
grub_core_vformat (struct grub_sink *sink, const char *fmt, va_list ap)
{
  const char *p, *run;

  for (p = fmt; *p; p++)
    {
      /* Numbers are built backwards from the end of this buffer. The longest, 20 decimal digits or
         16 hex digits with their 0x prefix, fit easily. */
      char num[32], *end = num + sizeof num, *s;
      int left = 0, width = 0;
      char pad = ' ';
      enum length len = LEN_INT;

      if (*p != '%')
	{
	  /* Literal text goes out as one piece. The scan stops on its last character, so the outer
	     loop's increment lands on the next percent sign or the terminator. */
	  for (run = p; p[1] && p[1] != '%'; p++)
	    ;
	  sink->put (sink, run, (grub_size_t) (p - run + 1));
	  continue;
	}
      p++;
      for (; *p == '-' || *p == '0'; p++)
	if (*p == '-')
	  left = 1;
	else
	  pad = '0';
      for (; *p >= '0' && *p <= '9'; p++)
	width = width * 10 + (*p - '0');
      /* The first l selects long and a second one long long; further ones change nothing. */
      for (; *p == 'l' || *p == 'z'; p++)
	len = *p == 'z' ? LEN_SIZE : len == LEN_INT ? LEN_LONG : LEN_LONG_LONG;
      switch (*p)
	{
	case 'd':
	case 'i':
	  {
	    /* The type read has to match the width the caller passed, or this and all later arguments
	       are misread. */
	    long long v = len == LEN_INT ? va_arg (ap, int)
	      : len == LEN_LONG ? va_arg (ap, long)
	      : len == LEN_SIZE ? (long long) va_arg (ap, grub_ssize_t)
	      : va_arg (ap, long long);
	    /* Negating in unsigned arithmetic keeps the most negative value defined, since its
	       magnitude does not fit a signed long long. */
	    unsigned long long m = v < 0 ? 0ULL - (unsigned long long) v
	      : (unsigned long long) v;
	    s = format_unsigned (end, m, 10, 0);
	    if (v < 0)
	      *--s = '-';
	    /* Left alignment overrides the zero flag, as trailing zeros would change the number shown. */
	    put_padded (sink, s, (grub_size_t) (end - s), width, left,
			left ? ' ' : pad);
	    break;
	  }
	case 'u':
	case 'x':
	case 'X':
	  {
	    unsigned long long v = len == LEN_INT ? va_arg (ap, unsigned int)
	      : len == LEN_LONG ? va_arg (ap, unsigned long)
	      : len == LEN_SIZE ? va_arg (ap, grub_size_t)
	      : va_arg (ap, unsigned long long);
	    s = format_unsigned (end, v, *p == 'u' ? 10 : 16, *p == 'X');
	    put_padded (sink, s, (grub_size_t) (end - s), width, left,
			left ? ' ' : pad);
	    break;
	  }
	case 'p':
	  s = format_unsigned (end, (grub_addr_t) va_arg (ap, void *), 16, 0);
	  *--s = 'x';
	  *--s = '0';
	  put_padded (sink, s, (grub_size_t) (end - s), width, left, ' ');
	  break;
	case 'c':
	  num[0] = (char) va_arg (ap, int);
	  put_padded (sink, num, 1, width, left, ' ');
	  break;
	case 'C':
	  /* Width and flags have no effect on this conversion. */
	  grub_core_put_utf8 (sink, len == LEN_INT ? va_arg (ap, unsigned int)
			      : (grub_uint32_t) va_arg (ap, unsigned long));
	  break;
	case 's':
	  {
	    const char *str = va_arg (ap, const char *);
	    grub_size_t n = 0;
	    if (!str)
	      str = "(null)";
	    while (str[n])
	      n++;
	    put_padded (sink, str, n, width, left, ' ');
	    break;
	  }
	case '%':
	  sink->put (sink, "%", 1);
	  break;
	/* A percent sign at the very end stops here; going round the loop again would step past the
	   terminator. */
	case '\0':
	  return;
	/* An unknown conversion consumes no argument and is echoed without its flags, width or length:
	   %5q prints as %q. */
	default:
	  sink->put (sink, "%", 1);
	  sink->put (sink, p, 1);
	  break;
	}
    }
}

/* Console text goes out in pieces of a bounded buffer, so printing needs
   no heap.  */
struct console_sink
{
  /* Must come first, as console_put casts the sink pointer back to this struct. */
  struct grub_sink sink;
  /* The first counts bytes waiting in the buffer, the second all bytes printed, which becomes the
     result of grub_printf. */
  grub_size_t len, total;
  char buf[256];
};

static void
console_flush (struct console_sink *c)
{
  if (c->len)
    platform_console_write (c->buf, c->len);
  c->len = 0;
}

static void
console_put (struct grub_sink *sink, const char *s, grub_size_t n)
{
  struct console_sink *c = (struct console_sink *) sink;
  c->total += n;
  while (n)
    {
      /* There is room for at least one byte here, because a full buffer is flushed at once, so the
         loop makes progress. A 300-byte piece flushes 256 bytes and leaves 44 waiting. */
      grub_size_t room = sizeof c->buf - c->len;
      grub_size_t k = n < room ? n : room;
      grub_memmove (c->buf + c->len, s, k);
      c->len += k;
      s += k;
      n -= k;
      if (c->len == sizeof c->buf)
	console_flush (c);
    }
}

int
grub_printf (const char *fmt, ...)
{
  struct console_sink c;
  va_list ap;

  c.sink.put = console_put;
  c.len = c.total = 0;
  va_start (ap, fmt);
  grub_core_vformat (&c.sink, fmt, ap);
  va_end (ap);
  /* Sends the last partly filled piece, which console_put leaves behind. */
  console_flush (&c);
  return (int) c.total;
}

/* Debug texts are short; a longer one is cut at the buffer's end.  */
void
grub_real_dprintf (const char *file, const int line, const char *condition,
		   const char *fmt, ...)
{
  char text[1024];
  va_list ap;

  va_start (ap, fmt);
  grub_core_vformat_buffer (text, sizeof text, fmt, ap);
  va_end (ap);
  platform_debug_line (file, line, condition, text);
}
