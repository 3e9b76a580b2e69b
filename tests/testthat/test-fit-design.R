# Fits whose parameters depend on trial covariates and formulas: the
# design from model.matrix, the constraints at every trial, predictions
# at new data, and the checks of the arguments.

design_data <- function(n = 1500, seed = 11) {
  set.seed(seed)
  d <- data.frame(x = stats::runif(n, -1, 1),
                  ins = factor(sample(c("acc", "speed"), n, TRUE)),
                  con = factor(sample(c("c", "i"), n, TRUE)))
  v <- 0.2 + 0.15 * d$x + 0.1 * (d$con == "i")
  a <- ifelse(d$ins == "speed", 0.09, 0.13)
  cbind(d, rddm(n, a = a, v = v, z = 0.045, Ter = 0.3, eta = 0.05,
                st = 0.08))
}

test_that("a drift on a continuous covariate is recovered within its standard errors", {
  # Recovery over independent data sets, each from its own seed: every
  # estimate of the intercept and slope within 3 standard errors.
  for (seed in 1:3) {
    d <- design_data(2000, seed)
    f <- fit_ddm(d, depends = list(v = ~ x + con, a = "ins"),
                 fixed = list(sz = 0))
    expect_true(f$converged)
    truth <- c(`v.(Intercept)` = 0.2, v.x = 0.15, v.coni = 0.1,
               a.acc = 0.13, a.speed = 0.09, Ter = 0.3)
    se <- sqrt(diag(vcov(f)))[names(truth)]
    expect_true(all(abs(coef(f)[names(truth)] - truth) < 3 * se),
                label = paste("seed", seed))
  }
})

test_that("a condition as a column, as ~ 0 + condition and as contrasts fit alike", {
  d <- design_data(800)
  common <- list(fixed = list(sz = 0, eta = 0))
  fits <- lapply(list(list(v = "con"), list(v = ~ 0 + con), list(v = ~ con),
                      list(v = ~ con, a = ~ ins),
                      list(v = "con", a = "ins")),
                 function(dep) do.call(fit_ddm, c(list(d, depends = dep), common)))
  # The same model three ways: one log-likelihood; ~ 0 + con takes the
  # levels' transformations (the same search), named after the matrix.
  expect_identical(fits[[2]]$loglik, fits[[1]]$loglik)
  expect_equal(unname(coef(fits[[2]])), unname(coef(fits[[1]])))
  expect_named(coef(fits[[2]])[2:3], c("v.conc", "v.coni"))
  expect_equal(fits[[3]]$loglik, fits[[1]]$loglik, tolerance = 1e-8)
  cf <- coef(fits[[3]])
  expect_equal(cf[["v.(Intercept)"]] + cf[["v.coni"]], coef(fits[[1]])[["v.i"]],
               tolerance = 1e-4)
  expect_equal(fits[[4]]$loglik, fits[[5]]$loglik, tolerance = 1e-8)
})

test_that("g2 fits take designs of factors over the cells of their variables", {
  d <- design_data(1000)
  common <- list(fixed = list(sz = 0, eta = 0, st = 0), method = "g2")
  f1 <- do.call(fit_ddm, c(list(d, depends = list(v = c("con", "ins"))), common))
  f2 <- do.call(fit_ddm, c(list(d, depends = list(v = ~ con * ins)), common))
  expect_equal(f2$g2, f1$g2, tolerance = 1e-6)
  expect_equal(f2$g2_df, f1$g2_df)
})

test_that("an interaction design spans the cells of its factors", {
  d <- design_data(1200)
  common <- list(fixed = list(sz = 0, eta = 0, st = 0))
  inter <- do.call(fit_ddm, c(list(d, depends = list(v = ~ con * ins)), common))
  cells <- do.call(fit_ddm, c(list(d, depends = list(v = c("con", "ins"))),
                              common))
  expect_equal(inter$loglik, cells$loglik, tolerance = 1e-8)
  b <- coef(inter)
  expect_named(b[2:5], c("v.(Intercept)", "v.coni", "v.insspeed",
                         "v.coni:insspeed"))
  cv <- coef(cells)
  expect_equal(b[["v.(Intercept)"]] + b[["v.coni"]] + b[["v.insspeed"]] +
                 b[["v.coni:insspeed"]], cv[["v.i.speed"]], tolerance = 1e-4)
  expect_equal(b[["v.(Intercept)"]], cv[["v.c.acc"]], tolerance = 1e-4)
})

test_that("the constraints hold at every trial where a linear predictor presses on them", {
  # The start point rises steeply with x: a straight line in x would
  # cross 0 and a at the ends, so the fit's line stops where the trials
  # at the ends touch a bound.
  set.seed(4)
  n <- 1000
  x <- stats::runif(n, -1, 1)
  a <- 0.12
  d <- cbind(data.frame(x = x), rddm(n, a = a, v = 0, z = a * stats::plogis(6 * x),
                                     Ter = 0.3))
  f <- fit_ddm(d, depends = list(z = ~ x), fixed = list(eta = 0, st = 0))
  tp <- f$trial
  expect_true(is.finite(f$loglik))
  expect_true(all(tp$z - tp$sz / 2 > 0 & tp$z + tp$sz / 2 < tp$a))
  # The line is as steep as the bounds allow at the extreme covariates.
  expect_gt(max((tp$z + tp$sz / 2) / tp$a), 0.95)
  expect_lt(min((tp$z - tp$sz / 2) / tp$a), 0.05)
})

test_that("predictions at new data are the distribution at the rows' parameters", {
  d <- design_data(800)
  f <- fit_ddm(d, depends = list(v = ~ x + con, a = "ins"),
               links = list(), fixed = list(sz = 0))
  nd <- data.frame(x = c(-0.5, 0.8), con = c("c", "i"), ins = c("speed", "acc"))
  pr <- predict(f, newdata = nd)
  expect_equal(nrow(pr), 4L)
  expect_identical(names(pr)[1:4], c("x", "con", "ins", "response"))
  b <- coef(f)
  for (j in 1:2) for (r in c("upper", "lower")) {
    v <- b[["v.(Intercept)"]] + b[["v.x"]] * nd$x[j] +
      b[["v.coni"]] * (nd$con[j] == "i")
    a <- b[[paste0("a.", nd$ins[j])]]
    P <- pddm(Inf, r, a, v, b[["z"]], b[["Ter"]], b[["eta"]], 0, b[["st"]])
    q <- qddm(c(0.1, 0.5, 0.9) * P, r, a, v, b[["z"]], b[["Ter"]],
              b[["eta"]], 0, b[["st"]])
    row <- pr[pr$x == nd$x[j] & pr$response == r, ]
    expect_equal(row$p, P, tolerance = 1e-12)
    expect_equal(unlist(row[c("q0.1", "q0.5", "q0.9")], use.names = FALSE), q,
                 tolerance = 1e-10)
  }
  # Conditions the fit did not see, and missing columns, are errors.
  expect_error(predict(f, newdata = transform(nd, ins = "slow")), "ins")
  expect_error(predict(f, newdata = nd["x"]), "con")
  # Without new data: at every trial (the fit has no cells of its
  # covariate), and simulate draws each trial at its own parameters.
  expect_equal(nrow(predict(f)), 2 * nrow(d))
  s1 <- simulate(f, seed = 3)
  set.seed(3)
  tp <- f$trial
  s2 <- rddm(nrow(d), tp$a, tp$v, tp$z, tp$Ter, tp$eta, tp$sz, tp$st)
  expect_identical(s1$rt, s2$rt)
})

test_that("a log link gives the same optimum at either unit of s", {
  d <- design_data(800)
  args <- list(d, depends = list(a = ~ ins, Ter = ~ x, v = ~ x),
               links = list(a = "log", Ter = "log"), fixed = list(sz = 0))
  f1 <- do.call(fit_ddm, args)
  f10 <- do.call(fit_ddm, c(args, s = 1))
  expect_equal(f10$loglik, f1$loglik, tolerance = 1e-9)
  b1 <- coef(f1)
  b10 <- coef(f10)
  # log(10 a) = log(10) + log(a): the intercept moves, the contrast not.
  expect_equal(b10[["a.(Intercept)"]], b1[["a.(Intercept)"]] + log(10),
               tolerance = 1e-6)
  expect_equal(b10[["a.insspeed"]], b1[["a.insspeed"]], tolerance = 1e-6)
  expect_equal(b10[["Ter.x"]], b1[["Ter.x"]], tolerance = 1e-6)
  expect_equal(b10[["v.x"]], 10 * b1[["v.x"]], tolerance = 1e-6)
  expect_equal(f1$trial$a, exp(b1[["a.(Intercept)"]] +
                                 b1[["a.insspeed"]] * (d$ins == "speed")),
               tolerance = 1e-12)
  expect_output(print(summary(f1)), "a ~ ins \\(log link\\)")
})

test_that("designs the fit cannot take are refused with a message", {
  d <- design_data(300)
  cases <- list(
    list(args = list(depends = list(v = ~ x), method = "g2"),
         msg = "continuous covariate 'x'"),
    list(args = list(depends = list(v = ~ x + (1 | ins))), msg = "bayes"),
    list(args = list(depends = list(v = rt ~ x)), msg = "one-sided"),
    list(args = list(depends = list(v = ~ nope)), msg = "'nope'"),
    list(args = list(depends = list(v = ~ x), links = list(v = "log")),
         msg = "log link applies"),
    list(args = list(depends = list(a = "ins"), links = list(a = "log")),
         msg = "no formula"),
    list(args = list(depends = list(a = ~ 0 + x), links = list(a = "log")),
         msg = "constant"),
    list(args = list(depends = list(v = ~ x + I(2 * x))), msg = "aliased"),
    list(args = list(depends = list(v = ~ x), links = list(v = "logit")),
         msg = "'links'"))
  for (k in seq_along(cases))
    expect_error(do.call(fit_ddm, c(list(d), cases[[k]]$args)),
                 cases[[k]]$msg, label = paste("case", k))
  d$x[3] <- NA
  expect_error(fit_ddm(d, depends = list(v = ~ x)), "'x' has NA at rows 3")
})
