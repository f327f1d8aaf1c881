#!/usr/bin/env bash
# A clone of the tree at another path compiles from what ccache kept of the first: the build names
# sources relative to the checkout and leaves the compiler's working directory out of the hash. Built as
# the ci configuration builds: optimised, in unity batches.
# Usage: cache_across_clones.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1
work=$2
command -v ccache >/dev/null || { echo "ccache is not installed"; exit 0; }
rm -rf "$work"
mkdir -p "$work"
export CCACHE_DIR="$work/cache"
# Two copies of the tree at different depths, without anything built.
for clone in "$work/a" "$work/deeper/b"; do
  mkdir -p "$clone"
  (cd "$src" && git ls-files -z | xargs -0 cp --parents -t "$clone")
done
built() {
  cmake -S "$1" -B "$1/build/ci" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON -DZEPHOR_TESTS=OFF -DZEPHOR_BENCH=OFF \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
  cmake --build "$1/build/ci" --target qvwrun_values qvwrun_messages >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }
}
built "$work/a"
ccache -z >/dev/null
built "$work/deeper/b"
stats=$(ccache --print-stats)
hits=$(awk '$1 == "direct_cache_hit" {d=$2} $1 == "preprocessed_cache_hit" {p=$2} END {print d + p}' <<<"$stats")
misses=$(awk '$1 == "cache_miss" {print $2}' <<<"$stats")
echo "second clone: $hits hits, $misses misses"
rm -rf "$work"
[ "$hits" -gt 0 ] && [ "$misses" -eq 0 ]
