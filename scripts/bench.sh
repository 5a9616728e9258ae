#!/usr/bin/env bash
# Prints the benchmarks' tables; none of them is a test. The start-up bench uses
# port 5001: run it in a network namespace of its own on a shared machine.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
echo "== relay =="
for b in "$build"/bench/relay/*; do [ -x "$b" ] && [ -f "$b" ] && "$b"; done
echo "== start-up =="
TAVREL_BUILD=$(realpath "$build") node bench/startup/startup.mjs 5
echo "== media window =="
TAVREL_BUILD=$(realpath "$build") node bench/media/media.mjs 12
echo "== media window CPU =="
TAVREL_BUILD=$(realpath "$build") node bench/media/cpu.mjs 3
echo "== participant lists =="
TAVREL_BUILD=$(realpath "$build") node bench/participants/import.mjs 3 5000
echo "== data calls =="
TAVREL_BUILD=$(realpath "$build") node bench/data/data.mjs 300
echo "== court day =="
TAVREL_BUILD=$(realpath "$build") node bench/court-day/court-day.mjs 300
