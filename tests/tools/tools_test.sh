#!/usr/bin/env bash
# The command-line tools on the bundled prints, run as a user would run them.
#
#   tools_test.sh TOOLS_DIR MAKE_TEST_IMAGES DATA_DIR WORK_DIR
set -uo pipefail
tools=$1 make_images=$2 data=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
cd "$work" || exit 1
# shellcheck source=../tool_test_support.sh
. "$(dirname "$0")/../tool_test_support.sh"
same() { cmp -s "$1" "$2" || fail "$1 and $2 differ"; }
# No file is left half-written: no temporary names anywhere under the work folder.
no_leftovers() { [ -z "$(find . -name '.*.??????' -print -quit)" ] || fail "temporary files left: $*"; }

extract=$tools/tqe-extract quality=$tools/tqe-quality wsq=$tools/tqe-wsq draw=$tools/tqe-draw

# --help, --version, and a bad option, for every program.
for tool in "$extract" "$quality" "$wsq" "$draw"; do
  expect 0 "$tool" --help
  expect 0 "$tool" --version
  grep -q "TQExtractor TQ_SDK" out.txt || fail "$tool --version: $(cat out.txt)"
  expect 2 "$tool" --no-such-option
done

# The same pixels in every lossless format give the same template; the JPEG
# copy loads and extracts.
mkdir formats
"$make_images" copies "$data/plain_right_little.bmp" formats || fail "make_test_images copies"
expect 0 "$extract" "$data/plain_right_little.bmp" bmp.tpl
grep -q "500 dpi from the file" out.txt || fail "BMP resolution: $(cat out.txt)"
for copy in formats/copy.pgm formats/copy16.pgm formats/copy-ascii.pgm formats/copy.png \
            formats/copy-rgb16.png formats/copy.tif formats/copy-rgb.tif; do
  expect 0 "$extract" "$copy" "$copy.tpl"
  same bmp.tpl "$copy.tpl"
done
expect 0 "$extract" formats/copy.jpg jpg.tpl
# A WSQ file named as something else is still read as WSQ.
cp "$data/right_thumb_800.wsq" thumb.bmp
expect 0 "$extract" thumb.bmp thumb.tpl
grep -q "WSQ, 800 x 800" out.txt || fail "WSQ by its first bytes: $(cat out.txt)"
# The size limit: the thumb loses minutiae at 384 bytes, and says so.
grep -q "more dropped to fit the size limit of 384" out.txt || fail "no dropped note: $(cat out.txt)"
expect 0 "$extract" thumb.bmp thumb1024.tpl --size-limit 1024
grep -q "^minutiae: 128$" out.txt || fail "size limit 1024: $(cat out.txt)"
# A slap of 1600 x 976 loads; the engine refuses its finger area by its own rule.
expect 1 "$extract" "$data/right_four_plain_1600x976.wsq" slap.tpl
grep -q "larger than the 1024 pixels" err.txt || fail "slap: $(cat err.txt)"

# Folder runs: -j 4 gives the templates and report of -j 1 and of the
# one-image runs, in input order.
mkdir prints
cp "$data"/plain_right_*.bmp "$data"/ink_right_*.bmp "$data/right_thumb_800.wsq" prints/
cp formats/copy-rgb16.png prints/
expect 0 "$extract" -j 4 -o out4 --format iso --report report4.csv prints
expect 0 "$extract" -j 1 -o out1 --format iso --report report1.jsonl --nfiq prints
for image in prints/*; do
  name=$(basename "${image%.*}")
  expect 0 "$extract" --format iso "$image" "single-$name.iso"
  same "single-$name.iso" "out4/$name.iso"
  same "single-$name.iso" "out1/$name.iso"
done
[ "$(ls out4 | wc -l)" = 11 ] || fail "out4 holds $(ls out4 | wc -l) templates"
expect 0 "$extract" -j 1 -o out1 --format iso --report report1.csv prints
diff <(cut -d, -f1-12 report1.csv) <(cut -d, -f1-12 report4.csv) >/dev/null ||
  fail "reports of -j 1 and -j 4 differ"
head -1 report4.csv | grep -qx \
  "path,status,format,width,height,dpi,dpi_source,minutiae,dropped,quality,position,template_bytes,ms" ||
  fail "report header: $(head -1 report4.csv)"
[ "$(wc -l <report4.csv)" = 12 ] || fail "report4.csv has $(wc -l <report4.csv) lines"
grep -q "^prints/plain_right_little.bmp,OK,BMP,320,432,500,file,[0-9]*,0,[0-9]*,centred,[0-9]*,[0-9]*$" \
  report4.csv || fail "plain_right_little's row: $(grep little.bmp report4.csv)"
grep -q "^prints/copy-rgb16.png,OK,PNG,320,432,500,default," report4.csv ||
  fail "72 dpi is not a scan's resolution: $(grep copy-rgb16 report4.csv)"
python3 - report1.jsonl <<'PY' || fail "report1.jsonl"
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
assert len(rows) == 11, len(rows)
assert [r["path"] for r in rows] == sorted(r["path"] for r in rows)
assert all(r["status"] == "OK" and r["nfiq_class"] in range(1, 6) for r in rows), rows
PY
expect 0 "$extract" --dpi 600 -o out600 --report report600.csv prints/plain_right_little.bmp
grep -q ",600,option," report600.csv || fail "--dpi: $(cat report600.csv)"

# Failures: a missing file, a folder, an empty, a truncated and a foreign
# file are each reported for that file only; the rest of the batch goes on.
mkdir bad
cp "$data/plain_right_little.bmp" bad/good.bmp
head -c 5000 formats/copy.png >bad/truncated.png
: >bad/empty.bmp
cp "$data/nfiq/features.tsv" bad/table.bmp
expect 1 "$extract" -o badout --report bad.csv bad/good.bmp bad/truncated.png bad/empty.bmp \
  bad/table.bmp bad/missing.bmp
for reason in "truncated.png: corrupt PNG file" "empty.bmp: empty file" \
              "table.bmp: not an image format" "missing.bmp: no such file"; do
  grep -q "$reason" err.txt || fail "no \"$reason\" in: $(cat err.txt)"
done
grep -q "1 extracted, 4 failed" err.txt || fail "summary: $(tail -1 err.txt)"
[ "$(ls badout)" = good.tpl ] || fail "badout holds $(ls -A badout)"
# Every format cut short, and a header announcing a huge image: each image
# fails on its own, with a reason and without a crash.
mkdir cut
for image in formats/copy*.{pgm,png,tif,jpg} "$data/plain_right_little.bmp" \
             "$data/right_thumb_800.wsq"; do
  name=$(basename "$image")
  size=$(wc -c <"$image")
  head -c 100 "$image" >"cut/100-$name"
  head -c $((size / 2)) "$image" >"cut/half-$name"
done
printf 'P5\n100000 100000\n255\n' >cut/huge.pgm
expect 1 "$extract" cut
count=$(ls cut | wc -l)
grep -q "^tqe-extract: 0 extracted, $count failed" err.txt || fail "cut files: $(cat err.txt)"
[ "$(grep -c "^tqe-extract: cut/" err.txt)" = "$count" ] || fail "cut files: $(cat err.txt)"
grep -q "huge.pgm: image too large" err.txt || fail "huge.pgm: $(cat err.txt)"
expect 1 "$extract" bad/missing.bmp missing.tpl
[ ! -e missing.tpl ] || fail "a template for a missing image"
mkdir folder.bmp
expect 1 "$extract" folder.bmp folder.tpl
grep -q "folder.bmp: is a folder" err.txt || fail "folder: $(cat err.txt)"
# An output that cannot be written leaves nothing behind.
expect 1 "$extract" "$data/plain_right_little.bmp" no/such/folder/x.tpl
no_leftovers "after failed writes"

# Refused before any work: an output that is an input, two inputs of one name.
cp "$data/plain_right_little.bmp" self.bmp
expect 2 "$extract" self.bmp self.bmp
same self.bmp "$data/plain_right_little.bmp"
mkdir twin
cp "$data/plain_right_ring.bmp" twin/plain_right_little.bmp
expect 2 "$extract" -o twins prints/plain_right_little.bmp twin/plain_right_little.bmp
grep -q "would both write plain_right_little.tpl" err.txt || fail "twins: $(cat err.txt)"
[ ! -e twins ] || [ -z "$(ls -A twins)" ] || fail "twins wrote templates"
cp "$data/plain_right_little.bmp" self.tpl
expect 2 "$extract" -o . self.tpl

# The contrast gate: a print on a wide white field is refused with the rule
# named, and extracted without the dominant-level rule.
"$make_images" padded "$data/plain_right_little.bmp" padded.pgm || fail "make_test_images padded"
expect 1 "$extract" padded.pgm padded.tpl
grep -q "grey level 255 covers [0-9]* % of the image; .*--no-contrast-gate" err.txt ||
  fail "contrast gate: $(cat err.txt)"
expect 0 "$extract" --no-contrast-gate padded.pgm padded.tpl

# tqe-quality: the NFIQ classes of the reference, on the prints as stored
# (raw ones as PGM); the report lists them in order.
mkdir nfiq
cp "$data"/plain_right_*.bmp "$data"/ink_right_*.bmp nfiq/
"$make_images" raw "$data/left_little_card_512.raw" 512 512 nfiq/left_little_card_512.pgm &&
  "$make_images" raw "$data/right_thumb_800.raw" 800 800 nfiq/right_thumb_800.pgm &&
  "$make_images" raw "$data/right_four_plain_1600x976.raw" 1600 976 \
    nfiq/right_four_plain_1600x976.pgm || fail "make_test_images raw"
expect 0 "$quality" -j 4 --report quality.csv nfiq
awk 'NR > 1 { print $1, $13 }' "$data/nfiq/features.tsv" | sort >classes.expected
awk '{ n = $1; sub(".*/", "", n); sub("[.][a-z]*$", "", n); print n, $2 }' out.txt | sort \
  >classes.got
diff classes.expected classes.got >/dev/null || fail "NFIQ classes: $(diff classes.expected classes.got)"
[ "$(wc -l <quality.csv)" = 13 ] || fail "quality.csv has $(wc -l <quality.csv) lines"
expect 1 "$quality" bad/truncated.png nfiq/plain_right_little.bmp
[ "$(wc -l <out.txt)" = 1 ] || fail "tqe-quality with a bad file: $(cat out.txt)"

# tqe-wsq: the reference encoder's streams, one file and in a batch; decoding
# to PGM, BMP and PNG gives the same pixels.
expect 0 "$wsq" encode nfiq/plain_right_little.bmp little.wsq
same little.wsq "$data/wsq-reference/rate-0.75/plain_right_little.wsq"
expect 0 "$wsq" encode --rate 2.25 nfiq/right_thumb_800.pgm thumb.wsq
same thumb.wsq "$data/wsq-reference/rate-2.25/right_thumb_800.wsq"
expect 0 "$wsq" encode -j 4 -o wsq075 nfiq
for stream in "$data"/wsq-reference/rate-0.75/*.wsq; do same "$stream" "wsq075/$(basename "$stream")"; done
for ext in pgm bmp png; do
  expect 0 "$wsq" decode little.wsq "little.$ext"
  expect 0 "$extract" "little.$ext" "little-$ext.tpl"
done
same little-pgm.tpl little-bmp.tpl
same little-pgm.tpl little-png.tpl
expect 0 "$wsq" decode -o decoded --to png wsq075
[ "$(ls decoded | wc -l)" = 12 ] || fail "decoded holds $(ls decoded)"
expect 2 "$wsq" decode little.wsq little.gif
expect 1 "$wsq" decode nfiq/plain_right_little.bmp x.pgm
expect 2 "$wsq" encode little.wsq little.wsq

# tqe-draw: a PNG of the image with its minutiae, from an extraction or a
# template file.
expect 0 "$draw" "$data/plain_right_little.bmp" drawn.png
[ "$(head -c 4 drawn.png | od -An -c | tr -d ' ')" = "211PNG" ] || fail "drawn.png is not a PNG"
expect 0 "$draw" "$data/plain_right_little.bmp" drawn-iso.png --template out4/plain_right_little.iso
expect 1 "$draw" "$data/plain_right_little.bmp" x.png --template bad/missing.iso
expect 1 "$draw" padded.pgm x.png
[ ! -e x.png ] || fail "tqe-draw left x.png"
no_leftovers "at the end"

[ "$failures" = 0 ] && echo "tools_test: all checks passed"
exit $((failures > 0))
