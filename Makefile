# Entry points for people: make play, make test, make bench.
BUILD ?= build
GENERATOR ?= Ninja
CMAKE_FLAGS ?=
ARGS ?=

.PHONY: all deps configure build play test bench clean deb readme-picture

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G $(GENERATOR) $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD)

play: build
	scripts/play $(BUILD) $(ARGS)

test: configure
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j2

bench: deps
	cmake -S . -B $(BUILD)-bench -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF
	cmake --build $(BUILD)-bench
	@set -e; for b in $(BUILD)-bench/bench/*_bench; do echo "== $$b"; $$b; done

# The Debian package, built from source by debian/rules; dpkg-buildpackage leaves it beside this
# folder (../vantrel_VERSION_ARCH.deb), and lintian checks it.
deb: deps
	dpkg-buildpackage -b -us -uc -jauto
	lintian --fail-on error ../vantrel_$$(dpkg-parsechangelog -S Version)_$$(dpkg-architecture -qDEB_HOST_ARCH).changes

# The picture of the README's "How to play", drawn by render-frame from its scene.
readme-picture: configure
	cmake --build $(BUILD) --target render-frame
	$(BUILD)/render-frame --scene data/readme/scene --out data/readme/how-to-play.png

clean:
	rm -rf $(BUILD) $(BUILD)-bench
