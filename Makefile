# Set-up and build on a fresh Debian machine: every target installs what it needs first.
BUILD ?= build
ARGS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The recipes compare the flags with those a tree was configured with, as the shell sees them.
export CMAKE_FLAGS

# New build trees use Ninja: with nothing to do, it hands over in a fraction of a second, where
# the recursive Makefiles took seconds. A tree that exists keeps the generator it was made with.
export CMAKE_GENERATOR := Ninja

# The race executable and the tool need no more than a compiler, CMake, Ninja and the JSON headers.
RUN_PACKAGES := cmake ninja-build g++ make nlohmann-json3-dev
# The tests add GoogleTest, the system's terminfo reader and the extra terminal entries that the
# terminal tests compare with, xmllint for the JUnit schema, tmux for the terminal checks, libdw
# for the source lines of backtraces (the runner builds without it, and shows none), git for the
# package check that fetches the runner by a tag, libfaketime for the tool's clock-step test
# (skipped without it), and the oldest and newest compilers of Debian 12 that the runner supports
# besides the default g++, with which the package checks build it (runner/package/CMakeLists.txt).
COMPILER_PACKAGES := g++-11 clang-14 clang-19
NATIVE_PACKAGES := $(RUN_PACKAGES) libgtest-dev ncurses-term libncurses-dev libxml2-utils tmux \
                   libdw-dev git libfaketime $(COMPILER_PACKAGES)
BENCH_PACKAGES := $(RUN_PACKAGES) libgtest-dev catch2 doctest-dev

.PHONY: deps run-deps bench-deps build run test test-native bench soak format format-check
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

# $(call configure,TREE,TESTING[,MORE]): configures TREE with CMAKE_FLAGS (and MORE, fixed for the
# tree) when it has no cache yet or was configured with other CMAKE_FLAGS, then from scratch, so
# that a flag left off the command line is gone from the tree too. TESTING=ON turns the tests on
# in a tree made without them; OFF keeps them as they are. TREE/cmake-flags holds the flags used.
define configure
	@stamp=$(1)/cmake-flags; testing=$(2); \
	if [ ! -f $(1)/CMakeCache.txt ] || [ "$$(cat $$stamp 2>/dev/null)" != "$$CMAKE_FLAGS" ]; then \
	    grep -qx 'BUILD_TESTING:BOOL=ON' $(1)/CMakeCache.txt 2>/dev/null && testing=ON; \
	    rm -f $$stamp; \
	    echo "cmake --fresh -S . -B $(1) $(3) $(CMAKE_FLAGS) -DBUILD_TESTING=$$testing"; \
	    cmake --fresh -S . -B $(1) $(3) $(CMAKE_FLAGS) -DBUILD_TESTING=$$testing && \
	    printf '%s' "$$CMAKE_FLAGS" >$$stamp; \
	elif [ $$testing = ON ] && ! grep -qx 'BUILD_TESTING:BOOL=ON' $(1)/CMakeCache.txt; then \
	    echo "cmake -S . -B $(1) -DBUILD_TESTING=ON"; \
	    cmake -S . -B $(1) -DBUILD_TESTING=ON; \
	fi
endef

deps:
	$(call install_missing,$(NATIVE_PACKAGES))

run-deps:
	$(call install_missing,$(RUN_PACKAGES))

bench-deps:
	$(call install_missing,$(BENCH_PACKAGES))

# Everything, tests included.
build: deps
	$(call configure,$(BUILD),ON)
	cmake --build $(BUILD) -j $(JOBS)

# Only the race executable and the tool it starts; a tree made here has no tests until
# `make test` turns them on.
run: run-deps
	$(call configure,$(BUILD),OFF)
	cmake --build $(BUILD) -j $(JOBS) --target stream_hook_race tamsa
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
# ThreadSanitizer, each in a build tree of its own; they build no benchmark that runs only in
# `make bench`. Their suites have no tests labelled `stress`, which score race_stress against a
# deliberately broken tool for minutes each: what they check is race_stress's verdicts, which the
# plain suite covers, while race_stress itself and the real tool still run under the sanitizers.
SANITIZER_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON -DBUILD_BENCHMARKS=OFF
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

# The native benchmarks; the Windows one is `make bench-windows`.
BENCH_TARGETS := race_run_bench runner_overhead suite_bench output_bench tamsa_latency tamsa_startup \
                 tamsa_bench table_compile table_memory peer_bench race_stress_jobs
bench: bench-deps
	$(call configure,$(BUILD),ON)
	@# A tree configured before bench-deps installed the peers' headers looks for them again.
	@grep -Eq '^(CATCH2|DOCTEST)_INCLUDE_DIR:PATH=.*NOTFOUND' $(BUILD)/CMakeCache.txt && cmake -S . -B $(BUILD) >/dev/null || true
	cmake --build $(BUILD) -j $(JOBS) --target $(BENCH_TARGETS)
	$(BUILD)/bin/race_run_bench
	$(BUILD)/bin/runner_overhead
	$(BUILD)/bin/suite_bench
	$(BUILD)/bin/output_bench
	$(BUILD)/bin/tamsa_latency
	$(BUILD)/bin/tamsa_startup
	$(BUILD)/bin/tamsa_startup --busy 4
	$(BUILD)/bin/tamsa_bench --bench
	$(BUILD)/bin/table_compile
	$(BUILD)/bin/table_memory
	$(BUILD)/bin/peer_bench
	$(BUILD)/bin/race_stress_jobs

# 200 race runs in a row, then 100 while two threads keep both cores busy.
soak: bench-deps
	$(call configure,$(BUILD),ON)
	cmake --build $(BUILD) -j $(JOBS) --target race_soak
	$(BUILD)/bin/race_soak 200
	$(BUILD)/bin/race_soak 100 --load 2

# The race with stream and hook forced to contend, round after round: STRESS_ROUNDS natively, then
# STRESS_WINE_ROUNDS of the Windows build under Wine. Fails when any round delivered twice, never,
# or met a tool fault.
STRESS_ROUNDS ?= 1000
STRESS_WINE_ROUNDS ?= 200
.PHONY: stress stress-native stress-windows
stress: stress-native stress-windows

stress-native: build
	$(BUILD)/bin/race_stress --rounds $(STRESS_ROUNDS)

stress-windows: build-windows
	@echo "under Wine:"
	$(call under_wine,wine $(WINDOWS_BUILD)/bin/race_stress.exe --rounds $(STRESS_WINE_ROUNDS))

# The README's two commands in a new minimal Debian 12 root (scripts/fresh-check, as root), then
# again with Debian's default clang put into the root first. Long: see CONTRIBUTING.md.
.PHONY: fresh-check
fresh-check:
	scripts/fresh-check
	scripts/fresh-check --with-clang

.PHONY: format-deps
format-deps:
	$(call install_missing,clang-format)

format: format-deps
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# What CI runs: fails on the first file that clang-format would change.
format-check: format-deps
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

# Fuzzing: every libFuzzer target of the tree from its in-tree seed corpus, about 20 s each in the
# smoke run (CI) and longer in `make fuzz`.
# New inputs go to a scratch folder, so the seed corpora stay as committed.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
# clang 16, with the libFuzzer runtime of libclang-rt-16-dev.
FUZZ_CC ?= clang-16
FUZZ_CXX ?= clang++-16
FUZZ_PACKAGES := clang-16 libclang-rt-16-dev

.PHONY: fuzz-deps fuzz-build fuzz-smoke fuzz
fuzz-deps: run-deps
	$(call install_missing,$(FUZZ_PACKAGES))

# The fuzz targets need neither the tests nor GoogleTest.
fuzz-build: fuzz-deps
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DBUILD_FUZZERS=ON -DBUILD_TESTING=OFF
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

build-windows: windows-deps
	$(call configure,$(WINDOWS_BUILD),ON,-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake)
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
bench-windows: windows-deps
	$(call configure,$(WINDOWS_BUILD),ON,-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target race_run_bench tamsa_startup
	@echo "under Wine:"
	$(call under_wine,wine $(WINDOWS_BUILD)/bin/race_run_bench.exe)
	$(call under_wine,wine $(WINDOWS_BUILD)/bin/tamsa_startup.exe)
	$(call under_wine,wine $(WINDOWS_BUILD)/bin/tamsa_startup.exe --busy 4)
