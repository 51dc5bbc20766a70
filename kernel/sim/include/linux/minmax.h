/* SPDX-License-Identifier: GPL-2.0 */
#ifndef _LINUX_MINMAX_H
#define _LINUX_MINMAX_H

/* Picks, bounds and swaps values; min() and max() copy each argument once, and their pointer
   comparison makes the compiler complain about mixed types. */
#define min(x, y) ({				\
	__typeof__(x) __min1 = (x);		\
	__typeof__(y) __min2 = (y);		\
	(void)(&__min1 == &__min2);		\
	__min1 < __min2 ? __min1 : __min2; })

#define max(x, y) ({				\
	__typeof__(x) __max1 = (x);		\
	__typeof__(y) __max2 = (y);		\
	(void)(&__max1 == &__max2);		\
	__max1 > __max2 ? __max1 : __max2; })

#define min3(x, y, z)	min((__typeof__(x))min(x, y), z)
#define max3(x, y, z)	max((__typeof__(x))max(x, y), z)

/* Converts both sides first: min_t(unsigned int, -1, 5) is 5. */
#define min_t(type, x, y) ({			\
	type __min1 = (x);			\
	type __min2 = (y);			\
	__min1 < __min2 ? __min1 : __min2; })

#define max_t(type, x, y) ({			\
	type __max1 = (x);			\
	type __max2 = (y);			\
	__max1 > __max2 ? __max1 : __max2; })

/* The upper bound is applied last: clamp(5, 10, 3) gives 3. */
#define clamp(val, lo, hi)	min((__typeof__(val))max(val, lo), hi)
#define clamp_t(type, val, lo, hi) min_t(type, max_t(type, val, lo), hi)

#define swap(a, b) \
	do { __typeof__(a) __tmp = (a); (a) = (b); (b) = __tmp; } while (0)

#endif
