#!/usr/bin/env bash
# Runs the hostile-file suite (tests/hostile_files.cmake) of a build without sanitizers under valgrind's
# memcheck. The image decoders (FreeImage, libtiff, libpng ...) are not instrumented, so AddressSanitizer
# cannot see an invalid read or write inside them; valgrind can. Exits 0 when valgrind reports no error.
#
#   bash tools/valgrind_hostile.sh [build dir] [-- gtest arguments]
#
# The build dir (default build/test) is configured as a Release build with tests when it does not exist.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/test
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    build=$1
    shift
fi
[ $# -gt 0 ] && [ "$1" = "--" ] && shift

command -v valgrind >/dev/null || { echo "valgrind is missing: bash tools/deps.sh installs it" >&2; exit 2; }
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=ON
fi
if grep -q '^KV_SANITIZE:STRING=.' "$build/CMakeCache.txt"; then
    echo "$build is a sanitizer build; valgrind needs a build without sanitizers" >&2
    exit 2
fi
cmake --build "$build" --target hostile_files_test

export QT_QPA_PLATFORM=offscreen
# Qt's regular expressions compile to machine code that memcheck cannot follow (false reports).
export QT_ENABLE_REGEXP_JIT=0
# Leaks are not what this run looks for; every read or write of memory that is not ours is.
exec valgrind --tool=memcheck --error-exitcode=99 --leak-check=no --track-origins=yes --num-callers=40 \
    "$build/tests/image/hostile_files_test" "$@"
