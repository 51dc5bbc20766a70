/* Takes pages of loader data and never gives them back, then returns
   success: the tool running it must count the pages against it.  */
#include "efiapp.h"

typedef EFI_STATUS (*ALLOCATE_PAGES) (UINT32 Type, UINT32 MemoryType,
				      UINTN Pages, UINT64 *Memory);

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  UINT64 address = 0;

  (void) image;
  ((ALLOCATE_PAGES) st->BootServices->AllocatePages) (0, EFI_LOADER_DATA, 4,
						       &address);
  return EFI_SUCCESS;
}
