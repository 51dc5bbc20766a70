/* Crashes so that the machine resets without a word: with an empty interrupt
   table the breakpoint cannot be delivered, nor the faults that follow, and the
   processor gives up (a triple fault).  In user space loading the table is
   itself the fault.  The tool running it must still say it crashed.  */
#include "efiapp.h"

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  (void) image;
  (void) st;
  static const struct
  {
    UINT16 limit;
    UINT64 base;
  } __attribute__ ((packed)) empty = { 0, 0 };
  __asm__ volatile ("lidt %0\n\tint3" : : "m" (empty) : "memory");
  return EFI_SUCCESS;
}
