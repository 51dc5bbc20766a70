/* Faults on its first instruction that touches memory: the tool running it
   must say so rather than vanish.  The address is not canonical, so the
   write faults on every x86-64 machine, whatever is mapped at zero (real
   firmware maps page zero).  */
#include "efiapp.h"

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  (void) st;
  *(volatile UINT64 *) 0x8000000000000008ULL = (UINT64) image;
  return EFI_SUCCESS;
}
