\name{tidy.ddm_fit}
\alias{tidy.ddm_fit}
\alias{glance.ddm_fit}
\alias{augment.ddm_fit}
\alias{tidy.ddm_fits}
\alias{glance.ddm_fits}
\alias{augment.ddm_fits}
\alias{tidy.ddm_bayes}
\title{Tables of Diffusion Model Fits for the generics Package}
\description{
  Methods of the generics \code{tidy}, \code{glance} and \code{augment} of
  package \pkg{generics} (and \pkg{broom}, which takes them from there)
  for fits of \code{\link{fit_ddm}} by \code{"ml"} or \code{"g2"}, of one
  data set (class \code{"ddm_fit"}) or of many participants
  (\code{"ddm_fits"}), and \code{tidy} for the Bayesian fit
  (\code{"ddm_bayes"}). They are registered when \pkg{generics} is
  loaded.
}
\usage{
\method{tidy}{ddm_fit}(x, conf.int = FALSE, conf.level = 0.95, ...)
\method{glance}{ddm_fit}(x, ...)
\method{augment}{ddm_fit}(x, data = NULL, newdata = NULL, ...)
\method{tidy}{ddm_fits}(x, conf.int = FALSE, conf.level = 0.95, ...)
\method{glance}{ddm_fits}(x, ...)
\method{augment}{ddm_fits}(x, ...)
\method{tidy}{ddm_bayes}(x, conf.int = FALSE, conf.level = 0.95, ...)
}
\arguments{
  \item{x}{a fit of \code{\link{fit_ddm}}.}
  \item{conf.int, conf.level}{whether to add confidence intervals, from
    \code{\link{confint.ddm_fit}} at that level (for \code{"ddm_bayes"}
    the equal-tailed credible intervals of \code{confint}).}
  \item{data}{the data frame beside which \code{augment} puts the
    fitted values and residuals of the fit's trials: by default the data
    fitted; else one of as many rows, in their order.}
  \item{newdata}{a data frame with the columns that \code{depends} names
    and, for fitted values and residuals, those of times and responses
    named as in the fit.}
  \item{\dots}{any argument is an error.}
}
\value{
  Data frames. \code{tidy}: a row per coefficient with \code{term},
  \code{estimate}, \code{std.error}, \code{statistic} (the z value) and,
  with \code{conf.int}, \code{conf.low} and \code{conf.high}.
  \code{glance}: one row with \code{logLik}, \code{AIC}, \code{BIC},
  \code{deviance}, \code{df.residual} (as \code{\link{summary.ddm_fit}}
  defines them), \code{nobs}, \code{npar}, \code{method} and
  \code{converged}. \code{augment}: \code{data} (or \code{newdata}) with the
  columns \code{.p} (the probability of the trial's response),
  \code{.fitted} (the mean time given it) and \code{.resid} (the quantile
  residual), as \code{\link{fitted.ddm_fit}} and
  \code{\link{residuals.ddm_fit}} give them.

  For \code{"ddm_fits"} the rows of every participant fitted, bound
  together: \code{tidy} and \code{glance} with the participant column of
  \code{by} first, \code{augment} with the participants' data as they
  are; participants whose fit failed are left out, with a warning.

  For \code{"ddm_bayes"}, \code{tidy} gives a row per population
  coefficient: \code{estimate} the posterior mean (\code{coef}),
  \code{std.error} the posterior standard deviation (from \code{vcov}),
  with \code{conf.int} the credible interval.
}
\seealso{\code{\link{fit_ddm}}, \code{\link{predict.ddm_fit}},
  \code{\link{ddm_bayes}}.}
\examples{
if (requireNamespace("generics", quietly = TRUE)) {
  set.seed(1)
  d <- rddm(300, a = 0.12, v = 0.2, Ter = 0.3)
  fit <- fit_ddm(d, fixed = list(eta = 0, sz = 0, st = 0))
  generics::tidy(fit, conf.int = TRUE)
  generics::glance(fit)
  head(generics::augment(fit))
}
}
\keyword{models}
