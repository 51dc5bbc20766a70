/* The boot loader's heap.  */
#ifndef GRUB_MM_HEADER
#define GRUB_MM_HEADER 1

#include <grub/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the heap calls through which the boot loader takes and returns memory. */
void *grub_malloc (grub_size_t size);
void *grub_zalloc (grub_size_t size);
void grub_free (void *ptr);

#ifdef __cplusplus
}
#endif

#endif
