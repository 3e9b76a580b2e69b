# Installs the three shared libraries: velkor (the entry points), zigpath (the
# simulators alone) and ddmdist (the compiled work of the R functions).
files <- paste0(c("velkor", "zigpath", "ddmdist"), SHLIB_EXT)
dest <- file.path(R_PACKAGE_DIR, paste0("libs", R_ARCH))
dir.create(dest, recursive = TRUE, showWarnings = FALSE)
stopifnot(all(file.copy(files, dest, overwrite = TRUE)))
