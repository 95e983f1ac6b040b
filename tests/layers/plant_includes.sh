#!/usr/bin/env bash
# plant_includes.sh <toolkit folder>
# The include check must pass on the toolkit as it is and catch each wrong include planted into a copy of it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$1/kv" "$work/kv"
bash "$here/check_includes.sh" "$work" >/dev/null

plants=(
    "core/planted.h:#include <kv/image/store/pixel.h>"
    "core/planted.cpp:#include \"kv/widgets/style_dark.h\""
    "core/planted.h:#include <kv/ipc/ipc_frame.h>"
    "image/transform/planted.cpp:#include <kv/widgets/kit/label.h>"
    "png/planted.cpp:#include <kv/meta/exiftool.h>"
    "ipc/planted.h:#include <kv/image/store/pixel.h>"
    "core/planted.h:#include <kv/json.h>"
)
status=0
for plant in "${plants[@]}"; do
    file="$work/kv/${plant%%:*}"
    printf '%s\n' "${plant#*:}" >"$file"
    if bash "$here/check_includes.sh" "$work" 2>/dev/null >/dev/null; then
        echo "not caught: ${plant}" >&2
        status=1
    else
        echo "caught: ${plant}"
    fi
    rm "$file"
done
mkdir "$work/kv/stray"
if bash "$here/check_includes.sh" "$work" 2>/dev/null >/dev/null; then
    echo "not caught: a folder beside the layers" >&2
    status=1
fi
exit $status
