# The two entry points: `make run` and `make test`. Everything else is a helper of those.
SHELL := /bin/bash
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
# What users get: optimised, without the test hooks (extra CA, connect-to), in its own folder.
RELEASE_DIR ?= build-release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps build build-asan build-release package bench demo clean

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
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(RELEASE_DIR)
