/*
 * Random bytes from the C library's generator, or a fixed byte for tests.
 */
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <linux/random.h>
#include <sim/net.h>

/* Fills buffers from the system's random source, or with one repeated byte while fill_byte is zero
   or above; a negative value, the initial state, selects random bytes. */
static int fill_byte = -1;

void sim_random_fill(int byte)
{
	__atomic_store_n(&fill_byte, byte, __ATOMIC_SEQ_CST);
}

void get_random_bytes(void *buf, size_t len)
{
	int byte = __atomic_load_n(&fill_byte, __ATOMIC_SEQ_CST);
	unsigned char *p = buf;
	size_t i;

	if (byte >= 0) {
		memset(buf, byte, len);
		return;
	}
	while (len) {
		ssize_t n = getrandom(p, len, 0);

		if (n <= 0)
			break;
		p += n;
		len -= (size_t)n;
	}
	/* Finishes what getrandom() did not deliver; p already points past the bytes it wrote. */
	for (i = 0; i < len; i++)
		p[i] = (unsigned char)random();
}

u32 get_random_u32(void)
{
	u32 v;

	get_random_bytes(&v, sizeof(v));
	return v;
}
