#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh
# The page first: CMake links the program folder to its build.
bash scripts/build-frontend.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The Debian package of this build, unpacked into a temporary folder and started there.
bash scripts/package.sh --built
bash tests/package/check_package.sh build/quillmoor_*.deb

# The page's own unit tests, then the page in Chromium against the program's
# browser host (screenshots land in ai-workspace-ui/test-artifacts/).
(cd ai-workspace-ui && npm test)
(cd ai-workspace-ui && QUILLMOOR_BIN="$PWD/../build/quillmoor" QUILLMOOR_APP_DIR="$PWD/../build" npm run test:e2e)

# The same tests under AddressSanitizer and UBSan.
if [[ "${QUILLMOOR_SKIP_SANITIZE:-0}" != "1" ]]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMOOR_SANITIZE=ON
  cmake --build build-asan
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
fi

# Under ThreadSanitizer: every test of the bridge, the hosts and the assistant, and the
# tests of the core and the model client that use several threads. Any report fails the run.
if [[ "${QUILLMOOR_SKIP_SANITIZE:-0}" != "1" ]]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMOOR_TSAN=ON
  cmake --build build-tsan --target quillmoor core_tests ai_tests bridge_tests shell_tests \
    assistant_tests
  concurrent='LogTest\.ConcurrentEventsStayWholeLines|RegexTest\.OneRegexServesSeveralThreads'
  concurrent+='|WorkerPool\..*|Streaming\.Stop.*|Streaming\.EveryStream.*'
  # Reports go to files, so that those of a program a test starts fail the run too.
  rm -f build-tsan/tsan-report.*
  status=0
  export TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp log_path=$PWD/build-tsan/tsan-report"
  ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" --no-tests=error \
    -R "^($concurrent)\$" || status=1
  for program in bridge_tests shell_tests assistant_tests; do
    (cd build-tsan && "./$program") || status=1
  done
  unset TSAN_OPTIONS
  if compgen -G 'build-tsan/tsan-report.*' >/dev/null; then
    cat build-tsan/tsan-report.*
    status=1
  fi
  [[ $status == 0 ]] || exit 1
fi

# The fuzzers for 30 seconds each on their seed corpus (clang, ASan and UBSan).
bash scripts/fuzz.sh 30
