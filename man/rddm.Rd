\name{rddm}
\alias{rddm}
\alias{rddm_fixed}
\title{Random Generation for the Drift-Diffusion Model}
\description{
  Random response times and responses of the drift-diffusion model, with
  across-trial variability of drift rate, starting point and non-decision
  time: by an exact sampler or by a discrete random walk. \code{rddm_fixed}
  is the random walk without variability.
}
\usage{
rddm(n, a, v, z = a / 2, Ter, eta = 0, sz = 0, st = 0, s = 0.1,
     method = c("exact", "walk"), dt = 5e-5, progress = FALSE,
     chunk = 10000L)
rddm_fixed(n, a, v, z = a / 2, Ter, s = 0.1)
}
\arguments{
  \item{n}{number of trials.}
  \item{a}{boundary separation: the lower boundary is 0, the upper \code{a};
    \code{a > 0}.}
  \item{v}{mean drift rate.}
  \item{z}{centre of the starting-point range, \code{0 < z < a}.}
  \item{Ter}{centre of the non-decision time range, at least \code{st/2}.}
  \item{eta}{standard deviation of the drift rate across trials.}
  \item{sz}{width of the uniform starting-point range, at most
    \code{2 * min(z, a - z)}.}
  \item{st}{width of the uniform non-decision time range.}
  \item{s}{diffusion coefficient, \code{s > 0}.}
  \item{method}{\code{"exact"} (the default) samples the model itself;
    \code{"walk"} simulates it by a discrete random walk.}
  \item{dt}{time step of the walk (\code{method = "walk"}).}
  \item{progress}{if \code{TRUE} and \code{n > chunk}, show a text progress
    bar, advanced every \code{chunk} trials (\code{method = "walk"}).}
  \item{chunk}{number of trials per advance of the progress bar.}
}
\details{
  In \code{rddm} every parameter from \code{a} to \code{s} may be a vector;
  each is recycled to \code{n}, and trial \code{i} uses the \code{i}-th
  element of each: a design of one parameter set per trial. A trial with
  an \code{NA} parameter gives \code{NA} in both columns. All random
  numbers come from R's generator, so \code{set.seed} reproduces the
  samples. For simulation in parallel, use \code{RNGkind("L'Ecuyer-CMRG")}
  and \code{parallel::mclapply(..., mc.set.seed = TRUE)}.

  \strong{The exact sampler.} With \code{method = "exact"} each trial draws,
  in trial order, a uniform that chooses the response with its probability
  (computed as for \code{pddm(Inf)}), a uniform \eqn{w} whose decision time
  is the point where the decision-time distribution function of that
  response reaches \eqn{w} times its total, and, when \code{st > 0}, a
  uniform non-decision time; the response time is their sum. The decision
  time is found by inverting the same Chebyshev table of the
  decision-time distribution function that \code{pddm} uses, through a
  guide of knots: a cubic Hermite polynomial through the exact inverses at
  the knots where it has been checked exact to 1e-12 at the interval's
  midpoint, and Newton steps to the resolution of doubles elsewhere. The
  distribution sampled from is therefore that of \code{pddm} (measured:
  within 1e-12 of it at every time; the tests check 1e-7), and a
  Kolmogorov-Smirnov test of \eqn{10^6} samples against \code{pddm} does
  not reject. Trials with equal parameters share one table. The cost is
  about 0.1 microseconds a sample for large \code{n}, plus a few
  milliseconds per parameter set.

  \strong{The walk.} With \code{method = "walk"} each trial draws its drift
  from Normal(\code{v}, \code{eta}), its non-decision time from
  Uniform(\code{Ter - st/2}, \code{Ter + st/2}) and its start from
  Uniform(\code{z - sz/2}, \code{z + sz/2}), in this order, then takes steps
  of \eqn{h} = \code{s * sqrt(dt)} every \code{dt}, down with probability
  \code{(1 - drift * sqrt(dt) / s) / 2} (one uniform per step), while it is
  between 0 and \code{a}. A trial of \eqn{k} steps has the time
  \eqn{k}\code{ * dt} plus its non-decision time. The walk draws exactly
  what one call of the compiled simulator \code{zigpath2} for all trials
  draws; \code{progress} changes nothing in the samples. A long trial can
  be interrupted.

  The walk stops at the first point of its lattice at or beyond a boundary,
  so it behaves as the model with the boundaries about one step wider:
  \code{a + h} and \code{z + h/2} when the start varies (\code{sz > 0});
  with a fixed start the widening depends on where the lattice falls and
  is smaller. Measured with \eqn{10^6} trials at \code{dt = 5e-5},
  \code{s = 0.1}, \code{a = 0.12}, \code{v = 0.25}, \code{z = 0.06},
  \code{Ter = 0.3} (Monte-Carlo standard errors in parentheses):
  \tabular{lrrr}{
    \tab P(upper) \tab 0.9 quantile, upper \tab 0.9 quantile, lower \cr
    \code{eta = 0.1, sz = 0.04, st = 0.1}
      \tab +0.0010 (0.0003) \tab +3.2 ms (0.6) \tab +8.7 ms (2.4) \cr
    no variability
      \tab +0.0005 (0.0002) \tab +1.3 ms (0.5) \tab +1.6 ms (2.1) \cr
    \code{a = 0.16, v = 0.1, z = 0.07, eta = 0.05, sz = 0.02, st = 0.05}
      \tab +0.0015 (0.0004) \tab +8.6 ms (1.4) \tab +7.5 ms (2.9)
  }
  With a varying start, the walk agrees with the model with the wider
  boundaries to within about 2.5 standard errors in these figures (script:
  \file{bench/walk-bias.R} in the sources). The bias shrinks in proportion to
  \eqn{h}, that is to \code{sqrt(dt)}; the cost grows as \code{1/dt}.
  The walk is for checking the exact sampler, for teaching, and for
  reproducing earlier walk-based results; \code{method = "exact"} has no
  such bias.

  \strong{Walks that are refused.} Before any draw, \code{rddm} with
  \code{method = "walk"} and \code{rddm_fixed} stop with an error naming
  \code{dt} and \code{s} when, for some trial,
  \itemize{
    \item the step \code{s * sqrt(dt)} is 0 (underflow): the walk would
      never move;
    \item \code{|v| * sqrt(dt) / s >= 1}: every step would go the same way;
    \item the step reaches a boundary from \code{z}:
      \code{s * sqrt(dt) >= min(z, a - z)};
    \item a trial would take more than \eqn{10^9} steps on average. The
      number of steps is estimated as a bound on the mean decision time
      over \code{dt}. With \code{eta = 0} the bound is the mean
      first-passage time of the model without variability,
      \eqn{(a P_{upper}(x) - x)/v}{(a * P_upper(x) - x) / v}
      (\eqn{x (a - x)/s^2}{x * (a - x) / s^2} for \code{v = 0}), at the
      slowest start \eqn{x} of the start range; with \code{eta > 0} it is
      \eqn{a^2 / (4 s^2)}{a^2 / (4 * s^2)}, the mean time from \code{a/2}
      with drift 0, which no drift and start exceed.
  }
  A warning says when the step is more than a tenth of
  \code{min(z, a - z)} (a coarse walk: the wider boundaries above), and
  when more than 0.1\% of the trials' drifts have
  \code{|drift| * sqrt(dt) / s >= 1}.

  \strong{rddm_fixed} is the walk of the compiled simulator \code{zigpath}:
  fixed drift \code{v}, start \code{z} and non-decision time \code{Ter},
  \code{dt = 5e-5}. Its draws are those of \code{rddm(method = "walk",
  dt = 5e-5)} without variability, and so are its samples: a trial of
  \eqn{k} steps has the time \eqn{k}\code{ * 5e-5 + Ter}. (Called directly
  through \code{.C}, \code{zigpath} itself reports 5e-5 summed over the
  \eqn{k - 1} steps before the last, plus \code{Ter}, with upper and lower
  times in separate vectors.)
}
\value{
  A data frame with \code{n} rows, row \code{i} for trial \code{i}, and
  columns \code{rt} (response time) and \code{response}, a factor with
  levels \code{"upper"}, \code{"lower"}.
}
\seealso{\code{\link{pddm}}, \code{\link{qddm}} for the distribution the
  samples follow.}
\examples{
## The walk, reproducible by seed; rows in trial order
set.seed(1)
d <- rddm(500, a = 0.12, v = 0.25, Ter = 0.3, eta = 0.1, sz = 0.04,
          st = 0.1, method = "walk", dt = 1e-4)
head(d)
table(d$response) / nrow(d)

## A design: two drift rates, alternating trial by trial
d2 <- rddm(200, a = 0.12, v = c(0.1, 0.3), Ter = 0.3, method = "walk",
           dt = 1e-4)
tapply(d2$response == "upper", rep(c(0.1, 0.3), 100), mean)

## Without variability
d0 <- rddm_fixed(200, a = 0.1, v = 0.2, Ter = 0.3, s = 0.1)
tapply(d0$rt, d0$response, median)

## In parallel: independent, reproducible streams per worker
old <- RNGkind("L'Ecuyer-CMRG")
set.seed(2024)
cores <- if (.Platform$OS.type == "windows") 1L else 2L
sims <- parallel::mclapply(1:2, function(i)
  rddm(250, a = 0.12, v = 0.25, Ter = 0.3, eta = 0.1, method = "walk",
       dt = 1e-4),
  mc.cores = cores, mc.set.seed = TRUE)
d <- do.call(rbind, sims)
RNGkind(old[1])
}
\keyword{distribution}
