# Whether two builds of velkor give the same values, bit for bit, for
# dddm, pddm (with and without gradient), qddm, rddm and ddm_loglik (with
# gradient, per-trial parameters and a deadline) on a varied set of inputs.
#
#   Rscript bench/bit-identical.R LIB_A LIB_B
#
# Each library path is loaded in a fresh R process, whose results are
# saved to a file; the two files are then compared with identical().

args <- commandArgs(trailingOnly = TRUE)

results <- function() {
  library(velkor)
  options(velkor.threads = 1)
  sets <- list(
    list(a = 0.1, v = 0.2, z = 0.05, Ter = 0.3, eta = 0, sz = 0, st = 0),
    list(a = 0.12, v = -0.3, z = 0.04, Ter = 0.35, eta = 0.15, sz = 0, st = 0),
    list(a = 0.09, v = 0.1, z = 0.045, Ter = 0.4, eta = 0.1, sz = 0.03, st = 0.1),
    list(a = 0.16, v = 0.35, z = 0.07, Ter = 0.25, eta = 0.3, sz = 0.06, st = 0.2),
    list(a = 0.05, v = 0.5, z = 0.02, Ter = 0.2, eta = 0.05, sz = 0.01, st = 0.3),
    list(a = 0.2, v = 0, z = 0.1, Ter = 0.5, eta = 0.2, sz = 0.19, st = 0.05))
  few <- c(0.21, 0.3, 0.36, 0.45, 0.6, 0.9, 1.5, 3, Inf, NA, -1)
  many <- seq(0.2, 2.5, length.out = 40)
  ps <- c(0, 0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99, 1, NA)
  out <- list()
  for (k in seq_along(sets)) {
    p <- sets[[k]]
    for (resp in c("upper", "lower")) {
      for (times in list(few, many)) {
        call <- function(f, x, ...)
          try(do.call(f, c(list(x, response = resp), p, list(...))),
              silent = TRUE)
        key <- paste(k, resp, length(times))
        out[[paste("d", key)]] <- call(dddm, times)
        out[[paste("ld", key)]] <- call(dddm, times, log = TRUE)
        out[[paste("ldg", key)]] <- call(dddm, times, log = TRUE,
                                         gradient = TRUE)
        out[[paste("p", key)]] <- call(pddm, times)
        out[[paste("pg", key)]] <- call(pddm, times, gradient = TRUE)
      }
      out[[paste("q", k, resp)]] <- try(do.call(qddm,
        c(list(ps, response = resp), p)), silent = TRUE)
    }
    set.seed(k)
    out[[paste("r", k)]] <- do.call(rddm, c(list(500), p))
  }
  # Per-trial parameters: several models, both responses, repeated.
  set.seed(99)
  n <- 600
  a <- rep(c(0.08, 0.1, 0.13), length.out = n)
  v <- rep(c(-0.2, 0.1, 0.3, 0.25), length.out = n)
  z <- a * rep(c(0.4, 0.5, 0.6), each = 2, length.out = n)
  eta <- rep(c(0, 0.1), length.out = n)
  sz <- rep(c(0, 0.02), each = 3, length.out = n)
  st <- rep(c(0, 0.1, 0.15), each = 5, length.out = n)
  Ter <- 0.3
  sim <- rddm(n, a = 0.1, v = 0.2, z = 0.05, Ter = 0.3, eta = 0.1,
              sz = 0.02, st = 0.1)
  rt <- sim[[1]]
  resp <- sim[[2]]
  out$ll <- ddm_loglik(rt, resp, a, v, z, Ter, eta, sz, st)
  out$llg <- ddm_loglik(rt, resp, a, v, z, Ter, eta, sz, st, gradient = TRUE)
  out$lld <- ddm_loglik(rt, resp, a, v, z, Ter, eta, sz, st, gradient = TRUE,
                        deadline = 0.8)
  out$lls <- ddm_loglik(rt, resp, 0.1, 0.2, 0.05, 0.3, 0.1, 0.02, 0.1,
                        gradient = TRUE)
  out$pt <- pddm(rt, resp, a, v, z, Ter, eta, sz, st, gradient = TRUE)
  out$dt <- dddm(rt, resp, a, v, z, Ter, eta, sz, st, log = TRUE,
                 gradient = TRUE)
  out$qt <- qddm(seq(0.001, 0.999, length.out = n), resp, a, v, z, Ter, eta,
                 sz, st)
  set.seed(7)
  out$rt <- rddm(n, a, v, z, Ter, eta, sz, st)
  # The same on two threads (the groups then run on workers).
  options(velkor.threads = 2)
  out$llg2 <- ddm_loglik(rt, resp, a, v, z, Ter, eta, sz, st, gradient = TRUE)
  out$pt2 <- pddm(rt, resp, a, v, z, Ter, eta, sz, st, gradient = TRUE)
  out
}

if (length(args) == 3 && args[1] == "--one") {
  .libPaths(c(args[2], .libPaths()))
  saveRDS(results(), args[3])
  quit(save = "no")
}
if (length(args) != 2)
  stop("usage: Rscript bench/bit-identical.R LIB_A LIB_B")
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
files <- c(tempfile(fileext = ".rds"), tempfile(fileext = ".rds"))
for (k in 1:2) {
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c(script, "--one", args[k], files[k]))
  if (status != 0) stop("the run with ", args[k], " failed")
}
A <- readRDS(files[1])
B <- readRDS(files[2])
same <- vapply(names(A), function(k) identical(A[[k]], B[[k]]), TRUE)
# The numbers of a result (its values, a gradient's attribute, a data
# frame's numeric columns), for the size of a difference.
numbers <- function(o) {
  if (is.list(o)) return(unlist(lapply(unclass(o), numbers)))
  g <- attr(o, "gradient")
  c(if (is.numeric(o)) as.numeric(o), if (is.numeric(g)) as.numeric(g))
}
# The largest difference relative to max(|x|, 1) over entries finite in
# both (Inf where the non-finite entries differ or the shapes do).
moved <- function(x, y) {
  x <- numbers(x)
  y <- numbers(y)
  if (length(x) != length(y)) return(Inf)
  fin <- is.finite(x) & is.finite(y)
  if (!identical(is.na(x), is.na(y)) || any(x[!fin] != y[!fin], na.rm = TRUE))
    return(Inf)
  if (!any(fin)) return(0)
  max(abs(x[fin] - y[fin]) / pmax(abs(x[fin]), 1))
}
if (!identical(names(A), names(B)) || !all(same)) {
  cat("differ:", names(A)[!same], "\n")
  if (identical(names(A), names(B)))
    for (k in names(A)[!same])
      cat(sprintf("  %-16s largest difference relative to max(|x|, 1): %.2g\n",
                  k, moved(A[[k]], B[[k]])))
  quit(status = 1)
}
cat(length(A), "results identical\n")
