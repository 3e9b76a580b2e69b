# The Bayesian fit through brms and Stan (R/fit-bayes*.R,
# inst/stan/ddm_lpdf.hpp). Only the last test compiles a Stan model, and
# only where VELKOR_STAN_TEST is set.

# Three participants of 60 trials each, every variability present.
bayes_data <- function(seed = 1) {
  set.seed(seed)
  do.call(rbind, lapply(1:3, function(j) {
    x <- rddm(60, a = 0.11 + 0.01 * j, v = 0.2 + 0.05 * j, z = 0.055,
              Ter = 0.3 + 0.02 * j, eta = 0.08, sz = 0.02, st = 0.06)
    x$id <- j
    x
  }))
}

test_that("the map of the linear predictors keeps every constraint at any of their values", {
  set.seed(11)
  n <- 4000
  x <- lapply(stats::setNames(nm = velkor:::bayes_dpars), function(d)
    c(stats::rnorm(n - 6, 0, 6), -25, 25, -10, 10, 0, 0))
  tmin <- stats::runif(n, 0.15, 0.6)
  for (zero in list(c(FALSE, FALSE, FALSE), c(TRUE, TRUE, TRUE))) {
    p <- velkor:::bayes_natural(x, tmin, 0.1, zero)
    expect_true(all(p$a > 0 & is.finite(p$a)))
    expect_true(all(is.finite(p$v)))
    expect_true(all(p$z > 0 & p$z < p$a))
    expect_true(all(p$eta >= 0 & p$sz >= 0 & p$st >= 0))
    expect_true(all(p$sz <= 2 * pmin(p$z, p$a - p$z)))
    expect_true(all(p$Ter >= p$st / 2 & p$Ter < Inf))
    expect_true(all(p$Ter - p$st / 2 < tmin))
    if (all(zero)) expect_true(all(p$eta == 0 & p$sz == 0 & p$st == 0))
  }
})

test_that("held values sit on their predictors' scales", {
  held <- velkor:::bayes_held(list(a = 0.13, v = -0.2, z = 0.05, eta = 0.07,
                                   st = 0.09, sz = 0), 0.1)
  x <- lapply(stats::setNames(velkor:::bayes_dpars, velkor:::bayes_dpars),
              function(d) 0.3)
  for (p in names(held)) x[[velkor:::bayes_dpars[[p]]]] <- held[[p]]
  p <- velkor:::bayes_natural(x, 0.4, 0.1, c(FALSE, TRUE, FALSE))
  expect_equal(unlist(p[c("a", "v", "z", "eta", "st", "sz")]),
               c(a = 0.13, v = -0.2, z = 0.05, eta = 0.07, st = 0.09, sz = 0))
  expect_equal(velkor:::bayes_held(list(z = "a/2"), 0.1), list(z = 0))
})

test_that("the family's expected value is the mean response time of the model's density", {
  sets <- list(c(a = 0.1, v = 0.2, z = 0.05, Ter = 0.3, eta = 0, sz = 0, st = 0),
               c(a = 0.12, v = -0.15, z = 0.04, Ter = 0.35, eta = 0.12, sz = 0.03,
                 st = 0.08),
               c(a = 0.08, v = 0, z = 0.05, Ter = 0.25, eta = 0.2, sz = 0.06,
                 st = 0.1),
               c(a = 0.16, v = 0.35, z = 0.07, Ter = 0.4, eta = 0.25, sz = 0.1,
                 st = 0))
  for (p in sets) {
    ev <- velkor:::ddm_mean_rt(p[["a"]], p[["v"]], p[["z"]], p[["Ter"]],
                               p[["eta"]], p[["sz"]], 0.1)
    num <- sum(vapply(1:2, function(r) stats::integrate(function(t)
      t * dddm(t, r, a = p[["a"]], v = p[["v"]], z = p[["z"]],
               Ter = p[["Ter"]], eta = p[["eta"]], sz = p[["sz"]],
               st = p[["st"]]),
      0, Inf, rel.tol = 1e-10, subdivisions = 500L)$value, 0))
    expect_equal(ev, num, tolerance = 1e-7)
  }
})

test_that("the Bayesian fit's arguments are checked up front, each message naming its argument", {
  d <- bayes_data()
  fit <- function(...) fit_ddm(d, method = "bayes", ...)
  cases <- list(
    list(list(fixed = list(Ter = 0.3)), "fixed\\$Ter"),
    list(list(fixed = list(sz = 0.01)), "fixed\\$sz"),
    list(list(fixed = list(z = 0.05)), "fixed\\$z"),
    list(list(fixed = list(st = -1)), "fixed\\$st"),
    list(list(fixed = list(b = 1)), "'fixed'"),
    list(list(depends = list(w = ~ 1)), "'depends'"),
    list(list(depends = list(v = y ~ 1)), "one-sided"),
    list(list(depends = list(st = ~ 1), fixed = list(st = 0)), "'st'"),
    list(list(depends = list(v = ~ 1 + (1 | subject))), "'subject'"),
    list(list(chains = 0), "'chains'"),
    list(list(iter = 100, warmup = 100), "'warmup'"),
    list(list(init = "everywhere"), "'init'"),
    list(list(prior = "normal(0, 1)"), "'prior'"),
    list(list(control = list(0.95)), "'control'"),
    list(list(by = "id"), "'by'.*group terms"),
    list(list(deadline = 1), "'deadline'"),
    list(list(starts = 3), "'starts'"),
    list(list(participant = "id"), "unknown argument 'participant'"))
  for (cs in cases) expect_error(do.call(fit, cs[[1]]), cs[[2]])
  expect_error(velkor:::bayes_need(c("stats", "velkorNoSuchPackage")),
               "needs the R package velkorNoSuchPackage")
  expect_error(fit_ddm(d, chains = 2), "'chains' applies to method = \"bayes\"")
  d$rt[3] <- -1
  expect_error(fit(), "rt")
})

test_that("summary's convergence problems come from every table, with or without group terms", {
  tab <- function(rhat, bulk = 1000, tail = 1000)
    data.frame(Rhat = rhat, Bulk_ESS = bulk, Tail_ESS = tail)
  cases <- list(
    list(tab(c(1.001, 1.002)), NULL, 0, character(0)),
    list(tab(c(1.001, 1.02)), NULL, 0, "Rhat above 1.01 \\(largest 1.020\\)"),
    list(tab(1.001), tab(1.05), 0, "Rhat above 1.01 \\(largest 1.050\\)"),
    list(tab(c(1.001, NA)), NULL, 0, "Rhat above 1.01"),
    list(tab(1.001, 350), NULL, 0, "below 400 \\(smallest 350\\)"),
    list(tab(1.001), tab(1.001, 900, 120), 0, "below 400 \\(smallest 120\\)"),
    list(tab(1.001), NULL, 3, "3 divergent transitions"))
  for (cs in cases) {
    got <- velkor:::bayes_problems(cs[[1]], cs[[2]], cs[[3]])
    if (!length(cs[[4]])) expect_length(got, 0L)
    else expect_match(paste(got, collapse = "; "), cs[[4]])
  }
})

test_that("velkor's ranef passes other objects on to nlme's", {
  skip_if_not_installed("nlme")
  m <- nlme::lme(distance ~ age, data = nlme::Orthodont,
                 random = ~ 1 | Subject)
  expect_identical(velkor::ranef(m), nlme::ranef(m))
})

test_that("a prior given replaces the default of its class and parameter alone", {
  skip_if_not_installed("brms")
  default <- brms::set_prior("normal(0, 2)", class = "Intercept") +
    brms::set_prior("normal(0.25, 0.5)", class = "Intercept", dpar = "la") +
    brms::set_prior("normal(0, 0.5)", class = "sd", dpar = "la")
  mine <- brms::set_prior("normal(0.5, 0.2)", class = "Intercept", dpar = "la")
  pr <- velkor:::bayes_merge_prior(default, mine)
  expect_equal(nrow(pr), 3L)
  expect_equal(pr$prior[pr$class == "Intercept" & pr$dpar == "la"],
               "normal(0.5, 0.2)")
  expect_equal(pr$prior[pr$class == "Intercept" & pr$dpar == ""],
               "normal(0, 2)")
  expect_identical(velkor:::bayes_merge_prior(default, NULL), default)
})

test_that("the formula gives each free parameter its predictor, held ones an offset, and finds Ter's grouping variables", {
  skip_if_not_installed("brms")
  f <- velkor:::bayes_formula(list(v = ~ cond + (cond | id), a = ~ cond),
                              list(z = 0, st = NA_real_))
  rhs <- function(x) paste(deparse(x[[3L]], 500L), collapse = "")
  expect_equal(rhs(f$formula), "cond + (cond | id)")
  expect_equal(rhs(f$pforms$la), "cond")
  expect_equal(rhs(f$pforms$leta), "1")
  expect_equal(rhs(f$pforms$lz), "0 + offset(ddm_off_lz)")
  expect_equal(rhs(f$pforms$lst), "0 + offset(ddm_off_lst)")
  cases <- list(list(~ 1 + (1 | id), "1", "id"),
                list(~ x + (x || id) + (1 | p | item), "x", c("id", "item")),
                list(~ 0 + (1 | id), "0", "id"),
                list(~ poly(x, 2), "poly(x, 2)", character(0)))
  for (cs in cases) {
    expect_equal(deparse(velkor:::formula_nobars(cs[[1]])[[2L]]), cs[[2]])
    expect_equal(velkor:::formula_groups(cs[[1]]), cs[[3]])
  }
})

test_that("a hierarchical fit's log density and gradient in Stan are velkor's, its draws keep every constraint, loo runs and the compiled model is reused", {
  # The one test that compiles a Stan model (a minute): run by the stan
  # suite of make test, which sets VELKOR_STAN_TEST.
  skip_if(!nzchar(Sys.getenv("VELKOR_STAN_TEST")), "VELKOR_STAN_TEST not set")
  skip_if_not_installed("rstan")
  skip_if_not_installed("brms")
  skip_if_not_installed("RcppEigen")
  dir <- tempfile("stan-cache")
  old <- options(velkor.stan_cache = dir)
  on.exit({
    options(old)
    unlink(dir, recursive = TRUE)
  })
  d <- bayes_data()
  # Every parameter with the participants' intercepts, correlated.
  all_by_id <- lapply(stats::setNames(nm = names(velkor:::bayes_dpars)),
                      function(p) ~ 1 + (1 | p | id))
  run <- function(...) {
    out <- NULL
    # A short chain: the sampler warns of its effective sample sizes.
    utils::capture.output(out <- suppressWarnings(
      fit_ddm(d, depends = all_by_id, method = "bayes", chains = 1, ...)))
    out
  }
  f <- run(iter = 200, warmup = 100, seed = 3)
  fit <- f$brmsfit
  expect_s3_class(fit, "brmsfit")
  expect_identical(f$cached, "compiled")

  # (a) The log density at an arbitrary point of the parameters, less that
  # of the same program without the likelihood (prior_only), is the sum of
  # ddm_loglik at the trials' parameters, and so is its gradient in the
  # intercepts and the participants' standardised effects.
  sdata <- brms::standata(fit)
  code <- brms::stancode(fit)
  sm <- velkor:::bayes_stan_model(code, dir)
  expect_identical(attr(sm, "cached"), "session")
  prior_data <- sdata
  prior_data$prior_only <- 1L
  # Stan fits without draws, for their log densities.
  suppressMessages(utils::capture.output({
    full <- rstan::sampling(sm, data = sdata, chains = 0)
    prior <- rstan::sampling(sm, data = prior_data, chains = 0)
  }))
  set.seed(2)
  u <- stats::rnorm(rstan::get_num_upars(full), 0, 0.4)
  lik <- rstan::log_prob(full, u) - rstan::log_prob(prior, u)
  grad <- rstan::grad_log_prob(full, u) - rstan::grad_log_prob(prior, u)
  cp <- rstan::constrain_pars(full, u)
  dp <- velkor:::bayes_dpars
  icpt <- c("Intercept", paste0("Intercept_", dp[-1]))
  J <- sdata$J_1
  x <- lapply(stats::setNames(seq_along(dp), dp), function(k)
    cp[[icpt[k]]] + cp$r_1[J, k])
  tmin <- sdata$vreal1
  p <- velkor:::bayes_natural(x, tmin, 0.1, c(FALSE, FALSE, FALSE))
  ll <- ddm_loglik(sdata$Y, sdata$vint1, a = p$a, v = p$v, z = p$z,
                   Ter = p$Ter, eta = p$eta, sz = p$sz, st = p$st,
                   gradient = TRUE)
  expect_equal(lik, sum(ll), tolerance = 1e-10)
  # The trials' partials in their linear predictors, by the chain rule.
  G <- attr(ll, "gradient")
  w <- stats::plogis(x$lz)
  q <- stats::plogis(x$lsz)
  e <- stats::plogis(x$lter)
  dz <- p$a * w * (1 - w)
  gx <- cbind(G[, "v"] * 0.1,
              G[, "a"] * p$a + G[, "z"] * p$z + G[, "sz"] * p$sz,
              G[, "z"] * dz + G[, "sz"] * 2 * q * ifelse(w <= 0.5, dz, -dz),
              G[, "Ter"] * tmin * e * (1 - e),
              G[, "eta"] * p$eta,
              G[, "sz"] * 2 * pmin(p$z, p$a - p$z) * q * (1 - q),
              G[, "st"] * p$st + G[, "Ter"] * p$st / 2)
  # Where each parameter sits among the unconstrained coordinates.
  at <- function(name, k = 1L) {
    cp2 <- cp
    cp2[[name]][k] <- cp2[[name]][k] + 1
    which(abs(rstan::unconstrain_pars(full, cp2) - u) > 1e-8)
  }
  expect_equal(grad[vapply(icpt, at, 0L)], colSums(gx), tolerance = 1e-9)
  # r_1 = t(diag(sd_1) L_1 z_1): the partials in z_1 are those of the
  # participants' sums through diag(sd_1) L_1.
  DL <- diag(cp$sd_1) %*% cp$L_1
  gz <- t(DL) %*% t(rowsum(gx, J))
  expect_equal(grad[vapply(seq_along(cp$z_1), function(k) at("z_1", k), 0L)],
               as.vector(gz), tolerance = 1e-9)

  # (b) Every draw keeps every constraint at every trial, with a finite
  # log density.
  p <- velkor:::bayes_draws(f)
  tm <- matrix(f$tmin, nrow(p$a), ncol(p$a), byrow = TRUE)
  expect_true(with(p, all(a > 0 & is.finite(v) & z > 0 & z < a & eta >= 0 &
                            sz >= 0 & sz <= 2 * pmin(z, a - z) & st >= 0 &
                            Ter >= st / 2 & Ter - st / 2 < tm)))
  L <- brms::log_lik(fit)
  expect_equal(dim(L), c(100L, 180L))
  expect_true(all(is.finite(L)))

  # (c) loo, predictions from rddm and the mean response times.
  lo <- suppressWarnings(brms::loo(fit))
  expect_s3_class(lo, "loo")
  expect_true(is.finite(lo$estimates["elpd_loo", "Estimate"]))
  pp <- brms::posterior_predict(fit, negative_rt = TRUE)
  expect_equal(dim(pp), c(100L, 180L))
  # The times lie past each draw's non-decision range's start; their
  # signs are the responses.
  expect_true(all(abs(pp) >= p$Ter - p$st / 2))
  ep <- brms::posterior_epred(fit)
  expect_equal(ep, velkor:::ddm_mean_rt(p$a, p$v, p$z, p$Ter, p$eta, p$sz,
                                        0.1),
               ignore_attr = TRUE)

  # (d) coef in velkor's parameters, from the draws of the intercepts by
  # the maps; confint, summary's diagnostics, the participants' estimates
  # and the plot.
  M <- as.matrix(fit)
  a <- 0.1 * exp(M[, "b_la_Intercept"])
  z <- a * stats::plogis(M[, "b_lz_Intercept"])
  expect_equal(coef(f)[c("v", "a", "z")],
               c(v = mean(0.1 * M[, "b_Intercept"]), a = mean(a), z = mean(z)))
  ci <- confint(f)
  expect_identical(rownames(ci), names(coef(f)))
  expect_true(all(ci[, 1] < coef(f) & coef(f) < ci[, 2]))
  said <- character(0)
  sm <- withCallingHandlers(summary(f), warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_true(any(grepl("may not have converged", said)))
  expect_true(all(c("Rhat", "Bulk_ESS", "Tail_ESS") %in% names(sm$coefficients)))
  expect_identical(rownames(sm$group)[1], "id: sd(v)")
  r <- ranef(f)
  expect_equal(r$id, as.character(1:3))
  a2 <- 0.1 * exp(M[, "b_la_Intercept"] + M[, "r_id__la[2,Intercept]"])
  expect_equal(r$a[2], mean(a2))
  grDevices::pdf(NULL)
  q <- plot(f, ndraws = 10)
  grDevices::dev.off()
  expect_setequal(unique(q$source),
                  c("data", "model", "model, lower", "model, upper"))

  # A second fit of the same structure, to other data, reuses the model;
  # a new R session reads it from the cache directory.
  d <- bayes_data(2)
  f2 <- run(iter = 20, warmup = 10, seed = 4)
  expect_identical(f2$cached, "session")
  expect_identical(f2$compile_seconds, 0)
  src <- tempfile(fileext = ".R")
  on.exit(unlink(src), add = TRUE)
  saveRDS(code, code_file <- tempfile(fileext = ".rds"))
  on.exit(unlink(code_file), add = TRUE)
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               sprintf("m <- velkor:::bayes_stan_model(readRDS(%s), %s)",
                       deparse(code_file), deparse(dir)),
               "cat(attr(m, 'cached'))"), src)
  out <- system2(file.path(R.home("bin"), "Rscript"), shQuote(src),
                 stdout = TRUE, stderr = FALSE)
  expect_identical(utils::tail(out, 1L), "file")
})
