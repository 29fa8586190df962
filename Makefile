# make run   installs what is missing, builds, and runs the program on its embedded defaults
# make test  installs what is missing, builds, and runs every test
# make install [PREFIX=/usr/local] [DESTDIR=]  installs the program, its bundle and its desktop entry
# make uninstall [DESTDIR=]  removes what the last make install of this build put in place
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
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing was installed from $(BUILD)"; exit 1; }
	@sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt | xargs -d '\n' rm -f
	@sed -n 's|^\(.*/share/larkwave\)/bundle/.*|$(DESTDIR)\1|p' $(BUILD)/install_manifest.txt | sort -u | \
	  while read -r dir; do find "$$dir" -depth -type d -empty -delete 2>/dev/null; done; true
	@echo "removed what $(BUILD)/install_manifest.txt lists$(if $(DESTDIR), under $(DESTDIR))"

clean:
	rm -rf $(BUILD)
