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
  for (zero in list(c(FALSE, FALSE, FALSE), c(TRUE, TRUE, TRUE))) {
    p <- velkor:::bayes_natural(x, 0.1, zero, c(0.01, 0.2))
    expect_true(all(p$a > 0 & is.finite(p$a)))
    expect_true(all(is.finite(p$v)))
    expect_true(all(p$z > 0 & p$z < p$a))
    expect_true(all(p$eta >= 0 & p$sz >= 0 & p$st >= 0))
    expect_true(all(p$sz <= 2 * pmin(p$z, p$a - p$z)))
    expect_true(all(p$Ter >= p$st / 2 & p$Ter < Inf))
    expect_true(all(p$contaminant >= 0.01 & p$contaminant <= 0.2))
    if (all(zero)) expect_true(all(p$eta == 0 & p$sz == 0 & p$st == 0))
  }
  # Ter's predictor is the log of the shortest non-decision time, in
  # seconds, whatever the data.
  y <- lapply(x, function(u) u[1:3])
  y$Ter <- log(c(0.2, 0.3, 0.45))
  y$st <- log(c(0.1, 0.02, 0.3))
  p <- velkor:::bayes_natural(y, 0.1, c(FALSE, FALSE, FALSE))
  expect_equal(p$Ter - p$st / 2, c(0.2, 0.3, 0.45))
  expect_true(all(p$contaminant == 0))
})

test_that("held values sit on their predictors' scales", {
  held <- velkor:::bayes_held(list(a = 0.13, v = -0.2, z = 0.05, eta = 0.07,
                                   st = 0.09, sz = 0, Ter = 0.31), 0.1)
  x <- lapply(stats::setNames(velkor:::bayes_dpars, velkor:::bayes_dpars),
              function(d) 0.3)
  for (p in names(held)) x[[velkor:::bayes_dpars[[p]]]] <- held[[p]]
  p <- velkor:::bayes_natural(x, 0.1, c(FALSE, TRUE, FALSE))
  expect_equal(unlist(p[c("a", "v", "z", "eta", "st", "sz", "Ter")]),
               c(a = 0.13, v = -0.2, z = 0.05, eta = 0.07, st = 0.09, sz = 0,
                 Ter = 0.31))
  expect_equal(velkor:::bayes_held(list(z = "a/2"), 0.1),
               list(z = 0, contaminant = 0))
  # A fixed contaminant share is the bounds', its predictor held.
  expect_equal(velkor:::bayes_held(list(), 0.1, 0.02), list(contaminant = 0))
  expect_equal(velkor:::bayes_held(list(), 0.1, c(0, 0.1)), list())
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
    list(list(fixed = list(Ter = 0.3)), "fixed\\$Ter.*'st' held"),
    list(list(fixed = list(Ter = 0.02, st = 0.1)), "fixed\\$Ter"),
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
    list(list(contaminant = 0.6), "'contaminant'"),
    list(list(depends = list(contaminant = ~ 1)), "'depends\\$contaminant'.*bounds"),
    list(list(depends = list(contaminant = "id"), contaminant = c(0, 0.1)),
         "one-sided formula"),
    list(list(control = list(0.95)), "'control'"),
    list(list(by = "id"), "'by'.*group terms"),
    list(list(deadline = 1), "'deadline'"),
    list(list(starts = 3), "'starts'"),
    list(list(participant = "id"), "unknown argument 'participant'"))
  for (cs in cases) expect_error(do.call(fit, cs[[1]]), cs[[2]])
  expect_error(velkor:::bayes_need(c("stats", "velkorNoSuchPackage")),
               "needs the R package velkorNoSuchPackage")
  expect_error(fit_ddm(d, chains = 2), "'chains' applies to method = \"bayes\"")
  # One response only: no method fits it (a participant with one
  # response in a hierarchical fit is another matter).
  one <- d
  one$response <- "upper"
  for (m in c("bayes", "ml", "g2"))
    expect_error(fit_ddm(one, method = m), "one response only")
  d$rt[3] <- -1
  expect_error(fit(), "rt")
})

test_that("the convergence verdict names the worst of every sampled quantity", {
  tab <- function(rhat, bulk = 1000, tail = 1000, names = NULL) {
    out <- data.frame(Rhat = rhat, Bulk_ESS = bulk, Tail_ESS = tail)
    rownames(out) <- if (is.null(names)) paste0("q", seq_along(rhat)) else names
    out
  }
  q <- c("b_Intercept", "r_id__a[3,Intercept]", "lp__")
  cases <- list(
    list(tab(c(1.001, 1.002, 1.003), names = q), 0, character(0)),
    # A participant's effect alone unconverged.
    list(tab(c(1.001, 1.012, 1.003), names = q), 0,
         "Rhat above 1.01 for 1 quantity \\(largest 1.012, r_id__a\\[3,Intercept\\] \\(the effect on a of id 3\\)\\)"),
    list(tab(c(1.001, NA, 1), names = q), 0, "Rhat not computed for r_id__a"),
    # lp__ alone with a small effective sample size.
    list(tab(c(1.001, 1.002, 1.003), c(900, 900, 347), names = q), 0,
         "below 400 for 1 quantity \\(smallest 347, lp__ \\(the log posterior density\\)\\)"),
    list(tab(c(1.001, 1.002), c(900, 900), c(900, 120),
             names = c("sd_id__Ter_Intercept", "cor_id__Intercept__a_Intercept")), 0,
         "smallest 120, cor_id__Intercept__a_Intercept \\(id: cor\\(v, a\\)\\)"),
    list(tab(1.001), 3, "3 divergent transitions"))
  for (cs in cases) {
    got <- velkor:::bayes_problems(cs[[1]], cs[[2]])
    if (!length(cs[[3]])) expect_length(got, 0L)
    else expect_match(paste(got, collapse = "; "), cs[[3]])
  }
  labels <- c("r_id[2,Intercept]" = "the effect on v of id 2",
              "r_id__a[2,cond1]" = "the effect on a.cond1 of id 2",
              "sd_id__Ter_Intercept" = "id: sd(Ter)",
              "b_st_Intercept" = "the population's st",
              "z_1[1,2]" = "standardised")
  for (nm in names(labels))
    expect_match(velkor:::bayes_quantity_label(nm), labels[[nm]], fixed = TRUE)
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
    brms::set_prior("normal(0.25, 0.5)", class = "Intercept", dpar = "a") +
    brms::set_prior("normal(0, 0.5)", class = "sd", dpar = "a")
  mine <- brms::set_prior("normal(0.5, 0.2)", class = "Intercept", dpar = "a")
  pr <- velkor:::bayes_merge_prior(default, mine)
  expect_equal(nrow(pr), 3L)
  expect_equal(pr$prior[pr$class == "Intercept" & pr$dpar == "a"],
               "normal(0.5, 0.2)")
  expect_equal(pr$prior[pr$class == "Intercept" & pr$dpar == ""],
               "normal(0, 2)")
  expect_identical(velkor:::bayes_merge_prior(default, NULL), default)
})

test_that("priors are given by velkor's parameter names, and any other name stops with the list of valid ones", {
  skip_if_not_installed("brms")
  d <- bayes_data()
  d$ddm_resp <- ifelse(d$response == "upper", 2L, 1L)
  held <- list(contaminant = 0)
  f <- velkor:::bayes_formula(list(v = ~ 1 + (1 | id), a = ~ 1 + (1 | id)),
                              held)
  d$ddm_off_contaminant <- 0
  fam <- velkor:::bayes_family(0.1, c(FALSE, FALSE, FALSE), c(0, 0),
                               range(d$rt))
  sv <- velkor:::bayes_stanvars(0.1, c(FALSE, FALSE, FALSE), c(0, 0),
                                range(d$rt), 1L)
  user <- function(p) velkor:::bayes_user_prior(p, f, d, fam, sv)
  ok <- user(brms::set_prior("normal(0, 1)", class = "Intercept", dpar = "v") +
               brms::set_prior("normal(-1.2, 0.3)", class = "Intercept",
                               dpar = "Ter") +
               brms::set_prior("normal(0, 0.2)", class = "sd", dpar = "a",
                               group = "id"))
  expect_equal(ok$dpar, c("", "Ter", "a"))
  cases <- list(
    list(brms::set_prior("normal(0, 1)", class = "Intercept", dpar = "t0"),
         "parameter 't0'.*a \\(log\\(a/s\\)\\).*Ter \\(log\\(Ter - st/2\\), seconds\\)"),
    list(brms::set_prior("normal(0, 1)", class = "sd", dpar = "Ter"),
         "class 'sd' of 'Ter', which the model does not have \\('Ter' has Intercept"),
    list(brms::set_prior("normal(0, 1)", class = "Intercept",
                         dpar = "contaminant"), "'contaminant' is held"),
    list("normal(0, 1)", "must be a brmsprior"))
  for (cs in cases) expect_error(user(cs[[1]]), cs[[2]])
})

test_that("the formula gives each free parameter its predictor, held ones an offset, and finds the grouping variables", {
  skip_if_not_installed("brms")
  f <- velkor:::bayes_formula(list(v = ~ cond + (cond | id), a = ~ cond),
                              list(z = 0, st = NA_real_), y = "time")
  rhs <- function(x) paste(deparse(x[[3L]], 500L), collapse = "")
  expect_equal(rhs(f$formula), "cond + (cond | id)")
  expect_equal(all.vars(f$formula[[2L]])[1L], "time")
  expect_equal(rhs(f$pforms$a), "cond")
  expect_equal(rhs(f$pforms$eta), "1")
  expect_equal(rhs(f$pforms$z), "0 + offset(ddm_off_z)")
  expect_equal(rhs(f$pforms$st), "0 + offset(ddm_off_st)")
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
  # Every parameter with the participants' intercepts, correlated, and a
  # free contaminant share (its own participants' effects too).
  all_by_id <- lapply(stats::setNames(nm = names(velkor:::bayes_dpars)),
                      function(p) ~ 1 + (1 | p | id))
  cb <- c(0, 0.1)
  run <- function(...) {
    out <- NULL
    # A short chain: the sampler warns of its effective sample sizes.
    utils::capture.output(out <- suppressWarnings(
      fit_ddm(d, depends = all_by_id, method = "bayes", chains = 1,
              contaminant = cb, ...)))
    out
  }
  f <- run(iter = 200, warmup = 100, seed = 3)
  fit <- f$brmsfit
  expect_s3_class(fit, "brmsfit")
  expect_identical(f$cached, "compiled")
  # The stored fit names the response as the data does, and its
  # participants' effects by group and parameter.
  expect_identical(all.vars(fit$formula$formula[[2L]])[1L], "rt")
  expect_true(all(c("r_id__Ter[2,Intercept]", "b_Ter_Intercept",
                    "sd_id__contaminant_Intercept") %in% names(fit$fit)))
  expect_false(any(grepl("^(z|L|r)_[0-9]", names(fit$fit))))

  # (a) The log density at an arbitrary point of the parameters, less that
  # of the same program without the likelihood (prior_only), is the sum
  # over the trials of the mixture of ddm_loglik's density and the
  # contaminant's, and so is its gradient in the intercepts and the
  # participants' standardised effects.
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
  # The non-decision ranges start near the fastest time: past it for some
  # participants' fastest trials, whose density is then the contaminant's
  # alone.
  cp <- rstan::constrain_pars(full, u)
  cp$Intercept_Ter <- log(min(d$rt))
  u <- rstan::unconstrain_pars(full, cp)
  cp <- rstan::constrain_pars(full, u)
  lik <- rstan::log_prob(full, u) - rstan::log_prob(prior, u)
  grad <- rstan::grad_log_prob(full, u) - rstan::grad_log_prob(prior, u)
  dp <- velkor:::bayes_dpars
  icpt <- c("Intercept", paste0("Intercept_", dp[-1]))
  J <- sdata$J_1
  x <- lapply(stats::setNames(seq_along(dp), dp), function(k)
    cp[[icpt[k]]] + cp$r_1[J, k])
  p <- velkor:::bayes_natural(x, 0.1, c(FALSE, FALSE, FALSE), cb)
  before <- sdata$Y <= p$Ter - p$st / 2
  expect_true(any(before) && !all(before))
  # Per trial (dddm warns of the gradients where the density is 0).
  ll <- suppressWarnings(
    dddm(sdata$Y, sdata$vint1, a = p$a, v = p$v, z = p$z, Ter = p$Ter,
         eta = p$eta, sz = p$sz, st = p$st, log = TRUE, gradient = TRUE))
  c0 <- 0.5 / diff(range(d$rt))
  w <- p$contaminant
  f0 <- exp(as.vector(ll))
  mix <- (1 - w) * f0 + w * c0
  expect_equal(lik, sum(log(mix)), tolerance = 1e-10)
  # The trials' partials in their linear predictors, by the chain rule
  # through the maps and the mixture (a trial before its range has the
  # contaminant's alone).
  G <- attr(ll, "gradient")
  G[before, ] <- 0
  r <- (1 - w) * f0 / mix
  wz <- stats::plogis(x$z)
  q <- stats::plogis(x$sz)
  qc <- stats::plogis(x$contaminant)
  dz <- p$a * wz * (1 - wz)
  gx <- r * cbind(G[, "v"] * 0.1,
                  G[, "a"] * p$a + G[, "z"] * p$z + G[, "sz"] * p$sz,
                  G[, "z"] * dz + G[, "sz"] * 2 * q * ifelse(wz <= 0.5, dz, -dz),
                  G[, "Ter"] * (p$Ter - p$st / 2),
                  G[, "eta"] * p$eta,
                  G[, "sz"] * 2 * pmin(p$z, p$a - p$z) * q * (1 - q),
                  G[, "st"] * p$st + G[, "Ter"] * p$st / 2)
  gx <- cbind(gx, (c0 - f0) / mix * diff(cb) * qc * (1 - qc))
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
  p <- velkor:::bayes_trial_draws(f)
  expect_true(with(p, all(a > 0 & is.finite(v) & z > 0 & z < a & eta >= 0 &
                            sz >= 0 & sz <= 2 * pmin(z, a - z) & st >= 0 &
                            Ter >= st / 2 & contaminant >= cb[1] &
                            contaminant <= cb[2])))
  # The pointwise log-likelihood (loo's) is the mixture's.
  L <- brms::log_lik(fit)
  expect_equal(dim(L), c(100L, 180L))
  tt <- matrix(d$rt, 100L, 180L, byrow = TRUE)
  rr <- matrix(ifelse(d$response == "upper", 2L, 1L), 100L, 180L, byrow = TRUE)
  dens <- dddm(tt, rr, a = p$a, v = p$v, z = p$z, Ter = p$Ter, eta = p$eta,
               sz = p$sz, st = p$st)
  expect_equal(L, log((1 - p$contaminant) * dens + p$contaminant * c0),
               ignore_attr = TRUE, tolerance = 1e-12)
  expect_true(all(is.finite(L)))
  # logLik's mixture is the family's, draw by draw.
  expect_equal(unclass(logLik(f)), L, ignore_attr = TRUE, tolerance = 1e-12)

  # (c) loo, predictions from rddm and the mean response times.
  lo <- suppressWarnings(brms::loo(fit))
  expect_s3_class(lo, "loo")
  expect_true(is.finite(lo$estimates["elpd_loo", "Estimate"]))
  pp <- brms::posterior_predict(fit, negative_rt = TRUE)
  expect_equal(dim(pp), c(100L, 180L))
  # The times lie past each draw's non-decision range's start; their
  # signs are the responses.
  # The times lie past each draw's non-decision range's start or are a
  # contaminant's, within the range of the data; their signs are the
  # responses.
  expect_true(all(abs(pp) >= p$Ter - p$st / 2 |
                    (abs(pp) >= min(d$rt) & abs(pp) <= max(d$rt))))
  ep <- brms::posterior_epred(fit)
  expect_equal(ep, (1 - p$contaminant) *
                 velkor:::ddm_mean_rt(p$a, p$v, p$z, p$Ter, p$eta, p$sz, 0.1) +
                 p$contaminant * mean(range(d$rt)),
               ignore_attr = TRUE)

  # (d) coef in velkor's parameters, from the draws of the intercepts by
  # the maps; confint, summary's diagnostics, the participants' estimates
  # and the plot.
  M <- as.matrix(fit)
  a <- 0.1 * exp(M[, "b_a_Intercept"])
  z <- a * stats::plogis(M[, "b_z_Intercept"])
  Ter <- exp(M[, "b_st_Intercept"]) / 2 + exp(M[, "b_Ter_Intercept"])
  expect_equal(coef(f)[c("v", "a", "z", "Ter", "contaminant")],
               c(v = mean(0.1 * M[, "b_Intercept"]), a = mean(a), z = mean(z),
                 Ter = mean(Ter),
                 contaminant = mean(0.1 * stats::plogis(M[, "b_contaminant_Intercept"]))))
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
  expect_true("id: cor(v, Ter)" %in% rownames(sm$correlations))
  # The verdict saw the participants' effects and lp__.
  expect_true(all(c("r_id__Ter[2,Intercept]", "lp__") %in%
                    rownames(sm$convergence)))
  r <- ranef(f)
  expect_equal(r$id, as.character(1:3))
  a2 <- 0.1 * exp(M[, "b_a_Intercept"] + M[, "r_id__a[2,Intercept]"])
  expect_equal(r$a[2], mean(a2))
  Ter2 <- exp(M[, "b_st_Intercept"] + M[, "r_id__st[2,Intercept]"]) / 2 +
    exp(M[, "b_Ter_Intercept"] + M[, "r_id__Ter[2,Intercept]"])
  expect_equal(r$Ter[2], mean(Ter2))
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
