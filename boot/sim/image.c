/* The firmware's own LoadImage(), StartImage(), UnloadImage() and the part
   of Exit() that ends an image it started: enough for an application to
   start a child from a buffer and for that child to end itself.  Only
   PE32+ applications for AMD64 from a buffer; relocations of the types an
   AMD64 linker writes (ABSOLUTE, HIGHLOW, DIR64).  */
#include <grub/efi/efi.h>
#include <grub/setjmp.h>
#include <sim/efi_sim.h>

#include <string.h>

#include "sim_internal.h"

#define SIM_IMAGES 8

typedef grub_efi_status_t
(__grub_efi_api *sim_entry_t) (grub_efi_handle_t, grub_efi_system_table_t *);

struct sim_image
{
  int used;
  int started;
  grub_uint8_t *pages;
  grub_efi_uintn_t page_count;
  grub_addr_t entry;
  grub_jmp_buf jump;
  grub_efi_status_t status;
  grub_efi_uintn_t exit_data_size;
  grub_efi_char16_t *exit_data;
  /* The image that was running when this one was started.  */
  struct sim_image *caller;
};

static struct sim_image images[SIM_IMAGES];
static struct sim_image *running;

static grub_uint32_t
get32 (const grub_uint8_t *p)
{
  return (grub_uint32_t) p[0] | (grub_uint32_t) p[1] << 8
    | (grub_uint32_t) p[2] << 16 | (grub_uint32_t) p[3] << 24;
}

static grub_uint16_t
get16 (const grub_uint8_t *p)
{
  return (grub_uint16_t) (p[0] | p[1] << 8);
}

static struct sim_image *
find (grub_efi_handle_t handle)
{
  for (int i = 0; i < SIM_IMAGES; i++)
    if (handle == (grub_efi_handle_t) &images[i] && images[i].used)
      return &images[i];
  return NULL;
}

static void
release (struct sim_image *im)
{
  sim_firmware_free_pages ((grub_addr_t) im->pages, im->page_count);
  memset (im, 0, sizeof *im);
}

/* Headers and sections at their addresses, then the relocations; every
   read and write checked against the buffer and the image.  */
static grub_efi_status_t
place (struct sim_image *im, const grub_uint8_t *buf, grub_uint64_t size)
{
  if (size < 0x40 || get16 (buf) != 0x5a4d)
    return GRUB_EFI_UNSUPPORTED;
  grub_uint64_t pe = get32 (buf + 0x3c);
  if (pe + 0x108 > size || memcmp (buf + pe, "PE\0\0", 4) != 0
      || get16 (buf + pe + 4) != 0x8664)
    return GRUB_EFI_UNSUPPORTED;
  const grub_uint8_t *oh = buf + pe + 0x18;
  if (get16 (oh) != 0x20b || get16 (oh + 0x44) != 10)
    return GRUB_EFI_UNSUPPORTED;

  grub_uint64_t image_size = get32 (oh + 0x38);
  grub_uint64_t header_size = get32 (oh + 0x3c);
  grub_uint64_t entry = get32 (oh + 0x10);
  grub_uint64_t preferred = get32 (oh + 0x18)
    | (grub_uint64_t) get32 (oh + 0x1c) << 32;
  grub_uint32_t dirs = get32 (oh + 0x6c);
  grub_uint64_t table = pe + 0x18 + 0x70 + 8 * (grub_uint64_t) dirs;
  grub_uint16_t sections = get16 (buf + pe + 6);
  if (image_size == 0 || header_size > image_size || header_size > size
      || entry >= image_size || table + 40 * (grub_uint64_t) sections > size)
    return GRUB_EFI_LOAD_ERROR;

  im->page_count = (image_size + 0xfff) / 0x1000;
  im->pages = sim_firmware_allocate_pages (0, im->page_count,
					   GRUB_EFI_ALLOCATE_ANY_PAGES,
					   GRUB_EFI_LOADER_CODE);
  if (!im->pages)
    return GRUB_EFI_OUT_OF_RESOURCES;
  memset (im->pages, 0, im->page_count * 0x1000);
  memcpy (im->pages, buf, header_size);
  for (grub_uint16_t i = 0; i < sections; i++)
    {
      const grub_uint8_t *sh = buf + table + 40 * i;
      grub_uint64_t va = get32 (sh + 0x0c), raw_size = get32 (sh + 0x10);
      grub_uint64_t raw = get32 (sh + 0x14), vsize = get32 (sh + 0x08);
      if (raw_size > vsize)
	raw_size = vsize;
      if (va + vsize > image_size || raw + raw_size > size)
	return GRUB_EFI_LOAD_ERROR;
      memcpy (im->pages + va, buf + raw, raw_size);
    }

  grub_uint64_t delta = (grub_addr_t) im->pages - preferred;
  grub_uint64_t rva = 0, rsize = 0;
  if (dirs > 5)
    {
      rva = get32 (oh + 0x70 + 5 * 8);
      rsize = get32 (oh + 0x70 + 5 * 8 + 4);
    }
  if (rva + rsize > image_size)
    return GRUB_EFI_LOAD_ERROR;
  for (grub_uint64_t pos = 0; rsize && pos + 8 <= rsize; )
    {
      const grub_uint8_t *block = im->pages + rva + pos;
      grub_uint64_t page = get32 (block), block_size = get32 (block + 4);
      if (block_size < 8 || block_size > rsize - pos)
	return GRUB_EFI_LOAD_ERROR;
      for (grub_uint64_t e = 8; e + 2 <= block_size; e += 2)
	{
	  grub_uint16_t v = get16 (block + e);
	  grub_uint64_t at = page + (v & 0xfff);
	  grub_uint8_t *p = im->pages + at;
	  switch (v >> 12)
	    {
	    case 0:
	      break;
	    case 3:
	      {
		grub_uint32_t w;
		if (at + 4 > image_size)
		  return GRUB_EFI_LOAD_ERROR;
		memcpy (&w, p, 4);
		w += (grub_uint32_t) delta;
		memcpy (p, &w, 4);
		break;
	      }
	    case 10:
	      {
		grub_uint64_t w;
		if (at + 8 > image_size)
		  return GRUB_EFI_LOAD_ERROR;
		memcpy (&w, p, 8);
		w += delta;
		memcpy (p, &w, 8);
		break;
	      }
	    default:
	      return GRUB_EFI_UNSUPPORTED;
	    }
	}
      pos += block_size;
    }
  im->entry = (grub_addr_t) im->pages + entry;
  return GRUB_EFI_SUCCESS;
}

grub_efi_status_t __grub_efi_api
sim_load_image (grub_efi_boolean_t boot_policy __attribute__ ((unused)),
		grub_efi_handle_t parent __attribute__ ((unused)),
		grub_efi_device_path_t *file_path __attribute__ ((unused)),
		void *source_buffer, grub_efi_uintn_t source_size,
		grub_efi_handle_t *image_handle)
{
  struct sim_image *im = NULL;

  /* Loading from a device path needs a file system the stand-in has not
     got.  */
  if (!image_handle)
    return GRUB_EFI_INVALID_PARAMETER;
  if (!source_buffer)
    return GRUB_EFI_NOT_FOUND;
  for (int i = 0; i < SIM_IMAGES && !im; i++)
    if (!images[i].used)
      im = &images[i];
  if (!im)
    return GRUB_EFI_OUT_OF_RESOURCES;

  im->used = 1;
  grub_efi_status_t status = place (im, source_buffer, source_size);
  if (status != GRUB_EFI_SUCCESS)
    {
      if (im->pages)
	release (im);
      memset (im, 0, sizeof *im);
      return status;
    }
  *image_handle = (grub_efi_handle_t) im;
  return GRUB_EFI_SUCCESS;
}

/* An application is unloaded once it has ended, as the firmware does.  */
grub_efi_status_t __grub_efi_api
sim_start_image (grub_efi_handle_t image_handle,
		 grub_efi_uintn_t *exit_data_size,
		 grub_efi_char16_t **exit_data)
{
  struct sim_image *im = find (image_handle);
  grub_efi_status_t status;

  if (!im || im->started)
    return GRUB_EFI_INVALID_PARAMETER;
  im->started = 1;
  im->caller = running;
  if (grub_setjmp (im->jump) == 0)
    {
      running = im;
      status = ((sim_entry_t) im->entry) (image_handle, grub_efi_system_table);
      /* A return ends the image as Exit() would.  */
      im->status = status;
      im->exit_data_size = 0;
      im->exit_data = NULL;
    }
  running = im->caller;
  status = im->status;
  if (exit_data_size && exit_data)
    {
      *exit_data_size = im->exit_data_size;
      *exit_data = im->exit_data;
    }
  else if (im->exit_data)
    sim_pool_free (im->exit_data);
  release (im);
  return status;
}

grub_efi_status_t __grub_efi_api
sim_unload_image (grub_efi_handle_t image_handle)
{
  struct sim_image *im = find (image_handle);

  if (!im || im->started)
    return GRUB_EFI_INVALID_PARAMETER;
  release (im);
  return GRUB_EFI_SUCCESS;
}

void
sim_image_exit (grub_efi_handle_t image_handle, grub_efi_status_t status,
		grub_efi_uintn_t exit_data_size, grub_efi_char16_t *exit_data)
{
  struct sim_image *im = find (image_handle);

  /* Only the image running now can end itself.  */
  if (!im || im != running)
    return;
  im->status = status;
  im->exit_data_size = exit_data_size;
  im->exit_data = exit_data;
  grub_longjmp (im->jump, 1);
}

void
sim_reset_images (void)
{
  memset (images, 0, sizeof images);
  running = NULL;
}
