/* Mutated images through efiexec's load operation.  After every input:
   nothing outside base .. base + SizeOfImage was written (the rest of the
   allocation still holds the stand-in's fill, and guard pages catch writes
   beyond it), the caller's buffer is unchanged, and unload gives back every
   page, the path copy and the module reference.  */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <grub/err.h>
#include <sim/efi_sim.h>

#include "efiexec_view.h"

/* Enough for every seed; larger requests fail as out of memory.  */
#define FUZZ_PAGE_LIMIT 1024

static struct grub_dl module = { "efiexec", 0 };
static const grub_efi_loader_t *loader;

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
  if (status == GRUB_EFI_SUCCESS)
    {
      if (v.entry < v.base || v.entry >= v.base + v.image_size)
	FAIL ("entry 0x%lx outside the image", (unsigned long) v.entry);
      if (handle != grub_efi_image_handle)
	FAIL ("load succeeded without GRUB's image handle");
    }
  else if (status != GRUB_EFI_OUT_OF_RESOURCES && grub_errno != GRUB_ERR_BAD_OS)
    FAIL ("refusal 0x%llx without GRUB error 21", (unsigned long long) status);

  if (loader->unload_image (handle) != GRUB_EFI_SUCCESS)
    FAIL ("unload failed: %s", grub_errmsg);
  if (efi_sim_page_allocations () != 0 || efi_sim_bad_page_frees () != 0)
    FAIL ("pages not given back");
  if (efi_sim_heap_live () != 0)
    FAIL ("path copy not freed");
  if (module.ref_count != 0 || efi_sim_bad_unrefs () != 0)
    FAIL ("module reference count %d", module.ref_count);

  grub_errno = GRUB_ERR_NONE;
  grub_errmsg[0] = '\0';
  free (buf);
  return 0;
}
