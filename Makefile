# make        builds the program into build/
# make run    builds what running needs and starts it (build/tarnwell), with
#             ARGS if given (make run ARGS="--adapter mono")
# make install  the program, its speaker's and window's programs, the web page,
#             the man page and the systemd units under PREFIX (default
#             /usr/local), below DESTDIR if given
# make test   builds and runs the whole suite, then again with ASan and UBSan
# make bench  builds and runs the benchmarks
# make screenshots  the README's pictures of the program, one for each adapter, into docs/
# make fuzz   builds the libFuzzer targets with clang into build-fuzz and runs
#             each for FUZZ_SECONDS, at every input length from the start
#             (the host's runs are slow: grown by libFuzzer's own pace, they
#             would stay a few bytes long)
# make format-check  the house layout (.clang-format) over every tracked source
# make tidy   the house names, casts and braces (.clang-tidy) over every source
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps deps-run run install test test-plain test-sanitize bench screenshots fuzz format-check tidy clean
# The recursion's "Entering directory" lines only bury a failure.
MAKEFLAGS += --no-print-directory

all: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) -- --no-print-directory

# What the build and the tests need; deps-run what building and running the
# program need.
deps:
	@bash scripts/deps.sh
deps-run:
	@bash scripts/deps.sh run

# A build of its own configures without the tests (and so without what only
# they need); one that make or make test configured keeps them.
RUN_CONFIGURE = -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(wildcard build/CMakeCache.txt),,-DTARNWELL_TESTS=OFF)
# The program's own endings (README, Exit codes) are no errors of make's:
# it has said why itself. Any other code (a crash) is.
EXIT_CODES = 0 1 2 129 143 255
ARGS ?=

# Only what running needs: the program, the speaker's process and the window
# program.
run: deps-run
	cmake -S . -B build $(RUN_CONFIGURE) $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target tarnwell tarnwell-speaker tarnwell-window -- --no-print-directory
	@./build/tarnwell $(ARGS); code=$$?; \
	    case " $(EXIT_CODES) " in *" $$code "*) ;; *) exit $$code ;; esac

# The program, its speaker's process, the web page, the man page and the
# systemd units (lib/systemd/system) under PREFIX (and
# DESTDIR, for packaging).
PREFIX ?= /usr/local
install: deps-run
	cmake -S . -B build $(RUN_CONFIGURE) $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target tarnwell tarnwell-speaker tarnwell-window tarnwell_web -- --no-print-directory
	DESTDIR=$(DESTDIR) cmake --install build --prefix $(PREFIX)

test: test-plain test-sanitize

test-plain: all
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTARNWELL_SANITIZE=ON -DTARNWELL_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-sanitize -j $(JOBS) -- --no-print-directory
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

bench: export TARNWELL_BENCH_DEPS = 1
bench: all
	build/bench/run_benchmarks

# The program on the virtual clock, its screen as the window draws it.
screenshots: all
	./build/tarnwell --screenshot docs/title-menu.png --keys "wait-menu"
	./build/tarnwell --screenshot docs/page.png --keys "wait-menu a wait-page"
	./build/tarnwell --screenshot docs/quit.png --keys "wait-menu q wait-1800"
	./build/tarnwell --screenshot docs/adapter-ega.png --adapter ega --keys "wait-menu"
	./build/tarnwell --screenshot docs/adapter-cga.png --adapter cga --keys "wait-menu"
	./build/tarnwell --screenshot docs/adapter-mono.png --adapter mono --phosphor amber --keys "wait-menu"
	./build/tarnwell --screenshot docs/adapter-vga-50.png --rows 50 --keys "wait-menu"

FUZZ_SECONDS ?= 60
FUZZ_TARGETS = decoder_fuzz telnet_fuzz web_fuzz toolkit_fuzz rlogin_fuzz proxy_fuzz door_fuzz host_fuzz
fuzz: export TARNWELL_FUZZ_DEPS = 1
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_FUZZ=ON -DTARNWELL_SANITIZE=ON -DTARNWELL_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@for t in $(FUZZ_TARGETS); do \
	    mkdir -p build-fuzz/corpus/$$t build-fuzz/findings; \
	    echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	    build-fuzz/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2048 -max_len=1024 -len_control=0 \
	        -print_final_stats=1 -artifact_prefix=build-fuzz/findings/$$t- build-fuzz/corpus/$$t \
	        2>build-fuzz/$$t.log || { tail -n 60 build-fuzz/$$t.log; exit 1; }; \
	    grep -E '^stat::number_of_executed_units|^Done' build-fuzz/$$t.log; \
	done

SOURCES = $(shell git ls-files '*.cpp' '*.h')
format-check:
	clang-format --dry-run -Werror $(SOURCES)

# Every source the build compiles, tests and benchmarks included, through the
# build's compile commands; the fuzz targets (built only with clang) with
# their flags given here.
tidy: all
	run-clang-tidy -p build -quiet -j $(JOBS) '$(CURDIR)/(app|console|host|screen|windows|input|menu|tests|bench)/' \
	    >build/tidy.log 2>&1 || { grep -A3 -E 'warning:|error:' build/tidy.log; exit 1; }
	clang-tidy --quiet $(shell git ls-files 'fuzz/*.cpp') -- -std=c++20 -I$(CURDIR)
	@echo "tidy: clean"

clean:
	rm -rf build build-sanitize build-fuzz
