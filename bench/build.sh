# Sourced by every bench/<name>/run.sh after it has set $top (the source tree):
#   . "$top/bench/build.sh"; bench_build "${1:-}" TARGET...
# takes the build folder (the one argument of run.sh; build/ when none is given) as $build,
# turns the benchmarks on there (VANTRE_BENCH) and builds TARGET...; their programs are then in
# $build/bench/.
bench_build() {
	build=$(realpath -m "${1:-$top/build}")
	shift
	if [ -f "$build/CMakeCache.txt" ]; then
		cmake "$build" -DVANTRE_BENCH=ON >/dev/null
	else
		cmake -S "$top" -B "$build" -G Ninja -DVANTRE_BENCH=ON >/dev/null
	fi
	[ "$#" -eq 0 ] || cmake --build "$build" --target "$@" >/dev/null
}
