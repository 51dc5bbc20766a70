/* Fails through Exit() with EFI_LOAD_ERROR and the exit data "bad".  */
#include "efiapp.h"

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  CHAR16 *data;
  EFI_BOOT_SERVICES *bs = st->BootServices;

  if (bs->AllocatePool (EFI_LOADER_DATA, 8, (void **) &data) != EFI_SUCCESS)
    return EFI_ABORTED;
  data[0] = u'b';
  data[1] = u'a';
  data[2] = u'd';
  data[3] = 0;
  bs->Exit (image, EFI_LOAD_ERROR, 8, data);

  /* Exit() does not come back for our own handle.  */
  efi_print (st, u"Exit() returned\r\n");
  return EFI_ABORTED;
}
