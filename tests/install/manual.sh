#!/usr/bin/env bash
# The manual page renders without warnings and names the tool's version and
# every command and option that the tool itself names.
#
#   manual.sh TOOL MANUAL
set -euo pipefail
tool=$1 manual=$2

failures=0
warnings=$(groff -man -Tutf8 -ww -z "$manual" 2>&1)
if [[ -n $warnings ]]; then
  echo "FAILED: groff warns about $manual: $warnings" >&2
  failures=$((failures + 1))
fi
text=$(groff -man -Tascii -P-c -P-b -P-u -P-o "$manual" 2>/dev/null)

version=$("$tool" --version)
if [[ $text != *"$version"* ]]; then
  echo "FAILED: the manual is not that of $version" >&2
  failures=$((failures + 1))
fi
while read -r name _; do
  if ! grep -qE -- "(^|[^-[:alnum:]])$name([^-[:alnum:]]|$)" <<<"$text"; then
    echo "FAILED: the manual does not name $name" >&2
    failures=$((failures + 1))
  fi
done < <("$tool" --names commands; "$tool" --names options)

if ((failures)); then exit 1; fi
echo "the manual names every command and option"
