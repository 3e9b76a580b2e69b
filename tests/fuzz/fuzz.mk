# libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer,
# linking the core against the host stand-in of tests/fuzz.
FUZZ_DIR := build/fuzz
FUZZ_CXX := clang++-14
FUZZ_FLAGS := -std=c++17 -g -O2 -fsanitize=fuzzer,address,undefined \
	-fno-sanitize-recover=undefined -Isrc -Itests/fuzz
FUZZ_CORE := $(wildcard src/cdf/*.cpp) src/walk/zigpath.cpp \
	src/walk/zigpath2.cpp tests/fuzz/standin.cpp
# The ddmdist library is plain C++ below its family, runtime and R glue
# (constant/, runtime/ but its threads, api/).
FUZZ_DDMDIST := $(wildcard src/ddmdist/quadrature/*.cpp \
	src/ddmdist/model/*.cpp src/ddmdist/boundary/*.cpp \
	src/ddmdist/passage/*.cpp src/ddmdist/table/*.cpp \
	src/ddmdist/density/*.cpp src/ddmdist/cdf/*.cpp \
	src/ddmdist/sample/*.cpp) src/ddmdist/runtime/threads.cpp \
	tests/fuzz/standin.cpp
# Leaves out the inputs of faults found and not yet mended (see the
# target's source); FUZZ_DDMDIST_FLAGS= checks them too.
FUZZ_DDMDIST_FLAGS ?= -DVELKOR_FUZZ_SKIP_KNOWN
FUZZ_DEPS := $(FUZZ_CORE) $(wildcard src/*/*.h) $(wildcard tests/fuzz/*.h)
# The time-varying model (varying/): plain C++ without a stand-in.
FUZZ_TV := $(wildcard src/ddmdist/varying/*.cpp)
FUZZ_TARGETS := fuzz_cdfdif fuzz_cdfdifn fuzz_zigpath fuzz_zigpath2 \
	fuzz_ddmdist fuzz_tv
# Seconds per target: short in make test, long in make fuzz.
FUZZ_SHORT ?= 15
FUZZ_LONG ?= 600

.PHONY: fuzz fuzz-build fuzz-short fuzz-deps
fuzz-deps:
	@tools/ensure-deps r-base-dev clang-14 libclang-rt-14-dev

fuzz-build: $(addprefix $(FUZZ_DIR)/,$(FUZZ_TARGETS))

# $(call fuzz_link,extra flags): builds target $@ from its source $<.
define fuzz_link
	@mkdir -p $(FUZZ_DIR)
	$(FUZZ_CXX) $(FUZZ_FLAGS) $(1) -I$(R_INCLUDE) -o $@ $< $(FUZZ_CORE)
endef

$(FUZZ_DIR)/fuzz_cdfdif: tests/fuzz/fuzz_cdfdif.cpp $(FUZZ_DEPS) | fuzz-deps
	$(call fuzz_link,)
$(FUZZ_DIR)/fuzz_cdfdifn: tests/fuzz/fuzz_cdfdifn.cpp $(FUZZ_DEPS) | fuzz-deps
	$(call fuzz_link,)
$(FUZZ_DIR)/fuzz_zigpath: tests/fuzz/fuzz_walks.cpp $(FUZZ_DEPS) | fuzz-deps
	$(call fuzz_link,)
$(FUZZ_DIR)/fuzz_zigpath2: tests/fuzz/fuzz_walks.cpp $(FUZZ_DEPS) | fuzz-deps
	$(call fuzz_link,-DVELKOR_FUZZ_ZIGPATH2)
$(FUZZ_DIR)/fuzz_ddmdist: tests/fuzz/fuzz_ddmdist.cpp $(FUZZ_DDMDIST) \
		$(wildcard src/ddmdist/*.h src/ddmdist/*/*.h src/ddmdist/*/*.inc) \
		$(wildcard tests/fuzz/*.h) | fuzz-deps
	@mkdir -p $(FUZZ_DIR)
	$(FUZZ_CXX) $(FUZZ_FLAGS) $(FUZZ_DDMDIST_FLAGS) -o $@ $< $(FUZZ_DDMDIST)

$(FUZZ_DIR)/fuzz_tv: tests/fuzz/fuzz_tv.cpp $(FUZZ_TV) \
		src/ddmdist/varying/varying.h tests/fuzz/input.h tests/fuzz/standin.cpp \
		| fuzz-deps
	@mkdir -p $(FUZZ_DIR)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -o $@ $< $(FUZZ_TV) tests/fuzz/standin.cpp

fuzz-short: fuzz-build
	tools/run-fuzz $(FUZZ_SHORT) $(FUZZ_TARGETS)

fuzz: fuzz-build
	tools/run-fuzz $(FUZZ_LONG) $(FUZZ_TARGETS)
