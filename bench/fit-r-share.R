# R's share of the time of fits on one thread: line profiles (Rprof) of
# the fits of bench/fit-sets.R, a sample counted as compiled where its
# innermost R line is a .Call of the package's routines and as R
# elsewhere. The build must keep its sources (R_KEEP_PKG_SOURCE=yes R
# CMD INSTALL), whose R/ files are in SRC_DIR:
#   VELKOR_LIB=LIB SRC_DIR=DIR Rscript bench/fit-r-share.R
# Designs (BENCH_WHAT, comma-separated): constant (5 ml fits, seven free
# parameters), factor (2 with v by a factor), covariate (1 with v ~ x),
# g2 (60 g2 fits), profile (5 fits and the profile intervals of their Ter
# and st).
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB")), .libPaths()))
suppressPackageStartupMessages(library(velkor))
options(velkor.threads = 1L)
source("bench/fit-sets.R")
src_dir <- Sys.getenv("SRC_DIR", ".")
runs <- list(
  constant = function() for (d in data) fit_ddm(d),
  factor = function()
    for (d in covariate_data[1:2]) fit_ddm(d, depends = list(v = "side")),
  covariate = function() fit_ddm(covariate_data[[1]], depends = list(v = ~ x)),
  g2 = function() for (k in 1:12) for (d in data) fit_ddm(d, method = "g2"),
  profile = function()
    for (d in data) confint(fit_ddm(d), c("Ter", "st"), method = "profile"))
sources <- list()
# Whether the profile's location file#line is a .Call (or the header of
# a closure whose body is one .Call, which takes its samples).
is_call <- function(loc) {
  m <- regmatches(loc, regexec("^(.*)#([0-9]+)$", loc))[[1L]]
  if (length(m) < 3L) return(FALSE)
  if (is.null(sources[[m[2]]]))
    sources[[m[2]]] <<- readLines(file.path(src_dir, "R", m[2]))
  src <- sources[[m[2]]]
  i <- as.integer(m[3])
  grepl(".Call(", src[i], fixed = TRUE) ||
    grepl("function(", src[i], fixed = TRUE) && !grepl("{", src[i], fixed = TRUE) &&
      grepl("^ *[.]Call[(]", src[i + 1L])
}
what <- strsplit(Sys.getenv("BENCH_WHAT", paste(names(runs), collapse = ",")),
                 ",")[[1L]]
for (nm in what) {
  f <- tempfile()
  utils::Rprof(f, interval = 0.005, line.profiling = TRUE)
  runs[[nm]]()
  utils::Rprof(NULL)
  s <- utils::summaryRprof(f, lines = "show")$by.self
  compiled <- vapply(rownames(s), is_call, TRUE)
  cat(sprintf("%-10s %6.2f s sampled, R share %4.1f%%\n", nm, sum(s$self.time),
              100 * sum(s$self.time[!compiled]) / sum(s$self.time)))
}
