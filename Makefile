# Set-up and build on a fresh Debian machine: every target installs what it needs first.
BUILD ?= build
ARGS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

NATIVE_PACKAGES := cmake g++ make libgtest-dev nlohmann-json3-dev ncurses-term libncurses-dev \
                   libxml2-utils tmux

.PHONY: deps build run test test-native bench format
deps:
	@missing=""; for p in $(NATIVE_PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/stream_hook_race $(ARGS)

test: test-native

test-native: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bin/run_benchmarks

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fuzzing: every libFuzzer target of the tree, about 20 s each, from its in-tree seed corpus.
# New inputs go to a scratch folder, so the seed corpora stay as committed.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
FUZZ_PACKAGES := clang libclang-rt-14-dev

.PHONY: fuzz-deps fuzz-build fuzz-smoke
fuzz-deps: deps
	@missing=""; for p in $(FUZZ_PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	fi

fuzz-build: fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_FUZZERS=ON
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)

fuzz-smoke: fuzz-build
	@set -e; for spec in $(FUZZ_BUILD)/fuzz-targets/*; do \
	    [ -e "$$spec" ] || { echo "no fuzz targets"; exit 1; }; \
	    name=$$(basename "$$spec"); corpus=$$(cat "$$spec"); \
	    scratch=$(FUZZ_BUILD)/fuzz-scratch/$$name; rm -rf "$$scratch"; mkdir -p "$$scratch"; \
	    echo "fuzzing $$name for $(FUZZ_SECONDS) s"; \
	    $(FUZZ_BUILD)/fuzz-bin/$$name -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	        -artifact_prefix="$$scratch/" "$$scratch" $$corpus; \
	done
