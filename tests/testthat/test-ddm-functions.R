# dddm, pddm, qddm and ddm_loglik as a user calls them: values against the
# convolution oracle of helper-oracle.R, recycling, attributes, NA, and the
# messages of bad arguments.

m <- list(a = 0.12, v = 0.25, z = 0.06, Ter = 0.3, eta = 0.1, sz = 0.04,
          st = 0.1)
call_m <- function(f, ..., .m = m) do.call(f, c(list(...), .m))

test_that("pddm agrees with the convolution, zero widths included", {
  cases <- list(list(), list(sz = 0), list(st = 0), list(sz = 0, st = 0),
                list(eta = 0, v = -0.1, z = 0.05))
  for (cs in cases) {
    mm <- utils::modifyList(m, cs)
    p <- pars(mm$a, mm$Ter, mm$eta, mm$z, mm$sz, mm$st, mm$v)
    for (t in c(0.2505, 0.27, 0.31, 0.34, 0.35, 0.36, 0.45, 1.2)) {
      for (r in c("upper", "lower")) {
        got <- call_m(pddm, t, r, .m = mm)
        expect_lt(abs(got - cdf_oracle(t, r == "upper", p)), 1e-10)
      }
    }
  }
})

test_that("pddm recycles its arguments and keeps the attributes of t", {
  t <- matrix(c(0.3, NA, 0.5, Inf), 2, dimnames = list(c("a", "b"), NULL))
  y <- call_m(pddm, t, "upper")
  expect_identical(dim(y), dim(t))
  expect_identical(dimnames(y), dimnames(t))
  expect_true(is.na(y[2]) && !is.nan(y[2]))
  expect_equal(y[4] + call_m(pddm, Inf, "lower"), 1, tolerance = 1e-13)
  expect_identical(names(call_m(pddm, c(x = 0.4, y = 0.5))), c("x", "y"))
  # Every argument recycles; one call equals the calls one by one.
  v <- c(0.1, -0.2, 0.3)
  t3 <- c(0.4, 0.5)
  both <- call_m(pddm, t3, c("upper", "lower", "upper"), .m =
                   utils::modifyList(m, list(v = v)))
  each <- vapply(1:3, function(i)
    call_m(pddm, t3[(i - 1) %% 2 + 1], c("upper", "lower", "upper")[i],
           .m = utils::modifyList(m, list(v = v[i]))), 0)
  expect_identical(both, each)
  expect_identical(call_m(pddm, numeric(0)), numeric(0))
  expect_identical(call_m(pddm, 0.4, .m = utils::modifyList(m, list(a = numeric(0)))),
                   numeric(0))
})

test_that("responses may be characters, factors or 1 (lower) and 2 (upper)", {
  t <- c(0.4, 0.6)
  up <- call_m(dddm, t, "upper")
  lo <- call_m(dddm, t, "lower")
  expect_identical(call_m(dddm, t, c(2, 1)), c(up[1], lo[2]))
  expect_identical(call_m(dddm, t, factor(c("upper", "lower"))), c(up[1], lo[2]))
  expect_identical(call_m(dddm, t, c("upper", NA)), c(up[1], NA))
})

test_that("qddm inverts pddm and gives NA beyond the boundary probability", {
  for (r in c("upper", "lower")) {
    P <- call_m(pddm, Inf, r)
    p <- c(1e-6, 0.05, 0.3, 0.6, 0.9, 0.999) * P
    q <- call_m(qddm, p, r)
    expect_equal(call_m(pddm, q, r), p, tolerance = 1e-10)
  }
  # P(response) as one model asked at many times has it (the end of the
  # table qddm inverts); asked alone it comes from a fixed rule, which
  # agrees to far below any tolerance but not to the last bit.
  pu <- call_m(pddm, rep(Inf, 16), "upper")[1]
  expect_lt(abs(call_m(pddm, Inf, "upper") - pu), 1e-14)
  expect_identical(call_m(qddm, c(0, pu, 1, NA), "upper"),
                   c(m$Ter - m$st / 2, NA, NA, NA))
  expect_warning(y <- call_m(qddm, c(-0.1, 1.5)), "outside \\[0, 1\\]")
  expect_identical(y, c(NaN, NaN))
})

test_that("ddm_loglik sums the log densities over a design", {
  t <- c(0.35, 0.42, 0.5, 0.61, 0.8, 1.1)
  r <- c("upper", "lower", "upper", "upper", "lower", "upper")
  v <- rep(c(0.1, 0.3), 3)
  mm <- utils::modifyList(m, list(v = v))
  expect_equal(call_m(ddm_loglik, t, r, .m = mm),
               sum(call_m(dddm, t, r, log = TRUE, .m = mm)), tolerance = 1e-14)
  expect_identical(call_m(ddm_loglik, c(t, NA), "upper"), NA_real_)
  expect_identical(call_m(ddm_loglik, 0.1, "upper"), -Inf)
})

test_that("values that cannot be computed are NA with a warning", {
  expect_warning(q <- qddm(c(0.1, 0.4), "upper", a = 1e-300, v = 1e6, Ter = 0.3),
                 "overflow")
  expect_identical(q, c(NA_real_, NA_real_))
})

bad_args <- list(
  list(list(a = 0), "'a' must be greater than 0; it is 0\\."),
  list(list(a = -1), "'a' must be greater than 0"),
  list(list(a = "0.1"), "'a' must be numeric"),
  list(list(a = c(0.12, -0.2)), "'a' must be greater than 0; a\\[2\\] is -0.2"),
  list(list(v = Inf), "'v' must be finite"),
  list(list(z = 0), "'z' must lie in \\(0, a\\) = \\(0, 0.12\\)"),
  list(list(z = 0.12), "'z' must lie in"),
  list(list(eta = -0.1), "'eta' must be at least 0"),
  list(list(sz = 0.2), "'sz' must lie in \\[0, 2 \\* min\\(z, a - z\\)\\] = \\[0, 0.12\\]"),
  list(list(sz = -0.01), "'sz' must be at least 0"),
  list(list(st = -1), "'st' must be at least 0"),
  list(list(Ter = 0.01), "'Ter' must be at least st/2 = 0.05; it is 0.01"),
  list(list(s = 0), "'s' must be greater than 0"),
  list(list(z = 0.1 / 3, a = 0.1, sz = 0.07), "'sz' must lie in \\[0, 2 \\* min\\(z, a - z\\)\\] = \\[0, 0.066666666666666666\\]"))

test_that("bad parameters stop every function with a message naming them", {
  for (b in bad_args) {
    mm <- utils::modifyList(m, b[[1]])
    expect_error(call_m(dddm, 0.4, .m = mm), b[[2]])
    expect_error(call_m(pddm, 0.4, .m = mm), b[[2]])
    expect_error(call_m(qddm, 0.1, .m = mm), b[[2]])
    expect_error(call_m(ddm_loglik, 0.4, "upper", .m = mm), b[[2]])
  }
  expect_error(call_m(pddm, "0.4"), "'t' must be numeric")
  expect_error(call_m(qddm, "a"), "'p' must be numeric")
  expect_error(call_m(pddm, 0.4, "up"), "\"upper\" or \"lower\", not \"up\"")
  expect_error(call_m(pddm, 0.4, 3), "2 \\(upper\\) or 1 \\(lower\\), not 3")
  expect_error(call_m(dddm, 0.4, log = NA), "'log' must be TRUE or FALSE")
})

test_that("widths at their computed limits are accepted", {
  # 2 * min(z, a - z) and st/2 rounded in floating point.
  expect_silent(d <- dddm(0.4, "upper", a = 0.1, v = 0, z = 0.05, sz = 0.1,
                          Ter = 0.3))
  expect_true(is.finite(d))
  z <- 0.1 / 3
  expect_silent(pddm(0.5, "lower", a = 0.1, v = 0.1, z = z, sz = 2 * z,
                     Ter = 0.3 / 2, st = 0.3))
})

test_that("single times in and just past the window agree with the table", {
  # A few times of one parameter set take the fixed rules of single
  # times, 16 or more share a table: two independent computations of the
  # same values, both within the stated 1e-9.
  sets <- list(m, utils::modifyList(m, list(st = 0.002)),
               list(a = 0.25, v = -0.5, z = 0.1, Ter = 0.5, eta = 0.3,
                    sz = 0.18, st = 0.4),
               list(a = 0.06, v = 0.5, z = 0.03, Ter = 0.2, eta = 0,
                    sz = 0.054, st = 0.3))
  for (mm in sets) {
    lo <- mm$Ter - mm$st / 2
    hi <- mm$Ter + mm$st / 2
    t <- c(lo + mm$st * c(1e-4, 0.3, 0.7, 1), hi + c(1e-9, 1e-6, 1e-3),
           hi + 0.9 * mm$st)
    for (r in c("upper", "lower")) {
      many <- call_m(pddm, rep(t, 2), r, .m = mm)[seq_along(t)]
      one <- vapply(t, function(ti) call_m(pddm, ti, r, .m = mm), 0)
      expect_lt(max(abs(one - many)), 1e-9)
    }
  }
})
