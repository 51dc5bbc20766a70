/* Memory, console and debug-print helpers of the boot loader.  */
#ifndef GRUB_MISC_HEADER
#define GRUB_MISC_HEADER 1

#include <grub/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Modules are built with GRUB_FILE set to their path below grub-core.  */
#ifndef GRUB_FILE
#define GRUB_FILE __FILE__
#endif

#define grub_dprintf(condition, ...) \
  grub_real_dprintf (GRUB_FILE, __LINE__, condition, __VA_ARGS__)

void *grub_memmove (void *dest, const void *src, grub_size_t n);
void *grub_memset (void *s, int c, grub_size_t n);
int grub_memcmp (const void *s1, const void *s2, grub_size_t n);

static inline void *
grub_memcpy (void *dest, const void *src, grub_size_t n)
{
  return grub_memmove (dest, src, n);
}

int grub_printf (const char *fmt, ...)
  GRUB_ATTRIBUTE_PRINTF (1, 2);
void grub_real_dprintf (const char *file, const int line,
			const char *condition, const char *fmt, ...)
  GRUB_ATTRIBUTE_PRINTF (4, 5);

#ifdef __cplusplus
}
#endif

#endif
