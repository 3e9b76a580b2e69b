\name{summary.ddm_fit}
\alias{summary.ddm_fit}
\alias{print.summary.ddm_fit}
\alias{print.ddm_fit}
\alias{coef.ddm_fit}
\alias{vcov.ddm_fit}
\alias{nobs.ddm_fit}
\alias{deviance.ddm_fit}
\alias{df.residual.ddm_fit}
\alias{formula.ddm_fit}
\alias{model.frame.ddm_fit}
\alias{model.matrix.ddm_fit}
\title{Summarizing Diffusion Model Fits}
\description{
  \code{summary} and \code{print} of a fit of \code{\link{fit_ddm}} by
  \code{"ml"} or \code{"g2"}, and its accessors: coefficients, their
  covariance, trials, deviance, residual degrees of freedom, the
  parameters' formulas and the data's columns.
}
\usage{
\method{summary}{ddm_fit}(object, ...)
\method{print}{summary.ddm_fit}(x, digits = max(3L, getOption("digits") - 3L),
      ...)
\method{print}{ddm_fit}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{coef}{ddm_fit}(object, ...)
\method{vcov}{ddm_fit}(object, ...)
\method{nobs}{ddm_fit}(object, ...)
\method{deviance}{ddm_fit}(object, ...)
\method{df.residual}{ddm_fit}(object, ...)
\method{formula}{ddm_fit}(x, ...)
\method{model.frame}{ddm_fit}(formula, ...)
\method{model.matrix}{ddm_fit}(object, ...)
}
\arguments{
  \item{object, x, formula}{a fit of \code{\link{fit_ddm}} (class
    \code{"ddm_fit"}); for \code{print.summary.ddm_fit} its summary.}
  \item{digits}{digits to print.}
  \item{\dots}{not used by \code{summary}, \code{coef}, \code{vcov} and
    \code{nobs}; for \code{print} passed on to \code{print}; any argument
    is an error for \code{deviance}, \code{df.residual}, \code{formula}
    and \code{model.frame}.}
}
\details{
  \code{print} shows the call, how the parameters depend on the
  conditions and covariates, the coefficients (in the units of \code{s}),
  the log-likelihood and whatever the fit must say: that it did not
  converge and why, censored trials, coefficients at a bound or at their
  upper limit, near a bound, or with unreliable Wald intervals.
  \code{summary} adds standard errors and z values (from the observed
  information; for \code{"g2"} from that of the binned data), AIC and
  BIC, and for \code{"g2"} the G-squared test of the binned data against
  the model, on the free bin counts less the coefficients.

  \code{deviance} is -2 times the log-likelihood for \code{"ml"}, and the
  G-squared of the binned data for \code{"g2"} (as \code{anova} compares
  them). \code{df.residual} is the number of trials less the number of
  coefficients for \code{"ml"}, and the free bin counts less the
  coefficients (the degrees of freedom of G-squared) for \code{"g2"}.

  \code{formula} gives the dependence of each free parameter on the
  data, there being no single formula of the model: a named list of
  one-sided formulas, \code{~ 1} for a parameter the same in every trial,
  the interaction of its condition columns (\code{~ strength:difficulty},
  a value per cell) for columns named in \code{depends}, and the formula
  of \code{depends} as given; parameters held fixed are absent.
  \code{model.frame} gives the columns of the data the fit used: times,
  responses, the condition and covariate columns and a deadline column.
  There is no single model matrix: \code{model.matrix} is an error that
  says so.
}
\value{
  \code{summary}: an object of class \code{"summary.ddm_fit"}, a list
  with the matrix \code{coefficients} (columns \code{Estimate},
  \code{Std. Error}, \code{z value}), \code{loglik}, \code{aic},
  \code{bic}, \code{nobs}, \code{df}, \code{converged}, \code{message},
  \code{method}, \code{g2}, \code{g2_df}, \code{at_bound},
  \code{at_upper}, \code{near_bound}, \code{unreliable}, \code{s},
  \code{call}, \code{layout} and \code{depends} (see
  \code{\link{fit_ddm}}). \code{print} methods return their argument
  invisibly. \code{coef}: the named coefficients; \code{vcov}: their
  covariance matrix; \code{nobs}: the number of trials;
  \code{deviance}, \code{df.residual}: numbers; \code{formula}: a named
  list of formulas; \code{model.frame}: a data frame.
}
\references{
  Ratcliff, R. (1978). A theory of memory retrieval. \emph{Psychological
  Review}, \bold{85}, 59--108.
}
\seealso{\code{\link{fit_ddm}}, \code{\link{confint.ddm_fit}},
  \code{\link{logLik.ddm_fit}}, \code{\link{predict.ddm_fit}}.}
\examples{
set.seed(1)
d <- rddm(400, a = 0.12, v = rep(c(0.25, -0.1), each = 200), Ter = 0.3)
d$cond <- rep(c("easy", "hard"), each = 200)
fit <- fit_ddm(d, depends = list(v = "cond"),
               fixed = list(eta = 0, sz = 0, st = 0))
fit
summary(fit)
c(deviance = deviance(fit), df.residual = df.residual(fit))
formula(fit)
head(model.frame(fit))
}
\keyword{models}
