#!/usr/bin/env bash
# check_includes.sh <toolkit folder>
# The toolkit's layers by folder: kv/ holds only the layer folders, and a file includes toolkit headers only from its
# own layer and the layers it is built on. Fails, naming file and line, on any other include.
set -euo pipefail
root="$1/kv"
declare -A allowed=(
    [core]="core"
    [png]="core png"
    [meta]="core meta"
    [image]="core png meta image"
    [widgets]="core png meta image widgets"
    [ipc]="core ipc"
)
status=0
for entry in "$root"/*; do
    name="$(basename "$entry")"
    if [ -z "${allowed[$name]+set}" ]; then
        echo "kv/$name is not a layer folder" >&2
        status=1
    fi
done
for layer in "${!allowed[@]}"; do
    if [ ! -d "$root/$layer" ]; then
        echo "kv/$layer is missing" >&2
        status=1
        continue
    fi
    while IFS= read -r hit; do
        file="${hit%%:*}"
        rest="${hit#*:}"
        line="${rest%%:*}"
        text="${rest#*:}"
        target=""
        if [[ "$text" =~ [\<\"]kv/([a-z_]+)/ ]]; then
            target="${BASH_REMATCH[1]}"
        fi
        if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
            echo "${file#"$1"/}:$line: kv/$layer may not include ${text#*include}" >&2
            status=1
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]kv/' "$root/$layer" || true)
done
[ $status -eq 0 ] && echo "every toolkit include follows the layers"
exit $status
