# Methods of a fit: print, summary, the usual accessors, predictions and
# simulation.

print.ddm_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Diffusion model fit by ", if (x$method == "ml") "maximum likelihood"
      else "G^2 over quantile bins", "\n", sep = "")
  if (!is.null(x$call))
    cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  print_design(x$layout, x$depends)
  cat("\nCoefficients (s = ", format(x$s), "):\n", sep = "")
  print(x$coefficients, digits = digits)
  cat("\nLog-likelihood: ", format(x$loglik, digits = 8), " (df = ", x$df,
      ", nobs = ", x$nobs, ")\n", sep = "")
  if (!x$converged)
    cat("WARNING: the fit did not converge (", x$message,
        "; starts within 0.01 of the best: ",
        sum(x$starts - min(x$starts) < 0.01), ").\n", sep = "")
  print_fit_notes(x)
  invisible(x)
}

# How the parameters depend on the conditions and covariates, each
# formula's link (nothing for a fit without 'depends').
print_design <- function(lay, depends) {
  d <- design_lines(lay, depends)
  if (length(d))
    cat("\nParameters:\n", paste0("  ", d, "\n", collapse = ""), sep = "")
}

# What print and summary say of a fit's bounds, its censored trials and
# its log-likelihood.
print_fit_notes <- function(x) {
  if (!is.null(x$censored) && any(x$censored))
    cat("Censored by the deadline: ", sum(x$censored), " of ", x$nobs,
        " trials (their likelihood P(response, T > deadline), or P(T > deadline) without a response).\n",
        sep = "")
  if (is.na(x$loglik))
    cat("Log-likelihood NA: the likelihood of the trials is 0 at these G^2 estimates, whose non-decision range starts after the fastest times.\n")
  if (length(x$at_bound))
    cat("At the bound 0 (no standard error): ",
        paste(x$at_bound, collapse = ", "), "\n", sep = "")
  if (length(x$at_upper))
    cat("At the upper limit (no standard error): ",
        paste(x$at_upper, collapse = ", "),
        " (sz at 2 min(z, a - z), st at 2 Ter, the contaminant share at its upper bound)\n",
        sep = "")
  if (length(x$near_bound))
    cat("Within two standard errors of a bound (for Ter and st: Ter - st/2 near the fastest time): ",
        paste(x$near_bound, collapse = ", "), "\n", sep = "")
  if (length(x$unreliable))
    cat("Wald intervals unreliable (near a bound, a nearly singular information, a width at its limit or a cusp at a response time): ",
        paste(x$unreliable, collapse = ", "),
        if (isTRUE(x$converged)) "; confint() gives them profile intervals"
        else "; the fit is no maximum, so no interval holds", "\n",
        sep = "")
}

coef.ddm_fit <- function(object, ...) object$coefficients

vcov.ddm_fit <- function(object, ...) object$vcov

nobs.ddm_fit <- function(object, ...) object$nobs

logLik.ddm_fit <- function(object, ...)
  structure(object$loglik, df = object$df, nobs = object$nobs,
            class = "logLik")

summary.ddm_fit <- function(object, ...) {
  cf <- coef(object)
  se <- sqrt(diag(vcov(object)))
  tab <- cbind(Estimate = cf, `Std. Error` = se, `z value` = cf / se)
  structure(list(coefficients = tab, loglik = object$loglik,
                 aic = stats::AIC(object), bic = stats::BIC(object),
                 nobs = object$nobs, df = object$df,
                 converged = object$converged, message = object$message,
                 method = object$method, g2 = object$g2,
                 g2_df = object$g2_df, at_bound = object$at_bound,
                 at_upper = object$at_upper, near_bound = object$near_bound,
                 unreliable = object$unreliable,
                 s = object$s, call = object$call, layout = object$layout,
                 depends = object$depends),
            class = "summary.ddm_fit")
}

print.summary.ddm_fit <- function(x, digits = max(3L, getOption("digits") - 3L),
                                  ...) {
  cat("Diffusion model fit by ", if (x$method == "ml") "maximum likelihood"
      else "G^2 over quantile bins", "\n", sep = "")
  if (!is.null(x$call))
    cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  print_design(x$layout, x$depends)
  cat("\nCoefficients (s = ", format(x$s), "; standard errors from the ",
      if (x$method == "ml") "observed information"
      else "information of the binned data", "):\n", sep = "")
  stats::printCoefmat(x$coefficients, digits = digits, has.Pvalue = FALSE)
  cat("\nLog-likelihood: ", format(x$loglik, digits = 8), "  AIC: ",
      format(x$aic, digits = 8), "  BIC: ", format(x$bic, digits = 8), "\n",
      sep = "")
  cat("Number of trials: ", x$nobs, "  free parameters: ", x$df, "\n",
      sep = "")
  if (x$method == "g2") {
    if (x$g2_df > 0)
      cat("G^2: ", format(x$g2, digits = 6), " on ", x$g2_df, " df, p = ",
          format(stats::pchisq(x$g2, x$g2_df, lower.tail = FALSE), digits = 4),
          "\n", sep = "")
    else
      cat("G^2: ", format(x$g2, digits = 6), " on ", x$g2_df,
          " df: no test (no fewer free parameters than free bin counts)\n",
          sep = "")
  }
  cat("Convergence: ", if (x$converged) "yes" else
      paste("NO -", x$message), "\n", sep = "")
  print_fit_notes(x)
  invisible(x)
}

# The parameters of trial j (single values stand for every trial).
trial_at <- function(tp, j)
  lapply(tp, function(x) if (length(x) == 1L) x else x[j])

# Predicted P(response) and the 0.1, 0.3, 0.5, 0.7, 0.9 quantiles of each
# response's times: per cell of the conditions, or with newdata per row
# of newdata (its columns beside them) at the parameters that its
# conditions and covariates give. A fit on continuous covariates has no
# cells: without newdata it predicts at each trial of its data.
predict.ddm_fit <- function(object, newdata = NULL,
                            probs = c(0.1, 0.3, 0.5, 0.7, 0.9), ...) {
  if (!is.numeric(probs) || anyNA(probs) || any(probs <= 0 | probs >= 1))
    stop("'probs' must be probabilities in (0, 1).", call. = FALSE)
  if (is.null(newdata) && length(object$covariates)) newdata <- object$data
  quantiles <- function(p, r) {
    P <- pddm(Inf, r, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st, object$s)
    q <- qddm(probs * P, r, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st,
              object$s)
    data.frame(response = r, p = P,
               t(stats::setNames(q, paste0("q", probs))), check.names = FALSE)
  }
  if (is.null(newdata)) {
    first <- match(levels(object$cells), object$cells)
    tp <- object$trial
    rows <- lapply(seq_along(first), function(k) {
      p <- trial_at(tp, first[k])
      cbind(cell = levels(object$cells)[k],
            do.call(rbind, lapply(c("upper", "lower"), function(r) quantiles(p, r))))
    })
  } else {
    if (!is.data.frame(newdata))
      stop("'newdata' must be a data frame.", call. = FALSE)
    tp <- fit_parameters(object, newdata)
    # newdata's columns beside the predictions, less those of the same
    # names (as the fit's own data has its responses).
    out_names <- c("response", "p", paste0("q", probs))
    newdata <- newdata[setdiff(names(newdata), out_names)]
    # All rows at once: the quantiles of every row, probability by
    # probability, in one call per response.
    m <- nrow(newdata)
    k <- length(probs)
    each <- lapply(tp, function(x) if (length(x) == 1L) x else rep(x, k))
    rows <- lapply(c("upper", "lower"), function(r) {
      P <- pddm(Inf, r, tp$a, tp$v, tp$z, tp$Ter, tp$eta, tp$sz, tp$st,
                object$s)
      q <- qddm(rep(probs, each = m) * rep(P, k), r, each$a, each$v, each$z,
                each$Ter, each$eta, each$sz, each$st, object$s)
      cbind(newdata, data.frame(response = rep(r, m), p = P,
                                matrix(q, m, k, dimnames = list(NULL, paste0("q", probs))),
                                check.names = FALSE))
    })
    out <- rbind(rows[[1]], rows[[2]])[order(rep(seq_len(m), 2L)), , drop = FALSE]
    rownames(out) <- NULL
    return(out)
  }
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

# The parameters of a fit at the rows of newdata (a list as fit$trial).
fit_parameters <- function(object, newdata) {
  cols <- depends_columns(object$depends)
  miss <- setdiff(cols, names(newdata))
  if (length(miss))
    stop(sprintf("'newdata' has no column%s %s.", if (length(miss) > 1L) "s" else "",
                 paste0("'", miss, "'", collapse = ", ")), call. = FALSE)
  for (cc in cols)
    if (anyNA(newdata[[cc]]))
      stop(sprintf("'newdata' has NA in column '%s'.", cc), call. = FALSE)
  lay <- layout_newdata(object$layout, object$depends, newdata)
  tp <- ddm_trial_natural(object$coefficients, lay)
  if (!ddm_feasible(tp))
    stop("the fit's parameters break a constraint of the model (0 < z -/+ sz/2 < a, Ter >= st/2, widths >= 0) at some rows of 'newdata': their covariates lie beyond those of the data.",
         call. = FALSE)
  tp
}

fitted.ddm_fit <- function(object, ...) predict(object, ...)

# New data from the fitted model, trial by trial with each trial's
# parameters, by the exact sampler; seed as in stats::simulate.
simulate.ddm_fit <- function(object, nsim = 1, seed = NULL, ...) {
  if (!is.null(seed)) {
    if (!exists(".Random.seed", envir = globalenv())) stats::runif(1)
    old <- get(".Random.seed", envir = globalenv())
    on.exit(assign(".Random.seed", old, envir = globalenv()))
    set.seed(seed)
  }
  tp <- object$trial
  n <- object$nobs
  out <- lapply(seq_len(nsim), function(k) {
    d <- rddm(n, tp$a, tp$v, tp$z, tp$Ter, tp$eta, tp$sz, tp$st, object$s)
    nd <- object$data
    nd[[object$columns[["rt"]]]] <- d$rt
    nd[[object$columns[["response"]]]] <- d$response
    nd$sim <- k
    nd
  })
  do.call(rbind, out)
}
