/* The boot loader's EFI core: its image handle, the system table, page
   allocation, device paths and the loaders it hands images to.  */
#ifndef GRUB_EFI_EFI_HEADER
#define GRUB_EFI_EFI_HEADER 1

#include <grub/types.h>
#include <grub/err.h>
#include <grub/efi/api.h>

#ifdef __cplusplus
extern "C" {
#endif

extern grub_efi_handle_t grub_efi_image_handle;
extern grub_efi_system_table_t *grub_efi_system_table;

void *grub_efi_allocate_pages_real (grub_efi_physical_address_t address,
				    grub_efi_uintn_t pages,
				    grub_efi_allocate_type_t alloctype,
				    grub_efi_memory_type_t memtype);
void grub_efi_free_pages (grub_efi_physical_address_t address,
			  grub_efi_uintn_t pages);

grub_efi_loaded_image_t *grub_efi_get_loaded_image (grub_efi_handle_t image_handle);
grub_efi_device_path_t *grub_efi_duplicate_device_path (const grub_efi_device_path_t *dp);

/* An image loader that takes the place of the firmware's LoadImage,
   StartImage and UnloadImage.  */
struct grub_efi_loader
{
  grub_efi_status_t
  (__grub_efi_api *load_image) (grub_efi_boolean_t boot_policy,
				grub_efi_handle_t parent_image_handle,
				grub_efi_device_path_t *file_path,
				void *source_buffer,
				grub_efi_uintn_t source_size,
				grub_efi_handle_t *image_handle);
  grub_efi_status_t
  (__grub_efi_api *start_image) (grub_efi_handle_t image_handle,
				 grub_efi_uintn_t *exit_data_size,
				 grub_efi_char16_t **exit_data);
  grub_efi_status_t
  (__grub_efi_api *unload_image) (grub_efi_handle_t image_handle);
};
typedef struct grub_efi_loader grub_efi_loader_t;

grub_err_t grub_efi_register_loader (const grub_efi_loader_t *loader);
grub_err_t grub_efi_unregister_loader (const grub_efi_loader_t *loader);

#ifdef __cplusplus
}
#endif

#endif
