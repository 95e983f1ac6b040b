#!/usr/bin/env bash
# Orvessa's one entry for setting up, building, running and testing.
#   tools/build.sh run [args...]   install what is missing, build (Release) and start Orvessa
#   tools/build.sh test            install what is missing, build and run every test (the benchmarks built too)
#   tools/build.sh bench [filter]  build and run the benchmarks
#   tools/build.sh format-check    fail when a tracked C++ file differs from its clang-format form
# KV_JOBS=<n> limits the parallel compile and test jobs (default: all processors).
set -euo pipefail
# Paths given to the program are taken from where the command was typed, not from the checkout.
typed_in="$PWD"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs="${KV_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Seconds per phase, appended to build/phases.txt; .ci/run prints the file at its end.
phases=build/phases.txt
phase() {
    local name="$1"; shift
    local start=$SECONDS status=0
    "$@" || status=$?
    printf '%6d s  %s\n' $((SECONDS - start)) "$name" >>"$phases"
    return $status
}

configure_and_build() {
    local dir="$1"; shift
    phase "configure $dir" cmake -S . -B "$dir" -G Ninja "$@"
    phase "build $dir" cmake --build "$dir" -j "$jobs"
}

# Runs a build's tests; its closing line goes to build/ctest_summaries.txt, its ten slowest tests to the phases.
run_tests() {
    local dir="$1"; shift
    local status=0
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") | tee "$dir/ctest.log" || status=$?
    grep -E 'tests passed, [0-9]+ tests failed out of' "$dir/ctest.log" | tail -1 >>build/ctest_summaries.txt || true
    if [ -f "$dir/Testing/Temporary/CTestCostData.txt" ]; then
        awk -v dir="$dir" 'NF == 3 { printf "%6.0f s    slowest in %s: %s\n", $3, dir, $1 }' \
            "$dir/Testing/Temporary/CTestCostData.txt" | sort -rn | head -10 >>"$phases"
    fi
    return $status
}

cmd="${1:-}"
[ $# -gt 0 ] && shift
case "$cmd" in
    run)
        bash tools/deps.sh
        configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF
        cd "$typed_in"
        exec "$here/build/release/app/orvessa" "$@"
        ;;
    test)
        mkdir -p build
        : >"$phases"
        : >build/ctest_summaries.txt
        phase "install what is missing" bash tools/deps.sh
        # The benchmarks are built here too, not run: a change of an interface they use fails the build.
        configure_and_build build/test -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=ON \
            -DKV_WARNINGS_AS_ERRORS=ON
        phase "tests build/test" run_tests build/test
        # The same suites again under AddressSanitizer and UndefinedBehaviorSanitizer, but for the window suites
        # marked RELEASE_ONLY in their CMake file, which this build leaves out.
        # -O1 with line tables only: reports keep file and line, and the build takes a fraction of full debug info.
        # The suites' own objects, not instrumented in either build, come from build/test (tests/CMakeLists.txt).
        configure_and_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
            "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" -DKV_BUILD_TESTS=ON -DKV_SANITIZE=address \
            "-DKV_TEST_OBJECTS_FROM=$PWD/build/test"
        # The cases that run in the optimised build alone are left out by the suites themselves (tests/CMakeLists.txt).
        ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 phase "tests build/asan" run_tests build/asan
        ;;
    bench)
        bash tools/deps.sh
        configure_and_build build/bench -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=ON
        for b in build/bench/bench/*_bench; do
            # bench/save_memory.sh's probe takes arguments of its own and runs under limits there.
            [ "$(basename "$b")" = save_memory_bench ] && continue
            "$b" --benchmark_filter="${1:-.}"
        done
        ;;
    format-check)
        bash tools/deps.sh
        # Generated tables are neither formatted nor hand-edited.
        mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:kv_toolkit/kv/meta/generated/*')
        # Files in batches on every processor; clang-format names each file and line that differs.
        if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 32 clang-format-14 --dry-run -Werror; then
            echo "format-check: files above are not formatted (clang-format-14 -i <file>)" >&2
            exit 1
        fi
        echo "format-check: ${#files[@]} files formatted"
        ;;
    *)
        echo "usage: tools/build.sh run [args...] | test | bench [filter] | format-check" >&2
        exit 2
        ;;
esac
