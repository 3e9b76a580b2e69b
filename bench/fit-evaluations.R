# Evaluations of the likelihood by the ml fit of fit_ddm, in total and by
# step (the spread search, the exploring starts, the settling steps), on
# the data sets of bench/fit-sets.R (BENCH_FIT_SETS of them, default 5;
# seven parameters free, 1000 trials), on one thread. An evaluation is a
# call of the objective that computes densities (ddm_loglik_mix); points
# outside the model or the search's box cost nothing and are not counted.
# Prints one row per data set (evaluations by step, seconds, the
# log-likelihood and the verdict) and the medians. With
# BENCH_FIT_DESIGN=covariate, the regression design of fit-sets.R
# instead (drift on a continuous covariate, depends = list(v = ~ x)).
# Usage (from the repository root):
#   VELKOR_LIB=build/lib Rscript bench/fit-evaluations.R
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
options(velkor.threads = 1)
source("bench/fit-sets.R")
ns <- asNamespace("velkor")
count <- new.env()
count$n <- 0
invisible(trace("ddm_loglik_mix", quote(count$n <- count$n + 1), where = ns,
                print = FALSE))
steps <- c(spread = "ddm_fit_spread", explore = "ddm_fit_explore",
           settle_start = "settle_start", settle_run = "settle_run",
           limit_end = "settle_limit_end", runner_up = "settle_runner_up",
           edge = "settle_edge")
by_step <- new.env()
for (s in names(steps)) local({
  name <- steps[[s]]
  step <- s
  f <- get(name, ns)
  unlockBinding(name, ns)
  assign(name, function(...) {
    n0 <- count$n
    on.exit(by_step[[step]] <- by_step[[step]] + count$n - n0)
    f(...)
  }, ns)
  lockBinding(name, ns)
})
covariate <- Sys.getenv("BENCH_FIT_DESIGN") == "covariate"
sets_of <- if (covariate) covariate_data else data
fit_of <- function(d)
  if (covariate) fit_ddm(d, depends = list(v = ~ x)) else fit_ddm(d)
rows <- lapply(seq_along(sets_of), function(k) {
  for (s in names(steps)) by_step[[s]] <- 0
  count$n <- 0
  sec <- seconds(f <- fit_of(sets_of[[k]]))
  data.frame(set = k, evaluations = count$n,
             as.data.frame(as.list(unlist(mget(names(steps), by_step)))),
             seconds = sec, loglik = f$loglik, converged = f$converged)
})
res <- do.call(rbind, rows)
print(res, digits = 6)
cat(sprintf("\nmedian evaluations %g (spread %g, exploring starts %g), median seconds %.3f\n",
            median(res$evaluations), median(res$spread), median(res$explore),
            median(res$seconds)))
