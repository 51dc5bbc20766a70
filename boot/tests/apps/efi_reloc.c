/* Data pointers that only hold after DIR64 relocation, and a .bss much
   larger than the raw data of its section, which must start out zero.
   Returns EFI_SUCCESS when everything holds, else the number of the check
   that failed (with the error bit) after printing it.  */
#include "efiapp.h"

static int counter = 7;
static const CHAR16 greeting[] = u"relocated";
static int *volatile counter_ref = &counter;
static const CHAR16 *volatile greeting_ref = greeting;
static int *const volatile table[4] = { &counter, &counter, &counter, &counter };
static volatile UINT8 zeros[256 * 1024];

static EFI_STATUS
fail (EFI_SYSTEM_TABLE *st, const CHAR16 *what, UINT64 n)
{
  efi_print (st, what);
  efi_print (st, u"\r\n");
  return EFI_ERROR_BIT | (0x100 + n);
}

EFI_STATUS
efi_main (EFI_HANDLE image, EFI_SYSTEM_TABLE *st)
{
  (void) image;
  /* &counter here is computed relative to the instruction pointer; the
     stored pointers come from the image's data and need the fixups.  */
  if (counter_ref != &counter)
    return fail (st, u"counter_ref not relocated", 1);
  if (greeting_ref != greeting || greeting_ref[0] != u'r')
    return fail (st, u"greeting_ref not relocated", 2);
  for (int i = 0; i < 4; i++)
    if (table[i] != &counter)
      return fail (st, u"table not relocated", 3);
  if (*counter_ref != 7)
    return fail (st, u"counter wrong", 4);
  for (UINTN i = 0; i < sizeof zeros; i++)
    if (zeros[i] != 0)
      return fail (st, u".bss not zero", 5);
  zeros[sizeof zeros - 1] = 1;
  return EFI_SUCCESS;
}
