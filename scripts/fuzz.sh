#!/usr/bin/env bash
# Fuzzes every parser target for a while: bash scripts/fuzz.sh [seconds per target] [target ...]
# Builds the libFuzzer targets with clang (ASan+UBSan) in build-fuzz. New findings land in
# tests/fuzz/findings/<target>/; fix each, then add the input to tests/fuzz/corpus/<target>/ so
# the test command replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

SECONDS_EACH=${1:-60}
shift || true
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON -DVELMORA_SANITIZE=ON
cmake --build build-fuzz -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in build-fuzz/fuzz/fuzz_*; do targets+=("$(basename "$f" | sed 's/^fuzz_//')"); done
fi

status=0
for t in "${targets[@]}"; do
  work=build-fuzz/corpus/$t
  findings=tests/fuzz/findings/$t
  mkdir -p "$work" "$findings"
  cp -n tests/fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  echo "== $t: ${SECONDS_EACH}s"
  if ! build-fuzz/fuzz/fuzz_"$t" "$work" tests/fuzz/corpus/"$t" -max_total_time="$SECONDS_EACH" \
      -rss_limit_mb=2048 -timeout=10 -max_len=1048576 -artifact_prefix="$findings"/ \
      -print_final_stats=1 2> build-fuzz/"$t".log; then
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' build-fuzz/"$t".log || true
  ls "$findings" 2>/dev/null | sed "s|^|  finding: $findings/|"
done
exit $status
