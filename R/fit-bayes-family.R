# The family of the Bayesian fits and its Stan code: the maps from the
# linear predictors to the natural parameters, brms's custom family and
# the Stan declarations of ddm_lpdf.

# Hierarchical Bayesian fits of the diffusion model: a brms model whose
# family is the diffusion model, its log density velkor's compiled routine
# (inst/include/velkor.h) called from Stan through the C++ function
# ddm_lpdf of inst/stan/ddm_lpdf.hpp. brms builds the linear predictors
# (population and group-level terms) and the Stan program; rstan compiles
# it once per model structure and samples.
#
# Each parameter has a linear predictor, named as the parameter (v's is
# brms's mu), on a scale on which every value keeps every constraint of
# the model (s the diffusion coefficient, [lo, hi] the bounds of the
# contaminant share):
#   v           = s mu
#   a           = s exp(a.)
#   z           = a plogis(z.)                     0 < z < a
#   st          = exp(st.)                         seconds
#   Ter         = st/2 + exp(Ter.)                 seconds, Ter - st/2 > 0
#   eta         = s exp(eta.)
#   sz          = 2 min(z, a - z) plogis(sz.)
#   contaminant = lo + (hi - lo) plogis(contaminant.)
# a, v and eta are in units of s, as in the maximum-likelihood search. Ter's
# predictor is the log of the shortest non-decision time Ter - st/2, in
# seconds: its population and participants' distributions are on the
# time's own scale, whatever the data. That a trial's time lies past its
# non-decision range's start is the likelihood's to hold: a draw that
# places the range past a trial's time gives that trial density 0 (only
# the contaminant's, where the model has a share). sz's map has a kink at z
# = a/2 (the limit switches from z to a - z): the log density is
# continuous there, its gradient in z. jumps.

# The linear predictors of the parameters (brms's distributional
# parameters), in the order of ddm_lpdf's arguments.
bayes_dpars <- c(v = "mu", a = "a", z = "z", Ter = "Ter", eta = "eta",
                 sz = "sz", st = "st", contaminant = "contaminant")

# The scale of each parameter's predictor, as the help and the messages
# about priors name it.
bayes_dpar_scales <- c(
  v = "v/s (dpar \"\" or \"v\")", a = "log(a/s)", z = "logit(z/a)",
  Ter = "log(Ter - st/2), seconds", eta = "log(eta/s)",
  sz = "logit(sz / (2 min(z, a - z)))", st = "log(st), seconds",
  contaminant = "logit of the share within its bounds")

# Columns the fit adds to the data (the response, the offsets).
bayes_columns <- c("ddm_resp", paste0("ddm_off_", bayes_dpars))

# Natural parameters from the linear predictors x (a named list of numeric
# vectors or matrices of one shape, names those of bayes_dpars), s, zero
# (the flags of eta, sz and st held at 0) and cb, the bounds of the
# contaminant share. The map of ddm_lpdf.hpp.
bayes_natural <- function(x, s, zero, cb = c(0, 0)) {
  inv <- function(u) 1 / (1 + exp(-u))
  a <- s * exp(x$a)
  z <- a * inv(x$z)
  st <- if (zero[3L]) 0 * a else exp(x$st)
  list(a = a, v = s * x$mu, z = z, Ter = st / 2 + exp(x$Ter),
       eta = if (zero[1L]) 0 * a else s * exp(x$eta),
       sz = if (zero[2L]) 0 * a else 2 * pmin(z, a - z) * inv(x$sz),
       st = st,
       contaminant = if (cb[2L] == 0) 0 * a
                     else cb[1L] + (cb[2L] - cb[1L]) * inv(x$contaminant))
}

# The natural parameters of trial i (all trials where i is NULL) at every
# draw of prep, brms's object of predictions: a list of vectors over the
# draws (matrices draws x trials).
bayes_prep_natural <- function(prep, i, s, zero, cb) {
  x <- lapply(stats::setNames(bayes_dpars, bayes_dpars), function(d)
    if (is.null(i)) brms::get_dpar(prep, d) else brms::get_dpar(prep, d, i = i))
  if (is.null(i)) {
    S <- prep$ndraws
    N <- length(prep$data$Y)
    x <- lapply(x, function(u) if (is.matrix(u)) u else matrix(u, S, N))
  }
  bayes_natural(x, s, zero, cb)
}

# The custom family of the fit: the eight linear predictors with identity
# links (the maps are ddm_lpdf's), the trials' responses (1 lower, 2
# upper) through vint, and as data of the Stan program s, the zero flags,
# the contaminant share's bounds and density and the threads of velkor's
# routine. R's side: log_lik, the trial's log density at each draw
# (bayes_mix_logdens: dddm's with the contaminant's mixed in); posterior_predict, a time per draw from rddm
# or, with the draw's contaminant share, uniform over range_t at either
# response (with negative_rt = TRUE lower responses' times negated, so
# that the matrix carries the responses too); posterior_epred, the mean
# response time over both responses.
bayes_family <- function(s, zero, cb, range_t) {
  log_lik <- function(i, prep) {
    p <- bayes_prep_natural(prep, i, s, zero, cb)
    n <- length(p$a)
    bayes_mix_logdens(rep(prep$data$Y[i], n), rep(prep$data$vint1[i], n), p,
                      range_t, s)
  }
  posterior_predict <- function(i, prep, ..., negative_rt = FALSE) {
    p <- bayes_prep_natural(prep, i, s, zero, cb)
    n <- length(p$a)
    d <- rddm(n, a = p$a, v = p$v, z = p$z, Ter = p$Ter, eta = p$eta,
              sz = p$sz, st = p$st, s = s)
    y <- bayes_contaminate(d$rt, d$response == "upper", p$contaminant,
                           range_t)
    if (isTRUE(negative_rt)) ifelse(y$x, y$rt, -y$rt) else y$rt
  }
  posterior_epred <- function(prep) {
    p <- bayes_prep_natural(prep, NULL, s, zero, cb)
    m <- ddm_mean_rt(p$a, p$v, p$z, p$Ter, p$eta, p$sz, s)
    (1 - p$contaminant) * m + p$contaminant * mean(range_t)
  }
  brms::custom_family(
    "ddm", dpars = unname(bayes_dpars), links = "identity", type = "real",
    loop = FALSE,
    vars = c("vint1", "ddm_s", "ddm_zero", "ddm_cb", "ddm_c0", "ddm_threads"),
    log_lik = log_lik, posterior_predict = posterior_predict,
    posterior_epred = posterior_epred)
}

# The Stan declarations: ddm_lpdf (defined in C++) and the data it takes
# besides the trials'.
bayes_stanvars <- function(s, zero, cb, range_t, threads) {
  brms::stanvar(scode = paste(
    "real ddm_lpdf(vector y, vector mu, vector a, vector z, vector Ter,",
    "vector eta, vector sz, vector st, vector contaminant, int[] resp,",
    "real s, int[] zero, real[] cb, real c0, int threads);"),
    block = "functions") +
    brms::stanvar(x = s, name = "ddm_s", scode = "real<lower=0> ddm_s;",
                  block = "data") +
    brms::stanvar(x = as.integer(zero), name = "ddm_zero",
                  scode = "int ddm_zero[3];", block = "data") +
    brms::stanvar(x = as.numeric(cb), name = "ddm_cb",
                  scode = "real ddm_cb[2];", block = "data") +
    brms::stanvar(x = 0.5 / diff(range_t), name = "ddm_c0",
                  scode = "real<lower=0> ddm_c0;", block = "data") +
    brms::stanvar(x = as.integer(threads), name = "ddm_threads",
                  scode = "int ddm_threads;", block = "data")
}
