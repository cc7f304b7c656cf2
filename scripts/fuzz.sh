#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UBSan) in build-fuzz
# and runs each for SECONDS (default 30) on a copy of its seed corpus in
# fuzz/corpus/. Fails when any target crashes, leaks, hangs, reports undefined
# behaviour or finds a broken rule; the input that did it is kept in
# build-fuzz/runs/TARGET/artifacts/ and the run's log beside it.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Targets: json_document agent_config auth_store headless_request browser_request codex_log
# (all by default). With QUILLMOOR_FUZZ_CPU=1, SECONDS count the fuzzer's CPU
# time rather than the wall clock, for long runs on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(json_document agent_config auth_store headless_request browser_request codex_log)
fi
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "scripts/fuzz.sh: SECONDS must be a whole number above 0, not '$seconds'" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null 2>&1; then
  echo "scripts/fuzz.sh: clang++ is needed (Debian: clang and libclang-rt-14-dev)" >&2
  exit 1
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DQUILLMOOR_FUZZ=ON -DQUILLMOOR_TESTS=OFF
cmake --build build-fuzz --target fuzz

# The fuzzers save often, so their data folders go to memory when there is some.
scratch_root=${TMPDIR:-/tmp}
if [[ -d /dev/shm && -w /dev/shm ]]; then scratch_root=/dev/shm; fi
ticks=$(getconf CLK_TCK)
failed=()

for target in "${targets[@]}"; do
  fuzzer=build-fuzz/fuzz/${target}_fuzzer
  if [[ ! -x $fuzzer || ! -d fuzz/corpus/$target ]]; then
    echo "scripts/fuzz.sh: no fuzzer named '$target'" >&2
    exit 2
  fi
  run=build-fuzz/runs/$target
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/artifacts"
  cp fuzz/corpus/"$target"/* "$run/corpus/"
  scratch=$(mktemp -d "$scratch_root/quillmoor-fuzz.XXXXXX")

  args=("$run/corpus" "-artifact_prefix=$run/artifacts/" -timeout=60 -rss_limit_mb=4096
    -print_final_stats=1)
  if [[ -f fuzz/dict/$target.dict ]]; then args+=("-dict=fuzz/dict/$target.dict"); fi
  if [[ ${QUILLMOOR_FUZZ_CPU:-0} == 1 ]]; then
    args+=("-max_total_time=$((seconds * 50))")  # the CPU watch below ends it
  else
    args+=("-max_total_time=$seconds")
  fi

  echo "== $target: $seconds s"
  TMPDIR=$scratch ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    "$fuzzer" "${args[@]}" >"$run/log" 2>&1 &
  pid=$!
  if [[ ${QUILLMOOR_FUZZ_CPU:-0} == 1 ]]; then
    # SIGUSR1 makes libFuzzer stop as at the end of its time, with its statistics.
    (
      while [[ -r /proc/$pid/stat ]]; do
        read -r -a stat <"/proc/$pid/stat" || break
        if (((stat[13] + stat[14]) / ticks >= seconds)); then
          kill -USR1 "$pid" 2>/dev/null
          break
        fi
        sleep 5
      done
    ) &
  fi
  TIMEFORMAT="%U %S"
  status=0
  { time wait "$pid"; } 2>"$run/cpu" || status=$?
  wait  # the CPU watch, if any
  rm -rf "$scratch"

  read -r user_time system_time <"$run/cpu"
  final=$(grep -E '^#[0-9]+' "$run/log" | tail -1 || true)
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log")
  echo "   exit $status, CPU ${user_time}+${system_time} s, ${executions:-?} executions"
  echo "   ${final:-no statistics}"
  if ((status != 0)); then
    failed+=("$target")
    echo "   FAILED; log: $run/log, input: $(ls "$run/artifacts" | head -1)"
    grep -E '==quillmoor-fuzz==|ERROR: |SUMMARY: |runtime error' "$run/log" | head -20 || true
  fi
done

if ((${#failed[@]} > 0)); then
  echo "Fuzzing failed: ${failed[*]}"
  exit 1
fi
echo "Fuzzing passed: ${targets[*]}"
