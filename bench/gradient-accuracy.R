# Accuracy of the gradient of the log density (dddm(log = TRUE, gradient =
# TRUE)) against the independent reference of tests/testthat/helper-
# gradient.R over the ordinary range of the parameters (s = 0.1) and its
# corners: random parameter sets with every variability zero in a share of
# them, both responses, decision times from just past the window's start to
# far into the tail, each time alone and with a time table. Prints the
# worst error per parameter, relative to max(|d|, 1), and where it occurs;
# writes every row to BENCH_OUT_GRAD.
#
# Environment: VELKOR_LIB (installed package), BENCH_OUT_GRAD (CSV file),
# GRAD_SETS (parameter sets, default 120), GRAD_CORES (default 3).
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
library(parallel)
for (f in c("helper-reference.R", "helper-gradient.R"))
  sys.source(file.path("tests", "testthat", f), envir = globalenv())
n_sets <- as.integer(Sys.getenv("GRAD_SETS", "120"))
cores <- as.integer(Sys.getenv("GRAD_CORES", "3"))

set.seed(20261223)
corner <- function(lo, hi) if (runif(1) < 0.3) sample(c(lo, hi), 1) else runif(1, lo, hi)
sets <- lapply(seq_len(n_sets), function(i) {
  a <- corner(0.05, 0.3)
  z <- a * corner(0.1, 0.9)
  p <- list(a = a, v = corner(-0.6, 0.6), z = z, Ter = corner(0.1, 0.8),
            eta = if (runif(1) < 0.3) 0 else corner(0, 0.4),
            sz = if (runif(1) < 0.3) 0 else 2 * min(z, a - z) * corner(0.01, 0.9),
            st = 0, s = 0.1)
  p$st <- if (runif(1) < 0.3) 0 else min(corner(0.01, 0.4), 2 * p$Ter)
  p
})
# Decision times past the window's start.
offsets <- c(0.003, 0.03, 0.3, 2)

one <- function(i) {
  p <- sets[[i]]
  response <- if (i %% 2 == 0) "upper" else "lower"
  lo <- p$Ter - p$st / 2
  rows <- lapply(offsets, function(d) {
    t <- lo + d
    # A single time (st > 0: integrated directly), and the time asked 16
    # times (st > 0: read from the time table where the value is).
    got <- grad_velkor(t, p, response)
    tab <- grad_velkor(t, p, response, table = TRUE)
    ref <- tryCatch(grad_reference(t, p, response), error = function(e) NULL)
    if (is.null(ref)) return(NULL)
    err <- pmax(abs(got - ref), abs(tab - ref)) / pmax(abs(ref), 1)
    data.frame(set = i, response = response, t = t, a = p$a, v = p$v,
               z = p$z, Ter = p$Ter, eta = p$eta, sz = p$sz, st = p$st,
               logd = log(grad_ref_p(t, ref_lower(p, response))),
               t(setNames(err, paste0("err_", grad_names))),
               t(setNames(got, paste0("d_", grad_names))))
  })
  do.call(rbind, rows)
}
res <- do.call(rbind, mclapply(seq_along(sets), one, mc.cores = cores))
out <- Sys.getenv("BENCH_OUT_GRAD", "")
if (nzchar(out)) write.csv(res, out, row.names = FALSE)
cat(sprintf("%d points (%d parameter sets, %d without a reference)\n",
            nrow(res), n_sets, n_sets * length(offsets) - nrow(res)))
for (k in grad_names) {
  e <- res[[paste0("err_", k)]]
  if (all(is.na(e))) next
  j <- which.max(e)
  cat(sprintf("%-4s worst %.2g at %s\n", k, e[j],
              paste(sprintf("%s=%.4g", c("t", "a", "v", "z", "Ter", "eta", "sz", "st", "logd"),
                            unlist(res[j, c("t", "a", "v", "z", "Ter", "eta", "sz", "st", "logd")])),
                    collapse = " ")))
}
