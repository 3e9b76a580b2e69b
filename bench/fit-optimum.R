# The optimum fit_ddm reaches against a slow, careful search, on 40 data
# sets of 1000 trials (the exact sampler, all seven parameters free). The
# search (bench/careful-search.R): 12 random starts and the fit's own
# estimate, each by nlminb within bounds on the natural parameters, then
# Nelder-Mead, then nlminb again, to relative tolerances of 1e-14, the
# likelihood straight from ddm_loglik. Usage (from the repository root):
#   VELKOR_LIB=build/lib Rscript bench/fit-optimum.R [sets] [cores]
args <- commandArgs(TRUE)
sets <- if (length(args) >= 1) as.integer(args[1]) else 40L
cores <- if (length(args) >= 2) as.integer(args[2]) else 2L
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
res <- do.call(rbind, parallel::mclapply(seq_len(sets), one, mc.cores = cores))
print(res)
cat(sprintf("\nlargest shortfall of fit_ddm against the search: %.2g log-likelihood units (%d of %d sets within 0.01)\n",
            max(res$short), sum(res$short <= 0.01), nrow(res)))
