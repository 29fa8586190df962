# make run   installs what is missing, builds, and runs the program on its embedded defaults
# make test  installs what is missing, builds, and runs every test
# make install [PREFIX=/usr/local] [DESTDIR=]  installs the program, its bundle and its desktop entry
# make uninstall [DESTDIR=]  removes what the last make install of this build put in place, and the
#                            folders it made
BUILD ?= build
JOBS ?= $(shell nproc)
# Most tests wait on their peers, servers and clocks far more than they compute: two a core.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
PREFIX ?= /usr/local

.PHONY: all deps configure build run test install uninstall clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/larkwave

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	@scripts/uninstall "$(BUILD)" "$(DESTDIR)"

clean:
	rm -rf $(BUILD)
