/* Does nothing and says so by returning EFI_SUCCESS.  */
#include "efiapp.h"

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  (void) image;
  (void) st;
  return EFI_SUCCESS;
}
