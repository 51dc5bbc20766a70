/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Symbol exports. Each export is recorded at program start with the name of
 * the module that makes it and whether it is restricted to GPL modules.
 */
#ifndef _LINUX_EXPORT_H
#define _LINUX_EXPORT_H

#include <linux/compiler.h>

void __sim_export_symbol(const char *module, const char *symbol, const void *addr,
			 int gpl_only);

#ifdef KBUILD_MODNAME
#define __SIM_EXPORT_MODNAME	KBUILD_MODNAME
#else
#define __SIM_EXPORT_MODNAME	"vmlinux"
#endif

/* The recording function's name tells modpost the kind of export:
 * __sim_export_<sym> or __sim_gpl_export_<sym>. */
#define __EXPORT_SYMBOL(sym, gpl, prefix)				\
	static void __attribute__((__constructor__, __used__))		\
	prefix##sym(void)						\
	{								\
		__sim_export_symbol(__SIM_EXPORT_MODNAME, #sym,		\
				    (const void *)&sym, gpl);		\
	}

#define EXPORT_SYMBOL(sym)		__EXPORT_SYMBOL(sym, 0, __sim_export_)
#define EXPORT_SYMBOL_GPL(sym)		__EXPORT_SYMBOL(sym, 1, __sim_gpl_export_)
#define EXPORT_SYMBOL_NS(sym, ns)	__EXPORT_SYMBOL(sym, 0, __sim_export_)
#define EXPORT_SYMBOL_NS_GPL(sym, ns)	__EXPORT_SYMBOL(sym, 1, __sim_gpl_export_)

#endif /* _LINUX_EXPORT_H */
