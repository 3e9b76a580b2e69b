# The optimum fit_ddm reaches against a slow, careful search, on 40 data
# sets of 1000 trials (the exact sampler, all seven parameters free). The
# search: 12 random starts and the fit's own estimate, each by nlminb
# within bounds on the natural parameters, then Nelder-Mead, then nlminb
# again, to relative tolerances of 1e-14, the likelihood straight from
# ddm_loglik. Usage (from the repository root):
#   VELKOR_LIB=build/lib Rscript bench/fit-optimum.R [sets] [cores]
args <- commandArgs(TRUE)
sets <- if (length(args) >= 1) as.integer(args[1]) else 40L
cores <- if (length(args) >= 2) as.integer(args[2]) else 2L
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
true <- c(a = 0.12, v = 0.25, z = 0.055, Ter = 0.3, eta = 0.1, sz = 0.03,
          st = 0.1)
one <- function(k) {
  set.seed(5000 + k)
  d <- do.call(rddm, c(list(1000), as.list(true)))
  f <- fit_ddm(d)
  nll <- function(p) {
    names(p) <- names(true)
    if (p["a"] <= 0 || p["z"] <= 0 || p["z"] >= p["a"] || p["eta"] < 0 ||
        p["sz"] < 0 || p["sz"] > 2 * min(p["z"], p["a"] - p["z"]) ||
        p["st"] < 0 || p["Ter"] < p["st"] / 2 ||
        min(d$rt) <= p["Ter"] - p["st"] / 2) return(1e100)
    v <- -ddm_loglik(d$rt, d$response, p["a"], p["v"], p["z"], p["Ter"],
                     p["eta"], p["sz"], p["st"])
    if (is.finite(v)) v else 1e100
  }
  set.seed(k)
  best <- nll(coef(f)[names(true)])
  for (j in 0:12) {
    p0 <- if (j == 0) coef(f)[names(true)] else true * runif(7, 0.6, 1.4)
    p0["st"] <- min(p0["st"], 2 * p0["Ter"] * 0.9)
    p0["sz"] <- max(p0["sz"], 1e-4)
    lower <- c(1e-3, -2, 1e-4, 1e-3, 0, 0, 0)
    upper <- c(1, 2, 1, 2, 1, 1, 2)
    ctl <- list(eval.max = 3000, iter.max = 2000, rel.tol = 1e-14)
    r <- nlminb(p0, nll, lower = lower, upper = upper, control = ctl)
    r <- optim(r$par, nll, control = list(maxit = 2000, reltol = 1e-14))
    r <- nlminb(r$par, nll, lower = lower, upper = upper, control = ctl)
    best <- min(best, r$objective)
  }
  data.frame(set = k, fit = f$loglik, search = -best,
             short = -best - f$loglik, converged = f$converged)
}
res <- do.call(rbind, parallel::mclapply(seq_len(sets), one, mc.cores = cores))
print(res)
cat(sprintf("\nlargest shortfall of fit_ddm against the search: %.2g log-likelihood units (%d of %d sets within 0.01)\n",
            max(res$short), sum(res$short <= 0.01), nrow(res)))
