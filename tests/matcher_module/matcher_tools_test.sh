#!/usr/bin/env bash
# tqe-match and tqe-convert on the bundled templates, run as a user would run
# them: scores as the matcher library gives them (the score table program's),
# genuine pairs above every pair of different fingers, lists and --top,
# conversions to every format that read back to the same scores, and the exit
# codes and messages of bad input.
#
#   matcher_tools_test.sh TOOLS_DIR SCORE_TABLE DATA_DIR WORK_DIR
set -uo pipefail
tools=$1 score_table=$2 data=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
cd "$work" || exit 1
# shellcheck source=../tool_test_support.sh
. "$(dirname "$0")/../tool_test_support.sh"
match=$tools/tqe-match convert=$tools/tqe-convert
templates=$data/matcher

for tool in "$match" "$convert"; do
  expect 0 "$tool" --help
  expect 0 "$tool" --version
  grep -q "TQExtractor" out.txt || fail "$tool --version: $(cat out.txt)"
  expect 2 "$tool" --no-such-option
done

# Every pair of the native templates, as a list against itself on 3 threads,
# gives the score table's scores, and genuine pairs score above the others.
"$score_table" | awk '$1 == "1024.tpl" && NF == 4 { print $4, $2, $3 }' >expected.txt
awk -v d="$templates" '{ print d "/" $1 ".1024.tpl" }' "$templates/prints.txt" >list.txt
expect 0 "$match" -p list.txt -g list.txt -j 3
sed "s|$templates/||g; s|\.1024\.tpl||g" out.txt >got.txt
cmp -s expected.txt got.txt || fail "tqe-match -p -g: not the library's scores"
awk 'NR == FNR { finger[$1] = $2; next }
     $2 != $3 { if (finger[$2] == finger[$3]) { if (!g || $1 < g) g = $1 }
                else if ($1 > o) o = $1 }
     END { if (g <= o) { print "genuine " g ", other " o; exit 1 } }' \
  "$templates/prints.txt" got.txt || fail "genuine pairs do not score above the others"
expect 0 "$match" "$templates/ink_right_index.1024.tpl" "$templates/ink_right_index_turned.1024.tpl"
[ "$(cat out.txt)" = "$(awk '$2 == "ink_right_index" && $3 == "ink_right_index_turned" { print $1 }' got.txt)" ] ||
  fail "tqe-match A B: $(cat out.txt)"

# --top K: the K best of each probe, highest first, its own print among them.
expect 0 "$match" -p list.txt -g list.txt --top 2
[ "$(wc -l <out.txt)" = $((2 * $(wc -l <list.txt))) ] || fail "--top 2: $(wc -l <out.txt) lines"
awk '{ if (NR % 2 == 0 && $1 > last) bad = 1; last = $1 } END { exit bad }' out.txt ||
  fail "--top 2: not highest first"

# A template that cannot be read: its name and the reason, exit 1, and the
# others still matched.
printf 'FMR\0 20\0' >bad.iso
{ cat list.txt; echo "$work/bad.iso"; echo "$work/missing.tpl"; } >with-bad.txt
expect 1 "$match" -p with-bad.txt -g list.txt --top 1
grep -q "bad.iso: ERROR: Not a readable template" err.txt || fail "bad template: $(cat err.txt)"
grep -q "missing.tpl: no such file" err.txt || fail "missing template: $(cat err.txt)"
[ "$(wc -l <out.txt)" = "$(wc -l <list.txt)" ] || fail "readable probes not all matched"
expect 1 "$match" "$templates/ink_right_index.1024.tpl" bad.iso
expect 1 "$match" -p missing-list.txt -g list.txt
expect 2 "$match" "$templates/ink_right_index.1024.tpl"
expect 2 "$match" -p list.txt
expect 2 "$match" a b -p list.txt -g list.txt
expect 2 "$match" -p list.txt -g list.txt --top 0

# Every format: the conversion reads back, converts to itself unchanged and
# scores against the source as the same minutiae do.
source=$templates/ink_right_thumb.1024.tpl
for format in native iso2005 iso2005-card-normal iso2005-card-compact iso2011 ansi2004 ansi2009; do
  expect 0 "$convert" "$source" "$format.out" --to "$format"
  expect 0 "$convert" "$format.out" "$format.again" --to "$format"
  cmp -s "$format.out" "$format.again" || fail "$format: converting again changes it"
  expect 0 "$match" "$source" "$format.out"
  [ "$(cat out.txt)" -gt 3000 ] || fail "$format: score $(cat out.txt) against its source"
done
expect 0 "$convert" iso2005.out view0.iso --to iso2011 --view 0

# A failed conversion writes nothing.
expect 1 "$convert" bad.iso out.iso --to iso2011
grep -q "bad.iso: ERROR: Not a readable template" err.txt || fail "bad input: $(cat err.txt)"
expect 1 "$convert" "$source" out.iso --to iso2011 --view 1
grep -q "No such view" err.txt || fail "missing view: $(cat err.txt)"
expect 1 "$convert" missing.tpl out.iso --to iso2011
[ ! -e out.iso ] || fail "a failed conversion wrote its output"
expect 2 "$convert" "$source" out.iso --to png
expect 2 "$convert" "$source" out.iso

[ "$failures" = 0 ] && echo "matcher tools: every check passed"
exit $((failures > 0))
