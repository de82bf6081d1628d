#!/usr/bin/env bash
# fuzz/make_corpus.sh MKSAVF: writes the seed corpus of every fuzz target into fuzz/corpus/.
# The walk's seeds are save files made with mksavf; the others are small blocks written with
# printf. Regression inputs found by fuzzing are kept beside the seeds (named crash-*) and are
# not touched here.
set -euo pipefail
mksavf=${1:?usage: make_corpus.sh PATH_TO_MKSAVF}
corpus=$(cd "$(dirname "$0")" && pwd)/corpus
mkdir -p "$corpus"/{walk,textread,path,lineedit,charconv,decompress,savfile,text,record}

# --- walk: save files -------------------------------------------------------------------------
w=$corpus/walk
"$mksavf" -o "$w/seed-descriptor" <<'D'
entry QSRDSSPC.1 code=19DB descriptor=MYLIB
entry "BLÅBÆR" code=0A0B records=12
D
"$mksavf" -o "$w/seed-counts" <<'D'
entry ZERO code=0201 count=0
entry EIGHT code=0202 count=8
entry NEGATIVE code=0203 count=-1
entry LIAR code=00FF count=0x7FFFFFFF
D
"$mksavf" -o "$w/seed-truncated" <<'D'
entry FIRST code=1901 records=10
entry CUT code=1902
truncate 12000
D
"$mksavf" -o "$w/seed-realistic" <<'D'
format realistic
entry QSRDSSPC.1 code=19DB descriptor=LIB
entry C1 code=0201 compressed=700 packed
entry C2 code=0201 compressed=100
D
"$mksavf" -o "$w/seed-short-last" <<'D'
entry "QSRDSSPC.1" code=19DB
raw 5 "\x00\x15\x25\xFF"
append 00FF00FF
D
"$mksavf" -o "$w/seed-header-only" <<'D'
header 8
D
: >"$w/seed-empty"
printf 'A\032protected' >"$w/seed-protected"

# --- textread: option byte, then the text file ------------------------------------------------
# Option bits: 1 format T (else N), 2 record length 528 (else 40), 4 optional,
# 8-16 suffix form: 0 "[L]", 8 "[L:1]", 16 "[L:3000]", 24 "[:2]" (no letter).
t=$corpus/textread
printf '\001AB\tC\r\nsecond line\r\n\032' >"$t/seed-tabs"
printf '\000%s\r\nshort\rlone\nlf\r\014ff\r\n' "$(printf 'x%.0s' {1..70})" >"$t/seed-long-line"
printf '\013\r\n\r\n\r' >"$t/seed-empty-lines"
printf '\030n\032\050\000header line\r\n\032' >"$t/seed-header"
printf '\022last line without end' >"$t/seed-buffered"
printf '\004' >"$t/seed-empty"

# --- path: option byte, 80-character path field, then the existing files' bytes -------------
# Option bits: 1-2 mode (0 input, 1 output, 2 input-output, 3 extend), 4 record length 528
# (else 40), 8 optional.
p=$corpus/path
path_seed() {  # path_seed NAME OPTION PATH CONTENT
    printf "\\$(printf '%03o' "$2")%-80s%s" "$3" "$4" >"$p/$1"
}
path_seed seed-binary 4 'FUZZ.SAV[B]' 'records'
path_seed seed-binary-length 4 'FUZZ.SAV[b528]' ''
path_seed seed-output 1 'NEW.INF[N]' ''
path_seed seed-extend 3 'FUZZ.INF[T:4]' $'line\r\n\032'
path_seed seed-io-subdir 2 'SUB\FUZZ.TXT[T40:2048]' $'line\r'
path_seed seed-drive 0 'C:FUZZ.INF[N]' ''
path_seed seed-optional 8 'MISSING.TXT[T]' ''
path_seed seed-long-name 0 'TOOLONGNAME.SAV[B]' ''
path_seed seed-bad-suffix 0 'FUZZ.SAV[Q]' ''
path_seed seed-protected 1 'FUZZ.INF' $'X\032'
path_seed seed-header 0 'FUZZ.INF[:1]' $'n\032\050\000text\r\n'

# --- lineedit: the 168-byte LineEditRequest ---------------------------------------------------
l=$corpus/lineedit
line_seed() {  # line_seed NAME FUNCTION NUMBER LINE ARGUMENT
    printf "\\000\\000\\000\\000%s \\$(printf '%03o' "$3")\\000%-80s%-80s" "$2" "$4" "$5" >"$l/$1"
}
line_seed seed-left L 0 '   HELLO' ' '
line_seed seed-right R 6 '123' '0'
line_seed seed-centre M 7 'AB' '*'
line_seed seed-place A 3 'AB' 'CD'
line_seed seed-insert X 3 'ABCDEF' '*'
line_seed seed-exchange E 0 'A B C' ' _'
line_seed seed-word W 0 '  ABC DEF GHI' ' '
line_seed seed-get G 0 'CD' 'ABCDEF'
line_seed seed-bracket B 0 'ABC' "'"
line_seed seed-invert I 0 '  AB' ' '
line_seed seed-unknown l 0 'x' 'y'

# --- charconv: CharConvRequest (8), text (81), result (162) -----------------------------------
c=$corpus/charconv
conv_seed() {  # conv_seed NAME FUNCTION FLAG LENGTH TEXT
    {
        printf "\\000\\000\\000\\000%s%s\\$(printf '%03o' "$4")\\000" "$2" "$3"
        printf '%-81s' "$5"
        head -c 162 /dev/zero
    } >"$c/$1"
}
conv_seed seed-ebcdic X . 4 $'\xC1\x81\x40\x4B'
conv_seed seed-upper U ' ' 0 'abc æøå é'
conv_seed seed-number D . 1 $'\xC1'
conv_seed seed-collate C . 10 'Zebra Øl 9'
conv_seed seed-codes V ' ' 0 'any text'
conv_seed seed-negative X . 255 'x'
conv_seed seed-too-long L . 82 'x'
conv_seed seed-invert I . 3 'abc'

# --- decompress: u32 expected output, piece count - 1, piece sizes - 1, then the body --------
# Hand-made bodies of both formats; a chunk is "LD_LZ1", its 20 header bytes, its bit stream.
d=$corpus/decompress
hex_seed() {  # hex_seed NAME HEX...: the bytes written in hexadecimal
    local name=$1
    shift
    local hex
    hex=$(printf '%s' "$@")
    printf "$(sed 's/../\\x&/g' <<<"$hex")" >"$d/$name"
}
hex_seed seed-runs 0000000c 01 0002 03c1c2c3 84 c5f0                # literals, blanks, a repeated byte
hex_seed seed-runs-ld 00000015 00 01 d3c4 029692                     # runs that begin as "LD" does
hex_seed seed-runs-corrupt 00000003 00 00 028182 41 83               # a 01xxxxxx control byte
hex_seed seed-runs-too-long 00000002 02 060003 81 c300 02d5d6        # more than expected
hex_seed seed-lz-two-chunks 00000007 02 00041e \
    d3c46dd3e9f1 0000000300000012030000800000001200000003 30988c703fc0 \
    d3c46dd3e9f1 0000000400000012030000800000001200000004 321974140ff0
hex_seed seed-lz-overlap 00000105 00 02 \
    d3c46dd3e9f1 000000ff000000120300008000000012000000ff 3d40fe8181fe \
    d3c46dd3e9f1 0000000600000012030000800000001200000006 3098a90503fc
hex_seed seed-lz-far 000000c6 01 0701 \
    d3c46dd3e9f1 000000c60000001d030000800000001d000000c6 30988c66432998ce68812d110a023207f8
hex_seed seed-lz-cut 00000007 00 00 \
    d3c46dd3e9f1 0000000300000012030000800000001200000003 30988c703fc0 \
    d3c46dd3e9f1 0000000400000012030000800000001200000004 32
hex_seed seed-lz-other-method 00000001 00 00 \
    d3c46dd3e9f1 000000010000000f040000800000000f00000001 30c0ff
hex_seed seed-lz-before-start 00000003 00 03 \
    d3c46dd3e9f1 0000000300000011030000800000001100000003 30e8281fe0
# Bodies in chunked dictionary codes: the seeds of their own decoder's target, in the same form.
for seed in "$corpus"/decompress_trs/seed-*; do cp "$seed" "$d/seed-trs-${seed##*/seed-}"; done

# --- savfile: a byte (0: the file as it stands), then a save file -------------------------------
# Those of the layouts and limits the reader tells apart; the older seeds are kept as they are.
s=$corpus/savfile
savfile_seed() {  # savfile_seed NAME [mksavf arguments]: the description on standard input
    local name=$1
    shift
    { printf '\000'; "$mksavf" "$@" -o -; } >"$s/$name"
}
savfile_seed seed-dictionary-codes --preset library-trs </dev/null
savfile_seed seed-older-layout <<'D'
format realistic
save target=0x38
library QTEMP command=SAVOBJ
object CHGUSRSPC type=1905 owner=MATIAS text="Change User Space"
D
savfile_seed seed-stream-files <<'D'
format realistic
save target=0x42
library X command=0x14
object F type=1E01
D
savfile_seed seed-nested-compressed <<'D'
format realistic
save
library OUTER command=SAVOBJ
object SAVF1 type=*FILE attribute=SAVF
nested "SAVF1     OUTER     01" stream compress=lz
  save
  library MIDDLE command=SAVOBJ
  object SAVF2 type=*FILE attribute=SAVF
  nested "SAVF2     MIDDLE    01" stream compress=lz
    save
    library INNER command=SAVOBJ
    object BIG type=*PGM records=8000 compress=lz
  end
end
object AFTER type=*PGM
D

# --- text: a byte choosing the CCSID (index into the target's list), then the field ----------
# Index 0 is CCSID 37, 6 is 420 (a code page with bytes without a character), 19 is 5026
# (mixed), 29 is 1234 (none).
x=$corpus/text
printf '\000\301\340\247\360\305\301\016' >"$x/seed-backslash-and-shift"       # A\x0E, then A and SO
printf '\000\047\272\362\321\045\015\005\000\100\100' >"$x/seed-controls"      # ESC [ 2 J, LF, CR, TAB, NUL
printf '\006\301\377\376\100' >"$x/seed-holes"
printf '\023\301\016\105\101\105\102\017\302\016\377\377\105\017\017' >"$x/seed-mixed"
printf '\035\355\260\200\301' >"$x/seed-no-converter"                        # the bytes of a held byte
printf '\035' >"$x/seed-no-converter-empty"                                    # no converter, no bytes
: >"$x/seed-empty"

# --- record: type, length - 1, decimals, CCSID (indexes into the target's lists), records ----
# Types 0 binary, 1 float, 2 zoned, 3 packed, 4 character, 5 graphic, 6 open, 7 date, 8 time,
# 9 timestamp, 10 varying character; CCSIDs 1 is 37, 4 is 5026, 7 is 300, 10 is 1200.
r=$corpus/record
printf '\000\003\002\000\000\000\004\322\377\377\377\371\200\000\000\000' >"$r/seed-binary"
printf '\001\007\000\000\077\360\000\000\000\000\000\000\177\370\000\000\000\000\000\001' >"$r/seed-float"
printf '\002\004\001\000\360\360\361\362\325\361\322\363\364\365' >"$r/seed-zoned"
printf '\003\003\002\000\022\064\126\175\000\000\000\017\022\032\064\050' >"$r/seed-packed"
printf '\006\011\000\004\301\016\107\124\116\111\017\302\100\100\017\016' >"$r/seed-open"
printf '\005\003\000\007\107\124\116\111\005\003\000\012\000\101\330\075' >"$r/seed-graphic"
printf '\011\031\000\001\362\360\362\364\140\360\365\140\360\361\140\361\363\113\360\364\113\360\365\113\361\362\363\364\365\366' >"$r/seed-timestamp"
printf '\007\011\000\001\361\362\141\363\361\141\361\371\371\371' >"$r/seed-date"
