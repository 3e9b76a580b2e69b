\name{ddm_bayes}
\alias{ddm_bayes}
\alias{print.ddm_bayes}
\alias{summary.ddm_bayes}
\alias{print.summary.ddm_bayes}
\alias{coef.ddm_bayes}
\alias{vcov.ddm_bayes}
\alias{confint.ddm_bayes}
\alias{nobs.ddm_bayes}
\alias{plot.ddm_bayes}
\alias{predict.ddm_bayes}
\alias{fitted.ddm_bayes}
\alias{simulate.ddm_bayes}
\alias{logLik.ddm_bayes}
\alias{ranef}
\alias{ranef.ddm_bayes}
\alias{ranef.default}
\title{Hierarchical Bayesian Fits of the Diffusion Model}
\description{
  \code{fit_ddm(data, depends, fixed, s, method = "bayes", ...)} estimates
  all seven parameters of the diffusion model with participants' (or any
  group's) parameters drawn from a population, by brms and Stan: brms
  builds the linear predictors and the Stan program, whose log density is
  velkor's compiled density and gradient (one call per evaluation for all
  trials), and Stan's sampler (NUTS) draws from the posterior. The result
  holds the \code{brmsfit} itself, so that brms's and bayesplot's tools
  (\code{loo}, \code{pp_check}, \code{hypothesis}, \code{mcmc_plot}) apply.
}
\usage{
## fit_ddm(data, depends = list(), fixed = list(), s = 0.1,
##         method = "bayes", rt = "rt", response = "response",
##         upper = NULL, contaminant = 0, prior = NULL, init = NULL, chains = 4L,
##         iter = 2000L, warmup = NULL, cores = getOption("mc.cores", 1L),
##         threads = 1L, seed = NA, control = list(),
##         refresh = 0L, cache = tools::R_user_dir("velkor", "cache"))
\method{print}{ddm_bayes}(x, ...)
\method{summary}{ddm_bayes}(object, level = 0.95, ...)
\method{print}{summary.ddm_bayes}(x, digits = max(3L, getOption("digits") - 3L),
      ...)
\method{coef}{ddm_bayes}(object, ...)
\method{vcov}{ddm_bayes}(object, ...)
\method{confint}{ddm_bayes}(object, parm, level = 0.95, ...)
\method{nobs}{ddm_bayes}(object, ...)
ranef(object, ...)
\method{ranef}{ddm_bayes}(object, group = NULL, stat = "mean", ...)
\method{ranef}{default}(object, ...)
\method{predict}{ddm_bayes}(object, newdata = NULL,
        probs = c(0.1, 0.3, 0.5, 0.7, 0.9), level = 0.95, ndraws = NULL,
        ...)
\method{fitted}{ddm_bayes}(object, ...)
\method{simulate}{ddm_bayes}(object, nsim = 1, seed = NULL, ...)
\method{logLik}{ddm_bayes}(object, ...)
\method{plot}{ddm_bayes}(x, group = NULL, ndraws = 100L, level = 0.95, ...)
}
\arguments{
  \item{x, object}{a fit of \code{fit_ddm(method = "bayes")}.}
  \item{level}{the level of the central posterior intervals.}
  \item{digits}{digits to print.}
  \item{parm}{coefficients (names or positions).}
  \item{group}{for \code{ranef}, the grouping variable whose levels it
    reports (by default the first of the fit's); for \code{plot},
    \code{NULL} (all trials in one panel) or levels of the fit's grouping
    variable (the first of its formulas' group terms, in the order v, a,
    z, Ter, eta, sz, st), one panel for each.}
  \item{stat}{\code{"mean"}, \code{"sd"} or a quantile such as
    \code{"2.5\%"} of each participant's posterior.}
  \item{ndraws}{the number of posterior draws: for \code{plot}, drawn at
    random (all of them where there are fewer); for \code{predict},
    spread evenly over the draws of all chains, by default all draws up
    to 500.}
  \item{newdata}{a data frame with the columns of the formulas (and of
    the grouping variables, whose levels must be the fit's); \code{NULL}
    for the cells of the fit's data.}
  \item{probs}{probabilities in (0, 1) of the quantiles of each
    response's times.}
  \item{nsim}{the number of data sets.}
  \item{seed}{\code{NULL}, or a seed for \code{set.seed} (the session's
    stream of random numbers is left as it was), as in
    \code{\link[stats]{simulate}}.}
  \item{\dots}{for \code{plot}, graphical parameters; otherwise not used.}
}
\details{
  \strong{The model.} \code{depends} gives each parameter a one-sided
  formula in brms's syntax, group terms included: \code{depends = list(v
  = ~ strength + (1 | id), a = ~ 1 + (1 | id), Ter = ~ 1 + (1 | id))};
  \code{(1 | p | id)} in several formulas correlates those effects. A
  column name stands for one value per level (as with \code{"ml"}). A
  parameter without an entry is one population value; \code{fixed} holds
  a, v or eta at a value, a width at 0 (st also at a positive value), z
  at \code{"a/2"} (or at a value, with a held too), Ter at a value above
  st/2 with st held too; a positive sz cannot be held. There are no
  deadlines or links here.

  \strong{Contaminants.} \code{contaminant} mixes in a share of trials
  whose time is uniform over the observed range of times, at either
  response with probability 1/2, as for \code{"ml"}: a single share holds
  it fixed, two bounds \code{c(lower, upper)} make it a parameter within
  them, one population value by default; \code{depends = list(contaminant
  = ~ 1 + (1 | id))} gives each participant its own. Each trial's density
  is then \eqn{(1 - w) f + w c_0}{(1 - w) f + w c0}, in the fit, in the
  pointwise log-likelihood (\code{logLik}, \code{brms::log_lik}, so
  \code{loo}) and in the predictions (\code{posterior_predict},
  \code{pp_check}). A fast guess at 0.08 s without a contaminant share
  forces its participant's non-decision range to start before it.

  \strong{One response only.} As for every method, the data as a whole
  must hold both responses. A participant (or any level of a grouping
  variable) with one response only is fitted: its parameters are drawn
  from the population's distribution, which the other participants
  estimate, so that its trials inform its a, v and Ter through the
  population (they alone cannot: with one response, a drift towards it
  and a wide boundary explain them as well as a weak drift and a narrow
  one). Without group terms every trial shares the population values.

  \strong{The scales.} Each parameter's linear predictor, named in brms's
  fit as the parameter (\code{b_a_Intercept}, \code{sd_id__Ter_Intercept},
  \code{r_id__a[3,Intercept]}; v's is brms's \code{mu}:
  \code{b_Intercept}, \code{r_id[3,Intercept]}), lies on a scale on
  which every value keeps every constraint of the parameters (s the
  diffusion coefficient, [lo, hi] the contaminant share's bounds):
  \tabular{ll}{
    v \tab \eqn{s \mu}{s mu} \cr
    a \tab \eqn{s \exp(\lambda_a)}{s exp(a.)} \cr
    z \tab \eqn{a\,\mathrm{logit}^{-1}(\lambda_z)}{a plogis(z.)} \cr
    st \tab \eqn{\exp(\lambda_{st})}{exp(st.)} (seconds) \cr
    Ter \tab \eqn{st/2 + \exp(\lambda_{Ter})}{st/2 + exp(Ter.)} (seconds) \cr
    eta \tab \eqn{s \exp(\lambda_\eta)}{s exp(eta.)} \cr
    sz \tab \eqn{2 \min(z, a - z)\,\mathrm{logit}^{-1}(\lambda_{sz})}{2 min(z, a - z) plogis(sz.)} \cr
    contaminant \tab \eqn{lo + (hi - lo)\,\mathrm{logit}^{-1}(\lambda_c)}{lo + (hi - lo) plogis(contaminant.)}
  }
  Ter's predictor is the log of the shortest non-decision time Ter -
  st/2, in seconds: its population and participants' distributions are
  on the times' own scale, whatever the data. That each trial's time lies
  past its non-decision range's start is the likelihood's to hold: a
  draw that places a participant's range past one of its times gives that
  trial density 0 (the contaminant's alone, where there is a share), and
  the sampler does not go there; the starting values place every range
  before the fastest time.

  \strong{Priors} (weakly informative, on those scales, in units of s =
  0.1 for the natural scale's reading): intercepts normal(0, 2) on
  \eqn{\mu}{mu} (v within about \eqn{\pm}{+-}0.4), normal(0.25, 0.5) on
  a's (a around 0.13, 0.05 to 0.35), normal(0, 0.5) on z's (z around
  a/2), normal(-1.4, 0.6) on Ter's (Ter - st/2 around 0.25 s, 0.08 to 0.8
  s), normal(-0.5, 1) on eta's (eta around 0.06), normal(0, 1.5) on sz's
  (sz around half its limit), normal(-2.3, 1) on st's (st around 0.1 s),
  normal(-1, 1.5) on a free contaminant share's (a quarter of the way
  into its bounds); a formula without an intercept gives each level the
  intercept's prior; slopes keep brms's flat prior; group-level standard
  deviations half-normal(0, 1) on \eqn{\mu}{mu} and half-normal(0, 0.5)
  on the others; correlations lkj(2). \code{prior} (a
  \code{brms::set_prior} object) replaces the default of the same class,
  parameter, coefficient and group; it names parameters by velkor's names
  (\code{dpar = "a"}, \code{"Ter"}, \code{"contaminant"}; \code{"v"} or
  \code{""} for v), its distributions on the scales above:
  \code{set_prior("normal(log(0.25), 0.3)", class = "Intercept", dpar =
  "Ter")}. A prior on a name, class, coefficient or group the model does
  not have stops with the list of the parameters and their scales.

  \strong{Sampling.} \code{chains}, \code{iter}, \code{warmup} (half of
  \code{iter} by default), \code{cores} (chains in parallel),
  \code{seed}, \code{control} and \code{refresh} go to
  \code{rstan::sampling}, \code{control}'s entries beside the defaults
  \code{adapt_delta = 0.9} (Stan's is 0.8) and \code{adapt_init_buffer = 25}
  (Stan's is 75: the first phase of warmup runs on the unit metric, on
  which the narrow posterior of the participants' log a asks for
  trajectories of hundreds of steps, two thirds of a fit's time at 75);
  raise \code{adapt_delta} where \code{summary} reports divergent
  transitions. \code{init} goes to \code{rstan::sampling} too, by default the intercepts at
  the centres of their priors, spread a little per chain, the
  participants' standardised effects at 0 and their standard deviations
  at 0.2, the rest drawn within 0.5 of 0. \code{threads} computes each evaluation's densities on
  that many threads (worth it for long data sets with few chains).

  \strong{Compiled models} are cached: a fit compiles the Stan program of
  its model structure once (about a minute) and keeps it for the session
  and in \code{cache} (the user's cache directory of velkor, or the
  option \code{velkor.stan_cache}; \code{NULL} for the session only),
  keyed by the program, velkor's C++ code and the versions of rstan and
  StanHeaders; a second fit of the same structure to other data does not
  recompile.

  \strong{Results.} \code{coef} gives the population-level posterior
  means, named as the maximum-likelihood fit names them: a parameter
  whose formula is \code{~ 1} (group terms aside) as itself (\code{v},
  \code{a}, ...), computed per draw at the population-level intercepts of
  every parameter; one value per level for a column name (or \code{~ 0 +
  f}) on v, a, eta, st, Ter and the contaminant share
  (\code{v.easy}); other formulas' coefficients as
  \code{<parameter>.<column>} on their predictor's scale (v's in units of
  s; a's and eta's on the log scale, the constant's coefficient including
  log(s); st's and Ter's on the log scale of seconds; z's, sz's and the
  share's on their logit scales, which \code{summary} names). z, sz and
  Ter are values only where the parameters their maps take (a; a and z;
  st) are too. \code{confint} gives central posterior intervals,
  \code{vcov} the posterior covariance. \code{summary} shows the
  posterior means, sds and intervals with Rhat, bulk and tail effective
  sample sizes, the group-level standard deviations and correlations,
  the divergent transitions and the draws at the maximum tree depth. Its
  verdict on convergence looks at every quantity the sampler stored: the
  population-level coefficients, the group-level standard deviations and
  correlations, every participant's effect and lp__ (those constant over
  the draws left out); it warns, naming the worst quantity, when any Rhat
  exceeds 1.01, an effective sample size is below 400 or a transition
  diverged. \code{ranef} gives per level of a grouping variable the
  coefficients as \code{coef} reports them with the level's effects
  added (means, sds or quantiles of the draws); its generic is also
  nlme's (which brms attaches), and velkor's passes other objects on to
  nlme's, so that \code{ranef} of a \code{brmsfit} works whichever was
  attached last. \code{plot} draws the quantile-probability plot of the
  data with the medians and central intervals of the same statistics
  over \code{ndraws} data sets predicted from the posterior.

  \strong{Predictions} are made at each posterior draw from the
  parameters of each trial at that draw (its participant's effects
  included). \code{predict} gives, per cell and response, the posterior
  mean and the central \code{level} interval of P(response) and of each
  \code{probs} quantile of that response's times (the time t at which
  P(T <= t, response) = q P(response)). The cells are the combinations
  of the grouping variables and of the conditions (the columns of
  column-name entries, and the factor, character or logical variables of
  the formulas) that occur in the data; where a formula has a numeric
  variable (a covariate), or with \code{newdata}, the predictions are
  per row of the fit's data or of \code{newdata}. \code{fitted} is
  \code{predict} at the fit's own data. \code{simulate} makes
  \code{nsim} data sets, each at a posterior draw chosen at random
  (without replacement while \code{nsim} is at most the number of
  draws), every trial by \code{\link{rddm}} at its parameters of that
  draw. \code{logLik} gives the log density of every trial at every
  draw, the input of \code{loo::loo}:
  \code{loo::loo(ll, r_eff = loo::relative_eff(exp(ll), attr(ll,
  "chain_id")))} for \code{ll <- logLik(fit)} gives
  \code{brms::loo(fit$brmsfit)}'s estimates. \code{plot} draws the
  quantile-probability plot of the data (all trials, or those of each
  level of \code{group} in a panel of its own) with the medians and
  central \code{level} intervals of the same statistics over
  \code{ndraws} data sets simulated from the posterior (of the same
  trials). Each of these takes the trials as a mixture with a share of
  contaminants, whose times are uniform on the range of the observed
  times and whose responses are either one with probability 0.5.

  The family's \code{log_lik} (\code{\link{dddm}}), \code{posterior_predict}
  (\code{\link{rddm}}; \code{negative_rt = TRUE} gives the lower
  responses' times negated) and \code{posterior_epred} (the mean response
  time, exact over the start and by quadrature over the drift) make
  \code{brms::loo}, \code{brms::pp_check} and the other tools of the
  \code{brmsfit} work.

  brms and rstan are suggested, not required: without them
  \code{method = "bayes"} stops with a message saying what to install.
}
\value{
  An object of class \code{"ddm_bayes"}: a list with \code{brmsfit}, the
  fit; \code{s}; \code{depends}; \code{groups}, the grouping variables
  of the group terms; \code{cb}, the contaminant share's bounds (both 0
  without one) and \code{range_t}, the times' range; \code{data}, the
  data; \code{columns}, the names of the time and response columns, and
  \code{upper}, the upper response's label; \code{rt} and \code{x}, the
  times and whether each response is the upper; \code{formula} and
  \code{prior}, brms's; \code{compile_seconds} (0 where the model was
  reused), \code{cached} (\code{"compiled"}, \code{"session"} or
  \code{"file"}), \code{sample_seconds}; \code{chains}, \code{iter},
  \code{warmup} and \code{nobs}.

  \code{predict} and \code{fitted}: a data frame, two rows (the upper
  response, then the lower) per cell or per row: \code{cell} (the
  cell's name, \code{"all"} without grouping variables and conditions)
  and the cell's variables, or the columns of the rows' data (less those
  of the names below); \code{response}; \code{p} and \code{q0.1},
  \code{q0.3}, ... (one per \code{probs}), the posterior means; then
  the interval of each, \code{p.lwr}, \code{p.upr}, \code{q0.1.lwr},
  \code{q0.1.upr}, ....

  \code{simulate}: the fit's data, \code{nsim} times, with its time and
  response columns replaced (the responses coded as the data's: the same
  labels and type, a factor with the same levels) and the columns
  \code{sim} (1 to \code{nsim}) and \code{draw} (the index of the
  posterior draw); attribute \code{seed} as \code{stats::simulate}'s.

  \code{logLik}: a matrix, draws x trials, of the log densities, with
  attributes \code{chain_id} (the chain of each draw), \code{draw_ids}
  and \code{nobs}.

  \code{plot}: invisibly, the numbers drawn: per cell and response,
  rows of source \code{"data"}, \code{"model"} (the medians),
  \code{"model, lower"} and \code{"model, upper"} (the ends of the
  intervals), with a first column of the group's level where
  \code{group} is given.
}
\seealso{\code{\link{fit_ddm}} for the maximum-likelihood fits and the
  data's conventions.}
\examples{
\dontrun{
## 10 participants x 250 trials with their own v, a and Ter; a few
## minutes on 4 cores, the first time with a compile of about a minute.
set.seed(1)
d <- do.call(rbind, lapply(1:10, function(j) {
  a <- 0.12 * exp(rnorm(1, 0, 0.15))
  x <- rddm(250, a = a, v = 0.25 + rnorm(1, 0, 0.05), z = a / 2,
            Ter = 0.05 + 0.25 * exp(rnorm(1, 0, 0.12)), eta = 0.1,
            sz = 0.3 * a, st = 0.1)
  x$id <- j
  x
}))
fit <- fit_ddm(d, depends = list(v = ~ 1 + (1 | id), a = ~ 1 + (1 | id),
                                 Ter = ~ 1 + (1 | id)),
               method = "bayes", chains = 4, iter = 1000, cores = 4,
               seed = 1)
summary(fit)
coef(fit)
confint(fit)
ranef(fit)
plot(fit)
plot(fit, group = 1:4)
predict(fit, newdata = data.frame(id = 1:2))
sims <- simulate(fit, nsim = 10, seed = 1)
ll <- logLik(fit)
loo::loo(ll, r_eff = loo::relative_eff(exp(ll), attr(ll, "chain_id")))
brms::loo(fit$brmsfit)
brms::pp_check(fit$brmsfit, type = "ecdf_overlay", ndraws = 20)
}
}
\keyword{models}
