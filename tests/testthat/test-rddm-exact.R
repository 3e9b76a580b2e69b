# The exact sampler: responses with their probabilities and times from
# each response's distribution function, reproducible by seed.

test_that("exact samples follow pddm at both boundaries", {
  m <- list(a = 0.12, v = 0.25, Ter = 0.3, eta = 0.1, sz = 0.04, st = 0.1)
  set.seed(3)
  d <- do.call(rddm, c(list(20000), m))
  expect_identical(levels(d$response), c("upper", "lower"))
  for (r in c("upper", "lower")) {
    P <- do.call(pddm, c(list(Inf, r), m))
    x <- d$rt[d$response == r]
    # Choice proportion within four standard errors, times by KS.
    expect_lt(abs(length(x) / nrow(d) - P), 4 * sqrt(P * (1 - P) / nrow(d)))
    F <- function(t) do.call(pddm, c(list(t, r), m)) / P
    expect_gt(suppressWarnings(ks.test(x, F))$p.value, 1e-3)
  }
})

test_that("exact samples are reproducible, in trial order, and follow designs", {
  set.seed(9)
  a <- rddm(200, a = 0.12, v = c(0.3, -0.3), Ter = 0.3)
  set.seed(9)
  b <- rddm(200, a = 0.12, v = c(0.3, -0.3), Ter = 0.3)
  expect_identical(a, b)
  # Odd trials drift up, even ones down: the responses follow the design.
  up <- a$response == "upper"
  expect_gt(mean(up[c(TRUE, FALSE)]), 0.8)
  expect_lt(mean(up[c(FALSE, TRUE)]), 0.2)
  expect_identical(nrow(rddm(0, a = 0.12, v = 0.1, Ter = 0.3)), 0L)
})
