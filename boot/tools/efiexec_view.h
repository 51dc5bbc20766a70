/* Read access to the efiexec module's image record, for efiexec-run and
   the tests, plus the module's entry points as GRUB would call them.  */
#ifndef EFIEXEC_VIEW_H
#define EFIEXEC_VIEW_H

#include <grub/dl.h>
#include <grub/efi/api.h>
#include <grub/efi/efi.h>

#ifdef __cplusplus
extern "C" {
#endif

struct efiexec_view
{
  const void *source;
  grub_uint32_t source_size;
  const grub_efi_device_path_t *file_path;
  grub_uint16_t machine;
  grub_uint16_t section_count;
  const void *sections;
  const void *reloc_dir;
  grub_uint64_t preferred_base;
  grub_uint32_t section_alignment;
  grub_uint32_t image_size;
  grub_uint32_t header_size;
  grub_addr_t pages;
  grub_uint32_t page_count;
  grub_addr_t base;
  grub_addr_t entry;
  grub_efi_handle_t image_handle;
  grub_efi_status_t exit_status;
  const void *saved_exit;
  grub_dl_t module;
  int ready;
};

void efiexec_view_get (struct efiexec_view *view);

/* The module's own init and fini, as the module loader calls them.  */
void grub_efiexec_init (grub_dl_t mod);
void grub_efiexec_fini (void);

#ifdef __cplusplus
}
#endif

#endif
