# rddm(method = "walk") and rddm_fixed: trial order, draws, designs and
# the refusals of walks that could not be stopped or would be degenerate.

wm <- list(a = 0.12, v = 0.25, z = 0.06, Ter = 0.3, eta = 0.1, sz = 0.04,
           st = 0.1)
walk <- function(n, ..., .m = wm) {
  do.call(rddm, c(list(n, method = "walk"), utils::modifyList(.m, list(...))))
}

# The walk re-run in R one trial at a time (helper-walk.R), as a data
# frame in trial order.
walk_rerun <- function(n, a, v, z, Ter, eta, sz, st, s = 0.1, dt) {
  rows <- lapply(seq_len(n), function(i) {
    r <- zig2_rerun(v = v, a = a, z = z, s = s, eta2 = eta^2, sz = sz,
                    Ter = Ter, st = st, n = 1, dt = dt, upper = NA_real_)
    up <- !is.na(r$upper)
    c(if (up) r$upper else r$lower, up)
  })
  m <- matrix(unlist(rows), ncol = 2, byrow = TRUE)
  data.frame(rt = m[, 1], response = factor(ifelse(m[, 2] == 1, "upper",
                                                   "lower"),
                                            levels = c("upper", "lower")))
}

test_that("each row of the walk is the trial of the R re-run at that position", {
  cases <- list(list(), list(v = 0, eta = 0, sz = 0, st = 0),
                list(v = -0.3, z = 0.08, sz = 0.02))
  for (cs in cases) {
    args <- c(list(n = 40, dt = 1e-3), utils::modifyList(wm, cs))
    got <- from_seed(3, function() do.call(walk, args))
    want <- from_seed(3, function() do.call(walk_rerun, args))
    expect_identical(got, want, label = deparse(cs))
  }
})

test_that("the walk in trial order draws what one zigpath2 call draws", {
  got <- from_seed(41, function() walk(300, dt = 1e-4))
  want <- from_seed(41, function() {
    zig2(v = wm$v, a = wm$a, z = wm$z, s = 0.1, eta2 = wm$eta^2, sz = wm$sz,
         Ter = wm$Ter, st = wm$st, n = 300, dt = 1e-4)
  })
  d <- got$out
  nU <- sum(d$response == "upper")
  expect_identical(d$rt[d$response == "upper"], want$out$upper[seq_len(nU)])
  expect_identical(d$rt[d$response == "lower"],
                   want$out$lower[seq_len(300 - nU)])
  expect_identical(got$seed, want$seed)
  expect_s3_class(d, "data.frame")
  expect_identical(names(d), c("rt", "response"))
  expect_identical(levels(d$response), c("upper", "lower"))
  expect_identical(nrow(walk(0)), 0L)
})

test_that("upper and lower responses interleave in trial order", {
  set.seed(6)
  d <- walk(20, v = 0, eta = 0, dt = 1e-4)
  expect_setequal(as.character(d$response), c("upper", "lower"))
  # Not all upper rows first: some lower trial comes before an upper one.
  expect_true(is.unsorted(as.integer(d$response)))
})

test_that("the walk with a progress bar gives the same samples", {
  set.seed(5)
  one <- walk(103, dt = 1e-4)
  set.seed(5)
  out <- capture.output(barred <- walk(103, dt = 1e-4, progress = TRUE,
                                       chunk = 10))
  expect_identical(barred, one)
  expect_true(any(grepl("100%", out)))
})

test_that("parameter vectors recycle to one parameter set per trial", {
  design <- list(a = c(0.1, 0.12, 0.14), v = c(0.2, -0.1),
                 z = c(0.05, 0.06, 0.06, 0.07), Ter = 0.3, eta = c(0, 0.1),
                 sz = c(0, 0.02, 0.04), st = c(0.1, 0), s = c(0.1, 0.12))
  n <- 24
  got <- from_seed(9, function() do.call(walk, c(list(n, dt = 1e-4), design)))
  want <- from_seed(9, function() {
    rows <- lapply(seq_len(n), function(i) {
      one <- lapply(design, function(x) x[(i - 1) %% length(x) + 1])
      do.call(walk, c(list(1, dt = 1e-4), one))
    })
    do.call(rbind, rows)
  })
  expect_identical(got, want)
})

test_that("a trial with an NA parameter gives NA and draws nothing", {
  set.seed(2)
  d <- walk(6, v = c(0.2, NA, 0.1), dt = 1e-4)
  after <- .Random.seed
  set.seed(2)
  ref <- walk(4, v = c(0.2, 0.1), dt = 1e-4)
  expect_identical(after, .Random.seed)
  expect_identical(d[c(1, 3, 4, 6), ], ref[1:4, ], ignore_attr = TRUE)
  expect_true(all(is.na(d$rt[c(2, 5)]) & is.na(d$response[c(2, 5)])))
})

test_that("rddm_fixed equals the walk without variability at dt = 5e-5", {
  for (cs in list(list(v = 0.5, a = 0.1, z = 0.05, s = 0.5, Ter = 0.3),
                  list(v = -1, a = 0.12, z = 0.08, s = 0.2, Ter = 0.25))) {
    got <- from_seed(8, function() do.call(rddm_fixed, c(list(60), cs)))
    want <- from_seed(8, function() {
      do.call(rddm, c(list(60, method = "walk", dt = 5e-5), cs))
    })
    expect_identical(got, want)
  }
})

test_that("rddm_fixed's rows are zigpath's trials in order, one step longer", {
  cs <- list(v = 0.5, a = 0.1, z = 0.05, s = 0.5, Ter = 0.3)
  set.seed(8)
  d <- do.call(rddm_fixed, c(list(60), cs))
  set.seed(8)
  per_trial <- lapply(1:60, function(i) do.call(zig, c(cs, n = 1)))
  up <- vapply(per_trial, function(r) r$upper != -1, NA)
  zig_time <- vapply(per_trial, function(r) max(r$upper, r$lower), 0)
  expect_identical(d$response == "upper", up)
  expect_equal(d$rt, zig_time + 5e-5, tolerance = 1e-13)
  set.seed(8)
  all <- do.call(zig, c(cs, n = 60))
  expect_identical(d$rt[up] - 5e-5, all$upper[seq_len(sum(up))],
                   tolerance = 1e-13)
})

test_that("zigpath's time converts to its count of steps exactly", {
  # The sum of 5e-5 added j times as zigpath adds it, at checkpoints.
  j <- c(1, 2, 3, 10, 999, 65536, 123457, 3e5)
  t <- 0
  sums <- double(length(j))
  for (i in seq_len(max(j))) {
    t <- t + 5e-5
    sums[j == i] <- t
  }
  expect_identical(vapply(j, velkor:::zigpath_sum, 0), sums)
  expect_identical(vapply(sums, velkor:::zigpath_count, 0), j)
  # Beyond 2^25 steps, where rounding the time no longer gives the count: a
  # walk with p < 0 steps up ceiling((a - z)/step) times.
  s <- 1.2e-7
  k <- ceiling(0.05 / (s * 0.007071067811865475))
  expect_gt(k, 2^25)
  r <- zig(v = 100, a = 0.1, z = 0.05, s = s, Ter = 0, n = 1)
  expect_identical(velkor:::zigpath_count(r$upper), k - 1)
  expect_identical(velkor:::zigpath_sum(k - 1), r$upper)
})

test_that("the step estimate is the mean decision time and bounds it", {
  # Against a brute-force maximum over starts, and against the walk.
  mdt <- velkor:::mean_decision_time
  cases <- data.frame(a = c(0.12, 0.12, 1, 0.1), v = c(0, 0.25, -3, 1e-9),
                      z = c(0.06, 0.03, 0.7, 0.02), sz = c(0.04, 0, 0.2, 0),
                      s = c(0.1, 0.1, 1, 0.1))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    x <- seq(cs$z - cs$sz / 2, cs$z + cs$sz / 2, length.out = 2001)
    brute <- max(mdt(x, rep(cs$v, length(x)), cs$a, cs$s))
    got <- velkor:::slowest_start_time(cs$z - cs$sz / 2, cs$z + cs$sz / 2,
                                       cs$v, cs$a, cs$s)
    expect_equal(got, brute, tolerance = 1e-6, label = paste("case", i))
  }
  expect_equal(mdt(0.03, 0, 0.12, 0.1), 0.03 * 0.09 / 0.01)
  expect_equal(mdt(0.03, 0.25, 0.12, 0.1), mdt(0.09, -0.25, 0.12, 0.1))
  for (cs in list(list(eta = 0, sz = 0, st = 0), list())) {
    set.seed(1)
    d <- walk(4000, dt = 1e-4, .m = utils::modifyList(wm, cs))
    p <- do.call(velkor:::check_params,
                 c(list(1), utils::modifyList(wm, c(cs, s = 0.1))))
    bound <- velkor:::walk_time_bound(p)
    dtime <- d$rt - wm$Ter
    se <- sd(dtime) / sqrt(length(dtime))
    expect_lt(mean(dtime), bound + 4 * se + 1e-3)
    if (length(cs) > 0)  # no variability: the estimate is the mean
      expect_gt(mean(dtime), bound - 4 * se - 1e-3)
  }
})

# Runs expr under a generous time limit, so that a walk let through fails
# the test rather than hanging it.
limited <- function(expr) {
  on.exit(setTimeLimit(elapsed = Inf))
  setTimeLimit(elapsed = 10, transient = TRUE)
  force(expr)
}

test_that("walks that could not be stopped or would be degenerate are refused", {
  m0 <- list(a = 0.12, v = 0.25, Ter = 0.3)
  refusals <- list(
    list(list(dt = 1), "'dt' = 1 is too large for 's' = 0.1 and the drift: \\|v\\| \\* sqrt\\(dt\\) / s = 2.5 is at least 1"),
    list(list(dt = 1e-300), "'dt' = 1e-300 is too small for 's' = 0.1: the walk would take about 2.17e\\+299 steps per trial"),
    list(list(s = 1e-300), "'dt' = 5e-05 is too large for 's' = 1e-300 and the drift"),
    list(list(s = 1e-300, v = 0), "'dt' = 5e-05 is too small for 's' = 1e-300: the walk would take about Inf steps"),
    list(list(s = 5e-324, v = 0), "give the walk a step s \\* sqrt\\(dt\\) of 0"),
    list(list(dt = 0.5, v = 0), "the walk's step s \\* sqrt\\(dt\\) = 0.0707 reaches a boundary from z \\(min\\(z, a - z\\) = 0.06\\)"),
    list(list(dt = 1e-13, eta = 0.1), "would take about 3.6e\\+12 steps per trial"),
    list(list(v = c(0.25, 0.25, 30), dt = 1e-4), "the drift \\(trial 3\\)"))
  for (r in refusals) {
    set.seed(12)
    before <- .Random.seed
    args <- c(list(10, method = "walk"), utils::modifyList(m0, r[[1]]))
    expect_error(limited(do.call(rddm, args)), r[[2]], label = r[[2]])
    expect_identical(.Random.seed, before)
  }
  fixed <- list(
    list(list(s = 1e-300), "dt = 5e-5 \\(fixed\\) is too large for 's' = 1e-300 and the drift: .*take a larger 's'"),
    list(list(s = 1e-300, v = 0), "dt = 5e-5 \\(fixed\\) is too small for 's' = 1e-300: the walk would take about Inf steps"),
    list(list(s = 10, v = 0), "reaches a boundary from z .* take a smaller 's'"),
    list(list(s = 1e-4, v = 0), "would take about 7.2e\\+09 steps"))
  for (r in fixed) {
    set.seed(12)
    before <- .Random.seed
    expect_error(limited(do.call(rddm_fixed, c(list(10), utils::modifyList(m0, r[[1]])))),
                 r[[2]], label = r[[2]])
    expect_identical(.Random.seed, before)
  }
})

test_that("a coarse walk and drifts that walk one way are warned of", {
  expect_warning(walk(5, dt = 0.01, eta = 0, sz = 0),
                 "step s \\* sqrt\\(dt\\) = 0.01 is more than a tenth of min\\(z, a - z\\) = 0.06")
  expect_warning(rddm_fixed(5, a = 0.006, v = 0, Ter = 0.3),
                 "more than a tenth .* consider a smaller 's'")
  expect_warning(walk(5, v = 0, eta = 3, dt = 1e-3),
                 "a share of 0.[0-9]+ of the trials' drifts have \\|drift\\|")
  expect_silent(walk(5, dt = 1e-4))
})

test_that("bad walk arguments stop rddm with a clear message", {
  bad <- list(
    list(list(a = 0), "'a' must be greater than 0; it is 0."),
    list(list(a = c(0.12, -1)), "'a' must be greater than 0; a\\[2\\] is -1."),
    list(list(a = "0.1"), "'a' must be numeric."),
    list(list(v = Inf), "'v' must be finite; it is Inf."),
    list(list(z = 0.12), "'z' must lie in \\(0, a\\) = \\(0, 0.12\\)"),
    list(list(eta = -0.1), "'eta' must be at least 0"),
    list(list(sz = 0.2), "'sz' must lie in \\[0, 2 \\* min\\(z, a - z\\)\\]"),
    list(list(Ter = 0.01), "'Ter' must be at least st/2 = 0.05"),
    list(list(s = 0), "'s' must be greater than 0"),
    list(list(dt = -1), "'dt' must be greater than 0"),
    list(list(dt = c(1e-4, 1e-3)), "'dt' must be a single finite number"),
    list(list(progress = NA), "'progress' must be TRUE or FALSE"),
    list(list(chunk = 0), "'chunk' must be at least 1"))
  for (b in bad)
    expect_error(do.call(walk, c(list(5), b[[1]])), b[[2]], label = b[[2]])
  for (method in list("euler", NA_character_, 1, c("walk", "exact")))
    expect_error(rddm(5, a = 0.12, v = 0, Ter = 0.3, method = method),
                 "'method' must be \"exact\" or \"walk\".", fixed = TRUE)
  set.seed(1)
  d <- rddm(5, a = 0.12, v = 0, Ter = 0.3, method = "w")
  set.seed(1)
  expect_identical(d, rddm(5, a = 0.12, v = 0, Ter = 0.3, method = "walk"))
  for (n in list(-1, 1.5, NA, c(1, 2), "3", 2^31))
    expect_error(walk(n), "'n' must be a single non-negative whole")
})
