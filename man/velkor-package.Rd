\name{velkor-package}
\alias{velkor-package}
\alias{velkor}
\docType{package}
\title{The Drift-Diffusion Model of Two-Choice Response Times}
\description{
  Density (\code{\link{dddm}}), joint distribution function
  (\code{\link{pddm}}), quantiles (\code{\link{qddm}}), the log-likelihood
  of a data set (\code{\link{ddm_loglik}}) and random samples
  (\code{\link{rddm}}, \code{\link{rddm_fixed}}) of the drift-diffusion
  model with across-trial variability of drift rate (standard deviation
  \code{eta}), starting point (range \code{sz}) and non-decision time (range
  \code{st} around \code{Ter}), for any diffusion coefficient \code{s}
  (0.1 by default).

  \code{\link{fit_ddm}} fits the model by maximum likelihood or by
  G-squared, with conditions and many participants;
  \code{\link[=plot.ddm_fit]{plot}} draws a fit over its data (the
  quantile-probability plot and the distribution functions) and
  \code{\link{plot_ddm_data}} the data before fitting.
  \code{vignette("velkor")} goes through an analysis from simulated data
  to model comparison.

  The package carries three compiled libraries: \code{ddmdist}, the
  compiled work of the R functions (registered \code{.Call} routines);
  \code{velkor}, the entry points \code{cdfdif}, \code{cdfdifn},
  \code{zigpath} and \code{zigpath2} found by name through \code{.C}; and
  \code{zigpath}, the two simulators alone.
}
\keyword{package}
