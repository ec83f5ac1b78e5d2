#!/usr/bin/env bash
# Builds the libFuzzer targets of the parsers of untrusted bytes with clang
# (address and undefined behaviour sanitizers) in their own build folder and
# runs each for a bounded time, about two and a half minutes in all: the tag
# readers and the tag text, the MPEG frame check, the WAV and AIFF layout
# chunks, the choice of decoder, and whole files through the decoders and
# their libraries. Fails on any crash, leak, hang,
# out-of-bounds access or failed check.
#
#   tests/fuzz/run_fuzz.sh BUILDDIR
#
# Corpora: tests/fuzz/corpus/<name> in the repository holds small seeds for
# each target; what a run adds goes to BUILDDIR/corpus/<name>, which the next
# run in the same folder starts from. FUZZ_KEEP=1 merges what a run found into
# the repository's corpora (inputs of at most 4 KiB), to be committed. Every
# input that ever failed is kept in tests/fuzz/regressions/<name> and replayed
# first; a run that fails leaves its input in BUILDDIR/findings. The tag
# readers also start from the files of the taggers' cross-check
# (tests/tags/crosscheck.py) and a few hand-made tags.
# FUZZ_SECONDS scales the run (default 150 in all).
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILDDIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
total=${FUZZ_SECONDS:-150}
tag_targets=(fuzz_id3v2 fuzz_id3v1 fuzz_tagtext)
audio_targets=(fuzz_mpegframes fuzz_filelayout fuzz_oggchoice fuzz_decoders)

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"$build/configure.log" || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target "${tag_targets[@]}" "${audio_targets[@]}"

# Working corpora, kept between runs in this folder; the tag readers' generated
# seeds are made afresh into them.
seeds=$build/seeds
rm -rf "$seeds" "$build/findings"
mkdir -p "$seeds/hand" "$build/findings"
for target in "${tag_targets[@]}" "${audio_targets[@]}"; do
    mkdir -p "$build/corpus/${target#fuzz_}"
done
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
run() { # run <target> <seconds>
    local target=$1 seconds=$2 name=${1#fuzz_} log="$build/$1.log" rc=0
    local corpora=("$build/corpus/$name")
    [ -d "$here/corpus/$name" ] && corpora+=("$here/corpus/$name")
    # Inputs that failed once must pass now, before anything new is tried.
    if [ -d "$here/regressions/$name" ] && [ -n "$(ls -A "$here/regressions/$name")" ]; then
        if ! (cd "$build" && "./$target" -runs=1 "$here/regressions/$name"/* >"$log" 2>&1); then
            echo "run_fuzz.sh: $target fails on a kept regression input; the end of $log:" >&2
            tail -n 60 "$log" >&2
            status=1
            summary+="$target: FAILED on a regression input"$'\n'
            return
        fi
    fi
    echo "run_fuzz.sh: $target for $seconds s"
    (cd "$build" && "./$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=16384 -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
        "${corpora[@]}" >"$log" 2>&1) || rc=$?
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$rc" -ne 0 ]; then
        echo "run_fuzz.sh: $target FAILED (exit $rc); the end of $log:" >&2
        tail -n 60 "$log" >&2
        echo "run_fuzz.sh: the input is in $build/findings: fix the fault, keep the input in" \
            "tests/fuzz/regressions/$name and make it a test row" >&2
        status=1
        summary+="$target: FAILED after ${runs:-?} executions"$'\n'
    else
        summary+="$target: ${runs:-?} executions, clean"$'\n'
    fi
    if [ "${FUZZ_KEEP:-0}" = 1 ] && [ -d "$here/corpus/$name" ]; then
        (cd "$build" && "./$target" -merge=1 -max_len=4096 "$here/corpus/$name" \
            "$build/corpus/$name" >>"$log" 2>&1) || true
    fi
}
run fuzz_id3v2 $((total * 18 / 100))
run fuzz_id3v1 $((total * 10 / 100))
run fuzz_tagtext $((total * 12 / 100))
run fuzz_mpegframes $((total * 20 / 100))
run fuzz_filelayout $((total * 10 / 100))
run fuzz_oggchoice $((total * 10 / 100))
run fuzz_decoders $((total * 20 / 100))
printf '%s' "$summary"
exit $status
