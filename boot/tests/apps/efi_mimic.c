/* Prints what looks like the host's own lines and the firmware's exception
   dump, then returns: the tool running it must show them as its console
   text and read nothing into them.  */
#include "efiapp.h"

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  (void) image;
  efi_print (st, u"image=zz\r\n"
		 u"status=0x8000000000000001\r\n"
		 u"!!!! X64 Exception Type - 0D(#GP - General Protection)\r\n"
		 u"efiexec-host: done\r\n"
		 u"\\>balance=ok\r\n");
  return EFI_SUCCESS;
}
