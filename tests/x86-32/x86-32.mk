# The simulators built for 32-bit x86 with SSE2 double precision, as in the
# Windows DLL, linked against a host stand-in that replays recorded draws.
X86_32_DIR := build/x86-32

.PHONY: x86-32-replay
x86-32-replay: $(X86_32_DIR)/replay

$(X86_32_DIR)/replay: src/walk/zigpath.cpp src/walk/zigpath2.cpp \
    tests/x86-32/replay_host.cpp src/host/entry.h src/host/export.h \
    src/host/services.h
	@tools/ensure-deps r-base-dev gcc-multilib g++-multilib
	@mkdir -p $(X86_32_DIR)
	g++ -m32 -msse2 -mfpmath=sse -std=c++17 -O2 -fno-exceptions -Isrc \
	  -I$(R_INCLUDE) -o $@ src/walk/zigpath.cpp src/walk/zigpath2.cpp \
	  tests/x86-32/replay_host.cpp
