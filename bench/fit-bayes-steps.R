# Time and leapfrog steps of one hierarchical fit of recovery set 1, as
# fit-bayes-recovery.R fits it (participants' v, a and Ter, seed 1, 4
# chains x 1000 iterations by default, as many cores as chains): the
# seven-parameter design on the set's data, or the four-parameter one
# (eta = sz = st = 0 held) on data of the same participants drawn
# without them (the range starts 50 ms earlier). Prints the sampling
# seconds, the leapfrog steps of all chains, the seconds a step and the
# divergences, and a sum of the draws (equal sums: the same draws).
#
#   Rscript bench/fit-bayes-steps.R LIB [seven|four] [chains] [iter]
#
# Run two builds one after the other in one session for a ratio; the
# compiled model is cached in build/bench/stan-cache.
args <- commandArgs(TRUE)
if (length(args) < 1)
  stop("usage: Rscript bench/fit-bayes-steps.R LIB [seven|four] [chains] ",
       "[iter]")
lib <- normalizePath(args[1])
design <- if (length(args) >= 2) args[2] else "seven"
chains <- if (length(args) >= 3) as.integer(args[3]) else 4L
iter <- if (length(args) >= 4) as.integer(args[4]) else 1000L
# The chains' processes find the same build.
Sys.setenv(R_LIBS = paste(c(lib, Sys.getenv("R_LIBS")),
                          collapse = .Platform$path.sep))
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(velkor))
source("bench/fit-bayes-sets.R")
dir.create("build/bench", recursive = TRUE, showWarnings = FALSE)
options(velkor.stan_cache = "build/bench/stan-cache")
s <- bayes_study_set(1, 0.3)
depends <- list(v = ~ 1 + (1 | id), a = ~ 1 + (1 | id), Ter = ~ 1 + (1 | id))
d <- s$data
fixed <- list()
if (design == "four") {
  fixed <- list(eta = 0, sz = 0, st = 0)
  set.seed(77)
  d <- do.call(rbind, lapply(seq_len(nrow(s$truth)), function(j) {
    x <- rddm(250, a = s$truth$a[j], v = s$truth$v[j], z = s$truth$a[j] / 2,
              Ter = s$truth$Ter[j] - 0.05)
    x$id <- j
    x
  }))
}
fit <- suppressWarnings(fit_ddm(d, depends = depends, fixed = fixed,
                                method = "bayes", chains = chains,
                                iter = iter, warmup = iter / 2,
                                cores = chains, seed = 1))
sp <- rstan::get_sampler_params(fit$brmsfit$fit, inc_warmup = TRUE)
steps <- sum(vapply(sp, function(m) sum(m[, "n_leapfrog__"]), 0))
divergent <- sum(vapply(sp, function(m) sum(m[, "divergent__"]), 0))
draws <- as.matrix(fit$brmsfit$fit)
cat(sprintf(paste("%s %s: sampling %.1f s, %d leapfrog steps, %.4f ms a",
                  "step (all chains), %d divergent, sum of draws %.15g\n"),
            args[1], design, fit$sample_seconds, as.integer(steps),
            1e3 * fit$sample_seconds / steps, as.integer(divergent),
            sum(draws[, 1:5])))
