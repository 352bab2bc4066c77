#!/bin/bash
# Every quoted include line of the checkout names its file by one rule: drop a
# leading "morvik/" and the rest is a path from the checkout's root; a bare
# file name sits beside the including file. Angle includes of our two
# prefixes (<morvik/...>, <calib/...>) follow the same rule. Prints each line that breaks it.
set -u
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top" || exit 2
bad=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}; line=${rest%%:*}
  name=$(sed -E 's/^[^"<]*["<]([^">]+)[">].*/\1/' <<<"${rest#*:}")
  case $name in
    morvik/*) path=${name#morvik/} ;;
    */*) path=$name ;;
    *) path=$(dirname "$file")/$name ;;
  esac
  if [ ! -f "$path" ]; then
    echo "$file:$line: \"$name\" names no file of the checkout ($path)"
    bad=1
  fi
done < <(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.c' '*.inc' | xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*("|<(morvik|calib)/)' )
exit $bad
