\name{ddm}
\alias{ddm}
\alias{pddm}
\alias{qddm}
\title{The Drift-Diffusion Model: Distribution Function, Quantiles and
  Random Generation}
\description{
  Joint distribution function, its quantiles and random samples of the
  drift-diffusion model of two-choice response times, with across-trial
  variability of drift rate, starting point and non-decision time.
}
\usage{
pddm(t, response = "upper", a, v, z = a / 2, Ter, eta = 0, sz = 0, st = 0)
qddm(p, response = "upper", a, v, z = a / 2, Ter, eta = 0, sz = 0, st = 0,
     tol = 1e-10)
}
\arguments{
  \item{t}{vector of response times.}
  \item{p}{vector of probabilities.}
  \item{response}{\code{"upper"} or \code{"lower"} (character or factor),
    recycled with \code{t} or \code{p}.}
  \item{a}{boundary separation: the lower boundary is 0, the upper \code{a};
    \code{a > 0}.}
  \item{v}{mean drift rate.}
  \item{z}{centre of the starting-point range, \code{0 < z < a}.}
  \item{Ter}{centre of the non-decision time range, at least \code{st/2}.}
  \item{eta}{standard deviation of the drift rate across trials.}
  \item{sz}{width of the uniform starting-point range, at most
    \code{2 * min(z, a - z)}.}
  \item{st}{width of the uniform non-decision time range.}
  \item{tol}{tolerance of the root finding in \code{qddm}.}
}
\details{
  A Wiener process with drift rate \eqn{\nu}{v} and diffusion coefficient
  \code{s} starts at a point between an absorbing lower boundary at 0 and an
  absorbing upper boundary at \code{a}; the boundary reached first is the
  response, the first-passage time plus a non-decision time the response
  time. Across trials the drift varies as Normal(\code{v}, \code{eta}), the
  start as Uniform(\code{z - sz/2}, \code{z + sz/2}) and the non-decision
  time as Uniform(\code{Ter - st/2}, \code{Ter + st/2}).

  \code{pddm} is the \emph{defective} joint distribution function
  P(T <= t, response): as \code{t} grows it rises to the probability of that
  response, not to 1, and \code{pddm(Inf, ...)} is that probability. It
  works with the diffusion coefficient fixed at \strong{s = 0.1}.
  \code{eta} is a \strong{standard deviation}. Drift and start point are
  averaged by ten-point Gauss-Hermite and Gauss-Legendre rules, time by
  rapidly converging series. Times not more than 0.001 past the start of
  the non-decision range give 0, and so do values below 1e-16. \code{sz = 0}
  and \code{st = 0} are evaluated with widths of \code{1e-6 * a} and
  \code{1e-6}, which changes the values by about 1e-11. Against a direct
  numerical convolution the values agree to about 1e-9 inside and shortly
  after the non-decision range; far past it the error is that of the
  ten-point drift rule, which grows with \code{a * eta / s^2} (5e-7 at
  \code{a = 0.12, eta = 0.1}).

  \code{qddm} inverts \code{pddm} by root finding. Since the distribution
  is defective, a probability at or above the response's probability is
  never reached and gives \code{NA}; \code{p = 0} gives \code{Ter - st/2}.
}
\value{
  \code{pddm} and \code{qddm}: numeric vectors of the recycled length,
  keeping the attributes of \code{t} or \code{p} where the lengths agree.
}
\seealso{\code{\link{rddm}} and \code{\link{rddm_fixed}} for random samples.}
\examples{
## Predicted distribution at both boundaries
pddm(c(0.4, 0.6, 1), "upper", a = 0.12, v = 0.25, Ter = 0.3, eta = 0.1,
     sz = 0.04, st = 0.1)
pddm(Inf, c("upper", "lower"), a = 0.12, v = 0.25, Ter = 0.3, eta = 0.1)

## Median of the upper responses' times
pu <- pddm(Inf, "upper", a = 0.12, v = 0.25, Ter = 0.3)
qddm(0.5 * pu, "upper", a = 0.12, v = 0.25, Ter = 0.3)

}
\keyword{distribution}
