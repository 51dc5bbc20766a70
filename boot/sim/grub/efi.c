/* GRUB's EFI core over the boot services table of whatever firmware is
   below: pages, GRUB's loaded-image record, device path copies and the
   loaders it hands images to.  */
#include <grub/efi/efi.h>
#include <grub/misc.h>
#include <grub/mm.h>
#include <sim/efi_sim.h>

#include "core.h"

/* A failure sets GRUB's error, as GRUB's own page allocator does.  */
void *
grub_efi_allocate_pages_real (grub_efi_physical_address_t address,
			      grub_efi_uintn_t pages,
			      grub_efi_allocate_type_t alloctype,
			      grub_efi_memory_type_t memtype)
{
  grub_efi_boot_services_t *b = grub_efi_system_table->boot_services;
  grub_efi_status_t status = b->allocate_pages (alloctype, memtype, pages,
						&address);
  if (status != GRUB_EFI_SUCCESS)
    {
      grub_error (GRUB_ERR_OUT_OF_MEMORY, "out of memory");
      return NULL;
    }
  return (void *) (grub_addr_t) address;
}

void
grub_efi_free_pages (grub_efi_physical_address_t address,
		     grub_efi_uintn_t pages)
{
  grub_efi_system_table->boot_services->free_pages (address, pages);
}

grub_efi_loaded_image_t *
grub_efi_get_loaded_image (grub_efi_handle_t image_handle)
{
  grub_efi_guid_t guid = GRUB_EFI_LOADED_IMAGE_GUID;
  void *interface = NULL;

  if (grub_efi_system_table->boot_services->handle_protocol
      (image_handle, &guid, &interface) != GRUB_EFI_SUCCESS)
    return NULL;
  return interface;
}

/* Copies nodes up to and including the end-of-path node.  A node whose
   length is below that of a node header ends the copy there, with its
   header copied as it is, so the copy is never longer than the original
   walk can reach.  */
grub_efi_device_path_t *
grub_efi_duplicate_device_path (const grub_efi_device_path_t *dp)
{
  if (!dp)
    return NULL;
  grub_size_t total = 0;
  const grub_efi_device_path_t *p = dp;
  for (;;)
    {
      grub_uint16_t len = GRUB_EFI_DEVICE_PATH_LENGTH (p);
      if (len < sizeof (grub_efi_device_path_t))
	{
	  total += sizeof (grub_efi_device_path_t);
	  break;
	}
      total += len;
      if (GRUB_EFI_END_ENTIRE_DEVICE_PATH (p))
	break;
      p = (const grub_efi_device_path_t *) ((const char *) p + len);
    }
  grub_efi_device_path_t *copy = grub_malloc (total);
  if (copy)
    grub_memmove (copy, dp, total);
  return copy;
}

/* Loader registration.  */
static const grub_efi_loader_t *registered_loader;
static grub_size_t register_calls, unregister_calls;

grub_err_t
grub_efi_register_loader (const grub_efi_loader_t *loader)
{
  register_calls++;
  if (registered_loader)
    return grub_error (GRUB_ERR_BAD_ARGUMENT, "another loader is registered");
  registered_loader = loader;
  return GRUB_ERR_NONE;
}

grub_err_t
grub_efi_unregister_loader (const grub_efi_loader_t *loader)
{
  unregister_calls++;
  if (registered_loader != loader)
    return grub_error (GRUB_ERR_BAD_ARGUMENT, "loader is not registered");
  registered_loader = NULL;
  return GRUB_ERR_NONE;
}

const grub_efi_loader_t *
efi_sim_registered_loader (void)
{
  return registered_loader;
}

grub_size_t
efi_sim_register_calls (void)
{
  return register_calls;
}

grub_size_t
efi_sim_unregister_calls (void)
{
  return unregister_calls;
}

void
grub_core_reset (void)
{
  grub_errno = GRUB_ERR_NONE;
  grub_errmsg[0] = '\0';
  registered_loader = NULL;
  register_calls = unregister_calls = 0;
  grub_core_reset_modules ();
}
