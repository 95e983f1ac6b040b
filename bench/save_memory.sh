#!/usr/bin/env bash
# What each encoder's save takes beside the picture it writes, measured on the whole process.
#
#   bench/save_memory.sh [-s "12248x8165 16000x12500"] [-f "fast_png zlib_png tiff jpeg bmp"]
#                        [-c "keyed photo full noise"] [-l LIMIT_MIB] [-n RUNS] [-b BUILD_DIR]
#
# Each run is one process of save_memory_bench (bench/save_memory_bench.cpp) under `prlimit --as` (LIMIT_MIB,
# 6144 unless given; the limit fixes the heap arenas the process may make, as it does for the program): it makes
# the output rows of the size, writes one file of the format through the save's own path with tags, and reports
# the growth of address space (VmPeak over VmSize) and of resident memory (VmHWM over VmRSS) during the write, in
# bytes a pixel of the picture. The table gives the largest of RUNS runs of each, and the file's size. The load
# average is printed before and after: the figures are memory, not time, but a loaded machine is noted.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

sizes="12248x8165 16000x12500"
formats="fast_png zlib_png tiff jpeg bmp"
contents="keyed photo full noise"
limit_mib=6144
runs=2
build="$here/build/bench"
while getopts "s:f:c:l:n:b:" opt; do
    case "$opt" in
        s) sizes="$OPTARG" ;;
        f) formats="$OPTARG" ;;
        c) contents="$OPTARG" ;;
        l) limit_mib="$OPTARG" ;;
        n) runs="$OPTARG" ;;
        b) build="$OPTARG" ;;
        *) sed -n '2,12p' "$0" >&2; exit 2 ;;
    esac
done

probe="$build/bench/save_memory_bench"
if [ ! -x "$probe" ]; then
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=ON \
            >/dev/null
    fi
    cmake --build "$build" --target save_memory_bench >/dev/null
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/save_memory.XXXXXX")"
trap 'rm -rf "$work"' EXIT

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %-8s %-6s %9s %12s %13s %9s %4s\n' size format content file_bpp address_bpp resident_bpp peak_MiB own
for size in $sizes; do
    w="${size%x*}"
    h="${size#*x}"
    for content in $contents; do
        for format in $formats; do
            best_address=0 best_resident=0 file=0 peak=0 own=1
            for _ in $(seq "$runs"); do
                line="$(prlimit --as=$((limit_mib * 1048576)) -- "$probe" "$format" "$w" "$h" "$content" "$work")" || {
                    echo "failed: $format $size $content: $line" >&2
                    continue
                }
                a="$(echo " $line" | field address_bpp)"
                r="$(echo " $line" | field resident_bpp)"
                file="$(echo " $line" | field file_bpp)"
                p="$(echo " $line" | field peak_mib)"
                [ "$(echo " $line" | field own_peak)" = 1 ] || own=0
                best_address="$(echo "$a $best_address" | awk '{print ($1 > $2) ? $1 : $2}')"
                best_resident="$(echo "$r $best_resident" | awk '{print ($1 > $2) ? $1 : $2}')"
                peak="$(echo "$p $peak" | awk '{print ($1 > $2) ? $1 : $2}')"
            done
            printf '%-11s %-8s %-6s %9s %12s %13s %9s %4s\n' "$size" "$format" "$content" "$file" "$best_address" \
                "$best_resident" "$peak" "$own"
        done
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
