/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Modules. A file built as a module is compiled with KBUILD_MODNAME set to
 * the module's name; it then gets its own module record (THIS_MODULE).
 * module_init(), module_exit(), the MODULE_*() information and the module
 * parameters are recorded there at program start, and a test loads and
 * unloads the module by name (see <sim/sim.h>), which calls its init and
 * exit functions.
 *
 * Link module sources into a test as objects, not from a static library:
 * nothing else refers to them, and the linker would drop them otherwise.
 *
 * Which modules a module needs is what modpost (sim/kbuild/modpost.sh)
 * records in its .mod.c as MODULE_INFO(depends, "a,b"): the modules whose
 * exports it uses. Loading it needs those modules loaded, and holds them
 * until it is unloaded: a module whose exports are in use cannot be
 * unloaded.
 */
#ifndef _LINUX_MODULE_H
#define _LINUX_MODULE_H

#include <linux/compiler.h>
#include <linux/export.h>
#include <linux/init.h>
#include <linux/kernel.h>
#include <linux/moduleparam.h>
#include <linux/stringify.h>
#include <linux/types.h>

enum module_state {
	MODULE_STATE_LIVE,	/* loaded, init returned 0 */
	MODULE_STATE_COMING,	/* init running */
	MODULE_STATE_GOING,	/* exit running */
	MODULE_STATE_UNFORMED,	/* not loaded */
};

struct module_info_entry {
	const char *tag;
	const char *value;
	struct module_info_entry *next;
};

struct module {
	const char *name;
	enum module_state state;
	initcall_t init;
	exitcall_t exit;
	int refcnt;
	int users;				/* loaded modules that use our exports */
	struct module **uses;			/* the modules whose exports we use */
	int nuses;
	struct module_info_entry *info;		/* in declaration order */
	struct kernel_param *params;
	struct module *next;
};

void __sim_module_init(struct module *mod, initcall_t fn);
void __sim_module_exit(struct module *mod, exitcall_t fn);
void __sim_module_info(struct module *mod, struct module_info_entry *entry);

bool try_module_get(struct module *mod);
void module_put(struct module *mod);
void __module_get(struct module *mod);
int module_refcount(struct module *mod);

/*
 * As in the kernel, a module's record is defined in the .mod.c that
 * modpost writes for it, and localised when the module's objects are
 * linked into one (several modules share a test program). The comedi core
 * and its PPI support, which are part of the stand-in, carry their record
 * in their one source file instead (SIM_BUILTIN_MODULE).
 */
#if defined(KBUILD_MODNAME) && defined(SIM_BUILTIN_MODULE)
static struct module __this_module __maybe_unused = {
	.name = KBUILD_MODNAME,
	.state = MODULE_STATE_UNFORMED,
};
#define THIS_MODULE (&__this_module)
#elif defined(KBUILD_MODNAME)
extern struct module __this_module;
#define THIS_MODULE (&__this_module)
#else
#define THIS_MODULE ((struct module *)0)
#endif

#define module_init(initfn)						\
	static void __attribute__((__constructor__, __used__))		\
	__sim_module_init_##initfn(void)				\
	{								\
		__sim_module_init(&__this_module, initfn);		\
	}

#define module_exit(exitfn)						\
	static void __attribute__((__constructor__, __used__))		\
	__sim_module_exit_##exitfn(void)				\
	{								\
		__sim_module_exit(&__this_module, exitfn);		\
	}

#define __MODULE_INFO(tag, name, info) \
	___MODULE_INFO(tag, info, __UNIQUE_ID(name), __UNIQUE_ID(name##_record))

/*
 * Each entry is recorded twice: for the loader here, and as the kernel
 * keeps it, a "tag=value" string in the object's .modinfo section, where
 * modinfo, depmod and dkms read it from the .ko.
 */
#define ___MODULE_INFO(_tag, info, id, ctor)				\
	static const char __PASTE(id, _modinfo)[] __used		\
		__section(".modinfo") __aligned(1) =			\
		__stringify(_tag) "=" info;				\
	static struct module_info_entry id = {				\
		.tag = __stringify(_tag),				\
		.value = info,						\
	};								\
	static void __attribute__((__constructor__, __used__))		\
	ctor(void)							\
	{								\
		__sim_module_info(&__this_module, &id);			\
	}

#define MODULE_INFO(tag, info)		__MODULE_INFO(tag, tag, info)
#define MODULE_LICENSE(_license)	MODULE_INFO(license, _license)
#define MODULE_AUTHOR(_author)		MODULE_INFO(author, _author)
#define MODULE_DESCRIPTION(_desc)	MODULE_INFO(description, _desc)
#define MODULE_ALIAS(_alias)		MODULE_INFO(alias, _alias)
#define MODULE_VERSION(_version)	MODULE_INFO(version, _version)
#define MODULE_SOFTDEP(_softdep)	MODULE_INFO(softdep, _softdep)
#define MODULE_FIRMWARE(_firmware)	MODULE_INFO(firmware, _firmware)
#define MODULE_IMPORT_NS(ns)		MODULE_INFO(import_ns, __stringify(ns))
#define MODULE_DEVICE_TABLE(type, name)

#endif /* _LINUX_MODULE_H */
