/* The efiexec host: a UEFI application that plays GRUB inside real
   firmware.  It loads each image named in \efiexec\list.txt on its own
   drive through efiexec's loader record, prints what efiexec-run prints
   for it (and the SHA-256 of the loaded image), starts it when asked,
   unloads it, checks that the firmware got back every page and its Exit()
   entry and that the host's loaded-image record is as before, and at the
   end shuts the machine down.

   A line of the list is "load NAME", "start NAME" or "bench NAME" (load
   it repeatedly against a copy of the same bytes laid out the same way), or
   "debug" (efiexec's debug lines on the console from then on).  NAME is a
   file in \efiexec.  The host's output is framed by "efiexec-host: ready"
   and "efiexec-host: done", and each image's lines end with "end".

   Every line the host writes starts with the run's token, read from
   \efiexec\token.txt, and a space, so that the runner can tell the host's
   lines from what an application writes to the firmware's console or the
   serial port itself.  */
#include <grub/efi/efi.h>
#include <grub/err.h>
#include <grub/misc.h>
#include <sim/efi_sim.h>

#include "efiexec_view.h"
#include "platform.h"
#include "sha256.h"
#include "uefi.h"

#define LIST_LIMIT (64 * 1024)
#define NAME_LIMIT 128
#define FOLDER "\\efiexec\\"
#define PATH_CHARS (NAME_LIMIT + 16)
#define IMAGE_LIMIT (512ULL * 1024 * 1024)
#define MAP_PAGES 32
#define COUNTS_LIMIT 64
#define BENCH_ROUNDS 7

static grub_efi_boot_services_t *bs;
static struct host_file *root;
static const grub_efi_loader_t *loader;
static grub_efi_memory_descriptor_t *memory_map;

static void
ascii_to_ucs2 (grub_efi_char16_t *out, const char *prefix, const char *name)
{
  while (*prefix)
    *out++ = (grub_uint8_t) *prefix++;
  while (*name)
    *out++ = (grub_uint8_t) *name++;
  *out = 0;
}

/* A file of the drive's \efiexec folder in fresh pages; null with the
   reason printed.  */
static grub_uint8_t *
read_file (const char *name, grub_uint64_t limit, grub_uint64_t *size,
	   grub_efi_uintn_t *pages)
{
  grub_efi_char16_t path[PATH_CHARS];
  struct host_file *f;
  grub_efi_physical_address_t address = 0;
  grub_efi_status_t status;
  grub_uint64_t done = 0;

  ascii_to_ucs2 (path, FOLDER, name);
  status = root->open (root, &f, path, HOST_FILE_MODE_READ, 0);
  if (status != GRUB_EFI_SUCCESS)
    {
      grub_printf ("file-error=cannot open %s (0x%016llx)\n", name,
		   (unsigned long long) status);
      return NULL;
    }
  if (f->set_position (f, ~0ULL) != GRUB_EFI_SUCCESS
      || f->get_position (f, size) != GRUB_EFI_SUCCESS
      || f->set_position (f, 0) != GRUB_EFI_SUCCESS || *size > limit)
    {
      grub_printf ("file-error=%s has no size or is larger than %llu bytes\n",
		   name, (unsigned long long) limit);
      f->close (f);
      return NULL;
    }
  *pages = (*size + 4095) / 4096 + 1;
  if (bs->allocate_pages (GRUB_EFI_ALLOCATE_ANY_PAGES, GRUB_EFI_LOADER_DATA,
			  *pages, &address) != GRUB_EFI_SUCCESS)
    {
      grub_printf ("file-error=no memory for %s\n", name);
      f->close (f);
      return NULL;
    }
  grub_uint8_t *buf = (grub_uint8_t *) (grub_addr_t) address;
  while (done < *size)
    {
      grub_efi_uintn_t n = *size - done;
      status = f->read (f, &n, buf + done);
      if (status != GRUB_EFI_SUCCESS || n == 0)
	{
	  grub_printf ("file-error=cannot read %s (0x%016llx)\n", name,
		       (unsigned long long) status);
	  bs->free_pages (address, *pages);
	  f->close (f);
	  return NULL;
	}
      done += n;
    }
  f->close (f);
  return buf;
}

/* Pages of each memory type in the firmware's map.  */
struct page_counts
{
  grub_uint32_t n;
  struct
  {
    grub_uint32_t type;
    grub_uint64_t pages;
  } e[COUNTS_LIMIT];
};

static int
count_pages (struct page_counts *c)
{
  grub_efi_uintn_t size = MAP_PAGES * 4096, key, desc_size;
  grub_efi_uint32_t version;

  c->n = 0;
  if (bs->get_memory_map (&size, memory_map, &key, &desc_size, &version)
      != GRUB_EFI_SUCCESS || desc_size < sizeof (grub_efi_memory_descriptor_t))
    return -1;
  for (grub_efi_uintn_t at = 0; at + desc_size <= size; at += desc_size)
    {
      grub_efi_memory_descriptor_t *d
	= (grub_efi_memory_descriptor_t *) ((grub_uint8_t *) memory_map + at);
      grub_uint32_t i;
      for (i = 0; i < c->n && c->e[i].type != d->type; i++)
	;
      if (i == c->n)
	{
	  if (c->n == COUNTS_LIMIT)
	    return -1;
	  c->e[c->n].type = d->type;
	  c->e[c->n++].pages = 0;
	}
      c->e[i].pages += d->num_pages;
    }
  return 0;
}

static const char *const type_names[] = {
  "Reserved", "LoaderCode", "LoaderData", "BootServicesCode",
  "BootServicesData", "RuntimeServicesCode", "RuntimeServicesData",
  "Conventional", "Unusable", "ACPIReclaim", "ACPINVS", "MMIO",
  "MMIOPortSpace", "PalCode", "Persistent"
};

static grub_uint64_t
pages_of (const struct page_counts *c, grub_uint32_t type)
{
  for (grub_uint32_t i = 0; i < c->n; i++)
    if (c->e[i].type == type)
      return c->e[i].pages;
  return 0;
}

/* What the host holds before a load and must find again after unload.  */
struct held
{
  struct page_counts pages;
  void *exit;
  grub_efi_loaded_image_t *loaded_image;
  void *image_base;
  grub_efi_uint64_t image_size;
  grub_efi_device_path_t *file_path;
};

static void
hold (struct held *h)
{
  if (count_pages (&h->pages) != 0)
    h->pages.n = ~0U;
  h->exit = (void *) bs->exit;
  h->loaded_image = grub_efi_get_loaded_image (grub_efi_image_handle);
  if (h->loaded_image)
    {
      h->image_base = h->loaded_image->image_base;
      h->image_size = h->loaded_image->image_size;
      h->file_path = h->loaded_image->file_path;
    }
}

static void
print_balance (const struct held *before)
{
  struct held after;
  int differs = 0;

  hold (&after);
  grub_printf ("balance=");
  if (before->pages.n == ~0U || after.pages.n == ~0U)
    {
      grub_printf ("no memory map");
      differs = 1;
    }
  else
    {
      /* Every type of either map, each named once.  */
      const struct page_counts *lists[2] = { &before->pages, &after.pages };
      for (int l = 0; l < 2; l++)
	for (grub_uint32_t i = 0; i < lists[l]->n; i++)
	  {
	    grub_uint32_t type = lists[l]->e[i].type;
	    grub_uint64_t was = pages_of (&before->pages, type);
	    grub_uint64_t now = pages_of (&after.pages, type);
	    /* What efiexec allocates: loader code pages, loader data pool
	       (through grub_malloc).  The firmware's own boot services
	       memory comes and goes with its caches.  */
	    if (type != GRUB_EFI_LOADER_CODE && type != GRUB_EFI_LOADER_DATA)
	      continue;
	    if (was == now || (l == 1 && was != 0))
	      continue;
	    if (type < sizeof type_names / sizeof type_names[0])
	      grub_printf ("%s%s", differs ? "; " : "", type_names[type]);
	    else
	      grub_printf ("%smemory type 0x%x", differs ? "; " : "", type);
	    grub_printf (" %llu -> %llu pages", (unsigned long long) was,
			 (unsigned long long) now);
	    differs = 1;
	  }
    }
  if (after.exit != before->exit)
    {
      grub_printf ("%sExit() entry", differs ? "; " : "");
      differs = 1;
    }
  if (after.loaded_image != before->loaded_image
      || (after.loaded_image
	  && (after.image_base != before->image_base
	      || after.image_size != before->image_size
	      || after.file_path != before->file_path)))
    {
      grub_printf ("%sloaded image", differs ? "; " : "");
      differs = 1;
    }
  grub_printf ("%s\n", differs ? "" : "ok");
}

static void
print_error (void)
{
  grub_size_t len = 0;

  if (grub_errno == GRUB_ERR_NONE)
    return;
  while (grub_errmsg[len])
    len++;
  while (len && grub_errmsg[len - 1] == '\n')
    grub_errmsg[--len] = '\0';
  grub_printf ("error=%d %s\n", (int) grub_errno, grub_errmsg);
  grub_errno = GRUB_ERR_NONE;
  grub_errmsg[0] = '\0';
}

/* A media file-path node for NAME as the firmware gives one, then the end
   node.  */
static grub_efi_device_path_t *
file_device_path (grub_uint8_t *dp, const char *name)
{
  grub_efi_char16_t *chars = (grub_efi_char16_t *) (dp + 4);
  grub_size_t n;

  ascii_to_ucs2 (chars, FOLDER, name);
  for (n = 0; chars[n]; n++)
    ;
  grub_size_t node = 4 + 2 * (n + 1);
  dp[0] = GRUB_EFI_MEDIA_DEVICE_PATH_TYPE;
  dp[1] = GRUB_EFI_FILE_PATH_DEVICE_PATH_SUBTYPE;
  dp[2] = (grub_uint8_t) node;
  dp[3] = (grub_uint8_t) (node >> 8);
  dp[node] = GRUB_EFI_END_DEVICE_PATH_TYPE;
  dp[node + 1] = GRUB_EFI_END_ENTIRE_DEVICE_PATH_SUBTYPE;
  dp[node + 2] = 4;
  dp[node + 3] = 0;
  return (grub_efi_device_path_t *) dp;
}

static grub_uint64_t
ticks (void)
{
  grub_uint32_t lo, hi;
  __asm__ volatile ("lfence\n\trdtsc" : "=a" (lo), "=d" (hi));
  return (grub_uint64_t) hi << 32 | lo;
}

/* The anchor of --bench: the image written once from the file, as the
   loader lays it out (headers, each section's raw data from its file
   offset to its address, zeros for the rest), with the same copy and fill
   functions, to pages of the same alignment.  Only the relocations are
   left out: it is the floor of what a load can cost in this boot.  Under
   TCG the cost of a copy depends on where source and destination lie
   within their pages, so a copy of the file to offset 0 would be no
   measure.  */
#define BENCH_SECTIONS 16

struct bench_part
{
  grub_uint64_t va, raw, raw_size, size;
};

static grub_uint32_t
bench_plan (const struct efiexec_view *v, struct bench_part *parts)
{
  grub_uint32_t n = 0;

  if (v->section_count > BENCH_SECTIONS)
    return 0;
  parts[n++] = (struct bench_part) { 0, 0, v->header_size, v->header_size };
  for (grub_uint32_t i = 0; i < v->section_count; i++)
    {
      const grub_uint8_t *sh = (const grub_uint8_t *) v->sections + 40 * i;
      grub_uint32_t vsize = *(const grub_uint32_t *) (sh + 8);
      grub_uint32_t va = *(const grub_uint32_t *) (sh + 12);
      grub_uint32_t raw_size = *(const grub_uint32_t *) (sh + 16);
      grub_uint32_t raw = *(const grub_uint32_t *) (sh + 20);
      struct bench_part p = { va, raw, raw_size,
			      vsize > raw_size ? vsize : raw_size };
      /* In address order after the headers, which stay first (a section
	 never starts inside them); overlapping sections are no layout to
	 time.  */
      grub_uint32_t j = n;
      while (j > 1 && parts[j - 1].va > p.va)
	{
	  parts[j] = parts[j - 1];
	  j--;
	}
      parts[j] = p;
      n++;
    }
  for (grub_uint32_t i = 1; i < n; i++)
    if (parts[i].va < parts[i - 1].va + parts[i - 1].size)
      return 0;
  return n;
}

static void
bench_anchor (grub_uint8_t *dest, const grub_uint8_t *buf,
	      const struct bench_part *parts, grub_uint32_t n,
	      grub_uint64_t image_size)
{
  grub_uint64_t at = 0;

  for (grub_uint32_t i = 0; i < n; i++)
    {
      if (parts[i].va > at)
	memset (dest + at, 0, parts[i].va - at);
      memmove (dest + parts[i].va, buf + parts[i].raw, parts[i].raw_size);
      if (parts[i].size > parts[i].raw_size)
	memset (dest + parts[i].va + parts[i].raw_size, 0,
		parts[i].size - parts[i].raw_size);
      at = parts[i].va + parts[i].size;
    }
  if (image_size > at)
    memset (dest + at, 0, image_size - at);
}

/* Loads against the anchor, into pages already touched; one line per
   round, the first round warms up and is not printed.  A last load gives
   the base and the SHA-256 of the loaded image.  */
static void
bench (grub_uint8_t *buf, grub_uint64_t size)
{
  struct bench_part parts[BENCH_SECTIONS + 1];
  grub_efi_physical_address_t dest = GRUB_UINT32_MAX;
  struct efiexec_view v;
  grub_efi_handle_t h = NULL;
  grub_uint32_t n;
  grub_efi_uintn_t pages;
  grub_uint64_t image_size;

  if (loader->load_image (0, grub_efi_image_handle, NULL, buf, size, &h)
      != GRUB_EFI_SUCCESS)
    {
      grub_printf ("bench=load failed\n");
      print_error ();
      loader->unload_image (h);
      return;
    }
  efiexec_view_get (&v);
  n = bench_plan (&v, parts);
  image_size = v.image_size;
  loader->unload_image (h);
  if (!n)
    {
      grub_printf ("bench=more than %d sections, or overlapping ones\n",
		   BENCH_SECTIONS);
      return;
    }
  pages = (image_size + 4095) / 4096;
  if (bs->allocate_pages (GRUB_EFI_ALLOCATE_MAX_ADDRESS, GRUB_EFI_LOADER_DATA,
			  pages, &dest) != GRUB_EFI_SUCCESS)
    {
      grub_printf ("bench=no memory for the copy\n");
      return;
    }
  for (int round = -1; round < BENCH_ROUNDS; round++)
    {
      grub_uint64_t t0 = ticks ();
      grub_efi_status_t status = loader->load_image (0, grub_efi_image_handle,
						     NULL, buf, size, &h);
      grub_uint64_t t1 = ticks ();
      loader->unload_image (h);
      if (status != GRUB_EFI_SUCCESS)
	{
	  grub_printf ("bench=load failed, status 0x%016llx\n",
		       (unsigned long long) status);
	  print_error ();
	  break;
	}
      grub_uint64_t t2 = ticks ();
      bench_anchor ((grub_uint8_t *) (grub_addr_t) dest, buf, parts, n,
		    image_size);
      grub_uint64_t t3 = ticks ();
      if (round >= 0)
	grub_printf ("bench load=%llu copy=%llu\n",
		     (unsigned long long) (t1 - t0),
		     (unsigned long long) (t3 - t2));
    }

  /* What the rounds produced, for the caller to check.  */
  if (loader->load_image (0, grub_efi_image_handle, NULL, buf, size, &h)
      == GRUB_EFI_SUCCESS)
    {
      char hex[65];
      efiexec_view_get (&v);
      sha256_hex ((const void *) v.base, v.image_size, hex);
      grub_printf ("bench base=0x%llx sha256=%s\n",
		   (unsigned long long) v.base, hex);
    }
  loader->unload_image (h);
  bs->free_pages (dest, pages);
}

static void
run_image (const char *action, const char *name)
{
  grub_uint8_t path_buf[4 + 2 * PATH_CHARS + 4];
  grub_uint64_t size;
  grub_efi_uintn_t pages;
  struct held before;
  grub_efi_handle_t handle = NULL;
  struct efiexec_view v;
  int start = grub_memcmp (action, "start", 6) == 0;

  grub_printf ("image=%s\n", name);
  grub_uint8_t *buf = read_file (name, IMAGE_LIMIT, &size, &pages);
  if (!buf)
    return;
  if (grub_memcmp (action, "bench", 6) == 0)
    {
      bench (buf, size);
      bs->free_pages ((grub_addr_t) buf, pages);
      return;
    }

  hold (&before);
  grub_efi_status_t status
    = loader->load_image (0, grub_efi_image_handle,
			  file_device_path (path_buf, name), buf, size,
			  &handle);
  efiexec_view_get (&v);
  grub_printf ("status=0x%016llx\n", (unsigned long long) status);
  print_error ();
  grub_printf ("base=0x%llx\n", (unsigned long long) v.base);
  grub_printf ("entry=0x%llx\n", (unsigned long long) v.entry);
  grub_printf ("pages=%u\n", v.page_count);
  if (status == GRUB_EFI_SUCCESS)
    {
      char hex[65];
      sha256_hex ((const void *) v.base, v.image_size, hex);
      grub_printf ("sha256=%s\n", hex);
    }

  if (status == GRUB_EFI_SUCCESS && start)
    {
      host_console_last = 0;
      status = loader->start_image (handle, NULL, NULL);
      if (host_console_last && host_console_last != '\n')
	grub_printf ("\n");
      print_error ();
      grub_printf ("exit=0x%016llx\n", (unsigned long long) status);
    }
  else
    loader->unload_image (handle);
  print_error ();
  print_balance (&before);
  bs->free_pages ((grub_addr_t) buf, pages);
}

static int
open_root (void)
{
  grub_efi_guid_t fs_guid = HOST_SIMPLE_FILE_SYSTEM_GUID;
  grub_efi_loaded_image_t *li = grub_efi_get_loaded_image (grub_efi_image_handle);
  struct host_simple_file_system *fs;

  if (!li || bs->handle_protocol (li->device_handle, &fs_guid, (void **) &fs)
      != GRUB_EFI_SUCCESS)
    return -1;
  return fs->open_volume (fs, &root) == GRUB_EFI_SUCCESS ? 0 : -1;
}

/* The token: up to HOST_TOKEN_LIMIT letters and digits, ended by the file's
   end or a newline.  */
static int
read_token (void)
{
  grub_uint64_t size, i;
  grub_efi_uintn_t pages;
  grub_uint8_t *t = read_file ("token.txt", HOST_TOKEN_LIMIT + 1, &size, &pages);
  int ok = t != NULL;

  for (i = 0; ok && i < size && t[i] != '\n' && t[i] != '\r'; i++)
    {
      char c = (char) t[i];
      if (i == HOST_TOKEN_LIMIT || !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')
				|| (c >= 'A' && c <= 'Z')))
	ok = 0;
      else
	host_token[i] = c;
    }
  if (t)
    bs->free_pages ((grub_addr_t) t, pages);
  if (!ok || i == 0)
    {
      host_token[0] = '\0';
      return -1;
    }
  host_token[i] = '\0';
  return 0;
}

static void
run_list (void)
{
  grub_uint64_t size;
  grub_efi_uintn_t pages;
  grub_uint8_t *list = read_file ("list.txt", LIST_LIMIT, &size, &pages);
  grub_uint64_t at = 0;

  if (!list)
    return;
  while (at < size)
    {
      /* An action word, a space and a name of up to NAME_LIMIT bytes.  */
      char line[6 + NAME_LIMIT + 1];
      grub_size_t len = 0, full = 0;
      for (; at < size && list[at] != '\n'; at++, full++)
	if (len < sizeof line - 1)
	  line[len++] = (char) list[at];
      at++;
      line[len] = '\0';
      if (full > len)
	{
	  grub_printf ("efiexec-host: a name in the list is too long\n");
	  continue;
	}
      if (grub_memcmp (line, "debug", 6) == 0)
	{
	  host_debug_echo = 1;
	  continue;
	}
      if (len > 6 && (grub_memcmp (line, "load ", 5) == 0
		      || grub_memcmp (line, "bench ", 6) == 0))
	line[line[0] == 'l' ? 4 : 5] = '\0';
      else if (len > 6 && grub_memcmp (line, "start ", 6) == 0)
	line[5] = '\0';
      else
	{
	  if (len)
	    grub_printf ("efiexec-host: unknown line in the list\n");
	  continue;
	}
      const char *name = line + (line[0] == 'l' ? 5 : 6);
      run_image (line, name);
      grub_printf ("end\n");
    }
  bs->free_pages ((grub_addr_t) list, pages);
}

grub_efi_status_t
efi_main (grub_efi_handle_t image, grub_efi_system_table_t *st)
{
  static struct grub_dl module = { "efiexec", 0 };
  grub_efi_physical_address_t map = 0;

  bs = st->boot_services;
  /* The firmware's watchdog would reset the machine in a long run.  */
  ((grub_efi_status_t (__grub_efi_api *) (grub_efi_uintn_t, grub_efi_uint64_t,
					  grub_efi_uintn_t, void *))
   bs->set_watchdog_timer) (0, 0, 0, NULL);
  host_platform_init (image, st);
  if (open_root () != 0)
    grub_printf ("efiexec-host: cannot open its own drive\n");
  else if (read_token () != 0)
    grub_printf ("efiexec-host: no token\n");
  grub_printf ("efiexec-host: ready\n");
  grub_efiexec_init (&module);
  loader = efi_sim_registered_loader ();
  if (bs->allocate_pages (GRUB_EFI_ALLOCATE_ANY_PAGES, GRUB_EFI_LOADER_DATA,
			  MAP_PAGES, &map) != GRUB_EFI_SUCCESS)
    grub_printf ("efiexec-host: no memory for the memory map\n");
  else if (!loader)
    grub_printf ("efiexec-host: the efiexec loader did not register\n");
  else if (!root || !host_token[0])
    ;
  else
    {
      memory_map = (grub_efi_memory_descriptor_t *) (grub_addr_t) map;
      run_list ();
      bs->free_pages (map, MAP_PAGES);
    }
  grub_efiexec_fini ();
  grub_printf ("efiexec-host: done\n");

  ((struct host_runtime_services *) st->runtime_services)->reset_system
    (HOST_RESET_SHUTDOWN, GRUB_EFI_SUCCESS, 0, NULL);
  return GRUB_EFI_SUCCESS;
}
