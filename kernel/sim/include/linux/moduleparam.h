/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Module parameters. module_param() records the parameter with its type
 * name and permission bits in the module's record; a test sets it from a
 * string before it loads the module, the way the module's command line
 * would (see <sim/sim.h>).
 */
#ifndef _LINUX_MODULE_PARAMS_H
#define _LINUX_MODULE_PARAMS_H

#include <linux/build_bug.h>
#include <linux/compiler.h>
#include <linux/stringify.h>
#include <linux/types.h>

struct module;

struct kernel_param {
	const char *name;
	const char *type;	/* "int", "uint", "bool", "charp", ... */
	umode_t perm;
	void *arg;
	size_t size;		/* bytes behind arg */
	unsigned char saved[sizeof(long long)];	/* value at program start */
	char *owned;		/* charp: the copy of the text last set */
	struct kernel_param *next;
};

void __sim_module_param(struct module *mod, struct kernel_param *kp);

/* Element types: param_check_<type>() rejects a variable of the wrong type. */
#define __param_check(name, p, type) \
	static inline type __always_unused *__check_##name(void) { return (p); }

#define param_check_byte(name, p)	__param_check(name, p, unsigned char)
#define param_check_short(name, p)	__param_check(name, p, short)
#define param_check_ushort(name, p)	__param_check(name, p, unsigned short)
#define param_check_int(name, p)	__param_check(name, p, int)
#define param_check_uint(name, p)	__param_check(name, p, unsigned int)
#define param_check_long(name, p)	__param_check(name, p, long)
#define param_check_ulong(name, p)	__param_check(name, p, unsigned long)
#define param_check_ullong(name, p)	__param_check(name, p, unsigned long long)
#define param_check_charp(name, p)	__param_check(name, p, char *)
#define param_check_bool(name, p)	__param_check(name, p, bool)
#define param_check_invbool(name, p)	__param_check(name, p, bool)

/*
 * The type name is only ever pasted or stringified, never expanded: "bool"
 * is a macro in user space.
 */
#define __module_param(_name, _value, _check, _typestr, _stem, _perm)	\
	_check(_name, &(_value));					\
	static struct kernel_param __param_##_name = {			\
		.name = #_name,						\
		.type = _typestr,					\
		.perm = VERIFY_OCTAL_PERMISSIONS(_perm),		\
		.arg = &(_value),					\
		.size = sizeof(_value),					\
	};								\
	static void __attribute__((__constructor__, __used__))		\
	__sim_param_##_name(void)					\
	{								\
		__sim_module_param(&__this_module, &__param_##_name);	\
	}								\
	__MODULE_INFO(parmtype, _stem, #_name ":" _typestr)

#define module_param_named(name, value, type, perm) \
	__module_param(name, value, param_check_##type, #type, name##type, perm)

#define module_param(name, type, perm) \
	__module_param(name, name, param_check_##type, #type, name##type, perm)

#define MODULE_PARM_DESC(_parm, desc) \
	__MODULE_INFO(parm, _parm, #_parm ":" desc)

#endif /* _LINUX_MODULE_PARAMS_H */
