# fit_ddm where the data do not pin the model down: likelihoods that
# still rise towards the edge of the parameter space, standard errors
# that would mislead, and the fit's time budget.

# 400 ordinary trials with one wild time of 2000 s: the likelihood rises
# without bound as a, v and eta grow (the limit without within-trial
# noise, where a drift near 0 explains the wild time).
set.seed(1)
wild <- rddm(400, a = 0.12, v = 0.2, Ter = 0.3, eta = 0.1, sz = 0.02, st = 0.1)
wild$rt[17] <- 2000
flipped <- transform(wild, response = ifelse(response == "upper", "lower",
                                             "upper"))

ll_at <- function(d, cf, s, deadline = NULL)
  sum(ddm_loglik(d$rt, d$response, cf[["a"]], cf[["v"]], cf[["z"]],
                 cf[["Ter"]], cf[["eta"]], cf[["sz"]], cf[["st"]], s,
                 deadline = if (is.null(deadline)) Inf else deadline))

# 800 trials of a random walk, 40% censored by a deadline of 0.7 s, whose
# likelihood rises (by 0.04) as a, v, z, eta and sz double.
set.seed(1903)
a <- 0.13
censored <- rddm(800, a = a, v = 0.1, z = a / 2, Ter = 0.375, eta = 0.08,
                 sz = 0.3 * a, st = 0.15, method = "walk", dt = 1e-3)

test_that("a likelihood that still rises beyond the range searched makes the fit unconverged, with the direction and the remedies named", {
  cases <- list(
    s0.1 = list(d = wild, s = 0.1, gain = 1, remedy = "'contaminant'"),
    s1 = list(d = wild, s = 1, gain = 1, remedy = "'contaminant'"),
    upper_minority = list(d = flipped, s = 0.1, gain = 1,
                          remedy = "'contaminant'"),
    censored = list(d = censored, s = 0.1, deadline = 0.7, gain = 0.01,
                    remedy = "more uncensored trials \\(a later deadline\\)"))
  for (k in names(cases)) {
    cs <- cases[[k]]
    f <- suppressWarnings(fit_ddm(cs$d, s = cs$s, deadline = cs$deadline))
    expect_false(f$converged, info = k)
    expect_match(f$message, "still rises .*as a, .*grow", info = k)
    expect_match(f$message, cs$remedy, info = k)
    # The verdict checked by the likelihood itself: twice a, v, z, eta
    # and sz is higher still.
    cf <- coef(f)
    up <- cf
    up[c("a", "v", "z", "eta", "sz")] <- 2 * cf[c("a", "v", "z", "eta", "sz")]
    expect_gt(ll_at(cs$d, up, cs$s, cs$deadline), f$loglik + cs$gain,
              label = k)
    expect_equal(ll_at(cs$d, cf, cs$s, cs$deadline), f$loglik,
                 tolerance = 1e-8, info = k)
    # The point beyond the estimate where the check found it higher, in
    # the units of s.
    expect_gt(ll_at(cs$d, f$edge$est, cs$s, cs$deadline), f$loglik,
              label = k)
    out <- capture.output(print(summary(f)))
    expect_true(any(grepl("Convergence: NO - the likelihood still rises", out)),
                info = k)
    expect_true("a" %in% f$unreliable, info = k)
  }
  # With a contaminant share the wild time is a contaminant: a maximum.
  f <- fit_ddm(wild, contaminant = 0.02)
  expect_true(f$converged)
  expect_lt(coef(f)[["a"]], 0.2)
})

test_that("an estimate on the wall of the range searched is no maximum, and its log-likelihood is that of its estimates", {
  # One time of 60 s or 2000 s among 400 of a negative drift: the fits
  # end on the wall of eta (and a).
  p <- list(a = 0.16, v = -0.15, z = 0.09, Ter = 0.45, eta = 0.05, st = 0.2)
  cases <- list(on_wall = list(seed = 500040, t = 60,
                               msg = "lies on the edge of the range searched \\(eta at 20 s, s the diffusion coefficient\\)"),
                rising = list(seed = 500030, t = 2000,
                              msg = "still rises beyond the range searched \\(a at 10 s"))
  for (k in names(cases)) {
    cs <- cases[[k]]
    set.seed(cs$seed)
    d <- do.call(rddm, c(list(400), p))
    d$rt[sample(400, 1L)] <- cs$t
    f <- suppressWarnings(fit_ddm(d))
    expect_false(f$converged, info = k)
    expect_match(f$message, cs$msg, info = k)
    expect_equal(f$loglik, ll_at(d, coef(f), 0.1), tolerance = 1e-8, info = k)
  }
})

test_that("standard errors bought by a width held at its limit are named, and confint profiles them", {
  # 800 trials, 40% censored at 0.7 s, whose fit holds sz at its limit
  # 2 min(z, a - z): the information of a and z holds sz moving with them.
  set.seed(916)
  a <- 0.13
  d <- rddm(800, a = a, v = 0.1, z = a / 2, Ter = 0.375, eta = 0.08,
            sz = 0.3 * a, st = 0.15)
  f <- fit_ddm(d, deadline = 0.7)
  expect_true(f$converged)
  expect_true("sz" %in% f$at_upper)
  expect_true(all(c("a", "z") %in% f$unreliable))
  out <- capture.output(summary(f))
  expect_true(any(grepl("Wald intervals unreliable .*: a, z.*; confint\\(\\) gives them profile", out)))
  expect_warning(expect_message(ci <- confint(f, c("a", "v")),
                                "profile intervals for a"),
                 "sz at its limit, where the likelihood has cusps")
  expect_identical(ci["a", ], suppressWarnings(
    confint(f, "a", method = "profile"))["a", ])
  expect_identical(ci["v", ], confint(f, "v", method = "wald")["v", ])
  # What the warning says: a fit with a held at the profile's upper end
  # (a full search) lies nearer the optimum than the profile's refit.
  held <- fit_ddm(d, deadline = 0.7, fixed = list(a = ci[["a", 2]]))
  expect_lt(2 * (f$loglik - held$loglik), qchisq(0.95, 1))
})

test_that("a fit that runs out of its time budget ends unconverged with that cause", {
  op <- options(velkor.fit_budget = 0.05)
  on.exit(options(op))
  set.seed(3)
  d <- rddm(500, a = 0.12, v = 0.2, Ter = 0.3, eta = 0.1, sz = 0.02, st = 0.1)
  f <- fit_ddm(d)
  expect_false(f$converged)
  expect_match(f$message, "time budget of 0.05 s")
  expect_true(is.finite(f$loglik))
  expect_equal(f$loglik, ll_at(d, coef(f), 0.1), tolerance = 1e-8)
  options(velkor.fit_budget = -1)
  expect_error(fit_ddm(d), "option 'velkor.fit_budget' must be a positive")
})
