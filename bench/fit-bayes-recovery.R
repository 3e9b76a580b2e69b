# Recovery and speed of the hierarchical Bayesian fit, fit_ddm(method =
# "bayes"): data sets of 10 participants x 250 trials from the exact
# sampler, with participants' own a, v and Ter and population values of
# the rest; fitted with random intercepts on v, a and Ter, 4 chains x 1000
# iterations (500 warmup) on 4 cores, and per participant by "ml"
# (fit_ddm(by = "id"), every parameter free). Per data set: the time
# (compile included for the first), the largest Rhat, the smallest bulk
# and tail ESS, divergences, whether each population-level 95% interval
# covers the truth, each participant's interval of v, a and Ter, and the
# participants' errors of both methods (the shrinkage).
#
# The truth, at s = 0.1, is drawn on the fit's own scales so that the
# population values are those the fit reports: a_j = 0.12 exp(N(0, 0.15^2)),
# v_j = 0.25 + 0.1 N(0, 0.5^2), Ter_j = st/2 + 0.25 exp(N(0, 0.12^2)) (the
# shortest non-decision time is log-normal), z_j = a_j / 2 (the start's
# share of a is a population value), sz_j = 0.3 a_j (its share of its
# limit is), eta = 0.1, st = 0.1. The population-level a is 0.12, z 0.06,
# sz 0.036, Ter 0.3.
#
# With the fifth argument "szdraw", sz's share of its limit is drawn per
# data set from the fit's default prior on it, plogis(N(0, 1.5^2)), instead
# of 0.3 (the other draws of a set stay the same): coverage then averages
# over the values of sz that the data leave uncertain, as a Bayesian
# interval's does.
#
# Usage (from the repository root, after make):
#   VELKOR_LIB=build/lib Rscript bench/fit-bayes-recovery.R [sets] [parallel] [tag] [first] [szdraw]
# runs `parallel` data sets at a time (4 cores each), sets first, first + 1,
# ...; writes
# build/bench/fit-bayes-recovery[-tag].csv and prints the tables of
# bench/README.md.
args <- commandArgs(TRUE)
sets <- if (length(args) >= 1) as.integer(args[1]) else 20L
par_sets <- if (length(args) >= 2) as.integer(args[2]) else 1L
# A tag names the output (fit-bayes-recovery-<tag>.csv), for runs of two
# builds side by side (the baseline's under VELKOR_LIB of its own).
tag <- if (length(args) >= 3) args[3] else ""
first <- if (length(args) >= 4) as.integer(args[4]) else 1L
sz_drawn <- length(args) >= 5 && args[5] == "szdraw"
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
source("bench/fit-bayes-sets.R")
out_dir <- "build/bench"
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
cache <- file.path(out_dir, "stan-cache")
options(velkor.stan_cache = cache)

pop <- c(v = 0.25, a = 0.12, z = 0.06, Ter = 0.3, eta = 0.1, sz = 0.036,
         st = 0.1)
J <- 10L
n <- 250L

simulate_set <- function(k) {
  s <- bayes_study_set(k, if (sz_drawn) "prior" else 0.3, J, n)
  s$sz <- s$share * pop[["a"]]
  s
}

depends <- list(v = ~ 1 + (1 | id), a = ~ 1 + (1 | id),
                Ter = ~ 1 + (1 | id))

one <- function(k) {
  s <- simulate_set(k)
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(fit_ddm(s$data, depends = depends,
                                  method = "bayes", chains = 4, iter = 1000,
                                  warmup = 500, cores = 4, seed = k))
  sec <- proc.time()[["elapsed"]] - t0
  sm <- suppressWarnings(summary(fit))
  tab <- rbind(sm$coefficients[c("Rhat", "Bulk_ESS", "Tail_ESS")],
               sm$group[c("Rhat", "Bulk_ESS", "Tail_ESS")])
  # Every sampled quantity (participants' effects, lp__), where the build
  # reports them.
  all <- if (!is.null(sm$convergence)) sm$convergence else tab
  ci <- confint(fit)
  truth <- replace(pop, "sz", s$sz)
  cover <- vapply(names(pop), function(p)
    ci[p, 1] <= truth[[p]] && truth[[p]] <= ci[p, 2], NA)
  ids <- as.character(s$truth$id)
  by_id <- function(x) x[match(ids, as.character(x$id)), ]
  lo <- by_id(ranef(fit, stat = "2.5%"))
  hi <- by_id(ranef(fit, stat = "97.5%"))
  me <- by_id(ranef(fit))
  ml <- suppressWarnings(fit_ddm(s$data, by = "id"))
  mlc <- by_id(coef(ml))
  pcover <- vapply(c("v", "a", "Ter"), function(p)
    mean(lo[[p]] <= s$truth[[p]] & s$truth[[p]] <= hi[[p]]), 0)
  rmse <- function(e, p) sqrt(mean((e - s$truth[[p]])^2))
  c(set = k, sz = s$sz, seconds = sec, compile = fit$compile_seconds,
    sample = fit$sample_seconds, rhat = max(tab$Rhat),
    ess_bulk = min(tab$Bulk_ESS), ess_tail = min(tab$Tail_ESS),
    rhat_all = max(all$Rhat), ess_all = min(all$Bulk_ESS, all$Tail_ESS),
    divergent = sm$divergent,
    stats::setNames(as.numeric(cover), paste0("cover_", names(pop))),
    stats::setNames(pcover, paste0("pcover_", names(pcover))),
    stats::setNames(vapply(c("v", "a", "Ter"), function(p)
      rmse(me[[p]], p), 0), paste0("rmse_bayes_", c("v", "a", "Ter"))),
    stats::setNames(vapply(c("v", "a", "Ter"), function(p)
      rmse(mlc[[p]], p), 0), paste0("rmse_ml_", c("v", "a", "Ter"))),
    ml_converged = mean(mlc$converged))
}

# The first set alone compiles the model (and times the compile); the
# others reuse it from the cache directory.
rows <- list(one(first))
if (sets > 1L)
  rows <- c(rows, parallel::mclapply(first + seq_len(sets - 1L), function(k)
    tryCatch(one(k), error = function(e) {
      message("set ", k, ": ", conditionMessage(e))
      NULL
    }), mc.cores = par_sets, mc.preschedule = FALSE))
res <- as.data.frame(do.call(rbind, rows))
utils::write.csv(res, file.path(out_dir, sprintf("fit-bayes-recovery%s.csv",
                                                if (nzchar(tag)) paste0("-", tag) else "")),
                 row.names = FALSE)

f <- function(x, d = 2) formatC(x, format = "f", digits = d)
cat(sprintf("data sets: %d\n", nrow(res)))
cat(sprintf("time per fit (4 chains on 4 cores): median %s s, range %s-%s s; compile %s s (first set)\n",
            f(stats::median(res$seconds), 0), f(min(res$seconds), 0),
            f(max(res$seconds), 0), f(res$compile[1], 0)))
cat(sprintf("largest Rhat: %s; sets with Rhat > 1.01: %d; smallest bulk/tail ESS: %s/%s; sets with divergences: %d (total %d)\n",
            f(max(res$rhat), 3), sum(res$rhat > 1.01),
            f(min(res$ess_bulk), 0), f(min(res$ess_tail), 0),
            sum(res$divergent > 0), sum(res$divergent)))
cat(sprintf("over every sampled quantity: largest Rhat %s (sets above 1.01: %d), smallest ESS %s\n",
            f(max(res$rhat_all), 3), sum(res$rhat_all > 1.01),
            f(min(res$ess_all), 0)))
cat("\n| parameter | truth | coverage of the 95% interval |\n|---|---|---|\n")
for (p in names(pop))
  cat(sprintf("| %s (population) | %s | %s |\n", p,
              if (p == "sz" && sz_drawn) "drawn" else format(pop[[p]]),
              f(mean(res[[paste0("cover_", p)]]), 2)))
for (p in c("v", "a", "Ter"))
  cat(sprintf("| %s (participants) | drawn | %s |\n", p,
              f(mean(res[[paste0("pcover_", p)]]), 3)))
cat("\n| parameter | RMSE of participants' estimates, bayes | ml per participant |\n|---|---|---|\n")
for (p in c("v", "a", "Ter"))
  cat(sprintf("| %s | %s | %s |\n", p,
              f(mean(res[[paste0("rmse_bayes_", p)]]), 4),
              f(mean(res[[paste0("rmse_ml_", p)]]), 4)))
cat(sprintf("\nml fits converged: %s of the participants\n",
            f(mean(res$ml_converged), 3)))
