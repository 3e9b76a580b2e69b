# The threads of the compiled routines: the most a call may take, and the
# cost of threads measured on the machine as it is, so that a call takes
# only those that make it faster.

# Runs of each measurement of the cost, and the seconds it is trusted
# before it is measured again (the machine's load changes): at least
# thread_cost_life, and at least thread_cost_share times what the
# measurement took (on a busy machine some 10 ms), so that measuring
# takes no more than 0.2% of the time.
thread_cost_runs <- 3L
thread_cost_life <- 10
thread_cost_share <- 500

# The seconds of runs of 2 and of 8 workers until they all run at once
# (the compiled ddm_thread_seconds, the longest of thread_cost_runs
# runs), kept in the routine table with the time they are trusted until
# (a forked process starts with its parent's, on the same clock; Inf
# keeps them, as the tests do with costs of their own).
thread_cost <- function() {
  now <- proc.time()[["elapsed"]]
  until <- routines$thread_cost_until
  if (is.null(until) || now > until) {
    measure <- native("ddm_thread_seconds")
    routines$thread_cost <- .Call(measure, thread_cost_runs)
    took <- proc.time()[["elapsed"]] - now
    routines$thread_cost_until <- now + max(thread_cost_life,
                                            thread_cost_share * took)
  }
  routines$thread_cost
}

# The threads argument of the compiled routines: the most threads, and
# with more than one the measured cost of threads (thread_cost). The most
# is the fit's own choice within a fit that made one (R/fit-threads.R),
# else the option velkor.threads (a whole number, at least 1), else the
# default of the session, set when the package is loaded: 0 for the
# routines' own (up to 8, as many as the machine runs at once), 2 under R
# CMD check's limit on cores.
threads_arg <- function() {
  n <- fit_threads$most
  if (is.null(n)) n <- getOption("velkor.threads")
  if (is.null(n)) n <- routines$default_threads
  else if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 1 ||
           n != floor(n))
    stop("option 'velkor.threads' must be a whole number, at least 1.",
         call. = FALSE)
  n <- min(n, 64)
  if (n == 1) 1L else c(n, thread_cost())
}
