# The log-likelihood of trials censored by a response deadline, against
# the survival probabilities integrated from the density.

# P(response, T > d) by integrating the density from d on (the sum over
# both responses where response is NA).
survival_by_integration <- function(d, response, p) {
  one <- function(r) stats::integrate(function(t)
    do.call(dddm, c(list(t, r), p)), d, Inf, rel.tol = 1e-12)$value
  if (is.na(response)) one("upper") + one("lower") else one(response)
}

test_that("a deadline censors trials without a time or after it, each contributing its log survival probability", {
  cases <- list(
    list(p = list(a = 0.12, v = 0.2, z = 0.05, Ter = 0.3, eta = 0.1, sz = 0.02,
                  st = 0.1), deadline = 0.55),
    list(p = list(a = 0.1, v = -0.1, Ter = 0.25), deadline = 0.4),
    list(p = list(a = 1.1, v = 1.5, z = 0.6, Ter = 0.35, eta = 1, st = 0.05,
                  s = 1), deadline = 0.6))
  for (cs in cases) {
    set.seed(7)
    d <- do.call(rddm, c(list(200), cs$p))
    t <- d$rt
    r <- as.character(d$response)
    late <- which(t > cs$deadline)
    expect_gt(length(late), 2)
    # Some censored trials lose their time, some their response too.
    t[late[1]] <- NA
    r[late[2]] <- NA
    ll <- do.call(ddm_loglik, c(list(t, r), cs$p, list(deadline = cs$deadline)))
    obs <- setdiff(seq_along(t), late)
    direct <- sum(do.call(dddm, c(list(t[obs], r[obs]), cs$p, list(log = TRUE)))) +
      sum(log(vapply(late, function(i)
        survival_by_integration(cs$deadline, r[i], cs$p), 0)))
    expect_equal(ll, direct, tolerance = 1e-8)
  }
})

test_that("deadlines may differ by trial, and a trial after none is observed", {
  p <- list(a = 0.12, v = 0.25, Ter = 0.3, st = 0.08)
  set.seed(9)
  d <- do.call(rddm, c(list(60), p))
  dl <- rep(c(0.5, Inf, NA), 20)
  ll <- do.call(ddm_loglik, c(list(d$rt, d$response), p, list(deadline = dl)))
  cens <- is.finite(dl) & d$rt > dl
  expect_gt(sum(cens), 0)
  direct <- sum(do.call(dddm, c(list(d$rt[!cens], d$response[!cens]), p,
                                list(log = TRUE)))) +
    sum(log(mapply(function(dd, r) survival_by_integration(dd, r, p),
                   dl[cens], as.character(d$response[cens]))))
  expect_equal(ll, direct, tolerance = 1e-8)
  # Without a deadline that censors, the log-likelihood is as before.
  expect_identical(do.call(ddm_loglik, c(list(d$rt, d$response), p,
                                         list(deadline = 100))),
                   do.call(ddm_loglik, c(list(d$rt, d$response), p)))
})

test_that("a deadline that is not positive seconds is an error, and so is the gradient with censored trials", {
  p <- list(a = 0.12, v = 0.25, Ter = 0.3)
  for (bad in list(0, -1, "1", c(1, 2), numeric(0)))
    expect_error(do.call(ddm_loglik, c(list(c(0.4, 0.5, 0.6), "upper"), p,
                                       list(deadline = bad))), "'deadline'")
  expect_error(do.call(ddm_loglik, c(list(c(0.4, 0.9), "upper"), p,
                                     list(deadline = 0.5, gradient = TRUE))),
               "not available")
})
