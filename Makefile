# The two set-up commands: `make run` and `make test`. Both install what is
# missing first (scripts/setup), then build.
JOBS ?= $(shell nproc)
# Suites ctest runs side by side. Most of their time is spent waiting on
# browsers, windows and servers rather than computing, and each runs in a HOME,
# D-Bus session, X display and ports of its own.
TEST_JOBS ?= 3
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all setup build run install test test-unit test-asan test-suites test-others asan-build asan-run test-desktop test-e2e bench fuzz clean format

all: build

setup:
	@./scripts/setup

# configure FOLDER FLAGS: Ninja builds; a folder another generator made is
# made anew, since CMake cannot switch a folder's generator.
define configure
	@if [ -f $(1)/CMakeCache.txt ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$$' $(1)/CMakeCache.txt; then \
	  rm -rf $(1); fi
	@cmake -G Ninja -S . -B $(1) $(2) >/dev/null
endef

build:
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS))
	@cmake --build $(BUILD) -j$(JOBS)

run: setup build
	./$(BUILD)/orvane-tutor

# Installs the programs, the launcher entry and the icon under PREFIX.
PREFIX ?= /usr/local
install: setup build
	cmake --install $(BUILD) --prefix $(PREFIX)
	-update-desktop-database $(PREFIX)/share/applications 2>/dev/null
	-gtk-update-icon-cache -q -t $(PREFIX)/share/icons/hicolor 2>/dev/null

# Every suite. The C++ tests (unit, keyring, no-keyring) run once, in the
# AddressSanitizer + UndefinedBehaviorSanitizer build; the normal build makes
# only the programs the browser and window suites drive, so the tests are not
# compiled twice. The sanitizer build compiles beside the suites, at the
# lowest priority, from the moment the programs are built: the suites spend
# much of their time waiting on windows, browsers and servers, and the
# compiler takes the time they leave. The window suite that times itself (the
# page's timer during a slow command) runs first, with no other suite beside
# it; a compiler at the lowest priority takes nothing it asks for.
NOT_OTHERS := ^(unit|keyring|no-keyring|desktop)$$
test: setup
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_WERROR=ON $(CMAKE_FLAGS))
	@cmake --build $(BUILD) -j$(JOBS) --target programs
	$(MAKE) -j2 --no-print-directory test-suites asan-build
	$(MAKE) --no-print-directory asan-run

# The browser and window suites, the one that times itself first and alone.
test-suites:
	cd $(BUILD) && ctest --output-on-failure -R '^desktop$$'
	$(MAKE) --no-print-directory test-others

# ctest runs the unit tests, the browser tests (tests/e2e) and the window
# tests (tests/desktop).
test-unit:
	cd $(BUILD) && ctest --output-on-failure -j$(TEST_JOBS)

test-others:
	cd $(BUILD) && ctest --output-on-failure -j$(TEST_JOBS) -E '$(NOT_OTHERS)'

test-desktop:
	cd $(BUILD) && ctest --output-on-failure -R '^desktop$$'

test-e2e:
	cd $(BUILD) && ctest --output-on-failure -R '^e2e$$'

# The sanitizer build takes the page the normal build built and packed rather
# than building and packing it again, and keeps only the line tables its stack
# traces need.
test-asan: asan-build
	$(MAKE) --no-print-directory asan-run

# Its compiler lines go to build-asan/build.log (they would interleave with the
# suites' output); the end of the log is shown when the build fails.
asan-build:
	$(call configure,build-asan,-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
	  -DORVANE_WERROR=ON -DORVANE_SANITIZE=ON -DORVANE_PAGE_FROM=$(CURDIR)/$(BUILD)/frontend-dist \
	  -DORVANE_ASSETS_FROM=$(CURDIR)/$(BUILD)/assets)
	@echo "Sanitizer build (log: build-asan/build.log)"
	@nice -n 19 cmake --build build-asan -j$(JOBS) --target orvane-tests orvane-tutor-cli \
	  >build-asan/build.log 2>&1 || { tail -n 100 build-asan/build.log; exit 1; }
	@echo "Sanitizer build done"

asan-run:
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(TEST_JOBS)

bench: setup build
	@cmake --build $(BUILD) -j$(JOBS) --target benches
	./bench/run

FUZZ_SECONDS ?= 60
fuzz: setup
	$(call configure,build-fuzz,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON -DORVANE_SANITIZE=ON -DORVANE_DESKTOP=OFF)
	@cmake --build build-fuzz -j$(JOBS) --target fuzzers
	./fuzz/run $(FUZZ_SECONDS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf build build-asan build-fuzz
