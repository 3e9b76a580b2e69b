# make test  - install what is missing, build, run every test
# make demo  - install what is missing, build, run the demonstration
# make zigpath-win32 - cross-build build/win32/zigpath.dll
# make bench, make fuzz, make sanitize, make check - see README.md
# make site - the documentation site in build/site, checked in a browser
# make exports - the libraries' exports, built with g++ and with clang++
R_LIB := build/lib
# R's headers, for the builds outside R CMD INSTALL (expanded when used,
# after the recipes have installed R).
R_INCLUDE = $(shell Rscript -e 'cat(R.home("include"))')
# What each target installs (tools/ensure-deps: the Debian packages named
# that are missing). The build (make install, and so make demo and make
# bench): R with its compilers and headers, and future.apply, the one
# package velkor imports beyond R's own; the demo loads nothing else.
BUILD_DEPS := r-base-dev r-cran-future.apply
# R CMD build and check (make check; part of make test): knitr, rmarkdown
# and pandoc build the vignette (pandoc also renders README.md and NEWS.md
# for the check), tidy validates the HTML manual, without qpdf the check
# warns (it checks the sizes of PDFs with it), and the check runs the
# tests (testthat).
CHECK_DEPS := $(BUILD_DEPS) r-cran-testthat r-cran-knitr r-cran-rmarkdown \
  pandoc tidy qpdf
# Every test suite (make test), besides the check's: brms, rstan and
# RcppEigen (suggested) build and sample the Bayesian fit's Stan model,
# whose test has a suite of its own (Debian's BH uses the system's Boost
# headers); pefile reads the Windows DLL; clang builds the libraries a
# second time for the check of their exports. The cross-compilers
# (standalone/win32.mk), clang-14 for the fuzzers (tests/fuzz/fuzz.mk) and
# the 32-bit libraries (tests/x86-32/x86-32.mk) are installed by the
# targets that use them.
TEST_DEPS := $(CHECK_DEPS) r-cran-brms r-cran-rstan r-cran-rcppeigen \
  libboost-dev python3-pefile clang
# The documentation site (make site): pkgdown renders it (with knitr,
# rmarkdown and pandoc for the vignettes), Chromium and node check it.
SITE_DEPS := $(BUILD_DEPS) r-cran-pkgdown r-cran-knitr r-cran-rmarkdown \
  pandoc libjs-mathjax chromium nodejs

.PHONY: all deps test-deps check-deps install test demo clean

all: install

deps:
	@tools/ensure-deps $(BUILD_DEPS)

test-deps:
	@tools/ensure-deps $(TEST_DEPS)

check-deps:
	@tools/ensure-deps $(CHECK_DEPS)

install: deps
	mkdir -p $(R_LIB)
	R CMD INSTALL --preclean --no-multiarch -l $(R_LIB) .

# test-deps first: one install of everything, before install's own (then
# nothing left to install).
test: test-deps install zigpath-win32 x86-32-replay fuzz-build
	FUZZ_TARGETS="$(FUZZ_TARGETS)" tools/test-all

demo: install
	VELKOR_LIB=$(R_LIB) VELKOR_DEMO_DIR=build/demo Rscript demo/ddm.R

# The documentation site, offline, into build/site (tools/build-site,
# _pkgdown.yml, pkgdown/), then its check in headless Chromium, with
# screenshots in build/site-check (tools/check-site.js). Not part of make
# test: the browser's install alone would take CI past its time.
.PHONY: site site-deps
site-deps:
	@tools/ensure-deps $(SITE_DEPS)

site: site-deps install
	VELKOR_LIB=$(R_LIB) tools/build-site
	node tools/check-site.js build/site build/site-check

# The dynamic symbols of each library, built with g++ and with clang++ (part
# of make test).
.PHONY: exports
exports: deps
	@tools/ensure-deps clang
	tools/check-exports

clean:
	rm -rf build
	rm -f src/*.so
	find src -name '*.o' -delete

include standalone/win32.mk
include tests/x86-32/x86-32.mk
include tests/fuzz/fuzz.mk

# R CMD build (with the vignette) of the repository and R CMD check
# --as-cran --no-manual of its tarball (tools/check-package; also part of
# make test).
.PHONY: check
check: check-deps
	tools/check-package

# Benchmarks: the current build beside the baseline (the code before its
# speed work, rebuilt from git), figures in build/bench/results.csv.
BENCH_BASELINE_REV ?= b4fcfea
# The fits' baseline: the build before most of the R of an evaluation of
# their objective went to compiled code (the map, its chain rule, the
# gradient's assembly) and before their searches took fewer evaluations.
BENCH_FIT_BASELINE_REV ?= 19daab3
BENCH_DIR := build/bench
.PHONY: bench
bench: install
	rm -rf $(BENCH_DIR)/baseline-src $(BENCH_DIR)/baseline-lib
	mkdir -p $(BENCH_DIR)/baseline-src $(BENCH_DIR)/baseline-lib
	git archive $(BENCH_BASELINE_REV) | tar -x -C $(BENCH_DIR)/baseline-src
	R CMD INSTALL --no-test-load -l $(BENCH_DIR)/baseline-lib \
	  $(BENCH_DIR)/baseline-src >$(BENCH_DIR)/baseline-install.log 2>&1
	cp $(BENCH_DIR)/baseline-lib/velkor/libs/velkor.so \
	  $(BENCH_DIR)/velkor_baseline.so
	cd $(BENCH_DIR) && R CMD SHLIB -o runif_loop.so ../../bench/runif_loop.c
	rm -f bench/runif_loop.o
	VELKOR_LIB=$(R_LIB) BENCH_BASELINE=$(BENCH_DIR)/velkor_baseline.so \
	  BENCH_RUNIF=$(BENCH_DIR)/runif_loop.so \
	  BENCH_OUT=$(BENCH_DIR)/results.csv Rscript bench/bench.R
	VELKOR_LIB=$(R_LIB) BENCH_OUT_DDM=$(BENCH_DIR)/ddm.csv \
	  Rscript bench/bench-ddm.R
	VELKOR_LIB=$(R_LIB) BENCH_OUT_THREADS=$(BENCH_DIR)/threads.csv \
	  Rscript bench/bench-threads.R
	VELKOR_LIB=$(R_LIB) BENCH_OUT_MODEL=$(BENCH_DIR)/model.csv \
	  Rscript bench/bench-model.R
	VELKOR_LIB=$(R_LIB) BENCH_OUT_MODEL_FIT=$(BENCH_DIR)/model-fit.csv \
	  Rscript bench/bench-model-fit.R
	rm -rf $(BENCH_DIR)/fit-baseline-src $(BENCH_DIR)/fit-baseline-lib
	mkdir -p $(BENCH_DIR)/fit-baseline-src $(BENCH_DIR)/fit-baseline-lib
	git archive $(BENCH_FIT_BASELINE_REV) | tar -x -C $(BENCH_DIR)/fit-baseline-src
	R CMD INSTALL --no-test-load -l $(BENCH_DIR)/fit-baseline-lib \
	  $(BENCH_DIR)/fit-baseline-src >$(BENCH_DIR)/fit-baseline-install.log 2>&1
	VELKOR_LIB=$(R_LIB) BENCH_OUT_FIT=$(BENCH_DIR)/fit.csv \
	  BENCH_FIT_BASELINE_LIB=$(BENCH_DIR)/fit-baseline-lib \
	  Rscript bench/bench-fit.R
	Rscript bench/bench-gradient.R --out $(BENCH_DIR)/gradient.csv \
	  $(R_LIB) $(BENCH_DIR)/fit-baseline-lib

# The R tests against a build with AddressSanitizer and UBSan (also part
# of make test), then the entry-point tests under valgrind.
.PHONY: sanitize
sanitize: test-deps install
	@tools/ensure-deps valgrind
	tools/run-sanitized
	tools/run-valgrind
