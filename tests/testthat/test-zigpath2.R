# The walk with variability, draw for draw against helper-walk.R's re-run.

zig2_base <- list(v = 0.25, a = 0.12, z = 0.06, s = 0.1, eta2 = 0.01,
                  sz = 0.04, Ter = 0.3, st = 0.1, n = 40, dt = 1e-3)
zig2_cases <- list(
  list(name = "ordinary"),
  list(name = "default dt", s = 1, dt = 0, n = 30),
  list(name = "small dt", n = 3, dt = 5e-5),
  list(name = "dt negative", s = 1, dt = -1, n = 30),
  list(name = "dt NaN", s = 1, dt = NaN, n = 30),
  list(name = "no variability", eta2 = 0, sz = 0, st = 0),
  list(name = "starts above a", z = 0.2, sz = 0.02, n = 10),
  list(name = "starts at or below 0", z = -0.01, sz = 0.02, n = 10),
  list(name = "start range across a", z = 0.12, sz = 0.04, n = 20),
  list(name = "p below 0", v = 100, eta2 = 0, n = 5),
  list(name = "p above 1", v = -100, eta2 = 0, n = 5),
  list(name = "negative eta2", eta2 = -0.01, n = 5),
  list(name = "a = 0", a = 0, z = 0, sz = 0.02, n = 30),
  list(name = "a NaN", a = NaN, n = 5),
  list(name = "s NaN", s = NaN, n = 5),
  list(name = "st, sz infinite", st = Inf, sz = Inf, n = 5),
  list(name = "n = 0", n = 0),
  list(name = "n < 0", n = -2))

test_that("zigpath2 draws exactly the walk of the R re-run", {
  for (cs in zig2_cases) {
    args <- utils::modifyList(zig2_base, cs[names(cs) != "name"])
    for (seed in c(2, 777)) {
      got <- from_seed(seed, function() do.call(zig2, args))
      want <- from_seed(seed, function() do.call(zig2_rerun, args))
      expect_identical(got, want, label = paste(cs$name, "seed", seed))
    }
  }
})

test_that("zigpath2 with no variability walks as zigpath, one step longer", {
  args <- list(v = 0.5, a = 0.1, z = 0.05, s = 1, Ter = 0.3, n = 50)
  set.seed(9)
  r1 <- do.call(zig, args)
  set.seed(9)
  r2 <- do.call(zig2, c(args, eta2 = 0, sz = 0, st = 0, dt = 5e-5))
  nU <- sum(r1$upper != -1)
  expect_identical(sum(r2$upper != 99), nU)
  expect_equal(r2$upper[seq_len(nU)], r1$upper[seq_len(nU)] + 5e-5,
               tolerance = 1e-12)
})

test_that("zigpath2 leaves entries past its counters as passed in", {
  set.seed(4)
  r <- zig2(v = 0, a = 0.1, z = 0.05, s = 1, eta2 = 0, sz = 0, Ter = 0.3,
            st = 0, n = 40, dt = 1e-3, upper = rep(NaN, 41),
            lower = rep(-Inf, 41))
  nU <- sum(!is.nan(r$upper)); nL <- sum(is.finite(r$lower))
  expect_identical(nU + nL, 40L)
  expect_true(all(is.nan(r$upper[-seq_len(nU)])))
  expect_true(all(r$lower[-seq_len(nL)] == -Inf))
})

test_that("zigpath2 raises its host errors before any draw", {
  # A step s sqrt(dt) that underflows to 0 once hung the walk (found by
  # fuzzing): s = 5e-324, or s = 1e-200 with dt = 1e-300.
  errors <- data.frame(
    a = c(-1, -Inf, Inf, 0.1, 0.1, 0.1, -1, Inf, 0.1, 0.1, 0.1),
    s = c(0.1, 0.1, 0.1, 0, -1, -Inf, 0, 0, 5e-324, 1e-200, 1e-200),
    dt = c(rep(0, 10), 1e-300),
    msg = c(rep("Upper bound a should be greater than lower bound 0.", 2),
            "Upper bound a should be finite.",
            rep("s should be greater than 0.", 3),
            "Upper bound a should be greater than lower bound 0.",
            "Upper bound a should be finite.",
            "The step s * sqrt(dt) should be greater than 0.", NA,
            "The step s * sqrt(dt) should be greater than 0."))
  for (i in seq_len(nrow(errors))) {
    e <- errors[i, ]
    set.seed(12)
    before <- .Random.seed
    err <- tryCatch({
      zig2(v = 0.1, a = e$a, z = 0.05, s = e$s, eta2 = 0.01, sz = 0.01,
           Ter = 0.3, st = 0.1, n = if (is.na(e$msg)) 0 else 5, dt = e$dt)
      NA_character_
    }, error = conditionMessage)
    expect_identical(err, e$msg, label = paste("row", i))
    if (!is.na(e$msg)) expect_identical(.Random.seed, before)
  }
})
