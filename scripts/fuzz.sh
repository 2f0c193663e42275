#!/usr/bin/env bash
# Fuzzes every parser target for a while: bash scripts/fuzz.sh [seconds per target] [target ...]
# Builds the libFuzzer targets with clang (ASan+UBSan) in build-fuzz and runs FUZZ_JOBS targets
# at a time (default 4). New findings land in tests/fuzz/findings/<target>/; fix each, then add
# the input to tests/fuzz/corpus/<target>/ so the test command replays it. The working corpus
# grows in build-fuzz/corpus/<target>/; minimise it into the committed one with
#   build-fuzz/fuzz/fuzz_<target> -merge=1 <fresh folder> build-fuzz/corpus/<target>
# Exit status 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

SECONDS_EACH=${1:-60}
shift || true
JOBS=${FUZZ_JOBS:-4}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON -DVELMORA_SANITIZE=ON
cmake --build build-fuzz -j "$(nproc)" --target fuzz_all

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in build-fuzz/fuzz/fuzz_*; do targets+=("$(basename "$f" | sed 's/^fuzz_//')"); done
fi

run_one() {
  local t=$1 work=build-fuzz/corpus/$1 findings=tests/fuzz/findings/$1
  mkdir -p "$work" "$findings"
  cp -n tests/fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  # Only the working folder is written to; the committed corpus is read as extra seeds.
  build-fuzz/fuzz/fuzz_"$t" "$work" tests/fuzz/corpus/"$t" -max_total_time="$SECONDS_EACH" \
    -rss_limit_mb=2048 -timeout=10 -max_len=1048576 -artifact_prefix="$findings"/ \
    -print_final_stats=1 > build-fuzz/"$t".log 2>&1 || true
}
export -f run_one
export SECONDS_EACH

echo "== ${#targets[@]} targets, ${SECONDS_EACH}s each, $JOBS at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one {}'

status=0
for t in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' build-fuzz/"$t".log)
  added=$(sed -n 's/^stat::new_units_added: *//p' build-fuzz/"$t".log)
  echo "== $t: ${runs:-?} executions, ${added:-?} new inputs"
  found=$(ls tests/fuzz/findings/"$t" 2>/dev/null || true)
  if [ -n "$found" ]; then
    status=1
    printf '%s\n' "$found" | sed "s|^|  finding: tests/fuzz/findings/$t/|"
  fi
  # A crash stops the target early; its log holds the sanitizer's report.
  if grep -qE '^==[0-9]+==ERROR|^SUMMARY: |Test unit written' build-fuzz/"$t".log; then
    status=1
    echo "  report: build-fuzz/$t.log"
  fi
done
exit $status
