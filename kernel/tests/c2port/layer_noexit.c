/*
 * A module with an init and no exit: nothing could undo what its init
 * did, so it can never be unloaded.
 */
#include <linux/init.h>
#include <linux/module.h>

static int inits;

static int __init noexit_init(void)
{
	inits++;
	return 0;
}

module_init(noexit_init);
MODULE_LICENSE("GPL");
