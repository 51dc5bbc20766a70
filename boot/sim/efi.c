/* The firmware as the boot loader sees it: the system table with its boot
   services and console, GRUB's own image handle and loaded-image record,
   device paths and the loader registration of the EFI core.  */
#include <grub/efi/efi.h>
#include <grub/misc.h>
#include <grub/mm.h>
#include <sim/efi_sim.h>

#include <string.h>

#include "grub/core.h"
#include "sim_internal.h"

/* Console output: UCS-2 text becomes UTF-8 on the captured console.  */
static grub_efi_status_t __grub_efi_api
con_out_reset (grub_efi_simple_text_output_interface_t *this
	       __attribute__ ((unused)),
	       grub_efi_boolean_t extended __attribute__ ((unused)))
{
  return GRUB_EFI_SUCCESS;
}

static grub_efi_status_t __grub_efi_api
con_out_output_string (grub_efi_simple_text_output_interface_t *this
		       __attribute__ ((unused)),
		       grub_efi_char16_t *string)
{
  if (!string)
    return GRUB_EFI_INVALID_PARAMETER;
  struct sim_text t = { 0 };
  sim_text_ucs2 (&t, string);
  sim_console_write (t.data ? t.data : "", t.len);
  sim_text_free (&t);
  return GRUB_EFI_SUCCESS;
}

/* Boot services.  */
static grub_efi_status_t __grub_efi_api
bs_allocate_pages (grub_efi_allocate_type_t type,
		   grub_efi_memory_type_t memory_type,
		   grub_efi_uintn_t pages, grub_efi_physical_address_t *memory)
{
  if (!memory)
    return GRUB_EFI_INVALID_PARAMETER;
  void *p = sim_firmware_allocate_pages (type == GRUB_EFI_ALLOCATE_ANY_PAGES
					 ? 0 : *memory, pages, type,
					 memory_type);
  if (!p)
    return GRUB_EFI_OUT_OF_RESOURCES;
  *memory = (grub_efi_physical_address_t) (grub_addr_t) p;
  return GRUB_EFI_SUCCESS;
}

static grub_efi_status_t __grub_efi_api
bs_free_pages (grub_efi_physical_address_t memory, grub_efi_uintn_t pages)
{
  return sim_firmware_free_pages (memory, pages) == 0 ? GRUB_EFI_SUCCESS
    : GRUB_EFI_NOT_FOUND;
}

static grub_efi_status_t __grub_efi_api
bs_allocate_pool (grub_efi_memory_type_t pool_type __attribute__ ((unused)),
		  grub_efi_uintn_t size, void **buffer)
{
  if (!buffer)
    return GRUB_EFI_INVALID_PARAMETER;
  *buffer = sim_pool_allocate (size);
  return *buffer ? GRUB_EFI_SUCCESS : GRUB_EFI_OUT_OF_RESOURCES;
}

static grub_efi_status_t __grub_efi_api
bs_free_pool (void *buffer)
{
  return sim_pool_free (buffer) == 0 ? GRUB_EFI_SUCCESS
    : GRUB_EFI_INVALID_PARAMETER;
}

/* The firmware's Exit(): an image it started itself ends there; any other
   call is recorded and refused.  */
static struct efi_sim_exit_call last_exit;
static grub_size_t exit_calls;

static grub_efi_status_t __grub_efi_api
bs_exit (grub_efi_handle_t image_handle, grub_efi_status_t exit_status,
	 grub_efi_uintn_t exit_data_size, grub_efi_char16_t *exit_data)
{
  exit_calls++;
  last_exit.image_handle = image_handle;
  last_exit.exit_status = exit_status;
  last_exit.exit_data_size = exit_data_size;
  last_exit.exit_data = exit_data;
  sim_image_exit (image_handle, exit_status, exit_data_size, exit_data);
  return GRUB_EFI_INVALID_PARAMETER;
}

grub_efi_status_t (__grub_efi_api *const efi_sim_firmware_exit)
  (grub_efi_handle_t, grub_efi_status_t, grub_efi_uintn_t,
   grub_efi_char16_t *) = bs_exit;

grub_size_t
efi_sim_firmware_exit_calls (void)
{
  return exit_calls;
}

const struct efi_sim_exit_call *
efi_sim_last_firmware_exit (void)
{
  return &last_exit;
}

static grub_efi_simple_text_output_interface_t con_out;
static grub_efi_boot_services_t boot_services;
static grub_efi_system_table_t system_table;

grub_efi_system_table_t *grub_efi_system_table = &system_table;

/* GRUB's own image: a handle, the image it was loaded as and the path it
   was loaded from.  */
static char grub_handle_token;
grub_efi_handle_t grub_efi_image_handle = &grub_handle_token;

static grub_uint8_t grub_own_image[4096];
static const grub_uint8_t grub_own_path[] = {
  /* \EFI\BOOT\GRUBX64.EFI as a media file-path node, then the end node.  */
  4, 4, 48, 0,
  '\\', 0, 'E', 0, 'F', 0, 'I', 0, '\\', 0, 'B', 0, 'O', 0, 'O', 0, 'T', 0,
  '\\', 0, 'G', 0, 'R', 0, 'U', 0, 'B', 0, 'X', 0, '6', 0, '4', 0,
  '.', 0, 'E', 0, 'F', 0, 'I', 0, 0, 0,
  0x7f, 0xff, 4, 0
};
static grub_efi_loaded_image_t grub_loaded_image;
static int loaded_image_present;

/* The one protocol the stand-in knows: GRUB's handle carries its
   loaded-image record (unless a test took it away).  */
static grub_efi_status_t __grub_efi_api
bs_handle_protocol (grub_efi_handle_t handle, grub_efi_guid_t *protocol,
		    void **interface)
{
  static const grub_efi_guid_t loaded_image_guid = GRUB_EFI_LOADED_IMAGE_GUID;

  if (!protocol || !interface)
    return GRUB_EFI_INVALID_PARAMETER;
  if (handle == grub_efi_image_handle && loaded_image_present
      && memcmp (protocol, &loaded_image_guid, sizeof *protocol) == 0)
    {
      *interface = &grub_loaded_image;
      return GRUB_EFI_SUCCESS;
    }
  *interface = NULL;
  return GRUB_EFI_UNSUPPORTED;
}

grub_efi_loaded_image_t *
efi_sim_grub_loaded_image (void)
{
  return &grub_loaded_image;
}

void
efi_sim_set_loaded_image_present (int on)
{
  loaded_image_present = on;
}

/* The rest of the console (modes, attributes, the cursor, clearing) is
   not there, as on the firmware host: each says so.  */
static grub_efi_status_t __grub_efi_api
con_out_unsupported (void)
{
  return GRUB_EFI_UNSUPPORTED;
}

static const grub_efi_char16_t vendor[] = { 'V', 'a', 'n', 't', 'r', 'e', 0 };

void
sim_reset_firmware (void)
{
  memset (&con_out, 0, sizeof con_out);
  con_out.reset = con_out_reset;
  con_out.output_string = con_out_output_string;
  grub_efi_unused_service_t unsupported
    = (grub_efi_unused_service_t) (void *) con_out_unsupported;
  con_out.test_string = unsupported;
  con_out.query_mode = unsupported;
  con_out.set_mode = unsupported;
  con_out.set_attributes = unsupported;
  con_out.clear_screen = unsupported;
  con_out.set_cursor_position = unsupported;
  con_out.enable_cursor = unsupported;

  memset (&boot_services, 0, sizeof boot_services);
  boot_services.hdr.signature = 0x56524553544f4f42ULL;	/* "BOOTSERV" */
  boot_services.hdr.header_size = sizeof boot_services;
  boot_services.allocate_pages = bs_allocate_pages;
  boot_services.free_pages = bs_free_pages;
  boot_services.allocate_pool = bs_allocate_pool;
  boot_services.free_pool = bs_free_pool;
  boot_services.handle_protocol = bs_handle_protocol;
  boot_services.exit = bs_exit;
  boot_services.load_image = sim_load_image;
  boot_services.start_image = sim_start_image;
  boot_services.unload_image = sim_unload_image;
  sim_reset_images ();

  memset (&system_table, 0, sizeof system_table);
  system_table.hdr.signature = 0x5453595320494249ULL;	/* "IBI SYST" */
  system_table.hdr.header_size = sizeof system_table;
  system_table.firmware_vendor = (grub_efi_char16_t *) vendor;
  system_table.con_out = &con_out;
  system_table.std_err = &con_out;
  system_table.boot_services = &boot_services;
  grub_efi_system_table = &system_table;
  grub_efi_image_handle = &grub_handle_token;

  memset (&grub_loaded_image, 0, sizeof grub_loaded_image);
  grub_loaded_image.revision = 0x1000;
  grub_loaded_image.system_table = &system_table;
  grub_loaded_image.file_path = (grub_efi_device_path_t *) grub_own_path;
  grub_loaded_image.image_base = grub_own_image;
  grub_loaded_image.image_size = sizeof grub_own_image;
  grub_loaded_image.image_code_type = GRUB_EFI_LOADER_CODE;
  grub_loaded_image.image_data_type = GRUB_EFI_LOADER_DATA;
  loaded_image_present = 1;

  memset (&last_exit, 0, sizeof last_exit);
  exit_calls = 0;
}

void
efi_sim_reset (void)
{
  grub_core_reset ();
  sim_reset_console ();
  sim_reset_memory ();
  sim_reset_firmware ();
}

/* The firmware has built its tables before the boot loader runs.  */
__attribute__ ((constructor)) static void
sim_boot (void)
{
  sim_reset_firmware ();
}
