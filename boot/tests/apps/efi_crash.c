/* Faults on its first instruction that touches memory: the tool running it
   must say so rather than vanish.  */
#include "efiapp.h"

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  (void) st;
  *(volatile UINT64 *) 8 = (UINT64) image;
  return EFI_SUCCESS;
}
