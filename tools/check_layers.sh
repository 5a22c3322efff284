#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own.
#
# The layers, bottom to top, are written here once. A file may include the
# headers of its own component and of every component on a lower line;
# components on one line are independent of each other. An include names a
# component by its first folder ("text/utf8.h" is platform/text), a header
# beside the including file belongs to the file's own component.
set -euo pipefail
cd "$(dirname "$0")/.."

LAYERS=(
  "platform/text"
  "platform/strcore platform/jotter"
  "platform/os platform/syscore platform/langpick"
  "include/i18n"
  "src/codec"
  "src/core"
  "src/settings src/sort src/detect"
  "data/generator tools/qzi18n"
  "bench fuzz tests"
)

declare -A level component
for i in "${!LAYERS[@]}"; do
  for dir in ${LAYERS[$i]}; do
    level[$dir]=$i
    component[${dir##*/}]=$dir  # the name includes use for it
  done
done

# The component a file belongs to: the longest layer folder it lies in.
owner() {
  local path=$1 dir=""
  for candidate in "${!level[@]}"; do
    if [[ $path == "$candidate"/* && ${#candidate} -gt ${#dir} ]]; then dir=$candidate; fi
  done
  echo "$dir"
}

sources() {
  if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git ls-files '*.h' '*.hpp' '*.c' '*.cpp' '*.cc'
  else
    find . -path ./build -prune -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' -o -name '*.cc' \) \
      -print | sed 's|^\./||'
  fi
}

status=0
while IFS= read -r file; do
  from=$(owner "$file")
  [[ -n $from ]] || continue
  while IFS= read -r included; do
    [[ -e $(dirname "$file")/$included ]] && continue  # beside the file: its own component
    to=${component[${included%%/*}]:-}
    [[ -n $to && $to != "$from" ]] || continue
    if (( level[$to] >= level[$from] )); then
      echo "$file includes \"$included\": $from may not include $to" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(sources)

if (( status == 0 )); then echo "layers: no include reaches up"; fi
exit $status
