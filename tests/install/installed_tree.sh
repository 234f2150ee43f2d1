#!/usr/bin/env bash
# Installs the build into a scratch prefix, checks its layout and that no path
# of the build machine is inside, moves it elsewhere, and then uses it as
# another team would: the tool from the moved prefix, a program built with
# pkg-config, and examples/host built with CMAKE_PREFIX_PATH on the moved
# prefix alone, on a SQLite file and on a private PostgreSQL server.
#
#   installed_tree.sh CMAKE BUILD_DIR SOURCE_DIR GENERATOR CXX CXX_FLAGS PLUGIN_FROM_TOOL LIBDIR VERSION
#                     PRIVATE_POSTGRES
set -euo pipefail

cmake=$1 build=$2 source=$3 generator=$4 cxx=$5 cxx_flags=$6 plugin_from_tool=$7 libdir=$8
version=$9 private_postgres=${10}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lc-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"

echo "== layout"
for file in bin/localconfig "$libdir/localconfig/libLocalConfigLogical.so" \
  "$libdir/libOrqHost.so.1" "$libdir/libOrqPeers.so.1" "$libdir/libOrqPostgresPeers.so.1" \
  "$libdir/libOrqHost.so" "$libdir/libOrqPeers.so" "$libdir/libOrqPostgresPeers.so" \
  include/localconfig/local_config/LocalConfig.h include/localconfig/host/Host.h \
  include/localconfig/peers/SqliteDBManager.h include/localconfig/peers/PostgresDBManager.h \
  include/localconfig/peers/PostgresChangeFeed.h \
  "$libdir/cmake/LocalConfig/LocalConfigConfig.cmake" \
  "$libdir/cmake/LocalConfig/LocalConfigConfigVersion.cmake" \
  "$libdir/pkgconfig/localconfig.pc" "$libdir/pkgconfig/localconfig-peers.pc" \
  "$libdir/pkgconfig/localconfig-postgres-peers.pc" \
  share/man/man1/localconfig.1.gz share/bash-completion/completions/localconfig \
  share/doc/localconfig/localconfig-secure.sql; do
  [[ -e $scratch/prefix/$file ]] || fail "$file is not installed"
done
[[ $scratch/prefix/bin/$plugin_from_tool -ef $scratch/prefix/$libdir/localconfig ]] ||
  fail "the tool looks for the plugin in bin/$plugin_from_tool, not in $libdir/localconfig"

echo "== no path of the build machine inside"
# A sanitizer's records of globals and checks name their sources as the
# compiler saw them; sanitized trees are never shipped, the plain build holds it.
paths=("$scratch")
if [[ $cxx_flags == *-fsanitize=* ]]; then
  echo "the build and source folders are left to the unsanitized build"
else
  paths+=("$build" "$source")
fi
for path in "${paths[@]}"; do
  if grep -rlF "$path" "$scratch/prefix" >"$scratch/found"; then
    fail "installed files hold $path: $(tr '\n' ' ' <"$scratch/found")"
  fi
done

echo "== search paths and library names"
dynamic() { readelf -d "$scratch/prefix/$1"; }
for binary in bin/localconfig "$libdir/localconfig/libLocalConfigLogical.so"; do
  runpath=$(dynamic "$binary" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [[ $runpath == '$ORIGIN'* ]] || fail "$binary has RUNPATH '$runpath', not one relative to \$ORIGIN"
  ! dynamic "$binary" | grep -q '(RPATH)' || fail "$binary has an RPATH"
done
for library in OrqHost OrqPeers OrqPostgresPeers; do
  soname=$(dynamic "$libdir/lib$library.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname == "lib$library.so.${version%%.*}" ]] || fail "lib$library.so has SONAME '$soname'"
  runpath=$(dynamic "$libdir/lib$library.so" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  # The PostgreSQL peer finds libOrqPeers beside itself; the others need no
  # search path.
  wanted=
  [[ $library == OrqPostgresPeers ]] && wanted='$ORIGIN'
  [[ $runpath == "$wanted" ]] || fail "lib$library.so has RUNPATH '$runpath', not '$wanted'"
  ! dynamic "$libdir/lib$library.so" | grep -q '(RPATH)' || fail "lib$library.so has an RPATH"
done

# What follows runs from another place than the one installed to.
mv "$scratch/prefix" "$scratch/moved"
prefix=$scratch/moved
unset LD_LIBRARY_PATH

echo "== the tool from the moved prefix"
tool=$prefix/bin/localconfig
[[ $("$tool" --version) == "localconfig $version" ]] || fail "localconfig --version: $("$tool" --version)"
data=$scratch/data
if out=$("$tool" --data-dir "$data" --user operator set Video.PreviewWndSplitNum=9 2>&1); then
  [[ $out == "Video kind 10" ]] || fail "set printed '$out'"
  [[ $("$tool" --data-dir "$data" --user operator get Video.PreviewWndSplitNum) == 9 ]] ||
    fail "the moved tool did not keep the change"
else
  fail "the moved tool could not set a field: $out"
fi
# The installed completion asks the installed tool; bash-completion, which
# loads it from that folder, is loaded first.
completions=$(bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  source "$1"
  COMP_WORDS=("$2" "get" "Video.PreviewWnd"); COMP_CWORD=2
  COMP_LINE="$2 get Video.PreviewWnd"; COMP_POINT=${#COMP_LINE}
  _localconfig; printf "%s\n" "${COMPREPLY[@]}"' _ \
  "$prefix/share/bash-completion/completions/localconfig" "$tool")
[[ $completions == Video.PreviewWndSplitNum ]] || fail "the installed completion offered '$completions'"

# Sanitized builds link their runtime into what uses their libraries.
read -r -a flags <<<"$cxx_flags"

echo "== pkg-config"
# Builds $scratch/NAME.cpp with pkg-config's flags for PACKAGES, runs it with
# ARGUMENT, and expects it to print EXPECTED.
pc_program() {
  local name=$1 packages=$2 argument=$3 expected=$4 out
  local -a pc_flags
  read -r -a pc_flags <<<"$(pkg-config --cflags --libs $packages)"
  if "$cxx" -std=c++17 "${flags[@]}" "$scratch/$name.cpp" -o "$scratch/$name" "${pc_flags[@]}" \
    "-Wl,-rpath,$prefix/$libdir" 2>"$scratch/$name.log"; then
    out=$("$scratch/$name" "$argument") || true
    [[ $out == "$expected" ]] || fail "the program built with pkg-config's flags for $packages printed '$out'"
  else
    fail "a program cannot be built with pkg-config's flags for $packages: $(cat "$scratch/$name.log")"
  fi
}
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
plugin=$(pkg-config --variable=plugin localconfig)
[[ -f $plugin ]] || fail "pkg-config names the plugin '$plugin', which is not there"
cat >"$scratch/peers.cpp" <<'EOF'
#include <host/Host.h>
#include <local_config/LocalConfig.h>
#include <peers/SqliteDBManager.h>
#include <cstdio>
int main(int argc, char** argv) {
  LocalDBLogical::SqliteDBManager database;
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath(argv[1]);
  const bool opened = argc == 2 && database.Open(std::string(argv[1]) + "/pc.db");
  std::printf("%s %s\n", database.GetResourceName().c_str(), opened ? "opened" : "failed");
  return opened ? 0 : 1;
}
EOF
pc_program peers "localconfig localconfig-peers" "$scratch" "LocalDBManager opened"

cat >"$scratch/postgres.cpp" <<'EOF'
#include <peers/PostgresDBManager.h>
#include <cstdio>
int main(int argc, char** argv) {
  LocalDBLogical::PostgresDBManager database;
  const bool opened = argc == 2 && database.Open(argv[1]);
  std::printf("%s %s\n", database.GetResourceName().c_str(), opened ? "opened" : "failed");
  return opened ? 0 : 1;
}
EOF
# Without a server the peer fails to open, and says so.
pc_program postgres localconfig-postgres-peers "postgresql://nobody@/none?host=$scratch/no-server" \
  "LocalDBManager failed"

echo "== the CMake package's version"
cat >"$scratch/compatible.cmake" <<'EOF'
include("${VERSION_FILE}")
if(PACKAGE_VERSION_COMPATIBLE)
  message("TRUE")
else()
  message("FALSE")
endif()
EOF
for wanted in "1.0 TRUE" "$version TRUE" "2.0 FALSE" "0.9 FALSE"; do
  read -r asked expected <<<"$wanted"
  answer=$("$cmake" -DPACKAGE_FIND_VERSION="$asked" -DPACKAGE_FIND_VERSION_MAJOR="${asked%%.*}" \
    -DVERSION_FILE="$prefix/$libdir/cmake/LocalConfig/LocalConfigConfigVersion.cmake" \
    -P "$scratch/compatible.cmake" 2>&1)
  [[ $answer == "$expected" ]] || fail "LocalConfig $version asked as $asked: compatible $answer"
done

echo "== examples/host against the moved prefix"
if "$cmake" -S "$source/examples/host" -B "$scratch/example" -G "$generator" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$scratch/example.log" 2>&1 && "$cmake" --build "$scratch/example" >>"$scratch/example.log" 2>&1; then
  mkdir "$scratch/example-data"
  first=$("$scratch/example/example_host" "$scratch/example-data") || fail "example_host failed"
  second=$("$scratch/example/example_host" "$scratch/example-data") || fail "example_host failed again"
  echo "$first"
  expected="loaded the settings of operator at localhost (defaults stored)
Video.PreviewWndSplitNum = 4
observer received kind 10
Video.PreviewWndSplitNum saved as 9"
  [[ $first == "$expected" ]] || fail "example_host printed: $first"
  [[ $second == *"(stored before)"*"Video.PreviewWndSplitNum = 9"* ]] ||
    fail "example_host did not find what it saved: $second"

  echo "== examples/host on a private PostgreSQL server"
  # The server stops and its folder goes when its input closes, as at the
  # end of this script however it ends.
  coproc PG { exec "$private_postgres"; }
  if read -r -t 60 state folder port <&"${PG[0]}" && [[ $state == ready ]]; then
    uri="postgresql://lc_admin@/postgres?host=$folder&port=$port"
    mkdir "$scratch/workstation-a" "$scratch/workstation-b"
    first=$("$scratch/example/example_host" "$scratch/workstation-a" "$uri" 2>&1) ||
      fail "example_host on PostgreSQL failed: $first"
    [[ $first == "$expected" ]] || fail "example_host on PostgreSQL printed: $first"
    # Another workstation finds what the first one saved.
    second=$("$scratch/example/example_host" "$scratch/workstation-b" "$uri" 2>&1) ||
      fail "example_host on PostgreSQL failed again: $second"
    [[ $second == *"(stored before)"*"Video.PreviewWndSplitNum = 9"* ]] ||
      fail "example_host at another workstation did not find what was saved: $second"
    # The moved tool loads its PostgreSQL store, and the peer library with it;
    # the second run put the panes back to 4.
    panes=$("$tool" --db "$uri" --data-dir "$scratch/workstation-b" --user operator \
      --server localhost get Video.PreviewWndSplitNum 2>&1) || true
    [[ $panes == 4 ]] || fail "the moved tool read the shared settings as: $panes"
  else
    fail "no private PostgreSQL server: $state $folder $port"
  fi
  exec {PG[1]}>&-
  wait "$PG_PID" || true
  # A server that is not there is told, not waited for.
  unreachable="postgresql://lc_admin@/postgres?host=$scratch/no-server&port=5432"
  if out=$("$scratch/example/example_host" "$scratch/workstation-a" "$unreachable" 2>&1); then
    fail "example_host reported success without a server: $out"
  else
    [[ $out == "cannot open the database: "*"$scratch/no-server"* ]] ||
      fail "example_host without a server printed: $out"
  fi
else
  fail "examples/host does not build against the installed package: $(tail -n 30 "$scratch/example.log")"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the installed tree holds"
