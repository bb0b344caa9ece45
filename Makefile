# Demoplayer: the two set-up commands.
#   make run   installs what is missing, builds the player, plays the bundled sample demo
#   make test  installs what is missing, builds, runs every test
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX  ?= /usr/local

.PHONY: all deps configure build run video test test-asan bench bench-sample fuzz fuzz-long check-content clean sample \
	datapack screenshots golden install deb

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

configure: deps $(BUILD)/build.ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Plays the sample demo; with no display it runs headless (offscreen GL,
# dummy audio) and ends by itself at the demo's end_time, then says how to get
# something to watch (make video). Builds the player alone (the sample needs no
# other tool), not the tests and benchmarks.
VIDEO = $(BUILD)/sample.mp4
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target demoplayer
	@cd sample && ../$(BUILD)/demoplayer $(ARGS); code=$$?; \
	  case " $(ARGS) " in *" --quiet "*) exit $$code ;; esac; \
	  if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ] || case " $(ARGS) " in *" --headless "*) true ;; *) false ;; esac; then \
	    if [ -f ../$(VIDEO) ]; then \
	      echo "Nothing was shown (no display): $(VIDEO) holds the sample as a video; make video writes it again." >&2; \
	    else \
	      echo "Nothing was shown (no display): make video renders the sample into $(VIDEO) (1280 x 720, 30 fps, with the music)." >&2; \
	    fi; \
	  fi; exit $$code

# Renders the sample offline into build/sample.mp4 (1280 x 720, 30 fps, H.264 with the
# music; the games play themselves), with a progress line. Needs no display.
video: configure
	@cmake --build $(BUILD) -j $(JOBS) --target demoplayer
	@cd sample && ../$(BUILD)/demoplayer --headless --capture ../$(VIDEO) --capture-size 1280x720 \
	  --capture-fps 30 -auto

# The player into PREFIX/bin, the sample demo into PREFIX/share/demoplayer/sample, the
# manual page and the README (DESTDIR=dir stages the tree under dir, as packagers do).
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target demoplayer
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of the same, under /usr, in $(BUILD)/demoplayer_VERSION_ARCH.deb; its
# library dependencies are computed from the binary (dpkg-shlibdeps).
deb: configure
	@cmake --build $(BUILD) -j $(JOBS) --target demoplayer
	@cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/demoplayer_*.deb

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
	@python3 tools/game_images/make_game_images.py
	@python3 tools/sample_tracks/make_sample_tracks.py
	@$(BUILD)/musicgen sample/music.ogg

# Packs the timeline and the music into sample/datapack.dat; the player reads from it
# whatever is not found as a loose file.
datapack: configure
	@cmake --build $(BUILD) -j $(JOBS) --target datapack
	@$(BUILD)/datapack -C sample -o sample/datapack.dat timeline.txt music.ogg

# The README's pictures of the sample (docs/screenshots/), at the window size. The games
# step once a frame, so their pictures come from a second run that starts at the games and
# draws 30 frames a second, as a video would.
SHOTS = 12:docs/screenshots/room.png 28:docs/screenshots/meshes.png 46:docs/screenshots/effects.png
GAME_SHOTS = 78:docs/screenshots/cubicle.png 85:docs/screenshots/arena.png
shot_args = $(foreach s,$(1),--screenshot $(firstword $(subst :, ,$(s))):../$(lastword $(subst :, ,$(s))))
screenshots: configure
	@cmake --build $(BUILD) -j $(JOBS) --target demoplayer
	@mkdir -p docs/screenshots
	@tmp=$$(mktemp -d) && mkdir $$tmp/a $$tmp/b && cd sample && \
	  ../$(BUILD)/demoplayer --headless --quiet --capture $$tmp/a \
	  --capture-fps 2 --frames 93 -auto $(call shot_args,$(SHOTS)) && \
	  sed 's#<start_time>[^<]*</start_time>#<start_time>72</start_time>#' config.xml > $$tmp/games.xml && \
	  ../$(BUILD)/demoplayer --headless --quiet -config:$$tmp/games.xml --capture $$tmp/b --capture-fps 30 \
	  --frames 400 -auto $(call shot_args,$(GAME_SHOTS)); code=$$?; rm -rf $$tmp; exit $$code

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
