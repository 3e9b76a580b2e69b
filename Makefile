# make test  - install what is missing, build, run every test
# make demo  - install what is missing, build, run the demonstration
# make zigpath-win32 - cross-build build/win32/zigpath.dll
R_LIB := build/lib
DEPS := r-base-dev r-cran-testthat python3-pefile

.PHONY: all deps install test demo clean

all: install

deps:
	@tools/ensure-deps $(DEPS)

install: deps
	mkdir -p $(R_LIB)
	R CMD INSTALL --preclean --no-multiarch -l $(R_LIB) .

test: install zigpath-win32 x86-32-replay
	tools/test-all

demo: install
	VELKOR_LIB=$(R_LIB) VELKOR_DEMO_PNG=build/demo/ddm.png Rscript demo/ddm.R

clean:
	rm -rf build
	rm -f src/*.so src/*/*.o

include standalone/win32.mk
include tests/x86-32/x86-32.mk

# R CMD build and R CMD check --no-manual (also part of make test).
.PHONY: check
check: deps
	tools/check-package
