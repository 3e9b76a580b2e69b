# The exact sampler: per trial, the response is drawn with its probability
# (one uniform), then the time by inverting that response's distribution
# function at a second uniform times the response's probability, both from
# R's generator, so set.seed governs every sample. Trials with equal
# parameters share one table of the distribution function. p is the list
# of check_params, recycled to n; a trial with an NA parameter gives NA.
rddm_exact <- function(n, p) {
  if (n == 0L) return(walk_frame(numeric(0), logical(0)))
  cdf <- native("ddm_cdf")
  quantile <- native("ddm_quantile")
  prob <- function(x)
    .Call(cdf, rep_len(Inf, n), x, p$a, p$v, p$z, p$Ter,
          p$eta, p$sz, p$st, p$s)
  Pu <- prob(1)
  Pl <- prob(0)
  warn_flag(bitwOr(attr(Pu, "flag"), attr(Pl, "flag")))
  u <- stats::runif(n)
  w <- stats::runif(n)
  upper <- u * (Pu + Pl) < Pu
  P <- ifelse(upper, Pu, Pl)
  # The time at w P; w < 1 keeps it below the limit, which the quantile
  # never reaches.
  rt <- .Call(quantile, as.double(w * P), as.double(upper),
              p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st, p$s)
  warn_flag(attr(rt, "flag"))
  attributes(rt) <- NULL
  walk_frame(rt, upper)
}
