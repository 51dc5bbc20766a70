/* UEFI data types, status codes and tables as the boot loader sees them
   (x86_64: firmware calls use the Microsoft x64 convention).  */
#ifndef GRUB_EFI_API_HEADER
#define GRUB_EFI_API_HEADER 1

#include <grub/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Describes the firmware's binary interface in C, so the tables must keep the field order, widths
   and padding that UEFI fixes. Control starts at the system table, whose boot_services pointer
   leads to the functions called for memory and protocols. Asking handle_protocol for the
   loaded-image GUID yields an image's record, which leads on to its device path and back to the
   system table. Services that return a status hand their other results back through pointer
   arguments. Each function pointer carries this attribute because the System V convention passes
   arguments in other registers. */
#define __grub_efi_api __attribute__ ((ms_abi))

typedef grub_uint8_t grub_efi_boolean_t;
/* UINTN has the machine's native width, fixed here at 64 bits; status codes share it, which places
   their error flag in bit 63. */
typedef grub_uint64_t grub_efi_uintn_t;
typedef grub_int64_t grub_efi_intn_t;
typedef grub_uint8_t grub_efi_uint8_t;
typedef grub_uint16_t grub_efi_uint16_t;
typedef grub_uint32_t grub_efi_uint32_t;
typedef grub_uint64_t grub_efi_uint64_t;
/* Wide string literals match this type only where wchar_t is 16 bits, so text is otherwise spelled
   out as arrays of units. */
typedef grub_uint16_t grub_efi_char16_t;
typedef grub_efi_uintn_t grub_efi_status_t;
typedef grub_uint64_t grub_efi_physical_address_t;
typedef grub_uint64_t grub_efi_virtual_address_t;
typedef void *grub_efi_handle_t;
typedef void *grub_efi_event_t;
typedef grub_efi_uintn_t grub_efi_tpl_t;

/* Sets the top bit, which marks an error: code 2 becomes 0x8000000000000002. The cast comes before
   the shift because an int cannot be shifted by 63. */
#define GRUB_EFI_ERROR_CODE(value) \
  ((((grub_efi_status_t) 1) << (sizeof (grub_efi_status_t) * 8 - 1)) | (value))

/* Warnings are nonzero with the top bit clear, so a comparison with this value treats them as
   failures too. */
#define GRUB_EFI_SUCCESS		0
#define GRUB_EFI_LOAD_ERROR		GRUB_EFI_ERROR_CODE (1)
#define GRUB_EFI_INVALID_PARAMETER	GRUB_EFI_ERROR_CODE (2)
#define GRUB_EFI_UNSUPPORTED		GRUB_EFI_ERROR_CODE (3)
#define GRUB_EFI_BAD_BUFFER_SIZE	GRUB_EFI_ERROR_CODE (4)
#define GRUB_EFI_BUFFER_TOO_SMALL	GRUB_EFI_ERROR_CODE (5)
#define GRUB_EFI_NOT_READY		GRUB_EFI_ERROR_CODE (6)
#define GRUB_EFI_DEVICE_ERROR		GRUB_EFI_ERROR_CODE (7)
#define GRUB_EFI_WRITE_PROTECTED	GRUB_EFI_ERROR_CODE (8)
#define GRUB_EFI_OUT_OF_RESOURCES	GRUB_EFI_ERROR_CODE (9)
#define GRUB_EFI_NOT_FOUND		GRUB_EFI_ERROR_CODE (14)

typedef enum
{
  /* Any address will do, and the value passed in is ignored. */
  GRUB_EFI_ALLOCATE_ANY_PAGES,
  /* The address passed in is the highest one the allocation may reach. */
  GRUB_EFI_ALLOCATE_MAX_ADDRESS,
  /* The pages must start exactly at the address passed in, or the call fails. */
  GRUB_EFI_ALLOCATE_ADDRESS,
  /* A bound on the values above, not a kind of request. */
  GRUB_EFI_MAX_ALLOCATION_TYPE
}
grub_efi_allocate_type_t;

/* The values are part of the firmware interface and count up from zero, which makes conventional
   memory 7; inserting or reordering an entry would change what the firmware is asked for. */
typedef enum
{
  GRUB_EFI_RESERVED_MEMORY_TYPE,
  GRUB_EFI_LOADER_CODE,
  GRUB_EFI_LOADER_DATA,
  GRUB_EFI_BOOT_SERVICES_CODE,
  GRUB_EFI_BOOT_SERVICES_DATA,
  GRUB_EFI_RUNTIME_SERVICES_CODE,
  GRUB_EFI_RUNTIME_SERVICES_DATA,
  GRUB_EFI_CONVENTIONAL_MEMORY,
  GRUB_EFI_UNUSABLE_MEMORY,
  GRUB_EFI_ACPI_RECLAIM_MEMORY,
  GRUB_EFI_ACPI_MEMORY_NVS,
  GRUB_EFI_MEMORY_MAPPED_IO,
  GRUB_EFI_MEMORY_MAPPED_IO_PORT_SPACE,
  GRUB_EFI_PAL_CODE,
  GRUB_EFI_PERSISTENT_MEMORY,
  GRUB_EFI_MAX_MEMORY_TYPE
}
grub_efi_memory_type_t;

/* The fields fill 16 bytes without padding, so two GUIDs can be compared with memcmp. */
struct grub_efi_guid
{
  grub_uint32_t data1;
  grub_uint16_t data2;
  grub_uint16_t data3;
  grub_uint8_t data4[8];
} __attribute__ ((aligned (8)));
typedef struct grub_efi_guid grub_efi_guid_t;

/* A brace initializer, usable only where a variable is defined. The first three fields are
   integers in native byte order, so data1 lies in memory as a1 31 1b 5b, while data4 keeps the
   order written. */
#define GRUB_EFI_LOADED_IMAGE_GUID \
  { 0x5b1b31a1, 0x9562, 0x11d2, \
    { 0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } }

/* Four bytes of padding follow the type, giving 40 bytes in all. Firmware may use larger
   descriptors, so a map has to be walked by the descriptor_size it reports and not by sizeof. */
struct grub_efi_memory_descriptor
{
  grub_efi_uint32_t type;
  grub_efi_physical_address_t physical_start;
  grub_efi_virtual_address_t virtual_start;
  /* Counted in 4 KiB units, whatever page size the processor is using. */
  grub_efi_uint64_t num_pages;
  grub_efi_uint64_t attribute;
};
typedef struct grub_efi_memory_descriptor grub_efi_memory_descriptor_t;

/* Device paths: a chain of nodes, each starting with this header, ended by
   the end-of-path node.  */
struct grub_efi_device_path
{
  grub_efi_uint8_t type;
  grub_efi_uint8_t subtype;
  /* In bytes, this header included, so a valid node has at least 4. A file path of 22 UCS-2 units,
     terminator included, has 4 + 44 = 48. */
  grub_efi_uint16_t length;
} __attribute__ ((packed));
typedef struct grub_efi_device_path grub_efi_device_path_t;

/* The top bit is masked off, so 0xff also reads as the end type 0x7f. */
#define GRUB_EFI_DEVICE_PATH_TYPE(dp)		((dp)->type & 0x7f)
#define GRUB_EFI_DEVICE_PATH_SUBTYPE(dp)	((dp)->subtype)
#define GRUB_EFI_DEVICE_PATH_LENGTH(dp)		((dp)->length)
/* Adds the length unchecked: zero would yield the same node again and a walk would never finish. A
   caller has to reject lengths below 4 first, and the argument is evaluated twice. */
#define GRUB_EFI_NEXT_DEVICE_PATH(dp) \
  ((grub_efi_device_path_t *) ((char *) (dp) + GRUB_EFI_DEVICE_PATH_LENGTH (dp)))

#define GRUB_EFI_END_DEVICE_PATH_TYPE			0x7f
#define GRUB_EFI_END_ENTIRE_DEVICE_PATH_SUBTYPE		0xff
/* Ends one instance of a path that holds several; another instance follows, so a walk over the
   whole path must continue. */
#define GRUB_EFI_END_THIS_DEVICE_PATH_SUBTYPE		0x01
#define GRUB_EFI_END_ENTIRE_DEVICE_PATH(dp) \
  (GRUB_EFI_DEVICE_PATH_TYPE (dp) == GRUB_EFI_END_DEVICE_PATH_TYPE \
   && GRUB_EFI_DEVICE_PATH_SUBTYPE (dp) == GRUB_EFI_END_ENTIRE_DEVICE_PATH_SUBTYPE)

#define GRUB_EFI_HARDWARE_DEVICE_PATH_TYPE		1
#define GRUB_EFI_ACPI_DEVICE_PATH_TYPE			2
#define GRUB_EFI_MESSAGING_DEVICE_PATH_TYPE		3
#define GRUB_EFI_MEDIA_DEVICE_PATH_TYPE			4
#define GRUB_EFI_HARD_DRIVE_DEVICE_PATH_SUBTYPE		1
#define GRUB_EFI_FILE_PATH_DEVICE_PATH_SUBTYPE		4

/* The name has no count of its own: its size in bytes is the header's length less 4. */
struct grub_efi_file_path_device_path
{
  grub_efi_device_path_t header;
  grub_efi_char16_t path_name[];
} __attribute__ ((packed));
typedef struct grub_efi_file_path_device_path grub_efi_file_path_device_path_t;

struct grub_efi_table_header
{
  grub_efi_uint64_t signature;
  grub_efi_uint32_t revision;
  /* Covers the whole table that starts with this header, not only these 24 bytes. */
  grub_efi_uint32_t header_size;
  /* Computed over header_size bytes with this field taken as zero. */
  grub_efi_uint32_t crc32;
  grub_efi_uint32_t reserved;
};
typedef struct grub_efi_table_header grub_efi_table_header_t;

/* Boot services this loader does not use keep an untyped slot so the table
   has the firmware's layout.  */
typedef void (__grub_efi_api *grub_efi_unused_service_t) (void);

struct grub_efi_boot_services
{
  grub_efi_table_header_t hdr;

  grub_efi_unused_service_t raise_tpl;
  grub_efi_unused_service_t restore_tpl;

  /* The memory argument is read as the wanted address or limit, depending on the type, and
     receives the start of the pages on success. */
  grub_efi_status_t
  (__grub_efi_api *allocate_pages) (grub_efi_allocate_type_t type,
				    grub_efi_memory_type_t memory_type,
				    grub_efi_uintn_t pages,
				    grub_efi_physical_address_t *memory);
  grub_efi_status_t
  (__grub_efi_api *free_pages) (grub_efi_physical_address_t memory,
				grub_efi_uintn_t pages);
  /* The size is both input and output: a buffer that is too small fails and reports the size
     needed. The key identifies this state of the map, and a later allocation can make it stale. */
  grub_efi_status_t
  (__grub_efi_api *get_memory_map) (grub_efi_uintn_t *memory_map_size,
				    grub_efi_memory_descriptor_t *memory_map,
				    grub_efi_uintn_t *map_key,
				    grub_efi_uintn_t *descriptor_size,
				    grub_efi_uint32_t *descriptor_version);
  grub_efi_status_t
  (__grub_efi_api *allocate_pool) (grub_efi_memory_type_t pool_type,
				   grub_efi_uintn_t size, void **buffer);
  grub_efi_status_t
  (__grub_efi_api *free_pool) (void *buffer);

  grub_efi_unused_service_t create_event;
  grub_efi_unused_service_t set_timer;
  grub_efi_unused_service_t wait_for_event;
  grub_efi_unused_service_t signal_event;
  grub_efi_unused_service_t close_event;
  grub_efi_unused_service_t check_event;

  grub_efi_unused_service_t install_protocol_interface;
  grub_efi_unused_service_t reinstall_protocol_interface;
  grub_efi_unused_service_t uninstall_protocol_interface;
  /* Hands out a pointer to the interface itself, not a copy, so the caller must not free it and
     writes through it are seen by others. */
  grub_efi_status_t
  (__grub_efi_api *handle_protocol) (grub_efi_handle_t handle,
				     grub_efi_guid_t *protocol,
				     void **protocol_interface);
  /* Holds a place in the layout; removing it would shift every later service. */
  void *reserved;
  grub_efi_unused_service_t register_protocol_notify;
  grub_efi_unused_service_t locate_handle;
  grub_efi_unused_service_t locate_device_path;
  grub_efi_unused_service_t install_configuration_table;

  grub_efi_status_t
  (__grub_efi_api *load_image) (grub_efi_boolean_t boot_policy,
				grub_efi_handle_t parent_image_handle,
				grub_efi_device_path_t *file_path,
				void *source_buffer,
				grub_efi_uintn_t source_size,
				grub_efi_handle_t *image_handle);
  grub_efi_status_t
  (__grub_efi_api *start_image) (grub_efi_handle_t image_handle,
				 grub_efi_uintn_t *exit_data_size,
				 grub_efi_char16_t **exit_data);
  grub_efi_status_t
  (__grub_efi_api *exit) (grub_efi_handle_t image_handle,
			  grub_efi_status_t exit_status,
			  grub_efi_uintn_t exit_data_size,
			  grub_efi_char16_t *exit_data);
  grub_efi_status_t
  (__grub_efi_api *unload_image) (grub_efi_handle_t image_handle);
  grub_efi_unused_service_t exit_boot_services;

  grub_efi_unused_service_t get_next_monotonic_count;
  grub_efi_unused_service_t stall;
  grub_efi_unused_service_t set_watchdog_timer;
  grub_efi_unused_service_t connect_controller;
  grub_efi_unused_service_t disconnect_controller;
  grub_efi_unused_service_t open_protocol;
  grub_efi_unused_service_t close_protocol;
  grub_efi_unused_service_t open_protocol_information;
  grub_efi_unused_service_t protocols_per_handle;
  grub_efi_unused_service_t locate_handle_buffer;
  grub_efi_unused_service_t locate_protocol;
  grub_efi_unused_service_t install_multiple_protocol_interfaces;
  grub_efi_unused_service_t uninstall_multiple_protocol_interfaces;
  grub_efi_status_t
  (__grub_efi_api *calculate_crc32) (void *data, grub_efi_uintn_t data_size,
				     grub_efi_uint32_t *crc32);
  /* Has no status to check, unlike the typed services above. */
  void
  (__grub_efi_api *copy_mem) (void *destination, void *source,
			      grub_efi_uintn_t length);
  grub_efi_unused_service_t set_mem;
  grub_efi_unused_service_t create_event_ex;
};
typedef struct grub_efi_boot_services grub_efi_boot_services_t;

struct grub_efi_simple_text_output_interface
{
  grub_efi_status_t
  (__grub_efi_api *reset) (struct grub_efi_simple_text_output_interface *self,
			   grub_efi_boolean_t extended_verification);
  /* Takes zero-terminated UCS-2 without a length; a line break needs both carriage return and line
     feed. */
  grub_efi_status_t
  (__grub_efi_api *output_string) (struct grub_efi_simple_text_output_interface *self,
				   grub_efi_char16_t *string);
  grub_efi_unused_service_t test_string;
  grub_efi_unused_service_t query_mode;
  grub_efi_unused_service_t set_mode;
  grub_efi_unused_service_t set_attributes;
  grub_efi_unused_service_t clear_screen;
  grub_efi_unused_service_t set_cursor_position;
  grub_efi_unused_service_t enable_cursor;
  void *mode;
};
typedef struct grub_efi_simple_text_output_interface grub_efi_simple_text_output_interface_t;

/* The 32-bit revision is followed by four bytes of padding, which puts console_in_handler at
   offset 40 and boot_services at 96. */
struct grub_efi_system_table
{
  grub_efi_table_header_t hdr;
  grub_efi_char16_t *firmware_vendor;
  grub_efi_uint32_t firmware_revision;
  grub_efi_handle_t console_in_handler;
  void *con_in;
  grub_efi_handle_t console_out_handler;
  grub_efi_simple_text_output_interface_t *con_out;
  grub_efi_handle_t standard_error_handle;
  grub_efi_simple_text_output_interface_t *std_err;
  void *runtime_services;
  grub_efi_boot_services_t *boot_services;
  grub_efi_uintn_t num_table_entries;
  void *configuration_table;
};
typedef struct grub_efi_system_table grub_efi_system_table_t;

struct grub_efi_loaded_image
{
  grub_efi_uint32_t revision;
  grub_efi_handle_t parent_handle;
  grub_efi_system_table_t *system_table;
  grub_efi_handle_t device_handle;
  grub_efi_device_path_t *file_path;
  void *reserved;
  /* In bytes, not characters, even when the options are UCS-2 text. */
  grub_efi_uint32_t load_options_size;
  void *load_options;
  void *image_base;
  grub_efi_uint64_t image_size;
  grub_efi_memory_type_t image_code_type;
  grub_efi_memory_type_t image_data_type;
  /* Null when the image offers no way to unload it. */
  grub_efi_status_t (__grub_efi_api *unload) (grub_efi_handle_t image_handle);
};
typedef struct grub_efi_loaded_image grub_efi_loaded_image_t;

#ifdef __cplusplus
}
#endif

#endif
