# The distribution functions of a time-varying model against one another:
# pmodel the integral of dmodel, qmodel its inverse, rmodel its samples,
# ddm_loglik(model =) the sum of log dmodel.

dist_model <- ddm_model(drift = "conflict", bound = "weibull",
                        nondecision = "uniform")
dist_par <- list(a = 0.12, v = 0.2, A = -0.03, tau = 0.05, collapse = 0.5,
                 lambda = 0.4, kappa = 2, Ter = 0.3, st = 0.08)
with_par <- function(f, x, resp, ..., par = dist_par, model = dist_model)
  do.call(f, c(list(x, resp, model), par, list(...)))

test_that("pmodel is the integral of dmodel and reaches P(response) at Inf", {
  tt <- seq(0, 2.5, by = 0.0025)
  total <- 0
  for (resp in c("upper", "lower")) {
    d <- with_par(dmodel, tt, resp)
    p <- with_par(pmodel, tt, resp)
    # Simpson's rule on every other point against pmodel there.
    k <- seq(1, length(tt), by = 2)
    simpson <- c(0, cumsum(vapply(k[-1], function(j)
      (d[j - 2] + 4 * d[j - 1] + d[j]) * 0.0025 / 3, 0)))
    expect_lt(max(abs(simpson - p[k])), 1e-6, label = resp)
    P <- with_par(pmodel, Inf, resp)
    expect_equal(P, p[length(tt)], tolerance = 1e-4)
    upper_tail <- with_par(pmodel, c(0.5, 0.8), resp, lower.tail = FALSE)
    expect_equal(upper_tail, P - with_par(pmodel, c(0.5, 0.8), resp),
                 tolerance = 1e-10)
    total <- total + P
  }
  expect_equal(total, 1, tolerance = 1e-5)
})

test_that("qmodel inverts pmodel, with NA beyond P(response)", {
  for (resp in c("upper", "lower")) {
    P <- with_par(pmodel, Inf, resp)
    p <- c(0.01, 0.25, 0.5, 0.75, 0.99) * P
    q <- with_par(qmodel, p, resp)
    expect_equal(with_par(pmodel, q, resp), p, tolerance = 1e-9)
    expect_equal(with_par(qmodel, 0, resp), 0.3 - 0.04)
    expect_true(is.na(with_par(qmodel, min(1, P + 0.01), resp)))
    qu <- with_par(qmodel, p, resp, lower.tail = FALSE)
    expect_equal(with_par(pmodel, qu, resp, lower.tail = FALSE), p,
                 tolerance = 1e-8)
    expect_equal(with_par(qmodel, log(p), resp, log.p = TRUE), q,
                 tolerance = 1e-12)
  }
})

# The Kolmogorov-Smirnov tests of samples x against the model's
# distribution of each response given it, and the binomial test of the
# count of upper responses.
expect_samples_fit <- function(x, par = dist_par, model = dist_model,
                               level = 1e-3) {
  Pu <- with_par(pmodel, Inf, "upper", par = par, model = model)
  up <- x$response == "upper"
  expect_gt(stats::binom.test(sum(up), nrow(x), Pu)$p.value, level)
  for (resp in c("upper", "lower")) {
    P <- with_par(pmodel, Inf, resp, par = par, model = model)
    rt <- x$rt[x$response == resp]
    cdf <- function(q) with_par(pmodel, q, resp, par = par, model = model) / P
    expect_gt(suppressWarnings(stats::ks.test(rt, cdf)$p.value), level,
              label = resp)
  }
}

test_that("rmodel's inverse samples follow pmodel and repeat under set.seed", {
  set.seed(11)
  x <- do.call(rmodel, c(list(3000, dist_model), dist_par))
  set.seed(11)
  y <- do.call(rmodel, c(list(3000, dist_model), dist_par))
  expect_identical(x, y)
  expect_named(x, c("rt", "response"))
  expect_samples_fit(x)
})

test_that("rmodel's walk follows pmodel and repeats under set.seed", {
  set.seed(12)
  x <- do.call(rmodel, c(list(3000, dist_model), dist_par,
                         list(method = "walk", dt = 2e-4)))
  set.seed(12)
  y <- do.call(rmodel, c(list(3000, dist_model), dist_par,
                         list(method = "walk", dt = 2e-4)))
  expect_identical(x, y)
  expect_samples_fit(x)
})

test_that("rmodel draws per-trial parameters set by set", {
  par <- dist_par
  par$v <- rep(c(0.3, -0.1), each = 1500)
  set.seed(13)
  x <- do.call(rmodel, c(list(3000, dist_model), par))
  for (k in 1:2) {
    pk <- par
    pk$v <- c(0.3, -0.1)[k]
    expect_samples_fit(x[(k - 1) * 1500 + 1:1500, ], par = pk)
  }
})

test_that("ddm_loglik with a model is the sum of the log densities of dmodel", {
  set.seed(14)
  x <- do.call(rmodel, c(list(200, dist_model), dist_par))
  cond <- rep(c(0.3, 0.1), each = 100)
  par <- dist_par
  par$v <- cond
  ll <- do.call(ddm_loglik, c(list(x$rt, x$response, model = dist_model),
                              par))
  expect_equal(ll, sum(log(with_par(dmodel, x$rt, x$response, par = par))),
               tolerance = 1e-12)
  # Parameters matched by name, the time-constant ones as well.
  m <- ddm_model()
  a <- ddm_loglik(x$rt, x$response, a = 0.12, v = cond, Ter = 0.3, st = 0.08,
                  model = m)
  b <- ddm_loglik(x$rt, x$response, model = m, a = 0.12, v = cond,
                  Ter = 0.3, st = 0.08, tol = 1e-6)
  ref <- ddm_loglik(x$rt, x$response, a = 0.12, v = cond, Ter = 0.3,
                    st = 0.08)
  expect_equal(a, ref, tolerance = 1e-4)
  expect_equal(b, ref, tolerance = 1e-6)
  # A deadline censors the trials after it.
  dl <- 0.6
  cens <- x$rt > dl
  ll <- do.call(ddm_loglik, c(list(x$rt, x$response, model = dist_model,
                                   deadline = dl), par))
  keep <- which(!cens)
  expected <- sum(log(with_par(dmodel, x$rt[keep], x$response[keep],
                               par = lapply(par, function(p)
                                 if (length(p) > 1) p[keep] else p)))) +
    sum(log(with_par(pmodel, rep(dl, sum(cens)), x$response[cens],
                     par = lapply(par, function(p)
                       if (length(p) > 1) p[cens] else p),
                     lower.tail = FALSE)))
  expect_equal(ll, expected, tolerance = 1e-12)
})

test_that("ddm_loglik with a model takes a condition with one response only", {
  m <- ddm_model(bound = "linear")
  rt <- c(0.45, 0.5, 0.62, 0.7, 0.41, 0.55)
  resp <- c("upper", "upper", "upper", "upper", "lower", "upper")
  v <- rep(c(0.4, -0.05), each = 3)
  ll <- ddm_loglik(rt, resp, model = m, a = 0.12, v = v, collapse = 0.03,
                   Ter = 0.3)
  expect_equal(ll, sum(log(dmodel(rt, resp, m, a = 0.12, v = v,
                                  collapse = 0.03, Ter = 0.3))),
               tolerance = 1e-12)
  expect_true(is.finite(ll))
})

test_that("ddm_loglik without a model is as it was", {
  set.seed(15)
  x <- rddm(300, a = 0.1, v = 0.2, Ter = 0.3, sz = 0.02)
  expect_equal(ddm_loglik(x$rt, x$response, 0.1, 0.2, Ter = 0.3,
                              sz = 0.02),
                   sum(dddm(x$rt, x$response, a = 0.1, v = 0.2, Ter = 0.3,
                            sz = 0.02, log = TRUE)), tolerance = 1e-13)
  expect_error(ddm_loglik(x$rt, x$response, 0.1, 0.2, Ter = 0.3, tau = 1),
               "unused argument tau")
})
