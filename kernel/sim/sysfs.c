/*
 * The in-memory sysfs tree and its file semantics.
 *
 * One lock guards the tree's shape. Attribute handlers run outside it, with
 * an active count on their file, so handlers of different files (and of one
 * file) run in parallel; removing a file waits until its running handlers
 * have returned, as kernfs drains active references.
 *
 * As with kernfs under lockdep, those active references are a lock: one
 * class per attribute ("kn->active#<name>"), taken for reading around each
 * handler and for writing while a removal drains the file. A handler that
 * takes lock L records "kn->active before L"; removing the file while
 * holding L (or anything taken after it) then closes a cycle, and the
 * remove-against-handler deadlock is reported the first time the two
 * paths run, whether or not they ever meet.
 */
#define _GNU_SOURCE
#include <fcntl.h>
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
	int active_class;		/* lock-order class of active, 0 until used */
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

/* The active references of an attribute file as a lock. */
static void active_acquire(struct kernfs_node *n)
{
	char name[64];

	snprintf(name, sizeof(name), "kn->active#%s", n->attr ? n->attr->name : n->name);
	sim_lock_acquire(&n->active, n->attr && n->attr->key ? (const void *)n->attr->key : n->attr,
			 &n->active_class, name, 0);
}

static void active_release(struct kernfs_node *n)
{
	sim_lock_release(&n->active);
}

/* What draining n's subtree takes: each file's active references, for
 * writing. Checked before waiting, so an inversion is reported even when
 * no handler is running this time. */
static void drain_check(struct kernfs_node *n)
{
	struct kernfs_node *c;

	if (n->type == NODE_ATTR || n->type == NODE_BIN) {
		active_acquire(n);
		active_release(n);
	}
	for (c = n->children; c; c = c->next)
		drain_check(c);
}

/* A file of n's subtree whose handler the calling task is running. */
static const struct kernfs_node *own_active(const struct kernfs_node *n)
{
	const struct kernfs_node *c, *found;

	if (n->active && sim_lock_held(&n->active))
		return n;
	for (c = n->children; c; c = c->next)
		if ((found = own_active(c)))
			return found;
	return NULL;
}

/* Handlers running in n's subtree, the calling task's own not counted:
 * waiting for those would never end. */
static bool busy(const struct kernfs_node *n)
{
	const struct kernfs_node *c;

	if (n->active > (sim_lock_held(&n->active) ? 1 : 0))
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
	const struct kernfs_node *self;

	if (!node || IS_ERR(node))
		return;
	pthread_mutex_lock(&tree_lock);
	self = own_active(node);
	if (self) {
		/* The kernel hangs here for good; the report says why, and
		 * the removal goes on without waiting for this handler. The
		 * file stays allocated while the handler's open file holds it. */
		sim_report_bug("BUG: kn->active#%s: a handler of the file removes it, and the "
			       "removal waits for that handler",
			       self->attr ? self->attr->name : self->name);
	} else {
		drain_check(node);
	}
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

/*
 * An open file. The checks of open() are made once, when it is opened. A
 * text attribute is read as the kernel's seq_file reads a single record:
 * show runs into the file's own page at a read from offset 0 (or at a read
 * elsewhere than where the last one ended), and the reads that go on from
 * there are served from that page, so a reader that takes one byte at a
 * time calls show once. Binary files call their handler on every read.
 */
struct sim_sysfs_file {
	struct kernfs_node *node;
	int flags;			/* O_RDONLY, O_WRONLY or O_RDWR */
	long long pos;
	pthread_mutex_t lock;		/* the seq_file's own lock */
	char *page;			/* the show buffer, one aligned page */
	size_t count, from;		/* bytes left in it, and where they start */
	int index;			/* 1 once the record has been shown */
	long long read_pos;		/* where the last read ended */
};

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

/* Opens the file; with active, also marks a handler active in it at once,
 * so that nothing can remove it in between. */
static struct sim_sysfs_file *file_open(const char *path, int flags, int *err, bool active)
{
	struct sim_sysfs_file *f;
	struct kernfs_node *n;
	int ret = 0;

	pthread_mutex_lock(&tree_lock);
	n = lookup_locked(path);
	if (!n)
		ret = -ENOENT;
	else if (n->type == NODE_DIR)
		ret = -EISDIR;
	else if ((flags & O_ACCMODE) != O_WRONLY && (ret = open_check(n, false)))
		;
	else if ((flags & O_ACCMODE) != O_RDONLY && (ret = open_check(n, true)))
		;
	else
		n->refs++;
	if (!ret && active)
		n->active++;
	pthread_mutex_unlock(&tree_lock);
	if (ret) {
		if (err)
			*err = ret;
		return NULL;
	}
	f = sim_xcalloc(1, sizeof(*f));
	f->node = n;
	f->flags = flags & O_ACCMODE;
	pthread_mutex_init(&f->lock, NULL);
	return f;
}

struct sim_sysfs_file *sim_sysfs_open(const char *path, int flags, int *err)
{
	struct sim_sysfs_file *f = file_open(path, flags, err, false);

	sim_user_return("sysfs open");
	return f;
}

void sim_sysfs_close(struct sim_sysfs_file *f)
{
	if (!f)
		return;
	pthread_mutex_lock(&tree_lock);
	node_put(f->node);
	pthread_mutex_unlock(&tree_lock);
	pthread_mutex_destroy(&f->lock);
	free(f->page);
	free(f);
	sim_user_return("sysfs close");
}

/* Marks a handler active in the file; a removed file is gone (-ENODEV). */
static int file_activate(struct kernfs_node *n)
{
	int ret = 0;

	pthread_mutex_lock(&tree_lock);
	if (n->removed)
		ret = -ENODEV;
	else
		n->active++;
	pthread_mutex_unlock(&tree_lock);
	return ret;
}

static void file_deactivate(struct kernfs_node *n)
{
	pthread_mutex_lock(&tree_lock);
	n->active--;
	pthread_cond_broadcast(&drained);
	pthread_mutex_unlock(&tree_lock);
}

/* Runs show into the file's page: 0 with f->count set, or the error. */
static int attr_show(struct sim_sysfs_file *f)
{
	struct kernfs_node *n = f->node;
	ssize_t len;

	if (!f->page) {
		f->page = aligned_alloc(PAGE_SIZE, PAGE_SIZE);
		if (!f->page)
			abort();
	}
	memset(f->page, 0, PAGE_SIZE);
	f->count = f->from = 0;
	len = ops_of(n)->show(n->kobj, (struct attribute *)n->attr, f->page);
	if (len < 0)
		return len;
	if (len >= (ssize_t)PAGE_SIZE) {
		pr_warn("fill_read_buffer: %s returned bad count\n", n->name);
		len = PAGE_SIZE - 1;
	}
	f->count = len;
	return 0;
}

/* Shows the record again and skips to pos, as seq_file's traverse(). */
static int attr_traverse(struct sim_sysfs_file *f, long long pos)
{
	int err;

	f->index = 0;
	f->count = f->from = 0;
	if (!pos)
		return 0;
	err = attr_show(f);
	if (err)
		return err;
	f->index = 1;
	if ((long long)f->count > pos) {
		f->from = pos;
		f->count -= pos;
	} else {
		f->count = 0;
	}
	return 0;
}

/*
 * Without live (the file has been removed), show cannot run, as kernfs no
 * longer hands out the file; what the page still holds is read on.
 */
static ssize_t attr_read(struct sim_sysfs_file *f, void *buf, size_t count, long long pos,
			 bool live)
{
	size_t copied = 0, n;
	int err = 0;

	if (!count)
		return 0;
	if (pos == 0) {
		f->index = 0;
		f->count = 0;
	}
	if (pos != f->read_pos) {
		err = live ? attr_traverse(f, pos) : -ENODEV;
		if (err) {
			f->read_pos = 0;
			f->index = 0;
			f->count = 0;
			goto out;
		}
		f->read_pos = pos;
	}
	if (f->count) {
		n = min(f->count, count);
		memcpy(buf, f->page + f->from, n);
		f->count -= n;
		f->from += n;
		copied += n;
		if (f->count)
			goto out;
	}
	f->from = 0;
	if (!live) {
		err = -ENODEV;
	} else if (f->index == 0) {
		err = attr_show(f);
		if (!err) {
			f->index = 1;
			n = min(f->count, count - copied);
			memcpy((char *)buf + copied, f->page, n);
			copied += n;
			f->count -= n;
			f->from = n;
		}
	}
out:
	if (copied)
		f->read_pos += copied;
	return copied ? (ssize_t)copied : err;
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
	/* Copying that much out of the read buffer would overrun it:
	 * hardened usercopy stops it, and the read fails. */
	if (ret > (ssize_t)count) {
		WARN(1, "usercopy: Kernel memory exposure attempt detected from SLUB "
		     "object 'kernfs read buffer' (offset 0, size %zd)!\n", ret);
		ret = -EFAULT;
	}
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

/* One call in a file where a handler is marked active already. */
static ssize_t file_io_active(struct sim_sysfs_file *f, void *rbuf, const void *wbuf,
			      size_t count, long long off, bool raw)
{
	struct kernfs_node *n = f->node;
	bool write = wbuf != NULL;
	ssize_t ret;

	active_acquire(n);
	if (f->flags == (write ? O_RDONLY : O_WRONLY))
		ret = -EBADF;
	else if (raw && n->type != NODE_BIN)
		ret = -EINVAL;
	else if (n->type == NODE_BIN && raw)
		ret = write ? bin_call_write(n, wbuf, count, off) : bin_call_read(n, rbuf, count, off);
	else if (n->type == NODE_BIN)
		ret = write ? bin_write(n, wbuf, count, off) : bin_read(n, rbuf, count, off);
	else
		ret = write ? attr_write(n, wbuf, count) : attr_read(f, rbuf, count, off, true);
	active_release(n);
	file_deactivate(n);
	return ret;
}

static ssize_t file_io(struct sim_sysfs_file *f, void *rbuf, const void *wbuf, size_t count,
		       long long off, bool raw)
{
	ssize_t ret;

	if (off < 0)
		return -EINVAL;
	ret = file_activate(f->node);
	/* A text file read on from its page needs no handler. */
	if (ret && rbuf && !raw && f->node->type == NODE_ATTR && f->flags != O_WRONLY)
		return attr_read(f, rbuf, count, off, false);
	if (ret)
		return ret;
	return file_io_active(f, rbuf, wbuf, count, off, raw);
}

/*
 * As kernfs does, calls on one open file run one at a time (the open
 * file's mutex), so a handler never sees its own file's page or position
 * change under it; calls on different open files run concurrently.
 * at_pos: read or write at the file position and advance it.
 */
static ssize_t file_call(struct sim_sysfs_file *f, void *rbuf, const void *wbuf,
			 size_t count, long long off, bool at_pos)
{
	ssize_t ret;

	pthread_mutex_lock(&f->lock);
	ret = file_io(f, rbuf, wbuf, count, at_pos ? f->pos : off, false);
	if (at_pos && ret > 0)
		f->pos += ret;
	pthread_mutex_unlock(&f->lock);
	sim_user_return(wbuf ? "sysfs write" : "sysfs read");
	return ret;
}

ssize_t sim_sysfs_file_pread(struct sim_sysfs_file *f, void *buf, size_t count, long long off)
{
	return file_call(f, buf, NULL, count, off, false);
}

ssize_t sim_sysfs_file_read(struct sim_sysfs_file *f, void *buf, size_t count)
{
	return file_call(f, buf, NULL, count, 0, true);
}

ssize_t sim_sysfs_file_write(struct sim_sysfs_file *f, const void *buf, size_t count)
{
	return file_call(f, NULL, buf ? buf : "", count, 0, true);
}

/* The one-shot calls open the file, make one call at off and close it. */
static ssize_t one_shot(const char *path, void *rbuf, const void *wbuf, size_t count,
			long long off, bool raw)
{
	struct sim_sysfs_file *f;
	ssize_t ret;
	int err;

	if (off < 0)
		return -EINVAL;
	f = file_open(path, wbuf ? O_WRONLY : O_RDONLY, &err, true);
	if (!f)
		return err;
	pthread_mutex_lock(&f->lock);
	ret = file_io_active(f, rbuf, wbuf, count, off, raw);
	pthread_mutex_unlock(&f->lock);
	sim_user_return(wbuf ? "sysfs write" : "sysfs read");
	sim_sysfs_close(f);
	return ret;
}

ssize_t sim_sysfs_read(const char *path, void *buf, size_t count, long long off)
{
	return one_shot(path, buf, NULL, count, off, false);
}

ssize_t sim_sysfs_write(const char *path, const void *buf, size_t count, long long off)
{
	return one_shot(path, NULL, buf ? buf : "", count, off, false);
}

ssize_t sim_sysfs_bin_call_read(const char *path, void *buf, size_t count, long long off)
{
	return one_shot(path, buf, NULL, count, off, true);
}

ssize_t sim_sysfs_bin_call_write(const char *path, const void *buf, size_t count,
				 long long off)
{
	return one_shot(path, NULL, buf ? buf : "", count, off, true);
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

/* sysfs_emit: bounded formatting into a show buffer, which is a page. */

#define offset_in_page(p)	((unsigned long)(p) & (PAGE_SIZE - 1))

int sysfs_emit(char *buf, const char *fmt, ...)
{
	va_list args;
	int len;

	if (WARN(!buf || offset_in_page(buf), "invalid sysfs_emit: buf:%p\n", buf))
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

	if (WARN(!buf || offset_in_page(buf) || at < 0 || at >= (int)PAGE_SIZE,
		 "invalid sysfs_emit_at: buf:%p at:%d\n", buf, at))
		return 0;
	va_start(args, fmt);
	len = vscnprintf(buf + at, PAGE_SIZE - at, fmt, args);
	va_end(args);
	return len;
}
