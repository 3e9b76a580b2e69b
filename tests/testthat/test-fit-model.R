# Fits of time-varying models: fit_ddm(model = ).

collapse_model <- ddm_model(bound = bound_weibull())
collapse_fixed <- list(z = "default", lambda = 0.6, kappa = 3)

# Data of the collapsing-boundary model at the parameters p (z = a/2).
collapse_data <- function(n, p, s, seed) {
  set.seed(seed)
  do.call(rmodel, c(list(n, collapse_model, z = p$a / 2, lambda = 0.6,
                         kappa = 3, s = s), p))
}

# The log-likelihood of data d under the fit's per-trial parameters (or
# those in tp), by ddm_loglik(model = ).
loglik_at <- function(d, model, tp, s)
  do.call(ddm_loglik, c(list(d$rt, d$response, model = model), tp,
                        list(s = s)))

recovery_cases <- data.frame(
  label = c("positive drift, s = 0.1", "negative drift (upper the minority), s = 1"),
  v = c(0.2, -1.5), a = c(0.12, 1.1), collapse = c(0.5, 0.4), Ter = c(0.3, 0.25),
  st = c(0.08, 0.1), s = c(0.1, 1), seed = c(11, 12), stringsAsFactors = FALSE)

test_that("a fit of the collapsing-boundary model recovers its parameters within a few standard errors, at least at the truth's likelihood, and its log-likelihood is ddm_loglik's at the estimates", {
  for (k in seq_len(nrow(recovery_cases))) {
    cs <- recovery_cases[k, ]
    p <- as.list(cs[c("v", "a", "collapse", "Ter", "st")])
    d <- collapse_data(400, p, cs$s, cs$seed)
    fit <- fit_ddm(d, model = collapse_model, fixed = collapse_fixed,
                   s = cs$s, starts = 3)
    expect_true(fit$converged || length(fit$at_bound) > 0L, label = cs$label)
    cf <- coef(fit)
    se <- sqrt(diag(vcov(fit)))
    # (Those at a bound, and those whose Wald intervals the fit calls
    # unreliable, near a bound or conditional on one at it, are not held
    # to it.)
    ok <- setdiff(names(cf), c(fit$unreliable, fit$at_bound))
    expect_gte(length(ok), 3L)
    expect_true(all(abs(cf[ok] - unlist(p[ok])) < 4 * se[ok]),
                label = cs$label)
    tp <- fit$trial
    expect_equal(as.numeric(logLik(fit)),
                 loglik_at(d, collapse_model, tp, cs$s), tolerance = 1e-10,
                 label = cs$label)
    truth <- loglik_at(d, collapse_model,
                       c(p, list(z = p$a / 2, lambda = 0.6, kappa = 3)), cs$s)
    expect_gte(as.numeric(logLik(fit)), truth - 1e-6, label = cs$label)
  }
})

test_that("a condition with one response only is fitted, its log-likelihood ddm_loglik's", {
  p <- list(v = 0.15, a = 0.1, collapse = 0.4, Ter = 0.3, st = 0.06)
  d1 <- collapse_data(200, p, 0.1, 21)
  p2 <- modifyList(p, list(v = 0.45))
  d2 <- collapse_data(400, p2, 0.1, 22)
  d2 <- d2[d2$response == "upper", ][1:200, ]
  d <- rbind(cbind(d1, cond = "mixed"), cbind(d2, cond = "upper only"))
  fit <- fit_ddm(d, model = collapse_model, fixed = collapse_fixed,
                 depends = list(v = "cond"), starts = 2)
  expect_true(all(is.finite(coef(fit))))
  expect_true(fit$converged || nzchar(fit$message))
  expect_gt(coef(fit)[["v.upper only"]], coef(fit)[["v.mixed"]])
  expect_equal(as.numeric(logLik(fit)),
               loglik_at(d, collapse_model, fit$trial, 0.1), tolerance = 1e-10)
})

test_that("the conflict model's congruent and incongruent trials share every parameter, with A and -A", {
  # The plain-R stand-in of the solve takes minutes a likelihood of the
  # conflict model's drift: the fit waits for the compiled routines.
  skip_if(exists("tv_provisional", envir = asNamespace("velkor"),
                 inherits = FALSE),
          "the time-varying solve is the plain-R stand-in")
  m <- ddm_model(drift = drift_conflict())
  p <- list(v = 0.3, A = 0.04, tau = 0.05, alpha = 2.5, a = 0.11, Ter = 0.3,
            st = 0.05)
  set.seed(31)
  d <- do.call(rbind, lapply(c(1, -1), function(sg) {
    q <- modifyList(p, list(A = sg * p$A, z = p$a / 2))
    x <- do.call(rmodel, c(list(150, m), q))
    x$congruency <- if (sg > 0) "congruent" else "incongruent"
    x
  }))
  fit <- fit_ddm(d, model = m, fixed = list(z = "default"),
                 congruency = "congruency", starts = 1)
  cf <- as.list(coef(fit))
  cell_ll <- vapply(c("congruent", "incongruent"), function(cl) {
    i <- d$congruency == cl
    q <- cf
    q$A <- if (cl == "congruent") cf$A else -cf$A
    sum(do.call(dmodel, c(list(d$rt[i], d$response[i], m, z = cf$a / 2,
                               log = TRUE), q)))
  }, 0)
  expect_equal(as.numeric(logLik(fit)), sum(cell_ll), tolerance = 1e-10)
  expect_equal(fit$trial$A, ifelse(d$congruency == "congruent", 1, -1) * cf$A)
  # Congruency given as TRUE/FALSE or 1/-1 is the same fit.
  d2 <- d
  d2$congruency <- ifelse(d$congruency == "congruent", 1, -1)
  fit2 <- fit_ddm(d2, model = m, fixed = list(z = "default"),
                  congruency = "congruency", starts = 1)
  expect_equal(coef(fit2), coef(fit))
  # The delta plot: incongruent less congruent, from the model's cells.
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  dl <- plot(fit, type = "delta")
  dm <- dl[dl$source == "model", ]
  expect_equal(unique(dm$cell), "incongruent")
  q <- predict(fit, probs = c(0.1, 0.9))
  up <- q[q$response == "upper", ]
  expect_equal(dm$delta[dm$quantile == 0.9],
               up$q0.9[up$cell == "incongruent"] - up$q0.9[up$cell == "congruent"],
               tolerance = 1e-6)
  caf <- plot(fit, type = "caf")
  expect_true(all(c("congruent", "incongruent") %in% caf$cell[caf$source == "model"]))
})

test_that("the arguments of a model fit are checked, the messages naming them", {
  p <- list(v = 0.2, a = 0.12, collapse = 0.5, Ter = 0.3, st = 0.08)
  d <- collapse_data(100, p, 0.1, 41)
  d$cond <- rep(c("x", "y"), 50)
  d$cg <- rep(c("congruent", "incongruent"), 50)
  cases <- list(
    list(quote(fit_ddm(d, model = "weibull")), "'model'"),
    list(quote(fit_ddm(d, model = collapse_model, depends = list(eta = "cond"))),
         "'depends'"),
    list(quote(fit_ddm(d, model = collapse_model, fixed = list(sz = 0))), "'fixed'"),
    list(quote(fit_ddm(d, model = collapse_model, fixed = list(collapse = 2))),
         "'collapse'"),
    list(quote(fit_ddm(d, model = collapse_model, fixed = list(kappa = "a"))),
         "'kappa'"),
    list(quote(fit_ddm(d, model = collapse_model, congruency = "cg")),
         "'congruency'"),
    list(quote(fit_ddm(d, model = ddm_model(drift = "conflict"),
                       congruency = "nope")), "'congruency'"),
    list(quote(fit_ddm(d, model = ddm_model(drift = "conflict"),
                       congruency = "cond")), "'cond'"),
    list(quote(fit_ddm(d, congruency = "cg")), "'congruency'"),
    list(quote(fit_ddm(d, model = collapse_model, contaminant = 0.02)),
         "'contaminant'"),
    list(quote(fit_ddm(d, model = collapse_model, method = "bayes")), "'model'"),
    list(quote(fit_ddm(d, model = collapse_model, starts = 0)), "'starts'"),
    list(quote(fit_ddm(d, model = collapse_model, fixed = list(v = 0.1),
                       depends = list(v = "cond"))), "'v'"),
    list(quote(fit_ddm(d, model = collapse_model, links = list(v = "log"),
                       depends = list(v = ~ cond))), "'v'"))
  for (cs in cases)
    expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE,
                 label = deparse(cs[[1]]))
})

test_that("a model fit works with the methods of fits: anova against the time-constant fit, confint, predict, simulate and the plots", {
  p <- list(v = 0.2, a = 0.12, collapse = 0.5, Ter = 0.3, st = 0.08)
  d <- collapse_data(300, p, 0.1, 51)
  fit <- fit_ddm(d, model = collapse_model, fixed = collapse_fixed, starts = 2)
  f0 <- fit_ddm(d, fixed = list(eta = 0, sz = 0, z = "a/2"))
  a <- suppressWarnings(anova(f0, fit))
  expect_equal(a$Df[2], 1)
  expect_equal(a$Chisq[2], 2 * (fit$loglik - f0$loglik))
  expect_match(paste(attr(a, "heading"), collapse = " "), "boundary of the parameter space")
  ci <- suppressMessages(confint(fit, method = "wald"))
  expect_true(all(ci[, 1] <= coef(fit) & coef(fit) <= ci[, 2]))
  pr <- predict(fit)
  expect_equal(sum(pr$p), 1, tolerance = 1e-4)
  # The predicted quantiles are those of qmodel at the estimates.
  q <- do.call(qmodel, c(list(0.5 * pr$p[1], "upper", collapse_model),
                         fit$trial))
  expect_equal(pr$q0.5[1], q)
  sim <- simulate(fit, seed = 3)
  expect_equal(dim(sim), c(nrow(d), ncol(d) + 1L))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (ty in c("qp", "cdf", "caf")) {
    out <- plot(fit, type = ty)
    expect_true(any(out$source == "model"), label = ty)
  }
})

test_that("a G^2 fit's G^2 is that of the quantile bins under pmodel at its estimates", {
  p <- list(v = -0.15, a = 0.11, collapse = 0.4, Ter = 0.3, st = 0.06)
  d <- collapse_data(400, p, 0.1, 61)
  fit <- fit_ddm(d, model = collapse_model, fixed = collapse_fixed,
                 method = "g2", starts = 2)
  tp <- fit$trial
  g2 <- 0
  for (r in c("upper", "lower")) {
    t <- d$rt[d$response == r]
    q <- quantile(t, c(0.1, 0.3, 0.5, 0.7, 0.9), names = FALSE, type = 8)
    O <- diff(c(0, vapply(q, function(b) sum(t <= b), 0), length(t)))
    P <- do.call(pmodel, c(list(c(q, Inf), r, collapse_model), tp))
    E <- nrow(d) * diff(c(0, P))
    g2 <- g2 + 2 * sum(O[O > 0] * log(O[O > 0] / E[O > 0]))
  }
  expect_equal(fit$g2, g2, tolerance = 1e-8)
  # Its log-likelihood is ddm_loglik's, NA where that is -Inf (the
  # non-decision time of a G^2 fit can start after the fastest times).
  ll <- loglik_at(d, collapse_model, tp, 0.1)
  expect_equal(fit$loglik, if (is.finite(ll)) ll else NA_real_)
})
