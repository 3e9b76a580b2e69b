# The methods of an ml or g2 fit and of fits by participant: simulate in
# the data's coding, fitted values and residuals per trial, deviance and
# friends, predict's types, the fits by participant as one model, the
# generics' tables, and the slim fit object.

fx0 <- list(eta = 0, sz = 0, st = 0)

# Data of two conditions: drift of both signs (the upper response the
# minority in "hard"), at diffusion coefficient s.
two_conditions <- function(n = 300, s = 0.1, seed = 1) {
  set.seed(seed)
  k <- s / 0.1
  e <- rddm(n, a = 0.12 * k, v = 0.2 * k, Ter = 0.3, s = s)
  h <- rddm(n, a = 0.12 * k, v = -0.12 * k, Ter = 0.3, s = s)
  d <- rbind(e, h)
  d$cond <- rep(c("easy", "hard"), each = n)
  d
}

# Integrals of the density of response r at parameters p over (lo, hi).
dens_integral <- function(f, lo, hi)
  integrate(f, lo, hi, rel.tol = 1e-11, abs.tol = 0, subdivisions = 1000L)$value

test_that("simulate keeps the data's columns and coding, and its data refit with the same arguments", {
  set.seed(4)
  base <- rddm(400, a = 0.12, v = -0.1, Ter = 0.3)
  up <- base$response == "upper"
  codings <- list(
    list(resp = ifelse(up, "correct", "error"), upper = "correct"),
    list(resp = factor(ifelse(up, "right", "left"), levels = c("right", "left")),
         upper = "right"),
    list(resp = ifelse(up, 2, 1), upper = 2),
    list(resp = ifelse(up, 0L, 1L), upper = 0L),
    list(resp = up, upper = TRUE)
  )
  for (cc in codings) {
    d <- data.frame(id = "p1", time = base$rt, resp = cc$resp, stringsAsFactors = FALSE)
    f <- fit_ddm(d, rt = "time", response = "resp", upper = cc$upper, fixed = fx0)
    s <- simulate(f, nsim = 2, seed = 9)
    expect_identical(names(s), c(names(d), "sim"))
    expect_identical(class(s$resp), class(d$resp))
    expect_identical(levels(s$resp), levels(d$resp))
    expect_setequal(unique(as.character(s$resp)), unique(as.character(d$resp)))
    expect_identical(s$id, rep(d$id, 2))
    g <- fit_ddm(s[s$sim == 1, names(d)], rt = "time", response = "resp",
                 upper = cc$upper, fixed = fx0)
    expect_true(g$converged)
    # The same drift sign: the coding reached the refit unchanged.
    expect_lt(coef(g)[["v"]], 0)
  }
})

test_that("simulate sets the seed attribute and restores the generator as stats::simulate does", {
  d <- two_conditions(200)
  f <- fit_ddm(d, depends = list(v = "cond"), fixed = fx0)
  set.seed(1)
  before <- .Random.seed
  s1 <- simulate(f, seed = 17)
  expect_identical(.Random.seed, before)
  expect_identical(attr(s1, "seed"), structure(17, kind = as.list(RNGkind())))
  expect_identical(simulate(f, seed = 17), s1)
  s2 <- simulate(f)
  expect_identical(attr(s2, "seed"), before)
  assign(".Random.seed", before, envir = globalenv())
  expect_identical(simulate(f), s2)
  expect_error(simulate(f, nsim = 0), "'nsim'")
  expect_error(simulate(f, foo = 1), "unknown argument to simulate\\(\\): 'foo'")
})

test_that("fitted gives each trial's response probability and mean time given it", {
  for (s in c(0.1, 1)) {
    d <- two_conditions(250, s = s, seed = 2)
    f <- fit_ddm(d, depends = list(v = "cond"), fixed = list(eta = 0, sz = 0),
                 s = s)
    fv <- fitted(f)
    expect_identical(dim(fv), c(nrow(d), 2L))
    for (k in c(1L, nrow(d))) for (r in c("upper", "lower")) {
      p <- lapply(f$trial, function(x) if (length(x) == 1L) x else x[k])
      dn <- function(t) dddm(t, r, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st, s)
      lo <- p$Ter - p$st / 2
      P <- dens_integral(dn, lo, Inf)
      M <- dens_integral(function(t) t * dn(t), lo, Inf) / P
      same <- which(d$cond == d$cond[k] & d$response == r)
      expect_equal(fv$p[same], rep(P, length(same)), tolerance = 1e-9)
      expect_equal(fv$mean[same], rep(M, length(same)), tolerance = 1e-9)
    }
  }
})

test_that("quantile residuals are qnorm of each time's distribution given its response", {
  d <- two_conditions(250, seed = 3)
  f <- fit_ddm(d, depends = list(v = "cond"), fixed = list(sz = 0))
  res <- residuals(f)
  # The fastest, the slowest and a middle trial of each cell and response.
  pick <- unlist(lapply(split(seq_len(nrow(d)), list(d$cond, d$response)),
                        function(i) i[order(d$rt[i])][c(1, length(i) %/% 2, length(i))]))
  for (k in pick) {
    p <- lapply(f$trial, function(x) if (length(x) == 1L) x else x[k])
    r <- d$response[k]
    dn <- function(t) dddm(t, r, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st)
    lo <- p$Ter - p$st / 2
    below <- dens_integral(dn, lo, d$rt[k])
    above <- dens_integral(dn, d$rt[k], Inf)
    want <- if (below < above) qnorm(below / (below + above))
            else qnorm(above / (below + above), lower.tail = FALSE)
    expect_equal(res[k], want, tolerance = 1e-8)
  }
  expect_equal(residuals(f, type = "response"), d$rt - fitted(f)$mean)
  # Far in the upper tail the residual comes from the tail itself: at a
  # time whose survival is about 1e-40, from the integral of the density
  # in log space.
  p <- lapply(f$trial, `[`, 1L)
  far <- data.frame(rt = 30, response = "upper", cond = "easy")
  ld <- function(t) dddm(t, "upper", p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st,
                         log = TRUE)
  l0 <- ld(far$rt)
  lS <- l0 + log(dens_integral(function(t) exp(ld(t) - l0), far$rt, Inf))
  lP <- log(dens_integral(function(t) exp(ld(t)), p$Ter - p$st / 2, Inf))
  expect_lt(lS - lP, log(1e-30))
  skip_if_not_installed("generics")
  got <- generics::augment(f, newdata = far)$.resid
  expect_equal(got, qnorm(lS - lP, lower.tail = FALSE, log.p = TRUE),
               tolerance = 1e-9)
})

test_that("deviance, df.residual, formula and model.frame describe the fit", {
  d <- two_conditions(250, seed = 5)
  d$extra <- 1
  fits <- list(ml = fit_ddm(d, depends = list(v = "cond"), fixed = fx0),
               g2 = fit_ddm(d, depends = list(v = "cond"), fixed = fx0,
                            method = "g2"))
  expect_equal(deviance(fits$ml), -2 * as.numeric(logLik(fits$ml)))
  expect_identical(df.residual(fits$ml), nrow(d) - 5L)
  # G^2 of the binned data: 2 cells x 2 responses x 6 bins, less a
  # probability per cell, less 5 parameters.
  expect_identical(deviance(fits$g2), fits$g2$g2)
  expect_identical(df.residual(fits$g2), 2L * 2L * 6L - 2L - 5L)
  fo <- formula(fits$ml)
  expect_identical(names(fo), c("a", "v", "z", "Ter"))
  expect_identical(all.vars(fo$v), "cond")
  expect_identical(all.vars(fo$a), character(0))
  expect_identical(names(model.frame(fits$ml)), c("rt", "response", "cond"))
  expect_error(deviance(fits$ml, 1), "unknown argument to deviance")
})

test_that("predict's types agree with the distribution functions, and unknown arguments are errors", {
  d <- two_conditions(250, seed = 6)
  f <- fit_ddm(d, depends = list(v = "cond"), fixed = fx0)
  pa <- predict(f, type = "parameters")
  cf <- coef(f)
  expect_identical(pa$cell, c("easy", "hard"))
  expect_equal(pa$v, unname(cf[c("v.easy", "v.hard")]))
  expect_equal(pa$a, rep(cf[["a"]], 2))
  pr <- predict(f, type = "probabilities")
  q <- predict(f, probs = c(0.25, 0.75))
  expect_identical(pr, q[c("cell", "response", "p")])
  for (j in seq_len(nrow(q))) {
    p <- pa[pa$cell == q$cell[j], ]
    dn <- function(t) dddm(t, q$response[j], p$a, p$v, p$z, p$Ter)
    expect_equal(q$p[j], dens_integral(dn, p$Ter, Inf), tolerance = 1e-9)
    expect_equal(dens_integral(dn, p$Ter, q$q0.75[j]) / q$p[j], 0.75,
                 tolerance = 1e-9)
  }
  nd <- data.frame(cond = c("hard", "easy"), note = 1:2)
  expect_identical(predict(f, nd, type = "parameters")$v,
                   pa$v[c(2, 1)])
  cases <- list(
    list(quote(predict(f, level = 0.9)), "unknown argument to predict\\(\\): 'level'"),
    list(quote(predict(f, type = "mean")), "'arg' should be one of"),
    list(quote(predict(f, probs = 1)), "'probs'"),
    list(quote(predict(f, newdata = list(cond = "easy"))), "'newdata' must be a data frame"),
    list(quote(fitted(f, 2)), "unknown argument to fitted\\(\\): an unnamed one"),
    list(quote(residuals(f, type = "pearson")), "'arg' should be one of")
  )
  for (cc in cases) expect_error(eval(cc[[1]]), cc[[2]])
})

test_that("logLik, AIC and BIC of fits by participant are those of the joint model", {
  d <- rbind(transform(two_conditions(200, seed = 7)[1:200, ], id = "p1"),
             transform(two_conditions(200, seed = 8)[201:400, ], id = "p2"))
  fb <- fit_ddm(d, by = "id", fixed = fx0)
  refits <- lapply(split(d, d$id), fit_ddm, fixed = fx0)
  ll <- logLik(fb)
  lls <- vapply(refits, function(f) as.numeric(logLik(f)), 0)
  expect_equal(as.numeric(ll), sum(lls), tolerance = 1e-12)
  expect_identical(attr(ll, "df"), 8L)
  expect_identical(attr(ll, "nobs"), 400L)
  expect_identical(nobs(fb), 400L)
  expect_equal(AIC(fb), -2 * sum(lls) + 2 * 8)
  expect_equal(BIC(fb), -2 * sum(lls) + log(400) * 8)
})

test_that("tidy, glance and augment tabulate the fit", {
  skip_if_not_installed("generics")
  d <- two_conditions(200, seed = 9)
  f <- fit_ddm(d, depends = list(v = "cond"), fixed = fx0)
  td <- generics::tidy(f, conf.int = TRUE, conf.level = 0.9)
  expect_identical(td$term, names(coef(f)))
  expect_equal(td$estimate, unname(coef(f)))
  expect_equal(td$std.error, unname(sqrt(diag(vcov(f)))))
  expect_equal(cbind(td$conf.low, td$conf.high),
               unname(confint(f, level = 0.9)))
  gl <- generics::glance(f)
  expect_identical(nrow(gl), 1L)
  expect_equal(gl$logLik, as.numeric(logLik(f)))
  expect_equal(c(gl$AIC, gl$BIC), c(AIC(f), BIC(f)))
  expect_identical(gl$nobs, nobs(f))
  au <- generics::augment(f)
  expect_identical(au[names(d)], d)
  expect_identical(au$.resid, residuals(f))
  expect_identical(au$.fitted, fitted(f)$mean)
  wide <- cbind(d, note = seq_len(nrow(d)))
  expect_identical(generics::augment(f, data = wide)$note, wide$note)
  expect_error(generics::augment(f, data = d[1:10, ]), "'data' must be a data frame of the fit's 400 trials")
  d$id <- rep(c("a", "b"), each = 200)
  fb <- fit_ddm(d, by = "id", fixed = fx0)
  tb <- generics::tidy(fb)
  expect_identical(unique(tb$id), c("a", "b"))
  expect_equal(tb$estimate[tb$id == "b"], unname(coef(fb$fits$b)))
  expect_identical(nrow(generics::glance(fb)), 2L)
  expect_identical(nrow(generics::augment(fb)), 400L)
})

test_that("the fit keeps no closure, and its profiles rebuild the objective in the units of s", {
  d0 <- two_conditions(200, seed = 10)
  f <- fit_ddm(d0, fixed = fx0)
  has_fun <- function(x) is.function(x) ||
    (is.list(x) && any(vapply(x, has_fun, TRUE)))
  expect_false(has_fun(unclass(f)))
  # s = 1 is the model at s = 0.1 with a, v, z ten times larger: so are
  # its profile intervals.
  d1 <- two_conditions(200, s = 1, seed = 10)
  f1 <- fit_ddm(d1, fixed = fx0, s = 1)
  ci <- confint(f, method = "profile")
  ci1 <- confint(f1, method = "profile")
  expect_equal(ci1, ci * c(10, 10, 10, 1), tolerance = 1e-6)
  # The methods that refit or compare still work on the slim object.
  g <- update(f, fixed = c(fx0, list(z = "a/2")))
  expect_s3_class(anova(g, f), "anova")
})

test_that("a condition with one response only is fitted, simulated and tabulated", {
  set.seed(11)
  d <- rbind(transform(rddm(300, a = 0.1, v = 0.05, Ter = 0.3), cond = "mixed"),
             transform(rddm(300, a = 0.1, v = 0.45, Ter = 0.3), cond = "sure"))
  d <- d[d$cond == "mixed" | d$response == "upper", ]
  sure <- d$cond == "sure"
  expect_identical(unique(as.character(d$response[sure])), "upper")
  f <- fit_ddm(d, depends = list(v = "cond"), fixed = fx0)
  fv <- fitted(f)
  expect_gt(min(fv$p[sure]), 0.98)
  expect_false(anyNA(residuals(f)))
  s <- simulate(f, seed = 2)
  expect_identical(class(s$response), class(d$response))
  expect_true(all(s$response %in% c("upper", "lower")))
})

test_that("profile gives the deviance of refits with the coefficient held", {
  d <- two_conditions(200, seed = 12)
  for (method in c("ml", "g2")) {
    f <- fit_ddm(d, depends = list(v = "cond"), fixed = fx0, method = method)
    pr <- profile(f, c("a", "v.hard"), level = 0.95, npoints = 5)
    ci <- confint(f, c("a", "v.hard"), level = 0.95, method = "profile")
    for (nm in names(pr)) {
      p <- pr[[nm]]
      expect_equal(range(p$value), unname(ci[nm, ]))
      expect_equal(p$tau[c(1, nrow(p))], c(-1, 1) * qnorm(0.975), tolerance = 1e-3)
      expect_identical(p$deviance[p$value == coef(f)[[nm]]], 0)
    }
    # Against fits of fit_ddm with a held at a value of the grid.
    k <- 2L
    held <- fit_ddm(d, depends = list(v = "cond"), method = method,
                    fixed = c(fx0, list(a = pr$a$value[k])))
    dev <- if (method == "ml") 2 * (f$loglik - held$loglik) else held$g2 - f$g2
    expect_equal(pr$a$deviance[k], dev, tolerance = 1e-4)
  }
  expect_error(profile(f, "b"), "'which' must name coefficients")
  expect_error(profile(f, npoints = 2), "'npoints'")
})

test_that("methods without a meaning for the object are errors that say so", {
  d <- two_conditions(150, seed = 13)
  d$id <- rep(c("a", "b"), 150)
  f <- fit_ddm(d, fixed = fx0)
  fb <- fit_ddm(d, by = "id", fixed = fx0)
  cases <- list(
    list(quote(model.matrix(f)), "no single model matrix"),
    list(quote(fitted(fb)), "no fitted values of their own"),
    list(quote(residuals(fb)), "no residuals of their own"),
    list(quote(predict(fb)), "x\\$fits\\[\\[\"a\"\\]\\]"),
    list(quote(simulate(fb)), "no simulations of their own")
  )
  for (cc in cases) expect_error(eval(cc[[1]]), cc[[2]])
})
