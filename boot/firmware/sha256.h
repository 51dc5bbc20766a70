/* SHA-256 of a byte range, as lowercase hex.  */
#ifndef FIRMWARE_SHA256_H
#define FIRMWARE_SHA256_H

#include <grub/types.h>

void sha256_hex (const void *data, grub_size_t size, char hex[65]);

#endif
