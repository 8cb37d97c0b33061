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
