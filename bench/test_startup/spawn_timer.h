/* Times whole processes: start, wait, and the wall-clock time in between. */
#ifndef SPAWN_TIMER_H
#define SPAWN_TIMER_H

#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

/* Runs PATH with ARGV, standard output and error to /dev/null; returns the seconds it took and
 * stores the exit status in *STATUS. */
static double time_process(const char *path, char **argv, int *status)
{
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1 /* O_WRONLY */, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);

	struct timespec start, end;
	clock_gettime(CLOCK_MONOTONIC, &start);
	pid_t pid;
	int err = posix_spawn(&pid, path, &actions, NULL, argv, environ);
	if (err != 0) {
		fprintf(stderr, "cannot start %s: %s\n", path, strerror(err));
		exit(1);
	}
	int wstatus;
	waitpid(pid, &wstatus, 0);
	clock_gettime(CLOCK_MONOTONIC, &end);
	posix_spawn_file_actions_destroy(&actions);
	*status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
	return (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
}

static int compare_doubles(const void *a, const void *b)
{
	double x = *(const double *)a, y = *(const double *)b;
	return (x > y) - (x < y);
}

static double median(double *values, int count)
{
	qsort(values, count, sizeof *values, compare_doubles);
	return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

#endif
