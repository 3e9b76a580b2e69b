\name{logLik.ddm_fit}
\alias{logLik.ddm_fit}
\alias{anova.ddm_fit}
\title{Log-Likelihood and Analysis of Deviance of Diffusion Model Fits}
\description{
  The log-likelihood of a fit of \code{\link{fit_ddm}} by \code{"ml"} or
  \code{"g2"} (with its degrees of freedom and number of trials, so that
  \code{AIC} and \code{BIC} work), and likelihood-ratio tests between
  nested fits of the same data.
}
\usage{
\method{logLik}{ddm_fit}(object, ...)
\method{anova}{ddm_fit}(object, ...)
}
\arguments{
  \item{object}{a fit of \code{\link{fit_ddm}} (class \code{"ddm_fit"}).}
  \item{\dots}{for \code{anova}, further fits of the same data; not used
    by \code{logLik}.}
}
\details{
  The log-likelihood of a \code{"g2"} fit is that of the trials at the
  G-squared estimates (NA where the non-decision range starts after the
  fastest time and the likelihood is 0); its tests in \code{anova} use
  G-squared, the likelihood-ratio statistic of the binned data.

  \code{anova} orders the fits by their number of coefficients; each row
  tests the fit against the one above it. The test assumes the fits
  nested (the smaller one a case of the larger: parameters fixed, or
  equal across conditions) and each at its optimum: it warns where a fit
  did not converge or a larger fit has the lower likelihood. A test of a
  width at 0 (say \code{fixed = list(sz = 0)} against sz free) lies on
  the parameter's bound, where the statistic's distribution is a mixture
  of chi-squared with Df and Df - 1 degrees of freedom: the reported
  p-value is then conservative (up to twice the mixture's).
}
\value{
  \code{logLik}: an object of class \code{"logLik"} with the attributes
  \code{df} (the number of coefficients) and \code{nobs} (of trials).

  \code{anova}: a table of class \code{"anova"}: per fit \code{npar},
  \code{AIC}, \code{BIC}, \code{logLik} and \code{deviance} (-2
  log-likelihood; for \code{"g2"} the column \code{G^2}), and per fit
  after the first the likelihood-ratio statistic \code{Chisq} against the
  fit above it (twice the gain in log-likelihood; for \code{"g2"} the
  drop in G-squared), its \code{Df} (the difference in coefficients) and
  \code{Pr(>Chisq)} from the chi-squared distribution.
}
\references{
  Ratcliff, R. and Tuerlinckx, F. (2002). Estimating parameters of the
  diffusion model: approaches to dealing with contaminant reaction times
  and parameter variability. \emph{Psychonomic Bulletin & Review},
  \bold{9}, 438--481.
}
\seealso{\code{\link{fit_ddm}}, \code{\link{logLik.ddm_fits}} for the
  fits of many participants.}
\examples{
set.seed(1)
d <- rddm(400, a = 0.12, v = rep(c(0.25, 0.1), each = 200), Ter = 0.3)
d$cond <- rep(c("easy", "hard"), each = 200)
fx <- list(eta = 0, sz = 0, st = 0)
fit <- fit_ddm(d, depends = list(v = "cond"), fixed = fx)
null <- fit_ddm(d, fixed = fx)
logLik(fit)
AIC(fit, null)
anova(null, fit)
}
\keyword{models}
