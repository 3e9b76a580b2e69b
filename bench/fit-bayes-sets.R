# The data sets of the hierarchical fits' studies (fit-bayes-recovery.R,
# fit-bayes-calibration.R, fit-bayes-ter.R, bench-gradient.R): set k, J
# participants x n trials from the exact sampler, the truth drawn on the
# fit's own scales at s = 0.1: a_j = 0.12 exp(N(0, 0.15^2)), v_j = 0.25 +
# 0.1 N(0, 0.5^2), Ter_j = st/2 + 0.25 exp(N(0, 0.12^2)), z_j = a_j / 2,
# sz_j = share a_j, eta = 0.1, st = 0.1. share is sz's share of its limit,
# or "prior" to draw it from the fit's default prior on it,
# plogis(N(0, 1.5^2)), after the other draws (so that they stay those of
# the set). Returns the data (with id), the participants' truth and the
# share.
bayes_study_set <- function(k, share = 0.3, J = 10L, n = 250L) {
  set.seed(5000 + k)
  a <- 0.12 * exp(stats::rnorm(J, 0, 0.15))
  v <- 0.25 + 0.1 * stats::rnorm(J, 0, 0.5)
  Ter <- 0.05 + 0.25 * exp(stats::rnorm(J, 0, 0.12))
  if (identical(share, "prior")) share <- stats::plogis(stats::rnorm(1, 0, 1.5))
  d <- do.call(rbind, lapply(seq_len(J), function(j) {
    x <- rddm(n, a = a[j], v = v[j], z = a[j] / 2, Ter = Ter[j], eta = 0.1,
              sz = share * a[j], st = 0.1)
    x$id <- j
    x
  }))
  list(data = d, truth = data.frame(id = seq_len(J), a = a, v = v, Ter = Ter),
       share = share)
}
