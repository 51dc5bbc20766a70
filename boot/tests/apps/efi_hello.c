/* Greets through the console output protocol.  */
#include "efiapp.h"

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  (void) image;
  efi_print (st, u"Hello from an EFI application\r\n");
  efi_print (st, u"Gr\u00fc\u00dfe\r\n");
  return EFI_SUCCESS;
}
