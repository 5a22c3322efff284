#!/usr/bin/env bash
# qzi18n registry: every command once, on hives in a temporary XDG tree.
set -euo pipefail
QZ=${1:?usage: registry_cmd_test.sh QZI18N SOURCE_DIR}
SRC=${2:?usage: registry_cmd_test.sh QZI18N SOURCE_DIR}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME=$WORK/user XDG_CONFIG_DIRS=$WORK/machine
fail() { echo "FAIL: $*" >&2; exit 1; }

KEY='%QZGENERALCFG%\Language Settings'
"$QZ" registry set "$KEY" ShortName fr
[ "$("$QZ" registry get "$KEY" shortname)" = fr ] || fail "get after set"
[ "$("$QZ" registry get --user 'Software\Quazelle\Quazelle\Quazo Configuration\General\Language Settings' ShortName)" = fr ] \
  || fail "placeholder and expanded path differ"

# A missing value exits with 1 and says so; the machine hive answers when the user's has nothing.
set +e; "$QZ" registry get "$KEY" Nothing 2>"$WORK/err"; rc=$?; set -e
[ $rc -eq 1 ] && grep -q "not found" "$WORK/err" || fail "missing value: rc $rc"
"$QZ" registry set --machine "$KEY" LongName French
[ "$("$QZ" registry get "$KEY" LongName)" = French ] || fail "fallback to the machine hive"
set +e; "$QZ" registry get --user "$KEY" LongName 2>/dev/null; rc=$?; set -e
[ $rc -eq 1 ] || fail "--user must not fall back"

# The example installation, imported and listed in its order.
"$QZ" registry import "$SRC/examples/setup.reg"
AVAILABLE='%QZRoot%\Shared\General\Setup\Languages\Available'
[ "$("$QZ" registry list --machine "$AVAILABLE" | tr '\n' ' ')" = 'en\ fr\ de\ sv\ ja\ zh_CN\ ru\ ' ] || fail "list order"
[ "$("$QZ" registry get --machine "$AVAILABLE\\ja" LG_CodePage)" = 932 ] || fail "imported value"

# Output that cannot be written is an I/O error (4) with one line, never success.
to_full() {
  set +e; "$QZ" registry "$@" >/dev/full 2>"$WORK/err"; rc=$?; set -e
  [ $rc -eq 4 ] && [ "$(wc -l <"$WORK/err")" -eq 1 ] && grep -q "cannot write standard output" "$WORK/err" \
    || fail "registry $1 to /dev/full: rc $rc, $(cat "$WORK/err")"
}
to_full get "$KEY" ShortName
to_full list --machine "$AVAILABLE"
to_full export --machine - 'Software\Quazelle\Shared'

# Export in both formats, import into the user's hive, export again: same files.
for format in 4 5; do
  "$QZ" registry export --machine --format $format "$WORK/setup$format.reg" 'Software\Quazelle\Shared'
  rm -f "$WORK/user/quazelle/registry.db"*
  "$QZ" registry import --user "$WORK/setup$format.reg"
  "$QZ" registry export --user --format $format "$WORK/again$format.reg" 'Software\Quazelle\Shared'
  "$QZ" registry export --user --format $format - 'Software\Quazelle\Shared' >"$WORK/stdout$format.reg"
  cmp -s "$WORK/again$format.reg" "$WORK/stdout$format.reg" || fail "export to a file and to stdout differ"
done
head -c 2 "$WORK/setup5.reg" | od -An -tx1 | grep -q "ff fe" || fail "version 5 file without BOM"
[ "$(head -1 "$WORK/setup4.reg" | tr -d '\r')" = REGEDIT4 ] || fail "REGEDIT4 header"
[ "$("$QZ" registry list --user "$AVAILABLE" | tr '\n' ' ')" = 'en\ fr\ de\ sv\ ja\ zh_CN\ ru\ ' ] || fail "re-import order"

# A failed export (here: over the file size limit, which leaves room for the
# hive's 32 KiB shared-memory index but not for the 60 KB export) keeps the
# old file byte for byte, with no temporary file beside it.
"$QZ" registry set --user 'Software\Big' text "$(head -c 30000 /dev/zero | tr '\0' x)"
mkdir "$WORK/out"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Old]\r\n"a"="1"\r\n' >"$WORK/out/keep.reg"
cp "$WORK/out/keep.reg" "$WORK/keep.orig"
set +e
( trap '' XFSZ; ulimit -f 40; "$QZ" registry export --user "$WORK/out/keep.reg" 'Software\Big' ) 2>"$WORK/err"
rc=$?; set -e
cmp -s "$WORK/out/keep.reg" "$WORK/keep.orig" || fail "a failed export changed the old file"
[ "$(ls -A "$WORK/out")" = keep.reg ] || fail "a failed export left a temporary file"
[ $rc -eq 4 ] && [ "$(wc -l <"$WORK/err")" -eq 1 ] && grep -q "cannot write .*too large" "$WORK/err" \
  || fail "export over the size limit: rc $rc, $(cat "$WORK/err")"
"$QZ" registry delete --user 'Software\Big'

# Non-ASCII text survives the version 5 format.
"$QZ" registry set --user 'Software\Test' name "$(printf 'Fran\xc3\xa7ais')"
"$QZ" registry set --user 'Software\Test' ja "$(printf '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e')"
"$QZ" registry export --user "$WORK/test.reg" 'Software\Test'
"$QZ" registry delete --user 'Software\Test'
set +e; "$QZ" registry get --user 'Software\Test' ja 2>/dev/null; rc=$?; set -e
[ $rc -eq 1 ] || fail "delete of a key"
"$QZ" registry import "$WORK/test.reg"
[ "$("$QZ" registry get --user 'Software\Test' ja)" = "$(printf '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e')" ] || fail "UTF-16 round trip"
"$QZ" registry delete --user 'Software\Test' ja
set +e; "$QZ" registry get --user 'Software\Test' ja 2>/dev/null; rc=$?; set -e
[ $rc -eq 1 ] || fail "delete of a value"

# What a .reg file cannot give back is refused (4), one line naming the key,
# and nothing is written: a name with a line break; in REGEDIT4, characters
# code page 1252 lacks. Text with line breaks goes as hex and comes back.
"$QZ" registry set --user $'Software\\Odd\\two\nlines' v x
"$QZ" registry set --user 'Software\Ja' ja "$(printf '\xe6\x97\xa5')"
"$QZ" registry set --user 'Software\Lines' text "$(printf 'one\r\ntwo\nthree')"
refused() {  # FILE KEY [OPTION...]
  set +e; "$QZ" registry export --user "${@:3}" "$1" "$2" 2>"$WORK/err"; rc=$?; set -e
  [ $rc -eq 4 ] && [ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "refused export $*: rc $rc, $(cat "$WORK/err")"
}
refused "$WORK/odd.reg" 'Software\Odd'
grep -q 'HKEY_CURRENT_USER\\Software\\Odd\\two\\nlines: the key name holds a line break' "$WORK/err" || fail "key not named: $(cat "$WORK/err")"
[ ! -e "$WORK/odd.reg" ] || fail "a refused export wrote a file"
cp "$WORK/keep.orig" "$WORK/ja.reg"
refused "$WORK/ja.reg" 'Software\Ja' --format 4
grep -q 'Software\\Ja: value "ja": characters code page 1252 cannot hold' "$WORK/err" || fail "1252: $(cat "$WORK/err")"
cmp -s "$WORK/ja.reg" "$WORK/keep.orig" || fail "a refused export changed the old file"
for format in 4 5; do
  "$QZ" registry export --user --format $format "$WORK/lines.reg" 'Software\Lines'
  "$QZ" registry import --machine "$WORK/lines.reg"
  [ "$("$QZ" registry get --machine 'Software\Lines' text | od -An -c)" = "$(printf 'one\r\ntwo\nthree\n' | od -An -c)" ] \
    || fail "text with line breaks, format $format"
done
"$QZ" registry delete --user 'Software\Odd'

# A malformed file is refused whole with a usage error.
printf 'REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Bad]\r\n"a"="1"\r\n"b"="open\r\n' >"$WORK/bad.reg"
set +e; "$QZ" registry import "$WORK/bad.reg" 2>/dev/null; rc=$?; set -e
[ $rc -eq 2 ] || fail "malformed import: rc $rc"
set +e; "$QZ" registry get --user 'Software\Bad' a 2>/dev/null; rc=$?; set -e
[ $rc -eq 1 ] || fail "a refused file wrote something"
echo ok
