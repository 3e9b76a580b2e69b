# The calibration of the participants' Ter intervals of the hierarchical
# Bayesian fit, on one data set of bench/fit-bayes-recovery.R (set k, the
# same truth and fit): per participant the truth, the posterior mean and
# sd of Ter and of its shortest non-decision time Ter - st/2, the
# correlation of the latter with st, the gaps between the fastest time
# and the truth's and posterior's Ter - st/2, and z, the error over the
# posterior sd; then the root mean square of z (1 where the intervals are
# calibrated).
#
# A second argument varies the set: "nosz" draws the data without sz and
# holds sz at 0 in the fit; "szfit0" draws them without sz and leaves sz
# free; "szknown" keeps sz in the data and gives the fit a prior that
# pins sz's share of its limit at the truth, 0.3.
#
# Usage (from the repository root, after make):
#   VELKOR_LIB=build/lib Rscript bench/fit-bayes-calibration.R k [variant]
args <- commandArgs(TRUE)
k <- as.integer(args[1])
variant <- if (length(args) >= 2) args[2] else "sz"
szshare <- if (variant %in% c("sz", "szknown")) 0.3 else 0
fixed <- if (variant == "nosz") list(sz = 0) else list()
prior <- if (variant == "szknown")
  brms::set_prior(sprintf("normal(%.4f, 0.02)", stats::qlogis(0.3)),
                  class = "Intercept", dpar = "sz")
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
suppressMessages(library(velkor))
options(velkor.stan_cache = "build/bench/stan-cache")
source("bench/fit-bayes-sets.R")
J <- 10L
set <- bayes_study_set(k, szshare, J)
d <- set$data
Ter <- set$truth$Ter
f <- suppressWarnings(fit_ddm(d, depends = list(v = ~ 1 + (1 | id), a = ~ 1 + (1 | id), Ter = ~ 1 + (1 | id)),
  fixed = fixed, prior = prior, method = "bayes", chains = 4, iter = 1000, warmup = 500, cores = 4, seed = k))
M <- as.matrix(f$brmsfit)
st <- exp(M[, "b_st_Intercept"])
L <- sapply(1:J, function(j) exp(M[, "b_Ter_Intercept"] + M[, sprintf("r_id__Ter[%d,Intercept]", j)]))
Td <- L + st / 2
tmin <- tapply(d$rt, d$id, min)
out <- data.frame(id = 1:J, truth = Ter, mean = colMeans(Td), sd = apply(Td, 2, sd),
  sdL = apply(L, 2, sd), sd_st2 = sd(st / 2), cor_L_st = sapply(1:J, function(j) cor(L[, j], st)),
  gap_truth = tmin - (Ter - 0.05), gap_post = tmin - colMeans(L))
out$z <- (out$mean - out$truth) / out$sd
print(out, digits = 3)
cat("set", k, variant, "rms z", sqrt(mean(out$z^2)), " sd(Ter) pop", mean(M[, "sd_id__Ter_Intercept"]), " st", mean(st), " sz", if (variant != "nosz") coef(f)[["sz"]], "\n")
