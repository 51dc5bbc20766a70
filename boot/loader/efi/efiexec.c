/* efiexec.c - load, relocate and start an EFI application ourselves.  */
/*
 *  GRUB  --  GRand Unified Bootloader
 *  Copyright (C) 2026  VantreOS
 *
 *  GRUB is free software: you can redistribute it and/or modify
 *  it under the terms of the GNU General Public License as published by
 *  the Free Software Foundation, either version 3 of the License, or
 *  (at your option) any later version.
 *
 *  GRUB is distributed in the hope that it will be useful,
 *  but WITHOUT ANY WARRANTY; without even the implied warranty of
 *  MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the
 *  GNU General Public License for more details.
 *
 *  You should have received a copy of the GNU General Public License
 *  along with GRUB.  If not, see <http://www.gnu.org/licenses/>.
 */

/* The EFI core hands images to this loader instead of the firmware's
   LoadImage/StartImage/UnloadImage.  The image is copied into pages below
   4 GiB, relocated there and run under GRUB's own image handle; its Exit()
   call is caught by a jump back into efiexec_run.  One image at a time.  */

#include <grub/dl.h>
#include <grub/err.h>
#include <grub/misc.h>
#include <grub/mm.h>
#include <grub/setjmp.h>
#include <grub/types.h>
#include <grub/efi/api.h>
#include <grub/efi/efi.h>

GRUB_MOD_LICENSE ("GPLv3+");
GRUB_MOD_DEP (setjmp);

#define EFIEXEC_PAGE_SIZE		0x1000
#define EFIEXEC_MIN_SIZE		64

#define EFIEXEC_DOS_MAGIC		0x5a4d
#define EFIEXEC_LFANEW_OFFSET		0x3c
#define EFIEXEC_HEADERS_SIZE		0x108
#define EFIEXEC_MACHINE_AMD64		0x8664
#define EFIEXEC_PE32_MAGIC		0x10b
#define EFIEXEC_PE32PLUS_MAGIC		0x20b
#define EFIEXEC_SUBSYSTEM_EFI_APP	10

/* Offsets from the PE signature.  */
#define EFIEXEC_COFF_MACHINE		4
#define EFIEXEC_COFF_SECTION_COUNT	6
#define EFIEXEC_OPTIONAL_HEADER		0x18

/* Offsets within the optional header.  */
#define EFIEXEC_OH_MAGIC		0x00
#define EFIEXEC_OH_ENTRY		0x10
#define EFIEXEC_OH_PE32_BASE		0x1c
#define EFIEXEC_OH_PE32PLUS_BASE	0x18
#define EFIEXEC_OH_SECTION_ALIGNMENT	0x20
#define EFIEXEC_OH_IMAGE_SIZE		0x38
#define EFIEXEC_OH_HEADER_SIZE		0x3c
#define EFIEXEC_OH_SUBSYSTEM		0x44
#define EFIEXEC_OH_PE32_DIR_COUNT	0x5c
#define EFIEXEC_OH_PE32PLUS_DIR_COUNT	0x6c
#define EFIEXEC_OH_PE32_DIRS		0x60
#define EFIEXEC_OH_PE32PLUS_DIRS	0x70

#define EFIEXEC_DIR_SIZE		8
#define EFIEXEC_DIR_BASE_RELOC		5

#define EFIEXEC_SECTION_SIZE		40
#define EFIEXEC_SECTION_VIRTUAL_SIZE	0x08
#define EFIEXEC_SECTION_VIRTUAL_ADDRESS	0x0c
#define EFIEXEC_SECTION_RAW_SIZE	0x10
#define EFIEXEC_SECTION_RAW_POINTER	0x14

#define EFIEXEC_RELOC_BLOCK_HEADER	8

#define EFIEXEC_REL_ABSOLUTE		0
#define EFIEXEC_REL_HIGH		1
#define EFIEXEC_REL_LOW			2
#define EFIEXEC_REL_HIGHLOW		3
#define EFIEXEC_REL_DIR64		10
#define EFIEXEC_REL_TYPES		16

typedef grub_efi_status_t
(__grub_efi_api *efiexec_exit_service_t) (grub_efi_handle_t image_handle,
					  grub_efi_status_t exit_status,
					  grub_efi_uintn_t exit_data_size,
					  grub_efi_char16_t *exit_data);

typedef grub_efi_status_t
(__grub_efi_api *efiexec_entry_t) (grub_efi_handle_t image_handle,
				   grub_efi_system_table_t *system_table);

struct efiexec_image
{
  /* The loaded image: set by load, cleared by unload.  */
  grub_uint8_t *source;
  grub_uint32_t source_size;
  grub_efi_device_path_t *file_path;
  grub_uint16_t machine;
  grub_uint16_t section_count;
  grub_uint8_t *sections;
  grub_uint8_t *reloc_dir;
  grub_uint64_t preferred_base;
  grub_uint32_t section_alignment;
  grub_uint32_t image_size;
  grub_uint32_t header_size;
  grub_addr_t pages;
  grub_uint32_t page_count;
  grub_addr_t base;
  grub_addr_t entry;

  /* The run.  */
  grub_jmp_buf exit_jump;
  grub_efi_handle_t image_handle;
  grub_efi_status_t exit_status;
  efiexec_exit_service_t saved_exit;
  grub_dl_t module;

  /* Set once every step of load has succeeded; a refused load keeps the
     image slot taken but must never be started.  */
  int ready;
};

static struct efiexec_image efiexec_image;

/* What GRUB's loaded-image record held before start pointed it at the
   image, put back by unload.  */
static struct
{
  grub_efi_loaded_image_t *loaded_image;
  void *image_base;
  grub_efi_uint64_t image_size;
  grub_efi_device_path_t *file_path;
} efiexec_saved_loaded_image;

static inline grub_uint16_t
efiexec_get16 (const grub_uint8_t *p)
{
  return (grub_uint16_t) (p[0] | (p[1] << 8));
}

static inline grub_uint32_t
efiexec_get32 (const grub_uint8_t *p)
{
  return ((grub_uint32_t) p[0] | ((grub_uint32_t) p[1] << 8)
	  | ((grub_uint32_t) p[2] << 16) | ((grub_uint32_t) p[3] << 24));
}

static inline grub_uint64_t
efiexec_get64 (const grub_uint8_t *p)
{
  return efiexec_get32 (p) | ((grub_uint64_t) efiexec_get32 (p + 4) << 32);
}

static inline void
efiexec_put16 (grub_uint8_t *p, grub_uint16_t v)
{
  p[0] = (grub_uint8_t) v;
  p[1] = (grub_uint8_t) (v >> 8);
}

static inline void
efiexec_put32 (grub_uint8_t *p, grub_uint32_t v)
{
  efiexec_put16 (p, (grub_uint16_t) v);
  efiexec_put16 (p + 2, (grub_uint16_t) (v >> 16));
}

static inline void
efiexec_put64 (grub_uint8_t *p, grub_uint64_t v)
{
  efiexec_put32 (p, (grub_uint32_t) v);
  efiexec_put32 (p + 4, (grub_uint32_t) (v >> 32));
}

static void
efiexec_clear_image (void)
{
  grub_memset (&efiexec_image, 0,
	       (grub_uint8_t *) &efiexec_image.exit_jump
	       - (grub_uint8_t *) &efiexec_image);
  efiexec_image.ready = 0;
}

static grub_efi_status_t __grub_efi_api
efiexec_unload_image (grub_efi_handle_t image_handle);


/* Header checks.  All sums of offsets and sizes are taken in 64 bits, so
   none of them can wrap.  */

static grub_efi_status_t
efiexec_check_headers (grub_uint8_t *buf, grub_uint32_t size,
		       grub_uint32_t *entry_rva)
{
  grub_uint32_t lfanew;
  grub_uint8_t *pe, *oh;
  grub_uint16_t magic;
  grub_uint32_t dir_count;
  grub_uint64_t table;

  if (size < EFIEXEC_MIN_SIZE)
    {
      grub_error (GRUB_ERR_BAD_OS, "truncated image");
      return GRUB_EFI_LOAD_ERROR;
    }

  if (efiexec_get16 (buf) != EFIEXEC_DOS_MAGIC)
    {
      grub_error (GRUB_ERR_BAD_OS, "not a PE-COFF file");
      return GRUB_EFI_UNSUPPORTED;
    }

  lfanew = efiexec_get32 (buf + EFIEXEC_LFANEW_OFFSET);
  if (size < (grub_uint64_t) lfanew + EFIEXEC_HEADERS_SIZE)
    {
      grub_error (GRUB_ERR_BAD_OS, "truncated image");
      return GRUB_EFI_LOAD_ERROR;
    }

  pe = buf + lfanew;
  if (grub_memcmp (pe, "PE\0\0", 4) != 0)
    {
      grub_error (GRUB_ERR_BAD_OS, "not a PE-COFF file");
      return GRUB_EFI_LOAD_ERROR;
    }

  efiexec_image.machine = efiexec_get16 (pe + EFIEXEC_COFF_MACHINE);
  efiexec_image.section_count = efiexec_get16 (pe + EFIEXEC_COFF_SECTION_COUNT);
  if (efiexec_image.machine != EFIEXEC_MACHINE_AMD64)
    {
      grub_error (GRUB_ERR_BAD_OS, "wrong machine type %u",
		  efiexec_image.machine);
      return GRUB_EFI_LOAD_ERROR;
    }

  oh = pe + EFIEXEC_OPTIONAL_HEADER;
  magic = efiexec_get16 (oh + EFIEXEC_OH_MAGIC);
  if (magic != EFIEXEC_PE32_MAGIC && magic != EFIEXEC_PE32PLUS_MAGIC)
    {
      grub_error (GRUB_ERR_BAD_OS, "not a PE-COFF file");
      return GRUB_EFI_LOAD_ERROR;
    }

  if (efiexec_get16 (oh + EFIEXEC_OH_SUBSYSTEM) != EFIEXEC_SUBSYSTEM_EFI_APP)
    {
      grub_error (GRUB_ERR_BAD_OS, "expected EFI application");
      return GRUB_EFI_LOAD_ERROR;
    }

  efiexec_image.section_alignment
    = efiexec_get32 (oh + EFIEXEC_OH_SECTION_ALIGNMENT);
  if (magic == EFIEXEC_PE32_MAGIC)
    efiexec_image.preferred_base = efiexec_get32 (oh + EFIEXEC_OH_PE32_BASE);
  else
    efiexec_image.preferred_base
      = efiexec_get64 (oh + EFIEXEC_OH_PE32PLUS_BASE);
  efiexec_image.image_size = efiexec_get32 (oh + EFIEXEC_OH_IMAGE_SIZE);
  *entry_rva = efiexec_get32 (oh + EFIEXEC_OH_ENTRY);
  efiexec_image.entry = *entry_rva;
  efiexec_image.header_size = efiexec_get32 (oh + EFIEXEC_OH_HEADER_SIZE);
  if (efiexec_image.header_size > size)
    {
      grub_error (GRUB_ERR_BAD_OS, "truncated image");
      return GRUB_EFI_LOAD_ERROR;
    }

  if (magic == EFIEXEC_PE32_MAGIC)
    {
      dir_count = efiexec_get32 (oh + EFIEXEC_OH_PE32_DIR_COUNT);
      table = EFIEXEC_OH_PE32_DIRS;
    }
  else
    {
      dir_count = efiexec_get32 (oh + EFIEXEC_OH_PE32PLUS_DIR_COUNT);
      table = EFIEXEC_OH_PE32PLUS_DIRS;
    }

  /* Directory 5 lies within the smallest header this far, so it can be
     read before the table's end is checked.  */
  if (dir_count > EFIEXEC_DIR_BASE_RELOC)
    {
      grub_uint8_t *dir
	= oh + table + EFIEXEC_DIR_SIZE * EFIEXEC_DIR_BASE_RELOC;
      if (efiexec_get32 (dir + 4) != 0)
	efiexec_image.reloc_dir = dir;
    }

  table += (grub_uint64_t) lfanew + EFIEXEC_OPTIONAL_HEADER
    + (grub_uint64_t) EFIEXEC_DIR_SIZE * dir_count;
  if (table + (grub_uint64_t) EFIEXEC_SECTION_SIZE * efiexec_image.section_count
      > size)
    {
      grub_error (GRUB_ERR_BAD_OS, "truncated image");
      return GRUB_EFI_LOAD_ERROR;
    }
  efiexec_image.sections = buf + table;

  grub_dprintf ("linux", "PE-COFF header checked\n");
  return GRUB_EFI_SUCCESS;
}


/* Placement: fresh pages below 4 GiB, headers then each section copied to
   their final place.  Nothing is written outside base .. base + image_size:
   every section is checked before anything is copied.  */

struct efiexec_section
{
  grub_uint32_t virtual_size;
  grub_uint32_t va;
  grub_uint32_t raw_size;
  grub_uint32_t raw;
};

static void
efiexec_get_section (grub_uint16_t index, struct efiexec_section *s)
{
  const grub_uint8_t *sh
    = efiexec_image.sections + EFIEXEC_SECTION_SIZE * index;

  s->virtual_size = efiexec_get32 (sh + EFIEXEC_SECTION_VIRTUAL_SIZE);
  s->va = efiexec_get32 (sh + EFIEXEC_SECTION_VIRTUAL_ADDRESS);
  s->raw_size = efiexec_get32 (sh + EFIEXEC_SECTION_RAW_SIZE);
  s->raw = efiexec_get32 (sh + EFIEXEC_SECTION_RAW_POINTER);
}

/* Everything about the page request is decided before it is made, so the
   result never depends on what the firmware does with an odd request
   (zero pages, say).  */
static grub_efi_status_t
efiexec_allocate (void)
{
  grub_uint64_t alignment, page_count;

  alignment = efiexec_image.section_alignment;
  if (alignment & (alignment - 1))
    {
      grub_error (GRUB_ERR_BAD_OS, "invalid section alignment");
      return GRUB_EFI_LOAD_ERROR;
    }
  if (alignment < EFIEXEC_PAGE_SIZE)
    alignment = EFIEXEC_PAGE_SIZE;

  if (efiexec_image.image_size == 0)
    {
      grub_error (GRUB_ERR_BAD_OS, "image size is zero");
      return GRUB_EFI_LOAD_ERROR;
    }
  if (efiexec_image.header_size > efiexec_image.image_size)
    {
      grub_error (GRUB_ERR_BAD_OS, "headers larger than image");
      return GRUB_EFI_LOAD_ERROR;
    }

  page_count = ((grub_uint64_t) efiexec_image.image_size
		+ ((alignment - 1) & ~(grub_uint64_t) (EFIEXEC_PAGE_SIZE - 1))
		+ EFIEXEC_PAGE_SIZE - 1) / EFIEXEC_PAGE_SIZE;
  efiexec_image.pages
    = (grub_addr_t) grub_efi_allocate_pages_real (GRUB_UINT32_MAX, page_count,
						  GRUB_EFI_ALLOCATE_MAX_ADDRESS,
						  GRUB_EFI_LOADER_CODE);
  if (!efiexec_image.pages)
    {
      /* GRUB's allocator sets its own "out of memory"; running out of
	 pages is reported by the status alone.  */
      grub_errno = GRUB_ERR_NONE;
      return GRUB_EFI_OUT_OF_RESOURCES;
    }
  efiexec_image.page_count = (grub_uint32_t) page_count;
  efiexec_image.base = (efiexec_image.pages + alignment - 1) & ~(alignment - 1);
  return GRUB_EFI_SUCCESS;
}

static grub_efi_status_t
efiexec_check_sections (grub_uint32_t entry_rva)
{
  struct efiexec_section s;
  grub_uint16_t i;

  for (i = 0; i < efiexec_image.section_count; i++)
    {
      efiexec_get_section (i, &s);
      if (s.va < efiexec_image.header_size
	  || (s.raw_size != 0 && s.raw < efiexec_image.header_size))
	{
	  grub_error (GRUB_ERR_BAD_OS, "section inside header");
	  return GRUB_EFI_LOAD_ERROR;
	}
      if ((grub_uint64_t) s.raw + s.raw_size > efiexec_image.source_size)
	{
	  grub_error (GRUB_ERR_BAD_OS, "truncated image");
	  return GRUB_EFI_LOAD_ERROR;
	}
      if ((grub_uint64_t) s.va + s.virtual_size > efiexec_image.image_size)
	{
	  grub_error (GRUB_ERR_BAD_OS, "section outside image");
	  return GRUB_EFI_LOAD_ERROR;
	}
      if ((grub_uint64_t) s.va + s.raw_size > efiexec_image.image_size)
	{
	  grub_error (GRUB_ERR_BAD_OS, "section data outside image");
	  return GRUB_EFI_LOAD_ERROR;
	}
    }

  if (entry_rva >= efiexec_image.image_size)
    {
      grub_error (GRUB_ERR_BAD_OS, "entry point outside image");
      return GRUB_EFI_LOAD_ERROR;
    }
  return GRUB_EFI_SUCCESS;
}

/* Bytes FROM .. TO of section S in the image: zeros for the virtual size,
   the raw data over them.  */
static void
efiexec_copy_section_part (const struct efiexec_section *s,
			   grub_uint64_t from, grub_uint64_t to)
{
  grub_uint8_t *base = (grub_uint8_t *) efiexec_image.base;
  grub_uint64_t raw_end = (grub_uint64_t) s->va + s->raw_size;

  if (from < raw_end)
    {
      grub_uint64_t end = to < raw_end ? to : raw_end;
      grub_memmove (base + from, efiexec_image.source + s->raw + (from - s->va),
		    end - from);
      from = end;
    }
  if (from < to)
    grub_memset (base + from, 0, to - from);
}

static grub_uint64_t
efiexec_section_end (const struct efiexec_section *s)
{
  return (grub_uint64_t) s->va
    + (s->raw_size > s->virtual_size ? s->raw_size : s->virtual_size);
}

/* The sweep below keeps, for the stretch of the image it is at, the
   sections that cover it in a max-heap of their table indices: the top is
   the latest one, whose bytes the stretch gets.  */

#define EFIEXEC_SWEEP_ON_STACK		32

static void
efiexec_heap_push (grub_uint16_t *heap, grub_size_t *count, grub_uint16_t v)
{
  grub_size_t i = (*count)++;

  while (i > 0 && heap[(i - 1) / 2] < v)
    {
      heap[i] = heap[(i - 1) / 2];
      i = (i - 1) / 2;
    }
  heap[i] = v;
}

static void
efiexec_heap_pop (grub_uint16_t *heap, grub_size_t *count)
{
  grub_size_t i = 0, n = --*count;
  grub_uint16_t v = heap[n];

  for (;;)
    {
      grub_size_t c = 2 * i + 1;

      if (c >= n)
	break;
      if (c + 1 < n && heap[c + 1] > heap[c])
	c++;
      if (heap[c] <= v)
	break;
      heap[i] = heap[c];
      i = c;
    }
  heap[i] = v;
}

/* Heapsort: no allocation, and no worst case an image could pick.  */
static void
efiexec_sort (grub_uint64_t *a, grub_size_t n)
{
  grub_size_t start, end, root, child;
  grub_uint64_t t;

  for (start = n / 2; start-- > 0; )
    for (root = start; (child = 2 * root + 1) < n; root = child)
      {
	if (child + 1 < n && a[child + 1] > a[child])
	  child++;
	if (a[root] >= a[child])
	  break;
	t = a[root], a[root] = a[child], a[child] = t;
      }
  for (end = n; end-- > 1; )
    {
      t = a[0], a[0] = a[end], a[end] = t;
      for (root = 0; (child = 2 * root + 1) < end; root = child)
	{
	  if (child + 1 < end && a[child + 1] > a[child])
	    child++;
	  if (a[root] >= a[child])
	    break;
	  t = a[root], a[root] = a[child], a[child] = t;
	}
    }
}

/* Headers, then each section in table order; a later section wins where
   sections overlap, and what no section covers is zero (the pages hold
   whatever was there before).  Copying the sections one after the other
   would write bytes that many sections cover once for each of them, so
   the image is swept upwards instead, between the places where sections
   start and end, and each stretch is written once, from the latest
   section that covers it.  */
static grub_efi_status_t
efiexec_copy_image (void)
{
  grub_uint64_t events_on_stack[2 * EFIEXEC_SWEEP_ON_STACK];
  grub_uint16_t live_on_stack[EFIEXEC_SWEEP_ON_STACK];
  grub_uint8_t *base = (grub_uint8_t *) efiexec_image.base;
  grub_uint16_t count = efiexec_image.section_count;
  grub_uint64_t *events = events_on_stack;
  grub_uint16_t *live = live_on_stack;
  grub_size_t n = 0, k = 0, live_count = 0;
  grub_uint64_t at, next;
  struct efiexec_section s;
  grub_uint16_t i;

  if (count > EFIEXEC_SWEEP_ON_STACK)
    {
      events = grub_malloc ((grub_size_t) count
			    * (2 * sizeof (*events) + sizeof (*live)));
      if (!events)
	{
	  grub_errno = GRUB_ERR_NONE;
	  return GRUB_EFI_OUT_OF_RESOURCES;
	}
      live = (grub_uint16_t *) (events + 2 * (grub_size_t) count);
    }

  /* An event is its place in the top 32 bits, then whether it is an end,
     then the section's index.  */
  for (i = 0; i < count; i++)
    {
      efiexec_get_section (i, &s);
      if (efiexec_section_end (&s) == s.va)
	continue;
      events[n++] = (grub_uint64_t) s.va << 32 | i;
      events[n++] = efiexec_section_end (&s) << 32 | 1 << 16 | i;
    }
  efiexec_sort (events, n);

  grub_memmove (base, efiexec_image.source, efiexec_image.header_size);
  for (at = efiexec_image.header_size; at < efiexec_image.image_size; )
    {
      next = k < n ? events[k] >> 32 : efiexec_image.image_size;
      if (next > at)
	{
	  /* Sections that ended are dropped once they reach the top.  */
	  while (live_count)
	    {
	      efiexec_get_section (live[0], &s);
	      if (efiexec_section_end (&s) > at)
		break;
	      efiexec_heap_pop (live, &live_count);
	    }
	  if (live_count)
	    efiexec_copy_section_part (&s, at, next);
	  else
	    grub_memset (base + at, 0, next - at);
	  at = next;
	}
      for (; k < n && events[k] >> 32 == next; k++)
	if (!(events[k] & 1 << 16))
	  efiexec_heap_push (live, &live_count, (grub_uint16_t) events[k]);
    }

  if (events != events_on_stack)
    grub_free (events);
  return GRUB_EFI_SUCCESS;
}


/* Relocation.  The table is a series of blocks, each a page RVA, its size
   and 16-bit entries (type in the top 4 bits, offset in the page below).  */

struct efiexec_reloc_type
{
  grub_uint8_t known;
  grub_uint8_t width;
  grub_uint8_t shift;
};

static const struct efiexec_reloc_type efiexec_reloc_types[EFIEXEC_REL_TYPES] =
{
  [EFIEXEC_REL_ABSOLUTE] = { 1, 0, 0 },
  [EFIEXEC_REL_HIGH] = { 1, 2, 16 },
  [EFIEXEC_REL_LOW] = { 1, 2, 0 },
  [EFIEXEC_REL_HIGHLOW] = { 1, 4, 0 },
  [EFIEXEC_REL_DIR64] = { 1, 8, 0 },
};

/* Apply one fixup of a known type to the word at P.  */
static inline void
efiexec_apply_fixup (grub_uint8_t *p, const struct efiexec_reloc_type *t,
		     grub_uint64_t delta)
{
  grub_uint64_t add = delta >> t->shift;

  switch (t->width)
    {
    case 2:
      efiexec_put16 (p, (grub_uint16_t) (efiexec_get16 (p) + add));
      break;
    case 4:
      efiexec_put32 (p, (grub_uint32_t) (efiexec_get32 (p) + add));
      break;
    case 8:
      efiexec_put64 (p, efiexec_get64 (p) + add);
      break;
    default:
      /* ABSOLUTE: a padding entry.  */
      break;
    }
}

/* The walk over the blocks of a relocation table, the one place that
   splits a table into blocks and checks them: every user (relocating the
   placed image, checking a table before it is applied while copying, and
   applying it while copying) goes through it.  */
struct efiexec_reloc_walk
{
  const grub_uint8_t *table;
  grub_uint64_t rva;
  grub_uint64_t size;
  grub_uint64_t pos;
  /* Refusals set no error: the caller only asks whether the table is
     sound.  */
  int quiet;
};

struct efiexec_reloc_block
{
  grub_uint32_t page;
  const grub_uint8_t *entries;
  /* Of the first entry, from the table's start.  */
  grub_uint64_t offset;
  grub_uint32_t count;
};

static void
efiexec_walk_init (struct efiexec_reloc_walk *w, const grub_uint8_t *table,
		   grub_uint64_t rva, grub_uint64_t size, int quiet)
{
  w->table = table;
  w->rva = rva;
  w->size = size;
  w->pos = 0;
  w->quiet = quiet;
}

/* The next block of the walk in *B: 1, or 0 at the end of the table, or -1
   for a block that must be refused.  A block's header is read when the
   walk reaches it, so fixups applied by earlier blocks to the table
   itself are seen; so are its entries, read as they are applied.  */
static int
efiexec_next_block (struct efiexec_reloc_walk *w, struct efiexec_reloc_block *b)
{
  grub_uint32_t block_size;

  if (w->pos >= w->size)
    return 0;
  if (w->size - w->pos < EFIEXEC_RELOC_BLOCK_HEADER)
    {
      if (!w->quiet)
	grub_error (GRUB_ERR_BAD_OS,
		    "relocation block runs past the relocation data, "
		    "rva 0x%08lx", (unsigned long) (w->rva + w->pos));
      return -1;
    }
  b->page = efiexec_get32 (w->table + w->pos);
  block_size = efiexec_get32 (w->table + w->pos + 4);
  if (block_size < EFIEXEC_RELOC_BLOCK_HEADER || block_size > w->size - w->pos)
    {
      if (!w->quiet)
	grub_error (GRUB_ERR_BAD_OS,
		    "invalid relocation block size 0x%x, rva 0x%08lx",
		    block_size, (unsigned long) (w->rva + w->pos));
      return -1;
    }
  b->offset = w->pos + EFIEXEC_RELOC_BLOCK_HEADER;
  b->entries = w->table + b->offset;
  b->count = (block_size - EFIEXEC_RELOC_BLOCK_HEADER) / 2;
  w->pos += block_size;
  return 1;
}

/* The relocation directory's RVA and size; 0 when there is nothing to do.  */
static int
efiexec_reloc_table (grub_uint32_t *rva, grub_uint32_t *size)
{
  if (!efiexec_image.reloc_dir)
    return 0;
  *rva = efiexec_get32 (efiexec_image.reloc_dir);
  *size = efiexec_get32 (efiexec_image.reloc_dir + 4);
  return *size != 0;
}

/* Walk the table in the loaded image and apply each fixup in place.  */
static grub_efi_status_t
efiexec_relocate (void)
{
  grub_uint8_t *base = (grub_uint8_t *) efiexec_image.base;
  grub_uint64_t delta = efiexec_image.base - efiexec_image.preferred_base;
  struct efiexec_reloc_walk w;
  struct efiexec_reloc_block b;
  grub_uint32_t rva, size, i;
  int r;

  if (!efiexec_reloc_table (&rva, &size))
    {
      grub_dprintf ("linux", "no relocations\n");
      return GRUB_EFI_SUCCESS;
    }
  if ((grub_uint64_t) rva + size > efiexec_image.image_size)
    {
      grub_error (GRUB_ERR_BAD_OS, "relocation block outside image");
      return GRUB_EFI_LOAD_ERROR;
    }

  efiexec_walk_init (&w, base + rva, rva, size, 0);
  while ((r = efiexec_next_block (&w, &b)) > 0)
    for (i = 0; i < b.count; i++)
      {
	grub_uint16_t value = efiexec_get16 (b.entries + 2 * i);
	const struct efiexec_reloc_type *t = &efiexec_reloc_types[value >> 12];
	grub_uint64_t target = (grub_uint64_t) b.page + (value & 0xfff);

	if (!t->known)
	  {
	    grub_error (GRUB_ERR_BAD_OS,
			"unsupported relocation type %d, rva 0x%08lx\n",
			value >> 12, (unsigned long) (rva + b.offset + 2 * i));
	    return GRUB_EFI_LOAD_ERROR;
	  }
	if (t->width == 0)
	  continue;
	if (target + t->width > efiexec_image.image_size)
	  {
	    grub_error (GRUB_ERR_BAD_OS,
			"relocation target outside image, rva 0x%08lx",
			(unsigned long) (rva + b.offset + 2 * i));
	    return GRUB_EFI_LOAD_ERROR;
	  }
	efiexec_apply_fixup (base + target, t, delta);
      }
  if (r < 0)
    return GRUB_EFI_LOAD_ERROR;

  grub_dprintf ("linux", "image relocated\n");
  return GRUB_EFI_SUCCESS;
}

/* Copying a large image and then walking it again for the fixups passes
   through memory twice.  For the common layout the fixups are applied
   instead chunk by chunk, right after each chunk is copied: sections that
   do not overlap, a relocation table inside one section's raw data (so it
   can be read from the buffer) that no fixup changes, and a table with no
   fault in it.  A refused type is found only as its block is applied; the
   load then starts over on the plain path, which copies everything again
   and reports it.  The result is the same as copying, then relocating.  */

#define EFIEXEC_FUSED_MAX_SECTIONS	96
#define EFIEXEC_FUSED_CHUNK	0x10000

/* Whether the table can be applied without a check of each target: sound
   blocks, every target inside the image and none inside the table.  A
   block whose page lies well inside the image and away from the table
   needs no look at its entries here: their types are checked as they are
   applied (see efiexec_apply_block).  */
static int
efiexec_table_is_clean (const grub_uint8_t *table, grub_uint64_t rva,
			grub_uint64_t size)
{
  grub_uint64_t image_size = efiexec_image.image_size, table_end = rva + size;
  struct efiexec_reloc_walk w;
  struct efiexec_reloc_block b;
  grub_uint32_t i;
  int r;

  efiexec_walk_init (&w, table, rva, size, 1);
  while ((r = efiexec_next_block (&w, &b)) > 0)
    {
      if ((grub_uint64_t) b.page + 0x1008 <= image_size
	  && ((grub_uint64_t) b.page + 0x1008 <= rva || b.page >= table_end))
	continue;

      for (i = 0; i < b.count; i++)
	{
	  grub_uint16_t value = efiexec_get16 (b.entries + 2 * i);
	  grub_uint64_t target = (grub_uint64_t) b.page + (value & 0xfff);
	  const struct efiexec_reloc_type *t = &efiexec_reloc_types[value >> 12];

	  if (!t->known)
	    return 0;
	  if (t->width == 0)
	    continue;
	  if (target + t->width > image_size
	      || (target < table_end && target + t->width > rva))
	    return 0;
	}
    }
  return r == 0;
}

/* The fixups of one block of a clean table; 0, or -1 at an entry of a
   type that is refused (the caller then starts over on the plain path,
   which reports it).  DIR64, what AMD64 linkers write, goes first.  */
static int
efiexec_apply_block (const struct efiexec_reloc_block *b, grub_uint64_t delta)
{
  grub_uint8_t *page = (grub_uint8_t *) efiexec_image.base + b->page;
  grub_uint32_t i;

  for (i = 0; i < b->count; i++)
    {
      grub_uint16_t value = efiexec_get16 (b->entries + 2 * i);
      grub_uint8_t *p = page + (value & 0xfff);

      if (value >> 12 == EFIEXEC_REL_DIR64)
	efiexec_put64 (p, efiexec_get64 (p) + delta);
      else if (efiexec_reloc_types[value >> 12].known)
	efiexec_apply_fixup (p, &efiexec_reloc_types[value >> 12], delta);
      else
	return -1;
    }
  return 0;
}

static int
efiexec_place_relocated (void)
{
  grub_uint16_t order[EFIEXEC_FUSED_MAX_SECTIONS];
  struct efiexec_section s, t;
  grub_uint8_t *base = (grub_uint8_t *) efiexec_image.base;
  const grub_uint8_t *table = NULL;
  grub_uint64_t delta = efiexec_image.base - efiexec_image.preferred_base;
  grub_uint64_t done, prev_end, filled;
  struct efiexec_reloc_walk w;
  struct efiexec_reloc_block b;
  int have;
  grub_uint32_t rva, size;
  grub_uint16_t i, j, n = efiexec_image.section_count;

  if (n > EFIEXEC_FUSED_MAX_SECTIONS || !efiexec_reloc_table (&rva, &size)
      || (grub_uint64_t) rva + size > efiexec_image.image_size)
    return 0;

  /* Sections by address; each must end before the next begins.  */
  for (i = 0; i < n; i++)
    {
      efiexec_get_section (i, &s);
      for (j = i; j > 0; j--)
	{
	  efiexec_get_section (order[j - 1], &t);
	  if (t.va <= s.va)
	    break;
	  order[j] = order[j - 1];
	}
      order[j] = i;
      if ((grub_uint64_t) rva >= s.va
	  && (grub_uint64_t) rva + size <= (grub_uint64_t) s.va + s.raw_size)
	table = efiexec_image.source + s.raw + (rva - s.va);
    }
  if (!table)
    return 0;
  prev_end = 0;
  for (i = 0; i < n; i++)
    {
      efiexec_get_section (order[i], &s);
      if (s.va < prev_end)
	return 0;
      if (efiexec_section_end (&s) > s.va)
	prev_end = efiexec_section_end (&s);
    }
  if (!efiexec_table_is_clean (table, rva, size))
    return 0;

  /* A block's targets lie below its page + 0x1000 + 8; it is applied once
     everything below that is final.  The image is written upwards, and
     what no section covers (after the headers, between sections, at the
     end) is zeroed as it is passed.  */
  grub_memmove (base, efiexec_image.source, efiexec_image.header_size);
  filled = efiexec_image.header_size;
  efiexec_walk_init (&w, table, rva, size, 1);
  have = efiexec_next_block (&w, &b);
  for (i = 0; i < n; i++)
    {
      grub_uint64_t from, end;

      efiexec_get_section (order[i], &s);
      end = efiexec_section_end (&s);
      if (s.va > filled)
	grub_memset (base + filled, 0, s.va - filled);
      if (end > filled)
	filled = end;
      for (from = s.va; from < end; from = done)
	{
	  done = end - from > EFIEXEC_FUSED_CHUNK ? from + EFIEXEC_FUSED_CHUNK : end;
	  efiexec_copy_section_part (&s, from, done);
	  while (have > 0 && (grub_uint64_t) b.page + 0x1008 <= done)
	    {
	      if (efiexec_apply_block (&b, delta) != 0)
		return 0;
	      have = efiexec_next_block (&w, &b);
	    }
	}
    }
  grub_memset (base + filled, 0, efiexec_image.image_size - filled);
  while (have > 0)
    {
      if (efiexec_apply_block (&b, delta) != 0)
	return 0;
      have = efiexec_next_block (&w, &b);
    }

  grub_dprintf ("linux", "sections loaded\n");
  grub_dprintf ("linux", "image relocated\n");
  return 1;
}

static grub_efi_status_t
efiexec_place (grub_uint32_t entry_rva)
{
  grub_efi_status_t status;

  status = efiexec_allocate ();
  if (status != GRUB_EFI_SUCCESS)
    return status;

  status = efiexec_check_sections (entry_rva);
  if (status != GRUB_EFI_SUCCESS)
    return status;
  efiexec_image.entry = efiexec_image.base + entry_rva;

  if (efiexec_place_relocated ())
    return GRUB_EFI_SUCCESS;

  status = efiexec_copy_image ();
  if (status != GRUB_EFI_SUCCESS)
    return status;
  grub_dprintf ("linux", "sections loaded\n");
  return efiexec_relocate ();
}

static grub_efi_status_t __grub_efi_api
efiexec_load_image (grub_efi_boolean_t boot_policy __attribute__ ((unused)),
		    grub_efi_handle_t parent_image_handle __attribute__ ((unused)),
		    grub_efi_device_path_t *file_path,
		    void *source_buffer, grub_efi_uintn_t source_size,
		    grub_efi_handle_t *image_handle)
{
  grub_efi_device_path_t *path_copy;
  grub_uint32_t entry_rva;
  grub_efi_status_t status;

  /* A null buffer would also read as "no image loaded" afterwards, so it
     is refused before the image slot is taken.  */
  if (!source_buffer)
    {
      grub_error (GRUB_ERR_BAD_OS, "no image buffer given");
      return GRUB_EFI_INVALID_PARAMETER;
    }
  /* As with LoadImage: a load whose handle could not be told would leave
     the slot taken by an image nobody can start.  */
  if (!image_handle)
    {
      grub_error (GRUB_ERR_BAD_OS, "no image handle pointer given");
      return GRUB_EFI_INVALID_PARAMETER;
    }

  if (efiexec_image.source)
    {
      grub_error (GRUB_ERR_BAD_OS, "cannot load multiple images");
      return GRUB_EFI_LOAD_ERROR;
    }

  /* From here on the image slot stays taken, refused or not, until
     unload.  */
  grub_dl_ref (efiexec_image.module);
  path_copy = grub_efi_duplicate_device_path (file_path);
  efiexec_clear_image ();
  efiexec_image.source = source_buffer;
  efiexec_image.source_size = (grub_uint32_t) source_size;
  efiexec_image.file_path = path_copy;

  /* No copy of a path that was given: out of memory, which like running
     out of pages is told by the status alone.  */
  if (file_path && !path_copy)
    {
      grub_errno = GRUB_ERR_NONE;
      return GRUB_EFI_OUT_OF_RESOURCES;
    }

  status = efiexec_check_headers (efiexec_image.source,
				  efiexec_image.source_size, &entry_rva);
  if (status != GRUB_EFI_SUCCESS)
    return status;

  status = efiexec_place (entry_rva);
  if (status != GRUB_EFI_SUCCESS)
    return status;

  efiexec_image.ready = 1;
  *image_handle = grub_efi_image_handle;
  return GRUB_EFI_SUCCESS;
}


/* Start and Exit().  */

/* The replacement stays in the table until the image we started ends:
   Exit() for any other handle (a child the application started through
   the firmware, say) is the firmware's to answer.  A firmware Exit() that
   succeeds does not come back here, and the application's own Exit()
   later must still find us.  */
static grub_efi_status_t __grub_efi_api
efiexec_exit (grub_efi_handle_t image_handle, grub_efi_status_t exit_status,
	      grub_efi_uintn_t exit_data_size, grub_efi_char16_t *exit_data)
{
  grub_efi_boot_services_t *b = grub_efi_system_table->boot_services;

  if (!image_handle)
    return GRUB_EFI_INVALID_PARAMETER;

  if (image_handle != efiexec_image.image_handle)
    {
      grub_dprintf ("linux", "delegating Exit()\n");
      return efiexec_image.saved_exit (image_handle, exit_status,
				       exit_data_size, exit_data);
    }

  b->exit = efiexec_image.saved_exit;
  efiexec_image.exit_status = exit_status;
  if (exit_status != GRUB_EFI_SUCCESS)
    {
      grub_printf ("Application failed, r = %d\n",
		   (int) (exit_status & 0x7fffffff));
      if (exit_data_size && exit_data)
	{
	  grub_efi_uintn_t i;

	  grub_printf ("exit message: ");
	  for (i = 0; i < exit_data_size / 2 && exit_data[i]; i++)
	    grub_printf ("%C", exit_data[i]);
	  grub_printf ("\n");
	}
    }
  if (exit_data_size && exit_data)
    b->free_pool (exit_data);

  grub_longjmp (efiexec_image.exit_jump, 1);
}

/* The first media file-path node of PATH, or null.  */
static grub_efi_device_path_t *
efiexec_file_path_node (grub_efi_device_path_t *path)
{
  grub_efi_device_path_t *node;

  /* Types are compared as they stand: a node of type 0x84 is no media
     node.  The end, though, is where grub_efi_duplicate_device_path ended
     our copy, which is GRUB's own test of it; a walk past that node would
     read beyond the copy.  */
  for (node = path; node; node = GRUB_EFI_NEXT_DEVICE_PATH (node))
    {
      if (GRUB_EFI_END_ENTIRE_DEVICE_PATH (node)
	  || GRUB_EFI_DEVICE_PATH_LENGTH (node) < sizeof (*node))
	return NULL;
      if (node->type == GRUB_EFI_MEDIA_DEVICE_PATH_TYPE
	  && node->subtype == GRUB_EFI_FILE_PATH_DEVICE_PATH_SUBTYPE)
	return node;
    }
  return NULL;
}

static grub_efi_status_t
efiexec_run (void)
{
  grub_efi_loaded_image_t *loaded_image;
  grub_efi_boot_services_t *b = grub_efi_system_table->boot_services;
  grub_efi_status_t status;

  efiexec_image.image_handle = grub_efi_image_handle;
  loaded_image = grub_efi_get_loaded_image (efiexec_image.image_handle);
  if (loaded_image)
    {
      efiexec_saved_loaded_image.loaded_image = loaded_image;
      efiexec_saved_loaded_image.image_base = loaded_image->image_base;
      efiexec_saved_loaded_image.image_size = loaded_image->image_size;
      efiexec_saved_loaded_image.file_path = loaded_image->file_path;

      loaded_image->image_base = (void *) efiexec_image.base;
      loaded_image->image_size = efiexec_image.image_size;
      loaded_image->file_path
	= efiexec_file_path_node (efiexec_image.file_path);
    }
  else
    grub_dprintf ("linux", "Loaded image protocol missing\n");

  if (grub_setjmp (efiexec_image.exit_jump))
    {
      efiexec_image.image_handle = NULL;
      efiexec_unload_image (grub_efi_image_handle);
      return efiexec_image.exit_status;
    }

  efiexec_image.saved_exit = b->exit;
  b->exit = efiexec_exit;

  grub_dprintf ("linux", "Executing image loaded at 0x%lx\n"
		"Entry point 0x%lx\n"
		"Size 0x%08x\n",
		(unsigned long) efiexec_image.base,
		(unsigned long) efiexec_image.entry,
		efiexec_image.image_size);

  status = ((efiexec_entry_t) efiexec_image.entry) (efiexec_image.image_handle,
						    grub_efi_system_table);

  grub_dprintf ("linux", "Application returned\n");
  efiexec_exit (efiexec_image.image_handle, status, 0, NULL);

  /* efiexec_exit does not return for our own handle.  */
  return status;
}

static grub_efi_status_t __grub_efi_api
efiexec_start_image (grub_efi_handle_t image_handle __attribute__ ((unused)),
		     grub_efi_uintn_t *exit_data_size __attribute__ ((unused)),
		     grub_efi_char16_t **exit_data __attribute__ ((unused)))
{
  if (!efiexec_image.source)
    {
      grub_error (GRUB_ERR_BAD_OS, "image not loaded");
      return GRUB_EFI_LOAD_ERROR;
    }
  if (!efiexec_image.ready)
    {
      grub_error (GRUB_ERR_BAD_OS, "image failed to load, unload it first");
      return GRUB_EFI_LOAD_ERROR;
    }
  /* A second run would take over the jump buffer and the saved Exit() of
     the first, which is still on the stack below us; StartImage refuses
     an image already started the same way.  */
  if (efiexec_image.image_handle)
    {
      grub_error (GRUB_ERR_BAD_OS, "image is running");
      return GRUB_EFI_INVALID_PARAMETER;
    }
  return efiexec_run ();
}


/* Unload.  */

static grub_efi_status_t __grub_efi_api
efiexec_unload_image (grub_efi_handle_t image_handle __attribute__ ((unused)))
{
  if (!efiexec_image.source)
    {
      grub_error (GRUB_ERR_BAD_OS, "image not loaded");
      return GRUB_EFI_LOAD_ERROR;
    }
  /* The running image's pages hold the code that called us; start
     unloads it itself once it has exited.  */
  if (efiexec_image.image_handle)
    {
      grub_error (GRUB_ERR_BAD_OS, "image is running");
      return GRUB_EFI_UNSUPPORTED;
    }

  /* GRUB's loaded-image record must not keep pointing at the pages and
     the path copy about to be freed.  */
  if (efiexec_saved_loaded_image.loaded_image)
    {
      grub_efi_loaded_image_t *loaded_image
	= efiexec_saved_loaded_image.loaded_image;

      loaded_image->image_base = efiexec_saved_loaded_image.image_base;
      loaded_image->image_size = efiexec_saved_loaded_image.image_size;
      loaded_image->file_path = efiexec_saved_loaded_image.file_path;
      grub_memset (&efiexec_saved_loaded_image, 0,
		   sizeof (efiexec_saved_loaded_image));
    }

  if (efiexec_image.pages)
    grub_efi_free_pages (efiexec_image.pages, efiexec_image.page_count);
  if (efiexec_image.file_path)
    grub_free (efiexec_image.file_path);
  grub_dl_unref (efiexec_image.module);
  efiexec_clear_image ();
  return GRUB_EFI_SUCCESS;
}


/* Module init.  */

static const grub_efi_loader_t efiexec_loader =
{
  .load_image = efiexec_load_image,
  .start_image = efiexec_start_image,
  .unload_image = efiexec_unload_image,
};

GRUB_MOD_INIT (efiexec)
{
  grub_efi_register_loader (&efiexec_loader);
  efiexec_image.module = mod;
}

GRUB_MOD_FINI (efiexec)
{
  grub_efi_unregister_loader (&efiexec_loader);
}
