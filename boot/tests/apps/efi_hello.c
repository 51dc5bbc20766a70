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
  /* The console offers text and nothing else: ClearScreen() says so.  */
  EFI_STATUS (*clear_screen) (SIMPLE_TEXT_OUTPUT *)
    = (EFI_STATUS (*) (SIMPLE_TEXT_OUTPUT *)) st->ConOut->Rest[4];
  if (clear_screen (st->ConOut) != EFI_UNSUPPORTED)
    efi_print (st, u"the screen was cleared\r\n");
  return EFI_SUCCESS;
}
