\name{plot.ddm_fit}
\alias{plot.ddm_fit}
\alias{plot.ddm_fits}
\alias{plot_ddm_data}
\title{Quantile-Probability, Distribution-Function, Conditional Accuracy
  and Delta Plots of Response Times}
\description{
  Plots a fit of the diffusion model over its data, or data alone before
  fitting: the quantile-probability plot, or the defective distribution
  functions \eqn{P(T \le t, \mathrm{response})} of each condition cell,
  the conditional accuracy functions of the cells or their delta plot.
}
\usage{
\method{plot}{ddm_fit}(x, type = c("qp", "cdf", "caf", "delta"), ...)
\method{plot}{ddm_fits}(x, type = c("qp", "cdf", "caf", "delta"),
     group = NULL, ...)
plot_ddm_data(data, conditions = NULL,
              type = c("qp", "cdf", "caf", "delta"), rt = "rt",
              response = "response", upper = NULL, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{fit_ddm}}: of class \code{"ddm_fit"}, or
    \code{"ddm_fits"} (fitted with \code{by}).}
  \item{type}{\code{"qp"}, the quantile-probability plot (the default),
    \code{"cdf"}, the distribution functions, \code{"caf"}, the
    conditional accuracy functions, or \code{"delta"}, the delta plot.}
  \item{group}{a single group (participant) of \code{x} to plot; by
    default every group, one panel (\code{"qp"}) or one row of panels
    (\code{"cdf"}) each.}
  \item{data}{a data frame of response times (seconds) and responses.}
  \item{conditions}{\code{NULL} or the names of condition columns: each
    combination of their levels is a cell.}
  \item{rt, response}{the names of the columns of times and responses.}
  \item{upper}{the response coding, as in \code{\link{fit_ddm}}: for
    responses given as labels, the label of the upper boundary.}
  \item{\dots}{graphical parameters for the axes of every panel, such as
    \code{main}, \code{xlim}, \code{ylim}, \code{xlab} or \code{cex.lab}.}
}
\details{
  The quantile-probability plot shows, for each cell of the conditions and
  each response, the response's probability within the cell on the x axis
  and the 0.1, 0.3, 0.5, 0.7 and 0.9 quantiles of its response times on the
  y axis. Data are points (filled for the upper, open for the lower
  response); the model's probabilities and quantiles, from
  \code{\link[=predict.ddm_fit]{predict}}, are crosses joined across the
  cells in order of probability, one line per quantile. The quantile levels
  stand in the right margin, and the cells' names below their points.
  Data quantiles are those of \code{\link{quantile}} of type 8 (as in the
  G-squared bins of \code{fit_ddm}); a response with fewer than 5 trials in
  a cell has none.  Without a fit (\code{plot_ddm_data}) the data points
  of each quantile are joined by dotted lines.

  \code{type = "cdf"} draws one panel per cell: the empirical defective
  distribution function of each response (points at up to 40 observed
  times, evenly spaced in rank: the share of the cell's trials with that
  response and a time at or below \eqn{t}) and the model's, computed by
  \code{\link{pddm}} from the cell's parameters (lines: solid for the
  upper, dashed for the lower response). Times run to the 0.99 quantile of
  all times. The model curves are those of the diffusion model alone,
  without a contaminant share.

  \code{type = "caf"} draws the conditional accuracy function of each
  cell in one panel: the cell's trials of both responses are cut into 5
  bins of equal size at the 0.2, 0.4, 0.6 and 0.8 quantiles (type 8) of
  their times, and each bin's share of upper responses is drawn against
  its median time (points joined by dotted lines). The model's bins hold
  equal shares of its own distribution of times (both responses), and
  its share of upper responses in each bin comes from the increments of
  \eqn{P(T \le t, \mathrm{upper})} (lines, a line type per cell). A
  cell with fewer than 10 trials has no CAF.

  \code{type = "delta"} compares each cell with the first: at the
  probabilities 0.1, 0.3, 0.5, 0.7 and 0.9, the difference of the upper
  response's time quantiles (the cell's minus the first cell's) against
  their mean, for the data (points) and the model (lines). It needs at
  least two cells. With the upper boundary the correct response, as in
  the usual coding of conflict tasks, the CAF is the accuracy and the
  delta plot that of the correct responses.

  Cells are those of the condition columns a fit's parameters depend on, or
  of \code{conditions}. Several panels are drawn on a grid (\code{par(mfrow)});
  \code{par} is restored on exit.
}
\value{
  Invisibly, the plotted numbers as a data frame with columns
  \code{cell}, \code{response} (\code{"upper"}, \code{"lower"}) and
  \code{source} (\code{"data"}, \code{"model"}), then for \code{"qp"}:
  \code{n} (the response's trials in the cell; \code{NA} for the model),
  \code{p} (its probability) and \code{q0.1} to \code{q0.9} (seconds);
  for \code{"cdf"}: \code{t} (seconds) and \code{P}, the value of the
  distribution function. For \code{"caf"} the columns are \code{cell},
  \code{source}, \code{bin} (1 to 5), \code{lower} and \code{upper} (the
  bin's limits in seconds), \code{n} (its trials; \code{NA} for the
  model), \code{t} (its median time) and \code{accuracy} (its share of
  upper responses); for \code{"delta"}: \code{cell}, \code{reference}
  (the first cell), \code{source}, \code{quantile}, \code{t} (the mean
  of the two quantiles) and \code{delta} (their difference). For \code{"ddm_fits"}, a first column named by
  the fit's \code{by} holds the group.
}
\seealso{\code{\link{fit_ddm}}, \code{\link{pddm}}, \code{\link{qddm}}.}
\examples{
set.seed(1)
d <- rddm(600, a = 0.12, v = rep(c(0.3, 0.1), each = 300), Ter = 0.3,
          eta = 0.08)
d$strength <- rep(c("easy", "hard"), each = 300)
plot_ddm_data(d, conditions = "strength")
fit <- fit_ddm(d, depends = list(v = "strength"),
               fixed = list(eta = 0.08, sz = 0, st = 0), starts = 1)
qp <- plot(fit)
qp[qp$source == "model", c("cell", "response", "p", "q0.5")]
plot(fit, type = "cdf")
plot(fit, type = "caf")
plot(fit, type = "delta")
}
\keyword{hplot}
