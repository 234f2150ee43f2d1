#!/usr/bin/env bash
# The Debian packages as a site installs them and another team builds on them:
# scripts/package builds them, lintian finds no error or warning, every file
# lies where the system's loader and pkg-config find it without a search path,
# each package depends on what it needs (and only localconfig-postgres on the
# PostgreSQL library, only localconfig-console on the HTTP library), the tool runs from the unpacked files, and a package
# that links the libraries depends on their packages. As root, on a machine
# that holds none of them yet, they also install together, work from the
# system's folders, and remove and purge leaving no file behind.
#
#   tests/install/debian_packages.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
consumer_source=$PWD/tests/install/consumer

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lc-debian-XXXXXX")
packages=(liborqhost1 liborqpeers1 liborqpostgrespeers1 localconfig localconfig-postgres
  localconfig-console localconfig-dev)
installed=0
# Whatever happens, an install of the test's own is purged again.
cleanup() {
  if ((installed)); then dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

echo "== build"
mapfile -t debs < <(./scripts/package)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(dpkg-parsechangelog -S Version)
deb() { printf '%s\n' "${debs[@]}" | grep "/$1_${version}_"; }
field() { dpkg-deb -f "$(deb "$1")" "$2"; }

echo "== lintian"
lintian -I -E --pedantic build-package/packages/*.changes >"$scratch/lintian" 2>&1 || true
cat "$scratch/lintian"
! grep -q '^[EW]: ' "$scratch/lintian" || fail "lintian reports errors or warnings"

echo "== files"
for package in liborqhost1 liborqpeers1 liborqpostgrespeers1 localconfig localconfig-postgres \
  localconfig-console localconfig-dev; do
  dpkg-deb -R "$(deb "$package")" "$scratch/$package"
  dpkg-deb -x "$(deb "$package")" "$scratch/all"
done
for library in OrqHost OrqPeers OrqPostgresPeers; do
  package=lib${library,,}1
  file=$scratch/$package/usr/lib/$multiarch/lib$library.so.1
  [[ -e $file ]] || fail "$package holds no lib$library.so.1"
  [[ -e $scratch/$package/DEBIAN/symbols ]] || fail "$package has no symbols file"
  [[ $(field "$package" Multi-Arch) == same ]] || fail "$package is not Multi-Arch: same"
done
while IFS= read -r -d '' file; do
  if file -b "$file" | grep -q '^ELF'; then
    ! readelf -d "$file" | grep -qE '\((RUNPATH|RPATH)\)' ||
      fail "${file#"$scratch"/all} has a search path: $(readelf -d "$file" | grep -E 'R(UN)?PATH')"
  fi
done < <(find "$scratch/all" -type f -print0)
console=$scratch/localconfig-console
[[ -f $console/usr/lib/$multiarch/localconfig/localconfig-console.so ]] ||
  fail "localconfig-console holds no localconfig-console.so beside the plugin"
[[ -d $console/usr/share/localconfig/console ]] ||
  fail "localconfig-console holds no pages folder usr/share/localconfig/console"
[[ ! -e $scratch/localconfig/usr/lib/$multiarch/localconfig/localconfig-console.so ]] ||
  fail "localconfig holds the console's module"
pcdir=$scratch/all/usr/lib/$multiarch/pkgconfig
for pc in localconfig localconfig-peers localconfig-postgres-peers; do
  grep -qx 'prefix=/usr' "$pcdir/$pc.pc" || fail "$pc.pc does not name the prefix /usr"
done
libs=$(PKG_CONFIG_PATH=$pcdir pkg-config --libs localconfig)
[[ $libs == -lOrqHost* && $libs != *-L* ]] ||
  fail "pkg-config --libs localconfig gives '$libs': a -L, or no -lOrqHost first"

echo "== dependencies"
depends_on() { # PACKAGE PATTERN: its Depends has an entry matching PATTERN
  field "$1" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qE "$2"
}
depends_on localconfig '^liborqhost1 ' || fail "localconfig does not depend on liborqhost1"
depends_on localconfig '^liborqpeers1 ' || fail "localconfig does not depend on liborqpeers1"
for package in localconfig liborqhost1 liborqpeers1; do
  ! depends_on "$package" '^(libpq5|liborqpostgrespeers1)' ||
    fail "$package depends on the PostgreSQL library: $(field "$package" Depends)"
done
for package in localconfig localconfig-postgres liborqhost1 liborqpeers1; do
  ! depends_on "$package" '^(libcpp-httplib|libssl)' ||
    fail "$package depends on the HTTP library: $(field "$package" Depends)"
done
depends_on localconfig-console '^libcpp-httplib0\.11 ' ||
  fail "localconfig-console does not depend on libcpp-httplib0.11"
depends_on localconfig-console "^localconfig \(= $version\)" ||
  fail "localconfig-console does not depend on localconfig (= $version)"
depends_on localconfig-postgres '^liborqpostgrespeers1 ' ||
  fail "localconfig-postgres does not depend on liborqpostgrespeers1"
depends_on liborqpostgrespeers1 '^libpq5' || fail "liborqpostgrespeers1 does not depend on libpq5"
for package in liborqhost1 liborqpeers1 liborqpostgrespeers1 libjsoncpp-dev libpugixml-dev \
  libboost-dev; do
  depends_on localconfig-dev "^$package( |$)" || fail "localconfig-dev does not depend on $package"
done
depends_on localconfig-dev "^liborqhost1 \(= $version\)" ||
  fail "localconfig-dev does not depend on liborqhost1 (= $version)"

echo "== the tool from the unpacked files"
LD_LIBRARY_PATH=$scratch/all/usr/lib/$multiarch "$scratch/all/usr/bin/localconfig" \
  --data-dir "$scratch/data" get Video.PreviewWndSplitNum >"$scratch/tool.out" 2>&1 ||
  fail "the unpacked tool did not run: $(cat "$scratch/tool.out")"

echo "== a package that links the libraries"
mkdir -p "$scratch/pkgconfig"
for pc in "$pcdir"/*.pc; do
  sed "s|^prefix=/usr\$|prefix=$scratch/all/usr|" "$pc" >"$scratch/pkgconfig/${pc##*/}"
done
cp -r "$consumer_source" "$scratch/consumer"
(cd "$scratch/consumer" && LC_PACKAGES_ROOT=$scratch dpkg-buildpackage -us -uc -b -d \
  >"$scratch/consumer.log" 2>&1) || {
  tail -n 40 "$scratch/consumer.log" >&2
  fail "the consumer package did not build"
}
if consumer=$(ls "$scratch"/lc-consumer_*.deb 2>/dev/null); then
  depends=$(dpkg-deb -f "$consumer" Depends)
  echo "lc-consumer depends on: $depends"
  upstream=${version%-*}
  for package in liborqhost1 liborqpeers1; do
    grep -qE "(^|, )$package \(>= $upstream\)" <<<"$depends" ||
      fail "lc-consumer does not depend on $package (>= $upstream)"
  done
  ! grep -q liborqpostgrespeers1 <<<"$depends" || fail "lc-consumer depends on liborqpostgrespeers1"
fi

echo "== install, remove and purge"
if ((EUID != 0)) || ! command -v dpkg >/dev/null; then
  echo "skipped: installing the packages needs root"
elif dpkg-query -W -f '${db:Status-Status}\n' "${packages[@]}" 2>/dev/null | grep -qv '^not-installed$'; then
  echo "skipped: some of the packages are on this machine already, and are left as they are"
else
  files=()
  for package in "${packages[@]}"; do files+=("$(deb "$package")"); done
  installed=1
  if ! dpkg -i "${files[@]}" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    fail "the packages did not install together"
  else
    [[ $(/usr/bin/localconfig --version) == *"${version%-*}"* ]] ||
      fail "the installed tool is not of version ${version%-*}"
    /usr/bin/localconfig --data-dir "$scratch/installed" get Video.PreviewWndSplitNum \
      >"$scratch/installed.out" 2>&1 || fail "the installed tool did not run: $(cat "$scratch/installed.out")"
    # The console from the system's folders: it finds its module and
    # answers; SIGTERM ends it with 0.
    /usr/bin/localconfig --data-dir "$scratch/installed" serve --listen 127.0.0.1:0 \
      >"$scratch/serve.out" 2>"$scratch/serve.err" &
    serve=$!
    for _ in $(seq 50); do [[ -s $scratch/serve.out ]] && break; sleep 0.1; done
    grep -qE '^console at http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]{32}$' "$scratch/serve.out" ||
      fail "the installed console did not start: $(cat "$scratch/serve.out" "$scratch/serve.err")"
    kill -TERM "$serve" 2>/dev/null || true
    wait "$serve" || fail "the installed console did not end with 0 on SIGTERM"
    ldconfig -p | grep -q 'libOrqHost\.so\.1 ' || fail "the loader's cache does not know libOrqHost.so.1"
    [[ $(pkg-config --libs localconfig-postgres-peers) == *-lOrqPostgresPeers* ]] ||
      fail "pkg-config does not find the installed localconfig-postgres-peers"
    mapfile -t owned < <(dpkg -L "${packages[@]}" | sort -u)
    dpkg --remove "${packages[@]}" >"$scratch/remove.log" 2>&1 ||
      fail "the packages did not remove: $(cat "$scratch/remove.log")"
    dpkg --purge "${packages[@]}" >"$scratch/purge.log" 2>&1 ||
      fail "the packages did not purge: $(cat "$scratch/purge.log")"
    installed=0
    for file in "${owned[@]}"; do
      [[ -f $file || -L $file ]] && fail "$file stayed after the purge"
    done
    ! dpkg-query -W -f '${db:Status-Status}\n' "${packages[@]}" 2>/dev/null | grep -qv '^not-installed$' ||
      fail "the packages are still known to dpkg after the purge"
  fi
fi

((failures == 0)) || { echo "$failures check(s) failed" >&2; exit 1; }
echo "the Debian packages hold"
