# The threads of a fit of one data set. Its evaluations are many and
# alike, so whether threads make them faster is timed once: its first
# evaluations run on one thread and by default in turn, and the faster
# is kept for the rest of the fit (its searches, settling steps and
# refits). The fit in progress keeps this in fit_threads, set by
# with_fit_threads for the length of one fit (a nested fit keeps the
# outer one's); threads_arg (R/threads.R) reads its choice, `most`.

fit_threads <- new.env(parent = emptyenv())

# The timed evaluations, TRUE on one thread and FALSE by default, in an
# order that cancels a steady drift of the machine's speed (the first
# evaluation, which also sets up memory, is not timed); and how much
# faster the default must be to be kept.
fit_thread_order <- c(TRUE, FALSE, FALSE, TRUE, TRUE, FALSE, FALSE, TRUE)
fit_thread_margin <- 1.1

# The value of expr, evaluated with the fit's choice of threads open
# unless a fit runs already. Where the most is one thread anyway, there
# is nothing to choose.
with_fit_threads <- function(expr) {
  if (!is.null(fit_threads$open)) return(expr)
  fit_threads$open <- TRUE
  fit_threads$most <- NULL
  fit_threads$step <- if (identical(threads_arg(), 1L)) NA else 0L
  fit_threads$seconds <- numeric(0)
  on.exit({
    fit_threads$open <- NULL
    fit_threads$most <- NULL
    fit_threads$step <- NULL
    fit_threads$seconds <- NULL
  })
  force(expr)
}

# The objective f timed while the fit in progress chooses its threads:
# each of its evaluations in fit_thread_order is timed, on one thread or
# by default, unless it is infeasible (no compiled work); after the last,
# the default is kept only if its median is fit_thread_margin times
# faster than one thread's.
fit_threads_timed <- function(f) {
  force(f)
  function(...) {
    step <- fit_threads$step
    if (is.null(step) || is.na(step)) return(f(...))
    one <- step > 0L && fit_thread_order[step]
    fit_threads$most <- if (one) 1L
    start <- as.numeric(Sys.time())
    value <- f(...)
    took <- as.numeric(Sys.time()) - start
    fit_threads$most <- NULL
    if (identical(as.vector(value), ddm_infeasible)) return(value)
    if (step > 0L) fit_threads$seconds[step] <- took
    step <- step + 1L
    if (step > length(fit_thread_order)) {
      s <- fit_threads$seconds
      fast <- fit_thread_margin * stats::median(s[!fit_thread_order]) <
        stats::median(s[fit_thread_order])
      fit_threads$most <- if (!fast) 1L
      step <- NA
    }
    fit_threads$step <- step
    value
  }
}
