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

/* The fields of the module's image record that efiexec-run, the firmware
   host and the tests read, as FIELD (type, name): the one list from which
   both the view and its copy in efiexec_view.c are made, so that the two
   cannot drift apart and a field the record loses stops the build.  */
#define EFIEXEC_VIEW_FIELDS(FIELD)				\
  FIELD (const void *, source)					\
  FIELD (grub_uint32_t, source_size)				\
  FIELD (const grub_efi_device_path_t *, file_path)		\
  FIELD (grub_uint16_t, machine)				\
  FIELD (grub_uint16_t, section_count)				\
  FIELD (const void *, sections)				\
  FIELD (const void *, reloc_dir)				\
  FIELD (grub_uint64_t, preferred_base)				\
  FIELD (grub_uint32_t, section_alignment)			\
  FIELD (grub_uint32_t, image_size)				\
  FIELD (grub_uint32_t, header_size)				\
  FIELD (grub_addr_t, pages)					\
  FIELD (grub_uint32_t, page_count)				\
  FIELD (grub_addr_t, base)					\
  FIELD (grub_addr_t, entry)					\
  FIELD (grub_efi_handle_t, image_handle)			\
  FIELD (grub_efi_status_t, exit_status)			\
  FIELD (grub_dl_t, module)					\
  FIELD (int, ready)

#define EFIEXEC_VIEW_MEMBER(type, name) type name;
struct efiexec_view
{
  EFIEXEC_VIEW_FIELDS (EFIEXEC_VIEW_MEMBER)
};
#undef EFIEXEC_VIEW_MEMBER

void efiexec_view_get (struct efiexec_view *view);

/* The module's own init and fini, as the module loader calls them.  */
void grub_efiexec_init (grub_dl_t mod);
void grub_efiexec_fini (void);

#ifdef __cplusplus
}
#endif

#endif
