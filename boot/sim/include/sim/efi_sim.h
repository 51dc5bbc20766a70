/* Control and inspection of the GRUB/UEFI stand-in, for tests and tools.
   Everything the stand-in does on behalf of the boot loader or the firmware
   is recorded here so a caller can assert it.  */
#ifndef EFI_SIM_HEADER
#define EFI_SIM_HEADER 1

#include <grub/types.h>
#include <grub/efi/api.h>
#include <grub/efi/efi.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fresh pages are filled with this byte (unless filling is switched off) so
   that stray writes and reads of unset memory show.  */
#define EFI_SIM_PAGE_FILL 0xAF
#define EFI_SIM_PAGE_SIZE 4096

/* Back to the state at start: error cleared, console and debug lines empty,
   boot services table as the firmware built it, GRUB's loaded image as at
   boot, counters zero, options at their defaults.  Live allocations are
   released.  */
void efi_sim_reset (void);

/* Console: grub_printf output and the firmware's ConOut, in order.  */
const char *efi_sim_console (void);
void efi_sim_console_clear (void);
void efi_sim_set_console_echo (int on);	/* also write it to stdout */

/* Debug lines from grub_real_dprintf, one per call.  */
struct efi_sim_debug_line
{
  const char *file;
  int line;
  const char *condition;
  const char *text;
};
grub_size_t efi_sim_debug_count (void);
const struct efi_sim_debug_line *efi_sim_debug_line (grub_size_t index);
/* The first line whose text is TEXT, or null.  */
const struct efi_sim_debug_line *efi_sim_debug_find (const char *text);
/* Forget the lines recorded so far (a long run keeps memory flat).  */
void efi_sim_debug_clear (void);
void efi_sim_set_debug_echo (int on);	/* also write them to stderr */

/* Pages, handed out by the firmware's AllocatePages(); GRUB's
   grub_efi_allocate_pages_real calls it and sets GRUB_ERR_OUT_OF_MEMORY
   "out of memory" when it fails.  Each allocation has an inaccessible
   guard page on each side.  */
struct efi_sim_page_request
{
  grub_efi_physical_address_t address;
  grub_efi_uintn_t pages;
  grub_efi_allocate_type_t alloctype;
  grub_efi_memory_type_t memtype;
  void *result;
};
const struct efi_sim_page_request *efi_sim_last_page_request (void);
grub_size_t efi_sim_page_allocations (void);	/* live ones */
grub_size_t efi_sim_page_allocation_calls (void);
/* Frees of an address or page count that matches no live allocation.  */
grub_size_t efi_sim_bad_page_frees (void);
/* Requests for more than PAGES pages fail (0: no limit of our own).  */
void efi_sim_set_page_limit (grub_efi_uintn_t pages);
void efi_sim_set_page_fill (int on);
/* Keep freed allocations mapped and hand them out again for a request of
   the same size, as firmware memory that is already present would be.  */
void efi_sim_set_page_recycle (int on);

/* Heap (grub_malloc and friends) and firmware pool.  */
grub_size_t efi_sim_heap_live (void);
/* While on, every heap allocation fails; like GRUB's, a failure sets
   GRUB_ERR_OUT_OF_MEMORY "out of memory".  */
void efi_sim_set_heap_fail (int on);
grub_size_t efi_sim_pool_live (void);
grub_size_t efi_sim_pool_frees (void);
grub_size_t efi_sim_bad_pool_frees (void);

/* The firmware's own Exit() boot service and the calls that reached it.  */
extern grub_efi_status_t (__grub_efi_api *const efi_sim_firmware_exit)
  (grub_efi_handle_t, grub_efi_status_t, grub_efi_uintn_t, grub_efi_char16_t *);
struct efi_sim_exit_call
{
  grub_efi_handle_t image_handle;
  grub_efi_status_t exit_status;
  grub_efi_uintn_t exit_data_size;
  grub_efi_char16_t *exit_data;
};
grub_size_t efi_sim_firmware_exit_calls (void);
const struct efi_sim_exit_call *efi_sim_last_firmware_exit (void);

/* GRUB's own loaded-image record, and whether its handle carries one.  */
grub_efi_loaded_image_t *efi_sim_grub_loaded_image (void);
void efi_sim_set_loaded_image_present (int on);

/* Loader registration with the EFI core.  */
const grub_efi_loader_t *efi_sim_registered_loader (void);
grub_size_t efi_sim_register_calls (void);
grub_size_t efi_sim_unregister_calls (void);

/* Module reference counts that went below zero.  */
grub_size_t efi_sim_bad_unrefs (void);

#ifdef __cplusplus
}
#endif

#endif
