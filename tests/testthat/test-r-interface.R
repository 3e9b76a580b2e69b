# The user-level functions, through the installed package.

m <- list(a = 0.12, v = 0.25, z = 0.06, Ter = 0.3, eta = 0.1, sz = 0.04,
          st = 0.1)
call_m <- function(f, ..., .m = m) do.call(f, c(list(...), .m))

test_that("pddm gives cdfdif's values, recycling t and response", {
  t <- c(0.27, 0.33, 0.45, 1.35)
  got <- call_m(pddm, t, rep(c("upper", "lower"), 2))
  want <- c(cdf1(0.27, 1, p_ref), cdf1(0.33, 0, p_ref), cdf1(0.45, 1, p_ref),
            cdf1(1.35, 0, p_ref))
  expect_identical(got, want)
  expect_identical(call_m(pddm, 0.45, factor("lower")), cdf1(0.45, 0, p_ref))
  expect_identical(call_m(pddm, numeric(0)), numeric(0))
})

test_that("pddm keeps the attributes of t and maps NA to NA, Inf to the limit", {
  t <- matrix(c(0.3, NA, 0.5, Inf), 2, dimnames = list(c("a", "b"), NULL))
  y <- call_m(pddm, t, "upper")
  expect_identical(dim(y), dim(t))
  expect_identical(dimnames(y), dimnames(t))
  expect_true(is.na(y[2]) && !is.nan(y[2]))
  expect_equal(y[4] + call_m(pddm, Inf, "lower"), 1, tolerance = 1e-12)
  expect_identical(names(call_m(pddm, c(x = 0.4, y = 0.5))), c("x", "y"))
})

test_that("pddm with sz = 0 or st = 0 agrees with the convolution", {
  cases <- list(list(sz = 0, st = 0.1), list(sz = 0.04, st = 0),
                list(sz = 0, st = 0))
  for (cs in cases) {
    mm <- utils::modifyList(m, cs)
    p <- pars(mm$a, mm$Ter, mm$eta, mm$z, mm$sz, mm$st, mm$v)
    for (t in c(0.31, 0.34, 0.36, 0.45)) {
      for (r in c("upper", "lower")) {
        got <- call_m(pddm, t, r, .m = mm)
        expect_lt(abs(got - cdf_oracle(t, r == "upper", p)), 1e-9)
      }
    }
  }
})

# rddm takes vectors; its own cases are in test-rddm-walk.R.
bad_args <- list(
  list(list(a = 0), "'a' must be greater than 0; it is 0."),
  list(list(a = -1), "'a' must be greater than 0; it is -1."),
  list(list(a = NA_real_), "'a' must be a single finite number"),
  list(list(a = c(0.1, 0.2)), "'a' must be a single finite number"),
  list(list(a = "0.1"), "'a' must be a single finite number"),
  list(list(v = Inf), "'v' must be a single finite number"),
  list(list(z = 0), "'z' must lie in \\(0, a\\) = \\(0, 0.12\\)"),
  list(list(z = 0.12), "'z' must lie in"),
  list(list(eta = -0.1), "'eta' must be at least 0; it is -0.1."),
  list(list(sz = 0.2), "'sz' must lie in \\[0, 2 \\* min\\(z, a - z\\)\\] = \\[0, 0.12\\]"),
  list(list(sz = -0.01), "'sz' must be at least 0"),
  list(list(st = -1), "'st' must be at least 0"),
  list(list(Ter = 0.01), "'Ter' must be at least st/2 = 0.05"),
  list(list(Ter = NaN), "'Ter' must be a single finite number"))

test_that("bad parameters stop every function with a clear message", {
  for (b in bad_args) {
    mm <- utils::modifyList(m, b[[1]])
    expect_error(call_m(pddm, 0.4, .m = mm), b[[2]])
    expect_error(call_m(qddm, 0.1, .m = mm), b[[2]])
  }
  expect_error(call_m(pddm, "0.4"), "'t' must be numeric")
  expect_error(call_m(pddm, 0.4, "up"), "\"upper\" or \"lower\", not \"up\"")
  expect_error(call_m(pddm, 0.4, NA_character_), "\"upper\" or \"lower\"")
  expect_error(call_m(qddm, "a"), "'p' must be numeric")
})

test_that("qddm inverts pddm and gives NA beyond the boundary probability", {
  pu <- call_m(pddm, Inf, "upper")
  pl <- call_m(pddm, Inf, "lower")
  p <- c(0.05, 0.3, 0.6, 0.9) * pu
  q <- call_m(qddm, p, "upper")
  expect_equal(call_m(pddm, q, "upper"), p, tolerance = 1e-8)
  ql <- call_m(qddm, 0.5 * pl, "lower")
  expect_equal(call_m(pddm, ql, "lower"), 0.5 * pl, tolerance = 1e-8)
  expect_identical(call_m(qddm, c(0, pu, 1, NA), "upper"),
                   c(m$Ter - m$st / 2, NA, NA, NA))
  expect_warning(y <- call_m(qddm, c(-0.1, 1.5)), "outside \\[0, 1\\]")
  expect_identical(y, c(NaN, NaN))
})

test_that("rddm's walk returns zigpath2's samples as a data frame in trial order", {
  set.seed(41)
  d <- call_m(rddm, 300, method = "walk", dt = 1e-4)
  set.seed(41)
  r <- zig2(v = m$v, a = m$a, z = m$z, s = 0.1, eta2 = m$eta^2, sz = m$sz,
            Ter = m$Ter, st = m$st, n = 300, dt = 1e-4)
  nU <- sum(r$upper != 99)
  expect_s3_class(d, "data.frame")
  expect_identical(names(d), c("rt", "response"))
  expect_identical(levels(d$response), c("upper", "lower"))
  up <- d$response == "upper"
  expect_identical(sum(up), nU)
  expect_identical(d$rt[up], r$upper[seq_len(nU)])
  expect_identical(d$rt[!up], r$lower[seq_len(300 - nU)])
  expect_identical(nrow(call_m(rddm, 0, method = "walk")), 0L)
})

test_that("rddm in chunks with a progress bar equals one call", {
  set.seed(5)
  one <- call_m(rddm, 1003, method = "walk", dt = 1e-4)
  set.seed(5)
  out <- capture.output(chunked <- call_m(rddm, 1003, method = "walk",
                                          dt = 1e-4,
                                          progress = TRUE, chunk = 100))
  expect_identical(chunked, one)
  expect_true(any(grepl("100%", out)))
})

test_that("rddm in parallel with L'Ecuyer-CMRG streams is reproducible", {
  skip_on_os("windows")
  old <- RNGkind("L'Ecuyer-CMRG")
  on.exit(RNGkind(old[1]))
  run <- function() {
    set.seed(2024)
    parallel::mclapply(1:2, function(i) call_m(rddm, 200, method = "walk",
                                                 dt = 1e-4),
                       mc.cores = 2, mc.set.seed = TRUE)
  }
  a <- run()
  b <- run()
  expect_identical(a, b)
  expect_false(identical(a[[1]], a[[2]]))
})

test_that("rddm's choice proportion and quantiles follow pddm", {
  # Tolerance: four Monte-Carlo standard errors plus the walk's
  # discretisation (boundaries half a step beyond a and 0 on average).
  N <- 10000
  dt <- 2e-5
  set.seed(77)
  d <- call_m(rddm, N, method = "walk", dt = dt)
  step <- 0.1 * sqrt(dt)
  walk_m <- utils::modifyList(m, list(a = m$a + step, z = m$z + step / 2))
  for (r in c("upper", "lower")) {
    t <- c(quantile(d$rt[d$response == r], c(0.25, 0.5, 0.75)), Inf)
    emp <- vapply(t, function(ti) mean(d$response == r & d$rt <= ti), 0)
    F <- call_m(pddm, t, r)
    tol <- 4 * sqrt(F * (1 - F) / N) + abs(call_m(pddm, t, r, .m = walk_m) - F)
    expect_true(all(abs(emp - F) < tol), label = r)
  }
})

test_that("rddm_fixed returns zigpath's samples and refuses bad arguments", {
  # Rows in trial order; times of k steps where zigpath counts k - 1.
  set.seed(8)
  d <- rddm_fixed(50, a = 0.1, v = 0.5, z = 0.05, Ter = 0.3, s = 0.5)
  set.seed(8)
  r <- zig(v = 0.5, a = 0.1, z = 0.05, s = 0.5, Ter = 0.3, n = 50)
  up <- d$response == "upper"
  expect_equal(d$rt[up], r$upper[r$upper != -1] + 5e-5, tolerance = 1e-13)
  expect_equal(d$rt[!up], r$lower[r$lower != -1] + 5e-5, tolerance = 1e-13)
  expect_error(rddm_fixed(5, a = 0.1, v = 0, z = 0.2, Ter = 0.3),
               "'z' must lie in \\(0, a\\) = \\(0, 0.1\\)")
  expect_error(rddm_fixed(5, a = Inf, v = 0, Ter = 0.3),
               "'a' must be a single finite")
  expect_error(rddm_fixed(5, a = 0.1, v = 0, Ter = 0.3, s = 0),
               "'s' must be greater than 0")
})
