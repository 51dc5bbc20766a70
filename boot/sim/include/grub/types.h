/* Fixed-width types of the boot environment (x86_64).  */
#ifndef GRUB_TYPES_HEADER
#define GRUB_TYPES_HEADER 1

#include <stddef.h>

typedef signed char grub_int8_t;
typedef short grub_int16_t;
typedef int grub_int32_t;
typedef long grub_int64_t;

typedef unsigned char grub_uint8_t;
typedef unsigned short grub_uint16_t;
typedef unsigned int grub_uint32_t;
typedef unsigned long grub_uint64_t;

typedef unsigned long grub_addr_t;
typedef unsigned long grub_size_t;
typedef long grub_ssize_t;

#define GRUB_CPU_SIZEOF_VOID_P 8
#define GRUB_UINT32_MAX 4294967295U

#ifdef __clang__
#define GRUB_ATTRIBUTE_PRINTF(fmt, args) \
  __attribute__ ((format (__printf__, fmt, args)))
#else
#define GRUB_ATTRIBUTE_PRINTF(fmt, args) \
  __attribute__ ((format (gnu_printf, fmt, args)))
#endif

#endif
