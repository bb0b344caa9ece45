# Demoplayer: the two set-up commands.
#   make run   installs what is missing, builds the player, plays the bundled sample demo
#   make test  installs what is missing, builds, runs every test
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-asan bench bench-sample fuzz fuzz-long check-content clean sample datapack screenshots golden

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

# Rebuilds every asset of the sample from our own generators: meshes, images, the
# track files of sample/sync/ and the soundtrack.
sample: configure
	@cmake --build $(BUILD) -j $(JOBS) --target meshgen musicgen
	@$(BUILD)/tools/meshgen sample/x
	@python3 tools/scene_images/make_scene_images.py
	@python3 tools/specular_image/make_valko_png.py
	@python3 tools/loading_image/make_loading_png.py
	@python3 tools/title_images/make_intro_images.py
	@python3 tools/title_images/make_title_images.py
	@python3 tools/particle_images/make_particle_images.py
	@python3 tools/sample_tracks/make_sample_tracks.py
	@$(BUILD)/musicgen sample/music.ogg

# Packs the timeline and the music into sample/datapack.dat; the player reads from it
# whatever is not found as a loose file.
datapack: configure
	@cmake --build $(BUILD) -j $(JOBS) --target datapack
	@$(BUILD)/datapack -C sample -o sample/datapack.dat timeline.txt music.ogg

# The README's three pictures of the sample (docs/screenshots/), at the window size.
SHOTS = 12:docs/screenshots/room.png 28:docs/screenshots/meshes.png 46:docs/screenshots/effects.png
screenshots: configure
	@cmake --build $(BUILD) -j $(JOBS) --target demoplayer
	@mkdir -p docs/screenshots
	@tmp=$$(mktemp -d) && cd sample && ../$(BUILD)/demoplayer --headless --quiet --capture $$tmp \
	  --capture-fps 2 --frames 93 -auto $(foreach s,$(SHOTS),--screenshot $(firstword $(subst :, ,$(s))):../$(lastword $(subst :, ,$(s)))); \
	  code=$$?; rm -rf $$tmp; exit $$code

# Writes the golden pictures of tests/golden/ again (after a deliberate change of look).
golden: configure
	@bash scripts/bless-golden.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Every test again under AddressSanitizer and UBSan, in its own tree.
test-asan: deps
	@cmake -S . -B build-asan -G Ninja -DDP_SANITIZE=ON -DDP_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# The whole sample at 1280 x 720: frames per second, CPU per frame, share outside the GL driver.
bench-sample: configure
	@bash scripts/bench-sample.sh $(BUILD)

# libFuzzer builds (clang), in their own tree.
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DDP_BUILD_FUZZ=ON \
	  -DDP_BUILD_TESTS=OFF -DDP_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)

# Every fuzz target (or FUZZ_TARGETS) for FUZZ_SECONDS each (default 10 minutes),
# from its seed corpus; one line of runs per target, non-zero on a finding.
FUZZ_SECONDS ?= 600
FUZZ_TARGETS ?=
fuzz-long: fuzz
	@bash scripts/fuzz-long.sh $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Every file of a scratch copy of the sample cut in half, with one byte inverted and
# replaced by random bytes, each played for a few frames; prints the table of outcomes.
# PLAYER=build-asan/demoplayer runs it under the sanitizers (build that tree first:
# cmake -S . -B build-asan -G Ninja -DDP_SANITIZE=ON && cmake --build build-asan --target demoplayer).
PLAYER ?= $(BUILD)/demoplayer
check-content: configure
	@cmake --build $(BUILD) -j $(JOBS) --target demoplayer
	@python3 scripts/check-content.py --player $(PLAYER) --jobs $(JOBS)

clean:
	@rm -rf $(BUILD) build-fuzz build-asan
