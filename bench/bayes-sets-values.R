# How far two builds' log densities and gradients differ on the
# hierarchical studies' data (bench/fit-bayes-sets.R): sets 1..sets with
# sz at 0.3 of its limit and with its share drawn from the fit's prior,
# each at its truth and at `points` parameter sets drawn about it (a and v
# by 10%, Ter's start by 20 ms, eta, st and sz's share from wide ranges),
# every participant's trials at its own parameters, with the gradient.
# Each build runs in a process of its own; printed: the largest
# difference relative to max(|x|, 1) of the log densities and of the
# gradients between the builds, where they differ at all, and of each
# build against the table-free path (every trial by itself, computed with
# LIB_A).
#
#   Rscript bench/bayes-sets-values.R LIB_A LIB_B [sets] [points]
args <- commandArgs(trailingOnly = TRUE)

values <- function(sets, points, alone) {
  library(velkor)
  source("bench/fit-bayes-sets.R")
  options(velkor.threads = 1)
  out <- list()
  for (share in list(0.3, "prior"))
    for (k in seq_len(sets)) {
      s <- bayes_study_set(k, share)
      d <- s$data
      j <- d$id
      set.seed(100 + k)
      for (p in 0:points) {
        tr <- s$truth
        a <- tr$a * if (p == 0) 1 else exp(stats::rnorm(1, 0, 0.1))
        v <- tr$v * if (p == 0) 1 else exp(stats::rnorm(1, 0, 0.1))
        eta <- if (p == 0) 0.1 else stats::runif(1, 0.01, 0.3)
        st <- if (p == 0) 0.1 else stats::runif(1, 0.01, 0.3)
        w <- if (p == 0) s$share else stats::runif(1, 0.02, 0.98)
        lo <- tr$Ter - 0.05 + if (p == 0) 0 else stats::runif(1, -0.02, 0.02)
        # The non-decision range starts before each participant's fastest
        # time, as the fit's likelihood asks.
        lo <- pmin(lo, tapply(d$rt, d$id, min) - 1e-3)
        key <- sprintf("%s %d %d", share, k, p)
        x <- dddm(d$rt, d$response, a = a[j], v = v[j], z = a[j] / 2,
                  Ter = lo[j] + st / 2, eta = eta, sz = w * a[j], st = st,
                  log = TRUE, gradient = TRUE)
        out[[key]] <- x
        # The table-free path: each trial by itself (window_fast).
        if (alone)
          out[[paste(key, "alone")]] <- do.call(rbind, lapply(seq_along(j),
            function(i) {
              y <- dddm(d$rt[i], d$response[i], a = a[j[i]], v = v[j[i]],
                        z = a[j[i]] / 2, Ter = lo[j[i]] + st / 2, eta = eta,
                        sz = w * a[j[i]], st = st, log = TRUE,
                        gradient = TRUE)
              c(y, attr(y, "gradient"))
            }))
      }
    }
  out
}

if (length(args) >= 3 && args[1] == "--one") {
  .libPaths(c(args[2], .libPaths()))
  saveRDS(values(as.integer(args[4]), as.integer(args[5]),
                 args[6] == "alone"), args[3])
  quit(save = "no")
}
if (length(args) < 2)
  stop("usage: Rscript bench/bayes-sets-values.R LIB_A LIB_B [sets] [points]")
sets <- if (length(args) >= 3) args[3] else "10"
points <- if (length(args) >= 4) args[4] else "4"
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
files <- c(tempfile(fileext = ".rds"), tempfile(fileext = ".rds"))
for (k in 1:2) {
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c(script, "--one", args[k], files[k], sets, points,
                      if (k == 1) "alone" else "tables"))
  if (status != 0) stop("the run with ", args[k], " failed")
}
A <- readRDS(files[1])
B <- readRDS(files[2])
# Largest difference relative to max(|x|, 1) over entries finite in both.
rel <- function(x, y) {
  ok <- is.finite(x) & is.finite(y)
  if (!any(ok)) return(0)
  max(abs(x[ok] - y[ok]) / pmax(abs(y[ok]), 1))
}
both <- function(x) cbind(as.numeric(x), attr(x, "gradient"))
keys <- names(B)
moved <- vapply(keys, function(k) !identical(A[[k]], B[[k]]), NA)
tab <- do.call(rbind, lapply(keys, function(k) {
  a <- both(A[[k]])
  b <- both(B[[k]])
  o <- A[[paste(k, "alone")]]
  data.frame(point = k, moved_ld = rel(a[, 1], b[, 1]),
             moved_grad = rel(a[, -1], b[, -1]),
             A_ld = rel(a[, 1], o[, 1]), B_ld = rel(b[, 1], o[, 1]),
             A_grad = rel(a[, -1], o[, -1]), B_grad = rel(b[, -1], o[, -1]))
}))
cat(sprintf(paste("%d parameter points (%d trials each): %d differ; largest",
                  "relative difference between the builds, log densities",
                  "%.2g, gradients %.2g\n"),
            length(keys), NROW(both(B[[1]])), sum(moved), max(tab$moved_ld),
            max(tab$moved_grad)))
cat(sprintf(paste("against the table-free path (each trial alone), largest",
                  "relative difference: log densities A %.2g, B %.2g;",
                  "gradients A %.2g, B %.2g\n"),
            max(tab$A_ld), max(tab$B_ld), max(tab$A_grad), max(tab$B_grad)))
if (any(moved))
  print(tab[moved, ], digits = 3, row.names = FALSE)
