#!/usr/bin/env bash
# Builds the tag readers' libFuzzer targets with clang (address and undefined
# behaviour sanitizers) in their own build folder and runs each for a bounded
# time, about a minute in all. Fails on any crash, leak, hang, out-of-bounds
# access or failed check.
#
#   tests/fuzz/run_fuzz.sh BUILDDIR
#
# Seeds: the files of the taggers' cross-check (tests/tags/crosscheck.py) and a
# few hand-made tags. FUZZ_SECONDS scales the run (default 60 in all).
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILDDIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
total=${FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"$build/configure.log" || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target fuzz_id3v2 fuzz_id3v1 fuzz_tagtext

# Seed corpora, fresh for each run; what the fuzzers find goes to the corpora.
seeds=$build/seeds
rm -rf "$seeds" "$build/corpus"
mkdir -p "$seeds/hand" "$build/corpus/id3v2" "$build/corpus/id3v1" "$build/corpus/tagtext"
if "$root/tests/tags/crosscheck.py" --make-only "$seeds/taggers" >"$seeds/list.txt" 2>"$seeds/error.txt"; then
    while read -r f; do
        cp "$f" "$build/corpus/id3v2/"
        cp "$f" "$build/corpus/id3v1/"
    done <"$seeds/list.txt"
else
    echo "run_fuzz.sh: no tagger seeds ($(head -c 300 "$seeds/error.txt")); hand-made seeds only" >&2
fi
# Hand-made: a 2.3 tag with a UTF-16 title, a 2.4 tag with flags, a 2.2 tag, an ID3v1 trailer.
printf 'ID3\003\000\200\000\000\000\040TIT2\000\000\000\011\000\000\001\377\000\376A\000B\000\000\000\000\000\000\000\000\000' \
    >"$build/corpus/id3v2/hand23"
printf 'ID3\004\000\100\000\000\000\060\000\000\000\006\001\000TIT2\000\000\000\011\000\003\000\000\000\005\003Title\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' \
    >"$build/corpus/id3v2/hand24"
printf 'ID3\002\000\000\000\000\000\030TT2\000\000\004\000T22COM\000\000\006\000engab\000\000' \
    >"$build/corpus/id3v2/hand22"
{ head -c 100 /dev/zero; printf 'TAG'; printf 'Title%.0s' 1 2 3 4 5 6; printf 'Artist%.0s' 1 2 3 4 5;
  head -c 30 /dev/zero; printf '1999'; printf 'Comment'; head -c 21 /dev/zero; printf '\007\021'; } \
    >"$build/corpus/id3v1/hand1"
printf '\317\360\350\342\345\362 \320\237\321\200\320\270' >"$build/corpus/tagtext/mixed"
cp "$build/corpus/id3v2/hand23" "$build/corpus/tagtext/"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
summary=""
run() { # run <target> <corpus> <seconds>
    local target=$1 corpus=$2 seconds=$3 log="$build/$1.log" rc=0
    echo "run_fuzz.sh: $target for $seconds s"
    (cd "$build" && "./$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=16384 -print_final_stats=1 "$corpus" >"$log" 2>&1) || rc=$?
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$rc" -ne 0 ]; then
        echo "run_fuzz.sh: $target FAILED (exit $rc); the end of $log:" >&2
        tail -n 60 "$log" >&2
        status=1
        summary+="$target: FAILED after ${runs:-?} executions"$'\n'
    else
        summary+="$target: ${runs:-?} executions, clean"$'\n'
    fi
}
run fuzz_id3v2 "$build/corpus/id3v2" $((total * 45 / 100))
run fuzz_id3v1 "$build/corpus/id3v1" $((total * 25 / 100))
run fuzz_tagtext "$build/corpus/tagtext" $((total * 30 / 100))
printf '%s' "$summary"
exit $status
