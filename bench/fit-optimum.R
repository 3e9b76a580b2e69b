# The optimum fit_ddm reaches against a slow, careful search, on 40 data
# sets of 1000 trials (the exact sampler, all seven parameters free). The
# search (bench/careful-search.R): 12 random starts and the fit's own
# estimate, each by nlminb within bounds on the natural parameters, then
# Nelder-Mead, then nlminb again, to relative tolerances of 1e-14, the
# likelihood straight from ddm_loglik. Then as many data sets of a
# regression design, drift on a continuous covariate (depends = list(v =
# ~ x), eight coefficients). Usage (from the repository root):
#   VELKOR_LIB=build/lib Rscript bench/fit-optimum.R [sets] [cores] [covariate sets]
args <- commandArgs(TRUE)
sets <- if (length(args) >= 1) as.integer(args[1]) else 40L
cores <- if (length(args) >= 2) as.integer(args[2]) else 2L
cov_sets <- if (length(args) >= 3) as.integer(args[3]) else 10L
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
source("bench/careful-search.R")
true <- c(a = 0.12, v = 0.25, z = 0.055, Ter = 0.3, eta = 0.1, sz = 0.03,
          st = 0.1)
one <- function(k) {
  set.seed(5000 + k)
  d <- do.call(rddm, c(list(1000), as.list(true)))
  f <- fit_ddm(d)
  model <- careful_model(d)
  set.seed(k)
  starts <- c(list(fit = coef(f)[names(true)]),
              lapply(1:12, function(j) true * runif(7, 0.6, 1.4)))
  names(starts)[-1] <- paste0("random", 1:12)
  r <- careful_search(model, starts, tol = 1e-14)
  best <- min(r$value, model$nll(coef(f)[names(true)]))
  data.frame(set = k, fit = f$loglik, search = -best,
             short = -best - f$loglik, converged = f$converged)
}
# The regression design: v = b0 + b1 x, x uniform on (-1, 1).
one_covariate <- function(k) {
  set.seed(6000 + k)
  x <- stats::runif(1000, -1, 1)
  tr <- as.list(true)
  tr$v <- true[["v"]] + 0.15 * x
  d <- do.call(rddm, c(list(1000), tr))
  d$x <- x
  f <- fit_ddm(d, depends = list(v = ~ x))
  model <- careful_model(d, slopes = list(v = "x"))
  cf <- coef(f)
  names(cf)[names(cf) == "v.(Intercept)"] <- "v"
  centre <- c(true, v.x = 0.15)[model$names]
  set.seed(k)
  starts <- c(list(fit = cf[model$names]),
              lapply(1:12, function(j) centre * runif(8, 0.6, 1.4)))
  names(starts)[-1] <- paste0("random", 1:12)
  r <- careful_search(model, starts, tol = 1e-14)
  best <- min(r$value, model$nll(cf[model$names]))
  data.frame(set = k, fit = f$loglik, search = -best,
             short = -best - f$loglik, converged = f$converged)
}
report <- function(res, what) {
  print(res)
  cat(sprintf("\n%s: largest shortfall of fit_ddm against the search: %.2g log-likelihood units (%d of %d sets within 0.01)\n",
              what, max(res$short), sum(res$short <= 0.01), nrow(res)))
}
res <- do.call(rbind, parallel::mclapply(seq_len(sets), one, mc.cores = cores))
report(res, "seven parameters")
if (cov_sets > 0) {
  res_c <- do.call(rbind, parallel::mclapply(seq_len(cov_sets), one_covariate,
                                             mc.cores = cores))
  report(res_c, "drift on a covariate")
}
