#!/bin/sh
# Builds the fuzz target of the XML message stand-in with clang (libFuzzer
# and AddressSanitizer) and runs it for a bounded time. Not part of the unit
# tests. Usage: tests/fuzz/run_fuzz.sh [seconds]   (default 60)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SECONDS_TO_RUN=${1:-60}
OUT=${FUZZ_OUT:-$ROOT/build-fuzz}
mkdir -p "$OUT/corpus"
cp "$ROOT"/tests/fuzz/xmlmsg_corpus/* "$OUT/corpus/"

clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address -fno-omit-frame-pointer \
    -I"$ROOT/platform" \
    "$ROOT/tests/fuzz/XmlMessageFuzz.cpp" \
    "$ROOT"/platform/xmlmsg/*.cpp \
    "$ROOT/platform/util/KRPassword.cpp" \
    "$ROOT/platform/event/EvDebug.cpp" "$ROOT/platform/event/EvEvent.cpp" \
    "$ROOT/platform/event/EvLog.cpp" \
    "$ROOT/platform/util/Settings.cpp" "$ROOT/platform/util/Format.cpp" \
    -lpugixml -lcrypto -lpthread \
    -o "$OUT/xmlmsg_fuzz"

cd "$OUT"
./xmlmsg_fuzz -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -dict="$ROOT/tests/fuzz/xmlmsg.dict" -print_final_stats=1 corpus
