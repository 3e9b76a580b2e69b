\name{predict.ddm_fit}
\alias{predict.ddm_fit}
\alias{fitted.ddm_fit}
\alias{residuals.ddm_fit}
\title{Predictions, Fitted Values and Residuals of a Diffusion Model Fit}
\description{
  Predicted response probabilities, response-time quantiles and
  parameters of a fit of \code{\link{fit_ddm}} by \code{"ml"} or
  \code{"g2"}, per cell of its conditions or per row of new data; and,
  per trial of its data, the fitted probability of the response and mean
  time given it, and quantile residuals.
}
\usage{
\method{predict}{ddm_fit}(object, newdata = NULL,
        type = c("quantiles", "probabilities", "parameters"),
        probs = c(0.1, 0.3, 0.5, 0.7, 0.9), ...)
\method{fitted}{ddm_fit}(object, ...)
\method{residuals}{ddm_fit}(object, type = c("quantile", "response"), ...)
}
\arguments{
  \item{object}{a fit of \code{\link{fit_ddm}} (class \code{"ddm_fit"}).}
  \item{newdata}{a data frame with the columns that \code{depends}
    names: \code{predict} gives one row per row of \code{newdata} (and
    response), at the parameters its conditions and covariates give. By
    default the cells of the fit's conditions, or for a fit on
    continuous covariates every trial of its data.}
  \item{type}{for \code{predict}: \code{"quantiles"}, P(response) and the
    quantiles \code{probs} of the times of each response;
    \code{"probabilities"}, P(response) alone; \code{"parameters"}, the
    parameters \code{a}, \code{v}, \code{z}, \code{Ter}, \code{eta},
    \code{sz}, \code{st}. For \code{residuals}: \code{"quantile"} or
    \code{"response"} (see Details).}
  \item{probs}{the probabilities of the predicted quantiles, of each
    response's conditional distribution.}
  \item{\dots}{any argument is an error (a misspelt name is not
    swallowed).}
}
\details{
  \code{predict} gives the diffusion model's predictions, without the
  contaminant share. The quantile \code{q0.5} of a response is the median
  of its times given that response, the time at which
  \code{\link{pddm}} reaches half of P(response).

  \code{fitted} and \code{residuals} give one value per trial of the data
  (in its order), at each trial's parameters, with the fit's contaminant
  share (uniform over the range of the observed times, either response
  with probability 1/2) as its likelihood has it. \code{fitted} gives the
  model's probability \code{p} of the trial's response and \code{mean},
  the mean time given that response: the integral of t times the density
  over its support (by Gauss-Legendre panels on the compiled density, as
  the upper tail of \code{pddm} is computed) over \code{p}.

  The quantile residual (Dunn and Smyth, 1996) of a trial is
  \code{qnorm(u)}, u the conditional distribution function of its time
  given its response, \eqn{P(T \le t \mid \mathrm{response})}; where u is
  above 1/2 it is computed as \code{qnorm(1 - u, lower.tail = FALSE)}
  from the survival \eqn{P(T > t, \mathrm{response})}
  (\code{pddm(lower.tail = FALSE)}), so that times far in the upper tail
  keep their residuals. Under the model the residuals of the trials are
  standard normal. \code{type = "response"} gives the time less the mean
  time given the response. Censored trials (by a deadline) have NA
  residuals, and so have responses that are NA in their fitted values.
}
\value{
  \code{predict}: a data frame. Per cell (column \code{cell}) or row of
  \code{newdata} (its columns, less those named as the results), for
  \code{"quantiles"} and \code{"probabilities"} two rows, the upper and
  the lower response (column \code{response}), with \code{p} and for
  \code{"quantiles"} the columns \code{q0.1}, \dots of \code{probs}; for
  \code{"parameters"} one row with the seven parameters.

  \code{fitted}: a data frame of the columns \code{p} and \code{mean},
  a row per trial. \code{residuals}: a numeric vector, a value per trial.
}
\references{
  Dunn, P. K. and Smyth, G. K. (1996). Randomized quantile residuals.
  \emph{Journal of Computational and Graphical Statistics}, \bold{5},
  236--244.

  Ratcliff, R. and Tuerlinckx, F. (2002). Estimating parameters of the
  diffusion model: approaches to dealing with contaminant reaction times
  and parameter variability. \emph{Psychonomic Bulletin & Review},
  \bold{9}, 438--481.
}
\seealso{\code{\link{fit_ddm}}, \code{\link{simulate.ddm_fit}},
  \code{\link{plot.ddm_fit}}, \code{\link{pddm}}.}
\examples{
set.seed(1)
d <- rddm(400, a = 0.12, v = rep(c(0.25, -0.1), each = 200), Ter = 0.3)
d$cond <- rep(c("easy", "hard"), each = 200)
fit <- fit_ddm(d, depends = list(v = "cond"),
               fixed = list(eta = 0, sz = 0, st = 0))
predict(fit)
predict(fit, type = "parameters")
predict(fit, newdata = data.frame(cond = "hard"), type = "probabilities")
head(fitted(fit))
r <- residuals(fit)
qqnorm(r); qqline(r)
}
\keyword{models}
