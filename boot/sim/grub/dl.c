/* Module reference counts.  */
#include <grub/dl.h>
#include <sim/efi_sim.h>

#include "core.h"

/* Counts references in the module record itself, and tallies here each release of a module whose
   count was already zero. */
static grub_size_t bad_unrefs;

int
grub_dl_ref (grub_dl_t mod)
{
  if (!mod)
    return 0;
  return ++mod->ref_count;
}

int
grub_dl_unref (grub_dl_t mod)
{
  /* A null module is ignored, not tallied. */
  if (!mod)
    return 0;
  if (mod->ref_count == 0)
    {
      bad_unrefs++;
      return 0;
    }
  return --mod->ref_count;
}

grub_size_t
efi_sim_bad_unrefs (void)
{
  return bad_unrefs;
}

void
grub_core_reset_modules (void)
{
  bad_unrefs = 0;
}
