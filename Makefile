# make run   installs what is missing, builds, and runs the program on its embedded defaults
# make program  builds the program alone (bin: build/larkwave), not the tests and benchmarks
# make test  installs what is missing, builds, and runs every test
# make install [PREFIX=/usr/local] [DESTDIR=]  installs the program, its bundle and its desktop entry
# make fuzz [FUZZ_SECONDS=5]  builds the parsers' fuzz targets with clang (build-fuzz) and runs
#                             each for that long
# make alone [ALONE_FLAGS=--code-only]  compiles every file on its own, without the build's batches
#             (build-alone), and fails on a file that does not or a header that defines a function
#             that is not inline (--code-only: the tests' own files are left to the batches;
#             --after build: not the files that build compiled alone and has not had to since)
# make uninstall [DESTDIR=]  removes what the last make install of this build put in place, and the
#                            folders it made
BUILD ?= build
JOBS ?= $(shell nproc)
# Most tests wait on their peers, servers and clocks far more than they compute: at two a core the
# cores stood idle 40 % of the test run on two cores. Four a core keep them busy.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 4 )))
PREFIX ?= /usr/local
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 5
ALONE_BUILD ?= build-alone

.PHONY: all deps configure build program run test fuzz alone install uninstall clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target larkwave

run: build
	$(BUILD)/larkwave

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DLARKWAVE_FUZZ=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DLARKWAVE_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	cd $(FUZZ_BUILD) && ctest -L fuzz --output-on-failure -j $(JOBS)

alone: deps
	@JOBS=$(JOBS) scripts/check-alone $(ALONE_FLAGS) $(ALONE_BUILD)

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	@scripts/uninstall "$(BUILD)" "$(DESTDIR)"

clean:
	rm -rf $(BUILD)
