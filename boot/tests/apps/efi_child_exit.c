/* Starts a child through the firmware's LoadImage() and StartImage(); the
   child ends itself with Exit().  Then Exit() for a foreign handle (the
   firmware refuses it), then Exit() for our own handle, which must end
   only this application.  */
#include "efiapp.h"
#include "efi_child_image.h"

#define FOREIGN_HANDLE ((EFI_HANDLE) 0x5eed)
#define EFI_EXIT_STATUS (EFI_ERROR_BIT | 3)

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  EFI_BOOT_SERVICES *bs = st->BootServices;
  EFI_HANDLE child = 0;
  EFI_STATUS r;

  r = bs->LoadImage (0, image, 0, (void *) efi_child_image,
		     sizeof efi_child_image, &child);
  if (r != EFI_SUCCESS)
    {
      efi_print (st, u"LoadImage() failed\r\n");
      return r;
    }
  r = bs->StartImage (child, 0, 0);
  efi_print (st, r == EFI_ABORTED ? u"child ended with its status\r\n"
	     : u"child ended with another status\r\n");

  r = bs->Exit (FOREIGN_HANDLE, 0x77, 0, 0);
  efi_print (st, r == EFI_SUCCESS ? u"foreign Exit() succeeded\r\n"
	     : u"foreign Exit() refused\r\n");

  bs->Exit (image, EFI_EXIT_STATUS, 0, 0);
  efi_print (st, u"own Exit() returned\r\n");
  return EFI_SUCCESS;
}
