# The compile cache of the Bayesian fits: the compiled Stan programs, by
# their code, in the session and on disk.

# The directory of compiled models: the option velkor.stan_cache if set,
# else velkor's cache directory of the user.
bayes_cache_dir <- function() {
  d <- getOption("velkor.stan_cache")
  if (is.null(d)) d <- tools::R_user_dir("velkor", "cache")
  d
}

# Compiled models of this session, by key.
bayes_models <- new.env(parent = emptyenv())

# The compiled model of Stan program code with ddm_lpdf: from this
# session, else from the cache directory, else compiled (and saved there,
# when dir is not NULL). The key covers the program, the C++ headers it
# includes and the versions of rstan and StanHeaders. Returns the
# stanmodel with attributes compile_seconds (0 when reused) and cached
# ("session", "file" or "compiled").
bayes_stan_model <- function(code, dir) {
  hpp <- system.file("stan", "ddm_lpdf.hpp", package = "velkor")
  hdr <- system.file("include", "velkor.h", package = "velkor")
  if (!nzchar(hpp) || !nzchar(hdr))
    stop("velkor's Stan header is not installed.", call. = FALSE)
  keyfile <- tempfile(fileext = ".txt")
  on.exit(unlink(keyfile))
  writeLines(c(code, readLines(hpp), readLines(hdr),
               as.character(utils::packageVersion("rstan")),
               as.character(utils::packageVersion("StanHeaders")),
               R.version.string), keyfile)
  key <- unname(tools::md5sum(keyfile))
  mark <- function(m, sec, how) {
    attr(m, "compile_seconds") <- sec
    attr(m, "cached") <- how
    m
  }
  if (!is.null(m <- bayes_models[[key]])) return(mark(m, 0, "session"))
  file <- if (!is.null(dir)) file.path(dir, paste0("ddm-", key, ".rds"))
  if (!is.null(file) && file.exists(file)) {
    m <- tryCatch(readRDS(file), error = function(e) NULL)
    if (inherits(m, "stanmodel")) {
      bayes_models[[key]] <- m
      return(mark(m, 0, "file"))
    }
  }
  includes <- sprintf('\n#include "%s"\n#include "%s"\n', hdr, hpp)
  # Debian's BH ships no headers of its own (the system's Boost is used),
  # so rstan is pointed at them, and at RcppEigen's Eigen.
  boost <- system.file("include", package = "BH")
  if (!nzchar(boost) || !dir.exists(file.path(boost, "boost")))
    boost <- "/usr/include"
  eigen <- system.file("include", package = "RcppEigen")
  t0 <- proc.time()[["elapsed"]]
  m <- rstan::stan_model(model_code = code, model_name = "ddm",
                         allow_undefined = TRUE, includes = includes,
                         boost_lib = boost, eigen_lib = eigen,
                         auto_write = FALSE)
  sec <- proc.time()[["elapsed"]] - t0
  bayes_models[[key]] <- m
  if (!is.null(file)) {
    dir.create(dir, recursive = TRUE, showWarnings = FALSE)
    tmp <- paste0(file, ".tmp", Sys.getpid())
    saveRDS(m, tmp)
    file.rename(tmp, file)
  }
  mark(m, sec, "compiled")
}
