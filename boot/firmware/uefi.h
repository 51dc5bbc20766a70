/* The firmware interfaces the host uses beyond those GRUB's headers
   declare: the file system of its own drive and the runtime services'
   ResetSystem().  */
#ifndef FIRMWARE_UEFI_H
#define FIRMWARE_UEFI_H

#include <grub/efi/api.h>

#define HOST_SIMPLE_FILE_SYSTEM_GUID \
  { 0x964e5b22, 0x6459, 0x11d2, \
    { 0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } }

#define HOST_FILE_MODE_READ 1
#define HOST_RESET_SHUTDOWN 2

struct host_file
{
  grub_efi_uint64_t revision;
  grub_efi_status_t
  (__grub_efi_api *open) (struct host_file *self, struct host_file **file,
			  grub_efi_char16_t *name, grub_efi_uint64_t mode,
			  grub_efi_uint64_t attributes);
  grub_efi_status_t (__grub_efi_api *close) (struct host_file *self);
  grub_efi_unused_service_t delete_file;
  grub_efi_status_t
  (__grub_efi_api *read) (struct host_file *self, grub_efi_uintn_t *size,
			  void *buffer);
  grub_efi_unused_service_t write;
  grub_efi_status_t
  (__grub_efi_api *get_position) (struct host_file *self,
				  grub_efi_uint64_t *position);
  grub_efi_status_t
  (__grub_efi_api *set_position) (struct host_file *self,
				  grub_efi_uint64_t position);
};

struct host_simple_file_system
{
  grub_efi_uint64_t revision;
  grub_efi_status_t
  (__grub_efi_api *open_volume) (struct host_simple_file_system *self,
				 struct host_file **root);
};

struct host_runtime_services
{
  grub_efi_table_header_t hdr;
  grub_efi_unused_service_t other[10];
  void
  (__grub_efi_api *reset_system) (grub_efi_uint32_t reset_type,
				  grub_efi_status_t status,
				  grub_efi_uintn_t data_size, void *data);
};

#endif
