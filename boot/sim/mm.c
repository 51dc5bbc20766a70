/* The heap, firmware pages below 4 GiB and the firmware pool.  */
#define _GNU_SOURCE
#include <grub/err.h>
#include <grub/mm.h>
#include <grub/efi/efi.h>
#include <sim/efi_sim.h>

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "sim_internal.h"

/* Backs the boot loader's heap, the firmware's page allocator and the firmware pool with host
   memory, and keeps counts so that tests can find leaks and bad frees. Heap blocks and page runs
   get their own mappings with guard pages, while pool blocks come from malloc. A heap block
   carries its own bookkeeping, whereas pages and pool blocks are looked up in tables, which is how
   a bad free is told from a good one. */
static grub_size_t heap_live;
static int heap_fail;

/* Each heap block ends its own mapping, right before an inaccessible page
   (blocks are 16-byte aligned, so at most 15 bytes of slack lie between),
   so reading past a block faults instead of finding whatever happens to
   lie next to it.  The mapping's start and length sit just before the
   block.  */
#define HEAP_ALIGN 16
#define HEAP_HEADER (2 * sizeof (size_t))

/* As GRUB's allocator does, a failure sets GRUB_ERR_OUT_OF_MEMORY.  */
static void *
heap_exhausted (void)
{
  grub_error (GRUB_ERR_OUT_OF_MEMORY, "out of memory");
  return NULL;
}

void *
grub_malloc (grub_size_t size)
{
  /* Rounding the size up to 16 and the total up to whole pages lets the block end at the guard
     page. For 100 bytes, span is 112 and data 4096, so the block starts at offset 3984, its header
     at 3968, and 12 bytes of slack precede the guard. */
  size_t span = (size + HEAP_ALIGN - 1) & ~(size_t) (HEAP_ALIGN - 1);
  size_t data = (span + HEAP_HEADER + EFI_SIM_PAGE_SIZE - 1)
    & ~(size_t) (EFI_SIM_PAGE_SIZE - 1);
  /* The size cap also catches sizes so large that the rounding above wrapped round, before either
     result is used. */
  if (heap_fail || size > ((size_t) 1 << 40))
    return heap_exhausted ();
  char *m = mmap (NULL, data + EFI_SIM_PAGE_SIZE, PROT_READ | PROT_WRITE,
		  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED)
    return heap_exhausted ();
  if (mprotect (m + data, EFI_SIM_PAGE_SIZE, PROT_NONE) != 0)
    {
      munmap (m, data + EFI_SIM_PAGE_SIZE);
      return heap_exhausted ();
    }
  char *p = m + data - span;
  size_t *header = (size_t *) (p - HEAP_HEADER);
  header[0] = (size_t) m;
  header[1] = data + EFI_SIM_PAGE_SIZE;
  /* Filling the fresh block makes a read of memory the caller never set show up, since an
     anonymous mapping would otherwise read as zero. */
  memset (p, EFI_SIM_PAGE_FILL, span);
  heap_live++;
  return p;
}

void *
grub_zalloc (grub_size_t size)
{
  void *p = grub_malloc (size);
  if (p)
    memset (p, 0, size);
  return p;
}

void
grub_free (void *ptr)
{
  if (!ptr)
    return;
  /* The header holds the mapping's start and whole length, guard page included, so ptr must be
     exactly what grub_malloc or grub_zalloc returned. */
  const size_t *header = (const size_t *) ((char *) ptr - HEAP_HEADER);
  heap_live--;
  munmap ((void *) header[0], header[1]);
}

grub_size_t
efi_sim_heap_live (void)
{
  return heap_live;
}

void
efi_sim_set_heap_fail (int on)
{
  heap_fail = on;
}

/* Pages.  Every allocation is its own mapping with a PROT_NONE guard page
   on each side; the pages themselves are readable, writable and
   executable, as loader code must be.  */
struct page_allocation
{
  grub_addr_t address;
  grub_efi_uintn_t pages;
  int live;
};

static struct page_allocation *allocations;
static grub_size_t allocation_count, allocation_cap;
static grub_size_t allocation_calls, bad_page_frees;
static struct efi_sim_page_request last_request;
static grub_efi_uintn_t page_limit;
static int page_fill = 1;
static int page_recycle;

static void
unmap_allocation (struct page_allocation *a)
{
  munmap ((void *) (a->address - EFI_SIM_PAGE_SIZE),
	  (a->pages + 2) * EFI_SIM_PAGE_SIZE);
}

static void *
map_pages (grub_efi_uintn_t pages, int below_2g)
{
  size_t len = (pages + 2) * EFI_SIM_PAGE_SIZE;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (below_2g)
    flags |= MAP_32BIT;
  /* The whole range starts inaccessible and only the middle is opened, which leaves one guard page
     at each end. Three pages asked for make a mapping of five. */
  char *m = mmap (NULL, len, PROT_NONE, flags, -1, 0);
  if (m == MAP_FAILED)
    return NULL;
  if (mprotect (m + EFI_SIM_PAGE_SIZE, pages * EFI_SIM_PAGE_SIZE,
		PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
    {
      munmap (m, len);
      return NULL;
    }
  return m + EFI_SIM_PAGE_SIZE;
}

/* The firmware's side: AllocatePages() and FreePages() of the boot
   services table call these.  */
void *
sim_firmware_allocate_pages (grub_efi_physical_address_t address,
			     grub_efi_uintn_t pages,
			     grub_efi_allocate_type_t alloctype,
			     grub_efi_memory_type_t memtype)
{
  /* The request is recorded before it is checked, so refused ones count too and leave a null
     result. */
  allocation_calls++;
  last_request.address = address;
  last_request.pages = pages;
  last_request.alloctype = alloctype;
  last_request.memtype = memtype;
  last_request.result = NULL;

  /* The fixed cap of 2^20 pages is 4 GiB, and also keeps the byte counts computed later from
     overflowing. */
  if (pages == 0 || (page_limit && pages > page_limit)
      || pages > (1UL << 20)
      || (alloctype != GRUB_EFI_ALLOCATE_ANY_PAGES
	  && alloctype != GRUB_EFI_ALLOCATE_MAX_ADDRESS))
    return NULL;

  void *p = NULL;
  struct page_allocation *slot = NULL;
  /* With recycling on, only a freed run of exactly the same page count will do, and its mapping is
     still in place. */
  for (grub_size_t i = 0; i < allocation_count; i++)
    if (!allocations[i].live)
      {
	if (page_recycle && allocations[i].pages == pages)
	  {
	    slot = &allocations[i];
	    p = (void *) slot->address;
	    break;
	  }
	if (!slot && !page_recycle)
	  slot = &allocations[i];
      }
  if (!p)
    {
      p = map_pages (pages, alloctype == GRUB_EFI_ALLOCATE_MAX_ADDRESS);
      if (!p)
	return NULL;
      /* The bound is the highest address the last byte may have, hence the minus one: a page at
         0x1000 ends at 0x1FFF and fits a bound of 0x1FFF. */
      if (alloctype == GRUB_EFI_ALLOCATE_MAX_ADDRESS
	  && (grub_addr_t) p + pages * EFI_SIM_PAGE_SIZE - 1 > address)
	{
	  struct page_allocation a = { (grub_addr_t) p, pages, 0 };
	  unmap_allocation (&a);
	  return NULL;
	}
      if (!slot)
	{
	  if (allocation_count == allocation_cap)
	    {
	      allocation_cap = allocation_cap ? allocation_cap * 2 : 8;
	      allocations = realloc (allocations,
				     allocation_cap * sizeof *allocations);
	      if (!allocations)
		abort ();
	    }
	  slot = &allocations[allocation_count++];
	}
    }
  slot->address = (grub_addr_t) p;
  slot->pages = pages;
  slot->live = 1;
  if (page_fill)
    memset (p, EFI_SIM_PAGE_FILL, pages * EFI_SIM_PAGE_SIZE);
  last_request.result = p;
  return p;
}

int
sim_firmware_free_pages (grub_efi_physical_address_t address,
			 grub_efi_uintn_t pages)
{
  for (grub_size_t i = 0; i < allocation_count; i++)
    {
      struct page_allocation *a = &allocations[i];
      if (a->live && a->address == address && a->pages == pages)
	{
	  a->live = 0;
	  /* With recycling on, the entry stays in the table, marked dead, with its pages mapped.
	     Otherwise the last entry moves into the gap, so the order of the table is not kept. */
	  if (!page_recycle)
	    {
	      unmap_allocation (a);
	      *a = allocations[--allocation_count];
	    }
	  return 0;
	}
    }
  bad_page_frees++;
  return -1;
}

const struct efi_sim_page_request *
efi_sim_last_page_request (void)
{
  return &last_request;
}

grub_size_t
efi_sim_page_allocations (void)
{
  grub_size_t n = 0;
  for (grub_size_t i = 0; i < allocation_count; i++)
    n += allocations[i].live;
  return n;
}

grub_size_t
efi_sim_page_allocation_calls (void)
{
  return allocation_calls;
}

grub_size_t
efi_sim_bad_page_frees (void)
{
  return bad_page_frees;
}

void
efi_sim_set_page_limit (grub_efi_uintn_t pages)
{
  page_limit = pages;
}

void
efi_sim_set_page_fill (int on)
{
  page_fill = on;
}

void
efi_sim_set_page_recycle (int on)
{
  page_recycle = on;
}

/* Firmware pool: what applications hand back as exit data.  */
struct pool_block
{
  void *p;
};

static struct pool_block *pool;
static grub_size_t pool_count, pool_cap, pool_frees, bad_pool_frees;

void *
sim_pool_allocate (grub_size_t size)
{
  /* malloc may return null for zero bytes, which would look like a failure, so at least one byte
     is asked for. */
  void *p = malloc (size ? size : 1);
  if (!p)
    return NULL;
  if (pool_count == pool_cap)
    {
      pool_cap = pool_cap ? pool_cap * 2 : 8;
      pool = realloc (pool, pool_cap * sizeof *pool);
      if (!pool)
	abort ();
    }
  pool[pool_count++].p = p;
  return p;
}

int
sim_pool_free (void *p)
{
  for (grub_size_t i = 0; i < pool_count; i++)
    if (pool[i].p == p)
      {
	free (p);
	pool[i] = pool[--pool_count];
	pool_frees++;
	return 0;
      }
  bad_pool_frees++;
  return -1;
}

grub_size_t
efi_sim_pool_live (void)
{
  return pool_count;
}

grub_size_t
efi_sim_pool_frees (void)
{
  return pool_frees;
}

grub_size_t
efi_sim_bad_pool_frees (void)
{
  return bad_pool_frees;
}

void
sim_reset_memory (void)
{
  /* Dead entries are unmapped too, because with recycling they still hold their pages. */
  for (grub_size_t i = 0; i < allocation_count; i++)
    unmap_allocation (&allocations[i]);
  free (allocations);
  allocations = NULL;
  allocation_count = allocation_cap = 0;
  allocation_calls = bad_page_frees = 0;
  memset (&last_request, 0, sizeof last_request);
  page_limit = 0;
  page_fill = 1;
  page_recycle = 0;
  heap_fail = 0;

  for (grub_size_t i = 0; i < pool_count; i++)
    free (pool[i].p);
  free (pool);
  pool = NULL;
  pool_count = pool_cap = pool_frees = bad_pool_frees = 0;
}
