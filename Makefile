# Entry points. `make run` and `make test` install what is missing first.
JOBS ?= $(shell nproc)
# Many tests wait on servers and clocks more than they compute: twice as
# many at once as there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
BUILD ?= build
SAMPLE ?= samples/template-timeline/manifest.mpd
FUZZ_SECONDS ?= 60
# Line tables only (see CMakeLists.txt); DASH_LINE_TABLES=OFF for full
# debug information.
CMAKE_FLAGS ?= -DDASH_LINE_TABLES=ON

.PHONY: deps build run test install-check asan tsan fuzz bench samples clean

deps:
	bash scripts/bootstrap.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tools/dashdump/dashdump play $(SAMPLE)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

# Installs into a scratch prefix and builds the example player against it
# as another project would (find_package and pkg-config, shared and static);
# each build plays the bundled sample.
install-check: build
	bash examples/check-install.sh $(BUILD) $(SAMPLE)

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DDASH_SANITIZE=ON -DDASH_BUILD_BENCH=OFF -DDASH_LIB_PCH=ON $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(TEST_JOBS)

# The threaded tests under ThreadSanitizer (only their binaries are built).
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DDASH_TSAN=ON -DDASH_BUILD_BENCH=OFF -DDASH_LIB_PCH=ON $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target threaded_tests dashdump
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(TEST_JOBS) -L threads

# Every libFuzzer target for FUZZ_SECONDS each, starting from its corpus;
# new crash inputs land in build-fuzz/crashes/<target>/.
fuzz:
	bash scripts/bootstrap.sh --fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDASH_FUZZ=ON \
	  -DDASH_BUILD_TESTS=OFF -DDASH_BUILD_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)
	bash scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

bench:
	bash scripts/bootstrap.sh --media
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DDASH_BUILD_TESTS=OFF -DDASH_COUNT_COPIES=ON
	cmake --build build-release -j $(JOBS)
	bash scripts/run-benchmarks.sh build-release

# Regenerates the bundled samples and the test fixtures with ffmpeg.
samples:
	bash scripts/bootstrap.sh --media
	for s in scripts/make-*.sh; do bash $$s || exit 1; done

clean:
	rm -rf build build-asan build-tsan build-fuzz build-release
