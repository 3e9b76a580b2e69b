# Tables of a fit for the generics of package generics (as broom has
# them): tidy (the coefficients), glance (the fit in one row) and
# augment (the data with each trial's fitted values and residuals), for
# one data set and for the fits of many participants. Registered when
# generics is loaded (NAMESPACE).

# The coefficients: estimate, standard error, z value and, with conf.int,
# the interval of confint() at conf.level.
tidy.ddm_fit <- function(x, conf.int = FALSE, conf.level = 0.95, ...) {
  no_dots("tidy", ...)
  check_flag(conf.int, "conf.int")
  cf <- coef(x)
  se <- sqrt(diag(vcov(x)))[names(cf)]
  out <- data.frame(term = names(cf), estimate = unname(cf),
                    std.error = unname(se), statistic = unname(cf / se))
  if (conf.int) {
    ci <- confint(x, level = conf.level)
    out$conf.low <- unname(ci[, 1])
    out$conf.high <- unname(ci[, 2])
  }
  out
}

# The fit in one row: its log-likelihood, AIC, BIC, deviance, residual
# degrees of freedom (deviance and df.residual of the fit), trials, free
# parameters, method and convergence.
glance.ddm_fit <- function(x, ...) {
  no_dots("glance", ...)
  data.frame(logLik = as.vector(x$loglik), AIC = stats::AIC(x),
             BIC = stats::BIC(x), deviance = stats::deviance(x),
             df.residual = stats::df.residual(x), nobs = x$nobs,
             npar = x$df, method = x$method, converged = x$converged)
}

# The data with, per trial, the probability of its response (.p), the
# mean time given the response (.fitted) and the quantile residual
# (.resid) as fitted() and residuals() give them, beside the columns of
# data (by default the fit's data; another data frame of its rows, such
# as the data before the columns not fitted were dropped); with newdata,
# at its rows, from its conditions, covariates, times and responses
# (columns of the fit's names; .resid only where it has times, .p and
# .fitted only where it has responses).
augment.ddm_fit <- function(x, data = NULL, newdata = NULL, ...) {
  no_dots("augment", ...)
  if (is.null(newdata)) {
    if (is.null(data)) data <- x$data
    if (!is.data.frame(data) || nrow(data) != x$nobs)
      stop(sprintf("'data' must be a data frame of the fit's %d trials.",
                   x$nobs), call. = FALSE)
    v <- fit_trial_values(x)
  } else {
    if (!is.data.frame(newdata))
      stop("'newdata' must be a data frame.", call. = FALSE)
    cols <- x$columns
    tp <- fit_parameters(x, newdata)
    r <- newdata[[cols[["response"]]]]
    code <- if (is.null(r)) rep(NA_real_, nrow(newdata))
            else response_code(r, x$upper, cols[["response"]])
    t <- newdata[[cols[["rt"]]]]
    if (is.null(t)) t <- rep(NA_real_, nrow(newdata))
    v <- trial_values(tp, as.double(t), code, x$s, fit_share(x), fit_range(x))
    data <- newdata
  }
  data$.p <- v$p
  data$.fitted <- v$mean
  data$.resid <- v$resid
  data
}

# The same for the fits of many participants: the rows of each fitted
# participant, the column of 'by' first (tidy, glance) or as in the data
# (augment); participants not fitted left out with a warning.
tidy.ddm_fits <- function(x, conf.int = FALSE, conf.level = 0.95, ...) {
  no_dots("tidy", ...)
  by_groups(x, "coefficients", function(f)
    tidy.ddm_fit(f, conf.int = conf.int, conf.level = conf.level))
}

glance.ddm_fits <- function(x, ...) {
  no_dots("glance", ...)
  by_groups(x, "rows", glance.ddm_fit)
}

augment.ddm_fits <- function(x, ...) {
  no_dots("augment", ...)
  f <- fitted_groups(x, "rows")
  out <- do.call(rbind, lapply(f, augment.ddm_fit))
  rownames(out) <- NULL
  out
}

# The tables fun(fit) of the fitted participants of x, bound by rows with
# the participant in the column of 'by' first.
by_groups <- function(x, what, fun) {
  f <- fitted_groups(x, what)
  out <- do.call(rbind, lapply(names(f), function(g) {
    d <- fun(f[[g]])
    cbind(stats::setNames(data.frame(rep(g, nrow(d))), x$by), d)
  }))
  rownames(out) <- NULL
  out
}

# The population coefficients of the Bayesian fit: posterior mean
# (estimate, as coef), posterior standard deviation (std.error, from
# vcov) and, with conf.int, the equal-tailed credible interval at
# conf.level (confint).
tidy.ddm_bayes <- function(x, conf.int = FALSE, conf.level = 0.95, ...) {
  no_dots("tidy", ...)
  check_flag(conf.int, "conf.int")
  cf <- coef(x)
  out <- data.frame(term = names(cf), estimate = unname(cf),
                    std.error = unname(sqrt(diag(vcov(x)))[names(cf)]))
  if (conf.int) {
    ci <- confint(x, level = conf.level)[names(cf), , drop = FALSE]
    out$conf.low <- unname(ci[, 1])
    out$conf.high <- unname(ci[, 2])
  }
  out
}
