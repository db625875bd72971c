#!/usr/bin/env bash
# Builds the Debian package of this tree into dist/ (tovrin_<version>_<arch>.deb)
# and checks it: lintian reports no error and no warning, the metainfo in it
# validates, and it holds what a desktop needs.
# Usage: scripts/package.sh        (from anywhere; needs the packaging tools of scripts/setup.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

version=$(sed -nE 's/^project\(tovrin VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
changelog=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
[ "$version" = "$changelog" ] || {
  echo "debian/changelog says $changelog, CMakeLists.txt $version: add a changelog entry (dch -v $version)" >&2
  exit 1
}

# Built from a copy of the tracked files (and new ones not ignored), so that
# neither the build's litter nor a build folder of the tree goes in.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tovrin-$version"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  tar --null --files-from=- --ignore-failed-read -cf -) | tar -xf - -C "$work/tovrin-$version"
(cd "$work/tovrin-$version" && DEB_BUILD_OPTIONS="parallel=${JOBS:-6} ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1) || {
  tail -n 40 "$work/build.log" >&2
  echo "the package build failed; the whole log: rerun with the build kept" >&2
  exit 1
}
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb="tovrin_${version}_${arch}.deb"
mkdir -p "$root/dist"
cp "$work/$deb" "$root/dist/"

lintian --fail-on error,warning --tag-display-limit 0 "$root/dist/$deb"
unpacked="$work/unpacked"
dpkg-deb -x "$root/dist/$deb" "$unpacked"
appstreamcli validate --no-net --pedantic "$unpacked"/usr/share/metainfo/*.metainfo.xml >/dev/null
for file in usr/bin/tovrin usr/bin/vorn usr/share/man/man1/tovrin.1.gz usr/share/man/man1/vorn.1.gz \
            usr/share/applications/tovrin.desktop usr/share/mime/packages/tovrin.xml \
            usr/share/icons/hicolor/scalable/apps/tovrin.svg usr/share/icons/hicolor/48x48/apps/tovrin.png \
            usr/share/bash-completion/completions/vorn usr/share/bash-completion/completions/tovrin \
            usr/share/zsh/vendor-completions/_vorn usr/share/doc/tovrin/copyright; do
  [ -e "$unpacked/$file" ] || { echo "the package lacks /$file" >&2; exit 1; }
done
echo "dist/$deb: $(dpkg-deb -f "$root/dist/$deb" Depends)"
