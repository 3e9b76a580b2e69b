# User Makevars for a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (R_MAKEVARS_USER=tools/sanitize.mk): any
# report stops the process.
SAN = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
CXXFLAGS = -g -O1 $(SAN)
CXX17FLAGS = -g -O1 $(SAN)
LDFLAGS = $(SAN)
