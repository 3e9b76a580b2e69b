# The fixed-parameter walk, draw for draw against helper-walk.R's re-run.

zig_cases <- list(
  list(name = "ordinary", v = 0.25, a = 0.12, z = 0.06, s = 0.1, Ter = 0.3,
       n = 4),
  list(name = "coarse steps", v = 1, a = 0.12, z = 0.05, s = 1, Ter = 0.2,
       n = 60),
  list(name = "negative drift", v = -2, a = 0.1, z = 0.07, s = 0.8,
       Ter = 0.25, n = 60),
  list(name = "start above a", v = 0.3, a = 0.1, z = 0.2, s = 1, Ter = 0.3,
       n = 10),
  list(name = "start at a", v = 0, a = 0.1, z = 0.1, s = 1, Ter = 0.3,
       n = 30),
  list(name = "start below 0", v = 0.3, a = 0.1, z = -0.05, s = 1,
       Ter = 0.3, n = 10),
  list(name = "p below 0", v = 200, a = 0.1, z = 0.05, s = 1, Ter = 0.3,
       n = 5),
  list(name = "p above 1", v = -200, a = 0.1, z = 0.05, s = 1, Ter = 0.3,
       n = 5),
  list(name = "drift NaN", v = NaN, a = 0.1, z = 0.05, s = 1, Ter = 0.3,
       n = 5),
  list(name = "a = 0", v = 0.5, a = 0, z = 0, s = 1, Ter = 0.3, n = 40),
  list(name = "infinite s and z", v = 0.1, a = 0.1, z = Inf, s = Inf,
       Ter = 0.3, n = 20),
  list(name = "n = 0", v = 0.1, a = 0.1, z = 0.05, s = 1, Ter = 0.3, n = 0),
  list(name = "n < 0", v = 0.1, a = 0.1, z = 0.05, s = 1, Ter = 0.3, n = -3))

test_that("zigpath draws exactly the walk of the R re-run", {
  for (cs in zig_cases) {
    for (seed in c(1, 20261222)) {
      args <- cs[c("v", "a", "z", "s", "Ter", "n")]
      got <- from_seed(seed, function() do.call(zig, args))
      want <- from_seed(seed, function() do.call(zig_rerun, args))
      expect_identical(got, want, label = paste(cs$name, "seed", seed))
    }
  }
})

test_that("zigpath records every trial once, also when a step lands on 0", {
  # a = 0 and z = step: a step down lands exactly on 0, which is both >= a
  # and <= 0; it counts at the upper boundary only.
  step <- 1 * 0.007071067811865475
  set.seed(3)
  r <- zig(v = 0, a = 0, z = step, s = 1, Ter = 0.3, n = 200)
  nU <- sum(r$upper != -1); nL <- sum(r$lower != -1)
  expect_identical(nU + nL, 200L)
  expect_identical(nL, 0L)  # from z = step every step ends at x >= 0
  expect_true(all(r$upper == 0.3))
})

test_that("zigpath times are 5e-5 summed per step but the last, plus Ter", {
  # p < 0: every step goes up, so from z the walk ends on step
  # ceiling((a - z)/step) and records 5e-5 summed one time fewer.
  step <- 0.1 * 0.007071067811865475
  k <- ceiling((0.1 - 0.05) / step)
  r <- zig(v = 100, a = 0.1, z = 0.05, s = 0.1, Ter = 0.3, n = 2)
  t <- 0
  for (i in seq_len(k - 1)) t <- t + 5e-5
  expect_identical(r$upper, c(t, t) + 0.3)
  expect_identical(r$lower, c(-1, -1))
})

test_that("zigpath refuses bad arguments with its status codes, in order", {
  # A step that is 0 although s > 0 once hung the walk (found by fuzzing).
  refusals <- data.frame(
    a = c(-1, Inf, NaN, -1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, -1, 0.1),
    # 5e-324: the step s sqrt(5e-5) underflows to 0, a walk that never moves
    s = c(0.1, 0.1, 0.1, -1, -1, 0, NaN, -Inf, 5e-324, 0.1, 0.1, 0),
    z = c(rep(0.05, 9), NaN, NaN, NaN),
    status = c(-1L, -1L, -1L, -1L, -2L, -2L, -2L, -2L, -2L, -3L, -1L, -2L))
  sentinel <- c(5, NaN, -Inf)
  for (i in seq_len(nrow(refusals))) {
    rf <- refusals[i, ]
    set.seed(11)
    before <- .Random.seed
    r <- zig(v = 0.1, a = rf$a, z = rf$z, s = rf$s, Ter = 0.3, n = 3,
             upper = sentinel, lower = sentinel)
    expect_identical(r, list(status = rf$status, upper = sentinel,
                             lower = sentinel), label = paste("row", i))
    expect_identical(.Random.seed, before)
  }
})

test_that("zigpath marks exactly the entries without a time with -1", {
  set.seed(5)
  r <- zig(v = 0.5, a = 0.1, z = 0.05, s = 1, Ter = 0.3, n = 50,
           upper = c(rep(99, 50), 42), lower = c(rep(99, 50), 42))
  nU <- sum(r$upper[1:50] != -1)
  nL <- sum(r$lower[1:50] != -1)
  expect_identical(nU + nL, 50L)
  expect_true(all(r$upper[seq_len(nU)] >= 0.3))
  expect_true(all(r$upper[seq_len(50 - nU) + nU] == -1))
  expect_true(all(r$lower[seq_len(nL)] >= 0.3))
  expect_true(all(r$lower[seq_len(50 - nL) + nL] == -1))
  expect_identical(c(r$upper[51], r$lower[51]), c(42, 42))
})
