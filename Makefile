# Thin wrapper around CMake: the README's commands.
BUILD      ?= build
ASAN_BUILD ?= build-asan
PLAIN_BUILD ?= build-plain
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
# make install: the programs go to $(DESTDIR)$(PREFIX)/bin, the rest under
# share/kel and share/man; the list of what was installed is kept for
# make uninstall.
PREFIX         ?= /usr/local
DESTDIR        ?=
INSTALL_RECORD ?= $(BUILD)/installed-files.txt

.PHONY: all build demo test test-plain-engine test-asan bench fuzz install uninstall package clean

all: build

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The demo needs only the program: the tests and benchmarks are not built.
demo:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target kel
	@if [ -f samples/demo.kel ]; then \
	  cd samples && ../$(BUILD)/kel demo.kel $$( [ -f demo.tck ] && echo demo.tck ); \
	else \
	  echo "kel is built ($(BUILD)/kel), but there is no bundled sample screen yet (samples/demo.kel)."; \
	  echo "Try: $(BUILD)/kel -x   (prints the usage text)"; \
	fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The plain engine alone: the fast paths left out of the build, every test
# but those of the fast paths run once.
test-plain-engine:
	@cmake -S . -B $(PLAIN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_FAST_PATHS=OFF >/dev/null
	@cmake --build $(PLAIN_BUILD) -j $(JOBS)
	@cd $(PLAIN_BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEL_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench: build
	@if [ -x bench/run.sh ]; then bench/run.sh $(BUILD); else echo "no benchmarks yet"; fi

fuzz:
	@FUZZ_BUILD=$(FUZZ_BUILD) fuzz/run.sh

install: build
	@sh packaging/install.sh install "$(BUILD)" "$(INSTALL_RECORD)" "$(DESTDIR)" "$(PREFIX)"

uninstall:
	@sh packaging/install.sh uninstall "$(INSTALL_RECORD)"

# A Debian package of the same files, installing under /usr.
package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls "$$PWD"/kel_*.deb

clean:
	rm -rf $(BUILD) $(PLAIN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
