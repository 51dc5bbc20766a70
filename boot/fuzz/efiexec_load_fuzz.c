/* Mutated images through efiexec's load operation.  After every input:
   nothing outside base .. base + SizeOfImage was written (the rest of the
   allocation still holds the stand-in's fill, and guard pages catch writes
   beyond it), a loaded image is byte for byte what the plain rules build
   (zeros wherever no header or section lies), the caller's buffer is
   unchanged, and unload gives back every page, the path copy and the
   module reference.  Then the input's last bytes drive the life cycle of
   a small application that calls back into the loader (see
   drive_lifecycle).  */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <grub/err.h>
#include <sim/efi_sim.h>

#include "efiexec_view.h"
#include "reference_reloc_types.h"

/* Enough for every seed; larger requests fail as out of memory.  */
#define FUZZ_PAGE_LIMIT 1024

static struct grub_dl module = { "efiexec", 0 };
static const grub_efi_loader_t *loader;
/* GRUB's loaded-image record as the stand-in starts with it.  */
static grub_efi_loaded_image_t record_at_start;
static void build_app_image (void);

static const uint8_t path[] = {
  4, 4, 12, 0, 'a', 0, '.', 0, 'e', 0, 0, 0,
  0x7f, 0xff, 4, 0
};

#define FAIL(...)				\
  do						\
    {						\
      fprintf (stderr, "efiexec fuzz: " __VA_ARGS__);	\
      fputc ('\n', stderr);			\
      abort ();					\
    }						\
  while (0)

int LLVMFuzzerInitialize (int *argc, char ***argv);
int LLVMFuzzerTestOneInput (const uint8_t *data, size_t size);

int
LLVMFuzzerInitialize (int *argc, char ***argv)
{
  (void) argc;
  (void) argv;
  efi_sim_reset ();
  efi_sim_set_page_limit (FUZZ_PAGE_LIMIT);
  grub_efiexec_init (&module);
  loader = efi_sim_registered_loader ();
  if (!loader)
    FAIL ("the loader did not register");
  record_at_start = *efi_sim_grub_loaded_image ();
  build_app_image ();
  return 0;
}

static void
check_image_area (const struct efiexec_view *v)
{
  if (!v->pages)
    return;
  const uint8_t *p = (const uint8_t *) v->pages;
  size_t total = (size_t) v->page_count * EFI_SIM_PAGE_SIZE;
  if (v->base < v->pages)
    FAIL ("base 0x%lx below the allocation 0x%lx", (unsigned long) v->base,
	  (unsigned long) v->pages);
  size_t lo = v->base - v->pages;
  size_t hi = lo + v->image_size;
  if (hi > total)
    FAIL ("image of 0x%x bytes at offset 0x%zx passes %u pages",
	  v->image_size, lo, v->page_count);
  for (size_t i = 0; i < lo; i++)
    if (p[i] != EFI_SIM_PAGE_FILL)
      FAIL ("written below the image at offset 0x%zx", i);
  for (size_t i = hi; i < total; i++)
    if (p[i] != EFI_SIM_PAGE_FILL)
      FAIL ("written above the image at offset 0x%zx", i);
}

static uint32_t
le32 (const uint8_t *p)
{
  return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t) p[3] << 24;
}

static uint16_t
le16 (const uint8_t *p)
{
  return (uint16_t) (p[0] | p[1] << 8);
}

/* The plain rules, read from the buffer alone: the headers, the section
   table and where each part lies.  */
struct reference
{
  uint16_t section_count;
  const uint8_t *sections;
  const uint8_t *dirs;
  uint32_t dir_count;
  uint64_t preferred_base;
  uint32_t image_size, header_size, entry;
};

/* 1 when the headers and sections pass every check (those named for load
   and the bounds that keep writes inside the image), so that placing the
   image cannot fail but for pages and relocations.  */
static int
reference_checks (const uint8_t *buf, size_t size, struct reference *r)
{
  if (size < 64 || le16 (buf) != 0x5a4d)
    return 0;
  uint64_t lfanew = le32 (buf + 0x3c);
  if (size < lfanew + 0x108 || memcmp (buf + lfanew, "PE\0\0", 4) != 0
      || le16 (buf + lfanew + 4) != 0x8664)
    return 0;
  const uint8_t *oh = buf + lfanew + 0x18;
  uint16_t magic = le16 (oh);
  if ((magic != 0x10b && magic != 0x20b) || le16 (oh + 0x44) != 10)
    return 0;
  int pe32 = magic == 0x10b;
  uint32_t alignment = le32 (oh + 0x20);
  r->preferred_base = pe32 ? le32 (oh + 0x1c)
    : le32 (oh + 0x18) | (uint64_t) le32 (oh + 0x1c) << 32;
  r->image_size = le32 (oh + 0x38);
  r->header_size = le32 (oh + 0x3c);
  r->entry = le32 (oh + 0x10);
  r->dir_count = le32 (oh + (pe32 ? 0x5c : 0x6c));
  r->dirs = oh + (pe32 ? 0x60 : 0x70);
  r->section_count = le16 (buf + lfanew + 6);
  uint64_t table = lfanew + 0x18 + (pe32 ? 0x60 : 0x70) + 8 * (uint64_t) r->dir_count;
  if (r->header_size > size || table + 40 * (uint64_t) r->section_count > size)
    return 0;
  r->sections = buf + table;
  if ((alignment & (alignment - 1)) != 0 || r->header_size > r->image_size
      || r->entry >= r->image_size)
    return 0;
  for (uint32_t i = 0; i < r->section_count; i++)
    {
      const uint8_t *sh = r->sections + 40 * i;
      uint64_t vsize = le32 (sh + 8), va = le32 (sh + 12);
      uint64_t raw_size = le32 (sh + 16), raw = le32 (sh + 20);
      if (va < r->header_size || (raw_size && raw < r->header_size)
	  || raw + raw_size > size || va + vsize > r->image_size
	  || va + raw_size > r->image_size)
	return 0;
    }
  return 1;
}

static const struct reference_reloc_type *
reference_type (int type)
{
  for (size_t i = 0; i < sizeof reference_reloc_types / sizeof reference_reloc_types[0]; i++)
    if (reference_reloc_types[i].type == type)
      return &reference_reloc_types[i];
  return NULL;
}

/* The image placed at BASE as the plain rules build it: zeros, the
   headers, each section in table order (zeros, then raw data), then the
   fixups read from the table as it stands in the image.  Returns 0 where
   the relocations must be refused.  */
static int
reference_image (const uint8_t *buf, const struct reference *r, uint64_t base,
		 uint8_t *out)
{
  uint64_t delta = base - r->preferred_base;

  memset (out, 0, r->image_size);
  memcpy (out, buf, r->header_size);
  for (uint32_t i = 0; i < r->section_count; i++)
    {
      const uint8_t *sh = r->sections + 40 * i;
      uint32_t vsize = le32 (sh + 8), va = le32 (sh + 12);
      uint32_t raw_size = le32 (sh + 16), raw = le32 (sh + 20);
      memset (out + va, 0, vsize);
      memcpy (out + va, buf + raw, raw_size);
    }
  if (r->dir_count <= 5 || le32 (r->dirs + 44) == 0)
    return 1;
  uint64_t rva = le32 (r->dirs + 40), end = rva + le32 (r->dirs + 44);
  if (end > r->image_size)
    return 0;
  while (rva < end)
    {
      if (end - rva < 8)
	return 0;
      uint32_t page = le32 (out + rva), block = le32 (out + rva + 4);
      if (block < 8 || block > end - rva)
	return 0;
      for (uint64_t e = rva + 8; e + 2 <= rva + block; e += 2)
	{
	  uint16_t value = le16 (out + e);
	  uint64_t t = (uint64_t) page + (value & 0xfff);
	  const struct reference_reloc_type *type = reference_type (value >> 12);
	  if (!type)
	    return 0;
	  if (type->width == 0)
	    continue;
	  if (t + type->width > r->image_size)
	    return 0;
	  uint64_t add = delta >> type->shift, x = 0;
	  memcpy (&x, out + t, type->width);
	  x += add;
	  memcpy (out + t, &x, type->width);
	}
      rva += block;
    }
  return 1;
}

/* The life cycle: load, start and unload in the order the script's bytes
   choose, and while the application runs, calls back into the loader and
   Exit() calls, also as the script chooses.  The application is a stub
   whose entry point jumps to app_main.  */

#define SCRIPT_MAX 24

static uint8_t app_image[0x400];
static const uint8_t *script;
static size_t script_left;
static int
script_next (uint8_t *op)
{
  if (!script_left)
    return 0;
  *op = *script++;
  script_left--;
  return 1;
}

static void
put32 (uint8_t *p, uint32_t v)
{
  for (int i = 0; i < 4; i++)
    p[i] = (uint8_t) (v >> (8 * i));
}

static grub_efi_status_t __grub_efi_api app_main (grub_efi_handle_t,
						   grub_efi_system_table_t *);

static void
build_app_image (void)
{
  uint8_t *pe = app_image + 0x40, *oh = pe + 0x18, *sh = oh + 0x70;
  uint8_t *code = app_image + 0x200;
  uint64_t target = (uint64_t) (uintptr_t) app_main;

  app_image[0] = 'M';
  app_image[1] = 'Z';
  put32 (app_image + 0x3c, 0x40);
  memcpy (pe, "PE\0\0", 4);
  pe[4] = 0x64, pe[5] = 0x86;	/* AMD64 */
  pe[6] = 1;			/* one section */
  oh[0] = 0x0b, oh[1] = 0x02;	/* PE32+ */
  put32 (oh + 0x10, 0x1000);	/* entry */
  put32 (oh + 0x1c, 0x1);	/* ImageBase 0x100000000 */
  put32 (oh + 0x20, 0x1000);
  put32 (oh + 0x38, 0x2000);
  put32 (oh + 0x3c, 0x200);
  oh[0x44] = 10;
  put32 (sh + 0x08, 0x1000);
  put32 (sh + 0x0c, 0x1000);
  put32 (sh + 0x10, 0x200);
  put32 (sh + 0x14, 0x200);
  /* movabs rax, app_main; jmp rax */
  code[0] = 0x48, code[1] = 0xb8;
  for (int i = 0; i < 8; i++)
    code[2 + i] = (uint8_t) (target >> (8 * i));
  code[10] = 0xff, code[11] = 0xe0;
}

static grub_efi_status_t __grub_efi_api
app_main (grub_efi_handle_t handle, grub_efi_system_table_t *table)
{
  grub_efi_boot_services_t *b = table->boot_services;
  grub_efi_handle_t h = NULL;
  grub_efi_status_t r;
  uint8_t op;

  if (handle != grub_efi_image_handle)
    FAIL ("the application runs under another handle");
  while (script_next (&op))
    switch (op % 8)
      {
      case 0:
	if (loader->start_image (handle, NULL, NULL)
	    != GRUB_EFI_INVALID_PARAMETER)
	  FAIL ("a start while running was not refused");
	break;
      case 1:
	if (loader->unload_image (handle) != GRUB_EFI_UNSUPPORTED)
	  FAIL ("an unload while running was not refused");
	break;
      case 2:
	if (loader->load_image (0, handle, NULL, app_image, sizeof app_image,
				&h) != GRUB_EFI_LOAD_ERROR)
	  FAIL ("a second load while running was not refused");
	break;
      case 3:
	b->exit ((grub_efi_handle_t) 0x5eed, 0x77, 0, NULL);
	if (b->exit == efi_sim_firmware_exit)
	  FAIL ("Exit() for another handle took the replacement away");
	break;
      case 4:
	r = b->exit (NULL, GRUB_EFI_LOAD_ERROR, 0, NULL);
	if (r != GRUB_EFI_INVALID_PARAMETER || b->exit == efi_sim_firmware_exit)
	  FAIL ("Exit() with a null handle was not refused, or took the "
		"replacement away");
	break;
      case 5:
	/* Does not return: the replacement stands until our own Exit().  */
	b->exit (handle, op >> 3, 0, NULL);
	FAIL ("Exit() for our handle returned");
	break;
      default:
	return op >> 3;
      }
  return GRUB_EFI_SUCCESS;
}

static void
check_empty (const char *after)
{
  struct efiexec_view v;
  grub_efi_loaded_image_t *li = efi_sim_grub_loaded_image ();

  efiexec_view_get (&v);
  if (v.source || v.image_handle)
    FAIL ("image still loaded after %s", after);
  if (grub_efi_system_table->boot_services->exit != efi_sim_firmware_exit)
    FAIL ("Exit() not put back after %s", after);
  if (li->image_base != record_at_start.image_base
      || li->image_size != record_at_start.image_size
      || li->file_path != record_at_start.file_path)
    FAIL ("GRUB's loaded-image record not put back after %s", after);
  if (efi_sim_page_allocations () != 0 || efi_sim_bad_page_frees () != 0
      || efi_sim_heap_live () != 0 || module.ref_count != 0
      || efi_sim_bad_unrefs () != 0)
    FAIL ("resources not given back after %s", after);
}

static void
drive_lifecycle (const uint8_t *data, size_t size)
{
  grub_efi_handle_t h = NULL;
  size_t n = size < SCRIPT_MAX ? size : SCRIPT_MAX;
  int loaded = 0;
  uint8_t op;

  script = data + size - n;
  script_left = n;
  while (script_next (&op))
    switch (op % 4)
      {
      case 0:
	if (loader->load_image (0, grub_efi_image_handle,
				(grub_efi_device_path_t *) path, app_image,
				sizeof app_image, &h)
	    != (loaded ? GRUB_EFI_LOAD_ERROR : GRUB_EFI_SUCCESS))
	  FAIL ("load of the application, loaded %d", loaded);
	loaded = 1;
	break;
      case 1:
	if (!loaded)
	  {
	    if (loader->start_image (h, NULL, NULL) != GRUB_EFI_LOAD_ERROR)
	      FAIL ("start without an image");
	    break;
	  }
	loader->start_image (h, NULL, NULL);
	loaded = 0;
	check_empty ("a run");
	break;
      default:
	if (loader->unload_image (h)
	    != (loaded ? GRUB_EFI_SUCCESS : GRUB_EFI_LOAD_ERROR))
	  FAIL ("unload, loaded %d", loaded);
	loaded = 0;
	check_empty ("unload");
	break;
      }
  if (loaded && loader->unload_image (h) != GRUB_EFI_SUCCESS)
    FAIL ("unload at the end");
  check_empty ("the life cycle");
}

int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  uint8_t *buf = malloc (size ? size : 1);
  if (!buf)
    return 0;
  memcpy (buf, data, size);

  grub_efi_handle_t handle = NULL;
  grub_efi_status_t status
    = loader->load_image (0, grub_efi_image_handle,
			  (grub_efi_device_path_t *) path, buf, size, &handle);

  struct efiexec_view v;
  efiexec_view_get (&v);
  if (v.source != buf)
    FAIL ("the image slot does not hold the buffer after load");
  check_image_area (&v);
  if (memcmp (buf, data, size) != 0)
    FAIL ("the caller's buffer was written");

  /* Both ways: what loads is what the plain rules build, and what they
     accept loads (unless the pages ran out).  Whether the relocations
     pass can depend on the base (a fixup may change the table), so they
     are judged at the module's base once it has one.  */
  struct reference ref;
  int accepts = reference_checks (buf, size, &ref);
  if (status == GRUB_EFI_SUCCESS && !accepts)
    FAIL ("loaded an image whose headers or sections the plain rules refuse");
  if (status != GRUB_EFI_SUCCESS && status != GRUB_EFI_OUT_OF_RESOURCES
      && accepts && !v.pages)
    FAIL ("refused (0x%llx, %s) an image whose headers and sections the "
	  "plain rules accept", (unsigned long long) status, grub_errmsg);
  if (accepts && v.pages && status != GRUB_EFI_OUT_OF_RESOURCES)
    {
      uint8_t *expected = malloc (ref.image_size);
      if (expected)
	{
	  int placed = reference_image (buf, &ref, v.base, expected);
	  if (status == GRUB_EFI_SUCCESS && !placed)
	    FAIL ("loaded an image whose relocations the plain rules refuse");
	  if (status != GRUB_EFI_SUCCESS && placed)
	    FAIL ("refused (0x%llx, %s) an image the plain rules accept",
		  (unsigned long long) status, grub_errmsg);
	  if (status == GRUB_EFI_SUCCESS
	      && memcmp (expected, (const void *) v.base, ref.image_size) != 0)
	    FAIL ("loaded image differs from the plain rules' result");
	  free (expected);
	}
    }

  if (status == GRUB_EFI_SUCCESS)
    {
      if (v.entry < v.base || v.entry >= v.base + v.image_size)
	FAIL ("entry 0x%lx outside the image", (unsigned long) v.entry);
      if (handle != grub_efi_image_handle)
	FAIL ("load succeeded without GRUB's image handle");
    }
  else if (status == GRUB_EFI_OUT_OF_RESOURCES)
    {
      if (grub_errno != GRUB_ERR_NONE)
	FAIL ("out of pages with GRUB error %d", grub_errno);
    }
  else if (grub_errno != GRUB_ERR_BAD_OS)
    FAIL ("refusal 0x%llx without GRUB error 21", (unsigned long long) status);

  if (loader->unload_image (handle) != GRUB_EFI_SUCCESS)
    FAIL ("unload failed: %s", grub_errmsg);
  if (efi_sim_page_allocations () != 0 || efi_sim_bad_page_frees () != 0)
    FAIL ("pages not given back");
  if (efi_sim_heap_live () != 0)
    FAIL ("path copy not freed");
  if (module.ref_count != 0 || efi_sim_bad_unrefs () != 0)
    FAIL ("module reference count %d", module.ref_count);

  drive_lifecycle (data, size);

  /* The stand-in records every debug and console line; forget them, so
     that a run of millions of inputs stays within its memory limit.  */
  efi_sim_debug_clear ();
  efi_sim_console_clear ();
  grub_errno = GRUB_ERR_NONE;
  grub_errmsg[0] = '\0';
  free (buf);
  return 0;
}
