#!/usr/bin/env bash
# The library's main job on the bundled samples: code-page text converted to
# UTF-8 and to HTML with qzi18n. Called by ./run.sh demo with the build dir.
set -euo pipefail
BUILD=${1:?usage: demo.sh BUILD_DIR}
SAMPLES="$(cd "$(dirname "$0")" && pwd)/samples"
QZ="$BUILD/bin/qzi18n"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

step() { printf '\n\033[1m== %s\033[0m\n$ %s\n' "$1" "${*:2}"; "${@:2}"; }

step "French text in windows-1252, as UTF-8" \
  "$QZ" convert -f windows-1252 -t UTF-8 "$SAMPLES/french-1252.txt"
step "The same text as HTML (markup escaped, line breaks as <BR>)" \
  "$QZ" convert -f windows-1252 -t UTF-8 --html "$SAMPLES/french-1252.txt"
echo
step "Japanese text in Shift-JIS, as UTF-8" \
  "$QZ" convert -f Shift-JIS -t UTF-8 "$SAMPLES/japanese-sjis.txt"
step "The same text as HTML" \
  "$QZ" convert -f Shift-JIS -t UTF-8 --html "$SAMPLES/japanese-sjis.txt"
echo
"$QZ" convert -f Shift-JIS -t UTF-8 "$SAMPLES/japanese-sjis.txt" -o "$WORK/ja.utf8"
sed -n 1p "$WORK/ja.utf8" > "$WORK/ja-line.utf8"
step "Its first line in windows-1252, which has no kana: numeric references" \
  "$QZ" convert -f UTF-8 -t windows-1252 --ncr "$WORK/ja-line.utf8"

step "Round trip: the UTF-8 text back to Shift-JIS, compared with the sample byte for byte" \
  "$QZ" convert -f UTF-8 -t Shift-JIS --strict "$WORK/ja.utf8" -o "$WORK/ja.sjis"
cmp "$SAMPLES/japanese-sjis.txt" "$WORK/ja.sjis" && echo "identical"

FIRST=$("$QZ" convert -f 1252 -t UTF-8 "$SAMPLES/french-1252.txt" | sed -n 1p)
step "The first French line in UTF-8, URI-escaped" "$QZ" uri encode "$FIRST"
step "Currency signs of fr_FR and ja_JP" "$QZ" currency fr_FR
"$QZ" currency ja_JP

# The language settings: the example installation in a temporary machine
# hive (the user's hive beside it), with examples/scripts/i18n.xml.
EXAMPLES="$(cd "$(dirname "$0")" && pwd)"
export XDG_CONFIG_HOME="$WORK/user" XDG_CONFIG_DIRS="$WORK/machine"
echo
step "The example installation, imported into a temporary machine hive" \
  "$QZ" registry import --machine "$EXAMPLES/setup.reg"
step "Its languages and the current ones" "$QZ" languages --root "$EXAMPLES"
step "Swedish as the user's document language" "$QZ" languages set-doc Swedish --root "$EXAMPLES"
printf '%s\n' "öl" "zebra" "Apfel" "ärm" "ost" "år" > "$WORK/words.txt"
step "Words sorted by the document language: å, ä, ö come after z" "$QZ" sort "$WORK/words.txt"
step "The same words by the interface language, English" "$QZ" sort --ui "$WORK/words.txt"
step "The font to use for MS Mincho in Japanese text" "$QZ" fonts 932 "MS Mincho" --root "$EXAMPLES"
