# Time of one gradient evaluation, on one thread, of builds side by side:
#   - velkor_loglik_gradient (the C-callable routine of the Stan model),
#     called from compiled code on the trials of recovery set 1 of
#     fit-bayes-recovery.R (10 participants x 250 trials, each
#     participant's trials one parameter set): seven parameters at the
#     truth, and four (eta = sz = st = 0, Ter at the truth's lower end);
#   - ddm_loglik with gradient of 1000 trials whose drift is a trial's own
#     (v = 0.25 + 0.05 x, x standard normal), and whose drift and a are;
#   - the covariate fit, fit_ddm(d, depends = list(v = ~ x)) on those
#     1000 trials.
# Each build runs in a process of its own, the builds in turn, `rounds`
# times; printed: the median over rounds of each build and of its ratio to
# the last build (the baseline), round by round.
#
#   Rscript bench/bench-gradient.R [--rounds N] [--out FILE] LIB ... LIB_BASE
args <- commandArgs(trailingOnly = TRUE)

# Compiled caller of velkor_loglik_gradient: reps evaluations, the sum of
# the last one's log densities returned.
caller_source <- c(
  "#include <R.h>",
  "#include <Rinternals.h>",
  "#include <velkor.h>",
  "SEXP loop_loglik_gradient(SEXP reps, SEXP t, SEXP r, SEXP a, SEXP v,",
  "                          SEXP z, SEXP Ter, SEXP eta, SEXP sz, SEXP st) {",
  "  velkor_loglik_gradient_fn f = velkor_get_loglik_gradient();",
  "  int n = LENGTH(t);",
  "  double *ld = (double *) R_alloc(n, sizeof(double));",
  "  double *g = (double *) R_alloc((size_t) n * 7, sizeof(double));",
  "  double sum = 0;",
  "  for (int k = 0; k < asInteger(reps); ++k) {",
  "    f(n, REAL(t), INTEGER(r), REAL(a), REAL(v), REAL(z), REAL(Ter),",
  "      REAL(eta), REAL(sz), REAL(st), 0.1, 1, ld, g);",
  "    sum = 0;",
  "    for (int i = 0; i < n; ++i) sum += ld[i];",
  "  }",
  "  return ScalarReal(sum);",
  "}")

one_build <- function(lib, out) {
  .libPaths(c(lib, .libPaths()))
  suppressPackageStartupMessages(library(velkor))
  source("bench/fit-bayes-sets.R")
  options(velkor.threads = 1)
  dir <- tempfile("caller")
  dir.create(dir)
  src <- file.path(dir, "caller.c")
  writeLines(caller_source, src)
  so <- file.path(dir, paste0("caller", .Platform$dynlib.ext))
  inc <- system.file("include", package = "velkor")
  system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "-o", so, src),
          env = paste0("PKG_CPPFLAGS=-I", inc), stdout = FALSE)
  fn <- getNativeSymbolInfo("loop_loglik_gradient", dyn.load(so))
  # Recovery set 1 (fit-bayes-recovery.R's simulate_set(1)).
  set1 <- bayes_study_set(1)
  d <- set1$data
  a <- set1$truth$a
  v <- set1$truth$v
  Ter <- set1$truth$Ter
  j <- d$id
  r <- ifelse(d$response == "upper", 2L, 1L)
  per_eval <- function(reps, eta, sz, st, T0) {
    n <- length(j)
    s <- system.time(.Call(fn, as.integer(reps), d$rt, r, a[j], v[j],
                           a[j] / 2, T0, rep(eta, n), sz, rep(st, n)))
    s[["elapsed"]] / reps
  }
  seven <- per_eval(400, 0.1, 0.3 * a[j], 0.1, Ter[j])
  four <- per_eval(2000, 0, 0 * a[j], 0, Ter[j] - 0.05)
  # 1000 trials of drifts of their own.
  set.seed(1)
  x <- stats::rnorm(1000)
  p <- rddm(1000, a = 0.12, v = 0.25, z = 0.06, Ter = 0.3, eta = 0.1,
            sz = 0.036, st = 0.1)
  vx <- 0.25 + 0.05 * x
  per_trial <- function(reps, a) {
    s <- system.time(for (k in seq_len(reps))
      ddm_loglik(p$rt, p$response, a = a, v = vx, z = 0.06, Ter = 0.3,
                 eta = 0.1, sz = 0.036, st = 0.1, gradient = TRUE))
    s[["elapsed"]] / reps / 1000
  }
  v_own <- per_trial(200, 0.12)
  va_own <- per_trial(200, 0.12 + 0.01 * x^2)
  p$x <- x
  fit <- system.time(fit_ddm(p, depends = list(v = ~ x)))[["elapsed"]]
  saveRDS(c(callable_seven_ms = 1e3 * seven, callable_four_ms = 1e3 * four,
            v_own_us = 1e6 * v_own, v_a_own_us = 1e6 * va_own,
            covariate_fit_s = fit), out)
}

if (length(args) == 3 && args[1] == "--one") {
  one_build(args[2], args[3])
  quit(save = "no")
}
rounds <- 3L
out_csv <- ""
while (length(args) > 0 && startsWith(args[1], "--")) {
  if (args[1] == "--rounds") rounds <- as.integer(args[2])
  if (args[1] == "--out") out_csv <- args[2]
  args <- args[-(1:2)]
}
if (length(args) < 1)
  stop("usage: Rscript bench/bench-gradient.R [--rounds N] [--out FILE] LIB ... LIB_BASE")
libs <- normalizePath(args)
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
runs <- lapply(libs, function(l) list())
for (k in seq_len(rounds))
  for (b in seq_along(libs)) {
    f <- tempfile(fileext = ".rds")
    status <- system2(file.path(R.home("bin"), "Rscript"),
                      c(script, "--one", libs[b], f))
    if (status != 0) stop("the run with ", libs[b], " failed")
    runs[[b]][[k]] <- readRDS(f)
  }
tab <- do.call(rbind, lapply(seq_along(libs), function(b) {
  m <- do.call(rbind, runs[[b]])
  base <- do.call(rbind, runs[[length(libs)]])
  data.frame(build = args[b], measure = colnames(m),
             median = apply(m, 2, stats::median),
             ratio = apply(m / base, 2, stats::median), row.names = NULL)
}))
print(tab, digits = 3, row.names = FALSE)
if (nzchar(out_csv))
  utils::write.csv(tab, out_csv, row.names = FALSE)
