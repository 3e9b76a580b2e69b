# fit_ddm: recovery on simulated data with conditions, fixed parameters,
# the optimum against a careful search, the model object's methods, many
# participants through future.apply, and bad data.

true <- list(a = 0.12, z = 0.06, Ter = 0.3, eta = 0.08, sz = 0, st = 0)
sim_conditions <- function(seed, n = 1500) {
  set.seed(seed)
  v <- rep(c(easy = 0.3, hard = 0.1), each = n)
  d <- rddm(2 * n, a = true$a, v = v, z = true$z, Ter = true$Ter,
            eta = true$eta)
  d$strength <- rep(c("easy", "hard"), each = n)
  d
}

test_that("fits recover parameters with conditions within their standard errors", {
  d <- sim_conditions(1)
  f <- fit_ddm(d, depends = list(v = "strength"),
               fixed = list(sz = 0, st = 0))
  expect_true(f$converged)
  want <- c(a = 0.12, v.easy = 0.3, v.hard = 0.1, z = 0.06, Ter = 0.3,
            eta = 0.08)
  cf <- coef(f)
  expect_identical(names(cf), names(want))
  se <- sqrt(diag(vcov(f)))
  expect_true(all(abs(cf - want) < 4 * se))
  # z fixed at the midpoint of its own condition's a.
  g <- fit_ddm(d, depends = list(v = "strength"),
               fixed = list(sz = 0, st = 0, z = "a/2", eta = 0.08))
  expect_identical(names(coef(g)), c("a", "v.easy", "v.hard", "Ter"))
  expect_equal(g$trial$z, g$trial$a / 2)
})

test_that("the optimum is the one a careful search finds", {
  set.seed(7)
  d <- rddm(400, a = 0.1, v = 0.2, Ter = 0.25, eta = 0.1, st = 0.08)
  f <- fit_ddm(d, fixed = list(sz = 0, z = "a/2"))
  # A slow search: many random starts on the natural parameters, tight
  # tolerances, the likelihood straight from ddm_loglik.
  nll <- function(p) {
    if (any(p[c(1, 3, 4, 5)] <= 0) || p[3] < p[5] / 2 || min(d$rt) <= p[3] - p[5] / 2)
      return(1e100)
    -ddm_loglik(d$rt, d$response, a = p[1], v = p[2], Ter = p[3], eta = p[4],
                st = p[5])
  }
  set.seed(8)
  best <- Inf
  for (k in 1:12) {
    p0 <- c(runif(1, 0.07, 0.14), runif(1, 0, 0.4), runif(1, 0.2, 0.27),
            runif(1, 0.02, 0.2), runif(1, 0.01, 0.15))
    r <- optim(p0, nll, control = list(maxit = 5000, reltol = 1e-14))
    r <- optim(r$par, nll, method = "BFGS",
               control = list(maxit = 1000, reltol = 1e-14))
    best <- min(best, r$value)
  }
  expect_gt(f$loglik, -best - 0.01)
})

test_that("the map of single levels agrees with the general map", {
  # The general map is taken by holding a coefficient no layout has.
  d <- rddm(60, a = 0.12, v = 0.25, Ter = 0.3)
  theta <- c(-2.1, 0.25, -1.2, -2.3, -1.1, -0.2, -0.9)
  for (fixed in list(list(), list(z = "a/2", st = 0.05),
                     list(eta = 0, sz = 0, v = 0.2))) {
    lay <- velkor:::ddm_layout(d, list(), fixed)
    th <- theta[seq_len(sum(vapply(lay, `[[`, TRUE, "free")))]
    for (s in c(0.1, 1))
      expect_identical(velkor:::ddm_param_map(lay, s)(th),
                       velkor:::ddm_param_map(lay, s, c(none = 1))(th))
  }
})

test_that("the search keeps the best start and says when no second start agrees", {
  # Two optima, at theta near -1 (value near -1) and near +1 (near +1).
  # From 0.3 the starts are 0.3 (to +1), -0.2 (to -1), 0.8 (to +1) and
  # -0.7 (to -1): the better optimum is found by the second start and
  # confirmed by the fourth.
  f <- function(th) 10 * (th^2 - 1)^2 + th
  for (case in list(list(starts = 1L, conv = TRUE, at = 1, runs = 1L),
                    list(starts = 3L, conv = FALSE, at = -1, runs = 3L),
                    list(starts = 8L, conv = TRUE, at = -1, runs = 4L))) {
    r <- velkor:::ddm_search(f, 0.3, case$starts)
    expect_equal(r$best$par, case$at, tolerance = 0.05)
    expect_identical(r$converged, case$conv)
    expect_identical(length(r$values), case$runs)
  }
  expect_match(velkor:::ddm_search(f, 0.3, 3L)$message, "no second start")
})

test_that("a run stops as having reached the best only where a full run from there ends at it", {
  # Two basins apart in x1 (near -1, the deeper, and +1), a valley in x2;
  # the value carries its gradient. best is the end of a full run into
  # the basin near +1. Each point's oracle is the end of a full run from
  # it; the bowl and the trail tests may only stop runs that end at best.
  f <- function(x) structure(10 * (x[1]^2 - 1)^2 + 0.3 * x[1] + 2 * x[2]^2,
                             gradient = c(40 * x[1] * (x[1]^2 - 1) + 0.3,
                                          4 * x[2]))
  run <- function(th, g = f) velkor:::ddm_nlminb_grad(th, g,
                                                       velkor:::tight_control)
  best <- run(c(1, 0.3))
  ends_at_best <- function(th) sum(abs(run(th)$par - best$par)) < 1e-4
  trail <- list(x = rbind(c(1.2, 0.4), c(1.1, 0.2), best$par),
                v = c(f(c(1.2, 0.4)), f(c(1.1, 0.2)), best$objective))
  pts <- rbind(near = c(1.02, 0.1), valley = c(1.005, 0.4),
               on_trail = c(1.1, 0.22), other_basin = c(-0.97, 0.3),
               ridge = c(0.05, 0.1), far = c(1.5, 1.5))
  stops <- c(near = TRUE, valley = TRUE, on_trail = TRUE,
             other_basin = FALSE, ridge = FALSE, far = FALSE)
  for (k in rownames(pts)) {
    th <- pts[k, ]
    v <- f(th)
    stopped <- velkor:::bowl_tester(f, best)(th, v) ||
      velkor:::on_trail(trail, th, as.vector(v), best$objective)
    expect_identical(stopped, stops[[k]], info = k)
    if (stopped) expect_true(ends_at_best(th), info = k)
  }
})

test_that("runs from starts in the bowl of the best stop early there and runs into a deeper basin go on to it", {
  f <- function(x) structure(10 * (x[1]^2 - 1)^2 + 0.3 * x[1] + 2 * x[2]^2,
                             gradient = c(40 * x[1] * (x[1]^2 - 1) + 0.3,
                                          4 * x[2]))
  opt <- function(th, g) velkor:::ddm_nlminb_grad(th, g,
                                                  velkor:::tight_control)
  best <- opt(c(1, 0.3), f)
  deep <- opt(c(-1, 0.3), f)
  counted <- function() {
    n <- 0
    list(f = function(x, ...) {
      n <<- n + 1
      f(x)
    }, n = function() n)
  }
  for (case in list(list(th = c(1.04, 0.3), reached = TRUE),
                    list(th = c(0.97, -0.25), reached = TRUE),
                    list(th = c(-0.6, 0.5), reached = FALSE),
                    list(th = c(-1.2, -0.4), reached = FALSE))) {
    a <- counted()
    r <- velkor:::run_to_best(a$f, case$th, best, identity, opt,
                              trails = TRUE)
    b <- counted()
    full <- opt(case$th, b$f)
    expect_identical(isTRUE(r$reached), case$reached)
    if (case$reached) {
      expect_lt(a$n(), b$n())
      expect_equal(full$objective, best$objective, tolerance = 1e-8)
    } else {
      expect_equal(r$objective, deep$objective, tolerance = 1e-8)
    }
    expect_identical(nrow(r$trail$x), length(r$trail$v))
  }
})

test_that("an exploring run stops where it has stalled above the best, never on its way into a deeper basin", {
  # Values of runs against a best of 0: one that settles 0.5 above it
  # (falls halving each value), one that falls steadily from 5 to below
  # it, and one that settles within stall_gap of it. Only the first
  # stalls, after stall_span values that fall by less than a
  # stall_safety-th of its height.
  span <- velkor:::stall_span
  runs <- list(settles = 0.5 + 2^-(0:59), falls = seq(5, -1, length.out = 60),
               near = 0.05 + 2^-(0:59))
  first_stop <- function(vals) {
    st <- velkor:::stall_tester(0)
    for (k in seq_along(vals)) if (st$test(vals[k], k)) return(k)
    NA
  }
  k <- first_stop(runs$settles)
  lows <- cummin(runs$settles)
  expect_true(k > span)
  expect_lt(velkor:::stall_safety * (lows[k - span] - lows[k]), lows[k])
  expect_gte(velkor:::stall_safety * (lows[k - 1L - span] - lows[k - 1L]),
             lows[k - 1L])
  expect_identical(first_stop(runs$falls), NA)
  expect_identical(first_stop(runs$near), NA)
  # A run into a deeper basin than the best runs to its end there.
  f <- function(x) structure(10 * (x[1]^2 - 1)^2 + 0.3 * x[1] + 2 * x[2]^2,
                             gradient = c(40 * x[1] * (x[1]^2 - 1) + 0.3,
                                          4 * x[2]))
  opt <- function(th, g) velkor:::ddm_nlminb_grad(th, g,
                                                  velkor:::explore_control)
  best <- opt(c(1, 0.3), f)
  deep <- opt(c(-1, 0.3), f)
  for (th in list(c(-0.6, 0.5), c(-1.2, -0.4), c(-0.3, 1.5))) {
    r <- velkor:::run_to_best(f, th, best, identity, opt, trails = TRUE,
                              stalls = TRUE)
    expect_equal(r$objective, deep$objective, tolerance = 1e-8)
  }
})

test_that("g2 fits minimise the G^2 over quantile bins", {
  # Two conditions; in the easy one the lower response is rare (under 10
  # trials), so that it forms a single bin.
  set.seed(11)
  v <- rep(c(easy = 0.45, hard = 0.15), each = 400)
  d <- rddm(800, a = 0.12, v = v, Ter = 0.3, eta = 0.05)
  d$strength <- rep(c("easy", "hard"), each = 400)
  expect_lt(sum(d$strength == "easy" & d$response == "lower"), 10)
  f <- fit_ddm(d, depends = list(v = "strength"), method = "g2",
               fixed = list(sz = 0, st = 0, eta = 0.05))
  expect_true(f$converged)
  # G^2 from its definition, cell by cell and response by response.
  g2_at <- function(cf) {
    G <- 0
    for (cond in c("easy", "hard")) for (r in c("upper", "lower")) {
      nc <- sum(d$strength == cond)
      t <- d$rt[d$strength == cond & d$response == r]
      q <- if (length(t) >= 10) quantile(t, c(0.1, 0.3, 0.5, 0.7, 0.9),
                                          type = 8, names = FALSE)
      O <- diff(c(0, vapply(q, function(b) sum(t <= b), 0), length(t)))
      P <- pddm(c(q, Inf), r, a = cf[["a"]], v = cf[[paste0("v.", cond)]],
                z = cf[["z"]], Ter = cf[["Ter"]], eta = 0.05)
      E <- nc * diff(c(0, P))
      G <- G + 2 * sum(ifelse(O > 0, O * log(O / E), 0))
    }
    G
  }
  cf <- coef(f)
  expect_equal(f$g2, g2_at(cf), tolerance = 1e-10)
  expect_identical(f$g2_df, 19L - 2L - 5L) # 19 bins, 2 cells, 5 parameters
  for (p in names(cf)) {
    e <- cf
    e[[p]] <- e[[p]] * 1.02
    expect_gt(g2_at(e), f$g2)
  }
  expect_output(print(summary(f)), "G\\^2: .* on 12 df, p = ")
})

test_that("the G^2's bins carry the derivatives of their probabilities in their cells' parameters", {
  # Two cells (drift by condition), every parameter free of its bound;
  # against Richardson differences of the bins' probabilities.
  set.seed(12)
  v <- rep(c(0.35, 0.15), each = 300)
  d <- rddm(600, a = 0.12, v = v, Ter = 0.3, eta = 0.1, sz = 0.03, st = 0.08)
  d$cond <- rep(c("e", "h"), each = 300)
  x <- as.double(d$response == "upper")
  g2 <- velkor:::g2_setup(d$rt, x, d, "cond")
  tp <- list(a = 0.12, v = v, z = 0.06, Ter = 0.3, eta = 0.1, sz = 0.03,
             st = 0.08)
  dp <- attr(velkor:::g2_value(g2, tp, 0.1, TRUE), "dp")
  expect_identical(dim(dp), c(length(g2$edges), 7L))
  cell <- g2$first > 300
  for (k in seq_along(grad_names)) {
    p <- grad_names[k]
    for (c in c(FALSE, TRUE)) {
      f <- function(h) {
        q <- tp
        q[[p]] <- rep_len(q[[p]], 600)
        q[[p]][(seq_len(600) > 300) == c] <- q[[p]][(seq_len(600) > 300) == c] + h
        attr(velkor:::g2_value(g2, q, 0.1), "p")
      }
      h <- 1e-3 * c(a = 0.12, v = 1, z = 0.06, Ter = 0.1, eta = 1, sz = 0.1,
                    st = 0.1)[[p]]
      D <- vapply(h / c(1, 2, 4), function(h) (f(h) - f(-h)) / (2 * h),
                  numeric(length(g2$edges)))
      R <- (4 * D[, 2:3] - D[, 1:2]) / 3
      ref <- (16 * R[, 2] - R[, 1]) / 15
      got <- ifelse(cell == c, dp[, k], 0)
      expect_lt(max(abs(got - ref)), 1e-8, label = sprintf("%s, cell %d", p, c + 1))
    }
  }
})

test_that("profile intervals end where a refit with the value fixed loses the chi-squared quantile", {
  set.seed(12)
  d <- rddm(500, a = 0.1, v = 0.2, Ter = 0.25, eta = 0.02, st = 0.08)
  fix <- list(sz = 0, z = "a/2")
  f <- fit_ddm(d, fixed = fix)
  ci <- confint(f, c("Ter", "eta", "st"), method = "profile")
  # The oracle: fit_ddm itself with the parameter fixed at each end (which
  # also fits Ter fixed with st free, and st fixed with Ter free).
  for (p in rownames(ci)) for (end in ci[p, ]) {
    g <- fit_ddm(d, fixed = c(fix, stats::setNames(list(end), p)))
    D <- 2 * (f$loglik - g$loglik)
    if (end == 0) expect_lte(D, qchisq(0.95, 1))
    else expect_equal(D, qchisq(0.95, 1), tolerance = 0.01 / 3.84)
  }
  expect_true(all(ci[, 1] <= coef(f)[rownames(ci)] &
                  coef(f)[rownames(ci)] <= ci[, 2]))
  expect_error(confint(f, "sz"), "'parm' must name coefficients")
  expect_error(confint(f, level = 1.5), "'level'")
})

test_that("profile intervals of a g2 fit end where G^2 has risen by the chi-squared quantile", {
  # The G^2 information of this fit is nearly singular (Ter's standard
  # error 0.19 s): a first step of one standard error lands far past the
  # end, which must still be where G^2 crosses, not the estimate.
  set.seed(55)
  d <- rddm(1000, a = 0.12, v = 0.25, z = 0.055, Ter = 0.3, eta = 0.1,
            sz = 0.03, st = 0.1)
  f <- fit_ddm(d, method = "g2")
  ci <- confint(f, c("v", "Ter"), method = "profile")
  for (p in rownames(ci)) for (end in ci[p, ]) {
    g <- fit_ddm(d, method = "g2", fixed = stats::setNames(list(end), p))
    expect_equal(g$g2 - f$g2, qchisq(0.95, 1), tolerance = 0.01 / 3.84)
  }
})

test_that("a profile's end is found within the tolerance, at the limit where the model stops", {
  # Increasing through 0 between 0 and 2: linear, curved both ways, and a
  # model that cannot take values past 1.5 (capped as the profile caps
  # them), whose end is that limit.
  cases <- list(
    list(g = function(x) x - 1.3, root = 1.3),
    list(g = function(x) exp(3 * x) - exp(3 * 0.4), root = 0.4),
    list(g = function(x) sqrt(x) - sqrt(1.7), root = 1.7),
    list(g = function(x) if (x < 1.5) x - 2 else 1e5, root = 1.5))
  for (cs in cases) {
    calls <- 0
    g <- function(x) {
      calls <<- calls + 1
      cs$g(x)
    }
    r <- velkor:::profile_root(g, 0, 2, cs$g(0), cs$g(2), 1e-3)
    expect_lt(abs(r - cs$root), 1e-3)
    expect_lte(calls, 40)
  }
})

test_that("the model object answers the usual questions", {
  d <- sim_conditions(2, n = 600)
  full <- fit_ddm(d, depends = list(v = "strength"),
                  fixed = list(sz = 0, st = 0, eta = 0.08))
  null <- fit_ddm(d, fixed = list(sz = 0, st = 0, eta = 0.08))
  ll <- logLik(full)
  expect_identical(attr(ll, "df"), 5L) # a, v.easy, v.hard, z, Ter
  expect_identical(attr(ll, "nobs"), nrow(d))
  expect_equal(AIC(full), -2 * as.numeric(ll) + 2 * 5)
  expect_equal(BIC(null), -2 * as.numeric(logLik(null)) + 4 * log(nrow(d)))
  # The drift does depend on the condition: the likelihood ratio says so.
  expect_gt(2 * (as.numeric(ll) - as.numeric(logLik(null))), qchisq(0.999, 1))
  ci <- confint(full)
  se <- sqrt(diag(vcov(full)))
  expect_equal(unname(ci[, 2] - ci[, 1]), unname(2 * qnorm(0.975) * se))
  p <- predict(full)
  expect_identical(nrow(p), 4L)
  expect_equal(sum(p$p[p$cell == "easy"]), 1, tolerance = 1e-9)
  s1 <- simulate(full, seed = 5)
  s2 <- simulate(full, seed = 5)
  expect_identical(s1, s2)
  expect_identical(dim(s1), c(nrow(d), ncol(d) + 1L))
  out <- capture.output(print(summary(full)))
  expect_true(any(grepl("Convergence: yes", out)))
  expect_true(any(grepl("Std. Error", out)))
})

test_that("a free contaminant share is estimated within its bounds", {
  set.seed(3)
  d <- rddm(1500, a = 0.12, v = 0.25, Ter = 0.3, eta = 0.05)
  k <- sample(1500, 60)
  d$rt[k] <- runif(60, min(d$rt), max(d$rt))
  d$response[k] <- sample(c("upper", "lower"), 60, TRUE)
  fx <- list(sz = 0, st = 0, z = "a/2")
  f <- fit_ddm(d, fixed = fx, contaminant = c(0, 0.2))
  f0 <- fit_ddm(d, fixed = fx)
  p <- coef(f)[["contaminant"]]
  expect_true(p > 0 && p < 0.2)
  expect_lt(AIC(f), AIC(f0))
  expect_error(fit_ddm(d, contaminant = c(0.2, 0.1)), "'contaminant' must be")
})

test_that("fits by participant in parallel equal the sequential ones", {
  skip_if_not_installed("future")
  d <- do.call(rbind, lapply(1:2, function(i) {
    set.seed(20 + i)
    x <- rddm(300, a = 0.1, v = 0.15 * i, Ter = 0.3)
    x$id <- i
    x
  }))
  args <- list(d, fixed = list(sz = 0, st = 0, eta = 0), by = "id")
  seq_fit <- do.call(fit_ddm, args)
  # The workers are new R sessions: they find the package where this one
  # does.
  libs <- Sys.getenv("R_LIBS")
  Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  old <- future::plan(future::multisession, workers = 2)
  on.exit({
    future::plan(old)
    Sys.setenv(R_LIBS = libs)
  })
  par_fit <- do.call(fit_ddm, args)
  expect_identical(seq_fit$estimates, par_fit$estimates)
  expect_identical(nrow(seq_fit$estimates), 2L)
  expect_s3_class(seq_fit$fits[[1]], "ddm_fit")
})

test_that("fits by participant list every coefficient, NA where a participant lacks the condition", {
  set.seed(31)
  d <- rddm(900, a = 0.1, v = rep(c(0.3, 0.1, 0.3), each = 300), Ter = 0.3)
  d$strength <- factor(rep(c("easy", "hard", "easy"), each = 300))
  d$id <- rep(c("p1", "p2"), c(600, 300)) # p2 saw only easy trials
  fits <- fit_ddm(d, depends = list(v = "strength"),
                  fixed = list(sz = 0, st = 0, eta = 0), by = "id")
  est <- fits$estimates
  expect_identical(names(est)[2:5], c("a", "v.easy", "v.hard", "z"))
  expect_identical(est$v.hard[2], NA_real_)
  for (g in 1:2) {
    cf <- coef(fits$fits[[g]])
    expect_identical(unlist(est[g, names(cf)]), cf)
  }
})

test_that("bad data give clear errors", {
  d <- data.frame(rt = c(0.5, 0.6, 0.7, 0.8), response = c(1, 2, 1, 2))
  cases <- list(
    list(transform(d, rt = c(NA, 0.6, 0.7, 0.8)), "positive finite times; rows 1"),
    list(transform(d, rt = c(0, 0.6, 0.7, 0.8)), "positive finite times"),
    list(transform(d[rep(1:4, 10), ], response = 2), "one response only"),
    list(d, "too few trials"),
    list(d[, "rt", drop = FALSE], "no column 'response'"))
  for (cs in cases) expect_error(fit_ddm(cs[[1]]), cs[[2]])
  d$cond <- factor(c("a", "a", "b", "b"), levels = c("a", "b", "c"))
  expect_error(fit_ddm(d, depends = list(v = "cond")), "level without trials: c")
  expect_error(fit_ddm(d, depends = list(w = "cond")), "'depends' must be")
  expect_error(fit_ddm(d, fixed = list(z = "half")), "\"a/2\"")
})

test_that("a fit is the same at either labelling of the responses and in any units of s", {
  # Swapping the responses mirrors the model (v to -v, z to a - z);
  # s = 1 scales a, v, z, eta and sz by 10. Both leave the likelihood
  # as it is, so each fit must reach the same optimum. The first set has
  # the upper response the minority, the second is near chance.
  sets <- list(list(seed = 3, v = -0.1, z = 0.06), list(seed = 4, v = 0.01, z = 0.05))
  for (cs in sets) {
    set.seed(cs$seed)
    d <- rddm(800, a = 0.12, v = cs$v, z = cs$z, Ter = 0.3, eta = 0.1,
              st = 0.1)
    d$answer <- ifelse(d$response == "upper", "correct", "error")
    fx <- list(sz = 0)
    f <- fit_ddm(d, fixed = fx)
    m <- fit_ddm(d, fixed = fx, response = "answer", upper = "error")
    g <- fit_ddm(d, fixed = fx, s = 1)
    for (h in list(f, m, g)) {
      expect_true(h$converged)
      expect_true(all(is.finite(coef(h))))
    }
    # The reported log-likelihood is that of the reported estimates.
    cf <- coef(f)
    expect_equal(f$loglik, do.call(ddm_loglik, c(list(d$rt, d$response),
                                                 as.list(cf), list(sz = 0))),
                 tolerance = 1e-9)
    expect_equal(m$loglik, f$loglik, tolerance = 1e-6 / abs(f$loglik))
    mirrored <- coef(m)
    mirrored[c("v", "z")] <- c(-mirrored[["v"]], mirrored[["a"]] - mirrored[["z"]])
    expect_equal(mirrored, cf, tolerance = 1e-3)
    # The search runs in the units of s = 0.1 whatever s is given: the
    # fits at s = 1 are those at s = 0.1 rescaled, down to the rounding of
    # the rescaling, their standard errors and profile intervals too.
    k <- c(10, 10, 10, 1, 10, 1)
    expect_equal(g$loglik, f$loglik, tolerance = 1e-12)
    expect_equal(coef(g) / k, cf, tolerance = 1e-12)
    expect_equal(vcov(g) / outer(k, k), vcov(f), tolerance = 1e-10)
    expect_equal(g$trial$a / 10, f$trial$a, tolerance = 1e-12)
    expect_equal(confint(g, "v", method = "profile") / 10,
                 confint(f, "v", method = "profile"), tolerance = 1e-8)
  }
})

test_that("fits reach the optimum with a condition of one response only and the upper response the minority", {
  set.seed(21)
  k <- c(250, 100, 100)
  v <- rep(c(-0.3, 0.02, 0.8), k)
  d <- rddm(450, a = 0.1, v = v, Ter = 0.3, eta = 0.05)
  d$strength <- rep(c("neg", "zero", "pos"), k)
  expect_identical(sum(d$strength == "pos" & d$response == "lower"), 0L)
  expect_lt(mean(d$response == "upper"), 0.5)
  fx <- list(sz = 0, st = 0)
  f <- fit_ddm(d, depends = list(v = "strength"), fixed = fx)
  expect_true(f$converged)
  expect_true(all(is.finite(coef(f))))
  se <- sqrt(diag(vcov(f)))
  expect_true(all(is.finite(se[setdiff(names(se), f$at_bound)])))
  # A slow search on the natural parameters from the truth and the fit.
  nll <- function(p) {
    if (p[1] <= 0 || p[5] <= 0 || p[5] >= p[1] || p[6] <= 0 || p[7] < 0 ||
        min(d$rt) <= p[6]) return(1e100)
    -ddm_loglik(d$rt, d$response, a = p[1],
                v = p[2:4][match(d$strength, c("neg", "pos", "zero"))],
                z = p[5], Ter = p[6], eta = p[7])
  }
  best <- Inf
  for (p0 in list(c(0.1, -0.3, 0.8, 0.02, 0.05, 0.29, 0.05), unname(coef(f)))) {
    r <- optim(p0, nll, control = list(maxit = 8000, reltol = 1e-14))
    r <- optim(r$par, nll, method = "BFGS", control = list(maxit = 1000, reltol = 1e-14))
    best <- min(best, r$value)
  }
  expect_gt(f$loglik, -best - 0.01)
})

test_that("fits that cannot be computed stop, and time limits reach the caller", {
  set.seed(5)
  d <- rddm(300, a = 0.1, v = 0.2, Ter = 0.3)
  expect_error(fit_ddm(d, fixed = list(z = 0.2)),
               "cannot be computed at any start")
  # The objective catches nothing, so a time limit stops the fit.
  expect_error({
    setTimeLimit(elapsed = 0.2, transient = TRUE)
    on.exit(setTimeLimit(elapsed = Inf), add = TRUE)
    for (k in 1:50) fit_ddm(d)
  }, "time limit")
  setTimeLimit(elapsed = Inf)
})

test_that("contaminant fits reach the optimum where the likelihood is nearly flat in sz", {
  # 5% fast guesses and slow lapses; from the moments the search settles
  # near sz = 0, 0.054 below the optimum at sz = 0.04.
  set.seed(705)
  n <- 1000
  d <- rddm(n, a = 0.12, v = 0.25, z = 0.055, Ter = 0.3, eta = 0.1,
            sz = 0.03, st = 0.1)
  i <- sample(n, 50)
  d$rt[i[1:25]] <- runif(25, 0.1, 0.25)
  d$rt[i[26:50]] <- runif(25, max(d$rt), 2 * max(d$rt))
  d$response[i] <- sample(c("upper", "lower"), 50, TRUE)
  f <- fit_ddm(d, contaminant = 0.05)
  expect_true(f$converged)
  # The oracle: nlminb within bounds on the natural parameters, from the
  # truth, with the mixture written out.
  w <- 0.05 * 0.5 / diff(range(d$rt))
  nll <- function(p) {
    if (p[3] >= p[1] || p[6] > 2 * min(p[3], p[1] - p[3]) || p[7] > 2 * p[4])
      return(1e100)
    dens <- dddm(d$rt, d$response, p[1], p[2], p[3], p[4], p[5], p[6], p[7])
    v <- -sum(log(0.95 * dens + w))
    if (is.finite(v)) v else 1e100
  }
  r <- nlminb(c(0.12, 0.25, 0.055, 0.3, 0.1, 0.03, 0.1), nll,
              lower = c(0.01, -1, 0.001, 0.05, 0, 0, 0),
              upper = c(1, 1, 1, 1, 1, 1, 1), control = list(rel.tol = 1e-12))
  expect_gt(f$loglik, -r$objective - 0.01)
  expect_equal(fit_ddm(d, contaminant = 0.05, s = 1)$loglik, f$loglik,
               tolerance = 1e-5 / abs(f$loglik))
})

test_that("fits reach the optimum away from the basin of the spread starts and on the cusps of a start range at its limit", {
  # Three data sets of the recovery atlas (bench/fit-atlas.R) whose
  # optimum every spread start missed: one beside an optimum at st = 0
  # (the best has st = 0.17), one beside an optimum with eta = 0.2 (the
  # best has eta near 0), and one with sz at its limit, where the
  # likelihood has a cusp wherever Ter + st/2 meets a response time. The
  # oracle is the careful search of bench/careful-search.R (random starts,
  # nlminb, Nelder-Mead and nlminb on the natural parameters within their
  # bounds), whose log-likelihoods are kept here.
  cases <- list(
    list(seed = 100370, ll = -166.042889,
         p = c(a = 0.23695085264105969, v = 0.14456246118052729,
               z = 0.15943648267328722, Ter = 0.20578568462709276, eta = 0,
               sz = 0.1035320599264573, st = 0.10657800720621119)),
    list(seed = 100120, ll = -190.832414,
         p = c(a = 0.15698123412792725, v = 0.046284036117140159,
               z = 0.12278470787925432, Ter = 0.67759752354856273,
               eta = 0.10227119932635961, sz = 0.0044598912677053489,
               st = 0.1642497096032671)),
    list(seed = 100640, ll = 54.00562452,
         p = c(a = 0.08, v = 0, z = 0.04, Ter = 0.25, eta = 0.15, sz = 0.04,
               st = 0.2)))
  for (cs in cases) {
    set.seed(cs$seed)
    d <- do.call(rddm, c(list(500), as.list(cs$p)))
    f <- suppressWarnings(fit_ddm(d))
    expect_gt(f$loglik, cs$ll - 0.01)
  }
  f1 <- suppressWarnings(fit_ddm(d, s = 1))
  expect_equal(f1$loglik, f$loglik, tolerance = 0.01 / abs(f$loglik))
})

test_that("fits reach an optimum with the start range at its limit apart from the best of the starts", {
  # An atlas data set whose starts and exploring runs all end with sz = 0
  # (log-likelihood 338.15), while the optimum has the start range from
  # the lower boundary to 2 z; with sz held there the likelihood is a row
  # of cusps in Ter + st/2, whose profile dips before it rises to the
  # optimum. The oracle is the careful search of bench/careful-search.R
  # from random starts (338.5688; the fit goes on to 338.68, which a
  # careful search started from it keeps).
  set.seed(100150)
  d <- rddm(500, a = 0.11909528167572958, v = 0.49469597502999629,
            z = 0.033373867954221946, Ter = 0.40469621055914712,
            eta = 0.11309674404397169, sz = 0.056846247733488973,
            st = 0.17836267832283148)
  f <- suppressWarnings(fit_ddm(d))
  expect_gt(f$loglik, 338.568792 - 0.01)
  expect_true(f$converged)
  expect_equal(unname(coef(f)[["sz"]]), 2 * unname(coef(f)[["z"]]),
               tolerance = 1e-6)
})

test_that("fits walk the profile of Ter + st/2 past a dip where the start range is at its limit", {
  # An atlas data set (the boundary by instruction) whose starts agree on
  # a cusp with sz at its limit 0.30 short of the optimum, past a dip of
  # 0.02 in the profile of the top of the non-decision range. The oracle
  # is the careful search of bench/careful-search.R (273.0927).
  set.seed(200050)
  lev <- rep(c("i1", "i2", "i3"), length.out = 500)
  d <- rddm(500, v = -0.2, z = 0.03, Ter = 0.45, eta = 0.12, sz = 0,
            st = 0.15, a = c(i1 = 0.07, i2 = 0.11, i3 = 0.18)[lev])
  d$instruction <- lev
  f <- suppressWarnings(fit_ddm(d, depends = list(a = "instruction")))
  expect_gt(f$loglik, 273.092725 - 0.01)
  expect_true(f$converged)
})

test_that("an end of a start range within 1e-5 a of a boundary is taken at it, and no other", {
  snap <- velkor:::snap_start_range
  a <- 0.1
  cases <- data.frame(
    z  = c(0.05, 0.03, 0.03, 1e-7, 0.07, 0.05),
    sz = c(0.1 - 1e-6, 0.06 - 1e-7, 0.04, 0, 0.06 - 1e-7, 0.1 - 4e-6),
    lo = c(0, 0, 0.01, 1e-7, 0.04 + 5e-8, 2e-6),
    hi = c(0.1, 0.06 - 5e-8, 0.05, 1e-7, 0.1, 0.1 - 2e-6))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    tp <- snap(list(a = a, z = cs$z, sz = cs$sz))
    expect_equal(c(tp$z - tp$sz / 2, tp$z + tp$sz / 2), c(cs$lo, cs$hi),
                 tolerance = 1e-9, info = i)
  }
})
