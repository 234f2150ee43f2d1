#!/usr/bin/env bash
# The bash completion of localconfig, run as bash runs it, against the tool it
# completes: each line typed so far and what the completion offers for it,
# which readline puts in place of the text after the line's last break.
#
#   completion.sh TOOL COMPLETION_FILE
set -uo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
  echo "FAILED: $bash_completion is missing (scripts/install-deps installs bash-completion)" >&2
  exit 1
fi
# bash-completion's own code is not written for set -u.
set +u
source "$bash_completion"
source "$2"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lc-completion-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/data-dir" "$scratch/my dir"
touch "$scratch/defaults.json" "$scratch/my file.json" "$scratch/it's.json" \
  "$scratch/a=b.json"
cd "$scratch"

# Splits LINE into COMP_WORDS as bash does: at unquoted white space, and
# around each run of unquoted characters of COMP_WORDBREAKS, which become
# words of their own; quotes and backslashes stay in the words.
split_like_bash() {
  local line=$1 char word= kind= quote= i
  local breaks=${COMP_WORDBREAKS//[[:space:]\"\']/}
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    char=${line:i:1}
    if [[ -n $quote ]]; then
      word+=$char
      if [[ $char == '\' && $quote == '"' ]]; then
        ((i++))
        word+=${line:i:1}
      elif [[ $char == "$quote" ]]; then
        quote=
      fi
    elif [[ $char == [[:space:]] ]]; then
      [[ -n $word ]] && COMP_WORDS+=("$word")
      word= kind=
    elif [[ $breaks == *"$char"* ]]; then
      [[ $kind != break && -n $word ]] && COMP_WORDS+=("$word") && word=
      word+=$char kind=break
    else
      [[ $kind == break ]] && COMP_WORDS+=("$word") && word=
      kind=word
      word+=$char
      if [[ $char == '\' ]]; then
        ((i++))
        word+=${line:i:1}
      elif [[ $char == [\"\'] ]]; then
        quote=$char
      fi
    fi
  done
  COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

failures=0
# expect LINE OFFERED...: the words offered at the end of LINE, in any order.
expect() {
  local line="$tool ${1#localconfig }"
  shift
  split_like_bash "$line"
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _localconfig
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
  want=$(printf '%s\n' "$@" | sort)
  if [[ $got != "$want" ]]; then
    echo "FAILED: '${line#"$tool "}' offered [${got//$'\n'/ }], not [${want//$'\n'/ }]" >&2
    failures=$((failures + 1))
  fi
}

commands=(show get set list reset import-default export dump load check history diff restore
  users scope alarm-types monitor serve sync status policy admin)
expect "localconfig " "${commands[@]}"
expect "localconfig ge" get
expect "localconfig --user bob ge" get
expect "localconfig --user=bob l" list load
expect "localconfig us" users
expect "localconfig get --all" --all-users
expect "localconfig get --all-users Video.PreviewWnd" Video.PreviewWndSplitNum
expect "localconfig get Video.PreviewWnd" Video.PreviewWndSplitNum
expect "localconfig set Video.PreviewWnd" Video.PreviewWndSplitNum=
expect "localconfig set Video.PreviewWndSplitNum=9 FileStorage.strRec" FileStorage.strRecPath=
expect "localconfig set Video.PreviewWndSplitNum=" ""
expect "localconfig get Video.PreviewWndSplitNum " ""
expect "localconfig list T" TvWall
expect "localconfig --da" --data-dir
expect "localconfig --data-dir d" data-dir
expect "localconfig --data-dir=d" data-dir
expect "localconfig --db def" defaults.json
expect "localconfig --db=def" defaults.json
expect "localconfig --user " ""
expect "localconfig --server 10.0.0.7:8000 --log x ge" get
expect "localconfig import-default def" defaults.json
expect "localconfig import-default defaults.json --ch" --check
expect "localconfig import-default defaults.json --version " ""
expect "localconfig import-default defaults.json --version 3 --v" --version
expect "localconfig export --pl" --plugin
expect "localconfig dump --rev" --revision
expect "localconfig history --k" --keep
expect "localconfig reset --of" --offline
expect "localconfig check def" defaults.json
expect "localconfig monitor Video --co" --count
expect "localconfig list --js" --json
expect "localconfig set Video.PreviewWndSplitNum=9 --exp" --expect
expect "localconfig set --expect Video.PreviewWnd" Video.PreviewWndSplitNum=
expect "localconfig set --expect=Video.PreviewWnd" Video.PreviewWndSplitNum=
expect "localconfig scope FileStorage.strRec" FileStorage.strRecPath=
expect "localconfig scope FileStorage.strRecPath=w" workstation
expect "localconfig scope FileStorage.strRecPath=" workstation roaming
expect "localconfig --version" --version
expect "localconfig ad" admin
expect "localconfig admin " secure
expect "localconfig --db x admin s" secure
expect "localconfig admin secure " ""
expect "localconfig admin secure --us" --user
expect "localconfig po" policy
expect "localconfig policy " set unset history restore
expect "localconfig policy s" set
expect "localconfig policy set Alarm.EnableAlarmSou" Alarm.EnableAlarmSound= Alarm.EnableAlarmSoundLoop=
expect "localconfig policy unset Alarm.EnableAlarmSoundL" Alarm.EnableAlarmSoundLoop
expect "localconfig policy restore " ""
expect "localconfig check policy.json --po" --policy
expect "localconfig se" serve set
expect "localconfig serve --l" --listen --log
expect "localconfig serve --listen 127.0.0.1:0 --to" --token-file
expect "localconfig serve --token-file def" defaults.json
expect "localconfig serve --origin https://a.example --or" --origin
expect "localconfig serve --listen " ""

# File names as the shell reads them, and the arguments after a quoted or
# escaped name counted as the shell counts them. Only readline dequotes an
# escaped or double-quoted word for the file name completion (compgen does
# not, called outside it): completion_typed.sh types those in a real bash.
expect "localconfig load 'my f" "my file.json"
expect "localconfig --db 'my f" "my file.json"
expect "localconfig load a=" b.json
expect 'localconfig load "my file.json" --of' --offline
expect 'localconfig load my\ file.json ' ""
expect 'localconfig import-default "my file.json" --version 3 --ch' --check
expect 'localconfig check my\ file.json --po' --policy
expect 'localconfig --user "bob smith" ge' get
expect 'localconfig --user=bob\ smith --server "10.0.0.7:8000" ge' get
expect 'localconfig set "Video.PreviewWndSplitNum=9" FileStorage.strRec' FileStorage.strRecPath=
expect 'localconfig policy set Video.PreviewWndSplitNum=4 "Alarm.EnableAlarmSoundL' \
  Alarm.EnableAlarmSoundLoop=

# Every field the tool knows is offered for get.
mapfile -t fields < <("$tool" --names fields)
if ((${#fields[@]} < 50)); then
  echo "FAILED: the tool names only ${#fields[@]} fields" >&2
  failures=$((failures + 1))
fi
expect "localconfig get " "${fields[@]}"

if ((failures)); then
  echo "$failures completion(s) wrong" >&2
  exit 1
fi
echo "every completion as expected"
