/* Greets through the console output protocol.  */
#include "efiapp.h"

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  (void) image;
  efi_print (st, u"Hello from an EFI application\r\n");
  efi_print (st, u"Gr\u00fc\u00dfe\r\n");
  /* No string is no text, and says so.  */
  if (st->ConOut->OutputString (st->ConOut, 0) != EFI_INVALID_PARAMETER)
    efi_print (st, u"a null string was taken\r\n");
  return EFI_SUCCESS;
}
