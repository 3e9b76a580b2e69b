\name{dmodel}
\alias{dmodel}
\alias{pmodel}
\alias{qmodel}
\alias{rmodel}
\title{Density, Distribution Function, Quantiles and Random Generation of
  a Diffusion Model with Drift and Boundaries in Time}
\description{
  The joint density and defective distribution function of response time
  and response, their quantiles and random samples, for a model made by
  \code{\link{ddm_model}}; its log-likelihood is
  \code{\link{ddm_loglik}(t, response, model = , ...)}.
}
\usage{
dmodel(t, response = "upper", model, ..., s = 0.1, tol = 1e-4,
       log = FALSE)
pmodel(t, response = "upper", model, ..., s = 0.1, tol = 1e-4,
       lower.tail = TRUE, log.p = FALSE)
qmodel(p, response = "upper", model, ..., s = 0.1, tol = 1e-4,
       lower.tail = TRUE, log.p = FALSE)
rmodel(n, model, ..., s = 0.1, tol = 1e-4,
       method = c("inverse", "walk"), dt = 1e-4)
}
\arguments{
  \item{t}{vector of response times (seconds).}
  \item{p}{vector of probabilities.}
  \item{n}{number of trials.}
  \item{response}{the boundary: \code{"upper"} or \code{"lower"}
    (character or factor), or \code{2} (upper) and \code{1} (lower).}
  \item{model}{a model made by \code{\link{ddm_model}}.}
  \item{...}{the model's parameters by name (see \code{print(model)}),
    each one value or one per position (trial); those with a default may
    be left out. A name the model does not have, or a parameter without a
    default left out, is an error that lists the model's parameters.}
  \item{s}{diffusion coefficient, one value or one per position.}
  \item{tol}{the accuracy asked of the decision-time densities: their
    largest absolute error relative to their peak (the larger of the two
    boundaries'), in \code{[1e-10, 0.01]}.}
  \item{log, log.p}{if \code{TRUE}, densities or probabilities are given
    (for \code{qmodel}: taken) as their logarithms.}
  \item{lower.tail}{if \code{TRUE}, probabilities are P(T <= t, response);
    otherwise P(T > t, response).}
  \item{method}{\code{"inverse"} (the default) draws each trial's response
    and decision time from the solved distributions by inversion;
    \code{"walk"} simulates the model by a random walk.}
  \item{dt}{the time step of the walk.}
}
\details{
  All of \code{t} (or \code{p}), \code{response}, the parameters and
  \code{s} are recycled to a common length; trials with the same
  parameters form one parameter set, and the model is solved once per
  set. \code{NA} in a time, response or parameter gives \code{NA} at its
  position.

  The distribution is defective, as that of \code{\link{pddm}}:
  \code{pmodel(Inf, response, ...)} is the probability of the response,
  the two responses' densities together integrate to 1, \code{qmodel(p)}
  is \code{NA} for \code{p} at or above the response's probability, and
  \code{qmodel(0)} is the start of the non-decision time (\code{Ter -
  st/2}; \code{-Inf} for a normal one).

  Per parameter set, the drift's integral and the boundaries are
  evaluated on a uniform grid of decision times \eqn{t_k = k h}{t_k = k h}
  (the step from \code{tol} and the span of the decision times), the
  densities of decision times at both boundaries are solved on it with an
  estimate of their error, and the step is halved until that estimate
  (and that of reading the densities between grid times) is within
  \code{tol}, up to 8 times; then the result is an error naming the
  tolerance. The span starts at five mean decision times of the model as
  if its drift and boundaries were those of its start, covers the times
  asked for, and is extended until the probability of no response by its
  end is at most \code{tol/10} (a time so late that the grid would need
  more than 2^22 steps is an error). The response-time density is the
  decision-time density convolved with the non-decision time, and the
  distribution function its integral.

  Boundaries that meet (a linear collapse reaching the midline) end the
  decision times: the span stops just short of the meeting, and a time
  that would need the decision times past it is an error that names the
  time of the meeting and the parameters, since the model does not say
  what a meeting means.

  \code{rmodel} returns a data frame with columns \code{rt} and
  \code{response} (a factor with levels \code{"upper"} and
  \code{"lower"}), one row per trial, in trial order. With
  \code{method = "inverse"}, every trial draws in turn its response, its
  decision time (inverting the solved distribution function) and its
  non-decision time, all from R's generator, so that \code{set.seed}
  repeats the samples. With \code{method = "walk"} the walk takes Euler
  steps of \code{dt} with the drift's mean over each step, and a crossing
  within a step with the probability of the Brownian bridge, so that it is
  accurate at modest steps; a trial that has not crossed by the end of
  its grid (twice the solve's span) gives \code{NA}, with a warning
  counting them.
}
\value{
  \code{dmodel} and \code{pmodel}: numeric vectors; \code{qmodel}: times;
  \code{rmodel}: a data frame.
}
\seealso{
  \code{\link{ddm_model}} for the models; \code{\link{dddm}} for the
  time-constant model with variability across trials.
}
\examples{
m <- ddm_model(drift = "conflict")
par <- list(v = 0.25, A = 0.03, tau = 0.05, a = 0.12, Ter = 0.3)
# Congruent (A > 0) and incongruent (A < 0) trials
dmodel(c(0.4, 0.5), "upper", m, v = 0.25, A = c(0.03, -0.03), tau = 0.05,
       a = 0.12, Ter = 0.3)
pmodel(Inf, "lower", m, v = 0.25, A = -0.03, tau = 0.05, a = 0.12,
       Ter = 0.3)
set.seed(1)
x <- rmodel(500, m, v = 0.25, A = -0.03, tau = 0.05, a = 0.12, Ter = 0.3)
ddm_loglik(x$rt, x$response, model = m, v = 0.25, A = -0.03, tau = 0.05,
           a = 0.12, Ter = 0.3)
}
\keyword{distribution}
