# The exact sampler: responses with their probabilities and times from
# each response's distribution function, reproducible by seed.

m <- list(a = 0.12, v = 0.25, Ter = 0.3, eta = 0.1, sz = 0.04, st = 0.1)

test_that("exact samples are the inverse of pddm at R's own uniforms", {
  # Re-run of the draws: per trial the response's uniform, the decision
  # time's and the non-decision time's, in trial order.
  # Across the ordinary range: zero widths, the widest a eta, a start
  # range at 0.9 of its limit, a narrow window, a small a.
  cases <- list(m, utils::modifyList(m, list(st = 0, sz = 0, eta = 0)),
                list(a = 0.25, v = -0.5, z = 0.1, Ter = 0.5, eta = 0.3,
                     sz = 0.18, st = 0.4),
                list(a = 0.06, v = 0.5, z = 0.03, Ter = 0.15, eta = 0,
                     sz = 0.054, st = 0.002),
                list(a = 0.2, v = 0, z = 0.1, Ter = 0.7, eta = 0.2, sz = 0,
                     st = 0.2))
  for (mm in cases) {
    n <- 3000
    set.seed(11)
    d <- do.call(rddm, c(list(n), mm))
    set.seed(11)
    k <- if (mm$st > 0) 3 else 2
    u <- matrix(runif(k * n), k)
    Pu <- do.call(pddm, c(list(Inf, "upper"), mm))
    Pl <- do.call(pddm, c(list(Inf, "lower"), mm))
    up <- u[1, ] * (Pu + Pl) < Pu
    expect_identical(d$response == "upper", up)
    lo <- mm$Ter - mm$st / 2
    r <- d$rt - if (mm$st > 0) lo + mm$st * u[3, ] else mm$Ter
    # The decision time's distribution function, G(r) = pddm at r with
    # Ter = st = 0, must meet w P at every sample.
    G <- pddm(r, ifelse(up, "upper", "lower"), a = mm$a, v = mm$v,
              z = if (is.null(mm$z)) mm$a / 2 else mm$z, Ter = 0,
              eta = mm$eta, sz = mm$sz, st = 0)
    expect_lt(max(abs(G - u[2, ] * ifelse(up, Pu, Pl))), 1e-7)
  }
})

test_that("a million exact samples pass a Kolmogorov-Smirnov test", {
  set.seed(3)
  d <- do.call(rddm, c(list(1e6), m))
  expect_identical(levels(d$response), c("upper", "lower"))
  for (r in c("upper", "lower")) {
    P <- do.call(pddm, c(list(Inf, r), m))
    x <- d$rt[d$response == r]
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
  # A design equals its trials drawn one at a time on the same stream.
  set.seed(4)
  one <- rddm(6, a = 0.12, v = c(0.3, -0.3, 0.1), Ter = c(0.3, 0.4), st = 0.05)
  set.seed(4)
  each <- do.call(rbind, lapply(1:6, function(i)
    rddm(1, a = 0.12, v = c(0.3, -0.3, 0.1)[(i - 1) %% 3 + 1],
         Ter = c(0.3, 0.4)[(i - 1) %% 2 + 1], st = 0.05)))
  expect_equal(one, each, tolerance = 1e-12)
  # NA parameters give NA trials that draw nothing.
  set.seed(4)
  na <- rddm(3, a = 0.12, v = c(0.3, NA, 0.1), Ter = 0.3)
  expect_true(is.na(na$rt[2]) && is.na(na$response[2]))
  expect_identical(nrow(rddm(0, a = 0.12, v = 0.1, Ter = 0.3)), 0L)
})
