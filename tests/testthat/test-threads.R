# The R functions on several threads: each model's values are formed alike
# on any thread, and ddm_loglik sums in trial order after all of them, so
# every thread count gives the same result. A call takes the threads that
# pay for its work at the measured cost of threads, and a fit keeps one
# thread or the default, whichever its first evaluations found faster.

# Trials of 400 parameter sets, 1 to 60 trials each (single trials, sets
# below and above the size worth a table, with and without st), in mixed
# order, with NA times and parameters and a set whose values overflow.
threaded_data <- function() {
  set.seed(11)
  k <- 400
  m <- sample(c(1, 5, 20, 60), k, replace = TRUE)
  a <- runif(k, 0.08, 0.16)
  sets <- data.frame(a = a, v = runif(k, -0.3, 0.3), z = a * runif(k, 0.4, 0.6),
                     Ter = runif(k, 0.25, 0.4), eta = runif(k, 0, 0.15),
                     st = ifelse(runif(k) < 0.3, 0, runif(k, 0, 0.1)))
  sets$sz <- runif(k, 0, 0.8) * 2 * pmin(sets$z, sets$a - sets$z)
  sets[k, c("a", "v", "z", "sz")] <- list(1e-300, 1e6, 5e-301, 0)
  m[k] <- 20
  d <- sets[rep(seq_len(k), m), ]
  d$set <- rep(seq_len(k), m)
  d <- d[sample(nrow(d)), ]
  d$t <- d$Ter - d$st / 2 + rexp(nrow(d), 4)
  d$p <- runif(nrow(d))
  d$response <- sample(c("upper", "lower"), nrow(d), replace = TRUE)
  d$t[c(3, 500)] <- NA
  d$p[7] <- NA
  d$a[c(10, 900)] <- NA
  d$plain <- !is.na(d$t) & !is.na(d$a) & d$a > 1e-300
  d
}

# f() with the cost of threads fixed at `cost` (seconds of runs on 2 and
# on 8 workers) instead of measured.
with_thread_cost <- function(cost, f) {
  r <- velkor:::routines
  old <- list(r$thread_cost, r$thread_cost_until)
  on.exit({
    r$thread_cost <- old[[1]]
    r$thread_cost_until <- old[[2]]
  })
  r$thread_cost <- cost
  r$thread_cost_until <- Inf
  f()
}

# f() on `threads` threads (NULL: the default), at most; threads cost
# nothing unless cost says otherwise (NULL: measured), so that a call with
# more than one group of work takes them: its value and the messages of
# its warnings.
on_threads <- function(threads, f, cost = c(0, 0)) {
  if (!is.null(cost))
    return(with_thread_cost(cost, function() on_threads(threads, f, NULL)))
  op <- options(velkor.threads = threads)
  on.exit(options(op))
  warnings <- character()
  value <- withCallingHandlers(f(), warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warnings)
}

test_that("every thread count gives identical values, gradients and flags", {
  d <- threaded_data()
  call <- function(fun, x, rows = TRUE, ...)
    fun(x[rows], d$response[rows], a = d$a[rows], v = d$v[rows],
        z = d$z[rows], Ter = d$Ter[rows], eta = d$eta[rows], sz = d$sz[rows],
        st = d$st[rows], ...)
  one_t <- 0.3 + rexp(1.5e5, 4)
  # Each call, and what its result on one thread shows it reached: NA
  # values or rows, flags (warnings), a finite sum.
  cases <- list(
    density = list(function() call(dddm, d$t),
                   function(r) anyNA(r$value)),
    log_density = list(function() call(dddm, d$t, log = TRUE, gradient = TRUE),
                       function(r) anyNA(attr(r$value, "gradient"))),
    cdf = list(function() call(pddm, d$t), function(r) length(r$warnings) > 0),
    cdf_gradient = list(function() call(pddm, d$t, gradient = TRUE),
                        function(r) all(is.finite(r$value[!is.na(r$value)]))),
    quantile = list(function() call(qddm, d$p),
                    function(r) length(r$warnings) > 0),
    loglik = list(function() call(ddm_loglik, d$t, gradient = TRUE),
                  function(r) anyNA(attr(r$value, "gradient"))),
    loglik_value = list(function() call(ddm_loglik, d$t, d$plain),
                        function(r) is.finite(r$value)),
    # One parameter set of 150000 trials, evaluated in parts.
    one_set = list(function() ddm_loglik(one_t, "upper", a = 0.12, v = 0.2,
                                         Ter = 0.3, eta = 0.1, sz = 0.04,
                                         st = 0.1, gradient = TRUE),
                   function(r) is.finite(r$value)))
  for (nm in names(cases)) {
    one <- on_threads(1, cases[[nm]][[1]])
    expect_true(cases[[nm]][[2]](one), label = nm)
    for (threads in c(2, 3, 8))
      expect_identical(on_threads(threads, cases[[nm]][[1]]), one,
                       label = sprintf("%s on %d threads", nm, threads))
    expect_identical(on_threads(NULL, cases[[nm]][[1]], cost = NULL), one,
                     label = sprintf("%s by default at the measured cost", nm))
  }
})

test_that("a call takes the workers whose estimated time beats one by the margin", {
  # Work of `seconds` in `parts` units (the largest `largest`) on at most
  # `most` threads costing c2 seconds for two workers and c8 for eight:
  # time max(seconds / w, largest) + c2 + (w - 2) (c8 - c2) / 6 on w
  # workers, taken where 1.25 times it is below `seconds`.
  cases <- read.table(header = TRUE, text = "
    seconds largest parts most c2     c8     workers
    1       0       100   1    0      0      1
    1       0       1     8    0      0      1
    1       0       100   8    0      0      8
    1       0       5     8    0      0      5
    1e-3    0       100   8    1e-3   1e-3   1
    0.003   0       2     8    1e-3   1e-3   1
    0.004   0       2     8    1e-3   1e-3   2
    0.1     0       100   8    1e-3   7e-3   8
    0.1     0       100   16   1e-3   7e-3   10
    0.1     0.05    100   8    1e-4   7e-4   2
    0.1     0.08    100   8    1e-4   7e-4   1
    0.01    0       100   8    3e-5   2e-4   8
    0.01    0       100   8    4e-3   1e-2   1")
  paying <- velkor:::C_ddm_workers_paying
  for (i in seq_len(nrow(cases))) {
    k <- cases[i, ]
    expect_identical(.Call(paying, k$seconds, k$largest, k$parts,
                           c(k$most, k$c2, k$c8)),
                     as.integer(k$workers), label = paste("case", i))
  }
  # A bare count: the costs of an idle machine (50 us, and 40 us a worker
  # more).
  expect_identical(.Call(paying, 1, 0, 4, 4L), 4L)
  expect_identical(.Call(paying, 50e-6, 0, 4, 4L), 1L)
})

test_that("the measured cost of threads is a positive time, kept for a while", {
  cost <- .Call(velkor:::C_ddm_thread_seconds, 3L)
  expect_length(cost, 2)
  # Each run waits at most 0.02 s for its threads.
  expect_true(all(cost > 0 & cost < 1))
  r <- velkor:::routines
  old <- list(r$thread_cost, r$thread_cost_until)
  on.exit({
    r$thread_cost <- old[[1]]
    r$thread_cost_until <- old[[2]]
  })
  # Measured again once past its time, then kept for at least 10 s.
  r$thread_cost <- c(-1, -1)
  r$thread_cost_until <- proc.time()[["elapsed"]] - 1
  fresh <- velkor:::thread_cost()
  expect_true(all(fresh > 0))
  expect_gt(r$thread_cost_until, proc.time()[["elapsed"]] + 9)
  expect_identical(velkor:::thread_cost(), fresh)
})

test_that("the option velkor.threads sets the most threads of a call", {
  # One thread passes no cost; more pass the measured cost.
  cases <- list(list(1, 1L), list(3, c(3, 0.5, 2)), list(100, c(64, 0.5, 2)),
                list(NULL, c(velkor:::routines$default_threads, 0.5, 2)))
  for (k in cases) {
    op <- options(velkor.threads = k[[1]])
    got <- with_thread_cost(c(0.5, 2), velkor:::threads_arg)
    options(op)
    expect_equal(got, k[[2]], label = deparse(k[[1]]))
  }
})

test_that("the option velkor.threads must be a whole number of at least 1", {
  for (bad in list(0, -1, 1.5, NA, "2", c(2, 3))) {
    op <- options(velkor.threads = bad)
    expect_error(dddm(0.5, a = 0.12, v = 0.2, Ter = 0.3),
                 "option 'velkor.threads' must be a whole number",
                 label = deparse(bad))
    options(op)
  }
})

test_that("trials in any order get the values of their parameter set alone", {
  # Trials shuffled and in order of their sets, against each set's own
  # call: the same models with the same times, so the same values.
  d <- threaded_data()
  d <- d[!is.na(d$a), ]
  # NA responses at each set's first trial, where its parameters begin.
  d$response[!duplicated(d$set)] <- NA
  logd <- function(d) dddm(d$t, d$response, a = d$a, v = d$v, z = d$z,
                           Ter = d$Ter, eta = d$eta, sz = d$sz, st = d$st,
                           log = TRUE, gradient = TRUE)
  alone <- suppressWarnings(lapply(split(d, d$set), logd))
  by_set <- function(d) {
    pos <- split(seq_len(nrow(d)), d$set)
    value <- numeric(nrow(d))
    grad <- matrix(0, nrow(d), 7)
    for (s in names(pos)) {
      value[pos[[s]]] <- as.vector(alone[[s]])
      grad[pos[[s]], ] <- attr(alone[[s]], "gradient")
    }
    list(value, grad)
  }
  sorted <- d[order(d$set), ]
  for (x in list(shuffled = d, sorted = sorted)) {
    for (threads in c(1, 8)) {
      got <- on_threads(threads, function() logd(x))$value
      expect_identical(list(as.vector(got), unname(attr(got, "gradient"))),
                       lapply(by_set(x), unname))
    }
  }
})

test_that("a bad parameter in any part of long vectors stops the call", {
  # 2e5 trials: the compiled check runs in parts; the slow path names the
  # failing position.
  n <- 2e5
  cases <- list(list("a", 150001, -1,
                     "'a' must be greater than 0; a\\[150001\\] is -1"),
                list("z", 70000, 0.2, "'z' must lie in \\(0, a\\)"),
                list("Ter", n, 0.01, "'Ter' must be at least st/2"),
                list("v", 1, Inf, "'v' must be finite"))
  for (b in cases) {
    p <- list(a = rep(0.12, n), v = rep(0.2, n), z = rep(0.06, n),
              Ter = rep(0.3, n), st = rep(0.1, n))
    p[[b[[1]]]][b[[2]]] <- b[[3]]
    for (threads in c(1, 8))
      expect_error(on_threads(threads, function()
        do.call(ddm_loglik, c(list(rep(0.5, n), "upper"), p))), b[[4]],
        label = sprintf("%s on %d threads", b[[1]], threads))
  }
})

test_that("a fit keeps one thread or the default, as its first evaluations ran faster", {
  # An objective whose evaluations take 20 ms where `slow` is the mode
  # (one thread or the default), 0 otherwise; infeasible every third time
  # (such evaluations are not timed). Each case: the slow mode, the
  # option, and the fit's choice of threads after all timings.
  ns <- asNamespace("velkor")
  objective <- function(slow) {
    k <- 0
    function(theta) {
      k <<- k + 1
      if (k %% 3 == 0) return(ns$ddm_infeasible)
      one <- identical(ns$threads_arg(), 1L)
      if (one == (slow == "one")) Sys.sleep(0.02)
      sum(theta)
    }
  }
  cases <- list(list("default", NULL, 1L), list("one", NULL, NULL),
                list("one", 1, NULL))
  for (k in cases) {
    op <- options(velkor.threads = k[[2]])
    f <- ns$fit_threads_timed(objective(k[[1]]))
    choice <- ns$with_fit_threads({
      for (i in 1:20) f(1)
      list(most = ns$fit_threads$most, arg = ns$threads_arg())
    })
    options(op)
    label <- paste("slow", k[[1]], "option", deparse(k[[2]]))
    expect_identical(choice$most, k[[3]], label = label)
    if (identical(k[[3]], 1L)) expect_identical(choice$arg, 1L, label = label)
  }
  # Outside a fit nothing is chosen.
  expect_null(ns$fit_threads$most)
})

test_that("a fit by default and on one thread gives identical estimates", {
  set.seed(5)
  d <- rddm(400, a = 0.12, v = 0.2, Ter = 0.3, eta = 0.1, st = 0.1)
  fit <- function() {
    f <- fit_ddm(d, fixed = list(sz = 0))
    list(coef(f), f$loglik, vcov(f))
  }
  one <- on_threads(1, fit)
  expect_identical(on_threads(NULL, fit), one)
  expect_identical(on_threads(NULL, fit, cost = NULL), one)
})
