# The R functions on several threads: each model's values are formed alike
# on any thread, and ddm_loglik sums in trial order after all of them, so
# every thread count gives the same result.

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

# f() on `threads` threads: its value and the messages of its warnings.
on_threads <- function(threads, f) {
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
