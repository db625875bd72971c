#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop reads from
# it: the menu entry and the software centre's entry validate, the file type is
# known by name and by content, the icons are there at every size (the same
# picture as the window's) and scalable, and the shell completes both programs.
# Usage: desktop_install.sh CMAKE BUILD_DIR SOURCE_DIR. Exit 77 = a tool is missing.
set -euo pipefail
cmake=$1 build=$2 source=$3

for tool in desktop-file-validate update-mime-database xdg-mime; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
for file in bin/tovrin bin/vorn share/applications/tovrin.desktop share/mime/packages/tovrin.xml \
            share/man/man1/tovrin.1 share/man/man1/vorn.1 share/tovrin/Tovrinico2.png \
            share/metainfo/org.example.tovrin.metainfo.xml share/icons/hicolor/scalable/apps/tovrin.svg \
            share/bash-completion/completions/vorn share/bash-completion/completions/tovrin \
            share/zsh/vendor-completions/_vorn; do
  [ -s "$prefix/$file" ] || fail "$file not installed"
done

desktop-file-validate "$prefix/share/applications/tovrin.desktop" || fail "the desktop entry does not validate"
grep -qx 'Exec=tovrin %F' "$prefix/share/applications/tovrin.desktop" || fail "no Exec=tovrin %F"
grep -qx 'MimeType=audio/x-vorn;' "$prefix/share/applications/tovrin.desktop" || fail "no MimeType"

if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.example.tovrin.metainfo.xml" >/dev/null ||
    fail "the metainfo does not validate: $(appstreamcli validate --no-net "$prefix/share/metainfo/"*.xml)"
fi
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/tovrin.svg" || fail "the scalable icon is no SVG"

# Completion as bash-completion loads it, for each program: the commands, a
# command's options, and the files a command takes.
if [ -r /usr/share/bash-completion/bash_completion ]; then
  touch "$prefix/a.vorn" "$prefix/b.wav"
  complete() {  # PROGRAM WORD... -> the completions of the last word
    (cd "$prefix" && bash -c '. /usr/share/bash-completion/bash_completion
      . "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      f=$(complete -p "$1" | sed -E "s/.*-F ([^ ]+).*/\1/"); $f; printf "%s\n" "${COMPREPLY[@]}"'       "$prefix/share/bash-completion/completions/$1" "$@")
  }
  [ "$(complete vorn te)" = "test-speakers" ] || fail "vorn te<Tab> gives '$(complete vorn te)'"
  complete vorn play --pre | grep -qx -- --prebuffer || fail "vorn play --pre<Tab> gives no --prebuffer"
  [ "$(complete vorn export --format f)" = "flac" ] || fail "vorn export --format f<Tab>"
  offered=$(complete tovrin '')
  grep -qx a.vorn <<<"$offered" && ! grep -qx b.wav <<<"$offered" || fail "tovrin <Tab> gives '$offered'"
  offered=$(complete vorn create song '')
  grep -qx b.wav <<<"$offered" && ! grep -qx a.vorn <<<"$offered" || fail "vorn create song <Tab> gives '$offered'"
fi

# Width and height of a PNG, from its IHDR chunk.
pngsize() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }
for size in 16 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/tovrin.png"
  [ -s "$icon" ] || fail "no ${size}x${size} icon"
  [ "$(pngsize "$icon")" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $(pngsize "$icon")"
done
cmp -s "$prefix/share/icons/hicolor/64x64/apps/tovrin.png" "$source/resources/Tovrinico2.png" ||
  fail "the 64x64 icon is not the window's icon"

# The file type, in a private desktop: by name, and by content for a file named otherwise.
update-mime-database "$prefix/share/mime"
home=$(mktemp -d -p "$prefix")
printf 'vornpcmb' >"$home/x.vorn"
printf 'vornpcmb' >"$home/track"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID XDG_SESSION_DESKTOP
export XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share" XDG_DATA_HOME="$home/data"
for file in x.vorn track; do
  type=$(xdg-mime query filetype "$home/$file" 2>&1 || true)
  [ "$type" = "audio/x-vorn" ] || fail "xdg-mime query filetype $file answers '$type'"
done
echo "installed files check out in $prefix"
