#!/usr/bin/env bash
# The bash completion of localconfig in a real interactive bash on a terminal
# (script(1) gives it one): each line is typed, TAB pressed, and the line as
# readline left it is read back. Only readline dequotes a word for the file
# name completion and quotes what it puts back, so escaped and quoted names
# are held to it here.
#
#   completion_typed.sh TOOL COMPLETION_FILE
set -uo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
completion=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
bash_completion=/usr/share/bash-completion/bash_completion
if ! command -v script >/dev/null; then
  echo "FAILED: script is missing (scripts/install-deps installs bsdutils)" >&2
  exit 1
fi
if [[ ! -r $bash_completion ]]; then
  echo "FAILED: $bash_completion is missing (scripts/install-deps installs bash-completion)" >&2
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lc-completion-typed-XXXXXX")
terminal=
cleanup() {
  exec 3>&- 2>/dev/null
  if [[ -n $terminal ]] && kill -0 "$terminal" 2>/dev/null; then
    kill -TERM "$terminal" 2>/dev/null
    wait "$terminal" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
mkdir "$scratch/work" "$scratch/work/my dir"
touch "$scratch/work/my file.json" "$scratch/work/it's.json" "$scratch/work/a=b.json"

# The shell: no user's start-up files or history; bash-completion, then the
# completion under test; a key that prints the line between markers.
cat >"$scratch/rc" <<EOF
PS1='ready> '
unset HISTFILE
PATH=$(printf '%q' "${tool%/*}"):\$PATH
source $(printf '%q' "$bash_completion")
source $(printf '%q' "$completion")
bind 'set enable-bracketed-paste off'
bind 'set bell-style none'
bind -x '"\\C-x\\C-p": printf "\\nLINE<%s>END\\n" "\$READLINE_LINE"'
cd $(printf '%q' "$scratch/work")
EOF

# The keys go through a pipe opened for reading and writing, which no open
# waits on, so that a signal meets no blocked open.
mkfifo "$scratch/keys"
exec 3<>"$scratch/keys"
HOME=$scratch TERM=dumb SHELL=/bin/sh \
  script -qfec "bash --rcfile $(printf '%q' "$scratch/rc") -i" /dev/null \
  <"$scratch/keys" >"$scratch/screen" 2>&1 &
terminal=$!

# wait_for PATTERN COUNT: until the screen shows PATTERN COUNT times, for at
# most 10 s.
wait_for() {
  local i
  for ((i = 0; i < 200; i++)); do
    (($(grep -a -o -- "$1" "$scratch/screen" 2>/dev/null | wc -l) >= $2)) && return 0
    kill -0 "$terminal" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
if ! wait_for 'ready> ' 1; then
  echo "FAILED: the interactive bash did not start:" >&2
  cat -v "$scratch/screen" >&2
  exit 1
fi

failures=0 typed=0
# expect LINE BECOMES: LINE typed, TAB pressed, the line is BECOMES.
expect() {
  local line="$1" want="$2" got
  typed=$((typed + 1))
  # Ctrl-X Ctrl-P prints the line, Ctrl-U clears it for the next one.
  printf '%s\t\030\020\025' "$line" >&3
  if ! wait_for 'LINE<.*>END' "$typed"; then
    echo "FAILED: no line came back for '$line':" >&2
    cat -v "$scratch/screen" >&2
    exit 1
  fi
  got=$(grep -a -o -- 'LINE<.*>END' "$scratch/screen" | sed -n "${typed}p")
  got=${got#LINE<}
  got=${got%>END}
  if [[ $got != "$want" ]]; then
    echo "FAILED: '$line' + TAB gave '$got', not '$want'" >&2
    failures=$((failures + 1))
  fi
}

expect 'localconfig load my\ f' 'localconfig load my\ file.json '
expect 'localconfig load "my f' 'localconfig load "my file.json" '
expect "localconfig load 'my f" "localconfig load 'my file.json' "
expect "localconfig load it\\'" "localconfig load it\\'s.json "
expect 'localconfig load "it'"'"'s' 'localconfig load "it'"'"'s.json" '
expect 'localconfig load a=' 'localconfig load a=b.json '
expect 'localconfig --db my\ f' 'localconfig --db my\ file.json '
expect 'localconfig --db=my\ f' 'localconfig --db=my\ file.json '
expect 'localconfig --data-dir my\ ' 'localconfig --data-dir my\ dir/'
expect 'localconfig --data-dir "my ' 'localconfig --data-dir "my dir"/'
expect 'localconfig load "my file.json" --of' 'localconfig load "my file.json" --offline '
expect 'localconfig import-default my\ file.json --version 3 --ch' \
  'localconfig import-default my\ file.json --version 3 --check '
expect 'localconfig --user "bob smith" ge' 'localconfig --user "bob smith" get '
expect 'localconfig --server 10.0.0.7:8000 ge' 'localconfig --server 10.0.0.7:8000 get '
expect 'localconfig set Video.PreviewWndSpl' 'localconfig set Video.PreviewWndSplitNum='
expect 'localconfig scope FileStorage.strRecPath=w' \
  'localconfig scope FileStorage.strRecPath=workstation '
expect 'localconfig policy ' 'localconfig policy '

printf 'exit\n' >&3
exec 3>&-
wait_for 'exit' 1
if ((failures)); then
  echo "$failures typed completion(s) wrong" >&2
  exit 1
fi
echo "every typed completion as expected"
