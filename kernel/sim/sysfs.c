/*
 * The in-memory sysfs tree and its file semantics.
 *
 * One lock guards the tree's shape. Attribute handlers run outside it, with
 * an active count on their file, so handlers of different files (and of one
 * file) run in parallel; removing a file waits until its running handlers
 * have returned, as kernfs drains active references.
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/bug.h>
#include <linux/err.h>
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/kobject.h>
#include <linux/printk.h>
#include <linux/sysfs.h>
#include <sim/sim.h>

#include "sim_internal.h"

enum node_type { NODE_DIR, NODE_ATTR, NODE_BIN, NODE_LINK };

struct kernfs_node {
	char *name;
	enum node_type type;
	umode_t mode;
	struct kernfs_node *parent;
	struct kernfs_node *children, *last_child, *next;
	struct kobject *kobj;		/* the object the directory or file belongs to */
	const struct attribute *attr;
	const struct bin_attribute *battr;
	loff_t size;			/* binary files: taken from the attribute at creation */
	struct kernfs_node *target;	/* links */
	int active;			/* handlers running in this file */
	int refs;			/* parent's hold, links to it, lookups in flight */
	bool removed;
};

static pthread_mutex_t tree_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t drained = PTHREAD_COND_INITIALIZER;
static struct kernfs_node root = {
	.name = "", .type = NODE_DIR, .mode = 0755, .refs = 1,
};

static struct kernfs_node *node_new(struct kernfs_node *parent, const char *name,
				    enum node_type type, umode_t mode)
{
	struct kernfs_node *n = sim_xcalloc(1, sizeof(*n));

	n->name = sim_xstrdup(name);
	n->type = type;
	n->mode = mode;
	n->parent = parent;
	n->refs = 1;
	if (parent->last_child)
		parent->last_child->next = n;
	else
		parent->children = n;
	parent->last_child = n;
	return n;
}

static void node_put(struct kernfs_node *n)
{
	if (--n->refs == 0) {
		if (n->type == NODE_LINK)
			node_put(n->target);
		free(n->name);
		free(n);
	}
}

static struct kernfs_node *child_locked(struct kernfs_node *dir, const char *name, size_t len)
{
	struct kernfs_node *c;

	for (c = dir->children; c; c = c->next)
		if (strlen(c->name) == len && memcmp(c->name, name, len) == 0)
			return c;
	return NULL;
}

struct kernfs_node *sim_sysfs_child(struct kernfs_node *dir, const char *name)
{
	struct kernfs_node *c;

	pthread_mutex_lock(&tree_lock);
	c = child_locked(dir, name, strlen(name));
	pthread_mutex_unlock(&tree_lock);
	return c;
}

static void warn_dup(struct kernfs_node *dir, const char *name)
{
	char *path = sim_sysfs_path(dir);

	pr_warn("sysfs: cannot create duplicate filename '/%s%s%s'\n", path, *path ? "/" : "",
		name);
	free(path);
}

/* Walks a path; follows links. Called with the tree lock held. */
static struct kernfs_node *lookup_locked(const char *path)
{
	struct kernfs_node *n = &root;
	const char *p = path;

	while (*p) {
		size_t len = strcspn(p, "/");

		if (len == 0 || (len == 1 && p[0] == '.')) {
			/* nothing */
		} else if (len == 2 && p[0] == '.' && p[1] == '.') {
			if (n->parent)
				n = n->parent;
		} else {
			if (n->type != NODE_DIR)
				return NULL;
			n = child_locked(n, p, len);
			if (!n)
				return NULL;
		}
		while (n->type == NODE_LINK) {
			n = n->target;
			if (n->removed)
				return NULL;
		}
		p += len;
		if (*p == '/')
			p++;
	}
	return n;
}

struct kernfs_node *sim_sysfs_dir(const char *path)
{
	struct kernfs_node *n = &root;
	const char *p = path;

	pthread_mutex_lock(&tree_lock);
	while (*p) {
		size_t len = strcspn(p, "/");

		if (len) {
			struct kernfs_node *c = child_locked(n, p, len);

			if (!c) {
				char *name = strndup(p, len);

				if (!name)
					abort();
				c = node_new(n, name, NODE_DIR, 0755);
				free(name);
			}
			n = c;
		}
		p += len;
		if (*p == '/')
			p++;
	}
	pthread_mutex_unlock(&tree_lock);
	return n;
}

struct kernfs_node *sim_sysfs_mkdir(struct kernfs_node *parent, const char *name,
				    struct kobject *kobj)
{
	struct kernfs_node *n;

	pthread_mutex_lock(&tree_lock);
	if (child_locked(parent, name, strlen(name))) {
		pthread_mutex_unlock(&tree_lock);
		warn_dup(parent, name);
		return ERR_PTR(-EEXIST);
	}
	n = node_new(parent, name, NODE_DIR, 0755);
	n->kobj = kobj;
	pthread_mutex_unlock(&tree_lock);
	return n;
}

static int add_file(struct kernfs_node *dir, const char *name, enum node_type type,
		    umode_t mode, const struct attribute *attr,
		    const struct bin_attribute *battr, loff_t size)
{
	struct kernfs_node *n;

	pthread_mutex_lock(&tree_lock);
	if (child_locked(dir, name, strlen(name))) {
		pthread_mutex_unlock(&tree_lock);
		warn_dup(dir, name);
		return -EEXIST;
	}
	n = node_new(dir, name, type, mode);
	n->kobj = dir->kobj;
	n->attr = attr;
	n->battr = battr;
	n->size = size;
	pthread_mutex_unlock(&tree_lock);
	return 0;
}

int sim_sysfs_add_attr(struct kernfs_node *dir, const struct attribute *attr, umode_t mode)
{
	return add_file(dir, attr->name, NODE_ATTR, mode, attr, NULL, PAGE_SIZE);
}

int sim_sysfs_add_bin(struct kernfs_node *dir, const struct bin_attribute *battr,
		      umode_t mode, loff_t size)
{
	return add_file(dir, battr->attr.name, NODE_BIN, mode, &battr->attr, battr, size);
}

int sim_sysfs_add_link(struct kernfs_node *dir, const char *name, struct kernfs_node *target)
{
	struct kernfs_node *n;

	pthread_mutex_lock(&tree_lock);
	if (child_locked(dir, name, strlen(name))) {
		pthread_mutex_unlock(&tree_lock);
		warn_dup(dir, name);
		return -EEXIST;
	}
	n = node_new(dir, name, NODE_LINK, 0777);
	n->target = target;
	target->refs++;
	pthread_mutex_unlock(&tree_lock);
	return 0;
}

static void mark_removed(struct kernfs_node *n)
{
	struct kernfs_node *c;

	n->removed = true;
	for (c = n->children; c; c = c->next)
		mark_removed(c);
}

static bool busy(const struct kernfs_node *n)
{
	const struct kernfs_node *c;

	if (n->active)
		return true;
	for (c = n->children; c; c = c->next)
		if (busy(c))
			return true;
	return false;
}

static void release_tree(struct kernfs_node *n)
{
	struct kernfs_node *c = n->children, *next;

	for (; c; c = next) {
		next = c->next;
		release_tree(c);
	}
	n->children = n->last_child = NULL;
	node_put(n);
}

static void unlink_locked(struct kernfs_node *n)
{
	struct kernfs_node *parent = n->parent, **link, *prev = NULL;

	for (link = &parent->children; *link && *link != n; link = &(*link)->next)
		prev = *link;
	if (!*link)
		return;
	*link = n->next;
	if (parent->last_child == n)
		parent->last_child = prev;
	n->next = NULL;
}

void sim_sysfs_remove(struct kernfs_node *node)
{
	if (!node || IS_ERR(node))
		return;
	pthread_mutex_lock(&tree_lock);
	unlink_locked(node);
	mark_removed(node);
	while (busy(node))
		pthread_cond_wait(&drained, &tree_lock);
	release_tree(node);
	pthread_mutex_unlock(&tree_lock);
}

void sim_sysfs_remove_child(struct kernfs_node *dir, const char *name)
{
	struct kernfs_node *c = sim_sysfs_child(dir, name);

	if (c)
		sim_sysfs_remove(c);
}

static size_t path_len(const struct kernfs_node *n)
{
	return n->parent ? path_len(n->parent) + strlen(n->name) + (n->parent->parent ? 1 : 0) : 0;
}

static char *path_fill(const struct kernfs_node *n, char *end)
{
	size_t len;

	if (!n->parent)
		return end;
	len = strlen(n->name);
	end -= len;
	memcpy(end, n->name, len);
	if (n->parent->parent)
		*--end = '/';
	return path_fill(n->parent, end);
}

char *sim_sysfs_path(const struct kernfs_node *node)
{
	char *buf;
	size_t len;

	pthread_mutex_lock(&tree_lock);
	len = path_len(node);
	buf = sim_xmalloc(len + 1);
	buf[len] = '\0';
	path_fill(node, buf + len);
	pthread_mutex_unlock(&tree_lock);
	return buf;
}

/* File operations. */

/* Finds a file and marks a handler active in it. */
static struct kernfs_node *file_get(const char *path, int *err)
{
	struct kernfs_node *n;

	pthread_mutex_lock(&tree_lock);
	n = lookup_locked(path);
	if (!n) {
		*err = -ENOENT;
	} else if (n->type == NODE_DIR) {
		*err = -EISDIR;
		n = NULL;
	} else {
		n->active++;
		n->refs++;
	}
	pthread_mutex_unlock(&tree_lock);
	return n;
}

static void file_put(struct kernfs_node *n)
{
	pthread_mutex_lock(&tree_lock);
	n->active--;
	pthread_cond_broadcast(&drained);
	node_put(n);
	pthread_mutex_unlock(&tree_lock);
}

static const struct sysfs_ops *ops_of(const struct kernfs_node *n)
{
	if (n->kobj && n->kobj->ktype)
		return n->kobj->ktype->sysfs_ops;
	return NULL;
}

/* The checks made when the file is opened: the mode must allow the access
 * (even for root) and the file must have a handler for it. */
static int open_check(const struct kernfs_node *n, bool write)
{
	const struct sysfs_ops *ops = ops_of(n);
	bool has;

	if (n->type == NODE_BIN)
		has = write ? n->battr->write != NULL : n->battr->read != NULL;
	else
		has = ops && (write ? ops->store != NULL : ops->show != NULL);
	if (!(n->mode & (write ? S_IWUGO : S_IRUGO)) || !has)
		return -EACCES;
	return 0;
}

static ssize_t attr_read(struct kernfs_node *n, void *buf, size_t count, long long off)
{
	char *page = sim_xcalloc(1, PAGE_SIZE + 1);
	ssize_t len;

	len = ops_of(n)->show(n->kobj, (struct attribute *)n->attr, page);
	if (len >= (ssize_t)PAGE_SIZE) {
		pr_warn("fill_read_buffer: %s returned bad count\n", n->name);
		len = PAGE_SIZE - 1;
	}
	if (len >= 0) {
		if (off >= len) {
			len = 0;
		} else {
			len -= off;
			if ((size_t)len > count)
				len = count;
			memcpy(buf, page + off, len);
		}
	}
	free(page);
	return len;
}

static ssize_t attr_write(struct kernfs_node *n, const void *buf, size_t count)
{
	char *page;
	ssize_t ret;

	if (count > PAGE_SIZE)
		return -E2BIG;
	if (!count)
		return 0;
	page = sim_xmalloc(count + 1);
	memcpy(page, buf, count);
	page[count] = '\0';
	ret = ops_of(n)->store(n->kobj, (struct attribute *)n->attr, page, count);
	free(page);
	return ret;
}

static ssize_t bin_call_read(struct kernfs_node *n, void *buf, size_t count, long long off)
{
	char *bounce = sim_xcalloc(1, count);
	ssize_t ret;

	ret = n->battr->read(NULL, n->kobj, (struct bin_attribute *)n->battr, bounce, off, count);
	if (ret > (ssize_t)count)
		ret = count;
	if (ret > 0)
		memcpy(buf, bounce, ret);
	free(bounce);
	return ret;
}

static ssize_t bin_call_write(struct kernfs_node *n, const void *buf, size_t count,
			      long long off)
{
	char *bounce = sim_xmalloc(count);
	ssize_t ret;

	memcpy(bounce, buf, count);
	ret = n->battr->write(NULL, n->kobj, (struct bin_attribute *)n->battr, bounce, off,
			      count);
	free(bounce);
	return ret;
}

static ssize_t bin_read(struct kernfs_node *n, void *buf, size_t count, long long off)
{
	if (count > PAGE_SIZE)
		count = PAGE_SIZE;
	if (!count)
		return 0;
	if (n->size) {
		if (off >= n->size)
			return 0;
		if (off + (long long)count > n->size)
			count = n->size - off;
	}
	return bin_call_read(n, buf, count, off);
}

static ssize_t bin_write(struct kernfs_node *n, const void *buf, size_t count, long long off)
{
	if (count > PAGE_SIZE)
		count = PAGE_SIZE;
	if (n->size) {
		if (n->size <= off)
			return -EFBIG;
		if (off + (long long)count > n->size)
			count = n->size - off;
	}
	if (!count)
		return 0;
	return bin_call_write(n, buf, count, off);
}

static ssize_t file_io(const char *path, void *rbuf, const void *wbuf, size_t count,
		       long long off, bool raw)
{
	bool write = wbuf != NULL;
	struct kernfs_node *n;
	ssize_t ret;
	int err;

	if (off < 0)
		return -EINVAL;
	n = file_get(path, &err);
	if (!n)
		return err;
	if (raw && n->type != NODE_BIN) {
		ret = -EINVAL;
	} else if ((ret = open_check(n, write)) == 0) {
		if (n->type == NODE_BIN && raw)
			ret = write ? bin_call_write(n, wbuf, count, off)
				    : bin_call_read(n, rbuf, count, off);
		else if (n->type == NODE_BIN)
			ret = write ? bin_write(n, wbuf, count, off) : bin_read(n, rbuf, count, off);
		else
			ret = write ? attr_write(n, wbuf, count) : attr_read(n, rbuf, count, off);
	}
	file_put(n);
	return ret;
}

ssize_t sim_sysfs_read(const char *path, void *buf, size_t count, long long off)
{
	return file_io(path, buf, NULL, count, off, false);
}

ssize_t sim_sysfs_write(const char *path, const void *buf, size_t count, long long off)
{
	return file_io(path, NULL, buf ? buf : "", count, off, false);
}

ssize_t sim_sysfs_bin_call_read(const char *path, void *buf, size_t count, long long off)
{
	return file_io(path, buf, NULL, count, off, true);
}

ssize_t sim_sysfs_bin_call_write(const char *path, const void *buf, size_t count,
				 long long off)
{
	return file_io(path, NULL, buf ? buf : "", count, off, true);
}

int sim_sysfs_mode(const char *path)
{
	struct kernfs_node *n;
	int mode;

	pthread_mutex_lock(&tree_lock);
	n = lookup_locked(path);
	mode = n ? n->mode : -ENOENT;
	pthread_mutex_unlock(&tree_lock);
	return mode;
}

long long sim_sysfs_size(const char *path)
{
	struct kernfs_node *n;
	long long size;

	pthread_mutex_lock(&tree_lock);
	n = lookup_locked(path);
	size = !n ? -ENOENT : n->type == NODE_DIR ? 0 : n->size;
	pthread_mutex_unlock(&tree_lock);
	return size;
}

int sim_sysfs_exists(const char *path)
{
	return sim_sysfs_mode(path) >= 0;
}

int sim_sysfs_is_dir(const char *path)
{
	struct kernfs_node *n;
	int ret;

	pthread_mutex_lock(&tree_lock);
	n = lookup_locked(path);
	ret = !n ? -ENOENT : n->type == NODE_DIR;
	pthread_mutex_unlock(&tree_lock);
	return ret;
}

char *sim_sysfs_list(const char *dir)
{
	struct kernfs_node *n, *c;
	size_t len = 1;
	char *out = NULL, *p;

	pthread_mutex_lock(&tree_lock);
	n = lookup_locked(dir);
	if (n && n->type == NODE_DIR) {
		for (c = n->children; c; c = c->next)
			len += strlen(c->name) + 1;
		out = p = sim_xmalloc(len);
		for (c = n->children; c; c = c->next)
			p += sprintf(p, "%s\n", c->name);
		*p = '\0';
	}
	pthread_mutex_unlock(&tree_lock);
	return out;
}

/* sysfs_emit: bounded formatting into a show buffer. */

int sysfs_emit(char *buf, const char *fmt, ...)
{
	va_list args;
	int len;

	if (WARN(!buf, "invalid sysfs_emit: buf:%p\n", buf))
		return 0;
	va_start(args, fmt);
	len = vscnprintf(buf, PAGE_SIZE, fmt, args);
	va_end(args);
	return len;
}

int sysfs_emit_at(char *buf, int at, const char *fmt, ...)
{
	va_list args;
	int len;

	if (WARN(!buf || at < 0 || at >= (int)PAGE_SIZE, "invalid sysfs_emit_at: buf:%p at:%d\n",
		 buf, at))
		return 0;
	va_start(args, fmt);
	len = vscnprintf(buf + at, PAGE_SIZE - at, fmt, args);
	va_end(args);
	return len;
}
