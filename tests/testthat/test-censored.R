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

test_that("a deadline that is not positive seconds is an error", {
  p <- list(a = 0.12, v = 0.25, Ter = 0.3)
  for (bad in list(0, -1, "1", c(1, 2), numeric(0)))
    expect_error(do.call(ddm_loglik, c(list(c(0.4, 0.5, 0.6), "upper"), p,
                                       list(deadline = bad))), "'deadline'")
})

test_that("the gradient of a censored trial's term is that of its log survival probability", {
  # Against central differences (Richardson-extrapolated) of the log of
  # P(response) - P(response, T <= d) from pddm's values.
  cases <- list(
    list(p = list(a = 0.12, v = 0.2, z = 0.05, Ter = 0.3, eta = 0.1,
                  sz = 0.02, st = 0.1), response = "upper"),
    list(p = list(a = 0.12, v = 0.2, z = 0.05, Ter = 0.3, eta = 0.1,
                  sz = 0.02, st = 0.1), response = NA),
    list(p = list(a = 0.1, v = -0.15, z = 0.06, Ter = 0.25, eta = 0,
                  sz = 0, st = 0), response = "lower"))
  d <- 0.5
  for (cs in cases) {
    p <- cs$p
    ll <- do.call(ddm_loglik, c(list(c(0.45, NA), c("upper", cs$response)),
                                p, list(deadline = d, gradient = TRUE)))
    got <- attr(ll, "gradient")[2, ]
    logS <- function(q) {
      S <- function(r) do.call(pddm, c(list(Inf, r), q)) -
        do.call(pddm, c(list(d, r), q))
      log(if (is.na(cs$response)) S("upper") + S("lower") else S(cs$response))
    }
    for (k in names(p)) {
      if (p[[k]] == 0 && k %in% c("eta", "sz", "st")) next
      h <- 1e-3 * max(abs(p[[k]]), 0.01)
      D <- vapply(c(h, h / 2), function(h) {
        up <- p; up[[k]] <- p[[k]] + h
        dn <- p; dn[[k]] <- p[[k]] - h
        (logS(up) - logS(dn)) / (2 * h)
      }, 0)
      ref <- (4 * D[2] - D[1]) / 3
      expect_lt(abs(got[[k]] - ref) / max(abs(ref), 1), 1e-6,
                label = sprintf("d/d%s, response %s", k, cs$response))
    }
  }
})

test_that("a fit with a deadline maximises the likelihood of the censored data", {
  set.seed(4)
  p <- list(a = 0.12, v = 0.2, Ter = 0.3, eta = 0.08, st = 0.1)
  d <- do.call(rddm, c(list(400), p))
  dl <- 0.55
  late <- which(d$rt > dl)
  expect_gt(length(late), 40)
  d$rt[late[c(TRUE, FALSE)]] <- NA
  d$response[late[c(FALSE, TRUE, FALSE)]] <- NA
  f <- fit_ddm(d, fixed = list(sz = 0, z = "a/2"), deadline = dl)
  cf <- as.list(coef(f))
  cf$z <- cf$a / 2
  cf$sz <- 0
  obs <- setdiff(seq_len(nrow(d)), late)
  r <- as.character(d$response)
  direct <- sum(do.call(dddm, c(list(d$rt[obs], r[obs]), cf, list(log = TRUE)))) +
    sum(log(vapply(late, function(i) survival_by_integration(dl, r[i], cf), 0)))
  expect_equal(f$loglik, direct, tolerance = 1e-8)
  expect_true(f$converged)
  expect_equal(sum(f$censored), length(late))
  expect_output(print(f), sprintf("Censored by the deadline: %d of 400", length(late)))
  # A column of deadlines, the same for every trial, is the same fit.
  d$dl <- dl
  g <- fit_ddm(d, fixed = list(sz = 0, z = "a/2"), deadline = "dl")
  expect_equal(g$loglik, f$loglik, tolerance = 1e-10)
})

test_that("a fit refuses deadlines it cannot use and times missing without one", {
  set.seed(4)
  d <- rddm(100, a = 0.12, v = 0.2, Ter = 0.3)
  d$rt[3] <- NA
  expect_error(fit_ddm(d), "rows 3 are not")
  cases <- list(list(deadline = -1, msg = "'deadline' must be"),
                list(deadline = "nope", msg = "'deadline' must be"),
                list(deadline = c(1, 2), msg = "'deadline' must be"),
                list(deadline = 1, method = "g2", msg = "method = \"ml\" only"))
  for (cs in cases)
    expect_error(do.call(fit_ddm, c(list(d), cs[names(cs) != "msg"])),
                 cs$msg, fixed = TRUE)
})
