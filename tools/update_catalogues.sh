#!/usr/bin/env bash
# Brings the application's translation catalogues in step with the texts of the code.
#   tools/update_catalogues.sh            update resources/translations/{de,fr}.ts in place
#   tools/update_catalogues.sh <folder>   write the updated catalogues into <folder> and leave the
#                                         checked-in ones alone (the catalogue test uses this)
# Every tr() and QCoreApplication::translate() text of the toolkit (kv_toolkit/) and the window (app/)
# lands in each catalogue; translations already made are kept, texts gone from the code are dropped.
# A new text arrives as unfinished: translate it (linguist, or by hand in the .ts) and remove
# type="unfinished". The script lists what is left to translate and exits 0 either way.
# resources/translations/en.ts is kept by hand: it holds only the few source texts that are not English.
# LUPDATE=<program> picks the lupdate to run (default: lupdate from the path, else Qt's bin folder).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

languages=(de fr)
sources=(kv_toolkit app)
checked_in=resources/translations

lupdate="${LUPDATE:-}"
if [ -z "$lupdate" ]; then
    lupdate="$(command -v lupdate || command -v lupdate-qt5 || true)"
    [ -n "$lupdate" ] || [ ! -x /usr/lib/qt5/bin/lupdate ] || lupdate=/usr/lib/qt5/bin/lupdate
fi
if [ -z "$lupdate" ]; then
    echo "lupdate not found: run tools/deps.sh (package qttools5-dev-tools)" >&2
    exit 2
fi

out="${1:-$checked_in}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

for code in "${languages[@]}"; do
    ts="$out/$code.ts"
    if [ "$ts" != "$here/$checked_in/$code.ts" ]; then
        cp "$checked_in/$code.ts" "$ts"
    fi
    # No source locations: line numbers would change the catalogues with every edit of the code and
    # make parallel branches collide on them.
    "$lupdate" -silent -no-obsolete -locations none -target-language "$code" "${sources[@]}" -ts "$ts"
    unfinished="$(grep -c 'type="unfinished"' "$ts" || true)"
    if [ "$unfinished" -gt 0 ]; then
        echo "$ts: $unfinished text(s) to translate:"
        # Context and first line of the source of each unfinished translation.
        awk '/<name>/ { ctx = $0; gsub(/ *<\/?name>/, "", ctx) }
             /<source>/ { src = $0; sub(/^ *<source>/, "", src); sub(/<\/source>$/, "", src) }
             /type="unfinished"/ { print "    " ctx ": " src }' "$ts"
    else
        echo "$ts: every text translated"
    fi
done
