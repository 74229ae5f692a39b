# The two entry points: `make run` and `make test`. Everything else is a helper of those.
SHELL := /bin/bash
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
# What users get: optimised, without the test hooks (extra CA, connect-to), in its own folder.
RELEASE_DIR ?= build-release
FUZZ_DIR ?= build-fuzz
FUZZ_RUNS ?= 100000
FUZZ_WORKERS ?= 1
FUZZ_TARGETS ?=
FUZZ_MAX_SECONDS ?= 0
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps build build-asan build-release build-fuzz fuzz package bench demo clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DKESTROVA_TEST_HOOKS=ON \
	  -DKESTROVA_ASAN_TEST_BINARY=$(CURDIR)/$(ASAN_DIR)/tests/kestrova_native_tests $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Headless native tests under AddressSanitizer + UndefinedBehaviorSanitizer.
build-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=ON \
	  -DKESTROVA_BUILD_APP=OFF -DKESTROVA_BUILD_BENCH=OFF -DKESTROVA_TEST_HOOKS=ON
	cmake --build $(ASAN_DIR) -j $(JOBS) --target kestrova_native_tests

build-release: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TEST_HOOKS=OFF \
	  -DKESTROVA_BUILD_TESTS=OFF -DKESTROVA_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target kestrova

# The fuzz targets with clang 16, libc++ and libFuzzer under ASan + UBSan; the normal build only
# replays their corpora.
build-fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DKESTROVA_FUZZ=ON -DKESTROVA_BUILD_APP=OFF -DKESTROVA_BUILD_TESTS=OFF -DKESTROVA_BUILD_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)

# Runs every fuzz target (or FUZZ_TARGETS) for FUZZ_RUNS executions in FUZZ_WORKERS processes each
# (FUZZ_MAX_SECONDS > 0 caps each process's time).
fuzz: build-fuzz
	FUZZ_MAX_SECONDS=$(FUZZ_MAX_SECONDS) scripts/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_RUNS) $(FUZZ_WORKERS) $(FUZZ_TARGETS)

run: build-release
	$(RELEASE_DIR)/kestrova

# The .deb users install, from the release build: $(RELEASE_DIR)/package/*.deb
package: build-release
	cd $(RELEASE_DIR) && cpack -G DEB

test: build build-asan
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900

# Prints the figures of every benchmark (not part of `make test`).
bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$(basename $$b)"; "$$b" || exit 1; done

# The test-hooks build against the fake backend and its seeded records, offline, in a throw-away HOME.
demo: build
	scripts/demo.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(RELEASE_DIR) $(FUZZ_DIR)
