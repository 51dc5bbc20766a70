/* Loading a 64 MiB image with a large relocation table (one DIR64 fixup
   every 64 bytes) through efiexec, against a plain memcpy of 64 MiB into
   memory that is already present, measured in the same run.  The stand-in
   hands out already-mapped pages, as firmware memory would be.  Both are
   timed in CPU time of this thread and the best of the rounds counts, so
   that other work on the machine cannot move the ratio.

   Then an image whose 65 535 sections of 16 MiB all start at one address:
   each byte of the image is written once whatever the sections overlap, so
   it loads in a few times the anchor's time, not in seconds.  */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

#include <grub/err.h>
#include <sim/efi_sim.h>

#include "efiexec_view.h"

#define MIB (1024u * 1024u)
#define IMAGE_SIZE (64u * MIB)
#define HEADER_SIZE 0x400u
#define DATA_VA 0x1000u
#define RELOC_SPACE (0x240000u)
#define DATA_SIZE (IMAGE_SIZE - DATA_VA - RELOC_SPACE)
#define RELOC_VA (DATA_VA + DATA_SIZE)
#define FIXUP_STRIDE 64u
#define PREFERRED_BASE 0x140000000ull
#define ROUNDS 15
#define TARGET 1.3

/* The three writers go through memcpy because the fields may sit at unaligned addresses. They
   store in host byte order, which matches the PE format on a little-endian machine. */
static void
put16 (uint8_t *p, uint16_t v)
{
  memcpy (p, &v, 2);
}

static void
put32 (uint8_t *p, uint32_t v)
{
  memcpy (p, &v, 4);
}

static void
put64 (uint8_t *p, uint64_t v)
{
  memcpy (p, &v, 8);
}

/* The DOS stub, PE signature and optional header fields both images share:
   an AMD64 PE32+ EFI application with 16 data directories.  Returns the
   offset of the optional header.  */
static uint32_t
put_headers (uint8_t *b, uint16_t sections, uint32_t entry, uint32_t image_size,
	     uint32_t header_size)
{
  /* The optional header follows the 4-byte signature and the 20-byte file header, so oh is 0x98. */
  const uint32_t pe = 0x80, oh = pe + 0x18;
  put16 (b, 0x5a4d);
  put32 (b + 0x3c, pe);
  memcpy (b + pe, "PE\0\0", 4);
  put16 (b + pe + 4, 0x8664);
  put16 (b + pe + 6, sections);
  put16 (b + oh, 0x20b);
  put32 (b + oh + 0x10, entry);
  put64 (b + oh + 0x18, PREFERRED_BASE);
  put32 (b + oh + 0x20, 0x1000);
  put32 (b + oh + 0x38, image_size);
  put32 (b + oh + 0x3c, header_size);
  put16 (b + oh + 0x44, 10);
  put32 (b + oh + 0x6c, 16);
  return oh;
}

/* Lays the file out as headers, data, then relocations. The caller frees the buffer; on NULL the
   three outputs are not set. */
static uint8_t *
build_image (size_t *size, uint32_t *reloc_size, uint32_t *fixups)
{
  size_t file = HEADER_SIZE + DATA_SIZE + RELOC_SPACE;
  /* Room for the anchor's full 64 MiB read as well.  */
  uint8_t *b = calloc (1, IMAGE_SIZE > file ? IMAGE_SIZE : file);
  if (!b)
    return NULL;
  const uint32_t oh = put_headers (b, 2, DATA_VA, IMAGE_SIZE, HEADER_SIZE);
  /* The section table comes after 0x70 bytes of fixed fields and 16 directories of 8 bytes: 0x188
     here, so two 40-byte entries end well below HEADER_SIZE. */
  const uint32_t table = oh + 0x70 + 16 * 8;

  /* Data: pointers into the image at every fixup, noise between them.  */
  uint8_t *data = b + HEADER_SIZE;
  /* Each pointer holds the address it would have at the preferred base. At offset 64 that is
     0x140001040, which main later expects to find moved to the actual base. */
  for (uint32_t off = 0; off < DATA_SIZE; off += 8)
    put64 (data + off, off % FIXUP_STRIDE == 0
	   ? PREFERRED_BASE + DATA_VA + off : 0x9e3779b97f4a7c15ull * off);

  /* One block per page of data.  */
  uint8_t *r = b + HEADER_SIZE + DATA_SIZE;
  uint32_t pos = 0, count = 0;
  for (uint32_t page = 0; page < DATA_SIZE; page += 0x1000)
    {
      uint32_t entries = 0x1000 / FIXUP_STRIDE;
      put32 (r + pos, DATA_VA + page);
      put32 (r + pos + 4, 8 + 2 * entries);
      /* The top four bits give the type, 10 for DIR64, and the low twelve the offset in the page.
         The largest offset is 63 * 64 = 0xfc0, so it never runs into the type. */
      for (uint32_t i = 0; i < entries; i++)
	put16 (r + pos + 8 + 2 * i, (uint16_t) (0xa000 | (i * FIXUP_STRIDE)));
      pos += 8 + 2 * entries;
      count += entries;
    }
  if (pos > RELOC_SPACE)
    abort ();

  const uint32_t dirs = oh + 0x70;
  /* Directory 5 is the base relocation table. Its size is the bytes really used, so the zero
     padding after the last block is not taken for more blocks. */
  put32 (b + dirs + 5 * 8, RELOC_VA);
  put32 (b + dirs + 5 * 8 + 4, pos);

  uint8_t *s = b + table;
  memcpy (s, ".data", 5);
  put32 (s + 0x08, DATA_SIZE);
  put32 (s + 0x0c, DATA_VA);
  put32 (s + 0x10, DATA_SIZE);
  put32 (s + 0x14, HEADER_SIZE);
  s += 40;
  memcpy (s, ".reloc", 6);
  put32 (s + 0x08, RELOC_SPACE);
  put32 (s + 0x0c, RELOC_VA);
  put32 (s + 0x10, RELOC_SPACE);
  put32 (s + 0x14, HEADER_SIZE + DATA_SIZE);

  *size = file;
  *reloc_size = pos;
  *fixups = count;
  return b;
}

#define STACKED_SECTIONS 0xffffu
/* The table starts at 0x188 and takes 65 535 * 40 bytes, ending at 0x280160. This is the next
   value that clears it and is still a multiple of the 0x1000 section alignment. */
#define STACKED_HEADERS 0x281000u /* the section table ends below */
#define STACKED_SECTION_SIZE (16u * MIB)
#define STACKED_TARGET_MS 1000.0

/* Gives each section two bytes of file data and 16 MiB of memory, all at the same address. Filling
   every section in turn would touch almost 1 TiB. The caller frees the buffer. */
static uint8_t *
build_stacked_image (size_t *size)
{
  size_t file = STACKED_HEADERS + 2 * STACKED_SECTIONS;
  uint8_t *b = calloc (1, file);
  if (!b)
    return NULL;
  const uint32_t oh = put_headers (b, STACKED_SECTIONS, STACKED_HEADERS,
				   STACKED_HEADERS + STACKED_SECTION_SIZE,
				   STACKED_HEADERS);
  const uint32_t table = oh + 0x70 + 16 * 8;
  put16 (b + oh - 0x18 + 0x14, 0x70 + 16 * 8); /* SizeOfOptionalHeader */
  put16 (b + oh - 0x18 + 0x16, 0x22);	       /* executable, large address aware */
  /* Raw data offsets advance by two bytes per section, so the alignment has to be as small as
     that. */
  put32 (b + oh + 0x24, 2);		       /* FileAlignment */
  for (uint32_t i = 0; i < STACKED_SECTIONS; i++)
    {
      uint8_t *sh = b + table + 40 * i;
      sh[0] = '.';
      put32 (sh + 0x08, STACKED_SECTION_SIZE);
      put32 (sh + 0x0c, STACKED_HEADERS);
      put32 (sh + 0x10, 2);
      put32 (sh + 0x14, STACKED_HEADERS + 2 * i);
      /* The data of each section is its own index, so the word left in memory tells which section
         won. */
      put16 (b + STACKED_HEADERS + 2 * i, (uint16_t) i);
    }
  *size = file;
  return b;
}

static double
now (void)
{
  struct timespec ts;
  clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static int
cmp_double (const void *a, const void *b)
{
  double x = *(const double *) a, y = *(const double *) b;
  return x < y ? -1 : x > y;
}

int
main (void)
{
  size_t size;
  uint32_t reloc_size, fixups;
  uint8_t *image = build_image (&size, &reloc_size, &fixups);
  if (!image)
    {
      fprintf (stderr, "efiexec bench: out of memory\n");
      return 1;
    }

  efi_sim_reset ();
  efi_sim_set_page_fill (0);
  efi_sim_set_page_recycle (1);
  static struct grub_dl module = { "efiexec", 0 };
  grub_efiexec_init (&module);
  const grub_efi_loader_t *loader = efi_sim_registered_loader ();

  uint8_t *dest = mmap (NULL, IMAGE_SIZE, PROT_READ | PROT_WRITE,
			MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (dest == MAP_FAILED)
    {
      fprintf (stderr, "efiexec bench: cannot map the memcpy destination\n");
      return 1;
    }

  double load[ROUNDS], copy[ROUNDS];
  for (int round = -1; round < ROUNDS; round++)
    {
      grub_efi_handle_t handle;
      double t0 = now ();
      grub_efi_status_t status = loader->load_image (0, grub_efi_image_handle,
						     NULL, image, size,
						     &handle);
      double t1 = now ();
      if (status != GRUB_EFI_SUCCESS)
	{
	  fprintf (stderr, "efiexec bench: load failed: 0x%llx %s\n",
		   (unsigned long long) status, grub_errmsg);
	  return 1;
	}
      struct efiexec_view v;
      efiexec_view_get (&v);
      uint64_t word;
      memcpy (&word, (const void *) (v.base + DATA_VA + FIXUP_STRIDE), 8);
      if (word != v.base + DATA_VA + FIXUP_STRIDE)
	{
	  fprintf (stderr, "efiexec bench: image not relocated\n");
	  return 1;
	}
      loader->unload_image (handle);

      double t2 = now ();
      memcpy (dest, image, IMAGE_SIZE);
      double t3 = now ();
      __asm__ volatile ("" : : "r" (dest) : "memory");
      if (round >= 0)
	{
	  load[round] = t1 - t0;
	  copy[round] = t3 - t2;
	}
    }
  qsort (load, ROUNDS, sizeof load[0], cmp_double);
  qsort (copy, ROUNDS, sizeof copy[0], cmp_double);
  double lm = load[ROUNDS / 2], cm = copy[ROUNDS / 2];

  printf ("image: %u MiB, relocation table %u bytes, %u DIR64 fixups\n",
	  IMAGE_SIZE / MIB, reloc_size, fixups);
  printf ("CPU time of %d rounds each\n", ROUNDS);
  printf ("memcpy 64 MiB (anchor): best %.2f ms, median %.2f ms\n",
	  copy[0] * 1e3, cm * 1e3);
  printf ("efiexec load:           best %.2f ms, median %.2f ms\n",
	  load[0] * 1e3, lm * 1e3);
  printf ("ratio load/memcpy: %.2f (best), %.2f (median); target <= %.2f "
	  "(best)\n", load[0] / copy[0], lm / cm, TARGET);

  size_t stacked_size;
  uint8_t *stacked = build_stacked_image (&stacked_size);
  if (!stacked)
    {
      fprintf (stderr, "efiexec bench: out of memory\n");
      return 1;
    }
  double stack[ROUNDS];
  for (int round = -1; round < ROUNDS; round++)
    {
      grub_efi_handle_t handle;
      double t0 = now ();
      grub_efi_status_t status = loader->load_image (0, grub_efi_image_handle,
						     NULL, stacked,
						     stacked_size, &handle);
      double t1 = now ();
      struct efiexec_view v;
      efiexec_view_get (&v);
      if (status != GRUB_EFI_SUCCESS
	  || *(const uint16_t *) (v.base + STACKED_HEADERS)
	  != STACKED_SECTIONS - 1)
	{
	  fprintf (stderr, "efiexec bench: stacked sections: 0x%llx %s\n",
		   (unsigned long long) status, grub_errmsg);
	  return 1;
	}
      loader->unload_image (handle);
      if (round >= 0)
	stack[round] = t1 - t0;
    }
  qsort (stack, ROUNDS, sizeof stack[0], cmp_double);
  double sm = stack[ROUNDS / 2];
  printf ("%u sections of %u MiB at one address: best %.2f ms, median %.2f ms;"
	  " ratio to the anchor %.2f (best); target < %.0f ms (best)\n",
	  STACKED_SECTIONS, STACKED_SECTION_SIZE / MIB, stack[0] * 1e3, sm * 1e3,
	  stack[0] / copy[0], STACKED_TARGET_MS);

  grub_efiexec_fini ();
  munmap (dest, IMAGE_SIZE);
  free (image);
  free (stacked);
  return load[0] / copy[0] <= TARGET && stack[0] * 1e3 < STACKED_TARGET_MS ? 0 : 1;
}
