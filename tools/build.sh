#!/usr/bin/env bash
# Orvessa's one entry for setting up, building, running and testing.
#   tools/build.sh run [args...]   install what is missing, build (Release) and start Orvessa
#   tools/build.sh test            install what is missing, build and run every test
#   tools/build.sh bench [filter]  build and run the benchmarks
#   tools/build.sh format-check    fail when a tracked C++ file differs from its clang-format form
# KV_JOBS=<n> limits the parallel compile and test jobs (default: all processors).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs="${KV_JOBS:-$(nproc 2>/dev/null || echo 2)}"

configure_and_build() {
    local dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
}

cmd="${1:-}"
[ $# -gt 0 ] && shift
case "$cmd" in
    run)
        bash tools/deps.sh
        configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF
        exec build/release/app/orvessa "$@"
        ;;
    test)
        bash tools/deps.sh
        configure_and_build build/test -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=ON -DKV_WARNINGS_AS_ERRORS=ON
        (cd build/test && ctest --output-on-failure -j "$jobs")
        # The same suites again under AddressSanitizer and UndefinedBehaviorSanitizer.
        # -O1 with line tables only: reports keep file and line, and the build takes a fraction of full debug info.
        configure_and_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
            "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" -DKV_BUILD_TESTS=ON -DKV_SANITIZE=address
        # Cases that repeat the same paths over every thread count, build or colour run only in the Release pass:
        # their smaller siblings take the same code through the sanitizers.
        exhaustive='harness\.results_do_not_depend_on_the_thread_count_or_build'
        exhaustive+='|key_harness\.keys_a_synthetic_green_screen_photo_identically_for_every_thread_count_and_build'
        exhaustive+='|lut17_u8\.vector_lookups_equal_the_scalar_one_on_every_colour'
        exhaustive+='|lut_files\.a_hundred_megabytes_of_digits_are_refused'
        exhaustive+='|kvlut\.edge_256_round_trip_keeps_every_packed_entry'
        exhaustive+='|keying_tables\.identity_luts_of_every_edge_give_the_identity_table'
        exhaustive+='|pipeline_test\.results_do_not_depend_on_threads_or_build'
        (cd build/asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
            ctest --output-on-failure -j "$jobs" -E "$exhaustive")
        ;;
    bench)
        bash tools/deps.sh
        configure_and_build build/bench -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=ON
        for b in build/bench/bench/*_bench; do
            "$b" --benchmark_filter="${1:-.}"
        done
        ;;
    format-check)
        bash tools/deps.sh
        # Generated tables are neither formatted nor hand-edited.
        mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:kv_toolkit/kv/meta/generated/*')
        status=0
        for f in "${files[@]}"; do
            if ! clang-format-14 --dry-run -Werror "$f" 2>/dev/null; then
                echo "not formatted: $f (clang-format-14 -i $f)" >&2
                status=1
            fi
        done
        [ $status -eq 0 ] && echo "format-check: ${#files[@]} files formatted"
        exit $status
        ;;
    *)
        echo "usage: tools/build.sh run [args...] | test | bench [filter] | format-check" >&2
        exit 2
        ;;
esac
