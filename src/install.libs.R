# Installs both shared libraries: velkor (everything) and zigpath (the
# simulators alone).
files <- paste0(c("velkor", "zigpath"), SHLIB_EXT)
dest <- file.path(R_PACKAGE_DIR, paste0("libs", R_ARCH))
dir.create(dest, recursive = TRUE, showWarnings = FALSE)
stopifnot(all(file.copy(files, dest, overwrite = TRUE)))
