/* Start-up cost of test against the floor program, measured pair by pair: each round runs both
 * once, in alternating order, so that drifts of the machine hit both alike.
 *
 * usage: startup TEST FLOOR [ROUNDS] */
#include "spawn_timer.h"

int main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: %s TEST FLOOR [ROUNDS]\n", argv[0]);
		return 2;
	}
	int rounds = argc > 3 ? atoi(argv[3]) : 2000;
	char *test_argv[] = {"test", "-n", "x", NULL};
	char *floor_argv[] = {"floor", NULL};
	double *test_times = calloc(rounds, sizeof(double));
	double *floor_times = calloc(rounds, sizeof(double));
	double *ratios = calloc(rounds, sizeof(double));

	for (int i = 0; i < rounds; i++) {
		int s1, s2;
		if (i % 2) {
			test_times[i] = time_process(argv[1], test_argv, &s1);
			floor_times[i] = time_process(argv[2], floor_argv, &s2);
		} else {
			floor_times[i] = time_process(argv[2], floor_argv, &s2);
			test_times[i] = time_process(argv[1], test_argv, &s1);
		}
		if (s1 != 0 || s2 != 0) {
			fprintf(stderr, "unexpected exit status: test %d, floor %d\n", s1, s2);
			return 1;
		}
		ratios[i] = test_times[i] / floor_times[i];
	}
	double ratio = median(ratios, rounds);
	printf("rounds:                   %d\n", rounds);
	printf("test -n x, median:        %.1f us\n", median(test_times, rounds) * 1e6);
	printf("floor, median:            %.1f us\n", median(floor_times, rounds) * 1e6);
	printf("ratio test/floor (median of pairs): %.3f (target <= 1.05)\n", ratio);
	return 0;
}
