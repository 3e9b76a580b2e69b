\name{rddm_fixed}
\alias{rddm_fixed}
\title{Random Walk of the Diffusion Model with Fixed Parameters}
\description{
  Samples of response times and responses from a discrete random walk with
  fixed drift, start and non-decision time.
}
\usage{
rddm_fixed(n, a, v, z = a / 2, Ter, s = 0.1)
}
\arguments{
  \item{n}{number of trials.}
  \item{a}{upper boundary (the lower boundary is 0), \code{a > 0}.}
  \item{v}{drift rate.}
  \item{z}{starting point, \code{0 < z < a}.}
  \item{Ter}{non-decision time, \code{Ter >= 0}.}
  \item{s}{diffusion coefficient, \code{s > 0}.}
}
\details{
  Each step lasts 5e-5 time units and moves \code{s * sqrt(5e-5)} up or
  down, down with probability \code{0.5 * (1 - v * sqrt(5e-5) / s)}. A
  trial's time counts its steps but the last, plus \code{Ter}. The draws
  come from R's generator, one uniform per step.
}
\value{
  A data frame with columns \code{rt} and \code{response} (factor with
  levels \code{"upper"}, \code{"lower"}), upper responses first, then lower,
  each in trial order.
}
\seealso{\code{\link{rddm}} for the walk with across-trial variability.}
\examples{
set.seed(3)
d <- rddm_fixed(200, a = 0.1, v = 0.2, Ter = 0.3, s = 0.1)
tapply(d$rt, d$response, median)
}
\keyword{distribution}
