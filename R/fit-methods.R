# Methods of a fit: print, summary, the usual accessors, predictions and
# simulation.

print.ddm_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Diffusion model fit by ", if (x$method == "ml") "maximum likelihood"
      else "G^2 over quantile bins", "\n", sep = "")
  if (!is.null(x$call))
    cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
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
        paste(x$near_bound, collapse = ", "),
        " (Wald intervals unreliable; use confint(method = \"profile\"))\n",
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
                 s = object$s, call = object$call),
            class = "summary.ddm_fit")
}

print.summary.ddm_fit <- function(x, digits = max(3L, getOption("digits") - 3L),
                                  ...) {
  cat("Diffusion model fit by ", if (x$method == "ml") "maximum likelihood"
      else "G^2 over quantile bins", "\n", sep = "")
  if (!is.null(x$call))
    cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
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
# response's times, per cell of the conditions.
predict.ddm_fit <- function(object, probs = c(0.1, 0.3, 0.5, 0.7, 0.9), ...) {
  first <- match(levels(object$cells), object$cells)
  tp <- object$trial
  rows <- lapply(seq_along(first), function(k) {
    j <- first[k]
    p <- trial_at(tp, j)
    do.call(rbind, lapply(c("upper", "lower"), function(r) {
      P <- pddm(Inf, r, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st, object$s)
      q <- qddm(probs * P, r, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st,
                object$s)
      data.frame(cell = levels(object$cells)[k], response = r, p = P,
                 t(stats::setNames(q, paste0("q", probs))), check.names = FALSE)
    }))
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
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
