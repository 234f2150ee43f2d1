#!/usr/bin/env bash
# The manual page renders without warnings, is clean under mandoc's lint as
# Debian's checks read it, bears a date, and names the tool's version and
# every command and option that the tool itself names.
#
#   manual.sh TOOL MANUAL
set -euo pipefail
tool=$1 manual=$2

failures=0
for program in groff mandoc man; do
  if ! command -v "$program" >/dev/null; then
    echo "FAILED: $program is missing (scripts/install-deps installs it)" >&2
    exit 1
  fi
done
warnings=$(groff -man -Tutf8 -ww -z "$manual" 2>&1)
if [[ -n $warnings ]]; then
  echo "FAILED: groff warns about $manual: $warnings" >&2
  failures=$((failures + 1))
fi
# Every level down to style: the page has no message to excuse.
if ! lint=$(mandoc -T lint -W style "$manual" 2>&1) || [[ -n $lint ]]; then
  echo "FAILED: mandoc -T lint finds in $manual:"$'\n'"$lint" >&2
  failures=$((failures + 1))
fi
# As man shows it on a terminal of the usual width, every groff warning on
# (--warnings=w is groff's -ww).
if ! warnings=$(MANWIDTH=80 MANPAGER=cat man --warnings=w -l "$manual" 2>&1 >/dev/null) ||
  [[ -n $warnings ]]; then
  echo "FAILED: man --warnings warns about $manual: $warnings" >&2
  failures=$((failures + 1))
fi
# A date of the form Debian's pages bear, which the build fixes.
if ! grep -qE '^\.TH LOCALCONFIG 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}" ' "$manual"; then
  echo "FAILED: the manual's .TH bears no date: $(grep '^\.TH' "$manual")" >&2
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
