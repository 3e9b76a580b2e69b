\name{ddm_model}
\alias{ddm_model}
\alias{print.ddm_model}
\alias{print.ddm_component}
\alias{drift_constant}
\alias{drift_conflict}
\alias{drift_linear}
\alias{drift_exponential}
\alias{drift_step}
\alias{drift_function}
\alias{bound_constant}
\alias{bound_linear}
\alias{bound_weibull}
\alias{bound_hyperbolic}
\alias{bound_function}
\alias{start_point}
\alias{start_uniform}
\alias{start_beta}
\alias{nondecision_uniform}
\alias{nondecision_normal}
\title{Diffusion Models with Drift and Boundaries that Change within a Trial}
\description{
  \code{ddm_model} puts together a diffusion model from four components:
  the drift as a function of time, the two boundaries as functions of
  time, the law of the starting point and the law of the non-decision
  time. Built-in components give collapsing boundaries (linear, Weibull,
  hyperbolic), urgency and ramps of the drift, a step of the drift, the
  drift of the conflict (diffusion model for conflict tasks) model, and
  functions of the user's own. The model's distribution functions are
  \code{\link{dmodel}}, \code{pmodel}, \code{qmodel}, \code{rmodel} and
  \code{\link{ddm_loglik}(model = )}.
}
\usage{
ddm_model(drift = drift_constant(), bound = bound_constant(),
          start = start_point(), nondecision = nondecision_uniform())

drift_constant()
drift_conflict()
drift_linear()
drift_exponential()
drift_step(at)
drift_function(f, parameters = character(), integral = NULL)

bound_constant()
bound_linear(symmetric = TRUE)
bound_weibull(symmetric = TRUE)
bound_hyperbolic(symmetric = TRUE)
bound_function(upper, lower, parameters = character())

start_point()
start_uniform()
start_beta(symmetric = TRUE)

nondecision_uniform()
nondecision_normal()

\method{print}{ddm_model}(x, ...)
\method{print}{ddm_component}(x, ...)
}
\arguments{
  \item{drift, bound, start, nondecision}{a component of its kind, or the
    name of a built-in one (\code{"constant"}, \code{"conflict"},
    \code{"linear"}, \code{"exponential"}; \code{"constant"},
    \code{"linear"}, \code{"weibull"}, \code{"hyperbolic"}; \code{"point"},
    \code{"uniform"}, \code{"beta"}; \code{"uniform"}, \code{"normal"}),
    made with its defaults.}
  \item{at}{the time of the step of the drift (\code{drift_step}),
    positive: part of the component, not a parameter.}
  \item{f}{a function \code{f(t, par)} of a vector of times and a named
    list of the parameters' values, returning the drift at each time.}
  \item{parameters}{the names of a user's component's parameters, or a
    named numeric vector of their defaults (\code{NA} for none).}
  \item{integral}{optionally, a function \code{integral(t, par)} whose
    differences are the integral of \code{f}; without it the integral is
    taken by a five-point Gauss-Legendre rule on each step of the grid.}
  \item{upper, lower}{functions \code{upper(t, par)}, \code{lower(t, par)}
    giving the boundaries at the times \code{t}.}
  \item{symmetric}{if \code{FALSE}, each boundary has its own collapse
    (\code{collapse_upper}, \code{collapse_lower}), or the beta start its
    own two shapes (\code{zshape1}, \code{zshape2}).}
  \item{x}{a model or a component.}
  \item{...}{unused.}
}
\details{
  The accumulated evidence is \eqn{X(t) = X(0) + M(t) + s W(t)}{X(t) =
  X(0) + M(t) + s W(t)}, \eqn{M(t)}{M(t)} the integral of the drift from
  0 to t and W a standard Wiener process, until it leaves the band
  between the lower and the upper boundary; the response time is the time
  it leaves plus the non-decision time. Positions are in the units of
  \code{a} and times in seconds, as in \code{\link{dddm}}; the diffusion
  coefficient \code{s} is an argument of the distribution functions
  (default 0.1). The model with constant drift and boundaries, a point
  start and a uniform non-decision time is the model of \code{dddm}
  without variability of the drift or the start.

  \strong{Drift}, each with the parameters named:
  \describe{
    \item{\code{drift_constant}}{\code{v}.}
    \item{\code{drift_conflict}}{\code{v}, \code{A}, \code{tau > 0},
      \code{alpha > 1} (default 2): the controlled drift \code{v} plus the
      derivative of the automatic activation, whose expected value is
      \code{A exp(-t/tau) (e t / ((alpha - 1) tau))^(alpha - 1)}, a pulse
      that peaks at \code{A} at \code{t = (alpha - 1) tau}. \code{A > 0}
      is a congruent trial, \code{A < 0} an incongruent one. For
      \code{alpha < 2} the drift is infinite at 0; the model takes its
      integral, which is finite.}
    \item{\code{drift_linear}}{\code{v}, \code{vslope}: \code{v + vslope t}.}
    \item{\code{drift_exponential}}{\code{v}, \code{vtau > 0}: a ramp
      \code{v (1 - exp(-t / vtau))}.}
    \item{\code{drift_step(at)}}{\code{v} before \code{at}, \code{v2}
      after. The density of decision times has a cusp just after the
      step, rising or falling as \code{sqrt(t - at)}: the grid's step is
      chosen so that \code{at} falls on a break of the solve's mesh,
      where the solve resolves the cusp. A jump of a user's drift
      elsewhere is not resolved (the solve converges as the square root
      of its step there), nor is a start with much mass next to a
      boundary: a tolerance the solve cannot reach stops with a message.}
    \item{\code{drift_function(f, parameters)}}{\code{f(t, par)}.}
  }
  \strong{Boundaries}: lower 0 and upper \code{a} at \code{t = 0}, closing
  towards the midline \code{a/2} with the half-width
  \describe{
    \item{\code{bound_constant}}{\code{a > 0}: \code{a/2}.}
    \item{\code{bound_linear}}{\code{a}, \code{collapse >= 0}:
      \code{a/2 - collapse t}; the boundaries meet at
      \code{a / (2 collapse)}.}
    \item{\code{bound_weibull}}{\code{a}, \code{collapse} in [0, 1],
      \code{lambda > 0}, \code{kappa > 0}:
      \code{(a/2) (1 - collapse (1 - exp(-(t/lambda)^kappa)))}.}
    \item{\code{bound_hyperbolic}}{\code{a}, \code{collapse} in [0, 1],
      \code{lambda > 0}: \code{(a/2) (1 - collapse t / (t + lambda))}.}
    \item{\code{bound_function(upper, lower, parameters)}}{any two
      functions with upper above lower.}
  }
  With \code{symmetric = FALSE} the upper boundary is
  \code{a/2 + half(t, collapse_upper)} and the lower
  \code{a/2 - half(t, collapse_lower)}.

  \strong{Start}: \code{start_point} (\code{z}, an absolute position,
  default the midpoint of the boundaries at \code{t = 0}),
  \code{start_uniform} (\code{z}, \code{sz >= 0}: uniform on
  \code{z +- sz/2}), \code{start_beta} (\code{zshape >= 2}: beta(zshape,
  zshape) between the boundaries at \code{t = 0}; or \code{zshape1},
  \code{zshape2}; below 2 the density of passages is unbounded at
  \code{t = 0}, and shapes between 2 and 3 that are not whole numbers
  reach only tolerances of about \code{1e-2}).

  \strong{Non-decision time}: \code{nondecision_uniform} (\code{Ter},
  \code{st}, default 0: uniform on \code{Ter +- st/2}, \code{Ter >= st/2})
  and \code{nondecision_normal} (\code{Ter}, \code{sTer}: normal).

  A parameter shared by two components by name (say a user's drift
  function of \code{a}) is one parameter. A user's component may not name
  a parameter after an argument of the distribution functions (\code{s},
  \code{t}, \code{tol}, ...). \code{print} shows the components' formulas
  and the table of the model's parameters with their ranges and
  defaults; the table is also the element \code{parameters} of the
  model.
}
\value{
  \code{ddm_model}: an object of class \code{"ddm_model"}; the component
  functions: objects of class \code{"ddm_component"}.
}
\seealso{
  \code{\link{dmodel}} for the model's distribution, \code{\link{dddm}}
  for the time-constant model with variability across trials.
}
\examples{
# The conflict model, and a model with collapsing boundaries
conflict <- ddm_model(drift = "conflict")
conflict
collapse <- ddm_model(bound = bound_weibull())

# An urgency signal of the user's: a drift that grows with time
urgent <- ddm_model(drift = drift_function(function(t, par) par$v * (1 + t),
                                           "v"))
dmodel(0.6, "upper", urgent, v = 0.2, a = 0.1, Ter = 0.3)
}
\keyword{distribution}
