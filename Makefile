# make        builds the program into build/
# make run    builds and starts it (build/tarnwell)
# make test   builds and runs the whole suite, then again with ASan and UBSan
# make bench  builds and runs the benchmarks
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps run test test-plain test-sanitize bench clean

all: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

deps:
	@bash scripts/deps.sh

run: all
	./build/tarnwell

test: test-plain test-sanitize

test-plain: all
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTARNWELL_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

bench: all
	@if [ -x build/bench/run_benchmarks ]; then build/bench/run_benchmarks; else echo "no benchmarks built"; fi

clean:
	rm -rf build build-sanitize build-fuzz
