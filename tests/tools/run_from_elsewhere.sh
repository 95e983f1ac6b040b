#!/usr/bin/env bash
# `tools/build.sh run photo.jpg`, typed in the photos' folder, starts the program there, so that a relative photo
# path names the photo beside the user and not one in the checkout. The script runs on a copy of the checkout's
# layout whose installer, CMake and program are stand-ins: the stand-in program writes where it started and what
# it was given.
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

checkout="$work/check out"
mkdir -p "$checkout/tools" "$checkout/build/release/app" "$work/bin" "$work/photos"
cp "$source_dir/tools/build.sh" "$checkout/tools/build.sh"
printf '#!/usr/bin/env bash\nexit 0\n' >"$checkout/tools/deps.sh"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/bin/cmake"
cat >"$checkout/build/release/app/orvessa" <<STANDIN
#!/usr/bin/env bash
{ pwd; printf '%s\n' "\$@"; } >"$work/started"
STANDIN
chmod +x "$work/bin/cmake" "$checkout/build/release/app/orvessa"
: >"$work/photos/SMALL_0002.jpg"

cd "$work/photos"
PATH="$work/bin:$PATH" bash "../check out/tools/build.sh" run SMALL_0002.jpg mask.png

expected="$(printf '%s\n' "$work/photos" SMALL_0002.jpg mask.png)"
actual="$(cat "$work/started")"
if [ "$actual" != "$expected" ]; then
    printf 'expected the program started in the photos folder with the arguments as typed:\n%s\ngot:\n%s\n' \
        "$expected" "$actual" >&2
    exit 1
fi
echo "run_from_elsewhere: started in $work/photos with SMALL_0002.jpg mask.png"
