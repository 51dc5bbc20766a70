/* Shared between the stand-in's own files.  */
#ifndef EFI_SIM_INTERNAL_H
#define EFI_SIM_INTERNAL_H

#include <stdarg.h>
#include <stddef.h>

#include <grub/efi/api.h>

struct sim_text
{
  char *data;
  size_t len;
  size_t cap;
};

void sim_text_put (struct sim_text *t, const char *s, size_t n);
void sim_text_putc (struct sim_text *t, char c);
void sim_text_free (struct sim_text *t);
void sim_text_ucs2 (struct sim_text *t, const grub_uint16_t *string);

/* The firmware's page allocator: null, or the pages.  Freeing gives 0, or
   -1 for pages that were not allocated (counted as a bad free).  */
void *sim_firmware_allocate_pages (grub_efi_physical_address_t address,
				   grub_efi_uintn_t pages,
				   grub_efi_allocate_type_t alloctype,
				   grub_efi_memory_type_t memtype);
int sim_firmware_free_pages (grub_efi_physical_address_t address,
			     grub_efi_uintn_t pages);

void *sim_pool_allocate (size_t size);
int sim_pool_free (void *p);

void sim_console_write (const char *s, size_t n);

/* The firmware's own images (image.c).  sim_image_exit ends the image
   running now if IMAGE_HANDLE is its handle, and returns otherwise.  */
grub_efi_status_t __grub_efi_api
sim_load_image (grub_efi_boolean_t boot_policy, grub_efi_handle_t parent,
		grub_efi_device_path_t *file_path, void *source_buffer,
		grub_efi_uintn_t source_size, grub_efi_handle_t *image_handle);
grub_efi_status_t __grub_efi_api
sim_start_image (grub_efi_handle_t image_handle,
		 grub_efi_uintn_t *exit_data_size,
		 grub_efi_char16_t **exit_data);
grub_efi_status_t __grub_efi_api sim_unload_image (grub_efi_handle_t image_handle);
void sim_image_exit (grub_efi_handle_t image_handle, grub_efi_status_t status,
		     grub_efi_uintn_t exit_data_size,
		     grub_efi_char16_t *exit_data);
void sim_reset_images (void);

void sim_reset_console (void);
void sim_reset_memory (void);
void sim_reset_firmware (void);

#endif
