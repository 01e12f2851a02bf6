#!/usr/bin/env bash
# Checks the export table of the Windows DLL: exactly the exports below, each
# at its ordinal, and the name table in byte order (the loader looks names up
# by binary search).
#
#   scripts/check-dll-exports.sh build/windows/bin/tqextractor.dll
#   scripts/check-dll-exports.sh build/windows/bin/tqematcher.dll matcher_module/tqematcher.def
#
# With a module-definition file the expected exports are its names and
# ordinals.
set -euo pipefail
dll=${1:?usage: check-dll-exports.sh DLL [DEF]}
def=${2:-}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}

# The published export table, and TQE_FreeString, which frees the strings
# that the _B functions return.
expected="1 TQE_Create
2 TQE_Delete
3 TQE_GetMode
4 TQE_SetMode
5 TQE_GetParameter
6 TQE_SetParameter
7 TQE_Extract
8 TQE_SetEncryptionKey
9 TQE_EncryptTemplate
10 TQE_DecryptTemplate
11 TQE_LoadImageFromBMPFile
12 TQE_LoadImageFromBMPBuffer
13 TQE_GetFeatureNumber
14 TQE_GetErrorString
15 TQE_LoadImageFromBMPFile_B
16 TQE_GetErrorString_B
17 TQE_GetTemplateType
18 TQE_SetTemplateType
19 TQE_LoadImageFromWSQFile
20 TQE_LoadImageFromWSQFile_B
21 TQE_LoadImageFromWSQBuffer
22 TQE_DrawImage
23 TQE_GetImageBufferTo19794_4ImageBuffer
24 TQE_GetImageBufferToBMPImageBuffer
25 TQE_GetImageBufferToJPEGImageBuffer
26 TQE_GetImageBufferToJP2ImageBuffer
27 TQE_DrawTemplate
28 TQE_GetImageBufferToPNGImageBuffer
29 TQE_SaveImageBufferToBMP
30 TQE_SaveImageBufferToJPEG
31 TQE_SaveImageBufferToJP2
32 TQE_SaveImageBufferToPNG
33 TQE_GetQualityScoreEx
34 _TQE_CreateEx@8
35 _TQE_ExtractEx@32
36 TQE_FreeString"
if [ -n "$def" ]; then
  expected=$(sed -n 's/^[[:space:]]*\([^ ;=]*\)[[:space:]]*=[^@]*@[^@]*@\([0-9]*\).*$/\2 \1/p' "$def")
fi

headers=$("$objdump" -p "$dll")
base=$(awk '/^Ordinal Base/ { print $3 }' <<<"$headers")
# "[index] name" lines, in the order of the name table; ordinal = base + index.
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' \
  <<<"$headers")
if [ -z "$base" ] || [ -z "$names" ]; then
  echo "check-dll-exports: no export table in $dll" >&2
  exit 1
fi

status=0
if ! diff -u --label expected --label "$dll" <(sort -n <<<"$expected") \
     <(while read -r index name; do echo "$((base + index)) $name"; done <<<"$names" | sort -n); then
  echo "check-dll-exports: the export table of $dll differs (- expected, + found)" >&2
  status=1
fi
if ! cut -d' ' -f2 <<<"$names" | LC_ALL=C sort -c 2>/dev/null; then
  echo "check-dll-exports: the export names of $dll are not in byte order" >&2
  status=1
fi
[ "$status" = 0 ] && echo "check-dll-exports: $(wc -l <<<"$names") exports with their ordinals, as expected"
exit "$status"
