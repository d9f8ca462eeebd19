# Entry points for people: make play, make test, make bench.
BUILD ?= build
GENERATOR ?= Ninja
CMAKE_FLAGS ?=
ARGS ?=

.PHONY: all deps configure build play test bench clean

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

clean:
	rm -rf $(BUILD) $(BUILD)-bench
