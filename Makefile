# Demoplayer: the two set-up commands.
#   make run   installs what is missing, builds the player, plays the bundled sample demo
#   make test  installs what is missing, builds, runs every test
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-asan bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

configure: deps $(BUILD)/build.ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Plays the sample demo; with no display it runs headless (offscreen GL,
# dummy audio) and ends by itself at the demo's end_time. Builds the player
# alone (the sample needs no other tool), not the tests and benchmarks.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target demoplayer
	@cd sample && ../$(BUILD)/demoplayer $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Every test again under AddressSanitizer and UBSan, in its own tree.
test-asan: deps
	@cmake -S . -B build-asan -G Ninja -DDP_SANITIZE=ON -DDP_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# libFuzzer builds (clang), in their own tree.
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DDP_BUILD_FUZZ=ON \
	  -DDP_BUILD_TESTS=OFF -DDP_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)

clean:
	@rm -rf $(BUILD) build-fuzz build-asan
