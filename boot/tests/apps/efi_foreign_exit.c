/* Calls Exit() for an image handle that is not its own; the firmware
   answers, and the application goes on and returns normally.  */
#include "efiapp.h"

#define FOREIGN_HANDLE ((EFI_HANDLE) 0x5eed)
#define FOREIGN_STATUS 0x77

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  EFI_STATUS r;

  (void) image;
  r = st->BootServices->Exit (FOREIGN_HANDLE, FOREIGN_STATUS, 0, 0);
  if (r == EFI_SUCCESS)
    efi_print (st, u"foreign Exit() succeeded\r\n");
  else
    efi_print (st, u"foreign Exit() refused\r\n");
  return EFI_SUCCESS;
}
