# Methods of a time-varying model's fit (class "ddm_model_fit", also a
# "ddm_fit"): print and summary name the model; coef, vcov, logLik,
# AIC/BIC, nobs, anova and plot are the time-constant fit's; confint,
# predict and simulate work on the model's own distributions.

print.ddm_model_fit <- function(x, ...) {
  model_fit_heading(x)
  NextMethod()
}

print.summary.ddm_model_fit <- function(x, ...) {
  model_fit_heading(x)
  NextMethod()
}

summary.ddm_model_fit <- function(object, ...) {
  out <- NextMethod()
  out$model <- object$model
  out$congruency <- object$congruency
  class(out) <- c("summary.ddm_model_fit", class(out))
  out
}

model_fit_heading <- function(x) {
  m <- x$model
  cat("Time-varying model: drift ", m$drift$name, ", boundaries ",
      m$bound$name, ", start ", m$start$name, ", non-decision ",
      m$nondecision$name, "\n", sep = "")
  if (!is.null(x$congruency))
    cat("Congruency from column '", x$congruency,
        "': A on congruent trials, -A on incongruent ones\n", sep = "")
  held <- x$fixed[!vapply(x$fixed, function(v) is.numeric(v) && is.na(v), NA)]
  if (length(held))
    cat("Held: ", paste(sprintf("%s = %s", names(held),
                                vapply(held, fmt_num, "")), collapse = ", "),
        "\n", sep = "")
}

# The per-trial parameters of a model fit at the rows of newdata: its
# conditions' levels and covariates, the sign of A from its congruency
# column.
model_fit_parameters <- function(object, newdata) {
  cols <- c(depends_columns(object$depends), object$congruency)
  miss <- setdiff(cols, names(newdata))
  if (length(miss))
    stop(sprintf("'newdata' has no column%s %s.", if (length(miss) > 1L) "s" else "",
                 paste0("'", miss, "'", collapse = ", ")), call. = FALSE)
  lay <- layout_newdata(object$layout, object$depends, newdata)
  sgn <- if (!is.null(object$congruency))
    congruency_sign(newdata[[object$congruency]], object$congruency)
  P <- list(pars = object$model$parameters$name)
  tp <- model_trial(P, object$coefficients, lay, sgn)
  lapply(tp, rep_len, nrow(newdata))
}

# The parameters of each cell of a model fit (its first trial's), as
# model_values takes them.
model_cell_parameters <- function(object) {
  i <- match(levels(object$cells), object$cells)
  lapply(object$trial, function(v) if (length(v) == 1L) v else v[i])
}

# Predicted P(response) and the quantiles probs of each response's times
# ("quantiles"), P(response) alone ("probabilities"), or the parameters
# ("parameters"), per cell of the conditions or per row of newdata, from
# the model's distributions (pmodel, qmodel).
predict.ddm_model_fit <- function(object, newdata = NULL,
                                  type = c("quantiles", "probabilities",
                                           "parameters"),
                                  probs = c(0.1, 0.3, 0.5, 0.7, 0.9), ...) {
  no_dots("predict", ...)
  type <- match.arg(type)
  check_predict_args(probs, newdata)
  if (is.null(newdata) && length(object$covariates)) newdata <- object$data
  if (is.null(newdata)) {
    tp <- model_cell_parameters(object)
    frame <- data.frame(cell = levels(object$cells))
  } else {
    tp <- model_fit_parameters(object, newdata)
    frame <- newdata
  }
  m <- nrow(frame)
  tp <- lapply(tp, rep_len, m)
  pars <- names(tp)
  if (type == "parameters") {
    out <- cbind(frame[setdiff(names(frame), pars)], as.data.frame(tp))
    rownames(out) <- NULL
    return(out)
  }
  out_names <- c("response", "p", if (type == "quantiles") paste0("q", probs))
  frame <- frame[setdiff(names(frame), out_names)]
  m_ <- object$model
  rows <- lapply(c("upper", "lower"), function(r) {
    P <- do.call(pmodel, c(list(Inf, r, m_), tp, list(s = object$s)))
    out <- data.frame(response = rep(r, m), p = P)
    if (type == "quantiles") {
      each <- lapply(tp, rep, length(probs))
      q <- do.call(qmodel, c(list(rep(probs, each = m) * rep(P, length(probs)),
                                  r, m_), each, list(s = object$s)))
      out <- cbind(out, as.data.frame(matrix(q, m, length(probs),
                                             dimnames = list(NULL, paste0("q", probs))),
                                      optional = TRUE))
    }
    cbind(frame, out)
  })
  out <- rbind(rows[[1]], rows[[2]])[order(rep(seq_len(m), 2L)), , drop = FALSE]
  rownames(out) <- NULL
  out
}

# New data from the fitted model, cell by cell (trial by trial with
# covariates) by rmodel: the fit's data with the times and responses
# replaced, the responses in the data's coding, and the column sim.
simulate.ddm_model_fit <- function(object, nsim = 1, seed = NULL,
                                   method = c("inverse", "walk"), ...) {
  no_dots("simulate", ...)
  method <- match.arg(method)
  if (!is.numeric(nsim) || length(nsim) != 1L || is.na(nsim) || nsim < 1 ||
      nsim != floor(nsim))
    stop("'nsim' must be a whole number, at least 1.", call. = FALSE)
  rs <- simulation_seed(seed)
  if (!is.null(rs$old))
    on.exit(assign(".Random.seed", rs$old, envir = globalenv()))
  n <- object$nobs
  cols <- object$columns
  resp <- object$data[[cols[["response"]]]]
  tp <- lapply(object$trial, rep_len, n)
  out <- lapply(seq_len(nsim), function(k) {
    d <- do.call(rmodel, c(list(n, object$model), tp,
                           list(s = object$s, method = method)))
    nd <- object$data
    nd[[cols[["rt"]]]] <- d$rt
    nd[[cols[["response"]]]] <- response_labels(d$response == "upper", resp,
                                                object$upper)
    nd$sim <- k
    nd
  })
  out <- do.call(rbind, out)
  rownames(out) <- NULL
  attr(out, "seed") <- rs$rng
  out
}

# The per-trial measures of the time-constant fit (fitted values,
# residuals) are not computed for a model's fit.
fitted.ddm_model_fit <- function(object, ...)
  stop("fitted() is not available for a time-varying model's fit: predict() gives its probabilities and quantiles per cell.",
       call. = FALSE)

residuals.ddm_model_fit <- function(object, ...)
  stop("residuals() is not available for a time-varying model's fit: predict() gives its probabilities and quantiles per cell.",
       call. = FALSE)

# Wald intervals cut at the ends of each parameter's range, or profile
# intervals (method = "profile", from the refits of R/fit-profile.R on the
# fit's rebuilt objective); without method, those near a bound get the
# profile's.
confint.ddm_model_fit <- function(object, parm, level = 0.95,
                                  method = c("wald", "profile"), ...) {
  auto <- missing(method)
  method <- match.arg(method)
  cf <- coef(object)
  parm <- confint_parm(cf, if (!missing(parm)) parm, level)
  a <- (1 - level) / 2
  C <- object$coef_table
  j <- match(parm, C$name)
  se <- sqrt(diag(vcov(object)))[parm]
  q <- stats::qnorm(1 - a)
  ci <- cbind(pmax(cf[parm] - q * se, C$lower[j]),
              pmin(cf[parm] + q * se, C$upper[j]))
  prof <- if (method == "profile") parm
          else if (auto) intersect(parm, object$unreliable) else character(0)
  if (length(prof) && !isTRUE(object$converged)) {
    warning(sprintf("the fit did not converge (%s): no profile interval can be formed%s.",
                    object$message,
                    if (method == "wald") "; Wald intervals for all" else ""),
            call. = FALSE)
    if (method == "profile") ci[] <- NA_real_
    prof <- character(0)
  }
  if (length(prof)) {
    crit <- stats::qchisq(level, 1)
    for (nm in prof) {
      H <- profile_curvature(object, nm)
      lim <- c(profile_limit(object, nm, -1, crit, H),
               profile_limit(object, nm, 1, crit, H))
      k <- C$name == nm
      ci[match(nm, parm), ] <- c(max(lim[1L], C$lower[k]), min(lim[2L], C$upper[k]))
    }
    if (method == "wald")
      message(sprintf("profile intervals for %s (near a bound, where Wald intervals mislead), Wald intervals for the others",
                      paste(prof, collapse = ", ")))
  }
  dimnames(ci) <- list(parm, sprintf("%.1f %%", 100 * c(a, 1 - a)))
  ci
}

# The model's P(T <= t, response r) of trials i of a model fit (their
# mean where they differ), for the plots (mixture_cdf).
model_mixture_cdf <- function(fit, i, t, r) {
  n <- length(fit$cells)
  tp <- lapply(fit$trial, function(v) rep_len(v, n)[i])
  key <- do.call(paste, c(unname(lapply(tp, format, digits = 15)), sep = "\r"))
  u <- which(!duplicated(key))
  out <- 0
  for (k in u) {
    p <- lapply(tp, `[`, k)
    out <- out + sum(key == key[k]) *
      do.call(pmodel, c(list(t, r, fit$model), p, list(s = fit$s)))
  }
  out / length(i)
}

# The earliest response time of trials i of a fit: Ter - st/2, or for a
# normal non-decision time Ter less four of its deviations (at least 0).
fit_low_time <- function(fit, i) {
  n <- length(fit$cells)
  tr <- fit$trial
  Ter <- rep_len(tr$Ter, n)[i]
  w <- if (!is.null(tr$st)) rep_len(tr$st, n)[i] / 2
       else if (!is.null(tr$sTer)) 4 * rep_len(tr$sTer, n)[i] else 0
  max(min(Ter - w), 0)
}
