# Cross-build of zigpath.dll, the 32-bit Windows form of the zigpath
# library, from the simulator sources and the host binding. Included by the
# top-level Makefile; run from the repository root. Its exports are those
# of the package's Windows build: the module definition src/zigpath-win.def
# (the simulators, as ordinals 1 and 2).
WIN32_DIR := build/win32
WIN32_TRIPLE := i686-w64-mingw32
WIN32_CXX := $(WIN32_TRIPLE)-g++-win32
# SSE2 double precision throughout, so that the walks round as on x86-64.
WIN32_CXXFLAGS := -std=c++17 -O2 -msse2 -mfpmath=sse -fno-exceptions \
	-fno-rtti -Wall -Isrc
WIN32_OBJECTS := $(WIN32_DIR)/zigpath.o $(WIN32_DIR)/zigpath2.o \
	$(WIN32_DIR)/dllmain.o $(WIN32_DIR)/zigpath_res.o

.PHONY: zigpath-win32 win32-deps
zigpath-win32: $(WIN32_DIR)/zigpath.dll

win32-deps:
	@tools/ensure-deps r-base-dev gcc-mingw-w64-i686 g++-mingw-w64-i686-win32

$(WIN32_DIR)/%.o: src/walk/%.cpp src/host/entry.h src/host/export.h \
	src/host/services.h | win32-deps
	@mkdir -p $(WIN32_DIR)
	$(WIN32_CXX) $(WIN32_CXXFLAGS) -I$(R_INCLUDE) -c $< -o $@

$(WIN32_DIR)/dllmain.o: standalone/dllmain.cpp | win32-deps
	@mkdir -p $(WIN32_DIR)
	$(WIN32_CXX) $(WIN32_CXXFLAGS) -c $< -o $@

$(WIN32_DIR)/zigpath_res.o: standalone/zigpath.rc | win32-deps
	@mkdir -p $(WIN32_DIR)
	$(WIN32_TRIPLE)-windres -O coff $< $@

$(WIN32_DIR)/libR.a: standalone/R.def | win32-deps
	@mkdir -p $(WIN32_DIR)
	$(WIN32_TRIPLE)-dlltool -d $< -l $@

# Linked by the C driver: nothing of the C++ library is needed, and libgcc
# is linked statically, so the DLL imports only R.dll, the C runtime and
# KERNEL32.
$(WIN32_DIR)/zigpath.dll: $(WIN32_OBJECTS) $(WIN32_DIR)/libR.a src/zigpath-win.def
	$(WIN32_TRIPLE)-gcc-win32 -shared -static-libgcc -o $@ $(WIN32_OBJECTS) \
	  src/zigpath-win.def -L$(WIN32_DIR) -lR -s -Wl,--no-insert-timestamp
