# The walk's bias against the model at dt = 5e-5: choice proportion and
# quantiles of rddm(method = "walk") against pddm/qddm for the model and
# for the model with the boundaries one step wider (a + h, z + h/2,
# h = s sqrt(dt)), with Monte-Carlo standard errors. Trials per set from
# VELKOR_BIAS_N (default 2e5). Run: VELKOR_LIB=build/lib Rscript bench/walk-bias.R
lib <- Sys.getenv("VELKOR_LIB")
if (nzchar(lib)) .libPaths(c(normalizePath(lib), .libPaths()))
library(velkor)
N <- as.numeric(Sys.getenv("VELKOR_BIAS_N", "2e5"))
dt <- 5e-5
h <- 0.1 * sqrt(dt)
sets <- list(
  variability = list(a = 0.12, v = 0.25, z = 0.06, Ter = 0.3, eta = 0.1,
                     sz = 0.04, st = 0.1),
  fixed = list(a = 0.12, v = 0.25, z = 0.06, Ter = 0.3, eta = 0, sz = 0,
               st = 0),
  slow = list(a = 0.16, v = 0.1, z = 0.07, Ter = 0.3, eta = 0.05, sz = 0.02,
              st = 0.05))
probs <- c(0.1, 0.5, 0.9)
for (nm in names(sets)) {
  m <- sets[[nm]]
  wide <- utils::modifyList(m, list(a = m$a + h, z = m$z + h / 2))
  set.seed(2027)
  d <- do.call(rddm, c(list(N, method = "walk", dt = dt), m))
  cat(sprintf("\n%s (%g trials): %s\n", nm, N,
              paste(names(m), unlist(m), sep = " = ", collapse = ", ")))
  for (r in c("upper", "lower")) {
    P <- do.call(pddm, c(list(Inf, r), m))
    Pw <- do.call(pddm, c(list(Inf, r), wide))
    emp <- mean(d$response == r)
    cat(sprintf("  P(%s): walk %.5f (se %.5f)  model %.5f  wider %.5f  walk - model %+.5f  walk - wider %+.5f\n",
                r, emp, sqrt(emp * (1 - emp) / N), P, Pw, emp - P, emp - Pw))
    rt <- d$rt[d$response == r]
    q <- quantile(rt, probs, names = FALSE)
    qm <- do.call(qddm, c(list(probs * P, r), m))
    qw <- do.call(qddm, c(list(probs * Pw, r), wide))
    # Standard error of a sample quantile: sqrt(p (1 - p) / n) / density,
    # the density estimated from the sample.
    dens <- vapply(seq_along(probs), function(i) {
      w <- 0.02
      mean(abs(rt - q[i]) < w / 2) / w
    }, 0)
    se <- sqrt(probs * (1 - probs) / length(rt)) / dens
    for (i in seq_along(probs))
      cat(sprintf("    q%.1f: walk %.4f (se %.4f)  model %.4f  wider %.4f  walk - model %+.1f ms  walk - wider %+.1f ms\n",
                  probs[i], q[i], se[i], qm[i], qw[i], 1e3 * (q[i] - qm[i]),
                  1e3 * (q[i] - qw[i])))
  }
}
