#!/usr/bin/env bash
# check_needed.sh <library name prefix> <binary...>
# Fails when any binary names the library among its NEEDED entries.
set -euo pipefail
library="$1"
shift
status=0
for binary in "$@"; do
    needed="$(readelf -d "$binary" | awk '/\(NEEDED\)/ { gsub(/[][]/, "", $5); print $5 }')"
    if [ -z "$needed" ]; then
        echo "$binary: no NEEDED entries read" >&2
        status=1
    elif grep -q "^${library}" <<<"$needed"; then
        echo "$binary needs $(grep "^${library}" <<<"$needed" | tr '\n' ' ')" >&2
        status=1
    else
        echo "$binary: no ${library}"
    fi
done
exit $status
