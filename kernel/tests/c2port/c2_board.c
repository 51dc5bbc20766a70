/*
 * A board driver module for the tests: two ports on simulated targets,
 * registered at load and unregistered at unload. It uses the core's
 * exports; modpost would record that in its .mod.c, so it says so here.
 */
#include <linux/errno.h>
#include <linux/module.h>

#include "c2_target.h"

MODULE_INFO(depends, "core");

static struct c2_target *targets[2];

static void c2_board_remove(void)
{
	int i;

	for (i = 0; i < (int)ARRAY_SIZE(targets); i++) {
		if (targets[i])
			c2_target_destroy(targets[i]);
		targets[i] = NULL;
	}
}

static int __init c2_board_init(void)
{
	int i, ret;

	for (i = 0; i < (int)ARRAY_SIZE(targets); i++) {
		targets[i] = c2_target_create(64, 512);
		ret = c2_target_register(targets[i], "board");
		if (ret < 0) {
			c2_board_remove();
			return ret;
		}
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
