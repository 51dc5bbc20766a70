/* Fixed-width types of the boot environment (x86_64).  */
#ifndef GRUB_TYPES_HEADER
#define GRUB_TYPES_HEADER 1

#include <stddef.h>

/* The compiler's own names, so that the widths hold under either data
   model: the stand-in runs as a Linux process (LP64), the host inside
   firmware is a PE image (LLP64, where long has 32 bits).  */
typedef __INT8_TYPE__ grub_int8_t;
typedef __INT16_TYPE__ grub_int16_t;
typedef __INT32_TYPE__ grub_int32_t;
typedef __INT64_TYPE__ grub_int64_t;

typedef __UINT8_TYPE__ grub_uint8_t;
typedef __UINT16_TYPE__ grub_uint16_t;
typedef __UINT32_TYPE__ grub_uint32_t;
typedef __UINT64_TYPE__ grub_uint64_t;

typedef __UINTPTR_TYPE__ grub_addr_t;
typedef __SIZE_TYPE__ grub_size_t;
typedef __INTPTR_TYPE__ grub_ssize_t;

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
