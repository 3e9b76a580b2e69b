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
# Each parameter has a linear predictor on an unconstrained scale, mapped
# so that every value keeps every constraint (per trial; tmin is the
# fastest time of the trials that share the trial's levels of the
# grouping variables of Ter's group terms, its participant's where Ter
# has (1 | id), s the diffusion coefficient):
#   v   = s mu                        (brms's mu)
#   a   = s exp(la)
#   z   = a plogis(lz)                0 < z < a
#   st  = exp(lst)                    seconds
#   Ter = tmin plogis(lter) + st/2    Ter - st/2 in (0, tmin)
#   eta = s exp(leta)
#   sz  = 2 min(z, a - z) plogis(lsz)
# a, v and eta are in units of s, as in the maximum-likelihood search. The
# non-decision range [Ter - st/2, Ter + st/2] is placed by its lower end,
# which the fastest time bounds; its width then needs no bound of its own.
# sz's map has a kink at z = a/2 (the limit switches from z to a - z): the
# log density is continuous there, its gradient in lz jumps.

# The linear predictors of the parameters, in the order of the family's
# distributional parameters and of ddm_lpdf's arguments.
bayes_dpars <- c(v = "mu", a = "la", z = "lz", Ter = "lter", eta = "leta",
                 sz = "lsz", st = "lst")

# Columns the fit adds to the data (response, fastest time, offsets).
bayes_columns <- c("ddm_rt", "ddm_resp", "ddm_tmin",
                   paste0("ddm_off_", bayes_dpars))

# Natural parameters from the linear predictors x (a named list of numeric
# vectors or matrices of one shape, names those of bayes_dpars), the
# fastest times tmin (recycled along x), s and zero, the flags of eta, sz
# and st held at 0. The map of ddm_lpdf.hpp.
bayes_natural <- function(x, tmin, s, zero) {
  inv <- function(u) 1 / (1 + exp(-u))
  a <- s * exp(x$la)
  z <- a * inv(x$lz)
  st <- if (zero[3L]) 0 * a else exp(x$lst)
  list(a = a, v = s * x$mu, z = z,
       Ter = tmin * inv(x$lter) + st / 2,
       eta = if (zero[1L]) 0 * a else s * exp(x$leta),
       sz = if (zero[2L]) 0 * a else 2 * pmin(z, a - z) * inv(x$lsz),
       st = st)
}

# The natural parameters of trial i (all trials where i is NULL) at every
# draw of prep, brms's object of predictions: a list of vectors over the
# draws (matrices draws x trials).
bayes_prep_natural <- function(prep, i, s, zero) {
  x <- lapply(stats::setNames(bayes_dpars, bayes_dpars), function(d)
    if (is.null(i)) brms::get_dpar(prep, d) else brms::get_dpar(prep, d, i = i))
  tmin <- prep$data$vreal1
  if (is.null(i)) {
    S <- prep$ndraws
    x <- lapply(x, function(u) if (is.matrix(u)) u
                else matrix(u, S, length(tmin)))
    tmin <- matrix(tmin, nrow(x$mu), ncol(x$mu), byrow = TRUE)
  } else tmin <- tmin[i]
  bayes_natural(x, tmin, s, zero)
}

# The custom family of the fit: the seven linear predictors with identity
# links (the maps are ddm_lpdf's), the trials' responses (1 lower, 2
# upper) and fastest times through vint and vreal, s, the zero flags and
# the threads of velkor's routine as data of the Stan program. R's side:
# log_lik, the trial's log density at each draw (dddm); posterior_predict,
# a time per draw from rddm (with negative_rt = TRUE, lower responses'
# times negated, so that the matrix carries the responses too);
# posterior_epred, the mean response time over both responses.
bayes_family <- function(s, zero) {
  log_lik <- function(i, prep) {
    p <- bayes_prep_natural(prep, i, s, zero)
    dddm(prep$data$Y[i], prep$data$vint1[i], a = p$a, v = p$v, z = p$z,
         Ter = p$Ter, eta = p$eta, sz = p$sz, st = p$st, s = s, log = TRUE)
  }
  posterior_predict <- function(i, prep, ..., negative_rt = FALSE) {
    p <- bayes_prep_natural(prep, i, s, zero)
    n <- length(p$a)
    d <- rddm(n, a = p$a, v = p$v, z = p$z, Ter = p$Ter, eta = p$eta,
              sz = p$sz, st = p$st, s = s)
    if (isTRUE(negative_rt)) ifelse(d$response == "upper", d$rt, -d$rt)
    else d$rt
  }
  posterior_epred <- function(prep) {
    p <- bayes_prep_natural(prep, NULL, s, zero)
    ddm_mean_rt(p$a, p$v, p$z, p$Ter, p$eta, p$sz, s)
  }
  brms::custom_family(
    "ddm", dpars = unname(bayes_dpars), links = "identity", type = "real",
    loop = FALSE,
    vars = c("vint1", "vreal1", "ddm_s", "ddm_zero", "ddm_threads"),
    log_lik = log_lik, posterior_predict = posterior_predict,
    posterior_epred = posterior_epred)
}

# The Stan declarations: ddm_lpdf (defined in C++) and the data it takes
# besides the trials'.
bayes_stanvars <- function(s, zero, threads) {
  brms::stanvar(scode = paste(
    "real ddm_lpdf(vector y, vector mu, vector la, vector lz, vector lter,",
    "vector leta, vector lsz, vector lst, int[] resp, real[] tmin, real s,",
    "int[] zero, int threads);"), block = "functions") +
    brms::stanvar(x = s, name = "ddm_s", scode = "real<lower=0> ddm_s;",
                  block = "data") +
    brms::stanvar(x = as.integer(zero), name = "ddm_zero",
                  scode = "int ddm_zero[3];", block = "data") +
    brms::stanvar(x = as.integer(threads), name = "ddm_threads",
                  scode = "int ddm_threads;", block = "data")
}
