/* Never ends: the tool running it must give up on it and go on.  */
#include "efiapp.h"

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  (void) image;
  efi_print (st, u"hanging\r\n");
  for (;;)
    __asm__ volatile ("pause");
  return EFI_SUCCESS;
}
