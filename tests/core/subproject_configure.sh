#!/usr/bin/env bash
# Configures Orvessa as a subproject of a wrapper project in a fresh temporary folder, as a project that
# vendors it would, and checks that the component revisions still come from Orvessa's own checkout and that
# every file the tests and benchmarks name is found. Configure only: nothing is built.
#   subproject_configure.sh <Orvessa's source folder>
# Exit status: 0 passed, 1 failed, 77 skipped (no git, or the sources are no checkout).
set -euo pipefail
source_dir="$(cd "$1" && pwd)"

if ! command -v git >/dev/null 2>&1 || ! git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    echo "skipped: $source_dir is no git checkout"
    exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/orvessa-subproject.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/wrapper"
cat >"$work/wrapper/CMakeLists.txt" <<WRAPPER
cmake_minimum_required(VERSION 3.20)
project(wrapper LANGUAGES C CXX)
add_subdirectory("$source_dir" orvessa)
WRAPPER

if ! cmake -S "$work/wrapper" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=ON \
    -DKV_BUILD_BENCH=ON >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    echo "FAILED: Orvessa does not configure as a subproject"
    exit 1
fi

# The revisions are compiled in as definitions of one source file.
defines="$(grep -o 'KV_REVISION_[A-Z]*=\\"[0-9a-f]*\\"' "$work/build/build.ninja" | sort -u)"
echo "$defines"
toolkit="$(git -C "$source_dir" log -1 --format=%H -- kv_toolkit | cut -c1-7)"
status=0
for name in APPLICATION INFRASTRUCTURE TOOLKIT; do
    if ! grep -q "KV_REVISION_$name=" <<<"$defines"; then
        echo "FAILED: no revision for $name"
        status=1
    elif grep -q "KV_REVISION_$name=\\\\\"0000000" <<<"$defines"; then
        echo "FAILED: revision of $name reads 0000000"
        status=1
    fi
done
if ! grep -q "KV_REVISION_TOOLKIT=\\\\\"$toolkit\\\\\"" <<<"$defines"; then
    echo "FAILED: toolkit revision is not $toolkit"
    status=1
fi
exit $status
