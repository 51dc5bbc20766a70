/*
 * Traces: what a part of the stand-in did, in order, as one string of
 * space-separated words that a test compares whole.
 */
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sim_internal.h"

void sim_trace_add(struct sim_trace *t, const char *fmt, ...)
{
	va_list ap;
	char *word;
	size_t need;

	va_start(ap, fmt);
	word = sim_xvasprintf(fmt, ap);
	va_end(ap);
	need = strlen(word) + 2;
	pthread_mutex_lock(&t->lock);
	if (t->len + need > t->size) {
		t->size = (t->len + need) * 2 + 256;
		t->text = realloc(t->text, t->size);
		if (!t->text)
			abort();
	}
	t->len += sprintf(t->text + t->len, "%s%s", t->len ? " " : "", word);
	pthread_mutex_unlock(&t->lock);
	free(word);
}

void sim_trace_clear(struct sim_trace *t)
{
	pthread_mutex_lock(&t->lock);
	t->len = 0;
	if (t->text)
		t->text[0] = '\0';
	pthread_mutex_unlock(&t->lock);
}

const char *sim_trace_text(struct sim_trace *t)
{
	return t->text ? t->text : "";
}
