# Front door: `make run` and `make test` set up a fresh Debian machine, build and run.
SHELL := /bin/bash
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
STRICT_DIR ?= build-strict
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ARGS ?= stream -a sum -s year -u h -f examples/connections_report.csv

# Beyond the build: the compressors make test fixtures, zsh and fish load the completions under
# test, python3 reads the machine formats back.
BUILD_PACKAGES := g++ make cmake pkg-config libgtest-dev libisal-dev zlib1g-dev libbz2-dev liblzma-dev \
                  libzip-dev libzstd-dev gzip bzip2 xz-utils zip zstd zsh fish python3
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FORMAT_PACKAGES := clang-format
# Headless Chromium opens the generated HTML reports in test-browser, their text drawn in DejaVu so
# that screenshots look alike from machine to machine; `make test` installs them too, so that one
# set-up readies a machine for every test target.
BROWSER_PACKAGES := chromium fonts-dejavu-core
# The C++ sources that clang-format keeps to .clang-format (the benchmark's npm modules and data
# are not ours).
FORMAT_FILES = $(shell find src tests bench \( -path bench/node_modules -o -path bench/data \) -prune \
                   -o \( -name '*.cpp' -o -name '*.hpp' \) -print | LC_ALL=C sort)

.PHONY: all deps build run test test-browser report-screenshot test-asan test-tsan strict format \
        format-check install package package-check fuzz bench clean

all: build

# Installs what is missing when run as root; otherwise prints the one line to run.
define ensure_packages
	@missing=""; for p in $(1); do \
	    dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	    if [ "$$(id -u)" = 0 ]; then \
	        echo "Installing:$$missing"; \
	        export DEBIAN_FRONTEND=noninteractive; \
	        apt-get install -y --no-install-recommends $$missing || \
	        { apt-get update && apt-get install -y --no-install-recommends $$missing; }; \
	    else \
	        echo "Missing packages; run: sudo apt-get install -y$$missing"; exit 1; \
	    fi; \
	fi
endef

deps:
	$(call ensure_packages,$(BUILD_PACKAGES))

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/kestrovane-stats $(ARGS)

test: build
	$(call ensure_packages,$(BROWSER_PACKAGES))
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Chromium, offline, opens hand-made pages that each show one fault the checks must see, then the
# reports of the example data and of hostile names; screenshots go to $(BUILD_DIR).
BROWSER_CHECK := PYTHONDONTWRITEBYTECODE=1 python3 tests/browser

test-browser: build
	$(call ensure_packages,$(BROWSER_PACKAGES))
	$(BROWSER_CHECK)/check_fixtures.py $(BUILD_DIR)/browser-fixtures
	$(BROWSER_CHECK)/check_reports.py $(BUILD_DIR)/kestrovane-stats . $(BUILD_DIR)

# The README's picture of the report: the screenshot test-browser took of the example data's report.
report-screenshot: test-browser
	@test -f $(BUILD_DIR)/report-example.png || \
	    { echo "No $(BUILD_DIR)/report-example.png: the report pages were not checked"; exit 1; }
	cp $(BUILD_DIR)/report-example.png docs/report-example.png

test-asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DKS_SANITIZE=address
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j $(JOBS)

# Every test under ThreadSanitizer, optimised so that the threaded loads stay quick. setarch -R
# turns off address randomisation for the run: the TSan runtime of g++ 12 cannot place its shadow
# memory on kernels set to randomise more address bits. The 100 000-column case is left out: under
# TSan its columns need more memory mappings than the kernel allows a process (vm.max_map_count,
# "failed to allocate ... errno: 12"); it loads through the same code as the other cases.
TSAN_EXCLUDE := hostile_wide_header_100k_columns

test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_SANITIZE=thread
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	    setarch -R ctest --output-on-failure -j $(JOBS) -E '$(TSAN_EXCLUDE)'

# The build with extra warnings (shadowing, conversions), each one an error; it is only compiled.
strict: deps
	cmake -S . -B $(STRICT_DIR) -DCMAKE_BUILD_TYPE=Debug -DKS_STRICT=ON
	cmake --build $(STRICT_DIR) -j $(JOBS)

format-check:
	$(call ensure_packages,$(FORMAT_PACKAGES))
	clang-format --dry-run --Werror $(FORMAT_FILES)

format:
	$(call ensure_packages,$(FORMAT_PACKAGES))
	clang-format -i $(FORMAT_FILES)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Debian package of the Release build: dpkg-shlibdeps (dpkg-dev) reads the runtime libraries off
# the binary and needs file(1) to find it.
PACKAGE_PACKAGES := dpkg-dev file
PACKAGE_DIR ?= $(BUILD_DIR)/package

package: build
	$(call ensure_packages,$(PACKAGE_PACKAGES))
	rm -f $(PACKAGE_DIR)/*.deb
	cd $(BUILD_DIR) && cpack -G DEB -B $(abspath $(PACKAGE_DIR))
	@echo "Package: $$(ls $(abspath $(PACKAGE_DIR))/*.deb)"

# Builds the package, then checks its dependencies, runs lintian (any error fails) and
# hardening-check (devscripts) on the packaged binary, and, as root on a machine where the package
# is not installed yet, installs it with dpkg, runs it and purges it again.
PACKAGE_CHECK_PACKAGES := lintian devscripts

package-check: package
	$(call ensure_packages,$(PACKAGE_CHECK_PACKAGES))
	bash packaging/check_package.sh $(PACKAGE_DIR)/*.deb

# Times the Release build against pandas, DuckDB, Miller, raw-read floors and the fastest
# decompressors (isal, xz-utils, lbzip2, bzip2, zstd) on generated data
# (env: BENCH_RUNS, BENCH_SIZES, BENCH_CELL_SECONDS, BENCH_PEERS, BENCH_STARTUP_RUNS, BENCH_CPUS).
BENCH_PACKAGES := python3 gzip time isal xz-utils bzip2 lbzip2 zstd

bench: build
	$(call ensure_packages,$(BENCH_PACKAGES))
	bash bench/run_bench.sh $(BUILD_DIR)/kestrovane-stats

# Builds the libFuzzer targets with clang-14 and runs each for FUZZ_SECONDS (inputs that fail are
# kept under $(FUZZ_DIR)/artifacts/).
fuzz:
	$(call ensure_packages,$(BUILD_PACKAGES) $(FUZZ_PACKAGES))
	bash tests/fuzz/run_fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(STRICT_DIR) $(FUZZ_DIR)
