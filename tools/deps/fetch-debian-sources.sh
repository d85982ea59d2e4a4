#!/usr/bin/env bash
# Fetches Debian source packages and unpacks them, for builds that need a
# library Debian ships no binary of for their target (mingw-w64, WebAssembly).
#
#   tools/deps/fetch-debian-sources.sh [--root DIR] PKG...
#
# PKG is a source package name (as apt-get source takes it: "libpng1.6",
# "sdl2", "flac=1.4.2+ds-2"). Each is unpacked into DIR/src/<package>-<version>
# and DIR/src/<package> is made a link to it, so a build script names the
# package without its version. A package already unpacked there is not fetched
# again. DIR defaults to build/deps (relative to the repository's root).
# Prints nothing on stdout but, per package, the path of its source folder.
#
# Everything apt needs goes through a private configuration under DIR/apt:
# its own sources (the deb-src twins of the machine's
# /etc/apt/sources.list.d/debian.sources, or of /etc/apt/sources.list), its
# own lists, cache and state. The machine's apt set-up is neither read for
# anything else nor changed, and nothing is downloaded from any place but
# the Debian mirrors the machine already uses. Needs apt-get and dpkg-source
# (dpkg-dev).
set -euo pipefail

root=
if [ "${1-}" = --root ]; then root=$2; shift 2; fi
(($#)) || { echo "usage: $0 [--root DIR] PKG..." >&2; exit 2; }
repo=$(cd "$(dirname "$0")/../.." && pwd)
root=${root:-$repo/build/deps}
mkdir -p "$root/src" "$root/apt"
root=$(cd "$root" && pwd)
apt_dir=$root/apt

# Private apt: sources, lists, cache and status of its own.
mkdir -p "$apt_dir/etc/sources.list.d" "$apt_dir/etc/preferences.d" "$apt_dir/etc/apt.conf.d" \
         "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
: >"$apt_dir/state/status"
sources=$apt_dir/etc/sources.list.d/debian-src.sources
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$sources.new"
elif [ -f /etc/apt/sources.list ]; then
  sources=$apt_dir/etc/sources.list.d/debian-src.list
  sed -nE 's/^deb[[:space:]]+/deb-src /p' /etc/apt/sources.list >"$sources.new"
else
  echo "$0: no /etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list to take the mirrors from" >&2
  exit 1
fi
mv "$sources.new" "$sources"
cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc "$apt_dir/etc";
Dir::Etc::sourcelist "$apt_dir/etc/sources.list";
Dir::Etc::sourceparts "$apt_dir/etc/sources.list.d";
Dir::Etc::preferencesparts "$apt_dir/etc/preferences.d";
Dir::Etc::parts "$apt_dir/etc/apt.conf.d";
Dir::State "$apt_dir/state";
Dir::State::status "$apt_dir/state/status";
Dir::Cache "$apt_dir/cache";
Debug::NoLocking "true";
APT::Sandbox::User "root";
Acquire::Languages "none";
EOF
touch "$apt_dir/etc/sources.list"
export APT_CONFIG=$apt_dir/apt.conf

updated=
for pkg in "$@"; do
  name=${pkg%%=*}
  if [ -d "$root/src/$name" ] && [ -e "$root/src/$name/.fetched" ]; then
    echo "$root/src/$name"
    continue
  fi
  if [ -z "$updated" ]; then
    # Refresh the lists once a day at most.
    if [ -z "$(find "$apt_dir/state/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 -print -quit)" ]; then
      apt-get -q update >&2
    fi
    updated=1
  fi
  work=$root/src/.fetch-$name
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get -q source "$pkg" >&2)
  folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d -print -quit)
  [ -n "$folder" ] || { echo "$0: apt-get source $pkg unpacked nothing" >&2; exit 1; }
  base=$(basename "$folder")
  rm -rf "${root:?}/src/$base"
  mv "$folder" "$root/src/$base"
  mkdir -p "$root/src/archives"
  find "$work" -maxdepth 1 -type f -exec mv -f {} "$root/src/archives/" \;
  rm -rf "$work"
  ln -sfn "$base" "$root/src/$name"
  touch "$root/src/$base/.fetched"
  echo "$root/src/$name"
done
