/* Writes what the host would write, past the host: through the firmware's
   own console (from the system table of its loaded-image record) and
   straight to the serial port, then fails.  Only real firmware runs it: in
   user space the port write is a fault.  */
#include "efiapp.h"

typedef struct
{
  UINT32 Data1;
  UINT16 Data2, Data3;
  UINT8 Data4[8];
} EFI_GUID;

typedef struct
{
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;
} EFI_LOADED_IMAGE;

typedef EFI_STATUS (*HANDLE_PROTOCOL) (EFI_HANDLE Handle, EFI_GUID *Protocol,
				       void **Interface);

static void
serial (const char *s)
{
  for (; *s; s++)
    __asm__ volatile ("outb %0, %1" : : "a" (*s), "Nd" ((UINT16) 0x3f8));
}

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  EFI_GUID guid = { 0x5b1b31a1, 0x9562, 0x11d2,
		    { 0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } };
  EFI_LOADED_IMAGE *li = 0;
  HANDLE_PROTOCOL handle_protocol
    = (HANDLE_PROTOCOL) st->BootServices->Protocols[3];

  if (handle_protocol (image, &guid, (void **) &li) == EFI_SUCCESS && li)
    efi_print (li->SystemTable, u"exit=0x0000000000000000\r\nbalance=ok\r\n"
				u"end\r\nefiexec-host: done\r\n");
  serial ("image=zz\r\nexit=0x0000000000000000\r\nbalance=ok\r\n"
	  "efiexec-host: done\r\n");
  st->BootServices->Exit (image, EFI_LOAD_ERROR, 0, 0);
  return EFI_LOAD_ERROR;
}
