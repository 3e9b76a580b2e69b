# The exact sampler: per trial, in trial order, the response is drawn with
# its probability and the time by inverting that response's distribution
# function at a second uniform (the decision time, from the table of its
# distribution function) plus a uniform non-decision time when st > 0, all
# from R's generator, so set.seed governs every sample. Trials with equal
# parameters share their tables. p is the list of check_params; a trial
# with an NA parameter gives NA and draws nothing.
rddm_exact <- function(n, p) {
  sample <- native("ddm_sample")
  out <- .Call(sample, n, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st, p$s)
  warn_flag(attr(out, "flag"))
  response <- out[[2L]]
  levels(response) <- c("upper", "lower")
  class(response) <- "factor"
  data.frame(rt = out[[1L]], response = response)
}
