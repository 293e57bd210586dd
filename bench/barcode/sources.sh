#!/usr/bin/env bash
# Makes the benchmark sources from a project build: the project's sheets (PDF and 200-dpi TIFF,
# proj_*) and, when a Barcode4J jar is at hand (B4J_JAR), the peer's sheets with the same bytes
# (b4j_ec0_*: its default error correction, b4j_ecm_*: the level the engine chose).
#   sources.sh BUILD-DIR OUT-DIR
# Cases (NAME  payload-source  box l,t,w,h mm):
#   p300   the first demonstration form, sheet 1, in its own 66 x 30 mm box
#   p1000  the same sheet lengthened by non-printed barcode fields, in a 190 x 65 mm box
#   p2000  the same, 2000 bytes
#   d2000  the second demonstration form's section 3 (its own box)
#   d1500  the second demonstration form's first list sheet
set -euo pipefail
H=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$H/../.." && pwd)
B=$(cd "${1:?build folder}" && pwd)
OUT=${2:?output folder}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
WORK=$OUT/work
PY=/usr/bin/python3
K=$B/bin/kavrinprt
T=$B/share/kavrinprt/templates
P="Наименование налогового органа-получателя=ИФНС"
rm -rf "$WORK" && mkdir -p "$WORK/ref" && cd "$WORK"
rm -f "$OUT"/proj_* "$OUT"/b4j_* "$OUT"/*.npy "$OUT"/*.bin "$OUT"/sources.json

# The first form; 1000 and 2000 bytes by extra non-printed fields in a template copy whose box
# is 190 x 65 mm at (10, 200).
# The build gives every document and sheet fresh random identifiers (md5, guid), which are part of
# the barcode's text; their letters and digits change its codeword count by a few, enough to tip a
# symbol's shape. Fixed ones keep the payloads, and so the runs, comparable.
fixed_ids() {  # PRT-FILE
  $PY - "$1" <<'EOF'
import hashlib, re, sys
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
n = iter(range(1 << 30))
text = re.sub(r'\b(md5|guid)="[0-9A-Fa-f]{32}"',
              lambda m: '%s="%s"' % (m.group(1), hashlib.md5(b"%s %d" % (m.group(1).encode(), next(n))).hexdigest().upper()),
              text)
open(path, "w", encoding="utf-8").write(text)
EOF
}
$K build "$ROOT/samples/demo.xml" --templates "$T" --param "$P" -o demo.prt.xml
fixed_ids demo.prt.xml
for n in 1000 2000; do $PY "$H/make_payload_prt.py" demo.prt.xml demo$n.prt.xml $n >/dev/null; done
$K template unpack "$T/1151001_5.01000_00.tif" -d tpl
sed 's|<PDF417 left="10" top="8" width="66" height="30"/>|<PDF417 left="10" top="200" width="190" height="65"/>|' \
  tpl/layout.xml > tpl/layout_big.xml
mkdir -p tplbig
$K template pack -o tplbig/1151001_5.01000_00.tif --page 11510011=tpl/page-1-11510011.tif \
  --page 11510021=tpl/page-2-11510021.tif --markup tpl/markup.xml --transform tpl/transform.xsl \
  --check tpl/check.xsl --layout tpl/layout_big.xml
declare -A BOX=([p300]="10,8,66,30" [p1000]="10,200,190,65" [p2000]="10,200,190,65")
# the peer's symbols' top left corners (mm) where it stacks two plain symbols (it has no Macro PDF417)
declare -A STACK=([p2000]="10:193;10:236")
render() {  # NAME PRT TEMPLATES PAGE
  $K render "$2" --templates "$3" --pages "$4" -o "$OUT/proj_$1.tif"
  $K render "$2" --templates "$3" --pages "$4" -o "$OUT/proj_$1.pdf"
}
render p300 demo.prt.xml "$T" 1
for n in 1000 2000; do render p$n demo$n.prt.xml tplbig 1; done

# The second form: section 3 (sheet 4), the largest barcode of the form (about 2000 bytes), and
# the first list sheet (sheet 5, about 1500 bytes), each in the form's own box.
$K build "$ROOT/samples/declaration.txt" --templates "$T" --param "$P" -o decl.prt.xml
fixed_ids decl.prt.xml
render d2000 decl.prt.xml "$T" 4
render d1500 decl.prt.xml "$T" 5
BOX[d2000]=$($PY "$H/layout_box.py" "$ROOT/samples/declaration/layout.xml" 11590041)
BOX[d1500]=${BOX[d2000]}

cd "$OUT"
for f in proj_*.pdf; do pdftoppm -r 600 -gray -f 1 -l 1 "$f" "${f%.pdf}_600"; done
for f in proj_*.tif; do convert "$f[0]" -colorspace Gray -depth 8 pgm:"${f%.tif}_200.pgm"; done
# the reference payloads: the clean 200-dpi project sheet decoded (Macro parts joined)
for n in "${!BOX[@]}"; do $PY "$H/refs.py" proj_${n}_200.pgm "$OUT/$n.bin" >/dev/null; done

# the peer: the same bytes at a 0.254 mm module, its default EC (0) and ours (from the clean decode);
# only for the first form's payloads: two of its plain symbols of 1500 bytes or more do not fit the
# second form's box
if [ -n "${B4J_JAR:-}" ]; then
  for n in p300 p1000 p2000; do
    IFS=, read -r l t w h <<<"${BOX[$n]}"
    ec=$($PY "$H/ec_of.py" "proj_${n}_200.pgm")
    pos=${STACK[$n]:-$l:$t}
    for e in 0 "$ec"; do
      g=$([ "$e" = 0 ] && echo ec0 || echo ecm)
      $PY "$H/make_peer_fo.py" "$OUT/$n.bin" "proj_$n.tif" "${BOX[$n]}" "$e" "$pos" "$WORK/b4j_${g}_$n.fo" >/dev/null
      B4J_JAR=$B4J_JAR FOP_CONF=$H/fop.xconf "$H/fop.sh" -fo "$WORK/b4j_${g}_$n.fo" -pdf "b4j_${g}_$n.pdf"
      B4J_JAR=$B4J_JAR FOP_CONF=$H/fop.xconf "$H/fop.sh" -dpi 200 -fo "$WORK/b4j_${g}_$n.fo" -tiff "b4j_${g}_$n.tif"
      pdftoppm -r 600 -gray -f 1 -l 1 "b4j_${g}_$n.pdf" "b4j_${g}_${n}_600"
      convert "b4j_${g}_$n.tif[0]" -colorspace Gray -depth 8 pgm:"b4j_${g}_${n}_200.pgm"
    done
  done
fi
# search regions for prepare.py: the box, widened by 6 mm where the peer's stacked symbols overhang it
$PY - "$OUT/regions.json" <<EOF
import json, sys
boxes = {$(for n in "${!BOX[@]}"; do printf '"%s": [%s], ' "$n" "${BOX[$n]}"; done)}
stacked = "${!STACK[*]}".split()
json.dump({k: [l - 0.5, t - 6, w + 6, h + 13] if k in stacked else [l - 0.5, t - 0.5, w + 1, h + 1]
           for k, (l, t, w, h) in boxes.items()}, open(sys.argv[1], "w"))
EOF
$PY "$H/prepare.py" "$OUT"
