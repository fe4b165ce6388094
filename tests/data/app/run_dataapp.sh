#!/bin/sh
# Runs the data-services application headless in a fresh folder:
#   run_dataapp.sh IMAGE RUNTIME [EMULATOR...]
set -u
image=$1
runtime=$2
shift 2
dir=$(mktemp -d "${TMPDIR:-/tmp}/zav-dataapp-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cp "$image" "$dir/dataapp.zav"
cd "$dir"
out=$(env -i PATH="$PATH" ZAV_WINDOW_BACKEND=headless ZAV_AUDIO_BACKEND=null "$@" "$runtime" 2>&1 < /dev/null)
status=$?
printf '%s\n' "$out"
case "$out" in
  *"data: all passed"*) ;;
  *) echo "run_dataapp: the application did not pass"; exit 1 ;;
esac
[ -f appdata.kqx ] || { echo "run_dataapp: appdata.kqx not written in the data folder"; exit 1; }
exit $status
