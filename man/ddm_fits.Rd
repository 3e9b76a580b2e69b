\name{ddm_fits}
\alias{ddm_fits}
\alias{print.ddm_fits}
\alias{coef.ddm_fits}
\alias{logLik.ddm_fits}
\alias{nobs.ddm_fits}
\alias{fitted.ddm_fits}
\alias{residuals.ddm_fits}
\alias{predict.ddm_fits}
\alias{simulate.ddm_fits}
\title{Fits of Many Participants}
\description{
  Methods for the fits of \code{\link{fit_ddm}} with \code{by}, one fit
  per participant (class \code{"ddm_fits"}).
}
\usage{
\method{print}{ddm_fits}(x, ...)
\method{coef}{ddm_fits}(object, ...)
\method{logLik}{ddm_fits}(object, ...)
\method{nobs}{ddm_fits}(object, ...)
\method{fitted}{ddm_fits}(object, ...)
\method{residuals}{ddm_fits}(object, ...)
\method{predict}{ddm_fits}(object, ...)
\method{simulate}{ddm_fits}(object, nsim = 1, seed = NULL, ...)
}
\arguments{
  \item{x, object}{fits of \code{\link{fit_ddm}} with \code{by}.}
  \item{nsim, seed}{as in \code{\link{simulate.ddm_fit}}.}
  \item{\dots}{for \code{print}, passed on to \code{print} of the table
    of estimates; any argument is an error for \code{logLik} and
    \code{nobs}.}
}
\details{
  The fits of all participants are one model whose parameters are each
  participant's: its log-likelihood is the sum of theirs, its degrees
  of freedom the sum of their coefficients and its trials the sum of
  theirs, so that \code{AIC} and \code{BIC} of the fits are those of the
  joint model (\code{BIC}'s penalty the logarithm of all trials).
  Participants whose fit failed are left out, with a warning.
  \code{plot} has its page, \code{\link{plot.ddm_fits}}; the fit of
  each participant, an object of class \code{"ddm_fit"}, is
  \code{x$fits[[id]]}, with its methods. \code{fitted},
  \code{residuals}, \code{predict} and \code{simulate} are each
  participant's: on the fits together they are an error that says so
  (\code{\link{augment.ddm_fits}} gives the fitted values and residuals
  of all trials).
}
\value{
  \code{print}: \code{x}, invisibly. \code{coef}: the data frame of the
  estimates, a row per participant with \code{logLik},
  \code{converged} and \code{nobs}. \code{logLik}: an object of class
  \code{"logLik"} with the attributes \code{df} and \code{nobs};
  \code{nobs}: the number of trials fitted.
}
\seealso{\code{\link{fit_ddm}}, \code{\link{tidy.ddm_fits}}.}
\examples{
set.seed(1)
d <- rddm(600, a = 0.12, v = 0.2, Ter = 0.3)
d$id <- rep(c("p1", "p2", "p3"), each = 200)
fits <- fit_ddm(d, by = "id", fixed = list(eta = 0, sz = 0, st = 0))
fits
logLik(fits)
BIC(fits)
}
\keyword{models}
