/* The little of UEFI that our test applications use, laid out as the
   firmware lays it out.  Applications are built freestanding for
   x86_64-unknown-windows, so the Microsoft x64 convention is the default.  */
#ifndef EFIAPP_H
#define EFIAPP_H

typedef unsigned char UINT8;
typedef unsigned short UINT16;
typedef unsigned int UINT32;
typedef unsigned long long UINT64;
typedef UINT64 UINTN;
typedef UINT16 CHAR16;
typedef UINTN EFI_STATUS;
typedef void *EFI_HANDLE;

#define EFI_SUCCESS 0ULL
#define EFI_ERROR_BIT (1ULL << 63)
#define EFI_LOAD_ERROR (EFI_ERROR_BIT | 1)
#define EFI_INVALID_PARAMETER (EFI_ERROR_BIT | 2)
#define EFI_UNSUPPORTED (EFI_ERROR_BIT | 3)
#define EFI_ABORTED (EFI_ERROR_BIT | 21)

typedef struct
{
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;

typedef struct SIMPLE_TEXT_OUTPUT SIMPLE_TEXT_OUTPUT;
struct SIMPLE_TEXT_OUTPUT
{
  EFI_STATUS (*Reset) (SIMPLE_TEXT_OUTPUT *This, UINT8 Extended);
  EFI_STATUS (*OutputString) (SIMPLE_TEXT_OUTPUT *This, CHAR16 *String);
  void *Rest[7];
  void *Mode;
};

typedef struct
{
  EFI_TABLE_HEADER Hdr;
  void *RaiseTPL, *RestoreTPL;
  void *AllocatePages, *FreePages, *GetMemoryMap;
  EFI_STATUS (*AllocatePool) (UINT32 PoolType, UINTN Size, void **Buffer);
  EFI_STATUS (*FreePool) (void *Buffer);
  void *Events[6];
  void *Protocols[9];
  EFI_STATUS (*LoadImage) (UINT8 BootPolicy, EFI_HANDLE ParentImageHandle,
			   void *DevicePath, void *SourceBuffer,
			   UINTN SourceSize, EFI_HANDLE *ImageHandle);
  EFI_STATUS (*StartImage) (EFI_HANDLE ImageHandle, UINTN *ExitDataSize,
			    CHAR16 **ExitData);
  EFI_STATUS (*Exit) (EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus,
		      UINTN ExitDataSize, CHAR16 *ExitData);
  void *UnloadImage, *ExitBootServices;
} EFI_BOOT_SERVICES;

typedef struct
{
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  /* Four bytes of padding follow, so ConsoleInHandle lies at offset 40 and ConOut at 64. */
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  void *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  SIMPLE_TEXT_OUTPUT *ConOut;
  EFI_HANDLE StandardErrorHandle;
  SIMPLE_TEXT_OUTPUT *StdErr;
  void *RuntimeServices;
  EFI_BOOT_SERVICES *BootServices;
} EFI_SYSTEM_TABLE;

#define EFI_LOADER_DATA 2

static inline void
efi_print (EFI_SYSTEM_TABLE *st, const CHAR16 *s)
{
  /* The string must end in a zero unit, as no length is passed. */
  st->ConOut->OutputString (st->ConOut, (CHAR16 *) s);
}

#endif
