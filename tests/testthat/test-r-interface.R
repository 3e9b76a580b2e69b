# The user-level functions, through the installed package.

m <- list(a = 0.12, v = 0.25, z = 0.06, Ter = 0.3, eta = 0.1, sz = 0.04,
          st = 0.1)
call_m <- function(f, ..., .m = m) do.call(f, c(list(...), .m))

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
