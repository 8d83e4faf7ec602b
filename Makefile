# The two set-up commands: `make run` and `make test`. Both install what is
# missing first (scripts/setup), then build.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all setup build run test test-unit test-asan bench fuzz clean format

all: build

setup:
	@./scripts/setup

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

run: setup build
	HOME=$${HOME} ./$(BUILD)/orvane-tutor-cli call init_local_library

# Every suite: the unit and cross-module tests, then the same tests once more
# under AddressSanitizer + UndefinedBehaviorSanitizer.
test: setup
	$(MAKE) build CMAKE_FLAGS="-DORVANE_WERROR=ON $(CMAKE_FLAGS)"
	$(MAKE) test-unit
	$(MAKE) test-asan

test-unit:
	cd $(BUILD) && ctest --output-on-failure

test-asan:
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_WERROR=ON -DORVANE_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j$(JOBS) --target orvane-tests orvane-tutor-cli
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure

bench: setup build
	./bench/run

FUZZ_SECONDS ?= 60
fuzz: setup
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON -DORVANE_SANITIZE=ON -DORVANE_DESKTOP=OFF >/dev/null
	@cmake --build build-fuzz -j$(JOBS) --target fuzzers
	./fuzz/run $(FUZZ_SECONDS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-fuzz
