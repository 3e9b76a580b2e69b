\name{velkor-package}
\alias{velkor-package}
\alias{velkor}
\docType{package}
\title{The Drift-Diffusion Model of Two-Choice Response Times}
\description{
  Joint distribution function (\code{\link{pddm}}), its quantiles
  (\code{\link{qddm}}) and random samples (\code{\link{rddm}},
  \code{\link{rddm_fixed}}) of the drift-diffusion model with across-trial
  variability of drift rate (standard deviation \code{eta}), starting point
  (range \code{sz}) and non-decision time (range \code{st} around
  \code{Ter}). The distribution function uses the diffusion coefficient
  s = 0.1. The numerical core is compiled C++ called through \code{.C}.
}
\keyword{package}
