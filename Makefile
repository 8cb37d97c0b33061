# Set-up and build on a fresh Debian machine: every target installs what it needs first.
BUILD ?= build
ARGS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

NATIVE_PACKAGES := cmake g++ make libgtest-dev nlohmann-json3-dev ncurses-term libncurses-dev \
                   libxml2-utils tmux

.PHONY: deps build run test test-native bench soak format
# $(call install_missing,PACKAGES): installs those of the Debian packages that are missing.
define install_missing
	@missing=""; for p in $(1); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	fi
endef

deps:
	$(call install_missing,$(NATIVE_PACKAGES))

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/stream_hook_race $(ARGS)

# Both suites run, one after the other, and the run fails when either does.
test:
	@status=0; \
	$(MAKE) --no-print-directory test-native || status=1; \
	$(MAKE) --no-print-directory test-windows || status=1; \
	exit $$status

test-native: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The native suite under AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer, each in a build tree of its own.
SANITIZER_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON
.PHONY: test-asan test-tsan test-sanitizers
test-asan: deps
	cmake -S . -B build-asan $(SANITIZER_FLAGS) -DSANITIZE=address
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir build-asan --output-on-failure -j $(JOBS)

test-tsan: deps
	cmake -S . -B build-tsan $(SANITIZER_FLAGS) -DSANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	    ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

test-sanitizers: test-asan test-tsan

bench: build
	$(BUILD)/bin/race_run_bench
	$(BUILD)/bin/runner_overhead
	$(BUILD)/bin/tamsa_latency
	$(BUILD)/bin/tamsa_startup
	$(BUILD)/bin/tamsa_startup --busy 4
	$(BUILD)/bin/tamsa_bench --bench
	$(MAKE) --no-print-directory bench-windows

# 200 race runs in a row, then 100 while two threads keep both cores busy.
soak: build
	$(BUILD)/bin/race_soak 200
	$(BUILD)/bin/race_soak 100 --load 2

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fuzzing: every libFuzzer target of the tree from its in-tree seed corpus, about 20 s each in the
# smoke run (CI) and longer in `make fuzz`.
# New inputs go to a scratch folder, so the seed corpora stay as committed.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
# clang 16: older ones lack the builtin that std::source_location needs with this libstdc++.
FUZZ_CC ?= clang-16
FUZZ_CXX ?= clang++-16
FUZZ_PACKAGES := clang-16 libclang-rt-16-dev

.PHONY: fuzz-deps fuzz-build fuzz-smoke fuzz
fuzz-deps: deps
	$(call install_missing,$(FUZZ_PACKAGES))

fuzz-build: fuzz-deps
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_FUZZERS=ON
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)

# $(call fuzz_each,SECONDS): every fuzz target for that long from its seed corpus; libFuzzer's
# last lines give the runs made and the coverage reached, and a crash stops the loop.
define fuzz_each
	@set -e; for target_file in $(FUZZ_BUILD)/fuzz-targets/*; do \
	    [ -e "$$target_file" ] || { echo "no fuzz targets"; exit 1; }; \
	    name=$$(basename "$$target_file"); corpus=$$(cat "$$target_file"); \
	    scratch=$(FUZZ_BUILD)/fuzz-scratch/$$name; rm -rf "$$scratch"; mkdir -p "$$scratch"; \
	    echo "fuzzing $$name for $(1) s"; \
	    $(FUZZ_BUILD)/fuzz-bin/$$name -max_total_time=$(1) -timeout=10 -print_final_stats=1 \
	        -artifact_prefix="$$scratch/" "$$scratch" $$corpus; \
	done
endef

fuzz-smoke: fuzz-build
	$(call fuzz_each,$(FUZZ_SECONDS))

# The longer run: FUZZ_LONG_SECONDS (default 5 minutes) a target.
FUZZ_LONG_SECONDS ?= 300
fuzz: fuzz-build
	$(call fuzz_each,$(FUZZ_LONG_SECONDS))

# The Windows build: the same sources cross-compiled with mingw-w64, its tests run under Wine in a
# prefix of the build tree's own (the toolchain file makes Wine CTest's emulator, with the same
# variables as below). The Wine server is started first, detached from CTest's pipes, and stopped
# at the end: a server that a test started would keep CTest waiting on its output.
WINDOWS_BUILD ?= build-windows
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix wine wine64
WINE_ENV = WINEPREFIX=$(abspath $(WINDOWS_BUILD))/wineprefix WINEDEBUG=-all \
           WINEDLLOVERRIDES=winedbg.exe=d

.PHONY: windows-deps build-windows test-windows bench-windows
windows-deps: deps
	$(call install_missing,$(WINDOWS_PACKAGES))

$(WINDOWS_BUILD)/CMakeCache.txt: | windows-deps
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(CMAKE_FLAGS)

build-windows: windows-deps $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# $(call under_wine,COMMAND): runs the command with the Wine server of the build's prefix started
# for it and stopped after it, whatever the command's result, which it passes on.
define under_wine
	@mkdir -p $(WINDOWS_BUILD)/wineprefix
	@# A server left from an interrupted run would be booted a second time: end it first.
	@$(WINE_ENV) wineserver -k >/dev/null 2>&1 </dev/null || true
	@$(WINE_ENV) wineserver -w >/dev/null 2>&1 </dev/null || true
	@$(WINE_ENV) wineserver -p >/dev/null 2>&1 </dev/null
	@$(WINE_ENV) wineboot -i >/dev/null 2>&1 </dev/null
	@status=0; \
	$(WINE_ENV) $(1) || status=$$?; \
	$(WINE_ENV) wineserver -k >/dev/null 2>&1 </dev/null || true; \
	exit $$status
endef

test-windows: build-windows
	$(call under_wine,ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS))

# The race run's ratio under Wine, against the floor measured there.
bench-windows: build-windows
	@echo "under Wine:"
	$(call under_wine,wine $(WINDOWS_BUILD)/bin/race_run_bench.exe)
	$(call under_wine,wine $(WINDOWS_BUILD)/bin/tamsa_startup.exe)
	$(call under_wine,wine $(WINDOWS_BUILD)/bin/tamsa_startup.exe --busy 4)
