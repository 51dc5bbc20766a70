/*
 * Kernel string helpers and number parsing.
 */
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/string.h>

/* Copies, compares, parses, formats and scans text with the kernel's return values and limits. The
   kstrto converters funnel into parse_ull(), which accepts a whole string or nothing, and they
   write the result only on success. The scanner has its own digit reader, which stops at the first
   foreign character and lets values wrap. Formatters that return a new string measure it first and
   then take memory from kmalloc(), so an armed allocation fault reaches them too. */
ssize_t strscpy(char *dest, const char *src, size_t count)
{
	size_t len;

	if (count == 0 || count > INT_MAX)
		return -E2BIG;
	len = strnlen(src, count);
	/* No terminator within count bytes means the text does not fit: "abcd" with count 4 leaves
	   "abc" and returns -E2BIG. */
	if (len == count) {
		memcpy(dest, src, count - 1);
		dest[count - 1] = '\0';
		return -E2BIG;
	}
	memcpy(dest, src, len + 1);
	return (ssize_t)len;
}

ssize_t strscpy_pad(char *dest, const char *src, size_t count)
{
	ssize_t written = strscpy(dest, src, count);

	/* Nothing is left to pad after an error or when text and terminator fill the buffer exactly.
	   Otherwise "abc" with count 8 gives written 3, and bytes 4 to 7 are cleared. */
	if (written < 0 || (size_t)written == count - 1)
		return written;
	memset(dest + written + 1, 0, count - written - 1);
	return written;
}

size_t strlcpy(char *dest, const char *src, size_t size)
{
	/* The full source length is returned even when the copy is cut, so a result of size or more
	   signals truncation. The source must be terminated whatever size is. */
	size_t ret = strlen(src);

	if (size) {
		size_t len = ret >= size ? size - 1 : ret;

		memcpy(dest, src, len);
		dest[len] = '\0';
	}
	return ret;
}

size_t strlcat(char *dest, const char *src, size_t count)
{
	size_t dsize = strnlen(dest, count);
	size_t len = strlen(src);
	size_t res = dsize + len;

	/* No terminator was found within count, so there is no room to append and dest stays as it is. */
	if (dsize == count)
		return res;
	/* Keeps one byte for the terminator: with count 8, "abcde" and "wxyz", 4 >= 3 cuts len to 2.
	   The buffer becomes "abcdewx" and the result is 9. */
	if (len >= count - dsize)
		len = count - dsize - 1;
	memcpy(dest + dsize, src, len);
	dest[dsize + len] = '\0';
	return res;
}

char *skip_spaces(const char *str)
{
	while (isspace((unsigned char)*str))
		str++;
	return (char *)str;
}

char *strim(char *s)
{
	size_t size = strlen(s);
	char *end;

	if (!size)
		return s;
	end = s + size - 1;
	while (end >= s && isspace((unsigned char)*end))
		end--;
	/* Cuts the text in place, so s must be writable. The returned pointer may lie past s, so a
	   caller that frees the buffer must keep the original pointer. */
	end[1] = '\0';
	return skip_spaces(s);
}

bool sysfs_streq(const char *s1, const char *s2)
{
	while (*s1 && *s1 == *s2) {
		s1++;
		s2++;
	}
	/* From the first difference on, one final newline on either side is forgiven: "on\n" equals
	   "on", but "on\n\n" does not. */
	if (*s1 == *s2)
		return true;
	if (!*s1 && *s2 == '\n' && !s2[1])
		return true;
	if (*s1 == '\n' && !s1[1] && !*s2)
		return true;
	return false;
}

int match_string(const char *const *array, size_t n, const char *string)
{
	size_t index;

	for (index = 0; index < n; index++) {
		/* A NULL entry ends the list early, so n may be larger than the number of strings. */
		if (!array[index])
			break;
		if (!strcmp(array[index], string))
			return (int)index;
	}
	return -EINVAL;
}

void *memchr_inv(const void *start, int c, size_t bytes)
{
	const unsigned char *p = start;

	/* Finds the first byte that differs from c; NULL means that all match, which includes a length
	   of zero. */
	for (; bytes; bytes--, p++)
		if (*p != (unsigned char)c)
			return (void *)p;
	return NULL;
}

/* Number parsing with the kernel's rules. */

static int parse_ull(const char *s, unsigned int base, unsigned long long *res)
{
	unsigned long long acc = 0;
	bool any = false;

	if (base == 0) {
		/* The prefix counts only with a hex digit after it. A bare "0x" is taken as octal, stops
		   at the x and ends in -EINVAL. */
		if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && isxdigit((unsigned char)s[2])) {
			base = 16;
			s += 2;
		} else if (s[0] == '0') {
			base = 8;
		} else {
			base = 10;
		}
	} else if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		s += 2;
	}
	for (;; s++) {
		unsigned int digit;
		unsigned char c = (unsigned char)*s;

		if (c >= '0' && c <= '9')
			digit = c - '0';
		else if (c >= 'a' && c <= 'z')
			digit = c - 'a' + 10;
		else if (c >= 'A' && c <= 'Z')
			digit = c - 'A' + 10;
		else
			break;
		if (digit >= base)
			break;
		/* Tested before multiplying, as the product itself could wrap. In base 10 with acc
		   1844674407370955161, a digit 5 just fits and a 6 gives -ERANGE. */
		if (acc > (ULLONG_MAX - digit) / base)
			return -ERANGE;
		acc = acc * base + digit;
		any = true;
	}
	/* Catches empty text and a lone sign. */
	if (!any)
		return -EINVAL;
	/* One trailing newline is allowed, as left by echo into a sysfs file; anything after it is an
	   error. */
	if (*s == '\n')
		s++;
	if (*s)
		return -EINVAL;
	*res = acc;
	return 0;
}

int kstrtoull(const char *s, unsigned int base, unsigned long long *res)
{
	if (s[0] == '+')
		s++;
	return parse_ull(s, base, res);
}

int kstrtoll(const char *s, unsigned int base, long long *res)
{
	unsigned long long tmp;
	int rv;

	if (s[0] == '-') {
		/* Calls parse_ull() directly, since kstrtoull() would skip a plus sign and so accept
		   "-+5". */
		rv = parse_ull(s + 1, base, &tmp);
		if (rv < 0)
			return rv;
		/* The negative side reaches one further than the positive: a magnitude of
		   9223372036854775808 is LLONG_MIN. Negating in unsigned arithmetic avoids signed
		   overflow. */
		if (tmp > (unsigned long long)LLONG_MAX + 1)
			return -ERANGE;
		*res = (long long)(0 - tmp);
	} else {
		rv = kstrtoull(s, base, &tmp);
		if (rv < 0)
			return rv;
		if (tmp > (unsigned long long)LLONG_MAX)
			return -ERANGE;
		*res = (long long)tmp;
	}
	return 0;
}

/* Parses at full width and then checks the limit, so an oversized value is refused instead of
   truncated: "256" through kstrtou8() gives -ERANGE and leaves *res alone. */
#define DEFINE_KSTRTO_UNSIGNED(name, type, maxval)			\
int name(const char *s, unsigned int base, type *res)			\
{									\
	unsigned long long tmp;						\
	int rv = kstrtoull(s, base, &tmp);				\
									\
	if (rv < 0)							\
		return rv;						\
	if (tmp > (maxval))						\
		return -ERANGE;						\
	*res = (type)tmp;						\
	return 0;							\
}

/* Checks both ends of the range: for kstrtos8(), "-128" passes and "-129" gives -ERANGE. */
#define DEFINE_KSTRTO_SIGNED(name, type, minval, maxval)		\
int name(const char *s, unsigned int base, type *res)			\
{									\
	long long tmp;							\
	int rv = kstrtoll(s, base, &tmp);				\
									\
	if (rv < 0)							\
		return rv;						\
	if (tmp < (minval) || tmp > (maxval))				\
		return -ERANGE;						\
	*res = (type)tmp;						\
	return 0;							\
}

DEFINE_KSTRTO_UNSIGNED(kstrtoul, unsigned long, ULONG_MAX)
DEFINE_KSTRTO_UNSIGNED(kstrtouint, unsigned int, UINT_MAX)
DEFINE_KSTRTO_UNSIGNED(kstrtou16, u16, 0xffff)
DEFINE_KSTRTO_UNSIGNED(kstrtou8, u8, 0xff)
DEFINE_KSTRTO_SIGNED(kstrtol, long, LONG_MIN, LONG_MAX)
DEFINE_KSTRTO_SIGNED(kstrtoint, int, INT_MIN, INT_MAX)
DEFINE_KSTRTO_SIGNED(kstrtos16, s16, -32768, 32767)
DEFINE_KSTRTO_SIGNED(kstrtos8, s8, -128, 127)

int kstrtobool(const char *s, bool *res)
{
	if (!s)
		return -EINVAL;
	/* Only the leading characters decide, so "yellow" is true. An o needs its second letter to
	   tell on from off. */
	switch (s[0]) {
	case 'y': case 'Y': case 't': case 'T': case '1':
		*res = true;
		return 0;
	case 'n': case 'N': case 'f': case 'F': case '0':
		*res = false;
		return 0;
	case 'o': case 'O':
		switch (s[1]) {
		case 'n': case 'N':
			*res = true;
			return 0;
		case 'f': case 'F':
			*res = false;
			return 0;
		}
		break;
	}
	return -EINVAL;
}

/* Formatting beyond the C library's. */

int vscnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	int i;

	if (!size)
		return 0;
	i = vsnprintf(buf, size, fmt, args);
	if (i < 0)
		return 0;
	/* Returns the characters stored, not those wanted: 10 characters into a buffer of 8 give 7.
	   Callers can therefore add results up as an offset without passing the end. */
	if ((size_t)i < size)
		return i;
	return (int)size - 1;
}

int scnprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	int i;

	va_start(ap, fmt);
	i = vscnprintf(buf, size, fmt, ap);
	va_end(ap);
	return i;
}

char *kvasprintf(gfp_t gfp, const char *fmt, va_list ap)
{
	va_list copy;
	int len;
	char *p;

	/* Measuring consumes an argument list, so it works on a copy and ap stays fresh for the second
	   pass. */
	va_copy(copy, ap);
	len = vsnprintf(NULL, 0, fmt, copy);
	va_end(copy);
	if (len < 0)
		return NULL;
	p = kmalloc((size_t)len + 1, gfp);
	if (!p)
		return NULL;
	vsnprintf(p, (size_t)len + 1, fmt, ap);
	return p;
}

char *kasprintf(gfp_t gfp, const char *fmt, ...)
{
	va_list ap;
	char *p;

	va_start(ap, fmt);
	p = kvasprintf(gfp, fmt, ap);
	va_end(ap);
	return p;
}

/* ---- sscanf ---- */

static int digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	c = (char)tolower((unsigned char)c);
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	/* 16 is not below any base used here, so a foreign character ends the number in every caller's
	   comparison. */
	return 16;
}

/*
 * Digits of base (0: by the prefix, as in C) from s, at most max_chars of
 * them with the prefix; the value wraps around rather than saturating.
 */
static unsigned long long scan_ull(const char *s, const char **end,
				   unsigned int base, int max_chars)
{
	unsigned long long val = 0;
	int d;

	if (base == 0) {
		if (s[0] == '0' && tolower((unsigned char)s[1]) == 'x' &&
		    isxdigit((unsigned char)s[2]))
			base = 16;
		else
			base = s[0] == '0' ? 8 : 10;
	}
	/* The prefix is skipped only if the width leaves room for a digit after it. "0x1f" limited to
	   2 characters reads just the 0 and stops at the x. */
	if (base == 16 && max_chars > 2 && s[0] == '0' &&
	    tolower((unsigned char)s[1]) == 'x') {
		s += 2;
		max_chars -= 2;
	}
	for (; max_chars > 0; s++, max_chars--) {
		d = digit_value(*s);
		if (d >= (int)base)
			break;
		val = val * base + (unsigned int)d;
	}
	*end = s;
	return val;
}

/*
 * The kernel's scanner, which is not the C library's: an integer takes an
 * optional '-' but no '+', and must start with a digit of its base.
 */
int sim_vsscanf(const char *buf, const char *fmt, va_list args)
{
	const char *str = buf, *next;
	int num = 0, field_width;
	unsigned long long u;
	unsigned int base;
	bool is_sign;
	char qualifier;

	while (*fmt) {
		/* White space in the format matches any run in the input, even an empty one. */
		if (isspace((unsigned char)*fmt)) {
			fmt = skip_spaces(++fmt);
			str = skip_spaces(str);
		}
		if (*fmt != '%' && *fmt) {
			if (*fmt++ != *str++)
				break;
			continue;
		}
		if (!*fmt)
			break;
		++fmt;

		/* "%*...": skip one word of the input */
		if (*fmt == '*') {
			if (!*str)
				break;
			/* The directive is dropped up to the next space or percent sign, and no argument is
			   used or counted. "%*s %d" on "abc 7" stores 7 and returns 1. */
			while (!isspace((unsigned char)*fmt) && *fmt != '%' && *fmt)
				fmt++;
			while (!isspace((unsigned char)*str) && *str)
				str++;
			continue;
		}

		field_width = -1;
		if (isdigit((unsigned char)*fmt)) {
			field_width = 0;
			while (isdigit((unsigned char)*fmt))
				field_width = field_width * 10 + (*fmt++ - '0');
			if (field_width <= 0)
				break;
		}

		qualifier = 0;
		if (*fmt == 'h' || *fmt == 'l' || *fmt == 'z') {
			qualifier = *fmt++;
			/* A doubled hh or ll is folded into a capital letter, so one character selects the
			   store below. */
			if (qualifier == *fmt && qualifier != 'z') {
				qualifier = qualifier == 'h' ? 'H' : 'L';
				fmt++;
			}
		}
		if (!*fmt)
			break;

		/* Handled ahead of the end-of-input test, so %n still works once everything is read. It
		   does not add to num. */
		if (*fmt == 'n') {
			*va_arg(args, int *) = (int)(str - buf);
			fmt++;
			continue;
		}
		if (!*str)
			break;

		base = 10;
		is_sign = false;
		switch (*fmt++) {
		case 'c': {
			char *s = va_arg(args, char *);

			/* Takes characters as they come, white space included, and adds no terminator. */
			if (field_width == -1)
				field_width = 1;
			do {
				*s++ = *str++;
			} while (--field_width > 0 && *str);
			num++;
			continue;
		}
		case 's': {
			char *s = va_arg(args, char *);

			if (field_width == -1)
				field_width = INT_MAX;
			str = skip_spaces(str);
			/* The destination needs room for the width plus a terminator: %4s can write 5 bytes.
			   Without a width, only the input's next white space or end limits the copy. */
			while (*str && !isspace((unsigned char)*str) && field_width--)
				*s++ = *str++;
			*s = '\0';
			num++;
			continue;
		}
		case 'o':
			base = 8;
			break;
		case 'x':
		case 'X':
			base = 16;
			break;
		case 'i':
			base = 0;
			fallthrough;
		case 'd':
			is_sign = true;
			break;
		case 'u':
			break;
		case '%':
			if (*str++ != '%')
				return num;
			continue;
		default:
			return num;
		}

		str = skip_spaces(str);
		if (field_width == -1)
			field_width = INT_MAX;
		if (is_sign && *str == '-') {
			/* A width of 1 would be used up by the sign, and a sign without a digit is no number;
			   both end the scan. */
			if (field_width == 1 ||
			    digit_value(str[1]) >= (int)(base ? base : 10))
				break;
			/* The sign takes one character of the width. The unsigned negation wraps, and the
			   signed cast in the store brings "-5" back to -5. */
			u = 0 - scan_ull(str + 1, &next, base, field_width - 1);
		} else {
			if (digit_value(*str) >= (int)(base ? base : 10))
				break;
			u = scan_ull(str, &next, base, field_width);
		}

		/* The qualifier must match the pointer passed, since it sets how many bytes are written.
		   Values are cut to that size without an error: 300 through %hhu stores 44. */
		switch (qualifier) {
		case 'H':
			if (is_sign)
				*va_arg(args, signed char *) = (signed char)u;
			else
				*va_arg(args, unsigned char *) = (unsigned char)u;
			break;
		case 'h':
			if (is_sign)
				*va_arg(args, short *) = (short)u;
			else
				*va_arg(args, unsigned short *) = (unsigned short)u;
			break;
		case 'l':
			if (is_sign)
				*va_arg(args, long *) = (long)u;
			else
				*va_arg(args, unsigned long *) = (unsigned long)u;
			break;
		case 'L':
			if (is_sign)
				*va_arg(args, long long *) = (long long)u;
			else
				*va_arg(args, unsigned long long *) = u;
			break;
		case 'z':
			*va_arg(args, size_t *) = (size_t)u;
			break;
		default:
			if (is_sign)
				*va_arg(args, int *) = (int)u;
			else
				*va_arg(args, unsigned int *) = (unsigned int)u;
			break;
		}
		num++;
		/* Resumes at the first unread character, so "%2d%d" on "1234" yields 12 and 34. */
		str = next;
	}
	return num;
}

int sim_sscanf(const char *buf, const char *fmt, ...)
{
	va_list args;
	int i;

	va_start(args, fmt);
	i = sim_vsscanf(buf, fmt, args);
	va_end(args);
	return i;
}
