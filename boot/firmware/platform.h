/* The host's side of the platform: what the shared GRUB core needs from
   the firmware it runs in, and the console the applications are given.  */
#ifndef FIRMWARE_PLATFORM_H
#define FIRMWARE_PLATFORM_H

#include <grub/efi/api.h>

/* Takes the firmware's tables and builds the applications' copy.  */
void host_platform_init (grub_efi_handle_t image,
			grub_efi_system_table_t *firmware_table);

/* The firmware's own system table; grub_efi_system_table is the copy the
   applications get, whose console output reaches the serial port byte for
   byte (see platform.c).  */
extern grub_efi_system_table_t *host_firmware_table;

/* The last byte written to the console (0 before any).  */
extern char host_console_last;

/* What each host line starts with (then a space); empty until read.  */
#define HOST_TOKEN_LIMIT 64
extern char host_token[HOST_TOKEN_LIMIT + 1];

/* Debug lines go to the console too while this is set.  */
extern int host_debug_echo;

void *memcpy (void *dest, const void *src, grub_size_t n);
void *memmove (void *dest, const void *src, grub_size_t n);
void *memset (void *s, int c, grub_size_t n);
int memcmp (const void *a, const void *b, grub_size_t n);

#endif
