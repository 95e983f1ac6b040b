#!/usr/bin/env bash
# Whole-process measure of the product's job beside a general image library.
#
#   bench/end_to_end.sh [-s "6 24 96"] [-t "1 2 all"] [-n PAIRS] [-b BUILD_DIR] [-k] [-c]
#   KV_HARNESS=path/to/key_harness bench/end_to_end.sh ...   (measures that binary as it is)
#
# The product's job: key_harness loads the synthetic green-screen JPEG with its camera tags and orientation,
# keys it (view mode 3) and saves an RGBA PNG through the FreeImage store's fast PNG kit with the tags. The
# comparison: the vips command-line tool converts the same JPEG to a PNG at compression 1 with the same
# number of threads (VIPS_CONCURRENCY). The two are alternated PAIRS times per size and thread count, so that
# a machine shared with other work slows both alike. Each run is timed by /usr/bin/time -v: wall time, CPU
# time (user + system, the metadata tool's process included) and peak resident memory. The table gives the
# medians, the median of the per-pair wall-time ratios (product / vips), the product's peak memory in bytes
# per pixel, and the product's own step split (load with tags, update, save with tags). Then the first update
# of a fresh process against the warm ones, with default values and with stains and the shadow on.
#
# vips is installed for this comparison only (Debian package libvips-tools); the product does not use it.
# -k keeps the work folder (photos, outputs, raw timings). -c pins each run to as many cores as it has threads
# (taskset), so that the metadata tool's process shares them too: "one core" is then one core for the whole job.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

sizes="6 24 96"
thread_counts="1 2 all"
pairs=5
build="$here/build/bench"
keep=0
pin=0
while getopts "s:t:n:b:kc" opt; do
    case "$opt" in
        s) sizes="$OPTARG" ;;
        t) thread_counts="$OPTARG" ;;
        n) pairs="$OPTARG" ;;
        b) build="$OPTARG" ;;
        k) keep=1 ;;
        c) pin=1 ;;
        *) sed -n '2,20p' "$0" >&2; exit 2 ;;
    esac
done

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
if ! command -v vips >/dev/null; then
    echo "Installing libvips-tools for the comparison"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    as_root apt-get install -y -q --no-install-recommends libvips-tools
fi
if [ ! -x /usr/bin/time ]; then
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get install -y -q --no-install-recommends time
fi

# KV_HARNESS names a harness binary to measure as it is (for example one kept from an earlier build).
harness="${KV_HARNESS:-$build/tools/key_harness}"
if [ -z "${KV_HARNESS:-}" ]; then
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=ON >/dev/null
    fi
    cmake --build "$build" --target key_harness >/dev/null
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/end_to_end.XXXXXX")"
if [ "$keep" -eq 0 ]; then trap 'rm -rf "$work"' EXIT; else echo "work folder: $work"; fi
cat >"$work/settings.json" <<'EOF'
{"chromakey_color": 2, "view_mode": 3, "controls": {"value_black": 0.6, "value_white": 0.9}}
EOF

all="$(nproc)"
median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# One timed run: prints "wall cpu peak_kib minor_faults" from /usr/bin/time's report.
timed() {
    local report="$1"
    shift
    /usr/bin/time -v -o "$report" "$@" >/dev/null 2>>"$report.err" || {
        echo "failed: $*" >&2
        cat "$report.err" >&2
        return 1
    }
    awk -F': ' '
        /Elapsed \(wall clock\)/ {n = split($2, t, ":"); w = 0; for (i = 1; i <= n; ++i) w = w * 60 + t[i]}
        /User time/ {u = $2} /System time/ {s = $2} /Maximum resident/ {m = $2} /Minor .*page faults/ {f = $2}
        END {printf "%.3f %.3f %d %d\n", w, u + s, m, f}' "$report"
}

table="$work/table.txt"
printf "%-5s %-7s | %-29s | %-25s | %-6s | %-8s | %-9s | %s\n" "MP" "threads" "product wall  cpu   peak MiB" \
    "vips wall  cpu  peak MiB" "ratio" "B/px*" "faults**" "product steps: load / update / save ms" >"$table"
for mp in $sizes; do
    case "$mp" in
        6) w=3000 h=2000 ;;
        24) w=6000 h=4000 ;;
        96) w=12000 h=8000 ;;
        *) echo "size $mp MP is not one of 6, 24, 96" >&2; exit 2 ;;
    esac
    photo="$work/photo_${mp}mp.jpg"
    "$harness" --make-photo "$w,$h" "$photo" >/dev/null 2>&1
    for t in $thread_counts; do
        [ "$t" = all ] && t="$all"
        runs="$work/runs_${mp}_${t}.txt"
        on_cores=()
        [ "$pin" -eq 1 ] && on_cores=(taskset -c "0-$((t - 1))")
        : >"$runs"
        for ((i = 1; i <= pairs; ++i)); do
            p="$(timed "$work/p.$mp.$t.$i" "${on_cores[@]}" "$harness" --photo "$photo" --settings "$work/settings.json" --with-tags \
                --threads "$t" --timings --out "$work/keyed_${mp}.png")"
            steps="$(awk '/^load_ms/ {l = $2} /^update_ms/ {u = $2} /^save_ms/ {s = $2} END {printf "%s %s %s", l, u, s}' \
                "$work/p.$mp.$t.$i.err")"
            v="$(VIPS_CONCURRENCY="$t" timed "$work/v.$mp.$t.$i" "${on_cores[@]}" vips copy "$photo" "$work/vips_${mp}.png[compression=1]")"
            echo "$p $v $steps" >>"$runs"
            read -r pw pc pm _ vw vc vm _ <<<"$p $v"
            printf "%3s MP %2s threads pair %d: product %.3f s (cpu %.2f s, %d MiB)  vips %.3f s (cpu %.2f s, %d MiB)  ratio %.2f\n" \
                "$mp" "$t" "$i" "$pw" "$pc" $((pm / 1024)) "$vw" "$vc" $((vm / 1024)) "$(awk -v a="$pw" -v b="$vw" 'BEGIN {print a / b}')"
        done
        col() { awk -v c="$1" '{print $c}' "$runs" | median; }
        ratio="$(awk '{print $1 / $5}' "$runs" | median)"
        pm="$(col 3)"
        printf "%-5s %-7s | %8.3f s %5.2f s %7.0f | %7.3f s %5.2f s %6.0f | %6.2f | %8.1f | %9.0f | %s / %s / %s\n" \
            "$mp" "$t" "$(col 1)" "$(col 2)" "$(awk -v k="$pm" 'BEGIN {print k / 1024}')" \
            "$(col 5)" "$(col 6)" "$(awk -v k="$(col 7)" 'BEGIN {print k / 1024}')" "$ratio" \
            "$(awk -v k="$pm" -v px="$((w * h))" 'BEGIN {print (k - 102400) * 1024 / px}')" "$(col 4)" \
            "$(col 9)" "$(col 10)" "$(col 11)" >>"$table"
    done
done
# The first update in a fresh process against the warm ones after it (median of updates 2 to 4), with default
# values and with stains and the shadow on, at 24 MP (or the first size given) on all cores. The updates are
# 150 ms apart, so that each runs the subject-border search as the first does (an update within 0.1 s of the last
# search leaves it out).
printf '%s\n' '{"chromakey_color": 2, "view_mode": 3, "controls": {"value_black": 0.6, "value_white": 0.9,' \
    '"dust_remover": "20", "hole_remover": "20", "artificial_shadow": true, "shadow_strength": "100",' \
    '"shadow_blur": "150", "shadow_vertical_offset": "50"}}' >"$work/extras.json"
first_size=24
case " $sizes " in *" 24 "*) ;; *) first_size="${sizes%% *}" ;; esac
updates="$work/updates.txt"
printf "%-24s | %9s | %9s | %s\n" "update ($first_size MP, $all threads)" "first ms" "warm ms" "first / warm" >"$updates"
for settings in settings extras; do
    : >"$work/u.$settings"
    for ((i = 1; i <= 3; ++i)); do
        "$harness" --photo "$work/photo_${first_size}mp.jpg" --settings "$work/$settings.json" --with-tags --updates 4 \
            --update-pause 150 --timings 2>&1 >/dev/null | awk '/^update_ms/ {v[++n] = $2}
                END {m = v[2]; if (v[3] < m) m = v[3]; if (v[4] < m) m = v[4];
                     x = v[2]; if (v[3] > x) x = v[3]; if (v[4] > x) x = v[4];
                     print v[1], v[2] + v[3] + v[4] - m - x}' >>"$work/u.$settings"
    done
    label="default values"
    [ "$settings" = extras ] && label="stains and shadow on"
    f="$(awk '{print $1}' "$work/u.$settings" | median)"
    m="$(awk '{print $2}' "$work/u.$settings" | median)"
    printf "%-24s | %9.1f | %9.1f | %.2f\n" "$label" "$f" "$m" "$(awk -v a="$f" -v b="$m" 'BEGIN {print a / b}')" >>"$updates"
done

echo
echo "Medians of $pairs alternated pairs; ratio = median of product wall / vips wall per pair;"
[ "$pin" -eq 1 ] && echo "each run pinned to as many cores as it has threads;"
echo "B/px* = (product peak resident memory - 100 MiB) / pixels."
echo "faults** = the product's minor page faults (median over its runs, the metadata tool's process included)."
cat "$table"
echo
cat "$updates"
