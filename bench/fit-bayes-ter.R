# Two studies of the hierarchical Bayesian fit's non-decision times, on a
# data set of 10 participants x 250 trials drawn as in
# bench/fit-bayes-recovery.R (set 1; population values v 0.25, a 0.12,
# z 0.06, Ter 0.3, eta 0.1, sz 0.036, st 0.1, at s = 0.1), fitted with
# participants' v, a and Ter, 4 chains x 1000 iterations on 4 cores:
#
# 1. A participant with 5 trials drawn at the population values: its Ter
#    interval, and the population Ter's interval with and without it.
# 2. Fast guesses: in every participant, trials replaced (share 1-5%,
#    drawn per participant) by times uniform on 0.05-0.2 s at either
#    response. Fitted with a free contaminant share (contaminant = c(0,
#    0.1)) and without one: how many participants' Ter intervals cover
#    their truth, and the participants' Ter estimates' error.
#
# Usage (from the repository root, after make):
#   VELKOR_LIB=build/lib Rscript bench/fit-bayes-ter.R
# runs the four fits two at a time; prints the tables of bench/README.md.
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
source("bench/fit-bayes-sets.R")
out_dir <- "build/bench"
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
options(velkor.stan_cache = file.path(out_dir, "stan-cache"))

J <- 10L
n <- 250L
set1 <- bayes_study_set(1, J = J, n = n)
base <- set1$data
Ter <- set1$truth$Ter
truth <- data.frame(id = seq_len(J), Ter = Ter)

set.seed(77)
few <- rddm(5, a = 0.12, v = 0.25, z = 0.06, Ter = 0.3, eta = 0.1,
            sz = 0.036, st = 0.1)
few$id <- J + 1L
with_few <- rbind(base, few)

set.seed(78)
guessed <- base
share <- stats::runif(J, 0.01, 0.05)
for (j in seq_len(J)) {
  rows <- which(guessed$id == j)
  k <- sample(rows, round(share[j] * length(rows)))
  guessed$rt[k] <- stats::runif(length(k), 0.05, 0.2)
  guessed$response[k] <- sample(c("upper", "lower"), length(k), TRUE)
}

depends <- list(v = ~ 1 + (1 | id), a = ~ 1 + (1 | id), Ter = ~ 1 + (1 | id))
fit <- function(d, ...)
  suppressWarnings(fit_ddm(d, depends = depends, method = "bayes",
                           chains = 4, iter = 1000, cores = 4, seed = 1, ...))
jobs <- list(base = function() fit(base), few = function() fit(with_few),
             guessed = function() fit(guessed),
             guessed_mix = function() fit(guessed, contaminant = c(0, 0.1)))
# The first compiles the model; the others run two at a time.
fits <- list(base = jobs$base())
fits <- c(fits, parallel::mclapply(jobs[-1], function(f) f(), mc.cores = 2L,
                                   mc.preschedule = FALSE))

f <- function(x, d = 3) formatC(x, format = "f", digits = d)
ter_row <- function(fit, id) {
  r <- function(stat) ranef(fit, stat = stat)
  m <- r("mean"); lo <- r("2.5%"); hi <- r("97.5%")
  k <- match(as.character(id), as.character(m$id))
  c(m$Ter[k], lo$Ter[k], hi$Ter[k])
}
pop_ter <- function(fit) c(coef(fit)[["Ter"]], confint(fit)["Ter", ])

cat("1. A participant with 5 trials at the population values (Ter 0.30):\n\n")
cat("| | Ter, mean [95% interval] |\n|---|---|\n")
x <- ter_row(fits$few, J + 1L)
cat(sprintf("| the 5-trial participant (fastest time %s s) | %s [%s, %s] |\n",
            f(min(few$rt)), f(x[1]), f(x[2]), f(x[3])))
for (nm in c("base", "few")) {
  p <- pop_ter(fits[[nm]])
  cat(sprintf("| population, %s | %s [%s, %s] |\n",
              if (nm == "base") "10 participants" else "with the 11th",
              f(p[1]), f(p[2]), f(p[3])))
}

cat("\n2. Fast guesses (shares ", paste(f(share, 3), collapse = ", "),
    "):\n\n", sep = "")
cat("| fit | participants' Ter intervals covering the truth | RMSE of Ter | contaminant share | divergences |\n|---|---|---|---|---|\n")
for (nm in c("base", "guessed", "guessed_mix")) {
  ft <- fits[[nm]]
  rows <- t(vapply(seq_len(J), function(j) ter_row(ft, j), numeric(3)))
  cover <- sum(rows[, 2] <= truth$Ter & truth$Ter <= rows[, 3])
  rmse <- sqrt(mean((rows[, 1] - truth$Ter)^2))
  sm <- suppressWarnings(summary(ft))
  cat(sprintf("| %s | %d of %d | %s | %s | %d |\n",
              switch(nm, base = "clean data", guessed = "guesses, no share",
                     guessed_mix = "guesses, free share in [0, 0.1]"),
              cover, J, f(rmse, 4),
              if (nm == "guessed_mix")
                sprintf("%s [%s, %s]", f(coef(ft)[["contaminant"]]),
                        f(confint(ft)["contaminant", 1]),
                        f(confint(ft)["contaminant", 2]))
              else "-", sm$divergent))
}
saveRDS(lapply(fits, function(ft) ft[c("cb", "range_t")]),
        file.path(out_dir, "fit-bayes-ter.rds"))
