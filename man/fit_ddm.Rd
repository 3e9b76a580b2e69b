\name{fit_ddm}
\alias{fit_ddm}
\title{Fitting the Drift-Diffusion Model to Response Times and Choices}
\description{
  Fits the seven parameters of the diffusion model (\code{a}, \code{v},
  \code{z}, \code{Ter}, \code{eta}, \code{sz}, \code{st}) to a data frame of
  response times and responses, by maximum likelihood or by the G-squared
  statistic over quantile bins, with parameters that depend on condition
  columns or are fixed, for one data set or for each participant.
}
\usage{
fit_ddm(data, depends = list(), fixed = list(), s = 0.1,
        method = c("ml", "g2", "bayes"), by = NULL, rt = "rt",
        response = "response", upper = NULL, contaminant = 0,
        starts = 8L, deadline = NULL, links = list(), model = NULL,
        congruency = NULL, ...)
}
\arguments{
  \item{data}{a data frame with a column of response times in seconds and a
    column of responses.}
  \item{depends}{a named list: for each parameter that varies across
    trials, the condition column(s) it depends on, e.g.
    \code{list(v = "strength", a = "instruction")}, or a one-sided
    formula of columns of \code{data}, e.g. \code{list(v = ~ strength *
    congruency + prev_rt, Ter = ~ 1 + log_contrast)}. With condition
    columns each level (or combination of levels) gets its own value,
    named \code{<parameter>.<level>}. A formula's design is R's
    \code{\link{model.matrix}} (contrasts, interactions, \code{poly},
    \code{0 +}), its coefficients named \code{<parameter>.<column>}, e.g.
    \code{v.(Intercept)}, \code{v.prev_rt}, \code{v.strengthhard}; see
    Details. Group terms such as \code{(1 | id)} are for the hierarchical
    method, \code{"bayes"} (see \code{\link{ddm_bayes}}), and an error
    with the others.}
  \item{model}{a time-varying model made by \code{\link{ddm_model}}, or
    NULL (the default) for the time-constant model. With a model, the
    parameters are those of its table (\code{print(model)}), named so in
    \code{depends} and \code{fixed}, each free unless fixed (a start
    \code{z} held at its default, the midpoint, by \code{fixed = list(z =
    "default")}); methods \code{"ml"} (the log-likelihood of
    \code{\link{ddm_loglik}(model = )}) and \code{"g2"} (the bins as for
    the time-constant model) only, without \code{contaminant} or
    \code{deadline}. See \sQuote{Time-varying models} in Details.}
  \item{congruency}{with the conflict model (\code{drift_conflict}), the
    name of a column of \code{data} that sets the sign of the automatic
    activation \code{A} per trial: \code{TRUE}/\code{FALSE}, 1/-1 or
    \code{"congruent"}/\code{"incongruent"}; congruent trials take
    \code{A}, incongruent ones \code{-A}, and they share every other
    parameter. The column also makes the cells of the plots (congruent
    first, so that delta plots show incongruent less congruent).}
  \item{links}{a named list of links of the parameters with a formula in
    \code{depends}: \code{"identity"} (the default: the parameter is the
    linear predictor) or \code{"log"} (its logarithm is; for \code{a},
    \code{Ter}, \code{eta}, \code{sz} and \code{st}), e.g.
    \code{list(a = "log")}. A log link on a, eta or sz needs a constant
    among the design's columns (an intercept, or all levels of a
    factor).}
  \item{fixed}{a named list of parameters held at a value, e.g.
    \code{list(st = 0, sz = 0)}; \code{z = "a/2"} holds the start at the
    midpoint of each condition's \code{a}. Values in the units of
    \code{s}, within the model's limits: a and Ter above 0, eta, sz and
    st at least 0, z in (0, a), sz at most 2 min(z, a - z), st at most
    2 Ter, as far as the fixed values decide them.}
  \item{s}{the diffusion coefficient (0.1 by default).}
  \item{method}{\code{"ml"}, maximum likelihood, or \code{"g2"}, the
    multinomial G-squared over the bins between the 0.1, 0.3, 0.5, 0.7 and
    0.9 quantiles of each response in each cell of the conditions, or
    \code{"bayes"}, hierarchical Bayesian estimation by brms and Stan
    (see \code{\link{ddm_bayes}}).}
  \item{by}{the name of a participant column: each participant is fitted
    apart, through \code{future.apply}, so that \code{future::plan()}
    chooses sequential, multicore, multisession or cluster execution.
    Results do not depend on the plan. A participant whose fit fails (one
    response only, too few trials, no trials at all: a level of a factor
    column without rows) does not stop the others: its row of
    estimates is NA with \code{converged} \code{FALSE}, its entry in
    \code{fits} is the error, and a warning names it. The column must
    not hold NA.}
  \item{rt, response}{the names of the columns of times (in seconds) and
    responses.}
  \item{upper}{the label of the upper boundary among the two responses.
    Needed only for labels other than \code{"upper"}/\code{"lower"},
    logical (\code{TRUE} is upper), 0/1 (1 is upper) and 1/2 (2 is
    upper); with other labels, such as \code{"correct"}/\code{"error"} or
    a factor \code{left}/\code{right}, leaving it out is an error.}
  \item{contaminant}{the share of contaminant trials, uniform over the
    observed range of times and equally likely at both responses
    (\code{"ml"} and \code{"bayes"}): a fixed share in [0, 0.5), or two bounds
    \code{c(lower, upper)} of a share estimated within them (coefficient
    \code{contaminant}).}
  \item{starts}{the largest number of starts of the optimiser: the moment
    start, then spreads around it, until two starts reach the same optimum
    (within 0.01 in the log-likelihood).}
  \item{deadline}{(\code{"ml"} only) a response deadline: a number of
    seconds, or the name of a column of \code{data} holding each trial's
    (NA for none). A trial whose time is NA or later than its deadline is
    censored: its likelihood is P(T > deadline) where its response is NA,
    and P(response) - P(response, T <= deadline) where it is known (as
    \code{\link{ddm_loglik}(deadline = )} computes it); the other trials
    keep their densities. Starts and scans of the times use the trials
    with a time; \code{print} says how many were censored, the plots
    show the trials with a time, and \code{simulate} draws every trial's
    time as if there were no deadline.}
  \item{\dots}{for \code{method = "bayes"}, the arguments \code{prior},
    \code{init}, \code{chains}, \code{iter}, \code{warmup}, \code{cores},
    \code{threads}, \code{seed}, \code{control}, \code{refresh} and
    \code{cache} (see \code{\link{ddm_bayes}}); any other argument (a
    misspelt name) is an error.}
}
\details{
  The fit runs at s = 0.1 whatever \code{s} is given (the model with a,
  v, z, eta and sz at s is the model with them times 0.1/s at s = 0.1)
  and reports in the units of \code{s}: a fit at s = 1 is the fit of the
  same data at s = 0.1 with a, v, z, eta, sz, their standard errors and
  profile intervals ten times as large. Parameters are optimised on
  coordinates on which every constraint holds: a
  and Ter through their logarithm, v as it is, eta through its square
  root; z as a share of the smallest a of its trials; st as a share of
  twice the smallest Ter and sz of twice the smallest min(z, a - z), each
  share the square of a sine, so that a width reaches its bounds. Starts
  come from the moments of the data (the equations of the model without
  variability, on the more frequent response, per level of \code{v}):
  they hold for any share of upper responses, a condition with one
  response only, drift of either sign and any s. Later starts vary a, v,
  z and the widths around them. Each start is optimised by
  \code{\link{nlminb}} to a relative tolerance of 1e-10 (for \code{"ml"}
  on the analytic gradient of the log-likelihood, the derivatives of
  each trial's log density carried through the map to the coordinates;
  by differences only where the density's derivatives cannot be
  computed), except that a
  later start which comes within 0.005 of the best value so far, near the
  best point, or (for \code{"ml"}) which lies in the quadratic bowl of
  that optimum (within 2 of its value, where the slope towards it and the value and gradient
  halfway to it are those of a quadratic with its minimum there, within
  10\% and 25\%), has reached that optimum and stops there. Starts are
  spent until two agree.

  The likelihood of the full model can hold several optima apart in Ter,
  st, sz and eta, and the spread starts may all fall into one of them.
  From the best of the search, for \code{"ml"}, nine more starts follow
  (\code{"g2"}, the fast method, keeps to the spread starts): each width moved
  to the other side of its range (eta to 1.5 s or 0.05 s, sz and st to a
  share of 0.4 or 0.02 of their limits), sz at 0.98 of its limit (with
  st at least 0.1 of its), and st held at 0.1, 0.25, 0.45,
  0.65 and 0.9 of the fastest time with the rest optimised, as the start
  of a free run (the held runs to a relative tolerance of 1e-5: their
  ends only choose the free runs). These runs stop after 150
  evaluations, and also where, within 0.3 of the best value, they come
  near a point that an earlier run to the best passed through at a like
  value (they would follow its way down); a higher optimum found so becomes the
  best, and counts as reached by a second start only if a later one (or
  one more, shifted from it) reaches it too. Where the best's start range
  lies away from its limit, one more run holds sz at exactly its limit
  (the rest free, 40 evaluations); its end, where it comes within 5 of
  the best, is polished and its cusps scanned as below, and where it then
  beats the best it becomes the best, converged only if a second such run,
  shifted from it, reaches it too.

  Where the start range reaches a boundary (sz at or near 2 min(z, a -
  z)), the decision-time density rises like r^(-1/2) from 0, and a
  trial's density has a cusp where Ter + st/2 meets its time: the
  likelihood in Ter and st is a row of cusps a few hundredths apart, and
  a search by differences stops on whichever it meets. For \code{"ml"}
  with one level of Ter and st, the fit then moves Ter + st/2 to the best
  of the 40 response times nearest it and optimises the rest with it held
  there, while that gains. Where the start range reaches to within a
  fifth of its half-width of a boundary, it also walks the profile of
  Ter + st/2 (the rest optimised with it at every (n/125)th response
  time, outwards until the profile falls 1 below its best): the row of
  cusps lies on an envelope whose top can lie tens of times away, past a
  dip. sz within 1e-5 of its limit is taken at it
  (the log-likelihood moves by less than 1e-4).

  A parameter with a formula in \code{depends} is the linear predictor
  of its design (with \code{links = list(p = "log")}, its exponential),
  one value per trial. Every constraint of the model is checked at every
  trial (a > 0, 0 < z - sz/2 and z + sz/2 < a, st/2 <= Ter, widths at
  least 0): a point that breaks one at any trial is infeasible for the
  search, so that a line in a covariate stops where the trials at its
  ends reach a bound. The coefficients of an identity link are searched
  in units of s per the largest value of their column, those of a log
  link as they are; a start takes the parameter's start for all trials
  (as without \code{depends}) with slopes and contrasts at 0. A formula
  whose model matrix is one of levels (\code{~ 0 + strength}: each row
  one 1) is the same as the column (the same transformations and
  search, coefficients named after the matrix's columns); \code{~ 1} is
  the same as no entry. The rules of bounds below (widths held at 0 or
  at their limit) apply to values per level; widths with a formula are
  kept at 0 or above at every trial instead. \code{"g2"} bins the times
  of each cell of the conditions: it takes formulas of factors only, not
  continuous covariates. Predictions and simulations take each trial's
  own parameters; the plots of a fit on continuous covariates show per
  cell the mean of the model over up to 50 of its trials spread over
  their parameters.

  A width (eta, sz, st) below 1e-3 of its scale at the optimum is refitted
  held at 0, and so is a width below 0.05 of its scale or within two
  standard errors of 0 where that fits at least as well; such widths are
  reported at the bound 0, without a standard error. sz filling 2 min(z,
  a - z), st filling 2 Ter and a free contaminant share at its upper
  bound are reported at the upper limit, held there for the standard
  errors of the others, without one of their own. Where the search stops
  short of the maximum, Newton steps on the parameters away from bounds
  follow.

  Every search stays within 0.1 s < a < 10 s, |v| < 30 s and eta < 20 s
  (s the diffusion coefficient),
  several times beyond the values seen in practice (starts are moved
  inside): data whose likelihood rises towards the limit without
  within-trial noise (a, v, z, eta and sz growing together, as one wild
  time or heavy censoring can make it) would otherwise lead it through
  densities a hundred times costlier. At the estimate, the fit asks
  whether the data pin the model down: along each near-null direction of
  the information (one standard error moving the estimates by more than
  their own size) and along the ascent of the likelihood, it takes steps
  of 0.25 to 4 times the estimates' size, each profiled over the other
  directions by a Newton step, beyond the box too. A likelihood that
  still rises over all of them, or beyond the box at an estimate on its
  wall, makes the fit unconverged, with the coefficients that move and
  which way, and what would identify the model (fix a width, more
  trials, more uncensored trials, a contaminant share); a point higher by
  0.01 off such a ray is settled from as the best was.

  A fit's searches and settling steps have a time budget, 15 s by default
  (\code{options(velkor.fit_budget = )}, in seconds): where it runs out,
  each run ends at the best point it has evaluated, the steps left take
  one evaluation each, and the fit ends unconverged with that cause.

  A fit counts as converged only when its log-likelihood (or G-squared) is
  finite, two starts reached the same optimum within 0.01, the best run
  stopped regularly (or, polished once more, no longer moved), the
  information of the parameters away from bounds is positive definite, no
  Newton step still gains more than 1e-3, and (for \code{"g2"}) the bins
  have at least as many free counts as the model has free parameters;
  \code{print} and \code{summary} say when it did not, and why. A fit
  whose objective cannot be computed at any start is an error.

  Standard errors (from the observed information, for \code{"g2"} that
  of the binned data) and intervals: see \code{\link{confint.ddm_fit}}.

  Times must be positive and finite and in seconds (a median above 20 is
  taken for milliseconds and is an error, and so are times above 20 s
  that are at least 3 and 5\% of a participant's: milliseconds beside
  seconds); times, responses, condition columns and the \code{by} column
  must not hold NA (drop or mend such rows first); both responses must
  occur among the trials fitted together, for every method (with
  \code{by}, each participant's: one with one response only is not
  fitted, its row NA; in a hierarchical \code{"bayes"} fit all trials':
  a participant with one response only is fitted, its parameters drawn
  from the population's, see \code{\link{ddm_bayes}}); a factor level of a condition without trials is an error; a fit
  needs at least 5 trials a free parameter. Messages number rows as in
  \code{data}.

  Without a contaminant share, times far beyond the others of their
  response (and participant) give a warning that names their rows: above
  20 s and above 10 times the 99th percentile of the times below them
  (those of both responses when a response has fewer than 40 trials).
  Diffusion data do not reach that but at extremes (a boundary of 0.3 at
  s = 0.1 with a strong drift and a wide eta: about one data set in
  10^4); a lapse of attention does. Such a time draws a, v and Ter
  towards the values that make it likely; the remedy is the
  \code{contaminant} argument, or removing the rows. Times censored by a
  deadline are not looked at.

  No trial of the model is faster than Ter - st/2. With Ter and st fixed,
  times at or below that are an error. With Ter (or st) free, Ter - st/2
  must lie below the fastest time, so a few fast guesses pull the
  non-decision range down and bias the other parameters with it. The
  remedy is the \code{contaminant} argument: a share of trials uniform
  over the observed range of times, which such fast trials can belong
  to.

  \subsection{Time-varying models}{
  With \code{model}, each free parameter of the model's table is a
  coefficient (per level of the columns it depends on, or of its
  formula's design), its search coordinate taken from its range: the
  identity (scaled) for a parameter without bounds, the logarithm above
  an open lower bound (and for \code{Ter}), a square above a closed one
  (so that a width or \code{sTer} can reach 0), a sine share within a
  closed range (a Weibull or hyperbolic \code{collapse} in [0, 1], which
  reaches both ends). The starts come from the data: \code{a}, \code{v}
  and \code{Ter} from the moments of the times as for the time-constant
  model (\code{Ter} below the fastest time), the automatic activation at
  a fifth of \code{a} with its time scale in the early decision times,
  collapses a third of the way, their time scales at the median
  decision time; later starts are spread about them. From each start
  \code{nlminb} runs on the negative log-likelihood (or G-squared) with
  gradients by differences (forward, k evaluations for k coefficients,
  while the run falls fast; central, 2k evaluations, near the optimum),
  and starts follow until two reach the same best (within 0.01) or
  \code{starts} are spent. The information is the Hessian of the negative
  log-likelihood by differences in the natural coefficients (1 + 2k +
  2k(k - 1) evaluations; for \code{"g2"} the information of the binned
  data). The fit is converged when the best was found twice, the
  information is positive definite, a Newton step from the estimate
  would gain less than 0.01 and no coefficient sits at a bound of its
  range; otherwise \code{message} gives the cause. A collapse at 0 is the
  model with constant boundaries: \code{anova} against the time-constant
  fit of the same data (with \code{eta}, \code{sz}, \code{st} as the model
  has them) is then a test at a boundary of the parameter space, and
  says so. The time-constant fit's steps for \code{eta}, \code{sz} and
  \code{st} (widths at 0, the cusps of \code{Ter + st/2}, \code{sz} at its
  limit) are not taken. The object has class \code{c("ddm_model_fit",
  "ddm_fit")} with the components below (its \code{trial} over the
  model's parameters, \code{A} signed by congruency) and \code{model},
  \code{congruency}; \code{fitted} and \code{residuals} are not
  available, \code{predict}, \code{simulate} (also \code{method =
  "walk"}), \code{confint} and \code{plot} work from the model's own
  distributions (\code{\link{pmodel}}, \code{\link{qmodel}},
  \code{\link{rmodel}}).
  }
}
\value{
  An object of class \code{"ddm_fit"}, a list with the components
  \item{coefficients}{the estimates, named \code{<parameter>} or
    \code{<parameter>.<level>} (\code{<parameter>.<column>} for a
    formula), and \code{contaminant} for a free share, in the units of
    \code{s}.}
  \item{vcov}{their covariance matrix (from the observed information, for
    \code{"g2"} that of the binned data): NA in the rows and columns of
    coefficients without a standard error (at a bound or at their upper
    limit), and throughout where the information is singular.}
  \item{loglik, df, nobs}{the log-likelihood (NA for a \code{"g2"} fit
    whose non-decision range starts after the fastest time, where the
    likelihood is 0), the number of coefficients and of trials.}
  \item{converged, message, convergence}{whether the fit converged (see
    Details), the cause where it did not, and \code{nlminb}'s code of the
    best run.}
  \item{starts}{the optimum of each start.}
  \item{method, g2, g2_df}{the method; for \code{"g2"} the G-squared at
    the estimates and its degrees of freedom (free bin counts less
    coefficients).}
  \item{at_bound, at_upper, near_bound, unreliable}{the coefficients at
    0, at their upper limit (sz at 2 min(z, a - z), st at 2 Ter, the
    contaminant share at its upper bound), within two standard errors of a
    bound, and those whose Wald intervals would mislead
    (\code{\link{confint.ddm_fit}}).}
  \item{edge}{NULL, or the direction along which the likelihood still
    rises: its coefficients' steps, its gain, whether it is a ray, and
    the walls of the searches' box the estimate lies on, if any.}
  \item{depends, fixed, s, links, contaminant, deadline, upper}{the
    arguments of the fit (\code{upper} the label of the upper boundary as
    the data code it).}
  \item{covariates}{the columns of \code{depends} that are continuous
    covariates.}
  \item{layout}{how the coefficients map to each trial's parameters.}
  \item{trial}{each trial's parameters \code{a}, \code{v}, \code{z},
    \code{Ter}, \code{eta}, \code{sz}, \code{st} at the estimates (one
    value where all trials share it).}
  \item{data, x, rt, cells, censored, columns}{the data fitted, its
    responses coded 1 (upper) and 0 (lower), its times, the cell of the
    conditions of each trial, whether each trial is censored by the
    deadline, and the names of the columns of times and responses.}
  \item{profile}{the optimum in the search's coordinates, its value,
    the coefficient of each coordinate and the widths held at 0, from
    which \code{confint} profiles the likelihood (the objective itself
    is rebuilt from \code{data} and the arguments when it is needed, so
    that the fit holds no closure).}
  \item{call}{the call.}

  With \code{by}: an object of class \code{"ddm_fits"}, a list of the
  fits (\code{fits}, a participant whose fit failed holding the error),
  a data frame of the estimates, one row per group (\code{estimates}),
  the name of the participant column (\code{by}) and the call; see
  \code{\link{ddm_fits}}. With \code{method = "bayes"}: see
  \code{\link{ddm_bayes}}.

  The methods of a fit: \code{\link[=summary.ddm_fit]{print}},
  \code{\link[=summary.ddm_fit]{summary}}, \code{coef}, \code{vcov},
  \code{nobs}, \code{deviance}, \code{df.residual}, \code{formula},
  \code{model.frame} (\code{\link{summary.ddm_fit}}); \code{logLik} and
  \code{anova} (\code{\link{logLik.ddm_fit}}); \code{confint}
  (\code{\link{confint.ddm_fit}}); \code{predict}, \code{fitted} and
  \code{residuals} (\code{\link{predict.ddm_fit}}); \code{simulate}
  (\code{\link{simulate.ddm_fit}}); \code{plot}
  (\code{\link{plot.ddm_fit}}); and, with package generics,
  \code{tidy}, \code{glance} and \code{augment}
  (\code{\link{tidy.ddm_fit}}).
}
\references{
  Ratcliff, R. (1978). A theory of memory retrieval. \emph{Psychological
  Review}, \bold{85}, 59--108.

  Ratcliff, R. and Tuerlinckx, F. (2002). Estimating parameters of the
  diffusion model: approaches to dealing with contaminant reaction times
  and parameter variability. \emph{Psychonomic Bulletin & Review},
  \bold{9}, 438--481.
}
\seealso{\code{\link{summary.ddm_fit}}, \code{\link{confint.ddm_fit}},
  \code{\link{predict.ddm_fit}}, \code{\link{simulate.ddm_fit}},
  \code{\link{logLik.ddm_fit}}, \code{\link{plot.ddm_fit}},
  \code{\link{ddm_fits}}; \code{\link{ddm_model}} for the time-varying
  models; \code{\link{ddm_bayes}} for the hierarchical
  Bayesian method; \code{\link{ddm_loglik}}, \code{\link{rddm}}.}
\examples{
set.seed(1)
d <- rddm(600, a = 0.12, v = rep(c(0.3, 0.1), each = 300), Ter = 0.3,
          eta = 0.08)
d$strength <- rep(c("easy", "hard"), each = 300)
fit <- fit_ddm(d, depends = list(v = "strength"),
               fixed = list(sz = 0, st = 0, z = "a/2"))
summary(fit)
null <- fit_ddm(d, fixed = list(sz = 0, st = 0, z = "a/2"))
AIC(fit, null)
anova(null, fit)
predict(fit)

## Drift on a continuous covariate and an interaction of conditions,
## boundary separation by instruction on a log link
set.seed(2)
n <- 800
d2 <- data.frame(contrast = runif(n, 0, 1),
                 congruency = sample(c("congruent", "incongruent"), n, TRUE),
                 instruction = sample(c("accuracy", "speed"), n, TRUE))
v <- 0.05 + 0.3 * d2$contrast - 0.08 * (d2$congruency == "incongruent")
a <- ifelse(d2$instruction == "speed", 0.09, 0.13)
d2 <- cbind(d2, rddm(n, a = a, v = v, z = a / 2, Ter = 0.3, eta = 0.05))
reg <- fit_ddm(d2, depends = list(v = ~ contrast + congruency * instruction,
                                  a = ~ instruction),
               links = list(a = "log"), fixed = list(sz = 0, st = 0,
                                                     z = "a/2"))
summary(reg)
predict(reg, newdata = data.frame(contrast = c(0.2, 0.8),
                                  congruency = "congruent",
                                  instruction = "speed"))
reg0 <- fit_ddm(d2, depends = list(v = ~ contrast + congruency + instruction,
                                   a = ~ instruction),
                links = list(a = "log"), fixed = list(sz = 0, st = 0,
                                                      z = "a/2"))
anova(reg0, reg)

## A response deadline of 0.5 s: later trials censored
late <- d2$rt > 0.5
d2$rt[late] <- NA
d2$response[late] <- NA
dl <- fit_ddm(d2, depends = list(v = "congruency"), deadline = 0.5,
              fixed = list(sz = 0, st = 0, z = "a/2"))
dl

## One fit per participant (in parallel under a future::plan() of
## several workers, sequential by default)
d$id <- rep(c("p1", "p2"), length.out = nrow(d))
fits <- fit_ddm(d, depends = list(v = "strength"),
                fixed = list(sz = 0, st = 0, z = "a/2"), by = "id")
fits$estimates

\dontrun{
## A time-varying model: Weibull collapsing boundaries (kappa held),
## against the time-constant model of the same data
m <- ddm_model(bound = bound_weibull())
w <- rmodel(1000, m, v = 0.2, a = 0.12, collapse = 0.5, lambda = 0.6,
            kappa = 3, Ter = 0.3, st = 0.1, z = 0.06)
fw <- fit_ddm(w, model = m, fixed = list(z = "default", kappa = 3))
f0 <- fit_ddm(w, fixed = list(eta = 0, sz = 0, z = "a/2"))
anova(f0, fw)
## The conflict model: congruent and incongruent trials share every
## parameter, A flips its sign
cm <- ddm_model(drift = drift_conflict())
cc <- do.call(rbind, lapply(c(1, -1), function(g) {
  x <- rmodel(500, cm, v = 0.3, A = g * 0.04, tau = 0.05, alpha = 2.5,
              a = 0.11, Ter = 0.3, st = 0.05, z = 0.055)
  x$congruency <- if (g > 0) "congruent" else "incongruent"
  x
}))
fc <- fit_ddm(cc, model = cm, fixed = list(z = "default"),
              congruency = "congruency")
plot(fc, type = "caf")
plot(fc, type = "delta")

## Hierarchical: 10 participants x 250 trials with their own v, a and Ter,
## the other parameters population values (a few minutes on 4 cores,
## with brms and rstan; see ?ddm_bayes)
set.seed(1)
h <- do.call(rbind, lapply(1:10, function(j) {
  a <- 0.12 * exp(rnorm(1, 0, 0.15))
  x <- rddm(250, a = a, v = 0.25 + rnorm(1, 0, 0.05), z = a / 2,
            Ter = 0.3 + rnorm(1, 0, 0.03), eta = 0.1, sz = 0.3 * a,
            st = 0.1)
  x$id <- j
  x
}))
hb <- fit_ddm(h, depends = list(v = ~ 1 + (1 | id), a = ~ 1 + (1 | id),
                                Ter = ~ 1 + (1 | id)),
              method = "bayes", chains = 4, iter = 1000, cores = 4, seed = 1)
summary(hb)
ranef(hb)
}
}
\keyword{models}
