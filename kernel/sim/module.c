/*
 * Module records: init and exit functions, the information block,
 * parameters, reference counts and symbol exports.
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/kobject.h>
#include <linux/module.h>
#include <linux/printk.h>
#include <linux/sysfs.h>
#include <sim/sim.h>

#include "sim_internal.h"

/* Keeps a registry of modules and takes each one through load and unload. The registration
   functions build linked lists of modules, their information entries and parameters, and exported
   symbols; the other functions find entries by name and act on them. A load takes the state from
   UNFORMED through COMING to LIVE, or back to UNFORMED if init fails, and an unload goes through
   GOING to UNFORMED. One mutex guards the lists and the state changes, but it is dropped while
   init, exit and the sysfs calls run, so the state alone keeps a second load or unload out
   meanwhile. Reference counts are atomics and need no mutex. */
static pthread_mutex_t module_lock = PTHREAD_MUTEX_INITIALIZER;
static struct module *modules;

/* One exported symbol. The strings and the address are kept by pointer, so they must last as long
   as the program uses the list. */
struct export {
	const char *module;
	const char *symbol;
	const void *addr;
	int gpl_only;
	struct export *next;
};

static struct export *exports;

/* Called from constructors, before main(); a module may register several times. */
static void module_add(struct module *mod)
{
	/* Caller holds module_lock. Linking a module a second time would close the list into a loop,
	   and a search for an unknown name would never end. */
	struct module *m;

	for (m = modules; m; m = m->next)
		if (m == mod)
			return;
	mod->state = MODULE_STATE_UNFORMED;
	mod->next = modules;
	modules = mod;
}

/* Init and exit arrive in separate calls and in either order; whichever comes first puts the
   module on the list. */
void __sim_module_init(struct module *mod, initcall_t fn)
{
	pthread_mutex_lock(&module_lock);
	module_add(mod);
	mod->init = fn;
	pthread_mutex_unlock(&module_lock);
}

void __sim_module_exit(struct module *mod, exitcall_t fn)
{
	pthread_mutex_lock(&module_lock);
	module_add(mod);
	mod->exit = fn;
	pthread_mutex_unlock(&module_lock);
}

/* The entry itself is linked in, not a copy, so it must outlive the module record. The order kept
   here is the one sim_modinfo() counts in. */
void __sim_module_info(struct module *mod, struct module_info_entry *entry)
{
	struct module_info_entry **tail;

	pthread_mutex_lock(&module_lock);
	module_add(mod);
	/* Constructors of one file run in declaration order; keep it. */
	for (tail = &mod->info; *tail; tail = &(*tail)->next)
		;
	entry->next = NULL;
	*tail = entry;
	pthread_mutex_unlock(&module_lock);
}

void __sim_module_param(struct module *mod, struct kernel_param *kp)
{
	struct kernel_param **tail;

	pthread_mutex_lock(&module_lock);
	module_add(mod);
	/* Saves the initial value for sim_module_params_reset(). A value too large for the buffer is
	   not saved, and the reset then leaves the variable as it is. */
	if (kp->size <= sizeof(kp->saved))
		memcpy(kp->saved, kp->arg, kp->size);
	for (tail = &mod->params; *tail; tail = &(*tail)->next)
		;
	kp->next = NULL;
	*tail = kp;
	pthread_mutex_unlock(&module_lock);
}

void __sim_export_symbol(const char *module, const char *symbol, const void *addr, int gpl_only)
{
	/* Allocated before the lock is taken, as nothing here depends on the list until the entry is
	   linked. */
	struct export *e = sim_xcalloc(1, sizeof(*e));

	e->module = module;
	e->symbol = symbol;
	e->addr = addr;
	e->gpl_only = gpl_only;
	pthread_mutex_lock(&module_lock);
	/* Goes in at the front, so when two modules export one name a search without a module finds
	   the later export first. */
	e->next = exports;
	exports = e;
	pthread_mutex_unlock(&module_lock);
}

/* Caller holds module_lock. Records are never taken off the list, so the result stays valid after
   the unlock. */
static struct module *find_module(const char *name)
{
	struct module *m;

	for (m = modules; m; m = m->next)
		if (strcmp(m->name, name) == 0)
			return m;
	return NULL;
}

/* Caller holds module_lock. NULL means an unknown module or an unknown parameter; callers can't
   tell which, and those with an error code return -ENOENT for both. */
static struct kernel_param *find_param(const char *module, const char *param)
{
	struct module *m = find_module(module);
	struct kernel_param *kp;

	if (!m)
		return NULL;
	for (kp = m->params; kp; kp = kp->next)
		if (strcmp(kp->name, param) == 0)
			return kp;
	return NULL;
}

/* Reference counts. */

bool try_module_get(struct module *mod)
{
	if (!mod)
		return true;
	/* Only GOING is refused, so a reference can be taken while the module's init is still running. */
	if (__atomic_load_n(&mod->state, __ATOMIC_SEQ_CST) == MODULE_STATE_GOING)
		return false;
	__atomic_add_fetch(&mod->refcnt, 1, __ATOMIC_SEQ_CST);
	return true;
}

/* Has no state check and can't fail: it is for callers that know the module is there, as
   module_use_deps() does after finding it LIVE. */
void __module_get(struct module *mod)
{
	if (mod)
		__atomic_add_fetch(&mod->refcnt, 1, __ATOMIC_SEQ_CST);
}

void module_put(struct module *mod)
{
	/* The new count is what gets tested: the last matching put gives 0, one put too many gives -1
	   and is reported. */
	if (mod && __atomic_sub_fetch(&mod->refcnt, 1, __ATOMIC_SEQ_CST) < 0)
		sim_report_bug("BUG: module %s reference count below zero", mod->name);
}

int module_refcount(struct module *mod)
{
	return __atomic_load_n(&mod->refcnt, __ATOMIC_SEQ_CST);
}

/*
 * A loaded module's directory, "module/<name>", with "parameters/<param>"
 * files for the parameters whose permission bits are not 0.
 */
struct param_attribute {
	struct attribute attr;
	struct kernel_param *kp;
};

/* All that module_sysfs_remove() needs to undo module_sysfs_add(). The callbacks find their
   parameter through attrs, so the array must last as long as the directory. */
struct module_kobject {
	struct kobject kobj;
	struct kernfs_node *dir;
	struct param_attribute *attrs;
	struct module *mod;
	struct module_kobject *next;
};

static struct module_kobject *module_kobjects;

/* Caller holds module_lock. The type string decides how arg is read; the result is the length
   written, or -EINVAL for an unknown type. */
static int param_format(const struct kernel_param *kp, char *buf)
{
	const char *t = kp->type;

	if (!strcmp(t, "bool"))
		return sprintf(buf, "%c\n", *(bool *)kp->arg ? 'Y' : 'N');
	/* The variable holds the opposite of the text: a stored true prints N. param_parse() inverts
	   in the same way, so a written Y reads back as Y. */
	if (!strcmp(t, "invbool"))
		return sprintf(buf, "%c\n", *(bool *)kp->arg ? 'N' : 'Y');
	if (!strcmp(t, "charp"))
		return sprintf(buf, "%s\n", *(char **)kp->arg ? *(char **)kp->arg : "(null)");
	if (!strcmp(t, "byte"))
		return sprintf(buf, "%hhu\n", *(unsigned char *)kp->arg);
	if (!strcmp(t, "short"))
		return sprintf(buf, "%hd\n", *(short *)kp->arg);
	if (!strcmp(t, "ushort"))
		return sprintf(buf, "%hu\n", *(unsigned short *)kp->arg);
	if (!strcmp(t, "int"))
		return sprintf(buf, "%d\n", *(int *)kp->arg);
	if (!strcmp(t, "uint"))
		return sprintf(buf, "%u\n", *(unsigned int *)kp->arg);
	if (!strcmp(t, "long"))
		return sprintf(buf, "%ld\n", *(long *)kp->arg);
	if (!strcmp(t, "ulong"))
		return sprintf(buf, "%lu\n", *(unsigned long *)kp->arg);
	if (!strcmp(t, "ullong"))
		return sprintf(buf, "%llu\n", *(unsigned long long *)kp->arg);
	return -EINVAL;
}

static int param_parse(struct kernel_param *kp, const char *value);

static ssize_t param_attr_show(struct kobject *kobj, struct attribute *attr, char *buf)
{
	struct param_attribute *pa = container_of(attr, struct param_attribute, attr);
	int len;

	(void)kobj;
	/* Without the lock a store could free a charp value while it is being printed. */
	pthread_mutex_lock(&module_lock);
	len = param_format(pa->kp, buf);
	pthread_mutex_unlock(&module_lock);
	return len;
}

/* buf must end in a NUL, as param_parse() reads it as a string. */
static ssize_t param_attr_store(struct kobject *kobj, struct attribute *attr,
				const char *buf, size_t len)
{
	struct param_attribute *pa = container_of(attr, struct param_attribute, attr);
	int err;

	(void)kobj;
	pthread_mutex_lock(&module_lock);
	err = param_parse(pa->kp, buf);
	pthread_mutex_unlock(&module_lock);
	/* Returning the full length tells the writer that everything was consumed. */
	return err ? err : (ssize_t)len;
}

static const struct sysfs_ops param_sysfs_ops = {
	.show = param_attr_show,
	.store = param_attr_store,
};

static const struct kobj_type module_ktype = {
	.sysfs_ops = &param_sysfs_ops,
};

/* Takes module_lock itself at the end, so the caller must not hold it. */
static void module_sysfs_add(struct module *mod)
{
	struct module_kobject *mk = sim_xcalloc(1, sizeof(*mk));
	struct kernfs_node *params = NULL;
	struct kernel_param *kp;
	int n = 0, i = 0;

	mk->mod = mod;
	mk->kobj.name = mod->name;
	mk->kobj.ktype = &module_ktype;
	mk->dir = sim_sysfs_mkdir(sim_sysfs_dir("module"), mod->name, &mk->kobj);
	/* The load goes on without a directory; module_sysfs_remove() then finds no record and
	   returns. */
	if (IS_ERR(mk->dir)) {
		free(mk);
		return;
	}
	mk->kobj.sd = mk->dir;
	/* Counted first so that the array is allocated once: its elements must not move after sysfs
	   has their addresses. */
	for (kp = mod->params; kp; kp = kp->next)
		if (kp->perm)
			n++;
	mk->attrs = sim_xcalloc(n, sizeof(*mk->attrs));
	if (n)
		params = sim_sysfs_mkdir(mk->dir, "parameters", &mk->kobj);
	/* params is NULL when no parameter has permission bits and an error pointer when mkdir failed;
	   the loop is skipped for both. */
	for (kp = mod->params; kp && !IS_ERR_OR_NULL(params); kp = kp->next) {
		if (!kp->perm)
			continue;
		sysfs_attr_init(&mk->attrs[i].attr);
		mk->attrs[i].attr.name = kp->name;
		mk->attrs[i].attr.mode = kp->perm;
		mk->attrs[i].kp = kp;
		sim_sysfs_add_attr(params, &mk->attrs[i].attr, kp->perm);
		i++;
	}
	pthread_mutex_lock(&module_lock);
	mk->next = module_kobjects;
	module_kobjects = mk;
	pthread_mutex_unlock(&module_lock);
}

static void module_sysfs_remove(struct module *mod)
{
	struct module_kobject **link, *mk = NULL;

	pthread_mutex_lock(&module_lock);
	/* Walking the links rather than the nodes lets the first entry be removed like any other. */
	for (link = &module_kobjects; *link; link = &(*link)->next) {
		if ((*link)->mod == mod) {
			mk = *link;
			*link = mk->next;
			break;
		}
	}
	pthread_mutex_unlock(&module_lock);
	if (!mk)
		return;
	/* The directory goes first, as its files still refer to attrs. */
	sim_sysfs_remove(mk->dir);
	free(mk->attrs);
	free(mk);
}

/* Test side. */

/*
 * Takes a reference on every module m depends on, as resolving its symbols
 * does in the kernel. Called with the module lock held; a dependency that
 * is not loaded fails the load with -ENOENT.
 */
static int module_use_deps(struct module *m)
{
	struct module_info_entry *e;
	char name[64];
	int ret = 0;

	for (e = m->info; e && !ret; e = e->next) {
		const char *p = e->value;

		if (strcmp(e->tag, "depends") != 0)
			continue;
		/* Splits the list at commas: "a,b" gives "a", then "b". An empty item has length 0 and is
		   passed over. */
		while (*p && !ret) {
			size_t len = strcspn(p, ",");
			struct module *dep;

			if (len && len < sizeof(name)) {
				memcpy(name, p, len);
				name[len] = '\0';
				dep = find_module(name);
				if (!dep || dep->state != MODULE_STATE_LIVE) {
					pr_warn("%s: Unknown symbols from %s (err %d)\n",
						m->name, name, -ENOENT);
					/* References taken before the failure stay in m->uses; the caller returns them
					   with module_unuse_deps(). */
					ret = -ENOENT;
					break;
				}
				m->uses = realloc(m->uses, (m->nuses + 1) * sizeof(*m->uses));
				if (!m->uses)
					abort();
				m->uses[m->nuses++] = dep;
				/* Both counts go up: users lets an unload see that other modules depend on this
				   one, apart from plain references. A dependency named twice is counted twice, and
				   given back twice. */
				dep->users++;
				__module_get(dep);
			}
			p += len;
			if (*p == ',')
				p++;
		}
	}
	return ret;
}

/* Gives back what module_use_deps() took; module lock held. */
static void module_unuse_deps(struct module *m)
{
	int i;

	for (i = 0; i < m->nuses; i++) {
		m->uses[i]->users--;
		module_put(m->uses[i]);
	}
	/* The record is used again by the next load, which must start from an empty list. */
	free(m->uses);
	m->uses = NULL;
	m->nuses = 0;
}

int sim_module_load(const char *name)
{
	struct module *m;
	int ret = 0;

	pthread_mutex_lock(&module_lock);
	m = find_module(name);
	/* A module that is COMING, LIVE or GOING gives -EEXIST. */
	if (!m || m->state != MODULE_STATE_UNFORMED) {
		pthread_mutex_unlock(&module_lock);
		return m ? -EEXIST : -ENOENT;
	}
	ret = module_use_deps(m);
	if (ret) {
		module_unuse_deps(m);
		pthread_mutex_unlock(&module_lock);
		return ret;
	}
	/* Set before the unlock, so that a second load or an unload is turned away while init runs. */
	m->state = MODULE_STATE_COMING;
	pthread_mutex_unlock(&module_lock);

	/* As in the kernel, the module's sysfs directory exists while its
	 * init runs. The init function runs without the module lock, as it
	 * may well call into other modules' registration functions. */
	module_sysfs_add(m);
	if (m->init)
		ret = m->init();
	/* Reports locks or disabled interrupts that init left behind and clears them, whether init
	   failed or not. */
	sim_user_return("module init");
	if (ret)
		module_sysfs_remove(m);

	pthread_mutex_lock(&module_lock);
	if (ret) {
		/* The dependencies are returned and the state goes back to UNFORMED, so a failed module
		   can be loaded again. */
		module_unuse_deps(m);
		m->state = MODULE_STATE_UNFORMED;
		if (ret > 0) {
			sim_report_bug("BUG: module %s init returned a positive value %d",
				       name, ret);
			ret = -EINVAL;
		}
	} else {
		/* Only now can other modules depend on this one. */
		m->state = MODULE_STATE_LIVE;
	}
	pthread_mutex_unlock(&module_lock);
	return ret;
}

int sim_module_unload(const char *name)
{
	struct module *m;
	int ret = 0;

	pthread_mutex_lock(&module_lock);
	m = find_module(name);
	if (!m || m->state == MODULE_STATE_UNFORMED)
		ret = -ENOENT;
	/* As delete_module(): other modules use it first, */
	else if (m->users)
		ret = -EWOULDBLOCK;
	/* its init or exit is running, */
	else if (m->state != MODULE_STATE_LIVE)
		ret = -EBUSY;
	/* it has no exit to undo its init, */
	else if (m->init && !m->exit)
		ret = -EBUSY;
	/* or someone holds it. */
	else if (module_refcount(m) > 0)
		ret = -EWOULDBLOCK;
	if (ret) {
		pthread_mutex_unlock(&module_lock);
		return ret;
	}
	/* From here try_module_get() refuses, a second unload gets -EBUSY and a load gets -EEXIST. */
	m->state = MODULE_STATE_GOING;
	pthread_mutex_unlock(&module_lock);

	if (m->exit)
		m->exit();
	sim_user_return("module exit");
	/* Takes module_lock itself, so it has to run before the lock is taken again. */
	module_sysfs_remove(m);

	pthread_mutex_lock(&module_lock);
	/* Comes after exit, which may still call into the modules it depends on. */
	module_unuse_deps(m);
	m->state = MODULE_STATE_UNFORMED;
	pthread_mutex_unlock(&module_lock);
	return 0;
}

int sim_module_loaded(const char *name)
{
	struct module *m;
	int loaded;

	pthread_mutex_lock(&module_lock);
	m = find_module(name);
	/* False while init or exit is still running. */
	loaded = m && m->state == MODULE_STATE_LIVE;
	pthread_mutex_unlock(&module_lock);
	return loaded;
}

/* Gives the value of the entry number n, from 0, among those with this tag, or NULL. "name" comes
   from the record and has one value. */
const char *sim_modinfo(const char *module, const char *tag, unsigned int n)
{
	struct module_info_entry *e;
	const char *value = NULL;
	struct module *m;

	pthread_mutex_lock(&module_lock);
	m = find_module(module);
	if (m && strcmp(tag, "name") == 0) {
		value = n == 0 ? m->name : NULL;
	} else if (m) {
		for (e = m->info; e; e = e->next) {
			/* n counts down only on a matching tag. With n = 1 the first match tests 1 and leaves
			   0, and the second match is returned. */
			if (strcmp(e->tag, tag) == 0 && n-- == 0) {
				value = e->value;
				break;
			}
		}
	}
	pthread_mutex_unlock(&module_lock);
	return value;
}

/* Caller holds module_lock. Numbers and booleans are checked in full before arg is written, so a
   rejected value leaves the old one in place. */
static int param_parse(struct kernel_param *kp, const char *value)
{
	const char *t = kp->type;
	long long s;
	unsigned long long u;
	bool b;
	int err;

	if (strcmp(t, "bool") == 0 || strcmp(t, "invbool") == 0) {
		/* An empty value means "on", as a bare "name" on the command line. */
		if (!*value)
			b = true;
		else if ((err = kstrtobool(value, &b)))
			return err;
		*(bool *)kp->arg = strcmp(t, "invbool") == 0 ? !b : b;
		return 0;
	}
	if (strcmp(t, "charp") == 0) {
		/* The caller's text may not outlive the call; keep a copy. */
		free(kp->owned);
		/* owned records only copies made here, so the module's own default string is never passed
		   to free(). */
		kp->owned = sim_xstrdup(value);
		*(char **)kp->arg = kp->owned;
		return 0;
	}
	if (strcmp(t, "byte") == 0 || strcmp(t, "ushort") == 0 || strcmp(t, "uint") == 0 ||
	    strcmp(t, "ulong") == 0 || strcmp(t, "ullong") == 0) {
		if ((err = kstrtoull(value, 0, &u)))
			return err;
		/* Any bit above the type's width is an overflow: for a byte, 255 >> 8 is 0 and passes, 256
		   >> 8 is 1 and fails. The size test comes first, as shifting 64 bits by 64 is undefined. */
		if (kp->size < sizeof(u) && u >> (8 * kp->size))
			return -EINVAL;
		memcpy(kp->arg, &u, kp->size);	/* little-endian: the low bytes */
		return 0;
	}
	if (strcmp(t, "short") == 0 || strcmp(t, "int") == 0 || strcmp(t, "long") == 0) {
		long long lo, hi;

		if ((err = kstrtoll(value, 0, &s)))
			return err;
		/* For a 2-byte short this gives 32767, and lo becomes -32768. The 8-byte limit is built
		   separately, as 1LL << 63 would overflow. */
		hi = kp->size >= sizeof(s) ? (long long)(~0ULL >> 1) : (1LL << (8 * kp->size - 1)) - 1;
		lo = -hi - 1;
		if (s < lo || s > hi)
			return -EINVAL;
		memcpy(kp->arg, &s, kp->size);
		return 0;
	}
	return -EINVAL;
}

/* Looks at neither the permission bits nor the module state, so a parameter can be set before the
   module is loaded. */
int sim_module_param_set(const char *module, const char *param, const char *value)
{
	struct kernel_param *kp;
	int ret;

	pthread_mutex_lock(&module_lock);
	kp = find_param(module, param);
	ret = kp ? param_parse(kp, value) : -ENOENT;
	pthread_mutex_unlock(&module_lock);
	return ret;
}

void sim_module_params_reset(const char *module)
{
	struct kernel_param *kp;
	struct module *m;

	pthread_mutex_lock(&module_lock);
	m = find_module(module);
	for (kp = m ? m->params : NULL; kp; kp = kp->next) {
		/* The saved pointer of a charp is put back before its copy is freed, so the variable
		   doesn't point at freed memory. */
		if (kp->size <= sizeof(kp->saved))
			memcpy(kp->arg, kp->saved, kp->size);
		free(kp->owned);
		kp->owned = NULL;
	}
	pthread_mutex_unlock(&module_lock);
}

int sim_module_param_perm(const char *module, const char *param)
{
	struct kernel_param *kp;
	int perm;

	pthread_mutex_lock(&module_lock);
	kp = find_param(module, param);
	perm = kp ? kp->perm : -ENOENT;
	pthread_mutex_unlock(&module_lock);
	return perm;
}

const char *sim_module_param_type(const char *module, const char *param)
{
	struct kernel_param *kp;
	const char *type;

	pthread_mutex_lock(&module_lock);
	kp = find_param(module, param);
	type = kp ? kp->type : NULL;
	pthread_mutex_unlock(&module_lock);
	return type;
}

/* A NULL module matches every exporter. gpl_only may be NULL and is written only when the symbol
   is found. */
int sim_symbol_exported(const char *module, const char *symbol, int *gpl_only)
{
	struct export *e;
	int found = 0;

	pthread_mutex_lock(&module_lock);
	for (e = exports; e; e = e->next) {
		if (strcmp(e->symbol, symbol) == 0 && (!module || strcmp(e->module, module) == 0)) {
			found = 1;
			if (gpl_only)
				*gpl_only = e->gpl_only;
			break;
		}
	}
	pthread_mutex_unlock(&module_lock);
	return found;
}
