#!/usr/bin/env bash
# The bash completion of localconfig, run as bash runs it, against the tool it
# completes: each line typed so far and what the completion offers for it.
#
#   completion.sh TOOL COMPLETION_FILE
set -uo pipefail
tool=$1
source "$2"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lc-completion-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/data-dir"
touch "$scratch/defaults.json"
cd "$scratch"

failures=0
# expect LINE OFFERED...: the words offered at the end of LINE, in any order.
expect() {
  local line="$tool ${1#localconfig }"
  shift
  local -a words
  read -r -a words <<<"$line"
  [[ $line == *" " ]] && words+=("")
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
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
  users scope alarm-types monitor sync status policy admin)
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
expect "localconfig scope FileStorage.strRec" FileStorage.strRecPath=
expect "localconfig scope FileStorage.strRecPath=w" FileStorage.strRecPath=workstation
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
