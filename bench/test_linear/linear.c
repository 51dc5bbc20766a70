/* Long input costs linear time: an expression of 200 000 words against one of 100 000 words,
 * groups nested 200 000 deep (plain and opened by "! (") against 100 000 deep, and an -eq of
 * two 100 000-digit numbers against two 50 000-digit numbers (one argument may hold at most
 * 128 KiB). Both sizes are run pair by pair, in alternating order.
 *
 * usage: linear TEST [ROUNDS] */
#include <sys/resource.h>

#include "../test_startup/spawn_timer.h"

/* "( x ) -a" repeated, then "x": WORDS expression words. */
static char **conjunction_of_groups(int words)
{
	char **argv = calloc(words + 2, sizeof(char *));
	static char *unit[] = {"(", "x", ")", "-a"};
	argv[0] = "test";
	for (int i = 0; i < words - 1; i++)
		argv[i + 1] = unit[i % 4];
	argv[words] = "x";
	return argv;
}

/* DEPTH groups nested in one another around "x -a x -a x", each opened by "! (" when NEGATED:
 * every level is a level of the general grammar. */
static char **nested_groups(int depth, int negated)
{
	char **argv = calloc((negated ? 3 : 2) * depth + 7, sizeof(char *));
	static char *inner[] = {"x", "-a", "x", "-a", "x"};
	int n = 0;
	argv[n++] = "test";
	for (int i = 0; i < depth; i++) {
		if (negated)
			argv[n++] = "!";
		argv[n++] = "(";
	}
	for (int i = 0; i < 5; i++)
		argv[n++] = inner[i];
	for (int i = 0; i < depth; i++)
		argv[n++] = ")";
	return argv;
}

/* DIGITS nines -eq DIGITS nines. */
static char **long_integers(int digits)
{
	char *number = malloc(digits + 1);
	memset(number, '9', digits);
	number[digits] = '\0';
	char **argv = calloc(5, sizeof(char *));
	argv[0] = "test";
	argv[1] = number;
	argv[2] = "-eq";
	argv[3] = number;
	return argv;
}

static void pairs(const char *label, const char *program, char **small, char **large,
		  char **tiny, int rounds)
{
	double *ts = calloc(rounds, sizeof(double)), *tl = calloc(rounds, sizeof(double));
	double *tt = calloc(rounds, sizeof(double)), *ratios = calloc(rounds, sizeof(double));
	for (int i = 0; i < rounds; i++) {
		int s1, s2, s3;
		if (i % 2) {
			ts[i] = time_process(program, small, &s1);
			tl[i] = time_process(program, large, &s2);
		} else {
			tl[i] = time_process(program, large, &s2);
			ts[i] = time_process(program, small, &s1);
		}
		tt[i] = time_process(program, tiny, &s3);
		if (s1 != 0 || s2 != 0 || s3 != 0) {
			fprintf(stderr, "%s: unexpected exit status %d %d %d\n", label, s1, s2, s3);
			exit(1);
		}
		ratios[i] = tl[i] / ts[i];
	}
	double ratio = median(ratios, rounds);
	double small_ms = median(ts, rounds) * 1e3, large_ms = median(tl, rounds) * 1e3;
	double tiny_ms = median(tt, rounds) * 1e3;
	printf("%s\n", label);
	printf("  small %.3f ms, large %.3f ms, start-up alone %.3f ms\n", small_ms, large_ms,
	       tiny_ms);
	printf("  ratio large/small (median of pairs): %.3f (target <= 2.2)\n", ratio);
	printf("  ratio without start-up: %.3f (linear: about 2)\n",
	       (large_ms - tiny_ms) / (small_ms - tiny_ms));
}

int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: %s TEST [ROUNDS]\n", argv[0]);
		return 2;
	}
	int rounds = argc > 2 ? atoi(argv[2]) : 60;

	/* The children inherit this: the kernel lets arguments fill a quarter of the stack limit. */
	struct rlimit stack = {256 << 20, RLIM_INFINITY};
	getrlimit(RLIMIT_STACK, &stack);
	if (stack.rlim_max == RLIM_INFINITY || stack.rlim_max > (256 << 20))
		stack.rlim_cur = 256 << 20;
	else
		stack.rlim_cur = stack.rlim_max;
	setrlimit(RLIMIT_STACK, &stack);

	char *tiny[] = {"test", "x", NULL};
	pairs("expression of 100 000 vs 200 000 words", argv[1], conjunction_of_groups(100001),
	      conjunction_of_groups(200001), tiny, rounds);
	pairs("groups nested 100 000 vs 200 000 deep", argv[1], nested_groups(100000, 0),
	      nested_groups(200000, 0), tiny, rounds);
	pairs("\"! (\" nested 100 000 vs 200 000 deep", argv[1], nested_groups(100000, 1),
	      nested_groups(200000, 1), tiny, rounds);
	pairs("-eq of 50 000-digit vs 100 000-digit numbers", argv[1], long_integers(50000),
	      long_integers(100000), tiny, rounds);
	return 0;
}
