/* The child that efi_child_exit starts through the firmware: it ends
   itself with Exit() for its own handle.  */
#include "efiapp.h"

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  efi_print (st, u"child running\r\n");
  st->BootServices->Exit (image, EFI_ABORTED, 0, 0);
  efi_print (st, u"child Exit() returned\r\n");
  return EFI_SUCCESS;
}
