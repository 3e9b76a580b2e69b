\name{confint.ddm_fit}
\alias{confint.ddm_fit}
\alias{profile.ddm_fit}
\alias{print.profile.ddm_fit}
\title{Confidence Intervals and Profile Likelihood of a Diffusion Model
  Fit}
\description{
  Wald intervals, and intervals from the profile of the likelihood (the
  fit refitted with the coefficient held), for the coefficients of a
  fit of \code{\link{fit_ddm}} by \code{"ml"} or \code{"g2"}, and the
  profile itself.
}
\usage{
\method{confint}{ddm_fit}(object, parm, level = 0.95,
        method = c("wald", "profile"), ...)
\method{profile}{ddm_fit}(fitted, which = names(coef(fitted)), level = 0.99,
        npoints = 9L, ...)
\method{print}{profile.ddm_fit}(x, ...)
}
\arguments{
  \item{object, fitted}{a fit of \code{\link{fit_ddm}} (class
    \code{"ddm_fit"}).}
  \item{parm, which}{the coefficients: names or positions; all by
    default.}
  \item{level}{the confidence level; for \code{profile}, that of the
    intervals whose ends the profile reaches.}
  \item{npoints}{the number of values of each coefficient at which
    \code{profile} refits, evenly spread between the ends of its profile
    interval (the estimate is added).}
  \item{x}{a profile.}
  \item{method}{\code{"wald"}, the estimate plus and
    minus the normal quantile times the standard error, or
    \code{"profile"}, the values at which the profile log-likelihood (the
    fit refitted with the coefficient held) falls by half the chi-squared
    quantile (for \code{"g2"}: G-squared rises by it); without it,
    profile intervals for the coefficients named unreliable and Wald's for
    the others (see Details). Profile intervals
    respect the bounds (a width's interval may start at 0) and follow a
    likelihood that is not quadratic, as it is not where a width is poorly
    determined. Each end is found from a refit one standard error out,
    then where the secant of the signed root of the profile meets the
    quantile's, by regula falsi to a thousandth of a standard error; each
    refit starts from the nearest one's optimum, in coordinates where the
    Hessian at the fit's optimum is the identity: some three to six
    refits per end. Where the profile has several branches of local
    optima, the refits follow the one they start on.}
  \item{\dots}{not used by \code{confint}; an error for
    \code{profile}; passed on to \code{print} of each data frame by
    \code{print}.}
}
\details{
  Standard errors come from the observed
  information (the Hessian of the negative log-likelihood in the
  parameters themselves, by central differences of its analytic
  gradient); for \code{"g2"} from the information of the
  binned data, sum n/p (dp/dtheta)(dp/dtheta)', G-squared being twice the
  negative log-likelihood of the bin counts. G-squared is minimised by
  \code{nlminb} with its gradient and that information as Hessian, both
  from the derivatives of the bin probabilities.

  Wald intervals assume a quadratic log-likelihood. Near a bound (a width
  near 0, sz or st near its limit) and for Ter and st, whose likelihood
  changes steeply where Ter - st/2 nears the fastest time, it is not, and
  their Wald intervals cover the truth less often than they claim;
  \code{summary} names the coefficients within two standard errors of a
  bound, Ter and st among them where Ter - st/2 lies within two standard
  errors of Ter of the fastest time. It also names, as unreliable, the
  coefficients that carry a third of a near-null direction of the
  information, a and z where sz is held at its limit and Ter where st is
  (their information holds the width moving with them), and Ter and st
  where Ter + st/2 lies within two standard errors of a response time
  (a cusp of the likelihood). Wald intervals of widths are cut at 0.
  Profile intervals (\code{confint(fit, method = "profile")}) are the
  better guide there, and \code{confint} without \code{method} gives them
  to the coefficients named unreliable (Wald's to the others, with a
  message), where the fit converged: of a fit that is no maximum it gives
  Wald intervals with a warning that says so. Where a width is held at its
  limit, the profile's refits, each a local search on a likelihood with
  cusps, can stop below the profile, so that its intervals come out too
  narrow; \code{confint} warns, and fits with the value held at an end
  (\code{fixed = }) check them. An end the profile does not reach within
  89 standard errors is infinite, with a warning.

  The refits of a profile rebuild the fit's objective from its data and
  arguments (the fit object holds no closure over them), at s = 0.1 as
  the fit itself ran, with the held values taken in the units of
  \code{s}: the profile intervals of a fit at s = 1 are those at s = 0.1
  with a, v, z, eta and sz ten times as large.

  \code{profile} finds the ends of each coefficient's profile interval at
  \code{level} as \code{confint} does and refits the model with the
  coefficient held at \code{npoints} values evenly spread between them,
  outwards from the estimate, each refit starting from its neighbour's
  optimum. A fit that did not converge has no profile (an error), nor a
  coefficient whose profile interval is open at that level.
}
\value{
  A matrix with a row per coefficient in \code{parm} and columns of the
  lower and upper ends, labelled as \code{\link[stats]{confint}} labels
  them (e.g. \code{"2.5 \%"} and \code{"97.5 \%"}).

  \code{profile}: an object of class \code{c("profile.ddm_fit",
  "profile")}, a list with a data frame per coefficient: the held
  \code{value}, the profile's \code{deviance} there (twice the drop of
  the log-likelihood from the fit's; for \code{"g2"} the rise of
  G-squared) and \code{tau}, its signed square root (negative below the
  estimate), as \code{\link[stats]{profile}} of \code{nls} fits has it;
  attribute \code{level}.
}
\references{
  Ratcliff, R. and Tuerlinckx, F. (2002). Estimating parameters of the
  diffusion model: approaches to dealing with contaminant reaction times
  and parameter variability. \emph{Psychonomic Bulletin & Review},
  \bold{9}, 438--481.
}
\seealso{\code{\link{fit_ddm}}, \code{\link{summary.ddm_fit}},
  \code{\link{logLik.ddm_fit}}.}
\examples{
set.seed(1)
d <- rddm(400, a = 0.12, v = 0.2, Ter = 0.3, sz = 0.03)
fit <- fit_ddm(d, fixed = list(eta = 0, st = 0))
confint(fit)
confint(fit, c("a", "sz"), method = "profile")
pr <- profile(fit, "a", level = 0.95, npoints = 5)
pr
plot(tau ~ value, pr$a, type = "b")
}
\keyword{models}
