# Every call of every entry point returns within a small fixed time, on
# arguments made of odd values. The calls run in a child R under
# `timeout`, so that a call that never returned would fail the test rather
# than hang it. Walks whose boundaries lie more than 500 steps apart are
# left out: they are accepted and may rightly run as long as the model
# says (an interrupt stops them, also inside a trial).

odd <- c(NaN, Inf, -Inf, 0, -0, -1, 1e-300, 1e300, 5e-324, 1e-7,
         1e-7 * (1 + .Machine$double.eps), 1e-7 * (1 - .Machine$double.eps / 2),
         1e-29, 0.001, 0.0011, 0.02, 0.05, 0.1, 0.12, 0.3, 0.5, 2000)

child <- function(lib, seed) {
  sprintf('
.libPaths(c("%s", .libPaths()))
library(velkor)
set.seed(%d)
odd <- c(%s)
pick <- function(k) sample(odd, k, replace = TRUE)
worst <- c(cdfdif = 0, cdfdifn = 0, zigpath = 0, zigpath2 = 0)
timed <- function(name, expr) {
  t0 <- proc.time()[["elapsed"]]
  try(expr, silent = TRUE)
  worst[[name]] <<- max(worst[[name]], proc.time()[["elapsed"]] - t0)
}
long_walk <- function(a, step) is.finite(a) && a > 0 && is.finite(step) &&
  step > 0 && a / step > 500
for (i in 1:300) {
  par <- pick(7)
  lo <- par[2] - par[6] / 2; hi <- par[2] + par[6] / 2
  t <- c(pick(1), lo + 0.001, hi, hi + 1e-9)[sample(4, 1)]
  x <- sample(c(0, 1, 0.5), 1)
  timed("cdfdif", .C("cdfdif", t, x, par, out = 0, NAOK = TRUE))
  n <- sample(-1:4, 1)
  timed("cdfdifn", .C("cdfdifn", pick(4), n, x, par, out = double(4),
                      NAOK = TRUE))
  w <- pick(9)   # v, a, z, s, eta2, sz, Ter, st, dt
  n <- sample(-1:5, 1)
  if (!long_walk(w[2], w[4] * 0.007071067811865475))
    timed("zigpath", .C("zigpath", w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                        w[8], n, status = 0L, double(5), double(5),
                        NAOK = TRUE))
  dtp <- if (isTRUE(w[9] > 0)) w[9] else 5e-5
  if (!long_walk(w[2], sqrt(dtp) * w[4]))
    timed("zigpath2", .C("zigpath2", w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                         w[8], n, status = 0L, w[9], double(5), double(5),
                         NAOK = TRUE))
}
cat(sprintf("%%s %%.4f\\n", names(worst), worst), sep = "")
', lib, seed, paste(deparse(odd), collapse = ""))
}

test_that("every entry point returns within a second on odd arguments", {
  skip_if(Sys.which("timeout") == "", "no timeout command")
  lib <- dirname(system.file(package = "velkor"))
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  for (seed in 1:3) {
    writeLines(child(lib, seed), script)
    out <- suppressWarnings(system2(
      "timeout", c("300", file.path(R.home("bin"), "Rscript"), script),
      stdout = TRUE, stderr = FALSE))
    expect_null(attr(out, "status"))
    worst <- as.numeric(sub(".* ", "", out))
    names(worst) <- sub(" .*", "", out)
    expect_named(worst, c("cdfdif", "cdfdifn", "zigpath", "zigpath2"))
    expect_true(all(worst < 1), label = paste(out, collapse = "; "))
  }
})
