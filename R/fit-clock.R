# The time budget of a fit of one data set: past it, the runs of its
# searches end where they are (ddm_nlminb_grad), the steps that remain
# take one evaluation each, and the fit ends unconverged with that cause.
# The clock of the fit in progress is kept in fit_clock, set by
# with_fit_clock for the length of one fit (a nested fit, such as a
# profile's refit, keeps the outer one's).

# Seconds of the searches and settling steps of a fit (the option
# velkor.fit_budget, by default 15); its information and the checks after
# it take a bounded number of evaluations more.
ddm_fit_budget <- function() {
  b <- getOption("velkor.fit_budget", 15)
  if (!is.numeric(b) || length(b) != 1L || is.na(b) || b <= 0)
    stop("option 'velkor.fit_budget' must be a positive number of seconds.",
         call. = FALSE)
  b
}

fit_clock <- new.env(parent = emptyenv())

# The value of expr, evaluated with the fit's clock started (budget
# seconds from now) unless one runs already.
with_fit_clock <- function(expr, budget = ddm_fit_budget()) {
  if (!is.null(fit_clock$end)) return(expr)
  fit_clock$end <- proc.time()[["elapsed"]] + budget
  fit_clock$spent <- FALSE
  on.exit({
    fit_clock$end <- NULL
    fit_clock$spent <- NULL
  })
  force(expr)
}

# Whether the clock of the fit in progress has run out (FALSE without
# one); once it has, it stays so for that fit.
clock_spent <- function() {
  if (is.null(fit_clock$end)) return(FALSE)
  if (!fit_clock$spent && proc.time()[["elapsed"]] > fit_clock$end)
    fit_clock$spent <- TRUE
  fit_clock$spent
}
