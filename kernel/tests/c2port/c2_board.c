/*
 * A board driver module for the tests: two ports on simulated targets,
 * registered at load and unregistered at unload through the core's
 * exports, so that it needs the core loaded.
 */
#include <linux/c2port.h>
#include <linux/err.h>
#include <linux/errno.h>
#include <linux/module.h>

#include "c2_target.h"

static struct c2_target *targets[2];

static void c2_board_remove(void)
{
	int i;

	for (i = 0; i < (int)ARRAY_SIZE(targets); i++) {
		/* Unregisters the port attached to it. */
		if (targets[i])
			c2_target_destroy(targets[i]);
		targets[i] = NULL;
	}
}

static int __init c2_board_init(void)
{
	struct c2port_device *port;
	int i;

	for (i = 0; i < (int)ARRAY_SIZE(targets); i++) {
		targets[i] = c2_target_create(64, 512);
		port = c2port_device_register("board",
					      c2_target_board_ops(targets[i]),
					      NULL);
		if (IS_ERR(port)) {
			c2_board_remove();
			return PTR_ERR(port);
		}
		c2_target_attach(targets[i], port);
	}
	return 0;
}

static void __exit c2_board_exit(void)
{
	c2_board_remove();
}

module_init(c2_board_init);
module_exit(c2_board_exit);
MODULE_LICENSE("GPL");
