\name{simulate.ddm_fit}
\alias{simulate.ddm_fit}
\title{Simulating Data from a Diffusion Model Fit}
\description{
  New data sets from a fit of \code{\link{fit_ddm}} by \code{"ml"} or
  \code{"g2"}: each trial drawn at its own fitted parameters, in the
  data's own columns and coding of the responses.
}
\usage{
\method{simulate}{ddm_fit}(object, nsim = 1, seed = NULL, ...)
}
\arguments{
  \item{object}{a fit of \code{\link{fit_ddm}} (class \code{"ddm_fit"}).}
  \item{nsim}{the number of data sets, a whole number.}
  \item{seed}{\code{NULL}, or a seed for \code{\link{set.seed}}, as in
    \code{\link[stats]{simulate}}: the generator's state is restored
    afterwards.}
  \item{\dots}{any argument is an error.}
}
\details{
  Each trial's time and response are drawn by the exact sampler
  (\code{\link{rddm}}) at the trial's parameters; with a contaminant
  share (fixed or estimated) each trial is, with that probability, a
  contaminant instead: a time uniform over the range of the observed
  times and either response with probability 1/2. A fit with a deadline
  simulates every trial's time as if there were none: times after the
  deadline are censored when the data are fitted again.

  The responses are written in the coding of the data: of the type of the
  response column (character, factor with its levels, numeric, integer,
  logical), the label \code{upper} of the fit for the upper boundary and
  the column's other label for the lower (where the data hold one label
  only, the partner of a label that names its boundary:
  \code{"upper"}/\code{"lower"}, \code{TRUE}/\code{FALSE}, 1/0, 2/1). The
  simulated data therefore refit with the same arguments of
  \code{fit_ddm} as the data.
}
\value{
  A data frame of \code{nsim} times the rows of the fit's data: its
  columns with the times and responses replaced, and the column
  \code{sim} (1 to \code{nsim}). Its attribute \code{"seed"} is, as for
  \code{\link[stats]{simulate}}, the generator's state before the draws
  (\code{.Random.seed}) where \code{seed} is \code{NULL}, and otherwise
  \code{seed} with the attribute \code{"kind"}, \code{as.list(RNGkind())}.
}
\references{
  Ratcliff, R. (1978). A theory of memory retrieval. \emph{Psychological
  Review}, \bold{85}, 59--108.
}
\seealso{\code{\link{fit_ddm}}, \code{\link{rddm}},
  \code{\link{predict.ddm_fit}}.}
\examples{
set.seed(1)
d <- rddm(300, a = 0.12, v = 0.2, Ter = 0.3)
d$choice <- ifelse(d$response == "upper", "correct", "error")
d$response <- NULL
fit <- fit_ddm(d, response = "choice", upper = "correct",
               fixed = list(eta = 0, sz = 0, st = 0))
sims <- simulate(fit, nsim = 2, seed = 3)
table(sims$choice, sims$sim)
refit <- fit_ddm(sims[sims$sim == 1, ], response = "choice",
                 upper = "correct", fixed = list(eta = 0, sz = 0, st = 0))
coef(refit)
}
\keyword{models}
